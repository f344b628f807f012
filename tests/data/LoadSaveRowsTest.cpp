// Every column a save writes, for loads whose values take the less common
// paths: Nulls in the patient's row, stock of a related patient, texts
// longer than a line holds, a stock row without expiry or serial, a pack of
// another brand, doses merged and split over lots.
#include "LoadSaveTestSupport.h"

#include "data/LoadSave.h"
#include "data/Signature.h"

#include <QFileInfo>

namespace qorv::test {
namespace {

// Saves small loads into a temporary-style fixture database and compares what the tables then hold
// with expected text. Each test stores a patient, dose lines and stock, fills a `TRecarga` through
// the fixture's helpers and hands it to `guardar`, whose result is the new load's number or -1.
// `filas` turns the stored rows into strings, so a changed type, a Null or a shifted column shows
// as a text difference. Most expectations name ids literally, so the order in which a test inserts
// its rows is part of what it checks.
class LoadSaveRowsTest : public LoadSaveTest {
protected:
    // The rows `where` selects, oldest first, each as "column=value|..."
    // with every value as SQLite quotes it (so 3 and 3.0 and '3' differ),
    // without the columns named in `sinVer` (the clock's, the computer's).
    QStringList filas(const QString& tabla, const QString& where, const QStringList& sinVer = {})
    {
        // The two lists grow together, name and expression at the same index, because the result
        // is later labelled by position. Columns come from the table itself, so one added to the
        // schema appears in the text and makes a literal expectation fail until it is listed there
        // or skipped.
        QStringList nombres, valores;
        QSqlQuery info = runQuery(dm->mainDb(), QStringLiteral("PRAGMA table_info(\"%1\")").arg(tabla));
        while (info.next()) {
            // Field 1 of a `table_info` row is the column's name. The skip test ignores letter
            // case, as SQLite does for column names, so `sinVer` need not match the schema's
            // spelling.
            const QString c = info.value(1).toString();
            if (!sinVer.contains(c, Qt::CaseInsensitive)) {
                nombres << c;
                // `quote()` returns SQL literal text: Null reads as NULL and an empty text as '',
                // which a plain `toString()` would both show as nothing.
                valores << QStringLiteral("quote(\"%1\")").arg(c);
            }
        }
        QStringList out;
        // The three texts go in through one `arg` call, which substitutes them in a single pass;
        // chained calls would also replace a %1 found inside an earlier text. At least one column
        // has to remain after the skips, or the SELECT has an empty list. Pass "1" as `where` to
        // get the whole table.
        QSqlQuery q = runQuery(
            dm->mainDb(),
            QStringLiteral("SELECT %1 FROM \"%2\" WHERE %3 ORDER BY rowid").arg(valores.join(u','), tabla, where));
        while (q.next()) {
            QStringList campos;
            for (int i = 0; i < nombres.size(); ++i)
                campos << nombres[i] + u'=' + q.value(i).toString();
            out << campos.join(u'|');
        }
        return out;
    }

    // Shared by the tests that don't look at sealing. Its text has to turn up in `RecargaFirmas`,
    // while the signature columns of `Recarga` stay Null.
    FixedSignature firma{QStringLiteral("FIRMA")};
};

TEST_F(LoadSaveRowsTest, EveryColumnOfTheLoadTheCountersAndTheStockAsWritten)
{
    // Delivery day, place and doctor left empty; stock shared with a
    // relative (same relation code).
    const int pac = paciente({{QStringLiteral("CodRelPaci"), QStringLiteral("FAM1")},
                              {QStringLiteral("DEntrega"), QVariant()},
                              {QStringLiteral("LEntrega"), QVariant()},
                              {QStringLiteral("MedicoNombre"), QVariant()},
                              {QStringLiteral("MedicoTelefono"), QString()}});
    // The relation code is what lets the load draw on this second patient's stock; the medicine
    // 200 has no stock row under the first patient.
    const int pariente = addPatient(QStringLiteral("Jose Lopez"),
                                    {{QStringLiteral("CodRelPaci"), QStringLiteral("FAM1")}});
    const int l1 = lineaSpd(pac, 100, 40);
    const int l2 = lineaSpd(pac, 200, 10);
    const int l4 = lineaSpd(pac, 400, 30);
    // Three units against a need of seven, so this lot covers the first three days and runs out
    // exactly.
    const int s1 = stock(pac, 100, 3, QStringLiteral("A1"), QDate(2025, 5, 31),
                         {{QStringLiteral("NSerie"), QStringLiteral("SN-1")}});
    // No expiry and no serial, so both must arrive in the line as Null. The real medicine 400
    // differs from the prescribed 100, and the line has to keep both: IDMEDICAMENTO=100 with
    // IDMEDICAMENTOR=400.
    const int s2 = stock(pac, 100, 20, QStringLiteral("A2"), QDate(), {{QStringLiteral("IdMedicamentoReal"), 400}});
    // The fractional amount shows that stock is lowered as a real number: 9.5 - 6 = 3.5.
    const int s3 = stock(pariente, 200, 9.5, QStringLiteral("B1"), QDate(2025, 7, 31));
    const int s4 = stock(pac, 400, 1, QStringLiteral("C1"), QDate(2024, 3, 1)); // expired before the start

    TRecarga r;
    r.Notas = QStringLiteral("nota");
    r.BlisterLote = QStringLiteral("BL");
    // Split over A1 (3) and A2 (the other 4), named longer than a line holds.
    TDosisPtr a = dosis(r, 100, l1, celdas(1), Fraction::whole(), true, QStringLiteral("N").repeated(160));
    // Longer than the line's column: the stored TTRATA_FIN keeps the first 25 characters and ends
    // at "31/". Unlike an overlong header text, this is shortened and the load still goes through.
    a->Ttrata_fin = QStringLiteral("fin de tratamiento el 31/12/2024");
    // Expected in three places: on both lines this dose is split into, and as IAvisoBli=1 on the
    // load's header.
    a->iavisoBli = true;
    a->HorasToma = QStringLiteral("08:00");
    // Two equal doses of 200 merge into one line, from the relative's stock.
    dosis(r, 200, l2, celdas(1, false, 3));
    // One unit a day for three days, twice: the merged line has 2 in each of its first three day
    // cells and a quantity of 6.
    dosis(r, 200, l2, celdas(1, false, 3));
    // Expired stock only: the line goes without a lot.
    TDosisPtr c = dosis(r, 400, l4, celdas(1), Fraction::half());
    // Replaces the 1-0-1-0 posology that the other lines show.
    c->PosologiaEtiqueta = QStringLiteral("medio desayuno");
    c->laviso = QStringLiteral("aviso");
    c->iaviso = 1;
    // Outside the blister.
    TDosisPtr d = dosis(r, 300, 0, celdas(0), Fraction::whole(), false, QStringLiteral("VENTOLIN"));
    // With every cell at zero the quantity can't come from the cells; the line's CANTIDAD=2.0
    // comes from here.
    d->TotalPills = 2;

    const int id = guardar(r, QDate(2024, 3, 4), nullptr, {}, false, &firma);
    ASSERT_GT(id, 0);

    // These two hold the moment of the save, so no fixed text could match them.
    const QStringList reloj{QStringLiteral("FechaRealizado"), QStringLiteral("FechaRecogida")};
    // The week runs from 4 to 10 March, start day included. UsoAlveolo has 28 entries, seven days
    // of four intakes, and marks a used cell with 1 even where several medicines share it. The
    // patient's empty delivery and doctor fields have to come out as Null, the empty phone text
    // included.
    EXPECT_EQ(
        filas(QStringLiteral("Recarga"), QStringLiteral("idRecarga = %1").arg(id), reloj),
        QStringList{"idRecarga=1|refRecarga=5|idPaciente=1|FechaInicio='2024-03-04T00:00:00'"
                    "|FechaFin='2024-03-10T00:00:00'|FechaCaducidad=NULL|Estado=0|idTipoBlister=0|Notas='nota'"
                    "|idTratamiento=0|idUsuario=1|Humedad=0|Temperatura=0|TomasRetornadas=0|ComprimidosRetornados=0"
                    "|FechaRetornado=NULL|FechaEntrega=NULL|IdValidador=NULL|FechaValidado=NULL|LEntrega=NULL"
                    "|Coment=NULL|Comentp=NULL|MotivoDEV=NULL|PRMDEV=NULL|Adherencia=NULL"
                    "|UsoAlveolo='1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;'|IDinaBlister=NULL"
                    "|LTipoBlister=NULL|InterDEV=NULL|Adherencia_d=NULL|FechaRetornado_D=NULL|Bano=24|BNCorreAno=1"
                    "|BFRefRecarga='5'|ImChange=NULL|Medico_nom=NULL|Medico_telef=NULL|BNcorreAnoFarma=1|IAvisoMP=0"
                    "|IAvisoBli=1|PrimeraToma=0|BlisterLote='BL'|Toma=0|FirmaEntrega=NULL|FirmaValidacion=NULL"
                    "|FirmaPreparacion=NULL|IDFactu=NULL|FormaBlister=0|idWEBRecarga=NULL|IFichero=NULL|Farmacia_nom="
                    "NULL|Farmacia_telef=NULL"});

    // The long name is cut to the 150 characters a line holds.
    QStringList lineas = filas(QStringLiteral("RecargaLinea"), QStringLiteral("IDRECARGA = %1").arg(id));
    // Swapping exactly 150 letters for a marker keeps the expectation readable and still checks
    // the length: a name of 151 would leave an N after the marker, and one of 149 would not be
    // replaced.
    for (QString& l : lineas)
        l.replace(QStringLiteral("N").repeated(150), QStringLiteral("<150 N>"));
    EXPECT_EQ(
        lineas,
        (QStringList{"idRecargaLinea=1|IDRECARGA=1|IDMEDICAMENTO=100|CANTIDAD=3.0"
                     "|DOSIS='1;0;0;0;1;0;0;0;1;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;'|LOTE='A1'"
                     "|CADUCIDAD='2025-05-31T00:00:00'|SPD=1|MEDICAMENTO='<150 N>'"
                     "|DESCRIPCION='COM BLANCA'|POSOLOGIA='1-0-1-0'|IDMEDICAMENTOR=100|IDINVENTARIO=1"
                     "|HORASTOMA='08:00'|NSERIE='SN-1'|IAVISO=0|LAVISO=NULL|IAVISOBLI=1|IAVISOMP=0|TOMA5=0"
                     "|TTRATA_FIN='fin de tratamiento el 31/'|FCADUCIDAD='05/2025'|ImChange=0|StockTomado=3.0",
                     "idRecargaLinea=2|IDRECARGA=1|IDMEDICAMENTO=100|CANTIDAD=4.0"
                     "|DOSIS='0;0;0;0;0;0;0;0;0;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;'|LOTE='A2'|CADUCIDAD=NULL|SPD=1"
                     "|MEDICAMENTO='<150 N>'"
                     "|DESCRIPCION='COM BLANCA'|POSOLOGIA='1-0-1-0'|IDMEDICAMENTOR=400|IDINVENTARIO=2"
                     "|HORASTOMA='08:00'|NSERIE=NULL|IAVISO=0|LAVISO=NULL|IAVISOBLI=1|IAVISOMP=0|TOMA5=0"
                     "|TTRATA_FIN='fin de tratamiento el 31/'|FCADUCIDAD=NULL|ImChange=0|StockTomado=4.0",
                     "idRecargaLinea=3|IDRECARGA=1|IDMEDICAMENTO=200|CANTIDAD=6.0"
                     "|DOSIS='2;0;0;0;2;0;0;0;2;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;'|LOTE='B1'"
                     "|CADUCIDAD='2025-07-31T00:00:00'|SPD=1|MEDICAMENTO='MED 200'|DESCRIPCION='COM BLANCA'"
                     "|POSOLOGIA='1-0-1-0'|IDMEDICAMENTOR=200|IDINVENTARIO=3|HORASTOMA=NULL|NSERIE=NULL|IAVISO=0"
                     "|LAVISO=NULL|IAVISOBLI=0|IAVISOMP=0|TOMA5=0|TTRATA_FIN=NULL|FCADUCIDAD='07/2025'|ImChange=0"
                     "|StockTomado=6.0",
                     "idRecargaLinea=4|IDRECARGA=1|IDMEDICAMENTO=400|CANTIDAD=7.0"
                     "|DOSIS='1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;'|LOTE='*****'"
                     "|CADUCIDAD='2500-12-31T00:00:00'|SPD=1|MEDICAMENTO='(1/2) MED 400'|DESCRIPCION='COM BLANCA'"
                     "|POSOLOGIA='medio desayuno'|IDMEDICAMENTOR=400|IDINVENTARIO=0|HORASTOMA=NULL|NSERIE=NULL"
                     "|IAVISO=1|LAVISO='aviso'|IAVISOBLI=0|IAVISOMP=0|TOMA5=0|TTRATA_FIN=NULL|FCADUCIDAD='12/2500'"
                     "|ImChange=0|StockTomado=0.0",
                     "idRecargaLinea=5|IDRECARGA=1|IDMEDICAMENTO=300|CANTIDAD=2.0"
                     "|DOSIS='0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;'|LOTE='*****'"
                     "|CADUCIDAD='2500-12-31T00:00:00'|SPD=0|MEDICAMENTO='VENTOLIN'|DESCRIPCION='COM BLANCA'"
                     "|POSOLOGIA='1-0-1-0'|IDMEDICAMENTOR=300|IDINVENTARIO=0|HORASTOMA=NULL|NSERIE=NULL|IAVISO=0"
                     "|LAVISO=NULL|IAVISOBLI=0|IAVISOMP=0|TOMA5=0|TTRATA_FIN=NULL|FCADUCIDAD='12/2500'|ImChange=0"
                     "|StockTomado=0.0"}));

    // A1 used up and gone; the relative's lot lowered; the expired lot kept.
    EXPECT_EQ(
        filas(QStringLiteral("Inventario"), QStringLiteral("1")),
        (QStringList{"idInventario=2|idPaciente=1|idMedicamento=100|Lote='A2'|Caducidad=NULL|CantidadRestante=16.0"
                     "|IdMedicamentoReal=400|FechaAsignacion=NULL|TipoAsignacion=NULL|NSerie=NULL",
                     "idInventario=3|idPaciente=2|idMedicamento=200|Lote='B1'|Caducidad='2025-07-31T00:00:00'"
                     "|CantidadRestante=3.5|IdMedicamentoReal=NULL|FechaAsignacion=NULL|TipoAsignacion=NULL"
                     "|NSerie=NULL",
                     "idInventario=4|idPaciente=1|idMedicamento=400|Lote='C1'|Caducidad='2024-03-01T00:00:00'"
                     "|CantidadRestante=1.0|IdMedicamentoReal=NULL|FechaAsignacion=NULL|TipoAsignacion=NULL"
                     "|NSerie=NULL"}));
    // Row 1 is absent from the list above, so the helper reads a missing row as 0; it's that list,
    // not this line, that shows the row was deleted.
    EXPECT_EQ(cantidadStock(s1), 0.0);
    EXPECT_EQ(cantidadStock(s2), 16.0);
    EXPECT_EQ(cantidadStock(s3), 3.5);
    EXPECT_EQ(cantidadStock(s4), 1.0);

    // `filas` takes the columns to leave out, so keeping just two means collecting the names of
    // the others from the schema.
    const QStringList soloCantidad = [&] {
        QStringList otras;
        QSqlQuery info = runQuery(dm->mainDb(), QStringLiteral("PRAGMA table_info(SPD)"));
        while (info.next())
            if (info.value(1).toString() != QLatin1String("id")
                && info.value(1).toString() != QLatin1String("Cantidad"))
                otras << info.value(1).toString();
        return otras;
    }();
    // Each prescription line drops by the tablets given, whether or not stock covered them: 40 - 7
    // = 33, 10 - 6 = 4, and for the halves 30 - 7 × 0.5 = 26.5.
    EXPECT_EQ(filas(QStringLiteral("SPD"), QStringLiteral("1"), soloCantidad),
              (QStringList{QStringLiteral("id=%1|Cantidad=33.0").arg(l1), QStringLiteral("id=%1|Cantidad=4.0").arg(l2),
                           QStringLiteral("id=%1|Cantidad=26.5").arg(l4)}));
    // One row for the load, with the preparation signature in its own column and the other two
    // left Null.
    EXPECT_EQ(filas(QStringLiteral("RecargaFirmas"), QStringLiteral("1")),
              QStringList{"IDRecarga=1|FirmaEntrega=NULL|FirmaValidacion=NULL|FirmaPreparacion='FIRMA'"});
    // The moment, the system user and the computer's name vary by run and are skipped. The single
    // row also shows that a save is audited once, however many lines it writes.
    EXPECT_EQ(filas(QStringLiteral("LOPD_Auditoria"), QStringLiteral("1"),
                    {QStringLiteral("FAudit"), QStringLiteral("UserOS"), QStringLiteral("Maquina")}),
              QStringList{"IdAudit=1|Username='ana'|Accion='SAVE LOAD DB'|Resultado='ACEPTADO'|Operacion='ALTA'"
                          "|refPaciente='1'|Sincronizado=0"});
    // The first row is the patient, whose counter matches the load's refRecarga=5. The second is
    // the relative: giving stock to someone else's load must not move their own counter or date.
    EXPECT_EQ(filas(QStringLiteral("Paciente"), QStringLiteral("1"),
                    [&] {
                        QStringList otras;
                        QSqlQuery info = runQuery(dm->mainDb(), QStringLiteral("PRAGMA table_info(Paciente)"));
                        while (info.next())
                            if (!info.value(1).toString().contains(QLatin1String("UltimaCarga")))
                                otras << info.value(1).toString();
                        return otras;
                    }()),
              (QStringList{"NumeroUltimaCargaRealizada=5|FechaUltimaCargaRealizada='2024-03-04T00:00:00'",
                           "NumeroUltimaCargaRealizada=NULL|FechaUltimaCargaRealizada=NULL"}));
}

// A header text longer than its column refuses the load, says which, and
// leaves nothing of it.
TEST_F(LoadSaveRowsTest, AHeaderTextLongerThanItsColumnRefusesTheLoad)
{
    const int pac = paciente();
    const int l = lineaSpd(pac, 100, 40);
    stock(pac, 100, 20, QStringLiteral("A1"), QDate(2025, 5, 31));
    // Taken after the stock and prescription are in place, so the later comparison covers the
    // refused save alone.
    const QString antes = volcado();
    TRecarga r;
    // One character over the limit; the save with 50 further down fixes the boundary from the
    // other side.
    r.BlisterLote = QStringLiteral("L").repeated(51);
    dosis(r, 100, l, celdas(1));
    QString error;
    EXPECT_EQ(guardar(r, QDate(2024, 3, 4), &error, {}, false, &firma), -1);
    // The message has to name the column and the actual length, so that the user can find the text
    // to shorten.
    EXPECT_TRUE(error.contains(QLatin1String("BlisterLote"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("51"))) << error.toStdString();
    EXPECT_EQ(volcado(), antes);
    // The same `TRecarga`, doses included, is saved again: a refusal must leave the object fit for
    // another try once the text is shortened.
    r.BlisterLote = QStringLiteral("L").repeated(50);
    EXPECT_GT(guardar(r, QDate(2024, 3, 4), nullptr, {}, false, &firma), 0);
}

// The record a preparation signature is sealed to once the load is stored:
// its text, byte for byte, is what every later check of the signature
// rebuilds from the stored rows, so it must not change by a character.
TEST_F(LoadSaveRowsTest, TheSignatureIsSealedToTheLoadAsStoredInTheSameText)
{
    // Records what the save passes when it asks for the signature to be bound to a new record, so
    // the test can compare both texts.
    class Sello : public FixedSignature {
    public:
        using FixedSignature::FixedSignature;
        // Handing the signature back unchanged lets the save go on as with the plain fixed one;
        // just the two records are kept.
        QString Revincular(const QString& f, const QString& anterior, const QString& nuevo) override
        {
            anteriores << anterior;
            nuevos << nuevo;
            return f;
        }
        // One entry per call, in call order; the test expects a single call per save.
        QStringList anteriores, nuevos;
    } sello(QStringLiteral("FIRMA"));
    const int pac = paciente();
    const int l1 = lineaSpd(pac, 100, 40);
    const int l2 = lineaSpd(pac, 200, 40);
    const int l4 = lineaSpd(pac, 400, 30);
    // The serial holds the same character that separates the record's fields, and the expected
    // text carries it through as it stands.
    stock(pac, 100, 3, QStringLiteral("A1"), QDate(2025, 5, 31), {{QStringLiteral("NSerie"), QStringLiteral("SN;1")}});
    stock(pac, 100, 20, QStringLiteral("A2"), QDate());
    TRecarga r;
    dosis(r, 100, l1, celdas(1));
    // Twelve units in a single cell give a two-digit count, and with no stock of 200 the line
    // takes the placeholder lot.
    dosis(r, 200, l2, celdas(12, false, 1));
    dosis(r, 400, l4, celdas(1), Fraction::half());
    TDosisPtr d = dosis(r, 300, 0, celdas(0), Fraction::whole(), false, QStringLiteral("VENTOLIN"));
    d->TotalPills = 2;
    const int id = guardar(r, QDate(2024, 3, 4), nullptr, {}, false, &sello);
    ASSERT_GT(id, 0);
    // The record signed before the load had its number, as the doses stand.
    ASSERT_EQ(sello.anteriores.size(), 1);
    // One line per dose, four in all, with load=0, cells joined by commas and no quantity, since
    // lots are not yet assigned. The half dose counts as 1 in its cells.
    EXPECT_EQ(sello.anteriores[0].toStdString(),
              QStringLiteral("qorv-signed-record 1\nload=0\npatient=%1\nkind=2\ndate=2024-03-04T00:00:00\nlines=4\n"
                             "line=100;*****;1,0,0,0,1,0,0,0,1,0,0,0,1,0,0,0,1,0,0,0,1,0,0,0,1,0,0,0\n"
                             "line=200;*****;12,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
                             "line=400;*****;1,0,0,0,1,0,0,0,1,0,0,0,1,0,0,0,1,0,0,0,1,0,0,0,1,0,0,0\n"
                             "line=300;*****;0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n")
                  .arg(pac)
                  .toStdString());
    ASSERT_EQ(sello.nuevos.size(), 1);
    // Five lines now, because medicine 100 was split over two lots. The fields are medicine,
    // quantity, the stored cell text with its own closing separator, lot, serial and expiry; that
    // closing separator is why two stand together before the lot. A2 has neither serial nor
    // expiry, so its line ends in empty fields.
    EXPECT_EQ(sello.nuevos[0].toStdString(),
              QStringLiteral(
                  "qorv-signed-record 1\nload=%1\npatient=%2\nkind=2\ndate=2024-03-04T00:00:00\nlines=5\n"
                  "line=100;3;1;0;0;0;1;0;0;0;1;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;;A1;SN;1;2025-05-31T00:00:00\n"
                  "line=100;4;0;0;0;0;0;0;0;0;0;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;;A2;;\n"
                  "line=200;12;12;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;;*****;;2500-12-31T00:00:00\n"
                  "line=400;7;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;;*****;;2500-12-31T00:00:00\n"
                  "line=300;2;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;;*****;;2500-12-31T00:00:00\n")
                  .arg(id)
                  .arg(pac)
                  .toStdString());
    // The first cell holds twelve units of 200 and one of 100 and still reads 1: the column marks
    // use, not amount.
    EXPECT_EQ(valor(QStringLiteral("SELECT UsoAlveolo FROM Recarga WHERE idRecarga = :r"), {{QStringLiteral("r"), id}})
                  .toString(),
              QStringLiteral("1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;"));
}

// Another workstation adds a column to every table a save reads or writes
// between two saves of this one (its updater's upgrade): the next save
// stores the same rows, and once the data module closes, the file is closed
// cleanly (no statement of a save left open on it).
TEST_F(LoadSaveRowsTest, AColumnAddedElsewhereBetweenSavesAndTheFileClosesCleanly)
{
    const int pac = paciente({{QStringLiteral("CodRelPaci"), QStringLiteral("FAM1")}});
    const int pariente = addPatient(QStringLiteral("Jose Lopez"),
                                    {{QStringLiteral("CodRelPaci"), QStringLiteral("FAM1")}});
    const int l1 = lineaSpd(pac, 100, 40);
    const int l2 = lineaSpd(pac, 200, 40);
    stock(pac, 100, 30, QStringLiteral("A1"), QDate(2025, 5, 31));
    stock(pariente, 200, 30, QStringLiteral("B1"), QDate(2025, 5, 31));
    // A fresh `TRecarga` on each call, so nothing the first save left in the object can help or
    // disturb the second.
    const auto cargar = [&](const QDate& inicio) {
        TRecarga r;
        dosis(r, 100, l1, celdas(1));
        dosis(r, 200, l2, celdas(1, true));
        return guardar(r, inicio, nullptr, {}, false, &firma);
    };
    // Columns that rightly differ between two loads: moments, ids, counters and the week's dates.
    // Whatever else differs is a failure.
    const QStringList reloj{
        QStringLiteral("FechaRealizado"),  QStringLiteral("FechaRecogida"), QStringLiteral("idRecarga"),
        QStringLiteral("refRecarga"),      QStringLiteral("BFRefRecarga"),  QStringLiteral("BNCorreAno"),
        QStringLiteral("BNcorreAnoFarma"), QStringLiteral("FechaInicio"),   QStringLiteral("FechaFin"),
        QStringLiteral("idRecargaLinea"),  QStringLiteral("IDRECARGA")};
    const int primera = cargar(QDate(2024, 3, 4));
    ASSERT_GT(primera, 0);
    const QString ruta = databasePath(DatabaseKind::Main);
    {
        // The inner block ends the query and the connection handle before `removeDatabase`, which
        // Qt requires; otherwise it warns that the connection is still in use. The data module
        // stays open meanwhile, so its own connection meets the changed schema on the next save.
        const QString nombre = QStringLiteral("otra_estacion");
        {
            QSqlDatabase otra = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nombre);
            otra.setDatabaseName(ruta);
            ASSERT_TRUE(otra.open());
            QSqlQuery q(otra);
            // The default fills existing rows too, so the first load's rows also gain the column,
            // which is why the comparisons below leave it out.
            for (const char* t : {"Paciente", "Recarga", "RecargaLinea", "RecargaFirmas", "Inventario", "SPD",
                                  "LOPD_Auditoria", "Medicamento"})
                ASSERT_TRUE(q.exec(
                    QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN Nueva TEXT DEFAULT 'x'").arg(QLatin1String(t))))
                    << t;
            otra.close();
        }
        QSqlDatabase::removeDatabase(nombre);
    }
    const int segunda = cargar(QDate(2024, 3, 11));
    ASSERT_GT(segunda, 0);
    const QStringList nueva = reloj + QStringList{QStringLiteral("Nueva")};
    // The first load's rows serve as the expectation, so this checks that the added column changed
    // nothing, not that the values themselves are right.
    EXPECT_EQ(filas(QStringLiteral("Recarga"), QStringLiteral("idRecarga = %1").arg(segunda), nueva),
              filas(QStringLiteral("Recarga"), QStringLiteral("idRecarga = %1").arg(primera), nueva));
    EXPECT_EQ(filas(QStringLiteral("RecargaLinea"), QStringLiteral("IDRECARGA = %1").arg(segunda), nueva),
              filas(QStringLiteral("RecargaLinea"), QStringLiteral("IDRECARGA = %1").arg(primera), nueva));
    // Two loads draw on each lot: medicine 100 takes 7 a load, 30 - 14 = 16, and medicine 200
    // takes 14, 30 - 28 = 2. The relative's lot is lowered by the second save as well.
    EXPECT_EQ(
        filas(QStringLiteral("Inventario"), QStringLiteral("1"), {QStringLiteral("Nueva")}),
        (QStringList{
            "idInventario=1|idPaciente=1|idMedicamento=100|Lote='A1'|Caducidad='2025-05-31T00:00:00'"
            "|CantidadRestante=16.0|IdMedicamentoReal=NULL|FechaAsignacion=NULL|TipoAsignacion=NULL|NSerie=NULL",
            "idInventario=2|idPaciente=2|idMedicamento=200|Lote='B1'|Caducidad='2025-05-31T00:00:00'"
            "|CantidadRestante=2.0|IdMedicamentoReal=NULL|FechaAsignacion=NULL|TipoAsignacion=NULL|NSerie=NULL"}));
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM RecargaFirmas")).toInt(), 2);
    // The first load takes number 5 and the second 6, so the counter went on across the schema
    // change.
    EXPECT_EQ(valor(QStringLiteral("SELECT NumeroUltimaCargaRealizada FROM Paciente WHERE idPaciente = :p"),
                    {{QStringLiteral("p"), pac}})
                  .toInt(),
              6);

    // Destroys the data module, and has to come before the two file checks; nothing after it may
    // use `dm`.
    dm.reset();
    EXPECT_FALSE(wasLeftOpen(ruta)) << "the file was left open";
    // SQLite removes the -wal file when the last connection closes cleanly, so one left behind
    // means something still held the file.
    EXPECT_FALSE(QFileInfo::exists(ruta + QStringLiteral("-wal")));
}

} // namespace
} // namespace qorv::test
