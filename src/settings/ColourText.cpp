/*
 * Converts between stored colour texts and QColor, with a 24-bit number as the middle step: red in
 * the low byte, then green, then blue. Reading tries the name table first and then a hexadecimal
 * or decimal number; writing searches the same table by value and falls back to hexadecimal.
 */
#include "settings/ColourText.h"

#include <array>

namespace qorv {

namespace {

struct NamedColour {
    const char* name;
    quint32 bgr;
};

// The names the Windows program writes; the first name of a value is the
// one written back.
constexpr std::array<NamedColour, 28> kNames{{
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clLtGray", 0xC0C0C0},
    {"clDkGray", 0x808080},
    // System colours as a standard Windows desktop shows them.
    {"clBtnFace", 0xF0F0F0},
    {"clWindow", 0xFFFFFF},
    {"clWindowText", 0x000000},
    {"clBtnText", 0x000000},
    {"clHighlight", 0xD77800},
    {"clHighlightText", 0xFFFFFF},
}};

} // namespace

// Pure blue (0, 0, 255) gives 0xFF0000. Alpha is dropped.
quint32 ColorABgr(const QColor& c)
{
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}

QColor ColorDeBgr(quint32 bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

QColor ColorDeTexto(const QString& text, const QColor& fallback, bool* ok)
{
    const QString t = text.trimmed();
    // Cleared first, so each early return of `fallback` already reports failure.
    if (ok)
        *ok = false;
    if (t.isEmpty())
        return fallback;
    for (const NamedColour& n : kNames)
        if (t.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            if (ok)
                *ok = true;
            return ColorDeBgr(n.bgr);
        }
    // Without a "$" or "0x" prefix the digits are decimal: "255" is 0x0000FF, red.
    bool good = false;
    qint64 value = 0;
    if (t.startsWith(u'$'))
        value = t.mid(1).toLongLong(&good, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = t.mid(2).toLongLong(&good, 16);
    else
        value = t.toLongLong(&good, 10);
    if (!good || value < 0 || value > 0xFFFFFFFFLL)
        return fallback;
    const quint32 v = quint32(value);
    // A high byte of FF marks a system colour, whose low byte is the index: "$FF000005" has index
    // 5 and gives white.
    if ((v >> 24) == 0xFF) {
        // A system colour by index: button face, window, window text.
        const quint32 index = v & 0xFF;
        // 0x1000000 lies just above the largest 24-bit colour, so it can stand for an unknown
        // index without clashing with a real one.
        const quint32 known = index == 15 ? 0xF0F0F0 : index == 5 ? 0xFFFFFF : index == 8 ? 0x000000 : 0x1000000;
        if (known > 0xFFFFFF)
            return fallback;
        if (ok)
            *ok = true;
        return ColorDeBgr(known);
    }
    if (ok)
        *ok = true;
    // Any other high byte is ignored: "$02FFFFFF" reads as white.
    return ColorDeBgr(v & 0xFFFFFF);
}

QString TextoDeColor(const QColor& color)
{
    const quint32 bgr = ColorABgr(color);
    // Table order decides between names of equal value: 0x808080 is written as clGray, not
    // clDkGray.
    for (const NamedColour& n : kNames)
        if (n.bgr == bgr)
            return QLatin1String(n.name);
    // Padded to eight digits: red 18, green 52, blue 86 is 0x563412, written "$00563412".
    return QStringLiteral("$%1").arg(bgr, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace qorv
