#include "validation/ui/DlgCargasPaciente.h"

#include "base/db/Database.h"

#include <QDateTime>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qorv {

namespace {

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

} // namespace

TdlgCargasPaciente::TdlgCargasPaciente(TDM& dm, int idPaciente, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_picker(dm, idPaciente)
{
    setObjectName(QStringLiteral("dlgCargasPaciente"));
    setWindowTitle(QString());
    auto* root = new QVBoxLayout(this);
    DBGrid1 = namedWidget<QTableWidget>(this, "DBGrid1", 0, int(LoadsPicker::Columns().size()));
    QStringList titles;
    for (const auto& c : LoadsPicker::Columns())
        titles << c.second;
    DBGrid1->setHorizontalHeaderLabels(titles);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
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
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TdlgCargasPaciente::DBGrid1TitleClick);
    resize(900, 420);
    fill();
    formCreated();
}

void TdlgCargasPaciente::fill()
{
    const auto& rows = m_picker.rows();
    DBGrid1->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const bool changed = rowValue(rows[size_t(r)], QStringLiteral("ImChange")).toBool();
        int c = 0;
        for (const auto& col : LoadsPicker::Columns()) {
            auto* item = new QTableWidgetItem(shown(col.first, rowValue(rows[size_t(r)], col.first)));
            if (changed)
                item->setForeground(Qt::blue);
            if (col.first == QLatin1String("BFRefRecarga"))
                item->setTextAlignment(Qt::AlignCenter);
            DBGrid1->setItem(r, c++, item);
        }
    }
    if (!rows.empty())
        DBGrid1->selectRow(0);
}

void TdlgCargasPaciente::DBGrid1TitleClick(int column)
{
    if (column < 0 || column >= int(LoadsPicker::Columns().size()))
        return;
    m_picker.sortBy(LoadsPicker::Columns()[size_t(column)].first);
    for (int c = 0; c < DBGrid1->columnCount(); ++c)
        if (auto* h = DBGrid1->horizontalHeaderItem(c))
            h->setForeground(c == column ? QColor(0x80, 0, 0) : QColor(0x4E, 0x68, 0x9A));
    fill();
}

int TdlgCargasPaciente::chosen() const
{
    const int r = DBGrid1->currentRow();
    if (r < 0 || r >= int(m_picker.rows().size()))
        return 0;
    return rowValue(m_picker.rows()[size_t(r)], QStringLiteral("idRecarga")).toInt();
}

int ElegirCarga(TDM& dm, int idPaciente, QWidget* parent)
{
    TdlgCargasPaciente dlg(dm, idPaciente, parent);
    return dlg.exec() == QDialog::Accepted ? dlg.chosen() : 0;
}

} // namespace qorv
