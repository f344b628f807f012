#pragma once
// The protected exchange file of the pharmacists' association interface:
// a first line with the MD5 digest of the records, the whole file scrambled
// with the program's running-key byte scrambler.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qorv {

// The scrambler's seed, multiplier and addend. Every writer and reader of
// these files must use the same three; the defaults are the program's.
struct ScramblerKey {
    quint8 semilla = 0x5A;
    quint8 multiplicador = 0x6D;
    quint8 sumando = 0x2B;
};

// MD5 of the text's UTF-8 bytes, 32 upper-case hexadecimal digits.
QString HuellaMD5Texto(const QString& texto);

// The file read as lines (encoding by byte-order mark, else Windows-1252;
// CR LF, LF or CR end a line), joined with CR LF without a final break, and
// digested with HuellaMD5Texto. Empty optional-like result: `ok` false when
// the file cannot be read.
QString HuellaMD5Fichero(const QString& fichero, bool* ok = nullptr, QString* error = nullptr);

// Scrambles (true) or unscrambles (false) bytes. The key after each byte is
// (plain byte x multiplier - addend) mod 256.
QByteArray CodificarBytes(bool codificar, const QByteArray& datos, const ScramblerKey& clave = {});
// The same over a text in Windows-1252.
QString CodificarTexto(bool codificar, const QString& texto, const ScramblerKey& clave = {});

// Whole-file routines; false (and `error`) when the file cannot be read or
// written. A failed write leaves the file as it was.
bool CodificarFichero(const QString& fichero, QString* error = nullptr, const ScramblerKey& clave = {});
bool DecodificarFichero(const QString& fichero, QString* error = nullptr, const ScramblerKey& clave = {});
// Unscrambles, then rewrites the file without its first line (the digest),
// each remaining line followed by CR LF.
bool DecodificarQuitarHuella(const QString& fichero, QString* error = nullptr, const ScramblerKey& clave = {});

// Appends records to an exchange file (created when missing): the existing
// records are recovered, the new ones added, the digest line written in
// front and the whole file scrambled.
bool AnadirRegistrosIntercambio(const QString& fichero, const QStringList& registros, QString* error = nullptr,
                                const ScramblerKey& clave = {});
// The records of a scrambled exchange file, without changing the file.
QStringList LeerRegistrosIntercambio(const QString& fichero, bool* ok = nullptr, const ScramblerKey& clave = {});

// A text file's lines, encoding by byte-order mark (UTF-8, UTF-16), else
// UTF-8 when the bytes read whole as UTF-8 (a file saved without the mark),
// else Windows-1252; CR LF, LF or CR end a line. `ok` false when it cannot be read.
QStringList LineasTextoBytes(const QByteArray& bytes);
QStringList LeerLineasTexto(const QString& fichero, bool* ok = nullptr, QString* error = nullptr);

} // namespace qorv
