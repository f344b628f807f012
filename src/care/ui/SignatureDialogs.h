#pragma once
// The signature dialog and the routines around it: Firmar (the dialog),
// CapturarFirma (the capture window, where the strokes are drawn and the
// signature is sealed), VerFirma (draws a stored signature after checking
// it) and PedirFirma (a signature of a kind, when the preferences ask for
// one). SignatureCapture hands PedirFirma to the parts that ask for
// signatures through data/Signature.h.
//
// There is no signature pad on Linux: the capture window is a drawing
// surface of ours that takes a mouse, a touch screen or a pen tablet, so a
// capture is always possible and "no signature device" never happens.
#include "app/ui/QorvForm.h"
#include "data/Signature.h"

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qorv {

class SignaturePad;

// The capture window: the surface, who signs and when, ACEPTAR (only once
// something is drawn), BORRAR and CANCELAR.
class TDlgCapturaFirma : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgCapturaFirma(const QString& firmante, const QString& titulo, const QString& fecha, QWidget* parent = nullptr);
    SignaturePad* pad;
    QLabel* lblFirmante;
    QPushButton* btnAceptar;
    QPushButton* btnBorrar;
    QPushButton* btnCancelar;
};

class TDlgFirmas : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgFirmas(QWidget* parent = nullptr);

    QLabel* IntegriSign1; // shows the signature, or that one is pending
    QLineEdit* EdtNombre;
    QLineEdit* EdtTitulo;
    QLineEdit* EdtComent;
    QLineEdit* EdtFecha;
    QPushButton* Aceptar;
    QPushButton* Label8; // CANCELAR
    QPushButton* Label5; // FIRMA

    QString vvFirma; // the signature made or kept here; empty until signed
    QString Clave; // the record text the signature binds
    QString titulo;
    QString firmaInicial; // the signature the dialog was opened with

    // Shows `firma` as checked against Clave, with its details in the edits.
    void mostrarFirma(const QString& firma);
    // The "FIRMA" action.
    void Label5Click();
    void AceptarClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void datosEditados();
    void mostrarPendiente();
};

QString Firmar(const QString& firmaGuardada, const QString& titulo, const QString& firmante, const QString& registro,
               bool capturarYa, bool soloLectura, QWidget* parent = nullptr);

// Opens the capture window for `firmante`; the drawn strokes are sealed
// with the details and `registro`. The four texts after the date are kept
// for the callers' sake and not stored (the pad's state, country, e-mail
// and location were always empty). Empty when cancelled.
QString CapturarFirma(const QString& firmante, const QString& titulo, const QString& comentario, const QString& fecha,
                      const QString& estado, const QString& pais, const QString& email, const QString& lugar,
                      const QString& registro, QWidget* parent = nullptr);

// Checks `firma` against `registro` and draws it into `imagen` (may be
// null). A manipulated signature shows the manipulation message and leaves
// the image as it was; one not checked because the key cannot be read is
// drawn as that note (said in a message when there is no image). Returns the signer's name; empty for no signature
// and for an old pad's signature (which is drawn as such).
QString VerFirma(const QString& registro, const QString& firma, QLabel* imagen);

QString PedirFirma(const QString& firmaGuardada, const QString& registro, const QString& firmante, int tipo,
                   QWidget* parent = nullptr);

// The program's signature service: PedirFirma with its dialogs.
class SignatureCapture : public SignatureRequest {
public:
    QString PedirFirma(const QString& firmaGuardada, const QString& registro, const QString& firmante,
                       int tipo) override;
    QString Revincular(const QString& firma, const QString& registroAnterior, const QString& registroNuevo) override;
};

} // namespace qorv
