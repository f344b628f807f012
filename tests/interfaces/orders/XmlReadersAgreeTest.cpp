// A plain XML order is read by a quick reader of ours (an ordering and a
// care-home export as they stream by), anything else by Qt's reader: the
// same order spelled so that each reader takes it must give the same load
// file byte for byte, and a document only Qt's reader refuses must still be
// refused as malformed.
#include "interfaces/orders/OrderConversion.h"

#include "base/ProgramFolder.h"
#include "support/TempProgramFolder.h"

#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

using namespace qorv;

namespace {

const QByteArray kOrdering =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document><Ordering><Order_ID>7</Order_ID>\n"
    "<Patients><Patient><Patient_ID>P1</Patient_ID><Patient_Name_1>Nuñez</Patient_Name_1>"
    "<Patient_Name_2>Ana</Patient_Name_2><Home><Home_Name>Casa d'Ana</Home_Name></Home><Birth_Date>1940</Birth_Date>"
    "</Patient></Patients>\n<Drugs_List><Drug><Drug_ID>700001</Drug_ID><Drug_Name>DRUG ONE</Drug_Name>"
    "<Drug_Color>W</Drug_Color><Drug_Form>COMP</Drug_Form></Drug></Drugs_List>\n<Order>\n"
    "<Packing><Pharmacy_ID>F</Pharmacy_ID><Patient_ID>P1</Patient_ID><DC_Date>2024-03-04</DC_Date>"
    "<DC_Time>08:00</DC_Time><Drugs><Drug_ID>700001</Drug_ID><Size>1.5</Size></Drugs>"
    "<Drugs><Drug_ID>700002</Drug_ID><Size> 0.5 </Size></Drugs></Packing>\n"
    "<Packing><Pharmacy_ID>F</Pharmacy_ID><Patient_ID>P1</Patient_ID><DC_Date>2024-03-05</DC_Date>"
    "<DC_Time>20:00</DC_Time><Drugs><Drug_ID>700001</Drug_ID><Size>1</Size></Drugs></Packing>\n"
    "</Order></Ordering></Document>\n";

const QByteArray kCareHome =
    "<?xml version=\"1.0\"?>\n<Export><Pharmacy><Pharmacyid>1</Pharmacyid><PharmacyName>Farmacia Peña</PharmacyName>"
    "<PharmacyAddress>A</PharmacyAddress><CareHome><Patient><Patientid>NHS1</Patientid><FirstName>Ann</FirstName>"
    "<SurName>O'Brien</SurName><PatientDOB>1940</PatientDOB></Patient><Physician><Drug><Drugid>D1</Drugid>"
    "<Prescribeditem>Drug one</Prescribeditem><MDSGroup>Tablets and Capsules</MDSGroup>"
    "<Pill><Date>20240304</Date><Slot>Morn</Slot><Quantity>1</Quantity></Pill>"
    "<Pill><Date>20240305</Date><Slot>bed</Slot><Quantity>0.5</Quantity></Pill></Drug></Physician>"
    "</CareHome></Pharmacy></Export>\n";

struct Spelling {
    const char* name;
    QByteArray (*respell)(QByteArray);
};

// Each spelling reads the same as the plain document; from the single
// quotes on they are left to Qt's reader.
const Spelling kSpellings[] = {
    {"CR LF line ends", [](QByteArray x) { return x.replace("\n", "\r\n"); }},
    {"a byte order mark", [](QByteArray x) { return QByteArray("\xEF\xBB\xBF") + x; }},
    {"blanks around the root", [](QByteArray x) { return x.replace("?>\n<", "?>\n \t\n<") + "\n  \n"; }},
    {"a name split by elements",
     [](QByteArray x) {
         return x.replace(">Ana<", ">A<x>z<y/></x>n<x/>a<").replace(">Ann<", ">A<x>z<y/></x>n<x/>n<");
     }},
    {"Unicode spaces around a name",
     [](QByteArray x) {
         return x
             .replace(">Ana<",
                      ">\xC2\xA0"
                      "Ana\xE3\x80\x80 <")
             .replace(">Ann<",
                      ">\xC2\xA0"
                      "Ann\xE3\x80\x80 <");
     }},
    {"blanks in end tags and empty elements",
     [](QByteArray x) {
         return x.replace("</Patient_ID>", "</Patient_ID \r\n\t>")
             .replace("</Patientid>", "</Patientid \r\n\t>")
             .replace("</Patient>", "<Note_1.a-b/><Note_2 /></Patient>");
     }},
    {"single quotes in the declaration", [](QByteArray x) { return x.replace("version=\"1.0\"", "version='1.0'"); }},
    {"a comment", [](QByteArray x) { return x.replace("</Patient>", "</Patient><!-- c -->"); }},
    {"a character reference", [](QByteArray x) { return x.replace(">1940<", ">&#49;940<"); }},
    {"an entity", [](QByteArray x) { return x.replace("O'Brien", "O&apos;Brien").replace("d'Ana", "d&apos;Ana"); }},
    {"a CDATA section", [](QByteArray x) { return x.replace(">1940<", "><![CDATA[1940]]><"); }},
    {"an attribute", [](QByteArray x) { return x.replace("<Patient>", "<Patient kind=\"a\">"); }},
    {"a namespace prefix",
     [](QByteArray x) {
         return x.replace("<Document>", "<q:Document xmlns:q=\"urn:q\">")
             .replace("</Document>", "</q:Document>")
             .replace("<Export>", "<q:Export xmlns:q=\"urn:q\">")
             .replace("</Export>", "</q:Export>");
     }},
    {"Latin-1 declared",
     [](QByteArray x) {
         x.replace("encoding=\"UTF-8\"", "").replace("version=\"1.0\"", "version=\"1.0\" encoding=\"ISO-8859-1\"");
         return QString::fromUtf8(x).toLatin1();
     }},
    {"a processing instruction", [](QByteArray x) { return x.replace("</Patient>", "</Patient><?note a?>"); }},
};

// Documents a lenient reader would take and Qt's reader refuses as malformed.
const Spelling kMalformed[] = {
    {"text before the root", [](QByteArray x) { return x.replace("?>\n<", "?>\nx<"); }},
    {"text after the root", [](QByteArray x) { return x + "x"; }},
    {"a second root", [](QByteArray x) { return x + "<Extra/>"; }},
    {"an undeclared entity", [](QByteArray x) { return x.replace(">1940<", ">&y;1940<"); }},
    {"a control character",
     [](QByteArray x) {
         return x.replace(">1940<",
                          ">19\x01"
                          "40<");
     }},
    {"]]> in text", [](QByteArray x) { return x.replace(">1940<", ">1940]]><"); }},
    {"a second declaration", [](QByteArray x) { return x.replace("</Patient>", "</Patient><?xml version=\"1.0\"?>"); }},
    {"bytes that are no UTF-8",
     [](QByteArray x) {
         return x.replace(">1940<",
                          ">19\xFF"
                          "40<");
     }},
    {"an end tag of another name",
     [](QByteArray x) {
         return x.replace("</Patient_Name_1>", "</Patient_Name_2>").replace("</FirstName>", "</SurName>");
     }},
    {"the document cut short", [](QByteArray x) { return x.first(x.lastIndexOf("</")); }},
    {"a name starting with a digit", [](QByteArray x) { return x.replace("</Patient>", "<1a/></Patient>"); }},
    {"a repeated attribute", [](QByteArray x) { return x.replace("<Patient>", "<Patient a=\"1\" a=\"2\">"); }},
};

class XmlReadersAgree : public test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
        options.now = QDateTime(QDate(2024, 3, 4), QTime(10, 0), Qt::UTC);
    }
    void TearDown() override { setExecutableNameOverride(QString()); }

    // The load file, or the reason it was not written.
    QByteArray convert(const QByteArray& order, bool careHome)
    {
        folder.write(QStringLiteral("o.XML"), order);
        const QString out = folder.file(QStringLiteral("o.Qorv"));
        QFile::remove(out);
        const OrderConversionResult r = careHome
            ? ConvertirFicheroUnidosis(folder.file(QStringLiteral("o.XML")), out, options)
            : ConvertirFicheroTxtXml(folder.file(QStringLiteral("o.XML")), out, options);
        return r.ok ? folder.read(QStringLiteral("o.Qorv")) : "refused: " + r.reason.toUtf8();
    }

    OrderConversionOptions options;
};

TEST_F(XmlReadersAgree, EverySpellingOfAnOrderGivesTheSameLoadFile)
{
    for (const bool careHome : {false, true}) {
        const QByteArray plain = careHome ? kCareHome : kOrdering;
        const QByteArray expected = convert(plain, careHome);
        ASSERT_FALSE(expected.startsWith("refused")) << expected.toStdString();
        ASSERT_TRUE(expected.contains(careHome ? "Farmacia Pe" : "Nu")) << expected.toStdString();
        for (const Spelling& s : kSpellings) {
            SCOPED_TRACE(std::string(s.name) + (careHome ? " (care home)" : " (ordering)"));
            const QByteArray respelled = s.respell(plain);
            ASSERT_NE(respelled, plain);
            EXPECT_EQ(convert(respelled, careHome), expected);
        }
    }
}

// A pharmacy's name in two pieces ("Apotheke " and "am Markt") reaches the
// load file as one name with its blank, from either reader (a comment
// leaves the document to Qt's reader).
TEST_F(XmlReadersAgree, APharmacyNameInTwoPiecesKeepsTheBlankBetweenThem)
{
    const QByteArray pharmacy =
        "<Pharmacies><Pharmacy><Pharmacy_ID>F</Pharmacy_ID>"
        "<Pharmacy_Name_1>Apotheke </Pharmacy_Name_1><Pharmacy_Name_2>am Markt</Pharmacy_Name_2>"
        "<Phone>0301234</Phone></Pharmacy></Pharmacies>\n<Order>";
    const QByteArray order = QByteArray(kOrdering).replace("<Order>", pharmacy);
    for (const bool qtReader : {false, true}) {
        SCOPED_TRACE(qtReader ? "Qt's reader" : "the quick reader");
        const QByteArray file = convert(qtReader ? QByteArray(order).replace("<Order>", "<!-- x --><Order>") : order,
                                        false);
        ASSERT_FALSE(file.startsWith("refused")) << file.toStdString();
        EXPECT_TRUE(file.contains("Apotheke am Markt")) << file.toStdString();
    }
}

// Two orderings in one document, a patient each, declare the same drug id
// for two drugs: each patient's lines carry the drug of his own ordering,
// from either reader (a comment leaves the document to Qt's reader).
TEST_F(XmlReadersAgree, TheSameDrugIdInTwoOrderingsIsEachOrderingsOwnDrug)
{
    const auto ordering = [](const char* id, const char* patient, const char* drugName, const char* date) {
        return QByteArray("<Ordering><Order_ID>") + id + "</Order_ID>\n<Patients><Patient><Patient_ID>" + patient
            + "</Patient_ID>"
              "<Patient_Name_1>Nuñez</Patient_Name_1><Patient_Name_2>"
            + patient
            + "</Patient_Name_2><Home><Home_Name>Casa</Home_Name>"
              "</Home><Birth_Date>1940</Birth_Date></Patient></Patients>\n<Drugs_List><Drug><Drug_ID>700001</Drug_ID>"
              "<Drug_Name>"
            + drugName
            + "</Drug_Name><Drug_Color>W</Drug_Color><Drug_Form>COMP</Drug_Form></Drug>"
              "</Drugs_List>\n<Order>\n<Packing><Pharmacy_ID>F</Pharmacy_ID><Patient_ID>"
            + patient + "</Patient_ID><DC_Date>" + date
            + "</DC_Date><DC_Time>08:00</DC_Time><Drugs><Drug_ID>700001</Drug_ID><Size>1</Size></Drugs>"
              "<Drugs><Drug_ID>700002</Drug_ID><Size>1</Size></Drugs></Packing>\n</Order></Ordering>\n";
    };
    const QByteArray plain = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document>"
        + ordering("7", "P1", "DRUG SEVEN", "2024-03-04") + ordering("8", "P2", "DRUG EIGHT", "2024-03-05")
        + "</Document>\n";
    const QByteArray quick = convert(plain, false);
    ASSERT_FALSE(quick.startsWith("refused")) << quick.toStdString();
    EXPECT_TRUE(quick.contains("DRUG SEVEN")) << quick.toStdString();
    EXPECT_TRUE(quick.contains("DRUG EIGHT")) << quick.toStdString();
    QByteArray commented = plain;
    commented.replace("</Document>", "<!-- c --></Document>");
    EXPECT_EQ(convert(commented, false), quick);
}

// A fuller export: codes and dose texts, a liquid, a pill of no quantity,
// fractions, slots in any case and a name in pieces around an
// element. Read as it streams by and from Qt's reading (a
// comment leaves it to Qt's reader): the same load file.
TEST_F(XmlReadersAgree, AFullerCareHomeExportGivesTheSameLoadFileFromEitherReader)
{
    const QByteArray plain =
        "<?xml version=\"1.0\"?>\n<Export><Pharmacy><Pharmacyid>9</Pharmacyid><PharmacyName>Farmacia Sur</PharmacyName>"
        "<PharmacyAddress>C/ Sol 2</PharmacyAddress><CareHome><Patient><Patientid> NHS7 "
        "</Patientid><FirstName>Eva</FirstName>"
        "<SurName>Ruiz</SurName><PatientDOB>1938</PatientDOB></Patient><Physician>\n"
        "<Drug><Drugid>D2</Drugid><DMDNumber>123</DMDNumber><DoseText>one at night</DoseText>"
        "<Prescribeditem>Drug <x/>two</Prescribeditem><MDSGroup>Tablets and Capsules</MDSGroup>\n"
        "<Pill><Date>20240304</Date><Slot>BED</Slot><Quantity>0.67</Quantity></Pill>\n"
        "<Pill><Date>20240305</Date><Slot>Morn</Slot><Quantity>1.75</Quantity></Pill>\n"
        "<Pill><Date>20240306</Date><Slot>Tea</Slot><Quantity>1</Quantity></Pill>\n"
        "<Pill><Date>20240307</Date><Slot>tea</Slot><Quantity>0</Quantity></Pill>\n"
        "<Pill><Date>20240308</Date><Slot>Noon</Slot><Quantity> 2 </Quantity></Pill></Drug>\n"
        "<Drug><Drugid>L1</Drugid><Prescribeditem>Syrup</Prescribeditem><MDSGroup>Liquids</MDSGroup>"
        "<Pill><Date>20240304</Date><Slot>Morn</Slot><Quantity>5.5</Quantity></Pill></Drug>\n"
        "<Drug><Drugid>D1</Drugid><Prescribeditem>Drug one</Prescribeditem><MDSGroup>Tablets and Capsules</MDSGroup>"
        "<Pill><Date>20240304</Date><Slot>morn</Slot><Quantity>0.5</Quantity></Pill>"
        "<Pill><Date>20240310</Date><Slot>Bed</Slot><Quantity>1.25</Quantity></Pill></Drug>\n"
        "</Physician></CareHome></Pharmacy></Export>\n";
    const QByteArray streamed = convert(plain, true);
    ASSERT_FALSE(streamed.startsWith("refused")) << streamed.toStdString();
    for (const char* part : {"R1;NHS7;Eva, Ruiz;", ";Farmacia Sur;C/ Sol 2;",
                             "R2;D2-123;(1/3) Drug two;one at night ;0-0-0-2-", "R2;D1-;(1/2) Drug one;....;"})
        EXPECT_TRUE(streamed.contains(part)) << part << "\n" << streamed.toStdString();
    EXPECT_FALSE(streamed.contains("L1-"));
    QByteArray forQt = plain;
    forQt.replace("</Patient>", "</Patient><!-- c -->");
    EXPECT_EQ(convert(forQt, true), streamed);
}

TEST_F(XmlReadersAgree, WhatOnlyQtsReaderRefusesIsStillRefusedAsMalformed)
{
    for (const bool careHome : {false, true}) {
        const QByteArray plain = careHome ? kCareHome : kOrdering;
        for (const Spelling& s : kMalformed) {
            SCOPED_TRACE(std::string(s.name) + (careHome ? " (care home)" : " (ordering)"));
            const QByteArray bad = s.respell(plain);
            ASSERT_NE(bad, plain);
            EXPECT_TRUE(convert(bad, careHome).startsWith("refused: XML Load error"))
                << convert(bad, careHome).toStdString();
        }
    }
}

// Line ends inside the texts of a plain order are read as Qt's reader reads
// them, whichever reader takes the document (a comment leaves it to Qt's).
TEST_F(XmlReadersAgree, LineEndsInsideTextsReadAlikeFromEitherReader)
{
    for (const bool careHome : {false, true}) {
        SCOPED_TRACE(careHome ? "care home" : "ordering");
        QByteArray plain = careHome ? kCareHome : kOrdering;
        plain.replace(">Ana<", ">A\r\nn\ra\r\r\n<").replace(">Ann<", ">A\r\nn\ra\r\r\n<");
        plain.replace(">700001<", ">70\r\n0001<").replace(">D1<", ">D\r\n1<");
        QByteArray forQt = plain;
        forQt.replace("</Patient>", "</Patient><!-- c -->");
        const QByteArray expected = convert(forQt, careHome);
        ASSERT_FALSE(expected.startsWith("refused")) << expected.toStdString();
        EXPECT_EQ(convert(plain, careHome), expected);
    }
}

// An order with one byte changed, here and there through the file, to
// each of the characters a reader's rules turn on: read as it streams by
// and read by Qt's reader (a comment ahead of the root leaves it to Qt's,
// on the declaration's line), it gives the same load file or is refused
// for the same reason.
TEST_F(XmlReadersAgree, AnOrderWithAByteChangedReadsAlikeFromEitherReader)
{
    for (const bool careHome : {false, true}) {
        const QByteArray plain = careHome ? kCareHome : kOrdering;
        const qsizetype root = plain.indexOf(careHome ? "<Export>" : "<Document>");
        const char changes[] = {'<', '>', '&', '/', ' ', '\r', '\x01', '\xC3', ':', '!', ']', 'x'};
        for (qsizetype at = root; at < plain.size(); at += 11) {
            for (const char c : changes) {
                QByteArray changed = plain;
                changed[at] = c;
                QByteArray forQt = changed;
                forQt.insert(root, "<!-- c -->");
                SCOPED_TRACE(changed.toStdString());
                EXPECT_EQ(convert(changed, careHome), convert(forQt, careHome));
            }
        }
    }
}

// Care-home exports of other shapes than the usual: elements where the
// export has none of that name, fields given twice, a pharmacy inside
// another, what is missing or does not read. Read as they stream by and by
// Qt's reader (a comment leaves it to Qt's), each gives the same load file
// or is refused for the same reason.
TEST_F(XmlReadersAgree, CareHomeExportsOfOtherShapesReadAlikeFromEitherReader)
{
    const struct {
        const char* name;
        const char* from;
        const char* to;
    } cases[] = {
        {"a field given twice", "</Patientid>", "</Patientid><Patientid>NHS2</Patientid>"},
        {"a pill's date given twice", "<Date>20240304</Date>", "<Date>20240304</Date><Date>20240309</Date>"},
        {"a second physician", "</Physician>",
         "</Physician><Physician><Drug><Drugid>D9</Drugid><Prescribeditem>Nine</Prescribeditem>"
         "<MDSGroup>Tablets and "
         "Capsules</MDSGroup><Pill><Date>20240306</Date><Slot>Tea</Slot><Quantity>2</Quantity></Pill>"
         "</Drug></Physician>"},
        {"a drug outside a physician", "<Physician>",
         "<Drug><Drugid>D8</Drugid><Prescribeditem>Eight</Prescribeditem><MDSGroup>Tablets and Capsules</MDSGroup>"
         "<Pill><Date>20240306</Date><Slot>Tea</Slot><Quantity>2</Quantity></Pill></Drug><Physician>"},
        {"a pill outside a drug", "</Physician>",
         "<Pill><Date>20240306</Date><Slot>Tea</Slot><Quantity>2</Quantity></Pill></Physician>"},
        {"a second pharmacy after the first", "</Pharmacy>",
         "</Pharmacy><Pharmacy><Pharmacyid>2</Pharmacyid><PharmacyName>Otra</PharmacyName>"
         "<PharmacyAddress>B</PharmacyAddress></Pharmacy>"},
        {"a pharmacy inside another", "<CareHome>",
         "<Pharmacy><Pharmacyid>2</Pharmacyid><PharmacyName>Otra</PharmacyName><PharmacyAddress>B</PharmacyAddress>"
         "</Pharmacy><CareHome>"},
        {"a pharmacy without its address", "<PharmacyAddress>A</PharmacyAddress>", ""},
        {"a second patient", "</Patient>",
         "</Patient><Patient><Patientid>NHS2</Patientid><FirstName>Bob</FirstName><SurName>Gil</SurName>"
         "<PatientDOB>1950</PatientDOB></Patient>"},
        {"a pill without its slot", "<Slot>bed</Slot>", ""},
        {"a date of nine digits", "20240305", "202403051"},
        {"a quantity that is no number", ">0.5<", ">½<"},
        {"a quantity no portion holds", ">0.5<", ">0.4<"},
        {"a liquid's quantity that is no number", "<MDSGroup>Tablets and Capsules</MDSGroup>",
         "<MDSGroup>Liquids</MDSGroup><Pill><Date>20240304</Date><Slot>Morn</Slot><Quantity>x</Quantity></Pill>"},
        {"a slot no band names", "<Slot>bed</Slot>", "<Slot>Siesta</Slot>"},
        {"a date outside the week", "20240305", "20240315"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray changed = kCareHome;
        changed.replace(c.from, c.to);
        ASSERT_NE(changed, kCareHome);
        QByteArray forQt = changed;
        forQt.replace("</Patient>", "</Patient><!-- c -->");
        EXPECT_EQ(convert(changed, true), convert(forQt, true));
    }
}

// A fault in a plain order is named with its line, as Qt's reader counts
// lines (the streamed reading counts none).
// (A care-home export not starting with its declaration is taken for an
// enciphered one.)
TEST_F(XmlReadersAgree, AnOrderingWhoseDeclarationIsNotAtTheStartIsRefusedAsMalformed)
{
    EXPECT_TRUE(convert(" " + kOrdering, false).startsWith("refused: XML Load error"));
}

// A document type is refused before any entity of it is declared or
// expanded: one that would grow without bound, one that would read a file
// beside the order, one of parameter entities, and one with nothing in it.
TEST_F(XmlReadersAgree, AnOrderingWithADocumentTypeIsRefusedWithNothingExpanded)
{
    folder.write(QStringLiteral("secret.txt"), "SECRET-PATIENT-DATA");
    const QByteArray secret = QUrl::fromLocalFile(folder.file(QStringLiteral("secret.txt"))).toEncoded();
    const struct {
        const char* name;
        QByteArray doctype;
        QByteArray reference; // put in the patient's name
    } cases[] = {
        {"entities that grow without bound",
         "<!DOCTYPE Document [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>",
         "&d;"},
        {"an external entity", "<!DOCTYPE Document [<!ENTITY s SYSTEM \"" + secret + "\">]>", "&s;"},
        {"an external parameter entity", "<!DOCTYPE Document [<!ENTITY % p SYSTEM \"" + secret + "\"> %p;]>", ""},
        {"an external subset", "<!DOCTYPE Document SYSTEM \"" + secret + "\">", ""},
        {"an empty document type", "<!DOCTYPE Document>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray order = kOrdering;
        order.replace("?>\n", "?>\n" + c.doctype + "\n").replace(">Ana<", ">Ana" + c.reference + "<");
        const QByteArray result = convert(order, false);
        EXPECT_TRUE(result.startsWith("refused: XML Load error: a document type declaration is not accepted (line 2)"))
            << result.toStdString();
        EXPECT_FALSE(result.contains("SECRET")) << result.toStdString();
    }
}

TEST_F(XmlReadersAgree, AFaultInAPlainOrderIsNamedWithItsLine)
{
    QByteArray careHome = kCareHome;
    careHome.replace("<Quantity>0.5</Quantity>", "\n\n<Quantity>x</Quantity>");
    EXPECT_EQ(convert(careHome, true), "refused: Pill del medicamento D1 (línea 2): la cantidad 'x' no es un número");
    QByteArray ordering = kOrdering;
    ordering.replace("<DC_Date>2024-03-05</DC_Date>", "<DC_Date>2024-13-05</DC_Date>");
    EXPECT_TRUE(convert(ordering, false).startsWith("refused: Packing (línea 7)"))
        << convert(ordering, false).toStdString();
}

} // namespace
