#include "patients/Pseudonymisation.h"

#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "patients/PatientFolder.h"
#include "patients/PatientStore.h"

namespace qorv {
namespace {

const QString kNombre = QStringLiteral("XXXXXXX XXXXXXX XXXXXXXXX");
const QString kTwelve = QStringLiteral("XXXXXXXXXXXX");

QVariantMap patientValues(const QString& ref, const QString& dni)
{
    const QDate old(1800, 1, 1);
    QVariantMap v{{QStringLiteral("refPaciente"), ref},
                  {QStringLiteral("DNI"), dni},
                  {QStringLiteral("Varon"), true},
                  {QStringLiteral("Nombre"), kNombre},
                  {QStringLiteral("Direccion"), kNombre},
                  {QStringLiteral("Telefono"), QStringLiteral("XXXXXXX")},
                  {QStringLiteral("Email"), QStringLiteral("XXXXXXX@XXXX")},
                  {QStringLiteral("CodRelPaci"), QStringLiteral("XXXXXXXXXXXXXXX")},
                  {QStringLiteral("DeviceSerial"), QStringLiteral("0000000000")},
                  {QStringLiteral("NumeroUltimaCargaRealizada"), 999999},
                  {QStringLiteral("Iactivo"), 2},
                  {QStringLiteral("CodCategoria"), QVariant()},
                  // A photo kept in the row would show who the patient was.
                  {QStringLiteral("Foto"), QVariant()},
                  {QStringLiteral("HORASDOSIS"), QString()}};
    for (const char* c :
         {"FechaNacimiento", "FechaAlta", "FechaBaja", "FechaUltimaCargaRealizada", "FEvaluacion", "FIntefaceTer"})
        v.insert(QLatin1String(c), old);
    for (const char* c : {"MedicoNombre",
                          "MedicoDireccion",
                          "MedicoTelefono",
                          "MedicoEmail",
                          "ContactoNombre",
                          "ContactoDireccion",
                          "ContactoTelefono",
                          "ContactoEmail",
                          "Enfermedades",
                          "Alergias",
                          "Problemas",
                          "Notas",
                          "NSS",
                          "TISS",
                          "PRMIni",
                          "IntervencionIni",
                          "NotasCumplimiento",
                          "OTRO1",
                          "NombreET",
                          "RespMediNombre",
                          "RespMediDireccion",
                          "RespMediTelefono",
                          "RespMediEmail",
                          "RespMediDNI",
                          "CentroSalud"})
        v.insert(QLatin1String(c), kTwelve);
    // What ties the row to a person elsewhere (the phones subscribed to the
    // app, the cloud account, the care home's own number) is emptied.
    for (const char* c : {"NumerosTelefono", "NICKWEBPaci", "IDWEBPaci", "IDPaResi"})
        v.insert(QLatin1String(c), QString());
    for (const char* c : {"idTratamiento", "IFotoBlis", "IConInven", "LEntrega", "DEntrega", "ICOFM", "JCumpliBlister",
                          "NumMediIni", "IMULTIDOS", "IJUNTAR", "TTomasVal", "DeviceToma", "Talarma", "PrimeraToma"})
        v.insert(QLatin1String(c), 0);
    return v;
}

enum class Filas { Seudonimizadas, NoEsta, SemanaEnCurso };

// Overwrites the patient's rows. Runs inside the caller's write
// transaction, where the references it tests are read too. Refused (with
// `refusal` told) while a week of the patient is in course.
Filas seudonimizarFilas(TDM& dm, int idPaciente, const QString& accionLopd, QString* refusal)
{
    PatientStore store(dm);
    const QVariantMap antes = idPaciente > 0 ? store.row(idPaciente) : QVariantMap();
    if (antes.isEmpty())
        return Filas::NoEsta;
    if (const QString enCurso = store.deletionRefusal(idPaciente); !enCurso.isEmpty()) {
        if (refusal)
            *refusal = enCurso;
        return Filas::SemanaEnCurso;
    }
    store.rememberDeleted(antes);
    const QString dniReal = rowValue(antes, "DNI").toString().trimmed();
    const QString id = QString::number(idPaciente);
    QString ref = QStringLiteral("DEL") + id;
    if (store.taken(QStringLiteral("refPaciente"), ref, idPaciente))
        ref += u'X';
    QString dni = QStringLiteral("X") + id;
    if (store.taken(QStringLiteral("DNI"), dni, idPaciente))
        dni += u'X';

    QSqlDatabase db = dm.mainDb();
    const QVariantMap where{{QStringLiteral("pid"), idPaciente}};
    const QString byPatient = QStringLiteral("idPaciente = :pid");
    updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"), patientValues(ref, dni), byPatient, where);
    updateRows(db, DatabaseKind::Main, QStringLiteral("InterfaceDet"),
               {{QStringLiteral("RefPaciente"), QStringLiteral("DEL") + id},
                {QStringLiteral("DNI"), QStringLiteral("X") + id + QStringLiteral("XXXXX")},
                {QStringLiteral("Nombre"), kNombre},
                {QStringLiteral("Categoria"), QString()}},
               byPatient, where);
    // Each load keeps a reference of its own number. The copy of the
    // patient's doctor a load keeps goes as the record's does.
    runQuery(db,
             QStringLiteral("UPDATE Recarga SET BFRefRecarga = 'DEL' || idRecarga, Notas = 'XXXXX', Coment = '', "
                            "ComentP = '', MotivoDev = '', PRMDev = '', Medico_nom = '', Medico_telef = '' "
                            "WHERE idPaciente = :pid"),
             where);
    // The point-of-sale sales still waiting for this patient name the patient
    // by the identity number (one received before the patient was matched
    // carries no id), and the care-home interface's patient rows by the
    // home's own number and name: none keeps them.
    runQuery(db,
             QStringLiteral("UPDATE IntCargaFic SET DNI = :dni WHERE IDPaciente = :pid")
                 + (dniReal.isEmpty() ? QString() : QStringLiteral(" OR (IDPaciente IS NULL AND DNI = :real)")),
             dniReal.isEmpty() ? QVariantMap{{QStringLiteral("pid"), idPaciente}, {QStringLiteral("dni"), dni}}
                               : QVariantMap{{QStringLiteral("pid"), idPaciente},
                                             {QStringLiteral("dni"), dni},
                                             {QStringLiteral("real"), dniReal}});
    updateRows(db, DatabaseKind::Main, QStringLiteral("InterfaceResiPat"),
               {{QStringLiteral("PatientID"), QStringLiteral("DEL") + id},
                {QStringLiteral("RefPaciente"), QStringLiteral("DEL") + id},
                {QStringLiteral("PatientName"), kNombre}},
               byPatient, where);
    // The cloud outbox's copies of the loads carry the same texts.
    runQuery(db,
             QStringLiteral("UPDATE RecargaSync SET BFRefRecarga = 'DEL' || idRecarga, Notas = 'XXXXX', Coment = '', "
                            "ComentP = '', MotivoDev = '', PRMDev = '', Medico_nom = '', Medico_telef = '' "
                            "WHERE idPaciente = :pid"),
             where);
    for (const char* table : {"SPD", "SPDHIST"})
        updateRows(db, DatabaseKind::Main, QLatin1String(table),
                   {{QStringLiteral("Medico"), QStringLiteral("XXXXX")}, {QStringLiteral("Notas"), QString()}},
                   byPatient, where);
    if (!accionLopd.isEmpty())
        RegistrarLopdPaciente(dm, idPaciente, accionLopd, eBaja);
    return Filas::Seudonimizadas;
}

} // namespace

bool SeudonimizarPaciente(TDM& dm, int idPaciente, const QString& accionLopd, QString* refusal)
{
    {
        Transaction t(dm.mainDb());
        if (seudonimizarFilas(dm, idPaciente, accionLopd, refusal) != Filas::Seudonimizadas)
            return false;
        t.commit();
    }
    BorrarCarpetaPaciente(dm, idPaciente);
    return true;
}

DeleteOutcome BorrarPaciente(TDM& dm, int idPaciente, const QString& accionLopd, QString* refusal)
{
    PatientStore store(dm);
    DeleteOutcome outcome = DeleteOutcome::NotFound;
    {
        // Whether the patient has loads or treatment lines is read inside
        // the write: a load saved meanwhile at another workstation turns the
        // deletion into a pseudonymisation instead of leaving it orphaned.
        // So is a week in course: a week taken meanwhile refuses it.
        Transaction t(dm.mainDb());
        if (idPaciente <= 0 || store.row(idPaciente).isEmpty())
            return DeleteOutcome::NotFound;
        if (const QString enCurso = store.deletionRefusal(idPaciente); !enCurso.isEmpty()) {
            if (refusal)
                *refusal = enCurso;
            return DeleteOutcome::WeekInCourse;
        }
        if (store.loadCount(idPaciente) > 0 || store.treatmentLineCount(idPaciente) > 0) {
            if (seudonimizarFilas(dm, idPaciente, accionLopd, refusal) != Filas::Seudonimizadas)
                return DeleteOutcome::NotFound;
            outcome = DeleteOutcome::Pseudonymised;
        } else {
            if (!store.deletePatient(idPaciente, accionLopd, refusal))
                return DeleteOutcome::NotFound;
            outcome = DeleteOutcome::Deleted;
        }
        t.commit();
    }
    BorrarCarpetaPaciente(dm, idPaciente);
    return outcome;
}

} // namespace qorv
