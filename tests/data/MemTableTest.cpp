/*
 * Checks the in-memory table, the Qt model that shows it and the eleven layout builders that give
 * such tables their fields. Most table tests start from the same three-row sample, change or look
 * up rows, and read them back by position or by field name. The expected row numbers depend on the
 * index and filter in force at that moment, so the order of the steps within a test matters. The
 * layout tests hold the field lists as data and run each builder against its list, comparing
 * names, types, widths and order.
 */
#include "data/Layouts.h"
#include "data/MemTable.h"

#include <gtest/gtest.h>

using namespace qorv;

namespace {
// Rows come back as A1 at 0, B2 at 1 and C3 at 2. Other tests count on these positions, on
// medicine 7 appearing twice, on the quantities 2.5, 1 and 4 adding up to 7.5, and on there being
// five fields. A change here changes their expected numbers.
MemTable stock()
{
    MemTable t(QStringLiteral("stock"));
    t.addField(QStringLiteral("IdMedicamento"), FieldType::Integer);
    t.addField(QStringLiteral("Lote"), FieldType::WideText, 10);
    t.addField(QStringLiteral("Caducidad"), FieldType::Date);
    t.addField(QStringLiteral("Cantidad"), FieldType::Float);
    t.addField(QStringLiteral("SPD"), FieldType::Boolean);
    t.createDataSet();
    // The names are spelled in other letter cases than the fields on purpose, so each test built
    // on this row also needs append to match names without regard to case. SPD is given in none of
    // the three rows and therefore stays null.
    t.append({{QStringLiteral("idmedicamento"), 7},
              {QStringLiteral("LOTE"), QStringLiteral("A1")},
              {QStringLiteral("caducidad"), QDate(2025, 3, 5)},
              {QStringLiteral("cantidad"), 2.5}});
    t.append({{QStringLiteral("IdMedicamento"), 3},
              {QStringLiteral("Lote"), QStringLiteral("B2")},
              {QStringLiteral("Caducidad"), QDate(2024, 1, 1)},
              {QStringLiteral("Cantidad"), 1}});
    t.append({{QStringLiteral("IdMedicamento"), 7},
              {QStringLiteral("Lote"), QStringLiteral("C3")},
              {QStringLiteral("Caducidad"), QDate(2026, 6, 1)},
              {QStringLiteral("Cantidad"), 4}});
    return t;
}
} // namespace

TEST(DataMemTable, FieldNamesAreMatchedWithoutRegardToCase)
{
    MemTable t = stock();
    EXPECT_EQ(t.fieldIndex(QStringLiteral("LOTE")), 1);
    EXPECT_EQ(t.value(0, QStringLiteral("lote")).toString(), QStringLiteral("A1"));
    EXPECT_THROW(t.value(0, QStringLiteral("nothing")), std::out_of_range);
    EXPECT_THROW(t.addField(QStringLiteral("lote"), FieldType::Text, 5), std::invalid_argument);
    // The refused field is not found under its own spelling either.
    EXPECT_EQ(t.fieldIndex(QStringLiteral("lote")), 1);
    EXPECT_EQ(t.fieldIndex(QStringLiteral("Lote")), 1);
    // Still five: the refused duplicate has not been added as a sixth field.
    EXPECT_EQ(t.fieldCount(), 5);
    // Fields cleared and added again in another order: every spelling finds
    // the new place, and a field gone is found under none.
    t.clearFields();
    t.addField(QStringLiteral("Cantidad"), FieldType::Float);
    t.addField(QStringLiteral("LOTE"), FieldType::WideText, 10);
    for (const char* name : {"Lote", "LOTE", "lote"})
        EXPECT_EQ(t.fieldIndex(QString::fromLatin1(name)), 1) << name;
    for (const char* name : {"IdMedicamento", "idmedicamento", "Caducidad"})
        EXPECT_EQ(t.fieldIndex(QString::fromLatin1(name)), -1) << name;
    // The copy must carry the name lookup of the second layout, where Cantidad is at 0, and not
    // that of the first, where it was at 3.
    const MemTable copy = t;
    EXPECT_EQ(copy.fieldIndex(QStringLiteral("Cantidad")), 0);
    EXPECT_EQ(copy.fieldIndex(QStringLiteral("cantidad")), 0);
}

TEST(DataMemTable, ValuesTakeTheFieldsTypeAndWidth)
{
    MemTable t = stock();
    // Four of the five values come as text and must be converted to their field's type. The lot
    // has 15 letters and its field is 10 wide, so it is cut without an error to ABCDEFGHIJ, and
    // the time part of the date text is dropped.
    const int r = t.append({{QStringLiteral("IdMedicamento"), QStringLiteral("12")},
                            {QStringLiteral("Lote"), QStringLiteral("ABCDEFGHIJKLMNO")},
                            {QStringLiteral("Caducidad"), QStringLiteral("2030-12-31T00:00:00")},
                            {QStringLiteral("Cantidad"), QStringLiteral("0.25")},
                            {QStringLiteral("SPD"), true}});
    EXPECT_EQ(t.value(r, QStringLiteral("IdMedicamento")).typeId(), QMetaType::Int);
    EXPECT_EQ(t.value(r, QStringLiteral("Lote")).toString(), QStringLiteral("ABCDEFGHIJ"));
    EXPECT_EQ(t.value(r, QStringLiteral("Caducidad")).toDate(), QDate(2030, 12, 31));
    EXPECT_DOUBLE_EQ(t.value(r, QStringLiteral("Cantidad")).toDouble(), 0.25);
    EXPECT_TRUE(t.value(r, QStringLiteral("SPD")).toBool());
    // A yes/no value that was not given is null, which is not the same as false.
    EXPECT_TRUE(t.value(0, QStringLiteral("SPD")).isNull());
    // A yes stored into an integer field reads -1, as the planner expects.
    t.setValue(r, QStringLiteral("IdMedicamento"), true);
    EXPECT_EQ(t.value(r, QStringLiteral("IdMedicamento")).toInt(), -1);
    // A number field refuses text that is not a number by throwing; it does not store 0 or null
    // instead.
    EXPECT_THROW(t.setValue(r, QStringLiteral("Cantidad"), QStringLiteral("mucho")), std::invalid_argument);

    // Values given in field order are converted the same way; a row of the
    // wrong width is refused whole.
    const int v = t.appendValues({QStringLiteral("12"), QStringLiteral("ABCDEFGHIJKLMNO"),
                                  QStringLiteral("2030-12-31T00:00:00"), QStringLiteral("0.25"), QVariant()});
    EXPECT_EQ(t.value(v, 0).typeId(), QMetaType::Int);
    EXPECT_EQ(t.value(v, 1).toString(), QStringLiteral("ABCDEFGHIJ"));
    EXPECT_EQ(t.value(v, 2).toDate(), QDate(2030, 12, 31));
    EXPECT_DOUBLE_EQ(t.value(v, 3).toDouble(), 0.25);
    EXPECT_TRUE(t.value(v, 4).isNull());
    // The count is taken before two refusals of different kinds: two values for five fields, then
    // five values whose first is not a number. Neither may leave a row behind.
    const int rows = t.rowCount();
    EXPECT_THROW(t.appendValues({1, QStringLiteral("X")}), std::invalid_argument);
    EXPECT_THROW(t.appendValues({QStringLiteral("doce"), {}, {}, {}, {}}), std::invalid_argument);
    EXPECT_EQ(t.rowCount(), rows);
    // Written by position 3 and read back by name: both ways reach the same field.
    t.setValue(v, 3, 1.5);
    EXPECT_DOUBLE_EQ(t.value(v, QStringLiteral("Cantidad")).toDouble(), 1.5);

    // A whole row written again: values of their fields' types are kept as
    // they are, others converted, a text cut to its width; a value that does
    // not convert leaves the row as it was.
    t.setRowValues(v, {QStringLiteral("13"), QStringLiteral("KLMNOPQRSTUVW"), QDate(2031, 1, 2), 2, false});
    // Each value tests one rule: the text 13 becomes an integer, 13 letters are cut to the first
    // 10, a date is kept, the integer 2 becomes a double, and false is stored as false.
    EXPECT_EQ(t.value(v, 0).typeId(), QMetaType::Int);
    EXPECT_EQ(t.value(v, 0).toInt(), 13);
    EXPECT_EQ(t.value(v, 1).toString(), QStringLiteral("KLMNOPQRST"));
    EXPECT_EQ(t.value(v, 2).toDate(), QDate(2031, 1, 2));
    EXPECT_EQ(t.value(v, 3).typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(t.value(v, 3).toDouble(), 2.0);
    EXPECT_FALSE(t.value(v, 4).toBool());
    EXPECT_FALSE(t.value(v, 4).isNull());
    // An empty variant clears the date that the previous write put there, so a whole-row write
    // does not leave old values in the fields it is given nothing for.
    t.setRowValues(v, {14, QStringLiteral("L"), QVariant(), 0.5, true});
    EXPECT_EQ(t.value(v, 1).toString(), QStringLiteral("L"));
    EXPECT_TRUE(t.value(v, 2).isNull());
    EXPECT_DOUBLE_EQ(t.value(v, 3).toDouble(), 0.5);
    // The fourth value fails after three that would convert. The row must still read 14 and true:
    // a 15 in the first field would mean the values were stored one by one as they were converted.
    EXPECT_THROW(t.setRowValues(v, {15, QStringLiteral("M"), QDate(2032, 1, 1), QStringLiteral("mucho"), false}),
                 std::invalid_argument);
    EXPECT_EQ(t.value(v, 0).toInt(), 14);
    EXPECT_TRUE(t.value(v, 4).toBool());
}

TEST(DataMemTable, ARowAppendedValueByValueHoldsWhatAppendValuesHolds)
{
    // The same row given both ways reads back alike, value and type, a null
    // text as a null text; a row that fails half way or is left short is not
    // there, and the next row starts afresh.
    MemTable a = stock(), b = stock();
    const QString longText = QStringLiteral("ABCDEFGHIJKLMNO");
    // The rows are chosen for their differences: the first has values of the fields' own types,
    // the second a null text, an empty variant for the date and a number as text, the third an
    // empty text, a null date, an integer for the float field and a text for the yes/no field.
    const std::vector<std::vector<QVariant>> rows = {
        {12, longText, QDate(2030, 12, 31), 0.25, true},
        {0, QString(), QVariant(), QStringLiteral("0.5"), QVariant()},
        {QStringLiteral("13"), QStringLiteral(""), QDate(), 1, QStringLiteral("0")},
    };
    // One object serves for several rows. Values go in by field order, one call for each field,
    // and finish() closes the row and returns its position.
    MemTable::RowAppend row(b);
    for (const auto& r : rows) {
        a.appendValues(r);
        // Integers go through integer() and anything else through value(), so the first two rows
        // use the typed call and the third, with its text 13, the converting one. Both must store
        // the same integer type.
        if (r[0].typeId() == QMetaType::Int)
            row.integer(r[0].toInt());
        else
            row.value(r[0]);
        row.text(r[1].toString());
        // For the second row appendValues is given an empty variant and date() an invalid QDate.
        // The comparison below requires both to end up as the same null.
        row.date(r[2].toDate());
        row.value(r[3]);
        row.value(r[4]);
        const int position = row.finish();
        EXPECT_EQ(position, b.rowCount() - 1);
    }
    ASSERT_EQ(b.rowCount(), a.rowCount());
    for (int i = 0; i < a.rowCount(); ++i) {
        for (int f = 0; f < a.fieldCount(); ++f) {
            // The type is compared as well as the value because QVariant takes numbers of
            // different types as equal: an integer 1 and a double 1.0 would pass the second check
            // alone.
            const QVariant x = a.value(i, f), y = b.value(i, f);
            EXPECT_EQ(x.typeId(), y.typeId()) << i << ' ' << f;
            EXPECT_EQ(x, y) << i << ' ' << f;
            EXPECT_EQ(x.isNull(), y.isNull()) << i << ' ' << f;
        }
    }
    const int count = b.rowCount();
    {
        // The third field is a date, so text() has to convert and throws. After that the row
        // cannot be finished either: finish() throws too, and the two values already given are not
        // turned into a row.
        MemTable::RowAppend bad(b);
        bad.integer(1);
        bad.text(QStringLiteral("X"));
        EXPECT_THROW(bad.text(QStringLiteral("not a date")), std::invalid_argument);
        EXPECT_THROW(bad.finish(), std::invalid_argument);
    }
    {
        // This one fails at the fourth value and is destroyed at the end of the block without
        // finish(). The unfinished row must disappear with it.
        MemTable::RowAppend bad(b);
        bad.integer(1);
        bad.text(QStringLiteral("X"));
        bad.date(QDate(2031, 1, 1));
        EXPECT_THROW(bad.value(QStringLiteral("mucho")), std::invalid_argument);
    }
    EXPECT_EQ(b.rowCount(), count);
    // The first appender is used again after two others have failed on the same table, and must
    // not pick up anything they left.
    row.integer(99);
    row.text(QStringLiteral("Z"));
    row.date(QDate(2031, 1, 1));
    row.value(3.0);
    // Four values for five fields: finish() refuses, but what was given is kept. Adding the
    // missing fifth value completes the same row, which then holds the 99 and the Z given before
    // the refusal.
    EXPECT_THROW(row.finish(), std::invalid_argument);
    row.value(false);
    EXPECT_EQ(row.finish(), count);
    EXPECT_EQ(b.value(count, 0).toInt(), 99);
    EXPECT_EQ(b.value(count, QStringLiteral("Lote")).toString(), QStringLiteral("Z"));
    // The new row can be found by its key like one added with append().
    EXPECT_EQ(b.locate(QStringLiteral("IdMedicamento"), {99}), count);
}

TEST(DataMemTable, LocateOnOneOrSeveralFields)
{
    MemTable t = stock();
    // Medicine 7 is in rows 0 and 2, and the first match is returned. Adding the lot to the key,
    // as in the next check, is what reaches row 2.
    EXPECT_EQ(t.locate({QStringLiteral("IdMedicamento")}, {7}), 0);
    EXPECT_EQ(t.locate(QStringLiteral("IdMedicamento;Lote"), {7, QStringLiteral("C3")}), 2);
    // Texts are compared with their letter case unless the options say otherwise, although field
    // names never are.
    EXPECT_EQ(t.locate(QStringLiteral("IdMedicamento;Lote"), {7, QStringLiteral("c3")}), -1);
    MemTable::LocateOptions nocase;
    nocase.caseInsensitive = true;
    EXPECT_EQ(t.locate({QStringLiteral("Lote")}, {QStringLiteral("c3")}, nocase), 2);
    MemTable::LocateOptions partial;
    partial.partialKey = true;
    // With a partial key, B matches B2 because the stored text begins with it.
    EXPECT_EQ(t.locate({QStringLiteral("Lote")}, {QStringLiteral("B")}, partial), 1);
    // A text key finds a number, a date-time key a date of the same moment.
    EXPECT_EQ(t.locate({QStringLiteral("IdMedicamento")}, {QStringLiteral("3")}), 1);
    EXPECT_EQ(t.locate({QStringLiteral("Caducidad")}, {QDateTime(QDate(2026, 6, 1), QTime(0, 0))}), 2);
    // No match gives -1 and does not throw, so a caller must test the result before using it as a
    // row.
    EXPECT_EQ(t.locate({QStringLiteral("IdMedicamento")}, {99}), -1);
}

// A lookup repeated for every line names its fields once, by position: it
// finds what the lookup by names finds, its keys cut and converted alike.
// Names found as written and in any letter case give the same field, also
// after the layout is made again in another order.
TEST(DataMemTable, LookupsByPositionAndNamesInAnyCaseAgree)
{
    MemTable t = stock();
    // The lot is stored as its first 10 letters, so a lookup with all 15 finds the row only if the
    // key is cut to the field's width too.
    const int largo = t.append(
        {{QStringLiteral("IdMedicamento"), 9}, {QStringLiteral("Lote"), QStringLiteral("ABCDEFGHIJKLMNO")}});
    const std::vector<int> campos{t.fieldIndex(QStringLiteral("IdMedicamento")), t.fieldIndex(QStringLiteral("lote"))};
    EXPECT_EQ(t.locateAt(campos, {7, QStringLiteral("C3")}), 2);
    EXPECT_EQ(t.locateAt(campos, {QStringLiteral("3"), QStringLiteral("B2")}), 1);
    EXPECT_EQ(t.locateAt(campos, {7, QStringLiteral("c3")}), -1);
    EXPECT_EQ(t.locateAt(campos, {9, QStringLiteral("ABCDEFGHIJKLMNO")}), largo);
    EXPECT_EQ(t.locate(QStringLiteral("IdMedicamento;Lote"), {9, QStringLiteral("ABCDEFGHIJKLMNO")}), largo);
    // The number of keys must equal the number of fields, and a position outside the layout
    // throws: the sample has fields 0 to 4, so 9 is refused. Positions taken earlier are not valid
    // after the layout changes.
    EXPECT_THROW(t.locateAt(campos, {7}), std::invalid_argument);
    EXPECT_THROW(t.locateAt({0, 9}, {7, 7}), std::out_of_range);

    for (const char* n : {"Lote", "lote", "LOTE", "lOtE"})
        EXPECT_EQ(t.fieldIndex(QLatin1String(n)), 1) << n;
    // From here the two fields are added in the opposite order, so Lote moves from 1 to 0 and
    // IdMedicamento from 0 to 1. A lookup still holding the old places would give the wrong field.
    t.clearFields();
    EXPECT_EQ(t.fieldIndex(QStringLiteral("Lote")), -1);
    t.addField(QStringLiteral("Lote"), FieldType::WideText, 10);
    t.addField(QStringLiteral("IdMedicamento"), FieldType::Integer);
    t.createDataSet();
    EXPECT_EQ(t.fieldIndex(QStringLiteral("Lote")), 0);
    EXPECT_EQ(t.fieldIndex(QStringLiteral("IDMEDICAMENTO")), 1);
    EXPECT_EQ(t.clone().fieldIndex(QStringLiteral("IdMedicamento")), 1);
}

TEST(DataMemTable, EditDeleteFilterIndexCloneAndSum)
{
    MemTable t = stock();
    EXPECT_DOUBLE_EQ(t.sum(QStringLiteral("Cantidad")), 7.5);

    // The second list names the fields sorted downwards. Medicine 3 comes first with B2; then,
    // within medicine 7, the later date comes first: C3 of 2026 before A1 of 2025.
    t.setIndex({QStringLiteral("IdMedicamento"), QStringLiteral("Caducidad")}, {QStringLiteral("Caducidad")});
    EXPECT_EQ(t.value(0, QStringLiteral("Lote")).toString(), QStringLiteral("B2"));
    EXPECT_EQ(t.value(1, QStringLiteral("Lote")).toString(), QStringLiteral("C3"));
    EXPECT_EQ(t.value(2, QStringLiteral("Lote")).toString(), QStringLiteral("A1"));

    // The row arrives as a QVariantMap, whose keys do depend on letter case, so a filter has to
    // spell the name as the field was added.
    t.setFilter([](const MemTable&, const QVariantMap& row) {
        return row.value(QStringLiteral("IdMedicamento")).toInt() == 7;
    });
    EXPECT_EQ(t.rowCount(), 2);
    // Only the rows the filter lets through are summed: 4 of C3 and 2.5 of A1.
    EXPECT_DOUBLE_EQ(t.sum(QStringLiteral("cantidad")), 6.5);
    // The clone takes the visible rows in their sorted order, but not the filter itself: two rows,
    // C3 first, and no filter set.
    MemTable copy = t.clone();
    EXPECT_EQ(copy.rowCount(), 2);
    EXPECT_FALSE(copy.filtered());
    EXPECT_EQ(copy.value(0, QStringLiteral("Lote")).toString(), QStringLiteral("C3"));

    // Row numbers refer to the filtered and sorted view. Here 0 is C3 and 1 is A1, while in the
    // plain table 0 was A1 and 1 was B2; clearing the filter or index before these two lines would
    // change other rows.
    t.setValue(0, QStringLiteral("Cantidad"), 10);
    t.remove(1); // A1
    t.clearFilter();
    t.clearIndex();
    EXPECT_EQ(t.rowCount(), 2);
    // B2 with 1 and C3 with its new 10 remain.
    EXPECT_DOUBLE_EQ(t.sum(QStringLiteral("Cantidad")), 11);
    EXPECT_DOUBLE_EQ(copy.sum(QStringLiteral("Cantidad")), 6.5); // the copy does not follow
    // Emptying removes the rows and keeps the five fields, unlike clearFields().
    t.emptyDataSet();
    EXPECT_TRUE(t.isEmpty());
    EXPECT_EQ(t.fieldCount(), 5);
}

// The layout builders copy a layout made once: a table laid out again,
// whatever it held, is the table laid out field by field.
TEST(DataMemTable, ALayoutBuiltAgainLeavesNothingOfWhatTheTableHeld)
{
    MemTable t = stock();
    t.setIndex({QStringLiteral("Caducidad")});
    // This filter hides every row. If it outlived the new layout, the row appended below would not
    // be counted and rowCount() would give 0 instead of 1.
    t.setFilter([](const MemTable&, const QVariantMap&) { return false; });
    const quint64 before = t.revision();
    MemTable fresh(QStringLiteral("fresh"));
    CreateRECARGALINEACDS(fresh);
    // The first round lays out a table that had other fields, the second one that already has this
    // layout and holds the row appended in the first. The count of 1 at the end of each round
    // shows that the earlier row is gone.
    for (int round = 0; round < 2; ++round) {
        CreateRECARGALINEACDS(t);
        // The name belongs to the table and stays as it was; the layout brings only the fields.
        EXPECT_EQ(t.name(), QStringLiteral("stock"));
        EXPECT_TRUE(t.isActive());
        EXPECT_TRUE(t.isEmpty());
        EXPECT_FALSE(t.filtered());
        EXPECT_GT(t.revision(), before);
        ASSERT_EQ(t.fieldNames(), fresh.fieldNames());
        for (int f = 0; f < t.fieldCount(); ++f) {
            EXPECT_EQ(t.field(f).type, fresh.field(f).type) << f;
            EXPECT_EQ(t.field(f).size, fresh.field(f).size) << f;
        }
        // Lote was at 1 in the sample and is at 3 in this layout, and Caducidad goes from 2 to 5,
        // so a name lookup left from before would be noticed here.
        EXPECT_EQ(t.fieldIndex(QStringLiteral("LOTE")), fresh.fieldIndex(QStringLiteral("Lote")));
        EXPECT_EQ(t.fieldIndex(QStringLiteral("Caducidad")), fresh.fieldIndex(QStringLiteral("Caducidad")));
        // Rows appended after it hold their fields' types as ever.
        t.append(
            {{QStringLiteral("idMedicamento"), QStringLiteral("12")}, {QStringLiteral("Lote"), QStringLiteral("L9")}});
        EXPECT_EQ(t.value(0, QStringLiteral("idmedicamento")).typeId(), QMetaType::Int);
        EXPECT_EQ(t.rowCount(), 1);
    }
    EXPECT_TRUE(fresh.isEmpty()); // the other table laid out alike shares no rows
}

TEST(DataMemTable, NullsEmptyTextsAndLateFieldsKeepTheirValues)
{
    MemTable t(QStringLiteral("t"));
    t.addField(QStringLiteral("Texto"), FieldType::WideText, 5);
    t.addField(QStringLiteral("Numero"), FieldType::Integer);
    t.createDataSet();
    // The four rows cover the cases apart: a null text with a 0, an empty text with no number,
    // nothing at all, and two ordinary values.
    t.append({{QStringLiteral("Texto"), QString()}, {QStringLiteral("Numero"), 0}});
    t.append({{QStringLiteral("Texto"), QStringLiteral("")}});
    t.append({});
    t.append({{QStringLiteral("Texto"), QStringLiteral("B")}, {QStringLiteral("Numero"), -3}});
    // A text given, even a null one, is a text; a value not given is Null.
    EXPECT_TRUE(t.value(0, 0).isValid());
    EXPECT_EQ(t.value(0, 0).typeId(), QMetaType::QString);
    EXPECT_EQ(t.value(1, 0), QVariant(QStringLiteral("")));
    EXPECT_FALSE(t.value(1, 1).isValid());
    EXPECT_FALSE(t.value(2, 0).isValid());
    EXPECT_EQ(t.value(0, 1), QVariant(0));

    // A field added to a table that holds rows reads Null in them and takes
    // values from then on.
    t.addField(QStringLiteral("Cuando"), FieldType::Date);
    EXPECT_FALSE(t.value(3, QStringLiteral("Cuando")).isValid());
    t.setValue(3, QStringLiteral("Cuando"), QDate(2026, 1, 2));
    EXPECT_EQ(t.value(3, 2), QVariant(QDate(2026, 1, 2)));

    // Nulls sort first; the rows move with every field; a copy keeps the
    // nulls and texts as they are.
    t.setIndex({QStringLiteral("Numero"), QStringLiteral("Texto")});
    QStringList order;
    // A missing value is printed as null and a text in brackets, so that an empty text can be told
    // from no text in the order compared below.
    for (int r = 0; r < t.rowCount(); ++r)
        order.append(t.value(r, 0).isValid() ? QLatin1Char('[') + t.value(r, 0).toString() + QLatin1Char(']')
                                             : QStringLiteral("null"));
    EXPECT_EQ(order,
              QStringList({QStringLiteral("null"), QStringLiteral("[]"), QStringLiteral("[B]"), QStringLiteral("[]")}));
    // The date was set in row 3, which the index has moved to position 2.
    EXPECT_EQ(t.value(2, QStringLiteral("Cuando")), QVariant(QDate(2026, 1, 2)));
    const MemTable copy = t.clone();
    EXPECT_EQ(copy.row(0), t.row(0));
    EXPECT_EQ(copy.row(3), t.row(3));
    // Position 0 is now the row with neither text nor number, not the first one appended. Once it
    // is gone, B with -3 moves up to position 1.
    t.remove(0);
    EXPECT_EQ(t.rowCount(), 3);
    EXPECT_EQ(t.value(1, 1), QVariant(-3));

    // A row of values that does not convert is refused whole.
    EXPECT_THROW(
        t.setValues(1,
                    {{QStringLiteral("Texto"), QStringLiteral("C")}, {QStringLiteral("Numero"), QStringLiteral("x")}}),
        std::invalid_argument);
    EXPECT_EQ(t.value(1, 0), QVariant(QStringLiteral("B")));
}

TEST(DataMemTable, ModelShowsAndEditsTheRows)
{
    MemTable t = stock();
    // The model works on the table itself through the pointer: an edit made in the model is read
    // back from the table below.
    MemTableModel model(&t);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 5);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Lote"));
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("B2"));
    // Dates shown the Spanish short way, a time only where there is one.
    EXPECT_EQ(model.data(model.index(0, 2)), QVariant(QStringLiteral("05/03/2025")));
    EXPECT_EQ(model.data(model.index(0, 2), Qt::EditRole), QVariant(QDate(2025, 3, 5))) << "edited as the date it is";
    {
        // The field is a date with time here. Midnight counts as no time and shows the date alone,
        // while 9:41 is shown after the date.
        MemTable f(QStringLiteral("fechas"));
        f.addField(QStringLiteral("Fecha"), FieldType::DateTime);
        f.createDataSet();
        f.append({{QStringLiteral("Fecha"), QDateTime(QDate(2028, 6, 30), QTime(0, 0))}});
        f.append({{QStringLiteral("Fecha"), QDateTime(QDate(2026, 12, 15), QTime(9, 41))}});
        MemTableModel fm(&f);
        EXPECT_EQ(fm.data(fm.index(0, 0)), QVariant(QStringLiteral("30/06/2028")));
        EXPECT_EQ(fm.data(fm.index(1, 0)), QVariant(QStringLiteral("15/12/2026 09:41")));
    }
    EXPECT_TRUE(model.setData(model.index(1, 3), 9));
    EXPECT_DOUBLE_EQ(t.value(1, QStringLiteral("Cantidad")).toDouble(), 9);
    // The model answers false to a value that does not convert, where the table's own setValue()
    // throws.
    EXPECT_FALSE(model.setData(model.index(1, 3), QStringLiteral("x")));
    t.append({});
    // The row was appended to the table directly and not through the model, so the model is
    // refreshed before its rows are counted.
    model.refresh();
    EXPECT_EQ(model.rowCount(), 4);
}

// --- The eleven layouts -----------------------------------------------------------------

namespace {
// One expected field. The width is 0 for types that have none, and also for a text that is not to
// be cut, such as posologia in the first layout.
struct Expected {
    const char* name;
    FieldType type;
    int size;
};
constexpr FieldType W = FieldType::WideText, S = FieldType::Text, I = FieldType::Integer, D = FieldType::Float,
                    B = FieldType::Boolean, DT = FieldType::DateTime, DA = FieldType::Date;

// The builder's name is there only to be printed when a check fails; the pointer is what is
// called.
struct LayoutCase {
    const char* builder;
    void (*build)(MemTable&);
    std::vector<Expected> fields;
};

// The order and spelling of the fields are part of what is checked, so a field added, moved or
// respelled in a builder must be changed here as well. The same idea may have another type in
// another layout: the expiry is a text of 50 in the first, a date in CreateRECARGALINEACDS and a
// date with time in CreateStockCDS.
const std::vector<LayoutCase>& layoutCases()
{
    static const std::vector<LayoutCase> cases = {
        {"CreateRECARGACDS",
         CreateRECARGACDS,
         {{"SPD", W, 10},
          {"medicamento", W, 100},
          {"descripcion", W, 100},
          {"posologia", W, 0}, // whole: a weekly rule in words runs past 100
          {"caducidad", W, 50},
          {"lote", W, 50},
          {"Nserie", W, 50},
          {"idmedicamento", W, 10},
          {"DosisMaquina", W, 250},
          {"Numref", I, 0},
          {"Cantidad", D, 0},
          {"Descmedicamento", W, 100},
          {"Iaviso", I, 0},
          {"IavisoMP", I, 0},
          {"IavisoBli", I, 0},
          {"LAviso", W, 100},
          {"Toma5", B, 0},
          {"TTRATA_FIN", S, 25}}},
        {"CreateinventarioCDS",
         CreateinventarioCDS,
         {{"IDmedicamento", W, 50},
          {"medicamento", W, 100},
          {"descripcion", W, 20},
          {"caducidad", W, 50},
          {"lote", W, 50},
          {"NSerie", W, 50},
          {"Numref", I, 0},
          {"IDmedicamentoR", W, 50}}},
        {"CreateRecargacDSDet",
         CreateRecargacDSDet,
         {{"Idmedicamento", I, 0},
          {"Medicamento", W, 20},
          {"MedicamentoL", W, 150},
          {"Numref", I, 0},
          {"Cantidad", D, 0},
          {"Lote", W, 50},
          {"NSerie", W, 50},
          {"Caducidad", W, 50},
          {"Porciones", D, 0},
          {"IdmedicamentoOri", I, 0},
          {"Iaviso", I, 0},
          {"IAvisoMP", I, 0},
          {"IavisoBli", I, 0},
          {"Laviso", W, 100},
          {"Toma5", B, 0},
          {"PiezasParte", W, 100}}},
        {"CreateRECARGALINEACDS",
         CreateRECARGALINEACDS,
         {{"idMedicamento", I, 0}, {"Cantidad", D, 0},       {"Dosis", W, 250},
          {"Lote", W, 50},         {"NSerie", W, 50},        {"Caducidad", DA, 0},
          {"SPD", B, 0},           {"Medicamento", W, 150},  {"Descripcion", W, 100},
          {"Posologia", W, 250},   {"idMedicamentoR", I, 0}, {"IDInventario", I, 0},
          {"HorasToma", W, 50},    {"Iaviso", I, 0},         {"IAvisoMP", I, 0},
          {"IavisoBli", I, 0},     {"Laviso", W, 100},       {"Toma5", B, 0},
          {"TipoCarga", I, 0},     {"Ttrata_fin", S, 25}}},
        {"CreateRECARGALINEACDSCOFM",
         CreateRECARGALINEACDSCOFM,
         {{"IdMedicamento", I, 0},
          {"ISPD", I, 0},
          {"Posologia", W, 250},
          {"Cumplimiento", W, 250},
          {"IdMedicamentoR", I, 0}}},
        {"CreateListaPacientes", CreateListaPacientes, {{"IDPaciente", I, 0}}},
        {"CreateMarChart",
         CreateMarChart,
         {{"IDPaciente", I, 0},   {"Nombre", W, 200},       {"DNI", W, 30},          {"RefPaciente", W, 50},
          {"FNacimiento", DT, 0}, {"IDmedicamento", W, 50}, {"medicamento", W, 100}, {"Dosis_text", W, 250},
          {"Medico", W, 50},      {"WD1", DT, 0},           {"WD2", DT, 0},          {"WD3", DT, 0},
          {"WD4", DT, 0},         {"WD5", DT, 0},           {"DoW1", W, 250},        {"DoW2", W, 250},
          {"DoW3", W, 250},       {"DoW4", W, 250},         {"DoW5", W, 250},        {"Enfermedades", W, 1000},
          {"Alergias", W, 1000},  {"Problemas", W, 1000},   {"MedicoCab", W, 50},    {"Direccion", W, 255},
          {"Emblistable", I, 0},  {"Descripcion", W, 200},  {"HorasToma", W, 50},    {"DeviceToma", I, 0},
          {"PrimeraToma", I, 0},  {"Toma5", B, 0}}},
        {"CreateMarChartFranja",
         CreateMarChartFranja,
         {{"IDFranja", I, 0},        {"IDPaciente", I, 0},   {"Nombre", W, 200},       {"DNI", W, 30},
          {"RefPaciente", W, 50},    {"FNacimiento", DT, 0}, {"IDmedicamento", W, 50}, {"medicamento", W, 100},
          {"Dosis_text", W, 250},    {"Medico", W, 50},      {"WD1", DT, 0},           {"DoW1", W, 250},
          {"Enfermedades", W, 1000}, {"Alergias", W, 1000},  {"Problemas", W, 1000},   {"MedicoCab", W, 50},
          {"Direccion", W, 255},     {"Emblistable", I, 0},  {"Descripcion", W, 200},  {"FranjaHora", W, 50},
          {"DeviceToma", I, 0},      {"PrimeraToma", I, 0}}},
        {"CreateCDSListaMedicamentos", CreateCDSListaMedicamentos, {{"IDMedicamento", I, 0}, {"NombreMed", W, 200}}},
        {"CreateCDSEntregaRecogida",
         CreateCDSEntregaRecogida,
         {{"IDPaciente", I, 0},
          {"RefPaciente", W, 50},
          {"Nombre", W, 100},
          {"DNI", W, 30},
          {"DescLEntrega", W, 50},
          {"Preparador", W, 50},
          {"Validador", W, 50},
          {"FechaRecogida", DT, 0},
          {"FechaInicio", DT, 0},
          {"FechaFin", DT, 0},
          {"FechaRealizado", DT, 0},
          {"Categoria", W, 100}}},
        {"CreateStockCDS",
         CreateStockCDS,
         {{"IDmedicamento", I, 0},
          {"medicamento", W, 250},
          {"Idpaciente", I, 0},
          {"RefPaciente", W, 50},
          {"nombre", W, 50},
          {"cantidad", D, 0},
          {"lote", W, 50},
          {"NSerie", W, 50},
          {"caducidad", DT, 0}}},
    };
    return cases;
}
} // namespace

TEST(DataLayouts, TheElevenLayoutsHaveTheirFieldsInOrder)
{
    ASSERT_EQ(layoutCases().size(), 11u);
    for (const LayoutCase& c : layoutCases()) {
        MemTable t;
        t.addField(QStringLiteral("leftover"), FieldType::Integer); // a builder starts from nothing
        c.build(t);
        EXPECT_TRUE(t.isActive()) << c.builder;
        EXPECT_TRUE(t.isEmpty()) << c.builder;
        // This check has to stop the test, because the loop below uses the table's field numbers
        // to index the expected list and would run past its end if the table had more fields.
        ASSERT_EQ(t.fieldCount(), int(c.fields.size())) << c.builder;
        for (int i = 0; i < t.fieldCount(); ++i) {
            // The names are compared exactly, letter case included, though lookups ignore it.
            EXPECT_EQ(t.field(i).name, QString::fromLatin1(c.fields[i].name)) << c.builder << " #" << i + 1;
            EXPECT_EQ(t.field(i).type, c.fields[i].type) << c.builder << " " << c.fields[i].name;
            EXPECT_EQ(t.field(i).size, c.fields[i].size) << c.builder << " " << c.fields[i].name;
        }
    }
}

TEST(DataLayouts, LoadersWriteUnderOtherLetterCases)
{
    MemTable lines;
    CreateRECARGALINEACDS(lines);
    // The three names differ in letter case from those of the layout, and the values must still
    // reach HorasToma, TipoCarga and Descripcion.
    const int r = lines.append({{QStringLiteral("Horastoma"), QStringLiteral("0800")},
                                {QStringLiteral("tipocarga"), 1},
                                {QStringLiteral("descripcion"), QStringLiteral("COM")}});
    EXPECT_EQ(lines.value(r, QStringLiteral("HorasToma")).toString(), QStringLiteral("0800"));
    EXPECT_EQ(lines.value(r, QStringLiteral("TipoCarga")).toInt(), 1);
    EXPECT_EQ(lines.value(r, QStringLiteral("Descripcion")).toString(), QStringLiteral("COM"));

    MemTable cell;
    CreateRecargacDSDet(cell);
    // The name has 37 characters. Medicamento is 20 wide and cuts it, MedicamentoL is 150 wide and
    // keeps it whole. The first 20 end in a space, so the check also shows that the cut is by
    // length and that the end is not trimmed.
    const QString longName = QStringLiteral("PARACETAMOL CINFA 1 G COMPRIMIDOS EFG");
    const int c = cell.append({{QStringLiteral("MEDICAMENTO"), longName},
                               {QStringLiteral("MedicamentoL"), longName},
                               {QStringLiteral("idMEDICAMENTO"), 712729}});
    EXPECT_EQ(cell.value(c, QStringLiteral("Medicamento")).toString(), longName.left(20));
    EXPECT_EQ(cell.value(c, QStringLiteral("MedicamentoL")).toString(), longName);
}
