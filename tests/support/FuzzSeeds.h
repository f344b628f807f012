#pragma once
// The seeds of a fuzz corpus (tests/data/fuzz/<corpus>/), which the ordinary
// suite replays through the parsers the fuzz target drives: "valid_*"
// seeds must be taken, "invalid_*" seeds refused, and any other file
// (inputs the fuzzer once found) must simply not crash.
#include "TestDataDir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

namespace qorv::test {

struct FuzzSeed {
    QString name;
    QByteArray bytes;
    bool valid() const { return name.startsWith(u"valid_"); }
    bool invalid() const { return name.startsWith(u"invalid_"); }
};

inline QList<FuzzSeed> fuzzSeeds(const QString& corpus)
{
    QList<FuzzSeed> out;
    const QDir dir(QStringLiteral(QORV_TEST_DATA_DIR "/fuzz/") + corpus);
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files, QDir::Name)) {
        QFile f(fi.filePath());
        if (f.open(QIODevice::ReadOnly))
            out.append({fi.fileName(), f.readAll()});
    }
    return out;
}

} // namespace qorv::test
