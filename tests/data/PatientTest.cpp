/*
 * Checks how the data module finds and selects patients, against a database that a fixture fills
 * afresh for each test. The tests go through two layers: the module's selection routines, which
 * also set the current patient, and the patient type's own static finders, which hand back an
 * object and are called without the module. Several tests change rows with plain SQL between two
 * lookups, so that a result kept from an earlier read would show up as a wrong answer. The name
 * search is run both before and after the stored search text exists, and must list the same
 * patients each time.
 */
#include "data/DataModule.h"
#include "support/data/DataFixture.h"

#include <gtest/gtest.h>

using namespace qorv;

class DataPatientSelect : public test::DataModuleTest {
protected:
    // The base SetUp has to run first, because addPatient needs the database it prepares. Juan and
    // Ana are added without an active flag and count as active; the third patient is stored with
    // the flag at 0.
    void SetUp() override
    {
        DataModuleTest::SetUp();
        juan = addPatient(QStringLiteral("JUAN PÉREZ"),
                          {{QStringLiteral("refPaciente"), QStringLiteral("R-57")},
                           {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
                           {QStringLiteral("Telefono"), QStringLiteral("600111222")}});
        ana = addPatient(QStringLiteral("Ana Núñez"),
                         {{QStringLiteral("refPaciente"), QStringLiteral("R-58")},
                          {QStringLiteral("DNI"), QStringLiteral("87654321X")}});
        inactive = addPatient(QStringLiteral("MARIANO"),
                              {{QStringLiteral("Iactivo"), 0}, {QStringLiteral("DNI"), QStringLiteral("11111111H")}});
    }
    // Real ids replace these zeros in SetUp. The case tables below use 0 for "no patient", so a
    // stored id must never be 0.
    int juan = 0, ana = 0, inactive = 0;
};

// The routines share one signature, so a table of member pointers runs them through the same
// checks. Matching is exact: neither another letter case nor a leading part of the value finds the
// row, while an inactive patient is still found.
TEST_F(DataPatientSelect, EachSelectByRoutineFindsByItsColumnExactly)
{
    struct Case {
        const char* what;
        bool (TDM::*select)(const QString&);
        QString argument;
        int expected; // 0: nothing selected
    } cases[] = {
        {"id", &TDM::Paciente_SelByID, QString::number(ana), ana},
        {"id not a number", &TDM::Paciente_SelByID, QStringLiteral("2x"), 0},
        {"reference", &TDM::Paciente_SelByREF, QStringLiteral("R-57"), juan},
        {"reference other case", &TDM::Paciente_SelByREF, QStringLiteral("r-57"), 0},
        {"DNI", &TDM::Paciente_SelByDNI, QStringLiteral("87654321X"), ana},
        {"DNI other case", &TDM::Paciente_SelByDNI, QStringLiteral("87654321x"), 0},
        {"DNI part", &TDM::Paciente_SelByDNI, QStringLiteral("8765"), 0},
        {"inactive by DNI", &TDM::Paciente_SelByDNI, QStringLiteral("11111111H"), inactive},
        {"telephone", &TDM::Paciente_SelByTLF, QStringLiteral("600111222"), juan},
        {"unknown", &TDM::Paciente_SelByTLF, QStringLiteral("0"), 0},
    };
    for (const Case& c : cases) {
        // Without a patient selected beforehand, the failing cases would pass even if a failed
        // lookup left the previous selection in place.
        ASSERT_TRUE(dm->Paciente_SelByID(QString::number(juan))); // something current before each call
        const bool found = (dm.get()->*c.select)(c.argument);
        EXPECT_EQ(found, c.expected != 0) << c.what;
        EXPECT_EQ(dm->idPacienteActivo(), c.expected) << c.what;
        if (c.expected) {
            // An ASSERT, since the next lines dereference the pointer; a null one ends the test
            // here instead of crashing it.
            ASSERT_NE(dm->Paciente(), nullptr) << c.what;
            EXPECT_EQ(dm->Paciente()->id, c.expected) << c.what;
            EXPECT_EQ(dm->Paciente()->ref, QString::number(c.expected)) << c.what; // the id, not refPaciente
        } else {
            EXPECT_EQ(dm->Paciente(), nullptr) << c.what; // a failed selection leaves none
        }
    }
}

TEST_F(DataPatientSelect, SelectedPatientShowsTheRowItWasReadFrom)
{
    ASSERT_TRUE(dm->Paciente_SelByREF(QStringLiteral("R-58")));
    EXPECT_EQ(dm->Paciente()->nombre, QStringLiteral("Ana Núñez"));
    EXPECT_EQ(dm->Paciente()->Iactivo, 1);
    // The column is stored as DNI and asked for as dni, so the letter case of a column name does
    // not matter.
    EXPECT_EQ(dm->pacienteValue(QStringLiteral("dni")).toString(), QStringLiteral("87654321X"));
    EXPECT_EQ(dm->pacienteRow().value(QStringLiteral("refPaciente")).toString(), QStringLiteral("R-58"));
    // The text is no column name, and it must raise an error instead of reaching the database as
    // part of a statement.
    EXPECT_THROW(dm->pacienteValue(QStringLiteral("Nombre; DROP TABLE Paciente")), DatabaseError);
    // A patient added after start is found at once.
    const int late = addPatient(QStringLiteral("NUEVO"), {{QStringLiteral("DNI"), QStringLiteral("22")}});
    EXPECT_TRUE(dm->Paciente_SelByDNI(QStringLiteral("22")));
    EXPECT_EQ(dm->idPacienteActivo(), late);
}

TEST_F(DataPatientSelect, ASelectionRepeatedReadsThePatientAsHeIsNow)
{
    // The lookups run again and again (once a blister in a category run):
    // each reads the row as it is at that moment, whatever was written,
    // added or deleted since the last one, and a lookup that found nothing
    // leaves no reader open.
    const QString id = QString::number(ana);
    ASSERT_TRUE(dm->Paciente_SelByID(id));
    EXPECT_EQ(dm->Paciente()->nombre, QStringLiteral("Ana Núñez"));
    dm->rows(QStringLiteral("UPDATE Paciente SET Nombre = 'ANA N', Iactivo = 0 WHERE idPaciente = :p"),
             {{QStringLiteral("p"), ana}});
    ASSERT_TRUE(dm->Paciente_SelByID(id));
    EXPECT_EQ(dm->Paciente()->nombre, QStringLiteral("ANA N"));
    EXPECT_EQ(dm->Paciente()->Iactivo, 0);
    // These two lookups fail on the same arguments that must succeed once the row is added below,
    // so a remembered miss would be caught.
    EXPECT_FALSE(dm->Paciente_SelByID(QStringLiteral("999")));
    EXPECT_FALSE(dm->Paciente_SelByREF(QStringLiteral("R-99")));
    // The id is given explicitly so that the new row answers to exactly the id and reference that
    // were just not found.
    const int late = addPatient(
        QStringLiteral("TARDE"),
        {{QStringLiteral("idPaciente"), 999}, {QStringLiteral("refPaciente"), QStringLiteral("R-99")}});
    ASSERT_EQ(late, 999);
    EXPECT_TRUE(dm->Paciente_SelByID(QStringLiteral("999")));
    EXPECT_EQ(dm->Paciente()->nombre, QStringLiteral("TARDE"));
    EXPECT_TRUE(dm->Paciente_SelByREF(QStringLiteral("R-99")));
    EXPECT_EQ(dm->idPacienteActivo(), 999);
    dm->rows(QStringLiteral("DELETE FROM Paciente WHERE idPaciente = 999"));
    EXPECT_FALSE(dm->Paciente_SelByID(QStringLiteral("999")));
    EXPECT_FALSE(dm->Paciente_SelByREF(QStringLiteral("R-99")));
    // Nothing is left open: the table can take a new column at once.
    dm->rows(QStringLiteral("ALTER TABLE Paciente ADD COLUMN Extra INTEGER"));
    // The lookup has run before with the table's old columns and must still work now that the
    // table has one more.
    ASSERT_TRUE(dm->Paciente_SelByID(id));
    EXPECT_EQ(dm->Paciente()->nombre, QStringLiteral("ANA N"));
}

TEST_F(DataPatientSelect, ALookupGivesTheRowsValuesAsStoredWhateverTheirKind)
{
    // Rows whose name or flag hold what an old or hand-edited database may
    // hold: each lookup gives them back as they stand, a Null name as a null
    // text, an empty one as empty, and a flag that is no whole number as the
    // variant's conversion makes it.
    const auto put = [this](const QString& setSql, const QString& dni) {
        const int id = addPatient(QStringLiteral("X"), {{QStringLiteral("DNI"), dni}});
        dm->rows(QStringLiteral("UPDATE Paciente SET %1 WHERE idPaciente = :p").arg(setSql),
                 {{QStringLiteral("p"), id}});
        return id;
    };
    const int nullName = put(QStringLiteral("Nombre = NULL"), QStringLiteral("D1"));
    const int emptyName = put(QStringLiteral("Nombre = ''"), QStringLiteral("D2"));
    // The bytes are the character codes of ANA, so the lookup must turn a blob into that text.
    const int bytesName = put(QStringLiteral("Nombre = X'414E41'"), QStringLiteral("D3"));
    const int nullFlag = put(QStringLiteral("Iactivo = NULL"), QStringLiteral("D4"));
    const int realFlag = put(QStringLiteral("Iactivo = 2.6"), QStringLiteral("D5"));
    const int textFlag = put(QStringLiteral("Iactivo = 'sí'"), QStringLiteral("D6"));
    const int emptyDni = put(QStringLiteral("Nombre = 'SIN DNI'"), QString());
    // Stores an empty text, which is a different value from NULL: the cases below find this row
    // with an empty argument and nothing with a null one.
    dm->rows(QStringLiteral("UPDATE Paciente SET DNI = '' WHERE idPaciente = :p"), {{QStringLiteral("p"), emptyDni}});
    // Gives a second patient Juan's telephone, so that the telephone lookup has two rows to choose
    // from.
    const int nullDni = put(QStringLiteral("DNI = NULL, Telefono = '600111222'"), QStringLiteral("D7"));
    const int numberRef = put(QStringLiteral("refPaciente = 57, Nombre = 'N'"), QStringLiteral("D8"));

    struct Case {
        const char* what;
        // A plain function pointer, as the finders are static. The caller owns the patient
        // returned, and null means none was found. In the cases, FindByRef matches the DNI column
        // and FindByPRef matches refPaciente.
        std::unique_ptr<TPaciente> (*find)(const QString&);
        QString argument;
        int id; // 0: none found
        QString nombre;
        bool nombreNull;
        // The flag after conversion to a whole number: 2.6 is rounded to 3, while NULL and a text
        // that is no number both give 0.
        int iactivo;
    } cases[] = {
        {"Null name", &TPaciente::FindByRef, QStringLiteral("D1"), nullName, QString(), true, 1},
        {"empty name", &TPaciente::FindByRef, QStringLiteral("D2"), emptyName, QStringLiteral(""), false, 1},
        {"name stored as bytes", &TPaciente::FindByRef, QStringLiteral("D3"), bytesName, QStringLiteral("ANA"), false,
         1},
        {"Null flag", &TPaciente::FindByID, QString::number(nullFlag), nullFlag, QStringLiteral("X"), false, 0},
        {"flag not whole", &TPaciente::FindByRef, QStringLiteral("D5"), realFlag, QStringLiteral("X"), false, 3},
        {"flag a text", &TPaciente::FindByRef, QStringLiteral("D6"), textFlag, QStringLiteral("X"), false, 0},
        {"empty DNI", &TPaciente::FindByRef, QStringLiteral(""), emptyDni, QStringLiteral("SIN DNI"), false, 1},
        {"null text finds no Null DNI", &TPaciente::FindByRef, QString(), 0, {}, false, 0},
        {"shared telephone: the first id", &TPaciente::FindByTlf, QStringLiteral("600111222"), juan,
         QStringLiteral("JUAN PÉREZ"), false, 1},
        {"reference stored from a number", &TPaciente::FindByPRef, QStringLiteral("57"), numberRef, QStringLiteral("N"),
         false, 1},
        {"id with spaces", &TPaciente::FindByID, u' ' + QString::number(juan), 0, {}, false, 0},
        {"id too large", &TPaciente::FindByID, QStringLiteral("99999999999"), 0, {}, false, 0},
    };
    // The shared telephone case expects the lower id, which is Juan's only if the other patient
    // was added after him.
    ASSERT_GT(nullDni, juan);
    for (const Case& c : cases) {
        const std::unique_ptr<TPaciente> p = c.find(c.argument);
        ASSERT_EQ(p != nullptr, c.id != 0) << c.what;
        if (!p)
            continue;
        EXPECT_EQ(p->id, c.id) << c.what;
        EXPECT_EQ(p->ref, QString::number(c.id)) << c.what;
        EXPECT_EQ(p->nombre, c.nombre) << c.what;
        // QString compares a null text and an empty one as equal, so the check above cannot tell
        // them apart and this one is needed.
        EXPECT_EQ(p->nombre.isNull(), c.nombreNull) << c.what;
        EXPECT_EQ(p->Iactivo, c.iactivo) << c.what;
        // Nothing else is read.
        EXPECT_TRUE(p->Telefono.isNull()) << c.what;
        EXPECT_EQ(p->CodCategoria, 0) << c.what;
        EXPECT_FALSE(p->fechaBaja.isValid()) << c.what;
    }
}

// The search fills a list and selects a patient only when exactly one is listed. The cases share
// one module: "juan" leaves a patient selected, and "zzz" after it must clear him.
TEST_F(DataPatientSelect, NameSearchListsActivePatientsContainingTheText)
{
    struct Case {
        const char* search;
        int listed;
        // -1 means the one listed patient becomes current; 0 means nobody is current afterwards.
        int selected;
    } cases[] = {
        {"an", 2, 0}, // JUAN and Ana, never the inactive MARIANO
        {"ÑEZ", 1, -1}, // accents and ñ in any letter case
        {"juan", 1, -1},
        {"zzz", 0, 0},
    };
    for (const Case& c : cases) {
        MemTable list;
        // The result tells whether anything was listed, not whether a patient was selected: "an"
        // lists two, returns true and selects nobody.
        const bool any = dm->Paciente_SelByNombre(QString::fromUtf8(c.search), list);
        EXPECT_EQ(any, c.listed > 0) << c.search;
        EXPECT_EQ(list.rowCount(), c.listed) << c.search;
        if (c.selected == -1) {
            ASSERT_NE(dm->Paciente(), nullptr) << c.search;
            // The list's columns are also found in any letter case; other tests here spell this
            // same one differently.
            EXPECT_EQ(dm->idPacienteActivo(), list.value(0, QStringLiteral("IDPACIENTE")).toInt()) << c.search;
        } else {
            EXPECT_EQ(dm->Paciente(), nullptr) << c.search;
        }
    }
    MemTable list;
    // This lists both active patients, so a list that was not emptied would hold three rows after
    // the next search, not one.
    dm->Paciente_SelByNombre(QStringLiteral("a"), list);
    dm->Paciente_SelByNombre(QStringLiteral("juan"), list); // a second search empties the list first
    EXPECT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.value(0, QStringLiteral("RefPaciente")).toString(), QStringLiteral("R-57"));
}

TEST_F(DataPatientSelect, NameSearchFindsTheSameWhetherTheDatabaseOrTheProgramCompares)
{
    const int garcia = addPatient(QStringLiteral("GARCÍA LÓPEZ, María"));
    const int sinAcento = addPatient(QStringLiteral("Garcia Lopez, Jose"));
    // Returns the ids in list order. It reaches the module through the fixture, so after the
    // reopening below it asks the new one.
    auto listed = [&](const QString& text) {
        MemTable list;
        dm->Paciente_SelByNombre(text, list);
        std::vector<int> ids;
        for (int i = 0; i < list.rowCount(); ++i)
            ids.push_back(list.value(i, QStringLiteral("Idpaciente")).toInt());
        return ids;
    };
    // The same searches run in both stages, and the trace names the stage in which one fails.
    auto searches = [&](const char* stage) {
        SCOPED_TRACE(stage);
        // Accents are letters of their own; letter case is not.
        EXPECT_EQ(listed(QStringLiteral("garcía")), std::vector<int>{garcia});
        EXPECT_EQ(listed(QStringLiteral("GARCIA")), std::vector<int>{sinAcento});
        EXPECT_EQ(listed(QStringLiteral("maría")), std::vector<int>{garcia});
        EXPECT_EQ(listed(QStringLiteral("ñ")), std::vector<int>{ana});
        // A null text lists all the active patients in the order they were added, not by name; the
        // inactive one stays out.
        EXPECT_EQ(listed(QString()), (std::vector<int>{juan, ana, garcia, sinAcento}));
    };
    // Rows written without the search text (as another program writes
    // them) are compared by the program...
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Paciente WHERE NombreBusqueda IS NULL")).toInt(), 5);
    searches("compared by the program");
    // ... opening the database fills the text in, and the database compares.
    dm.reset();
    dm = std::make_unique<TDM>();
    ASSERT_EQ(dm->Open(), OpenStatus::Opened);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Paciente WHERE NombreBusqueda IS NULL")).toInt(), 0);
    // The search text is the name in capitals with its accents kept, which is why "garcía" and
    // "GARCIA" find different patients.
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT NombreBusqueda FROM Paciente WHERE idPaciente = :i"),
                             {{QStringLiteral("i"), garcia}})
                  .toString(),
              QStringLiteral("GARCÍA LÓPEZ, MARÍA"));
    searches("compared by the database");

    // A name changed by any writer is found by its new name, never its old.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET Nombre = 'Pilar Ruiz' WHERE idPaciente = :i"),
             {{QStringLiteral("i"), sinAcento}});
    // Empty because the unaccented Garcia is now Pilar Ruiz, and the one left is written with an
    // accent.
    EXPECT_EQ(listed(QStringLiteral("garcia")), std::vector<int>{});
    EXPECT_EQ(listed(QStringLiteral("PILAR")), std::vector<int>{sinAcento});
    // Two letters are fewer than a trigram, so a trigram index alone could not answer this search.
    EXPECT_EQ(listed(QStringLiteral("ru")), std::vector<int>{sinAcento});
    // A row written with its search text is found by the trigram index; a
    // deleted one is gone from it.
    const int rosa = addPatient(QStringLiteral("Rosa Díaz"),
                                {{QStringLiteral("NombreBusqueda"), QStringLiteral("ROSA DÍAZ")}});
    EXPECT_EQ(listed(QStringLiteral("díaz")), std::vector<int>{rosa});
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Paciente WHERE idPaciente = :i"), {{QStringLiteral("i"), rosa}});
    EXPECT_EQ(listed(QStringLiteral("díaz")), std::vector<int>{});
    // Rosa's deletion leaves five patients in the table but four rows here, so the index need not
    // hold one for each patient.
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM PacienteNombreTrigramas")).toInt(), 4);
}

TEST_F(DataPatientSelect, CareHomeNumberMayNotRepeatInTheSameCategory)
{
    // Juan gets number H-1 in category 4, the pair the calls below are compared with.
    updateRows(dm->mainDb(), DatabaseKind::Main, QStringLiteral("Paciente"),
               {{QStringLiteral("IDPaResi"), QStringLiteral("H-1")}, {QStringLiteral("CodCategoria"), 4}},
               QStringLiteral("idPaciente = :id"), {{QStringLiteral("id"), juan}});
    EXPECT_FALSE(dm->PacienteIdResiLibre(ana, QStringLiteral("H-1"), 4));
    // Counted before the other calls, so the one message belongs to the refusal just above.
    EXPECT_EQ(shownErrors.size(), 1);
    EXPECT_TRUE(dm->PacienteIdResiLibre(ana, QStringLiteral("H-1"), 5)); // another category
    EXPECT_TRUE(dm->PacienteIdResiLibre(juan, QStringLiteral("H-1"), 4)); // itself
    EXPECT_TRUE(dm->PacienteIdResiLibre(0, QStringLiteral("H-1"), 4)); // a new patient
    EXPECT_FALSE(dm->PacienteIdResiLibre(ana, QStringLiteral("H-1"), QVariant())); // no category: any
}
