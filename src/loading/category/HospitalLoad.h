#pragma once
// The unit-dose load of a hospital ward or care home without widgets: the
// ward's blisters composed in one of five layouts (UnitDose.h) and filled on
// the dispenser one after the other, each label printed as its blister
// ends. Nothing is saved: no load, lot, stock movement or history.
//
// The run shares the patient load's run state and command table
// (PatientLoadRun.h): the blister in flight is captured by value (its
// number, header and lines) when its start order goes out, and the machine's
// reports, the label and the list's states act on that capture only. A
// blister ends when the machine is back at mode 0 only after it reported
// that blister started; Enter and a date change are refused while a blister
// is on the machine; a blister that cannot start goes back to "Pendiente";
// every wait for the machine is bounded.
#include "data/MemTable.h"
#include "loading/category/UnitDose.h"
#include "loading/patient/PatientLoad.h"
#include "loading/patient/PatientLoadRules.h"
#include "loading/patient/PatientLoadRun.h"
#include "loading/screens/FillingGuides.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace qorv {

class TDM;
class TDispenserTCP;

// A date typed as dd/MM/yyyy (or d/M/yyyy); invalid when it is none.
QDate unitDoseParseDate(const QString& text);

// What GENERAR is given; the first error, empty when the period and layout
// are usable.
QString unitDosePeriodError(const QString& inicio, const QString& fin);

class HospitalLoadController : public QObject {
    Q_OBJECT
public:
    HospitalLoadController(TDM* dm, TDispenserTCP* machine, QObject* parent = nullptr);
    ~HospitalLoadController() override;

    PatientLoadTiming timing;
    ClimateLimits climate;
    int TipoBlister = 1;
    std::function<QDate()> today = [] { return QDate::currentDate(); };
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    struct Hooks {
        std::function<void(const QString&)> error;
        std::function<void(const QString&)> warning;
        std::function<bool(const QString&)> confirm;
        std::function<int(const FillingGuideRequest&)> guide;
        // ImprimirEtiquetasFR: the one-row label record and the layout.
        std::function<void(const MemTable& label, int layout)> printLabel;
        // The lot dialog of the lot refill (TFdlgmMedCargaLot).
        std::function<std::optional<LotRefill>()> lotDialog;
        std::function<void(bool locked)> lock;
    } hooks;

    // --- What is composed ------------------------------------------------------------------------------
    void setCategory(int idCategoria, const QString& description);
    QString categoryDescription() const { return m_descripcion; }
    // FormShow: the ward's active patients, the period today .. today + 6.
    void FormShow();
    QString inicioText() const { return m_inicio; }
    QString finText() const { return m_fin; }
    // The dates and Enter: refused while a blister is on the machine.
    bool setInicio(const QString& text);
    bool setFin(const QString& text);
    bool EnterKey();
    // 0 .. 4: "Paciente semana" .. "Unidosis Paciente Toma".
    bool setLayout(int index);
    int layout() const { return m_layout; }
    // GENERAR: composes the blisters and the list. False with a message
    // for a period that is not a date or ends before it starts.
    bool GenerarClick();
    // EXPORTAR to `path`.
    bool ExportarClick(const QString& path);
    // A title click of the blister list: sorted by `field`, ascending, then
    // descending; a run walks the list in that order.
    bool sortList(const QString& field);
    bool listDescending() const { return m_listIndex.endsWith(QLatin1String("__IdxD")); }
    // ETIQUETAS, after a finished run: the label of the completed blister
    // at `listRow` printed again. False (nothing printed) for a blister not
    // completed, or while the command table refuses it.
    bool EtiquetasClick(int listRow);

    MemTable& CDSPacientesCat() { return m_pacientes; }
    MemTable& cCDSPacientes() { return m_lista; } // the blister list
    MemTable& cCDSRecarga() { return m_lineas; } // the lines of every blister
    MemTable& CDSCarga() { return m_needs; }
    const UnitDoseBlisters& blisters() const { return m_blisters; }

    // --- The run ---------------------------------------------------------------------------------------------
    RunVerdict allows(RunCommand command) const;
    RunState runState() const { return m_run.state(); }
    usState UI_Status() const { return m_state; }
    // A run is on: from "INICIO" until it stops (finished, cancelled,
    // refused).
    bool running() const { return m_run.active(); }
    bool UI_DispenserConectado() const { return m_conectado; }
    void setUI_DispenserConectado(bool on);
    int tipoCarga() const { return m_tipoCarga; }
    void InicioClick();
    // VOLVER: false when the pharmacist keeps the screen. With a blister on
    // the machine "yes" asks the machine to cancel it and keeps it until
    // the machine answers; leaveReady() tells the screen to go then.
    bool VolverClick();
    // The session ends: VOLVER's road with nobody there to answer (the
    // blister cancelled as on yes). True when the screen may go now;
    // otherwise leaveReady() comes once the machine's word on the blister
    // came, or once it gave none within the wait for a cancel's answer (the
    // blister then left as the screen's end leaves it).
    bool leaveUnasked();
    // The session is ending: what would be asked or told goes to the log.
    bool unattended() const { return m_unattended; }
    // Left with a blister on the machine: its end is awaited.
    bool leaving() const { return m_leaving; }
    // The screen is gone: left, or with the program (its end, a logout or
    // a shutdown), when nobody is left to answer a question and nothing
    // waits for the machine's word. A blister the machine fills is told to
    // cancel, as the patient screen's is at the program's end, and logged
    // with what it was (its label is not printed); nothing more is sent.
    void screenGone();
    // The blister on the machine, by number; 0 when none.
    int blisterInFlight() const { return m_inFlight ? m_inFlight->idBlister : 0; }

    // The country's pack rules for the machine's scans (preferences Pais
    // and IGrupoHomogeneo).
    QString pais;
    bool grupoHomogeneo = false;

    // Machine events.
    void DispenserChangeState(enum_DispenserMode mode);
    // A pack the machine scanned for the blister this screen fills.
    void DispenserValBarcode(const QString& idMedicamento, const QString& code);
    // The last pack of the blister in flight this screen refused: which and
    // why (empty when none, or once a pack is accepted).
    QString envaseRechazado() const { return m_envaseRechazado; }
    // The machine's close report. The blister in flight ends on mode 0;
    // a close for the blister just cancelled (before the next START) is a
    // blister the machine made all the same.
    void DispenserClose();
    void hookMachine();
    void unhookMachine();

signals:
    void listChanged();
    void runChanged();
    void packRefusalChanged();
    // The blister the screen was left under has ended: the screen goes.
    void leaveReady();

private:
    struct Captured {
        int idBlister = 0;
        int layout = 0;
        QString ref, descRef;
        QDate inicio;
        QStringList lines; // "id|name|description|counts"
        QList<int> lineRows;
        QList<double> porciones;
        int current = 0; // line being charged
        bool started = false; // the machine reported this blister started
        bool closeReported = false; // ended by the machine's close report, not by its mode 0
        quint64 start = 0; // its START on the machine (TDispenser::startsSent)
        // Its life on the machine. The ward writes no journal and stores
        // nothing: every record is kept on this workstation (the capture,
        // the list's states, its label).
        MachineBlister life;
    };
    void fail(const QString& text);
    bool refuse(RunCommand command);
    // The move of the blister in flight, the run's state with it.
    bool moveInFlight(BlisterEvent event);
    void setState(usState s);
    void buildList();
    int listRow(int idBlister) const;
    void setBlisterState(int idBlister, int code);
    void setLineState(int row, int code);
    // The blister the machine closed: its cells, its label, its lines and
    // itself marked completed.
    void completeCaptured(const Captured& c);
    void nextBlister();
    bool waitForMode(bool first);
    void sendBlister();
    void handFill();
    void finishBlister();
    void cancelBlister();
    void machineCancelled();
    void stopRunning();

    TDM* m_dm = nullptr;
    QPointer<TDispenserTCP> m_machine;
    int m_idCategoria = 0;
    QString m_descripcion;
    QString m_inicio, m_fin;
    QString m_listIndex; // the blister list's order (a title click)
    int m_layout = 0;
    MemTable m_pacientes, m_stock, m_needs, m_rows, m_lista, m_lineas, m_eti;
    UnitDoseBlisters m_blisters;
    PatientLoadRun m_run;
    std::optional<Captured> m_inFlight;
    // The blister cancelled last on the machine, kept until the next START:
    // its late close report acts on it alone.
    std::optional<Captured> m_cancelled;
    usState m_state = usLoaded;
    bool m_conectado = false;
    QString m_envaseRechazado;
    bool m_hooked = false;
    std::optional<quint64> m_cancelAsking; // the blister (epoch) the machine is asked about a cancel of
    bool m_leaving = false; // left with a blister on the machine: its end is awaited
    bool m_unattended = false; // the session ends: nobody to ask or tell
    // The leave question is open: no blister starts under it (the run
    // waits between blisters, Between, until the answer).
    bool m_questionOpen = false;
    int m_tipoCarga = 1;
    int m_iNumCarga = 0;
};

} // namespace qorv
