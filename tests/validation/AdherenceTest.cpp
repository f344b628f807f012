// Adherence figures, the scanning app's codes and the category batches, on
// a database built from the real schema.
#include "base/db/Database.h"
#include "base/db/DatabaseTexts.h"
#include "care/Signatures.h"
#include "data/Layouts.h"
#include "data/Signature.h"
#include "settings/Preferences.h"
#include "support/data/DataFixture.h"
#include "support/data/OtherWorkstation.h"
#include "validation/Adherence.h"
#include "validation/AppReturns.h"
#include "validation/CategoryDesks.h"
#include "validation/LoadLife.h"
#include "validation/LoadSignatures.h"
#include "validation/LoadsPicker.h"

#include "base/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace qorv {
namespace {

// 28 values: `first` given, the rest `fill`.
QString list28(const QStringList& first, const QString& fill)
{
    // The given values keep their cells from 1 on and the fill takes the rest, so list28({"1",
    // "0"}, "-") is 1;0; followed by 26 dashes. The join puts a ";" between values and the last
    // one is added by hand, so each of the 28 values ends in its own ";". A longer first part
    // would stay longer than 28, as nothing is cut.
    QStringList v = first;
    while (v.size() < 28)
        v << fill;
    return v.join(u';') + u';';
}

// Cells 1 to n get the first value and the others the second, so repeated("1", 20, "0") is a
// blister with cells 1 to 20 in use. An n of 28 makes the second value irrelevant.
QString repeated(const char* value, int n, const char* rest)
{
    QStringList v;
    for (int i = 0; i < 28; ++i)
        v << QLatin1String(i < n ? value : rest);
    return v.join(u';') + u';';
}

// One text holds good takes, counted takes and percentage, so a single comparison checks all three
// and a failure shows them together: 20 good of 21 reads "20/21 95".
QString figures(const BlisterFigures& f)
{
    return QStringLiteral("%1/%2 %3").arg(f.buenas).arg(f.tomas).arg(f.porcentaje);
}

// The cell of `device` at grid cell n (1-based).
QString cellOf(const QString& device, int n)
{
    // The split of a list ending in ";" has one empty part more than it has values, which does no
    // harm here. A cell past the end reads as an empty text, not as an error, so a comparison with
    // "1" or "0" simply fails.
    return device.split(u';').value(n - 1);
}

// Seals like the signature capture, and seals a capture again to another record.
class SealingCapture : public SignatureRequest {
public:
    // Stands in for the person signing: the record text is sealed together with a drawn stroke and
    // a signer, RECEPTOR when none is given. The category and the last argument play no part, so
    // the seal depends on the record, the signer and the image.
    QString PedirFirma(const QString&, const QString& registro, const QString& firmante, int) override
    {
        ++requests;
        // A QImage made from a size holds undefined pixels, so the fill must come before the
        // stroke. The painter is ended before the image is copied into the fields, so nothing is
        // still painting on it when it is sealed.
        QImage strokes(80, 40, QImage::Format_ARGB32);
        strokes.fill(Qt::white);
        QPainter p(&strokes);
        p.drawLine(2, 30, 70, 5);
        p.end();
        SignatureFields f;
        f.firmante = firmante.isEmpty() ? QStringLiteral("RECEPTOR") : firmante;
        f.imagen = strokes;
        return signRecord(registro, f);
    }
    QString Revincular(const QString& firma, const QString& anterior, const QString& nuevo) override
    {
        // The arguments change places: the interface passes the signature first, while
        // rebindSignature takes the old record, the new record and then the signature. All are
        // texts, so a mix-up would compile and show up only as a seal that fails its check.
        return rebindSignature(anterior, nuevo, firma);
    }
    // Counts the captures asked for, not the rebinds. The batch tests expect 1 here after several
    // loads, which proves that the signer was asked once and the other loads got their seal
    // through Revincular.
    int requests = 0;
};

// Base of the tests below: a database with preferences, a logged-in pharmacist of profile 1 and
// one patient, plus helpers that write loads, lines and returned slots straight into the tables.
// Tests change the login or the stored rows from there, and read columns back through field()
// instead of trusting what a call returned.
class AdherenceTest : public test::DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // A fatal failure inside the base SetUp ends that function alone, so it has to be asked
        // for here. Without this the next lines would use a data module that may not have been
        // opened.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        user = addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        patient = addPatient(QStringLiteral("ANA LOPEZ"));
        CrearAdherencia();
    }
    // Logs in as a user of the given profile, made on first use under a name such as perfil2. The
    // count before adding lets a test come back to a profile without a second row of the same
    // name. The ASSERT ends this helper, not the test that called it.
    void loginAs(int perfil)
    {
        const QString name = QStringLiteral("perfil%1").arg(perfil);
        if (dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Usuario WHERE username = :u"),
                           {{QStringLiteral("u"), name}})
                .toInt()
            == 0)
            addUser(name.toUpper(), name, perfil);
        ASSERT_TRUE(dm->Usuario_CheckLogin(name, QString()));
    }
    // Adds a load of the patient with the given reference and returns its id. The extra columns
    // are inserted after the defaults and QVariantMap::insert replaces an existing key, so a test
    // can override even the reference or the user.
    int newLoad(int pac, int ref, const QVariantMap& more = {})
    {
        QVariantMap v{{QStringLiteral("refRecarga"), ref}, {QStringLiteral("idUsuario"), user}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        return addLoad(pac, v);
    }
    void line(int load, int med, double cantidad, const QString& dosis, bool toma5 = false)
    {
        insert(QStringLiteral("RecargaLinea"),
               {{QStringLiteral("IDRECARGA"), load},
                {QStringLiteral("IDMEDICAMENTO"), med},
                {QStringLiteral("IDMEDICAMENTOR"), med},
                {QStringLiteral("SPD"), true},
                {QStringLiteral("TOMA5"), toma5},
                {QStringLiteral("CANTIDAD"), cantidad},
                {QStringLiteral("DOSIS"), dosis}});
    }
    // Records what came back in one cell of a load. The text carries the medication and its amount
    // as "|700|ENALAPRIL|1", and the figures per medication are read from that text, so its id
    // must match the one put into cells().
    void returnedSlot(int load, int slot, const QString& lines, int pills = 1)
    {
        insert(QStringLiteral("RecargaTomasRetornadas"),
               {{QStringLiteral("idRecarga"), load},
                {QStringLiteral("idToma"), slot},
                {QStringLiteral("CANTIDADCOMPRIMIDOS"), pills},
                {QStringLiteral("Comentario"), lines}});
    }
    // The column name is set into the SQL itself, since a placeholder can stand for a value but
    // not for a name. Pass literal column names here; the id is bound as usual.
    QVariant field(int load, const char* name)
    {
        return dm->fgleerdato(QStringLiteral("SELECT %1 FROM Recarga WHERE idRecarga = :id").arg(QLatin1String(name)),
                              {{QStringLiteral("id"), load}});
    }
    // 29 cell tables holding `med` in the given cells, one row per lot.
    static std::vector<MemTable> cells(int med, const QList<int>& used, std::initializer_list<double> lots)
    {
        // Cell n lives at index n - 1, so the 28 cells fill indexes 0 to 27 and the table at index
        // 28 stays empty. Every table gets its columns first, also the unused ones. Two values in
        // lots put two rows of the same medication in a cell, as when a cell is filled from two
        // packs.
        std::vector<MemTable> out(29);
        for (MemTable& t : out)
            CreateRecargacDSDet(t);
        for (int c : used)
            for (double q : lots)
                out[size_t(c - 1)].append({{QStringLiteral("Idmedicamento"), med},
                                           {QStringLiteral("MedicamentoL"), QStringLiteral("ENALAPRIL")},
                                           {QStringLiteral("Cantidad"), q},
                                           {QStringLiteral("Porciones"), 1}});
        return out;
    }
    static QList<int> allCells()
    {
        QList<int> v;
        for (int i = 1; i <= 28; ++i)
            v << i;
        return v;
    }
    // "to take, not taken, adherence" of the whole blister of one medication.
    QString perMedication(int load, const std::vector<MemTable>& cs)
    {
        MemTable t;
        AdhMedi_CreateMediAdherencia(t);
        AdhMedi_CargaAdherenciaSoloAdhe(*dm, load, false, false, cs, t);
        if (t.rowCount() != 1)
            return QStringLiteral("rows %1").arg(t.rowCount());
        return QStringLiteral("%1, %2, %3")
            .arg(NumeroGeneral(t.value(0, QStringLiteral("NumPastillas_Atomar"))),
                 NumeroGeneral(t.value(0, QStringLiteral("NumPastillas_NoTomadas"))),
                 NumeroGeneral(t.value(0, QStringLiteral("Adherencia"))));
    }

    // Id of the pharmacist made in SetUp, the owner of the loads from newLoad() and the validator
    // expected after a batch validation.
    int user = 0;
    int patient = 0;
};

// The first half runs pure calculations from a table of expected texts; the second stores loads
// and returned slots and checks the figures per medication. The lists use one code per cell, and
// each case isolates one rule about which codes count.
TEST_F(AdherenceTest, CasesAndEdgeCases)
{
    // The expected figures are written with a decimal point, as in 90.62, so the locale of the
    // machine must not decide the separator.
    QLocale::setDefault(QLocale::c());
    const ExtraTake noExtra;
    // Cells 1 to 19 taken, cell 20 not taken, and a dash in the eight cells that are not in use.
    // Together with one extra take that was not brought back this makes 20 good of 21, and 2000 /
    // 21 cuts to 95; with the extra take back it is 19 of 21, cut to 90.
    const QString nineteenOfTwenty = list28(QStringList(19, QStringLiteral("1")) << QStringLiteral("0"),
                                            QStringLiteral("-"));
    const QString twentyUsed = repeated("1", 20, "0");
    // One cell for each code. Codes 1 and 3 are good, 0 and 2 are counted but not good, and the
    // dash is left out. Code 4 depends on the last argument: ignored while the blister is not
    // returned, giving 2 of 4, and a good take once it is, giving 3 of 5.
    const QString edgeList = list28({"1", "0", "3", "2", "4", "-"}, QStringLiteral("-"));
    const QString sixUsed = repeated("1", 6, "0");
    const TAdherencia calc;
    TAdherencia patient80;

    // Each case holds a call that is run later, in the loop, and the text it must give. Results of
    // different types, such as a truth value, a count or a list, are all turned into text so that
    // one loop can compare them.
    struct Case {
        const char* what;
        std::function<QString()> run;
        // The whole text must match, so rounding is tested too. Takes are cut to whole
        // percentages: 18 of 19 is 94.7 and reads 94. Exact pill figures keep two decimals and a
        // tie goes to the even digit: 29 of 32 is 90.625 and reads 90.62, while 31 of 32 is 96.875
        // and reads 96.88.
        const char* expected;
    };
    // In the merge cases A is the list marked by hand and D the device's. A 0 in A stands against
    // a 1 in D, a 2 in D turns a 1 into 0, a 4 or a dash in D replaces the 1, and a 3 leaves it as
    // 1. An empty A gives D unchanged. The lambdas hold references to the lists above, which live
    // until the loop has run.
    const std::vector<Case> table = {
        {"19 of 20, extra take kept",
         [&] {
             return figures(
                 TAdherencia::Calc_Datos_Adherencia_BlisterConT5({1, 0}, nineteenOfTwenty, twentyUsed, true));
         },
         "20/21 95"},
        {"95 is compliant at the default", [&] { return QString::number(calc.cumple(95, QVariant())); }, "1"},
        {"19 of 20, extra take back",
         [&] {
             return figures(
                 TAdherencia::Calc_Datos_Adherencia_BlisterConT5({1, 1}, nineteenOfTwenty, twentyUsed, true));
         },
         "19/21 90"},
        {"53 of 100 in integers", [] { return QString::number(PorcentajeEntero(53, 100)); }, "53"},
        {"59 of 100", [] { return QString::number(PorcentajeEntero(59, 100)); }, "59"},
        {"18 of 19 truncated", [] { return QString::number(PorcentajeEntero(18, 19)); }, "94"},
        {"codes 1 0 3 2 4 -, not returned",
         [&] { return figures(TAdherencia::Calc_Datos_Adherencia_Blister(edgeList, sixUsed, false)); }, "2/4 50"},
        {"codes 1 0 3 2 4 -, returned",
         [&] { return figures(TAdherencia::Calc_Datos_Adherencia_Blister(edgeList, sixUsed, true)); }, "3/5 60"},
        {"empty list, extra take: no percentage",
         [&] {
             // The extra take alone would be a good one, but without a list of cells there is no
             // figure at all: the answer is 0 and not 100.
             return QString::number(TAdherencia::Calc_Por_Adherencia_BlisterConT5({1, 0}, QString(), sixUsed, true));
         },
         "0"},
        {"short use list counts the cell",
         [&] {
             // The use list names cell 1 alone, yet the taken cell 2 counts as well. A missing
             // entry in the use list does not take a cell out; only the stated "0" does.
             return figures(
                 TAdherencia::Calc_Datos_Adherencia_Blister(list28({"1", "1"}, "-"), QStringLiteral("1;"), false));
         },
         "2/2 100"},
        {"merge A0 D1", [] { return UnirAdherencia(list28({"0"}, "1"), list28({"1"}, "1")).left(2); }, "0;"},
        {"merge A1 D2", [] { return UnirAdherencia(list28({"1"}, "1"), list28({"2"}, "1")).left(2); }, "0;"},
        {"merge A1 D4", [] { return UnirAdherencia(list28({"1"}, "1"), list28({"4"}, "1")).left(2); }, "4;"},
        {"merge A1 D-", [] { return UnirAdherencia(list28({"1"}, "1"), list28({"-"}, "1")).left(2); }, "-;"},
        {"merge A1 D3", [] { return UnirAdherencia(list28({"1"}, "1"), list28({"3"}, "1")).left(2); }, "1;"},
        {"merge A empty", [] { return UnirAdherencia(QString(), QStringLiteral("2;")); }, "2;"},
        {"threshold: none 95, own 80",
         [&] {
             patient80.Por_cumpli_blister = 95;
             // A null own threshold falls back to the general one, 95 by default; a patient's own
             // 80 is taken as it is.
             return QStringLiteral("%1 %2").arg(calc.PorBlisterCumpli(QVariant())).arg(calc.PorBlisterCumpli(80));
         },
         "95 80"},
        {"exact: 32 to take, 3 not taken",
         [] { return NumeroGeneral(AdherenciaMedicamento(Fraction(32), Fraction(3))); }, "90.62"},
        {"exact: 32 to take, 1 not taken",
         [] { return NumeroGeneral(AdherenciaMedicamento(Fraction(32), Fraction(1))); }, "96.88"},
        {"nothing to take: no figure",
         [] {
             // With nothing to take the division has no meaning, so the result is a null value
             // that a caller must test for. A 0 would read as a patient who took nothing.
             return AdherenciaMedicamento(Fraction(), Fraction()).isNull() ? QStringLiteral("null")
                                                                           : QStringLiteral("value");
         },
         "null"},
        {"app 0120035",
         [] {
             // Three digits of patient, three of load reference, then the data: 012, 003 and 5.
             // Each data character is an octal digit giving three bits, the highest first, so 5
             // becomes 101. A 9 is no octal digit: after a 3 it adds 011 once more, and as the
             // first character it has nothing to repeat.
             const AppCode c = DecodificarCodigo(QStringLiteral("0120035"));
             return QStringLiteral("%1 %2 %3").arg(c.idPaciente).arg(c.refRecarga).arg(c.bits);
         },
         "12 3 101"},
        {"app: 9 first adds nothing, 3 then 9 twice",
         [] { return DecodificarCodigo(QStringLiteral("001001939")).bits; }, "011011"},
        {"app: letters add nothing", [] { return DecodificarCodigo(QStringLiteral("001001x")).bits; }, ""},
        {"app from a Wednesday: bits 1, 20, 21",
         [] {
             // Bits 1, 20 and 21 taken, the others not.
             QString bits = QString(28, u'0');
             bits[0] = u'1';
             bits[19] = u'1';
             bits[20] = u'1';
             // The bits run in time from the starting day, while the grid starts on Monday with
             // four cells a day. A Wednesday start puts bit 1 in cell 9, the first of Wednesday.
             // Bit 20 is then 8 + 20 = 28, the last of Sunday, and bit 21 wraps round to cell 1.
             // The start date here is a Wednesday for that reason.
             const QString d = *ListaDispositivoDeBits(bits, repeated("1", 28, "1"), QDate(2024, 3, 6), 0);
             QStringList taken;
             for (int c = 1; c <= 28; ++c)
                 if (cellOf(d, c) == QLatin1String("1"))
                     taken << QString::number(c);
             return taken.join(u' ');
         },
         "1 9 28"},
        {"app single take: bit 1 is cell 1",
         [] {
             // With the last argument 2 the starting weekday moves nothing: the date is the same
             // Wednesday as above, yet bit 1 lands in cell 1. The other cells are in use but have
             // no bit, so they get a dash and not a 0.
             return ListaDispositivoDeBits(QStringLiteral("1"), repeated("1", 28, "1"), QDate(2024, 3, 6), 2)->left(4);
         },
         "1;-;"},
        {"app: cells not in use and beyond the bits",
         [] {
             // Two different reasons give the same dash: cell 3 is in use but the two bits are
             // spent, and cell 4 is not in use. A 0 is written only for a bit that says not taken.
             return ListaDispositivoDeBits(QStringLiteral("10"), repeated("1", 3, "0"), QDate(2024, 3, 4), 0)->left(8);
         },
         "1;0;-;-;"},
        // Three cells a character: the last character needed carries spare
        // bits, which no cell takes; a character more is refused.
        {"app: 2 cells, the spare bit of one character left",
         [] {
             // One character is the least that can carry two cells, so its third bit is tolerated.
             // It is set here on purpose: cell 3 must still get a dash.
             return ListaDispositivoDeBits(QStringLiteral("111"), repeated("1", 2, "0"), QDate(2024, 3, 4), 0)->left(8);
         },
         "1;1;-;-;"},
        {"app: 14 cells, five characters all taken",
         [] {
             // Fourteen cells need five characters, as 14 / 3 rounds up to 5, which makes 15 bits.
             // All are set, so a count of 14 shows that the spare bit marked no extra cell.
             return QString::number(ListaDispositivoDeBits(DecodificarCodigo(QStringLiteral("00200177777")).bits,
                                                           repeated("1", 14, "0"), QDate(2024, 3, 4), 0)
                                        ->count(QStringLiteral("1;")));
         },
         "14"},
        {"app: 28 cells, ten characters",
         [] {
             // A full blister needs ten characters, or 30 bits, leaving two spare. This is the
             // longest text of bits that any load can accept.
             return QString::number(
                 ListaDispositivoDeBits(QString(30, u'1'), repeated("1", 28, "1"), QDate(2024, 3, 4), 0)
                     ->count(QStringLiteral("1;")));
         },
         "28"},
        {"app: 3 cells, a second character refused",
         [] {
             // Three cells fit exactly into one character, so there is no room for a second, even
             // one of zeros. The refusal is an empty optional, which reads as "0" here.
             return QString::number(
                 ListaDispositivoDeBits(QStringLiteral("111000"), repeated("1", 3, "0"), QDate(2024, 3, 4), 0)
                     .has_value());
         },
         "0"},
        {"app: 14 cells, a sixth character refused",
         [] {
             // The limit lies between 15 and 18 bits for 14 cells: the five characters of the
             // earlier case pass and the sixth is refused.
             return QString::number(
                 ListaDispositivoDeBits(QString(18, u'1'), repeated("1", 14, "0"), QDate(2024, 3, 4), 0).has_value());
         },
         "0"},
        {"app: no cell in use, any character refused",
         [] {
             // No cells need no characters, so even a code whose bits are all 0 is refused instead
             // of being dropped in silence.
             return QString::number(
                 ListaDispositivoDeBits(QStringLiteral("000"), repeated("0", 28, "0"), QDate(2024, 3, 4), 0)
                     .has_value());
         },
         "0"},
        {"app: use list not 28 numbers refused",
         [] {
             // With an unreadable use list the bits cannot be placed, so the code is refused. This
             // differs from the adherence figures, which accept a short use list.
             return QString::number(
                 ListaDispositivoDeBits(QStringLiteral("1"), QStringLiteral("1;x;"), QDate(2024, 3, 4), 0).has_value());
         },
         "0"},
    };
    // The description goes with each failure, since all cases fail on the same line. EXPECT lets
    // the remaining cases run after one has failed.
    for (const Case& c : table)
        EXPECT_EQ(c.run(), QString::fromUtf8(c.expected)) << c.what;

    // Per medication, on a stored load and its returned slots.
    const int load = newLoad(patient, 1);
    const QString backOne = QStringLiteral("|700|ENALAPRIL|1\r\n");
    // One pill of medication 700 back in each of three cells. These rows stay for all the cases of
    // the table below, so every result there starts from three pills not taken.
    for (int s : {2, 10, 20})
        returnedSlot(load, s, backOne);
    struct MedCase {
        const char* what;
        std::vector<MemTable> cells;
        QString device;
        const char* expected;
    };
    // With 28 pills and 3 back, 25 of 28 is 89.29. A device code 2 in cell 5, which had nothing
    // returned, adds a fourth pill not taken: 24 of 28 is 85.71. A code 3 in the same cell changes
    // nothing.
    const std::vector<MedCase> medTable = {
        {"1 pill in 28 cells, 1 back in 3", cells(700, allCells(), {1}), QString(), "28, 3, 89.29"},
        {"device 2 in cell 5", cells(700, allCells(), {1}), list28({"1", "1", "1", "1", "2"}, "1"), "28, 4, 85.71"},
        {"device 3 in cell 5 is a good take", cells(700, allCells(), {1}), list28({"1", "1", "1", "1", "3"}, "1"),
         "28, 3, 89.29"},
    };
    for (const MedCase& c : medTable) {
        // The device list is written to the same load before each case, so it replaces the one of
        // the case before. The first case writes an empty list, which leaves the returned slots as
        // the one source.
        updateRows(dm->mainDb(), DatabaseKind::Main, QStringLiteral("Recarga"),
                   {{QStringLiteral("Adherencia_d"), c.device}}, QStringLiteral("idRecarga = :k"),
                   {{QStringLiteral("k"), load}});
        EXPECT_EQ(perMedication(load, c.cells), QString::fromUtf8(c.expected)) << c.what;
    }
    // Halves: ½ in 28 cells, ½ back in 2.
    const int halves = newLoad(patient, 2);
    // The amount is stored with a decimal comma, "0,5", and must be read as a half. Two halves
    // back of 28 halves are 1 of 14 pills, and 13 of 14 is 92.86.
    for (int s : {3, 4})
        returnedSlot(halves, s, QStringLiteral("|700|ENALAPRIL|0,5\r\n"));
    EXPECT_EQ(perMedication(halves, cells(700, allCells(), {0.5})), QStringLiteral("14, 1, 92.86"));
    // Two lots of one medication in one cell: what came back counts once,
    // and never more than the cell held.
    const int lots = newLoad(patient, 3);
    // The cell holds two rows of one pill and two pills came back. Taking the returned text once
    // for every row would give 4 not taken of 2; the expected figure is 2 of 2, an adherence of 0.
    returnedSlot(lots, 1, QStringLiteral("|700|ENALAPRIL|2\r\n"));
    EXPECT_EQ(perMedication(lots, cells(700, {1}, {1, 1})), QStringLiteral("2, 2, 0"));
    // Now three pills are said to be back from a cell that held two. The result must stay at 2 not
    // taken, or the adherence would fall below zero.
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE RecargaTomasRetornadas SET Comentario = '|700|ENALAPRIL|3' WHERE idRecarga = :k"),
             {{QStringLiteral("k"), lots}});
    EXPECT_EQ(perMedication(lots, cells(700, {1}, {1, 1})), QStringLiteral("2, 2, 0"));
}

TEST_F(AdherenceTest, PatientSummaryCountsTakesInIntegersAndOnlyReturnedLoads)
{
    // Four returned loads of 25 takes: 14 + 13 + 13 + 13 = 53 good of 100.
    const int goods[] = {13, 13, 13, 14};
    for (int i = 0; i < 4; ++i)
        newLoad(patient, i + 1,
                {{QStringLiteral("UsoAlveolo"), repeated("1", 25, "0")},
                 {QStringLiteral("Adherencia"), repeated("1", goods[i], "0")},
                 {QStringLiteral("FechaRetornado"), QDate(2024, 3, 1 + i)}});
    // A load a helper marked but nobody returned yet counts nowhere.
    newLoad(patient, 5,
            {{QStringLiteral("UsoAlveolo"), repeated("1", 25, "0")},
             {QStringLiteral("Adherencia"), repeated("0", 28, "0")}});
    // The last argument narrows the list to one patient; the test of the whole listing leaves it
    // out.
    const auto patients = PacientesCumplimiento(*dm, std::nullopt, QString(), patient);
    ASSERT_EQ(patients.size(), 1u);
    const auto s = ResumenCumplimientoPaciente(*dm, AdherenciaGlobal(), patients.front(), 8);
    // The summary is an optional, so the test must stop here if it is empty, before the lines
    // below read through it.
    ASSERT_TRUE(s);
    EXPECT_EQ(s->porCumpliTomas, 53);
    EXPECT_EQ(s->porUltimoCumpli, 56); // the newest: 14 of 25
    EXPECT_EQ(s->colorMejoraReal, 3); // better than the one before (52)
    // Percentage of compliant loads, not of takes: the loads reach 52 and 56, and none gets to the
    // threshold of 95.
    EXPECT_EQ(s->porCumpli, 0);
    // Four loads qualify and three are asked for. The newest comes first, so the front row is
    // reference 4 and the one left out is the oldest. The control line is the default 95, as this
    // patient has no threshold of their own.
    const auto rows = CargasCumplimientoPaciente(*dm, AdherenciaGlobal(), patient, QVariant(), 3);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.front().refRecarga, 4);
    EXPECT_EQ(rows.front().lineaControl, 95);
    // The limit takes the newest loads with a list.
    EXPECT_EQ(ResumenCumplimientoPaciente(*dm, AdherenciaGlobal(), patients.front(), 1)->colorMejoraReal, 4);
    // A patient id that does not exist gives an empty optional instead of a summary full of zeros.
    EXPECT_FALSE(
        ResumenCumplimientoPaciente(*dm, AdherenciaGlobal(), {{QStringLiteral("IDPaciente"), patient + 50}}, 8));
}

// The listing of many patients reads their loads together: it must give each
// patient exactly the summary of that patient alone, in the list's order,
// and leave out a patient with nothing returned.
TEST_F(AdherenceTest, TheListingOfManyPatientsAgreesWithEachPatientAlone)
{
    const int second = addPatient(QStringLiteral("BEA RUIZ"));
    const int none = addPatient(QStringLiteral("CARLOS SOLER"));
    // Three loads each with a limit of 2 below, so the limit has to be applied to every patient
    // apart. A limit over the joint reading would leave one patient short and the comparison would
    // fail.
    for (int i = 0; i < 3; ++i) {
        newLoad(patient, i + 1,
                {{QStringLiteral("UsoAlveolo"), repeated("1", 20, "0")},
                 {QStringLiteral("Adherencia"), repeated("1", 10 + i, "0")},
                 {QStringLiteral("FechaRetornado"), QDate(2024, 3, 1 + i)}});
        newLoad(second, i + 1,
                {{QStringLiteral("UsoAlveolo"), repeated("1", 28, "0")},
                 {QStringLiteral("Adherencia"), repeated("1", 28 - i, "0")},
                 {QStringLiteral("FechaRetornado"), QDate(2024, 4, 1 + i)}});
    }
    // In use but with no return date, so this patient must be missing from both results.
    newLoad(none, 1, {{QStringLiteral("UsoAlveolo"), repeated("1", 28, "0")}});
    const TAdherencia& calc = AdherenciaGlobal();
    const auto patients = PacientesCumplimiento(*dm, std::nullopt, QString());
    ASSERT_EQ(patients.size(), 3u);
    const auto listed = ResumenesCumplimiento(*dm, calc, patients, 2);
    // Built the slow way, one patient at a time and in the order of the patient list, skipping
    // those without a summary. That order is what makes the comparison by position below valid.
    std::vector<PatientComplianceSummary> alone;
    for (const QVariantMap& p : patients)
        if (const auto s = ResumenCumplimientoPaciente(*dm, calc, p, 2))
            alone.push_back(*s);
    // The sizes are fatal checks because the loop reads both vectors at the same index.
    ASSERT_EQ(listed.size(), 2u);
    ASSERT_EQ(alone.size(), 2u);
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].idPaciente, alone[i].idPaciente);
        EXPECT_EQ(listed[i].categoria, alone[i].categoria);
        EXPECT_EQ(listed[i].porCumpli, alone[i].porCumpli);
        EXPECT_EQ(listed[i].porCumpliTomas, alone[i].porCumpliTomas);
        EXPECT_EQ(listed[i].porUltimoCumpli, alone[i].porUltimoCumpli);
        EXPECT_EQ(listed[i].colorMejoraReal, alone[i].colorMejoraReal);
    }
    // The two newest loads give 23 of 40 takes, or 57, for the first patient and 53 of 56, or 94,
    // for the second. If both patients were given the same loads, the comparison above could pass
    // on equal but wrong figures; this one could not.
    EXPECT_NE(listed[0].porCumpliTomas, listed[1].porCumpliTomas) << "each patient keeps their own loads";
}

// The listing reads the stored return dates and lists as they stand: a
// date is set when its text starts with one, whatever follows; a code is the
// whole value between the ";", so "11" or " 1" is not a good take and "00"
// is a cell in use; a list shorter than 28 reads empty values past its end.
TEST_F(AdherenceTest, TheListingReadsStoredDatesAndCodesAsTheyStand)
{
    // Half of the used cells are good, so any case whose date is accepted gives 10 of 20, or 50. A
    // case about dates can then be told apart by 50 or -1 alone.
    const QString used20 = repeated("1", 20, "0");
    const QString half = repeated("1", 10, "0");
    struct Case {
        const char* what;
        QVariantMap load;
        int expected; // the newest load's percentage; -1: not listed
    };
    // With the device alone five cells hold a 4 and drop out: 5 good of 15 is 33. In the whole
    // values case the eight "00" cells are in use, so 10 good of 28 cuts to 35. In the short lists
    // the missing use entries count as cells in use and the missing codes as not good, so 3 of 28
    // gives 10.
    const std::vector<Case> table = {
        {"a date alone", {{"FechaRetornado", "2024-03-05"}, {"Adherencia", half}, {"UsoAlveolo", used20}}, 50},
        {"a date and time with milliseconds",
         {{"FechaRetornado", "2024-03-05T10:15:00.000"}, {"Adherencia", half}, {"UsoAlveolo", used20}},
         50},
        {"a time that is no time",
         {{"FechaRetornado", "2024-03-05T25:99:00"}, {"Adherencia", half}, {"UsoAlveolo", used20}},
         50},
        {"spaces around", {{"FechaRetornado", "  2024-03-05 "}, {"Adherencia", half}, {"UsoAlveolo", used20}}, 50},
        {"a day-first date is no date",
         {{"FechaRetornado", "05/03/2024"}, {"Adherencia", half}, {"UsoAlveolo", used20}},
         -1},
        {"a word is no date", {{"FechaRetornado", "x"}, {"Adherencia", half}, {"UsoAlveolo", used20}}, -1},
        {"read by a device only: a 4 stays not counted",
         {{"FechaRetornado_D", "2024-03-05"},
          {"Adherencia_d",
           list28(QStringList(5, QStringLiteral("4")) + QStringList(5, QStringLiteral("1")), QStringLiteral("0"))},
          {"UsoAlveolo", used20}},
         33},
        {"codes are whole values",
         {{"FechaRetornado", "2024-03-05"},
          {"Adherencia",
           list28(QStringList(5, QStringLiteral("11")) + QStringList(5, QStringLiteral(" 1"))
                      + QStringList(10, QStringLiteral("1")),
                  QStringLiteral("0"))},
          {"UsoAlveolo", list28(QStringList(20, QStringLiteral("1")), QStringLiteral("00"))}},
         35},
        {"short lists", {{"FechaRetornado", "2024-03-05"}, {"Adherencia", "1;1;1"}, {"UsoAlveolo", "1;1;1;1"}}, 10},
    };
    // Pairs each new patient with its case by pointer. The table is const and outlives this
    // vector, so the pointers stay valid.
    std::vector<std::pair<int, const Case*>> made;
    for (const Case& c : table) {
        // A patient for each case, so the newest load of that patient is the one under test and no
        // case can touch another's figure.
        const int pac = addPatient(QString::fromUtf8(c.what).toUpper());
        newLoad(pac, 1, c.load);
        made.push_back({pac, &c});
    }
    // All cases are read in one listing, which also shows that a load with an unreadable date does
    // not disturb its neighbours.
    const auto listed = ResumenesCumplimiento(*dm, AdherenciaGlobal(),
                                              PacientesCumplimiento(*dm, std::nullopt, QString()), 8);
    for (const auto& [pac, c] : made) {
        const auto it = std::find_if(listed.begin(), listed.end(),
                                     [pac](const auto& s) { return s.idPaciente == pac; });
        // A patient left out of the listing becomes -1, the value the table uses for a date that
        // was not accepted.
        EXPECT_EQ(it == listed.end() ? -1 : it->porUltimoCumpli, c->expected) << c->what;
    }
}

// The compliance screen over a patient whose values another workstation
// saves meanwhile: CAMBIAR writes only what it changed, refuses a value
// both changed, and the notes stored on closing or printing do the same.
TEST_F(AdherenceTest, ComplianceValuesSavedElsewhereAreKept)
{
    const QVariantMap where{{QStringLiteral("p"), patient}};
    // Reads the column from the database each time, so the checks see what was stored and not what
    // the screen had in memory.
    const auto stored = [&](const char* column) {
        return dm->fgleerdato(
            QStringLiteral("SELECT %1 FROM Paciente WHERE idPaciente = :p").arg(QLatin1String(column)), where);
    };
    test::OtherWorkstation other;
    // The values as the screen read them. They must be taken before the other workstation writes,
    // because the save compares them with what is stored to tell which values changed and where.
    QVariantMap leido = LeerCumplimientoPaciente(*dm, patient);
    other.exec(QStringLiteral("UPDATE Paciente SET TTomasVal = 30 WHERE idPaciente = :p"), where);
    // The window box is empty, just as it was read, so it counts as untouched and the 30 from the
    // other workstation survives. The threshold differs from what was read and is the one patient
    // value to be written.
    CambioResultado r = CambiarCumplimientoPaciente(
        *dm, patient, {QStringLiteral("70"), QString(), QStringLiteral("5"), QString(), leido});
    EXPECT_TRUE(r.saved);
    EXPECT_EQ(stored("JCumpliBlister").toInt(), 70);
    EXPECT_EQ(stored("TTomasVal").toInt(), 30) << "the other's window stays";

    leido = LeerCumplimientoPaciente(*dm, patient);
    // This time both sides change the same column after the same reading: 60 there and 75 here.
    // The save must refuse and leave the 60 that was stored first.
    other.exec(QStringLiteral("UPDATE Paciente SET JCumpliBlister = 60 WHERE idPaciente = :p"), where);
    r = CambiarCumplimientoPaciente(
        *dm, patient, {QStringLiteral("75"), QStringLiteral("30"), QStringLiteral("5"), QString(), leido});
    EXPECT_FALSE(r.saved);
    EXPECT_TRUE(r.changedElsewhere);
    EXPECT_EQ(stored("JCumpliBlister").toInt(), 60);

    leido = LeerCumplimientoPaciente(*dm, patient);
    other.exec(QStringLiteral("UPDATE Paciente SET NotasCumplimiento = 'DE B' WHERE idPaciente = :p"), where);
    // The notes were read empty and are still empty, so there is nothing to write even though the
    // stored text has changed. Typed text is a real change and meets the other's, which gives
    // ChangedElsewhere and keeps DE B.
    EXPECT_EQ(GuardarNotasCumplimiento(*dm, patient, leido, QString()), RowEditOutcome::Unchanged);
    EXPECT_EQ(GuardarNotasCumplimiento(*dm, patient, leido, QStringLiteral("DE A")), RowEditOutcome::ChangedElsewhere);
    EXPECT_EQ(stored("NotasCumplimiento").toString(), QStringLiteral("DE B"));
}

// The patient pseudonymised at another workstation while the compliance
// screen shows it: CAMBIAR of the patient's values and the notes stored on
// closing are refused inside their write, said as for a patient gone, and
// nothing is written.
TEST_F(AdherenceTest, ComplianceValuesOfAPatientPseudonymisedElsewhereAreNotWritten)
{
    const QVariantMap where{{QStringLiteral("p"), patient}};
    const auto stored = [&](const char* column) {
        return dm->fgleerdato(
            QStringLiteral("SELECT %1 FROM Paciente WHERE idPaciente = :p").arg(QLatin1String(column)), where);
    };
    test::OtherWorkstation other;
    // Arms the other workstation's update for the next transaction that begins on the main
    // connection. The patient is therefore still active when the save starts and already
    // pseudonymised once its transaction is open, the moment that a check made before the write
    // would miss.
    const auto meanwhile = [&] {
        return std::make_unique<test::AtNextBegin>(dm->mainDb(), [&] {
            other.exec(QStringLiteral("UPDATE Paciente SET Iactivo = 2 WHERE idPaciente = :p"), where);
        });
    };
    // One reading serves both halves of the test. Neither refused write changes these values, so
    // it still matches the stored row in the second half.
    const QVariantMap leido = LeerCumplimientoPaciente(*dm, patient);
    const int count = Preferences->Num_blister_paciente;
    {
        const auto m = meanwhile();
        const CambioResultado r = CambiarCumplimientoPaciente(
            *dm, patient, {QStringLiteral("75"), QStringLiteral("30"), QStringLiteral("9"), QString(), leido});
        // Without this check the test could pass for the wrong reason, with the update never
        // having run inside the write.
        EXPECT_TRUE(m->fired());
        EXPECT_FALSE(r.saved);
        EXPECT_TRUE(r.error.contains(QStringLiteral("ELIMINADO EN OTRO PUESTO"))) << r.error.toStdString();
    }
    // The refusal covers the whole change: the threshold, the window and also the typed count of
    // 9, which belongs to the preferences and not to the patient.
    EXPECT_TRUE(stored("JCumpliBlister").isNull());
    EXPECT_TRUE(stored("TTomasVal").isNull());
    EXPECT_EQ(Preferences->Num_blister_paciente, count);

    // Makes the patient active again. Otherwise the notes would be refused for the earlier change
    // and the one made during their own write would prove nothing.
    other.exec(QStringLiteral("UPDATE Paciente SET Iactivo = 1 WHERE idPaciente = :p"), where);
    {
        const auto m = meanwhile();
        // A pseudonymised patient gives the same outcome as a row that is gone, although the row
        // is still there.
        EXPECT_EQ(GuardarNotasCumplimiento(*dm, patient, leido, QStringLiteral("LLAMAR A SU HIJA")),
                  RowEditOutcome::Deleted);
        EXPECT_TRUE(m->fired());
    }
    EXPECT_TRUE(stored("NotasCumplimiento").toString().isEmpty());
}

TEST_F(AdherenceTest, ChangingParametersWithinBoundsAndTheBlisterCountForEveryone)
{
    // One wrong box in each row, in the order threshold, window, number of blisters, notes. A
    // threshold above 100, a window below 0 and a count that is empty, not a number or 0 must each
    // be refused under the name of its own box.
    const struct {
        CambioCumplimiento in;
        const char* wrong;
    } table[] = {
        {{QStringLiteral("101"), QString(), QStringLiteral("5"), QString()}, "PorCumpliblister"},
        {{QStringLiteral("80"), QStringLiteral("-1"), QStringLiteral("5"), QString()}, "TTomasVal"},
        {{QStringLiteral("80"), QString(), QStringLiteral("8a"), QString()}, "NumBlisterPorPaciente"},
        {{QStringLiteral("80"), QString(), QString(), QString()}, "NumBlisterPorPaciente"},
        {{QStringLiteral("80"), QStringLiteral("45"), QStringLiteral("0"), QString()}, "NumBlisterPorPaciente"},
    };
    for (const auto& c : table) {
        const CambioResultado r = CambiarCumplimientoPaciente(*dm, patient, c.in);
        EXPECT_FALSE(r.saved);
        EXPECT_EQ(r.wrongBox, QLatin1String(c.wrong));
    }
    // After all the refusals the threshold is still null. Some of the rows carried a correct 80
    // beside the wrong box, so this shows that a valid value is not stored when another one fails.
    EXPECT_TRUE(dm->fgleerdato(QStringLiteral("SELECT JCumpliBlister FROM Paciente WHERE idPaciente = :p"),
                               {{QStringLiteral("p"), patient}})
                    .isNull());
    ASSERT_TRUE(
        CambiarCumplimientoPaciente(
            *dm, patient, {QStringLiteral("80"), QStringLiteral("45"), QStringLiteral("5"), QStringLiteral("notas")})
            .saved);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT JCumpliBlister FROM Paciente WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), patient}})
                  .toInt(),
              80);
    // The count is kept in two places, the preferences and the global calculator, and a save has
    // to move both. Otherwise the screens would go on calculating with the old number until the
    // next start.
    EXPECT_EQ(Preferences->Num_blister_paciente, 5);
    EXPECT_EQ(AdherenciaGlobal().Num_blister_paciente, 5);
    // An empty threshold clears it: the default applies again.
    ASSERT_TRUE(
        CambiarCumplimientoPaciente(*dm, patient, {QString(), QString(), QStringLiteral("6"), QString()}).saved);
    EXPECT_TRUE(dm->fgleerdato(QStringLiteral("SELECT JCumpliBlister FROM Paciente WHERE idPaciente = :p"),
                               {{QStringLiteral("p"), patient}})
                    .isNull());

    // Another user changes the number of blisters considered, and only
    // that: the patient's threshold, window and notes stay as they were,
    // whatever their boxes hold, and a wrong count is still refused.
    ASSERT_TRUE(
        CambiarCumplimientoPaciente(
            *dm, patient, {QStringLiteral("80"), QStringLiteral("45"), QStringLiteral("6"), QStringLiteral("notas")})
            .saved);
    // From here on the user has profile 0 and no longer the pharmacist's profile 1, which decides
    // how much of the same call is written.
    loginAs(0);
    EXPECT_EQ(
        CambiarCumplimientoPaciente(*dm, patient, {QStringLiteral("50"), QString(), QStringLiteral("8a"), QString()})
            .wrongBox,
        QStringLiteral("NumBlisterPorPaciente"));
    EXPECT_EQ(Preferences->Num_blister_paciente, 6);
    // The window box holds an "x", which is no number, and the save still succeeds: for this user
    // the patient's boxes are not stored, so they are not checked either. The count is the single
    // value taken.
    const CambioResultado other = CambiarCumplimientoPaciente(
        *dm, patient, {QStringLiteral("50"), QStringLiteral("x"), QStringLiteral("2"), QString()});
    EXPECT_TRUE(other.saved);
    EXPECT_FALSE(other.refused);
    EXPECT_EQ(Preferences->Num_blister_paciente, 2);
    EXPECT_EQ(AdherenciaGlobal().Num_blister_paciente, 2);
    // All three values come from the pharmacist's last save, so the 50 and the emptied notes typed
    // by this user left no trace.
    const auto row = dm->rows(
        QStringLiteral("SELECT JCumpliBlister, TTomasVal, NotasCumplimiento FROM Paciente WHERE idPaciente = :p"),
        {{QStringLiteral("p"), patient}});
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row.front().value(QStringLiteral("JCumpliBlister")).toInt(), 80);
    EXPECT_EQ(row.front().value(QStringLiteral("TTomasVal")).toInt(), 45);
    EXPECT_EQ(row.front().value(QStringLiteral("NotasCumplimiento")).toString(), QStringLiteral("notas"));
    // The parameters themselves stay the administrator's.
    EXPECT_FALSE(GuardarParametrosAdherencia(*dm, TAdherencia()));
    EXPECT_EQ(Preferences->Num_blister_paciente, 2);
    QString wrong;
    // The third value is the number of blisters, and 0 is below its least. The call after it takes
    // the values at their edges: a threshold of 100, a count of 1 and a last value of 0 are all
    // accepted.
    EXPECT_FALSE(LeerParametrosAdherencia(
        {QStringLiteral("75"), QStringLiteral("95"), QStringLiteral("0"), QStringLiteral("30")}, &wrong));
    EXPECT_EQ(wrong, QStringLiteral("Num_blister_paciente"));
    EXPECT_TRUE(LeerParametrosAdherencia(
        {QStringLiteral("75"), QStringLiteral("100"), QStringLiteral("1"), QStringLiteral("0")}));
}

// A CAMBIAR that stores nothing (the database refuses the preferences, or
// another workstation holds the database past the wait) says so and why,
// and leaves neither the patient's values nor the typed count anywhere: a
// later save of other preferences never writes the count unasked.
TEST_F(AdherenceTest, ACambiarThatStoresNothingSaysWhyAndLeavesNothingToBeWrittenLater)
{
    // Known values to start from. Each case below tries to replace all of them, and 80, 45 and 5
    // must still be there afterwards.
    ASSERT_TRUE(CambiarCumplimientoPaciente(
                    *dm, patient, {QStringLiteral("80"), QStringLiteral("45"), QStringLiteral("5"), QString()})
                    .saved);
    const auto stored = [&](const char* column) {
        return dm->fgleerdato(
            QStringLiteral("SELECT %1 FROM Paciente WHERE idPaciente = :p").arg(QLatin1String(column)),
            {{QStringLiteral("p"), patient}});
    };
    test::OtherWorkstation other;
    // Each case has a way to make the save fail and a way to lift it again. The busy mark says
    // whether the message must also name the occupied database.
    const struct {
        const char* what;
        std::function<void()> block, unblock;
        bool busy;
    } cases[] = {
        {"the preferences refused by the database",
         [&] {
             // The triggers cover both UPDATE and INSERT, so the save fails whichever of the two
             // it uses on that table. ABORT undoes the statement and hands back an error, after
             // which the patient's values must be undone as well.
             for (const char* when : {"UPDATE", "INSERT"})
                 runQuery(dm->mainDb(),
                          QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON CONF BEGIN "
                                         "SELECT RAISE(ABORT, 'disk full'); END")
                              .arg(QLatin1String(when)));
         },
         [&] {
             for (const char* when : {"UPDATE", "INSERT"})
                 runQuery(dm->mainDb(), QStringLiteral("DROP TRIGGER refuse_%1").arg(QLatin1String(when)));
         },
         false},
        {"the database held by another workstation",
         [&] {
             // BEGIN IMMEDIATE takes SQLite's write lock at once, without any row being written.
             // The wait on the main connection is cut to 50 ms so that the test meets the busy
             // answer quickly.
             runQuery(other.db(), QStringLiteral("BEGIN IMMEDIATE"));
             runQuery(dm->mainDb(), QStringLiteral("PRAGMA busy_timeout = 50"));
         },
         [&] {
             // The lock goes first, so the main connection finds the database free again, and then
             // its wait goes back to ten seconds for the rest of the test.
             runQuery(other.db(), QStringLiteral("ROLLBACK"));
             runQuery(dm->mainDb(), QStringLiteral("PRAGMA busy_timeout = 10000"));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.block();
        const CambioResultado r = CambiarCumplimientoPaciente(
            *dm, patient, {QStringLiteral("70"), QStringLiteral("30"), QStringLiteral("9"), QString()});
        // Lifted before anything is checked: the later save of the preferences must be able to
        // write, or the test would not show whether the typed count slips through.
        c.unblock();
        EXPECT_FALSE(r.saved);
        // The screen's text is built from the error of the save, so this follows the path the user
        // sees and not the raw database message.
        const QString said = CumplimientoNoGuardadoTexto(r.error);
        EXPECT_TRUE(said.contains(QStringLiteral("NO SE HA GUARDADO NADA"))) << said.toStdString();
        if (c.busy)
            EXPECT_TRUE(said.contains(TextoBaseDatosOcupada())) << said.toStdString();
        // The patient's values and the count are written by one action, so none of them may remain
        // when the other part fails. Both copies of the count are checked, as a 9 left in memory
        // would be stored later.
        EXPECT_EQ(stored("JCumpliBlister").toInt(), 80);
        EXPECT_EQ(stored("TTomasVal").toInt(), 45);
        EXPECT_EQ(Preferences->Num_blister_paciente, 5);
        EXPECT_EQ(AdherenciaGlobal().Num_blister_paciente, 5);
        // A later, unrelated save writes what it changed, not the count typed.
        Preferences->oFarmaciaWeb = Preferences->oFarmaciaWeb == QLatin1String("1") ? QStringLiteral("0")
                                                                                    : QStringLiteral("1");
        // Saving and then loading again takes the count from the database. The web setting is
        // flipped first so that there is a real change to write.
        ASSERT_TRUE(SavePreferences());
        ASSERT_TRUE(LoadPreferences());
        EXPECT_EQ(Preferences->Num_blister_paciente, 5);
    }
}

TEST_F(AdherenceTest, AppFileOfTwoPatientsStoresEachCodeAndNamesTheRefused)
{
    const int other = addPatient(QStringLiteral("LUIS PEREZ"));
    // Starts on a Monday, so bit 1 is cell 1 and the expected list can be read straight from the
    // code.
    const int a = newLoad(
        patient, 3,
        {{QStringLiteral("UsoAlveolo"), repeated("1", 28, "1")}, {QStringLiteral("FechaInicio"), QDate(2024, 3, 4)}});
    const int b = newLoad(other, 1,
                          {{QStringLiteral("UsoAlveolo"), repeated("1", 28, "1")},
                           {QStringLiteral("FechaInicio"), QDate(2024, 3, 4)},
                           {QStringLiteral("FechaRetornado"), QDate(2024, 3, 11)}});
    // A load that exists but whose use list cannot be read. Its code has to be refused by name
    // while the others in the same file are stored.
    const int bad = newLoad(other, 2, {{QStringLiteral("UsoAlveolo"), QStringLiteral("1;x;")}});
    const QString path = QDir(programFolder()).filePath(QStringLiteral("scan.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The codes hold the patient in exactly three digits, so a small id needs its leading zeros.
    const QString pa = QString::number(patient).rightJustified(3, u'0');
    const QString po = QString::number(other).rightJustified(3, u'0');
    // Four codes and one blank line, with both kinds of line ending. The data digits are 7 for the
    // first load, 0 for the second and 7 for the one with the unreadable use list. The last names
    // reference 9, which does not exist.
    f.write((pa + QStringLiteral("0037\n\n") + po + QStringLiteral("0010\r\n") + po + QStringLiteral("0027\n") + po
             + QStringLiteral("0097\n"))
                .toLatin1());
    // Closed before reading so that everything written has reached the file.
    f.close();
    QString error;
    const auto lines = LeerFicheroCodigosApp(path, &error);
    ASSERT_TRUE(lines) << error.toStdString();
    std::vector<AppCode> codes;
    for (const QString& l : *lines)
        codes.push_back(DecodificarCodigo(l));
    ASSERT_EQ(codes.size(), 4u);
    // The code of the load that does not exist is neither stored nor listed as refused, so four
    // codes end as two stored and one refused.
    const AppAcceptResult r = AceptarCodigosApp(*dm, QString(), codes, QDate(2024, 3, 12));
    EXPECT_EQ(r.stored, 2);
    ASSERT_EQ(r.refused.size(), 1);
    EXPECT_TRUE(r.refused.front().contains(QStringLiteral("/ 2")));
    EXPECT_EQ(r.idPaciente, 0); // two patients: the screen stays where it was
    // The single 7 gives three taken cells. Cell 4 is in use too but has no bit, so it stays a
    // dash and not a 0.
    EXPECT_EQ(field(a, "Adherencia_d").toString().left(8), QStringLiteral("1;1;1;-;"));
    // A load without a return date gets the one passed in. The other load already had the 11th and
    // keeps it, though its device list is stored all the same.
    EXPECT_EQ(dbToDate(field(a, "FechaRetornado")), QDate(2024, 3, 12));
    EXPECT_EQ(dbToDate(field(b, "FechaRetornado")), QDate(2024, 3, 11)); // kept
    EXPECT_EQ(field(b, "Adherencia_d").toString().left(4), QStringLiteral("0;0;"));
    EXPECT_TRUE(field(bad, "Adherencia_d").isNull());
    // Too long a code, too large a file: nothing stored.
    EXPECT_EQ(AceptarCodigosApp(*dm, QString(101, u'1'), {}).refused.size(), 1);
    // Opening the same path for writing empties it first, so the file is exactly one byte over the
    // limit.
    QFile big(path);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(kAppFileMaxBytes + 1, '1'));
    big.close();
    EXPECT_FALSE(LeerFicheroCodigosApp(path, &error));
}

// Adds a category of three residents, RESIDENTE 0 to RESIDENTE 2, with one load each, in the order
// of the loads list. The tests use loads[i] and the name with the same number as one and the same
// resident.
class CategoryBatchTest : public AdherenceTest {
protected:
    void SetUp() override
    {
        AdherenceTest::SetUp();
        // Needed again at this level, since a fatal failure in the SetUp of the parent does not
        // stop this one.
        if (HasFatalFailure())
            return;
        insert(QStringLiteral("TabMaestras"),
               {{QStringLiteral("CodTab"), 0},
                {QStringLiteral("Codigo"), 4},
                {QStringLiteral("Descripcion"), QStringLiteral("RESIDENCIA SOL")}});
        for (int i = 0; i < 3; ++i) {
            const int p = addPatient(QStringLiteral("RESIDENTE %1").arg(i), {{QStringLiteral("CodCategoria"), 4}});
            // The loads are created as already delivered, which is what the return desk lists. The
            // delivery tests clear the date first to get them into their own list.
            const int l = newLoad(p, 1,
                                  {{QStringLiteral("FechaInicio"), QDate(2024, 3, 4)},
                                   {QStringLiteral("FechaFin"), QDate(2024, 3, 10)},
                                   {QStringLiteral("FechaEntrega"), QDate(2024, 3, 3)}});
            line(l, 700, 1, repeated("1", 28, "1"));
            loads << l;
        }
        // Another category's load is never listed.
        const int stranger = addPatient(QStringLiteral("AJENO"), {{QStringLiteral("CodCategoria"), 5}});
        // Same delivery date as the three residents, so a desk that filtered by date alone would
        // list four rows and fail the row counts below.
        newLoad(stranger, 1, {{QStringLiteral("FechaEntrega"), QDate(2024, 3, 3)}});
    }
    // Answers yes to every question and collects the messages, so no window is opened. The
    // callbacks point at this fixture, which outlives the desks that the tests make.
    DeskPrompts prompts()
    {
        DeskPrompts p;
        p.confirm = [](const QString&) { return true; };
        p.error = [this](const QString& t) { errors << t; };
        p.warning = [this](const QString& t) { warnings << t; };
        return p;
    }
    QList<int> loads;
    QStringList errors, warnings;
};

// Follows one category from a helper's marks to the finished return, with each load ending
// differently: the first is returned, the second fails and the third was returned before.
TEST_F(CategoryBatchTest, ReturnAllCountsTheHelpersMarksAndSkipsTheFailedLoad)
{
    // A helper marked slots 3 and 7 of the first load: no date, no figures yet.
    loginAs(2);
    LoadLifeStore store(*dm);
    ReturnInput in;
    for (int s : {3, 7}) {
        // The slots are indexed by cell number, not from 0: index 3 ends as cell 3 of the
        // adherence list checked further down.
        in.tomas[size_t(s)].activa = true;
        in.tomas[size_t(s)].comprimidos = 1;
        in.tomas[size_t(s)].lineas = {QStringLiteral("|700|ENALAPRIL|1")};
    }
    in.fecha = QDate(2024, 3, 12);
    // The input carries a date, yet with profile 2 no return date is stored. The marks are kept
    // for the pharmacist's batch to finish.
    ASSERT_TRUE(store.saveReturn(loads[0], in, 2));
    EXPECT_TRUE(field(loads[0], "FechaRetornado").isNull());
    CategoryReturnDesk helper(*dm, 4, prompts());
    helper.load(QDate(2024, 3, 3));
    // The helper can load the list but not close the returns, and the refusal comes before any
    // load is touched: the first one is still open for the batch below.
    EXPECT_TRUE(helper.retornarTodos(QDate(2024, 3, 12)).refused);

    // Back to the pharmacist, as the desk takes its rights from whoever is logged in.
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
    CategoryReturnDesk desk(*dm, 4, prompts());
    EXPECT_EQ(desk.deliveryDates(), QStringList{QStringLiteral("03/03/2024")});
    desk.load(QDate(2024, 3, 3));
    ASSERT_EQ(desk.list().rowCount(), 3);
    // Tomorrow relative to the day of the run, so the refusal does not depend on a fixed date.
    EXPECT_TRUE(desk.retornarTodos(QDate::currentDate().addDays(1)).refused);
    EXPECT_EQ(errors.last(), QStringLiteral("LA FECHA NO PUEDE SER MAYOR QUE HOY"));
    // The second load fails part-way; the third was returned meanwhile.
    ASSERT_EQ(store.returnByCategory(loads[2], QDate(2024, 3, 9)), CategoryReturn::Returned);
    // The hook runs before a load is handled, and throwing there imitates a database failure in
    // the middle of the batch. The loads after it must still be processed.
    desk.beforeLoad = [&](int id) {
        if (id == loads[1])
            throw DatabaseError("disco lleno");
    };
    const auto returnsLogged = [&] {
        return dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria WHERE Accion = 'RETORNOS PACIENTES'"))
            .toInt();
    };
    // Counted just before the batch, so entries made earlier, such as by the direct return above,
    // are left out. The failed and the skipped load must add none.
    const int loggedBefore = returnsLogged();
    const BatchOutcome out = desk.retornarTodos(QDate(2024, 3, 12));
    EXPECT_EQ(out.done, 1);
    EXPECT_EQ(returnsLogged(), loggedBefore + 1) << "one access-log entry per load returned";
    EXPECT_EQ(out.skipped, 1);
    ASSERT_EQ(out.failed.size(), 1);
    EXPECT_TRUE(out.failed.front().startsWith(QStringLiteral("RESIDENTE 1 - 1")));
    // The figures come from the two slots the helper marked, one pill each. The adherence list has
    // a 0 in those two cells and no other, so the batch counted the marks instead of starting from
    // an empty return.
    EXPECT_EQ(field(loads[0], "TomasRetornadas").toInt(), 2);
    EXPECT_EQ(field(loads[0], "ComprimidosRetornados").toInt(), 2);
    const QString list = field(loads[0], "Adherencia").toString();
    EXPECT_EQ(cellOf(list, 3), QStringLiteral("0"));
    EXPECT_EQ(cellOf(list, 7), QStringLiteral("0"));
    EXPECT_EQ(list.count(u'0'), 2);
    EXPECT_TRUE(field(loads[1], "FechaRetornado").isNull());
    // The date of the earlier return, not the 12th passed to the batch.
    EXPECT_EQ(dbToDate(field(loads[2], "FechaRetornado")), QDate(2024, 3, 9));
    // Codes: the seven digits of a row, a label with its check digit.
    desk.load(QDate(2024, 3, 3));
    // Read again, the list holds the failed load alone, as the other two now have a return date.
    // It can simply be tried again.
    ASSERT_EQ(desk.list().rowCount(), 1);
    // Four digits of patient here, not three as in the app's codes, followed by the three of the
    // reference.
    const QString seven =
        QString::number(desk.list().value(0, QStringLiteral("IDPaciente")).toInt()).rightJustified(4, u'0')
        + QStringLiteral("001");
    EXPECT_EQ(desk.findCode(seven), 0);
    EXPECT_EQ(desk.findCode(seven + QStringLiteral("9")), -1);
    EXPECT_EQ(warnings.last(), QStringLiteral("NO SE HA ENCONTRADO LA ROSSETA SOLICITADA"));
}

// The failing load is the middle one, which shows that the batch goes on after an error and that
// the signature reaches a load beyond it.
TEST_F(CategoryBatchTest, DeliverAllSealsOneCaptureToEachLoadAndNamesTheFailure)
{
    SealingCapture capture;
    CategoryDeliveryHooks hooks;
    hooks.warning = [this](const QString& t) { warnings << t; };
    hooks.error = [this](const QString& t) { errors << t; };
    hooks.beforeLoad = [&](int id) {
        if (id == loads[1])
            throw DatabaseError("bloqueo");
    };
    // Takes back the delivery date given in SetUp; the delivery desk lists loads not yet
    // delivered.
    for (int l : loads)
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaEntrega = NULL WHERE idRecarga = :k"),
                 {{QStringLiteral("k"), l}});
    CategoryDeliveryDesk desk(*dm, 4, QStringLiteral("RESIDENCIA SOL"), false, &capture, hooks);
    desk.load();
    ASSERT_EQ(desk.list().rowCount(), 3);
    int sheets = 0;
    MemTable printedSheet;
    const BatchOutcome out = desk.deliverAll(
        [] {
            DeliveryChoices c;
            c.entregados = true;
            return c;
        },
        [&](const labels::Document&) {
            ++sheets;
            // Copied while it is being printed, because the desk owns the sheet and the test looks
            // at it after the batch has ended.
            printedSheet = desk.sheet().clone();
        });
    // One signature is asked for the whole category. Each further load gets it bound again to its
    // own record, which the checks below verify load by load.
    EXPECT_EQ(capture.requests, 1);
    EXPECT_EQ(out.done, 2);
    ASSERT_EQ(out.failed.size(), 1);
    EXPECT_EQ(out.failed.front(), QStringLiteral("RESIDENTE 1 - 1"));
    EXPECT_EQ(sheets, 1);
    // The sheet has the delivered loads alone: the second row is RESIDENTE 2, so RESIDENTE 1
    // leaves no gap.
    ASSERT_EQ(printedSheet.rowCount(), 2);
    EXPECT_EQ(printedSheet.value(1, QStringLiteral("Nombre")).toString(), QStringLiteral("RESIDENTE 2"));
    EXPECT_TRUE(field(loads[1], "FechaEntrega").isNull());
    for (int l : {loads[0], loads[2]}) {
        EXPECT_EQ(dbToDate(field(l, "FechaEntrega")), QDate::currentDate());
        const QString stored = dm->fgleerdato(
                                     QStringLiteral("SELECT FirmaEntrega FROM RecargaFirmas WHERE IDRecarga = :i"),
                                     {{QStringLiteral("i"), l}})
                                   .toString();
        // The record is built again from the stored load and compared with its seal. A signature
        // copied as it was from another load would belong to a different record and count as
        // manipulated.
        const SignatureCheck check = checkSignature(*RegistroFirmaEntrega(*dm, l), stored);
        EXPECT_TRUE(check.present && !check.manipulada) << l;
    }
    // Only the failed load is still listed.
    ASSERT_EQ(desk.list().rowCount(), 1);
    EXPECT_EQ(desk.list().value(0, QStringLiteral("IDRecarga")).toInt(), loads[1]);
}

// The lists of a category's loads, their delivery sheet and the loads
// picker name preparer and validator by the name they log in with, not by
// their full names.
TEST_F(CategoryBatchTest, PreparerAndValidatorAreNamedByTheirUserName)
{
    const int validator = addUser(QStringLiteral("VALIDADORA GARCIA"), QStringLiteral("vgarcia"), 1);
    // Only the first load gets a validator. The others must then show an empty name, not that of
    // the row before.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET IdValidador = :v WHERE idRecarga = :k"),
             {{QStringLiteral("v"), validator}, {QStringLiteral("k"), loads[0]}});
    const auto names = [](const MemTable& t, int row) {
        return std::pair{t.value(row, QStringLiteral("Preparador")).toString(),
                         t.value(row, QStringLiteral("Validador")).toString()};
    };
    // The preparer is the fixture's user, FARMACEUTICA, who logs in as farma; the validator's full
    // name and login also differ, so showing the wrong one cannot pass.
    const std::pair<QString, QString> first{QStringLiteral("farma"), QStringLiteral("vgarcia")},
        other{QStringLiteral("farma"), QString()};

    CategoryReturnDesk returns(*dm, 4, prompts());
    returns.load(QDate(2024, 3, 3));
    ASSERT_EQ(returns.list().rowCount(), 3);
    EXPECT_EQ(names(returns.list(), 0), first);
    EXPECT_EQ(names(returns.list(), 1), other);

    // The resident of the first load, which hides the fixture's own patient within this test.
    const int patient = field(loads[0], "idPaciente").toInt();
    LoadsPicker picker(*dm, patient);
    ASSERT_EQ(picker.rows().size(), 1u);
    EXPECT_EQ(rowValue(picker.rows().front(), QStringLiteral("Preparador")).toString(), first.first);
    EXPECT_EQ(rowValue(picker.rows().front(), QStringLiteral("Validador")).toString(), first.second);

    // Done after the return desk has been checked, as that desk looks loads up by the very date
    // cleared here.
    for (int l : loads)
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaEntrega = NULL WHERE idRecarga = :k"),
                 {{QStringLiteral("k"), l}});
    SealingCapture capture;
    CategoryDeliveryHooks hooks;
    hooks.warning = [this](const QString& t) { warnings << t; };
    hooks.error = [this](const QString& t) { errors << t; };
    CategoryDeliveryDesk desk(*dm, 4, QStringLiteral("RESIDENCIA SOL"), false, &capture, hooks);
    desk.load();
    ASSERT_EQ(desk.list().rowCount(), 3);
    EXPECT_EQ(names(desk.list(), 0), first);
    EXPECT_EQ(names(desk.list(), 2), other);
    MemTable printedSheet;
    const BatchOutcome out = desk.deliverAll(
        [] {
            DeliveryChoices c;
            c.entregados = true;
            return c;
        },
        [&](const labels::Document&) { printedSheet = desk.sheet().clone(); });
    EXPECT_EQ(out.done, 3);
    ASSERT_EQ(printedSheet.rowCount(), 3);
    // The printed sheet is filled apart from the list on screen, so its names are checked as well.
    EXPECT_EQ(names(printedSheet, 0), first);
}

TEST_F(CategoryBatchTest, DeliverAllSkipsALoadDeliveredElsewhereMeanwhileAndNamesIt)
{
    SealingCapture capture;
    CategoryDeliveryHooks hooks;
    hooks.warning = [this](const QString& t) { warnings << t; };
    hooks.error = [this](const QString& t) { errors << t; };
    for (int l : loads)
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaEntrega = NULL WHERE idRecarga = :k"),
                 {{QStringLiteral("k"), l}});
    CategoryDeliveryDesk desk(*dm, 4, QStringLiteral("RESIDENCIA SOL"), false, &capture, hooks);
    desk.load();
    ASSERT_EQ(desk.list().rowCount(), 3);
    // Another workstation delivers the second load, with its own signature,
    // after this list was read.
    const QDate earlier = QDate::currentDate().addDays(-1);
    LoadLifeStore elsewhere(*dm);
    // Goes to the store directly, so the desk's list knows nothing of it. The signature is a plain
    // marker text, enough to see whether the batch replaced it.
    ASSERT_TRUE(elsewhere.deliver(loads[1], earlier, QStringLiteral("FIRMA DEL OTRO PUESTO")));
    MemTable printedSheet;
    const BatchOutcome out = desk.deliverAll(
        [] {
            DeliveryChoices c;
            c.entregados = true;
            return c;
        },
        [&](const labels::Document&) { printedSheet = desk.sheet().clone(); });
    EXPECT_EQ(out.done, 2);
    // A load delivered meanwhile is neither a success nor a failure: it is counted and named
    // apart, and told as a warning with no error.
    EXPECT_EQ(out.skipped, 1);
    EXPECT_TRUE(out.failed.isEmpty());
    EXPECT_EQ(out.skippedNames, QStringList({QStringLiteral("RESIDENTE 1 - 1")}));
    EXPECT_EQ(dbToDate(field(loads[1], "FechaEntrega")), earlier);
    EXPECT_EQ(elsewhere.storedDeliverySignature(loads[1]), QStringLiteral("FIRMA DEL OTRO PUESTO"));
    // The list must not be empty before its last text is read, hence the fatal check.
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_TRUE(warnings.last().contains(QStringLiteral("RESIDENTE 1 - 1"))) << warnings.last().toStdString();
    EXPECT_TRUE(errors.isEmpty());
    // The delivery sheet lists only what this batch delivered.
    ASSERT_EQ(printedSheet.rowCount(), 2);
    EXPECT_EQ(printedSheet.value(0, QStringLiteral("Nombre")).toString(), QStringLiteral("RESIDENTE 0"));
    EXPECT_EQ(printedSheet.value(1, QStringLiteral("Nombre")).toString(), QStringLiteral("RESIDENTE 2"));
    for (int l : {loads[0], loads[2]})
        EXPECT_EQ(dbToDate(field(l, "FechaEntrega")), QDate::currentDate());
}

TEST_F(CategoryBatchTest, ASingleDeliveryOfALoadDeliveredElsewhereMeanwhileWritesNothingAndSaysSo)
{
    SealingCapture capture;
    CategoryDeliveryHooks hooks;
    hooks.warning = [this](const QString& t) { warnings << t; };
    hooks.error = [this](const QString& t) { errors << t; };
    for (int l : loads)
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaEntrega = NULL WHERE idRecarga = :k"),
                 {{QStringLiteral("k"), l}});
    CategoryDeliveryDesk desk(*dm, 4, QStringLiteral("RESIDENCIA SOL"), false, &capture, hooks);
    desk.load();
    ASSERT_EQ(desk.list().rowCount(), 3);
    const QDate earlier = QDate::currentDate().addDays(-1);
    LoadLifeStore elsewhere(*dm);
    ASSERT_TRUE(elsewhere.deliver(loads[1], earlier, QStringLiteral("FIRMA DEL OTRO PUESTO")));
    // The same meeting as in the batch, but for a single load: the answer has its own outcome, so
    // a caller can tell it from a failed delivery.
    EXPECT_EQ(desk.deliverLoad(loads[1]), CategoryDeliveryDesk::Outcome::AlreadyDelivered);
    // The other workstation's delivery stands: its date and its signature.
    EXPECT_EQ(dbToDate(field(loads[1], "FechaEntrega")), earlier);
    EXPECT_EQ(elsewhere.storedDeliverySignature(loads[1]), QStringLiteral("FIRMA DEL OTRO PUESTO"));
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_TRUE(warnings.last().contains(QStringLiteral("RESIDENTE 1 - 1"))) << warnings.last().toStdString();
    EXPECT_TRUE(errors.isEmpty());
    // Shown as it now stands: the load delivered elsewhere is no longer listed.
    EXPECT_EQ(desk.list().rowCount(), 2);
}

// A resident pseudonymised at another workstation after the list was read:
// ENTREGAR of that resident's load is refused in the program's words, as
// for a patient deleted outright, and writes nothing.
TEST_F(CategoryBatchTest, ASingleDeliveryForAResidentPseudonymisedElsewhereIsRefusedAndSaid)
{
    SealingCapture capture;
    CategoryDeliveryHooks hooks;
    hooks.warning = [this](const QString& t) { warnings << t; };
    hooks.error = [this](const QString& t) { errors << t; };
    for (int l : loads)
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaEntrega = NULL WHERE idRecarga = :k"),
                 {{QStringLiteral("k"), l}});
    CategoryDeliveryDesk desk(*dm, 4, QStringLiteral("RESIDENCIA SOL"), false, &capture, hooks);
    desk.load();
    ASSERT_EQ(desk.list().rowCount(), 3);
    // The load itself is unchanged and still in the desk's list; the change is in the patient's
    // row. The delivery must therefore check the patient too when it writes.
    test::OtherWorkstation().exec(QStringLiteral("UPDATE Paciente SET Iactivo = 2 WHERE idPaciente = :p"),
                                  {{QStringLiteral("p"), field(loads[1], "idPaciente")}});
    EXPECT_EQ(desk.deliverLoad(loads[1]), CategoryDeliveryDesk::Outcome::Failed);
    EXPECT_TRUE(field(loads[1], "FechaEntrega").isNull());
    // Exactly one message, so the refusal is not followed by a second, general error.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("ELIMINADO EN OTRO PUESTO"))) << errors.first().toStdString();
}

TEST_F(CategoryBatchTest, ValidateAllSealsEachLoadLeavesTheFailedOneAndIsNotOfferedCellByCell)
{
    // The category validation is switched on by this preference, and the other one used at the end
    // takes the offer away again. Both go back to 0 when the test finishes.
    Preferences->iValvcargasCate = 1;
    SealingCapture capture;
    CategoryDeliveryHooks hooks;
    hooks.confirm = [](const QString&) { return true; };
    hooks.error = [this](const QString& t) { errors << t; };
    // The first load fails here, so the signature has to serve a later load even though the one at
    // the head of the batch was never validated.
    hooks.beforeLoad = [&](int id) {
        if (id == loads[0])
            throw DatabaseError("bloqueo");
    };
    for (int l : loads)
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaEntrega = NULL WHERE idRecarga = :k"),
                 {{QStringLiteral("k"), l}});
    // The true makes this a validation desk, where the delivery tests pass false.
    CategoryDeliveryDesk desk(*dm, 4, QStringLiteral("RESIDENCIA SOL"), true, &capture, hooks);
    desk.load();
    ASSERT_EQ(desk.list().rowCount(), 3);
    // Validated elsewhere meanwhile: left with its validator and date.
    const QDateTime earlier(QDate(2024, 3, 4), QTime(8, 0));
    // Written after the list was loaded. The validator 99 is no user of this test, so a batch that
    // wrote over it would show at once.
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE Recarga SET FechaValidado = :f, IdValidador = 99 WHERE idRecarga = :k"),
             {{QStringLiteral("f"), earlier}, {QStringLiteral("k"), loads[2]}});
    const BatchOutcome out = desk.validateAll();
    EXPECT_EQ(capture.requests, 1);
    EXPECT_EQ(out.done, 1);
    EXPECT_EQ(out.skipped, 1);
    ASSERT_EQ(out.failed.size(), 1);
    EXPECT_TRUE(out.failed.front().startsWith(QStringLiteral("RESIDENTE 0 - 1")));
    EXPECT_TRUE(field(loads[0], "FechaValidado").isNull());
    EXPECT_EQ(field(loads[2], "IdValidador").toInt(), 99);
    // The validator stored is the user logged in during the batch.
    EXPECT_EQ(field(loads[1], "IdValidador").toInt(), user);
    const QString stored = dm->fgleerdato(
                                 QStringLiteral("SELECT FirmaValidacion FROM RecargaFirmas WHERE IDRecarga = :i"),
                                 {{QStringLiteral("i"), loads[1]}})
                               .toString();
    // The validation has its own record and its own column, apart from the delivery, and the seal
    // must match the record as it was stored.
    const SignatureCheck check = checkSignature(*RegistroFirmaValidacion(*dm, loads[1]), stored);
    EXPECT_TRUE(check.present && !check.manipulada);

    // When every cell has to be validated one by one, sealing a whole category at once would go
    // round that rule. It is both not offered and refused if called anyway, so hiding the button
    // is not the only barrier.
    Preferences->iValTodasCeldas = 1;
    EXPECT_FALSE(CategoryDeliveryDesk::validateAllOffered());
    EXPECT_TRUE(desk.validateAll().refused);
    Preferences->iValTodasCeldas = 0;
    Preferences->iValvcargasCate = 0;
}

} // namespace
} // namespace qorv
