// The loads picker of the return screen: the picture of a load changed
// after filling, the order of its title clicks, and every title and value
// whole on a laptop's screen.
#include "support/WaitFor.h"
#include "support/data/DataFixture.h"
#include "validation/LoadsPicker.h"
#include "validation/ui/DlgCargasPaciente.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

class LoadsPickerDialog : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        const int user = addUser(QStringLiteral("FARMACEUTICA TITULAR"), QStringLiteral("farmaceutica.titular"), 1);
        patient = addPatient(QStringLiteral("ANA LOPEZ"));
        // Newest first is b, c, a; by blister number a, b, c.
        const auto load = [&](int ref, const QString& bf, QDate made, int changed) {
            return addLoad(patient,
                           {{QStringLiteral("refRecarga"), ref},
                            {QStringLiteral("BFRefRecarga"), bf},
                            {QStringLiteral("idUsuario"), user},
                            {QStringLiteral("idValidador"), user},
                            {QStringLiteral("ImChange"), changed},
                            {QStringLiteral("FechaRealizado"), QDateTime(made, QTime(9, 30))}});
        };
        a = load(1, QStringLiteral("2024000101"), QDate(2024, 1, 8), 1);
        b = load(2, QStringLiteral("2024000102"), QDate(2024, 2, 5), 0);
        c = load(3, QStringLiteral("2024000103"), QDate(2024, 1, 22), 0);
    }
    static std::vector<int> order(TdlgCargasPaciente& d)
    {
        std::vector<int> ids;
        for (int row = 0; row < d.DBGrid1->rowCount(); ++row) {
            d.DBGrid1->selectRow(row);
            ids.push_back(d.chosen());
        }
        return ids;
    }
    static QColor titleColor(TdlgCargasPaciente& d, int column)
    {
        return d.DBGrid1->horizontalHeaderItem(column)->foreground().color();
    }
    int patient = 0, a = 0, b = 0, c = 0;
};

TEST_F(LoadsPickerDialog, AChangedLoadShowsItsPicture)
{
    TdlgCargasPaciente dlg(*dm, patient);
    ASSERT_EQ(dlg.DBGrid1->rowCount(), 3);
    EXPECT_EQ(order(dlg), (std::vector<int>{b, c, a})) << "newest first";
    EXPECT_TRUE(dlg.DBGrid1->horizontalHeaderItem(0)->text().isEmpty());
    EXPECT_FALSE(dlg.DBGrid1->item(0, 0)->icon().isNull());
    EXPECT_FALSE(dlg.DBGrid1->item(0, 0)->data(Qt::UserRole).toBool());
    EXPECT_TRUE(dlg.DBGrid1->item(2, 0)->data(Qt::UserRole).toBool());
    EXPECT_EQ(dlg.DBGrid1->item(2, 1)->foreground().color(), QColor(Qt::blue));
}

// A picker opens newest first with no title marked. Its first click on
// FECHA sorts descending; a column clicked after a descending sort sorts
// ascending, and after an ascending one descending; the same title twice
// gives descending, then ascending. Each picker starts so, whatever an
// earlier one was sorted by.
TEST_F(LoadsPickerDialog, TitleClicksSortDescendingThenAscendingFromAFreshStartInEveryPicker)
{
    const QColor maroon(0x80, 0, 0);
    {
        TdlgCargasPaciente dlg(*dm, patient);
        for (int col = 0; col < dlg.DBGrid1->columnCount(); ++col)
            EXPECT_NE(titleColor(dlg, col), maroon) << col;
        ASSERT_EQ(dlg.DBGrid1->horizontalHeaderItem(1)->text(), QStringLiteral("FECHA"));
        dlg.DBGrid1TitleClick(1);
        EXPECT_TRUE(dlg.picker().descending());
        EXPECT_EQ(order(dlg), (std::vector<int>{b, c, a})) << "FECHA's first click: newest first";
        EXPECT_EQ(titleColor(dlg, 1), maroon);
        ASSERT_EQ(dlg.DBGrid1->horizontalHeaderItem(2)->text(), QStringLiteral("RECARGA"));
        dlg.DBGrid1TitleClick(2);
        EXPECT_FALSE(dlg.picker().descending());
        EXPECT_EQ(order(dlg), (std::vector<int>{a, b, c})) << "RECARGA after a descending sort: ascending";
        EXPECT_EQ(titleColor(dlg, 2), maroon);
        EXPECT_NE(titleColor(dlg, 1), maroon);
        dlg.DBGrid1TitleClick(1);
        EXPECT_TRUE(dlg.picker().descending());
        EXPECT_EQ(order(dlg), (std::vector<int>{b, c, a})) << "FECHA after an ascending sort: descending";
    }
    // Each other column, clicked after FECHA's first click, starts ascending.
    for (int col = 2; col <= 8; ++col) {
        TdlgCargasPaciente dlg(*dm, patient);
        SCOPED_TRACE(dlg.DBGrid1->horizontalHeaderItem(col)->text().toStdString());
        dlg.DBGrid1TitleClick(1);
        dlg.DBGrid1TitleClick(col);
        EXPECT_FALSE(dlg.picker().descending());
    }
    // A new picker: newest first, nothing marked; the same title twice
    // sorts it descending, then ascending.
    TdlgCargasPaciente next(*dm, patient);
    EXPECT_EQ(order(next), (std::vector<int>{b, c, a}));
    EXPECT_NE(titleColor(next, 2), maroon);
    next.DBGrid1TitleClick(2);
    EXPECT_EQ(order(next), (std::vector<int>{c, b, a}));
    next.DBGrid1TitleClick(2);
    EXPECT_EQ(order(next), (std::vector<int>{a, b, c}));
}

// On a 1366 x 768 screen the picker shows every title and every value
// whole: a day with its time, the blister number, the state, the
// preparer's and the validator's user names.
TEST_F(LoadsPickerDialog, EveryTitleAndValueShowsWholeOnALaptopScreen)
{
    TdlgCargasPaciente dlg(*dm, patient);
    dlg.show();
    flushEvents();
    const QRect room = dlg.screen()->availableGeometry();
    EXPECT_LE(dlg.frameGeometry().width(), room.width());
    QHeaderView* header = dlg.DBGrid1->horizontalHeader();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const int cellMargin = dlg.DBGrid1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, dlg.DBGrid1) + 1;
    QStringList cut;
    for (int col = 1; col < dlg.DBGrid1->columnCount(); ++col) {
        const int left = header->sectionViewportPosition(col);
        const int shown = std::min(left + header->sectionSize(col), dlg.DBGrid1->viewport()->width())
            - std::max(left, 0);
        const QString title = dlg.DBGrid1->horizontalHeaderItem(col)->text();
        if (header->fontMetrics().horizontalAdvance(title) + 2 * margin > shown)
            cut << title;
        for (int row = 0; row < dlg.DBGrid1->rowCount(); ++row) {
            const QString text = dlg.DBGrid1->item(row, col)->text();
            if (dlg.DBGrid1->fontMetrics().horizontalAdvance(text) + 2 * cellMargin > shown)
                cut << title + QStringLiteral(": ") + text;
        }
    }
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
    EXPECT_FALSE(dlg.DBGrid1->item(0, 7)->text().isEmpty()) << "the preparer";
}

} // namespace
} // namespace qorv::test
