#pragma once
// Documents (consents, help, exports, photographs) are opened by the program
// the desktop has for their type.
#include <QString>

#include <functional>

class QUrl;

namespace qorv {

// Hands `path` to the desktop. When nothing opens it (no program for its
// type, or the file is gone) the pharmacist is told which file could not be
// opened: a click that seems to do nothing reads as "the consent is not
// there". Returns whether it was opened.
bool AbrirDocumento(const QString& path);

// How documents are handed to the desktop; tests put their own in place.
using DocumentOpener = std::function<bool(const QUrl&)>;
void setDocumentOpener(DocumentOpener opener);

} // namespace qorv
