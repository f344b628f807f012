#pragma once
// What the reminder device screen does, without widgets: connect to the
// serial reminder device, read which load it holds and what the patient did
// with each take, store that adherence on the load it names, and programme
// it with the current load's alarms.
#include "machine/DeviceProgramming.h"
#include "machine/Tomalert.h"
#include "rules/SharedUtils.h"

#include <functional>
#include <optional>

namespace qorv {

// The loads and patients behind the screen (the data module implements it).
class KaveltoStore {
public:
    virtual ~KaveltoStore() = default;
    // The patient's name; empty when there is none.
    virtual QString nombrePaciente(int idPaciente) = 0;
    // On the patient's load `refRecarga`: Adherencia_d = lista,
    // FechaRetornado_D = today (the return date itself is left alone).
    virtual AdherenciaGuardada guardarLectura(int idPaciente, int refRecarga, const QString& lista) = 0;
};

enum class KaveltoGuardado {
    Nada, // nothing to store: no reading, or the device holds the current load
    Guardado,
    NoGuardado // refused or failed; said to the pharmacist
};

class KaveltoSession {
public:
    KaveltoSession(TTomalert& driver, KaveltoStore& store, DeviceMessages& mensajes);

    KaveltoData datos; // the current load, from the opener
    std::function<void(int ms)> esperar;
    std::function<QDate()> hoy = [] { return QDate::currentDate(); };

    // What the screen shows.
    QString EdtPaciente, EdtBlister, lPaciente;
    std::optional<bool> modoDemo; // the device's demo mode, when known
    QString estado; // the outcome of the last step, for the status bar

    // Activation: the remembered port is connected, else the ports are
    // searched (the port found is given to `puertoEncontrado`).
    void Activar(const QString& puertoRecordado);
    // "Conectar": `puerto` must be one of `lista`; false when it was not
    // (the screen clears the box).
    bool Conectar(const QString& puerto, const QStringList& lista);
    bool Buscar();
    void Desconectar();
    bool LeerBlister();
    KaveltoGuardado GuardarBlister();
    bool ProgramarBlister();
    bool VerAlarmas();
    void Demo(bool activar);

    std::function<void(const QString&)> puertoEncontrado;
    std::function<void(int)> progresoLectura; // take rows read, never going back

private:
    KaveltoGuardado guardarLectura();
    bool programar();
    void pausa(int ms);
    bool conectado();
    TTomalert& m_drv;
    KaveltoStore& m_store;
    DeviceMessages& m_msg;
    // The take table holds a whole device record, whose numbers are these.
    bool m_lecturaDispositivo = false;
    int m_pacienteLeido = 0;
    int m_blisterLeido = 0;
};

} // namespace qorv
