/*
 * Hands a document to the desktop through a replaceable function and tells the user when that
 * fails. AbrirDocumento() calls the one function opener() holds, so what setDocumentOpener() puts
 * there serves every later call.
 */
#include "app/ui/OpenDocument.h"

#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/Log.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace qorv {

namespace {

bool openOnDesktop(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

DocumentOpener& opener()
{
    static DocumentOpener o = openOnDesktop;
    return o;
}

} // namespace

void setDocumentOpener(DocumentOpener o)
{
    // An empty function brings the desktop opener back, so there is always something to call.
    opener() = o ? std::move(o) : DocumentOpener(openOnDesktop);
}

bool AbrirDocumento(const QString& path)
{
    const QFileInfo info(path);
    // The tests run left to right: an empty path, a missing file or a folder never reaches the
    // opener.
    if (!path.isEmpty() && info.isFile() && opener()(QUrl::fromLocalFile(info.absoluteFilePath())))
        return true;
    LogWrite(QStringLiteral(": ERROR: document not opened: ") + path);
    MensajeAviso(Lng("MSG_DOCUMENTO_NO_ABIERTO", "NO SE HA PODIDO ABRIR EL DOCUMENTO ") + QDir::toNativeSeparators(path)
                 + Lng("MSG_DOCUMENTO_NO_ABIERTO2",
                       ". COMPRUEBE QUE EXISTE Y QUE HAY UN PROGRAMA PARA ABRIR ESTE TIPO DE FICHERO."));
    return false;
}

} // namespace qorv
