/*
 * Checks the fixed-width texts that carry a load to a compliance device or card, and the reading
 * of what comes back. Most cases start from one valid load, change a single thing and look at the
 * position where it must show. Two programme forms are covered: type 01 with 77 characters, and
 * type 02 with an entry for each of the 28 cells. Since fields are found by position alone, a
 * value that does not fit must be refused, never cut or allowed to shift the rest. The last tests
 * split adherence texts and take a card apart into its two halves.
 */
#include "machine/DeviceProgramme.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

// Each entry is a time and a take index from 0 to 3, so 2000|2| sets the third take of the day to
// 20:00.
const QString kHoras = QStringLiteral("0800|0|;1300|1|;2000|2|;2300|3|");

// Turns one character per cell into the list form of usoAlveolo: "101" becomes "1;0;1;".
QString usoDe(const QString& flags)
{
    QString s;
    for (QChar c : flags)
        s += QString(c) + u';';
    return s;
}

// A load that both programme forms accept. Its alarm value stays unset, so the cases that do not
// touch it see the default of 020.
DeviceProgrammeLoad cargaBase()
{
    DeviceProgrammeLoad c;
    c.idPaciente = 12;
    c.refRecarga = 34;
    c.fechaInicio = QDate(2024, 3, 13); // a Wednesday
    c.idTipoBlister = 1;
    c.primeraToma = 2;
    c.deviceSerial = QStringLiteral("AB12345678");
    c.horasDosis = kHoras;
    c.usoAlveolo = usoDe(QString(28, u'1'));
    return c;
}

TEST(DeviceProgrammeTest, Type01FieldsOnTheirEdgeCases)
{
    struct Case {
        const char* name;
        std::function<void(DeviceProgrammeLoad&)> change;
        // The fields run: type 1-2, serial 3-12, patient and load 13-20, date 21-28, four times
        // 29-44, alarm 45-47, use flags 48-75, first cell 76-77.
        int pos; // 1-based
        QString expected;
    };
    // The first cell is four per day before the start day, plus the take, plus one: Wednesday with
    // take 2 gives 2 * 4 + 2 + 1 = 11, and 09 when no take is set.
    const std::vector<Case> cases = {
        {"Wednesday with dinner first", [](DeviceProgrammeLoad&) {}, 76, QStringLiteral("11")},
        {"no PrimeraToma counts as breakfast", [](DeviceProgrammeLoad& c) { c.primeraToma.reset(); }, 76,
         QStringLiteral("09")},
        {"Talarma 0", [](DeviceProgrammeLoad& c) { c.talarma = 0; }, 45, QStringLiteral("020")},
        {"Talarma empty", [](DeviceProgrammeLoad&) {}, 45, QStringLiteral("020")},
        {"Talarma 5", [](DeviceProgrammeLoad& c) { c.talarma = 5; }, 45, QStringLiteral("005")},
        {"no take times", [](DeviceProgrammeLoad& c) { c.horasDosis.clear(); }, 29, QStringLiteral("0000000000000000")},
        {"no night take", [](DeviceProgrammeLoad& c) { c.horasDosis = QStringLiteral("0800|0|;1300|1|;2000|2|"); }, 29,
         QStringLiteral("0800130020000000")},
        {"numbers padded", [](DeviceProgrammeLoad&) {}, 13, QStringLiteral("00120034")},
        {"start date", [](DeviceProgrammeLoad&) {}, 21, QStringLiteral("13032024")},
        {"type 1 flags unchanged",
         [](DeviceProgrammeLoad& c) { c.usoAlveolo = usoDe(QStringLiteral("1").repeated(4) + QString(24, u'0')); }, 48,
         QStringLiteral("1111") + QString(24, u'0')},
        // Type 0 starts on the load's weekday: Wednesday's cells come first.
        {"type 0 flags rotated",
         [](DeviceProgrammeLoad& c) {
             // The list itself stays Monday first, so Wednesday's flags are the ninth to twelfth.
             // The text has to move them to the front.
             c.idTipoBlister = 0;
             c.usoAlveolo = usoDe(QString(8, u'0') + QStringLiteral("1111") + QString(16, u'0'));
         },
         48, QStringLiteral("1111") + QString(24, u'0')},
    };
    for (const Case& k : cases) {
        DeviceProgrammeLoad c = cargaBase();
        k.change(c);
        const DeviceText t = ProgramacionDispositivo(c);
        ASSERT_TRUE(t.ok) << k.name << ": " << t.motivo.toStdString();
        // The length is checked in every case, because an empty or short value must still fill its
        // field: a missing time becomes 0000.
        EXPECT_EQ(t.texto.size(), 77) << k.name;
        EXPECT_TRUE(t.texto.startsWith(QStringLiteral("01AB12345678"))) << k.name;
        EXPECT_EQ(t.texto.mid(k.pos - 1, k.expected.size()), k.expected) << k.name << ": " << t.texto.toStdString();
    }
}

TEST(DeviceProgrammeTest, FieldsThatWouldShiftAreRefusedNamingTheField)
{
    struct Case {
        const char* name;
        std::function<void(DeviceProgrammeLoad&)> change;
        QString named;
        // Tells whether type 02 must refuse the load as well. It has five digits for patient and
        // load where type 01 has four, so 10000 fails only type 01 and 100000 fails both.
        bool type02Too;
    };
    // A use list without its 28 entries is reported under IDTIPOBLISTER, the same field name as an
    // unknown blister type.
    const std::vector<Case> cases = {
        {"short serial", [](DeviceProgrammeLoad& c) { c.deviceSerial = QStringLiteral("AB1"); },
         QStringLiteral("INTRODUCIR EL NUMERO DE SERIE DEL DISPOSITIVO"), true},
        {"no serial", [](DeviceProgrammeLoad& c) { c.deviceSerial.clear(); },
         QStringLiteral("INTRODUCIR EL NUMERO DE SERIE DEL DISPOSITIVO"), true},
        {"patient 10000", [](DeviceProgrammeLoad& c) { c.idPaciente = 10000; }, QStringLiteral("IDPACIENTE"), false},
        {"load 10000", [](DeviceProgrammeLoad& c) { c.refRecarga = 10000; }, QStringLiteral("REFRECARGA"), false},
        {"patient 100000", [](DeviceProgrammeLoad& c) { c.idPaciente = 100000; }, QStringLiteral("IDPACIENTE"), true},
        {"load 100000", [](DeviceProgrammeLoad& c) { c.refRecarga = 100000; }, QStringLiteral("REFRECARGA"), true},
        {"blister type 2", [](DeviceProgrammeLoad& c) { c.idTipoBlister = 2; }, QStringLiteral("IDTIPOBLISTER"), true},
        {"use list short", [](DeviceProgrammeLoad& c) { c.usoAlveolo = QStringLiteral("1;0;"); },
         QStringLiteral("IDTIPOBLISTER"), true},
    };
    for (const Case& k : cases) {
        DeviceProgrammeLoad c = cargaBase();
        k.change(c);
        const DeviceText t = ProgramacionDispositivo(c);
        EXPECT_FALSE(t.ok) << k.name;
        // A refusal must leave no text behind, so that a caller cannot write half a programme to a
        // device.
        EXPECT_TRUE(t.texto.isEmpty()) << k.name;
        EXPECT_TRUE(t.motivo.contains(k.named)) << k.name << ": " << t.motivo.toStdString();
        const DeviceText t2 = ProgramaNFCRecarga(c);
        EXPECT_EQ(t2.ok, !k.type02Too) << k.name;
        if (k.type02Too) {
            EXPECT_TRUE(t2.motivo.contains(k.named)) << k.name << ": " << t2.motivo.toStdString();
        }
    }
}

TEST(DeviceProgrammeTest, Type02WalksTheBlisterFromTheFirstCell)
{
    DeviceProgrammeLoad c = cargaBase();
    c.fechaInicio = QDate(2024, 3, 11); // Monday
    c.primeraToma = 0;
    c.talarma = 7;
    c.usoAlveolo = usoDe(QStringLiteral("1") + QString(27, u'0'));
    DeviceText t = ProgramaNFCRecarga(c);
    ASSERT_TRUE(t.ok) << t.motivo.toStdString();
    // The head takes 2 + 10 + 5 + 5 + 8 + 3 = 33 characters, and 28 entries of 7 bring it to 229.
    ASSERT_EQ(t.texto.size(), 229);
    EXPECT_EQ(t.texto.left(33),
              QStringLiteral("02") + QStringLiteral("AB12345678") + QStringLiteral("00012") + QStringLiteral("00034")
                  + QStringLiteral("11032024") + QStringLiteral("007"));
    // Takes the cell number from 1 and returns its entry: three digits for the days since the
    // start, then the time, or ---- for an unused cell. It holds t by reference, so after t is
    // assigned again below it reads the new text.
    const auto entrada = [&t](int celda) { return t.texto.mid(33 + 7 * (celda - 1), 7); };
    EXPECT_EQ(entrada(1), QStringLiteral("0000800"));
    EXPECT_EQ(entrada(5), QStringLiteral("001----"));
    // Cell 28 lies 27 cells after the first, and 27 / 4 gives day 6.
    EXPECT_EQ(entrada(28), QStringLiteral("006----"));

    // Blister type 0 on a Wednesday: the walk starts at cell 9, so cells 1-8
    // carry the last two days and come first in the text.
    c = cargaBase();
    c.idTipoBlister = 0;
    t = ProgramaNFCRecarga(c);
    ASSERT_TRUE(t.ok) << t.motivo.toStdString();
    // Counting from cell 9, cells 25-28 are day 4, then the walk wraps: cells 1-4 are day 5 and
    // cells 5-8 day 6. The first take of this load is 2, yet cell 9 still counts as day 0 and
    // keeps its time.
    EXPECT_EQ(entrada(1).left(3), QStringLiteral("005"));
    EXPECT_EQ(entrada(5).left(3), QStringLiteral("006"));
    EXPECT_EQ(entrada(9), QStringLiteral("0000800"));
    EXPECT_EQ(entrada(11), QStringLiteral("0002000"));
    EXPECT_EQ(entrada(28).left(3), QStringLiteral("004"));
}

TEST(DeviceProgrammeTest, AdherenceTextsSplitAndStoreByDevice)
{
    // The three used cells get different codes; the 4s fall on unused cells, which are stored as
    // "-" whatever the device.
    const QString codes = QStringLiteral("1-2") + QString(25, u'4');
    const QString uso = usoDe(QStringLiteral("111") + QString(25, u'0'));

    DeviceAdherence card = UI_parseo_code(QStringLiteral("00120034") + codes);
    ASSERT_TRUE(card.ok);
    EXPECT_EQ(card.idPaciente, 12);
    EXPECT_EQ(card.refRecarga, 34);
    EXPECT_EQ(UI_Adherencia_d(card.codigos, uso), QStringLiteral("1;-;2;") + QStringLiteral("-;").repeated(25));

    DeviceAdherence usb = UI_parseo_code_USB(QStringLiteral("00120034") + codes);
    ASSERT_TRUE(usb.ok);
    // The same codes are stored differently by source: the card keeps 1, - and 2, while over USB
    // the "-" becomes 0 and the 2 becomes 1.
    EXPECT_EQ(UI_Adherencia_d(usb.codigos, uso), QStringLiteral("1;0;1;") + QStringLiteral("-;").repeated(25));

    // A "4" in a used cell is never stored.
    EXPECT_EQ(UI_Adherencia_d(QStringLiteral("4") + QString(27, u'1'), uso).left(6), QStringLiteral("-;1;1;"));

    // Patient and load may also come with five digits each, as in type 02, which makes 38
    // characters instead of 36.
    const DeviceAdherence wide = UI_parseo_code(QStringLiteral("0001200034") + codes);
    ASSERT_TRUE(wide.ok);
    EXPECT_EQ(wide.idPaciente, 12);
    EXPECT_EQ(wide.codigos, codes);

    // Refused are an empty text, one with no codes after the numbers, one character too many, and
    // a letter inside a number. Each must also give a reason.
    for (const QString& bad : {QString(), QStringLiteral("0012003411"), QStringLiteral("00120034") + codes + u'1',
                               QStringLiteral("00X20034") + codes}) {
        EXPECT_FALSE(UI_parseo_code(bad).ok) << bad.toStdString();
        EXPECT_FALSE(UI_parseo_code(bad).motivo.isEmpty());
        EXPECT_FALSE(UI_parseo_code_USB(bad).ok) << bad.toStdString();
    }
}

TEST(DeviceProgrammeTest, CardTextSplitsIntoProgrammeAndAdherence)
{
    const DeviceText prog = ProgramacionDispositivo(cargaBase());
    ASSERT_TRUE(prog.ok);
    // This adherence belongs to load 33 while the programme is for load 34. Splitting the card
    // does not compare them; each half comes back as written.
    const QString adherencia = QStringLiteral("00120033") + QString(28, u'1');
    const QString card = TextoTarjeta(prog.texto, adherencia);
    EXPECT_EQ(card.size(), kLongitudTextoTarjeta);
    // The programme fills positions 0-76, so the first separator is at 77; the 36 characters of
    // adherence put the second at 114.
    EXPECT_EQ(card.at(77), u'@');
    EXPECT_EQ(card.at(77 + 1 + 36), u'@');
    EXPECT_EQ(ProgramaDeTarjeta(card), prog.texto);
    EXPECT_EQ(AdherenciaDeTarjeta(card), adherencia);

    const QString empty = TextoTarjeta(prog.texto, QString());
    // With no adherence the two separators stand side by side and the rest is blank padding, which
    // must not be read as adherence.
    EXPECT_EQ(empty.left(79), prog.texto + QStringLiteral("@@"));
    EXPECT_EQ(empty.mid(79).trimmed(), QString());
    EXPECT_EQ(AdherenciaDeTarjeta(empty), QString());
    EXPECT_EQ(AdherenciaDeTarjeta(QStringLiteral("no separators")), QString());

    const DeviceProgrammeFields f = LeerProgramacion01(prog.texto);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.idPaciente, 12);
    EXPECT_EQ(f.refRecarga, 34);
    EXPECT_EQ(f.fechaInicio, QDate(2024, 3, 13));
    EXPECT_EQ(f.horas[3], QStringLiteral("2300"));
    // Read back as a number, this is the cell of Wednesday's third take, so the round trip keeps
    // the start position too.
    EXPECT_EQ(f.primeraCelda, 11);
}

} // namespace
} // namespace qorv
