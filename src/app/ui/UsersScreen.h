#pragma once
// The users screen: lists the users (super users left out, inactive ones in
// red) and lets an administrator add, edit and deactivate them and open the
// password policy; anyone may change the current user through the login.
#include "app/ui/QorvForm.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QTableWidget;
class QToolButton;

namespace qorv {

class TFormUsuarios : public TQorvForm {
    Q_OBJECT
public:
    explicit TFormUsuarios(QWidget* parent = nullptr);

    QTableWidget* DBGrid1;
    QLineEdit* edtUsuario;
    QLineEdit* edtNombre;
    QMenuBar* MainMenu;
    QMenu* PopupMenu;
    QToolButton* btnNuevo;
    QToolButton* btnAyuda;
    QToolButton* btnSalir;
    QAction* actNuevo;
    QAction* actEditar;
    QAction* actBorrar;
    QAction* actCambioUsuario;
    QAction* actPreferencias;
    QAction* actCerrar;

    // Re-reads the list, keeping the current user row when it is still there.
    void Refrescar();
    // idUsuario of the current grid row, 0 when none.
    int currentId() const;
    void selectId(int id);

public Q_SLOTS:
    void NuevoClick();
    void EditarClick();
    void BorrarClick();
    void CambioUsuarioClick();
    void PreferenciasClick();
    void SalirClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void search(int column, const QString& text);
    QLabel* m_titles[4];
};

// Opens the screen inside the main window (or `parent`) and returns it.
TFormUsuarios* ShowUsuarios(QWidget* parent);

} // namespace qorv
