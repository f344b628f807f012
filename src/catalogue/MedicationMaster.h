#pragma once
// The medication master screen's logic (TFormMedicamentos): the catalogue
// list with its name filter and manual view (the data module's
// FiltroMedicamentos and SoloMedicamentosManuales, so that they outlive the
// screen), the code locate, the sort by column title, the colours of the
// rows and the delete rules. The list is held in memory so that filtering
// keeps up with typing over a full national catalogue.
#include "catalogue/MedicationStore.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QString>

#include <vector>

namespace qorv {

class MedicationListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColCodigo, ColMedicamento, ColPVP, ColUnidades, ColumnCount };

    explicit MedicationListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void setHeaders(const QStringList& titles);

    // Reads the catalogue again and applies the filter and the sort.
    void reload(const MedicationStore& store);
    // The filter (display text beginning, any letter case) and the view.
    void setFilter(const QString& text, bool manualOnly);
    QString filterText() const { return m_filter; }
    bool manualOnly() const { return m_manualOnly; }
    // The sort: "<field> ASC" or "<field> DESC", empty for the stored order.
    void setSort(int column, bool descending);
    QString sortText() const;
    int sortColumn() const { return m_sortColumn; }

    // The visible row of a medication code, -1 when it is not shown.
    int rowOf(int idMedicamento) const;
    const MedicationListRow& rowAt(int row) const { return m_rows[m_visible[size_t(row)]]; }
    // The visible rows in order (printing).
    std::vector<MedicationListRow> visibleRows() const;

    // Font colours of defined rows: blue blisterable, green not.
    static QColor definedBlisterable() { return QColor(0, 0, 255); }
    static QColor definedNotBlisterable() { return QColor(0, 128, 0); }

private:
    void sortRows();
    void rebuild();

    std::vector<MedicationListRow> m_rows;
    std::vector<QString> m_upper; // display texts in upper case
    std::vector<int> m_order; // m_rows by the sort
    std::vector<int> m_visible; // m_order filtered
    QString m_filter;
    QString m_filterUpper;
    bool m_manualOnly = false;
    int m_sortColumn = -1;
    bool m_descending = false;
    QStringList m_titles;
};

// What "Borrar" may do with a medication.
enum class DeleteCheck { Allowed, NotManual, InUse };

class MedicationMaster {
public:
    explicit MedicationMaster(MedicationStore store);

    MedicationListModel& model() { return m_model; }
    const MedicationListModel& model() const { return m_model; }
    MedicationStore& store() { return m_store; }

    // Showing the screen: the all-medications view with filtering off (a
    // name filter text kept from before waits until the name box changes),
    // the catalogue read again; for the United Kingdom sorted by name and
    // description.
    void show(const QString& pais);
    void reload();

    bool manualView() const { return m_manual; }
    // The manual view filters (by the manual switch and the name filter
    // text); the all-medications view turns filtering off.
    void setManualView(bool manual);
    bool filtering() const { return m_filtering; }
    // Typing in the name box: the view again, the text, filtering on.
    void setNameFilter(const QString& text);
    // "Quitar Filtro": the name box emptied, as typing does.
    void clearFilter();

    // The visible row of a code typed as an integer, under whichever form of
    // it the catalogue holds (in Spain and Portugal a pack's seven-digit
    // national code finds the six-digit medicine, and the other way round);
    // -1 when the text is not an integer or no such medication is shown.
    int locate(const QString& codeText) const;
    // Title click: the opposite direction of the current sort ("ASC" after a
    // "DESC", "DESC" otherwise).
    void sortByColumn(int column);

    DeleteCheck checkDelete(int idMedicamento) const;
    QString deleteRefusal(DeleteCheck c) const;
    // Deletes after the question when the rules still allow it: another
    // workstation may have prescribed the medication while the question was
    // open, so they are checked again inside the deleting transaction. The
    // result is what that check found (nothing is deleted unless Allowed);
    // the list is read again.
    DeleteCheck remove(int idMedicamento);

private:
    void applyFilter();

    MedicationStore m_store;
    MedicationListModel m_model;
    bool m_manual = false;
    bool m_filtering = false;
    int m_pais = -1;
};

} // namespace qorv
