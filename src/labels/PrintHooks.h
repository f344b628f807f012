#pragma once
// What labels and reports print but cannot make themselves, because the
// code that makes it sits in a library above this one: the pill picture of
// a medication (the catalogue draws it) and the load's stored signatures
// checked against the records they bind (validation rebuilds the records).
// The program installs both at start; without them a layout prints the
// place empty, never a sample.
#include <QColor>
#include <QImage>
#include <QString>

#include <functional>

namespace qorv::labels {

using PillPictureSource =
    std::function<QImage(int idMedicamento, const QColor& fondo, int porcion, int escala, int blister)>;
void setPillPictureSource(PillPictureSource source);
// The medication's pill picture; null when none is installed or it has none.
QImage pillPicture(int idMedicamento, const QColor& fondo, int porcion, int escala, int blister);

// One stored signature as a print shows it.
struct PrintedSignature {
    bool present = false; // a signature is stored
    bool manipulated = false; // it does not verify against its record: "MANIPULADA" prints in its place
    QImage image; // the strokes (or the legacy note); null otherwise
    QString signer;
    // Printed as text in the signature's place, in readable type, instead
    // of a picture (a stored key that cannot be read).
    QString note = {};
};

struct LoadSignaturePrint {
    PrintedSignature preparacion, validacion, entrega;
};

// The load's three signatures; all absent when the load has none.
using LoadSignatureSource = std::function<LoadSignaturePrint(int idRecarga)>;
void setLoadSignatureSource(LoadSignatureSource source);
const LoadSignatureSource& loadSignatureSource();

// The text printed where a manipulated signature would be.
QString manipulatedSignatureText();

} // namespace qorv::labels
