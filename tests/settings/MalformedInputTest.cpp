// Files and stored texts the program reads (INI files, the language file,
// the password policy row, enciphered settings, stored password hashes, the
// pharmacy address) cut short or damaged: every reader must take what it
// can and fall back on its default, never index past the end.
#include "base/IniFile.h"
#include "base/Language.h"
#include "base/TextCipher.h"
#include "settings/PasswordHash.h"
#include "settings/Preferences.h"
#include "settings/Seguridad.h"

#include "support/TempProgramFolder.h"
#include "support/TextVariants.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

namespace qorv {
namespace {

using test::forEachTextVariant;

class MalformedAppInput : public test::ProgramFolderTest {};

TEST_F(MalformedAppInput, IniFilesAreReadWhateverTheyHold)
{
    const QStringList seeds{
        QStringLiteral("[VERSION]\r\nIPPORT=6341\r\nLOG=1\r\n; comment\r\n[TALLER]\r\nTEST= 0 \r\n"),
        QStringLiteral("[PREFERENCES]\nofNombre=Farmacia\nEtiquetasDX=-3\n[ ]\n=x\n"),
    };
    const QString path = folder.file(QStringLiteral("fuzz.ini"));
    int n = 0;
    forEachTextVariant(
        seeds,
        [&](const QString& text) {
            // Every fourth text as UTF-16 with a byte-order mark, as Windows
            // editors save it.
            QByteArray bytes = text.toUtf8();
            if (++n % 4 == 0)
                bytes = QByteArray("\xFF\xFE") + QStringEncoder(QStringEncoder::Utf16LE).encode(text);
            folder.write(QStringLiteral("fuzz.ini"), bytes);
            IniFile ini(path);
            for (const QString& section : ini.sections()) {
                for (const QString& key : ini.keys(section)) {
                    ini.readString(section, key);
                    ini.readInteger(section, key, 7);
                }
                ini.sectionLines(section);
            }
            ini.readInteger(QStringLiteral("VERSION"), QStringLiteral("IPPORT"), 0);
            if (n % 16 == 0) {
                ini.writeString(QStringLiteral("VERSION"), QStringLiteral("LOG"), QStringLiteral("0"));
                ini.deleteKey(QStringLiteral("TALLER"), QStringLiteral("TEST"));
                ini.eraseSection(QStringLiteral("PREFERENCES"));
            }
        },
        600);
    SUCCEED();
}

TEST_F(MalformedAppInput, LanguageFileEntriesAndColumns)
{
    const QStringList seeds{
        QStringLiteral("ERR_X=NO SE PUEDE|NAO PODE|NE PEUT|CANNOT|NON PUO|||NO SE PUEDE CL|NO SE PUEDE CO\r\n"
                       "LBL_Y=LINEA 1\\nLINEA 2|||||\r\n"),
        QStringLiteral("=sin clave\r\nMSG=|\r\n"),
    };
    const QString path = folder.file(QStringLiteral("Qorv.lng"));
    int n = 0;
    forEachTextVariant(
        seeds,
        [&](const QString& text) {
            QByteArray bytes = QByteArray("\xFF\xFE") + QStringEncoder(QStringEncoder::Utf16LE).encode(text);
            if (++n % 3 == 0)
                bytes = text.toUtf8();
            else if (n % 7 == 0)
                bytes.chop(1); // an odd number of bytes
            folder.write(QStringLiteral("Qorv.lng"), bytes);
            TLenguaje lng(path);
            for (int idioma = -1; idioma <= 9; ++idioma) {
                lng.setIdioma(idioma);
                lng.Str(QStringLiteral("ERR_X"));
                textForLanguage(text, idioma);
                languageColumn(text, idioma);
            }
            splitTranslationLines(text);
        },
        600);
    SUCCEED();
}

TEST_F(MalformedAppInput, StoredPolicyCiphersHashesAndAddresses)
{
    TSeguridad policy(nullptr);
    const QString hash = hashPassword(QStringLiteral("Clave99"), 10);
    const QStringList seeds{
        QStringLiteral("NmaxFallos=3\r\nnValid=90\r\ntValid=0\r\nMinpass=6\r\nHistpass=3\r\nIactivSeg=1\r\n"),
        CifrarTexto(QStringLiteral("una clave")),
        CifrarTextoBase64(QStringLiteral("otra clave ñ")),
        hash,
        codificarDireccion(QStringLiteral("Calle Mayor 1\r\n28001 Madrid")),
    };
    QString withoutPadding = hash;
    while (withoutPadding.endsWith(QLatin1Char('=')))
        withoutPadding.chop(1);
    int matches = 0;
    forEachTextVariant(seeds, [&](const QString& text) {
        policy.ParseParamSeg(text);
        DescifrarTexto(text);
        DescifrarTextoBase64(text);
        decodificarDireccion(text);
        // A damaged hash never lets the password in; only the stored value
        // itself does (with or without its Base64 padding).
        if (passwordMatches(QStringLiteral("Clave99"), text)) {
            ++matches;
            EXPECT_TRUE(text == hash || text == withoutPadding) << text.toStdString();
        }
    });
    EXPECT_GE(matches, 1);
}

} // namespace
} // namespace qorv
