#pragma once
// The ICD-10 picker: a fragment of the code or of the description filters
// the list (the last edit typed decides), the description's fragment is
// highlighted in yellow (grey on the selected row); ACEPTAR or a double
// click chooses. An administrator imports a national edition here.
#include "app/ui/QorvForm.h"
#include "care/Cie10Store.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace qorv {

class TDlgSelectCIE10 : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgSelectCIE10(QWidget* parent = nullptr);

    QLineEdit* EdtCod;
    QLineEdit* EdtDesc;
    QTableView* DBGrid1;
    QLabel* LVacia; // the list is empty: how to get one
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;
    QPushButton* btnImportar; // administrators only

    // The chosen row's code and description (after ACEPTAR).
    QString CODCIE() const;
    QString DESCCIE() const;
    // The rows shown now.
    const std::vector<Cie10Fila>& filas() const;
    // Filters on a field by a fragment (what typing in an edit does).
    void filtrar(Cie10Campo campo, const QString& fragmento);
    // Imports a file into the list (the button asks for the file).
    void importar(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mostrar(std::vector<Cie10Fila> filas);
    class Modelo;
    Modelo* m_modelo;
};

// Shows the picker; true with the chosen code and description.
bool SeleccionarCie10(QWidget* parent, QString* codigo, QString* descripcion);

} // namespace qorv
