#pragma once
// The loads picker of the return screen: every load of the patient except
// the closed days (state 9), newest first, with its situation; a load whose
// preparer was deleted keeps its situation and stays listed. Sorting by a
// column title: descending, then ascending on the next click. The last
// sort chosen is kept for the life of the program: every picker opened
// afterwards starts sorted that way.
#include <QString>
#include <QVariantMap>

#include <vector>

namespace qorv {

class TDM;

class LoadsPicker {
public:
    LoadsPicker(TDM& dm, int idPaciente);

    // The columns shown, in order, with their titles.
    static const std::vector<std::pair<QString, QString>>& Columns();

    const std::vector<QVariantMap>& rows() const { return m_rows; }
    // Sorts by `field`: descending unless it is already sorted descending.
    void sortBy(const QString& field);
    QString sortField() const { return m_field; }
    bool descending() const { return m_descending; }
    // Back to newest first for the pickers opened from now on.
    static void forgetSort();

private:
    void sortRows();
    std::vector<QVariantMap> m_rows;
    QString m_field;
    bool m_descending = true;
};

} // namespace qorv
