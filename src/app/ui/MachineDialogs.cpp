/*
 * Reads a dispenser's settings and state into two modal dialogs and writes back what the operator
 * confirms. Both Show functions query the machine first, so a dialog opens only after it has
 * answered. The network dialog merely validates its fields and its caller sends them, while the
 * parameters dialog keeps the machine pointer and talks to it from its buttons and a timer. Each
 * timer tick adds a reading to one log, from which the labels and the chart are worked out again.
 */
#include "app/ui/MachineDialogs.h"

#include "app/ui/FormCaptions.h"
#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/SharedChecks.h"
#include "machine/DispenserTcp.h"
#include "settings/MachineNetwork.h"
#include "settings/Settings.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateTimeAxis>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPen>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

namespace qorv {
namespace {

QString notConnected()
{
    return Lng(QStringLiteral("ERR_MAQUINA_DESCONECTADA"),
               QStringLiteral("NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA CONECTADA"));
}

QString noMachine()
{
    return Lng(QStringLiteral("ERR_ACC_MAQUINA"), QStringLiteral("NO SE HA PODIDO ACCEDER A NINGUNA MAQUINA"));
}

// Anything other than "1" after trimming counts as off, and so does a missing key, because the
// default is "0".
bool workshopMode()
{
    return IniKey{IniScope::Own, QStringLiteral("TALLER"), QStringLiteral("TEST"), QStringLiteral("0")}.read().trimmed()
        == QLatin1String("1");
}

// Heights of the two black reference lines in the sensor chart, and the range its value axis
// covers at the least. They match the diagnosis caption 119 < x < 161, whose whole numbers run
// from 120 to 160.
constexpr int kAdcMax = 160;
constexpr int kAdcMin = 120;

} // namespace

// --- Network --------------------------------------------------------------

TDlgMaqIPConfig::TDlgMaqIPConfig(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgMaqIPConfig"));
    setWindowTitle(QStringLiteral("CONFIGURACION IP MAQUINA"));
    auto* form = new QFormLayout;
    IPAdr = namedWidget<QLineEdit>(this, "IPAdr");
    // Hidden and left out of the form rows, but still created because AceptarClick has it in its
    // table.
    IPAdr->setVisible(false);
    IPMask = namedWidget<QLineEdit>(this, "IPMask");
    IPGateway = namedWidget<QLineEdit>(this, "IPGateway");
    IPDNS = namedWidget<QLineEdit>(this, "IPDNS");
    form->addRow(rowCaption(this, IPMask, QStringLiteral("MASK :")), IPMask);
    form->addRow(rowCaption(this, IPGateway, QStringLiteral("GATEWAY :")), IPGateway);
    form->addRow(rowCaption(this, IPDNS, QStringLiteral("DNS :")), IPDNS);
    Aceptar = formButton("Aceptar", QStringLiteral("ACEPTAR"));
    Cancelar = formButton("Cancelar", QStringLiteral("CANCELAR"));
    connect(Aceptar, &QPushButton::clicked, this, &TDlgMaqIPConfig::AceptarClick);
    connect(Cancelar, &QPushButton::clicked, this, &QDialog::reject);
    layOutForm(form, {Aceptar, Cancelar});
    formCreated();
}

// Checks the fields in table order and stops at the first bad one. The message names that field,
// the focus moves to it, and the dialog stays open because accept() is not reached.
void TDlgMaqIPConfig::AceptarClick()
{
    const struct {
        QLineEdit* edit;
        const char* caption;
        bool mask;
    } fields[] = {
        {IPAdr, "IP :", false}, {IPMask, "MASK :", true}, {IPGateway, "GATEWAY :", false}, {IPDNS, "DNS :", false}};
    for (const auto& f : fields) {
        // The operator cannot see this field to fill it in, so an empty address is passed over
        // instead of being validated.
        if (f.edit == IPAdr && IPAdr->text().trimmed().isEmpty())
            continue;
        const IpCheck c = f.mask ? ValidarMascaraIP(f.edit->text()) : ValidarDireccionIP(f.edit->text());
        if (c != IpCheck::Ok) {
            MostrarError(MensajeDireccionIP(c, QLatin1String(f.caption)));
            f.edit->setFocus();
            return;
        }
    }
    accept();
}

// The texts are read after exec() has returned, which works because the dialog is a local that
// lives until the function ends. After an accepted dialog the result is whatever SetIP reports, so
// false does not only stand for a cancel or a missing machine.
bool ShowDlgMaqIPConfig(TDispenserTCP* machine)
{
    QString mip, sip, dip, mskip, gatip;
    if (!machine || !machine->GetIP(mip, sip, dip, mskip, gatip)) {
        MostrarError(notConnected());
        return false;
    }
    TDlgMaqIPConfig dlg;
    dlg.IPMask->setText(mskip);
    dlg.IPGateway->setText(gatip);
    dlg.IPDNS->setText(dip);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The machine keeps its own addresses: they are sent back as read.
    return machine->SetIP(mip, sip, dlg.IPDNS->text().trimmed(), dlg.IPMask->text().trimmed(),
                          dlg.IPGateway->text().trimmed());
}

// --- Parameters -----------------------------------------------------------

const QStringList& diagnosisCaptions()
{
    // The position is what ties things together: entry n here, entry n of kDiagNames and result n
    // from the machine belong to one indicator. Entries 0 to 9 go under the automatic heading and
    // 10 to 19 under the manual one, so an insertion or a swap has to be made in both lists.
    static const QStringList list{QStringLiteral("DIGI Conector USB"),
                                  QStringLiteral("DIGI Conexion TPC/IP"),
                                  QStringLiteral("DIGI UART Puerto serie"),
                                  QStringLiteral("PIC App OK"),
                                  QStringLiteral("PIC UART"),
                                  QStringLiteral("Sensor Humedad 10 < x < 100"),
                                  QStringLiteral("Sensor Tenoeratura  1 < x < 100"),
                                  QStringLiteral("Sensor Pastillas  119 < x < 161"),
                                  QStringLiteral("Sensibilidad  69 < x < 91"),
                                  QStringLiteral("Ajuste ADC  2 < x < 6"),
                                  QStringLiteral("TFT"),
                                  QStringLiteral("Touch"),
                                  QStringLiteral("Motor"),
                                  QStringLiteral("Led Rojo"),
                                  QStringLiteral("Led Verde"),
                                  QStringLiteral("Buzzer"),
                                  QStringLiteral("Cierre  Tapa"),
                                  QStringLiteral("Cierre cubierta"),
                                  QString::fromUtf8("Referenciación"),
                                  QStringLiteral("Alimentador Dosarion")};
    return list;
}

namespace {
// Each text is both the label on screen and the key of its field in m_fields. The constructor and
// fill() look fields up by the same spelling, and an unknown key yields a null pointer, so a
// caption changed here must be changed there too. The order only decides the place in the grid.
const char* const kFieldCaptions[] = {
    "Numero de Serie", "Version DIGI",    "Version uPC",      "Version PIC",  "VersionKernel", "Version RootFS",
    "Version UBoot",   "Version",         "Num Blisters",     "Sensibilidad", "ADC Sensor",    "Ajuste Sensor",
    "Humedad",         "Temperatura",     "Posicion Blister", "IP Local",     "DNS",           "MASC",
    "Gateway",         "Nivel Seguridad", "Hardware"};
// Object names of the indicators; the caption label beside each one takes the same name with "L_"
// in front.
const char* const kDiagNames[] = {"aUSB",       "aTPC",    "aUART1",  "aAPP",      "aUART2", "aHUME",  "aTEMP",
                                  "aSENPAS",    "aSENSIB", "aADC",    "mTFT",      "mTOUCH", "mMotor", "mLRD_ROJO",
                                  "mLED_VERDE", "mBUZZ",   "mSWTAPA", "mSWPUERTA", "mSWREF", "m24V"};

// The colour is also stored as a property so that indicator() can return it without parsing the
// style sheet.
void paint(QLabel* l, const QColor& c)
{
    l->setProperty("colour", c);
    l->setStyleSheet(QStringLiteral("background: %1; border: 1px solid #888;").arg(c.name()));
}
} // namespace

// The machine pointer is kept but not owned, so the machine has to outlive the dialog. It may be
// null: each use tests it first.
TDlgVerMaqParameters::TDlgVerMaqParameters(TDispenserTCP* machine, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_machine(machine)
{
    setObjectName(QStringLiteral("DlgVerMaqParameters"));
    setWindowTitle(QStringLiteral("Dispenser Parameters"));
    PageControl1 = namedWidget<QTabWidget>(this, "PageControl1");

    // Parameters.
    auto* params = new QWidget;
    params->setObjectName(QStringLiteral("TabParametros"));
    auto* grid = new QGridLayout(params);
    int i = 0;
    for (const char* caption : kFieldCaptions) {
        // Eleven captions fill one pair of columns from top to bottom before the next pair begins.
        // Index 12, "Humedad", gets row 12 % 11 = 1 and column (12 / 11) * 2 = 2, with its edit in
        // column 3.
        addField(params, grid, i % 11, (i / 11) * 2, QString::fromUtf8(caption));
        ++i;
    }
    // The serial number is an ordinary caption field that gets a member, a name and a mask of its
    // own. It must be fetched after the loop, which is what fills m_fields.
    IDMaq = m_fields.value(QStringLiteral("Numero de Serie"));
    IDMaq->setObjectName(QStringLiteral("IDMaq"));
    // The mask holds 4 + 2 + 2 + 6 = 14 digits, the length CambiarClick insists on once the
    // hyphens are gone.
    IDMaq->setInputMask(QStringLiteral("9999-99-99-999999;_"));
    ModoTension = namedWidget<QCheckBox>(params, "ModoTension", QStringLiteral("Modo Tension"));
    ModoCorriente = namedWidget<QCheckBox>(params, "ModoCorriente", QStringLiteral("Modo Corriente"));
    // Both boxes are display only; fill() sets them from what the machine reports.
    ModoTension->setEnabled(false);
    ModoCorriente->setEnabled(false);
    Cambiar = formButton("Cambiar", QStringLiteral("Cambiar"));
    CalibrarPantalla = formButton("CalibrarPantalla", QStringLiteral("Calibrar Pantalla"));
    Reboot = formButton("Reboot", QStringLiteral("Reboot"));
    grid->addWidget(ModoTension, 11, 0, 1, 2);
    grid->addWidget(ModoCorriente, 11, 2, 1, 2);
    auto* prow = new QHBoxLayout;
    prow->addWidget(Cambiar);
    prow->addWidget(CalibrarPantalla);
    prow->addWidget(Reboot);
    prow->addStretch(1);
    grid->addLayout(prow, 12, 0, 1, 4);
    PageControl1->addTab(params, QStringLiteral("Parametros"));
    connect(Cambiar, &QPushButton::clicked, this, &TDlgVerMaqParameters::CambiarClick);
    connect(CalibrarPantalla, &QPushButton::clicked, this, [this] {
        if (m_machine)
            m_machine->CalibrarPantalla();
    });
    connect(Reboot, &QPushButton::clicked, this, [this] {
        if (Confirmar(
                Lng(QStringLiteral("MSG_REBOOT"), QStringLiteral("Estas seguro de querer rearrancar la maquina?")))
                == kAnswerYes
            && m_machine)
            m_machine->Reboot();
    });

    // The pill-sensor log.
    auto* adc = new QWidget;
    adc->setObjectName(QStringLiteral("TabADC"));
    auto* av = new QVBoxLayout(adc);
    auto* top = new QHBoxLayout;
    Tintseg = namedWidget<QLineEdit>(adc, "Tintseg", QStringLiteral("10"));
    Tintseg->setMaximumWidth(60);
    Iniciar = formButton("Iniciar", QStringLiteral("Iniciar"));
    Parar = formButton("Parar", QStringLiteral("Parar"));
    LMax = namedWidget<QLabel>(adc, "LMax");
    LMin = namedWidget<QLabel>(adc, "LMin");
    LMedia = namedWidget<QLabel>(adc, "LMedia");
    top->addWidget(namedWidget<QLabel>(adc, "LTintseg", QStringLiteral("Tiempo intervalo (seg) :")));
    top->addWidget(Tintseg);
    top->addWidget(Iniciar);
    top->addWidget(Parar);
    top->addSpacing(20);
    top->addWidget(LMax);
    top->addWidget(LMin);
    top->addWidget(LMedia);
    top->addStretch(1);
    av->addLayout(top);
    auto* inner = new QTabWidget(adc);
    m_chart = new QChartView(new QChart);
    m_chart->setObjectName(QStringLiteral("DBChart1"));
    m_chart->setMinimumHeight(240);
    inner->addTab(m_chart, QStringLiteral("Grafico"));
    DBGrid1 = namedWidget<QTableWidget>(adc, "DBGrid1", 0, 5);
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral("DIGI"), QStringLiteral("ADCSensor"), QStringLiteral("ADCSensi"),
                                        QStringLiteral("AJSensor"), QStringLiteral("Fecha")});
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    inner->addTab(DBGrid1, QStringLiteral("Datos"));
    av->addWidget(inner, 1);
    PageControl1->addTab(adc, QStringLiteral("Evolucion ADC"));
    TimerADC = new QTimer(this);
    // Only a starting value: the timer does not run yet, and IniciarClick starts it with the
    // interval typed by the operator.
    TimerADC->setInterval(3000);
    connect(TimerADC, &QTimer::timeout, this, &TDlgVerMaqParameters::TimerTick);
    connect(Iniciar, &QPushButton::clicked, this, &TDlgVerMaqParameters::IniciarClick);
    connect(Parar, &QPushButton::clicked, this, &TDlgVerMaqParameters::PararClick);

    // The diagnosis.
    auto* diag = new QWidget;
    diag->setObjectName(QStringLiteral("TabDiagnostico"));
    auto* dg = new QGridLayout(diag);
    dg->addWidget(namedWidget<QLabel>(diag, "LTestAutomatico", QStringLiteral("Test automatico")), 0, 0, 1, 2);
    dg->addWidget(namedWidget<QLabel>(diag, "LTestManual", QStringLiteral("Test manual")), 0, 2, 1, 2);
    // Row 0 holds the two headings, so the indicators begin in row 1. Index 13 lands in row 13 %
    // 10 + 1 = 4, column 2, with its caption in column 3.
    for (int d = 0; d < 20; ++d) {
        auto* ind = namedWidget<QLabel>(diag, kDiagNames[d]);
        ind->setFixedSize(18, 18);
        // White means no result so far.
        paint(ind, Qt::white);
        m_indicators.push_back(ind);
        const int col = d < 10 ? 0 : 2;
        const int row = (d % 10) + 1;
        dg->addWidget(ind, row, col);
        const QByteArray name = QByteArray("L_") + kDiagNames[d];
        dg->addWidget(namedWidget<QLabel>(diag, name.constData(), diagnosisCaptions().at(d)), row, col + 1);
    }
    VerResultados = formButton("VerResultados", QStringLiteral("Ver resultados"));
    EjecutarDiagnostico = formButton("EjecutarDiagnostico", QStringLiteral("Ejecutar Diagnostico"));
    dg->addWidget(VerResultados, 11, 0, 1, 2);
    dg->addWidget(EjecutarDiagnostico, 11, 2, 1, 2);
    PageControl1->addTab(diag, QStringLiteral("Diagnostico"));
    connect(VerResultados, &QPushButton::clicked, this, [this] { Diagnostico(false); });
    connect(EjecutarDiagnostico, &QPushButton::clicked, this, [this] { Diagnostico(true); });

    Exit = formButton("Exit", QStringLiteral("EXIT"));
    connect(Exit, &QPushButton::clicked, this, &QDialog::accept);
    auto* v = new QVBoxLayout;
    v->addWidget(PageControl1);
    layOutForm(v, {Exit});
    resize(900, 560);
    formCreated();
}

// Object names are the caption without its blanks, so "ADC Sensor" gives E_ADCSensor and
// L_ADCSensor, while the hash key keeps the blanks. Fields start read-only, and showEvent unlocks
// the serial number alone.
void TDlgVerMaqParameters::addField(QWidget* page, QGridLayout* grid, int row, int col, const QString& caption)
{
    auto* e = new QLineEdit(page);
    e->setObjectName(QStringLiteral("E_") + QString(caption).remove(QLatin1Char(' ')));
    e->setReadOnly(true);
    const QByteArray name = "L_" + QString(caption).remove(QLatin1Char(' ')).toLatin1();
    grid->addWidget(namedWidget<QLabel>(page, name.constData(), caption), row, col);
    grid->addWidget(e, row, col + 1);
    m_fields.insert(caption, e);
}

// Returns null for a caption that is not in the table.
QLineEdit* TDlgVerMaqParameters::field(const QString& caption) const
{
    return m_fields.value(caption);
}

// Valid indexes are 0 to 19. Any other, negative ones included, makes at() throw
// std::out_of_range.
QColor TDlgVerMaqParameters::indicator(int index) const
{
    return m_indicators.at(size_t(index))->property("colour").value<QColor>();
}

// Only GetINFO decides the result. When the version, the humidity and temperature or the network
// query fails, the fields that depend on it keep their text and the rest is still filled.
bool TDlgVerMaqParameters::fill()
{
    TDispenser::MachineInfo info;
    if (!m_machine || !m_machine->GetINFO(info))
        return false;
    const auto set = [this](const char* caption, const QString& v) {
        m_fields.value(QLatin1String(caption))->setText(v);
    };
    IDMaq->setText(info.idMaq);
    set("Version DIGI", info.idDigi);
    set("Version uPC", info.ver_uPc);
    set("Version PIC", info.verPic);
    set("VersionKernel", info.ver_kernel);
    set("Version RootFS", info.ver_rootFS);
    set("Version UBoot", info.ver_uBOOT);
    set("Num Blisters", info.contador);
    set("Sensibilidad", info.ADCSensi);
    set("ADC Sensor", info.ADCSensor);
    set("Ajuste Sensor", info.ADCJSen);
    QString version;
    if (m_machine->Getversion(version))
        set("Version", version);
    int h = 0, t = 0;
    if (m_machine->GetHT(h, t)) {
        set("Humedad", QString::number(h));
        set("Temperatura", QString::number(t));
    }
    set("Posicion Blister", QStringLiteral("0"));
    // Declared outside the test because the "IP Local" text uses mip even when GetIP fails.
    QString mip, sip, dip, mskip, gatip;
    if (m_machine->GetIP(mip, sip, dip, mskip, gatip)) {
        set("DNS", dip);
        set("MASC", mskip);
        set("Gateway", gatip);
    }
    set("IP Local", m_machine->DispenserIpAdress() + QStringLiteral("   (") + mip + QLatin1Char(')'));
    set("Nivel Seguridad", info.NivSeg);
    set("Hardware", info.TipoMaq);
    // "1" selects current mode, while "0" or an empty value selects voltage mode. Any other value
    // leaves both boxes as they were.
    if (info.ADCTipo == QLatin1String("1")) {
        ModoTension->setChecked(false);
        ModoCorriente->setChecked(true);
    } else if (info.ADCTipo.isEmpty() || info.ADCTipo == QLatin1String("0")) {
        ModoTension->setChecked(true);
        ModoCorriente->setChecked(false);
    }
    CalibrarPantalla->setVisible(info.TipoMaq != QLatin1String("1"));
    return true;
}

// A spontaneous show event comes from the window system, for example when a minimised window is
// restored. Leaving early then keeps the operator's tab, and keeps the serial number locked if
// CambiarClick has already stored one.
void TDlgVerMaqParameters::showEvent(QShowEvent* event)
{
    TQorvDlgForm::showEvent(event);
    if (event->spontaneous())
        return;
    const bool workshop = workshopMode();
    IDMaq->setReadOnly(!workshop);
    IDMaq->setEnabled(workshop);
    Cambiar->setVisible(workshop);
    PageControl1->setCurrentIndex(0);
}

// Everything that can be checked beforehand comes before the write: the label folder, the length
// of the number and the connection. The serial number therefore reaches the machine only when
// there is a folder for its label entry.
void TDlgVerMaqParameters::CambiarClick()
{
    const QString folder = IniKey{IniScope::Own, QStringLiteral("TALLER"), QStringLiteral("DIRETI"), QString()}.read();
    if (folder.isEmpty() || !QDir(folder).exists()) {
        MensajeAviso(QStringLiteral("Directorio ETIQUETAS : ") + folder + QStringLiteral(" INEXISTENTE"));
        return;
    }
    // The mask's separators are part of the text and have to go: "1234-56-78-901234" becomes
    // "12345678901234", 14 characters. A partly filled mask comes out shorter and is refused
    // below.
    const QString serial = QString(IDMaq->text()).remove(QLatin1Char('-')).remove(QLatin1Char('_')).trimmed();
    if (serial.size() != 14) {
        MensajeAviso(QStringLiteral("El numero de serie ha de tener 14 posiciones"));
        IDMaq->setFocus();
        return;
    }
    if (!m_machine || !m_machine->HasClients()) {
        MostrarError(notConnected());
        return;
    }
    m_machine->SetiDmaquina(serial);
    TDispenser::MachineInfo info;
    // The number is read back to confirm the write. If GetINFO fails, the empty string cannot
    // equal a 14-character serial, so this counts as not stored and no label entry is written.
    const QString stored = m_machine->GetINFO(info) ? info.idMaq : QString();
    if (stored != serial) {
        MensajeAviso(
            QString::fromUtf8("¡¡¡¡¡¡¡¡¡¡  A T E N C I O N !!!!!!!!!!! Numero de serie no grabado correctamente"));
        return;
    }
    // Append mode keeps earlier entries; each serial takes one line and ends with a bar.
    QFile f(QDir(folder).filePath(QStringLiteral("etiquetar.txt")));
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write((serial + QStringLiteral("|\n")).toLatin1());
    // Once stored, the number cannot be changed again until the dialog is next shown.
    IDMaq->setEnabled(false);
    Cambiar->setVisible(false);
}

// Begins a new series. The readings, the table and the extremes are reset together because they
// describe the same log; the labels and the chart keep their old contents until the first tick
// redraws them.
void TDlgVerMaqParameters::IniciarClick()
{
    m_readings.clear();
    DBGrid1->setRowCount(0);
    // Start values lying outside the expected readings, so that the first one replaces both: after
    // a reading of 140, vmax and vmin are both 140.
    vmax = -1;
    vmin = 100000;
    bool ok = false;
    // Empty or non-numeric text leaves ok false, and zero or a negative number is refused as well.
    const int seconds = Tintseg->text().trimmed().toInt(&ok);
    if (!ok || seconds <= 0) {
        MostrarError(Lng(QStringLiteral("ERR_FECHA_FORMATO"), QStringLiteral("EL FORMATO ES INCORRECTO"))
                     + QStringLiteral(": ") + QStringLiteral("Tiempo intervalo (seg) :"));
        Tintseg->setFocus();
        return;
    }
    // QTimer counts in milliseconds, so 10 becomes 10000. The first reading comes after one full
    // interval, and starting a running timer restarts it with the new interval.
    TimerADC->start(seconds * 1000);
}

// Stops the sampling only; the readings, the table and the chart stay on view until the next
// start.
void TDlgVerMaqParameters::PararClick()
{
    TimerADC->stop();
}

// Adds one reading to the log. When the machine does not answer, the tick is skipped and the timer
// keeps running, so the series has a gap and continues by itself once answers return.
void TDlgVerMaqParameters::TimerTick()
{
    TDispenser::MachineInfo info;
    if (!m_machine || !m_machine->IsAlive() || !m_machine->GetINFO(info))
        return;
    // Without this, toInt() would turn the empty text into 0, which could not be told from a
    // reported 0.
    if (info.ADCJSen.isEmpty())
        info.ADCJSen = QStringLiteral("-1");
    Reading r{info.idDigi, info.ADCSensor.toInt(), info.ADCSensi.toInt(), info.ADCJSen.toInt(),
              QDateTime::currentDateTime()};
    m_readings.push_back(r);
    const int row = DBGrid1->rowCount();
    DBGrid1->insertRow(row);
    const QStringList cells{r.digi, QString::number(r.sensor), QString::number(r.sensitivity),
                            QString::number(r.adjustment), r.when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))};
    for (int c = 0; c < cells.size(); ++c)
        DBGrid1->setItem(row, c, new QTableWidgetItem(cells[c]));
    if (r.sensor > vmax)
        vmax = r.sensor;
    if (r.sensor < vmin)
        vmin = r.sensor;
    // Worked out again from the whole log at each tick. The log holds at least the reading just
    // added, so the division is never by zero. Readings of 130, 150 and 145 show a maximum of 150,
    // a minimum of 130 and a mean of 141.7.
    double sum = 0;
    int hi = INT_MIN, lo = INT_MAX;
    for (const Reading& x : m_readings) {
        sum += x.sensor;
        hi = std::max(hi, x.sensor);
        lo = std::min(lo, x.sensor);
    }
    LMax->setText(Lng(QStringLiteral("CAPTION_ADC_MAX"), QStringLiteral("MAX:")) + QStringLiteral(" %1").arg(hi));
    LMin->setText(Lng(QStringLiteral("CAPTION_ADC_MIN"), QStringLiteral("MIN:")) + QStringLiteral(" %1").arg(lo));
    LMedia->setText(Lng(QStringLiteral("CAPTION_ADC_MEDIA"), QStringLiteral("MEDIA:"))
                    + QStringLiteral(" %1").arg(sum / double(m_readings.size()), 0, 'f', 1));
    updateChart();
}

// Builds a new chart from the whole log and swaps it in. The two limit lines get a point at each
// reading's time, so they are as long as the sensor curve.
void TDlgVerMaqParameters::updateChart()
{
    auto* chart = new QChart;
    chart->legend()->hide();
    auto* sensor = new QLineSeries;
    auto* low = new QLineSeries;
    auto* high = new QLineSeries;
    for (const Reading& r : m_readings) {
        // QDateTimeAxis expects its values as milliseconds since the epoch.
        const qreal x = qreal(r.when.toMSecsSinceEpoch());
        sensor->append(x, r.sensor);
        low->append(x, kAdcMin);
        high->append(x, kAdcMax);
    }
    for (QLineSeries* s : {sensor, low, high})
        chart->addSeries(s);
    // After adding: the chart's theme would colour them otherwise.
    sensor->setPen(QPen(Qt::red, 2));
    low->setPen(QPen(Qt::black, 1));
    high->setPen(QPen(Qt::black, 1));
    auto* axisX = new QDateTimeAxis;
    axisX->setFormat(QStringLiteral("HH:mm:ss"));
    auto* axisY = new QValueAxis;
    // The limit lines stay in view with a margin of 10, and readings beyond them widen the range.
    // Extremes of 130 and 175 give an axis from 120 - 10 = 110 to 175 + 10 = 185.
    axisY->setRange(std::min(vmin, kAdcMin) - 10, std::max(vmax, kAdcMax) + 10);
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    // A series can only be attached to an axis when both already belong to the chart, hence this
    // second loop after addAxis.
    for (QLineSeries* s : {sensor, low, high}) {
        s->attachAxis(axisX);
        s->attachAxis(axisY);
    }
    // setChart() hands ownership of the previous chart back to the caller, so it has to be deleted
    // here, or one chart would leak per tick. Deleting it after the swap means the view never
    // points at a destroyed chart; its series and axes go with it.
    QChart* old = m_chart->chart();
    m_chart->setChart(chart);
    delete old;
}

// The flag goes straight to GetDiag: "Ver resultados" passes false and "Ejecutar Diagnostico"
// passes true. If the machine gives no answer, the error is shown and the whole dialog closes.
void TDlgVerMaqParameters::Diagnostico(bool run)
{
    QStringList results;
    if (!m_machine || !m_machine->GetDiag(run, results)) {
        MostrarError(noMachine());
        accept();
        return;
    }
    for (int d = 0; d < 20; ++d) {
        // value() returns an empty string beyond the end of the list, so a short answer turns the
        // remaining indicators white. "1" is painted green, "0" red and anything else white.
        const QString v = results.value(d);
        paint(m_indicators[size_t(d)],
              v == QLatin1String("1")       ? QColor(Qt::green)
                  : v == QLatin1String("0") ? QColor(Qt::red)
                                            : QColor(Qt::white));
    }
}

// The fields are filled before exec(), so without an answer the dialog is discarded unseen. Once
// it has been shown the result is true, however it was closed.
bool ShowDlgVerMaqParameters(TDispenserTCP* machine)
{
    TDlgVerMaqParameters dlg(machine);
    if (!dlg.fill()) {
        MostrarError(noMachine());
        return false;
    }
    dlg.exec();
    return true;
}

} // namespace qorv

#include "moc_MachineDialogs.cpp"
