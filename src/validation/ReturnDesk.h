#pragma once
// The return screen's logic: which load is shown, what came back in each
// of its 29 slots, the return date and reasons, and when all of it is
// checked and stored. Every change is stored at once (check, save, reload),
// as the screen shows the load again from the database after each one.
#include "data/MemTable.h"
#include "validation/Adherence.h"
#include "validation/LoadLife.h"

#include <QDate>
#include <QString>
#include <QVariantMap>

#include <array>
#include <functional>
#include <vector>

namespace qorv {

class TDM;

// The questions and messages a desk may need; the screen shows the
// program's dialogs, tests answer them.
struct DeskPrompts {
    std::function<bool(const QString&)> confirm;
    std::function<void(const QString&)> error;
    std::function<void(const QString&)> warning;
};

// A cell's marker: 1 returned by hand here, 2 reported not taken by the app
// or a device, 3 both.
enum ReturnMarker { MarkNone = 0, MarkHand = 1, MarkDevice = 2, MarkBoth = 3 };
// "MANUAL", "DIGITAL", "MANUAL + DIGITAL"; empty for no marker.
QString MarkerHint(int marker);

class ReturnDesk {
public:
    ReturnDesk(TDM& dm, int idPaciente, DeskPrompts prompts);

    // The load shown first: the patient's newest load not returned, else the
    // newest. Closed days (state 9) are never shown.
    bool openFirst();
    // Shows load `idRecarga` of the patient (UIInit). False when not found.
    bool show(int idRecarga);
    // A screen fixed to one load goes back to it after every search.
    void fixTo(int idRecarga) { m_fixed = idRecarga; }

    enum class Found { Shown, Refused, PatientNotFound, LoadNotFound, WrongPatient };
    // The reference box: a label code, a blister code text (switching to its
    // patient) or a load reference. Checks and saves the load shown first.
    Found find(const QString& text);
    // The same for a code from the dispenser's scanner: a label of another
    // patient is refused with the wrong-patient error.
    Found scanned(const QString& code);
    // The loads picker's choice.
    Found choose(int idRecarga);

    // ValidarRetorno: the checks before a save.
    bool validate();
    // GuardarRetorno of the load shown (when it was found): only when this
    // desk changed its return. False, with a warning and the load shown
    // anew, when another workstation changed that return since this desk
    // read it: nothing of this desk's is then written.
    bool save();

    // A cell click's outcomes: the take dialog accepted (`lines`, `count`),
    // or BORRAR of a returned cell. Both store at once.
    void setTake(int slot, const QStringList& lines, double count);
    void clearTake(int slot);
    // RETORNAR, the undo, and the profile checks of the screen's buttons
    // (printing and the photograph): false and a warning for profile 2.
    bool retornar();
    bool undo();
    bool allowed();

    // --- What the screen shows
    int idPaciente() const { return m_idPaciente; }
    int idRecarga() const { return m_idRecarga; }
    bool loaded() const { return m_exists; }
    const QVariantMap& row() const { return m_row; }
    QString reference; // the reference box
    QString fechaText; // the return date as shown; empty: no date
    QString motivo, prm, intervencion;
    bool hayCambios = false;
    // The pharmacists' association exchange of a returned load (province
    // 28), after each save of a changed return (a cell, the reason, the
    // date of RETORNAR); by default the day's exchange file, a failure shown
    // as an error (the return stays saved).
    std::function<void(int idRecarga)> associationExchange;
    const ReturnSlot& slot(int s) const { return m_slots[size_t(s)]; }
    int marker(int s) const { return m_markers[size_t(s)]; }
    // The cell's medications (IdMedicamento, Medicamento, Cantidad, Porciones).
    const MemTable& cell(int s) const { return m_cells[size_t(s - 1)]; }
    // The portions the cell holds; a cell reacts to clicks only when not 0.
    double portions(int s) const;
    QString countText(int s) const;
    // The part tablets among the slot's pieces ("½", ...; empty for whole).
    QString parts(int s) const;
    // The count label's hint: one line per medication of the cell.
    QString countHint(int s) const;
    int toma() const;
    QDate fechaInicio() const;
    // The figures under the blister: the hand marks merged with the device
    // list, the extra take counted; none while the load is neither returned
    // nor read by a device (a helper's marks alone give no figure).
    std::optional<BlisterFigures> figures();
    // The threshold the figures are judged against: the patient's own, else
    // the program's.
    int threshold();
    bool roundSevenByThree() const;

private:
    bool preSearch();
    ReturnInput shown() const;
    bool showByReference(int idPaciente, const QString& ref);
    bool selectPatient(int idPaciente);
    void afterCellChange();
    Found reloadCurrent();

    TDM& m_dm;
    LoadLifeStore m_store;
    int m_idPaciente = 0;
    DeskPrompts m_prompts;
    int m_idRecarga = 0;
    int m_fixed = -1;
    bool m_exists = false;
    QVariantMap m_row;
    std::array<ReturnSlot, kSlots + 1> m_slots{};
    ReturnInput m_read; // the return as this desk last read it
    LoadAsShown m_shownLoad; // the load whose cells it shows, as it read them
    std::array<int, kSlots + 1> m_markers{};
    std::vector<MemTable> m_cells;
};

} // namespace qorv
