// The loads picker of the return screen: the picture of a load changed
// after filling, and the sort chosen in one picker kept for the next.
#include "support/data/DataFixture.h"
#include "validation/LoadsPicker.h"
#include "validation/ui/DlgCargasPaciente.h"

#include <QDateTime>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

class LoadsPickerDialog : public DataModuleTest {
protected:
    void TearDown() override
    {
        LoadsPicker::forgetSort();
        DataModuleTest::TearDown();
    }
};

TEST_F(LoadsPickerDialog, AChangedLoadShowsItsPictureAndTheSortChosenOpensTheNextPicker)
{
    const int user = addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
    const int patient = addPatient(QStringLiteral("ANA LOPEZ"));
    const int changed = addLoad(patient, {{QStringLiteral("refRecarga"), 1}, {QStringLiteral("idUsuario"), user},
                                          {QStringLiteral("ImChange"), 1},
                                          {QStringLiteral("FechaRealizado"), QDateTime(QDate(2024, 1, 8), QTime(9, 0))}});
    const int plain = addLoad(patient, {{QStringLiteral("refRecarga"), 2}, {QStringLiteral("idUsuario"), user},
                                        {QStringLiteral("ImChange"), 0},
                                        {QStringLiteral("FechaRealizado"), QDateTime(QDate(2024, 2, 5), QTime(9, 0))}});
    LoadsPicker::forgetSort();
    const auto idAt = [](TdlgCargasPaciente& d, int row) {
        d.DBGrid1->selectRow(row);
        return d.chosen();
    };
    {
        TdlgCargasPaciente dlg(*dm, patient);
        ASSERT_EQ(dlg.DBGrid1->rowCount(), 2);
        EXPECT_EQ(idAt(dlg, 0), plain) << "newest first";
        // The first column: the picture of each, the changed one apart.
        EXPECT_TRUE(dlg.DBGrid1->horizontalHeaderItem(0)->text().isEmpty());
        EXPECT_FALSE(dlg.DBGrid1->item(0, 0)->icon().isNull());
        EXPECT_FALSE(dlg.DBGrid1->item(0, 0)->data(Qt::UserRole).toBool());
        EXPECT_TRUE(dlg.DBGrid1->item(1, 0)->data(Qt::UserRole).toBool());
        EXPECT_EQ(dlg.DBGrid1->item(1, 1)->foreground().color(), QColor(Qt::blue));
        EXPECT_EQ(dlg.DBGrid1->horizontalHeaderItem(1)->text(), QStringLiteral("FECHA"));
        dlg.DBGrid1TitleClick(1); // FECHA again: oldest first
        EXPECT_EQ(idAt(dlg, 0), changed);
    }
    TdlgCargasPaciente next(*dm, patient);
    EXPECT_EQ(idAt(next, 0), changed) << "the sort chosen last";
    EXPECT_EQ(next.DBGrid1->horizontalHeaderItem(1)->foreground().color(), QColor(0x80, 0, 0));
    next.DBGrid1TitleClick(0); // the changed ones
    EXPECT_EQ(idAt(next, 0), changed);
}

} // namespace
} // namespace qorv::test
