/*
 * Checks what is read from a scanned pack and whether that pack is accepted for the medicine
 * expected. A scan is read into national code, lot, expiry and serial by the country's own rule,
 * and the checks then hold that reading against the expected code, by group, virtual product or
 * lookup table where the country has one. PackRules carries the country, the edition and a pointer
 * to a fake catalogue, which the tests fill before they call. Tables of cases cover NDC positions,
 * unusable scans and six-digit catalogues; later tests cover load-file lines, British matrices and
 * the texts of a refusal.
 */
#include "rules/PackCheck.h"

#include <gtest/gtest.h>

#include "rules/RulesFakes.h"
#include "rules/RulesTestPrint.h"

using namespace qorv;
using qorv::test::FakeCatalogo;

namespace {

// Separator that closes a variable-length GS1 element. A fixed-length one such as 17 needs none,
// and the last element of a scan can go without.
const QString GS = QString(QChar(0x1D));
// The answers are compared whole, so a change of wording in the rules shows up here as a failed
// test.
const QString kCorrecto = QStringLiteral("MEDICAMENTO CORRECTO");
const QString kIncorrecto = QStringLiteral("MEDICAMENTO INCORRECTO");
const QString kNoEsperado = QStringLiteral("NO ES EL MEDICAMENTO / LOTE ESPERADO");

// Spanish pack of national code 654321 (with check digit 6543214).
QString spanishPack(const QString& expiry = QStringLiteral("271231"), const QString& lot = QStringLiteral("LOT42"))
{
    // 01 takes 14 digits and 17 takes six, so they run on without a separator. The lot has no
    // fixed length and needs one, or 21SER123 would be read as part of it.
    return QStringLiteral("0108470006543214") + QStringLiteral("17") + expiry + QStringLiteral("10") + lot + GS
        + QStringLiteral("21SER123");
}

class PackCheckTest : public ::testing::Test {
protected:
    FakeCatalogo cat;
    // Copies of these rules made in the tests share the one catalogue through its pointer, so an
    // entry added to cat after the copy is seen by the copy too.
    PackRules spain;

    void SetUp() override
    {
        spain.pais = int(Pais::Espana);
        spain.catalogo = &cat;
        // Two brands of one homogeneous group, a third of another group of
        // the same group of groups, one without any group.
        cat.grupo = {{"6543214", "G1"}, {"7777777", "G1"}, {"8888888", "G2"}, {"9999999", ""}, {"5555555", ""}};
        cat.superGrupo = {{"G1", "S1"}, {"G2", "S1"}};
    }
};

TEST_F(PackCheckTest, SpanishNationalCodeFromEanAndGs1)
{
    // 8470006543214 loses its prefix 847000 and keeps the seven digits 6543214, the check digit
    // among them.
    EXPECT_EQ(CodigoNacionalDeBarras(QStringLiteral("8470006543214"), spain), QStringLiteral("6543214"));
    EXPECT_EQ(CodigoNacionalDeBarras(spanishPack(), spain), QStringLiteral("6543214"));
    // Six digits are answered as they came, without a check digit being added.
    EXPECT_EQ(CodigoNacionalDeBarras(QStringLiteral("654321"), spain), QStringLiteral("654321"));
    // AI 712 carries the national code itself and goes before the GTIN: the answer is 123456, not
    // the 6543214 of element 01.
    EXPECT_EQ(CodigoNacionalDeBarras(QStringLiteral("0108470006543214712123456"), spain), QStringLiteral("123456"));
    EXPECT_EQ(LoteDeCodigo(spanishPack(), spain), QStringLiteral("LOT42"));
    EXPECT_EQ(SerieDeCodigo(spanishPack(), spain), QStringLiteral("SER123"));
    EXPECT_EQ(CaducidadDeCodigo(spanishPack(), spain), QStringLiteral("31/12/2027"));
    // EAN-13 and short codes carry no lot, serial or expiry.
    EXPECT_TRUE(LoteDeCodigo(QStringLiteral("8470006543214"), spain).isEmpty());
    EXPECT_TRUE(CaducidadDeCodigo(QStringLiteral("654321"), spain).isEmpty());
}

TEST_F(PackCheckTest, AScannersSuffixIsNotPartOfTheCode)
{
    // Left in place, the suffix would end up in the serial, which is the last element of the GS1
    // string, and would change the length of the plain codes.
    for (const QString& suffix : {QStringLiteral("\t"), QStringLiteral("\r\n"), QStringLiteral("\r")}) {
        const std::string what = suffix.toStdString();
        EXPECT_EQ(CodigoNacionalDeBarras(QStringLiteral("8470006543214") + suffix, spain), QStringLiteral("6543214"))
            << what;
        EXPECT_EQ(CodigoNacionalDeBarras(QStringLiteral("654321") + suffix, spain), QStringLiteral("654321")) << what;
        const PackReading l = LeerEnvase(spanishPack() + suffix, spain);
        EXPECT_TRUE(l.valido) << what << " " << l.motivo.toStdString();
        EXPECT_EQ(l.serie, QStringLiteral("SER123")) << what;
        EXPECT_TRUE(VerificarCodigoMedicamento(QStringLiteral("6543214"), spanishPack() + suffix, spain).correcto)
            << what;
        EXPECT_TRUE(VerificarCodigoLote(QStringLiteral("6543214"), QStringLiteral("LOT42"), spanishPack() + suffix,
                                        QDate(2027, 12, 31), spain)
                        .correcto)
            << what;
    }
    // Inside the code a tab is still a fault.
    EXPECT_FALSE(LeerEnvase(QStringLiteral("01084700065\t43214"), spain).valido);
}

// A pack whose code goes on with an element the reader's table does not
// know is read up to it, as the classic routines answer it.
TEST_F(PackCheckTest, APackEndingInAnUnknownElementGivesItsCodeLotAndExpiry)
{
    // 240 is the unknown element. The lot before it is complete, since its separator closes it. An
    // unknown element in first place is another matter: BadScanTest has it refused.
    const QString code = QStringLiteral("0108470006543214") + QStringLiteral("17271231") + QStringLiteral("10LOT42")
        + GS + QStringLiteral("240XYZ");
    const PackReading l = LeerEnvase(code, spain);
    // ASSERT ends the test on an invalid reading, whose fields would only add failures that
    // explain nothing.
    ASSERT_TRUE(l.valido) << l.motivo.toStdString();
    EXPECT_EQ(l.codigoNacional, QStringLiteral("6543214"));
    EXPECT_EQ(l.lote, QStringLiteral("LOT42"));
    EXPECT_EQ(l.caducidad, QDate(2027, 12, 31));
    EXPECT_TRUE(
        VerificarCodigoLote(QStringLiteral("6543214"), QStringLiteral("LOT42"), code, QDate(2027, 12, 31), spain)
            .correcto);
}

TEST_F(PackCheckTest, ExpiryDayZeroIsTheMonthsLastDay)
{
    // The last day follows month and year: 271100 gives 30 November, while February ends on the
    // 29th in 2028 and on the 28th in 2027.
    EXPECT_EQ(CaducidadDeCodigo(spanishPack(QStringLiteral("271100")), spain), QStringLiteral("30/11/2027"));
    EXPECT_EQ(CaducidadDeCodigo(spanishPack(QStringLiteral("280200")), spain), QStringLiteral("29/02/2028"));
    EXPECT_EQ(CaducidadDeCodigo(spanishPack(QStringLiteral("270200")), spain), QStringLiteral("28/02/2027"));
}

TEST_F(PackCheckTest, OtherCountriesNationalCodes)
{
    PackRules r = spain;
    r.pais = int(Pais::Francia);
    // A code that begins with 34009 loses those five digits and its check digit: 34009 3000012 0
    // gives 3000012. Another EAN-13 gives its last seven digits, here 1333931.
    EXPECT_EQ(CodigoNacionalDeBarras(QStringLiteral("3400930000120"), r), QStringLiteral("3000012"));
    EXPECT_EQ(CodigoNacionalDeBarras(QStringLiteral("4006381333931"), r), QStringLiteral("1333931"));
    r.pais = int(Pais::Italia);
    // Nine digits lose their leading zero; ten are kept whole, zero included, and so is a short
    // code with a letter.
    EXPECT_EQ(CodigoNacionalDeBarras(QStringLiteral("012345678"), r), QStringLiteral("12345678"));
    EXPECT_EQ(CodigoNacionalDeBarras(QStringLiteral("0123456789"), r), QStringLiteral("0123456789"));
    EXPECT_EQ(CodigoNacionalDeBarras(QStringLiteral("A12"), r), QStringLiteral("A12"));
    r.pais = int(Pais::Canada);
    // For Canada the GTIN is looked up in its 13-digit form. Element 01 holds 00012345678905,
    // which drops one zero to reach this same entry.
    cat.gtin.insert(QStringLiteral("0012345678905"), QStringLiteral("42"));
    EXPECT_EQ(CodigoNacionalDeBarras(QStringLiteral("0012345678905"), r), QStringLiteral("42"));
    EXPECT_EQ(CodigoNacionalDeBarras(QStringLiteral("0100012345678905"), r), QStringLiteral("42"));
    EXPECT_EQ(CodigoNacionalDeBarras(QStringLiteral("999"), r), QStringLiteral("999")); // not found: itself
    r.pais = int(Pais::Eslovenia);
    // This table is read backwards: the scan carries the value SI0077 and the answer is its key,
    // 77.
    cat.nid.insert(QStringLiteral("77"), QStringLiteral("SI0077"));
    EXPECT_EQ(CodigoNacionalDeBarras(QStringLiteral("SI0077"), r), QStringLiteral("77"));
    r.pais = int(Pais::Alemania);
    EXPECT_EQ(CodigoNacionalDeBarras(QStringLiteral("PZN123"), r), QStringLiteral("PZN123"));
}

TEST_F(PackCheckTest, LotCheckSpain)
{
    // The day differs from the pack's 31 December on purpose: medicine and lot have to match
    // exactly, the expiry only by month and year.
    const QDate expected(2027, 12, 1);
    PackVerification v = VerificarCodigoLote(QStringLiteral("6543214"), QStringLiteral("LOT42"), spanishPack(),
                                             expected, spain);
    EXPECT_TRUE(v.correcto); // same month, another day
    EXPECT_EQ(v.mensaje, kCorrecto);
    EXPECT_EQ(v.lote, QStringLiteral("LOT42"));
    EXPECT_EQ(v.caducidad, QStringLiteral("31/12/2027"));

    v = VerificarCodigoLote(QStringLiteral("6543214"), QStringLiteral("LOT43"), spanishPack(), expected, spain);
    EXPECT_FALSE(v.correcto);
    EXPECT_EQ(v.mensaje, kNoEsperado);

    // 280101 is January 2028, the month after the one expected, so the pack is refused although
    // medicine and lot are right.
    v = VerificarCodigoLote(QStringLiteral("6543214"), QStringLiteral("LOT42"), spanishPack(QStringLiteral("280101")),
                            expected, spain);
    EXPECT_FALSE(v.correcto);

    // 7777777 shares group G1 with the pack and is still refused: the lot check does not take the
    // alternatives that VerificarCodigoMedicamento accepts.
    v = VerificarCodigoLote(QStringLiteral("7777777"), QStringLiteral("LOT42"), spanishPack(), expected, spain);
    EXPECT_FALSE(v.correcto);

    // Countries without the rule accept a readable scan without checking.
    PackRules fr = spain;
    fr.pais = int(Pais::Francia);
    // Neither the medicine "1" nor the lot "X" agrees with the pack, which shows that nothing was
    // compared.
    EXPECT_TRUE(VerificarCodigoLote(QStringLiteral("1"), QStringLiteral("X"), spanishPack(), expected, fr).correcto);
}

// accepted is the answer expected. name also becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct GroupCase {
    const char* name;
    const char* expected;
    bool superGroups;
    bool fullEdition;
    bool accepted;
};

// GoogleTest finds this function through the namespace of the type, so it has to stay beside it; a
// failure then shows the name and not the raw bytes of the case.
void PrintTo(const GroupCase& c, std::ostream* os)
{
    *os << c.name;
}

// PackCheckTest is already a fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base. The catalogue of SetUp is there for each case.
class PackGroupTest : public PackCheckTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(PackGroupTest, SpainAcceptsHomogeneousAlternatives)
{
    const GroupCase& c = GetParam();
    // An alternative is reached in two ways: the full edition goes by group, and by group of
    // groups when that is switched on; the console edition goes by the virtual product in cat.vmp.
    spain.grupoDeGrupos = c.superGroups;
    spain.edicionCompleta = c.fullEdition;
    cat.vmp = {{"6543214", "VMP1"}, {"7777777", "VMP1"}, {"8888888", "VMP2"}};
    // The scanned pack is always 6543214.
    const PackVerification v = VerificarCodigoMedicamento(QString::fromLatin1(c.expected), spanishPack(), spain);
    EXPECT_EQ(v.correcto, c.accepted);
    EXPECT_EQ(v.mensaje, c.accepted ? kCorrecto : kIncorrecto);
    // The code reported is that of the scanned pack, also when the pack is refused.
    EXPECT_EQ(v.codigoNacional, QStringLiteral("6543214"));
}

// 8888888 is in G2 and the pack in G1, so it is refused until groups of groups are switched on and
// S1 joins the two. 9999999 has an empty group and 1234567 is not in the catalogue; neither may
// match.
INSTANTIATE_TEST_SUITE_P(Groups, PackGroupTest,
                         ::testing::Values(GroupCase{"SameMedication", "6543214", false, true, true},
                                           GroupCase{"SameGroup", "7777777", false, true, true},
                                           GroupCase{"OtherGroup", "8888888", false, true, false},
                                           GroupCase{"OtherGroupSameGroupOfGroups", "8888888", true, true, true},
                                           GroupCase{"ExpectedHasNoGroup", "9999999", false, true, false},
                                           GroupCase{"ExpectedNotFound", "1234567", false, true, false},
                                           GroupCase{"ConsoleSameVmp", "7777777", false, false, true},
                                           GroupCase{"ConsoleOtherVmp", "8888888", false, false, false},
                                           GroupCase{"ConsoleNoVmp", "9999999", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackCheckTest, UnitedKingdom)
{
    PackRules uk = spain;
    uk.pais = int(Pais::ReinoUnido);
    // cat.gtin leads from a barcode to its medicine; cat.uk leads to the medicine and its virtual
    // product. This barcode is only in the first, so there is no virtual product through which A1
    // could pass.
    cat.gtin.insert(QStringLiteral("5000000000001"), QStringLiteral("A2"));
    // Known to MediCodbar as another medication, unknown to UK_Barcode.
    EXPECT_EQ(VerificarCodigoMedicamento(QStringLiteral("A1"), QStringLiteral("5000000000001"), uk).mensaje,
              kIncorrecto);
    EXPECT_TRUE(VerificarCodigoMedicamento(QStringLiteral("A2"), QStringLiteral("5000000000001"), uk).correcto);
    // Unknown to MediCodbar: same virtual product as the expected one.
    cat.uk.insert(QStringLiteral("5000000000002"), {QStringLiteral("A3"), QStringLiteral("V1")});
    cat.uk.insert(QStringLiteral("5000000000003"), {QStringLiteral("A4"), QStringLiteral("V1")});
    cat.uk.insert(QStringLiteral("5000000000004"), {QStringLiteral("A5"), QStringLiteral("V2")});
    // 5000000000002 is A3, of V1. A4 belongs to V1 by its own row and passes, A5 belongs to V2 and
    // does not, and 5000000000009 is in neither table.
    EXPECT_TRUE(VerificarCodigoMedicamento(QStringLiteral("A4"), QStringLiteral("5000000000002"), uk).correcto);
    EXPECT_FALSE(VerificarCodigoMedicamento(QStringLiteral("A5"), QStringLiteral("5000000000002"), uk).correcto);
    EXPECT_FALSE(VerificarCodigoMedicamento(QStringLiteral("A4"), QStringLiteral("5000000000009"), uk).correcto);
}

TEST_F(PackCheckTest, FranceItalySloveniaGtinCountries)
{
    PackRules r = spain;
    r.pais = int(Pais::Francia);
    // This check looks at other digits than CodigoNacionalDeBarras does: 0930000 are the seven
    // after 340, while the national code read from the same barcode is 3000012.
    EXPECT_TRUE(VerificarCodigoMedicamento(QStringLiteral("0930000"), QStringLiteral("3400930000120"), r).correcto);
    EXPECT_FALSE(VerificarCodigoMedicamento(QStringLiteral("1111111"), QStringLiteral("3400930000120"), r).correcto);
    // An empty expected code has to be refused: as a mere piece of text it would be found in any
    // barcode.
    EXPECT_FALSE(VerificarCodigoMedicamento(QString(), QStringLiteral("3400930000120"), r).correcto);

    r.pais = int(Pais::Italia);
    EXPECT_TRUE(VerificarCodigoMedicamento(QStringLiteral("12345678"), QStringLiteral("012345678"), r).correcto);
    EXPECT_FALSE(VerificarCodigoMedicamento(QStringLiteral("12345679"), QStringLiteral("012345678"), r).correcto);

    r.pais = int(Pais::Eslovenia);
    // The medicine's entry 0077 is found inside the scan, 383 0077 0123. Medicine 78 has no entry,
    // so there is nothing to find.
    cat.nid.insert(QStringLiteral("77"), QStringLiteral("0077"));
    EXPECT_TRUE(VerificarCodigoMedicamento(QStringLiteral("77"), QStringLiteral("38300770123"), r).correcto);
    EXPECT_FALSE(VerificarCodigoMedicamento(QStringLiteral("78"), QStringLiteral("38300770123"), r).correcto);

    r.pais = int(Pais::Chile);
    cat.gtin.insert(QStringLiteral("0012345678905"), QStringLiteral("42"));
    EXPECT_TRUE(VerificarCodigoMedicamento(QStringLiteral("42"), QStringLiteral("0100012345678905"), r).correcto);
    EXPECT_FALSE(VerificarCodigoMedicamento(QStringLiteral("43"), QStringLiteral("0100012345678905"), r).correcto);
    // This GTIN has a correct check digit but no entry in the table, so it does not lead to 42.
    EXPECT_FALSE(VerificarCodigoMedicamento(QStringLiteral("42"), QStringLiteral("0100012345678912"), r).correcto);
}

TEST_F(PackCheckTest, UnitedStatesNdc)
{
    PackRules us = spain;
    us.pais = int(Pais::EEUU);
    // The ten digits after the leading 3 are tried against these codes: 0345123456 begins with
    // 0345-1234, four and four digits, and 1234567890 with 12345-678, five and three. Five
    // asterisks are the answer when none fits.
    cat.ndcs = {QStringLiteral("0345-1234"), QStringLiteral("12345-678")};
    EXPECT_EQ(NDCDeCodigoBarras(QStringLiteral("303451234561"), cat), QStringLiteral("0345-1234"));
    EXPECT_EQ(NDCDeCodigoBarras(QStringLiteral("312345678901"), cat), QStringLiteral("12345-678"));
    EXPECT_EQ(NDCDeCodigoBarras(QStringLiteral("399999999991"), cat), QStringLiteral("*****"));
    EXPECT_EQ(NDCDeCodigoBarras(QStringLiteral("3ABCDEFGHIJ1"), cat), QStringLiteral("*****"));

    // The medicine's code is the NDC without its dash and leading zero: 0345-1234 becomes 3451234.
    EXPECT_TRUE(VerificarCodigoMedicamento(QStringLiteral("3451234"), QStringLiteral("303451234561"), us).correcto);
    EXPECT_FALSE(VerificarCodigoMedicamento(QStringLiteral("3451235"), QStringLiteral("303451234561"), us).correcto);
    // Another product with the same ingredient, strength and unit.
    cat.us.insert(QStringLiteral("3451234"), {QStringLiteral("IBU"), QStringLiteral("200"), QStringLiteral("MG")});
    cat.us.insert(QStringLiteral("5550001"), {QStringLiteral("IBU"), QStringLiteral("200"), QStringLiteral("MG")});
    EXPECT_TRUE(VerificarCodigoMedicamento(QStringLiteral("5550001"), QStringLiteral("303451234561"), us).correcto);
    EXPECT_FALSE(VerificarCodigoMedicamento(QStringLiteral("3451234"), QStringLiteral("399999999991"), us).correcto);
}

struct NdcCase {
    const char* name;
    QString code;
    const char* ndc;
};

void PrintTo(const NdcCase& c, std::ostream* os)
{
    *os << c.name;
}

// The catalogue of PackCheckTest is not needed here, so the plain parameter fixture does and the
// test fills one of its own.
class NdcTest : public ::testing::TestWithParam<NdcCase> {};

// The ten NDC digits sit at a place given by the length of the scan; a full
// GS1 string gives them from its GTIN as answered without leading zeros.
TEST_P(NdcTest, TenDigitsByTheLengthOfTheScan)
{
    FakeCatalogo cat;
    cat.ndcs = {QStringLiteral("0345-1234"), QStringLiteral("12345-678")};
    EXPECT_EQ(NDCDeCodigoBarras(GetParam().code, cat), QString::fromLatin1(GetParam().ndc));
}

// The ten digits follow 3 in a UPC-A, 03 in 13 digits, 003 in 14, 01003 in 16 and ]d201003 in
// twenty characters. Length alone does not settle the last: 0100312345678906 followed by 10AB is
// twenty characters long too, and must still give 12345-678. A GS1 string without element 01 has
// no NDC to give.
INSTANTIATE_TEST_SUITE_P(
    UnitedStates, NdcTest,
    ::testing::Values(
        NdcCase{"UpcA", QStringLiteral("303451234568"), "0345-1234"},
        NdcCase{"Gtin14", QStringLiteral("00303451234568"), "0345-1234"},
        NdcCase{"Ai01Gtin14", QStringLiteral("0100312345678906"), "12345-678"},
        NdcCase{"TwentyCharacters", QStringLiteral("]d20100312345678906|"), "12345-678"},
        NdcCase{"FullGs1String",
                QStringLiteral("0100312345678906") + QStringLiteral("17271231") + QStringLiteral("10LOT1") + GS
                    + QStringLiteral("21S9"),
                "12345-678"},
        NdcCase{"FullGs1StringFourFourForm",
                QStringLiteral("0100303451234568") + QStringLiteral("17271231") + QStringLiteral("10LOT1"),
                "0345-1234"},
        NdcCase{"UpcAAsEan13", QStringLiteral("0303451234568"), "0345-1234"},
        NdcCase{"TwentyCharacterGs1String", QStringLiteral("0100312345678906") + QStringLiteral("10AB"), "12345-678"},
        NdcCase{"Gs1WithoutGtin", QStringLiteral("17271231") + QStringLiteral("10LOT1234567890"), "*****"},
        NdcCase{"NotGs1", QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), "*****"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackCheckTest, PortugalAndFranceNationalCodeAis)
{
    // Portugal reads its AIM from AI 714, France its CIP from AI 711; without
    // them both fall back on the GTIN.
    PackRules r = spain;
    r.pais = int(Pais::Portugal);
    // 7145440987 is AI 714 with the value 5440987, which goes before the GTIN beside it. The
    // separator ends it, so the lot is not drawn in.
    EXPECT_EQ(CodigoNacionalDeBarras(
                  QStringLiteral("0105601234567892") + QStringLiteral("7145440987") + GS + QStringLiteral("10L1"), r),
              QStringLiteral("5440987"));
    EXPECT_EQ(CodigoNacionalDeBarras(spanishPack(), r), QStringLiteral("6543214"));
    EXPECT_EQ(LoteDeCodigo(spanishPack(), r), QStringLiteral("LOT42"));
    // The Spanish AI means nothing in Portugal.
    EXPECT_EQ(CodigoNacionalDeBarras(QStringLiteral("0108470006543214712123456"), r), QStringLiteral("6543214"));

    r.pais = int(Pais::Francia);
    // The value of AI 711 is answered whole, in 13 digits; only the GTIN read in its place is cut
    // down to the seven digits 3000012.
    EXPECT_EQ(CodigoNacionalDeBarras(QStringLiteral("0103400930000120") + QStringLiteral("7113400930000120"), r),
              QStringLiteral("3400930000120"));
    EXPECT_EQ(CodigoNacionalDeBarras(QStringLiteral("0103400930000120") + QStringLiteral("10L1"), r),
              QStringLiteral("3000012"));
}

TEST_F(PackCheckTest, CountriesWithoutARule)
{
    for (int p : {int(Pais::Alemania), int(Pais::PaisesBajos), int(Pais::Mexico), 99}) {
        PackRules r = spain;
        r.pais = p;
        // Expected code and scan are equal and the answer is still a refusal: without a rule for
        // the country, not even the same text is accepted.
        const PackVerification v = VerificarCodigoMedicamento(QStringLiteral("1"), QStringLiteral("1"), r);
        EXPECT_FALSE(v.correcto);
        EXPECT_EQ(v.mensaje, QStringLiteral("FUNCIONALIDAD NO IMPLEMENTADA"));
    }
    EXPECT_EQ(PaisDeTexto(QStringLiteral("9")), 9);
    // -1 keeps a text that is no number apart from 0, which is a country of its own.
    EXPECT_EQ(PaisDeTexto(QStringLiteral("X")), -1);
}

// No expected answer is stored, because all these scans must be refused in the same way.
struct ScanCase {
    const char* name;
    QString code;
};

void PrintTo(const ScanCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadScanTest : public PackCheckTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(BadScanTest, IsRejectedWithTheReason)
{
    const QString code = GetParam().code;
    const PackReading l = LeerEnvase(code, spain);
    EXPECT_FALSE(l.valido);
    EXPECT_FALSE(l.motivo.isEmpty());
    // Each check has to refuse the scan on its own, since a caller may use either without reading
    // the pack first. The message calls the code invalid or says what it does not carry.
    for (const PackVerification& v :
         {VerificarCodigoMedicamento(QStringLiteral("6543214"), code, spain),
          VerificarCodigoLote(QStringLiteral("6543214"), QStringLiteral("LOT42"), code, QDate(2027, 12, 31), spain)}) {
        EXPECT_FALSE(v.correcto);
        EXPECT_TRUE(v.mensaje.startsWith(QStringLiteral("CODIGO LEIDO NO VALIDO"))
                    || v.mensaje.contains(QStringLiteral("NO LLEVA")))
            << qPrintable(v.mensaje);
    }
    // Nothing is guessed from a scan that is not valid.
    EXPECT_TRUE(LoteDeCodigo(code, spain).isEmpty());
}

// Without its separator the lot would run on to LOT4221SERIAL012345678, 22 characters where AI 10
// allows 20. 08470006543215 has a wrong last digit, since 4 is the right one. The unknown 99
// stands first, so nothing has been read before it. A carriage return is dropped at the end of a
// scan but not inside, and a separator in front is not dropped either.
INSTANTIATE_TEST_SUITE_P(
    BadInput, BadScanTest,
    ::testing::Values(ScanCase{"Empty", QString()}, ScanCase{"ControlCharacter", QStringLiteral("654321\x01")},
                      ScanCase{"CarriageReturnInside", QStringLiteral("6543\r21")},
                      ScanCase{"LettersIn13", QStringLiteral("84700065432AB")},
                      ScanCase{"UnknownAiFirst", QStringLiteral("99XYZ") + spanishPack()},
                      ScanCase{"MissingFnc1",
                               QStringLiteral("0108470006543214") + QStringLiteral("10LOT4221SERIAL012345678")},
                      ScanCase{"WrongGtinCheckDigit", QStringLiteral("0108470006543215") + QStringLiteral("10LOT42")},
                      ScanCase{"LotAndExpiryWithoutProduct", QStringLiteral("17271231") + QStringLiteral("10LOT42")},
                      ScanCase{"RawGroupSeparatorFirst", GS + spanishPack()}),
    [](const auto& info) { return std::string(info.param.name); });

class FakeSeries : public PatientSerials {
public:
    bool inStock = false;
    bool inLoads = false;
    // mutable lets the const queries count themselves, so that a test can tell an answer given
    // without asking.
    mutable int asked = 0;
    bool serieEnInventario(int, int, const QString&) const override
    {
        ++asked;
        return inStock;
    }
    bool serieEnRecargas(int, int, const QString&) const override
    {
        ++asked;
        return inLoads;
    }
};

TEST(SerialNumbers, InStockAndAlreadyReceived)
{
    FakeSeries s;
    EXPECT_TRUE(NumeroSerieEnInventario(1, 2, QString(), s)); // empty serial counts as present
    // The count shows that an empty serial is answered before the stock is consulted.
    EXPECT_EQ(s.asked, 0);
    EXPECT_FALSE(NumeroSerieEnInventario(1, 2, QStringLiteral("S1"), s));
    s.inStock = true;
    EXPECT_TRUE(NumeroSerieEnInventario(1, 2, QStringLiteral("S1"), s));

    FakeSeries r;
    // Here an empty serial goes the other way and gives false. The two functions cannot share one
    // shortcut for it.
    EXPECT_FALSE(SerieYaRecibida(1, 2, QString(), r));
    EXPECT_FALSE(SerieYaRecibida(1, 2, QStringLiteral("S1"), r));
    // A hit in the loads is enough; inStock stays false.
    r.inLoads = true;
    EXPECT_TRUE(SerieYaRecibida(1, 2, QStringLiteral("S1"), r));
}

// A Spanish catalogue typed by hand holds a medicine's six digits; its packs
// carry the seven of the national code (the six and their check digit).
// Both name one medicine in every check, and the groups are read under the
// form the catalogue holds; a seventh digit that is not the check digit is
// another code.
struct SixDigitCase {
    const char* name;
    const char* expected;
    QString scan;
    bool fullEdition;
    bool accepted;
    const char* packMedicine; // the pack's medicine as the load records it
};

void PrintTo(const SixDigitCase& c, std::ostream* os)
{
    *os << c.name;
}

class SixDigitCatalogueTest : public PackCheckTest, public ::testing::WithParamInterface<SixDigitCase> {};

TEST_P(SixDigitCatalogueTest, APackIsTheMedicineOfItsSixDigits)
{
    const SixDigitCase& c = GetParam();
    // 654321 and 777777 are one homogeneous group and one virtual product.
    cat.grupo = {{"654321", "G1"}, {"777777", "G1"}, {"888888", "G2"}};
    // The same product is kept as 777777 for the groups and as 7777779 for the virtual products, 9
    // being its check digit. A lookup that tried one form only would miss it in one of the two
    // tables.
    cat.vmp = {{"654321", "VMP1"}, {"7777779", "VMP1"}, {"888888", "VMP2"}};
    spain.edicionCompleta = c.fullEdition;
    const PackVerification v = VerificarCodigoMedicamento(QString::fromLatin1(c.expected), c.scan, spain);
    EXPECT_EQ(v.correcto, c.accepted) << qPrintable(v.mensaje);
    EXPECT_EQ(v.mensaje, c.accepted ? kCorrecto : kIncorrecto);
    // The refused rows leave packMedicine empty, so the code is compared for accepted packs only.
    if (c.accepted) {
        EXPECT_EQ(v.codigoNacional, QString::fromLatin1(c.packMedicine));
    }
}

// For its own pack the answer repeats the form expected, 654321 or 6543214, whichever was scanned.
// The generic is told as 777777, the form the group table holds. 8470006543215 ends in 5 where 4
// is right: as a plain EAN-13 it is still read and refused as another medicine, unlike a GTIN
// inside a GS1 string, where the wrong digit makes the scan invalid.
INSTANTIATE_TEST_SUITE_P(
    Spain, SixDigitCatalogueTest,
    ::testing::Values(
        SixDigitCase{"Ean13OfTheSixDigits", "654321", QStringLiteral("8470006543214"), true, true, "654321"},
        SixDigitCase{"Gs1OfTheSixDigits", "654321", spanishPack(), true, true, "654321"},
        SixDigitCase{"SevenDigitsExpectedSixScanned", "6543214", QStringLiteral("654321"), true, true, "6543214"},
        SixDigitCase{"WrongCheckDigit", "654321", QStringLiteral("8470006543215"), true, false, ""},
        SixDigitCase{"GenericOfTheGroupFromItsEan13", "654321", QStringLiteral("8470007777779"), true, true, "777777"},
        SixDigitCase{"OtherGroupFromItsEan13", "654321", QStringLiteral("8470008888887"), true, false, ""},
        SixDigitCase{"ConsoleSameVmpUnderEitherForm", "654321", QStringLiteral("8470007777779"), false, true, "777777"},
        SixDigitCase{"ConsoleOtherVmp", "654321", QStringLiteral("8470008888887"), false, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackCheckTest, TheLotCheckTakesEitherFormAndADoseWithoutExpiryTakesThePacks)
{
    // The pack expires on 31/12/2027, so the first of that month must match.
    const QDate diciembre(2027, 12, 1);
    struct Case {
        const char* name;
        QString expected;
        QDate expiry;
        bool accepted;
    };
    // An invalid QDate and 31/12/2500 both stand for a dose without expiry, and the pack's date is
    // not held against them. January 2028 is a real date and does not match.
    for (const Case& c :
         {Case{"six-digit medicine", QStringLiteral("654321"), diciembre, true},
          Case{"seven-digit medicine", QStringLiteral("6543214"), diciembre, true},
          Case{"a seventh digit that is not the check digit", QStringLiteral("6543215"), diciembre, false},
          Case{"a dose without expiry", QStringLiteral("654321"), QDate(), true},
          Case{"a dose of a lot with no expiry", QStringLiteral("654321"), QDate(2500, 12, 31), true},
          Case{"another month", QStringLiteral("654321"), QDate(2028, 1, 31), false}}) {
        const PackVerification v = VerificarCodigoLote(c.expected, QStringLiteral("LOT42"), spanishPack(), c.expiry,
                                                       spain);
        EXPECT_EQ(v.correcto, c.accepted) << c.name;
        EXPECT_EQ(v.mensaje, c.accepted ? kCorrecto : kNoEsperado) << c.name;
        if (c.accepted) {
            // The code comes back in the form it was expected in, six digits or seven, although
            // the scan is the same.
            EXPECT_EQ(v.codigoNacional, c.expected) << c.name;
        }
    }
}

// A load-file line "712345-8470007123453": the part after "-" is the pack
// the line expects. That pack, however it is read, is the expected one; any
// other is held against the line's national code.
TEST_F(PackCheckTest, ALoadFileLinesSecondCodeIsThePackItExpects)
{
    // The line's medicine is held in seven digits and its generic in six, so the group of a
    // scanned 6543214 has to be found under 654321.
    cat.grupo = {{"7123453", "G1"}, {"654321", "G1"}};
    struct Case {
        const char* name;
        QString packCode;
        QString scan;
        bool accepted;
        const char* lot;
    };
    const QString line = QStringLiteral("7123453");
    // Being the pack of the second code is not enough. With 8470008888887 as second code, that
    // very pack reads as 8888887, not the line's 7123453, and is refused; so is a pack whose AI
    // 712 says 8888887 under the right GTIN. The line's own pack passes even when the second code
    // names another medicine. 5012345678900 yields no national code to contradict the line, so
    // being the same pack code decides.
    for (const Case& c :
         {Case{"its EAN-13", QStringLiteral("8470007123453"), QStringLiteral("8470007123453"), true, ""},
          Case{"its GS1 DataMatrix", QStringLiteral("8470007123453"),
               QStringLiteral("0108470007123453") + QStringLiteral("17271231") + QStringLiteral("10L7"), true, "L7"},
          Case{"a pack code written as a GTIN-14", QStringLiteral("08470007123453"), QStringLiteral("8470007123453"),
               true, ""},
          Case{"another medicine's pack", QStringLiteral("8470007123453"), QStringLiteral("8470008888887"), false, ""},
          Case{"a generic of the line's group", QStringLiteral("8470007123453"), QStringLiteral("8470006543214"), true,
               ""},
          Case{"no second code: the national code", QString(), QStringLiteral("8470007123453"), true, ""},
          Case{"a second code of another medicine, that medicine's pack", QStringLiteral("8470008888887"),
               QStringLiteral("8470008888887"), false, ""},
          Case{"the same in its GS1 DataMatrix", QStringLiteral("8470008888887"),
               QStringLiteral("0108470008888887") + QStringLiteral("17271231") + QStringLiteral("10L8"), false, "L8"},
          Case{"a GS1 national code of another medicine under the second code's GTIN", QStringLiteral("8470007123453"),
               QStringLiteral("0108470007123453") + QStringLiteral("7128888887") + GS + QStringLiteral("10L9"), false,
               "L9"},
          Case{"a second code of another medicine, the line's own pack", QStringLiteral("8470008888887"),
               QStringLiteral("8470007123453"), true, ""},
          Case{"a second code that carries no national code", QStringLiteral("5012345678900"),
               QStringLiteral("5012345678900"), true, ""}}) {
        const PackVerification v = ComprobarGtinMedicamento(c.packCode, line, c.scan, spain);
        EXPECT_EQ(v.correcto, c.accepted) << c.name << ": " << qPrintable(v.mensaje);
        // The lot is given with a refusal too, as the rows with L8 and L9 show.
        EXPECT_EQ(v.lote, QString::fromLatin1(c.lot)) << c.name;
    }
    // A pack code of another country's kind: its own GTIN.
    PackRules uk = spain;
    uk.pais = int(Pais::ReinoUnido);
    // No British entry is added in this test, so the match rests on the GTIN itself:
    // 05000000000029 in the scan against 5000000000029 on the line.
    EXPECT_TRUE(ComprobarGtinMedicamento(QStringLiteral("5000000000029"), QStringLiteral("A1"),
                                         QStringLiteral("0105000000000029") + QStringLiteral("17271231"), uk)
                    .correcto);
}

// The United Kingdom's packs carry a GS1 DataMatrix: its GTIN is looked up,
// and a product of the expected one's virtual product passes whether the
// catalogue's own pack codes know it or not.
TEST_F(PackCheckTest, UnitedKingdomDataMatrixAndSameVirtualProduct)
{
    PackRules uk = spain;
    uk.pais = int(Pais::ReinoUnido);
    // These codes end in their real check digits, because a GS1 string whose GTIN has a wrong one
    // is refused as invalid. For 500000000002 the sum is 5 + 2 x 3 = 11, so the digit is 9.
    cat.uk.insert(QStringLiteral("5000000000029"), {QStringLiteral("A1"), QStringLiteral("V1")});
    cat.uk.insert(QStringLiteral("5000000000036"), {QStringLiteral("A2"), QStringLiteral("V1")});
    cat.uk.insert(QStringLiteral("5000000000043"), {QStringLiteral("A3"), QStringLiteral("V2")});
    // This pack is in both tables, as A2. The answer of cat.gtin alone would refuse it for A1; the
    // virtual product V1 that the two share lets it pass.
    cat.gtin.insert(QStringLiteral("5000000000036"), QStringLiteral("A2"));
    // "010" is AI 01 followed by the zero that brings 13 digits up to the 14 of a GTIN.
    const auto matrix = [](const char* gtin13) {
        return QStringLiteral("010") + QString::fromLatin1(gtin13) + QStringLiteral("17271231") + QStringLiteral("10B1")
            + GS + QStringLiteral("21S1");
    };
    EXPECT_TRUE(VerificarCodigoMedicamento(QStringLiteral("A1"), matrix("5000000000029"), uk).correcto);
    EXPECT_TRUE(VerificarCodigoMedicamento(QStringLiteral("A1"), QStringLiteral("05000000000029"), uk).correcto)
        << "a GTIN-14 read alone";
    EXPECT_TRUE(VerificarCodigoMedicamento(QStringLiteral("A1"), matrix("5000000000036"), uk).correcto);
    EXPECT_EQ(VerificarCodigoMedicamento(QStringLiteral("A1"), matrix("5000000000043"), uk).mensaje, kIncorrecto);
}

// A British pack's DataMatrix carries its lot, expiry and serial: they are
// read as a Spanish pack's are at INTRODUCIR MEDICAMENTO, and the lot and
// expiry come with the machine's accepted scan, so that the load records
// the lot placed.
TEST_F(PackCheckTest, AUnitedKingdomDataMatrixGivesItsLotExpiryAndSerial)
{
    PackRules uk = spain;
    uk.pais = int(Pais::ReinoUnido);
    cat.gtin.insert(QStringLiteral("5000000000029"), QStringLiteral("A1"));
    // 5000000000036 is left out of cat.gtin, so the A2 expected further down can only come from
    // this table.
    cat.uk.insert(QStringLiteral("5000000000036"), {QStringLiteral("A2"), QStringLiteral("V1")});
    cat.uk.insert(QStringLiteral("5000000000029"), {QStringLiteral("A1"), QStringLiteral("V1")});
    // Day 00 in 280600 has to come out as the last day of June, as it does for a Spanish pack.
    const QString matrix = QStringLiteral("0105000000000029") + QStringLiteral("17280600") + QStringLiteral("10AM2601")
        + GS + QStringLiteral("21SN77");
    EXPECT_EQ(CodigoNacionalDeBarras(matrix, uk), QStringLiteral("A1"));
    EXPECT_EQ(LoteDeCodigo(matrix, uk), QStringLiteral("AM2601"));
    EXPECT_EQ(CaducidadDeCodigo(matrix, uk), QStringLiteral("30/06/2028"));
    EXPECT_EQ(SerieDeCodigo(matrix, uk), QStringLiteral("SN77"));
    // A GTIN read alone carries none.
    EXPECT_TRUE(LoteDeCodigo(QStringLiteral("05000000000029"), uk).isEmpty());
    EXPECT_TRUE(CaducidadDeCodigo(QStringLiteral("5000000000029"), uk).isEmpty());

    struct Case {
        const char* name;
        QString expected, gtin13;
        QString medicine;
    } const cases[] = {
        {"its own pack", QStringLiteral("A1"), QStringLiteral("5000000000029"), QStringLiteral("A1")},
        {"a pack of its virtual product", QStringLiteral("A1"), QStringLiteral("5000000000036"), QStringLiteral("A2")},
    };
    for (const Case& c : cases) {
        const QString scan = QStringLiteral("010") + c.gtin13 + QStringLiteral("17280600") + QStringLiteral("10AM2601")
            + GS + QStringLiteral("21SN77");
        const PackVerification v = VerificarCodigoMedicamento(c.expected, scan, uk);
        EXPECT_TRUE(v.correcto) << c.name << ": " << qPrintable(v.mensaje);
        // The medicine reported is the one scanned: a pack of A2 accepted for A1 is told as A2.
        EXPECT_EQ(v.codigoNacional, c.medicine) << c.name;
        EXPECT_EQ(v.lote, QStringLiteral("AM2601")) << c.name;
        EXPECT_EQ(v.caducidad, QStringLiteral("30/06/2028")) << c.name;
        // The load screens hold a serial against a stock the UK does not keep.
        EXPECT_TRUE(v.serie.isEmpty()) << c.name;
        // A load file's line naming the pack by its second code.
        const PackVerification byPackCode = ComprobarGtinMedicamento(c.gtin13, c.expected, scan, uk);
        EXPECT_TRUE(byPackCode.correcto) << c.name;
        EXPECT_EQ(byPackCode.lote, QStringLiteral("AM2601")) << c.name;
        EXPECT_TRUE(byPackCode.serie.isEmpty()) << c.name;
    }
}

// Without the country's table of product codes (it comes with the update
// packages) a pack it does not know is refused saying so, not as another
// medicine; a pack the catalogue knows as another medicine stays
// "MEDICAMENTO INCORRECTO".
TEST_F(PackCheckTest, APackTheCountrysTableDoesNotKnowIsRefusedSayingSo)
{
    PackRules uk = spain;
    uk.pais = int(Pais::ReinoUnido);
    PackRules us = spain;
    us.pais = int(Pais::EEUU);
    // Known as A3, so for A1 this pack is another medicine and not one missing from the tables.
    cat.gtin.insert(QStringLiteral("5000000000043"), QStringLiteral("A3"));
    // 350090123451 holds the ten digits 5009012345, which begin with no code of this list.
    cat.ndcs = {QStringLiteral("0345-1234")};
    const QString sinTablaUk = QStringLiteral(
        "EL ENVASE NO ESTA EN LA TABLA DE CODIGOS DEL REINO UNIDO NI EN LOS GTIN DEL MEDICAMENTO");
    const QString sinTablaUs = QStringLiteral("EL ENVASE NO ESTA EN LA TABLA DE CODIGOS NDC");
    struct Case {
        const char* name;
        // Points at one of the two rule sets above, which have to outlive the table.
        const PackRules* rules;
        // mensaje is what the check answers and motivoPicker the reason asked for by itself; the
        // two agree only when no table knows the pack.
        QString expected, scan, mensaje, motivoPicker;
    } const cases[] = {
        {"UK pack in no table", &uk, QStringLiteral("A1"), QStringLiteral("0105000000000029") + QStringLiteral("10L1"),
         sinTablaUk, sinTablaUk},
        {"UK pack of another medicine", &uk, QStringLiteral("A1"), QStringLiteral("5000000000043"), kIncorrecto,
         QString()},
        {"US UPC-A whose NDC is in no table", &us, QStringLiteral("500901234"), QStringLiteral("350090123451"),
         sinTablaUs, sinTablaUs},
        {"US code with no NDC in it", &us, QStringLiteral("500901234"), QStringLiteral("500901234"), kIncorrecto,
         QString()},
        {"US pack of another product", &us, QStringLiteral("500901234"), QStringLiteral("303451234561"), kIncorrecto,
         QString()},
    };
    for (const Case& c : cases) {
        const PackVerification v = VerificarCodigoMedicamento(c.expected, c.scan, *c.rules);
        EXPECT_FALSE(v.correcto) << c.name;
        EXPECT_EQ(v.mensaje, c.mensaje) << c.name;
        // This function is not told the medicine expected and judges the scan alone. It therefore
        // answers empty for a known pack of another medicine, and for 500901234, in which no NDC
        // can be placed.
        EXPECT_EQ(MotivoEnvaseSinTabla(c.scan, *c.rules), c.motivoPicker) << c.name;
    }
}

TEST_F(PackCheckTest, AFormat06ProductCodeGivesTheNationalCodeOfItsGtin)
{
    // Format 06 marks its fields with data identifiers in place of AIs: 9N before the product
    // code, 1T before the lot, D before the expiry. The 0x04 at the end closes the message and
    // must not make the scan invalid, as a stray control character would.
    const QString msg = QStringLiteral("[=:06") + GS + QStringLiteral("9N08470006543214") + GS
        + QStringLiteral("1TLOT42") + GS + QStringLiteral("D271231") + QString(QChar(0x04));
    const PackReading l = LeerEnvase(msg, spain);
    ASSERT_TRUE(l.valido) << qPrintable(l.motivo);
    EXPECT_EQ(l.codigoNacional, QStringLiteral("6543214"));
    EXPECT_EQ(l.lote, QStringLiteral("LOT42"));
    EXPECT_TRUE(VerificarCodigoMedicamento(QStringLiteral("654321"), msg, spain).correcto);
}

TEST_F(PackCheckTest, ARefusedPackIsToldWithItsCodeTheMedicineExpectedAndWhy)
{
    const QString scan = QStringLiteral("0108470008888887") + QStringLiteral("10L1") + GS + QStringLiteral("21S1");
    const PackVerification v = VerificarCodigoMedicamento(QStringLiteral("654321"), scan + QStringLiteral("\r"), spain);
    ASSERT_FALSE(v.correcto);
    // The separator is shown as a blank and the closing return is gone, which keeps the text on
    // one line. The code in brackets comes from the verification, the expected one is printed as
    // it was passed, and the reason is the check's own message.
    EXPECT_EQ(TextoEnvaseRechazado(scan + QStringLiteral("\r"), v, QStringLiteral("654321")),
              QStringLiteral("ENVASE RECHAZADO: 010847000888888710L1 21S1 (8888887) - ESPERADO: 654321 - "
                             "MEDICAMENTO INCORRECTO"));
}

} // namespace
