/*
 * Checks the shared helpers for check digits, hours, choice texts, ";" lists, pictures, help
 * files, PDF output and the gathering of a load for its screen. Pure functions are compared with
 * fixed results, and the list readers also with a plain split-and-convert model built inside the
 * test. The file tests work in a program folder supplied by their fixture, to which they write
 * their inputs first. The load test passes a fake source and a fake screen, then inspects what was
 * shown and what was stored.
 */
#include "rules/SharedUtils.h"

#include "rules/BlisterCode.h"
#include "rules/WeekPattern.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>

#include "rules/RulesTestPrint.h"
#include "support/TempProgramFolder.h"

using namespace qorv;

namespace {

TEST(DigitoControl6, SpanishNationalCode)
{
    // These values fit a weighted sum: pad to six digits, weight them 1,3,1,3,1,3, add 27 and take
    // what is missing to the next ten. For 123456 that is 45 + 27 = 72, so 8. For 10000 it is 3 +
    // 27 = 30, already a full ten, so 0 and not 10.
    EXPECT_EQ(DigitoControl6(123456), 8);
    EXPECT_EQ(DigitoControl6(0), 3);
    EXPECT_EQ(DigitoControl6(10000), 0);
    EXPECT_EQ(DigitoControl6(7), 2);
    EXPECT_EQ(DigitoControl6(1234567), 8); // only the first six digits
    EXPECT_FALSE(DigitoControl6(-1).has_value());
}

TEST(HoraHHMM, PadsAndCuts)
{
    EXPECT_EQ(HoraHHMM(QStringLiteral("8:00:00")), QStringLiteral("08:00"));
    EXPECT_EQ(HoraHHMM(QStringLiteral("23:30:00")), QStringLiteral("23:30"));
}

TEST(ChoiceWithOthers, StoreAndReadBack)
{
    const QStringList items = {QStringLiteral("A"), QStringLiteral("Otros")};
    // A listed choice is matched without regard to case and stored as typed with "#" after it.
    // Anything else goes behind the list's own "Otros" entry, or behind "OTROS" when the list has
    // none.
    EXPECT_EQ(GrupoOtros(QStringLiteral("a"), items), QStringLiteral("a#"));
    EXPECT_EQ(GrupoOtros(QStringLiteral("ZZ"), items), QStringLiteral("Otros#ZZ"));
    EXPECT_EQ(GrupoOtros(QString(), items), QString());
    EXPECT_EQ(GrupoOtros(QStringLiteral("ZZ"), {QStringLiteral("A")}), QStringLiteral("OTROS#ZZ"));
    // With nothing after the "#" the part before it is the answer, so both stored forms read back
    // as the value the user gave.
    EXPECT_EQ(ParteTrasAlmohadilla(QStringLiteral("A#")), QStringLiteral("A"));
    EXPECT_EQ(ParteTrasAlmohadilla(QStringLiteral("OTROS#ZZ")), QStringLiteral("ZZ"));
    EXPECT_EQ(ParteTrasAlmohadilla(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(SemanaDeFecha, ReordersToMondayFirst)
{
    QStringList in;
    // Four fields a day for seven days. Each day's first field is "10", to show that only the
    // first character of a field survives; likewise the last day's 26 and 27 both become "2".
    for (int i = 0; i < 28; ++i)
        in << QString::number(i % 4 == 0 ? 10 : i);
    in[25] = QString();
    const QStringList out = SemanaDeFecha(in.join(u';'), QDate(2026, 12, 16)).split(u';', Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), 28);
    // The first day (a Wednesday) lands on fields 9-12; "10" keeps its first character.
    EXPECT_EQ(out.mid(8, 4), QStringList({"1", "1", "2", "3"}));
    // The last day (a Tuesday) lands on fields 5-8, its empty field as "-".
    EXPECT_EQ(out.mid(4, 4), QStringList({"1", "-", "2", "2"}));
    // A load without a start date: no weekday to put anything on.
    EXPECT_EQ(SemanaDeFecha(in.join(u';'), QDate()), QStringLiteral("-;").repeated(28));
}

TEST(ListSums, SumAndMean)
{
    // The ";" after the last number opens no further field, but an empty field in the middle makes
    // the whole list invalid and the sum 0.
    EXPECT_EQ(SumaLista(QStringLiteral("1;2;3;")), 6);
    EXPECT_EQ(SumaLista(QString()), 0);
    bool ok = true;
    EXPECT_EQ(SumaLista(QStringLiteral("1;;3;"), &ok), 0);
    EXPECT_FALSE(ok);
    SumaLista(QStringLiteral("1;x;"), &ok);
    EXPECT_FALSE(ok);
    // The second argument is divided by the sum of the list: 6 / (1 + 3) = 1.5. A list that sums
    // to zero gives 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(MediaLista(QStringLiteral("0;0;"), 5), 0.0);
    EXPECT_DOUBLE_EQ(MediaLista(QStringLiteral("1;3;"), 6), 1.5);
}

// The sums and the cell-use list read their fields where they stand: the
// same as splitting the text at every ";" (a last empty field after a
// final ";" dropped) and reading each field trimmed, for every shape of list.
TEST(ListSums, FieldsReadInPlaceAsTheSplitTextReadsThem)
{
    const QStringList listas{"",
                             "5",
                             "5;",
                             ";",
                             "5;;",
                             ";5",
                             " 1 ; 2 ;",
                             "1;x;",
                             "a",
                             "-1;+2;",
                             "+;1",
                             "-",
                             "007;08",
                             "1 2;3",
                             "0x10;1",
                             "1e3",
                             "\t3\n;4",
                             "123456789;1",
                             "1234567890;1",
                             "-2147483648",
                             "2147483647",
                             "2147483648",
                             "٣;1",
                             "1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28;29;30;"};
    for (const QString& lista : listas) {
        SCOPED_TRACE(lista.toStdString());
        QStringList campos = lista.split(u';');
        // Only one final empty field is dropped, and never the sole field: "5;;" keeps an empty
        // second field and is invalid, and ";" keeps one empty field and is invalid as well.
        if (campos.size() > 1 && campos.last().isEmpty())
            campos.removeLast();
        bool esperadoOk = true;
        // Added up in 64 bits, so the model itself cannot overflow on the large values in the
        // list.
        qint64 suma = 0;
        for (const QString& c : campos) {
            bool ok = false;
            suma += c.trimmed().toInt(&ok, 10);
            esperadoOk = esperadoOk && ok;
        }
        // Starts as the opposite of the model's verdict, so for a list with text in it a flag the
        // function never writes fails the test.
        bool ok = !esperadoOk;
        const int leida = SumaLista(lista, &ok);
        // The empty list is the one exception to the model: its single empty field does not
        // convert, yet the function reports success and 0.
        EXPECT_EQ(ok, lista.isEmpty() || esperadoOk);
        EXPECT_EQ(leida, lista.isEmpty() || !esperadoOk ? 0 : int(suma));

        // The cells a blistered line uses: its first 28 fields, none of
        // them anything but a whole number.
        const QStringList celdas = CamposLista(lista);
        bool celdasOk = true;
        QString uso;
        // Fields past the 28th are ignored and missing ones count as 0. Any nonzero number marks
        // its cell as used, negatives included: "-1;+2;" gives "1;1;" and then 26 times "0;".
        for (int i = 0; i < 28; ++i) {
            bool bien = true;
            const int n = i < celdas.size() ? celdas[i].trimmed().toInt(&bien) : 0;
            celdasOk = celdasOk && bien;
            uso += n != 0 ? QStringLiteral("1;") : QStringLiteral("0;");
        }
        bool usoOk = !celdasOk;
        const QString leido = CeldasUsadasRecarga({CellLine{true, 1.0, lista}}, &usoOk);
        EXPECT_EQ(usoOk, celdasOk);
        // One unreadable field among the first 28 discards the whole result, rather than only its
        // own cell.
        EXPECT_EQ(leido, celdasOk ? uso : QString());
    }
}

class SharedFilesTest : public qorv::test::ProgramFolderTest {};

// Encodes a real picture in memory. Its sides differ, so a reader that swaps width and height is
// noticed.
QByteArray pngBytes()
{
    QImage img(3, 2, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

TEST_F(SharedFilesTest, PicturesAreLoadedByTheirFirstBytes)
{
    // PNG data under a .jpg name: loading must go by the content, since trusting the extension
    // would pick the wrong decoder.
    folder.write(QStringLiteral("photo.jpg"), pngBytes());
    QImage img;
    ASSERT_TRUE(CargarImagenFichero(folder.file(QStringLiteral("photo.jpg")), img));
    EXPECT_EQ(img.size(), QSize(3, 2));

    folder.write(QStringLiteral("text.bmp"), QByteArray("hello"));
    // Its 1x1 size differs from the test picture's, so it shows that a failed load leaves the
    // caller's image as it was.
    QImage kept(1, 1, QImage::Format_RGB32);
    EXPECT_FALSE(CargarImagenFichero(folder.file(QStringLiteral("text.bmp")), kept));
    EXPECT_EQ(kept.size(), QSize(1, 1));
    // The PNG signature is right but the data after it is not, so the failure comes from decoding
    // and not from recognising the format.
    folder.write(QStringLiteral("broken.png"), QByteArray("\x89PNG\r\n\x1A\n garbage"));
    EXPECT_FALSE(CargarImagenFichero(folder.file(QStringLiteral("broken.png")), kept));
    EXPECT_EQ(kept.size(), QSize(1, 1));
}

TEST_F(SharedFilesTest, ImagesFolderBesideTheProgram)
{
    QDir(folder.path()).mkdir(QStringLiteral("images"));
    folder.write(QStringLiteral("images/logo.png"), pngBytes());
    EXPECT_FALSE(CargarImagen(QStringLiteral("LOGO.png")).isNull()); // names are found without regard to case
    EXPECT_TRUE(CargarImagen(QStringLiteral("none.bmp")).isNull());
    // Seen from the images folder this path leads back to the existing logo, so the null image
    // shows that a name with a folder part is refused.
    EXPECT_TRUE(CargarImagen(QStringLiteral("../images/logo.png")).isNull());
}

TEST_F(SharedFilesTest, HelpFileByLanguage)
{
    struct Case {
        const char* idioma;
        const char* file;
    };
    // Numbers without a help file of their own do not share one fallback: 7 opens the Spanish file
    // and 9 the English one. Text that is not a number opens the Spanish one.
    for (const Case c :
         {Case{"0", "Qorv_ESP.chm"}, Case{"7", "Qorv_ESP.chm"}, Case{"1", "Qorv_PT.chm"}, Case{"2", "Qorv_FR.chm"},
          Case{"3", "Qorv_EN.chm"}, Case{"4", "Qorv_IT.chm"}, Case{"9", "Qorv_EN.chm"}, Case{"X", "Qorv_ESP.chm"}}) {
        const QString path = FicheroAyuda(QString::fromLatin1(c.idioma));
        EXPECT_TRUE(path.startsWith(folder.path())) << qPrintable(path);
        EXPECT_TRUE(path.endsWith(QStringLiteral("Help/") + QString::fromLatin1(c.file))) << c.idioma;
    }
}

TEST_F(SharedFilesTest, ReportPagesToPdf)
{
    QImage page(200, 300, QImage::Format_RGB32);
    page.fill(Qt::white);
    const QString pdf = folder.file(QStringLiteral("report.pdf"));
    ASSERT_TRUE(PaginasAPdf({page, page}, 96, pdf));
    const QByteArray bytes = folder.read(QStringLiteral("report.pdf"));
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // The character after "/Page" is part of each pattern so that the "/Type /Pages" tree node is
    // not counted as a page.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 2);
    // A report without pages is a failure, not an empty PDF.
    EXPECT_FALSE(PaginasAPdf({}, 96, folder.file(QStringLiteral("none.pdf"))));

    // Each page takes the size of its own picture, pixels at 96 per inch
    // turned into points.
    QImage wide(400, 100, QImage::Format_RGB32);
    wide.fill(Qt::black);
    ASSERT_TRUE(PaginasAPdf({page, wide}, 96, pdf));
    const QByteArray sized = folder.read(QStringLiteral("report.pdf"));
    // Points are pixels * 72 / 96: 200 x 300 becomes 150 x 225, and 400 x 100 becomes 300 x 75.
    EXPECT_TRUE(sized.contains("/MediaBox [0 0 150.000000 225.000000]"));
    EXPECT_TRUE(sized.contains("/MediaBox [0 0 300.000000 75.000000]"));
}

// Ignores the ids it is asked for and answers from its fields. Hours and validity start unset,
// which makes the code under test use its defaults; a saved use list is kept in stored for the
// test to read.
class FakeKaveltoSource : public KaveltoSource {
public:
    std::optional<QString> hours;
    std::optional<int> validity;
    QString computedUse = QStringLiteral("1;0;0;0;").repeated(7);
    QString stored;
    std::optional<QString> horasDosis(int) override { return hours; }
    std::optional<int> tTomasVal(int) override { return validity; }
    QString tomasBlister(int) override { return computedUse; }
    void guardarUsoAlveolo(int, const QString& uso) override { stored = uso; }
};

class FakeKaveltoScreen : public KaveltoScreen {
public:
    // Stays empty until something is shown, so a test can tell "not shown" from "shown with empty
    // data".
    std::optional<KaveltoData> shown;
    void mostrar(const KaveltoData& d) override { shown = d; }
};

TEST(AbrirKaveltoRecarga, GathersTheLoadForTheScreen)
{
    FakeKaveltoSource src;
    FakeKaveltoScreen screen;
    // Without a load row nothing reaches the screen.
    AbrirKaveltoRecarga(std::nullopt, 30, src, screen);
    EXPECT_FALSE(screen.shown.has_value());

    // The last field, the stored use list, is empty, so the list is computed, shown and saved
    // back. The 30 passed in the call serves as validity because the source has none.
    KaveltoLoadRow row{9, 12, QStringLiteral("37"), QDate(2026, 12, 16), QString()};
    AbrirKaveltoRecarga(row, 30, src, screen);
    ASSERT_TRUE(screen.shown.has_value());
    EXPECT_EQ(screen.shown->horasTomas, QStringLiteral("08:00|12:00|19:00|23:00")); // default hours
    EXPECT_EQ(screen.shown->tVigencia, 30);
    EXPECT_EQ(screen.shown->strAvisos, src.computedUse);
    EXPECT_EQ(src.stored, src.computedUse);
    EXPECT_EQ(screen.shown->strAvisosAux, QStringLiteral("0;").repeated(28));
    EXPECT_EQ(screen.shown->idBlister, QStringLiteral("37"));

    // Each record is a time without a colon, then the number of its take. The fourth take has no
    // record and reads 00:00, not the default 23:00: the defaults apply only when there are no
    // stored hours at all.
    src.hours = QStringLiteral("0730|0|;1400|1|;2100|2|;");
    src.validity = 90;
    // The earlier call left a saved list here; it must be cleared for the final check to prove
    // that this call saves nothing.
    src.stored.clear();
    row.usoAlveolo = QStringLiteral("0;").repeated(28);
    AbrirKaveltoRecarga(row, 30, src, screen);
    EXPECT_EQ(screen.shown->horasTomas, QStringLiteral("07:30|14:00|21:00|00:00"));
    EXPECT_EQ(screen.shown->tVigencia, 90);
    EXPECT_TRUE(src.stored.isEmpty()); // a stored use list is not recomputed
}

} // namespace
