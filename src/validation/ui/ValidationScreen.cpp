/*
 * Shows one stored load in a modal screen where its header is edited and the load can be
 * validated, printed or modified. LanzarValidacionCargaV2 reads the load,
 * EjecutarValidacionCargaV2 builds the dialog and logs the consultation, and the constructor gives
 * the data to the blister view before the header is read for the same load. m_cabecera keeps the
 * header as last read: edits are compared with it, and it goes along with each save. The delivery
 * date and blister number wait in m_entrega and m_numero until Salir or Imprimir stores them.
 * LanzarValidacionCargaUI runs a validation without this screen, wiring the message boxes and the
 * cell dialog into hooks.
 */
#include "validation/ui/ValidationScreen.h"
#include "app/ui/OpenDocument.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "base/Log.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "machine/DispenserTcp.h"
#include "settings/Settings.h"
#include "validation/BlisterPhotos.h"
#include "validation/ValidationPrint.h"
#include "validation/ui/BlisterViewPanel.h"
#include "validation/ui/DlgModBlisterRedondo.h"
#include "validation/ui/DlgModBlisterWizar.h"
#include "validation/ui/ValidationDialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>

namespace qorv {

namespace {

// The comment memos show their scroll bars only while they are being
// written in: entering one shows the vertical bar and puts the caret at
// the end, a click shows it and puts the caret at the start, leaving hides
// the bars.
class MemoScrolling : public QObject {
public:
    // The memo is the QObject parent, so it deletes this filter with itself. That is why the
    // caller may create one with a bare new and keep no pointer.
    explicit MemoScrolling(QPlainTextEdit* memo)
        : QObject(memo)
        , m_memo(memo)
    {
        hide();
        // Two filters are needed: focus events reach the memo itself, while mouse events reach its
        // viewport. eventFilter tells them apart by `watched`.
        memo->installEventFilter(this);
        memo->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (watched == m_memo)
                showAt(QTextCursor::End);
            break;
        case QEvent::FocusOut:
            if (watched == m_memo)
                hide();
            break;
        case QEvent::MouseButtonRelease:
            // A click that also brings the focus passes through both cases: focus-in moves the
            // caret to the end, then the release moves it to the start, so the start wins.
            if (watched == m_memo->viewport())
                showAt(QTextCursor::Start);
            break;
        default:
            break;
        }
        // False lets the event go on to the memo; true would swallow it and break normal focus and
        // mouse handling.
        return false;
    }

private:
    // Turns on only the vertical bar. The horizontal one is off from construction on.
    void showAt(QTextCursor::MoveOperation where)
    {
        m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_memo->moveCursor(where);
    }
    void hide()
    {
        m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    QPlainTextEdit* m_memo;
};

// An invalid date gives an empty text, which callers rely on: an empty LENTREGADO or LRETORNADO
// label means there is no such date. 5 March 2024 gives "05/03/2024".
QString fecha(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

// Same rule for a date with time: empty when invalid. Hours run to 23 and the seconds are dropped,
// so 14:07:55 shows as 14:07.
QString fechaHora(const QDateTime& d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy hh:mm")) : QString();
}

// Qt makes push buttons in a dialog auto-default, so Enter could press one of them; that is turned
// off here for each button.
QPushButton* boton(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    b->setMinimumHeight(32);
    return b;
}

QLabel* etiqueta(QWidget* parent, const char* name, const QString& text = {})
{
    return namedWidget<QLabel>(parent, name, text);
}

// True means that the screen is registered and was opened, not that the user accepted. Answers
// come back through a "result" pointer that the caller puts in the arguments.
bool abrir(ScreenOpeners* screens, const QString& nombre, const QVariantMap& args)
{
    if (!screens || !screens->contains(nombre))
        return false;
    // The context is copied so that these arguments serve this call only and do not stay in the
    // shared one.
    ScreenContext c = screens->context();
    c.arguments = args;
    screens->open(nombre, c);
    return true;
}

// The callback is optional; when it is not set, the answer is that there is no machine.
bool hayMaquina(const ValidationServices& s)
{
    return s.hayMaquina && s.hayMaquina();
}

} // namespace

// Builds the widgets first and loads the data last, because UI_cargaCabecera writes into nearly
// all of them. The settings are copied into m_ajustes and hold for the life of the dialog.
TDlgValCargaV2::TDlgValCargaV2(TDM& dm, const ValidationData& datos, bool autoCerrar,
                               const ValidationServices& servicios, const ValidationSettings& ajustes, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_dm(dm)
    , m_servicios(servicios)
    , m_ajustes(ajustes)
{
    setObjectName(QStringLiteral("DlgValCargaV2"));
    setWindowTitle(Lng("CAPTION_VALIDACION_CARGAS", "Validacion Cargas"));
    resize(1280, 800);
    AutoCerrar = autoCerrar;
    // A caller that names no photo folder gets the default one; refrescarFotos reads from here
    // later.
    if (m_servicios.carpetaFotos.isEmpty())
        m_servicios.carpetaFotos = blisterPhotoFolder();

    // Header.
    LPaciente = etiqueta(this, "LPaciente");
    LId = etiqueta(this, "LId");
    LBlister = etiqueta(this, "LBlister");
    FLBLISTER = etiqueta(this, "FLBLISTER");
    Notas = etiqueta(this, "Notas");
    LFFinicio = etiqueta(this, "LFFinicio");
    LFfin = etiqueta(this, "LFfin");
    lPreparado = etiqueta(this, "lPreparado");
    LPreparadoPor = etiqueta(this, "LPreparadoPor");
    LValidado = etiqueta(this, "LValidado");
    LValidadoPor = etiqueta(this, "LValidadoPor");
    LENTREGADO = etiqueta(this, "LENTREGADO");
    LRETORNADO = etiqueta(this, "LRETORNADO");
    LTempValor = etiqueta(this, "LTempValor");
    LHumedadValor = etiqueta(this, "LHumedadValor");
    LBlisterMani = etiqueta(this, "LBlisterMani",
                            Lng("CAPTION_BLISTER_MANIPULADO", "ATENCION !!!!!!  BLISTER MANIPULADO"));
    LBlisterMani->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    for (QLabel* l : {LPaciente, LId, LBlister, FLBLISTER, LFFinicio, LFfin, lPreparado, LPreparadoPor, LValidado,
                      LValidadoPor, LENTREGADO, LRETORNADO, LTempValor, LHumedadValor})
        l->setStyleSheet(QStringLiteral("font-weight: bold;"));
    // A user's long name goes on to a second line rather than widening the
    // screen past a laptop's.
    for (QLabel* l : {LPreparadoPor, LValidadoPor}) {
        l->setWordWrap(true);
        // A wrapping label can be squeezed very narrow by the grid, so the width of this one word
        // is its floor.
        l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("FARMACEUTICA")));
    }
    SModFModBlister = boton(this, "SModFModBlister", QStringLiteral("..."));
    SModFEntrega = boton(this, "SModFEntrega", QStringLiteral("..."));
    SBorFEntrega = boton(this, "SBorFEntrega", QStringLiteral("X"));
    for (QPushButton* b : {SModFModBlister, SModFEntrega, SBorFEntrega}) {
        b->setFixedWidth(30);
        // Lowers the 32 that boton sets, so that these small buttons fit in a header row.
        b->setMinimumHeight(22);
    }
    auto* cab = new QGridLayout;
    // Puts the caption in column `col` and the value, with up to two buttons, in the next one.
    // Captions therefore go in columns 0, 2 and 4: the call with (1, 4) puts "ENTREGADO :" in
    // column 4 and the date with its two buttons in column 5.
    auto par = [&](int fila, int col, const char* key, const char* def, QWidget* valor, QWidget* extra = nullptr,
                   QWidget* extra2 = nullptr) {
        cab->addWidget(new QLabel(Lng(key, def), this), fila, col);
        auto* h = new QHBoxLayout;
        h->addWidget(valor, 1);
        if (extra)
            h->addWidget(extra);
        if (extra2)
            h->addWidget(extra2);
        cab->addLayout(h, fila, col + 1);
    };
    par(0, 0, "CAPTION_PACIENTE_", "PACIENTE :", LPaciente);
    par(0, 2, "CAPTION_ID_", "ID :", LId);
    par(0, 4, "CAPTION_NBLISTER", "Nº BLISTER :", LBlister, FLBLISTER, SModFModBlister);
    par(1, 0, "CAPTION_FECHA_INICIO_", "FECHA INICIO :", LFFinicio);
    par(1, 2, "CAPTION_FECHA_FIN_", "FECHA FIN :", LFfin);
    par(1, 4, "CAPTION_ENTREGADO", "ENTREGADO :", LENTREGADO, SModFEntrega, SBorFEntrega);
    par(2, 0, "CAPTION_PREPARADO", "PREPARADO :", lPreparado);
    par(2, 2, "CAPTION_PREPARADO_POR", "PREPARADOR POR :", LPreparadoPor);
    par(2, 4, "CAPTION_RETORNADO", "RETORNADO :", LRETORNADO);
    par(3, 0, "CAPTION_VALIDADO", "VALIDADO :", LValidado);
    par(3, 2, "CAPTION_VALIDADO_POR", "VALIDADO POR :", LValidadoPor);
    auto* tyh = new QHBoxLayout;
    tyh->addWidget(new QLabel(Lng("CAPTION_TEMP", "TEMP :"), this));
    tyh->addWidget(LTempValor);
    tyh->addWidget(new QLabel(Lng("CAPTION_HUM", "HUM :"), this));
    tyh->addWidget(LHumedadValor);
    tyh->addStretch();
    // Row 3 has only two caption pairs, so this block takes the place of the third and spans its
    // columns, 4 and 5.
    cab->addLayout(tyh, 3, 4, 1, 2);
    cab->addWidget(Notas, 4, 0, 1, 4);
    cab->addWidget(LBlisterMani, 4, 4, 1, 2);

    // Blister view with the photographs' page.
    vista = new TBlisterView(this);
    vista->setObjectName(QStringLiteral("vista"));
    LFotos = new QListWidget(this);
    LFotos->setObjectName(QStringLiteral("LFotos"));

    // Memos.
    Coment = new QPlainTextEdit(this);
    Coment->setObjectName(QStringLiteral("Coment"));
    ComentP = new QPlainTextEdit(this);
    ComentP->setObjectName(QStringLiteral("ComentP"));
    for (QPlainTextEdit* m : {Coment, ComentP}) {
        m->setMaximumHeight(80);
        new MemoScrolling(m);
    }
    auto* memos = new QHBoxLayout;
    auto* m1 = new QVBoxLayout;
    m1->addWidget(new QLabel(Lng("CAPTION_COMENTARIOS", "COMENTARIOS "), this));
    m1->addWidget(Coment);
    auto* m2 = new QVBoxLayout;
    m2->addWidget(new QLabel(Lng("CAPTION_NOTAS_PACIENTE", "NOTAS PARA EL PACIENTE"), this));
    m2->addWidget(ComentP);
    memos->addLayout(m1);
    memos->addLayout(m2);

    // Actions.
    Aceptar = boton(this, "Aceptar", Lng("CAPTION_SALIR", "SALIR"));
    BImprimir = boton(this, "BImprimir", Lng("CAPTION_IMPRIMIR", "IMPRIMIR"));
    BValidar = boton(this, "BValidar", Lng("CAPTION_VALIDAR", "VALIDAR"));
    LCaptura = boton(this, "LCaptura", Lng("CAPTION_CAPTURA", "CAPTURA"));
    LDevice = boton(this, "LDevice", QStringLiteral("Dosarion DEVICE"));
    LbtFirma = boton(this, "LbtFirma", Lng("CAPTION_VER_FIRMAS", "VER FIRMAS"));
    LModificar = boton(this, "LModificar", Lng("CAPTION_MODIFICAR", "MODIFICAR"));
    auto* botones = new QHBoxLayout;
    for (QPushButton* b : {LbtFirma, LDevice, LCaptura, LModificar})
        botones->addWidget(b);
    botones->addStretch();
    for (QPushButton* b : {BImprimir, BValidar, Aceptar})
        botones->addWidget(b);

    // The menu entries call the same methods as the buttons, so a rule placed in a method holds
    // for both ways in. MANUAL has no button of its own.
    menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* archivo = menu->addMenu(Lng("CAPTION_ARCHIVO", "Archivo"));
    archivo->addAction(Lng("CAPTION_SALIR", "SALIR"), this, [this] { Salir(); });
    QMenu* blister = menu->addMenu(Lng("CAPTION_BLISTER", "Blister"));
    blister->addAction(Lng("CAPTION_IMPRIMIR", "IMPRIMIR"), this, [this] { Imprimir(); });
    blister->addAction(Lng("CAPTION_VALIDAR", "VALIDAR"), this, [this] { Validar(); });
    MLCaptura = blister->addAction(Lng("CAPTION_CAPTURA", "CAPTURA"), this, [this] { Captura(); });
    MLDevice = blister->addAction(QStringLiteral("Dosarion DEVICE"), this, [this] { Dispositivo(); });
    MLDevice->setObjectName(QStringLiteral("MLDevice"));
    MModificar = menu->addMenu(Lng("CAPTION_MODIFICAR", "MODIFICAR"));
    MModificar->setObjectName(QStringLiteral("MModificar"));
    MAsistido = MModificar->addAction(Lng("CAPTION_ASISTIDO", "ASISTIDO"), this, [this] { ModificarAsistido(); });
    MAsistido->setObjectName(QStringLiteral("MAsistido"));
    MANUAL1 = MModificar->addAction(Lng("CAPTION_MANUAL", "MANUAL"), this, [this] { A_ModManual(); });
    MANUAL1->setObjectName(QStringLiteral("MANUAL1"));

    auto* lay = new QVBoxLayout(this);
    lay->setMenuBar(menu);
    lay->addLayout(cab);
    lay->addWidget(vista, 1);
    lay->addLayout(memos);
    lay->addLayout(botones);

    connect(Aceptar, &QPushButton::clicked, this, [this] { Salir(); });
    connect(BImprimir, &QPushButton::clicked, this, [this] { Imprimir(); });
    connect(BValidar, &QPushButton::clicked, this, [this] { Validar(); });
    connect(LCaptura, &QPushButton::clicked, this, [this] { Captura(); });
    connect(LDevice, &QPushButton::clicked, this, [this] { Dispositivo(); });
    connect(LbtFirma, &QPushButton::clicked, this, [this] { VerFirmas(); });
    connect(LModificar, &QPushButton::clicked, this, [this] { ModificarAsistido(); });
    connect(SModFEntrega, &QPushButton::clicked, this, [this] { CambiarFechaEntrega(); });
    connect(SBorFEntrega, &QPushButton::clicked, this, [this] { BorrarFechaEntrega(); });
    connect(SModFModBlister, &QPushButton::clicked, this, [this] { CambiarNumeroBlister(); });
    // The item shows only the file name; the full path to open is in its user data, put there by
    // refrescarFotos.
    connect(LFotos, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { AbrirDocumento(item->data(Qt::UserRole).toString()); });

    // Opening: the blister view, the header, pictures and pages.
    if (datos.toma() != 0)
        vista->setDiasTomas(CargarDiasTomas(datos.fechaInicio(), datos.fechaFin(), datos.toma()));
    // The empty picture set is used only when all three hold: language 0, no toma and no device
    // blister. With language 0 and toma 2, for example, the call is ImagenesBlister(0, true,
    // false).
    vista->setImagenes(m_ajustes.idioma == 0 && datos.toma() == 0 && !datos.blisterDispositivo()
                           ? BlisterPictures{}
                           : ImagenesBlister(m_ajustes.idioma, datos.toma() != 0, datos.blisterDispositivo()));
    vista->setPaginas(ElegirPaginas(hayMaquina(m_servicios), m_ajustes.tipoBlister, datos.forma21()));
    vista->PresentarDatos(datos, DescripcionDesdeCatalogo(dm));
    // Must come after PresentarDatos: the header is read for the load id that the view holds, and
    // so are the photographs below.
    UI_cargaCabecera();
    if (m_ajustes.capWebCam == 1) {
        m_paginaFotos = vista->paginasWidget()->addTab(LFotos, Lng("CAPTION_CAPTURAS", "CAPTURAS"));
        refrescarFotos();
    } else {
        // Without the captures page the list belongs to no layout and would lie over the dialog's
        // top left corner, so it is hidden.
        LFotos->setVisible(false);
    }
    // Capturing needs both the preference and a registered photo screen. The null test on
    // `screens` has to stay before the lookup.
    const bool captura = m_ajustes.capWebCam == 1 && m_servicios.screens
        && m_servicios.screens->contains(screenname::BlisterPhoto);
    LCaptura->setVisible(captura && !AutoCerrar);
    MLCaptura->setVisible(captura && !AutoCerrar);
    formCreated();
}

// The id comes from the header last read, not from the view. The two agree after each successful
// UI_cargaCabecera.
int TDlgValCargaV2::idRecarga() const
{
    return m_cabecera.idRecarga;
}

// Reads the header of the view's load again and overwrites the labels, both memos, m_entrega and
// m_numero. Text typed but not saved is replaced by the stored values, so a caller that wants to
// keep it must save first.
void TDlgValCargaV2::UI_cargaCabecera()
{
    const int id = vista->datos().idRecarga;
    const std::optional<ValidationHeader> h = LeerCabecera(m_dm, id);
    // When the header can't be read, the screen and m_cabecera stay as they were.
    if (!h)
        return;
    m_cabecera = *h;
    LValidado->setText(fechaHora(h->fechaValidado));
    LENTREGADO->setText(fecha(h->fechaEntrega));
    LRETORNADO->setText(fecha(h->fechaRetornado));
    // No delivery date is held as an empty optional, not as an invalid date; hayCambios turns it
    // back into a null date to compare.
    m_entrega = h->fechaEntrega.isValid() ? std::optional<QDate>(h->fechaEntrega) : std::nullopt;
    // Both buttons work on a delivery date that is already stored, so they are hidden when there
    // is none.
    SModFEntrega->setVisible(h->fechaEntrega.isValid());
    SBorFEntrega->setVisible(h->fechaEntrega.isValid());
    LBlister->setText(h->refRecarga);
    FLBLISTER->setText(h->numeroBlister);
    m_numero = h->numeroBlister;
    Notas->setText(h->notas);
    lPreparado->setText(fechaHora(h->fechaRealizado));
    LFFinicio->setText(fecha(h->fechaInicio));
    LFfin->setText(fecha(h->fechaFin));
    Coment->setPlainText(h->coment);
    ComentP->setPlainText(h->comentP);
    LPaciente->setText(h->paciente);
    LId->setText(h->refPaciente);
    const bool nfc = m_servicios.screens && m_servicios.screens->contains(screenname::NfcProgramming);
    // The button needs a load with a device, while the menu entry below asks only for the
    // registered screen.
    LDevice->setVisible(h->dispositivo && nfc && !AutoCerrar);
    MLDevice->setVisible(nfc);
    // One signature preference out of the three is enough to offer the signatures.
    LbtFirma->setVisible(m_ajustes.firmaEntrega == 1 || m_ajustes.firmaPreparacion == 1
                         || m_ajustes.firmaValidacion == 1);
    LPreparadoPor->setText(h->preparador);
    LValidadoPor->setText(h->validador);
    const bool tyh = m_ajustes.printTyH == 1;
    LTempValor->setText(h->temperatura);
    LHumedadValor->setText(h->humedad);
    LTempValor->setVisible(tyh);
    LHumedadValor->setVisible(tyh);
    LBlisterMani->setVisible(h->manipulado);
    // A load that came back is never changed; nor is one the screen closes
    // by itself once validated.
    const bool modificable = !h->fechaRetornado.isValid() && !AutoCerrar;
    LModificar->setVisible(modificable);
    // A menu in a menu bar is hidden through its action; setVisible on the QMenu itself would act
    // on the popup.
    MModificar->menuAction()->setVisible(modificable);
}

// Shows load `id` in place of the current one. If its data can't be prepared, the view keeps the
// old load, and since the header is read by the view's id, both halves still show the same load.
void TDlgValCargaV2::recargarCarga(int id)
{
    ValidationData datos;
    if (PrepararDatosValidacion(m_dm, id, datos))
        vista->PresentarDatos(datos, DescripcionDesdeCatalogo(m_dm));
    UI_cargaCabecera();
}

// The header is read again first, so that a return recorded since the screen was opened is seen
// before the load is changed.
void TDlgValCargaV2::ModificarAsistido()
{
    UI_cargaCabecera();
    if (m_cabecera.fechaRetornado.isValid() || AutoCerrar || !puedeEditar())
        return;
    // The assisted change may answer with another load's id. From load 41, an answer of 57 shows
    // load 57, while an answer of 0 or less reads 41 again.
    const int id = ModificarCargaAsistida(m_dm, idRecarga(), m_ajustes.tipoBlister, m_servicios.screens, this);
    recargarCarga(id > 0 ? id : idRecarga());
}

void TDlgValCargaV2::A_ModManual()
{
    UI_cargaCabecera();
    if (!LRETORNADO->text().isEmpty() || m_cabecera.fechaRetornado.isValid() || AutoCerrar || !puedeEditar())
        return;
    const QString titulo = LPaciente->text() + QStringLiteral("   ") + FLBLISTER->text() + QStringLiteral("   ")
        + LFFinicio->text() + QStringLiteral(" - ") + LFfin->text();
    // The scanner comes from the shared screen context and is null when there are no screens.
    TDispenserTCP* escaner = m_servicios.screens ? m_servicios.screens->context().dispenser : nullptr;
    ModificarCargaManual(m_dm, idRecarga(), m_ajustes.tipoBlister, m_ajustes.pais, m_ajustes.datMedOb, titulo, escaner,
                         this);
    // Accepted or not, the screen shows the load as it is stored.
    recargarCarga(idRecarga());
}

// Rebuilds the list from the photo folder, so it can be called at any time. Each item adds itself
// to the list through its parent argument.
void TDlgValCargaV2::refrescarFotos()
{
    LFotos->clear();
    for (const QString& f : blisterPhotosOfLoad(m_servicios.carpetaFotos, vista->datos().idRecarga)) {
        auto* item = new QListWidgetItem(QFileInfo(f).fileName(), LFotos);
        item->setData(Qt::UserRole, f);
    }
}

// Gathers what a save would write. The header as it was read goes along, and the save can answer
// ChangedElsewhere.
HeaderEdits TDlgValCargaV2::edicion() const
{
    HeaderEdits e;
    e.coment = Coment->toPlainText();
    e.comentP = ComentP->toPlainText();
    e.fechaEntrega = m_entrega;
    e.numeroBlister = m_numero;
    e.leida = m_cabecera;
    return e;
}

// Compares the memos and the two pending values with the header last read. No delivery date on
// either side counts as equal, while clearing a stored one counts as a change.
bool TDlgValCargaV2::hayCambios() const
{
    const QDate entrega = m_entrega.value_or(QDate());
    return Coment->toPlainText() != m_cabecera.coment || ComentP->toPlainText() != m_cabecera.comentP
        || entrega != m_cabecera.fechaEntrega || m_numero != m_cabecera.numeroBlister;
}

// An empty reason means that the user may edit. Otherwise the reason is shown here, so callers
// just return without a message of their own.
bool TDlgValCargaV2::puedeEditar()
{
    const QString motivo = MotivoNoAutorizado(m_dm.Usuario());
    if (motivo.isEmpty())
        return true;
    MensajeAviso(motivo);
    return false;
}

// Saves and closes; false means that the save failed and the screen stays open. The save is called
// even when nothing was edited.
bool TDlgValCargaV2::Salir()
{
    QString mensaje;
    const HeaderSaveOutcome r = GuardarCabecera(m_dm, m_dm.Usuario(), idRecarga(), edicion(), m_ajustes, &mensaje);
    if (r != HeaderSaveOutcome::Saved) {
        if (r == HeaderSaveOutcome::Refused)
            MensajeAviso(mensaje);
        else
            MensajeError(mensaje);
        // Changed elsewhere: the screen shows the load as it is now.
        if (r == HeaderSaveOutcome::ChangedElsewhere)
            UI_cargaCabecera();
        return false;
    }
    // Brings m_cabecera in line with what was just stored. Closing goes through accept(), so the
    // question in reject() is not asked.
    UI_cargaCabecera();
    accept();
    return true;
}

// Escape and the close box end here, without saving. With pending changes, any answer but yes
// keeps the screen open.
void TDlgValCargaV2::reject()
{
    if (hayCambios()
        && Confirmar(Lng("QST_DESCARTAR_CAMBIOS", "HAY CAMBIOS SIN GUARDAR. ¿SALIR SIN GUARDARLOS?")) != kAnswerYes)
        return;
    TQorvDlgForm::reject();
}

// Saves before printing: the print screen receives only the load's id, so pending edits would not
// reach it otherwise.
void TDlgValCargaV2::Imprimir()
{
    QString mensaje;
    const HeaderSaveOutcome r = GuardarCabecera(m_dm, m_dm.Usuario(), idRecarga(), edicion(), m_ajustes, &mensaje);
    if (r != HeaderSaveOutcome::Saved) {
        MensajeError(mensaje);
        if (r == HeaderSaveOutcome::ChangedElsewhere)
            UI_cargaCabecera();
        return;
    }
    UI_cargaCabecera();
    std::optional<labels::LayoutCall> llamada;
    if (m_ajustes.pais == QLatin1String("9")) {
        llamada = LlamadaImpresionUSA();
    } else {
        // The label screen gets the address of this local and the choice is read right after the
        // call. It stays -1 when nothing is chosen or the screen isn't registered.
        int elegido = -1;
        if (!abrir(m_servicios.screens, screenname::SelectLabel,
                   {{QStringLiteral("result"), QVariant::fromValue(&elegido)}}))
            LogWrite(QStringLiteral(": VAL: no label choice registered"));
        llamada = LlamadaImpresionValidacion(EsModoTodo(), elegido);
    }
    // Cancelled: nothing is printed and nothing is written.
    if (!llamada)
        return;
    // The dispatch writes the access-log row of a print that happened.
    abrir(m_servicios.screens, screenname::LabelLayoutOfLoad,
          {{QStringLiteral("idRecarga"), idRecarga()},
           {QStringLiteral("routine"), llamada->routine},
           {QStringLiteral("preview"), llamada->preview},
           {QStringLiteral("withLabelBlock"), llamada->withLabelBlock}});
}

// The order matters: the user's right, then an earlier validation, then the cell dialog, and only
// then signing and writing. The dialog merely answers yes or no, so leaving it by any other way
// than VALIDAR stores nothing.
void TDlgValCargaV2::Validar()
{
    if (!puedeEditar())
        return;
    if (const std::optional<ValidacionAnterior> anterior = LeerValidacionAnterior(m_dm, idRecarga())) {
        // A validated load is validated again only from the launch, which
        // asks first; here it is only told.
        MensajeAviso(Lng("WRN_CARGA_YA_VALIDADA", "ESTA CARGA YA FUE VALIDADA POR %1 EL %2.")
                         .arg(anterior->validador, anterior->fecha.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"))));
        return;
    }
    if (!EjecutarValidacionCargaV3(vista->datos(), AutoCerrar, m_ajustes, hayMaquina(m_servicios), this))
        return;
    // The confirmation and dialog hooks stay unset here, because both steps were dealt with above;
    // LanzarValidacionCargaUI does set them.
    ValidationHooks h;
    h.error = [](const QString& t) { MensajeError(t); };
    h.aviso = [](const QString& t) { MensajeAviso(t); };
    h.firma = m_servicios.firma;
    // The comments go in twice, as typed and as last read, in the same way as edicion sends the
    // read header along with the edits.
    const ValidationOutcome r = FirmarYEscribirValidacion(
        m_dm, vista->datos(), m_ajustes, h,
        ValidationComments{Coment->toPlainText(), ComentP->toPlainText(), m_cabecera.coment, m_cabecera.comentP});
    // Changed at another workstation since it was shown: shown as it is now.
    if (r == ValidationOutcome::ChangedElsewhere)
        recargarCarga(idRecarga());
    if (r != ValidationOutcome::Validated)
        return;
    // Has to run before Salir, which sends m_cabecera as the state that was read; it would
    // otherwise still describe the load before its validation.
    UI_cargaCabecera();
    if (AutoCerrar)
        Salir();
}

void TDlgValCargaV2::Captura()
{
    if (!abrir(m_servicios.screens, screenname::BlisterPhoto,
               {{QStringLiteral("idPaciente"), m_cabecera.idPaciente}, {QStringLiteral("idRecarga"), idRecarga()}}))
        return;
    // The new pictures are found by reading the folder again; the photo screen hands nothing back.
    refrescarFotos();
}

void TDlgValCargaV2::Dispositivo()
{
    abrir(m_servicios.screens, screenname::NfcProgramming, {{QStringLiteral("idRecarga"), idRecarga()}});
}

void TDlgValCargaV2::VerFirmas()
{
    MostrarFirmasSeguimiento(m_dm, idRecarga(), m_servicios.registroFirma, this);
}

// Changes only the pending date and its label; Salir or Imprimir stores it. It does nothing while
// the label is empty, which is also so after BorrarFechaEntrega.
void TDlgValCargaV2::CambiarFechaEntrega()
{
    if (LENTREGADO->text().isEmpty() || !puedeEditar())
        return;
    QVariantMap resultado;
    if (!abrir(m_servicios.screens, screenname::SelectFecha,
               {{QStringLiteral("caption"), Lng("QST_SELECCIONAR_FECHA_ENTRGA", "SELECCIONAR FECHA")},
                {QStringLiteral("label"), Lng("QST_AFECHA_INICIO_ENTREGA", "MES DE TRATAMIENTO :")},
                {QStringLiteral("start"), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))},
                {QStringLiteral("result"), QVariant::fromValue(&resultado)}}))
        return;
    // If the screen closes without filling the map, "accepted" is missing and reads as false, so
    // that counts as a cancel.
    if (!resultado.value(QStringLiteral("accepted")).toBool())
        return;
    // The date travels as text in both directions, so this format must match the one in which
    // "start" is sent.
    const QDate d = QDate::fromString(resultado.value(QStringLiteral("start")).toString(),
                                      QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid())
        return;
    m_entrega = d;
    LENTREGADO->setText(fecha(d));
}

// Clears only the pending date. hayCambios then sees a difference from the stored one, and the
// next save carries the removal.
void TDlgValCargaV2::BorrarFechaEntrega()
{
    if (!puedeEditar())
        return;
    m_entrega.reset();
    LENTREGADO->clear();
}

// An accepted text is taken as it is, even when empty, and stays pending until a save.
void TDlgValCargaV2::CambiarNumeroBlister()
{
    if (!puedeEditar())
        return;
    QVariantMap resultado;
    if (!abrir(m_servicios.screens, screenname::EditField,
               {{QStringLiteral("caption"), Lng("MSG_ACTUALIZACION", "ACTUALIZACION")},
                {QStringLiteral("label"), Lng("MSG_CODIGO_BLISTER", "CÓDIGO BLISTER")},
                {QStringLiteral("initial"), FLBLISTER->text()},
                {QStringLiteral("result"), QVariant::fromValue(&resultado)}}))
        return;
    if (!resultado.value(QStringLiteral("accepted")).toBool())
        return;
    m_numero = resultado.value(QStringLiteral("value")).toString();
    FLBLISTER->setText(m_numero);
}

// The consultation goes into the access log before the dialog is shown, so it is recorded whatever
// the user does next. The call returns when the dialog closes.
void EjecutarValidacionCargaV2(TDM& dm, const ValidationData& datos, bool autoCerrar,
                               const ValidationServices& servicios, const ValidationSettings& ajustes, QWidget* parent)
{
    TDlgValCargaV2 dlg(dm, datos, autoCerrar, servicios, ajustes, parent);
    RegistrarLOPDCarga(Lng("CAPTION_LOPD_CONSULTA_CARGA", "CONSULTA - VALIDACION DE CARGA"), eConsulta,
                       datos.idPaciente());
    dlg.exec();
}

// True means that the load was found and belongs to the expected patient, not that it was
// validated. With `mostrar` false it serves as that check alone.
bool LanzarValidacionCargaV2(TDM& dm, int idRecarga, bool mostrar, bool autoCerrar, const ValidationServices& servicios,
                             int idPacienteEsperado, const ValidationSettings& ajustes, QWidget* parent)
{
    // Override cursors stack in Qt, so this needs exactly one restore on each way out. The catch
    // does it for an exception, and the normal path does it before a message box can appear.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ValidationData datos;
    bool ok = false;
    try {
        ok = PrepararDatosValidacion(dm, idRecarga, datos);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    if (!ok) {
        MensajeAviso(Lng("WRN_RECARGA_NO_ENCONTRADA", "NO SE HA ENCONTRADO LA ROSSETA SOLICITADA"));
        return false;
    }
    // An expected id of 0 means that the caller has no patient to compare with.
    if (idPacienteEsperado != 0 && datos.idPaciente() != idPacienteEsperado) {
        MensajeError(Lng("ERR_PACIENTE_CARGA_INCORRECTO", "EL PACINTE DE LA CARGA NO ES EL PACIENTE SELECCIONADO"));
        return false;
    }
    if (mostrar)
        EjecutarValidacionCargaV2(dm, datos, autoCerrar, servicios, ajustes, parent);
    return true;
}

// Runs the validation without opening TDlgValCargaV2: LanzarValidacionCarga leads the steps, and
// the hooks supply the messages, the question, the signature and the cell dialog.
ValidationOutcome LanzarValidacionCargaUI(TDM& dm, int idRecarga, bool autoCerrar, const ValidationServices& servicios,
                                          int idPacienteEsperado, QWidget* parent)
{
    const ValidationSettings ajustes = ValidationSettings::fromPreferences();
    ValidationHooks h;
    h.error = [](const QString& t) { MensajeError(t); };
    h.aviso = [](const QString& t) { MensajeAviso(t); };
    h.confirmar = [](const QString& t) { return Confirmar(t) == kAnswerYes; };
    h.firma = servicios.firma;
    // Captures by reference the settings, the services and the parent, so the hooks must not
    // outlive this call.
    h.dialogo = [&](const ValidationData& datos, bool cerrar) {
        return EjecutarValidacionCargaV3(datos, cerrar, ajustes, hayMaquina(servicios), parent);
    };
    return LanzarValidacionCarga(dm, idRecarga, true, autoCerrar, h, idPacienteEsperado, ajustes);
}

} // namespace qorv

#include "moc_ValidationScreen.cpp"
