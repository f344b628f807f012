#pragma once
// The serial blister-reminder device (the Tomalert, "Kavelto" on screen): it
// holds the alarm times of a weekly blister's 28 cells and records when the
// patient answered each alarm. The driver connects (01 04 11, answered 05 or
// 0D, then 06), reads the patient and blister numbers and the take dump,
// programmes a new blister and switches the demo mode. Every wait for the
// device is bounded by `esperaMs`; a device silent past it is treated like
// one that does not answer.
#include "machine/SerialLink.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace qorv {

// One take (cell 0..27) of the device's record, or of a programme.
struct TomaTomalert {
    QString HoraToma; // alarm time as the device wrote it
    QString TomaAuxiliar; // two characters of the dump; "0"/"1" when programming
    QString Resultado; // three characters of the dump
    QString Horaresultado; // answer time as the device wrote it
    QDateTime HoraTomaD; // to the minute; invalid: none
    QDateTime HoraResultadoD; // to the minute; invalid: none, or earlier than the alarm
    int Toma = 0;
    std::optional<double> nTiempoRespuesta; // seconds (60 m + 1 for m minutes late)
    QString tratado; // "0": cell not in use
};

// A take dump (the device's text answer to 03) parsed so far.
struct VolcadoTomalert {
    QList<TomaTomalert> tomas; // complete take blocks, in the dump's order
    // The end mark "|" came and at least one byte after it: the summary
    // below is read.
    bool completo = false;
    int Repeticion_Beep = 0;
    int Intervalo = 0;
    int Repeticion_Total = 0;
    QDate PrimerDia;
};

// The delay stored for an alarm the patient never answered: longer than
// any allowed one.
inline constexpr double kTomalertSinRespuesta = 1e9;

VolcadoTomalert ParsearVolcadoTomalert(const QByteArray& texto);
// A device time ("yy/m/d h:nn[:ss]", two-digit year), to the minute;
// invalid when it does not parse.
QDateTime HoraTomalert(const QString& texto);
// The 28-cell adherence list of a take table: "-;" for a cell not in use,
// "1;" when answered within `tiempo` minutes (or without alarm time), "0;"
// otherwise.
QString CalcAdherenciaTomalert(const QList<TomaTomalert>& tomas, int tiempo);

class TTomalert {
public:
    explicit TTomalert(std::unique_ptr<SerialLink> link = makeSerialLink());
    ~TTomalert();

    // Waits; tests shorten them.
    int esperaMs = 5000; // longest wait for any answer
    int pausaSaludoMs = 200; // after the greeting 11
    int pausaCortaMs = 150; // between 01 and 04, after 10, after each clock value
    int pausaRelojMs = 1000; // after the clock, before a programme
    int pausaDemoMs = 50;
    // A whole take dump is some 2.5 kB (under 3 s at 9600 baud): one that
    // goes on past either bound is refused.
    int volcadoMaxMs = 10000;
    static constexpr int kVolcadoMaxBytes = 8192;
    // A reply whose content is not examined (a number written).
    static constexpr int kRespuestaMaxBytes = 64;

    std::function<void(int)> OnStatusChange; // constatus
    std::function<void(const QString&)> OnChangeTraza; // a trace line (also in Memo)
    std::function<void()> OnSendInfo; // a number or a programmed take sent
    std::function<void(int filas)> OnParse; // take rows parsed so far
    std::function<void()> OnFinParse; // the whole dump parsed
    std::function<void(const QString&, bool)> AlBuscarPuerto;
    std::function<QDateTime()> ahora = [] { return QDateTime::currentDateTime(); };

    int Repeticion_Beep = 0;
    int Intervalo = 0;
    int Repeticion_Total = 0;
    int Primer_Alveolo = 0; // 0-based
    QDate PrimerDia;

    // The take table, in Toma order: a dump read fills it; a programme sends
    // it.
    QList<TomaTomalert> CDSTomas;
    // The last dump read ended with its end mark and 28 takes.
    bool lecturaCompleta = false;

    QStringList ComDevices;
    QStringList Memo;
    QString ErrMes;
    bool IConectado = false;
    int constatus = 0; // 0 disconnected, 1 connected, 2 connecting, 3 searching
    QString puerto() const { return m_puerto; }

    void LoadDevicesCom();
    bool Connect(const QString& puerto);
    // The first port that answers stays open, its handshake not done.
    bool BuscarDispositivo();
    void Disconnect();
    // The device's numbers (10 characters); empty when it did not give them
    // all within the wait.
    QString Leer_nBlister();
    QString Leer_nPaciente();
    bool Set_nBlister(const QString& vnblister);
    bool Set_nPaciente(const QString& vnPaciente);
    bool Set_time();
    // Reads the take dump into CDSTomas; true when it came whole.
    bool Get_Blister_info();
    // Sends the clock, CDSTomas and the programme settings; false (ErrMes
    // set) when the device stopped answering or the port was lost.
    bool Set_Blister_info();
    bool ActiveModeDemo();
    bool DesActiveModeDemo();
    // The device's demo mode; empty when it did not answer.
    std::optional<bool> ModeDemo();
    QString Calc_Adherencia(int tiempo) const { return CalcAdherenciaTomalert(CDSTomas, tiempo); }

private:
    void traza(const QString& linea);
    void reemplazarTraza(const QString& linea);
    void estado(int s);
    bool escribir(const QByteArray& bytes);
    int leerByte(int ms);
    QByteArray leerRespuesta();
    void purgar();
    void mudo();
    void perdido();
    bool saludar(const QString& puerto, int estadoBusqueda);
    QString leerNumero(char orden, const QString& texto);
    bool fijarNumero(char orden, const QString& valor);
    bool valorConAcuse(const QByteArray& bytes);

    std::unique_ptr<SerialLink> m_link;
    QString m_puerto;
    QString m_abierto; // the port the link holds open
    QByteArray m_rx;
};

} // namespace qorv
