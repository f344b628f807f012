/*
 * Drives the reader alone against a simulated card: polling, text at linear addresses, and the
 * keys of reader and card. Linear addresses run over the data blocks only, so the tests compare
 * the text with the card's raw blocks to see where each byte landed. The reader holds one key of
 * its own and opens a sector only when the card has the same key, so changing either side alone
 * locks the card until the other follows. Operations return 0 or an nfcstatus value, and some
 * leave a text in mensaje(). MainLoop has to run before a card is used.
 */
#include "machine/NfcReader.h"

#include "support/FakeMifareCard.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

using test::FakeMifareState;

// Builds key boxes from plain texts, not numbers, so that a test can also pass boxes such as "256"
// or "a".
QStringList clave(std::initializer_list<const char*> bytes)
{
    QStringList out;
    for (const char* b : bytes)
        out << QString::fromLatin1(b);
    return out;
}

class NfcReaderTest : public ::testing::Test {
protected:
    // Declared before the reader, whose backend is built from it. Both then work on the same
    // state.
    std::shared_ptr<FakeMifareState> card = std::make_shared<FakeMifareState>();
    NfcReader reader{test::fakeMifareBackend(card)};
};

TEST_F(NfcReaderTest, PollShowsReaderAndCard)
{
    reader.MainLoop();
    EXPECT_TRUE(reader.Ready());
    EXPECT_EQ(reader.TipoTarjeta(), QStringLiteral("$21"));
    EXPECT_EQ(reader.SerieTarjeta(), QStringLiteral("$04A1B2C3"));
    EXPECT_EQ(reader.UIDTarjeta(), QStringLiteral("$04"));
    EXPECT_TRUE(reader.barraLector().startsWith(QStringLiteral("CONNECTED")));

    // The change shows at the next poll, which must also clear the serial number kept from the
    // card that has gone.
    card->cardPresent = false;
    reader.MainLoop();
    EXPECT_FALSE(reader.Ready());
    EXPECT_EQ(reader.EstadoTarjeta(), nfcstatus::NO_CARD);
    EXPECT_TRUE(reader.SerieTarjeta().isEmpty());

    // A second state without any reader: the failure then belongs to EstadoLector, whereas a
    // missing card is told by EstadoTarjeta.
    auto none = std::make_shared<FakeMifareState>();
    none->readerPresent = false;
    NfcReader absent(test::fakeMifareBackend(none));
    absent.MainLoop();
    EXPECT_FALSE(absent.Ready());
    EXPECT_EQ(absent.EstadoLector(), nfcstatus::CAN_NOT_OPEN_READER);
    EXPECT_TRUE(absent.barraLector().startsWith(QStringLiteral("NOT CONNECTED")));
    EXPECT_TRUE(absent.barraLector().contains(QStringLiteral("$52 CAN_NOT_OPEN_READER")));
}

TEST_F(NfcReaderTest, LinearTextAcrossSectorsSkippingTrailers)
{
    reader.MainLoop();
    // 4 + 746 characters make the 750 bytes asked for, because "Á" is a single byte in
    // Windows-1252. In UTF-8 the text would take 751.
    const QString texto = QStringLiteral("01ÁB") + QString(746, u'x');
    ASSERT_EQ(reader.UI_Escribirtarjeta(texto, QStringLiteral("0"), QStringLiteral("750")), 0);
    // Block 0 (maker data) and every trailer untouched.
    EXPECT_EQ(card->blocks[0], QByteArray(16, '\0'));
    // The keys are stored in the trailer blocks, so text written over a trailer would show here as
    // a changed key.
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ(card->keyA(s), QByteArray(6, '\xFF')) << s;
    // Address 0 is the start of block 1. The literal is split because B is a hexadecimal digit and
    // would otherwise be taken into the \xC1 escape.
    EXPECT_EQ(card->blocks[1].left(4),
              QByteArray("01\xC1"
                         "B"));
    // Sector 0 offers only blocks 1 and 2, which are addresses 0 to 31. Block 3 is its trailer, so
    // the text goes on in block 4.
    EXPECT_EQ(card->blocks[4].left(1), QByteArray("x")); // address 32: sector 1, block 0
    // Read back: at most 500 characters, Windows-1252 decoded.
    const QString back = reader.UI_LeerTarjeta(QStringLiteral("0"), QStringLiteral("750"));
    EXPECT_EQ(back.size(), 500);
    EXPECT_EQ(back.left(4), QStringLiteral("01ÁB"));

    // An unaligned piece keeps its neighbours.
    ASSERT_EQ(reader.UI_Escribirtarjeta(QStringLiteral("yy"), QStringLiteral("47"), QStringLiteral("2")), 0);
    EXPECT_EQ(reader.UI_LeerTarjeta(QStringLiteral("46"), QStringLiteral("4")), QStringLiteral("xyyx"));

    // Stops at a zero byte.
    card->blocks[1][5] = '\0';
    // Byte 5 of block 1 is address 5: the four characters at 0 to 3 and the x at 4 remain.
    EXPECT_EQ(reader.UI_LeerTarjeta(QStringLiteral("0"), QStringLiteral("750")), QStringLiteral("01ÁB") + u'x');
}

TEST_F(NfcReaderTest, LimitsKeysAndFormatting)
{
    reader.MainLoop();
    // 16 sectors of three data blocks, less block 0, leave 47 blocks or 752 bytes, so 753 is one
    // too many.
    EXPECT_EQ(reader.UI_Escribirtarjeta(QString(753, u'z'), QStringLiteral("0"), QStringLiteral("753")),
              nfcstatus::MAX_SIZE_EXCEEDED);
    // The end of the piece counts, not its length alone: 751 + 2 is 753 again.
    EXPECT_EQ(reader.UI_Escribirtarjeta(QStringLiteral("zz"), QStringLiteral("751"), QStringLiteral("2")),
              nfcstatus::MAX_SIZE_EXCEEDED);
    const int before = card->apdus;
    // A blank text returns 0 like a success, so a caller learns of the refusal from mensaje()
    // alone.
    EXPECT_EQ(reader.UI_Escribirtarjeta(QStringLiteral("   "), QStringLiteral("0"), QStringLiteral("3")), 0);
    EXPECT_EQ(reader.mensaje(), QStringLiteral("You must enter any data !"));
    EXPECT_EQ(card->apdus, before); // nothing asked of the card for a blank text
    EXPECT_TRUE(reader.UI_LectorAutorizado());

    // A card on another key: the reader's key does not open it.
    const QByteArray otra("\x01\x02\x03\x04\x05\x06", 6);
    // Changes the card without telling the reader, as if a card formatted elsewhere had been
    // presented.
    for (int s = 0; s < 16; ++s)
        card->setKeys(s, otra, otra);
    EXPECT_FALSE(reader.UI_LectorAutorizado());
    EXPECT_EQ(reader.UI_Escribirtarjeta(QStringLiteral("a"), QStringLiteral("0"), QStringLiteral("1")),
              nfcstatus::AUTH_ERROR);
    EXPECT_EQ(NombreEstadoNfc(nfcstatus::AUTH_ERROR), QStringLiteral("AUTH_ERROR "));

    // The reader takes that key; formatting re-keys every sector.
    ASSERT_TRUE(reader.UI_FormatReader(clave({"1", "2", "3", "4", "5", "6"})));
    EXPECT_TRUE(reader.UI_LectorAutorizado());
    ASSERT_TRUE(reader.UI_FormatearTarjeta(clave({"255", "255", "255", "255", "255", "255"})));
    for (int s = 0; s < 16; ++s) {
        // The trailer is the fourth block of its sector (block 63 for sector 15): key A in bytes 0
        // to 5, the access bytes in 6 to 9, key B in 10 to 15.
        EXPECT_EQ(card->blocks[s * 4 + 3].mid(6, 4), QByteArray("\xFF\x07\x80\x2D", 4)) << s;
        EXPECT_EQ(card->keyA(s), QByteArray(6, '\xFF')) << s;
        EXPECT_EQ(card->keyB(s), QByteArray(6, '\xFF')) << s;
    }
    EXPECT_FALSE(reader.UI_LectorAutorizado()); // the reader still holds the other key
    ASSERT_TRUE(reader.UI_FormatReader(clave({"255", "255", "255", "255", "255", "255"})));
    EXPECT_TRUE(reader.UI_LectorAutorizado());

    EXPECT_FALSE(reader.UI_FormatReader(clave({"256", "0", "0", "0", "0", "0"})));
    EXPECT_EQ(reader.mensaje(), QStringLiteral("You must enter a number between 0 and 255 or 0 and FF hexadecimal !"));
    // A letter is no decimal number, so the card is refused its new key just as the reader was
    // above.
    EXPECT_FALSE(reader.UI_FormatearTarjeta(clave({"a", "0", "0", "0", "0", "0"})));
}

} // namespace
} // namespace qorv
