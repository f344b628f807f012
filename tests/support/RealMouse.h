#pragma once
// Real mouse events through the X server (xdotool), for the few screens
// whose fault showed only with a pointer a person moves: a list that pops
// up and closes on the click that picks its item. The offscreen platform
// never delivers that click. Usable only on the xcb platform with xdotool
// installed; tests skip otherwise.
#include "support/WaitFor.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace qorv::test {

inline bool realMouseAvailable()
{
    return QGuiApplication::platformName() == QLatin1String("xcb")
        && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// Counts the button releases the X server hands this program's windows:
// xdotool returns once it has sent the click, not once it arrived.
class ReleasesSeen : public QObject {
public:
    ReleasesSeen() { qApp->installEventFilter(this); }
    ~ReleasesSeen() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && event->spontaneous() && watched->isWindowType())
            ++count;
        return false;
    }
};

// Moves the pointer to `at` (in `w`'s coordinates) and clicks there once or
// twice, as fast as a double-click; returns once the program has had each
// click and run what it queued. Whatever the click starts on a thread or a
// timer, the caller waits for.
inline bool realClick(QWidget* w, QPoint at, int clicks = 1)
{
    const QPoint g = w->mapToGlobal(at);
    QStringList args{QStringLiteral("mousemove"), QString::number(g.x()), QString::number(g.y()),
                     QStringLiteral("click")};
    if (clicks > 1)
        args << QStringLiteral("--repeat") << QString::number(clicks) << QStringLiteral("--delay")
             << QStringLiteral("80");
    args << QStringLiteral("1");
    ReleasesSeen seen;
    QProcess::execute(QStringLiteral("xdotool"), args);
    const bool came = waitFor([&] { return seen.count >= clicks; });
    flushEvents();
    return came;
}

// A window manager on the test's display for as long as it lives, as a
// pharmacy's desktop has one: it frames, stacks and focuses the program's
// windows, and the first click on a window that is not active goes through
// it. One that already manages the display is used; otherwise openbox is
// started and waited for until it frames a probe window (it took over,
// rather than its process merely running). `why` says why there is none.
class WindowManager {
public:
    WindowManager()
    {
        if (!realMouseAvailable()) {
            why = QStringLiteral("needs the xcb platform and xdotool");
            return;
        }
        // A manager that follows the desktop standards answers for its
        // desktops; the bare X server does not.
        QProcess ask;
        ask.setStandardOutputFile(QProcess::nullDevice());
        ask.setStandardErrorFile(QProcess::nullDevice());
        ask.start(QStringLiteral("xdotool"), {QStringLiteral("get_desktop")});
        if (ask.waitForFinished(faultLimitMs()) && ask.exitStatus() == QProcess::NormalExit && ask.exitCode() == 0)
            return;
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty()) {
            why = QStringLiteral("no window manager runs and openbox is not installed");
            return;
        }
        m_process = std::make_unique<QProcess>();
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(QProcess::nullDevice());
        m_process->start(openbox, {QStringLiteral("--sm-disable")});
        if (!m_process->waitForStarted()) {
            why = QStringLiteral("openbox did not start");
            m_process.reset();
            return;
        }
        QWidget probe;
        probe.setWindowTitle(QStringLiteral("window manager probe"));
        probe.resize(120, 80);
        probe.show();
        // A manager reparents a new window into a frame of its own.
        if (!waitFor([&probe] { return probe.windowHandle() && !probe.windowHandle()->frameMargins().isNull(); }))
            why = QStringLiteral("openbox started but does not manage the display");
        probe.close();
        flushEvents();
    }
    ~WindowManager()
    {
        if (m_process) {
            m_process->terminate();
            m_process->waitForFinished();
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool running() const { return why.isEmpty(); }
    QString why;

private:
    std::unique_ptr<QProcess> m_process;
};

} // namespace qorv::test
