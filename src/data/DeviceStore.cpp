/*
 * Carries loads, patients and adherence between the Recarga and Paciente tables and the structures
 * the device code uses. Lookups run through the data module, take the first row found and give an
 * empty result when there is none. Adherence from both stores goes down one path:
 * GuardarAdherenciaCarga picks the load, asks a callback for the list to write and updates the row
 * in a transaction. It lets exceptions out, and its two callers turn them into a logged Fallo.
 */
#include "data/DeviceStore.h"

#include "base/Log.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/LoadExport.h"
#include "data/PatientRemoved.h"
#include "machine/TomasPaciente.h"

namespace qorv {

std::optional<DeviceProgrammeLoad> CargaDispositivo(TDM& dm, int idRecarga)
{
    // The LEFT JOIN keeps a load whose patient row is gone: the load's own fields still come back,
    // with the patient's columns null. Estado is not looked at, so a load in state 9 is found too.
    const auto filas = dm.rows(
        QStringLiteral("SELECT r.idPaciente, r.refRecarga, r.FechaInicio, r.idTipoBlister, r.PrimeraToma, "
                       "r.UsoAlveolo, p.DeviceSerial, p.TAlarma, p.HORASDOSIS FROM Recarga r "
                       "LEFT JOIN Paciente p ON p.idPaciente = r.idPaciente WHERE r.idRecarga = :id"),
        {{QStringLiteral("id"), idRecarga}});
    if (filas.empty())
        return std::nullopt;
    const QVariantMap& f = filas.front();
    DeviceProgrammeLoad c;
    c.idPaciente = rowValue(f, QStringLiteral("idPaciente")).toInt();
    c.refRecarga = rowValue(f, QStringLiteral("refRecarga")).toLongLong();
    c.fechaInicio = dbToDate(rowValue(f, QStringLiteral("FechaInicio")));
    c.idTipoBlister = rowValue(f, QStringLiteral("idTipoBlister")).toInt();
    const QVariant primera = rowValue(f, QStringLiteral("PrimeraToma"));
    // toInt would make a null into 0, a value like any other, so a null leaves the field as the
    // structure starts it. TAlarma is treated the same way below.
    if (!primera.isNull())
        c.primeraToma = primera.toInt();
    c.deviceSerial = rowValue(f, QStringLiteral("DeviceSerial")).toString();
    const QVariant alarma = rowValue(f, QStringLiteral("TAlarma"));
    if (!alarma.isNull())
        c.talarma = alarma.toInt();
    c.horasDosis = rowValue(f, QStringLiteral("HORASDOSIS")).toString();
    c.usoAlveolo = rowValue(f, QStringLiteral("UsoAlveolo")).toString();
    if (c.usoAlveolo.isEmpty())
        c.usoAlveolo = Get_TomasBlister(dm, idRecarga);
    return c;
}

AdherenciaGuardada GuardarAdherenciaCarga(TDM& dm, int idPaciente, int refRecarga,
                                          const std::function<QString(const QVariantMap& fila)>& lista,
                                          const QDate& hoy, bool retornar)
{
    QSqlDatabase db = dm.mainDb();
    // Opened before the load is looked up, so that the lookup, the patient check and the update
    // sit in one span. The early returns leave without reaching the commit.
    Transaction t(db);
    // NULL <> 9 is not true in SQL, so loads without a state need their own test. Of rows 40, 52
    // and 60 sharing a reference, with 60 in state 9, the descending order puts 52 first.
    const auto found = dm.rows(QStringLiteral("SELECT idRecarga, FechaRetornado, UsoAlveolo FROM Recarga "
                                              "WHERE idPaciente = :p AND refRecarga = :r "
                                              "AND (Estado IS NULL OR Estado <> 9) ORDER BY idRecarga DESC"),
                               {{QStringLiteral("p"), idPaciente}, {QStringLiteral("r"), refRecarga}});
    // A patient deleted or pseudonymised elsewhere has no load to take
    // readings any more.
    if (found.empty() || PacienteEliminado(db, idPaciente))
        return AdherenciaGuardada::SinCarga;
    const QVariantMap& row = found.front();
    const QString valor = lista(row);
    if (valor.isEmpty())
        return AdherenciaGuardada::SinCarga;
    QVariantMap values{{QStringLiteral("Adherencia_d"), valor},
                       {QStringLiteral("FechaRetornado_D"), QDateTime(hoy, QTime(0, 0))}};
    // FechaRetornado keeps its first date while FechaRetornado_D moves with each store: readings
    // on the 3rd and the 10th leave the 3rd in the former and the 10th in the latter.
    if (retornar && !dbToDate(rowValue(row, QStringLiteral("FechaRetornado"))).isValid())
        values.insert(QStringLiteral("FechaRetornado"), QDateTime(hoy, QTime(0, 0)));
    // Keyed by the row found above, not by patient and reference, so other loads sharing that
    // reference stay as they are.
    updateRows(db, DatabaseKind::Main, QStringLiteral("Recarga"), values, QStringLiteral("idRecarga = :key"),
               {{QStringLiteral("key"), rowValue(row, QStringLiteral("idRecarga"))}});
    t.commit();
    return AdherenciaGuardada::Guardada;
}

AdherenciaGuardada UI_ActualizarAdherencia(TDM& dm, const DeviceAdherence& a, const QDate& hoy)
{
    // A reading that did not succeed gives the same answer as a missing load, not Fallo, and
    // nothing is logged.
    if (!a.ok)
        return AdherenciaGuardada::SinCarga;
    // The callback runs inside this call, so an exception from building the list ends as Fallo
    // too, before anything is updated.
    try {
        return GuardarAdherenciaCarga(
            dm, a.idPaciente, a.refRecarga,
            [&dm, &a](const QVariantMap& fila) {
                QString uso = rowValue(fila, QStringLiteral("UsoAlveolo")).toString();
                if (uso.isEmpty())
                    uso = Get_TomasBlister(dm, rowValue(fila, QStringLiteral("idRecarga")).toInt());
                return UI_Adherencia_d(a.codigos, uso);
            },
            hoy);
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": DEVICE ADHERENCE NOT STORED: ") + QString::fromUtf8(e.what()));
        return AdherenciaGuardada::Fallo;
    }
}

std::optional<DeviceLoadView> DeviceLoadStore::carga(int idPaciente, int refRecarga)
{
    // The same choice of row as in GuardarAdherenciaCarga, so the load shown is the one a reading
    // would be stored on. Keep the two conditions alike.
    const auto filas = m_dm.rows(QStringLiteral("SELECT idRecarga, FechaInicio, UsoAlveolo FROM Recarga "
                                                "WHERE idPaciente = :p AND refRecarga = :r "
                                                "AND (Estado IS NULL OR Estado <> 9) ORDER BY idRecarga DESC"),
                                 {{QStringLiteral("p"), idPaciente}, {QStringLiteral("r"), refRecarga}});
    if (filas.empty())
        return std::nullopt;
    const QVariantMap& f = filas.front();
    DeviceLoadView v;
    v.fechaInicio = dbToDate(rowValue(f, QStringLiteral("FechaInicio")));
    v.usoAlveolo = rowValue(f, QStringLiteral("UsoAlveolo")).toString();
    if (v.usoAlveolo.isEmpty())
        v.usoAlveolo = Get_TomasBlister(m_dm, rowValue(f, QStringLiteral("idRecarga")).toInt());
    v.paciente = paciente(idPaciente);
    const auto p = m_dm.rows(QStringLiteral("SELECT DeviceSerial, HORASDOSIS FROM Paciente WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), idPaciente}});
    if (!p.empty()) {
        v.deviceSerial = rowValue(p.front(), QStringLiteral("DeviceSerial")).toString();
        const QString horas = rowValue(p.front(), QStringLiteral("HORASDOSIS")).toString();
        // Blank hours leave the four entries of the view as they start; no times are worked out
        // from an empty text.
        if (!horas.trimmed().isEmpty()) {
            const TTomasPaciente t(idPaciente, horas);
            const QString hh[4] = {t.HoraDesayuno(), t.HoraComida(), t.HoraCena(), t.HoraNoche()};
            // The order is breakfast, lunch, dinner, night, and the colon is dropped: "08:30"
            // becomes "0830". remove changes its string in place, hence the copy of the const
            // entry.
            for (int i = 0; i < 4; ++i)
                v.horas[i] = QString(hh[i]).remove(u':');
        }
    }
    return v;
}

QString DeviceLoadStore::paciente(int idPaciente)
{
    const auto p = m_dm.rows(QStringLiteral("SELECT refPaciente, Nombre FROM Paciente WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), idPaciente}});
    if (p.empty())
        return QString();
    return rowValue(p.front(), QStringLiteral("refPaciente")).toString() + QStringLiteral("  ")
        + rowValue(p.front(), QStringLiteral("Nombre")).toString();
}

QString DeviceLoadStore::rechazoPaciente(int idPaciente)
{
    // An empty text means the patient is not refused.
    return PacienteEliminado(m_dm.mainDb(), idPaciente) ? TextoPacienteEliminado(idPaciente) : QString();
}

AdherenciaGuardada DeviceLoadStore::guardar(const DeviceAdherence& adherencia)
{
    // Leaves `retornar` at its default of true, so this path can also fill FechaRetornado, unlike
    // KaveltoLoadStore::guardarLectura.
    return UI_ActualizarAdherencia(m_dm, adherencia, QDate::currentDate());
}

std::optional<KaveltoLoadRow> FilaKavelto(TDM& dm, int idRecarga)
{
    const auto filas = dm.rows(QStringLiteral("SELECT idRecarga, idPaciente, refRecarga, FechaInicio, UsoAlveolo "
                                              "FROM Recarga WHERE idRecarga = :id"),
                               {{QStringLiteral("id"), idRecarga}});
    if (filas.empty())
        return std::nullopt;
    const QVariantMap& f = filas.front();
    KaveltoLoadRow r;
    r.idRecarga = rowValue(f, QStringLiteral("idRecarga")).toInt();
    r.idPaciente = rowValue(f, QStringLiteral("idPaciente")).toInt();
    r.refRecarga = rowValue(f, QStringLiteral("refRecarga")).toString();
    r.fechaInicio = dbToDate(rowValue(f, QStringLiteral("FechaInicio")));
    // Given as stored, with no fallback to the load's lines: an empty list reaches the caller as
    // empty, and tomasBlister is there to work one out.
    r.usoAlveolo = rowValue(f, QStringLiteral("UsoAlveolo")).toString();
    return r;
}

std::optional<QVariant> KaveltoLoadStore::valorPaciente(int idPaciente, const QString& campo)
{
    // A column name cannot be a bound parameter, so `campo` becomes part of the statement itself.
    // It must stay a column name fixed in the code, as the literals passed by the methods below
    // are.
    const auto p = m_dm.rows(QStringLiteral("SELECT ") + campo + QStringLiteral(" FROM Paciente WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), idPaciente}});
    // An unknown patient and a null column look the same to the caller.
    if (p.empty() || rowValue(p.front(), campo).isNull())
        return std::nullopt;
    return rowValue(p.front(), campo);
}

std::optional<QString> KaveltoLoadStore::horasDosis(int idPaciente)
{
    const auto v = valorPaciente(idPaciente, QStringLiteral("HORASDOSIS"));
    return v ? std::optional<QString>(v->toString()) : std::nullopt;
}

std::optional<int> KaveltoLoadStore::tTomasVal(int idPaciente)
{
    const auto v = valorPaciente(idPaciente, QStringLiteral("TTomasVal"));
    // A stored 0 comes back as 0, distinct from the empty result for a null.
    return v ? std::optional<int>(v->toInt()) : std::nullopt;
}

QString KaveltoLoadStore::tomasBlister(int idRecarga)
{
    return Get_TomasBlister(m_dm, idRecarga);
}

void KaveltoLoadStore::guardarUsoAlveolo(int idRecarga, const QString& uso)
{
    // Exceptions are not caught here, unlike in guardarLectura, so the caller has to be ready for
    // them.
    updateRows(m_dm.mainDb(), DatabaseKind::Main, QStringLiteral("Recarga"), {{QStringLiteral("UsoAlveolo"), uso}},
               QStringLiteral("idRecarga = :key"), {{QStringLiteral("key"), idRecarga}});
}

QString KaveltoLoadStore::nombrePaciente(int idPaciente)
{
    const auto v = valorPaciente(idPaciente, QStringLiteral("Nombre"));
    return v ? v->toString() : QString();
}

AdherenciaGuardada KaveltoLoadStore::guardarLectura(int idPaciente, int refRecarga, const QString& lista)
{
    try {
        // The list arrives ready made, so the row is ignored; an empty one ends as SinCarga. With
        // `retornar` false only Adherencia_d and FechaRetornado_D are written. The date comes from
        // the replaceable `hoy` member, not straight from the clock.
        return GuardarAdherenciaCarga(
            m_dm, idPaciente, refRecarga, [&lista](const QVariantMap&) { return lista; }, hoy(), false);
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": REMINDER DEVICE ADHERENCE NOT STORED: ") + QString::fromUtf8(e.what()));
        return AdherenciaGuardada::Fallo;
    }
}

} // namespace qorv
