#pragma once
// What happens to a filled load once it is stored: delivered, returned slot
// by slot, returned by category or from the scanning app, and the undo of a
// return. Each write is one transaction, so a failure part-way leaves the
// load and its returned slots exactly as they were.
#include "validation/LoadAsShown.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <optional>

namespace qorv {

class TDM;

// Slots of a blister: 1..28 the cells ((day - 1) * 4 + take), 29 the extra
// take printed in the centre.
inline constexpr int kSlots = 29;

// The reason, problem and intervention lists of the return screen.
const QStringList& ReturnReasons();
const QStringList& ReturnPrmList();
const QStringList& ReturnInterventions();

// A stored reason from the text shown ("CAMBIO TRATAMIENTO#", "OTROS#typed"),
// and the text to show for a stored one.
QString CodeReturnReason(const QString& shown, const QStringList& list);
QString ShownReturnReason(const QString& stored);

// Quantities in the returned-slot lines are written with a decimal comma
// whatever the locale (the stored rows are shared with programs that read
// them that way) and read back with either separator.
QString ReturnQuantityText(double quantity);
std::optional<double> ReadReturnQuantity(const QString& text);

// One medication that came back in a slot: "|id|name|quantity".
struct ReturnedMedication {
    int idMedicamento = 0;
    QString medicamento;
    double cantidad = 0;
};
QString ReturnedMedicationLine(const ReturnedMedication& m);
// Null when the line is not a medication line (does not begin with "|").
std::optional<ReturnedMedication> ParseReturnedMedicationLine(const QString& line);
// A medication's label text without its fraction prefix "(1/2) " and the like.
QString WithoutFractionPrefix(const QString& name);

// What one slot holds on the return screen.
struct ReturnSlot {
    bool activa = false;
    double comprimidos = 0;
    // Medication lines ("|..."), then the comment's lines.
    QStringList lineas;
};

struct ReturnInput {
    std::array<ReturnSlot, kSlots + 1> tomas{}; // index 1..29
    std::optional<QDate> fecha; // the return date; none: not returned yet
    QString motivo, prm, intervencion; // as shown
};

// Whether two returns of a load say the same: the same slots returned with
// the same pill counts and lines, the same date and reasons.
bool SameReturn(const ReturnInput& a, const ReturnInput& b);

// What a save of the return screen found.
// PatientRemoved: the load's patient was deleted or pseudonymised at
// another workstation meanwhile (TextoPacienteEliminado says so).
enum class ReturnSaved { Saved, ChangedElsewhere, LoadChangedElsewhere, NotFound, PatientRemoved };

// "dd/MM/yyyy" day text of a slot, as the return list and report show it:
// "LUNES DESAYUNO" ... "DOMINGO NOCHE", "TOMA EXTRA" for slot 29 (empty on
// the report). A single-take load (`toma` 1..4) gives the slot's date and
// the take instead.
QString SlotDayText(int slot, int toma, const QDate& fechaInicio, bool extraTakeText);

// Every write below is refused (PatientRemoved, or false, or nothing) for a
// load whose patient is gone or pseudonymised, read inside its transaction:
// nothing more is written for that patient.
enum class CategoryReturn { Returned, AlreadyReturned, NotFound, PatientRemoved };
enum class CategoryDelivery { Delivered, AlreadyDelivered, NotFound, PatientRemoved };
enum class DeliverySaved { Delivered, ChangedElsewhere, NotFound, PatientRemoved };

class LoadLifeStore {
public:
    explicit LoadLifeStore(TDM& dm)
        : m_dm(dm)
    {
    }

    // The Recarga row; empty when there is none.
    QVariantMap load(int idRecarga);
    // The returned-slot rows of a load, in slot order.
    std::vector<QVariantMap> returnedSlots(int idRecarga);

    // Stores the return shown on the return screen: the slot rows replace
    // the old ones, the counts are written, and with a date the date, the
    // coded reasons and both 28-cell lists. A save without a date never
    // clears a stored date. Profile 2 may record what came back but never
    // sets the return date or the reasons. False when there is no such load.
    bool saveReturn(int idRecarga, const ReturnInput& input, int perfil);
    // The same, for a desk that read the return as `read`: when what is
    // stored is no longer that (another workstation recorded a return
    // meanwhile), nothing is written. Read inside the write transaction.
    // With `shown`, the load itself (its lines) must still read as the desk
    // showed it too (LoadChangedElsewhere).
    ReturnSaved saveReturnOver(int idRecarga, const ReturnInput& input, const ReturnInput& read, int perfil,
                               const LoadAsShown& shown = {});
    // The return as stored: the returned slots (lines as written), the date
    // and the reasons as the screen shows them.
    ReturnInput storedReturn(int idRecarga);

    // The undo of a return: slot rows deleted, date cleared, counts 0,
    // reasons and return list emptied. The use list and the device readings
    // stay. Refused (false) for profile 2, for a load that does not exist
    // and for one whose patient is removed.
    bool undoReturn(int idRecarga, int perfil);

    // The delivery: FechaEntrega = `dia` and the delivery signature, in one
    // transaction. An empty signature never replaces a stored one. False
    // when there is no such load.
    bool deliver(int idRecarga, const QDate& dia, const QString& firmaEntrega);
    // The delivery of a load as a screen showed it (`shown`): written only
    // while, in the same transaction, the load still reads so and is not
    // delivered; otherwise nothing is written.
    DeliverySaved deliverAsShown(int idRecarga, const QDate& dia, const QString& firmaEntrega,
                                 const LoadAsShown& shown);
    // The delivery signature stored for a load (empty when none).
    QString storedDeliverySignature(int idRecarga);
    // A batch's delivery: as deliver(), but a load delivered meanwhile
    // (elsewhere) keeps its date and signature, read in the same transaction.
    CategoryDelivery deliverByCategory(int idRecarga, const QDate& dia, const QString& firmaEntrega);

    // The category return: the date (today when `fecha` is invalid); the
    // slot rows stay and give the counts and the return list (the marks a
    // helper recorded count from then on); without rows a list already set
    // is recomputed and none is made (unknown, not 100 %). A load returned
    // meanwhile is left as it is.
    CategoryReturn returnByCategory(int idRecarga, const QDate& fecha);

    // The scanning app's return of (patient, load number): the device list,
    // its date, and the return date when none is stored. Nothing for an
    // empty list or a load not found.
    bool appReturn(int idPaciente, int refRecarga, const QString& deviceList, const QDate& hoy);

private:
    ReturnSaved writeReturn(int idRecarga, const ReturnInput& input, const ReturnInput* read, int perfil,
                            const LoadAsShown& shown);

    TDM& m_dm;
};

} // namespace qorv
