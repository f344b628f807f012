// The console's database side: the patient of a load (reference, then
// identity number) and the patient it creates, the stock a file's loads
// draw on one after the other, and the save of a finished load in both
// ways (ILOTCADU 0 and 1).
#include "ConsoleTestSupport.h"

#include "data/TreatmentHistory.h"
#include "labels/LabelDispatch.h"
#include "labels/PdfTools.h"
#include "loading/console/ConsoleModels.h"
#include "loading/console/ConsoleStore.h"
#include "rules/SharedUtils.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace qorv::test {
namespace {

constexpr int kSpain = 0;

class ConsoleStock : public ConsoleFixture {
protected:
    // Reads a file of the load folder into the console.
    void load(const QString& name, const QByteArray& bytes) { ASSERT_TRUE(console->LeerFichero(drop(name, bytes))); }
    void stock(int idPaciente, int idMedicamento, double cantidad)
    {
        insert(QStringLiteral("Inventario"),
               {{QStringLiteral("idPaciente"), idPaciente},
                {QStringLiteral("idMedicamento"), idMedicamento},
                {QStringLiteral("IdMedicamentoReal"), idMedicamento},
                {QStringLiteral("Lote"), QStringLiteral("L1")},
                {QStringLiteral("Caducidad"), QDate(2030, 1, 31)},
                {QStringLiteral("CantidadRestante"), cantidad}});
    }
};

TEST_F(ConsoleStock, APatientIsFoundByReferenceThenByIdentityNumber)
{
    const int id = addPatient(QStringLiteral("RUIZ, ANA"),
                              {{QStringLiteral("RefPaciente"), QStringLiteral("R100")},
                               {QStringLiteral("DNI"), QStringLiteral("11111111H")}});
    struct Case {
        const char* ref;
        int found; // 0: none
        const char* shown; // UI_GetReferencia
    } cases[] = {
        {"R100", id, "R100"},
        {"R100|99999999X", id, "R100"},
        {"OTHER|11111111H", id, "R100"}, // stored under its own reference
        {"OTHER", 0, "OTHER"},
        {"OTHER|22222222J", 0, "OTHER|22222222J"},
        {"|", 0, "|"},
    };
    for (const Case& c : cases) {
        const auto p = BuscarPacienteCarga(dm->mainDb(), QString::fromLatin1(c.ref));
        EXPECT_EQ(p ? p->idPaciente : 0, c.found) << c.ref;
        EXPECT_EQ(console->UI_GetReferencia(QString::fromLatin1(c.ref)), QString::fromLatin1(c.shown)) << c.ref;
    }
}

TEST_F(ConsoleStock, AMissingPatientIsCreatedFromTheLoad)
{
    setIni("ILOTCADU", QStringLiteral("1"));
    console->LeerParametrosConsola();
    struct Case {
        const char* ref;
        const char* reference;
        const char* dni;
    } cases[] = {
        {"1234|12345678Z", "1234", "12345678Z"},
        {"5678", "5678", "DNI-5678"},
    };
    for (const Case& c : cases) {
        load(QStringLiteral("p.Qorv"),
             r1(QString::fromLatin1(c.ref), QStringLiteral("NUEVO, PACIENTE"), QStringLiteral("1"))
                 + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1}));
        ASSERT_EQ(console->loads().size(), 1);
        EXPECT_EQ(console->loads().first().IInvenerror, 1) << c.ref; // not in the database
        int edited = 0;
        console->hooks.editPatient = [&](int id) { edited = id; };
        answers = {true};
        console->LoadClicked(0);
        console->UI_CrearNuevoPaciente();
        QSqlQuery q = runQuery(
            dm->mainDb(),
            QStringLiteral("SELECT idPaciente, DNI, Nombre, Telefono, FechaNacimiento, "
                           "NumeroUltimaCargaRealizada, IConInven FROM Paciente WHERE RefPaciente = :r"),
            {{QStringLiteral("r"), QString::fromLatin1(c.reference)}});
        ASSERT_TRUE(q.next()) << c.ref;
        EXPECT_EQ(q.value(1).toString(), QString::fromLatin1(c.dni));
        EXPECT_EQ(q.value(2).toString(), QStringLiteral("NUEVO, PACIENTE"));
        EXPECT_EQ(q.value(3).toString(), QStringLiteral("Desconocido"));
        EXPECT_EQ(dbToDate(q.value(4)), QDate(1900, 1, 1));
        EXPECT_EQ(q.value(5).toInt(), 1);
        EXPECT_EQ(q.value(6).toInt(), 1);
        EXPECT_EQ(edited, q.value(0).toInt());
        // Found now: the stock check runs again (no stock: short).
        EXPECT_EQ(console->loads().first().IInvenerror, 2);
    }
    // A refused question creates nothing.
    load(QStringLiteral("p.Qorv"),
         r1(QStringLiteral("9999"), QStringLiteral("X"), QStringLiteral("1"))
             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1}));
    answers = {false};
    console->LoadClicked(0);
    const int before = count(QStringLiteral("Paciente"));
    console->UI_CrearNuevoPaciente();
    EXPECT_EQ(count(QStringLiteral("Paciente")), before);
}

TEST_F(ConsoleStock, TwoLoadsOfOnePatientShareTheStock)
{
    setIni("ILOTCADU", QStringLiteral("1"));
    console->LeerParametrosConsola();
    const int p = addPatient(QStringLiteral("UNO"), {{QStringLiteral("RefPaciente"), QStringLiteral("P1")}});
    addMedication(6543210, QStringLiteral("ENALAPRIL"), QString());
    addMedication(7123456, QStringLiteral("SINTROM"), QString());
    stock(p, 6543210, 10);
    stock(p, 7123456, 2);
    // Load 1: seven enalapril and four halves of sintrom (two tablets);
    // load 2: seven more enalapril, of which only three are left.
    load(QStringLiteral("s.Qorv"),
         r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 5, 9, 13, 17, 21, 25})
             + r2(QStringLiteral("7123456"), QStringLiteral("SINTROM 1/2"), {1, 5, 9, 13})
             + r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("2"))
             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 5, 9, 13, 17, 21, 25}));
    ASSERT_EQ(console->loads().size(), 2);
    EXPECT_EQ(console->loads()[0].IInvenerror, 0);
    EXPECT_EQ(console->loads()[1].IInvenerror, 2);
    EXPECT_EQ(console->content().lines[2].IInvenerror, 2);
    EXPECT_DOUBLE_EQ(console->stock().at({p, 6543210}), 3.0);
    EXPECT_DOUBLE_EQ(console->stock().at({p, 7123456}), 0.0);
    ASSERT_EQ(console->files().size(), 0); // read directly, not from the list
    EXPECT_FALSE(console->serviceTimerActive());

    // A load short of stock cannot be toggled; with every load deselected
    // nothing is needed.
    console->LoadDoubleClicked(1);
    EXPECT_TRUE(console->loads()[1].Selected);
    EXPECT_EQ(errors.value(0), QStringLiteral("FALTAN MEDICAMENTOS"));
    console->CheckAll(false);
    console->UI_CargarInventario();
    EXPECT_EQ(console->loads()[0].IInvenerror, 0);
    EXPECT_EQ(console->loads()[1].IInvenerror, 0);
}

TEST_F(ConsoleStock, WhichStockCountsForAMedicine)
{
    setIni("ILOTCADU", QStringLiteral("1"));
    console->LeerParametrosConsola();
    const int p = addPatient(QStringLiteral("UNO"), {{QStringLiteral("RefPaciente"), QStringLiteral("P1")}});
    addMedication(6500001, QStringLiteral("A"), QString(), {{QStringLiteral("IdMedAgru"), QStringLiteral("G1")}});
    addMedication(6500002, QStringLiteral("A GENERICO"), QString(),
                  {{QStringLiteral("IdMedAgru"), QStringLiteral("G1")}});
    addMedication(6600000, QStringLiteral("B"), QString());
    addMedication(6600001, QStringLiteral("C"), QString());
    addMedication(6700000, QStringLiteral("D"), QString());
    stock(p, 6500002, 5); // same grouping
    stock(p, 6600001, 5); // another medicine without grouping
    stock(p, 6700000, 5); // the medicine itself, without grouping
    load(QStringLiteral("g.Qorv"),
         r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
             + r2(QStringLiteral("6500001"), QStringLiteral("A"), {1})
             + r2(QStringLiteral("6600000"), QStringLiteral("B"), {1})
             + r2(QStringLiteral("6700000"), QStringLiteral("D"), {1}));
    const auto& lines = console->content().lines;
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].IInvenerror, 0);
    EXPECT_EQ(lines[1].IInvenerror, 2);
    EXPECT_EQ(lines[2].IInvenerror, 0);
    EXPECT_TRUE(ConsultarAgrupacionMedicamento(dm->mainDb(), QStringLiteral("6700000"), QStringLiteral("6700000"),
                                               false, kSpain));
    EXPECT_FALSE(ConsultarAgrupacionMedicamento(dm->mainDb(), QStringLiteral("6600000"), QStringLiteral("6600001"),
                                                false, kSpain));
    EXPECT_TRUE(ConsultarAgrupacionMedicamento(dm->mainDb(), QStringLiteral("6500001"), QStringLiteral("6500002"),
                                               false, kSpain));
}

// A file names a medicine by its seven-digit national code, the patient's
// stock by the catalogue's six digits; a catalogue may hold both forms (a
// duplicate an older console made). Either way the stock is the medicine's,
// for the check of a file's loads and for a scanned pack's serial number.
TEST_F(ConsoleStock, StockCountsForAMedicineWhicheverFormOfItsCodeEachNames)
{
    setIni("ILOTCADU", QStringLiteral("1"));
    console->LeerParametrosConsola();
    const int p = addPatient(QStringLiteral("UNO"), {{QStringLiteral("RefPaciente"), QStringLiteral("P1")}});
    const QString siete = QString::number(712340 * 10 + DigitoControl6(712340).value_or(0));
    addMedication(712340, QStringLiteral("SIMVASTATINA"), QString());
    addMedication(siete.toInt(), QStringLiteral("SIMVASTATINA"), QString()); // the duplicate
    stock(p, 712340, 14);
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Inventario SET NSerie = 'S1' WHERE idPaciente = :p"),
             {{QStringLiteral("p"), p}});
    load(QStringLiteral("f.Qorv"),
         r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
             + r2(siete, QStringLiteral("SIMVASTATINA"), {1, 5, 9, 13, 17, 21, 25}));
    ASSERT_EQ(console->loads().size(), 1);
    EXPECT_EQ(console->loads()[0].IInvenerror, 0);
    EXPECT_EQ(console->content().lines[0].IInvenerror, 0);
    for (const bool full : {false, true}) {
        AgrupacionesStock counts(dm->mainDb(), full, kSpain);
        EXPECT_TRUE(counts.cuenta(siete.toInt(), 712340)) << full;
        EXPECT_TRUE(ConsultarAgrupacionMedicamento(dm->mainDb(), siete, QStringLiteral("712340"), full, kSpain))
            << full;
    }

    struct Case {
        QString medicine, serial;
        int pais;
        bool held;
    } cases[] = {
        {siete, QStringLiteral("S1"), kSpain, true},
        {QStringLiteral("712340"), QStringLiteral("S1"), kSpain, true},
        {QStringLiteral("7123409"), QStringLiteral("S1"), kSpain, false}, // not its check digit
        {siete, QStringLiteral("S2"), kSpain, false},
        {siete, QStringLiteral("S1"), 3, false}, // the UK compares literally
        {siete, QString(), kSpain, true}, // no serial: held
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExisteNSerieInventario(dm->mainDb(), p, c.medicine, c.serial, c.pais), c.held)
            << c.medicine.toStdString() << " " << c.serial.toStdString() << " " << c.pais;
}

// A stock check reads each answer, and in the console edition each
// medicine's grouping, once: its answers are the pair-by-pair question's.
TEST_F(ConsoleStock, AStockCheckAnswersWhichStockCountsAsThePairByPairQuestion)
{
    addMedication(6500001, QStringLiteral("A"), QString(), {{QStringLiteral("IdMedAgru"), QStringLiteral("G1")}});
    addMedication(6500002, QStringLiteral("A GENERICO"), QString(),
                  {{QStringLiteral("IdMedAgru"), QStringLiteral("G1")}});
    addMedication(6500003, QStringLiteral("A OTRO"), QString(),
                  {{QStringLiteral("IdMedAgru"), QStringLiteral(" G1 ")}});
    addMedication(6500004, QStringLiteral("E"), QString(), {{QStringLiteral("IdMedAgru"), QStringLiteral("G2")}});
    addMedication(6600000, QStringLiteral("B"), QString(), {{QStringLiteral("IdMedAgru"), QString()}});
    addMedication(6600001, QStringLiteral("C"), QString(), {{QStringLiteral("IdMedAgru"), QString()}});
    const QList<int> ids{6500001, 6500002, 6500003, 6500004, 6600000, 6600001, 6900000 /* not in the catalogue */};
    for (const bool full : {false, true}) {
        AgrupacionesStock counts(dm->mainDb(), full, kSpain);
        for (int round = 0; round < 2; ++round) // answers kept are the same answers
            for (int a : ids)
                for (int b : ids) {
                    SCOPED_TRACE(QStringLiteral("%1 %2 full %3").arg(a).arg(b).arg(full).toStdString());
                    EXPECT_EQ(counts.cuenta(a, b),
                              ConsultarAgrupacionMedicamento(dm->mainDb(), QString::number(a), QString::number(b), full,
                                                             kSpain));
                }
    }
    AgrupacionesStock counts(dm->mainDb(), false, kSpain);
    EXPECT_TRUE(counts.cuenta(6500001, 6500003));
    EXPECT_FALSE(counts.cuenta(6500001, 6500004));
    EXPECT_FALSE(counts.cuenta(6600000, 6600001));
    EXPECT_TRUE(counts.cuenta(6900000, 6900000));
}

TEST_F(ConsoleStock, TheFullLoadSaveDrawsOnStockAndCountsTheLoadOnce)
{
    setIni("ILOTCADU", QStringLiteral("1"));
    console->LeerParametrosConsola();
    const int p = addPatient(
        QStringLiteral("UNO"),
        {{QStringLiteral("RefPaciente"), QStringLiteral("P1")}, {QStringLiteral("NumeroUltimaCargaRealizada"), 4}});
    addMedication(6543210, QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG"));
    stock(p, 6543210, 10);
    load(QStringLiteral("f.Qorv"),
         r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("00120050"))
             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 5, 9})
             + r2(QStringLiteral("7123456"), QStringLiteral("1/2 PARACETAMOL"), {2, 6}));
    const int id = console->GuardarCargaComoRecarga(1);
    ASSERT_GT(id, 0) << errors.join('|').toStdString();
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT NumeroUltimaCargaRealizada FROM Paciente WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), p}})
                  .toInt(),
              5);
    EXPECT_DOUBLE_EQ(dm->fgleerdato(QStringLiteral("SELECT SUM(CantidadRestante) FROM Inventario WHERE idPaciente = :p "
                                                   "AND idMedicamento = 6543210"),
                                    {{QStringLiteral("p"), p}})
                         .toDouble(),
                     7.0);
    // The new medicine is in the catalogue without its fraction.
    EXPECT_EQ(
        dm->fgleerdato(QStringLiteral("SELECT Medicamento FROM Medicamento WHERE idMedicamento = 7123456")).toString(),
        QStringLiteral("PARACETAMOL"));
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM RecargaLinea WHERE IDRECARGA = :r"),
                             {{QStringLiteral("r"), id}})
                  .toInt(),
              2);
}

// Whichever way the load is saved (ILOTCADU 0 or 1), the stored load
// carries the file's blister number and a preparer.
TEST_F(ConsoleStock, TheStoredLoadKeepsTheFilesBlisterNumberAndAPreparerEitherWay)
{
    for (const char* lotCadu : {"0", "1"}) {
        SCOPED_TRACE(lotCadu);
        setIni("ILOTCADU", QString::fromLatin1(lotCadu));
        console->LeerParametrosConsola();
        // Another blister of the week each time, by the file's own number.
        const QString number = QStringLiteral("0012005") + QLatin1String(lotCadu);
        load(QStringLiteral("n%1.Qorv").arg(QLatin1String(lotCadu)),
             r1(QStringLiteral("P1"), QStringLiteral("UNO"), number)
                 + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 5, 9}));
        const int id = console->GuardarCargaComoRecarga(1);
        ASSERT_GT(id, 0) << errors.join('|').toStdString();
        const QVariantMap row = dm->rows(QStringLiteral("SELECT BFRefRecarga, idUsuario FROM Recarga WHERE "
                                                        "idRecarga = :r"),
                                         {{QStringLiteral("r"), id}})
                                    .front();
        EXPECT_EQ(row.value(QStringLiteral("BFRefRecarga")).toString(), number);
        EXPECT_FALSE(row.value(QStringLiteral("idUsuario")).isNull());
    }
}

// The seven-digit national code of a six-digit code: the six and their
// check digit, as the reading of a Spanish file makes it.
int nacional(int seis)
{
    return seis * 10 + DigitoControl6(seis).value_or(0);
}

// A hand-written file of a Spanish pharmacy names the patient's medicines by
// the six digits its catalogue holds; the reading gives them their check
// digit. Served by the console on the machine, the load is the catalogue's
// medicines': the stock check finds their stock, the load takes it, no
// second medicine is made, a medicine is made only for a code known in
// neither form (with the file's description), and the load records the
// treatment version it was made on, as an earlier load screen's did.
TEST_F(ConsoleStock, AFileOfSixDigitCodesIsFilledOnTheCataloguesMedicinesAndTakesTheirStock)
{
    setIni("ILOTCADU", QStringLiteral("1"));
    console->LeerParametrosConsola();
    const int p = addPatient(QStringLiteral("UNO"), {{QStringLiteral("RefPaciente"), QStringLiteral("P1")}});
    addMedication(712346, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG 28 CAPSULAS"),
                  {{QStringLiteral("SPD"), 1}, {QStringLiteral("Unidades"), 28}, {QStringLiteral("Definido"), 1}});
    addMedication(712347, QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG 28 COMPRIMIDOS"),
                  {{QStringLiteral("SPD"), 1}, {QStringLiteral("Unidades"), 28}, {QStringLiteral("Definido"), 1}});
    stock(p, 712346, 14);
    stock(p, 712347, 16);
    for (int med : {712346, 712347})
        insert(QStringLiteral("SPD"),
               {{QStringLiteral("idPaciente"), p},
                {QStringLiteral("idMedicamento"), med},
                {QStringLiteral("IactTrat"), 1},
                {QStringLiteral("Inicio"), QDate(2025, 1, 1)},
                {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:1")}});
    CargaCDSHistorico(*dm, p);
    const int before = addLoad(p, {{QStringLiteral("FechaRealizado"), QDateTime(QDate(2025, 6, 23), QTime(10, 0))}});
    UPDSPDHISTCarga(*dm, p, before);

    const QString file = drop(QStringLiteral("six.Qorv"),
                              r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("00010010"))
                                  + r2(QStringLiteral("712346"), QStringLiteral("OMEPRAZOL"), {1, 5, 9})
                                  + r2(QStringLiteral("712347"), QStringLiteral("ENALAPRIL"), {2, 6})
                                  + l1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("00010010"))
                                  + l2(QStringLiteral("712346"), QStringLiteral("OMEPRAZOL"), "1")
                                  + l2(QStringLiteral("712347"), QStringLiteral("ENALAPRIL"), "1")
                                  + l2(QStringLiteral("600001"), QStringLiteral("VENTOLIN"), "0"));
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(file) && !console->runActive(); }))
        << errors.join('|').toStdString() << " stock check: " << console->loads().value(0).IInvenerror;
    ASSERT_EQ(count(QStringLiteral("Recarga")), 2) << errors.join('|').toStdString();
    const int load = dm->fgleerdato(QStringLiteral("SELECT MAX(idRecarga) FROM Recarga")).toInt();

    // The catalogue's medicines, and one new medicine under the file's code.
    QStringList lines;
    QSqlQuery l = runQuery(dm->mainDb(),
                           QStringLiteral("SELECT IDMEDICAMENTO FROM RecargaLinea WHERE IDRECARGA = :r "
                                          "ORDER BY idRecargaLinea"),
                           {{QStringLiteral("r"), load}});
    while (l.next())
        lines << l.value(0).toString();
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("712346"), QStringLiteral("712347"), QString::number(nacional(600001))}));
    EXPECT_EQ(count(QStringLiteral("Medicamento")), 3) << "no second OMEPRAZOL or ENALAPRIL";
    EXPECT_EQ(dm->fgleerdato(QStringLiteral(
                                 "SELECT Medicamento || '|' || Descripcion FROM Medicamento WHERE idMedicamento = :m"),
                             {{QStringLiteral("m"), nacional(600001)}})
                  .toString(),
              QStringLiteral("VENTOLIN|DESCRIPCION"));

    // The pills went into the blister from the patient's stock.
    const auto left = [&](int med) {
        return dm
            ->fgleerdato(QStringLiteral("SELECT SUM(CantidadRestante) FROM Inventario WHERE idPaciente = :p "
                                        "AND idMedicamento = :m"),
                         {{QStringLiteral("p"), p}, {QStringLiteral("m"), med}})
            .toDouble();
    };
    EXPECT_DOUBLE_EQ(left(712346), 11.0);
    EXPECT_DOUBLE_EQ(left(712347), 14.0);

    // The treatment version is this load's too.
    EXPECT_EQ(
        dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM SPDHIST H INNER JOIN Recarga R ON R.idRecarga = :r "
                                      "WHERE H.Idpaciente = :p AND H.Iucarga = 1 AND H.Fecultcarga = R.FechaRealizado"),
                       {{QStringLiteral("r"), load}, {QStringLiteral("p"), p}})
            .toInt(),
        2);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
}

TEST_F(ConsoleStock, ALoadWhoseDatesDoNotReadIsRefusedAndNothingIsWritten)
{
    load(QStringLiteral("d.Qorv"),
         QByteArray("R1;P1;UNO;30/06/2025;1;31/02/2025;06/07/2025;\r\n")
             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1}));
    const int patients = count(QStringLiteral("Paciente"));
    EXPECT_EQ(console->GuardarCargaComoRecarga(1), 0);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("31/02/2025")));
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    EXPECT_EQ(count(QStringLiteral("Paciente")), patients);
    EXPECT_EQ(count(QStringLiteral("Medicamento")), 0);
}

TEST_F(ConsoleStock, AFailedSaveLeavesNoPatientNoMedicineAndNoLoad)
{
    // A name longer than its column fails the load line half-way.
    load(QStringLiteral("e.Qorv"),
         r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1})
             + r2(QStringLiteral("7123456"), QString(160, QLatin1Char('N')), {2}));
    EXPECT_EQ(console->GuardarCargaComoRecarga(1), 0);
    EXPECT_FALSE(errors.isEmpty());
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
    EXPECT_EQ(count(QStringLiteral("RecargaLinea")), 0);
    EXPECT_EQ(count(QStringLiteral("Paciente")), 0);
    EXPECT_EQ(count(QStringLiteral("Medicamento")), 0);
    EXPECT_EQ(count(QStringLiteral("LOPD_Auditoria")), 0) << "the access-log rows go with what they record";
}

TEST_F(ConsoleStock, EveryWriteOfPersonalDataWritesItsAccessLogRow)
{
    const auto log = [this] {
        QStringList out;
        QSqlQuery q = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT Accion, Operacion, refPaciente FROM LOPD_Auditoria "
                                              "ORDER BY IdAudit"));
        while (q.next())
            out << q.value(0).toString() + u'|' + q.value(1).toString() + u'|' + q.value(2).toString();
        return out;
    };
    // A new patient and its load.
    load(QStringLiteral("n.Qorv"),
         r1(QStringLiteral("P9"), QStringLiteral("NUEVO, PACIENTE"), QStringLiteral("1"))
             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1}));
    ASSERT_GT(console->GuardarCargaComoRecarga(1), 0) << errors.join('|').toStdString();
    const QString nuevo =
        dm->fgleerdato(QStringLiteral("SELECT idPaciente FROM Paciente WHERE RefPaciente = 'P9'")).toString();
    EXPECT_EQ(
        log(),
        (QStringList{QStringLiteral("FICHA PACIENTE|ALTA|") + nuevo, QStringLiteral("SAVE LOAD DB|ALTA|") + nuevo}));

    // A file naming an existing patient's identity number under another
    // name: the stored load names its patient as the file does, and the
    // change is logged with both names.
    const int ana = addPatient(QStringLiteral("RUIZ, ANA"),
                               {{QStringLiteral("RefPaciente"), QStringLiteral("R100")},
                                {QStringLiteral("DNI"), QStringLiteral("11111111H")}});
    load(QStringLiteral("r.Qorv"),
         r1(QStringLiteral("OTHER|11111111H"), QStringLiteral("OTRA, PERSONA"), QStringLiteral("1"))
             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1}));
    ASSERT_GT(console->GuardarCargaComoRecarga(1), 0) << errors.join('|').toStdString();
    const QStringList rows = log().mid(2);
    EXPECT_EQ(rows,
              (QStringList{QStringLiteral("FICHA PACIENTE: NOMBRE 'RUIZ, ANA' -> 'OTRA, PERSONA'|MODIFICACION|")
                               + QString::number(ana),
                           QStringLiteral("SAVE LOAD DB|ALTA|") + QString::number(ana)}));
    EXPECT_EQ(count(QStringLiteral("Paciente")), 2) << "no second patient";
    EXPECT_EQ(warnings, QStringList{rows.value(0).section(u'|', 0, 0)}) << "the console tells of the change";
}

// The service fills a file that names a patient the pharmacy keeps under a
// shorter name: the store renames the record, and the console says so in a
// notice shown only once that load is marked loaded, its row reading
// "FICHA RENOMBRADA". No box holds the service: the next load is filled.
TEST_F(ConsoleStock, ARenameAtTheStoreIsSaidInANoticeOnceTheLoadIsMarkedAndTheServiceGoesOn)
{
    const int ana = addPatient(QStringLiteral("ANA GARCIA LOPEZ"),
                               {{QStringLiteral("RefPaciente"), QStringLiteral("P1")}});
    struct Seen {
        QString text;
        bool loaded = false;
        QString row, tip;
    };
    std::vector<Seen> notices;
    ConsoleLoadsModel rowsShown(console.get());
    console->hooks.showNotice = [&](const ConsoleNotice& n) {
        Seen seen;
        seen.text = n.text;
        for (int i = 0; i < console->loads().size(); ++i) {
            if (console->loads().at(i).NumCarga != 1)
                continue;
            seen.loaded = console->loads().at(i).Icarga;
            seen.row = rowsShown.data(rowsShown.index(i, 2), Qt::DisplayRole).toString();
            seen.tip = rowsShown.data(rowsShown.index(i, 2), Qt::ToolTipRole).toString();
        }
        notices.push_back(seen);
        console->answerNotice(n.id, NoticeAnswer::Later);
    };
    drop(QStringLiteral("A.Qorv"),
         r1(QStringLiteral("P1"), QStringLiteral("ANA GARCIA LOPEZ DE LA FUENTE"), QStringLiteral("1"))
             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1})
             + r1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"))
             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {2}));
    ASSERT_TRUE(serveUntil([&] { return count(QStringLiteral("Recarga")) == 2; })) << errors.join('|').toStdString();
    EXPECT_TRUE(warnings.isEmpty()) << "a box: " << warnings.join('|').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_EQ(sim->closedBlisters().size(), 2u);
    ASSERT_EQ(notices.size(), 1u);
    const Seen& n = notices.front();
    EXPECT_TRUE(n.text.contains(QStringLiteral("NOMBRE 'ANA GARCIA LOPEZ' -> 'ANA GARCIA LOPEZ DE LA FUENTE'")))
        << n.text.toStdString();
    EXPECT_TRUE(n.text.contains(QStringLiteral("LA CARGA 1 DEL FICHERO A.Qorv"))) << n.text.toStdString();
    EXPECT_TRUE(n.loaded) << "told before its load was marked loaded";
    EXPECT_EQ(n.row, QStringLiteral("ANA GARCIA LOPEZ DE LA FUENTE - FICHA RENOMBRADA"));
    EXPECT_TRUE(n.tip.contains(QStringLiteral("-> 'ANA GARCIA LOPEZ DE LA FUENTE'"))) << n.tip.toStdString();
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Nombre FROM Paciente WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), ana}})
                  .toString(),
              QStringLiteral("ANA GARCIA LOPEZ DE LA FUENTE"));
}

// A load file's half-tablet line ("SINTROM 1/2", a count in each night's
// cell) is half a tablet a cell wherever the console stores it: the stored
// line counts portions under its portion's name, takes three and a half
// tablets of stock, and its label and delivery summary, printed from the
// stored load and read back, print 3,5 tablets and 0,5 in each night's
// cell, with or without lots and expiry.
TEST_F(ConsoleStock, AHalfTabletLineIsStoredTakenAndPrintedAsHalves)
{
    const int sintrom = nacional(700115);
    addMedication(sintrom, QStringLiteral("SINTROM"), QStringLiteral("4 MG 20 COMPRIMIDOS"),
                  {{QStringLiteral("SPD"), 1}, {QStringLiteral("Definido"), 1}});
    const QList<int> nights{4, 8, 12, 16, 20, 24, 28};
    for (const bool lotes : {true, false}) {
        SCOPED_TRACE(lotes ? "ILOTCADU 1" : "ILOTCADU 0");
        setIni("ILOTCADU", QLatin1String(lotes ? "1" : "0"));
        console->LeerParametrosConsola();
        const QString ref = QLatin1String(lotes ? "H1" : "H0");
        const int p = addPatient(QStringLiteral("GOMEZ, EVA"), {{QStringLiteral("RefPaciente"), ref}});
        stock(p, sintrom, 16.5);
        load(ref + QStringLiteral(".Qorv"),
             r1(ref, QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                 + r2(QString::number(sintrom), QStringLiteral("SINTROM 1/2"), nights)
                 + l1(ref, QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                 + QStringLiteral("L2;%1;SINTROM 1/2;4 MG;1/2 EN LA NOCHE;1;0;\r\n").arg(sintrom).toLatin1());
        const int id = console->GuardarCargaComoRecarga(1);
        ASSERT_GT(id, 0) << errors.join('|').toStdString();

        QSqlQuery l = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT MEDICAMENTO, CANTIDAD, DOSIS, StockTomado FROM RecargaLinea "
                                              "WHERE IDRECARGA = :r"),
                               {{QStringLiteral("r"), id}});
        ASSERT_TRUE(l.next());
        EXPECT_TRUE(l.value(0).toString().startsWith(QStringLiteral("(1/2) SINTROM")))
            << l.value(0).toString().toStdString();
        EXPECT_DOUBLE_EQ(l.value(1).toDouble(), 7.0) << "CANTIDAD counts the cells' portions";
        EXPECT_EQ(SumaLista(l.value(2).toString(), nullptr), 7);
        if (lotes) {
            EXPECT_DOUBLE_EQ(l.value(3).toDouble(), 3.5);
            EXPECT_DOUBLE_EQ(dm->fgleerdato(QStringLiteral("SELECT SUM(CantidadRestante) FROM Inventario "
                                                           "WHERE idPaciente = :p"),
                                            {{QStringLiteral("p"), p}})
                                 .toDouble(),
                             13.0);
        }
        EXPECT_FALSE(l.next());

        // Printed from the stored load: the A5 card and the delivery summary.
        QTemporaryDir out;
        labels::PdfOutput printed(out.path());
        labels::LabelDispatcher dispatcher(*dm, printed);
        labels::LabelSettings s;
        s.iprintCNlabel = 0;
        dispatcher.setSettings(s);
        ASSERT_EQ(dispatcher.DespacharEtiquetasRecarga(id).outcome, labels::DispatchOutcome::Printed);
        ASSERT_EQ(dispatcher.ImprimirResumenCompletoRecarga(id, false).outcome, labels::DispatchOutcome::Printed);
        ASSERT_EQ(printed.files().size(), 2);
        const auto words = [](const QString& pdf) {
            return labels::test::pdfText(pdf).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        };
        const QStringList card = words(printed.files().at(0));
        EXPECT_TRUE(card.contains(QStringLiteral("(3,5)"))) << card.join(u' ').toStdString();
        EXPECT_FALSE(card.contains(QStringLiteral("7"))) << card.join(u' ').toStdString();
        const QStringList summary = words(printed.files().at(1));
        EXPECT_EQ(summary.count(QStringLiteral("0,5")), 7) << summary.join(u' ').toStdString();
    }
}

// A load file breaks a posology into lines with "@". Stored by the
// console (with lots and expiry or without), the load's label and its
// delivery summary, read back from the PDF, print those lines as lines,
// never the "@", and the card's total stands apart from a posology that
// opens with a fraction: "(3,5) 1/2 CENA", never "3,5 1/2 CENA", read as
// three and a half and a half.
TEST_F(ConsoleStock, AStoredLoadsPosologyPrintsLineByLineApartFromItsTotal)
{
    const int sintrom = nacional(700115);
    addMedication(sintrom, QStringLiteral("SINTROM"), QStringLiteral("4 MG 20 COMPRIMIDOS"),
                  {{QStringLiteral("SPD"), 1}, {QStringLiteral("Definido"), 1}});
    const int ibuprofeno = nacional(700123);
    addMedication(ibuprofeno, QStringLiteral("IBUPROFENO"), QStringLiteral("600 MG"), {{QStringLiteral("SPD"), 0}});
    const QList<int> dinners{3, 7, 11, 15, 19, 23, 27};
    for (const bool lotes : {false, true}) {
        SCOPED_TRACE(lotes ? "ILOTCADU 1" : "ILOTCADU 0");
        setIni("ILOTCADU", QLatin1String(lotes ? "1" : "0"));
        console->LeerParametrosConsola();
        const QString ref = QLatin1String(lotes ? "A1" : "A0");
        const int p = addPatient(QStringLiteral("GOMEZ, EVA"), {{QStringLiteral("RefPaciente"), ref}});
        stock(p, sintrom, 20);
        load(ref + QStringLiteral(".Qorv"),
             r1(ref, QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                 + r2(QString::number(sintrom), QStringLiteral("SINTROM 1/2"), dinners)
                 + l1(ref, QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                 + QStringLiteral("L2;%1;SINTROM 1/2;4 MG;1/2 CENA@CON AGUA;1;0;\r\n").arg(sintrom).toLatin1()
                 + QStringLiteral("L2;%1;IBUPROFENO;600 MG;SI DOLOR@MAXIMO 3 AL DIA;0;0;\r\n")
                       .arg(ibuprofeno)
                       .toLatin1());
        const int id = console->GuardarCargaComoRecarga(1);
        ASSERT_GT(id, 0) << errors.join('|').toStdString();

        QTemporaryDir out;
        labels::PdfOutput printed(out.path());
        labels::LabelDispatcher dispatcher(*dm, printed);
        labels::LabelSettings s;
        s.iprintCNlabel = 0;
        dispatcher.setSettings(s);
        ASSERT_EQ(dispatcher.DespacharEtiquetasRecarga(id).outcome, labels::DispatchOutcome::Printed);
        ASSERT_EQ(dispatcher.ImprimirResumenCompletoRecarga(id, false).outcome, labels::DispatchOutcome::Printed);
        ASSERT_EQ(printed.files().size(), 2);
        const QString card = labels::test::pdfText(printed.files().at(0)).simplified();
        const QString summary = labels::test::pdfText(printed.files().at(1)).simplified();
        for (const QString& text : {card, summary}) {
            EXPECT_FALSE(text.contains(u'@')) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("MAXIMO 3 AL DIA"))) << text.toStdString();
        }
        // The outside posology's second line is a line of its own.
        for (const QString& pdf : printed.files()) {
            const QString text = labels::test::runTool(QStringLiteral("pdftotext"),
                                                       {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
            const QStringList lines = text.split(u'\n').filter(QStringLiteral("SI DOLOR"));
            ASSERT_EQ(lines.size(), 1) << text.toStdString();
            EXPECT_FALSE(lines.front().contains(QStringLiteral("MAXIMO"))) << text.toStdString();
        }
        EXPECT_TRUE(card.contains(QStringLiteral("(3,5) 1/2 CENA"))) << card.toStdString();
        EXPECT_TRUE(card.contains(QStringLiteral("3,5 CON AGUA"))) << card.toStdString();
        EXPECT_FALSE(card.contains(QStringLiteral("3,5 1/2"))) << card.toStdString();
    }
}

// The patient's record names one doctor, the load file another, and the
// file was made for another pharmacy than the one the preferences name:
// whichever way the load is stored (ILOTCADU 0 or 1), the stored load keeps
// the file's doctor and pharmacy, and its labels print them.
TEST_F(ConsoleStock, TheStoredLoadsLabelsPrintTheFilesDoctorAndPharmacyEitherWay)
{
    const int enalapril = 6543210;
    addMedication(enalapril, QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG"),
                  {{QStringLiteral("SPD"), 1}, {QStringLiteral("Definido"), 1}});
    for (const bool lotes : {false, true}) {
        SCOPED_TRACE(lotes ? "ILOTCADU 1" : "ILOTCADU 0");
        setIni("ILOTCADU", QLatin1String(lotes ? "1" : "0"));
        console->LeerParametrosConsola();
        const QString ref = QLatin1String(lotes ? "D1" : "D0");
        const int p = addPatient(QStringLiteral("GOMEZ, EVA"),
                                 {{QStringLiteral("RefPaciente"), ref},
                                  {QStringLiteral("MedicoNombre"), QStringLiteral("DR. FICHA")},
                                  {QStringLiteral("MedicoTelefono"), QStringLiteral("930000000")}});
        stock(p, enalapril, 20);
        load(ref + QStringLiteral(".Qorv"),
             r1(ref, QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                 + r2(QString::number(enalapril), QStringLiteral("ENALAPRIL"), {1, 5, 9})
                 + l1(ref, QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                 + l2(QString::number(enalapril), QStringLiteral("ENALAPRIL"), "1"));
        const int id = console->GuardarCargaComoRecarga(1);
        ASSERT_GT(id, 0) << errors.join('|').toStdString();
        const QVariantMap row = dm->rows(QStringLiteral("SELECT Medico_nom, Medico_telef FROM Recarga WHERE "
                                                        "idRecarga = :r"),
                                         {{QStringLiteral("r"), id}})
                                    .front();
        EXPECT_EQ(row.value(QStringLiteral("Medico_nom")).toString(), QStringLiteral("DR. LOPEZ"));
        EXPECT_EQ(row.value(QStringLiteral("Medico_telef")).toString(), QStringLiteral("920000000"));

        QTemporaryDir out;
        labels::PdfOutput printed(out.path());
        labels::LabelDispatcher dispatcher(*dm, printed);
        labels::LabelSettings here = labels::LabelSettings::fromPreferences();
        here.ofNombre = QStringLiteral("BOTICA DE LA PLAZA");
        here.ofTelefono = QStringLiteral("940000000");
        dispatcher.setSettings(here);
        ASSERT_EQ(dispatcher.DespacharEtiquetasRecarga(id).outcome, labels::DispatchOutcome::Printed);
        ASSERT_FALSE(printed.files().isEmpty());
        const QString text = labels::test::pdfText(printed.files().at(0));
        EXPECT_TRUE(text.contains(QStringLiteral("LOPEZ"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("FICHA"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("940000000"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("FARMACIA CENTRAL"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("BOTICA DE LA PLAZA"))) << text.toStdString();
    }
}
} // namespace
} // namespace qorv::test
