#include "validation/ui/BlisterViewPanel.h"
#include "app/ui/FormCaptions.h"
#include "app/ui/FormStrings.h"
#include "app/ui/GridColumns.h"

#include "data/Layouts.h"

#include "base/Language.h"
#include "catalogue/PillPicture.h"
#include "rules/SharedUtils.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace qorv {

namespace {

// The pill pictures of a grid's picture column, drawn once per medication
// and fraction.
class PillDelegate : public QStyledItemDelegate {
public:
    PillDelegate(MemTable* tabla, int escala, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_tabla(tabla)
        , m_escala(escala)
    {
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (m_tabla->field(index.column()).name.compare(QLatin1String("MedDibu"), Qt::CaseInsensitive) != 0) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        p->fillRect(option.rect, Qt::white);
        const int id = m_tabla->value(index.row(), QStringLiteral("IDMedicamento")).toInt();
        const double cantidad = m_tabla->value(index.row(), QStringLiteral("Cantidad")).toDouble();
        const int tipo = TipoFraccion(cantidad);
        const auto key = std::make_pair(id, tipo);
        auto it = m_cache.find(key);
        if (it == m_cache.end())
            it = m_cache.emplace(key, ImagenPastilla(id, cantidad, m_escala)).first;
        if (it->second.isNull())
            return;
        const QImage img = it->second.scaled(option.rect.size() - QSize(4, 4), Qt::KeepAspectRatio,
                                             Qt::SmoothTransformation);
        p->drawImage(option.rect.center() - QPoint(img.width() / 2, img.height() / 2), img);
    }

private:
    MemTable* m_tabla;
    int m_escala;
    mutable std::map<std::pair<int, int>, QImage> m_cache;
};

class ListModel : public MemTableModel {
public:
    using MemTableModel::MemTableModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The pill's picture is drawn 84 wide: its column is as wide.
        if (role == Qt::SizeHintRole && index.isValid() && index.column() < table()->fieldCount()
            && table()->field(index.column()).name == QLatin1String("MedDibu"))
            return QSize(84, 30);
        return MemTableModel::data(index, role);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section < table()->fieldCount()) {
            const QString n = table()->field(section).name;
            if (n == QLatin1String("MedDibu"))
                return QString();
            if (n == QLatin1String("IDMedicamento"))
                return shownColumnTitle(this, QStringLiteral("ID"));
            if (n == QLatin1String("Descripcion"))
                return shownColumnTitle(this, QStringLiteral("Descripción"));
            if (n == QLatin1String("Cantidad"))
                return shownColumnTitle(this, QStringLiteral("Cant."));
            return shownColumnTitle(this, MemTableModel::headerData(section, orientation, role).toString());
        }
        return MemTableModel::headerData(section, orientation, role);
    }
};

// The medication of the load outside the blister (an inhaler, drops): the
// captions of the labels' list of it.
class OtrosModel : public MemTableModel {
public:
    using MemTableModel::MemTableModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section < table()->fieldCount()) {
            const QString n = table()->field(section).name;
            if (n.compare(QLatin1String("medicamento"), Qt::CaseInsensitive) == 0)
                return shownColumnTitle(this, QStringLiteral("MEDICAMENTO"));
            if (n.compare(QLatin1String("descripcion"), Qt::CaseInsensitive) == 0)
                return shownColumnTitle(this, QStringLiteral("DESCRIPCIÓN"));
            if (n.compare(QLatin1String("posologia"), Qt::CaseInsensitive) == 0)
                return shownColumnTitle(this, QStringLiteral("POSOLOGÍA"));
        }
        return MemTableModel::headerData(section, orientation, role);
    }
};

void ocultarColumnas(QTableView* grid, const MemTable& t, const QStringList& visibles, bool ajustar = true)
{
    for (int c = 0; c < t.fieldCount(); ++c)
        grid->setColumnHidden(c, !visibles.contains(t.field(c).name));
    // Every title whole, the name taking what the others leave: all of it
    // that it needs, a description beside it giving way.
    if (ajustar)
        fitGridColumns(grid, t.fieldIndex(QStringLiteral("Medicamento")), true);
}

// The cell's list names each medicine with what follows its name in the
// load and gives its description beside it: together longer than a line
// holds beside the blister's picture. The short columns take what they
// show, the two long ones share the rest by what each holds, and each row
// grows to the lines its longer text needs, so both read whole.
class ListaEnVariasLineas : public QObject {
public:
    ListaEnVariasLineas(QTableView* grid, int nombre, int descripcion)
        : QObject(grid)
        , m_grid(grid)
        , m_nombre(nombre)
        , m_descripcion(descripcion)
    {
        grid->setWordWrap(true);
        grid->horizontalHeader()->setStretchLastSection(false);
        for (int c = 0; c < grid->horizontalHeader()->count(); ++c)
            grid->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Interactive);
        grid->viewport()->installEventFilter(this);
        const auto luego = [this] {
            QMetaObject::invokeMethod(
                this, [this] { ajustar(); }, Qt::QueuedConnection);
        };
        connect(grid->model(), &QAbstractItemModel::modelReset, this, luego);
        connect(grid->model(), &QAbstractItemModel::rowsInserted, this, luego);
        connect(grid->model(), &QAbstractItemModel::dataChanged, this, luego);
        showCutTextsOnHover(grid);
    }

    void ajustar()
    {
        if (m_ajustando)
            return;
        m_ajustando = true;
        QHeaderView* cabecera = m_grid->horizontalHeader();
        QAbstractItemModel* m = m_grid->model();
        // The item view sets a cell's text in from each side twice (the
        // text's own rectangle, then its layout) and the grid line takes a
        // pixel: measured with less, a name that just fits was cut.
        const int margen = 2 * (m_grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_grid) + 1);
        const QFontMetrics fm = m_grid->fontMetrics();
        const auto quiere = [&](int c) {
            int w = cabecera->sectionSizeHint(c);
            for (int r = 0; r < m->rowCount(); ++r)
                w = std::max(w, fm.horizontalAdvance(m->index(r, c).data().toString()) + 2 * margen + 1);
            return w;
        };
        int resto = m_grid->viewport()->width();
        for (int c = 0; c < cabecera->count(); ++c) {
            if (cabecera->isSectionHidden(c) || c == m_nombre || c == m_descripcion)
                continue;
            const int w = std::max(cabecera->sectionSizeHint(c),
                                   static_cast<const QAbstractItemView*>(m_grid)->sizeHintForColumn(c));
            cabecera->resizeSection(c, w);
            resto -= w;
        }
        const int qn = quiere(m_nombre), qd = quiere(m_descripcion);
        int wn = qn, wd = qd;
        if (qn + qd > resto) {
            wn = std::max(cabecera->sectionSizeHint(m_nombre), int(qint64(resto) * qn / std::max(1, qn + qd)));
            wd = std::max(cabecera->sectionSizeHint(m_descripcion), resto - wn);
        } else {
            wd = resto - wn;
        }
        cabecera->resizeSection(m_nombre, wn);
        cabecera->resizeSection(m_descripcion, wd);
        // Each row as tall as its longer text wrapped in its column.
        for (int r = 0; r < m->rowCount(); ++r) {
            int alto = m_grid->verticalHeader()->defaultSectionSize();
            for (int c : {m_nombre, m_descripcion}) {
                const QRect caja = fm.boundingRect(
                    QRect(0, 0, std::max(1, cabecera->sectionSize(c) - 2 * margen - 1), 100000), Qt::TextWordWrap,
                    m->index(r, c).data().toString());
                alto = std::max(alto, caja.height() + 2 * margen + 2);
            }
            m_grid->verticalHeader()->resizeSection(r, alto);
        }
        m_ajustado = m_grid->viewport()->width();
        m_ajustando = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_grid->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            && m_grid->viewport()->width() != m_ajustado)
            ajustar();
        return false;
    }

private:
    QTableView* m_grid;
    int m_nombre, m_descripcion;
    bool m_ajustando = false;
    int m_ajustado = -1;
};

// A list as tall as its rows, from its first row (a scroll bar beyond) to
// all of them: room the lists do not need stays below them, not inside an
// empty list while its neighbour hides a row behind a scroll bar. The three
// lists share what a 768-pixel screen leaves them, whatever the load holds.
void alturaPorFilas(QTableView* grid)
{
    const auto ajustar = [grid] {
        const int filas = grid->model() ? grid->model()->rowCount() : 0;
        const int fija = 2 * grid->frameWidth()
            + (grid->horizontalHeader()->isHidden() ? 0 : grid->horizontalHeader()->sizeHint().height());
        // The rows as tall as they are (a row of several lines included).
        QHeaderView* filasVista = grid->verticalHeader();
        const int fila = filasVista->defaultSectionSize();
        const int primera = filas > 0 ? filasVista->sectionSize(0) : 0;
        const int todas = filas > 0 ? filasVista->length() : fila;
        // A row of many lines (a weekly rule a day a line under a long
        // name) is not all owed room: the screen must keep its comments and
        // buttons on a laptop, and the list scrolls through the row.
        grid->setMinimumHeight(fija + std::clamp(primera, fila, 3 * fila));
        grid->setMaximumHeight(fija + todas + grid->horizontalScrollBar()->sizeHint().height());
    };
    grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ajustar();
    QObject::connect(grid->verticalHeader(), &QHeaderView::sectionResized, grid, ajustar);
    QObject::connect(grid->model(), &QAbstractItemModel::modelReset, grid, ajustar);
    QObject::connect(grid->model(), &QAbstractItemModel::rowsInserted, grid, ajustar);
    QObject::connect(grid->model(), &QAbstractItemModel::rowsRemoved, grid, ajustar);
}

QTableView* nuevoGrid(QWidget* parent, const char* name)
{
    auto* g = new QTableView(parent);
    g->setObjectName(QLatin1String(name));
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setVisible(false);
    g->verticalHeader()->setDefaultSectionSize(34);
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

} // namespace

MemTableModel* ModeloLista(MemTable* tabla, QObject* parent)
{
    return new ListModel(tabla, parent);
}

QAbstractItemDelegate* DelegadoPastilla(MemTable* tabla, int escala, QObject* parent)
{
    return new PillDelegate(tabla, escala, parent);
}

QImage ImagenPastilla(int idMedicamento, double cantidad, int escala)
{
    try {
        return DibujarMedicamento(idMedicamento, Qt::white, TipoFraccion(cantidad), escala, 0);
    } catch (...) {
        // A pill that cannot be drawn leaves the picture empty.
        return {};
    }
}

TBlisterView::TBlisterView(QWidget* parent)
    : QWidget(parent)
{
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    m_delante = new BlisterDrawing;
    m_delante->setObjectName(QStringLiteral("TPAdelante"));
    m_detras = new BlisterDrawing;
    m_detras->setObjectName(QStringLiteral("TPAtras"));
    m_detras->setSide(BlisterDrawing::Side::Back);
    PageControl1->addTab(m_delante, Lng("CAPTION_DELANTERA", "DELANTERA"));
    PageControl1->addTab(m_detras, Lng("CAPTION_TRASERA", "TRASERA"));

    ldia = new QLabel(this);
    ldia->setObjectName(QStringLiteral("ldia"));
    // The chosen cell's day and take: data, no caption.
    markDataField(ldia);
    ldia->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14pt; color: #4E689A;"));
    laviso = new QLabel(this);
    laviso->setObjectName(QStringLiteral("laviso"));
    laviso->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    laviso->setWordWrap(true);
    ImgPasti = new QLabel(this);
    ImgPasti->setObjectName(QStringLiteral("ImgPasti"));
    ImgPasti->setFixedSize(96, 56);
    ImgPasti->setAlignment(Qt::AlignCenter);
    lblBlister = new QLabel(Lng("CAPTION_MEDI_BLISTER", "MEDICACION INCLUIDA EN EL BLISTER"), this);
    lblBlister->setObjectName(QStringLiteral("lblBlister"));
    lblAlveolo = new QLabel(Lng("CAPTION_MEDI_ALVEOLO", "MEDICACION INCLUIDA EN EL ALVEOLO"), this);
    lblAlveolo->setObjectName(QStringLiteral("lblAlveolo"));
    lblOtros = new QLabel(Lng("CAPTION_ETI_TIT_NO_SPD", "MEDICACION NO INCLUIDA EN EL BLISTER"), this);
    lblOtros->setObjectName(QStringLiteral("lblOtros"));
    for (QLabel* l : {lblBlister, lblAlveolo, lblOtros})
        l->setStyleSheet(QStringLiteral("font-weight: bold; color: #4E689A;"));

    DBGridBlister = nuevoGrid(this, "DBGridBlister");
    DBGridAlveolo = nuevoGrid(this, "DBGridAlveolo");
    m_blister = ListaEmblistable(MemTable(), {});
    m_alveolo = ListaAlveolo(MemTable(), MemTable(), {});
    m_modeloBlister = ModeloLista(&m_blister, this);
    m_modeloAlveolo = ModeloLista(&m_alveolo, this);
    DBGridBlister->setModel(m_modeloBlister);
    DBGridAlveolo->setModel(m_modeloAlveolo);
    DBGridBlister->setItemDelegate(new PillDelegate(&m_blister, 2, this));
    DBGridAlveolo->setItemDelegate(new PillDelegate(&m_alveolo, 2, this));
    ocultarColumnas(DBGridBlister, m_blister,
                    {QStringLiteral("MedDibu"), QStringLiteral("Cantidad"), QStringLiteral("IDMedicamento"),
                     QStringLiteral("Medicamento")});
    ocultarColumnas(DBGridAlveolo, m_alveolo,
                    {QStringLiteral("MedDibu"), QStringLiteral("Cantidad"), QStringLiteral("IDMedicamento"),
                     QStringLiteral("Medicamento"), QStringLiteral("Descripcion")},
                    false);
    new ListaEnVariasLineas(DBGridAlveolo, m_alveolo.fieldIndex(QStringLiteral("Medicamento")),
                            m_alveolo.fieldIndex(QStringLiteral("Descripcion")));
    // The blister's list names each medicine whole too, over more lines
    // where the dialog leaves it less than a line.
    wrapGridTexts(DBGridBlister);
    // What goes in the bag beside the blister is checked as well: listed
    // whenever the load has some.
    DBGridOtros = nuevoGrid(this, "DBGridOtros");
    DBGridOtros->verticalHeader()->setDefaultSectionSize(24);
    CreateRECARGACDS(m_datos.otros);
    m_modeloOtros = new OtrosModel(&m_datos.otros, this);
    DBGridOtros->setModel(m_modeloOtros);
    wrapGridTexts(DBGridOtros);
    mostrarOtros();

    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, [this] { laviso->setVisible(!laviso->isVisible()); });

    auto* derecha = new QVBoxLayout;
    auto* cab = new QHBoxLayout;
    cab->addWidget(ImgPasti);
    auto* textos = new QVBoxLayout;
    textos->addWidget(ldia);
    textos->addWidget(laviso);
    cab->addLayout(textos, 1);
    derecha->addLayout(cab);
    derecha->addWidget(lblAlveolo);
    derecha->addWidget(DBGridAlveolo, 1);
    derecha->addWidget(lblBlister);
    derecha->addWidget(DBGridBlister, 1);
    derecha->addWidget(lblOtros);
    derecha->addWidget(DBGridOtros, 1);
    derecha->addStretch(0);
    for (QTableView* g : {DBGridAlveolo, DBGridBlister, DBGridOtros})
        alturaPorFilas(g);
    auto* main = new QHBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    // The lists wider than the drawing: a medication's name (50
    // characters) and code read whole beside the picture and the count,
    // and beside the description in the cell's list.
    main->addWidget(PageControl1, 1);
    main->addLayout(derecha, 2);

    for (BlisterDrawing* d : {m_delante, m_detras}) {
        connect(d, &BlisterDrawing::cellHovered, this, [this](int n) {
            if (m_paginas != BlisterPages::Calendar)
                UISeleccionarAlveolo(n, Origen::Anillo);
        });
        connect(d, &BlisterDrawing::cellClicked, this, [this](int n) {
            UISeleccionarAlveolo(n, m_paginas == BlisterPages::Calendar ? Origen::Calendario : Origen::Anillo);
        });
        connect(d, &BlisterDrawing::cellDoubleClicked, this, [this](int n) {
            UISeleccionarAlveolo(n, Origen::Etiqueta);
            emit detallePedido();
        });
    }
    connect(DBGridAlveolo, &QTableView::clicked, this, [this](const QModelIndex& i) { UIVerFilaAlveolo(i.row()); });
    connect(DBGridAlveolo, &QTableView::doubleClicked, this, [this] { emit detallePedido(); });
    connect(DBGridBlister, &QTableView::clicked, this, [this](const QModelIndex& i) { UIVerFilaBlister(i.row()); });
    setPaginas(BlisterPages::Ring28);
}

void TBlisterView::setPaginas(BlisterPages paginas)
{
    m_paginas = paginas;
    for (BlisterDrawing* d : {m_delante, m_detras}) {
        if (paginas == BlisterPages::Calendar) {
            d->setView(BlisterDrawing::View::Square);
            d->setSquareLayout(BlisterDrawing::SquareLayout::DaysInRows);
            d->setForm(m_datos.forma21() ? BlisterDrawing::Form::Cells21 : BlisterDrawing::Form::Cells28);
        } else {
            d->setView(BlisterDrawing::View::Round);
            d->setForm(paginas == BlisterPages::Ring21 ? BlisterDrawing::Form::Cells21 : BlisterDrawing::Form::Cells28);
        }
    }
    PageControl1->setCurrentIndex(0);
    pintarCeldas();
}

void TBlisterView::setImagenes(const BlisterPictures& imagenes)
{
    m_delante->setPicture(imagenes.delante.isEmpty() ? QImage() : CargarImagen(imagenes.delante));
    m_detras->setPicture(imagenes.detras.isEmpty() ? QImage() : CargarImagen(imagenes.detras));
}

void TBlisterView::setDiasTomas(const MemTable& diasTomas)
{
    m_diasTomas = diasTomas.clone();
    m_unaToma = true;
    QStringList dias;
    for (int d = 0; d < 7; ++d)
        dias << QString();
    // A single-take load has one cell a day: the drawing's day names give
    // way to the cell captions.
    m_delante->setDayNames(dias);
    m_detras->setDayNames(dias);
}

void TBlisterView::PresentarDatos(const ValidationData& datos, const DescriptionLookup& descripcion)
{
    m_datos.idRecarga = datos.idRecarga;
    m_datos.carga = datos.carga;
    m_datos.mostrada = datos.mostrada;
    m_datos.recarga = datos.recarga.clone();
    m_datos.otros = datos.otros.clone();
    m_datos.inventario = datos.inventario.clone();
    for (int n = 0; n <= 28; ++n)
        m_datos.celdas[n] = datos.celdas[n].clone();
    m_descripcion = descripcion;
    m_marcas = {};
    m_alveolo.emptyDataSet();
    m_modeloAlveolo->refresh();
    m_blister = ListaEmblistable(m_datos.recarga, m_datos.celdas);
    m_modeloBlister->refresh();
    columnaDibujo(DBGridBlister, m_blister);
    fitGridColumns(DBGridBlister, m_blister.fieldIndex(QStringLiteral("Medicamento")), true);
    mostrarOtros();
    DBGridBlister->clearSelection();
    ldia->clear();
    if (m_paginas != BlisterPages::Calendar)
        setPaginas(m_datos.forma21() ? BlisterPages::Ring21 : BlisterPages::Ring28);
    else
        setPaginas(BlisterPages::Calendar);
    UISeleccionarAlveolo(1, Origen::Anillo);
    // Cell 1 starts highlighted on every page, ring and calendar alike.
    for (BlisterDrawing* d : {m_delante, m_detras}) {
        d->setCellFill(1, m_paginas == BlisterPages::Calendar ? Qt::white : QColor(Qt::red));
        if (m_paginas == BlisterPages::Calendar)
            d->setCellOutline(1, Qt::red, 2);
    }
}

void TBlisterView::mostrarOtros()
{
    m_modeloOtros->refresh();
    static const QStringList shown{QStringLiteral("medicamento"), QStringLiteral("descripcion"),
                                   QStringLiteral("posologia")};
    // The name takes the room left; the description and posology as wide as
    // they read, as long as the name keeps its title.
    for (int c = 0; c < m_datos.otros.fieldCount(); ++c)
        DBGridOtros->setColumnHidden(c, !shown.contains(m_datos.otros.field(c).name, Qt::CaseInsensitive));
    fitGridColumns(DBGridOtros, m_datos.otros.fieldIndex(QStringLiteral("medicamento")));
    // A weekly rule in words runs long: it reads a day a line, whole.
    keepRuleDaysWhole(DBGridOtros, m_datos.otros.fieldIndex(QStringLiteral("posologia")));
    const bool some = m_datos.otros.rowCount() > 0;
    lblOtros->setVisible(some);
    DBGridOtros->setVisible(some);
}

void TBlisterView::UICargarRuleta()
{
    pintarCeldas();
}

void TBlisterView::pintarCeldas()
{
    const QString centro = TextoCuentaCentro(m_datos.celda(0));
    for (BlisterDrawing* d : {m_delante, m_detras}) {
        d->clearCells();
        for (int n = 1; n <= 28; ++n) {
            d->setCellText(n, TextoCuentaAlveolo(m_datos.celda(n)));
            d->setCellParts(n, PartesAlveolo(m_datos.celda(n)));
            d->setCellMarked(n, m_marcas[n]);
        }
        d->setCentreShown(!centro.isEmpty());
        d->setCellText(0, centro);
        d->setCellParts(0, PartesAlveolo(m_datos.celda(0)));
        d->setCellMarkShown(0, !centro.isEmpty());
        d->setCellMarked(0, m_marcas[0]);
        // The current cell.
        if (m_origen == Origen::Anillo && m_paginas != BlisterPages::Calendar)
            d->setCellFill(m_actual, Qt::red);
        else if (m_origen == Origen::Calendario && m_paginas == BlisterPages::Calendar)
            d->setCellOutline(m_actual, Qt::red, 2);
    }
}

void TBlisterView::UISeleccionarAlveolo(int alveolo, Origen origen)
{
    if (alveolo < 0 || alveolo > 28)
        return;
    m_actual = alveolo;
    m_origen = origen;
    if (alveolo < 1) {
        m_alveolo = ListaTomaExtra(m_datos.recarga, m_descripcion);
        ldia->setText(CaptionAlveolo(0));
    } else {
        m_alveolo = ListaAlveolo(m_datos.celda(alveolo), m_datos.recarga, m_descripcion);
        ldia->setText(CaptionAlveolo(alveolo, m_unaToma ? &m_diasTomas : nullptr));
    }
    m_modeloAlveolo->refresh();
    columnaDibujo(DBGridAlveolo, m_alveolo);
    pintarCeldas();
    if (!m_alveolo.isEmpty()) {
        DBGridAlveolo->selectRow(0);
        UIVerFilaAlveolo(0);
    } else {
        pararAviso();
        ImgPasti->clear();
    }
    emit alveoloSeleccionado(alveolo);
}

namespace {
// A medicine without a pill design is drawn as its white ground alone.
bool conTrazo(const QImage& pastilla)
{
    const QImage img = pastilla.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (qAlpha(p) > 0 && qGray(p) < 250)
                return true;
        }
    return false;
}
} // namespace

// The pill column shows only where a row of the list has a picture: an
// empty column beside the names would only take their room.
void TBlisterView::columnaDibujo(QTableView* grid, const MemTable& lista)
{
    const int c = lista.fieldIndex(QStringLiteral("MedDibu"));
    if (c < 0)
        return;
    bool alguno = false;
    for (int r = 0; r < lista.rowCount() && !alguno; ++r) {
        const int id = lista.value(r, QStringLiteral("IDMedicamento")).toInt();
        const double cantidad = lista.value(r, QStringLiteral("Cantidad")).toDouble();
        const auto clave = std::make_pair(id, TipoFraccion(cantidad));
        auto it = m_conDibujo.find(clave);
        if (it == m_conDibujo.end())
            it = m_conDibujo.emplace(clave, conTrazo(ImagenPastilla(id, cantidad, 2))).first;
        alguno = it->second;
    }
    if (grid->isColumnHidden(c) != !alguno)
        grid->setColumnHidden(c, !alguno);
}

void TBlisterView::pararAviso()
{
    Timer1->stop();
    laviso->clear();
    laviso->setVisible(true);
}

void TBlisterView::mostrarPastilla(int idMedicamento, double cantidad)
{
    ImgPasti->clear();
    const QImage img = ImagenPastilla(idMedicamento, cantidad, 1);
    if (!img.isNull())
        ImgPasti->setPixmap(
            QPixmap::fromImage(img.scaled(ImgPasti->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TBlisterView::UIVerFilaAlveolo(int fila)
{
    pararAviso();
    ImgPasti->clear();
    if (fila < 0 || fila >= m_alveolo.rowCount())
        return;
    const QString aviso = m_alveolo.value(fila, QStringLiteral("Laviso")).toString();
    laviso->setText(aviso);
    if (!aviso.isEmpty())
        Timer1->start();
    const int id = m_alveolo.value(fila, QStringLiteral("IDMedicamento")).toInt();
    UIVermedicamento(id, QStringLiteral("Idmedicamento"));
    mostrarPastilla(id, m_alveolo.value(fila, QStringLiteral("Cantidad")).toDouble());
}

void TBlisterView::UIVerFilaBlister(int fila)
{
    pararAviso();
    ImgPasti->clear();
    if (fila < 0 || fila >= m_blister.rowCount())
        return;
    const int id = m_blister.value(fila, QStringLiteral("IDMedicamento")).toInt();
    // A cell filled with another medication than the treatment line's is
    // marked for the line's medication.
    UIVermedicamento(id, QStringLiteral("IdmedicamentoOri"));
    mostrarPastilla(id, 1);
}

void TBlisterView::UIVermedicamento(int idMedicamento, const QString& campo)
{
    m_marcas = AlveolosConMedicamento(m_datos, idMedicamento, campo);
    if (campo.compare(QLatin1String("IdmedicamentoOri"), Qt::CaseInsensitive) == 0) {
        // Lines whose medication is the treatment's own carry no original
        // medication: they count as holding it.
        const std::array<bool, 29> propias = AlveolosConMedicamento(m_datos, idMedicamento,
                                                                    QStringLiteral("Idmedicamento"));
        for (int n = 0; n <= 28; ++n)
            m_marcas[n] = m_marcas[n] || propias[n];
    }
    for (BlisterDrawing* d : {m_delante, m_detras})
        for (int n = 0; n <= 28; ++n)
            d->setCellMarked(n, m_marcas[n]);
}

QString TBlisterView::caption() const
{
    return ldia->text();
}

std::array<bool, 29> TBlisterView::marcas() const
{
    return m_marcas;
}

QString TBlisterView::tituloAlveolo() const
{
    return lblAlveolo->text();
}

} // namespace qorv

#include "moc_BlisterViewPanel.cpp"
