// The patient list's queries, deactivation, deletion against
// pseudonymisation and the doctors list, on the real schema.
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "base/db/Schema.h"
#include "data/PatientRemoved.h"
#include "patients/DoctorsList.h"
#include "patients/PatientFolder.h"
#include "patients/PatientStore.h"
#include "patients/Pseudonymisation.h"
#include "patients/WorkspaceRules.h"
#include "settings/Preferences.h"
#include "support/data/DataFixture.h"
#include "support/data/OtherWorkstation.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace qorv::test {
namespace {

// Gives the tests a trash folder inside the fixture's own folder and short helpers to read one
// value, list references and plant categories or patient files.
class PatientStoreTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // Trash of the test's own, so nothing lands in the real one.
        QDir().mkpath(folder.file(QStringLiteral("xdg/Trash")));
        qputenv("XDG_DATA_HOME", folder.file(QStringLiteral("xdg")).toUtf8());
    }
    // Keeps the row order of the table, so comparing the result checks the sorting as well as
    // which patients are listed.
    QStringList refs(const MemTable& t)
    {
        QStringList out;
        for (int i = 0; i < t.rowCount(); ++i)
            out << t.value(i, QStringLiteral("refPaciente")).toString();
        return out;
    }
    // The default table code 0 holds a category's name. The tests also add rows under -1, and a
    // patient whose category has such a row is left out of the list.
    void category(int code, const QString& name, int codTab = 0)
    {
        insert(QStringLiteral("TabMaestras"),
               {{QStringLiteral("CodTab"), codTab},
                {QStringLiteral("Codigo"), code},
                {QStringLiteral("Descripcion"), name}});
    }
    // Reads a single value. The statement must use the placeholder :id, whatever column it is
    // compared with.
    QVariant value(const QString& sql, int id) { return dm->fgleerdato(sql, {{QStringLiteral("id"), id}}); }
    // Puts a file in the folder, so that a test can check that the content moves with it. A failed
    // ASSERT here leaves only this helper, not the test that called it.
    void makeFolder(int id)
    {
        const QString f = RutaFicherosPaciente(*dm, id);
        ASSERT_TRUE(QDir().mkpath(f));
        QFile doc(QDir(f).filePath(QStringLiteral("informe.pdf")));
        ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
        doc.write("%PDF");
    }
};

TEST_F(PatientStoreTest, FiltersTakeTheirValuesAsTheyAre)
{
    category(1, QStringLiteral("RESIDENCIA"));
    category(2, QStringLiteral("OCULTA"));
    // Category 2 now has a row under 0 and one under -1. The second one hides patient E from every
    // filter below, even from the one that asks for all.
    category(2, QStringLiteral("OCULTA"), -1);
    addPatient(QStringLiteral("ANA O'HARA"),
               {{QStringLiteral("refPaciente"), QStringLiteral("A")}, {QStringLiteral("CodCategoria"), 1}});
    addPatient(QStringLiteral("100% LUIS"), {{QStringLiteral("refPaciente"), QStringLiteral("B")}});
    addPatient(QStringLiteral("EVA_GIL"),
               {{QStringLiteral("refPaciente"), QStringLiteral("C")}, {QStringLiteral("Iactivo"), 0}});
    // Differs from EVA_GIL only where that name has its underscore. If the filter let the
    // underscore stand for any character, A_G would find D as well as C.
    addPatient(QStringLiteral("EVAXGIL"), {{QStringLiteral("refPaciente"), QStringLiteral("D")}});
    addPatient(QStringLiteral("ESCONDIDO"),
               {{QStringLiteral("refPaciente"), QStringLiteral("E")}, {QStringLiteral("CodCategoria"), 2}});
    addPatient(QStringLiteral("XXXXXXX"),
               {{QStringLiteral("refPaciente"), QStringLiteral("DEL9")}, {QStringLiteral("Iactivo"), 2}});
    PatientStore store(*dm);
    using F = PatientListFilter;
    // The expected references are in list order. In the last case the category fits A and the name
    // fits B, so the empty result shows that the conditions are joined with AND.
    struct Case {
        const char* what;
        F filter;
        QStringList want;
    } cases[] = {
        {"active", F{F::Active, std::nullopt, {}}, {"A", "B", "D"}},
        {"inactive", F{F::Inactive, std::nullopt, {}}, {"C"}},
        {"all, pseudonymised too", F{F::All, std::nullopt, {}}, {"A", "B", "C", "D", "DEL9"}},
        {"quote", F{F::All, std::nullopt, QStringLiteral("o'h")}, {"A"}},
        {"percent is a percent", F{F::All, std::nullopt, QStringLiteral("0%")}, {"B"}},
        {"underscore is an underscore", F{F::All, std::nullopt, QStringLiteral("A_G")}, {"C"}},
        {"category", F{F::All, 1, {}}, {"A"}},
        {"category and name", F{F::Active, 1, QStringLiteral("LUIS")}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refs(store.list(c.filter)), c.want) << c.what;

    const MemTable all = store.list(F{F::All, std::nullopt, {}});
    // The row is found by its reference, so the check does not depend on where the pseudonymised
    // patient stands in the list. Its flag of 2 must read ELIMINADO.
    const int del = all.locate({QStringLiteral("refPaciente")}, {QStringLiteral("DEL9")});
    EXPECT_EQ(all.value(del, QStringLiteral("ActivoText")), QStringLiteral("ELIMINADO"));
    EXPECT_EQ(all.value(0, QStringLiteral("CategoriaText")), QStringLiteral("RESIDENCIA"));
}

TEST_F(PatientStoreTest, SortingByAGridColumnAndOnlyByOne)
{
    addPatient(
        QStringLiteral("B"),
        {{QStringLiteral("refPaciente"), QStringLiteral("2")}, {QStringLiteral("Telefono"), QStringLiteral("9")}});
    addPatient(
        QStringLiteral("C"),
        {{QStringLiteral("refPaciente"), QStringLiteral("1")}, {QStringLiteral("Telefono"), QStringLiteral("8")}});
    addPatient(
        QStringLiteral("A"),
        {{QStringLiteral("refPaciente"), QStringLiteral("3")}, {QStringLiteral("Telefono"), QStringLiteral("7")}});
    PatientStore store(*dm);
    const PatientListFilter f;
    // Descending by name gives C, B, A, whose references are 1, 2, 3. The names, references and
    // telephones are arranged so that the three orders tested differ from each other.
    EXPECT_EQ(refs(store.list(f, {QStringLiteral("Nombre"), true})), (QStringList{"1", "2", "3"}));
    // The column name is accepted in any case: telephones 7, 8, 9 belong to references 3, 1, 2.
    EXPECT_EQ(refs(store.list(f, {QStringLiteral("telefono"), false})), (QStringList{"3", "1", "2"}));
    // A text that is no grid column must not reach the statement. The list falls back to the order
    // in which the patients were added, 2, 1, 3.
    EXPECT_EQ(refs(store.list(f, {QStringLiteral("Nombre; DROP TABLE Paciente"), true})), (QStringList{"2", "1", "3"}));
    // Even a real column of the table is refused when the grid does not offer it for sorting; the
    // empty name says so.
    EXPECT_TRUE(PatientStore::sortColumn(QStringLiteral("idPaciente")).isEmpty());
}

// Every cell of the list, its type and value, and the order of every sort,
// recorded from the list as it was read through Qt's driver: odd stored
// values (a name of the full width, dates in both stored shapes and unreadable, a flag
// that is Null or not a whole number, a category that is missing or has no name) come
// out as they always did.
TEST_F(PatientStoreTest, TheListHoldsEveryCellAsItAlwaysDid)
{
    category(1, QStringLiteral("RESIDENCIA SAN JOSÉ"));
    // Category 3 exists without a description, unlike category 7 used below, which has no row at
    // all. The first must show an empty text, the second a text with its number.
    insert(QStringLiteral("TabMaestras"), {{QStringLiteral("CodTab"), 0}, {QStringLiteral("Codigo"), 3}});
    // This category has its row only under -1, which is enough to hide patient 7.
    category(4, QStringLiteral("OCULTA"), -1);
    // Inserts an ordinary patient first and then overwrites columns with SQL literals. That way
    // the row can hold values such as an unreadable date or a flag of 0.5. The extra text is
    // pasted into the statement and only the id is bound, so it must be valid SQL for a SET
    // clause.
    const auto add = [&](const QString& nombre, const QString& ref, const QString& more) {
        const int id = addPatient(nombre,
                                  {{QStringLiteral("refPaciente"), ref},
                                   {QStringLiteral("DNI"), ref + u'D'},
                                   {QStringLiteral("Telefono"), QStringLiteral("6%1").arg(ref)}});
        if (!more.isEmpty())
            runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET %1 WHERE idPaciente = :id").arg(more),
                     {{QStringLiteral("id"), id}});
    };
    add(QStringLiteral("ÁNGELA NÚÑEZ"), QStringLiteral("R1"), QStringLiteral("CodCategoria = 1"));
    // This date has no time and the one of the next patient has one; both must come out as the
    // same QDate, 2024-03-05.
    add(QStringLiteral("BAJA"), QStringLiteral("R2"), QStringLiteral("Iactivo = 0, FechaBaja = '2024-03-05'"));
    add(QStringLiteral("ELIMINADO"), QStringLiteral("R3"),
        QStringLiteral("Iactivo = 2, FechaBaja = '2024-03-05T10:11:12', CodCategoria = 7"));
    add(QStringLiteral("sin nombre de categoría"), QStringLiteral("R4"), QStringLiteral("CodCategoria = 3"));
    // The name is replaced by 50 letters Z, which must come out uncut, and the date by a word,
    // which must read as null instead of failing.
    add(QStringLiteral("x"), QStringLiteral("R5"),
        QStringLiteral("Nombre = '%1', FechaBaja = 'ayer'").arg(QString(50, u'Z')));
    // The number 42 must come out as text. A Null telephone becomes a null text, while the Null
    // flag stays null and yet shows SI.
    add(QStringLiteral("NUMERO"), QStringLiteral("R6"),
        QStringLiteral("refPaciente = 42, Telefono = NULL, Iactivo = NULL"));
    add(QStringLiteral("OCULTO"), QStringLiteral("R7"), QStringLiteral("CodCategoria = 4"));
    // Empty texts must stay empty and not turn into null, so this telephone differs from the Null
    // one of patient 6.
    add(QStringLiteral("texto"), QStringLiteral("R8"), QStringLiteral("DNI = '', Telefono = '', CodCategoria = 1"));
    // The flag 0.5 comes out as the whole number 1 and shows SI, but the filter for active
    // patients does not take this row.
    add(QStringLiteral("MEDIO"), QStringLiteral("R9"), QStringLiteral("Iactivo = 0.5, CodCategoria = 3"));
    PatientStore store(*dm);
    PatientListFilter all;
    all.activity = PatientListFilter::All;
    // Writes the type of a cell next to its value, so a number that turned into text would be
    // noticed. A QVariant holding a null QString does not count as null in Qt 6, hence the second
    // branch that tells it from an empty text.
    const auto cells = [](const MemTable& t) {
        QStringList out;
        for (int i = 0; i < t.rowCount(); ++i) {
            QStringList row;
            for (int f = 0; f < t.fieldCount(); ++f) {
                const QVariant v = t.value(i, f);
                if (v.isNull())
                    row << QStringLiteral("null");
                else if (v.typeId() == QMetaType::QString && v.toString().isNull())
                    row << QStringLiteral("null text");
                else
                    row << QString::fromLatin1(v.typeName()) + u':' + v.toString();
            }
            out << row.join(u'|');
        }
        return out;
    };
    // The id is the first field of the list, so the order can be read from column 0.
    const auto ids = [](const MemTable& t) {
        QStringList out;
        for (int i = 0; i < t.rowCount(); ++i)
            out << t.value(i, 0).toString();
        return out.join(u',');
    };
    // Eight rows for nine patients, as number 7 is hidden. The fields after the category text are
    // the telephone, the flag, the date and the category code.
    const QStringList want{
        QStringLiteral("int:1|QString:R1|QString:ÁNGELA NÚÑEZ|QString:R1D|QString:SI|QString:RESIDENCIA SAN "
                       "JOSÉ|QString:6R1|int:1|null|int:1"),
        QStringLiteral(
            "int:2|QString:R2|QString:BAJA|QString:R2D|QString:NO|QString:|QString:6R2|int:0|QDate:2024-03-05|null"),
        QStringLiteral("int:3|QString:R3|QString:ELIMINADO|QString:R3D|QString:ELIMINADO|QString:Categoria No Asignada "
                       " 7|QString:6R3|int:2|QDate:2024-03-05|int:7"),
        QStringLiteral("int:4|QString:R4|QString:sin nombre de "
                       "categoría|QString:R4D|QString:SI|QString:|QString:6R4|int:1|null|int:3"),
        QStringLiteral("int:5|QString:R5|QString:ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ|QString:R5D|"
                       "QString:SI|QString:|QString:6R5|int:1|null|null"),
        QStringLiteral("int:6|QString:42|QString:NUMERO|QString:R6D|QString:SI|QString:|null text|null|null|null"),
        QStringLiteral(
            "int:8|QString:R8|QString:texto|QString:|QString:SI|QString:RESIDENCIA SAN JOSÉ|QString:|int:1|null|int:1"),
        QStringLiteral("int:9|QString:R9|QString:MEDIO|QString:R9D|QString:SI|QString:|QString:6R9|int:1|null|int:3"),
    };
    // Joined into one text, so that a failure prints both lists in full.
    EXPECT_EQ(cells(store.list(all)).join(u'\n').toStdString(), want.join(u'\n').toStdString());
    PatientListFilter active;
    QStringList orders;
    // Six columns in two directions give twelve orders, each written as the column, + for
    // ascending or - for descending, and the ids.
    for (const char* column : {"refPaciente", "Nombre", "DNI", "ActivoText", "CategoriaText", "Telefono"})
        for (bool descending : {false, true})
            orders << QLatin1String(column) + (descending ? u'-' : u'+')
                    + ids(store.list(all, {QLatin1String(column), descending}));
    // Equal values stay in id order in both directions: ActivoText descending gives 1,4,5,6,8,9
    // for SI before 2 and 3. Names compare by character code, so capitals come before small
    // letters and ÁNGELA comes last. For the telephone, Null sorts before the empty text, and that
    // before the rest.
    EXPECT_EQ(orders.join(u'\n').toStdString(),
              (QStringList{
                   QStringLiteral("refPaciente+6,1,2,3,4,5,8,9"),
                   QStringLiteral("refPaciente-9,8,5,4,3,2,1,6"),
                   QStringLiteral("Nombre+2,3,9,6,5,4,8,1"),
                   QStringLiteral("Nombre-1,8,4,5,6,9,3,2"),
                   QStringLiteral("DNI+8,1,2,3,4,5,6,9"),
                   QStringLiteral("DNI-9,6,5,4,3,2,1,8"),
                   QStringLiteral("ActivoText+3,2,1,4,5,6,8,9"),
                   QStringLiteral("ActivoText-1,4,5,6,8,9,2,3"),
                   QStringLiteral("CategoriaText+2,4,5,6,9,3,1,8"),
                   QStringLiteral("CategoriaText-1,8,3,2,4,5,6,9"),
                   QStringLiteral("Telefono+6,8,1,2,3,4,5,9"),
                   QStringLiteral("Telefono-9,5,4,3,2,1,8,6"),
               })
                  .join(u'\n')
                  .toStdString());
    // A filter left at its defaults asks for active patients. Patients 6 and 9 are absent because
    // Null and 0.5 are not taken as active here, although the full list shows SI for both.
    EXPECT_EQ(ids(store.list(active)), QStringLiteral("1,4,5,8"));
    // Asked again after a change, the list reads the rows as they are now.
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE TabMaestras SET Descripcion = 'NUEVA' WHERE CodTab = 0 AND Codigo = 1"));
    // Changes the name and the flag of patient 1 behind the store's back. Together with the
    // renamed category this shows that no row or category name is kept from the earlier call.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET Nombre = 'ÁNGEL', Iactivo = 0 WHERE idPaciente = 1"));
    const MemTable again = store.list(all);
    EXPECT_EQ(again.value(0, QStringLiteral("Nombre")).toString(), QStringLiteral("ÁNGEL"));
    EXPECT_EQ(again.value(0, QStringLiteral("ActivoText")).toString(), QStringLiteral("NO"));
    EXPECT_EQ(again.value(0, QStringLiteral("CategoriaText")).toString(), QStringLiteral("NUEVA"));
    // Patient 1 has left the active list, and the other three keep their places.
    EXPECT_EQ(ids(store.list(active)), QStringLiteral("4,5,8"));
}

TEST_F(PatientStoreTest, DeactivationAsksForTheStockAndReactivationKeepsIt)
{
    const int a = addPatient(QStringLiteral("A"));
    const int b = addPatient(QStringLiteral("B"));
    // One stock row for each patient, so the counts below tell whose stock was deleted.
    for (int id : {a, b})
        insert(QStringLiteral("Inventario"),
               {{QStringLiteral("idPaciente"), id},
                {QStringLiteral("idMedicamento"), 1},
                {QStringLiteral("CantidadRestante"), 10}});
    PatientStore store(*dm);
    // toggleKind only tells what a toggle would do, so that the question about the stock can be
    // asked first. The change itself is made by toggleActive.
    EXPECT_EQ(store.toggleKind(a), PatientStore::Toggle::Deactivate);
    // The second argument says whether the stock goes too. The result is the new state, so false
    // means the patient is now inactive, not that the call failed.
    EXPECT_EQ(store.toggleActive(a, true), std::optional<bool>(false));
    EXPECT_EQ(store.toggleActive(b, false), std::optional<bool>(false));
    const QString stock = QStringLiteral("SELECT COUNT(*) FROM Inventario WHERE idPaciente = :id");
    EXPECT_EQ(value(stock, a).toInt(), 0);
    EXPECT_EQ(value(stock, b).toInt(), 1);
    // Deactivating stamps the date of today; the reactivation below must set it back to Null.
    EXPECT_EQ(dbToDate(value(QStringLiteral("SELECT FechaBaja FROM Paciente WHERE idPaciente = :id"), a)),
              QDate::currentDate());
    EXPECT_EQ(value(QStringLiteral("SELECT Iactivo FROM Paciente WHERE idPaciente = :id"), a), 0);

    EXPECT_EQ(store.toggleKind(b), PatientStore::Toggle::Reactivate);
    // The request to delete the stock is passed on purpose: it must be ignored when the patient is
    // being reactivated.
    EXPECT_EQ(store.toggleActive(b, true), std::optional<bool>(true));
    EXPECT_EQ(value(stock, b).toInt(), 1) << "reactivating never deletes stock";
    EXPECT_TRUE(value(QStringLiteral("SELECT FechaBaja FROM Paciente WHERE idPaciente = :id"), b).isNull());
    EXPECT_EQ(value(QStringLiteral("SELECT Iactivo FROM Paciente WHERE idPaciente = :id"), b), 1);

    const int gone = addPatient(QStringLiteral("X"),
                                {{QStringLiteral("Iactivo"), 2}, {QStringLiteral("FechaBaja"), QDate(1800, 1, 1)}});
    // A flag of 2 is neither active nor inactive. Nothing can be toggled, and toggleActive answers
    // with an empty optional, which differs from the false of a deactivation.
    EXPECT_EQ(store.toggleKind(gone), PatientStore::Toggle::None);
    EXPECT_FALSE(store.toggleActive(gone, false).has_value()) << "a pseudonymised patient never becomes active again";

    // Nor one pseudonymised at another workstation as the reactivation (or
    // the deactivation) is written: read inside the write.
    for (const bool activo : {false, true}) {
        SCOPED_TRACE(activo);
        const int c = addPatient(QStringLiteral("C"),
                                 {{QStringLiteral("Iactivo"), activo ? 1 : 0},
                                  {QStringLiteral("FechaBaja"), activo ? QVariant() : QVariant(QDate(2024, 3, 5))}});
        OtherWorkstation other;
        // Declared outside the inner block, since it is checked after the hook has gone.
        std::optional<bool> done;
        {
            // The other workstation's update runs when the main connection next begins a
            // transaction. It thus lands after toggleActive was called but before it writes, where
            // a state read too early would already be out of date.
            AtNextBegin meanwhile(dm->mainDb(), [&] {
                other.exec(
                    QStringLiteral(
                        "UPDATE Paciente SET Iactivo = 2, FechaBaja = '1800-01-01T00:00:00' WHERE idPaciente = :id"),
                    {{QStringLiteral("id"), c}});
            });
            done = store.toggleActive(c, true);
            // Shows that the update really ran during the call. Without this check the test could
            // pass with no clash at all.
            EXPECT_TRUE(meanwhile.fired());
        }
        // The toggle must give up and leave the flag 2 and the date of 1800 as the other
        // workstation wrote them.
        EXPECT_FALSE(done.has_value());
        EXPECT_EQ(value(QStringLiteral("SELECT Iactivo FROM Paciente WHERE idPaciente = :id"), c), 2);
        EXPECT_EQ(dbToDate(value(QStringLiteral("SELECT FechaBaja FROM Paciente WHERE idPaciente = :id"), c)),
                  QDate(1800, 1, 1));
    }
}

TEST_F(PatientStoreTest, DeletingAPatientWithoutHistoryRemovesEverythingOfIt)
{
    const int id = addPatient(QStringLiteral("ANA"));
    const int other = addPatient(QStringLiteral("LUIS"));
    // The stock row and the SPDHIST row below do not count as history: the patient is still
    // deleted outright, and both rows go with it.
    insert(QStringLiteral("Inventario"), {{QStringLiteral("idPaciente"), id}, {QStringLiteral("idMedicamento"), 1}});
    insert(QStringLiteral("Inventario"), {{QStringLiteral("idPaciente"), other}, {QStringLiteral("idMedicamento"), 1}});
    insert(QStringLiteral("SPDHIST"), {{QStringLiteral("Idpaciente"), id}, {QStringLiteral("IDVersion"), 1}});
    makeFolder(id);
    // The second patient has a folder and stock of its own, so a deletion that reaches too far
    // would show.
    makeFolder(other);
    EXPECT_EQ(BorrarPaciente(*dm, id, QStringLiteral("PACIENTES")), DeleteOutcome::Deleted);
    // One row left in each of these two tables is the other patient's.
    EXPECT_EQ(count(QStringLiteral("Paciente")), 1);
    EXPECT_EQ(count(QStringLiteral("Inventario")), 1);
    EXPECT_EQ(count(QStringLiteral("SPDHIST")), 0);
    EXPECT_FALSE(QFileInfo::exists(RutaFicherosPaciente(*dm, id)));
    EXPECT_TRUE(QFileInfo::exists(RutaFicherosPaciente(*dm, other)));
    // The folder waits in the program's own trash, not in the desktop's.
    const QStringList trashed = QDir(CarpetaPapeleraPacientes()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(trashed.size(), 1);
    // The trashed folder's name starts with the patient number and an underscore, so it can still
    // be matched to its patient.
    EXPECT_TRUE(trashed.front().startsWith(QString::number(id) + u'_')) << trashed.front().toStdString();
    EXPECT_TRUE(
        QFileInfo::exists(QDir(CarpetaPapeleraPacientes()).filePath(trashed.front() + QStringLiteral("/informe.pdf"))));
    EXPECT_TRUE(CarpetaPapeleraPacientes().startsWith(programFolder()));
    EXPECT_TRUE(
        QDir(folder.file(QStringLiteral("xdg/Trash"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    const auto log = dm->rows(QStringLiteral("SELECT Accion, Operacion, refPaciente FROM LOPD_Auditoria"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.front().value(QStringLiteral("Operacion")), QStringLiteral("BAJA"));
    EXPECT_EQ(log.front().value(QStringLiteral("refPaciente")), QString::number(id));
    // Deleting the same number again must say that there is no such patient, and not report a
    // second deletion.
    EXPECT_EQ(BorrarPaciente(*dm, id, QStringLiteral("PACIENTES")), DeleteOutcome::NotFound);
}

TEST_F(PatientStoreTest, DeletingAPatientWithLoadsOrTreatmentPseudonymisesIt)
{
    // Patient 25 has a load; another patient already holds "DEL25".
    const int taken = addPatient(QStringLiteral("OTRO"), {{QStringLiteral("refPaciente"), QStringLiteral("DEL25")}});
    // The number is fixed at 25 so that the pseudonym it would get, DEL25, is the one already
    // taken above.
    const int id = addPatient(QStringLiteral("ANA LOPEZ"),
                              {{QStringLiteral("idPaciente"), 25},
                               {QStringLiteral("refPaciente"), QStringLiteral("A25")},
                               {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
                               {QStringLiteral("Telefono"), QStringLiteral("600")},
                               {QStringLiteral("CodCategoria"), 3},
                               {QStringLiteral("HORASDOSIS"), QStringLiteral("0800|0|;")}});
    // This patient has no load, only the treatment line added below. That alone must be enough to
    // keep the row under a pseudonym.
    const int withLine = addPatient(QStringLiteral("EVA"), {{QStringLiteral("idPaciente"), 26}});
    ASSERT_EQ(id, 25);
    // The load carries two free texts with different fates: the notes are replaced by a filler and
    // the return reason is emptied.
    const int load = addLoad(
        id, {{QStringLiteral("Notas"), QStringLiteral("privado")}, {QStringLiteral("MotivoDev"), QStringLiteral("m")}});
    insert(QStringLiteral("SPD"),
           {{QStringLiteral("idPaciente"), withLine},
            {QStringLiteral("idMedicamento"), 1},
            {QStringLiteral("Medico"), QStringLiteral("DR X")},
            {QStringLiteral("Notas"), QStringLiteral("n")}});
    insert(QStringLiteral("SPDHIST"),
           {{QStringLiteral("Idpaciente"), id},
            {QStringLiteral("IDVersion"), 1},
            {QStringLiteral("Medico"), QStringLiteral("DR X")}});
    // A copy of the name and the identity number outside the patient table, which the
    // pseudonymisation must overwrite as well.
    insert(QStringLiteral("InterfaceDet"),
           {{QStringLiteral("Idpaciente"), id},
            {QStringLiteral("Nombre"), QStringLiteral("ANA")},
            {QStringLiteral("DNI"), QStringLiteral("12345678Z")}});
    makeFolder(id);

    EXPECT_EQ(BorrarPaciente(*dm, id, QStringLiteral("PACIENTES")), DeleteOutcome::Pseudonymised);
    EXPECT_EQ(BorrarPaciente(*dm, withLine, QStringLiteral("PACIENTES")), DeleteOutcome::Pseudonymised);
    const QVariantMap p = PatientStore(*dm).row(id);
    // The values the row must hold afterwards. The reference is built from DEL and the number,
    // with an X added because DEL25 is in use. An invalid QVariant marks a column that must end as
    // Null.
    const std::pair<const char*, QVariant> want[] = {
        {"refPaciente", QStringLiteral("DEL25X")},
        {"DNI", QStringLiteral("X25")},
        {"Nombre", QStringLiteral("XXXXXXX XXXXXXX XXXXXXXXX")},
        {"Telefono", QStringLiteral("XXXXXXX")},
        {"Email", QStringLiteral("XXXXXXX@XXXX")},
        {"CodRelPaci", QStringLiteral("XXXXXXXXXXXXXXX")},
        {"MedicoNombre", QStringLiteral("XXXXXXXXXXXX")},
        {"DeviceSerial", QStringLiteral("0000000000")},
        {"Iactivo", 2},
        {"CodCategoria", QVariant()},
        {"HORASDOSIS", QString()},
        {"NumeroUltimaCargaRealizada", 999999},
        {"FechaNacimiento", QStringLiteral("1800-01-01T00:00:00")},
        {"FechaBaja", QStringLiteral("1800-01-01T00:00:00")},
        {"Varon", 1},
        {"TAlarma", 0},
    };
    // Null and empty are told apart: CodCategoria must be Null, while HORASDOSIS is compared with
    // an empty text.
    for (const auto& [column, v] : want) {
        if (v.isValid()) {
            EXPECT_EQ(rowValue(p, QLatin1String(column)), v) << column;
        } else {
            EXPECT_TRUE(rowValue(p, QLatin1String(column)).isNull()) << column;
        }
    }
    // Nobody holds DEL26, so here the reference needs no extra letter.
    EXPECT_EQ(PatientStore(*dm).row(withLine).value(QStringLiteral("refPaciente")), QStringLiteral("DEL26"));
    // The load gets a reference of its own, made from the number of the load and not from that of
    // the patient.
    EXPECT_EQ(value(QStringLiteral("SELECT BFRefRecarga FROM Recarga WHERE idRecarga = :id"), load),
              QStringLiteral("DEL") + QString::number(load));
    EXPECT_EQ(value(QStringLiteral("SELECT Notas FROM Recarga WHERE idRecarga = :id"), load), QStringLiteral("XXXXX"));
    EXPECT_EQ(value(QStringLiteral("SELECT MotivoDev FROM Recarga WHERE idRecarga = :id"), load), QString());
    EXPECT_EQ(value(QStringLiteral("SELECT Medico FROM SPD WHERE idPaciente = :id"), withLine),
              QStringLiteral("XXXXX"));
    EXPECT_EQ(value(QStringLiteral("SELECT Medico FROM SPDHIST WHERE Idpaciente = :id"), id), QStringLiteral("XXXXX"));
    EXPECT_EQ(value(QStringLiteral("SELECT Nombre FROM InterfaceDet WHERE Idpaciente = :id"), id),
              QStringLiteral("XXXXXXX XXXXXXX XXXXXXXXX"));
    // This filler is longer than the X25 of the patient row, so the two tables must not be
    // expected to hold the same text.
    EXPECT_EQ(value(QStringLiteral("SELECT DNI FROM InterfaceDet WHERE Idpaciente = :id"), id),
              QStringLiteral("X25XXXXX"));
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1) << "the load stays for traceability";
    EXPECT_FALSE(QFileInfo::exists(RutaFicherosPaciente(*dm, id)));
    // The patient who already had DEL25 must keep it; the newcomer is the one that gives way.
    EXPECT_EQ(PatientStore(*dm).row(taken).value(QStringLiteral("refPaciente")), QStringLiteral("DEL25"));
    // One entry for each of the two pseudonymised patients.
    EXPECT_EQ(count(QStringLiteral("LOPD_Auditoria")), 2);
}

// Either way a patient is deleted (outright, or kept pseudonymised for its
// loads), its reference and identity number are remembered as
// fingerprints, never the fillers that replace them. While a week of the
// patient is in course (held by its id at a desk, or only by its reference
// at a console whose file names it), every way of deleting it is refused:
// nothing changes, nothing is remembered, and the refusal says where the
// week is in course. Another patient's week holds nothing back.
TEST_F(PatientStoreTest, ADeletionRemembersTheReferenceAndAWeekInCourseRefusesIt)
{
    // How a week is held: by the patient number, by the reference alone, or for a number that
    // belongs to someone else.
    enum class Hold { None, ById, ByReference, OtherPatient };
    struct Case {
        const char* name;
        bool withLoad;
        Hold hold;
    };
    // The load decides between deleting and pseudonymising, and the hold decides whether either
    // may happen, so both are varied.
    const Case cases[] = {
        {"no loads, nothing held", false, Hold::None},
        {"a load, nothing held", true, Hold::None},
        {"no loads, held at a desk", false, Hold::ById},
        {"a load, held at a desk", true, Hold::ById},
        {"no loads, held by reference at a console", false, Hold::ByReference},
        {"a load, held by reference at a console", true, Hold::ByReference},
        {"a load, another patient's week held", true, Hold::OtherPatient},
    };
    const QDate week = QDate::currentDate();
    // Numbers the patients, so each case has its own reference and identity number. The first gets
    // R-1 and 11234567Z, and what one deletion remembers cannot answer for another case.
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ++n;
        const QString ref = QStringLiteral("R-%1").arg(n);
        const QString dni = QStringLiteral("%1234567Z").arg(n);
        const int id = addPatient(QStringLiteral("PACIENTE %1").arg(n),
                                  {{QStringLiteral("refPaciente"), ref}, {QStringLiteral("DNI"), dni}});
        if (k.withLoad)
            addLoad(id);
        makeFolder(id);
        // Clears the week held by the case before, so that only the hold of this case counts.
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM CargaEnCurso"));
        // The columns both kinds of hold share. The week runs from today to six days later, and
        // these two dates must reappear in the refusal.
        QVariantMap hold{{QStringLiteral("FechaInicio"), week},
                         {QStringLiteral("FechaFin"), week.addDays(6)},
                         {QStringLiteral("Toma"), 0},
                         {QStringLiteral("FechaComienzo"), QDateTime::currentDateTime()},
                         {QStringLiteral("Clave"), QStringLiteral("k%1").arg(n)},
                         {QStringLiteral("Programa"), QStringLiteral("Qorv")},
                         {QStringLiteral("Marca"), QStringLiteral("MOSTRADOR-2.4242")}};
        if (k.hold == Hold::ById || k.hold == Hold::OtherPatient) {
            // Adding 1000 gives a number that none of the patients created here has, so the hold
            // is somebody else's.
            hold.insert(QStringLiteral("IDPaciente"), k.hold == Hold::ById ? id : id + 1000);
            hold.insert(QStringLiteral("Puesto"), QStringLiteral("MOSTRADOR-2"));
            hold.insert(QStringLiteral("Usuario"), QStringLiteral("luis"));
        } else if (k.hold == Hold::ByReference) {
            // No patient number is written for a console, so the refusal has to find the patient
            // by the reference.
            hold.insert(QStringLiteral("RefPaciente"), ref);
            hold.insert(QStringLiteral("Puesto"), QStringLiteral("CONSOLA-1"));
            hold.insert(QStringLiteral("Consola"), 1);
            hold.insert(QStringLiteral("Fichero"), QStringLiteral("semana.Qorv"));
            hold.insert(QStringLiteral("NumCarga"), 2);
        }
        if (k.hold != Hold::None)
            insert(QStringLiteral("CargaEnCurso"), hold);
        // The audit table keeps growing through the loop, so the checks compare with the count
        // before the deletion.
        const int logged = count(QStringLiteral("LOPD_Auditoria"));
        const bool refused = k.hold == Hold::ById || k.hold == Hold::ByReference;

        // Each way in: the list's delete, the pseudonymisation and the
        // store's outright delete called on their own.
        QString refusal;
        const DeleteOutcome outcome = BorrarPaciente(*dm, id, QStringLiteral("PACIENTES"), &refusal);
        if (!refused) {
            EXPECT_EQ(outcome, k.withLoad ? DeleteOutcome::Pseudonymised : DeleteOutcome::Deleted);
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
            EXPECT_TRUE(ReferenciaEliminada(dm->mainDb(), ref));
            // The fingerprint must match whatever the case of the letters, so 11234567z is
            // recognised as 11234567Z.
            EXPECT_TRUE(ReferenciaEliminada(dm->mainDb(), dni.toLower())) << "as a load file may write it";
            EXPECT_FALSE(ReferenciaEliminada(dm->mainDb(), QStringLiteral("DEL%1").arg(id)));
            EXPECT_FALSE(ReferenciaEliminada(dm->mainDb(), QStringLiteral("X%1").arg(id)));
            EXPECT_EQ(count(QStringLiteral("LOPD_Auditoria")), logged + 1);
            // The patient is gone or pseudonymised by now; the checks below are for refused
            // deletions, which must leave it whole.
            continue;
        }
        EXPECT_EQ(outcome, DeleteOutcome::WeekInCourse);
        QString seudo, borrado;
        // Called directly to show that the refusal does not depend on entering through
        // BorrarPaciente.
        EXPECT_FALSE(SeudonimizarPaciente(*dm, id, QStringLiteral("PACIENTES"), &seudo));
        // The outright delete is tried only on a patient without loads. For the others its message
        // stays empty, and the loop below passes over it.
        if (!k.withLoad)
            EXPECT_FALSE(PatientStore(*dm).deletePatient(id, QStringLiteral("PACIENTES"), &borrado));
        for (const QString* said : {&refusal, &seudo, &borrado}) {
            if (said == &borrado && k.withLoad)
                continue;
            // The first arg fills the patient's number and the second call the two dates, so the
            // message must name the patient and the exact week.
            EXPECT_TRUE(said->startsWith(QStringLiteral("NO SE PUEDE ELIMINAR EL PACIENTE PACIENTE %1: SU CARGA DEL "
                                                        "PERIODO %2 - %3 ESTA EN CURSO ")
                                             .arg(n)
                                             .arg(week.toString(QStringLiteral("dd/MM/yyyy")),
                                                  week.addDays(6).toString(QStringLiteral("dd/MM/yyyy")))))
                << said->toStdString();
            // A desk is described by program, process and user, with process 4242 being the end of
            // the mark MOSTRADOR-2.4242. A console is described by its file and load number.
            EXPECT_TRUE(said->contains(k.hold == Hold::ById
                                           ? QStringLiteral("EN EL PUESTO MOSTRADOR-2 (PROGRAMA Qorv, PROCESO 4242, "
                                                            "USUARIO luis")
                                           : QStringLiteral("EN LA CONSOLA DE CARGA DEL PUESTO CONSOLA-1 (FICHERO "
                                                            "semana.Qorv, CARGA 2")))
                << said->toStdString();
        }
        // Read again after all the refused attempts, so a change left behind by one of them would
        // be seen.
        const QVariantMap row = PatientStore(*dm).row(id);
        EXPECT_EQ(rowValue(row, QStringLiteral("refPaciente")), ref);
        EXPECT_EQ(rowValue(row, QStringLiteral("Nombre")), QStringLiteral("PACIENTE %1").arg(n));
        EXPECT_EQ(rowValue(row, QStringLiteral("Iactivo")).toInt(), 1);
        EXPECT_TRUE(QFileInfo::exists(RutaFicherosPaciente(*dm, id))) << "its folder stays";
        EXPECT_FALSE(ReferenciaEliminada(dm->mainDb(), ref));
        EXPECT_FALSE(ReferenciaEliminada(dm->mainDb(), dni));
        // A refused deletion adds no audit entry.
        EXPECT_EQ(count(QStringLiteral("LOPD_Auditoria")), logged);
    }
}

TEST_F(PatientStoreTest, ALoadSavedElsewhereWhileTheDeletionWaitsKeepsItsPatient)
{
    // Another workstation is saving the patient's first load when the
    // deletion starts: the deletion waits for it and then pseudonymises,
    // whenever the other one commits.
    const int id = addPatient(QStringLiteral("ANA"));
    const QString path = dm->mainDb().databaseName();
    // Lets the main thread wait until the other one holds the lock. Otherwise the deletion could
    // run first and find no load at all.
    std::promise<void> holding;
    std::atomic<bool> deleting = false;
    // The thread opens a connection of its own, because a Qt database connection may be used only
    // from the thread that created it.
    std::thread other([&] {
        const QString name = QStringLiteral("patient_store_test_other");
        {
            if (!openDatabaseFile(name, path).ok()) {
                ADD_FAILURE() << "the second connection does not open";
                // The promise is kept on failure too, or the main thread would wait forever.
                holding.set_value();
                return;
            }
            // With false, the call hands back the connection already opened above and does not try
            // to open it again.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            QSqlQuery q(db);
            // IMMEDIATE takes SQLite's write lock at once and not at the first write, so the lock
            // is held before the main thread is told to go on.
            EXPECT_TRUE(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
            q.prepare(QStringLiteral("INSERT INTO Recarga (idPaciente, FechaInicio, FechaFin, Estado) "
                                     "VALUES (:p, '2024-03-04', '2024-03-10', 0)"));
            q.bindValue(QStringLiteral(":p"), id);
            EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
            holding.set_value();
            // Nothing tells from outside that the deletion is held on the
            // lock: the other workstation keeps it a short while after the
            // deletion starts, as a save in progress does. The outcome
            // checked below holds whichever of the two comes first.
            while (!deleting)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_TRUE(q.exec(QStringLiteral("COMMIT")));
            // The query and the database handle are finished and leave their scope before
            // removeDatabase, which needs a connection nobody uses any more.
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    });
    holding.get_future().wait();
    // Starts at a value the test does not expect, so an exception inside the call cannot look like
    // success.
    DeleteOutcome outcome = DeleteOutcome::NotFound;
    // Set just before the call, since the other thread starts its 300 ms wait when it sees the
    // flag.
    deleting = true;
    // An exception is caught here so that join is still reached; destroying a thread that was not
    // joined would end the whole program.
    EXPECT_NO_THROW(outcome = BorrarPaciente(*dm, id, QStringLiteral("PACIENTES")));
    other.join();
    // The patient had no committed load when the call began. This outcome shows that the choice
    // between deleting and pseudonymising is made after the wait for the lock.
    EXPECT_EQ(outcome, DeleteOutcome::Pseudonymised);
    EXPECT_EQ(count(QStringLiteral("Paciente")), 1);
    // The join finds the load only if its patient row is still there, so a count of 1 rules out an
    // orphaned load.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM Recarga r JOIN Paciente p ON p.idPaciente = r.idPaciente "
                                   "WHERE p.idPaciente = :id"),
                    id)
                  .toInt(),
              1);
}

TEST_F(PatientStoreTest, APseudonymisedPatientLeavesNoneOfItsValuesAnywhere)
{
    // Every text and picture of the patient row carries a marker "QZ<n>";
    // after the deletion no column of any table holds one. The label
    // template and the take captions are the pharmacy's settings, not the
    // patient's.
    const Schema& schema = Schema::builtIn(DatabaseKind::Main);
    // Picks the columns by their type in the schema and not from a list of names, so a text column
    // added later is tested without touching this code. The two settings columns are compared
    // without regard to case.
    const auto personal = [](const SchemaColumn& c) {
        const bool kept = c.name.compare(QLatin1String("cbPetiquetas"), Qt::CaseInsensitive) == 0
            || c.name.compare(QLatin1String("DescTomas"), Qt::CaseInsensitive) == 0;
        return !kept
            && (c.type == schematype::Text || c.type == schematype::Memo || c.type == schematype::Binary
                || c.type == schematype::OleObject);
    };
    QVariantMap values;
    int n = 0;
    for (const SchemaColumn& c : schema.columns(QStringLiteral("Paciente"))) {
        if (!personal(c))
            continue;
        // The number makes the markers distinct, while the shared letters QZ let one search find
        // them all.
        const QString marker = QStringLiteral("QZ%1").arg(++n);
        // Text columns get the marker as a string and binary ones as bytes, so the value fits the
        // type of the column.
        values.insert(c.name,
                      c.type == schematype::Text || c.type == schematype::Memo ? QVariant(marker)
                                                                               : QVariant(marker.toLatin1()));
    }
    // Guards against an empty check: if the schema gave few columns, the search below would find
    // nothing and prove little.
    ASSERT_GE(n, 40);
    const int id = addPatient(QStringLiteral("QZ0"), values);
    // A load keeps a copy of the patient's doctor, as a save writes it.
    addLoad(id,
            {{QStringLiteral("Medico_nom"), values.value(QStringLiteral("MedicoNombre"))},
             {QStringLiteral("Medico_telef"), values.value(QStringLiteral("MedicoTelefono"))}});
    // What other tables hold of the patient: the point of sale's waiting
    // sales (one matched, one received before it was), the care home's
    // own number and name of the patient, the cloud outbox's load copy.
    const QString dni = values.value(QStringLiteral("DNI")).toString();
    // One of the sales below is tied to the patient by the identity number alone, so an empty
    // marker would leave that case untested.
    ASSERT_FALSE(dni.isEmpty());
    insert(QStringLiteral("IntCargaFic"),
           {{QStringLiteral("IDPaciente"), id},
            {QStringLiteral("DNI"), dni},
            {QStringLiteral("IDMedicamento"), QStringLiteral("7123456")}});
    // This sale has no patient number. It can be cleaned only by looking for the identity number,
    // which has to happen while the old value is still known.
    insert(QStringLiteral("IntCargaFic"),
           {{QStringLiteral("DNI"), dni}, {QStringLiteral("IDMedicamento"), QStringLiteral("7123456")}});
    insert(QStringLiteral("InterfaceResiPat"),
           {{QStringLiteral("IDPaciente"), id},
            {QStringLiteral("PatientID"), QStringLiteral("QZR1")},
            {QStringLiteral("RefPaciente"), QStringLiteral("QZR2")},
            {QStringLiteral("PatientName"), QStringLiteral("QZR3")}});
    // The markers of these copies begin with QZ as well, so the same search covers them.
    insert(QStringLiteral("RecargaSync"),
           {{QStringLiteral("idPaciente"), id},
            {QStringLiteral("Notas"), QStringLiteral("QZS1")},
            {QStringLiteral("Coment"), QStringLiteral("QZS2")}});

    ASSERT_TRUE(SeudonimizarPaciente(*dm, id, QStringLiteral("PACIENTES")));
    QStringList found;
    // Goes through every table of the schema and not just those filled above, so a value copied
    // elsewhere by the pseudonymisation itself would also be found.
    for (const QString& table : schema.tables()) {
        for (const SchemaColumn& c : schema.columns(table)) {
            if (c.type != schematype::Text && c.type != schematype::Memo && c.type != schematype::Binary
                && c.type != schematype::OleObject)
                continue;
            // The cast lets LIKE look into binary columns too. The percent signs around QZ are no
            // place markers for arg, which wants a digit after the sign.
            const auto hits = dm->rows(QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE CAST(%2 AS TEXT) LIKE '%QZ%'")
                                           .arg(quotedSqlName(table), quotedSqlName(c.name)));
            // Collects the names of the columns and does not stop at the first, so one run lists
            // everything still to be cleaned.
            if (!hits.empty() && hits.front().value(QStringLiteral("n")).toInt() > 0)
                found << table + u'.' + c.name;
        }
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(QStringLiteral(", ")).toStdString();
}

// A patient deleted, and one pseudonymised, are gone from the database
// file's bytes too once SQLite has carried the change into it: no name left
// readable in the pages the rows were freed from, nor in the free pages.
TEST_F(PatientStoreTest, ARemovedPatientsNameLeavesTheDatabaseFile)
{
    const QString deleted = QStringLiteral("QWBORRADA ROSALES TUERO");
    const QString pseudonymised = QStringLiteral("QWSEUDO MANRIQUE ALBA");
    // Long notes that name the patient fill pages of their own, which go
    // to the file's free list when the row goes.
    const auto notes = [](const QString& name) { return (name + QStringLiteral(": control semanal. ")).repeated(400); };
    // Each repetition is 42 characters for this name, so the notes come to 16,800 characters, far
    // more than fits in a single database page of the usual 4096 bytes.
    const int a = addPatient(
        deleted, {{QStringLiteral("DNI"), QStringLiteral("QW11122233")}, {QStringLiteral("Notas"), notes(deleted)}});
    const int b = addPatient(
        pseudonymised,
        {{QStringLiteral("DNI"), QStringLiteral("QW44455566")}, {QStringLiteral("Notas"), notes(pseudonymised)}});
    // The load makes the second patient a case for pseudonymising, so both ways of removal are
    // tried on the same file.
    addLoad(b);
    const QString file = dm->mainDb().databaseName();
    // TRUNCATE copies the write-ahead log into the database file and cuts the log to zero length.
    // Until then the file itself may still hold the old pages.
    const auto checkpoint = [&] {
        QSqlQuery q(dm->mainDb());
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"))) << q.lastError().text().toStdString();
    };
    // Reads the database file and its log as one block of bytes. A log that cannot be opened, for
    // instance because there is none, adds nothing.
    const auto bytes = [&] {
        QByteArray all;
        for (const QString& f : {file, file + QStringLiteral("-wal")}) {
            QFile in(f);
            if (in.open(QIODevice::ReadOnly))
                all += in.readAll();
        }
        return all;
    };
    // Brings the inserted rows into the file first, so that the removal has real bytes to clear.
    checkpoint();
    // Without this check the test would also pass if the names had never been written in a
    // readable form.
    ASSERT_TRUE(bytes().contains(deleted.toUtf8())) << "the names are in the file to start with";
    ASSERT_TRUE(bytes().contains(pseudonymised.toUtf8()));
    EXPECT_EQ(BorrarPaciente(*dm, a, QStringLiteral("PACIENTES")), DeleteOutcome::Deleted);
    EXPECT_EQ(BorrarPaciente(*dm, b, QStringLiteral("PACIENTES")), DeleteOutcome::Pseudonymised);
    // The removal itself is first written to the log, so it has to be carried into the file before
    // the bytes are read again.
    checkpoint();
    const QByteArray after = bytes();
    // First names and surnames are searched apart, so a page overwritten only in part would still
    // be noticed. The identity numbers are looked for as well.
    for (const char* left : {"QWBORRADA", "ROSALES TUERO", "QWSEUDO", "MANRIQUE ALBA", "QW11122233", "QW44455566"})
        EXPECT_FALSE(after.contains(left)) << left;
}

TEST_F(PatientStoreTest, DoctorsListKeepsUpperCaseSortedNamesAndDuplicates)
{
    // The names are put in capitals and then sorted as plain text. The blank comes before the
    // letter A, which is why both DR names stand before DRA ABAD.
    const QStringList sorted = MedicosOrdenados(
        {QStringLiteral("dr zapata"), QStringLiteral("Dra Abad"), QStringLiteral("DR LUNA")});
    EXPECT_EQ(sorted, (QStringList{"DR LUNA", "DR ZAPATA", "DRA ABAD"}));
    // A value the function is not expected to give back, so the checks show that it was really
    // written.
    int sel = -2;
    // Replaces DR ZAPATA, at index 1, by a name already in the list. The duplicate stays, the list
    // is not sorted again, and the selection remains at 1.
    EXPECT_EQ(ModificarMedico(sorted, 1, QStringLiteral("dr luna"), &sel),
              (QStringList{"DR LUNA", "DR LUNA", "DRA ABAD"}));
    EXPECT_EQ(sel, 1);
    // With no row selected the list comes back as it was, and the selection goes to the first row.
    EXPECT_EQ(ModificarMedico(sorted, -1, QStringLiteral("x"), &sel), sorted);
    EXPECT_EQ(sel, 0);
    // Blanks around the name and the case of its letters do not matter when looking it up.
    EXPECT_TRUE(MedicoEnLista(sorted, QStringLiteral(" dr luna ")));
    EXPECT_FALSE(MedicoEnLista(sorted, QStringLiteral("DR SOL")));

    ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
    ASSERT_TRUE(GuardarListaMedicos({QStringLiteral("dr b"), QStringLiteral("dr a")}));
    // Empties the list in memory, so that the names checked below can only come from what was
    // stored.
    Preferences->ListaMedicos.clear();
    ASSERT_TRUE(LoadPreferences());
    // Saving puts the names in capitals but leaves their order alone: DR B stays before DR A.
    EXPECT_EQ(ListaMedicosPreferencias(), (QStringList{"DR B", "DR A"}));
    FreePreferences();
}

// Needs no database, so it is a plain TEST without the fixture.
TEST(WorkspaceRules, ProfilesSeeTheirButtonsAndTheFollowUpMenuFollows)
{
    using A = PatientAction;
    // Turns a list of actions into one text, so the comparison covers which buttons there are and
    // their order.
    const auto names = [](const QList<A>& actions) {
        QStringList out;
        for (A a : actions)
            out << QLatin1String(PatientActionOf(a).name);
        return out.join(u',');
    };
    EXPECT_EQ(names(BotonesVisibles(2, true)),
              QStringLiteral("ACPacienteCarga,ACPacienteAnalisisAdherencia,ACPacienteCosultaBlister"));
    EXPECT_EQ(BotonesVisibles(0, true).size(), 9);
    // With the second argument false, profile 1 drops from 15 buttons to 9, the same number that
    // profile 0 has with it true.
    EXPECT_EQ(BotonesVisibles(1, true).size(), 15);
    EXPECT_EQ(BotonesVisibles(1, false).size(), 9);
    // The menu depends on the second argument alone, for all three profiles.
    for (int perfil : {0, 1, 2}) {
        EXPECT_TRUE(MenuSeguimientoVisible(perfil, true)) << perfil;
        EXPECT_FALSE(MenuSeguimientoVisible(perfil, false)) << perfil;
    }
    for (const PatientActionInfo& a : PatientActions()) {
        // Seeing a button and being permitted its action are separate rules: profile 2 sees three
        // buttons, but this check grants it only the load. Profile 0 is granted every action.
        EXPECT_EQ(AccionPermitida(2, a.action), a.action == A::Carga) << a.name;
        EXPECT_TRUE(AccionPermitida(0, a.action));
    }
    // Outer blanks go, inner ones shrink to one, and each word is left with a capital followed by
    // small letters.
    EXPECT_EQ(CapitalizarPalabras(QStringLiteral("  juan  PEREZ ")), QStringLiteral("Juan Perez"));
}

} // namespace
} // namespace qorv::test
