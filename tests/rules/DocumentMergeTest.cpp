// Patient letters filled inside Word and ODF templates the tests build:
// which placeholders each format fills, the signature block with and
// without a legal representative, placeholders split over runs and in
// another letter case, values that XML must escape, an address of two
// lines, the age at noon, the Word form fields, the "I" before the
// extension, macro parts left out, names that could leave the folder, and
// templates that cannot be used.
#include "rules/DocumentMerge.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// The document binds this namespace to the prefix w. paragraphs() compares prefixed names such as
// w:p, so another prefix would make it find nothing.
const QString kW = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// The body goes in as raw XML, so callers must pass it well formed and escaped. The two-argument
// arg() fills both markers in one pass, so a percent marker inside the body is not taken for one
// of its own.
QByteArray wordDocument(const QString& body)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<w:document xmlns:w=\"%1\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                           "<w:body>%2</w:body></w:document>")
                .arg(kW, body))
        .toUtf8();
}

// One paragraph with a single run. The text is not escaped, so an ampersand or angle bracket in it
// would break the document.
QString para(const QString& text)
{
    return QStringLiteral("<w:p><w:r><w:t>%1</w:t></w:r></w:p>").arg(text);
}

// A FORMTEXT field named `name` holding `shown` as its result.
QString formField(const QString& name, const QString& shown)
{
    // Word marks a field with begin, separate and end: the instruction stands between the first
    // two and the shown result between the last two. The name is written both in the bookmark and
    // in the field data.
    return QStringLiteral("<w:p><w:bookmarkStart w:id=\"0\" w:name=\"%1\"/>"
                          "<w:r><w:fldChar w:fldCharType=\"begin\"><w:ffData><w:name "
                          "w:val=\"%1\"/><w:textInput/></w:ffData></w:fldChar></w:r>"
                          "<w:r><w:instrText xml:space=\"preserve\"> FORMTEXT </w:instrText></w:r>"
                          "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
                          "<w:r><w:t>%2</w:t></w:r>"
                          "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:bookmarkEnd w:id=\"0\"/></w:p>")
        .arg(name, shown);
}

// Builds the smallest package these tests need. With macros the main part gets the macro-enabled
// template type, and the vbaProject part and its content type are added. The relationship to
// vbaProject.bin is written either way, next to one to styles.xml that must survive the merge.
QList<ZipEntry> wordTemplate(const QString& body, bool macros)
{
    QString types =
        QStringLiteral(
            "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/word/document.xml\" ContentType=\"%1\"/>")
            .arg(macros ? QStringLiteral("application/vnd.ms-word.template.macroEnabledTemplate.main+xml")
                        : QStringLiteral(
                            "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml"));
    // The macro project leaves traces in the content types, in the relationships and as a part of
    // its own; the Word test looks for all three in the letter.
    if (macros)
        types += QStringLiteral("<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>");
    types += QStringLiteral("</Types>");
    QList<ZipEntry> e = {
        {QStringLiteral("[Content_Types].xml"), types.toUtf8()},
        {QStringLiteral("word/document.xml"), wordDocument(body)},
        {QStringLiteral("word/_rels/document.xml.rels"),
         QByteArray(
             "<?xml version=\"1.0\"?><Relationships "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"http://schemas.microsoft.com/office/2006/relationships/vbaProject\" "
             "Target=\"vbaProject.bin\"/>"
             "<Relationship Id=\"rId2\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
             "Target=\"styles.xml\"/>"
             "</Relationships>")},
    };
    if (macros)
        e.append({QStringLiteral("word/vbaProject.bin"), QByteArray("Attribute VB_Name = \"AutoOpen\"")});
    return e;
}

// The mimetype entry comes first, as the ODF package format asks. The macro module appears both as
// an entry and in the manifest, so a merge that drops the entry has to drop its manifest line too.
// The paragraphs go in as raw XML.
QList<ZipEntry> odfTemplate(const QString& paragraphs)
{
    const QByteArray content =
        (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\">"
                        "<office:body><office:text>%1</office:text></office:body></office:document-content>")
             .arg(paragraphs))
            .toUtf8();
    return {
        {QStringLiteral("mimetype"), QByteArray("application/vnd.oasis.opendocument.text-template")},
        {QStringLiteral("content.xml"), content},
        {QStringLiteral("META-INF/manifest.xml"),
         QByteArray(
             "<?xml version=\"1.0\"?><manifest:manifest "
             "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
             "<manifest:file-entry manifest:full-path=\"/\" "
             "manifest:media-type=\"application/vnd.oasis.opendocument.text-template\"/>"
             "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
             "<manifest:file-entry manifest:full-path=\"Basic/Standard/Module1.xml\" manifest:media-type=\"text/xml\"/>"
             "</manifest:manifest>")},
        {QStringLiteral("Basic/Standard/Module1.xml"), QByteArray("<script>Sub Main</script>")},
    };
}

// The text of each paragraph of a part, in order.
QStringList paragraphs(const QByteArray& xml, bool word)
{
    QStringList out;
    QXmlStreamReader r(xml);
    QString cur;
    bool inText = false;
    // Counts open paragraphs, so one nested inside another, as in a text box, adds its text to the
    // outer one and does not start a new item.
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const QString n = r.qualifiedName().toString();
            // The depth changes only for paragraph elements, because the name is compared first
            // and the increment is skipped when it differs.
            if (n == (word ? QStringLiteral("w:p") : QStringLiteral("text:p")) && depth++ == 0)
                cur.clear();
            if (word && n == QLatin1String("w:t"))
                inText = true;
        } else if (r.isEndElement()) {
            const QString n = r.qualifiedName().toString();
            if (n == (word ? QStringLiteral("w:p") : QStringLiteral("text:p")) && --depth == 0)
                out << cur;
            if (word && n == QLatin1String("w:t"))
                inText = false;
        } else if (r.isCharacters() && (inText || (!word && depth > 0))) {
            // ODF keeps text directly in the paragraph or in spans, so all characters inside
            // count. In Word only w:t does, which keeps the FORMTEXT instruction of a field out of
            // the result.
            cur += r.text();
        }
    }
    // The loop also ends at an XML error, so without this check a broken part would look like a
    // short document.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return out;
}

// Gives the first entry of that name. A missing entry and an empty one both give empty bytes;
// hasEntry tells them apart.
QByteArray entry(const QList<ZipEntry>& entries, const QString& name)
{
    for (const ZipEntry& e : entries)
        if (e.name == name)
            return e.data;
    return {};
}

bool hasEntry(const QList<ZipEntry>& entries, const QString& name)
{
    for (const ZipEntry& e : entries)
        if (e.name == name)
            return true;
    return false;
}

// The values are chosen for their edge cases: a name that XML must escape, an address with a line
// break, and Varon false, which prints as MUJER. The two RespMedi keys are absent, not empty, when
// there is no representative.
QVariantMap patient(bool representative)
{
    QVariantMap p{{QStringLiteral("Nombre"), QStringLiteral("ANA LOPEZ & <HIJOS>")},
                  {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
                  {QStringLiteral("Direccion"), QStringLiteral("C/ MAYOR 1\r\n28001 MADRID")},
                  {QStringLiteral("Varon"), false},
                  {QStringLiteral("FechaNacimiento"), QDate(1950, 5, 17)},
                  {QStringLiteral("MedicoNombre"), QStringLiteral("DR. RUIZ")}};
    if (representative) {
        p.insert(QStringLiteral("RespMediNombre"), QStringLiteral("LUIS LOPEZ"));
        p.insert(QStringLiteral("RespMediDni"), QStringLiteral("87654321X"));
    }
    return p;
}

class DocumentMerge : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Mixed and small letters on purpose: Word letters print the name in capitals but leave
        // the number as x1234, while ODF letters print X1234.
        farmacia.ofNombre = QStringLiteral("Farmacia Sol");
        farmacia.ofDNI = QStringLiteral("x1234");
    }
    QString write(const QString& name, const QList<ZipEntry>& entries)
    {
        const QString path = dir.filePath(name);
        // EXPECT and not ASSERT, because a fatal GoogleTest assertion needs a function that
        // returns void.
        EXPECT_TRUE(EscribirZip(path, entries));
        return path;
    }
    // Runs GenerarCarta with the fixture's pharmacy and a fixed moment, so ages do not depend on
    // the day the tests run. The out folder is not created here, so the merge has to make it.
    // Letters stay there until the test ends, and a second one for the same patient and prefix
    // gets another name.
    MergeResult merge(const QString& templ, const QVariantMap& p, const QString& prefix = QStringLiteral("CONSENT_"))
    {
        MergeRequest r;
        r.templatePath = templ;
        r.outputFolder = dir.filePath(QStringLiteral("out"));
        r.prefix = prefix;
        r.paciente = p;
        r.farmacia = farmacia;
        r.now = QDateTime(QDate(2026, 12, 15), QTime(10, 0));
        r.soffice = soffice;
        return GenerarCarta(r);
    }
    QTemporaryDir dir;
    MergePharmacy farmacia;
    // Stays empty in these tests, so no office program is at hand to convert an old binary
    // template.
    QString soffice;
};

TEST_F(DocumentMerge, WordFillsBothTablesTheSignatureBlockAndTheFormFields)
{
    // Three text paragraphs and two form fields, which gives the five paragraphs counted below.
    // The placeholder in small letters shows that case does not matter.
    const QString body =
        para(QStringLiteral("@PACI_NAME@|@paci_cardnum@|@PACI_ADDRESS@|@PHARMA_NAME@|@PHARMA_DNI@|@PACI_SEX@"))
        // The placeholder split over three runs, as Word stores an edited one.
        + QStringLiteral(
            "<w:p><w:r><w:t>Dr: "
            "@MEDI_</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>NA</w:t></w:r><w:r><w:t>ME@.</w:t></w:r></w:p>")
        + para(QStringLiteral("@FIRMA_NOM@|@FIRMA_DNI@|@PACI_NOM@|@PACI_DNI2@"))
        + formField(QStringLiteral("PACI_NOMBRE"), QStringLiteral("     "))
        + formField(QStringLiteral("OTRO_CAMPO"), QStringLiteral("keep"));
    const QString templ = write(QStringLiteral("CONSENT.dotm"), wordTemplate(body, true));

    // Without a representative the patient signs, and the places for the represented person become
    // 49 and 19 dots to write on. With one, the representative signs and the patient moves to
    // those places.
    const struct {
        const char* name;
        bool representative;
        QString signature;
    } cases[] = {
        {"without representative", false,
         QStringLiteral("ANA LOPEZ & <HIJOS>|12345678Z|") + QString(49, u'.') + u'|' + QString(19, u'.')},
        {"with representative", true, QStringLiteral("LUIS LOPEZ|87654321X|ANA LOPEZ & <HIJOS>|12345678Z")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rounds write for the same patient into one folder, so the second letter has a
        // different file name; it must be found through r.path.
        const MergeResult r = merge(templ, patient(c.representative));
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_TRUE(r.path.endsWith(QLatin1String(".docx")));
        QList<ZipEntry> out;
        ASSERT_TRUE(LeerZip(r.path, out));
        const QStringList p = paragraphs(entry(out, QStringLiteral("word/document.xml")), true);
        ASSERT_EQ(p.size(), 5);
        // The carriage return and line feed of the address come out as two spaces, keeping it on
        // one line. The ampersand and brackets read back unchanged, so they were escaped in the
        // XML.
        EXPECT_EQ(p[0],
                  QStringLiteral("ANA LOPEZ & <HIJOS>|12345678Z|C/ MAYOR 1  28001 MADRID|FARMACIA SOL|x1234|MUJER"));
        // The three runs are matched as one placeholder, and the full stop behind it in the last
        // run is kept.
        EXPECT_EQ(p[1], QStringLiteral("Dr: DR. RUIZ."));
        EXPECT_EQ(p[2], c.signature);
        // The known field PACI_NOMBRE has its blanks replaced by the name; the unknown OTRO_CAMPO
        // keeps its content.
        EXPECT_EQ(p[3], QStringLiteral("ANA LOPEZ & <HIJOS>"));
        EXPECT_EQ(p[4], QStringLiteral("keep"));
        // The macro code and every reference to it are gone; the package
        // is a document, not a template.
        EXPECT_FALSE(hasEntry(out, QStringLiteral("word/vbaProject.bin")));
        const QByteArray types = entry(out, QStringLiteral("[Content_Types].xml"));
        EXPECT_FALSE(types.contains("vbaProject")) << types.constData();
        EXPECT_FALSE(types.contains("macroEnabled"));
        EXPECT_TRUE(types.contains("wordprocessingml.document.main+xml"));
        const QByteArray rels = entry(out, QStringLiteral("word/_rels/document.xml.rels"));
        EXPECT_FALSE(rels.contains("vbaProject"));
        // Shows that only the macro relationship is removed and that the file is not simply
        // emptied.
        EXPECT_TRUE(rels.contains("styles.xml"));
    }
}

TEST_F(DocumentMerge, OdfFillsTheFirstTableOnlyWithTheHoldersNumberInCapitals)
{
    // One placeholder in mixed case and one cut by a span. @FIRMA_NOM@ belongs to the signature
    // block, which ODF letters do not fill, so it must come out as it went in.
    const QString templ = write(
        QStringLiteral("CONSENT.ott"),
        odfTemplate(QStringLiteral("<text:p>@Pharma_Dni@ @PACI_AGE@</text:p>"
                                   "<text:p>@PACI_<text:span>NAME@</text:span> firma @FIRMA_NOM@</text:p>")));
    const MergeResult r = merge(templ, patient(false));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.path.endsWith(QLatin1String(".odt")));
    QList<ZipEntry> out;
    ASSERT_TRUE(LeerZip(r.path, out));
    ASSERT_FALSE(out.isEmpty());
    // Readers identify an ODF file by this first entry, so both its place and its change from
    // template to document matter.
    EXPECT_EQ(out.first().name, QStringLiteral("mimetype"));
    EXPECT_EQ(out.first().data, QByteArray("application/vnd.oasis.opendocument.text"));
    EXPECT_EQ(paragraphs(entry(out, QStringLiteral("content.xml")), false),
              (QStringList{QStringLiteral("X1234 76"), QStringLiteral("ANA LOPEZ & <HIJOS> firma @FIRMA_NOM@")}));
    EXPECT_FALSE(hasEntry(out, QStringLiteral("Basic/Standard/Module1.xml")));
    const QByteArray manifest = entry(out, QStringLiteral("META-INF/manifest.xml"));
    EXPECT_FALSE(manifest.contains("Basic/"));
    // The closing quote is part of the search: without it the template type, which starts with the
    // same text, would match as well.
    EXPECT_TRUE(manifest.contains("\"application/vnd.oasis.opendocument.text\""));
}

TEST_F(DocumentMerge, TheAgeCountsSpansOf36525DaysFromMidnight)
{
    // Ten spans of 365.25 days are 3652.5 days. With birth at midnight 3652 days earlier, the
    // missing half day is reached at noon: 9 at 11:59:59 and 10 at 12:00.
    const QDate birth = QDate(2026, 12, 15).addDays(-3652);
    const struct {
        QTime at;
        const char* age;
    } cases[] = {{QTime(11, 59, 59), "9"}, {QTime(12, 0), "10"}, {QTime(23, 0), "10"}};
    for (const auto& c : cases)
        EXPECT_EQ(EdadCarta(birth, QDateTime(QDate(2026, 12, 15), c.at)), QLatin1String(c.age))
            << c.at.toString().toStdString();
    // An absent birth date gives an empty text, not an age of 0.
    EXPECT_EQ(EdadCarta(QVariant(), QDateTime::currentDateTime()), QString());
}

TEST_F(DocumentMerge, ASecondLetterGetsAnIBeforeTheExtensionAndNamesStayInTheirFolder)
{
    const QString templ = write(QStringLiteral("CARTA.dotx"), wordTemplate(para(QStringLiteral("sin marcas")), false));
    QVariantMap p = patient(false);
    // A name that would climb out of the folder if it were used as a path. The slashes become
    // underscores, while the dots may stay because they no longer form a path step.
    p.insert(QStringLiteral("Nombre"), QStringLiteral("../../etc/ANA"));
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        const MergeResult r = merge(templ, p, QStringLiteral("CARTA_"));
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(QFileInfo(r.path).absolutePath(), QDir(dir.filePath(QStringLiteral("out"))).absolutePath());
        names << QFileInfo(r.path).fileName();
    }
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("CARTA_.._.._etc_ANA.docx"), QStringLiteral("CARTA_.._.._etc_ANAI.docx"),
                           QStringLiteral("CARTA_.._.._etc_ANAII.docx")}));
    // A bare .. has no character to replace and would still mean the parent folder, so it gives an
    // empty name.
    EXPECT_EQ(NombreFicheroSeguro(QStringLiteral("..")), QString());
    EXPECT_EQ(NombreFicheroSeguro(QStringLiteral("a/b\\c:d")), QStringLiteral("a_b_c_d"));
}

TEST_F(DocumentMerge, TemplatesThatCannotBeUsedAreNamedAndNothingIsWritten)
{
    QFile broken(dir.filePath(QStringLiteral("ROTA.dotx")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Starts with the letters of a zip signature, so a look at the first two bytes is not enough
    // to accept it.
    broken.write("PK not really a zip");
    broken.close();
    // Not a zip package at all. With no office program set, the message asks for one to be
    // installed and does not call the file damaged.
    QFile ole(dir.filePath(QStringLiteral("VIEJA.dot")));
    ASSERT_TRUE(ole.open(QIODevice::WriteOnly));
    ole.write(QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(512, '\0'));
    ole.close();
    // A readable archive that has no document part to fill.
    const QString notATemplate = write(QStringLiteral("OTRA.dotx"), {{QStringLiteral("readme.txt"), QByteArray("x")}});
    const QString badXml = write(QStringLiteral("MAL.dotx"),
                                 {{QStringLiteral("word/document.xml"), QByteArray("<w:document><w:p>")}});
    // Nested far deeper than any letter, in a small file.
    const QString deep = write(QStringLiteral("HONDA.dotx"),
                               wordTemplate(QStringLiteral("<w:p>") + QStringLiteral("<w:r>").repeated(3000)
                                                + QStringLiteral("x") + QStringLiteral("</w:r>").repeated(3000)
                                                + QStringLiteral("</w:p>"),
                                            false));
    // Parts that unpack to far more than a letter, and far too many parts.
    QList<ZipEntry> big = wordTemplate(para(QStringLiteral("@PACI_NAME@")), false);
    // 24 MiB each, so the three parts unpack to 72 MiB.
    const QByteArray zeros(24 << 20, '\0');
    for (int i = 0; i < 3; ++i)
        big.append({QStringLiteral("word/media/zeros%1.bin").arg(i), zeros});
    const QString bomb = write(QStringLiteral("BOMBA.dotx"), big);
    QList<ZipEntry> many = wordTemplate(para(QStringLiteral("@PACI_NAME@")), false);
    // Each part is only a few bytes, so here the count is what must lead to the refusal, not the
    // size.
    for (int i = 0; i < 10001; ++i)
        many.append({QStringLiteral("word/x/%1.xml").arg(i), QByteArray("<x/>")});
    const QString crowd = write(QStringLiteral("MUCHAS.dotx"), many);
    // Two document parts of one name: the second one, unfilled, would be the
    // one a word processor shows. Written under another name and renamed in
    // the archive's bytes, as no zip writer makes such a file.
    QList<ZipEntry> twice = wordTemplate(para(QStringLiteral("@PACI_NAME@")), false);
    twice.append({QStringLiteral("word/document.xmX"), wordDocument(para(QStringLiteral("SIN RELLENAR")))});
    const QString dup = write(QStringLiteral("DOBLE.dotx"), twice);
    {
        QFile f(dup);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // A zip stores each entry name twice, in front of the data and in the central directory;
        // both have to change or the two would disagree.
        ASSERT_EQ(bytes.count("word/document.xmX"), 2);
        bytes.replace("word/document.xmX", "word/document.xml");
        // Reading left the position at the end, so writing without this would append a second
        // copy. The file is closed at the end of the block, before the merge opens it.
        f.seek(0);
        f.write(bytes);
    }

    // says is a piece of the expected message: the template's own file name in most rows, so the
    // user can tell which one to mend.
    const struct {
        QString path;
        const char* says;
    } cases[] = {
        {dir.filePath(QStringLiteral("FALTA.dotx")), "NO ENCONTRADA"},
        {broken.fileName(), "ROTA.dotx"},
        {ole.fileName(), "SE REQUIERE TENER INSTALADO"},
        {notATemplate, "OTRA.dotx"},
        {badXml, "MAL.dotx"},
        {deep, "HONDA.dotx"},
        {bomb, "BOMBA.dotx"},
        {crowd, "MUCHAS.dotx"},
        {dup, "DOBLE.dotx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const MergeResult r = merge(c.path, patient(false));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(QLatin1String(c.says))) << r.error.toStdString();
    }
    // The folder may be missing or may exist empty; what must not be there is a half-made letter.
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("out"))).exists()
                 && !QDir(dir.filePath(QStringLiteral("out"))).isEmpty());
}

TEST_F(DocumentMerge, AValueIsNeverReadAgainAsAPlaceholder)
{
    QVariantMap p = patient(false);
    // These values look like placeholders, one of them like the very placeholder it fills. If
    // filled text were searched again, the name would pull in itself and the reference R7.
    p.insert(QStringLiteral("Nombre"), QStringLiteral("@PACI_REF@ @paci_name@@PACI_NAME@"));
    p.insert(QStringLiteral("RefPaciente"), QStringLiteral("R7"));
    p.insert(QStringLiteral("Telefono"), QStringLiteral("@PHARMA_NAME@"));
    const QString t = write(
        QStringLiteral("UNA.dotx"),
        wordTemplate(para(QStringLiteral("@PACI_NAME@|@PACI_PHONE@|@PACI_REF@|@@PACI_REF@@|@NONE@")), false));
    const MergeResult r = merge(t, p);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    QList<ZipEntry> out;
    ASSERT_TRUE(LeerZip(r.path, out));
    // Each value appears as entered: the phone stays @PHARMA_NAME@ and does not become FARMACIA
    // SOL. In @@PACI_REF@@ the inner placeholder is filled and the outer signs stay, giving @R7@,
    // and the unknown @NONE@ is left alone. value(0) gives an empty text if no paragraph was
    // found.
    EXPECT_EQ(paragraphs(entry(out, QStringLiteral("word/document.xml")), true).value(0),
              QStringLiteral("@PACI_REF@ @paci_name@@PACI_NAME@|@PHARMA_NAME@|R7|@R7@|@NONE@"));
}

TEST_F(DocumentMerge, TemplatesListedAreThoseNamedDotOrOtt)
{
    // The files are empty, so the listing goes by name alone and says nothing about whether a
    // template can be used.
    for (const char* n : {"a.dot", "B.DOTX", "c.dotm", "d.ott", "e.docx", "f.odt", "g.txt"}) {
        QFile f(dir.filePath(QLatin1String(n)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Extensions match in either case, and so does the order: sorted by character code, B.DOTX
    // would come before a.dot.
    EXPECT_EQ(PlantillasCarta(dir.path()),
              (QStringList{QStringLiteral("a.dot"), QStringLiteral("B.DOTX"), QStringLiteral("c.dotm"),
                           QStringLiteral("d.ott")}));
    // A folder that does not exist gives an empty list, the same as one without templates.
    EXPECT_TRUE(PlantillasCarta(dir.filePath(QStringLiteral("none"))).isEmpty());
}

} // namespace
} // namespace qorv::test
