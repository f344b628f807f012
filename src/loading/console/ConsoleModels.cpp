/*
 * Serves the console's file, load and line tables to the views. The models copy no rows: each
 * count and cell is read from the console when a view asks, through a pointer that turns null when
 * the console is destroyed. Signals from the console drive the repainting: files and lines reset
 * whole, while loads compare row keys first and reset only if the rows differ. The one edit that
 * goes back to the console is the tick of a load, which setData passes on as a double click. In
 * all three tables trouble is tested before success, so a row that is both reads red.
 */
#include "loading/console/ConsoleModels.h"

#include "base/Language.h"
#include "loading/console/LoadFileConsole.h"
#include "settings/Settings.h"

#include <QColor>

namespace qorv {

QColor consoleLoadedColour()
{
    return QColor(0x00, 0x80, 0x00);
}

QColor consoleErrorColour()
{
    return QColor(0xD0, 0x00, 0x00);
}

namespace {

// Adds up a line's dose list for the tablets column. Text that SumaLista cannot convert counts as
// 0, so one bad line does not throw out of data() into the view.
int sumOf(const QString& counts)
{
    try {
        return SumaLista(counts);
    } catch (const ConversionError&) {
        return 0;
    }
}

// Shared by the three models. Only the display text of an existing column can be replaced: the
// files model has one title, so section 0 is accepted and section 1 is refused, and the list never
// grows.
bool setTitle(QAbstractTableModel* m, QStringList& titles, int section, Qt::Orientation o, const QVariant& v, int role)
{
    if (o != Qt::Horizontal || role != Qt::EditRole || section < 0 || section >= titles.size())
        return false;
    titles[section] = v.toString();
    // Header views keep painting the old title until this signal names the changed section.
    emit m->headerDataChanged(o, section, section);
    return true;
}

// The same words the service stops with for such a file.
QString stockProblemText()
{
    return Lng(QStringLiteral("ERR_FICHERO_INVENTARIO"), QStringLiteral("FICHERO CON PROBLEMAS DE INVENTARIO"));
}

} // namespace

// --- files --------------------------------------------------------------------------

ConsoleFilesModel::ConsoleFilesModel(LoadFileConsole* console, QObject* parent)
    : QAbstractTableModel(parent)
    , m_console(console)
{
    // The model has no rows of its own to swap, so nothing stands between the two calls: the reset
    // just makes views drop their indexes and ask for counts and cells again.
    connect(console, &LoadFileConsole::filesChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int ConsoleFilesModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gives 0. A console already destroyed also reads
    // as an empty table.
    return parent.isValid() || !m_console ? 0 : int(m_console->files().size());
}

int ConsoleFilesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant ConsoleFilesModel::data(const QModelIndex& index, int role) const
{
    // The console's list may have become shorter than the one a view took its index from, so the
    // row is checked against the present size before at() is called.
    if (!m_console || !index.isValid() || index.row() >= m_console->files().size())
        return {};
    const ConsoleFile& f = m_console->files().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // A file set aside says why in the list itself; so does one the
        // stock check holds back, also while it is still being written.
        if (f.Icorrect && f.IInvenerror != 0 && !f.setAside)
            return f.NomFic + QStringLiteral(" - ") + stockProblemText();
        // Reached when the stock text does not apply. A file set aside, still settling or holding
        // doubtful loads gets its reason after the name; others show the bare name.
        return f.setAside || f.settling || f.doubtful > 0 ? f.NomFic + QStringLiteral(" - ") + f.reason : f.NomFic;
    case Qt::ForegroundRole:
        // The order decides the colour: a file with allLoaded set and doubtful at 1 is red, not
        // green, and one passed over turns grey only if neither red nor green applied.
        if (!f.Icorrect || f.IInvenerror != 0 || f.setAside || f.doubtful > 0)
            return consoleErrorColour();
        if (f.allLoaded)
            return consoleLoadedColour();
        if (f.passedOver || f.settling)
            return QColor(Qt::darkGray);
        return {};
    case Qt::ToolTipRole:
        if (f.Icorrect && f.IInvenerror != 0 && !f.setAside)
            return f.reason.isEmpty() ? stockProblemText() : stockProblemText() + QLatin1Char('\n') + f.reason;
        return f.reason;
    default:
        return {};
    }
}

QVariant ConsoleFilesModel::headerData(int section, Qt::Orientation o, int role) const
{
    // value() gives an empty string for a section outside the list, where at() would assert.
    if (o == Qt::Horizontal && role == Qt::DisplayRole)
        return m_titles.value(section);
    return QAbstractTableModel::headerData(section, o, role);
}

bool ConsoleFilesModel::setHeaderData(int section, Qt::Orientation o, const QVariant& v, int role)
{
    return setTitle(this, m_titles, section, o, v, role);
}

// --- loads ---------------------------------------------------------------------------

ConsoleLoadsModel::ConsoleLoadsModel(LoadFileConsole* console, QObject* parent)
    : QAbstractTableModel(parent)
    , m_console(console)
{
    connect(console, &LoadFileConsole::loadsChanged, this, &ConsoleLoadsModel::loadsChanged);
    // Taken at construction so that the first loadsChanged() has the rows already there to compare
    // with.
    m_shown = shownLoads();
}

// Builds one key per row in row order: load 12 of patient A7 gives "12|A7". Order counts, so the
// same loads in another order make a different list and lead to a reset.
QStringList ConsoleLoadsModel::shownLoads() const
{
    QStringList out;
    if (!m_console)
        return out;
    out.reserve(m_console->loads().size());
    for (const ConsoleLoad& l : m_console->loads())
        out << QString::number(l.NumCarga) + u'|' + l.RefPaciente;
    return out;
}

void ConsoleLoadsModel::loadsChanged()
{
    // The same loads in the same rows (a load chosen, a tick, a stock
    // check): their cells change in place. A reset would drop the row the
    // pointer pressed, and a double click on it would never be reported.
    const QStringList now = shownLoads();
    if (now == m_shown) {
        // With no rows there is no valid bottom right cell to name. With three loads the signal
        // runs from row 0, column 0 to row 2, column 4.
        if (!now.isEmpty())
            emit dataChanged(index(0, 0), index(int(now.size()) - 1, columnCount() - 1));
        return;
    }
    beginResetModel();
    // Only the comparison uses m_shown; rowCount() and data() read the console directly.
    m_shown = now;
    endResetModel();
}

int ConsoleLoadsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_console ? 0 : int(m_console->loads().size());
}

int ConsoleLoadsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 5;
}

QVariant ConsoleLoadsModel::data(const QModelIndex& index, int role) const
{
    if (!m_console || !index.isValid() || index.row() >= m_console->loads().size())
        return {};
    const ConsoleLoad& l = m_console->loads().at(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0:
            return l.NumCarga;
        case 1:
            return l.RefPaciente;
        // The first note that applies wins: a load both doubtful and renamed shows only the doubt,
        // and the new name of the record is then not mentioned here.
        case 2:
            // Kept out until the operator says whether the machine filled it.
            if (l.doubtful)
                return l.Nombre + QStringLiteral(" - ")
                    + Lng(QStringLiteral("STR_BLISTER_DUDOSO"), QStringLiteral("BLISTER DUDOSO"));
            // Kept out until its writer has written it whole.
            if (l.unfinished)
                return l.Nombre + QStringLiteral(" - ")
                    + Lng(QStringLiteral("STR_CARGA_SIN_TERMINAR"), QStringLiteral("SIN TERMINAR DE ESCRIBIR"));
            // Stored under the file's name: the record's old name is gone.
            if (!l.renamed.isEmpty())
                return l.Nombre + QStringLiteral(" - ")
                    + Lng(QStringLiteral("STR_FICHA_RENOMBRADA"), QStringLiteral("FICHA RENOMBRADA"));
            return l.Nombre;
        case 3:
            return m_console->settings().country == QLatin1String("3") ? l.SI_FECINI : l.Fcarga;
        default:
            return {};
        }
    }
    // Column 4 has no display text; its whole content is this tick.
    if (role == Qt::CheckStateRole && index.column() == 4)
        return l.Selected ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::ForegroundRole) {
        if (!l.Icorrect || l.IInvenerror != 0 || l.doubtful)
            return consoleErrorColour();
        if (l.Icarga)
            return consoleLoadedColour();
    }
    // Same precedence as the name column: the doubt, then the error text, then the old name. A
    // role left without an answer falls through to the empty value at the end.
    if (role == Qt::ToolTipRole && l.doubtful)
        return l.doubtText;
    if (role == Qt::ToolTipRole && !l.Icorrect)
        return l.ErrText;
    if (role == Qt::ToolTipRole && !l.renamed.isEmpty())
        return l.renamed;
    return {};
}

// Takes the state wanted, not a toggle. Selected is not written here; the console is asked to
// change it. An invalid index has column -1 and so is refused by the column test.
bool ConsoleLoadsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!m_console || role != Qt::CheckStateRole || index.column() != 4 || index.row() >= m_console->loads().size())
        return false;
    // Qt::Checked is 2, so 0 and the partial state 1 both mean unticked.
    const bool want = value.toInt() == Qt::Checked;
    // A double click is sent only when the state differs; asking for a tick that is already there
    // must not send one. The result true means the request was taken, not that the console changed
    // the load.
    if (m_console->loads().at(index.row()).Selected != want)
        m_console->LoadDoubleClicked(index.row());
    return true;
}

Qt::ItemFlags ConsoleLoadsModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // The box can be ticked only while the console's run allows a double click on a load, since
    // that is what a tick becomes.
    if (index.column() == 4 && m_console && m_console->run().allows(ConsoleCommand::LoadDoubleClick))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant ConsoleLoadsModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole)
        return m_titles.value(section);
    return QAbstractTableModel::headerData(section, o, role);
}

bool ConsoleLoadsModel::setHeaderData(int section, Qt::Orientation o, const QVariant& v, int role)
{
    return setTitle(this, m_titles, section, o, v, role);
}

// --- lines ---------------------------------------------------------------------------

ConsoleLinesModel::ConsoleLinesModel(LoadFileConsole* console, QObject* parent)
    : QAbstractTableModel(parent)
    , m_console(console)
{
    connect(console, &LoadFileConsole::linesChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int ConsoleLinesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_console ? 0 : int(m_console->shownLines().size());
}

int ConsoleLinesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant ConsoleLinesModel::data(const QModelIndex& index, int role) const
{
    if (!m_console || !index.isValid() || index.row() >= m_console->shownLines().size())
        return {};
    const int at = m_console->shownLines().at(index.row());
    if (at < 0 || at >= m_console->content().lines.size())
        return {};
    const PendingLoadLine& p = m_console->content().lines.at(at);
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0:
            return p.IdMedicamento;
        case 1:
            return sumOf(p.Posologia);
        case 2:
            return p.ProductName;
        case 3:
            return p.Descripcion;
        default:
            return {};
        }
    }
    if (role == Qt::ForegroundRole) {
        if (!p.Icorrect || p.IInvenerror != 0)
            return consoleErrorColour();
        // Asked with the position in the content, not with the row of the table.
        if (m_console->lineCharged(at))
            return consoleLoadedColour();
    }
    if (role == Qt::ToolTipRole && !p.Icorrect)
        return p.ErrText;
    return {};
}

QVariant ConsoleLinesModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole)
        return m_titles.value(section);
    return QAbstractTableModel::headerData(section, o, role);
}

bool ConsoleLinesModel::setHeaderData(int section, Qt::Orientation o, const QVariant& v, int role)
{
    return setTitle(this, m_titles, section, o, v, role);
}

} // namespace qorv

#include "moc_ConsoleModels.cpp"
