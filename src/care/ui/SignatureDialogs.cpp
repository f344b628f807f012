/*
 * Takes, shows and checks handwritten signatures bound to a record's text. PedirFirma looks up the
 * rule for the kind of signature and runs Firmar, which fills a TDlgFirmas before opening it. The
 * dialog's FIRMA action calls CapturarFirma, where the strokes are drawn and then signed together
 * with the details and the record text. The result waits in vvFirma and reaches the caller only if
 * the dialog is accepted; otherwise the stored signature comes back. VerFirma does the check and
 * the drawing without this dialog.
 */
#include "care/ui/SignatureDialogs.h"

#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/Log.h"
#include "care/Signatures.h"
#include "care/ui/SignaturePad.h"

#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace qorv {
namespace {

// The view in the dialog has the size the strokes are recorded at, 360 x 220.
const QSize kVista(SignaturePad::kWidth, SignaturePad::kHeight);

// Shared by the dialog and VerFirma, so both report tampering in the same words.
QString manipuladaText()
{
    return Lng(QStringLiteral("CAPTION_FIRMA_MANIPULADA"),
               QStringLiteral("La información del registro ha sido MANIPULADA despues de la firma."));
}

} // namespace

// --- The capture window -----------------------------------------------------

TDlgCapturaFirma::TDlgCapturaFirma(const QString& firmante, const QString& titulo, const QString& fecha,
                                   QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgCapturaFirma"));
    setWindowTitle(Lng(QStringLiteral("CAPTION_FIRMA"), QStringLiteral("Firma")));
    pad = new SignaturePad(this);
    lblFirmante = namedWidget<QLabel>(this, "lblFirmante");
    // The name goes on the first line, the title and date on the second as "title - date"; an
    // empty title drops the dash as well.
    lblFirmante->setText(firmante + QStringLiteral("\n")
                         + (titulo.isEmpty() ? QString() : titulo + QStringLiteral(" - ")) + fecha);
    setWidgetTag(lblFirmante, 1); // the signer stands out in black
    btnAceptar = formButton("btnAceptar", QStringLiteral("ACEPTAR"));
    btnBorrar = formButton("btnBorrar", QStringLiteral("BORRAR"));
    btnCancelar = formButton("btnCancelar", QStringLiteral("CANCELAR"));
    btnAceptar->setEnabled(false);

    auto* v = new QVBoxLayout;
    v->addWidget(pad, 0, Qt::AlignHCenter);
    v->addWidget(lblFirmante);
    layOutForm(v, {btnAceptar, btnBorrar, btnCancelar});
    formCreated();

    // The pad emits `changed` when a stroke ends and when it is cleared, so this one handler
    // enables ACEPTAR after the first stroke and disables it again after BORRAR.
    connect(pad, &SignaturePad::changed, this, [this] { btnAceptar->setEnabled(!pad->isEmpty()); });
    connect(btnBorrar, &QPushButton::clicked, pad, &SignaturePad::clear);
    connect(btnAceptar, &QPushButton::clicked, this, [this] {
        if (!pad->isEmpty())
            accept();
    });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

// An empty result means either that nothing was signed, which passes silently, or that signing
// failed, which is reported here before returning.
QString CapturarFirma(const QString& firmante, const QString& titulo, const QString& comentario, const QString& fecha,
                      const QString&, const QString&, const QString&, const QString&, const QString& registro,
                      QWidget* parent)
{
    TDlgCapturaFirma dlg(firmante, titulo, fecha, parent);
    if (dlg.exec() != QDialog::Accepted || dlg.pad->isEmpty())
        return {};
    // `registro` must be the same text that is later given to checkSignature, because the
    // signature is checked against it.
    const QString firma = signRecord(registro, {firmante, titulo, comentario, fecha, dlg.pad->image()});
    // Asked after signRecord has failed, to tell a stored key that cannot be read from one that
    // could not be saved.
    if (firma.isEmpty() && signatureKeyUnreadable())
        MensajeError(Lng(QStringLiteral("ERR_FIRMA_CLAVE_ILEGIBLE"),
                         QStringLiteral("NO SE PUEDE LEER LA CLAVE DE LAS FIRMAS GUARDADA: LA FIRMA NO SE HA HECHO")));
    else if (firma.isEmpty())
        MensajeError(Lng(QStringLiteral("ERR_FIRMA_CLAVE"),
                         QStringLiteral("NO SE HA PODIDO GUARDAR LA CLAVE DE LAS FIRMAS: LA FIRMA NO SE HA HECHO")));
    return firma;
}

// --- The signature dialog ---------------------------------------------------

TDlgFirmas::TDlgFirmas(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgFirmas"));
    setWindowTitle(QStringLiteral("Firma"));

    IntegriSign1 = namedWidget<QLabel>(this, "IntegriSign1");
    IntegriSign1->setFixedSize(kVista);
    IntegriSign1->setAlignment(Qt::AlignCenter);
    IntegriSign1->setWordWrap(true);
    IntegriSign1->setFrameShape(QFrame::Box);
    // The selector goes by object name, so renaming the label would lose the white background.
    IntegriSign1->setStyleSheet(QStringLiteral("QLabel#IntegriSign1 { background: white; }"));
    auto* l1 = namedWidget<QLabel>(this, "Label1", QStringLiteral("Autor :"));
    auto* l2 = namedWidget<QLabel>(this, "Label2", QStringLiteral("Titulo :"));
    auto* l3 = namedWidget<QLabel>(this, "Label3", QStringLiteral("Comentario :"));
    auto* l4 = namedWidget<QLabel>(this, "Label4", QStringLiteral("Fecha firma :"));
    EdtNombre = namedWidget<QLineEdit>(this, "EdtNombre");
    EdtTitulo = namedWidget<QLineEdit>(this, "EdtTitulo");
    EdtComent = namedWidget<QLineEdit>(this, "EdtComent");
    EdtFecha = namedWidget<QLineEdit>(this, "EdtFecha");
    // The title and the date are the signature's, not the user's to type.
    EdtTitulo->setReadOnly(true);
    EdtFecha->setReadOnly(true);
    Aceptar = formButton("Aceptar", QStringLiteral("ACEPTAR"));
    Label8 = formButton("Label8", QStringLiteral("CANCELAR"));
    Label5 = formButton("Label5", QStringLiteral("FIRMA"));

    auto* grid = new QGridLayout;
    grid->addWidget(IntegriSign1, 0, 0, 1, 2, Qt::AlignHCenter);
    const std::pair<QLabel*, QLineEdit*> filas[] = {{l1, EdtNombre}, {l2, EdtTitulo}, {l3, EdtComent}, {l4, EdtFecha}};
    // Row 0 belongs to the signature view, so the four label and edit pairs take rows 1 to 4.
    int fila = 1;
    for (const auto& [etiqueta, edit] : filas) {
        grid->addWidget(etiqueta, fila, 0);
        grid->addWidget(edit, fila, 1);
        ++fila;
    }
    EdtNombre->setMinimumWidth(280);
    layOutForm(grid, {Label5, Aceptar, Label8});
    formCreated();
    // The starting state; Firmar replaces it when there is a stored signature to show.
    mostrarPendiente();

    connect(Label5, &QPushButton::clicked, this, &TDlgFirmas::Label5Click);
    connect(Aceptar, &QPushButton::clicked, this, &TDlgFirmas::AceptarClick);
    connect(Label8, &QPushButton::clicked, this, &QDialog::reject);
    // Only what the user types: showing a signature fills the edits too.
    connect(EdtNombre, &QLineEdit::textEdited, this, &TDlgFirmas::datosEditados);
    connect(EdtComent, &QLineEdit::textEdited, this, &TDlgFirmas::datosEditados);
}

void TDlgFirmas::showEvent(QShowEvent* event)
{
    TQorvDlgForm::showEvent(event);
    EdtNombre->setFocus();
}

// Touches only the view: the edits keep what was typed. The `estado` property carries the state
// shown, here and in mostrarFirma.
void TDlgFirmas::mostrarPendiente()
{
    IntegriSign1->setPixmap(QPixmap());
    IntegriSign1->setText(Lng(QStringLiteral("CAPTION_FIRMA_PDT"), QStringLiteral("Pendiente de Firma")));
    IntegriSign1->setProperty("estado", QStringLiteral("pendiente"));
}

// The order of the tests matters: absence first, then the details, then tampering, then the
// unreadable key. The details are therefore filled in even when the strokes are withheld, and
// tampering takes precedence if both flags are set.
void TDlgFirmas::mostrarFirma(const QString& firma)
{
    const SignatureCheck c = checkSignature(Clave, firma);
    if (!c.present) {
        mostrarPendiente();
        return;
    }
    // A legacy signature leaves the edits alone, so the name and title set by Firmar stay visible.
    if (!c.legacy) {
        EdtNombre->setText(c.firmante);
        EdtTitulo->setText(c.titulo);
        EdtComent->setText(c.comentario);
        EdtFecha->setText(c.fecha);
    }
    if (c.manipulada) {
        // Strokes that may not be the signer's are not shown.
        IntegriSign1->setPixmap(QPixmap());
        IntegriSign1->setText(manipuladaText());
        IntegriSign1->setProperty("estado", QStringLiteral("manipulada"));
        return;
    }
    if (c.claveIlegible) {
        // Not checked: neither drawn as the signer's nor blamed on the record.
        IntegriSign1->setPixmap(QPixmap());
        IntegriSign1->setText(unreadableKeyText());
        IntegriSign1->setProperty("estado", QStringLiteral("clave_ilegible"));
        return;
    }
    // Setting a pixmap replaces the label's text, so the pending note needs no separate clearing.
    IntegriSign1->setPixmap(QPixmap::fromImage(signatureDrawing(c, kVista)));
    IntegriSign1->setProperty("estado", c.legacy ? QStringLiteral("antigua") : QStringLiteral("firmada"));
}

void TDlgFirmas::Label5Click()
{
    // A name made only of blanks counts as missing, though an accepted name is passed on
    // untrimmed.
    if (EdtNombre->text().trimmed().isEmpty()) {
        MensajeError(Lng(QStringLiteral("CAPTION_FIRMA_INSERT_RESP"),
                         QStringLiteral("Introducir Nombre y apellidos de la persona que firma el documento")));
        EdtNombre->setFocus();
        return;
    }
    // The date is taken when the action starts, before the strokes are drawn. Firmar may call this
    // before the dialog is shown; the capture window then gets the dialog's parent, since a hidden
    // window is no use as its owner.
    vvFirma = CapturarFirma(EdtNombre->text(), titulo, EdtComent->text(),
                            signatureDateText(QDateTime::currentDateTime()), {}, {}, {}, {}, Clave,
                            isVisible() ? this : parentWidget());
    // Shows the sealed string as read back and checked against Clave, not the strokes straight
    // from the pad.
    if (!vvFirma.isEmpty())
        mostrarFirma(vvFirma);
}

void TDlgFirmas::datosEditados()
{
    // The signature sealed the old name or comment: it has to be made again.
    if (vvFirma.isEmpty())
        return;
    vvFirma.clear();
    mostrarPendiente();
}

void TDlgFirmas::AceptarClick()
{
    // With no new signature, the one the dialog opened with is kept. Editing the name over a
    // stored signature and accepting without signing again thus returns the stored one, unchanged.
    if (vvFirma.isEmpty())
        vvFirma = firmaInicial;
    if (vvFirma.isEmpty()) {
        MensajeError(Lng(QStringLiteral("CAPTION_FIRMA_SIN_FIRMA"), QStringLiteral("Introduce una firma")));
        return;
    }
    accept();
}

QString Firmar(const QString& firmaGuardada, const QString& titulo, const QString& firmante, const QString& registro,
               bool capturarYa, bool soloLectura, QWidget* parent)
{
    TDlgFirmas dlg(parent);
    // Starts as the stored signature, so accepting without any change gives it back.
    dlg.vvFirma = firmaGuardada;
    dlg.firmaInicial = firmaGuardada;
    dlg.Clave = registro;
    // This is the title a new signature seals; EdtTitulo may be showing the title of an older one
    // instead.
    dlg.titulo = titulo;
    if (!titulo.isEmpty())
        dlg.setWindowTitle(titulo);
    dlg.EdtTitulo->setText(titulo);
    dlg.EdtNombre->setText(firmante);
    // Without this button, and with the immediate capture below ruled out, vvFirma can only end as
    // the stored signature, so a read-only dialog returns firmaGuardada however it is closed.
    if (soloLectura)
        dlg.Label5->setVisible(false);
    // Must follow the assignment of Clave, which the check uses, and the filling of the edits,
    // which a stored signature overwrites with its own details.
    if (!firmaGuardada.isEmpty())
        dlg.mostrarFirma(firmaGuardada);
    // Runs the capture ahead of the dialog. Whatever comes of it, exec() then opens the dialog,
    // where the user still has to accept.
    if (capturarYa && !soloLectura)
        dlg.Label5Click();
    const int r = dlg.exec();
    // Cancelling discards even a signature just made and returns the stored one.
    return r == QDialog::Accepted && !dlg.vvFirma.isEmpty() ? dlg.vvFirma : firmaGuardada;
}

// --- Drawing and asking -----------------------------------------------------

QString VerFirma(const QString& registro, const QString& firma, QLabel* imagen)
{
    if (firma.isEmpty())
        return {};
    const SignatureCheck c = checkSignature(registro, firma);
    if (c.manipulada) {
        MensajeError(manipuladaText());
        return c.firmante;
    }
    if (c.claveIlegible && !imagen)
        MensajeAviso(unreadableKeyText());
    if (imagen) {
        // A label with no width or no height gets 180 x 110, half the pad's size each way.
        const QSize size = imagen->size().isEmpty() ? QSize(180, 110) : imagen->size();
        imagen->setPixmap(QPixmap::fromImage(signatureDrawing(c, size)));
    }
    return c.firmante;
}

QString PedirFirma(const QString& firmaGuardada, const QString& registro, const QString& firmante, int tipo,
                   QWidget* parent)
{
    const SignatureKindRule regla = signatureKindRule(tipo);
    // Returns empty, not firmaGuardada, when this kind of signature is not asked for.
    if (!regla.pedir)
        return {};
    // A failure while opening or running the dialog is logged and reported, and the caller gets
    // its stored signature back instead of an exception.
    try {
        return Firmar(firmaGuardada, regla.titulo(), firmante, registro, regla.capturarYa, false, parent);
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": ERROR: FIRMA: ") + QString::fromUtf8(e.what()));
        MensajeError(
            Lng(QStringLiteral("ERR_OPEN_FIRMA"), QStringLiteral("PROBLEMAS EN LA APERTURA DEL FORMULARIO DE FIRMA")));
        return firmaGuardada;
    }
}

QString SignatureCapture::PedirFirma(const QString& firmaGuardada, const QString& registro, const QString& firmante,
                                     int tipo)
{
    // The qualification is needed: an unqualified PedirFirma would find this member and call
    // itself without end.
    return qorv::PedirFirma(firmaGuardada, registro, firmante, tipo);
}

QString SignatureCapture::Revincular(const QString& firma, const QString& registroAnterior,
                                     const QString& registroNuevo)
{
    // rebindSignature takes both record texts first and the signature last, unlike this method.
    // All three are strings, so a swap would compile.
    return rebindSignature(registroAnterior, registroNuevo, firma);
}

} // namespace qorv

#include "moc_SignatureDialogs.cpp"
