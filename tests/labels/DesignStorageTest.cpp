// Label designs in the database built from the real schema: saving,
// loading, deleting, importing and exporting, all or nothing; a save over
// a design another workstation (a program of its own) changed or deleted
// since it was read.
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "base/db/RowEdit.h"
#include "data/DataModule.h"
#include "labels/LabelDesign.h"
#include "support/PeerProcess.h"
#include "support/data/DataFixture.h"
#include "support/data/OtherWorkstation.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qorv::labels {
namespace {

// Runs label designs through saving, loading, deleting, import and export, and compares what the
// two design tables hold before and after. GuardarDisenoEtiqueta stores a design and fills in its
// id, CargarDisenoEtiqueta reads it back, and byName() and dump() turn a design or the tables into
// text that can be compared. A save is judged against the state in which the design was read, so
// the order of reading, the other workstation's change and saving matters. The last test has
// DesignStoragePeer.Run make that change in a second process, between its own reads and saves.
class DesignStorage : public qorv::test::DataModuleTest {
protected:
    QSqlDatabase db() { return dm->mainDb(); }

    // One element of each kind, as the designer makes them.
    static LabelDesign sample()
    {
        LabelDesign d;
        d.code = QStringLiteral("ETQ1");
        d.description = QStringLiteral("Etiqueta de prueba");
        // The four numbers are left, top, width and height in design pixels.
        DesignElement lit = newElement(ElementKind::Literal, QStringLiteral("LI_1"), 10, 12, 120, 16);
        // The accented letters show that the text survives the database and the exported file
        // unharmed.
        lit.lit = QString::fromUtf8("Farmacia Núñez");
        lit.alignment = QStringLiteral("2");
        DesignElement db = newElement(ElementKind::DataField, QStringLiteral("DB_3"), 412, 8, 160, 16);
        db.lit = QStringLiteral("DB Paciente Nombre");
        db.dbField = QStringLiteral("26");
        db.bold = true;
        db.fontColor = QStringLiteral("$00123456");
        DesignElement ls = newElement(ElementKind::MedicationList, QStringLiteral("LS_5"), 10, 100, 500, 120);
        ls.dbField = QStringLiteral("0");
        DesignElement lo = newElement(ElementKind::Picture, QStringLiteral("LO_7"), 600, 300, 100, 100);
        lo.dbField = QStringLiteral("3");
        lo.otros = QStringLiteral("/tmp/logo.bmp");
        DesignElement di = newElement(ElementKind::Shape, QStringLiteral("DI_9"), 5, 5, 65, 65);
        di.dbField = QStringLiteral("2");
        // Tests below count on this order: they take LI_1 as element 0 and DB_3 as element 1, and
        // remove LS_5 as element 2.
        d.elements = {lit, db, ls, lo, di};
        return d;
    }

    // Every stored row of both tables, to compare before and after.
    QString dump()
    {
        QString out;
        for (const char* t : {"Etiquetas", "Etiquetas_detalle"}) {
            // Sorting by the first two columns makes equal tables give equal text, whatever order
            // the rows were written in. A null and an empty value look alike in this text, so a
            // test that cares about the difference has to read the column itself.
            QSqlQuery q = runQuery(db(), QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2").arg(QLatin1String(t)));
            while (q.next()) {
                for (int i = 0; i < q.record().count(); ++i)
                    out += q.value(i).toString() + u'|';
                out += u'\n';
            }
        }
        return out;
    }

    // Keyed by name, so two designs compare equal whatever the order of their elements. That is
    // needed because a loaded design comes back sorted by name and not in the order in which it
    // was saved.
    static std::map<QString, QString> byName(const LabelDesign& d)
    {
        std::map<QString, QString> m;
        for (const DesignElement& e : d.elements)
            m[e.name] = etiLine(e);
        return m;
    }
};

TEST_F(DesignStorage, SavedTwiceGivesOneRowPerElementAndADeletedElementHasNone)
{
    LabelDesign d = sample();
    GuardarDisenoEtiqueta(db(), d);
    ASSERT_GT(d.id, 0);
    const int id = d.id;
    // The first save filled in the id, so the second one updates that design and its five rows
    // instead of adding new ones.
    GuardarDisenoEtiqueta(db(), d);
    EXPECT_EQ(d.id, id);
    EXPECT_EQ(count(QStringLiteral("Etiquetas")), 1);
    EXPECT_EQ(count(QStringLiteral("Etiquetas_detalle")), 5);

    d.elements.erase(d.elements.begin() + 2); // LS_5
    d.code = QStringLiteral("ETQ2");
    d.orientation = 1;
    GuardarDisenoEtiqueta(db(), d);
    // Saving also removes the rows of elements that are no longer in the design: five stored less
    // LS_5 leaves four.
    EXPECT_EQ(count(QStringLiteral("Etiquetas_detalle")), 4);
    const auto back = CargarDisenoEtiqueta(db(), id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->code, QStringLiteral("ETQ2"));
    EXPECT_EQ(back->orientation, 1);
    EXPECT_EQ(byName(*back), byName(d));
    // Rebuilt in descending name order.
    QStringList order;
    for (const DesignElement& e : back->elements)
        order << e.name;
    EXPECT_EQ(order.join(u' '), QStringLiteral("LO_7 LI_1 DI_9 DB_3"));
}

TEST_F(DesignStorage, AShapeIsStoredWithNullFontAndEmptyLabelColumns)
{
    LabelDesign d = sample();
    GuardarDisenoEtiqueta(db(), d);
    // Reads the columns directly, since a loaded design would not show whether a null or a value
    // was stored.
    QSqlQuery q = runQuery(
        db(),
        QStringLiteral("SELECT Font, FontName, Alignment, Otros, Bold, ClasName FROM Etiquetas_detalle "
                       "WHERE Comp_name = 'DI_9'"));
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(q.value(0).isNull());
    // toString() gives an empty text for a null as well, so these three checks accept a null or an
    // empty column. For Font above a null is required.
    EXPECT_TRUE(q.value(1).toString().isEmpty());
    EXPECT_TRUE(q.value(2).toString().isEmpty());
    EXPECT_TRUE(q.value(3).toString().isEmpty());
    EXPECT_FALSE(q.value(4).toBool());
    EXPECT_EQ(q.value(5).toString(), QStringLiteral("TShape"));
}

TEST_F(DesignStorage, AFailureHalfWayChangesNothing)
{
    LabelDesign stored = sample();
    GuardarDisenoEtiqueta(db(), stored);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("d.eti"));
    QString error;
    ASSERT_TRUE(ExportarDisenoEtiqueta(file, stored.elements, &error)) << error.toStdString();
    const QString before = dump();

    // Makes a hook for the row steps that throws at its n-th call: failAt(3) lets two calls pass
    // and stops the third. The count lives inside the returned function, so each operation gets a
    // new hook that starts again from zero.
    const auto failAt = [](int n) {
        return [n, seen = 0]() mutable {
            if (++seen == n)
                throw DatabaseError(QStringLiteral("disk full"));
        };
    };
    // A new design, a stored one changed, a deletion, an import: each
    // fails at its third row.
    LabelDesign fresh = sample();
    fresh.code = QStringLiteral("NEW");
    EXPECT_THROW(GuardarDisenoEtiqueta(db(), fresh, failAt(3)), DatabaseError);
    // The failed save must leave the id at -1, the value that marks a design not stored yet. With
    // an id of a row that was rolled back, the next save would take the design for a stored one.
    EXPECT_EQ(fresh.id, -1);
    LabelDesign changed = stored;
    // One element fewer and another code, so that the save has both the design's own row and its
    // element rows to change, and both must be as before after the failure.
    changed.elements.pop_back();
    changed.code = QStringLiteral("CHANGED");
    EXPECT_THROW(GuardarDisenoEtiqueta(db(), changed, failAt(3)), DatabaseError);
    EXPECT_THROW(EliminarDisenoEtiqueta(db(), stored.id, failAt(1)), DatabaseError);
    // The import tells its failure by returning -1 with a text in error, where saving and deleting
    // throw.
    EXPECT_EQ(ImportarDisenoEtiqueta(db(), file, {}, {}, 0, &error, nullptr, failAt(3)), -1);
    EXPECT_TRUE(error.contains(QStringLiteral("disk full")));
    EXPECT_EQ(dump(), before);

    // The same deletion without a hook goes through, which shows that the failures before it left
    // the design whole and the connection usable.
    EliminarDisenoEtiqueta(db(), stored.id);
    EXPECT_EQ(count(QStringLiteral("Etiquetas")), 0);
    EXPECT_EQ(count(QStringLiteral("Etiquetas_detalle")), 0);
}

TEST_F(DesignStorage, SaveExportImportLoadGivesBackEveryElement)
{
    LabelDesign d = sample();
    // Only the elements are handed to the export, so the orientation is not in the file. The
    // imported design takes its code, description and orientation from the arguments of the
    // import, and ends with orientation 0 although this one has 1.
    d.orientation = 1;
    GuardarDisenoEtiqueta(db(), d);
    const auto loaded = CargarDisenoEtiqueta(db(), d.id);
    ASSERT_TRUE(loaded);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("d.eti"));
    QString error;
    ASSERT_TRUE(ExportarDisenoEtiqueta(file, loaded->elements, &error)) << error.toStdString();

    // Imported twice: two designs, each without code until the user gives one.
    const int a = ImportarDisenoEtiqueta(db(), file, {}, {}, 0, &error);
    const int b = ImportarDisenoEtiqueta(db(), file, {}, {}, 0, &error);
    ASSERT_GT(a, 0) << error.toStdString();
    // A larger id means a second design was created and the first import was not written over.
    ASSERT_GT(b, a);
    const auto imported = CargarDisenoEtiqueta(db(), a);
    ASSERT_TRUE(imported);
    EXPECT_EQ(byName(*imported), byName(d));
    EXPECT_TRUE(imported->code.isEmpty());
    EXPECT_EQ(imported->orientation, 0);
}

TEST_F(DesignStorage, ABadFileStoresNothing)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bad.eti"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Two good lines come before the bad one, whose third field is a word where a number belongs.
    // Nothing of the good lines may be stored either.
    f.write("LI_1;1;2;3;4;TLabel;FEtiDiseno;Hola;-1;10;Arial;clBlack;0;TRUE;\r\n"
            "LI_2;1;2;3;4;TLabel;FEtiDiseno;Hola;-1;10;Arial;clBlack;0;TRUE;\r\n"
            "LI_3;1;dos;3;4;TLabel;FEtiDiseno;Hola;-1;10;Arial;clBlack;0;TRUE;\r\n");
    f.close();
    QString error;
    EXPECT_EQ(ImportarDisenoEtiqueta(db(), file, {}, {}, 0, &error), -1);
    // Lines and fields are counted from 1 in the message.
    EXPECT_TRUE(error.contains(QStringLiteral("LINEA 3, CAMPO 3"))) << error.toStdString();
    // Two elements of the same name: the second row cannot be stored.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("LI_1;1;2;3;4;TLabel;FEtiDiseno;Hola;-1;10;Arial;clBlack;0;TRUE;\r\n"
            "LI_1;1;2;3;4;TLabel;FEtiDiseno;Hola;-1;10;Arial;clBlack;0;TRUE;\r\n");
    f.close();
    EXPECT_EQ(ImportarDisenoEtiqueta(db(), file, {}, {}, 0, &error), -1);
    // A file that does not exist ends like an unreadable one, with -1 and no row. The two counts
    // below cover the three failed imports together.
    EXPECT_EQ(ImportarDisenoEtiqueta(db(), dir.filePath(QStringLiteral("none.eti")), {}, {}, 0, &error), -1);
    EXPECT_EQ(count(QStringLiteral("Etiquetas")), 0);
    EXPECT_EQ(count(QStringLiteral("Etiquetas_detalle")), 0);
}

TEST_F(DesignStorage, FontSizesOutOfBoundsAreRefusedOnImport)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("size.eti"));
    // Writes a file of one element with the given font size as its tenth field, in place of the
    // file of the call before, and imports it.
    const auto importSize = [&](const char* size, QString* error) {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("LI_1;1;2;3;4;TLabel;FEtiDiseno;Hola;-1;") + size + ";Arial;clBlack;0;TRUE;\r\n");
        f.close();
        return ImportarDisenoEtiqueta(db(), file, {}, {}, 0, error);
    };
    // Sizes from 1 to 144 are taken. 0 and 145 lie just outside, and 2147483647 still fits an int,
    // so it is the bounds that refuse it and not the reading of the number.
    for (const char* size : {"0", "-5", "145", "1000000", "2147483647"}) {
        QString error;
        EXPECT_EQ(importSize(size, &error), -1) << size;
        EXPECT_TRUE(error.contains(QStringLiteral("LINEA 1, CAMPO 10"))) << error.toStdString();
        EXPECT_EQ(count(QStringLiteral("Etiquetas")), 0) << size;
    }
    // The bounds themselves are accepted. This loop has to come last, because it leaves designs in
    // the table and the loop above expects none.
    for (const char* size : {"1", "144"}) {
        QString error;
        EXPECT_GT(importSize(size, &error), 0) << size << error.toStdString();
    }
}

TEST_F(DesignStorage, AClassWrittenInAnotherCaseSurvivesTheNextSave)
{
    LabelDesign d = sample();
    GuardarDisenoEtiqueta(db(), d);
    // Puts the class names in lower case behind the program's back. If loading dropped the
    // elements it did not recognise, the next save would delete their rows as removed ones.
    runQuery(db(), QStringLiteral("UPDATE Etiquetas_detalle SET ClasName = lower(ClasName)"));
    auto loaded = CargarDisenoEtiqueta(db(), d.id);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->elements.size(), d.elements.size());
    GuardarDisenoEtiqueta(db(), *loaded);
    const auto again = CargarDisenoEtiqueta(db(), d.id);
    ASSERT_TRUE(again);
    EXPECT_EQ(byName(*again), byName(d));
    EXPECT_EQ(count(QStringLiteral("Etiquetas_detalle")), int(d.elements.size()));
}

TEST_F(DesignStorage, ValidationOfCodeAndDescription)
{
    LabelDesign d = sample();
    GuardarDisenoEtiqueta(db(), d);
    // The member current is the id of the design being edited, or -1 for a new one, so a design
    // may keep its own code. Codes are compared without regard to case: "etq1" clashes with the
    // stored ETQ1. The text " -- " is refused inside a code because it parts code and description
    // in a patient's template. The message is checked for a piece of its text.
    const struct {
        const char* code;
        const char* desc;
        int current;
        DesignCheck::Field field;
        const char* message;
    } cases[] = {
        {"", "x", -1, DesignCheck::Field::Code, "INTRODUCIR C"},
        {"NUEVA", "", -1, DesignCheck::Field::Description, "INTRODUCIR DESCRIPCION DE LA ETIQUETA"},
        {"etq1", "x", -1, DesignCheck::Field::Code, "YA EXISTE OTRA ETIQUETA CON LA MISMA CLAVE"},
        {"A -- B", "x", -1, DesignCheck::Field::Code, " -- "},
        {"etq1", "x", d.id, DesignCheck::Field::None, ""}, // its own code
        {"NUEVA", "x", -1, DesignCheck::Field::None, ""},
    };
    for (const auto& c : cases) {
        const DesignCheck r = ValidarDisenoEtiqueta(db(), QLatin1String(c.code), QLatin1String(c.desc), c.current);
        EXPECT_EQ(r.ok, c.field == DesignCheck::Field::None) << c.code;
        EXPECT_EQ(r.field, c.field) << c.code;
        EXPECT_TRUE(r.message.contains(QLatin1String(c.message))) << c.code << ": " << r.message.toStdString();
    }
}

// The designer checks the code before it saves; another workstation may
// store a design under it (in another case) between that check and the
// save, which then stores nothing.
TEST_F(DesignStorage, ACodeStoredElsewhereAfterTheCheckIsRefusedInTheSave)
{
    LabelDesign stored = sample();
    stored.code = QStringLiteral("ETQ-B");
    GuardarDisenoEtiqueta(db(), stored);
    LabelDesign fresh = sample();
    LabelDesign renamed = *CargarDisenoEtiqueta(db(), stored.id);
    for (LabelDesign* d : {&fresh, &renamed}) {
        SCOPED_TRACE(d == &fresh ? "a new design" : "a stored design renamed");
        // Gives ETQ-A1 to the new design and ETQ-A0 to the renamed one, so neither round meets the
        // code of the other.
        d->code = QStringLiteral("ETQ-A%1").arg(int(d == &fresh));
        ASSERT_TRUE(ValidarDisenoEtiqueta(db(), d->code, d->description, d->id).ok);
        const QString before = dump();
        qorv::test::OtherWorkstation other;
        // In lower case, so the clash shows only to a comparison that ignores case.
        const QString code = d->code.toLower();
        // Set up after the check and run when this connection begins its next transaction, the one
        // of the save. The other workstation's design is therefore stored after the check has
        // passed and before the save writes.
        qorv::test::AtNextBegin meanwhile(db(), [&other, code] {
            other.exec(QStringLiteral(
                           "INSERT INTO Etiquetas (Cod_etiqueta, Desc_etiqueta, Orientacion) VALUES (:c, 'Otra', 0)"),
                       {{QStringLiteral("c"), code}});
        });
        try {
            GuardarDisenoEtiqueta(db(), *d);
            ADD_FAILURE() << "stored under a code taken meanwhile";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.text().contains(QStringLiteral("YA EXISTE OTRA ETIQUETA CON LA MISMA CLAVE")))
                << e.text().toStdString();
        }
        // Makes sure that the insert really took place, so that the refusal above was caused by
        // it.
        ASSERT_TRUE(meanwhile.fired());
        // The other workstation's row has to go before the tables are compared, or it would show
        // up as a difference.
        other.exec(QStringLiteral("DELETE FROM Etiquetas WHERE Cod_etiqueta = :c"), {{QStringLiteral("c"), code}});
        EXPECT_EQ(dump().toStdString(), before.toStdString()) << "nothing stored";
    }
}

TEST_F(DesignStorage, TemplatesThatNameADesign)
{
    // A template names a design as "code -- description". The code before the separator must match
    // in full and in the same case.
    EXPECT_TRUE(isPharmacyTemplate(QStringLiteral("ETQ1"), QStringLiteral("ETQ1 -- Etiqueta")));
    EXPECT_FALSE(isPharmacyTemplate(QStringLiteral("etq1"), QStringLiteral("ETQ1 -- Etiqueta")));
    EXPECT_FALSE(isPharmacyTemplate(QStringLiteral("ETQ1"), QStringLiteral("Dosarion-m.003")));
    addPatient(QStringLiteral("A"), {{QStringLiteral("cbPetiquetas"), QStringLiteral("ETQ1 -- Etiqueta")}});
    addPatient(QStringLiteral("B"), {{QStringLiteral("cbPetiquetas"), QStringLiteral("ETQ1 -- otra descripcion")}});
    addPatient(QStringLiteral("C"), {{QStringLiteral("cbPetiquetas"), QStringLiteral("ETQ10 -- Etiqueta")}});
    addPatient(QStringLiteral("D"), {{QStringLiteral("cbPetiquetas"), QStringLiteral("Dosarion-m.000")}});
    // Counts A and B: the description after the separator may differ. ETQ10 begins with ETQ1 but
    // is another code, and D names no design.
    EXPECT_EQ(patientsUsingDesign(db(), QStringLiteral("ETQ1")), 2);
    EXPECT_EQ(patientsUsingDesign(db(), QStringLiteral("ETQ2")), 0);
}

// Moves element `name` of the design `steps` pixels to the right.
void moveElement(LabelDesign& d, const QString& name, int steps)
{
    for (DesignElement& e : d.elements)
        if (e.name == name)
            e.left += steps;
}

// The other workstation: a program of its own on the same program folder.
// For each design of `args` (id, action): "move" opens it, moves LI_1 by 7
// and saves it; "describe" gives it another description and saves it;
// "look" opens it and saves it unchanged; "delete" deletes it.
TEST(DesignStoragePeer, Run)
{
    // A normal run of the test program reaches this test too. It has work to do only when runPeer
    // started the process and gave it a role.
    if (qorv::test::peerRole().isEmpty())
        GTEST_SKIP() << "run by the two-program tests only";
    const QStringList args = qorv::test::peerArguments();
    setExecutableNameOverride(QStringLiteral("Qorv"));
    {
        // The inner block ends the data module before the executable name is set back, so it is
        // opened and closed under the same name.
        TDM other;
        ASSERT_EQ(other.Open(), OpenStatus::Opened);
        // Takes the arguments in pairs, such as "3", "move". A last one without a partner is left
        // out.
        for (int i = 0; i + 1 < args.size(); i += 2) {
            const int id = args[i].toInt();
            const QString action = args[i + 1];
            if (action == QLatin1String("delete")) {
                EliminarDisenoEtiqueta(other.mainDb(), id);
                continue;
            }
            std::optional<LabelDesign> d = CargarDisenoEtiqueta(other.mainDb(), id);
            ASSERT_TRUE(d) << id;
            // "look" matches neither branch and goes on to the save with the design unchanged.
            if (action == QLatin1String("move"))
                moveElement(*d, QStringLiteral("LI_1"), 7);
            else if (action == QLatin1String("describe"))
                d->description = QStringLiteral("DESCRITA EN OTRO PUESTO");
            EXPECT_NO_THROW(GuardarDisenoEtiqueta(other.mainDb(), *d)) << action.toStdString();
        }
    }
    setExecutableNameOverride(QString());
}

// Each case on a design of its own: this workstation opens it, the other
// program does what the case says and saves, then this one makes its
// change (or none, having only looked) and saves.
TEST_F(DesignStorage, ASaveIsMadeOverTheDesignAsReadOrRefusedAndTold)
{
    enum class Expect { Saved, Kept, Refused, Deleted };
    struct Case {
        const char* what;
        const char* otherDoes;
        const char* thisMoves; // empty: only looks
        Expect expect;
    };
    const Case cases[] = {
        {"another element moved elsewhere: refused, that move kept", "move", "DB_3", Expect::Refused},
        {"the same element moved at both: refused, the first move kept", "move", "LI_1", Expect::Refused},
        {"the description changed elsewhere: refused", "describe", "DB_3", Expect::Refused},
        {"a look here writes nothing over the move elsewhere", "move", "", Expect::Kept},
        {"a look elsewhere refuses nothing", "look", "DB_3", Expect::Saved},
        {"deleted elsewhere: told, no element row left", "delete", "DB_3", Expect::Deleted},
    };
    std::vector<LabelDesign> opened;
    QStringList peerArgs;
    for (const Case& c : cases) {
        LabelDesign d = sample();
        // Gives ETQ0 to ETQ5, as two designs may not share a code.
        d.code = QStringLiteral("ETQ%1").arg(opened.size());
        GuardarDisenoEtiqueta(db(), d);
        // Read back before the other program runs. These copies hold the state as read, and the
        // saves further down are judged against it. Reading them later would take in the other's
        // changes and nothing would be refused.
        opened.push_back(CargarDisenoEtiqueta(db(), d.id).value());
        peerArgs << QString::number(d.id) << QLatin1String(c.otherDoes);
    }
    QString said;
    // The other program has finished all its changes when this returns, so the loop below meets
    // the tables already changed.
    ASSERT_TRUE(
        qorv::test::runPeer(QStringLiteral("DesignStoragePeer.Run"), QStringLiteral("designer"), peerArgs, &said))
        << said.toStdString();

    // Gives -1 when the design or the element is gone, which is none of the places expected below.
    const auto leftOf = [this](int id, const char* name) {
        const auto d = CargarDisenoEtiqueta(db(), id);
        if (d)
            for (const DesignElement& e : d->elements)
                if (e.name == QLatin1String(name))
                    return e.left;
        return -1;
    };
    // LI_1 starts at 10 and DB_3 at 412. The other's move of 7 puts LI_1 at 17, and a saved move
    // of 3 from here puts DB_3 at 415.
    const int li = sample().elements[0].left, db3 = sample().elements[1].left;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        LabelDesign& d = opened[i];
        const int id = d.id;
        const QString storedDescription = d.description;
        if (*c.thisMoves)
            moveElement(d, QLatin1String(c.thisMoves), 3);
        std::optional<RowEditOutcome> refused;
        QString message;
        // Catches the refusal alone. An error of another kind leaves the test as a failure.
        try {
            GuardarDisenoEtiqueta(db(), d);
        } catch (const RowEditRefused& r) {
            refused = r.outcome();
            message = r.message();
        }
        const int moved = QLatin1String(c.otherDoes) == QLatin1String("move") ? 7 : 0;
        switch (c.expect) {
        case Expect::Saved:
            EXPECT_FALSE(refused) << message.toStdString();
            EXPECT_EQ(leftOf(id, "DB_3"), db3 + 3);
            break;
        case Expect::Kept:
            EXPECT_FALSE(refused) << message.toStdString();
            EXPECT_EQ(leftOf(id, "LI_1"), li + moved) << "the other's move stays";
            break;
        case Expect::Refused:
            // An empty optional equals no outcome, so a save that was not refused fails here as
            // well.
            EXPECT_EQ(refused, RowEditOutcome::ChangedElsewhere);
            // The word is cut before its last letter, so either ending in the message is accepted.
            EXPECT_TRUE(message.contains(QStringLiteral("CAMBIAD"))
                        && message.contains(QStringLiteral("EN OTRO PUESTO")))
                << message.toStdString();
            // Where both sides moved LI_1 it must stand at 17. The move from here would have put
            // it at 13, and both added together at 20.
            EXPECT_EQ(leftOf(id, "LI_1"), li + moved) << "the other's save stays";
            EXPECT_EQ(leftOf(id, "DB_3"), db3) << "nothing written";
            EXPECT_EQ(CargarDisenoEtiqueta(db(), id)->description.toStdString(),
                      moved ? storedDescription.toStdString() : std::string("DESCRITA EN OTRO PUESTO"));
            break;
        case Expect::Deleted:
            EXPECT_EQ(refused, RowEditOutcome::Deleted);
            EXPECT_TRUE(message.contains(QStringLiteral("BORRAD"))) << message.toStdString();
            EXPECT_FALSE(CargarDisenoEtiqueta(db(), id)) << "not created again";
            // Loading finds no design either way, so element rows left behind show only when the
            // table is counted directly.
            EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Etiquetas_detalle WHERE ID_ETiqueta = :i"),
                                     {{QStringLiteral("i"), id}})
                          .toInt(),
                      0)
                << "no element row without its design";
            break;
        }
    }
}

} // namespace
} // namespace qorv::labels
