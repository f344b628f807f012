/*
 * Tests the translation list, whose lines have the form "KEY=text|text|..." with one column per
 * language. A test typically writes Qorv.lng into its own program folder, loads it with
 * CreateLenguaje, picks a column with setIdioma and reads texts through Lng, or looks at the list
 * itself through Lenguaje(). The list and the chosen language are reached through free functions,
 * so a load or a change of language affects the reads that follow. Also covered are the accepted
 * encodings, files that cannot be decoded, and saving.
 */
#include "base/Language.h"

#include "base/Log.h"
#include "base/ProgramFolder.h"

#include "support/TempProgramFolder.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace qorv;
using qorv::test::ProgramFolderTest;

namespace {

// Gives each line a CR LF, the last one included. The byte-order mark is put in by hand because
// the encoder writes none by default; an empty list with the mark gives just those two bytes.
QByteArray utf16File(const QStringList& lines, bool bom = true)
{
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    QByteArray bytes = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (const QString& line : lines)
        bytes += QByteArray(encoder.encode(line + QStringLiteral("\r\n")));
    return bytes;
}

class LanguageTest : public ProgramFolderTest {
protected:
    void SetUp() override { setExecutableNameOverride(QStringLiteral("Qorv")); }
    // Undoes the name override and the logging that some tests switch on. The language stays as
    // the test left it, so a test that expects a given column calls setIdioma first.
    void TearDown() override
    {
        setExecutableNameOverride(QString());
        LogSetEnabled(false);
    }

    // Goes through a real file, so decoding and parsing are exercised too. Tests that need the
    // list object ask Lenguaje() for it after this call.
    void load(const QStringList& lines)
    {
        folder.write("Qorv.lng", utf16File(lines));
        CreateLenguaje(programFile(QStringLiteral("Qorv.lng")));
    }
};

TEST_F(LanguageTest, FallbacksByLanguage)
{
    load({
        QStringLiteral("FULL=es|pt|fr|en|it||cs|cl|co|de"),
        QStringLiteral("ES_EN=es|||en"),
        QStringLiteral("ES_ONLY=es"),
        QStringLiteral("NONE=||||||||"),
        QStringLiteral("NO_ES=|pt||en"),
        QStringLiteral("CS_ONLY=||||||cs"),
    });
    const char* def = "def";
    // Columns: Spanish 0, Portuguese 1, French 2, English 3, Italian 4, "-" 5,
    // Czech 6, Chile 7, Colombia 8, German 9.
    struct Case {
        const char* key;
        const char* byLanguage[10];
    };
    // The order these rows require: the language's own column, then English for languages 5 and 6,
    // then Spanish, then the caller's default. With "es|||en", Portuguese finds its column empty
    // and gets "es", while Czech gets "en". With "|pt||en", French gets the default although an
    // English text exists.
    const Case cases[] = {
        {"FULL", {"es", "pt", "fr", "en", "it", "en", "cs", "cl", "co", "de"}},
        {"ES_EN", {"es", "es", "es", "en", "es", "en", "en", "es", "es", "es"}},
        {"ES_ONLY", {"es", "es", "es", "es", "es", "es", "es", "es", "es", "es"}},
        {"NONE", {def, def, def, def, def, def, def, def, def, def}},
        {"NO_ES", {def, "pt", def, "en", def, "en", "en", def, def, def}},
        {"CS_ONLY", {def, def, def, def, def, def, "cs", def, def, def}},
        {"MISSING", {def, def, def, def, def, def, def, def, def, def}},
        {"full", {"es", "pt", "fr", "en", "it", "en", "cs", "cl", "co", "de"}}, // keys ignore case
    };
    for (int language = 0; language < 10; ++language) {
        setIdioma(language);
        for (const Case& c : cases) {
            EXPECT_EQ(Lng(QString::fromUtf8(c.key), QString::fromUtf8(def)), QString::fromUtf8(c.byLanguage[language]))
                << c.key << " in language " << language;
        }
    }
    // A language outside the list reads the Spanish column.
    setIdioma(12);
    EXPECT_EQ(Lng("ES_EN", def), QStringLiteral("es"));
    setIdioma(-1);
    EXPECT_EQ(Lng("ES_EN", def), QStringLiteral("es"));
}

TEST_F(LanguageTest, NoListOrNoFileGivesTheDefaults)
{
    EXPECT_EQ(Lng("STR_SI", "SI"), QStringLiteral("SI"));
    CreateLenguaje(folder.file("Qorv.lng"));
    setIdioma(3);
    EXPECT_EQ(Lng("STR_SI", "SI"), QStringLiteral("SI"));
    // A missing file still leaves a list object, an empty one. Str answers an unknown key with an
    // empty string, whereas Lng answers with the caller's default.
    ASSERT_NE(Lenguaje(), nullptr);
    EXPECT_TRUE(Lenguaje()->FicLenguaje().isEmpty());
    EXPECT_EQ(Lenguaje()->Str("STR_SI"), QString());
}

TEST_F(LanguageTest, LoadsTheFileAndSkipsMalformedLines)
{
    // Logging has to be on before the load, since the malformed lines are reported while the file
    // is read.
    LogSetEnabled(true);
    load({
        QStringLiteral("STR_NO=NO|NÃO|NON|NO"),
        QStringLiteral("esta línea no tiene signo igual"),
        QString(),
        QStringLiteral("=sin clave"),
        QStringLiteral("MSG_PRECIO=Precio en €|||Price in € 😀"),
        QStringLiteral("frm.Memo.Lines=uno#dos#||||||||"),
        QStringLiteral("ERR_X=a=b|c"),
        QStringLiteral("CAPTION_A=Año|Ano"),
    });
    TLenguaje* list = Lenguaje();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->PFlngFile(), folder.file("Qorv.lng"));
    // Entries are held sorted by key without regard to case, which puts "frm" between "ERR_X" and
    // "MSG". The blank line and the two malformed ones are gone.
    EXPECT_EQ(list->FicLenguaje(),
              (QStringList{
                  QStringLiteral("CAPTION_A=Año|Ano"),
                  QStringLiteral("ERR_X=a=b|c"),
                  QStringLiteral("frm.Memo.Lines=uno#dos#||||||||"),
                  QStringLiteral("MSG_PRECIO=Precio en €|||Price in € 😀"),
                  QStringLiteral("STR_NO=NO|NÃO|NON|NO"),
              }));
    // The first "=" ends the key, so the value keeps the second one: "a=b" is the Spanish text and
    // "c" the Portuguese.
    EXPECT_EQ(list->Str("err_x"), QStringLiteral("a=b|c"));

    setIdioma(1);
    EXPECT_EQ(Lng("STR_NO", "NO"), QStringLiteral("NÃO"));
    EXPECT_EQ(Lng("ERR_X", "d"), QStringLiteral("c"));
    setIdioma(3);
    EXPECT_EQ(Lng("MSG_PRECIO", "x"), QStringLiteral("Price in € 😀"));
    // Str returns the whole value with its columns, hence the cut at the first "|". The "#"
    // closing "uno#dos#" adds no empty third line.
    EXPECT_EQ(splitTranslationLines(list->Str("FRM.MEMO.LINES").section('|', 0, 0)),
              (QStringList{QStringLiteral("uno"), QStringLiteral("dos")}));

    const QString log = QString::fromUtf8(folder.read("Qorv.log"));
    EXPECT_TRUE(log.contains(QStringLiteral("esta línea no tiene signo igual"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("=sin clave"))) << log.toStdString();
    // Two errors for three skipped lines: no "=" and an empty key are reported, a blank line is
    // not.
    EXPECT_EQ(log.count(QStringLiteral(": ERROR:")), 2) << log.toStdString();
}

TEST_F(LanguageTest, OtherEncodingsAndLineEnds)
{
    struct Case {
        QByteArray bytes;
        const char* what;
    };
    QStringEncoder be(QStringEncoder::Utf16BE);
    const Case cases[] = {
        {utf16File({QStringLiteral("K=Año|Ano")}, false), "UTF-16LE without BOM"},
        {QByteArray("\xFE\xFF", 2) + QByteArray(be.encode(QStringLiteral("K=Año|Ano\n"))), "UTF-16BE with BOM"},
        {QByteArray("\xEF\xBB\xBF") + QStringLiteral("K=Año|Ano\n").toUtf8(), "UTF-8 with BOM"},
        {QByteArray("\xFF\xFE", 2)
             + QByteArray(QStringEncoder(QStringEncoder::Utf16LE).encode(QStringLiteral("K=Año|Ano"))),
         "no final line end"},
        {QByteArray("\xFF\xFE", 2), "BOM only"},
        {QByteArray("\xFF\xFE\x41", 3), "odd byte"},
    };
    for (const Case& c : cases) {
        folder.write("Qorv.lng", c.bytes);
        CreateLenguaje(folder.file("Qorv.lng"));
        setIdioma(1);
        // The two cases without an entry are 2 and 3 bytes long; the others are longer. The single
        // byte after the mark is half a UTF-16 unit and must not become an entry.
        const bool hasEntry = c.bytes.size() > 3;
        EXPECT_EQ(Lng("K", "d"), hasEntry ? QStringLiteral("Ano") : QStringLiteral("d")) << c.what;
        setIdioma(0);
        EXPECT_EQ(Lng("K", "d"), hasEntry ? QStringLiteral("Año") : QStringLiteral("d")) << c.what;
    }
}

// With the unmarked UTF-16LE case above, this means the encoding has to be told from the content
// when there is no mark.
TEST_F(LanguageTest, AFileSavedAsUtf8IsRead)
{
    // An editor that saves UTF-8 writes no byte-order mark.
    folder.write("Qorv.lng", QStringLiteral("K=Año|Ano\r\nMSG=Precio en €|Preço\r\n").toUtf8());
    CreateLenguaje(folder.file("Qorv.lng"));
    EXPECT_FALSE(Lenguaje()->unreadable());
    setIdioma(0);
    EXPECT_EQ(Lng("K", "d"), QStringLiteral("Año"));
    setIdioma(1);
    EXPECT_EQ(Lng("MSG", "d"), QStringLiteral("Preço"));
}

TEST_F(LanguageTest, AFileThatCannotBeReadIsKeptAsItIs)
{
    LogSetEnabled(true);
    struct Case {
        QByteArray bytes;
        const char* what;
    };
    // The explicit length in the last case is needed because its zero bytes would otherwise end
    // the array early.
    const Case cases[] = {
        // Windows-1252 from an editor: "Año", "Preço" are not UTF-8.
        {QByteArray("K=A\xf1o|Ano\r\nMSG=Precio|Pre\xe7o\r\n"), "Windows-1252"},
        {QByteArray("\xEF\xBB\xBFK=A\xf1o\r\n"), "UTF-8 mark over other bytes"},
        {QByteArray("K\0=\0\0\xD8\r\0\n\0", 10), "UTF-16 with a broken surrogate"},
    };
    for (const Case& c : cases) {
        folder.write("Qorv.lng", c.bytes);
        CreateLenguaje(folder.file("Qorv.lng"));
        TLenguaje* list = Lenguaje();
        EXPECT_TRUE(list->unreadable()) << c.what;
        setIdioma(1);
        // One undecodable text rejects the whole file, so even a key written in plain letters
        // gives the default.
        EXPECT_EQ(Lng("K", "defecto"), QStringLiteral("defecto")) << c.what;
        // The text harvest and the translation editor would write the list
        // back: the pharmacy's file must survive it.
        list->addEntry(QStringLiteral("frmX.Caption=Hola||||||||"));
        // Adding an entry does not lift the refusal: the save must report failure and leave the
        // bytes on disk untouched.
        EXPECT_FALSE(list->saveEntries()) << c.what;
        EXPECT_EQ(folder.read("Qorv.lng"), c.bytes) << c.what;
    }
    const QString log = QString::fromUtf8(folder.read("Qorv.log"));
    EXPECT_TRUE(log.contains(QStringLiteral("se conserva sin cambios"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("no se guarda"))) << log.toStdString();
}

TEST_F(LanguageTest, SavedFileReadsBackTheSame)
{
    load({QStringLiteral("b=2"), QStringLiteral("A=1|Um"), QStringLiteral("C=€")});
    TLenguaje* list = Lenguaje();
    // Unlike Str and Lng, hasExactKey respects letter case, so "a" can be added beside "A" as a
    // separate entry.
    EXPECT_TRUE(list->hasExactKey(QStringLiteral("A")));
    EXPECT_FALSE(list->hasExactKey(QStringLiteral("a")));
    list->addEntry(QStringLiteral("a=otro||||||||"));
    list->addEntry(QStringLiteral("Bb=3"));
    EXPECT_TRUE(list->hasExactKey(QStringLiteral("a")));
    ASSERT_TRUE(list->saveEntries());

    const QByteArray bytes = folder.read("Qorv.lng");
    ASSERT_TRUE(bytes.startsWith(QByteArray("\xFF\xFE", 2)));
    // New entries go to their sorted place, not to the end. Keys equal but for case keep their
    // order of arrival: "A" from the file, then the added "a".
    const QStringList expected{QStringLiteral("A=1|Um"), QStringLiteral("a=otro||||||||"), QStringLiteral("b=2"),
                               QStringLiteral("Bb=3"), QStringLiteral("C=€")};
    EXPECT_EQ(bytes, utf16File(expected));

    CreateLenguaje(folder.file("Qorv.lng"));
    EXPECT_EQ(Lenguaje()->FicLenguaje(), expected);
    // Two entries of one key in other letter case: the first in list order wins.
    setIdioma(1);
    // The later entry would give "otro" here, its Portuguese column being empty.
    EXPECT_EQ(Lng("A", "d"), QStringLiteral("Um"));
}

TEST_F(LanguageTest, MultiLineTextsAndCaptureSwitch)
{
    // Joining ends every line with "#"; splitting takes the last line with or without it. So
    // "uno##" is two lines, the second empty, and a null text is no lines at all.
    EXPECT_EQ(joinTranslationLines({QStringLiteral("uno"), QStringLiteral("dos")}), QStringLiteral("uno#dos#"));
    EXPECT_EQ(splitTranslationLines(QStringLiteral("uno#dos#")), (QStringList{"uno", "dos"}));
    EXPECT_EQ(splitTranslationLines(QStringLiteral("uno#dos")), (QStringList{"uno", "dos"}));
    EXPECT_EQ(splitTranslationLines(QStringLiteral("uno##")), (QStringList{"uno", ""}));
    EXPECT_TRUE(splitTranslationLines(QString()).isEmpty());

    // A freshly loaded list has the switch off; it is set on the list and read back through the
    // free function.
    load({});
    EXPECT_FALSE(FormStringsCapture());
    Lenguaje()->setFormStringsCapture(true);
    EXPECT_TRUE(FormStringsCapture());
}

} // namespace
