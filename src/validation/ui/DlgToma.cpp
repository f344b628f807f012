/*
 * Lets the user record which of a slot's medications came back, and how many. The upper grid lists
 * what the slot held and the lower one what has been entered as returned; both are drawn from
 * m_take, which holds the data and decides whether an entry is valid. The buttons change m_take
 * and then call refresh, so the lower grid and the tablet count follow it. IntroducirToma wraps
 * the whole run: it splits the slot's lines into medications and comment, shows the dialog, and
 * writes the outcome back if the user accepts.
 */
#include "validation/ui/DlgToma.h"

#include "app/ui/FormStrings.h"
#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/TypedNumber.h"
#include "data/MemTable.h"
#include "validation/ui/BlisterViewPanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qorv {

namespace {

QTableWidget* medicationGrid(QWidget* parent, const char* name)
{
    auto* g = namedWidget<QTableWidget>(parent, name, 0, 4);
    // The last column (MedDibu) holds the medication's pill drawing.
    g->setHorizontalHeaderLabels(
        {QStringLiteral("CODIGO"), QStringLiteral("MEDICAMENTO"), QStringLiteral("CANTIDAD"), QString()});
    // The code, quantity and picture as wide as they show; the name takes
    // the rest, and the dialog is made wide enough for the longest.
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to come after the call that sets the mode of all columns, which would otherwise put the
    // name column back to the width of its contents.
    g->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    g->setIconSize(QSize(40, 20));
    g->verticalHeader()->setDefaultSectionSize(26);
    g->verticalHeader()->hide();
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return g;
}

// Rebuilds the grid so that grid row r is rows[r]. UI_validar and Label7Click pass the grid's
// current row to m_take as an index, so the order must not change here. The table owns the items
// and deletes the ones that setItem replaces.
void fill(QTableWidget* g, const std::vector<ReturnedMedication>& rows)
{
    // Read before the row count changes, since removing rows can move the current one.
    const int current = g->currentRow();
    g->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const ReturnedMedication& m = rows[size_t(r)];
        g->setItem(r, 0, new QTableWidgetItem(QString::number(m.idMedicamento)));
        g->setItem(r, 1, new QTableWidgetItem(m.medicamento));
        g->setItem(r, 2, new QTableWidgetItem(TextoEnFormato(m.cantidad, QLocale())));
        // On white; a drawing that fails leaves the cell empty.
        auto* picture = new QTableWidgetItem;
        picture->setBackground(Qt::white);
        const QImage pill = ImagenPastilla(m.idMedicamento, m.cantidad, 2);
        if (!pill.isNull())
            picture->setData(Qt::DecorationRole, QPixmap::fromImage(pill));
        g->setItem(r, 3, picture);
    }
    // Keeps the selection near where it was. With row 2 of three selected and one row removed, the
    // bound is 1, so the new last row is selected; a first fill starts from -1 and selects row 0.
    if (!rows.empty())
        g->selectRow(qBound(0, current, int(rows.size()) - 1));
}

// The width `g` needs to show every title and value whole.
int wholeWidth(QTableWidget* g)
{
    // Room for the vertical scroll bar is counted even when it is not showing, so that its
    // appearance does not narrow the columns.
    int w = 2 * g->frameWidth() + g->verticalScrollBar()->sizeHint().width();
    // Each column counts with the wider of its contents and its title. The cast is needed because
    // QTableView makes sizeHintForColumn protected, while it is public in the base class; being
    // virtual, the table's own version still runs.
    for (int c = 0; c < g->columnCount(); ++c)
        w += std::max(static_cast<const QAbstractItemView*>(g)->sizeHintForColumn(c),
                      g->horizontalHeader()->sectionSizeHint(c));
    return w;
}

} // namespace

TDlgToma::TDlgToma(const MemTable& cell, const QStringList& lines, const QString& comment, double count,
                   const QString& cellName, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_take(cell, lines, comment, count)
{
    setObjectName(QStringLiteral("DlgToma"));
    setWindowTitle(Lng("CAPTION_INTRODUCIR_TOMA", "INTRODUCIR TOMA"));
    auto* root = new QVBoxLayout(this);
    // Which slot was clicked, so that what is typed goes to the cell meant.
    LTomaCelda = namedWidget<QLabel>(this, "LTomaCelda");
    markDataField(LTomaCelda);
    QFont bold = LTomaCelda->font();
    bold.setBold(true);
    LTomaCelda->setFont(bold);
    root->addWidget(LTomaCelda);
    root->addWidget(namedWidget<QLabel>(this, "LCelda", QStringLiteral("MEDICAMENTOS DE LA TOMA")));
    DBGrid2 = medicationGrid(this, "DBGrid2");
    root->addWidget(DBGrid2);
    auto* add = new QHBoxLayout;
    add->addWidget(namedWidget<QLabel>(this, "LCant", QStringLiteral("CANTIDAD")));
    cant = namedWidget<QLineEdit>(this, "cant");
    cant->setMaxLength(20);
    add->addWidget(cant);
    Label2 = namedWidget<QPushButton>(this, "Label2", QStringLiteral("AÑADIR"));
    LToda = namedWidget<QPushButton>(this, "LToda", QStringLiteral("TODA"));
    Label7 = namedWidget<QPushButton>(this, "Label7", QStringLiteral("BORRAR"));
    for (QPushButton* b : {Label2, LToda, Label7}) {
        // Enter in the quantity field must only add the medication. As auto-default buttons of a
        // dialog, one of these could be clicked by that same key press.
        b->setAutoDefault(false);
        add->addWidget(b);
    }
    root->addLayout(add);
    root->addWidget(namedWidget<QLabel>(this, "LRetornados", QStringLiteral("MEDICAMENTOS RETORNADOS")));
    DBGrid1 = medicationGrid(this, "DBGrid1");
    root->addWidget(DBGrid1);
    auto* grid = new QGridLayout;
    grid->addWidget(namedWidget<QLabel>(this, "LComprimidos", QStringLiteral("COMPRIMIDOS")), 0, 0);
    edtComprimidos = namedWidget<QLineEdit>(this, "edtComprimidos");
    edtComprimidos->setReadOnly(true);
    grid->addWidget(edtComprimidos, 0, 1);
    grid->addWidget(namedWidget<QLabel>(this, "LComentario", QStringLiteral("COMENTARIO")), 1, 0, Qt::AlignTop);
    MemoComentario = namedWidget<QPlainTextEdit>(this, "MemoComentario");
    MemoComentario->setPlainText(comment);
    MemoComentario->setMaximumHeight(80);
    grid->addWidget(MemoComentario, 1, 1);
    root->addLayout(grid);
    Aceptar = namedWidget<QPushButton>(this, "Aceptar", QStringLiteral("ACEPTAR"));
    Cancelar = namedWidget<QPushButton>(this, "Cancelar", QStringLiteral("CANCELAR"));
    Aceptar->setAutoDefault(false);
    Cancelar->setAutoDefault(false);
    root->addLayout(buttonRow({Aceptar, Cancelar}));

    connect(Label2, &QPushButton::clicked, this, &TDlgToma::UI_validar);
    connect(cant, &QLineEdit::returnPressed, this, &TDlgToma::UI_validar);
    connect(LToda, &QPushButton::clicked, this, &TDlgToma::LTodaClick);
    connect(Label7, &QPushButton::clicked, this, &TDlgToma::Label7Click);
    connect(Aceptar, &QPushButton::clicked, this, &TDlgToma::AceptarClick);
    connect(Cancelar, &QPushButton::clicked, this, &QDialog::reject);
    // The slot's medications are filled in once, here; refresh redraws just the returned ones.
    // This also has to precede the width calculation below, which measures this grid's contents.
    fill(DBGrid2, m_take.cell());
    refresh();
    // The returned medication comes from the cell's: the cell's list says
    // how wide the names go.
    const QMargins m = root->contentsMargins();
    // 560 is the least width. If the grid needs 600 and the margins are 11 on each side, the
    // dialog opens 622 wide.
    resize(std::max(560, wholeWidth(DBGrid2) + m.left() + m.right()), 520);
    formCreated();
    // After the captions are translated: the slot's name is data.
    LTomaCelda->setText(cellName);
    LTomaCelda->setVisible(!cellName.isEmpty());
    if (!cellName.isEmpty())
        setWindowTitle(windowTitle() + QStringLiteral(" - ") + cellName);
}

void TDlgToma::refresh()
{
    fill(DBGrid1, m_take.returned());
    edtComprimidos->setText(QString::number(m_take.tablets()));
}

// Tries to add the typed quantity of the medication selected in the upper grid. The result tells
// AceptarClick whether it may close: true when the quantity was added or there was nothing to add,
// false when it was refused.
bool TDlgToma::UI_validar()
{
    switch (m_take.add(DBGrid2->currentRow(), cant->text())) {
    case ReturnTake::Added::Nothing:
        return true;
    case ReturnTake::Added::Added:
        cant->clear();
        refresh();
        return true;
    case ReturnTake::Added::AlreadyListed:
        // Refused without a message; the typed quantity stays in the field.
        return false;
    case ReturnTake::Added::TooMuch:
        MensajeError(Lng("ERR_CANT_MAYOR_BLISTER", "LA CANTIDAD INTRODUCIDA ES MAYOR QUE LA CANTIDAD EN EL BLISTER"));
        return false;
    case ReturnTake::Added::NotANumber:
        cant->setFocus();
        MensajeError(QStringLiteral("CANTIDAD: ")
                     + Lng("ERR_DATO_NUMERICO", "EL DATO A INTRODUCIR DEBE SER NUMERICO MAYOR QUE CERO"));
        return false;
    }
    // Every case above returns, so this is reached only by a value the switch does not name, which
    // counts as refused.
    return false;
}

void TDlgToma::LTodaClick()
{
    m_take.addAll();
    // A quantity left in the field would be tried again by UI_validar when ACEPTAR is pressed.
    cant->clear();
    refresh();
}

void TDlgToma::Label7Click()
{
    // With no row selected the index would be -1, so there is nothing to ask about or remove.
    if (m_take.returned().empty() || DBGrid1->currentRow() < 0)
        return;
    if (Confirmar(Lng("QST_ELIMINAR_MEDICAMENTO", "¿ESTA SEGURO QUE QUIERE ELIMINAR EL MEDICAMENTO?")) != kAnswerYes)
        return;
    m_take.remove(DBGrid1->currentRow());
    refresh();
}

void TDlgToma::AceptarClick()
{
    // A quantity typed but not yet added is taken in now, so pressing ACEPTAR directly does not
    // lose it. If it is refused the dialog stays open.
    if (!UI_validar())
        return;
    // The comment is not followed while it is typed; it reaches m_take here, and must do so before
    // accept, as IntroducirToma reads the take afterwards.
    m_take.comment = MemoComentario->toPlainText();
    accept();
}

// Returns false on cancel and leaves lines and count as they were: both are written only after the
// dialog was accepted.
bool IntroducirToma(const MemTable& cell, QStringList& lines, double& count, QWidget* parent, const QString& cellName)
{
    TDlgToma dlg(cell, MedicationLinesOf(lines), CommentOf(lines), count, cellName, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    lines = dlg.take().slotLines();
    count = dlg.take().tablets();
    return true;
}

} // namespace qorv

#include "moc_DlgToma.cpp"
