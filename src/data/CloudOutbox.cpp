/*
 * Builds snapshots of loads and appends them to RecargaSync. RecargaSyncSaveRow only composes and
 * inserts the row, so it can take part in a larger save. RecargaSyncSave puts it in a transaction
 * and gives the notice after the commit, and RecargaSyncUpd picks a patient's load and goes
 * through RecargaSyncSave without a load object. The installed notice is one callback for the
 * whole program.
 */
#include "data/CloudOutbox.h"

#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/LoadExport.h"
#include "data/LoadRead.h"
#include "machine/Recarga.h"

#include <QDateTime>
#include <QSqlQuery>

namespace qorv {

namespace {
// Held inside a function so that it is built at first use, whatever order the program's other
// static objects are built in.
std::function<void()>& avisoInstalado()
{
    static std::function<void()> aviso;
    return aviso;
}
} // namespace

void setAvisoCargasPendientes(std::function<void()> aviso)
{
    // The new callback replaces the former one; an empty function uninstalls it, as the data
    // module's destructor does.
    avisoInstalado() = std::move(aviso);
}

void avisarCargasPendientes()
{
    if (avisoInstalado())
        avisoInstalado()();
}

int RecargaSyncSaveRow(QSqlDatabase db, const TRecarga* aRecarga, const QDate& aDate, const QDate& aDatef,
                       int vIDRecarga, int idUsuario)
{
    const QVariantMap carga = CabeceraRecarga(db, vIDRecarga);
    // Leaves before anything is written; the 0 tells RecargaSyncSave to give no notice.
    if (carga.isEmpty())
        return 0;
    // The patient comes from the stored load, so a snapshot cannot be filed under a different one.
    const int idPaciente = carga.value(QStringLiteral("idPaciente")).toInt();
    QSqlQuery p = runQuery(db,
                           QStringLiteral("SELECT NumeroUltimaCargaRealizada, LEntrega, MedicoNombre, MedicoTelefono "
                                          "FROM Paciente WHERE idPaciente = :p"),
                           {{QStringLiteral("p"), idPaciente}});
    QVariantMap v{{QStringLiteral("idRecargaRel"), vIDRecarga},
                  {QStringLiteral("idPaciente"), idPaciente},
                  {QStringLiteral("idUsuario"), idUsuario}};
    // When the patient row is gone the snapshot is still written, just without these four columns.
    if (p.next()) {
        v.insert(QStringLiteral("refRecarga"), p.value(0));
        v.insert(QStringLiteral("LEntrega"), p.value(1));
        v.insert(QStringLiteral("Medico_nom"), p.value(2));
        v.insert(QStringLiteral("Medico_telef"), p.value(3));
    }
    p.finish();
    // Copies header columns that have the same name in both tables.
    auto copiar = [&](std::initializer_list<const char*> cols) {
        for (const char* c : cols) {
            const QString n = QString::fromLatin1(c);
            v.insert(n, carga.value(n));
        }
    };
    // With a load object the period comes from the arguments and the blister data from the object,
    // while the state and the returned counts start at 0.
    if (aRecarga) {
        v.insert(QStringLiteral("FechaRealizado"), carga.value(QStringLiteral("FechaRealizado")));
        v.insert(QStringLiteral("FechaInicio"), aDate);
        v.insert(QStringLiteral("FechaFin"), aDatef);
        v.insert(QStringLiteral("Estado"), 0);
        v.insert(QStringLiteral("idTratamiento"), 0);
        v.insert(QStringLiteral("Notas"), aRecarga->Notas);
        v.insert(QStringLiteral("Humedad"), aRecarga->Humedad);
        v.insert(QStringLiteral("Temperatura"), aRecarga->Temperatura);
        v.insert(QStringLiteral("BlisterLote"), aRecarga->BlisterLote);
        v.insert(QStringLiteral("Toma"), aRecarga->toma);
        v.insert(QStringLiteral("FormaBlister"), aRecarga->FormaBlister);
        v.insert(QStringLiteral("TomasRetornadas"), 0);
        v.insert(QStringLiteral("ComprimidosRetornados"), 0);
        // The snapshot carries the load's own header values and numbers (not
        // the next free ones) so that the cloud sees the blister as printed.
        copiar(
            {"idTipoBlister", "PrimeraToma", "FechaRecogida", "Bano", "BNCorreAno", "BNcorreAnoFarma", "BFRefRecarga"});
        // The two notice flags are added only when set; otherwise the insert does not name the
        // column.
        if (carga.value(QStringLiteral("IAvisoMP")).toInt() != 0)
            v.insert(QStringLiteral("IAvisoMP"), true);
        if (carga.value(QStringLiteral("IAvisoBli")).toInt() != 0)
            v.insert(QStringLiteral("IAvisoBli"), true);
    } else {
        // A refresh takes its dates from the stored row, so aDate and aDatef have no effect here.
        // It also carries delivery, return and the cloud token, which a new load's snapshot leaves
        // out.
        copiar({"FechaRealizado", "FechaInicio", "FechaFin", "Estado", "idTipoBlister", "PrimeraToma",
                "TomasRetornadas", "ComprimidosRetornados", "FechaRecogida", "FechaEntrega", "FechaRetornado",
                "MotivoDEV", "Adherencia", "PRMDEV", "InterDEV", "idWEBRecarga"});
    }
    // Looked up by load id in both cases, so the load must already be stored on this connection.
    v.insert(QStringLiteral("UsoAlveolo"), Get_TomasBlister(db, vIDRecarga));
    return int(insertRow(db, DatabaseKind::Main, QStringLiteral("RecargaSync"), v));
}

int RecargaSyncSave(TDM& dm, const TRecarga* aRecarga, const QDate& aDate, const QDate& aDatef, int vIDRecarga,
                    const std::function<void()>& pendingNotice)
{
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    const int id = RecargaSyncSaveRow(db, aRecarga, aDate, aDatef, vIDRecarga, dm.Usuario() ? dm.Usuario()->id : 0);
    // Other connections see the row only once it is committed, so a notice given earlier could
    // make the posting miss it.
    t.commit();
    if (id > 0) {
        // A notice passed by the caller replaces the installed one; the two are not both called.
        if (pendingNotice)
            pendingNotice();
        else
            avisarCargasPendientes();
    }
    return 1;
}

int RecargaSyncUpd(TDM& dm, int idPaciente, const std::function<void()>& pendingNotice)
{
    // NULL and '' both count as no token. In SQLite a NULL FechaFin sorts last here, so a dated
    // load is preferred.
    const QVariant id = dm.fgleerdato(QStringLiteral("SELECT idRecarga FROM (SELECT idRecarga FROM Recarga "
                                                     "WHERE idPaciente = :p AND COALESCE(idWEBRecarga, '') <> '' "
                                                     "ORDER BY FechaFin DESC LIMIT 1)"),
                                      {{QStringLiteral("p"), idPaciente}});
    if (!id.isNull()) {
        // The dates only fill the parameters: without a load object they are not used.
        const QDate hoy = QDate::currentDate();
        RecargaSyncSave(dm, nullptr, hoy, hoy, id.toInt(), pendingNotice);
    }
    return 0;
}

int BorrarSyncPendientes(QSqlDatabase db, int idRecarga)
{
    // A NULL Sincronizado counts as pending, so those rows go too; snapshots already marked stay.
    // The result is the number of rows removed.
    QSqlQuery q = runQuery(
        db, QStringLiteral("DELETE FROM RecargaSync WHERE idRecargaRel = :r AND COALESCE(Sincronizado, 0) = 0"),
        {{QStringLiteral("r"), idRecarga}});
    return q.numRowsAffected();
}

} // namespace qorv
