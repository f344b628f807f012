#pragma once
// Where an export is saved: the save dialog of one file type.
#include <QString>

class QWidget;

namespace qorv {

// Asks where to save a file of the type `suffix` ("xlsx") under `filter`
// ("Excel (*.xlsx)"), starting at `suggested`. A name typed without the
// extension gets it, and a file of the name it then has is replaced only
// when the pharmacist says so. Empty when cancelled.
QString PedirFicheroGuardar(QWidget* parent, const QString& title, const QString& suggested, const QString& filter,
                            const QString& suffix);

// Tells the pharmacist where a file was written.
void MensajeFicheroGuardado(const QString& file);

} // namespace qorv
