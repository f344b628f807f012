// The printed patient record: a blank document line when there are none,
// the NSS and TSI boxes by country and province, the bitmap photo before
// the JPEG, two pages counted as such, and its access-log row.
#include "labels/Page.h"
#include "labels/Render.h"
#include "patients/PatientFolder.h"
#include "patients/PatientRecordPrint.h"
#include "support/data/DataFixture.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Builds the printed patient record as a labels::Document and checks it by the names of its items,
// without a printer. The first test passes a fixed patient map, a list of file names and the
// settings straight to the print function. The second starts from a stored patient id and real
// files in that patient's folder, then reads the audit rows left by the prints. Both look items up
// through the two small search helpers, which walk the pages in order.
QStringList itemTexts(const labels::Document& d, const QString& name)
{
    QStringList out;
    // Each matching item adds one entry, in page order; an item with several lines becomes a
    // single entry joined by "|".
    for (const labels::Page& p : d.pages)
        for (const labels::Item& i : p.items)
            if (i.name == name)
                out << (i.lines.isEmpty() ? i.text : i.lines.join(u'|'));
    return out;
}

// The pointer returned points into `d`, so it is valid only while that document lives; null when
// no page has the item.
const labels::Item* itemNamed(const labels::Document& d, const QString& name)
{
    for (const labels::Page& p : d.pages)
        for (const labels::Item& i : p.items)
            if (i.name == name)
                return &i;
    return nullptr;
}

// Day and month differ, so a swapped date order would show: 6 May must print as 06/05/1950. Varon
// false must print as MUJER.
QVariantMap ana()
{
    return {{QStringLiteral("Nombre"), QStringLiteral("ANA LOPEZ")},
            {QStringLiteral("refPaciente"), QStringLiteral("R1")},
            {QStringLiteral("NSS"), QStringLiteral("NSS-1")},
            {QStringLiteral("OTRO1"), QStringLiteral("TSI-1")},
            {QStringLiteral("Varon"), false},
            {QStringLiteral("FechaNacimiento"), QDate(1950, 5, 6)}};
}

TEST(PatientRecordPrint, DocumentsOrOneBlankLineAndTheBoxesOfTheCountry)
{
    const struct {
        const char* pais;
        bool province19;
        // The last case keeps the province flag set, so it shows that country "3" drops both boxes
        // whatever the province.
        bool nss, tsi;
    } cases[] = {{"0", true, true, true}, {"0", false, true, false}, {"3", true, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pais) + (c.province19 ? " 19" : ""));
        FichaPrintSettings s;
        s.pais = QLatin1String(c.pais);
        s.provincia19Marcada = c.province19;
        const labels::Document d = ImprimirFichaPaciente(ana(), QStringLiteral("FICHA PACIENTE"), {}, s);
        ASSERT_EQ(d.pages.size(), 1u);
        // One empty string, not an empty list: the blank line is an item that must be there.
        EXPECT_EQ(itemTexts(d, QStringLiteral("documento")), QStringList{QString()});
        EXPECT_EQ(itemTexts(d, QStringLiteral("QRLabelNSS")),
                  c.nss ? QStringList{QStringLiteral("NSS-1")} : QStringList{});
        EXPECT_EQ(itemTexts(d, QStringLiteral("QRLabelOTRO1")),
                  c.tsi ? QStringList{QStringLiteral("TSI-1")} : QStringList{});
        EXPECT_EQ(itemTexts(d, QStringLiteral("QRLabelSexo")), QStringList{QStringLiteral("MUJER")});
        EXPECT_EQ(itemTexts(d, QStringLiteral("QRLabelFechaNacimiento")), QStringList{QStringLiteral("06/05/1950")});
    }
    // Without the NSS row the boxes below move up.
    FichaPrintSettings spain, uk;
    spain.provincia19Marcada = true;
    uk.pais = QStringLiteral("3");
    const auto notesTop = [](const labels::Document& d) {
        return itemNamed(d, QStringLiteral("QRMBMemoNotas"))->box.top();
    };
    // Each temporary document lives until the whole comparison ends, so the item pointer inside
    // notesTop stays valid.
    EXPECT_LT(notesTop(ImprimirFichaPaciente(ana(), QStringLiteral("F"), {}, uk)),
              notesTop(ImprimirFichaPaciente(ana(), QStringLiteral("F"), {}, spain)));

    QStringList many;
    // Thirty names are enough to overflow the first page.
    for (int i = 0; i < 30; ++i)
        many << QStringLiteral("informe %1.pdf").arg(i);
    const labels::Document two = ImprimirFichaPaciente(ana(), QStringLiteral("F"), many, spain);
    ASSERT_EQ(two.pages.size(), 2u);
    EXPECT_EQ(itemTexts(two, QStringLiteral("documento")).first(), QStringLiteral("INFORME 0.PDF"));
    EXPECT_EQ(itemTexts(two, QStringLiteral("PageCount")),
              (QStringList{QStringLiteral("1  / 2"), QStringLiteral("2  / 2")}));
}

class PatientRecordPrintData : public DataModuleTest {};

TEST_F(PatientRecordPrintData, TheBitmapPhotoPrintsBeforeTheJpegAndTheListingIsLogged)
{
    const int id = addPatient(QStringLiteral("ANA LOPEZ"), {{QStringLiteral("refPaciente"), QStringLiteral("R1")}});
    const QString folder = RutaFicherosPaciente(*dm, id);
    ASSERT_TRUE(QDir().mkpath(folder));
    // The two sizes are transposed, so the size alone tells which file was printed: 20x40 is the
    // JPEG, 40x20 the bitmap.
    QImage red(40, 20, QImage::Format_RGB32), blue(20, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(QDir(folder).filePath(QStringLiteral("FOTOPaciente.jpg")), "JPG"));
    {
        const labels::Document d = ImprimirFichaPacienteGuardado(*dm, id);
        const labels::Item* photo = itemNamed(d, QStringLiteral("QRFueraLogo"));
        ASSERT_NE(photo, nullptr);
        EXPECT_EQ(photo->image.size(), QSize(20, 40));
        // The photo is not one of the documents.
        EXPECT_EQ(itemTexts(d, QStringLiteral("documento")), QStringList{QString()});
    }
    // The JPEG is still in the folder, so this second print has to choose between the two.
    ASSERT_TRUE(red.save(QDir(folder).filePath(QStringLiteral("FOTOPaciente.BMP")), "BMP"));
    const labels::Document d = ImprimirFichaPacienteGuardado(*dm, id);
    ASSERT_NE(itemNamed(d, QStringLiteral("QRFueraLogo")), nullptr);
    EXPECT_EQ(itemNamed(d, QStringLiteral("QRFueraLogo"))->image.size(), QSize(40, 20));
    if (const QByteArray dir = qgetenv("QORV_SCREENSHOTS"); !dir.isEmpty())
        labels::renderImage(d.pages.front(), 90)
            .save(QString::fromUtf8(dir) + QStringLiteral("/patient-record-print.png"));
    const auto log = dm->rows(QStringLiteral("SELECT Accion, refPaciente FROM LOPD_Auditoria"));
    // One row for each of the two prints above.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log.front().value(QStringLiteral("Accion")).toString(), QStringLiteral("LISTADO FICHA PACIENTE"));
    // An id with no patient gives a document without pages; the rows were read before this call,
    // so the count above doesn't cover it.
    EXPECT_TRUE(ImprimirFichaPacienteGuardado(*dm, id + 100).pages.empty());
}

} // namespace
} // namespace qorv::test
