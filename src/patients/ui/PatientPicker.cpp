#include "patients/ui/PatientPicker.h"

#include "data/DataModule.h"
#include "patients/ui/PatientUi.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace qorv {

TDlgSelecionPaciente::TDlgSelecionPaciente(const MemTable& list, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_list(list.clone())
{
    setObjectName(QStringLiteral("DlgSelecionPaciente"));
    setWindowTitle(QStringLiteral("SELECCION"));
    m_model = new MemTableModel(&m_list, this);
    DBGrid1 = namedWidget<QTableView>(this, "DBGrid1");
    DBGrid1->setModel(m_model);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DBGrid1->verticalHeader()->setVisible(false);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->setColumnHidden(0, true);
    Aceptar = namedWidget<QPushButton>(this, "Aceptar", QStringLiteral("SELECCIONAR"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(DBGrid1, 1);
    l->addLayout(buttonRow({Aceptar}));
    resize(560, 380);
    if (m_list.rowCount() > 0)
        DBGrid1->selectRow(0);
    connect(Aceptar, &QPushButton::clicked, this, &TDlgSelecionPaciente::AceptarClick);
    connect(DBGrid1, &QTableView::doubleClicked, this, &TDlgSelecionPaciente::AceptarClick);
    formCreated();
}

void TDlgSelecionPaciente::AceptarClick()
{
    const QModelIndex i = DBGrid1->currentIndex();
    const int row = i.isValid() ? i.row() : (m_list.rowCount() > 0 ? 0 : -1);
    if (row < 0)
        return;
    const QString id = m_list.value(row, QStringLiteral("Idpaciente")).toString();
    patientsDm().Paciente_SelByID(id);
    idpaciente = id;
    accept();
}

QString SelectPaciente(const MemTable& list)
{
    TDlgSelecionPaciente dlg(list);
    if (dlg.exec() != QDialog::Accepted)
        return {};
    return dlg.idpaciente;
}

} // namespace qorv

#include "moc_PatientPicker.cpp"
