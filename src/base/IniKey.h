#pragma once
// The program's two INI files and one key of them with its default, so that
// no caller spells a key or a default twice. The keys the base itself reads
// (the log switch, the cipher key) are declared here; every other key of the
// program is declared with the settings that own it (app/Settings.h).
#include <QString>

namespace qorv {

// The program's own INI: named after the executable with ".ini" (Qorv.ini
// for the full edition, Qorv_Dosarion.ini under the shipped name).
QString ownIniPath();
// The shared Qorv.ini, also read by the updater. One file with the own INI
// for the full edition.
QString sharedIniPath();
// Its name as the program writes it ("Qorv.ini"); read under any case.
QString sharedIniName();
// Where the versions that describe the main database `databasePath` (its
// schema BD, its catalogue MED and GTIN) are recorded: the Qorv.ini in the
// database's folder when that is not the program folder, else the shared
// Qorv.ini. Whoever reads or writes them falls back to the shared Qorv.ini
// when that file does not exist.
QString databaseVersionsIniPath(const QString& databasePath);

enum class IniScope { Own, Shared };

// One key of one of the two INI files with its default. The default of an
// enciphered key is the plain value: read such keys with readEnciphered(),
// never by deciphering read().
struct IniKey {
    IniScope scope;
    QString section;
    QString name;
    QString def;

    QString path() const;
    QString read() const; // the default when the file or key is missing
    int readInt() const; // the default (as an integer) when missing or not an integer
    int readInt(int def) const; // with another default (LENGUAJE is read with -1 and with 0)
    bool write(const QString& value) const;
    bool write(int value) const;
    // A key stored with the program's text cipher: the stored text
    // deciphered; the default when the key is missing or empty or does not
    // decipher (logged by name, never by value). A value stored empty
    // (noise alone) reads back empty.
    //
    // These two live with the cipher (base/TextCipher.cpp): the cipher reads
    // its key through IniKey and the log its switch, so the key itself
    // needs neither of them.
    QString readEnciphered() const;
    // Stores `plain` enciphered; false when it cannot be enciphered or the
    // file cannot be written (the stored value is then left as it was).
    bool writeEnciphered(const QString& plain) const;
};

// The keys are plain globals: read them from functions, not from the
// initializers of other globals.
namespace inikeys {
// Qorv.ini, [TALLER]
extern const IniKey WorkshopTest; // TEST 0: workshop mode, log on
// Qorv.ini, [VERSION]
extern const IniKey LogSwitch; // LOG 0
// The program's own INI, [VERSION] (the console edition's settings file)
extern const IniKey LogSwitchOwn; // LOG 0: 1 turns the log on as LOG of Qorv.ini does
extern const IniKey LogMaxKb; // LOGMAXKB 10240: size in KiB at which a log file is set aside
extern const IniKey CipherKey; // CIPHERKEY: key of the program's text cipher
} // namespace inikeys

} // namespace qorv
