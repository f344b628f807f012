/*
 * Drives TTomalert over fake serial devices and checks both what the driver reports and the exact
 * bytes it sends. The tests that use the line share one pattern: a FakeTomalert is configured, the
 * driver connects to its port name, and ErrMes, IConectado and the received bytes are compared.
 * The TomalertDump tests skip the line and give text from FakeTomalertVolcado to
 * ParsearVolcadoTomalert, whose rows CalcAdherenciaTomalert turns into a string of marks. The last
 * test replaces the port by a link that never falls silent and also covers TDosarionSerialCumpli.
 */
#include "machine/ComplianceDevice.h"
#include "machine/Tomalert.h"

#include "support/FakeTomalert.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

using test::FakeTomalert;
using test::FakeTomalertToma;
using test::FakeTomalertVolcado;

class TomalertTest : public ::testing::Test {
protected:
    TTomalert driver;
    void SetUp() override
    {
        // The pauses are zero to keep the tests short, but esperaMs has to leave time for the
        // fake's answer to arrive; several tests that expect silence lower it themselves.
        driver.esperaMs = 2000;
        driver.pausaSaludoMs = 0;
        driver.pausaCortaMs = 0;
        driver.pausaRelojMs = 0;
        driver.pausaDemoMs = 0;
    }
};

TEST_F(TomalertTest, HandshakeAnswers)
{
    struct Case {
        const char* name;
        // A negative value stands for a device that sends no greeting.
        int saludo;
        QByteArray tras05;
        bool conecta;
        QString error; // "%1": the port
    };
    const QString noResponde = QStringLiteral("KAVELTO NO RESPONDE");
    // The 06 need not come first: after a 00, or as the eighth byte, it still connects, while nine
    // bytes without it fail. The two messages tell a device that answered wrongly from one that
    // sent nothing, and only the second names the port.
    const std::vector<Case> cases = {
        {"05 then 06", 0x05, QByteArray("\x06", 1), true, {}},
        {"0D like 05", 0x0D, QByteArray("\x00\x06", 2), true, {}},
        {"06 as eighth byte", 0x05, QByteArray("\x01\x02\x03\x04\x05\x07\x08\x06", 8), true, {}},
        {"nine bytes without 06", 0x05, QByteArray("\x01\x02\x03\x04\x05\x07\x08\x09\x0A", 9), false, noResponde},
        {"another greeting", 0x07, QByteArray("\x06", 1), false, noResponde},
        {"silence", -1, {}, false, QStringLiteral("EL PUERTO  %1 NO RESPONDE")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTomalert::Config cfg;
        cfg.saludo = c.saludo;
        cfg.tras05 = c.tras05;
        FakeTomalert fake(cfg);
        std::vector<int> states;
        driver.OnStatusChange = [&states](int s) { states.push_back(s); };
        // The silent case runs the wait to its end, so it gets a shorter one.
        driver.esperaMs = c.saludo < 0 ? 400 : 2000;
        EXPECT_EQ(driver.Connect(fake.dev.portName()), c.conecta);
        EXPECT_EQ(driver.IConectado, c.conecta);
        // arg is called only when the text holds a place marker, because QString warns about an
        // argument that has nowhere to go.
        EXPECT_EQ(driver.ErrMes, c.error.contains(u'%') ? c.error.arg(fake.dev.portName()) : c.error);
        // The whole sequence is compared: 2 while the attempt runs, then 1 on success or 0 on
        // failure, with no report missing or repeated.
        EXPECT_EQ(states, (std::vector<int>{2, c.conecta ? 1 : 0}));
        const QByteArray sent = fake.dev.received();
        EXPECT_TRUE(sent.startsWith(QByteArray("\x01\x04\x11", 3))) << sent.toHex().toStdString();
        // The program answers 05 only to a 05 or 0D greeting.
        EXPECT_EQ(sent.mid(3), c.saludo == 0x05 || c.saludo == 0x0D ? QByteArray("\x05", 1) : QByteArray());
        // Disconnect is called after failed attempts too and must leave constatus at 0 in both
        // cases. After a good connection it sends 01 04, which follows directly on the 05 of the
        // handshake.
        driver.Disconnect();
        if (c.conecta)
            EXPECT_TRUE(fake.dev.waitReceivedEndsWith(QByteArray("\x05\x01\x04", 3)));
        EXPECT_EQ(driver.constatus, 0);
        // The callback holds a reference to this round's states, which ends with the loop body
        // while the driver lives on.
        driver.OnStatusChange = nullptr;
    }
    // A port that cannot be opened has a message of its own. Only its start is compared, since the
    // reason in brackets comes from outside the test.
    EXPECT_FALSE(driver.Connect(QStringLiteral("/dev/qorv-no-such-port")));
    EXPECT_TRUE(
        driver.ErrMes.startsWith(QStringLiteral("Problemas en la apertura del puerto : /dev/qorv-no-such-port (")))
        << driver.ErrMes.toStdString();
}

TEST_F(TomalertTest, SearchLeavesTheAnsweringPortOpen)
{
    FakeTomalert::Config mudo;
    mudo.saludo = -1;
    FakeTomalert silent(mudo);
    FakeTomalert fake;
    driver.esperaMs = 400;
    // The silent port comes first, so the search has to give up on it and move on.
    driver.ComDevices = {silent.dev.portName(), fake.dev.portName()};
    QStringList events;
    driver.AlBuscarPuerto = [&events](const QString& p, bool f) { events << p + (f ? u'+' : u'-'); };
    ASSERT_TRUE(driver.BuscarDispositivo());
    // Each port tried is reported twice, the second time with the outcome: minus for the silent
    // one, plus for the one that answered.
    EXPECT_EQ(events,
              (QStringList{silent.dev.portName() + u'-', silent.dev.portName() + u'-', fake.dev.portName() + u'-',
                           fake.dev.portName() + u'+'}));
    // A successful search ends in status 3, which is not a connection: IConectado stays false
    // until Connect is called.
    EXPECT_EQ(driver.constatus, 3);
    EXPECT_FALSE(driver.IConectado);
    // The caller connects afterwards on the port found.
    driver.esperaMs = 2000;
    EXPECT_TRUE(driver.Connect(driver.puerto()));

    // Cleared so that the last event below belongs to the second search.
    events.clear();
    driver.Disconnect();
    driver.esperaMs = 300;
    driver.ComDevices = {silent.dev.portName()};
    EXPECT_FALSE(driver.BuscarDispositivo());
    // A search that finds nothing also ends with a true flag, but with an empty port name. A
    // listener must therefore look at the name before it takes the flag for a find.
    EXPECT_EQ(events.last(), QStringLiteral("+"));
}

TEST_F(TomalertTest, NumbersReadAndWritten)
{
    FakeTomalert::Config cfg;
    cfg.nBlister = "0000000012";
    cfg.nPaciente = "0000000345";
    FakeTomalert fake(cfg);
    ASSERT_TRUE(driver.Connect(fake.dev.portName()));
    EXPECT_EQ(driver.Leer_nBlister(), QStringLiteral("0000000012"));
    EXPECT_EQ(driver.Leer_nPaciente(), QStringLiteral("0000000345"));
    // Drops the bytes of the handshake and of the two reads, so that the comparison below covers
    // the two writes alone.
    fake.dev.clearReceived();
    int info = 0;
    driver.OnSendInfo = [&info] { ++info; };
    ASSERT_TRUE(driver.Set_nPaciente(QStringLiteral("0000000007")));
    ASSERT_TRUE(driver.Set_nBlister(QStringLiteral("0000000009")));
    EXPECT_EQ(info, 2);
    // Bytes may still be on their way when the setter returns, so the test waits for the tail
    // before comparing the whole. The literal is split after \x0C because a hex escape takes in
    // all hex digits that follow and would swallow the number.
    EXPECT_TRUE(fake.dev.waitReceivedEndsWith("\x0C"
                                              "0000000009"));
    // Each number goes out as one command byte, 0E for the patient and 0C for the blister,
    // followed by its ten digits as text with the leading zeros kept.
    EXPECT_EQ(fake.dev.received(),
              QByteArray("\x0E"
                         "0000000007"
                         "\x0C"
                         "0000000009"));
    // The result is optional, so it must hold a value before it is dereferenced.
    const std::optional<bool> demo = driver.ModeDemo();
    ASSERT_TRUE(demo.has_value());
    EXPECT_FALSE(*demo);
}

TEST_F(TomalertTest, ANumberCutShortIsNotRead)
{
    FakeTomalert::Config cfg;
    // Five digits where ten are expected: the driver waits for the rest, times out, returns an
    // empty string and gives up the connection instead of passing on a partial number.
    cfg.nBlister = "00012";
    FakeTomalert fake(cfg);
    ASSERT_TRUE(driver.Connect(fake.dev.portName()));
    driver.esperaMs = 300;
    EXPECT_TRUE(driver.Leer_nBlister().isEmpty());
    EXPECT_EQ(driver.ErrMes, QStringLiteral("EL PUERTO  %1 NO RESPONDE").arg(fake.dev.portName()));
    EXPECT_FALSE(driver.IConectado);
}

TEST(TomalertDump, TimesAnswersAndSummary)
{
    // Cells that are not overwritten below keep the fake's default, an alarm answered one minute
    // late.
    QList<FakeTomalertToma> tomas(28, FakeTomalertToma{});
    tomas[0] = {QStringLiteral("22/3/9 8:00:00"), QStringLiteral("22/3/9 7:59:00"),
                QStringLiteral("01")}; // answer before alarm
    tomas[1] = {QStringLiteral("22/3/9 13:00:10"), QStringLiteral("22/3/9 13:00:50"),
                QStringLiteral("01")}; // same minute
    tomas[2] = {QStringLiteral("22/3/9 19:00:00"), QStringLiteral("22/3/9 19:01:30"),
                QStringLiteral("01")}; // a minute later
    tomas[3] = {QStringLiteral("22/3/9 23:00:00"), QStringLiteral("22/3/9 23:02:00"),
                QStringLiteral("01")}; // 2 min: 121 s
    tomas[4] = {QStringLiteral("22/3/10 8:00:00"), QStringLiteral("22/3/10 8:03:00"),
                QStringLiteral("01")}; // 3 min: 181 s
    tomas[5] = {QStringLiteral("22/3/10 13:00:00"), QString(), QStringLiteral("01")}; // unanswered
    tomas[6] = {QStringLiteral("22/3/10 19:00:00"), QStringLiteral("22/3/10 19:01:00"),
                QStringLiteral("0 ")}; // not in use
    tomas[7] = {QString(), QStringLiteral("22/3/10 23:30:00"), QStringLiteral("01")}; // no alarm time
    const QByteArray text = FakeTomalertVolcado(tomas, QStringLiteral("22/03/09"));
    const VolcadoTomalert v = ParsearVolcadoTomalert(text);
    ASSERT_TRUE(v.completo);
    ASSERT_EQ(v.tomas.size(), 28);
    // An answer earlier than its alarm, 7:59 against 8:00, is discarded and the cell counts as
    // unanswered.
    EXPECT_FALSE(v.tomas[0].HoraResultadoD.isValid());
    EXPECT_EQ(v.tomas[0].nTiempoRespuesta, kTomalertSinRespuesta);
    // Seconds are dropped from both times, so 13:00:10 and 13:00:50 are the same minute and give
    // 0, without the extra second that longer delays carry.
    EXPECT_EQ(v.tomas[1].nTiempoRespuesta, 0.0);
    EXPECT_EQ(v.tomas[1].HoraTomaD, QDateTime(QDate(2022, 3, 9), QTime(13, 0)));
    // 19:00:00 to 19:01:30 counts as 19:00 to 19:01, which is 60 s, and one second is added. The
    // next two follow the same rule: 120 + 1 and 180 + 1.
    EXPECT_EQ(v.tomas[2].nTiempoRespuesta, 61.0);
    EXPECT_EQ(v.tomas[3].nTiempoRespuesta, 121.0);
    EXPECT_EQ(v.tomas[4].nTiempoRespuesta, 181.0);
    EXPECT_EQ(v.tomas[5].nTiempoRespuesta, kTomalertSinRespuesta);
    // Without an alarm time there is nothing to measure from, so the value is absent, which
    // differs from the kTomalertSinRespuesta of an unanswered alarm.
    EXPECT_FALSE(v.tomas[7].nTiempoRespuesta.has_value());
    // Compared as text, so the leading zeros must survive the parsing.
    EXPECT_EQ(v.tomas[0].TomaAuxiliar, QStringLiteral("00"));
    EXPECT_EQ(v.tomas[0].Resultado, QStringLiteral("001"));
    EXPECT_EQ(v.Repeticion_Beep, 40);
    EXPECT_EQ(v.Intervalo, 56);
    EXPECT_EQ(v.Repeticion_Total, 30);
    EXPECT_EQ(v.PrimerDia, QDate(2022, 3, 9));
    // Three allowed minutes; the other 20 cells answered a minute late.
    EXPECT_EQ(CalcAdherenciaTomalert(v.tomas, 3),
              QStringLiteral("0;1;1;1;0;0;-;1;") + QStringLiteral("1;").repeated(20));

    // The end mark alone is not the end: one more byte must follow it.
    EXPECT_FALSE(ParsearVolcadoTomalert(text.left(text.size() - 1)).completo);
    // A dump cut in the middle gives only its whole blocks.
    const VolcadoTomalert half = ParsearVolcadoTomalert(text.left(text.size() / 2));
    EXPECT_FALSE(half.completo);
    // The cut falls somewhere inside a block, so the count is only bounded, not fixed.
    EXPECT_GT(half.tomas.size(), 5);
    EXPECT_LT(half.tomas.size(), 20);
}

TEST(TomalertDump, AllowedDelayBoundary)
{
    QList<FakeTomalertToma> tomas(28, FakeTomalertToma{});
    // 29 minutes become 29 x 60 + 1 = 1741 s, under the 1800 s of the 30 allowed. The next cell,
    // at exactly 30 minutes, becomes 1801 s and is late: the limit itself is already outside.
    tomas[0] = {QStringLiteral("22/3/9 8:00:00"), QStringLiteral("22/3/9 8:29:00"), QStringLiteral("01")};
    tomas[1] = {QStringLiteral("22/3/9 13:00:00"), QStringLiteral("22/3/9 13:30:00"), QStringLiteral("01")};
    const VolcadoTomalert v = ParsearVolcadoTomalert(FakeTomalertVolcado(tomas));
    EXPECT_TRUE(CalcAdherenciaTomalert(v.tomas, 30).startsWith(QStringLiteral("1;0;")));
}

TEST_F(TomalertTest, DumpInPiecesOverTheLine)
{
    QList<FakeTomalertToma> tomas(28, FakeTomalertToma{});
    FakeTomalert::Config cfg;
    cfg.volcado = FakeTomalertVolcado(tomas);
    // The dump arrives in small pieces, so the driver has to join them before it can tell whether
    // the dump is whole.
    cfg.trozo = 37;
    FakeTomalert fake(cfg);
    ASSERT_TRUE(driver.Connect(fake.dev.portName()));
    std::vector<int> progress;
    int fin = 0;
    driver.OnParse = [&progress](int n) { progress.push_back(n); };
    driver.OnFinParse = [&fin] { ++fin; };
    ASSERT_TRUE(driver.Get_Blister_info()) << driver.ErrMes.toStdString();
    EXPECT_TRUE(driver.lecturaCompleta);
    EXPECT_EQ(fin, 1);
    EXPECT_EQ(driver.CDSTomas.size(), 28);
    // Progress may repeat a number but never goes back, and it ends at the full 28 cells.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 28);
    EXPECT_EQ(driver.Calc_Adherencia(30), QStringLiteral("1;").repeated(28));

    // A dump that stops before its end mark is not whole.
    FakeTomalert::Config corto;
    corto.volcado = cfg.volcado.left(cfg.volcado.size() - 3);
    FakeTomalert cut(corto);
    // The first port is still connected here, so Connect has to move to the new one without a
    // Disconnect in between.
    ASSERT_TRUE(driver.Connect(cut.dev.portName()));
    driver.esperaMs = 300;
    EXPECT_FALSE(driver.Get_Blister_info());
    EXPECT_FALSE(driver.lecturaCompleta);
}

// A programme of two alarms on a blister starting 9/3/2022 (Wednesday).
void tomalertPrograma(TTomalert& d)
{
    // The helper is also called again after a refused programme, which may leave the old cells in
    // place.
    d.CDSTomas.clear();
    for (int c = 0; c < 28; ++c) {
        TomaTomalert t;
        t.Toma = c;
        t.TomaAuxiliar = QStringLiteral("0");
        // Only cells 8 and 11 get a time; the other cells keep an invalid HoraTomaD, which is sent
        // as no alarm.
        if (c == 8)
            t.HoraTomaD = QDateTime(QDate(2022, 3, 9), QTime(8, 5));
        if (c == 11) {
            t.HoraTomaD = QDateTime(QDate(2022, 3, 9), QTime(23, 59));
            t.TomaAuxiliar = QStringLiteral("1");
        }
        d.CDSTomas.append(t);
    }
    d.Repeticion_Beep = 40;
    d.Intervalo = 56;
    d.Repeticion_Total = 5;
    d.Primer_Alveolo = 8;
    d.PrimerDia = QDate(2022, 3, 9);
    // A fixed clock makes the time bytes predictable: 17:04:33 is sent as 11 04 21 in hex.
    d.ahora = [] { return QDateTime(QDate(2022, 3, 8), QTime(17, 4, 33)); };
}

TEST_F(TomalertTest, ProgrammeByteForByte)
{
    FakeTomalert fake;
    ASSERT_TRUE(driver.Connect(fake.dev.portName()));
    // Without the handshake bytes the offsets below count from the clock command.
    fake.dev.clearReceived();
    tomalertPrograma(driver);
    int info = 0;
    driver.OnSendInfo = [&info] { ++info; };
    ASSERT_TRUE(driver.Set_Blister_info()) << driver.ErrMes.toStdString();
    EXPECT_EQ(info, 28);
    // A programme that was accepted empties CDSTomas, so a caller who wants to send it again must
    // fill it again.
    EXPECT_TRUE(driver.CDSTomas.isEmpty());
    ASSERT_TRUE(fake.dev.waitReceivedEndsWith(QByteArray("\x16\x03\x09", 3)));
    const QByteArray got = fake.dev.received();
    // In order: clock command with six values, the 10 command, 28 rows of seven bytes, six digits,
    // the first cell and the three bytes of the first day, 214 bytes in all.
    ASSERT_EQ(got.size(), 7 + 1 + 28 * 7 + 6 + 1 + 3);
    EXPECT_EQ(got.left(7), QByteArray("\x0B\x16\x03\x08\x11\x04\x21", 7)); // clock as plain numbers
    EXPECT_EQ(got.mid(7, 1), QByteArray("\x10"));
    // 28 x 7 = 196 bytes; the row of cell c starts at c x 7.
    const QByteArray rows = got.mid(8, 196);
    EXPECT_EQ(rows.left(7), QByteArray(7, '\0')); // cell 0: no alarm
    EXPECT_EQ(rows.mid(8 * 7, 7), QByteArray("\x16\x03\x09\x08\x05\x00\x00", 7)); // cell 8
    // 23:59 is 17 3B in hex, so hour and minute travel as plain numbers; the last byte of the row
    // is the auxiliary value.
    EXPECT_EQ(rows.mid(11 * 7, 7), QByteArray("\x16\x03\x09\x17\x3B\x00\x01", 7)); // cell 11, auxiliary 1
    // Unlike the rows, these three go as two text digits each: 40, 56, and 5 padded to 05.
    EXPECT_EQ(got.mid(204, 6), QByteArray("405605"));
    EXPECT_EQ(got.mid(210), QByteArray("\x08\x16\x03\x09", 4));
}

TEST_F(TomalertTest, ADeviceThatStopsMidProgrammeIsNotProgrammed)
{
    FakeTomalert::Config cfg;
    // The fake stops acknowledging after 50, before the programme is through, so a driver that did
    // not wait for each answer would wrongly report success.
    cfg.acusesAntesDeCallar = 50;
    FakeTomalert fake(cfg);
    ASSERT_TRUE(driver.Connect(fake.dev.portName()));
    tomalertPrograma(driver);
    driver.esperaMs = 300;
    EXPECT_FALSE(driver.Set_Blister_info());
    EXPECT_EQ(driver.ErrMes, QStringLiteral("EL PUERTO  %1 NO RESPONDE").arg(fake.dev.portName()));
    EXPECT_FALSE(driver.IConectado);

    // The line dropped: the first write fails or no acknowledgement comes.
    FakeTomalert other;
    // The full wait is restored for the new connection and shortened again once the line is down.
    driver.esperaMs = 2000;
    ASSERT_TRUE(driver.Connect(other.dev.portName()));
    tomalertPrograma(driver);
    other.dev.drop();
    driver.esperaMs = 300;
    EXPECT_FALSE(driver.Set_Blister_info());
    EXPECT_FALSE(driver.IConectado);
    EXPECT_FALSE(driver.ErrMes.isEmpty());
}

TEST_F(TomalertTest, AProgrammeWithABadValueSendsNothing)
{
    FakeTomalert fake;
    ASSERT_TRUE(driver.Connect(fake.dev.portName()));
    fake.dev.clearReceived();
    tomalertPrograma(driver);
    // Cell 3 has no alarm and comes after the clock and three other rows. Nothing may have been
    // sent by then, so the whole programme has to be checked before the first byte.
    driver.CDSTomas[3].TomaAuxiliar = QStringLiteral("x");
    EXPECT_FALSE(driver.Set_Blister_info());
    // Filled afresh, so that the invalid first day is the only reason for the second refusal.
    tomalertPrograma(driver);
    driver.PrimerDia = QDate();
    EXPECT_FALSE(driver.Set_Blister_info());
    EXPECT_TRUE(fake.dev.received().isEmpty());
}

TEST_F(TomalertTest, DumpTimesThatDoNotReadRefuseTheRecord)
{
    // Values out of range, a bad hour, a bad month, a word, and a date without an hour. An empty
    // time is another matter: it means no alarm time or no answer and is accepted.
    const QString bad[] = {QStringLiteral("99/99/99 99:99"), QStringLiteral("22/3/9 25:00"),
                           QStringLiteral("22/13/9 8:00"), QStringLiteral("ayer"), QStringLiteral("22/3/9")};
    for (const QString& hora : bad) {
        for (const bool enLaRespuesta : {false, true}) {
            SCOPED_TRACE(hora.toStdString() + (enLaRespuesta ? " (answer)" : " (alarm)"));
            QList<FakeTomalertToma> tomas(28, FakeTomalertToma{});
            (enLaRespuesta ? tomas[5].respuesta : tomas[5].hora) = hora;
            const VolcadoTomalert v = ParsearVolcadoTomalert(FakeTomalertVolcado(tomas));
            // The parser leaves out just the unreadable cell, but Get_Blister_info below refuses
            // the whole dump, so that a record with a gap is not taken as complete.
            EXPECT_EQ(v.tomas.size(), 27);
            FakeTomalert::Config cfg;
            cfg.volcado = FakeTomalertVolcado(tomas);
            FakeTomalert fake(cfg);
            ASSERT_TRUE(driver.Connect(fake.dev.portName()));
            EXPECT_FALSE(driver.Get_Blister_info());
            EXPECT_FALSE(driver.lecturaCompleta);
            EXPECT_TRUE(driver.ErrMes.contains(QStringLiteral("NO SE GUARDA"))) << driver.ErrMes.toStdString();
        }
    }
}

// A device whose line never goes quiet: every read hands over more bytes
// at once. It counts what it gave, and gives up (goes quiet) only far past
// any reply's size, so that a driver without bounds still ends the test.
class EndlessLink final : public SerialLink {
public:
    // The counter belongs to the test and must outlive the link: the driver owns the link, and the
    // total is read after both are gone.
    explicit EndlessLink(qint64* given)
        : m_given(given)
    {
    }
    bool open(const QString&, QString*) override { return m_open = true; }
    bool isOpen() const override { return m_open; }
    void close() override { m_open = false; }
    bool write(const QByteArray&) override { return m_open; }
    QByteArray read(int) override
    {
        if (*m_given >= kGiveUp)
            return {};
        *m_given += 1024;
        return QByteArray(1024, 'x');
    }
    void purgeInput() override {}
    // At 1024 bytes a read this takes 4096 reads, far above the 64 KiB the test allows, so an
    // unbounded driver fails the check instead of hanging.
    static constexpr qint64 kGiveUp = 4 * 1024 * 1024;

private:
    qint64* m_given;
    // Open from the start, because the two TTomalert cases use the driver without calling Connect.
    bool m_open = true;
};

TEST(DeviceReads, ADeviceThatNeverStopsSendingIsCutOffWithAMessage)
{
    const struct {
        const char* what;
        std::function<bool(qint64*, QString*)> run;
    } cases[] = {
        {"reminder device: number written",
         [](qint64* given, QString* error) {
             TTomalert d(std::make_unique<EndlessLink>(given));
             const bool ok = d.Set_nBlister(QStringLiteral("0000000012"));
             *error = d.ErrMes;
             return ok;
         }},
        {"reminder device: take dump",
         [](qint64* given, QString* error) {
             TTomalert d(std::make_unique<EndlessLink>(given));
             const bool ok = d.Get_Blister_info();
             *error = d.ErrMes;
             return ok;
         }},
        {"compliance device: greeting",
         [](qint64* given, QString* error) {
             TDosarionSerialCumpli d(std::make_unique<EndlessLink>(given));
             d.pausaSaludoMs = 0;
             // The name is arbitrary, as the link's open ignores it.
             const bool ok = d.Connect(QStringLiteral("ttyFLOOD"));
             *error = d.ErrMes;
             return ok;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qint64 given = 0;
        QString error;
        EXPECT_FALSE(c.run(&given, &error));
        EXPECT_FALSE(error.isEmpty());
        // 64 KiB is 64 reads of this link, so the driver must stop by the amount received and not
        // only by waiting for silence.
        EXPECT_LE(given, 64 * 1024) << "bytes taken before giving up";
    }
}

} // namespace
} // namespace qorv
