#pragma once
// The blister code text printed on every filled load's labels (QR code,
// DataMatrix) and the EAN-8 load code beside it; built and read here only.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qorv {

// A line of a load, as far as the code needs it.
struct CellLine {
    bool spd = true; // inside the blister
    double cantidad = 0;
    QString dosis; // 28 integer counts each followed by ";"
};

// The 28 cell-use flags of a load as a 28-cell list ("1;" used, "0;" empty).
// Empty (and *ok false) when a blistered line's Dosis holds a field that is
// not an integer.
QString CeldasUsadasRecarga(const QList<CellLine>& lineas, bool* ok = nullptr);
// The same list under the name the loading screens know it by.
inline QString UsoCeldasRecarga(const QList<CellLine>& lineas)
{
    return CeldasUsadasRecarga(lineas);
}
// True when a line of the load lies outside the blister.
bool RecargaConMedicacionFuera(const QList<CellLine>& lineas);

// What the code of one load is made of; the data module fills it from the
// load, its lines, its patient and the preferences.
struct BlisterCodeData {
    int idPaciente = 0;
    qint64 refRecarga = 0;
    int idTipoBlister = 0;
    QDate fecha; // the date coded in kinds 0 and 1 (callers pass FechaInicio)
    QDate fechaInicio; // the load's start date, kind 2
    std::optional<int> primeraToma;
    QList<CellLine> lineas;
    // Kind 1 thresholds: the patient's own, else the preferences'.
    std::optional<int> ttomasVal;
    std::optional<int> jcumpliblister;
    int minTomaPermitida = 0;
    int porCumpliBlister = 0;
    // Kind 2: the reminder device's programme fields.
    QString deviceSerial;
    QStringList horasTomas; // four "HHNN" (breakfast ... night); empty: none
    std::optional<int> talarma;
};

struct CodeResult {
    bool ok = false;
    QString codigo;
    QString motivo; // why no code could be made
};

// Kind "1" for blister type 0, "2" for type 1, "0" for any other type. A
// field that does not fit its width in a way a reader could not take apart
// gives no code (ok false), never a code naming another patient or load.
CodeResult CodigoBlisterRecarga(const BlisterCodeData& datos);
CodeResult CodigoBlisterUmbrales(const BlisterCodeData& datos); // kind "1"

// The reminder device's programme fields shared by the blister code of kind
// "2" and the device programme text: serial, patient and load (four digits),
// start date, four take times, alarm length, the 28 cell flags `celdas`
// ("0"/"1" each) and the first cell. A field that would not keep its width
// (or flags that are not 28) gives no text, with the field named.
CodeResult CamposProgramaDispositivo(const BlisterCodeData& datos, const QString& celdas);

// The EAN-8 load code: patient in 4 digits, load in 3, check digit. No code
// for a patient above 9999 or a load above 999.
CodeResult CodigoEAN8Recarga(int idPaciente, qint64 refRecarga);

// A code as read back. Only texts that fit a layout exactly are recognised.
struct BlisterCodeReading {
    enum class Tipo { NoValido, Ean8, Kind0, Kind1, Kind2, Kind3 };
    Tipo tipo = Tipo::NoValido;
    QString motivo; // why the text is not a blister code
    QString idPaciente; // with its leading zeros (empty for kind 3)
    QString refRecarga; // with its leading zeros
    QString idWeb; // kind 3: the patient's cloud identifier, trimmed
    QDate fecha; // kinds 0 and 1: the coded date; kind 2: FechaInicio
    QString celdas; // the 28 flags without separators (kinds 1 and 2)
    bool fuera = false; // kinds 0 and 1: a line outside the blister
    int ttomasVal = 0; // kind 1
    int jcumpliblister = 0; // kind 1
    QString deviceSerial; // kind 2
    QStringList horasTomas; // kind 2, four "HHNN"
    int talarma = 0; // kind 2
    int primeraCelda = 0; // kind 2

    bool valido() const { return tipo != Tipo::NoValido; }
};

BlisterCodeReading LeerCodigoBlister(const QString& codigo);

// Finds the patient whose cloud identifier (IDWEBPaci) is the given text.
class WebPatientFinder {
public:
    virtual ~WebPatientFinder() = default;
    virtual std::optional<int> pacienteDeIdWeb(const QString& idWeb) const = 0;
};

// Patient identifier of a scanned code (kinds 1, 2, 3 and the EAN-8 load
// code); empty for kind 0, for an unknown cloud identifier and for any text
// that is not a blister code, which callers report as "not found".
QString IdPacienteDeCodigo(const QString& codigo, const WebPatientFinder* buscador = nullptr);
// Load reference of a scanned code; empty as above.
QString SegundaParteDeCodigo(const QString& codigo);

} // namespace qorv
