/*
 * Checks the files and posology texts produced for the COFM programme, and the import of its
 * patient file, against a real database and folder. Each test stores a patient, loads and load
 * lines as plain rows, runs the COFM functions over them, and compares the resulting table, string
 * or file with exact text. The fixture directs the output folder into the test folder, so whatever
 * the functions write can be read back or shown to be absent. Files are read through the exchange
 * helpers, since their bytes are encoded and begin with a digest line.
 */
#include "ExchangeFixture.h"

#include "data/AssociationExchange.h"
#include "data/Layouts.h"
#include "data/MemTable.h"
#include "rules/ExchangeFile.h"

#include "TestDataDir.h"

#include <QDir>
#include <QFile>

namespace qorv::test {
namespace {

// Every test starts with one patient inside the programme (ICOFM 1, reference R42). The reference
// matters twice: it names the output file and it is the key by which the patient import finds an
// existing row.
class AssociationTest : public ExchangeTest {
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        QDir(folder.path()).mkpath(QStringLiteral("cofm"));
        Preferences->COFMDout = folder.file(QStringLiteral("cofm"));
        Preferences->COFM_IDEmpresa = QStringLiteral("17");
        patient = addPatient(QStringLiteral("ANA"),
                             {{QStringLiteral("refPaciente"), QStringLiteral("R42")}, {QStringLiteral("ICOFM"), 1}});
    }
    // Entries in more win over the defaults, because inserting an existing key into a QVariantMap
    // replaces its value. A load starting on 4 March 2024 gets 3 March as both FechaRealizado and
    // FechaEntrega.
    int load(const QDate& start, const QVariantMap& more = {})
    {
        QVariantMap v{{QStringLiteral("FechaInicio"), start},
                      {QStringLiteral("FechaRealizado"), start.addDays(-1)},
                      {QStringLiteral("FechaEntrega"), start.addDays(-1)}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        return addLoad(patient, v);
    }
    // With real left at 0 the line carries med in both medication columns.
    void line(int idRecarga, int med, const QString& name, bool spd, const QString& dosis, int real = 0)
    {
        insert(QStringLiteral("RecargaLinea"),
               {{QStringLiteral("IDRECARGA"), idRecarga},
                {QStringLiteral("IDMEDICAMENTO"), med},
                {QStringLiteral("IDMEDICAMENTOR"), real ? real : med},
                {QStringLiteral("SPD"), spd},
                {QStringLiteral("MEDICAMENTO"), name},
                {QStringLiteral("DOSIS"), dosis}});
    }
    // The name contains the current date, so the path is only right on the day the file was
    // written.
    QString todaysFile() const
    {
        return folder.file(QStringLiteral("cofm/R42_") + QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"))
                           + QStringLiteral(".txt"));
    }
    // A posology has 28 cells, four intakes for each of seven days. firstFour fills the first day
    // and must end in a semicolon, since the other 24 cells are appended directly.
    static QString cells(const QString& firstFour) { return firstFour + QStringLiteral("0;0;0;0;").repeated(6); }
    int patient = 0;
};

// Quantities print in hundredths, three digits per cell. The two ENALAPRIL lines merge into 1 and
// 2, giving 100LD and 200LX; the (1/2) prefix halves SINTROM's 1 and 3 to 050LD and 150LN.
TEST_F(AssociationTest, LinesOfOneMedicationAddUpAndPortionsCountTheirFraction)
{
    const int id = load(QDate(2024, 3, 4));
    line(id, 700001, QStringLiteral("ENALAPRIL"), true, cells(QStringLiteral("1;0;0;0;")));
    line(id, 700001, QStringLiteral("ENALAPRIL"), true, cells(QStringLiteral("0;0;2;0;")));
    line(id, 800002, QStringLiteral("(1/2)SINTROM"), true, cells(QStringLiteral("1;0;0;3;")));
    line(id, 900003, QStringLiteral("CREMA"), false, QString());
    line(id, 900003, QStringLiteral("CREMA"), false, QString());
    MemTable t;
    CreateRECARGALINEACDSCOFM(t);
    COFM_GenBlister_Entrega(*dm, id, t);
    ASSERT_EQ(t.rowCount(), 3);
    const QString zeros = QStringLiteral(
        "000MD000MC000MX000MN000XD000XC000XX000XN000JD000JC000JX000JN000VD000VC000VX000VN"
        "000SD000SC000SX000SN000DD000DC000DX000DN");
    EXPECT_EQ(t.value(0, QStringLiteral("Posologia")).toString(), QStringLiteral("100LD000LC200LX000LN") + zeros);
    EXPECT_EQ(t.value(1, QStringLiteral("Posologia")).toString(), QStringLiteral("050LD000LC000LX150LN") + zeros);
    // Nothing came back: every compliance cell is "000".
    EXPECT_EQ(t.value(0, QStringLiteral("Cumplimiento")).toString(), QStringLiteral("000LD000LC000LX000LN") + zeros);
    // The two CREMA lines also merge into one row, but a medication outside the SPD has no
    // posology text.
    EXPECT_EQ(t.value(2, QStringLiteral("ISPD")).toInt(), 0);
    EXPECT_TRUE(t.value(2, QStringLiteral("Posologia")).toString().isEmpty());
}

// idToma is the 1-based position among the 28 cells, so 1 fills the first and 28 the last. Within
// a comment only lines with the requested code count: 800002 and the free text "nota" add nothing.
TEST_F(AssociationTest, ReturnedPillsOfTheMedicationFillTheComplianceCells)
{
    const int id = load(QDate(2024, 3, 4));
    insert(QStringLiteral("RecargaTomasRetornadas"),
           {{QStringLiteral("idRecarga"), id},
            {QStringLiteral("idToma"), 1},
            {QStringLiteral("Comentario"), QStringLiteral("|700001|ENALAPRIL|1\r\n|800002|OTRO|2\r\nnota\r\n")}});
    // Position 29 lies past the last cell, so its 5 pills must not appear anywhere in the list.
    insert(QStringLiteral("RecargaTomasRetornadas"),
           {{QStringLiteral("idRecarga"), id},
            {QStringLiteral("idToma"), 29},
            {QStringLiteral("Comentario"), QStringLiteral("|700001|ENALAPRIL|5\r\n")}});
    // The quantity is written with a decimal comma and comes out with a point, as 0.5.
    insert(QStringLiteral("RecargaTomasRetornadas"),
           {{QStringLiteral("idRecarga"), id},
            {QStringLiteral("idToma"), 28},
            {QStringLiteral("Comentario"), QStringLiteral("|700001|ENALAPRIL|0,5\r\n")}});
    const QString list = COFM_GenBlister_Recepcion(*dm, id, 700001);
    EXPECT_EQ(list, QStringLiteral("1;") + QStringLiteral("0;").repeated(26) + QStringLiteral("0.5;"));
}

TEST_F(AssociationTest, TwoDeliveriesOfADayMakeOneFileWithOneHeaderAndOneDigest)
{
    const int a = load(QDate(2024, 3, 4));
    line(a, 70000123, QStringLiteral("(1/2)ENALAPRIL"), true, cells(QStringLiteral("1;0;0;0;")));
    // The return date makes this load differ from the first, which has none.
    const int b = load(QDate(2024, 3, 11), {{QStringLiteral("FechaRetornado"), QDate(2024, 3, 18)}});
    line(b, 900003, QStringLiteral("CREMA"), false, QString());
    QString error;
    ASSERT_TRUE(COFM_GenBlister(*dm, a, &error)) << error.toStdString();
    ASSERT_TRUE(COFM_GenBlister(*dm, b, &error)) << error.toStdString();
    QFile golden(QStringLiteral(QORV_TEST_DATA_DIR "/exchange/association_two_deliveries.txt"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // Trimming drops the line end that closes the stored file, which the joined records lack. The
    // load ids are only known at run time, hence the {A} and {B} marks.
    QString expected = QString::fromLatin1(golden.readAll()).trimmed();
    expected.replace(QStringLiteral("{A}"), QString::number(a));
    expected.replace(QStringLiteral("{B}"), QString::number(b));
    const QStringList records = LeerRegistrosIntercambio(todaysFile());
    EXPECT_EQ(records.join(u'\n'), expected);
    // The digest line covers every record of the day.
    QFile f(todaysFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString plain = QString::fromLatin1(CodificarBytes(false, f.readAll()));
    // The first decoded line is the MD5 of the records joined by CRLF, so adding the second
    // delivery has to renew it.
    EXPECT_EQ(plain.section(QStringLiteral("\r\n"), 0, 0), HuellaMD5Texto(records.join(QStringLiteral("\r\n"))));
}

TEST_F(AssociationTest, NothingIsWrittenOutsideTheProgrammeAndABadReferenceIsReported)
{
    const int id = load(QDate(2024, 3, 4));
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET ICOFM = 0"));
    // A patient outside the programme is no error: the call succeeds and simply writes nothing.
    EXPECT_TRUE(COFM_GenBlister(*dm, id));
    EXPECT_TRUE(QDir(folder.file(QStringLiteral("cofm"))).isEmpty());
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET ICOFM = 1, refPaciente = '../R42'"));
    QString error;
    EXPECT_FALSE(COFM_GenBlister(*dm, id, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("../R42")));
    EXPECT_TRUE(QDir(folder.file(QStringLiteral("cofm"))).isEmpty());
    // From the cofm folder, "../R42" would lead to a file one level up, so that place is checked
    // as well.
    EXPECT_FALSE(
        QFile::exists(folder.file(QStringLiteral("R42_") + QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"))
                                  + QStringLiteral(".txt"))));
}

// The third record has an impossible date, 31 February, in its fifth field. The two good records
// before it must not be stored either.
TEST_F(AssociationTest, PatientFileStoresEveryPatientOrNone)
{
    const QString good = QStringLiteral(
        "R42;11111111H;GARCIA;ANA;01-02-1950;M;x;CALLE;3;1;MADRID;600000000;HIJA;611111111");
    const QString added = QStringLiteral("R77;22222222J;PEREZ;LUIS;03-04-1940;h;x;AVDA;5;2;GETAFE;600000001;;");
    const QString path = folder.file(QStringLiteral("pacientes.txt"));
    ASSERT_TRUE(
        AnadirRegistrosIntercambio(path, {good, added, QStringLiteral("R88;3;X;Y;31-02-1940;H;x;a;b;c;d;e;;")}));
    const QByteArray before = folder.read(QStringLiteral("pacientes.txt"));
    QString error;
    EXPECT_FALSE(COFM_CaRPaciente(*dm, path, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("linea 4"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("campo 5"))) << error.toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("pacientes.txt")), before);
    EXPECT_EQ(count(QStringLiteral("Paciente")), 1);

    // The refused import leaves its file in place; it has to go before a file with only the good
    // records is written.
    QFile::remove(path);
    ASSERT_TRUE(AnadirRegistrosIntercambio(path, {good, added}));
    ASSERT_TRUE(COFM_CaRPaciente(*dm, path, &error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    const auto ana = rows(QStringLiteral("SELECT * FROM Paciente WHERE refPaciente = 'R42'"));
    ASSERT_EQ(ana.size(), 1u);
    // R42 is already known, so the import updates that patient and keeps the id.
    EXPECT_EQ(rowValue(ana[0], QStringLiteral("idPaciente")).toInt(), patient);
    EXPECT_EQ(rowValue(ana[0], QStringLiteral("Nombre")).toString(), QStringLiteral("ANA GARCIA"));
    // The address swaps two fields: the file has 3 and then 1, the stored text has "1 3".
    EXPECT_EQ(rowValue(ana[0], QStringLiteral("Direccion")).toString(), QStringLiteral("CALLE\n1 3\rMADRID"));
    EXPECT_EQ(dbToDate(rowValue(ana[0], QStringLiteral("FechaNacimiento"))), QDate(1950, 2, 1));
    EXPECT_EQ(rowValue(ana[0], QStringLiteral("Varon")).toInt(), 0);
    const auto luis = rows(QStringLiteral("SELECT * FROM Paciente WHERE refPaciente = 'R77'"));
    ASSERT_EQ(luis.size(), 1u);
    // The sex letter is read in either case: a small h gives Varon 1, as M gave 0 above.
    EXPECT_EQ(rowValue(luis[0], QStringLiteral("Varon")).toInt(), 1);
    EXPECT_EQ(rowValue(luis[0], QStringLiteral("ICOFM")).toInt(), 1);
    EXPECT_TRUE(rowValue(luis[0], QStringLiteral("ContactoNombre")).isNull());
    EXPECT_EQ(dbToDate(rowValue(luis[0], QStringLiteral("FechaAlta"))), QDate::currentDate());
}

} // namespace
} // namespace qorv::test
