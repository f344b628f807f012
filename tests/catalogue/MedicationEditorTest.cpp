// The medication editor: what a row opens with, the checks on "ACEPTAR" by
// country and settings, and what is stored.
#include "base/ProgramFolder.h"
#include "catalogue/MedicationEditor.h"
#include "data/DataModule.h"
#include "rules/SharedUtils.h"
#include "support/PeerProcess.h"
#include "support/data/DataFixture.h"
#include "support/data/OtherWorkstation.h"

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// The tests drive the editor without a window, over the main database that DataModuleTest opens. A
// test opens a row with openNew or openEdit, writes the boxes as plain public fields or calls the
// click methods, asks validate() for the verdict and the box to focus, and then save() for the
// stored code. What was really written is read back through a fresh MedicationStore, not from the
// editor, so a value that merely stayed in a box does not pass for a stored one.
class EditorTest : public DataModuleTest {
protected:
    MedicationEditor editor(EditorSettings s = {}) { return MedicationEditor(MedicationStore(dm->mainDb()), s); }
    // value() throws when the row is absent, so a test that expects a stored medication stops here
    // instead of comparing an empty record. A test that expects the row to be gone has to call
    // find() itself.
    MedicationRecord med(int id) { return MedicationStore(dm->mainDb()).find(id).value(); }
    // Gives the basic boxes contents that pass the checks, so that a refusal comes from what the
    // test sets afterwards. Call it after openNew(), and overwrite single boxes after it, not
    // before, or its values replace them. It makes no blister choice.
    static void fillNew(MedicationEditor& e, const QString& code)
    {
        e.codigo = code;
        e.nombre = QStringLiteral("NUEVO");
        e.descripcion = QStringLiteral("10 MG");
        e.pvp = QStringLiteral("2.5");
    }
};

// The upper limit depends on the country and on integracionCofa. 1234567 is over 999999 and
// refused for country "0", but passes there with integracionCofa on, and passes for "6", "9" and
// "15" without it. Ten digits exceed the wider limit of 999999999 for "6".
TEST_F(EditorTest, NewCodeRulesByCountry)
{
    // Gives the duplicate row of the table something to collide with. The other codes in the table
    // must stay different from 1234.
    addMedication(1234, QStringLiteral("EXISTE"), QStringLiteral("X"));
    struct Case {
        const char* pais;
        bool cofa;
        const char* code;
        const char* error;
    };
    // An empty error means the code is accepted. 999999 is the limit itself and passes, so the
    // comparison includes it. "12a" and "0" share one message, since both fail the test of being a
    // number above zero, while an empty box has a message of its own.
    const Case cases[] = {
        {"0", false, "1234567", "CÓDIGO MEDICAMENTO INCORRECTO. HA DE SER MENOR O IGUAL QUE 999999"},
        {"0", true, "1234567", ""},
        {"6", false, "1234567", ""},
        {"9", false, "1234567", ""},
        {"15", false, "1234567", ""},
        {"6", false, "1234567890", "CÓDIGO MEDICAMENTO INCORRECTO. HA DE SER MENOR O IGUAL QUE 999999999"},
        {"0", false, "", "INTRODUCIR CODIGO MEDICAMENTO"},
        {"0", false, "12a", "EL DATO A INTRODUCIR DEBE SER NUMERICO MAYOR QUE CERO"},
        {"0", false, "0", "EL DATO A INTRODUCIR DEBE SER NUMERICO MAYOR QUE CERO"},
        {"0", false, "1234", "CÓDIGO MEDICAMENTO YA EXISTENTE"},
        {"0", false, "999999", ""},
    };
    for (const Case& c : cases) {
        EditorSettings s;
        s.pais = QLatin1String(c.pais);
        s.integracionCofa = c.cofa;
        // Set off explicitly so that the units check of a stock-managed pharmacy cannot add a
        // refusal, which leaves the code as the box under test.
        s.iGestionarInventario = false;
        MedicationEditor e = editor(s);
        e.openNew();
        fillNew(e, QLatin1String(c.code));
        const EditorCheck r = e.validate();
        EXPECT_EQ(r.ok, QString::fromUtf8(c.error).isEmpty()) << c.pais << ' ' << c.code;
        // The messages contain "Ó", two bytes in UTF-8, so they are decoded with fromUtf8.
        // QLatin1String would turn those bytes into two characters and the comparison would fail.
        // The codes and countries are plain ASCII, where either way gives the same text.
        EXPECT_EQ(r.message, QString::fromUtf8(c.error)) << c.pais << ' ' << c.code;
        if (!r.ok) {
            EXPECT_EQ(r.focus, QStringLiteral("edtCodigo"));
        }
    }
}

// Spain and Portugal: a six-digit code and the seven digits of its national
// code (the check digit added) are one medicine, so a new medicine under the
// other form of a stored one is refused; elsewhere they are two codes.
TEST_F(EditorTest, ANewCodeWhoseOtherFormIsStoredIsRefusedInSpainAndPortugal)
{
    // Builds the seven-digit form by moving the six digits one place left and adding the check
    // digit: 712340 becomes 7123400 plus a digit from 0 to 9. A missing check digit counts as 0.
    const auto siete = [](int seis) { return QString::number(qint64(seis) * 10 + DigitoControl6(seis).value_or(0)); };
    // One medicine is stored under six digits and the other under seven, so the table can look for
    // each through its opposite form and cover both directions.
    addMedication(654321, QStringLiteral("SEIS"), QStringLiteral("X"));
    addMedication(siete(712340).toInt(), QStringLiteral("SIETE"), QStringLiteral("X"));
    const QString repetido = QStringLiteral("CÓDIGO MEDICAMENTO YA EXISTENTE");
    // The same seven-digit code is refused for "0" and "1" and accepted for "3". In the last row
    // one is added to the check digit modulo 10, so a 9 becomes 0 and the code keeps seven digits;
    // with a wrong check digit it is no longer the other form of 654321.
    const struct {
        const char* pais;
        QString code;
        QString error;
    } cases[] = {
        {"0", siete(654321), repetido},
        {"1", siete(654321), repetido},
        {"0", QStringLiteral("712340"), repetido},
        {"3", siete(654321), QString()},
        {"0", QString::number(654321 * 10 + (DigitoControl6(654321).value_or(0) + 1) % 10),
         QString()}, // not its check digit
    };
    for (const auto& c : cases) {
        EditorSettings s;
        s.pais = QLatin1String(c.pais);
        // Needed for the seven-digit rows of country "0": without it they would be refused for
        // exceeding 999999, and the duplicate check would not be what the test sees.
        s.integracionCofa = true;
        s.iGestionarInventario = false;
        MedicationEditor e = editor(s);
        e.openNew();
        fillNew(e, c.code);
        const EditorCheck r = e.validate();
        // Accepted rows carry a null QString, which Qt compares equal to an empty one, so one
        // comparison serves both outcomes.
        EXPECT_EQ(r.message, c.error) << c.pais << ' ' << c.code.toStdString();
    }
}

// Each refused row has a single box wrong, and the focus tells which check fired. The reason in
// DESCNOSPD is demanded once "No" has been chosen for the blister; the rows without that choice
// leave it empty and are not refused for it.
TEST_F(EditorTest, BasicBoxesAndBlisterChecksInOrder)
{
    struct Case {
        const char* pvp;
        const char* nombre;
        const char* desc;
        bool blisterNo;
        const char* descNoSpd;
        const char* focus;
    };
    // A negative price and one that is not a number both point to edtPVP, yet the last row passes
    // with the price left empty: an empty price is allowed, a wrong one is not.
    const Case cases[] = {
        {"-1", "N", "D", false, "", "edtPVP"},  {"abc", "N", "D", false, "", "edtPVP"},
        {"1", "", "D", false, "", "edtNombre"}, {"1", "N", "", false, "", "edtDescripcion"},
        {"1", "N", "D", true, "", "DESCNOSPD"}, {"", "N", "D", true, "CREMA", ""},
    };
    for (const Case& c : cases) {
        MedicationEditor e = editor();
        e.openNew();
        e.codigo = QStringLiteral("5001");
        e.pvp = QLatin1String(c.pvp);
        e.nombre = QLatin1String(c.nombre);
        e.descripcion = QLatin1String(c.desc);
        if (c.blisterNo)
            e.clickBlisterNo();
        e.descNoSpd = QLatin1String(c.descNoSpd);
        const EditorCheck r = e.validate();
        EXPECT_EQ(r.focus, QLatin1String(c.focus)) << c.pvp << c.nombre << c.desc;
        EXPECT_EQ(r.ok, QString::fromLatin1(c.focus).isEmpty());
    }
}

// A text longer than its column is refused naming the box and the most it
// holds, never cut: the name stays as the pharmacist sees it.
TEST_F(EditorTest, ATextLongerThanItsColumnIsRefusedNotCut)
{
    // Exactly the length the name column holds. One character more, as in the next row of the
    // table, must tip the result from accepted to refused.
    const QString fifty = QStringLiteral("N").repeated(50);
    // The pointer to member lets one loop write into a different box for each row. A new box needs
    // just a row here, as long as the row expects a refusal.
    const struct {
        const char* what;
        QString MedicationEditor::*field;
        QString text;
        const char* focus; // empty: accepted
        const char* message;
    } cases[] = {
        {"a name of 50", &MedicationEditor::nombre, fifty, "", ""},
        {"a name of 51", &MedicationEditor::nombre, fifty + u'X', "edtNombre",
         "EL TEXTO ES DEMASIADO LARGO: NOMBRE (MAXIMO 50 CARACTERES)"},
        {"a description of 101", &MedicationEditor::descripcion, QStringLiteral("D").repeated(101), "edtDescripcion",
         "EL TEXTO ES DEMASIADO LARGO: DESCRIPCION (MAXIMO 100 CARACTERES)"},
        {"a user description of 201", &MedicationEditor::descUsuario, QStringLiteral("U").repeated(201),
         "edtDescUsuario", "EL TEXTO ES DEMASIADO LARGO: DESCRIPCION USUARIO (MAXIMO 200 CARACTERES)"},
    };
    // Raised before each use, so each row gets a code of its own, from 5201 up, and the variable
    // still holds that code when save() and med() are compared with it.
    int code = 5200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MedicationEditor e = editor();
        e.openNew();
        fillNew(e, QString::number(++code));
        // Written after fillNew() so that the long text replaces the valid one and the remaining
        // boxes stay acceptable.
        e.*c.field = c.text;
        const EditorCheck r = e.validate();
        EXPECT_EQ(r.focus, QLatin1String(c.focus));
        EXPECT_EQ(r.message, QString::fromUtf8(c.message));
        // Refused rows end here. The comparison below reads the name column, which fits because
        // the accepted row is a name; an accepted row for another box would need its own column
        // read back.
        if (!r.ok)
            continue;
        ASSERT_EQ(e.save(), code);
        EXPECT_EQ(med(code).Medicamento, c.text);
    }
}

// A price is typed with a decimal comma, as in Spain, whatever the machine's
// locale; a refusal names the field.
TEST_F(EditorTest, APriceTakesADecimalCommaAndARefusalNamesTheField)
{
    // Comma and point are both the decimal mark, so "1.234" is stored as 1.234 and not as one
    // thousand two hundred and thirty-four. The last entry ends in the letter O instead of a zero,
    // and is refused rather than read as 2.8.
    const struct {
        const char* typed;
        std::optional<double> stored;
    } cases[] = {{"2,80", 2.8}, {"2.80", 2.8}, {"1.234", 1.234}, {"12", 12.0}, {"2,8O", std::nullopt}};
    int code = 5100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        MedicationEditor e = editor();
        e.openNew();
        fillNew(e, QString::number(++code));
        e.pvp = QLatin1String(c.typed);
        const EditorCheck r = e.validate();
        // An ASSERT and not an EXPECT, because the lines below dereference c.stored, which is
        // undefined for the refused row if that row were wrongly accepted.
        ASSERT_EQ(r.ok, c.stored.has_value()) << r.message.toStdString();
        if (!r.ok) {
            EXPECT_EQ(r.focus, QStringLiteral("edtPVP"));
            EXPECT_TRUE(r.message.contains(QStringLiteral("PVP"))) << r.message.toStdString();
            continue;
        }
        ASSERT_EQ(e.save(), code);
        // A price column left null reads as -1, which no row expects, so it shows as a failed
        // comparison instead of an exception.
        EXPECT_DOUBLE_EQ(med(code).PVP.value_or(-1), *c.stored);
    }
}

// Follows one editor through the conditions that switch the units check on and off, calling
// validate() again after each change. Each step relies on the state the previous one left, so the
// order of the clicks matters.
TEST_F(EditorTest, StockManagedNeedsUnitsOfABlisterableCommercialMedication)
{
    EditorSettings s;
    s.iGestionarInventario = true;
    MedicationEditor e = editor(s);
    e.openNew();
    fillNew(e, QStringLiteral("5002"));
    e.clickBlisterSi();
    // Choosing "Si" already sends the focus to the units, before any validation. focusRequest is
    // how the editor asks for this without knowing the window.
    EXPECT_EQ(e.focusRequest, QStringLiteral("edtUnidades"));
    e.unidades = QStringLiteral("0");
    EXPECT_EQ(e.validate().focus, QStringLiteral("edtUnidades"));
    // The units are still "0" here. Marking the entry as an active ingredient is what lifts the
    // refusal, and clickPaNo() below brings the requirement back, which is why 30 units are then
    // entered.
    e.clickPaSi();
    EXPECT_TRUE(e.validate().ok) << "an active-ingredient entry needs no units";
    e.clickPaNo();
    e.unidades = QStringLiteral("30");
    // The free colour needs a text of its own. Picking it with edtColor empty is refused although
    // the units are now right.
    e.clickColour(EditorColour::Libre);
    EXPECT_EQ(e.validate().focus, QStringLiteral("edtColor"));
    e.colorLibre = QStringLiteral("verde");
    // Leaving the box is the step that puts the text in capitals, so "verde" becomes "VERDE" here
    // and not while it is being typed.
    e.leaveColorLibre();
    EXPECT_TRUE(e.validate().ok);
    EXPECT_EQ(e.colorLibre, QStringLiteral("VERDE"));

    // The second half uses a new editor built with the changed settings, to show the same box
    // under the opposite rule.
    s.iGestionarInventario = false;
    MedicationEditor n = editor(s);
    n.openNew();
    fillNew(n, QStringLiteral("5003"));
    n.clickBlisterSi();
    n.unidades = QStringLiteral("abc");
    EXPECT_TRUE(n.validate().ok);
    // With stock management off, unreadable units are no reason to refuse. validate() itself
    // replaces them with "0", so it can change the boxes as well as check them, and a caller that
    // shows the units must refresh them afterwards.
    EXPECT_EQ(n.unidades, QStringLiteral("0"));
}

// Sets nearly the whole pill panel through the clicks and compares the columns one by one, which
// makes this the place to see how a choice on the screen is spread over the row.
TEST_F(EditorTest, ANewMedicationIsStoredAsManual)
{
    MedicationEditor e = editor();
    e.openNew();
    EXPECT_EQ(e.unidades, QStringLiteral("0"));
    EXPECT_TRUE(e.basicEditable());
    EXPECT_EQ(e.caption(), QStringLiteral("NUEVO MEDICAMENTO"));
    fillNew(e, QStringLiteral("5004"));
    e.descUsuario = QStringLiteral("MI NUEVO");
    e.clickBlisterSi();
    e.clickShape(EditorShape::Redonda);
    e.clickColour(EditorColour::Azul);
    e.clickSize(2);
    // Both score marks go into the single column Ranura: with the two toggles on it holds 2, while
    // a row holding 1 opens with just the first one on, as the test of medication 7002 shows.
    e.toggleRanura();
    e.toggleRanura2();
    e.texto = QStringLiteral("AB");
    e.unidades = QStringLiteral("28");
    ASSERT_TRUE(e.validate().ok);
    EXPECT_EQ(e.save(), 5004);
    const MedicationRecord m = med(5004);
    EXPECT_TRUE(m.manual());
    EXPECT_EQ(m.PVP, 2.5);
    EXPECT_EQ(m.DescUsuario, QStringLiteral("MI NUEVO"));
    EXPECT_TRUE(m.Definido);
    EXPECT_TRUE(m.SPD);
    EXPECT_TRUE(m.Comprimido);
    EXPECT_EQ(m.Shape, 1);
    // For a tablet the shape is stored twice, as a number in Shape and as a word in Forma, and the
    // colour likewise as its name and as a colour value. The parts of each pair have to be kept in
    // step.
    EXPECT_EQ(m.Forma, QStringLiteral("REDONDA"));
    EXPECT_EQ(m.Color, QStringLiteral("AZUL"));
    EXPECT_EQ(m.ColorI, QStringLiteral("$00FECEBC"));
    EXPECT_EQ(m.Volumen, 2);
    EXPECT_EQ(m.Ranura, 2);
    EXPECT_EQ(m.TextPastilla, QStringLiteral("AB"));
    EXPECT_EQ(m.Unidades, 28);
    // No text colour was picked, so this is the default that the editor stores on its own.
    EXPECT_EQ(m.ColorT, QStringLiteral("clBlack"));
    EXPECT_EQ(m.IPrinActiv, 0);
}

// iManual 0 marks a medication that came from the file: its code, name and price belong to the
// file, and the editor completes the rest. The test writes into the locked boxes anyway, which a
// window would not allow, to show that neither validate() nor save() takes them up.
TEST_F(EditorTest, AMedicationFromTheFileKeepsItsBasicData)
{
    addMedication(6543210, QStringLiteral("IBU"), QStringLiteral("600"),
                  {{QStringLiteral("iManual"), 0}, {QStringLiteral("PVP"), 3.0}, {QStringLiteral("Unidades"), 0}});
    EditorSettings s;
    // The setting is on and the panel is still expected to be hidden, so for this medication the
    // setting alone is not enough to show it.
    s.iPrinciActiv = 1;
    MedicationEditor e = editor(s);
    ASSERT_TRUE(e.openEdit(6543210));
    EXPECT_FALSE(e.basicEditable());
    EXPECT_FALSE(e.paPanelVisible);
    EXPECT_EQ(e.caption(), QStringLiteral("COMPLETAR MEDICAMENTO"));
    EXPECT_FALSE(e.blisterSi || e.blisterNo) << "not defined: no choice on";
    EXPECT_TRUE(e.unidades.isEmpty()) << "0 units show empty";
    // The row has no user description, so the box is filled with name and description joined by a
    // space. save() must recognise that text as derived and leave the column empty, or the row
    // would keep an old text after the file renames the medicine.
    EXPECT_EQ(e.descUsuario, QStringLiteral("IBU 600"));
    e.nombre = QStringLiteral("CHANGED");
    // A new medication with a negative price is refused. Here the box is not editable, so the
    // value is neither checked nor written, and the stored price stays 3.0.
    e.pvp = QStringLiteral("-5");
    e.clickBlisterNo();
    e.descNoSpd = QStringLiteral("JARABE");
    ASSERT_TRUE(e.validate().ok) << "the basic boxes are not checked when not editable";
    e.save();
    const MedicationRecord m = med(6543210);
    EXPECT_EQ(m.Medicamento, QStringLiteral("IBU"));
    EXPECT_EQ(m.PVP, 3.0);
    EXPECT_TRUE(m.DescUsuario.isEmpty()) << "the display text equal to name and description is not stored";
    EXPECT_TRUE(m.Definido);
    EXPECT_FALSE(m.SPD);
    EXPECT_EQ(m.DescNoSPD, QStringLiteral("JARABE"));
    EXPECT_FALSE(m.manual());
}

// A medication known to be blisterable whose data is still to complete
// opens with EMBLISTABLE "Si" ticked and the pill's panel to fill, not with
// neither choice on.
TEST_F(EditorTest, ABlisterableMedicationToCompleteOpensWithSiTicked)
{
    // SPD is given as 1 and Definido is left out, which is the combination under test. Medication
    // 6543210 in the test above is given neither, and opens with no choice ticked.
    addMedication(6543211, QStringLiteral("METFORMINA"), QStringLiteral("850 MG"),
                  {{QStringLiteral("iManual"), 0}, {QStringLiteral("SPD"), 1}, {QStringLiteral("Unidades"), 60}});
    MedicationEditor e = editor();
    ASSERT_TRUE(e.openEdit(6543211));
    EXPECT_EQ(e.caption(), QStringLiteral("COMPLETAR MEDICAMENTO"));
    EXPECT_TRUE(e.blisterSi);
    EXPECT_FALSE(e.blisterNo);
    EXPECT_TRUE(e.detailVisible) << "the pill's panel to complete";
    EXPECT_EQ(e.unidades, QStringLiteral("60"));
}

// In capsule mode the shape buttons take on another meaning: the Octogonal button is captioned
// "BLANDA" and selects the soft capsule. The test follows that double meaning through the picture,
// the save and the opening of the row again.
TEST_F(EditorTest, ASoftCapsuleAndItsPicture)
{
    addMedication(7001, QStringLiteral("CAPS"), QStringLiteral("X"), {{QStringLiteral("iManual"), 1}});
    MedicationEditor e = editor();
    ASSERT_TRUE(e.openEdit(7001));
    e.clickBlisterSi();
    e.clickCapsula();
    EXPECT_EQ(e.shape, EditorShape::Capsular);
    EXPECT_FALSE(e.tabletShapesVisible);
    EXPECT_EQ(e.shapeCaption(EditorShape::Octogonal), QStringLiteral("BLANDA"));
    EXPECT_EQ(e.pictureShapeCode(), 3);
    e.clickShape(EditorShape::Octogonal);
    // The picture has its own numbering, apart from the Shape column: the soft capsule is picture
    // 7 but is stored as Shape 3. Do not use one number in place of the other.
    EXPECT_EQ(e.pictureShapeCode(), 7);
    EXPECT_FALSE(e.picture().isNull());
    e.unidades = QStringLiteral("10");
    ASSERT_TRUE(e.validate().ok);
    e.save();
    const MedicationRecord m = med(7001);
    EXPECT_EQ(m.Shape, 3);
    // A capsule leaves Forma empty, unlike a tablet, so Shape has to be read together with
    // Capsula. That pair is enough for the next editor to open the row as a soft capsule again.
    EXPECT_TRUE(m.Forma.isEmpty());
    EXPECT_TRUE(m.Capsula);
    EXPECT_FALSE(m.Comprimido);

    MedicationEditor again = editor();
    ASSERT_TRUE(again.openEdit(7001));
    EXPECT_TRUE(again.capsula);
    EXPECT_EQ(again.shape, EditorShape::Octogonal);
    EXPECT_EQ(again.pictureShapeCode(), 7);
    // The second click changes which shapes are offered and not what the medication is: capsula
    // stays on until a tablet is really chosen.
    again.clickCapsula();
    EXPECT_TRUE(again.tabletShapesVisible) << "a second click shows the tablet shapes again";
    EXPECT_TRUE(again.capsula);
}

TEST_F(EditorTest, NotBlisterableKeepsUnitsAndGroup)
{
    // A fully defined tablet, so that opening it shows the way back from the columns to the
    // choices: Shape 1 becomes Redonda, "ROJA" becomes Roja and Ranura 1 becomes the first score
    // mark alone.
    addMedication(7002, QStringLiteral("A"), QStringLiteral("B"),
                  {{QStringLiteral("Unidades"), 14},
                   {QStringLiteral("IdMedAgru"), QStringLiteral("G1")},
                   {QStringLiteral("Definido"), true},
                   {QStringLiteral("SPD"), true},
                   {QStringLiteral("Comprimido"), true},
                   {QStringLiteral("Shape"), 1},
                   {QStringLiteral("Color"), QStringLiteral("ROJA")},
                   {QStringLiteral("Volumen"), 1},
                   {QStringLiteral("Ranura"), 1},
                   {QStringLiteral("ColorT"), QStringLiteral("clRed")}});
    MedicationEditor e = editor();
    ASSERT_TRUE(e.openEdit(7002));
    EXPECT_TRUE(e.blisterSi);
    EXPECT_TRUE(e.detailVisible);
    EXPECT_EQ(e.shape, EditorShape::Redonda);
    EXPECT_EQ(e.colour, EditorColour::Roja);
    // The row is given the colour's name and no value for either half, and the half still comes
    // out red.
    EXPECT_EQ(e.colorD, QColor(255, 0, 0));
    EXPECT_EQ(e.volumen, 1);
    EXPECT_TRUE(e.ranura);
    EXPECT_FALSE(e.ranura2);
    EXPECT_EQ(e.colorT, QColor(255, 0, 0));
    EXPECT_EQ(e.unidades, QStringLiteral("14"));
    // The group is changed before "No" is chosen. For a medication that is not blisterable the
    // save leaves units and group as they were, so G1 stays and this G2 is dropped.
    e.grupo = QStringLiteral("G2");
    e.clickBlisterNo();
    e.descNoSpd = QStringLiteral("FUERA");
    ASSERT_TRUE(e.validate().ok);
    e.save();
    const MedicationRecord m = med(7002);
    EXPECT_EQ(m.Unidades, 14);
    EXPECT_EQ(m.IdMedAgru, QStringLiteral("G1"));
    EXPECT_FALSE(m.SPD);
}

// The halves and the named colour are kept in line in both directions: a swatch that matches a
// named colour selects that name, and one that matches none switches the choice to the free
// colour.
TEST_F(EditorTest, SwatchesBringTheColourChoiceInLine)
{
    MedicationEditor e = editor();
    e.openNew();
    e.clickBlisterSi();
    EXPECT_EQ(e.colour, EditorColour::Blanca);
    e.setSwatch(EditorSwatch::ColorI, MedicationEditor::namedColour(EditorColour::Amarilla));
    EXPECT_EQ(e.colorD, MedicationEditor::namedColour(EditorColour::Amarilla)) << "a tablet's right half follows";
    EXPECT_EQ(e.colour, EditorColour::Amarilla);
    // Changes the right half alone, so the halves now differ and no named colour fits. The choice
    // falls to Libre, which enables its text box and asks for the focus there, since that text is
    // now required.
    e.setSwatch(EditorSwatch::ColorD, QColor(10, 20, 30));
    EXPECT_EQ(e.colour, EditorColour::Libre);
    EXPECT_TRUE(e.colorLibreEnabled);
    EXPECT_EQ(e.focusRequest, QStringLiteral("edtColor"));
    e.linkHalves();
    EXPECT_EQ(e.colorD, e.colorI);
}

// Two workstations with one medication open: a save writes only what this
// editor changed, so another's change of other columns (its units) stays; a
// column both changed, or a medication removed meanwhile, is not written
// over: nothing written, said, and the row opened again shows it.
TEST_F(EditorTest, ASaveNeverRevertsNorRecreatesWhatAnotherWorkstationSaved)
{
    addMedication(7010, QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG"),
                  {{QStringLiteral("iManual"), 1},
                   {QStringLiteral("SPD"), 1},
                   {QStringLiteral("Definido"), 1},
                   {QStringLiteral("Unidades"), 28},
                   {QStringLiteral("Comprimido"), 1}});
    // Changes the row by direct SQL behind the open editor. Each change below must come between
    // openEdit() and save(), because the conflict exists just in that interval.
    OtherWorkstation other;
    const QVariantMap where{{QStringLiteral("id"), 7010}};

    MedicationEditor a = editor();
    ASSERT_TRUE(a.openEdit(7010));
    other.exec(QStringLiteral("UPDATE Medicamento SET Unidades = 30 WHERE idMedicamento = :id"), where);
    // The editor still holds the 28 units it read, while the row already says 30. Writing all the
    // boxes back would restore 28; since the text on the pill is the one thing changed here, the
    // units stay at 30.
    a.texto = QStringLiteral("E20");
    ASSERT_TRUE(a.validate().ok);
    EXPECT_EQ(a.save(), 7010);
    EXPECT_EQ(med(7010).TextPastilla, QStringLiteral("E20"));
    EXPECT_EQ(med(7010).Unidades, 30) << "the other's save stays";

    // Opened afresh, so its starting point is the row as it is now, with 30 units, and the earlier
    // changes do not count as conflicts.
    MedicationEditor b = editor();
    ASSERT_TRUE(b.openEdit(7010));
    other.exec(QStringLiteral("UPDATE Medicamento SET SPD = 0, DescNoSPD = 'JARABE' WHERE idMedicamento = :id"), where);
    b.clickBlisterNo();
    b.descNoSpd = QStringLiteral("GOTAS");
    // Both sides changed DescNoSPD, one to JARABE and the other to GOTAS. A return of 0 means
    // nothing was written, and refusal() holds the text to show. validate() is not called first,
    // which shows that the conflict is found by save() itself.
    EXPECT_EQ(b.save(), 0);
    EXPECT_TRUE(b.refusal().contains(QStringLiteral("OTRO PUESTO")));
    EXPECT_EQ(med(7010).DescNoSPD, QStringLiteral("JARABE"));

    MedicationEditor c = editor();
    ASSERT_TRUE(c.openEdit(7010));
    other.exec(QStringLiteral("DELETE FROM Medicamento WHERE idMedicamento = :id"), where);
    c.texto = QStringLiteral("X");
    EXPECT_EQ(c.save(), 0);
    EXPECT_TRUE(c.refusal().contains(QStringLiteral("BORRADO EN OTRO PUESTO")));
    // Uses find() because med() would throw for a missing row, and a missing row is the expected
    // result: the save must not insert the deleted medication again.
    EXPECT_FALSE(MedicationStore(dm->mainDb()).find(7010).has_value());
}

// The other workstation of the two-program editor tests: a program of its
// own on the same program folder opens medication `args[0]` in the editor
// and accepts it as `args[1]` says: "look" changes nothing, "size N" picks
// pill size N, "blue" the blue colour.
TEST(MedicationEditorPeer, Run)
{
    // An ordinary run of the whole test program has no peer role, so the test skips itself. It
    // does its work when another test starts it through runPeer().
    if (peerRole().isEmpty())
        GTEST_SKIP() << "run by the two-program tests only";
    const QStringList args = peerArguments();
    setExecutableNameOverride(QStringLiteral("Qorv"));
    {
        // Declared inside a block of its own so that the data module is closed before the
        // executable name is put back below. The name has to be set before the module opens.
        TDM other;
        ASSERT_EQ(other.Open(), OpenStatus::Opened);
        MedicationEditor e(MedicationStore(other.mainDb()), EditorSettings());
        ASSERT_TRUE(e.openEdit(args.value(0).toInt()));
        // "size 1" splits into "size" and "1", the second being the pill size. "look" matches
        // neither branch, so the editor accepts the row exactly as it was opened.
        const QStringList what = args.value(1).split(u' ');
        if (what.value(0) == QLatin1String("size"))
            e.clickSize(what.value(1).toInt());
        else if (what.value(0) == QLatin1String("blue"))
            e.clickColour(EditorColour::Azul);
        ASSERT_TRUE(e.validate().ok);
        EXPECT_EQ(e.save(), args.value(0).toInt()) << e.refusal().toStdString();
    }
    setExecutableNameOverride(QString());
}

// A blisterable medication whose pill columns are blank shows the editor's
// defaults (an oval white tablet): two workstations that open it and accept
// it as shown change nothing and are not refused; a change of one column
// keeps the other's change of another, and the same column changed at both
// is refused at the second.
TEST_F(EditorTest, BlankPillColumnsShownAsTheDefaultsAreNotAChange)
{
    addMedication(7020, QStringLiteral("ATENOLOL"), QStringLiteral("50 MG"),
                  {{QStringLiteral("iManual"), 1},
                   {QStringLiteral("SPD"), 1},
                   {QStringLiteral("Definido"), 1},
                   {QStringLiteral("Unidades"), 28}});
    // Runs the peer test above as a separate program and collects its output, so that a failure
    // over there is reported here with its text.
    const auto otherWorkstation = [](const char* what) {
        QString said;
        EXPECT_TRUE(runPeer(QStringLiteral("MedicationEditorPeer.Run"), QStringLiteral("editor"),
                            {QStringLiteral("7020"), QLatin1String(what)}, &said))
            << said.toStdString();
    };
    struct Case {
        const char* what;
        const char* otherDoes;
        std::function<void(MedicationEditor&)> aDoes;
        bool saved;
    };
    // The rows share medication 7020 and build on each other, so their order matters. "both look"
    // needs the pill columns still blank and must come first. The second leaves Volumen 1 and
    // AMARILLA. In the third the peer then turns the colour blue, and the red chosen here is
    // refused.
    const Case cases[] = {
        {"both look", "look", [](MedicationEditor&) {}, true},
        {"another column", "size 1", [](MedicationEditor& e) { e.clickColour(EditorColour::Amarilla); }, true},
        {"the same column", "blue", [](MedicationEditor& e) { e.clickColour(EditorColour::Roja); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened before the peer runs, so this editor works from the older row, as a window left
        // open at the first workstation would.
        MedicationEditor a = editor();
        ASSERT_TRUE(a.openEdit(7020));
        otherWorkstation(c.otherDoes);
        // Read after the peer has saved and before this editor does. In the refused case it
        // therefore holds the peer's blue, the value that must still be there afterwards.
        const MedicationRecord before = med(7020);
        c.aDoes(a);
        ASSERT_TRUE(a.validate().ok);
        EXPECT_EQ(a.save(), c.saved ? 7020 : 0);
        EXPECT_EQ(a.refusal().isEmpty(), c.saved) << a.refusal().toStdString();
        const MedicationRecord after = med(7020);
        if (QLatin1String(c.what) == QLatin1String("both look")) {
            EXPECT_TRUE(after.Forma.isEmpty()) << "a look writes nothing";
            EXPECT_TRUE(after.Color.isEmpty());
            EXPECT_FALSE(after.Volumen.has_value());
        } else if (c.saved) {
            EXPECT_EQ(after.Volumen, 1) << "the other's change stays";
            EXPECT_EQ(after.Color, QStringLiteral("AMARILLA"));
        } else {
            EXPECT_EQ(after.Color, before.Color) << "the other's colour stays";
        }
    }
}

} // namespace
} // namespace qorv::test
