/*
 * Shared helpers for the care screens: saving a dialog's edits, showing problems, building record
 * menus, opening the treatment dialog, and the grid the lists use. CareGrid shows a MemTable it
 * does not own, so a screen reloads the table and then calls refrescar to bring model, titles and
 * column order into line. editarActual and borrarActual wrap the cycle of reading the current
 * row's id, acting on it and reloading. Screens are opened by name through the one pointer set by
 * setCareScreens, which stays null until registration.
 */
#include "care/ui/CareUi.h"
#include "app/ui/GridColumns.h"

#include "app/ui/ListingParts.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "care/CareListings.h"
#include "care/FollowUp.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace qorv {
namespace {
ScreenOpeners* g_careScreens = nullptr;
}

ScreenOpeners* careScreens()
{
    return g_careScreens;
}

void setCareScreens(ScreenOpeners* screens)
{
    g_careScreens = screens;
}

QString osaTxt(const char* key, const char* spanish)
{
    return Lng(QLatin1String(key), QString::fromUtf8(spanish));
}

// True means saved, and the caller may close the dialog. A refused save shows its message, then
// reloads the row so the user sees its present values. Other errors leave the dialog open with
// what was typed.
bool guardarEdicion(QDialog* dialogo, const std::function<void(TDM&)>& guardar,
                    const std::function<bool(TDM&)>& recargar)
{
    if (!DM)
        return false;
    try {
        guardar(*DM);
        return true;
    } catch (const RowEditRefused& r) {
        MensajeAviso(r.message());
        // Stays false when the row was deleted or the reload could not show it; the dialog is then
        // closed, since it has nothing left to edit.
        bool mostrado = false;
        if (!r.deleted())
            enBaseDeDatos([&](TDM& dm) { mostrado = recargar(dm); });
        if (!mostrado)
            dialogo->reject();
        return false;
    } catch (const std::exception& e) {
        AppException(QString::fromUtf8(e.what()));
        return false;
    }
}

// The two parts are independent: a problem without a key shows no message but can still move the
// focus. focus has to match the widget's objectName, otherwise the focus stays where it is.
void mostrarProblema(QWidget* dialog, const CareProblem& problem)
{
    if (!problem.key.isEmpty())
        MensajeError(problem.message());
    if (!dialog || problem.focus.isEmpty())
        return;
    if (auto* w = dialog->findChild<QWidget*>(problem.focus))
        w->setFocus();
}

QMenu* popupRegistros(QAbstractItemView* grid, const char* popupName, const char* prefix,
                      std::initializer_list<EntradaMenu> entradas)
{
    auto* popup = new QMenu(grid);
    popup->setObjectName(QLatin1String(popupName));
    // The prefix keeps action names apart: entry "Nuevo" with prefix "P" becomes "PNuevo". With
    // the grid as receiver, the connections end when it is destroyed.
    for (const EntradaMenu& e : entradas)
        QObject::connect(namedAction(popup, (QByteArray(prefix) + e.name).constData(), QString::fromUtf8(e.caption)),
                         &QAction::triggered, grid, e.run);
    // The row under the mouse becomes current first, so that an entry acts
    // on the row that was clicked, not on one chosen before.
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(grid, &QWidget::customContextMenuRequested, popup, [grid, popup](const QPoint& p) {
        const QModelIndex at = grid->indexAt(p);
        // A click below the last row gives an invalid index and leaves the current row as it was.
        if (at.isValid())
            grid->setCurrentIndex(at);
        // The position comes in viewport coordinates, so it is mapped from the viewport; mapping
        // from the grid would shift the menu by its headers.
        popup->popup(grid->viewport()->mapToGlobal(p));
    });
    return popup;
}

// Each entry appears twice, as "M" + name in the menu bar and as "P" + name in the context menu.
// The returned menu is the context one.
QMenu* menusRegistros(QMenuBar* bar, const char* menuName, const QString& menuCaption, QAbstractItemView* grid,
                      std::initializer_list<EntradaMenu> entradas)
{
    QMenu* menu = namedMenu(bar, menuName, menuCaption);
    for (const EntradaMenu& e : entradas)
        QObject::connect(namedAction(menu, (QByteArray("M") + e.name).constData(), QString::fromUtf8(e.caption)),
                         &QAction::triggered, grid, e.run);
    return popupRegistros(grid, "PopupMenu1", "P", entradas);
}

// Entries take their captions from the combo by position, so the combo has to be filled first and
// names given in the order of its items.
void entradasEleccion(QMenu* menu, QComboBox* combo, std::initializer_list<const char*> names)
{
    auto* grupo = new QActionGroup(menu);
    int i = 0;
    for (const char* name : names) {
        QAction* a = namedAction(menu, name, combo->itemText(i));
        a->setCheckable(true);
        a->setChecked(i == combo->currentIndex());
        grupo->addAction(a);
        QObject::connect(a, &QAction::triggered, combo, [combo, i] { combo->setCurrentIndex(i); });
        // Keeps the tick right when the combo is changed directly. setChecked does not emit
        // triggered, so the two connections cannot call each other in a loop.
        QObject::connect(combo, &QComboBox::currentIndexChanged, a, [a, i](int now) { a->setChecked(now == i); });
        ++i;
    }
}

bool confirmarBorrado()
{
    return Confirmar(PreguntaBorrarRegistro()) == kAnswerYes;
}

// Empty when no such patient is found. An invalid date prints as empty text, leaving nothing after
// its label.
QString textoAltaBaja(int idPaciente)
{
    QString out;
    enBaseDeDatos([&](TDM& dm) {
        const auto rows = dm.rows(
            QStringLiteral("SELECT FechaAlta AS FechaAlta, FechaBaja AS FechaBaja FROM Paciente WHERE idPaciente = :p"),
            {{QStringLiteral("p"), idPaciente}});
        if (!rows.empty())
            out = QStringLiteral("ALTA: %1   BAJA: %2")
                      .arg(dbToDate(rows.front().value(QStringLiteral("FechaAlta")))
                               .toString(QStringLiteral("dd/MM/yyyy")),
                           dbToDate(rows.front().value(QStringLiteral("FechaBaja")))
                               .toString(QStringLiteral("dd/MM/yyyy")));
    });
    return out;
}

// Returns false when the dialog is not registered or was not accepted, and out then keeps its old
// values. out may be null when the choice does not matter.
bool elegirLineaTratamiento(int idPaciente, const QString& version, LineaElegida* out, int idLinea)
{
    ScreenOpeners* screens = careScreens();
    if (!screens || !screens->contains(screenname::PatientTreatmentDialog))
        return false;
    QVariantMap result;
    ScreenContext c = screens->context();
    // The dialog gets the line as text: idLinea 12 becomes "12", while 0 or less becomes an empty
    // text, meaning no line. result is a local map, so it is valid for the dialog just until this
    // function returns.
    c.arguments = {{QStringLiteral("idPaciente"), idPaciente},
                   {QStringLiteral("version"), version},
                   {QStringLiteral("idLinea"), idLinea > 0 ? QString::number(idLinea) : QString()},
                   {QStringLiteral("tipoOpen"), 0},
                   {QStringLiteral("result"), QVariant::fromValue(&result)}};
    screens->open(screenname::PatientTreatmentDialog, c);
    if (!result.value(QStringLiteral("accepted")).toBool())
        return false;
    if (out) {
        out->idSPD = result.value(QStringLiteral("ID")).toInt();
        out->idMedicamento = result.value(QStringLiteral("IDMedicamento")).toInt();
    }
    return true;
}

// Runs the same dialog and drops whatever was chosen.
void verTratamientoPaciente(int idPaciente, const QString& version, int idLinea)
{
    elegirLineaTratamiento(idPaciente, version, nullptr, idLinea);
}

// The model is a child of the grid and goes with it, while the table stays the screen's.
CareGrid::CareGrid(QWidget* parent, const char* name, MemTable* table)
    : QorvGrid(parent)
    , m_table(table)
    , m_model(new MemTableModel(table, this))
{
    setObjectName(QLatin1String(name));
    setSourceModel(m_model);
    horizontalHeader()->setStretchLastSection(true);
    // Numbers (analysis limits and results) read as their boxes and charts
    // take and show them: in the program's number format.
    setLocale(FormatoNumerosCuidado());
}

void CareGrid::mostrarColumnas(const QList<QPair<QString, QString>>& columnas)
{
    m_columnas = columnas;
    refrescar();
}

void CareGrid::refrescar()
{
    // The language may have changed since the grid was made.
    setLocale(FormatoNumerosCuidado());
    m_model->refresh();
    // Without a column list the table's own fields are shown as they come.
    if (m_columnas.isEmpty())
        return;
    QStringList titulos;
    for (int c = 0; c < m_table->fieldCount(); ++c) {
        QString titulo;
        bool visible = false;
        // Names are compared without regard to case. Fields that are not listed are hidden but
        // still get a title, because titulos needs one entry per table field to stay aligned.
        for (const auto& col : m_columnas)
            if (col.first.compare(m_table->field(c).name, Qt::CaseInsensitive) == 0) {
                titulo = col.second;
                visible = true;
            }
        titulos << (visible ? titulo : m_table->field(c).name);
        setColumnHidden(c, !visible);
    }
    setColumnTitles(titulos);
    // Shown in the order given.
    for (int i = 0; i < m_columnas.size(); ++i) {
        // The visual index is read anew for each column because earlier moves shift the rest. With
        // fields id, Estado, Fecha and the list Fecha, Estado, the first move gives Fecha, id,
        // Estado and the second Fecha, Estado, id.
        const int logical = m_table->fieldIndex(m_columnas[i].first);
        if (logical >= 0)
            horizontalHeader()->moveSection(horizontalHeader()->visualIndex(logical), i);
    }
    // Dates, codes and states as wide as they read, the widest text (or
    // the field named) taking what is left (the one rule of the grids).
    fitGridColumns(this, m_nombre.isEmpty() ? -1 : m_table->fieldIndex(m_nombre));
}

void CareGrid::textosEnteros(const QString& campo)
{
    // Set before refrescar, which reads it to choose the field that takes the spare width.
    m_nombre = campo;
    if (!m_columnas.isEmpty())
        refrescar();
    wrapGridTexts(this);
}

// Without a current row the result is an invalid QVariant, whose toInt is 0; editarActual and
// borrarActual rely on that to do nothing.
QVariant CareGrid::valorActual(const QString& field) const
{
    const int row = currentRow();
    if (row < 0 || row >= m_table->rowCount())
        return QVariant();
    return m_table->value(row, field);
}

void CareGrid::colorearEstadoPrm()
{
    // Estado is looked up by row at each call, so the colours follow a reloaded table. An empty
    // brush stands for no special colour.
    setRowForeground([this](int row) {
        const QColor c = ColorEstadoPrm(m_table->value(row, QStringLiteral("Estado")));
        return c.isValid() ? QBrush(c) : QBrush();
    });
}

void CareGrid::seleccionarFila(int row)
{
    // Needed before the clamp, whose upper bound would be -1 on an empty table, below the lower
    // one. With 5 rows, row 9 becomes 4 and -1 becomes 0.
    if (m_table->rowCount() == 0)
        return;
    selectRow(std::clamp(row, 0, m_table->rowCount() - 1));
}

bool CareGrid::editarActual(const QString& idField, const std::function<void(int id)>& editar,
                            const std::function<void()>& recargar)
{
    const int id = valorActual(idField).toInt();
    // Read before the reload, which may lose the current row. The position is restored, not the
    // record, so a changed sort order can put another record there.
    const int row = currentRow();
    if (id <= 0)
        return false;
    editar(id);
    recargar();
    seleccionarFila(row);
    return true;
}

bool CareGrid::borrarActual(const QString& idField, const std::function<void(TDM& dm, int id)>& borrar,
                            const std::function<void()>& recargar)
{
    const int id = valorActual(idField).toInt();
    // The id is checked first, so the user is not asked to confirm when no row is current. A true
    // result means the deletion was confirmed.
    if (id <= 0 || !confirmarBorrado())
        return false;
    enBaseDeDatos([&](TDM& dm) { borrar(dm, id); });
    recargar();
    return true;
}

} // namespace qorv
