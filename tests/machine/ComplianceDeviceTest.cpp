/*
 * Drives TDosarionSerialCumpli against a fake serial device whose script reacts to the bytes it
 * gets, and checks both what goes over the line and the state the driver reports. Connect repeats
 * the greeting 0x11 until an OK comes back; on that connection the tests send a programme, the
 * clock, a start date and a blister number, or ask for the adherence with 0x0C. Written bytes
 * reach the fake a little later, so longer exchanges are waited for before they are compared. The
 * port list and the BCD conversion are checked without a device.
 */
#include "machine/ComplianceDevice.h"
#include "machine/SerialLink.h"
#include "support/WaitFor.h"

#include "support/FakeSerialDevice.h"

#include <gtest/gtest.h>

#include <QThread>

namespace qorv {
namespace {

using test::FakeSerialDevice;

// A compliance device that answers every greeting after the first `ignorar`.
FakeSerialDevice::Script greeter(int ignorar, QByteArray answer = "OK")
{
    // The returned lambda holds its captures by value and may not change them, so the count sits
    // behind a shared pointer, which also keeps it alive after this call.
    auto count = std::make_shared<int>(0);
    return [=](quint8 b, FakeSerialDevice& dev) {
        // Only a greeting moves the count, because && stops at any other byte. With ignorar 3 the
        // first three greetings find 0, 1 and 2 and stay unanswered; the fourth finds 3 and gets
        // the answer.
        if (b == 0x11 && (*count)++ >= ignorar)
            dev.send(answer);
    };
}

// Gives each test a fresh driver with short waits, and collects its trace lines so that a failed
// connection can print them.
class ComplianceDeviceTest : public ::testing::Test {
protected:
    TDosarionSerialCumpli driver;
    QStringList trace;
    void SetUp() override
    {
        driver.esperaMs = 400;
        driver.pausaSaludoMs = 10;
        driver.pausaCeldaMs = 0;
        driver.pausaDesconexionMs = 0;
        driver.OnChangeTraza = [this](const QString& l) { trace << l; };
    }
};

TEST_F(ComplianceDeviceTest, GreetingRepeatedUntilOkAndOtherAnswersRefused)
{
    {
        FakeSerialDevice dev(greeter(3));
        std::vector<int> states;
        // The callback refers to a vector local to this block, so it must be cleared before the
        // block ends; the next Connect would otherwise write to a dead object.
        driver.OnStatusChange = [&states](int s) { states.push_back(s); };
        ASSERT_TRUE(driver.Connect(dev.portName())) << driver.ErrMes.toStdString();
        EXPECT_TRUE(driver.IConectado);
        EXPECT_EQ(states, (std::vector<int>{2, 1}));
        const QByteArray got = dev.received();
        // Three greetings are ignored, so at least four must go out. More are allowed, since
        // another may leave before the OK is read.
        EXPECT_GE(got.count('\x11'), 4);
        EXPECT_EQ(got.count('\x11'), got.size());
        driver.Disconnect();
        EXPECT_TRUE(dev.waitReceivedEndsWith(QByteArray(1, '\x12'))) << dev.received().toHex().toStdString();
        EXPECT_FALSE(driver.IConectado);
        driver.OnStatusChange = nullptr;
    }
    {
        // A slow device answers two greetings at once.
        FakeSerialDevice dev(greeter(1, "OKOK"));
        EXPECT_TRUE(driver.Connect(dev.portName())) << driver.ErrMes.toStdString();
        EXPECT_TRUE(driver.IConectado);
        driver.Disconnect();
    }
    {
        // Repeated OKs are accepted only when nothing else follows them: OKOK passes above, while
        // a trailing X spoils the whole answer.
        FakeSerialDevice dev(greeter(0, "OKOKX"));
        EXPECT_FALSE(driver.Connect(dev.portName()));
    }
    {
        FakeSerialDevice dev(greeter(0, "OKX"));
        EXPECT_FALSE(driver.Connect(dev.portName()));
        EXPECT_FALSE(driver.IConectado);
        // A wrong answer leaves the error text empty, while a silent port, below, must be named in
        // it.
        EXPECT_TRUE(driver.ErrMes.isEmpty());
        EXPECT_EQ(driver.constatus, 0);
    }
    {
        FakeSerialDevice silent;
        EXPECT_FALSE(driver.Connect(silent.portName()));
        EXPECT_EQ(driver.ErrMes, QStringLiteral("El puerto ") + silent.portName() + QStringLiteral(" no responde"));
    }
    EXPECT_FALSE(driver.Connect(QStringLiteral("/dev/qorv-no-such-port")));
    EXPECT_TRUE(
        driver.ErrMes.startsWith(QStringLiteral("Problemas en la apertura del puerto : /dev/qorv-no-such-port")))
        << driver.ErrMes.toStdString();
}

TEST_F(ComplianceDeviceTest, ProgrammePiecesByteForByte)
{
    FakeSerialDevice dev(greeter(0));
    ASSERT_TRUE(driver.Connect(dev.portName())) << driver.ErrMes.toStdString() << trace.join(u'|').toStdString();
    std::vector<int> cells;
    driver.AlProgramar = [&cells](int n) { cells.push_back(n); };
    // One flag per cell: the second take of Monday is off, the other three are on. The fourth is
    // at 0000, which must stay distinct from an unused cell.
    const QString alarmas = QStringLiteral("1011") + QString(24, u'0');
    ASSERT_TRUE(driver.EnviarProgramacion(alarmas, QStringLiteral("0805"), QStringLiteral("1300"),
                                          QStringLiteral("2359"), QStringLiteral("0000")));
    ASSERT_TRUE(driver.EnviarHora(QDateTime(QDate(2022, 11, 30), QTime(8, 5))));
    ASSERT_TRUE(driver.EnviarFechaInicio(QStringLiteral("13032024")));
    ASSERT_TRUE(driver.EnviarNumeroBlister(QStringLiteral("00120034")));
    // What was written reaches the device's reading thread a moment later,
    // after every greeting the connection sent.
    const int expected = 113 + 6 + 5 + 9;
    // The programme is one opening byte plus 28 cells of 4 bytes, 113 in all; with the clock, date
    // and number that makes 133 bytes.
    ASSERT_TRUE(test::waitFor([&] { return dev.receivedAfterLeading('\x11').size() >= expected; }))
        << dev.received().toHex().toStdString();
    const QByteArray got = dev.receivedAfterLeading('\x11');
    ASSERT_EQ(got.size(), expected);
    const QByteArray prog = got.left(113);
    EXPECT_EQ(prog.left(1), QByteArray("\x0E"));
    // Cell n starts at byte 1 + 4n and holds 0E, its index, then hour and minute in BCD, or FF FF
    // when its flag is 0. Cell 27 is therefore at 109 with index 1B. The explicit lengths matter
    // because a literal would otherwise end at its first zero byte.
    EXPECT_EQ(prog.mid(1, 4), QByteArray("\x0E\x00\x08\x05", 4));
    EXPECT_EQ(prog.mid(5, 4), QByteArray("\x0E\x01\xFF\xFF", 4));
    EXPECT_EQ(prog.mid(9, 4), QByteArray("\x0E\x02\x23\x59", 4));
    EXPECT_EQ(prog.mid(13, 4), QByteArray("\x0E\x03\x00\x00", 4));
    EXPECT_EQ(prog.mid(109, 4), QByteArray("\x0E\x1B\xFF\xFF", 4));
    EXPECT_EQ(cells.size(), 28u);
    EXPECT_EQ(got.mid(113, 6), QByteArray("\x0D\x08\x05\x30\x11\x22", 6));
    // Only day and month travel, one digit per byte: 13032024 gives 1, 3, 0, 3 and the year is
    // left out. The clock, in contrast, packs two digits into each byte.
    EXPECT_EQ(got.mid(119, 5), QByteArray("\x10\x01\x03\x00\x03", 5));
    EXPECT_EQ(got.mid(124, 9), QByteArray("\x0F\x00\x00\x01\x02\x00\x00\x03\x04", 9));

    // Bad values send nothing.
    dev.clearReceived();
    EXPECT_FALSE(driver.EnviarNumeroBlister(QStringLiteral("0012003")));
    EXPECT_FALSE(driver.EnviarFechaInicio(QStringLiteral("1x03")));
    // The values must be checked before the opening 0E is written. A byte sent ahead of the check
    // would stand before the good number and break the exact comparison below.
    EXPECT_FALSE(driver.EnviarProgramacion(alarmas, QStringLiteral("2500"), QString(), QString(), QString()));
    // A good number sent after them arrives after anything they had sent.
    const QByteArray number("\x0F\x00\x00\x01\x02\x00\x00\x03\x04", 9);
    ASSERT_TRUE(driver.EnviarNumeroBlister(QStringLiteral("00120034")));
    ASSERT_TRUE(dev.waitReceivedEndsWith(number)) << dev.received().toHex().toStdString();
    EXPECT_EQ(dev.received(), number);
}

// A device search tries only the ports QORV_SERIAL_PORTS names when it is
// set (the tests set it empty: no real port is ever written to).
TEST(SerialPortList, ASetListIsTheWholeListAndAnEmptyOneIsNone)
{
    const QByteArray kept = qgetenv("QORV_SERIAL_PORTS");
    // qgetenv gives an empty array both for an unset and for an empty variable, so this flag is
    // needed to restore the right one. The checks in between are EXPECTs, which let a failing test
    // still reach the restore.
    const bool wasSet = qEnvironmentVariableIsSet("QORV_SERIAL_PORTS");
    qputenv("QORV_SERIAL_PORTS", "ttyUSB3,ttyACM0");
    EXPECT_EQ(SerialPortNames(), (QStringList{QStringLiteral("ttyUSB3"), QStringLiteral("ttyACM0")}));
    qputenv("QORV_SERIAL_PORTS", "");
    EXPECT_TRUE(SerialPortNames().isEmpty());
    TDosarionSerialCumpli driver;
    driver.LoadDevicesCom();
    EXPECT_TRUE(driver.ComDevices.isEmpty());
    if (wasSet)
        qputenv("QORV_SERIAL_PORTS", kept);
    else
        qunsetenv("QORV_SERIAL_PORTS");
}

TEST_F(ComplianceDeviceTest, BcdTable)
{
    // Each decimal digit fills four bits, so 59 becomes 0x59. The range ends at 59; 60, 99 and
    // negative values give FF, the same byte that marks an unused cell.
    const std::vector<std::pair<int, int>> cases = {{0, 0x00},  {5, 0x05},  {9, 0x09},  {10, 0x10}, {22, 0x22},
                                                    {59, 0x59}, {60, 0xFF}, {-1, 0xFF}, {99, 0xFF}};
    for (const auto& [v, b] : cases)
        EXPECT_EQ(BcdDispositivo(v), b) << v;
}

TEST_F(ComplianceDeviceTest, AdherenceReadWholeOrNothing)
{
    // First byte discarded, digits as values, "O", "K" and BB dropped, sent
    // in pieces.
    QByteArray reply("\x99", 1);
    reply += QByteArray("\x00\x00\x01\x02\x00\x00\x03\x04", 8);
    reply += "OK";
    // 0x2D is the character "-" and is kept as it is, BB disappears, and 1 and 2 become digits, so
    // these four bytes give "1-2".
    reply += QByteArray("\x01\xBB\x2D\x02", 4);
    reply += QByteArray(25, '\x01');
    FakeSerialDevice dev([reply](quint8 b, FakeSerialDevice& d) {
        if (b == 0x11)
            d.send("OK");
        if (b == 0x0C) {
            // The first ten bytes end between the O and the K, so the reader has to carry its
            // state across the pause.
            d.send(reply.left(10));
            QThread::msleep(30);
            d.send(reply.mid(10));
        }
    });
    ASSERT_TRUE(driver.Connect(dev.portName()));
    EXPECT_EQ(driver.LeerAdherencia(), QStringLiteral("00120034") + QStringLiteral("1-2") + QString(25, u'1'));

    // The link is already open, so this script needs no greeting. Twenty bytes yield just 16 of
    // the 36 characters, and the result must be empty with an error rather than a partial reading.
    dev.setScript([reply](quint8 b, FakeSerialDevice& d) {
        if (b == 0x0C)
            d.send(reply.left(20));
    });
    EXPECT_EQ(driver.LeerAdherencia(), QString());
    EXPECT_FALSE(driver.ErrMes.isEmpty());
}

TEST_F(ComplianceDeviceTest, LineDroppedMidProgrammeIsNotSent)
{
    auto count = std::make_shared<int>(0);
    FakeSerialDevice dev([count](quint8 b, FakeSerialDevice& d) {
        if (b == 0x11)
            d.send("OK");
        else if (++*count == 20)
            d.drop();
    });
    ASSERT_TRUE(driver.Connect(dev.portName()));
    // The pause between cells spreads the writes out, so the drop happens while cells are still to
    // be sent. Without it the whole programme could be written before the loss shows.
    driver.pausaCeldaMs = 20;
    EXPECT_FALSE(driver.EnviarProgramacion(QString(28, u'1'), QStringLiteral("0800"), QStringLiteral("1300"),
                                           QStringLiteral("2000"), QStringLiteral("2300")));
    EXPECT_EQ(driver.ErrMes, QStringLiteral("Dispositivo no conectado"));
    EXPECT_FALSE(driver.IConectado);
    EXPECT_EQ(driver.constatus, 0);
}

} // namespace
} // namespace qorv
