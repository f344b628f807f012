/*
 * Lets the user change the medication lines of one load on a copy and stores the result at the
 * end. ModificarCargaManual reads the copy, runs the dialog on it and saves it if the dialog was
 * accepted; on cancel the copy is dropped. Inside the dialog, m_clave is the key of the line on
 * display, and GuardarLineaMostrada writes the widgets back to that line before another one is
 * shown or the dialog is accepted. While the code itself moves the list's selection it sets
 * m_cambiandoFila, so that filaElegida does not take the move for a user's choice.
 */
#include "validation/ui/DlgModBlisterRedondo.h"

#include "app/ui/GridColumns.h"
#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "data/DataModule.h"
#include "rules/SharedUtils.h"
#include "settings/Preferences.h"
#include "validation/ui/BlisterDrawing.h"
#include "validation/ui/DlgNuevoMedicamento.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qorv {

namespace {

// The default text is read as UTF-8, which accented literals such as "AÑADIR" need.
QString txtEditor(const char* key, const char* def)
{
    return Lng(QLatin1String(key), QString::fromUtf8(def));
}

// Gives the letter that starts the boxes' object names: box 5 is "D5" for type 0, "C5" for type 1
// and "B5" for any other type.
QString prefijoCajas(int tipoBlister)
{
    if (tipoBlister == 0)
        return QStringLiteral("D");
    return tipoBlister == 1 ? QStringLiteral("C") : QStringLiteral("B");
}

// Makes a bold label for a read-only value; its text can be selected with the mouse and copied.
QLabel* valorEditor(QWidget* parent, const char* name)
{
    auto* l = namedWidget<QLabel>(parent, name);
    l->setStyleSheet(QStringLiteral("font-weight: bold;"));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long name or posology wraps in the column the editor gives it; it
    // never widens the editor past a laptop's screen.
    l->setWordWrap(true);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->setMinimumWidth(160);
    return l;
}

} // namespace

// The dialog edits the caller's copy in place, so the copy must outlive it and the caller decides
// whether to save it. Without a pill source the pill stays hidden, and without an add function
// Anadir does nothing.
TDlgModBlisterRedondo::TDlgModBlisterRedondo(CopiaCarga& copia, int tipoBlister, AddMedicine anadir, QWidget* parent,
                                             GuidePillSource pills)
    : TQorvDlgForm(parent)
    , m_copia(copia)
    , m_anadir(std::move(anadir))
    , m_pills(std::move(pills))
{
    setObjectName(QStringLiteral("DlgModBlisterRedondo"));
    setWindowTitle(QStringLiteral("Modificacion de Cargas"));
    resize(1340, 720);

    DBGrid1 = namedWidget<QTableWidget>(this, "DBGrid1");
    DBGrid1->setColumnCount(2);
    DBGrid1->horizontalHeader()->setVisible(false);
    DBGrid1->verticalHeader()->setVisible(false);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setMinimumWidth(340);
    // The code as wide as it reads, the name taking what is left.
    fitGridColumns(DBGrid1, 1);

    dibujo = namedWidget<BlisterDrawing>(this, "dibujo");
    // Type 0 is drawn round. The others are drawn square with the days in rows, type 1 from the
    // back and the rest from the front.
    if (tipoBlister == 0) {
        dibujo->setView(BlisterDrawing::View::Round);
    } else {
        dibujo->setView(BlisterDrawing::View::Square);
        dibujo->setSquareLayout(BlisterDrawing::SquareLayout::DaysInRows);
        dibujo->setSide(tipoBlister == 1 ? BlisterDrawing::Side::Back : BlisterDrawing::Side::Front);
    }
    dibujo->setMinimumSize(520, 520);
    // The boxes lie on the drawing without a layout, so the filter has to place them again when
    // the drawing is shown or resized.
    dibujo->installEventFilter(this);
    const QString prefijo = prefijoCajas(tipoBlister);
    for (int n = 1; n <= 28; ++n) {
        auto* caja = new QLineEdit(dibujo);
        caja->setObjectName(prefijo + QString::number(n));
        caja->setAlignment(Qt::AlignCenter);
        caja->setFixedWidth(34);
        caja->setMaxLength(3);
        caja->setContextMenuPolicy(Qt::CustomContextMenu);
        caja->setAccessibleName(txtEditor("CAPTION_ALVEOLO", "ALVEOLO") + u' ' + QString::number(n));
        // The format is checked when the user leaves the box or presses Enter, not at each key, so
        // a half-typed value brings no message. The total below does follow each change.
        connect(caja, &QLineEdit::editingFinished, this, [this, caja] { comprobarCaja(caja); });
        connect(caja, &QLineEdit::textChanged, this, [this] { refrescarTotal(); });
        connect(caja, &QWidget::customContextMenuRequested, this, [this, caja, n](const QPoint& p) {
            QMenu menu(caja);
            QAction* mas = menu.addAction(QStringLiteral("+1"));
            QAction* menos = menu.addAction(QStringLiteral("- 1"));
            // The menu gives null when it is closed without a choice; that matches neither action
            // and the cell stays as it was.
            QAction* elegida = menu.exec(caja->mapToGlobal(p));
            if (elegida == mas)
                Sumar(n, 1);
            else if (elegida == menos)
                Sumar(n, -1);
        });
        // Cell n is kept at index n - 1. leerCajas and ponerCajas rely on this order to match the
        // positions in the dose list.
        m_cajas[size_t(n - 1)] = caja;
    }
    // The reminder device's blister, and a single-take load, on the round page.
    if (tipoBlister == 0 && m_copia.dispositivo)
        dibujo->setPicture(deviceBlisterPicture());
    // A double-click on the first box of the round blister adds one.
    if (tipoBlister == 0)
        m_cajas[0]->installEventFilter(this);

    LPastilla = namedWidget<QLabel>(this, "LPastilla");
    LPastilla->setFixedSize(80, 80);
    LPastilla->setAlignment(Qt::AlignCenter);
    LPorcion = valorEditor(this, "LPorcion");
    LTotal = valorEditor(this, "LTotal");

    LSPD = namedWidget<QCheckBox>(this, "LSPD", QStringLiteral("SPD"));
    Ltoma5 = namedWidget<QCheckBox>(this, "Ltoma5", txtEditor("CAPTION_TOMA_EXTRA", "TOMA EXTRA"));
    LIDMedicamento = valorEditor(this, "LIDMedicamento");
    LMEDICAMENTO = valorEditor(this, "LMEDICAMENTO");
    LDescripcion = namedWidget<QLineEdit>(this, "LDescripcion");
    LDescripcion->setMaxLength(100);
    LLOTE = valorEditor(this, "LLOTE");
    LCADUCIDAD = valorEditor(this, "LCADUCIDAD");
    LNSerie = valorEditor(this, "LNSerie");
    LIdMedicamentoR = valorEditor(this, "LIdMedicamentoR");
    LmedicamentoR = valorEditor(this, "LmedicamentoR");
    LPosologia = namedWidget<QLineEdit>(this, "LPosologia");
    LPosologia->setMaxLength(250);
    LInventario = valorEditor(this, "LInventario");

    auto* detalle = new QGridLayout;
    int fila = 0;
    // Adds one row of caption and value and moves fila on, so the order of the calls below is the
    // order on screen.
    auto par = [&](const char* key, const char* def, QWidget* w) {
        detalle->addWidget(new QLabel(txtEditor(key, def), this), fila, 0);
        detalle->addWidget(w, fila++, 1);
    };
    detalle->addWidget(LSPD, fila, 0);
    detalle->addWidget(Ltoma5, fila++, 1);
    par("CAPTION_CN_TRATAMIENTO", "CN TRATAMIENTO", LIDMedicamento);
    par("CAPTION_MEDICAMENTO", "MEDICAMENTO", LMEDICAMENTO);
    par("CAPTION_DESCRIPCION", "DESCRIPCION", LDescripcion);
    par("CAPTION_LOTE", "LOTE", LLOTE);
    par("CAPTION_CADUCIDAD", "CADUCIDAD", LCADUCIDAD);
    par("CAPTION_NSERIE", "Nº SERIE", LNSerie);
    par("CAPTION_CN_REAL", "CN REAL", LIdMedicamentoR);
    par("CAPTION_MEDICAMENTO", "MEDICAMENTO", LmedicamentoR);
    par("CAPTION_POSOLOGIA", "POSOLOGIA", LPosologia);
    par("CAPTION_INVENTARIO", "INVENTARIO", LInventario);
    if (tipoBlister == 0) {
        // The round blister carries the pill in its centre, the portion
        // above it and the cell total below it.
        for (QWidget* w : std::initializer_list<QWidget*>{LPastilla, LPorcion, LTotal})
            w->setParent(dibujo);
        LPorcion->setAlignment(Qt::AlignCenter);
        LTotal->setAlignment(Qt::AlignCenter);
        LTotal->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16pt;"));
    } else {
        // On the square blister these three go into the details column under a layout. Their
        // parent is then not the drawing, which is how colocarCajas knows not to move them.
        auto* pastilla = new QHBoxLayout;
        pastilla->addWidget(LPastilla);
        auto* pt = new QVBoxLayout;
        pt->addWidget(LPorcion);
        pt->addWidget(LTotal);
        pastilla->addLayout(pt);
        pastilla->addStretch();
        detalle->addLayout(pastilla, fila++, 0, 1, 2);
    }
    // The row after the last one takes the spare height, so the details stay together at the top.
    detalle->setRowStretch(fila, 1);

    BBorrar = formButton("BBorrar", txtEditor("CAPTION_BORRAR", "BORRAR"));
    BAnadir = formButton("BAnadir", txtEditor("CAPTION_ANADIR", "AÑADIR"));
    BAceptar = formButton("BAceptar", txtEditor("CAPTION_ACEPTAR", "ACEPTAR"));
    BCancelar = formButton("BCancelar", txtEditor("CAPTION_CANCELAR", "CANCELAR"));
    auto* cuerpo = new QHBoxLayout;
    // The list shares the width with the drawing: a medication's whole name
    // reads in it.
    cuerpo->addWidget(DBGrid1, 1);
    cuerpo->addWidget(dibujo, 1);
    cuerpo->addLayout(detalle);
    auto* botones = new QHBoxLayout;
    botones->addWidget(BBorrar);
    botones->addWidget(BAnadir);
    botones->addStretch();
    botones->addWidget(BAceptar);
    botones->addWidget(BCancelar);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(cuerpo, 1);
    lay->addLayout(botones);

    connect(BBorrar, &QPushButton::clicked, this, [this] { Borrar(); });
    connect(BAnadir, &QPushButton::clicked, this, [this] { Anadir(); });
    connect(BAceptar, &QPushButton::clicked, this, [this] { Aceptar(); });
    // Cancel rejects without writing the shown line back, and ModificarCargaManual then saves
    // nothing.
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(DBGrid1, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) { filaElegida(row); });
    // A click on the line already shown shows it again as kept, dropping
    // the edits not kept yet.
    connect(DBGrid1, &QTableWidget::cellClicked, this, [this](int row, int) {
        // By the time of the click the row change has already been handled. If it was refused, the
        // current row is the old one again and the clicked row does not match, so the edits that
        // caused the refusal stay in the boxes.
        if (row == filaDe(m_clave) && row == DBGrid1->currentRow())
            ui_MostrarLinea(m_clave);
    });

    llenarLista();
    if (!m_copia.lineas.empty()) {
        // The first line is selected with the flag set and then shown directly, because at this
        // point the widgets hold no line that could be written back.
        m_cambiandoFila = true;
        DBGrid1->setCurrentCell(0, 0);
        m_cambiandoFila = false;
        ui_MostrarLinea(m_copia.lineas.front().clave);
    }
    formCreated();
}

// Rebuilds the list with row i showing line i of the copy. filaDe and filaElegida depend on that
// match, so the list must not be sorted on its own.
void TDlgModBlisterRedondo::llenarLista()
{
    // Changing the rows can move the current cell; with signals blocked, filaElegida does not run
    // in the middle of the rebuild.
    const QSignalBlocker b(DBGrid1);
    DBGrid1->setRowCount(int(m_copia.lineas.size()));
    for (int i = 0; i < int(m_copia.lineas.size()); ++i) {
        const LineaEdicion& l = m_copia.lineas[size_t(i)];
        // Red marks a line to be deleted and green one added in this session. Purple for Toma5 is
        // set last and wins over both, so a deleted Toma5 line shows purple.
        QColor color = Qt::black;
        if (l.accion == LineaEdicion::Borrar)
            color = Qt::red;
        else if (l.accion == LineaEdicion::Anadir)
            color = QColor(0, 128, 0);
        if (l.Toma5)
            color = QColor(128, 0, 128);
        const QStringList celdas{QString::number(l.IDMedicamentoP), l.MedicamentoP};
        for (int c = 0; c < 2; ++c) {
            auto* item = new QTableWidgetItem(celdas.at(c));
            item->setForeground(color);
            item->setData(Qt::UserRole, l.clave);
            DBGrid1->setItem(i, c, item);
        }
    }
}

// Finds the list row of a line's key, or -1 when the copy has no such line.
int TDlgModBlisterRedondo::filaDe(int clave) const
{
    for (int i = 0; i < int(m_copia.lineas.size()); ++i)
        if (m_copia.lineas[size_t(i)].clave == clave)
            return i;
    return -1;
}

bool TDlgModBlisterRedondo::eventFilter(QObject* o, QEvent* e)
{
    // The event is not consumed here; the drawing still handles it after the boxes are placed.
    if (o == dibujo && (e->type() == QEvent::Resize || e->type() == QEvent::Show))
        colocarCajas();
    if (o == m_cajas[0] && e->type() == QEvent::MouseButtonDblClick) {
        // The double-click is consumed, so the box does not also select its text. The filter is
        // installed on this box for the round blister alone.
        Sumar(1, 1);
        return true;
    }
    return TQorvDlgForm::eventFilter(o, e);
}

void TDlgModBlisterRedondo::colocarCajas()
{
    // The three centre widgets are children of the drawing on the round blister only. The pill
    // takes 40 pixels above and below the centre, the portion ends at 42 above it and the total
    // starts at 42 below, so they do not overlap.
    if (LTotal->parent() == dibujo) {
        const QPoint c = dibujo->rect().center();
        LPastilla->move(c.x() - LPastilla->width() / 2, c.y() - LPastilla->height() / 2);
        LPorcion->setGeometry(c.x() - 40, c.y() - 62, 80, 20);
        LTotal->setGeometry(c.x() - 40, c.y() + 42, 80, 26);
    }
    for (int n = 1; n <= 28; ++n) {
        QLineEdit* caja = m_cajas[size_t(n - 1)];
        const QRectF r = dibujo->cellRect(n);
        // A cell that the current view does not draw has an empty rectangle, and its box is
        // hidden. The box still counts in leerCajas and in the total.
        caja->setVisible(!r.isEmpty());
        if (r.isEmpty())
            continue;
        const QSize s = caja->sizeHint();
        // Half of the 34 pixel width is 17, which centres the box on its cell.
        caja->setGeometry(int(r.center().x() - 17), int(r.center().y() - s.height() / 2), 34, s.height());
    }
}

// Joins the 28 boxes into the dose list, a blank box counting as 0 and a semicolon closing each
// value. Boxes "1", blank and "2" begin the list as "1;0;2;".
QString TDlgModBlisterRedondo::leerCajas() const
{
    QString out;
    for (QLineEdit* c : m_cajas) {
        const QString t = c->text().trimmed();
        out += (t.isEmpty() ? QStringLiteral("0") : t) + u';';
    }
    return out;
}

// Reverse of leerCajas: "1;0;2;" fills the boxes with "1", blank and "2". Positions missing from a
// shorter list are left blank, as are all boxes of a deleted line, and anything past the 28th
// value is not read.
void TDlgModBlisterRedondo::ponerCajas(const QString& dosis, bool borrada)
{
    const QStringList v = dosis.split(u';');
    for (int n = 1; n <= 28; ++n) {
        QString t = borrada || n > v.size() ? QString() : v.at(n - 1).trimmed();
        if (t == QLatin1String("0"))
            t.clear();
        m_cajas[size_t(n - 1)]->setText(t);
    }
    // Setting a box to the text it already has sends no change signal, so the total is computed
    // here in any case.
    refrescarTotal();
}

// Adds up the boxes that hold a valid value and skips the others, so the total stays usable while
// a box is being typed in.
void TDlgModBlisterRedondo::refrescarTotal()
{
    int total = 0;
    for (QLineEdit* c : m_cajas) {
        int v = 0;
        if (CeldaValida(c->text(), &v))
            total += v;
    }
    LTotal->setText(QString::number(total));
}

// Tells whether the box holds a valid value; if not, it warns and puts the user back in the box
// with the text selected.
bool TDlgModBlisterRedondo::comprobarCaja(QLineEdit* caja)
{
    if (CeldaValida(caja->text()))
        return true;
    // Opening the message takes the focus from the box, which can report the end of editing again.
    // The flag keeps that second call from opening another message, while the box still counts as
    // wrong.
    if (m_avisando)
        return false;
    m_avisando = true;
    MensajeError(txtEditor("ERR_FECHA_FORMATO", "EL FORMATO ES INCORRECTO"));
    caja->setFocus();
    caja->selectAll();
    m_avisando = false;
    return false;
}

// Adds cambio to cell n, counted from 1. A cell that cannot be read starts from 0.
void TDlgModBlisterRedondo::Sumar(int n, int cambio)
{
    QLineEdit* caja = m_cajas[size_t(n - 1)];
    int v = 0;
    if (!CeldaValida(caja->text(), &v))
        v = 0;
    // The result stays between 0 and 99 and a 0 is shown as blank: 99 plus 1 stays 99, and 1 minus
    // 1 leaves the box empty.
    v = qBound(0, v + cambio, 99);
    caja->setText(v == 0 ? QString() : QString::number(v));
    refrescarTotal();
}

// Fills the widgets from the stored line and makes it the shown one. Edits still in the widgets
// are lost, so a caller that wants to keep them must run GuardarLineaMostrada first. A key that is
// not in the copy changes nothing.
void TDlgModBlisterRedondo::ui_MostrarLinea(int clave)
{
    const LineaEdicion* l = m_copia.linea(clave);
    if (!l)
        return;
    m_clave = clave;
    const Fraction p = l->porcion();
    // A whole unit leaves the label empty; other portions are shown as a ratio.
    LPorcion->setText(p == Fraction::whole() ? QString() : p.ratioText());
    const GuidePill pill = m_pills ? m_pills(l->IdMedicamentoR) : GuidePill{};
    LPastilla->setPixmap(pill.picture.isNull() ? QPixmap()
                                               : QPixmap::fromImage(pill.picture).scaled(76, 76, Qt::KeepAspectRatio));
    // Visibility depends on the known shape and not on the picture, so the label can be visible
    // with no image in it.
    LPastilla->setVisible(pill.knownShape);
    LSPD->setChecked(l->spd);
    Ltoma5->setChecked(l->Toma5);
    LIDMedicamento->setText(QString::number(l->idMedicamento));
    LMEDICAMENTO->setText(l->Medicamento);
    LDescripcion->setText(l->Descripcion);
    // Five asterisks as the lot, and 31/12/2500 as the expiry below, are treated as no value and
    // shown blank.
    LLOTE->setText(l->lote == QLatin1String("*****") ? QString() : l->lote);
    const QDate cad = l->Caducidad.toDate();
    LCADUCIDAD->setText(!cad.isValid() || cad == QDate(2500, 12, 31) ? QString()
                                                                     : cad.toString(QStringLiteral("dd/MM/yyyy")));
    LNSerie->setText(l->NSerie);
    LIdMedicamentoR->setText(QString::number(l->IdMedicamentoR));
    LmedicamentoR->setText(l->IDMedicamentoP != l->idMedicamento ? l->MedicamentoP : l->Medicamento);
    if (l->idInventario > 0) {
        // A line tied to an inventory that is not in the copy's stock table shows 0; a line with
        // no inventory shows nothing.
        const auto it = m_copia.stock.find(l->idInventario);
        LInventario->setText(QString::number(it == m_copia.stock.end() ? 0.0 : it->second));
    } else {
        LInventario->clear();
    }
    const bool borrada = l->accion == LineaEdicion::Borrar;
    // A deleted line shows blank, disabled boxes, but its stored Dosis is not touched.
    ponerCajas(l->Dosis, borrada);
    for (QWidget* w : std::initializer_list<QWidget*>{LSPD, Ltoma5, LDescripcion, LPosologia, BBorrar})
        w->setEnabled(!borrada);
    for (QLineEdit* c : m_cajas)
        c->setEnabled(!borrada);
    LPosologia->setText(l->Posologia);
}

// Writes the widgets back to the shown line. True means the caller may go on, also when there is
// no line or it is marked as deleted and so has nothing to write; false means the user has been
// told why and must stay on this line.
bool TDlgModBlisterRedondo::GuardarLineaMostrada()
{
    LineaEdicion* l = m_copia.linea(m_clave);
    if (!l || l->accion == LineaEdicion::Borrar)
        return true;
    // Stops at the first wrong box, which then has the focus, so the user gets one message at a
    // time.
    for (QLineEdit* c : m_cajas)
        if (!comprobarCaja(c))
            return false;
    const QString dosis = leerCajas();
    // Stock is checked with the new doses before anything is stored, so a refusal leaves the line
    // as it was.
    const StockCheck s = ComprobarStockLinea(m_copia, m_clave, dosis, LSPD->isChecked());
    if (!s.cabe) {
        MensajeAviso(TextoStockInsuficiente());
        return false;
    }
    l->Dosis = dosis;
    // With SPD ticked, the quantity becomes the sum of the doses, or 0 if that sum is negative;
    // doses of 1, 0 and 2 give 3. Without SPD the quantity is left alone.
    if (LSPD->isChecked())
        l->Cantidad = std::max(0, SumaLista(dosis, nullptr));
    l->Posologia = LPosologia->text();
    l->Descripcion = LDescripcion->text();
    l->spd = LSPD->isChecked();
    l->Toma5 = Ltoma5->isChecked();
    return true;
}

void TDlgModBlisterRedondo::filaElegida(int fila)
{
    // Leaves out the moves made by the code itself and the row -1 that the table reports when no
    // cell is current.
    if (m_cambiandoFila || fila < 0 || fila >= int(m_copia.lineas.size()))
        return;
    const int clave = m_copia.lineas[size_t(fila)].clave;
    if (clave == m_clave) {
        ui_MostrarLinea(clave);
        return;
    }
    if (!GuardarLineaMostrada()) {
        // The edited line stays shown and selected.
        m_cambiandoFila = true;
        // The table has already moved to the new row, so the selection is put back; the flag stops
        // this from calling the method again.
        DBGrid1->setCurrentCell(filaDe(m_clave), 0);
        m_cambiandoFila = false;
        return;
    }
    // The line just stored may have changed its Toma5 mark, and with it its colour, so the list is
    // rebuilt before the new row is selected.
    llenarLista();
    m_cambiandoFila = true;
    DBGrid1->setCurrentCell(fila, 0);
    m_cambiandoFila = false;
    ui_MostrarLinea(clave);
}

// Deletes the shown line after asking. A line added in this session leaves the copy at once, while
// one that was already in the load is only marked.
void TDlgModBlisterRedondo::Borrar()
{
    LineaEdicion* l = m_copia.linea(m_clave);
    if (!l || l->accion == LineaEdicion::Borrar)
        return;
    if (Confirmar(txtEditor("QST_ELIMINAR_MEDICAMENTO", "¿ESTA SEGURO QUE QUIERE ELIMINAR EL MEDICAMENTO?"))
        != kAnswerYes)
        return;
    if (l->accion == LineaEdicion::Anadir) {
        // A line added in this editor and deleted again was never stored.
        const int fila = filaDe(m_clave);
        // After the erase, l no longer points to a valid line; this branch works with fila and
        // returns without using it.
        m_copia.lineas.erase(m_copia.lineas.begin() + fila);
        llenarLista();
        if (!m_copia.lineas.empty()) {
            // The line that moved into the gap is shown next, or the new last one: of three lines,
            // deleting row 0 shows row 0 again and deleting row 2 shows row 1.
            const int nueva = std::min(fila, int(m_copia.lineas.size()) - 1);
            m_cambiandoFila = true;
            DBGrid1->setCurrentCell(nueva, 0);
            m_cambiandoFila = false;
            ui_MostrarLinea(m_copia.lineas[size_t(nueva)].clave);
        } else {
            // With no lines left, the key goes back to 0 and the boxes are blanked.
            m_clave = 0;
            ponerCajas(QString(), true);
        }
        return;
    }
    // The marked line stays in the list and in the copy, so that GuardarModificacionManual can see
    // what has to be deleted.
    l->accion = LineaEdicion::Borrar;
    llenarLista();
    ui_MostrarLinea(m_clave);
}

void TDlgModBlisterRedondo::Anadir()
{
    // The shown line is stored first because the new one will replace it in the widgets. If it is
    // refused, the add dialog does not open.
    if (!m_anadir || !GuardarLineaMostrada())
        return;
    std::optional<LineaEdicion> nueva = m_anadir(this);
    if (!nueva)
        return;
    // The copy gives the new line its key, and the list has to be rebuilt before that line's row
    // can be selected.
    const int clave = m_copia.anadir(std::move(*nueva));
    llenarLista();
    m_cambiandoFila = true;
    DBGrid1->setCurrentCell(filaDe(clave), 0);
    m_cambiandoFila = false;
    ui_MostrarLinea(clave);
}

// Closes the dialog if the shown line can be stored; otherwise it stays open for the user to
// correct it. The database is not written here.
void TDlgModBlisterRedondo::Aceptar()
{
    if (!GuardarLineaMostrada())
        return;
    accept();
}

// Returns true just when the changes were saved. Cancelling, a load not found, no changes and a
// failed save all give false.
bool ModificarCargaManual(TDM& dm, int idRecarga, int tipoBlister, const QString& pais, int iDatMedOb,
                          const QString& titulo, TDispenser* escaner, QWidget* parent)
{
    std::optional<CopiaCarga> copia = LeerCopiaCarga(dm, idRecarga);
    if (!copia) {
        MensajeAviso(txtEditor("WRN_RECARGA_NO_ENCONTRADA", "NO SE HA ENCONTRADO LA ROSSETA SOLICITADA"));
        return false;
    }
    // A load marked as returned is not opened for editing, and no message is shown.
    if (copia->retornada)
        return false;
    NuevoMedicamentoAjustes ajustes;
    ajustes.pais = pais;
    ajustes.iDatMedOb = iDatMedOb;
    ajustes.pacienteConStock = copia->gestionaStock;
    const int idPaciente = copia->idPaciente;
    // The add function keeps a reference to dm, which is valid because the editor lives no longer
    // than this call. A cancelled add dialog gives no line, and Anadir then leaves the copy alone.
    TDlgModBlisterRedondo editor(
        *copia, tipoBlister,
        [&dm, idPaciente, ajustes, escaner](QWidget* p) -> std::optional<LineaEdicion> {
            TDlgNuevoMedicamento dlg(dm, idPaciente, ajustes, escaner, p);
            if (dlg.exec() != QDialog::Accepted)
                return std::nullopt;
            return dlg.linea();
        },
        parent);
    if (!titulo.isEmpty())
        editor.setWindowTitle(titulo);
    if (editor.exec() != QDialog::Accepted)
        return false;
    QString mensaje;
    // With nothing changed no message appears. A refusal is shown as a warning and a failure as an
    // error, both with the text the save call put in mensaje.
    switch (GuardarModificacionManual(dm, *copia, &mensaje)) {
    case ManualSaveOutcome::Saved:
        MensajeInformacion(txtEditor("MSG_CARGA_MODIFICADA", "CARGA MODIFICADA CORRECTAMENTE"));
        return true;
    case ManualSaveOutcome::NothingChanged:
        return false;
    case ManualSaveOutcome::Refused:
        MensajeAviso(mensaje);
        return false;
    case ManualSaveOutcome::Failed:
        MensajeError(mensaje);
        return false;
    }
    return false;
}

} // namespace qorv

#include "moc_DlgModBlisterRedondo.cpp"
