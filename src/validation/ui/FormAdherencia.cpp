/*
 * Lists patients with their latest blister compliance and, for the selected one, the loads behind
 * it as a grid and a chart. The first show starts the screen: it fills the categories and runs
 * CalcularCumplimiento, which the filter, the parameters and the device reading run again. That
 * method takes m_rows from compute and fills the patient grid; moving through the grid then calls
 * CargarCargas for the loads. Grid rows can be sorted, so each one carries its index into m_rows,
 * and m_building silences the selection signal while the two are out of step. Printing computes
 * its own data with the loads included.
 */
#include "validation/ui/FormAdherencia.h"

#include "app/ui/ScreenOpeners.h"
#include "data/DataModule.h"
#include "validation/ui/AdherenceUi.h"
#include "validation/ui/DlgCumplimientoParam.h"

#include <QAction>
#include <QChartView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>

namespace qorv {

// Builds the widgets and connections but reads no data; that waits for the first show. The
// services are only kept for the printed report.
TFormAdherencia::TFormAdherencia(const ScreenContext& c, DeliveryScreenServices services)
    : QorvScreen(c, QStringLiteral("FormAdherencia"), adhTxt("CAPTION_ADHERENCIA", "ADHERENCIA"), 0)
    , m_services(std::move(services))
{
    auto* head = new QHBoxLayout;
    head->addWidget(namedWidget<QLabel>(this, "LCategoria", QStringLiteral("CATEGORIA")));
    CodCategoria = namedWidget<QComboBox>(this, "CodCategoria");
    CodCategoria->setMinimumWidth(200);
    head->addWidget(CodCategoria);
    head->addWidget(namedWidget<QLabel>(this, "LPaciente", QStringLiteral("REF.PACIENTE")));
    edtPaciente = namedWidget<QLineEdit>(this, "edtPaciente");
    edtPaciente->setMaxLength(50);
    head->addWidget(edtPaciente);
    Ver = namedWidget<QPushButton>(this, "Ver", QStringLiteral("FILTRAR"));
    Label2 = namedWidget<QPushButton>(this, "Label2", QStringLiteral("IMPRIMIR"));
    head->addWidget(Ver);
    head->addWidget(Label2);
    head->addStretch(1);
    body()->addLayout(head);
    // The last two columns have no title because they hold only icons: whether the patient
    // complies, and the trend.
    DBGrid1 = adhGrid(this, "DBGrid1",
                      {QStringLiteral("CATEGORIA"), QStringLiteral("PACIENTE"), QStringLiteral("NOMBRE"),
                       QStringLiteral("% CUMPLIMIENTO"), QString(), QString()});
    // The list comes in the patients' order until a title is clicked; the
    // title sorted by is maroon, the others keep the scheme's colour, and
    // the sort chosen holds when the list is filled again.
    DBGrid1->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    DBGrid1->setSortingEnabled(true);
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this](int sorted) {
        for (int col = 0; col < DBGrid1->columnCount(); ++col)
            if (QTableWidgetItem* h = DBGrid1->horizontalHeaderItem(col))
                h->setForeground(col == sorted ? QColor(0x80, 0, 0) : QColor(0x4E, 0x68, 0x9A));
    });
    body()->addWidget(DBGrid1, 2);
    body()->addLayout(loadsRow(this, QStringLiteral("F.FIN"), DBGrid2, DBChart1), 2);
    QMenu* archivo = menuBar()->addMenu(QStringLiteral("Archivo"));
    archivo->setObjectName(QStringLiteral("Archivo1"));
    // The parameters can change who complies, so the list is computed again, but only when the
    // dialog reports success. UIInit enables the entry for administrators only.
    Parametros1 = archivo->addAction(QStringLiteral("Parametros"), this, [this] {
        if (context().dataModule && ShowDlgCumplimientoParam(*context().dataModule, this))
            CalcularCumplimiento();
    });
    Parametros1->setObjectName(QStringLiteral("Parametros1"));
    archivo->addAction(QStringLiteral("Cerrar"), this, [this] { close(); })->setObjectName(QStringLiteral("Cerrar1"));
    QMenu* adh = menuBar()->addMenu(QStringLiteral("Adherencia"));
    adh->setObjectName(QStringLiteral("Adherencia1"));
    adh->addAction(QStringLiteral("Imprimir"), this, [this] { Imprimir(); })
        ->setObjectName(QStringLiteral("Imprimir1"));
    // The device reading, once an NFC reading screen exists.
    Label8 = adh->addAction(QStringLiteral("Cargar Adherencia Dosarion Device"), this, [this] {
        if (context().screens && context().screens->contains(QStringLiteral("AbrirLecturaNFC")))
            context().screens->open(QStringLiteral("AbrirLecturaNFC"));
        CalcularCumplimiento();
    });
    Label8->setObjectName(QStringLiteral("Label8"));
    // The entry is hidden unless the reading screen is registered when this screen is built. The
    // handler looks again on the click, and recalculates afterwards in either case.
    Label8->setVisible(c.screens && c.screens->contains(QStringLiteral("AbrirLecturaNFC")));
    // The list's pop-up: "Filtro" > "Aplicar Filtro", "Quitar Filtro".
    DBGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* filtro = new QMenu(QStringLiteral("Filtro"), DBGrid1);
    filtro->setObjectName(QStringLiteral("Filtro1"));
    auto* aplicar = new QAction(QStringLiteral("Aplicar Filtro"), DBGrid1);
    aplicar->setObjectName(QStringLiteral("VerMediTodos"));
    auto* quitar = new QAction(QStringLiteral("Quitar Filtro"), DBGrid1);
    quitar->setObjectName(QStringLiteral("VerMediManual"));
    filtro->addActions({aplicar, quitar});
    // With ActionsContextMenu, Qt builds the pop-up from the grid's own actions, so adding the
    // menu's action is what makes "Filtro" appear there as a submenu.
    DBGrid1->addAction(filtro->menuAction());
    connect(aplicar, &QAction::triggered, this, [this] { CalcularCumplimiento(); });
    // Both filters must be reset before recalculating, because compute reads them straight from
    // the widgets.
    connect(quitar, &QAction::triggered, this, [this] {
        CodCategoria->setCurrentIndex(0);
        edtPaciente->clear();
        CalcularCumplimiento();
    });
    connect(Ver, &QPushButton::clicked, this, [this] { CalcularCumplimiento(); });
    connect(edtPaciente, &QLineEdit::returnPressed, this, [this] { CalcularCumplimiento(); });
    connect(Label2, &QPushButton::clicked, this, [this] { Imprimir(); });
    // Only the new row is taken from the signal. It is a position on screen, which CargarCargas
    // translates into an index of m_rows.
    connect(DBGrid1, &QTableWidget::currentCellChanged, this, [this](int r) { CargarCargas(r); });
    formCreated();
}

void TFormAdherencia::UIInit()
{
    TDM* dm = context().dataModule;
    edtPaciente->clear();
    CodCategoria->clear();
    // The blank first entry means no category filter: compute filters only for an index above 0,
    // and "Quitar Filtro" goes back to index 0.
    CodCategoria->addItem(QString(), QVariant());
    for (const QVariantMap& r :
         dm->rows(QStringLiteral("SELECT Codigo, Descripcion FROM TabMaestras WHERE CodTab = 0 ORDER BY Codigo")))
        CodCategoria->addItem(rowValue(r, QStringLiteral("Descripcion")).toString(),
                              rowValue(r, QStringLiteral("Codigo")));
    Parametros1->setEnabled(dm->Usuario_isAdmin());
    CalcularCumplimiento();
}

// Computes the patients that match the filter boxes as they stand now. The loads are left out for
// the screen, which reads them one patient at a time, and included for the report, at the cost of
// one more call for each patient.
std::vector<CompliancePatient> TFormAdherencia::compute(bool withLoads)
{
    TDM* dm = context().dataModule;
    std::optional<int> cat;
    if (CodCategoria->currentIndex() > 0)
        cat = CodCategoria->currentData().toInt();
    const TAdherencia& calc = AdherenciaGlobal();
    std::vector<CompliancePatient> out;
    for (PatientComplianceSummary& s : ResumenesCumplimiento(
             *dm, calc, PacientesCumplimiento(*dm, cat, edtPaciente->text().trimmed()), calc.NumBlisterPorPaciente())) {
        // The summary is moved out of s here, so the lines after it must read the patient through
        // cp.summary.
        CompliancePatient cp{std::move(s), {}};
        if (withLoads)
            cp.loads = CargasCumplimientoPaciente(*dm, calc, cp.summary.idPaciente, cp.summary.jCumpliBlister,
                                                  calc.NumBlisterPorPaciente());
        out.push_back(std::move(cp));
    }
    return out;
}

// Computes the list and rebuilds the grid, then selects the first row shown. Without a data module
// it leaves the screen as it is.
void TFormAdherencia::CalcularCumplimiento()
{
    if (!context().dataModule)
        return;
    // Changing the rows can move the current cell and emit currentCellChanged. Until the grid
    // matches the new m_rows, CargarCargas must ignore that, or it would pair an old index with a
    // new patient.
    m_building = true;
    // With sorting on, a row would jump to its sorted place as soon as its cell in the sort column
    // was set, and the remaining cells would land in another patient's row.
    DBGrid1->setSortingEnabled(false);
    m_rows = compute(false);
    DBGrid1->setRowCount(int(m_rows.size()));
    for (int r = 0; r < int(m_rows.size()); ++r) {
        const PatientComplianceSummary& s = m_rows[size_t(r)].summary;
        auto* first = adhItem(s.categoria);
        // The index into m_rows travels with the first cell when the grid is sorted. If the
        // patient at index 5 is sorted to the top, row 0 still yields 5.
        first->setData(Qt::UserRole, r);
        DBGrid1->setItem(r, 0, first);
        DBGrid1->setItem(r, 1, adhItem(s.refPaciente));
        DBGrid1->setItem(r, 2, adhItem(s.nombre));
        // One verdict, from the latest compliance and the patient's own JCumpliBlister, drives
        // both the colour and the icon, so the two cannot disagree.
        const bool ok = AdherenciaGlobal().cumple(s.porUltimoCumpli, s.jCumpliBlister);
        DBGrid1->setItem(r, 3, adhItem(s.porUltimoCumpli, ok ? kAdhGreen : kAdhRed));
        auto* icon = adhItem(QString());
        icon->setIcon(complianceIcon(ok));
        DBGrid1->setItem(r, 4, icon);
        auto* trend = adhItem(QString());
        trend->setIcon(trendIcon(s.colorMejoraReal));
        DBGrid1->setItem(r, 5, trend);
    }
    // Turning sorting back on sorts at once by the title chosen before, so it has to follow the
    // last cell set.
    DBGrid1->setSortingEnabled(true);
    m_building = false;
    // The previous patient's loads are cleared first, so nothing of them remains when the filter
    // matches nobody.
    DBGrid2->setRowCount(0);
    DBChart1->hide();
    if (!m_rows.empty()) {
        DBGrid1->setCurrentCell(0, 0);
        // Called directly because setCurrentCell emits no signal when the current cell is already
        // 0,0, and the loads would then stay empty.
        CargarCargas(0);
    }
}

// Shows the loads of the patient in a grid row. The row is -1 when no cell is current, and the
// first cell may not exist yet; both cases leave the loads as they are.
void TFormAdherencia::CargarCargas(int gridRow)
{
    if (m_building || gridRow < 0 || !DBGrid1->item(gridRow, 0))
        return;
    const int r = DBGrid1->item(gridRow, 0)->data(Qt::UserRole).toInt();
    if (r < 0 || r >= int(m_rows.size()))
        return;
    const PatientComplianceSummary& s = m_rows[size_t(r)].summary;
    const TAdherencia& calc = AdherenciaGlobal();
    const auto loads = CargasCumplimientoPaciente(*context().dataModule, calc, s.idPaciente, s.jCumpliBlister,
                                                  calc.NumBlisterPorPaciente());
    showLoads(DBGrid2, DBChart1, loads);
}

void TFormAdherencia::Imprimir()
{
    // The report cannot use m_rows, which was computed without loads, so everything is computed
    // again from the current filter boxes.
    printComplianceReport(m_services, this, compute(true));
}

void TFormAdherencia::showEvent(QShowEvent* e)
{
    QorvScreen::showEvent(e);
    // Spontaneous shows come from the window system, such as restoring a minimised window.
    // Together with m_started this lets the start run once, so showing the screen again keeps the
    // filters and the list.
    if (e->spontaneous() || m_started)
        return;
    m_started = true;
    // Comes before UIInit, whose calculation already uses AdherenciaGlobal().
    CrearAdherencia();
    UIInit();
}

} // namespace qorv

#include "moc_FormAdherencia.cpp"
