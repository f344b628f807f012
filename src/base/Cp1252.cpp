#include "base/Cp1252.h"

#include <QList>
#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace qorv {
namespace {

// One iconv conversion of a UTF-32 code point to Windows-1252 per character;
// the 128 upper bytes are decoded once into a table at first use.
struct Tables {
    char32_t upper[128];
    Tables()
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
            if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && outLeft == 0)
                upper[i] = out;
        }
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }
    int encode(char32_t c) const
    {
        if (c < 0x80)
            return static_cast<int>(c);
        for (int i = 0; i < 128; ++i)
            if (upper[i] == c && c != 0xFFFD)
                return 0x80 + i;
        return -1;
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

} // namespace

QByteArray toCp1252(const QString& text)
{
    const Tables& t = tables();
    QByteArray out;
    out.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        const int b = t.encode(c);
        out.append(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

QString fromCp1252(const QByteArray& bytes)
{
    const Tables& t = tables();
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out.append(QChar(b));
        else
            out.append(QString::fromUcs4(&t.upper[b - 0x80], 1));
    }
    return out;
}

bool fitsCp1252(const QString& text)
{
    const Tables& t = tables();
    for (char32_t c : text.toUcs4())
        if (t.encode(c) < 0)
            return false;
    return true;
}

} // namespace qorv
