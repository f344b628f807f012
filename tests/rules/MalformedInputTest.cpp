// Scanned codes, posology texts and stored lists cut short or damaged: each
// rule refuses them or reads what it can, never indexes past the end.
// (GS1 and blister codes have fuzz targets of their own.)
#include "rules/BlisterCode.h"
#include "rules/CodeClassification.h"
#include "rules/Ean.h"
#include "rules/ExchangeFile.h"
#include "rules/MedicationGroups.h"
#include "rules/PackCheck.h"
#include "rules/PosologyText.h"
#include "rules/SharedUtils.h"

#include "RulesFakes.h"
#include "support/TextVariants.h"

#include <QDate>

#include <gtest/gtest.h>

namespace qorv {
namespace {

using test::forEachTextVariant;

// What the rules return is ignored here: the test passes when the calls come back for the variants
// of all the seeds, so it catches a crash or a failed assertion inside a rule, not a wrong text.
TEST(MalformedRulesInput, PosologyTextsAndStoredLists)
{
    // Whole texts to start from; the damaged ones are derived from them. The fifth holds seven
    // groups of four values, 28 in all, and chopped(1) drops the dash left after the last one so
    // that only ":T" follows it.
    const QStringList seeds{
        QStringLiteral("1-0-0-1:2"),
        QStringLiteral("1-0-0-0:S:1:1010100"),
        QStringLiteral("1,5-0,33-0,12-0,66:D:D:1"),
        QStringLiteral("1-0-0-0:M:P:4:5:2"),
        QStringLiteral("1-0-0-0-").repeated(7).chopped(1) + QStringLiteral(":T"),
        QStringLiteral("1;0;2;0;").repeated(7),
        QStringLiteral("0800|0|;1200|1|;1900|2|;2300|3|"),
        QStringLiteral("Otros#ZZ"),
        QStringLiteral("8:00:00"),
    };
    const QStringList items{QStringLiteral("A"), QStringLiteral("OTROS")};
    forEachTextVariant(seeds, [&](const QString& s) {
        for (int forma = 0; forma <= 2; ++forma) {
            TextoPosologia(s, forma);
            TextoPosologiaSemanal(s, forma);
            TextoPosologiaDiaria(s, forma);
            TextoPosologiaMensual(s, forma);
        }
        // The function takes two texts, so each is damaged in turn while the other stays whole.
        NombresTomasPaciente(s, QStringLiteral("1 DESAYUNO 0 COMIDA 1 CENA"));
        NombresTomasPaciente(QStringLiteral(";;MERIENDA;"), s);
        DiasSemanaTexto(s);
        HoraHHMM(s);
        GrupoOtros(s, items);
        ParteTrasAlmohadilla(s);
        SemanaDeFecha(s, QDate(2026, 12, 16));
        SumaLista(s);
        MediaLista(s, 3);
        HorasTomasDeHorasDosis(s);
    });
    SUCCEED();
}

TEST(MalformedRulesInput, ScannedCodesAndExchangeRecords)
{
    const QString gs = QString(QChar(0x1D));
    const QStringList seeds{
        QStringLiteral("8470006543214"),
        QStringLiteral("0108470006543214") + QStringLiteral("17261231") + QStringLiteral("10LOT1") + gs
            + QStringLiteral("21SER123"),
        QStringLiteral("12345678Z"),
        QStringLiteral("654321.4"),
        QStringLiteral("4006381333931"),
    };
    test::FakeCatalogo cat;
    // Both fixed codes used below, 7777777 and 6543214, have a group, so the damaged side decides
    // how far the comparison gets.
    cat.grupo = {{"6543214", "G1"}, {"7777777", "G1"}};
    cat.superGrupo = {{"G1", "S1"}};
    const GroupRules grupos{&cat, true, true};
    forEachTextVariant(seeds, [&](const QString& s) {
        // The country arrives as text as well, so a letter and an empty text are tried with each
        // variant of the scan.
        for (const char* pais : {"0", "1", "3", "9", "x", ""})
            TipoCodigoLeido(s, QLatin1String(pais));
        EanCheckDigit(s);
        EsEanValido(s);
        PatronEAN(s);
        PaisDeTexto(s);
        MismoGrupoMedicamento(s, QStringLiteral("7777777"), grupos);
        MismoSuperGrupoMedicamento(QStringLiteral("6543214"), s, grupos);
        CodificarTexto(false, s);
        IdPacienteDeCodigo(s);
        SegundaParteDeCodigo(s);
    });
    SUCCEED();
}

} // namespace
} // namespace qorv
