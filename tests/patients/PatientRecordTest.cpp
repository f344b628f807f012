// The patient record's logic on the real schema: the generated reference,
// the checks in their order, change detection, and what a save writes,
// column by column, with its one access-log row.
#include "base/db/Database.h"
#include "base/db/DatabaseTexts.h"
#include "patients/PatientFolder.h"
#include "patients/PatientRecord.h"
#include "support/data/DataFixture.h"
#include "support/data/OtherWorkstation.h"

#include <QDir>
#include <QFile>

#include <array>

namespace qorv::test {
namespace {

// Two helpers are checked from tables, then PatientRecord against a database. Its tests follow one
// path: nuevo() or cargar() gives a FichaEntries, the test changes it as the screen would,
// ValidarFicha names the first check that fails, HayCambiosFicha compares with what was loaded,
// and GuardarFicha writes the row; stored() and accessLog() then read the database. textoEditado
// tells the record that the user typed into a field, which some checks depend on. A record is
// built from settings, so a test sets those before it calls record(), and reported errors collect
// in messages.
TEST(InicialesNombre, TakesThreeLettersInUpperCase)
{
    // Three words or more give their first letters, and a name with fewer is filled up from its
    // last word: ana lopez gives A and LO, ana b only AB. Blanks at the ends or doubled between
    // words make no empty word.
    const std::pair<const char*, const char*> cases[] = {
        {"maria", "MAR"},           {"  Jo  ", "JO"}, {"ana lopez", "ALO"}, {"Ana  Lopez Ruiz", "ALR"}, {"ana b", "AB"},
        {"juan de la cruz", "JDL"}, {"", ""},
    };
    for (const auto& [name, want] : cases)
        EXPECT_EQ(InicialesNombre(QString::fromUtf8(name)), QString::fromUtf8(want)) << name;
}

// What the record shows by the country, the province's association, the
// sales interface, the workshop mode and stock management.
TEST(VisibilidadFicha, FollowsTheSettings)
{
    // The rows with both provinces marked show what the country does: the United Kingdom gets PLAN
    // COFGU and TSI but not COFG, and Portugal only TSI of the three. In Spain province 20 brings
    // COFG and province 19 the other two.
    struct Case {
        const char* what;
        const char* pais;
        bool prov19, prov20, cofa, todo, inventario;
        // inventory, COFG, PLAN COFGU, TSI, last sale, care-home id, INTERFACES
        std::array<bool, 7> shown;
    } cases[] = {
        {"fresh Spanish install",
         "0",
         false,
         false,
         false,
         false,
         true,
         {true, false, false, false, false, false, false}},
        {"province 20", "0", false, true, false, false, true, {true, true, false, false, false, false, false}},
        {"province 19", "0", true, false, false, false, true, {true, false, true, true, false, false, false}},
        {"sales interface", "0", false, false, true, false, true, {true, false, false, false, true, false, true}},
        {"workshop mode", "0", false, false, false, true, true, {true, false, false, false, false, true, true}},
        {"no stock management",
         "0",
         false,
         true,
         false,
         false,
         false,
         {false, true, false, false, false, false, false}},
        {"United Kingdom", "3", true, true, false, false, true, {true, false, true, true, false, false, false}},
        {"Portugal", "1", true, true, true, false, true, {true, false, false, true, true, false, true}},
    };
    for (const Case& c : cases) {
        FichaSettings s;
        s.pais = QString::fromLatin1(c.pais);
        s.provincia19Marcada = c.prov19;
        s.provincia20Marcada = c.prov20;
        s.integracionCofa = c.cofa;
        s.gestionarInventario = c.inventario;
        // The workshop mode is an argument of its own, not a setting. INTERFACES is on in the rows
        // where the last sale or the care-home id is on, and off in the others.
        const FichaVisibilidad v = VisibilidadFicha(s, c.todo);
        // Has to follow the order of shown: the arrays are compared by position, and with bools
        // alone the compiler cannot notice two swapped entries.
        const std::array<bool, 7> got{v.controlInventario, v.cofg,       v.planCofgu, v.tsi,
                                      v.interfazVentas,    v.idPaciResi, v.interfaces};
        EXPECT_EQ(got, c.shown) << c.what;
    }
}

class PatientRecordTest : public DataModuleTest {
protected:
    FichaSettings settings;

    // Each call builds a separate record, so one test can hold several open at once. mostrarError
    // stands in for the message box and keeps a pointer to the fixture, so a record must not
    // outlive it.
    std::unique_ptr<PatientRecord> record()
    {
        auto r = std::make_unique<PatientRecord>(*dm, settings);
        r->mostrarError = [this](const QString& m) { messages.append(m); };
        return r;
    }
    // Fills the four entries that a new record lacks to pass its checks, those of steps 1, 2, 3
    // and 7, and leaves the rest as they came. It works on its own copy of the entries.
    static FichaEntries valid(FichaEntries e)
    {
        e.setText(QStringLiteral("Nombre"), QStringLiteral("ANA LOPEZ"));
        e.setText(QStringLiteral("Telefono"), QStringLiteral("600000000"));
        e.setText(QStringLiteral("DNI"), QStringLiteral("12345678Z"));
        e.fechaNacimiento = QDate(1950, 5, 6);
        return e;
    }
    QVariant stored(int id, const QString& column)
    {
        // SQL cannot bind a column name, so it is put into the text between quotes; the id is
        // bound as a value.
        return dm->fgleerdato(QStringLiteral("SELECT \"%1\" FROM Paciente WHERE idPaciente = :id").arg(column),
                              {{QStringLiteral("id"), id}});
    }
    // "accion|operacion|patient" per access-log row.
    QStringList accessLog()
    {
        QStringList out;
        for (const auto& r :
             dm->rows(QStringLiteral("SELECT Accion, Operacion, refPaciente FROM LOPD_Auditoria ORDER BY IdAudit")))
            out << r.value(QStringLiteral("Accion")).toString() + u'|' + r.value(QStringLiteral("Operacion")).toString()
                    + u'|' + r.value(QStringLiteral("refPaciente")).toString();
        return out;
    }
    QStringList messages;
};

// A patient made from a load file is stored born 1 January 1900, its birth
// date not known: opened, the record says nothing of it and saves as it
// stands. A date missing, or that date typed over a real one, is refused.
TEST_F(PatientRecordTest, TheUnknownBirthDateOfALoadFilesPatientIsKeptAsStored)
{
    // Step 0 means that the checks passed. 1 January 1900 gives 0 when it was loaded and left
    // alone, but 9 when typed over 6 May 1950, so the check has to know the loaded value and not
    // only the entry.
    const struct {
        const char* what;
        QVariant stored;
        QDate typed; // invalid: left as loaded
        bool warnedOnOpening;
        int step;
    } cases[] = {
        {"unknown, left as stored", QDate(1900, 1, 1), QDate(), false, 0},
        {"unknown, a real one typed", QDate(1900, 1, 1), QDate(1944, 3, 2), false, 0},
        {"none stored", QVariant(), QDate(), true, 7},
        {"before it stored", QDate(1899, 12, 31), QDate(), true, 9},
        {"a real one stored, that date typed", QDate(1950, 5, 6), QDate(1900, 1, 1), false, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The DNI is made from the row count before the insert, which grows by one with each case,
        // so no two of these patients share a number and the uniqueness check stays out of the
        // way.
        const int id = addPatient(
            QStringLiteral("ANA LOPEZ"),
            {{QStringLiteral("Telefono"), QStringLiteral("Desconocido")},
             {QStringLiteral("DNI"), QStringLiteral("DNI-") + QString::number(count(QStringLiteral("Paciente")))},
             {QStringLiteral("FechaNacimiento"), c.stored}});
        auto r = record();
        FichaEntries e;
        QStringList warnings;
        ASSERT_TRUE(r->cargar(id, e, &warnings));
        // Opening warns when there is no date and for 31 December 1899, one day before the date
        // that stands for unknown, but not for that date itself.
        EXPECT_EQ(warnings.contains(QStringLiteral("INTRODUCIR FECHA VALIDA")), c.warnedOnOpening)
            << warnings.join('|').toStdString();
        if (c.typed.isValid())
            e.fechaNacimiento = c.typed;
        const FichaCheck check = r->ValidarFicha(e);
        EXPECT_EQ(check.step, c.step) << check.message.toStdString();
    }
}

TEST_F(PatientRecordTest, GeneratedReferenceByCountryAndProvince)
{
    struct Case {
        const char *pais, *cp;
        bool marked;
        const char *cf, *want;
    } cases[] = {
        {"0", "28", false, "", "42"},   {"1", "19", true, "12", "42"}, {"0", "19", true, "12", "0012042ALR"},
        {"0", "19", false, "12", "42"}, {"0", "x", true, "12", "42"},  {"0", "19", true, "123456", "123456042ALR"},
    };
    // Only country 0, postcode 19 and the mark together give the long form: 12 is padded to 0012,
    // 42 to 042, and the name adds ALR, so 0012042ALR. A code of six digits is not cut, which
    // gives 123456042ALR. In the other rows the patient number stands alone.
    for (const Case& c : cases) {
        settings.pais = QLatin1String(c.pais);
        settings.ofCP = QLatin1String(c.cp);
        settings.provincia19Marcada = c.marked;
        settings.ofCF = QLatin1String(c.cf);
        // The record is built inside the loop, after the settings of the case are in place.
        EXPECT_EQ(record()->GenerarRefPaciente(42, QStringLiteral("ana lopez ruiz")), QLatin1String(c.want))
            << c.pais << " " << c.cp;
    }
    settings = FichaSettings();
    // Without the long form the number is neither padded nor cut, and the name plays no part.
    EXPECT_EQ(record()->GenerarRefPaciente(12345, QStringLiteral("x")), QStringLiteral("12345"));
}

TEST_F(PatientRecordTest, ChecksRunInOrderAndNameTheirField)
{
    // Holds the values that later cases run into: the DNI, the reference, and care-home number R1
    // within category 3.
    const int other = addPatient(QStringLiteral("OTRO"),
                                 {{QStringLiteral("DNI"), QStringLiteral("11111111H")},
                                  {QStringLiteral("refPaciente"), QStringLiteral("TAKEN")},
                                  {QStringLiteral("IDPaResi"), QStringLiteral("R1")},
                                  {QStringLiteral("CodCategoria"), 3}});
    ASSERT_GT(other, 0);
    // control is the screen field at fault; it is empty when the checks pass and also for step 19.
    // change gets the record and the settings too, because some outcomes depend on what was typed,
    // on a photo just taken or on the country.
    struct Case {
        const char* what;
        int step;
        const char* control;
        std::function<void(FichaEntries&, PatientRecord&, FichaSettings&)> change;
    };
    const QList<Case> cases{
        {"valid", 0, "", [](FichaEntries&, PatientRecord&, FichaSettings&) {}},
        {"name blank", 1, "edtPacienteNombre",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) {
             // Blanks alone count as no name. The phone is emptied as well, yet step 1 is
             // expected: the first failure is the one reported, so the order of the checks
             // matters.
             e.setText(QStringLiteral("Nombre"), QStringLiteral("   "));
             e.setText(QStringLiteral("Telefono"), QString());
         }},
        {"phone empty", 2, "edtPacienteTelefono",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) {
             e.setText(QStringLiteral("Telefono"), QString());
             e.setText(QStringLiteral("DNI"), QString());
         }},
        {"DNI empty", 3, "edtPacienteDNI",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) {
             e.setText(QStringLiteral("DNI"), QStringLiteral(" "));
         }},
        {"DNI of 10 in Spain", 4, "edtPacienteDNI",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) {
             // Ten characters, one more than the valid 12345678Z. The length is held against it
             // only in Spain: the next case sets country 3 and the same text passes.
             e.setText(QStringLiteral("DNI"), QStringLiteral("123456789A"));
         }},
        {"DNI of 10 elsewhere", 0, "",
         [](FichaEntries& e, PatientRecord&, FichaSettings& s) {
             e.setText(QStringLiteral("DNI"), QStringLiteral("123456789A"));
             s.pais = QStringLiteral("3");
         }},
        {"DNI taken and typed", 5, "edtPacienteDNI",
         [](FichaEntries& e, PatientRecord& r, FichaSettings&) {
             e.setText(QStringLiteral("DNI"), QStringLiteral("11111111H"));
             // The search for another patient with this DNI is made only when the field is marked
             // as typed. Without this call the same number passes, as the next case shows.
             r.textoEditado(QStringLiteral("DNI"));
         }},
        {"DNI taken, not typed", 0, "",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) {
             e.setText(QStringLiteral("DNI"), QStringLiteral("11111111H"));
         }},
        {"reference taken, blanks aside", 6, "edtPacienteRef",
         [](FichaEntries& e, PatientRecord& r, FichaSettings&) {
             // Blanks are taken out before the comparison, so TA KEN meets the stored TAKEN.
             // Letter case does count: in the next case taken is a different reference and is
             // free.
             e.setText(QStringLiteral("refPaciente"), QStringLiteral("TA KEN"));
             r.textoEditado(QStringLiteral("refPaciente"));
         }},
        {"reference differs in case", 0, "",
         [](FichaEntries& e, PatientRecord& r, FichaSettings&) {
             e.setText(QStringLiteral("refPaciente"), QStringLiteral("taken"));
             r.textoEditado(QStringLiteral("refPaciente"));
         }},
        {"no birth date", 7, "edtFecha",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) { e.fechaNacimiento = QDate(); }},
        {"born today", 8, "edtFecha",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) { e.fechaNacimiento = QDate::currentDate(); }},
        {"born 1 January 1900", 9, "edtFecha",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) { e.fechaNacimiento = QDate(1900, 1, 1); }},
        {"photo on labels without a photo", 10, "IfotoBlis",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) { e.fotoBlis = true; }},
        {"photo just taken", 0, "",
         [](FichaEntries& e, PatientRecord& r, FichaSettings&) {
             // fotoBlis alone fails at step 10 in the case before. setCargaFoto tells the record
             // that a photo has just been taken, and that is enough.
             e.fotoBlis = true;
             r.setCargaFoto(true);
         }},
        {"programme evaluation date unreadable", 11, "FEvaluacion",
         [](FichaEntries& e, PatientRecord&, FichaSettings& s) {
             s.provincia20Marcada = true;
             // The text has the right shape, but February has no day 31. The programme checks
             // apply with province 20 marked: filled-in prm without a date fails there and passes
             // when the mark is missing.
             e.fEvaluacion = QStringLiteral("31/02/2024");
         }},
        {"programme data without its date", 11, "FEvaluacion",
         [](FichaEntries& e, PatientRecord&, FichaSettings& s) {
             s.provincia20Marcada = true;
             e.prm = QStringLiteral("Duplicidad");
         }},
        {"programme data outside the programme", 0, "",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) { e.prm = QStringLiteral("Duplicidad"); }},
        {"interface date unreadable", 12, "FinterFaceter",
         [](FichaEntries& e, PatientRecord&, FichaSettings& s) {
             s.integracionCofa = true;
             e.fInterfaceTer = QStringLiteral("32/13/2024 10:00:00");
         }},
        {"interface date empty mask", 0, "",
         [](FichaEntries& e, PatientRecord&, FichaSettings& s) {
             s.integracionCofa = true;
             // An untouched input mask still holds its separators and blanks. It must read as no
             // date rather than as a wrong one, here with the blanks and in the next case nearly
             // without them.
             e.fInterfaceTer = QStringLiteral("  /  /       :  :  ");
         }},
        {"interface date empty mask as the screen's field reads it", 0, "",
         [](FichaEntries& e, PatientRecord&, FichaSettings& s) {
             s.integracionCofa = true;
             e.fInterfaceTer = QStringLiteral("// ::");
         }},
        {"device without serial", 13, "DeviceSerial1",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) { e.deviceToma = 1; }},
        {"device without alarm", 14, "TAlarma",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) {
             e.deviceToma = 1;
             e.setText(QStringLiteral("DeviceSerial"), QStringLiteral("ABC123"));
             // A new record already has an alarm that passes steps 14 and 15, since the case for
             // step 18 leaves it alone and gets that far. It therefore has to be emptied here.
             e.talarma.clear();
         }},
        {"device alarm not a number", 15, "TAlarma",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) {
             e.deviceToma = 1;
             e.setText(QStringLiteral("DeviceSerial"), QStringLiteral("ABC123"));
             // The second character is the letter o, not a zero, so the text is filled in but is
             // no number.
             e.talarma = QStringLiteral("2o");
         }},
        {"device without first take", 18, "PrimeraToma",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) {
             e.deviceToma = 1;
             e.setText(QStringLiteral("DeviceSerial"), QStringLiteral("ABC123"));
             // Serial and alarm are in order, so the checks get as far as the first take, where -1
             // means that none is chosen.
             e.primeraToma = -1;
         }},
        {"care-home number used in the category", 19, "",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) {
             e.setText(QStringLiteral("IDPaResi"), QStringLiteral("R1"));
             // A care-home number has to be unique only within its category: R1 is taken in 3 and
             // free in 4.
             e.codCategoria = 3;
         }},
        {"care-home number of another category", 0, "",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) {
             e.setText(QStringLiteral("IDPaResi"), QStringLiteral("R1"));
             e.codCategoria = 4;
         }},
        {"care-home number with its quote and wildcard as text", 0, "",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) {
             // Joined into the SQL text, the OR 1=1 could match the patient inserted above and
             // give step 19. Handled as a value it is just a number that nobody has.
             e.setText(QStringLiteral("IDPaResi"), QStringLiteral("\" OR 1=1 OR \"%"));
         }},
        {"name longer than its column", 20, "edtPacienteNombre",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) {
             e.setText(QStringLiteral("Nombre"), QStringLiteral("N").repeated(51));
         }},
        {"a NUL typed into the name", 20, "edtPacienteNombre",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) {
             // QString keeps a NUL in the middle of a text along with what follows, so the check
             // has to look at each character and cannot take the zero for the end.
             e.setText(QStringLiteral("Nombre"), QStringLiteral("ANA") + QChar(0) + QStringLiteral("LOPEZ"));
         }},
        {"a control character pasted into the notes", 20, "MemoNotas",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) {
             e.setText(QStringLiteral("Notas"), QStringLiteral("Toma con agua") + QChar(0x1b) + QStringLiteral("[2J"));
         }},
        {"letters of any script, emojis, quotes and lines in the notes", 0, "",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) {
             e.setText(QStringLiteral("Nombre"), QString::fromUtf8("JOSÉ O'NEILL \"PEPE\" ΑΘΗΝΑ 李 😀"));
             // Carriage return, line feed and tab are control characters as well, but they belong
             // in a note and must pass, unlike the escape character above.
             e.setText(QStringLiteral("Notas"), QStringLiteral("Primera linea\r\nSegunda\tcon tabulador"));
         }},
        {"minutes not a number", 20, "TTomasVal",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) { e.tTomasVal = QStringLiteral("veinte"); }},
        {"take times the reader cannot read", 20, "DBGrid6",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) {
             // A readable text has four digits for the time, a bar, the kind, a bar and an
             // optional caption, with semicolons between takes: 0730|0|AYUNAS;2300|3| is one with
             // a caption.
             e.horasDosis = QStringLiteral("08:00 desayuno, 20:00 cena");
         }},
        {"a take time that is no time", 20, "DBGrid6",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) { e.horasDosis = QStringLiteral("0800|0|;2560|2|"); }},
        {"a take of a kind outside the list", 20, "DBGrid6",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) { e.horasDosis = QStringLiteral("0800|0|;1900|7|"); }},
        {"take times with a caption", 0, "",
         [](FichaEntries& e, PatientRecord&, FichaSettings&) {
             e.horasDosis = QStringLiteral("0730|0|AYUNAS;2300|3|");
         }},
    };
    for (const Case& c : cases) {
        // Back to the defaults for each case; a country or province left over from the case before
        // would change which checks apply.
        settings = FichaSettings();
        auto r = record();
        // These first entries are thrown away. This pass only lets the case make its changes to
        // settings, which have to be known before the record under test is built.
        FichaEntries e = valid(r->nuevo());
        c.change(e, *r, settings);
        r = std::make_unique<PatientRecord>(*dm, settings); // settings changed by the case
        FichaEntries again = valid(r->nuevo());
        // The change is made again because the marks for typed text and for the photo went with
        // the first record. A case must therefore give the same result when it is run twice.
        c.change(again, *r, settings);
        const FichaCheck check = r->ValidarFicha(again);
        EXPECT_EQ(check.step, c.step) << c.what << ": " << check.message.toStdString();
        EXPECT_EQ(check.control, QLatin1String(c.control)) << c.what;
    }
    // The message of a text too long names its field.
    auto r = record();
    FichaEntries e = valid(r->nuevo());
    // 101 characters are too many for this field. The message has to use the caption the user
    // knows, EMAIL MEDICO, and not the column name, while tab says on which page the field is.
    e.setText(QStringLiteral("MedicoEmail"), QStringLiteral("m").repeated(101));
    const FichaCheck long_ = r->ValidarFicha(e);
    EXPECT_EQ(long_.step, 20);
    EXPECT_TRUE(long_.message.contains(QStringLiteral("EMAIL MEDICO"))) << long_.message.toStdString();
    EXPECT_EQ(long_.tab, QStringLiteral("TSContacto"));
    // So does the refusal of a control character.
    e = valid(r->nuevo());
    e.setText(QStringLiteral("Notas"), QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    // The expected text comes from the shared function, so new wording does not break the test,
    // but a wrong field name does.
    EXPECT_EQ(r->ValidarFicha(e).message, TextoCaracterDeControl(QStringLiteral("NOTAS")));
    // So does the message of a date that is missing or no date.
    e = valid(r->nuevo());
    e.fechaNacimiento = QDate();
    EXPECT_EQ(r->ValidarFicha(e).message, QStringLiteral("INTRODUCIR FECHA VALIDA: FECHA NACIMIENTO"));

    // Unreadable take times are refused, the kind with the screen's own
    // words, and never reach the row.
    e = valid(r->nuevo());
    // Both times are valid and so is kind 0; the 7 alone is outside the list.
    e.horasDosis = QStringLiteral("0800|0|;1900|7|");
    EXPECT_TRUE(r->ValidarFicha(e).message.startsWith(QStringLiteral("EL TIPO UTILIZADO NO ESTA EN LA LISTA")))
        << r->ValidarFicha(e).message.toStdString();
    e.horasDosis = QStringLiteral("8 y 20");
    EXPECT_EQ(r->ValidarFicha(e).tab, QStringLiteral("TSCargas"));
}

TEST_F(PatientRecordTest, ANewPatientIsStoredColumnByColumnWithOneAccessLogRow)
{
    auto r = record();
    FichaEntries e = valid(r->nuevo());
    // Defaults of a new record.
    EXPECT_TRUE(e.activo);
    EXPECT_TRUE(e.controlInventario);
    EXPECT_EQ(e.deviceToma, 0);
    EXPECT_EQ(e.numMediporBlister, 0);
    EXPECT_EQ(e.icarporToma, 0);
    EXPECT_EQ(e.itieneTrata, 1);
    // The four usual takes, kinds 0 to 3, each without a caption. The same text is expected in
    // HORASDOSIS after the save, as the test leaves it alone.
    EXPECT_EQ(e.horasDosis, QStringLiteral("0800|0|;1200|1|;1900|2|;2300|3|"));
    // All the blanks go, the inner one too, so the row gets A1.
    e.setText(QStringLiteral("refPaciente"), QStringLiteral(" A 1 "));
    e.setText(QStringLiteral("MedicoNombre"), QStringLiteral("DR. O'HARA"));
    e.setText(QStringLiteral("Notas"), QStringLiteral("línea 1\nlínea 2"));
    // The captions are joined with semicolons and the empty ones keep their place, which gives
    // MAÑANA;;;; for five of them.
    e.lt[0] = QStringLiteral("MAÑANA");
    e.codCategoria = 2;
    // A text of the user's own is stored behind a fixed prefix: Otros#algo propio.
    e.prm = QStringLiteral("algo propio");
    e.tTomasVal = QStringLiteral("45");
    // Held as text with a decimal point and stored as the number 80.5. The minutes and the alarm,
    // 45 and 15, change from text to number in the same way.
    e.jCumpliBlister = QStringLiteral("80.5");
    e.talarma = QStringLiteral("15");
    // Both numbers share one column, joined with a semicolon: 600;700.
    e.numerosTelefono = {QStringLiteral("600"), QStringLiteral("700")};
    // Entered as day, month and year, stored with the year first: 05/03/2024 becomes 2024-03-05,
    // with the time behind a T.
    e.fInterfaceTer = QStringLiteral("05/03/2024 10:11:12");
    // A photo taken before the first save moves with the folder.
    ASSERT_TRUE(QDir().mkpath(r->carpeta()));
    QFile photo(QDir(r->carpeta()).filePath(QStringLiteral("FOTOPaciente.jpg")));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write("jpeg");
    photo.close();

    ASSERT_TRUE(r->ValidarFicha(e).ok());
    ASSERT_TRUE(r->GuardarFicha(e, QStringLiteral("NUEVO PACIENTE")));
    const int id = r->idPaciente();
    ASSERT_GT(id, 0);
    // An empty QVariant means that the column must be NULL, not zero or an empty text, which is
    // why the loop below tests it in a branch of its own.
    const std::pair<const char*, QVariant> want[] = {
        {"refPaciente", QStringLiteral("A1")},
        {"Nombre", QStringLiteral("ANA LOPEZ")},
        {"DNI", QStringLiteral("12345678Z")},
        {"Telefono", QStringLiteral("600000000")},
        {"MedicoNombre", QStringLiteral("DR. O'HARA")},
        {"Notas", QStringLiteral("línea 1\nlínea 2")},
        {"FechaNacimiento", QStringLiteral("1950-05-06T00:00:00")},
        {"FechaAlta", dbDate(QDate::currentDate())},
        {"FechaBaja", QVariant()},
        {"Varon", 1},
        {"Iactivo", 1},
        {"IConInven", 1},
        {"IFotoBlis", 0},
        {"CodCategoria", 2},
        {"CodAgruEsp", QVariant()},
        {"DeviceToma", 0},
        {"NumMediporBlister", 0},
        {"ICarporToma", 0},
        {"ItieneTrata", 1},
        {"DescTomas", QStringLiteral("MAÑANA;;;;")},
        {"PRMIni", QStringLiteral("Otros#algo propio")},
        {"TTomasVal", 45},
        {"JCumpliBlister", 80.5},
        {"TAlarma", 15},
        {"NumerosTelefono", QStringLiteral("600;700")},
        {"FIntefaceTer", QStringLiteral("2024-03-05T10:11:12")},
        {"HORASDOSIS", QStringLiteral("0800|0|;1200|1|;1900|2|;2300|3|")},
        {"NumeroUltimaCargaRealizada", 0},
        {"cbPetiquetas", QVariant()},
    };
    for (const auto& [column, value] : want) {
        if (value.isValid()) {
            EXPECT_EQ(stored(id, QLatin1String(column)), value) << column;
        } else {
            EXPECT_TRUE(stored(id, QLatin1String(column)).isNull()) << column;
        }
    }
    // The whole log is compared, so the save may add just this row. It carries the number that the
    // patient receives during that same save.
    EXPECT_EQ(accessLog(), QStringList{QStringLiteral("NUEVO PACIENTE|ALTA|") + QString::number(id)});
    EXPECT_TRUE(QFile::exists(QDir(RutaFicherosPaciente(*dm, id)).filePath(QStringLiteral("FOTOPaciente.jpg"))));
    // An unsaved record keeps its files in a folder of its own and not under number 0, so nothing
    // may turn up there.
    EXPECT_FALSE(QFileInfo::exists(RutaFicherosPaciente(*dm, 0)));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(PatientRecordTest, AGeneratedReferenceThatIsTakenGetsTheFirstFreeNumber)
{
    // The next patient will be number 3: its generated reference is taken,
    // and so is the first suffix.
    addPatient(QStringLiteral("UNO"), {{QStringLiteral("refPaciente"), QStringLiteral("3")}});
    addPatient(QStringLiteral("DOS"), {{QStringLiteral("refPaciente"), QStringLiteral("3-1")}});
    auto r = record();
    FichaEntries e = valid(r->nuevo());
    ASSERT_TRUE(r->GuardarFicha(e, QStringLiteral("NUEVO PACIENTE")));
    EXPECT_EQ(r->idPaciente(), 3);
    EXPECT_EQ(stored(3, QStringLiteral("refPaciente")), QStringLiteral("3-2"));
    // The save writes the reference it settled on back into the entries, so the screen and the row
    // agree.
    EXPECT_EQ(e.text(QStringLiteral("refPaciente")), QStringLiteral("3-2"));
    // The clash is reported although the save succeeds, so a message alone does not mean that
    // nothing was written.
    EXPECT_EQ(messages, QStringList{QStringLiteral("YA EXISTE OTRO PACIENTE CON LA MISMA REFERENCIA")});
}

TEST_F(PatientRecordTest, AcceptingWritesOneAccessLogRowOfTheRightKind)
{
    const int id = addPatient(QStringLiteral("ANA LOPEZ"),
                              {{QStringLiteral("refPaciente"), QStringLiteral("R1")},
                               {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
                               {QStringLiteral("Telefono"), QStringLiteral("600")},
                               {QStringLiteral("FechaNacimiento"), QDate(1950, 5, 6)}});
    auto r = record();
    FichaEntries e;
    ASSERT_TRUE(r->cargar(id, e));
    EXPECT_FALSE(r->HayCambiosFicha(e)) << "a record loaded and not touched has no change";
    // Saving without a change succeeds and is logged as a look, CONSULTA. Only the second save,
    // with the longer name, gives a MODIFICACION row.
    ASSERT_TRUE(r->GuardarFicha(e, QStringLiteral("FICHA PACIENTE")));
    e.setText(QStringLiteral("Nombre"), QStringLiteral("ANA LOPEZ RUIZ"));
    r->textoEditado(QStringLiteral("Nombre"));
    EXPECT_TRUE(r->HayCambiosFicha(e));
    ASSERT_TRUE(r->GuardarFicha(e, QStringLiteral("FICHA PACIENTE")));
    EXPECT_EQ(stored(id, QStringLiteral("Nombre")), QStringLiteral("ANA LOPEZ RUIZ"));
    EXPECT_FALSE(r->HayCambiosFicha(e)) << "after a save the record matches its row";
    const QString n = QString::number(id);
    EXPECT_EQ(accessLog(),
              (QStringList{QStringLiteral("FICHA PACIENTE|CONSULTA|") + n,
                           QStringLiteral("FICHA PACIENTE|MODIFICACION|") + n}));
}

// Two workstations with one record open: a save writes only the columns it
// changed, so another's save of other columns stays; a column both changed,
// or a patient deleted meanwhile, is not written over: said, nothing written.
TEST_F(PatientRecordTest, ASaveWritesOnlyItsChangesAndNeverOverAnotherWorkstations)
{
    const int id = addPatient(QStringLiteral("ANA LOPEZ"),
                              {{QStringLiteral("refPaciente"), QStringLiteral("R1")},
                               {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
                               {QStringLiteral("Telefono"), QStringLiteral("600")},
                               {QStringLiteral("FechaNacimiento"), QDate(1950, 5, 6)}});
    const QVariantMap where{{QStringLiteral("id"), id}};
    OtherWorkstation other;
    // Does both things that typing does on the screen: the new text goes into the entries and the
    // record learns that the field was edited.
    const auto rename = [](PatientRecord& r, FichaEntries& e, const char* name) {
        e.setText(QStringLiteral("Nombre"), QString::fromUtf8(name));
        r.textoEditado(QStringLiteral("Nombre"));
    };

    auto a = record();
    FichaEntries e;
    ASSERT_TRUE(a->cargar(id, e));
    // Comes after cargar, so the record still holds phone 600. A save that wrote all of its
    // columns would put 600 back over 611.
    other.exec(QStringLiteral("UPDATE Paciente SET Telefono = '611' WHERE idPaciente = :id"), where);
    rename(*a, e, "ANA LOPEZ RUIZ");
    ASSERT_TRUE(a->GuardarFicha(e, QStringLiteral("FICHA PACIENTE")));
    EXPECT_EQ(stored(id, QStringLiteral("Nombre")), QStringLiteral("ANA LOPEZ RUIZ"));
    EXPECT_EQ(stored(id, QStringLiteral("Telefono")), QStringLiteral("611")) << "the other's save stays";

    auto b = record();
    ASSERT_TRUE(b->cargar(id, e));
    // Now both change one column: the record loaded ANA LOPEZ RUIZ, the row has since become ANA
    // LOPEZ GIL, and a third name is to be saved. The stored value no longer matches the loaded
    // one, so the save must stop.
    other.exec(QStringLiteral("UPDATE Paciente SET Nombre = 'ANA LOPEZ GIL' WHERE idPaciente = :id"), where);
    rename(*b, e, "ANA MARIA LOPEZ");
    // Emptied here so that the count of one below belongs to this refusal alone.
    messages.clear();
    EXPECT_FALSE(b->GuardarFicha(e, QStringLiteral("FICHA PACIENTE")));
    // A caller learns from this that the row was changed from outside, which the false result
    // alone does not say.
    EXPECT_TRUE(b->cambiadaFuera());
    EXPECT_EQ(stored(id, QStringLiteral("Nombre")), QStringLiteral("ANA LOPEZ GIL"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(QStringLiteral("OTRO PUESTO"))) << messages.first().toStdString();

    auto c = record();
    ASSERT_TRUE(c->cargar(id, e));
    other.exec(QStringLiteral("DELETE FROM Paciente WHERE idPaciente = :id"), where);
    rename(*c, e, "ANA");
    // Taken right before the save, so the comparison at the end shows that the refused save left
    // no trace in the log, not even a look.
    const QStringList logged = accessLog();
    EXPECT_FALSE(c->GuardarFicha(e, QStringLiteral("FICHA PACIENTE"))) << "nothing saved is not reported as saved";
    EXPECT_TRUE(c->cambiadaFuera());
    EXPECT_EQ(count(QStringLiteral("Paciente")), 0);
    EXPECT_EQ(accessLog(), logged);
}

// The patient pseudonymised at another workstation while this one has its
// record open: a save of a field the pseudonymisation left as it was (so no
// column changed under it) is refused as for a patient deleted outright,
// checked inside the write, and writes nothing to the row without a person.
TEST_F(PatientRecordTest, ASaveForAPatientPseudonymisedElsewhereMeanwhileIsRefusedAndWritesNothing)
{
    const int id = addPatient(QStringLiteral("ANA LOPEZ"),
                              {{QStringLiteral("refPaciente"), QStringLiteral("R1")}, {QStringLiteral("Iactivo"), 1}});
    auto r = record();
    FichaEntries e;
    ASSERT_TRUE(r->cargar(id, e));
    // The number of medicines a blister takes: a pseudonymisation leaves it.
    e.numMediporBlister = 5;
    const QStringList logged = accessLog();
    messages.clear();
    OtherWorkstation other;
    {
        // The change goes in when the main connection begins its next transaction, after the
        // record was loaded and after anything the save looks up beforehand. A check made before
        // the transaction would still find an active patient.
        AtNextBegin meanwhile(dm->mainDb(), [&] {
            other.exec(
                QStringLiteral("UPDATE Paciente SET Iactivo = 2, Nombre = 'XXXXXXX XXXXXXX' WHERE idPaciente = :id"),
                {{QStringLiteral("id"), id}});
        });
        EXPECT_FALSE(r->GuardarFicha(e, QStringLiteral("FICHA PACIENTE")));
        // Had the change not gone in during the save, the refusal would have another cause and the
        // test would say nothing about this moment.
        EXPECT_TRUE(meanwhile.fired());
    }
    EXPECT_TRUE(r->cambiadaFuera());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(QStringLiteral("ELIMINADO EN OTRO PUESTO")))
        << messages.first().toStdString();
    // The patient's row still exists, so the column that the save meant to write is where a
    // wrongly accepted save would show.
    EXPECT_NE(stored(id, QStringLiteral("NumMediporBlister")).toInt(), 5);
    EXPECT_EQ(stored(id, QStringLiteral("Nombre")), QStringLiteral("XXXXXXX XXXXXXX"));
    EXPECT_EQ(accessLog(), logged);
}

TEST_F(PatientRecordTest, EachKindOfControlIsSeenAsAChange)
{
    const int id = addPatient(QStringLiteral("ANA"),
                              {{QStringLiteral("refPaciente"), QStringLiteral("R1")},
                               {QStringLiteral("FechaNacimiento"), QDate(1950, 5, 6)},
                               {QStringLiteral("CodCategoria"), 2},
                               {QStringLiteral("Talarma"), 20}});
    // The changes are made in the entries alone, without textoEditado, so the record has to find
    // them by comparing values.
    const QList<std::pair<const char*, std::function<void(FichaEntries&)>>> changes{
        {"text", [](FichaEntries& e) { e.setText(QStringLiteral("Alergias"), QStringLiteral("POLEN")); }},
        {"reference with blanks only",
         [](FichaEntries& e) { e.setText(QStringLiteral("refPaciente"), QStringLiteral("R 2")); }},
        {"birth date", [](FichaEntries& e) { e.fechaNacimiento = QDate(1950, 5, 7); }},
        {"sex", [](FichaEntries& e) { e.mujer = !e.mujer; }},
        {"activity", [](FichaEntries& e) { e.activo = false; }},
        {"category", [](FichaEntries& e) { e.codCategoria = QVariant(); }},
        {"index", [](FichaEntries& e) { e.numMediporBlister = 4; }},
        {"take captions", [](FichaEntries& e) { e.lt[3] = QStringLiteral("NOCHE"); }},
        {"web",
         [](FichaEntries& e) {
             e.pacienteWeb = true;
             e.pacienteWebTocado = true;
         }},
        {"alarm", [](FichaEntries& e) { e.talarma = QStringLiteral("25"); }},
        {"take times", [](FichaEntries& e) { e.horasDosis = QStringLiteral("0900|0|;1300|1|;2000|2|;2300|3|"); }},
    };
    for (const auto& [what, change] : changes) {
        // A fresh record for each change, so that a kind which goes unnoticed cannot pass on the
        // strength of the one before.
        auto r = record();
        FichaEntries e;
        ASSERT_TRUE(r->cargar(id, e));
        EXPECT_FALSE(r->HayCambiosFicha(e)) << what;
        change(e);
        EXPECT_TRUE(r->HayCambiosFicha(e)) << what;
    }
    // Equal blanks-aside reference is no change.
    auto r = record();
    FichaEntries e;
    ASSERT_TRUE(r->cargar(id, e));
    // Compared without its blanks this is the loaded R1. In the list above R 2 does count, because
    // it becomes R2.
    e.setText(QStringLiteral("refPaciente"), QStringLiteral(" R1 "));
    EXPECT_FALSE(r->HayCambiosFicha(e));
}

TEST_F(PatientRecordTest, TakeTimesThatCannotBeUsedAreRefusedAndAnUnreadableStoredTextIsSaid)
{
    // Kind 0 may come only once, so breakfast at 0800 and at 0900 fails. Two kinds at 0800 fail
    // too, while kind 4 at a time of its own passes beside the others.
    const struct {
        const char* name;
        const char* horas;
        bool ok;
    } cases[] = {
        {"four takes", "0800|0|;1200|1|;1900|2|;2300|3|", true},
        {"a free take beside them", "0800|0|;1000|4|MEDIA;1200|1|", true},
        {"breakfast twice", "0800|0|;0900|0|", false},
        {"two takes at one time", "0800|0|;0800|4|", false},
        {"not a take text", "08:00 desayuno", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = record();
        FichaEntries e = valid(r->nuevo());
        e.horasDosis = QLatin1String(c.horas);
        const FichaCheck check = r->ValidarFicha(e);
        EXPECT_EQ(check.ok(), c.ok) << check.message.toStdString();
        if (!c.ok) {
            EXPECT_EQ(check.control, QStringLiteral("DBGrid6"));
            EXPECT_FALSE(check.message.isEmpty());
        }
    }
    // Written straight into the table, past the checks that would refuse such take times.
    const int id = addPatient(QStringLiteral("ANA"),
                              {{QStringLiteral("FechaNacimiento"), QDate(1950, 5, 6)},
                               {QStringLiteral("Telefono"), QStringLiteral("600000000")},
                               {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
                               {QStringLiteral("HORASDOSIS"), QStringLiteral("8h;12h")}});
    auto r = record();
    FichaEntries e;
    QStringList warnings;
    ASSERT_TRUE(r->cargar(id, e, &warnings));
    // The birth date is in place, so the take times are the one thing to warn about.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("HORAS DE TOMA"))) << warnings.first().toStdString();
    EXPECT_FALSE(r->ValidarFicha(e).ok());
    // Opening and checking only report the problem; the row keeps its text as it was.
    EXPECT_EQ(stored(id, QStringLiteral("HORASDOSIS")).toString(), QStringLiteral("8h;12h"));
}

TEST_F(PatientRecordTest, TheCloudEnrolmentChangesOnlyWhenActivarWasClicked)
{
    const int id = addPatient(QStringLiteral("ANA"),
                              {{QStringLiteral("FechaNacimiento"), QDate(1950, 5, 6)},
                               {QStringLiteral("Telefono"), QStringLiteral("600000000")},
                               {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
                               {QStringLiteral("PacienteWEB"), 1}});
    {
        // The WEB tab hidden: the record shows the patient unticked.
        auto r = record();
        FichaEntries e;
        ASSERT_TRUE(r->cargar(id, e));
        e.pacienteWeb = false;
        // Another field changes so that the save has something to write. The unticked web entry
        // must not go along with it.
        e.setText(QStringLiteral("Alergias"), QStringLiteral("POLEN"));
        ASSERT_TRUE(r->GuardarFicha(e, QStringLiteral("FICHA PACIENTE")));
        EXPECT_EQ(stored(id, QStringLiteral("PacienteWEB")).toInt(), 1);
    }
    auto r = record();
    FichaEntries e;
    ASSERT_TRUE(r->cargar(id, e));
    e.pacienteWeb = false;
    // This mark is the difference from the save above: with it the same unticked entry takes the
    // column from 1 to 0.
    e.pacienteWebTocado = true;
    ASSERT_TRUE(r->GuardarFicha(e, QStringLiteral("FICHA PACIENTE")));
    EXPECT_EQ(stored(id, QStringLiteral("PacienteWEB")).toInt(), 0);
}

TEST_F(PatientRecordTest, EachNewRecordHasAFolderOfItsOwnGoneWhenNotSaved)
{
    // Declared outside the block because the path is needed after the records that own the folders
    // are gone.
    QString abandoned;
    {
        auto a = record();
        auto b = record();
        a->nuevo();
        b->nuevo();
        EXPECT_NE(a->carpeta(), b->carpeta());
        abandoned = a->carpeta();
        QFile f(QDir(abandoned).filePath(QStringLiteral("CONSENTIMIENTO.docx")));
        // Opening a file for writing fails when its folder is missing, so this also shows that a
        // new record's folder is already on disk.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        // The next new patient does not inherit it.
        EXPECT_TRUE(DocumentosPaciente(b->carpeta()).isEmpty());
    }
    // Both records ended with the block without being saved. The folder goes with its record even
    // though there is a file in it.
    EXPECT_FALSE(QFileInfo::exists(abandoned));
    auto r = record();
    FichaEntries e = valid(r->nuevo());
    QFile f(QDir(r->carpeta()).filePath(QStringLiteral("INFORME.pdf")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Read before the save, because afterwards carpeta() gives the patient's permanent folder and
    // the working path could not be checked.
    const QString working = r->carpeta();
    ASSERT_TRUE(r->GuardarFicha(e, QStringLiteral("FICHA PACIENTE")));
    EXPECT_FALSE(QFileInfo::exists(working));
    EXPECT_EQ(r->carpeta(), RutaFicherosPaciente(*dm, r->idPaciente()));
    EXPECT_EQ(DocumentosPaciente(r->carpeta()), QStringList{QStringLiteral("INFORME.pdf")});
}

TEST_F(PatientRecordTest, DeviceSettingsMarkTheLastCloudLoadForANewSynchronisation)
{
    const int id = addPatient(QStringLiteral("ANA"), {{QStringLiteral("FechaNacimiento"), QDate(1950, 5, 6)}});
    addLoad(id, {{QStringLiteral("idWEBRecarga"), QStringLiteral("W1")}});
    auto r = record();
    FichaEntries e;
    ASSERT_TRUE(r->cargar(id, e));
    EXPECT_FALSE(r->HayCambiosFicha(e));
    EXPECT_EQ(count(QStringLiteral("RecargaSync")), 0);
    e.setText(QStringLiteral("DeviceSerial"), QStringLiteral("ABC123"));
    // HayCambiosFicha does more than compare: after a change to the device settings it adds the
    // RecargaSync row itself, before any save. For untouched entries it adds none, as the count of
    // 0 above shows.
    EXPECT_TRUE(r->HayCambiosFicha(e));
    EXPECT_EQ(count(QStringLiteral("RecargaSync")), 1);
}

TEST_F(PatientRecordTest, InactivePatientsKeepTheDayTheyLeft)
{
    const int leftBefore = addPatient(QStringLiteral("A"),
                                      {{QStringLiteral("Iactivo"), 0},
                                       {QStringLiteral("FechaBaja"), QDate(2020, 5, 1)},
                                       {QStringLiteral("FechaNacimiento"), QDate(1950, 5, 6)}});
    const int leavesNow = addPatient(QStringLiteral("B"), {{QStringLiteral("FechaNacimiento"), QDate(1950, 5, 6)}});
    for (int id : {leftBefore, leavesNow}) {
        auto r = record();
        FichaEntries e;
        ASSERT_TRUE(r->cargar(id, e));
        e.activo = false;
        // The first patient is inactive already, so without the note its save would have no change
        // to write and could not put the date at risk.
        e.setText(QStringLiteral("Notas"), QStringLiteral("x"));
        ASSERT_TRUE(r->GuardarFicha(e, QStringLiteral("FICHA")));
    }
    // The day of leaving is written once: the patient who left on 1 May 2020 keeps that date
    // through a later save, and the one who leaves now gets today's.
    EXPECT_EQ(stored(leftBefore, QStringLiteral("FechaBaja")), QStringLiteral("2020-05-01T00:00:00"));
    EXPECT_EQ(dbToDate(stored(leavesNow, QStringLiteral("FechaBaja"))), QDate::currentDate());
    EXPECT_EQ(stored(leavesNow, QStringLiteral("Iactivo")), 0);
}

TEST_F(PatientRecordTest, ACareHomeFillsOnlyTheEmptyFields)
{
    insert(QStringLiteral("TabMaestras"),
           {{QStringLiteral("CodTab"), 0},
            {QStringLiteral("Codigo"), 5},
            {QStringLiteral("Descripcion"), QStringLiteral("RESIDENCIA SOL")},
            {QStringLiteral("iTipoCategoria"), 1},
            {QStringLiteral("Direccion"), QStringLiteral("CALLE SOL 1")},
            {QStringLiteral("email"), QStringLiteral("sol@res")},
            {QStringLiteral("Telefono"), QStringLiteral("910")},
            {QStringLiteral("medico"), QStringLiteral("DR SOL")}});
    // Has no iTipoCategoria, unlike the home above, so it is no care home and its address NO must
    // not reach the record.
    insert(QStringLiteral("TabMaestras"),
           {{QStringLiteral("CodTab"), 0},
            {QStringLiteral("Codigo"), 6},
            {QStringLiteral("Descripcion"), QStringLiteral("DOMICILIO")},
            {QStringLiteral("Direccion"), QStringLiteral("NO")}});
    auto r = record();
    FichaEntries e = r->nuevo();
    // Filled in beforehand so that the home's own number, 910, meets a field with content; 600 has
    // to stay.
    e.setText(QStringLiteral("Telefono"), QStringLiteral("600"));
    e.codCategoria = 6;
    r->rellenarDesdeCategoria(e);
    EXPECT_TRUE(e.text(QStringLiteral("Direccion")).isEmpty());
    // The same entries go on to the second category. Had the first one filled the address, that
    // text would now keep CALLE SOL 1 out.
    e.codCategoria = 5;
    r->rellenarDesdeCategoria(e);
    EXPECT_EQ(e.text(QStringLiteral("Direccion")), QStringLiteral("CALLE SOL 1"));
    EXPECT_EQ(e.text(QStringLiteral("Email")), QStringLiteral("sol@res"));
    EXPECT_EQ(e.text(QStringLiteral("Telefono")), QStringLiteral("600"));
    EXPECT_EQ(e.text(QStringLiteral("MedicoNombre")), QStringLiteral("DR SOL"));

    const QList<TCodigos> billing{TCodigos(7, QStringLiteral("A")), TCodigos(9, QStringLiteral("B"))};
    // The result is the code itself, 9, and not its position in the list. A code that is not
    // listed, or no code, gives an invalid QVariant instead of falling back to an entry.
    EXPECT_EQ(PatientRecord::grupoFacturacionDe(9, billing), QVariant(9));
    EXPECT_FALSE(PatientRecord::grupoFacturacionDe(8, billing).isValid());
    EXPECT_FALSE(PatientRecord::grupoFacturacionDe(QVariant(), billing).isValid());
}

TEST_F(PatientRecordTest, ADatabaseErrorLeavesNothingWritten)
{
    auto r = record();
    FichaEntries e = valid(r->nuevo());
    // Past the checks, the database still refuses a text wider than its column.
    e.setText(QStringLiteral("CodRelPaci"), QStringLiteral("c").repeated(60));
    // ValidarFicha is not called, so the failure comes from the write itself. The patient and the
    // access-log row stand or fall together: neither may remain.
    EXPECT_FALSE(r->GuardarFicha(e, QStringLiteral("NUEVO PACIENTE")));
    EXPECT_EQ(count(QStringLiteral("Paciente")), 0);
    EXPECT_EQ(count(QStringLiteral("LOPD_Auditoria")), 0);
    EXPECT_EQ(messages.size(), 1);
    // The record still counts as new after the failure, not as a stored patient.
    EXPECT_TRUE(r->modeNew());
}

} // namespace
} // namespace qorv::test
