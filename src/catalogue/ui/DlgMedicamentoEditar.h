#pragma once
// The medication editor (TDlgMedicamentoEditar): completes a medication of
// the catalogue or creates one. A thin view over MedicationEditor.
#include "app/ui/QorvForm.h"
#include "catalogue/MedicationEditor.h"

#include <QMap>
#include <QPointer>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qorv {

class ChoiceShape;
class ColourSwatch;

class TDlgMedicamentoEditar : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgMedicamentoEditar(QWidget* parent = nullptr);

    bool openEdit(int idMedicamento);
    void openNew();
    MedicationEditor& editor() { return m_editor; }

    QLineEdit *edtCodigo, *edtPVP, *edtNombre, *edtDescripcion, *edtDescUsuario, *edtUnidades, *EdtTexto, *DESCNOSPD,
        *edtForma, *edtColor;
    ChoiceShape *QorvSi, *QorvNo, *PASi, *PANo, *Comprimido, *Capsula;
    QMap<EditorShape, ChoiceShape*> shapes;
    QMap<EditorColour, ChoiceShape*> colours;
    ChoiceShape *Grande, *Mediano, *Pequeno, *Ranura, *Ranura2, *BICAPA;
    ColourSwatch *ColorI, *ColorD, *Colort;
    QPushButton* btnLink;
    QComboBox* IdMedagru;
    QFrame *PanelPA, *PanelDetalle, *DetNoSpd, *GrupoHomo, *PGTIN, *PInfo;
    QLabel* ImgPasti;
    QFrame* StatusBar1;
    QLabel* StatusText;
    QPushButton *btnGtin, *btnInfo, *btnAceptar;

    // Brings every box and choice in line with the editor.
    void refresh();
    // A widget of the window below that the dialog leaves uncovered where
    // there is room for it below that widget.
    void setKeepClear(QWidget* w);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void afterClick();
    // Resizes to what the shown panels need and keeps the dialog in view.
    void keepInView();
    void place();
    void chooseSwatch(EditorSwatch which);
    void aceptar();

    MedicationEditor m_editor;
    bool m_refreshing = false;
    // The size the dialog was last shown or placed at.
    QSize m_placedSize;
    QPointer<QWidget> m_keepClear;
    bool m_placing = false;
};

} // namespace qorv
