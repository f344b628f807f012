/*
 * Settles the mark of a doubtful blister by the operator's answer. notFilled() either rewrites the
 * mark with that answer or removes it. filled() works through the blister's load file: it gets
 * hold of the file, reads it once, finds the load and checks its lines, stores it, writes or
 * deletes the file, and removes the mark last. A failure on the way returns with the mark still
 * standing, so the answer can be given again. The helpers that build a mark, its line key and its
 * blister are shared with callers, so both sides describe a load alike.
 */
#include "loading/shared/DoubtSettling.h"

#include "base/Log.h"
#include "base/SharedFile.h"
#include "loading/console/ConsoleContent.h"
#include "loading/console/ConsoleFileMemory.h"
#include "loading/console/ConsoleHelpers.h"
#include "loading/format/LoadFileWriter.h"
#include "loading/shared/LoadFileClaim.h"
#include "loading/shared/ResultsJournal.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <unistd.h>

namespace qorv {

namespace {

// The file as it was read: its size and time, and its bytes' hash.
struct ReadStamp {
    // No existing file has this size, so a file that has gone by the second stamp differs from one
    // that was there at the first.
    qint64 size = -1;
    QDateTime modified;
    QByteArray hash;
    // Compares size, time and hash together: a file rewritten with the same bytes but a new time
    // counts as changed.
    bool operator==(const ReadStamp&) const = default;
};

// The hash comes from the caller, so the first stamp can carry the hash of the very bytes that
// were parsed, and the second that of the file as it stands on disk.
ReadStamp stampNow(const QString& path, const QByteArray& hash)
{
    const QFileInfo fi(path);
    if (!fi.exists())
        return {};
    return ReadStamp{fi.size(), fi.lastModified(), hash};
}

// The load of `content` the doubt names (its patient and period); -1 when
// the file no longer has it.
int loadOfDoubt(const LoadFileContent& content, const LoadFileAside::Doubt& d)
{
    // Matched by patient and period, not by number, since loads may be renumbered: a doubt noted
    // as load 4 gives 3 if that is its number in the file now. The texts must be equal exactly.
    for (const PendingLoadLine& p : content.lines)
        if (p.RefPaciente == d.refPaciente && p.SI_FECINI == d.fecIni && p.SI_FECFIN == d.fecFin)
            return p.NumCarga;
    return -1;
}

// True only when the load has at least one line and each of its lines is flagged. A load missing
// from the file therefore counts as not loaded, which the check after writing relies on.
bool loadLoaded(const LoadFileContent& content, int numCarga)
{
    bool any = false;
    for (const PendingLoadLine& p : content.lines) {
        if (p.NumCarga != numCarga)
            continue;
        any = true;
        if (!p.ICarga)
            return false;
    }
    return any;
}

} // namespace

// Joins code and dose of each line in file order: lines A1 with 2 and B7 with 1 give "A1:2/B7:1".
// Padding is ignored, but another order gives another key. Marks on disk keep this text and
// filled() compares against it, so a change of format would make standing marks look like changed
// loads.
QString DoubtSettling::lineKeyOf(const QList<PendingLoadLine>& lines, int numCarga)
{
    QStringList parts;
    for (const PendingLoadLine& p : lines)
        if (p.NumCarga == numCarga)
            parts << p.IdMedicamento.trimmed() + QLatin1Char(':') + p.Posologia.trimmed();
    return LoadFileAside::lineKey(parts);
}

// The name is kept without its folder, because filled() looks for the file beside the mark. `path`
// is left unset here; readDoubt() fills it in when the mark is read.
LoadFileAside::Doubt DoubtSettling::doubtOf(const CapturedBlister& b, const QList<PendingLoadLine>& lines,
                                            const QString& reason)
{
    LoadFileAside::Doubt d;
    d.name = QFileInfo(b.filePath).fileName();
    d.numCarga = b.numCarga;
    d.refPaciente = b.load.RefPaciente;
    d.fecIni = b.load.SI_FECINI;
    d.fecFin = b.load.SI_FECFIN;
    d.lines = lineKeyOf(lines, b.numCarga);
    d.patient = b.load.RefPaciente + QLatin1Char(' ') + b.load.Nombre;
    d.reason = reason;
    return d;
}

CapturedBlister DoubtSettling::blisterOf(const LoadFileContent& content, const QString& path, int numCarga)
{
    CapturedBlister b;
    b.filePath = path;
    b.numCarga = numCarga;
    for (qsizetype i = 0; i < content.lines.size(); ++i) {
        const PendingLoadLine& p = content.lines.at(i);
        if (p.NumCarga != numCarga)
            continue;
        // Positions in the whole file, not within this blister: a load on the fourth and fifth
        // lines gives 3 and 4.
        b.lineIndexes << int(i);
        b.lines << p;
    }
    // With no line for this load, `load` keeps its default value; callers check first that the
    // load exists.
    if (const QList<ConsoleLoad> loads = consoleLoadsOf(b.lines); !loads.isEmpty())
        b.load = loads.first();
    for (const LabelLoadLine& l : content.labels)
        if (l.NumCarga == numCarga)
            b.labels << l;
    return b;
}

DoubtSettling::Result DoubtSettling::notFilled(const LoadFileAside::Doubt& d)
{
    Result r;
    if (d.covered) {
        // Another blister of a week stored already: the answer is kept
        // where every console reads it, or the load would be held back
        // again at the next one.
        QString why;
        if (!LoadFileAside::answerFillDespite(d, &why)) {
            r.error = consoleText("ERR_RESPUESTA_NO_GUARDADA",
                                  "NO SE PUEDE GUARDAR LA RESPUESTA PARA LA CARGA DE %1 (%2): SIGUE RETENIDA")
                          .arg(d.patient, consoleReason(why));
            return r;
        }
        // Settled although the mark's file still stands: it now carries a `despite` value above 0,
        // so doubtsOf() lists it among the answered ones instead of the open doubts.
        r.settled = true;
        r.numCarga = d.numCarga;
        LogWrite(QStringLiteral(": LOAD FILE: the operator says load %1 of %2 (%3) is another blister than the "
                                "stored load %4: it is filled")
                     .arg(d.numCarga)
                     .arg(d.name, d.patient)
                     .arg(d.idRecarga));
        return r;
    }
    LoadFileAside::remove(d.path);
    // remove() reports nothing, so the file itself is looked at. A mark that was already gone
    // counts as settled.
    r.settled = !QFileInfo::exists(d.path);
    if (!r.settled) {
        r.error = consoleText("ERR_BLISTER_DUDOSO_MARCA",
                              "NO SE PUEDE QUITAR LA MARCA DEL BLISTER DUDOSO DE %1 (%2): "
                              "SIGUE DUDOSO")
                      .arg(d.patient, QDir::toNativeSeparators(d.path));
        return r;
    }
    r.numCarga = d.numCarga;
    LogWrite(QStringLiteral(": LOAD FILE: the operator says the machine did not fill the doubtful blister of %1 "
                            "(load %2 of %3): it may be filled again")
                 .arg(d.patient)
                 .arg(d.numCarga)
                 .arg(d.name));
    return r;
}

// `needs.cipher` must be set, as it is dereferenced without a check. The load is stored before the
// file is marked, and the mark goes last, so a stop in between still leaves the doubt to be
// answered again.
DoubtSettling::Result DoubtSettling::filled(const Needs& needs, const LoadFileAside::Doubt& d)
{
    Result r;
    const QString folder = QFileInfo(d.path).absolutePath();
    // The claims serve only when their folder is the mark's own. Absolute paths are compared as
    // text, without resolving links; when they differ, the file is worked on where it lies.
    LoadFileClaims* claims = needs.claims && QFileInfo(needs.claims->loadFolder()).absoluteFilePath() == folder
        ? needs.claims
        : nullptr;
    // The file, taken from the load folder: no console fills it meanwhile.
    QString path;
    bool took = false;
    if (claims) {
        // A file this console holds already is used in place, and `took` stays false so that it is
        // not given back at the end.
        if (const std::optional<QString> held = claims->claimedPath(d.name)) {
            path = *held;
        } else {
            QString why;
            const std::optional<QString> taken = claims->take(d.name, &why);
            if (!taken) {
                // Three outcomes are told apart: a reason means the taking itself failed; no
                // reason with the file still in the folder means another console has it; no reason
                // and no file means it is held elsewhere or gone.
                if (!why.isEmpty())
                    r.error = consoleText("ERR_CARPETA_CARGAS",
                                          "NO SE PUEDE TOMAR EL FICHERO DE CARGAS %1 DE LA CARPETA %2: %3")
                                  .arg(d.name, QDir::toNativeSeparators(folder), consoleReason(why));
                else if (QFileInfo::exists(QDir(folder).filePath(d.name)))
                    r.error = consoleText("ERR_FICHERO_OTRA_CONSOLA",
                                          "EL FICHERO DE CARGAS %1 LO ESTA CARGANDO OTRA CONSOLA")
                                  .arg(d.name);
                else
                    r.error = consoleText("ERR_BLISTER_DUDOSO_FICHERO_OCUPADO",
                                          "EL FICHERO %1 DEL BLISTER DUDOSO DE %2 NO ESTA EN LA CARPETA DE CARGAS (LO "
                                          "TIENE OTRA CONSOLA O YA NO EXISTE): VUELVA A INTENTARLO MAS TARDE")
                                  .arg(d.name, d.patient);
                return r;
            }
            path = *taken;
            took = true;
        }
    } else {
        path = QDir(folder).filePath(d.name);
    }
    r.filePath = path;
    // Failures from here until the mark is removed leave through this, so that a file taken above
    // goes back to the load folder. Only a file taken by this call is returned, and `took` is true
    // only with claims at hand.
    const auto fail = [&](const QString& text) {
        r.error = text;
        if (took)
            claims->giveBack(d.name);
        r.filePath = claims ? QDir(folder).filePath(d.name) : path;
        LogWrite(QStringLiteral(": LOAD FILE: ") + text);
        return r;
    };

    // Read once: what is stored and written comes from these bytes only.
    QByteArray bytes;
    LoadFileContent content;
    try {
        bytes = BytesFicheroCargas(path);
        content = LeerFicheroCargas(path, bytes, needs.fileSettings, QDate::currentDate(), *needs.cipher);
    } catch (const LoadFileError& e) {
        return fail(consoleText("ERR_BLISTER_DUDOSO_FICHERO", "NO SE PUEDE LEER EL FICHERO %1 DEL BLISTER DUDOSO DE %2")
                        .arg(d.name, d.patient)
                    + QStringLiteral(" (") + e.text() + QLatin1Char(')'));
    }
    // The hash is of the bytes parsed, not of a second read. A change that slips in between
    // reading and this stamp still shows later, because the second stamp hashes the newer bytes.
    const ReadStamp read = stampNow(path, ConsoleFileMemory::contentHashOf(bytes));
    const int numCarga = loadOfDoubt(content, d);
    if (numCarga < 0)
        return fail(consoleText("ERR_BLISTER_DUDOSO_SIN_CARGA",
                                "EL FICHERO %1 YA NO TIENE LA CARGA DEL BLISTER DUDOSO DE %2: NO SE GUARDA")
                        .arg(d.name, d.patient));
    // The number in the file as it is now, used from here on in place of the doubt's own.
    r.numCarga = numCarga;
    // If the mark says "A1:2/B7:1" and the file now gives "A1:3/B7:1", what went to the machine is
    // not what the file holds, and nothing is stored or written.
    if (lineKeyOf(content.lines, numCarga) != d.lines)
        return fail(consoleText("ERR_BLISTER_DUDOSO_CAMBIADO",
                                "LA CARGA DE %1 HA CAMBIADO EN EL FICHERO %2 DESDE QUE SE ENVIO A LA MAQUINA: NO SE "
                                "GUARDA COMO LLENA. SI LA MAQUINA NO LA LLENO, INDIQUELO; SI LA LLENO, BORRE LA CARGA "
                                "DEL FICHERO Y GUARDELA A MANO")
                        .arg(d.patient, d.name));

    // A load already marked in the file, as when an earlier pass wrote it but could not remove the
    // mark, skips storing and writing and goes straight to the mark.
    if (!loadLoaded(content, numCarga)) {
        const CapturedBlister b = blisterOf(content, path, numCarga);
        if (needs.store) {
            QString error;
            bool already = false;
            const int id = needs.store(b, &error, &already, d.idRecarga);
            // An id of 0 with no error means there was nothing to store, and the marking goes on.
            // The same id with an error stops here, before the file is touched.
            if (id <= 0 && !error.isEmpty())
                return fail(consoleText("ERR_GUARDAR_CARGA", "NO SE HA PODIDO GUARDAR LA CARGA") + QStringLiteral(" ")
                            + QString::number(numCarga) + QStringLiteral(": ") + error + QStringLiteral(". ")
                            + consoleText("MSG_BLISTER_SIGUE_DUDOSO", "EL BLISTER SIGUE DUDOSO"));
            r.idRecarga = std::max(id, 0);
            r.alreadyStored = already;
            LogWrite(QStringLiteral(": LOAD FILE: the doubtful blister of %1 (load %2 of %3) %4 %5")
                         .arg(d.patient)
                         .arg(numCarga)
                         .arg(d.name, already ? QStringLiteral("was stored already as") : QStringLiteral("stored as"))
                         .arg(id));
        }
        // Marked loaded in the file, as read.
        ConsoleContent marked;
        marked.reset(content);
        // Changes the copy in memory only; the disk is untouched until the file is written or
        // deleted below.
        for (qsizetype i = 0; i < marked.lines().size(); ++i)
            if (marked.lines().at(i).NumCarga == numCarga)
                marked.changeLine(i, [](PendingLoadLine& p) {
                    p.ICarga = true;
                    p.EstadoCarga = QStringLiteral("1");
                    p.Selected = false;
                });
        // The load's labels are flagged along with its lines, so the two agree in the file.
        for (qsizetype k = 0; k < marked.labels().size(); ++k)
            if (marked.labels().at(k).NumCarga == numCarga)
                marked.changeLabel(k, [](LabelLoadLine& l) { l.ICarga = true; });
        // Asked after the marking, since this load may be the last one the file was waiting for.
        const bool whole = loadedWhole(marked.get());
        // Ends each failure message after the store step, telling the operator that the load is
        // stored though its file is not marked.
        const QString stayed = consoleText(
                                   "MSG_BLISTER_DUDOSO_GUARDADO_SIN_MARCAR",
                                   "LA CARGA %1 DE %2 QUEDA GUARDADA (%3) PERO NO MARCADA COMO CARGADA EN EL "
                                   "FICHERO %4: SIGUE DUDOSA; AL VOLVER A INDICAR QUE SE LLENO NO SE GUARDA OTRA VEZ")
                                   .arg(numCarga)
                                   .arg(d.patient)
                                   .arg(r.idRecarga)
                                   .arg(d.name);
        // Written into the file only while it is still what was read.
        if (!(stampNow(path, ConsoleFileMemory::contentHash(path)) == read))
            return fail(consoleText("ERR_BLISTER_DUDOSO_FICHERO_CAMBIADO",
                                    "EL FICHERO %1 HA CAMBIADO MIENTRAS SE "
                                    "RESOLVIA EL BLISTER DUDOSO. ")
                            .arg(d.name)
                        + stayed);
        // removeLoadedWhole() drops the results journal together with the file, so a file that
        // still has one is written instead of deleted.
        if (whole && needs.deleteLoaded && !QFileInfo::exists(ResultsJournal::pathFor(path))) {
            if (!LoadFileAside::removeLoadedWhole(path))
                return fail(consoleText("ERR_BLISTER_DUDOSO_NO_BORRADO",
                                        "NO SE PUEDE BORRAR EL FICHERO %1 CARGADO "
                                        "ENTERO. ")
                                .arg(d.name)
                            + stayed);
            r.deleted = true;
            r.filePath.clear();
            LogWrite(QStringLiteral(": LOAD FILE: %1 deleted: loaded whole once its doubtful blister was settled")
                         .arg(d.name));
            // The log is all that is left of the file: written as when the
            // machine fills a file's last blister. A later file of its name
            // starts a record of its own.
            if (needs.treatmentLog) {
                TreatmentLog::Start start;
                r.log = TreatmentLog::write(marked, path, needs.logFolder, needs.fileSettings, *needs.cipher, start);
                TreatmentLog::forget(needs.logFolder, path);
            }
        } else {
            try {
                LoadFileWriter::saveBytes(path, marked.resultsPieces(needs.fileSettings, *needs.cipher));
                // Read back: the mark goes only once the file says loaded.
                const LoadFileContent back = LeerFicheroCargas(path, needs.fileSettings, QDate::currentDate(),
                                                               *needs.cipher);
                // Checks this load alone; others in the file may still be waiting. The log is
                // written only after this passes.
                if (!loadLoaded(back, numCarga))
                    return fail(
                        consoleText("ERR_BLISTER_DUDOSO_NO_MARCADO", "EL FICHERO %1 NO QUEDA MARCADO. ").arg(d.name)
                        + stayed);
                // Recorded as it now stands, as when a console finishes it.
                if (needs.treatmentLog) {
                    TreatmentLog::Start start;
                    r.log = TreatmentLog::write(marked, path, needs.logFolder, needs.fileSettings, *needs.cipher,
                                                start);
                }
            } catch (const LoadFileError& e) {
                return fail(consoleText("ERR_GUARDAR_RESULTADOS", "NO SE HAN PODIDO GUARDAR LOS RESULTADOS DEL FICHERO")
                            + QStringLiteral(": ") + d.name + QStringLiteral(" (") + e.text() + QStringLiteral("). ")
                            + stayed);
            }
        }
    }
    LogWrite(QStringLiteral(": LOAD FILE: the operator says the machine filled the doubtful blister of %1 (load %2 of "
                            "%3): marked loaded")
                 .arg(d.patient)
                 .arg(numCarga)
                 .arg(d.name));
    // With the file deleted, its other marks have nothing left to refer to and go too. A file that
    // stays loses only this blister's mark, and other doubts on it remain.
    if (r.deleted)
        LoadFileAside::removeAllOf(folder, d.name);
    else
        LoadFileAside::remove(d.path);
    // The file is already done at this point. If it was kept, answering again finds the load
    // marked and only retries the mark.
    if (QFileInfo::exists(d.path)) {
        r.error = consoleText("ERR_BLISTER_DUDOSO_MARCA",
                              "NO SE PUEDE QUITAR LA MARCA DEL BLISTER DUDOSO DE %1 (%2): "
                              "SIGUE DUDOSO")
                      .arg(d.patient, QDir::toNativeSeparators(d.path));
        if (took)
            claims->giveBack(d.name);
        return r;
    }
    r.settled = true;
    // Back in the load folder; a file deleted is no longer held either.
    if (took || (claims && r.deleted))
        claims->giveBack(d.name);
    // The path used while working ends with the claim, so the result points to the load folder. A
    // file this console held beforehand keeps its claimed path.
    if (took && !r.deleted)
        r.filePath = QDir(folder).filePath(d.name);
    return r;
}

} // namespace qorv
