/*
 * Reads, checks and writes load files made of semicolon-separated records, one a line, whose first
 * field is a tag. An R1 opens a load and its R2 records are the medicine lines; an L1 carries the
 * label header for the L2 records after it. Reading turns these into pending lines and labels
 * joined by NumCarga, then fills gaps in the lines from the labels. The result functions write the
 * same records back with the outcome of each load, in a form the reader takes again. A separate
 * export writes blisters in the same record layout, enciphered.
 */
#include "loading/LoadFile.h"

#include "base/Cp1252.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/SharedChecks.h"
#include "rules/SharedUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

namespace qorv {

namespace {

// The line-feed + carriage-return pair between two error texts of a line.
const QString kErrorJoin = QStringLiteral("\n\r");

QString shortDate(const QDate& d)
{
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

// A record split into its fields; fields past the end of the line are empty.
class Record {
public:
    explicit Record(const QString& line) : m_parts(line.split(QLatin1Char(';'))) {}
    // Upper-cased, so a file with "r1" is read like one with "R1".
    QString tag() const { return m_parts.value(0).toUpper(); }
    QString field(int i) const { return m_parts.value(i); }

private:
    QStringList m_parts;
};

// The file's lines, deciphered when the settings ask for it.
QStringList readLines(const QString& path, const LoadFileSettings& settings, LoadFileLineCipher& cipher)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw LoadFileError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const QString text = fromCp1252(file.readAll());
    // Empty lines stay in the list, so an index plus one is the line number named in error texts.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString& line = lines[i];
        // The carriage return belongs to the line ending, not to the ciphered text, so it goes
        // before deciphering.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (settings.encipher && !line.isEmpty()) {
            const std::optional<QString> plain = cipher.decrypt(line, settings.lineKey);
            if (!plain)
                throw LoadFileError(QStringLiteral("line %1 of %2 does not decipher").arg(i + 1).arg(path));
            line = *plain;
        }
    }
    return lines;
}

// Splits at the first dash only, then completes the first part: "123456-7" gives code "123456" and
// second "7", and for country "0" the code may then gain its check digit. Without a dash, second
// is empty.
void splitCode(const QString& field, const QString& country, QString& code, QString& second)
{
    const qsizetype dash = field.indexOf(QLatin1Char('-'));
    code = dash < 0 ? field : field.left(dash);
    second = dash < 0 ? QString() : field.mid(dash + 1);
    code = CompletarCodigoNacional(code, country);
}

// A text the line already carries (read back from a results file) is not
// added twice, so results written again and again stay the same.
void addError(QString& errText, const QString& text)
{
    if (errText.contains(text))
        return;
    if (!errText.isEmpty())
        errText += kErrorJoin;
    errText += text;
}

// An error text goes into a single field of a single record; a line break left in it would cut the
// record in two.
QString errorsOnOneLine(QString text)
{
    return text.replace(kErrorJoin, QStringLiteral(" - "));
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// The R0 name stays a plain file name beside the file read: a name from the
// file never sends the console's results into another folder.
QString nameFromHeader(const QString& currentPath, const QString& headerName)
{
    // Both kinds of slash are treated alike on any platform: "C:\out\a.txt" gives "a.txt". A name
    // ending in a slash leaves nothing, and the current path is kept.
    QString base = headerName;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base = base.section(QLatin1Char('/'), -1);
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) {
        LogWrite(QStringLiteral(": LOADFILE: R0 name ignored: ") + headerName);
        return currentPath;
    }
    return QFileInfo(currentPath).dir().filePath(base);
}

} // namespace

QString faltanDatosBlisterText()
{
    return Lng(QStringLiteral("MSG_FALTAN_DATOS_BLISTER"), QStringLiteral("FALTAN DATOS DEL BLISTER"));
}

QString faltanDatosMedicamentoText()
{
    return Lng(QStringLiteral("MSG_FALTAN_DATOS_MEDICAMENTO"), QStringLiteral("FALTAN DATOS DEL MEDICAMENTO"));
}

QString posologiaIncorrectaText()
{
    return Lng(QStringLiteral("MSG_POSOLOGIA_INCORRECTA"), QStringLiteral("POSOLOGIA INCORRECTA"));
}

// Wants 28 whole numbers separated by semicolons, with a sum other than zero. An empty or
// non-numeric field refuses the text at once, as do 28 zeros; what follows the 28th field is not
// looked at.
bool ValidarPosologia(const QString& counts)
{
    QString rest = counts;
    // Wider than the int fields, so 28 large counts cannot overflow the sum.
    qint64 sum = 0;
    for (int i = 0; i < 28; ++i) {
        const QString field = ExtraerToken(rest, u';');
        if (field.isEmpty())
            return false;
        bool ok = false;
        const int n = field.toInt(&ok);
        if (!ok)
            return false;
        sum += n;
    }
    return sum != 0;
}

// Only a code of exactly six digits with country "0" gets its check digit appended. A completed
// code has seven, so passing it through again, as happens when a results file is read back,
// changes nothing.
QString CompletarCodigoNacional(const QString& code, const QString& country)
{
    if (country != QLatin1String("0") || code.size() != 6 || !SoloDigitos(code))
        return code;
    const std::optional<int> digit = DigitoControl6(code.toLongLong());
    return digit ? code + QString::number(*digit) : code;
}

// Walks the records once, keeping the latest R1 and L1 as context for the R2 and L2 records after
// them, so record order matters. Faulty medicine lines are not dropped: they are added with their
// flags cleared and the reasons in ErrText. An unreadable file or a line that does not decipher
// throws LoadFileError from readLines.
LoadFileContent LeerFicheroCargas(const QString& path, const LoadFileSettings& settings, const QDate& today,
                                  LoadFileLineCipher& cipher)
{
    LoadFileContent content;
    content.fileName = path;
    const QStringList lines = readLines(path, settings, cipher);

    struct Header {
        QString ref, nombre, fcarga, numCarga, fecIni, fecFin, estado;
    } header;
    QStringList l1(10);
    int loadNumber = 0;
    // One running number for R2 and L2 together: two R2 records followed by an L2 get Ncarga 1, 2
    // and 3.
    int counter = 0;
    const QString blanks = QStringLiteral("   ");

    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
        const Record r(line);
        const QString tag = r.tag();
        if (tag == QLatin1String("R0")) {
            content.fileName = nameFromHeader(content.fileName, r.field(1));
        } else if (tag == QLatin1String("R1")) {
            // Loads are numbered by their position in the file; the number the file gives is kept
            // apart, in SI_NUMCARGA. An R2 before the first R1 gets load 0 and an empty header.
            ++loadNumber;
            header.ref = r.field(1);
            header.nombre = r.field(2);
            header.fcarga = r.field(3).isEmpty() ? shortDate(today) : r.field(3);
            // A single space means no number; stored as empty, it can be filled from the label
            // afterwards.
            header.numCarga = r.field(4) == QLatin1String(" ") ? QString() : r.field(4);
            header.fecIni = r.field(5);
            header.fecFin = r.field(6);
            // Field 7 is passed over: it holds the load's outcome flag in a results file, and each
            // R2 carries its own state.
            header.estado = r.field(8).isEmpty() ? QStringLiteral("0") : r.field(8);
        } else if (tag == QLatin1String("R2")) {
            PendingLoadLine p;
            p.NumCarga = loadNumber;
            splitCode(r.field(1), settings.country, p.IdMedicamento, p.IDMedicamento_code);
            p.ProductName = r.field(2);
            p.Descripcion = r.field(3);
            // Without medicine control a missing name or description is no error: the blanks make
            // both non-empty before the test for missing data below.
            if (!settings.controlMedi) {
                if (p.ProductName.isEmpty())
                    p.ProductName = blanks;
                if (p.Descripcion.isEmpty())
                    p.Descripcion = blanks;
            }
            p.Posologia = r.field(4);
            // Counts are joined by dashes in the file because the semicolon separates fields
            // there: "1-0-1" becomes "1;0;1".
            p.Posologia.replace(QLatin1Char('-'), QLatin1Char(';'));
            const QString state = r.field(5).isEmpty() ? QStringLiteral("0") : r.field(5);
            const QString selection = r.field(6).isEmpty() ? QStringLiteral("1") : r.field(6);

            // In a results file a line in error has "-1" as its state and the error text where the
            // selection would be. Taking that text over first lets addError recognise the reasons
            // already given.
            if (state == QLatin1String("-1")) {
                p.Icorrect = p.ICorrectc = false;
                p.ErrText = selection;
            }
            // Missing patient data clears only ICorrectc; Icorrect, the flag the result records
            // follow, is left as it was.
            if (header.ref.isEmpty() || header.nombre.isEmpty()) {
                p.ICorrectc = false;
                addError(p.ErrText, faltanDatosBlisterText());
            }
            if (p.IdMedicamento.isEmpty() || p.ProductName.isEmpty() || p.Descripcion.isEmpty()
                || p.Posologia.isEmpty()) {
                p.Icorrect = p.ICorrectc = false;
                addError(p.ErrText, faltanDatosMedicamentoText());
            }
            if (!ValidarPosologia(p.Posologia)) {
                p.Icorrect = p.ICorrectc = false;
                addError(p.ErrText, posologiaIncorrectaText());
            }
            p.ICarga = state == QLatin1String("1");
            // Anything but "0" selects the line, so an absent field, read as "1", does too.
            p.Selected = selection != QLatin1String("0");
            p.Ncarga = ++counter;
            p.EstadoCarga = header.estado;
            p.SI_NUMCARGA = header.numCarga;
            p.SI_FECINI = header.fecIni;
            p.SI_FECFIN = header.fecFin;
            p.RefPaciente = header.ref;
            p.Nombre = header.nombre;
            p.Fcarga = header.fcarga;
            content.lines.append(p);
        } else if (tag == QLatin1String("L1")) {
            for (int i = 0; i < 10; ++i)
                l1[i] = r.field(i + 1);
        } else if (tag == QLatin1String("L2")) {
            LabelLoadLine l;
            l.NumCarga = loadNumber;
            splitCode(r.field(1), settings.country, l.IdMedicamento, l.IDMedicamento_Code);
            l.ProductName = r.field(2);
            l.Descripcion = r.field(3);
            l.Posologia = r.field(4);
            l.spd = r.field(5);
            l.ICarga = r.field(6) == QLatin1String("1");
            l.Ncarga = ++counter;
            // Patient and blister data of a label come from the L1 record, not from the R1 of the
            // load.
            l.RefPaciente = l1[0];
            l.Nombre = l1[1];
            l.NumBlister = l1[2];
            l.FPreparacion = l1[3];
            l.Finicio = l1[4];
            l.FFin = l1[5];
            l.Farmacia = l1[6];
            l.FarmaTelef = l1[7];
            l.Medico = l1[8];
            l.MediTelef = l1[9];
            content.labels.append(l);
        }
    }
    content.loadCount = loadNumber;
    // Has to wait for the whole file, since the labels of a load can stand after its R2 records.
    UI_CompletarDatos(content.lines, content.labels);
    return content;
}

// Fills each pending line from the first label with the same NumCarga; lines of a load without
// labels stay as they are. Dates and load number are taken only where the line has none, while
// Medico and MediTelef are always overwritten.
void UI_CompletarDatos(QList<PendingLoadLine>& lines, const QList<LabelLoadLine>& labels)
{
    // Points into the caller's list, which is not changed while the hash is in use.
    QHash<int, const LabelLoadLine*> firstLabel;
    for (const LabelLoadLine& l : labels) {
        if (!firstLabel.contains(l.NumCarga))
            firstLabel.insert(l.NumCarga, &l);
    }
    for (PendingLoadLine& p : lines) {
        const LabelLoadLine* l = firstLabel.value(p.NumCarga);
        if (!l)
            continue;
        if (p.SI_FECINI.isEmpty())
            p.SI_FECINI = l->Finicio;
        if (p.SI_FECFIN.isEmpty())
            p.SI_FECFIN = l->FFin;
        if (p.SI_NUMCARGA.isEmpty() || p.SI_NUMCARGA == QLatin1String(" "))
            p.SI_NUMCARGA = l->NumBlister;
        p.Medico = l->Medico;
        p.MediTelef = l->MediTelef;
    }
}

// Checks a file without building its content and stops at the first fault, leaving its text in
// reason when the caller passed one. It is stricter than LeerFicheroCargas about the load date: a
// missing one is refused here, whereas reading puts today's date. An unreadable file is reported
// as a refusal, not thrown.
bool ValidarFicheroCargas(const QString& path, const LoadFileSettings& settings, LoadFileLineCipher& cipher,
                          QString* reason)
{
    auto refuse = [&](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    QStringList lines;
    try {
        lines = readLines(path, settings, cipher);
    } catch (const LoadFileError& e) {
        return refuse(e.text());
    }
    QString ref, nombre, fcarga;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (line.isEmpty())
            continue;
        const Record r(line);
        const QString tag = r.tag();
        if (tag == QLatin1String("R1")) {
            ref = r.field(1);
            nombre = r.field(2);
            fcarga = r.field(3);
        } else if (tag == QLatin1String("R2")) {
            const QString where = QStringLiteral("line %1: ").arg(i + 1);
            if (ref.isEmpty() || nombre.isEmpty() || fcarga.isEmpty())
                return refuse(where + QStringLiteral("patient reference, name or load date missing"));
            QString name = r.field(2);
            QString description = r.field(3);
            // Mirrors the blanks of LeerFicheroCargas: without medicine control an empty name or
            // description must not refuse the file. The dot is used only for this test.
            if (!settings.controlMedi) {
                if (name.isEmpty())
                    name = QStringLiteral(".");
                if (description.isEmpty())
                    description = QStringLiteral(".");
            }
            QString counts = r.field(4);
            if (r.field(1).isEmpty() || name.isEmpty() || description.isEmpty() || counts.isEmpty())
                return refuse(where + QStringLiteral("medicine data missing"));
            counts.replace(QLatin1Char('-'), QLatin1Char(';'));
            if (!ValidarPosologia(counts))
                return refuse(where + QStringLiteral("counts not valid"));
        }
    }
    return true;
}

// Writes the R0 record alone: the plain file name and "1" only when every line is loaded. One
// pending line among ten gives "0".
QByteArray ResultadoCabeceraBytes(const LoadFileContent& content, const LoadFileSettings& settings,
                                  LoadFileLineCipher& cipher)
{
    LoadFileWriter out = settings.encipher ? LoadFileWriter(cipher, settings.lineKey) : LoadFileWriter();
    bool allLoaded = true;
    for (const PendingLoadLine& p : content.lines)
        allLoaded = allLoaded && p.ICarga;
    out.addRecord(QStringLiteral("R0"), {QFileInfo(content.fileName).fileName(), flag(allLoaded)});
    return out.bytes();
}

// Writes one load: an R1, its R2 records, then an L1 and its L2 records if it has labels. The
// range runs from first up to but not including end, and should hold lines of a single load, since
// the R1 takes its data from the first line.
QByteArray ResultadoCargaBytes(const PendingLoadLine* first, const PendingLoadLine* end,
                               const QList<const LabelLoadLine*>& labels, const LoadFileSettings& settings,
                               LoadFileLineCipher& cipher)
{
    LoadFileWriter out = settings.encipher ? LoadFileWriter(cipher, settings.lineKey) : LoadFileWriter();
    // Returns before first is dereferenced for the R1.
    if (first == end)
        return {};
    bool allCorrect = true;
    QString errors;
    // One incorrect line marks the whole load: the R1 then carries "-1" and the reasons of all its
    // incorrect lines, so they must be gathered before it is written.
    for (const PendingLoadLine* l = first; l != end; ++l) {
        if (!l->Icorrect) {
            allCorrect = false;
            errors += errorsOnOneLine(l->ErrText) + QLatin1Char(' ');
        }
    }
    QStringList r1{first->RefPaciente, first->Nombre, first->Fcarga, first->SI_NUMCARGA, first->SI_FECINI,
                   first->SI_FECFIN};
    if (allCorrect)
        r1 << flag(first->ICarga) << first->EstadoCarga;
    else
        r1 << QStringLiteral("-1") << errors;
    out.addRecord(QStringLiteral("R1"), r1);
    for (const PendingLoadLine* p = first; p != end; ++p) {
        // The dash is written even when the second part is empty; splitCode reads "1234567-" back
        // as the same code and an empty second part. The counts return to dashes so that they stay
        // within one field.
        QStringList r2{p->IdMedicamento + QLatin1Char('-') + p->IDMedicamento_code, p->ProductName, p->Descripcion,
                       QString(p->Posologia).replace(QLatin1Char(';'), QLatin1Char('-'))};
        // The state decides what follows it: "1" with selection, Lote and Caducidad, "0" with the
        // selection alone, or "-1" with the reasons in place of the selection.
        if (p->Icorrect && p->ICarga)
            r2 << QStringLiteral("1") << flag(p->Selected) << p->Lote << p->Caducidad;
        else if (p->Icorrect)
            r2 << QStringLiteral("0") << flag(p->Selected);
        else
            r2 << QStringLiteral("-1") << errorsOnOneLine(p->ErrText);
        out.addRecord(QStringLiteral("R2"), r2);
    }
    bool headerDone = false;
    for (const LabelLoadLine* l : labels) {
        // The L1 is written once, from the first label, ahead of its L2 records; a load without
        // labels gets neither.
        if (!headerDone) {
            out.addRecord(QStringLiteral("L1"), {l->RefPaciente, l->Nombre, l->NumBlister, l->FPreparacion, l->Finicio,
                                                 l->FFin, l->Farmacia, l->FarmaTelef, l->Medico, l->MediTelef});
            headerDone = true;
        }
        out.addRecord(QStringLiteral("L2"),
                      {l->IdMedicamento, l->ProductName, l->Descripcion, l->Posologia, l->spd, flag(l->ICarga)});
    }
    return out.bytes();
}

// The pointers refer to the list passed in, so it must outlive the result and not be changed
// meanwhile. Labels keep their file order within each load.
QHash<int, QList<const LabelLoadLine*>> labelsByLoad(const QList<LabelLoadLine>& labels)
{
    QHash<int, QList<const LabelLoadLine*>> byLoad;
    for (const LabelLoadLine& l : labels)
        byLoad[l.NumCarga].append(&l);
    return byLoad;
}

// Joins the R0 bytes and those of each load. A load is a run of neighbouring lines with equal
// NumCarga, so lines must stay grouped: numbers 1, 1, 2 give the ranges 0 to 2 and 2 to 3, whereas
// 1, 2, 1 would write load 1 twice. Reading keeps them grouped, as its load number only grows.
QByteArray ResultadoCargasBytes(const LoadFileContent& content, const LoadFileSettings& settings, LoadFileLineCipher& cipher)
{
    QByteArray bytes = ResultadoCabeceraBytes(content, settings, cipher);
    const QHash<int, QList<const LabelLoadLine*>> labels = labelsByLoad(content.labels);
    const QList<PendingLoadLine>& lines = content.lines;
    for (qsizetype i = 0; i < lines.size();) {
        qsizetype j = i + 1;
        while (j < lines.size() && lines.at(j).NumCarga == lines.at(i).NumCarga)
            ++j;
        bytes += ResultadoCargaBytes(lines.constData() + i, lines.constData() + j,
                                     labels.value(lines.at(i).NumCarga), settings, cipher);
        i = j;
    }
    return bytes;
}

// All bytes are built before saving starts.
void GuardarResultadoCargas(const QString& path, const LoadFileContent& content, const LoadFileSettings& settings,
                            LoadFileLineCipher& cipher)
{
    LoadFileWriter::saveBytes(path, ResultadoCargasBytes(content, settings, cipher));
}

// Always enciphers, whatever settings.encipher says. The R1 has no dates or load number; when the
// bytes are read back, UI_CompletarDatos takes them from the L1. Lines of other blisters in the
// list are passed over.
QByteArray ExchangeBlisterBytes(const ExchangeBlister& b, const QList<ExchangeLine>& lines,
                                const LoadFileSettings& settings, LoadFileLineCipher& cipher)
{
    LoadFileWriter out(cipher, settings.lineKey);
    out.addRecord(QStringLiteral("R1"), {b.Refpaciente, b.Nombre, b.FPreparacion});
    for (const ExchangeLine& l : lines) {
        // Only SPD lines become medicine lines to load; the L2 records below list every line of
        // the blister, with SPD as their last field.
        if (l.Nblister == b.Nblister && l.SPD)
            out.addRecord(QStringLiteral("R2"), {l.IDMedicamento, l.Medicamento, l.Descripcion,
                                                 QString(l.Dosis).replace(QLatin1Char(';'), QLatin1Char('-'))});
    }
    out.addRecord(QStringLiteral("L1"), {b.Refpaciente, b.Nombre, b.Nblister, b.FPreparacion, b.FInicio, b.FFin,
                                         b.Farmacia, b.FarmaTelef, b.Medico, b.Meditelef});
    for (const ExchangeLine& l : lines) {
        if (l.Nblister == b.Nblister)
            out.addRecord(QStringLiteral("L2"), {l.IDMedicamento, l.Medicamento, l.Descripcion, l.posologia,
                                                 flag(l.SPD)});
    }
    return out.bytes();
}

// Puts the records of all blisters one after another in a single file, with no R0 ahead of them.
// Each R1 starts a new load when the file is read.
bool ExportarRecargaCifrada(const QList<ExchangeBlister>& blisters, const QList<ExchangeLine>& lines,
                            const QString& path, const LoadFileSettings& settings, LoadFileLineCipher& cipher)
{
    QByteArray bytes;
    for (const ExchangeBlister& b : blisters)
        bytes += ExchangeBlisterBytes(b, lines, settings, cipher);
    LoadFileWriter::saveBytes(path, bytes);
    return true;
}

} // namespace qorv
