/*
 * Shows one load's return, with its blister drawing, returned takes, compliance figures and
 * reasons, and lets the user edit, undo, print or switch load. The ReturnDesk holds the state and
 * the widgets are a view of it: a handler typically copies the fields into the desk with
 * takeFields, calls one desk operation and redraws through showLoad. While showLoad fills the
 * widgets m_showing is up, so their signals are ignored. The desk is created at the first show
 * from IDPaciCode and IDBlistercode, which must be set before that. Closing validates and saves,
 * and is refused if either fails.
 */
#include "validation/ui/FormPacienteRetorno.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/OptionalDateEdit.h"
#include "app/ui/ScreenHost.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "data/AccessRights.h"
#include "data/DataModule.h"
#include "data/LoadSaveSettings.h"
#include "data/Lopd.h"
#include "interfaces/cloud/CloudLoads.h"
#include "labels/LabelSettings.h"
#include "machine/DispenserTcp.h"
#include "rules/BlisterCode.h"
#include "settings/PharmacyChecks.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "validation/DeliveryReports.h"
#include "validation/ui/AdherenceScreens.h"
#include "validation/ui/BlisterDrawing.h"
#include "validation/ui/DlgCargasPaciente.h"
#include "validation/ui/DlgEntregaBlister.h"
#include "validation/ui/DlgToma.h"

#include <QEventLoop>
#include <QToolButton>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <typeindex>

namespace qorv {

namespace {

// A null or unreadable date gives an empty text, so the header shows a blank instead of a wrong
// date.
QString dateText(const QVariant& v)
{
    const QDate d = dbToDate(v);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QComboBox* reasonBox(QWidget* parent, const char* name, const QStringList& items)
{
    auto* c = namedWidget<QComboBox>(parent, name);
    c->setEditable(true);
    c->addItems(items);
    // Adding items to an empty combo selects the first one; -1 keeps a reason from being set that
    // nobody chose.
    c->setCurrentIndex(-1);
    c->setMinimumWidth(220);
    return c;
}

// The drawing's cell of a slot: the extra take is its centre.
int cellOfSlot(int slot)
{
    // Slots run from 1 to kSlots and the last one is the extra take; the others have the same
    // number in the drawing. CellClicked does the reverse, and the two must agree.
    return slot == kSlots ? BlisterDrawing::kCentre : slot;
}

} // namespace

TFormPacienteRetorno::TFormPacienteRetorno(const ScreenContext& context, DeliveryScreenServices services,
                                           QWidget* parent)
    : QorvScreen(context, QStringLiteral("FormPacienteRetorno"), Lng("CAPTION_RETORNO_PACIENTE", "RETORNOS PACIENTES"),
                 0, parent)
    , m_services(std::move(services))
{
    auto* head = new QGridLayout;
    int col = 0;
    // Puts a caption and its value in the next two columns of the first row; pair2 does the same
    // in the second row.
    const auto pair = [&](const char* capName, const QString& caption, QWidget* value) {
        head->addWidget(namedWidget<QLabel>(this, capName, caption), 0, col++);
        head->addWidget(value, 0, col++);
    };
    LabelAlta = namedWidget<QLabel>(this, "LabelAlta");
    edtRosseta = namedWidget<QLineEdit>(this, "edtRosseta");
    edtRosseta->setMaxLength(200);
    edtRosseta->setMinimumWidth(140);
    Button1 = namedWidget<QPushButton>(this, "Button1", QStringLiteral("..."));
    Button1->setToolTip(QStringLiteral("RECARGAS"));
    // As wide as its dots: the header's dates keep the room beside it.
    Button1->setMaximumWidth(Button1->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    pair("LAlta", QStringLiteral("ALTA:"), LabelAlta);
    pair("LRosseta", QStringLiteral("RECARGA:"), edtRosseta);
    head->addWidget(Button1, 0, col++);
    LPreparador = namedWidget<QLabel>(this, "LPreparador");
    // A long name goes on to a second line: the dates beside it stay whole.
    LPreparador->setWordWrap(true);
    LPreparador->setMinimumWidth(LPreparador->fontMetrics().horizontalAdvance(QStringLiteral("FARMACEUTICA")));
    pair("LPreparadoPor", QStringLiteral("PREPARADO POR:"), LPreparador);
    LRealizado = namedWidget<QLabel>(this, "LRealizado");
    pair("LFechaRealizado", QStringLiteral("REALIZADO:"), LRealizado);
    col = 0;
    const auto pair2 = [&](const char* capName, const QString& caption, QWidget* value) {
        head->addWidget(namedWidget<QLabel>(this, capName, caption), 1, col++);
        head->addWidget(value, 1, col++);
    };
    LabelInicio = namedWidget<QLabel>(this, "LabelInicio");
    LabelFin = namedWidget<QLabel>(this, "LabelFin");
    LHumedad = namedWidget<QLabel>(this, "LHumedad");
    LTemperatura = namedWidget<QLabel>(this, "LTemperatura");
    pair2("LInicio", QStringLiteral("INICIO:"), LabelInicio);
    pair2("LFin", QStringLiteral("FIN:"), LabelFin);
    // Column 4 holds the "..." button in the first row. Skipping it here puts humidity in columns
    // 5 and 6 under the preparer, and temperature in 7 and 8 under the date done.
    col++;
    pair2("LHum", QStringLiteral("HUMEDAD:"), LHumedad);
    pair2("LTemp", QStringLiteral("TEMPERATURA:"), LTemperatura);
    // By now col is 9, one past the last value, so the spare width gathers at the right edge.
    head->setColumnStretch(col, 1);
    // A date (and the time of the return) always reads whole: the header's
    // other values give way first.
    for (QLabel* date : {LabelAlta, LabelInicio, LabelFin})
        date->setMinimumWidth(date->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000")) + 2);
    LRealizado->setMinimumWidth(LRealizado->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00")) + 2);
    body()->addLayout(head);

    auto* middle = new QHBoxLayout;
    Blister = new BlisterDrawing(this);
    Blister->setObjectName(QStringLiteral("Blister"));
    middle->addWidget(Blister, 3);
    auto* side = new QVBoxLayout;
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(namedWidget<QLabel>(this, "LFecha", QStringLiteral("FECHA RETORNO:")));
    edtFecha = namedWidget<OptionalDateEdit>(this, "edtFecha");
    edtFecha->setMinimumWidth(110);
    dateRow->addWidget(edtFecha);
    FRetorno_D = namedWidget<QLabel>(this, "FRetorno_D");
    FRetorno_D->setToolTip(QStringLiteral("LECTURA APP"));
    markDataField(FRetorno_D);
    dateRow->addWidget(FRetorno_D);
    side->addLayout(dateRow);
    LVerRet = namedWidget<QPushButton>(this, "LVerRet", QStringLiteral("RETORNAR"));
    // Hidden once a date shows, it keeps its room: the next button never
    // slides under a pointer aimed at it.
    QSizePolicy keep = LVerRet->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    LVerRet->setSizePolicy(keep);
    Imprimir = namedWidget<QPushButton>(this, "Imprimir", QStringLiteral("IMPRIMIR"));
    ImprimirEtiquetas = namedWidget<QPushButton>(this, "ImprimirEtiquetas", QStringLiteral("ETIQUETAS"));
    // Shown only where the screen it opens is registered; the click handler checks again before
    // opening it.
    ImprimirEtiquetas->setVisible(context.screens && context.screens->contains(screenname::LabelsOfLoad));
    LCaptura = namedWidget<QPushButton>(this, "LCaptura", QStringLiteral("CAPTURA"));
    LCaptura->setVisible(context.screens && context.screens->contains(screenname::BlisterPhoto));
    lScanAPP = namedWidget<QPushButton>(this, "lScanAPP", QStringLiteral("SCAN APP"));
    for (QPushButton* b : {LVerRet, Imprimir, ImprimirEtiquetas, LCaptura, lScanAPP})
        side->addWidget(b);
    auto* figures = new QGridLayout;
    PORTOMAS = namedWidget<QLabel>(this, "PORTOMAS");
    TCorrectas = namedWidget<QLabel>(this, "TCorrectas");
    Tincorrectas = namedWidget<QLabel>(this, "Tincorrectas");
    // Red or green against the threshold, whatever the scheme colour a shown
    // screen gives its labels.
    setWidgetTag(PORTOMAS, 1);
    QFont big = PORTOMAS->font();
    big.setPointSize(16);
    big.setBold(true);
    PORTOMAS->setFont(big);
    int fr = 0;
    for (auto [name, caption, value] : {std::tuple{"LPorTomas", "% CUMPLIMIENTO :", PORTOMAS},
                                        std::tuple{"LCorrectas", "TOMAS CORRECTAS :", TCorrectas},
                                        std::tuple{"LIncorrectas", "TOMAS INCORRECTAS :", Tincorrectas}}) {
        figures->addWidget(namedWidget<QLabel>(this, name, QLatin1String(caption)), fr, 0);
        figures->addWidget(value, fr++, 1);
    }
    side->addLayout(figures);
    auto* reasons = new QGridLayout;
    MOTIVO = reasonBox(this, "MOTIVO", ReturnReasons());
    PRM = reasonBox(this, "PRM", ReturnPrmList());
    Intervencion = reasonBox(this, "Intervencion", ReturnInterventions());
    // Outside that province the boxes are hidden but still in use: showLoad writes the desk's
    // texts into them and takeFields reads them back, so reasons already stored are not blanked.
    const bool province20 = EsProvincia20Marcada();
    int r = 0;
    for (auto [name, caption, box] : {std::tuple{"LMotivo", "MOTIVO :", MOTIVO}, std::tuple{"LPrm", "PRM :", PRM},
                                      std::tuple{"LIntervencion", "INTERVENCION :", Intervencion}}) {
        auto* l = namedWidget<QLabel>(this, name, QLatin1String(caption));
        reasons->addWidget(l, r, 0);
        reasons->addWidget(box, r++, 1);
        // Stored and shown only where the association asks for them.
        l->setVisible(province20);
        box->setVisible(province20);
    }
    side->addLayout(reasons);
    side->addWidget(namedWidget<QLabel>(this, "LTomas", QStringLiteral("TOMAS RETORNADAS")));
    ListaTomas = namedWidget<QPlainTextEdit>(this, "ListaTomas");
    ListaTomas->setReadOnly(true);
    side->addWidget(ListaTomas, 1);
    middle->addLayout(side, 2);
    body()->addLayout(middle, 1);

    connect(edtRosseta, &QLineEdit::returnPressed, this, &TFormPacienteRetorno::BlisterFindMouseDown);
    connect(Button1, &QPushButton::clicked, this, &TFormPacienteRetorno::ElegirCargaClick);
    connect(Blister, &BlisterDrawing::cellClicked, this, &TFormPacienteRetorno::CellClicked);
    connect(LVerRet, &QPushButton::clicked, this, &TFormPacienteRetorno::LVerRetClick);
    connect(Imprimir, &QPushButton::clicked, this, &TFormPacienteRetorno::ImprimirClick);
    connect(ImprimirEtiquetas, &QPushButton::clicked, this, &TFormPacienteRetorno::ImprimirEtiquetasClick);
    connect(LCaptura, &QPushButton::clicked, this, &TFormPacienteRetorno::LCapturaClick);
    connect(lScanAPP, &QPushButton::clicked, this, &TFormPacienteRetorno::lScanAPPClick);
    for (QComboBox* box : {MOTIVO, PRM, Intervencion})
        connect(box, &QComboBox::currentTextChanged, this, [this, box] {
            // showLoad sets the three boxes one after another. Without this check the signal of
            // MOTIVO would run takeFields while PRM still shows the previous load's text, and that
            // text would overwrite the new load's.
            if (m_showing || !m_desk)
                return;
            takeFields();
            // From this handler only MOTIVO raises hayCambios; the other two boxes just pass their
            // text on.
            if (box == MOTIVO)
                m_desk->hayCambios = true;
        });
    // A date picked makes the picker show a date (the screen's own settings
    // of the date send no signal).
    connect(edtFecha, &QDateEdit::dateChanged, this, [this] {
        if (m_showing)
            return;
        takeFields();
        const bool shown = edtFecha->hasDate();
        // The button to return and the action to undo the return exclude each other, here as in
        // showLoad.
        LVerRet->setVisible(!shown);
        MNoretornado->setVisible(shown);
    });
    addFileCloseMenu("Exit1");
    // Creates MNoretornado, which the date handler above and showLoad use without a check, so it
    // has to come before the first date change or load shown.
    addBlisterMenu();
    addFollowUpMenu();
    formCreated();
}

void TFormPacienteRetorno::addBlisterMenu()
{
    QMenu* menu = menuBar()->addMenu(QStringLiteral("Blister"));
    menu->setObjectName(QStringLiteral("Blister1"));
    Imprimir1 = menu->addAction(QStringLiteral("Imprimir Retorno"));
    Imprimir1->setObjectName(QStringLiteral("Imprimir1"));
    connect(Imprimir1, &QAction::triggered, this, &TFormPacienteRetorno::ImprimirClick);
    MNoretornado = menu->addAction(QStringLiteral("Marcar como NO retornado"));
    MNoretornado->setObjectName(QStringLiteral("MNoretornado"));
    // Hidden until a load with a return date is shown or a date is picked.
    MNoretornado->setVisible(false);
    connect(MNoretornado, &QAction::triggered, this, &TFormPacienteRetorno::MNoretornadoClick);
}

void TFormPacienteRetorno::addFollowUpMenu()
{
    // New follow-up records of the patient, with the follow-up on and for
    // the profile that keeps them.
    ScreenOpeners* screens = context().screens;
    const QList<std::pair<const char*, QString>> items{{"PRM", screenname::PrmNew},
                                                       {"Incidencia con medicamento", screenname::IncidentNew},
                                                       {"Uso de Recurso Sanitario", screenname::ResourceUseNew}};
    if (!screens || !SeguimientoActivo() || !Puede(PerfilDeContexto(context().profile), Derecho::Seguimiento))
        return;
    QMenu* menu = nullptr;
    for (const auto& [caption, name] : items) {
        if (!screens->contains(name))
            continue;
        // The menu is created with its first usable entry, so no empty menu appears when none of
        // the three screens is registered.
        if (!menu) {
            menu = menuBar()->addMenu(QStringLiteral("Seguimiento"));
            menu->setObjectName(QStringLiteral("Seguimiento1"));
        }
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(name);
        // The name is copied into the lambda because it refers to the loop's current element. The
        // patient is asked for when the action is triggered, so after a code has switched patient
        // the new record goes to the one now shown.
        connect(a, &QAction::triggered, this, [this, screens, name = name] {
            ScreenContext c = screens->context();
            c.arguments.insert(QStringLiteral("idPaciente"), patientId());
            screens->open(name, c);
        });
    }
}

TFormPacienteRetorno::~TFormPacienteRetorno()
{
    hookScanner(false);
}

// The patient set by the caller, or by a code read later, comes first; then the one selected in
// the data module; last the one in the context.
int TFormPacienteRetorno::patientId() const
{
    if (!IDPaciCode.isEmpty())
        return IDPaciCode.toInt();
    if (context().dataModule && context().dataModule->Paciente())
        return context().dataModule->Paciente()->id;
    return context().patientId;
}

void TFormPacienteRetorno::start()
{
    // Runs once however often the screen is shown. Without a data module the flag stays down, so a
    // later show tries again.
    if (m_started || !context().dataModule)
        return;
    m_started = true;
    DeskPrompts prompts;
    prompts.confirm = [](const QString& q) { return Confirmar(q) == kAnswerYes; };
    prompts.error = [](const QString& t) { MensajeError(t); };
    prompts.warning = [](const QString& t) { MensajeAviso(t); };
    m_desk = std::make_unique<ReturnDesk>(*context().dataModule, patientId(), prompts);
    // -1 means that no particular load was asked for, and the desk opens the first one. Otherwise
    // the desk is first fixed to the load given and then shows it.
    if (IDBlistercode != -1) {
        m_desk->fixTo(IDBlistercode);
        m_desk->show(IDBlistercode);
    } else {
        m_desk->openFirst();
    }
    showLoad();
}

void TFormPacienteRetorno::showEvent(QShowEvent* event)
{
    QorvScreen::showEvent(event);
    // A spontaneous event comes from the window system, for instance when a minimised window is
    // restored, and needs no new start.
    if (event->spontaneous())
        return;
    // Connected just while the screen is shown; hideEvent takes the connection away, so a hidden
    // screen does not act on codes.
    hookScanner(true);
    start();
    edtRosseta->setFocus();
}

void TFormPacienteRetorno::hideEvent(QHideEvent* event)
{
    hookScanner(false);
    QorvScreen::hideEvent(event);
}

void TFormPacienteRetorno::changeEvent(QEvent* event)
{
    QorvScreen::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // The selected patient is shared through the data module and another window may have
        // changed it. Selecting this screen's patient again keeps later actions on the person
        // shown.
        if (!IDPaciCode.isEmpty() && context().dataModule)
            context().dataModule->Paciente_SelByID(IDPaciCode);
        hookScanner(isVisible());
    }
}

void TFormPacienteRetorno::closeEvent(QCloseEvent* event)
{
    // Closing stores the load shown, once its checks pass.
    if (m_desk) {
        // The desk validates and saves its own copy, so what is on screen has to be copied to it
        // first.
        takeFields();
        // An ignored event keeps the window open, with the fields as the user left them.
        if (!m_desk->validate()) {
            event->ignore();
            return;
        }
        if (!m_desk->save()) {
            // Another workstation's return is shown instead: looked at
            // before the screen goes.
            showLoad();
            event->ignore();
            return;
        }
    }
    QorvScreen::closeEvent(event);
}

void TFormPacienteRetorno::hookScanner(bool on)
{
    TDispenserTCP* d = context().dispenser;
    if (!d)
        return;
    // Disconnecting first lets this be called any number of times with true: two connections would
    // deliver the same barcode twice.
    disconnect(d, &TDispenser::barcodeRead, this, &TFormPacienteRetorno::UI_OnGetBarcode);
    if (on)
        connect(d, &TDispenser::barcodeRead, this, &TFormPacienteRetorno::UI_OnGetBarcode);
}

void TFormPacienteRetorno::takeFields()
{
    if (!m_desk)
        return;
    // With no date shown the desk gets an empty text, which stands for "not returned" in showLoad;
    // 7 March 2024 is handed over as "07/03/2024".
    const QDate shown = edtFecha->shownDate();
    m_desk->fechaText = shown.isValid() ? shown.toString(QStringLiteral("dd/MM/yyyy")) : QString();
    m_desk->motivo = MOTIVO->currentText();
    m_desk->prm = PRM->currentText();
    m_desk->intervencion = Intervencion->currentText();
}

// Redraws the whole screen from the desk and keeps nothing of the load shown before. It is called
// after any operation that may have changed the load, the patient or a take.
void TFormPacienteRetorno::showLoad()
{
    if (!m_desk)
        return;
    // Raised until the last line, so the setters below do not feed half-filled widgets back to the
    // desk.
    m_showing = true;
    const QVariantMap& row = m_desk->row();
    TDM* dm = context().dataModule;
    if (dm)
        LabelAlta->setText(
            dateText(dm->fgleerdato(QStringLiteral("SELECT FechaAlta FROM Paciente WHERE idPaciente = :p"),
                                    {{QStringLiteral("p"), m_desk->idPaciente()}})));
    edtRosseta->setText(m_desk->reference);
    LPreparador->setText(rowValue(row, QStringLiteral("Preparador")).toString());
    LabelInicio->setText(dateText(rowValue(row, QStringLiteral("FechaInicio"))));
    LabelFin->setText(dateText(rowValue(row, QStringLiteral("FechaFin"))));
    LHumedad->setText(rowValue(row, QStringLiteral("Humedad")).toString() + QStringLiteral("%"));
    LTemperatura->setText(rowValue(row, QStringLiteral("Temperatura")).toString() + QStringLiteral("ºC"));
    const QDateTime realizado = dbToDateTime(rowValue(row, QStringLiteral("FechaRealizado")));
    LRealizado->setText(realizado.isValid() ? realizado.toString(QStringLiteral("dd/MM/yyyy hh:mm")) : QString());
    // Read with the same format takeFields writes, so a date goes to the desk and back unchanged.
    edtFecha->setShownDate(QDate::fromString(m_desk->fechaText.trimmed(), QStringLiteral("dd/MM/yyyy")));
    FRetorno_D->setText(EsWebActiva() ? dateText(rowValue(row, QStringLiteral("FechaRetornado_D"))) : QString());
    // Both follow from whether the desk has a return date, so exactly one of the button and the
    // undo action is offered.
    LVerRet->setVisible(m_desk->fechaText.isEmpty());
    MNoretornado->setVisible(!m_desk->fechaText.isEmpty());
    MOTIVO->setCurrentText(m_desk->motivo);
    PRM->setCurrentText(m_desk->prm);
    Intervencion->setCurrentText(m_desk->intervencion);

    // The drawing: the 7 x 3 round blister for its loads, else the round one
    // when the machine is connected or the preferences say so, else the grid.
    const bool machine = context().dispenser && context().dispenser->HasClients();
    if (m_desk->roundSevenByThree()) {
        Blister->setView(BlisterDrawing::View::Round);
        Blister->setForm(BlisterDrawing::Form::Cells21);
    } else {
        Blister->setForm(BlisterDrawing::Form::Cells28);
        // The conditions are tried from left to right, so Preferences is read only when it exists.
        // With no machine connected, TipoBlister 0 gives the round drawing and 1 the square one; a
        // connected machine gives the round one whatever the type, and so do absent preferences.
        Blister->setView(machine || !Preferences || Preferences->TipoBlister == 0 ? BlisterDrawing::View::Round
                                                                                  : BlisterDrawing::View::Square);
    }
    // For these values the days are named by date, counted from the load's start: a start on
    // 28/02/2023 gives 28/02, 01/03 and so on to 06/03. Any other value gets the default names.
    if (m_desk->toma() >= 1 && m_desk->toma() <= 4) {
        QStringList days;
        for (int d = 0; d < 7; ++d)
            days << m_desk->fechaInicio().addDays(d).toString(QStringLiteral("dd/MM"));
        Blister->setDayNames(days);
    } else {
        Blister->setDayNames(BlisterDrawing::defaultDayNames());
    }
    // Empties the cells first, so that nothing of the previous load stays in the drawing.
    Blister->clearCells();
    const QColor marked = BlisterDrawing::markedColour();
    for (int s = 1; s <= kSlots; ++s) {
        BlisterDrawing::CellLook look;
        look.text = m_desk->countText(s);
        look.parts = m_desk->parts(s);
        look.markShown = false;
        const int marker = m_desk->marker(s);
        // The marker is a set of bits and may hold both; the mark made by hand is tested first and
        // wins, with its red outline. A slot with neither keeps the plain look.
        if (marker & MarkHand) {
            look.fill = marked;
            look.outline = Qt::red;
            look.outlineWidth = 2;
            look.textColour = Qt::white;
        } else if (marker & MarkDevice) {
            look.fill = marked;
            look.textColour = Qt::white;
        }
        // The tooltip has up to two lines, the marker's and the count's, and an empty one leaves
        // no blank line behind.
        QStringList hint;
        if (!MarkerHint(marker).isEmpty())
            hint << MarkerHint(marker);
        if (!m_desk->countHint(s).isEmpty())
            hint << m_desk->countHint(s);
        look.hint = hint.join(u'\n');
        Blister->setCell(cellOfSlot(s), look);
    }
    // The centre is drawn only when the load has portions for the extra take.
    Blister->setCentreShown(m_desk->portions(kSlots) != 0);

    // The returned slots, in slot order.
    QStringList lines;
    for (int s = 1; s <= kSlots; ++s) {
        const ReturnSlot& slot = m_desk->slot(s);
        if (!slot.activa)
            continue;
        lines << Lng(QStringLiteral("STR_TOMA"), QStringLiteral("TOMA ")) + u' ' + QString::number(s)
                + QStringLiteral("   ") + SlotDayText(s, m_desk->toma(), m_desk->fechaInicio(), true);
        for (const QString& l : slot.lineas) {
            // A line that does not parse as a medication is listed as it stands, so nothing noted
            // is lost from the list. Name and quantity are filled in by one arg call, so a "%3"
            // inside a name is not replaced.
            if (const auto m = ParseReturnedMedicationLine(l))
                lines << QStringLiteral("   %1 - %2  (%3)")
                             .arg(m->idMedicamento)
                             .arg(m->medicamento, ReturnQuantityText(m->cantidad));
            else
                lines << QStringLiteral("   ") + l;
        }
    }
    ListaTomas->setPlainText(lines.join(u'\n'));

    // The figures under the blister, judged against the patient's threshold.
    const std::optional<BlisterFigures> f = m_desk->figures();
    PORTOMAS->setText(f ? QString::number(f->porcentaje) : QString());
    TCorrectas->setText(f ? QString::number(f->buenas) : QString());
    Tincorrectas->setText(f ? QString::number(f->malas()) : QString());
    if (f) {
        QPalette pal = PORTOMAS->palette();
        // Strictly below the threshold is red, the threshold itself is green: with 80, a 79 is red
        // and an 80 green.
        pal.setColor(QPalette::WindowText,
                     f->porcentaje < m_desk->threshold() ? QColor(0xFF, 0, 0) : QColor(0, 0x80, 0));
        PORTOMAS->setPalette(pal);
    }
    // The app's codes are taken while the load has no device reading.
    lScanAPP->setVisible(rowValue(row, QStringLiteral("Adherencia_d")).toString().isEmpty() || EsWebActiva());
    m_showing = false;
}

// Looks up the load whose reference stands in the box, on Enter or after the cloud reading has
// been stored.
void TFormPacienteRetorno::BlisterFindMouseDown()
{
    if (!m_desk)
        return;
    // Hands over the fields while the desk still holds the load they belong to; after find they
    // would be written into another one.
    takeFields();
    // Remembered now because the code may belong to another patient, and CambiarPacienteMenu
    // compares the two.
    const int anterior = m_desk->idPaciente();
    m_desk->find(edtRosseta->text());
    CambiarPacienteMenu(anterior);
    showLoad();
}

void TFormPacienteRetorno::UI_OnGetBarcode(const QString& code)
{
    // Takes the same steps as a typed code but through the desk's own entry for scans, and ignores
    // codes that arrive before the desk exists or while the screen is hidden.
    if (!m_desk || !isVisible())
        return;
    takeFields();
    const int anterior = m_desk->idPaciente();
    m_desk->scanned(code);
    CambiarPacienteMenu(anterior);
    showLoad();
}

void TFormPacienteRetorno::CambiarPacienteMenu(int anterior)
{
    if (!m_desk || m_desk->idPaciente() == anterior)
        return;
    // The screen now works on the patient of the code: it is the one this
    // screen selects again when it comes back to the front, and the
    // workspace or per-patient menu that showed the previous patient shows
    // this one, so that the next action there is on the patient shown.
    IDPaciCode = QString::number(m_desk->idPaciente());
    const QString previo = QString::number(anterior);
    QList<QWidget*> menus;
    // Candidates are the screen's own parents, which matter when it is hosted or opened over
    // another window, and whatever lies below the main window.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        menus << w;
    if (QWidget* main = context().mainWindow)
        menus << main->findChildren<QWidget*>();
    // The receivers are found by method name through Qt's meta-object, so this screen needs none
    // of their headers. A receiver must declare exactly that signature as a slot or invokable;
    // renaming it there would stop the update without a compile error.
    for (QWidget* w : menus)
        if (w->metaObject()->indexOfMethod("CambiarPacienteMenu(QString)") >= 0)
            QMetaObject::invokeMethod(w, "CambiarPacienteMenu", Q_ARG(QString, previo));
}

void TFormPacienteRetorno::CellClicked(int cell)
{
    if (!m_desk || !m_desk->loaded())
        return;
    // Turns the drawing's cell back into a slot, the reverse of cellOfSlot.
    const int slot = cell == BlisterDrawing::kCentre ? kSlots : cell;
    // A slot without portions had nothing to take, so a click on it is ignored.
    if (slot < 1 || slot > kSlots || m_desk->portions(slot) == 0)
        return;
    takeFields();
    // A take already marked by hand can be erased or edited. Erasing ends here; editing goes on to
    // the dialog below.
    if (m_desk->marker(slot) & MarkHand) {
        const int choice = PreguntarContinuar3(
            Lng("SQT_SELECCIONAR_OPERACION_TOMA", "SELECCIONE LA OPCION QUE QUIERE REALIZAR CON LA TOMA"),
            Lng("CAPTION_BORRAR", "BORRAR"), Lng("CAPTION_EDITAR", "EDITAR"));
        if (choice == kAnswerYes) {
            m_desk->clearTake(slot);
            showLoad();
            return;
        }
    }
    // Editing starts from the stored lines and count only for a take marked by hand. A slot marked
    // by the device alone, or not at all, starts with no lines and a count of 0.
    QStringList lines = (m_desk->marker(slot) & MarkHand) ? m_desk->slot(slot).lineas : QStringList();
    double count = (m_desk->marker(slot) & MarkHand) ? m_desk->slot(slot).comprimidos : 0;
    const QString cellName = Lng(QStringLiteral("STR_TOMA"), QStringLiteral("TOMA ")) + u' ' + QString::number(slot)
        + QStringLiteral("   ") + SlotDayText(slot, m_desk->toma(), m_desk->fechaInicio(), true);
    // The dialog changes lines and count in place. When it returns false they are dropped and the
    // slot stays as it was.
    if (!IntroducirToma(m_desk->cell(slot), lines, count, this, cellName))
        return;
    m_desk->setTake(slot, lines, count);
    showLoad();
}

void TFormPacienteRetorno::LVerRetClick()
{
    if (!m_desk)
        return;
    // The date and reasons on screen go to the desk before the return is marked, since the redraw
    // afterwards would otherwise replace them with the desk's older ones.
    takeFields();
    m_desk->retornar();
    showLoad();
}

void TFormPacienteRetorno::MNoretornadoClick()
{
    if (!m_desk)
        return;
    // Here too the reasons are handed over first, so the redraw after the undo starts from what
    // was on screen.
    takeFields();
    m_desk->undo();
    showLoad();
}

void TFormPacienteRetorno::ImprimirClick()
{
    TDM* dm = context().dataModule;
    if (!m_desk || !dm || !m_desk->allowed() || !m_desk->loaded())
        return;
    takeFields();
    // Saved before the report is built, because the report is given just the load's id and cannot
    // see edits held in the desk.
    m_desk->save();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const labels::Document doc = ImprimirRetorno(*dm, m_desk->idRecarga(),
                                                 Lng("CAPTION_LIS_TOMAS_RETORNADAS", "TOMAS RETORNADAS"),
                                                 labels::LabelSettings::fromPreferences());
    // Put back before printDocument, so that any dialog it shows does not appear under the wait
    // cursor.
    QApplication::restoreOverrideCursor();
    printDocument(m_services, this, doc, true);
    // The listing is registered whatever became of the printing, as printDocument's result is not
    // looked at.
    RegistrarLOPD(Lng("CAPTION_LOPD_Listado_TOMAS_RETORNADAS", "Listado TOMAS RETORNADAS"), eConsulta, eAceptado);
}

void TFormPacienteRetorno::ImprimirEtiquetasClick()
{
    ScreenOpeners* screens = context().screens;
    if (!m_desk || !m_desk->loaded() || !screens || !screens->contains(screenname::LabelsOfLoad))
        return;
    // The arguments go into a copy of the openers' context, so the id stays with this one call.
    ScreenContext c = screens->context();
    c.arguments.insert(QStringLiteral("idRecarga"), m_desk->idRecarga());
    screens->open(screenname::LabelsOfLoad, c);
}

void TFormPacienteRetorno::ElegirCargaClick()
{
    TDM* dm = context().dataModule;
    if (!m_desk || !dm)
        return;
    const int id = ElegirCarga(*dm, m_desk->idPaciente(), this);
    // 0 means that no load was chosen: the desk is left alone and the fields keep what was typed.
    if (id == 0)
        return;
    takeFields();
    m_desk->choose(id);
    showLoad();
}

void TFormPacienteRetorno::LCapturaClick()
{
    ScreenOpeners* screens = context().screens;
    // Unlike the labels, the photo also needs the desk's permission.
    if (!m_desk || !m_desk->loaded() || !m_desk->allowed() || !screens || !screens->contains(screenname::BlisterPhoto))
        return;
    ScreenContext c = screens->context();
    c.arguments.insert(QStringLiteral("idPaciente"), m_desk->idPaciente());
    c.arguments.insert(QStringLiteral("idRecarga"), m_desk->idRecarga());
    screens->open(screenname::BlisterPhoto, c);
}

void TFormPacienteRetorno::lScanAPPClick()
{
    TDM* dm = context().dataModule;
    if (!m_desk || !dm || !m_desk->allowed())
        return;
    if (EsWebActiva()) {
        // With the cloud service the app's reading of the load comes from it.
        const QString idWeb = rowValue(m_desk->row(), QStringLiteral("idWEBRecarga")).toString();
        // A load without a web id has nothing to ask the cloud for; an empty answer likewise
        // changes nothing.
        const QString list = idWeb.isEmpty() ? QString() : LeerVacio2(idWeb);
        if (!list.isEmpty() && m_desk->loaded()) {
            // The reading is written straight to the load's row, with the current time as the
            // device's return date, and not through the desk.
            updateRows(dm->mainDb(), DatabaseKind::Main, QStringLiteral("Recarga"),
                       {{QStringLiteral("Adherencia_d"), list},
                        {QStringLiteral("FechaRetornado_D"), QDateTime::currentDateTime()}},
                       QStringLiteral("idRecarga = :k"), {{QStringLiteral("k"), m_desk->idRecarga()}});
            // Finds the load again by the reference in the box, so that the desk and the drawing
            // take up the row just written.
            BlisterFindMouseDown();
        }
        // With the cloud service active the scan dialog below is not used, even when no reading
        // came back.
        return;
    }
    TDlgScanMovil dlg(*dm, this);
    dlg.exec();
    const int previous = m_desk->idPaciente();
    const int pac = dlg.result.idPaciente;
    const int ref = dlg.result.refRecarga;
    // Both numbers are needed to name a load; a 0 in either means that the dialog gave no usable
    // reading.
    if (pac == 0 || ref == 0)
        return;
    // The other patient is selected just to check that they exist and are active, since
    // pacienteValue reads the selected one. Each way out of this block selects the previous
    // patient again, so a refusal leaves the application where it was.
    if (pac != previous) {
        if (!dm->Paciente_SelByID(QString::number(pac))) {
            MensajeAviso(Lng("WRN_PACIENTE_NO_ENCONTRADO", "NO SE HA ENCONTRADO EL PACIENTE SOLICITADO"));
            dm->Paciente_SelByID(QString::number(previous));
            return;
        }
        if (!dm->pacienteValue(QStringLiteral("Iactivo")).toBool()) {
            MensajeAviso(Lng("WRN_PACIENTE_NO_ACTIVO", "EL PACIENTE SOLICITADO NO ESTA ACTIVO EN LA APLICACION"));
            dm->Paciente_SelByID(QString::number(previous));
            return;
        }
        // Also done when the checks pass: the real switch is left to find and CambiarPacienteMenu,
        // as for any other code.
        dm->Paciente_SelByID(QString::number(previous));
    }
    // The load just read, through its label code (which switches patient).
    const CodeResult label = CodigoEAN8Recarga(pac, ref);
    takeFields();
    // If no label code can be made for the load, the plain reference number is searched instead.
    m_desk->find(label.ok ? label.codigo : QString::number(ref));
    CambiarPacienteMenu(previous);
    showLoad();
}

// Opens the return of one load as a modal window and comes back when it has gone. The caller
// selects the patient in the data module first, as the title takes the name from there.
void ShowFormPacienteRetornoDialog(const ScreenContext& context, const DeliveryScreenServices& services, int idPaciente,
                                   int idRecarga, QWidget* parent)
{
    // Worked on as a copy, so the caller's context keeps its own patient.
    ScreenContext c = context;
    c.patientId = idPaciente;
    auto* screen = new TFormPacienteRetorno(c, services, parent);
    screen->setWindowFlags(Qt::Dialog);
    screen->setWindowModality(Qt::ApplicationModal);
    // Closing deletes the screen, and that deletion is what ends the loop below. The pointer must
    // not be used after the loop.
    screen->setAttribute(Qt::WA_DeleteOnClose);
    // Patient and load have to be set before show, because the first show event starts the desk
    // with them.
    screen->IDPaciCode = QString::number(idPaciente);
    screen->IDBlistercode = idRecarga;
    screen->setWindowTitle(Lng("CAPTION_RETORNO_PACIENTE", "RETORNOS PACIENTES"));
    // Opened from a category's list, the title is what says whose blister
    // this is.
    const TPaciente* paciente = context.dataModule ? context.dataModule->Paciente() : nullptr;
    screen->lblTitulo->setText(Lng("CAPTION_MENU_PACI_RETORNO", "Retorno del Blister  del Paciente") + u' '
                               + (paciente ? paciente->nombre : QString()));
    RegistrarLOPD(screen->windowTitle(), eEdit, eAceptado);
    QEventLoop loop;
    QObject::connect(screen, &QObject::destroyed, &loop, &QEventLoop::quit);
    screen->resize(1100, 700);
    screen->show();
    // A close refused by closeEvent deletes nothing, so the loop goes on until the load has been
    // validated and saved or the screen is destroyed some other way.
    loop.exec();
}

// Gives back a screen for the host to place, or one embedded in the main window; null when there
// is no data module, and possibly when the embedding yields none.
QWidget* ShowFormPacienteRetorno(const ScreenContext& context, const DeliveryScreenServices& services)
{
    if (!context.dataModule)
        return nullptr;
    const QString caption = Lng("CAPTION_RETORNO_PACIENTE", "RETORNOS PACIENTES");
    // A hosted screen is created without a parent and handed back unshown, so placing and owning
    // it falls to the host. No access is registered on this path.
    if (context.arguments.value(QStringLiteral("hosted")).toBool()) {
        auto* screen = new TFormPacienteRetorno(context, services);
        screen->IDPaciCode = context.arguments.value(QStringLiteral("IDPaciCode")).toString();
        // The host's own exit leaves it; an inner one would close nothing.
        screen->btnSalir->setVisible(false);
        return screen;
    }
    QWidget* screen = ShowEmbeddedForm(
        std::type_index(typeid(TFormPacienteRetorno)),
        [context, services] { return new TFormPacienteRetorno(context, services); }, context.mainWindow, context.tag);
    // The access is registered only when there is a screen to show for it.
    if (screen)
        RegistrarLOPD(caption, eEdit, eAceptado);
    return screen;
}

} // namespace qorv

#include "moc_FormPacienteRetorno.cpp"
