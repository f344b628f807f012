#pragma once
// The category list and the category menu: the menu docks one task screen
// of the category at a time (the load, the review, the delivery and return
// screens when they exist) and locks itself while a load runs.
#include "app/ui/QorvScreen.h"
#include "loading/category/CategoryMenu.h"

#include <QMap>

class QAction;
class QPushButton;
class QTableWidget;

class QToolButton;

namespace qorv {

class TCategoriaMenu : public QorvScreen {
    Q_OBJECT
public:
    explicit TCategoriaMenu(const ScreenContext& context, QWidget* parent = nullptr);
    QString vTitulo, IDCode, DescCategoria;
    QWidget* SV; // the side panel of the category buttons
    QToolButton* ImgMenu; // the picture that opens or closes it
    QWidget* PanelPantalla; // where the task screen docks
    QMap<CategoryAction, QPushButton*> buttons;
    QMenu* Tareas;
    QMenu* Archivo;
    // The action's screen, docked; refused for profile 2 but "Carga".
    void ejecutar(CategoryAction action);
    QWidget* dockedScreen() const;
    bool locked() const { return m_locked; }
    // Opened from the category list: leaving goes back to it, which is
    // still open behind the menu.
    bool volverALista = false;

public Q_SLOTS:
    void UI_BloquearPorcarga(bool lock);

protected:
    void closeScreen() override;

private:
    void cerrarPanel();
    QString m_dockedName;
    bool m_dockedValidacion = false;
    bool m_locked = false;
};

class TFormCategorias : public QorvScreen {
    Q_OBJECT
public:
    explicit TFormCategorias(const ScreenContext& context, QWidget* parent = nullptr);
    QTableWidget* DBGrid1;
    QPushButton* Nuevo;
    QPushButton* Editar;
    QPushButton* Borrar;
    // "COFGU" > "Importar categorias - planes": the association's category
    // file, offered in the province that file is for.
    QMenu* COFGU;
    QAction* ImportarCategorias;
    // "Categoria" > "Nuevo", "Editar", "Borrar" (also the grid's popup menu)
    // and "Archivo" > "Cerrar".
    QMenu* Categoria;
    QAction *Nuevo2, *Editar2, *Borrar2, *Cerrar1;
    void leer();
    // The import, then the list read again; false when it is not available.
    bool importarCategorias();
    // "Borrar": refused for a category a patient uses.
    bool BorrarClick();
    // A double click: the category's menu (AbrirCategoriaIdentificada).
    QWidget* abrirCategoria(int row);

protected:
    void showEvent(QShowEvent* event) override;
};

// Opens (or brings to the front) the menu of the data module's current
// category; the menu of another category is replaced unless it is locked.
QWidget* ShowCategoriaMenu(const ScreenContext& context);

} // namespace qorv
