/*
 * Checks how the stored lines of a load become the tables the labels are printed from: the load's
 * rows, the medication outside the blister, the stock rows and the contents of each cell. A test
 * writes lines with linea, or saves a dose with guardar, and then cargar runs the three loaders
 * over the load whose id is in carga. The results stay in the fixture's rec, otros, inv and det,
 * and celda turns one cell into short text to compare. The merge test stands apart: it fills its
 * own table in memory and reads no load.
 */
#include "LoadSaveTestSupport.h"

#include "data/LabelInput.h"
#include "data/Layouts.h"

namespace qorv::test {
namespace {

// Loads written line by line (as the save and the lots rewrite leave them)
// and read back into the label tables.
class LabelInputTest : public LoadSaveTest {
protected:
    void SetUp() override
    {
        LoadSaveTest::SetUp();
        pac = paciente();
        // The load belongs to the patient just created, so the order matters. A test may point
        // carga at another load later; linea and cargar use whatever value it has then.
        carga = addLoad(pac);
        ajustes.iprintv16 = 0;
    }
    // Stores one line in the load that carga names. FCADUCIDAD is not among the defaults, so
    // unless a test passes it, the printed expiry has to come from CADUCIDAD.
    int linea(int med, double cantidad, const QString& dosis, const QString& lote, const QDate& cad,
              const QVariantMap& more = {})
    {
        QVariantMap v{{QStringLiteral("IDRECARGA"), carga},
                      {QStringLiteral("IDMEDICAMENTO"), med},
                      {QStringLiteral("IDMEDICAMENTOR"), med},
                      {QStringLiteral("CANTIDAD"), cantidad},
                      {QStringLiteral("DOSIS"), dosis},
                      {QStringLiteral("LOTE"), lote},
                      {QStringLiteral("NSERIE"), QString()},
                      {QStringLiteral("CADUCIDAD"), cad},
                      {QStringLiteral("SPD"), 1},
                      {QStringLiteral("TOMA5"), 0},
                      {QStringLiteral("MEDICAMENTO"), QStringLiteral("MED")}};
        // Inserting under a key that is already in the map replaces its value, so entries in more
        // win over the defaults: SPD 0 passed here takes the line out of the blister.
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        return int(insert(QStringLiteral("RecargaLinea"), v));
    }
    // Reads the load back into the label tables. det is replaced on each call, but rec, otros and
    // inv go through their Create functions again as they are, so a test that checks them after a
    // second call assigns new tables first.
    void cargar(bool agruLote = true)
    {
        CreateRECARGACDS(rec);
        CreateRECARGACDS(otros);
        CreateinventarioCDS(inv);
        LoadRecargasETI(*dm, carga, rec, otros, inv, false, ajustes);
        // Slots 0 to 27 are the grid cells, in the order of the 28 numbers of a dose text; slot 28
        // is the fifth take.
        det.assign(29, MemTable());
        for (MemTable& t : det)
            CreateRecargacDSDet(t);
        // inv, filled by the loader above, is handed on to both cell loaders, so they run after
        // it. The fifth take has its own call, which writes into det[28].
        LoadRecargasETIDet(*dm, carga, det, inv, false, agruLote, ajustes);
        LoadRecargasETIDetToma5(*dm, carga, det[28], inv, agruLote, ajustes);
    }
    // The cell's rows as "lot:quantity/portions".
    QStringList celda(int i)
    {
        // One text per row in table order: a cell shared by two lots gives two entries, an empty
        // cell an empty list. QString::number writes no trailing zeros, so 1.0 reads "1" and a
        // half reads "0.5".
        QStringList out;
        for (int r = 0; r < det[size_t(i)].rowCount(); ++r)
            out << det[size_t(i)].value(r, QStringLiteral("Lote")).toString() + u':'
                    + QString::number(det[size_t(i)].value(r, QStringLiteral("Cantidad")).toDouble()) + u'/'
                    + QString::number(det[size_t(i)].value(r, QStringLiteral("Porciones")).toDouble());
        return out;
    }
    int pac = 0;
    int carga = 0;
    MemTable rec, otros, inv;
    std::vector<MemTable> det;
};

// Builds a dose text with valor in the first n of the 28 cells and 0 in the rest: primeras(7) is
// seven "1;" followed by twenty-one "0;". With n at 0 the text is still complete, but no cell is
// filled.
QString primeras(int n, int valor = 1)
{
    QString s;
    for (int i = 0; i < 28; ++i)
        s += QString::number(i < n ? valor : 0) + u';';
    return s;
}

TEST_F(LabelInputTest, ALotThatRunsOutHandsTheNextCellsToTheNextLot)
{
    // Both lines carry the full dose of 14 cells, and their quantities decide who fills what: the
    // 10 of L1 cover cells 0 to 9, the 4 of L2 go on from 10 to 13, and nothing is left for cell
    // 14.
    linea(100, 10, primeras(14), QStringLiteral("L1"), QDate(2025, 1, 31));
    linea(100, 4, primeras(14), QStringLiteral("L2"), QDate(2025, 2, 28));
    cargar();
    EXPECT_EQ(celda(0), QStringList{QStringLiteral("L1:1/1")});
    EXPECT_EQ(celda(9), QStringList{QStringLiteral("L1:1/1")});
    EXPECT_EQ(celda(10), QStringList{QStringLiteral("L2:1/1")});
    EXPECT_EQ(celda(13), QStringList{QStringLiteral("L2:1/1")});
    EXPECT_TRUE(celda(14).isEmpty());
    // Numref follows the lot, so the cells of L1 show 1 and those of L2 show 2.
    EXPECT_EQ(det[0].value(0, QStringLiteral("Numref")).toInt(), 1);
    EXPECT_EQ(det[12].value(0, QStringLiteral("Numref")).toInt(), 2);
    EXPECT_EQ(det[0].value(0, QStringLiteral("Caducidad")).toString(), QStringLiteral("01/2025"));
    ASSERT_EQ(inv.rowCount(), 2);
    EXPECT_EQ(rec.rowCount(), 2);
    EXPECT_TRUE(det[28].isEmpty()); // no fifth take

    // With agruLote off the cell keeps its quantity and portions, but the lot and the serial
    // number are masked with asterisks, five for the lot and six for the serial number.
    cargar(false);
    EXPECT_EQ(celda(11), QStringList{QStringLiteral("*****:1/1")});
    EXPECT_EQ(det[11].value(0, QStringLiteral("NSerie")).toString(), QStringLiteral("******"));
}

TEST_F(LabelInputTest, ASavedDoseSplitOverTwoLotsLabelsEachCellWithTheLotThatFilledIt)
{
    // Two halves a day at breakfast; the first lot holds 2.5 tablets: five
    // halves, so it runs out inside the third cell.
    stock(pac, 100, 2.5, QStringLiteral("L1"), QDate(2025, 1, 31));
    stock(pac, 100, 10, QStringLiteral("L2"), QDate(2025, 2, 28));
    // Two portions in the first of each day's four takes, that is cells 0, 4 and so on up to 24:
    // 14 halves, or 7 tablets, in the week.
    QString cells;
    for (int i = 0; i < 28; ++i)
        cells += QString::number(i % 4 == 0 ? 2 : 0) + u';';
    TRecarga r;
    dosis(r, 100, 0, cells, Fraction::half());
    // The id of the saved load replaces the empty one from SetUp, so cargar reads the lines that
    // the save split between the lots.
    carga = guardar(r);
    cargar();
    EXPECT_EQ(celda(0), QStringList{QStringLiteral("L1:1/2")});
    EXPECT_EQ(celda(4), QStringList{QStringLiteral("L1:1/2")});
    // The first two cells use four of L1's five halves, so cell 8 gets the last one from L1 and
    // the other from L2. Each row then shows 0.5 tablets in 1 portion, while an undivided cell
    // shows 1 tablet in 2 portions.
    EXPECT_EQ(celda(8), (QStringList{QStringLiteral("L1:0.5/1"), QStringLiteral("L2:0.5/1")}));
    EXPECT_EQ(celda(12), QStringList{QStringLiteral("L2:1/2")});
    EXPECT_EQ(celda(24), QStringList{QStringLiteral("L2:1/2")});
    EXPECT_TRUE(celda(1).isEmpty());
    // One label row per lot line; CANTIDAD counts each line's cells.
    ASSERT_EQ(rec.rowCount(), 2);
    // These are counts of halves, not tablets: L1 gives 2 + 2 + 1 = 5, and L2 gives 1 + 4 x 2 = 9,
    // which makes up the 14 of the dose.
    EXPECT_EQ(rec.value(0, QStringLiteral("Cantidad")).toInt(), 5);
    EXPECT_EQ(rec.value(1, QStringLiteral("Cantidad")).toInt(), 9);
    // The lines carry their expiry as the labels print it, and are not
    // marked as changed by hand.
    QSqlQuery q = runQuery(dm->mainDb(),
                           QStringLiteral("SELECT FCADUCIDAD, ImChange FROM RecargaLinea WHERE IDRECARGA = :r "
                                          "ORDER BY idRecargaLinea"),
                           {{QStringLiteral("r"), carga}});
    // Each entry joins the expiry text and ImChange with a slash, so the final 0 in "01/2025/0" is
    // the mark for a change by hand.
    QStringList guardadas;
    while (q.next())
        guardadas << q.value(0).toString() + u'/' + q.value(1).toString();
    EXPECT_EQ(guardadas, (QStringList{QStringLiteral("01/2025/0"), QStringLiteral("02/2025/0")}));
}

TEST_F(LabelInputTest, TheStoredExpiryTextIsWhatTheLabelsPrint)
{
    // The text says 03/2031 and the date January 2025, so the result shows which of the two the
    // labels use.
    linea(100, 7, primeras(7), QStringLiteral("L1"), QDate(2025, 1, 31),
          {{QStringLiteral("FCADUCIDAD"), QStringLiteral("03/2031")}});
    linea(200, 7, primeras(7), QStringLiteral("L2"), QDate(2025, 1, 31),
          {{QStringLiteral("FCADUCIDAD"), QStringLiteral("12/2500")}});
    linea(400, 7, primeras(7), QStringLiteral("L3"), QDate(2026, 5, 1)); // a line stored without the text
    cargar();
    ASSERT_EQ(rec.rowCount(), 3);
    EXPECT_EQ(rec.value(0, QStringLiteral("caducidad")).toString(), QStringLiteral("03/2031"));
    EXPECT_EQ(rec.value(1, QStringLiteral("caducidad")).toString(), QStringLiteral("12/2500"));
    // Without a stored text the expiry is month and year of CADUCIDAD: 1 May 2026 gives 05/2026.
    EXPECT_EQ(rec.value(2, QStringLiteral("caducidad")).toString(), QStringLiteral("05/2026"));
    ASSERT_EQ(inv.rowCount(), 3);
    EXPECT_EQ(inv.value(0, QStringLiteral("caducidad")).toString(), QStringLiteral("03/2031"));
    // The year 2500 stands for no expiry. The load row still shows 12/2500, while the stock row
    // shows asterisks.
    EXPECT_EQ(inv.value(1, QStringLiteral("caducidad")).toString(), QStringLiteral("*******")); // no expiry
    EXPECT_EQ(det[0].value(0, QStringLiteral("Caducidad")).toString(), QStringLiteral("03/2031"));
}

TEST_F(LabelInputTest, PortionsAndSplitCells)
{
    // Each case is a load of its own whose lines share one dose text. An expected empty list means
    // that the cell must hold no row.
    struct Caso {
        const char* nombre;
        std::vector<std::tuple<double, const char*, const char*>> lineas; // quantity, lot, name
        QString dosis;
        std::vector<std::pair<int, QStringList>> celdas;
    };
    // The (1/2) in the name makes each portion half a tablet, so 3.5 tablets fill 7 cells. In the
    // second case A puts 1 in cell 0 and its last 0.5 in cell 1, where B adds the missing 0.5;
    // with whole tablets the portions are split as well, 0.5 and 0.5. In the third, 28 portions at
    // 2 per cell run out after cell 13, so cell 14 stays empty.
    const std::vector<Caso> casos = {
        {"a half tablet",
         {{3.5, "H", "(1/2) MED"}},
         primeras(7),
         {{0, {QStringLiteral("H:0.5/1")}}, {6, {QStringLiteral("H:0.5/1")}}}},
        {"a lot of 1.5 shares the second cell",
         {{1.5, "A", "MED"}, {5, "B", "MED"}},
         primeras(3),
         {{0, {QStringLiteral("A:1/1")}},
          {1, {QStringLiteral("A:0.5/0.5"), QStringLiteral("B:0.5/0.5")}},
          {2, {QStringLiteral("B:1/1")}}}},
        {"a line of quantity 0 spreads until 28 portions",
         {{0, "Z", "MED"}},
         primeras(28, 2),
         {{0, {QStringLiteral("Z:2/2")}}, {13, {QStringLiteral("Z:2/2")}}, {14, {}}}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // A new load keeps the lines of earlier cases out of this read. The loop compares cells
        // only, as det is the table set that cargar replaces.
        carga = addLoad(pac);
        for (const auto& [q, lote, nombre] : c.lineas)
            linea(100, q, c.dosis, QString::fromLatin1(lote), QDate(2025, 1, 1),
                  {{QStringLiteral("MEDICAMENTO"), QString::fromLatin1(nombre)}});
        cargar();
        for (const auto& [i, esperado] : c.celdas)
            EXPECT_EQ(celda(i), esperado) << i;
    }
}

TEST_F(LabelInputTest, TablesWithAFifthTakeAndMedicationOutsideTheBlister)
{
    linea(100, 7, primeras(7), QStringLiteral("L1"), QDate(2500, 12, 31));
    linea(100, 7, primeras(7), QStringLiteral("L1"), QDate(2500, 12, 31)); // same lot again: one stock row
    // Two lots of one medication outside the blister end up as a single row in otros, which keeps
    // the first lot, V1.
    linea(300, 1, primeras(0), QStringLiteral("V1"), QDate(2025, 1, 1), {{QStringLiteral("SPD"), 0}});
    linea(300, 1, primeras(0), QStringLiteral("V2"), QDate(2025, 1, 1), {{QStringLiteral("SPD"), 0}});
    // SPD is 0, yet TOMA5 sends the line to rec, shown as SI, and not to otros.
    linea(200, 3, primeras(3), QStringLiteral("N5"), QDate(2025, 3, 1),
          {{QStringLiteral("SPD"), 0}, {QStringLiteral("TOMA5"), 1}});
    cargar();
    ASSERT_EQ(rec.rowCount(), 3);
    EXPECT_EQ(rec.value(0, QStringLiteral("SPD")).toString(), QStringLiteral("SI"));
    EXPECT_EQ(rec.value(0, QStringLiteral("caducidad")).toString(), QStringLiteral("12/2500"));
    EXPECT_EQ(rec.value(0, QStringLiteral("medicamento")).toString(), QStringLiteral("100 ENALAPRIL 20 MG 28 COMP"));
    EXPECT_EQ(rec.value(0, QStringLiteral("DosisMaquina")).toString(), primeras(7));
    EXPECT_EQ(rec.value(2, QStringLiteral("SPD")).toString(), QStringLiteral("SI")); // fifth take outside the blister
    EXPECT_TRUE(rec.value(2, QStringLiteral("Toma5")).toBool());
    ASSERT_EQ(otros.rowCount(), 1);
    EXPECT_EQ(otros.value(0, QStringLiteral("lote")).toString(), QStringLiteral("V1"));
    EXPECT_EQ(otros.value(0, QStringLiteral("SPD")).toString(), QStringLiteral("NO"));
    // The one stock row is that of L1: neither the medication outside the blister nor the
    // fifth-take lot N5 adds another.
    ASSERT_EQ(inv.rowCount(), 1);
    EXPECT_EQ(inv.value(0, QStringLiteral("caducidad")).toString(), QStringLiteral("*******"));
    EXPECT_EQ(inv.value(0, QStringLiteral("Numref")).toInt(), 1);
    // The second line of the same dose text counts as the next lot: the
    // first already filled every cell.
    EXPECT_EQ(celda(0), QStringList{QStringLiteral("L1:1/1")});
    EXPECT_EQ(det[0].value(0, QStringLiteral("Caducidad")).toString(), QStringLiteral("*******"));
    ASSERT_EQ(det[28].rowCount(), 1);
    // The fifth take has one table for the whole week, so its three cells of 1 add up to a single
    // row of 3.
    EXPECT_DOUBLE_EQ(det[28].value(0, QStringLiteral("Cantidad")).toDouble(), 3);
    EXPECT_DOUBLE_EQ(det[28].value(0, QStringLiteral("Porciones")).toDouble(), 3);
    EXPECT_EQ(det[28].value(0, QStringLiteral("Lote")).toString(), QStringLiteral("N5"));
}

TEST_F(LabelInputTest, EachReadShowsTheCatalogueAsItIsThen)
{
    // The same load printed twice, the catalogue edited in between: the
    // second print shows the medication's name, form and test text as
    // they are then, never as the first print read them.
    linea(100, 7, primeras(7), QStringLiteral("L1"), QDate(2025, 1, 31), {{QStringLiteral("DESCRIPCION"), QVariant()}});
    // The line's DESCRIPCION is null, so the description expected after the edit has to be put
    // together from the catalogue's Forma, Color and TextPastilla.
    ajustes.iPrintTestPastilla = 1;
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE Medicamento SET Comprimido = 1, Forma = 'REDONDO', Color = 'BLANCO', "
                            "TextPastilla = 'E20' WHERE idMedicamento = 100"));
    cargar();
    ASSERT_EQ(rec.rowCount(), 1);
    EXPECT_EQ(rec.value(0, QStringLiteral("medicamento")).toString(), QStringLiteral("100 ENALAPRIL 20 MG 28 COMP"));
    EXPECT_EQ(inv.value(0, QStringLiteral("MEDICAMENTO")).toString(), QStringLiteral("100 ENALAPRIL 20 MG 28 COMP"));

    // With Definido at 1, the name shown is DescUsuario, still preceded by the code 100.
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE Medicamento SET Definido = 1, DescUsuario = 'ENALAPRIL CINFA', "
                            "Forma = 'OVALADO', Color = 'ROSA', TextPastilla = 'C5' WHERE idMedicamento = 100"));
    // These three are replaced by hand so that the single row checked below can come only from the
    // second read.
    rec = MemTable();
    otros = MemTable();
    inv = MemTable();
    cargar();
    ASSERT_EQ(rec.rowCount(), 1);
    EXPECT_EQ(rec.value(0, QStringLiteral("medicamento")).toString(), QStringLiteral("100 ENALAPRIL CINFA"));
    EXPECT_EQ(rec.value(0, QStringLiteral("descripcion")).toString(), QStringLiteral("COM OVALADO ROSA C5"));
    EXPECT_EQ(inv.value(0, QStringLiteral("MEDICAMENTO")).toString(), QStringLiteral("100 ENALAPRIL CINFA"));

    // Made a manual medication: shown without its code.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Medicamento SET iManual = 1 WHERE idMedicamento = 100"));
    rec = MemTable();
    otros = MemTable();
    inv = MemTable();
    cargar();
    ASSERT_EQ(rec.rowCount(), 1);
    EXPECT_EQ(rec.value(0, QStringLiteral("medicamento")).toString(), QStringLiteral("ENALAPRIL CINFA"));
    EXPECT_EQ(inv.value(0, QStringLiteral("MEDICAMENTO")).toString(), QStringLiteral("ENALAPRIL CINFA"));
}

TEST_F(LabelInputTest, LinesCollectedBeforeSavingMergeOnlyWhenEverythingMatches)
{
    MemTable t;
    CreateRECARGALINEACDS(t);
    TDosis d;
    d.idMedicamento = 100;
    d.strDosis = primeras(7);
    d.SPD = true;
    d.ProductName = QStringLiteral("ENALAPRIL");
    d.iavisoMP = true;
    // The two calls differ only in quantity, so the second adds its 4 to the 3 of the existing
    // row.
    SaveRECARGALINEACDS(t, d, QStringLiteral("L1"), QString(), QDate(2025, 1, 1), 100, 3, 7);
    SaveRECARGALINEACDS(t, d, QStringLiteral("L1"), QString(), QDate(2025, 1, 1), 100, 4, 7);
    ASSERT_EQ(t.rowCount(), 1);
    EXPECT_DOUBLE_EQ(t.value(0, QStringLiteral("Cantidad")).toDouble(), 7);
    // A true flag is stored as -1, not 1.
    EXPECT_EQ(t.value(0, QStringLiteral("IAvisoMP")).toInt(), -1);
    // Each of these calls differs from the stored row in something other than quantity: the lot
    // and the last argument, the expiry, or 101 in place of 100. None merges, so 1 + 3 rows
    // remain.
    SaveRECARGALINEACDS(t, d, QStringLiteral("L2"), QString(), QDate(2025, 1, 1), 100, 1, 8);
    SaveRECARGALINEACDS(t, d, QStringLiteral("L1"), QString(), QDate(2025, 2, 1), 100, 1, 7);
    SaveRECARGALINEACDS(t, d, QStringLiteral("L1"), QString(), QDate(2025, 1, 1), 101, 1, 7);
    EXPECT_EQ(t.rowCount(), 4);
    // A fifth-take line never merges into a grid line.
    d.toma5 = true;
    // The arguments repeat those of the first call; toma5 on the dose is the only difference, and
    // it is enough for a fifth row.
    SaveRECARGALINEACDS(t, d, QStringLiteral("L1"), QString(), QDate(2025, 1, 1), 100, 3, 7);
    EXPECT_EQ(t.rowCount(), 5);
}

TEST_F(LabelInputTest, ALoadWithoutLinesLeavesEveryTableEmpty)
{
    // The load from SetUp exists but has no lines. det still gets its 29 tables, so the loop below
    // covers the fifth take as well as the grid.
    cargar();
    EXPECT_TRUE(rec.isEmpty());
    EXPECT_TRUE(otros.isEmpty());
    EXPECT_TRUE(inv.isEmpty());
    for (const MemTable& t : det)
        EXPECT_TRUE(t.isEmpty());
}

} // namespace
} // namespace qorv::test
