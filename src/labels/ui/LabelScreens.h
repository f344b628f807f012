#pragma once
// The label and report entry points the other screens call, and their
// registration in the table of screen openers.
//
// Each entry point prints on the label printer (PrinterOutput) through the
// dispatch, with the wait cursor while it works and the common warning
// dialog for whatever it tells the user.
#include "labels/LabelDispatch.h"
#include "labels/ReportForm.h"

#include <functional>

class QComboBox;
class QWidget;

namespace qorv::labels {

// The labels of a load (after a load is saved, from the loads list, ...).
DispatchResult DespacharEtiquetasRecarga(int idRecarga, QWidget* parent = nullptr);
// The delivery printout of a load.
DispatchResult ImprimirListadoEtiquetasRecarga(int idRecarga, QWidget* parent = nullptr);
// The detailed summary of a load, printed or previewed.
DispatchResult ImprimirResumenCompletoRecarga(int idRecarga, bool preview, QWidget* parent = nullptr);
// Replaces the combo's items by the template list and empties its text.
void ListaPlantillasEtiquetas(QComboBox* combo);
// The patient list of the patients screen, in the preview.
void PrintPacientes(const QString& title, const ReportRows& rows, int kind, const QString& category,
                    QWidget* parent = nullptr);
// The validation screen's print choice: the chosen index, or -1 when cancelled.
int SeleccionarEtiqueta(QWidget* parent = nullptr);

// Registers the label screens in a table of screen openers: `add` receives
// each screen's name and the function that opens it (the tag is the load id
// where the screen prints a load).
using ScreenOpener = std::function<void(QWidget* parent, int tag)>;
using ScreenRegistrar = std::function<void(const QString& name, ScreenOpener open)>;
void registerLabelScreens(const ScreenRegistrar& add);

} // namespace qorv::labels
