/*
 * Lets the user settle which of several patients is meant and makes that one current. The dialog
 * lays a copy of the table in a grid, and both the button and a double click end in AceptarClick,
 * which selects the patient in the data module, keeps the number in idpaciente and accepts.
 * SelectPaciente wraps this in one modal call and hands back the number when the dialog was
 * accepted, an empty string otherwise.
 */
#include "patients/ui/PatientPicker.h"

#include "app/ui/GridColumns.h"
#include "app/ui/QorvScreen.h"
#include "base/Language.h"
#include "data/DataModule.h"
#include "patients/ui/PatientUi.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace qorv {

TDlgSelecionPaciente::TDlgSelecionPaciente(const MemTable& list, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_list(list.clone())
{
    setObjectName(QStringLiteral("DlgSelecionPaciente"));
    setWindowTitle(QStringLiteral("SELECCION"));
    m_model = new MemTableModel(&m_list, this);
    auto* grid = namedWidget<QorvGrid>(this, "DBGrid1");
    grid->setSourceModel(m_model);
    grid->setColumnTitles({QStringLiteral("Idpaciente"), Lng("CAPTION_REF_PACIENTE", "REF. PACIENTE"),
                           Lng("CAPTION_NOMBRE_PACIENTE", "NOMBRE PACIENTE")});
    DBGrid1 = grid;
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DBGrid1->verticalHeader()->setVisible(false);
    // Column 0 holds Idpaciente. AceptarClick reads the number from m_list by column name, so
    // hiding it here costs nothing.
    DBGrid1->setColumnHidden(0, true);
    // The reference as wide as it reads, the name whole beside it.
    fitGridColumns(DBGrid1, 2, true);
    Aceptar = namedWidget<QPushButton>(this, "Aceptar", QStringLiteral("SELECCIONAR"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(DBGrid1, 1);
    l->addLayout(buttonRow({Aceptar}));
    // As wide as the longest name needs, within the screen.
    int wide = 560;
    wide = std::max(wide, gridWidthShowingEveryText(DBGrid1) + 2 * l->contentsMargins().left());
    // This cap comes after the 560 minimum and wins over it: with 1366 pixels available the dialog
    // is at most 1326 wide.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        wide = std::min(wide, s->availableGeometry().width() - 40);
    resize(wide, 380);
    if (m_list.rowCount() > 0)
        DBGrid1->selectRow(0);
    connect(Aceptar, &QPushButton::clicked, this, &TDlgSelecionPaciente::AceptarClick);
    connect(DBGrid1, &QTableView::doubleClicked, this, &TDlgSelecionPaciente::AceptarClick);
    formCreated();
}

void TDlgSelecionPaciente::AceptarClick()
{
    const QModelIndex i = DBGrid1->currentIndex();
    // Without a current cell the first row stands in. An empty list gives -1, and the dialog then
    // stays open.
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
