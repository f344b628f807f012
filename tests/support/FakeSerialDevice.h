#pragma once
// A simulated serial device on the master side of a pseudo-terminal: the
// program under test opens portName() as its serial port. Every byte the
// program sends is recorded; a script answers each byte from the device's
// own thread (it may sleep, answer in pieces, or drop the line).
//
// portName() is a name of this device's own that leads to the terminal:
// the serial port library locks a port by its name, and terminal numbers
// are reused at once, so a test program opening /dev/pts/N could find the
// lock of another test program that has just let the same number go.
#include "support/WaitFor.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace qorv::test {

class FakeSerialDevice {
public:
    using Script = std::function<void(quint8 byte, FakeSerialDevice& device)>;

    explicit FakeSerialDevice(Script script = {})
        : m_script(std::move(script))
    {
        char name[128] = {};
        int master = -1;
        if (openpty(&master, &m_slave, name, nullptr, nullptr) != 0)
            return;
        m_master = master;
        termios t{};
        tcgetattr(m_slave, &t);
        cfmakeraw(&t);
        tcsetattr(m_slave, TCSANOW, &t);
        m_name = QString::fromLocal8Bit(name);
        if (m_dir.isValid()) {
            const QString link = m_dir.filePath(QStringLiteral("ttyFAKE"));
            if (::symlink(name, QFile::encodeName(link).constData()) == 0)
                m_name = link;
        }
        m_thread = std::thread([this] { run(); });
    }
    ~FakeSerialDevice()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        drop();
        if (m_slave >= 0)
            ::close(m_slave);
    }
    FakeSerialDevice(const FakeSerialDevice&) = delete;
    FakeSerialDevice& operator=(const FakeSerialDevice&) = delete;

    QString portName() const { return m_name; }
    void setScript(Script script)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script = std::move(script);
    }
    QByteArray received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    // The bytes received after the run of `leading` they start with (the
    // greeting a connection repeats until the device answers it).
    QByteArray receivedAfterLeading(char leading) const
    {
        const QByteArray all = received();
        qsizetype i = 0;
        while (i < all.size() && all.at(i) == leading)
            ++i;
        return all.mid(i);
    }
    // What the program wrote reaches the device's reading thread a moment
    // later: waits until the bytes received end with `tail`, at most `ms`
    // (a limit only a fault reaches).
    bool waitReceivedEndsWith(const QByteArray& tail, int ms = faultLimitMs()) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!received().endsWith(tail)) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    void clearReceived()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.clear();
    }
    // From the script: bytes to the program.
    void send(const QByteArray& bytes)
    {
        if (m_master >= 0)
            (void)::write(m_master, bytes.constData(), size_t(bytes.size()));
    }
    // The cable pulled: the program's port sees the line hang up.
    void drop()
    {
        const int fd = m_master.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

private:
    void run()
    {
        while (!m_stop) {
            const int fd = m_master;
            if (fd < 0)
                return;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
                continue;
            char buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                continue;
            for (ssize_t i = 0; i < n; ++i) {
                Script script;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_received.append(buf[i]);
                    script = m_script;
                }
                if (script)
                    script(quint8(buf[i]), *this);
            }
        }
    }

    Script m_script;
    std::atomic<int> m_master{-1};
    int m_slave = -1;
    QTemporaryDir m_dir;
    QString m_name;
    mutable std::mutex m_mutex;
    QByteArray m_received;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace qorv::test
