#pragma once
// The full edition's own load-file console, shown on the program's machine
// link and filling nothing, as it stands behind every screen of the main
// window: it hears every message the machine sends while another screen
// fills a blister.
#include "base/IniFile.h"
#include "base/IniKey.h"
#include "base/ProgramFolder.h"
#include "loading/console/LoadFileConsole.h"

#include <QDir>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <utility>

namespace qorv::test {

// `said` collects what the console tells its operator.
inline std::unique_ptr<LoadFileConsole> idleLoadConsole(TDM* dm, TDispenserTCP* machine, QStringList* said)
{
    const QString in = QDir(programFolder()).filePath(QStringLiteral("Interface/IN"));
    const QString out = QDir(programFolder()).filePath(QStringLiteral("Interface/OUT"));
    QDir().mkpath(in);
    QDir().mkpath(out);
    IniFile ini(ownIniPath());
    for (const auto& [key, value] :
         std::initializer_list<std::pair<const char*, QString>>{{"DIRCARGA", in},
                                                                {"DIRLOGTRATA", out},
                                                                {"DBEXITS", QStringLiteral("1")},
                                                                {"SAVECARDB", QStringLiteral("1")},
                                                                {"IRSERVICIO", QStringLiteral("0")}})
        ini.writeString(QStringLiteral("VERSION"), QString::fromLatin1(key), value);
    auto console = std::make_unique<LoadFileConsole>();
    console->setMachine(machine);
    console->setDataModule(dm);
    console->hooks.showError = [said](const QString& t) { *said << t; };
    console->hooks.showWarning = [said](const QString& t) { *said << t; };
    console->show();
    return console;
}

} // namespace qorv::test
