/*
 * Shows modal questions and messages and turns what the user does in them into fixed answer codes.
 * The dialog constructors build the widgets with default captions; the functions that open a
 * dialog keep it on the stack, replace texts and captions after construction, run exec() and read
 * the result before it is destroyed. Closing a confirmation without pressing a button comes in
 * through reject(), which each confirmation class overrides so that it yields one of its own
 * answers. Errors, warnings and information share one routine that writes the log entry before it
 * shows the box.
 */
#include "app/ui/MessageDialogs.h"

#include "base/Language.h"
#include "base/Log.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace qorv {
namespace {

// Text colours for showMessage; information uses the warning colour too.
const QColor kErrorColour(192, 0, 0);
const QColor kWarningColour(88, 88, 89);

// The parent owns the button. Qt makes a push button inside a dialog auto-default, so callers that
// don't want it to take Enter must switch that off.
QPushButton* dialogButton(QWidget* parent, const QString& name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setMinimumSize(140, 38);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// "ACEPTAR" (answer 1, also Enter) and "CANCELAR" (answer 2).
void answerButtons(QDialog* dialog, QPushButton** accept, QPushButton** cancel)
{
    *accept = dialogButton(dialog, QStringLiteral("lblAceptar"), QStringLiteral("ACEPTAR"));
    *cancel = dialogButton(dialog, QStringLiteral("Label1"), QStringLiteral("CANCELAR"));
    (*accept)->setDefault(true);
    // Enter on the focused cancel button still answers yes, as the dialog's
    // Enter key always did.
    (*cancel)->setAutoDefault(false);
    // done() with the answer code instead of accept() or reject(), because callers compare the
    // value exec() returns with kAnswerYes and kAnswerNo, not with Qt's own Accepted and Rejected.
    QObject::connect(*accept, &QPushButton::clicked, dialog, [dialog] { dialog->done(kAnswerYes); });
    QObject::connect(*cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(kAnswerNo); });
}

// A 48 pixel icon from the current style in a 64 pixel column, held at the top so it stays beside
// the first lines of a tall message.
QLabel* picture(QWidget* parent, const QString& name, QStyle::StandardPixmap icon)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setPixmap(parent->style()->standardIcon(icon).pixmap(48, 48));
    l->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    l->setFixedWidth(64);
    return l;
}

// Sets both roles because a label draws its text with WindowText and a push button with
// ButtonText, so the same call serves either. It works on a copy of the widget's palette, leaving
// the other roles as they were.
void paintText(QWidget* w, const QColor& colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::ButtonText, colour);
    w->setPalette(pal);
}

// A message as long as it comes (a batch naming every line it could not
// take) scrolls inside its box, which stays on the screen with its
// buttons; a short one shows as it always did, without a scroll bar.
class MessageScroll : public QScrollArea {
public:
    // The scroll area takes ownership of the label through setWidget, while the dialog's Text
    // pointer goes on pointing at the same object, so callers can set its text after construction.
    MessageScroll(QLabel* text, QWidget* parent)
        : QScrollArea(parent)
        , m_text(text)
    {
        setObjectName(QStringLiteral("TextScroll"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The label follows the width of the viewport and wraps to it, which is why no horizontal
        // scroll bar is needed.
        setWidgetResizable(true);
        setWidget(text);
        viewport()->setAutoFillBackground(false);
        // Must come after setWidget, which turns the label's background filling on; otherwise the
        // text would sit on a filled block.
        text->setAutoFillBackground(false);
    }
    // Asks for the full height of the text while it fits, otherwise for the room the screen
    // leaves. With 1080 pixels available the room is 860: a text 600 high gets 600, one 2000 high
    // gets 860 and scrolls.
    QSize sizeHint() const override
    {
        const int width = std::max(m_text->minimumWidth(), m_text->sizeHint().width());
        int height = m_text->heightForWidth(width);
        // Qt answers -1 when the height does not depend on the width, so the label's plain size
        // hint is used instead.
        if (height < 0)
            height = m_text->sizeHint().height();
        // The screen less the title bar, the margins and the button row.
        const QScreen* s = screen();
        // Without a screen a height of 768 is assumed, giving 548. The floor of 120 keeps the box
        // usable on a very low screen.
        const int room = std::max(120, (s ? s->availableGeometry().height() : 768) - 220);
        if (height <= room)
            return {width, height};
        // The scroll bar's width is added so that the text keeps the width its height was measured
        // for and does not wrap into more lines.
        return {width + verticalScrollBar()->sizeHint().width(), room};
    }
    QSize minimumSizeHint() const override
    {
        // The box may shrink to three lines of text, but a shorter message asks for no more than
        // its own height: with 20 pixel lines, the minimum is 60, or 20 for a single line.
        return {m_text->minimumWidth(), std::min(sizeHint().height(), 3 * m_text->fontMetrics().lineSpacing())};
    }

private:
    // Not owned through this pointer; it serves only the size calculations.
    QLabel* m_text;
};

} // namespace

// Leaves the text empty and the captions at their defaults, for the caller to fill in before
// exec(). The stretch factors give spare space to the message, so the button row keeps its height
// when the dialog grows.
TDlgConfirm::TDlgConfirm(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgConfirm"));
    setWindowTitle(QStringLiteral("CONFIRMACIONES"));
    Image1 = picture(this, QStringLiteral("Image1"), QStyle::SP_MessageBoxQuestion);
    Text = new QLabel(this);
    Text->setObjectName(QStringLiteral("Text"));
    Text->setWordWrap(true);
    Text->setAlignment(Qt::AlignCenter);
    Text->setMinimumWidth(360);
    answerButtons(this, &lblAceptar, &Label1);

    auto* top = new QHBoxLayout;
    top->addWidget(Image1);
    top->addWidget(new MessageScroll(Text, this), 1);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 16);
    v->setSpacing(16);
    v->addLayout(top, 1);
    v->addLayout(buttonRow({lblAceptar, Label1}));
    formCreated();
}

// Escape and the window's close button end up here. QDialog's own version would return Rejected,
// so the answer is set explicitly to no.
void TDlgConfirm::reject()
{
    done(kAnswerNo);
}

TDlgConfirmEntrega::TDlgConfirmEntrega(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgConfirmEntrega"));
    setWindowTitle(QStringLiteral("CONFIRMACIONES"));
    Text = new QLabel(QStringLiteral("DESEA IMPRIMIR ALGUNA DE LAS SIGUIENTES OPCIONES"), this);
    Text->setObjectName(QStringLiteral("Text"));
    CB1 = new QCheckBox(QStringLiteral("IMPRIMIR LISTADO CONTENIDO DE CADA BLISTER"), this);
    CB1->setObjectName(QStringLiteral("CB1"));
    cb2 = new QCheckBox(QStringLiteral("IMPRIMIR LISTADO  RELACION DE  BLISTERS ENTEGADOS"), this);
    cb2->setObjectName(QStringLiteral("cb2"));
    cb3 = new QCheckBox(QStringLiteral("IMPRIMIR LISTADO CAMBIOS EN EL TRATAMIENTO"), this);
    cb3->setObjectName(QStringLiteral("cb3"));
    IPDF = new QCheckBox(QStringLiteral("PDF"), this);
    IPDF->setObjectName(QStringLiteral("IPDF"));
    IPDF->setVisible(false);
    answerButtons(this, &lblAceptar, &Label1);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 16);
    v->setSpacing(10);
    v->addWidget(Text);
    v->addWidget(CB1);
    v->addWidget(cb2);
    v->addWidget(cb3);
    v->addWidget(IPDF);
    v->addLayout(buttonRow({lblAceptar, Label1}));
    formCreated();
}

// Leaving by Escape counts as cancelling, so ShowConfirmEntrega reads none of the boxes.
void TDlgConfirmEntrega::reject()
{
    done(kAnswerNo);
}

// One dialog serves three kinds of message. It comes out of the constructor with both the error
// and the warning picture showing, so whoever opens it must choose one, as showMessage does.
TDlgError::TDlgError(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgError"));
    setWindowTitle(QStringLiteral("ERROR"));
    ImageError = picture(this, QStringLiteral("ImageError"), QStyle::SP_MessageBoxCritical);
    ImageAviso = picture(this, QStringLiteral("ImageAviso"), QStyle::SP_MessageBoxWarning);
    ImageInfo = picture(this, QStringLiteral("ImageInfo"), QStyle::SP_MessageBoxInformation);
    ImageInfo->hide();
    Text = new QLabel(this);
    Text->setObjectName(QStringLiteral("Text"));
    setWidgetTag(Text, 1); // its colour says error or warning; the scheme leaves it alone
    Text->setWordWrap(true);
    Text->setAlignment(Qt::AlignCenter);
    Text->setMinimumWidth(360);
    // Lets the user select the message with the mouse and copy it.
    Text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblAceptar = dialogButton(this, QStringLiteral("lblAceptar"), QStringLiteral("ACEPTAR"));
    lblAceptar->setDefault(true);
    connect(lblAceptar, &QPushButton::clicked, this, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(ImageError);
    top->addWidget(ImageAviso);
    top->addWidget(ImageInfo);
    top->addWidget(new MessageScroll(Text, this), 1);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 16);
    v->setSpacing(16);
    v->addLayout(top, 1);
    v->addLayout(buttonRow({lblAceptar}));
    formCreated();
}

// A fontSize of -1 keeps the dialog's font and centred text. Another value is a size in points,
// which Qt requires to be above zero, and also aligns the text to the left.
int ShowConfirm(const QString& text, int fontSize)
{
    TDlgConfirm dlg;
    dlg.Msg = text;
    dlg.Text->setText(text);
    if (fontSize != -1) {
        dlg.Text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QFont f = dlg.Text->font();
        f.setPointSize(fontSize);
        dlg.Text->setFont(f);
    }
    const int result = dlg.exec();
    // Folds any result other than yes into no, so callers have just two answers to handle.
    return result == kAnswerYes ? kAnswerYes : kAnswerNo;
}

namespace {
// A null caption pointer keeps the default: CONTINUAR, translated, on the accept button and the
// dialog's own caption on the cancel button. A pointer to an empty string is not null and blanks
// the button.
int confirmContinue(const QString& text, const QString* acceptCaption, const QString* cancelCaption)
{
    TDlgConfirm dlg;
    dlg.Msg = text;
    dlg.Text->setText(text);
    dlg.lblAceptar->setText(Lng(QStringLiteral("CAPTION_CONTINUAR"), QStringLiteral("CONTINUAR")));
    if (acceptCaption)
        dlg.lblAceptar->setText(*acceptCaption);
    if (cancelCaption)
        dlg.Label1->setText(*cancelCaption);
    return dlg.exec() == kAnswerYes ? kAnswerYes : kAnswerNo;
}

// Selects the log prefix, title, picture and colour in showMessage.
enum class MessageKind { Error, Warning, Information };

void showMessage(const QString& text, MessageKind kind)
{
    // What was done is logged like what went wrong, so the log tells the
    // whole story of a batch.
    LogWrite((kind == MessageKind::Warning           ? QStringLiteral(": F_WARNING:")
                  : kind == MessageKind::Information ? QStringLiteral(": F_INFO:")
                                                     : QStringLiteral(": F_ERROR:"))
             + text);
    // Created after the log entry is written, so the entry exists even while the box is still
    // waiting for the user.
    TDlgError dlg;
    dlg.Msg = text;
    dlg.setWindowTitle(kind == MessageKind::Warning ? Lng(QStringLiteral("CAPTION_AVISO"), QStringLiteral("AVISO"))
                           : kind == MessageKind::Information
                           ? Lng(QStringLiteral("CAPTION_INFORMACION"), QString::fromUtf8("INFORMACIÓN"))
                           : Lng(QStringLiteral("CAPTION_ERROR"), QStringLiteral("ERROR")));
    // All three are set each time, because the constructor hides just the information picture.
    dlg.ImageError->setVisible(kind == MessageKind::Error);
    dlg.ImageAviso->setVisible(kind == MessageKind::Warning);
    dlg.ImageInfo->setVisible(kind == MessageKind::Information);
    const QColor colour = kind == MessageKind::Error ? kErrorColour : kWarningColour;
    paintText(dlg.Text, colour);
    paintText(dlg.lblAceptar, colour);
    dlg.Text->setText(text);
    dlg.exec();
}
} // namespace

int ShowConfirmContinuar(const QString& text)
{
    return confirmContinue(text, nullptr, nullptr);
}

int ShowConfirmContinuarEx(const QString& text, const QString& acceptCaption, const QString& cancelCaption)
{
    return confirmContinue(text, &acceptCaption, &cancelCaption);
}

// The boxes are read only after yes; on any other answer the choices go back as EntregaChoices
// initialises them.
EntregaChoices ShowConfirmEntrega()
{
    TDlgConfirmEntrega dlg;
    EntregaChoices c;
    if (dlg.exec() == kAnswerYes) {
        c.contenidoBlister = dlg.CB1->isChecked();
        c.blistersEntregados = dlg.cb2->isChecked();
        c.cambiosTratamiento = dlg.cb3->isChecked();
        c.pdf = dlg.IPDF->isChecked();
    }
    return c;
}

void ShowError(const QString& text)
{
    showMessage(text, MessageKind::Error);
}

void ShowWarning(const QString& text)
{
    showMessage(text, MessageKind::Warning);
}

int Confirmar(const QString& text, int fontSize)
{
    return ShowConfirm(text, fontSize);
}

EntregaChoices ConfirmarEntrega()
{
    return ShowConfirmEntrega();
}

int PreguntarContinuar(const QString& text)
{
    return ShowConfirmContinuar(text);
}

int PreguntarContinuar3(const QString& text, const QString& acceptCaption, const QString& cancelCaption)
{
    return ShowConfirmContinuarEx(text, acceptCaption, cancelCaption);
}

namespace {
// The confirmation whose Escape keeps the user where he was.
class SaveChangesQuestion : public TDlgConfirm {
public:
    using TDlgConfirm::TDlgConfirm;
    // The base class would answer no here, and in this dialog no is the discard button, so Escape
    // would throw the changes away.
    void reject() override { done(kAnswerStay); }
};
} // namespace

// Three answers: yes saves, no discards, kAnswerStay returns to editing. The caller must treat the
// third apart from no.
int PreguntarGuardarCambios(const QString& text)
{
    SaveChangesQuestion dlg;
    dlg.Msg = text;
    dlg.Text->setText(text);
    dlg.lblAceptar->setText(Lng(QStringLiteral("CAPTION_GUARDAR"), QStringLiteral("GUARDAR")));
    dlg.Label1->setText(Lng(QStringLiteral("CAPTION_DESCARTAR"), QStringLiteral("DESCARTAR")));
    auto* stay = dialogButton(&dlg, QStringLiteral("lblSeguir"),
                              Lng(QStringLiteral("CAPTION_SEGUIR_EDITANDO"), QStringLiteral("SEGUIR EDITANDO")));
    // Keeps Enter on the save button even when this one has the focus.
    stay->setAutoDefault(false);
    QObject::connect(stay, &QPushButton::clicked, &dlg, [&dlg] { dlg.done(kAnswerStay); });
    // Beside the other two, in the dialog's button row.
    auto* v = qobject_cast<QVBoxLayout*>(dlg.layout());
    // Relies on the TDlgConfirm constructor adding the button row last to its vertical layout.
    // Anything added below that row there would keep this button from being placed beside the
    // other two.
    if (QLayoutItem* last = v ? v->itemAt(v->count() - 1) : nullptr) {
        if (auto* row = qobject_cast<QHBoxLayout*>(last->layout()))
            row->addWidget(stay);
    }
    const int result = dlg.exec();
    // An unexpected result becomes stay, the one answer that neither saves nor discards.
    return result == kAnswerYes || result == kAnswerNo ? result : kAnswerStay;
}

void MensajeError(const QString& text)
{
    ShowError(text);
}

void MostrarError(const QString& text)
{
    ShowError(text);
}

void MensajeAviso(const QString& text)
{
    ShowWarning(text);
}

void MensajeInformacion(const QString& text)
{
    showMessage(text, MessageKind::Information);
}

// The detail is appended untranslated after the translated sentence, and the whole goes through
// ShowError, so it is logged as well.
void MensajeErrorSAT(const QString& detail)
{
    ShowError(Lng(QStringLiteral("ERR_SAT"), QStringLiteral("ERROR DE PROGRAMA. PONGASE EN CONTACTO CON EL SAT. "))
              + detail);
}

// Uses Qt's own message box over the active window, so unlike the other messages it leaves no log
// entry.
void MensajeNoImplementado(const QString& name)
{
    QMessageBox::information(QApplication::activeWindow(), QApplication::applicationDisplayName(),
                             Lng(QStringLiteral("MSG_NOT_IMPLEMENTED"), QStringLiteral("NOT IMPLEMENTED: ")) + name);
}

} // namespace qorv

#include "moc_MessageDialogs.cpp"
