#pragma once
// The loads picker of the return screen: every load of the patient except
// the closed days (state 9), newest first, with its situation; a load whose
// preparer was deleted keeps its situation and stays listed. Sorting by a
// column title: after a descending sort the clicked column sorts
// ascending, otherwise descending. A picker opens newest first with no
// sort of its own chosen, so its first title click sorts descending.
// Preparer and validator show as the user names people log in with.
#include <QString>
#include <QVariantMap>

#include <vector>

namespace qorv {

class TDM;

// Sets `Preparador` and `Validador` of load rows (as TDM::Recargas gives
// them) to the `username` of the users `idUsuario` and `IdValidador`, as
// the lists of loads that name their users by login show them; empty for
// a user that is no longer there.
void ShowUsersByUsername(TDM& dm, std::vector<QVariantMap>& rows);

class LoadsPicker {
public:
    LoadsPicker(TDM& dm, int idPaciente);

    // The columns shown, in order, with their titles.
    static const std::vector<std::pair<QString, QString>>& Columns();

    const std::vector<QVariantMap>& rows() const { return m_rows; }
    // Sorts by `field`: ascending when the sort chosen last is descending
    // (whatever its column), otherwise descending.
    void sortBy(const QString& field);
    // The column of the sort chosen by a title click; empty while the
    // picker shows its loads newest first as it opened.
    QString sortField() const { return m_field; }
    bool descending() const { return m_descending; }

private:
    void sortRows();
    std::vector<QVariantMap> m_rows;
    QString m_field;
    bool m_descending = false;
};

} // namespace qorv
