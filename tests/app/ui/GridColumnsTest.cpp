// The one rule of the grids' columns: the short columns as wide as what they
// show, the name column what is left, no sideways scroll while the titles
// fit, and a text cut anyway shown whole on hover.
#include "app/ui/GridColumns.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolTip>

#include <gtest/gtest.h>

namespace qorv {
namespace {

using test::flushEvents;
using test::waitFor;

struct Grid {
    QStandardItemModel model;
    QTableView view;
    Grid(const QStringList& titles, const QList<QStringList>& rows, int width)
    {
        model.setHorizontalHeaderLabels(titles);
        for (const QStringList& r : rows) {
            QList<QStandardItem*> items;
            for (const QString& t : r)
                items << new QStandardItem(t);
            model.appendRow(items);
        }
        view.setModel(&model);
        view.resize(width, 300);
        view.show();
    }
    int textWidth(const QString& t) const { return view.fontMetrics().horizontalAdvance(t); }
    int titleWidth(int c) const { return view.horizontalHeader()->sectionSizeHint(c); }
    int width(int c) const { return view.horizontalHeader()->sectionSize(c); }
    int columnsWidth() const
    {
        int sum = 0;
        for (int c = 0; c < model.columnCount(); ++c)
            sum += view.isColumnHidden(c) ? 0 : width(c);
        return sum;
    }
    // The hint shown when the pointer rests on `at` of `target`.
    QString hoverHint(QWidget* target, const QPoint& at)
    {
        QToolTip::hideText();
        // The tip goes on a timer of its own.
        EXPECT_TRUE(waitFor([] { return !QToolTip::isVisible(); }));
        QHelpEvent e(QEvent::ToolTip, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &e);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
};

const QString kLongName = QStringLiteral("María del Carmen Fernández de la Torre y Sánchez-Villalobos de Arriba");

TEST(GridColumns, ShortColumnsTakeTheirContentsAndTheNameTheRest)
{
    Grid g({"IDENTIFICADOR", "NOMBRE", "DNI", "ACTIVO", "CATEGORIA", "TELEFONO"},
           {{"R100", kLongName, "12345678Z", "Si", "RESIDENCIA SOL", "912345678"},
            {"R101", "ANA LOPEZ", "87654321X", "No", "", "600111222"}},
           1200);
    fitGridColumns(&g.view, 1);
    flushEvents(); // the fit is queued
    const int room = g.view.viewport()->width();
    EXPECT_EQ(g.columnsWidth(), room) << "the grid's width is shared out whole";
    for (int c : {0, 2, 3, 4, 5}) {
        SCOPED_TRACE(c);
        EXPECT_GE(g.width(c), g.titleWidth(c));
        EXPECT_LE(g.width(c), std::max(g.titleWidth(c), g.textWidth(QStringLiteral("RESIDENCIA SOL")) + 24))
            << "no more than what the column shows";
    }
    EXPECT_GE(g.width(1), g.textWidth(kLongName)) << "the name whole where there is room";
    EXPECT_FALSE(g.view.horizontalScrollBar()->isVisible());
}

TEST(GridColumns, ALongColumnBesideTheNameGivesWayAndNothingHidesBehindASidewaysScroll)
{
    const QString doctor = QStringLiteral(
        "DRA. MARIA DE LOS ANGELES GUTIERREZ-SOLANA DE LA CONCEPCION (CENTRO DE SALUD NORTE)");
    Grid g({"CODIGO", "MEDICAMENTO", "F. INICIO", "F. FIN", "DOSIS", "MEDICO", "CANTIDAD"},
           {{"700001", "SINTROM 4 MG 20 COMPRIMIDOS RECUBIERTOS CON PELICULA EFG", "01/03/2026", "31/12/2500",
             "1-0-1-0:D:D:1", doctor, "40"}},
           900);
    fitGridColumns(&g.view, 1);
    flushEvents(); // the fit is queued
    const int room = g.view.viewport()->width();
    EXPECT_LE(g.columnsWidth(), room) << "CANTIDAD after MEDICO is on screen";
    EXPECT_FALSE(g.view.horizontalScrollBar()->isVisible());
    for (int c = 0; c < 7; ++c)
        EXPECT_GE(g.width(c), g.titleWidth(c)) << "every title whole: " << c;
    EXPECT_LT(g.width(5), g.textWidth(doctor)) << "the doctor's name is the one cut";
    EXPECT_GE(g.width(1), g.width(5)) << "the medication keeps at least what the doctor is given";
    // The cut texts show whole on hover; a whole one shows nothing.
    const QRect doctorCell = g.view.visualRect(g.model.index(0, 5));
    EXPECT_EQ(g.hoverHint(g.view.viewport(), doctorCell.center()), doctor);
    const QRect dateCell = g.view.visualRect(g.model.index(0, 2));
    EXPECT_EQ(g.hoverHint(g.view.viewport(), dateCell.center()), QString());
}

// A grid too narrow for its texts: the codes, dates and states whose titles
// are shorter than they are ("ID", "F.", "CANT.") still read whole; the long
// texts give way, the description first, then the name below its half.
TEST(GridColumns, InANarrowGridCodesDatesAndStatesStillReadWhole)
{
    struct Case {
        const char* what;
        int width;
    };
    const QString name = QStringLiteral("AMLODIPINO NORMON 5 MG COMPRIMIDOS EFG 30 COMPRIMI");
    const QString description = QStringLiteral(
        "COMPRIMIDOS RECUBIERTOS CON PELICULA EFG BLISTER ALUMINIO PVC PVDC 30 COMPRIMIDOS");
    const Case cases[] = {{"half a laptop's screen", 560}, {"a side panel", 420}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Grid g({"CANT.", "ID", "MEDICAMENTO", "F.", "F. F.", "EST.", "DESCRIPCION"},
               {{"1", "9876543", name, "16/12/2026", "22/12/2026", "Pendiente", description}}, c.width);
        fitGridColumns(&g.view, 2);
        flushEvents(); // the fit is queued
        for (int col : {0, 1, 3, 4, 5}) {
            SCOPED_TRACE(col);
            EXPECT_GE(g.width(col), g.textWidth(g.model.item(0, col)->text()) + 4) << "a short column reads whole";
        }
        for (int col = 0; col < 7; ++col)
            EXPECT_GE(g.width(col), g.titleWidth(col)) << "every title whole: " << col;
        EXPECT_LT(g.width(6), g.textWidth(description)) << "the description gives way";
        EXPECT_GE(g.width(2), g.width(6)) << "the name keeps at least what the description is given";
    }
}

TEST(GridColumns, TitlesThatCannotAllFitScrollSidewaysAndACutTitleShowsWholeOnHover)
{
    Grid g({"IDENTIFICADOR", "NOMBRE", "DOCUMENTO NACIONAL", "SITUACION ACTUAL"}, {{"R1", "ANA", "1", "Si"}}, 180);
    fitGridColumns(&g.view, 1);
    flushEvents(); // the fit is queued
    for (int c = 0; c < 4; ++c)
        EXPECT_GE(g.width(c), g.titleWidth(c)) << "a title never cut by the rule: " << c;
    // A user drags a title narrower: its hint is the whole title.
    QHeaderView* header = g.view.horizontalHeader();
    header->resizeSection(0, 20);
    const QPoint at(header->sectionViewportPosition(0) + 5, header->height() / 2);
    EXPECT_EQ(g.hoverHint(header->viewport(), at), QStringLiteral("IDENTIFICADOR"));
}

TEST(GridColumns, AColumnShownAgainOrNewRowsAreFittedAgain)
{
    Grid g({"REF", "PACIENTE", "ESTADO", "BLISTER"}, {{"A-1", "ANA", "Pendiente", "1"}}, 700);
    g.view.setColumnHidden(3, true);
    fitGridColumns(&g.view, 1);
    flushEvents(); // the fit is queued
    const int room = g.view.viewport()->width();
    EXPECT_EQ(g.columnsWidth(), room);
    g.view.setColumnHidden(3, false);
    EXPECT_TRUE(waitFor([&] { return g.columnsWidth() == g.view.viewport()->width(); }))
        << g.columnsWidth() << " of " << g.view.viewport()->width();
    EXPECT_GE(g.width(3), g.titleWidth(3));
    g.model.appendRow({new QStandardItem("B-2"), new QStandardItem("LUIS"), new QStandardItem("Insuficiente"),
                       new QStandardItem("2")});
    EXPECT_TRUE(waitFor([&] { return g.width(2) >= g.textWidth(QStringLiteral("Insuficiente")); }))
        << "a longer state of a new row is shown whole";
}

} // namespace
} // namespace qorv
