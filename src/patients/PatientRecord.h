#pragma once
// The patient record's logic: what the screen shows of one Paciente row,
// the checks before a save, whether anything changed, and the save itself
// with its access-log row, the reference of a patient who has none and the
// move of a new patient's folder. The screen copies its controls into
// FichaEntries and back; everything else happens here.
#include "base/SharedChecks.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace qorv {

class TDM;

// The settings the record reads.
struct FichaSettings {
    QString pais = QStringLiteral("0");
    bool gestionarInventario = true; // iGestionarInventario
    bool provincia20Marcada = false; // EsProvincia20Marcada
    bool provincia19Marcada = false; // EsProvincia19Marcada
    QString ofCP; // the pharmacy's province code
    QString ofCF; // the pharmacy's association number
    bool integracionCofa = false; // IntegracionCofaActiva
    // From the program's preferences.
    static FichaSettings current();
};

// What the record shows by the settings, fixed when it is shown.
struct FichaVisibilidad {
    bool controlInventario = true; // "CONTROL INVENTARIO"
    bool cofg = true; // the "COFG" tab with its panel
    bool planCofgu = true; // the "PLAN COFGU" panel
    bool tsi = true; // "TSI" (EdtOtro1)
    bool interfazVentas = true; // Pinterface: the last-sale date
    bool idPaciResi = true; // PPaciTesi: the care-home patient id
    bool interfaces = true; // the "INTERFACES" tab
};
// `modoTodo`: the translation and workshop mode ("-TODO").
FichaVisibilidad VisibilidadFicha(const FichaSettings& settings, bool modoTodo);

// What the record's controls hold. Plain text columns are kept by column
// name in `texts`; the rest have members of their own.
struct FichaEntries {
    QVariantMap texts; // column -> text (see FichaTextColumns)
    QDate fechaNacimiento; // invalid: no date shown
    bool mujer = false; // "MUJER" ticked; Varon is stored as its opposite
    bool activo = true; // "ACTIVO EN APLICACION"
    bool fotoBlis = false; // "IMPRIMIR FOTO EN BLISTER"
    bool controlInventario = true; // "CONTROL INVENTARIO"
    bool pacienteWeb = false; // "ACTIVAR" (tab WEB)
    bool pacienteWebTocado = false; // "ACTIVAR" was clicked since the record was opened
    QVariant codCategoria, codAgruEsp, codGruFac; // Null: no choice
    int deviceToma = 0; // 0 "BLISTER", 1 the reminder device
    int numMediporBlister = 0; // 0 "Ilimitado", n
    int icarporToma = 0; // single-take loads 0 "NO", 1 "SI"
    int itieneTrata = 1; // treatment management 0 "NO", 1 "SI"
    int primeraToma = 0; // index in the take list, -1 none chosen
    QString lt[4]; // take captions of single-take loads
    QString tTomasVal, jCumpliBlister;
    QString talarma = QStringLiteral("20"); // the alarm minutes, one value on both tabs
    QString horasDosis; // take times text
    QStringList numerosTelefono; // subscribed phone numbers
    QString fInterfaceTer; // "dd/mm/yyyy hh:nn:ss" or an empty mask
    QString numMediIni = QStringLiteral("0");
    QString prm; // PRM INICIAL as shown
    QString fEvaluacion; // "dd/mm/yyyy" or empty

    QString text(const QString& column) const { return texts.value(column).toString(); }
    void setText(const QString& column, const QString& value) { texts.insert(column, value); }
};

// A plain text column of the record: its control and the caption that
// names it in a message.
struct FichaTextColumn {
    const char* column;
    const char* control;
    const char* caption;
    const char* tab;
};
const QList<FichaTextColumn>& FichaTextColumns();

// The fixed items of "PRM INICIAL"; the last is "Otros".
QStringList PrmItems();

// A check that failed: its step (1 to 19, 20 for a text too long for its
// column or a number that is not one), the translated message, the control
// to focus (empty: focus stays) and the tab that holds it.
struct FichaCheck {
    int step = 0;
    QString message;
    QString control;
    QString tab;
    bool ok() const { return step == 0; }
};

// The birth date of a patient whose birth date is not known: the date the
// load-file console and the load-file saves store for a patient they make.
// Left as stored it is accepted, and not taken for a date typed wrong.
inline const QDate kNacimientoDesconocido{1900, 1, 1};

// The three-letter initials of a full name.
QString InicialesNombre(const QString& nombre);

class PatientRecord {
public:
    PatientRecord(TDM& dm, FichaSettings settings);
    // A new record never saved takes its working folder with it.
    ~PatientRecord();
    PatientRecord(const PatientRecord&) = delete;
    PatientRecord& operator=(const PatientRecord&) = delete;

    // --- Opening ------------------------------------------------------------
    // A new patient: the entries of an empty record (active, stock control
    // on, "BLISTER", "Ilimitado", single-take loads "NO", treatment "SI",
    // the default take times).
    FichaEntries nuevo();
    // An existing patient: the entries of its row. False when the row is
    // not there. `warnings` receives what the loading reports (a birth date
    // that is missing or not after 1900).
    bool cargar(int idPaciente, FichaEntries& entries, QStringList* warnings = nullptr);

    bool modeNew() const { return m_modeNew; }
    bool modeUpd() const { return m_modeUpd; }
    int idPaciente() const { return m_id; }
    QVariantMap storedRow() const { return m_row; }
    // The patient's files folder (a working folder of its own for a new
    // patient, moved to files/<id> at the first save).
    QString carpeta() const;

    // --- Editing ------------------------------------------------------------
    // A text control was edited (column name, or "DNI").
    void textoEditado(const QString& column);
    // A photo was taken or chosen since the record was opened.
    void setCargaFoto(bool on) { m_cargaFoto = on; }
    // A photo was taken or chosen: shown or not, the record has changed.
    void fotoCambiada(bool shown)
    {
        m_cargaFoto = shown;
        m_modeUpd = true;
    }
    // The category changed: a care home's address, e-mail, phone and doctor
    // fill the empty fields.
    void rellenarDesdeCategoria(FichaEntries& e) const;
    // The special-treatment group changed: the billing group follows (the
    // item with the same code, none when there is none).
    static QVariant grupoFacturacionDe(const QVariant& codAgruEsp, const QList<TCodigos>& billing);

    // --- Checking and saving -----------------------------------------------
    FichaCheck ValidarFicha(const FichaEntries& e) const;
    // True for a new patient or when a column would change; a change of
    // the take times, alarm or device serial also marks the patient's last
    // cloud-synchronised load for a new synchronisation.
    bool HayCambiosFicha(const FichaEntries& e);
    // Saves in one transaction with one access-log row (eAlta, eEdit when
    // something changed, else eConsulta), `caption` as its text. A patient
    // without reference gets GenerarRefPaciente (with "-1", "-2", ... when it
    // is taken, after one error message), which is written back into `e`.
    // False (nothing written) on a database error, shown through the hook.
    // A stored patient gets only the columns this record changed since it
    // was read; a column another workstation changed meanwhile, or a
    // patient deleted meanwhile, is not written over: false, nothing
    // written, said through the hook, and cambiadaFuera() is true (the
    // screen then reads the record again). Once saved, `e` holds the record
    // as stored, the columns other workstations saved meanwhile included.
    bool GuardarFicha(FichaEntries& e, const QString& caption);
    bool cambiadaFuera() const { return m_cambiadaFuera; }

    // What the record shows once opened or saved is the reference that
    // tells whether leaving loses anything.
    void tomarReferencia(const FichaEntries& e);
    // True when leaving now would lose what was typed or chosen (a photo is
    // in the folder already); unlike HayCambiosFicha it touches nothing.
    bool hayCambiosSinGuardar(const FichaEntries& e) const;

    QString GenerarRefPaciente(int idPaciente, const QString& nombre) const;

    // The values a save writes, by column.
    QVariantMap valoresGuardar(const FichaEntries& e) const;

    // How messages reach the user (the common error dialog); tests collect them.
    std::function<void(const QString&)> mostrarError;

private:
    bool m_cambiadaFuera = false;
    QString freeReference(const QString& ref);

    TDM& m_dm;
    FichaSettings m_settings;
    QVariantMap m_row;
    QVariantMap m_baseline; // what a save of the record as loaded would write
    int m_id = 0;
    bool m_modeNew = false;
    bool m_modeUpd = false;
    bool m_dniUpd = false;
    bool m_refUpd = false;
    bool m_cargaFoto = false;
    QString m_oldDni, m_oldRef;
    QString m_carpetaNueva;
};

} // namespace qorv
