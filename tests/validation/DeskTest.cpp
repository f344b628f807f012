// The logic behind the delivery dialog, the take dialog and the return
// screen: which load a code names, what a returned cell records, the
// delivery with its signature, the pending list and the return desk's
// checks, on a database built from the real schema.
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Layouts.h"
#include "data/Signature.h"
#include "rules/BlisterCode.h"
#include "settings/Preferences.h"
#include "support/PeerProcess.h"
#include "support/data/DataFixture.h"
#include "support/data/OtherWorkstation.h"
#include "validation/DeliveryDesk.h"
#include "validation/DeliverySignature.h"
#include "validation/LoadCode.h"
#include "validation/LoadsPicker.h"
#include "validation/ReturnDesk.h"
#include "validation/ReturnTake.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

// Runs the real encoder on a load of one line, so that the tests feed ReadLoadCode and find() what
// the program itself produces. A failed encoding is only an EXPECT: the helper still returns
// r.codigo, and a caller that needs a usable text has to check it.
QString codeText(int patient, int ref)
{
    BlisterCodeData d;
    d.idPaciente = patient;
    d.refRecarga = ref;
    d.idTipoBlister = 0;
    d.fecha = d.fechaInicio = QDate(2026, 12, 14);
    // Seven groups of four doses, one group a day, with one portion in the first dose of each day.
    d.lineas = {CellLine{true, 1, QStringLiteral("1;0;0;0;").repeated(7)}};
    const CodeResult r = CodigoBlisterRecarga(d);
    EXPECT_TRUE(r.ok) << r.motivo.toStdString();
    return r.codigo;
}

TEST(LoadCodes, LabelsAndCodeTexts)
{
    // One text with what ReadLoadCode must make of it. For a None row the patient and ref are not
    // compared.
    struct Case {
        QString text;
        LoadCode::Kind kind;
        int patient, ref;
        bool delivery; // what the delivery dialog makes of it
    };
    const QString text12 = codeText(12, 7);
    // Guards the truncated row below: left(40) cuts something off only when the text is longer
    // than 40 characters. An encoding that failed and came back short stops the test here too.
    ASSERT_GT(text12.size(), 40);
    // A label is eight digits: four for the patient, three for the reference and a check digit.
    // The check digits here fit weights 3 and 1 taken in turn from the left. For 0012007 that is
    // 1*3 + 2*1 + 7*3 = 26, and 4 completes it to 30, so 00120074 is read and 00120075 is not.
    // Spaces around a label do no harm, but seven digits, letters or a bare reference name
    // nothing.
    const Case cases[] = {
        {QStringLiteral("00120074"), LoadCode::Kind::Label, 12, 7, true},
        {QStringLiteral(" 00120074 "), LoadCode::Kind::Label, 12, 7, true},
        {QStringLiteral("00340014"), LoadCode::Kind::Label, 34, 1, true},
        {QStringLiteral("00120075"), LoadCode::Kind::None, 0, 0, false}, // wrong check digit
        {QStringLiteral("0012007"), LoadCode::Kind::None, 0, 0, false},
        {QStringLiteral("ABCD0074"), LoadCode::Kind::None, 0, 0, false},
        {QStringLiteral("7"), LoadCode::Kind::None, 0, 0, false},
        {text12, LoadCode::Kind::CodeText, 12, 7, true},
        {text12.left(40), LoadCode::Kind::None, 0, 0, false},
        {QString(), LoadCode::Kind::None, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const LoadCode r = ReadLoadCode(c.text);
        EXPECT_EQ(r.kind, c.kind);
        // The numbers count only for a recognised code, so callers must look at the kind before
        // they use idPaciente or refRecarga.
        if (c.kind != LoadCode::Kind::None) {
            EXPECT_EQ(r.idPaciente, c.patient);
            EXPECT_EQ(r.refRecarga, c.ref);
        }
        EXPECT_EQ(LoadCodeForDelivery(c.text).recognised(), c.delivery);
    }
}

// Builds the contents of one blister cell in the same table layout the desk uses, one row per
// medication. Cantidad and Porciones get the same number, so no test here depends on which of the
// two is read.
MemTable cellOf(std::initializer_list<std::tuple<int, const char*, double>> meds)
{
    MemTable t;
    CreateRecargacDSDet(t);
    for (const auto& [id, name, q] : meds)
        t.append({{QStringLiteral("Idmedicamento"), id},
                  {QStringLiteral("Medicamento"), QString::fromUtf8(name)},
                  {QStringLiteral("Cantidad"), q},
                  {QStringLiteral("Porciones"), q}});
    return t;
}

TEST(ReturnTakes, TabletsRoundUpAndNeverMoreThanTheCellHeld)
{
    // Part of a tablet counts as a whole one, while a whole number stays as it is: 1.25 gives 2,
    // but 1 gives 1 and 0 gives 0.
    EXPECT_EQ(TabletsRoundedUp(0.5), 1);
    EXPECT_EQ(TabletsRoundedUp(1), 1);
    EXPECT_EQ(TabletsRoundedUp(1.25), 2);
    EXPECT_EQ(TabletsRoundedUp(0), 0);

    const MemTable cell = cellOf({{700, "ENALAPRIL 5 MG", 1}, {701, "(1/2) SINTROM 4 MG", 0.5}});
    {
        ReturnTake t(cell, {}, {}, 0);
        ASSERT_EQ(t.cell().size(), 2u);
        // The "(1/2) " before the name is dropped, since the quantity 0.5 already says it. The
        // name is then the plain one that goes into the stored line.
        EXPECT_EQ(t.cell()[1].medicamento, QStringLiteral("SINTROM 4 MG"));
        t.addAll();
        ASSERT_EQ(t.returned().size(), 2u);
        // The entry keeps the exact 0.5. Rounding up belongs to the tablet count alone, where 1
        // and 0.5 come to 2.
        EXPECT_EQ(t.returned()[1].cantidad, 0.5);
        EXPECT_EQ(t.tablets(), 2);
        // The stored form is |id|name|quantity, with a decimal comma in the quantity. The
        // re-editing test below reads the same form back.
        EXPECT_EQ(t.medicationLines(),
                  (QStringList{QStringLiteral("|700|ENALAPRIL 5 MG|1"), QStringLiteral("|701|SINTROM 4 MG|0,5")}));
    }
    // Typed in the workstation's number format: with a decimal comma a
    // point is no decimal separator, and the other way round.
    const QLocale es(QLocale::Spanish, QLocale::Spain);
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    // The format is held by reference, so the two locales have to be declared before the table and
    // outlive it.
    struct Typed {
        const char* text;
        const QLocale& format;
        ReturnTake::Added result;
        int tablets;
    };
    // Every row types into entry 0, of which the cell holds 1. So "1" is still accepted, while
    // "1,01" and "2" are too much. An empty text or a plain 0, even with spaces, means nothing to
    // return, but "0,0" and "-1" are refused as numbers. An accepted 0,5 counts as 1 tablet.
    const Typed typed[] = {
        {"", es, ReturnTake::Added::Nothing, 0},       {"0,5", es, ReturnTake::Added::Added, 1},
        {"0.5", es, ReturnTake::Added::NotANumber, 0}, {"0.5", en, ReturnTake::Added::Added, 1},
        {"0,5", en, ReturnTake::Added::NotANumber, 0}, {"1", es, ReturnTake::Added::Added, 1},
        {"2", es, ReturnTake::Added::TooMuch, 0},      {"1,01", es, ReturnTake::Added::TooMuch, 0},
        {"0", es, ReturnTake::Added::Nothing, 0},      {"-1", es, ReturnTake::Added::NotANumber, 0},
        {"0,0", es, ReturnTake::Added::NotANumber, 0}, {" 0 ", es, ReturnTake::Added::Nothing, 0},
        {"uno", es, ReturnTake::Added::NotANumber, 0},
    };
    for (const Typed& c : typed) {
        SCOPED_TRACE(c.text);
        // "0,5" and "0.5" each appear under both locales with opposite results, so a failure
        // message needs the locale as well as the text.
        SCOPED_TRACE(c.format.name().toStdString());
        // A new take for each row: an accepted entry stays listed, and the next row would get
        // AlreadyListed instead of its own result.
        ReturnTake t(cell, {}, {}, 0);
        t.format = c.format;
        EXPECT_EQ(t.add(0, QLatin1String(c.text)), c.result);
        EXPECT_EQ(t.tablets(), c.tablets);
        // Whatever the reason for a refusal, it leaves the list empty, so a rejected text never
        // ends up half recorded.
        EXPECT_EQ(t.returned().size(), c.result == ReturnTake::Added::Added ? 1u : 0u);
    }
    // Listed once only; TODA stops at the first one already listed.
    ReturnTake t(cell, {}, {}, 0);
    t.format = es;
    EXPECT_EQ(t.add(1, QStringLiteral("0,5")), ReturnTake::Added::Added);
    EXPECT_EQ(t.add(1, QStringLiteral("0,5")), ReturnTake::Added::AlreadyListed);
    // Entry 0 is not listed yet and is added. Entry 1 then stops the run, but it was there
    // already, so both are listed.
    t.addAll();
    EXPECT_EQ(t.returned().size(), 2u);
    ReturnTake first(cell, {}, {}, 0);
    first.add(0, QStringLiteral("1"));
    // Here the first entry is the one already listed, so the run stops at once and entry 1 is
    // never reached. The list stays at one.
    first.addAll();
    EXPECT_EQ(first.returned().size(), 1u);
}

TEST(ReturnTakes, ReEditingStartsFromTheSlot)
{
    const MemTable cell = cellOf({{700, "ENALAPRIL 5 MG", 1}, {701, "SINTROM 4 MG", 0.5}});
    // What one slot stores: first the medication lines, each starting with a bar, then the comment
    // with one entry per line of text.
    const QStringList stored{QStringLiteral("|700|ENALAPRIL 5 MG|1"), QStringLiteral("|701|SINTROM 4 MG|0,5"),
                             QStringLiteral("primera línea"), QStringLiteral("segunda")};
    // MedicationLinesOf and CommentOf split the stored list between them. The two comment entries
    // come back as one text joined by a line break.
    ReturnTake t(cell, MedicationLinesOf(stored), CommentOf(stored), 2);
    ASSERT_EQ(t.returned().size(), 2u);
    EXPECT_EQ(t.comment, QStringLiteral("primera línea\nsegunda"));
    // Indexes count from 0, so this takes SINTROM out and leaves the ENALAPRIL line with its one
    // tablet.
    EXPECT_TRUE(t.remove(1));
    EXPECT_EQ(t.tablets(), 1);
    // Only one entry is left, so index 5 is out of range. The answer is false and the list stays
    // as it was, as the slot lines below show.
    EXPECT_FALSE(t.remove(5));
    // Writing goes the other way from reading: the medication lines still listed come first, then
    // the comment split into its lines again. The edited take therefore has the same shape as the
    // stored one.
    EXPECT_EQ(t.slotLines(),
              (QStringList{QStringLiteral("|700|ENALAPRIL 5 MG|1"), QStringLiteral("primera línea"),
                           QStringLiteral("segunda")}));
}

// The state every desk test starts from: a pharmacist logged in, patient 12 selected, and one load
// with reference 7 that is prepared but neither delivered nor returned. Messages and questions
// from the desks land in the lists at the end of the class, where the tests read them.
class DeskTest : public test::DataModuleTest {
protected:
    // Logs a user of `perfil` in (made on first use).
    void loginAs(int perfil)
    {
        // The name follows from the profile, so a second login with the same profile finds the
        // user in the table and does not add it twice.
        const QString name = QStringLiteral("perfil%1").arg(perfil);
        if (dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Usuario WHERE username = :u"),
                           {{QStringLiteral("u"), name}})
                .toInt()
            == 0)
            addUser(name.toUpper(), name, perfil);
        // A fatal assertion leaves only the function it stands in. If the login fails, the test is
        // marked as failed but goes on after loginAs().
        ASSERT_TRUE(dm->Usuario_CheckLogin(name, QString()));
    }

    void SetUp() override
    {
        // The base class comes first, since everything below works through dm and its open
        // database.
        DataModuleTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only. Without this check
        // the lines below would go on without a working data module.
        if (HasFatalFailure())
            return;
        // The preferences are made on the open database's connection, so this cannot move above
        // the base SetUp.
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        user = addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        // Patient 12, so that the label 00120074 names its load 7.
        for (int i = 0; i < 12; ++i)
            other = addPatient(QStringLiteral("OTRO %1").arg(i));
        // Whatever id the last patient added was given, it becomes 12 here. The labels in the
        // tests are written out with the patient number in them, so it has to be fixed.
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET idPaciente = 12 WHERE idPaciente = :p"),
                 {{QStringLiteral("p"), other}});
        patient = 12;
        // Patient 3 is one of those just added. Labels that begin with 0003 name this patient.
        other = 3;
        ASSERT_TRUE(dm->Paciente_SelByID(QStringLiteral("12")));
        addMedication(700, QStringLiteral("ENALAPRIL"), QStringLiteral("5 MG"), {{QStringLiteral("SPD"), true}});
        // refRecarga, 7, is the number printed in the label and counted per patient. load7 is the
        // row's id in the database. The desks take the id in deliver() and show(), and the
        // reference inside codes and searches.
        load7 = addLoad(patient,
                        {{QStringLiteral("refRecarga"), 7},
                         {QStringLiteral("idUsuario"), user},
                         {QStringLiteral("FechaRealizado"), QDateTime(QDate(2024, 3, 3), QTime(9, 0))}});
        // One tablet in the first dose of each of seven days, which makes the 7 of CANTIDAD. With
        // four doses a day, the cells that hold something are 1, 5, 9 and so on up to 25, and the
        // return tests below put tablets back in 1, 5 and 9.
        insert(QStringLiteral("RecargaLinea"),
               {{QStringLiteral("IDRECARGA"), load7},
                {QStringLiteral("IDMEDICAMENTO"), 700},
                {QStringLiteral("IDMEDICAMENTOR"), 700},
                {QStringLiteral("SPD"), true},
                {QStringLiteral("TOMA5"), false},
                {QStringLiteral("CANTIDAD"), 7.0},
                {QStringLiteral("MEDICAMENTO"), QStringLiteral("ENALAPRIL 5 MG")},
                {QStringLiteral("DOSIS"), QStringLiteral("1;0;0;0;").repeated(7)}});
    }
    void TearDown() override
    {
        // The reverse of SetUp: the preferences rest on the database connection, so they go before
        // the base class takes the database down.
        FreePreferences();
        DataModuleTest::TearDown();
    }
    // Answers the desk without a screen and writes down what it said. The functions hold a pointer
    // to the fixture, so a desk made with them must not outlive the test.
    DeliveryHooks hooks()
    {
        DeliveryHooks h;
        h.ask = [this](const QString& q, const QString&, const QString&) {
            asked << q;
            // Every question gets the same answer, and with it a delivery in these tests runs
            // through to Delivered.
            return 2;
        };
        h.error = [this](const QString& t) { errors << t; };
        h.warning = [this](const QString& t) { warnings << t; };
        return h;
    }
    // Reads the stored value straight from the table and not from a desk's memory, so a test sees
    // what was really written. A column name cannot be bound as a parameter and is put into the
    // text, so f must be a column of Recarga written out in the test.
    QVariant loadField(int id, const char* f)
    {
        return dm->fgleerdato(QStringLiteral("SELECT %1 FROM Recarga WHERE idRecarga = :id").arg(QLatin1String(f)),
                              {{QStringLiteral("id"), id}});
    }

    // user is both the pharmacist logged in and the one who prepared load 7, so deleting that user
    // leaves the load without its preparer.
    int user = 0, patient = 0, other = 0, load7 = 0;
    // The hooks only ever append. A test that counts messages after an earlier step has to clear
    // the list first.
    QStringList asked, errors, warnings;
};

TEST_F(DeskTest, DeliveryByCodeFindsOnlyThisPatientsListedLoad)
{
    FixedSignature firma(QStringLiteral("FIRMA-ENTREGA"));
    struct Case {
        QString code;
        DeliveryDesk::Outcome outcome;
        const char* message;
    };
    // 00030076 is a correct label of patient 3, who has no load here. The answer is still
    // WrongPatient, so the patient is compared before any load is looked for. 00120081 is also
    // correct but names a load 8 that does not exist. A bare 7 is not accepted here, although the
    // return desk's find() takes it.
    const Case cases[] = {
        {QString(), DeliveryDesk::Outcome::Nothing, ""},
        {QStringLiteral("00030076"), DeliveryDesk::Outcome::WrongPatient,
         "EL PACINTE DE LA CARGA NO ES EL PACIENTE SELECCIONADO"},
        {QStringLiteral("00120075"), DeliveryDesk::Outcome::NotFound, "NO SE HA ENCONTRADO LA ROSSETA SOLICITADA"},
        {QStringLiteral("00120081"), DeliveryDesk::Outcome::NotFound, "NO SE HA ENCONTRADO LA ROSSETA SOLICITADA"},
        {QStringLiteral("7"), DeliveryDesk::Outcome::NotFound, "NO SE HA ENCONTRADO LA ROSSETA SOLICITADA"},
        {QStringLiteral("X").repeated(40), DeliveryDesk::Outcome::NotFound,
         "NO SE HA ENCONTRADO LA ROSSETA SOLICITADA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        errors.clear();
        warnings.clear();
        DeliveryDesk desk(*dm, patient, false, &firma, hooks());
        EXPECT_EQ(desk.deliverCode(c.code), c.outcome);
        // Both lists are joined, so a match also shows that exactly one message was given, or none
        // for an empty code.
        EXPECT_EQ((errors + warnings).join(u'|'), QString::fromUtf8(c.message));
        EXPECT_TRUE(loadField(load7, "FechaEntrega").isNull());
    }
    // The receiver is asked to sign only once a load has been found: six failed codes, no request.
    EXPECT_EQ(firma.peticiones, 0);

    // A load whose signature row exists: the stored delivery signature is
    // not offered (a delivery is signed anew), the validation signature stays.
    insert(QStringLiteral("RecargaFirmas"),
           {{QStringLiteral("IDRecarga"), load7},
            {QStringLiteral("FirmaEntrega"), QStringLiteral("OLD")},
            {QStringLiteral("FirmaValidacion"), QStringLiteral("VAL")}});
    DeliveryDesk desk(*dm, patient, false, &firma, hooks());
    EXPECT_EQ(desk.deliverCode(QStringLiteral("00120074")), DeliveryDesk::Outcome::Delivered);
    EXPECT_EQ(dbToDate(loadField(load7, "FechaEntrega")), QDate::currentDate());
    EXPECT_EQ(firma.peticiones, 1);
    EXPECT_EQ(firma.ultimoTipo, FirmaTipoEntrega);
    EXPECT_TRUE(firma.ultimaFirmaGuardada.isEmpty());
    // The signature binds this load's record: its id, patient, the day and its lines.
    const QStringList lines = DeliverySignedLines(*dm, load7);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("700|1;0;0;0;")));
    // The text that was signed must be the one built again from the stored data. If the lines,
    // their order or the day were taken differently on signing, the two would no longer match.
    EXPECT_EQ(firma.ultimoRegistro,
              signedRecordText(DeliverySignedRecord(load7, patient, QDate::currentDate(), lines)));
    // The counterpart of the check above: with another load id the text differs, so the signature
    // of one load does not fit another with the same lines.
    EXPECT_NE(firma.ultimoRegistro,
              signedRecordText(DeliverySignedRecord(load7 + 1, patient, QDate::currentDate(), lines)));
    // The row existed before, so the delivery has to change its own column and leave the other as
    // it was. Writing the row anew would lose VAL.
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT FirmaValidacion FROM RecargaFirmas WHERE IDRecarga = :id"),
                             {{QStringLiteral("id"), load7}})
                  .toString(),
              QStringLiteral("VAL"));
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT FirmaEntrega FROM RecargaFirmas WHERE IDRecarga = :id"),
                             {{QStringLiteral("id"), load7}})
                  .toString(),
              QStringLiteral("FIRMA-ENTREGA"));
    EXPECT_TRUE(asked.first().contains(QStringLiteral("RESUMEN DE LA CARGA")));
    // Delivered, it leaves the list.
    EXPECT_TRUE(desk.loads().empty());
    // The same label that worked a moment ago finds nothing, because codes are looked up among the
    // loads still listed.
    EXPECT_EQ(desk.deliverCode(QStringLiteral("00120074")), DeliveryDesk::Outcome::NotFound);
}

TEST_F(DeskTest, ADeliveryThatFailsIsShownAndWritesNothing)
{
    FixedSignature firma(QStringLiteral("F"));
    // Load 7 has no signature row yet, so delivering it has to insert one. The trigger makes that
    // insert fail in the middle of the delivery.
    runQuery(dm->mainDb(),
             QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON RecargaFirmas BEGIN "
                            "SELECT RAISE(ABORT, 'disk full'); END"));
    DeliveryDesk desk(*dm, patient, false, &firma, hooks());
    EXPECT_EQ(desk.deliver(load7), DeliveryDesk::Outcome::Failed);
    EXPECT_EQ(errors.size(), 1);
    // The delivery date and the signature are stored together or not at all. A date without its
    // signature would show the load as delivered with nothing to prove it.
    EXPECT_TRUE(loadField(load7, "FechaEntrega").isNull());
    // The summary question belongs to a delivery that succeeded, so after a failed one nothing is
    // asked.
    EXPECT_TRUE(asked.isEmpty());
    const QString lastLog =
        dm->fgleerdato(QStringLiteral("SELECT Resultado FROM LOPD_Auditoria ORDER BY 1 DESC LIMIT 1")).toString();
    EXPECT_FALSE(lastLog.isEmpty());
}

// Two workstations on one database: a delivery is a decision over the load
// the list showed. One another workstation modified, or delivered in the
// moment before this delivery's write, is not delivered: said, nothing
// written, and the list read anew shows it as it stands.
TEST_F(DeskTest, ALoadChangedOrDeliveredAtAnotherWorkstationIsNotDeliveredOverIt)
{
    FixedSignature firma(QStringLiteral("FIRMA-B"));
    // This hides the fixture's member of the same name. Inside this test other is the second
    // workstation and not patient 3.
    test::OtherWorkstation other;
    {
        DeliveryDesk desk(*dm, patient, false, &firma, hooks());
        // The list has to be read before the other workstation writes. It is what the delivery is
        // compared with, and read later it would already contain the change.
        ASSERT_EQ(desk.loads().size(), 1u);
        // Only a line's doses change, the first from 1 to 2, and the load's own row stays the
        // same. A comparison of that row alone would miss it.
        other.exec(QStringLiteral("UPDATE RecargaLinea SET DOSIS = :d WHERE IDRECARGA = :id"),
                   {{QStringLiteral("d"), QStringLiteral("2;0;0;0;") + QStringLiteral("1;0;0;0;").repeated(6)},
                    {QStringLiteral("id"), load7}});
        EXPECT_EQ(desk.deliver(load7), DeliveryDesk::Outcome::ChangedElsewhere);
        EXPECT_TRUE(loadField(load7, "FechaEntrega").isNull());
        EXPECT_EQ(warnings, QStringList{LoadChangedElsewhereText()});
        // Listed again, it is delivered over what the list now shows.
        ASSERT_EQ(desk.loads().size(), 1u);
        // The refusal is not final. The desk now holds the doses as changed, and the same call
        // goes through.
        EXPECT_EQ(desk.deliver(load7), DeliveryDesk::Outcome::Delivered);
        EXPECT_EQ(dbToDate(loadField(load7, "FechaEntrega")), QDate::currentDate());
    }

    // Delivered elsewhere in the moment between this desk's checks and its write.
    const int load8 = addLoad(patient, {{QStringLiteral("refRecarga"), 8}, {QStringLiteral("idUsuario"), user}});
    warnings.clear();
    DeliveryDesk desk(*dm, patient, false, &firma, hooks());
    ASSERT_EQ(desk.loads().size(), 1u);
    // Runs when the main database next begins a transaction, which here is the delivery's own. The
    // desk's earlier checks have passed by then, so only a check made inside the transaction can
    // still notice the other delivery.
    test::AtNextBegin race(dm->mainDb(), [&] {
        other.exec(QStringLiteral("UPDATE Recarga SET FechaEntrega = '2024-03-09T00:00:00' WHERE idRecarga = :id"),
                   {{QStringLiteral("id"), load8}});
        other.exec(QStringLiteral("INSERT INTO RecargaFirmas (IDRecarga, FirmaEntrega) VALUES (:id, 'FIRMA-A')"),
                   {{QStringLiteral("id"), load8}});
    });
    EXPECT_EQ(desk.deliver(load8), DeliveryDesk::Outcome::ChangedElsewhere);
    EXPECT_TRUE(race.fired());
    // Date and signature are both those of the first delivery: 9 March and FIRMA-A, not today and
    // FIRMA-B.
    EXPECT_EQ(dbToDate(loadField(load8, "FechaEntrega")), QDate(2024, 3, 9));
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT FirmaEntrega FROM RecargaFirmas WHERE IDRecarga = :id"),
                             {{QStringLiteral("id"), load8}})
                  .toString(),
              QStringLiteral("FIRMA-A"));
    EXPECT_EQ(warnings, QStringList{LoadChangedElsewhereText()});
    EXPECT_TRUE(desk.loads().empty());

    // Delivered elsewhere after the list showed it, before ENTREGAR here
    // (the press that comes second): said in the program's words.
    const int load9 = addLoad(patient, {{QStringLiteral("refRecarga"), 9}, {QStringLiteral("idUsuario"), user}});
    warnings.clear();
    DeliveryDesk second(*dm, patient, false, &firma, hooks());
    ASSERT_EQ(second.loads().size(), 1u);
    other.exec(QStringLiteral("UPDATE Recarga SET FechaEntrega = '2024-03-10T00:00:00' WHERE idRecarga = :id"),
               {{QStringLiteral("id"), load9}});
    // A load already delivered gives the same outcome as a changed one, so a caller tells the two
    // apart by the text shown and not by the result.
    EXPECT_EQ(second.deliver(load9), DeliveryDesk::Outcome::ChangedElsewhere);
    EXPECT_EQ(dbToDate(loadField(load9, "FechaEntrega")), QDate(2024, 3, 10));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("ENTREGADO EN OTRO PUESTO")))
        << warnings.first().toStdString();
    // Over all three cases no error was shown: losing to another workstation is a warning, while a
    // failed write is an error.
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DeskTest, ProfileTwoNeitherDeliversNorValidates)
{
    FixedSignature firma(QStringLiteral("F"));
    // The list was opened by the pharmacist; the helper logs in meanwhile:
    // whoever asks for the action is who is logged in then.
    DeliveryDesk desk(*dm, patient, false, &firma, hooks());
    DeliveryDesk validation(*dm, patient, true, &firma, hooks());
    loginAs(2);
    // Both desks were made while the pharmacist was logged in, yet both refuse now, so the right
    // to act is looked up at each call and not kept from the constructor.
    EXPECT_FALSE(validation.allowed());
    EXPECT_EQ(desk.deliver(load7), DeliveryDesk::Outcome::Refused);
    EXPECT_EQ(desk.deliverCode(QStringLiteral("00120074")), DeliveryDesk::Outcome::Refused);
    EXPECT_FALSE(desk.allowed());
    // The refusal comes before the signature, so nobody signs for a delivery that cannot be made.
    EXPECT_EQ(firma.peticiones, 0);
    EXPECT_TRUE(loadField(load7, "FechaEntrega").isNull());
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("NO AUTORIZADO")));
}

TEST_F(DeskTest, TheListsLeaveOutClosedDaysAndValidationShowsOnlyUnvalidated)
{
    // Estado 9 marks a closed day. It has a reference of its own like a load, but neither the
    // desks nor the picker may offer it.
    const int closed = addLoad(patient, {{QStringLiteral("refRecarga"), 8}, {QStringLiteral("Estado"), 9}});
    const int validated = addLoad(patient,
                                  {{QStringLiteral("refRecarga"), 9},
                                   {QStringLiteral("idUsuario"), user},
                                   {QStringLiteral("FechaValidado"), QDateTime(QDate(2024, 3, 5), QTime(10, 0))}});
    DeliveryDesk delivery(*dm, patient, false, nullptr, hooks());
    DeliveryDesk validation(*dm, patient, true, nullptr, hooks());
    QList<int> ids;
    for (const QVariantMap& r : delivery.loads())
        ids << rowValue(r, QStringLiteral("idRecarga")).toInt();
    // The order is compared too: the later load comes first. A validated load still waits for
    // delivery and therefore stays in this list.
    EXPECT_EQ(ids, (QList<int>{validated, load7}));
    ids.clear();
    for (const QVariantMap& r : validation.loads())
        ids << rowValue(r, QStringLiteral("idRecarga")).toInt();
    EXPECT_EQ(ids, (QList<int>{load7}));
    // A deleted preparer keeps the load listed with its situation.
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Usuario WHERE idUsuario = :u"), {{QStringLiteral("u"), user}});
    // The preparer's row is gone by now. The loads must still come out, so reading them may not
    // depend on finding that user.
    LoadsPicker picker(*dm, patient);
    ASSERT_EQ(picker.rows().size(), 2u);
    for (const QVariantMap& r : picker.rows()) {
        EXPECT_NE(rowValue(r, QStringLiteral("idRecarga")).toInt(), closed);
        EXPECT_EQ(rowValue(r, QStringLiteral("SitEntrega")).toString(), QStringLiteral("PREPARADO"));
    }
    // The first sort by a column is descending, so 9 comes first. Asking for the same column again
    // turns it round, and 7 comes first.
    picker.sortBy(QStringLiteral("refRecarga"));
    EXPECT_EQ(rowValue(picker.rows().front(), QStringLiteral("refRecarga")).toInt(), 9);
    picker.sortBy(QStringLiteral("refRecarga"));
    EXPECT_EQ(rowValue(picker.rows().front(), QStringLiteral("refRecarga")).toInt(), 7);
    // The next picker opens newest first, with no sort chosen.
    LoadsPicker next(*dm, patient);
    // The sort belongs to one picker. Had it been kept from the last one, the call below would
    // turn it round to ascending instead of starting with descending.
    EXPECT_TRUE(next.sortField().isEmpty());
    next.sortBy(QStringLiteral("refRecarga"));
    EXPECT_TRUE(next.descending());
    EXPECT_EQ(rowValue(next.rows().front(), QStringLiteral("refRecarga")).toInt(), 9);
}

TEST_F(DeskTest, PendingRowsAreTheMedicationsTheStockDoesNotCover)
{
    // Two switches have to be on before stock counts: this one for the whole program and IConInven
    // for the patient, set below.
    Preferences->iGestionarInventario = true;
    addMedication(701, QStringLiteral("SINTROM"), QStringLiteral("4 MG"), {{QStringLiteral("SPD"), true}});
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET IConInven = 1 WHERE idPaciente = 12"));
    for (int med : {700, 701})
        insert(QStringLiteral("SPD"),
               {{QStringLiteral("idPaciente"), patient},
                {QStringLiteral("idMedicamento"), med},
                {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
                {QStringLiteral("Cantidad"), 1.0},
                {QStringLiteral("Inicio"), QDate(2020, 1, 1)}});
    // Enough of 700 for the week, 3 of 701.
    for (const auto& [med, q] : {std::pair{700, 20.0}, std::pair{701, 3.0}})
        insert(QStringLiteral("Inventario"),
               {{QStringLiteral("idPaciente"), patient},
                {QStringLiteral("idMedicamento"), med},
                {QStringLiteral("IdMedicamentoReal"), med},
                {QStringLiteral("Lote"), QStringLiteral("L")},
                {QStringLiteral("Caducidad"), QDate(2099, 1, 1)},
                {QStringLiteral("CantidadRestante"), q}});
    DeliveryDesk desk(*dm, patient, false, nullptr, hooks());
    // Nothing here sets a date for the patient's last load, so the next one starts today.
    EXPECT_EQ(desk.nextLoadStart(), QDate::currentDate());
    desk.computePending();
    // A reference to the desk's own table and not a copy. The next computePending() works on that
    // table, so the values are checked before it is called.
    const MemTable& p = desk.pending();
    ASSERT_EQ(p.rowCount(), 1);
    EXPECT_EQ(p.value(0, QStringLiteral("IdMedicamento")).toInt(), 701);
    EXPECT_EQ(p.value(0, QStringLiteral("Carga")).toDouble(), 7.0);
    EXPECT_EQ(p.value(0, QStringLiteral("Falta")).toDouble(), 4.0);
    EXPECT_EQ(p.value(0, QStringLiteral("Estado")).toString(), QStringLiteral("Insuficiente"));

    // Without stock control nothing is pending.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET IConInven = 0 WHERE idPaciente = 12"));
    // The earlier row for 701 has to go: each computation starts from an empty table and does not
    // add to the last one.
    desk.computePending();
    EXPECT_EQ(desk.pending().rowCount(), 0);
    Preferences->iGestionarInventario = false;
    desk.computePending();
    EXPECT_EQ(desk.pending().rowCount(), 0);
}

TEST_F(DeskTest, NextLoadStartsAWeekAfterTheLastNeverBeforeToday)
{
    DeliveryDesk desk(*dm, patient, false, nullptr, hooks());
    const QDate today = QDate::currentDate();
    // Ten days ago plus seven is three days ago, which is past, so today is used. Three days ago
    // plus seven is four days from now and stands.
    for (const auto& [last, expected] :
         {std::pair{today.addDays(-10), today}, std::pair{today.addDays(-3), today.addDays(4)}}) {
        runQuery(dm->mainDb(),
                 QStringLiteral("UPDATE Paciente SET FechaUltimaCargaRealizada = :d WHERE idPaciente = 12"),
                 {{QStringLiteral("d"), last}});
        // The desk was made before the dates were written and still gives the new answer, so the
        // date is read from the database at each call.
        EXPECT_EQ(desk.nextLoadStart(), expected);
    }
}

// Adds a return desk to the same starting state. Its messages go into the same lists as those of
// the delivery desk, so a test that uses both counts them together.
class ReturnDeskTest : public DeskTest {
protected:
    ReturnDesk desk()
    {
        DeskPrompts p;
        p.confirm = [this](const QString& q) {
            asked << q;
            // Read when the question is asked and not when the desk is made, so a test can change
            // the answer for a desk that is already open.
            return answer;
        };
        p.error = [this](const QString& t) { errors << t; };
        p.warning = [this](const QString& t) { warnings << t; };
        return ReturnDesk(*dm, patient, p);
    }
    bool answer = true;
};

TEST_F(ReturnDeskTest, OpensTheNewestUnreturnedLoadAndNeverAClosedDay)
{
    const int returned = addLoad(patient,
                                 {{QStringLiteral("refRecarga"), 8},
                                  {QStringLiteral("idUsuario"), user},
                                  {QStringLiteral("FechaRetornado"), QDate(2024, 3, 20)}});
    addLoad(patient, {{QStringLiteral("refRecarga"), 9}, {QStringLiteral("Estado"), 9}});
    ReturnDesk d = desk();
    // Of the three loads, 9 is a closed day and 8 has come back already. That leaves 7, although
    // it is the oldest.
    ASSERT_TRUE(d.openFirst());
    EXPECT_EQ(d.idRecarga(), load7);
    EXPECT_EQ(d.reference, QStringLiteral("7"));
    EXPECT_EQ(d.cell(1).rowCount(), 1);
    // Cells are numbered from 1. Cell 1 is the first dose of the first day and holds one portion,
    // and cell 2 is the empty second dose.
    EXPECT_EQ(d.portions(1), 1);
    EXPECT_EQ(d.countText(1), QStringLiteral(" 1"));
    EXPECT_EQ(d.portions(2), 0);
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE Recarga SET FechaRetornado = '2024-03-21T00:00:00' WHERE idRecarga = :id"),
             {{QStringLiteral("id"), load7}});
    ReturnDesk all = desk();
    ASSERT_TRUE(all.openFirst());
    // With no load left to return, the desk does not stay empty: it opens the newest returned one,
    // 8, and still passes over the closed day 9.
    EXPECT_EQ(all.idRecarga(), returned);
    // A closed day cannot be reached by typing its reference either.
    EXPECT_EQ(all.find(QStringLiteral("9")), ReturnDesk::Found::LoadNotFound);
}

TEST_F(ReturnDeskTest, MarkingACellStoresItWithTodayAndProfileTwoWithoutADate)
{
    ReturnDesk d = desk();
    ASSERT_TRUE(d.openFirst());
    // Marking a cell writes at once. No save() follows, yet the columns read below already hold
    // the return.
    d.setTake(1, {QStringLiteral("|700|ENALAPRIL|1")}, 1);
    EXPECT_EQ(d.fechaText, QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_EQ(d.marker(1), MarkHand);
    EXPECT_EQ(dbToDate(loadField(load7, "FechaRetornado")), QDate::currentDate());
    EXPECT_EQ(loadField(load7, "TomasRetornadas").toInt(), 1);
    d.clearTake(1);
    EXPECT_EQ(loadField(load7, "TomasRetornadas").toInt(), 0);
    EXPECT_EQ(d.marker(1), MarkNone);

    // clearTake() empties one cell, while undo() takes back the return of the load, its date
    // included.
    ASSERT_TRUE(d.undo());
    EXPECT_TRUE(loadField(load7, "FechaRetornado").isNull());
    loginAs(2);
    ReturnDesk helper = desk();
    ASSERT_TRUE(helper.openFirst());
    // Profile 2 may record what came back in a cell. The load just gets no return date, since that
    // date is the pharmacist's to set.
    helper.setTake(1, {QStringLiteral("|700|ENALAPRIL|1")}, 1);
    EXPECT_TRUE(helper.fechaText.isEmpty());
    EXPECT_EQ(loadField(load7, "TomasRetornadas").toInt(), 1);
    EXPECT_TRUE(loadField(load7, "FechaRetornado").isNull());
    warnings.clear();
    EXPECT_FALSE(helper.retornar());
    EXPECT_FALSE(helper.undo());
    EXPECT_FALSE(helper.allowed());
    // Each of the three calls above warns once, allowed() included. A caller that asks allowed()
    // and then acts would show the warning twice.
    EXPECT_EQ(warnings.size(), 3);
    EXPECT_TRUE(loadField(load7, "FechaRetornado").isNull());
}

TEST_F(ReturnDeskTest, HandAndAppMarksCombineAndBorrarKeepsTheAppsMark)
{
    // The values are joined by semicolons, with one at the end. Position 0 belongs to cell 1 and
    // position 4 to cell 5, and it is a "0" there that gives the cell the device's mark.
    QStringList device(29, QStringLiteral("1"));
    device[0] = device[4] = QStringLiteral("0");
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET Adherencia_d = :d WHERE idRecarga = :id"),
             {{QStringLiteral("d"), device.join(u';') + u';'}, {QStringLiteral("id"), load7}});
    ReturnDesk d = desk();
    ASSERT_TRUE(d.openFirst());
    EXPECT_EQ(d.marker(5), MarkDevice);
    EXPECT_EQ(MarkerHint(d.marker(5)), QStringLiteral("DIGITAL"));
    // The hand mark is added to the one from the device and does not replace it, so cell 1 now
    // carries both.
    d.setTake(1, {}, 0);
    EXPECT_EQ(d.marker(1), MarkBoth);
    EXPECT_EQ(MarkerHint(d.marker(1)), QStringLiteral("MANUAL + DIGITAL"));
    // Accepted with nothing listed, the cell is still returned.
    EXPECT_EQ(loadField(load7, "TomasRetornadas").toInt(), 1);
    EXPECT_EQ(loadField(load7, "ComprimidosRetornados").toInt(), 0);
    // Takes away only what was marked by hand. The device's mark comes from Adherencia_d, which
    // the desk leaves alone.
    d.clearTake(1);
    EXPECT_EQ(d.marker(1), MarkDevice);
    EXPECT_EQ(MarkerHint(MarkHand), QStringLiteral("MANUAL"));
    EXPECT_EQ(MarkerHint(MarkNone), QString());
}

TEST_F(ReturnDeskTest, TheChecksBeforeASave)
{
    struct Case {
        const char* fecha;
        const char* intervencion;
        bool answer;
        bool passes;
        const char* error;
    };
    const QString tomorrow = QDate::currentDate().addDays(1).toString(QStringLiteral("dd/MM/yyyy"));
    // The intervention is matched without regard to case, and a word outside the list is refused.
    // 31/02 has the right form but is no real day, so it fails like plain text. An empty date is
    // no error: the user is asked, and the answer decides.
    const Case cases[] = {
        {"01/03/2024", "MEDICO", true, true, ""},
        {"01/03/2024", "medico", true, true, ""},
        {"31/02/2024", "", true, false, "EL FORMATO ES INCORRECTO"},
        {"ayer", "", true, false, "EL FORMATO ES INCORRECTO"},
        {"", "", false, false, ""},
        {"", "", true, true, ""},
        {"01/03/2024", "VECINO", true, false, "TEXTO NO INCLUIDO EN LA LISTA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fecha);
        errors.clear();
        ReturnDesk d = desk();
        ASSERT_TRUE(d.openFirst());
        d.fechaText = QLatin1String(c.fecha);
        d.intervencion = QLatin1String(c.intervencion);
        answer = c.answer;
        // Setting the fields directly leaves hayCambios false, so even a wrong date passes here.
        // The flag set on the next line is what turns the checks on.
        EXPECT_TRUE(d.validate()) << "nothing changed: nothing checked";
        d.hayCambios = true;
        EXPECT_EQ(d.validate(), c.passes);
        EXPECT_EQ(errors.join(u'|'), QString::fromUtf8(c.error));
    }
    ReturnDesk d = desk();
    ASSERT_TRUE(d.openFirst());
    d.fechaText = tomorrow;
    d.hayCambios = true;
    EXPECT_FALSE(d.validate());
    // The list still holds the error of the loop's last row, so only the newest entry is looked
    // at.
    EXPECT_EQ(errors.last(), QStringLiteral("LA FECHA NO PUEDE SER MAYOR QUE HOY"));
    // A refused check stops the search and saves nothing.
    EXPECT_EQ(d.find(QStringLiteral("7")), ReturnDesk::Found::Refused);
    EXPECT_TRUE(loadField(load7, "FechaRetornado").isNull());
}

TEST_F(ReturnDeskTest, SearchesByLabelCodeTextReferenceAndScan)
{
    // Load 4 of patient 3, whose label is 00030045: 3*1 + 4*3 = 15, and 5 completes it to 20.
    const int otherLoad = addLoad(other, {{QStringLiteral("refRecarga"), 4}, {QStringLiteral("idUsuario"), user}});
    ReturnDesk d = desk();
    ASSERT_TRUE(d.openFirst());
    EXPECT_EQ(d.find(QStringLiteral("00120074")), ReturnDesk::Found::Shown);
    EXPECT_EQ(d.find(codeText(12, 7)), ReturnDesk::Found::Shown);
    EXPECT_EQ(d.idRecarga(), load7);
    // A scanned label of another patient is refused; typed, it switches.
    EXPECT_EQ(d.scanned(QStringLiteral("00030045")), ReturnDesk::Found::WrongPatient);
    EXPECT_EQ(errors.last(), QStringLiteral("EL PACINTE DE LA CARGA NO ES EL PACIENTE SELECCIONADO"));
    EXPECT_EQ(d.idRecarga(), load7);
    EXPECT_EQ(d.find(QStringLiteral("00030045")), ReturnDesk::Found::Shown);
    EXPECT_EQ(d.idPaciente(), other);
    EXPECT_EQ(d.idRecarga(), otherLoad);
    // A correct label, but there is no patient 999, and this is told apart from a load that is
    // missing.
    EXPECT_EQ(d.find(QStringLiteral("09990012")), ReturnDesk::Found::PatientNotFound);
    // The check digit should be 5, so this names no load, even though patient 3 does have the load
    // 4 it resembles.
    EXPECT_EQ(d.scanned(QStringLiteral("00030046")), ReturnDesk::Found::LoadNotFound);
}

// The other workstation of the two-program return tests: a program of its
// own on the same program folder records `pills` back in `slot` of load
// `load` of patient `patient` on its return screen, as the pharmacist.
TEST(ReturnPeer, Run)
{
    // In an ordinary run this test has no role and no arguments, so it skips itself and leaves the
    // work to the tests that start it as a second program.
    if (test::peerRole().isEmpty())
        GTEST_SKIP() << "run by the two-program tests only";
    // In this order: patient, load id, slot and tablets. The test that starts the program passes
    // them by position, so both sides must change together.
    const QStringList args = test::peerArguments();
    // Set before the data module opens and taken back only after the inner block has closed it
    // again, so the module works under one name throughout.
    setExecutableNameOverride(QStringLiteral("Qorv"));
    {
        TDM dm;
        ASSERT_EQ(dm.Open(), OpenStatus::Opened);
        ASSERT_TRUE(CreatePreferences(dm.mainDb().connectionName()));
        // This user was made by the SetUp of the test that started the program. It is found here
        // because both programs open the same database.
        ASSERT_TRUE(dm.Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        ASSERT_TRUE(dm.Paciente_SelByID(args.value(0)));
        DeskPrompts p;
        p.confirm = [](const QString&) { return true; };
        // The other workstation must work without a hitch, so any message at all is a failure of
        // this program.
        p.error = [](const QString& t) { ADD_FAILURE() << t.toStdString(); };
        p.warning = [](const QString& t) { ADD_FAILURE() << t.toStdString(); };
        ReturnDesk d(dm, args.value(0).toInt(), p);
        ASSERT_TRUE(d.show(args.value(1).toInt()));
        const double pills = args.value(3).toDouble();
        d.setTake(args.value(2).toInt(), {ReturnedMedicationLine({700, QStringLiteral("ENALAPRIL"), pills})}, pills);
        FreePreferences();
    }
    setExecutableNameOverride(QString());
}

// Two workstations on one database: one records a return while the other
// shows the same load. The one that only looked writes nothing when it
// moves on; one that changes the load afterwards is told, and the other's
// return stays.
TEST_F(ReturnDeskTest, AReturnRecordedOnAnotherWorkstationIsNeitherErasedByAViewerNorOverwritten)
{
    // Has to match the suite and test name of the peer test above, or the second program would not
    // run it.
    const QString peer = QStringLiteral("ReturnPeer.Run");
    const int load8 = addLoad(patient, {{QStringLiteral("refRecarga"), 8}, {QStringLiteral("idUsuario"), user}});
    const auto otherWorkstationReturns = [&](int slot, int pills) {
        QString said;
        // The call returns the other program's result, so its return is already stored when the
        // test goes on. Its output is kept to explain a failure.
        EXPECT_TRUE(test::runPeer(
            peer, QStringLiteral("returner"),
            {QString::number(patient), QString::number(load7), QString::number(slot), QString::number(pills)}, &said))
            << said.toStdString();
    };
    // Asks the store each time and not a desk, so the answer is what the database holds and not
    // what some screen shows.
    const auto returnedSlots = [&] {
        QList<int> out;
        for (const QVariantMap& r : LoadLifeStore(*dm).returnedSlots(load7))
            out << rowValue(r, QStringLiteral("idToma")).toInt();
        return out;
    };

    // Only looked at, then another load picked, a search, a close.
    {
        ReturnDesk viewer = desk();
        ASSERT_TRUE(viewer.show(load7));
        otherWorkstationReturns(1, 2);
        // Proves that the other program really wrote its 2 tablets. Without that the checks below
        // would pass with nothing there to erase.
        ASSERT_EQ(loadField(load7, "ComprimidosRetornados").toInt(), 2);
        // Leaving the load by choosing another, by a search or by saving is each a chance to write
        // the old, empty screen over the return. Only a desk with changes of its own may write.
        EXPECT_EQ(viewer.choose(load8), ReturnDesk::Found::Shown);
        EXPECT_EQ(viewer.find(QStringLiteral("7")), ReturnDesk::Found::Shown);
        EXPECT_EQ(viewer.slot(1).comprimidos, 2) << "the other's return is shown once the load is shown again";
        EXPECT_TRUE(viewer.save());
        EXPECT_EQ(returnedSlots(), QList<int>{1});
        EXPECT_EQ(loadField(load7, "ComprimidosRetornados").toInt(), 2);
        EXPECT_EQ(loadField(load7, "TomasRetornadas").toInt(), 1);
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'|').toStdString();
    }

    // Changed here after the other recorded more: refused, said, shown anew.
    ReturnDesk stale = desk();
    ASSERT_TRUE(stale.show(load7));
    otherWorkstationReturns(5, 3);
    // The desk still shows only slot 1 as returned. Storing that picture with slot 9 added would
    // wipe out slot 5.
    stale.setTake(9, {ReturnedMedicationLine({700, QStringLiteral("ENALAPRIL"), 1})}, 1);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("SE HA CAMBIADO EN OTRO PUESTO")))
        << warnings.first().toStdString();
    EXPECT_EQ(returnedSlots(), (QList<int>{1, 5}));
    // 2 from slot 1 and 3 from slot 5. The refused tablet of slot 9 is not counted.
    EXPECT_EQ(loadField(load7, "ComprimidosRetornados").toInt(), 5);
    EXPECT_TRUE(stale.slot(5).activa) << "what is stored now is shown";
    EXPECT_FALSE(stale.slot(9).activa);
    // Done again on what it now shows, the change is stored with the other's.
    stale.setTake(9, {ReturnedMedicationLine({700, QStringLiteral("ENALAPRIL"), 1})}, 1);
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_EQ(returnedSlots(), (QList<int>{1, 5, 9}));
    // 2 + 3 + 1 = 6, so the total covers the returns of both workstations.
    EXPECT_EQ(loadField(load7, "ComprimidosRetornados").toInt(), 6);
}

// A return records what came back of the cells the desk showed: a load
// another workstation modified since is not written over; the desk says so
// and shows the cells as they now are.
TEST_F(ReturnDeskTest, AReturnOverCellsChangedAtAnotherWorkstationIsNotStored)
{
    ReturnDesk d = desk();
    ASSERT_TRUE(d.show(load7));
    ASSERT_EQ(d.portions(1), 1);
    test::OtherWorkstation other;
    // Nothing about returns changes here, only what the cell held: the first dose goes from 1 to
    // 2. A take chosen against the old contents may no longer be right.
    other.exec(QStringLiteral("UPDATE RecargaLinea SET DOSIS = :d WHERE IDRECARGA = :id"),
               {{QStringLiteral("d"), QStringLiteral("2;0;0;0;") + QStringLiteral("1;0;0;0;").repeated(6)},
                {QStringLiteral("id"), load7}});
    d.setTake(1, {ReturnedMedicationLine({700, QStringLiteral("ENALAPRIL"), 1})}, 1);
    EXPECT_EQ(warnings, QStringList{LoadChangedElsewhereText()});
    EXPECT_TRUE(LoadLifeStore(*dm).returnedSlots(load7).empty());
    EXPECT_EQ(loadField(load7, "ComprimidosRetornados").toInt(), 0);
    EXPECT_EQ(d.portions(1), 2) << "the cells as they are now";
    // The refused take is gone from the screen as well, so the desk does not show a return that
    // was never stored.
    EXPECT_FALSE(d.slot(1).activa);
    // Done again over what it now shows, it is stored.
    d.setTake(1, {ReturnedMedicationLine({700, QStringLiteral("ENALAPRIL"), 2})}, 2);
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_EQ(LoadLifeStore(*dm).returnedSlots(load7).size(), 1u);
    EXPECT_EQ(loadField(load7, "ComprimidosRetornados").toInt(), 2);
}

// The patient pseudonymised at another workstation while this one shows one
// of its loads: ENTREGAR (after the receiver signed) and a cell returned on
// the return screen are refused in the program's words, as for a patient
// deleted outright, and nothing is written to the load.
TEST_F(ReturnDeskTest, DeliveryAndReturnForAPatientPseudonymisedElsewhereAreRefusedInTheProgramsWords)
{
    // Changes the patient's row and leaves the loads as they were, so a check on the load alone
    // would find nothing different.
    const auto pseudonymise = [this] {
        test::OtherWorkstation().exec(
            QStringLiteral("UPDATE Paciente SET Iactivo = 2, Nombre = 'XXXXXXX XXXXXXX' WHERE idPaciente = :p"),
            {{QStringLiteral("p"), patient}});
    };
    ReturnDesk d = desk();
    ASSERT_TRUE(d.show(load7));
    DeliveryDesk delivery(*dm, patient, false, nullptr, hooks());
    // Both desks must have read their load before the patient changes, so that each meets the
    // change only when it writes.
    ASSERT_EQ(delivery.loads().size(), 1u);
    pseudonymise();

    // Failed and not ChangedElsewhere: listing the load again would not help, since there is no
    // longer a patient to deliver to.
    EXPECT_EQ(delivery.deliver(load7), DeliveryDesk::Outcome::Failed);
    d.setTake(1, {ReturnedMedicationLine({700, QStringLiteral("ENALAPRIL"), 1})}, 1);
    // One error from the delivery and one from the return, both in the same list because the two
    // desks share the fixture's hooks.
    ASSERT_EQ(errors.size(), 2) << errors.join(u'|').toStdString();
    for (const QString& e : errors)
        EXPECT_TRUE(e.contains(QStringLiteral("ELIMINADO EN OTRO PUESTO"))) << e.toStdString();
    EXPECT_TRUE(loadField(load7, "FechaEntrega").isNull());
    EXPECT_TRUE(LoadLifeStore(*dm).returnedSlots(load7).empty());
    EXPECT_EQ(loadField(load7, "ComprimidosRetornados").toInt(), 0);
}

} // namespace
} // namespace qorv
