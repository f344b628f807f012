#pragma once
// The delivery dialog's logic: the patient's loads waiting for delivery (or
// for validation), finding one by a typed or scanned code, delivering it
// with the receiver's signature and the printouts offered afterwards, and
// the medications the patient's next load will lack.
#include "data/MemTable.h"
#include "labels/Page.h"
#include "validation/LoadAsShown.h"

#include <QDate>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <vector>

namespace qorv {

class SignatureRequest;
class TDM;

struct DeliveryHooks {
    // A question with two answers; 1 for the first.
    std::function<int(const QString& text, const QString& first, const QString& second)> ask;
    std::function<void(const QString&)> error;
    std::function<void(const QString&)> warning;
    // The load's delivery printout (the label subsystem's).
    std::function<void(int idRecarga)> printSummary;
    // The treatment changes, printed straight on the label printer.
    std::function<void(const labels::Document&)> printChanges;
    // The pharmacists' association exchange of a delivered load (province
    // 28); by default the day's exchange file is written, a failure shown
    // with `error` (the delivery stays saved).
    std::function<void(int idRecarga)> associationExchange;
};

// The association exchange of a delivered load (province 28), telling
// `error` why it could not be written.
std::function<void(int idRecarga)> AssociationExchangeOf(TDM& dm, std::function<void(const QString&)> error);

class DeliveryDesk {
public:
    DeliveryDesk(TDM& dm, int idPaciente, bool validacion, SignatureRequest* firma, DeliveryHooks hooks);

    bool validacion() const { return m_validacion; }
    int idPaciente() const { return m_idPaciente; }
    // The list: loads not delivered (and, validating, not validated), closed
    // days left out, newest first.
    std::vector<QVariantMap> loads() const;

    enum class Outcome { Nothing, Delivered, Refused, NotFound, WrongPatient, Failed, ChangedElsewhere };
    // ENTREGAR of a listed load. A load another workstation delivered or
    // changed since the list showed it is not delivered: the user is told
    // (ChangedElsewhere) and the list is to be read again.
    Outcome deliver(int idRecarga);
    // The code box (Enter, or a scan in delivery mode).
    Outcome deliverCode(const QString& code);
    // Profile 2 may neither deliver nor validate: false and the warning.
    bool allowed() const;

    // The next load's first day: the last load's date plus 7 days, today
    // when that is past or unknown.
    QDate nextLoadStart() const;
    // The pending list (IdMedicamento, Medicamento, Carga, Falta, Estado):
    // the next load's medications the stock does not cover; empty without
    // stock management or for a patient without stock control.
    const MemTable& pending() const { return m_pending; }
    void computePending();

private:
    QString caption() const;

    TDM& m_dm;
    int m_idPaciente = 0;
    bool m_validacion = false;
    SignatureRequest* m_firma = nullptr;
    DeliveryHooks m_hooks;
    MemTable m_pending;
    // Each listed load as the list showed it.
    mutable std::map<int, LoadAsShown> m_shown;
};

} // namespace qorv
