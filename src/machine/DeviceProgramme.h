#pragma once
// The texts a patient's reminder device is programmed with (type "01": take
// times and cell flags; type "02": 28 explicit alarms), the adherence text
// the device gives back for the previous load, and the text kept on an NFC
// card (programme "@" adherence "@" blanks).
#include <QDate>
#include <QString>
#include <optional>

namespace qorv {

// What a programme is made of: the load and its patient's device settings.
struct DeviceProgrammeLoad {
    int idPaciente = 0;
    qint64 refRecarga = 0;
    QDate fechaInicio;
    int idTipoBlister = 0;
    std::optional<int> primeraToma;
    QString deviceSerial;
    std::optional<int> talarma;
    QString horasDosis; // the patient's take times (TTomasPaciente text), may be empty
    QString usoAlveolo; // the load's 28-cell use list, Monday first
};

struct DeviceText {
    bool ok = false;
    QString texto;
    QString motivo; // why no text: names the field that would not fit
};

// Type "01", 77 characters. Refused (never shifted) for a serial that is not
// 10 characters, a patient or load above 9999 and a blister type other than
// 0 and 1.
DeviceText ProgramacionDispositivo(const DeviceProgrammeLoad& carga);
// Type "02", 229 characters. Refused for a serial that is not 10 characters
// and a patient or load above 99999.
DeviceText ProgramaNFCRecarga(const DeviceProgrammeLoad& carga);

// The cell flags (28 characters "0"/"1") of a load: rotated to the start
// weekday for blister type 0, as they stand for type 1, empty otherwise.
QString FlagsCeldasDispositivo(const DeviceProgrammeLoad& carga);

// An adherence text split into the numbers of the load it belongs to and
// one code per cell.
struct DeviceAdherence {
    bool ok = false;
    int idPaciente = 0;
    int refRecarga = 0;
    QString codigos; // 28 characters
    QString motivo;
};

// From a card: 36 characters (4 + 4 + 28) or 38 (5 + 5 + 28); the 28 codes
// as read, each one of "0", "1", "2", "3", "4" and "-" (else refused).
DeviceAdherence UI_parseo_code(const QString& texto);
// From the USB device: 36 characters; "-" and "0" become "0", others "1".
DeviceAdherence UI_parseo_code_USB(const QString& texto);
// The stored 28-cell list: a used cell of `uso` takes the device's code ("4"
// stored as "-"), an unused one "-".
QString UI_Adherencia_d(const QString& adhe, const QString& uso);

enum class AdherenciaGuardada { Guardada, SinCarga, Fallo };

// The card text and its two parts.
inline constexpr int kLongitudTextoTarjeta = 750;
QString TextoTarjeta(const QString& programa, const QString& adherencia);
QString ProgramaDeTarjeta(const QString& tarjeta);
QString AdherenciaDeTarjeta(const QString& tarjeta);

// The same programme's fields taken back from a type "01" text.
struct DeviceProgrammeFields {
    bool ok = false;
    QString deviceSerial;
    int idPaciente = 0;
    int refRecarga = 0;
    QDate fechaInicio;
    QString horas[4]; // "HHNN"
    int talarma = 0;
    QString flags; // 28
    int primeraCelda = 0;
};
DeviceProgrammeFields LeerProgramacion01(const QString& texto);

} // namespace qorv
