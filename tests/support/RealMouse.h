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
    QStringList args{QStringLiteral("mousemove"), QString::number(g.x()), QString::number(g.y()), QStringLiteral("click")};
    if (clicks > 1)
        args << QStringLiteral("--repeat") << QString::number(clicks) << QStringLiteral("--delay") << QStringLiteral("80");
    args << QStringLiteral("1");
    ReleasesSeen seen;
    QProcess::execute(QStringLiteral("xdotool"), args);
    const bool came = waitFor([&] { return seen.count >= clicks; });
    flushEvents();
    return came;
}

} // namespace qorv::test
