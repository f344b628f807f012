/*
 * Works through one patient's adherence in three stages, each feeding the next. Analizar gathers
 * the rows of the returned loads since the chosen date into m_all, CargarToma reduces them to the
 * distinct medicines of the selected take, and VerMedicamento shows one medicine's loads in the
 * grid, the chart and the totals. Changing the take or the medicine only reworks m_all, so a new
 * start date counts once the analysis is run again. The patient's threshold is read afresh each
 * time a medicine is shown.
 */
#include "validation/ui/Paciente_AnalisisAdherencia.h"
#include "app/ui/GridColumns.h"

#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "validation/ui/AdherenceUi.h"

#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace qorv {

TPaciente_AnalisisAdherencia::TPaciente_AnalisisAdherencia(const ScreenContext& c)
    : QorvScreen(c, QStringLiteral("Paciente_AnalisisAdherencia"),
                 adhTxt("CAPTION_MENU_PACI_ANALISIS_ADHERENCIA", "Analisis adherencia por Medicamentos"), 0)
{
    auto* head = new QHBoxLayout;
    head->addWidget(namedWidget<QLabel>(this, "LAlta", QStringLiteral("ALTA:")));
    LabelAlta = namedWidget<QLabel>(this, "LabelAlta");
    head->addWidget(LabelAlta);
    head->addWidget(namedWidget<QLabel>(this, "LBaja", QStringLiteral("BAJA:")));
    LabelBaja = namedWidget<QLabel>(this, "LabelBaja");
    head->addWidget(LabelBaja);
    head->addSpacing(30);
    head->addWidget(namedWidget<QLabel>(this, "LFecha", QStringLiteral("FECHA INICIO ANALISIS")));
    edtFecha = namedWidget<QDateEdit>(this, "edtFecha");
    edtFecha->setCalendarPopup(true);
    edtFecha->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edtFecha->setDate(QDate::currentDate());
    head->addWidget(edtFecha);
    head->addWidget(namedWidget<QLabel>(this, "LToma", QStringLiteral("TOMA DEL DIA")));
    Ltoma = namedWidget<QComboBox>(this, "Ltoma");
    // The position in this list is the number compared with TomaDia, so the order is part of the
    // data: picking the entry at index 1 shows the rows whose TomaDia is 1.
    Ltoma->addItems({QString(), adhTxt("STR_CDESAYUNO", "DESAYUNO"), adhTxt("STR_CCOMIDA", "COMIDA"),
                     adhTxt("STR_CMERIENDA", "CENA"), adhTxt("STR_CCENA", "NOCHE"), adhTxt("STR_CLIBRE", "LIBRE")});
    head->addWidget(Ltoma);
    Label2 = namedWidget<QPushButton>(this, "Label2", QStringLiteral("ANALIZAR"));
    head->addWidget(Label2);
    PB = namedWidget<QProgressBar>(this, "PB");
    PB->setTextVisible(false);
    PB->setMaximumWidth(200);
    PB->hide();
    head->addWidget(PB);
    head->addStretch(1);
    body()->addLayout(head);
    auto* middle = new QHBoxLayout;
    DBGIMedi = adhGrid(this, "DBGIMedi", {QStringLiteral("Cod."), QStringLiteral("Medicamento")});
    // The medicine analysed is named whole; the loads beside are short
    // columns, half the width holds them.
    fitGridColumns(DBGIMedi, 1, true);
    // Beside the side menu the loads take half the width: a longer name
    // goes on over the lines its row then takes.
    wrapGridTexts(DBGIMedi);
    middle->addWidget(DBGIMedi, 1);
    auto* right = new QVBoxLayout;
    vMeD = namedWidget<QLabel>(this, "vMeD");
    right->addWidget(vMeD);
    DBGrid2 = adhGrid(this, "DBGrid2",
                      {QStringLiteral("F. Inicio"), QStringLiteral("Toma"), QStringLiteral("En el blister"),
                       QStringLiteral("Retornados"), QStringLiteral("% Adherencia")});
    right->addWidget(DBGrid2, 1);
    auto* totals = new QHBoxLayout;
    LenBlister = namedWidget<QLabel>(this, "LenBlister");
    LRetor = namedWidget<QLabel>(this, "LRetor");
    Ladherencia = namedWidget<QLabel>(this, "Ladherencia");
    // Red or green against the threshold, whatever the scheme colour a shown
    // screen gives its labels.
    setWidgetTag(Ladherencia, 1);
    // The list copies the pointers as they stand, so the three value labels have to be created
    // before it.
    for (auto [name, caption, value] :
         {std::tuple{"LEm", "Emblistados : ", LenBlister}, std::tuple{"LRe", "Retornadas : ", LRetor},
          std::tuple{"LAd", "Adherencia : ", Ladherencia}}) {
        totals->addWidget(namedWidget<QLabel>(this, name, QLatin1String(caption)));
        totals->addWidget(value);
    }
    totals->addStretch(1);
    right->addLayout(totals);
    middle->addLayout(right, 1);
    body()->addLayout(middle, 1);
    DBChart1 = adhChartView(this, "DBChart1");
    body()->addWidget(DBChart1, 1);
    QMenu* archivo = menuBar()->addMenu(QStringLiteral("Archivo"));
    archivo->setObjectName(QStringLiteral("Archivo1"));
    archivo->addAction(QStringLiteral("Cerrar"), this, [this] { close(); })->setObjectName(QStringLiteral("Cerrar1"));

    // Prepared before the signals are connected, because changing the take runs CargarToma over
    // m_all even when nothing has been analysed yet.
    AdhMedi_CreateMediAdherencia(m_all);
    connect(Label2, &QPushButton::clicked, this, [this] {
        Analizar();
        CargarToma();
    });
    // Connected after the list is filled: adding the first items moves the index from -1 to 0,
    // which would otherwise run CargarToma during construction.
    connect(Ltoma, &QComboBox::currentIndexChanged, this, [this] { CargarToma(); });
    connect(DBGIMedi, &QTableWidget::currentCellChanged, this, [this](int r) { VerMedicamento(r); });
    openBlisterOnDoubleClick(DBGrid2, this);
    formCreated();
}

int TPaciente_AnalisisAdherencia::patientId() const
{
    return adherencePatientId(*this, IDPaciCode);
}

// Needs a data module. VerMedicamento meets that by calling it only for a listed medicine, and the
// list comes from rows that Analizar gathers only when there is one. A null or empty value is
// passed on as 0.
int TPaciente_AnalisisAdherencia::threshold() const
{
    TDM* dm = context().dataModule;
    const QVariant own = dm->fgleerdato(QStringLiteral("SELECT JCumpliBlister FROM Paciente WHERE idPaciente = :p"),
                                        {{QStringLiteral("p"), patientId()}});
    return m_calc.PorBlisterCumpli(QVariant(own.isNull() || own.toString().isEmpty() ? 0 : own.toInt()));
}

// Rebuilds m_all but leaves the grids alone, so it has to be followed by CargarToma to show the
// result. The preferences are read again on each run.
void TPaciente_AnalisisAdherencia::Analizar()
{
    TDM* dm = context().dataModule;
    if (!dm)
        return;
    m_calc = TAdherencia::fromPreferences();
    m_all.emptyDataSet();
    // Both sides are cut to the day, so a load begun at 10:30 on the chosen date is included.
    // Loads with the same start are taken in idRecarga order.
    const auto loads = dm->rows(
        QStringLiteral("SELECT idRecarga FROM Recarga WHERE idPaciente = :p AND FechaRetornado IS NOT NULL "
                       "AND date(FechaInicio) >= date(:f) ORDER BY FechaInicio, idRecarga"),
        {{QStringLiteral("p"), patientId()}, {QStringLiteral("f"), edtFecha->date()}});
    // With no loads the range is 0 to 0, which Qt draws as a busy bar, but the bar is hidden again
    // before it can be seen.
    PB->setRange(0, int(loads.size()));
    PB->setValue(0);
    PB->show();
    for (const QVariantMap& l : loads) {
        AdhMedi_CargaAdherencia(*dm, rowValue(l, QStringLiteral("idRecarga")).toInt(), true, true, m_all);
        PB->setValue(PB->value() + 1);
        // The loop holds the GUI thread, so the bar repaints when the pending events are handled
        // here.
        QCoreApplication::processEvents();
    }
    PB->hide();
}

// Lists each medicine of the take once, in the order first met: rows for medicines 12, 7 and 12
// give the two entries 12 and 7. The first entry is then shown.
void TPaciente_AnalisisAdherencia::CargarToma()
{
    // Resizing the list can move its current cell; the flag makes VerMedicamento ignore that while
    // the grid and m_meds are being brought into step.
    m_building = true;
    const int toma = Ltoma->currentIndex();
    m_meds.clear();
    for (int r = 0; r < m_all.rowCount(); ++r) {
        if (m_all.value(r, QStringLiteral("TomaDia")).toInt() != toma)
            continue;
        const int med = m_all.value(r, QStringLiteral("Idmedicamento")).toInt();
        if (std::none_of(m_meds.begin(), m_meds.end(), [med](const auto& m) { return m.first == med; }))
            m_meds.push_back({med, m_all.value(r, QStringLiteral("Medicamento")).toString()});
    }
    DBGIMedi->setRowCount(int(m_meds.size()));
    for (int r = 0; r < int(m_meds.size()); ++r) {
        DBGIMedi->setItem(r, 0, adhItem(m_meds[size_t(r)].first));
        DBGIMedi->setItem(r, 1, adhItem(m_meds[size_t(r)].second));
    }
    m_building = false;
    // Emptied here because VerMedicamento(-1) returns before it reaches this grid, which would
    // otherwise keep the previous take's loads.
    DBGrid2->setRowCount(0);
    // Called directly because setCurrentCell signals nothing when cell 0, 0 is already current,
    // although the medicine in it may have changed.
    VerMedicamento(m_meds.empty() ? -1 : 0);
    if (!m_meds.empty())
        DBGIMedi->setCurrentCell(0, 0);
}

// The row indexes m_meds, which CargarToma lays out in the grid in the same order. A row outside
// it, such as -1 for no selection, just leaves the labels blank.
void TPaciente_AnalisisAdherencia::VerMedicamento(int row)
{
    if (m_building)
        return;
    LenBlister->clear();
    LRetor->clear();
    Ladherencia->clear();
    vMeD->clear();
    if (row < 0 || row >= int(m_meds.size()))
        return;
    const int med = m_meds[size_t(row)].first;
    const int toma = Ltoma->currentIndex();
    // The filter goes on a copy, so m_all keeps the rows of the other medicines and takes for the
    // next selection.
    MemTable shown = m_all.clone();
    shown.setFilter([med, toma](const MemTable&, const QVariantMap& r) {
        return rowValue(r, QStringLiteral("Idmedicamento")).toInt() == med
            && rowValue(r, QStringLiteral("TomaDia")).toInt() == toma;
    });
    const int limit = threshold();
    DBGrid2->setRowCount(shown.rowCount());
    QStringList labels;
    QList<double> values, control;
    for (int r = 0; r < shown.rowCount(); ++r) {
        const QVariant adh = shown.value(r, QStringLiteral("Adherencia"));
        auto* first = adhItem(adhDate(shown.value(r, QStringLiteral("Fecini"))));
        // The load's number rides on the first cell as user data, since none of the columns shows
        // it.
        first->setData(Qt::UserRole, shown.value(r, QStringLiteral("IDRecarga")));
        DBGrid2->setItem(r, 0, first);
        DBGrid2->setItem(r, 1, adhItem(shown.value(r, QStringLiteral("Desctomadia"))));
        DBGrid2->setItem(r, 2, adhItem(NumeroGeneral(shown.value(r, QStringLiteral("NumPastillas_Atomar")))));
        DBGrid2->setItem(r, 3, adhItem(NumeroGeneral(shown.value(r, QStringLiteral("NumPastillas_NoTomadas")))));
        // Red is strictly below the threshold: with a limit of 80, 79 is red and 80 is green. A
        // null adherence is green too, though the chart plots it as 0.
        DBGrid2->setItem(r, 4,
                         adhItem(NumeroGeneral(adh), !adh.isNull() && adh.toDouble() < limit ? kAdhRed : kAdhGreen));
        labels << first->text();
        values << adh.toDouble();
        // One equal value per load draws the threshold as a level line across the chart.
        control << limit;
    }
    fillChart(DBChart1->chart(), labels, values, control);
    vMeD->setText(QString::number(med) + QStringLiteral(" - ") + m_meds[size_t(row)].second);
    const MedicationTotals t = SumarAdherencia(shown);
    LenBlister->setText(NumeroGeneral(t.atomar.toDouble()));
    LRetor->setText(NumeroGeneral(t.noTomadas.toDouble()));
    Ladherencia->setText(NumeroGeneral(t.adherencia()));
    QPalette pal = Ladherencia->palette();
    // The total follows the same colour rule as the rows, with a null adherence in green.
    pal.setColor(QPalette::WindowText,
                 !t.adherencia().isNull() && t.adherencia().toDouble() < limit ? kAdhRed : kAdhGreen);
    Ladherencia->setPalette(pal);
}

// The patient is looked up at the first showing rather than in the constructor, so IDPaciCode can
// be set in between. Later showings, and those the window system causes, such as restoring a
// minimised window, neither reload the dates nor add another LOPD record.
void TPaciente_AnalisisAdherencia::showEvent(QShowEvent* e)
{
    QorvScreen::showEvent(e);
    if (e->spontaneous() || m_started)
        return;
    m_started = true;
    m_calc = TAdherencia::fromPreferences();
    if (TDM* dm = context().dataModule) {
        const auto p = dm->rows(QStringLiteral("SELECT FechaAlta, FechaBaja FROM Paciente WHERE idPaciente = :p"),
                                {{QStringLiteral("p"), patientId()}});
        // An unknown patient gives no rows, and front() must not be called on an empty result.
        const QVariantMap row = p.empty() ? QVariantMap() : p.front();
        LabelAlta->setText(adhDate(rowValue(row, QStringLiteral("FechaAlta"))));
        LabelBaja->setText(adhDate(rowValue(row, QStringLiteral("FechaBaja"))));
    }
    RegistrarLOPD(windowTitle(), eConsulta, eAceptado);
}

} // namespace qorv

#include "moc_Paciente_AnalisisAdherencia.cpp"
