/*
 * Checks that TipoCodigoLeido sorts a read text into kinds by its form and check character, with
 * the country, passed in or taken from the preferences, deciding whether an identity number counts
 * as one.
 */
#include "rules/CodeClassification.h"
#include "settings/Settings.h"

#include "settings/PreferencesFake.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

TEST(CodeClassification, KindsOfReadCodes)
{
    using namespace codigoleido;
    // GS1 fields run together: 01 with the 14-digit article number, 17 with a date, 10 with batch
    // ABC12345 and 21 with the serial.
    const QString gs1 = QStringLiteral("01084700069095931721033110ABC1234521SERIAL0001X"); // 47 characters
    // The identity letter depends on the number modulo 23: 12345678 leaves 14, which stands for Z,
    // so the same digits with A are just a text.
    struct Case {
        QString code;
        const char* pais;
        int kind;
    } cases[] = {
        {QString(), "0", Vacio},
        {gs1, "0", Gs1},
        {QStringLiteral("4") + gs1.mid(1), "0", Texto}, // long, but not a GS1 start
        {QStringLiteral("12345678Z"), "0", Documento}, // identity number in Spain
        {QStringLiteral("12345678Z"), "1", Texto}, // elsewhere just a text
        {QStringLiteral("12345678A"), "0", Texto}, // wrong letter
        {QStringLiteral("GARCIA"), "0", Texto},
        {QStringLiteral("123456789"), "0", NueveDigitos},
        {QStringLiteral("96385074"), "0", Ean8},
        {QStringLiteral("96385075"), "0", Numero}, // EAN-8 with a wrong check digit
        {QStringLiteral("8470000123450"), "0", Ean13},
        {QStringLiteral("8470000123451"), "0", Numero}, // EAN-13 with a wrong check digit
        {QStringLiteral("1234"), "0", Numero},
        {QStringLiteral("0"), "0", Numero},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TipoCodigoLeido(c.code, QLatin1String(c.pais)), c.kind) << c.code.toStdString() << " " << c.pais;
}

TEST(CodeClassification, CountryComesFromThePreferences)
{
    {
        const test::ScopedPreferences spain(QMap<QString, QString>{{QStringLiteral("Pais"), QStringLiteral("0")}});
        EXPECT_EQ(TipoCodigoLeido(QStringLiteral("12345678Z")), codigoleido::Documento);
    }
    // The scoped preferences ended with the block, so Pais is no longer 0 here.
    EXPECT_EQ(TipoCodigoLeido(QStringLiteral("12345678Z")), codigoleido::Texto);
}

} // namespace
} // namespace qorv
