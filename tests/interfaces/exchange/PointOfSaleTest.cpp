#include "ExchangeFixture.h"
#include "support/WaitFor.h"

#include "data/MemTable.h"
#include "interfaces/exchange/PharmacyDispensations.h"
#include "interfaces/exchange/PointOfSale.h"
#include "interfaces/exchange/WholesalerClient.h"

#include "TestDataDir.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>

namespace qorv::test {
namespace {

class PointOfSaleTest : public ExchangeTest {
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        if (HasFatalFailure())
            return;
        settings.activo = true;
        settings.filedir = folder.file(QStringLiteral("pos"));
        settings.waitSeconds = 1;
        QDir().mkpath(settings.filedir);
        ana = addPatient(QStringLiteral("ANA"),
                         {{QStringLiteral("DNI"), QStringLiteral("12345678Z")},
                          {QStringLiteral("refPaciente"), QStringLiteral("R1")}});
        addMedication(7000013, QStringLiteral("ENALAPRIL"), QStringLiteral("5 MG"));
    }
    void sales(const QString& name, const QByteArray& text) { folder.write(QStringLiteral("pos/") + name, text); }
    // A runner whose program never runs: only the files of the folder count.
    static PosRunner idle()
    {
        PosRunner r;
        r.start = [](const QString&, const QStringList&) { return qint64(0); };
        r.running = [](const QString&) { return false; };
        r.pause = [] {};
        r.elapsedMs = [] { return qint64(0); };
        return r;
    }
    PosSettings settings;
    int ana = 0;
};

TEST_F(PointOfSaleTest, SaleLinesOfBothProgramsAreStored)
{
    struct Case {
        bool unycop;
        QByteArray line;
    } cases[] = {{false, "A;20240305101500; 12345678z ;700001;L1;0;;2\r\n"},
                 {true, "A;20240305101500;700001; 12345678z ;L1;;;2\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unycop);
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM IntCargaFic"));
        settings.nixfarma = !c.unycop;
        settings.unycop = c.unycop;
        sales(c.unycop ? QStringLiteral("M0001.txt") : QStringLiteral("ventasPaci.txt"),
              "X;cabecera\r\n" + c.line + "A;20240305101500;99999999R;700001;L1;0;;1\r\n");
        PosRunner runner = idle();
        const PosImport r = ImportarVentasFarmacia(*dm, settings, runner, ana, QString(), QString(), QString());
        EXPECT_TRUE(r.failures.isEmpty()) << r.failures.join('|').toStdString();
        const auto rows = this->rows(QStringLiteral("SELECT * FROM IntCargaFic"));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rowValue(rows[0], QStringLiteral("DNI")).toString(), QStringLiteral("12345678Z"));
        EXPECT_EQ(rowValue(rows[0], QStringLiteral("IDMedicamento")).toString(), QStringLiteral("7000013"));
        EXPECT_EQ(rowValue(rows[0], QStringLiteral("IDPaciente")).toInt(), ana);
        EXPECT_EQ(rowValue(rows[0], QStringLiteral("Lote")).toString(), QStringLiteral("L1"));
        EXPECT_EQ(dbToDate(rowValue(rows[0], QStringLiteral("FCaducidad"))), QDate(2500, 12, 31));
        EXPECT_EQ(rowValue(rows[0], QStringLiteral("Nserie")).toString(), QString());
        EXPECT_EQ(rowValue(rows[0], QStringLiteral("Cantidad")).toInt(), 2);
        EXPECT_EQ(dbToDateTime(rowValue(rows[0], QStringLiteral("FVenta"))),
                  QDateTime(QDate(2024, 3, 5), QTime(10, 15)));
        EXPECT_TRUE(QDir(settings.filedir + QStringLiteral("/VENTAS")).isEmpty());
    }
}

TEST_F(PointOfSaleTest, UnycopFilesAreChosenByName)
{
    settings.unycop = true;
    sales(QStringLiteral("P0001.txt"), "A;20240305101500;700001;12345678Z;;;;1\r\n");
    sales(QStringLiteral("X.txt"), "A;20240305101500;700001;12345678Z;;;;1\r\n");
    sales(QStringLiteral("M0001.txt"), "A;20240305101500;700001;12345678Z;;;;1\r\n");
    PosRunner runner = idle();
    const PosImport r = ImportarVentasFarmacia(*dm, settings, runner, ana, QString(), QString(), QString());
    EXPECT_FALSE(QFile::exists(settings.filedir + QStringLiteral("/P0001.txt")));
    EXPECT_TRUE(QFile::exists(settings.filedir + QStringLiteral("/X.txt")));
    EXPECT_FALSE(QFile::exists(settings.filedir + QStringLiteral("/M0001.txt")));
    EXPECT_EQ(count(QStringLiteral("IntCargaFic")), 1);
    // The file left unread is named with its reason, not passed over in
    // silence; the sales it holds are not counted as lost.
    const QString said = QDir::toNativeSeparators(settings.filedir + QStringLiteral("/X.txt"))
        + QStringLiteral(": no se ha leido; de Unycop solo se leen los ficheros de ventas cuyo nombre empieza por "
                         "\"M\" (los que empiezan por \"P\" se borran)");
    EXPECT_EQ(r.skipped, QStringList{said});
    EXPECT_TRUE(r.failures.isEmpty());

    // What IMPORTAR shows before anything else: the same text.
    sales(QStringLiteral("M0002.txt"), "A;20240305101600;700001;12345678Z;;;;1\r\n");
    PharmacyDispensations sources(*dm, {}, idle());
    sources.pos = settings;
    const SalesNotStored notStored = sources.importSales(ana, QString(), QString(), QStringLiteral("12345678Z"));
    EXPECT_TRUE(notStored.lines.isEmpty());
    EXPECT_EQ(sources.programNotices(), QStringList{said});
}

TEST_F(PointOfSaleTest, GoodLinesAreStoredBadOnesNamedAndTheMarkNeverPassesThem)
{
    settings.nixfarma = true;
    const QByteArray first = "A;20240309101500;12345678Z;700001;L1;0;;2\r\n";
    const QByteArray last = "A;20240310090000;12345678Z;700001;L2;0;;1\r\n";
    const QDateTime badTime(QDate(2024, 3, 9), QTime(18, 0));
    const struct {
        const char* what;
        QByteArray line;
        const char* names; // what the message names
        bool markKept; // the mark stays where it was (no readable time)
    } cases[] = {
        {"no quantity", "A;20240309180000;12345678Z;700001;L1;0;;\r\n", "linea 2  campo 8", false},
        {"a code that is no number", "A;20240309180000;12345678Z;70A001;L1;0;;1\r\n", "linea 2  campo 4", false},
        {"an expiry that does not read", "A;20240309180000;12345678Z;700001;L1;99/99;;1\r\n", "linea 2  campo 6",
         false},
        {"a sale time that does not read", "A;2024030918;12345678Z;700001;L1;0;;1\r\n", "linea 2  campo 2", true},
        // Longer than its column: this line's fault, in the program's words.
        {"a lot longer than its column", "A;20240309180000;12345678Z;700001;" + QByteArray(60, 'L') + ";0;;1\r\n",
         "linea 2  campo 5: Lote ADMITE COMO MAXIMO 50 CARACTERES", false},
    };
    const QDateTime now(QDate(2024, 3, 10), QTime(12, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* t : {"IntCargaFic", "IntCargaFicTomada", "Interface", "InterfaceDet", "Inventario"})
            runQuery(dm->mainDb(), QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET FIntefaceTer = NULL"));
        sales(QStringLiteral("ventasPaci.txt"), first + c.line + last);
        PharmacyDispensations sources(*dm, {}, idle());
        sources.cofaActivo = false;
        sources.pos = settings;
        const ImportResult r = ImportarDispensaciones(*dm, ana, sources, now);
        // First where the file is kept, then the line.
        ASSERT_EQ(r.salesNotStored.size(), 2);
        EXPECT_TRUE(r.salesNotStored[0].startsWith(QStringLiteral("ventasPaci.txt: 1 líneas no se han podido guardar")))
            << r.salesNotStored[0].toStdString();
        EXPECT_TRUE(r.salesNotStored[1].startsWith(QStringLiteral("Problemas en la Interface  error = ventasPaci.txt")))
            << r.salesNotStored[1].toStdString();
        EXPECT_TRUE(r.salesNotStored[1].contains(QLatin1String(c.names))) << r.salesNotStored[1].toStdString();
        // Both good sales were stored and taken in.
        EXPECT_EQ(r.lines, 2);
        EXPECT_EQ(count(QStringLiteral("InterfaceDet")), 2);
        // The file is kept aside whole, under the name the message gives.
        const QDir ventas(settings.filedir + QStringLiteral("/VENTAS"));
        ASSERT_EQ(ventas.entryList(QDir::Files), QStringList{QStringLiteral("ventas_1_NO_GUARDADAS.txt")});
        EXPECT_TRUE(r.salesNotStored[0].endsWith(
            QDir::toNativeSeparators(ventas.filePath(QStringLiteral("ventas_1_NO_GUARDADAS.txt")))))
            << r.salesNotStored[0].toStdString();
        EXPECT_EQ(folder.read(QStringLiteral("pos/VENTAS/ventas_1_NO_GUARDADAS.txt")), first + c.line + last);
        QFile::remove(ventas.filePath(QStringLiteral("ventas_1_NO_GUARDADAS.txt")));
        const QDateTime mark = dbToDateTime(value(
            QStringLiteral("SELECT FIntefaceTer FROM Paciente WHERE idPaciente = :p"), {{QStringLiteral("p"), ana}}));
        if (c.markKept)
            EXPECT_FALSE(mark.isValid()) << mark.toString().toStdString();
        else
            EXPECT_LE(mark, badTime);
    }
}

// A file of many sale lines that cannot be stored: every line is named, and
// the file is kept aside, so that none is lost with it.
TEST_F(PointOfSaleTest, AFileWithManyLinesNotStoredIsKeptAsideAndEveryLineNamed)
{
    settings.nixfarma = true;
    QByteArray text = "A;20240309101500;12345678Z;700001;L1;0;;2\r\n";
    for (int i = 0; i < 9; ++i)
        text += "A;20240309180000;12345678Z;700001;L" + QByteArray::number(i + 2) + ";0;;\r\n";
    sales(QStringLiteral("ventasPaci.txt"), text);
    PharmacyDispensations sources(*dm, {}, idle());
    sources.cofaActivo = false;
    sources.pos = settings;
    const ImportResult r = ImportarDispensaciones(*dm, ana, sources, QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
    ASSERT_EQ(r.salesNotStored.size(), 10);
    EXPECT_TRUE(r.salesNotStored[0].contains(QStringLiteral("9 líneas no se han podido guardar")))
        << r.salesNotStored[0].toStdString();
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(r.salesNotStored[i + 1].contains(QStringLiteral("linea %1 ").arg(i + 2)))
            << r.salesNotStored[i + 1].toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("pos/VENTAS/ventas_1_NO_GUARDADAS.txt")), text);
    EXPECT_EQ(r.lines, 1);
}

// The mark held before a bad line makes the program send that period again:
// the sales already taken in come back with the fixed line. Two sales of one
// pack at the same second are two sales, the first time and the second.
TEST_F(PointOfSaleTest, ASalesPeriodSentAgainBooksEverySaleOnce)
{
    settings.nixfarma = true;
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE Medicamento SET SPD = 1, Unidades = 28 WHERE idMedicamento = 7000013"));
    insert(QStringLiteral("SPD"),
           {{QStringLiteral("idPaciente"), ana},
            {QStringLiteral("idMedicamento"), 7000013},
            {QStringLiteral("Inicio"), QDate(2024, 1, 1)},
            {QStringLiteral("IACTTRAT"), 1},
            {QStringLiteral("SPDP"), 1},
            {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:0")}});
    const QByteArray before = "A;20240309101500;12345678Z;700001;L1;0;;2\r\n";
    const QByteArray after = "A;20240310090000;12345678Z;700001;L2;0;;1\r\n"
                             "A;20240310090000;12345678Z;700001;L2;0;;1\r\n";
    const auto import = [&](const QByteArray& middle, const QDateTime& now) {
        sales(QStringLiteral("ventasPaci.txt"),
              before + "A;20240309180000;12345678Z;700001;L3;0;;" + middle + "\r\n" + after);
        PharmacyDispensations sources(*dm, {}, idle());
        sources.cofaActivo = false;
        sources.pos = settings;
        return ImportarDispensaciones(*dm, ana, sources, now);
    };
    const auto stock = [&] {
        QStringList out;
        for (const QVariantMap& r :
             rows(QStringLiteral("SELECT Lote, COUNT(*) AS N, SUM(CantidadRestante) AS Q FROM Inventario "
                                 "WHERE idPaciente = :p GROUP BY Lote ORDER BY Lote"),
                  {{QStringLiteral("p"), ana}}))
            out << QStringLiteral("%1:%2:%3")
                       .arg(r.value("Lote").toString(), r.value("N").toString(), r.value("Q").toString());
        return out.join(u' ').toStdString();
    };

    ImportResult r = import("", QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
    ASSERT_EQ(r.salesNotStored.size(), 2); // the file kept aside, and its line
    EXPECT_EQ(stock(), "L1:2:56 L2:2:56");

    r = import("1", QDateTime(QDate(2024, 3, 10), QTime(13, 0)));
    EXPECT_TRUE(r.salesNotStored.isEmpty()) << r.salesNotStored.join('|').toStdString();
    EXPECT_EQ(r.lines, 1);
    EXPECT_EQ(stock(), "L1:2:56 L2:2:56 L3:1:28");
    EXPECT_EQ(count(QStringLiteral("IntCargaFic")), 0);
    EXPECT_EQ(dbToDateTime(value(QStringLiteral("SELECT FIntefaceTer FROM Paciente WHERE idPaciente = :p"),
                                 {{QStringLiteral("p"), ana}})),
              QDateTime(QDate(2024, 3, 10), QTime(9, 0, 1)));
}

// The point-of-sale program and the wholesaler as they answer: every sale of
// the customer from the period's start on.
class SourcesFromTheStart : public PharmacyDispensations {
public:
    SourcesFromTheStart(TDM& dm, PosRunner runner)
        : PharmacyDispensations(dm, {}, std::move(runner))
    {
    }
    std::vector<QVariantMap> wholesalerSales;
    void wholesalerLines(int, const QString& desde, const QString&, MemTable& lineas, const QString&) override
    {
        lineas.emptyDataSet();
        const QDateTime from = QDateTime::fromString(desde, QStringLiteral("ddMMyyyyHHmmss"));
        for (const QVariantMap& r : wholesalerSales)
            if (r.value(QStringLiteral("FVenta")).toDateTime() >= from)
                lineas.append(r);
    }
};

// A bad line older than the patient's mark (here in a leftover file of
// another customer) never takes the mark back: the sales taken in before it
// are forgotten, and both sources would send them again to be booked twice.
TEST_F(PointOfSaleTest, ABadLineOlderThanTheMarkNeverBooksASaleTwice)
{
    settings.nixfarma = true;
    settings.runprog = folder.file(QStringLiteral("qpos"));
    folder.write(QStringLiteral("qpos"), "");
    addPatient(QStringLiteral("BEA"), {{QStringLiteral("DNI"), QStringLiteral("87654321X")}});
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE Medicamento SET SPD = 1, Unidades = 28 WHERE idMedicamento = 7000013"));
    insert(QStringLiteral("SPD"),
           {{QStringLiteral("idPaciente"), ana},
            {QStringLiteral("idMedicamento"), 7000013},
            {QStringLiteral("Inicio"), QDate::currentDate().addYears(-1)},
            {QStringLiteral("IACTTRAT"), 1},
            {QStringLiteral("SPDP"), 1},
            {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:0")}});
    const QDate day = QDate::currentDate().addDays(-1);
    const QDateTime t0(day, QTime(8, 0)), t1(day, QTime(10, 0)), t2(day, QTime(15, 0));
    const auto stamp = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1(); };

    // What the point of sale and the wholesaler have sold to the customer so far.
    std::vector<std::pair<QDateTime, QByteArray>> posSales;
    std::vector<QVariantMap> wholesalerSales;
    const auto sell = [&](const QDateTime& t, const QString& posLot, const QString& wholesalerLot) {
        posSales.push_back({t, "A;" + stamp(t) + ";12345678Z;700001;" + posLot.toLatin1() + ";0;;1\r\n"});
        wholesalerSales.push_back({{QStringLiteral("iDPaciente"), ana},
                                   {QStringLiteral("codArticulo"), QStringLiteral("7000013")},
                                   {QStringLiteral("IdMedicamentoInt"), QStringLiteral("7000013")},
                                   {QStringLiteral("nomArticulo"), QStringLiteral("ENALAPRIL")},
                                   {QStringLiteral("iUnidades"), 1},
                                   {QStringLiteral("Lote"), wholesalerLot},
                                   {QStringLiteral("Nserie"), QString()},
                                   {QStringLiteral("Fcaducidad"), QDate(2500, 12, 31)},
                                   {QStringLiteral("FVenta"), t},
                                   {QStringLiteral("ITrata"), false},
                                   {QStringLiteral("ITransfer"), false},
                                   {QStringLiteral("IProces"), 0},
                                   {QStringLiteral("IdMedicamento"), -999999}});
    };
    const auto import = [&](const QDateTime& now) {
        PosRunner runner = idle();
        // The program writes the customer's sales from the period's start on.
        runner.start = [&](const QString&, const QStringList& a) {
            const QDateTime from = QDateTime::fromString(a.value(1), QStringLiteral("ddMMyyyyHHmmss"));
            QByteArray text;
            for (const auto& [t, line] : posSales)
                if (t >= from)
                    text += line;
            QFile f(a.value(3));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
            return qint64(1);
        };
        SourcesFromTheStart sources(*dm, runner);
        sources.cofaActivo = true;
        sources.pos = settings;
        sources.wholesalerSales = wholesalerSales;
        return ImportarDispensaciones(*dm, ana, sources, now);
    };
    const auto stock = [&] {
        QStringList out;
        for (const QVariantMap& r :
             rows(QStringLiteral("SELECT Lote, COUNT(*) AS N FROM Inventario WHERE idPaciente = :p "
                                 "GROUP BY Lote ORDER BY Lote"),
                  {{QStringLiteral("p"), ana}}))
            out << r.value("Lote").toString() + u':' + r.value("N").toString();
        return out.join(u' ').toStdString();
    };
    const auto mark = [&] {
        return dbToDateTime(value(QStringLiteral("SELECT FIntefaceTer FROM Paciente WHERE idPaciente = :p"),
                                  {{QStringLiteral("p"), ana}}));
    };

    sell(t1, QStringLiteral("L1"), QStringLiteral("W1"));
    import(QDateTime(day, QTime(11, 0)));
    EXPECT_EQ(stock(), "L1:1 W1:1");
    const QDateTime firstMark = mark();
    ASSERT_EQ(firstMark, t1.addSecs(1));

    // Next import: a new sale, and another customer's leftover file whose
    // bad line is older than the mark.
    sell(t2, QStringLiteral("L2"), QStringLiteral("W2"));
    sales(QStringLiteral("leftover.txt"), "A;" + stamp(t0) + ";87654321X;700001;L9;0;;\r\n");
    ImportResult r = import(QDateTime(day, QTime(16, 0)));
    EXPECT_EQ(r.salesNotStored.size(), 2); // the file kept aside, and its line
    EXPECT_EQ(stock(), "L1:1 L2:1 W1:1 W2:1");
    EXPECT_GE(mark(), firstMark) << mark().toString().toStdString();

    // And the one after: nothing is booked again.
    r = import(QDateTime(day, QTime(17, 0)));
    EXPECT_TRUE(r.salesNotStored.isEmpty()) << r.salesNotStored.join('|').toStdString();
    EXPECT_EQ(stock(), "L1:1 L2:1 W1:1 W2:1");
    EXPECT_GE(mark(), firstMark);
}

// Sales still waiting in IntCargaFic (an import that failed after storing
// them) are not stored again when the program sends them again; a line more
// of the same sale is one sale more.
TEST_F(PointOfSaleTest, ASaleSentAgainBeforeItIsTakenIsStoredOnce)
{
    settings.nixfarma = true;
    const QByteArray line = "A;20240309101500;12345678Z;700001;L1;0;;1\r\n";
    const struct {
        QByteArray file;
        int held;
    } sends[] = {{line + line, 2}, {line + line, 2}, {line, 2}, {line + line + line, 3}};
    for (const auto& send : sends) {
        SCOPED_TRACE(send.file.count('\n'));
        sales(QStringLiteral("ventasPaci.txt"), send.file);
        PosRunner runner = idle();
        const PosImport r = ImportarVentasFarmacia(*dm, settings, runner, ana, QString(), QString(), QString());
        EXPECT_TRUE(r.failures.isEmpty()) << r.failures.join('|').toStdString();
        EXPECT_EQ(count(QStringLiteral("IntCargaFic")), send.held);
    }
}

TEST_F(PointOfSaleTest, SalesOfThePeriodBecomeOneLinePerProductAndBatch)
{
    const auto sale = [this](const QDateTime& when, int qty) {
        insert(QStringLiteral("IntCargaFic"),
               {{QStringLiteral("IDPaciente"), ana},
                {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
                {QStringLiteral("IDMedicamento"), QStringLiteral("7000013")},
                {QStringLiteral("Cantidad"), qty},
                {QStringLiteral("Lote"), QStringLiteral("L1")},
                {QStringLiteral("Nserie"), QString()},
                {QStringLiteral("FVenta"), when},
                {QStringLiteral("FCaducidad"), QDate(2500, 12, 31)},
                {QStringLiteral("iTrata"), false}});
    };
    sale(QDateTime(QDate(2024, 3, 5), QTime(9, 0)), 2);
    sale(QDateTime(QDate(2024, 3, 6), QTime(9, 0)), 3);
    sale(QDateTime(QDate(2024, 4, 6), QTime(9, 0)), 4);
    MemTable lines;
    Cofares_DefLineasFields(lines);
    CargarVentasPaciente(*dm, ana, QStringLiteral("12345678z"), lines, QDateTime(QDate(2024, 3, 31), QTime(23, 59)),
                         QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    ASSERT_EQ(lines.rowCount(), 1);
    EXPECT_EQ(lines.value(0, QStringLiteral("iUnidades")).toInt(), 5);
    EXPECT_EQ(lines.value(0, QStringLiteral("FVenta")).toDateTime(), QDateTime(QDate(2024, 3, 6), QTime(9, 0)));
    EXPECT_EQ(lines.value(0, QStringLiteral("nomArticulo")).toString(), QStringLiteral("ENALAPRIL 5 MG"));
    EXPECT_EQ(lines.value(0, QStringLiteral("RefPaciente")).toString(), QStringLiteral("R1"));
    // The April sale waits for its own period.
    EXPECT_EQ(count(QStringLiteral("IntCargaFic")), 1);
}

TEST_F(PointOfSaleTest, TheProgramLeavesItsSalesAndAProgramThatOutlivesTheBoundIsLeft)
{
    settings.nixfarma = true;
    settings.runprog = QStringLiteral(QORV_TEST_DATA_DIR "/exchange/qpos_w.sh");
    // A program that ends is waited for: a bound that only a fault reaches,
    // however slow the machine is to start it.
    settings.waitSeconds = test::faultLimitMs() / 1000;
    PosRunner runner = defaultPosRunner();
    // How often the wait looks at the program, not how long it waits.
    runner.pause = [] { QThread::msleep(50); };
    PosImport r = ImportarVentasFarmacia(*dm, settings, runner, ana, QStringLiteral("01032024000000"),
                                         QStringLiteral("31032024000000"), QStringLiteral("12345678Z"));
    EXPECT_EQ(r.wait, PosWait::Ended);
    EXPECT_EQ(r.linesStored, 1);
    EXPECT_EQ(count(QStringLiteral("IntCargaFic")), 1);

    settings.runprog = QStringLiteral(QORV_TEST_DATA_DIR "/exchange/qpos_l.sh");
    settings.waitSeconds = 1;
    runner = defaultPosRunner();
    qint64 clock = 0;
    runner.elapsedMs = [&clock] { return clock; };
    runner.pause = [&clock] { clock += 400; };
    r = ImportarVentasFarmacia(*dm, settings, runner, ana, QString(), QString(), QStringLiteral("X"));
    if (runner.lastPid > 0)
        ::kill(pid_t(runner.lastPid), SIGTERM);
    EXPECT_EQ(r.wait, PosWait::TimedOut);

    bool cancel = true;
    settings.nixfarma = false;
    runner = defaultPosRunner();
    runner.cancelled = [&cancel] { return cancel; };
    EXPECT_EQ(EjecutarProgramaInterfase(settings, runner), PosWait::Cancelled);
    if (runner.lastPid > 0)
        ::kill(pid_t(runner.lastPid), SIGTERM);
}

} // namespace
} // namespace qorv::test
