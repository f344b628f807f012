#include "base/Cp1252.h"

#include <iconv.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace qorv {
namespace {

// The 128 upper bytes are decoded once through iconv into a table, and the
// table turned around for encoding: every later conversion is a plain table
// look-up per character, over the whole buffer at once.
struct Cp1252Tables {
    char16_t upper[128];
    // Byte for each BMP character; 0 where it has none (only characters
    // below 0x80 map to bytes below 0x80, and those are not looked up here).
    std::array<std::uint8_t, 0x10000> back{};
    Cp1252Tables()
    {
        iconv_t cd = iconv_open("UTF-32LE", "WINDOWS-1252");
        for (int i = 0; i < 128; ++i) {
            upper[i] = 0xFFFD;
            if (cd == reinterpret_cast<iconv_t>(-1))
                continue;
            char in = static_cast<char>(0x80 + i);
            char32_t out = 0;
            char* inp = &in;
            size_t inLeft = 1;
            char* outp = reinterpret_cast<char*>(&out);
            size_t outLeft = sizeof(out);
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && outLeft == 0 && out < 0x10000)
                upper[i] = static_cast<char16_t>(out);
        }
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
        // Filled from the top so that a character two bytes share (none in
        // practice) keeps the lowest byte, as the former linear search did.
        for (int i = 127; i >= 0; --i)
            if (upper[i] != 0xFFFD && upper[i] >= 0x80)
                back[upper[i]] = static_cast<std::uint8_t>(0x80 + i);
    }
    // The byte of one UTF-16 unit that is not a surrogate; -1 when none.
    int encode(char16_t c) const
    {
        if (c < 0x80)
            return c;
        const std::uint8_t b = back[c];
        return b == 0 ? -1 : b;
    }
};

const Cp1252Tables& cp1252Tables()
{
    static const Cp1252Tables t;
    return t;
}

// Walks `text` by code point: a surrogate pair, or a lone surrogate, is one
// character outside the code page.
template <typename F>
bool eachCp1252Byte(const QString& text, F&& put)
{
    const Cp1252Tables& t = cp1252Tables();
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* const end = p + text.size();
    while (p < end) {
        const char16_t c = *p++;
        int b = -1;
        if (QChar::isHighSurrogate(c)) {
            if (p < end && QChar::isLowSurrogate(*p))
                ++p;
        } else if (!QChar::isLowSurrogate(c)) {
            b = t.encode(c);
        }
        if (!put(b))
            return false;
    }
    return true;
}

} // namespace

namespace {

// No character from 0x80 up: four UTF-16 units looked at a time.
bool isPlainAscii(const QString& text)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        std::uint64_t units;
        std::memcpy(&units, p + i, sizeof units);
        if (units & 0xFF80FF80FF80FF80ULL)
            return false;
    }
    for (; i < n; ++i)
        if (p[i] >= 0x80)
            return false;
    return true;
}

} // namespace

QByteArray toCp1252(const QString& text)
{
    // Most of what the program writes is plain ASCII, the same bytes in
    // every code page: such a text is narrowed at once.
    if (!text.isEmpty() && isPlainAscii(text))
        return text.toLatin1();
    QByteArray out(text.size(), Qt::Uninitialized);
    char* o = out.data();
    eachCp1252Byte(text, [&o](int b) {
        *o++ = b < 0 ? '?' : static_cast<char>(b);
        return true;
    });
    out.truncate(o - out.constData());
    return out;
}

QString fromCp1252(QByteArrayView bytes)
{
    const Cp1252Tables& t = cp1252Tables();
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    for (char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        *o++ = b < 0x80 ? char16_t(b) : t.upper[b - 0x80];
    }
    return out;
}

bool fitsCp1252(const QString& text)
{
    return eachCp1252Byte(text, [](int b) { return b >= 0; });
}

} // namespace qorv
