/*
 * Carries SIGTERM out of the signal handler through a pipe: the handler writes one byte, and a
 * notifier on the read end drains it and runs the callback kept in a single process-wide route.
 */
#include "base/EndOfSession.h"

#include "base/Log.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qorv {

namespace {

// The signal only writes a byte here; the event loop reads it.
int endOfSessionPipe[2] = {-1, -1};

extern "C" void endOfSessionSignalled(int)
{
    const char byte = 1;
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(endOfSessionPipe[1], &byte, 1);
    errno = saved;
}

struct EndOfSessionRoute {
    QPointer<QObject> context;
    std::function<void()> ended;
    QSocketNotifier* notifier = nullptr;
};

EndOfSessionRoute& endOfSessionRoute()
{
    static EndOfSessionRoute route;
    return route;
}

} // namespace

void onEndOfSession(QObject* context, std::function<void()> ended)
{
    EndOfSessionRoute& route = endOfSessionRoute();
    route.context = context;
    route.ended = std::move(ended);
    // Pipe and handler already exist, so swapping the route above is enough.
    if (route.notifier)
        return;
    // Non-blocking at both ends: a full pipe cannot stall the handler, and the draining read ends
    // once empty.
    if (::pipe2(endOfSessionPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        LogWrite(QStringLiteral(": the end of the session cannot be watched: no pipe"));
        return;
    }
    route.notifier = new QSocketNotifier(endOfSessionPipe[0], QSocketNotifier::Read);
    QObject::connect(route.notifier, &QSocketNotifier::activated, route.notifier, [] {
        char bytes[16];
        // Signals that pile up before this runs, say three bytes, give one call.
        while (::read(endOfSessionPipe[0], bytes, sizeof bytes) > 0) {}
        EndOfSessionRoute& r = endOfSessionRoute();
        LogWrite(QStringLiteral(": the system ends the session (SIGTERM)"));
        if (r.context && r.ended)
            r.ended();
    });
    // Installed last, so the handler finds the pipe open.
    struct sigaction action = {};
    action.sa_handler = endOfSessionSignalled;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace qorv
