#pragma once
// The two small dialogs of the label designer: TFPropiedades edits one
// element's properties (text or choice, font, colour, alignment, place and
// size, picture file, line form) through a properties record the designer
// fills before and reads after; TDlgSelecionLista shows rows of a code and a
// description and gives back the id of the row picked.
#include "app/ui/QorvForm.h"
#include "labels/LabelDesign.h"

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace qorv::labels {

// What the designer and the properties dialog exchange.
struct ElementProperties {
    int fontSize = 10; // line width for a line or box
    int alignment = 0; // 0 left, 1 right, 2 centred
    int top = 0, left = 0, height = 0, width = 0;
    QString fontName;
    QString dbText, litText, lsText, loText;
    QString picture; // the picture file of an "LO" element
    int dbIndex = -1, lsIndex = -1, loIndex = -1, formIndex = 0;
    bool bold = false;
    QString colour = QStringLiteral("clBlack"); // colour text
};

// The record of an element, and the element after the record is applied
// (by its kind: the text or choice, the picture file, the line form).
ElementProperties propertiesOf(const DesignElement& e);
void applyProperties(DesignElement& e, const ElementProperties& p);

class TFPropiedades : public TQorvDlgForm {
    Q_OBJECT
public:
    // `kind` decides which of the text, choice, picture and form fields show.
    TFPropiedades(ElementKind kind, ElementProperties& record, QWidget* parent = nullptr);

    QLineEdit* CText;
    QLineEdit* CFontSize;
    QComboBox* FontCombobox;
    QComboBox* ColorSmallCombo;
    QComboBox* CBold;
    QComboBox* CAlineacion;
    QLineEdit* ETop;
    QLineEdit* ELeft;
    QLineEdit* EAlto;
    QLineEdit* EAncho;
    QComboBox* CDB;
    QComboBox* CLs;
    QComboBox* CLo;
    QLineEdit* cPicture;
    QComboBox* CForma;
    QPushButton* btnAceptar;
    QPushButton* btnCancelar;

    // The picture file chooser (a file dialog by default).
    std::function<QString()> choosePicture;
    // The refusal shown for a field that is not a whole number.
    std::function<void(const QString&)> showError;

    // "ACEPTAR": every number is checked first; the record changes only
    // when all are whole numbers. False (the field named) otherwise.
    bool aceptar();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ElementKind m_kind;
    ElementProperties& m_record;
};

// The list-pick dialog over rows of id, code and description.
class TDlgSelecionLista : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgSelecionLista(const std::vector<StoredDesign>& rows, const QString& codeCaption, const QString& descCaption,
                      QWidget* parent = nullptr);

    bool modeNew = false;
    int IDSelected = -1;
    QLabel* LabelCode;
    QLabel* Labeldesc;
    QTableWidget* DBGrid1;
    QPushButton* btnSeleccionar;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pick();
    std::vector<StoredDesign> m_rows;
};

// Shows the rows and returns the id of the row picked, -1 when none (or,
// not modal, the dialog is left open and -1 returned).
int ShowDlgSelecionLista(const std::vector<StoredDesign>& rows, const QString& codeCaption, const QString& descCaption,
                         bool modal, QWidget* parent = nullptr);

} // namespace qorv::labels
