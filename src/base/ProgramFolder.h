#pragma once
// Where the program keeps its files. Every path of the program derives
// from programFolder(), so tests can run in a temporary folder of their own.
#include <QString>

namespace qorv {

// The executable's folder, or the folder named by QORV_HOME when it is set.
QString programFolder();

// A file in the program folder. Windows names were case-insensitive, so an
// existing file whose name differs only in letter case is returned instead
// of a second file with another case.
QString programFile(const QString& name);

// Resolves `name` inside `folder` without regard to letter case; returns
// folder/name as given when no such file exists.
QString findFileNoCase(const QString& folder, const QString& name);

// The running executable's file name (for instance "Qorv"); tests may
// override it to exercise the other edition.
QString executableName();
void setExecutableNameOverride(const QString& name);

// The executable's file name without its extension ("Qorv.EXE" -> "Qorv").
QString executableBaseName();

// The program folder joined with the executable's base name and `suffix`
// (".log", ".ini", ".Mlog"): what "the executable's path with another
// extension" was on Windows.
QString executableSibling(const QString& suffix);

// The programs of the installation are built into one folder: the folder of
// the running executable (tests point it at a folder of their own).
QString executableFolder();
void setExecutableFolderOverride(const QString& folder);

// The Linux name of a program that the Windows installation named with
// ".exe": "update.exe" is "Update", "Qorv.exe" "Qorv", "Qorv_Dosarion.exe"
// "Qorv_Dosarion", "Setup.exe" "Setup" (letter case of the input aside);
// any other name loses its ".exe".
QString platformProgramName(const QString& windowsName);
// That program beside the running one.
QString siblingProgram(const QString& windowsName);

} // namespace qorv
