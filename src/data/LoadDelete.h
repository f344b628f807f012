#pragma once
// Taking a load back out of the records: whole, or only the cells chosen in
// the take selector. The stock its blistered lines took goes back (each
// tablet once: a cell's pills go back to the lot that filled it), the
// treatment lines' counters follow, the patient's last-load marks move back
// when it was the latest load, and a load that goes entirely takes its
// signature row, its returned-cell rows and its unsent cloud snapshots with
// it. Each operation is one transaction.
#include <QString>
#include <QVariant>

#include <functional>

namespace qorv {

class TDM;

using DeleteStepReport = std::function<void(const QString& paso)>;

// The load as the caller saw it when the deletion was chosen (a list read
// earlier): its delivery and return dates. Given, the deletion reads the
// load again inside its transaction and refuses, with *error naming the
// change, when the load is gone or was delivered, returned or had its
// delivery undone since.
struct CargaVista {
    QVariant fechaEntrega;
    QVariant fechaRetornado;
};

// Deletes the load. False (nothing changed) when no load has that id or the
// database fails (*error set).
bool BorrarCarga(TDM& dm, int IdCarga, QString* error = nullptr, const DeleteStepReport& antesDePaso = {},
                 const CargaVista* vista = nullptr);

// Removes the cells marked "1" (or missing) in the 28-cell list PosoElimi
// from every blistered line; lines left without pills, or every touched
// blistered line when ForzarBorradoBlister is set, are deleted; the load's
// use list and dates follow; with no blistered line left the whole load goes.
bool BorrarCargaParcial(TDM& dm, int IdCarga, const QString& PosoElimi, bool ForzarBorradoBlister,
                        QString* error = nullptr, const DeleteStepReport& antesDePaso = {},
                        const CargaVista* vista = nullptr);

} // namespace qorv
