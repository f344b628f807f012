/*
 * Checks the calculated columns that lists of loads, treatments, stock, prescriptions, patients
 * and medication show beside their stored ones. The first tests call the plain functions on bare
 * values, with no database. The DataCalcRows tests then read the same columns back from a test
 * database, either as rows from the data module's routines or through a query model that the
 * caller owns. Filters take their criteria from public settings of the data module, which stay in
 * force until changed, so the order of assignments inside a test matters.
 */
#include "data/CalcFields.h"
#include "data/DataModule.h"
#include "support/data/DataFixture.h"

#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <gtest/gtest.h>

using namespace qorv;

// The situation is worked out from two dates and nothing else: a return date gives 3, else a
// delivery date gives 2, else 1. So {day, text} is 3 although it was delivered too.
TEST(DataCalcFields, LoadSituationFromItsDates)
{
    const QVariant none;
    // Dates may come as a QDate or as ISO text, and both have to count as present. An empty text,
    // as in the second case, counts as no date, just like null.
    const QVariant day = QDate(2024, 3, 11);
    const QVariant text = QStringLiteral("2024-03-12T10:00:00");
    struct Case {
        QVariant entrega, retornado;
        int code;
        const char* textOut;
    } cases[] = {
        {none, none, 1, "PREPARADO"}, {QStringLiteral(""), none, 1, "PREPARADO"},
        {day, none, 2, "ENTREGADO"},  {text, none, 2, "ENTREGADO"},
        {day, text, 3, "RETORNADO"},  {none, day, 3, "RETORNADO"}, // a return without delivery is still a return
    };
    for (const Case& c : cases) {
        // Two steps, as in the rows: the dates give the code, and the code gives the text.
        EXPECT_EQ(CodEntrega(c.entrega, c.retornado), c.code) << c.textOut;
        EXPECT_EQ(SitEntregaText(c.code), QString::fromLatin1(c.textOut));
    }
}

// Small functions that turn stored codes and names into what is shown, with their fallbacks for
// null and unknown values.
TEST(DataCalcFields, DeliveryPlaceBlisterFlagAndNames)
{
    EXPECT_EQ(DescLEntrega(0), QStringLiteral("RECOGER EN FARMACIA"));
    EXPECT_EQ(DescLEntrega(1), QStringLiteral("ENVIO A LA RESIDENCIA"));
    EXPECT_EQ(DescLEntrega(2), QString());
    // Null must not slip through as 0, which QVariant's toInt() would make of it, or a load with
    // no place set would claim to be picked up at the pharmacy.
    EXPECT_EQ(DescLEntrega(QVariant()), QString());

    // The line's own value wins when there is one: 1 is yes, 0 and 2 are no, whatever the
    // medication says. Null leaves the decision to the medication.
    struct Q {
        QVariant spdp;
        bool med;
        bool expected;
    } qs[] = {
        {0, true, false}, {1, false, true}, {QVariant(), true, true}, {QVariant(), false, false}, {2, true, false}};
    for (const Q& q : qs)
        EXPECT_EQ(QorvLinea(q.spdp, q.med), q.expected) << q.spdp.toString().toStdString() << q.med;

    EXPECT_EQ(MediDescri(QStringLiteral("ASPIRINA"), QStringLiteral("500 MG"), QString()),
              QStringLiteral("ASPIRINA 500 MG"));
    // A description set by the user replaces name and presentation together; it is not added to
    // them.
    EXPECT_EQ(MediDescri(QStringLiteral("ASPIRINA"), QStringLiteral("500 MG"), QStringLiteral("MI ASPI")),
              QStringLiteral("MI ASPI"));
    // The label text is shown when there is one, otherwise the dose as stored.
    EXPECT_EQ(DosisVer(QString(), QStringLiteral("1-0-1")), QStringLiteral("1-0-1"));
    EXPECT_EQ(DosisVer(QStringLiteral("MAÑANA Y NOCHE"), QStringLiteral("1-0-1")), QStringLiteral("MAÑANA Y NOCHE"));
    EXPECT_EQ(ActivoText(0, true), QStringLiteral("NO"));
    EXPECT_EQ(ActivoText(1, true), QStringLiteral("SI"));
    // The second argument decides whether 2 is told apart as deleted. Without it, 2 reads as
    // active like 1.
    EXPECT_EQ(ActivoText(2, true), QStringLiteral("ELIMINADO"));
    EXPECT_EQ(ActivoText(2, false), QStringLiteral("SI"));
    EXPECT_EQ(DesOrig(1), QStringLiteral("INVENTARIO"));
    EXPECT_EQ(DesOrig(4), QStringLiteral("RETORNADO"));
}

// Stock rows name two medications, the prescribed one and the one really supplied. These cases fix
// which of them fills each column and how the combined text is built.
TEST(DataCalcFields, StockRowProductColumns)
{
    // Fields in order: whether the medication was found, its id, name, presentation and the user's
    // own description. The empty none below has the first as false and stands for no medication.
    const MedicationNames med{true, 10, QStringLiteral("SINTROM"), QStringLiteral("4 MG"), QString()};
    const MedicationNames other{true, 11, QStringLiteral("ACENOCUMAROL"), QStringLiteral("4 MG EFG"), QString()};
    const MedicationNames otherUser{true, 12, QStringLiteral("ACENO"), QStringLiteral("X"),
                                    QStringLiteral("ACENO TEVA")};
    const MedicationNames none{};

    // With nothing supplied in its place, the prescribed medication is also the product.
    StockProduct p = StockProductColumns(med, none);
    EXPECT_EQ(p.medicamento, QStringLiteral("SINTROM 4 MG"));
    EXPECT_EQ(p.medicamentoP, QStringLiteral("SINTROM 4 MG"));
    EXPECT_EQ(p.idMedicamentoP, 10);

    p = StockProductColumns(med, med); // the real one is the prescribed one: shown as the product
    EXPECT_EQ(p.medicamento, QStringLiteral("SINTROM 4 MG"));
    EXPECT_EQ(p.idMedicamentoP, 10);

    p = StockProductColumns(med, other);
    // The combined text is the prescribed name, a dash, then the other's id and bare name. The
    // presentation is left out and the trailing space is part of the expected text. The product
    // column next to it does show the full name.
    EXPECT_EQ(p.medicamento, QStringLiteral("SINTROM 4 MG-11 ACENOCUMAROL "));
    EXPECT_EQ(p.medicamentoP, QStringLiteral("ACENOCUMAROL 4 MG EFG"));
    EXPECT_EQ(p.medicamentoReal, QStringLiteral("ACENOCUMAROL 4 MG EFG"));
    EXPECT_EQ(p.idMedicamentoP, 11);

    p = StockProductColumns(med, otherUser);
    // When the supplied medication has a description of the user's, that text follows the dash
    // alone, without the id.
    EXPECT_EQ(p.medicamento, QStringLiteral("SINTROM 4 MG-ACENO TEVA"));
    EXPECT_EQ(p.medicamentoP, QStringLiteral("ACENO TEVA"));
    EXPECT_EQ(p.idMedicamentoP, 12);

    // Without a prescribed medication the combined name is empty, even though a supplied one is
    // known.
    EXPECT_TRUE(StockProductColumns(none, other).medicamento.isEmpty());
}

// Decides whether a load is listed under one of three date settings: start, pick-up or delivery.
// RecargasFilter holds those three flags in that order, then the day and the place.
TEST(DataCalcFields, LoadListFilter)
{
    // The day carries midnight. A delivery at 18:30 on it still matches, so that comparison goes
    // by date and leaves the hour out.
    const QDateTime day(QDate(2024, 3, 4), QTime(0, 0));
    const QVariant dayText = QStringLiteral("2024-03-04T00:00:00");
    const QVariant otherDay = QStringLiteral("2024-03-05T00:00:00");
    // The place matters for pick-up: the accepted start date case has place 0 in the filter and 1
    // in the load. In the last case start and delivery are both set; the start date differs and
    // the load is still accepted, so the later flag decides.
    struct Case {
        const char* what;
        RecargasFilter f;
        QVariant inicio, lEntrega, recogida, entrega;
        bool accepted;
    } cases[] = {
        {"no filter", {}, otherDay, 1, QVariant(), QVariant(), true},
        {"start date equal", {true, false, false, day, 0}, dayText, 1, QVariant(), QVariant(), true},
        {"start date differs", {true, false, false, day, 0}, otherDay, 1, QVariant(), QVariant(), false},
        {"pick-up care home", {false, true, false, day, 1}, otherDay, 1, dayText, QVariant(), true},
        {"pick-up wrong place", {false, true, false, day, 1}, otherDay, 0, dayText, QVariant(), false},
        {"pick-up empty place counts as pharmacy",
         {false, true, false, day, 0},
         otherDay,
         QVariant(),
         dayText,
         QVariant(),
         true},
        {"pick-up other day", {false, true, false, day, 0}, otherDay, 0, otherDay, QVariant(), false},
        {"delivery same day, any hour",
         {false, false, true, day, 0},
         otherDay,
         0,
         QVariant(),
         QStringLiteral("2024-03-04T18:30:00"),
         true},
        {"delivery missing", {false, false, true, day, 0}, otherDay, 0, QVariant(), QVariant(), false},
        {"later setting replaces earlier", {true, false, true, day, 0}, otherDay, 0, QVariant(), dayText, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecargaAceptada(c.f, c.inicio, c.lEntrega, c.recogida, c.entrega), c.accepted) << c.what;
}

// Arguments for traceability are the medication and lot looked for, then those of the row.
// Medication 0 means nothing is being traced and hides rows instead of showing them.
TEST(DataCalcFields, TraceabilityAndMedicationFilters)
{
    EXPECT_FALSE(TrazabilidadAceptada(0, QString(), 5, QStringLiteral("L1"))); // nothing traced: nothing shown
    // An empty lot puts no limit on the lot, but the medication must still match, as the case with
    // 5 against 6 shows.
    EXPECT_TRUE(TrazabilidadAceptada(5, QString(), 5, QStringLiteral("L1")));
    EXPECT_TRUE(TrazabilidadAceptada(5, QStringLiteral("L2"), 5, QStringLiteral("L1-L2")));
    EXPECT_TRUE(TrazabilidadAceptada(5, QStringLiteral("L1"), 5, QStringLiteral("L1-L2")));
    // A row may hold several lots joined by "-". The typed lot must equal one part or the whole
    // text, so L is refused though both parts begin with it.
    EXPECT_FALSE(TrazabilidadAceptada(5, QStringLiteral("L"), 5, QStringLiteral("L1-L2")));
    EXPECT_FALSE(TrazabilidadAceptada(5, QString(), 6, QStringLiteral("L1")));
    EXPECT_TRUE(TrazabilidadAceptada(5, QStringLiteral("l2"), 5, QStringLiteral("L1-L2"))); // typed in lower case
    EXPECT_TRUE(TrazabilidadAceptada(5, QStringLiteral("ab-7"), 5, QStringLiteral("AB-7"))); // a lot holding "-"
    // Neither a part nor the whole: a plain search for the text inside "L1-L2" would wrongly
    // accept it.
    EXPECT_FALSE(TrazabilidadAceptada(5, QStringLiteral("L1-L"), 5, QStringLiteral("L1-L2")));

    // The typed text has to stand at the start of the name, in any mix of case; 500 is refused
    // because it stands further in.
    EXPECT_TRUE(MedicamentoAceptado(QStringLiteral("aSpI"), false, QStringLiteral("ASPIRINA 500"), QVariant()));
    EXPECT_FALSE(MedicamentoAceptado(QStringLiteral("500"), false, QStringLiteral("ASPIRINA 500"), QVariant()));
    // With the flag set, the row's last value decides: 0 is refused and 1 accepted, even with
    // nothing typed. With the flag off a null there does no harm, as in the first case.
    EXPECT_FALSE(MedicamentoAceptado(QString(), true, QStringLiteral("ASPIRINA"), 0));
    EXPECT_TRUE(MedicamentoAceptado(QString(), true, QStringLiteral("ASPIRINA"), 1));
}

// --- Calculated rows from the database ------------------------------------------------------

class DataCalcRows : public test::DataModuleTest {};

// A user can be deleted while loads still name them. Such loads must stay in the list and lose
// nothing but that name, so the situation and the validator are checked before and after the
// deletion.
TEST_F(DataCalcRows, LoadWhosePreparerWasDeletedStillShowsItsSituation)
{
    const int p = addPatient(QStringLiteral("ANA"));
    const int preparer = addUser(QStringLiteral("Marta Gil"), QStringLiteral("marta"), 1);
    const int validator = addUser(QStringLiteral("Luis Paz"), QStringLiteral("luis"), 1);
    addLoad(p,
            {{QStringLiteral("idUsuario"), preparer},
             {QStringLiteral("IdValidador"), validator},
             {QStringLiteral("FechaEntrega"), QDate(2024, 3, 11)},
             {QStringLiteral("LEntrega"), 1}});
    // Returned without ever being delivered, and with a place code that has no text.
    addLoad(p,
            {{QStringLiteral("idUsuario"), preparer},
             {QStringLiteral("FechaRetornado"), QDate(2024, 3, 20)},
             {QStringLiteral("LEntrega"), 2}});
    addLoad(p, {{QStringLiteral("idUsuario"), preparer}});

    // Newest first: rows[2] is the delivered load added first, rows[1] the returned one and
    // rows[0] the one with no dates.
    auto rows = dm->RecargasPaciente(p);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].value(QStringLiteral("Preparador")).toString(), QStringLiteral("Marta Gil"));
    EXPECT_EQ(rows[2].value(QStringLiteral("Validador")).toString(), QStringLiteral("Luis Paz"));
    EXPECT_EQ(rows[2].value(QStringLiteral("CodEntrega")).toInt(), 2);
    EXPECT_EQ(rows[2].value(QStringLiteral("DescLEntrega")).toString(), QStringLiteral("ENVIO A LA RESIDENCIA"));
    EXPECT_EQ(rows[1].value(QStringLiteral("SitEntrega")).toString(), QStringLiteral("RETORNADO"));
    EXPECT_EQ(rows[1].value(QStringLiteral("DescLEntrega")).toString(), QString());
    EXPECT_EQ(rows[0].value(QStringLiteral("SitEntrega")).toString(), QStringLiteral("PREPARADO"));

    // Deleted straight in the table, so the loads keep an idUsuario that points to nobody. A query
    // that needed a matching user would drop these loads.
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Usuario WHERE idUsuario = :u"),
             {{QStringLiteral("u"), preparer}});
    rows = dm->RecargasPaciente(p);
    for (const auto& r : rows)
        EXPECT_EQ(r.value(QStringLiteral("Preparador")).toString(), QString());
    EXPECT_EQ(rows[2].value(QStringLiteral("SitEntrega")).toString(), QStringLiteral("ENTREGADO"));
    EXPECT_EQ(rows[2].value(QStringLiteral("Validador")).toString(), QStringLiteral("Luis Paz"));
    EXPECT_EQ(rows[1].value(QStringLiteral("CodEntrega")).toInt(), 3);
    EXPECT_EQ(rows[0].value(QStringLiteral("CodEntrega")).toInt(), 1);
}

// Compares the routine's rows with a plain read of the table, column by column, before and after
// another connection changes the table's shape.
TEST_F(DataCalcRows, LoadsListEveryColumnOfTheTableAsItStandsNow)
{
    const int p = addPatient(QStringLiteral("ANA"));
    addLoad(p, {{QStringLiteral("FechaEntrega"), QDate(2024, 3, 11)}, {QStringLiteral("LEntrega"), 1}});
    addLoad(p, {{QStringLiteral("Estado"), 2}});
    // Kept outside the lambda so that the checks at the end can look at the list read last.
    std::vector<NamedRow> rows;
    auto sameAsTheTable = [&](const char* stage) {
        SCOPED_TRACE(stage);
        // The program's list first: the first statement after another
        // program changed the table meets the change.
        rows = dm->RecargasPaciente(p);
        // Same patient and same order as the routine's list, so the two can be walked in step.
        QSqlQuery q = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT * FROM Recarga WHERE idPaciente = :p ORDER BY idRecarga DESC"),
                               {{QStringLiteral("p"), p}});
        for (const auto& row : rows) {
            ASSERT_TRUE(q.next());
            const QSqlRecord r = q.record();
            // Columns are matched by name, not by position, so the calculated ones may stand
            // anywhere in the row.
            for (int i = 0; i < r.count(); ++i) {
                ASSERT_TRUE(row.contains(r.fieldName(i))) << qPrintable(r.fieldName(i));
                EXPECT_EQ(row.value(r.fieldName(i)), r.value(i)) << qPrintable(r.fieldName(i));
            }
            // Counting the fields catches a stray or doubled column that the comparison by name
            // would not notice.
            EXPECT_EQ(row.size(), r.count() + 5); // the two names and the three situation fields
        }
        // The table must be used up as well; otherwise the list would have left out loads.
        EXPECT_FALSE(q.next());
    };
    sameAsTheTable("as created");
    {
        // Another program adds a column and writes into it while the list is kept.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherProgram"));
        // A second connection to the same database file is what stands in for the other program.
        other.setDatabaseName(dm->filePath(DatabaseKind::Main));
        ASSERT_TRUE(other.open());
        QSqlQuery o(other);
        ASSERT_TRUE(o.exec(QStringLiteral("ALTER TABLE Recarga ADD COLUMN NotaExterna TEXT")));
        // Writes to both loads: a distinct text in the new column, and 3 in Estado, which was 2
        // for the newer load.
        ASSERT_TRUE(o.exec(QStringLiteral("UPDATE Recarga SET NotaExterna = 'n' || idRecarga, Estado = 3")));
        // The query is finished, the connection closed and both objects go out of scope before
        // removeDatabase. Qt warns that a connection is still in use if it is removed while
        // objects refer to it.
        o.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("otherProgram"));
    sameAsTheTable("a column added by another program");
    ASSERT_EQ(rows.size(), 2u);
    // Row 0 is the newer load, whose Estado was 2. Seeing 3 shows that the value was read afresh
    // and sits under the right name after the table grew.
    EXPECT_EQ(rows[0].value(QStringLiteral("Estado")).toInt(), 3);
    EXPECT_FALSE(rows[0].value(QStringLiteral("NotaExterna")).toString().isEmpty());
}

// Every list model reads its tables' columns as they stand: a column another
// workstation added shows up and breaks nothing (a "*" read wrote past the
// driver's row once the table grew under it).
TEST_F(DataCalcRows, EveryListModelReadsAColumnAnotherProgramAdded)
{
    const int p = addPatient(QStringLiteral("ANA"));
    addLoad(p, {{QStringLiteral("FechaEntrega"), QDate(2024, 3, 11)}});
    struct Case {
        DataQuery query;
        const char* table;
    };
    // Pairs each list with a table it reads from. Several lists share a table, Medicamento being
    // used by three, so a table gains more than one column in the course of the loop.
    const Case cases[] = {{DataQuery::TMedicamentos, "Medicamento"},
                          {DataQuery::QrMedicamentosPA, "Medicamento"},
                          {DataQuery::QrMedicamentosNoPA, "Medicamento"},
                          {DataQuery::QRGroupHomo, "MediAgru"},
                          {DataQuery::QPacientes, "Paciente"},
                          {DataQuery::QRRecargas, "Recarga"},
                          {DataQuery::QLopd, "LOPD_Auditoria"},
                          {DataQuery::QrMaestrosRecargas, "Recarga"},
                          {DataQuery::QrMaestrosTratamientos, "SPD"},
                          {DataQuery::QrMaestrosRecetas, "Receta"},
                          {DataQuery::QrMaestrosPacientes, "Paciente"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // The query's number makes the name unique. SQLite refuses to add a column that already
        // exists, so a fixed name would fail the second time a table comes up.
        const QString column = QStringLiteral("Externa_%1").arg(int(c.query));
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherProgram"));
            other.setDatabaseName(dm->filePath(DatabaseKind::Main));
            ASSERT_TRUE(other.open());
            QSqlQuery o(other);
            ASSERT_TRUE(
                o.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(QLatin1String(c.table), column)));
            o.finish();
            other.close();
        }
        // The connection name is used again in the next pass, so it has to be released here.
        QSqlDatabase::removeDatabase(QStringLiteral("otherProgram"));
        // Asked for after the table has changed. The model belongs to the caller, hence the
        // unique_ptr.
        std::unique_ptr<QSqlQueryModel> m(dm->queryModel(c.query));
        // indexOf gives -1 for a name the record does not have.
        EXPECT_GE(m->record().indexOf(column), 0);
    }
}

// The same calculated columns can be had from a query model or from the Recargas routine. This
// compares them row by row so that the two ways cannot drift apart.
TEST_F(DataCalcRows, LoadsQueryModelComputesWhatTheRoutinesCompute)
{
    const int p = addPatient(QStringLiteral("ANA"), {{QStringLiteral("DNI"), QStringLiteral("1X")}});
    const int u = addUser(QStringLiteral("Marta"), QStringLiteral("marta"), 0);
    addLoad(p,
            {{QStringLiteral("idUsuario"), u},
             {QStringLiteral("FechaEntrega"), QDate(2024, 3, 11)},
             {QStringLiteral("LEntrega"), 0}});
    // No user has the id 999, so this load has no preparer to name and still must be listed.
    addLoad(p, {{QStringLiteral("idUsuario"), 999}, {QStringLiteral("FechaRetornado"), QDate(2024, 3, 20)}});
    addLoad(p, {{QStringLiteral("Estado"), 9}}); // a closed day is not a load
    std::unique_ptr<QSqlQueryModel> m(dm->queryModel(DataQuery::QRRecargas));
    ASSERT_EQ(m->rowCount(), 2);
    // The model leaves out Estado 9 by itself, while the routine is given that condition here.
    // Without it the closed day would add a third row to one side of the comparison.
    const auto routine = dm->Recargas(QStringLiteral("R.Estado <> 9"));
    for (int i = 0; i < 2; ++i) {
        const QSqlRecord r = m->record(i);
        EXPECT_EQ(r.value(QStringLiteral("CodEntrega")).toInt(),
                  routine[i].value(QStringLiteral("CodEntrega")).toInt());
        EXPECT_EQ(r.value(QStringLiteral("SitEntrega")).toString(),
                  routine[i].value(QStringLiteral("SitEntrega")).toString());
        // The column is written with a different capital on each side; QSqlRecord finds a field by
        // name without regard to case.
        EXPECT_EQ(r.value(QStringLiteral("DescLentrega")).toString(),
                  routine[i].value(QStringLiteral("DescLEntrega")).toString());
        EXPECT_EQ(r.value(QStringLiteral("DNI")).toString(), QStringLiteral("1X"));
    }
    // The model shows the login name, marta, where the routines show the person's name, Marta.
    // That is why this column is checked on its own and not compared in the loop.
    EXPECT_EQ(m->record(0).value(QStringLiteral("Preparador")).toString(), QStringLiteral("marta"));
    EXPECT_EQ(m->record(1).value(QStringLiteral("Preparador")).toString(), QString());
}

// The row filters take a row as a map and compare it with what is currently set on the data
// module, so each expectation depends on the assignments above it.
TEST_F(DataCalcRows, ListFiltersReadTheDataModulesSettings)
{
    // Field names are written in differing case on purpose: the filters must find FECHAINICIO as
    // well as FechaInicio.
    const QVariantMap monday{{QStringLiteral("FECHAINICIO"), QStringLiteral("2024-03-04T00:00:00")},
                             {QStringLiteral("LEntrega"), 1}};
    const QVariantMap tuesday{{QStringLiteral("FechaInicio"), QStringLiteral("2024-03-05T00:00:00")},
                              {QStringLiteral("LEntrega"), 1}};
    EXPECT_TRUE(dm->QRRecargasFilterRecord(tuesday)); // nothing set: every row
    // The day alone filters nothing; it is the flag on the next line that puts it to use.
    dm->TFecha = QDateTime(QDate(2024, 3, 4), QTime(0, 0));
    dm->TIfilterfecha = true;
    EXPECT_TRUE(dm->QRRecargasFilterRecord(monday));
    EXPECT_FALSE(dm->QRRecargasFilterRecord(tuesday));

    const QVariantMap lot{{QStringLiteral("IDMEDICAMENTO"), 7}, {QStringLiteral("lote"), QStringLiteral("A1-B2")}};
    // No medication has been set yet, and unlike the loads' filter this one then refuses the row.
    EXPECT_FALSE(dm->QrTrazabilidadFilterRecord(lot)); // no medication traced: nothing
    dm->TIdmedicamento = 7;
    // B2 is the second part of the row's A1-B2, so it matches; C3 further down is no part of it.
    dm->TLote = QStringLiteral("B2");
    EXPECT_TRUE(dm->QrTrazabilidadFilterRecord(lot));
    dm->TLote = QStringLiteral("C3");
    EXPECT_FALSE(dm->QrTrazabilidadFilterRecord(lot));
}

// The category is that of the load's patient, not a field of the load. Patient B, of category 4,
// has two of the three loads.
TEST_F(DataCalcRows, LoadTablesFollowTheCategoryFilter)
{
    const int a = addPatient(QStringLiteral("A"), {{QStringLiteral("CodCategoria"), 3}});
    const int b = addPatient(QStringLiteral("B"), {{QStringLiteral("CodCategoria"), 4}});
    addLoad(a);
    addLoad(b);
    addLoad(b);
    EXPECT_EQ(dm->Recargas().size(), 3u);
    dm->TCodCategoria = QStringLiteral("4");
    EXPECT_EQ(dm->Recargas().size(), 2u);
    // A category without patients gives an empty list. It must not fall back to showing
    // everything, as the unset filter does.
    dm->TCodCategoria = QStringLiteral("9");
    EXPECT_TRUE(dm->Recargas().empty());
}

// Loads moved to history sit in other tables but must get the same calculated columns.
TEST_F(DataCalcRows, HistoryLoadsGetTheSameColumns)
{
    const int u = addUser(QStringLiteral("Marta"), QStringLiteral("marta"), 0);
    // The user is in the main data and the load in the history. No patient was added, so the load
    // has to be listed without one being found.
    insertHistory(QStringLiteral("RecargaHist"),
                  {{QStringLiteral("idRecarga"), 77},
                   {QStringLiteral("idPaciente"), 1},
                   {QStringLiteral("idUsuario"), u},
                   {QStringLiteral("FechaEntrega"), QDate(2020, 1, 2)}});
    // The third argument chooses the history; the two empty ones before it set no condition.
    const auto rows = dm->Recargas({}, {}, true);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value(QStringLiteral("Preparador")).toString(), QStringLiteral("Marta"));
    EXPECT_EQ(rows[0].value(QStringLiteral("CodEntrega")).toInt(), 2);
}

// One patient with three treatment lines, one stock row and one prescription, each checked for the
// columns worked out from the medication it names.
TEST_F(DataCalcRows, TreatmentStockAndPrescriptionColumns)
{
    const int p = addPatient(QStringLiteral("ANA"));
    addMedication(10, QStringLiteral("SINTROM"), QStringLiteral("4 MG"),
                  {{QStringLiteral("SPD"), true}, {QStringLiteral("Unidades"), 20}});
    addMedication(11, QStringLiteral("ACENOCUMAROL"), QStringLiteral("4 MG EFG"),
                  {{QStringLiteral("DescUsuario"), QStringLiteral("ACENO")}});
    // The medication can go in a blister, but the 0 in SPDP takes this line out of it.
    insert(QStringLiteral("SPD"),
           {{QStringLiteral("idPaciente"), p},
            {QStringLiteral("idMedicamento"), 10},
            {QStringLiteral("Dosis"), QStringLiteral("1-0-0")},
            {QStringLiteral("SPDP"), 0}});
    // SPDP is left unset here, so the medication's own setting applies, and the label text takes
    // the place of the dose.
    insert(QStringLiteral("SPD"),
           {{QStringLiteral("idPaciente"), p},
            {QStringLiteral("idMedicamento"), 10},
            {QStringLiteral("Dosis"), QStringLiteral("1-0-0")},
            {QStringLiteral("DosisEtiqueta"), QStringLiteral("DESAYUNO")}});
    // Medication 99 does not exist. The line must still come back, with an empty name, or a
    // treatment would vanish from view.
    insert(QStringLiteral("SPD"), {{QStringLiteral("idPaciente"), p}, {QStringLiteral("idMedicamento"), 99}});
    const auto spd = dm->TratamientoPaciente(p);
    ASSERT_EQ(spd.size(), 3u);
    EXPECT_EQ(spd[0].value(QStringLiteral("Medicamento")).toString(), QStringLiteral("SINTROM 4 MG"));
    EXPECT_FALSE(spd[0].value(QStringLiteral("Qorv")).toBool()); // SPDP 0 on a blisterable medication
    EXPECT_TRUE(spd[1].value(QStringLiteral("Qorv")).toBool()); // SPDP empty: the medication decides
    EXPECT_EQ(spd[0].value(QStringLiteral("DosisVer")).toString(), QStringLiteral("1-0-0"));
    EXPECT_EQ(spd[1].value(QStringLiteral("DosisVer")).toString(), QStringLiteral("DESAYUNO"));
    EXPECT_EQ(spd[2].value(QStringLiteral("Medicamento")).toString(), QString());

    insert(QStringLiteral("Inventario"),
           {{QStringLiteral("idPaciente"), p},
            {QStringLiteral("idMedicamento"), 10},
            {QStringLiteral("IdMedicamentoReal"), 11},
            {QStringLiteral("CantidadRestante"), 3.5}});
    const auto inv = dm->InventarioPaciente(p);
    ASSERT_EQ(inv.size(), 1u);
    // The supplied medication 11 has a user description, so that follows the dash with no id, as
    // in the test of the plain function.
    EXPECT_EQ(inv[0].value(QStringLiteral("Medicamento")).toString(), QStringLiteral("SINTROM 4 MG-ACENO"));
    EXPECT_EQ(inv[0].value(QStringLiteral("MedicamentoP")).toString(), QStringLiteral("ACENO"));
    EXPECT_EQ(inv[0].value(QStringLiteral("IDMedicamentoP")).toInt(), 11);

    insert(QStringLiteral("Receta"), {{QStringLiteral("idPaciente"), p}, {QStringLiteral("idMedicamento"), 10}});
    const auto rec = dm->RecetasPaciente(p);
    ASSERT_EQ(rec.size(), 1u);
    // Prescriptions show the bare name, SINTROM, where treatment and stock add the presentation.
    // Unidades comes from the medication, as the prescription was stored without it.
    EXPECT_EQ(rec[0].value(QStringLiteral("Medicamento")).toString(), QStringLiteral("SINTROM"));
    EXPECT_EQ(rec[0].value(QStringLiteral("Unidades")).toInt(), 20);
}

// Checks which rows the patient and medication lists contain, their order and their calculated
// texts.
TEST_F(DataCalcRows, PatientAndMedicationListModels)
{
    insert(QStringLiteral("TabMaestras"),
           {{QStringLiteral("CodTab"), 0},
            {QStringLiteral("Codigo"), 1},
            {QStringLiteral("Descripcion"), QStringLiteral("RESIDENCIA SOL")}});
    // CodTab -1 marks the category as hidden, against 0 for the usable one above.
    insert(QStringLiteral("TabMaestras"),
           {{QStringLiteral("CodTab"), -1},
            {QStringLiteral("Codigo"), 2},
            {QStringLiteral("Descripcion"), QStringLiteral("OCULTA")}});
    addPatient(QStringLiteral("A"), {{QStringLiteral("CodCategoria"), 1}});
    addPatient(QStringLiteral("B"), {{QStringLiteral("CodCategoria"), 2}}); // hidden category
    addPatient(QStringLiteral("C"), {{QStringLiteral("CodCategoria"), 8}, {QStringLiteral("Iactivo"), 0}});
    addPatient(QStringLiteral("D"), {{QStringLiteral("Iactivo"), 2}});
    std::unique_ptr<QSqlQueryModel> m(dm->queryModel(DataQuery::QPacientes));
    // Four patients were added and three are listed: B belongs to the hidden category. C and D
    // stay, although one is inactive and the other deleted.
    ASSERT_EQ(m->rowCount(), 3);
    EXPECT_EQ(m->record(0).value(QStringLiteral("CategoriaText")).toString(), QStringLiteral("RESIDENCIA SOL"));
    EXPECT_EQ(m->record(0).value(QStringLiteral("ActivoText")).toString(), QStringLiteral("SI"));
    // Code 8 has no entry in the table, so the text names the code itself, after two spaces. A
    // patient with no category at all, like D, gets an empty text instead.
    EXPECT_EQ(m->record(1).value(QStringLiteral("CategoriaText")).toString(),
              QStringLiteral("Categoria No Asignada  8"));
    EXPECT_EQ(m->record(1).value(QStringLiteral("ActivoText")).toString(), QStringLiteral("NO"));
    EXPECT_EQ(m->record(2).value(QStringLiteral("CategoriaText")).toString(), QString());
    EXPECT_EQ(m->record(2).value(QStringLiteral("ActivoText")).toString(), QStringLiteral("ELIMINADO"));

    addMedication(1, QStringLiteral("ZETA"), QStringLiteral("1"), {{QStringLiteral("IPrinActiv"), 1}});
    addMedication(2, QStringLiteral("ALFA"), QStringLiteral("2"),
                  {{QStringLiteral("DescUsuario"), QStringLiteral("MI ALFA")}});
    addMedication(3, QStringLiteral("BETA"), QString());
    std::unique_ptr<QSqlQueryModel> pa(dm->queryModel(DataQuery::QrMedicamentosPA));
    ASSERT_EQ(pa->rowCount(), 1);
    EXPECT_EQ(pa->record(0).value(QStringLiteral("MediDescri")).toString(), QStringLiteral("ZETA 1"));
    std::unique_ptr<QSqlQueryModel> nopa(dm->queryModel(DataQuery::QrMedicamentosNoPA));
    ASSERT_EQ(nopa->rowCount(), 2);
    // BETA has no presentation, and the joining space stays at the end of the full name.
    EXPECT_EQ(nopa->record(0).value(QStringLiteral("Completo")).toString(), QStringLiteral("BETA "));
    // ALFA comes after BETA here; it is shown as MI ALFA, the user's description.
    EXPECT_EQ(nopa->record(1).value(QStringLiteral("MediDescri")).toString(), QStringLiteral("MI ALFA"));
    std::unique_ptr<QSqlQueryModel> all(dm->queryModel(DataQuery::TMedicamentos));
    // The list of the whole table starts with ALFA, though ZETA was added first and has the lowest
    // id.
    EXPECT_EQ(all->record(0).value(QStringLiteral("Completo")).toString(), QStringLiteral("ALFA 2"));
    // The count takes in ZETA too, which the second of the two split lists leaves out.
    EXPECT_EQ(dm->MedicamentosCuenta(), 3);
}
