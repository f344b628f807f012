/*
 * Checks that signedRecordText gives a record one fixed text and that changed records do not share
 * it. One test compares the base record's text whole, and the other changes a copy in one way per
 * case and looks for a repeated text.
 */
#include "data/Signature.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

// Returns a fresh record by value, so a case can change its copy without affecting the next one.
// The second line has an empty middle field, which must show up in the text as it is.
SignedRecord base()
{
    SignedRecord r;
    r.idRecarga = 12345;
    r.idPaciente = 7;
    r.tipo = FirmaTipoValidacion;
    r.fecha = QDateTime(QDate(2024, 3, 4), QTime(9, 30, 15));
    r.lineas = {QStringLiteral("100;L1;1,0,1"), QStringLiteral("300;;0")};
    return r;
}

TEST(SignedRecordTest, HoldsEveryFieldInAFixedForm)
{
    EXPECT_EQ(signedRecordText(base()),
              QStringLiteral("qorv-signed-record 1\nload=12345\npatient=7\nkind=3\n"
                             "date=2024-03-04T09:30:15\nlines=2\n"
                             "line=100;L1;1,0,1\nline=300;;0\n"));
    SignedRecord sinFecha = base();
    sinFecha.fecha = {};
    // A null date keeps its line with nothing after the equals sign. The line breaks in the
    // searched text make the match cover that whole line.
    EXPECT_TRUE(signedRecordText(sinFecha).contains(QStringLiteral("\ndate=\n")));
}

// Records that differ in any way must give different texts, above all where
// a value holds what would otherwise be a separator.
TEST(SignedRecordTest, DifferentRecordsNeverShareTheirText)
{
    struct Case {
        const char* what;
        std::function<void(SignedRecord&)> change;
    };
    const Case cases[] = {
        {"another load", [](SignedRecord& r) { r.idRecarga = 12346; }},
        {"another patient", [](SignedRecord& r) { r.idPaciente = 8; }},
        {"another kind", [](SignedRecord& r) { r.tipo = FirmaTipoEntrega; }},
        {"another second", [](SignedRecord& r) { r.fecha = r.fecha.addSecs(1); }},
        {"a changed line", [](SignedRecord& r) { r.lineas[0] = QStringLiteral("100;L1;1,1,1"); }},
        {"lines in another order", [](SignedRecord& r) { r.lineas.swapItemsAt(0, 1); }},
        {"two lines joined by a line break",
         [](SignedRecord& r) { r.lineas = {r.lineas[0] + QStringLiteral("\nline=") + r.lineas[1]}; }},
        {"a line that spells another field", [](SignedRecord& r) { r.lineas[1] = QStringLiteral("300;;0\nload=1"); }},
        {"a line with an escape written out", [](SignedRecord& r) { r.lineas[1] = QStringLiteral("300;;0\\n"); }},
        {"an empty line more", [](SignedRecord& r) { r.lineas << QString(); }},
        {"a carriage return", [](SignedRecord& r) { r.lineas[1] += u'\r'; }},
    };
    const QString original = signedRecordText(base());
    QStringList seen{original};
    for (const Case& c : cases) {
        SignedRecord r = base();
        c.change(r);
        const QString text = signedRecordText(r);
        EXPECT_FALSE(seen.contains(text)) << c.what;
        // Keeping the text compares later cases with this one too, not just with the original.
        seen << text;
        // Every line of the text is one field: a value never adds a line.
        EXPECT_EQ(text.count(u'\n'), 6 + r.lineas.size()) << c.what;
    }
}

} // namespace
} // namespace qorv
