#pragma once
// The Windows ANSI code page (Windows-1252), which files and the machine
// link written by the Windows program use. Qt 6.4 has no codec for it.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace qorv {

// Characters outside Windows-1252 become '?', as the Windows conversion did.
QByteArray toCp1252(const QString& text);
// Every byte maps to a character; the five undefined bytes map to U+FFFD.
QString fromCp1252(QByteArrayView bytes);
// True when every character of `text` has a Windows-1252 byte.
bool fitsCp1252(const QString& text);

} // namespace qorv
