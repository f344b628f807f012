/*
 * Lets the user pick a code and description from the installed CIE-10 list, or import a new list.
 * Typing in either edit runs filtrar, which searches the database on that field alone and passes
 * the rows through mostrar to the model behind the grid. The grid's current row is the choice:
 * ACEPTAR, a double click or Enter closes the dialog, and CODCIE and DESCCIE then read that row
 * from the model. After an import both edits are emptied and the list is searched again.
 * SeleccionarCie10 wraps it all in one modal call.
 */
#include "care/ui/Cie10Picker.h"

#include "app/ui/FileDialogs.h"
#include "app/ui/MessageDialogs.h"
#include "base/Log.h"
#include "care/ui/CareUi.h"
#include "data/DataModule.h"

#include <QAbstractTableModel>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace qorv {
namespace {

// Paints the first occurrence of the description edit's text over a cell.
class Cie10Highlight : public QStyledItemDelegate {
public:
    Cie10Highlight(QLineEdit* edit, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_edit(edit)
    {
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The cell is painted whole first and the match drawn over it; the other way round the
        // base painting would cover the highlight.
        QStyledItemDelegate::paint(p, option, index);
        const QString texto = index.data().toString();
        // Found as the search finds: case and accents aside.
        const auto [at, largo] = CoincidenciaCie10(texto, m_edit->text());
        if (at < 0)
            return;
        const QFontMetrics fm(option.font);
        // The focus margin plus 1 is where Qt's common style starts an item's text, so the overlay
        // falls on the letters beneath. With "mell" found at 9 in "Diabetes mellitus", x lies the
        // width of "Diabetes " past that margin.
        const int margen = option.widget ? option.widget->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1 : 3;
        const int x = option.rect.left() + margen + fm.horizontalAdvance(texto.left(at));
        // Cut from the cell's text and not from the edit, so that the piece keeps its own case and
        // accents.
        const QString trozo = texto.mid(at, largo);
        QRect r(x, option.rect.top() + 1, fm.horizontalAdvance(trozo) + 1, option.rect.height() - 2);
        // A match past the edge of a narrow column must not paint into the next cell.
        r = r.intersected(option.rect);
        // The view paints its other cells with the same painter, so the black pen must not outlive
        // this one.
        p->save();
        p->fillRect(r, (option.state & QStyle::State_Selected) ? QColor(Qt::gray) : QColor(Qt::yellow));
        p->setPen(Qt::black);
        p->drawText(r.adjusted(0, 0, 1, 0), Qt::AlignVCenter | Qt::AlignLeft, trozo);
        p->restore();
    }

private:
    // Belongs to the dialog; its text is read at paint time, so no copy has to be kept in step.
    QLineEdit* m_edit;
};

// Without a data module the result is an invalid database, which filtrar tests for before it
// searches.
QSqlDatabase cie10Database()
{
    return DM ? DM->cie10Db() : QSqlDatabase();
}

} // namespace

// The rows of a search, shown without an item per cell: a national list
// has some 100,000 codes.
class TDlgSelectCIE10::Modelo : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Read directly by the dialog but replaced only through poner: rows changed without a model
    // reset would leave the view on stale indexes.
    std::vector<Cie10Fila> filas;
    void poner(std::vector<Cie10Fila> nuevas)
    {
        // The reset also drops the view's current row and selection, which is why mostrar picks a
        // row afterwards.
        beginResetModel();
        filas = std::move(nuevas);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // A valid parent is a cell, and the cells of a flat table have no children.
        return parent.isValid() ? 0 : int(filas.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
            return QVariant();
        const Cie10Fila& f = filas[size_t(index.row())];
        return index.column() == 0 ? f.codigo : f.descripcion;
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, o, role);
        return section == 0 ? QStringLiteral("Cod CIE-10") : QStringLiteral("Descripcion Diagnostico CIE-10");
    }
};

TDlgSelectCIE10::TDlgSelectCIE10(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgSelectCIE10"));
    setWindowTitle(QStringLiteral("Selección de Diagnosticos"));
    EdtCod = namedWidget<QLineEdit>(this, "EdtCod");
    EdtCod->setPlaceholderText(QStringLiteral("Cod CIE-10"));
    EdtDesc = namedWidget<QLineEdit>(this, "EdtDesc");
    EdtDesc->setPlaceholderText(QStringLiteral("Descripcion Diagnostico CIE-10"));
    DBGrid1 = namedWidget<QTableView>(this, "DBGrid1");
    m_modelo = new Modelo(this);
    DBGrid1->setModel(m_modelo);
    // Has to follow setModel: until then the header has no column 1 to resize.
    DBGrid1->setColumnWidth(1, 700);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->setVisible(false);
    DBGrid1->setItemDelegate(new Cie10Highlight(EdtDesc, DBGrid1));
    LVacia = namedWidget<QLabel>(this, "LVacia",
                                 osaTxt("MSG_CIE10_VACIA",
                                        "No hay ninguna lista CIE-10 instalada. Un administrador puede "
                                        "importar la edición nacional (IMPORTAR); mientras tanto el "
                                        "código y la descripción se escriben a mano."));
    LVacia->setWordWrap(true);
    btnAceptar = namedWidget<QPushButton>(this, "btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = namedWidget<QPushButton>(this, "btnCancelar", QStringLiteral("CANCELAR"));
    btnImportar = namedWidget<QPushButton>(this, "btnImportar", QStringLiteral("IMPORTAR"));
    // Without a data module there is no user to ask about, and the button stays hidden.
    btnImportar->setVisible(DM && DM->Usuario_isAdmin());

    auto* edits = new QHBoxLayout;
    edits->addWidget(EdtCod, 1);
    edits->addWidget(EdtDesc, 3);
    auto* l = new QVBoxLayout(this);
    l->addLayout(edits);
    l->addWidget(LVacia);
    l->addWidget(DBGrid1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnImportar);
    buttons->addStretch();
    buttons->addWidget(btnAceptar);
    buttons->addWidget(btnCancelar);
    l->addLayout(buttons);
    resize(1000, 560);

    // Enter in a search box goes to the list it filtered, so that E11 and
    // E11.9 are both seen before one is taken; Enter in the list takes the
    // row. No button is the dialog's default.
    for (QPushButton* b : {btnAceptar, btnCancelar, btnImportar}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    for (QLineEdit* e : {EdtCod, EdtDesc})
        connect(e, &QLineEdit::returnPressed, this, [this] {
            if (m_modelo->rowCount() > 0)
                DBGrid1->setFocus(Qt::OtherFocusReason);
        });
    DBGrid1->installEventFilter(this);
    // The search takes only the text that has just changed: after E11 in the code, typing "renal"
    // in the description looks for "renal" alone.
    connect(EdtCod, &QLineEdit::textChanged, this, [this](const QString& t) { filtrar(Cie10Campo::Codigo, t); });
    connect(EdtDesc, &QLineEdit::textChanged, this, [this](const QString& t) { filtrar(Cie10Campo::Descripcion, t); });
    connect(btnAceptar, &QPushButton::clicked, this, [this] {
        // With no current row, as on an empty list, ACEPTAR leaves the dialog open.
        if (DBGrid1->currentIndex().isValid())
            accept();
    });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(DBGrid1, &QTableView::doubleClicked, this, [this] { accept(); });
    connect(btnImportar, &QPushButton::clicked, this, [this] {
        const QString path = askOpenFileName(this, QStringLiteral("CIE-10"), QString(),
                                             QStringLiteral("*.txt *.csv *.tsv;;*"));
        if (!path.isEmpty())
            importar(path);
    });
    formCreated();
    // The first fill is asked for here, since textChanged comes only once something is typed.
    filtrar(Cie10Campo::Codigo, QString());
}

bool TDlgSelectCIE10::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter without a current row goes on to the base class. When it chooses, the key is
        // consumed, so that neither the grid nor the dialog handles it again.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && DBGrid1->currentIndex().isValid()) {
            accept();
            return true;
        }
    }
    return TQorvDlgForm::eventFilter(watched, event);
}

void TDlgSelectCIE10::mostrar(std::vector<Cie10Fila> filas)
{
    m_modelo->poner(std::move(filas));
    // The first hit becomes current, so a search can be accepted at once; with no hits there is no
    // current row and CODCIE is empty.
    if (!m_modelo->filas.empty())
        DBGrid1->setCurrentIndex(m_modelo->index(0, 0));
}

const std::vector<Cie10Fila>& TDlgSelectCIE10::filas() const
{
    return m_modelo->filas;
}

void TDlgSelectCIE10::filtrar(Cie10Campo campo, const QString& fragmento)
{
    QSqlDatabase db = cie10Database();
    // No list can be read, so old rows are cleared and the label tells how to get one.
    if (!db.isValid() || !db.isOpen()) {
        mostrar({});
        LVacia->setVisible(true);
        return;
    }
    try {
        mostrar(BuscarCie10(db, campo, fragmento));
        // Counts the whole list and not the hits: a fragment that matches nothing in an installed
        // list empties the grid without showing the label.
        LVacia->setVisible(ContarCie10(db) == 0);
    } catch (const std::exception& e) {
        AppException(QString::fromUtf8(e.what()));
    }
}

void TDlgSelectCIE10::importar(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        MensajeError(f.errorString());
        return;
    }
    try {
        const Cie10Importacion r = ImportarCie10(cie10Database(), f.readAll());
        // A refused import returns before the edits are cleared, so the search on screen stays as
        // it was.
        if (!r.ok) {
            // Every line that could not be read, so that the file is mended once.
            constexpr size_t kMostradas = 20;
            QStringList lineas;
            for (const Cie10LineaMal& m : r.lineasMal) {
                LogWrite(QStringLiteral(": CIE10: %1, línea %2: %3").arg(path).arg(m.linea).arg(m.error));
                // The log gets each bad line, the message only the first 20: with 25 bad lines it
                // shows 20 and then "... y 5 líneas más".
                if (size_t(lineas.size()) < kMostradas)
                    lineas << osaTxt("STR_CIE10_LINEA", "Línea %1: %2").arg(m.linea).arg(m.error);
            }
            if (r.lineasMal.size() > kMostradas)
                lineas << osaTxt("STR_CIE10_MAS_LINEAS", "... y %1 líneas más").arg(r.lineasMal.size() - kMostradas);
            MensajeError(
                osaTxt("ERR_CIE10_IMPORTAR_LINEAS", "No se ha importado la lista CIE-10. Líneas que no se pueden leer:")
                + u'\n' + lineas.join(u'\n'));
            return;
        }
        LogWrite(QStringLiteral(": CIE10: importados %1 códigos de %2").arg(r.filas).arg(path));
        MensajeInformacion(osaTxt("MSG_CIE10_IMPORTADA", "Lista CIE-10 importada: %1 códigos").arg(r.filas));
    } catch (const std::exception& e) {
        AppException(QString::fromUtf8(e.what()));
    }
    // Clearing an edit that is already empty emits no textChanged, so the explicit search below is
    // what makes the new codes appear.
    EdtCod->clear();
    EdtDesc->clear();
    filtrar(Cie10Campo::Codigo, QString());
}

QString TDlgSelectCIE10::CODCIE() const
{
    // The row is -1 when nothing is current, and the answer is then an empty string.
    const int r = DBGrid1->currentIndex().row();
    return r >= 0 && r < int(m_modelo->filas.size()) ? m_modelo->filas[size_t(r)].codigo : QString();
}

QString TDlgSelectCIE10::DESCCIE() const
{
    const int r = DBGrid1->currentIndex().row();
    return r >= 0 && r < int(m_modelo->filas.size()) ? m_modelo->filas[size_t(r)].descripcion : QString();
}

bool SeleccionarCie10(QWidget* parent, QString* codigo, QString* descripcion)
{
    TDlgSelectCIE10 dlg(parent);
    // The outputs are written only on success, so a caller's own values survive a cancelled
    // dialog.
    if (dlg.exec() != QDialog::Accepted || dlg.CODCIE().isEmpty())
        return false;
    *codigo = dlg.CODCIE();
    *descripcion = dlg.DESCCIE();
    return true;
}

} // namespace qorv

#include "moc_Cie10Picker.cpp"
