#pragma once
// Real mouse events through the X server (xdotool), for the few screens
// whose fault showed only with a pointer a person moves: a list that pops
// up and closes on the click that picks its item. The offscreen platform
// never delivers that click. Usable only on the xcb platform with xdotool
// installed; tests skip otherwise.
#include <QApplication>
#include <QElapsedTimer>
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

inline void pumpEvents(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}

// Moves the pointer to `at` (in `w`'s coordinates) and clicks there once or
// twice, as fast as a double-click.
inline void realClick(QWidget* w, QPoint at, int clicks = 1)
{
    const QPoint g = w->mapToGlobal(at);
    QStringList args{QStringLiteral("mousemove"), QString::number(g.x()), QString::number(g.y()), QStringLiteral("click")};
    if (clicks > 1)
        args << QStringLiteral("--repeat") << QString::number(clicks) << QStringLiteral("--delay") << QStringLiteral("80");
    args << QStringLiteral("1");
    QProcess::execute(QStringLiteral("xdotool"), args);
    pumpEvents(300);
}

} // namespace qorv::test
