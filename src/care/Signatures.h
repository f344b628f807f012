#pragma once
// Handwritten signatures without a pad: the strokes drawn on screen become a
// PNG image that travels, with the signer's details, inside the signature
// data text stored in the record's memo column. The text is sealed with a
// keyed digest (HMAC-SHA256) over the canonical text of the signed record
// (data/Signature.h) and over the signature's own fields, so that a changed
// record, a signature copied to another record or an edited signer all fail
// verification. The key is a setting of the pharmacy, generated at random
// at the first signature.
//
// Signatures of the old pad (base64 data text) are kept as they are and
// reported as present but not verifiable ("legacy"); any other text where a
// signature belongs fails verification like a manipulated one. A key that
// is stored but cannot be read (cut, garbled) checks nothing and makes no
// signature: that is told as what it is, never blamed on the records.
#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>

namespace qorv {

// What a stored signature says once checked against its record.
struct SignatureCheck {
    bool present = false; // the record holds a signature text
    bool legacy = false; // present, but not ours: it cannot be read or verified here
    bool manipulada = false; // ours, but the record or the signature changed after signing
    // Ours, but the pharmacy's key is stored and cannot be read: not checked,
    // which says nothing about the record.
    bool claveIlegible = false;
    QString firmante, titulo, comentario, fecha;
    QImage imagen; // the strokes; null unless the signature verified
};

// Checks `firma` against the canonical record text `registro`. An empty
// text is "not present"; a text of ours that does not parse, and a text in
// neither our format nor the old pad's, counts as manipulated.
SignatureCheck checkSignature(const QString& registro, const QString& firma);

// The signer's details sealed with the strokes.
struct SignatureFields {
    QString firmante; // the signer's name
    QString titulo; // the kind of signature ("Firma Preparación")
    QString comentario;
    QString fecha; // the date and time of signing, as shown
    QImage imagen; // the strokes
};

// Seals `campos` to `registro` and returns the signature data text. Empty
// when there are no strokes or no key could be had (a signature nobody
// could verify afterwards is not made).
QString signRecord(const QString& registro, const SignatureFields& campos);

// True for a text in our format (whether or not it verifies).
bool isQorvSignature(const QString& firma);
// True for a text in the old pad's format: strict base64 (line breaks
// aside) of binary data long enough to hold strokes and a digest; a text,
// or a text made base64, is not.
bool isLegacyPadSignature(const QString& firma);

// The same strokes and signer, sealed to `registroNuevo`: for a signature
// taken over a record before the database numbered it, moved onto the
// numbered record in the transaction that stores both. Empty when `firma`
// does not verify against `registroAnterior`.
QString rebindSignature(const QString& registroAnterior, const QString& registroNuevo, const QString& firma);

// How a kind of signature is asked for (PedirFirma): its title, whether
// the preferences ask for it (the kind's Firma_* flag; with no preferences
// no flag is set) and whether the capture starts as the dialog opens. A
// number outside the five kinds has no title and is always asked for.
struct SignatureKindRule {
    QString tituloClave; // language key of the title; empty: no title
    QString tituloDefecto; // its Spanish text
    bool pedir = true;
    bool capturarYa = true;
    QString titulo() const; // translated
};
SignatureKindRule signatureKindRule(int tipo);

// The date and time written into a signature as it is made.
QString signatureDateText(const QDateTime& when);

// What a report or a screen draws for a stored signature, `size` at most:
// the strokes of a verified signature; for an old pad's signature the text
// "signature present (legacy)" in a frame, for one not checked because the
// key cannot be read that text in a frame; nothing (a null image) for no
// signature or a manipulated one.
QImage signatureDrawing(const SignatureCheck& check, const QSize& size);
// The text shown for an old pad's signature.
QString legacySignatureText();
// The text shown and printed where a signature is not checked because the
// stored key cannot be read.
QString unreadableKeyText();

// The sealing key: from the pharmacy's preferences (shared by every
// workstation of the database), or from Qorv.ini when the program runs
// without preferences. With `crear` a missing key is generated from the
// system's random source and stored; empty when there is none (and it
// could not be made), and when the stored key cannot be read (logged, and
// never replaced by a new one).
QByteArray signatureKey(bool crear);
// True when a key is stored but cannot be read: nothing can be signed or
// checked until it is mended.
bool signatureKeyUnreadable();

} // namespace qorv
