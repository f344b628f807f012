#pragma once
// What the care screens share: the output of their printed lists, and the
// take selector reached through the table of screen openers.
#include "labels/Page.h"

#include <QString>

class QWidget;

namespace qorv {

class ScreenOpeners;

// A printed list in the program's preview (print, PDF, spreadsheet, RTF).
void showCareReport(const labels::Document& doc, QWidget* parent);

// Opens a document of the pharmacy (a procedure, a consent template) with
// the desktop's viewer for its type: only office documents and templates
// (isOfficeDocumentName), never a file the desktop would run. False when
// the file is missing or of another kind.
bool isCareDocument(const QString& path);
bool openCareDocument(const QString& path);

// The take and day selector of a load (modal), when it is registered: the
// 28-cell answer, empty when cancelled or not available.
QString ShowDlgBorradoBlister(ScreenOpeners* screens, int idRecarga, int mode, QWidget* parent = nullptr);

} // namespace qorv
