#pragma once
// TFEtiDiseno: the window in which the pharmacy draws its own labels. Fixed
// texts, data fields, medication lists, pictures and lines or boxes are
// placed on an A5 frame, moved and resized with the run-time selector, set
// in the properties dialog, stored under a code, opened, deleted, exported
// to and imported from .eti files, previewed and printed with load 1.
//
// The window only shows the design: names, checks, storage and files are
// the widget-free routines of labels/LabelDesign.h. Elements are child
// widgets of the canvas (a QLabel for texts, lists and pictures, a small
// shape widget for lines and boxes), each carrying its DesignElement.
// Positions are design pixels (1/96 inch) from the frame's corner.
#include "app/ui/QorvForm.h"
#include "labels/LabelDesign.h"

#include <QList>
#include <QPointer>

#include <array>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QScrollArea;
class QToolButton;

namespace qorv {
class TDM;
}

namespace qorv::labels {

class TSelectOnRunTime;

// What every element widget carries.
struct DesignElementHolder {
    virtual ~DesignElementHolder() = default;
    DesignElement element;
};
// The element of a widget of the canvas; null for any other widget.
DesignElement* designElementOf(QWidget* w);

class TFEtiDiseno : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TFEtiDiseno(TDM* dm, QWidget* parent = nullptr);
    ~TFEtiDiseno() override;

    int Current_Etiqueta = -1;
    bool HayEtiqueta = false;
    bool ISave = false;

    QLineEdit* eEtiCod;
    QLineEdit* EEtiDesc;
    QComboBox* COrientacion;
    QScrollArea* scroll;
    QWidget* Cuadroa5Canvas; // the canvas: grid, frame, guides and elements
    QLabel* TTNoBorrar;
    QLabel* captionFront; // "PEGATINA DELANTERA"
    QLabel* captionBack; // "PEGATINA TRASERA"
    std::array<QToolButton*, 6> kindButtons{}; // pointer, then the kinds 1 to 5
    QMenuBar* menu;
    QMenu* CampoPro;
    TSelectOnRunTime* SelectOnRunTime1;

    // What the window asks the user and the outside world; tests replace them.
    std::function<QString(bool save)> chooseFile; // an .eti file; empty: cancelled
    std::function<bool(const QString&)> confirm; // yes / no
    std::function<void(const QString&)> showError;
    std::function<void(const QString&)> showWarning;
    std::function<int(const std::vector<StoredDesign>&)> pickDesign; // the list dialog: an id or -1
    std::function<void(int designId, bool preview)> printTest; // the test label of load 1

    // The label frame on the canvas.
    QRect frameRect() const;
    // The elements in the order they were made or rebuilt.
    QList<QWidget*> elements() const;
    QWidget* element(const QString& name) const;
    // The design as the window shows it now.
    LabelDesign design() const;

    // The commands of the menus.
    void Nuevo();
    void Abrir();
    void Guardar();
    void Eliminar();
    void Importar();
    void Exportar();
    void TestLabel(bool preview);
    void chooseKind(int tag);
    void setOrientation(int index);
    void openProperties(QWidget* element);
    void deleteElement(QWidget* element);
    // Makes an element of `kind` with its corner at `canvasPos`.
    QWidget* createElement(ElementKind kind, const QPoint& canvasPos);

    // "Salir" and the close box: with changes, asks to save first.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool askToSave();
    bool validate();
    bool store();
    void LimpiarDiseno();
    void resetNew();
    // False when the design is not stored.
    bool load(int id);
    QWidget* makeWidget(const DesignElement& e);
    void showElement(QWidget* w);
    void syncGeometry(QWidget* w);
    bool moveByKey(int key, Qt::KeyboardModifiers mods);
    void layOutCanvas();

    TDM* m_dm;
    int m_counter = 0;
    int m_kind = 0;
    QList<QPointer<QWidget>> m_elements;
    QPointer<QWidget> m_menuElement;
    QByteArray m_storedAsRead; // the open design as read: see LabelDesign
    QByteArray m_shownAsRead;
};

} // namespace qorv::labels
