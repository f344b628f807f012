/*
 * Locates a companion executable beside the running program and launches it detached, so the
 * caller goes on without waiting for it. The presence test and the launch take their path from the
 * same function, so they look at the same file.
 */
#include "settings/HistoryTool.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "settings/Preferences.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace qorv {

QString historyToolPath()
{
    return siblingProgram(QStringLiteral("Qorv_HistDB.exe"));
}

bool historyToolPresent()
{
    return QFileInfo(historyToolPath()).isFile();
}

bool IniciarHistorizador(QString* error)
{
    if (error)
        error->clear();
    const QString tool = historyToolPath();
    if (!historyToolPresent())
        return false;
    LogWrite(QStringLiteral(": BOOT: Ejecucion del programa de actualizaciones  (Qorv_HistDB.exe)"));
    // Without a loaded Preferences object the country falls back to "0", so the tool still gets
    // four arguments in the same positions.
    const QString pais = Preferences ? Preferences->Pais : QStringLiteral("0");
    const QStringList args{QStringLiteral("Qorv"), QString::number(Idioma()), pais, QStringLiteral("1")};
    if (!QProcess::startDetached(tool, args)) {
        if (error)
            *error = Lng(QStringLiteral("ERR_PROGRAMA_NO_ARRANCA"),
                         QStringLiteral("NO SE HA PODIDO EJECUTAR EL PROGRAMA"))
                + QStringLiteral(": ") + tool;
        return false;
    }
    return true;
}

} // namespace qorv
