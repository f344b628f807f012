#pragma once
// A signature data text as the old pad's control stored it: base64 of
// binary data (strokes, the signer's details, a digest of the record),
// broken into lines of 76 characters.
#include <QByteArray>
#include <QString>

namespace qorv::test {

inline QString oldPadSignatureText(int bytes = 300)
{
    QByteArray data;
    quint32 x = 2463534242u;
    for (int i = 0; i < bytes; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data += char(x & 0xFF);
    }
    const QByteArray b64 = data.toBase64();
    QString out;
    for (int i = 0; i < b64.size(); i += 76)
        out += QString::fromLatin1(b64.mid(i, 76)) + QStringLiteral("\r\n");
    return out;
}

} // namespace qorv::test
