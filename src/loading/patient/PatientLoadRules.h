#pragma once
// The decisions of the per-patient load screen that need neither the
// database nor the machine: the load period, the blister limit, what each
// screen state shows and locks, the status text of a dose, the humidity and
// temperature check, the verdict on a scanned pack and the entries of the
// small load dialogs. The controller (PatientLoad.h) and the tests use them.
#include "machine/Dosis.h"

#include <QDate>
#include <QString>

#include <functional>
#include <optional>

namespace qorv {

// --- The load period -----------------------------------------------------------------

struct LoadPeriodInput {
    QDate today;
    int toma = 0; // 0 all takes, 1..4 one take
    bool manualChange = false; // IcambioFechaManual
    std::optional<QDate> startPicked; // the start picker shows a date (not blank)
    std::optional<QDate> endPicked; // the end picker shows a date
    std::optional<QDate> lastAllTakesEnd; // FechaFin of the last all-takes load
    std::optional<QDate> lastTakeEnd; // FechaFin of the last load of the chosen take
    QString nSem = QStringLiteral("1"); // weeks of a single-take load
};

struct LoadPeriod {
    QDate start;
    QDate end;
    QString nSem; // "1" when it was empty and used
};

// The period the screen plans: all takes run at most seven days from the
// day after the last all-takes load, never before today; one take starts
// after the later of its own last load and the last all-takes load and lasts
// NSem weeks.
LoadPeriod CalcularPeriodoCarga(const LoadPeriodInput& in);

// NumMediporBlister of the patient as the cut uses it: 9999 (no limit) when
// it is null, not a number or below 1.
int LimiteMedicamentosBlister(const QVariant& numMediporBlister);

// --- Screen state -----------------------------------------------------------------------

enum usState { usLoaded, usStarted, usCanceled, usCompleted };

struct StatusView {
    QString caption; // LabelEstado
    bool inicioShown = false;
    bool labelsShown = false; // "ETIQUETAS"
    bool locked = false; // main window's load switch and the workspace
};
// Exchange mode (TipoBlister 3 with TipoCarga 1) never shows "ETIQUETAS".
StatusView VistaEstado(usState state, bool exchangeMode);

// Status text of a dose's mode (TextoEstadoDosis); conInventario: the patient
// has stock control.
QString TextoEstadoDosis(enum_DispenserMode mode, bool conInventario);

// --- Humidity and temperature ---------------------------------------------------------------

struct ClimateLimits {
    int HumedadMinima = 10, HumedadMaxima = 80;
    int TemperaturaMinima = 10, TemperaturaMaxima = 40;
    int Varihumedad = 0, Varitemperatura = 0;
};

struct ClimateCheck {
    bool refused = false;
    int humedad = 0, temperatura = 0; // the values to record
    QString readError; // shown when six readings failed (the start goes on)
    QString limitError; // the first limit passed: the start is refused
    int readings = 0; // requests made
};

// Up to six readings (`read` gives false for a failed one; `pause` runs
// between failures), corrected, then the limits in their order.
ClimateCheck ComprobarHumedadTemperatura(const std::function<bool(int& h, int& t)>& read,
                                         const std::function<void()>& pause, const ClimateLimits& limits);

// --- Scanned packs ---------------------------------------------------------------------

struct PackVerdict {
    bool valido = false;
    QString mensaje;
    int tipo = 0;
    bool keepPack = false; // the pack's medication id stays for the tablets count
    bool forceUsed = false; // the "force" box was used up
};

// A code of exactly eight characters with a right EAN-8 check digit is a
// patient label: the verdict names whether it is this patient's.
std::optional<PackVerdict> VeredictoEtiquetaPaciente(const QString& code, int idPaciente);

// What the pack check said, and what the screen adds: stock control, the
// force box, the patient's serial numbers.
struct PackCheckFacts {
    bool correcto = false;
    QString mensaje;
    bool conInventario = true; // the patient's stock is managed
    bool medicamentoLeido = true; // the check read a medication id
    bool forzar = false; // "Forzar uso del medicamento escaneado"
    bool serieEnInventario = true; // the serial is in the patient's stock (empty counts)
};
PackVerdict VeredictoEnvase(const PackCheckFacts& f);

// --- The small load dialogs -----------------------------------------------------------------

// The blister lot: an empty entry is refused with its message (blanks pass).
QString ErrorLoteBlister(const QString& lote);

struct LotLoadEntry {
    QString cn, medicamento, descripcion, lote, caducidad, cantidad;
};
struct LotLoadCheck {
    QString error; // empty when accepted
    QString focus; // the field to focus (object name)
    QString cn; // "0" when empty
    int cantidad = 0;
};
LotLoadCheck ComprobarCargaLote(const LotLoadEntry& e);

struct TestErrorEntry {
    QString luz, posicion, comentario;
};
// The first missing field's message and its name; empty when all are given.
std::pair<QString, QString> ErrorInformeTest(const TestErrorEntry& e);
// The log line of a filling-error report.
QString LineaErrorTest(const TestErrorEntry& e);

} // namespace qorv
