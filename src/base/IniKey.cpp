/*
 * Turns a key's scope into a file path and hands each read or write to a temporary IniFile on that
 * path. The path is worked out again at every call and a key holds only its description, so
 * callers have nothing to open, close or flush.
 */
#include "base/IniKey.h"

#include "base/IniFile.h"
#include "base/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>

namespace qorv {

QString ownIniPath()
{
    return executableSibling(QStringLiteral(".ini"));
}

QString sharedIniName()
{
    return QStringLiteral("Qorv.ini");
}

QString sharedIniPath()
{
    return programFile(sharedIniName());
}

QString databaseVersionsIniPath(const QString& databasePath)
{
    // A relative database path is resolved against the current working directory.
    const QString folder = QFileInfo(databasePath).absolutePath();
    // Compared as QDir, not as text, so a trailing slash does not make the program folder look
    // like another one.
    if (QDir(folder) != QDir(programFolder()))
        return findFileNoCase(folder, sharedIniName());
    return sharedIniPath();
}

QString IniKey::path() const
{
    return scope == IniScope::Own ? ownIniPath() : sharedIniPath();
}

QString IniKey::read() const
{
    return IniFile(path()).readString(section, name, def);
}

int IniKey::readInt() const
{
    int d = 0;
    // Defaults are stored as text: LogMaxKb's "10240" becomes 10240 here and is what readInt(d)
    // falls back to.
    parseIniInteger(def, &d);
    return readInt(d);
}

int IniKey::readInt(int d) const
{
    return IniFile(path()).readInteger(section, name, d);
}

bool IniKey::write(const QString& value) const
{
    return IniFile(path()).writeString(section, name, value);
}

bool IniKey::write(int value) const
{
    return IniFile(path()).writeInteger(section, name, value);
}

namespace inikeys {
const IniKey WorkshopTest{IniScope::Shared, QStringLiteral("TALLER"), QStringLiteral("TEST"), QStringLiteral("0")};
const IniKey LogSwitch{IniScope::Shared, QStringLiteral("VERSION"), QStringLiteral("LOG"), QStringLiteral("0")};
// Differs from LogSwitch only in scope; when both INI paths are the same file, the two keys read
// the same entry.
const IniKey LogSwitchOwn{IniScope::Own, QStringLiteral("VERSION"), QStringLiteral("LOG"), QStringLiteral("0")};
// 10 MiB keeps weeks of an ordinary day's lines and still opens in an editor.
const IniKey LogMaxKb{IniScope::Shared, QStringLiteral("VERSION"), QStringLiteral("LOGMAXKB"), QStringLiteral("10240")};
// The key every stored enciphered value of existing installations was
// written with; an installation may choose its own.
const IniKey CipherKey{IniScope::Shared, QStringLiteral("VERSION"), QStringLiteral("CIPHERKEY"),
                       QStringLiteral("/k4mwRtepYgHu7sd")};
} // namespace inikeys

} // namespace qorv
