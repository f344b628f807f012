#pragma once
// The queries of the patient screens on the data module's connection: the
// patient list with its filters and sort, the duplicate checks of the
// record, deactivation, deletion and what a deletion must keep.
#include "data/MemTable.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace qorv {

class TDM;

// The patient list's filters: the activity selector's index ("No", "Si",
// "Todos"), the category code (none: every category) and a name fragment
// matched anywhere in the name, its "'", "%" and "_" as themselves.
struct PatientListFilter {
    enum Activity { Inactive = 0, Active = 1, All = 2 };
    int activity = Active;
    std::optional<int> codCategoria;
    QString nombre;
};

// Sort of the list: a column of the grid (refPaciente, Nombre, DNI,
// ActivoText, CategoriaText, Telefono); empty keeps the patient number's order.
struct PatientListSort {
    QString column;
    bool descending = false;
};

class PatientStore {
public:
    explicit PatientStore(TDM& dm)
        : m_dm(dm)
    {
    }

    // The fields of a list row.
    static QStringList listFields();
    // Every patient the filter lets through, leaving out the patients of a
    // hidden category: idPaciente, refPaciente, Nombre, DNI, ActivoText,
    // CategoriaText, Telefono, Iactivo, FechaBaja, CodCategoria.
    MemTable list(const PatientListFilter& filter, const PatientListSort& sort = {}) const;
    // A sort column of the grid, or empty when `column` is none of them.
    static QString sortColumn(const QString& column);

    // The whole Paciente row; empty when there is none.
    QVariantMap row(int idPaciente) const;
    // Another patient than `idPaciente` (0: none excluded) has exactly this
    // text (letter case included) in `column` (DNI or refPaciente).
    bool taken(const QString& column, const QString& value, int idPaciente = 0) const;
    // Patients other than this one (by id, else by reference) that use the
    // care-home number, within the category when one is given.
    int careHomeNumberUses(const QString& idPaResi, int idPaciente, const QString& refPaciente,
                           const QVariant& codCategoria) const;
    // A care-home category row's defaults: Direccion, Email, Telefono, Medico
    // when its ITipoCategoria is 1, else empty.
    QVariantMap careHomeDefaults(int codCategoria) const;

    int loadCount(int idPaciente) const;
    int treatmentLineCount(int idPaciente) const;

    // Deactivation ("Baja") of a patient whose FechaBaja is empty: Iactivo 0,
    // FechaBaja today, and with `deleteStock` the stock rows too, in one
    // transaction. Reactivation ("Alta") otherwise: Iactivo 1, no FechaBaja.
    // A pseudonymised patient (Iactivo 2) stays as it is. Returns whether
    // the patient is active afterwards; nullopt when nothing was changed.
    std::optional<bool> toggleActive(int idPaciente, bool deleteStock) const;
    // Whether the toggle deactivates (FechaBaja empty), reactivates, or the
    // row cannot be toggled (missing or pseudonymised).
    enum class Toggle { Deactivate, Reactivate, None };
    Toggle toggleKind(int idPaciente) const;

    // Removes a patient that has neither loads nor treatment lines: its
    // treatment history, stock and row, and the access-log row (kind eBaja,
    // `accion` as its text), in one transaction. The folder is left to the
    // caller (it goes to the trash once the rows are gone). False when the
    // patient has loads or treatment lines, or is not there, or a week of
    // it is in course (then `refusal` gets deletionRefusal's text).
    bool deletePatient(int idPaciente, const QString& accion, QString* refusal = nullptr) const;

    // While a week of the patient is in course at a desk, a category run or
    // a console (held by the patient's id, or by its reference), the
    // patient is neither deleted nor pseudonymised: that blister is on a
    // machine. The refusal naming where, or empty. Read on the caller's
    // write transaction.
    QString deletionRefusal(int idPaciente) const;
    // What a deletion keeps of the patient `row`: its reference and its
    // identity number, as fingerprints only, so that a load file naming
    // them later never makes the person again. Call in the deleting
    // transaction, before the row changes.
    void rememberDeleted(const QVariantMap& row) const;

private:
    TDM& m_dm;
};

// The access-log row of an operation on a patient, on the calling thread's
// main connection (inside the caller's transaction when there is one):
// the data module's current user, the patient's number.
void RegistrarLopdPaciente(TDM& dm, int idPaciente, const QString& accion, int operacion);

} // namespace qorv
