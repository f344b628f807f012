/*
 * Exercises the loose data routines against a real test database: next load dates, medication
 * import from a fixed-width file, the monthly home care summary, single-table load operations,
 * cell coding and the list of blisterable substitutes. A test builds its own rows through the
 * fixture's helpers, calls a routine on the data module dm, and checks the return value, the
 * filled MemTable or the rows left in the database. Several tests go on adding rows between calls,
 * so the order of their statements is part of what they check. Dates are fixed and passed in as
 * hoy where a routine depends on the current day, which keeps results independent of the clock.
 */
#include "LoadSaveTestSupport.h"

#include "base/Cp1252.h"
#include "data/DataRoutines.h"
#include "rules/RulesLookups.h"

#include <QFile>

namespace qorv::test {
namespace {

using DataRoutinesTest = LoadSaveTest;

// The cases together pin the rule: the day after the latest load ends, but never earlier than hoy.
// A patient without loads gets hoy.
TEST_F(DataRoutinesTest, NextLoadDateOfAPatient)
{
    const QDate hoy(2024, 3, 20);
    const int sin = paciente();
    EXPECT_EQ(UiCalcFechaCargaPaciente(*dm, QString::number(sin), hoy), hoy);
    const int reciente = paciente();
    addLoad(reciente, {{QStringLiteral("refRecarga"), 1}, {QStringLiteral("FechaFin"), QDate(2024, 3, 10)}});
    // This load ends on 19 March, so the day after it is exactly hoy. The earlier load 1, ending
    // on 10 March, must not decide the result.
    addLoad(reciente, {{QStringLiteral("refRecarga"), 2}, {QStringLiteral("FechaFin"), hoy.addDays(-1)}});
    EXPECT_EQ(UiCalcFechaCargaPaciente(*dm, QString::number(reciente), hoy), hoy);
    // Ending on 25 March, this load still covers hoy, so the next one starts on 26 March, which is
    // hoy plus 6.
    addLoad(reciente, {{QStringLiteral("refRecarga"), 3}, {QStringLiteral("FechaFin"), hoy.addDays(5)}});
    EXPECT_EQ(UiCalcFechaCargaPaciente(*dm, QString::number(reciente), hoy), hoy.addDays(6));
    const int antigua = paciente();
    // The day after this end would be 21 February, already past, so the result is raised to hoy.
    addLoad(antigua, {{QStringLiteral("refRecarga"), 1}, {QStringLiteral("FechaFin"), hoy.addMonths(-1)}});
    EXPECT_EQ(UiCalcFechaCargaPaciente(*dm, QString::number(antigua), hoy), hoy);
}

// For a category the date depends on its patients together: a period counts as done once both
// patients have a load for it. With no patients in category 7 the answer is hoy.
TEST_F(DataRoutinesTest, NextLoadDateOfACategory)
{
    const QDate hoy(2024, 3, 6);
    // Monday of the week that holds hoy, a Wednesday. The period expected below starts here and
    // not on hoy.
    const QDate s(2024, 3, 4);
    EXPECT_EQ(UICalcFechaCarga(*dm, QStringLiteral("7"), hoy), hoy);
    const int a = paciente({{QStringLiteral("CodCategoria"), 7}, {QStringLiteral("refPaciente"), QStringLiteral("A")}});
    const int b = paciente({{QStringLiteral("CodCategoria"), 7}, {QStringLiteral("refPaciente"), QStringLiteral("B")}});
    lineaSpd(a, 100, 1);
    lineaSpd(b, 100, 1);
    addLoad(a, {{QStringLiteral("FechaInicio"), s}, {QStringLiteral("FechaFin"), s.addDays(6)}});
    EXPECT_EQ(UICalcFechaCarga(*dm, QStringLiteral("7"), hoy), s); // b still lacks this period's load
    addLoad(b, {{QStringLiteral("FechaInicio"), s}, {QStringLiteral("FechaFin"), s.addDays(6)}});
    // Both patients now have 4 to 10 March, so the date moves on to 11 March, although that lies
    // after hoy.
    EXPECT_EQ(UICalcFechaCarga(*dm, QStringLiteral("7"), hoy), s.addDays(7));
}

TEST_F(DataRoutinesTest, MedicationFileAddsAndChangesOnlyWhatDiffers)
{
    auto fila = [](const QString& cod, const QString& nom, const QString& desc, const QString& pvp) {
        // Builds one record of 1 + 7 + 48 + 48 + 13 = 117 characters. leftJustified pads but does
        // not cut, so a longer value would shift the columns after it.
        return u'X' + cod.leftJustified(7) + nom.leftJustified(48) + desc.leftJustified(48) + pvp.leftJustified(13);
    };
    const QString path = folder.file(QStringLiteral("botplus.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The Ñ of the third record takes one byte in Windows-1252 but two in UTF-8, so the columns
    // have their width in bytes only in this encoding.
    f.write(toCp1252(
        fila(QStringLiteral("100"), QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG 28 COMP"), QString()) + u'\n'
        + fila(QStringLiteral("200"), QStringLiteral("SINTROM"), QStringLiteral("4 MG"), QStringLiteral("3.5")) + u'\n'
        + fila(QStringLiteral("777"), QStringLiteral("NUEVO ÑU"), QStringLiteral("10 MG"), QStringLiteral("12.25"))
        + u'\n'));
    // Closing flushes the buffered records; the routine opens the file by its path and must find
    // them there.
    f.close();
    // Three records give a count of 2: a record that matches its stored row is not counted.
    EXPECT_EQ(MedicamentosUpdateFromFileBotPlus(*dm, path), 2);
    EXPECT_EQ(dm->GetMedicamentoByRef(777), QStringLiteral("NUEVO ÑU 10 MG"));
    EXPECT_DOUBLE_EQ(valor(QStringLiteral("SELECT PVP FROM Medicamento WHERE idMedicamento = 777")).toDouble(), 12.25);
    // A second run over the same file finds no difference. A file that does not exist also returns
    // 0, so the result alone does not tell the two apart.
    EXPECT_EQ(MedicamentosUpdateFromFileBotPlus(*dm, path), 0);
    EXPECT_EQ(MedicamentosUpdateFromFileBotPlus(*dm, path + QStringLiteral(".no")), 0);
}

TEST_F(DataRoutinesTest, MonthlyHomeCareSummary)
{
    const int pac = paciente({{QStringLiteral("AsistenciaDomiciliaria"), 1}, {QStringLiteral("Varon"), 1}});
    paciente(); // not home care
    insert(QStringLiteral("Receta"), {{QStringLiteral("idPaciente"), pac}, {QStringLiteral("PVP"), 10.4}});
    // Of the three loads, those starting on 4 and 11 March belong to the month asked for; the one
    // of 1 April must stay out, hence BPre 2. This is the one with returns, hence BRet 1.
    const int c1 = addLoad(pac,
                           {{QStringLiteral("FechaInicio"), QDate(2024, 3, 4)},
                            {QStringLiteral("TomasRetornadas"), 2},
                            {QStringLiteral("ComprimidosRetornados"), 3}});
    addLoad(pac, {{QStringLiteral("FechaInicio"), QDate(2024, 3, 11)}});
    addLoad(pac, {{QStringLiteral("FechaInicio"), QDate(2024, 4, 1)}});
    // The two lines add up to 7.5 + 2 = 9.5, and the one with SPD set gives 7.5. The totals drop
    // the fraction instead of rounding: MTot is 9 and MSpd is 7.
    insert(QStringLiteral("RecargaLinea"),
           {{QStringLiteral("IDRECARGA"), c1}, {QStringLiteral("CANTIDAD"), 7.5}, {QStringLiteral("SPD"), 1}});
    insert(QStringLiteral("RecargaLinea"),
           {{QStringLiteral("IDRECARGA"), c1}, {QStringLiteral("CANTIDAD"), 2}, {QStringLiteral("SPD"), 0}});
    MemTable t;
    ASSERT_TRUE(DescargoLoadData(*dm, 3, 2024, t));
    ASSERT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.value(0, QStringLiteral("BPre")).toString(), QStringLiteral("2"));
    EXPECT_EQ(t.value(0, QStringLiteral("BRet")).toString(), QStringLiteral("1"));
    EXPECT_EQ(t.value(0, QStringLiteral("TRet")).toString(), QStringLiteral("2"));
    EXPECT_EQ(t.value(0, QStringLiteral("CRet")).toString(), QStringLiteral("3"));
    EXPECT_EQ(t.value(0, QStringLiteral("MTot")).toString(), QStringLiteral("9"));
    EXPECT_EQ(t.value(0, QStringLiteral("MSpd")).toString(), QStringLiteral("7"));
    EXPECT_EQ(t.value(0, QStringLiteral("RecNum")).toString(), QStringLiteral("1"));
    EXPECT_EQ(t.value(0, QStringLiteral("Sexo")).toString(), QStringLiteral("1"));
    // No load starts in May, and a month without rows is reported as false.
    EXPECT_FALSE(DescargoLoadData(*dm, 5, 2024, t));
    EXPECT_EQ(MTot(*dm, c1), 9);
    EXPECT_EQ(MSpd(*dm, c1), 7);
}

TEST_F(DataRoutinesTest, OlderOneTableLoadOperations)
{
    const int pac = paciente();
    EXPECT_EQ(RecargaIdFromPacienteActivo(*dm), 0);
    ASSERT_TRUE(Recarga_add(*dm, pac, 3, QDate(2024, 3, 4)));
    const int id = RecargaIdFromPacienteActivo(*dm);
    ASSERT_GT(id, 0);
    const QVariantMap r =
        dm->rows(QStringLiteral("SELECT * FROM Recarga WHERE idRecarga = :r"), {{QStringLiteral("r"), id}}).front();
    // The end is the start plus 7 days, 4 to 11 March, while the loads built by hand in the
    // category test end 6 days after their start. The expiry is one year after the start.
    EXPECT_EQ(dbToDate(r.value(QStringLiteral("FechaFin"))), QDate(2024, 3, 11));
    EXPECT_EQ(dbToDate(r.value(QStringLiteral("FechaCaducidad"))), QDate(2025, 3, 4));
    EXPECT_EQ(r.value(QStringLiteral("refRecarga")).toInt(), 3);
    // RecargaUpd takes no load id: it writes to the load held in dm->idRecarga, so this must be
    // set first.
    dm->idRecarga = id;
    RecargaUpd(*dm, 4, 6);
    EXPECT_EQ(valor(QStringLiteral("SELECT TomasRetornadas || '/' || ComprimidosRetornados FROM Recarga")).toString(),
              QStringLiteral("4/6"));

    // Deleting every load takes what hangs on each load with it; a snapshot
    // the cloud accepted and the stock stay.
    insert(QStringLiteral("RecargaLinea"), {{QStringLiteral("IDRECARGA"), id}, {QStringLiteral("IDMEDICAMENTO"), 100}});
    insert(QStringLiteral("RecargaFirmas"),
           {{QStringLiteral("IDRecarga"), id}, {QStringLiteral("FirmaPreparacion"), QStringLiteral("f")}});
    insert(QStringLiteral("RecargaTomasRetornadas"),
           {{QStringLiteral("idRecarga"), id}, {QStringLiteral("idToma"), 1}});
    insert(QStringLiteral("RecargaSync"), {{QStringLiteral("idRecargaRel"), id}, {QStringLiteral("Sincronizado"), 0}});
    // Two snapshots of the same load differ only in Sincronizado. The count of 1 after the
    // deletion is this one.
    insert(QStringLiteral("RecargaSync"), {{QStringLiteral("idRecargaRel"), id}, {QStringLiteral("Sincronizado"), 1}});
    stock(pac, 100, 5, QStringLiteral("L1"), QDate(2025, 1, 1));
    Recarga_deleteAll(*dm);
    for (const char* t : {"Recarga", "RecargaLinea", "RecargaFirmas", "RecargaTomasRetornadas"})
        EXPECT_EQ(count(QString::fromLatin1(t)), 0) << t;
    EXPECT_EQ(count(QStringLiteral("RecargaSync")), 1);
    EXPECT_EQ(count(QStringLiteral("Inventario")), 1);
    RecargaUpd(*dm, 1, 1); // the load is gone: nothing happens
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);
}

TEST_F(DataRoutinesTest, CellCodingOfTheAssociationFile)
{
    QString ceros;
    for (int i = 0; i < 28; ++i)
        ceros += QStringLiteral("0;");
    // Each of the 28 cells becomes five characters, three digits and a two-letter mark, which
    // makes 140. The first letter of the mark changes after four cells.
    const QString c = DosisCeldasCOFM(ceros);
    EXPECT_EQ(c.size(), 140);
    EXPECT_TRUE(c.startsWith(QStringLiteral("000LD000LC000LX000LN000MD")));
    EXPECT_TRUE(c.endsWith(QStringLiteral("000DN")));
    // The digits are hundredths: 1 gives 100, 0,5 gives 050, 0.25 gives 025 and 1.5 gives 150.
    // Decimal comma and point are both accepted.
    EXPECT_TRUE(DosisCeldasCOFM(QStringLiteral("1;0,5;0.25;1.5;") + ceros)
                    .startsWith(QStringLiteral("100LD050LC025LX150LN000MD")));
}

// Answers without any real service: it is always enabled and returns one message per code.
// Medication 401 gets 2354 and every other code 2355, the difference that decides who is listed
// below.
class ServicioFijo : public DrugInfoService {
public:
    bool habilitado() const override { return true; }
    QList<Message> mensajes(const QString& codigo) override
    {
        const QString cod = codigo == QLatin1String("401") ? QStringLiteral("2354") : QStringLiteral("2355");
        return {Message{QStringLiteral("143"), QString(), cod, QString()}};
    }
};

TEST_F(DataRoutinesTest, BlisterableSubstitutesOfTheSameGroup)
{
    addMedication(401, QStringLiteral("OMEPRAZOL CINFA"), QStringLiteral("20 MG"),
                  {{QStringLiteral("IdMedAgru"), QStringLiteral("G7")}});
    addMedication(402, QStringLiteral("OMEPRAZOL NORMON"), QStringLiteral("20 MG"),
                  {{QStringLiteral("IdMedAgru"), QStringLiteral("G7")}});
    // Puts 400 in the group of 401 and 402, since substitutes are searched by IdMedAgru. Of the
    // group, 402 is left out because of its message, and 400 itself is not listed either.
    dm->mainDb().exec(QStringLiteral("UPDATE Medicamento SET IdMedAgru = 'G7' WHERE idMedicamento = 400"));
    ServicioFijo servicio;
    MemTable t;
    GenListaMedEmblis(*dm, 400, t, &servicio, 0);
    ASSERT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.value(0, QStringLiteral("IdMedicamento")).toInt(), 401);
    EXPECT_EQ(t.value(0, QStringLiteral("NombreMed")).toString(), QStringLiteral("OMEPRAZOL CINFA 20 MG"));
    // The table is reused without being emptied. Both calls return without touching it, so the row
    // count of 1 is still the row of the first call.
    GenListaMedEmblis(*dm, 100, t, &servicio, 0); // no group: nothing
    GenListaMedEmblis(*dm, 400, t, nullptr, 0); // no service: nothing is known to be blisterable
    EXPECT_EQ(t.rowCount(), 1);
}

} // namespace
} // namespace qorv::test
