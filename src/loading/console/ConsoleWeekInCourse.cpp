// The load-file console and the desks' weeks in course: a blister the
// console stores is held like a desk's, from the transaction that lets its
// START go out until it is stored, discarded or cancelled, so neither
// fills a week the other has on its machine (a double dose). A week stored
// already from another file is held back the same way, as a doubt an
// operator answers.
#include "loading/console/LoadFileConsole.h"

#include "base/Log.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "loading/console/ConsoleHelpers.h"
#include "loading/console/ConsoleRoutines.h"
#include "loading/console/ConsoleStore.h"
#include "loading/shared/DoubtSettling.h"
#include "loading/shared/LoadPeriodStore.h"

#include <QFileInfo>
#include <QSqlQuery>

#include <algorithm>
#include <functional>
#include <optional>

namespace qorv {

namespace {

// `work` ran on a write transaction, rolled back after it, that began
// without waiting (unless the connection's busy wait cannot be read):
// false when another connection holds the database's write lock now or
// `work` failed. The connection's busy wait is as it was afterwards.
bool writableNow(QSqlDatabase db, const std::function<void()>& work)
{
    std::optional<int> waits;
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next())
            waits = q.value(0).toInt();
    }
    if (waits)
        QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = 0"));
    bool done = false;
    try {
        Transaction t(db);
        work();
        done = true;
    } catch (const DatabaseError&) {
        done = false;
    }
    if (waits)
        QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(*waits));
    return done;
}

// Neither says it is another blister of the week than the other.
bool sameBlister(const QString& a, const QString& b)
{
    const QString x = blisterNumberKey(a);
    const QString y = blisterNumberKey(b);
    return x.isEmpty() || y.isEmpty() || x == y;
}

} // namespace

WeekAsk LoadFileConsole::weekAsk(const CapturedBlister& b, QSqlDatabase db, std::optional<int> known)
{
    WeekAsk ask;
    ask.desde = FechaDeFichero(b.load.SI_FECINI);
    ask.hasta = FechaDeFichero(b.load.SI_FECFIN);
    const QString reference = UI_GetReferencia(b.load.RefPaciente);
    ask.refPaciente = DividirReferencia(reference).referencia;
    if (known)
        ask.idPaciente = *known;
    else if (const std::optional<PacienteCarga> p = BuscarPacienteCarga(db, reference))
        ask.idPaciente = p->idPaciente;
    ask.blisterFichero = b.load.SI_Numcarga;
    // This file's own blisters of the week filled already (a file may hold
    // two, and a blister read again is its own).
    if (b.filePath == m_filePath)
        ask.ownLoads = std::count_if(m_loads.begin(), m_loads.end(), [&](const ConsoleLoad& l) {
            return l.NumCarga != b.numCarga && l.Icarga && l.RefPaciente == b.load.RefPaciente
                && sameBlister(l.SI_Numcarga, b.load.SI_Numcarga) && FechaDeFichero(l.SI_FECINI) <= ask.hasta
                && FechaDeFichero(l.SI_FECFIN) >= ask.desde;
        });
    // An operator's answer that the load is another blister than those
    // stored up to one, kept beside its file for every console: read only
    // once a stored load covers the week (most blisters have none, and this
    // runs before every START).
    ask.answeredUpTo = [path = b.filePath, load = b.load] {
        int despite = 0;
        QList<LoadFileAside::Doubt> answered;
        LoadFileAside::doubtsOf(LoadFileClaims::homeFolderOf(path), QFileInfo(path).fileName(), nullptr, &answered);
        for (const LoadFileAside::Doubt& d : std::as_const(answered))
            if (d.refPaciente == load.RefPaciente && d.fecIni == load.SI_FECINI && d.fecFin == load.SI_FECFIN)
                despite = std::max(despite, d.fillDespite);
        return despite;
    };
    return ask;
}

bool LoadFileConsole::holdWeekInCourse(CapturedBlister& b)
{
    // Only a load the console stores has a week a desk could load too.
    if (!storesLoad(b) || !m_dm || !m_dm->isOpen(DatabaseKind::Main))
        return true;
    if (!FechaDeFichero(b.load.SI_FECINI).isValid() || !FechaDeFichero(b.load.SI_FECFIN).isValid())
        return true;
    const QString key = ClaveSemanaEnCurso();
    QSqlDatabase db = m_dm->mainDb();
    WeekCheck week;
    QString unreadable;
    try {
        // Read and recorded in one write transaction: a desk's INICIO or
        // another console has either committed its week, and is seen, or
        // waits and then sees this one. A patient the database does not
        // know yet is held by its reference.
        Transaction t(db);
        WeekTaker taker;
        taker.clave = key;
        taker.usuario = m_dm->Usuario() ? m_dm->Usuario()->Usuario : QString();
        taker.consola = true;
        taker.fichero = QFileInfo(b.filePath).fileName();
        taker.numCarga = b.numCarga;
        const WeekAsk ask = weekAsk(b, db);
        week = TomarSemana(db, ask, taker);
        // A console that stopped after holding this very load's week and
        // before noting its START left the hold and nothing else: no journal
        // and no doubt speak for it (either would have kept the load from
        // here), so nothing of it reached a machine, and the load is this
        // console's to send. Released, and taken again.
        bool orphans = false;
        for (const WeekInCourse& w : week.enCurso)
            if (w.consola && w.holderGone && !w.holderUnknown() && w.fichero == taker.fichero
                && w.numCarga == taker.numCarga && LiberarSemanaEnCurso(db, w)) {
                LogWrite(QStringLiteral(": LOAD FILE: the hold a stopped console left on load %1 of %2, never "
                                        "sent, released")
                             .arg(b.numCarga)
                             .arg(taker.fichero));
                orphans = true;
            }
        if (orphans)
            week = TomarSemana(db, ask, taker);
        t.commit();
    } catch (const DatabaseError& e) {
        // Not knowing whether a desk has the week on its machine, it is not
        // filled here.
        unreadable = e.text();
    }
    if (unreadable.isEmpty() && week.verdict == WeekVerdict::Stored) {
        holdBackAsStored(b, week.guardadas.back());
        return false;
    }
    if (unreadable.isEmpty() && week.free()) {
        b.weekKey = key;
        return true;
    }
    const QString patient = b.load.RefPaciente + QLatin1Char(' ') + b.load.Nombre;
    QString cause = unreadable;
    QString once;
    // What passes (a hold elsewhere, the database busy) holds the load back
    // until it has gone; a deletion for good.
    ConsoleLoad::HeldBack held;
    held.held = true;
    if (unreadable.isEmpty() && week.verdict == WeekVerdict::PatientDeleted) {
        cause = TextoSemanaPacienteEliminado(patient);
        once = QStringLiteral("deleted");
        held.held = false;
    } else if (unreadable.isEmpty()) {
        const WeekInCourse& w = week.enCurso.front();
        cause = TextoSemanaEnCurso(patient, w);
        once = w.clave;
        held.holdRow = w.id;
        held.holdKey = w.clave;
    }
    const QString text = cause + QStringLiteral("\r\n\r\n")
        + consoleText("MSG_CARGA_EN_CURSO_QUEDA",
                      "LA CARGA %1 DEL FICHERO %2 QUEDA POR CARGAR; SE SIGUE CON LAS DEMAS.")
              .arg(b.numCarga)
              .arg(QFileInfo(b.filePath).fileName());
    LogWrite(QStringLiteral(": LOAD FILE: load %1 of %2 not sent: its week is in course elsewhere, its patient "
                            "deleted, or unreadable: %3")
                 .arg(b.numCarga)
                 .arg(QFileInfo(b.filePath).fileName(), text));
    if (hooks.sayInStateLine)
        hooks.sayInStateLine(text);
    // Queued, never a box that holds the run; said once for that week there.
    held.told = QStringLiteral("encurso:%1:%2:%3").arg(b.filePath).arg(b.numCarga).arg(once);
    m_notices.tellOnce(held.told, text);
    if (b.filePath == m_filePath)
        for (ConsoleLoad& l : m_loads)
            if (l.NumCarga == b.numCarga)
                l.heldBack = held;
    return false;
}

bool LoadFileConsole::heldBackGone(const QString& path, const ConsoleLoad& load)
{
    const ConsoleLoad::HeldBack& held = load.heldBack;
    if (!held.held || !m_dm || !m_dm->isOpen(DatabaseKind::Main))
        return false;
    QSqlDatabase db = m_dm->mainDb();
    bool gone = false;
    if (held.holdRow > 0) {
        // A plain read: another writer never makes it wait.
        WeekInCourse w;
        w.id = held.holdRow;
        w.clave = held.holdKey;
        try {
            gone = !SemanaEnCursoSigue(db, w);
        } catch (const DatabaseError&) {
            gone = false;
        }
    } else {
        // The week read and taken as before its START, and rolled back,
        // on a write transaction begun only when no other writer holds the
        // database now: the tick never waits out another workstation's
        // write, and a fault that lasts keeps the load held back.
        CapturedBlister b;
        b.filePath = path;
        b.load = load;
        b.numCarga = load.NumCarga;
        gone = writableNow(db, [&] {
            WeekTaker taker;
            taker.clave = ClaveSemanaEnCurso();
            taker.consola = true;
            taker.fichero = QFileInfo(path).fileName();
            taker.numCarga = load.NumCarga;
            TomarSemana(db, weekAsk(b, db), taker);
        });
    }
    if (gone)
        m_notices.forgetTold(held.told);
    return gone;
}

void LoadFileConsole::holdBackAsStored(const CapturedBlister& b, const StoredLoad& cover)
{
    const QString who = b.load.RefPaciente + QLatin1Char(' ') + b.load.Nombre;
    const QString text =
        consoleText("MSG_CARGA_YA_GUARDADA",
                    "LA CARGA %1 DE %2 (%3 - %4) YA CARGADA: EL PACIENTE TIENE GUARDADA LA CARGA %5 (BLISTER %6, DEL "
                    "%7 AL %8, GUARDADA EL %9) QUE CUBRE ESA SEMANA. NO SE LLENA HASTA QUE SE RESPONDA: SI ES ESA "
                    "MISMA, \"LA MAQUINA LO LLENO\" LA DA POR CARGADA SIN GUARDARLA NI DESCONTARLA OTRA VEZ; SI ES "
                    "OTRO BLISTER DE LA SEMANA, \"NO LO LLENO\" LA LLENA")
            .arg(QString::number(b.numCarga), who, b.load.SI_FECINI, b.load.SI_FECFIN, QString::number(cover.idRecarga),
                 cover.blister.isEmpty() ? QStringLiteral("-") : cover.blister,
                 cover.inicio.toString(QStringLiteral("dd/MM/yyyy")), cover.fin.toString(QStringLiteral("dd/MM/yyyy")),
                 cover.realizado.isValid() ? cover.realizado.toString(QStringLiteral("dd/MM/yyyy HH:mm"))
                                           : QStringLiteral("?"));
    LoadFileAside::Doubt d = DoubtSettling::doubtOf(b, b.lines, text);
    d.idRecarga = cover.idRecarga;
    d.covered = true;
    QString why;
    QString shown = text;
    if (!LoadFileAside::setDoubt(b.filePath, d, &why)) {
        // Kept out of this run all the same; the next reading asks again.
        shown += QLatin1Char(' ')
            + consoleText("ERR_MARCA_DUDOSO_NO_ESCRITA", "NO SE PUEDE MARCAR COMO DUDOSO PARA LAS DEMAS CONSOLAS: %1")
                  .arg(consoleReason(why));
        m_notices.tellOnce(QStringLiteral("stored:%1:%2:%3").arg(b.filePath).arg(b.numCarga).arg(cover.idRecarga),
                           shown);
    }
    LogWrite(QStringLiteral(": LOAD FILE: load %1 of %2 held back: the stored load %3 covers its week")
                 .arg(b.numCarga)
                 .arg(d.name)
                 .arg(cover.idRecarga));
    if (b.filePath != m_filePath)
        return;
    for (ConsoleLoad& l : m_loads)
        if (l.NumCarga == b.numCarga) {
            l.doubtful = true;
            l.doubtText = shown;
        }
    emit loadsChanged();
}

void LoadFileConsole::releaseAnsweredWeek(const LoadFileAside::Doubt& d)
{
    if (!m_dm || !m_dm->isOpen(DatabaseKind::Main))
        return;
    try {
        Transaction t(m_dm->mainDb());
        LiberarSemanaDeFichero(m_dm->mainDb(), d.name, d.numCarga,
                               DividirReferencia(UI_GetReferencia(d.refPaciente)).referencia);
        t.commit();
    } catch (const DatabaseError& e) {
        // Left held: a pharmacist releases it from a desk's refusal.
        LogWrite(QStringLiteral(": ERROR: LOAD FILE: the week of an answered blister was not released: ") + e.text());
    }
}

void LoadFileConsole::releaseWeekInCourse(const CapturedBlister& b)
{
    if (b.weekKey.isEmpty() || !m_dm || !m_dm->isOpen(DatabaseKind::Main))
        return;
    try {
        Transaction t(m_dm->mainDb());
        LiberarSemanasEnCurso(m_dm->mainDb(), b.weekKey);
        t.commit();
    } catch (const DatabaseError& e) {
        // Left held: a pharmacist releases it from a desk's refusal.
        LogWrite(QStringLiteral(": ERROR: LOAD FILE: the week in course was not released: ") + e.text());
    }
}

} // namespace qorv
