#pragma once
// The floors' decoding of a Windows-1252 file: iconv over the whole buffer,
// as a bare program would do it.
#include <QByteArray>
#include <QString>

#include <iconv.h>

#include <string>

namespace qorv::bench {

inline QString decodeWindows1252Bare(QByteArray bytes)
{
    iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1252");
    QString text(bytes.size(), Qt::Uninitialized);
    char* inp = bytes.data();
    size_t inLeft = size_t(bytes.size());
    char* outp = reinterpret_cast<char*>(text.data());
    size_t outLeft = size_t(text.size()) * 2;
    iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    text.truncate(text.size() - qsizetype(outLeft / 2));
    return text;
}

} // namespace qorv::bench

namespace qorv::bench {

// A bare program's decoding of one Windows-1252 field straight to the
// UTF-8 the database stores: a table of the 128 upper bytes (built once by
// iconv; the five bytes Windows-1252 leaves undefined read U+FFFD), the
// lower ones copied as they are.
class Windows1252ToUtf8 {
public:
    Windows1252ToUtf8()
    {
        iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
        for (int i = 0; i < 128; ++i) {
            char in = char(0x80 + i);
            char* inp = &in;
            size_t inLeft = 1;
            char* outp = m_upper[i];
            size_t outLeft = 3;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == size_t(-1) || outLeft == 3) {
                m_upper[i][0] = char(0xEF), m_upper[i][1] = char(0xBF), m_upper[i][2] = char(0xBD);
                outLeft = 0;
            }
            m_length[i] = char(3 - outLeft);
        }
        iconv_close(cd);
    }
    // Appends the decoded bytes to `out`.
    void append(const char* p, const char* end, std::string& out) const
    {
        for (; p < end; ++p) {
            const unsigned char b = static_cast<unsigned char>(*p);
            if (b < 0x80)
                out.push_back(char(b));
            else
                out.append(m_upper[b - 0x80], size_t(m_length[b - 0x80]));
        }
    }

private:
    char m_upper[128][3];
    char m_length[128];
};

} // namespace qorv::bench
