#pragma once
// The USB compliance device (a serial port): greeting 11 answered "OK",
// programme pieces as short byte messages with times in BCD, adherence of
// the previous blister read back as 36 characters. Every wait is bounded by
// `esperaMs`; a device silent past it is treated as absent.
#include "machine/SerialLink.h"

#include <QDateTime>
#include <QStringList>
#include <functional>
#include <memory>

namespace qorv {

// v 0..59 as (v div 10) * 16 + v mod 10; anything else FF.
quint8 BcdDispositivo(int v);

class TDosarionSerialCumpli {
public:
    explicit TDosarionSerialCumpli(std::unique_ptr<SerialLink> link = makeSerialLink());
    ~TDosarionSerialCumpli();

    // Waits; tests shorten them.
    int esperaMs = 5000; // a reply (greeting, adherence)
    int pausaSaludoMs = 200; // after the first greeting byte
    int pausaCeldaMs = 200; // between the cells of a programme
    int pausaDesconexionMs = 150;

    std::function<void(int)> OnStatusChange; // constatus
    std::function<void(const QString&)> OnChangeTraza; // a trace line
    std::function<void(const QString&, bool)> AlBuscarPuerto;
    std::function<void(int)> AlProgramar; // cell 1..28 sent

    QStringList ComDevices;
    QString ErrMes;
    bool IConectado = false;
    int constatus = 0;
    QString puerto() const { return m_puerto; }

    void LoadDevicesCom();
    bool Connect(const QString& puerto);
    bool BuscarDispositivo();
    void Disconnect();
    // Each returns false when nothing could be sent (not connected, a bad
    // value: ErrMes says which, or the port lost on the way).
    bool EnviarHora(const QDateTime& hora);
    bool EnviarFechaInicio(const QString& fecha); // "ddmm..."
    bool EnviarNumeroBlister(const QString& nblister); // 8 digits
    bool EnviarProgramacion(const QString& alarmas, const QString& Hde, const QString& hCo, const QString& Hce,
                            const QString& Hno);
    // The first 36 characters of the reply; empty when the device did not
    // give them all within the wait.
    QString LeerAdherencia();

private:
    void traza(const QString& linea);
    void estado(int s);
    bool enviar(const QByteArray& bytes);
    void perdido();
    std::unique_ptr<SerialLink> m_link;
    QString m_puerto;
};

} // namespace qorv
