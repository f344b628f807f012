// Dose lists, product names and schema texts as the database or a file may
// hold them, cut short or damaged: the routines that read them work on what
// they can and never index past the end.
#include "base/db/Schema.h"
#include "data/DataRoutines.h"
#include "data/DoseSchedule.h"
#include "data/LoadPlanning.h"
#include "data/PatientStock.h"
#include "data/StockNeed.h"

#include "support/TextVariants.h"

#include <QDate>

#include <gtest/gtest.h>

namespace qorv {
namespace {

using test::forEachTextVariant;

TEST(MalformedDataInput, DoseListsAndProductNames)
{
    const QStringList seeds{
        QStringLiteral("1;0;2;0;").repeated(7),
        QStringLiteral("0,5;0;0,25;0;").repeated(7),
        QStringLiteral("(1/2) PARACETAMOL 1G COMPRIMIDOS"),
        QStringLiteral("1;;3;x;"),
    };
    const QDate wednesday(2026, 12, 16);
    forEachTextVariant(seeds, [&](const QString& s) {
        RepartirAlveolosCantidad(s, Fraction(3), Fraction(1, 2));
        RotarDosisSemana(s, wednesday);
        SumarDosisSemana(s, seeds.first(), Fraction(1, 4));
        SumarDosisSemana(seeds.first(), s, Fraction(1));
        RepartirCeldas(s, {2, 3});
        SumarCeldas(s, seeds.first());
        DosisCeldasCOFM(s);
        CalcPorcion_toma(s);
        SinMarcasPorcion(s);
    });
    SUCCEED();
}

TEST(MalformedDataInput, SchemaTextIsRefusedNotOverrun)
{
    const QString text = Schema::builtInText(DatabaseKind::Main).section(QLatin1Char('\n'), 0, 12);
    forEachTextVariant(
        {text},
        [](const QString& s) {
            QString error;
            const Schema schema = Schema::parse(s, 0, &error);
            if (!error.isEmpty()) {
                EXPECT_TRUE(schema.tables().isEmpty()) << error.toStdString();
            }
        },
        800);
}

} // namespace
} // namespace qorv
