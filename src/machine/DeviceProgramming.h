#pragma once
// What the reminder-device programming dialog does, without widgets: write a
// load's programme on an NFC card or the USB compliance device after taking
// the previous load's adherence from it, and read that adherence back.
#include "machine/ComplianceDevice.h"
#include "machine/DeviceProgramme.h"
#include "machine/NfcReader.h"

#include <QDate>
#include <QStringList>
#include <functional>
#include <optional>

namespace qorv {

// A load as the dialog shows it.
struct DeviceLoadView {
    QString paciente; // reference, two blanks, name
    QString deviceSerial;
    QString horas[4]; // "HHNN"
    QDate fechaInicio;
    QString usoAlveolo; // 28-cell list
};

class DeviceLoadSource {
public:
    virtual ~DeviceLoadSource() = default;
    virtual std::optional<DeviceLoadView> carga(int idPaciente, int refRecarga) = 0;
    virtual QString paciente(int idPaciente) = 0; // reference, two blanks, name; empty when unknown
    // Stores a device's adherence on the load it names (card: codes as read;
    // USB: codes already mapped).
    virtual AdherenciaGuardada guardar(const DeviceAdherence& adherencia) = 0;
    // Empty while patient `idPaciente` may get a programme; else why not
    // (deleted or pseudonymised at another workstation since the programme
    // was built from its load, with its device's serial).
    virtual QString rechazoPaciente(int /*idPaciente*/) { return {}; }
};

// What the grid shows after a read or a programme.
struct DeviceGrid {
    QString lIdBlister;
    QString paciente;
    QString deviceSerial;
    QString horas[4];
    QString talarm;
    QStringList dias; // 7 captions
    QString marcadas; // 28 "1"/"0": ticked cells
    QString colores; // 28 codes shown ("1" green, "0"/"2" red, "3" yellow, "4" white, " " none)
    int primeraCelda = 0; // 1..28, 0 none
    bool leyenda = false;
    // A type "02" programme: one row per alarm.
    struct Alarma {
        QDate fecha;
        QString hora;
        bool hayAlarma = false;
    };
    QList<Alarma> alarmas;
    QString talarm2;
};

class DeviceMessages {
public:
    virtual ~DeviceMessages() = default;
    virtual void error(const QString& texto) = 0;
    virtual void aviso(const QString& texto) = 0;
    virtual bool confirmar(const QString& texto) = 0;
};

class DeviceProgramming {
public:
    DeviceProgramming(DeviceLoadSource& fuente, DeviceMessages& mensajes);

    QString vprog; // programming mode: the load's type "01" text
    bool modoTaller = false; // "-TODO": the write check shows both texts
    QByteArray claveTarjeta = QByteArray(6, '\xFF'); // the cards' key (setting)
    std::function<void(int ms)> esperar; // pauses between device steps
    std::function<QDate()> hoy = [] { return QDate::currentDate(); };
    std::function<QDateTime()> ahora = [] { return QDateTime::currentDateTime(); };

    DeviceGrid grid;

    // NFC (the reader must have been polled).
    bool ProgramarNFC(NfcReader& lector);
    void LeerProgramacionNFC(NfcReader& lector);
    void LeerAdherenciaNFC(NfcReader& lector, bool grabar);
    // USB.
    bool ProgramarUSB(TDosarionSerialCumpli& usb);
    void LeerAdherenciaUSB(TDosarionSerialCumpli& usb, bool grabar);
    // Lays a programme text out on the grid.
    void MostrarPrograma(const QString& programa);

private:
    // False, said, when the programme's patient may no longer get it.
    bool pacienteAdmitido();
    QString leerTarjeta(NfcReader& lector);
    bool escribirTarjeta(NfcReader& lector, const QString& s);
    bool autorizar(NfcReader& lector);
    void guardar(const DeviceAdherence& a);
    void limpiar();
    void pausa(int ms);
    DeviceLoadSource& m_fuente;
    DeviceMessages& m_msg;
};

// "255,255,..." as six key bytes; the factory key for anything else.
QByteArray ClaveTarjetaDeTexto(const QString& texto, bool* ok = nullptr);
QStringList ClaveComoTextos(const QByteArray& clave);

} // namespace qorv
