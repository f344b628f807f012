#pragma once
// The picker of one patient among several that a name matched.
#include "app/ui/QorvForm.h"
#include "data/MemTable.h"

class QPushButton;
class QTableView;

namespace qorv {

class TDlgSelecionPaciente : public TQorvDlgForm {
    Q_OBJECT
public:
    // Shows a copy of `list` (Idpaciente, RefPaciente, Nombre), first row current.
    explicit TDlgSelecionPaciente(const MemTable& list, QWidget* parent = nullptr);

    QTableView* DBGrid1;
    QPushButton* Aceptar;
    QString idpaciente; // the chosen patient number, empty until chosen

    void AceptarClick();

private:
    MemTable m_list;
    MemTableModel* m_model;
};

// SelectPaciente: shows the picker modally; the chosen patient number as
// text (the data module's current patient is then that one), empty when
// nothing was chosen.
QString SelectPaciente(const MemTable& list);

} // namespace qorv
