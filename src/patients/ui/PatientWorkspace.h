#pragma once
// The patient workspace: every screen of one patient in one place, a side
// menu of actions and a panel in which one of the patient's screens is
// shown at a time. One workspace per patient; they sit as tabs of one
// screen of the main window, and the tab in front is the data module's
// current patient.
#include "app/ui/QorvForm.h"
#include "data/MemTable.h"
#include "patients/WorkspaceRules.h"

#include <QMap>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QToolButton;

namespace qorv {

class TMenuPaciente : public TQorvForm {
    Q_OBJECT
public:
    explicit TMenuPaciente(QWidget* parent = nullptr);
    ~TMenuPaciente() override;

    QString vTitulo;
    QString IDCode;
    QString IDPaciente;
    QString NombrePaciente;

    QFrame* Panel1;
    QLabel* Label1;
    QLabel* imgMenu;
    QLabel* LNombre;
    QToolButton* image1;
    QFrame* SV;
    // The side list's scroller: the list scrolls where it does not fit.
    QScrollArea* SVScroll;
    QWidget* PanelPantalla;
    QMenuBar* MainMenu1;
    QMenu* Archivo;
    QMenu* MenuPaciente;
    QMenu* Salud1;
    QAction* acCerrar;
    QMap<PatientAction, QPushButton*> buttons;
    QMap<PatientAction, QAction*> actions;

    // Shows the action's screen in the panel (after the profile check).
    void ejecutar(PatientAction action);
    // The screen in the panel now, null when none.
    QWidget* hostedScreen() const;
    QString hostedName() const { return m_hostedName; }
    // Disables (true) or enables the side menu, the exit and the "Paciente"
    // and "Archivo" menus while a hosted screen runs a load. Hosted screens
    // of other parts reach it by name on the workspace that hosts them
    // (QMetaObject::invokeMethod), without this header.
    Q_INVOKABLE void UI_BloquearPorcarga(bool lock);
    // CambiarPacienteMenu: a hosted screen that switched to another patient
    // (a return screen reading another patient's code) re-points the
    // workspace of the previous patient to the data module's current
    // patient: its ids, name, reference, caption and tab. False (nothing
    // changed) when this workspace is not the previous patient's. Reached by
    // name, as UI_BloquearPorcarga is.
    Q_INVOKABLE bool CambiarPacienteMenu(const QString& anterior);
    bool bloqueado() const { return m_locked; }
    // Applies the profile and follow-up rules to the side menu and menus.
    void aplicarPerfil();
    void cerrar();

    // Shows the data module's current patient: ids, name, reference,
    // caption and, once it is a tab, the tab's text.
    void mostrarPacienteActual();
    QString tabText() const;

    // The picture in the top bar: a click opens or closes the side menu.
    void alternarMenuLateral();
    bool menuLateralAbierto() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cerrarPanel();
    void fitSideList();
    // False when the screen shown holds changes the pharmacist chose to
    // stay with; saved or discarded ones let it go.
    bool puedeDejarPanel();
    QString m_hostedName;
    bool m_locked = false;
};

// The screen that holds the open workspaces as tabs.
class TMenusPaciente : public TQorvForm {
    Q_OBJECT
public:
    explicit TMenusPaciente(QWidget* parent = nullptr);
    QTabWidget* Workspaces;
    TMenuPaciente* workspaceOf(const QString& idCode) const;
    QList<TMenuPaciente*> workspaces() const;
};

// AbrirMenuPaciente: opens, or brings back, the workspace of the data
// module's current patient.
TMenuPaciente* AbrirMenuPaciente();
// AbrirPacienteIdentificado: finds the patient `identifier` names (as the
// start screen does, nine digits being a reference) and opens its
// workspace; false after a warning or a cancelled choice.
bool AbrirPacienteIdentificado(const QString& identifier);
// MostrarHijoExistente for workspaces: brings the patient's workspace to the
// front; false when it is not open.
bool MostrarHijoExistente(const QString& idCode);
// The workspace made last (null when closed).
TMenuPaciente* MenuPacienteActual();

} // namespace qorv
