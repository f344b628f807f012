#pragma once
// "INTRODUCIR RECETA": one prescription of the current patient. The codes
// and the lists stay in step; ACEPTAR checks and stores it, and stays open
// with the reason when it cannot.
#include "app/ui/QorvForm.h"

#include <QVariantMap>

#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace qorv {

class DateField;

class TDlgReceta : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgReceta(int idPaciente, QWidget* parent = nullptr);

    // The keys of the two lists; 0 when nothing is chosen.
    int claveMedicamento() const;
    int clavePrincipio() const;
    void aceptar();

    QLineEdit* EDTCodigo1;
    QComboBox* DBLookupComboBox1;
    QLineEdit* edtCodPA;
    QComboBox* DBLookupComboBox2;
    QLineEdit* edtMedico;
    DateField* edtFecha;
    QPushButton* Aceptar;
    QPushButton* Cancelar;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill(QComboBox* box, bool principios);
    int m_idPaciente = 0;
    // A typed code that no list holds (0 when none): it counts as a choice
    // and is refused by name when saved.
    int m_codigoTecleado = 0;
    int m_principioTecleado = 0;
};

// Shows the dialog for the current patient; true when a prescription was stored.
bool ShowDlgReceta(QWidget* parent = nullptr);

} // namespace qorv
