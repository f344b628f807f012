/*
 * Shows three analyses, of cassettes, blister cavities and cost, one to a tab. Each button runs
 * the matching function of RobotAnalysis.h, whose callback moves the progress bar or fills the
 * boxes while it works, and then puts the result in the grids. The grids read through models that
 * hold the addresses of tables in m_casetes, m_posologias and m_costes, so a change to those
 * tables needs a refresh of the model. The constructor builds the widgets, and showEvent sets the
 * starting values.
 */
#include "catalogue/ui/DlgAnalisisRobot.h"

#include "app/ui/FormCaptions.h"
#include "app/ui/QorvScreen.h"
#include "catalogue/ui/TableColumns.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qorv {
namespace {

QString numero(double v)
{
    QString s = QString::number(v, 'f', 2);
    while (s.contains(u'.') && (s.endsWith(u'0') || s.endsWith(u'.')))
        s.chop(1);
    return s.replace(u'.', u',');
}

QLineEdit* salida(QWidget* parent, const char* name)
{
    auto* e = namedWidget<QLineEdit>(parent, name);
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignRight);
    e->setMaximumWidth(90);
    return e;
}

// Gives a table its columns: text fields get a size of 255, the others 0. The fields are added
// before createDataSet, and the rows come later through append.
void campos(MemTable& t, std::initializer_list<std::pair<const char*, FieldType>> fs)
{
    t.clearFields();
    for (const auto& f : fs)
        t.addField(QLatin1String(f.first), f.second, f.second == FieldType::Text ? 255 : 0);
    t.createDataSet();
}

} // namespace

// The three tables are cloned into members, but dm is kept by reference and has to outlive the
// dialog.
TDlgAnalisisRobot::TDlgAnalisisRobot(TDM& dm, const MemTable& pacientes, const MemTable& grupos, const MemTable& lineas,
                                     QWidget* parent)
    : TQorvDlgForm(parent)
    , m_dm(dm)
    , m_pacientes(pacientes.clone())
    , m_grupos(grupos.clone())
    , m_lineas(lineas.clone())
{
    setObjectName(QStringLiteral("DlgAnalisisRobot"));
    setWindowTitle(QStringLiteral("Analisis necesidad de casetes"));
    resize(900, 620);
    m_grupos.setIndex({QStringLiteral("Faltan")}, {QStringLiteral("Faltan")});
    campos(m_posologias, {{"Poso", FieldType::Text}, {"cant", FieldType::Integer}});
    campos(m_costes,
           {{"Fecini", FieldType::Date},
            {"PaciTot", FieldType::Integer},
            {"CosteTot", FieldType::Float},
            {"CosteMed", FieldType::Float}});

    auto* root = new QVBoxLayout(this);
    PageControl1 = namedWidget<QTabWidget>(this, "PageControl1");
    root->addWidget(PageControl1, 1);

    // --- Analisis Robot
    auto* robot = new QWidget;
    robot->setObjectName(QStringLiteral("TabRobot"));
    auto* rv = new QVBoxLayout(robot);
    auto* top = new QHBoxLayout;
    top->addWidget(namedWidget<QLabel>(robot, "LMedUtilizados", QStringLiteral("Medicamentos Utilizados :  :")));
    LNummedi = namedWidget<QLabel>(robot, "LNummedi", QString::number(m_grupos.rowCount()));
    top->addWidget(LNummedi);
    top->addSpacing(20);
    top->addWidget(namedWidget<QLabel>(robot, "LCasetes", QStringLiteral("Casetes : ")));
    TBcajas = namedWidget<QSlider>(robot, "TBcajas", Qt::Horizontal);
    // The slider goes up to one cassette for each group. With no groups the maximum is still 1, so
    // the range does not end below its start.
    TBcajas->setRange(1, std::max(1, m_grupos.rowCount()));
    top->addWidget(TBcajas, 1);
    Cajas = namedWidget<QLabel>(robot, "Cajas");
    top->addWidget(Cajas);
    btnCalcularRobot = namedWidget<QPushButton>(robot, "btnCalcularRobot", QStringLiteral("Calcular"));
    top->addWidget(btnCalcularRobot);
    rv->addLayout(top);
    auto* grids = new QHBoxLayout;
    DBGrid1 = namedWidget<QorvGrid>(robot, "DBGrid1");
    // The model keeps a pointer into m_casetes. CalcularRobot assigns each new result to that same
    // member, so the pointer stays good. Each pair is a field name and the heading shown for it.
    m_elegidosModel = new TableColumnsModel(&m_casetes.elegidos,
                                            {{QStringLiteral("Medicamento"), QStringLiteral("Medicamento")},
                                             {QStringLiteral("Faltan"), QStringLiteral("Cantidad")}},
                                            this);
    DBGrid1->setSourceModel(m_elegidosModel);
    DBGrid2 = namedWidget<QorvGrid>(robot, "DBGrid2");
    m_resultadoModel = new TableColumnsModel(&m_casetes.pacientes,
                                             {{QStringLiteral("Nombre"), QStringLiteral("Paciente")},
                                              {QStringLiteral("Meditra"), QStringLiteral("Med Trata")},
                                              {QStringLiteral("MediIn"), QStringLiteral("Med Blister")}},
                                             this);
    DBGrid2->setSourceModel(m_resultadoModel);
    // A patient whose every line the cassettes hold is drawn green.
    DBGrid2->setRowForeground([this](int row) {
        // Meditra 6 with MediIn 6 turns the row green, 6 with 5 gives an empty brush. The test on
        // row keeps a number past the end of the table from being read.
        const MemTable& t = m_casetes.pacientes;
        if (row < t.rowCount() && t.value(row, QStringLiteral("Meditra")) == t.value(row, QStringLiteral("MediIn")))
            return QBrush(QColor(0, 128, 0));
        return QBrush();
    });
    for (QorvGrid* g : {DBGrid1, DBGrid2})
        g->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grids->addWidget(DBGrid1, 1);
    grids->addWidget(DBGrid2, 1);
    rv->addLayout(grids, 1);
    auto* counts = new QHBoxLayout;
    counts->addWidget(namedWidget<QLabel>(robot, "LTratados", QStringLiteral("Pacientes Tratados  :")));
    lNumpaci = namedWidget<QLabel>(robot, "lNumpaci", QStringLiteral("0"));
    // A count is data and not a caption: the mark keeps it out of the language file, so no old
    // number is put back over it.
    markDataField(lNumpaci);
    counts->addWidget(lNumpaci);
    counts->addSpacing(30);
    counts->addWidget(
        namedWidget<QLabel>(robot, "LCompletados", QStringLiteral("Pacientes con el blister completado   :")));
    Lnumblis = namedWidget<QLabel>(robot, "Lnumblis", QStringLiteral("0"));
    markDataField(Lnumblis);
    counts->addWidget(Lnumblis);
    counts->addStretch();
    rv->addLayout(counts);
    ProgressBar1 = namedWidget<QProgressBar>(robot, "ProgressBar1");
    ProgressBar1->setVisible(false);
    rv->addWidget(ProgressBar1);
    PageControl1->addTab(robot, QStringLiteral("Analisis Robot"));

    // --- Analisis Uso Alveolo
    auto* alveolo = new QWidget;
    alveolo->setObjectName(QStringLiteral("TabAlveolo"));
    auto* av = new QHBoxLayout(alveolo);
    auto* form = new QGridLayout;
    int r = 0;
    // Adds one row to the form: caption, value box and, where there is one, the percentage box. It
    // captures r by reference and moves it on, so the order of the calls is the order on screen.
    const auto fila = [&](const char* caption, QLineEdit* valor, QLineEdit* pct) {
        form->addWidget(rowCaption(alveolo, valor, QString::fromUtf8(caption)), r, 0);
        form->addWidget(valor, r, 1);
        if (pct)
            form->addWidget(pct, r, 2);
        ++r;
    };
    CBPosologias = namedWidget<QCheckBox>(alveolo, "CBPosologias", QStringLiteral("Calcular uso de posologias"));
    btnAnalizar = namedWidget<QPushButton>(alveolo, "btnAnalizar", QStringLiteral("ANALIZAR"));
    form->addWidget(CBPosologias, r, 0);
    form->addWidget(btnAnalizar, r++, 1);
    // Each call also assigns the new box to its member, which mostrarAlveolos fills later. The
    // three rows that pass nullptr show totals and have no percentage.
    fila("Nº de Blisteres", EdtNT = salida(alveolo, "EdtNT"), nullptr);
    fila("Tomas con Desayuno", EdtTD = salida(alveolo, "EdtTD"), JTD = salida(alveolo, "JTD"));
    fila("Tomas con Comida", EdtTC = salida(alveolo, "EdtTC"), JTC = salida(alveolo, "JTC"));
    fila("Tomas con Cena", EdtTT = salida(alveolo, "EdtTT"), JTT = salida(alveolo, "JTT"));
    fila("Tomas con Noche", EdtTN = salida(alveolo, "EdtTN"), JTN = salida(alveolo, "JTN"));
    fila("Tomas Vacia", EdtST = salida(alveolo, "EdtST"), JST = salida(alveolo, "JST"));
    fila("Total Tomas", EDTTTT = salida(alveolo, "EDTTTT"), nullptr);
    fila("Medicamentos en desayuno", edtNMD = salida(alveolo, "edtNMD"), JNMD = salida(alveolo, "JNMD"));
    fila("comida", edtNMc = salida(alveolo, "edtNMc"), JNMC = salida(alveolo, "JNMC"));
    fila("Cena", edtNMt = salida(alveolo, "edtNMt"), JNMT = salida(alveolo, "JNMT"));
    fila("noche", edtNMN = salida(alveolo, "edtNMN"), JNMN = salida(alveolo, "JNMN"));
    fila("Medicamentos alojados", edtNTM = salida(alveolo, "edtNTM"), nullptr);
    fila("Blister con1 toma", T1 = salida(alveolo, "T1"), Jt1 = salida(alveolo, "Jt1"));
    fila("Blister con 2 tomas", T2 = salida(alveolo, "T2"), Jt2 = salida(alveolo, "Jt2"));
    fila("Blister con 3 tomas", T3 = salida(alveolo, "T3"), Jt3 = salida(alveolo, "Jt3"));
    fila("Blister con 4 tomas", T4 = salida(alveolo, "T4"), JT4 = salida(alveolo, "JT4"));
    // r is now the first row after the last box; giving it the stretch keeps the rows together at
    // the top.
    form->setRowStretch(r, 1);
    av->addLayout(form);
    DBGrid4 = namedWidget<QorvGrid>(alveolo, "DBGrid4");
    m_posologiasModel = new TableColumnsModel(
        &m_posologias,
        {{QStringLiteral("Poso"), QStringLiteral("Posologia")}, {QStringLiteral("cant"), QStringLiteral("Cantidad")}},
        this);
    DBGrid4->setSourceModel(m_posologiasModel);
    DBGrid4->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    av->addWidget(DBGrid4, 1);
    PageControl1->addTab(alveolo, QStringLiteral("Analisis Uso Alveolo"));

    // --- Analisis Coste
    auto* coste = new QWidget;
    coste->setObjectName(QStringLiteral("TabCoste"));
    auto* cv = new QVBoxLayout(coste);
    auto* fechas = new QHBoxLayout;
    FechaIni = namedWidget<QDateEdit>(coste, "FechaIni");
    FechaFin = namedWidget<QDateEdit>(coste, "FechaFin");
    for (QDateEdit* d : {FechaIni, FechaFin}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    btnCalcularCoste = namedWidget<QPushButton>(coste, "btnCalcularCoste", QStringLiteral("Calcular"));
    fechas->addWidget(FechaIni);
    fechas->addWidget(FechaFin);
    fechas->addWidget(btnCalcularCoste);
    fechas->addStretch();
    cv->addLayout(fechas);
    DBGrid3 = namedWidget<QorvGrid>(coste, "DBGrid3");
    m_costesModel = new TableColumnsModel(&m_costes,
                                          {{QStringLiteral("Fecini"), QStringLiteral("F. Inicio Blister")},
                                           {QStringLiteral("PaciTot"), QStringLiteral("Nº de Blisteres")},
                                           {QStringLiteral("CosteTot"), QStringLiteral("Coste total Blister")},
                                           {QStringLiteral("CosteMed"), QStringLiteral("Coste  Medio")}},
                                          this);
    DBGrid3->setSourceModel(m_costesModel);
    DBGrid3->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    cv->addWidget(DBGrid3, 1);
    auto* totales = new QFormLayout;
    NumPaci = salida(coste, "NumPaci");
    TotCoste = salida(coste, "TotCoste");
    CosteMedio = salida(coste, "CosteMedio");
    totales->addRow(rowCaption(coste, NumPaci, QStringLiteral("Blisteres tratados")), NumPaci);
    totales->addRow(rowCaption(coste, TotCoste, QStringLiteral("Coste total ")), TotCoste);
    totales->addRow(rowCaption(coste, CosteMedio, QStringLiteral("Coste Medio")), CosteMedio);
    cv->addLayout(totales);
    PageControl1->addTab(coste, QStringLiteral("Analisis Coste"));

    btnSalir = namedWidget<QPushButton>(this, "btnSalir", QStringLiteral("Salir"));
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnSalir);
    root->addLayout(bottom);

    connect(TBcajas, &QSlider::valueChanged, this, [this](int v) { Cajas->setText(QString::number(v)); });
    connect(btnCalcularRobot, &QPushButton::clicked, this, &TDlgAnalisisRobot::CalcularRobot);
    connect(btnAnalizar, &QPushButton::clicked, this, &TDlgAnalisisRobot::Analizar);
    connect(btnCalcularCoste, &QPushButton::clicked, this, &TDlgAnalisisRobot::CalcularCoste);
    connect(btnSalir, &QPushButton::clicked, this, &QDialog::reject);
    formCreated();
}

TDlgAnalisisRobot::~TDlgAnalisisRobot() = default;

void TDlgAnalisisRobot::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored. Returning here keeps the slider, dates and figures the user has.
    if (event->spontaneous())
        return;
    TBcajas->setValue(std::min(50, TBcajas->maximum()));
    // valueChanged is sent only when the value changes. With 80 groups the slider moves to 50 and
    // with 30 to 30, but with one or none it already stands at 1, and the label would stay empty
    // without this line.
    Cajas->setText(QString::number(TBcajas->value()));
    PageControl1->setCurrentIndex(0);
    FechaIni->setDate(QDate::currentDate());
    FechaFin->setDate(QDate::currentDate());
    mostrarAlveolos(AnalisisAlveolos());
    mostrarCoste(AnalisisCoste());
}

// Runs the cassette analysis for the number on the slider. The whole result replaces m_casetes,
// and both grids and both counts are then brought up to date from it.
void TDlgAnalisisRobot::CalcularRobot()
{
    ProgressBar1->setVisible(true);
    // QProgressBar takes a range of 0 to 0 as busy without an end, so with no patients the maximum
    // is 1.
    ProgressBar1->setRange(0, std::max(1, m_pacientes.rowCount()));
    // During the run the grids still read the old m_casetes, as the new one is assigned after
    // AnalizarCasetes returns. The refresh calls follow with no event processing in between, so no
    // grid paints the new tables before its model knows of them.
    m_casetes = AnalizarCasetes(m_dm, m_pacientes, m_grupos, m_lineas, TBcajas->value(), [this](int hecho, int) {
        ProgressBar1->setValue(hecho);
        // Lets the window repaint during the run. Clicks and keys are held back and delivered
        // later, so the button cannot start a second run inside this one.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    m_elegidosModel->refresh();
    m_resultadoModel->refresh();
    lNumpaci->setText(QString::number(m_casetes.tratados));
    Lnumblis->setText(QString::number(m_casetes.completados));
    ProgressBar1->setVisible(false);
}

// Fills the boxes of the cavity tab from one result, partial or final. The arrays run in step: for
// i from 0 to 3 the first four stand for breakfast, lunch, dinner and night, while tipos and
// pctTipos are for blisters with i + 1 intakes, so blisteresConTomas[1] goes to T2.
void TDlgAnalisisRobot::mostrarAlveolos(const AnalisisAlveolos& a)
{
    const int tomas = a.totalTomas();
    const int pastillas = a.totalPastillas();
    EdtNT->setText(QString::number(a.blisteres));
    QLineEdit* usados[] = {EdtTD, EdtTC, EdtTT, EdtTN};
    QLineEdit* pctUsados[] = {JTD, JTC, JTT, JTN};
    QLineEdit* pills[] = {edtNMD, edtNMc, edtNMt, edtNMN};
    QLineEdit* pctPills[] = {JNMD, JNMC, JNMT, JNMN};
    QLineEdit* tipos[] = {T1, T2, T3, T4};
    QLineEdit* pctTipos[] = {Jt1, Jt2, Jt3, JT4};
    for (int i = 0; i < 4; ++i) {
        usados[i]->setText(QString::number(a.tomas[i]));
        // The percentages have three different bases: intakes, the empty ones too, use totalTomas,
        // pills use totalPastillas, and the kinds of blister use the number of blisters.
        pctUsados[i]->setText(numero(porcentaje(a.tomas[i], tomas)));
        pills[i]->setText(QString::number(a.pastillas[i]));
        pctPills[i]->setText(numero(porcentaje(a.pastillas[i], pastillas)));
        tipos[i]->setText(QString::number(a.blisteresConTomas[i]));
        pctTipos[i]->setText(numero(porcentaje(a.blisteresConTomas[i], a.blisteres)));
    }
    EdtST->setText(QString::number(a.tomasVacias));
    JST->setText(numero(porcentaje(a.tomasVacias, tomas)));
    EDTTTT->setText(QString::number(tomas));
    edtNTM->setText(QString::number(pastillas));
}

// Works from m_dm and the check box alone, not from the tables given to the dialog. The boxes
// change during the run, while the list of dosages is filled once at the end.
void TDlgAnalisisRobot::Analizar()
{
    // Rows are appended below, so without this a second run would add its dosages to those of the
    // first.
    m_posologias.emptyDataSet();
    const AnalisisAlveolos a = AnalizarAlveolos(m_dm, CBPosologias->isChecked(),
                                                [this](const AnalisisAlveolos& parcial, int, int) {
                                                    mostrarAlveolos(parcial);
                                                    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                                                });
    // The last partial result need not be the complete one, so the boxes are filled again from the
    // returned one.
    mostrarAlveolos(a);
    for (const auto& [poso, cant] : a.posologias)
        m_posologias.append({{QStringLiteral("Poso"), poso}, {QStringLiteral("cant"), cant}});
    m_posologiasModel->refresh();
}

// Shows the totals through numero, without a thousands separator: a cost of 1234.5 reads 1234,5.
void TDlgAnalisisRobot::mostrarCoste(const AnalisisCoste& c)
{
    NumPaci->setText(QString::number(c.blisteres));
    TotCoste->setText(numero(c.coste));
    CosteMedio->setText(numero(c.medio()));
}

// Works like Analizar but over the two dates: the totals change during the run, and the rows, one
// for each CosteFecha, come at the end together with the final totals.
void TDlgAnalisisRobot::CalcularCoste()
{
    m_costes.emptyDataSet();
    const AnalisisCoste c = AnalizarCoste(m_dm, FechaIni->date(), FechaFin->date(),
                                          [this](const AnalisisCoste& parcial) {
                                              mostrarCoste(parcial);
                                              QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                                          });
    for (const CosteFecha& f : c.fechas)
        m_costes.append({{QStringLiteral("Fecini"), f.fecha},
                         {QStringLiteral("PaciTot"), f.blisteres},
                         {QStringLiteral("CosteTot"), f.coste},
                         {QStringLiteral("CosteMed"), f.medio}});
    m_costesModel->refresh();
    mostrarCoste(c);
}

// The dialog lives on the stack and exec returns only when it closes, so its reference to dm lasts
// no longer than this call.
void ShowAnalisisRobot(TDM& dm, const MemTable& pacientes, const MemTable& grupos, const MemTable& lineas,
                       QWidget* parent)
{
    TDlgAnalisisRobot dlg(dm, pacientes, grupos, lineas, parent);
    dlg.exec();
}

} // namespace qorv

#include "moc_DlgAnalisisRobot.cpp"
