/*
 * Holds three dialogs about a load: the detail of one blister cell, the validation of the load
 * cell by cell, and its signatures. The validation dialog shows the blister in a view, notes which
 * cells have been looked at, and opens the detail dialog either for the selected cell or as a walk
 * from cell to cell. In the walk the detail dialog's OP tells which way to go next. Two free
 * functions run the validation and signature dialogs modally and reduce the outcome to a bool.
 */
#include "validation/ui/ValidationDialogs.h"

#include "app/ui/GridColumns.h"
#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/Log.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "validation/CellWalk.h"
#include "validation/ui/BlisterViewPanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace qorv {

namespace {

// Buttons in a QDialog are auto-default unless told otherwise; turning that off keeps Enter from
// pressing whichever of them has become the default.
QPushButton* boton(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    b->setMinimumHeight(34);
    return b;
}

} // namespace

// --- cell detail ------------------------------------------------------------

TDlgDetalleAlveolo::TDlgDetalleAlveolo(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgDetalleAlveolo"));
    // Its title names the cell shown: the window's own, kept out of the
    // language file (a harvested one would be put back over it).
    markDataField(this);
    resize(1300, 388); // a 50-character name and its description read at the large type
    LCab = namedWidget<QLabel>(this, "LCab");
    LCab->setAlignment(Qt::AlignCenter);
    LCab->setStyleSheet(QStringLiteral("font-weight: bold; color: maroon; font-size: 16pt;"));
    LMedicamento = namedWidget<QLabel>(this, "LMedicamento");
    LMedicamento->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 13pt;"));
    laviso = namedWidget<QLabel>(this, "laviso");
    laviso->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    laviso->setWordWrap(true);
    ImgPasti = namedWidget<QLabel>(this, "ImgPasti");
    ImgPasti->setFixedSize(120, 70);
    ImgPasti->setAlignment(Qt::AlignCenter);
    LVacio = namedWidget<QLabel>(this, "LVacio", Lng("CAPTION_VACIO", "VACIO"));
    LVacio->setAlignment(Qt::AlignCenter);
    LVacio->setStyleSheet(QStringLiteral("color: red; font-weight: bold; font-size: 40pt;"));
    LVacio->setVisible(false);
    DBGrid1 = namedWidget<QTableView>(this, "DBGrid1");
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->setVisible(false);
    DBGrid1->verticalHeader()->setDefaultSectionSize(48);
    DBGrid1->setStyleSheet(QStringLiteral("font-size: 16pt;"));
    // An empty list supplies the columns, which the model, the hiding loop and the column fitting
    // below need before any cell is set. The model and the delegate keep the address of
    // CDSAlveolo, so later contents are assigned to this same object.
    CDSAlveolo = ListaAlveolo(MemTable(), MemTable(), {});
    m_modelo = ModeloLista(&CDSAlveolo, this);
    DBGrid1->setModel(m_modelo);
    DBGrid1->setItemDelegate(DelegadoPastilla(&CDSAlveolo, 1, this));
    for (int c = 0; c < CDSAlveolo.fieldCount(); ++c) {
        const QString n = CDSAlveolo.field(c).name;
        // The warning columns stay in the data but out of the grid; verFila shows the Laviso text
        // in the label above instead.
        DBGrid1->setColumnHidden(c, n == QLatin1String("iaviso") || n == QLatin1String("Laviso"));
    }
    // The picture, the count and the code whole, the name taking what is left.
    fitGridColumns(DBGrid1, CDSAlveolo.fieldIndex(QStringLiteral("Medicamento")));
    BTPrev = boton(this, "BTPrev", Lng("CAPTION_ANTERIOR", "ANTERIOR"));
    Aceptar = boton(this, "Aceptar", Lng("CAPTION_SALIR", "SALIR"));
    BTNext = boton(this, "BTNext", Lng("CAPTION_SIGUIENTE", "SIGUIENTE"));
    BTPrev->setVisible(false);
    BTNext->setVisible(false);
    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    // Each tick flips the warning, so it is on for half a second and off for half a second. The
    // empty-cell text is hidden on every other tick, so its visibility alone cannot tell whether
    // it should blink; the "blink" property remembers that.
    connect(Timer1, &QTimer::timeout, this, [this] {
        laviso->setVisible(!laviso->isVisible());
        if (!LVacio->isHidden() || LVacio->property("blink").toBool()) {
            LVacio->setProperty("blink", true);
            LVacio->setVisible(!LVacio->isVisible());
        }
    });
    connect(DBGrid1, &QTableView::clicked, this, [this](const QModelIndex& i) { verFila(i.row()); });
    // All three buttons accept the dialog, and OP carries the difference: 0 leaves, 1 asks for the
    // next cell and -1 for the previous one.
    connect(Aceptar, &QPushButton::clicked, this, [this] {
        OP = 0;
        accept();
    });
    connect(BTNext, &QPushButton::clicked, this, [this] {
        OP = 1;
        accept();
    });
    connect(BTPrev, &QPushButton::clicked, this, [this] {
        OP = -1;
        accept();
    });

    auto* cab = new QHBoxLayout;
    cab->addWidget(ImgPasti);
    auto* textos = new QVBoxLayout;
    textos->addWidget(LMedicamento);
    textos->addWidget(laviso);
    cab->addLayout(textos, 1);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(LCab);
    lay->addLayout(cab);
    lay->addWidget(DBGrid1, 1);
    lay->addWidget(LVacio, 1);
    auto* botones = new QHBoxLayout;
    botones->addWidget(BTPrev);
    botones->addStretch();
    botones->addWidget(Aceptar);
    botones->addStretch();
    botones->addWidget(BTNext);
    lay->addLayout(botones);
    formCreated();
}

// Loads a cell before the dialog is shown. With paseo the previous and next buttons appear;
// without it only the exit button is left.
void TDlgDetalleAlveolo::setCelda(const MemTable& celda, const QString& caption, bool paseo)
{
    CDSAlveolo = celda.clone();
    // The model reads CDSAlveolo through a pointer and has to be told that the contents were
    // replaced.
    m_modelo->refresh();
    setWindowTitle(caption);
    LCab->setText(caption);
    BTPrev->setVisible(paseo);
    BTNext->setVisible(paseo);
    const bool vacia = CDSAlveolo.isEmpty();
    DBGrid1->setVisible(!vacia);
    LVacio->setVisible(vacia);
    // Set here for both cases, so that a cell with medicines does not keep the blinking of an
    // empty one. showEvent and verFila read it to decide on the timer.
    LVacio->setProperty("blink", vacia);
}

// OP goes back to 0 at each showing, so closing the dialog with Esc or the window's button counts
// as leaving and ends a walk.
void TDlgDetalleAlveolo::showEvent(QShowEvent* event)
{
    TQorvDlgForm::showEvent(event);
    laviso->clear();
    OP = 0;
    verFila(0);
    if (LVacio->property("blink").toBool())
        Timer1->start();
}

// Shows one medicine of the cell: its number and name, its warning and its picture. The timer is
// stopped and the warning made visible first, since the previous row may have left it in the
// hidden half of a blink.
void TDlgDetalleAlveolo::verFila(int fila)
{
    Timer1->stop();
    laviso->clear();
    laviso->setVisible(true);
    ImgPasti->clear();
    // An empty cell lands here even for row 0. There is no medicine to show, but the timer has to
    // run again for the empty-cell text.
    if (fila < 0 || fila >= CDSAlveolo.rowCount()) {
        LMedicamento->clear();
        if (LVacio->property("blink").toBool())
            Timer1->start();
        return;
    }
    DBGrid1->selectRow(fila);
    LMedicamento->setText(CDSAlveolo.value(fila, QStringLiteral("IDMedicamento")).toString() + QLatin1Char(' ')
                          + CDSAlveolo.value(fila, QStringLiteral("Medicamento")).toString());
    laviso->setText(CDSAlveolo.value(fila, QStringLiteral("Laviso")).toString());
    // The timer runs for a row only if it has a warning to blink.
    if (!laviso->text().isEmpty())
        Timer1->start();
    const QImage img = ImagenPastilla(CDSAlveolo.value(fila, QStringLiteral("IDMedicamento")).toInt(),
                                      CDSAlveolo.value(fila, QStringLiteral("Cantidad")).toDouble(), 1);
    // Fitted inside the 120 by 70 label without distortion: a 200 by 200 picture becomes 70 by 70.
    // With no picture the label stays blank, as cleared above.
    if (!img.isNull())
        ImgPasti->setPixmap(
            QPixmap::fromImage(img.scaled(ImgPasti->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// --- cell-by-cell validation ---------------------------------------------------

TDlgValCargaV3::TDlgValCargaV3(const ValidationData& datos, bool autoCerrar, const ValidationSettings& s,
                               bool hayMaquina, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_ajustes(s)
{
    setObjectName(QStringLiteral("DlgValCargaV3"));
    setWindowTitle(Lng("CAPTION_VALIDACION", "Validación"));
    resize(1340, 640);
    LogWrite(QStringLiteral(": VAL: Entro Programa"));
    vista = new TBlisterView(this);
    vista->setObjectName(QStringLiteral("vista"));
    BTValidar = boton(this, "BTValidar", Lng("CAPTION_VALIDAR", "VALIDAR"));
    Button1 = boton(this, "Button1", Lng("CAPTION_CANCELAR", "CANCELAR"));
    BTAnalisi = boton(this, "BTAnalisi", Lng("CAPTION_CONSULTAR", "CONSULTAR"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(vista, 1);
    auto* botones = new QHBoxLayout;
    botones->addWidget(BTAnalisi);
    botones->addStretch();
    botones->addWidget(BTValidar);
    botones->addWidget(Button1);
    lay->addLayout(botones);

    AutoCerrar = autoCerrar;
    IhayMaquina = hayMaquina;
    // Keeps track of the cells looked at; Validar asks it which ones are still pending.
    m_revision = std::make_unique<CellReview>(datos);
    // Day and take headings are worked out only for a load with a nonzero toma.
    if (datos.toma() != 0)
        vista->setDiasTomas(CargarDiasTomas(datos.fechaInicio(), datos.fechaFin(), datos.toma()));
    // An empty set of pictures is passed only when idioma and toma are both 0 and the blister is
    // not a blisterDispositivo; any other combination goes through ImagenesBlister.
    vista->setImagenes(s.idioma == 0 && datos.toma() == 0 && !datos.blisterDispositivo()
                           ? BlisterPictures{}
                           : ImagenesBlister(s.idioma, datos.toma() != 0, datos.blisterDispositivo()));
    LogWrite(QStringLiteral(": VAL: Presentacion Pantalla"));
    LogWrite(hayMaquina ? QStringLiteral(": VAL: SHOW Hay Maquina") : QStringLiteral(": VAL: SHOW No Hay Maquina"));
    vista->setPaginas(ElegirPaginas(hayMaquina, s.tipoBlister, datos.forma21()));
    LogWrite(QStringLiteral(": VAL: UI_PresentarDatos"));
    // Without a data module the view gets an empty description lookup.
    vista->PresentarDatos(datos, DM ? DescripcionDesdeCatalogo(*DM) : DescriptionLookup{});
    LogWrite(QStringLiteral(": VAL: Fin UI_PresentarDatos"));
    LogWrite(QStringLiteral(": VAL: SHOW Fin"));
    // The first cell counts as seen from the start. It is marked by hand because the selection
    // signal is connected only afterwards.
    iAlveolo = 1;
    m_revision->visto(1);

    // Selecting a cell is what marks it as reviewed, and it also sets where the next walk begins.
    connect(vista, &TBlisterView::alveoloSeleccionado, this, [this](int n) {
        iAlveolo = n;
        m_revision->visto(n);
    });
    connect(vista, &TBlisterView::detallePedido, this, [this] { abrirDetalle(false); });
    connect(BTAnalisi, &QPushButton::clicked, this, [this] { Consultar(); });
    connect(BTValidar, &QPushButton::clicked, this, [this] { Validar(); });
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    // Both abrirDetalle and Consultar show the detail through this member, so replacing it changes
    // both. A replacement must return a step as OP does, because Consultar goes on until it gets
    // 0.
    mostrarDetalle = [](TDlgDetalleAlveolo& dlg) {
        dlg.exec();
        return dlg.OP;
    };
    formCreated();
}

// Shows the cell currently selected in the view, without the walk buttons, and ignores the
// returned step.
void TDlgValCargaV3::abrirDetalle(bool paseo)
{
    TDlgDetalleAlveolo dlg(this);
    dlg.setCelda(vista->listaAlveolo(), vista->tituloAlveolo() + QLatin1Char(' ') + vista->caption(), paseo);
    mostrarDetalle(dlg);
}

// Walks through the cells one dialog at a time until the user leaves. iAlveolo keeps the last cell
// reached, so the next walk picks up from there.
void TDlgValCargaV3::Consultar()
{
    const WalkPage pagina = vista->paginas() == BlisterPages::Calendar ? WalkPage::Calendar : WalkPage::Ring;
    const bool forma21 = vista->datos().forma21();
    // Step 0 passes the starting cell through the same function as the later moves of 1 and -1,
    // with the page layout and forma21 that fit this blister.
    iAlveolo = SiguienteAlveolo(iAlveolo, 0, pagina, forma21);
    for (;;) {
        // The view has to select the cell first, because the list and title given to the dialog
        // below are those of its current selection.
        vista->UISeleccionarAlveolo(iAlveolo, TBlisterView::Origen::Etiqueta);
        // The outline is set on the front and the back drawing alike.
        for (BlisterDrawing* d : {vista->delante(), vista->detras()})
            d->setCellOutline(iAlveolo, Qt::red, 2);
        TDlgDetalleAlveolo dlg(this);
        dlg.setCelda(vista->listaAlveolo(), vista->tituloAlveolo() + QLatin1Char(' ') + vista->caption(), true);
        const int paso = mostrarDetalle(dlg);
        if (paso == 0)
            return;
        iAlveolo = SiguienteAlveolo(iAlveolo, paso, pagina, forma21);
    }
}

// When todasLasCeldas is 1, pending cells block the validation: the warning names them one per
// line and the dialog stays open. With cells 5 and 9 pending, two captions follow the heading. Any
// other setting accepts at once.
void TDlgValCargaV3::Validar()
{
    if (m_ajustes.todasLasCeldas == 1) {
        const QList<int> faltan = m_revision->pendientes();
        if (!faltan.isEmpty()) {
            QStringList nombres;
            for (int n : faltan)
                nombres << CaptionAlveolo(n);
            MensajeAviso(Lng("WRN_ALVEOLOS_SIN_REVISAR", "FALTAN ALVEOLOS POR REVISAR:") + QLatin1Char('\n')
                         + nombres.join(QLatin1Char('\n')));
            return;
        }
    }
    accept();
}

// Returns true only if the user validated; cancelling or closing the dialog gives false.
bool EjecutarValidacionCargaV3(const ValidationData& datos, bool autoCerrar, const ValidationSettings& s,
                               bool hayMaquina, QWidget* parent)
{
    TDlgValCargaV3 dlg(datos, autoCerrar, s, hayMaquina, parent);
    // Recorded before the dialog runs, so a validation that is then cancelled still leaves its
    // consultation on record.
    RegistrarLOPDCarga(Lng("CAPTION_LOPD_CONSULTA_CARGA", "CONSULTA - VALIDACION DE CARGA"), eConsulta,
                       datos.idPaciente());
    return dlg.exec() == QDialog::Accepted;
}

// --- load signatures ------------------------------------------------------------

TDlgFirmasSeguimiento::TDlgFirmasSeguimiento(const std::array<SignatureColumn, 3>& datos, QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgFirmasSeguimiento"));
    setWindowTitle(Lng("CAPTION_FIRMAS_SEGUIMIENTO", "Firmas Seguimiento"));
    resize(904, 419);
    auto* grid = new QGridLayout;
    // The suffix gives the widgets of each column distinct object names; its order has to match
    // that of the three entries in datos.
    static const char* const sufijos[3] = {"P", "V", "E"};
    for (int i = 0; i < 3; ++i) {
        Columna& c = columnas[i];
        const QString suf = QLatin1String(sufijos[i]);
        c.titulo = new QLabel(datos[i].titulo, this);
        c.titulo->setObjectName(QStringLiteral("EdtTitulo") + suf);
        c.titulo->setAlignment(Qt::AlignCenter);
        c.titulo->setStyleSheet(QStringLiteral("font-weight: bold;"));
        c.pad = new QLabel(this);
        c.pad->setObjectName(QStringLiteral("IntegriSign1") + suf);
        c.pad->setFixedSize(233, 193);
        c.pad->setAlignment(Qt::AlignCenter);
        c.pad->setStyleSheet(QStringLiteral("border: 1px solid #4E689A; background: white;"));
        c.nombre = new QLineEdit(this);
        c.nombre->setObjectName(QStringLiteral("EdtNombre") + suf);
        c.fecha = new QLineEdit(this);
        c.fecha->setObjectName(QStringLiteral("EdtFecha") + suf);
        c.comentario = new QLineEdit(this);
        c.comentario->setObjectName(QStringLiteral("EdtComent") + suf);
        // The signature data is for reading only.
        for (QLineEdit* e : {c.nombre, c.fecha, c.comentario})
            e->setEnabled(false);
        c.estado = new QLabel(datos[i].estado, this);
        c.estado->setObjectName(QStringLiteral("LEstado") + suf);
        c.estado->setWordWrap(true);
        c.estado->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
        const SignatureCheck& k = datos[i].check;
        // An absent or legacy signature leaves the fields and the pad blank, and the column then
        // tells its case through the title and the red status text alone.
        if (k.present && !k.legacy) {
            c.nombre->setText(k.firmante);
            c.fecha->setText(k.fecha);
            c.comentario->setText(k.comentario);
            // The picture is withheld when the signature is marked manipulada, while the name,
            // date and comment are still filled in. The pad of 233 by 193 leaves 229 by 189 for
            // the picture, clear of the border.
            if (!k.imagen.isNull() && !k.manipulada)
                c.pad->setPixmap(QPixmap::fromImage(
                    k.imagen.scaled(c.pad->size() - QSize(4, 4), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        }
        // Counts the rows afresh for each column, so matching fields line up: the title is in row
        // 0, the pad in row 1 and the status in row 8.
        int r = 0;
        grid->addWidget(c.titulo, r++, i);
        grid->addWidget(c.pad, r++, i, Qt::AlignCenter);
        grid->addWidget(new QLabel(Lng("CAPTION_AUTOR", "Autor :"), this), r++, i);
        grid->addWidget(c.nombre, r++, i);
        grid->addWidget(new QLabel(Lng("CAPTION_FECHA_PROCESO", "Fecha Proceso :"), this), r++, i);
        grid->addWidget(c.fecha, r++, i);
        grid->addWidget(new QLabel(Lng("CAPTION_COMENTARIO", "Comentario :"), this), r++, i);
        grid->addWidget(c.comentario, r++, i);
        grid->addWidget(c.estado, r++, i);
    }
    Aceptar = boton(this, "Aceptar", Lng("CAPTION_ACEPTAR", "ACEPTAR"));
    connect(Aceptar, &QPushButton::clicked, this, &QDialog::accept);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(grid);
    lay->addLayout(buttonRow({Aceptar}));
    formCreated();
}

// False means that no signature columns could be read and nothing was shown. True means that the
// dialog was shown, however it was closed.
bool MostrarFirmasSeguimiento(TDM& dm, int idRecarga, const SignedRecordBuilder& registro, QWidget* parent)
{
    const std::optional<std::array<SignatureColumn, 3>> columnas = LeerFirmasCarga(dm, idRecarga, registro);
    if (!columnas)
        return false;
    TDlgFirmasSeguimiento dlg(*columnas, parent);
    dlg.exec();
    return true;
}

} // namespace qorv

#include "moc_ValidationDialogs.cpp"
