#pragma once
// The text protocol of the blister-filling machine: every order the program
// sends, every message the machine sends, and the synchronous requests that
// wait for the machine's answer. It knows nothing about sockets: orders
// leave through OnSendMessage and the transport hands received text to
// GetMessage.
//
// Each synchronous request waits for its own answer: requests are queued by
// the answer they expect, an answer completes the oldest request waiting for
// that answer, and a request that gave up still claims the answer that
// arrives late for it (for a short while), so that a late answer never
// passes for the answer of a later request.
#include "machine/Dosis.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

namespace qorv {

// Appearance of the pill shown by the machine (from the medication master).
struct DispenserPillAppearance {
    int shape = 0;
    int size = 0;
    int score = 0;
    QString printedText;
    quint32 colour1 = 0, colour2 = 0, colour3 = 0; // 0xRRGGBB
    int bilayer = 0;
};

// Portion code sent with a charge: 1/3 -> 3, 1/2 -> 2, 1/4 and 1/8 -> 4, else 1.
int dispenserPortionCode(const Fraction& porcion);
// Mode of a "status"/"answerstatus" code: 1..5 and 9, anything else dm_init.
enum_DispenserMode dispenserModeFromCode(const QString& code);
// Code passed to OnChangeStatus: the ordinal, -1 for none, pause, error_spd.
int dispenserStatusCode(enum_DispenserMode mode);
// Six upper-case hex digits, red green blue.
QString dispenserColourHex(quint32 rgb);

class TDispenser : public QObject {
    Q_OBJECT
public:
    explicit TDispenser(QObject* parent = nullptr);
    ~TDispenser() override;

    // --- answers of the synchronous requests (last received) --------------
    qint32 aht_h = 0, aht_t = 0;
    QString av_v;
    enum_DispenserMode ahs_s = dm_init;
    qint32 ac_idioma = 0, ac_sonido = 0, ac_recuperacion = 0, ac_carga = 0;
    QString ac_mip, ac_sip, ac_dip, ac_mskip, ac_gatip;
    QString ac_idMaq, ac_idDigi, ac_contador, ac_verPic, ac_ver_uPc, ac_ver_uBOOT, ac_ver_kernel, ac_ver_rootFS,
        ac_ADC_sensor, ac_ADC_sensi, ac_ADC_AjusteSensor, ac_ADC_tipo, ac_NivSeg, ac_TipoMaq;
    bool ach_completed = false;
    qint32 ach_idpaciente = 0;
    QString ach_idMedicamento, ach_gtin;
    QStringList ac_diag; // the twenty diagnostics results, in order

    // --- state ---------------------------------------------------------------
    bool TestTCP = false;
    bool IsConnected = false;
    bool IsBlisterCharged = false;
    bool IsTest = false;
    bool IsRunning = false;
    TArrayPastillas ContDosis;
    TDosis Dosis; // the working dose: the medication being charged
    QString PatientID, PatientName, DoctorName, BlisterTypeCharged;
    QString msgConectado, msgBlister;
    QString Date;
    qint32 ExtraPills = 0;
    qint32 Blister_Position = -1;
    bool EnableDiscount = false;
    qint32 NumMedicar = 0;
    double vuPC = 999;
    qint32 vNivSeg = 0;

    // Loading by lot (iCarporLote = 1): the charge names lot and expiry.
    bool LoadByLot = false;
    // Set when the settings live in the database: the pill appearance of a
    // medication. Unset: shape 0, empty text, black.
    std::function<DispenserPillAppearance(int idMedicamento)> PillAppearance;
    // How long a synchronous request waits for its answer.
    int AnswerTimeoutMs = 500;

    // --- events ----------------------------------------------------------------
    TOnChangePosition OnChangePosition;
    TOnChangeFalta OnChangeFalta;
    TOnChangeCarga OnChangeCarga;
    TOnChangeStatus OnChangeStatus;
    TOnChangeMode OnChangeMode;
    TOnChangeState OnChangeState;
    TOnPause OnPause;
    TOnCancel OnCancel;
    TOnClose OnClose;
    TOnSendMessage OnSendMessage;
    TOnValBarcode OnValBarcode;
    TOnGETBarcode onGetBarcode;

    enum_DispenserMode Mode() const { return FMode; }
    void setMode(enum_DispenserMode m);
    double SoftVersion() const { return FSoftVersion; }
    void setSoftVersion(double v) { FSoftVersion = v; }

    // --- orders ----------------------------------------------------------------
    void Start(const QString& aPatientID, const QString& aPatientName, const QString& aBlisterId,
               const QString& aDoctorName, const QString& aDate, const QString& aReference, const QString& ModoInicio,
               const QString& MesCargaManual);
    void Start(const QString& strdata);
    // How many START orders went out on this link: a blister's number on
    // the machine. Whatever the machine reports (a close, a scan) is about
    // the blister of the last START, whichever run sent it.
    quint64 startsSent() const { return m_startsSent; }
    // Returns true when a charge order was sent (a dose with a name and pills).
    bool InitChargeFromDosis(const TDosis& aDosis);
    bool InitCargaString(const QString& strDosis);
    bool InitCargaStringV2(const QString& strDosis);
    bool InitChargeFromStr(const QString& strDosis);
    bool SendINIT(const QString& NumMedCar);
    void Set_Blister_Label(const QString& vLiterales);
    void ANS_ValBarcode(bool valido, const QString& errmes, int tError);
    void Close();
    void Cancel();
    void pause();
    void StartOver();
    void Reboot();
    bool CalibrarPantalla();
    bool SetiDmaquina(const QString& Idmaquina);
    bool SetConfig(int idioma, int sonido, int recuperacion, int carga);
    bool SetIP(const QString& mip, const QString& sip, const QString& dip, const QString& mskip, const QString& gatip);
    void DosisClear();

    // --- synchronous requests: false when no answer came in time ---------------
    bool Getstatus(enum_DispenserMode& S);
    bool Getversion(QString& v);
    bool GetHT(int& H, int& T);
    bool GetIP(QString& mip, QString& sip, QString& dip, QString& mskip, QString& gatip);
    bool GetConfig(int& idioma, int& sonido, int& recuperacion, int& carga);
    struct MachineInfo {
        QString idMaq, idDigi, contador, verPic, ver_uPc, ver_uBOOT, ver_kernel, ver_rootFS, ADCSensor, ADCSensi,
            ADCJSen, ADCTipo, NivSeg, TipoMaq;
    };
    bool GetINFO(MachineInfo& info);
    // The twenty diagnostics results in their order (USB, TPC, UART1, APP,
    // UART2, HUME, TEMP, SENPAS, SENSIB, ADC, TFT, TOUCH, Motor, LED red,
    // LED green, BUZZ, SWTAPA, SWPUERTA, SWREF, 24V).
    bool GetDiag(bool vlanzar, QStringList& results);

    bool ChargeIsClosed() const { return ach_completed; }
    void NextPill();
    void NextPosition();
    void OnNextPill() { NextPill(); }

    // Handles a received text: one or more messages each ended by "|".
    void GetMessage(const QString& msg);

Q_SIGNALS:
    // The machine's events as Qt signals, each emitted right after the event
    // member of the same meaning above. Screens subscribe here, with
    // themselves as the context object, so that a subscription ends when its
    // screen goes; the event members keep one owner each (the start-up and
    // the main window).
    void statusChanged(int code); // OnChangeStatus
    void positionChanged(int blisterPosition); // OnChangePosition
    void loadClosed(int idPaciente); // OnClose
    void barcodeValidated(const QString& idMedicamento, const QString& gtin); // OnValBarcode
    void barcodeRead(const QString& gtin); // onGetBarcode
    void stateChanged(const qorv::TArrayPastillas& counts, int total, int current, qorv::enum_DispenserMode mode,
                      const QString& productName); // OnChangeState

protected:
    // Sends one order through the transport hook.
    void send(const QString& msg);

    struct PendingAnswer {
        QString reply; // lower-case name of the awaited answer
        bool matchContains = false; // the name need only contain `reply`
        bool anyMessageCounts = false;
        qint64 sentAt = 0;
        bool done = false;
        bool anyMessage = false;
        bool abandoned = false;
        bool failed = false;
        // An earlier request that had given up took an answer of this kind
        // while this one waited: the two shared one answer.
        bool shadowed = false;
        QStringList fields;
        std::function<void()> wake;
    };
    using PendingPtr = std::shared_ptr<PendingAnswer>;
    // Registers a request for `reply` before its order is sent.
    PendingPtr expectAnswer(const QString& reply, bool matchContains = false);
    // Pumps a local event loop until the answer arrives, the connection is
    // lost or `timeoutMs` has passed. True when the answer arrived; false,
    // touching nothing, when the dispenser itself was destroyed meanwhile:
    // a caller that gets false must not use the dispenser either.
    bool awaitAnswer(const PendingPtr& p, int timeoutMs);
    // The connection is gone: every waiting request gives up at once.
    void failPendingAnswers();
    // Called for each received message before it is parsed.
    virtual void logReceived(const QString& message);

private:
    void handleMessage(const QString& message);
    bool completeAnswer(const QString& lowerName, const QStringList& fields);
    void purgeStale();
    bool setWorkingDose(int id, const QString& name, const QString& description, const QString& counts);
    bool sendCharge();
    bool parseCounts(const QStringList& fields, int from, TArrayPastillas& out) const;
    template <typename T>
    bool request(const QString& order, const QString& reply, T&& onAnswer);

    enum_DispenserMode FMode = dm_init;
    double FSoftVersion = 0;
    std::deque<PendingPtr> m_pending;
    quint64 m_startsSent = 0;
};

} // namespace qorv
