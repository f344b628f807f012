/*
 * Hands a patient's loads over and works out what the next load will lack. loads() lists the
 * candidates and keeps a snapshot of each in m_shown; deliverCode() finds one of them by its code
 * and passes it to deliver(), which checks the right, rereads the load, takes the signature and
 * saves against the snapshot. The printouts and the association exchange follow only once the
 * delivery is saved. Separately, computePending() plans the seven days from nextLoadStart() and
 * keeps in m_pending the medications whose stock falls short. Messages and questions go out
 * through the hooks, which may be empty.
 */
#include "validation/DeliveryDesk.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "data/AccessRights.h"
#include "data/AssociationExchange.h"
#include "data/DataModule.h"
#include "data/LoadPlanning.h"
#include "data/Lopd.h"
#include "data/LotsUsed.h"
#include "data/PatientRemoved.h"
#include "interfaces/cloud/CloudLoads.h"
#include "labels/LabelSettings.h"
#include "machine/Recarga.h"
#include "patients/TreatmentChanges.h"
#include "rules/WeekPattern.h"
#include "settings/PharmacyChecks.h"
#include "settings/Preferences.h"
#include "validation/DeliveryReports.h"
#include "validation/DeliverySignature.h"
#include "validation/LoadCode.h"
#include "validation/LoadLife.h"

#include <exception>

namespace qorv {

namespace {

QString lngText(const char* key, const char* text)
{
    return Lng(QLatin1String(key), QString::fromUtf8(text));
}

QString notFoundText()
{
    return lngText("WRN_RECARGA_NO_ENCONTRADA", "NO SE HA ENCONTRADO LA ROSSETA SOLICITADA");
}

} // namespace

// The returned function keeps a pointer to `dm`, so `dm` must outlive it. An empty `error` is
// allowed: a failed exchange then passes without a message.
std::function<void(int idRecarga)> AssociationExchangeOf(TDM& dm, std::function<void(const QString&)> error)
{
    return [dmp = &dm, error = std::move(error)](int idRecarga) {
        QString why;
        if (!COFM_GenBlister(*dmp, idRecarga, &why) && error)
            error(why);
    };
}

// `dm` and `firma` are not owned and must outlive the desk. `firma` may be null: deliver() then
// asks for no signature and saves with an empty one.
DeliveryDesk::DeliveryDesk(TDM& dm, int idPaciente, bool validacion, SignatureRequest* firma, DeliveryHooks hooks)
    : m_dm(dm)
    , m_idPaciente(idPaciente)
    , m_validacion(validacion)
    , m_firma(firma)
    , m_hooks(std::move(hooks))
{
    // Uses m_hooks.error, since the parameter `hooks` has already been moved from in the
    // initialiser list.
    if (!m_hooks.associationExchange)
        m_hooks.associationExchange = AssociationExchangeOf(dm, m_hooks.error);
    m_pending.addField(QStringLiteral("IdMedicamento"), FieldType::Integer);
    m_pending.addField(QStringLiteral("Medicamento"), FieldType::WideText, 150);
    m_pending.addField(QStringLiteral("Carga"), FieldType::Float);
    m_pending.addField(QStringLiteral("Falta"), FieldType::Float);
    m_pending.addField(QStringLiteral("Estado"), FieldType::WideText, 50);
    m_pending.createDataSet();
}

QString DeliveryDesk::caption() const
{
    return lngText("CAPTION_ENTREGA_BLISTER", "Entrega Blister");
}

// One condition serves both queries, so the snapshots and the rows cover the same loads unless
// something changes between the two reads. m_shown is mutable because this const method renews it.
std::vector<QVariantMap> DeliveryDesk::loads() const
{
    QString where = QStringLiteral(
        "R.idPaciente = :p AND R.FechaEntrega IS NULL AND (R.Estado IS NULL OR R.Estado <> 9)");
    if (m_validacion)
        where += QStringLiteral(" AND R.FechaValidado IS NULL");
    // Read before the list: a change landing in between counts as a change.
    std::map<int, LoadAsShown> shown;
    for (const QVariantMap& r : m_dm.rows(QStringLiteral("SELECT R.idRecarga AS id FROM Recarga R WHERE ") + where,
                                          {{QStringLiteral("p"), m_idPaciente}})) {
        const int id = rowValue(r, QStringLiteral("id")).toInt();
        shown[id] = ReadLoadAsShown(m_dm.mainDb(), id, LoadDecision::Delivery);
    }
    std::vector<QVariantMap> rows = toMaps(m_dm.Recargas(where, {{QStringLiteral("p"), m_idPaciente}}));
    std::reverse(rows.begin(), rows.end());
    // Replaced only after both reads have succeeded, so an exception leaves the earlier snapshots
    // in place. Loads no longer listed lose their snapshot here.
    m_shown = std::move(shown);
    return rows;
}

bool DeliveryDesk::allowed() const
{
    // The list in validation mode leads to validating, else to delivering.
    const Derecho derecho = m_validacion ? Derecho::Validar : Derecho::Entregar;
    // Whoever is logged in when the action is asked for, not when the
    // list was opened.
    if (Puede(m_dm, derecho))
        return true;
    if (m_hooks.warning)
        m_hooks.warning(TextoNoAutorizado(derecho));
    return false;
}

// Goes through right, reread, signature, save and printouts, in that order. A return before the
// save leaves the load as it was; after the save the outcome is Delivered even when a printout
// throws.
DeliveryDesk::Outcome DeliveryDesk::deliver(int idRecarga)
{
    if (!allowed())
        return Outcome::Refused;
    // The load as the list showed it; read now when it was never listed.
    const auto listedAs = m_shown.find(idRecarga);
    // deliverAsShown() is given this state to tell whether the load has changed, so a listed load
    // must keep its listed snapshot: a fresh read here would hide a change made since.
    const LoadAsShown shown = listedAs != m_shown.end()
        ? listedAs->second
        : ReadLoadAsShown(m_dm.mainDb(), idRecarga, LoadDecision::Delivery);
    // Repeats the conditions of loads() for a single id, without the one on FechaValidado. The
    // patient stays in the condition, so an id of another patient gives no row.
    const auto listed = m_dm.Recargas(
        QStringLiteral("R.idRecarga = :id AND R.idPaciente = :p AND R.FechaEntrega IS NULL "
                       "AND (R.Estado IS NULL OR R.Estado <> 9)"),
        {{QStringLiteral("id"), idRecarga}, {QStringLiteral("p"), m_idPaciente}});
    if (listed.empty()) {
        // Delivered at another workstation since the list showed it: said,
        // and the list is read again.
        const QVariant entregada = m_dm.fgleerdato(
            QStringLiteral("SELECT FechaEntrega FROM Recarga WHERE idRecarga = :id AND idPaciente = :p"),
            {{QStringLiteral("id"), idRecarga}, {QStringLiteral("p"), m_idPaciente}});
        // With no valid delivery date the load is gone, belongs to another patient or has Estado
        // 9: nothing is said and nothing is written.
        if (!dbToDate(entregada).isValid())
            return Outcome::Nothing;
        LogWrite(QStringLiteral(": ENTREGA: load ") + QString::number(idRecarga)
                 + QStringLiteral(" delivered elsewhere"));
        if (m_hooks.warning)
            m_hooks.warning(lngText("WRN_CARGA_ENTREGADA_EN_OTRO_PUESTO",
                                    "ESTA CARGA YA SE HA ENTREGADO EN OTRO PUESTO: NO SE HA GUARDADO NADA."));
        return Outcome::ChangedElsewhere;
    }
    // Refers into `listed` and holds the values read before the save; the treatment changes
    // printout takes its reference and dates from it.
    const NamedRow& load = listed.front();
    LoadLifeStore store(m_dm);

    // The signature is asked for before anything is written: the date and
    // the signature row go in together, or neither does.
    QString firma;
    if (m_firma)
        firma = AskDeliverySignature(*m_firma, idRecarga, m_idPaciente, DeliverySignedLines(m_dm, idRecarga));
    bool delivered = false;
    QString failure;
    try {
        // NotFound only leaves the switch and reaches the common failure path below with `failure`
        // empty, which is shown as the not-found text. A changed load and a removed patient have
        // messages of their own and return at once.
        switch (store.deliverAsShown(idRecarga, QDate::currentDate(), firma, shown)) {
        case DeliverySaved::Delivered:
            delivered = true;
            break;
        case DeliverySaved::NotFound:
            break;
        case DeliverySaved::ChangedElsewhere:
            LogWrite(QStringLiteral(": ENTREGA: load ") + QString::number(idRecarga)
                     + QStringLiteral(" changed elsewhere: not delivered"));
            if (m_hooks.warning)
                m_hooks.warning(LoadChangedElsewhereText());
            RegistrarLOPD(caption(), eAlta, eRechazado);
            return Outcome::ChangedElsewhere;
        case DeliverySaved::PatientRemoved:
            LogWrite(QStringLiteral(": ENTREGA: load ") + QString::number(idRecarga)
                     + QStringLiteral(" patient removed elsewhere"));
            if (m_hooks.error)
                m_hooks.error(TextoPacienteEliminado(m_idPaciente));
            RegistrarLOPD(caption(), eAlta, eRechazado);
            return Outcome::Failed;
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!delivered) {
        LogWrite(QStringLiteral(": ENTREGA: load ") + QString::number(idRecarga) + QStringLiteral(" not delivered: ")
                 + failure);
        if (m_hooks.error)
            m_hooks.error(caption() + QStringLiteral(": ") + (failure.isEmpty() ? notFoundText() : failure));
        RegistrarLOPD(caption(), eAlta, eRechazado);
        return Outcome::Failed;
    }
    LeerVacio3(QString::number(idRecarga));
    RegistrarLOPD(caption(), eConsulta, eAceptado);

    // The printouts and the exchange come after the delivery stands; a
    // failure there is shown and leaves the delivery as it is.
    try {
        const QString imprimir = lngText("CAPTION_IMPRIMIR", "IMPRIMIR");
        const QString no = lngText("STR_NO", "NO");
        if (m_hooks.ask
            && m_hooks.ask(lngText("QST_QUIERE_IMPRIMIR_CARGA_RESUMEN", "¿DESEA IMPRIMIR UN RESUMEN DE LA CARGA?"),
                           imprimir, no)
                == 1) {
            if (m_hooks.printSummary)
                m_hooks.printSummary(idRecarga);
            RegistrarLOPD(lngText("CAPTION_LISTADO_RESUMEN_DETALLADO", "LISTADO RESUMEN DETALLADO DEL BLISTER"),
                          eConsulta, eAceptado);
        }
        MemTable changes;
        DiferenciasRecargaAnterior(m_dm, idRecarga, changes);
        if (changes.rowCount() > 0 && m_hooks.ask
            && m_hooks.ask(lngText("QST_QUIERE_IMPRIMIR_CAMBIO_TRATAMIENTO",
                                   "¿DESEA IMPRIMIR UN LISTADO CON LOS CAMBIOS EN EL TRATAMIENTO?"),
                           imprimir, no)
                == 1) {
            if (m_hooks.printChanges)
                m_hooks.printChanges(ImprimirTratamientoCambio(
                    m_dm, lngText("CAPTION_LIS_TRATAMIENTO_CAMBIOS", "CAMBIOS EN EL TRATAMIENTO"), changes,
                    rowValue(load, QStringLiteral("BFRefRecarga")).toString(), m_idPaciente,
                    dbToDate(rowValue(load, QStringLiteral("FechaFin"))),
                    dbToDate(rowValue(load, QStringLiteral("FechaInicio"))), labels::LabelSettings::fromPreferences()));
            RegistrarLOPD(lngText("CAPTION_LOPD_Listado_TRATAMIENTO_DEL_PACIENTE", "Listado TRATAMIENTO DEL PACIENTE"),
                          eConsulta, eAceptado);
        }
        if (EsProvincia28Marcada() && m_hooks.associationExchange)
            m_hooks.associationExchange(idRecarga);
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": ENTREGA: load ") + QString::number(idRecarga) + QStringLiteral(" printouts: ")
                 + QString::fromUtf8(e.what()));
        if (m_hooks.error)
            m_hooks.error(QString::fromUtf8(e.what()));
    }
    RegistrarLOPD(caption(), eAlta, eAceptado);
    return Outcome::Delivered;
}

// Rereads the list first, which also renews m_shown, so deliver() compares against this read and
// not an earlier one. A load delivered elsewhere before it is missing from the list and ends as
// NotFound here.
DeliveryDesk::Outcome DeliveryDesk::deliverCode(const QString& text)
{
    const QString code = text.trimmed();
    if (code.isEmpty())
        return Outcome::Nothing;
    const std::vector<QVariantMap> list = loads();
    const LoadCode c = LoadCodeForDelivery(code);
    if (list.empty() || !c.recognised()) {
        if (m_hooks.warning)
            m_hooks.warning(notFoundText());
        return Outcome::NotFound;
    }
    // Checked before the search, because the loop below compares refRecarga alone: a code of
    // another patient whose reference also occurs in this list would otherwise deliver the wrong
    // load.
    if (c.idPaciente != m_idPaciente) {
        if (m_hooks.error)
            m_hooks.error(
                lngText("ERR_PACIENTE_CARGA_INCORRECTO", "EL PACINTE DE LA CARGA NO ES EL PACIENTE SELECCIONADO"));
        return Outcome::WrongPatient;
    }
    for (const QVariantMap& r : list)
        if (rowValue(r, QStringLiteral("refRecarga")).toInt() == c.refRecarga)
            return deliver(rowValue(r, QStringLiteral("idRecarga")).toInt());
    if (m_hooks.warning)
        m_hooks.warning(notFoundText());
    return Outcome::NotFound;
}

// A last load dated 1 March gives 8 March: asked on 5 March the answer is 8 March, asked on 10
// March it is 10 March. A null or unreadable date gives today.
QDate DeliveryDesk::nextLoadStart() const
{
    const QDate today = QDate::currentDate();
    const QDate last = dbToDate(
        m_dm.fgleerdato(QStringLiteral("SELECT FechaUltimaCargaRealizada FROM Paciente WHERE idPaciente = :p"),
                        {{QStringLiteral("p"), m_idPaciente}}));
    if (!last.isValid())
        return today;
    const QDate next = last.addDays(7);
    return next < today ? today : next;
}

// Works in two passes: the first adds up the planned doses per medication, the second compares
// each total with the stock and drops the covered rows. The totals must be complete before the
// comparison, as a medication may come in several doses.
void DeliveryDesk::computePending()
{
    // Emptied before the early return, so without stock management no earlier list is left
    // standing.
    m_pending.emptyDataSet();
    if (!Preferences || !Preferences->iGestionarInventario)
        return;
    const QDate first = nextLoadStart();
    TRecarga plan;
    plan.idPaciente = m_idPaciente;
    if (m_dm.Paciente() == nullptr || m_dm.Paciente()->id != m_idPaciente)
        m_dm.Paciente_SelByID(QString::number(m_idPaciente));
    // Six days after the first makes seven with both ends counted, for instance 8 to 14 March.
    RecargaGetFromInventario(m_dm, plan, first, first.addDays(6), 0);
    for (int i = 0; i < plan.DosisCount(); ++i) {
        const TDosisPtr d = plan.GetDosis(i);
        if (!d)
            continue;
        // A negative pill count is taken as 0. Seven pills with a Porcion of 0.5 need 3.5.
        const double carga = double(qMax(0, d->TotalPills)) * d->Porcion.toDouble();
        // A medication already in the table has its amount added, so 3.5 and 7 become one row with
        // 10.5.
        const int row = m_pending.locate(QStringList{QStringLiteral("IdMedicamento")}, QVariantList{d->idMedicamento});
        if (row >= 0) {
            m_pending.setValue(row, QStringLiteral("Carga"),
                               m_pending.value(row, QStringLiteral("Carga")).toDouble() + carga);
            continue;
        }
        const QString name = d->ProductName.isEmpty() ? d->Descripcion : d->ProductName;
        m_pending.append({{QStringLiteral("IdMedicamento"), d->idMedicamento},
                          {QStringLiteral("Medicamento"), WithoutFractionPrefix(name)},
                          {QStringLiteral("Carga"), carga}});
    }
    const bool conInventario = PacienteConInventario(m_dm.mainDb(), m_idPaciente);
    // Runs from the last row to the first, so that a removal does not shift the rows still to be
    // visited.
    for (int r = m_pending.rowCount() - 1; r >= 0; --r) {
        const int med = m_pending.value(r, QStringLiteral("IdMedicamento")).toInt();
        const double carga = m_pending.value(r, QStringLiteral("Carga")).toDouble();
        const double stock = GetStockInventario(m_dm, m_idPaciente, med, first);
        // Strictly greater: with 14 needed, a stock of 14 drops the row and a stock of 10 keeps it
        // with a Falta of 4. A patient without stock control loses every row.
        if (!conInventario || !(carga > stock)) {
            m_pending.remove(r);
            continue;
        }
        const double caducado = GetStockInventarioCadu(m_dm, m_idPaciente, med, first);
        m_pending.setValue(r, QStringLiteral("Falta"), qMax(0.0, carga - stock));
        m_pending.setValue(r, QStringLiteral("Estado"),
                           caducado > 0 ? lngText("MSG_MedicamentoInsuficienteCadu", "Insuf. / Caduca.")
                                        : lngText("MSG_MedicamentoInsuficiente", "Insuficiente"));
    }
}

} // namespace qorv
