/*
 * Drives the assisted change of a blister load from two stacked pages that share one
 * BlisterModWizard. ModificarBlister has the wizard work out the change for the chosen dates; a
 * result with pages opens the second page, where Siguiente and Anterior move m_pagina and
 * MostrarPagina redraws from it. Going past the last page returns to the first with ACEPTAR
 * enabled, and Aceptar then has the wizard apply the change. A new calculation, CANCELAR on a
 * change page or a refused acceptance turns ACEPTAR off, so it stays tied to a change that was
 * paged through to its end.
 */
#include "validation/ui/DlgModBlisterWizar.h"

#include "app/ui/FormCaptions.h"
#include "app/ui/GridColumns.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "validation/ui/BlisterDrawing.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qorv {

namespace {

// The default text is decoded as UTF-8 because the captions hold letters such as "ó" and "Ñ"; the
// keys are plain ASCII, so the cheaper Latin-1 view is enough for them.
QString txtWiz(const char* key, const char* def)
{
    return Lng(QLatin1String(key), QString::fromUtf8(def));
}

QColor colorAnadir()
{
    return QColor(0, 0, 255);
}

QColor colorQuitar()
{
    return QColor(255, 0, 0);
}

// Opens a registered screen with its own arguments and tells whether it was opened, not what the
// user did there. An answer comes back through the "result" pointer inside the arguments, which
// points at a local of the calling method and so is valid only until that method returns.
bool abrirPantallaWiz(ScreenOpeners* screens, const QString& nombre, const QVariantMap& args)
{
    if (!screens || !screens->contains(nombre))
        return false;
    // The shared context is copied and its arguments replaced in the copy, so one call's arguments
    // do not stay behind for the next screen.
    ScreenContext c = screens->context();
    c.arguments = args;
    screens->open(nombre, c);
    return true;
}

// An invalid date gives an empty text, so a step the load has not reached, such as its delivery,
// shows as a blank label. With hora the minutes are added, as the prepared and validated dates
// need.
QString fechaWiz(const QVariant& v, bool hora)
{
    const QDateTime d = dbToDateTime(v);
    if (!d.isValid())
        return {};
    return d.toString(hora ? QStringLiteral("dd/MM/yyyy hh:mm") : QStringLiteral("dd/MM/yyyy"));
}

} // namespace

QString DaySelectorScreenName()
{
    return screenname::BorradoBlister;
}

// Builds both pages before opening the load, because the load's data goes straight into their
// widgets. A failed opening still leaves a complete but unfilled dialog, so the caller has to ask
// abierto() before running it.
TDlgModBlisterWizar::TDlgModBlisterWizar(TDM& dm, int idRecarga, int tipoBlister, ScreenOpeners* screens,
                                         QWidget* parent, GuidePillSource pills)
    : TQorvDlgForm(parent)
    , m_dm(dm)
    , m_wizard(dm, idRecarga)
    , m_screens(screens)
    , m_pills(std::move(pills))
{
    setObjectName(QStringLiteral("DlgModBlisterWizar"));
    setWindowTitle(txtWiz("CAPTION_ASISTENTE_MODIFICACION", "Asistente para modificación del Blister"));
    paginas = namedWidget<QStackedWidget>(this, "PageControl1");

    // Page 1.
    auto* p1 = new QWidget(this);
    auto* g = new QGridLayout;
    // Makes a bold value label on page 1; the name passed is the widget's name, while its caption
    // is added apart in the loop below.
    auto valor = [&](const char* name) {
        auto* l = namedWidget<QLabel>(p1, name);
        l->setStyleSheet(QStringLiteral("font-weight: bold;"));
        return l;
    };
    LPaciente = valor("LPaciente");
    LBlister = valor("LBlister");
    LFInicio = valor("LFInicio");
    LFFin = valor("LFFin");
    LPreparado = valor("LPreparado");
    LPreparadoPor = valor("LPreparadoPor");
    LValidado = valor("LValidado");
    LValidadoPor = valor("LValidadoPor");
    LEntregado = valor("LEntregado");
    LRetornado = valor("LRetornado");
    const std::pair<const char*, QLabel*> filas[] = {
        {"PACIENTE :", LPaciente},   {"Nº BLISTER :", LBlister},       {"FECHA INICIO :", LFInicio},
        {"FECHA FIN :", LFFin},      {"PREPARADO :", LPreparado},      {"PREPARADOR POR :", LPreparadoPor},
        {"VALIDADO :", LValidado},   {"VALIDADO POR :", LValidadoPor}, {"ENTREGADO :", LEntregado},
        {"RETORNADO :", LRetornado},
    };
    int f = 0;
    // Two caption and value pairs go on each grid row. FECHA FIN is entry 3, so it lands on row 3
    // / 2 = 1 with its caption in column 2 and its value in column 3. The ten entries fill rows 0
    // to 4, which is why the date editors below are placed on row 5; another pair here would
    // collide with them.
    for (const auto& [texto, l] : filas) {
        g->addWidget(rowCaption(p1, l, QString::fromUtf8(texto)), f / 2, (f % 2) * 2);
        g->addWidget(l, f / 2, (f % 2) * 2 + 1);
        ++f;
    }
    edtFecha = namedWidget<QDateEdit>(p1, "edtFecha");
    EdtFechaF = namedWidget<QDateEdit>(p1, "EdtFechaF");
    for (QDateEdit* d : {edtFecha, EdtFechaF}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    g->addWidget(new QLabel(txtWiz("CAPTION_FECHA_INICIO", "FECHA INICIO"), p1), 5, 0);
    g->addWidget(edtFecha, 5, 1);
    g->addWidget(new QLabel(txtWiz("CAPTION_FECHA_FIN", "FECHA FIN"), p1), 5, 2);
    g->addWidget(EdtFechaF, 5, 3);
    DBGrid1 = namedWidget<QTableWidget>(p1, "DBGrid1");
    DBGrid1->setColumnCount(3);
    DBGrid1->setHorizontalHeaderLabels({txtWiz("CAPTION_MEDICAMENTO", "MEDICAMENTO"),
                                        txtWiz("CAPTION_NOMBRE", "NOMBRE"), txtWiz("CAPTION_ESTADO", "ESTADO")});
    fitGridColumns(DBGrid1, 1);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->setVisible(false);
    BTValidar = formButton("BTValidar", txtWiz("CAPTION_TRATAMIENTO", "TRATAMIENTO"));
    Button2 = formButton("Button2", txtWiz("CAPTION_MODIFICAR_BLISTER", "MODIFICAR BLISTER"));
    BTAceptar = formButton("BTAceptar", txtWiz("CAPTION_ACEPTAR", "ACEPTAR"));
    Button1 = formButton("Button1", txtWiz("CAPTION_CANCELAR", "CANCELAR"));
    // Off from the start: volverPagina1(true), reached from the last change page, is what enables
    // it.
    BTAceptar->setEnabled(false);
    // Hidden when the treatment screen is not registered, since the button would then do nothing.
    BTValidar->setVisible(m_screens && m_screens->contains(screenname::PatientTreatmentDialog));
    auto* b1 = new QHBoxLayout;
    b1->addWidget(BTValidar);
    b1->addWidget(Button2);
    b1->addStretch();
    b1->addWidget(BTAceptar);
    b1->addWidget(Button1);
    auto* v1 = new QVBoxLayout(p1);
    v1->addLayout(g);
    v1->addWidget(DBGrid1, 1);
    v1->addLayout(b1);
    // The first page added gets index 0 and the second index 1; the setCurrentIndex calls rely on
    // this order.
    paginas->addWidget(p1);

    // Page 2: one change page.
    auto* p2 = new QWidget(this);
    dibujo = namedWidget<BlisterDrawing>(p2, "dibujo");
    // Type 0 is the round blister, the one drawn with its centre shown. Type 1 is the square
    // blister from its back, and any other value the square one from its front.
    if (tipoBlister == 0) {
        dibujo->setView(BlisterDrawing::View::Round);
        dibujo->setCentreShown(true);
    } else {
        dibujo->setView(BlisterDrawing::View::Square);
        dibujo->setSide(tipoBlister == 1 ? BlisterDrawing::Side::Back : BlisterDrawing::Side::Front);
    }
    dibujo->setMinimumSize(520, 520);
    LPastilla = namedWidget<QLabel>(p2, "LPastilla");
    LPastilla->setFixedSize(80, 80);
    LDireccion = namedWidget<QLabel>(p2, "LDireccion");
    LDireccion->setStyleSheet(QStringLiteral("font-size: 20pt; font-weight: bold;"));
    LIdMedicamento = namedWidget<QLabel>(p2, "LIdMedicamento");
    LNombre = namedWidget<QLabel>(p2, "LNombre");
    LNombre->setStyleSheet(QStringLiteral("font-weight: bold;"));
    LDescripcion = namedWidget<QLabel>(p2, "LDescripcion");
    Button4 = formButton("Button4", txtWiz("CAPTION_ANTERIOR", "ANTERIOR"));
    BTSig = formButton("BTSig", txtWiz("CAPTION_SIGUIENTE", "SIGUIENTE"));
    Button9 = formButton("Button9", txtWiz("CAPTION_CANCELAR", "CANCELAR"));
    // A catalogue name and description run to 50 characters and more each:
    // they go on over more lines in a column of their own rather than being
    // cut at the window's edge.
    for (QLabel* l : {LNombre, LDescripcion})
        l->setWordWrap(true);
    auto* columna = new QWidget(p2);
    columna->setFixedWidth(340);
    auto* lado = new QVBoxLayout(columna);
    lado->setContentsMargins(0, 0, 0, 0);
    lado->addWidget(LDireccion);
    lado->addWidget(LPastilla);
    lado->addWidget(LIdMedicamento);
    lado->addWidget(LNombre);
    lado->addWidget(LDescripcion);
    lado->addStretch();
    auto* cuerpo = new QHBoxLayout;
    cuerpo->addWidget(dibujo, 1);
    cuerpo->addWidget(columna);
    auto* b2 = new QHBoxLayout;
    b2->addWidget(Button9);
    b2->addStretch();
    b2->addWidget(Button4);
    b2->addWidget(BTSig);
    auto* v2 = new QVBoxLayout(p2);
    v2->addLayout(cuerpo, 1);
    v2->addLayout(b2);
    paginas->addWidget(p2);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(paginas);

    connect(BTValidar, &QPushButton::clicked, this, [this] { Tratamiento(); });
    connect(Button2, &QPushButton::clicked, this, [this] { ModificarBlister(); });
    connect(BTAceptar, &QPushButton::clicked, this, [this] { Aceptar(); });
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    connect(BTSig, &QPushButton::clicked, this, [this] { Siguiente(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Anterior(); });
    connect(Button9, &QPushButton::clicked, this, [this] { Calcelar(); });
    // The row clicked is used as an index into the wizard's missing medications; the column does
    // not matter.
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this](int fila, int) { Faltante(fila); });

    QString error;
    // The wizard may fail without a text, and then no message is shown here; m_abierto carries the
    // outcome in either case.
    m_abierto = m_wizard.abrir(&error);
    if (!m_abierto) {
        if (!error.isEmpty())
            MensajeError(error);
    } else {
        const QVariantMap c = m_wizard.carga();
        LPaciente->setText(m_wizard.paciente());
        LBlister->setText(rowValue(c, QStringLiteral("BFRefRecarga")).toString());
        LFInicio->setText(fechaWiz(rowValue(c, QStringLiteral("FechaInicio")), false));
        LFFin->setText(fechaWiz(rowValue(c, QStringLiteral("FechaFin")), false));
        LPreparado->setText(fechaWiz(rowValue(c, QStringLiteral("FechaRealizado")), true));
        LPreparadoPor->setText(m_wizard.preparador());
        LValidado->setText(fechaWiz(rowValue(c, QStringLiteral("FechaValidado")), true));
        LValidadoPor->setText(m_wizard.validador());
        LEntregado->setText(fechaWiz(rowValue(c, QStringLiteral("FechaEntrega")), false));
        LRetornado->setText(fechaWiz(rowValue(c, QStringLiteral("FechaRetornado")), false));
        // Both editors are limited to the load's own dates before their values are set, so a day
        // outside the load cannot be picked. They start out covering the whole load.
        for (QDateEdit* d : {edtFecha, EdtFechaF})
            d->setDateRange(m_wizard.inicio(), m_wizard.fin());
        edtFecha->setDate(m_wizard.inicio());
        EdtFechaF->setDate(m_wizard.fin());
        // Form 1 has the 21-cell drawing; with any other the drawing keeps the form it was created
        // with.
        if (m_wizard.formaBlister() == 1)
            dibujo->setForm(BlisterDrawing::Form::Cells21);
    }
    paginas->setCurrentIndex(0);
    resize(760, 450);
    formCreated();
}

// Nothing is read back from the treatment screen. A treatment changed there counts when MODIFICAR
// BLISTER is pressed and the wizard calculates again.
void TDlgModBlisterWizar::Tratamiento()
{
    QVariantMap resultado;
    abrirPantallaWiz(m_screens, screenname::PatientTreatmentDialog,
                     {{QStringLiteral("idPaciente"), m_wizard.idPaciente()},
                      {QStringLiteral("version"), QString()},
                      {QStringLiteral("tipoOpen"), 1},
                      {QStringLiteral("result"), QVariant::fromValue(&resultado)}});
}

// Works out the change and opens the change pages. The outcomes other than Paginas leave the user
// on page 1 with ACEPTAR off.
void TDlgModBlisterWizar::ModificarBlister()
{
    // Done before any early return, so that neither the missing list nor the permission to accept
    // survives from an earlier calculation.
    BTAceptar->setEnabled(false);
    DBGrid1->setRowCount(0);
    // A delivered load first needs the days that must stay as they are. The question is put while
    // the wizard reports that it was not asked yet, so a repeated calculation need not ask again.
    // Without the selector the change stops here, as a delivered load must not be planned again
    // blindly.
    if (m_wizard.entregada() && !m_wizard.seleccionPedida()) {
        QVariantMap resultado;
        if (!abrirPantallaWiz(m_screens, DaySelectorScreenName(),
                              {{QStringLiteral("idRecarga"), m_wizard.idRecarga()},
                               {QStringLiteral("modo"), 1},
                               {QStringLiteral("result"), QVariant::fromValue(&resultado)}})) {
            MensajeAviso(txtWiz("WRN_SELECTOR_DIAS_NO_DISPONIBLE",
                                "EL BLISTER YA SE ENTREGO Y NO SE PUEDEN INDICAR LOS DIAS QUE NO HAY QUE MODIFICAR"));
            return;
        }
        const QString sel = resultado.value(QStringLiteral("posoconsu")).toString();
        // An empty answer means the selector was cancelled; the wizard is left untouched, so the
        // next press asks again.
        if (sel.isEmpty())
            return;
        m_wizard.setSeleccion(sel);
    }
    QString error;
    const BlisterModWizard::Resultado r = m_wizard.calcular(edtFecha->date(), EdtFechaF->date(), &error);
    switch (r) {
    // Ends without a message, unlike the other outcomes that stop here.
    case BlisterModWizard::Resultado::SinSeleccion:
        return;
    case BlisterModWizard::Resultado::Fallo:
        MensajeError(error);
        return;
    case BlisterModWizard::Resultado::Faltan: {
        const auto& f = m_wizard.faltan();
        // Row i shows faltan()[i]. Faltante depends on this when it turns a double-clicked row
        // back into a medication, so the grid must not be sorted or filtered on its own.
        DBGrid1->setRowCount(int(f.size()));
        for (int i = 0; i < int(f.size()); ++i) {
            DBGrid1->setItem(i, 0, new QTableWidgetItem(QString::number(f[size_t(i)].idMedicamento)));
            DBGrid1->setItem(i, 1, new QTableWidgetItem(f[size_t(i)].nombre));
            DBGrid1->setItem(i, 2, new QTableWidgetItem(f[size_t(i)].estado));
        }
        MensajeAviso(txtWiz("WRN_ANAL_DISP", "ANALIZAR DISPONIBILIDAD DE MEDICAMENTOS"));
        return;
    }
    case BlisterModWizard::Resultado::SinCambios:
        MensajeAviso(txtWiz("WRN_NO_HAY_CAMBIOS", "NO SE HAN DETECTADO CAMBIOS EN EL BLISTER"));
        return;
    case BlisterModWizard::Resultado::Paginas:
        break;
    }
    // Pages count from 1. The number is set before MostrarPagina and captionSiguiente because both
    // read it, and the page is filled before it comes into view.
    m_pagina = 1;
    MostrarPagina();
    captionSiguiente();
    paginas->setCurrentIndex(1);
    tamano(QSize(1000, 705));
}

// Resizes the window for the page about to be used: 1000 by 705 for the change pages, 760 by 450
// for page 1.
void TDlgModBlisterWizar::tamano(const QSize& s)
{
    // Each page has its own height; the window stays centred in the
    // screen's work area, so the buttons of the taller page stay on it.
    resize(s);
    if (QScreen* pantalla = screen()) {
        // Its title bar counted, and never taller than the work area.
        QRect r = formbehaviour::framedGeometry(this);
        r.moveCenter(pantalla->availableGeometry().center());
        move(formbehaviour::fittedFrame(r, pantalla->availableGeometry()).topLeft());
        formbehaviour::fitOnScreen(this);
    }
}

// Uses the same test as Siguiente, so the caption tells what the button will do. With three pages
// it reads SIGUIENTE on 1 and 2 and FINALIZAR on 3. It has to be called after each change of
// m_pagina.
void TDlgModBlisterWizar::captionSiguiente()
{
    const int n = int(m_wizard.paginas().size());
    BTSig->setText(m_pagina >= n ? txtWiz("CAPTION_FINALIZAR", "FINALIZAR") : txtWiz("CAPTION_SIGUIENTE", "SIGUIENTE"));
}

// Draws page m_pagina of the wizard's result: the quantities on the blister, then the medication's
// picture, direction and names. A number outside 1 to the page count leaves the display as it was.
void TDlgModBlisterWizar::MostrarPagina()
{
    const auto& ps = m_wizard.paginas();
    if (m_pagina < 1 || m_pagina > int(ps.size()))
        return;
    const PaginaCambio& p = ps[size_t(m_pagina - 1)];
    // Movement type 1 puts pills in; any other value is shown as taking them out.
    const bool anadir = p.tipoMov == 1;
    const QColor color = anadir ? colorAnadir() : colorQuitar();
    // The loop gives a colour and outline to cells with a quantity and does not reset the others,
    // so the marks of the page shown before must be cleared first.
    dibujo->clearCells();
    // The page holds 29 quantities. Indexes 0 to 27 are cells 1 to 28, so index 4 is cell 5, and
    // index 28 is the centre.
    for (int c = 0; c < 29; ++c) {
        const int celda = c < 28 ? c + 1 : BlisterDrawing::kCentre;
        const int v = p.cantidades[size_t(c)];
        BlisterDrawing::CellLook look = dibujo->cell(celda);
        // A zero is left blank, so that the cells to be touched stand out.
        look.text = v == 0 ? QString() : QString::number(v);
        if (v != 0) {
            look.textColour = color;
            look.outline = color;
            look.outlineWidth = 3;
        }
        dibujo->setCell(celda, look);
    }
    // The pill source may be an empty function, and calling that would throw; an empty GuidePill
    // takes its place.
    const GuidePill pill = m_pills ? m_pills(p.idMedicamento) : GuidePill{};
    // Scaled to 76 pixels to fit inside the 80 pixel label without distortion. A null picture
    // clears the label, or the pill of the page before would remain.
    LPastilla->setPixmap(pill.picture.isNull() ? QPixmap()
                                               : QPixmap::fromImage(pill.picture).scaled(76, 76, Qt::KeepAspectRatio));
    LPastilla->setVisible(pill.knownShape);
    LDireccion->setText(anadir ? txtWiz("CAPTION_ANADIR", "AÑADIR") : txtWiz("CAPTION_QUITAR", "QUITAR"));
    LDireccion->setStyleSheet(QStringLiteral("font-size: 20pt; font-weight: bold; color: %1;").arg(color.name()));
    LIdMedicamento->setText(QString::number(p.idMedicamento));
    // The names are read from the catalogue each time a page is shown. A medication without a
    // catalogue row leaves both labels empty, with its number still visible.
    const std::vector<QVariantMap> m = m_dm.rows(
        QStringLiteral("SELECT Medicamento, Descripcion FROM Medicamento WHERE idMedicamento = :m"),
        {{QStringLiteral("m"), p.idMedicamento}});
    LNombre->setText(m.empty() ? QString() : rowValue(m.front(), QStringLiteral("Medicamento")).toString());
    const QString desc = m.empty() ? QString() : rowValue(m.front(), QStringLiteral("Descripcion")).toString();
    LDescripcion->setText(desc.isEmpty() ? QString() : QStringLiteral("(") + desc + u')');
}

// On the last page this finishes the review instead of moving on, and it is the one path that
// enables ACEPTAR.
void TDlgModBlisterWizar::Siguiente()
{
    const int n = int(m_wizard.paginas().size());
    if (m_pagina >= n) {
        volverPagina1(true);
        return;
    }
    ++m_pagina;
    MostrarPagina();
    captionSiguiente();
}

// Stops at the first change page; going back to page 1 is left to CANCELAR.
void TDlgModBlisterWizar::Anterior()
{
    if (m_pagina <= 1)
        return;
    --m_pagina;
    MostrarPagina();
    captionSiguiente();
}

void TDlgModBlisterWizar::Calcelar()
{
    volverPagina1(false);
}

// aceptar tells whether the change pages were passed to the end, and sets ACEPTAR to match. The
// wizard's result is not touched here.
void TDlgModBlisterWizar::volverPagina1(bool aceptar)
{
    paginas->setCurrentIndex(0);
    BTAceptar->setEnabled(aceptar);
    tamano(QSize(760, 450));
}

// Closes the dialog only when the wizard applied the change. After either other outcome ACEPTAR
// goes off and the dialog stays open, so the user has to calculate and page through the change
// again before another attempt.
void TDlgModBlisterWizar::Aceptar()
{
    QString error;
    switch (m_wizard.aceptar(&error)) {
    case BlisterModWizard::Aceptacion::Aceptada:
        accept();
        return;
    case BlisterModWizard::Aceptacion::Distinta:
        MensajeAviso(error);
        BTAceptar->setEnabled(false);
        return;
    case BlisterModWizard::Aceptacion::Fallo:
        MensajeError(error);
        BTAceptar->setEnabled(false);
        return;
    }
}

// Opens the patient's stock for the medication on that row. The row is checked against the current
// list because it is used as an index. The grid is not refreshed afterwards; pressing MODIFICAR
// BLISTER again does that.
void TDlgModBlisterWizar::Faltante(int fila)
{
    if (fila < 0 || fila >= int(m_wizard.faltan().size()))
        return;
    QVariantMap resultado;
    abrirPantallaWiz(m_screens, screenname::PatientStock,
                     {{QStringLiteral("idPaciente"), m_wizard.idPaciente()},
                      {QStringLiteral("idMedicamento"), m_wizard.faltan()[size_t(fila)].idMedicamento},
                      {QStringLiteral("createTreatment"), false},
                      {QStringLiteral("result"), QVariant::fromValue(&resultado)}});
}

// The dialog's own result is not needed: the wizard knows which load stands, whether the user
// accepted or cancelled.
int ModificarCargaAsistida(TDM& dm, int idRecarga, int tipoBlister, ScreenOpeners* screens, QWidget* parent)
{
    TDlgModBlisterWizar dlg(dm, idRecarga, tipoBlister, screens, parent);
    if (!dlg.abierto())
        return 0;
    dlg.exec();
    return dlg.VNIDRecarga();
}

} // namespace qorv

#include "moc_DlgModBlisterWizar.cpp"
