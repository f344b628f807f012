#pragma once
// The template every screen follows: a TQorvForm with
// - the title band: the screen's menu at the left, its title, the help
//   button (the help topic of the screen's help context) and the exit
//   button, whose hint names what it closes ("SALIR <title>", translated);
// - the body below, where the screen lays out its fields and grids;
// - what the opener handed in (ScreenContext: data module, dispenser, current
//   patient, profile), so the screen reaches no global of its own;
// - the profile check of the actions a profile may not use;
// - translation and harvest, as every TQorvForm.
// Grids are QorvGrid views on models (TDM::queryModel, a MemTable's model):
// the screen refreshes the model, never fills cells one by one.
//
// The users screen (UsersScreen.h) is the example to copy.
#include "app/ui/QorvForm.h"
#include "app/ui/ScreenOpeners.h"

#include <QBrush>
#include <QTableView>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QMenu;
class QMenuBar;
class QToolButton;
class QVBoxLayout;

namespace qorv {

// A read-only grid on a model: whole-row selection, one row at a time. It
// reads back what it shows (export, tests) by row and column, and can style
// whole rows and retitle columns without touching the model.
class QorvGrid : public QTableView {
    Q_OBJECT
public:
    explicit QorvGrid(QWidget* parent = nullptr);

    // Shows `model` (not owned) through the grid's own styling layer.
    void setSourceModel(QAbstractItemModel* model);
    QAbstractItemModel* sourceModel() const;

    // The text colour of a row (the row as the model has it); unset: the
    // style's.
    void setRowForeground(std::function<QBrush(int row)> foreground);
    // Column titles shown instead of the model's, in column order.
    void setColumnTitles(const QStringList& titles);
    // The title of the column a title click sorted by in maroon, the one
    // sorted before back in the scheme's colour ($009A684E); -1: none
    // sorted, the titles as the style has them.
    void setSortedColumn(int column);
    int sortedColumn() const;

    int rowCount() const;
    // The current row, -1 when none.
    int currentRow() const;

    // What a cell shows.
    struct Cell {
        QString text() const { return m_text; }
        QBrush foreground() const { return m_foreground; }
        QString m_text;
        QBrush m_foreground;
    };
    std::optional<Cell> item(int row, int column) const;
    QVariant value(int row, int column, int role = Qt::DisplayRole) const;

private:
    class StyleLayer;
    StyleLayer* m_layer;
};

class QorvScreen : public TQorvForm {
    Q_OBJECT
public:
    // `objectName` is the screen's design name (its texts are kept under
    // it); `title` its caption; `helpContext` its help topic.
    QorvScreen(const ScreenContext& context, const QString& objectName, const QString& title, int helpContext,
               QWidget* parent = nullptr);

    const ScreenContext& context() const { return m_context; }

    QLabel* lblTitulo;
    QToolButton* btnAyuda;
    QToolButton* btnSalir;

public Q_SLOTS:
    // The exit button: closeScreen() and the screen is freed.
    void SalirClick();

protected:
    // The menu bar of the title band (made on first use).
    QMenuBar* menuBar();
    // The "Archivo" menu with its "Cerrar" (named `closeName`), which
    // leaves the screen as the exit button does.
    QMenu* addFileCloseMenu(const char* closeName);
    // The layout below the title band.
    QVBoxLayout* body() const { return m_body; }
    // True when `allowed`; otherwise shows `refusal` as an error and false.
    // Every path to a restricted action asks, not only its button.
    bool requireProfile(bool allowed, const QString& refusal);
    // What closing leaves behind: clear the screen's own state here. The
    // default does nothing.
    virtual void closeScreen() {}

    void showEvent(QShowEvent* event) override;

private:
    ScreenContext m_context;
    QMenuBar* m_menuBar = nullptr;
    QHBoxLayout* m_band;
    QVBoxLayout* m_body;
};

} // namespace qorv
