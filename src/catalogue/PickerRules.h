#pragma once
// The rules of the three small catalogue dialogs: the medication picker
// (SelectMedicamento), the GTIN codes of a medication (ShowMedicamentoGtin)
// and the date dialog (SelectFecha). The dialogs are thin views over these.
#include "catalogue/MedicationStore.h"
#include "data/CatalogueCodes.h"
#include "rules/PackCheck.h"

#include <QDate>
#include <QString>
#include <QVariant>

#include <optional>

namespace qorv {

// --- Dates as the user types them ---------------------------------------------

// The user's short date format: the Spanish dd/MM/yyyy, whatever the
// workstation's locale.
QString TextoFechaCorta(const QDate& d);
// A short date as typed: day/month/year with one or two digits for day and
// month and two or four for the year; invalid otherwise.
QDate LeerFechaCorta(const QString& text);

// --- GTIN codes ------------------------------------------------------------------

// Below 14 characters the value as typed; from 14 on its 13 characters from
// the fourth ("01" and a GTIN-14 give the GTIN-14 without its first digit).
QString NormalizarGtin(const QString& value);

class GtinCodes {
public:
    GtinCodes(MedicationStore store, int idMedicamento)
        : m_store(std::move(store))
        , m_id(idMedicamento)
    {
    }
    int idMedicamento() const { return m_id; }
    QStringList list() const { return m_store.gtins(m_id); }
    // "NUEVO": a non-empty normalised value not yet stored is added; false
    // when nothing was added.
    bool add(const QString& value);
    // "MODIFICAR": the row `oldGtin` takes the normalised value when it is
    // not empty; false when nothing changed (a failure changes nothing).
    bool modify(const QString& oldGtin, const QString& value);
    // "BORRAR" after the question.
    bool remove(const QString& gtin);

private:
    MedicationStore m_store;
    int m_id;
};

// --- Medication picker --------------------------------------------------------------

struct PickerSettings {
    int iDatMedOb = 1; // 1: lot and expiry of a pack required
    int iInvenNoSPD = 0; // 1: stock kept for medications outside the blister
    int iPrinciActiv = 0; // active-ingredient panel shown
    int IGrupoHomogeneo = 0;
    bool provincia28Marcada = false;
    bool edicionCompleta = true;
    int pais = 0;
    // iGestionarInventario: the pharmacy keeps stock. Where it keeps none,
    // a pack taken in keeps the lot and expiry typed or scanned even when
    // they are not asked for: they are what its blisters are filled from.
    bool gestionarInventario = true;
    static PickerSettings fromPreferences();
};

enum class PickerField { None, Codigo, CodPA, Lote, Caducidad, Serie };

struct PickerCheck {
    bool ok = false;
    QString message;
    PickerField focus = PickerField::None;
};

struct PickerResult {
    QString code; // the active ingredient when one was given, else the medication
    QString realCode; // the medication when given, else the same as code
    QString lot;
    QString serial;
    QString expiry; // last day of the expiry month, dd/MM/yyyy
};

class MedicationPicker {
public:
    // `iConInven` is the current patient's stock switch (empty: keeps stock).
    MedicationPicker(MedicationStore store, const PickerSettings& settings, bool addToStock, const QString& expected,
                     bool checkExpected, std::optional<int> iConInven, const QDate& today = QDate::currentDate());

    // The boxes.
    QString codigo, codPA, lote, caducidad, serie;
    // Keys typed into the code box (backspace aside), to recover a long
    // scanned code with its control characters.
    QString keyBuffer;

    bool principioActivoVisible() const { return m_settings.iPrinciActiv != 0; }

    // What the dialog puts in the boxes when it opens: the expected code in
    // the code box (a commercial medication) or the active-ingredient box.
    void open();
    // Leaving the code box: the text (or the key buffer, for a longer text)
    // read as a scanned code.
    void leaveCodigo();
    void leaveCodPA();
    void leaveLoteOSerie();
    void enterLoteOSerie() { keyBuffer.clear(); }
    // A scan from the machine fills the four boxes.
    void barcode(const QString& code);
    void keyTyped(const QString& text);

    // A scan whose code names a medication binds its lot and expiry to it:
    // choosing another medication from the list must be confirmed, and
    // then the scanned lot, expiry and serial are cleared.
    const QString& medicamentoEscaneado() const { return m_escaneado; }
    bool eleccionCambiaEnvase(const QString& code) const;
    void elegirDeLista(const QString& code);

    // "ACEPTAR": the checks in order; on success the boxes hold what was
    // accepted and result() the values to return.
    PickerCheck aceptar();
    PickerResult result() const { return m_result; }

private:
    void scan(const QString& code);
    // A code in the form the catalogue holds it: in Spain and Portugal the
    // six printed digits and the seven of a scan (with the check digit)
    // name the same medication.
    QString formaCatalogo(const QString& code) const;
    PackRules reglas() const;
    GroupRules reglasGrupo() const;
    bool esComercial(const QString& code) const;
    bool esPrincipioActivo(const QString& code) const;

    MedicationStore m_store;
    CatalogueCodes m_codes;
    PickerSettings m_settings;
    bool m_addToStock;
    QString m_expected;
    bool m_checkExpected;
    std::optional<int> m_iConInven;
    QDate m_today;
    PickerResult m_result;
    QString m_escaneado;
};

// --- Date dialog --------------------------------------------------------------------

struct DatePicker {
    QDate date; // the picker's own date, also while it shows nothing
    bool shown = false; // false: the picker shows nothing (empty)
};

struct DateCheck {
    bool ok = false;
    QString message;
    bool focusEnd = false;
};

// "ACEPTAR" of the date dialog.
DateCheck ComprobarFechas(const DatePicker& start, const DatePicker& end, bool askEnd, bool acceptEmpty);

// The variants SelectFecha returns: accepted, a date text of each picker
// that shows one, Null for an empty picker when empty dates are accepted
// (else left as given), and Null for an end date not asked for; cancelled,
// today's date text in both.
void ResultadoFechas(bool accepted, const DatePicker& start, const DatePicker& end, bool askEnd, bool acceptEmpty,
                     QVariant& startDate, QVariant& endDate, const QDate& today = QDate::currentDate());

} // namespace qorv
