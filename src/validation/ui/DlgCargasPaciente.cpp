/*
 * Lists a patient's loads in a grid and gives back the id of the one chosen. The picker object
 * holds the rows and their order, and the grid is a copy of them that is refilled whole after each
 * sort, so grid row r stands for picker row r. Grid column 0 is the change picture and the
 * picker's own columns follow, shifted by one. ElegirCarga runs the dialog modally and reads the
 * choice after it is accepted.
 */
#include "validation/ui/DlgCargasPaciente.h"

#include "base/db/Database.h"

#include <QDateTime>
#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qorv {

namespace {

// The field name decides the format: only names starting with "Fecha" are treated as dates, and an
// invalid one gives an empty cell. A time of 14:30 is shown for FechaRealizado and left out for
// the other date fields.
QString shown(const QString& field, const QVariant& v)
{
    if (field.startsWith(QLatin1String("Fecha"))) {
        const QDateTime dt = dbToDateTime(v);
        if (!dt.isValid())
            return {};
        return field == QLatin1String("FechaRealizado") ? dt.toString(QStringLiteral("dd/MM/yyyy hh:mm"))
                                                        : dt.date().toString(QStringLiteral("dd/MM/yyyy"));
    }
    return v.toString();
}

// The pictures of the first column: a load changed after filling (a blue
// pencil on white) and any other load (a grey blister cell).
QIcon loadPicture(bool changed)
{
    QPixmap pm(20, 20);
    // A new pixmap has undefined content, so it is cleared before anything is drawn on it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (changed) {
        p.setPen(QPen(QColor(0x1F, 0x4E, 0xC8), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 15), QPointF(15, 5));
        p.setPen(QPen(QColor(0x1F, 0x4E, 0xC8), 1.5));
        p.drawLine(QPointF(4, 16), QPointF(3, 17));
    } else {
        p.setPen(QPen(QColor(0x9A, 0x9A, 0x9A), 1.5));
        p.setBrush(QColor(0xE6, 0xE6, 0xE6));
        p.drawEllipse(QRectF(4, 4, 12, 12));
    }
    return QIcon(pm);
}

} // namespace

TdlgCargasPaciente::TdlgCargasPaciente(TDM& dm, int idPaciente, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_picker(dm, idPaciente)
{
    setObjectName(QStringLiteral("dlgCargasPaciente"));
    setWindowTitle(QString());
    auto* root = new QVBoxLayout(this);
    // The first column (IMChange, no title) shows whether the load was
    // changed after filling.
    DBGrid1 = namedWidget<QTableWidget>(this, "DBGrid1", 0, int(LoadsPicker::Columns().size()) + 1);
    QStringList titles{QString()};
    for (const auto& c : LoadsPicker::Columns())
        titles << c.second;
    DBGrid1->setHorizontalHeaderLabels(titles);
    // Each column as wide as its title and its values; what is left of the
    // grid goes to the last one.
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    root->addWidget(DBGrid1);
    Aceptar = namedWidget<QPushButton>(this, "Aceptar", QStringLiteral("ACEPTAR"));
    Cancelar = namedWidget<QPushButton>(this, "Button1", QStringLiteral("CANCELAR"));
    root->addLayout(buttonRow({Aceptar, Cancelar}));
    connect(Aceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancelar, &QPushButton::clicked, this, &QDialog::reject);
    // The clicked row is not passed on, because the double click has already made it the current
    // row, which chosen() reads.
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TdlgCargasPaciente::DBGrid1TitleClick);
    // Has to run before the widths are added up below, since it fits the columns to their content.
    fill();
    markSortedTitle();
    // As wide as the columns need (the screen's room permitting: the
    // dialog is fitted to it when shown).
    int columns = 0;
    for (int c = 0; c < DBGrid1->columnCount(); ++c)
        columns += DBGrid1->columnWidth(c);
    // Room for the vertical scroll bar is counted even when it is not showing, so that its
    // appearance does not hide part of the last column.
    const int frame = 2 * DBGrid1->frameWidth() + DBGrid1->verticalScrollBar()->sizeHint().width();
    const QMargins m = root->contentsMargins();
    // With columns of 1000, a frame and scroll bar of 18 and margins of 9 on each side the width
    // is 1036; a sum below 900 gives 900.
    resize(std::max(900, columns + frame + m.left() + m.right()), 420);
    formCreated();
}

// Rebuilds every cell from the picker's current order. The table owns its items and deletes the
// old one when setItem replaces it, so refilling needs no clean-up.
void TdlgCargasPaciente::fill()
{
    const auto& rows = m_picker.rows();
    DBGrid1->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const bool changed = rowValue(rows[size_t(r)], QStringLiteral("ImChange")).toBool();
        auto* picture = new QTableWidgetItem;
        picture->setIcon(loadPicture(changed));
        // The cell has no text, so the flag is also kept as data, where it can be read without
        // looking at the icon.
        picture->setData(Qt::UserRole, changed);
        DBGrid1->setItem(r, 0, picture);
        int c = 1;
        for (const auto& col : LoadsPicker::Columns()) {
            auto* item = new QTableWidgetItem(shown(col.first, rowValue(rows[size_t(r)], col.first)));
            if (changed)
                item->setForeground(Qt::blue);
            if (col.first == QLatin1String("BFRefRecarga"))
                item->setTextAlignment(Qt::AlignCenter);
            DBGrid1->setItem(r, c++, item);
        }
    }
    // ACEPTAR therefore works without a click, taking the first load. After a sort the selection
    // moves to the new top row and does not follow the load selected before.
    if (!rows.empty())
        DBGrid1->selectRow(0);
    DBGrid1->resizeColumnsToContents();
    // Set after the fitting, which would otherwise overwrite this fixed width.
    DBGrid1->setColumnWidth(0, 28);
}

QString TdlgCargasPaciente::fieldOfColumn(int column)
{
    if (column == 0)
        return QStringLiteral("ImChange");
    // The picker's columns sit at 1 to size, so a column equal to size is still valid: with 5 of
    // them, column 5 reads index 4 and column 6 gives an empty name.
    if (column < 0 || column > int(LoadsPicker::Columns().size()))
        return {};
    return LoadsPicker::Columns()[size_t(column - 1)].first;
}

void TdlgCargasPaciente::markSortedTitle()
{
    // No title is marked until one is clicked.
    int sorted = -1;
    // With no sort field the loop ends at once, sorted stays -1 and every title gets the plain
    // colour.
    for (int c = 0; c < DBGrid1->columnCount() && !m_picker.sortField().isEmpty(); ++c)
        if (fieldOfColumn(c).compare(m_picker.sortField(), Qt::CaseInsensitive) == 0)
            sorted = c;
    for (int c = 0; c < DBGrid1->columnCount(); ++c)
        if (auto* h = DBGrid1->horizontalHeaderItem(c))
            h->setForeground(c == sorted ? QColor(0x80, 0, 0) : QColor(0x4E, 0x68, 0x9A));
}

void TdlgCargasPaciente::DBGrid1TitleClick(int column)
{
    const QString field = fieldOfColumn(column);
    if (field.isEmpty())
        return;
    // The picker must be sorted first, because both the title mark and the refill read their state
    // from it.
    m_picker.sortBy(field);
    markSortedTitle();
    fill();
}

int TdlgCargasPaciente::chosen() const
{
    const int r = DBGrid1->currentRow();
    // An empty grid has current row -1, which gives 0.
    if (r < 0 || r >= int(m_picker.rows().size()))
        return 0;
    return rowValue(m_picker.rows()[size_t(r)], QStringLiteral("idRecarga")).toInt();
}

int ElegirCarga(TDM& dm, int idPaciente, QWidget* parent)
{
    TdlgCargasPaciente dlg(dm, idPaciente, parent);
    // 0 covers both a cancel and an accept with no row to choose.
    return dlg.exec() == QDialog::Accepted ? dlg.chosen() : 0;
}

} // namespace qorv

#include "moc_DlgCargasPaciente.cpp"
