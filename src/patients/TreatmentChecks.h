#pragma once
// Whether a patient already has a treatment for a medication that reaches
// him from outside the treatment screen (a scanned pack, a dispensation, a
// proposed substitute), when his next load starts, and the move of his
// lines and stock from one medication to another. Values are bound.
#include <QDate>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace qorv {

class TDM;

// The start of the patient's next load: the day after the end of his load
// with the highest reference (any state), today without loads.
QDate SiguienteRefRecarga(TDM& dm, int idPaciente, const QDate& hoy = QDate::currentDate());

// Asked when lines of the medication end before the next load: the text of
// the question; true for yes (a new treatment may be made).
using AskNewTreatment = std::function<bool(const QString& question)>;

// True when an active line of the medication covers the next load start,
// or when the user declines a new treatment for lines that end before it.
bool HayTratamientoVigente(TDM& dm, int idPaciente, int idMedicamento, const AskNewTreatment& ask,
                           const QDate& hoy = QDate::currentDate());

// The medication of the patient's treatment (or stock) that covers
// `idMedicamento`: the same one, one written with its six-digit code, one
// of the same homogeneous group (IGrupoHomogeneo 0) or group of groups (1);
// the given id when none.
int ComprobarTratamientosMedicamento(TDM& dm, int idPaciente, int idMedicamento, const QString& grupo,
                                     int iGrupoHomogeneo, const QDate& hoy = QDate::currentDate());

// The same question asked of one patient for many medications (a care
// home's file compares every product of a resident): the patient's next
// load start, active lines and stock are read once, and each group once.
// The data must not change while it is in use.
class TreatmentCover {
public:
    TreatmentCover(TDM& dm, int idPaciente, const QDate& hoy = QDate::currentDate());
    // ComprobarTratamientosMedicamento's answer.
    int covering(int idMedicamento, const QString& grupo, int iGrupoHomogeneo);

private:
    QString groupOfGroups(const QString& grupo);
    std::optional<QString> medicationGroup(int idMedicamento);

    TDM& m_dm;
    int m_idPaciente;
    QDate m_next;
    std::vector<QVariantMap> m_lines;
    std::optional<std::vector<QVariantMap>> m_stock; // read at the first question that needs it
    QHash<QString, QString> m_groupOfGroups;
    QHash<int, std::optional<QString>> m_medicationGroup;
};

// The medication of an active line written with the six-digit code of
// `idMedicamento`; -99999 when none.
int TratamientoPorCodigoSeis(TDM& dm, int idPaciente, int idMedicamento);

// Moves the patient's lines and stock rows from `viejo` to `nuevo` in one
// transaction (the real medication of the stock rows stays). Before the
// move, when `nuevo` is in the catalogue but not complete, `completar` is
// called with it (the warning and the medication editor). Returns 0.
int ComprobarDatosMedicamento(TDM& dm, int idPaciente, int viejo, int nuevo,
                              const std::function<void(int idMedicamento)>& completar = {});

} // namespace qorv
