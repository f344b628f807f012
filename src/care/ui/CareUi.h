#pragma once
// What the follow-up dialogs share: the table of screen openers they reach
// other subsystems' dialogs through, the messages of their checks, the
// deletion question, the patient treatment dialog as a line picker, and a
// grid on an in-memory table.
#include "app/ui/QorvForm.h"
#include "app/ui/QorvScreen.h"
#include "care/FollowUp.h"
#include "data/DataModule.h"

#include <exception>
#include <functional>
#include <initializer_list>

#include <QString>

class QMenu;
class QMenuBar;
class QAbstractItemView;
class QComboBox;
class QWidget;
class QDialog;

namespace qorv {

class ScreenOpeners;

// The table registerCareScreens was given (null before).
ScreenOpeners* careScreens();
void setCareScreens(ScreenOpeners* screens);

// Runs `f` on the data module. Without one, or when `f` throws, false; a
// failure goes to the application's error handler.
template <class F>
bool enBaseDeDatos(F&& f)
{
    if (!DM)
        return false;
    try {
        f(*DM);
        return true;
    } catch (const std::exception& e) {
        AppException(QString::fromUtf8(e.what()));
        return false;
    }
}

// Runs the save of a record the dialog edits. A record changed at another
// workstation since the dialog read it (nothing was saved) is told and
// `recargar` shows it as it now stands (false: it is gone); one removed
// there is told and the dialog closes. Other failures go to the application's error handler.
// True when saved.
bool guardarEdicion(QDialog* dialogo, const std::function<void(TDM&)>& guardar,
                    const std::function<bool(TDM&)>& recargar);

// Text of the current language.
QString osaTxt(const char* key, const char* spanish);

// Shows a failed check (nothing for a declined question) and puts the
// cursor on the child of `dialog` named by its focus.
void mostrarProblema(QWidget* dialog, const CareProblem& problem);
// "¿Estas seguro de querer borrar el registro seleccionado?" answered yes.
bool confirmarBorrado();

// The patient treatment dialog as a picker (current lines, or the version
// given); false when nothing was chosen or it is not available.
struct LineaElegida {
    int idSPD = 0;
    int idMedicamento = 0;
};
// `idLinea` > 0: the dialog opens standing on that line.
bool elegirLineaTratamiento(int idPaciente, const QString& version, LineaElegida* out, int idLinea = 0);
// The treatment dialog showing the patient's treatment (read only use).
void verTratamientoPaciente(int idPaciente, const QString& version, int idLinea = 0);

// "ALTA: dd/MM/yyyy   BAJA: dd/MM/yyyy" of the patient (empty when there is
// no such patient), the line the follow-up lists show beside their title.
QString textoAltaBaja(int idPaciente);

// The records' entries of a list in a menu of `bar` (actions "M"+name) and
// in the grid's pop-up (actions "P"+name), each running its routine; the
// pop-up is returned.
struct EntradaMenu {
    const char* name;
    const char* caption; // UTF-8
    std::function<void()> run;
};
QMenu* menusRegistros(QMenuBar* bar, const char* menuName, const QString& menuCaption, QAbstractItemView* grid,
                      std::initializer_list<EntradaMenu> entradas);
// A grid's pop-up (`popupName`) with its entries (actions `prefix`+name);
// a right click makes the row under the mouse current before it opens.
QMenu* popupRegistros(QAbstractItemView* grid, const char* popupName, const char* prefix,
                      std::initializer_list<EntradaMenu> entradas);
// The one-of choice of a combo box as checkable entries of `menu` (actions
// named in `names`), kept in step with the combo both ways.
void entradasEleccion(QMenu* menu, QComboBox* combo, std::initializer_list<const char*> names);

// A read-only grid on a MemTable; the hidden columns are those whose
// title starts with "-".
class CareGrid : public QorvGrid {
public:
    CareGrid(QWidget* parent, const char* name, MemTable* table);
    // Columns shown, with their titles, by field name; the rest hidden.
    void mostrarColumnas(const QList<QPair<QString, QString>>& columnas);
    void refrescar();
    MemTableModel* modelo() const { return m_model; }
    MemTable* tabla() const { return m_table; }
    // The current row's value of a field; Null when no row is current.
    QVariant valorActual(const QString& field) const;
    // Makes row `row` current, the last when the table has fewer (nothing
    // on an empty table): back on the row after a reload.
    void seleccionarFila(int row);
    // Each row in the colour of its problem's state (field "Estado").
    void colorearEstadoPrm();
    // Field `campo` takes what the other columns leave (not the widest
    // column, which a date and time may be), and a text longer than its
    // column goes on over the lines its row then takes.
    void textosEnteros(const QString& campo);
    // The record of the current row (its id in `idField`) edited by
    // `editar`, then `recargar` and back on the row; false when no row with
    // an id is current.
    bool editarActual(const QString& idField, const std::function<void(int id)>& editar,
                      const std::function<void()>& recargar);
    // The record of the current row deleted by `borrar` once the deletion
    // question is answered yes, then `recargar`; false when nothing went.
    bool borrarActual(const QString& idField, const std::function<void(TDM& dm, int id)>& borrar,
                      const std::function<void()>& recargar);

private:
    MemTable* m_table;
    MemTableModel* m_model;
    QList<QPair<QString, QString>> m_columnas;
    QString m_nombre; // the field that takes the rest, when one is named
};

} // namespace qorv
