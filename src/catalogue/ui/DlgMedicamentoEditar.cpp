/*
 * Edits one medication, new or stored, with its pill's look and a live picture of it.
 * MedicationEditor holds the state and the rules: a click calls one of its methods, and refresh
 * then redraws the widgets from it, while typed text goes straight into its fields. aceptar
 * validates, saves and closes. The dialog also places itself, following the widget it must not
 * cover and its own changes of size. The two Show functions open it, modal or not; openEdit or
 * openNew has to run before it is shown.
 */
#include "catalogue/ui/DlgMedicamentoEditar.h"

#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "catalogue/ui/CatalogueUi.h"
#include "catalogue/ui/ChoiceShape.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QVBoxLayout>

namespace qorv {

namespace {

QFrame* panel(QWidget* parent, const char* name)
{
    auto* f = namedWidget<QFrame>(parent, name);
    f->setFrameShape(QFrame::StyledPanel);
    return f;
}

// setText moves the cursor to the end and clears the selection and undo history, so equal text is
// left alone. refresh runs after each click and would otherwise disturb a box the user is in.
void setTextKeepingCursor(QLineEdit* e, const QString& text)
{
    if (e->text() != text)
        e->setText(text);
}

} // namespace

// Builds the widgets and their wiring only; the fields stay unfilled until openEdit or openNew
// calls refresh. The object names matter, since afterClick and aceptar find the widget to focus by
// name.
TDlgMedicamentoEditar::TDlgMedicamentoEditar(QWidget* parent)
    : TQorvDlgForm(parent)
    , m_editor(MedicationStore(), EditorSettings::fromPreferences())
{
    setObjectName(QStringLiteral("DlgMedicamentoEditar"));
    // Its title names the medicine edited, new or stored: the window's own, kept out of the
    // language file (a harvested one would be put back over it).
    markDataField(this);

    // Status bar: what the drug-information service says.
    StatusBar1 = namedWidget<QFrame>(this, "StatusBar1");
    auto* sb = new QHBoxLayout(StatusBar1);
    sb->setContentsMargins(4, 2, 4, 2);
    sb->addWidget(namedWidget<QLabel>(StatusBar1, "StatusPanel0", QStringLiteral("® BotPlus :")));
    StatusText = namedWidget<QLabel>(StatusBar1, "StatusPanel1");
    sb->addWidget(StatusText, 1);

    // Basic data.
    edtCodigo = namedWidget<QLineEdit>(this, "edtCodigo");
    edtPVP = namedWidget<QLineEdit>(this, "edtPVP");
    edtNombre = namedWidget<QLineEdit>(this, "edtNombre");
    edtDescripcion = namedWidget<QLineEdit>(this, "edtDescripcion");
    edtDescUsuario = namedWidget<QLineEdit>(this, "edtDescUsuario");
    auto* basic = new QGridLayout;
    basic->addWidget(namedWidget<QLabel>(this, "LabelCodigo", QStringLiteral("CODIGO MEDICAMENTO")), 0, 0);
    basic->addWidget(edtCodigo, 1, 0);
    basic->addWidget(namedWidget<QLabel>(this, "LabelPVP", QStringLiteral("PVP")), 0, 1);
    basic->addWidget(edtPVP, 1, 1);
    basic->addWidget(namedWidget<QLabel>(this, "LabelNombre", QStringLiteral("NOMBRE")), 2, 0);
    basic->addWidget(edtNombre, 3, 0);
    basic->addWidget(namedWidget<QLabel>(this, "LabelDescripcion", QStringLiteral("DESCRIPCION")), 2, 1);
    basic->addWidget(edtDescripcion, 3, 1);
    basic->addWidget(namedWidget<QLabel>(this, "LabelDescUsuario", QStringLiteral("DESCRIPCION USUARIO")), 4, 0, 1, 2);
    basic->addWidget(edtDescUsuario, 5, 0, 1, 2);

    // Blisterable, active ingredient, group.
    QorvSi = new ChoiceShape("QorvSi", QStringLiteral("Si"), this);
    QorvNo = new ChoiceShape("QorvNo", QStringLiteral("No"), this);
    PanelPA = panel(this, "PanelPA");
    // Children of the panel, so refresh hides the whole question by hiding PanelPA.
    PASi = new ChoiceShape("PASi", QStringLiteral("Si"), PanelPA);
    PANo = new ChoiceShape("PANo", QStringLiteral("No"), PanelPA);
    auto* pa = new QHBoxLayout(PanelPA);
    pa->addWidget(namedWidget<QLabel>(PanelPA, "LabelPA", QStringLiteral("PRINCIPIO ACTIVO")));
    pa->addWidget(PASi);
    pa->addWidget(PANo);
    GrupoHomo = panel(this, "GrupoHomo");
    IdMedagru = namedWidget<QComboBox>(GrupoHomo, "IdMedagru");
    IdMedagru->setMinimumWidth(260);
    auto* gh = new QHBoxLayout(GrupoHomo);
    gh->addWidget(namedWidget<QLabel>(GrupoHomo, "LabelGrupo", QStringLiteral("GRUPO HOMOGENEO")));
    gh->addWidget(IdMedagru, 1);
    auto* choices = new QHBoxLayout;
    choices->addWidget(namedWidget<QLabel>(this, "LabelEmblistable", QStringLiteral("EMBLISTABLE")));
    choices->addWidget(QorvSi);
    choices->addWidget(QorvNo);
    choices->addWidget(PanelPA);
    choices->addWidget(GrupoHomo, 1);

    // The pill's description.
    PanelDetalle = panel(this, "PanelDetalle");
    auto* det = new QGridLayout(PanelDetalle);
    det->addWidget(namedWidget<QLabel>(PanelDetalle, "LabelDetalle", QStringLiteral("DESCRIPCIÓN MEDICAMENTO")), 0, 0,
                   1, 9);
    Comprimido = new ChoiceShape("Comprimido", QStringLiteral("COMPRIMIDO"), PanelDetalle);
    Capsula = new ChoiceShape("Capsula", QStringLiteral("CÁPSULA"), PanelDetalle);
    det->addWidget(Comprimido, 1, 0);
    det->addWidget(Capsula, 1, 1);
    struct S {
        EditorShape s;
        const char* name;
        const char* caption;
    };
    // One entry per shape: the editor's key, the object name and the caption. The last one has no
    // caption because its text is typed in edtForma, placed beside it.
    const S shapeDefs[] = {
        {EditorShape::Ovalada, "Ovalada", "OVALADA"},          {EditorShape::Redonda, "Redonda", "REDONDA"},
        {EditorShape::Cuadrada, "Cuadrada", "CUADRADA"},       {EditorShape::Octogonal, "Octogonal", "OCTOGONAL"},
        {EditorShape::Capsular, "Capsular", "CAPSULAR"},       {EditorShape::Corazon, "Corazon", "CORAZON"},
        {EditorShape::Triangular, "Triangular", "TRIANGULAR"}, {EditorShape::Libre, "Forma", ""},
    };
    int col = 0;
    for (const S& d : shapeDefs) {
        auto* c = new ChoiceShape(d.name, QString::fromUtf8(d.caption), PanelDetalle);
        // Kept by key, so the wiring below and refresh can loop over the shapes instead of naming
        // each one.
        shapes.insert(d.s, c);
        det->addWidget(c, 2, col++);
    }
    edtForma = namedWidget<QLineEdit>(PanelDetalle, "edtForma");
    // col is 8 after the eight shapes, the last of the nine columns the heading spans.
    det->addWidget(edtForma, 2, col);
    struct C {
        EditorColour c;
        const char* name;
        const char* caption;
    };
    const C colourDefs[] = {
        {EditorColour::Blanca, "Blanca", "BLANCA"},
        {EditorColour::Azul, "Azul", "AZUL"},
        {EditorColour::Amarilla, "Amarilla", "AMARILLA"},
        {EditorColour::Roja, "Roja", "ROJA"},
        {EditorColour::Libre, "Color", ""},
    };
    col = 0;
    for (const C& d : colourDefs) {
        auto* c = new ChoiceShape(d.name, QString::fromUtf8(d.caption), PanelDetalle);
        colours.insert(d.c, c);
        det->addWidget(c, 3, col++);
    }
    edtColor = namedWidget<QLineEdit>(PanelDetalle, "edtColor");
    det->addWidget(edtColor, 3, col++);
    ColorI = new ColourSwatch("ColorI", PanelDetalle);
    btnLink = namedWidget<QPushButton>(PanelDetalle, "btnLink", QStringLiteral("->"));
    btnLink->setMaximumWidth(32);
    ColorD = new ColourSwatch("ColorD", PanelDetalle);
    auto* halves = new QHBoxLayout;
    halves->addWidget(ColorI);
    halves->addWidget(btnLink);
    halves->addWidget(ColorD);
    // Five colours fill columns 0 to 4 and edtColor column 5, so col is 6 here and the two halves
    // span columns 6 and 7.
    det->addLayout(halves, 3, col, 1, 2);
    Grande = new ChoiceShape("Grande", QStringLiteral("GRANDE"), PanelDetalle);
    Mediano = new ChoiceShape("Mediano", QStringLiteral("MEDIANO"), PanelDetalle);
    Pequeno = new ChoiceShape("Pequeno", QStringLiteral("PEQUEÑO"), PanelDetalle);
    Ranura = new ChoiceShape("Ranura", QStringLiteral("RANURA"), PanelDetalle);
    Ranura2 = new ChoiceShape("Ranura2", QString(), PanelDetalle);
    BICAPA = new ChoiceShape("BICAPA", QStringLiteral("CAPAS"), PanelDetalle);
    det->addWidget(Grande, 4, 0);
    det->addWidget(Mediano, 4, 1);
    det->addWidget(Pequeno, 4, 2);
    det->addWidget(Ranura, 4, 3);
    det->addWidget(Ranura2, 4, 4);
    det->addWidget(BICAPA, 4, 5);
    edtUnidades = namedWidget<QLineEdit>(PanelDetalle, "edtUnidades");
    EdtTexto = namedWidget<QLineEdit>(PanelDetalle, "EdtTexto");
    Colort = new ColourSwatch("Colort", PanelDetalle);
    det->addWidget(namedWidget<QLabel>(PanelDetalle, "LabelUnidades", QStringLiteral("UNIDADES POR CAJA")), 5, 0, 1, 2);
    det->addWidget(edtUnidades, 5, 2);
    det->addWidget(namedWidget<QLabel>(PanelDetalle, "LabelTexto", QStringLiteral("TEXTO")), 5, 3);
    det->addWidget(EdtTexto, 5, 4, 1, 2);
    det->addWidget(Colort, 5, 6);
    ImgPasti = namedWidget<QLabel>(PanelDetalle, "ImgPasti");
    ImgPasti->setMinimumSize(90, 50);
    ImgPasti->setAlignment(Qt::AlignCenter);
    // Rows 4 and 5, columns 7 and 8: to the right of the sizes, the units and the text.
    det->addWidget(ImgPasti, 4, 7, 2, 2);

    DetNoSpd = panel(this, "DetNoSpd");
    DESCNOSPD = namedWidget<QLineEdit>(DetNoSpd, "DESCNOSPD");
    auto* ns = new QHBoxLayout(DetNoSpd);
    ns->addWidget(namedWidget<QLabel>(DetNoSpd, "LabelNoSpd", QStringLiteral("DESCRIPCION")));
    ns->addWidget(DESCNOSPD, 1);

    // Each of these buttons sits in a frame of its own, which refresh shows or hides; without
    // margins the frames add no space around them.
    PGTIN = namedWidget<QFrame>(this, "PGTIN");
    btnGtin = namedWidget<QPushButton>(PGTIN, "btnGtin", QStringLiteral("CODIGOS GTIN"));
    (new QHBoxLayout(PGTIN))->addWidget(btnGtin);
    PInfo = namedWidget<QFrame>(this, "PInfo");
    btnInfo = namedWidget<QPushButton>(PInfo, "btnInfo", QStringLiteral("INFO"));
    (new QHBoxLayout(PInfo))->addWidget(btnInfo);
    for (QFrame* f : {PGTIN, PInfo})
        f->layout()->setContentsMargins(0, 0, 0, 0);
    btnAceptar = formButton("btnAceptar", QStringLiteral("ACEPTAR"));

    auto* fields = new QVBoxLayout;
    fields->addWidget(StatusBar1);
    fields->addLayout(basic);
    fields->addLayout(choices);
    fields->addWidget(PanelDetalle);
    fields->addWidget(DetNoSpd);
    auto* extra = new QHBoxLayout;
    extra->addWidget(PGTIN);
    extra->addWidget(PInfo);
    extra->addStretch();
    fields->addLayout(extra);
    layOutForm(fields, {btnAceptar});
    formCreated();

    // Clicks go to the editor, which decides what turns on and off.
    const auto on = [this](QAbstractButton* b, std::function<void()> f) {
        // The action is captured by value because the connection outlives the constructor. Each
        // one is followed by afterClick, since a click can change other choices and panels besides
        // the one clicked.
        connect(b, &QAbstractButton::clicked, this, [this, f] {
            f();
            afterClick();
        });
    };
    on(QorvSi, [this] { m_editor.clickBlisterSi(); });
    on(QorvNo, [this] { m_editor.clickBlisterNo(); });
    on(PASi, [this] { m_editor.clickPaSi(); });
    on(PANo, [this] { m_editor.clickPaNo(); });
    on(Comprimido, [this] { m_editor.clickComprimido(); });
    on(Capsula, [this] { m_editor.clickCapsula(); });
    for (auto it = shapes.cbegin(); it != shapes.cend(); ++it) {
        // Copied out of the iterator, which is gone by the time the click comes.
        const EditorShape s = it.key();
        on(it.value(), [this, s] { m_editor.clickShape(s); });
    }
    for (auto it = colours.cbegin(); it != colours.cend(); ++it) {
        const EditorColour c = it.key();
        on(it.value(), [this, c] { m_editor.clickColour(c); });
    }
    // The numbers are the editor's volumen, the same 3, 2 and 1 that refresh compares to light the
    // three sizes.
    on(Grande, [this] { m_editor.clickSize(3); });
    on(Mediano, [this] { m_editor.clickSize(2); });
    on(Pequeno, [this] { m_editor.clickSize(1); });
    on(Ranura, [this] { m_editor.toggleRanura(); });
    on(Ranura2, [this] { m_editor.toggleRanura2(); });
    on(BICAPA, [this] { m_editor.toggleBicapa(); });
    on(btnLink, [this] { m_editor.linkHalves(); });
    // The swatches don't use the helper above: chooseSwatch calls afterClick itself, and only when
    // a colour was chosen.
    connect(ColorI, &QAbstractButton::clicked, this, [this] { chooseSwatch(EditorSwatch::ColorI); });
    connect(ColorD, &QAbstractButton::clicked, this, [this] { chooseSwatch(EditorSwatch::ColorD); });
    connect(Colort, &QAbstractButton::clicked, this, [this] { chooseSwatch(EditorSwatch::ColorT); });

    // Ties a box to one text field of the editor through a pointer to member. textChanged also
    // fires for the setText calls in refresh, and the m_refreshing test keeps those from being
    // written back.
    const auto box = [this](QLineEdit* e, QString MedicationEditor::*field, bool redraw = false) {
        connect(e, &QLineEdit::textChanged, this, [this, field, redraw](const QString& t) {
            if (m_refreshing)
                return;
            m_editor.*field = t;
            if (redraw)
                ImgPasti->setPixmap(QPixmap::fromImage(m_editor.picture()));
        });
    };
    box(edtCodigo, &MedicationEditor::codigo);
    box(edtPVP, &MedicationEditor::pvp);
    box(edtNombre, &MedicationEditor::nombre);
    box(edtDescripcion, &MedicationEditor::descripcion);
    box(edtDescUsuario, &MedicationEditor::descUsuario);
    box(edtUnidades, &MedicationEditor::unidades);
    // The text is part of the picture, so it is redrawn at each keystroke, without a full refresh.
    box(EdtTexto, &MedicationEditor::texto, true);
    box(DESCNOSPD, &MedicationEditor::descNoSpd);
    box(edtForma, &MedicationEditor::formaLibre);
    box(edtColor, &MedicationEditor::colorLibre);
    // The text itself is already in the editor through textChanged; what is left for the end of
    // the edit, on Enter or loss of focus, is the editor's reaction to it and the redraw.
    connect(edtForma, &QLineEdit::editingFinished, this, [this] {
        m_editor.leaveFormaLibre();
        refresh();
    });
    for (QLineEdit* e : {edtColor, DESCNOSPD})
        connect(e, &QLineEdit::editingFinished, this, [this] {
            m_editor.leaveColorLibre();
            refresh();
        });
    // activated reports the user's choice only, so the setCurrentIndex in refresh doesn't
    // overwrite the editor's group.
    connect(IdMedagru, &QComboBox::activated, this,
            [this](int i) { m_editor.grupo = IdMedagru->itemData(i).toString(); });

    connect(btnGtin, &QPushButton::clicked, this, [this] {
        bool ok = false;
        // The GTIN dialog takes the code as a number, so an empty or non-numeric box stops here,
        // with the focus back on it.
        const int code = edtCodigo->text().trimmed().toInt(&ok);
        if (!ok) {
            MensajeError(Lng(QStringLiteral("ERR_DATO_NUMERICO"),
                             QStringLiteral("EL DATO A INTRODUCIR DEBE SER NUMERICO MAYOR QUE CERO")));
            edtCodigo->setFocus();
            return;
        }
        ShowMedicamentoGtin(code, edtNombre->text() + u' ' + edtDescripcion->text());
    });
    connect(btnInfo, &QPushButton::clicked, this, [this] { ConsultarCIMA(edtCodigo->text().trimmed()); });
    connect(btnAceptar, &QPushButton::clicked, this, &TDlgMedicamentoEditar::aceptar);
}

// False means the editor could not open the medication. The widgets are then left as they were,
// and the caller must not go on to show the dialog.
bool TDlgMedicamentoEditar::openEdit(int idMedicamento)
{
    if (!m_editor.openEdit(idMedicamento))
        return false;
    refresh();
    return true;
}

void TDlgMedicamentoEditar::openNew()
{
    m_editor.openNew();
    refresh();
}

// Copies the whole state of the editor to the widgets, never the other way. It has to follow each
// editor call that may change more than the box being typed in. m_refreshing is set meanwhile, so
// the text boxes don't echo into the editor.
void TDlgMedicamentoEditar::refresh()
{
    m_refreshing = true;
    MedicationEditor& e = m_editor;
    setWindowTitle(e.caption());
    StatusBar1->setVisible(e.statusVisible());
    StatusText->setText(e.statusText());
    PGTIN->setVisible(e.gtinVisible());
    PInfo->setVisible(e.infoVisible());

    setTextKeepingCursor(edtCodigo, e.codigo);
    setTextKeepingCursor(edtPVP, e.pvp);
    setTextKeepingCursor(edtNombre, e.nombre);
    setTextKeepingCursor(edtDescripcion, e.descripcion);
    setTextKeepingCursor(edtDescUsuario, e.descUsuario);
    setTextKeepingCursor(edtUnidades, e.unidades);
    setTextKeepingCursor(EdtTexto, e.texto);
    setTextKeepingCursor(DESCNOSPD, e.descNoSpd);
    setTextKeepingCursor(edtForma, e.formaLibre);
    setTextKeepingCursor(edtColor, e.colorLibre);
    // The code can be typed only for a new medication; for a stored one it is fixed.
    edtCodigo->setEnabled(e.isNew());
    for (QLineEdit* b : {edtPVP, edtNombre, edtDescripcion})
        b->setEnabled(e.basicEditable());

    QorvSi->setOn(e.blisterSi);
    QorvNo->setOn(e.blisterNo);
    PanelPA->setVisible(e.paPanelVisible);
    PASi->setOn(e.paSi);
    PANo->setOn(e.paNo);
    GrupoHomo->setVisible(e.groupVisible);
    PanelDetalle->setVisible(e.detailVisible);
    DetNoSpd->setVisible(e.noSpdVisible);
    Comprimido->setOn(e.comprimido);
    Capsula->setOn(e.capsula);
    for (auto it = shapes.cbegin(); it != shapes.cend(); ++it) {
        // Lit by comparison with the editor's single shape, so two shapes can't be lit at once.
        // The colours below work the same way.
        it.value()->setOn(e.shape == it.key());
        // These five disappear when the editor turns the tablet shapes off; Octogonal, Capsular
        // and the free shape stay visible in both cases.
        const bool tabletOnly = it.key() == EditorShape::Ovalada || it.key() == EditorShape::Redonda
            || it.key() == EditorShape::Cuadrada || it.key() == EditorShape::Corazon
            || it.key() == EditorShape::Triangular;
        it.value()->setVisible(!tabletOnly || e.tabletShapesVisible);
        // The other captions come from the editor and can change with its state; the free shape
        // keeps its empty one.
        if (it.key() != EditorShape::Libre)
            it.value()->setText(e.shapeCaption(it.key()));
    }
    edtForma->setEnabled(e.formaLibreEnabled);
    for (auto it = colours.cbegin(); it != colours.cend(); ++it)
        it.value()->setOn(e.colour == it.key());
    edtColor->setEnabled(e.colorLibreEnabled);
    ColorI->setColour(e.colorI);
    ColorD->setColour(e.colorD);
    Colort->setColour(e.colorT);
    // A volumen other than 1, 2 or 3 leaves the three sizes unlit.
    Grande->setOn(e.volumen == 3);
    Mediano->setOn(e.volumen == 2);
    Pequeno->setOn(e.volumen == 1);
    Ranura->setOn(e.ranura);
    Ranura2->setOn(e.ranura2);
    BICAPA->setOn(e.bicapa);

    // Filled at the first refresh and kept for the life of the dialog. The blank row alone makes
    // the count 1, so the store is not read again even when it has no groups.
    if (IdMedagru->count() == 0) {
        IdMedagru->addItem(QString(), QString());
        for (const GrupoHomogeneo& g : MedicationStore().grupos())
            IdMedagru->addItem(g.desc, g.id);
    }
    // A group that isn't listed shows as the blank row, but the editor's grupo stays as it is
    // until the user picks another.
    const int gi = IdMedagru->findData(e.grupo);
    IdMedagru->setCurrentIndex(gi < 0 ? 0 : gi);
    ImgPasti->setPixmap(QPixmap::fromImage(e.picture()));
    m_refreshing = false;
    // Last, because the panels shown or hidden above decide the size the dialog needs.
    keepInView();
}

// The redraw comes before the focus, because the box asked for may have just been enabled or
// shown, and a disabled one can't take it. The request is an object name and is cleared after use,
// so the next click doesn't repeat it.
void TDlgMedicamentoEditar::afterClick()
{
    refresh();
    if (!m_editor.focusRequest.isEmpty()) {
        if (auto* w = findChild<QWidget*>(m_editor.focusRequest))
            w->setFocus();
        m_editor.focusRequest.clear();
    }
}

void TDlgMedicamentoEditar::showEvent(QShowEvent* event)
{
    TQorvDlgForm::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimised window; the
    // dialog then stays where the user had it.
    if (!event->spontaneous())
        place();
}

// Call it before showing the dialog, since the first placement already uses it. The filter goes on
// the widget and each parent up to and including its window, because a move of any of them moves
// the widget on screen. With null nothing is watched.
void TDlgMedicamentoEditar::setKeepClear(QWidget* w)
{
    m_keepClear = w;
    // The widget kept clear can still move or grow while its window lays
    // itself out after the dialog is shown: the dialog follows it.
    for (QWidget* p = w; p; p = p->isWindow() ? nullptr : p->parentWidget())
        p->installEventFilter(this);
}

// Placing itself may cause further moves and resizes, and m_placing keeps those from starting
// another round. The event is only observed and goes on to the base class.
bool TDlgMedicamentoEditar::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible() && !m_placing)
        place();
    return TQorvDlgForm::eventFilter(watched, event);
}

void TDlgMedicamentoEditar::keepInView()
{
    // A click that shows the pill's panels widens and lengthens the dialog
    // from where it stands: from the small "new" state it would run past the
    // main window's right edge and the screen's bottom. It takes the size its
    // fields need and is placed again.
    if (!isVisible() || !layout())
        return;
    // Panels just shown or hidden count only once the layout has been recalculated, so this must
    // come before adjustSize.
    layout()->activate();
    adjustSize();
    // A click that leaves the size unchanged doesn't move the dialog, so it stays where the user
    // dragged it.
    if (size() != m_placedSize)
        place();
}

void TDlgMedicamentoEditar::place()
{
    // Centred on the window that opened it, below the widget it keeps
    // clear, inside that window where it fits there, inside the screen
    // always.
    if (m_placing)
        return;
    m_placing = true;
    // Clears the flag on each way out, the early return without a screen included; left set, it
    // would stop all later placing.
    const auto done = qScopeGuard([this] { m_placing = false; });
    m_placedSize = size();
    const QScreen* scr = screen();
    if (!scr)
        return;
    const QRect desk = scr->availableGeometry();
    QRect frame = formbehaviour::framedGeometry(this);
    QRect room = desk;
    // The window of the widget kept clear comes first, then the parent's. With neither, or with
    // that window hidden, the dialog is not centred, only fitted to the desktop from where it
    // stands.
    QWidget* owner = m_keepClear ? m_keepClear->window() : parentWidget() ? parentWidget()->window() : nullptr;
    if (owner && owner->isVisible()) {
        // Only the part of the owner inside the desktop counts. An owner of 1200 by 800 holds a
        // dialog of 700 by 600, but one 900 high uses the whole desktop instead.
        const QRect ownerFrame = formbehaviour::framedGeometry(owner) & desk;
        if (ownerFrame.width() >= frame.width() && ownerFrame.height() >= frame.height())
            room = ownerFrame;
        QRect below = room;
        // Moving the top down shortens the rectangle. With a room from y 0 to 799 and a widget
        // ending at 150, it starts at 151 and is 649 high: a dialog of 600 goes below the widget,
        // one of 700 keeps the whole room and may cover it.
        if (m_keepClear && m_keepClear->isVisible() && m_keepClear->window() == owner)
            below.setTop(m_keepClear->mapToGlobal(QPoint(0, m_keepClear->height())).y() + 1);
        if (below.height() >= frame.height())
            room = below;
        frame.moveCenter(room.center());
    }
    const QRect fitted = formbehaviour::fittedFrame(frame, room);
    // resize takes the size without the window frame, so only the difference is subtracted: a
    // frame 840 high fitted to 800 turns a content height of 800 into 760. move, in contrast, does
    // count the frame, so the fitted corner is used directly.
    if (fitted.size() != frame.size())
        resize(size() - (frame.size() - fitted.size()));
    move(fitted.topLeft());
    // Taken again after a possible shrink, as this is the size keepInView compares with.
    m_placedSize = size();
}

void TDlgMedicamentoEditar::chooseSwatch(EditorSwatch which)
{
    const QColor current = which == EditorSwatch::ColorI ? m_editor.colorI
        : which == EditorSwatch::ColorD                  ? m_editor.colorD
                                                         : m_editor.colorT;
    const QColor chosen = QColorDialog::getColor(current, this, QString(), QColorDialog::DontUseNativeDialog);
    // Cancelling the colour dialog returns an invalid colour; the swatch and the rest of the
    // editor stay as they were.
    if (!chosen.isValid())
        return;
    m_editor.setSwatch(which, chosen);
    afterClick();
}

// Validates, then saves, and closes only if both succeed. The redraw comes before the result is
// read, so the user sees the state that was checked, and a box that the editor enabled or showed
// can take the focus.
void TDlgMedicamentoEditar::aceptar()
{
    const EditorCheck c = m_editor.validate();
    refresh();
    if (!c.ok) {
        MensajeError(c.message);
        if (auto* w = findChild<QWidget*>(c.focus))
            w->setFocus();
        return;
    }
    // 0 means the save was refused. The stored values are loaded again over what was typed and the
    // dialog stays open for another try; if the medication can't be opened any more, it closes as
    // cancelled.
    if (m_editor.save() == 0) {
        // Changed or removed elsewhere since it was opened: shown as it is now.
        MensajeAviso(m_editor.refusal());
        if (!openEdit(m_editor.idMedicamento()))
            reject();
        return;
    }
    accept();
}

// True only when a modal dialog was accepted. A non-modal call returns false at once, whether or
// not the window opened, so its caller can't learn the outcome from the result.
bool ShowMedicamentoEditar(int idMedicamento, bool modal, QWidget* keepClear)
{
    if (!modal) {
        auto* d = new TDlgMedicamentoEditar;
        d->setKeepClear(keepClear);
        // Nobody keeps a pointer to the non-modal dialog, so it frees itself on closing.
        d->setAttribute(Qt::WA_DeleteOnClose);
        if (!d->openEdit(idMedicamento)) {
            // It was never shown, so no close would free it.
            delete d;
            return false;
        }
        d->setModal(false);
        d->show();
        return false;
    }
    TDlgMedicamentoEditar dlg;
    dlg.setKeepClear(keepClear);
    if (!dlg.openEdit(idMedicamento))
        return false;
    return dlg.exec() == QDialog::Accepted;
}

// As with editing, a non-modal call returns false at once, and it leaves id untouched.
bool ShowMedicamentoNuevo(bool modal, int* id, QWidget* keepClear)
{
    if (!modal) {
        auto* d = new TDlgMedicamentoEditar;
        d->setKeepClear(keepClear);
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->openNew();
        d->setModal(false);
        d->show();
        return false;
    }
    TDlgMedicamentoEditar dlg;
    dlg.setKeepClear(keepClear);
    dlg.openNew();
    const bool ok = dlg.exec() == QDialog::Accepted;
    // Written only on acceptance, and id may be null for a caller that doesn't need the code. It
    // is read from the editor after saving, while the dialog still exists.
    if (ok && id)
        *id = dlg.editor().codigo.trimmed().toInt();
    return ok;
}

} // namespace qorv

#include "moc_DlgMedicamentoEditar.cpp"
