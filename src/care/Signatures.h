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
// Texts that are not in this format (signatures of the old pad) are kept
// as they are and reported as present but not verifiable ("legacy").
#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>

namespace qorv {

// What a stored signature says once checked against its record.
struct SignatureCheck {
    bool present = false;    // the record holds a signature text
    bool legacy = false;     // present, but not ours: it cannot be read or verified here
    bool manipulada = false; // ours, but the record or the signature changed after signing
    QString firmante, titulo, comentario, fecha;
    QImage imagen;           // the strokes; null unless the signature verified
};

// Checks `firma` against the canonical record text `registro`. An empty
// text is "not present"; a text of ours that does not parse counts as
// manipulated.
SignatureCheck checkSignature(const QString& registro, const QString& firma);

// The signer's details sealed with the strokes.
struct SignatureFields {
    QString firmante;   // the signer's name
    QString titulo;     // the kind of signature ("Firma Preparación")
    QString comentario;
    QString fecha;      // the date and time of signing, as shown
    QImage imagen;      // the strokes
};

// Seals `campos` to `registro` and returns the signature data text. Empty
// when there are no strokes or no key could be had (a signature nobody
// could verify afterwards is not made).
QString signRecord(const QString& registro, const SignatureFields& campos);

// True for a text in our format (whether or not it verifies).
bool isQorvSignature(const QString& firma);

// How a kind of signature is asked for (PedirFirma): its title, whether
// the preferences ask for it (the kind's Firma_* flag; with no preferences
// no flag is set) and whether the capture starts as the dialog opens. A
// number outside the five kinds has no title and is always asked for.
struct SignatureKindRule {
    QString tituloClave;   // language key of the title; empty: no title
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
// "signature present (legacy)" in a frame; nothing (a null image) for no
// signature or a manipulated one.
QImage signatureDrawing(const SignatureCheck& check, const QSize& size);
// The text shown for an old pad's signature.
QString legacySignatureText();

// The sealing key: from the pharmacy's preferences (shared by every
// workstation of the database), or from Qorv.ini when the program runs
// without preferences. With `crear` a missing key is generated from the
// system's random source and stored; empty when there is none (and it
// could not be made).
QByteArray signatureKey(bool crear);

} // namespace qorv
