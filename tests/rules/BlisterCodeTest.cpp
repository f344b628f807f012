/*
 * Checks that the codes printed for a blister load follow their layout and can be read back. A
 * BlisterCodeData goes through CodigoBlisterRecarga, or a patient and load number through
 * CodigoEAN8Recarga, and the text is compared in place or handed to LeerCodigoBlister,
 * IdPacienteDeCodigo and SegundaParteDeCodigo. The blister type decides which kind of code is
 * built. Most tests start from one shared load and change the fields they need, so a change to
 * that load shifts many expected texts.
 */
#include "rules/BlisterCode.h"

#include <QMap>

#include <gtest/gtest.h>

#include "rules/RulesTestPrint.h"

using namespace qorv;

namespace {

// One dose per cell, each closed by a semicolon: 7 days x 4 takes = 28 cells, Monday first. This
// pattern fills the first take of every day.
const QString kBreakfastDaily = QStringLiteral("1;0;0;0;").repeated(7);
const QDate kWednesday(2026, 12, 16);

// One line inside the blister and one outside, so the outside mark is 1. ttomasVal and
// jcumpliblister are left unset, which lets minTomaPermitida 60 and porCumpliBlister 80 reach the
// code.
BlisterCodeData load37OfPatient12()
{
    BlisterCodeData d;
    d.idPaciente = 12;
    d.refRecarga = 37;
    d.idTipoBlister = 0;
    d.fecha = kWednesday;
    d.fechaInicio = kWednesday;
    d.lineas = {CellLine{true, 7, kBreakfastDaily}, CellLine{false, 1, QStringLiteral("0;").repeated(28)}};
    d.minTomaPermitida = 60;
    d.porCumpliBlister = 80;
    return d;
}

TEST(BlisterCodeKind1, LayoutOfAnOrdinaryLoad)
{
    const CodeResult r = CodigoBlisterRecarga(load37OfPatient12());
    ASSERT_TRUE(r.ok) << qPrintable(r.motivo);
    // Kind, patient, load, date as yyMMdd, cell flags, outside mark and two values of three
    // digits: 1 + 5 + 5 + 6 + 28 + 1 + 3 + 3 = 52.
    EXPECT_EQ(r.codigo,
              QStringLiteral("1") + QStringLiteral("00012") + QStringLiteral("00037") + QStringLiteral("261216")
                  + QStringLiteral("1000").repeated(7) + QStringLiteral("1") + QStringLiteral("060")
                  + QStringLiteral("080"));
    EXPECT_EQ(r.codigo.size(), 52);
}

TEST(BlisterCodeKind1, FlagsAreRotatedToTheStartWeekday)
{
    BlisterCodeData d = load37OfPatient12();
    // Only Monday's lunch: rotated to a Wednesday start it is cell 22.
    d.lineas = {CellLine{true, 1, QStringLiteral("0;1;0;0;") + QStringLiteral("0;").repeated(24)}};
    d.ttomasVal = 120;
    d.jcumpliblister = 5;
    const CodeResult r = CodigoBlisterRecarga(d);
    ASSERT_TRUE(r.ok);
    const QString flags = r.codigo.mid(17, 28);
    // Counted from 0: Monday is five days after the Wednesday start, so lunch lands on 5 x 4 + 1.
    EXPECT_EQ(flags.indexOf(u'1'), 21);
    EXPECT_EQ(flags.count(u'1'), 1);
    EXPECT_EQ(r.codigo.mid(45, 1), QStringLiteral("0")); // nothing outside the blister
    EXPECT_EQ(r.codigo.right(6), QStringLiteral("120005"));
}

TEST(BlisterCodeKind1, LinesWithoutQuantityOrOutsideUseNoCell)
{
    BlisterCodeData d = load37OfPatient12();
    // A quantity of 0 keeps an inside line from marking cells, and an outside line marks none
    // whatever its quantity.
    d.lineas = {CellLine{true, 0, kBreakfastDaily}, CellLine{false, 3, kBreakfastDaily}};
    const CodeResult r = CodigoBlisterRecarga(d);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.codigo.mid(17, 28), QString(28, u'0'));
    d.lineas.clear();
    // 29 characters take in the outside mark too, which is 0 when there are no lines.
    EXPECT_EQ(CodigoBlisterRecarga(d).codigo.mid(17, 29), QString(29, u'0'));
}

TEST(BlisterCodeKind1, LongLoadReferenceIsKeptWholeAndReadBack)
{
    BlisterCodeData d = load37OfPatient12();
    // Six digits widen the load field instead of being cut. The other fields keep their 47
    // characters, so a length of 53 leaves 6 digits for the load.
    d.refRecarga = 123456;
    const CodeResult r = CodigoBlisterRecarga(d);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.codigo.size(), 53);
    EXPECT_EQ(IdPacienteDeCodigo(r.codigo), QStringLiteral("00012"));
    EXPECT_EQ(SegundaParteDeCodigo(r.codigo), QStringLiteral("123456")); // never 12345, another load
}

TEST(BlisterCodeKind1, BadDosisGivesNoCode)
{
    BlisterCodeData d = load37OfPatient12();
    // One cell that is not a number refuses the whole code; it does not count as an empty cell.
    d.lineas = {CellLine{true, 1, QStringLiteral("1;x;") + QStringLiteral("0;").repeated(26)}};
    const CodeResult r = CodigoBlisterRecarga(d);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.codigo.isEmpty());
    EXPECT_FALSE(r.motivo.isEmpty());
}

// Blister type 1 gives a kind 2 code. horasTomas has one hhmm text for each of the day's four
// takes, and primeraToma counts from 0, so 2 is the third take.
BlisterCodeData deviceLoad(const QString& serial)
{
    BlisterCodeData d = load37OfPatient12();
    d.idTipoBlister = 1;
    d.deviceSerial = serial;
    d.horasTomas = {QStringLiteral("0800"), QStringLiteral("1330"), QStringLiteral("2000"), QStringLiteral("2330")};
    d.primeraToma = 2;
    return d;
}

TEST(BlisterCodeKind2, LayoutOfAReminderDeviceLoad)
{
    const CodeResult r = CodigoBlisterRecarga(deviceLoad(QStringLiteral("KV12345678")));
    ASSERT_TRUE(r.ok) << qPrintable(r.motivo);
    // Kind, serial, patient, load, date, hours, alarm, flags and first cell: 1 + 10 + 4 + 4 + 8 +
    // 16 + 3 + 28 + 2 = 76.
    EXPECT_EQ(r.codigo.size(), 76);
    EXPECT_EQ(r.codigo,
              QStringLiteral("2KV12345678") + QStringLiteral("0012") + QStringLiteral("0037")
                  + QStringLiteral("16122026") + QStringLiteral("0800133020002330") + QStringLiteral("020")
                  + QStringLiteral("1000").repeated(7) // Monday first, not rotated
                  + QStringLiteral("11")); // Wednesday (2) x 4 + take 2 + 1
    EXPECT_EQ(IdPacienteDeCodigo(r.codigo), QStringLiteral("0012"));
    EXPECT_EQ(SegundaParteDeCodigo(r.codigo), QStringLiteral("0037"));
}

TEST(BlisterCodeKind2, ShortOrEmptyDeviceSerialStillReadsRight)
{
    // Serials of 3, 0 and 14 characters: the fields behind the serial cannot be read at positions
    // that assume ten.
    for (const QString& serial : {QStringLiteral("KV1"), QString(), QStringLiteral("KV123456789012")}) {
        const CodeResult r = CodigoBlisterRecarga(deviceLoad(serial));
        ASSERT_TRUE(r.ok);
        const BlisterCodeReading l = LeerCodigoBlister(r.codigo);
        ASSERT_EQ(l.tipo, BlisterCodeReading::Tipo::Kind2) << qPrintable(serial);
        EXPECT_EQ(l.deviceSerial, serial);
        EXPECT_EQ(l.idPaciente, QStringLiteral("0012"));
        EXPECT_EQ(l.refRecarga, QStringLiteral("0037"));
    }
}

TEST(BlisterCodeKind2, NoHoursAndNoAlarmUseTheDefaults)
{
    BlisterCodeData d = deviceLoad(QStringLiteral("KV12345678"));
    d.horasTomas.clear();
    d.talarma = 0;
    d.primeraToma.reset();
    // A refused build leaves an empty text, which reads as not valid, so the next assertion covers
    // both steps.
    const BlisterCodeReading l = LeerCodigoBlister(CodigoBlisterRecarga(d).codigo);
    ASSERT_TRUE(l.valido());
    EXPECT_EQ(l.horasTomas, QStringList(4, QStringLiteral("0000")));
    EXPECT_EQ(l.talarma, 20);
    // Without a first take the day's first cell is used: Wednesday 2 x 4 + 0 + 1 = 9.
    EXPECT_EQ(l.primeraCelda, 9);
}

TEST(BlisterCodeKind2, FieldsThatDoNotFitGiveNoCode)
{
    BlisterCodeData d = deviceLoad(QStringLiteral("KV12345678"));
    // Kind 2 has four digits each for patient and load, so 9999 is the limit; the load is not
    // widened as in kind 1.
    d.idPaciente = 10000;
    EXPECT_FALSE(CodigoBlisterRecarga(d).ok);
    d = deviceLoad(QStringLiteral("KV12345678"));
    d.refRecarga = 10000;
    EXPECT_FALSE(CodigoBlisterRecarga(d).ok);
    d = deviceLoad(QStringLiteral("KV12345678"));
    // Four characters long, as a good hour is, so a check of the length would not be enough to
    // refuse it.
    d.horasTomas[1] = QStringLiteral("25:0");
    EXPECT_FALSE(CodigoBlisterRecarga(d).ok);
}

TEST(BlisterCodeKind0, OtherBlisterTypesAreReadButNameNoPatient)
{
    BlisterCodeData d = load37OfPatient12();
    d.idTipoBlister = 5;
    const CodeResult r = CodigoBlisterRecarga(d);
    ASSERT_TRUE(r.ok);
    // The short form has no cell flags: kind, patient, load, date and outside mark, 1 + 5 + 5 + 6
    // + 1 = 18.
    EXPECT_EQ(r.codigo, QStringLiteral("00001200037") + QStringLiteral("261216") + QStringLiteral("1"));
    EXPECT_EQ(r.codigo.size(), 18);
    const BlisterCodeReading l = LeerCodigoBlister(r.codigo);
    EXPECT_EQ(l.tipo, BlisterCodeReading::Tipo::Kind0);
    EXPECT_TRUE(IdPacienteDeCodigo(r.codigo).isEmpty());
    EXPECT_TRUE(SegundaParteDeCodigo(r.codigo).isEmpty());
}

class FakeWebPatients : public WebPatientFinder {
public:
    QMap<QString, int> ids;
    std::optional<int> pacienteDeIdWeb(const QString& idWeb) const override
    {
        // QMap::value gives 0 for a missing key, which would pass for patient 0, so presence is
        // asked first.
        if (ids.contains(idWeb))
            return ids.value(idWeb);
        return std::nullopt;
    }
};

TEST(BlisterCodeKind3, CloudIdentifierIsLookedUp)
{
    FakeWebPatients web;
    web.ids.insert(QStringLiteral("A7"), 321);
    // The identifier takes five characters, filled with blanks on the left, and the load the next
    // five. The finder is asked for A7 without the blanks.
    const QString code = QStringLiteral("3   A700042") + QString(20, u'0');
    EXPECT_EQ(IdPacienteDeCodigo(code, &web), QStringLiteral("321"));
    EXPECT_EQ(SegundaParteDeCodigo(code), QStringLiteral("00042"));
    // Unknown cloud identifier: no patient, the caller reports not found.
    EXPECT_TRUE(IdPacienteDeCodigo(QStringLiteral("3   B900042"), &web).isEmpty());
    EXPECT_TRUE(IdPacienteDeCodigo(code, nullptr).isEmpty());
}

TEST(BlisterCodeEan8, LoadCodeOfPatient12Load7)
{
    const CodeResult r = CodigoEAN8Recarga(12, 7);
    ASSERT_TRUE(r.ok);
    // 0012, 007 and the EAN-8 check digit: weights 3 and 1 in turn give 1 x 3 + 2 x 1 + 7 x 3 =
    // 26, and 4 completes 30.
    EXPECT_EQ(r.codigo, QStringLiteral("00120074"));
    EXPECT_EQ(IdPacienteDeCodigo(r.codigo), QStringLiteral("0012"));
    EXPECT_EQ(SegundaParteDeCodigo(r.codigo), QStringLiteral("007"));
}

TEST(BlisterCodeEan8, NoCodeWhenTheNumbersDoNotFit)
{
    struct Case {
        int patient;
        qint64 load;
        bool ok;
    };
    // 9999 and 999 are the largest numbers that fit four and three digits; 0 is accepted for both.
    for (const Case c :
         {Case{9999, 999, true}, Case{10000, 7, false}, Case{12, 1000, false}, Case{-1, 7, false}, Case{0, 0, true}}) {
        const CodeResult r = CodigoEAN8Recarga(c.patient, c.load);
        EXPECT_EQ(r.ok, c.ok) << c.patient << "/" << c.load;
        if (c.ok)
            EXPECT_EQ(r.codigo.size(), 8);
        else
            EXPECT_TRUE(r.codigo.isEmpty()) << qPrintable(r.codigo);
    }
}

// Texts that are not blister codes name no patient (never a guess such as
// the first digits of a typed number).
TEST(BlisterCodeRead, UnknownTextsAreNotFound)
{
    const QStringList texts = {QStringLiteral("123456"), QString(), QStringLiteral("1"),
                               QStringLiteral("00120075"), // wrong check digit
                               QStringLiteral("1000120003726121"), QStringLiteral("2KV1"),
                               QStringLiteral("9") + QString(51, u'0'), QStringLiteral("1") + QString(51, u'X'),
                               // right length but a letter in the patient part
                               QStringLiteral("1A0012000372612161000100010001000100010001000106008"),
                               // flags other than 0/1
                               QStringLiteral("10001200037261216") + QString(28, u'2') + QStringLiteral("1060080")};
    for (const QString& text : texts) {
        const BlisterCodeReading l = LeerCodigoBlister(text);
        EXPECT_FALSE(l.valido()) << qPrintable(text);
        EXPECT_TRUE(IdPacienteDeCodigo(text).isEmpty()) << qPrintable(text);
        EXPECT_TRUE(SegundaParteDeCodigo(text).isEmpty()) << qPrintable(text);
    }
}

// tipo is the blister type given to the builder and kind the one expected back: 0 gives Kind1, 1
// gives Kind2, and the other values used here give Kind0.
struct RoundTrip {
    const char* name;
    int tipo;
    int patient;
    qint64 load;
    BlisterCodeReading::Tipo kind;
};

// GoogleTest finds this through the argument's namespace and prints the case name instead of the
// raw bytes.
void PrintTo(const RoundTrip& c, std::ostream* os)
{
    *os << c.name;
}

class BlisterCodeRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(BlisterCodeRoundTrip, BuildThenReadGivesTheSameLoad)
{
    const RoundTrip& c = GetParam();
    BlisterCodeData d = deviceLoad(QStringLiteral("SER42"));
    d.idTipoBlister = c.tipo;
    d.idPaciente = c.patient;
    d.refRecarga = c.load;
    d.ttomasVal = 45;
    const CodeResult r = CodigoBlisterRecarga(d);
    ASSERT_TRUE(r.ok) << qPrintable(r.motivo);
    const BlisterCodeReading l = LeerCodigoBlister(r.codigo);
    ASSERT_EQ(l.tipo, c.kind);
    // Compared as numbers because the padding differs: patient 12 reads 00012 in kind 1 and 0012
    // in kind 2.
    EXPECT_EQ(l.idPaciente.toInt(), c.patient);
    EXPECT_EQ(l.refRecarga.toLongLong(), c.load);
    if (c.kind == BlisterCodeReading::Tipo::Kind2) {
        EXPECT_EQ(l.fecha, d.fechaInicio);
        EXPECT_EQ(l.celdas, QStringLiteral("1000").repeated(7));
    } else {
        EXPECT_EQ(l.fecha, d.fecha);
        EXPECT_TRUE(l.fuera); // the fixture has a line outside the blister
    }
    if (c.kind == BlisterCodeReading::Tipo::Kind1) {
        // 45 wins over the 60 of the shared load, while jcumpliblister, left unset, falls back to
        // 80.
        EXPECT_EQ(l.ttomasVal, 45);
        EXPECT_EQ(l.jcumpliblister, 80);
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(EveryKind, BlisterCodeRoundTrip,
                         ::testing::Values(RoundTrip{"Kind1", 0, 12, 37, BlisterCodeReading::Tipo::Kind1},
                                           RoundTrip{"Kind1Max", 0, 99999, 99999, BlisterCodeReading::Tipo::Kind1},
                                           RoundTrip{"Kind1LongRef", 0, 1, 1234567, BlisterCodeReading::Tipo::Kind1},
                                           RoundTrip{"Kind2", 1, 12, 37, BlisterCodeReading::Tipo::Kind2},
                                           RoundTrip{"Kind2Max", 1, 9999, 9999, BlisterCodeReading::Tipo::Kind2},
                                           RoundTrip{"Kind0", 3, 4321, 5, BlisterCodeReading::Tipo::Kind0},
                                           RoundTrip{"Kind0LongRef", 7, 4321, 7654321,
                                                     BlisterCodeReading::Tipo::Kind0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
