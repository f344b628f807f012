#pragma once
// A pack taken into a patient's stock (SustituirMedicamentoHomogeneo): the
// pack is picked and checked, the user's profile and the medication's
// homogeneous group are checked, the pharmacist decides under which
// medication the pack is recorded when the treatment uses another one of
// its group, the medication's data are completed when needed, a new
// treatment line is proposed when none covers the next load, and the stock
// row is written with the line's stock summary in one transaction. The
// dialogs it needs are handed in, so that tests answer them.
#include "patients/TreatmentChecks.h"

#include <QDate>
#include <QString>

#include <functional>

namespace qorv {

class TDM;
class TreatmentLineEditor;

// What the medication picker answered.
struct PickedPack {
    bool accepted = false;
    QString code; // the active ingredient when one was given, else the medication
    QString realCode; // the pack's medication
    QString lot;
    QString serial;
    QString expiry; // dd/MM/yyyy
};

// What the homogeneous replacement dialog is opened with, and its answer.
struct HomogeneousQuestion {
    QString caption;
    int idMedicamentoTra = 0;
    QString descMedicamentoTra;
    int idMedicamentoInt = 0;
    QString descMedicamentoInt;
    int idPaciente = 0;
};
struct HomogeneousAnswer {
    bool ok = false; // closed with OK (EJECUTAR or SALIR)
    int accion = 0; // 0 the treatment's medication; 1, 2 the pack's own
};

struct PackIntakeHooks {
    // The picker: addToStock, the expected code, expected-code check on.
    std::function<PickedPack(bool addToStock, const QString& expected)> pick;
    std::function<void(const QString&)> error;
    std::function<void(const QString&)> warning;
    std::function<HomogeneousAnswer(const HomogeneousQuestion&)> homogeneous;
    // The medication editor; true when saved.
    std::function<bool(int idMedicamento)> editMedication;
    // The treatment line editor on the new line filled here; true when saved.
    std::function<bool(TreatmentLineEditor&)> editNewLine;
    // The question of a line ending before the next load.
    AskNewTreatment askNewTreatment;
};

struct PackIntakeResult {
    bool ok = false;
    QString code; // the medication settled
    bool addToStock = false; // false when the homogeneous dialog was left without OK
    qint64 idInventario = 0; // the stock row written (0: none)
};

// `code`: the medication expected (empty: any); `allowNewTreatment`: a new
// line may be proposed (else the pack must be of the code's homogeneous
// group); `addToStock`: write the stock row.
PackIntakeResult SustituirMedicamentoHomogeneo(TDM& dm, const PackIntakeHooks& hooks, int idPaciente,
                                               const QString& code, bool allowNewTreatment, bool addToStock,
                                               const QDate& hoy = QDate::currentDate());

} // namespace qorv
