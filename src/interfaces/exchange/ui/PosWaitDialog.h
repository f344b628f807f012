#pragma once
// The wait for the point-of-sale program with the screen alive: a progress
// dialog naming the program, with a cancel, while the program runs. The
// dispensation import calls these instead of the bare routines.
#include "interfaces/exchange/PointOfSale.h"

class QWidget;

namespace qorv {

// The wait for the point-of-sale program shown in a dialog with a cancel,
// from the screen's thread or from the import's worker (the dialog lives on
// the screen's thread; the worker only reads its cancel).
PosRunner posRunnerWithWaitDialog(QWidget* parent = nullptr);

// EjecutarProgramaInterfase with the wait shown and cancellable.
// `startedPid`, when given, gets the id of the process started (0: none).
PosWait EjecutarProgramaInterfaseConEspera(const PosSettings& settings, QWidget* parent = nullptr,
                                           qint64* startedPid = nullptr);

// ImportarVentasFarmacia with the wait shown and cancellable; the sales
// files already in the folder are stored even when the wait is cancelled.
PosImport ImportarVentasFarmaciaConEspera(TDM& dm, const PosSettings& settings, int idPaciente, const QString& desde,
                                          const QString& hasta, const QString& dni, QWidget* parent = nullptr,
                                          qint64* startedPid = nullptr);

} // namespace qorv
