#pragma once
// What the catalogue's screens and dialogs offer the rest of the program:
// one show routine each, and the hooks they share (the machine's scanner,
// the printed list's destination).
#include "catalogue/CatalogueFiles.h"
#include "labels/Page.h"

#include <QString>
#include <QVariant>

#include <functional>

class QObject;
class QWidget;

namespace qorv {

class TFormMedicamentos;

// The medication master screen inside the main window (or `parent`).
TFormMedicamentos* ShowFormMedicamentos(QWidget* parent = nullptr);

// The medication editor on a medication of the catalogue, or for a new
// one; true when closed with "ACEPTAR" (the row is then stored). `id`
// receives the new medication's code. The dialog does not cover
// `keepClear` (the title of the screen it is opened from) where the main
// window leaves it room below it.
bool ShowMedicamentoEditar(int idMedicamento, bool modal = true, QWidget* keepClear = nullptr);
bool ShowMedicamentoNuevo(bool modal = true, int* id = nullptr, QWidget* keepClear = nullptr);

// The medication picker; see MedicationPicker for the values.
bool SelectMedicamento(bool addToStock, QString& code, QString& lot, QString& serial, QString& expiry,
                       QString& realCode, bool checkExpected);

// The GTIN codes of a medication; true when closed with "ACEPTAR".
bool ShowMedicamentoGtin(int idMedicamento, const QString& description);

// The single-value dialog: `value` is the box's text on "ACEPTAR", the
// initial text otherwise.
bool EditField(const QString& caption, const QString& label, const QString& initial, QString& value);

// The date dialog: the variants hold a dd/MM/yyyy text or Null.
bool SelectFecha(const QString& caption, const QString& label, const QString& endLabel, bool acceptEmpty,
                 QVariant& startDate, QVariant& endDate);

// The loading dialog: -1 the medication file, 0, 3 and 9 the barcode file
// of Spain, the United Kingdom and the U.S.A.
CatalogueLoadReport ShowDlgLOADMedicamentos(int country, const QString& file);

// The medicines agency's information of a national code (Spain only).
void ConsultarCIMA(const QString& code);

// --- Shared hooks ----------------------------------------------------------------

// The machine's scanner: codes go to `handler` of `owner` while it is the
// one hooked. Unhooking by another owner changes nothing.
void hookMachineBarcode(QObject* owner, std::function<void(const QString&)> handler);
void unhookMachineBarcode(QObject* owner);
bool machineBarcodeHookedBy(const QObject* owner);
// What a scan from the machine does now (tests use it as the scanner).
void deliverMachineBarcode(const QString& code);

// Where the printed list of medications goes: `output` when the screen was
// handed one, else the program's preview.
using CatalogueReportOutput = std::function<bool(const labels::Document&)>;
bool outputCatalogueReport(const labels::Document& doc, const CatalogueReportOutput& output = {});

// Installs the desktop's browser as the opener of the agency's documents.
void registerCatalogueUi();

} // namespace qorv
