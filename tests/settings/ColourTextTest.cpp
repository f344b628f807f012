// The colour texts of the catalogue and the label designs, both ways.
#include "settings/ColourText.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

// Numbers hold blue in the high byte and red in the low one: $00FECEBC is blue FE, green CE, red
// BC, and decimal 255 is pure red. Names are matched without regard to case, as "clred" shows.
TEST(ColourText, ReadsNamesAndNumbers)
{
    struct Case {
        const char* text;
        QColor colour;
        bool ok;
    };
    const Case cases[] = {
        {"clWhite", QColor(255, 255, 255), true},
        {"clred", QColor(255, 0, 0), true},
        {"$00FECEBC", QColor(0xBC, 0xCE, 0xFE), true},
        {"$0091FFFF", QColor(0xFF, 0xFF, 0x91), true},
        {"255", QColor(255, 0, 0), true},
        {"clBtnFace", QColor(0xF0, 0xF0, 0xF0), true},
        {"clAqua", QColor(0, 255, 255), true},
        {"$00F6EDEB", QColor(0xEB, 0xED, 0xF6), true},
        {"", QColor(1, 2, 3), false},
        {"blue-ish", QColor(1, 2, 3), false},
    };
    for (const Case& c : cases) {
        // Starts as true so that a failed read must clear it. The fallback colour (1, 2, 3) equals
        // no readable row, so it shows up only when the text was refused.
        bool ok = true;
        EXPECT_EQ(ColorDeTexto(QLatin1String(c.text), QColor(1, 2, 3), &ok), c.colour) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
}

TEST(ColourText, WritesTheWindowsNamesAndRoundTrips)
{
    // The designer's colour list: each value written as the Windows program
    // wrote it (grey and silver twice under their first names).
    const struct {
        // Blue, green, red from the high byte down, so 0xFF0000 is blue and 0x0000FF is red.
        quint32 bgr;
        const char* text;
    } cases[] = {
        {0xFFFF00, "clAqua"},    {0x000000, "clBlack"},   {0xFF0000, "clBlue"},  {0x808080, "clGray"},
        {0xFF00FF, "clFuchsia"}, {0x008000, "clGreen"},   {0x00FF00, "clLime"},  {0xC0C0C0, "clSilver"},
        {0x000080, "clMaroon"},  {0x800000, "clNavy"},    {0x008080, "clOlive"}, {0x800080, "clPurple"},
        {0x0000FF, "clRed"},     {0x808000, "clTeal"},    {0xFFFFFF, "clWhite"}, {0x00FFFF, "clYellow"},
        {0xFECEBC, "$00FECEBC"}, {0x123456, "$00123456"},
    };
    for (const auto& c : cases) {
        const QColor colour = ColorDeBgr(c.bgr);
        // A value with a name is written as that name; others become "$00" and six hex digits.
        EXPECT_EQ(TextoDeColor(colour), QLatin1String(c.text)) << c.text;
        EXPECT_EQ(ColorDeTexto(TextoDeColor(colour), QColor(1, 2, 3)), colour) << c.text;
        // The number must survive as well, which catches red and blue being swapped in one
        // direction only.
        EXPECT_EQ(ColorABgr(colour), c.bgr) << c.text;
    }
}

} // namespace
} // namespace qorv
