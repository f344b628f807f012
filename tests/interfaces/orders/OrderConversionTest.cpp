// What a conversion does with bad input, enciphered orders and the
// console's hand-over: a bad order gives no load file and stays as it was,
// with the reason.
#include "interfaces/orders/OrderConversion.h"

#include "base/ProgramFolder.h"
#include "interfaces/orders/OrderFileCipher.h"
#include "interfaces/orders/TestOrderCipher.h"
#include "rules/RulesTestPrint.h"
#include "settings/Settings.h"
#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace qorv;

namespace {

// One patient, one drug and one pill, a care-home export that converts as it stands. The bad cases
// swap parts of a copy of it, which works because "Morn", "Drug one" and "<Physician>" each occur
// once: keep them so, or a replacement will change more than the fault under test.
const char kCareHomeXml[] =
    "<?xml version=\"1.0\"?>\n<Export><Pharmacy><Pharmacyid>1</Pharmacyid><PharmacyName>P</PharmacyName>"
    "<PharmacyAddress>A</PharmacyAddress><CareHome><Patient><Patientid>NHS1</Patientid><FirstName>Ann</FirstName>"
    "<SurName>Lee</SurName><PatientDOB>1940</PatientDOB></Patient><Physician><Drug><Drugid>D1</Drugid>"
    "<Prescribeditem>Drug one</Prescribeditem><MDSGroup>Tablets and Capsules</MDSGroup>"
    "<Pill><Date>20240304</Date><Slot>Morn</Slot><Quantity>1</Quantity></Pill></Drug></Physician>"
    "</CareHome></Pharmacy></Export>\n";

// Gives each test its own order folder, clock and options. The single-file entries are handed
// loadPath() as their target, while the console tests leave the load file's name to the
// conversion, which puts it beside the order, as with home.xml and home.Qorv.
class Conversion : public test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        // The override outlives the fixture object, so TearDown has to put it back to a null
        // string or later tests in the same process would run under this name.
        setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
        // A fixed moment keeps results independent of the day the tests run. It is the same day as
        // the dates in the sample orders, 20240304.
        options.now = QDateTime(QDate(2024, 3, 4), QTime(10, 0), Qt::UTC);
    }
    void TearDown() override { setExecutableNameOverride(QString()); }

    // Stores the bytes unchanged and returns the full path, which the converters take. Writing a
    // name again replaces the earlier content.
    QString write(const QString& name, const QByteArray& bytes)
    {
        folder.write(name, bytes);
        return folder.file(name);
    }
    QString loadPath() const { return folder.file(QStringLiteral("out.Qorv")); }

    // Built anew for each test, so a cipher set by one test is not seen by the next. Where no test
    // sets one, an enciphered order has nothing to decipher it.
    OrderConversionOptions options;
};

QByteArray careHomeText(const QStringList& extra05 = {})
{
    QByteArray out = "01;R;HOME;;;;;;;;1\r\n03;1;ANA;RUIZ\r\n";
    const QStringList records = extra05.isEmpty()
        ? QStringList{QStringLiteral("05;P1;700001;DRUG;0800;1,00;;;;;;;;;;;;;;;;;;DR;20240304;;20240304")}
        : extra05;
    for (const QString& r : records)
        out += r.toLatin1() + "\r\n";
    return out + "99;\r\n";
}

// One faulty order, the entry that reads it and what the refusal must say. The extension in the
// file name matters as much as the content, since several cases fail on the pairing of entry and
// extension alone.
struct BadCase {
    const char* name;
    const char* entry; // txt, txtxml, unidosis
    const char* file;
    QByteArray content;
    const char* reason; // a part of the reason
};

TEST_F(Conversion, BadInputGivesNoLoadFileAndKeepsTheOrder)
{
    // A valid fixed-width line of 157 characters: 116 for the padded name, 10 for the next block,
    // 15 for the padded code and 16 for the rest with time and date. The quantity takes offsets
    // 123 to 125, here "010", which the reason counts from one as columns 124-126. Changing a
    // width here moves that field and breaks the case that overwrites it with "0x0".
    const QByteArray fixedOk = QByteArray("JANSSEN").leftJustified(116, ' ') + "1PNEW01010"
        + QByteArray("1234567").leftJustified(15, ' ') + "1B08:00:00240304";
    // Each row spoils one thing in an otherwise usable order, so the expected reason can be pinned
    // to it. chopped(12) takes the five bytes of "99;" with its line end, the two of the line end
    // before it and five digits of the date, so the file ends in ";202" and still has three lines,
    // enough not to fail as too short. The time 2x00 is expected back as "2x:00" because the
    // reason shows it with the colon put in.
    const BadCase cases[] = {
        {"malformed XML", "txtxml", "a.XML", "<?xml version=\"1.0\"?><Document><Ordering></Document>",
         "XML Load error:"},
        {"document type", "unidosis", "b.XML",
         "<?xml version=\"1.0\"?><!DOCTYPE Export [<!ENTITY big \"xxxxxxxx\">]><Export>&big;</Export>",
         "XML Load error:"},
        {"missing element", "txtxml", "c.XML",
         "<?xml version=\"1.0\"?><Document><Ordering><Order_ID>1</Order_ID><Order><Packing><Patient_ID>P</Patient_ID>"
         "<DC_Date>2024-03-04</DC_Date><DC_Time>08:00</DC_Time></Packing></Order></Ordering></Document>",
         "Pharmacy_ID"},
        {"date that does not read", "txtxml", "d.XML",
         "<?xml version=\"1.0\"?><Document><Ordering><Order_ID>1</Order_ID><Order><Packing><Pharmacy_ID>F</Pharmacy_ID>"
         "<Patient_ID>P</Patient_ID><DC_Date>2024-13-04</DC_Date><DC_Time>08:00</DC_Time></Packing></Order></"
         "Ordering></Document>",
         "2024-13-04"},
        {"time that does not read", "txtxml", "e.XML",
         "<?xml version=\"1.0\"?><Document><Ordering><Order_ID>1</Order_ID><Order><Packing><Pharmacy_ID>F</Pharmacy_ID>"
         "<Patient_ID>P</Patient_ID><DC_Date>2024-03-04</DC_Date><DC_Time>8h</DC_Time></Packing></Order></Ordering></"
         "Document>",
         "8h"},
        {"order id not a number", "txtxml", "f.XML",
         "<?xml version=\"1.0\"?><Document><Ordering><Order_ID>A1</Order_ID></Ordering></Document>", "A1"},
        {"size not a number", "txtxml", "g.XML",
         "<?xml version=\"1.0\"?><Document><Ordering><Order_ID>1</Order_ID><Order><Packing><Pharmacy_ID>F</Pharmacy_ID>"
         "<Patient_ID>P</Patient_ID><DC_Date>2024-03-04</DC_Date><DC_Time>08:00</DC_Time><Drugs><Drug_ID>D</Drug_ID>"
         "<Size>one</Size></Drugs></Packing></Order></Ordering></Document>",
         "one"},
        {"size no tablet fraction", "txtxml", "h.XML",
         "<?xml version=\"1.0\"?><Document><Ordering><Order_ID>1</Order_ID><Order><Packing><Pharmacy_ID>F</Pharmacy_ID>"
         "<Patient_ID>P</Patient_ID><DC_Date>2024-03-04</DC_Date><DC_Time>08:00</DC_Time><Drugs><Drug_ID>D</Drug_ID>"
         "<Size>1.2</Size></Drugs></Packing></Order></Ordering></Document>",
         "1.2"},
        {"care-home quantity 1,20", "txt", "i.TXT",
         careHomeText({QStringLiteral("05;P1;700001;DRUG;0800;1,20;;;;;;;;;;;;;;;;;;DR;20240304;;20240304")}),
         "línea 3"},
        {"care-home date", "txtxml", "j.TXT",
         careHomeText({QStringLiteral("05;P1;700001;DRUG;0800;1,00;;;;;;;;;;;;;;;;;;DR;20240304;;2024-03-04")}),
         "2024-03-04"},
        {"care-home time outside the bands", "txtxml", "k.TXT",
         careHomeText({QStringLiteral("05;P1;700001;DRUG;2x00;1,00;;;;;;;;;;;;;;;;;;DR;20240304;;20240304")}), "2x:00"},
        {"care-home file of two lines", "txt", "l.TXT", "01;R;HOME\r\n99;\r\n", "tres líneas"},
        // Two lines are no care-home file: read as fixed width, they fail there.
        {"care-home file of two lines, text layouts", "txtxml", "m.TXT", "01;R;HOME\r\n99;\r\n", "línea 1"},
        {"not a care-home file", "txt", "n.TXT", "HELLO\r\nWORLD\r\nAGAIN\r\n",
         "no es un fichero de pedido de residencia"},
        {"fixed width blank line", "txtxml", "o.TXT", fixedOk + "\r\n\r\n", "línea 2"},
        // A care-home file cut short (its closing 99 missing, the last line
        // cut) is said to be so, whichever entry reads it: never a column
        // error of another layout.
        {"care-home file cut short, text layouts", "txtxml", "o2.TXT", careHomeText().chopped(12),
         "está cortado: le falta el registro final 99"},
        {"care-home file cut short", "txt", "o3.TXT", careHomeText().chopped(12),
         "está cortado: le falta el registro final 99"},
        {"fixed width cut short", "txtxml", "o4.TXT", fixedOk + "\r\n" + fixedOk.left(120) + "\r\n",
         "línea 2: la línea está cortada"},
        {"fixed width letter in quantity", "txtxml", "p.TXT", QByteArray(fixedOk).replace(123, 3, "0x0"),
         "cantidad (columnas 124-126)"},
        {"slot matching no band", "unidosis", "q.XML", QByteArray(kCareHomeXml).replace("Morn", "Brunch"), "Brunch"},
        {"two patients in a care-home export", "unidosis", "r.XML",
         QByteArray(kCareHomeXml)
             .replace("<Physician>",
                      "<Patient><Patientid>NHS2</Patientid><FirstName>B</FirstName>"
                      "<SurName>C</SurName><PatientDOB>1</PatientDOB></Patient><Physician>"),
         "2 pacientes"},
        {"a name holding the separator", "unidosis", "s.XML", QByteArray(kCareHomeXml).replace("Drug one", "Drug;one"),
         "holds ';'"},
        {"extension no reader takes", "txtxml", "t.csv", "a;b;c\r\n", "no se admite"},
        {"text file to the XML entry", "unidosis", "u.TXT", careHomeText(), "no se admite"},
        {"XML file to the care-home text entry", "txt", "v.XML", kCareHomeXml, "no se admite"},
        {"enciphered order, no cipher library", "unidosis", "w.XML", "*bm90IHJlYWxseQ==\r\n",
         "DAv.Security.Cryptography.dll missing!"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString order = write(QString::fromLatin1(c.file), c.content);
        // Clears what an earlier case may have left, so that a load file found below can only come
        // from this conversion.
        QFile::remove(loadPath());
        OrderConversionResult r;
        // Names other than "txt" and "txtxml" fall through to the Unidosis entry, so a misspelt
        // entry in the table would run the wrong converter without a warning.
        if (qstrcmp(c.entry, "txt") == 0)
            r = ConvertirFicheroTxt(order, loadPath(), options);
        else if (qstrcmp(c.entry, "txtxml") == 0)
            r = ConvertirFicheroTxtXml(order, loadPath(), options);
        else
            r = ConvertirFicheroUnidosis(order, loadPath(), options);
        EXPECT_FALSE(r.ok);
        // The reasons hold accented Spanish text such as "línea", so the expected part is read as
        // UTF-8, unlike the file names, which are plain ASCII.
        EXPECT_TRUE(r.reason.contains(QString::fromUtf8(c.reason))) << r.reason.toStdString();
        EXPECT_FALSE(QFile::exists(loadPath()));
        // Compares the bytes and not just the presence of the file, so an order rewritten in place
        // would fail too.
        EXPECT_EQ(folder.read(QString::fromLatin1(c.file)), c.content);
    }
}

// Two limits are tested through the console entry: nesting depth and file size. In both cases the
// order must still be there afterwards, since the console deletes an order when its conversion
// succeeds.
TEST_F(Conversion, AHugeOrDeeplyNestedOrderIsRefusedAsMalformedAndKept)
{
    // 2 MB of elements nested 300000 deep around a declared patient.
    const int depth = 300000;
    // The document is well formed, so nothing but its depth can get it refused. A reader that
    // recursed once per level could run out of stack here instead of returning a reason.
    QByteArray nested = "<?xml version=\"1.0\"?><Document>";
    // Each level costs seven bytes, three for "<a>" and four for "</a>", so 300000 levels make
    // 2100000 bytes. The extra 100 cover the declaration, the Document tags and the patient
    // element, 52 bytes together.
    nested.reserve(depth * 7 + 100);
    for (int i = 0; i < depth; ++i)
        nested += "<a>";
    nested += "<Patient/>";
    for (int i = 0; i < depth; ++i)
        nested += "</a>";
    nested += "</Document>";
    const QString deep = write(QStringLiteral("deep.XML"), nested);
    // The two countries share one file, so the second pass also relies on the first refusal having
    // left it in place.
    for (const QString& country : {QStringLiteral("7"), QStringLiteral("3")}) {
        const OrderConversionResult r = ConvertirPedidoDeConsola(deep, country, false, options);
        EXPECT_FALSE(r.ok) << country.toStdString();
        EXPECT_TRUE(r.reason.contains(QStringLiteral("nested deeper than 64"))) << r.reason.toStdString();
    }
    EXPECT_TRUE(QFile::exists(deep));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("deep.Qorv"))));

    // A file over the size bound is not even read.
    const QString big = write(QStringLiteral("big.TXT"), "01;R;HOME\r\n");
    {
        // Growing the file by resize gives the wanted length without building the content in
        // memory. One byte over the bound is the smallest size that must be refused, and the inner
        // block closes the file before the conversion opens it.
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(kMaxOrderFileBytes + 1));
    }
    const OrderConversionResult r = ConvertirPedidoDeConsola(big, QStringLiteral("7"), false, options);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.reason.contains(QStringLiteral("ocupa más de"))) << r.reason.toStdString();
    EXPECT_TRUE(QFile::exists(big));
}

TEST_F(Conversion, AnOrderFileThatCannotBeReadFails)
{
    const OrderConversionResult r = ConvertirFicheroTxtXml(folder.file(QStringLiteral("missing.XML")), loadPath(),
                                                           options);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.reason.contains(QStringLiteral("no se puede leer"))) << r.reason.toStdString();
    EXPECT_FALSE(QFile::exists(loadPath()));
    // A null path must come back as a failed result as well, the same as a path that leads to no
    // file.
    EXPECT_FALSE(ConvertirFicheroTxt(QString(), loadPath(), options).ok);
}

TEST_F(Conversion, AFixedWidthOrderOfOneLineIsConverted)
{
    // The same layout as the valid line in the bad-input test. Fixed width has no minimum of
    // lines, whereas the care-home text entry refuses a file of fewer than three.
    const QByteArray line = QByteArray("JANSSEN").leftJustified(116, ' ') + "1PNEW01010"
        + QByteArray("1234567").leftJustified(15, ' ') + "1B08:00:00240304";
    const QString order = write(QStringLiteral("one.txt"), line + "\r\n");
    const OrderConversionResult r = ConvertirFicheroTxtXml(order, loadPath(), options);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    // The order line carries a code but no drug name, so the code 1234567 is expected twice in the
    // R2 record: as the code and, followed by dots, where the name goes.
    EXPECT_TRUE(folder.read(QStringLiteral("out.Qorv")).contains("R2;1234567;1234567 .....;....;1-0-0-0-"));
}

TEST_F(Conversion, LowerCaseExtensionsAndAByteOrderMark)
{
    // The mark puts three bytes ahead of the XML declaration. If they were not skipped, the order
    // would be taken for enciphered and fail for want of a cipher.
    const QString order = write(QStringLiteral("bom.xml"), QByteArray("\xEF\xBB\xBF") + kCareHomeXml);
    const OrderConversionResult r = ConvertirFicheroUnidosis(order, loadPath(), options);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    EXPECT_TRUE(folder.read(QStringLiteral("out.Qorv")).contains("R2;D1-;Drug one;"));
}

// The test works by exclusion: no sign of encipherment is looked for, and whatever lacks the
// declaration at its very start, after an optional byte order mark, counts as enciphered. Blank
// space, a comment or an empty file is therefore enough to send an order to the cipher.
TEST(EsFicheroCifrado, OnlyAFileStartingWithAnXmlDeclarationIsPlain)
{
    struct Case {
        QByteArray bytes;
        bool enciphered;
    } const cases[] = {
        {"<?xml version=\"1.0\"?><a/>", false},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", false},
        {"", true},
        {"\r\n<?xml version=\"1.0\"?>", true},
        {"  <?xml version=\"1.0\"?>", true},
        {"<!-- c --><?xml version=\"1.0\"?>", true},
        {"*AbCd==", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EsFicheroCifrado(c.bytes), c.enciphered) << c.bytes.toStdString();
}

TEST_F(Conversion, EncipheredOrdersAreDecipheredInMemoryWithTheSettingsKey)
{
    test::TestOrderCipher cipher;
    // The options hold a bare pointer to a local object, so the cipher has to outlive each
    // conversion in this test. It does, as both end with the test body.
    options.cipher = &cipher;
    const IniKey key{IniScope::Own, QStringLiteral("VERSION"), QStringLiteral("INTERDKEY"), QString()};
    const IniKey salt{IniScope::Own, QStringLiteral("VERSION"), QStringLiteral("INTERDSALT"), QString()};
    // The values are stored enciphered, and the two reads below check that they come back in plain
    // form. Without that check, a settings fault would show up later as a cipher failure.
    ASSERT_TRUE(key.writeEnciphered(QStringLiteral("k1")));
    ASSERT_TRUE(salt.writeEnciphered(QStringLiteral("s1")));
    EXPECT_EQ(LeerInterDkey(), QStringLiteral("k1"));
    EXPECT_EQ(LeerInterDsalt(), QStringLiteral("s1"));

    // The line end after the cipher text is deliberate: the conversion must cope with it, though
    // it is not part of what the cipher produced.
    const QByteArray enciphered =
        cipher.encrypt(QString::fromLatin1(kCareHomeXml), QStringLiteral("k1"), QStringLiteral("s1"), 3).toLatin1()
        + "\r\n";
    const QString order = write(QStringLiteral("enc.XML"), enciphered);
    OrderConversionResult r = ConvertirFicheroUnidosis(order, loadPath(), options);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("enc.XML")), enciphered); // never rewritten

    // Another key: the cipher fails, the order stays, no load file.
    QFile::remove(loadPath());
    // The options stay the same between the two runs, so the change of outcome shows that the key
    // is read from the settings at each conversion and not kept from the first.
    ASSERT_TRUE(key.writeEnciphered(QStringLiteral("k2")));
    r = ConvertirFicheroUnidosis(order, loadPath(), options);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.reason.contains(QStringLiteral("no se ha podido descifrar"))) << r.reason.toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("enc.XML")), enciphered);
    EXPECT_FALSE(QFile::exists(loadPath()));

    // A plain-looking file that is not XML (first line empty) is taken for
    // enciphered and fails.
    const QString odd = write(QStringLiteral("odd.XML"), QByteArray("\r\n") + kCareHomeXml);
    EXPECT_FALSE(ConvertirFicheroUnidosis(odd, loadPath(), options).ok);
}

TEST_F(Conversion, TheConsoleDeletesTheOrderOnlyOnceItsLoadFileIsWritten)
{
    const QString good = write(QStringLiteral("home.xml"), kCareHomeXml);
    // The load file takes the order's base name with the extension Qorv, in the order's own
    // folder.
    OrderConversionResult r = ConvertirPedidoDeConsola(good, QStringLiteral("3"), false, options);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    EXPECT_FALSE(QFile::exists(good));
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("home.Qorv"))));

    const QString bad = write(QStringLiteral("bad.xml"), "<?xml version=\"1.0\"?><Export>");
    r = ConvertirPedidoDeConsola(bad, QStringLiteral("3"), false, options);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(QFile::exists(bad));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("bad.Qorv"))));

    // Country "0" converts care-home text files only in "-TODO" mode; a
    // country without a converter keeps the file.
    const QString txt = write(QStringLiteral("resi.TXT"), careHomeText());
    // The two refusals must come before the conversion that succeeds, as that one deletes the file
    // all three share. Country "5" is tried with the mode switched on, so its refusal cannot be
    // put down to the mode.
    EXPECT_FALSE(ConvertirPedidoDeConsola(txt, QStringLiteral("0"), false, options).ok);
    EXPECT_FALSE(ConvertirPedidoDeConsola(txt, QStringLiteral("5"), true, options).ok);
    EXPECT_TRUE(QFile::exists(txt));
    r = ConvertirPedidoDeConsola(txt, QStringLiteral("0"), true, options);
    EXPECT_TRUE(r.ok) << r.reason.toStdString();
    EXPECT_FALSE(QFile::exists(txt));
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("resi.Qorv"))));
}

// A load file still waiting to be picked up must not be overwritten by a new order of the same
// name. The conversion is refused and both files stay as they are.
TEST_F(Conversion, AnOrderWaitsWhileALoadFileOfItsNameIsThere)
{
    // The upper-case name matters where file names are case-sensitive: a plain check for home.Qorv
    // would miss HOME.QORV there. The reason must quote the name as it stands in the folder.
    for (const QString& existing : {QStringLiteral("home.Qorv"), QStringLiteral("HOME.QORV")}) {
        SCOPED_TRACE(existing.toStdString());
        const QString order = write(QStringLiteral("home.xml"), kCareHomeXml);
        const QString pending = write(existing, "R1;P1;PENDIENTE;\r\n");
        const OrderConversionResult r = ConvertirPedidoDeConsola(order, QStringLiteral("3"), false, options);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.reason.contains(existing)) << r.reason.toStdString();
        EXPECT_TRUE(QFile::exists(order));
        QFile f(pending);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("R1;P1;PENDIENTE;\r\n"));
        // Windows does not delete a file that is still open, so it is closed first. Both files
        // then go, because a home.Qorv left behind would block the second pass under the wrong
        // name.
        f.close();
        QFile::remove(pending);
        QFile::remove(order);
    }
}

// Here the target is given directly and already exists. The same bytes must be there after the
// failure, so the load file may not be opened for writing, which would empty it, before the order
// has been read in full.
TEST_F(Conversion, AFailedConversionLeavesAnEarlierLoadFileAlone)
{
    folder.write(QStringLiteral("out.Qorv"), "R0;earlier;1;\r\n");
    const QString bad = write(QStringLiteral("bad.XML"), "<Document>");
    EXPECT_FALSE(ConvertirFicheroTxtXml(bad, loadPath(), options).ok);
    EXPECT_EQ(folder.read(QStringLiteral("out.Qorv")), QByteArray("R0;earlier;1;\r\n"));
}

} // namespace
