/*
 * Checks how one row of a dose table is turned into what a screen shows: a warning picture with
 * its text, a pill shape and a row colour. The tests of whole rows start from the same harmless
 * row, override only the fields a case is about, and put the result alone in a fresh in-memory
 * table, so row 0 is the row under test. Several cases set two competing fields at once, which is
 * what pins down the precedence between them. The mapping from portion to shape is also tested by
 * itself, without a table.
 */
#include "loading/screens/DoseLook.h"

#include "data/MemTable.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

// Returns the table with its fields but no rows; the fields are added before createDataSet builds
// the set from them.
MemTable doseTable()
{
    MemTable t;
    t.addField(QStringLiteral("IdMedicamento"), FieldType::Integer);
    t.addField(QStringLiteral("Porcion"), FieldType::Float);
    t.addField(QStringLiteral("icorrect"), FieldType::Boolean);
    t.addField(QStringLiteral("TfinTrata"), FieldType::WideText);
    t.addField(QStringLiteral("FinCercano"), FieldType::Boolean);
    t.addField(QStringLiteral("iaviso"), FieldType::Integer);
    t.addField(QStringLiteral("laviso"), FieldType::WideText);
    t.addField(QStringLiteral("IavisoMP"), FieldType::Boolean);
    t.addField(QStringLiteral("IavisoBli"), FieldType::Boolean);
    t.addField(QStringLiteral("TipoCarga"), FieldType::Integer);
    t.createDataSet();
    return t;
}

// A correct, whole-pill row with no warnings. TfinTrata and laviso are left out, so a case that
// needs an end date or a notice text must supply it.
QVariantMap plain(QVariantMap extra = {})
{
    QVariantMap r{{QStringLiteral("IdMedicamento"), 7}, {QStringLiteral("Porcion"), 1.0},
                  {QStringLiteral("icorrect"), true},   {QStringLiteral("iaviso"), 0},
                  {QStringLiteral("IavisoMP"), false},  {QStringLiteral("IavisoBli"), false},
                  {QStringLiteral("TipoCarga"), 0}};
    // Copied after the defaults so that a key in both maps takes the value from extra.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        r[it.key()] = it.value();
    return r;
}

TEST(DoseLook, TheMostSeriousWarningWinsAndTheEndIsAddedToTheNotice)
{
    struct Case {
        const char* what;
        QVariantMap row;
        DoseWarningPicture warning;
        QString text;
        int shape;
    };
    const QString fin = QStringLiteral("20/12/2026");
    // Picture and shape are expected independently: the eighth ending soon shows EndOrNotice
    // instead of Portion, yet keeps shape 8. Its text is the notice, two spaces, then the date.
    // The date appears only when FinCercano is true.
    const Case cases[] = {
        {"whole pill, nothing to say", plain(), DoseWarningPicture::None, {}, 1},
        {"half pill", plain({{QStringLiteral("Porcion"), 0.5}}), DoseWarningPicture::Portion, {}, 2},
        {"a third", plain({{QStringLiteral("Porcion"), 1.0 / 3}}), DoseWarningPicture::Portion, {}, 3},
        {"an eighth ending soon",
         plain({{QStringLiteral("Porcion"), 0.125},
                {QStringLiteral("FinCercano"), true},
                {QStringLiteral("TfinTrata"), fin},
                {QStringLiteral("laviso"), QStringLiteral("TOMAR CON AGUA")}}),
         DoseWarningPicture::EndOrNotice, QStringLiteral("TOMAR CON AGUA  ") + fin, 8},
        {"an end far away is not said",
         plain({{QStringLiteral("TfinTrata"), fin}, {QStringLiteral("FinCercano"), false}}),
         DoseWarningPicture::None,
         {},
         1},
        {"a notice", plain({{QStringLiteral("iaviso"), 1}, {QStringLiteral("laviso"), QStringLiteral("AVISO")}}),
         DoseWarningPicture::EndOrNotice, QStringLiteral("AVISO"), 1},
        {"already blistered beats a quarter",
         plain({{QStringLiteral("Porcion"), 0.25}, {QStringLiteral("IavisoBli"), true}, {QStringLiteral("iaviso"), 1}}),
         DoseWarningPicture::Precaution,
         {},
         4},
    };
    for (const Case& c : cases) {
        MemTable t = doseTable();
        t.append(c.row);
        const DoseLook look = doseLook(t, 0);
        EXPECT_EQ(look.warning, c.warning) << c.what;
        EXPECT_EQ(look.warningText, c.text) << c.what;
        EXPECT_EQ(look.pillShape, c.shape) << c.what;
        EXPECT_EQ(look.idMedicamento, 7) << c.what;
    }
    // Row 0 does not exist in an empty table, and asking for it must still give a look with no
    // warning.
    EXPECT_EQ(doseLook(doseTable(), 0).warning, DoseWarningPicture::None); // no row
}

TEST(DoseLook, PortionsGiveTheirPillShapes)
{
    // Rounded portions count too: 0.33 gives 3 here, as 1.0 / 3 does above, and 0.12 gives 8 like
    // 0.125. A portion with no shape of its own, such as 0.2 or 2.0, falls back to 1.
    const std::pair<double, int> cases[] = {{0.5, 2},  {0.25, 4}, {0.33, 3}, {0.66, 3}, {0.75, 5},
                                            {0.12, 8}, {1.0, 1},  {2.0, 1},  {0.2, 1}};
    for (auto [portion, shape] : cases)
        EXPECT_EQ(pillShapeOfPortion(portion), shape) << portion;
}

TEST(DoseLook, RowColoursFollowTheirPrecedence)
{
    struct Case {
        const char* what;
        QVariantMap row;
        bool machine;
        QColor colour;
    };
    // A default-built QColor is invalid, which stands for a row without a colour of its own.
    const QColor none;
    // A near end beats a portion, and a portion beats loading by hand, which colours the row only
    // when the machine flag is true.
    const Case cases[] = {
        {"plain", plain(), true, none},
        {"by hand on the machine", plain({{QStringLiteral("TipoCarga"), 1}}), true, QColor(0x8B, 0x68, 0xBB)},
        {"by hand without the machine", plain({{QStringLiteral("TipoCarga"), 1}}), false, none},
        {"a portion", plain({{QStringLiteral("Porcion"), 0.5}, {QStringLiteral("TipoCarga"), 1}}), true,
         QColor(0x3A, 0x6E, 0xA5)},
        {"ending soon", plain({{QStringLiteral("FinCercano"), true}, {QStringLiteral("Porcion"), 0.5}}), true,
         QColor(0, 0x80, 0)},
        {"a precaution", plain({{QStringLiteral("IavisoMP"), true}, {QStringLiteral("iaviso"), 1}}), true,
         QColor(0x80, 0, 0)},
        {"not correct beats all", plain({{QStringLiteral("icorrect"), false}, {QStringLiteral("IavisoBli"), true}}),
         true, QColor(Qt::red)},
    };
    for (const Case& c : cases) {
        MemTable t = doseTable();
        t.append(c.row);
        EXPECT_EQ(doseRowColour(t, 0, c.machine), c.colour) << c.what;
    }
}

} // namespace
} // namespace qorv
