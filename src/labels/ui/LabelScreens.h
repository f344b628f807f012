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
// With `heldPreviews`, a preview is added there instead of shown.
// With `runPrinter`, the printer question is the run's: asked once.
DispatchResult DespacharEtiquetasRecarga(int idRecarga, QWidget* parent = nullptr,
                                         std::vector<Document>* heldPreviews = nullptr,
                                         RunPrinterAnswer* runPrinter = nullptr);
// The delivery printout of a load.
DispatchResult ImprimirListadoEtiquetasRecarga(int idRecarga, QWidget* parent = nullptr);
// The detailed summary of a load, printed or previewed.
DispatchResult ImprimirResumenCompletoRecarga(int idRecarga, bool preview, QWidget* parent = nullptr);
// One layout of a load (the validation screen's print choice).
DispatchResult ImprimirLayoutRecarga(int idRecarga, const LayoutCall& call, QWidget* parent = nullptr);
// Replaces the combo's items by the template list and empties its text.
void ListaPlantillasEtiquetas(QComboBox* combo);
// The patient list of the patients screen, in the preview.
void PrintPacientes(const QString& title, const ReportRows& rows, int kind, const QString& category,
                    QWidget* parent = nullptr);
// The validation screen's print choice: the chosen index, or -1 when cancelled.
int SeleccionarEtiqueta(QWidget* parent = nullptr);

} // namespace qorv::labels

namespace qorv {

class ScreenOpeners;

// The label screens in the table of screen openers. Each prints or asks
// modally and returns null once it has run.
// - screenname::LabelsOfLoad: the labels of the load given as argument
//   "idRecarga" (DespacharEtiquetasRecarga); with "heldPreviews" (a
//   std::vector<labels::Document>*) a preview is added there, not shown;
//   with "runPrinter" (a labels::RunPrinterAnswer*) the printer question is
//   answered by the run's one answer.
// - screenname::LabelPrinterForRun: before a run of label prints, the
//   printer question when the label printer is not set or not installed,
//   answered into the argument "runPrinter" (a labels::RunPrinterAnswer*).
// - screenname::DeliveryPrintout: the delivery printout of "idRecarga".
// - screenname::LoadSummary: the detailed summary of "idRecarga", previewed
//   unless the argument "preview" is false.
// - screenname::LabelLayoutOfLoad: the layout named by argument "routine"
//   of "idRecarga", with the arguments "preview" and "withLabelBlock".
// - screenname::LabelPositions: the label-sheet position dialog, returned
//   unshown (see ScreenNames.h for its arguments and result).
// - screenname::SelectLabel: the validation screen's print choice; the
//   chosen index is written to the integer that the argument "result" points
//   at (a QVariant holding an int*), -1 when cancelled.
// - screenname::LabelTemplates: fills the combo of argument "combo".
// - screenname::RegistersReport, screenname::MarChart: the registers list
//   and the administration chart in the preview (see ScreenNames.h).
// - screenname::PrintoutTidy: removes the old printout files (start-up).
// - screenname::LabelDesigner: the label designer, modal.
// - screenname::LabelTest: the test label of the template of argument
//   "template".
void registerLabelScreens(ScreenOpeners& screens);

} // namespace qorv
