#pragma once
// The program's questions, errors and warnings: three small modal dialogs,
// each created, shown and freed by its show routine, and the one-call
// wrappers the rest of the program uses. Errors and warnings are written to
// the log before the dialog shows.
#include "app/ui/QorvForm.h"

#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;

namespace qorv {

// Results of the question dialogs.
inline constexpr int kAnswerYes = 1;
inline constexpr int kAnswerNo = 2;
inline constexpr int kAnswerStay = 3; // PreguntarGuardarCambios: neither, go on editing

class TDlgConfirm : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgConfirm(QWidget* parent = nullptr);
    QLabel* Image1;
    QLabel* Text;
    QPushButton* lblAceptar;
    QPushButton* Label1;
    QString Msg;

public Q_SLOTS:
    void reject() override; // closed otherwise: "no"
};

struct EntregaChoices {
    bool contenidoBlister = false; // CB1
    bool blistersEntregados = false; // cb2
    bool cambiosTratamiento = false; // cb3
    bool pdf = false; // IPDF
};

class TDlgConfirmEntrega : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgConfirmEntrega(QWidget* parent = nullptr);
    QLabel* Text;
    QCheckBox* CB1;
    QCheckBox* cb2;
    QCheckBox* cb3;
    QCheckBox* IPDF;
    QPushButton* lblAceptar;
    QPushButton* Label1;

public Q_SLOTS:
    void reject() override;
};

class TDlgError : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgError(QWidget* parent = nullptr);
    QLabel* ImageError;
    QLabel* ImageAviso;
    QLabel* ImageInfo;
    QLabel* Text;
    QPushButton* lblAceptar;
    QString Msg;
};

int ShowConfirm(const QString& text, int fontSize = -1);
int ShowConfirmContinuar(const QString& text);
int ShowConfirmContinuarEx(const QString& text, const QString& acceptCaption, const QString& cancelCaption);
EntregaChoices ShowConfirmEntrega();
void ShowError(const QString& text);
void ShowWarning(const QString& text);

int Confirmar(const QString& text, int fontSize = -1);
EntregaChoices ConfirmarEntrega();
int PreguntarContinuar(const QString& text);
int PreguntarContinuar3(const QString& text, const QString& acceptCaption, const QString& cancelCaption);
// Leaving with unsaved changes: "GUARDAR" (kAnswerYes, also Enter),
// "DESCARTAR" (kAnswerNo) or "SEGUIR EDITANDO" (kAnswerStay, also Escape and
// the window's close button).
int PreguntarGuardarCambios(const QString& text);
void MensajeError(const QString& text);
void MostrarError(const QString& text);
void MensajeAviso(const QString& text);
// What was done, when it went well: the information picture, not the warning.
void MensajeInformacion(const QString& text);
void MensajeErrorSAT(const QString& detail);
void MensajeNoImplementado(const QString& name);

} // namespace qorv
