/*
 * Gathers the load-file options from the program's INI file and the preferences into one struct,
 * and hands out the one AES line cipher that readers and writers use by default.
 */
#include "loading/format/LoadFileSettings.h"

#include "base/IniFile.h"
#include "base/ProgramFolder.h"
#include "machine/MachineCipher.h"
#include "settings/Settings.h"

namespace qorv {

namespace {

IniKey ownKey(const char* name, const char* def)
{
    return IniKey{IniScope::Own, QStringLiteral("VERSION"), QString::fromLatin1(name), QString::fromLatin1(def)};
}

class AesLineCipher final : public LoadFileLineCipher {
public:
    QString encrypt(const QString& line, const QString& key) override { return m_aes.encrypt(line, key); }
    std::optional<QString> decrypt(const QString& text, const QString& key) override
    {
        return m_aes.decrypt(text, key, key);
    }

private:
    Aes128MachineCipher m_aes;
};

} // namespace

LoadFileSettings LoadFileSettings::fromIni()
{
    LoadFileSettings s;
    s.folder = ownKey("DIRCARGA", "").read();
    if (s.folder.isEmpty())
        s.folder = programFolder();
    // Just the number 1 switches it on; 0, 2 or another number leaves it off.
    s.encipher = ownKey("IENCRIPT", "0").readInt() == 1;
    s.controlMedi = ownKey("ICONTROLMEDI", "0").readInt() == 1;
    s.lineKey = ownKey("LINEKEY", kDefaultLoadFileLineKey).readEnciphered();
    // The preference wins; the INI is asked for the country just when the preference is empty.
    const QString pais = preferenceValue(QStringLiteral("Pais"));
    s.country = pais.isEmpty() ? inikeys::Country.read() : pais;
    return s;
}

LoadFileLineCipher& defaultLoadFileLineCipher()
{
    // Made on the first call and shared by every caller after it.
    static AesLineCipher cipher;
    return cipher;
}

} // namespace qorv
