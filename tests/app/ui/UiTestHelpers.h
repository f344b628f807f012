#pragma once
// Driving modal dialogs from a test: the action runs once the dialog is the
// application's active modal widget (inside its own event loop).
#include "support/ModalHooks.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "support/TempProgramFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QScrollArea>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include <functional>
#include <memory>

namespace qorv::test {

inline void whenModal(std::function<void(QWidget*)> action, int timeoutMs = 5000)
{
    auto* timer = newModalHook();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action, clock, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

inline QString logText()
{
    QFile f(LogFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Lets queued events run (deferred layout and visibility updates).
inline void settle(int ms = 20)
{
    QElapsedTimer t;
    t.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (t.elapsed() < ms);
}

// The smallest screen a pharmacy works on.
inline const QSize kLaptopScreen(1366, 768);
// A window manager's title bar above a window: offscreen windows have none,
// so it is counted where the platform reports no frame.
inline constexpr int kTitleBar = 30;

// What of a window a pharmacist cannot reach on a 1366 x 768 screen: the
// window itself when it is larger (its title bar counted), and every shown button (by object name or
// text) that lies outside the window or is cut off by a parent. A button in
// the content of a scroll area counts as reachable: scrolling brings it in.
inline QStringList unreachableOnLaptop(QWidget* window)
{
    QStringList out;
    QRect frame = window->frameGeometry();
    const int titleBar = frame.top() == window->geometry().top() ? kTitleBar : 0;
    frame.setTop(frame.top() - titleBar);
    if (frame.width() > kLaptopScreen.width() || frame.height() > kLaptopScreen.height())
        out << QStringLiteral("%1 is %2 x %3")
                   .arg(QString::fromLatin1(window->metaObject()->className()))
                   .arg(frame.width())
                   .arg(frame.height());
    const QRect screen(QPoint(0, 0), kLaptopScreen);
    // Where the window's client area sits: below its title bar, which a
    // window manager keeps on the screen.
    QPoint origin = window->geometry().topLeft();
    if (titleBar)
        origin.setY(std::clamp(origin.y(), titleBar, std::max(titleBar, kLaptopScreen.height() - window->height())));
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(window) || b->window() != window)
            continue;
        bool scrolled = false;
        bool inside = true;
        QRect r = b->rect();
        QWidget* w = b;
        while (w != window) {
            QWidget* parent = w->parentWidget();
            r.translate(w->pos());
            if (qobject_cast<QScrollArea*>(parent ? parent->parentWidget() : nullptr)) {
                scrolled = true; // the scroll area's viewport: reachable by scrolling
                break;
            }
            if (!parent->rect().contains(r)) {
                inside = false;
                break;
            }
            w = parent;
        }
        if (scrolled)
            continue;
        // The window's own place on the screen.
        if (inside && !screen.contains(r.translated(origin)))
            inside = false;
        if (!inside)
            out << (b->objectName().isEmpty() ? b->text() : b->objectName());
    }
    return out;
}

// A program folder of the test's own, run as the full edition with the log
// on and an empty translation list.
class FullEditionTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        setExecutableNameOverride(QStringLiteral("Qorv"));
        LogSetEnabled(true);
        CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
    }
    void TearDown() override
    {
        setIdioma(0);
        LogSetEnabled(false);
        setExecutableNameOverride(QString());
    }
};

} // namespace qorv::test
