/*
 * Checks the conversion between six key boxes and key bytes, then the maintenance operations on a
 * simulated card. The fixture shares one card state between the test and the reader's backend, so
 * a test can alter the card behind the reader and look at what really reached it. Reads and writes
 * return a result whose message is empty on success and otherwise holds the text for the user. A
 * card put in or taken away is noticed at the reader's next MainLoop, so the fixture polls once
 * before each test.
 */
#include "machine/NfcMaintenance.h"

#include "support/FakeMifareCard.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

using test::FakeMifareState;

TEST(NfcMaintenanceKeys, BoxesInDecimalAndHexadecimal)
{
    // Both lists spell the same six bytes. Written back, hexadecimal boxes have two upper-case
    // digits (0 gives "00") while decimal ones carry no leading zeros, so the round trip fixes the
    // format as well as the value.
    const QStringList dec{QStringLiteral("255"), QStringLiteral("0"),   QStringLiteral("16"),
                          QStringLiteral("1"),   QStringLiteral("171"), QStringLiteral("9")};
    const QStringList hex{QStringLiteral("FF"), QStringLiteral("00"), QStringLiteral("10"),
                          QStringLiteral("01"), QStringLiteral("AB"), QStringLiteral("09")};
    // The length is given because the second byte is zero: without it the text would end after the
    // first byte.
    const QByteArray key("\xFF\x00\x10\x01\xAB\x09", 6);
    EXPECT_EQ(ClaveDeCajas(dec, false), key);
    EXPECT_EQ(ClaveDeCajas(hex, true), key);
    EXPECT_EQ(CajasDeClave(key, false), dec);
    EXPECT_EQ(CajasDeClave(key, true), hex);
    // Three refusals: a value above one byte, an empty box, and five boxes where a key needs six.
    for (const QStringList& bad : {QStringList{QStringLiteral("256"), QStringLiteral("0"), QStringLiteral("0"),
                                               QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")},
                                   QStringList{QStringLiteral(""), QStringLiteral("0"), QStringLiteral("0"),
                                               QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")},
                                   QStringList(5, QStringLiteral("1"))})
        EXPECT_FALSE(ClaveDeCajas(bad, false)) << bad.join(u',').toStdString();
    EXPECT_FALSE(ClaveDeCajas(hex, false)); // "FF" is no decimal
    EXPECT_TRUE(CajaDecimalValida(QStringLiteral("255")));
    EXPECT_FALSE(CajaDecimalValida(QStringLiteral("256")));
}

class NfcMaintenanceTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeMifareState> card = std::make_shared<FakeMifareState>();
    // Members are built in the order they are declared. The backend needs the card and mant needs
    // the reader, so these three lines must keep their order.
    NfcReader lector{test::fakeMifareBackend(card)};
    NfcMaintenance mant{lector};
    // The first poll finds the card. The operations in the tests rely on it having run.
    void SetUp() override { lector.MainLoop(); }
};

TEST_F(NfcMaintenanceTest, LinearReadAndWriteWithTheirRefusals)
{
    // Nine characters are written with a length of 12. The byte count reported is the length asked
    // for, not that of the text.
    NfcMaintenance::Resultado w = mant.EscribirLineal(QStringLiteral("HOLA CARD"), QStringLiteral("40"),
                                                      QStringLiteral("12"));
    EXPECT_TRUE(w.mensaje.isEmpty()) << w.mensaje.toStdString();
    EXPECT_EQ(w.bytes, 12);
    NfcMaintenance::Resultado r = mant.LeerLineal(QStringLiteral("40"), QStringLiteral("12"));
    EXPECT_EQ(r.datos, QStringLiteral("HOLA CARD")); // the rest of the length is zero bytes
    EXPECT_EQ(r.bytes, 12);

    // Each empty box has its own message, so the user learns which one to fill. A box that holds
    // something other than a number gets the range message instead.
    EXPECT_EQ(mant.LeerLineal(QString(), QStringLiteral("1")).mensaje,
              QStringLiteral("You must enter the LINEAR ADDRESS !"));
    EXPECT_EQ(mant.LeerLineal(QStringLiteral("1"), QString()).mensaje,
              QStringLiteral("You must enter the DATA LENGTH !"));
    EXPECT_EQ(mant.EscribirLineal(QString(), QStringLiteral("1"), QStringLiteral("1")).mensaje,
              QStringLiteral("You must enter any data !"));
    EXPECT_EQ(mant.LeerLineal(QStringLiteral("x"), QStringLiteral("1")).mensaje,
              QStringLiteral("You must enter a number between 0 and 255 or 0 and FF hexadecimal !"));
    // 700 + 100 ends at 800, beyond the 752 bytes that the linear addresses cover. The message
    // joins the status code in hexadecimal with its name.
    r = mant.LeerLineal(QStringLiteral("700"), QStringLiteral("100"));
    EXPECT_EQ(r.estado, nfcstatus::MAX_SIZE_EXCEEDED);
    EXPECT_EQ(r.mensaje, QStringLiteral("$10 MAX_SIZE_EXCEEDED "));
}

TEST_F(NfcMaintenanceTest, WriteTestReadsBackAndSaysADifference)
{
    // The data returned by a write test is what was read back from the card, and a separate read
    // must find the same text.
    NfcMaintenance::Resultado r = mant.EscribirPrueba(QStringLiteral("PRUEBA 1"));
    EXPECT_TRUE(r.mensaje.isEmpty()) << r.mensaje.toStdString();
    EXPECT_EQ(r.datos, QStringLiteral("PRUEBA 1"));
    EXPECT_EQ(mant.LeerPrueba().datos, QStringLiteral("PRUEBA 1"));
    EXPECT_EQ(mant.EscribirPrueba(QString()).mensaje, QStringLiteral("Introduce algún valor para excribir!"));
    // The card now stores something other than what it is sent. The write itself goes through, so
    // only the comparison with the text read back can show the problem.
    card->garbleWrites = true;
    EXPECT_EQ(mant.EscribirPrueba(QStringLiteral("PRUEBA DE ESCRITURA 2")).mensaje,
              QStringLiteral("problemas en escritura"));
    card->garbleWrites = false;
    card->cardPresent = false;
    // Taking the card away only changes the simulated state. This poll lets the reader see it, and
    // the write test then names the status in its message.
    lector.MainLoop();
    EXPECT_TRUE(mant.EscribirPrueba(QStringLiteral("PRUEBA 3"))
                    .mensaje.startsWith(QStringLiteral("Problemas escritura tarjeta\n\rNO_CARD")));
}

TEST_F(NfcMaintenanceTest, NewCardKeysAndReaderKey)
{
    // The two lists are the future keys A and B, and the final true of the call below says that
    // the boxes hold hexadecimal.
    const QStringList a = CajasDeClave(QByteArray("\x01\x02\x03\x04\x05\x06", 6), true);
    const QStringList b = CajasDeClave(QByteArray(6, '\xFF'), true);
    EXPECT_EQ(mant.FormatearTarjeta(a, b, true), QStringLiteral("Card keys are formatted successfully !"));
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ(card->keyA(s), QByteArray("\x01\x02\x03\x04\x05\x06", 6)) << s;
    // The reader still holds the factory key: the card does not open.
    EXPECT_EQ(mant.LeerLineal(QStringLiteral("0"), QStringLiteral("16")).estado, nfcstatus::AUTH_ERROR);
    // The same key as the card's, this time through decimal boxes and the false flag. Once the
    // reader holds it, the read that was refused above succeeds.
    EXPECT_EQ(mant.FormatearLector(CajasDeClave(QByteArray("\x01\x02\x03\x04\x05\x06", 6), false), false),
              QStringLiteral("Reader key is formatted successfully !"));
    EXPECT_EQ(mant.LeerLineal(QStringLiteral("0"), QStringLiteral("16")).estado, 0);
    // A key the boxes do not hold formats nothing.
    EXPECT_EQ(mant.FormatearTarjeta(QStringList(6, QStringLiteral("300")), b, false),
              QStringLiteral("You must enter a number between 0 and 255 or 0 and FF hexadecimal !"));
    // The refusal comes before the card is touched: sector 0 still has the key from the first
    // formatting.
    EXPECT_EQ(card->keyA(0), QByteArray("\x01\x02\x03\x04\x05\x06", 6));
}

} // namespace
} // namespace qorv
