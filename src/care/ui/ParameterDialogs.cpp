/*
 * Keeps the list of analytic parameters and draws how one parameter's results evolve for a
 * patient. The list dialog reloads its table after each creation or edit, and also serves as a
 * chooser: the caller reads the chosen id once the dialog is accepted. The edit dialog works on
 * its own copy of a parameter, checks it, and saves it before it closes. The evolution dialog
 * loads a single result table that feeds both the grid and the chart; the chart turns it into
 * three lines, then thins its date labels again when its width calls for it.
 */
#include "care/ui/ParameterDialogs.h"

#include "app/ui/MessageDialogs.h"
#include "care/ui/CareUi.h"
#include "data/DataModule.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace qorv {
TFormParamAnalisis::TFormParamAnalisis(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("FormParamAnalisis"));
    setWindowTitle(osaTxt("CAPTION_MENU_PARAM_ANALISIS", "Pámaretros Analíticos"));
    // The grid gets the address of the member table, which Cargar later assigns in place; the
    // table has to stay the same object as long as the grid uses it.
    DBGrid1 = new CareGrid(this, "DBGrid1", &lista);
    btnNuevo = namedWidget<QPushButton>(this, "Nuevo1", QStringLiteral("Nuevo"));
    btnEditar = namedWidget<QPushButton>(this, "Editar1", QStringLiteral("Editar"));
    btnBorrar = namedWidget<QPushButton>(this, "Borrar1", QStringLiteral("Borrar"));
    btnAceptar = namedWidget<QPushButton>(this, "btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = namedWidget<QPushButton>(this, "btnCancelar", QStringLiteral("CANCELAR"));
    MainMenu1 = namedWidget<QMenuBar>(this, "MainMenu1");
    PopupMenu1 = menusRegistros(MainMenu1, "ParametroAnalitico1", QStringLiteral("Parámetro Analítico"), DBGrid1,
                                {{"Nuevo", "Nuevo", [this] { Nuevo(); }},
                                 {"Editar", "Editar", [this] { Editar(); }},
                                 {"Borrar", "Borrar", [this] { Borrar(); }}});
    auto* l = new QVBoxLayout(this);
    l->setMenuBar(MainMenu1);
    auto* top = new QHBoxLayout;
    top->addWidget(btnNuevo);
    top->addWidget(btnEditar);
    top->addWidget(btnBorrar);
    top->addStretch();
    l->addLayout(top);
    l->addWidget(DBGrid1, 1);
    l->addLayout(buttonRow({btnAceptar, btnCancelar}));
    resize(700, 420);
    connect(btnNuevo, &QPushButton::clicked, this, &TFormParamAnalisis::Nuevo);
    connect(btnEditar, &QPushButton::clicked, this, &TFormParamAnalisis::Editar);
    connect(btnBorrar, &QPushButton::clicked, this, &TFormParamAnalisis::Borrar);
    connect(btnAceptar, &QPushButton::clicked, this, &TFormParamAnalisis::Elegir);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, &TFormParamAnalisis::Elegir);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    formCreated();
    Cargar();
}

void TFormParamAnalisis::Cargar()
{
    enBaseDeDatos([this](TDM& dm) { lista = ParametrosAnaliticos(dm); });
    DBGrid1->mostrarColumnas({{QStringLiteral("DescParam"), QStringLiteral("Parametro Analítico")},
                              {QStringLiteral("Vmin"), QStringLiteral("L. Inferior")},
                              {QStringLiteral("Vmax"), QStringLiteral("L. Superior")}});
    // The first row is chosen only when no row is current, so a selection that outlives the reload
    // is not moved. ACEPTAR then has a row to act on from the start.
    if (DBGrid1->rowCount() > 0 && DBGrid1->currentRow() < 0)
        DBGrid1->selectRow(0);
}

void TFormParamAnalisis::Nuevo()
{
    // The result is ignored: the list is read again even after a cancel, which costs a query but
    // also picks up changes made elsewhere.
    ShowParamAnalisisNuevo(this);
    Cargar();
}

void TFormParamAnalisis::Editar()
{
    const int id = DBGrid1->valorActual(QStringLiteral("IDParam")).toInt();
    if (id <= 0)
        return;
    ShowParamAnalisisEditar(id, this);
    Cargar();
}

void TFormParamAnalisis::Borrar()
{
    const int id = DBGrid1->valorActual(QStringLiteral("IDParam")).toInt();
    if (id <= 0)
        return;
    int usos = 0;
    // A failed count has to stop here: usos would still be 0, and the parameter would pass for one
    // that no diagnosis uses.
    if (!enBaseDeDatos([&](TDM& dm) { usos = UsosParametro(dm, id); }))
        return;
    if (usos > 0) {
        MensajeError(osaTxt("ERR_OSA_PARAMETRO_UTILIZADADO",
                            "Borrado no permitido. Parámetro Analítico esta siendo utilizado en un diagnostico"));
        return;
    }
    if (confirmarBorrado())
        enBaseDeDatos([&](TDM& dm) { BorrarParametro(dm, id); });
    Cargar();
}

// Takes the id of the current row and closes only if it is positive. With no row the value
// converts to 0 and the dialog stays open, so an accepted dialog carries a usable id.
void TFormParamAnalisis::Elegir()
{
    vIDParam = DBGrid1->valorActual(QStringLiteral("IDParam")).toInt();
    if (vIDParam > 0)
        accept();
}

int ElegirParametroAnalitico(QWidget* parent)
{
    TFormParamAnalisis dlg(parent);
    // Centred on the main window, whatever screen inside it asks.
    if (QWidget* main = parent ? parent->window() : nullptr) {
        // The dialog has not been shown yet, so its final size is estimated as the larger of its
        // set size and its minimum hint. The rectangle is centred on the main window first, and
        // its corner then gives the position.
        QRect placed(QPoint(0, 0), dlg.size().expandedTo(dlg.minimumSizeHint()));
        placed.moveCenter(main->geometry().center());
        dlg.move(placed.topLeft());
    }
    return dlg.exec() == QDialog::Accepted ? dlg.vIDParam : 0;
}

TDlgParamAnalisis::TDlgParamAnalisis(const ParametroAnalitico& p, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_p(p)
{
    setObjectName(QStringLiteral("DlgParamAnalisis"));
    // An idParam of 0 marks a parameter not stored yet; other ids mean an existing record is being
    // edited.
    setWindowTitle(p.idParam == 0 ? osaTxt("CAPTION_NUEVO", "NUEVO") : osaTxt("CAPTION_EDITAR", "EDITAR"));
    // NUEVO or EDITAR by what it edits: the dialog's own title, kept out of
    // the language file (a harvested one would be put back over it).
    markDataField(this);
    DescParam = namedWidget<QLineEdit>(this, "DescParam", p.descripcion);
    VMin = namedWidget<QLineEdit>(this, "VMin", p.minimo);
    VMax = namedWidget<QLineEdit>(this, "VMax", p.maximo);
    btnAceptar = formButton("btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = formButton("btnCancelar", QStringLiteral("CANCELAR"));
    auto* g = new QGridLayout;
    g->addWidget(namedWidget<QLabel>(this, "LDesc", QStringLiteral("DESCRIPCION")), 0, 0);
    g->addWidget(DescParam, 0, 1);
    g->addWidget(namedWidget<QLabel>(this, "LMin", QStringLiteral("LIMITE INFERIOR")), 1, 0);
    g->addWidget(VMin, 1, 1);
    g->addWidget(namedWidget<QLabel>(this, "LMax", QStringLiteral("LIMITE SUPERIOR")), 2, 0);
    g->addWidget(VMax, 2, 1);
    layOutForm(g, {btnAceptar, btnCancelar});
    connect(btnAceptar, &QPushButton::clicked, this, [this] {
        if (Guardar())
            accept();
    });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    formCreated();
}

// Copies the fields into m_p, checks them, and hands guardarEdicion two steps: one that saves and
// one that reads the record back. The button closes the dialog only on true, so a refused value
// leaves it open with the typed text.
bool TDlgParamAnalisis::Guardar()
{
    m_p.descripcion = DescParam->text();
    m_p.minimo = VMin->text();
    m_p.maximo = VMax->text();
    if (const CareCheck c = ComprobarParametro(m_p, locale)) {
        mostrarProblema(this, *c);
        return false;
    }
    // The id returned by the save is kept in m_p, so the read step looks up the record under that
    // id.
    return guardarEdicion(
        this, [&](TDM& dm) { m_p.idParam = GuardarParametro(dm, m_p, locale); },
        [&](TDM& dm) {
            const std::optional<ParametroAnalitico> ahora = LeerParametro(dm, m_p.idParam, locale);
            // A record that can't be found leaves m_p and the fields as the user typed them.
            if (!ahora)
                return false;
            m_p = *ahora;
            DescParam->setText(m_p.descripcion);
            VMin->setText(m_p.minimo);
            VMax->setText(m_p.maximo);
            return true;
        });
}

bool ShowParamAnalisisNuevo(QWidget* parent)
{
    TDlgParamAnalisis dlg(ParametroAnalitico{}, parent);
    return dlg.exec() == QDialog::Accepted;
}

bool ShowParamAnalisisEditar(int idParam, QWidget* parent)
{
    std::optional<ParametroAnalitico> p;
    // The call must stay on the left of the test, since it is what fills p. A database failure and
    // a parameter that no longer exists both end here without opening a dialog.
    if (!enBaseDeDatos([&](TDM& dm) { p = LeerParametro(dm, idParam, FormatoNumerosCuidado()); }) || !p)
        return false;
    TDlgParamAnalisis dlg(*p, parent);
    return dlg.exec() == QDialog::Accepted;
}

TDlgShowParamAnalisis::TDlgShowParamAnalisis(int idPaciente, int idParam, int idDiag, QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgShowParamAnalisis"));
    setWindowTitle(QStringLiteral("Evolución parámetros analíticos"));
    // The results are read before any widget is built: the heading comes from their first row, and
    // the grid and the chart both show this table. With no results the heading is read from the
    // parameter itself, so the dialog still says what it is about.
    enBaseDeDatos([&](TDM& dm) { CargarResultadosParametros(dm, idPaciente, idParam, idDiag, resultados); });
    QString desc;
    if (resultados.rowCount() > 0)
        desc = resultados.value(0, QStringLiteral("DescParam")).toString();
    else
        enBaseDeDatos([&](TDM& dm) {
            if (auto p = LeerParametro(dm, idParam, FormatoNumerosCuidado()))
                desc = p->descripcion;
        });
    LDescParam = namedWidget<QLabel>(this, "LDescParam", desc);
    QFont f = LDescParam->font();
    f.setBold(true);
    LDescParam->setFont(f);
    DBGrid1 = new CareGrid(this, "DBGrid1", &resultados);
    DBGrid1->mostrarColumnas({{QStringLiteral("Vmin"), QStringLiteral("L. Minimo")},
                              {QStringLiteral("Vmax"), QStringLiteral("L. Maximo")},
                              {QStringLiteral("Fecha"), QStringLiteral("Fecha Analisis")},
                              {QStringLiteral("valor"), QStringLiteral("Resultado")}});
    // The colour is worked out for each row from its own value and limits; a default brush leaves
    // the row without a colour of its own.
    DBGrid1->setRowForeground([this](int row) { return fueraDeLimites(row) ? QBrush(Qt::red) : QBrush(); });

    Chart = new GraficoEvolucion(this);
    Chart->cargar(resultados);
    Chart->setAccessibleDescription(desc);
    btnCerrar = namedWidget<QPushButton>(this, "btnCerrar", QStringLiteral("CERRAR"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(LDescParam);
    auto* mid = new QHBoxLayout;
    mid->addWidget(DBGrid1, 2);
    mid->addWidget(Chart, 3);
    l->addLayout(mid, 1);
    l->addLayout(buttonRow({btnCerrar}));
    resize(1000, 520);
    connect(btnCerrar, &QPushButton::clicked, this, &QDialog::accept);
    formCreated();
}

bool TDlgShowParamAnalisis::fueraDeLimites(int row) const
{
    return FueraDeLimites(resultados.value(row, QStringLiteral("valor")), resultados.value(row, QStringLiteral("Vmax")),
                          resultados.value(row, QStringLiteral("Vmin")));
}

GraficoEvolucion::GraficoEvolucion(QWidget* parent)
    : QChartView(new QChart, parent)
{
    setObjectName(QStringLiteral("Chart"));
    setRenderHint(QPainter::Antialiasing);
    setAccessibleName(QStringLiteral("Evolución parámetros analíticos"));
    chart()->legend()->hide();
    // The plot's width settles after the chart's layout: the dates follow it.
    connect(chart(), &QChart::plotAreaChanged, this, &GraficoEvolucion::rotularFechas, Qt::QueuedConnection);
}

void GraficoEvolucion::resizeEvent(QResizeEvent* event)
{
    // The base class resizes the chart first; measuring before that would use the old plot width.
    QChartView::resizeEvent(event);
    rotularFechas();
}

// Works out how many dates fit across and labels every paso-th point, counted back from the last.
// It runs on a resize, after a change of the plot area, and at the end of cargar when the chart is
// visible; before the first cargar there is no axis or date, and it returns.
void GraficoEvolucion::rotularFechas()
{
    const auto ejes = chart()->axes(Qt::Horizontal);
    auto* ejeX = ejes.isEmpty() ? nullptr : qobject_cast<QCategoryAxis*>(ejes.first());
    if (!ejeX || m_fechas.isEmpty())
        return;
    // A date turned on its side needs more height than a laptop's summary
    // leaves the chart, which then shortens it ("10/12/2..."): across, it
    // needs its width, plus a gap to the next. The chart gives each label
    // of the axis an equal share of the plot's width, one share more than
    // the labels, and shortens a label wider than its share.
    const QFontMetrics fm(ejeX->labelsFont());
    // For example, with a date 70 pixels wide and characters averaging 7, each label needs 84. A
    // plot of 500 holds 5 such shares, less one makes 4 labels, and 10 dates then need a step of
    // ceil(10 / 4) = 3.
    const qreal ancho = fm.horizontalAdvance(QStringLiteral("00/00/0000")) + fm.averageCharWidth() * 2;
    // Until the chart is laid out the plot has no width, and the widget's own width stands in for
    // it.
    const qreal plot = chart()->plotArea().width() > 0 ? chart()->plotArea().width() : width();
    // At least one label is assumed to fit: in a very narrow plot the subtraction gives 0 or less,
    // and the next line divides by this number.
    const int caben = std::max(1, int(plot / ancho) - 1);
    const int paso = std::max(1, int(std::ceil(double(m_fechas.size()) / caben)));
    // New labels can alter the plot area, which queues another call to this method. Stopping at an
    // unchanged step keeps that from repeating for nothing.
    if (paso == m_paso)
        return;
    m_paso = paso;
    // categoriesLabels() returns a list of its own, so removing labels from the axis does not
    // disturb the loop.
    for (const QString& l : ejeX->categoriesLabels())
        ejeX->remove(l);
    const int ultimo = int(m_fechas.size()) - 1;
    // The points are walked in rising order because QCategoryAxis refuses a category whose value
    // is not above the previous one. With 10 dates and a step of 3 the labels fall on points 0, 3,
    // 6 and 9, so the last point keeps its date.
    for (int x = 0; x <= ultimo; ++x)
        if ((ultimo - x) % paso == 0)
            ejeX->append(m_fechas[x], x);
}

// Rebuilds the chart from nothing, so it can be called again with another table. Each row takes
// the next whole position on the horizontal axis, whatever the days between two dates: the points
// are evenly spaced, not to scale in time.
void GraficoEvolucion::cargar(const MemTable& resultados)
{
    QChart* c = chart();
    c->removeAllSeries();
    for (QAbstractAxis* a : c->axes())
        c->removeAxis(a);
    m_puntos = 0;
    // Time runs left to right whatever order the table lists the results
    // in (the grid beside shows the most recent first).
    QList<int> orden;
    for (int i = 0; i < resultados.rowCount(); ++i)
        orden << i;
    // Row numbers are sorted rather than the table, which the grid may be showing too. The stable
    // sort leaves results of the same date in the order of the table.
    std::stable_sort(orden.begin(), orden.end(), [&](int a, int b) {
        return resultados.value(a, QStringLiteral("Fecha")).toDate()
            < resultados.value(b, QStringLiteral("Fecha")).toDate();
    });
    auto* valores = new QLineSeries;
    valores->setName(QStringLiteral("Resultado"));
    QPen pen(QColor(0, 64, 128));
    pen.setWidth(2);
    valores->setPen(pen);
    QPen rojo(Qt::red);
    rojo.setWidth(2);
    auto* maximo = new QLineSeries;
    maximo->setName(QStringLiteral("L. Maximo"));
    maximo->setPen(rojo);
    auto* minimo = new QLineSeries;
    minimo->setName(QStringLiteral("L. Minimo"));
    minimo->setPen(rojo);
    auto* ejeX = new QCategoryAxis;
    ejeX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_fechas.clear();
    // The step worked out in rotularFechas is at least 1, so 0 makes its next run write the labels
    // anew for these dates.
    m_paso = 0;
    double hi = 0;
    QStringList lectura;
    for (int x = 0; x < orden.size(); ++x) {
        const int i = orden[x];
        const QVariant v = resultados.value(i, QStringLiteral("valor"));
        const QString fecha =
            resultados.value(i, QStringLiteral("Fecha")).toDate().toString(QStringLiteral("dd/MM/yyyy"));
        // A row without a value still takes its position and its date; only the point is left out,
        // and the line joins its neighbours directly. The limits below are treated the same way,
        // each on its own.
        if (!v.isNull()) {
            valores->append(x, v.toDouble());
            hi = std::max(hi, v.toDouble());
            ++m_puntos;
            lectura << fecha + QStringLiteral(": ") + FormatoNumerosCuidado().toString(v.toDouble());
        }
        const QVariant mx = resultados.value(i, QStringLiteral("Vmax"));
        if (!mx.isNull()) {
            maximo->append(x, mx.toDouble());
            hi = std::max(hi, mx.toDouble());
        }
        const QVariant mn = resultados.value(i, QStringLiteral("Vmin"));
        if (!mn.isNull()) {
            minimo->append(x, mn.toDouble());
            hi = std::max(hi, mn.toDouble());
        }
        // The axis starts with all the dates, and rotularFechas thins them later. m_fechas grows
        // in step with x, so an index in it is also a position on the axis.
        ejeX->append(fecha, x);
        m_fechas << fecha;
    }
    // Each result and limit is marked as a point too: a line needs two of
    // them, and a parameter with one result would show nothing at all.
    for (QLineSeries* s : {valores, maximo, minimo})
        s->setPointsVisible(true);
    c->addSeries(valores);
    c->addSeries(maximo);
    c->addSeries(minimo);
    // The value axis starts at zero and steps in round numbers (1, 2, 5
    // times a power of ten) so a reader can place a value between lines.
    // Its numbers written as the grid beside writes the results: with the
    // program's decimal sign.
    c->setLocale(FormatoNumerosCuidado());
    c->setLocalizeNumbers(true);
    auto* ejeY = new QValueAxis;
    // A tenth is left free above the highest result or limit: a maximum of 10 gives 0 to 11 before
    // the rounding. With nothing above zero the range is 0 to 1, so the axis never has zero
    // height.
    ejeY->setRange(std::min(0.0, hi), hi > 0 ? hi * 1.1 : 1.0);
    ejeY->applyNiceNumbers();
    // Half a position is left free at each end, so the outer points don't sit on the border: 3
    // rows give -0.5 to 2.5. One row or none gives -0.5 to 0.5.
    ejeX->setRange(-0.5, std::max(0.5, resultados.rowCount() - 0.5));
    c->addAxis(ejeX, Qt::AlignBottom);
    c->addAxis(ejeY, Qt::AlignLeft);
    // A series can be attached to an axis only once both belong to the chart, so this follows
    // addSeries and addAxis.
    for (QLineSeries* s : {valores, maximo, minimo}) {
        s->attachAxis(ejeX);
        s->attachAxis(ejeY);
    }
    // What a screen reader reads of the chart: each result with its date.
    setAccessibleDescription(lectura.join(QStringLiteral("; ")));
    // A chart filled before it is shown has no final width yet; its labels are thinned by the
    // resize or the plot area change that comes with showing it.
    if (isVisible())
        rotularFechas();
}

void ShowEvolucionParametros(int idPaciente, int idParam, int idDiag, QWidget* parent)
{
    TDlgShowParamAnalisis dlg(idPaciente, idParam, idDiag, parent);
    dlg.exec();
}

} // namespace qorv

#include "moc_ParameterDialogs.cpp"
