#pragma once
// The point-of-sale program's exchange folder: the program is started (for
// one customer and period, or without arguments), its sales files are
// collected into IntCargaFic, and a patient's sales of a period become
// dispensation lines (the same table the wholesaler's service fills).
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace qorv {

class TDM;
class MemTable;

struct PosSettings {
    bool activo = false; // intinv_activo
    QString filedir; // intinv_filedir
    QString runprog; // intinv_runprog
    bool nixfarma = false; // intinv_NixFarma
    bool farmatic = false; // intinv_Farmatic
    bool unycop = false; // intinv_unycop
    int waitSeconds = 600; // the longest wait for the program ([PREFERENCES] INTINV_ESPERA)
    static PosSettings fromPreferences();
    // Nixfarma and Farmatic take the customer and period as arguments.
    bool argumentDriven() const { return nixfarma || farmatic; }
};

// How the program is started and waited for; tests put their own clock.
struct PosRunner {
    // Starts the program with its arguments, not waiting; the process id, or
    // 0 when it could not start. Default: QProcess::startDetached.
    std::function<qint64(const QString& program, const QStringList& arguments)> start;
    // A process with this executable name runs. Default: ProcesoEnEjecucion.
    std::function<bool(const QString& exeName)> running;
    // One step of the wait: the screen stays responsive. Default: 500 ms
    // with the event loop running.
    std::function<void()> pause;
    // Milliseconds since the wait began. Default: a steady timer.
    std::function<qint64()> elapsedMs;
    // The user cancelled the wait.
    std::function<bool()> cancelled;
    // The wait is over, however it ended (a dialog showing it closes).
    std::function<void()> done;
    qint64 lastPid = 0;
};
PosRunner defaultPosRunner();

enum class PosWait { NotRun, Ended, TimedOut, Cancelled, StartFailed };

// A file-only program (not Nixfarma nor Farmatic) started without arguments
// and waited for, when the interface is active and the program exists.
PosWait EjecutarProgramaInterfase(const PosSettings& settings, PosRunner& runner);

struct PosImport {
    PosWait wait = PosWait::NotRun;
    int filesStored = 0;
    int linesStored = 0;
    // One text per sale line not stored (file, line, field and the line),
    // and per file that could not be read (kept in VENTAS).
    QStringList failures;
    QString folderError; // the exchange folder could not be made
    // One text per file of the folder left there unread, naming it and why
    // (Unycop's sales files are those whose names begin with "M").
    QStringList skipped;
    // The earliest sale among the lines not stored; a line not stored whose
    // own sale time does not read, or a file not read, sets
    // `unstoredWithoutTime`.
    QDateTime earliestUnstored;
    bool unstoredWithoutTime = false;
    // The latest sale of the customer's own that the program sent again and
    // that is not stored again: it is held already.
    QDateTime latestHeld;
};

// Runs an argument-driven program for the customer and period (texts as the
// program reads them), then stores every sales file of the folder: one
// transaction per file holding its good lines, each bad line named in
// `failures`; the file is deleted once stored. A sale already held (waiting
// in IntCargaFic or taken in by an import) is not stored again.
PosImport ImportarVentasFarmacia(TDM& dm, const PosSettings& settings, PosRunner& runner, int idPaciente,
                                 const QString& desde, const QString& hasta, const QString& dni);

// Moves the patient's sales with desde <= FVenta <= hasta from IntCargaFic
// into `lineas` (Cofares_DefLineasFields): one line per product, batch,
// serial number and expiry with summed units and the latest sale time.
void CargarVentasPaciente(TDM& dm, int idPaciente, const QString& dni, MemTable& lineas, const QDateTime& hasta,
                          const QDateTime& desde);

// Name, identity number and reference of every line's patient.
void CompletarDatosPaciente(TDM& dm, MemTable& lineas);

} // namespace qorv
