#include "TestDataDir.h"
#include "loading/format/LoadFile.h"

#include "base/Cp1252.h"
#include "base/IniFile.h"
#include "base/ProgramFolder.h"
#include "base/TextCipher.h"
#include "loading/LoadFileDump.h"
#include "loading/format/LoadFileWriter.h"
#include "rules/RulesTestPrint.h"
#include "settings/Settings.h"
#include "support/FuzzSeeds.h"
#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

using namespace qorv;

namespace {

QString counts(std::initializer_list<int> first, int total = 28, int fill = 0)
{
    QStringList out;
    for (int n : first)
        out << QString::number(n);
    while (out.size() < total)
        out << QString::number(fill);
    return out.join(QLatin1Char(';')) + QLatin1Char(';');
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct PosologyCase {
    QString text;
    bool valid;
};

TEST(ValidarPosologia, TwentyEightWholeNumbersWhoseSumIsNotZero)
{
    const PosologyCase cases[] = {
        {counts({1}), true},
        {counts({}), false}, // 28 zeros
        {counts({1}, 27), false}, // 27 numbers
        {counts({1}, 29, 7), true}, // a 29th field is not looked at
        {counts({1}) + QStringLiteral("x;"), true}, // nor a 29th that is no number
        {QStringLiteral("1;a;") + counts({}, 26), false}, // a letter
        {QStringLiteral("1;;") + counts({}, 26), false}, // an empty field
        {counts({-1, 2}), true}, // negative numbers count
        {counts({-1, 1}), false}, // and can cancel out
        {counts({1}).chopped(1), true}, // no ";" after the 28th
        {QString(), false},
    };
    for (const PosologyCase& c : cases)
        EXPECT_EQ(ValidarPosologia(c.text), c.valid) << c.text.toStdString();
}

// Counts of a digit or two are read at once, any other field as a whole
// number: both readings give the same verdicts.
TEST(ValidarPosologia, ShortDigitCountsAndOtherWholeNumbersReadAlike)
{
    const QString zeros = counts({}, 27);
    const PosologyCase cases[] = {
        {QStringLiteral("007;") + zeros, true},
        {QStringLiteral("999999999;") + zeros, true}, // nine digits
        {QStringLiteral("2147483647;") + zeros, true}, // the largest whole number
        {QStringLiteral("2147483648;") + zeros, false}, // past it
        {QStringLiteral("00000000000000000001;") + zeros, true},
        {QStringLiteral("+3;") + zeros, true},
        {QStringLiteral("-3;3;") + counts({}, 26), false},
        {QStringLiteral("1.5;") + zeros, false},
        {QStringLiteral("0x1;") + zeros, false},
        {QString(QChar(0x0661)) + QStringLiteral(";") + zeros, false}, // not an ASCII digit
    };
    for (const PosologyCase& c : cases)
        EXPECT_EQ(ValidarPosologia(c.text), c.valid) << c.text.toStdString();
}

TEST(CompletarCodigoNacional, SixDigitCodesGetTheirCheckDigitOnlyInSpain)
{
    struct Case {
        const char* code;
        const char* country;
        const char* result;
    } const cases[] = {
        {"123456", "0", "1234568"}, {"123456", "1", "123456"}, {"1234568", "0", "1234568"}, {"000001", "0", "0000010"},
        {"000010", "0", "0000102"}, {"12345A", "0", "12345A"}, {"12345", "0", "12345"},     {"", "0", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompletarCodigoNacional(QString::fromLatin1(c.code), QString::fromLatin1(c.country)),
                  QString::fromLatin1(c.result))
            << c.code << " " << c.country;
}

TEST(LoadFileWriter, WritesWindows1252WithCrLfAndAtForLineBreaks)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("w.Qorv"));
    LoadFileWriter w;
    w.addRecord(QStringLiteral("L2"),
                {QStringLiteral("7000011"), QStringLiteral("PEÑA €"), QStringLiteral("a\r\nb\nc\rd"), QString()});
    w.save(path);
    EXPECT_EQ(readBytes(path),
              QByteArray("L2;7000011;PE\xD1"
                         "A \x80;a@b@c@d;;\r\n"));
}

TEST(LoadFileWriter, RefusesAFieldHoldingTheSeparatorAndKeepsTheOldFile)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("w.Qorv"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("R1;OLD;\r\n");
    }
    LoadFileWriter w;
    try {
        w.addRecord(QStringLiteral("R2"), {QStringLiteral("1"), QStringLiteral("NAME;WITH;SEPARATORS")});
        FAIL() << "a field with ';' was written";
    } catch (const LoadFileError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("R2 field 2"))) << e.text().toStdString();
    }
    EXPECT_EQ(readBytes(path), QByteArray("R1;OLD;\r\n"));
}

TEST(LoadFileWriter, AFolderThatCannotBeWrittenIsAnError)
{
    LoadFileWriter w;
    w.addRecord(QStringLiteral("R1"), {QStringLiteral("1")});
    EXPECT_THROW(w.save(QStringLiteral("/nonexistent-folder/x/w.Qorv")), LoadFileError);
}

// Both ways of saving replace an older file whole and leave nothing else
// in the folder; a folder that cannot be written is an error for both.
TEST(LoadFileWriter, BothDurabilitiesReplaceTheFileWholeAndLeaveNoTemporaryFile)
{
    for (const auto durability : {LoadFileWriter::Durability::Synced, LoadFileWriter::Durability::Unsynced}) {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("w.log"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("R1;OLD;A;MUCH;LONGER;LINE;THAN;THE;NEW;ONE;\r\n");
        }
        LoadFileWriter w;
        w.addRecord(QStringLiteral("R1"), {QStringLiteral("NEW")});
        LoadFileWriter::saveBytes(path, w.bytes(), durability);
        EXPECT_EQ(readBytes(path), QByteArray("R1;NEW;\r\n"));
        EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{QStringLiteral("w.log")});
        EXPECT_THROW(LoadFileWriter::saveBytes(QStringLiteral("/nonexistent-folder/x/w.log"), w.bytes(), durability),
                     LoadFileError);
    }
}

// A file saved in pieces is the pieces in order, however many there are
// (more than one gathered write takes) and whichever are empty; a write the
// system refuses part way (a full disk, here the file size limit) is an
// error and leaves the old file as it was, with no temporary file beside it.
TEST(LoadFileWriter, PiecesAreWrittenInOrderAndARefusedWriteLeavesTheOldFile)
{
    QList<QByteArray> pieces;
    QByteArray whole;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray piece = i % 7 == 3 ? QByteArray() : QByteArray::number(i).repeated(i % 5 + 1) + "\r\n";
        pieces << piece;
        whole += piece;
    }
    for (const auto durability : {LoadFileWriter::Durability::Synced, LoadFileWriter::Durability::Unsynced}) {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("w.Qorv"));
        LoadFileWriter::saveBytes(path, pieces, durability);
        EXPECT_EQ(readBytes(path), whole);

        const QByteArray old = "R1;OLD;\r\n";
        LoadFileWriter::saveBytes(path, old, durability);
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit small = before;
        small.rlim_cur = 1000;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        bool refused = false;
        try {
            LoadFileWriter::saveBytes(path, pieces, durability);
        } catch (const LoadFileError&) {
            refused = true;
        }
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_TRUE(refused);
        EXPECT_EQ(readBytes(path), old);
        EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{QStringLiteral("w.Qorv")});
    }
}

TEST(LeerFicheroCargas, AFileThatCannotBeReadIsAnError)
{
    EXPECT_THROW(LeerFicheroCargas(QStringLiteral("/nonexistent-folder/none.Qorv"), LoadFileSettings()), LoadFileError);
    QString reason;
    EXPECT_FALSE(ValidarFicheroCargas(QStringLiteral("/nonexistent-folder/none.Qorv"), LoadFileSettings(),
                                      defaultLoadFileLineCipher(), &reason));
    EXPECT_FALSE(reason.isEmpty());
}

TEST(LeerFicheroCargas, AnEmptyLoadDateIsTodayAndLfOnlyLinesRead)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("lf.Qorv"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("R1;7;ANA;;\nR2;7000011;A;B;" + counts({1}).replace(';', '-').toLatin1() + ";\n");
    f.close();
    const LoadFileContent c = LeerFicheroCargas(path, LoadFileSettings(), QDate(2024, 2, 29));
    ASSERT_EQ(c.lines.size(), 1);
    EXPECT_EQ(c.lines[0].Fcarga, QStringLiteral("29/02/2024"));
    EXPECT_TRUE(c.lines[0].Icorrect);
    EXPECT_FALSE(ValidarFicheroCargas(path, LoadFileSettings())); // the checker wants the date written
}

// The example the documentation gives a pharmacy that writes its own load
// files is a load file the console reads and fills as the text explains.
TEST(LeerFicheroCargas, TheDocumentationsExampleIsALoadFile)
{
    QFile doc(QStringLiteral(QORV_TEST_DATA_DIR "/../../docs/loading.md"));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly | QIODevice::Text));
    QByteArray example;
    for (const QByteArray& line : doc.readAll().split('\n')) {
        const QByteArray t = line.trimmed();
        if (t.startsWith("R1;") || t.startsWith("R2;") || t.startsWith("L1;") || t.startsWith("L2;"))
            example += t + "\r\n";
    }
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("ejemplo.Qorv"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(example);
    f.close();
    QString why;
    EXPECT_TRUE(ValidarFicheroCargas(path, LoadFileSettings(), defaultLoadFileLineCipher(), &why)) << why.toStdString();
    const LoadFileContent c = LeerFicheroCargas(path, LoadFileSettings());
    EXPECT_EQ(c.loadCount, 1);
    ASSERT_EQ(c.lines.size(), 2) << example.toStdString();
    EXPECT_EQ(c.lines[0].RefPaciente, QStringLiteral("1234"));
    EXPECT_EQ(c.lines[0].IdMedicamento, QStringLiteral("6543210"));
    EXPECT_EQ(c.lines[0].Posologia,
              counts({2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2}));
    EXPECT_EQ(c.lines[1].ProductName, QStringLiteral("SINTROM 1/2"));
    EXPECT_EQ(c.lines[1].Posologia,
              counts({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
    for (const PendingLoadLine& l : c.lines) {
        EXPECT_TRUE(l.Icorrect && l.Selected && !l.ICarga) << l.IdMedicamento.toStdString();
        EXPECT_EQ(l.SI_FECINI, QStringLiteral("30/06/2025"));
    }
    ASSERT_EQ(c.labels.size(), 3);
    EXPECT_EQ(c.labels[2].ProductName, QStringLiteral("VENTOLIN"));
    EXPECT_EQ(c.labels[2].spd, QStringLiteral("0")) << "handed out apart";
    EXPECT_EQ(c.labels[0].Farmacia, QStringLiteral("FARMACIA CENTRAL"));
}

// Sample tables: one load with a loaded line and a deselected one.
LoadFileContent sampleContent(const QString& fileName)
{
    LoadFileContent c;
    c.fileName = fileName;
    PendingLoadLine a;
    a.NumCarga = 1;
    a.Ncarga = 1;
    a.IdMedicamento = QStringLiteral("7000011");
    a.ProductName = QStringLiteral("OMEPRAZOL ÑÚ");
    a.Descripcion = QStringLiteral("CAPSULAS");
    a.Posologia = counts({1, 0, 0, 0, 1});
    a.RefPaciente = QStringLiteral("0012");
    a.Nombre = QStringLiteral("PEÑA, EVA");
    a.Fcarga = QStringLiteral("04/03/2024");
    a.EstadoCarga = QStringLiteral("1");
    a.ICarga = true;
    PendingLoadLine b = a;
    b.Ncarga = 2;
    b.IdMedicamento = QStringLiteral("7000012");
    b.ICarga = false;
    b.Selected = false;
    c.lines << a << b;
    return c;
}

TEST(EncipheredLoadFiles, EveryLineIsEncipheredAndReadsBackWithTheKey)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("enc.Qorv"));
    LoadFileSettings s;
    s.encipher = true;
    GuardarResultadoCargas(path, sampleContent(path), s);

    const QByteArray bytes = readBytes(path);
    EXPECT_FALSE(bytes.contains("7000011"));
    EXPECT_FALSE(bytes.contains("R2;"));
    const QList<QByteArray> lines = bytes.split('\n');
    EXPECT_EQ(lines.size(), 5); // R0, R1, R2, R2 and the empty rest
    for (const QByteArray& line : lines.mid(0, 3)) {
        EXPECT_TRUE(line.endsWith('\r'));
        EXPECT_FALSE(line.chopped(1).contains('\r'));
        EXPECT_FALSE(line.contains(';'));
    }

    const LoadFileContent back = LeerFicheroCargas(path, s, QDate(2024, 3, 4));
    ASSERT_EQ(back.lines.size(), 2);
    EXPECT_EQ(back.lines[0].ProductName, QStringLiteral("OMEPRAZOL ÑÚ"));
    EXPECT_EQ(back.lines[0].Nombre, QStringLiteral("PEÑA, EVA"));
    EXPECT_TRUE(back.lines[0].ICarga);
    EXPECT_FALSE(back.lines[1].Selected);
    EXPECT_TRUE(ValidarFicheroCargas(path, s));

    // Read plain, no line is a record; with another key the file is refused.
    EXPECT_TRUE(LeerFicheroCargas(path, LoadFileSettings()).lines.isEmpty());
    LoadFileSettings other = s;
    other.lineKey = QStringLiteral("another-key-0123");
    EXPECT_THROW(LeerFicheroCargas(path, other), LoadFileError);
    EXPECT_FALSE(ValidarFicheroCargas(path, other));
}

TEST(EncipheredLoadFiles, ADamagedLineIsAnError)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("enc.Qorv"));
    LoadFileSettings s;
    s.encipher = true;
    GuardarResultadoCargas(path, sampleContent(path), s);
    QByteArray bytes = readBytes(path);
    bytes[bytes.indexOf('\n') + 10] = bytes[bytes.indexOf('\n') + 10] == 'A' ? 'B' : 'A';
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    try {
        LeerFicheroCargas(path, s);
        FAIL() << "a damaged line was read";
    } catch (const LoadFileError& e) {
        // Named by its number and the file's name, not where the file is kept.
        EXPECT_EQ(e.text(), QStringLiteral("LA LINEA 2 DEL FICHERO enc.Qorv NO SE PUEDE DESCIFRAR"));
    }
}

struct ExchangeSample {
    QList<ExchangeBlister> blisters;
    QList<ExchangeLine> lines;
};

ExchangeSample exchangeSample()
{
    return {
        {{QStringLiteral("0012"), QStringLiteral("PEÑA, EVA"), QStringLiteral("04/03/2024"), QStringLiteral("00120070"),
          QStringLiteral("04/03/2024"), QStringLiteral("10/03/2024"), QStringLiteral("FARMACIA CENTRAL"),
          QStringLiteral("912345678"), QStringLiteral("DR. GIL"), QStringLiteral("600111222")},
         {QStringLiteral("0013"), QStringLiteral("RUIZ, LUIS"), QStringLiteral("04/03/2024"),
          QStringLiteral("00130040"), QStringLiteral("04/03/2024"), QStringLiteral("10/03/2024"),
          QStringLiteral("FARMACIA CENTRAL"), QStringLiteral("912345678"), QString(), QString()}},
        {{QStringLiteral("00120070"), QStringLiteral("123456"), QStringLiteral("PARACETAMOL (1/2)"),
          QStringLiteral("COMPRIMIDOS"), counts({1, 0, 1, 0}), QStringLiteral("1/2 desayuno\n1/2 cena"), true},
         {QStringLiteral("00120070"), QStringLiteral("999999"), QStringLiteral("CREMA"), QStringLiteral("TUBO"),
          counts({}), QStringLiteral("por la noche"), false},
         {QStringLiteral("00130040"), QStringLiteral("7000011"), QStringLiteral("OMEPRAZOL"),
          QStringLiteral("CAPSULAS"), counts({1, 0, 0, 0, 1}), QStringLiteral("1 desayuno"), true}}};
}

// The export's lines deciphered; a line that does not decipher reads "?".
QByteArray exchangePlain(const QString& path, const LoadFileSettings& s)
{
    QByteArray plain;
    for (const QByteArray& line : readBytes(path).split('\n')) {
        if (line.isEmpty())
            continue;
        const std::optional<QString> text = defaultLoadFileLineCipher().decrypt(
            fromCp1252(line).remove(QLatin1Char('\r')), s.lineKey);
        plain += (text ? toCp1252(*text) : QByteArray("?")) + "\r\n";
    }
    return plain;
}

// The load screens' export: every line enciphered; deciphered it is the
// golden file, and the console's reader takes it.
TEST(ExportarRecargaCifrada, WritesTheGoldenExchangeFileEnciphered)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("0012.Qorv"));
    const auto [blisters, lines] = exchangeSample();
    LoadFileSettings s; // IENCRIPT off: the export enciphers all the same
    ASSERT_TRUE(ExportarRecargaCifrada(blisters, lines, path, s));

    const QByteArray plain = exchangePlain(path, s);
    ASSERT_FALSE(plain.contains("?\r\n"));
    const QString golden = QStringLiteral(QORV_TEST_DATA_DIR "/loadfile_exchange/expected.Qorv");
    if (qEnvironmentVariableIntValue("QORV_UPDATE_GOLDEN") == 1) {
        QFile f(golden);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plain);
    }
    EXPECT_EQ(QString::fromLatin1(plain).toStdString(), QString::fromLatin1(readBytes(golden)).toStdString());

    LoadFileSettings reading = s;
    reading.encipher = true;
    const LoadFileContent c = LeerFicheroCargas(path, reading);
    ASSERT_EQ(c.lines.size(), 2);
    EXPECT_EQ(c.lines[0].IdMedicamento, QStringLiteral("1234568"));
    EXPECT_EQ(c.lines[0].SI_NUMCARGA, QStringLiteral("00120070"));
    EXPECT_EQ(c.labels.size(), 3);
    EXPECT_EQ(c.labels[0].Posologia, QStringLiteral("1/2 desayuno@1/2 cena"));
    EXPECT_TRUE(ValidarFicheroCargas(path, reading));
}

// A run grows its export blister by blister: appended one at a time the
// file reads as the whole export; an append undone leaves what was there.
TEST(ExportarRecargaCifrada, BlistersAppendedOneByOneMakeTheWholeExportAndAnUndoneOneIsGone)
{
    QTemporaryDir tmp;
    const auto [blisters, lines] = exchangeSample();
    LoadFileSettings s;
    const QString whole = tmp.filePath(QStringLiteral("whole.Qorv"));
    ASSERT_TRUE(ExportarRecargaCifrada(blisters, lines, whole, s));
    const QString run = tmp.filePath(QStringLiteral("run.Qorv"));
    EXPECT_EQ(LoadFileWriter::appendBytes(run, ExchangeBlisterBytes(blisters[0], lines, s)), 0);
    const qint64 one = QFileInfo(run).size();
    const QByteArray first = exchangePlain(run, s);
    EXPECT_EQ(LoadFileWriter::appendBytes(run, ExchangeBlisterBytes(blisters[1], lines, s)), one);
    EXPECT_EQ(exchangePlain(run, s), exchangePlain(whole, s));

    LoadFileWriter::cutBack(run, one);
    EXPECT_EQ(exchangePlain(run, s), first);
    LoadFileSettings reading = s;
    reading.encipher = true;
    const LoadFileContent c = LeerFicheroCargas(run, reading);
    ASSERT_EQ(c.lines.size(), 1);
    EXPECT_EQ(c.lines[0].SI_NUMCARGA, QStringLiteral("00120070"));

    // Nowhere to write: refused, and no file is left behind.
    const QString nowhere = tmp.filePath(QStringLiteral("run.Qorv/inside.Qorv"));
    EXPECT_THROW(LoadFileWriter::appendBytes(nowhere, "R1;\r\n"), LoadFileError);
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    EXPECT_EQ(QFileInfo(run).size(), one);
}

// The export of a run has a name anyone can foresee: planted there as a
// link, no blister's records go through it and no failed save cuts back
// what it points at.
TEST(ExportarRecargaCifrada, NoBlisterIsAddedOrCutBackThroughALinkUnderTheExportsName)
{
    QTemporaryDir tmp;
    const auto [blisters, lines] = exchangeSample();
    LoadFileSettings s;
    const QString outside = tmp.filePath(QStringLiteral("outside.txt"));
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("another program's file\n");
    }
    const QString run = tmp.filePath(QStringLiteral("run.Qorv"));
    ASSERT_TRUE(QFile::link(outside, run));
    EXPECT_THROW(LoadFileWriter::appendBytes(run, ExchangeBlisterBytes(blisters[0], lines, s)), LoadFileError);
    EXPECT_THROW(LoadFileWriter::cutBack(run, 0), LoadFileError);
    EXPECT_THROW(LoadFileWriter::saveBytes(run, QByteArray("R1;\r\n")), LoadFileError);
    EXPECT_EQ(readBytes(outside), QByteArray("another program's file\n"));
    EXPECT_TRUE(QFileInfo(run).isSymLink());
}

TEST(LoadFileResults, AFileNameFromTheHeaderStaysInTheFilesFolder)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("in.Qorv"));
    const char* headers[] = {"R0;..\\..\\etc\\evil.Qorv;1;", "R0;/etc/evil.Qorv;1;", "R0;../evil.Qorv;1;"};
    for (const char* header : headers) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(header) + "\r\n");
        f.close();
        EXPECT_EQ(LeerFicheroCargas(path, LoadFileSettings()).fileName, tmp.filePath(QStringLiteral("evil.Qorv")))
            << header;
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("R0;..;1;\r\n");
    f.close();
    EXPECT_EQ(LeerFicheroCargas(path, LoadFileSettings()).fileName, path);
}

class LoadFileSettingsTest : public test::ProgramFolderTest {};

TEST_F(LoadFileSettingsTest, DefaultsAndTheEncipheredLineKey)
{
    setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
    LoadFileSettings s = LoadFileSettings::fromIni();
    EXPECT_EQ(QDir(s.folder).canonicalPath(), QDir(folder.path()).canonicalPath());
    EXPECT_FALSE(s.encipher);
    EXPECT_FALSE(s.controlMedi);
    EXPECT_EQ(s.country, QStringLiteral("0"));
    EXPECT_EQ(s.lineKey, QStringLiteral("/QW5eRtPLMNsDK2Hj"));

    IniFile ini(ownIniPath());
    ini.writeString(QStringLiteral("VERSION"), QStringLiteral("DIRCARGA"), QStringLiteral("/srv/loads"));
    ini.writeInteger(QStringLiteral("VERSION"), QStringLiteral("IENCRIPT"), 1);
    ini.writeInteger(QStringLiteral("VERSION"), QStringLiteral("ICONTROLMEDI"), 1);
    ini.writeString(QStringLiteral("VERSION"), QStringLiteral("PAIS"), QStringLiteral("3"));
    ini.writeString(QStringLiteral("VERSION"), QStringLiteral("LINEKEY"), CifrarTexto(QStringLiteral("site-key-2024")));
    s = LoadFileSettings::fromIni();
    EXPECT_EQ(s.folder, QStringLiteral("/srv/loads"));
    EXPECT_TRUE(s.encipher);
    EXPECT_TRUE(s.controlMedi);
    EXPECT_EQ(s.country, QStringLiteral("3"));
    EXPECT_EQ(s.lineKey, QStringLiteral("site-key-2024"));
    setExecutableNameOverride(QString());
}

} // namespace

namespace {

// Every text of both tables, a field the file did not hold marked apart
// from one it held empty (a stored load binds the first as Null).
QString fieldsWithNulls(const LoadFileContent& c)
{
    const auto f = [](const QString& s) {
        return s.isNull() ? QStringLiteral("<null>") : QLatin1Char('[') + s + QLatin1Char(']');
    };
    QStringList out;
    for (const PendingLoadLine& p : c.lines)
        out << QStringList{QString::number(p.NumCarga),
                           f(p.IdMedicamento),
                           f(p.IDMedicamento_code),
                           f(p.ProductName),
                           f(p.Descripcion),
                           f(p.Posologia),
                           f(p.RefPaciente),
                           f(p.Nombre),
                           f(p.Fcarga),
                           f(p.ErrText),
                           f(p.SI_NUMCARGA),
                           f(p.SI_FECINI),
                           f(p.SI_FECFIN),
                           f(p.EstadoCarga),
                           f(p.Medico),
                           f(p.MediTelef),
                           f(p.Lote),
                           f(p.Caducidad),
                           QStringLiteral("%1%2%3%4").arg(p.ICarga).arg(p.Icorrect).arg(p.ICorrectc).arg(p.Selected)}
                   .join(QLatin1Char(' '));
    for (const LabelLoadLine& l : c.labels)
        out << QStringList{QString::number(l.NumCarga),
                           f(l.IdMedicamento),
                           f(l.IDMedicamento_Code),
                           f(l.ProductName),
                           f(l.Descripcion),
                           f(l.Posologia),
                           f(l.spd),
                           f(l.RefPaciente),
                           f(l.Nombre),
                           f(l.NumBlister),
                           f(l.FPreparacion),
                           f(l.Finicio),
                           f(l.FFin),
                           f(l.Farmacia),
                           f(l.FarmaTelef),
                           f(l.Medico),
                           f(l.MediTelef),
                           QString::number(l.ICarga)}
                   .join(QLatin1Char(' '));
    return out.join(QLatin1Char('\n'));
}

} // namespace

// Short records, fields left empty, codes with and without a second code,
// Windows-1252 letters, lower-case tags and line ends of both kinds: every
// field reads as it did, null where the line ends before it and empty where
// the file holds it empty; the same lines enciphered read the same; the
// console's one read of the bytes gives the same tables.
TEST(LeerFicheroCargas, EachFieldReadsAsTheFileHoldsIt)
{
    const QByteArray c28 = "1-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-";
    const QList<QByteArray> lines{
        "R0;some.Qorv;0;",
        "r1;REF1|12345678Z;PE\321A, EVA;;;;",
        "R2;123456;OMEPRAZOL \x80 20;;" + c28 + ";1;;LOT;",
        "R2;654321-;;DESC;" + c28.left(c28.size() - 1),
        "R2;-77;X;Y;" + c28 + ";-1;AN ERROR;",
        "l1;REF1;PE\321A, EVA; ;01/01/2025;;07/01/2025",
        "L2;123456-9;OMEPRAZOL;;1@2;1;1",
        "L2;654321",
        "",
        "R1;REF2;OTRO;02/02/2025;7;03/02/2025;09/02/2025;;1",
        "R2;1111111-22;A;B;" + c28 + ";0;0",
        "X9;ignored;line",
    };
    QByteArray bytes;
    for (qsizetype i = 0; i < lines.size(); ++i)
        bytes += lines.at(i) + (i % 2 ? "\n" : "\r\n");
    // Recorded from the reader as it was before it read the bytes where
    // they stand (QORV_UPDATE_GOLDEN=1 writes it again, for review).
    const QString goldenPath = QStringLiteral(QORV_TEST_DATA_DIR "/loadfile_fields/expected.txt");

    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("fields.Qorv"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QDate today(2024, 3, 4);
    const LoadFileSettings plain;
    const LoadFileContent read = LeerFicheroCargas(path, plain, today);
    if (qEnvironmentVariableIntValue("QORV_UPDATE_GOLDEN") == 1) {
        QFile f(goldenPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fieldsWithNulls(read).toUtf8() + '\n');
    }
    const QString expected = QString::fromUtf8(readBytes(goldenPath)).chopped(1);
    EXPECT_EQ(fieldsWithNulls(read).toStdString(), expected.toStdString());

    // The console's path reads the bytes once for its check and lists (on
    // a copy the checker takes: the first load dated, no cut counts).
    QByteArray judged;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (i != 3)
            judged += (i == 1 ? QByteArray("r1;REF1|12345678Z;PE\xd1"
                                           "A, EVA;05/03/2024;;;")
                              : lines.at(i))
                + "\r\n";
    const QString judgedPath = tmp.filePath(QStringLiteral("judged.Qorv"));
    {
        QFile f(judgedPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(judged);
    }
    QString reason;
    const std::optional<LoadFileContent> once = ValidarYLeerFicheroCargas(judgedPath, judged, plain, today,
                                                                          defaultLoadFileLineCipher(), &reason);
    ASSERT_TRUE(once.has_value()) << reason.toStdString();
    EXPECT_EQ(fieldsWithNulls(*once).toStdString(),
              fieldsWithNulls(LeerFicheroCargas(judgedPath, plain, today)).toStdString());

    // The same lines enciphered, each as its own line.
    LoadFileSettings enciphered;
    enciphered.encipher = true;
    QByteArray secret;
    for (const QByteArray& line : lines)
        secret += (line.isEmpty() ? QByteArray()
                                  : toCp1252(defaultLoadFileLineCipher().encrypt(fromCp1252(line), enciphered.lineKey)))
            + "\r\n";
    const QString secretPath = tmp.filePath(QStringLiteral("secret.Qorv"));
    {
        QFile f(secretPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(secret);
    }
    const LoadFileContent deciphered = LeerFicheroCargas(secretPath, enciphered, today);
    EXPECT_EQ(fieldsWithNulls(deciphered).toStdString(), expected.toStdString());
}

// A deciphered line is read as the text it holds, to its first character:
// a field that begins with a byte-order mark keeps it.
TEST(EncipheredLoadFiles, AFieldKeepsALeadingByteOrderMark)
{
    LoadFileSettings s;
    s.encipher = true;
    const QString c28 = QStringLiteral("1-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-0-");
    QByteArray bytes;
    for (const QString& line :
         {QStringLiteral("R1;REF;\uFEFFNAME;01/01/2025;"),
          QStringLiteral("R2;1234567;\uFEFFOMEPRAZOL \u0151;DESC;") + c28 + QStringLiteral(";0;1;")})
        bytes += toCp1252(defaultLoadFileLineCipher().encrypt(line, s.lineKey)) + "\r\n";
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("bom.Qorv"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const LoadFileContent c = LeerFicheroCargas(path, s, QDate(2024, 3, 4));
    ASSERT_EQ(c.lines.size(), 1);
    EXPECT_EQ(c.lines[0].Nombre, QStringLiteral("\uFEFFNAME"));
    EXPECT_EQ(c.lines[0].ProductName, QStringLiteral("\uFEFFOMEPRAZOL \u0151"));
}

namespace {

// The load-file fuzz target's seeds, read as the console reads a file it
// found: a taken file reads as it was judged and its results can be
// written; a refused one says why; and every seed passes the fuzz target's
// own reading.
TEST(LoadFileFuzzSeeds, EverySeedIsTakenOrRefusedWithAReason)
{
    const QList<test::FuzzSeed> all = test::fuzzSeeds(QStringLiteral("loadfile"));
    ASSERT_GT(all.size(), 10);
    const QDate today(2024, 3, 4);
    for (const test::FuzzSeed& s : all) {
        SCOPED_TRACE(s.name.toStdString());
        for (int mode = 0; mode < 3; ++mode) {
            LoadFileSettings settings;
            settings.controlMedi = mode == 1;
            settings.encipher = mode == 2;
            QString reason;
            const std::optional<LoadFileContent> content = ValidarYLeerFicheroCargas(
                QStringLiteral("seed.Qorv"), s.bytes, settings, today, defaultLoadFileLineCipher(), &reason);
            EXPECT_EQ(content.has_value(), reason.isEmpty()) << mode << " " << reason.toStdString();
            if (mode == 0 && s.valid())
                EXPECT_TRUE(content.has_value()) << reason.toStdString();
            if (s.invalid())
                EXPECT_FALSE(content.has_value());
            if (content) {
                EXPECT_EQ(*content, LeerFicheroCargas(QStringLiteral("seed.Qorv"), s.bytes, settings, today));
                EXPECT_NO_THROW(ResultadoCargasBytes(*content, settings));
            }
            // Read whatever the checker said, as the fuzz target reads it:
            // a file that cannot be read says so with LoadFileError, and
            // what was read can be judged and written back.
            try {
                const LoadFileContent read = LeerFicheroCargas(QStringLiteral("seed.Qorv"), s.bytes, settings, today);
                unfinishedLoadOf(read);
                ResultadoCargasBytes(read, settings);
            } catch (const LoadFileError&) {
            }
        }
    }
}

} // namespace
