/*
 * Takes back and hands out the loads of one patient category, singly or as a batch. Both desks
 * keep an in-memory list that load() fills from the database; codes are looked up in that list,
 * and the database writes go through LoadLifeStore or EscribirValidacion, load by load. A batch
 * asks for one signature and seals it again to each load's own record. Rights are checked before
 * anything is written, a load that fails does not stop the others, and the delivery desk reads its
 * list again after writing. Row numbers hold only until the next load().
 */
#include "validation/CategoryDesks.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "care/Signatures.h"
#include "data/AccessRights.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "data/PatientRemoved.h"
#include "data/Signature.h"
#include "interfaces/cloud/CloudLoads.h"
#include "labels/LabelSettings.h"
#include "patients/TreatmentChanges.h"
#include "rules/WeekPattern.h"
#include "settings/PharmacyChecks.h"
#include "settings/Preferences.h"
#include "validation/DeliveryDesk.h"
#include "validation/DeliveryReports.h"
#include "validation/DeliverySignature.h"
#include "validation/LoadCode.h"
#include "validation/LoadLife.h"
#include "validation/LoadValidation.h"
#include "validation/LoadsPicker.h"

#include <QDateTime>
#include <QDir>

#include <exception>

namespace qorv {

namespace {

// The fallback texts hold accents and "¿", so they are decoded as UTF-8, while the keys are plain
// Latin-1.
QString catText(const char* key, const char* text)
{
    return Lng(QLatin1String(key), QString::fromUtf8(text));
}

QString catNotFound()
{
    return catText("WRN_RECARGA_NO_ENCONTRADA", "NO SE HA ENCONTRADO LA ROSSETA SOLICITADA");
}

const QString kCatDate = QStringLiteral("dd/MM/yyyy");

// Takes the first column of each row, so the query has to select the date alone. The order of the
// query is kept, values that are no valid date are dropped, and a day already in the list is not
// added twice.
QStringList distinctDates(TDM& dm, const QString& sql, const QVariantMap& params)
{
    QStringList out;
    for (const QVariantMap& r : dm.rows(sql, params)) {
        const QDate d = dbToDate(r.first());
        if (d.isValid() && !out.contains(d.toString(kCatDate)))
            out << d.toString(kCatDate);
    }
    return out;
}

// A typed code of the category screens: seven digits (patient, load number,
// as a click on a row writes them), or a label, or a blister code text.
LoadCode readCategoryCode(const QString& text)
{
    const QString code = text.trimmed();
    static const QRegularExpression sevenDigits(QStringLiteral("^[0-9]{7}$"));
    if (sevenDigits.match(code).hasMatch()) {
        LoadCode c;
        c.kind = LoadCode::Kind::Label;
        // "0012003" gives patient 12 and load number 3: four digits for the patient, three for the
        // load, leading zeros dropped by the conversion.
        c.idPaciente = code.left(4).toInt();
        c.refRecarga = code.mid(4, 3).toInt();
        return c;
    }
    return ReadLoadCode(code);
}

// Builds the columns shared by both desks. The last column's name is spelled differently for
// delivery and return, so a table has to be filled by appendListRow with the same `delivery` value
// it was built with.
void listFields(MemTable& t, bool delivery)
{
    t.clearFields();
    t.addField(QStringLiteral("IDRecarga"), FieldType::Integer);
    t.addField(QStringLiteral("FechaRealizado"), FieldType::DateTime);
    t.addField(QStringLiteral("RefRecarga"), FieldType::Integer);
    t.addField(QStringLiteral("Nombre"), FieldType::WideText, 150);
    t.addField(QStringLiteral("FechaInicio"), FieldType::Date);
    t.addField(QStringLiteral("FechaFin"), FieldType::Date);
    t.addField(QStringLiteral("Preparador"), FieldType::WideText, 100);
    t.addField(QStringLiteral("Validador"), FieldType::WideText, 100);
    t.addField(QStringLiteral("IDPaciente"), FieldType::Integer);
    t.addField(QStringLiteral("RefPaciente"), FieldType::WideText, 50);
    t.addField(QStringLiteral("DNI"), FieldType::WideText, 50);
    t.addField(QStringLiteral("CodCategoria"), FieldType::Integer);
    t.addField(QStringLiteral("FechaRetornado"), FieldType::DateTime);
    t.addField(QStringLiteral("FechaEntrega"), FieldType::DateTime);
    t.addField(QStringLiteral("FechaRecogida"), FieldType::Date);
    t.addField(QLatin1String(delivery ? "DesclEntrega" : "DescLentrega"), FieldType::WideText, 100);
    t.createDataSet();
}

void appendListRow(MemTable& t, const QVariantMap& r, bool delivery)
{
    QString desc;
    const QVariant lEntrega = rowValue(r, QStringLiteral("LEntrega"));
    // Only the return list gets a delivery text. An LEntrega of 1 reads as sent to the residence,
    // any other filled value as collected at the pharmacy, and null or an empty text leaves the
    // column empty.
    if (!delivery && !lEntrega.isNull() && !lEntrega.toString().isEmpty())
        desc = lEntrega.toInt() == 1 ? catText("STR_ENVIO_RESIDENCIA", "ENVIO A LA RESIDENCIA")
                                     : catText("STR_ENVIO_FARMACIA", "RECOGER EN FARMACIA");
    t.append({{QStringLiteral("IDRecarga"), rowValue(r, QStringLiteral("idRecarga"))},
              {QStringLiteral("FechaRealizado"), rowValue(r, QStringLiteral("FechaRealizado"))},
              {QStringLiteral("RefRecarga"), rowValue(r, QStringLiteral("refRecarga"))},
              {QStringLiteral("Nombre"), rowValue(r, QStringLiteral("Nombre"))},
              {QStringLiteral("FechaInicio"), dbToDate(rowValue(r, QStringLiteral("FechaInicio")))},
              {QStringLiteral("FechaFin"), dbToDate(rowValue(r, QStringLiteral("FechaFin")))},
              {QStringLiteral("Preparador"), rowValue(r, QStringLiteral("Preparador"))},
              {QStringLiteral("Validador"), rowValue(r, QStringLiteral("Validador"))},
              {QStringLiteral("IDPaciente"), rowValue(r, QStringLiteral("idPaciente"))},
              {QStringLiteral("RefPaciente"), rowValue(r, QStringLiteral("refPaciente"))},
              {QStringLiteral("DNI"), rowValue(r, QStringLiteral("DNI"))},
              {QStringLiteral("CodCategoria"), rowValue(r, QStringLiteral("CodCategoria"))},
              {QStringLiteral("FechaRetornado"), rowValue(r, QStringLiteral("FechaRetornado"))},
              {QStringLiteral("FechaEntrega"), rowValue(r, QStringLiteral("FechaEntrega"))},
              {QLatin1String(delivery ? "DesclEntrega" : "DescLentrega"), desc}});
}

// The category's loads with the patient's data, on the calculated load rows.
std::vector<QVariantMap> categoryLoads(TDM& dm, int cat, const QString& where, QVariantMap params)
{
    // `params` is taken by value, so adding the category does not touch the caller's map. `where`
    // goes into the SQL as it stands: pass fixed condition text there and put values in `params`.
    // Loads in state 9 are left out; the separate null test is needed because in SQL a null state
    // compared with 9 is not true, and those loads would drop out as well.
    params.insert(QStringLiteral("cat"), cat);
    std::vector<QVariantMap> rows = toMaps(
        dm.Recargas(QStringLiteral("R.idPaciente IN (SELECT idPaciente FROM Paciente WHERE CodCategoria = :cat) "
                                   "AND (R.Estado IS NULL OR R.Estado <> 9) AND ")
                        + where,
                    params));
    // Ascending load id gives the lists a fixed order, which the batches then follow.
    std::sort(rows.begin(), rows.end(), [](const QVariantMap& a, const QVariantMap& b) {
        return rowValue(a, QStringLiteral("idRecarga")).toInt() < rowValue(b, QStringLiteral("idRecarga")).toInt();
    });
    // Lays the patient's columns over the load's row; where both have a column of the same name,
    // the patient's value replaces the load's. A load whose patient row is not found keeps only
    // its own columns.
    for (QVariantMap& r : rows) {
        const auto p = dm.rows(
            QStringLiteral("SELECT refPaciente, Nombre, DNI, CodCategoria FROM Paciente WHERE idPaciente = :p"),
            {{QStringLiteral("p"), rowValue(r, QStringLiteral("idPaciente"))}});
        if (!p.empty())
            for (auto it = p.front().cbegin(); it != p.front().cend(); ++it)
                r.insert(it.key(), it.value());
    }
    // Runs once over the complete rows, before they are copied into a list, because the lists take
    // their Preparador and Validador columns from here.
    ShowUsersByUsername(dm, rows);
    return rows;
}

// A load is named by patient and load number together, so both must match. Gives the first
// matching row, or -1.
int locatePair(const MemTable& t, int idPaciente, int refRecarga)
{
    for (int r = 0; r < t.rowCount(); ++r)
        if (t.value(r, QStringLiteral("IDPaciente")).toInt() == idPaciente
            && t.value(r, QStringLiteral("RefRecarga")).toInt() == refRecarga)
            return r;
    return -1;
}

} // namespace

// Names a load in the messages to the user, as in "NAME - 3". The row must still be valid, so
// callers use it before the list is read again.
QString NombreCargaLista(const MemTable& list, int row)
{
    return list.value(row, QStringLiteral("Nombre")).toString() + QStringLiteral(" - ")
        + list.value(row, QStringLiteral("RefRecarga")).toString();
}

// ------------------------------------------------------------------ return

CategoryReturnDesk::CategoryReturnDesk(TDM& dm, int codCategoria, DeskPrompts prompts)
    : m_dm(dm)
    , m_cat(codCategoria)
    , m_prompts(std::move(prompts))
{
    // Only the columns exist after construction; until load() has run, any code that is looked up
    // is reported as not found.
    listFields(m_list, false);
}

// Offers the days that still have something to take back: delivered, not returned and not in state
// 9, the latest first. load() applies the same conditions to the day chosen from these.
QStringList CategoryReturnDesk::deliveryDates()
{
    return distinctDates(
        m_dm,
        QStringLiteral(
            "SELECT DISTINCT date(R.FechaEntrega) FROM Recarga R JOIN Paciente P ON P.idPaciente = R.idPaciente "
            "WHERE P.CodCategoria = :cat AND R.FechaEntrega IS NOT NULL AND R.FechaRetornado IS NULL "
            "AND (R.Estado IS NULL OR R.Estado <> 9) ORDER BY 1 DESC"),
        {{QStringLiteral("cat"), m_cat}});
}

void CategoryReturnDesk::load(const QDate& dia)
{
    m_day = dia;
    m_list.emptyDataSet();
    // An invalid day leaves the list empty instead of showing deliveries of every day.
    if (!dia.isValid())
        return;
    // The day is compared here on the converted date, not in the SQL, so a time stored with the
    // delivery does not keep a load out of its day.
    for (const QVariantMap& r :
         categoryLoads(m_dm, m_cat, QStringLiteral("R.FechaRetornado IS NULL AND R.FechaEntrega IS NOT NULL"), {}))
        if (dbToDate(rowValue(r, QStringLiteral("FechaEntrega"))) == dia)
            appendListRow(m_list, r, false);
}

// Adds the warning to the plain lookup; the -1 is still returned, so the caller must not use the
// result as a row without testing it.
int CategoryReturnDesk::findPair(int idPaciente, int refRecarga)
{
    const int row = locatePair(m_list, idPaciente, refRecarga);
    if (row < 0 && m_prompts.warning)
        m_prompts.warning(catNotFound());
    return row;
}

// Looks a typed or scanned code up in the list as loaded, not in the database: a load delivered on
// another day is reported as not found. Blank input gives -1 without a message, while an empty
// list, an unreadable code and an unlisted load give -1 with the same warning.
int CategoryReturnDesk::findCode(const QString& text)
{
    if (text.trimmed().isEmpty())
        return -1;
    if (m_list.rowCount() == 0) {
        if (m_prompts.warning)
            m_prompts.warning(catNotFound());
        return -1;
    }
    const LoadCode c = readCategoryCode(text);
    if (!c.recognised()) {
        if (m_prompts.warning)
            m_prompts.warning(catNotFound());
        return -1;
    }
    return findPair(c.idPaciente, c.refRecarga);
}

int CategoryReturnDesk::scanned(const QString& code)
{
    return findCode(code);
}

// Tells the user which right is lacking, so callers only need to stop.
bool CategoryReturnDesk::allowed()
{
    if (Puede(m_dm, Derecho::Retornar))
        return true;
    if (m_prompts.warning)
        m_prompts.warning(TextoNoAutorizado(Derecho::Retornar));
    return false;
}

// Returns the loads in the list with `fecha` as the return date. The right, the date and the
// confirmation are tested in that order, and a failure of any of them sets `refused` before
// anything is written. After that the result counts returned and skipped loads and names the
// failed ones. The list is not read again here, so the rows stay until the next load().
BatchOutcome CategoryReturnDesk::retornarTodos(const QDate& fecha)
{
    BatchOutcome out;
    if (!allowed()) {
        out.refused = true;
        return out;
    }
    // Today is accepted, tomorrow is not; an invalid date gets the same message.
    if (!fecha.isValid() || fecha > QDate::currentDate()) {
        if (m_prompts.error)
            m_prompts.error(catText("ERR_FECHA_SUPERIORHOY", "LA FECHA NO PUEDE SER MAYOR QUE HOY"));
        out.refused = true;
        return out;
    }
    // Without a confirm callback there is nobody to agree, so that counts as a no.
    if (!m_prompts.confirm
        || !m_prompts.confirm(catText("MSG_RETORNAR_TODOS", "¿QUIERE RETORNAR TODOS LOS BLISTERES SELECCIONADOS?"))) {
        out.refused = true;
        return out;
    }
    LoadLifeStore store(m_dm);
    for (int r = 0; r < m_list.rowCount(); ++r) {
        const int id = m_list.value(r, QStringLiteral("IDRecarga")).toInt();
        // The try block is inside the loop, so an exception marks one load as failed and the next
        // load is still handled. The beforeLoad callback is covered too: if it throws, its load is
        // not returned.
        try {
            if (beforeLoad)
                beforeLoad(id);
            // The store decides from the load's present state, which may differ from the list if
            // another workstation has worked on it meanwhile. A load already returned is only
            // counted as skipped; a missing load or a removed patient goes to the failed ones with
            // its reason.
            switch (store.returnByCategory(id, fecha)) {
            case CategoryReturn::Returned:
                ++out.done;
                // Each blister taken back leaves its trace in the access log.
                RegistrarLOPD(catText("CAPTION_RETORNO_PACIENTE", "RETORNOS PACIENTES"), eAlta, eAceptado);
                break;
            case CategoryReturn::AlreadyReturned:
                ++out.skipped;
                break;
            case CategoryReturn::NotFound:
                out.failed << NombreCargaLista(m_list, r) + QStringLiteral(": ") + catNotFound();
                break;
            case CategoryReturn::PatientRemoved:
                out.failed << NombreCargaLista(m_list, r) + QStringLiteral(": ")
                        + TextoPacienteEliminado(m_list.value(r, QStringLiteral("IDPaciente")).toInt());
                break;
            }
        } catch (const std::exception& e) {
            LogWrite(QStringLiteral(": RETORNO CATEGORIA: load ") + QString::number(id) + QStringLiteral(": ")
                     + QString::fromUtf8(e.what()));
            out.failed << NombreCargaLista(m_list, r) + QStringLiteral(": ") + QString::fromUtf8(e.what());
        }
    }
    // The failures are shown together in one message, one line for each load, after the loop has
    // ended.
    if (!out.failed.isEmpty() && m_prompts.error)
        m_prompts.error(out.failed.join(u'\n'));
    return out;
}

// ---------------------------------------------------------------- delivery

CategoryDeliveryDesk::CategoryDeliveryDesk(TDM& dm, int codCategoria, QString descCategoria, bool validacion,
                                           SignatureRequest* firma, CategoryDeliveryHooks hooks)
    : m_dm(dm)
    , m_cat(codCategoria)
    , m_desc(std::move(descCategoria))
    , m_validacion(validacion)
    , m_firma(firma)
    , m_hooks(std::move(hooks))
{
    // A caller may bring its own exchange; otherwise the standard one is built. It is given
    // m_hooks.error, because `hooks` has already been moved from at this point.
    if (!m_hooks.associationExchange)
        m_hooks.associationExchange = AssociationExchangeOf(dm, m_hooks.error);
    listFields(m_list, true);
    // m_sheet collects the rows of the printed delivery sheet. deliverRow adds one row for each
    // load it delivers, so the sheet shows what was really delivered, not what was listed.
    m_sheet.addField(QStringLiteral("FechaInicio"), FieldType::DateTime);
    m_sheet.addField(QStringLiteral("FechaFin"), FieldType::Date);
    m_sheet.addField(QStringLiteral("RefRecarga"), FieldType::Integer);
    m_sheet.addField(QStringLiteral("FEntrega"), FieldType::Date);
    m_sheet.addField(QStringLiteral("CodCategoria"), FieldType::Integer);
    m_sheet.addField(QStringLiteral("FechaRecogida"), FieldType::DateTime);
    for (const char* f : {"RefPaciente", "Nombre", "Preparador", "Validador", "DescCategoria", "DescLEntrega", "DNI"})
        m_sheet.addField(QLatin1String(f), FieldType::WideText, 150);
    m_sheet.addField(QStringLiteral("Firma"), FieldType::Memo);
    m_sheet.createDataSet();
}

// Offers the start dates of loads not delivered yet, latest first. In validation mode loads
// already validated are left out too, the same condition load() uses, so the dates and the list
// agree.
QStringList CategoryDeliveryDesk::startDates()
{
    return distinctDates(
        m_dm,
        QStringLiteral(
            "SELECT DISTINCT date(R.FechaInicio) FROM Recarga R JOIN Paciente P ON P.idPaciente = R.idPaciente "
            "WHERE P.CodCategoria = :cat AND R.FechaInicio IS NOT NULL AND R.FechaEntrega IS NULL "
            "AND (R.Estado IS NULL OR R.Estado <> 9)")
            + (m_validacion ? QStringLiteral(" AND R.FechaValidado IS NULL") : QString())
            + QStringLiteral(" ORDER BY 1 DESC"),
        {{QStringLiteral("cat"), m_cat}});
}

// Works like startDates on the pickup date, but also needs the delivery mode, since the same day
// can hold loads of both modes.
QStringList CategoryDeliveryDesk::pickupDates(int lEntrega)
{
    return distinctDates(
        m_dm,
        QStringLiteral(
            "SELECT DISTINCT date(R.FechaRecogida) FROM Recarga R JOIN Paciente P ON P.idPaciente = R.idPaciente "
            "WHERE P.CodCategoria = :cat AND R.FechaRecogida IS NOT NULL AND R.FechaEntrega IS NULL "
            "AND (R.Estado IS NULL OR R.Estado <> 9) AND R.LEntrega = :modo")
            + (m_validacion ? QStringLiteral(" AND R.FechaValidado IS NULL") : QString())
            + QStringLiteral(" ORDER BY 1 DESC"),
        {{QStringLiteral("cat"), m_cat}, {QStringLiteral("modo"), lEntrega}});
}

// An invalid `inicio` or `recogida` means no filter on that date. `lEntrega` counts only together
// with a valid pickup date.
void CategoryDeliveryDesk::load(const QDate& inicio, const QDate& recogida, int lEntrega)
{
    // Kept because the deliveries and the validation read the list again with this date once they
    // have written.
    m_inicio = inicio;
    m_list.emptyDataSet();
    QString where = QStringLiteral("R.FechaEntrega IS NULL");
    if (m_validacion)
        where += QStringLiteral(" AND R.FechaValidado IS NULL");
    for (const QVariantMap& r : categoryLoads(m_dm, m_cat, where, {})) {
        if (inicio.isValid() && dbToDate(rowValue(r, QStringLiteral("FechaInicio"))) != inicio)
            continue;
        // Both have to match: a load for the chosen pickup day but with the other delivery mode is
        // passed over.
        if (recogida.isValid()
            && (dbToDate(rowValue(r, QStringLiteral("FechaRecogida"))) != recogida
                || rowValue(r, QStringLiteral("LEntrega")).toInt() != lEntrega))
            continue;
        appendListRow(m_list, r, true);
    }
}

// Validating and delivering are separate rights, so a user may hold one without the other; the
// warning names the one that was asked for.
bool CategoryDeliveryDesk::allowed(bool validar)
{
    const Derecho d = validar ? Derecho::Validar : Derecho::Entregar;
    if (Puede(m_dm, d))
        return true;
    if (m_hooks.warning)
        m_hooks.warning(TextoNoAutorizado(d));
    return false;
}

int CategoryDeliveryDesk::findPair(int idPaciente, int refRecarga) const
{
    return locatePair(m_list, idPaciente, refRecarga);
}

// Handles a typed code or a row click. The right is tested before the lookup, so a user without it
// does not learn whether the load is listed.
CategoryDeliveryDesk::Outcome CategoryDeliveryDesk::deliverCode(const QString& text)
{
    const QString code = text.trimmed();
    if (code.isEmpty())
        return Outcome::Nothing;
    if (!allowed(false))
        return Outcome::Refused;
    // Seven digits as a row click writes them, or an eight-digit label
    // whose check digit is right: nothing else names a load here.
    LoadCode c;
    if (code.size() == 7 || code.size() == 8)
        c = readCategoryCode(code);
    // An empty list, a code of another length, an unreadable code and a code that is not a label
    // all end in -1, and so in the same warning.
    const int row = m_list.rowCount() > 0 && c.recognised() && c.kind == LoadCode::Kind::Label
        ? findPair(c.idPaciente, c.refRecarga)
        : -1;
    if (row < 0) {
        if (m_hooks.warning)
            m_hooks.warning(catNotFound());
        return Outcome::NotFound;
    }
    return deliverLoad(m_list.value(row, QStringLiteral("IDRecarga")).toInt());
}

// Scans take any kind of code that ReadLoadCode recognises, where deliverCode accepts labels only.
// In validation mode a scan does nothing, so reading a blister cannot deliver it there.
CategoryDeliveryDesk::Outcome CategoryDeliveryDesk::deliverScanned(const QString& code)
{
    if (m_validacion)
        return Outcome::Nothing;
    if (!allowed(false))
        return Outcome::Refused;
    const LoadCode c = ReadLoadCode(code);
    const int row = c.recognised() ? findPair(c.idPaciente, c.refRecarga) : -1;
    if (row < 0) {
        if (m_hooks.warning)
            m_hooks.warning(catNotFound());
        return Outcome::NotFound;
    }
    return deliverLoad(m_list.value(row, QStringLiteral("IDRecarga")).toInt());
}

// Delivers one listed load: signature, offer of a summary, write, messages, then a fresh list. A
// load that is not in the list gives NotFound without a message, as the two code methods have
// already warned by then.
CategoryDeliveryDesk::Outcome CategoryDeliveryDesk::deliverLoad(int idRecarga)
{
    if (!allowed(false))
        return Outcome::Refused;
    int row = -1;
    for (int r = 0; r < m_list.rowCount(); ++r)
        if (m_list.value(r, QStringLiteral("IDRecarga")).toInt() == idRecarga)
            row = r;
    if (row < 0)
        return Outcome::NotFound;
    const int idPaciente = m_list.value(row, QStringLiteral("IDPaciente")).toInt();
    QString firma;
    // This text is what the user signs. It is passed on to deliverRow, which builds the record
    // again and compares the two, so a change of the load's lines in between is noticed.
    const QString record = signedRecordText(
        DeliverySignedRecord(idRecarga, idPaciente, QDate::currentDate(), DeliverySignedLines(m_dm, idRecarga)));
    // Without a signature source the delivery goes on with an empty signature.
    if (m_firma)
        firma = m_firma->PedirFirma(QString(), record, QString(), FirmaTipoEntrega);
    // Only the answer 1, the first button, prints; a missing ask or printSummary callback skips
    // the step.
    if (m_hooks.ask
        && m_hooks.ask(catText("QST_QUIERE_IMPRIMIR_CARGA_RESUMEN", "¿DESEA IMPRIMIR UN RESUMEN DE LA CARGA?"),
                       catText("CAPTION_IMPRIMIR", "IMPRIMIR"), catText("STR_NO", "NO"))
            == 1
        && m_hooks.printSummary)
        m_hooks.printSummary(idRecarga);
    QString why;
    const Outcome o = deliverRow(row, firma, record, &why);
    // The messages take the load's name from `row`, so they must come before load() below rebuilds
    // the list and changes the row numbers.
    if (o == Outcome::AlreadyDelivered && m_hooks.warning)
        m_hooks.warning(
            catText("WRN_CARGAS_YA_ENTREGADAS", "YA SE HABIAN ENTREGADO EN OTRO PUESTO Y NO SE HAN VUELTO A ENTREGAR:")
            + u'\n' + NombreCargaLista(m_list, row));
    if (o == Outcome::Failed && m_hooks.error)
        m_hooks.error(NombreCargaLista(m_list, row) + QStringLiteral(": ") + why);
    load(m_inicio);
    return o;
}

// Writes one delivery and all that follows from it; single and batch delivery both end here.
// `batchRecord` must be the text `firma` was signed over. Exceptions from the write do not leave
// the method: they become Failed, with the reason in `why` when the caller passes one.
CategoryDeliveryDesk::Outcome CategoryDeliveryDesk::deliverRow(int row, const QString& firma,
                                                               const QString& batchRecord, QString* why)
{
    const int idRecarga = m_list.value(row, QStringLiteral("IDRecarga")).toInt();
    const int idPaciente = m_list.value(row, QStringLiteral("IDPaciente")).toInt();
    const QDate hoy = QDate::currentDate();
    QString sealed = firma;
    try {
        // Runs inside the try block, so a callback that throws stops this delivery before anything
        // is written.
        if (m_hooks.beforeLoad)
            m_hooks.beforeLoad(idRecarga);
        // A signature belongs to the exact text it was made over. In a single delivery the load's
        // record normally equals the signed text, and the signature is used as it is. In a batch
        // the signed text names no load, so the two differ and Revincular binds the signature to
        // this load's record. An empty signature skips this and is stored empty.
        if (!firma.isEmpty() && m_firma) {
            const QString own = signedRecordText(
                DeliverySignedRecord(idRecarga, idPaciente, hoy, DeliverySignedLines(m_dm, idRecarga)));
            sealed = own == batchRecord ? firma : m_firma->Revincular(firma, batchRecord, own);
        }
        LoadLifeStore store(m_dm);
        // Neither a batch nor a single delivery delivers again, nor replaces
        // the signature of, a load another workstation delivered since the
        // list was read.
        switch (store.deliverByCategory(idRecarga, hoy, sealed)) {
        case CategoryDelivery::Delivered:
            break;
        case CategoryDelivery::AlreadyDelivered:
            LogWrite(QStringLiteral(": ENTREGA CATEGORIA: load ") + QString::number(idRecarga)
                     + QStringLiteral(" delivered meanwhile: skipped"));
            // Leaves before the access log entry and the sheet row, since this workstation
            // delivered nothing.
            return Outcome::AlreadyDelivered;
        case CategoryDelivery::NotFound:
            // Thrown rather than returned, so that both refusals pass through the handler below
            // and get the same log line, reason and rejected access entry as a database error.
            throw std::runtime_error(catNotFound().toStdString());
        case CategoryDelivery::PatientRemoved:
            throw std::runtime_error(TextoPacienteEliminado(idPaciente).toStdString());
        }
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": ENTREGA CATEGORIA: load ") + QString::number(idRecarga) + QStringLiteral(": ")
                 + QString::fromUtf8(e.what()));
        if (why)
            *why = QString::fromUtf8(e.what());
        RegistrarLOPD(catText("CAPTION_ENTREGA_BLISTER", "Entrega Blister"), eAlta, eRechazado);
        return Outcome::Failed;
    }
    // Reached only when the store has reported the delivery as done; the accepted entry, the
    // exchange and the sheet row depend on that.
    RegistrarLOPD(catText("CAPTION_ENTREGA_BLISTER", "Entrega Blister"), eAlta, eAceptado);
    LeerVacio3(QString::number(idRecarga));
    // The exchange needs both the EsProvincia28Marcada setting and a callback.
    if (EsProvincia28Marcada() && m_hooks.associationExchange)
        m_hooks.associationExchange(idRecarga);
    // The sheet row is the delivered load's own, whatever the list shows now.
    m_sheet.append({{QStringLiteral("RefPaciente"), m_list.value(row, QStringLiteral("RefPaciente"))},
                    {QStringLiteral("Nombre"), m_list.value(row, QStringLiteral("Nombre"))},
                    {QStringLiteral("DNI"), m_list.value(row, QStringLiteral("DNI"))},
                    {QStringLiteral("FechaInicio"), m_list.value(row, QStringLiteral("FechaInicio"))},
                    {QStringLiteral("FechaFin"), m_list.value(row, QStringLiteral("FechaFin"))},
                    {QStringLiteral("Preparador"), m_list.value(row, QStringLiteral("Preparador"))},
                    {QStringLiteral("Validador"), m_list.value(row, QStringLiteral("Validador"))},
                    {QStringLiteral("RefRecarga"), m_list.value(row, QStringLiteral("RefRecarga")).toInt()},
                    {QStringLiteral("Firma"), sealed},
                    {QStringLiteral("FEntrega"), hoy},
                    {QStringLiteral("DescCategoria"), m_desc},
                    {QStringLiteral("CodCategoria"), m_cat}});
    // The picture is read from the signature as captured, checked against the text it was signed
    // over. `sealed` would not match here, because it may be bound to the load's own record.
    m_sheetSignature = checkSignature(batchRecord, firma).imagen;
    return Outcome::Delivered;
}

// Delivers the whole list with one signature. The order is right, signature, print choices,
// deliveries with their printouts, fresh list, delivery sheet, messages. An empty list returns at
// once with nothing counted and `refused` unset, so the caller can tell it from a missing right.
BatchOutcome CategoryDeliveryDesk::deliverAll(const std::function<DeliveryChoices()>& choose,
                                              const std::function<void(const labels::Document&)>& printSheet,
                                              QString* pdfFolder)
{
    BatchOutcome out;
    if (!allowed(false)) {
        out.refused = true;
        return out;
    }
    if (m_list.rowCount() == 0)
        return out;
    // One capture for the batch, over a record naming no load; each load
    // gets it sealed to its own record.
    SignedRecord batch;
    batch.tipo = FirmaTipoEntrega;
    // Midnight is set so that the record carries the day and no time of signing.
    batch.fecha = QDateTime(QDate::currentDate(), QTime(0, 0));
    const QString batchRecord = signedRecordText(batch);
    const QString firma = m_firma ? m_firma->PedirFirma(QString(), batchRecord, QString(), FirmaTipoEntrega)
                                  : QString();
    const DeliveryChoices ch = choose ? choose() : DeliveryChoices{};
    QString folder;
    // A folder is made only when PDF output is chosen and there is something to print. Its name
    // goes down to the second, so batches started in different seconds do not share one. The
    // caller gets the path before the first load, in time for its print callbacks.
    if (ch.pdf && (ch.contenido || ch.entregados || ch.cambios)) {
        QDir base(QDir(programFolder()).filePath(QStringLiteral("EXPORT_PRINT_PDF")));
        base.mkpath(QStringLiteral("."));
        folder = base.filePath(QDateTime::currentDateTime().toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss_")));
        QDir().mkpath(folder);
        if (pdfFolder)
            *pdfFolder = folder;
    }
    // Single deliveries leave their rows in the sheet as well, so it is emptied here to keep them
    // out of this batch's sheet.
    m_sheet.emptyDataSet();
    // The loop walks a copy, so it is not upset if m_list is read again while the callbacks run.
    // deliverRow works on m_list, which is why the row is looked up again for each load; a load no
    // longer listed is passed over and not counted.
    const MemTable rows = m_list.clone();
    for (int r = 0; r < rows.rowCount(); ++r) {
        const int id = rows.value(r, QStringLiteral("IDRecarga")).toInt();
        const int listed = findPair(rows.value(r, QStringLiteral("IDPaciente")).toInt(),
                                    rows.value(r, QStringLiteral("RefRecarga")).toInt());
        if (listed < 0)
            continue;
        // No `why` is asked for: the closing message names the failed loads, and their reasons are
        // in the log.
        const Outcome o = deliverRow(listed, firma, batchRecord);
        if (o == Outcome::AlreadyDelivered) {
            ++out.skipped;
            out.skippedNames << NombreCargaLista(rows, r);
            continue;
        }
        if (o != Outcome::Delivered) {
            out.failed << NombreCargaLista(rows, r);
            continue;
        }
        ++out.done;
        // The delivery is already written at this point, so a printing error is only logged. The
        // load stays counted as done and the batch goes on.
        try {
            if (ch.contenido && m_hooks.printSummary)
                m_hooks.printSummary(id);
            if (ch.cambios && m_hooks.printChanges) {
                const auto load = m_dm.rows(QStringLiteral("SELECT ")
                                                + tableColumns(m_dm.mainDb(), QStringLiteral("Recarga"))
                                                + QStringLiteral(" FROM Recarga WHERE idRecarga = :id"),
                                            {{QStringLiteral("id"), id}});
                MemTable changes;
                DiferenciasRecargaAnterior(m_dm, id, changes);
                // A load without differences from the previous one prints no change sheet and
                // leaves no consultation entry in the access log.
                if (changes.rowCount() > 0 && !load.empty()) {
                    m_hooks.printChanges(ImprimirTratamientoCambio(
                        m_dm, catText("CAPTION_LIS_TRATAMIENTO_CAMBIOS", "CAMBIOS EN EL TRATAMIENTO"), changes,
                        rowValue(load.front(), QStringLiteral("BFRefRecarga")).toString(),
                        rowValue(load.front(), QStringLiteral("idPaciente")).toInt(),
                        dbToDate(rowValue(load.front(), QStringLiteral("FechaFin"))),
                        dbToDate(rowValue(load.front(), QStringLiteral("FechaInicio"))),
                        labels::LabelSettings::fromPreferences()));
                    RegistrarLOPD(
                        catText("CAPTION_LOPD_Listado_TRATAMIENTO_DEL_PACIENTE", "Listado TRATAMIENTO DEL PACIENTE"),
                        eConsulta, eAceptado);
                }
            }
        } catch (const std::exception& e) {
            LogWrite(QStringLiteral(": ENTREGA CATEGORIA: printouts of load ") + QString::number(id)
                     + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    }
    // The list may be rebuilt before the sheet is printed, because m_sheet holds its own copies of
    // the values.
    load(m_inicio);
    // One sheet covers the whole batch, so its picture and signer come from the one capture. When
    // nothing was delivered, no sheet is made.
    if (ch.entregados && m_sheet.rowCount() > 0) {
        const QString firmante = checkSignature(batchRecord, firma).firmante;
        if (ch.pdf) {
            QString error;
            // A sheet that cannot be written is reported among the failures, but the deliveries it
            // lists stand.
            if (!ImprimirEntregaBlisterPdf(m_sheet, m_sheetSignature, firmante,
                                           labels::LabelSettings::fromPreferences(), folder, &error))
                out.failed << error;
        } else if (printSheet) {
            printSheet(
                ImprimirEntregaBlister(m_sheet, m_sheetSignature, firmante, labels::LabelSettings::fromPreferences()));
        }
    }
    // Skipped and failed loads are reported apart: the first is a warning about work done
    // elsewhere, the second an error that needs attention.
    if (!out.skippedNames.isEmpty() && m_hooks.warning)
        m_hooks.warning(
            catText("WRN_CARGAS_YA_ENTREGADAS", "YA SE HABIAN ENTREGADO EN OTRO PUESTO Y NO SE HAN VUELTO A ENTREGAR:")
            + u'\n' + out.skippedNames.join(u'\n'));
    if (!out.failed.isEmpty() && m_hooks.error)
        m_hooks.error(out.failed.join(u'\n'));
    m_sheet.emptyDataSet();
    return out;
}

// Offered only with iValvcargasCate switched on and iValTodasCeldas off. Without loaded
// preferences the answer is no.
bool CategoryDeliveryDesk::validateAllOffered()
{
    return Preferences && Preferences->iValvcargasCate != 0 && Preferences->iValTodasCeldas == 0;
}

// Validates the listed loads with one signature. An empty list returns before the rights are
// looked at; a missing right, a preference that does not allow it, a missing or negative
// confirmation, or no current user sets `refused` with nothing written.
BatchOutcome CategoryDeliveryDesk::validateAll()
{
    BatchOutcome out;
    if (m_list.rowCount() == 0)
        return out;
    // The preferences are tested here again, so calling this directly does not get round a button
    // that is not offered.
    if (!allowed(true) || !validateAllOffered()) {
        out.refused = true;
        return out;
    }
    if (!m_hooks.confirm
        || !m_hooks.confirm(catText("QST_VALIDAR_T_CARGA", "¿ESTA SEGURO QUE QUIERE VALIDAR TODAS LAS CARGAS?"))) {
        out.refused = true;
        return out;
    }
    // The user's name goes to the signature request and the id into each signed record, so
    // validation cannot go on without a user.
    const TUsuario* user = m_dm.Usuario();
    if (!user) {
        out.refused = true;
        return out;
    }
    SignedRecord batch;
    batch.tipo = FirmaTipoValidacion;
    batch.fecha = QDateTime::currentDateTime();
    const QString batchRecord = signedRecordText(batch);
    const QString firma = m_firma ? m_firma->PedirFirma(QString(), batchRecord, user->Nombre, FirmaTipoValidacion)
                                  : QString();
    // The state of each load is read before the test for an earlier validation. A validation made
    // before the test is skipped there, and a change made after it no longer agrees with the state
    // handed to the write.
    for (int r = 0; r < m_list.rowCount(); ++r) {
        const int id = m_list.value(r, QStringLiteral("IDRecarga")).toInt();
        // What is checked and signed here is what is validated: a load
        // changed elsewhere from here on is refused and named.
        LoadAsShown mostrada = ReadLoadAsShown(m_dm.mainDb(), id, LoadDecision::Validation);
        // Validated elsewhere since the list was read: left as it is.
        if (!m_dm.fgleerdato(QStringLiteral("SELECT FechaValidado FROM Recarga WHERE idRecarga = :id"),
                             {{QStringLiteral("id"), id}})
                 .isNull()) {
            ++out.skipped;
            continue;
        }
        ValidationWrite w;
        w.idRecarga = id;
        // The same moment is stored with the validation and put into the signed record below;
        // taking the time twice would make the two differ.
        w.fecha = QDateTime::currentDateTime();
        w.mostrada = std::move(mostrada);
        // The callback is called with the name of each step, and beforeLoad is passed on only for
        // the step "recarga". The id is captured by value, so the function keeps its own copy.
        w.antesDePaso = [this, id](const QString& paso) {
            if (paso == QLatin1String("recarga") && m_hooks.beforeLoad)
                m_hooks.beforeLoad(id);
        };
        QString error;
        // An error while building the record or binding the signature is kept as text, and the
        // load then fails without being written.
        try {
            const QString own = signedRecordText(
                RegistroValidacion(m_dm, id, m_list.value(r, QStringLiteral("IDPaciente")).toInt(), w.fecha, user->id));
            w.firma = firma.isEmpty() || !m_firma ? firma : m_firma->Revincular(firma, batchRecord, own);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // The write is tried only when the signature step left no error. Either way `error` holds
        // the reason that is shown beside the load's name.
        if (error.isEmpty() && EscribirValidacion(m_dm, *user, w, &error))
            ++out.done;
        else
            out.failed << NombreCargaLista(m_list, r) + QStringLiteral(": ") + error;
    }
    // In validation mode the loads just validated drop out of the list here, while the failed ones
    // stay and can be tried again. The failure texts were gathered before this, so they do not
    // depend on the old rows.
    load(m_inicio);
    if (!out.failed.isEmpty() && m_hooks.error)
        m_hooks.error(out.failed.join(u'\n'));
    return out;
}

} // namespace qorv
