/*
 * Checks the Windows-1252 conversion both ways: accented letters and symbols, characters the code
 * page lacks, and a decode of the bytes 1 to 255.
 */
#include "base/Cp1252.h"

#include <gtest/gtest.h>

using namespace qorv;

TEST(Cp1252, EncodesAndDecodesTheUpperHalf)
{
    const QString text = QStringLiteral("ACTUALIZACIÓN ñ € ½ ¼ ¾ “x”");
    const QByteArray bytes = toCp1252(text);
    EXPECT_EQ(bytes, QByteArray("ACTUALIZACI\xD3N \xF1 \x80 \xBD \xBC \xBE \x93x\x94"));
    EXPECT_EQ(fromCp1252(bytes), text);
    EXPECT_TRUE(fitsCp1252(text));
}

TEST(Cp1252, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    EXPECT_FALSE(fitsCp1252(QStringLiteral("Dvořák")));
    EXPECT_EQ(toCp1252(QStringLiteral("Dvořák")), QByteArray("Dvo?\xE1k"));
}

TEST(Cp1252, EveryByteDecodes)
{
    QByteArray all;
    for (int i = 1; i < 256; ++i)
        all.append(char(i));
    const QString s = fromCp1252(all);
    EXPECT_EQ(s.size(), 255);
    // The array starts at byte 1, so byte 0x41 is at index 0x40.
    EXPECT_EQ(s.at(0x41 - 1), QChar('A'));
}
