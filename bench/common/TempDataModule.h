#pragma once
// The data module of the full edition on fresh databases built from the
// real schema in a temporary program folder, for the benchmarks.
#include "base/ProgramFolder.h"
#include "data/DataModule.h"

#include <QTemporaryDir>

#include <cstdio>

namespace qorv::bench {

inline bool openTempDataModule(const QTemporaryDir& dir, TDM& dm)
{
    if (!dir.isValid())
        return false;
    qputenv("QORV_HOME", dir.path().toLocal8Bit());
    setExecutableNameOverride(QStringLiteral("Qorv"));
    dm.setErrorDialog([](const QString& t) { std::fprintf(stderr, "%s\n", qPrintable(t)); });
    return dm.Open() == OpenStatus::Opened;
}

} // namespace qorv::bench
