// Texts that come from outside (the machine's messages, posology and dose
// texts typed or read from the database, take lists) cut short or damaged:
// every parser must refuse them or read what it can, never index past the
// end.
#include "machine/Dispenser.h"
#include "machine/DispenserOrders.h"
#include "machine/DispenserReceiveBuffer.h"
#include "machine/Dosis.h"
#include "machine/Fraction.h"
#include "machine/MachineCipher.h"
#include "machine/Posologia.h"
#include "machine/TomasPaciente.h"

#include "base/Cp1252.h"
#include "support/FuzzSeeds.h"
#include "support/TextVariants.h"

#include <QDate>

#include <gtest/gtest.h>

#include <algorithm>

namespace qorv {
namespace {

using test::forEachTextVariant;

// Twenty-eight counts running 0;1;2;0 and so on, ending in 0 because 27 % 3 is 0. The text has no
// closing separator, so callers that need one after the last count add it themselves.
QString counts28()
{
    QStringList c;
    for (int i = 0; i < 28; ++i)
        c << QString::number(i % 3);
    return c.join(QLatin1Char(';'));
}

TEST(MalformedMachineInput, DispenserMessagesCutShortOrDamagedAreIgnored)
{
    // Each seed is a whole message, so its variants start from something the parser would follow
    // far into its fields. The last one holds two messages in a single text, which puts a
    // terminator in the middle as well as at the end.
    const QStringList seeds{
        QStringLiteral("answerht;45;21;|"),
        QStringLiteral("answerstatus;3;|"),
        QStringLiteral("answerversion;4.9;|"),
        QStringLiteral("close;12;|"),
        QStringLiteral("answerip;10.0.0.2;10.0.0.1;10.0.0.3;255.255.255.0;10.0.0.254;|"),
        QStringLiteral("answerconfig;1;0;1;2;10.0.0.2;10.0.0.1;10.0.0.3;255.255.255.0;10.0.0.254;|"),
        QStringLiteral("answerinfo;a;b;c;d;e;f;g;h;i;j;k;l;m;n;|"),
        QStringLiteral("answerdiagnostic;") + QStringLiteral("1;").repeated(20) + QStringLiteral("|"),
        QStringLiteral("valbarcode;77;8470001234567;|"),
        QStringLiteral("valbarcodeu;Nzc=;ODQ3MDAwMTIzNDU2Nw==;|"),
        QStringLiteral("getbarcodeu;ODQ3MDAwMTIzNDU2Nw==;|"),
        QStringLiteral("status;3;PARACETAMOL;1;A;") + counts28() + QStringLiteral(";|"),
        QStringLiteral("answercommode;1;|answerht;40;20;|"),
    };
    // One dispenser takes all the variants in turn, so whatever state a damaged message leaves
    // behind is there when the next one is handled.
    TDispenser d;
    d.setSoftVersion(4.9);
    // Some messages may call for an answer. The empty handler gives it somewhere to go without a
    // connection.
    d.OnSendMessage = [](const QString&) {};
    d.EnableDiscount = true;
    // The results are dropped on purpose: what is tested is that the handler and the three text
    // helpers come back from each variant.
    forEachTextVariant(seeds, [&](const QString& m) {
        d.GetMessage(m);
        splitDispenserMessage(m);
        dispenserFromBase64(m);
        dispenserDecodedForLog(m);
    });
    // Reaching this line is the pass. A read past the end would have stopped the run inside the
    // loop above.
    SUCCEED();
}

TEST(MalformedMachineInput, ReceiveBufferAndCipherTakeAnyBytes)
{
    // The first seed is enciphered under the generated key and the second under the machine key.
    // decrypt is given both keys, and either of these texts can raise the count, hence the minimum
    // of two at the end. The other three seeds are plain text.
    Aes128MachineCipher cipher;
    const QString key = cipher.generateKey();
    const QString machineKey = QStringLiteral("0123456789abcdef");
    const QStringList seeds{cipher.encrypt(QStringLiteral("answerht;45;21;|"), key),
                            cipher.encryptMachine(QStringLiteral("REQUESTCOMMODE;1;abc;|"), machineKey),
                            QStringLiteral("  \r\nanswerht;1;2;|status;|"), QStringLiteral("*"), QStringLiteral("$")};
    // The buffer is kept across variants, so a piece without a terminator can still be pending
    // when the next bytes arrive. This exercises joins that no single seed contains.
    DispenserReceiveBuffer buffer;
    int accepted = 0;
    forEachTextVariant(seeds, [&](const QString& s) {
        buffer.feed(s.toUtf8());
        buffer.takeOverflow();
        if (cipher.decrypt(s, key, machineKey))
            ++accepted;
    });
    // The untouched cipher texts decipher; a damaged one never does.
    EXPECT_GE(accepted, 2);
}

TEST(MalformedMachineInput, PosologyDoseAndTakeTextsAreRefusedNotOverrun)
{
    // One seed for each form of rule, with decimal commas both in the amounts and in the month
    // fields. The last is the weekly table: seven groups of four amounts, where chopped(1) removes
    // the hyphen left after the final group.
    const QStringList posologies{
        QStringLiteral("1-0-1-0:S:1:1010100"),
        QStringLiteral("1,5-0,33-0,12-0,66:D:D:1"),
        QStringLiteral("1-0-0-0:M:P:4:5:2"),
        QStringLiteral("1-0-0-0:M:I:1,5:7,9:3"),
        QStringLiteral("1-0-0-0:M:D:1,15:1"),
        QStringLiteral("1-0-0-0:D:R:5:2"),
        QStringLiteral("1-0-0-0-").repeated(7).chopped(1) + QStringLiteral(":T"),
    };
    const QDate start(2024, 1, 1);
    forEachTextVariant(posologies, [&](const QString& s) {
        const Posologia p = Posologia::parse(s);
        // A Posologia is only asked about days once it has read well. The free functions below
        // take the raw text, so they are called on refused texts too.
        if (p.isValid()) {
            p.daySum();
            p.aplicaEnFecha(start.addDays(3), start, start.addDays(6), start, {}, start);
        }
        PosologiaAplicaEnFecha(s, start, start, start.addDays(6), start.addDays(-40), start.addDays(60), start);
        SplitSemana(s);
        SplitDosisDia(s);
        SumaCantidadesDosis(s);
        Fraction::fromPortionText(s);
    });

    const QStringList doses{QStringLiteral("1;0;1;0;"), counts28() + QLatin1Char(';'), QStringLiteral("(1/2);0;0;0")};
    // The same object is loaded twice, so the second load, with the other flag value, starts from
    // whatever the first one left.
    forEachTextVariant(doses, [](const QString& s) {
        TDosis x;
        x.LoadDosisFromString(s, false);
        x.LoadDosisFromString(s, true);
    });

    const QStringList takes{QStringLiteral("0800|0|;1200|1|;1900|2|;2300|3|"),
                            QStringLiteral("2230|3|antes de dormir;0730|0|en ayunas:ignored|9|"),
                            QStringLiteral("1600|4|")};
    // A new object for each variant, starting from the default takes, so one damaged list cannot
    // hide what another does.
    forEachTextVariant(takes, [](const QString& s) {
        TTomasPaciente t(1, kTomasPacientePorDefecto);
        t.strtoCDSTomas(s);
        t.AddHoratipo(s);
    });
    SUCCEED();
}

// The machine fuzz target's seeds, cut into reads of every size from one
// byte to the whole: the same messages come out whatever the cut, each with
// its terminator, and the dispenser takes each without harm.
TEST(MachineFuzzSeeds, EverySeedSplitsTheSameWhateverTheReadsAndIsHandled)
{
    const QList<test::FuzzSeed> all = test::fuzzSeeds(QStringLiteral("machine"));
    // Without this check an empty seed set would skip the loop and the test would pass having
    // tried nothing.
    ASSERT_GT(all.size(), 10);
    for (const test::FuzzSeed& s : all) {
        SCOPED_TRACE(s.name.toStdString());
        QList<QByteArray> whole;
        {
            // The messages from a single read are the reference that every other way of cutting
            // the seed is compared with.
            DispenserReceiveBuffer buffer;
            whole = buffer.feed(s.bytes);
        }
        // The lower bound of 1 gives an empty seed one pass too: the inner loop then feeds
        // nothing, and no frames must equal the reference.
        for (qsizetype piece = 1; piece <= std::max<qsizetype>(1, s.bytes.size()); ++piece) {
            DispenserReceiveBuffer buffer;
            QList<QByteArray> frames;
            // mid() shortens the last read when the size does not divide evenly: 5 bytes in pieces
            // of 2 arrive as 2, 2 and 1.
            for (qsizetype at = 0; at < s.bytes.size(); at += piece) {
                frames += buffer.feed(s.bytes.mid(at, piece));
                // Checked after each read and not just at the end, since the limit has to hold
                // while a message is still incomplete.
                EXPECT_LE(buffer.pendingSize(), DispenserReceiveBuffer::kMaxPending) << piece;
            }
            EXPECT_EQ(frames, whole) << piece;
        }
        // A new dispenser for each seed, so a failure can be repeated from the traced seed alone.
        // The messages within one seed still share it, in their order.
        TDispenser d;
        d.setSoftVersion(4.9);
        d.OnSendMessage = [](const QString&) {};
        d.EnableDiscount = true;
        for (const QByteArray& frame : whole) {
            EXPECT_TRUE(frame.endsWith('|')) << frame.constData();
            const QString message = fromCp1252(frame);
            dispenserDecodedForLog(message);
            d.GetMessage(message);
        }
    }
}

} // namespace
} // namespace qorv
