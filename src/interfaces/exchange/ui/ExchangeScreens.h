#pragma once
// Registration of the exchange screens in the table of screen openers, and
// the file picker they share (tests put their own).
#include "labels/Page.h"

#include <QString>

#include <functional>

namespace qorv {

class ScreenOpeners;

// "ExportarPaciente", "DlgOpcionesImp", "ImportarFicheroInterfase",
// "DlgInterfaceResidencias", "ImportarResiplus" (argument "categoria": that
// category's care-home file imported and printed), "DlgPacienteResidenciaList" and
// "ImprimirInterResidencias" (arguments "categoria" and "soloCambios"); the
// wholesaler's connection test of the interface settings.
void registerExchangeScreens(ScreenOpeners& screens);

// The existing file the user picks (caption, name filter); empty: none.
using ExchangeFileChooser = std::function<QString(const QString& caption, const QString& filter)>;
void setExchangeFileChooser(ExchangeFileChooser chooser);
QString chooseExchangeFile(const QString& caption, const QString& filter);

// Where a printed interface goes: by default the program's preview (tests
// put their own).
void setExchangeReportOutput(std::function<bool(const labels::Document&)> output);
bool outputExchangeReport(const labels::Document& doc);

} // namespace qorv
