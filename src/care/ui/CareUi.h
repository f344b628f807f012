#pragma once
// What the care screens share: the output of their printed lists, and the
// take selector reached through the table of screen openers.
#include "labels/Page.h"

#include <QString>

class QWidget;

namespace qorv {

class ScreenOpeners;

// A printed list as a PDF opened in the desktop's viewer (print from there).
void showCareReport(const labels::Document& doc, QWidget* parent);

// The take and day selector of a load (modal), when it is registered: the
// 28-cell answer, empty when cancelled or not available.
QString ShowDlgBorradoBlister(ScreenOpeners* screens, int idRecarga, int mode, QWidget* parent = nullptr);

} // namespace qorv
