/*
 * Checks the reversible scrambling of exchange data and the MD5 digest that heads an exchange
 * file. The scrambler tests work in memory, passing true to scramble and false to undo; the file
 * tests run in a temporary program folder. In plain form a file is a digest line followed by
 * records joined with CR LF, and it is stored scrambled. File text is Windows-1252 while the
 * digest is taken over UTF-8, so both encodings appear in the expected values.
 */
#include "rules/ExchangeFile.h"

#include "base/Cp1252.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include "rules/RulesTestPrint.h"
#include "support/TempProgramFolder.h"

using namespace qorv;

namespace {

class ExchangeFileTest : public qorv::test::ProgramFolderTest {};

TEST(Scrambler, RoundTripsEveryByte)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // Twice the 256 values makes 512 bytes, so each value is tried at two positions and an inverse
    // that holds only for the first 256 bytes fails.
    all += all;
    const QByteArray scrambled = CodificarBytes(true, all);
    EXPECT_EQ(scrambled.size(), all.size());
    EXPECT_NE(scrambled, all);
    EXPECT_EQ(CodificarBytes(false, scrambled), all);

    // The euro sign is U+20AC, outside Latin-1, but has the Windows-1252 byte 0x80, so a text form
    // built on Latin-1 would lose it.
    const QString text = QStringLiteral("Año 2026; ÑANDÚ € ü");
    EXPECT_EQ(CodificarTexto(false, CodificarTexto(true, text)), text);
}

// The scrambled text holds arbitrary bytes, the five that Windows-1252 leaves
// undefined among them; the text form must carry those too, or every byte
// after the first of them unscrambles wrong.
TEST(Scrambler, TextFormRoundTripsEveryWindows1252Character)
{
    QByteArray every;
    for (int i = 1; i < 256; ++i)
        if (i != 0x81 && i != 0x8D && i != 0x8F && i != 0x90 && i != 0x9D)
            every.append(char(i));
    // The loop leaves 250 characters; four copies make 1000, so each one meets several scrambler
    // positions.
    const QString text = fromCp1252(every.repeated(4));
    const QString scrambled = CodificarTexto(true, text);
    EXPECT_EQ(scrambled.size(), text.size());
    EXPECT_EQ(CodificarTexto(false, scrambled), text);
    // U+FFFD is what a decoder puts in place of a byte it cannot map, so finding one would mean
    // that the byte is lost for unscrambling.
    EXPECT_FALSE(scrambled.contains(QChar(0xFFFD)));
}

TEST(Scrambler, OneChangedByteChangesTheRest)
{
    const QByteArray a("RECORD;0001;LOT42;A");
    QByteArray b = a;
    b[3] = 'X';
    const QByteArray sa = CodificarBytes(true, a);
    const QByteArray sb = CodificarBytes(true, b);
    EXPECT_EQ(sa.left(3), sb.left(3));
    EXPECT_NE(sa.at(3), sb.at(3));
    // From index 4 on both inputs are equal, so a difference there can only come from the changed
    // byte at index 3 being carried forward. One differing byte is enough to pass.
    int differing = 0;
    for (int i = 4; i < sa.size(); ++i)
        differing += sa.at(i) != sb.at(i);
    EXPECT_GT(differing, 0);
}

TEST(Digest, IsTheMd5OfTheRecordsJoinedWithCrLf)
{
    const QString expected =
        QString::fromLatin1(QCryptographicHash::hash("A\r\nB", QCryptographicHash::Md5).toHex()).toUpper();
    EXPECT_EQ(HuellaMD5Texto(QStringLiteral("A\r\nB")), expected);
    EXPECT_EQ(expected.size(), 32);
}

TEST_F(ExchangeFileTest, FileDigestIgnoresLineEndsAndTheFinalBreak)
{
    const QString expected = HuellaMD5Texto(QStringLiteral("A\r\nB"));
    // A UTF-8 byte order mark must not count either. Its literal is split because the A after it
    // would otherwise be read as another hex digit of the last escape.
    for (const QByteArray& content :
         {QByteArray("A\r\nB"), QByteArray("A\r\nB\r\n"), QByteArray("A\nB\n"), QByteArray("A\rB"),
          QByteArray("\xEF\xBB\xBF"
                     "A\r\nB")}) {
        folder.write(QStringLiteral("f.txt"), content);
        EXPECT_EQ(HuellaMD5Fichero(folder.file(QStringLiteral("f.txt"))), expected) << content.toStdString();
    }
    folder.write(QStringLiteral("e.txt"), QByteArray());
    EXPECT_EQ(HuellaMD5Fichero(folder.file(QStringLiteral("e.txt"))), HuellaMD5Texto(QString()));
    // Windows-1252 text is digested as UTF-8.
    folder.write(QStringLiteral("n.txt"), QByteArray("\xD1"));
    EXPECT_EQ(HuellaMD5Fichero(folder.file(QStringLiteral("n.txt"))), HuellaMD5Texto(QStringLiteral("Ñ")));
    // Starts true so that the check below proves the call cleared it.
    bool ok = true;
    HuellaMD5Fichero(folder.file(QStringLiteral("missing.txt")), &ok);
    EXPECT_FALSE(ok);
}

TEST_F(ExchangeFileTest, AppendThenReadRoundTrip)
{
    const QString f = folder.file(QStringLiteral("P001_14-12-2026.txt"));
    ASSERT_TRUE(AnadirRegistrosIntercambio(f, {QStringLiteral("R1;ÑU"), QStringLiteral("R2")}));
    // The digest covers all the records, so a second append has to renew the digest line as well
    // as add R3.
    ASSERT_TRUE(AnadirRegistrosIntercambio(f, {QStringLiteral("R3")}));
    bool ok = false;
    EXPECT_EQ(LeerRegistrosIntercambio(f, &ok), QStringList({"R1;ÑU", "R2", "R3"}));
    EXPECT_TRUE(ok);

    // The stored file is scrambled; unscrambled it is the digest line and the
    // records, CR LF between lines and none at the end.
    const QByteArray stored = folder.read(QStringLiteral("P001_14-12-2026.txt"));
    EXPECT_FALSE(stored.contains("R1"));
    ASSERT_TRUE(DecodificarFichero(f));
    const QByteArray plain = folder.read(QStringLiteral("P001_14-12-2026.txt"));
    const QString body = QStringLiteral("R1;ÑU\r\nR2\r\nR3");
    EXPECT_EQ(plain, toCp1252(HuellaMD5Texto(body) + QStringLiteral("\r\n") + body));

    // Scrambling it again gives the stored bytes back.
    ASSERT_TRUE(CodificarFichero(f));
    // Equal bytes show that scrambling adds nothing random. This step also restores the scrambled
    // form that DecodificarQuitarHuella takes as its input.
    EXPECT_EQ(folder.read(QStringLiteral("P001_14-12-2026.txt")), stored);

    // Stripping the digest leaves the records, each with CR LF.
    ASSERT_TRUE(DecodificarQuitarHuella(f));
    EXPECT_EQ(folder.read(QStringLiteral("P001_14-12-2026.txt")), toCp1252(QStringLiteral("R1;ÑU\r\nR2\r\nR3\r\n")));
}

TEST_F(ExchangeFileTest, DigestLineOnlyLeavesAnEmptyFile)
{
    const QString f = folder.file(QStringLiteral("d.txt"));
    // The content is the 32 digits of the digest with no line break after them, so the end of the
    // digest line has to be found without a CR LF.
    folder.write(QStringLiteral("d.txt"), CodificarBytes(true, toCp1252(HuellaMD5Texto(QString()))));
    ASSERT_TRUE(DecodificarQuitarHuella(f));
    EXPECT_TRUE(folder.read(QStringLiteral("d.txt")).isEmpty());
}

TEST_F(ExchangeFileTest, MissingFileIsAnError)
{
    QString error;
    EXPECT_FALSE(CodificarFichero(folder.file(QStringLiteral("none.txt")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(DecodificarQuitarHuella(folder.file(QStringLiteral("none.txt"))));
    // A failed call must not leave a new, empty file behind.
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("none.txt"))));
}

TEST(Scrambler, AnotherKeyReadsNothing)
{
    // Only the seed differs from the default key, which the calls without a key argument use. The
    // second check shows that the other key still undoes its own scrambling.
    ScramblerKey other;
    other.semilla = 1;
    const QByteArray plain("RECORD");
    EXPECT_NE(CodificarBytes(false, CodificarBytes(true, plain), other), plain);
    EXPECT_EQ(CodificarBytes(false, CodificarBytes(true, plain, other), other), plain);
}

} // namespace
