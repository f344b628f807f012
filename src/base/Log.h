#pragma once
// The service log: "<executable>.log" and the machine trace
// "<executable>.Mlog" beside the executable, written only when Qorv.INI
// turns them on. Writing never fails towards the caller.
//
// Every call writes exactly one line: control characters in the text (a
// peer's CR LF above all) are written escaped, so no text can forge a line
// of its own. A file that reaches its size limit (LOGMAXKB) is set aside as
// "<file>.1", replacing the one set aside before, and a new file begins.
#include <QString>

namespace qorv {

// Reads the switch from Qorv.INI: TEST of [TALLER], else LOG of [VERSION];
// and the size limit of the files.
void LogInit();
bool LogEnabled();
// Tests turn logging on or off without an INI file.
void LogSetEnabled(bool on);
// The size in bytes at which a file is set aside (LogInit reads it; tests
// set it directly).
void LogSetMaxBytes(qint64 bytes);
qint64 LogMaxBytes();

// Appends "dd/mm/yy hh:nn:ss <text>" to the general log.
void LogWrite(const QString& text);
// The same line to the machine trace.
void MLogWrite(const QString& text);

QString LogFilePath();
QString MLogFilePath();

// How many characters of a peer's text reach the log.
inline constexpr int kPeerTextLogMax = 300;
// Text a peer chose (a machine frame, a server's answer) as it may enter the
// log: control characters escaped, and cut at kPeerTextLogMax characters
// with its whole length noted, so that a peer can neither flood the log nor
// write lines of its own.
QString peerTextForLog(const QString& text);
// Control characters as \r, \n, \t or \xNN; other text unchanged.
QString escapeControlCharacters(const QString& text);

} // namespace qorv
