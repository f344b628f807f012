/*
 * Checks how versions of a patient's treatment are stored and how the differences between them are
 * named. Most tests edit the treatment lines in SPD, call CargaCDSHistorico to store a version in
 * SPDHIST if something changed, and then let DiffCDSHistorico compare the versions in order. The
 * last test writes SPDHIST rows itself, to compare chosen stored values. A version exists only
 * once CargaCDSHistorico has run after an edit, so the order of edits and calls decides the
 * version numbers expected.
 */
#include "LoadSaveTestSupport.h"

#include "data/TreatmentHistory.h"
#include "rules/SharedUtils.h"

namespace qorv::test {
namespace {

class TreatmentHistoryTest : public LoadSaveTest {
protected:
    int versiones(int pac)
    {
        // DISTINCT because a version holds one row for each line of the treatment.
        return valor(QStringLiteral("SELECT COUNT(DISTINCT Idversion) FROM SPDHIST WHERE Idpaciente = :p"),
                     {{QStringLiteral("p"), pac}})
            .toInt();
    }
    // Changes the current line only. Nothing reaches the history until CargaCDSHistorico is
    // called, so several edits before one call end up in one version.
    void cambiar(int id, const QString& col, const QVariant& v)
    {
        updateRows(dm->mainDb(), DatabaseKind::Main, QStringLiteral("SPD"), {{col, v}}, QStringLiteral("id = :xid"),
                   {{QStringLiteral("xid"), id}});
    }
    // Lists the differences as "version/medicine/change" in the order DiffCDSHistorico gives them,
    // so the expected lists check that order too. With icarga only the loaded versions are
    // compared; iultimo adds the latest one.
    QStringList cambios(int pac, bool icarga = false, bool iultimo = false)
    {
        MemTable mov;
        DiffCDSHistorico(*dm, pac, icarga, iultimo, mov);
        QStringList out;
        for (int i = 0; i < mov.rowCount(); ++i)
            out << mov.value(i, QStringLiteral("IdVersion")).toString() + u'/'
                    + mov.value(i, QStringLiteral("idmedicamento")).toString() + u'/'
                    + mov.value(i, QStringLiteral("Desccambio")).toString();
        return out;
    }
};

TEST_F(TreatmentHistoryTest, AVersionIsStoredOnlyWhenTheTreatmentChanged)
{
    const int pac = paciente();
    const int a = lineaSpd(pac, 100, 10,
                           {{QStringLiteral("DosisEtiqueta"), QStringLiteral("1 al dia")},
                            {QStringLiteral("Inicio"), QDateTime(QDate(2024, 1, 1), QTime(9, 30))}});
    // The blanks around the pattern are there for the second call below, which must see no change
    // in them.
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
    // Two fields change before the next call, so version 3 names both in one entry, joined by a
    // line break.
    cambiar(b, QStringLiteral("Toma5"), 1);
    EXPECT_TRUE(CargaCDSHistorico(*dm, pac));
    // The deleted line leaves no row in version 4, which holds only the other one. Its BORRADO
    // entry comes from comparing with version 3, where it was still present.
    dm->mainDb().exec(QStringLiteral("DELETE FROM SPD WHERE id = ") + QString::number(a));
    EXPECT_TRUE(CargaCDSHistorico(*dm, pac));
    EXPECT_EQ(versiones(pac), 4);
    EXPECT_EQ(valor(QStringLiteral("SELECT username FROM SPDHIST WHERE Idversion = 4 LIMIT 1")).toString(),
              QStringLiteral("ana"));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPDHIST WHERE Idversion = 4")).toInt(), 1);

    // A line that did not change gets no entry: medicine 200 is missing from version 2 and
    // medicine 100 from version 3.
    EXPECT_EQ(cambios(pac),
              (QStringList{QStringLiteral("1/100/NUEVO"), QStringLiteral("1/200/NUEVO"),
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
    // Marks the stored version as loaded and gives it the load's FechaRealizado. It has to run
    // before the next edits, so that only version 1 carries the mark.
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
    // The comparisons above must leave no row marked -1 in the table; the rows read below still
    // show version 1 as loaded and version 2 as not.
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM SPDHIST WHERE Iucarga = -1")).toInt(), 0);
    MemTable mov;
    DiffCDSHistorico(*dm, pac, false, false, mov);
    // The result gives the mark as text, SI for a loaded version and NO for the others.
    EXPECT_EQ(mov.value(0, QStringLiteral("Iucarga")).toString(), QStringLiteral("SI"));
    EXPECT_EQ(mov.value(1, QStringLiteral("Iucarga")).toString(), QStringLiteral("NO"));
    EXPECT_EQ(mov.value(0, QStringLiteral("Medicamento")).toString(), QStringLiteral("ENALAPRIL 20 MG 28 COMP"));
}

TEST_F(TreatmentHistoryTest, AReplacedMedicationIsNewAndDeleted)
{
    const int pac = paciente();
    const int a = lineaSpd(pac, 100, 10);
    CargaCDSHistorico(*dm, pac);
    // The line keeps its id and only its medicine changes. That is no change of the line but a new
    // medicine and a deleted one, listed in that order.
    cambiar(a, QStringLiteral("idMedicamento"), 400);
    CargaCDSHistorico(*dm, pac);
    EXPECT_EQ(
        cambios(pac),
        (QStringList{QStringLiteral("1/100/NUEVO"), QStringLiteral("2/400/NUEVO"), QStringLiteral("2/100/BORRADO")}));
}

// A line a console stored under the medicine's seven-digit national code,
// later set to the catalogue's six digits: the same line of the same
// medicine, neither new nor deleted; a seven-digit code whose last digit is
// not the check digit is another medicine.
TEST_F(TreatmentHistoryTest, ALineKeepsItsMedicineWhicheverFormOfItsCodeAVersionHolds)
{
    const int pac = paciente();
    // The seven-digit form is the six digits times ten plus their check digit.
    const int siete = 712345 * 10 + DigitoControl6(712345).value_or(0);
    const int a = lineaSpd(pac, siete, 10);
    CargaCDSHistorico(*dm, pac);
    cambiar(a, QStringLiteral("idMedicamento"), 712345);
    CargaCDSHistorico(*dm, pac);
    // One more than the check digit, with 9 going round to 0, so the last digit is certain to be
    // wrong.
    cambiar(a, QStringLiteral("idMedicamento"), 712345 * 10 + (DigitoControl6(712345).value_or(0) + 1) % 10);
    CargaCDSHistorico(*dm, pac);
    const int otro = 712345 * 10 + (DigitoControl6(712345).value_or(0) + 1) % 10;
    // The change to six digits was stored as version 2, as the numbers show, but yields no entry.
    // The deleted medicine appears in the six-digit form that version 2 held.
    EXPECT_EQ(cambios(pac),
              (QStringList{QStringLiteral("1/%1/NUEVO").arg(siete), QStringLiteral("3/%1/NUEVO").arg(otro),
                           QStringLiteral("3/712345/BORRADO")}));
}

// Stored forms of one value (a date with and without its time, blanks
// around a pattern, a flag as a number or a text, Null and empty) are no
// change between versions; a change of meaning is named, whatever form the
// earlier version's value was read in.
TEST_F(TreatmentHistoryTest, AFieldChangesOnlyWhenItsMeaningDoes)
{
    // One column's value in version 1 and in the versions after it, with the change expected
    // between them.
    struct Case {
        const char* column;
        QVariant before, after;
        const char* change; // "" when none
    };
    const QVariant null;
    // Fields differ in what counts as the same. A trailing blank is a change in Dosis, while
    // blanks around the DosisS4 time are not. Toma5 only tells zero from non-zero, so 1 to 2 is no
    // change, yet Null to 0 is one. For IactTrat the direction picks the name.
    const Case cases[] = {
        {"Inicio", QStringLiteral("2024-01-01"), QStringLiteral("2024-01-01T09:30:00"), ""},
        {"Inicio", QStringLiteral("2024-01-01"), QStringLiteral("2024-01-02"), "CAMBIO FECHAS"},
        {"Fin", null, QStringLiteral(""), ""},
        {"Fin", null, QStringLiteral("2024-02-01"), "CAMBIO FECHAS"},
        {"DosisS4", QStringLiteral("08:00"), QStringLiteral(" 08:00 "), ""},
        {"DosisS4", QStringLiteral("08:00"), QStringLiteral("09:00"), "CAMBIO HORARIO"},
        {"DosisS2", QStringLiteral("1-0-0-0:1"), QStringLiteral("2-0-0-0:1"), "CAMBIO POSOLOGIA"},
        {"Dosis", QStringLiteral("1-0-0-0:1"), QStringLiteral("1-0-0-0:1 "), "CAMBIO POSOLOGIA"},
        {"Toma5", 0, QStringLiteral("0"), ""},
        {"Toma5", 1, 2, ""},
        {"Toma5", 0, 2, "CAMBIO EN LA TOMA EXTRA"},
        {"Toma5", null, 0, "CAMBIO EN LA TOMA EXTRA"},
        {"ICargaManual", 1, 0, "CAMBIO EN SIEMPRE CARGA MANUAL"},
        {"SPDP", 1, QStringLiteral("1"), ""},
        {"SPDP", 1, 0, "CAMBIO SPD"},
        {"IactTrat", 1, 0, "DESACTIVAR TRATAMIENTO"},
        {"IactTrat", 0, 1, "ACTIVAR TRATAMIENTO"},
        {"Medico", null, QStringLiteral(""), ""},
        {"Notas", QStringLiteral("a"), QStringLiteral("b"), "OTROS CAMBIOS"},
        {"DosisEtiqueta", QStringLiteral("1 al dia"), QStringLiteral("uno al dia"), "OTROS CAMBIOS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.before.toString().toStdString() + " -> "
                     + c.after.toString().toStdString());
        const int pac = paciente();
        // The rows are written straight into SPDHIST because CargaCDSHistorico stores no version
        // when it sees no change, and those cases need one to compare.
        for (int v = 1; v <= 3; ++v) {
            // The third version repeats the second: no change, however read.
            QVariantMap row{{QStringLiteral("Idversion"), v},
                            {QStringLiteral("FechaActualizacion"), QDate(2024, 1, v)},
                            {QStringLiteral("Idpaciente"), pac},
                            {QStringLiteral("Id"), 1},
                            {QStringLiteral("Idmedicamento"), 100},
                            {QStringLiteral("Inicio"), QStringLiteral("2024-01-01")},
                            {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:1")},
                            {QStringLiteral("SPDP"), 1},
                            {QStringLiteral("IactTrat"), 1},
                            {QStringLiteral("Toma5"), 0},
                            {QStringLiteral("username"), QStringLiteral("ana")},
                            {QStringLiteral("Iucarga"), 0}};
            // Replaces the default when the row already has that column, as with Toma5, and adds
            // the column otherwise, as with Fin.
            row.insert(QLatin1String(c.column), v == 1 ? c.before : c.after);
            insertRow(dm->mainDb(), DatabaseKind::Main, QStringLiteral("SPDHIST"), row);
        }
        // The first version has nothing before it, so its line is always new. An entry for version
        // 3 would make the lists differ, which is how the repeated values are checked.
        QStringList expected{QStringLiteral("1/100/NUEVO")};
        if (*c.change)
            expected << QStringLiteral("2/100/") + QLatin1String(c.change);
        EXPECT_EQ(cambios(pac), expected);
    }
}

} // namespace
} // namespace qorv::test
