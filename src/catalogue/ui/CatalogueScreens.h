#pragma once
// The catalogue's screens in the table of screen openers.
//
// - screenname::Medicamentos: the medication master screen inside the main
//   window (the main window's "Medicamentos" menu entry).
// - screenname::Necesidades: the needs screen inside the main window (the
//   patient list's "Necesidades").
// - screenname::MedicamentoEditar: the medication editor, modal, argument
//   "idMedicamento"; returns null after it ran.
// - screenname::MedicamentoNuevo: the editor for a new medication, modal.
// - screenname::MedicamentoGtin: the GTIN codes, modal, arguments
//   "idMedicamento" and "descripcion".
// - screenname::MedicamentoCima: the medicines agency lookup, modal,
//   argument "codigo" (Spain only).
// - screenname::MedicamentoCargar: the loading dialog, modal, arguments
//   "country" (-1 the medication file, 0, 3, 9 a barcode file) and "file".
// - screenname::EditField, screenname::SelectFecha,
//   screenname::SelectMedicamento: the single-value dialog, the date dialog
//   and the medication picker, modal. Their answer goes to the QVariantMap
//   that the argument "result" points at (a QVariant holding a
//   QVariantMap*), with "accepted" (bool) and:
//   EditField (arguments "caption", "label", "initial"): "value";
//   SelectFecha ("caption", "label", "endLabel", "acceptEmpty", "start",
//   "end"): "start", "end" (dd/MM/yyyy texts or Null);
//   SelectMedicamento ("addToStock", "code", "checkExpected"): "code",
//   "realCode", "lot", "serial", "expiry".
// Registering also hands the agency's documents the desktop's browser.
namespace qorv {

class ScreenOpeners;
struct BarcodeFileHooks;

void registerCatalogueScreens(ScreenOpeners& screens);

// What the start-up's medication file check needs of the catalogue (the
// barcode table test and the loading dialog); src/main hands it to the
// start-up.
BarcodeFileHooks catalogueBarcodeFileHooks();

} // namespace qorv
