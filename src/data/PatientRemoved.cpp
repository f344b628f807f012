/*
 * Decides whether a patient may still be written to, from the Paciente row, and remembers deleted
 * references as hashes in ReferenciaEliminada. Noting and looking up go through the same huella(),
 * so both sides normalise alike.
 */
#include "data/PatientRemoved.h"

#include "base/Language.h"
#include "base/db/Database.h"
#include "base/db/RowEdit.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSqlQuery>

namespace qorv {

bool PacienteSeudonimizado(const QVariant& iactivo)
{
    // A Null Iactivo counts as not pseudonymised.
    return !iactivo.isNull() && iactivo.toInt() == kIactivoSeudonimizado;
}

bool PacienteEliminado(QSqlDatabase db, int idPaciente)
{
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT Iactivo FROM Paciente WHERE idPaciente = :p"),
                           {{QStringLiteral("p"), idPaciente}});
    // next() must run first: without a row it ends the test, and value(0) is not read.
    return !q.next() || PacienteSeudonimizado(q.value(0));
}

QString TextoPacienteEliminado(int idPaciente)
{
    return Lng("ERR_PACIENTE_ELIMINADO_EN_OTRO_PUESTO",
               "EL PACIENTE %1 SE HA ELIMINADO EN OTRO PUESTO Y NO SE HA GUARDADO NADA.")
        .arg(idPaciente);
}

void RechazarSiPacienteEliminado(QSqlDatabase db, int idPaciente)
{
    if (PacienteEliminado(db, idPaciente))
        throw RowEditRefused(RowEditOutcome::Deleted, TextoPacienteEliminado(idPaciente));
}

namespace {

QString huella(const QString& referencia)
{
    // " ab1 " and "AB1" give the same hash. Changing this normalisation would leave the stored
    // hashes unmatched.
    return QString::fromLatin1(
        QCryptographicHash::hash(referencia.trimmed().toUpper().toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

void AnotarReferenciaEliminada(QSqlDatabase db, const QString& referencia)
{
    // A blank reference is not noted, and one already there is not inserted again.
    if (referencia.trimmed().isEmpty() || ReferenciaEliminada(db, referencia))
        return;
    runQuery(db, QStringLiteral("INSERT INTO ReferenciaEliminada (Huella, Fecha) VALUES (:h, :f)"),
             {{QStringLiteral("h"), huella(referencia)}, {QStringLiteral("f"), QDateTime::currentDateTime()}});
}

bool ReferenciaEliminada(QSqlDatabase db, const QString& referencia)
{
    // Without this, blank references would share one hash.
    if (referencia.trimmed().isEmpty())
        return false;
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT 1 FROM ReferenciaEliminada WHERE Huella = :h LIMIT 1"),
                           {{QStringLiteral("h"), huella(referencia)}});
    return q.next();
}

} // namespace qorv
