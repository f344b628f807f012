#pragma once
// A FIFO planted under a name the program uses, for the tests of what the
// program does with one. Nothing the program does with it may hang the
// test: should anything still be waiting on it when the bound has passed,
// the FIFO's two ends are opened and closed again, which lets a waiting open
// (and the read after it) go on, and waited() says so. The bound is only a
// last resort against a hung test, never a measure of speed.
#include "support/WaitFor.h"

#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorv::test {

class PlantedFifo {
public:
    explicit PlantedFifo(const QString& path,
                         std::chrono::milliseconds bound = std::chrono::milliseconds(faultLimitMs()))
        : m_path(QFile::encodeName(path))
    {
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
        if (m_made)
            m_guard = std::thread([this, bound] { guard(bound); });
    }

    ~PlantedFifo() { done(); }

    PlantedFifo(const PlantedFifo&) = delete;
    PlantedFifo& operator=(const PlantedFifo&) = delete;

    bool made() const { return m_made; }

    // The test has what it came for: the guard stops. True when something
    // had to be freed from waiting on the FIFO.
    bool done()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_guard.joinable())
            m_guard.join();
        return m_waited;
    }

private:
    void guard(std::chrono::milliseconds bound)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, bound, [this] { return m_done; }))
            return;
        m_waited = true;
        // Freed until the test ends: each round lets one waiting open and
        // its read through (a reader sees the end once both ends close).
        while (!m_done) {
            lock.unlock();
            const int fd = ::open(m_path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (fd >= 0)
                ::close(fd);
            lock.lock();
            m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_done; });
        }
    }

    QByteArray m_path;
    bool m_made = false;
    bool m_done = false;
    bool m_waited = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_guard;
};

} // namespace qorv::test
