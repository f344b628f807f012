#pragma once
// Driving modal dialogs from a test: the action runs once the dialog is the
// application's active modal widget (inside its own event loop).
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "support/TempProgramFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace qorv::test {

inline void whenModal(std::function<void(QWidget*)> action, int timeoutMs = 5000)
{
    auto* timer = new QTimer;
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
