#pragma once
// The floors' decoding of a Windows-1252 file: iconv over the whole buffer,
// as a bare program would do it.
#include <QByteArray>
#include <QString>

#include <iconv.h>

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
