#pragma once
// The users screen: lists the users (super users left out, inactive ones in
// red) and lets an administrator add, edit and deactivate them and open the
// password policy; anyone may change the current user through the login.
// Built on the screen template (QorvScreen.h): the example every screen
// follows.
#include "app/ui/QorvScreen.h"
#include "data/MemTable.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;

namespace qorv {

class TFormUsuarios : public QorvScreen {
    Q_OBJECT
public:
    explicit TFormUsuarios(QWidget* parent = nullptr);
    explicit TFormUsuarios(const ScreenContext& context, QWidget* parent = nullptr);

    QorvGrid* DBGrid1;
    QLineEdit* edtUsuario;
    QLineEdit* edtNombre;
    QMenuBar* MainMenu;
    QMenu* PopupMenu;
    QToolButton* btnNuevo;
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
    // Puts each search field over its column, as wide as it.
    void placeSearchFields();

public Q_SLOTS:
    void NuevoClick();
    void EditarClick();
    void BorrarClick();
    void CambioUsuarioClick();
    void PreferenciasClick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeScreen() override;

private:
    void search(const QString& column, const QString& text);
    bool requireUserManager();
    MemTable m_users;
    MemTableModel* m_model;
    QLabel* m_titles[4];
    QWidget* m_searchBar;
};

// Opens the screen inside the main window (or `parent`) and returns it.
TFormUsuarios* ShowUsuarios(QWidget* parent);
// The same with what the opener hands in (the table of screen openers).
TFormUsuarios* ShowUsuarios(const ScreenContext& context);

} // namespace qorv
