/*
 * Supplies a table view with its own colouring and title layer, and the base screen with a title
 * band, a menu bar, help and a way out. The grid's view is attached once to a proxy layer, and
 * source models are swapped beneath it, so row colours, titles and the sorted mark outlive a
 * change of model. A screen's constructor builds the band and an empty body layout for derived
 * screens to fill. The exit button and the Cerrar menu action both end in SalirClick(), which
 * chooses how to close from where the screen is hosted.
 */
#include "app/ui/QorvScreen.h"
#include "app/ui/FormCaptions.h"
#include "app/ui/OpenDocument.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "data/DataModule.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <typeindex>

namespace qorv {

// --- Grid -----------------------------------------------------------------------

class QorvGrid::StyleLayer : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Gets a source model row. An empty function, or a returned brush with style Qt::NoBrush,
    // leaves the cell to the source's own colour.
    std::function<QBrush(int row)> foreground;
    // Replaces the source's headers by position: with two titles, sections 0 and 1 use them and
    // section 2 falls back to the source.
    QStringList titles;
    // Column drawn as sorted; -1 means none, and the headers then keep the source's colours.
    int sorted = -1;

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::ForegroundRole && foreground && index.isValid()) {
            const QBrush brush = foreground(mapToSource(index).row());
            if (brush.style() != Qt::NoBrush)
                return brush;
        }
        return QIdentityProxyModel::data(index, role);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            const QVariant title = section >= 0 && section < titles.size()
                ? QVariant(titles.at(section))
                : QIdentityProxyModel::headerData(section, orientation, role);
            // Only text goes through the translation; a number or an invalid value from the
            // source's header is handed on as it is.
            if (title.typeId() != QMetaType::QString)
                return title;
            // As the language file translates the grid's titles.
            return shownColumnTitle(this, title.toString());
        }
        // With sorted = 2, section 2 is dark red and the rest take the blue-grey 78, 104, 154
        // (0x4E, 0x68, 0x9A).
        if (orientation == Qt::Horizontal && role == Qt::ForegroundRole && sorted >= 0)
            return QBrush(section == sorted ? QColor(0x80, 0, 0) : QColor(0x4E, 0x68, 0x9A));
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
    void changed()
    {
        // An empty model has no valid corner cells to name in dataChanged, so only the header is
        // announced then.
        if (rowCount() > 0 && columnCount() > 0)
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, qMax(0, columnCount() - 1));
    }
};

QorvGrid::QorvGrid(QWidget* parent)
    : QTableView(parent)
    , m_layer(new StyleLayer(this))
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setVisible(false);
    QTableView::setModel(m_layer);
}

// The proxy does not take ownership: the caller keeps the model alive while the grid shows it.
void QorvGrid::setSourceModel(QAbstractItemModel* model)
{
    m_layer->setSourceModel(model);
}

QAbstractItemModel* QorvGrid::sourceModel() const
{
    return m_layer->sourceModel();
}

void QorvGrid::setRowForeground(std::function<QBrush(int row)> foreground)
{
    m_layer->foreground = std::move(foreground);
    m_layer->changed();
}

void QorvGrid::setColumnTitles(const QStringList& titles)
{
    m_layer->titles = titles;
    m_layer->changed();
}

// Only marks the header and repaints it; the rows are not reordered here.
void QorvGrid::setSortedColumn(int column)
{
    m_layer->sorted = column;
    Q_EMIT m_layer->headerDataChanged(Qt::Horizontal, 0, qMax(0, m_layer->columnCount() - 1));
}

int QorvGrid::sortedColumn() const
{
    return m_layer->sorted;
}

int QorvGrid::rowCount() const
{
    return m_layer->rowCount();
}

// The layer keeps the source's row order, so this number also indexes the source model; -1 when
// there is no current cell.
int QorvGrid::currentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

QVariant QorvGrid::value(int row, int column, int role) const
{
    return m_layer->index(row, column).data(role);
}

// Returns a copy of the text and colour as shown, row colouring included, so it does not follow
// later changes. A position outside the model gives nullopt.
std::optional<QorvGrid::Cell> QorvGrid::item(int row, int column) const
{
    const QModelIndex i = m_layer->index(row, column);
    if (!i.isValid())
        return std::nullopt;
    Cell c;
    c.m_text = i.data(Qt::DisplayRole).toString();
    c.m_foreground = i.data(Qt::ForegroundRole).value<QBrush>();
    return c;
}

// --- Screen ---------------------------------------------------------------------

QorvScreen::QorvScreen(const ScreenContext& context, const QString& objectName, const QString& title, int helpContext,
                       QWidget* parent)
    : TQorvForm(parent)
    , m_context(context)
{
    // A screen made without an opener (tests) still reaches the one data
    // module of the run.
    if (!m_context.dataModule)
        m_context.dataModule = DM;
    setObjectName(objectName);
    setWindowTitle(title);

    lblTitulo = new QLabel(QLatin1Char(' ') + title, this);
    lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
    btnAyuda = new QToolButton(this);
    btnAyuda->setObjectName(QStringLiteral("btnAyuda"));
    btnAyuda->setText(QStringLiteral("?"));
    btnAyuda->setProperty(formbehaviour::kHelpButton, true);
    btnSalir = new QToolButton(this);
    btnSalir->setObjectName(QStringLiteral("btnSalir"));
    btnSalir->setText(QStringLiteral("X"));
    btnSalir->setToolTip(QStringLiteral("SALIR"));
    // Like the main window's title band: mouse buttons, never the control a
    // stray key lands on.
    btnAyuda->setFocusPolicy(Qt::NoFocus);
    btnSalir->setFocusPolicy(Qt::NoFocus);

    auto* v = new QVBoxLayout(this);
    m_band = new QHBoxLayout;
    // The stretch of 1 gives the title all the spare width, which keeps the buttons at the right
    // edge.
    m_band->addWidget(lblTitulo, 1);
    m_band->addWidget(btnAyuda);
    m_band->addWidget(btnSalir);
    v->addLayout(m_band);
    m_body = new QVBoxLayout;
    v->addLayout(m_body, 1);

    // The help topic of this screen in the help file the base screen found
    // for the current language.
    setProperty("helpContext", helpContext);
    // The help file is read at each click, so the button follows a property changed after
    // construction; with no file the click does nothing.
    connect(btnAyuda, &QToolButton::clicked, this, [this] {
        const QString file = property("helpFile").toString();
        if (!file.isEmpty())
            AbrirDocumento(file);
    });
    connect(btnSalir, &QToolButton::clicked, this, &QorvScreen::SalirClick);
}

// Created on first request and put left of the title, so a screen that never asks for a menu has
// no bar.
QMenuBar* QorvScreen::menuBar()
{
    if (!m_menuBar) {
        m_menuBar = new QMenuBar(this);
        m_menuBar->setObjectName(QStringLiteral("MainMenu"));
        m_band->insertWidget(0, m_menuBar);
    }
    return m_menuBar;
}

// Each call appends another menu, so call it once, and before adding other menus if it is to come
// first.
QMenu* QorvScreen::addFileCloseMenu(const char* closeName)
{
    QMenu* archivo = menuBar()->addMenu(QStringLiteral("Archivo"));
    archivo->setObjectName(QStringLiteral("Archivo1"));
    QAction* cerrar = archivo->addAction(QStringLiteral("Cerrar"));
    cerrar->setObjectName(QString::fromLatin1(closeName));
    connect(cerrar, &QAction::triggered, this, &QorvScreen::SalirClick);
    return archivo;
}

// Shows the refusal itself; the caller only has to stop when this returns false.
bool QorvScreen::requireProfile(bool allowed, const QString& refusal)
{
    if (allowed)
        return true;
    MensajeError(refusal);
    return false;
}

void QorvScreen::showEvent(QShowEvent* event)
{
    // The base goes first because a first show may still have to translate the window; the tooltip
    // is then built from the resulting title, and rebuilt at every show.
    TQorvForm::showEvent(event);
    btnSalir->setToolTip(Lng(QStringLiteral("CAPTION_SALIR"), QStringLiteral("SALIR")) + QLatin1Char(' ')
                         + windowTitle());
}

// Does nothing while a window is open above this one. After closeScreen() there are three cases: a
// separate window, a screen docked in another, and one of the main window's screens.
void QorvScreen::SalirClick()
{
    if (windowOpenAbove(this))
        return;
    closeScreen();
    // A screen shown as a window of its own (a dialog over a list) is not
    // among the main window's screens: it closes itself.
    if (!openScreens().contains(this) && isWindow()) {
        close();
        return;
    }
    // A screen docked in another (a category's task in the category menu)
    // leaves that screen as it was, with its category.
    if (!openScreens().contains(this)) {
        // close() returns false when the close event is refused; the docked screen then stays in
        // place.
        if (!close())
            return;
        // Detaching takes the screen out of its host at once. Deletion waits for the event loop,
        // because this slot may be running from a click on the screen's own button.
        setParent(nullptr);
        deleteLater();
        return;
    }
    // typeid on the object yields the derived screen's class, not QorvScreen, so the request names
    // the actual kind of screen.
    CloseFormsOfClass(std::type_index(typeid(*this)));
}

} // namespace qorv

#include "moc_QorvScreen.cpp"
