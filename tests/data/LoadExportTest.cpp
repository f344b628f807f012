/*
 * Checks the lists, code and tables worked out from a stored load. Cell use and adherence are
 * tested on rows written straight into the tables, which allows contents that a normal save might
 * not produce. The blister code is tested by itself first, because the export builds its Nblister
 * from the same function. RecargaSaveExp then joins the header stored in the database with the
 * doses held in memory, and fills two MemTables that must be set up beforehand.
 */
#include "LoadSaveTestSupport.h"

#include "data/LoadExport.h"

namespace qorv::test {
namespace {

class LoadExportTest : public LoadSaveTest {
protected:
    // Writes a line as given, with no check that cantidad agrees with the cells. That is how a
    // line with quantity 0 can still carry a filled dose text.
    void linea(int carga, bool spd, bool toma5, double cantidad, const QString& dosis)
    {
        insert(QStringLiteral("RecargaLinea"),
               {{QStringLiteral("IDRECARGA"), carga},
                {QStringLiteral("IDMEDICAMENTO"), 100},
                {QStringLiteral("SPD"), spd},
                {QStringLiteral("TOMA5"), toma5},
                {QStringLiteral("CANTIDAD"), cantidad},
                {QStringLiteral("DOSIS"), dosis}});
    }
};

// A line counts only if it is in the blister, is not a fifth take and has a quantity above 0. The
// same cells are stored in every case, so the flags and the quantity alone decide the result.
TEST_F(LoadExportTest, CellUseListCountsBlisteredLinesOutsideTheFifthTake)
{
    const int pac = paciente();
    struct Caso {
        const char* nombre;
        bool spd, toma5;
        double cantidad;
        QString esperado;
    };
    const Caso casos[] = {
        {"blistered", true, false, 7, celdas(1)},
        {"quantity 0", true, false, 0, celdas(0)},
        {"fifth take", true, true, 7, celdas(0)},
        {"outside the blister", false, false, 7, celdas(0)},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const int carga = addLoad(pac);
        linea(carga, c.spd, c.toma5, c.cantidad, celdas(1));
        EXPECT_EQ(Get_TomasBlister(*dm, carga), c.esperado);
    }
    const int mala = addLoad(pac);
    // A dose text of two fields, one of them not a number, must raise an error rather than be read
    // as empty cells.
    linea(mala, true, false, 1, QStringLiteral("1;x;"));
    EXPECT_THROW(Get_TomasBlister(*dm, mala), DatabaseError);
}

// Both lists hold 1 for each cell and 0 where a take came back. Takes are numbered from 1, so take
// 1 is the first cell, and take 29 falls outside the 28 cells and leaves no mark.
TEST_F(LoadExportTest, AdherenceListsFromReturnedCells)
{
    const int pac = paciente();
    const int carga = addLoad(pac);
    for (int t : {1, 2, 29})
        insert(QStringLiteral("RecargaTomasRetornadas"),
               {{QStringLiteral("idRecarga"), carga},
                {QStringLiteral("idToma"), t},
                {QStringLiteral("Comentario"),
                 t == 2 ? QStringLiteral("x\r\n|100|ENALAPRIL|1\r\n|200|SINTROM|2") : QString()}});
    QString esperado = QStringLiteral("0;0;");
    for (int i = 2; i < 28; ++i)
        esperado += QStringLiteral("1;");
    EXPECT_EQ(Get_AdHerenciaBlister(*dm, carga), esperado);
    // For a single medication the comment of the take decides. Take 1 has no comment and stays 1;
    // take 2 names 100 and becomes 0.
    QString medi = QStringLiteral("1;0;");
    for (int i = 2; i < 28; ++i)
        medi += QStringLiteral("1;");
    EXPECT_EQ(Get_AdHerenciaBlisterMedi(*dm, carga, QStringLiteral("100")), medi);
    // Being named in the comment is not enough by itself: 200 is there too, and its second cell
    // still reads 1.
    EXPECT_EQ(Get_AdHerenciaBlisterMedi(*dm, carga, QStringLiteral("200")).left(4), QStringLiteral("1;1;"));
}

// The code is the patient in four digits, the load number in three and a closing 0: 12 and 5 give
// 0012, 005 and 0. A wider number is refused with an empty text, because cutting it could give the
// code of another load, as 10012 cut to 0012 would.
TEST_F(LoadExportTest, BlisterCodeNeverNamesAnotherLoad)
{
    EXPECT_EQ(CodigoBlisterExportacion(12, 5), QStringLiteral("00120050"));
    EXPECT_EQ(CodigoBlisterExportacion(9999, 999), QStringLiteral("99999990"));
    QString error;
    EXPECT_TRUE(CodigoBlisterExportacion(10000, 5, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(CodigoBlisterExportacion(12, 1000).isEmpty());
}

TEST_F(LoadExportTest, ExportTablesCopyTheSavedLoad)
{
    const int pac = paciente();
    const int carga = addLoad(pac,
                              {{QStringLiteral("refRecarga"), 5},
                               {QStringLiteral("FechaRealizado"), QDateTime(QDate(2024, 3, 3), QTime(9, 0))}});
    TRecarga r;
    TDosisPtr d = dosis(r, 100, 0, celdas(1));
    d->Descripcion = QStringLiteral("COMPRIMIDO");
    // This dose has its own dosage text and is outside the blister; both must reach the second
    // exported line.
    dosis(r, 300, 0, celdas(0), Fraction::whole(), false)->PosologiaEtiqueta = QStringLiteral("si precisa");
    ajustes.ofNombre = QStringLiteral("Farmacia Sol");
    ajustes.ofTelefono = QStringLiteral("911");
    MemTable cab, lin;
    CreateExpCargaCDS(cab);
    CreateExpCargaLinCDS(lin);
    ASSERT_TRUE(RecargaSaveExp(*dm, carga, r, cab, lin, ajustes));
    const QString codigo = CodigoBlisterExportacion(pac, 5);
    ASSERT_EQ(cab.rowCount(), 1);
    EXPECT_EQ(cab.value(0, QStringLiteral("Nblister")).toString(), codigo);
    EXPECT_EQ(cab.value(0, QStringLiteral("Refpaciente")).toString(), QStringLiteral("P-17"));
    EXPECT_EQ(cab.value(0, QStringLiteral("nombre")).toString(), QStringLiteral("Maria Lopez"));
    EXPECT_EQ(cab.value(0, QStringLiteral("Fpreparacion")).toDateTime(), QDateTime(QDate(2024, 3, 3), QTime(9, 0)));
    EXPECT_EQ(cab.value(0, QStringLiteral("Finicio")).toDate(), QDate(2024, 3, 4));
    EXPECT_EQ(cab.value(0, QStringLiteral("Farmacia")).toString(), QStringLiteral("Farmacia Sol"));
    EXPECT_EQ(cab.value(0, QStringLiteral("Medico")).toString(), QStringLiteral("Dr. Gil"));
    // No lines were stored for this load, so the two rows can only come from the doses in r.
    ASSERT_EQ(lin.rowCount(), 2);
    EXPECT_EQ(lin.value(0, QStringLiteral("Numlin")).toInt(), 1);
    EXPECT_EQ(lin.value(0, QStringLiteral("Dosis")).toString(), celdas(1).replace(u';', u'-'));
    EXPECT_EQ(lin.value(0, QStringLiteral("descripcion")).toString(), QStringLiteral("COMPRIMIDO"));
    EXPECT_EQ(lin.value(0, QStringLiteral("posologia")).toString(), QStringLiteral("1-0-1-0"));
    EXPECT_EQ(lin.value(1, QStringLiteral("posologia")).toString(), QStringLiteral("si precisa"));
    EXPECT_FALSE(lin.value(1, QStringLiteral("SPD")).toBool());

    // Load number 1000 does not fit the three digits of the code. The export must fail before it
    // adds a header, so the table keeps its one earlier row.
    const int grande = addLoad(pac, {{QStringLiteral("refRecarga"), 1000}});
    QString error;
    EXPECT_FALSE(RecargaSaveExp(*dm, grande, r, cab, lin, ajustes, &error));
    EXPECT_EQ(cab.rowCount(), 1);
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace qorv::test
