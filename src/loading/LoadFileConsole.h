#pragma once
// The load-file console: it watches the load folder, lists the load files
// with their check result, shows the loads of one file and the lines of one
// load, and fills the selected loads on the dispenser one after the other
// (patient header, one charge per medicine, then the machine's close), saves
// and labels each one and writes the file's results back. In service mode a
// timer does all of it unattended: the oldest file first.
//
// This is the window's logic without widgets; the main window's console
// view shows its tables through ConsoleModels and forwards the menus. What
// needs the user (a question, an error, a dialog of another part) goes
// through ConsoleHooks.
//
// Beyond the classic console:
// - every wait for the machine has a bound (ESPERAMAQUINA); past it the
//   not-waiting error stops the service;
// - a file without loads, a load without lines, a line that does not
//   decipher or a failed check lists the file as incorrect and stops the
//   service with a message naming it; the file is kept;
// - results are written after every finished load and at the end of the
//   file, to the file that was read (never to a name the file gives); a file
//   whose every line is loaded is deleted (IBORRAR 1) or kept marked loaded
//   and never taken again; a file left with unfilled lines is passed over by
//   the service until it changes, so it never blocks newer files;
// - a machine not connected at a tick only makes the service wait for the
//   next tick.
#include "data/MemTable.h"
#include "loading/ConsoleSettings.h"
#include "loading/LoadFile.h"
#include "machine/Dosis.h"
#include "machine/Fraction.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace qorv {

class TDM;
class TDispenserTCP;
namespace labels {
class LabelOutput;
}

// A row of the file list (CDSFicheros).
struct ConsoleFile {
    QString NomFic;            // name inside the load folder
    QDateTime DateFic;         // creation time (the order of the list)
    bool Icorrect = true;      // the file may be loaded
    int IInvenerror = 0;       // 1: the stock check found a problem in it
    QString reason;            // why it is incorrect
    bool allLoaded = false;    // every line is loaded: never taken again
    bool passedOver = false;   // left with unfilled lines and unchanged since
};

// A row of the load list (CDSPacientes).
struct ConsoleLoad {
    int NumCarga = 0;
    QString RefPaciente;
    QString Nombre;
    QString Fcarga;
    bool Icarga = false;
    bool Icorrect = true;
    QString ErrText;
    QString SI_FECINI;
    QString SI_FECFIN;
    QString SI_Numcarga;
    int IInvenerror = 0;       // 0 ok, 1 patient not in the database, 2 not enough stock
    bool Selected = true;
    QString EstadoCarga;
};

// A label header of a printed load (CDSLPacientes).
struct ConsoleLabelHeader {
    int NumCarga = 0;
    QString RefPaciente, Nombre, Fcarga, NumBlister, Farmacia, FarmaTelef, Medico, MediTelef, FPreparacion,
        Finicio, FFin;
    bool Icarga = false;
    QString QR;
};

// What an order file became.
struct OrderConversionOutcome {
    bool ok = false;
    QString loadFileName;  // the load file written (full path)
    QString reason;        // why not
};

// The order converters of the external interfaces, as the scan needs them:
// the entry point the country, the "-TODO" switch and the extension choose
// converts the file into a load file beside it and deletes the order once
// the load file is written. Null result: not an order file for this
// country.
class OrderFileConverter {
public:
    virtual ~OrderFileConverter() = default;
    virtual std::optional<OrderConversionOutcome> convert(const QString& path, const QString& country,
                                                          bool todoMode) = 0;
};

// What the console asks of the user and of other parts. Unset members do
// nothing (a question is then answered no).
struct ConsoleHooks {
    std::function<void(const QString&)> showError;        // MostrarError
    std::function<void(const QString&)> showWarning;      // MensajeAviso
    std::function<bool(const QString&)> confirm;          // Confirmar, yes
    std::function<QString(const QString& folder, bool full)> chooseFile; // the open dialog; empty: cancelled
    std::function<void(int idPaciente)> editPatient;      // EditarPaciente
    std::function<void(int idPaciente, int idMedicamento)> editStock; // EditarInventarioPaciente
    std::function<void(int idPaciente, int idRecarga)> capturePhoto;  // CapturarFotoBlister
    std::function<void(int idRecarga)> printSavedLoad;    // ImprimirEtiquetasRecarga
    std::function<void(bool on)> connectionTimer;         // the window's Timer3
    std::function<void(bool on)> usedPillsPanel;          // the used-tablets panel
};

class LoadFileConsole : public QObject {
    Q_OBJECT
public:
    explicit LoadFileConsole(QObject* parent = nullptr);
    ~LoadFileConsole() override;

    // --- What the console works with ---------------------------------------
    void setMachine(TDispenserTCP* machine);
    TDispenserTCP* machine() const { return m_machine; }
    void setDataModule(TDM* dm) { m_dm = dm; }
    void setLabelOutput(labels::LabelOutput* output) { m_labelOutput = output; }
    void setOrderConverter(OrderFileConverter* converter) { m_converter = converter; }
    void setLineCipher(LoadFileLineCipher* cipher) { m_cipher = cipher; }
    ConsoleHooks hooks;
    // Pause of the simulation per line (2000 ms); tests shorten it.
    int simulationStepMs = 2000;
    // Pause between two charge orders (50 ms).
    int chargeGapMs = 50;

    // --- Tables --------------------------------------------------------------
    const QList<ConsoleFile>& files() const { return m_files; }
    int currentFileRow() const { return m_fileRow; }
    const LoadFileContent& content() const { return m_content; }
    const QList<ConsoleLoad>& loads() const { return m_loads; }
    int currentLoadRow() const { return m_loadRow; }
    // Positions in content().lines of the lines shown (CDSPaciCarga).
    const QList<int>& shownLines() const { return m_shown; }
    const MemTable& usedPills() const { return m_used; }
    const std::map<int, ConsoleLabelHeader>& labelHeaders() const { return m_labelHeaders; }
    // The free stock per (patient, medicine) of the last stock check.
    const std::map<std::pair<int, int>, double>& stock() const { return m_stock; }
    QString currentFileName() const { return m_content.fileName; }
    QString currentFilePath() const { return m_filePath; }
    const ConsoleSettings& settings() const { return m_settings; }

    // --- State ---------------------------------------------------------------
    int serviceState() const { return m_serviceState; }   // 1 waiting, 2 loading, 3 stopped
    bool serviceMode() const { return m_settings.serviceMode; }
    bool serviceTimerActive() const;
    int loadState() const { return m_loadState; }         // 0 not started, 1 loading, 2 cancelled, 3 completed
    bool loadInProgress() const { return m_loadInProgress; }
    bool runActive() const { return m_runActive; }
    bool simulating() const { return m_settings.simulate; }
    static QString serviceStateText(int state);
    static QString loadStateText(int state);

    // --- The window's operations ---------------------------------------------
    // FormShow: folders, switches, service mode, empty tables, timer on in
    // state 1. Nothing happens while the machine is filling a blister.
    void show();
    void LeerParametrosConsola();
    void SetModoServicio();
    void SetEstadoServicio(int state);
    void SetEstadoCarga(int state);
    void BuscarFicherosCarga();
    void UI_DescargarServidorFTP();
    void TCargaAutoTimer();
    // Reads a file of the load folder (by name) and builds its lists.
    bool LeerFichero(const QString& name);
    void CargarListaCargas();
    void CargarLineasCarga(int loadRow);
    void IniciarCargaFichero();
    void LeerInfoDispensador();
    bool ComprobarMaquinaLista();
    bool ComprobarConexion();
    bool ComprobarMaquinaEnEspera(bool beforeFirstLoad);
    void SiguienteCarga();
    void DispenserChangeState(const TArrayPastillas& counts, int total, int current, enum_DispenserMode mode,
                              const QString& product);
    void DispenserValBarcode(const QString& idMedicamento, const QString& code);
    void DispenserClose();
    void FinCarga();
    void MarcarCargaCancelada();
    void FinalizarFichero();
    bool HayLineasPendientes() const;
    bool ui_ficFinalizado() const;
    void EscribirLogTratamiento();
    void BorrarCarga(int loadRow);
    void SimularCarga();

    // Menus and lists.
    void MenuCargaNuevaClick();
    void EliminarFichero(int fileRow);
    void BuscarCargasDisponibles();
    void MenuIniciarClick();
    void MenuCancelarClick();
    void ServicioIniciarClick();
    void ServicioPararClick();
    void FileClicked(int fileRow);
    void FileDoubleClicked(int fileRow);
    void LoadClicked(int loadRow);
    void LoadDoubleClicked(int loadRow);
    void LineDoubleClicked(int shownRow);
    void CheckAll(bool on);
    void BorrarCargaClick(int loadRow);
    void AcceptScannedPack(); // the used-tablets panel's "INICIAR"
    void ImprimirEtiquetasClick();
    void ImprimirEtiquetaClick();
    // The window closes: cancel question, then the file is finished.
    bool closeConsole();
    // Cancels the load being filled without asking (the caller asked).
    void cancelLoadNow();
    // Writes the current file's results (or deletes it when every line is
    // loaded and IBORRAR is 1) and forgets it.
    void finishCurrentFile();
    // "Forzar uso del medicamento escaneado".
    bool forceScannedPack = false;

    // --- Stock, patients, save and labels --------------------------------------
    QString UI_GetReferencia(const QString& refPaciente);
    void UI_CargarInventario();
    void UI_ValidarInventario();
    void UI_CrearNuevoPaciente();
    int GuardarCargaComoRecarga(int numCarga);
    void ImprimirEtiquetasCargaFichero(int numCarga);

signals:
    void filesChanged();
    void loadsChanged();
    void linesChanged();
    void usedPillsChanged();
    void serviceStateChanged(int state);
    void loadStateChanged(int state);
    void serviceModeChanged(bool on);
    void currentFileChanged(const QString& name);
    void controlsChanged(); // menus that depend on the tables
    // A file finished (deleted, or kept with its results).
    void fileFinished(const QString& name, bool deleted);
    void loadSaved(int numCarga, int idRecarga);
    void loadLabelled(int numCarga);

private:
    struct Judgement;
    Judgement judgeFile(const QString& path) const;
    LoadFileSettings fileSettings() const;
    QString pathOf(const QString& name) const;
    void clearTables();
    void setServiceTimer(bool on);
    void stopService(const QString& error);
    void broadcast(bool on);
    void connectionTimer(bool on);
    void hookMachine();
    void unhookMachine();
    bool loadFillable(const ConsoleLoad& l) const;
    int lineIndexOf(int numCarga, int nth) const;
    QList<int> lineIndexesOf(int numCarga) const;
    void selectCurrentLine(int contentIndex);
    bool waitMachine(const std::function<bool()>& ready, bool askStatus);
    void writeResults(const QString& path);
    void rememberPassedOver();
    void finishIfLoaded();
    void printSavedLoad(int idRecarga);
    void emitAll();
    bool readFileRow(int fileRow);
    void showFirstLoad();
    int patientOf(const QString& refPaciente, QString* dbReference = nullptr);

    ConsoleSettings m_settings;
    TDispenserTCP* m_machine = nullptr;
    QPointer<QObject> m_machineGuard;
    TDM* m_dm = nullptr;
    labels::LabelOutput* m_labelOutput = nullptr;
    OrderFileConverter* m_converter = nullptr;
    LoadFileLineCipher* m_cipher = nullptr;
    QTimer* m_serviceTimer = nullptr;

    QList<ConsoleFile> m_files;
    int m_fileRow = -1;
    QString m_filePath;          // the file read: results and deletion go here
    LoadFileContent m_content;
    QList<ConsoleLoad> m_loads;
    int m_loadRow = -1;
    QList<int> m_shown;
    MemTable m_used;
    std::map<int, ConsoleLabelHeader> m_labelHeaders;
    std::map<std::pair<int, int>, double> m_stock;
    // Files left with unfilled lines: size and modification time then.
    struct Stamp {
        qint64 size = -1;
        QDateTime modified;
    };
    QHash<QString, Stamp> m_passedOver;

    int m_serviceState = 1;
    int m_loadState = 0;
    bool m_runActive = false;
    bool m_loadInProgress = false;
    bool m_simRunning = false;
    int m_started = 0;
    int m_completed = 0;
    int m_currentLine = -1;      // content().lines index of the medicine being filled
    double m_vuPC = 0;
    quint64 m_runGeneration = 0; // changes when a run ends or a load is cancelled
    // The last scanned pack and the medicine being filled.
    QString m_gtinIdMedicamento, m_gtinLote, m_gtinCaducidad, m_gtinNserie;
    QString m_curIdMedicamento, m_curIdMedicamentoR, m_curLote, m_curNSerie;
    Fraction m_curPorcion = Fraction::whole();
};

} // namespace qorv
