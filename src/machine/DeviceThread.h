#pragma once
// A device conversation off the screen's thread. The driver (and its serial
// port) lives on a thread of its own; run() hands it work and keeps the
// screen's events going (repaints, progress, trace) until the work ends.
// From the device thread, messages and the database are reached on the
// screen's thread (onScreen) and screen updates are posted (post).
#include "machine/DeviceProgramming.h"
#include "machine/Kavelto.h"

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>

namespace qorv {

class DeviceThread {
public:
    DeviceThread(); // from the screen's thread
    ~DeviceThread(); // ends the thread after its work

    // Runs `work` on the device thread; returns when it is done. An
    // exception of the work reaches the caller.
    void run(const std::function<void()>& work);
    // The same without running the screen's events meanwhile: only for work
    // that never waits for the screen (creating or freeing a driver).
    void runBlocking(const std::function<void()>& work);
    // Runs `fn` on the screen's thread and waits for it (directly when
    // already there).
    void onScreen(const std::function<void()>& fn);
    // Hands `fn` to the screen's thread without waiting.
    void post(const std::function<void()>& fn);
    bool busy() const { return m_busy; }
    QThread* thread() { return &m_thread; }

private:
    QThread m_thread;
    std::unique_ptr<QObject> m_worker; // lives on m_thread
    std::unique_ptr<QObject> m_screen; // lives on the screen's thread
    bool m_busy = false;
};

// The screen's messages, shown on the screen's thread.
class DeviceMessagesOnScreen final : public DeviceMessages {
public:
    DeviceMessagesOnScreen(DeviceMessages& inner, DeviceThread& thread)
        : m_inner(inner)
        , m_thread(thread)
    {
    }
    void error(const QString& texto) override;
    void aviso(const QString& texto) override;
    bool confirmar(const QString& texto) override;

private:
    DeviceMessages& m_inner;
    DeviceThread& m_thread;
};

// The reminder device screen's loads, read and stored on the screen's
// thread (the database connection belongs to it).
class KaveltoStoreOnScreen final : public KaveltoStore {
public:
    KaveltoStoreOnScreen(KaveltoStore& inner, DeviceThread& thread)
        : m_inner(inner)
        , m_thread(thread)
    {
    }
    QString nombrePaciente(int idPaciente) override;
    AdherenciaGuardada guardarLectura(int idPaciente, int refRecarga, const QString& lista) override;

private:
    KaveltoStore& m_inner;
    DeviceThread& m_thread;
};

// The programming dialog's loads, the same way.
class DeviceLoadSourceOnScreen final : public DeviceLoadSource {
public:
    DeviceLoadSourceOnScreen(DeviceLoadSource& inner, DeviceThread& thread)
        : m_inner(inner)
        , m_thread(thread)
    {
    }
    std::optional<DeviceLoadView> carga(int idPaciente, int refRecarga) override;
    QString paciente(int idPaciente) override;
    AdherenciaGuardada guardar(const DeviceAdherence& adherencia) override;
    QString rechazoPaciente(int idPaciente) override;

private:
    DeviceLoadSource& m_inner;
    DeviceThread& m_thread;
};

} // namespace qorv
