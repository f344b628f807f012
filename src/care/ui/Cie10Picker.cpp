#include "care/ui/Cie10Picker.h"

#include "app/ui/MessageDialogs.h"
#include "base/Log.h"
#include "care/ui/CareUi.h"
#include "data/DataModule.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qorv {
namespace {

// Paints the first occurrence of the description edit's text over a cell.
class Cie10Highlight : public QStyledItemDelegate {
public:
    Cie10Highlight(QLineEdit* edit, QObject* parent) : QStyledItemDelegate(parent), m_edit(edit) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(p, option, index);
        const QString buscado = m_edit->text();
        const QString texto = index.data().toString();
        if (buscado.isEmpty())
            return;
        const qsizetype at = texto.toLower().indexOf(buscado.toLower());
        if (at < 0)
            return;
        const QFontMetrics fm(option.font);
        const int margen = option.widget ? option.widget->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1 : 3;
        const int x = option.rect.left() + margen + fm.horizontalAdvance(texto.left(at));
        const QString trozo = texto.mid(at, buscado.size());
        QRect r(x, option.rect.top() + 1, fm.horizontalAdvance(trozo) + 1, option.rect.height() - 2);
        r = r.intersected(option.rect);
        p->save();
        p->fillRect(r, (option.state & QStyle::State_Selected) ? QColor(Qt::gray) : QColor(Qt::yellow));
        p->setPen(Qt::black);
        p->drawText(r.adjusted(0, 0, 1, 0), Qt::AlignVCenter | Qt::AlignLeft, trozo);
        p->restore();
    }

private:
    QLineEdit* m_edit;
};

QSqlDatabase cie10Database()
{
    return DM ? DM->cie10Db() : QSqlDatabase();
}

} // namespace

TDlgSelectCIE10::TDlgSelectCIE10(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgSelectCIE10"));
    setWindowTitle(QStringLiteral("Selección de Diagnosticos"));
    EdtCod = namedWidget<QLineEdit>(this, "EdtCod");
    EdtCod->setPlaceholderText(QStringLiteral("Cod CIE-10"));
    EdtDesc = namedWidget<QLineEdit>(this, "EdtDesc");
    EdtDesc->setPlaceholderText(QStringLiteral("Descripcion Diagnostico CIE-10"));
    DBGrid1 = namedWidget<QTableWidget>(this, "DBGrid1");
    DBGrid1->setColumnCount(2);
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral("Cod CIE-10"), QStringLiteral("Descripcion Diagnostico CIE-10")});
    DBGrid1->setColumnWidth(1, 700);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->setVisible(false);
    DBGrid1->setItemDelegate(new Cie10Highlight(EdtDesc, DBGrid1));
    LVacia = namedWidget<QLabel>(this, "LVacia",
                                 osaTxt("MSG_CIE10_VACIA", "No hay ninguna lista CIE-10 instalada. Un administrador puede "
                                                           "importar la edición nacional (IMPORTAR); mientras tanto el "
                                                           "código y la descripción se escriben a mano."));
    LVacia->setWordWrap(true);
    btnAceptar = namedWidget<QPushButton>(this, "btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = namedWidget<QPushButton>(this, "btnCancelar", QStringLiteral("CANCELAR"));
    btnImportar = namedWidget<QPushButton>(this, "btnImportar", QStringLiteral("IMPORTAR"));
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

    connect(EdtCod, &QLineEdit::textChanged, this, [this](const QString& t) { filtrar(Cie10Campo::Codigo, t); });
    connect(EdtDesc, &QLineEdit::textChanged, this, [this](const QString& t) { filtrar(Cie10Campo::Descripcion, t); });
    connect(btnAceptar, &QPushButton::clicked, this, [this] {
        if (DBGrid1->currentRow() >= 0)
            accept();
    });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
    connect(btnImportar, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("CIE-10"), QString(),
                                                          QStringLiteral("*.txt *.csv *.tsv;;*"));
        if (!path.isEmpty())
            importar(path);
    });
    formCreated();
    filtrar(Cie10Campo::Codigo, QString());
}

void TDlgSelectCIE10::mostrar(const std::vector<Cie10Fila>& filas)
{
    DBGrid1->setRowCount(int(filas.size()));
    for (int i = 0; i < int(filas.size()); ++i) {
        DBGrid1->setItem(i, 0, new QTableWidgetItem(filas[size_t(i)].codigo));
        DBGrid1->setItem(i, 1, new QTableWidgetItem(filas[size_t(i)].descripcion));
    }
    if (!filas.empty())
        DBGrid1->setCurrentCell(0, 0);
}

void TDlgSelectCIE10::filtrar(Cie10Campo campo, const QString& fragmento)
{
    QSqlDatabase db = cie10Database();
    if (!db.isValid() || !db.isOpen()) {
        mostrar({});
        LVacia->setVisible(true);
        return;
    }
    try {
        mostrar(BuscarCie10(db, campo, fragmento));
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
        if (!r.ok) {
            MensajeError(osaTxt("ERR_CIE10_IMPORTAR", "No se ha importado la lista CIE-10. Línea %1: %2")
                             .arg(r.linea)
                             .arg(r.error));
            return;
        }
        LogWrite(QStringLiteral(": CIE10: importados %1 códigos de %2").arg(r.filas).arg(path));
        MensajeAviso(osaTxt("MSG_CIE10_IMPORTADA", "Lista CIE-10 importada: %1 códigos").arg(r.filas));
    } catch (const std::exception& e) {
        AppException(QString::fromUtf8(e.what()));
    }
    EdtCod->clear();
    EdtDesc->clear();
    filtrar(Cie10Campo::Codigo, QString());
}

QString TDlgSelectCIE10::CODCIE() const
{
    const int r = DBGrid1->currentRow();
    return r >= 0 && DBGrid1->item(r, 0) ? DBGrid1->item(r, 0)->text() : QString();
}

QString TDlgSelectCIE10::DESCCIE() const
{
    const int r = DBGrid1->currentRow();
    return r >= 0 && DBGrid1->item(r, 1) ? DBGrid1->item(r, 1)->text() : QString();
}

bool SeleccionarCie10(QWidget* parent, QString* codigo, QString* descripcion)
{
    TDlgSelectCIE10 dlg(parent);
    if (dlg.exec() != QDialog::Accepted || dlg.CODCIE().isEmpty())
        return false;
    *codigo = dlg.CODCIE();
    *descripcion = dlg.DESCCIE();
    return true;
}

} // namespace qorv
