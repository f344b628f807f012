#include "LoadSaveTestSupport.h"

#include "data/TreatmentHistory.h"

namespace qorv::test {
namespace {

class TreatmentHistoryTest : public LoadSaveTest {
protected:
    int versiones(int pac)
    {
        return valor(QStringLiteral("SELECT COUNT(DISTINCT Idversion) FROM SPDHIST WHERE Idpaciente = :p"), {{QStringLiteral("p"), pac}})
            .toInt();
    }
    void cambiar(int id, const QString& col, const QVariant& v)
    {
        updateRows(dm->mainDb(), DatabaseKind::Main, QStringLiteral("SPD"), {{col, v}}, QStringLiteral("id = :xid"),
                   {{QStringLiteral("xid"), id}});
    }
    QStringList cambios(int pac, bool icarga = false, bool iultimo = false)
    {
        MemTable mov;
        DiffCDSHistorico(*dm, pac, icarga, iultimo, mov);
        QStringList out;
        for (int i = 0; i < mov.rowCount(); ++i)
            out << mov.value(i, QStringLiteral("IdVersion")).toString() + u'/' + mov.value(i, QStringLiteral("idmedicamento")).toString()
                    + u'/' + mov.value(i, QStringLiteral("Desccambio")).toString();
        return out;
    }
};

TEST_F(TreatmentHistoryTest, AVersionIsStoredOnlyWhenTheTreatmentChanged)
{
    const int pac = paciente();
    const int a = lineaSpd(pac, 100, 10, {{QStringLiteral("DosisEtiqueta"), QStringLiteral("1 al dia")},
                                          {QStringLiteral("Inicio"), QDateTime(QDate(2024, 1, 1), QTime(9, 30))}});
    const int b = lineaSpd(pac, 200, 10, {{QStringLiteral("DosisS2"), QStringLiteral(" 1-0-0-0:1 ")}});
    EXPECT_TRUE(CargaCDSHistorico(*dm, pac));
    EXPECT_EQ(versiones(pac), 1);
    // Unchanged (a time of day on a date and blanks around a pattern included): nothing.
    EXPECT_FALSE(CargaCDSHistorico(*dm, pac));
    EXPECT_EQ(versiones(pac), 1);
    // The stock counter is not part of the treatment.
    cambiar(a, QStringLiteral("Cantidad"), 3);
    EXPECT_FALSE(CargaCDSHistorico(*dm, pac));

    cambiar(a, QStringLiteral("DosisEtiqueta"), QStringLiteral("uno al dia"));
    EXPECT_TRUE(CargaCDSHistorico(*dm, pac));
    cambiar(b, QStringLiteral("Dosis"), QStringLiteral("2-0-0-0:1"));
    cambiar(b, QStringLiteral("Toma5"), 1);
    EXPECT_TRUE(CargaCDSHistorico(*dm, pac));
    dm->mainDb().exec(QStringLiteral("DELETE FROM SPD WHERE id = ") + QString::number(a));
    EXPECT_TRUE(CargaCDSHistorico(*dm, pac));
    EXPECT_EQ(versiones(pac), 4);
    EXPECT_EQ(valor(QStringLiteral("SELECT username FROM SPDHIST WHERE Idversion = 4 LIMIT 1")).toString(), QStringLiteral("ana"));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPDHIST WHERE Idversion = 4")).toInt(), 1);

    EXPECT_EQ(cambios(pac), (QStringList{QStringLiteral("1/100/NUEVO"), QStringLiteral("1/200/NUEVO"),
                                         QStringLiteral("2/100/OTROS CAMBIOS"),
                                         QStringLiteral("3/200/CAMBIO POSOLOGIA\n\rCAMBIO EN LA TOMA EXTRA"),
                                         QStringLiteral("4/100/BORRADO")}));
    BorrarCDSHistorico(*dm, pac);
    EXPECT_EQ(versiones(pac), 0);
}

TEST_F(TreatmentHistoryTest, LoadedVersionsOnlyWithIcargaAndTheStoredMarksStay)
{
    const int pac = paciente();
    const int a = lineaSpd(pac, 100, 10);
    CargaCDSHistorico(*dm, pac); // v1, loaded
    const int carga = addLoad(pac, {{QStringLiteral("FechaRealizado"), QDateTime(QDate(2024, 3, 3), QTime(10, 0))}});
    UPDSPDHISTCarga(*dm, pac, carga);
    EXPECT_EQ(valor(QStringLiteral("SELECT MIN(Iucarga) FROM SPDHIST WHERE Idversion = 1")).toInt(), 1);
    EXPECT_EQ(dbToDateTime(valor(QStringLiteral("SELECT Fecultcarga FROM SPDHIST WHERE Idversion = 1"))),
              QDateTime(QDate(2024, 3, 3), QTime(10, 0)));
    cambiar(a, QStringLiteral("Dosis"), QStringLiteral("2-0-0-0:1"));
    CargaCDSHistorico(*dm, pac); // v2, not loaded
    cambiar(a, QStringLiteral("Medico"), QStringLiteral("Dr. Ruiz"));
    CargaCDSHistorico(*dm, pac); // v3, not loaded

    EXPECT_EQ(cambios(pac, true, false), QStringList{QStringLiteral("1/100/NUEVO")});
    // With the latest version the changes made since the load appear merged.
    EXPECT_EQ(cambios(pac, true, true),
              (QStringList{QStringLiteral("1/100/NUEVO"), QStringLiteral("3/100/CAMBIO POSOLOGIA\n\rOTROS CAMBIOS")}));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPDHIST WHERE Iucarga = -1")).toInt(), 0);
    MemTable mov;
    DiffCDSHistorico(*dm, pac, false, false, mov);
    EXPECT_EQ(mov.value(0, QStringLiteral("Iucarga")).toString(), QStringLiteral("SI"));
    EXPECT_EQ(mov.value(1, QStringLiteral("Iucarga")).toString(), QStringLiteral("NO"));
    EXPECT_EQ(mov.value(0, QStringLiteral("Medicamento")).toString(), QStringLiteral("ENALAPRIL 20 MG 28 COMP"));
}

TEST_F(TreatmentHistoryTest, AReplacedMedicationIsNewAndDeleted)
{
    const int pac = paciente();
    const int a = lineaSpd(pac, 100, 10);
    CargaCDSHistorico(*dm, pac);
    cambiar(a, QStringLiteral("idMedicamento"), 400);
    CargaCDSHistorico(*dm, pac);
    EXPECT_EQ(cambios(pac), (QStringList{QStringLiteral("1/100/NUEVO"), QStringLiteral("2/400/NUEVO"), QStringLiteral("2/100/BORRADO")}));
}

} // namespace
} // namespace qorv::test
