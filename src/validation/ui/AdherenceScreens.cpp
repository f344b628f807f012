#include "validation/ui/AdherenceScreens.h"

#include "settings/PharmacyChecks.h"
#include "settings/Preferences.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "data/AccessRights.h"
#include "data/DataModule.h"
#include "data/LoadSaveSettings.h"
#include "data/Lopd.h"
#include "interfaces/cloud/CloudAsync.h"
#include "labels/LabelSettings.h"
#include "machine/DispenserTcp.h"
#include "rules/BlisterCode.h"
#include "rules/WeekPattern.h"
#include "validation/ComplianceReport.h"
#include "validation/LoadLife.h"
#include "validation/ui/BlisterDrawing.h"
#include "validation/ui/DlgEntregaBlister.h"
#include "validation/ui/FormPacienteRetorno.h"

#include <QApplication>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QValueAxis>
#include <QCategoryAxis>
#include <QVBoxLayout>

#include <typeindex>

namespace qorv {

namespace {

QString adhTxt(const char* key, const char* text)
{
    return Lng(QLatin1String(key), QString::fromUtf8(text));
}

// A refused box is named by the caption of its label, so the pharmacist
// knows which of the numbers to correct.
QString datoIncorrecto(const QWidget* form, const QLineEdit* box)
{
    QString text = adhTxt("ERR_DATO_FORMATO", "EL DATO A INTRODUCIR ES INCORRECTO");
    for (const QLabel* l : form->findChildren<QLabel*>()) {
        if (box && l->buddy() == box) {
            QString caption = l->text().simplified();
            if (caption.endsWith(u':'))
                caption.chop(1);
            text += QStringLiteral(": ") + caption.trimmed();
        }
    }
    return text;
}

const QColor kGreen(0, 0x80, 0);
const QColor kRed(0xFF, 0, 0);

QString adhDate(const QVariant& v)
{
    const QDate d = v.typeId() == QMetaType::QDate ? v.toDate() : dbToDate(v);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QTableWidget* adhGrid(QWidget* parent, const char* name, const QStringList& titles)
{
    auto* g = namedWidget<QTableWidget>(parent, name, 0, int(titles.size()));
    g->setHorizontalHeaderLabels(titles);
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    g->verticalHeader()->hide();
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return g;
}

QTableWidgetItem* adhItem(const QVariant& v, const QColor& colour = QColor())
{
    auto* it = new QTableWidgetItem;
    it->setData(Qt::DisplayRole, v);
    if (colour.isValid())
        it->setForeground(colour);
    return it;
}

QIcon complianceIcon(bool ok)
{
    return QApplication::style()->standardIcon(ok ? QStyle::SP_DialogApplyButton : QStyle::SP_DialogCancelButton);
}

QIcon trendIcon(int code)
{
    switch (code) {
    case 2: return QApplication::style()->standardIcon(QStyle::SP_ArrowDown);
    case 3: return QApplication::style()->standardIcon(QStyle::SP_ArrowUp);
    default: return QApplication::style()->standardIcon(QStyle::SP_ArrowRight);
    }
}

// The chart of the compliance screens: an area of the percentages, a red
// control line, the left axis up to 110.
void fillChart(QChart* chart, const QStringList& labels, const QList<double>& values, const QList<double>& control)
{
    chart->removeAllSeries();
    for (QAbstractAxis* a : chart->axes())
        chart->removeAxis(a);
    chart->legend()->hide();
    auto* upper = new QLineSeries;
    auto* line = new QLineSeries;
    for (int i = 0; i < values.size(); ++i) {
        upper->append(i, values.at(i));
        line->append(i, control.value(i));
    }
    auto* area = new QAreaSeries(upper);
    area->setColor(QColor(0xB9, 0xC8, 0xC7));
    area->setBorderColor(Qt::gray);
    QPen red(Qt::red);
    red.setWidth(2);
    line->setPen(red);
    // One blister is one point: an area or a line needs two, so the points
    // themselves are drawn.
    const bool unPunto = values.size() == 1;
    area->setPointsVisible(unPunto);
    line->setPointsVisible(unPunto);
    chart->addSeries(area);
    chart->addSeries(line);
    auto* y = new QValueAxis;
    y->setRange(0, 110);
    auto* x = new QCategoryAxis;
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (int i = 0; i < labels.size(); ++i)
        x->append(labels.at(i), i);
    if (unPunto)
        x->setRange(-0.5, 0.5); // the one point in the middle, not on the edge
    else
        x->setRange(0, qMax(1, int(labels.size()) - 1));
    chart->addAxis(y, Qt::AlignLeft);
    chart->addAxis(x, Qt::AlignBottom);
    for (QAbstractSeries* s : chart->series()) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
}

void fillChartFromRows(QChart* chart, const std::vector<LoadComplianceRow>& oldestFirst)
{
    QStringList labels;
    QList<double> values, control;
    for (const LoadComplianceRow& r : oldestFirst) {
        labels << r.finicio.toString(QStringLiteral("dd/MM/yy"));
        values << r.porCumpli;
        control << r.lineaControl;
    }
    fillChart(chart, labels, values, control);
}

// Loads rows into a grid: ID BLISTER, F. INICIO, F.FIN, % TOMAS, icon.
void fillLoadsGrid(QTableWidget* g, const std::vector<LoadComplianceRow>& rows)
{
    g->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const LoadComplianceRow& l = rows[size_t(r)];
        auto* first = adhItem(l.refRecarga);
        first->setData(Qt::UserRole, l.idBlister);
        g->setItem(r, 0, first);
        g->setItem(r, 1, adhItem(l.finicio.toString(QStringLiteral("dd/MM/yyyy"))));
        g->setItem(r, 2, adhItem(l.ffin.toString(QStringLiteral("dd/MM/yyyy"))));
        g->setItem(r, 3, adhItem(l.porCumpli, l.colorCumpliReal ? kGreen : kRed));
        auto* icon = adhItem(QString());
        icon->setIcon(complianceIcon(l.colorCumpliReal == 1));
        g->setItem(r, 4, icon);
    }
}

QChartView* adhChartView(QWidget* parent, const char* name)
{
    auto* v = new QChartView(new QChart, parent);
    v->setObjectName(QLatin1String(name));
    v->setRenderHint(QPainter::Antialiasing);
    v->setMinimumHeight(200);
    return v;
}

void printReport(const DeliveryScreenServices& services, QWidget* parent, const std::vector<CompliancePatient>& patients)
{
    if (patients.empty())
        return;
    const labels::Document doc = PrintQRCumplimiento(
        patients, [](const std::vector<LoadComplianceRow>& rows) { return ComplianceChartImage(rows, QSize(1140, 420)); },
        labels::LabelSettings::fromPreferences());
    printDocument(services, parent, doc, true);
}

bool complianceAllowed(TDM& dm)
{
    if (Puede(dm, Derecho::AccionPaciente))
        return true;
    MensajeAviso(TextoNoAutorizado(Derecho::AccionPaciente));
    return false;
}

} // namespace

// The screens are classes of their own (their class names are what the
// program's screen table reports), defined here as only the openers make them.

// ------------------------------------------------------------ compliance

class TPacienteCumplimiento : public QorvScreen {
    Q_OBJECT
public:
    TPacienteCumplimiento(const ScreenContext& c, DeliveryScreenServices services)
        : QorvScreen(c, QStringLiteral("PacienteCumplimiento"), adhTxt("CAPTION_CUMPLIMIENTO", "CUMPLIMIENTO"), 0)
        , m_services(std::move(services))
    {
        auto* head = new QHBoxLayout;
        head->addWidget(namedWidget<QLabel>(this, "LAlta", QStringLiteral("ALTA:")));
        LabelAlta = namedWidget<QLabel>(this, "LabelAlta");
        head->addWidget(LabelAlta);
        head->addWidget(namedWidget<QLabel>(this, "LBaja", QStringLiteral("BAJA:")));
        LabelBaja = namedWidget<QLabel>(this, "LabelBaja");
        head->addWidget(LabelBaja);
        head->addSpacing(30);
        head->addWidget(namedWidget<QLabel>(this, "LCumpli", QStringLiteral("CUMPLIMIENTO")));
        lComplimiento = namedWidget<QLabel>(this, "lComplimiento");
        QFont big = lComplimiento->font();
        big.setPointSize(18);
        big.setBold(true);
        lComplimiento->setFont(big);
        head->addWidget(lComplimiento);
        iCumpli = namedWidget<QLabel>(this, "iCumpli");
        IMejora = namedWidget<QLabel>(this, "IMejora");
        head->addWidget(iCumpli);
        head->addWidget(IMejora);
        head->addStretch(1);
        Label2 = namedWidget<QPushButton>(this, "Label2", QStringLiteral("IMPRIMIR"));
        head->addWidget(Label2);
        body()->addLayout(head);

        auto* middle = new QHBoxLayout;
        DBGrid2 = adhGrid(this, "DBGrid2", {QStringLiteral("ID BLISTER"), QStringLiteral("F. INICIO"), QStringLiteral("F. FIN"),
                                            QStringLiteral("% TOMAS"), QString()});
        middle->addWidget(DBGrid2, 2);
        DBChart1 = adhChartView(this, "DBChart1");
        middle->addWidget(DBChart1, 3);
        body()->addLayout(middle, 1);

        auto* params = new QGridLayout;
        params->addWidget(namedWidget<QLabel>(this, "LParametros", QStringLiteral("PARAMETROS DE CUMPLIMIENTO DEL PACIENTE")), 0, 0, 1, 2);
        PorCumpliblister = namedWidget<QLineEdit>(this, "PorCumpliblister");
        TTomasVal = namedWidget<QLineEdit>(this, "TTomasVal");
        NumBlisterPorPaciente = namedWidget<QLineEdit>(this, "NumBlisterPorPaciente");
        int row = 1;
        for (auto [name, caption, box] : {std::tuple{"LPorCumpli", "% CUMPLIMIENTO BLISTER : ", PorCumpliblister},
                                          std::tuple{"LTTomasVal", "TIEMPO VIGENCIA TOMA (Minutos) :", TTomasVal},
                                          std::tuple{"LNumBlister", "NUMERO DE BLISTERS A CONSULTAR :", NumBlisterPorPaciente}}) {
            box->setMaxLength(6);
            auto* label = namedWidget<QLabel>(this, name, QLatin1String(caption));
            label->setBuddy(box);
            params->addWidget(label, row, 0);
            params->addWidget(box, row++, 1);
        }
        params->addWidget(namedWidget<QLabel>(this, "LNotas", QStringLiteral("NOTAS")), 0, 2);
        NotasCumplimiento = namedWidget<QPlainTextEdit>(this, "NotasCumplimiento");
        NotasCumplimiento->setMaximumHeight(90);
        params->addWidget(NotasCumplimiento, 1, 2, 3, 1);
        Entrega = namedWidget<QPushButton>(this, "Entrega", QStringLiteral("CAMBIAR"));
        params->addWidget(Entrega, 1, 3);
        params->setColumnStretch(2, 1);
        body()->addLayout(params);

        QMenu* archivo = menuBar()->addMenu(QStringLiteral("Archivo"));
        archivo->addAction(QStringLiteral("Cerrar"), this, [this] { close(); });
        QMenu* adh = menuBar()->addMenu(QStringLiteral("Adherencia"));
        adh->addAction(QStringLiteral("Imprimir"), this, [this] { Label2Click(); });

        connect(Entrega, &QPushButton::clicked, this, [this] { EntregaClick(); });
        connect(Label2, &QPushButton::clicked, this, [this] { Label2Click(); });
        connect(DBGrid2, &QTableWidget::cellDoubleClicked, this, [this](int r) {
            if (auto* it = DBGrid2->item(r, 0); it && context().dataModule)
                VerAdherenciaBlister(*context().dataModule, it->data(Qt::UserRole).toInt(), context().dispenser, this);
        });
        formCreated();
    }

    QString IDPaciCode;
    QLabel *LabelAlta, *LabelBaja, *lComplimiento, *iCumpli, *IMejora;
    QPushButton *Label2, *Entrega;
    QTableWidget* DBGrid2;
    QChartView* DBChart1;
    QLineEdit *PorCumpliblister, *TTomasVal, *NumBlisterPorPaciente;
    QPlainTextEdit* NotasCumplimiento;

    int patientId() const
    {
        if (!IDPaciCode.isEmpty())
            return IDPaciCode.toInt();
        TDM* dm = context().dataModule;
        return dm && dm->Paciente() ? dm->Paciente()->id : context().patientId;
    }

    void UIInit()
    {
        TDM* dm = context().dataModule;
        if (!dm)
            return;
        const auto p = dm->rows(QStringLiteral("SELECT FechaAlta, FechaBaja, JCumpliBlister, TTomasVal, NotasCumplimiento, PacienteWEB "
                                               "FROM Paciente WHERE idPaciente = :p"),
                                {{QStringLiteral("p"), patientId()}});
        const QVariantMap row = p.empty() ? QVariantMap() : p.front();
        LabelAlta->setText(adhDate(rowValue(row, QStringLiteral("FechaAlta"))));
        LabelBaja->setText(adhDate(rowValue(row, QStringLiteral("FechaBaja"))));
        CrearAdherencia();
        PorCumpliblister->setText(rowValue(row, QStringLiteral("JCumpliBlister")).isNull()
                                      ? QString()
                                      : TextoNumero(rowValue(row, QStringLiteral("JCumpliBlister")).toDouble()));
        TTomasVal->setText(rowValue(row, QStringLiteral("TTomasVal")).toString());
        NotasCumplimiento->setPlainText(rowValue(row, QStringLiteral("NotasCumplimiento")).toString());
        NumBlisterPorPaciente->setText(QString::number(AdherenciaGlobal().NumBlisterPorPaciente()));
        // The threshold, window, notes and the program's blister count are
        // the administrator's to change.
        const bool admin = dm->Usuario_isAdmin();
        for (QLineEdit* e : {PorCumpliblister, TTomasVal, NumBlisterPorPaciente})
            e->setEnabled(admin);
        NotasCumplimiento->setReadOnly(!admin);
        Entrega->setEnabled(admin);
        CalcularCumplimiento();
    }

    int limit() const
    {
        bool ok = false;
        const int n = NumBlisterPorPaciente->text().trimmed().toInt(&ok);
        return ok && n >= 1 ? n : AdherenciaGlobal().NumBlisterPorPaciente();
    }

    std::optional<CompliancePatient> compute()
    {
        TDM* dm = context().dataModule;
        const auto pats = PacientesCumplimiento(*dm, std::nullopt, QString(), patientId());
        if (pats.empty())
            return std::nullopt;
        const auto s = ResumenCumplimientoPaciente(*dm, AdherenciaGlobal(), pats.front(), limit());
        if (!s)
            return std::nullopt;
        return CompliancePatient{*s, CargasCumplimientoPaciente(*dm, AdherenciaGlobal(), s->idPaciente, s->jCumpliBlister, limit())};
    }

    void CalcularCumplimiento()
    {
        if (!context().dataModule)
            return;
        const auto p = compute();
        DBGrid2->setRowCount(0);
        if (!p) {
            lComplimiento->setText(QStringLiteral("0%"));
            iCumpli->clear();
            IMejora->clear();
            DBChart1->hide();
            return;
        }
        const PatientComplianceSummary& s = p->summary;
        IMejora->setVisible(s.colorMejoraReal != 4);
        IMejora->setPixmap(trendIcon(s.colorMejoraReal).pixmap(48, 48));
        lComplimiento->setText(QString::number(s.porUltimoCumpli) + QStringLiteral("%"));
        const bool ok = AdherenciaGlobal().cumple(s.porUltimoCumpli, s.jCumpliBlister);
        iCumpli->setPixmap(complianceIcon(ok).pixmap(48, 48));
        QPalette pal = lComplimiento->palette();
        pal.setColor(QPalette::WindowText, ok ? kGreen : kRed);
        lComplimiento->setPalette(pal);
        fillLoadsGrid(DBGrid2, p->loads);
        fillChartFromRows(DBChart1->chart(), std::vector<LoadComplianceRow>(p->loads.rbegin(), p->loads.rend()));
        DBChart1->show();
    }

    void EntregaClick()
    {
        TDM* dm = context().dataModule;
        if (!dm)
            return;
        const CambioResultado r = CambiarCumplimientoPaciente(
            *dm, patientId(), {PorCumpliblister->text(), TTomasVal->text(), NumBlisterPorPaciente->text(), NotasCumplimiento->toPlainText()});
        if (r.refused) {
            MensajeAviso(TextoNoAutorizado(Derecho::GestionarUsuarios));
            return;
        }
        if (!r.wrongBox.isEmpty()) {
            auto* box = findChild<QLineEdit*>(r.wrongBox);
            MensajeError(datoIncorrecto(this, box));
            if (box)
                box->setFocus();
            return;
        }
        CalcularCumplimiento();
    }

    void storeNotes()
    {
        TDM* dm = context().dataModule;
        if (!dm || !dm->Usuario_isAdmin())
            return;
        updateRows(dm->mainDb(), DatabaseKind::Main, QStringLiteral("Paciente"),
                   {{QStringLiteral("NotasCumplimiento"), NotasCumplimiento->toPlainText()}}, QStringLiteral("idPaciente = :p"),
                   {{QStringLiteral("p"), patientId()}});
    }

    void Label2Click()
    {
        storeNotes();
        if (const auto p = compute())
            printReport(m_services, this, {*p});
    }

protected:
    void showEvent(QShowEvent* e) override
    {
        QorvScreen::showEvent(e);
        if (e->spontaneous() || m_started)
            return;
        m_started = true;
        TDM* dm = context().dataModule;
        if (dm && EsWebActiva() && Preferences && Preferences->oFarmaciaWeb == QLatin1String("1")
            && dm->fgleerdato(QStringLiteral("SELECT PacienteWEB FROM Paciente WHERE idPaciente = :p"), {{QStringLiteral("p"), patientId()}})
                   .toBool())
            // The pending loads go to the cloud in the background; the figures
            // are read again once they are there.
            SyncCargasPendientesAsync(this, patientId(), [this](bool stored, QString) {
                if (stored)
                    CalcularCumplimiento();
            });
        UIInit();
        RegistrarLOPD(windowTitle(), eConsulta, eAceptado);
    }
    void closeEvent(QCloseEvent* e) override
    {
        storeNotes();
        QorvScreen::closeEvent(e);
    }

private:
    DeliveryScreenServices m_services;
    bool m_started = false;
};

// ------------------------------------------------------------ analysis

class TPaciente_AnalisisAdherencia : public QorvScreen {
    Q_OBJECT
public:
    explicit TPaciente_AnalisisAdherencia(const ScreenContext& c)
        : QorvScreen(c, QStringLiteral("Paciente_AnalisisAdherencia"),
                     adhTxt("CAPTION_MENU_PACI_ANALISIS_ADHERENCIA", "Analisis adherencia por Medicamentos"), 0)
    {
        auto* head = new QHBoxLayout;
        head->addWidget(namedWidget<QLabel>(this, "LFecha", QStringLiteral("FECHA INICIO ANALISIS")));
        edtFecha = namedWidget<QDateEdit>(this, "edtFecha");
        edtFecha->setCalendarPopup(true);
        edtFecha->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        edtFecha->setDate(QDate::currentDate());
        head->addWidget(edtFecha);
        head->addWidget(namedWidget<QLabel>(this, "LToma", QStringLiteral("TOMA DEL DIA")));
        Ltoma = namedWidget<QComboBox>(this, "Ltoma");
        Ltoma->addItems({QString(), adhTxt("STR_CDESAYUNO", "DESAYUNO"), adhTxt("STR_CCOMIDA", "COMIDA"), adhTxt("STR_CMERIENDA", "CENA"),
                         adhTxt("STR_CCENA", "NOCHE"), adhTxt("STR_CLIBRE", "LIBRE")});
        head->addWidget(Ltoma);
        Label2 = namedWidget<QPushButton>(this, "Label2", QStringLiteral("ANALIZAR"));
        head->addWidget(Label2);
        head->addStretch(1);
        body()->addLayout(head);
        auto* middle = new QHBoxLayout;
        DBGIMedi = adhGrid(this, "DBGIMedi", {QStringLiteral("Cod."), QStringLiteral("Medicamento")});
        middle->addWidget(DBGIMedi, 1);
        auto* right = new QVBoxLayout;
        vMeD = namedWidget<QLabel>(this, "vMeD");
        right->addWidget(vMeD);
        DBGrid2 = adhGrid(this, "DBGrid2", {QStringLiteral("F. Inicio"), QStringLiteral("Toma"), QStringLiteral("En el blister"),
                                            QStringLiteral("Retornados"), QStringLiteral("% Adherencia")});
        right->addWidget(DBGrid2, 1);
        auto* totals = new QHBoxLayout;
        LenBlister = namedWidget<QLabel>(this, "LenBlister");
        LRetor = namedWidget<QLabel>(this, "LRetor");
        Ladherencia = namedWidget<QLabel>(this, "Ladherencia");
        for (auto [name, caption, value] : {std::tuple{"LEm", "Emblistados : ", LenBlister}, std::tuple{"LRe", "Retornadas : ", LRetor},
                                            std::tuple{"LAd", "Adherencia : ", Ladherencia}}) {
            totals->addWidget(namedWidget<QLabel>(this, name, QLatin1String(caption)));
            totals->addWidget(value);
        }
        totals->addStretch(1);
        right->addLayout(totals);
        middle->addLayout(right, 2);
        body()->addLayout(middle, 1);
        DBChart1 = adhChartView(this, "DBChart1");
        body()->addWidget(DBChart1, 1);
        QMenu* archivo = menuBar()->addMenu(QStringLiteral("Archivo"));
        archivo->addAction(QStringLiteral("Cerrar"), this, [this] { close(); });

        AdhMedi_CreateMediAdherencia(m_all);
        connect(Label2, &QPushButton::clicked, this, [this] { Analizar(); CargarToma(); });
        connect(Ltoma, &QComboBox::currentIndexChanged, this, [this] { CargarToma(); });
        connect(DBGIMedi, &QTableWidget::currentCellChanged, this, [this](int r) { VerMedicamento(r); });
        connect(DBGrid2, &QTableWidget::cellDoubleClicked, this, [this](int r) {
            if (auto* it = DBGrid2->item(r, 0); it && context().dataModule)
                VerAdherenciaBlister(*context().dataModule, it->data(Qt::UserRole).toInt(), context().dispenser, this);
        });
        formCreated();
    }

    QString IDPaciCode;
    QDateEdit* edtFecha;
    QComboBox* Ltoma;
    QPushButton* Label2;
    QTableWidget *DBGIMedi, *DBGrid2;
    QLabel *vMeD, *LenBlister, *LRetor, *Ladherencia;
    QChartView* DBChart1;

    int patientId() const
    {
        if (!IDPaciCode.isEmpty())
            return IDPaciCode.toInt();
        TDM* dm = context().dataModule;
        return dm && dm->Paciente() ? dm->Paciente()->id : context().patientId;
    }
    // The patient's own threshold read as a whole number: without one it
    // reads 0, so every figure shows green over a control line at 0 (this
    // screen does not fall back on the program's blister threshold).
    int threshold() const
    {
        TDM* dm = context().dataModule;
        const QVariant own = dm->fgleerdato(QStringLiteral("SELECT JCumpliBlister FROM Paciente WHERE idPaciente = :p"),
                                            {{QStringLiteral("p"), patientId()}});
        return m_calc.PorBlisterCumpli(QVariant(own.isNull() || own.toString().isEmpty() ? 0 : own.toInt()));
    }

    void Analizar()
    {
        TDM* dm = context().dataModule;
        if (!dm)
            return;
        m_calc = TAdherencia::fromPreferences();
        m_all.emptyDataSet();
        const auto loads = dm->rows(QStringLiteral("SELECT idRecarga FROM Recarga WHERE idPaciente = :p AND FechaRetornado IS NOT NULL "
                                                   "AND date(FechaInicio) >= date(:f) ORDER BY FechaInicio, idRecarga"),
                                    {{QStringLiteral("p"), patientId()}, {QStringLiteral("f"), edtFecha->date()}});
        for (const QVariantMap& l : loads) {
            AdhMedi_CargaAdherencia(*dm, rowValue(l, QStringLiteral("idRecarga")).toInt(), true, true, m_all);
            QCoreApplication::processEvents();
        }
    }

    void CargarToma()
    {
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
        DBGrid2->setRowCount(0);
        VerMedicamento(m_meds.empty() ? -1 : 0);
        if (!m_meds.empty())
            DBGIMedi->setCurrentCell(0, 0);
    }

    void VerMedicamento(int row)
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
        MemTable shown = m_all.clone();
        shown.setFilter([med, toma](const MemTable&, const QVariantMap& r) {
            return rowValue(r, QStringLiteral("Idmedicamento")).toInt() == med && rowValue(r, QStringLiteral("TomaDia")).toInt() == toma;
        });
        const int limit = threshold();
        DBGrid2->setRowCount(shown.rowCount());
        QStringList labels;
        QList<double> values, control;
        for (int r = 0; r < shown.rowCount(); ++r) {
            const QVariant adh = shown.value(r, QStringLiteral("Adherencia"));
            auto* first = adhItem(adhDate(shown.value(r, QStringLiteral("Fecini"))));
            first->setData(Qt::UserRole, shown.value(r, QStringLiteral("IDRecarga")));
            DBGrid2->setItem(r, 0, first);
            DBGrid2->setItem(r, 1, adhItem(shown.value(r, QStringLiteral("Desctomadia"))));
            DBGrid2->setItem(r, 2, adhItem(NumeroGeneral(shown.value(r, QStringLiteral("NumPastillas_Atomar")))));
            DBGrid2->setItem(r, 3, adhItem(NumeroGeneral(shown.value(r, QStringLiteral("NumPastillas_NoTomadas")))));
            DBGrid2->setItem(r, 4, adhItem(NumeroGeneral(adh), !adh.isNull() && adh.toDouble() < limit ? kRed : kGreen));
            labels << first->text();
            values << adh.toDouble();
            control << limit;
        }
        fillChart(DBChart1->chart(), labels, values, control);
        vMeD->setText(QString::number(med) + QStringLiteral(" - ") + m_meds[size_t(row)].second);
        const MedicationTotals t = SumarAdherencia(shown);
        LenBlister->setText(NumeroGeneral(t.atomar.toDouble()));
        LRetor->setText(NumeroGeneral(t.noTomadas.toDouble()));
        Ladherencia->setText(NumeroGeneral(t.adherencia()));
        QPalette pal = Ladherencia->palette();
        pal.setColor(QPalette::WindowText, !t.adherencia().isNull() && t.adherencia().toDouble() < limit ? kRed : kGreen);
        Ladherencia->setPalette(pal);
    }

protected:
    void showEvent(QShowEvent* e) override
    {
        QorvScreen::showEvent(e);
        if (e->spontaneous() || m_started)
            return;
        m_started = true;
        m_calc = TAdherencia::fromPreferences();
        RegistrarLOPD(windowTitle(), eConsulta, eAceptado);
    }

private:
    TAdherencia m_calc;
    MemTable m_all;
    std::vector<std::pair<int, QString>> m_meds;
    bool m_building = false;
    bool m_started = false;
};

// ------------------------------------------------------------ listing

class TFormAdherencia : public QorvScreen {
    Q_OBJECT
public:
    TFormAdherencia(const ScreenContext& c, DeliveryScreenServices services)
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
        DBGrid1 = adhGrid(this, "DBGrid1", {QStringLiteral("CATEGORIA"), QStringLiteral("PACIENTE"), QStringLiteral("NOMBRE"),
                                            QStringLiteral("% CUMPLIMIENTO"), QString(), QString()});
        DBGrid1->setSortingEnabled(true);
        body()->addWidget(DBGrid1, 2);
        auto* lower = new QHBoxLayout;
        DBGrid2 = adhGrid(this, "DBGrid2", {QStringLiteral("ID BLISTER"), QStringLiteral("F. INICIO"), QStringLiteral("F.FIN"),
                                            QStringLiteral("% TOMAS"), QString()});
        lower->addWidget(DBGrid2, 2);
        DBChart1 = adhChartView(this, "DBChart1");
        lower->addWidget(DBChart1, 3);
        body()->addLayout(lower, 2);
        QMenu* archivo = menuBar()->addMenu(QStringLiteral("Archivo"));
        Parametros1 = archivo->addAction(QStringLiteral("Parametros"), this, [this] {
            if (context().dataModule && ShowDlgCumplimientoParam(*context().dataModule, this))
                CalcularCumplimiento();
        });
        archivo->addAction(QStringLiteral("Cerrar"), this, [this] { close(); });
        QMenu* adh = menuBar()->addMenu(QStringLiteral("Adherencia"));
        adh->addAction(QStringLiteral("Imprimir"), this, [this] { Imprimir(); });
        // The device reading, once an NFC reading screen exists.
        Label8 = adh->addAction(QStringLiteral("Cargar Adherencia Dosarion Device"), this, [this] {
            if (context().screens && context().screens->contains(QStringLiteral("AbrirLecturaNFC")))
                context().screens->open(QStringLiteral("AbrirLecturaNFC"));
            CalcularCumplimiento();
        });
        Label8->setVisible(c.screens && c.screens->contains(QStringLiteral("AbrirLecturaNFC")));
        // The list's pop-up: "Filtro" > "Aplicar Filtro", "Quitar Filtro".
        DBGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* aplicar = new QAction(QStringLiteral("Aplicar Filtro"), DBGrid1);
        aplicar->setObjectName(QStringLiteral("VerMediTodos"));
        auto* quitar = new QAction(QStringLiteral("Quitar Filtro"), DBGrid1);
        quitar->setObjectName(QStringLiteral("VerMediManual"));
        DBGrid1->addActions({aplicar, quitar});
        connect(aplicar, &QAction::triggered, this, [this] { CalcularCumplimiento(); });
        connect(quitar, &QAction::triggered, this, [this] {
            CodCategoria->setCurrentIndex(0);
            edtPaciente->clear();
            CalcularCumplimiento();
        });
        connect(Ver, &QPushButton::clicked, this, [this] { CalcularCumplimiento(); });
        connect(edtPaciente, &QLineEdit::returnPressed, this, [this] { CalcularCumplimiento(); });
        connect(Label2, &QPushButton::clicked, this, [this] { Imprimir(); });
        connect(DBGrid1, &QTableWidget::currentCellChanged, this, [this](int r) { CargarCargas(r); });
        connect(DBGrid2, &QTableWidget::cellDoubleClicked, this, [this](int r) {
            if (auto* it = DBGrid2->item(r, 0); it && context().dataModule)
                VerAdherenciaBlister(*context().dataModule, it->data(Qt::UserRole).toInt(), context().dispenser, this);
        });
        formCreated();
    }

    QComboBox* CodCategoria;
    QLineEdit* edtPaciente;
    QPushButton *Ver, *Label2;
    QTableWidget *DBGrid1, *DBGrid2;
    QChartView* DBChart1;
    QAction *Parametros1, *Label8;

    void UIInit()
    {
        TDM* dm = context().dataModule;
        edtPaciente->clear();
        CodCategoria->clear();
        CodCategoria->addItem(QString(), QVariant());
        for (const QVariantMap& r : dm->rows(QStringLiteral("SELECT Codigo, Descripcion FROM TabMaestras WHERE CodTab = 0 ORDER BY Codigo")))
            CodCategoria->addItem(rowValue(r, QStringLiteral("Descripcion")).toString(), rowValue(r, QStringLiteral("Codigo")));
        Parametros1->setEnabled(dm->Usuario_isAdmin());
        CalcularCumplimiento();
    }

    // The listed patients, in the order computed.
    std::vector<CompliancePatient> compute(bool withLoads)
    {
        TDM* dm = context().dataModule;
        std::optional<int> cat;
        if (CodCategoria->currentIndex() > 0)
            cat = CodCategoria->currentData().toInt();
        const TAdherencia& calc = AdherenciaGlobal();
        std::vector<CompliancePatient> out;
        for (PatientComplianceSummary& s : ResumenesCumplimiento(*dm, calc, PacientesCumplimiento(*dm, cat, edtPaciente->text().trimmed()),
                                                                 calc.NumBlisterPorPaciente())) {
            CompliancePatient cp{std::move(s), {}};
            if (withLoads)
                cp.loads = CargasCumplimientoPaciente(*dm, calc, cp.summary.idPaciente, cp.summary.jCumpliBlister,
                                                      calc.NumBlisterPorPaciente());
            out.push_back(std::move(cp));
        }
        return out;
    }

    void CalcularCumplimiento()
    {
        if (!context().dataModule)
            return;
        m_building = true;
        DBGrid1->setSortingEnabled(false);
        m_rows = compute(false);
        DBGrid1->setRowCount(int(m_rows.size()));
        for (int r = 0; r < int(m_rows.size()); ++r) {
            const PatientComplianceSummary& s = m_rows[size_t(r)].summary;
            auto* first = adhItem(s.categoria);
            first->setData(Qt::UserRole, r);
            DBGrid1->setItem(r, 0, first);
            DBGrid1->setItem(r, 1, adhItem(s.refPaciente));
            DBGrid1->setItem(r, 2, adhItem(s.nombre));
            const bool ok = AdherenciaGlobal().cumple(s.porUltimoCumpli, s.jCumpliBlister);
            DBGrid1->setItem(r, 3, adhItem(s.porUltimoCumpli, ok ? kGreen : kRed));
            auto* icon = adhItem(QString());
            icon->setIcon(complianceIcon(ok));
            DBGrid1->setItem(r, 4, icon);
            auto* trend = adhItem(QString());
            trend->setIcon(trendIcon(s.colorMejoraReal));
            DBGrid1->setItem(r, 5, trend);
        }
        DBGrid1->setSortingEnabled(true);
        m_building = false;
        DBGrid2->setRowCount(0);
        DBChart1->hide();
        if (!m_rows.empty()) {
            DBGrid1->setCurrentCell(0, 0);
            CargarCargas(0);
        }
    }

    void CargarCargas(int gridRow)
    {
        if (m_building || gridRow < 0 || !DBGrid1->item(gridRow, 0))
            return;
        const int r = DBGrid1->item(gridRow, 0)->data(Qt::UserRole).toInt();
        if (r < 0 || r >= int(m_rows.size()))
            return;
        const PatientComplianceSummary& s = m_rows[size_t(r)].summary;
        const TAdherencia& calc = AdherenciaGlobal();
        const auto loads = CargasCumplimientoPaciente(*context().dataModule, calc, s.idPaciente, s.jCumpliBlister, calc.NumBlisterPorPaciente());
        fillLoadsGrid(DBGrid2, loads);
        fillChartFromRows(DBChart1->chart(), std::vector<LoadComplianceRow>(loads.rbegin(), loads.rend()));
        DBChart1->show();
    }

    void Imprimir() { printReport(m_services, this, compute(true)); }

protected:
    void showEvent(QShowEvent* e) override
    {
        QorvScreen::showEvent(e);
        if (e->spontaneous() || m_started)
            return;
        m_started = true;
        CrearAdherencia();
        UIInit();
    }

private:
    DeliveryScreenServices m_services;
    std::vector<CompliancePatient> m_rows;
    bool m_building = false;
    bool m_started = false;
};

// ------------------------------------------------------------ category screens

namespace {

int categoryOf(const ScreenContext& c, QString* desc)
{
    const QString code = c.arguments.value(QStringLiteral("IDCateCode")).toString();
    if (!code.isEmpty()) {
        *desc = c.arguments.value(QStringLiteral("IDCateDesc")).toString();
        return code.toInt();
    }
    if (c.dataModule && c.dataModule->categoria()) {
        *desc = c.dataModule->categoria()->descripcion;
        return c.dataModule->categoria()->id;
    }
    return 0;
}

void fillCategoryGrid(QTableWidget* g, const MemTable& list)
{
    static const char* const fields[] = {"FechaRealizado", "RefRecarga", "Nombre", "FechaInicio", "FechaFin", "Preparador", "Validador"};
    g->setRowCount(list.rowCount());
    for (int r = 0; r < list.rowCount(); ++r)
        for (int c = 0; c < 7; ++c) {
            const QVariant v = list.value(r, QLatin1String(fields[c]));
            const bool date = QLatin1String(fields[c]).startsWith(QLatin1String("Fecha"));
            g->setItem(r, c, adhItem(date ? adhDate(v) : v.toString()));
        }
}

QStringList categoryTitles()
{
    return {adhTxt("CAPTION_ENT_FECHA", "FECHA"),          adhTxt("CAPTION_ENT_RECARGA", "RECARGA"),
            adhTxt("CAPTION_ENT_PACIENTE", "PACIENTE"),    adhTxt("CAPTION_ENT_INICIO", "INICIO"),
            adhTxt("CAPTION_ENT_FIN", "FIN"),              adhTxt("CAPTION_ENT_PREPARADO_POR", "PREPARADO POR"),
            adhTxt("CAPTION_ENT_VALIDADO_POR", "VALIDADO_POR")};
}

QString rowCode(const MemTable& list, int r)
{
    return QString::number(list.value(r, QStringLiteral("IDPaciente")).toInt()).rightJustified(4, u'0')
           + QString::number(list.value(r, QStringLiteral("RefRecarga")).toInt()).rightJustified(3, u'0');
}

// The delivery date of the category return chosen when a load was last
// returned in detail; the start screen forgets it.
QString& rememberedReturnDate()
{
    static QString text;
    return text;
}

// A batch that did something says how many loads: the list emptying alone
// does not tell a pharmacist whether they were saved.
void informarLote(const BatchOutcome& o, bool validacion)
{
    if (o.refused || o.done == 0)
        return;
    QString texto = validacion ? adhTxt("MSG_CARGAS_VALIDADAS", "CARGAS VALIDADAS: %1").arg(o.done)
                               : adhTxt("MSG_CARGAS_ENTREGADAS", "CARGAS ENTREGADAS: %1").arg(o.done);
    if (o.skipped > 0)
        texto += u'\n' + adhTxt("MSG_CARGAS_YA_HECHAS", "YA HECHAS POR OTRO PUESTO: %1").arg(o.skipped);
    if (!o.failed.isEmpty())
        texto += u'\n' + adhTxt("MSG_CARGAS_FALLIDAS", "NO SE HAN PODIDO GUARDAR: %1").arg(o.failed.size());
    MensajeInformacion(texto);
}

} // namespace

class TFormCategoriaEntrega : public QorvScreen {
    Q_OBJECT
public:
    TFormCategoriaEntrega(const ScreenContext& c, bool validacion, DeliveryScreenServices services)
        : QorvScreen(c, QStringLiteral("FormCategoriaEntrega"), adhTxt("CAPTION_ENTREGA_BLISTER", "Entrega Blister"), validacion ? 37 : 38)
        , m_services(std::move(services))
    {
        QString desc;
        const int cat = categoryOf(c, &desc);
        LTitulo = namedWidget<QLabel>(this, "LTitulo", desc);
        body()->addWidget(LTitulo);
        auto* head = new QHBoxLayout;
        head->addWidget(namedWidget<QLabel>(this, "LInicio", QStringLiteral("FECHA INICIO")));
        LFechaCarga = namedWidget<QComboBox>(this, "LFechaCarga");
        LFechaCarga->setMinimumWidth(120);
        head->addWidget(LFechaCarga);
        // The pickup date and mode, for country "3".
        LRecogida = namedWidget<QLabel>(this, "LRecogida", QStringLiteral("FECHA RECOGIDA"));
        CRecogida = namedWidget<QComboBox>(this, "CRecogida");
        CRecogida->setEditable(true);
        CRecogida->setMinimumWidth(120);
        LRecoger = namedWidget<QLabel>(this, "LRecoger", QStringLiteral("RECOGER "));
        CLRecoger = namedWidget<QComboBox>(this, "CLRecoger");
        CLRecoger->addItems({adhTxt("STR_ENVIO_FARMACIA", "RECOGER EN FARMACIA"),
                             adhTxt("STR_ENVIO_RESIDENCIA", "ENVIO A LA RESIDENCIA")});
        CLRecoger->setCurrentIndex(1);
        for (QWidget* w : std::initializer_list<QWidget*>{LRecogida, CRecogida, LRecoger, CLRecoger}) {
            head->addWidget(w);
            w->setVisible(Preferences && Preferences->Pais == QLatin1String("3"));
        }
        edtRosseta = namedWidget<QLineEdit>(this, "edtRosseta");
        edtRosseta->setMaxLength(200);
        head->addWidget(edtRosseta);
        Label3 = namedWidget<QPushButton>(this, "Label3", QStringLiteral("ENTREGAR"));
        Entrega = namedWidget<QPushButton>(this, "Entrega", adhTxt("CAPTION_ENTREGAR_TODOS", "ENTREGAR TODOS"));
        LValidar = namedWidget<QPushButton>(this, "LValidar", QStringLiteral("VALIDAR"));
        LValidartodos = namedWidget<QPushButton>(this, "LValidartodos", QStringLiteral("VALIDAR TODOS"));
        for (QPushButton* b : {Label3, Entrega, LValidar, LValidartodos})
            head->addWidget(b);
        head->addStretch(1);
        body()->addLayout(head);
        Label1 = namedWidget<QLabel>(this, "Label1", validacion ? adhTxt("CAPTION_ENT_PEND_VALIDACION", "BLISTER PENDIENTE DE VALIDACION")
                                                                : QStringLiteral("BLISTER PENDIENTE DE ENTREGA"));
        body()->addWidget(Label1);
        DBGrid1 = adhGrid(this, "DBGrid1", categoryTitles());
        body()->addWidget(DBGrid1, 1);

        CategoryDeliveryHooks hooks;
        hooks.ask = [](const QString& t, const QString& a, const QString& b) { return PreguntarContinuar3(t, a, b) == kAnswerYes ? 1 : 0; };
        hooks.confirm = [](const QString& t) { return Confirmar(t) == kAnswerYes; };
        hooks.warning = [](const QString& t) { MensajeAviso(t); };
        hooks.error = [](const QString& t) { MensajeError(t); };
        ScreenOpeners* screens = c.screens;
        hooks.printSummary = [screens, this](int id) {
            if (!screens || !screens->contains(screenname::DeliveryPrintout))
                return;
            ScreenContext pc = screens->context();
            pc.arguments.insert(QStringLiteral("idRecarga"), id);
            pc.mainWindow = this;
            screens->open(screenname::DeliveryPrintout, pc);
        };
        hooks.printChanges = [this](const labels::Document& doc) {
            printDocument(m_services, this, doc, false, Preferences ? Preferences->EtiPrinter : QString());
        };
        if (c.dataModule)
            m_desk = std::make_unique<CategoryDeliveryDesk>(*c.dataModule, cat, desc, validacion, m_services.signature, hooks);
        Label3->setVisible(!validacion);
        edtRosseta->setVisible(!validacion);
        Entrega->setVisible(!validacion);
        LValidar->setVisible(validacion);
        LValidartodos->setVisible(validacion && CategoryDeliveryDesk::validateAllOffered());

        connect(LFechaCarga, &QComboBox::currentTextChanged, this, [this] {
            if (m_filling)
                return;
            // A start date chosen leaves the pickup date out of the filter.
            if (!LFechaCarga->currentText().isEmpty()) {
                m_filling = true;
                CRecogida->setCurrentIndex(-1);
                CRecogida->setEditText(QString());
                m_filling = false;
            }
            CargarRecargas();
        });
        connect(CRecogida, &QComboBox::currentTextChanged, this, [this] { if (!m_filling) CRecogidaChange(false); });
        connect(CLRecoger, &QComboBox::currentIndexChanged, this, [this] { if (!m_filling) CRecogidaChange(true); });
        connect(DBGrid1, &QTableWidget::cellClicked, this, [this](int r) { if (m_desk) edtRosseta->setText(rowCode(m_desk->list(), r)); });
        connect(edtRosseta, &QLineEdit::returnPressed, this, [this] { Label3Click(); });
        connect(Label3, &QPushButton::clicked, this, [this] { Label3Click(); });
        connect(Entrega, &QPushButton::clicked, this, [this] { EntregaClick(); });
        connect(LValidar, &QPushButton::clicked, this, [this] { validateRow(DBGrid1->currentRow()); });
        connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this](int r) { validateRow(r); });
        connect(LValidartodos, &QPushButton::clicked, this, [this] {
            if (m_desk)
                informarLote(m_desk->validateAll(), true);
            CargarRecargas();
        });
        formCreated();
    }

    QLabel *LTitulo, *Label1;
    QComboBox* LFechaCarga;
    QLabel *LRecogida, *LRecoger;
    QComboBox* CRecogida; // the pickup date
    QComboBox* CLRecoger; // the pickup mode: the item is the load's LEntrega
    QLineEdit* edtRosseta;
    QPushButton *Label3, *Entrega, *LValidar, *LValidartodos;
    QTableWidget* DBGrid1;
    CategoryDeliveryDesk* desk() const { return m_desk.get(); }

    void IniciarPantalla()
    {
        if (!m_desk)
            return;
        m_filling = true;
        LFechaCarga->clear();
        LFechaCarga->addItem(QString());
        LFechaCarga->addItems(m_desk->startDates());
        LFechaCarga->setCurrentIndex(LFechaCarga->count() > 1 ? 1 : 0);
        CargarFechasRecogida();
        m_filling = false;
        CargarRecargas();
    }
    // The pickup dates of the mode chosen; the box keeps its text.
    void CargarFechasRecogida()
    {
        if (!m_desk)
            return;
        const bool was = m_filling;
        m_filling = true;
        const QString text = CRecogida->currentText();
        CRecogida->clear();
        CRecogida->addItems(m_desk->pickupDates(CLRecoger->currentIndex()));
        CRecogida->setCurrentIndex(-1);
        CRecogida->setEditText(text);
        m_filling = was;
    }
    // A pickup date chosen (or the mode changed, `modo`): the list of the
    // loads to be picked up that day that way, the start date left out.
    void CRecogidaChange(bool modo)
    {
        if (modo)
            CargarFechasRecogida();
        if (CRecogida->currentText().trimmed().isEmpty())
            return;
        m_filling = true;
        LFechaCarga->setCurrentIndex(0);
        m_filling = false;
        CargarRecargas();
        edtRosseta->setFocus();
    }
    void CargarRecargas()
    {
        if (!m_desk)
            return;
        m_desk->load(QDate::fromString(LFechaCarga->currentText(), QStringLiteral("dd/MM/yyyy")),
                     QDate::fromString(CRecogida->currentText().trimmed(), QStringLiteral("dd/MM/yyyy")),
                     CLRecoger->currentIndex());
        fillCategoryGrid(DBGrid1, m_desk->list());
    }
    void Label3Click()
    {
        if (!m_desk || edtRosseta->text().trimmed().isEmpty())
            return;
        m_desk->deliverCode(edtRosseta->text());
        edtRosseta->clear();
        fillCategoryGrid(DBGrid1, m_desk->list());
    }
    void CodigoLeido(const QString& code)
    {
        if (!m_desk || !isVisible() || m_desk->validacion())
            return;
        m_desk->deliverScanned(code);
        edtRosseta->clear();
        fillCategoryGrid(DBGrid1, m_desk->list());
    }
    void EntregaClick()
    {
        if (!m_desk)
            return;
        const BatchOutcome o = m_desk->deliverAll(
            [] {
                const EntregaChoices c = ConfirmarEntrega();
                DeliveryChoices d;
                d.contenido = c.contenidoBlister;
                d.entregados = c.blistersEntregados;
                d.cambios = c.cambiosTratamiento;
                d.pdf = c.pdf;
                return d;
            },
            [this](const labels::Document& doc) { printDocument(m_services, this, doc, true); });
        informarLote(o, false);
        edtRosseta->clear();
        fillCategoryGrid(DBGrid1, m_desk->list());
    }
    void validateRow(int r)
    {
        TDM* dm = context().dataModule;
        if (!m_desk || !dm || r < 0 || r >= m_desk->list().rowCount() || !m_desk->allowed(true))
            return;
        ScreenOpeners* screens = context().screens;
        if (!screens || !screens->contains(screenname::ValidationLaunch))
            return;
        ScreenContext vc = screens->context();
        vc.arguments.insert(QStringLiteral("idRecarga"), m_desk->list().value(r, QStringLiteral("IDRecarga")));
        vc.arguments.insert(QStringLiteral("autoCerrar"), m_desk->validacion());
        screens->open(screenname::ValidationLaunch, vc);
        CargarRecargas();
        if (r < DBGrid1->rowCount())
            DBGrid1->setCurrentCell(r, 0);
    }

protected:
    void showEvent(QShowEvent* e) override
    {
        QorvScreen::showEvent(e);
        if (context().dispenser) {
            disconnect(context().dispenser, &TDispenser::barcodeRead, this, nullptr);
            connect(context().dispenser, &TDispenser::barcodeRead, this, [this](const QString& code) { CodigoLeido(code); });
        }
        if (e->spontaneous() || m_started)
            return;
        m_started = true;
        IniciarPantalla();
        if (!m_desk || !m_desk->validacion())
            edtRosseta->setFocus();
    }
    void hideEvent(QHideEvent* e) override
    {
        if (context().dispenser)
            disconnect(context().dispenser, &TDispenser::barcodeRead, this, nullptr);
        QorvScreen::hideEvent(e);
    }

private:
    DeliveryScreenServices m_services;
    std::unique_ptr<CategoryDeliveryDesk> m_desk;
    bool m_started = false;
    bool m_filling = false;
};

class TFormCategoriaRetorno : public QorvScreen {
    Q_OBJECT
public:
    TFormCategoriaRetorno(const ScreenContext& c, DeliveryScreenServices services)
        : QorvScreen(c, QStringLiteral("FormCategoriaRetorno"), adhTxt("CAPTION_RETORNO_PACIENTE", "RETORNOS PACIENTES"), 0)
        , m_services(std::move(services))
    {
        QString desc;
        const int cat = categoryOf(c, &desc);
        LTitulo = namedWidget<QLabel>(this, "LTitulo", desc);
        body()->addWidget(LTitulo);
        auto* head = new QHBoxLayout;
        head->addWidget(namedWidget<QLabel>(this, "LEntregadas", QStringLiteral("CARGAS  ENTREGADAS")));
        LFechaCarga = namedWidget<QComboBox>(this, "LFechaCarga");
        LFechaCarga->setMinimumWidth(120);
        head->addWidget(LFechaCarga);
        edtRosseta = namedWidget<QLineEdit>(this, "edtRosseta");
        edtRosseta->setMaxLength(200);
        head->addWidget(edtRosseta);
        head->addWidget(namedWidget<QLabel>(this, "LRetornado", QStringLiteral("RETORNADO")));
        edtFecha = namedWidget<QDateEdit>(this, "edtFecha");
        edtFecha->setCalendarPopup(true);
        edtFecha->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        edtFecha->setDate(QDate::currentDate());
        edtFecha->setMaximumDate(QDate::currentDate());
        head->addWidget(edtFecha);
        Entrega = namedWidget<QPushButton>(this, "Entrega", QStringLiteral("RETORNAR TODOS"));
        head->addWidget(Entrega);
        head->addStretch(1);
        body()->addLayout(head);
        body()->addWidget(namedWidget<QLabel>(this, "Label1", QStringLiteral("BLISTER PENDIENTE DE RETORNO")));
        DBGrid1 = adhGrid(this, "DBGrid1", categoryTitles());
        body()->addWidget(DBGrid1, 1);
        DeskPrompts prompts;
        prompts.confirm = [](const QString& q) { return Confirmar(q) == kAnswerYes; };
        prompts.error = [](const QString& t) { MensajeError(t); };
        prompts.warning = [](const QString& t) { MensajeAviso(t); };
        if (c.dataModule)
            m_desk = std::make_unique<CategoryReturnDesk>(*c.dataModule, cat, prompts);
        connect(LFechaCarga, &QComboBox::currentTextChanged, this, [this] { if (!m_filling) CargarCargas(); });
        connect(DBGrid1, &QTableWidget::cellClicked, this, [this](int r) { if (m_desk) edtRosseta->setText(rowCode(m_desk->list(), r)); });
        connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this](int r) { RetornarDetalle(r); });
        connect(edtRosseta, &QLineEdit::returnPressed, this, [this] { Buscar(edtRosseta->text()); });
        connect(Entrega, &QPushButton::clicked, this, [this] { EntregaClick(); });
        formCreated();
    }

    QLabel* LTitulo;
    QComboBox* LFechaCarga;
    QLineEdit* edtRosseta;
    QDateEdit* edtFecha;
    QPushButton* Entrega;
    QTableWidget* DBGrid1;
    CategoryReturnDesk* desk() const { return m_desk.get(); }

    void UIInit()
    {
        if (!m_desk)
            return;
        m_filling = true;
        LFechaCarga->clear();
        const QStringList dates = m_desk->deliveryDates();
        LFechaCarga->addItems(dates.isEmpty() ? QStringList{QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))} : dates);
        if (!rememberedReturnDate().isEmpty() && dates.contains(rememberedReturnDate()))
            LFechaCarga->setCurrentText(rememberedReturnDate());
        m_filling = false;
        CargarCargas();
    }
    void CargarCargas()
    {
        if (!m_desk)
            return;
        m_desk->load(QDate::fromString(LFechaCarga->currentText(), QStringLiteral("dd/MM/yyyy")));
        fillCategoryGrid(DBGrid1, m_desk->list());
    }
    void RetornarDetalle(int r)
    {
        TDM* dm = context().dataModule;
        if (!m_desk || !dm || r < 0 || r >= m_desk->list().rowCount() || !m_desk->allowed())
            return;
        const int pac = m_desk->list().value(r, QStringLiteral("IDPaciente")).toInt();
        const int id = m_desk->list().value(r, QStringLiteral("IDRecarga")).toInt();
        if (!dm->Paciente_SelByID(QString::number(pac)))
            return;
        rememberedReturnDate() = LFechaCarga->currentText();
        ShowFormPacienteRetornoDialog(context(), m_services, pac, id, this);
        CargarCargas();
    }
    void Buscar(const QString& code)
    {
        if (!m_desk || code.trimmed().isEmpty())
            return;
        const int r = m_desk->findCode(code);
        edtRosseta->clear();
        if (r >= 0)
            RetornarDetalle(r);
    }
    void EntregaClick()
    {
        if (!m_desk)
            return;
        m_desk->retornarTodos(edtFecha->date());
        edtRosseta->clear();
        UIInit();
    }

protected:
    void showEvent(QShowEvent* e) override
    {
        QorvScreen::showEvent(e);
        if (context().dispenser) {
            disconnect(context().dispenser, &TDispenser::barcodeRead, this, nullptr);
            connect(context().dispenser, &TDispenser::barcodeRead, this, [this](const QString& code) {
                if (isVisible())
                    Buscar(code);
            });
        }
        if (e->spontaneous() || m_started)
            return;
        m_started = true;
        UIInit();
        edtRosseta->setFocus();
    }
    void hideEvent(QHideEvent* e) override
    {
        if (context().dispenser)
            disconnect(context().dispenser, &TDispenser::barcodeRead, this, nullptr);
        QorvScreen::hideEvent(e);
    }

private:
    DeliveryScreenServices m_services;
    std::unique_ptr<CategoryReturnDesk> m_desk;
    bool m_started = false;
    bool m_filling = false;
};

namespace {

template <class Screen, class Make>
QWidget* openAdherenceScreen(const ScreenContext& c, Make make)
{
    if (!c.dataModule)
        return nullptr;
    if (c.arguments.value(QStringLiteral("hosted")).toBool())
        return make();
    return ShowEmbeddedForm(std::type_index(typeid(Screen)), make, c.mainWindow, c.tag);
}

} // namespace

QImage ComplianceChartImage(const std::vector<LoadComplianceRow>& oldestFirst, const QSize& size)
{
    QGraphicsScene scene;
    auto* chart = new QChart;
    chart->resize(size);
    fillChartFromRows(chart, oldestFirst);
    scene.addItem(chart);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    scene.render(&p, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
    p.end();
    return image;
}

// ------------------------------------------------------------ blister view

TFDlgAdherenciaBlister::TFDlgAdherenciaBlister(TDM& dm, TDispenserTCP* dispenser, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_dm(dm)
    , m_dispenser(dispenser)
{
    setObjectName(QStringLiteral("FDlgAdherenciaBlister"));
    setWindowTitle(QStringLiteral("Cumplimiento del Blister"));
    auto* root = new QVBoxLayout(this);
    auto* head = new QGridLayout;
    LBlister = namedWidget<QLabel>(this, "LBlister");
    LFFinicio = namedWidget<QLabel>(this, "LFFinicio");
    LFfin = namedWidget<QLabel>(this, "LFfin");
    int col = 0;
    for (auto [name, caption, value] : {std::tuple{"LNBlister", "Nº BLISTER :", LBlister}, std::tuple{"LIni", "FECHA INICIO :", LFFinicio},
                                        std::tuple{"LFin", "FECHA FIN :", LFfin}}) {
        head->addWidget(namedWidget<QLabel>(this, name, QString::fromUtf8(caption)), 0, col++);
        head->addWidget(value, 0, col++);
    }
    MOTIVO = namedWidget<QComboBox>(this, "MOTIVO");
    PRM = namedWidget<QComboBox>(this, "PRM");
    Intervencion = namedWidget<QComboBox>(this, "Intervencion");
    const bool province20 = EsProvincia20Marcada();
    col = 0;
    for (auto [name, caption, box] : {std::tuple{"LMOTIVO", "MOTIVO :", MOTIVO}, std::tuple{"LPRM", "PRM : ", PRM},
                                      std::tuple{"LIntervencion", "INTERVENCION : ", Intervencion}}) {
        box->setEnabled(false);
        box->setEditable(true);
        auto* l = namedWidget<QLabel>(this, name, QLatin1String(caption));
        l->setVisible(province20);
        box->setVisible(province20);
        head->addWidget(l, 1, col++);
        head->addWidget(box, 1, col++);
    }
    root->addLayout(head);
    PageControl1 = namedWidget<QTabWidget>(this, "PageControl1");
    auto* tomas = new QWidget;
    tomas->setObjectName(QStringLiteral("TToma"));
    auto* tl = new QHBoxLayout(tomas);
    Blister = new BlisterDrawing(tomas);
    Blister->setObjectName(QStringLiteral("Blister"));
    tl->addWidget(Blister, 3);
    auto* figs = new QGridLayout;
    PORTOMAS = namedWidget<QLabel>(this, "PORTOMAS");
    TCorrectas = namedWidget<QLabel>(this, "TCorrectas");
    Tincorrectas = namedWidget<QLabel>(this, "Tincorrectas");
    int row = 0;
    for (auto [name, caption, value] : {std::tuple{"LPor", "% CUMPLIMIENTO :", PORTOMAS}, std::tuple{"LCorr", "TOMAS CORRECTAS :", TCorrectas},
                                        std::tuple{"LIncorr", "TOMAS INCORRECTAS :", Tincorrectas}}) {
        figs->addWidget(namedWidget<QLabel>(this, name, QLatin1String(caption)), row, 0);
        figs->addWidget(value, row++, 1);
    }
    QFont big = PORTOMAS->font();
    big.setPointSize(16);
    big.setBold(true);
    PORTOMAS->setFont(big);
    figs->addWidget(namedWidget<QLabel>(this, "LComent", QStringLiteral("COMENTARIOS ")), row++, 0, 1, 2);
    Coment = namedWidget<QPlainTextEdit>(this, "Coment");
    figs->addWidget(Coment, row++, 0, 1, 2);
    tl->addLayout(figs, 2);
    PageControl1->addTab(tomas, QStringLiteral("Tomas"));
    auto* meds = new QWidget;
    meds->setObjectName(QStringLiteral("TMedicamentos"));
    auto* ml = new QVBoxLayout(meds);
    DBGrid2 = adhGrid(meds, "DBGrid2", {QStringLiteral("Cod."), QStringLiteral("Medicamento"), QStringLiteral("Toma"),
                                        QStringLiteral("En el blister"), QStringLiteral("Retornados"), QStringLiteral("Adherencia")});
    ml->addWidget(DBGrid2, 1);
    auto* totals = new QHBoxLayout;
    LenBlister = namedWidget<QLabel>(this, "LenBlister");
    LRetor = namedWidget<QLabel>(this, "LRetor");
    Ladherencia = namedWidget<QLabel>(this, "Ladherencia");
    for (QLabel* l : {LenBlister, LRetor, Ladherencia})
        totals->addWidget(l);
    IverDet = namedWidget<QCheckBox>(this, "IverDet", QStringLiteral("Ver detalle por toma"));
    totals->addWidget(IverDet);
    ml->addLayout(totals);
    PageControl1->addTab(meds, QStringLiteral("Medicamentos"));
    root->addWidget(PageControl1, 1);
    Aceptar = namedWidget<QPushButton>(this, "Aceptar", QStringLiteral("SALIR"));
    root->addLayout(buttonRow({Aceptar}));
    connect(Aceptar, &QPushButton::clicked, this, [this] {
        if (m_id)
            updateRows(m_dm.mainDb(), DatabaseKind::Main, QStringLiteral("Recarga"), {{QStringLiteral("Coment"), Coment->toPlainText()}},
                       QStringLiteral("idRecarga = :k"), {{QStringLiteral("k"), m_id}});
        accept();
    });
    connect(IverDet, &QCheckBox::toggled, this, [this](bool on) {
        m_table.emptyDataSet();
        AdhMedi_CargaAdherencia(m_dm, m_id, on, false, m_table);
        fillMedication(on);
    });
    AdhMedi_CreateMediAdherencia(m_table);
    resize(1000, 640);
    formCreated();
}

void TFDlgAdherenciaBlister::fillMedication(bool)
{
    DBGrid2->setRowCount(m_table.rowCount());
    for (int r = 0; r < m_table.rowCount(); ++r) {
        const QVariant adh = m_table.value(r, QStringLiteral("Adherencia"));
        DBGrid2->setItem(r, 0, adhItem(m_table.value(r, QStringLiteral("Idmedicamento"))));
        DBGrid2->setItem(r, 1, adhItem(m_table.value(r, QStringLiteral("Medicamento"))));
        DBGrid2->setItem(r, 2, adhItem(m_table.value(r, QStringLiteral("Desctomadia"))));
        DBGrid2->setItem(r, 3, adhItem(NumeroGeneral(m_table.value(r, QStringLiteral("NumPastillas_Atomar")))));
        DBGrid2->setItem(r, 4, adhItem(NumeroGeneral(m_table.value(r, QStringLiteral("NumPastillas_NoTomadas")))));
        DBGrid2->setItem(r, 5, adhItem(NumeroGeneral(adh), !adh.isNull() && adh.toDouble() < m_threshold ? kRed : kGreen));
    }
    const MedicationTotals t = SumarAdherencia(m_table);
    LenBlister->setText(NumeroGeneral(t.atomar.toDouble()));
    LRetor->setText(NumeroGeneral(t.noTomadas.toDouble()));
    Ladherencia->setText(NumeroGeneral(t.adherencia()));
}

void TFDlgAdherenciaBlister::UICragarCarga(int idRecarga)
{
    const auto found = m_dm.rows(QStringLiteral("SELECT * FROM Recarga WHERE idRecarga = :id"), {{QStringLiteral("id"), idRecarga}});
    if (found.empty())
        return;
    m_id = idRecarga;
    const QVariantMap& row = found.front();
    LBlister->setText(EsProvincia19Marcada() ? rowValue(row, QStringLiteral("BFRefRecarga")).toString()
                                             : rowValue(row, QStringLiteral("idPaciente")).toString() + QStringLiteral("-")
                                                   + rowValue(row, QStringLiteral("refRecarga")).toString());
    LFFinicio->setText(adhDate(rowValue(row, QStringLiteral("FechaInicio"))));
    LFfin->setText(adhDate(rowValue(row, QStringLiteral("FechaFin"))));
    Coment->setPlainText(rowValue(row, QStringLiteral("Coment")).toString());
    PRM->setCurrentText(ShownReturnReason(rowValue(row, QStringLiteral("prmdev")).toString()));
    MOTIVO->setCurrentText(ShownReturnReason(rowValue(row, QStringLiteral("motivodev")).toString()));
    Intervencion->setCurrentText(rowValue(row, QStringLiteral("InterDEV")).toString());
    const QString merged = UnirAdherencia(rowValue(row, QStringLiteral("Adherencia")).toString(),
                                          rowValue(row, QStringLiteral("Adherencia_d")).toString());
    const bool entregado = dbToDate(rowValue(row, QStringLiteral("FechaRetornado"))).isValid();
    const ExtraTake extra = uI_Adherencoatoma5(m_dm, idRecarga);
    const QString uso = rowValue(row, QStringLiteral("UsoAlveolo")).toString();
    const BlisterFigures f = TAdherencia::Calc_Datos_Adherencia_BlisterConT5(extra, merged, uso, entregado);
    PORTOMAS->setText(QString::number(f.porcentaje));
    TCorrectas->setText(QString::number(f.buenas));
    Tincorrectas->setText(QString::number(f.malas()));

    // The drawing: the 7 x 3 blister for its loads, the round one with the
    // machine answering or by preference, else the grid.
    const bool machine = m_dispenser && m_dispenser->HasClients();
    if (rowValue(row, QStringLiteral("FormaBlister")).toInt() == 1) {
        Blister->setForm(BlisterDrawing::Form::Cells21);
        Blister->setView(BlisterDrawing::View::Round);
    } else {
        Blister->setForm(BlisterDrawing::Form::Cells28);
        Blister->setView(machine || !Preferences || Preferences->TipoBlister == 0 ? BlisterDrawing::View::Round
                                                                                   : BlisterDrawing::View::Square);
    }
    const std::vector<MemTable> cells = CeldasAdherencia(m_dm, idRecarga);
    Blister->clearCells();
    const QStringList a = merged.split(u';');
    const QStringList u = uso.split(u';');
    for (int c = 1; c <= 28; ++c) {
        BlisterDrawing::CellLook look;
        look.markShown = false;
        const QString av = a.value(c - 1);
        QString uv = u.value(c - 1);
        if (av == QLatin1String("-"))
            uv = QStringLiteral("0");
        if (uv == QLatin1String("0")) {
            look.visible = false;
        } else if (av == QLatin1String("0") || av == QLatin1String("2") || av == QLatin1String("4")) {
            look.fill = BlisterDrawing::markedColour();
            look.textColour = Qt::white;
        }
        double portions = 0;
        const MemTable& cell = cells[size_t(c - 1)];
        for (int r = 0; r < cell.rowCount(); ++r)
            portions += cell.value(r, QStringLiteral("Porciones")).toDouble();
        if (cell.rowCount() > 0)
            look.text = QString::number(int(portions)).rightJustified(2, u' ');
        Blister->setCell(c, look);
    }
    double extraPortions = 0;
    for (int r = 0; r < cells[28].rowCount(); ++r)
        extraPortions += cells[28].value(r, QStringLiteral("Porciones")).toDouble();
    BlisterDrawing::CellLook centre;
    centre.markShown = false;
    centre.text = NumeroGeneral(extraPortions);
    if (extra.numToma5Mal)
        centre.fill = BlisterDrawing::markedColour();
    Blister->setCell(BlisterDrawing::kCentre, centre);
    Blister->setCentreShown(extraPortions != 0);

    m_table.emptyDataSet();
    AdhMedi_CargaAdherenciaSoloAdhe(m_dm, idRecarga, false, false, cells, m_table);
    m_threshold = AdherenciaGlobal().PorBlisterCumpli(
        m_dm.fgleerdato(QStringLiteral("SELECT JCumpliBlister FROM Paciente WHERE idPaciente = :p"),
                        {{QStringLiteral("p"), rowValue(row, QStringLiteral("idPaciente"))}}));
    fillMedication(false);
    QPalette pal = PORTOMAS->palette();
    pal.setColor(QPalette::WindowText, f.porcentaje >= m_threshold ? kGreen : kRed);
    PORTOMAS->setPalette(pal);
    const MedicationTotals t = SumarAdherencia(m_table);
    QPalette pal2 = Ladherencia->palette();
    pal2.setColor(QPalette::WindowText, !t.adherencia().isNull() && t.adherencia().toDouble() < m_threshold ? kRed : kGreen);
    Ladherencia->setPalette(pal2);
    PageControl1->setCurrentIndex(0);
}

void VerAdherenciaBlister(TDM& dm, int idRecarga, TDispenserTCP* dispenser, QWidget* parent)
{
    TFDlgAdherenciaBlister dlg(dm, dispenser, parent);
    dlg.UICragarCarga(idRecarga);
    dlg.exec();
}

// ------------------------------------------------------------ parameters

TDlgCumplimientoParam::TDlgCumplimientoParam(TDM& dm, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("DlgCumplimientoParam"));
    setWindowTitle(QStringLiteral("Parametros Cumplimiento"));
    auto* grid = new QGridLayout;
    const TAdherencia& a = AdherenciaGlobal();
    Por_cumpli_paciente = namedWidget<QLineEdit>(this, "Por_cumpli_paciente", QString::number(a.Por_cumpli_paciente));
    Por_cumpli_blister = namedWidget<QLineEdit>(this, "Por_cumpli_blister", QString::number(a.Por_cumpli_blister));
    Num_blister_paciente = namedWidget<QLineEdit>(this, "Num_blister_paciente", QString::number(a.Num_blister_paciente));
    Min_Toma_permitida = namedWidget<QLineEdit>(this, "Min_Toma_permitida", QString::number(a.Min_Toma_permitida));
    int row = 0;
    for (auto [name, caption, box] : {std::tuple{"L1", "%  CUMPLIMIENTO DEL PACIENTE", Por_cumpli_paciente},
                                      std::tuple{"L2", "%  CUMPLIMIENTO BLISTER", Por_cumpli_blister},
                                      std::tuple{"L3", "Nº BLISTERS POR PACIENTE", Num_blister_paciente},
                                      std::tuple{"L4", "TIEMPO TOMA PERMITIDA", Min_Toma_permitida}}) {
        box->setMaxLength(6);
        auto* label = namedWidget<QLabel>(this, name, QString::fromUtf8(caption));
        label->setBuddy(box);
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row++, 1);
    }
    Aceptar = formButton("Aceptar", QStringLiteral("ACEPTAR"));
    Cancelar = formButton("Label1", QStringLiteral("CANCELAR"));
    layOutForm(grid, {Aceptar, Cancelar});
    connect(Aceptar, &QPushButton::clicked, this, &TDlgCumplimientoParam::AceptarClick);
    connect(Cancelar, &QPushButton::clicked, this, &QDialog::reject);
    formCreated();
}

void TDlgCumplimientoParam::AceptarClick()
{
    if (!m_dm.Usuario_isAdmin()) {
        MensajeAviso(TextoNoAutorizado(Derecho::GestionarUsuarios));
        return;
    }
    QString wrong;
    const auto settings = LeerParametrosAdherencia({Por_cumpli_paciente->text(), Por_cumpli_blister->text(), Num_blister_paciente->text(),
                                                    Min_Toma_permitida->text()},
                                                   &wrong);
    if (!settings) {
        auto* box = findChild<QLineEdit*>(wrong);
        MensajeError(datoIncorrecto(this, box));
        if (box)
            box->setFocus();
        return;
    }
    GuardarParametrosAdherencia(m_dm, *settings);
    accept();
}

bool ShowDlgCumplimientoParam(TDM& dm, QWidget* parent)
{
    if (!dm.Usuario_isAdmin()) {
        MensajeAviso(TextoNoAutorizado(Derecho::GestionarUsuarios));
        return false;
    }
    TDlgCumplimientoParam dlg(dm, parent);
    return dlg.exec() == QDialog::Accepted;
}

// ------------------------------------------------------------ scanning app

TDlgScanMovil::TDlgScanMovil(TDM& dm, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("DlgScanMovil"));
    setWindowTitle(QStringLiteral("RETORNO APP"));
    auto* grid = new QGridLayout;
    grid->addWidget(namedWidget<QLabel>(this, "LCodigo", QStringLiteral("CODIGO RETORNO")), 0, 0);
    BarCode = namedWidget<QLineEdit>(this, "BarCode");
    BarCode->setMaxLength(kAppCodeMaxLength);
    grid->addWidget(BarCode, 0, 1);
    Image1 = namedWidget<QPushButton>(this, "Image1", QStringLiteral("FICHERO"));
    grid->addWidget(Image1, 0, 2);
    Lpaciente = namedWidget<QLabel>(this, "Lpaciente");
    lBlister = namedWidget<QLabel>(this, "lBlister");
    LAdherencia = namedWidget<QLabel>(this, "LAdherencia");
    int row = 1;
    for (auto [name, caption, value] : {std::tuple{"LP", "PACIENTE", Lpaciente}, std::tuple{"LB", "BLISTER", lBlister},
                                        std::tuple{"LA", "ADHERENCIA", LAdherencia}}) {
        grid->addWidget(namedWidget<QLabel>(this, name, QLatin1String(caption)), row, 0);
        grid->addWidget(value, row++, 1, 1, 2);
    }
    LScan = adhGrid(this, "LScan", {QStringLiteral("Paciente"), QStringLiteral("Blister"), QStringLiteral("ADherencia")});
    LScan->hide();
    grid->addWidget(LScan, row, 0, 1, 3);
    Aceptar22 = formButton("Aceptar22", QStringLiteral("ACEPTAR"));
    Label3 = formButton("Label3", QStringLiteral("CANCELAR"));
    layOutForm(grid, {Aceptar22, Label3});
    connect(BarCode, &QLineEdit::textChanged, this, [this](const QString& t) {
        const AppCode c = DecodificarCodigo(t);
        const bool any = !t.trimmed().isEmpty();
        Lpaciente->setText(any ? QString::number(c.idPaciente) : QString());
        lBlister->setText(any ? QString::number(c.refRecarga) : QString());
        LAdherencia->setText(c.bits);
    });
    connect(Image1, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Scan Files (*.txt)"));
        if (!path.isEmpty())
            loadFile(path);
    });
    connect(Aceptar22, &QPushButton::clicked, this, &TDlgScanMovil::Aceptar22Click);
    connect(Label3, &QPushButton::clicked, this, &QDialog::reject);
    formCreated();
}

void TDlgScanMovil::loadFile(const QString& path)
{
    LScan->hide();
    m_file.clear();
    QString error;
    const auto lines = LeerFicheroCodigosApp(path, &error);
    if (!lines) {
        MensajeError(error);
        return;
    }
    QStringList tooLong;
    for (const QString& l : *lines) {
        if (l.size() > kAppCodeMaxLength) {
            tooLong << l.left(12) + QStringLiteral("...");
            continue;
        }
        m_file.push_back(DecodificarCodigo(l));
    }
    LScan->setRowCount(int(m_file.size()));
    for (int r = 0; r < int(m_file.size()); ++r) {
        LScan->setItem(r, 0, adhItem(m_file[size_t(r)].idPaciente));
        LScan->setItem(r, 1, adhItem(m_file[size_t(r)].refRecarga));
        LScan->setItem(r, 2, adhItem(m_file[size_t(r)].bits.left(50)));
    }
    LScan->show();
    if (!tooLong.isEmpty())
        MensajeError(adhTxt("ERR_APP_CODIGO_LARGO", "EL CODIGO ES DEMASIADO LARGO") + QStringLiteral("\n") + tooLong.join(u'\n'));
}

void TDlgScanMovil::Aceptar22Click()
{
    result = AceptarCodigosApp(m_dm, BarCode->text(), m_file);
    if (!result.refused.isEmpty())
        MensajeError(result.refused.join(u'\n'));
    accept();
}

// ------------------------------------------------------------ registration

void registerAdherenceScreens(ScreenOpeners& screens, DeliveryScreenServices services)
{
    screens.add(screenname::PatientCompliance, [services](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule || !complianceAllowed(*c.dataModule))
            return nullptr;
        return openAdherenceScreen<TPacienteCumplimiento>(c, [c, services] {
            auto* s = new TPacienteCumplimiento(c, services);
            s->IDPaciCode = c.arguments.value(QStringLiteral("IDPaciCode")).toString();
            return s;
        });
    });
    screens.add(QStringLiteral("Paciente_AnalisisAdherencia"), [](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule || !complianceAllowed(*c.dataModule))
            return nullptr;
        return openAdherenceScreen<TPaciente_AnalisisAdherencia>(c, [c] {
            auto* s = new TPaciente_AnalisisAdherencia(c);
            s->IDPaciCode = c.arguments.value(QStringLiteral("IDPaciCode")).toString();
            return s;
        });
    });
    screens.add(QStringLiteral("FormAdherencia"), [services](const ScreenContext& c) -> QWidget* {
        return openAdherenceScreen<TFormAdherencia>(c, [c, services] { return new TFormAdherencia(c, services); });
    });
    screens.add(QStringLiteral("FormCategoriaEntrega"), [services](const ScreenContext& c) -> QWidget* {
        const bool validacion = c.arguments.value(QStringLiteral("IValidacion")).toBool();
        if (!c.dataModule)
            return nullptr;
        const Derecho d = validacion ? Derecho::Validar : Derecho::Entregar;
        if (!Puede(*c.dataModule, d)) {
            MensajeAviso(TextoNoAutorizado(d));
            return nullptr;
        }
        const auto make = [c, services, validacion] { return new TFormCategoriaEntrega(c, validacion, services); };
        if (c.arguments.value(QStringLiteral("hosted")).toBool())
            return make();
        // The two modes are two screens: one does not bring the other back.
        QWidget* host = c.mainWindow;
        for (QWidget* w : host ? host->findChildren<QWidget*>(QStringLiteral("FormCategoriaEntrega")) : QList<QWidget*>()) {
            auto* s = dynamic_cast<TFormCategoriaEntrega*>(w);
            if (s && s->desk() && s->desk()->validacion() != validacion)
                s->close();
        }
        return ShowEmbeddedForm(std::type_index(typeid(TFormCategoriaEntrega)), make, c.mainWindow, c.tag);
    });
    screens.add(QStringLiteral("FormCategoriaRetorno"), [services](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        if (c.arguments.value(QStringLiteral("forgetReturnDate")).toBool())
            rememberedReturnDate().clear();
        QWidget* w = openAdherenceScreen<TFormCategoriaRetorno>(c, [c, services] { return new TFormCategoriaRetorno(c, services); });
        if (w && !c.arguments.value(QStringLiteral("hosted")).toBool())
            RegistrarLOPD(adhTxt("CAPTION_RETORNO_PACIENTE", "RETORNOS PACIENTES"), eConsulta, eAceptado);
        return w;
    });
}

} // namespace qorv

#include "AdherenceScreens.moc"
