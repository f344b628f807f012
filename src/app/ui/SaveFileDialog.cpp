/*
 * Runs a modal save dialog and returns the chosen path with its extension, or an empty string when
 * cancelled; a second function reports the written file.
 */
#include "app/ui/SaveFileDialog.h"

#include "app/ui/FileDialogs.h"
#include "app/ui/MessageDialogs.h"
#include "settings/GridExport.h"

namespace qorv {

QString PedirFicheroGuardar(QWidget* parent, const QString& title, const QString& suggested, const QString& filter,
                            const QString& suffix)
{
    ProgramFileDialog dlg(parent, title, suggested, filter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // Set before exec, so the dialog's replace question concerns the completed name: "list" with
    // "xlsx" becomes "list.xlsx".
    dlg.setDefaultSuffix(suffix);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    // The dialog adds the extension itself; a desktop's own dialog may not.
    return ConExtension(dlg.selectedFiles().constFirst(), suffix);
}

void MensajeFicheroGuardado(const QString& file)
{
    MensajeInformacion(TextoFicheroGuardado(file));
}

} // namespace qorv
