// The load-file console and the desks' weeks in course: a blister the
// console stores is held like a desk's, from the transaction that lets its
// START go out until it is stored, discarded or cancelled, so neither
// fills a week the other has on its machine (a double dose).
#include "loading/LoadFileConsole.h"

#include "base/Log.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "loading/ConsoleHelpers.h"
#include "loading/ConsoleRoutines.h"
#include "loading/ConsoleStore.h"
#include "loading/LoadPeriodStore.h"

#include <QFileInfo>

namespace qorv {

bool LoadFileConsole::holdWeekInCourse(CapturedBlister& b)
{
    // Only a load the console stores has a week a desk could load too.
    if (!storesLoad(b) || !m_dm || !m_dm->isOpen(DatabaseKind::Main))
        return true;
    const QDate inicio = FechaDeFichero(b.load.SI_FECINI);
    const QDate fin = FechaDeFichero(b.load.SI_FECFIN);
    if (!inicio.isValid() || !fin.isValid())
        return true;
    const QString key = ClaveSemanaEnCurso();
    QSqlDatabase db = m_dm->mainDb();
    std::vector<WeekInCourse> elsewhere;
    QString unreadable;
    try {
        // Read and recorded in one write transaction: a desk's INICIO has
        // either committed its week, and is seen, or waits and then sees
        // this one.
        Transaction t(db);
        // A patient the database does not know yet has no week at any desk,
        // nor can a desk load it before the console creates it.
        if (const std::optional<PacienteCarga> p = BuscarPacienteCarga(db, UI_GetReferencia(b.load.RefPaciente))) {
            elsewhere = SemanasEnCursoFuera(db, p->idPaciente, inicio, fin, 0, key);
            if (elsewhere.empty())
                MarcarSemanaEnCurso(db, p->idPaciente, inicio, fin, 0, key,
                                    m_dm->Usuario() ? m_dm->Usuario()->Usuario : QString());
        }
        t.commit();
    } catch (const DatabaseError& e) {
        // Not knowing whether a desk has the week on its machine, it is not
        // filled here.
        unreadable = e.text();
    }
    if (unreadable.isEmpty() && elsewhere.empty()) {
        b.weekKey = key;
        return true;
    }
    const QString patient = b.load.RefPaciente + QLatin1Char(' ') + b.load.Nombre;
    const QString text = (unreadable.isEmpty() ? TextoSemanaEnCurso(patient, elsewhere.front()) : unreadable)
        + QStringLiteral("\r\n\r\n")
        + consoleText("MSG_CARGA_EN_CURSO_QUEDA",
                      "LA CARGA %1 DEL FICHERO %2 QUEDA POR CARGAR; SE SIGUE CON LAS DEMAS.")
              .arg(b.numCarga)
              .arg(QFileInfo(b.filePath).fileName());
    LogWrite(QStringLiteral(": LOAD FILE: load %1 of %2 not sent: its week is in course elsewhere or unreadable: %3")
                 .arg(b.numCarga)
                 .arg(QFileInfo(b.filePath).fileName(), text));
    if (hooks.sayInStateLine)
        hooks.sayInStateLine(text);
    // Queued, never a box that holds the run; said once for that week there.
    m_notices.tellOnce(QStringLiteral("encurso:%1:%2:%3")
                           .arg(b.filePath)
                           .arg(b.numCarga)
                           .arg(elsewhere.empty() ? QString() : elsewhere.front().clave),
                       text);
    return false;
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
