// The validation screens offscreen on loads saved by the load save routine:
// the blister view's counts on every page kind, the validation dialog's
// walk and VALIDAR, the validation screen's header, print, validation,
// photographs and signatures, and the launch from the table of screens.
#include "app/ui/FormStrings.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "app/ui/UiTestHelpers.h"
#include "care/Signatures.h"
#include "data/LoadSaveTestSupport.h"
#include "data/Records.h"
#include "labels/LabelDispatch.h"
#include "labels/LabelLayouts.h"
#include "labels/LabelOutput.h"
#include "support/WaitFor.h"
#include "support/data/OtherWorkstation.h"
#include "validation/BlisterPhotos.h"
#include "validation/ReturnDesk.h"
#include "validation/ui/BlisterViewPanel.h"
#include "validation/ui/ValidationDialogs.h"
#include "validation/ui/ValidationScreen.h"
#include "validation/ui/ValidationScreens.h"

#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace qorv::test {
namespace {

// Signs without a person at the pad: it draws one stroke, fills in the fields and hands them to
// signRecord with the text of the record it was asked to sign. The signer's name is the one in the
// request, so a test can look for it later in the signatures dialog.
class SealingSignature : public SignatureRequest {
public:
    QString PedirFirma(const QString&, const QString& registro, const QString& firmante, int) override
    {
        QImage strokes(120, 60, QImage::Format_ARGB32);
        strokes.fill(Qt::white);
        QPainter p(&strokes);
        p.drawLine(5, 50, 110, 10);
        // The painter lets go of the image before it is copied into the signature's fields; an
        // image should not be handed on while it is still being painted.
        p.end();
        SignatureFields f;
        f.firmante = firmante;
        f.titulo = QStringLiteral("Firma ValidaciÓn");
        f.fecha = QStringLiteral("04/03/2024 10:00");
        f.imagen = strokes;
        return signRecord(registro, f);
    }
};

// Closes whatever message comes next and keeps its text.
void closeNextMessage(QStringList* texts, int answer = kAnswerNo)
{
    // Must be armed before the action that opens the message, since that action does not return
    // until the message is closed. `texts` is kept by pointer and has to outlive the message;
    // `answer` is copied.
    whenModal([texts, answer](QWidget* w) {
        if (auto* e = qobject_cast<TDlgError*>(w)) {
            texts->append(e->Text->text());
            e->accept();
        } else if (auto* c = qobject_cast<TDlgConfirm*>(w)) {
            texts->append(c->Text->text());
            c->done(answer);
        } else {
            // Any other window leaves its class name in the list and is closed, so that a test
            // which expected a message fails on the text it compares instead of waiting on an open
            // window.
            texts->append(QString::fromLatin1(w->metaObject()->className()));
            w->close();
        }
    });
}

// With QORV_SCREENSHOT_DIR set, the window is saved there under `name`.
void shot(QWidget* w, const char* name)
{
    const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // Pending layout and paint events are handled first, or the picture could show the window as
    // it was before the last change.
    flushEvents();
    w->grab().save(QDir(dir).filePath(QLatin1String(name)));
}

// Gives each test one saved load, `carga`, of the patient `pac`, with its validation data already
// read into `datos`. Tests change `ajustes` before they build a dialog, because the settings are
// handed over in the constructor. A test that alters the load in the database has to read the data
// again, as `datos` keeps what SetUp read.
class ValidationScreens : public LoadSaveTest {
protected:
    void SetUp() override
    {
        LoadSaveTest::SetUp();
        pac = paciente();
        TRecarga r;
        // ENALAPRIL 1 at breakfast and dinner, SINTROM 2 at breakfast, and
        // one OMEPRAZOL at the extra take on Monday.
        dosis(r, 100, lineaSpd(pac, 100, 1), celdas(1, true));
        dosis(r, 200, lineaSpd(pac, 200, 1), celdas(2));
        // The load is saved before its data is prepared, because PrepararDatosValidacion finds it
        // in the database by its id.
        carga = guardar(r);
        ASSERT_TRUE(PrepararDatosValidacion(*dm, carga, datos));
        ajustes.tipoBlister = 0;
    }
    // Reads one column of the fixture's load straight from the database, so a check sees what was
    // written and not what a screen holds. The column's name becomes part of the SQL text, as a
    // name cannot be bound like a value; pass only literals.
    QVariant campo(const char* c)
    {
        return valor(QStringLiteral("SELECT %1 FROM Recarga WHERE idRecarga = :i").arg(QLatin1String(c)),
                     {{QStringLiteral("i"), carga}});
    }
    // Counts the audit rows whose action begins with `accion`. As the match is on the beginning,
    // "VALIDACION CARGA" does not count the rows of "CONSULTA - VALIDACION DE CARGA", and a test
    // can count the two apart.
    int lopd(const QString& accion)
    {
        return valor(QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria WHERE Accion LIKE :a"),
                     {{QStringLiteral("a"), accion + u'%'}})
            .toInt();
    }
    // Adds a user of the given profile and logs in as that user; profile 2 gets the login "u2". A
    // screen that must open under the new user has to be built after this call.
    void entrarComo(int perfil)
    {
        const QString login = QStringLiteral("u%1").arg(perfil);
        addUser(QStringLiteral("USUARIO %1").arg(perfil), login, perfil);
        ASSERT_TRUE(dm->Usuario_CheckLogin(login, QStringLiteral("x")));
    }
    // The counts the fixture load shows in cell n.
    static QString expectedCount(int n)
    {
        // Four cells make a day, so the remainder gives the take: cell 1 gives 0 (breakfast), cell
        // 7 gives 2 (dinner), cell 28 gives 3 (night). Breakfast shows 3, one ENALAPRIL and two
        // SINTROM; dinner shows only the ENALAPRIL. The leading space is part of the text the
        // drawing shows.
        const int take = (n - 1) % 4;
        if (take == 0)
            return QStringLiteral(" 3");
        if (take == 2)
            return QStringLiteral(" 1");
        return {};
    }

    int pac = 0;
    int carga = 0;
    ValidationData datos;
    ValidationSettings ajustes;
};

TEST_F(ValidationScreens, TheBlisterViewShowsEachCellsCountOnEveryPageKind)
{
    // `pages` is the drawing asked of the view, while `form21` is the blister's form written into
    // the load; the two have to agree for the 21-cell ring.
    struct Case {
        const char* what;
        BlisterPages pages;
        bool form21;
    };
    const Case cases[] = {{"ring", BlisterPages::Ring28, false},
                          {"21-cell ring", BlisterPages::Ring21, true},
                          {"calendar", BlisterPages::Calendar, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The form is changed in the table, so the data is prepared again below; the fixture's
        // `datos` was read before this change.
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FormaBlister = :f WHERE idRecarga = :i"),
                 {{QStringLiteral("f"), c.form21 ? 1 : 0}, {QStringLiteral("i"), carga}});
        ValidationData d;
        ASSERT_TRUE(PrepararDatosValidacion(*dm, carga, d));
        TBlisterView v;
        v.resize(1100, 560);
        v.setPaginas(c.pages);
        v.PresentarDatos(d, {});
        v.show();
        EXPECT_EQ(v.paginas(), c.pages);
        for (BlisterDrawing* page : {v.delante(), v.detras()}) {
            for (int n = 1; n <= 28; ++n) {
                // The 21-cell form leaves out the fourth take of each day: cells 4, 8 and so on up
                // to 28, seven in all, and 28 - 7 = 21. A hidden cell keeps its number but has an
                // empty rectangle, so the numbering of the others does not shift.
                const bool hidden = c.form21 && n % 4 == 0;
                EXPECT_EQ(page->cellRect(n).isEmpty(), hidden) << n;
                if (!hidden)
                    EXPECT_EQ(page->cell(n).text, expectedCount(n)) << n;
            }
            EXPECT_FALSE(page->centreShown()) << "no extra take";
        }
        // Cell 1 is chosen first: its list and caption.
        EXPECT_EQ(v.alveoloActual(), 1);
        EXPECT_EQ(v.caption(), QStringLiteral("LUNES DESAYUNO"));
        // One row for each medicine in the cell, not for each pill: ENALAPRIL and SINTROM make two
        // rows although the cell counts three pills.
        EXPECT_EQ(v.listaAlveolo().rowCount(), 2);
        // Choosing SINTROM in the blister list marks only the breakfasts.
        const int fila = v.listaBlister().locate({QStringLiteral("IDMedicamento")}, {200});
        ASSERT_GE(fila, 0);
        // Two tablets at each of seven breakfasts make 14.
        EXPECT_EQ(v.listaBlister().value(fila, QStringLiteral("Cantidad")).toDouble(), 14.0);
        v.UIVerFilaBlister(fila);
        for (int n = 1; n <= 28; ++n)
            EXPECT_EQ(v.delante()->cell(n).marked, (n - 1) % 4 == 0) << n;
        // A click on a calendar cell, a hover on a ring cell chooses it.
        const QPoint at = v.delante()->cellRect(7).center().toPoint();
        if (c.pages == BlisterPages::Calendar)
            QTest::mousePress(v.delante(), Qt::LeftButton, {}, at);
        else
            QTest::mouseMove(v.delante(), at);
        EXPECT_EQ(v.alveoloActual(), 7);
        EXPECT_EQ(v.caption(), QStringLiteral("MARTES CENA"));
        // Cell 7 is a dinner and holds only the ENALAPRIL, so the list has to shrink from two rows
        // to one.
        EXPECT_EQ(v.listaAlveolo().rowCount(), 1);
        // The chosen cell is shown differently on each kind of page: the calendar outlines it in
        // red, the rings fill it.
        if (c.pages == BlisterPages::Calendar)
            EXPECT_EQ(v.delante()->cell(7).outline, QColor(Qt::red));
        else
            EXPECT_EQ(v.delante()->cell(7).fill, QColor(Qt::red));
    }
}

// A saved load of half a tablet at breakfast and a whole one at dinner: the
// rings count pieces and mark the half, the blister list counts the 10,5
// tablets that went out, not the 14 pieces.
TEST_F(ValidationScreens, HalfTabletsAreMarkedOnTheRingsAndCountedAsTabletsInTheList)
{
    TRecarga r;
    // The same medicine goes in as two lines, because a line has a single portion: halves at
    // breakfast here, whole tablets at dinner below.
    dosis(r, 300, lineaSpd(pac, 300, 1), celdas(1), Fraction::half());
    QString cena = celdas(1, true);
    // The pattern begins with breakfast and dinner on each day; the replacement reaches every day
    // of the string, so only the dinners are left.
    cena.replace(QStringLiteral("1;0;1;0;"), QStringLiteral("0;0;1;0;"));
    dosis(r, 300, lineaSpd(pac, 300, 1), cena);
    const int id = guardar(r, QDate(2024, 4, 1));
    ValidationData d;
    ASSERT_TRUE(PrepararDatosValidacion(*dm, id, d));
    TBlisterView v;
    v.resize(1100, 560);
    v.PresentarDatos(d, {});
    v.show();
    shot(&v, "validation-half-tablets.png");
    for (BlisterDrawing* page : {v.delante(), v.detras()}) {
        EXPECT_EQ(page->cell(1).text, QStringLiteral(" 1"));
        EXPECT_EQ(page->cell(1).parts, QStringLiteral("\u00BD")) << "half a tablet";
        EXPECT_EQ(page->cell(3).text, QStringLiteral(" 1"));
        EXPECT_EQ(page->cell(3).parts, QString()) << "a whole tablet";
    }
    // Both lines are of one medicine, so the list joins them in one row.
    ASSERT_EQ(v.listaBlister().rowCount(), 1);
    // Seven breakfasts of a half and seven dinners of a whole tablet: 3.5 + 7 = 10.5.
    EXPECT_DOUBLE_EQ(v.listaBlister().value(0, QStringLiteral("Cantidad")).toDouble(), 10.5);
}

// What a ring's count of pieces and its badge of part tablets say a cell
// holds: the pieces less the parts are whole tablets ("2" with "½" is one
// and a half; "3" with "2×¼+½" is a whole, two quarters and a half).
double leidoDelAnillo(const QString& cuenta, const QString& insignia)
{
    // The value of each fraction sign a badge may carry. A sign that is not in this table makes
    // the whole reading fail, so a new portion needs its entry here.
    const std::pair<QChar, double> signos[] = {{QChar(0x00BE), 0.75}, {QChar(0x2154), 2.0 / 3},
                                               {QChar(0x00BD), 0.5},  {QChar(0x2153), 1.0 / 3},
                                               {QChar(0x00BC), 0.25}, {QChar(0x215B), 0.125}};
    // The count carries a leading space, which is trimmed. An empty count reads as 0, and with an
    // empty badge the count alone is the answer.
    double total = cuenta.trimmed().toDouble();
    for (const QString& parte : insignia.split(u'+', Qt::SkipEmptyParts)) {
        // With a multiplication sign the number before it says how many parts there are: "2×¼"
        // gives 2. Without one indexOf returns -1 and the badge stands for a single part. The
        // fraction is the last character in both forms; empty pieces were skipped by the split, so
        // there is one to take.
        const qsizetype por = parte.indexOf(QChar(0x00D7));
        const int n = por > 0 ? parte.left(por).toInt() : 1;
        const QChar signo = parte.back();
        const auto* it = std::find_if(std::begin(signos), std::end(signos),
                                      [&](const auto& e) { return e.first == signo; });
        // A negative result cannot equal the sum of a cell's list, so an unreadable badge fails
        // the comparison at the caller.
        if (it == std::end(signos) || n <= 0)
            return -1; // a badge nobody can read
        // Each part was already counted as one full piece, so its missing share is taken off. " 3"
        // with "2×¼" gives 3 + 2 × (0.25 - 1) = 1.5; " 2" with "½+¼" gives 2 - 0.5 - 0.75 = 0.75.
        total += n * (it->second - 1.0);
    }
    return total;
}

// A cell of one medicine's whole and part tablets (the planner splits 1,5
// into a whole line and a half line of the same lot) reads on the
// validation and return rings as the pieces there are and which of them are
// parts, adding up to what the cell's list holds: never two pieces and
// three quarters for one and a half.
TEST_F(ValidationScreens, EveryMixOfWholesAndPartsReadsOnTheRingsAsTheCellHoldsIt)
{
    addMedication(500, QStringLiteral("METFORMINA"), QStringLiteral("850 MG 50 COMP"), {{QStringLiteral("SPD"), 1}});
    // Monday breakfast (cell 1), Friday lunch (cell 18) and Sunday
    // breakfast (cell 25), as a weekly rule gives them.
    QString tres;
    for (int n = 1; n <= 28; ++n)
        tres += QLatin1String(n == 1 || n == 18 || n == 25 ? "1;" : "0;");
    // Copies the 28-cell mask and puts `k` pieces in each of its three filled cells; for 2 each
    // "1;" becomes "2;", and the empty cells keep their "0;".
    const auto veces = [&](int k) { return QString(tres).replace(QStringLiteral("1;"), QString::number(k) + u';'); };
    struct Linea {
        int med;
        Fraction porcion;
        int piezas;
    };
    // `pastillas` is what the cell holds in tablets, `cuenta` the number of pieces and `insignia`
    // the badge of its parts. For three halves these are 1.5, " 3" and "3×½". Whole tablets leave
    // the badge empty.
    const struct {
        const char* name;
        std::vector<Linea> lineas;
        double pastillas;
        QString cuenta, insignia;
    } cases[] = {
        {"one and a half",
         {{500, Fraction::whole(), 1}, {500, Fraction::half(), 1}},
         1.5,
         QStringLiteral(" 2"),
         QStringLiteral("\u00BD")},
        {"three quarters",
         {{500, Fraction::half(), 1}, {500, Fraction::quarter(), 1}},
         0.75,
         QStringLiteral(" 2"),
         QStringLiteral("\u00BD+\u00BC")},
        {"two and a quarter",
         {{500, Fraction::whole(), 2}, {500, Fraction::quarter(), 1}},
         2.25,
         QStringLiteral(" 3"),
         QStringLiteral("\u00BC")},
        {"another medicine's whole beside one and a half",
         {{100, Fraction::whole(), 1}, {500, Fraction::whole(), 1}, {500, Fraction::half(), 1}},
         2.5,
         QStringLiteral(" 3"),
         QStringLiteral("\u00BD")},
        {"three halves", {{500, Fraction::half(), 3}}, 1.5, QStringLiteral(" 3"), QStringLiteral("3\u00D7\u00BD")},
        {"a whole and two quarters",
         {{500, Fraction::whole(), 1}, {500, Fraction::quarter(), 2}},
         1.5,
         QStringLiteral(" 3"),
         QStringLiteral("2\u00D7\u00BC")},
        {"whole tablets", {{500, Fraction::whole(), 2}}, 2, QStringLiteral(" 2"), QString()},
    };
    int semana = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRecarga r;
        for (const Linea& l : c.lineas)
            dosis(r, l.med, lineaSpd(pac, l.med, 1), veces(l.piezas), l.porcion);
        // Each case starts a week after the one before, so the patient's loads do not share a
        // week: the first falls on 8 April, the second on 15 April.
        const int id = guardar(r, QDate(2024, 4, 1).addDays(7 * ++semana));
        ValidationData d;
        ASSERT_TRUE(PrepararDatosValidacion(*dm, id, d));
        TBlisterView v;
        v.resize(1100, 560);
        v.PresentarDatos(d, {});
        // The return desk reads the same saved load by itself, so its ring is checked against the
        // same expected texts as the validation rings.
        ReturnDesk retorno(*dm, pac, DeskPrompts{});
        ASSERT_TRUE(retorno.show(id));
        for (const int n : {1, 18, 25}) {
            SCOPED_TRACE(n);
            double enLaLista = 0;
            for (int f = 0; f < d.celda(n).rowCount(); ++f)
                enLaLista += d.celda(n).value(f, QStringLiteral("Cantidad")).toDouble();
            // The list's sum is the reference for the readings below, so it is settled first; if
            // it is wrong, comparing the rings with it would tell nothing.
            ASSERT_DOUBLE_EQ(enLaLista, c.pastillas) << "the cell's list";
            for (BlisterDrawing* page : {v.delante(), v.detras()}) {
                EXPECT_EQ(page->cell(n).text, c.cuenta);
                EXPECT_EQ(page->cell(n).parts, c.insignia);
                // The two checks above compare the texts as written; this one decodes them and
                // asks that they add up to the cell's list, which would also expose a wrong text
                // in the table of cases.
                EXPECT_DOUBLE_EQ(leidoDelAnillo(page->cell(n).text, page->cell(n).parts), enLaLista);
            }
            EXPECT_EQ(retorno.countText(n), c.cuenta) << "return ring";
            EXPECT_EQ(retorno.parts(n), c.insignia) << "return ring";
            EXPECT_DOUBLE_EQ(leidoDelAnillo(retorno.countText(n), retorno.parts(n)), enLaLista) << "return ring";
        }
        EXPECT_EQ(v.delante()->cell(2).parts, QString()) << "an empty cell";
    }
}

// The medication that goes beside the blister (an inhaler) is listed in the
// validation screens too, so that the bag is checked with the blister; a
// load without any shows no such list.
TEST_F(ValidationScreens, TheMedicationOutsideTheBlisterIsListed)
{
    {
        TBlisterView v;
        v.PresentarDatos(datos, {});
        v.show();
        // isVisible is false for any widget whose window is not shown, so the check only means
        // something after the show above.
        EXPECT_FALSE(v.gridOtros()->isVisible()) << "nothing outside this blister";
    }
    TRecarga r;
    dosis(r, 100, lineaSpd(pac, 100, 1), celdas(1));
    // The `false` puts this line outside the blister. It is the one row that arrives in d.otros,
    // while the line of medicine 100 stays in the cells.
    dosis(r, 300, lineaSpd(pac, 300, 1), celdas(1), Fraction::whole(), false, QStringLiteral("VENTOLIN"));
    const int conInhalador = guardar(r);
    ValidationData d;
    ASSERT_TRUE(PrepararDatosValidacion(*dm, conInhalador, d));
    ASSERT_EQ(d.otros.rowCount(), 1);
    for (int dialogo = 0; dialogo < 2; ++dialogo) {
        SCOPED_TRACE(dialogo ? "validation screen" : "cell-by-cell dialog");
        std::unique_ptr<QWidget> w;
        // The same checks run on both windows: the cell-by-cell dialog on the first round and the
        // validation screen on the second. They are held as plain widgets and their lists are
        // found by object name, so those names must stay the same in both.
        if (dialogo)
            w = std::make_unique<TDlgValCargaV2>(*dm, d, false, ValidationServices{}, ajustes);
        else
            w = std::make_unique<TDlgValCargaV3>(d, false, ajustes, false);
        w->show();
        flushEvents();
        auto* otros = w->findChild<QTableView*>(QStringLiteral("DBGridOtros"));
        ASSERT_NE(otros, nullptr);
        EXPECT_TRUE(otros->isVisible());
        auto* titulo = w->findChild<QLabel*>(QStringLiteral("lblOtros"));
        ASSERT_NE(titulo, nullptr);
        EXPECT_EQ(titulo->text(), QStringLiteral("MEDICACION NO INCLUIDA EN EL BLISTER"));
        EXPECT_TRUE(titulo->isVisible());
        ASSERT_EQ(otros->model()->rowCount(), 1);
        QStringList shown;
        // Only columns the user can see are gathered; a name that sits in a hidden column would
        // not count as shown.
        for (int c = 0; c < otros->model()->columnCount(); ++c)
            if (!otros->isColumnHidden(c))
                shown << otros->model()->index(0, c).data().toString();
        EXPECT_TRUE(shown.join(u' ').contains(QStringLiteral("VENTOLIN"))) << shown.join(u'|').toStdString();
        // Every column inside the grid, from its left edge, with no
        // sideways scroll to reach one; the name whole.
        int left = 0;
        for (int c = 0; c < otros->model()->columnCount(); ++c) {
            const QModelIndex cell = otros->model()->index(0, c);
            if (otros->isColumnHidden(c))
                continue;
            const QHeaderView* header = otros->horizontalHeader();
            // `left` is where the last visible column ended. With columns of 200 and 100 px the
            // second must start at 200 and end at 300, and 300 must not pass the viewport's width.
            // A list scrolled sideways fails at once, as its first column no longer starts at 0.
            EXPECT_EQ(header->sectionViewportPosition(c), left) << "no empty band before column " << c;
            left = header->sectionViewportPosition(c) + header->sectionSize(c);
            EXPECT_LE(left, otros->viewport()->width()) << "column " << c << " inside the grid";
            if (cell.data().toString().contains(QStringLiteral("VENTOLIN")))
                EXPECT_GE(header->sectionSize(c), otros->fontMetrics().horizontalAdvance(cell.data().toString()));
        }
        if (dialogo)
            shot(w.get(), "validation-outside-blister.png");
        w->close();
    }
}

// Whether the text of `cell` reads whole in its column: on one line, or
// wrapped over the lines its row is tall enough for.
::testing::AssertionResult readsWhole(const QTableView* grid, const QModelIndex& cell)
{
    const QString text = cell.data().toString();
    // The item view sets the text in by its margin twice on each side, and
    // the grid line takes a pixel.
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    // The room left for the text itself: with a margin of 3, a column of 200 px leaves 200 - 12 -
    // 1 = 187.
    const int width = grid->horizontalHeader()->sectionSize(cell.column()) - 4 * margin - 1;
    const QFontMetrics fm = grid->fontMetrics();
    if (fm.horizontalAdvance(text) <= width)
        return ::testing::AssertionSuccess();
    // The rectangle is far taller than any text needs, so the height that comes back is that of
    // the wrapped lines alone. The width is kept at 1 or more, because a very narrow column could
    // otherwise give zero or less.
    const int needs = fm.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text).height();
    // Wrapping only helps if the grid has it turned on. The height must be strictly less than the
    // row's, which leaves a pixel for the grid line.
    if (grid->wordWrap() && needs < grid->verticalHeader()->sectionSize(cell.row()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text.toStdString() << "\" is cut in a column of " << width << " px";
}

// The lists beside the blister read whole in the dialog as it opens: no
// empty picture column takes the names' room where no pill has a picture,
// a long name goes on over more lines, and what goes beside the blister
// shows its posology as the labels print it, never the planner's code.
TEST_F(ValidationScreens, TheDialogsListsReadWholeAndTheOutsideListInWords)
{
    addMedication(500, QStringLiteral("SINTROM 4 MG 20 COMPRIMIDOS RECUBIERTOS PELICULA"),
                  QStringLiteral("4 MG 20 COMP"), {{QStringLiteral("SPD"), 1}});
    TRecarga r;
    dosis(r, 500, lineaSpd(pac, 500, 1), celdas(1));
    // dosis returns the line it added, so its posology can be set before the load is saved.
    dosis(r, 300, lineaSpd(pac, 300, 1), celdas(1), Fraction::whole(), false, QStringLiteral("VENTOLIN"))->Posologia =
        QStringLiteral("0-0-0-1:D:D:1");
    const int id = guardar(r);
    ValidationData d;
    ASSERT_TRUE(PrepararDatosValidacion(*dm, id, d));
    ASSERT_EQ(d.otros.rowCount(), 1);
    // Only the amounts of the four takes are left in the data; the rest of the code, from the
    // first colon on, is gone before a screen shows it.
    EXPECT_EQ(d.otros.value(0, QStringLiteral("posologia")).toString(), QStringLiteral("0-0-0-1"));

    TDlgValCargaV3 dlg(d, false, ajustes, false);
    dlg.show();
    flushEvents();
    for (const char* name : {"DBGridBlister", "DBGridAlveolo", "DBGridOtros"}) {
        SCOPED_TRACE(name);
        auto* grid = dlg.findChild<QTableView*>(QLatin1String(name));
        ASSERT_NE(grid, nullptr);
        // The checks below read row 0, so each list needs at least one.
        ASSERT_GT(grid->model()->rowCount(), 0);
        const QHeaderView* header = grid->horizontalHeader();
        for (int c = 0; c < grid->model()->columnCount(); ++c) {
            if (grid->isColumnHidden(c))
                continue;
            const QModelIndex cell = grid->model()->index(0, c);
            // A visible column without a title is reported as a failure with its width, and the
            // loop goes on, so one run names every such column.
            if (grid->model()->headerData(c, Qt::Horizontal).toString().isEmpty())
                EXPECT_TRUE(false) << "an empty column " << c << " of " << header->sectionSize(c) << " px";
            EXPECT_TRUE(readsWhole(grid, cell));
            EXPECT_NE(cell.data().toString(), QStringLiteral("0-0-0-1:D:D:1"));
        }
    }
    shot(&dlg, "validation-long-name.png");
}

// Whatever the load holds (a medication beside the blister, many of
// them, long names), the validation screens open whole on a 1366 x 768
// screen: title bar on the screen, every button whole, the lists sharing
// the height.
TEST_F(ValidationScreens, TheValidationScreensFitALaptopWhateverTheLoad)
{
    // Seven medicines are added, 500 to 506. The first four, 500 to 503, are marked for the
    // blister and the other three are not, which matches how the loops below share them out.
    for (int m = 0; m < 7; ++m)
        addMedication(500 + m, QStringLiteral("AMOXICILINA/ACIDO CLAVULANICO NORMON 875/125 MG %1").arg(m),
                      QStringLiteral("30 COMPRIMIDOS RECUBIERTOS CON PELICULA"), {{QStringLiteral("SPD"), m < 4}});
    const struct {
        const char* name;
        int blister, outside;
    } cases[] = {{"one beside the blister", 1, 1}, {"many in and beside", 6, 4}};
    for (const auto& k : cases) {
        TRecarga r;
        // The first two medicines inside are the known 100 and 200, the next ones start at 500:
        // with six, these are 100, 200 and 500 to 503. Those at an even position also get a
        // dinner, so the cells do not all hold the same.
        for (int i = 0; i < k.blister; ++i)
            dosis(r, i < 2 ? 100 + 100 * i : 500 + i - 2, lineaSpd(pac, i < 2 ? 100 + 100 * i : 500 + i - 2, 1),
                  celdas(1, i % 2 == 0));
        for (int i = 0; i < k.outside; ++i) {
            // The first medicine outside is 300, the others follow from 504: with four, these are
            // 300, 504, 505 and 506. None of them repeats a medicine that is inside the blister.
            const int med = i == 0 ? 300 : 503 + i;
            dosis(r, med, lineaSpd(pac, med, 1), celdas(1), Fraction::whole(), false);
        }
        ValidationData d;
        ASSERT_TRUE(PrepararDatosValidacion(*dm, guardar(r), d));
        ASSERT_EQ(d.otros.rowCount(), k.outside);
        for (int dialogo = 0; dialogo < 2; ++dialogo) {
            SCOPED_TRACE(std::string(k.name) + (dialogo ? ", validation screen" : ", cell-by-cell dialog"));
            std::unique_ptr<QDialog> w;
            if (dialogo)
                w = std::make_unique<TDlgValCargaV2>(*dm, d, false, ValidationServices{}, ajustes);
            else
                w = std::make_unique<TDlgValCargaV3>(d, false, ajustes, false);
            w->show();
            flushEvents();
            // The minimum hint is the least height the layout can be squeezed to. It has to leave
            // 60 px of the laptop's height free, as no resizing could make a taller window fit.
            EXPECT_LE(w->minimumSizeHint().height(), kLaptopScreen.height() - 60);
            EXPECT_TRUE(unreachableOnLaptop(w.get()).isEmpty())
                << unreachableOnLaptop(w.get()).join(u',').toStdString();
            auto* otros = w->findChild<QTableView*>(QStringLiteral("DBGridOtros"));
            ASSERT_NE(otros, nullptr);
            EXPECT_TRUE(otros->isVisible());
            // A list squeezed to nothing still counts as visible, so its viewport is measured
            // against the height of its first row.
            EXPECT_GE(otros->viewport()->height(), otros->verticalHeader()->sectionSize(0)) << "a row shows at least";
            w->close();
        }
    }
}

// Runs the walk through the details without a person: the hook notes what each detail would show
// and answers with the next step. Validating at the end is accepted although only a few cells were
// looked at, since the preference that asks for all of them is not set.
TEST_F(ValidationScreens, TheValidationDialogWalksTheCellsAndValidates)
{
    TDlgValCargaV3 dlg(datos, false, ajustes, false);
    dlg.show();
    struct Seen {
        int cell;
        bool empty;
        bool walkButtons;
    };
    std::vector<Seen> seen;
    // What each detail answers in turn: 1 goes forward, -1 goes back and 0 ends the walk. The list
    // must end in 0 and hold one step for each detail, since the hook takes the front one without
    // asking whether any is left.
    std::vector<int> steps{1, 1, -1, -1, 0};
    dlg.mostrarDetalle = [&](TDlgDetalleAlveolo& d) {
        // isHidden tells whether a widget was hidden on purpose, which can be asked even while the
        // detail's window is not on the screen; isVisible would be false for all of its widgets
        // then.
        seen.push_back({dlg.iAlveolo, !d.LVacio->isHidden() && d.DBGrid1->isHidden(), !d.BTNext->isHidden()});
        const int step = steps.front();
        steps.erase(steps.begin());
        return step;
    };
    dlg.resize(1180, 640);
    dlg.vista->UIVerFilaBlister(1);
    shot(&dlg, "validation-ring.png");
    dlg.vista->setPaginas(BlisterPages::Calendar);
    dlg.vista->UISeleccionarAlveolo(9, TBlisterView::Origen::Calendario);
    shot(&dlg, "validation-calendar.png");
    dlg.vista->setPaginas(BlisterPages::Ring28);
    // The walk starts at the last cell in order to cross the end of the blister in both
    // directions.
    dlg.iAlveolo = 28;
    dlg.Consultar();
    // The stops are 28, 0, 1, 0 and 28: the extra take, cell 0, lies between the last cell and the
    // first. The size is asserted before the entries are read by index.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].cell, 28);
    EXPECT_EQ(seen[1].cell, 0) << "forward from 28: the extra take";
    EXPECT_EQ(seen[2].cell, 1);
    EXPECT_EQ(seen[3].cell, 0);
    EXPECT_EQ(seen[4].cell, 28);
    EXPECT_TRUE(seen[0].empty) << "a night cell without pills";
    EXPECT_FALSE(seen[2].empty);
    EXPECT_TRUE(seen[1].walkButtons);

    QTest::mouseClick(dlg.BTValidar, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted) << "nothing obliges a walk";
}

// The chosen cell's day and take ("LUNES DESAYUNO") is data: workshop mode
// harvests the dialog's captions without it.
TEST_F(ValidationScreens, TheChosenCellIsNeverHarvestedAsACaption)
{
    TDlgValCargaV3 dlg(datos, false, ajustes, false);
    dlg.resize(1180, 640);
    dlg.show();
    // An ordinary cell, the extra take and a cell of another day, since each gives the label a
    // different text.
    for (int cell : {1, 0, 9}) {
        dlg.vista->UISeleccionarAlveolo(cell, TBlisterView::Origen::Anillo);
        auto* ldia = dlg.findChild<QLabel*>(QStringLiteral("ldia"));
        ASSERT_NE(ldia, nullptr);
        // The label has to hold a text, or its absence from the harvest would prove nothing.
        EXPECT_FALSE(ldia->text().isEmpty()) << cell;
        QStringList entries;
        harvestFormStrings(&dlg, entries);
        EXPECT_FALSE(entries.isEmpty()) << "the dialog's captions are harvested";
        // The object's name stands between dots in an entry, so this finds any entry taken from
        // that label whatever its text is.
        for (const QString& e : std::as_const(entries))
            EXPECT_FALSE(e.contains(QStringLiteral(".ldia."))) << e.toStdString();
    }
}

TEST_F(ValidationScreens, WithThePreferenceEveryCellHoldingPillsMustBeLookedAtFirst)
{
    // Set before the dialog is built, as the dialog receives its settings in the constructor.
    ajustes.todasLasCeldas = 1;
    TDlgValCargaV3 dlg(datos, false, ajustes, false);
    dlg.show();
    QStringList texts;
    // Armed before the click, because VALIDAR stays inside the message until it is closed.
    closeNextMessage(&texts);
    QTest::mouseClick(dlg.BTValidar, Qt::LeftButton);
    ASSERT_EQ(texts.size(), 1);
    // Cell 5, Tuesday's breakfast, holds pills and has not been looked at, so the message has to
    // name it.
    EXPECT_TRUE(texts.front().contains(QStringLiteral("MARTES DESAYUNO")));
    EXPECT_FALSE(texts.front().contains(QStringLiteral("LUNES DESAYUNO"))) << "cell 1 is shown on opening";
    EXPECT_NE(dlg.result(), QDialog::Accepted);

    // A walk forward through the whole blister looks at every cell.
    int left = 29;
    // The hook answers 1 on its first 28 calls and 0 on the 29th. The walk therefore stops at 29
    // places, the 28 cells and the extra take, and ends just before it would come round to its
    // start.
    dlg.mostrarDetalle = [&](TDlgDetalleAlveolo&) { return --left > 0 ? 1 : 0; };
    dlg.Consultar();
    QTest::mouseClick(dlg.BTValidar, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(ValidationScreens, TheDetailOfACellShowsItsPillsOrBlinksEmpty)
{
    TDlgDetalleAlveolo d;
    // The last argument says whether the detail is part of a walk: with false the buttons to the
    // next and the previous cell stay hidden, with true they can be used.
    d.setCelda(ListaAlveolo(datos.celda(1), datos.recarga, {}), QStringLiteral("LUNES DESAYUNO"), false);
    d.show();
    EXPECT_EQ(d.OP, 0);
    EXPECT_TRUE(d.BTNext->isHidden());
    EXPECT_FALSE(d.DBGrid1->isHidden());
    EXPECT_TRUE(d.LMedicamento->text().startsWith(QStringLiteral("100 ")));
    QTest::mouseClick(d.Aceptar, Qt::LeftButton);
    // OP is the answer of the detail: 0 when it is simply accepted, -1 when the previous cell is
    // asked for. These are the same steps the walk through the cells works with.
    EXPECT_EQ(d.OP, 0);

    TDlgDetalleAlveolo e;
    e.setCelda(ListaAlveolo(datos.celda(2), datos.recarga, {}), QStringLiteral("LUNES COMIDA"), true);
    e.show();
    EXPECT_TRUE(e.Timer1->isActive()) << "VACIO blinks";
    // An empty cell hides its grid, so that an empty table is not taken for a list that failed to
    // load.
    EXPECT_TRUE(e.DBGrid1->isHidden());
    QTest::mouseClick(e.BTPrev, Qt::LeftButton);
    EXPECT_EQ(e.OP, -1);
}

// Adds a table of screens in which the label choice, the label layout and the date picker answer
// at once, without a window. The validation screen reaches them by name, as it would in the
// program. Tests steer the label choice through `choice`, read the layouts asked for in `calls`
// and find the printed files in `out`.
class ValidationScreenWithTable : public ValidationScreens {
protected:
    void SetUp() override
    {
        ValidationScreens::SetUp();
        // The dispatch prints the chosen label into PDF files.
        out = std::make_unique<labels::PdfOutput>(pdfDir.path());
        screens.setDataModule(dm.get());
        // The caller passes the address of an int and reads the choice from it. `choice` is looked
        // up at each call, so a test can change it between two clicks; -1 stands for cancelling.
        // The null return tells the table there is no window to keep.
        screens.add(screenname::SelectLabel, [this](const ScreenContext& c) -> QWidget* {
            if (int* r = c.arguments.value(QStringLiteral("result")).value<int*>())
                *r = choice;
            return nullptr;
        });
        screens.add(screenname::LabelLayoutOfLoad, [this](const ScreenContext& c) -> QWidget* {
            // The call is rebuilt from the screen's arguments and goes through the real
            // dispatcher, so a test covers the way from the button to the PDF file and not only
            // the request.
            labels::LayoutCall call;
            call.routine = c.arguments.value(QStringLiteral("routine")).toString();
            call.preview = c.arguments.value(QStringLiteral("preview")).toBool();
            call.withLabelBlock = c.arguments.value(QStringLiteral("withLabelBlock")).toBool();
            // The flag is written into the same text as the routine, so one comparison checks
            // both.
            calls << call.routine + (call.withLabelBlock ? QString() : QStringLiteral(" without block"));
            labels::LabelDispatcher d(*dm, *out);
            labels::LabelSettings s;
            s.EtiPrinter = QStringLiteral("labels");
            d.setSettings(s);
            d.ImprimirLayoutRecarga(c.arguments.value(QStringLiteral("idRecarga")).toInt(), call);
            return nullptr;
        });
        // Accepts at once with 12/03/2024, one day after the delivery date the tests put into the
        // load, so a change can be told from the old value.
        screens.add(screenname::SelectFecha, [](const ScreenContext& c) -> QWidget* {
            if (auto* r = c.arguments.value(QStringLiteral("result")).value<QVariantMap*>()) {
                r->insert(QStringLiteral("accepted"), true);
                r->insert(QStringLiteral("start"), QStringLiteral("12/03/2024"));
            }
            return nullptr;
        });
        // The services are pointers to members of the fixture, so a screen built with them must be
        // gone before the fixture is.
        servicios.screens = &screens;
        servicios.firma = &firma;
        servicios.carpetaFotos = photos.path();
    }
    // Reads the load from the database on each call, so a second screen shows what the first one
    // saved. It takes `ajustes` and `servicios` as they are at that moment; a test that changes a
    // setting has to do so before calling it.
    std::unique_ptr<TDlgValCargaV2> screen()
    {
        ValidationData d;
        // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
        // nothing.
        EXPECT_TRUE(PrepararDatosValidacion(*dm, carga, d));
        auto s = std::make_unique<TDlgValCargaV2>(*dm, d, false, servicios, ajustes);
        s->show();
        return s;
    }

    ScreenOpeners screens;
    ValidationServices servicios;
    SealingSignature firma;
    // The folders are declared before `out` and so are destroyed after it: the PDF output never
    // outlasts the folder it writes to.
    QTemporaryDir pdfDir, photos;
    std::unique_ptr<labels::PdfOutput> out;
    int choice = 1;
    QStringList calls;
};

// The validation screen as the program opens it on a 1366 x 768 laptop,
// for a load whose medication beside the blister takes a weekly rule that
// differs every day (about 130 characters in words) under the longest
// catalogue name: the window fits the screen, and both comment boxes and
// every button lie inside it, without maximising it by hand.
TEST_F(ValidationScreenWithTable, TheScreenFitsALaptopWithALongOutsidePosology)
{
    addMedication(600, QStringLiteral("BUDESONIDA/FORMOTEROL TEVA 160/4,5 MICROGRAMOS/INH"),
                  QStringLiteral("S/INHALACION POLVO PARA INHALACION 120 DOSIS"), {{QStringLiteral("SPD"), 0}});
    // Seven days of four takes each. Joined with dashes they give 28 amounts, and the ending ":T"
    // is added below.
    const QStringList dias{QStringLiteral("0,5-0,25-0,5-0,25"), QStringLiteral("1,5-0,25-1-0,5"),
                           QStringLiteral("2-0,5-0,25-1"),      QStringLiteral("1-0,75-0,5-0,25"),
                           QStringLiteral("0,25-1-1,5-2"),      QStringLiteral("3-0-0,5-1,25"),
                           QStringLiteral("1,25-2-0,75-0,5")};
    TRecarga r;
    dosis(r, 100, lineaSpd(pac, 100, 1), celdas(1, true));
    dosis(r, 600, lineaSpd(pac, 600, 1), celdas(1), Fraction::whole(), false,
          QStringLiteral("BUDESONIDA/FORMOTEROL TEVA 160/4,5 MICROGRAMOS/INH"))
        ->Posologia = dias.join(u'-') + QStringLiteral(":T");
    const int id = guardar(r, QDate(2024, 4, 1));
    ValidationData d;
    ASSERT_TRUE(PrepararDatosValidacion(*dm, id, d));
    ASSERT_EQ(d.otros.rowCount(), 1);
    // Makes sure the text really is long by the time it reaches the screen; with a short one the
    // window would fit without proving anything.
    ASSERT_GE(d.otros.value(0, QStringLiteral("posologia")).toString().size(), 120)
        << d.otros.value(0, QStringLiteral("posologia")).toString().toStdString();

    // Puts the program's own validation screens into the table, with this fixture's signer, so
    // that the screen below is opened by name and sized as it is for a user.
    registerValidationScreens(screens, &firma);
    bool seen = false;
    whenModal([&](QWidget* w) {
        auto* v = qobject_cast<TDlgValCargaV2*>(w);
        // An ASSERT inside this function only leaves the function, not the test. `seen` is set
        // after it and checked at the end, so a wrong window, or none at all, still fails the
        // test.
        ASSERT_NE(v, nullptr) << w->metaObject()->className();
        seen = true;
        flushEvents();
        const QRect room = v->screen()->availableGeometry();
        EXPECT_LE(room.height(), kLaptopScreen.height());
        EXPECT_LE(formbehaviour::framedGeometry(v).height(), room.height()) << v->height() << " px tall";
        EXPECT_TRUE(unreachableOnLaptop(v).isEmpty()) << unreachableOnLaptop(v).join(u',').toStdString();
        for (QWidget* box : std::initializer_list<QWidget*>{v->Coment, v->ComentP}) {
            SCOPED_TRACE(box->objectName().toStdString());
            EXPECT_TRUE(box->isVisible());
            // The box is translated to the window's coordinates, since its own position is
            // relative to its parent; only then can it be compared with the window's rectangle.
            const QRect inWindow(box->mapTo(v, QPoint(0, 0)), box->size());
            EXPECT_TRUE(v->rect().contains(inWindow)) << inWindow.bottom() << " below " << v->height();
            // A box squeezed flat would still be visible and inside the window, so its height is
            // asked to hold two lines of its font.
            EXPECT_GE(box->height(), 2 * box->fontMetrics().lineSpacing()) << "room to write a line";
        }
        auto* otros = v->findChild<QTableView*>(QStringLiteral("DBGridOtros"));
        ASSERT_NE(otros, nullptr);
        EXPECT_TRUE(otros->isVisible());
        EXPECT_GT(otros->viewport()->height(), 0);
        // Closes the modal screen, without which the open below would not return.
        v->reject();
    });
    ScreenContext c = screens.context();
    c.arguments = {{QStringLiteral("idRecarga"), id}};
    screens.open(screenname::ValidationScreen, c);
    EXPECT_TRUE(seen);
}

TEST_F(ValidationScreenWithTable, TheScreenSavesItsHeaderAndPrintsThroughTheDispatchToPdf)
{
    auto s = screen();
    EXPECT_EQ(s->LPaciente->text(), QStringLiteral("Maria Lopez"));
    EXPECT_EQ(s->LPreparadoPor->text(), QStringLiteral("Ana Perez"));
    QStringList captions;
    for (const QLabel* l : s->findChildren<QLabel*>())
        captions << l->text();
    EXPECT_TRUE(captions.contains(QStringLiteral("PREPARADO :"))) << "spelt right, as the wizard's";
    EXPECT_TRUE(s->LValidado->text().isEmpty());
    EXPECT_TRUE(s->SModFEntrega->isHidden()) << "not delivered";
    // Both comments are only typed, not saved. The checks after the click read them from the
    // database, so it is the print button that has to write them.
    s->Coment->setPlainText(QStringLiteral("revisar dosis"));
    s->ComentP->setPlainText(QStringLiteral("tomar con agua"));
    shot(s.get(), "validation-screen.png");
    QTest::mouseClick(s->BImprimir, Qt::LeftButton);
    EXPECT_EQ(campo("Coment").toString(), QStringLiteral("revisar dosis")) << "saved before printing";
    EXPECT_EQ(campo("Comentp").toString(), QStringLiteral("tomar con agua"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("ImprimirEtiquetaTapaRedonda without block")});
    ASSERT_EQ(out->files().size(), 1);
    EXPECT_TRUE(QFile::exists(out->files().front()));
    // Printing leaves one row in the audit; the count is taken again after the cancelled print to
    // see that it has not grown.
    EXPECT_EQ(lopd(QStringLiteral("IMPRESION ETIQUETAS RECARGAS")), 1);

    // Cancelling the choice prints nothing and writes nothing.
    choice = -1;
    // The label choice now answers -1, so the click reaches the choice and goes no further: the
    // counts of files and audit rows stay at one.
    QTest::mouseClick(s->BImprimir, Qt::LeftButton);
    EXPECT_EQ(out->files().size(), 1);
    EXPECT_EQ(lopd(QStringLiteral("IMPRESION ETIQUETAS RECARGAS")), 1);

    // SALIR saves and closes.
    s->Coment->setPlainText(QStringLiteral("ok"));
    EXPECT_TRUE(s->Salir());
    EXPECT_EQ(s->result(), QDialog::Accepted);
    EXPECT_EQ(campo("Coment").toString(), QStringLiteral("ok"));
}

// Sends the focus and mouse events straight to the widgets, so the test does not depend on the
// window being the active one, which cannot be relied on offscreen.
TEST_F(ValidationScreenWithTable, TheMemosShowTheirScrollBarOnlyWhileWrittenIn)
{
    auto s = screen();
    for (QPlainTextEdit* memo : {s->Coment, s->ComentP}) {
        SCOPED_TRACE(memo->objectName().toStdString());
        memo->setPlainText(QStringLiteral("primera\nsegunda\ntercera"));
        EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Entering it: the bar, the caret at the end.
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(memo, &in);
        EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // Setting the text leaves the caret at the start, so finding it at 23, the length of the
        // three lines with their two breaks, shows that entering the memo moved it.
        EXPECT_EQ(memo->textCursor().position(), int(memo->toPlainText().size()));
        // A click: the caret at the start.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(4, 4), QPointF(4, 4), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        // A text edit receives its mouse events through its viewport, so the release goes there
        // and not to the memo itself.
        QApplication::sendEvent(memo->viewport(), &release);
        EXPECT_EQ(memo->textCursor().position(), 0);
        EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // Leaving it: no bars.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(memo, &out);
        EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
}

TEST_F(ValidationScreenWithTable, ValidatingFromTheScreenRecordsItAndShowsWho)
{
    // Opened from a list while another patient is current: the access log
    // names the load's patient.
    dm->setIdPacienteActivo(addPatient(QStringLiteral("Otro Paciente")));
    // Built after the other patient has become current, so a log row that took the current patient
    // instead of the load's would show up in the count below.
    auto s = screen();
    s->Coment->setPlainText(QStringLiteral("visto"));
    // Armed before BValidar is clicked: that click opens the validation dialog and returns only
    // when the dialog is closed, so its own button has to be pressed from in here.
    whenModal([](QWidget* w) {
        auto* v = qobject_cast<TDlgValCargaV3*>(w);
        ASSERT_NE(v, nullptr) << w->metaObject()->className();
        QTest::mouseClick(v->BTValidar, Qt::LeftButton);
    });
    QTest::mouseClick(s->BValidar, Qt::LeftButton);
    EXPECT_EQ(campo("IdValidador").toInt(), dm->Usuario()->id);
    EXPECT_EQ(campo("Coment").toString(), QStringLiteral("visto")) << "the memos go with the validation";
    EXPECT_EQ(s->LValidadoPor->text(), QStringLiteral("Ana Perez"));
    EXPECT_FALSE(s->LValidado->text().isEmpty());
    EXPECT_EQ(lopd(QStringLiteral("VALIDACION CARGA")), 1);
    EXPECT_EQ(lopd(QStringLiteral("CONSULTA - VALIDACION DE CARGA")), 1) << "the dialog's consultation row";
    // Counts the audit rows that name any patient other than the load's; one row for the current
    // patient would be enough to fail.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria WHERE refPaciente <> :p"),
                    {{QStringLiteral("p"), QString::number(pac)}})
                  .toInt(),
              0);

    // VALIDAR again only tells who validated and when.
    QStringList texts;
    closeNextMessage(&texts);
    QTest::mouseClick(s->BValidar, Qt::LeftButton);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.front().contains(QStringLiteral("Ana Perez")));
    // Still one: the second click added no validation row.
    EXPECT_EQ(lopd(QStringLiteral("VALIDACION CARGA")), 1);

    // Its signature shows in the signatures dialog, verified.
    ajustes.firmaValidacion = 1;
    // A new screen is needed because the first one was built with the earlier settings and would
    // not show the signature button.
    auto t = screen();
    EXPECT_FALSE(t->LbtFirma->isHidden());
    bool shown = false;
    whenModal([&](QWidget* w) {
        auto* f = qobject_cast<TDlgFirmasSeguimiento*>(w);
        ASSERT_NE(f, nullptr);
        shown = true;
        // Column 1 is the signature given at validation and column 0 the one at preparation. The
        // name comes from the signing done earlier in this test, and the empty state text means
        // there is nothing to object to.
        EXPECT_EQ(f->columnas[1].nombre->text(), QStringLiteral("Ana Perez"));
        EXPECT_FALSE(f->columnas[1].pad->pixmap().isNull());
        EXPECT_TRUE(f->columnas[1].estado->text().isEmpty());
        EXPECT_TRUE(f->columnas[0].nombre->text().isEmpty()) << "not signed at preparation";
        f->accept();
    });
    QTest::mouseClick(t->LbtFirma, Qt::LeftButton);
    EXPECT_TRUE(shown);
}

// Another workstation modifies the load while this screen shows it: VALIDAR
// records nothing, says so, and the screen shows the load's cells as they
// now are; validated again, it is recorded over them.
TEST_F(ValidationScreenWithTable, ALoadChangedElsewhereIsNotValidatedAndIsShownAsItNowIs)
{
    auto s = screen();
    // Looks at the data the open screen holds, not at the database, for the amount of medicine 100
    // in cell 1. A missing medicine gives -1, which no real amount can equal.
    const auto pillsOfFirstMedication = [&] {
        const MemTable& t = s->vista->datos().celda(1);
        for (int r = 0; r < t.rowCount(); ++r)
            if (t.value(r, QStringLiteral("Idmedicamento")).toInt() == 100)
                return t.value(r, QStringLiteral("Cantidad")).toDouble();
        return -1.0;
    };
    ASSERT_EQ(pillsOfFirstMedication(), 1);
    OtherWorkstation other;
    // Monday's breakfast goes from one tablet to two and the other six days stay as they were: 4 +
    // 6 × 4 = 28 amounts. Only this value differs between what the screen shows and what is
    // stored.
    other.exec(QStringLiteral("UPDATE RecargaLinea SET DOSIS = :d WHERE IDRECARGA = :r AND IDMEDICAMENTO = 100"),
               {{QStringLiteral("d"), QStringLiteral("2;0;1;0;") + QStringLiteral("1;0;1;0;").repeated(6)},
                {QStringLiteral("r"), carga}});
    QStringList texts;
    const auto validate = [&] {
        whenModal([&](QWidget* w) {
            auto* v = qobject_cast<TDlgValCargaV3*>(w);
            ASSERT_NE(v, nullptr) << w->metaObject()->className();
            QTest::mouseClick(v->BTValidar, Qt::LeftButton);
            // Armed only after VALIDAR has been pressed, so that it waits for the message that
            // follows and does not take the validation dialog itself for it.
            closeNextMessage(&texts);
        });
        QTest::mouseClick(s->BValidar, Qt::LeftButton);
        flushEvents();
    };
    validate();
    // The whole list is compared, so a second message would fail as well as a different one.
    EXPECT_EQ(texts, QStringList{LoadChangedElsewhereText()});
    EXPECT_TRUE(campo("IdValidador").isNull());
    EXPECT_TRUE(s->LValidado->text().isEmpty());
    EXPECT_EQ(pillsOfFirstMedication(), 2) << "the cells as they are now";

    texts.clear();
    // The same steps succeed now, because the refused attempt left the screen holding the cells as
    // they are stored.
    validate();
    EXPECT_EQ(campo("IdValidador").toInt(), dm->Usuario()->id);
    EXPECT_FALSE(s->LValidado->text().isEmpty());
}

// The load's patient pseudonymised at another workstation while this one
// shows the load with a comment typed: VALIDAR is refused as for a patient
// gone, and neither the validation nor the comment is written.
TEST_F(ValidationScreenWithTable, AValidationForAPatientPseudonymisedElsewhereIsRefusedAndWritesNothing)
{
    auto s = screen();
    s->Coment->setPlainText(QStringLiteral("LLAMAR A SU HIJA"));
    OtherWorkstation other;
    other.exec(
        QStringLiteral("UPDATE Paciente SET Iactivo = 2, Nombre = 'XXXXXXX XXXXXXX XXXXXXXXX' WHERE idPaciente = :p"),
        {{QStringLiteral("p"), campo("idPaciente")}});
    // The stored comment is emptied as well, so that the one typed here would be noticed if the
    // refused validation wrote it back.
    other.exec(QStringLiteral("UPDATE Recarga SET Coment = '', ComentP = '', Notas = 'XXXXX' WHERE idRecarga = :r"),
               {{QStringLiteral("r"), carga}});
    QStringList texts;
    whenModal([&](QWidget* w) {
        auto* v = qobject_cast<TDlgValCargaV3*>(w);
        ASSERT_NE(v, nullptr) << w->metaObject()->className();
        QTest::mouseClick(v->BTValidar, Qt::LeftButton);
        closeNextMessage(&texts);
    });
    QTest::mouseClick(s->BValidar, Qt::LeftButton);
    flushEvents();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first().contains(QStringLiteral("ELIMINADO EN OTRO PUESTO"))) << texts.first().toStdString();
    // The validator and the comment are checked separately, since a refusal that came too late
    // could leave one of them written.
    EXPECT_TRUE(campo("IdValidador").isNull());
    EXPECT_TRUE(campo("Coment").toString().isEmpty());
    EXPECT_TRUE(s->LValidado->text().isEmpty());
}

TEST_F(ValidationScreenWithTable, DeliveryDateEditsAreLoggedAndUnsavedChangesAreAskedAbout)
{
    // The load needs a delivery date before the screen is built; without one the button that
    // changes it is hidden.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaEntrega = :d WHERE idRecarga = :i"),
             {{QStringLiteral("d"), QDate(2024, 3, 11)}, {QStringLiteral("i"), carga}});
    auto s = screen();
    EXPECT_FALSE(s->SModFEntrega->isHidden());
    QTest::mouseClick(s->SModFEntrega, Qt::LeftButton);
    EXPECT_EQ(s->LENTREGADO->text(), QStringLiteral("12/03/2024"));
    // The new date is only on the screen so far, which is what makes closing it ask.
    EXPECT_TRUE(s->hayCambios());

    // Closing otherwise asks; "no" keeps the screen open, nothing written.
    QStringList texts;
    closeNextMessage(&texts, kAnswerNo);
    s->reject();
    EXPECT_EQ(texts.size(), 1);
    EXPECT_TRUE(s->isVisible());
    // Read from the database: after "no" the screen still shows the 12th while the load keeps the
    // 11th.
    EXPECT_EQ(dbToDate(campo("FechaEntrega")), QDate(2024, 3, 11));

    // Leaving through SALIR is what writes the date, and the change is logged once, at that moment
    // and not when the date was picked.
    EXPECT_TRUE(s->Salir());
    EXPECT_EQ(dbToDate(campo("FechaEntrega")), QDate(2024, 3, 12));
    EXPECT_EQ(lopd(QStringLiteral("MODIFICACION FECHA ENTREGA")), 1);

    // Cleared and left with "yes": the change is discarded.
    auto t = screen();
    QTest::mouseClick(t->SBorFEntrega, Qt::LeftButton);
    EXPECT_TRUE(t->LENTREGADO->text().isEmpty());
    closeNextMessage(&texts, kAnswerYes);
    t->reject();
    EXPECT_EQ(t->result(), QDialog::Rejected);
    // The date was cleared only on the screen, so discarding the change leaves the 12th saved by
    // the first screen.
    EXPECT_EQ(dbToDate(campo("FechaEntrega")), QDate(2024, 3, 12));
}

TEST_F(ValidationScreenWithTable, AProfileTwoUserCanNeitherValidateNorEditTheDateOrNumber)
{
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaEntrega = :d WHERE idRecarga = :i"),
             {{QStringLiteral("d"), QDate(2024, 3, 11)}, {QStringLiteral("i"), carga}});
    // The login comes before the screen is built, so the screen is opened by the profile 2 user as
    // well as used by one.
    entrarComo(2);
    auto s = screen();
    // The dump is taken after the screen has opened, so anything written by opening it is already
    // in. From here on a single changed value makes the later comparisons fail.
    const QString antes = volcado();
    // Each button must give its own refusal, so a fresh list is filled and checked for each one.
    for (QPushButton* b : {s->BValidar, s->SModFEntrega, s->SBorFEntrega, s->SModFModBlister}) {
        SCOPED_TRACE(b->objectName().toStdString());
        QStringList texts;
        closeNextMessage(&texts);
        QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_EQ(texts.size(), 1);
        EXPECT_TRUE(texts.front().contains(QStringLiteral("NO AUTORIZADO")));
    }
    EXPECT_EQ(s->LENTREGADO->text(), QStringLiteral("11/03/2024"));
    EXPECT_EQ(volcado(), antes);

    // From the table: the launch refuses before any dialog.
    registerValidationScreens(screens, &firma);
    QStringList texts;
    closeNextMessage(&texts);
    ScreenContext c = screens.context();
    c.arguments.insert(QStringLiteral("idRecarga"), carga);
    // The first window to appear has to be the refusal. Had the dialog opened, its class name
    // would be in the list instead of the message.
    screens.open(screenname::ValidationLaunch, c);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.front().contains(QStringLiteral("NO AUTORIZADO")));
    EXPECT_EQ(volcado(), antes);
}

TEST_F(ValidationScreenWithTable, TheLaunchFromTheTableValidatesAndTellsTheAnswer)
{
    registerValidationScreens(screens, &firma);
    whenModal([](QWidget* w) {
        auto* v = qobject_cast<TDlgValCargaV3*>(w);
        ASSERT_NE(v, nullptr) << w->metaObject()->className();
        EXPECT_EQ(v->vista->caption(), QStringLiteral("LUNES DESAYUNO"));
        QTest::mouseClick(v->BTValidar, Qt::LeftButton);
    });
    // The launch writes its answer through this pointer, so the map has to live until the open
    // returns.
    QVariantMap result;
    ScreenContext c = screens.context();
    c.arguments = {{QStringLiteral("idRecarga"), carga},
                   {QStringLiteral("autoClose"), true},
                   {QStringLiteral("result"), QVariant::fromValue(&result)}};
    screens.open(screenname::ValidationLaunch, c);
    EXPECT_TRUE(result.value(QStringLiteral("validated")).toBool());
    EXPECT_EQ(campo("IdValidador").toInt(), dm->Usuario()->id);

    // A load id that does not exist: a message and nothing else.
    QStringList texts;
    closeNextMessage(&texts);
    // The same arguments are used again with an id beyond the one load this test has, and this
    // time for the validation screen instead of the launch.
    c.arguments.insert(QStringLiteral("idRecarga"), carga + 50);
    screens.open(screenname::ValidationScreen, c);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.front().contains(QStringLiteral("NO SE HA ENCONTRADO")));
}

TEST_F(ValidationScreenWithTable, ThePatientsValidationEntryOpensTheLoadWaitingForIt)
{
    registerValidationScreens(screens, &firma);
    // A patient without loads is made current, so the screen can only find a load if it follows
    // the patient named in the arguments.
    const int otro = addPatient(QStringLiteral("Sin Cargas"));
    dm->setIdPacienteActivo(otro);
    // The workspace names its own patient.
    QString shown;
    whenModal([&](QWidget* w) {
        auto* v = qobject_cast<TDlgValCargaV2*>(w);
        ASSERT_NE(v, nullptr) << w->metaObject()->className();
        // Patient and blister number are joined so that one comparison shows the right load of the
        // right patient was opened.
        shown = v->LPaciente->text() + u'/' + v->LBlister->text();
        v->reject();
    });
    ScreenContext c = screens.context();
    c.arguments = {{QStringLiteral("hosted"), true}, {QStringLiteral("IDPaciCode"), QString::number(pac)}};
    // The null return means no widget is handed back to be hosted, even though the arguments ask
    // for a hosted screen; the load came up in the modal window answered above.
    EXPECT_EQ(screens.open(screenname::Validation, c), nullptr);
    EXPECT_EQ(shown, QStringLiteral("Maria Lopez/") + campo("refRecarga").toString());

    // The menu's current patient without loads: told so.
    QStringList texts;
    closeNextMessage(&texts);
    // Opened without arguments, the entry falls back on the current patient, who has no loads, and
    // answers with one message.
    screens.open(screenname::Validation);
    ASSERT_EQ(texts.size(), 1);
}

TEST_F(ValidationScreenWithTable, ThePhotoPageListsOnlyThisLoadsPhotographs)
{
    const QDateTime t(QDate(2024, 3, 4), QTime(10, 0));
    // Two photographs of this load five seconds apart, one of a load whose number begins with the
    // same digits (for load 7 that is 71) and a file of another kind. Comparing only the start of
    // the number would let the third one in.
    for (const QString& name : {blisterPhotoName(carga, t), blisterPhotoName(carga, t.addSecs(5)),
                                blisterPhotoName(carga * 10 + 1, t), QStringLiteral("notes.txt")}) {
        QFile f(QDir(photos.path()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("jpg");
    }
    ajustes.capWebCam = 0;
    // The webcam setting is read when the screen is built, so each of its two values needs a
    // screen of its own.
    auto none = screen();
    EXPECT_EQ(none->vista->paginasWidget()->count(), 2) << "no photo page without the webcam";
    ajustes.capWebCam = 1;
    auto s = screen();
    EXPECT_EQ(s->vista->paginasWidget()->count(), 3);
    ASSERT_EQ(s->LFotos->count(), 2);
    // The earlier photograph comes first in the list.
    EXPECT_EQ(s->LFotos->item(0)->text(), blisterPhotoName(carga, t));
    EXPECT_TRUE(s->LCaptura->isHidden()) << "no capture screen registered";
}

} // namespace
} // namespace qorv::test
