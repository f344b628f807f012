// Golden order conversions: one folder per case under tests/data/orders/
//   case.ini      [case] entry (txt, txtxml, unidosis), order (file name),
//                 encipher_from (a plain file the test cipher enciphers
//                 into the order file)
//   program.ini   optional: the program's own INI (time bands)
//   the order file, and expected.Qorv, the load file it gives with the
//   clock pinned at 04/03/2024 10:00 UTC.
// Every expected load file also reads back through the load-file reader
// with every line correct. QORV_UPDATE_GOLDEN=1 rewrites expected.Qorv.
#include "TestDataDir.h"
#include "interfaces/orders/OrderConversion.h"

#include "base/IniFile.h"
#include "base/ProgramFolder.h"
#include "interfaces/orders/TestOrderCipher.h"
#include "loading/format/LoadFile.h"
#include "settings/Settings.h"
#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace qorv;

namespace {

// Runs the order conversion once per case folder and compares the bytes it writes with the stored
// ones. caseNames() turns the folders under casesDir() into test parameters. The test body puts
// the order into a temporary program folder, copied or enciphered, converts it there through the
// entry point the case names, and then reads the stored file back as a load file. The executable
// name and the program's INI are set up before the conversion runs, and the fixture resets the
// name afterwards.
QString casesDir()
{
    return QStringLiteral(QORV_TEST_DATA_DIR "/orders");
}

QByteArray readBytes(const QString& path)
{
    // A file that cannot be opened reads as empty, so a missing expected.Qorv shows up as a
    // difference from the written bytes and not as an error of its own.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // ASSERT_TRUE leaves only this helper, which must return void for it to compile. The calling
    // test records the failure but runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class OrderGolden : public ::testing::TestWithParam<QString> {
protected:
    // TearDown also runs when an ASSERT ends the test body early, so the name override does not
    // leak into the next case.
    void TearDown() override { setExecutableNameOverride(QString()); }
};

TEST_P(OrderGolden, ConvertsIntoTheExpectedLoadFile)
{
    const QString dir = casesDir() + QLatin1Char('/') + GetParam();
    IniFile caseIni(dir + QStringLiteral("/case.ini"));
    const QString entry = caseIni.readString(QStringLiteral("case"), QStringLiteral("entry"));
    const QString orderName = caseIni.readString(QStringLiteral("case"), QStringLiteral("order"));
    const QString encipherFrom = caseIni.readString(QStringLiteral("case"), QStringLiteral("encipher_from"));

    test::TempProgramFolder folder;
    setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
    // The copy comes before the key and salt are written below. writeBytes() truncates its target,
    // so copying later would wipe them out of the same INI.
    if (QFile::exists(dir + QStringLiteral("/program.ini")))
        writeBytes(ownIniPath(), readBytes(dir + QStringLiteral("/program.ini")));
    test::TestOrderCipher cipher;
    const QString orderPath = folder.file(orderName);
    if (encipherFrom.isEmpty()) {
        writeBytes(orderPath, readBytes(dir + QLatin1Char('/') + orderName));
    } else {
        // The options carry the cipher but no password or salt, so both go enciphered into the
        // program's own INI, with the same values that encrypt the order below.
        const IniKey key{IniScope::Own, QStringLiteral("VERSION"), QStringLiteral("INTERDKEY"), QString()};
        const IniKey salt{IniScope::Own, QStringLiteral("VERSION"), QStringLiteral("INTERDSALT"), QString()};
        ASSERT_TRUE(key.writeEnciphered(QStringLiteral("order-key-2024")));
        ASSERT_TRUE(salt.writeEnciphered(QStringLiteral("salt-of-the-home")));
        const QString plain = QString::fromUtf8(readBytes(dir + QLatin1Char('/') + encipherFrom));
        // Algorithm 3 is the one TestOrderCipher handles; with another number it would return an
        // empty text. The line end added here does no harm, since its decrypt() trims the text
        // first.
        writeBytes(
            orderPath,
            cipher.encrypt(plain, QStringLiteral("order-key-2024"), QStringLiteral("salt-of-the-home"), 3).toLatin1()
                + "\r\n");
    }
    // Taken after the order file is in place and before the conversion, to show later that the
    // input was left as it was.
    const QByteArray orderBefore = readBytes(orderPath);

    OrderConversionOptions options;
    options.now = QDateTime(QDate(2024, 3, 4), QTime(10, 0), Qt::UTC);
    options.cipher = &cipher;
    int progressCalls = 0;
    options.progress = [&](int, int) { ++progressCalls; };
    const QString loadPath = folder.file(QStringLiteral("out.Qorv"));
    OrderConversionResult result;
    QString country;
    if (entry == QLatin1String("txt")) {
        result = ConvertirFicheroTxt(orderPath, loadPath, options);
        country = QStringLiteral("0");
        EXPECT_GT(progressCalls, 0);
    } else if (entry == QLatin1String("txtxml")) {
        result = ConvertirFicheroTxtXml(orderPath, loadPath, options);
        country = QStringLiteral("7");
    } else {
        // Any entry text other than the two above ends up here. The country set in each branch
        // goes to the load-file reader further down.
        result = ConvertirFicheroUnidosis(orderPath, loadPath, options);
        country = QStringLiteral("3");
    }
    ASSERT_TRUE(result.ok) << result.reason.toStdString();
    EXPECT_EQ(readBytes(orderPath), orderBefore) << "the order file was changed";

    const QByteArray written = readBytes(loadPath);
    const QString expectedPath = dir + QStringLiteral("/expected.Qorv");
    // The rewrite comes before the comparison, so in update mode the comparison reads back what
    // was just written. The checks by the reader below still apply to the new file.
    if (qEnvironmentVariableIntValue("QORV_UPDATE_GOLDEN") == 1)
        writeBytes(expectedPath, written);
    EXPECT_EQ(QString::fromLatin1(written).toStdString(), QString::fromLatin1(readBytes(expectedPath)).toStdString());

    // The console's reader takes the expected file, every line correct.
    LoadFileSettings settings;
    settings.country = country;
    const LoadFileContent c = LeerFicheroCargas(expectedPath, settings, QDate(2024, 3, 4));
    // Records are counted at line starts. The very first line has no line break before it, so an
    // R2 record there is added by hand.
    EXPECT_EQ(c.lines.size(), written.count("\r\nR2;") + (written.startsWith("R2;") ? 1 : 0));
    EXPECT_EQ(c.labels.size(), written.count("\r\nL2;"));
    EXPECT_FALSE(c.lines.isEmpty());
    // A patient the order does not declare has no name: the reader flags
    // the load and the checker refuses the file ([case] checker=refused).
    for (const PendingLoadLine& p : c.lines) {
        EXPECT_TRUE(p.Icorrect) << p.IdMedicamento.toStdString() << ": " << p.ErrText.toStdString();
        EXPECT_EQ(p.ICorrectc, !p.Nombre.isEmpty()) << p.IdMedicamento.toStdString();
    }
    // Any value other than "loadable" means the checker has to refuse the file; the last argument
    // stands in when the case does not say.
    const bool loadable = caseIni.readString(QStringLiteral("case"), QStringLiteral("checker"),
                                             QStringLiteral("loadable"))
        == QLatin1String("loadable");
    QString reason;
    EXPECT_EQ(ValidarFicheroCargas(expectedPath, settings, defaultLoadFileLineCipher(), &reason), loadable)
        << reason.toStdString();
}

// Sorting by name keeps the test order the same from run to run.
std::vector<QString> caseNames()
{
    std::vector<QString> names;
    for (const QString& n : QDir(casesDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        names.push_back(n);
    return names;
}

// The folder name becomes the test name, and GoogleTest accepts only letters, digits and
// underscores there, so a case folder called "a-b" would be rejected.
INSTANTIATE_TEST_SUITE_P(Cases, OrderGolden, ::testing::ValuesIn(caseNames()),
                         [](const ::testing::TestParamInfo<QString>& info) { return info.param.toStdString(); });

} // namespace
