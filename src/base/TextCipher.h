#pragma once
// The program's own enciphered text form for keys, passwords and some free
// texts stored in the INI files, the preferences and the database. Each
// character becomes two key characters while the key rotates; the pairs are
// hidden among random noise characters that are never key characters, so the
// same text enciphers differently every time.
//
// The routines keep no state besides the program's random generator; call
// them from the user-interface thread.
#include <QString>

namespace qorv {

// The 64 characters keys are drawn from; the noise characters are those of
// the alphabet that are not in the key.
const QString& cipherAlphabet();

// The value deciphering returns when it fails: the one-character text with
// code 1. Callers treat it like any other text.
QString cipherFailureValue();

// The program's key: CIPHERKEY of [VERSION] in Qorv.ini; when it is absent
// or empty, the key the values of existing installations were written with.
QString programCipherKey();

// At least 16 characters, all in the alphabet, none twice.
bool cipherKeyValid(const QString& key);

// Enciphers `text` with `key`, a first noise run of minNoise+1..maxNoise
// characters and later runs of minNoise..maxNoise-1. Returns the empty text
// when the key is not valid, and the failure value when `text` holds a
// character outside the key's domain (code 256 and above for a 16-character
// key): such texts must go through CifrarTextoBase64.
QString CifrarTextoConClave(const QString& text, const QString& key, int minNoise, int maxNoise);
// Deciphers; the failure value when the key is not valid, the count of key
// characters is odd or a pair cannot be decoded.
QString DescifrarTextoConClave(const QString& text, const QString& key);

// The same with the program's key and noise runs of 0..5.
QString CifrarTexto(const QString& text);
QString DescifrarTexto(const QString& text);

// Whether `stored` is in the program's enciphered form (CifrarTexto) rather
// than a text left in clear: only alphabet characters, noise runs as
// CifrarTexto writes them (a first one of 1 to 5 characters, then 0 to 4,
// none repeating a character), and a whole decoding without control
// characters. Deciphering alone cannot tell, as it drops whatever
// is not a key character. `plain` gets the clear text when it is.
bool isEncipheredText(const QString& stored, QString* plain = nullptr);

// Any text: its UTF-8 bytes in Base64 (MIME alphabet, with padding), then
// enciphered with the program's key.
QString CifrarTextoBase64(const QString& text);
QString DescifrarTextoBase64(const QString& text);

} // namespace qorv
