#pragma once
// Driving modal dialogs from a test: whenModal and its kin (ModalHooks.h)
// run an action once the next dialog is the application's active modal
// widget (inside its own event loop).
#include "app/ui/QorvForm.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "support/ModalHooks.h"
#include "support/TempProgramFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include <functional>
#include <memory>

namespace qorv::test {

inline QString logText()
{
    QFile f(LogFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// The smallest screen a pharmacy works on.
inline const QSize kLaptopScreen(1366, 768);

// What of a window a pharmacist cannot reach on the test's screen: the
// window itself when its frame, once a window manager has framed it (a
// title bar counted where the platform reports none), does not lie inside
// the room the desktop leaves (the screen less its panels); and every shown
// button (by object name or text) that lies outside that room or is cut off
// by a parent. A button in the content of a scroll area counts as
// reachable: scrolling brings it in.
inline QStringList unreachableOnLaptop(QWidget* window)
{
    QStringList out;
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), kLaptopScreen);
    const QRect frame = formbehaviour::framedGeometry(window);
    if (!window->isMaximized() && !room.contains(frame))
        out << QStringLiteral("%1 framed at %2,%3 %4 x %5 outside %6,%7 %8 x %9")
                   .arg(QString::fromLatin1(window->metaObject()->className()))
                   .arg(frame.left())
                   .arg(frame.top())
                   .arg(frame.width())
                   .arg(frame.height())
                   .arg(room.left())
                   .arg(room.top())
                   .arg(room.width())
                   .arg(room.height());
    // Where the window's client area will sit: below its title bar.
    const QPoint origin(window->geometry().left(),
                        frame.bottom() - (window->frameGeometry().bottom() - window->geometry().bottom())
                            - window->height() + 1);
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
        if (inside && !room.contains(r.translated(origin)))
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
