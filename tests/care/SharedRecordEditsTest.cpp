// Two workstations editing one care record, category or quality register:
// each save writes only what its editor changed over the record as it read
// it. Another workstation's save of another field stays, the same field
// saved at both is refused at the second and said, a look closed with
// ACEPTAR writes nothing, and a record deleted meanwhile is said, never
// saved as "OK" nor created again. A survey and a quality register are
// signed whole: changed elsewhere in any field, they are refused. The
// other workstation is a program of its own.
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "base/db/RowEdit.h"
#include "care/CareListings.h"
#include "care/Categories.h"
#include "care/DiagnosisStore.h"
#include "care/IncidentStore.h"
#include "care/ParameterStore.h"
#include "care/PrmStore.h"
#include "care/QualityRegisters.h"
#include "care/ResourceUseStore.h"
#include "care/SurveyStore.h"
#include "data/DataModule.h"
#include "support/PeerProcess.h"
#include "support/data/DataFixture.h"
#include "support/data/OtherWorkstation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace qorv::test {
namespace {

// A record open in its editor: `set` changes field "a" or "b" as the
// dialog would, `save` is its ACEPTAR (RowEditRefused when refused).
struct OpenRecord {
    // Changes only the copy held in memory; nothing reaches the database before `save`. Text is
    // turned into the field's own type here, so a date field needs ISO text such as 2026-02-02.
    std::function<void(char field, const QString& value)> set;
    // Returning without an exception counts as accepted, also when there was nothing to write. It
    // keeps a reference to the TDM the record was opened on, so that TDM must outlive it.
    std::function<void()> save;
};

// One kind of record as its editor reads, changes, saves and deletes it;
// `read` gives a field as the editor shows it now (nothing when the record
// is gone).
struct RecordKind {
    // Also the word that picks the kind in the peer program's arguments, so no two kinds may share
    // it.
    const char* name;
    // Must differ from what `create` stores in field b, or a save that wrote nothing would pass
    // for one that wrote. `read` has to give back the same text, so dates stand here in the exact
    // form it produces.
    const char* valueB; // what the first workstation types in field b
    bool wholeRow; // its fields bind one another: any change elsewhere refuses
    // Stores a new record and returns its number, by which the other functions and the peer
    // program find it again.
    std::function<int(TDM&)> create;
    // Reads the record at once and keeps that copy, so anything stored after this call is
    // something the editor has not seen. The record must exist: the result is taken without a test
    // for a missing one.
    std::function<OpenRecord(TDM&, int)> open;
    std::function<std::optional<QString>(TDM&, int, char field)> read;
    std::function<void(TDM&, int)> remove;
};

// Member pointers let one function serve the kinds whose two fields are both QString; the kinds
// with a date or a number in field b have their own reader. Any letter but 'a' means field b.
template <class T>
std::optional<QString> fieldOf(const std::optional<T>& r, char field, QString T::*a, QString T::*b)
{
    if (!r)
        return std::nullopt;
    return field == 'a' ? (*r).*a : (*r).*b;
}

QString dateText(const QDate& d)
{
    // A date never set gives an empty text and not a missing value, so a reader can still tell an
    // open end date from a deleted record.
    return d.toString(Qt::ISODate);
}

// One fixed locale for both writing and reading the parameter limits, so their text does not
// depend on the settings of the machine the tests run on.
const QLocale kLocale = QLocale::c();

std::vector<RecordKind> recordKinds()
{
    // The list holds no database state, since each function is handed the TDM to work on. That
    // lets the peer program build its own list and use it on its own data module.
    std::vector<RecordKind> kinds;
    kinds.push_back({"diagnosis", "OTRA DESCRIPCION", false,
                     [](TDM& dm) {
                         Diagnostico d;
                         d.idPaciente = 1;
                         d.inicio = QDate(2026, 1, 5);
                         d.codigo = QStringLiteral("E11");
                         d.descripcion = QStringLiteral("DIABETES");
                         return GuardarDiagnostico(dm, d);
                     },
                     [](TDM& dm, int id) {
                         // Shared by the two closures below: `set` edits this object and `save`
                         // hands over the same one. With a copy in each closure the record would
                         // be saved unedited. The store gets only this object, whereas category
                         // and quality register pass the record as read beside it.
                         auto d = std::make_shared<Diagnostico>(LeerDiagnostico(dm, id).value());
                         return OpenRecord{
                             [d](char f, const QString& v) { (f == 'a' ? d->notas : d->descripcion) = v; },
                             [d, &dm] { GuardarDiagnostico(dm, *d); }};
                     },
                     [](TDM& dm, int id, char f) {
                         return fieldOf(LeerDiagnostico(dm, id), f, &Diagnostico::notas, &Diagnostico::descripcion);
                     },
                     [](TDM& dm, int id) { BorrarDiagnostico(dm, id); }});
    kinds.push_back({"incident", "2026-02-02", false,
                     [](TDM& dm) {
                         Incidencia i;
                         i.idPaciente = 1;
                         // The same code that both tests add with addMedication before they create
                         // any record.
                         i.idMedicamento = 712345;
                         i.fecha = QDate(2026, 1, 5);
                         i.texto = QStringLiteral("mareo");
                         return GuardarIncidencia(dm, i);
                     },
                     [](TDM& dm, int id) {
                         auto i = std::make_shared<Incidencia>(LeerIncidencia(dm, id).value());
                         // Field b is a date, so the typed text is parsed: "2026-02-02" becomes 2
                         // February 2026, and dateText() gives the same text back in `read`. Text
                         // in another form would become an invalid date.
                         return OpenRecord{[i](char f, const QString& v) {
                                               if (f == 'a')
                                                   i->texto = v;
                                               else
                                                   i->fecha = QDate::fromString(v, Qt::ISODate);
                                           },
                                           [i, &dm] { GuardarIncidencia(dm, *i); }};
                     },
                     [](TDM& dm, int id, char f) -> std::optional<QString> {
                         const auto i = LeerIncidencia(dm, id);
                         if (!i)
                             return std::nullopt;
                         return f == 'a' ? i->texto : dateText(i->fecha);
                     },
                     [](TDM& dm, int id) {
                         runQuery(dm.mainDb(), QStringLiteral("DELETE FROM OSA_MediInci WHERE IDInci = :i"),
                                  {{QStringLiteral("i"), id}});
                     }});
    kinds.push_back(
        {"problem", "OTRA EXPLICACION", false,
         [](TDM& dm) {
             Prm p;
             p.idPaciente = 1;
             p.inicio = QDate(2026, 1, 5);
             p.texto = QStringLiteral("Otros");
             return GuardarPrm(dm, p);
         },
         [](TDM& dm, int id) {
             auto p = std::make_shared<Prm>(LeerPrm(dm, id).value());
             return OpenRecord{[p](char f, const QString& v) { (f == 'a' ? p->notas : p->explicacion) = v; },
                               [p, &dm] { GuardarPrm(dm, *p); }};
         },
         [](TDM& dm, int id, char f) { return fieldOf(LeerPrm(dm, id), f, &Prm::notas, &Prm::explicacion); },
         [](TDM& dm, int id) {
             runQuery(dm.mainDb(), QStringLiteral("DELETE FROM OSA_PRM WHERE IDPRM = :p"), {{QStringLiteral("p"), id}});
         }});
    kinds.push_back({"intervention", "OTRA INTERVENCION", false,
                     [](TDM& dm) {
                         Intervencion i;
                         // A fixed problem number, not the one the problem kind got back. Both
                         // tests create the kinds in list order, so keep problem ahead of
                         // intervention: a problem row then exists when this one is stored.
                         i.idPrm = 1;
                         i.fecha = QDate(2026, 1, 5);
                         i.texto = QStringLiteral("Informar al medico");
                         return GuardarIntervencion(dm, i);
                     },
                     [](TDM& dm, int id) {
                         auto i = std::make_shared<Intervencion>(LeerIntervencion(dm, id).value());
                         return OpenRecord{[i](char f, const QString& v) { (f == 'a' ? i->nota : i->texto) = v; },
                                           [i, &dm] { GuardarIntervencion(dm, *i); }};
                     },
                     [](TDM& dm, int id, char f) {
                         return fieldOf(LeerIntervencion(dm, id), f, &Intervencion::nota, &Intervencion::texto);
                     },
                     [](TDM& dm, int id) { BorrarIntervencion(dm, id); }});
    kinds.push_back({"parameter", "9", false,
                     [](TDM& dm) {
                         ParametroAnalitico p;
                         p.descripcion = QStringLiteral("GLUCOSA");
                         p.minimo = QStringLiteral("70");
                         p.maximo = QStringLiteral("110");
                         return GuardarParametro(dm, p, kLocale);
                     },
                     [](TDM& dm, int id) {
                         auto p = std::make_shared<ParametroAnalitico>(LeerParametro(dm, id, kLocale).value());
                         return OpenRecord{
                             [p](char f, const QString& v) { (f == 'a' ? p->descripcion : p->maximo) = v; },
                             [p, &dm] { GuardarParametro(dm, *p, kLocale); }};
                     },
                     [](TDM& dm, int id, char f) {
                         return fieldOf(LeerParametro(dm, id, kLocale), f, &ParametroAnalitico::descripcion,
                                        &ParametroAnalitico::maximo);
                     },
                     [](TDM& dm, int id) { BorrarParametro(dm, id); }});
    kinds.push_back({"resource use", "2026-02-20", false,
                     [](TDM& dm) {
                         UsoRecurso u;
                         u.idPaciente = 1;
                         u.idRecurso = 1;
                         // The end date, field b, is left unset, so it reads as an empty text
                         // until the first workstation types 2026-02-20.
                         u.inicio = QDate(2026, 1, 5);
                         return GuardarUsoRecurso(dm, u);
                     },
                     [](TDM& dm, int id) {
                         auto u = std::make_shared<UsoRecurso>(LeerUsoRecurso(dm, id).value());
                         return OpenRecord{[u](char f, const QString& v) {
                                               if (f == 'a')
                                                   u->notas = v;
                                               else
                                                   u->fin = QDate::fromString(v, Qt::ISODate);
                                           },
                                           [u, &dm] { GuardarUsoRecurso(dm, *u); }};
                     },
                     [](TDM& dm, int id, char f) -> std::optional<QString> {
                         const auto u = LeerUsoRecurso(dm, id);
                         if (!u)
                             return std::nullopt;
                         return f == 'a' ? u->notas : dateText(u->fin);
                     },
                     [](TDM& dm, int id) {
                         runQuery(dm.mainDb(), QStringLiteral("DELETE FROM Osa_UsoRecursos WHERE IDUsoRecurso = :u"),
                                  {{QStringLiteral("u"), id}});
                     }});
    kinds.push_back({"survey", "1", true,
                     [](TDM& dm) {
                         Encuesta e;
                         e.idPaciente = 1;
                         e.fecha = QDate(2026, 1, 5);
                         // Answer 0 is field b. It starts at 0, the typed "1" is turned into the
                         // number 1, and `read` gives it back as "1".
                         e.respuestas[0] = e.respuestas[1] = e.respuestas[2] = e.respuestas[3] = 0;
                         return GuardarEncuesta(dm, e);
                     },
                     [](TDM& dm, int id) {
                         auto e = std::make_shared<Encuesta>(LeerEncuesta(dm, id).value());
                         return OpenRecord{[e](char f, const QString& v) {
                                               if (f == 'a')
                                                   e->notas = v;
                                               else
                                                   e->respuestas[0] = v.toInt();
                                           },
                                           [e, &dm] { GuardarEncuesta(dm, *e); }};
                     },
                     [](TDM& dm, int id, char f) -> std::optional<QString> {
                         const auto e = LeerEncuesta(dm, id);
                         if (!e)
                             return std::nullopt;
                         return f == 'a' ? e->notas : QString::number(e->respuestas[0]);
                     },
                     [](TDM& dm, int id) { BorrarEncuesta(dm, id); }});
    kinds.push_back(
        {"category", "b@farmacia.es", false,
         [](TDM& dm) {
             CategoryRecord r;
             // The code is chosen before the save and returned as the record's number, because
             // saveCategory reports an outcome and not a code. The `true` below goes with a new
             // category; the editor's save passes `false` and adds the record as read.
             r.codigo = dm.MaxCategoria(0);
             r.descripcion = QStringLiteral("RESIDENCIA");
             saveCategory(dm.mainDb(), r, true);
             return r.codigo;
         },
         [](TDM& dm, int id) {
             // Kept apart from the edited copy, because the save takes both: the edited record to
             // write, and this one to tell what the editor changed and what has changed in the
             // table since.
             const CategoryRecord read = loadCategory(dm.mainDb(), 0, id).value();
             auto r = std::make_shared<CategoryRecord>(read);
             return OpenRecord{[r](char f, const QString& v) { (f == 'a' ? r->telefono : r->email) = v; },
                               [r, read, &dm] {
                                   const CategorySaveOutcome o = saveCategory(dm.mainDb(), *r, false, read);
                                   // saveCategory returns its refusals where the other kinds throw
                                   // them. Turning these two outcomes into RowEditRefused, with
                                   // the text for the user, lets the test handle every kind with
                                   // one catch. Any other outcome returns quietly, and the stored
                                   // fields are then compared.
                                   if (o == CategorySaveOutcome::ChangedElsewhere)
                                       throw RowEditRefused(RowEditOutcome::ChangedElsewhere, categorySaveRefusal(o));
                                   if (o == CategorySaveOutcome::Deleted)
                                       throw RowEditRefused(RowEditOutcome::Deleted, categorySaveRefusal(o));
                               }};
         },
         [](TDM& dm, int id, char f) {
             return fieldOf(loadCategory(dm.mainDb(), 0, id), f, &CategoryRecord::telefono, &CategoryRecord::email);
         },
         [](TDM& dm, int id) {
             runQuery(dm.mainDb(), QStringLiteral("DELETE FROM TabMaestras WHERE CodTab = 0 AND Codigo = :c"),
                      {{QStringLiteral("c"), id}});
         }});
    kinds.push_back(
        {"quality register", "2026-02-02T10:00:00", true,
         [](TDM& dm) {
             // Number 0 stands for a register not stored yet, and `save` returns the number of the
             // new row. The values follow the member order also used in `open`: number, CodReg,
             // date, person, signature.
             return QualityRegisterStore(dm.mainDb())
                 .save({0, 0, QDateTime(QDate(2026, 1, 5), QTime(9, 0)), QStringLiteral("ANA"), {}});
         },
         [](TDM& dm, int id) {
             const auto rows = dm.rows(QStringLiteral("SELECT CodReg, fecha, Responsable, firma FROM Registros "
                                                      "WHERE Numreg = :n"),
                                       {{QStringLiteral("n"), id}});
             const QVariantMap& row = rows.at(0);
             // Each member is filled from the row, not just the two the test edits. This kind is
             // compared whole, so a member left out here could pass for a change made at another
             // workstation.
             const QualityRegister read{id, rowValue(row, QStringLiteral("CodReg")).toInt(),
                                        dbToDateTime(rowValue(row, QStringLiteral("fecha"))),
                                        rowValue(row, QStringLiteral("Responsable")).toString(),
                                        rowValue(row, QStringLiteral("firma")).toString()};
             auto r = std::make_shared<QualityRegister>(read);
             return OpenRecord{[r](char f, const QString& v) {
                                   if (f == 'a')
                                       r->responsable = v;
                                   else
                                       r->fecha = QDateTime::fromString(v, Qt::ISODate);
                               },
                               [r, read, &dm] { QualityRegisterStore(dm.mainDb()).save(*r, read); }};
         },
         [](TDM& dm, int id, char f) -> std::optional<QString> {
             const auto rows = dm.rows(QStringLiteral("SELECT fecha, Responsable FROM Registros WHERE Numreg = :n"),
                                       {{QStringLiteral("n"), id}});
             if (rows.empty())
                 return std::nullopt;
             return f == 'a' ? rowValue(rows.front(), QStringLiteral("Responsable")).toString()
                             : dbToDateTime(rowValue(rows.front(), QStringLiteral("fecha"))).toString(Qt::ISODate);
         },
         [](TDM& dm, int id) { QualityRegisterStore(dm.mainDb()).remove(id); }});
    return kinds;
}

// The other workstation: a program of its own on the same program folder.
// For each record of `args` (kind, id, action), "a" opens it in its editor,
// types "DE B" in field a and saves; "delete" deletes it.
TEST(SharedRecordEditsPeer, Run)
{
    // A plain run of all tests reaches this one too, with no role and no records to act on.
    if (peerRole().isEmpty())
        GTEST_SKIP() << "run by the two-program tests only";
    const QStringList args = peerArguments();
    // The name stays overridden for the whole life of `other`: the inner block destroys the data
    // module before the override is cleared at the end.
    setExecutableNameOverride(QStringLiteral("Qorv"));
    {
        TDM other;
        ASSERT_EQ(other.Open(), OpenStatus::Opened);
        const std::vector<RecordKind> kinds = recordKinds();
        // Arguments come in threes, and an incomplete group at the end is left alone. The nine
        // kinds give 27 arguments, so the last group starts at 24, where 24 + 2 is still below 27.
        for (int i = 0; i + 2 < args.size(); i += 3) {
            // The name is compared as one argument, so "resource use" and "quality register" must
            // arrive with their space and not be split in two.
            const auto kind = std::find_if(kinds.begin(), kinds.end(),
                                           [&](const RecordKind& k) { return args[i] == QLatin1String(k.name); });
            // Has to stop the test, as the iterator is dereferenced just below.
            ASSERT_NE(kind, kinds.end()) << args[i].toStdString();
            const int id = args[i + 1].toInt();
            if (args[i + 2] == QLatin1String("delete")) {
                kind->remove(other, id);
                continue;
            }
            // Opened, edited and saved in one go while the first workstation already holds its
            // older copy. Nothing has changed the record since this read, so the save must be
            // accepted for every kind, those compared whole included.
            OpenRecord r = kind->open(other, id);
            r.set('a', QStringLiteral("DE B"));
            EXPECT_NO_THROW(r.save()) << kind->name;
        }
    }
    setExecutableNameOverride(QString());
}

// Gives both tests a database with one patient, numbered 1. That number is asserted because the
// records are created with idPaciente = 1 written out; with another number they would belong to
// nobody.
class SharedRecordEditsTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be asked for
        // here before the data module is used.
        if (HasFatalFailure())
            return;
        // The patient the records are of (a save for a patient gone is refused).
        ASSERT_EQ(addPatient(QStringLiteral("ANA LOPEZ"), {{QStringLiteral("Iactivo"), 1}}), 1);
    }
};

// Each case, for every kind of record at once: the first workstation opens
// the record, the other saves its field a (or deletes it), then the first
// changes what the case says and presses ACEPTAR.
TEST_F(SharedRecordEditsTest, AnEditorWritesOnlyWhatItChangedOverTheRecordItRead)
{
    addMedication(712345, QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG"));
    const std::vector<RecordKind> kinds = recordKinds();
    enum class Expect { Saved, Refused, Deleted };
    struct Case {
        const char* what;
        // Handed on unchanged as the peer's action. Only "delete" is treated apart there, so "a"
        // takes the path that edits field a and saves it.
        const char* otherDoes;
        char firstChanges; // 0: nothing
        Expect expect; // for a kind whose fields do not bind one another
    };
    const Case cases[] = {
        {"another field changed elsewhere is kept", "a", 'b', Expect::Saved},
        {"the same field changed elsewhere is refused and said", "a", 'a', Expect::Refused},
        {"a look writes nothing", "a", 0, Expect::Saved},
        {"a record deleted meanwhile is said and not created again", "delete", 'a', Expect::Deleted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `ids`, `opened` and `kinds` run in parallel: index i means the same record in all three.
        // The records are new for each case, so no case sees what an earlier one left in them.
        std::vector<int> ids;
        std::vector<OpenRecord> opened;
        QStringList peerArgs;
        for (const RecordKind& k : kinds) {
            ids.push_back(k.create(*dm));
            // Has to come before the peer runs. Opened later, the editor would already have read
            // "DE B", and there would be no change elsewhere to keep or to refuse.
            opened.push_back(k.open(*dm, ids.back()));
            peerArgs << QLatin1String(k.name) << QString::number(ids.back()) << QLatin1String(c.otherDoes);
        }
        // What the peer printed, shown if it fails. One run of the peer covers the records of all
        // kinds, and its result is asserted before any first-workstation save, which fixes the
        // order of the two saves.
        QString said;
        ASSERT_TRUE(runPeer(QStringLiteral("SharedRecordEditsPeer.Run"), QStringLiteral("editor"), peerArgs, &said))
            << said.toStdString();

        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const RecordKind& k = kinds[i];
            SCOPED_TRACE(k.name);
            // Read after the peer has finished, yet still the value as created, since the peer
            // touches only field a. For a deleted record it is empty and is not used.
            const std::optional<QString> bBefore = k.read(*dm, ids[i], 'b');
            // With 0 neither branch runs, but the save below is still called: that is the look
            // closed with ACEPTAR.
            if (c.firstChanges == 'a')
                opened[i].set('a', QStringLiteral("DE A"));
            else if (c.firstChanges == 'b')
                opened[i].set('b', QLatin1String(k.valueB));
            Expect expect = c.expect;
            // A survey or quality register in the first case: the other workstation changed a,
            // this one changes b, and the whole-row rule turns the expected save into a refusal.
            // With nothing changed here there is nothing to write, so the look is still accepted
            // for them.
            if (k.wholeRow && c.firstChanges && expect == Expect::Saved)
                expect = Expect::Refused;
            std::optional<RowEditOutcome> refused;
            QString message;
            try {
                // Only RowEditRefused is caught; any other exception ends the test as a failure.
                opened[i].save();
            } catch (const RowEditRefused& r) {
                refused = r.outcome();
                message = r.message();
            }
            switch (expect) {
            case Expect::Saved:
                // The record must hold both edits in the first case: "DE B" from the other
                // workstation and `valueB` from this one. After a look, b must equal what it was
                // before the save. A missing row would read as nothing and fail both comparisons.
                EXPECT_FALSE(refused) << message.toStdString();
                EXPECT_EQ(k.read(*dm, ids[i], 'a'), QStringLiteral("DE B")) << "the other's save stays";
                EXPECT_EQ(k.read(*dm, ids[i], 'b'), c.firstChanges == 'b' ? QString::fromLatin1(k.valueB) : bBefore);
                break;
            case Expect::Refused:
                EXPECT_EQ(refused, RowEditOutcome::ChangedElsewhere);
                // The word is cut before its last letter so that it matches both the masculine and
                // the feminine ending, as the kinds differ in gender. The deleted case does the
                // same with "BORRAD".
                EXPECT_TRUE(message.contains(QStringLiteral("CAMBIAD"))
                            && message.contains(QStringLiteral("EN OTRO PUESTO")))
                    << message.toStdString();
                EXPECT_EQ(k.read(*dm, ids[i], 'a'), QStringLiteral("DE B"));
                EXPECT_EQ(k.read(*dm, ids[i], 'b'), bBefore) << "nothing written";
                break;
            case Expect::Deleted:
                EXPECT_EQ(refused, RowEditOutcome::Deleted);
                EXPECT_TRUE(message.contains(QStringLiteral("BORRAD"))) << message.toStdString();
                EXPECT_FALSE(k.read(*dm, ids[i], 'a')) << "not created again";
                break;
            }
        }
    }
}

// The patient pseudonymised at another workstation while this one has one
// of its follow-up records open: a new record and a change of a stored one
// are refused inside their write, as for a patient deleted outright, and
// nothing is written.
TEST_F(SharedRecordEditsTest, NoFollowUpRecordIsWrittenForAPatientPseudonymisedElsewhereMeanwhile)
{
    addMedication(712345, QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG"));
    // Flattens the follow-up tables into one text, field by field in the form "IDPRM=1;", so that
    // two calls can be compared to prove that nothing was written. Paciente is left out on
    // purpose: the other workstation changes it between the two calls.
    const auto rows = [this] {
        QString out;
        for (const char* t : {"OSA_Diagnosticos", "OSA_MediInci", "OSA_PRM", "OSA_PRM_Inter", "Osa_UsoRecursos",
                              "OSA_Encuesta", "OSA_Param_Paci_Result"})
            for (const QVariantMap& r : dm->rows(QStringLiteral("SELECT * FROM ") + QLatin1String(t)))
                for (auto it = r.cbegin(); it != r.cend(); ++it)
                    out += it.key() + u'=' + it.value().toString() + u';';
        return out;
    };
    OtherWorkstation other;
    // Runs `save` with the patient pseudonymised just as its transaction begins, and expects a
    // refusal with the tables unchanged. It leaves the patient at Iactivo = 2, so a caller that
    // wants to store something afterwards has to set it back to 1 first.
    const auto refusedMeanwhile = [&](const std::function<void()>& save) {
        // An earlier call may have left the patient pseudonymised. Without this reset the save
        // could be refused for that old state, and the change made meanwhile would go untested.
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET Iactivo = 1 WHERE idPaciente = 1"));
        const QString before = rows();
        // Armed last, right before the save, so the update falls inside the save and after any
        // check made when the record was opened.
        AtNextBegin meanwhile(dm->mainDb(), [&] {
            other.exec(
                QStringLiteral("UPDATE Paciente SET Iactivo = 2, Nombre = 'XXXXXXX XXXXXXX' WHERE idPaciente = 1"));
        });
        try {
            save();
            ADD_FAILURE() << "saved";
        } catch (const RowEditRefused& r) {
            // A pseudonymised patient counts as deleted here, although the row in Paciente is
            // still there.
            EXPECT_TRUE(r.deleted());
            EXPECT_TRUE(r.message().contains(QStringLiteral("ELIMINADO EN OTRO PUESTO"))) << r.message().toStdString();
        }
        // Proves that the other workstation's update really took place during this save. A refusal
        // given before the transaction began would otherwise pass the test.
        EXPECT_TRUE(meanwhile.fired());
        EXPECT_EQ(rows(), before);
    };
    // Every kind of the patient's records, new and changed.
    for (const RecordKind& kind : recordKinds()) {
        // These three are created without a patient, so a change to the patient says nothing about
        // them.
        if (QLatin1String(kind.name) == QLatin1String("category")
            || QLatin1String(kind.name) == QLatin1String("quality register")
            || QLatin1String(kind.name) == QLatin1String("parameter"))
            continue;
        SCOPED_TRACE(kind.name);
        // Needed for the create and open just below, which must succeed; the previous kind left
        // the patient pseudonymised.
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET Iactivo = 1 WHERE idPaciente = 1"));
        const int id = kind.create(*dm);
        OpenRecord r = kind.open(*dm, id);
        // The save needs a real change: an unchanged record writes nothing and would be accepted,
        // as the look in the test above is.
        r.set('b', QString::fromUtf8(kind.valueB));
        refusedMeanwhile(r.save);
        // The same refusal for a record not stored yet. The number that `create` returns is
        // dropped, as it has to throw before returning one.
        refusedMeanwhile([&] { kind.create(*dm); });
    }
    // The results of a new analysis date, and a result typed on a date's grid.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET Iactivo = 1 WHERE idPaciente = 1"));
    Diagnostico d;
    d.idPaciente = 1;
    d.inicio = QDate(2024, 1, 1);
    d.codigo = QStringLiteral("E11");
    d.descripcion = QStringLiteral("DIABETES");
    ParametroAnalitico glucosa;
    glucosa.descripcion = QStringLiteral("GLUCOSA");
    glucosa.minimo = QStringLiteral("70");
    glucosa.maximo = QStringLiteral("110");
    // Links the parameter to the patient's diagnosis, which starts before the analysis date used
    // below. The new date is then expected to hold exactly one result row, the one for this
    // parameter.
    VincularParametroDiagnostico(*dm, GuardarDiagnostico(*dm, d), GuardarParametro(*dm, glucosa, kLocale));
    refusedMeanwhile([&] { NuevaFechaAnalisis(*dm, 1, QDate(2024, 5, 2)); });
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET Iactivo = 1 WHERE idPaciente = 1"));
    bool creada = false;
    // The return value is false although the date is made, so `creada` is what tells that it was.
    // The same date was refused just above, and being created only now also shows that the refused
    // attempt left nothing behind.
    ASSERT_FALSE(NuevaFechaAnalisis(*dm, 1, QDate(2024, 5, 2), &creada));
    ASSERT_TRUE(creada);
    const MemTable resultados = ResultadosFecha(*dm, 1, QDate(2024, 5, 2));
    ASSERT_EQ(resultados.rowCount(), 1);
    // A copy of the stored row with only its value replaced, the way a result typed on the grid
    // reaches the write. The row was read while the patient was still active, so the refusal has
    // to come from the write itself.
    QVariantMap fila = resultados.row(0);
    fila.insert(QStringLiteral("Valor"), 121.5);
    refusedMeanwhile([&] { EscribirValorAnalisis(*dm, fila, QVariant()); });
}

} // namespace
} // namespace qorv::test
