/*
 * Lets the user draw a label design on a canvas and store, load, import, export and print it. Each
 * design element lives inside the widget that shows it: showElement() carries the data to the
 * screen and syncGeometry() carries the place and size back, so geometry is synchronised before a
 * design is stored or exported. Mouse and key events reach the designer through eventFilter().
 * ISave tells whether there are changes to store, Current_Etiqueta is the stored id or -1, and the
 * two stamps let a save check the rows it read. Clearing comes before loading, because load() adds
 * to what is there.
 */
#include "labels/ui/LabelDesigner.h"

#include "app/ui/FileDialogs.h"
#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "labels/LabelDispatch.h"
#include "labels/LabelSettings.h"
#include "labels/Page.h"
#include "labels/ui/DesignDialogs.h"
#include "labels/ui/PrinterOutput.h"
#include "labels/ui/RunTimeSelector.h"
#include "settings/ColourText.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace qorv::labels {

namespace {

// Where the frame's top left corner lies on the canvas. Element positions are stored relative to
// it, so an element with left 10 and top 20 is drawn at canvas point (48, 110).
constexpr QPoint kDesignerFrameCorner(38, 90);
constexpr int kDesignerCanvasWidth = 842;
// The starting width and height of a new element. A shape keeps it, while a label is fitted to its
// text right after it is made.
constexpr int kDesignerShapeSize = 65;
constexpr int kDesignerBoxForm = 2; // "Rectangulo" of the line forms

// A label that carries its design element with it. The second base is what designElementOf() looks
// for to tell elements from other widgets.
class DesignLabelWidget : public QLabel, public DesignElementHolder {
public:
    using QLabel::QLabel;
};

// A line or box as the designer shows it: a rectangle outline in the
// element's colour (the printed form is chosen in its properties).
class DesignShapeWidget : public QWidget, public DesignElementHolder {
public:
    using QWidget::QWidget;
    int penWidth = 1;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QPen(ColorDeTexto(element.fontColor, QColor(Qt::blue)), penWidth));
        // One pixel is taken off because an outline is drawn one pixel beyond the rectangle's
        // width and height. A 65 pixel shape thus gets its right edge at pixel 64, inside the
        // widget.
        const QRect r = rect().adjusted(0, 0, -1, -1);
        // The form the label prints (an empty one is a vertical line).
        switch (element.dbField.trimmed().isEmpty() ? 0 : element.choice()) {
        // Form 0 is a vertical line and form 1 a horizontal one, both through the middle of the
        // widget, so the rest of its area serves for grabbing it with the mouse.
        case 0:
            p.drawLine(r.center().x(), r.top(), r.center().x(), r.bottom());
            break;
        case 1:
            p.drawLine(r.left(), r.center().y(), r.right(), r.center().y());
            break;
        case 3:
            p.drawEllipse(r);
            break;
        default:
            p.drawRect(r);
            break;
        }
    }
};

// The drawing surface: the dot grid, the A5 frame and, for a horizontal
// design, the guides of the round lid stickers.
class DesignCanvas : public QWidget {
public:
    // The canvas keeps a pointer to the designer because its drawing depends on the frame and the
    // orientation chosen there.
    explicit DesignCanvas(TFEtiDiseno* designer)
        : QWidget(designer)
        , m_designer(designer)
    {
        setObjectName(QStringLiteral("Cuadroa5"));
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(ColorDeBgr(0x000080));
        // The dots are 8 pixels apart and cover the whole canvas. They are drawn first, so the
        // frame and the guides lie over them.
        for (int y = 0; y < height(); y += 8)
            for (int x = 0; x < width(); x += 8)
                p.drawPoint(x, y);
        const QRect frame = m_designer->frameRect();
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(frame.adjusted(0, 0, -1, -1));
        // Index 0 is the horizontal design. The two sticker outlines have no meaning on a vertical
        // one.
        if (m_designer->COrientacion->currentIndex() == 0) {
            p.setPen(QPen(ColorDeBgr(0x0000F0), 2));
            // The offsets and sizes of both guides are repeated in layOutCanvas(), which centres
            // the captions over them; change them in both places.
            p.drawEllipse(QRect(frame.topLeft() + QPoint(38, 90), QSize(361, 375)));
            p.drawEllipse(QRect(frame.topLeft() + QPoint(428, 105), QSize(317, 324)));
        }
    }

private:
    TFEtiDiseno* m_designer;
};

// Gives each kind of label its own background so that the kinds can be told apart on the canvas.
// Other kinds stay transparent.
QColor designBackground(ElementKind k)
{
    switch (k) {
    case ElementKind::Literal:
        return ColorDeBgr(0xF6EDEB);
    case ElementKind::DataField:
        return ColorDeBgr(0x00FFFF);
    case ElementKind::MedicationList:
        return ColorDeBgr(0xC0C0C0);
    case ElementKind::Picture:
        return ColorDeBgr(0xFFFF00);
    default:
        return Qt::transparent;
    }
}

} // namespace

// Returns null for a null widget or one that holds no element, which makes it the test for whether
// a widget belongs to the design. The cast must be dynamic because the holder is a separate base,
// not a QWidget.
DesignElement* designElementOf(QWidget* w)
{
    auto* h = dynamic_cast<DesignElementHolder*>(w);
    return h ? &h->element : nullptr;
}

// Builds the window, connects its commands and ends with an empty design. The functions for files,
// questions, messages and test prints are members, so a caller can replace them after
// construction.
TFEtiDiseno::TFEtiDiseno(TDM* dm, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("FEtiDiseno"));
    setWindowTitle(QString::fromUtf8("Diseño etiquetas"));
    setSizeGripEnabled(true);

    eEtiCod = namedWidget<QLineEdit>(this, "eEtiCod");
    EEtiDesc = namedWidget<QLineEdit>(this, "EEtiDesc");
    COrientacion = namedWidget<QComboBox>(this, "COrientacion");
    COrientacion->addItems({QStringLiteral("Horizontal"), QStringLiteral("Vertical")});

    auto* head = new QHBoxLayout;
    head->addWidget(namedWidget<QLabel>(this, "LCodigo", QStringLiteral("CODIGO ")));
    head->addWidget(eEtiCod);
    head->addWidget(namedWidget<QLabel>(this, "LDescripcion", QStringLiteral("DESCRIPCION")));
    head->addWidget(EEtiDesc, 1);
    head->addWidget(namedWidget<QLabel>(this, "LOrientacion", QStringLiteral("ORIENTACION")));
    head->addWidget(COrientacion);

    // The tools: the pointer, then the five kinds of element.
    auto* tools = namedWidget<QToolBar>(this, "ToolBar1");
    // The position in both arrays is the number of the kind passed to chooseKind() and later
    // turned into an ElementKind. Hints, captions and enumeration must keep the same order.
    const char* hints[6] = {"",         "Literales",      "Campos de la base de datos", "Listas de medicamentos",
                            "Imagenes", "Cuadros - Rayas"};
    const char* captions[6] = {"\xE2\x86\x96", "Aa", "DB", "LS", "LO", "\xE2\x96\xA1"};
    for (int i = 0; i < 6; ++i) {
        auto* b = new QToolButton(tools);
        b->setObjectName(QStringLiteral("ToolButton%1").arg(i));
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setText(QString::fromUtf8(captions[i]));
        b->setToolTip(QString::fromUtf8(hints[i]));
        tools->addWidget(b);
        // The loop variable is captured by value, since the click comes long after the loop has
        // ended.
        connect(b, &QToolButton::clicked, this, [this, i] {
            if (i > 0)
                chooseKind(i);
        });
        kindButtons[size_t(i)] = b;
    }
    kindButtons[0]->setChecked(true);

    // The menus.
    menu = namedWidget<QMenuBar>(this, "MainMenu1");
    QMenu* label = menu->addMenu(QStringLiteral("Etiqueta"));
    label->setObjectName(QStringLiteral("Etiqueta1"));
    // Makes a menu entry with its object name, shortcut and action. An entry with a shortcut is
    // also added to the window itself, so that the keys work while its menu is closed.
    const auto item = [this](QMenu* m, const char* name, const QString& text, const QKeySequence& keys, auto slot) {
        QAction* a = m->addAction(text);
        a->setObjectName(QLatin1String(name));
        if (!keys.isEmpty()) {
            a->setShortcut(keys);
            a->setShortcutContext(Qt::WindowShortcut);
            addAction(a);
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    item(label, "Nuevo1", QStringLiteral("Nuevo"), QKeySequence(QStringLiteral("Ctrl+N")), [this] { Nuevo(); });
    item(label, "Abrir1", QStringLiteral("Abrir"), QKeySequence(QStringLiteral("Ctrl+O")), [this] { Abrir(); });
    item(label, "Guardar1", QStringLiteral("Guardar"), QKeySequence(QStringLiteral("Ctrl+S")), [this] { Guardar(); });
    item(label, "Eliminar1", QStringLiteral("Eliminar"), {}, [this] { Eliminar(); });
    item(label, "Importar1", QStringLiteral("Importar"), {}, [this] { Importar(); });
    item(label, "Exportar1", QStringLiteral("Exportar"), {}, [this] { Exportar(); });
    item(label, "VistaPreliminar1", QStringLiteral("Vista Preliminar"), QKeySequence(QStringLiteral("Ctrl+Alt+P")),
         [this] { TestLabel(true); });
    item(label, "Imprimir1", QStringLiteral("Imprimir"), QKeySequence(QStringLiteral("Ctrl+P")),
         [this] { TestLabel(false); });
    // Leaves through reject(), so the menu entry asks about unsaved changes in the same way as
    // closing the window.
    item(label, "Salir1", QStringLiteral("Salir"), {}, [this] { reject(); });
    QMenu* fields = menu->addMenu(QStringLiteral("Campos"));
    fields->setObjectName(QStringLiteral("Campos1"));
    const struct {
        const char* name;
        const char* caption;
    } kinds[5] = {{"Literales1", "Literales"},
                  {"BaseDatos1", "Base Datos"},
                  {"ListasMedicamentos1", "Listas de medicamentos"},
                  {"Imagenes1", "Imagenes"},
                  {"CuadrosRayas1", "Cuadros - Rayas"}};
    // Counts from 1 because kind 0 is the pointer; the captions start at 0, hence the i - 1.
    for (int i = 1; i <= 5; ++i)
        item(fields, kinds[i - 1].name, QLatin1String(kinds[i - 1].caption), {}, [this, i] { chooseKind(i); });

    // The context menu of an element. Its commands act on m_menuElement, which eventFilter() sets
    // just before the menu opens.
    CampoPro = new QMenu(this);
    CampoPro->setObjectName(QStringLiteral("CampoPro"));
    item(CampoPro, "Propiedades1", QStringLiteral("Propiedades"), {}, [this] {
        if (m_menuElement)
            openProperties(m_menuElement);
    });
    item(CampoPro, "Seleccionar1", QStringLiteral("Seleccionar"), {},
         [this] { SelectOnRunTime1->setSelectControl(m_menuElement); });
    // Deleting goes through deleteElement(), which also clears m_menuElement, so a later command
    // cannot reach the removed widget.
    item(CampoPro, "Borrar1", QStringLiteral("Borrar"), {}, [this] {
        if (m_menuElement)
            deleteElement(m_menuElement);
    });
    QMenu* order = CampoPro->addMenu(QStringLiteral("Control"));
    order->setObjectName(QStringLiteral("Control1"));
    item(order, "TraerAlFrente1", QStringLiteral("Traer al frente"), {}, [this] {
        if (m_menuElement) {
            m_menuElement->raise();
            ISave = true;
        }
    });
    item(order, "EnviarAlFondo1", QStringLiteral("Enviar al Fondo"), {}, [this] {
        if (m_menuElement) {
            m_menuElement->lower();
            ISave = true;
        }
    });

    // The canvas in a scroll area (a vertical frame is taller than the window).
    Cuadroa5Canvas = new DesignCanvas(this);
    Cuadroa5Canvas->installEventFilter(this);
    scroll = namedWidget<QScrollArea>(this, "ScrollBox");
    scroll->setWidget(Cuadroa5Canvas);
    // The canvas has a fixed size, set in layOutCanvas(). The area must scroll it and not stretch
    // it to the window.
    scroll->setWidgetResizable(false);
    scroll->installEventFilter(this);
    captionFront = namedWidget<QLabel>(Cuadroa5Canvas, "LPegatinaDelantera", QStringLiteral("PEGATINA DELANTERA"));
    captionBack = namedWidget<QLabel>(Cuadroa5Canvas, "LPegatinaTrasera", QStringLiteral("PEGATINA TRASERA"));
    for (QLabel* c : {captionFront, captionBack}) {
        QFont f = c->font();
        f.setBold(true);
        c->setFont(f);
        c->adjustSize();
        setWidgetTag(c, 1);
    }
    TTNoBorrar = namedWidget<QLabel>(Cuadroa5Canvas, "TTNoBorrar", QStringLiteral("--- No Borrar --"));
    TTNoBorrar->hide();

    SelectOnRunTime1 = new TSelectOnRunTime(Cuadroa5Canvas);
    SelectOnRunTime1->setObjectName(QStringLiteral("SelectOnRunTime1"));
    SelectOnRunTime1->setActive(true);
    SelectOnRunTime1->setMarkers3D(true);
    SelectOnRunTime1->onCanResize = [](QWidget*) { return true; };
    // A press with a kind chosen makes a new element instead of dragging.
    SelectOnRunTime1->onBeforeSelect = [this](QWidget*) { return m_kind == 0; };
    // A drag or a grab marker's resize is a change to the design like any
    // other: Guardar stores it and closing asks about it.
    connect(SelectOnRunTime1, &TSelectOnRunTime::controlChanged, this, [this](QWidget* w) {
        syncGeometry(w);
        ISave = true;
    });

    auto* main = new QVBoxLayout(this);
    main->setMenuBar(menu);
    main->addLayout(head);
    main->addWidget(tools);
    main->addWidget(scroll, 1);
    // The fields and the viewport are watched too, so that Shift or Ctrl with an arrow key moves
    // the selected element even while one of them has the focus.
    for (QWidget* w : std::initializer_list<QWidget*>{eEtiCod, EEtiDesc, COrientacion, scroll->viewport()})
        w->installEventFilter(this);

    // The code is turned to capitals when the field is left. setText() does not emit textEdited,
    // so this step by itself does not mark the design as changed.
    connect(eEtiCod, &QLineEdit::editingFinished, this, [this] { eEtiCod->setText(eEtiCod->text().toUpper()); });
    // textEdited comes from the user's typing alone. Filling the fields from load() or resetNew()
    // therefore does not set ISave.
    connect(eEtiCod, &QLineEdit::textEdited, this, [this] { ISave = true; });
    connect(EEtiDesc, &QLineEdit::textEdited, this, [this] { ISave = true; });
    // activated is sent for the user's choice and not for setCurrentIndex(), so loading a design
    // does not run setOrientation() and mark it as changed.
    connect(COrientacion, &QComboBox::activated, this, [this](int i) { setOrientation(i); });

    // The outside world, as the program has it.
    chooseFile = [this](bool save) {
        const QString filter = QStringLiteral("Fichero Configuracion Etiquetas (*.eti)");
        if (!save)
            return askOpenFileName(this, QString(), programFolder(), filter);
        QString f = askSaveFileName(this, QString(), programFolder(), filter);
        // The extension is added just when the name has none: "caja" becomes "caja.eti", while
        // "caja.txt" is kept as typed.
        if (!f.isEmpty() && QFileInfo(f).suffix().isEmpty())
            f += QStringLiteral(".eti");
        return f;
    };
    confirm = [](const QString& q) { return Confirmar(q) == kAnswerYes; };
    showError = [](const QString& m) { MensajeError(m); };
    showWarning = [](const QString& m) { MensajeAviso(m); };
    // The list is shown modally, so the id is known on return; -1 means that no row was picked.
    pickDesign = [this](const std::vector<StoredDesign>& rows) {
        return ShowDlgSelecionLista(rows, QStringLiteral("CODIGO"), QStringLiteral("DESCRIPCION"), true, this);
    };
    // Prints by id, that is, from the stored design and not from the canvas. TestLabel() therefore
    // stores pending changes before it calls this.
    printTest = [this](int designId, bool preview) {
        if (!m_dm)
            return;
        PrinterOutput out(this);
        DispatchHooks hooks;
        hooks.warn = [this](const QString& m) { showWarning(m); };
        // Override cursors form a stack, so each call with true needs one with false, or the wait
        // cursor would remain.
        hooks.busy = [](bool on) {
            if (on)
                QApplication::setOverrideCursor(Qt::WaitCursor);
            else
                QApplication::restoreOverrideCursor();
        };
        LabelDispatcher d(*m_dm, out, hooks);
        d.ImprimirDisenoRecarga(1, designId, preview);
    };

    formCreated();
    resize(kDesignerCanvasWidth + 40, 720);
    // Has to come last: it clears the fields, the selection and the canvas, all of which must
    // exist by now.
    resetNew();
}

TFEtiDiseno::~TFEtiDiseno()
{
    // The fields give up their focus while the children are taken down,
    // after the designer's own part is gone: their handlers must not run.
    for (QObject* field : std::initializer_list<QObject*>{eEtiCod, EEtiDesc, COrientacion})
        field->disconnect(this);
}

// The frame in canvas coordinates. Its corner is fixed and its size follows the orientation, so it
// is worked out on each call and not kept.
QRect TFEtiDiseno::frameRect() const
{
    return QRect(kDesignerFrameCorner, designFrameSize(COrientacion->currentIndex()));
}

// The list holds guarded pointers, which turn null when a widget is destroyed elsewhere. Such
// entries are skipped, so callers get living widgets in the order in which they were made.
QList<QWidget*> TFEtiDiseno::elements() const
{
    QList<QWidget*> out;
    for (const QPointer<QWidget>& w : m_elements)
        if (w)
            out << w.data();
    return out;
}

QWidget* TFEtiDiseno::element(const QString& name) const
{
    for (QWidget* w : elements())
        if (w->objectName() == name)
            return w;
    return nullptr;
}

// Puts the window's contents together as a design. Place and size come from the stored elements
// and not from the widgets, so callers that need the present geometry run syncGeometry() over the
// elements first.
LabelDesign TFEtiDiseno::design() const
{
    LabelDesign d;
    d.id = Current_Etiqueta;
    d.code = eEtiCod->text().trimmed();
    d.description = EEtiDesc->text().trimmed();
    d.orientation = COrientacion->currentIndex();
    // The pointer needs no check here, because makeWidget() alone fills the list and both widget
    // classes it makes hold an element.
    for (QWidget* w : elements())
        d.elements.push_back(*designElementOf(w));
    // The stamps from the last load or save travel with the design, so that the save can compare
    // the rows with what was read.
    d.storedAsRead = m_storedAsRead;
    d.shownAsRead = m_shownAsRead;
    return d;
}

void TFEtiDiseno::layOutCanvas()
{
    const QRect frame = frameRect();
    // The canvas is at least 681 pixels high and leaves 40 below the frame. A frame ending at 600
    // gives 681, one ending at 1200 gives 1240.
    Cuadroa5Canvas->setFixedSize(kDesignerCanvasWidth, std::max(681, frame.bottom() + 40));
    const bool horizontal = COrientacion->currentIndex() == 0;
    // Centres the caption over the first guide and ends it 2 pixels above. The middle lies at 38 +
    // 180 = 218, so a caption 120 wide and 16 high goes to (158, 72) in the frame.
    captionFront->move(frame.topLeft()
                       + QPoint(38 + 361 / 2 - captionFront->width() / 2, 90 - captionFront->height() - 2));
    captionBack->move(frame.topLeft()
                      + QPoint(428 + 317 / 2 - captionBack->width() / 2, 105 - captionBack->height() - 2));
    captionFront->setVisible(horizontal);
    captionBack->setVisible(horizontal);
    Cuadroa5Canvas->update();
}

// Sets the orientation and marks the design as changed, even when the index is the same. Code that
// wants an unchanged design must clear ISave after this call, as resetNew() does.
void TFEtiDiseno::setOrientation(int index)
{
    if (COrientacion->currentIndex() != index)
        COrientacion->setCurrentIndex(index);
    ISave = true;
    layOutCanvas();
    eEtiCod->setFocus();
}

// Arms the next press on the canvas to create an element of this kind. The selection is dropped
// first, so no grab markers are left on an earlier element.
void TFEtiDiseno::chooseKind(int tag)
{
    SelectOnRunTime1->setSelectControl(nullptr);
    m_kind = tag;
    if (tag >= 1 && tag <= 5)
        kindButtons[size_t(tag)]->setChecked(true);
}

// Brings the widget in line with its element: place and size for any kind, then text, font,
// alignment and colours for labels. It reads the element and does not change it.
void TFEtiDiseno::showElement(QWidget* w)
{
    const DesignElement& e = *designElementOf(w);
    const QRect frame = frameRect();
    // A stored size may be negative or zero. The widget gets the absolute value and at least one
    // pixel, so -40 shows as 40 and 0 as 1.
    w->setGeometry(frame.x() + e.left, frame.y() + e.top, std::max(1, std::abs(e.width)),
                   std::max(1, std::abs(e.height)));
    if (auto* shape = dynamic_cast<DesignShapeWidget*>(w)) {
        shape->update();
        return;
    }
    // The cast needs no check: makeWidget() creates these two classes, and shapes have already
    // returned.
    auto* label = static_cast<DesignLabelWidget*>(w);
    label->setText(e.lit);
    // Shown in the free face that prints for the design's face.
    QFont f(substituteFamily(e.fontName.isEmpty() ? QStringLiteral("Arial") : e.fontName));
    f.setPointSize(std::max(1, e.font.value_or(8)));
    f.setBold(e.bold);
    label->setFont(f);
    // The stored text is read as 1 right, 2 centred and anything else left. Text that is not a
    // number converts to 0 and so is left.
    const int a = e.alignment.trimmed().toInt();
    label->setAlignment((a == 1 ? Qt::AlignRight : a == 2 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, designBackground(e.kind()));
    p.setColor(QPalette::WindowText, ColorDeTexto(e.fontColor, QColor(Qt::black)));
    label->setPalette(p);
    label->setAutoFillBackground(true);
    label->setToolTip(e.otros);
}

// Takes the widget's place back into the element, relative to the frame. A widget at canvas x 138
// gives left 100. Sizes come back as shown, so a stored width of -40 is 40 after this.
void TFEtiDiseno::syncGeometry(QWidget* w)
{
    DesignElement* e = designElementOf(w);
    if (!e)
        return;
    const QRect frame = frameRect();
    e->left = w->x() - frame.x();
    e->top = w->y() - frame.y();
    e->width = w->width();
    e->height = w->height();
}

// The one place where element widgets are made, for new and loaded elements alike. The element is
// copied into the widget, and from then on that copy is the design's data.
QWidget* TFEtiDiseno::makeWidget(const DesignElement& e)
{
    QWidget* w = nullptr;
    if (e.kind() == ElementKind::Shape) {
        auto* s = new DesignShapeWidget(Cuadroa5Canvas);
        // Lets the elements and the grid behind a shape show through the space inside its outline.
        s->setAttribute(Qt::WA_TranslucentBackground);
        s->element = e;
        w = s;
    } else {
        auto* l = new DesignLabelWidget(Cuadroa5Canvas);
        l->element = e;
        w = l;
    }
    // The name is what element() searches by and what createElement() checks to avoid giving a
    // name twice.
    w->setObjectName(e.name);
    w->setContextMenuPolicy(Qt::DefaultContextMenu);
    // Without this filter the element could not be selected, given a context menu or used as the
    // place for a new element.
    w->installEventFilter(this);
    m_elements << QPointer<QWidget>(w);
    showElement(w);
    w->show();
    // A later element lies above the earlier ones, so a loaded design is stacked in the order of
    // its list.
    w->raise();
    return w;
}

// Makes an element at a canvas point, selects it and returns to the pointer, so one choice of a
// tool gives one element.
QWidget* TFEtiDiseno::createElement(ElementKind kind, const QPoint& canvasPos)
{
    // The test covers any child object of the window and not just the elements, so a new element
    // cannot share a name with a field or button either.
    const QString name = nextElementName(kind, m_counter,
                                         [this](const QString& n) { return findChild<QObject*>(n) != nullptr; });
    const QRect frame = frameRect();
    // The point pressed is turned into frame coordinates: a press at canvas (138, 190) gives left
    // 100 and top 100.
    DesignElement e = newElement(kind, name, canvasPos.x() - frame.x(), canvasPos.y() - frame.y(), kDesignerShapeSize,
                                 kDesignerShapeSize);
    // Drawn as it prints: the square tool's box prints as a box, and a list
    // prints the blister's medication until another list is chosen.
    if (kind == ElementKind::Shape)
        e.dbField = QString::number(kDesignerBoxForm);
    else if (kind == ElementKind::MedicationList)
        e.dbField = QStringLiteral("0");
    QWidget* w = makeWidget(e);
    if (auto* l = dynamic_cast<DesignLabelWidget*>(w)) {
        // A label keeps the size of its placeholder text.
        l->adjustSize();
        // adjustSize() changes the widget alone, so the new size has to be carried back into the
        // element.
        syncGeometry(l);
    }
    m_kind = 0;
    kindButtons[0]->setChecked(true);
    ISave = true;
    SelectOnRunTime1->setSelectControl(w);
    return w;
}

// Drops the selection before the widget goes, whichever element is selected, so the selector is
// not left working on a deleted one.
void TFEtiDiseno::deleteElement(QWidget* w)
{
    if (SelectOnRunTime1->selectControl())
        SelectOnRunTime1->setSelectControl(nullptr);
    // Must come before the delete: afterwards the guarded pointer in the list is null and no
    // longer equals w.
    m_elements.removeAll(QPointer<QWidget>(w));
    if (m_menuElement == w)
        m_menuElement = nullptr;
    delete w;
    ISave = true;
}

void TFEtiDiseno::openProperties(QWidget* w)
{
    DesignElement* e = designElementOf(w);
    if (!e)
        return;
    // The dialog has to open with the place and size on the screen, which may differ from the
    // element's.
    syncGeometry(w);
    // The dialog works on this copy, so the element keeps its values unless the dialog is
    // accepted.
    ElementProperties record = propertiesOf(*e);
    TFPropiedades dlg(e->kind(), record, this);
    if (dlg.exec() == QDialog::Accepted) {
        applyProperties(*e, record);
        if (auto* s = dynamic_cast<DesignShapeWidget*>(w))
            s->penWidth = std::max(1, record.fontSize);
        showElement(w);
    }
    ISave = true;
}

// Shift with an arrow key moves the selected element by one pixel and Ctrl resizes it by one. The
// return value tells eventFilter() whether the key was used; false lets the key go on to its
// field.
bool TFEtiDiseno::moveByKey(int key, Qt::KeyboardModifiers mods)
{
    QWidget* w = SelectOnRunTime1->selectControl();
    if (!w || !designElementOf(w))
        return false;
    if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down)
        return false;
    const bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier;
    // Plain arrow keys are left alone, so they still move the cursor in the text fields and scroll
    // the canvas.
    if (!shift && !ctrl)
        return false;
    const int dx = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : 0;
    const int dy = key == Qt::Key_Up ? -1 : key == Qt::Key_Down ? 1 : 0;
    QRect r = w->geometry();
    if (shift)
        r.translate(dx, dy);
    // The two are separate tests, so Shift and Ctrl together do both: with the right arrow, an
    // element at x 50 and 65 wide goes to x 51 and 66 wide. The size stops at one pixel.
    if (ctrl) {
        r.setWidth(std::max(1, r.width() + dx));
        r.setHeight(std::max(1, r.height() + dy));
    }
    w->setGeometry(r);
    syncGeometry(w);
    // Moved or resized from the keyboard: the same change as with the mouse.
    ISave = true;
    return true;
}

// Takes the events of the canvas, the elements and the fields. Keys come first, then presses on
// the canvas, then those on an element; whatever is not used goes on to the base class.
bool TFEtiDiseno::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    if (t == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        // The key acts on the selected element, whichever watched widget received it.
        if (moveByKey(ke->key(), ke->modifiers()))
            return true;
        return TQorvDlgForm::eventFilter(watched, event);
    }
    auto* w = qobject_cast<QWidget*>(watched);
    if (watched == Cuadroa5Canvas && t == QEvent::MouseButtonPress) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        // With a tool chosen the press creates an element; with the pointer, a press on empty
        // canvas drops the selection.
        if (m_kind > 0)
            createElement(ElementKind(m_kind), pos);
        else
            SelectOnRunTime1->setSelectControl(nullptr);
        return true;
    }
    if (w && designElementOf(w)) {
        if (t == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (m_kind > 0) {
                // The new element belongs to the canvas, never to the element pressed.
                createElement(ElementKind(m_kind), w->mapTo(Cuadroa5Canvas, me->position().toPoint()));
                return true;
            }
            // The press that selects an element also starts its drag, so it can be moved without a
            // second click. The right button selects without dragging.
            if (SelectOnRunTime1->selectControl() != w) {
                SelectOnRunTime1->setSelectControl(w);
                if (me->button() == Qt::LeftButton)
                    SelectOnRunTime1->beginDrag(me->globalPosition().toPoint());
            }
            // Not passed on to the canvas, whose press drops the selection.
            return true;
        }
        if (t == QEvent::MouseButtonRelease) {
            ISave = true;
            // The release is not consumed, so it still reaches the widget.
            return false;
        }
        if (t == QEvent::ContextMenu) {
            // Set before the menu opens, because popup() returns at once and the commands read
            // this pointer later.
            m_menuElement = w;
            CampoPro->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
    }
    return TQorvDlgForm::eventFilter(watched, event);
}

// --- Commands ----------------------------------------------------------------------

bool TFEtiDiseno::validate()
{
    // Without a database nothing can be checked or stored, so the answer is false and no message
    // is shown.
    if (!m_dm)
        return false;
    // The id goes along with the code and the description, so the check knows which stored design
    // is being edited; it is -1 for one not yet stored.
    const DesignCheck c = ValidarDisenoEtiqueta(m_dm->mainDb(), eEtiCod->text().trimmed(), EEtiDesc->text().trimmed(),
                                                Current_Etiqueta);
    if (c.ok)
        return true;
    // After the message the focus goes to the field named by the check: the description if that is
    // the cause, the code otherwise.
    showError(c.message);
    (c.field == DesignCheck::Field::Description ? EEtiDesc : eEtiCod)->setFocus();
    return false;
}

// Validates, synchronises the geometry and writes the design. True means that it is stored; false
// tells callers such as askToSave() and TestLabel() to stop.
bool TFEtiDiseno::store()
{
    if (!validate())
        return false;
    for (QWidget* w : elements())
        syncGeometry(w);
    LabelDesign d = design();
    try {
        GuardarDisenoEtiqueta(m_dm->mainDb(), d);
    } catch (const RowEditRefused& r) {
        // Nothing was written: the design is shown as it stands now, or,
        // deleted elsewhere, the window starts afresh as after "Eliminar".
        showWarning(r.message());
        // The id is kept aside because LimpiarDiseno() sets Current_Etiqueta to -1.
        const int id = Current_Etiqueta;
        LimpiarDiseno();
        // The order of the test matters: for a deleted design load() is not tried at all. If the
        // design cannot be loaded again, the window starts empty too.
        if (r.deleted() || !load(id))
            resetNew();
        HayEtiqueta = true;
        ISave = false;
        // The window now shows the stored design and not the user's changes, so the caller must
        // not go on as if those had been saved.
        return false;
    } catch (const DatabaseError& e) {
        // The canvas and ISave are left as they are after a database error, so the user can try to
        // save again.
        LogWrite(QStringLiteral(": LABEL: design not saved: ") + e.text());
        showError(Lng(QStringLiteral("ERR_ETI_NO_GUARDADA"), QStringLiteral("NO SE HA GUARDADO EL DISEÑO DE ETIQUETA"))
                  + u'\n' + e.text());
        return false;
    }
    // The id and both stamps are taken back from the design after the save. Without the id, saving
    // a new design again would still pass -1.
    Current_Etiqueta = d.id;
    m_storedAsRead = d.storedAsRead;
    m_shownAsRead = d.shownAsRead;
    ISave = false;
    return true;
}

// The gate before commands that replace the design. True means go on: nothing was changed, the
// user declined to save, or the save worked. False, after a failed save, keeps the design on
// screen.
bool TFEtiDiseno::askToSave()
{
    if (!ISave)
        return true;
    if (confirm(Lng(QStringLiteral("QST_GUARDAR_ETIQUETA"),
                    QString::fromUtf8("¿QUIERES GUARDAR EL DISEÑO DE LA ETIQUETA ACTUAL?"))))
        return store();
    return true;
}

// Removes the elements and forgets the stored design, but leaves the code, description and
// orientation to the caller. HayEtiqueta is false until the caller sets it again.
void TFEtiDiseno::LimpiarDiseno()
{
    HayEtiqueta = false;
    Current_Etiqueta = -1;
    m_storedAsRead.clear();
    m_shownAsRead.clear();
    // The selection goes first, so the selector does not hold an element while it is being
    // deleted.
    SelectOnRunTime1->setSelectControl(nullptr);
    // The loop walks a copy of plain pointers, so deleting the widgets does not disturb the list
    // being walked.
    const QList<QWidget*> all = elements();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        delete *it;
    m_elements.clear();
    m_menuElement = nullptr;
}

void TFEtiDiseno::resetNew()
{
    LimpiarDiseno();
    eEtiCod->clear();
    EEtiDesc->clear();
    // This call marks the design as changed, so ISave is cleared after it; the other way round,
    // closing an empty window would ask to save.
    setOrientation(0);
    HayEtiqueta = true;
    ISave = false;
}

void TFEtiDiseno::Nuevo()
{
    if (!askToSave())
        return;
    resetNew();
}

// Adds a stored design to a window that LimpiarDiseno() has already emptied. False means that the
// design was not found, and then the fields and the canvas are untouched.
bool TFEtiDiseno::load(int id)
{
    QStringList skipped;
    const std::optional<LabelDesign> d = CargarDisenoEtiqueta(m_dm->mainDb(), id, &skipped);
    // Rows that were skipped are logged before the result is tested, so the log has them even when
    // no design comes back.
    if (!skipped.isEmpty())
        LogWrite(
            QStringLiteral(": LABEL: design %1: rows not drawn: %2").arg(id).arg(skipped.join(QStringLiteral(", "))));
    if (!d)
        return false;
    Current_Etiqueta = id;
    // Any orientation other than 1 is taken as horizontal. It has to be set before the elements
    // are made, because their place depends on the frame.
    COrientacion->setCurrentIndex(d->orientation == 1 ? 1 : 0);
    layOutCanvas();
    // Each element is selected as it is made, so the last one stays selected.
    for (const DesignElement& e : d->elements)
        SelectOnRunTime1->setSelectControl(makeWidget(e));
    eEtiCod->setText(d->code);
    EEtiDesc->setText(d->description);
    // A save checks the rows against these: the stored ones as read, and
    // the design as the window shows it, so that a save with nothing
    // changed writes nothing.
    for (QWidget* w : elements())
        syncGeometry(w);
    m_storedAsRead = d->storedAsRead;
    // The stamp must come after the geometry has been synchronised. A stored width of -40 has
    // become 40 by then, and an earlier stamp would make that look like a change by the user.
    m_shownAsRead = designStamp(design());
    return true;
}

void TFEtiDiseno::Abrir()
{
    // The question comes first, so unsaved work is stored or given up before the canvas is
    // cleared.
    if (!askToSave() || !m_dm)
        return;
    LimpiarDiseno();
    const std::vector<StoredDesign> rows = listDesigns(m_dm->mainDb());
    if (!rows.empty()) {
        const int id = pickDesign(rows);
        // An id below 0 means that nothing was picked, and the canvas stays empty.
        if (id >= 0)
            load(id);
    }
    HayEtiqueta = true;
    ISave = false;
    eEtiCod->setFocus();
}

void TFEtiDiseno::Guardar()
{
    // Without changes nothing is sent to the database.
    if (ISave)
        store();
}

void TFEtiDiseno::Eliminar()
{
    // A design that was never stored has no row to delete.
    if (Current_Etiqueta == -1 || !m_dm)
        return;
    QSqlDatabase db = m_dm->mainDb();
    // The code is read from the database and not from the field, which the user may have edited
    // since. The checks below must be about the design that will be deleted.
    const QString code = storedDesignCode(db, Current_Etiqueta);
    // A design in use as one of the pharmacy's templates is refused outright, before any question
    // is asked.
    if (isPharmacyTemplate(code, LabelSettings::fromPreferences().PEtiquetas)) {
        showError(Lng(QStringLiteral("ERR_ETI_UTILIZADO"),
                      QString::fromUtf8("EL DISEÑO DE ETIQUETA  ESTA SIENDO UTILIZANDO EN LA ACTUALIDAD")));
        return;
    }
    QString question = Lng(QStringLiteral("QST_ELIMINAR_ETIQUETA"),
                           QString::fromUtf8("¿ESTA SEGURO QUE QUIERE ELIMINAR EL DISEÑO DE ETIQUETA?"));
    // Patients whose template names it would print no label afterwards.
    if (const int n = patientsUsingDesign(db, code); n > 0)
        question += u'\n'
            + Lng(QStringLiteral("QST_ELIMINAR_ETIQUETA_PACIENTES"),
                  QStringLiteral("%1 PACIENTES LA TIENEN COMO PLANTILLA Y NO IMPRIMIRAN ETIQUETA"))
                  .arg(n);
    if (!confirm(question))
        return;
    try {
        EliminarDisenoEtiqueta(db, Current_Etiqueta);
    } catch (const DatabaseError& e) {
        // The design stays on screen after a failed delete, since resetNew() is not reached.
        showError(e.text());
        return;
    }
    resetNew();
}

void TFEtiDiseno::Importar()
{
    if (!askToSave() || !m_dm)
        return;
    LimpiarDiseno();
    eEtiCod->clear();
    EEtiDesc->clear();
    setOrientation(0);
    HayEtiqueta = true;
    // The window is now an empty, unchanged design, so leaving the file dialog without a choice
    // needs no further clearing.
    ISave = false;
    const QString path = chooseFile(false);
    if (path.isEmpty())
        return;
    QString error;
    QStringList notes;
    // The import writes to the database and returns the new design's id, or a negative number with
    // the reason in error. The canvas is then filled by load(), the same way as for a stored
    // design.
    const int id = ImportarDisenoEtiqueta(m_dm->mainDb(), path, QString(), QString(), 0, &error, &notes);
    if (id < 0) {
        showError(error);
        return;
    }
    load(id);
    if (!notes.isEmpty())
        showWarning(notes.join(u'\n'));
    HayEtiqueta = true;
    // An imported design counts as changed, so "Guardar" runs and closing the window asks about
    // it. This must follow load() and the clearing above.
    ISave = true;
}

void TFEtiDiseno::Exportar()
{
    HayEtiqueta = true;
    const QString path = chooseFile(true);
    if (path.isEmpty())
        return;
    // The file is written from the window and not from the database, so changes not yet saved are
    // exported too. Hence the geometry is brought up to date first.
    for (QWidget* w : elements())
        syncGeometry(w);
    QString error;
    if (!ExportarDisenoEtiqueta(path, design().elements, &error))
        showError(error);
}

void TFEtiDiseno::TestLabel(bool preview)
{
    if (!validate())
        return;
    // The test prints from the stored design, so one that is new or changed is saved first. If the
    // save fails, nothing is printed.
    if (ISave || Current_Etiqueta < 0) {
        // A new design may be unmarked so far; marking it means that a failed save still leaves it
        // as a change to be asked about.
        ISave = true;
        if (!store())
            return;
    }
    printTest(Current_Etiqueta, preview);
}

void TFEtiDiseno::reject()
{
    // The window stays open in one case: the user wants to save and the save fails. Declining
    // closes it and drops the changes.
    if (HayEtiqueta && ISave
        && confirm(Lng(QStringLiteral("QST_GUARDAR_ETIQUETA"),
                       QString::fromUtf8("¿QUIERES GUARDAR EL DISEÑO DE LA ETIQUETA ACTUAL?")))
        && !store())
        return;
    TQorvDlgForm::reject();
}

} // namespace qorv::labels

#include "moc_LabelDesigner.cpp"
