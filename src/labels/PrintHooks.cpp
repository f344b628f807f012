/*
 * Keeps the two callbacks that supply pictures this library cannot make itself, each in a
 * function-local static built on first use; pillPicture returns a null image while none is set,
 * whereas loadSignatureSource hands out the stored function itself, possibly empty.
 */
#include "labels/PrintHooks.h"

namespace qorv::labels {
namespace {

PillPictureSource& pillSource()
{
    static PillPictureSource s;
    return s;
}

LoadSignatureSource& signatureSource()
{
    static LoadSignatureSource s;
    return s;
}

} // namespace

void setPillPictureSource(PillPictureSource source)
{
    pillSource() = std::move(source);
}

QImage pillPicture(int idMedicamento, const QColor& fondo, int porcion, int escala, int blister)
{
    return pillSource() ? pillSource()(idMedicamento, fondo, porcion, escala, blister) : QImage();
}

void setLoadSignatureSource(LoadSignatureSource source)
{
    signatureSource() = std::move(source);
}

const LoadSignatureSource& loadSignatureSource()
{
    return signatureSource();
}

QString manipulatedSignatureText()
{
    return QStringLiteral("MANIPULADA");
}

} // namespace qorv::labels
