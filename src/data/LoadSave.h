#pragma once
// Saving a filled load: the patient's load counter, the Recarga header with
// its yearly numbers and blister number, the preparation signature, the
// access-log row, the consumption of the patient's stock lot by lot (whole
// portions only), the treatment lines' stock counters, one RecargaLinea per
// medication, lot and dose text, the cell-use list and, for cloud patients,
// the outbox snapshot. All of it in one transaction: either the whole load
// is there afterwards or nothing of it is.
//
// A blistered line's CANTIDAD is the sum of its cell list (portions placed in
// cells, 0 when negative); a line outside the blister stores the tablets it
// stands for. A blistered dose supplied by several lots gets one line per
// lot holding the cells that lot filled (the first lot the first cells), so
// each line's cells times its portion are exactly what its lot gave:
// PastillasLinea (PatientStock.h) reads that back when stock is given back.
#include "data/LoadSaveSettings.h"
#include "data/Signature.h"
#include "machine/Recarga.h"

#include <QDate>
#include <QString>

#include <functional>

namespace qorv {

class TDM;

struct LoadSaveOptions {
    // The signature capture of the screen that saves; null: no signature
    // is asked for.
    SignatureRequest* firma = nullptr;
    // Settings; empty: read from the preferences.
    const LoadSettings* ajustes = nullptr;
    // Called before each step with its name ("contador", "cabecera",
    // "auditoria", "inventario", "lineas", "firma", "uso", "nube",
    // "commit"); a test throws from it to see that nothing stays.
    std::function<void(const QString& paso)> antesDePaso;
    // Called inside the transaction once every row of the load is written,
    // with its new idRecarga, just before the commit: what must hold the
    // load whenever the database does (a run's exchange file) is written
    // here. Throwing leaves nothing of the load.
    std::function<void(int idRecarga)> antesDeConfirmar;
    // Called after the commit when a cloud outbox row was written, so that
    // the background posting (its owner) posts at its next pass; empty:
    // the notice installed with setAvisoCargasPendientes (CloudOutbox.h).
    std::function<void()> avisoNube;
    // The patient the load is saved for when it is not the active one (a
    // load changed from a screen of another patient); 0: the active patient.
    int idPaciente = 0;
};

// Saves the load for the active patient (aRecarga.idPaciente when no patient
// is active) with start aDate and end aDateF. IValgrupohomo lets stock of
// another medication of the same homogeneous group supply a dose. Returns
// the new idRecarga (also stored in aRecarga.IDRecarga) or -1 with *error
// set: a load without doses, a dose whose medication is not in the
// catalogue, a planned lot that is no longer in the patient's stock, a load
// that was saved already (the same doses under the IDRecarga it got), or a
// database failure. On -1 nothing is written. A load object reused for the
// next blister (other doses) saves as a new load.
// What the preparation signature of a load binds. The pharmacist signs
// before the load is written, so the load has no number yet (idRecarga 0):
// the record is the patient, the start date and one line a dose with its
// medication, lot and cell counts, in the load's order.
SignedRecord preparationRecord(const TRecarga& aRecarga, qint64 idPaciente, const QDate& aDate);

int RecargaSave(TDM& dm, TRecarga& aRecarga, const QDate& aDate, const QDate& aDateF, bool IValgrupohomo,
                QString* error = nullptr, const LoadSaveOptions& opciones = {});

} // namespace qorv
