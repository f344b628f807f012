#pragma once
// What the patient treatment screen does, without its widgets: the list in
// its two views and two code views, the sort by a column, who may modify
// and delete, the deletion, the printed treatment, the related patients'
// warning, and the bookkeeping when the screen opens and closes (the view
// kept in the program's INI, a history version when the treatment changed).
#include "labels/Page.h"
#include "patients/TreatmentStore.h"

#include <QDate>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace qorv {

class TDM;

class PatientTreatment {
public:
    PatientTreatment(TDM& dm, int idPaciente);

    int idPaciente() const { return m_idPaciente; }
    // The view kept in the program's INI ([PREFERENCES] IVERCARGAS).
    static TreatmentView storedView();
    static void storeView(TreatmentView view);

    TreatmentView view = TreatmentView::Todos;
    bool grouping = false; // "Agrupaciones": codes and names of the groupings
    int iGrupoHomogeneo = 0;
    QDate today = QDate::currentDate();

    // CargarTratamiento: the rows for the view (sorted as last asked).
    void load();
    const std::vector<QVariantMap>& rows() const { return m_rows; }
    int rowOfLine(int id) const;
    int rowOfMedication(int idMedicamento) const;
    QDate nextLoad() const { return m_nextLoad; }

    // The grid's columns: CODIGO, MEDICAMENTO, F. INICIO, F. FIN, DOSIS,
    // MEDICO, CANTIDAD, as texts.
    static QStringList columnTitles();
    QString cellText(int row, int column) const;
    quint32 rowColour(int row) const;
    // A click on a title: ascending, the same title again descending.
    void sortBy(int column);
    int sortColumn() const { return m_sortColumn; }
    bool sortDescending() const { return m_sortDescending; }

    // Only administrators modify and delete lines.
    bool mayModify() const;
    // Deletes the line of `row` with its access-log row; false when it was
    // gone already (nothing written). The list is reloaded.
    bool deleteRow(int row);

    // The printed treatment of the list (its access-log row written).
    labels::Document print();

    // The warning text naming the related patients; empty when none.
    int relatedCount() const;
    QString relatedText() const;

    // The patient's stock-only layout (ITieneTrata 0) and his dates.
    bool stockOnly() const;
    QVariant fechaAlta() const;
    QVariant fechaBaja() const;

    // Closing: the view kept, a history version stored when the lines
    // changed (true when one was).
    bool close();
    // "HISTORICO": a version stored when the lines changed.
    bool storeVersion();

private:
    void sortRows();
    TDM& m_dm;
    int m_idPaciente;
    std::vector<QVariantMap> m_rows;
    QDate m_nextLoad;
    int m_sortColumn = -1;
    bool m_sortDescending = false;
};

} // namespace qorv
