#pragma once
// Small routines the console's source files share (the console's own; not
// for other parts).
#include "base/Language.h"
#include "settings/Settings.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace qorv {

inline QString consoleText(const char* key, const char* def)
{
    return Lng(QString::fromLatin1(key), QString::fromUtf8(def));
}

// Sleeps on the calling thread while its events run.
inline void consolePause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(std::max(0, ms), &loop, &QEventLoop::quit);
    loop.exec();
}

// The sum of a counts list; 0 when a part is not a whole number.
inline int consoleSumCounts(const QString& counts)
{
    try {
        return SumaLista(counts);
    } catch (const ConversionError&) {
        return 0;
    }
}

inline bool consolePreferenceOn(const QString& name)
{
    return preferenceValue(name).trimmed() == QLatin1String("1");
}

// What the system said of a failed step (an English text of the system or
// of the program's own file routines), in the program's words for the
// operator; the system's own text goes to the log.
QString consoleReason(const QString& why);

inline QString consoleMachineDisconnectedText()
{
    return consoleText("ERR_MAQUINA_DESCONECTADA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA CONECTADA");
}

inline QString consoleMachineNotWaitingText()
{
    return consoleText("ERR_MAQUINA_ESPERA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA");
}

} // namespace qorv
