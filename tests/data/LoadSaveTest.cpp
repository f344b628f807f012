/*
 * Saves medication loads into a test database and checks the stored header, lines, stock,
 * treatment counters, signature and cloud outbox against numbers worked out by hand. A test
 * creates the patient, which also selects it, then adds treatment lines and stock, fills a
 * TRecarga with doses and calls guardar, which passes it to RecargaSave. Results are read back
 * with LeerCargaGuardada or plain SQL, not just taken from the object that was saved. Failure and
 * refusal tests compare a text dump of the tables from before and after, so a partial write shows
 * up. The closing test takes its doses from the planner instead of building them by hand.
 */
#include "LoadSaveTestSupport.h"

#include "data/CloudOutbox.h"
#include "data/LoadExport.h"
#include "data/LoadPlanning.h"
#include "data/LoadRead.h"
#include "data/LoadSave.h"
#include "data/Signature.h"
#include "support/data/OtherWorkstation.h"

#include <QDateTime>

namespace qorv::test {
namespace {

// The shared guardar ends a load six days after its start, so kFin has to stay at kInicio plus six
// or the FechaFin check breaks.
const QDate kInicio(2024, 3, 4); // a Monday
const QDate kFin(2024, 3, 10);

// Adds a fixed signature to the shared set-up, so these saves go through signing and a test can
// look at what was offered to the signer.
class RecargaSaveTest : public LoadSaveTest {
protected:
    // Hides the base guardar and puts the error first, because most tests here keep the start
    // date. Passing an error pointer means the test judges the outcome itself; without one the
    // base helper reports a failure when no load id comes back.
    int guardar(TRecarga& r, QString* error = nullptr, const std::function<void(const QString&)>& paso = {},
                bool grupo = false, const QDate& inicio = kInicio)
    {
        return LoadSaveTest::guardar(r, inicio, error, paso, grupo, &firma);
    }
    // Answers with this text and remembers the last request and the number of requests. The text
    // must match the one the read-back checks expect.
    FixedSignature firma{QStringLiteral("FIRMA-SVG")};
};

// Looks a column up without regard to case, since the tests write names such as BNCorreAno and
// IDRECARGA in mixed spellings that need not match the driver's.
QVariant col(const QVariantMap& m, const char* n)
{
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        if (it.key().compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return it.value();
    // A missing column is reported but does not stop the test, so the caller goes on with an
    // invalid QVariant, which converts to 0 or an empty string. Without this report, a check that
    // expects 0 would pass on a misspelt name.
    ADD_FAILURE() << "no column " << n;
    return {};
}

TEST_F(RecargaSaveTest, SavesHeaderLinesSignatureAuditAndCounterAndReadsThemBack)
{
    // DeviceToma 1 is expected back as idTipoBlister 1, and PrimeraToma 2 under its own name. The
    // last load number of 4 comes from the helper, hence refRecarga 5 below.
    const int pac = paciente({{QStringLiteral("DeviceToma"), 1}, {QStringLiteral("PrimeraToma"), 2}});
    const int l1 = lineaSpd(pac, 100, 30);
    const int l3 = lineaSpd(pac, 300, 5);
    // The 20 tablets cover both doses of medication 100: 14 for the blister and 1 for the fifth
    // take, leaving 5. Medication 300 gets no stock on purpose.
    const int s1 = stock(pac, 100, 20, QStringLiteral("L1"), QDate(2025, 6, 30));
    // Taken after the set-up, so that the check further down measures the rows added by the save
    // alone.
    const int lopdAntes = count(QStringLiteral("LOPD_Auditoria"));

    TRecarga r;
    r.Notas = QStringLiteral("nota");
    r.Humedad = 45;
    r.Temperatura = 22;
    r.BlisterLote = QStringLiteral("BL-9");
    r.toma = 0;
    r.FormaBlister = 1;
    TDosisPtr d1 = dosis(r, 100, l1, celdas(1, true));
    d1->PosologiaEtiqueta = QStringLiteral("1 desayuno, 1 cena");
    d1->HorasToma = QStringLiteral("08:00|20:00");
    d1->iaviso = 2;
    d1->laviso = QStringLiteral("tomar con agua");
    d1->iavisoMP = true;
    d1->Ttrata_fin = QStringLiteral("31/12/2024");
    // Not blistered and with empty cells, so its amount cannot come from the cells; it is the
    // TotalPills of 2 set next that ends up in CANTIDAD.
    TDosisPtr d3 = dosis(r, 300, l3, celdas(0), Fraction::whole(), false, QStringLiteral("VENTOLIN INHALADOR"));
    d3->TotalPills = 2;
    // A single tablet in the fourth cell, the last take of the first day. Marked as toma5, it
    // stays a line of its own although medication and treatment line equal those of d1.
    TDosisPtr d5 = dosis(r, 100, l1, QStringLiteral("0;0;0;1;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;"));
    d5->toma5 = true;

    QString error;
    // The second of slack keeps the comparison with FechaRealizado valid if the database stores
    // the time without fractions.
    const QDateTime antes = QDateTime::currentDateTime().addSecs(-1);
    const int id = guardar(r, &error);
    ASSERT_GT(id, 0) << error.toStdString();
    EXPECT_EQ(r.IDRecarga, id);

    const StoredLoad c = LeerCargaGuardada(*dm, id);
    const QVariantMap& h = c.cabecera;
    EXPECT_EQ(col(h, "idPaciente").toInt(), pac);
    EXPECT_EQ(col(h, "refRecarga").toInt(), 5);
    EXPECT_GE(dbToDateTime(col(h, "FechaRealizado")), antes);
    EXPECT_EQ(dbToDate(col(h, "FechaInicio")), kInicio);
    EXPECT_EQ(dbToDate(col(h, "FechaFin")), kFin);
    EXPECT_EQ(col(h, "Estado").toInt(), 0);
    EXPECT_EQ(col(h, "idTipoBlister").toInt(), 1);
    EXPECT_EQ(col(h, "PrimeraToma").toInt(), 2);
    EXPECT_EQ(col(h, "idTratamiento").toInt(), 0);
    EXPECT_EQ(col(h, "Notas").toString(), QStringLiteral("nota"));
    EXPECT_EQ(col(h, "Humedad").toInt(), 45);
    EXPECT_EQ(col(h, "Temperatura").toInt(), 22);
    EXPECT_EQ(col(h, "BlisterLote").toString(), QStringLiteral("BL-9"));
    EXPECT_EQ(col(h, "Toma").toInt(), 0);
    EXPECT_EQ(col(h, "FormaBlister").toInt(), 1);
    EXPECT_EQ(col(h, "idUsuario").toInt(), dm->Usuario()->id);
    EXPECT_EQ(col(h, "TomasRetornadas").toInt(), 0);
    EXPECT_EQ(col(h, "ComprimidosRetornados").toInt(), 0);
    EXPECT_EQ(col(h, "LEntrega").toInt(), 1);
    // The pick-up date is counted from today, not from the load's start: it is the first matching
    // weekday from today on, today included, so it lies less than seven days ahead.
    const QDate recogida = dbToDate(col(h, "FechaRecogida"));
    EXPECT_EQ(recogida.dayOfWeek(), 3); // DEntrega 3 = Wednesday (0 Sunday)
    EXPECT_GE(recogida, QDate::currentDate());
    EXPECT_LT(recogida, QDate::currentDate().addDays(7));
    // Two-digit year of the start date, 2024 giving 24. Both yearly counters start at 1 because
    // the database holds no earlier load.
    EXPECT_EQ(col(h, "Bano").toInt(), 24);
    EXPECT_EQ(col(h, "BNCorreAno").toInt(), 1);
    EXPECT_EQ(col(h, "BNcorreAnoFarma").toInt(), 1);
    EXPECT_FALSE(col(h, "BFRefRecarga").toString().isEmpty());
    EXPECT_EQ(col(h, "Medico_nom").toString(), QStringLiteral("Dr. Gil"));
    EXPECT_EQ(col(h, "Medico_telef").toString(), QStringLiteral("912345678"));
    // One dose with iavisoMP is enough to set the header's flag; d3 and d5 leave it unset.
    EXPECT_EQ(col(h, "IAvisoMP").toInt(), 1);
    EXPECT_EQ(col(h, "IAvisoBli").toInt(), 0);
    // Only the blistered dose counts as used cells. The fifth take's tablet in the fourth cell and
    // the inhaler are left out, so the string equals the cells of d1.
    EXPECT_EQ(col(h, "UsoAlveolo").toString(), celdas(1, true));

    // Patient counter, signature, access log.
    EXPECT_EQ(valor(QStringLiteral("SELECT NumeroUltimaCargaRealizada FROM Paciente WHERE idPaciente = :p"),
                    {{QStringLiteral("p"), pac}})
                  .toInt(),
              5);
    // The patient row keeps the start date of the load, not the day on which it was saved.
    EXPECT_EQ(dbToDate(valor(QStringLiteral("SELECT FechaUltimaCargaRealizada FROM Paciente WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), pac}})),
              kInicio);
    EXPECT_EQ(c.firmaPreparacion, QStringLiteral("FIRMA-SVG"));
    EXPECT_EQ(firma.ultimoTipo, FirmaTipoPreparacion);
    EXPECT_EQ(firma.ultimoFirmante, QStringLiteral("Ana Perez"));
    EXPECT_TRUE(firma.ultimaFirmaGuardada.isEmpty());
    // The signature binds the patient, the start date and each dose; the
    // load has no number yet when the pharmacist signs.
    for (const QString& campo :
         {QStringLiteral("\nload=0\n"), QStringLiteral("\npatient=%1\n").arg(pac), QStringLiteral("\nkind=2\n"),
          QStringLiteral("\ndate=2024-03-04T00:00:00\n"), QStringLiteral("\nline=100;"), QStringLiteral("\nline=300;")})
        EXPECT_TRUE(firma.ultimoRegistro.contains(campo)) << campo.toStdString();
    EXPECT_EQ(count(QStringLiteral("LOPD_Auditoria")), lopdAntes + 1);
    EXPECT_EQ(valor(QStringLiteral("SELECT Accion || '/' || Operacion || '/' || refPaciente FROM LOPD_Auditoria "
                                   "ORDER BY IdAudit DESC LIMIT 1"))
                  .toString(),
              QStringLiteral("SAVE LOAD DB/ALTA/") + QString::number(pac));

    // Lines: the blistered dose from lot L1, the inhaler and the fifth take
    // without a lot (no stock of 300; the fifth take drew on L1 too).
    ASSERT_EQ(c.lineas.size(), 3u);
    const QVariantMap& a = c.lineas[0];
    EXPECT_EQ(col(a, "IDRECARGA").toInt(), id);
    EXPECT_EQ(col(a, "IDMEDICAMENTO").toInt(), 100);
    // One tablet at breakfast and one at dinner over seven days make 14.
    EXPECT_DOUBLE_EQ(col(a, "CANTIDAD").toDouble(), 14.0);
    EXPECT_EQ(col(a, "DOSIS").toString(), celdas(1, true));
    EXPECT_EQ(col(a, "LOTE").toString(), QStringLiteral("L1"));
    EXPECT_EQ(dbToDate(col(a, "CADUCIDAD")), QDate(2025, 6, 30));
    EXPECT_EQ(col(a, "SPD").toInt(), 1);
    EXPECT_EQ(col(a, "MEDICAMENTO").toString(), QStringLiteral("MED 100"));
    EXPECT_EQ(col(a, "DESCRIPCION").toString(), QStringLiteral("COM BLANCA"));
    EXPECT_EQ(col(a, "POSOLOGIA").toString(), QStringLiteral("1 desayuno, 1 cena"));
    // Prescribed and loaded medication are the same here; they differ when stock of the same group
    // is used, as the merge test shows.
    EXPECT_EQ(col(a, "IDMEDICAMENTOR").toInt(), 100);
    EXPECT_EQ(col(a, "IDINVENTARIO").toInt(), s1);
    EXPECT_EQ(col(a, "HORASTOMA").toString(), QStringLiteral("08:00|20:00"));
    EXPECT_TRUE(col(a, "NSERIE").toString().isEmpty());
    EXPECT_EQ(col(a, "IAVISO").toInt(), 2);
    EXPECT_EQ(col(a, "LAVISO").toString(), QStringLiteral("tomar con agua"));
    EXPECT_EQ(col(a, "IAVISOMP").toInt(), 1);
    EXPECT_EQ(col(a, "IAVISOBLI").toInt(), 0);
    EXPECT_EQ(col(a, "TOMA5").toInt(), 0);
    EXPECT_EQ(col(a, "TTRATA_FIN").toString(), QStringLiteral("31/12/2024"));

    const QVariantMap& b = c.lineas[1];
    EXPECT_EQ(col(b, "IDMEDICAMENTO").toInt(), 300);
    EXPECT_EQ(col(b, "SPD").toInt(), 0);
    // Five asterisks and the year 2500 mark a line without a lot, and IDINVENTARIO stays 0 because
    // no stock row was drawn on.
    EXPECT_EQ(col(b, "LOTE").toString(), QStringLiteral("*****"));
    EXPECT_EQ(dbToDate(col(b, "CADUCIDAD")), QDate(2500, 12, 31));
    EXPECT_DOUBLE_EQ(col(b, "CANTIDAD").toDouble(), 2.0);
    EXPECT_EQ(col(b, "IDINVENTARIO").toInt(), 0);
    EXPECT_EQ(col(b, "POSOLOGIA").toString(), QStringLiteral("1-0-1-0"));

    const QVariantMap& e = c.lineas[2];
    EXPECT_EQ(col(e, "TOMA5").toInt(), 1);
    EXPECT_EQ(col(e, "LOTE").toString(), QStringLiteral("L1"));
    EXPECT_DOUBLE_EQ(col(e, "CANTIDAD").toDouble(), 1.0);

    // Stock consumed (14 + 1) and the treatment counters with it.
    EXPECT_DOUBLE_EQ(cantidadStock(s1), 5.0);
    // The treatment line drops by what both doses of medication 100 used: 30 - 14 - 1 = 15.
    EXPECT_DOUBLE_EQ(
        valor(QStringLiteral("SELECT Cantidad FROM SPD WHERE id = :i"), {{QStringLiteral("i"), l1}}).toDouble(), 15.0);
    // The dose object holds the amount left right after its own 14 tablets, 30 - 14 = 16, before
    // the fifth take is counted.
    EXPECT_DOUBLE_EQ(d1->AvailablePills, 16.0);
    // The treatment counter goes down even though no stock was found for the inhaler: 5 - 2 = 3.
    EXPECT_DOUBLE_EQ(
        valor(QStringLiteral("SELECT Cantidad FROM SPD WHERE id = :i"), {{QStringLiteral("i"), l3}}).toDouble(), 3.0);

    // Read back into a load object.
    TRecarga leida;
    RecargaLoad(*dm, id, leida);
    EXPECT_EQ(leida.idPaciente, pac);
    EXPECT_EQ(leida.FechaInicio, kInicio);
    EXPECT_EQ(leida.Notas, QStringLiteral("nota"));
    ASSERT_EQ(leida.DosisCount(), 3);
    EXPECT_EQ(leida.GetDosis(0)->strDosis, celdas(1, true));
    EXPECT_EQ(leida.GetDosis(0)->Lote, QStringLiteral("L1"));
    EXPECT_EQ(leida.GetDosis(0)->TotalPills, 14);
    // Loading an id that does not exist must throw rather than hand back an empty or stale load.
    EXPECT_THROW(RecargaLoad(*dm, id + 100, leida), DatabaseError);
}

// The rows are saved in order and build on one another. Moving to 2025 restarts both yearly
// counters at 1, while refRecarga runs on per patient: a goes 5, 6, 7, 8 and b starts at 5 from
// its own stored 4.
TEST_F(RecargaSaveTest, YearlyNumbersCountPerPatientAndPharmacyAndRestartEachYear)
{
    const int a = paciente();
    const int b = paciente({{QStringLiteral("refPaciente"), QStringLiteral("P-18")}});
    struct Caso {
        int pac;
        QDate inicio;
        int ano, correPaciente, correFarmacia, ref;
    };
    // The third row tells the two counters apart: the first load of b is number 1 for the patient
    // but number 3 for the pharmacy.
    const Caso casos[] = {
        {a, QDate(2024, 3, 4), 24, 1, 1, 5},  {a, QDate(2024, 3, 11), 24, 2, 2, 6},
        {b, QDate(2024, 3, 11), 24, 1, 3, 5}, {a, QDate(2024, 3, 18), 24, 3, 4, 7},
        {a, QDate(2025, 1, 6), 25, 1, 1, 8},
    };
    for (const Caso& c : casos) {
        // The save works for the patient currently selected, and creating b left b selected, so
        // the right one has to be chosen before each load.
        ASSERT_TRUE(dm->Paciente_SelByID(QString::number(c.pac)));
        TRecarga r;
        dosis(r, 100, 0, celdas(1));
        const int id = guardar(r, nullptr, {}, false, c.inicio);
        ASSERT_GT(id, 0);
        const StoredLoad g = LeerCargaGuardada(*dm, id);
        EXPECT_EQ(col(g.cabecera, "Bano").toInt(), c.ano);
        EXPECT_EQ(col(g.cabecera, "BNCorreAno").toInt(), c.correPaciente) << c.inicio.toString().toStdString();
        EXPECT_EQ(col(g.cabecera, "BNcorreAnoFarma").toInt(), c.correFarmacia);
        EXPECT_EQ(col(g.cabecera, "refRecarga").toInt(), c.ref);
    }
    // These return the number the next load would get: a has three loads in 2024, so 4; b has none
    // in 2025, so 1; the pharmacy has four in 2024, so 5, and none in 2023, so 1.
    EXPECT_EQ(Get_Recarga_Vcorre_ano(*dm, a, 24), 4);
    EXPECT_EQ(Get_Recarga_Vcorre_ano(*dm, b, 25), 1);
    EXPECT_EQ(Get_Recarga_Vcorre_ano_Farma(*dm, 24), 5);
    EXPECT_EQ(Get_Recarga_Vcorre_ano_Farma(*dm, 23), 1);
}

// Lines of a saved load as "lot:quantity" in line order.
QStringList lineasLote(TDM& dm, int id)
{
    QStringList out;
    // One entry per stored line, so a dose split over two lots gives two entries. Whole quantities
    // print without decimals, as in L1:10.
    for (const QVariantMap& l : LeerCargaGuardada(dm, id).lineas)
        out << col(l, "LOTE").toString() + u':' + QString::number(col(l, "CANTIDAD").toDouble());
    return out;
}

// A lot gives up whole portions only. From 5.3 tablets ten halves can be taken, which is 5.0, and
// the last four halves come from L2, leaving 4.0 - 2.0 = 2.0 there.
TEST_F(RecargaSaveTest, StockIsTakenLotByLotInWholePortions)
{
    const int pac = paciente();
    const int l = lineaSpd(pac, 100, 20);
    const int s1 = stock(pac, 100, 5.3, QStringLiteral("L1"), QDate(2025, 1, 31));
    const int s2 = stock(pac, 100, 4.0, QStringLiteral("L2"), QDate(2025, 2, 28));
    TRecarga r;
    dosis(r, 100, l, celdas(2), Fraction::half()); // 14 halves = 7 tablets
    const int id = guardar(r);
    ASSERT_GT(id, 0);
    // CANTIDAD counts cells (halves); each lot's line holds the cells it filled.
    EXPECT_EQ(lineasLote(*dm, id), (QStringList{QStringLiteral("L1:10"), QStringLiteral("L2:4")}));
    const StoredLoad g = LeerCargaGuardada(*dm, id);
    // The cells are shared out in day order: L1 fills two halves a day for the first five days, L2
    // the sixth and seventh.
    EXPECT_EQ(col(g.lineas[0], "DOSIS").toString(), celdas(2, false, 5));
    EXPECT_EQ(col(g.lineas[1], "DOSIS").toString(),
              QStringLiteral("0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;2;0;0;0;2;0;0;0;"));
    EXPECT_NEAR(cantidadStock(s1), 0.3, 1e-9); // not a whole half: kept
    EXPECT_DOUBLE_EQ(cantidadStock(s2), 2.0);
    // The treatment counter is kept in tablets, not in cells: 14 halves take 7 off the 20.
    EXPECT_DOUBLE_EQ(
        valor(QStringLiteral("SELECT Cantidad FROM SPD WHERE id = :i"), {{QStringLiteral("i"), l}}).toDouble(), 13.0);
}

// Every case loads seven cells of one portion, so the quantities of its lines add up to 7. The
// cases vary the stock, its expiry, the portion size and whether stock is managed at all.
TEST_F(RecargaSaveTest, StockEdgeCases)
{
    struct Caso {
        const char* nombre;
        // Left empty, the column is not written and keeps the default of the patient row.
        std::optional<int> iconInven;
        std::vector<std::tuple<double, const char*, QDate>> filas; // quantity, lot, expiry
        Fraction porcion;
        QStringList lineas;
        // Quantity expected to be left in each stock row, in the order of filas. An empty list
        // means that no row of the patient may remain.
        std::vector<double> restos;
    };
    // The third case uses up its 4 tablets and writes 3 cells without a lot. In the last one a
    // single tablet gives exactly three thirds; a rounding error there would leave one cell short
    // or a crumb in stock.
    const std::vector<Caso> casos = {
        {"expired the day before is skipped, expiring on the start day is used",
         std::nullopt,
         {{10, "VIEJO", kInicio.addDays(-1)}, {10, "HOY", kInicio}},
         Fraction::whole(),
         {QStringLiteral("HOY:7")},
         {10, 3}},
        {"only less than a portion: no-lot line for all",
         std::nullopt,
         {{0.3, "MIGA", QDate(2025, 1, 1)}},
         Fraction::half(),
         {QStringLiteral("*****:7")},
         {0.3}},
        {"not enough stock: the rest without a lot",
         std::nullopt,
         {{4, "L1", QDate(2025, 1, 1)}},
         Fraction::whole(),
         {QStringLiteral("L1:4"), QStringLiteral("*****:3")},
         {}},
        {"stock not managed: nothing taken",
         0,
         {{10, "L1", QDate(2025, 1, 1)}},
         Fraction::whole(),
         {QStringLiteral("*****:7")},
         {10}},
        {"thirds stay exact",
         std::nullopt,
         {{1, "T", QDate(2025, 1, 1)}},
         Fraction::third(),
         {QStringLiteral("T:3"), QStringLiteral("*****:4")},
         {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        QVariantMap more{{QStringLiteral("refPaciente"), QString::fromLatin1(c.nombre).left(40)}};
        if (c.iconInven)
            more.insert(QStringLiteral("IConInven"), *c.iconInven);
        // A new patient for each case, so stock left over from one cannot feed the next.
        const int pac = paciente(more);
        const int l = lineaSpd(pac, 100, 50);
        std::vector<int> ids;
        for (const auto& [q, lote, cad] : c.filas)
            ids.push_back(stock(pac, 100, q, QString::fromLatin1(lote), cad));
        TRecarga r;
        dosis(r, 100, l, celdas(1), c.porcion); // 7 cells of one portion
        const int id = guardar(r);
        ASSERT_GT(id, 0);
        QStringList got = lineasLote(*dm, id);
        for (QString& g : got)
            g = g.left(14);
        EXPECT_EQ(got, c.lineas);
        for (size_t i = 0; i < c.restos.size(); ++i)
            EXPECT_NEAR(cantidadStock(ids[i]), c.restos[i], 1e-9) << i;
        // A lot that is used up has its row deleted, not set to zero, which is why the rows are
        // counted instead of reading a quantity by id.
        if (c.restos.empty()) {
            EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM Inventario WHERE idPaciente = :p"),
                            {{QStringLiteral("p"), pac}})
                          .toInt(),
                      0);
        }
        // With stock management off, the treatment counter is left alone as well, not just the
        // lots.
        if (c.iconInven) {
            EXPECT_DOUBLE_EQ(
                valor(QStringLiteral("SELECT Cantidad FROM SPD WHERE id = :i"), {{QStringLiteral("i"), l}}).toDouble(),
                50);
        }
    }
}

// The stock is read for the patient and every related patient in one list:
// with three of them (the read's list longer than the patients), a lot only
// the last relative holds is found.
TEST_F(RecargaSaveTest, StockOfTheLastOfSeveralRelatedPatientsIsTaken)
{
    const QVariantMap familia{{QStringLiteral("CodRelPaci"), QStringLiteral("FAM1")}};
    const int pac = paciente(familia);
    // Added with addPatient because paciente would also select the relative, and the load would
    // then be saved for that person.
    addPatient(QStringLiteral("Jose Lopez"), familia);
    const int ultimo = addPatient(QStringLiteral("Ana Lopez"), familia);
    const int lote = stock(ultimo, 100, 20, QStringLiteral("R3"), QDate(2025, 1, 1));
    TRecarga r;
    dosis(r, 100, 0, celdas(1));
    const int id = guardar(r);
    ASSERT_GT(id, 0) << pac;
    EXPECT_EQ(lineasLote(*dm, id), QStringList{QStringLiteral("R3:7")});
    // The seven tablets come off the relative's own stock row: 20 - 7 = 13.
    EXPECT_EQ(cantidadStock(lote), 13.0);
}

TEST_F(RecargaSaveTest, EqualDosesMergeIntoOneLineAndGroupStockNeedsTheFlag)
{
    const int pac = paciente();
    insert(QStringLiteral("MediAgru"), {{QStringLiteral("IDMedAgru"), QStringLiteral("G1")}});
    // Puts the prescribed medication 100 and medication 400, the only one in stock, into the same
    // group.
    dm->mainDb().exec(QStringLiteral("UPDATE Medicamento SET IdMedAgru = 'G1' WHERE idMedicamento IN (100, 400)"));
    stock(pac, 400, 30, QStringLiteral("GEN"), QDate(2025, 1, 1));
    {
        TRecarga r;
        dosis(r, 100, 0, celdas(1));
        dosis(r, 100, 0, celdas(1));
        const int id = guardar(r);
        // Two equal doses of 7 become one line of 14. Without the group flag the stock of
        // medication 400 is ignored, so all 30 tablets are still there for the second save.
        EXPECT_EQ(lineasLote(*dm, id), QStringList{QStringLiteral("*****:14")});
    }
    {
        TRecarga r;
        dosis(r, 100, 0, celdas(1));
        const int id = guardar(r, nullptr, {}, true);
        EXPECT_EQ(lineasLote(*dm, id), QStringList{QStringLiteral("GEN:7")});
        // The pack loaded is the group's other brand: the line names it
        // (labels print it), not the prescribed medication.
        EXPECT_EQ(col(LeerCargaGuardada(*dm, id).lineas[0], "IDMEDICAMENTOR").toInt(), 400);
        EXPECT_EQ(col(LeerCargaGuardada(*dm, id).lineas[0], "IDMEDICAMENTO").toInt(), 100);
    }
}

// Makes the save throw just before each named step in turn and demands an unchanged dump. A name
// the save did not announce would let it succeed, so the check for -1 also proves that the step is
// reached.
TEST_F(RecargaSaveTest, AFailureAtAnyStepLeavesTheDatabaseAsItWas)
{
    const int pac = paciente({{QStringLiteral("PacienteWEB"), 1}});
    const int l = lineaSpd(pac, 100, 20);
    // Seven tablets need both lots, 5 from L1 and 2 from L2, so a failure in the later steps has
    // more than one stock change to undo.
    stock(pac, 100, 5, QStringLiteral("L1"), QDate(2025, 1, 1));
    stock(pac, 100, 5, QStringLiteral("L2"), QDate(2025, 2, 1));
    // The cloud connection has to be on, and the patient followed, for the outbox row to be part
    // of the transaction under test.
    ajustes.webActiva = true;
    ajustes.oFarmaciaWeb = QStringLiteral("1");
    const QString antes = volcado();
    for (const char* paso :
         {"contador", "cabecera", "firma", "auditoria", "inventario", "lineas", "uso", "nube", "commit"}) {
        SCOPED_TRACE(paso);
        TRecarga r;
        dosis(r, 100, l, celdas(1));
        dosis(r, 200, 0, celdas(1));
        QString error;
        const int id = guardar(r, &error, [&](const QString& p) {
            if (p == QLatin1String(paso))
                throw DatabaseError(QStringLiteral("disco lleno"));
        });
        EXPECT_EQ(id, -1);
        EXPECT_EQ(error, QStringLiteral("disco lleno"));
        // The object must not keep a number from the undone save, as a load that has one is
        // refused as already saved.
        EXPECT_EQ(r.IDRecarga, 0);
        EXPECT_EQ(volcado(), antes);
    }
    // And the same load saves once nothing fails, outbox row included.
    TRecarga r;
    dosis(r, 100, l, celdas(1));
    EXPECT_GT(guardar(r), 0);
    // Exactly one row, so none of the failed attempts left an outbox entry behind.
    EXPECT_EQ(count(QStringLiteral("RecargaSync")), 1);
}

// Each case is refused before the signature is requested, so nobody signs a load that cannot be
// saved. The messages are compared by a fragment, which leaves the rest of the wording free.
TEST_F(RecargaSaveTest, BadInputIsRefusedWithAClearErrorAndNothingWritten)
{
    const int pac = paciente();
    stock(pac, 100, 5, QStringLiteral("L1"), QDate(2025, 1, 1));
    const QString antes = volcado();
    struct Caso {
        const char* nombre;
        std::function<void(TRecarga&)> preparar;
        const char* mensaje;
    };
    const Caso casos[] = {
        {"no doses", [](TRecarga&) {}, "NO TIENE MEDICACION"},
        {"medication not in the catalogue", [](TRecarga& r) { dosis(r, 999, 0, celdas(1)); }, "CATALOGO"},
        {"one of three medications not in the catalogue",
         [](TRecarga& r) {
             dosis(r, 999, 0, celdas(1));
             dosis(r, 100, 0, celdas(1));
             dosis(r, 200, 0, celdas(1));
         },
         "CATALOGO"},
        {"lot vanished since planning", [](TRecarga& r) { dosis(r, 100, 0, celdas(1))->Lote = QStringLiteral("L9"); },
         "INVENTARIO"},
        {"saved already",
         [](TRecarga& r) {
             dosis(r, 100, 0, celdas(1));
             r.IDRecarga = 77;
         },
         "YA ESTA GUARDADA"},
        {"planned for another patient",
         [](TRecarga& r) {
             dosis(r, 100, 0, celdas(1));
             r.idPaciente = 987654;
         },
         "OTRO PACIENTE"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        TRecarga r;
        c.preparar(r);
        QString error;
        // Reset for each case, so the count of 0 below speaks for this save alone.
        firma.peticiones = 0;
        EXPECT_EQ(guardar(r, &error), -1);
        EXPECT_TRUE(error.contains(QLatin1String(c.mensaje))) << error.toStdString();
        EXPECT_EQ(firma.peticiones, 0);
        EXPECT_EQ(volcado(), antes);
    }
    // A second save of a load that was saved is refused too...
    TRecarga plan;
    // A dose that is not blistered and has no blister number set, unlike the two after it. With
    // empty cells, it takes its amount from TotalPills.
    TDosisPtr comun = dosis(plan, 300, 0, celdas(0), Fraction::whole(), false);
    dosis(plan, 100, 0, celdas(1))->NBlisterCarga = 1;
    dosis(plan, 200, 0, celdas(1))->NBlisterCarga = 2;
    comun->TotalPills = 1;
    TRecarga r;
    plan.CopyBlisterCarga(r, 1);
    ASSERT_GT(guardar(r), 0);
    const QString despues = volcado();
    QString error;
    EXPECT_EQ(guardar(r, &error), -1);
    EXPECT_EQ(volcado(), despues);
    // ...but the same object reused for the next blister saves that blister.
    plan.CopyBlisterCarga(r, 2);
    EXPECT_GT(guardar(r), 0);
}

// The patient pseudonymised at another workstation while this one held the
// load (the load screen open, the pharmacist signing): the save, checked
// inside its transaction, is refused as for a patient deleted outright, and
// no load is written to the row without a person.
TEST_F(RecargaSaveTest, ALoadForAPatientPseudonymisedElsewhereMeanwhileIsRefusedAndWritesNothing)
{
    const int pac = paciente();
    stock(pac, 100, 30, QStringLiteral("L1"), QDate(2025, 1, 1));
    OtherWorkstation otro;
    TRecarga r;
    dosis(r, 100, 0, celdas(1));
    QString error;
    {
        // Runs the update when the save opens its transaction, after the patient was selected
        // here. The selected patient still looks active, so only a check against the database
        // inside the transaction can notice the change.
        AtNextBegin entre(dm->mainDb(), [&] {
            otro.exec(QStringLiteral("UPDATE Paciente SET Iactivo = 2, NumeroUltimaCargaRealizada = 999999, "
                                     "Nombre = 'XXXXXXX XXXXXXX XXXXXXXXX' WHERE idPaciente = :p"),
                      {{QStringLiteral("p"), pac}});
        });
        EXPECT_EQ(guardar(r, &error), -1);
        // Without this the test could pass although the other workstation's update never ran.
        EXPECT_TRUE(entre.fired());
    }
    EXPECT_TRUE(error.contains(QStringLiteral("ELIMINADO EN OTRO PUESTO"))) << error.toStdString();
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM Recarga")).toInt(), 0);
    EXPECT_EQ(valor(QStringLiteral("SELECT CantidadRestante FROM Inventario WHERE idPaciente = :p"),
                    {{QStringLiteral("p"), pac}})
                  .toDouble(),
              30.0);
    // The other workstation's value survives; had the save gone on, it would have replaced it with
    // its own load number.
    EXPECT_EQ(valor(QStringLiteral("SELECT NumeroUltimaCargaRealizada FROM Paciente WHERE idPaciente = :p"),
                    {{QStringLiteral("p"), pac}})
                  .toInt(),
              999999);
}

// An outbox row needs three things together: the web setting on, oFarmaciaWeb other than 0 and
// PacienteWEB set on the patient. The loop below switches off one at a time and expects no further
// row.
TEST_F(RecargaSaveTest, CloudPatientsGetAnOutboxSnapshot)
{
    int avisos = 0;
    avisoNube = [&] { ++avisos; };
    const int web = paciente(
        {{QStringLiteral("PacienteWEB"), 1}, {QStringLiteral("DeviceToma"), 1}, {QStringLiteral("PrimeraToma"), 1}});
    ajustes.webActiva = true;
    ajustes.oFarmaciaWeb = QStringLiteral("1");
    TRecarga r;
    r.Notas = QStringLiteral("n");
    dosis(r, 100, 0, celdas(1));
    const int id = guardar(r);
    ASSERT_GT(id, 0);
    const auto rows = dm->rows(QStringLiteral("SELECT * FROM RecargaSync"));
    ASSERT_EQ(rows.size(), 1u);
    const QVariantMap& s = rows.front();
    EXPECT_EQ(col(s, "idRecargaRel").toInt(), id);
    EXPECT_EQ(col(s, "idPaciente").toInt(), web);
    EXPECT_EQ(col(s, "Sincronizado").toInt(), 0);
    EXPECT_EQ(col(s, "idTipoBlister").toInt(), 1);
    EXPECT_EQ(col(s, "PrimeraToma").toInt(), 1);
    EXPECT_EQ(col(s, "refRecarga").toInt(), 5);
    EXPECT_EQ(col(s, "UsoAlveolo").toString(), celdas(1));
    EXPECT_EQ(col(s, "Notas").toString(), QStringLiteral("n"));
    EXPECT_EQ(col(s, "BNCorreAno").toInt(), 1);
    // The notice to the background posting goes out once for the one load queued so far.
    EXPECT_EQ(avisos, 1);

    // Off when the pharmacy is not connected or the patient is not followed.
    for (const auto& [webOn, farmacia, paci] :
         {std::tuple{false, "1", 1}, std::tuple{true, "0", 1}, std::tuple{true, "1", 0}}) {
        ajustes.webActiva = webOn;
        ajustes.oFarmaciaWeb = QString::fromLatin1(farmacia);
        // Creates and selects another patient, so the saves in this loop do not add loads to the
        // web patient refreshed later.
        paciente({{QStringLiteral("PacienteWEB"), paci}});
        TRecarga o;
        dosis(o, 100, 0, celdas(1));
        ASSERT_GT(guardar(o), 0);
    }
    EXPECT_EQ(count(QStringLiteral("RecargaSync")), 1);
    // The callback refers to the local counter, so it is dropped before the test body ends and the
    // counter with it.
    avisoNube = {};

    // A refresh copies the stored row of the latest load with a cloud token.
    dm->mainDb().exec(QStringLiteral("UPDATE Recarga SET idWEBRecarga = 'tok' WHERE idRecarga = ")
                      + QString::number(id));
    RecargaSyncUpd(*dm, web);
    EXPECT_EQ(count(QStringLiteral("RecargaSync")), 2);
    // No patient has this id, so there is no load to copy and the outbox stays at two rows.
    RecargaSyncUpd(*dm, web + 50);
    EXPECT_EQ(count(QStringLiteral("RecargaSync")), 2);
}

} // namespace
} // namespace qorv::test

namespace qorv::test {
namespace {

// A load planned by the planner from the stored treatment and stock saves
// as planned: the planner's doses and the save's stock walk agree.
TEST_F(LoadSaveTest, APlannedLoadSavesWithItsStock)
{
    // Uses the base class, so this save runs without a signature request.
    const int pac = paciente();
    const int a = lineaSpd(pac, 100, 20, {{QStringLiteral("Dosis"), QStringLiteral("1-0-1-0:1")}});
    // Half a tablet written with a decimal comma, once a day: 7 halves, or 3.5 tablets, which
    // leaves 16.5 of the 20 in stock.
    lineaSpd(pac, 200, 20, {{QStringLiteral("Dosis"), QStringLiteral("0,5-0-0-0:1")}});
    const int s = stock(pac, 100, 20, QStringLiteral("L1"), QDate(2026, 1, 31));
    stock(pac, 200, 20, QStringLiteral("S1"), QDate(2026, 1, 31));
    TRecarga r;
    // The planned dates must be the ones guardar uses by default, 4 to 10 March, or plan and save
    // would cover different weeks.
    const PlanOutcome o = RecargaGetFromInventario(*dm, r, QDate(2024, 3, 4), QDate(2024, 3, 10), 0);
    ASSERT_TRUE(o.problems.empty()) << o.problems.front().reason.toStdString();
    ASSERT_GE(r.DosisCount(), 2);
    const int id = guardar(r);
    ASSERT_GT(id, 0);
    // One tablet twice a day for seven days takes 14 off the 20, in the stock here and in the
    // treatment line below.
    EXPECT_DOUBLE_EQ(cantidadStock(s), 6.0);
    EXPECT_DOUBLE_EQ(
        valor(QStringLiteral("SELECT SUM(CantidadRestante) FROM Inventario WHERE idMedicamento = 200")).toDouble(),
        16.5);
    EXPECT_DOUBLE_EQ(
        valor(QStringLiteral("SELECT Cantidad FROM SPD WHERE id = :i"), {{QStringLiteral("i"), a}}).toDouble(), 6.0);
    EXPECT_DOUBLE_EQ(valor(QStringLiteral("SELECT SUM(CANTIDAD) FROM RecargaLinea WHERE IDRECARGA = :r"),
                           {{QStringLiteral("r"), id}})
                         .toDouble(),
                     21.0); // cells: 14 whole tablets and 7 halves
}

} // namespace
} // namespace qorv::test
