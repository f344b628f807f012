/*
 * Holds the decisions behind a medication picker, a GTIN list and a date dialog, with no drawing
 * code. In the picker the public boxes are the shared state: scans, typed keys and list choices
 * rewrite them, and aceptar() checks them step by step, changing some on the way, and stores a
 * result only when no step refuses. Catalogue questions go to the store or to rule sets that point
 * at the picker's own code table. Expiry texts and the date dialog's results share one written
 * format. In the GTIN edits a database error comes back as false.
 */
#include "catalogue/PickerRules.h"

#include "base/Language.h"
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "rules/MedicationGroups.h"
#include "rules/MedicineIdentity.h"
#include "rules/WeekPattern.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QRegularExpression>

namespace qorv {

namespace {

// Gives nothing for an empty text, for other characters or for a number that does not fit an int.
// Leading zeros vanish, so "000123" and "123" name the same catalogue entry.
std::optional<int> code(const QString& s)
{
    bool ok = false;
    const int n = s.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

QString msg(const char* key, const char* def)
{
    return Lng(QLatin1String(key), QString::fromUtf8(def));
}

PickerCheck refuse(const char* key, const char* def, PickerField focus)
{
    return {false, msg(key, def), focus};
}

} // namespace

QString TextoFechaCorta(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

// Tries the slash form first; when that fails it rewrites the text and calls itself. The recursion
// goes one level deep, because it is entered only with a text the pattern already matches.
QDate LeerFechaCorta(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{2}|\\d{4})\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) {
        // The other forms of every date field: the digits alone
        // ("31122027") or "-" and "." between the parts.
        QString t = text.trimmed();
        t.replace(u'-', u'/').replace(u'.', u'/');
        // Bare digits are cut after the second and the fourth: "31122027" gives "31/12/2027" and
        // "311227" gives "31/12/27".
        if (SoloDigitos(t) && (t.size() == 8 || t.size() == 6))
            t = t.left(2) + u'/' + t.mid(2, 2) + u'/' + t.mid(4);
        return t != text && re.match(t).hasMatch() ? LeerFechaCorta(t) : QDate();
    }
    int year = m.captured(3).toInt();
    if (m.captured(3).size() == 2) {
        // Two-digit years fall within fifty years of today, as the Windows
        // conversion reads them.
        const int now = QDate::currentDate().year();
        // If the current year is 2030, "27" becomes 2027 and stays, while "85" becomes 2085, lies
        // beyond 2080 and drops to 1985.
        year += (now / 100) * 100;
        if (year < now - 50)
            year += 100;
        else if (year > now + 50)
            year -= 100;
    }
    // The pattern only limits the number of digits. A day that does not exist, such as 31/02/2027,
    // passes it and comes out here as an invalid QDate, which callers must test for.
    return QDate(year, m.captured(2).toInt(), m.captured(1).toInt());
}

// --- GTIN ----------------------------------------------------------------------

QString NormalizarGtin(const QString& value)
{
    if (value.size() < 14)
        return value;
    return value.mid(3, 13);
}

// The existence test uses the normalised value, since that is the form written; testing the raw
// scan would miss a code already stored.
bool GtinCodes::add(const QString& value)
{
    const QString g = NormalizarGtin(value);
    if (g.isEmpty() || m_store.gtinExists(m_id, g))
        return false;
    try {
        m_store.addGtin(m_id, g);
    } catch (const DatabaseError&) {
        return false;
    }
    return true;
}

// Only the new value is normalised. oldGtin goes to the store as given, so it must be the text of
// the row as list() returned it.
bool GtinCodes::modify(const QString& oldGtin, const QString& value)
{
    const QString g = NormalizarGtin(value);
    if (g.isEmpty())
        return false;
    try {
        m_store.updateGtin(m_id, oldGtin, g);
    } catch (const DatabaseError&) {
        return false;
    }
    return true;
}

bool GtinCodes::remove(const QString& gtin)
{
    try {
        m_store.removeGtin(m_id, gtin);
    } catch (const DatabaseError&) {
        return false;
    }
    return true;
}

// --- Picker ----------------------------------------------------------------------

PickerSettings PickerSettings::fromPreferences()
{
    PickerSettings s;
    s.edicionCompleta = EsEjecutablePrincipal();
    s.provincia28Marcada = EsProvincia28Marcada();
    // The country from the ini file serves only until preferences are loaded; the assignment
    // further down then replaces it. Without preferences the other fields keep their member
    // defaults.
    s.pais = PaisDeTexto(inikeys::Country.read());
    if (Preferences) {
        s.iDatMedOb = Preferences->iDatMedOb;
        s.iInvenNoSPD = Preferences->iInvenNoSPD;
        s.iPrinciActiv = Preferences->iPrinciActiv;
        s.IGrupoHomogeneo = Preferences->IGrupoHomogeneo;
        s.pais = PaisDeTexto(Preferences->Pais);
        s.gestionarInventario = Preferences->iGestionarInventario;
    }
    return s;
}

// The store is moved into m_store, so m_codes takes its database from the member and not from the
// emptied parameter. This relies on m_store being declared before m_codes in the class.
MedicationPicker::MedicationPicker(MedicationStore store, const PickerSettings& settings, bool addToStock,
                                   const QString& expected, bool checkExpected, std::optional<int> iConInven,
                                   const QDate& today)
    : m_store(std::move(store))
    , m_codes(m_store.db())
    , m_settings(settings)
    , m_addToStock(addToStock)
    , m_expected(expected.trimmed())
    , m_checkExpected(checkExpected)
    , m_iConInven(iConInven)
    , m_today(today)
{
}

// The rules carry a pointer to m_codes, so they must not outlive this picker. They are built
// afresh for each use.
PackRules MedicationPicker::reglas() const
{
    PackRules r;
    r.pais = m_settings.pais;
    r.catalogo = &m_codes;
    r.edicionCompleta = m_settings.edicionCompleta;
    r.grupoDeGrupos = m_settings.IGrupoHomogeneo == 1;
    r.hoy = m_today;
    return r;
}

GroupRules MedicationPicker::reglasGrupo() const
{
    GroupRules r;
    r.catalogo = &m_codes;
    r.edicionCompleta = m_settings.edicionCompleta;
    r.grupoDeGrupos = m_settings.IGrupoHomogeneo == 1;
    return r;
}

// Not simply the opposite of esPrincipioActivo(): a code that is no number, or for which the store
// has no answer, is false in both.
bool MedicationPicker::esComercial(const QString& c) const
{
    const auto n = code(c);
    if (!n)
        return false;
    const auto pa = m_store.principioActivo(*n);
    return pa && !*pa;
}

bool MedicationPicker::esPrincipioActivo(const QString& c) const
{
    const auto n = code(c);
    if (!n)
        return false;
    const auto pa = m_store.principioActivo(*n);
    return pa && *pa;
}

// Also forgets the last scan and the key buffer, so nothing from an earlier use binds to the new
// one. An expected code that is neither kind leaves the boxes empty.
void MedicationPicker::open()
{
    codigo.clear();
    codPA.clear();
    lote.clear();
    caducidad.clear();
    serie.clear();
    keyBuffer.clear();
    m_escaneado.clear();
    if (m_expected.isEmpty())
        return;
    if (esComercial(m_expected))
        codigo = m_expected;
    else if (esPrincipioActivo(m_expected))
        codPA = m_expected;
}

// Overwrites the code, lot, expiry and serial together, so data of an earlier pack cannot stay
// beside a new code. leaveCodigo() passes the codigo box itself as `c`, so `c` must not be read
// after codigo is assigned.
void MedicationPicker::scan(const QString& c)
{
    const PackRules r = reglas();
    const PackReading l = LeerEnvase(c, r);
    codigo = l.valido ? formaCatalogo(l.codigoNacional) : SinSufijoLector(c);
    caducidad = l.valido ? TextoFechaCorta(l.caducidad) : QString();
    lote = l.lote;
    serie = l.serie;
    const bool packData = !lote.isEmpty() || !caducidad.isEmpty() || !serie.isEmpty();
    // The binding needs both pack data and a commercial medication. A bare code binds nothing, and
    // a later choice from the list then needs no confirmation.
    m_escaneado = packData && esComercial(codigo) ? codigo : QString();
}

QString MedicationPicker::formaCatalogo(const QString& c) const
{
    // The callback lets FormaEnCatalogo ask which written form the store really has; when it
    // returns none, the code stays as it came.
    return FormaEnCatalogo(c, m_settings.pais,
                           [this](const QString& forma) {
                               const auto n = code(forma);
                               return n && m_store.exists(*n);
                           })
        .value_or(c);
}

// Only answers the question and changes nothing, so the dialog can ask before calling
// elegirDeLista(). If the three pack boxes have been emptied meanwhile, there is nothing to lose
// and it answers false.
bool MedicationPicker::eleccionCambiaEnvase(const QString& code) const
{
    return !m_escaneado.isEmpty() && code.trimmed() != m_escaneado
        && (!lote.isEmpty() || !caducidad.isEmpty() || !serie.isEmpty());
}

// The value "0" stands for no choice and empties the code box. After a scan that counts as a
// different medication too, so the pack data goes with it.
void MedicationPicker::elegirDeLista(const QString& code)
{
    codigo = code.trimmed() == QLatin1String("0") ? QString() : code.trimmed();
    if (!m_escaneado.isEmpty() && codigo != m_escaneado) {
        lote.clear();
        caducidad.clear();
        serie.clear();
        m_escaneado.clear();
    }
}

// Up to 13 characters the box itself is read. A longer text is replaced by the key buffer, and if
// that is empty the box stays untouched.
void MedicationPicker::leaveCodigo()
{
    if (codigo.size() <= 13) {
        scan(codigo);
    } else if (!keyBuffer.isEmpty()) {
        codigo.clear();
        scan(keyBuffer);
    }
    keyBuffer.clear();
}

void MedicationPicker::leaveCodPA()
{
    codPA = CodigoNacionalDeBarras(codPA, reglas());
}

void MedicationPicker::leaveLoteOSerie()
{
    // aceptar() strips apostrophes from the lot again for the result, because a lot can also
    // arrive by scan without passing through here.
    lote.remove(u'\'');
    keyBuffer.clear();
}

void MedicationPicker::barcode(const QString& c)
{
    scan(c);
}

void MedicationPicker::keyTyped(const QString& text)
{
    for (QChar ch : text)
        if (ch != QChar(0x08))
            keyBuffer += ch;
}

PickerCheck MedicationPicker::aceptar()
{
    // 1. Whether lot and expiry are required.
    const bool keepsStock = !m_iConInven || *m_iConInven != 0;
    // One reason is enough to drop the requirement: a patient without stock, the setting off, an
    // active ingredient alone, or a pack not added to stock. Step 5 can still change the answer.
    bool required = true;
    if (!keepsStock || m_settings.iDatMedOb != 1 || (!codPA.isEmpty() && codigo.isEmpty()) || !m_addToStock)
        required = false;

    // 2. The codes against the catalogue. A scan that does not read says
    // why: a misread pack is scanned again, not looked for in the catalogue.
    const PackReading leido = LeerEnvase(codigo, reglas());
    // The reading above must be taken before this line, which replaces the scanned text by a bare
    // code and loses the reason a scan failed. An empty box passes this step and is caught later.
    codigo = formaCatalogo(CodigoNacionalDeBarras(codigo, reglas()));
    if (!codigo.isEmpty() && !esComercial(codigo)) {
        PickerCheck c = refuse("ERR_MEDICAMENTO_INEXISTENTE", "MEDICAMENTO INEXITENTE", PickerField::Codigo);
        if (!leido.valido && !leido.motivo.isEmpty())
            c.message += QStringLiteral("\n") + msg("ERR_GTIN_CODIGO_NO_VALIDO", "CODIGO LEIDO NO VALIDO")
                + QStringLiteral(": ") + leido.motivo;
        else if (const QString sinTabla = MotivoEnvaseSinTabla(codigo, reglas()); !sinTabla.isEmpty())
            c.message += QStringLiteral("\n") + sinTabla;
        return c;
    }
    if (!codPA.isEmpty() && !esPrincipioActivo(codPA))
        return refuse("ERR_MEDICAMENTO_PA_INEXISTENTE", "MEDICAMENTO INEXITENTE", PickerField::CodPA);

    // 3. The medication the caller expects, or one of its group.
    if (m_checkExpected && !m_expected.isEmpty()) {
        const auto noEsperado = [&](PickerField f) {
            return PickerCheck{
                false, msg("ERR_MEDICAMENTO_NO_ESPERADO", "No es el medicamento esperado: ") + u' ' + m_expected, f};
        };
        // The kind of the expected code decides which box is compared. An expected code that is
        // neither kind is not compared at all.
        if (esPrincipioActivo(m_expected)) {
            if (codPA != m_expected && !MismoGrupoMedicamento(m_expected, codPA, reglasGrupo()))
                return noEsperado(PickerField::CodPA);
        } else if (esComercial(m_expected)) {
            if (codigo != m_expected && !MismoMedicamento(codigo, m_expected, m_settings.pais)
                && !MismoGrupoMedicamento(m_expected, codigo, reglasGrupo()))
                return noEsperado(PickerField::Codigo);
        }
    }

    // 4. The medication looked up.
    const QString buscado = codPA.isEmpty() ? codigo : codPA;
    // The active ingredient goes first when both boxes are filled. With both empty there is no
    // number, so the empty dialog is refused here.
    const auto id = code(buscado);
    const std::optional<MedicationRecord> med = id ? m_store.find(*id) : std::nullopt;
    if (!med)
        return refuse("ERR_MEDICAMENTO_OBLIGATORIO", "Obligatorio introducir código medicamento", PickerField::Codigo);

    // 5. Medications outside the blister.
    if (!med->SPD) {
        // For a defined medication, two empty boxes lift the requirement, but filling one keeps
        // it: a lot alone still leads to a refusal for the missing expiry.
        if (med->Definido)
            required = required && (!lote.isEmpty() || !caducidad.isEmpty());
        // This can bring back what step 1 dropped. With iDatMedOb 1, iInvenNoSPD 1 and a patient
        // who keeps stock, lot and expiry are required even if m_addToStock is false.
        if (m_settings.iDatMedOb != 1)
            required = false;
        else if (m_settings.iInvenNoSPD == 1 && keepsStock)
            required = true;
    }

    // 6. Lot and expiry.
    if (required) {
        if (lote.isEmpty())
            return refuse("ERR_MEDICAMENTO_LOTE_OBLIGATORIO", "Obligatorio introducir LOTE medicamento",
                          PickerField::Lote);
        if (caducidad.isEmpty())
            return refuse("ERR_MEDICAMENTO_CANTIDAD_OBLIGATORIO", "Obligatorio introducir CADUCIDAD medicamento",
                          PickerField::Caducidad);
    } else if (m_settings.gestionarInventario || !m_addToStock) {
        // Here typed values are replaced as well, not only missing ones. The far date is there to
        // get through the expiry check below.
        lote = Lng(QStringLiteral("STR_LOTE_DESCONOCIDO"), QStringLiteral("*****"));
        caducidad = QStringLiteral("31/12/2500");
    } else {
        // No stock is kept: the pack is recorded for its lot and expiry, as
        // typed or scanned; only what is missing takes the defaults.
        if (lote.trimmed().isEmpty())
            lote = Lng(QStringLiteral("STR_LOTE_DESCONOCIDO"), QStringLiteral("*****"));
        if (caducidad.trimmed().isEmpty())
            caducidad = QStringLiteral("31/12/2500");
    }

    // 7. A month and year stand for that month.
    bool mesAnio = false;
    // "06/2027" becomes "01/06/2027" and counts as a month. "15/06/2027" would become
    // "01/15/06/2027", which does not read, so a full date stays as typed.
    if (caducidad.contains(u'/')) {
        const QString completed = QStringLiteral("01/") + caducidad;
        if (LeerFechaCorta(completed).isValid()) {
            caducidad = completed;
            mesAnio = true;
        }
    }
    const QDate fecha = LeerFechaCorta(caducidad);
    if (!fecha.isValid())
        return refuse("ERR_MEDICAMENTO_CANTIDAD_OBLIGATORIO", "Obligatorio introducir CADUCIDAD medicamento",
                      PickerField::Caducidad);
    // Built from the month's own length: 15/02/2028 gives 29/02/2028. The expiry check uses it
    // only for a month and year; a full date is compared by its own day, and a date equal to today
    // still passes.
    const QDate finMes(fecha.year(), fecha.month(), fecha.daysInMonth());

    // 8. Not expired: a month and year last until that month's last day.
    if ((mesAnio ? finMes : fecha) < m_today)
        return refuse("ERR_MEDICAMENTO_CADUCADO", "El medicamento se encuentra caducado", PickerField::Caducidad);

    // 9. Province 28 with the association exchange: the medication is needed.
    if (m_settings.provincia28Marcada && !codPA.isEmpty() && codigo.isEmpty())
        return refuse("ERR_MEDICAMENTO_OBLIGATORIO", "Obligatorio introducir código medicamento", PickerField::Codigo);

    // 10. The medication belongs to the active ingredient's group.
    if (!codPA.isEmpty() && !codigo.isEmpty() && !MismoGrupoMedicamento(codPA, codigo, reglasGrupo()))
        return refuse("ERR_MEDICAMENTO_NO_GRUPOHOMO",
                      "El medicamento no es del mismo grupo Homogeneo que el Principio Activo", PickerField::Codigo);

    // With both boxes filled, code is the active ingredient and realCode the medication; with one
    // filled, both fields hold that one.
    PickerResult r;
    if (!codPA.isEmpty()) {
        r.code = codPA;
        if (!codigo.isEmpty())
            r.realCode = codigo;
    } else {
        r.code = codigo;
    }
    if (r.realCode.isEmpty())
        r.realCode = r.code;
    r.lot = QString(lote).remove(u'\'');
    // The day typed is not returned: 15/06/2027 was checked as that day but leaves as 30/06/2027.
    r.expiry = TextoFechaCorta(finMes);
    r.serial = serie;
    // Reached only when all checks pass. After a refusal result() still holds the previous
    // accepted values, so callers must look at `ok` first.
    m_result = r;
    return {true, {}, PickerField::None};
}

// --- Dates ----------------------------------------------------------------------------

DateCheck ComprobarFechas(const DatePicker& start, const DatePicker& end, bool askEnd, bool acceptEmpty)
{
    // The start is judged before the end, and the last member of each answer tells the dialog
    // whether the end picker gets the focus. An end date that is not asked for is never looked at.
    const QString invalida = msg("ERR_FECHA_INVALIDA", "INTRODUCIR FECHA VALIDA");
    if ((start.shown && !start.date.isValid()) || (!start.shown && !acceptEmpty))
        return {false, invalida, false};
    if (askEnd) {
        if ((end.shown && !end.date.isValid()) || (!end.shown && !acceptEmpty))
            return {false, invalida, true};
        // Only a later start is refused; the same day for both is a valid range.
        if (start.date.isValid() && end.date.isValid() && start.date > end.date)
            return {false, msg("ERR_FECHA_FIN_MENOR_FECHA_INICIO", "LA FECHA FIN ES MENOR QUE FECHA INICIO"), true};
    }
    return {true, {}, false};
}

void ResultadoFechas(bool accepted, const DatePicker& start, const DatePicker& end, bool askEnd, bool acceptEmpty,
                     QVariant& startDate, QVariant& endDate, const QDate& today)
{
    // Cancelling does not keep what the caller passed in: both variants are overwritten, even when
    // no end date was asked for.
    if (!accepted) {
        startDate = TextoFechaCorta(today);
        endDate = TextoFechaCorta(today);
        return;
    }
    // An empty picker where empty dates are not accepted matches neither branch, so the variant
    // keeps the caller's value.
    if (start.shown)
        startDate = TextoFechaCorta(start.date);
    else if (acceptEmpty)
        startDate = QVariant();
    if (!askEnd)
        endDate = QVariant();
    else if (end.shown)
        endDate = TextoFechaCorta(end.date);
    else if (acceptEmpty)
        endDate = QVariant();
}

} // namespace qorv
