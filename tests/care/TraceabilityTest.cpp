#include "care/Traceability.h"

#include "data/CalcFields.h"
#include "support/data/DataFixture.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

class TraceabilityTest : public test::DataModuleTest {
protected:
    void line(int idRecarga, int real, const QString& lote, double cantidad, const QString& serie = {})
    {
        insert(QStringLiteral("RecargaLinea"), {{QStringLiteral("IDRECARGA"), idRecarga},
                                                {QStringLiteral("IDMEDICAMENTO"), 900},
                                                {QStringLiteral("IDMEDICAMENTOR"), real},
                                                {QStringLiteral("LOTE"), lote},
                                                {QStringLiteral("NSERIE"), serie},
                                                {QStringLiteral("CADUCIDAD"), QDate(2027, 5, 31)},
                                                {QStringLiteral("CANTIDAD"), cantidad}});
    }
    // (RefPaciente, situation, quantity, lot) of every row, in order.
    QStringList rows(const MemTable& t)
    {
        QStringList out;
        for (int i = 0; i < t.rowCount(); ++i)
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(t.value(i, QStringLiteral("RefPaciente")).toString())
                       .arg(t.value(i, QStringLiteral("codorig")).toInt())
                       .arg(t.value(i, QStringLiteral("Cantidad")).toDouble())
                       .arg(t.value(i, QStringLiteral("lote")).toString());
        return out;
    }
};

TEST_F(TraceabilityTest, ListsWhereEachPackWent)
{
    const int a = addPatient(QStringLiteral("ANA"), {{QStringLiteral("refPaciente"), QStringLiteral("A")}});
    const int b = addPatient(QStringLiteral("BEA"), {{QStringLiteral("refPaciente"), QStringLiteral("B")}});
    const int gone = addPatient(QStringLiteral("OFF"), {{QStringLiteral("refPaciente"), QStringLiteral("C")},
                                                       {QStringLiteral("Iactivo"), 0}});
    const int prepared = addLoad(a, {{QStringLiteral("FechaInicio"), QDate(2025, 3, 3)}});
    const int second = addLoad(a, {{QStringLiteral("FechaInicio"), QDate(2025, 3, 10)}});
    const int delivered = addLoad(b, {{QStringLiteral("FechaEntrega"), QDate(2025, 3, 4)}});
    const int returned = addLoad(b, {{QStringLiteral("FechaEntrega"), QDate(2025, 3, 4)},
                                     {QStringLiteral("FechaRetornado"), QDate(2025, 3, 12)}});
    const int inactive = addLoad(gone);
    line(prepared, 5, QStringLiteral("L1"), 2);
    line(prepared, 5, QStringLiteral("L1"), 3);     // same load, lot, serial, expiry: summed
    line(second, 5, QStringLiteral("L1"), 1);       // the same lot in another load: its own row
    line(delivered, 5, QStringLiteral("L1-L2"), 4); // filled from two packs
    line(returned, 5, QStringLiteral("L2"), 6);     // delivered then returned: only RETORNADO
    line(inactive, 5, QStringLiteral("L1"), 9);     // inactive patient: never listed
    line(prepared, 6, QStringLiteral("L1"), 7);     // another medication
    insert(QStringLiteral("Inventario"), {{QStringLiteral("idPaciente"), a}, {QStringLiteral("idMedicamento"), 900},
                                          {QStringLiteral("IdMedicamentoReal"), 5}, {QStringLiteral("Lote"), QStringLiteral("L2")},
                                          {QStringLiteral("CantidadRestante"), 0}});

    struct Case {
        const char* what;
        TraceFilter filter;
        QStringList expected;
    };
    const Case cases[] = {
        {"every situation", {5, {}, 0}, {"A 1 0 L2", "A 2 5 L1", "A 2 1 L1", "B 3 4 L1-L2", "B 4 6 L2"}},
        {"lot typed in lower case, and a part of a joined lot", {5, QStringLiteral("l2"), 0},
         {"A 1 0 L2", "B 3 4 L1-L2", "B 4 6 L2"}},
        {"the whole joined lot", {5, QStringLiteral("L1-L2"), 0}, {"B 3 4 L1-L2"}},
        {"one situation", {5, {}, 4}, {"B 4 6 L2"}},
        {"a medication nobody has", {77, {}, 0}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rows(Trazar(dm->mainDb(), c.filter)), c.expected) << c.what;
    const MemTable t = Trazar(dm->mainDb(), {5, {}, 2});
    ASSERT_EQ(t.rowCount(), 2);
    EXPECT_EQ(t.value(0, QStringLiteral("DESORIG")).toString(), DesOrig(2));
    EXPECT_EQ(t.value(0, QStringLiteral("FechaInicio")).toDate(), QDate(2025, 3, 3));
}

TEST_F(TraceabilityTest, RowsOfOneReferenceSituationAndStartGoByPatientThenLatestLoadExpiry)
{
    // Two patients share a reference; the later-made one is listed first
    // only when its patient number is lower.
    const int first = addPatient(QStringLiteral("UNO"), {{QStringLiteral("refPaciente"), QStringLiteral("R")}});
    const int other = addPatient(QStringLiteral("DOS"), {{QStringLiteral("refPaciente"), QStringLiteral("R")}});
    const QDate monday(2025, 3, 3);
    const auto loadOf = [&](int patient, const QVariant& expiry) {
        return addLoad(patient, {{QStringLiteral("FechaInicio"), monday}, {QStringLiteral("FechaCaducidad"), expiry}});
    };
    line(loadOf(other, QDate(2025, 6, 1)), 5, QStringLiteral("O1"), 1);
    line(loadOf(first, QVariant()), 5, QStringLiteral("F0"), 1);
    line(loadOf(first, QDate(2025, 4, 1)), 5, QStringLiteral("F1"), 1);
    line(loadOf(first, QDate(2025, 5, 1)), 5, QStringLiteral("F2"), 1);
    const int both = loadOf(first, QDate(2025, 4, 15));
    line(both, 5, QStringLiteral("F3"), 1);
    line(both, 5, QStringLiteral("F4"), 1);
    EXPECT_EQ(rows(Trazar(dm->mainDb(), {5, {}, 0})),
              QStringList({"R 2 1 F2", "R 2 1 F3", "R 2 1 F4", "R 2 1 F1", "R 2 1 F0", "R 2 1 O1"}));
}

TEST(TraceabilityCode, OnlyWholeNumbersAreQueried)
{
    EXPECT_EQ(traceMedicationCode(QStringLiteral(" 712345 ")), 712345);
    EXPECT_FALSE(traceMedicationCode(QStringLiteral("71A")).has_value());
    EXPECT_FALSE(traceMedicationCode(QStringLiteral("5 OR 1=1")).has_value());
    EXPECT_FALSE(traceMedicationCode(QString()).has_value());
}

} // namespace
} // namespace qorv
