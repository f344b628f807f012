#include "labels/LabelText.h"

#include <gtest/gtest.h>

namespace qorv::labels {
namespace {

TEST(LabelText, FormatearFraccion)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"0,5", "½"},
        {"1,5", "1½"},
        {"0,75", "¾"},
        {"2,25", "2¼"},
        {"0,50", "½"},
        {"1-0-0,5", "1-0-½"},
        {"0,25-0-0,75", "¼-0-¾"},
        // Only a whole fraction part is a sign.
        {",55", ",55"},
        {"1,55", "1,55"},
        {"0,255", "0,255"},
        {"1,50 mg", "1½ mg"},
        // A zero that belongs to a number stays.
        {"10,5", "10½"},
        {"20,25", "20¼"},
        {"1-0,5-10,75", "1-½-10¾"},
        {"", ""},
        {"1 COMP", "1 COMP"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatearFraccion(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(LabelText, ListaContieneTextoIsExact)
{
    const QStringList l{QStringLiteral("100-1-0-1"), QStringLiteral("200")};
    EXPECT_TRUE(ListaContieneTexto(l, QStringLiteral("100-1-0-1")));
    EXPECT_FALSE(ListaContieneTexto(l, QStringLiteral("100-1-0-1 ")));
    EXPECT_FALSE(ListaContieneTexto(l, QStringLiteral("20")));
    EXPECT_FALSE(ListaContieneTexto({}, QString()));
}

TEST(LabelText, IsoWeekCode)
{
    const struct {
        QDate date;
        const char* separator;
        const char* out;
    } cases[] = {
        {QDate(2017, 1, 1), "", "SEM : 5216"}, // a Sunday: week 52 of 2016
        {QDate(2017, 1, 23), "", "SEM : 0417"},    {QDate(2025, 12, 29), "", "SEM : 0126"}, // a Monday: week 1 of 2026
        {QDate(2025, 12, 29), "/", "SEM : 01/26"}, {QDate(2021, 1, 3), "", "SEM : 5320"}, // 2020 had 53 weeks
        {QDate(2024, 3, 4), " ", "SEM : 10 24"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodigoSemana(c.date, QLatin1String(c.separator)), QLatin1String(c.out))
            << c.date.toString().toStdString();
}

TEST(LabelText, Ean8OfALoad)
{
    // Patient 12 and load 3: 0012, 003 and the check digit in place of 0.
    const qorv::CodeResult a = TextoEAN8Recarga(12, 3);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.codigo, QStringLiteral("00120036"));
    EXPECT_TRUE(TextoEAN8Recarga(9999, 999).ok);
    EXPECT_EQ(TextoEAN8Recarga(9999, 999).codigo.left(7), QStringLiteral("9999999"));
    // Wider values are refused with the reason, never cut or widened.
    for (auto [pac, ref] : {std::pair{10000, 1}, std::pair{1, 1000}, std::pair{-1, 1}}) {
        const qorv::CodeResult r = TextoEAN8Recarga(pac, ref);
        EXPECT_FALSE(r.ok) << pac << " " << ref;
        EXPECT_FALSE(r.motivo.isEmpty());
    }
}

TEST(LabelText, ColumnsPrefixesAndCodes)
{
    EXPECT_EQ(cutPad(QStringLiteral("ABCDEF"), 4), QStringLiteral("ABCD"));
    EXPECT_EQ(cutPad(QStringLiteral("AB"), 4), QStringLiteral("AB  "));
    EXPECT_EQ(padLeft(QStringLiteral("7"), 2), QStringLiteral(" 7"));
    EXPECT_EQ(padLeft(QStringLiteral("123"), 2), QStringLiteral("123"));
    EXPECT_EQ(QuitarPrefijosPorcion(QStringLiteral("(1/2) 100 ENALAPRIL (1/4) ")), QStringLiteral("100 ENALAPRIL "));
    EXPECT_EQ(QuitarPrefijosPorcion(QStringLiteral("(1/5) X")), QStringLiteral("(1/5) X"));
    // A load file's line may stand for two thirds of a tablet (the console
    // stores it as "(2/3) X"): its readers count it so.
    EXPECT_EQ(QuitarPrefijosPorcion(QStringLiteral("(2/3) X")), QStringLiteral("X"));
    EXPECT_DOUBLE_EQ(FactorPorcion(QStringLiteral("(2/3) X")), 2.0 / 3);
    EXPECT_EQ(QuitarCodigo(QStringLiteral("65A ENALAPRIL 65a"), QStringLiteral("65A")), QStringLiteral(" ENALAPRIL "));
    EXPECT_EQ(QuitarCodigo(QStringLiteral("ENALAPRIL"), QString()), QStringLiteral("ENALAPRIL"));
    EXPECT_EQ(sinArrobas(QStringLiteral("L1@L2")), QStringLiteral("L1-L2"));
}

} // namespace
} // namespace qorv::labels
