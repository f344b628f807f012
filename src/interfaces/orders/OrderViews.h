#pragma once
// A field of a text order looked at where it stands: either decoded text
// (QStringView) or the file's own Windows-1252 bytes (QByteArrayView). The
// readers are written once for both; the bytes are decoded only where a
// value is kept, so a file of tens of thousands of lines is never turned
// into text whole.
#include "base/Cp1252.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <algorithm>

namespace qorv::orderviews {

// The character at `i` as a number; bytes below 0x80 are the same
// characters in both forms, which is all the readers compare against.
inline char16_t unitAt(QStringView v, qsizetype i)
{
    return v[i].unicode();
}
inline char16_t unitAt(QByteArrayView v, qsizetype i)
{
    return char16_t(static_cast<unsigned char>(v[i]));
}

// Blanks as QString::trimmed() takes them: in Windows-1252 the no-break
// space (0xA0) is one too.
inline bool isBlank(QStringView v, qsizetype i)
{
    return v[i].isSpace();
}
inline bool isBlank(QByteArrayView v, qsizetype i)
{
    const char16_t c = unitAt(v, i);
    return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0;
}

template <typename View>
View trimmedView(View v)
{
    qsizetype from = 0, to = v.size();
    while (from < to && isBlank(v, from))
        ++from;
    while (to > from && isBlank(v, to - 1))
        --to;
    return v.sliced(from, to - from);
}

// The first `c` from `from`, -1 when none (the bytes by memchr).
inline qsizetype indexOfUnit(QByteArrayView v, char16_t c, qsizetype from = 0)
{
    return v.indexOf(char(c), from);
}
inline qsizetype indexOfUnit(QStringView v, char16_t c, qsizetype from = 0)
{
    return v.indexOf(QChar(c), from);
}

// `n` characters from `pos`, fewer past the end (as QStringView::mid).
template <typename View>
View midView(View v, qsizetype pos, qsizetype n)
{
    if (pos >= v.size())
        return View();
    return v.sliced(pos, std::min(n, v.size() - pos));
}

// The field is the plain ASCII text `s`.
inline bool isText(QStringView v, const char* s)
{
    return v == QLatin1String(s);
}
inline bool isText(QByteArrayView v, const char* s)
{
    return v == QByteArrayView(s);
}

// The field as text.
inline QString textOf(QStringView v)
{
    return v.toString();
}
inline QString textOf(QByteArrayView v)
{
    return fromCp1252(QByteArray::fromRawData(v.data(), v.size()));
}

} // namespace qorv::orderviews
