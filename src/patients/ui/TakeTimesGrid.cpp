/*
 * Edits a patient's take times as a table of hour, kind and name, backed by a TTomasPaciente that
 * holds the real data. Cell and combo box changes are queued to editRow, which checks them,
 * updates the object and rebuilds the rows from it; adding and deleting follow the same pattern.
 * Successful user changes emit takesChanged, while setText does not. Text that could not be read
 * is kept as it came until a change succeeds.
 */
#include "patients/ui/TakeTimesGrid.h"

#include "app/ui/TimeMaskEdit.h"
#include "base/Language.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qorv {

namespace {

class TakeTimeDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* edit = new TimeMaskEdit(parent);
        edit->setObjectName(QStringLiteral("HoraToma"));
        return edit;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        static_cast<TimeMaskEdit*>(editor)->showTime(index.data(Qt::EditRole).toString());
    }
    // A valid time is normalised, so five past eight is stored as "08:05". Other text still
    // reaches the model, where cellChanged passes it to editRow, and the refusal can quote it.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* edit = static_cast<TimeMaskEdit*>(editor);
        const QTime t = edit->time();
        // What cannot be a time goes in as it shows, to be refused by name.
        model->setData(index, t.isValid() ? t.toString(QStringLiteral("HH:mm")) : edit->text(), Qt::EditRole);
    }
};

} // namespace

TakeTimesGrid::TakeTimesGrid(QWidget* parent)
    : QWidget(parent)
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    grid = new QTableWidget(0, 3, this);
    grid->setObjectName(QStringLiteral("tomas"));
    grid->setHorizontalHeaderLabels({Lng(QStringLiteral("CAPTION_HORA"), QStringLiteral("HORA")),
                                     Lng(QStringLiteral("CAPTION_TOMA"), QStringLiteral("TOMA")),
                                     Lng(QStringLiteral("CAPTION_NOMBRE"), QStringLiteral("NOMBRE"))});
    grid->verticalHeader()->setVisible(false);
    // The view does not take ownership of a delegate, so the grid is given as its parent to have
    // it deleted with the table.
    grid->setItemDelegateForColumn(0, new TakeTimeDelegate(grid));
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // The four takes of a day show whole, without scrolling to the night's.
    grid->setMinimumHeight(grid->horizontalHeader()->sizeHint().height()
                           + 4 * grid->verticalHeader()->defaultSectionSize() + 2 * grid->frameWidth());
    box->addWidget(grid, 1);
    auto* buttons = new QHBoxLayout;
    btnAnadir = new QPushButton(Lng(QStringLiteral("CAPTION_ANADIR"), QString::fromUtf8("AÑADIR")), this);
    btnAnadir->setObjectName(QStringLiteral("btnAnadirToma"));
    btnBorrar = new QPushButton(Lng(QStringLiteral("CAPTION_BORRAR"), QStringLiteral("BORRAR")), this);
    btnBorrar->setObjectName(QStringLiteral("btnBorrarToma"));
    buttons->addWidget(btnAnadir);
    buttons->addWidget(btnBorrar);
    buttons->addStretch(1);
    box->addLayout(buttons);

    connect(btnAnadir, &QPushButton::clicked, this, [this] { addTake(); });
    connect(btnBorrar, &QPushButton::clicked, this, [this] { deleteCurrent(); });
    connect(grid, &QTableWidget::cellChanged, this, [this](int row, int column) {
        // Refill sets items too, and each one fires cellChanged. Without the flag every rebuild
        // would queue new edits, which rebuild again without end. Column 1 holds a combo box that
        // reports its changes through its own connection.
        if (m_filling || column == 1)
            return;
        auto* kind = qobject_cast<QComboBox*>(grid->cellWidget(row, 1));
        const QString time = grid->item(row, 0) ? grid->item(row, 0)->text() : QString();
        const QString caption = grid->item(row, 2) ? grid->item(row, 2)->text() : QString();
        const int index = kind ? kind->currentIndex() : 0;
        // Queued: the edit rebuilds the rows while the view still edits one.
        QMetaObject::invokeMethod(
            this, [this, row, time, index, caption] { editRow(row, time, index, caption); }, Qt::QueuedConnection);
    });
}

// Returns unreadable text exactly as setText received it, so that loading and saving without a
// change does not lose it.
QString TakeTimesGrid::text() const
{
    return m_unread.isEmpty() ? m_tomas.CDSTomasToStr() : m_unread;
}

// Replaces all the takes. If parsing reports an error, the original text is kept beside whatever
// the object holds, and text() returns that original.
void TakeTimesGrid::setText(const QString& horasDosis)
{
    m_tomas = TTomasPaciente(0, horasDosis);
    m_unread = m_tomas.lastError().isEmpty() ? QString() : horasDosis;
    refill();
}

// Adds a take of the free kind at the first whole hour not yet used: with takes at 00:00 and 01:00
// the new one gets 02:00. Returns false at the maximum number of takes or when all 24 hours are
// used.
bool TakeTimesGrid::addTake()
{
    if (int(m_tomas.Tomas().size()) >= TTomasPaciente::kMaxTomas)
        return false;
    for (int h = 0; h < 24; ++h) {
        const QTime t(h, 0);
        if (m_tomas.ExisteToma(t))
            continue;
        // From here text() is built from the takes, and the unread original is given up.
        m_unread.clear();
        m_tomas.AddToma(t, TTomasPaciente::Libre);
        refill();
        Q_EMIT takesChanged();
        return true;
    }
    return false;
}

bool TakeTimesGrid::deleteCurrent()
{
    const int row = grid->currentRow();
    if (row < 0 || row >= int(m_tomas.Tomas().size()))
        return false;
    // The optional callback can veto the deletion. It is asked only once a valid row is known, and
    // before anything changes.
    if (mayDelete && !mayDelete())
        return false;
    if (!m_tomas.DeleteToma(row))
        return false;
    m_unread.clear();
    refill();
    Q_EMIT takesChanged();
    return true;
}

// Applies one row's values as a whole. The checks run in order, time, kind, then EditToma itself,
// and the first failure gives the reason passed to refused. A refused edit leaves m_unread alone
// and emits no signal.
bool TakeTimesGrid::editRow(int row, const QString& time, int kind, const QString& caption)
{
    // The call arrives queued, so the row may have gone since the edit was made.
    if (row < 0 || row >= int(m_tomas.Tomas().size()))
        return false;
    const QTime t = TTomasPaciente::HoraTecleada(time);
    QString why;
    if (!t.isValid())
        why = Lng(QStringLiteral("ERR_HORA_MAL_DEFINIDA"), QStringLiteral("HORA DE TOMA INCORRECTA"))
            + QStringLiteral(": ") + time;
    else if (kind < 0 || kind >= m_tomas.ListaTomas().size())
        why = Lng(QStringLiteral("ERR_DYNA_NO_LIT_LISTA"), QStringLiteral("EL TIPO UTILIZADO NO ESTA EN LA LISTA"));
    else if (!m_tomas.EditToma(row, t, kind, caption))
        why = Lng(QStringLiteral("ERR_TOMAS_NO_VALIDAS"), QStringLiteral("HORAS DE TOMA NO VALIDAS"))
            + QStringLiteral(": \"") + caption + u'"';
    const bool ok = why.isEmpty();
    if (ok)
        m_unread.clear();
    // Needed after a refusal as well: it puts the stored values back over what the user typed. It
    // runs before the callbacks, which therefore find the table in step with the takes.
    refill();
    if (ok)
        Q_EMIT takesChanged();
    else if (refused)
        refused(why);
    return ok;
}

// Rebuilds every row from m_tomas, so table row r is always take r, the index that editRow and
// deleteCurrent use.
void TakeTimesGrid::refill()
{
    m_filling = true;
    grid->setRowCount(int(m_tomas.Tomas().size()));
    for (int r = 0; r < int(m_tomas.Tomas().size()); ++r) {
        const TTomasPaciente::Toma& t = m_tomas.Tomas()[std::size_t(r)];
        grid->setItem(r, 0, new QTableWidgetItem(t.HoraToma.toString(QStringLiteral("HH:mm"))));
        auto* kind = new QComboBox(grid);
        kind->addItems(m_tomas.ListaTomas());
        // Set before the signal is connected, so filling the box does not count as an edit.
        kind->setCurrentIndex(t.tipo);
        // Queued: the edit rebuilds the rows, this box included.
        connect(
            kind, &QComboBox::currentIndexChanged, this,
            [this, kind](int index) {
                // The row is looked up by the box itself when the change happens. Time and caption
                // are copied before queuing, since the rebuild replaces both the items and this
                // box.
                for (int row = 0; row < grid->rowCount(); ++row)
                    if (grid->cellWidget(row, 1) == kind) {
                        const QString time = grid->item(row, 0)->text(), caption = grid->item(row, 2)->text();
                        QMetaObject::invokeMethod(
                            this, [this, row, time, index, caption] { editRow(row, time, index, caption); },
                            Qt::QueuedConnection);
                        return;
                    }
            },
            Qt::DirectConnection);
        // The table takes ownership of the box and deletes the one it replaces.
        grid->setCellWidget(r, 1, kind);
        grid->setItem(r, 2, new QTableWidgetItem(t.LUsuario));
    }
    // The take names ("DESAYUNO") are cut in the default column width.
    grid->resizeColumnToContents(1);
    m_filling = false;
}

} // namespace qorv

#include "moc_TakeTimesGrid.cpp"
