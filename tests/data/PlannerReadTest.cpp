// What the load planner reads of a patient: every column of his lines, his
// and his related patients' stock and their catalogue rows, each exactly as
// stored (Null, an empty text, a text where a number is kept, a date with a
// time), and the plan made of them; its statements kept on the connection
// must neither hold the file open at close nor fail once the schema changed.
#include "base/db/Database.h"
#include "data/LoadPlanning.h"
#include "support/data/DataFixture.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Keeps a null text apart from an empty one. Null prints as <null> without quotes and an empty
// text as "", so a reader that turned one into the other would change the compared text. A stored
// text spelling <null> would still differ, since real texts come out in quotes.
QString shown(const QString& s)
{
    return s.isNull() ? QStringLiteral("<null>") : u'"' + s + u'"';
}

// An empty optional prints as a dash, so a missing value never looks like a stored 0. The
// three-argument QString::number takes a double, so integer optionals are widened and go through
// the same format: ten significant digits without trailing zeros, such as 0.33, 12.5 or 7.
template <class T>
QString optShown(const std::optional<T>& v)
{
    return v ? QString::number(*v, 'g', 10) : QStringLiteral("-");
}

QString dateShown(const QDate& d)
{
    return d.isValid() ? d.toString(Qt::ISODate) : QStringLiteral("invalid");
}

// Renders one catalogue row on an indented row of its own, for use under a patient line or a stock
// row. The arg() calls must follow the order of the markers, because each one fills the lowest
// numbers still left: the id takes %1, the seven texts %2 to %8 in one call, and the flags go on
// from %9.
QString medicationShown(const std::optional<PlanMedication>& m)
{
    if (!m)
        return QStringLiteral("  no catalogue row\n");
    return QStringLiteral("  med %1 %2 %3 %4 %5 %6 %7 %8 spd=%9 comp=%10 caps=%11 vol=%12 shape=%13\n")
        .arg(m->idMedicamento)
        .arg(shown(m->Medicamento), shown(m->Descripcion), shown(m->DescUsuario), shown(m->Forma), shown(m->Color),
             shown(m->DescNoSPD), shown(m->TextPastilla))
        .arg(int(m->SPD))
        .arg(int(m->Comprimido))
        .arg(int(m->Capsula))
        .arg(optShown(m->Volumen), optShown(m->Shape));
}

// Flattens all that was read into one text, so a single comparison covers the values, the number
// of rows and their order. Lines and stock are printed in the order the reader returned them and
// are not sorted here, so a change in the reader's ordering shows up as a difference. A new column
// is checked only once it is printed here and added to the expected text.
QString readShown(const PatientPlanData& d)
{
    QString t = QStringLiteral("patient rel=%1 stock=%2 devicetoma=%3 first=%4 perblister=%5\nrelated")
                    .arg(shown(d.patient.CodRelPaci), optShown(d.patient.IConInven))
                    .arg(d.patient.DeviceToma)
                    .arg(d.patient.PrimeraToma)
                    .arg(d.patient.NumMediporBlister);
    // For patient 5 this prints 3 and 7, which share his code FAM1, in ascending order although 7
    // was inserted first. His own id is not in the list, nor is 8 (another code) or 9 (an empty
    // code).
    for (int r : d.related)
        t += u' ' + QString::number(r);
    t += u'\n';
    for (const PlanLine& l : d.lines) {
        // The fields of a line are spread over three format strings, each with its own numbering
        // from %1. A value holding a percent sign and a digit would be taken as a marker by a
        // later arg() call, so texts added to the fixture should have none.
        t += QStringLiteral("line %1 patient=%2 med=%3 qty=%4 lot=%5 exp=%6 from=%7 to=%8\n")
                 .arg(l.id)
                 .arg(l.idPaciente)
                 .arg(l.idMedicamento)
                 .arg(optShown(l.Cantidad), shown(l.Lote), dateShown(l.Caducidad), dateShown(l.Inicio),
                      dateShown(l.Fin));
        t += QStringLiteral("  %1 %2 %3 %4 %5 %6 %7\n")
                 .arg(shown(l.Dosis), shown(l.DosisS1), shown(l.DosisS2), shown(l.DosisS4), shown(l.DosisEtiqueta),
                      shown(l.Medico), shown(l.Notas));
        t += QStringLiteral("  spdp=%1 active=%2 aviso=%3 %4 mp=%5 bli=%6 toma5=%7 manual=%8\n")
                 .arg(optShown(l.SPDP), optShown(l.IactTrat))
                 .arg(l.IAviso)
                 .arg(shown(l.Laviso))
                 .arg(int(l.IAvisoMP))
                 .arg(int(l.IAvisoBli))
                 .arg(int(l.Toma5))
                 .arg(int(l.ICargaManual));
        // The line is printed even when its medication has no catalogue row, which proves that the
        // reader keeps such a line. The planner can then report it as a problem instead of losing
        // it silently.
        t += medicationShown(l.medicamento);
    }
    // These rows belong to the patient and to his related patients, so the owner is printed with
    // each one: lot 34 is patient 7's and lot 35 is patient 3's.
    for (const PlanStockRow& r : d.stock) {
        t += QStringLiteral("stock %1 patient=%2 med=%3 real=%4 lot=%5 serie=%6 exp=%7 left=%8\n")
                 .arg(r.idInventario)
                 .arg(r.idPaciente)
                 .arg(r.idMedicamento)
                 .arg(optShown(r.idMedicamentoReal), shown(r.Lote), shown(r.NSerie), dateShown(r.Caducidad),
                      optShown(r.CantidadRestante));
        // This is the catalogue row of the real medication, not of the one the stock is kept
        // under. Lot 35 is stored for medication 10 with real medication 20, and the row printed
        // below it is that of 20.
        t += medicationShown(r.real);
    }
    return t;
}

// Joins the cells in array order. For a week there are 28, four intakes for each of seven days, so
// 1-0-0-1 every day reads as 1,0,0,1 seven times over.
QString cellsShown(const TArrayPastillas& a)
{
    QStringList out;
    for (qint32 v : a)
        out << QString::number(v);
    return out.join(u',');
}

// Flattens a finished plan: the doses come from the load that the planner filled, while the
// blister count, problems and warnings come from its outcome. Doses stay in the order of the load,
// which is not that of the line ids (15, 12, 14, 13 in the expected plans), so that order is
// checked too.
QString planShown(const TRecarga& load, const PlanOutcome& o)
{
    QString t = QStringLiteral("blisters %1\n").arg(o.blisters);
    for (const TDosisPtr& d : load.Doses()) {
        t += QStringLiteral("dose line=%1 med=%2 real=%3 spd=%4 portion=%5 blister=%6 lot=%7 %8 serie=%9\n")
                 .arg(d->idSPD)
                 .arg(d->idMedicamento)
                 .arg(d->IDMedicamento_R)
                 .arg(int(d->SPD))
                 .arg(d->Porcion.ratioText())
                 .arg(d->NBlisterCarga)
                 .arg(shown(d->Lote), shown(d->Caducidad), shown(d->Nserie));
        // The texts before the slash describe the prescribed medication and those after it, with
        // _R in their names, the real one. They part when a lot holds another product: lot Q
        // prints ÁCIDO FÓLICO 5 MG before the slash and MÍO after it.
        t += QStringLiteral("  name=%1 short=%2 long=%3 size=%4 / %5 %6 %7 %8\n")
                 .arg(shown(d->ProductName), shown(d->Descripcion_c), shown(d->Descripcion), shown(d->volumen),
                      shown(d->ProductName_R), shown(d->Descripcion_c_R), shown(d->Descripcion_R), shown(d->volumen_R));
        t += QStringLiteral("  pos=%1 label=%2 hours=%3 doctor=%4 end=%5 aviso=%6 %7 mp=%8 bli=%9\n")
                 .arg(shown(d->Posologia), shown(d->PosologiaEtiqueta), shown(d->HorasToma), shown(d->Medico),
                      shown(d->Ttrata_fin))
                 .arg(d->iaviso)
                 .arg(shown(d->laviso))
                 .arg(int(d->iavisoMP))
                 .arg(int(d->iavisoBli));
        t += QStringLiteral("  toma5=%1 tipo=%2 first=%3 total=%4 avail=%5 inventory=%6 mode=%7\n")
                 .arg(int(d->toma5))
                 .arg(d->TipoCarga)
                 .arg(d->PrimeraToma)
                 .arg(d->TotalPills)
                 .arg(QString::number(d->AvailablePills, 'g', 10), QString::number(d->InventoryPills, 'g', 10),
                      DispenserModeName(d->Mode));
        t += QStringLiteral("  cells=%1\n").arg(cellsShown(d->FDosisOriginal));
    }
    // Problems come before warnings and each list keeps the planner's order. In the expected plans
    // a line with a problem (11, 17) has no dose, whereas a line with a warning (15, 14, 13) still
    // has its doses.
    for (const PlanProblem& p : o.problems)
        t += QStringLiteral("problem line=%1 med=%2 %3: %4\n")
                 .arg(p.idSPD)
                 .arg(p.idMedicamento)
                 .arg(shown(p.medicamento), p.reason);
    for (const PlanProblem& p : o.warnings)
        t += QStringLiteral("warning line=%1 med=%2 %3: %4\n")
                 .arg(p.idSPD)
                 .arg(p.idMedicamento)
                 .arg(shown(p.medicamento), p.reason);
    return t;
}

// Gives each test the same patient, number 5, with rows chosen to reach the odd cases. The
// expected texts below are written against these literals, so changing a value here means changing
// both kRead and kPlan wherever it shows.
class PlannerReadTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the inserts below run through dm. They are plain SQL
        // with no bound values, so no driver conversion comes between the literal and the stored
        // value; SQLite's column typing allows a text such as 'S' or a fraction such as 2.5 in a
        // number column.
        DataModuleTest::SetUp();
        // Rows written as literals: each value stored with the type it has
        // here, as another program or an old version may have left it.
        for (const char* sql : {
                 "INSERT INTO Medicamento (idMedicamento, Medicamento, Descripcion, DescUsuario, Forma, Color, "
                 "DescNoSPD, TextPastilla, SPD, Comprimido, Capsula, Volumen, Shape) VALUES "
                 "(10, 'ÁCIDO FÓLICO', '5 MG', NULL, 'COMP', 'BLANCO', '', 'AF', 1, 1, 0, 2, 3), "
                 "(20, 'MED € 😀', NULL, 'MÍO', NULL, NULL, NULL, NULL, 0, 0, 1, NULL, NULL), "
                 "(30, 'RARO', 'X', 'Y', 'Z', 'W', 'V', 'U', 'S', 2.5, '', 2.5, 'x'), "
                 "(40, 'OTRO', '1 MG', NULL, NULL, NULL, NULL, NULL, 1, 1, 0, 1, NULL), "
                 "(50, 'SIN CANTIDAD', '2 MG', NULL, NULL, NULL, NULL, NULL, 1, 1, 0, 3, NULL)",
                 "INSERT INTO Paciente (idPaciente, Nombre, Iactivo, CodRelPaci, IConInven, DeviceToma, PrimeraToma, "
                 "NumMediporBlister) VALUES (5, 'ANA', 1, 'FAM1', NULL, 1, 2, 2), "
                 "(7, 'EVA', 1, 'FAM1', 1, 0, 0, 0), (3, 'LUIS', 1, 'FAM1', 1, 0, 0, 0), "
                 "(8, 'PEPE', 1, 'FAM2', 1, 0, 0, 0), (9, 'NADIE', 1, '', 1, 0, 0, 0)",
                 // Lines out of id order, one of another patient.
                 "INSERT INTO SPD (id, idPaciente, idMedicamento, Cantidad, Lote, Caducidad, Inicio, Fin, Dosis, "
                 "DosisS1, DosisS2, DosisS4, DosisEtiqueta, Medico, Notas, SPDP, IactTrat, IAviso, Laviso, "
                 "IAvisoMP, IAvisoBli, Toma5, ICargaManual) VALUES "
                 "(12, 5, 10, 12.5, 'LT-1', '2027-03-31', '2026-01-05', NULL, '1-0-1-0:D:D:1', '1-0-1-0:D:D:1', "
                 "'', '08:00', 'UNA', 'DR. NÚÑEZ', 'nota', NULL, NULL, 2, 'AVISO', 1, 0, 0, 1), "
                 "(11, 5, 99, NULL, NULL, NULL, '2026-02-01T10:30:00', '2026-12-31 00:00:00', '1-0-0-0:D:D:1', "
                 "NULL, NULL, NULL, NULL, NULL, NULL, 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
                 "(14, 5, 20, -3, '', '', '2026-02-28', '2026-02-30', '0,5-0-0-1:D:D:1', '0,5-0-0-1:D:D:1', "
                 "'', '', '', '', '', 0, 1, 'x', '', 0, 1, 1, 0), "
                 "(13, 5, 30, 4, 'LT-3', '2026-12-01', '2026-11-30', NULL, '1-1-0-0:S:1:1010100', "
                 "'1-1-0-0:S:1:1010100', NULL, NULL, NULL, NULL, NULL, 2.5, '1', 1.5, NULL, 'S', 2, 0.4, NULL), "
                 "(15, 5, 40, 30, 'CAD', '2026-12-16', '2026-01-01', NULL, '1-0-0-1:D:D:1', '1-0-0-1:D:D:1', "
                 "NULL, NULL, NULL, NULL, NULL, NULL, 1, 0, NULL, 0, 0, 0, 0), "
                 "(17, 5, 50, 10, NULL, NULL, '2026-01-01', NULL, '0-1-0-0:D:D:1', '0-1-0-0:D:D:1', "
                 "NULL, NULL, NULL, NULL, NULL, NULL, 1, 0, NULL, 0, 0, 0, 0), "
                 "(18, 5, 10, 2, NULL, NULL, '2026-01-01', NULL, '1-1-1-1:D:D:1', '1-1-1-1:D:D:1', "
                 "NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, NULL, 0, 0, 0, 0), "
                 "(16, 7, 10, 1, NULL, NULL, '2026-01-01', NULL, '1-0-0-0:D:D:1', '1-0-0-0:D:D:1', "
                 "NULL, NULL, NULL, NULL, NULL, NULL, 1, 0, NULL, 0, 0, 0, 0)",
                 // Stock: own lots (one expired, one without a quantity, one
                 // without its real medication), the related patients'
                 // lots, and lots of patients not related.
                 "INSERT INTO Inventario (idInventario, idPaciente, idMedicamento, IdMedicamentoReal, Lote, NSerie, "
                 "Caducidad, CantidadRestante) VALUES "
                 "(33, 5, 10, 10, 'B', 'S-1', '2027-06-30', 5), "
                 "(31, 5, 10, 10, 'A', NULL, '2026-12-01', 2.5), "
                 "(32, 5, 10, 10, 'C', '', '2028-01-31T00:00:00', 0.33), "
                 "(34, 7, 10, 10, 'R', NULL, '2027-01-31', 3), "
                 "(35, 3, 10, 20, 'Q', NULL, NULL, 1.5), "
                 "(36, 8, 10, 10, 'NO', NULL, '2027-01-31', 100), "
                 "(37, 9, 10, 10, 'NO', NULL, '2027-01-31', 100), "
                 "(38, 5, 40, NULL, 'D', NULL, '2026-12-31', '7'), "
                 "(39, 5, 40, 99, 'E', NULL, '2027-12-31', 2), "
                 "(40, 5, 30, 30, 'F', NULL, 'no es fecha', 6), "
                 "(41, 5, 50, 50, 'G', NULL, '2027-12-31', NULL)",
             })
            dm->rows(QString::fromUtf8(sql));
    }
};

// The expected reading of patient 5. Fractions in whole-number columns are rounded: SPDP 2.5 gives
// 3, IAviso 1.5 gives 2, Volumen 2.5 gives 3. A text that is no number gives 0 and not Null, as
// with Shape 'x' and IAviso 'x'. Flags come out as 0 or 1: IAvisoBli 2 and Comprimido 2.5 give 1,
// while Toma5 0.4, 'S' and an empty text give 0. Stock '7' reads as the number 7.
const char* const kRead = R"x(patient rel="FAM1" stock=- devicetoma=1 first=2 perblister=2
related 3 7
line 11 patient=5 med=99 qty=- lot=<null> exp=invalid from=2026-02-01 to=2026-12-31
  "1-0-0-0:D:D:1" <null> <null> <null> <null> <null> <null>
  spdp=1 active=- aviso=0 <null> mp=0 bli=0 toma5=0 manual=0
  no catalogue row
line 12 patient=5 med=10 qty=12.5 lot="LT-1" exp=2027-03-31 from=2026-01-05 to=invalid
  "1-0-1-0:D:D:1" "1-0-1-0:D:D:1" "" "08:00" "UNA" "DR. NÚÑEZ" "nota"
  spdp=- active=- aviso=2 "AVISO" mp=1 bli=0 toma5=0 manual=1
  med 10 "ÁCIDO FÓLICO" "5 MG" <null> "COMP" "BLANCO" "" "AF" spd=1 comp=1 caps=0 vol=2 shape=3
line 13 patient=5 med=30 qty=4 lot="LT-3" exp=2026-12-01 from=2026-11-30 to=invalid
  "1-1-0-0:S:1:1010100" "1-1-0-0:S:1:1010100" <null> <null> <null> <null> <null>
  spdp=3 active=1 aviso=2 <null> mp=0 bli=1 toma5=0 manual=0
  med 30 "RARO" "X" "Y" "Z" "W" "V" "U" spd=0 comp=1 caps=0 vol=3 shape=0
line 14 patient=5 med=20 qty=-3 lot="" exp=invalid from=2026-02-28 to=invalid
  "0,5-0-0-1:D:D:1" "0,5-0-0-1:D:D:1" "" "" "" "" ""
  spdp=0 active=1 aviso=0 "" mp=0 bli=1 toma5=1 manual=0
  med 20 "MED € 😀" <null> "MÍO" <null> <null> <null> <null> spd=0 comp=0 caps=1 vol=- shape=-
line 15 patient=5 med=40 qty=30 lot="CAD" exp=2026-12-16 from=2026-01-01 to=invalid
  "1-0-0-1:D:D:1" "1-0-0-1:D:D:1" <null> <null> <null> <null> <null>
  spdp=- active=1 aviso=0 <null> mp=0 bli=0 toma5=0 manual=0
  med 40 "OTRO" "1 MG" <null> <null> <null> <null> <null> spd=1 comp=1 caps=0 vol=1 shape=-
line 17 patient=5 med=50 qty=10 lot=<null> exp=invalid from=2026-01-01 to=invalid
  "0-1-0-0:D:D:1" "0-1-0-0:D:D:1" <null> <null> <null> <null> <null>
  spdp=- active=1 aviso=0 <null> mp=0 bli=0 toma5=0 manual=0
  med 50 "SIN CANTIDAD" "2 MG" <null> <null> <null> <null> <null> spd=1 comp=1 caps=0 vol=3 shape=-
line 18 patient=5 med=10 qty=2 lot=<null> exp=invalid from=2026-01-01 to=invalid
  "1-1-1-1:D:D:1" "1-1-1-1:D:D:1" <null> <null> <null> <null> <null>
  spdp=- active=0 aviso=0 <null> mp=0 bli=0 toma5=0 manual=0
  med 10 "ÁCIDO FÓLICO" "5 MG" <null> "COMP" "BLANCO" "" "AF" spd=1 comp=1 caps=0 vol=2 shape=3
stock 31 patient=5 med=10 real=10 lot="A" serie=<null> exp=2026-12-01 left=2.5
  med 10 "ÁCIDO FÓLICO" "5 MG" <null> "COMP" "BLANCO" "" "AF" spd=1 comp=1 caps=0 vol=2 shape=3
stock 32 patient=5 med=10 real=10 lot="C" serie="" exp=2028-01-31 left=0.33
  med 10 "ÁCIDO FÓLICO" "5 MG" <null> "COMP" "BLANCO" "" "AF" spd=1 comp=1 caps=0 vol=2 shape=3
stock 33 patient=5 med=10 real=10 lot="B" serie="S-1" exp=2027-06-30 left=5
  med 10 "ÁCIDO FÓLICO" "5 MG" <null> "COMP" "BLANCO" "" "AF" spd=1 comp=1 caps=0 vol=2 shape=3
stock 34 patient=7 med=10 real=10 lot="R" serie=<null> exp=2027-01-31 left=3
  med 10 "ÁCIDO FÓLICO" "5 MG" <null> "COMP" "BLANCO" "" "AF" spd=1 comp=1 caps=0 vol=2 shape=3
stock 35 patient=3 med=10 real=20 lot="Q" serie=<null> exp=invalid left=1.5
  med 20 "MED € 😀" <null> "MÍO" <null> <null> <null> <null> spd=0 comp=0 caps=1 vol=- shape=-
stock 38 patient=5 med=40 real=- lot="D" serie=<null> exp=2026-12-31 left=7
  no catalogue row
stock 39 patient=5 med=40 real=99 lot="E" serie=<null> exp=2027-12-31 left=2
  no catalogue row
stock 40 patient=5 med=30 real=30 lot="F" serie=<null> exp=invalid left=6
  med 30 "RARO" "X" "Y" "Z" "W" "V" "U" spd=0 comp=1 caps=0 vol=3 shape=0
stock 41 patient=5 med=50 real=50 lot="G" serie=<null> exp=2027-12-31 left=-
  med 50 "SIN CANTIDAD" "2 MG" <null> <null> <null> <null> <null> spd=1 comp=1 caps=0 vol=3 shape=-
)x";

TEST_F(PlannerReadTest, EveryColumnReadsAsStored)
{
    const QString actual = readShown(LeerDatosPlanificacion(*dm, 5));
    // Both sides are compared as UTF-8 standard strings, which googletest prints readably. The
    // whole actual text is added to the message so that it can be held against kRead.
    EXPECT_EQ(actual.toStdString(), std::string(kRead)) << actual.toStdString();
}

// With lots assigned and without.
const char* const kPlan[] = {R"x(blisters 1
dose line=15 med=40 real=40 spd=1 portion=1 blister=1 lot="******" "31/12/2500" serie=<null>
  name="OTRO 1 MG" short="COM " long="COMPRIMIDO " size="PEQUEÑO" / "OTRO 1 MG" "COM " "COMPRIMIDO " "PEQUEÑO"
  pos="1-0-0-1:D:D:1" label="1-0-0-1:D:D:1" hours=<null> doctor=<null> end=<null> aviso=0 <null> mp=0 bli=0
  toma5=0 tipo=1 first=2 total=14 avail=30 inventory=30 mode=Started
  cells=1,0,0,1,1,0,0,1,1,0,0,1,1,0,0,1,1,0,0,1,1,0,0,1,1,0,0,1
dose line=12 med=10 real=10 spd=1 portion=1 blister=1 lot="LT-1" "31/03/2027" serie=<null>
  name="ÁCIDO FÓLICO 5 MG" short="COM OCTOGONAL BLANCO" long="COMPRIMIDO OCTOGONAL BLANCO" size="MEDIANO" / "ÁCIDO FÓLICO 5 MG" "COM OCTOGONAL BLANCO" "COMPRIMIDO OCTOGONAL BLANCO" "MEDIANO"
  pos="1-0-1-0:D:D:1" label="UNA" hours="08:00" doctor="DR. NÚÑEZ" end=<null> aviso=2 "AVISO" mp=1 bli=0
  toma5=0 tipo=1 first=2 total=14 avail=17 inventory=17 mode=Started
  cells=1,0,1,0,1,0,1,0,1,0,1,0,1,0,1,0,1,0,1,0,1,0,1,0,1,0,1,0
dose line=14 med=20 real=20 spd=0 portion=1/2 blister=0 lot="******" "31/12/2500" serie=<null>
  name="(1/2) MÍO" short=<null> long=<null> size=<null> / "(1/2) MÍO" <null> <null> <null>
  pos="0,5-0-0-1:D:D:1" label="0,5-0-0-1:D:D:1" hours="" doctor="" end=<null> aviso=0 "" mp=0 bli=1
  toma5=1 tipo=1 first=2 total=0 avail=0 inventory=-3 mode=Charged
  cells=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0
dose line=14 med=20 real=20 spd=0 portion=1 blister=0 lot="******" "31/12/2500" serie=<null>
  name="MÍO" short=<null> long=<null> size=<null> / "MÍO" <null> <null> <null>
  pos="0,5-0-0-1:D:D:1" label="0,5-0-0-1:D:D:1" hours="" doctor="" end=<null> aviso=0 "" mp=0 bli=1
  toma5=1 tipo=1 first=2 total=0 avail=0 inventory=-3 mode=Charged
  cells=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0
dose line=13 med=30 real=30 spd=0 portion=1 blister=0 lot="******" "31/12/2500" serie=<null>
  name="Y" short="V" long="V" size="GRANDE" / "Y" "V" "V" "GRANDE"
  pos="1-1-0-0:S:1:1010100" label="1-1-0-0:S:1:1010100" hours=<null> doctor=<null> end=<null> aviso=2 <null> mp=0 bli=1
  toma5=0 tipo=1 first=2 total=0 avail=0 inventory=4 mode=Charged
  cells=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0
problem line=11 med=99 "99": EL MEDICAMENTO NO ESTA EN EL CATALOGO
problem line=17 med=50 "SIN CANTIDAD 2 MG": UNA FILA DE STOCK NO TIENE CANTIDAD O ES NEGATIVA (41)
warning line=15 med=40 "OTRO 1 MG": LOTE CADUCADO NO ASIGNADO: CAD 16/12/2026
warning line=14 med=20 "MÍO": LA CANTIDAD DISPONIBLE DE LA LINEA ES NEGATIVA: FALTA MEDICACION (-3)
warning line=13 med=30 "Y": LOTE CADUCADO NO ASIGNADO: LT-3 01/12/2026
)x",
                             R"x(blisters 1
dose line=15 med=40 real=40 spd=1 portion=1 blister=1 lot="D" "31/12/2026" serie=<null>
  name="OTRO 1 MG" short="COM " long="COMPRIMIDO " size="PEQUEÑO" / "OTRO 1 MG" "COM " "COMPRIMIDO " "PEQUEÑO"
  pos="1-0-0-1:D:D:1" label="1-0-0-1:D:D:1" hours=<null> doctor=<null> end=<null> aviso=0 <null> mp=0 bli=0
  toma5=0 tipo=1 first=2 total=7 avail=30 inventory=30 mode=Started
  cells=1,0,0,1,1,0,0,1,1,0,0,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0
dose line=15 med=40 real=40 spd=1 portion=1 blister=1 lot="E" "31/12/2027" serie=<null>
  name="OTRO 1 MG" short="COM " long="COMPRIMIDO " size="PEQUEÑO" / "OTRO 1 MG" "COM " "COMPRIMIDO " "PEQUEÑO"
  pos="1-0-0-1:D:D:1" label="1-0-0-1:D:D:1" hours=<null> doctor=<null> end=<null> aviso=0 <null> mp=0 bli=0
  toma5=0 tipo=1 first=2 total=2 avail=30 inventory=30 mode=Started
  cells=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,1,0,0,0,0,0,0,0,0,0,0,0
dose line=15 med=40 real=40 spd=1 portion=1 blister=1 lot="???????" "31/12/2500" serie=<null>
  name="OTRO 1 MG" short="COM " long="COMPRIMIDO " size="PEQUEÑO" / "OTRO 1 MG" "COM " "COMPRIMIDO " "PEQUEÑO"
  pos="1-0-0-1:D:D:1" label="1-0-0-1:D:D:1" hours=<null> doctor=<null> end=<null> aviso=0 <null> mp=0 bli=0
  toma5=0 tipo=1 first=2 total=5 avail=-5 inventory=0 mode=Error
  cells=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,1,0,0,1,1,0,0,1
dose line=12 med=10 real=10 spd=1 portion=1 blister=1 lot="B" "30/06/2027" serie=<null>
  name="ÁCIDO FÓLICO 5 MG" short="COM OCTOGONAL BLANCO" long="COMPRIMIDO OCTOGONAL BLANCO" size="MEDIANO" / "ÁCIDO FÓLICO 5 MG" "COM OCTOGONAL BLANCO" "COMPRIMIDO OCTOGONAL BLANCO" "MEDIANO"
  pos="1-0-1-0:D:D:1" label="UNA" hours="08:00" doctor="DR. NÚÑEZ" end=<null> aviso=2 "AVISO" mp=1 bli=0
  toma5=0 tipo=1 first=2 total=5 avail=17 inventory=17 mode=Started
  cells=1,0,1,0,1,0,1,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0
dose line=12 med=10 real=10 spd=1 portion=1 blister=1 lot="R" "31/01/2027" serie=<null>
  name="ÁCIDO FÓLICO 5 MG" short="COM OCTOGONAL BLANCO" long="COMPRIMIDO OCTOGONAL BLANCO" size="MEDIANO" / "ÁCIDO FÓLICO 5 MG" "COM OCTOGONAL BLANCO" "COMPRIMIDO OCTOGONAL BLANCO" "MEDIANO"
  pos="1-0-1-0:D:D:1" label="UNA" hours="08:00" doctor="DR. NÚÑEZ" end=<null> aviso=2 "AVISO" mp=1 bli=0
  toma5=0 tipo=1 first=2 total=3 avail=17 inventory=17 mode=Started
  cells=0,0,0,0,0,0,0,0,0,0,1,0,1,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0
dose line=12 med=10 real=20 spd=1 portion=1 blister=1 lot="Q" "31/12/2500" serie=<null>
  name="ÁCIDO FÓLICO 5 MG" short="COM OCTOGONAL BLANCO" long="COMPRIMIDO OCTOGONAL BLANCO" size="MEDIANO" / "MÍO" "CAP " "CAPSULA " "MEDIANO"
  pos="1-0-1-0:D:D:1" label="UNA" hours="08:00" doctor="DR. NÚÑEZ" end=<null> aviso=2 "AVISO" mp=1 bli=0
  toma5=0 tipo=1 first=2 total=1 avail=17 inventory=17 mode=Started
  cells=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,0,0,0,0,0,0,0,0,0,0,0
dose line=12 med=10 real=10 spd=1 portion=1 blister=1 lot="???????" "31/12/2500" serie=<null>
  name="ÁCIDO FÓLICO 5 MG" short="COM OCTOGONAL BLANCO" long="COMPRIMIDO OCTOGONAL BLANCO" size="MEDIANO" / "ÁCIDO FÓLICO 5 MG" "COM OCTOGONAL BLANCO" "COMPRIMIDO OCTOGONAL BLANCO" "MEDIANO"
  pos="1-0-1-0:D:D:1" label="UNA" hours="08:00" doctor="DR. NÚÑEZ" end=<null> aviso=2 "AVISO" mp=1 bli=0
  toma5=0 tipo=1 first=2 total=5 avail=-5 inventory=0 mode=Error
  cells=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,0,1,0,1,0,1,0,1,0
dose line=14 med=20 real=20 spd=0 portion=1/2 blister=0 lot="******" "31/12/2500" serie=<null>
  name="(1/2) MÍO" short=<null> long=<null> size=<null> / "(1/2) MÍO" <null> <null> <null>
  pos="0,5-0-0-1:D:D:1" label="0,5-0-0-1:D:D:1" hours="" doctor="" end=<null> aviso=0 "" mp=0 bli=1
  toma5=1 tipo=1 first=2 total=0 avail=0 inventory=-3 mode=Charged
  cells=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0
dose line=14 med=20 real=20 spd=0 portion=1 blister=0 lot="******" "31/12/2500" serie=<null>
  name="MÍO" short=<null> long=<null> size=<null> / "MÍO" <null> <null> <null>
  pos="0,5-0-0-1:D:D:1" label="0,5-0-0-1:D:D:1" hours="" doctor="" end=<null> aviso=0 "" mp=0 bli=1
  toma5=1 tipo=1 first=2 total=0 avail=0 inventory=-3 mode=Charged
  cells=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0
dose line=13 med=30 real=30 spd=0 portion=1 blister=0 lot="******" "31/12/2500" serie=<null>
  name="Y" short="V" long="V" size="GRANDE" / "Y" "V" "V" "GRANDE"
  pos="1-1-0-0:S:1:1010100" label="1-1-0-0:S:1:1010100" hours=<null> doctor=<null> end=<null> aviso=2 <null> mp=0 bli=1
  toma5=0 tipo=1 first=2 total=0 avail=0 inventory=4 mode=Charged
  cells=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0
problem line=11 med=99 "99": EL MEDICAMENTO NO ESTA EN EL CATALOGO
problem line=17 med=50 "SIN CANTIDAD 2 MG": UNA FILA DE STOCK NO TIENE CANTIDAD O ES NEGATIVA (41)
warning line=15 med=40 "OTRO 1 MG": LOTE CADUCADO NO ASIGNADO: CAD 16/12/2026
warning line=14 med=20 "MÍO": LA CANTIDAD DISPONIBLE DE LA LINEA ES NEGATIVA: FALTA MEDICACION (-3)
warning line=13 med=30 "Y": LOTE CADUCADO NO ASIGNADO: LT-3 01/12/2026
)x"};

TEST_F(PlannerReadTest, ThePlanOfRelatedPatientsSharedAndExpiredLotsIsUnchanged)
{
    // The number serves both as the setting and as the index into kPlan, so the order of the two
    // texts matters: the first is the plan without stock lots, the second the one with them.
    for (const int lots : {0, 1}) {
        LoadSettings s;
        s.iCarporLote = lots;
        // A new load for each pass, so that the doses of the first plan cannot mix with those of
        // the second.
        TRecarga load;
        const QDate monday(2026, 12, 14);
        const PlanOutcome o = PlanificarRecarga(load, LeerDatosPlanificacion(*dm, 5), monday, monday.addDays(6), 0, s);
        const QString actual = planShown(load, o);
        // The message names the setting, since both passes report from this same line.
        EXPECT_EQ(actual.toStdString(), std::string(kPlan[lots])) << "lots " << lots << "\n" << actual.toStdString();
    }
}

// The planner's statements are kept on the connection: closing it still
// closes the file (a clean close leaves no write-ahead log behind), and a
// connection closed and opened again, or made anew, reads afresh.
TEST_F(PlannerReadTest, KeptStatementsLetTheConnectionCloseAndOpenAgain)
{
    // This first read does two jobs: it gives the text to compare with, and it makes the planner
    // prepare and keep its statements. Without it the close below would have nothing to trip over.
    const QString before = readShown(LeerDatosPlanificacion(*dm, 5));
    // The path is taken while the connection still exists, because it is needed after
    // closeThreadDatabases().
    const QString path = dm->mainDb().databaseName();
    {
        // A QSqlDatabase is a handle to a shared connection, so closing this copy closes the one
        // dm uses. The block ends the copy before closeThreadDatabases(), as Qt wants no handle
        // alive when a connection is removed.
        QSqlDatabase db = dm->mainDb();
        db.close();
        // QSqlDatabase::close() returns nothing, so a failure can be seen only in lastError().
        // SQLite refuses a plain close while prepared statements are still alive, and that is what
        // kept statements could cause.
        EXPECT_FALSE(db.lastError().isValid()) << db.lastError().text().toStdString();
        ASSERT_TRUE(db.open());
    }
    // The statements kept from the first read belonged to the connection as it was before the
    // close. The same text here shows that reading works on the reopened one.
    EXPECT_EQ(readShown(LeerDatosPlanificacion(*dm, 5)), before);
    closeThreadDatabases();
    // This has to be asked before the next read, which opens the file again.
    EXPECT_FALSE(wasLeftOpen(path));
    EXPECT_EQ(readShown(LeerDatosPlanificacion(*dm, 5)), before);
}

// Another workstation adds columns and an index and changes a line while
// this one keeps its statements: the next read sees the line as it is now.
TEST_F(PlannerReadTest, AnotherWorkstationsSchemaChangeIsReadThrough)
{
    // Besides giving the base for the expected text, this read leaves the statements prepared
    // against the old schema, which is the state the test is about.
    const QString before = readShown(LeerDatosPlanificacion(*dm, 5));
    // The second connection needs a name of its own, because addDatabase() replaces an existing
    // connection of the same name.
    const QString other = QStringLiteral("planner-read-other-workstation");
    {
        // The block makes sure that the query and the handle are gone before removeDatabase() is
        // called; Qt warns and leaves queries unusable if a connection is removed while in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), other);
        db.setDatabaseName(dm->mainDb().databaseName());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // All four tables that the fixture fills are altered, so a kept statement on any of them
        // meets a changed schema. The new column has a default of 9, so existing rows get a value
        // in it, yet the expected text stays free of it.
        for (const char* table : {"SPD", "Inventario", "Medicamento", "Paciente"})
            ASSERT_TRUE(
                q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN Extra INTEGER DEFAULT 9").arg(QLatin1String(table))))
                << q.lastError().text().toStdString();
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE INDEX OtraEstacion ON SPD (Dosis)")));
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE SPD SET Dosis = '2-0-0-0:D:D:1' WHERE id = 12")));
        // Ends the active statement so that it does not stand in the way of closing the
        // connection.
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(other);
    QString expected = before;
    expected.replace(QStringLiteral("\n  \"1-0-1-0:D:D:1\" \"1-0-1-0:D:D:1\""),
                     QStringLiteral("\n  \"2-0-0-0:D:D:1\" \"1-0-1-0:D:D:1\""));
    // replace() says nothing when it finds no match. The expected text would then equal the old
    // one, and a stale read would pass the last check.
    ASSERT_NE(expected, before);
    // Passes only if the changed line is read anew and all the rest is as before, so an error
    // caused by the schema change and an outdated row are both caught.
    EXPECT_EQ(readShown(LeerDatosPlanificacion(*dm, 5)).toStdString(), expected.toStdString());
}

} // namespace
} // namespace qorv::test
