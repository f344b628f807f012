// The picker's checks in their order, GTIN values and the date dialog's
// rules, on a catalogue from the real schema.
#include "catalogue/PickerRules.h"
#include "rules/Ean.h"
#include "support/data/DataFixture.h"

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Checks the rules behind choosing a medication and entering dates, without any window. The picker
// tests fill its boxes by typing, scanning or choosing from a list, call aceptar, and then read
// the result or the message and the box to focus. The fixture's small catalogue has two groups, so
// that belonging to the same group can be told from not belonging. GTIN codes are normalised
// before they are stored and compared. The date tests pass two pickers to plain functions, one
// that checks them and one that gives back the values.
class PickerTest : public DataModuleTest {
protected:
    // 654321, 654322 and the active ingredient 900001 share group G1, while 700001 is alone in G2
    // and serves as the wrong choice. 800001 has SPD false and stands for what goes outside the
    // blister. Several tests depend on these groups, so moving a medication to another one changes
    // what they prove.
    void SetUp() override
    {
        DataModuleTest::SetUp();
        insert(QStringLiteral("MediAgru"),
               {{QStringLiteral("IDMedAgru"), QStringLiteral("G1")},
                {QStringLiteral("DescGAgru"), QStringLiteral("GRUPO 1")}});
        insert(QStringLiteral("MediAgru"),
               {{QStringLiteral("IDMedAgru"), QStringLiteral("G2")},
                {QStringLiteral("DescGAgru"), QStringLiteral("GRUPO 2")}});
        addMedication(654321, QStringLiteral("IBU"), QStringLiteral("600"),
                      {{QStringLiteral("SPD"), true},
                       {QStringLiteral("Definido"), true},
                       {QStringLiteral("IdMedAgru"), QStringLiteral("G1")}});
        addMedication(654322, QStringLiteral("IBU GEN"), QStringLiteral("600"),
                      {{QStringLiteral("SPD"), true}, {QStringLiteral("IdMedAgru"), QStringLiteral("G1")}});
        addMedication(700001, QStringLiteral("OTRO"), QStringLiteral("X"),
                      {{QStringLiteral("SPD"), true}, {QStringLiteral("IdMedAgru"), QStringLiteral("G2")}});
        addMedication(900001, QStringLiteral("IBUPROFENO"), QStringLiteral("PA"),
                      {{QStringLiteral("IPrinActiv"), 1}, {QStringLiteral("IdMedAgru"), QStringLiteral("G1")}});
        addMedication(800001, QStringLiteral("CREMA"), QStringLiteral("X"),
                      {{QStringLiteral("SPD"), false}, {QStringLiteral("Definido"), true}});
    }
    // Builds a picker with the defaults most tests want: adding to stock, no expected medication,
    // stock kept. The country is forced to 0 whatever the settings passed say, so a test for
    // another country has to construct its picker directly.
    MedicationPicker picker(bool addToStock = true, const QString& expected = {}, bool check = false,
                            std::optional<int> conInven = 1, PickerSettings s = {})
    {
        s.pais = 0;
        return MedicationPicker(MedicationStore(dm->mainDb()), s, addToStock, expected, check, conInven, today);
    }
    QDate today{2024, 5, 15};
};

// With conInven 0 the typed lot and the expiry of 01/2020, long past, are neither checked nor
// kept; fixed values replace both. With no active ingredient given, code and realCode are the
// same.
TEST_F(PickerTest, APatientWithoutStockGetsNoLotAndNoExpiry)
{
    MedicationPicker p = picker(true, {}, false, 0);
    p.codigo = QStringLiteral("654321");
    p.lote = QStringLiteral("L1");
    p.caducidad = QStringLiteral("01/2020");
    const PickerCheck c = p.aceptar();
    ASSERT_TRUE(c.ok) << c.message.toStdString();
    EXPECT_EQ(p.result().lot, QStringLiteral("*****"));
    EXPECT_EQ(p.result().expiry, QStringLiteral("31/12/2500"));
    EXPECT_EQ(p.result().code, QStringLiteral("654321"));
    EXPECT_EQ(p.result().realCode, QStringLiteral("654321"));
}

// The result carries the last day of the month even when a whole date was typed: "20/06/2024"
// gives 30/06/2024. The expiry check still looks at the day typed, with today at 15/05/2024: the
// 14th is refused, and the 15th passes and becomes 31/05/2024. A year alone and the impossible
// 31/02/2025 are refused like an expired date, with the focus on the expiry box.
TEST_F(PickerTest, ExpiryTexts)
{
    struct Case {
        const char* typed;
        bool ok;
        const char* expiry;
    };
    const Case cases[] = {
        {"06/2024", true, "30/06/2024"},
        {"05/2024", true, "31/05/2024"}, // this month: good until its last day
        {"04/2024", false, ""},
        {"20/06/2024", true, "30/06/2024"}, // a whole date passes the completion unchanged
        {"20062024", true, "30/06/2024"}, // typed as every date field takes it
        {"20-06-2024", true, "30/06/2024"},
        {"20.06.24", true, "30/06/2024"},
        {"14/05/2024", false, ""},
        {"15/05/2024", true, "31/05/2024"},
        {"2024", false, ""},
        {"31/02/2025", false, ""},
    };
    for (const Case& c : cases) {
        MedicationPicker p = picker();
        p.codigo = QStringLiteral("654321");
        // The apostrophe is there to be dropped: the accepted lot is "L1".
        p.lote = QStringLiteral("L'1");
        p.caducidad = QLatin1String(c.typed);
        const PickerCheck r = p.aceptar();
        EXPECT_EQ(r.ok, c.ok) << c.typed << ' ' << r.message.toStdString();
        if (c.ok) {
            EXPECT_EQ(p.result().expiry, QLatin1String(c.expiry)) << c.typed;
            EXPECT_EQ(p.result().lot, QStringLiteral("L1"));
        } else {
            EXPECT_EQ(r.focus, PickerField::Caducidad) << c.typed;
        }
    }
}

// Each case has one thing wrong and the rest valid, so the message and the focus can only come
// from that check. An active ingredient in the code box and a medication in the active ingredient
// box are both treated as unknown. The last case has two valid codes from different groups, G2 and
// G1.
TEST_F(PickerTest, ChecksInOrderNameTheirBox)
{
    struct Case {
        const char* codigo;
        const char* pa;
        const char* lote;
        const char* cad;
        const char* key;
        PickerField focus;
    };
    const Case cases[] = {
        {"123", "", "L", "06/2030", "MEDICAMENTO INEXITENTE", PickerField::Codigo},
        {"900001", "", "L", "06/2030", "MEDICAMENTO INEXITENTE", PickerField::Codigo},
        {"", "654321", "L", "06/2030", "MEDICAMENTO INEXITENTE", PickerField::CodPA},
        {"", "", "L", "06/2030", "Obligatorio introducir código medicamento", PickerField::Codigo},
        {"654321", "", "", "06/2030", "Obligatorio introducir LOTE medicamento", PickerField::Lote},
        {"654321", "", "L", "", "Obligatorio introducir CADUCIDAD medicamento", PickerField::Caducidad},
        {"700001", "900001", "L", "06/2030", "El medicamento no es del mismo grupo Homogeneo que el Principio Activo",
         PickerField::Codigo},
    };
    for (const Case& c : cases) {
        MedicationPicker p = picker();
        p.codigo = QLatin1String(c.codigo);
        p.codPA = QLatin1String(c.pa);
        p.lote = QLatin1String(c.lote);
        p.caducidad = QLatin1String(c.cad);
        const PickerCheck r = p.aceptar();
        EXPECT_FALSE(r.ok) << c.codigo << '/' << c.pa;
        // The expected text is read as UTF-8 because one message contains an accented letter,
        // which a Latin-1 reading of the source bytes would garble.
        EXPECT_EQ(r.message, QString::fromUtf8(c.key)) << c.codigo << '/' << c.pa;
        EXPECT_EQ(r.focus, c.focus) << c.codigo << '/' << c.pa;
    }
}

// When both boxes are filled, the active ingredient becomes the code and the medication the
// realCode; they are accepted together because both are in G1. An active ingredient alone fills
// both and needs no lot, unless provincia28Marcada is set, which makes the medication code
// compulsory.
TEST_F(PickerTest, ActiveIngredientWithItsMedication)
{
    MedicationPicker p = picker();
    p.codigo = QStringLiteral("654322");
    p.codPA = QStringLiteral("900001");
    p.lote = QStringLiteral("L");
    p.caducidad = QStringLiteral("06/2030");
    ASSERT_TRUE(p.aceptar().ok);
    EXPECT_EQ(p.result().code, QStringLiteral("900001"));
    EXPECT_EQ(p.result().realCode, QStringLiteral("654322"));

    MedicationPicker alone = picker();
    alone.codPA = QStringLiteral("900001");
    ASSERT_TRUE(alone.aceptar().ok) << "an active ingredient alone needs no lot";
    EXPECT_EQ(alone.result().realCode, QStringLiteral("900001"));
    EXPECT_EQ(alone.result().lot, QStringLiteral("*****"));

    PickerSettings madrid;
    madrid.provincia28Marcada = true;
    MedicationPicker m = picker(true, {}, false, 1, madrid);
    m.codPA = QStringLiteral("900001");
    EXPECT_EQ(m.aceptar().message, QStringLiteral("Obligatorio introducir código medicamento"));
}

// With the check on, the expected code or another from its group is accepted: 654322 passes for
// 654321 because both are in G1, and 700001 from G2 does not. The lot and expiry are valid
// throughout, so a refusal can only be about the medication.
TEST_F(PickerTest, TheExpectedMedicationOrOneOfItsGroup)
{
    struct Case {
        const char* typed;
        bool ok;
    };
    for (const Case& c : {Case{"654321", true}, Case{"654322", true}, Case{"700001", false}}) {
        MedicationPicker p = picker(true, QStringLiteral("654321"), true);
        // Opening puts the expected code into its box, and the test then overwrites it as a user
        // would.
        p.open();
        EXPECT_EQ(p.codigo, QStringLiteral("654321"));
        p.codigo = QLatin1String(c.typed);
        p.lote = QStringLiteral("L");
        p.caducidad = QStringLiteral("06/2030");
        const PickerCheck r = p.aceptar();
        EXPECT_EQ(r.ok, c.ok) << c.typed;
        if (!c.ok) {
            EXPECT_EQ(r.message, QStringLiteral("No es el medicamento esperado:  654321"));
        }
    }
    MedicationPicker pa = picker(true, QStringLiteral("900001"), true);
    pa.open();
    // An expected active ingredient goes into its own box and leaves the code box empty, since the
    // check in aceptar does not take it as a medication code.
    EXPECT_EQ(pa.codPA, QStringLiteral("900001"));
    EXPECT_TRUE(pa.codigo.isEmpty());
}

// For 800001 lot and expiry may both stay empty, and the result then gets the placeholder lot.
// Typing one of them makes the other necessary, so a lot alone moves the focus to the expiry. With
// iInvenNoSPD at 1 the exemption ends and the empty lot is refused first.
TEST_F(PickerTest, OutsideTheBlisterLotAndExpiryOnlyWhenTyped)
{
    MedicationPicker p = picker();
    p.codigo = QStringLiteral("800001");
    ASSERT_TRUE(p.aceptar().ok);
    EXPECT_EQ(p.result().lot, QStringLiteral("*****"));

    MedicationPicker typed = picker();
    typed.codigo = QStringLiteral("800001");
    typed.lote = QStringLiteral("L");
    EXPECT_EQ(typed.aceptar().focus, PickerField::Caducidad);

    PickerSettings s;
    s.iInvenNoSPD = 1;
    MedicationPicker stock = picker(true, {}, false, 1, s);
    stock.codigo = QStringLiteral("800001");
    EXPECT_EQ(stock.aceptar().focus, PickerField::Lote);
}

// Covers the three ways a code arrives: a scan handed over whole, a scan typed by the reader as
// keys, and a plain code. The first two fill lot and expiry as well; the plain one empties them,
// so that the lot of an earlier pack does not stay with a newly typed code.
TEST_F(PickerTest, ScannedCodesFillTheBoxes)
{
    MedicationPicker p = picker();
    const QString gs1 = QStringLiteral("0108470006543214") + QStringLiteral("17300630") + QStringLiteral("10LOT7");
    p.barcode(gs1);
    EXPECT_EQ(p.codigo, QStringLiteral("654321")) << "Spain: the catalogue's six digits for the scan's seven";
    EXPECT_EQ(p.lote, QStringLiteral("LOT7"));
    EXPECT_EQ(p.caducidad, QStringLiteral("30/06/2030"));

    // A long scan typed into the code box is read from the keys typed, so
    // its group separators survive.
    MedicationPicker k = picker();
    // Here the lot comes before the expiry, so only the separator shows where it ends. The box
    // text set below has lost it, and read on its own it would give the lot "LOT817300630".
    const QString withGs = QStringLiteral("010847000654321410LOT8") + QChar(0x1D) + QStringLiteral("17300630");
    k.keyTyped(withGs);
    // A backspace among the keys must not disturb what was collected: lot and expiry still come
    // out whole.
    k.keyTyped(QString(QChar(0x08)));
    k.codigo = QStringLiteral("010847000654321410LOT817300630");
    k.leaveCodigo();
    EXPECT_EQ(k.codigo, QStringLiteral("654321"));
    EXPECT_EQ(k.lote, QStringLiteral("LOT8"));
    EXPECT_EQ(k.caducidad, QStringLiteral("30/06/2030"));
    // The collected keys are dropped on leaving the box, so the next scan does not start with the
    // remains of this one.
    EXPECT_TRUE(k.keyBuffer.isEmpty());

    MedicationPicker plain = picker();
    plain.codigo = QStringLiteral("654321");
    plain.lote = QStringLiteral("OLD");
    plain.leaveCodigo();
    EXPECT_TRUE(plain.lote.isEmpty()) << "a plain code empties lot, expiry and serial";
}

// A Spanish national code has six digits, and a seventh that checks them. The catalogue may hold
// either form, so a code is looked up as typed first and then in the other form, provided the
// check digit is right: 6543214 finds 654321, while 6543210 stays as it is.
TEST_F(PickerTest, SixPrintedDigitsAndASevenDigitScanNameOneMedication)
{
    // 654321 is held with six digits; 7000013 (700001 and its check digit 3)
    // with seven, as a medication file gives it.
    addMedication(7000013, QStringLiteral("SIETE"), QStringLiteral("X"), {{QStringLiteral("SPD"), true}});
    QString ean = QStringLiteral("8470007000010");
    // Corrects the last digit in place. For 847000700001 the odd places add up to 22 and the even
    // ones to 5, and 22 + 3 × 5 = 37 needs 3 to reach 40. That 3 is the check digit that makes
    // 7000013 belong to 700001.
    ComprobarDigitoEAN(ean);
    ASSERT_EQ(ean, QStringLiteral("8470007000013"));
    struct Case {
        const char* typed;
        const char* code;
    };
    const Case cases[] = {
        {"654321", "654321"},         {"6543214", "654321"}, // the scan's seven digits
        {"8470006543214", "654321"}, // the pack's EAN-13
        {"7000013", "7000013"},       {"700001", "700001"}, // a medication of its own with these six digits
        {"8470007000013", "7000013"}, {"6543210", "6543210"}, // another check digit names nothing
    };
    for (const Case& c : cases) {
        MedicationPicker p = picker(false);
        p.codigo = QLatin1String(c.typed);
        // The outcome is ignored on purpose, since 6543210 is not in the catalogue. What counts is
        // the code left in the box.
        p.aceptar();
        EXPECT_EQ(p.codigo, QLatin1String(c.code)) << c.typed;
    }
    // With 7000013 alone in the catalogue the six printed digits find it
    // by its check digit.
    dm->rows(QStringLiteral("DELETE FROM Medicamento WHERE idMedicamento = 700001"));
    // The picker is built with adding to stock off, so accepting succeeds with no lot or expiry
    // and the test is about the code alone.
    MedicationPicker six = picker(false);
    six.codigo = QStringLiteral("700001");
    ASSERT_TRUE(six.aceptar().ok);
    EXPECT_EQ(six.result().code, QStringLiteral("7000013"));
    // Elsewhere the codes are taken as they are.
    PickerSettings uk;
    uk.pais = 3;
    MedicationPicker other(MedicationStore(dm->mainDb()), uk, false, {}, false, 1, today);
    other.codigo = QStringLiteral("6543214");
    EXPECT_FALSE(other.aceptar().ok);
}

// A scan ties lot and expiry to the medication it named, so choosing another from the list would
// give that one a lot it does not have. eleccionCambiaEnvase tells when a choice would break the
// tie, and elegirDeLista carries it out by emptying lot, expiry and the scanned medication.
TEST_F(PickerTest, AScannedPackStaysWithItsMedicationUnlessTheChoiceIsConfirmed)
{
    MedicationPicker p = picker();
    p.barcode(QStringLiteral("0108470006543214") + QStringLiteral("17300630") + QStringLiteral("10LOT7\t"));
    ASSERT_EQ(p.codigo, QStringLiteral("654321"));
    EXPECT_EQ(p.medicamentoEscaneado(), QStringLiteral("654321"));
    EXPECT_EQ(p.lote, QStringLiteral("LOT7")) << "the scanner's tab is no part of the lot";
    EXPECT_FALSE(p.eleccionCambiaEnvase(QStringLiteral("654321")));
    EXPECT_TRUE(p.eleccionCambiaEnvase(QStringLiteral("700001")));
    p.elegirDeLista(QStringLiteral("700001"));
    EXPECT_EQ(p.codigo, QStringLiteral("700001"));
    EXPECT_TRUE(p.lote.isEmpty());
    EXPECT_TRUE(p.caducidad.isEmpty());
    EXPECT_TRUE(p.medicamentoEscaneado().isEmpty());
    EXPECT_EQ(p.aceptar().focus, PickerField::Lote) << "the other medication needs its own lot";

    // A plain code binds nothing; the list moves freely.
    MedicationPicker plain = picker();
    plain.codigo = QStringLiteral("654321");
    plain.leaveCodigo();
    EXPECT_FALSE(plain.eleccionCambiaEnvase(QStringLiteral("700001")));
}

// The longer values lose their first three characters and keep at most 13 of the rest.
// "0108470006543213" loses "010", and the 17-character one also loses its last digit. The 14-digit
// value goes by the same rule and comes out with 11. Values of up to 13 characters, digits or not,
// pass unchanged.
TEST(GtinValues, Normalising)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"8470006543213", "8470006543213"},
        {"0108470006543213", "8470006543213"},
        {"01084700065432131", "8470006543213"},
        {"12345678901234", "45678901234"},
        {"", ""},
        {"ABC", "ABC"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizarGtin(QLatin1String(c.in)), QLatin1String(c.out)) << c.in;
}

// A fixture of its own, so these tests do not start with the picker's catalogue.
class GtinTest : public DataModuleTest {};

// The first code is stored in its normalised form, which is why adding the 13-digit form
// afterwards counts as a duplicate. An empty code is refused both when adding and when modifying,
// and the list checked afterwards shows that the refused change left the old code in place.
TEST_F(GtinTest, AddModifyRemove)
{
    addMedication(5, QStringLiteral("A"), QStringLiteral("B"));
    GtinCodes g(MedicationStore(dm->mainDb()), 5);
    EXPECT_TRUE(g.add(QStringLiteral("0108470006543213")));
    EXPECT_FALSE(g.add(QStringLiteral("8470006543213"))) << "the pair exists";
    EXPECT_FALSE(g.add(QString()));
    EXPECT_EQ(g.list(), QStringList{QStringLiteral("8470006543213")});
    EXPECT_TRUE(g.modify(QStringLiteral("8470006543213"), QStringLiteral("1234567890128")));
    EXPECT_FALSE(g.modify(QStringLiteral("1234567890128"), QString()));
    EXPECT_EQ(g.list(), QStringList{QStringLiteral("1234567890128")});
    EXPECT_TRUE(g.remove(QStringLiteral("1234567890128")));
    EXPECT_TRUE(g.list().isEmpty());
}

// The two flags say whether an end date is asked for and whether a picker may be left empty. An
// empty start puts the focus on the start, and an empty end or an end before the start puts it on
// the end. Leaving a picker empty does not take its date out of the comparison: 1 January is still
// before 20 January.
TEST(DateDialog, Checks)
{
    const DatePicker d1{QDate(2024, 1, 10), true};
    const DatePicker d2{QDate(2024, 1, 20), true};
    const DatePicker empty{QDate(2024, 1, 5), false};
    EXPECT_TRUE(ComprobarFechas(d1, d2, true, false).ok);
    const DateCheck backwards = ComprobarFechas(d2, d1, true, false);
    EXPECT_FALSE(backwards.ok);
    EXPECT_TRUE(backwards.focusEnd);
    EXPECT_EQ(backwards.message, QStringLiteral("LA FECHA FIN ES MENOR QUE FECHA INICIO"));
    EXPECT_EQ(ComprobarFechas(empty, d2, true, false).message, QStringLiteral("INTRODUCIR FECHA VALIDA"));
    EXPECT_FALSE(ComprobarFechas(empty, d2, true, false).focusEnd);
    EXPECT_TRUE(ComprobarFechas(d1, empty, true, false).focusEnd);
    EXPECT_TRUE(ComprobarFechas(empty, d2, true, true).ok);
    EXPECT_FALSE(ComprobarFechas(d2, DatePicker{QDate(2024, 1, 1), false}, true, true).ok)
        << "the pickers' own dates are compared, also when one shows nothing";
    EXPECT_TRUE(ComprobarFechas(d2, d1, false, false).ok) << "no end asked for";
}

// Start and end are both input and output, so they are filled with marker texts first to show
// which ones were written. Without acceptance both become today. On acceptance an empty start
// leaves the caller's value alone, while the end becomes null when its picker is empty or no end
// was asked for, even if that picker holds a date.
TEST(DateDialog, Results)
{
    const QDate today(2024, 3, 1);
    QVariant start = QStringLiteral("x"), end = QStringLiteral("y");
    ResultadoFechas(false, {}, {}, true, false, start, end, today);
    EXPECT_EQ(start, QStringLiteral("01/03/2024"));
    EXPECT_EQ(end, QStringLiteral("01/03/2024"));

    start = QStringLiteral("keep");
    end = QStringLiteral("keep");
    ResultadoFechas(true, DatePicker{QDate(2024, 2, 3), true}, DatePicker{QDate(), false}, true, true, start, end,
                    today);
    EXPECT_EQ(start, QStringLiteral("03/02/2024"));
    EXPECT_TRUE(end.isNull());

    start = QStringLiteral("keep");
    end = QStringLiteral("keep");
    ResultadoFechas(true, DatePicker{QDate(), false}, DatePicker{QDate(2024, 2, 3), true}, false, false, start, end,
                    today);
    EXPECT_EQ(start, QStringLiteral("keep"));
    EXPECT_TRUE(end.isNull());

    // The day comes first, so 1/2/2024 is 1 February, and a two-digit year 24 is 2024. Text in
    // year-first order is refused rather than guessed at. Digits alone work with all eight; seven
    // are refused.
    EXPECT_EQ(LeerFechaCorta(QStringLiteral("1/2/2024")), QDate(2024, 2, 1));
    EXPECT_EQ(LeerFechaCorta(QStringLiteral("01/02/24")), QDate(2024, 2, 1));
    EXPECT_FALSE(LeerFechaCorta(QStringLiteral("2024-02-01")).isValid());
    EXPECT_EQ(LeerFechaCorta(QStringLiteral("01022024")), QDate(2024, 2, 1));
    EXPECT_EQ(LeerFechaCorta(QStringLiteral("01-02-2024")), QDate(2024, 2, 1));
    EXPECT_FALSE(LeerFechaCorta(QStringLiteral("0102202")).isValid());
}

} // namespace
} // namespace qorv::test
