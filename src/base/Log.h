#pragma once
// The service log: "<executable>.log" and the machine trace
// "<executable>.Mlog" beside the executable, written only when Qorv.INI
// turns them on. Writing never fails towards the caller.
#include <QString>

namespace qorv {

// Reads the switch from Qorv.INI: TEST of [TALLER], else LOG of [VERSION].
void LogInit();
bool LogEnabled();
// Tests turn logging on or off without an INI file.
void LogSetEnabled(bool on);

// Appends "dd/mm/yy hh:nn:ss <text>" to the general log.
void LogWrite(const QString& text);
// The same line to the machine trace.
void MLogWrite(const QString& text);

QString LogFilePath();
QString MLogFilePath();

} // namespace qorv
