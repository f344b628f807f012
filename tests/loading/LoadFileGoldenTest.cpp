#include "TestDataDir.h"
#include "rules/RulesTestPrint.h"
// Golden load files: one folder per case under tests/data/loadfile/ with
//   case.ini      [case] country, controlmedi, encipher, today (yyyy-mm-dd)
//   input.Qorv    the file read
//   read.txt      the two tables the reader fills
//   check.txt     "loadable" or "refused" (the checker's verdict)
//   results.Qorv  the results written back from the tables read
//                 (plain; deciphered first when the case enciphers)
// QORV_UPDATE_GOLDEN=1 rewrites the expected files from the code's output,
// for review before they are committed.
#include "loading/format/LoadFile.h"

#include "base/Cp1252.h"
#include "base/IniFile.h"
#include "loading/LoadFileDump.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qorv;

namespace {

QString casesDir()
{
    return QStringLiteral(QORV_TEST_DATA_DIR "/loadfile");
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool updating()
{
    return qEnvironmentVariableIntValue("QORV_UPDATE_GOLDEN") == 1;
}

void compareOrUpdate(const QString& path, const QByteArray& actual)
{
    if (updating()) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(actual);
        return;
    }
    EXPECT_EQ(QString::fromLatin1(readBytes(path)).toStdString(), QString::fromLatin1(actual).toStdString())
        << path.toStdString();
}

struct Case {
    QString dir;
    LoadFileSettings settings;
    QDate today;
    bool roundTrip = true;
};

Case loadCase(const QString& name)
{
    Case c;
    c.dir = casesDir() + QLatin1Char('/') + name;
    IniFile ini(c.dir + QStringLiteral("/case.ini"));
    c.settings.country = ini.readString(QStringLiteral("case"), QStringLiteral("country"), QStringLiteral("0"));
    c.settings.controlMedi = ini.readInteger(QStringLiteral("case"), QStringLiteral("controlmedi"), 0) == 1;
    c.settings.encipher = ini.readInteger(QStringLiteral("case"), QStringLiteral("encipher"), 0) == 1;
    c.today = QDate::fromString(
        ini.readString(QStringLiteral("case"), QStringLiteral("today"), QStringLiteral("2024-03-04")), Qt::ISODate);
    c.roundTrip = ini.readInteger(QStringLiteral("case"), QStringLiteral("roundtrip"), 1) == 1;
    return c;
}

// The written file as plain lines.
QByteArray plainFile(const QString& path, const LoadFileSettings& s)
{
    const QByteArray bytes = readBytes(path);
    if (!s.encipher)
        return bytes;
    QByteArray out;
    for (const QByteArray& line : bytes.split('\n')) {
        const QString text = fromCp1252(line).remove(QLatin1Char('\r'));
        if (text.isEmpty())
            continue;
        const std::optional<QString> plain = defaultLoadFileLineCipher().decrypt(text, s.lineKey);
        out += plain ? toCp1252(*plain) : QByteArray("<does not decipher>");
        out += "\r\n";
    }
    return out;
}

class LoadFileGolden : public ::testing::TestWithParam<QString> {};

TEST_P(LoadFileGolden, ReadsChecksAndWritesResultsAsExpected)
{
    const Case c = loadCase(GetParam());
    const QString input = c.dir + QStringLiteral("/input.Qorv");
    const LoadFileContent content = LeerFicheroCargas(input, c.settings, c.today);
    compareOrUpdate(c.dir + QStringLiteral("/read.txt"), test::dumpLoadFileTables(content).toUtf8());

    QString reason;
    const bool loadable = ValidarFicheroCargas(input, c.settings, defaultLoadFileLineCipher(), &reason);
    compareOrUpdate(c.dir + QStringLiteral("/check.txt"), loadable ? "loadable\n" : "refused\n");

    QTemporaryDir tmp;
    const QString out = tmp.filePath(QStringLiteral("out.Qorv"));
    GuardarResultadoCargas(out, content, c.settings);
    compareOrUpdate(c.dir + QStringLiteral("/results.Qorv"), plainFile(out, c.settings));
}

// The results read back to the same loads: loaded lines stay loaded,
// deselected ones deselected, incorrect ones incorrect, codes are not
// extended again; and results written from them are the same file.
TEST_P(LoadFileGolden, ResultsReadBackToTheSameLoads)
{
    const Case c = loadCase(GetParam());
    if (!c.roundTrip)
        GTEST_SKIP() << "results of this case start another load";
    const LoadFileContent first = LeerFicheroCargas(c.dir + QStringLiteral("/input.Qorv"), c.settings, c.today);
    QTemporaryDir tmp;
    const QString once = tmp.filePath(QStringLiteral("once.Qorv"));
    GuardarResultadoCargas(once, first, c.settings);
    const LoadFileContent second = LeerFicheroCargas(once, c.settings, c.today.addDays(9));
    ASSERT_EQ(first.lines.size(), second.lines.size());
    ASSERT_EQ(first.labels.size(), second.labels.size());
    for (qsizetype i = 0; i < first.lines.size(); ++i) {
        const PendingLoadLine& a = first.lines.at(i);
        const PendingLoadLine& b = second.lines.at(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(a.NumCarga, b.NumCarga);
        EXPECT_EQ(a.IdMedicamento, b.IdMedicamento);
        EXPECT_EQ(a.IDMedicamento_code, b.IDMedicamento_code);
        EXPECT_EQ(a.Posologia, b.Posologia);
        EXPECT_EQ(a.ICarga, b.ICarga);
        EXPECT_EQ(a.Selected || !a.Icorrect, b.Selected || !b.Icorrect);
        EXPECT_EQ(a.Icorrect, b.Icorrect);
        EXPECT_EQ(a.Fcarga, b.Fcarga);
        EXPECT_EQ(a.SI_NUMCARGA, b.SI_NUMCARGA);
        if (!a.Icorrect)
            EXPECT_EQ(QString(a.ErrText).replace(QStringLiteral("\n\r"), QStringLiteral(" - ")), b.ErrText);
    }
    const QString twice = tmp.filePath(QStringLiteral("twice.Qorv"));
    GuardarResultadoCargas(twice, second, c.settings);
    EXPECT_EQ(plainFile(once, c.settings).toStdString(), plainFile(twice, c.settings).toStdString());
}

// The console judges and reads a file from one read of its bytes: the same
// verdict, reason and tables as the checker and the reader each reading it.
TEST_P(LoadFileGolden, OneReadJudgesAndReadsAsTheCheckerAndTheReader)
{
    const Case c = loadCase(GetParam());
    const QString input = c.dir + QStringLiteral("/input.Qorv");
    QString checkerReason;
    const bool loadable = ValidarFicheroCargas(input, c.settings, defaultLoadFileLineCipher(), &checkerReason);
    QString reason;
    const std::optional<LoadFileContent> content = ValidarYLeerFicheroCargas(
        input, readBytes(input), c.settings, c.today, defaultLoadFileLineCipher(), &reason);
    ASSERT_EQ(content.has_value(), loadable);
    EXPECT_EQ(reason, checkerReason);
    if (content)
        EXPECT_TRUE(*content == LeerFicheroCargas(input, c.settings, c.today));
}

std::vector<QString> caseNames()
{
    std::vector<QString> names;
    for (const QString& n : QDir(casesDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        names.push_back(n);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadFileGolden, ::testing::ValuesIn(caseNames()),
                         [](const ::testing::TestParamInfo<QString>& info) { return info.param.toStdString(); });

} // namespace
