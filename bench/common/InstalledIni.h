#pragma once
// The program's INI file as an installation has it after years of use: some
// twenty sections of a dozen keys each, the keys the program reads among
// them. The benchmarks that run the program's routines write it first, so
// that reading a setting costs what it costs at a pharmacy.
#include "base/IniKey.h"

#include <QFile>
#include <QString>

namespace qorv::bench {

inline void writeInstalledIni()
{
    QString text;
    for (int s = 0; s < 20; ++s) {
        text += QStringLiteral("[SECTION%1]\r\n; set by the installer\r\n").arg(s);
        for (int k = 0; k < 12; ++k)
            text += QStringLiteral("KEY%1_%2=value of key %2 in section %1\r\n").arg(s).arg(k);
        text += QStringLiteral("\r\n");
    }
    // Added after whatever the program wrote there: its own keys stay first.
    for (const QString& path : {ownIniPath(), sharedIniPath()}) {
        QFile f(path);
        if (f.open(QIODevice::Append))
            f.write(text.toLatin1());
    }
}

} // namespace qorv::bench
