// The import of a patient's dispensations against the real schema, with
// the wholesaler's lines given by the test and the point-of-sale sales
// taken from IntCargaFic: the classification, the four end states of a
// line, the watermark, one transaction for all of it, and the
// reconciliation's actions with who may run them.
#include "ExchangeFixture.h"
#include "data/MemTable.h"
#include "data/Records.h"
#include "interfaces/exchange/PharmacyDispensations.h"
#include "labels/Render.h"
#include "patients/ImportMovementsReport.h"
#include "patients/ImportReconciliation.h"
#include "support/ReportCaptionCheck.h"
#include "support/WaitFor.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// The wholesaler's lines as the test sets them; the sales of the point of
// sale as stored in IntCargaFic.
class FakeSources : public DispensationSources {
public:
    explicit FakeSources(TDM& dm)
        : m_dm(dm)
    {
    }
    // With these defaults a test that sets neither flag imports from the wholesaler alone. Both
    // flags can be changed between imports, because the fake is asked again on each call.
    bool wholesaler = true;
    bool pos = false;
    // The whole reply for each fetch. A row may carry the extra key lowerOnly, which is read from
    // the first row only and makes the fake answer nothing to an upper-case identity.
    std::vector<QVariantMap> wholesalerRows;
    // One entry per fetch, in the order asked, so a test can check both how often and with which
    // spelling the wholesaler was asked. Nothing clears it between imports; a test that needs a
    // fresh list clears it itself.
    QStringList askedDni;
    int programRuns = 0;

    // The real field definitions are used, so the rows given by a test meet the same columns as an
    // import's own lines.
    void defineLines(MemTable& l) override { Cofares_DefLineasFields(l); }
    bool wholesalerOn() const override { return wholesaler; }
    bool pointOfSaleOn() const override { return pos; }
    bool dayFirstPeriods() const override { return false; }
    void runInterfaceProgram() override { ++programRuns; }
    // The period arguments are ignored: the same rows come back whatever period is asked. A second
    // import therefore sees the earlier lines again unless the test changes them, which is what
    // the test of a repeated period builds on.
    void wholesalerLines(int, const QString&, const QString&, MemTable& l, const QString& dni) override
    {
        askedDni << dni;
        l.emptyDataSet();
        // True for an identity that is in upper case and has at least one letter: 12345678Z
        // passes, 12345678z does not. An identity of digits alone equals both its upper and lower
        // case forms and is never held back. The table has been emptied by then, so the caller
        // sees a reply without lines.
        if (dni == dni.toUpper() && dni != dni.toLower() && !wholesalerRows.empty()
            && wholesalerRows.front().contains("lowerOnly"))
            return;
        // Each row is taken by value, so removing the marker and adding the field changes the copy
        // and leaves wholesalerRows ready for the next fetch. The marker belongs to the fake and
        // has to go before the row reaches the table.
        for (QVariantMap r : wholesalerRows) {
            r.remove(QStringLiteral("lowerOnly"));
            r.insert(QStringLiteral("IdMedicamento"), -999999);
            l.append(r);
        }
    }
    void completePatientData(MemTable& l) override { CompletarDatosPaciente(m_dm, l); }
    // Left as it is, it reports nothing missing. A test fills lines and earliest to act out a sale
    // that the point of sale failed to store.
    SalesNotStored notStored; // what the point of sale could not store
    SalesNotStored importSales(int, const QString&, const QString&, const QString&) override { return notStored; }
    void takeSales(int id, const QString& dni, MemTable& l, const QDateTime& desde, const QDateTime& hasta) override
    {
        // The end of the period is passed before its start, the reverse of this method's own
        // parameters. Both are QDateTime, so the compiler would not notice them exchanged.
        CargarVentasPaciente(m_dm, id, dni, l, hasta, desde);
    }

private:
    // Held by reference, so the data module has to outlive the fake.
    TDM& m_dm;
};

// Builds one dispensed line in the wholesaler's field names. The code fills both the medicine and
// the article field and is text, so a code that is no number can be given too. An empty lot
// reaches the stock as five asterisks; tests that need another expiry overwrite Fcaducidad
// afterwards.
QVariantMap sale(int idPaciente, const QString& code, int packs, const QDateTime& when, const QString& serie = {},
                 const QString& lote = {})
{
    return {{QStringLiteral("iDPaciente"), idPaciente},
            {QStringLiteral("IdMedicamentoInt"), code},
            {QStringLiteral("codArticulo"), code},
            {QStringLiteral("iUnidades"), packs},
            {QStringLiteral("nomArticulo"), QStringLiteral("ART ") + code},
            {QStringLiteral("Lote"), lote},
            {QStringLiteral("Nserie"), serie},
            {QStringLiteral("Fcaducidad"), QDate(2027, 5, 31)},
            {QStringLiteral("FVenta"), when},
            {QStringLiteral("ITrata"), false},
            {QStringLiteral("ITransfer"), false}};
}

// Sets up one patient whose treatment leads sales to different ends. She has lines for 7000013 and
// 7000037; 7000020 shares group G1 with 7000037 but has no line, and 8000019 has neither line nor
// group. So a sale of 7000013 goes into the stock, one of 7000020 waits for a decision, and one of
// 8000019 is kept as without treatment.
class DispensationImportTest : public ExchangeTest {
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        // A fatal failure in the base set-up returns from that function only, so it has to be
        // looked for here before the database is used.
        if (HasFatalFailure())
            return;
        // The identity ends in a letter on purpose of the fetch by case: without one, its upper
        // and lower case forms would be the same text.
        ana = addPatient(QStringLiteral("ANA RUIZ"),
                         {{QStringLiteral("refPaciente"), QStringLiteral("R1")},
                          {QStringLiteral("DNI"), QStringLiteral("12345678Z")}});
        insert(QStringLiteral("MediAgru"), {{QStringLiteral("IDMedAgru"), QStringLiteral("G1")}});
        addMedication(7000013, QStringLiteral("ENALAPRIL"), QStringLiteral("5 MG"),
                      {{QStringLiteral("SPD"), 1}, {QStringLiteral("Unidades"), 28}, {QStringLiteral("Definido"), 1}});
        // Its pack holds 14 units and that of 7000020 in the same group holds 28, so a stock row's
        // remaining quantity tells which product's pack size was used.
        addMedication(7000037, QStringLiteral("OMEPRAZOL A"), QStringLiteral("20 MG"),
                      {{QStringLiteral("SPD"), 1},
                       {QStringLiteral("Unidades"), 14},
                       {QStringLiteral("IDMedAgru"), QStringLiteral("G1")},
                       {QStringLiteral("Definido"), 1}});
        addMedication(7000020, QStringLiteral("OMEPRAZOL B"), QStringLiteral("20 MG"),
                      {{QStringLiteral("SPD"), 1},
                       {QStringLiteral("Unidades"), 28},
                       {QStringLiteral("IDMedAgru"), QStringLiteral("G1")},
                       {QStringLiteral("Definido"), 1}});
        addMedication(8000019, QStringLiteral("CREMA"), QStringLiteral("50 G"),
                      {{QStringLiteral("SPD"), 0}, {QStringLiteral("Unidades"), 1}, {QStringLiteral("Definido"), 1}});
        // Only these two medications get a treatment line. The id of the second is kept because
        // the reconciliation tests look at what becomes of that line.
        line(7000013);
        omeLine = line(7000037);
    }
    // Inserts an active treatment line for the patient and returns its id. The fields in more are
    // laid over the defaults, so a caller names just what differs, such as an end date.
    int line(int med, const QVariantMap& more = {})
    {
        QVariantMap v{{QStringLiteral("idPaciente"), ana},
                      {QStringLiteral("idMedicamento"), med},
                      {QStringLiteral("Inicio"), QDate(2024, 1, 1)},
                      {QStringLiteral("IACTTRAT"), 1},
                      {QStringLiteral("SPDP"), 1},
                      {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:0")}};
        // QVariantMap::insert replaces the value of a key that is already there, which is what
        // lets the caller's fields win over the defaults.
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        return int(insert(QStringLiteral("SPD"), v));
    }
    // Everything an import may write, to compare before and after.
    QString snapshot()
    {
        // Four row counts and the patient's mark, joined by bars. A row changed in place leaves
        // the counts alone, so tests that care about the state of the lines add the actions or the
        // finished flags to this text. The mark is read without a patient id, which suits a
        // database with one patient.
        QStringList parts;
        for (const QString& sql :
             {QStringLiteral("SELECT COUNT(*) FROM Inventario"), QStringLiteral("SELECT COUNT(*) FROM Interface"),
              QStringLiteral("SELECT COUNT(*) FROM InterfaceDet"), QStringLiteral("SELECT COUNT(*) FROM IntCargaFic"),
              QStringLiteral("SELECT IFNULL(FIntefaceTer, 'null') FROM Paciente")})
            parts << value(sql).toString();
        return parts.join(QLatin1Char('|'));
    }
    QVariantMap detOf(const QString& code)
    {
        // The code is compared as text. When several lines have the same code this gives the first
        // row returned, with no order asked for, so a test that needs one particular line among
        // equals has to find it by another field. No match gives an empty map.
        const auto r = rows(QStringLiteral("SELECT * FROM InterfaceDet WHERE IdmedicamentoInt = :c"), {{"c", code}});
        return r.empty() ? QVariantMap() : r.front();
    }
    // A fixed clock handed to the imports. For a patient without a mark the period starts at
    // midnight of the day before, so sales from 2024-03-09 00:00 up to noon of the 10th lie inside
    // it.
    const QDateTime now{QDate(2024, 3, 10), QTime(12, 0)};
    int ana = 0;
    int omeLine = 0;
};

TEST_F(DispensationImportTest, EveryLineEndsInOneOfTheFourStates)
{
    // A pack whose serial number is already in the stock.
    insert(QStringLiteral("Inventario"),
           {{QStringLiteral("idPaciente"), ana},
            {QStringLiteral("idMedicamento"), 7000013},
            {QStringLiteral("IdMedicamentoReal"), 7000013},
            {QStringLiteral("NSerie"), QStringLiteral("S9")},
            {QStringLiteral("CantidadRestante"), 28}});
    FakeSources src(*dm);
    // One line for each way to end: the treatment's own product, a product of its group, a product
    // without treatment, a serial number already in the stock, and a code that is no number. The
    // latest sale, at 10:05:30, decides the mark checked below.
    src.wholesalerRows = {sale(ana, "7000013", 3, QDateTime(QDate(2024, 3, 10), QTime(10, 0))),
                          sale(ana, "7000020", 2, QDateTime(QDate(2024, 3, 10), QTime(10, 5, 30))),
                          sale(ana, "8000019", 1, QDateTime(QDate(2024, 3, 9), QTime(9, 0))),
                          sale(ana, "7000013", 1, QDateTime(QDate(2024, 3, 9), QTime(9, 0)), QStringLiteral("S9")),
                          sale(ana, "ABC-1", 1, QDateTime(QDate(2024, 3, 9), QTime(9, 0)))};
    const ImportResult r = ImportarDispensaciones(*dm, ana, src, now);
    EXPECT_EQ(src.programRuns, 1);
    // One line waiting for a decision is enough to make the whole import pending, although the
    // other four are finished.
    EXPECT_EQ(r.outcome, ImportOutcome::Pending);
    EXPECT_EQ(r.lines, 5);
    // Three packs of the treatment's own medication: three rows of one pack
    // each, no lot given.
    const auto stock = rows(QStringLiteral("SELECT * FROM Inventario WHERE TipoAsignacion = 3 ORDER BY idInventario"));
    ASSERT_EQ(stock.size(), 3u);
    for (const QVariantMap& s : stock) {
        // 28 is the pack size given to 7000013 in the set-up: each row starts as one full pack.
        EXPECT_EQ(rowValue(s, "CantidadRestante").toDouble(), 28.0);
        EXPECT_EQ(rowValue(s, "Lote").toString(), QStringLiteral("*****"));
        EXPECT_EQ(rowValue(s, "idMedicamento").toInt(), 7000013);
    }
    // The mark is the latest sale plus one second, 10:05:30 becoming 10:05:31, and not the time of
    // the import. A period starting there no longer covers the sale at 10:05:30.
    EXPECT_EQ(dbToDateTime(value(QStringLiteral("SELECT FIntefaceTer FROM Paciente"))),
              QDateTime(QDate(2024, 3, 10), QTime(10, 5, 31)));
    EXPECT_EQ(value(QStringLiteral("SELECT Categoria FROM Interface")).toString(), QStringLiteral("ANA RUIZ"));
    EXPECT_EQ(value(QStringLiteral("SELECT Autor FROM Interface")).toString(), QStringLiteral("FARMA"));

    // An invalid tra means that the line must have NULL as its treatment medication, which is a
    // different check from comparing numbers: toInt would turn NULL into 0.
    struct Case {
        const char* code;
        int ifintra;
        QVariant tra;
        QVariant accion = {};
    };
    const Case cases[] = {
        {"7000013", 1, 7000013}, // in the stock
        {"7000020", 0, 7000037}, // pending: a product of the line's group
        {"8000019", 1, QVariant()}, // no treatment
        {"ABC-1", 1, QVariant()}, // a code that is no number: no treatment, the import goes on
    };
    for (const Case& c : cases) {
        const QVariantMap d = detOf(QString::fromLatin1(c.code));
        EXPECT_EQ(rowValue(d, "ifintra").toInt(), c.ifintra) << c.code;
        if (c.tra.isValid())
            EXPECT_EQ(rowValue(d, "IdmedicamentoTra").toInt(), c.tra.toInt()) << c.code;
        else
            EXPECT_TRUE(rowValue(d, "IdmedicamentoTra").isNull()) << c.code;
    }
    // Found by serial number because its code is shared with the line of three packs. It still
    // names the treatment's medication, but with action 10 and no new stock row.
    const auto already = rows(QStringLiteral("SELECT * FROM InterfaceDet WHERE NSerie = 'S9'"));
    ASSERT_EQ(already.size(), 1u);
    EXPECT_EQ(rowValue(already.front(), "iAccion").toInt(), 10);
    EXPECT_EQ(rowValue(already.front(), "IdmedicamentoTra").toInt(), 7000013);
}

TEST_F(DispensationImportTest, OutcomesWithoutPendingLines)
{
    FakeSources src(*dm);
    // The steps share one database and one fake, so their order matters. With no rows to give, the
    // import ends without lines and leaves no header in Interface either.
    EXPECT_EQ(ImportarDispensaciones(*dm, ana, src, now).outcome, ImportOutcome::NoLines);
    EXPECT_EQ(count(QStringLiteral("Interface")), 0);
    // Neither source on: nothing asked, nothing written.
    src.wholesaler = false;
    // A row is given while the source is off, so the missing lines can only come from the switch
    // and not from an empty reply.
    src.wholesalerRows = {sale(ana, "7000013", 1, now.addSecs(-60))};
    EXPECT_EQ(ImportarDispensaciones(*dm, ana, src, now).outcome, ImportOutcome::NoLines);
    EXPECT_TRUE(src.askedDni.size() == 2); // the empty fetch above: upper case, then lower case
    src.wholesaler = true;
    EXPECT_EQ(ImportarDispensaciones(*dm, ana, src, now).outcome, ImportOutcome::Done);
    // The earlier row is replaced, not joined, by the cream: with a line that was booked beside
    // it, the outcome would not be about the cream alone.
    src.wholesalerRows = {sale(ana, "8000019", 1, now.addSecs(-30))};
    EXPECT_EQ(ImportarDispensaciones(*dm, ana, src, now).outcome, ImportOutcome::WithoutTreatment);
}

TEST_F(DispensationImportTest, AReplyForTheLowerCaseIdentityIsAskedOnlyWhenTheUpperCaseOneHadNone)
{
    FakeSources src(*dm);
    QVariantMap s = sale(ana, "7000013", 1, now.addSecs(-60));
    s.insert(QStringLiteral("lowerOnly"), true);
    src.wholesalerRows = {s};
    ImportarDispensaciones(*dm, ana, src, now);
    // The order counts as well as the number: upper case first, then lower case after the empty
    // reply.
    EXPECT_EQ(src.askedDni, (QStringList{QStringLiteral("12345678Z"), QStringLiteral("12345678z")}));
    // Cleared so that the next check sees the second import's fetches alone. There the upper-case
    // reply has a line, and one fetch has to be enough.
    src.askedDni.clear();
    src.wholesalerRows = {sale(ana, "7000013", 1, now.addSecs(-30))};
    ImportarDispensaciones(*dm, ana, src, now);
    EXPECT_EQ(src.askedDni, QStringList{QStringLiteral("12345678Z")});
}

TEST_F(DispensationImportTest, AFailureMidImportLeavesEverythingAsItWas)
{
    // Sales of the point of sale waiting in IntCargaFic, and a line the
    // import's own rows cannot take.
    insert(QStringLiteral("IntCargaFic"),
           {{QStringLiteral("IDPaciente"), ana},
            {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
            {QStringLiteral("IDMedicamento"), QStringLiteral("7000013")},
            {QStringLiteral("Cantidad"), 2},
            {QStringLiteral("FVenta"), now.addSecs(-3600)},
            {QStringLiteral("FCaducidad"), QDate(2026, 1, 31)}});
    // The trigger refuses the row for 8000019 only, so work for the 7000013 line can already be
    // done when the insert fails. That makes the comparison below a check of the undoing and not
    // just of a refused start.
    runQuery(dm->mainDb(),
             QStringLiteral("CREATE TRIGGER fail_det BEFORE INSERT ON InterfaceDet "
                            "WHEN NEW.IdmedicamentoInt = '8000019' BEGIN SELECT RAISE(ABORT, 'injected'); END"));
    FakeSources src(*dm);
    src.pos = true;
    src.wholesalerRows = {sale(ana, "7000013", 3, now.addSecs(-60)), sale(ana, "8000019", 1, now.addSecs(-50))};
    // Taken after the waiting sale was inserted, so it also holds the one row in IntCargaFic that
    // the failed import must leave there for the next try.
    const QString before = snapshot();
    // The database error has to reach the caller as an exception; it is not turned into one of the
    // import outcomes.
    EXPECT_THROW(ImportarDispensaciones(*dm, ana, src, now), DatabaseError);
    EXPECT_EQ(snapshot(), before);
    // Without the fault the same import goes through: 3 + 2 packs booked,
    // the point-of-sale rows taken over.
    runQuery(dm->mainDb(), QStringLiteral("DROP TRIGGER fail_det"));
    // The sources still hold the same rows. Stock comes to 3 packs from the wholesaler and 2 from
    // the point of sale, and the cream adds none because it has no treatment. The details are one
    // row per line, not per pack: two from the wholesaler and one from the point of sale.
    ImportarDispensaciones(*dm, ana, src, now);
    EXPECT_EQ(count(QStringLiteral("Inventario")), 5);
    EXPECT_EQ(count(QStringLiteral("IntCargaFic")), 0);
    EXPECT_EQ(count(QStringLiteral("InterfaceDet")), 3);
}

TEST_F(DispensationImportTest, PeriodAndWatermark)
{
    // Without a mark the start is midnight of the day before the import, so noon on 10 March gives
    // 9 March at 00:00:00. The end is the given moment itself.
    const ImportPeriod none = PeriodoImportacion(QDateTime(), false, now);
    EXPECT_EQ(none.desdeTexto, QStringLiteral("20240309000000"));
    EXPECT_EQ(none.hastaTexto, QStringLiteral("20240310120000"));
    // The flag changes the order of the date parts and not the period: 1 March 2024 at 08:30:05 is
    // written day, month, year and then the time, 01032024083005.
    const ImportPeriod dayFirst = PeriodoImportacion(QDateTime(QDate(2024, 3, 1), QTime(8, 30, 5)), true, now);
    EXPECT_EQ(dayFirst.desdeTexto, QStringLiteral("01032024083005"));
    MemTable l;
    Cofares_DefLineasFields(l);
    l.append(sale(ana, "1", 1, QDateTime(QDate(1999, 5, 5), QTime(1, 0))));
    EXPECT_FALSE(MarcaTrasLineas(l).isValid()); // a sale before 2000 does not move it
    l.append(sale(ana, "1", 1, QDateTime(QDate(2024, 3, 10), QTime(10, 0))));
    l.append(sale(ana, "1", 1, QDateTime(QDate(2024, 3, 10), QTime(10, 5, 30))));
    // The 1999 row is still in the table: it is passed over and does not spoil the mark taken from
    // the other two. Of those the later counts, plus one second.
    EXPECT_EQ(MarcaTrasLineas(l), QDateTime(QDate(2024, 3, 10), QTime(10, 5, 31)));
}

// A point-of-sale line that could not be stored holds the patient's mark
// before it, so the next import asks the wholesaler for that period again:
// its lines already taken in are neither booked nor listed twice, one line
// for one line, and a new line of the same kind still is.
TEST_F(DispensationImportTest, AWholesalerPeriodAskedAgainBooksEachLineOnce)
{
    FakeSources src(*dm);
    src.pos = true;
    const QDateTime t1(QDate(2024, 3, 10), QTime(10, 0));
    // The first two lines are equal in every field and still stand for two packs sold. Both have
    // to be taken in, so equal lines within one reply may not be merged as repeats.
    src.wholesalerRows = {sale(ana, "7000013", 1, t1), sale(ana, "7000013", 1, t1),
                          sale(ana, "8000019", 1, t1.addSecs(60))};
    src.notStored.lines = {QStringLiteral("VENTAS.TXT línea 3")};
    // One hour before the first sale, 09:00. By the wholesaler's lines alone the mark would be
    // 10:01:01, one second after the cream; the earlier time has to win.
    src.notStored.earliest = t1.addSecs(-3600);
    const ImportResult first = ImportarDispensaciones(*dm, ana, src, now);
    EXPECT_EQ(first.lines, 3);
    const int stock = value(QStringLiteral("SELECT COUNT(*) FROM Inventario")).toInt();
    ASSERT_GT(stock, 0);
    EXPECT_EQ(
        dbToDateTime(value(QStringLiteral("SELECT FIntefaceTer FROM Paciente WHERE idPaciente = :p"), {{"p", ana}})),
        t1.addSecs(-3600))
        << "the mark stays before the sale that was not stored";

    // The fake gives the same three lines again. Each is matched with one already stored, so
    // nothing is left: no line, no stock row and no second header in Interface.
    const ImportResult again = ImportarDispensaciones(*dm, ana, src, now.addSecs(600));
    EXPECT_EQ(again.lines, 0);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM Inventario")).toInt(), stock);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM Interface")).toInt(), 1);

    // A third pack sold at the same time is new.
    src.wholesalerRows.push_back(sale(ana, "7000013", 1, t1));
    // Three equal lines now stand against two stored ones, which leaves exactly one to import. A
    // check for mere presence would have dropped it as known.
    const ImportResult third = ImportarDispensaciones(*dm, ana, src, now.addSecs(1200));
    EXPECT_EQ(third.lines, 1);
    EXPECT_GT(value(QStringLiteral("SELECT COUNT(*) FROM Inventario")).toInt(), stock);
}

// A long medicine name in the movements report goes on below in the row's
// 7 pt, never set small enough (4.5 pt) to stand on one line; the row grows.
TEST_F(DispensationImportTest, TheMovementsReportPrintsLongMedicineNamesInItsType)
{
    const QString longName = QStringLiteral(
        "METFORMINA/SITAGLIPTINA STADA 50 MG/1000 MG COMPRIMIDOS RECUBIERTOS CON PELICULA EFG");
    // The rows are written straight into the tables, without an import, so that both descriptions
    // can be given the long name.
    insert(QStringLiteral("Interface"), {{QStringLiteral("IDInterface"), 77}});
    // Two rows are needed because the growth of a row shows in where the next one starts.
    for (int i = 0; i < 2; ++i)
        insert(QStringLiteral("InterfaceDet"),
               {{QStringLiteral("IDInterface"), 77},
                {QStringLiteral("idPaciente"), ana},
                {QStringLiteral("RefPaciente"), QStringLiteral("R1")},
                {QStringLiteral("Nombre"), QStringLiteral("ANA RUIZ")},
                {QStringLiteral("IdmedicamentoInt"), 7000013 + i},
                {QStringLiteral("DescMediInt"), longName},
                {QStringLiteral("IdmedicamentoTra"), 7000013 + i},
                {QStringLiteral("DescMediTra"), longName},
                {QStringLiteral("Unidades"), 1}});
    const labels::Document doc = ImprimirMovInterfaseInventario(
        *dm, 77, QStringLiteral("ANA RUIZ"), QStringLiteral("01/03/2027"), 0, false, 0, {}, QDate(2027, 3, 1));
    ASSERT_EQ(doc.pages.size(), 1u);
    QList<double> tops;
    for (const labels::Item& i : doc.pages.front().items) {
        // Other cells are passed over; only the two columns that print a medicine's code and name
        // can carry the long text.
        if (i.name != QLatin1String("DMedicamento Venta") && i.name != QLatin1String("DMedicamento Tratamiento"))
            continue;
        EXPECT_EQ(i.font.points, 7.0) << i.name.toStdString() << " set smaller than the row's type";
        EXPECT_EQ(i.kind, labels::ItemKind::Memo);
        EXPECT_TRUE(labels::memoFits(i));
        // The printed lines, joined by blanks, have to give back the code, a blank and the full
        // name, which shows that the text is broken at blanks and loses nothing. The code is taken
        // from the cell's own first word, so its value is not checked here.
        EXPECT_EQ(i.lines.join(u' '), QStringLiteral("%1 ").arg(i.lines.front().section(u' ', 0, 0)) + longName);
        // One top per row: the two columns of a row would otherwise both be counted and the
        // distance between rows could not be read from the list.
        if (i.name == QLatin1String("DMedicamento Venta"))
            tops << i.box.top();
    }
    ASSERT_EQ(tops.size(), 2);
    EXPECT_GT(tops[1] - tops[0], 5.0) << "the second row starts under the first one's last line";
}

// The printed movements report of an import, read back from its PDF: one
// group for the patient, a line per dispensed line with its packs, lot,
// serial number, expiry, sale day and action ("??" while pending; no lot,
// no serial number and no expiry where the line has none), and the page
// counter, the pharmacy and the legend in the footer.
TEST_F(DispensationImportTest, TheMovementsReportPrintsEveryLineOfTheImport)
{
    const QDate today = QDate::currentDate();
    // Counted from the real day, which is also the printing day handed to the report, while the
    // sales keep to the fixed clock of the fixture.
    const QDate expiry = today.addYears(2);
    FakeSources src(*dm);
    QVariantMap own = sale(ana, "7000013", 2, now.addSecs(-300), QStringLiteral("SERIE1"), QStringLiteral("L1"));
    own.insert(QStringLiteral("Fcaducidad"), expiry);
    // The line has a serial number but five asterisks as its lot. The report leaves the serial
    // number out when the lot is missing, so SERIE2 must not be printed.
    QVariantMap group = sale(ana, "7000020", 1, now.addSecs(-200), QStringLiteral("SERIE2"), QStringLiteral("*****"));
    group.insert(QStringLiteral("Fcaducidad"), expiry);
    QVariantMap cream = sale(ana, "8000019", 3, now.addSecs(-100), {}, QStringLiteral("L3"));
    // The last day of 2500 is the date that the report prints as no expiry.
    cream.insert(QStringLiteral("Fcaducidad"), QDate(2500, 12, 31));
    src.wholesalerRows = {own, group, cream};
    const ImportResult r = ImportarDispensaciones(*dm, ana, src, now);
    ASSERT_EQ(r.lines, 3);

    labels::LabelSettings settings;
    settings.ofNombre = QStringLiteral("FARMACIA DEL SOL");
    settings.ofDireccion = QStringLiteral("CALLE MAYOR 1");
    settings.ofTelefono = QStringLiteral("910000000");
    const labels::Document doc = ImprimirMovInterfaseInventario(*dm, r.idInterface, QStringLiteral("ANA RUIZ"), r.fecha,
                                                                0, false, 0, settings, today);
    ASSERT_EQ(doc.pages.size(), 1u);
    const QString pdf = folder.file(QStringLiteral("movimientos.pdf"));
    QString error;
    ASSERT_TRUE(labels::writePdf(doc, pdf, &error)) << error.toStdString();
    QProcess text;
    // With -layout the cells of one row stay on one text line, which the checks by line depend on,
    // and the dash sends the text to standard output. The tool has to be installed: if it cannot
    // start, the wait fails and so does the test.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(qorv::test::faultLimitMs()));
    const QStringList printed = QString::fromUtf8(text.readAllStandardOutput()).split(u'\n');
    // Gives the first line that has the text, with runs of blanks reduced to one, so the expected
    // rows do not depend on column widths. When nothing matches the result is empty, which the
    // legend check uses.
    const auto lineWith = [&printed](const QString& what) {
        for (const QString& l : printed)
            if (l.contains(what))
                return l.simplified();
        return QString();
    };
    const QString all = printed.join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("MOVIMIENTOS INTERFACE DE INVENTARIOS")));
    EXPECT_EQ(all.count(QStringLiteral("PACIENTE")), 1) << "one group: one patient";
    EXPECT_TRUE(lineWith(QStringLiteral("PACIENTE")).contains(QStringLiteral("R1 ANA RUIZ")));
    EXPECT_TRUE(lineWith(QStringLiteral("PACIENTE")).contains(QStringLiteral("12345678Z")));

    // The expected rows below read: dispensed code and name, treatment code and name, packs,
    // expiry, lot, action, sale day, serial number. Empty cells leave no trace after the blanks
    // are reduced, so the cream's row is just its code, its name, 3, L3 and the day.
    const QString sold = now.toString(QStringLiteral("dd/MM/yyyy"));
    const QString exp = expiry.toString(QStringLiteral("dd/MM/yyyy"));
    // Booked into the treatment's own medication: finished, no action asked.
    EXPECT_EQ(lineWith(QStringLiteral("7000013 ART")),
              QStringLiteral("7000013 ART 7000013 7000013 ENALAPRIL 5 MG 2 %1 L1 %2 SERIE1").arg(exp, sold));
    // Another product of the treatment's group: pending, without lot nor serial.
    EXPECT_EQ(lineWith(QStringLiteral("7000020 ART")),
              QStringLiteral("7000020 ART 7000020 7000037 OMEPRAZOL A 20 MG 1 %1 ?? %2").arg(exp, sold));
    // No treatment and no expiry.
    EXPECT_EQ(lineWith(QStringLiteral("8000019 ART")), QStringLiteral("8000019 ART 8000019 3 L3 %1").arg(sold));

    // Page 1 of 1, at the end of the printing date's line.
    EXPECT_TRUE(
        lineWith(QStringLiteral("FECHA IMPRESI")).contains(QRegularExpression(QStringLiteral("\\b1\\s*/\\s*1$"))))
        << all.toStdString();
    EXPECT_TRUE(lineWith(QStringLiteral("DATOS FARMACIA:")).contains(QStringLiteral("FARMACIA DEL SOL")));
    EXPECT_TRUE(all.contains(QStringLiteral("CALLE MAYOR 1 - 910000000")));
    EXPECT_TRUE(lineWith(QStringLiteral("FECHA IMPRESI")).contains(today.toString(QStringLiteral("dd/MM/yyyy"))));
    // The texts are UTF-8 because of the Ñ, so they are read with fromUtf8 here and printed as
    // they are on failure.
    for (const char* legend :
         {"ACCION :", "0 : IGNORAR", "1 : AÑADIR AL INVENTARIO DEL MEDICAMENTO DEL TRATAMIENTO",
          "2 : REEMPLAZAR TRATAMIENTO CON EL NUEVO MEDICAMENTO", "3 : CREAR NUEVO TRATAMIENTO A PARTIR DEL ANTERIOR"})
        EXPECT_FALSE(lineWith(QString::fromUtf8(legend)).isEmpty()) << legend;

    // Printed for one patient: only that patient's lines.
    const labels::Document other = ImprimirMovInterfaseInventario(*dm, r.idInterface, QStringLiteral("ANA RUIZ"),
                                                                  r.fecha, 0, false, ana + 1, settings, today);
    // ana + 1 has no lines in this import. The loop looks at every item, whatever its name, and
    // also holds if no page was made at all.
    for (const labels::Page& p : other.pages)
        for (const labels::Item& i : p.items)
            EXPECT_FALSE(i.text.contains(QStringLiteral("7000013"))) << i.name.toStdString();
}

// The movements report's fixed texts, title and legend included, are
// translatable form texts.
TEST_F(DispensationImportTest, TheMovementsReportsTextsFollowTheLanguageFile)
{
    FakeSources src(*dm);
    src.wholesalerRows = {sale(ana, "7000013", 2, now.addSecs(-300), QStringLiteral("SERIE1"), QStringLiteral("L1"))};
    const ImportResult r = ImportarDispensaciones(*dm, ana, src, now);
    ASSERT_EQ(r.lines, 1);
    // The report goes in as a function, so the check itself decides when it is built. Each row of
    // the table gives the item's name, its key in the language file, the Spanish text and the
    // translation. Item name and key can differ, as with the expiry title, and the blank before
    // the 0 in the legend is part of the text.
    test::expectReportCaptionsTranslate(
        [&] {
            return ImprimirMovInterfaseInventario(*dm, r.idInterface, QStringLiteral("ANA RUIZ"), r.fecha, 0, false, 0,
                                                  {});
        },
        {
            {"Titulo", "FQRMovInterfaseInventario.Titulo.text", "MOVIMIENTOS INTERFACE DE INVENTARIOS",
             "STOCK IMPORT MOVES"},
            {"LPaciente", "FQRMovInterfaseInventario.LPaciente.text", "PACIENTE", "PATIENT"},
            {"TF. Caduc.", "FQRMovInterfaseInventario.LTitulo3.text", "F. Caduc.", "Expiry"},
            {"Leyenda1", "FQRMovInterfaseInventario.Leyenda1.text", " 0 : IGNORAR", " 0 : IGNORE"},
            {"QRLabel5", "FQRMovInterfaseInventario.QRLabel5.text", "DATOS FARMACIA:", "PHARMACY:"},
        });
}

// Starts each test from a finished import with one group waiting and one cream line without
// treatment. Three users go with it: admin may do everything tried here, clerk may add to the
// stock but not touch treatments, and loadsOnly is refused the stock as well.
class ReconciliationTest : public DispensationImportTest {
protected:
    void SetUp() override
    {
        DispensationImportTest::SetUp();
        if (HasFatalFailure())
            return;
        FakeSources src(*dm);
        // Three packs in two lines of the same kind: one group.
        src.wholesalerRows = {sale(ana, "7000020", 2, now.addSecs(-90), {}, QStringLiteral("L7")),
                              sale(ana, "7000020", 1, now.addSecs(-80), {}, QStringLiteral("L7")),
                              sale(ana, "8000019", 2, now.addSecs(-70))};
        // The point-of-sale lines merge equal packs; the wholesaler's do not.
        const ImportResult r = ImportarDispensaciones(*dm, ana, src, now);
        ASSERT_EQ(r.outcome, ImportOutcome::Pending);
        // Made here and not as a plain member because it needs the id of the import, which is
        // known only once the import has run.
        rec = std::make_unique<ImportReconciliation>(*dm, r.idInterface, ana);
        rec->load();
        // The cream is not among the pending groups: a line without treatment is handled apart,
        // through anadirTratamiento.
        ASSERT_EQ(rec->pending().size(), 1u);
        admin.Admin = true;
        admin.idPerfil = 1;
        clerk.idPerfil = 0;
        loadsOnly.idPerfil = 2;
    }
    // Counts rows by the medication they are booked under, not by the product really in the pack,
    // which is IdMedicamentoReal. A pack of 7000020 added to the old treatment's stock therefore
    // counts for 7000037.
    int stockOf(int med)
    {
        return value(QStringLiteral("SELECT COUNT(*) FROM Inventario WHERE idMedicamento = :m"), {{"m", med}}).toInt();
    }
    std::unique_ptr<ImportReconciliation> rec;
    TUsuario admin, clerk, loadsOnly;
};

TEST_F(ReconciliationTest, EachActionSettlesTheWholeGroup)
{
    struct Case {
        ReconcileAction action;
        int treatmentStock;
        int dispensedStock;
        int linesOfDispensed; // SPD lines on the dispensed medication afterwards
    };
    // Adding to the stock books the three packs under 7000037 and leaves the treatment alone.
    // Replacing books them under 7000020 and leaves one treatment line on it. Ignoring writes
    // neither.
    const Case cases[] = {
        {ReconcileAction::Ignore, 0, 0, 0},
        {ReconcileAction::AddToTreatmentStock, 3, 0, 0},
        {ReconcileAction::ReplaceTreatment, 0, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.action));
        Transaction undo(dm->mainDb()); // each case from the same start
        // The rollback restores the database but not the list held in memory, from which the case
        // before has taken the group, so it is read again.
        rec->load();
        // A copy, because the list it comes from is empty once the action has run.
        const PendingGroup g = rec->pending().front();
        // Lines of 2 and 1 packs make 3 packs in one group, which still keeps the ids of both
        // lines.
        EXPECT_EQ(g.sUnidades, 3);
        EXPECT_EQ(g.lineIds.size(), 2u);
        EXPECT_EQ(rec->ejecutar(g, c.action, &admin), ReconcileRefusal::None);
        EXPECT_TRUE(rec->pending().empty());
        // Both lines of the group have to be finished with the chosen action. The cream line is
        // finished too but does not count here, not even for Ignore.
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM InterfaceDet WHERE iAccion = :a AND ifintra = 1"),
                        {{"a", int(c.action)}})
                      .toInt(),
                  2);
        EXPECT_EQ(stockOf(7000037), c.treatmentStock);
        EXPECT_EQ(stockOf(7000020), c.dispensedStock);
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM SPD WHERE idMedicamento = 7000020")).toInt(),
                  c.linesOfDispensed);
        if (c.action == ReconcileAction::AddToTreatmentStock) {
            // The quantity is that of the dispensed pack, 28, not the 14 of the treatment's
            // product. The product really dispensed and its lot are kept beside the medication the
            // pack is booked under.
            EXPECT_EQ(value(QStringLiteral("SELECT MIN(CantidadRestante) FROM Inventario")).toDouble(), 28.0);
            EXPECT_EQ(value(QStringLiteral("SELECT MIN(IdMedicamentoReal) FROM Inventario")).toInt(), 7000020);
            EXPECT_EQ(value(QStringLiteral("SELECT MIN(Lote) FROM Inventario")).toString(), QStringLiteral("L7"));
        }
        undo.rollback();
    }
}

// Two workstations with the same pending list: the group the first one
// settles is not settled again by the second, whose list was read before.
TEST_F(ReconciliationTest, AGroupSettledOnAnotherScreenIsNotSettledAgain)
{
    struct Case {
        ReconcileAction first, second;
    };
    const Case cases[] = {
        {ReconcileAction::AddToTreatmentStock, ReconcileAction::AddToTreatmentStock},
        {ReconcileAction::ReplaceTreatment, ReconcileAction::AddToTreatmentStock},
        {ReconcileAction::Ignore, ReconcileAction::ReplaceTreatment},
        {ReconcileAction::AddToTreatmentStock, ReconcileAction::NewTreatment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.first) * 10 + int(c.second));
        Transaction undo(dm->mainDb());
        ImportReconciliation other(*dm, rec->idInterface(), rec->pending().front().idPaciente);
        rec->load();
        other.load();
        const PendingGroup g = rec->pending().front();
        ASSERT_EQ(other.pending().size(), 1u);
        ASSERT_EQ(rec->ejecutar(g, c.first, &admin), ReconcileRefusal::None);
        // The state after the first action is what the second must leave alone. GROUP_CONCAT skips
        // NULL, so the dash keeps a place for a line without an action; otherwise an action
        // missing from a line would not show as such.
        const QString after = snapshot() + QString::number(count(QStringLiteral("SPD")))
            + value(QStringLiteral("SELECT GROUP_CONCAT(IFNULL(iAccion,'-')) FROM InterfaceDet")).toString();
        const PendingGroup stale = other.pending().front();
        // A new treatment has a method of its own because it needs a start date and a choice for
        // the old line, which ejecutar does not take.
        const ReconcileRefusal r = c.second == ReconcileAction::NewTreatment
            ? other.crearNuevoTratamiento(stale, {QDate::currentDate(), OldLineOperation::Keep, {}}, &admin)
            : other.ejecutar(stale, c.second, &admin);
        EXPECT_EQ(r, ReconcileRefusal::Stopped);
        // The refusal also brings the second list up to date: the group that is already settled is
        // gone from it.
        EXPECT_TRUE(other.pending().empty());
        EXPECT_EQ(snapshot() + QString::number(count(QStringLiteral("SPD")))
                      + value(QStringLiteral("SELECT GROUP_CONCAT(IFNULL(iAccion,'-')) FROM InterfaceDet")).toString(),
                  after);
        undo.rollback();
    }
}

// The patient pseudonymised at another workstation while the pending list
// is open: no action settles the group, no stock row or line is written.
TEST_F(ReconciliationTest, NothingIsSettledForAPatientPseudonymisedElsewhere)
{
    // Ignore is not among them: these are the three actions that would write stock or treatment
    // lines for the patient.
    const ReconcileAction actions[] = {ReconcileAction::AddToTreatmentStock, ReconcileAction::ReplaceTreatment,
                                       ReconcileAction::NewTreatment};
    for (const ReconcileAction a : actions) {
        SCOPED_TRACE(int(a));
        Transaction undo(dm->mainDb());
        rec->load();
        const PendingGroup g = rec->pending().front();
        // Done after the list was loaded and the group copied, so the group in hand still looks
        // valid. The refusal has to come from the patient's state in the database at the time of
        // the action.
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET Iactivo = 2 WHERE idPaciente = :p"),
                 {{"p", g.idPaciente}});
        const QString before = snapshot() + QString::number(count(QStringLiteral("SPD")))
            + value(QStringLiteral("SELECT GROUP_CONCAT(IFNULL(iAccion,'-')) FROM InterfaceDet")).toString();
        const ReconcileRefusal r = a == ReconcileAction::NewTreatment
            ? rec->crearNuevoTratamiento(g, {QDate::currentDate(), OldLineOperation::Keep, {}}, &admin)
            : rec->ejecutar(g, a, &admin);
        EXPECT_EQ(r, ReconcileRefusal::PatientRemoved);
        EXPECT_EQ(snapshot() + QString::number(count(QStringLiteral("SPD")))
                      + value(QStringLiteral("SELECT GROUP_CONCAT(IFNULL(iAccion,'-')) FROM InterfaceDet")).toString(),
                  before);
        undo.rollback();
    }
}

TEST_F(ReconciliationTest, NewTreatmentFromThePreviousLineByChoice)
{
    struct Case {
        OldLineOperation op;
        int oldActive;
        QDate oldFin;
    };
    const QDate d(2024, 3, 15);
    // With 15 March as the start, closing the day before gives the old line an end on 14 March and
    // leaves it active, while deactivating sets no end. An empty date means that Fin must be NULL.
    const Case cases[] = {
        {OldLineOperation::Deactivate, 0, QDate()},
        {OldLineOperation::CloseDayBefore, 1, d.addDays(-1)},
        {OldLineOperation::Keep, 1, QDate()},
    };
    // A line that ended before the date is left alone.
    const int ended = line(7000037, {{QStringLiteral("Fin"), QDate(2024, 2, 1)}});
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.op));
        Transaction undo(dm->mainDb());
        rec->load();
        // Filled with one pair per copied line: the id of the new line first, then that of the
        // line it came from.
        std::vector<std::pair<int, int>> copied;
        ImportReconciliation::NewTreatmentChoice choice{d, c.op, {}};
        ASSERT_EQ(rec->crearNuevoTratamiento(rec->pending().front(), choice, &admin, &copied), ReconcileRefusal::None);
        ASSERT_EQ(copied.size(), 1u);
        EXPECT_EQ(copied.front().second, omeLine);
        const auto old = rows(QStringLiteral("SELECT * FROM SPD WHERE id = :i"), {{"i", omeLine}}).front();
        EXPECT_EQ(rowValue(old, "IACTTRAT").toInt(), c.oldActive);
        EXPECT_EQ(dbToDate(rowValue(old, "Fin")), c.oldFin);
        const auto made =
            rows(QStringLiteral("SELECT * FROM SPD WHERE id = :i"), {{"i", copied.front().first}}).front();
        EXPECT_EQ(rowValue(made, "idMedicamento").toInt(), 7000020);
        EXPECT_EQ(dbToDate(rowValue(made, "Inicio")), d);
        EXPECT_EQ(stockOf(7000020), 3);
        EXPECT_TRUE(rec->pending().empty());
        // Compares the beginning of the stored text, so a time after the date does not matter.
        EXPECT_TRUE(rows(QStringLiteral("SELECT Fin FROM SPD WHERE id = :i"), {{"i", ended}})
                        .front()
                        .value("Fin")
                        .toString()
                        .startsWith("2024-02-01"));
        undo.rollback();
    }
}

TEST_F(ReconciliationTest, UsersWithoutTheRightChangeNothing)
{
    // The finished flags are added because settling a line sets its ifintra to 1, a change the row
    // counts alone would miss.
    const QString before = snapshot() + QString::number(count(QStringLiteral("SPD")))
        + value(QStringLiteral("SELECT GROUP_CONCAT(IFNULL(ifintra,0)) FROM InterfaceDet")).toString();
    const PendingGroup g = rec->pending().front();
    EXPECT_EQ(rec->ejecutar(g, ReconcileAction::ReplaceTreatment, &clerk), ReconcileRefusal::NotAllowed);
    EXPECT_EQ(rec->crearNuevoTratamiento(g, {QDate(2024, 3, 15), OldLineOperation::Deactivate, {}}, &clerk),
              ReconcileRefusal::NotAllowed);
    // A different refusal from the clerk's: this one says that the stock is closed to the user,
    // the other that the treatment is.
    EXPECT_EQ(rec->ejecutar(g, ReconcileAction::AddToTreatmentStock, &loadsOnly), ReconcileRefusal::StockNotAllowed);
    // The rights table answers for the stock: a profile it does not know,
    // even an administrator's, is refused as it refuses it every action but
    // loading; and nobody logged in is refused.
    TUsuario unknownProfile = admin;
    // Admin stays true in the copy; the profile number alone changes, so the refusal shows that
    // the administrator flag does not open the stock by itself.
    unknownProfile.idPerfil = 5;
    // The casts give both entries one type, without which the list of a pointer and nullptr could
    // not be deduced.
    for (const TUsuario* who : {static_cast<const TUsuario*>(&unknownProfile), static_cast<const TUsuario*>(nullptr)}) {
        EXPECT_EQ(rec->ejecutar(g, ReconcileAction::AddToTreatmentStock, who), ReconcileRefusal::StockNotAllowed);
        EXPECT_EQ(rec->anadirTratamiento(detOf(QStringLiteral("8000019")), who), ReconcileRefusal::StockNotAllowed);
    }
    const QVariantMap withoutTreatment = detOf(QStringLiteral("8000019"));
    EXPECT_EQ(rec->anadirTratamiento(withoutTreatment, &clerk), ReconcileRefusal::NotAllowed);
    // Compared before the clerk's permitted action at the end, which does change the stock. The
    // same group can be used there because none of the refusals settled it.
    EXPECT_EQ(snapshot() + QString::number(count(QStringLiteral("SPD")))
                  + value(QStringLiteral("SELECT GROUP_CONCAT(IFNULL(ifintra,0)) FROM InterfaceDet")).toString(),
              before);
    // A clerk may add to the stock of the treatment's medication.
    EXPECT_EQ(rec->ejecutar(g, ReconcileAction::AddToTreatmentStock, &clerk), ReconcileRefusal::None);
}

TEST_F(ReconciliationTest, ANewTreatmentLineTakesTheLinesPacksIntoStock)
{
    ASSERT_TRUE(rec->hayLineasSinTratamiento());
    const QVariantMap l = detOf(QStringLiteral("8000019"));
    const auto seed = rec->semillaNuevaLinea(l);
    ASSERT_TRUE(seed);
    EXPECT_EQ(seed->idPaciente, ana);
    // The sale was of 2 packs, so the 1.0 is not the number of packs.
    EXPECT_EQ(seed->unidades, 1.0);
    EXPECT_EQ(rec->anadirTratamiento(l, &admin), ReconcileRefusal::None);
    // Two packs give two rows. They are stored with TipoAsignacion 0, where packs booked by the
    // import itself have 3.
    EXPECT_EQ(
        value(QStringLiteral("SELECT COUNT(*) FROM Inventario WHERE idMedicamento = 8000019 AND TipoAsignacion = 0"))
            .toInt(),
        2);
    EXPECT_FALSE(rec->hayLineasSinTratamiento());
}

TEST_F(ReconciliationTest, TheListOfImportsAndTheMovementTexts)
{
    const auto list = InterfacesPaciente(*dm, ana);
    ASSERT_EQ(list.size(), 1u);
    // Lines are counted, not groups or packs: the one pending group has 2 lines with 3 packs. In
    // the same way the cream counts once although 2 packs were sold.
    EXPECT_EQ(list.front().numPend, 2);
    EXPECT_EQ(list.front().sinTratar, 1);
    EXPECT_EQ(list.front().colour(), 0xFF0000u);
    rec->ejecutar(rec->pending().front(), ReconcileAction::Ignore, &admin);
    // Asked again because the list fetched above is a copy from before the action and keeps its
    // old figures.
    EXPECT_EQ(InterfacesPaciente(*dm, ana).front().numPend, 0);
    EXPECT_EQ(InterfacesPaciente(*dm, ana).front().colour(), 0x800000u); // maroon: without treatment
    // Another patient's import is not listed.
    EXPECT_TRUE(InterfacesPaciente(*dm, ana + 1).empty());

    // An unfinished line prints two question marks whatever its action number. Once finished, a
    // negative action gives an empty text and the others their number.
    EXPECT_EQ(MovAccionTexto(3, false), QStringLiteral("??"));
    EXPECT_EQ(MovAccionTexto(-2, true), QString());
    EXPECT_EQ(MovAccionTexto(10, true), QStringLiteral("10"));
    EXPECT_EQ(MovCaducidadTexto(QDate(2500, 12, 31)), QString());
    EXPECT_EQ(MovCaducidadTexto(QDate(2027, 5, 31)), QStringLiteral("31/05/2027"));
    EXPECT_EQ(MovLoteTexto(QStringLiteral("*****")), QString());
    // Without a lot the serial number is left out, even though there is one.
    EXPECT_EQ(MovSerieTexto(QStringLiteral("*****"), QStringLiteral("S1")), QString());
    EXPECT_EQ(MovSerieTexto(QStringLiteral("L1"), QStringLiteral("S1")), QStringLiteral("S1"));
    const auto mov = MovimientosInterface(*dm, list.front().idInterface, ana, 0, false);
    // All three lines of the import, the two just ignored included: settling a line does not take
    // it out of the movements.
    EXPECT_EQ(mov.size(), 3u);
}

} // namespace
} // namespace qorv::test
