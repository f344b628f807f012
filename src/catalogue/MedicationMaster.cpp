/*
 * Keeps the medication list, its sorting and filtering, and the rules for deleting from it. The
 * model holds the rows as loaded plus two index lists: sortRows() puts all rows in order in
 * m_order, and rebuild() copies to m_visible those that pass the filter, so sorting must come
 * before rebuilding. MedicationMaster drives the model: its view and filter methods update the
 * stored filter and end in applyFilter(). show() comes first, since it sets the country that
 * locate() needs and loads the rows.
 */
#include "catalogue/MedicationMaster.h"

#include "base/Language.h"
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "rules/MedicineIdentity.h"
#include "rules/PackCheck.h"

#include <QBrush>
#include <QLocale>

#include <algorithm>
#include <numeric>

namespace qorv {

namespace {

// Indexed by the model's column number, so the order must be that of the columns; sortText()
// builds its text from it.
const char* const kFields[] = {"IDMedicamento", "MediDescri", "PVP", "Unidades"};

// The filter lives with the data module, so that it outlives the screen;
// without one (a test of the list alone) it lives here.
struct FilterState {
    QString text;
    bool manual = false;
};
FilterState& localFilter()
{
    static FilterState s;
    return s;
}

void storeFilter(const QString& text, bool manual)
{
    if (DM) {
        DM->FiltroMedicamentos = text;
        DM->SoloMedicamentosManuales = manual;
    } else {
        localFilter() = {text, manual};
    }
}

FilterState storedFilter()
{
    if (DM)
        return {DM->FiltroMedicamentos, DM->SoloMedicamentosManuales};
    return localFilter();
}

// Nulls sort before all numbers and are equal to each other, so an ascending list starts with the
// rows that have no value.
int compareNumbers(const QVariant& a, const QVariant& b)
{
    const bool an = a.isNull(), bn = b.isNull();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
}

} // namespace

MedicationListModel::MedicationListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
    m_titles = {QStringLiteral("CODIGO"), QStringLiteral("MEDICAMENTO"), QStringLiteral("PVP"),
                QStringLiteral("UNIDADES")};
}

int MedicationListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_visible.size());
}

int MedicationListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MedicationListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_visible.size()))
        return {};
    const MedicationListRow& r = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColCodigo:
            return r.idMedicamento;
        case ColMedicamento:
            return r.display;
        case ColPVP:
            return r.PVP.isNull() ? QString() : TextoNumero(r.PVP.toDouble(), 2);
        case ColUnidades:
            return r.Unidades.isNull() ? QString() : r.Unidades.toString();
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        if (index.column() == ColPVP || index.column() == ColUnidades)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    // Only defined medications get a colour, one for blisterable and one for not; the others keep
    // the view's own.
    case Qt::ForegroundRole:
        if (r.definido)
            return QBrush(r.spd ? definedBlisterable() : definedNotBlisterable());
        return {};
    // Gives the code from whichever column is asked, so a caller need not know where it is shown.
    case Qt::UserRole:
        return r.idMedicamento;
    default:
        return {};
    }
}

QVariant MedicationListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_titles.size())
        return m_titles.at(section);
    // The sorted title is maroon, the others in the scheme's colour.
    if (orientation == Qt::Horizontal && role == Qt::ForegroundRole)
        return QBrush(section == m_sortColumn ? QColor(0x80, 0, 0) : QColor(0x4E, 0x68, 0x9A));
    return QAbstractTableModel::headerData(section, orientation, role);
}

void MedicationListModel::setHeaders(const QStringList& titles)
{
    m_titles = titles;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

// m_upper runs parallel to m_rows, holding each name in capitals so that filtering need not
// convert them again. It must be refilled whenever the rows are, before rebuild() reads it.
void MedicationListModel::reload(const MedicationStore& store)
{
    beginResetModel();
    m_rows = store.list();
    m_upper.clear();
    m_upper.reserve(m_rows.size());
    for (const MedicationListRow& r : m_rows)
        m_upper.push_back(r.display.toUpper());
    sortRows();
    rebuild();
    endResetModel();
}

// Orders indices and leaves m_rows in place, since m_upper shares its positions. A negative sort
// column keeps the order the store returned.
void MedicationListModel::sortRows()
{
    m_order.resize(m_rows.size());
    std::iota(m_order.begin(), m_order.end(), 0);
    if (m_sortColumn < 0)
        return;
    const int col = m_sortColumn;
    const bool desc = m_descending;
    std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
        const MedicationListRow& x = m_rows[size_t(a)];
        const MedicationListRow& y = m_rows[size_t(b)];
        int c = 0;
        switch (col) {
        case ColCodigo:
            c = x.idMedicamento < y.idMedicamento ? -1 : (x.idMedicamento > y.idMedicamento ? 1 : 0);
            break;
        case ColMedicamento:
            c = QString::compare(x.display, y.display, Qt::CaseInsensitive);
            break;
        case ColPVP:
            c = compareNumbers(x.PVP, y.PVP);
            break;
        case ColUnidades:
            c = compareNumbers(x.Unidades, y.Unidades);
            break;
        case ColumnCount: // name, then description
            c = QString::compare(x.medicamento, y.medicamento, Qt::CaseInsensitive);
            if (c == 0)
                c = QString::compare(x.descripcion, y.descripcion, Qt::CaseInsensitive);
            break;
        default:
            break;
        }
        // Descending swaps the test instead of reversing the list, so rows that compare equal keep
        // the store's order both ways. Equal rows must give false in each direction, as
        // std::stable_sort requires.
        return desc ? c > 0 : c < 0;
    });
}

// Walks m_order, so the visible rows inherit the sorting. With order 2, 0, 1 and row 0 filtered
// out, m_visible becomes 2, 1, and view row 1 is m_rows[1].
void MedicationListModel::rebuild()
{
    m_visible.clear();
    m_visible.reserve(m_order.size());
    for (int i : m_order) {
        const MedicationListRow& r = m_rows[size_t(i)];
        if (m_manualOnly && !r.manual)
            continue;
        // The filter matches the beginning of the shown name, ignoring case, not text in its
        // middle.
        if (!m_filterUpper.isEmpty() && !m_upper[size_t(i)].startsWith(m_filterUpper))
            continue;
        m_visible.push_back(i);
    }
}

void MedicationListModel::setFilter(const QString& text, bool manualOnly)
{
    beginResetModel();
    m_filter = text;
    m_filterUpper = text.toUpper();
    m_manualOnly = manualOnly;
    // The sorting is unaffected by a filter, so m_order is reused as it is.
    rebuild();
    endResetModel();
}

void MedicationListModel::setSort(int column, bool descending)
{
    beginResetModel();
    m_sortColumn = column;
    m_descending = descending;
    sortRows();
    rebuild();
    endResetModel();
}

QString MedicationListModel::sortText() const
{
    if (m_sortColumn < 0)
        return {};
    if (m_sortColumn == ColumnCount)
        return QStringLiteral("Medicamento ASC ,Descripcion ASC");
    return QLatin1String(kFields[m_sortColumn]) + (m_descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
}

// Gives the row in the view, not the position in m_rows; a medication hidden by the filter gives
// -1.
int MedicationListModel::rowOf(int idMedicamento) const
{
    for (size_t i = 0; i < m_visible.size(); ++i)
        if (m_rows[size_t(m_visible[i])].idMedicamento == idMedicamento)
            return int(i);
    return -1;
}

std::vector<MedicationListRow> MedicationListModel::visibleRows() const
{
    std::vector<MedicationListRow> out;
    out.reserve(m_visible.size());
    for (int i : m_visible)
        out.push_back(m_rows[size_t(i)]);
    return out;
}

// --- MedicationMaster -----------------------------------------------------------

MedicationMaster::MedicationMaster(MedicationStore store)
    : m_store(std::move(store))
{
}

// Starts with the whole list. The stored name filter keeps its text but is not applied until a
// filter is set again.
void MedicationMaster::show(const QString& pais)
{
    m_manual = false;
    m_filtering = false;
    m_pais = PaisDeTexto(pais);
    if (pais == QLatin1String("3"))
        m_model.setSort(MedicationListModel::ColumnCount, false);
    reload();
}

void MedicationMaster::reload()
{
    m_model.reload(m_store);
    applyFilter();
}

// The text comes from the store and the manual flag from this object, so the flag is written back
// beside the unchanged text. While m_filtering is off, the model gets an empty filter and shows
// every row.
void MedicationMaster::applyFilter()
{
    const FilterState f = storedFilter();
    storeFilter(f.text, m_manual);
    if (m_filtering)
        m_model.setFilter(f.text, m_manual);
    else
        m_model.setFilter(QString(), false);
}

// Switching to the manual view also applies the stored name filter; switching back stops filtering
// but leaves that text stored.
void MedicationMaster::setManualView(bool manual)
{
    m_manual = manual;
    m_filtering = manual;
    applyFilter();
}

void MedicationMaster::setNameFilter(const QString& text)
{
    storeFilter(text, m_manual);
    m_filtering = true;
    applyFilter();
}

void MedicationMaster::clearFilter()
{
    // Filtering stays on with an empty text, so the manual view, if active, still limits the list.
    setNameFilter(QString());
}

// Looks for the typed code in the forms FormaEnCatalogo() accepts for the country, testing each
// against the visible rows only. A code that is filtered out, or does not fit an int, gives -1.
int MedicationMaster::locate(const QString& codeText) const
{
    const auto shown = [this](const QString& forma) {
        bool ok = false;
        const int id = forma.toInt(&ok);
        return ok && m_model.rowOf(id) >= 0;
    };
    const std::optional<QString> forma = FormaEnCatalogo(codeText, m_pais, shown);
    return forma ? m_model.rowOf(forma->toInt()) : -1;
}

void MedicationMaster::sortByColumn(int column)
{
    // The direction flips from the current one whichever column was sorted before: after a
    // descending sort the next is ascending, and from an unsorted list the first is descending.
    const bool desc = !m_model.sortText().contains(QLatin1String(" DESC"));
    m_model.setSort(column, desc);
}

DeleteCheck MedicationMaster::checkDelete(int idMedicamento) const
{
    const auto r = m_store.find(idMedicamento);
    // A code no longer in the catalogue gets the same answer as one not entered by hand.
    if (!r || !r->manual())
        return DeleteCheck::NotManual;
    if (!m_store.usedIn(idMedicamento).isEmpty())
        return DeleteCheck::InUse;
    return DeleteCheck::Allowed;
}

QString MedicationMaster::deleteRefusal(DeleteCheck c) const
{
    switch (c) {
    case DeleteCheck::NotManual:
        return Lng(QStringLiteral("ERR_MEDICAMENTO_NO_MANUAL"),
                   QStringLiteral("BORRADO IMPOSIBLE. SOLO SE PUEDEN BORRAR MEDICAMENTOS INTRODUCIDOS MANUALMENTE"));
    case DeleteCheck::InUse:
        return Lng(QStringLiteral("ERR_MEDICAMENTO_YA_UTILIZADO"),
                   QStringLiteral("BORRADO IMPOSIBLE. MEDICAMENTO YA ESTA SIENDO UTILIZADO EN LA APLICACION"));
    case DeleteCheck::Allowed:
        break;
    }
    return {};
}

// The check and the deletion share one transaction, and only an allowed deletion is committed. The
// list is reloaded even after a refusal, so it shows the catalogue as it stands, and the caller
// can pass the result to deleteRefusal() for the message.
DeleteCheck MedicationMaster::remove(int idMedicamento)
{
    Transaction t(m_store.db());
    const DeleteCheck check = checkDelete(idMedicamento);
    if (check == DeleteCheck::Allowed) {
        m_store.remove(idMedicamento);
        t.commit();
    }
    reload();
    return check;
}

} // namespace qorv

#include "moc_MedicationMaster.cpp"
