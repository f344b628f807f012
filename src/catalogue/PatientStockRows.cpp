/*
 * Checks and stores one row of a patient's stock and keeps the quantity, lot and expiry on the
 * matching SPD treatment line in step with it. StockRowEditor holds the boxes as text: open fills
 * them, scans and keys change them, and aceptar turns them into a quantity and a date, which are
 * to be read only after it succeeds. The write functions each open one transaction, read the row
 * or the patient's state inside it, make the change, run the caller's step and commit last.
 * Inserting or editing a stock row leaves the SPD line alone, so a caller that wants it refreshed
 * does that in its step; deleting lowers the line's quantity itself. Quantities are added and
 * subtracted as fractions and rounded only when stored.
 */
#include "catalogue/PatientStockRows.h"

#include "base/Language.h"
#include "base/SharedChecks.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "base/db/RowEdit.h"
#include "catalogue/PickerRules.h"
#include "data/DataModule.h"
#include "data/LoadPlanningTypes.h"
#include "data/PatientRemoved.h"
#include "machine/Fraction.h"
#include "rules/MedicineIdentity.h"
#include "rules/WeekPattern.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QDateTime>

namespace qorv {

namespace {

QString msg(const char* key, const char* def)
{
    return Lng(QLatin1String(key), QString::fromUtf8(def));
}

StockRowCheck refuse(const char* key, const char* def, StockRowField focus)
{
    return {false, msg(key, def), focus};
}

// Falls back to the bare code when it is not a number or the store does not hold it, so a label is
// still shown for an unknown medication.
QString medicationText(const MedicationStore& store, const QString& code)
{
    bool ok = false;
    const int id = code.trimmed().toInt(&ok);
    if (!ok)
        return code;
    const auto m = store.find(id);
    return m ? code + QStringLiteral(" - ") + m->displayText() : code;
}

// A stored quantity as an exact number of units (eighths, thirds).
Fraction units(const QVariant& v)
{
    return unidadesExactas(v.toDouble());
}

// Four decimals are what reaches the SPD line: 1/3 becomes 0.3333, while 1/8 stays 0.125. Round
// after the whole sum, not per row, or the small differences add up.
double rounded(const Fraction& f)
{
    return std::round(f.toDouble() * 10000.0) / 10000.0;
}

} // namespace

// Goes through PickerSettings, so this dialog and the pack picker follow the same preferences.
// Only the value 1 of IGrupoHomogeneo turns grupoDeGrupos on.
StockRowSettings StockRowSettings::fromPreferences()
{
    StockRowSettings s;
    const PickerSettings p = PickerSettings::fromPreferences();
    s.iDatMedOb = p.iDatMedOb;
    s.iInvenNoSPD = p.iInvenNoSPD;
    s.pais = p.pais;
    s.edicionCompleta = p.edicionCompleta;
    s.grupoDeGrupos = p.IGrupoHomogeneo == 1;
    return s;
}

std::optional<double> LeerCantidad(const QString& text)
{
    // The one rule of every number field: a decimal comma or point.
    return NumeroTecleado(text);
}

// m_codes is built from m_store, not from the parameter, which has already been moved from by
// then. This relies on m_store being declared before m_codes in the class; swapping the two
// members would read a store not yet constructed.
StockRowEditor::StockRowEditor(MedicationStore store, const StockRowSettings& settings, std::optional<int> iConInven,
                               const QDate& today)
    : m_store(std::move(store))
    , m_codes(m_store.db())
    , m_settings(settings)
    , m_iConInven(iConInven)
    , m_today(today)
{
}

// The result points at this editor's own m_codes, so it must not outlive the editor. It is built
// anew for each scan.
PackRules StockRowEditor::reglas() const
{
    PackRules r;
    r.pais = m_settings.pais;
    r.catalogo = &m_codes;
    r.edicionCompleta = m_settings.edicionCompleta;
    r.grupoDeGrupos = m_settings.grupoDeGrupos;
    r.hoy = m_today;
    return r;
}

// The input is kept whole because later steps compare with it: barcode needs both medication
// codes, leaveLoteOSerie puts back the opening lot, and aceptar looks at whether the expiry text
// was changed.
void StockRowEditor::open(const StockRowInput& input)
{
    m_input = input;
    caption = msg("CAPTION_MODIFICAR_INVENTARIO", "MODIFICAR INVENTARIO");
    // The Spanish locale writes the decimal comma, so 0.5 opens as "0,5"; twelve significant
    // digits keep binary noise out of the box.
    cantidad = QLocale(QLocale::Spanish).toString(input.cantidad, 'g', 12);
    medicationLabel = input.idMedicamento.isEmpty() ? QString() : medicationText(m_store, input.idMedicamento);
    realMedicationLabel = !input.idMedicamentoReal.isEmpty() && input.idMedicamentoReal != input.idMedicamento
        ? medicationText(m_store, input.idMedicamentoReal)
        : QString();
    warningShown = input.showNoBlisterWarning;
    infoText = input.infoText;
    lote = input.lote;
    serie = input.serie;
    caducidad = input.caducidad;
    keyBuffer.clear();
    focusLote = !input.idMedicamento.isEmpty();
}

bool StockRowEditor::barcode(const QString& code)
{
    const PackRules r = reglas();
    const QString nacional = CodigoNacionalDeBarras(code, r);
    // A pack names its medicine by the national code, the row by the form
    // the catalogue holds.
    const auto deLaFila = [&](const QString& id) { return nacional == id || MismoMedicamento(nacional, id, r.pais); };
    // Both codes of the row are accepted, since the pack in stock may be another medication than
    // the one in the treatment. The test comes before any assignment, so a refused scan leaves lot
    // and expiry as they were. The serial box is not filled from the scan.
    if (nacional.isEmpty() || (!deLaFila(m_input.idMedicamentoReal) && !deLaFila(m_input.idMedicamento)))
        return false;
    caducidad = CaducidadDeCodigo(code, r);
    lote = LoteDeCodigo(code, r);
    return true;
}

// Collects the keys as they came, apart from what the lot box shows. A backspace is skipped but
// does not take back the key before it: A, B, backspace, C leaves "ABC".
void StockRowEditor::keyTyped(const QString& text)
{
    for (QChar ch : text)
        if (ch != QChar(0x08))
            keyBuffer += ch;
}

bool StockRowEditor::leaveLoteOSerie()
{
    bool refocus = false;
    // A lot of up to 15 characters is kept as typed; from 16 on, with keys collected, it is tried
    // as a scan. What barcode reads is the key buffer, not the text of the box.
    if (lote.size() > 15 && !keyBuffer.isEmpty()) {
        lote.clear();
        // When the scan is refused, the lot goes back to the one the dialog opened with, not to
        // what was typed, and the focus still returns to the lot box.
        if (!barcode(keyBuffer))
            lote = m_input.lote;
        refocus = true;
    }
    // Emptied on each exit, scan or not, so that keys from one box do not run into the next
    // reading.
    keyBuffer.clear();
    return refocus;
}

QString StockRowEditor::quantityKey(const QString& typed, QChar decimalSeparator)
{
    if (typed == QLatin1String(".") && decimalSeparator != u'.')
        return QString(decimalSeparator);
    return typed;
}

bool StockRowEditor::lotAndExpiryRequired() const
{
    // An unset switch counts as keeping stock; only an explicit 0 turns it off.
    const bool keepsStock = !m_iConInven || *m_iConInven != 0;
    bool required = keepsStock && m_settings.iDatMedOb == 1;
    bool ok = false;
    const int id = m_input.idMedicamento.trimmed().toInt(&ok);
    const auto med = ok ? m_store.find(id) : std::nullopt;
    // Medications outside the blister have looser rules. With iDatMedOb 1, iInvenNoSPD 0 and a
    // patient who keeps stock, a defined one may leave both boxes empty, but filling either makes
    // both required: a lot without an expiry is refused. With iInvenNoSPD 1 both are required even
    // when empty. A code that is not a number or not in the store keeps the general rule.
    if (med && !med->SPD) {
        if (med->Definido)
            required = required && (!lote.isEmpty() || !caducidad.isEmpty());
        if (m_settings.iDatMedOb != 1)
            required = false;
        else if (m_settings.iInvenNoSPD == 1 && keepsStock)
            required = true;
    }
    return required;
}

// Stops at the first failing check and names the box to focus. The two results are assigned only
// at the end, so after a refusal they still hold their earlier values.
StockRowCheck StockRowEditor::aceptar()
{
    // 1. A number. Zero is a spent pack's row; a negative quantity is
    // refused: it would be taken from the stock the other rows hold.
    const auto n = LeerCantidad(cantidad);
    if (!n || *n < 0)
        return refuse("ERR_DATO_NUMERICO", "EL DATO A INTRODUCIR DEBE SER NUMERICO MAYOR QUE CERO",
                      StockRowField::Cantidad);

    // 2, 3. Lot and expiry.
    if (lotAndExpiryRequired()) {
        if (lote.trimmed().isEmpty())
            return refuse("ERR_MEDICAMENTO_LOTE_OBLIGATORIO", "Obligatorio introducir LOTE medicamento",
                          StockRowField::Lote);
        if (caducidad.trimmed().isEmpty())
            return refuse("ERR_MEDICAMENTO_CANTIDAD_OBLIGATORIO", "Obligatorio introducir CADUCIDAD medicamento",
                          StockRowField::Caducidad);
    } else {
        // When they are not required, both boxes are overwritten, including anything typed, with
        // the unknown-lot text and the no-expiry date. The date checks below then run on that date
        // too.
        lote = Lng(QStringLiteral("STR_LOTE_DESCONOCIDO"), QStringLiteral("*****"));
        caducidad = TextoFechaCorta(FechaSinCaducidad());
    }

    // 4. The expiry: a month and year stand for that month's last day; the
    // box left as it opened keeps the day the row has stored.
    const QString typed = caducidad.trimmed();
    const QDate fecha = FechaCaducidadTecleada(typed); // what is checked: a month lasts to its last day
    QDate guardar; // what is stored
    if (!fecha.isValid())
        return refuse("ERR_MEDICAMENTO_CANTIDAD_OBLIGATORIO", "Obligatorio introducir CADUCIDAD medicamento",
                      StockRowField::Caducidad);
    guardar = fecha;
    // A row stored as 15/05/2026 opens as "05/2026". Left untouched, it is stored again as the
    // 15th, while the check against today uses 31/05/2026, so on the 20th it is still accepted.
    // Retyping another month stores that month's last day. An expiry equal to today passes.
    if (typed == m_input.caducidad.trimmed() && m_input.caducidadGuardada.isValid())
        guardar = m_input.caducidadGuardada;

    // 5. Not expired.
    if (fecha < m_today)
        return refuse("ERR_MEDICAMENTO_CADUCADO", "El medicamento se encuentra caducado", StockRowField::Caducidad);

    m_cantidad = *n;
    m_caducidad = guardar;
    return {true, {}, StockRowField::None};
}

// --- Summary ----------------------------------------------------------------------------

StockSummary ResumenStock(const std::vector<QVariantMap>& rows)
{
    StockSummary s;
    Fraction total(0);
    // Expiries are searched from 01/01/3000, the upper bound of the search.
    QDate earliest(3000, 1, 1);
    bool found = false;
    for (const QVariantMap& r : rows) {
        total += units(rowValue(r, QStringLiteral("CantidadRestante")));
        const QDate c = dbToDate(rowValue(r, QStringLiteral("Caducidad")));
        // A row without a valid date adds to the quantity but cannot supply the lot. The strict
        // comparison is what lets the first of two equal expiries keep its lot.
        if (c.isValid() && c < earliest) {
            earliest = c;
            s.lote = rowValue(r, QStringLiteral("Lote")).toString();
            found = true;
        }
    }
    s.cantidad = rounded(total);
    // A line without stock carries the no-expiry date that labels mask.
    s.caducidad = found ? earliest : FechaSinCaducidad();
    if (!found)
        s.lote.clear();
    return s;
}

// When the patient has several lines of the medication, the one with the lowest id carries the
// summary and the others are not changed. No transaction is opened here, so called from a
// StockWriteStep the update belongs to that write.
bool EscribirResumenLinea(TDM& dm, int idPaciente, int idMedicamento, const StockSummary& s)
{
    const QVariant id = dm.fgleerdato(QStringLiteral("SELECT id FROM SPD WHERE idPaciente = :p AND idMedicamento = :m "
                                                     "ORDER BY id LIMIT 1"),
                                      {{QStringLiteral("p"), idPaciente}, {QStringLiteral("m"), idMedicamento}});
    if (id.isNull())
        return false;
    updateRows(dm.mainDb(), DatabaseKind::Main, QStringLiteral("SPD"),
               {{QStringLiteral("Lote"), s.lote},
                {QStringLiteral("Cantidad"), s.cantidad},
                {QStringLiteral("Caducidad"), s.caducidad}},
               QStringLiteral("id = :lineId"), {{QStringLiteral("lineId"), id}});
    return true;
}

// Selects by the treatment medication, not by IdMedicamentoReal, so packs of another medication
// recorded under this one count too. With no rows left the line gets quantity 0, an empty lot and
// the no-expiry date.
void RecalcularStockSPD(TDM& dm, int idPaciente, int idMedicamento)
{
    const auto rows = dm.rows(QStringLiteral("SELECT CantidadRestante, Caducidad, Lote FROM Inventario "
                                             "WHERE idPaciente = :p AND idMedicamento = :m ORDER BY idInventario"),
                              {{QStringLiteral("p"), idPaciente}, {QStringLiteral("m"), idMedicamento}});
    EscribirResumenLinea(dm, idPaciente, idMedicamento, ResumenStock(rows));
}

// --- Writes -----------------------------------------------------------------------------

namespace {

StockRow filaInventario(TDM& dm, int idInventario)
{
    const auto r = dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("Inventario"))
                               + QStringLiteral(" FROM Inventario WHERE idInventario = :i"),
                           {{QStringLiteral("i"), idInventario}});
    return r.empty() ? StockRow() : r.front();
}

} // namespace

namespace {

// A stock row's values as the inventory shows them: the expiry by its
// month.
QVariantMap valoresMostrados(double cantidad, const QString& lote, const QString& serie, const QDate& caducidad)
{
    return {
        {QStringLiteral("CantidadRestante"), cantidad},
        {QStringLiteral("Lote"), lote},
        {QStringLiteral("NSerie"), serie},
        {QStringLiteral("Caducidad"), caducidad.isValid() ? caducidad.toString(QStringLiteral("MM/yyyy")) : QString()}};
}

QVariantMap valoresMostrados(const StockRowValues& v)
{
    return valoresMostrados(v.cantidad, v.lote, v.serie, v.caducidad);
}

} // namespace

StockEditOutcome ModificarFilaInventario(TDM& dm, int idInventario, const StockRowValues& v, const StockWriteStep& also,
                                         const std::optional<StockRowValues>& leido)
{
    QSqlDatabase db = dm.mainDb();
    Transaction tx(db);
    // Read inside the transaction, since the row may have gone since the dialog opened. It also
    // supplies the patient id for the next check and the old values for the caller's step.
    const StockRow before = filaInventario(dm, idInventario);
    if (before.isEmpty())
        return StockEditOutcome::Deleted;
    if (PacienteEliminado(db, rowValue(before, QStringLiteral("idPaciente")).toInt()))
        return StockEditOutcome::PatientRemoved;
    // Only what the user changed: a quantity a load moved meanwhile is not
    // put back by a change of the lot.
    RowEdit e;
    e.table = QStringLiteral("Inventario");
    e.where = QStringLiteral("idInventario = :rowId");
    e.keys = {{QStringLiteral("rowId"), idInventario}};
    if (leido)
        e.read = valoresMostrados(*leido);
    // Expiries are compared as month text, so 15/05/2026 and 31/05/2026 count as equal and do not
    // make a change by themselves.
    e.edited = valoresMostrados(v);
    // The month text serves for comparing only; a changed expiry is written as the full date.
    e.toStore = [&v](const QString& column, const QVariant& shown) {
        return column == QLatin1String("Caducidad") ? QVariant(v.caducidad) : shown;
    };
    e.shown = [](const QVariantMap& stored) {
        return valoresMostrados(rowValue(stored, QStringLiteral("CantidadRestante")).toDouble(),
                                rowValue(stored, QStringLiteral("Lote")).toString(),
                                rowValue(stored, QStringLiteral("NSerie")).toString(),
                                dbToDate(rowValue(stored, QStringLiteral("Caducidad"))));
    };
    if (saveRowEdit(db, e).refused())
        return StockEditOutcome::ChangedElsewhere;
    // The step gets the row as it was before the edit, but queries it makes on this connection see
    // the new values. It runs before the commit because a throw must undo the edit as well.
    if (also)
        also(before);
    tx.commit();
    return StockEditOutcome::Saved;
}

// The patient id is used only in the text for a removed patient; Saved falls through to the empty
// string.
QString StockEditRefusal(StockEditOutcome outcome, int idPaciente)
{
    if (outcome == StockEditOutcome::PatientRemoved)
        return TextoPacienteEliminado(idPaciente);
    if (outcome == StockEditOutcome::Deleted)
        return Lng(QStringLiteral("WRN_INVENTARIO_BORRADO_EN_OTRO_PUESTO"),
                   QStringLiteral("ESTA FILA DEL INVENTARIO SE HA BORRADO EN OTRO PUESTO Y NO SE HA GUARDADO NADA."));
    if (outcome == StockEditOutcome::ChangedElsewhere)
        return Lng(
            QStringLiteral("WRN_INVENTARIO_CAMBIADO_EN_OTRO_PUESTO"),
            QStringLiteral("ESTA FILA DEL INVENTARIO SE HA CAMBIADO EN OTRO PUESTO DESDE QUE SE ABRIO Y NO SE HA "
                           "GUARDADO NADA. SE MUESTRA COMO ESTA AHORA: REPITA EL CAMBIO SI HACE FALTA."));
    return QString();
}

bool BorrarFilaInventario(TDM& dm, int idInventario, const StockWriteStep& also)
{
    QSqlDatabase db = dm.mainDb();
    Transaction tx(db);
    const StockRow before = filaInventario(dm, idInventario);
    if (before.isEmpty() || PacienteEliminado(db, rowValue(before, QStringLiteral("idPaciente")).toInt()))
        return false;
    const QVariantMap key{{QStringLiteral("p"), rowValue(before, QStringLiteral("idPaciente"))},
                          {QStringLiteral("m"), rowValue(before, QStringLiteral("idMedicamento"))}};
    const auto line = dm.rows(
        QStringLiteral("SELECT id, Cantidad FROM SPD WHERE idPaciente = :p AND idMedicamento = :m "
                       "ORDER BY id LIMIT 1"),
        key);
    // A patient without a line of the medication still has the stock row deleted; there is just no
    // quantity to lower.
    if (!line.empty()) {
        // The exact quantity of the row, not whole numbers: half tablets count.
        Fraction left = units(rowValue(line.front(), QStringLiteral("Cantidad")))
            - units(rowValue(before, QStringLiteral("CantidadRestante")));
        // A line of 10.5 less a row of 0.5 leaves 10; a line of 3 less a row of 5 is stored as 0.
        // The line's lot and expiry are not recalculated here, even if the deleted row supplied
        // them.
        if (left.toDouble() < 0)
            left = Fraction(0);
        updateRows(db, DatabaseKind::Main, QStringLiteral("SPD"), {{QStringLiteral("Cantidad"), rounded(left)}},
                   QStringLiteral("id = :lineId"),
                   {{QStringLiteral("lineId"), rowValue(line.front(), QStringLiteral("id"))}});
    }
    runQuery(db, QStringLiteral("DELETE FROM Inventario WHERE idInventario = :i"),
             {{QStringLiteral("i"), idInventario}});
    // Runs after the DELETE, so a RecalcularStockSPD called here sums only the remaining rows,
    // while the deleted row's values are still at hand in the argument.
    if (also)
        also(before);
    tx.commit();
    return true;
}

qint64 AnadirFilaInventario(TDM& dm, const NewStockRow& row, const StockWriteStep& also)
{
    QSqlDatabase db = dm.mainDb();
    Transaction tx(db);
    if (PacienteEliminado(db, row.idPaciente))
        return 0;
    const QVariantMap values{{QStringLiteral("idPaciente"), row.idPaciente},
                             {QStringLiteral("idMedicamento"), row.idMedicamento},
                             {QStringLiteral("IdMedicamentoReal"), row.idMedicamentoReal},
                             {QStringLiteral("Lote"), row.lote},
                             {QStringLiteral("NSerie"), row.serie},
                             {QStringLiteral("Caducidad"), row.caducidad},
                             {QStringLiteral("CantidadRestante"), row.cantidad},
                             {QStringLiteral("FechaAsignacion"), QDateTime::currentDateTime()},
                             {QStringLiteral("TipoAsignacion"), row.tipoAsignacion}};
    const qint64 id = insertRow(db, DatabaseKind::Main, QStringLiteral("Inventario"), values);
    if (also) {
        // There is no earlier row on an insert, so the step receives the new one: the values
        // written above plus its id, without columns the database filled in by itself.
        QVariantMap stored = values;
        stored.insert(QStringLiteral("idInventario"), id);
        also(stored);
    }
    tx.commit();
    return id;
}

// Filters the patient's whole inventory in memory and keeps its order. The match is on the
// medication the stock serves, not on the pack's own.
std::vector<QVariantMap> FilasInventarioMedicamento(TDM& dm, int idPaciente, int idMedicamento)
{
    auto rows = dm.InventarioPaciente(idPaciente);
    std::vector<QVariantMap> out;
    for (QVariantMap& r : rows)
        if (rowValue(r, QStringLiteral("idMedicamento")).toInt() == idMedicamento)
            out.push_back(std::move(r));
    return out;
}

} // namespace qorv
