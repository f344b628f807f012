#pragma once
// Outside input cut short or damaged, for tests of parsers: every prefix of
// each seed, then seeded random edits (replace, insert, delete, cut) drawn
// from the characters such texts are made of. The same run every time.
// Qt's range checks are on in debug builds, so a parser that indexes past
// the end aborts the test.
#include <QString>
#include <QStringList>

#include <functional>
#include <random>

namespace qorv::test {

inline void forEachTextVariant(
    const QStringList& seeds, const std::function<void(const QString&)>& use, int edits = 1500,
    const QString& alphabet = QStringLiteral("0123456789;|:-,./*$=[]#() xXDSMPIRTabcz\r\n\t\u00f1\u20ac\u001d"))
{
    std::mt19937 random(20261214);
    for (const QString& seed : seeds) {
        for (qsizetype n = 0; n <= seed.size(); ++n)
            use(seed.left(n));
    }
    if (seeds.isEmpty())
        return;
    for (int i = 0; i < edits; ++i) {
        QString s = seeds.at(qsizetype(random() % seeds.size()));
        const int changes = 1 + int(random() % 4);
        for (int c = 0; c < changes; ++c) {
            const qsizetype at = s.isEmpty() ? 0 : qsizetype(random() % s.size());
            const QChar ch = alphabet.at(qsizetype(random() % alphabet.size()));
            switch (random() % 4) {
            case 0:
                if (!s.isEmpty())
                    s[at] = ch;
                break;
            case 1:
                s.insert(at, ch);
                break;
            case 2:
                if (!s.isEmpty())
                    s.remove(at, 1);
                break;
            default:
                s.truncate(at);
                break;
            }
        }
        use(s);
    }
}

} // namespace qorv::test
