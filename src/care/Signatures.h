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

// The sealing key: from the pharmacy's preferences (shared by every
// workstation of the database), or from Qorv.ini when the program runs
// without preferences. With `crear` a missing key is generated from the
// system's random source and stored; empty when there is none (and it
// could not be made).
QByteArray signatureKey(bool crear);

} // namespace qorv
