#pragma once
// The loads picker of the return screen: the patient's loads, newest
// first, modified ones in blue with their picture, every title and value
// whole; a title click sorts by that column.
#include "app/ui/QorvForm.h"
#include "validation/LoadsPicker.h"

class QPushButton;
class QTableWidget;

namespace qorv {

class TdlgCargasPaciente : public TQorvDlgForm {
    Q_OBJECT
public:
    TdlgCargasPaciente(TDM& dm, int idPaciente, QWidget* parent = nullptr);
    QTableWidget* DBGrid1;
    QPushButton* Aceptar;
    QPushButton* Cancelar;
    // The chosen load; 0 when none.
    int chosen() const;
    LoadsPicker& picker() { return m_picker; }

public Q_SLOTS:
    void DBGrid1TitleClick(int column);

private:
    void fill();
    void markSortedTitle();
    // The field a column shows (the first: the changed-load flag).
    static QString fieldOfColumn(int column);
    LoadsPicker m_picker;
};

// ElegirCarga: the load chosen in the picker, 0 when cancelled.
int ElegirCarga(TDM& dm, int idPaciente, QWidget* parent = nullptr);

} // namespace qorv
