/*
 * Puts a confirmation dialog in front of a machine software upgrade and supplies the prompters
 * through which update routines talk to the user. The upgrade runs synchronously on the interface
 * thread: continuar() calls run() and gets control back only with a result. The prompters' pauses
 * spin a nested event loop, and that is how a press of "CANCELAR" arrives while run() is still on
 * the stack. cancelar() therefore only records the request during a run, and continuar() does the
 * closing once run() has returned. DialogUpdatePrompter offers the same services without that
 * dialog, showing a small wait window of its own during pauses.
 */
#include "app/ui/MachineVersionDialog.h"

#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/Log.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace qorv {

namespace {

// Waits `ms` while the user interface keeps working.
void pumpFor(int ms)
{
    QEventLoop loop;
    // Clicks, key presses and timers are delivered during this loop, so slots of the calling
    // object can run before pumpFor() returns. Callers have to read their state again afterwards.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// The dialog's own prompter: messages through the common dialogs, waits
// that end early when "CANCELAR" was pressed.
class TDlgNewMquinaVersion::Prompter final : public UpdatePrompter {
public:
    explicit Prompter(TDlgNewMquinaVersion& dialog)
        : m_dialog(dialog)
    {
    }
    void message(const QString& text) override { MensajeAviso(text); }
    void error(const QString& text) override { MostrarError(text); }
    bool confirm(const QString& text) override { return Confirmar(text) == kAnswerYes; }
    void notice(const QString& text) override { PreguntarContinuar(text); }
    bool pause(int ms) override
    {
        pumpFor(ms);
        // The flag is read after the full wait: a press 200 ms into a pause of 1000 ms is reported
        // when the 1000 ms are over.
        return !m_dialog.m_cancelled;
    }

private:
    TDlgNewMquinaVersion& m_dialog;
};

// The upgrade is given a reference to the prompter, so m_prompter must stay declared before
// m_upgrade: members are built in declaration order and destroyed in reverse, which keeps the
// prompter alive as long as the upgrade.
TDlgNewMquinaVersion::TDlgNewMquinaVersion(MachineSoftwareService& service, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_prompter(std::make_unique<Prompter>(*this))
    , m_upgrade(std::make_unique<MachineVersionUpgrade>(service, *m_prompter))
{
    setObjectName(QStringLiteral("DlgNewMquinaVersion"));
    setWindowTitle(QStringLiteral("CONFIRMACIONES"));
    setModal(true);

    Text = new QLabel(this);
    Text->setObjectName(QStringLiteral("Text"));
    Text->setWordWrap(true);
    Text2 = new QLabel(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setWordWrap(true);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 0); // marquee
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();

    btnAceptar = new QPushButton(this);
    btnAceptar->setObjectName(QStringLiteral("btnAceptar"));
    btnAceptar->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    btnAceptar->setFlat(true);
    lblAceptar = new QPushButton(QStringLiteral("CONTINUAR"), this);
    lblAceptar->setObjectName(QStringLiteral("lblAceptar"));
    lblAceptar->setFlat(true);
    btnCancelar = new QPushButton(this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    btnCancelar->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    btnCancelar->setFlat(true);
    Label1 = new QPushButton(QStringLiteral("CANCELAR"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFlat(true);
    // Push buttons in a QDialog are auto-default, so Enter would press one of them by itself. With
    // that off, keyPressEvent() alone decides what Enter does.
    for (QPushButton* b : {btnAceptar, lblAceptar, btnCancelar, Label1})
        b->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnAceptar);
    buttons->addWidget(lblAceptar);
    buttons->addSpacing(24);
    buttons->addWidget(btnCancelar);
    buttons->addWidget(Label1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Text);
    layout->addWidget(Text2);
    layout->addWidget(ProgressBar1);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    connect(btnAceptar, &QPushButton::clicked, this, &TDlgNewMquinaVersion::continuar);
    connect(lblAceptar, &QPushButton::clicked, this, &TDlgNewMquinaVersion::continuar);
    connect(btnCancelar, &QPushButton::clicked, this, &TDlgNewMquinaVersion::cancelar);
    connect(Label1, &QPushButton::clicked, this, &TDlgNewMquinaVersion::cancelar);
    // Progress takes over the label that first holds the warning about the machine's position.
    m_upgrade->onProgress = [this](const QString& text) {
        Text2->setStyleSheet(QStringLiteral("color: black;"));
        Text2->setText(text);
    };
    formCreated();
}

// Defined here because Prompter is only declared in the header, and unique_ptr needs the complete
// type to delete it.
TDlgNewMquinaVersion::~TDlgNewMquinaVersion() = default;

void TDlgNewMquinaVersion::continuar()
{
    // run() lets events through, so this slot can be called again before the first call has
    // returned.
    if (m_running)
        return;
    m_running = true;
    // A cancel left from an earlier attempt that ended in StayOpen would otherwise stop this one
    // at its first pause.
    m_cancelled = false;
    // Only the continue pair is hidden; the cancel pair has to stay reachable during the run.
    btnAceptar->hide();
    lblAceptar->hide();
    ProgressBar1->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const MachineVersionUpgrade::Result result = m_upgrade->run();
    QApplication::restoreOverrideCursor();
    // Must be cleared before accept() or reject() below: the finished handler of a modeless dialog
    // frees it only when running() is false.
    m_running = false;
    ProgressBar1->hide();
    switch (result) {
    case MachineVersionUpgrade::Result::Accepted:
        accept();
        break;
    case MachineVersionUpgrade::Result::Cancelled:
        // The base version is called directly because the override goes through cancelar(), which
        // would cancel and log a second time.
        QDialog::reject();
        break;
    case MachineVersionUpgrade::Result::StayOpen:
        // Nothing was changed on the machine: the user may try again or cancel.
        btnAceptar->show();
        lblAceptar->show();
        break;
    }
}

void TDlgNewMquinaVersion::cancelar()
{
    m_cancelled = true;
    m_upgrade->cancel();
    LogWrite(QStringLiteral(": MAQ: machine software update cancelled by the user"));
    // A running procedure sees the request at its next turn and closes the
    // dialog itself.
    if (!m_running)
        QDialog::reject();
}

// QDialog also calls this from its close event, and ignores that event if the window is still
// visible afterwards. Closing during a run thus leaves the window up until the procedure ends.
void TDlgNewMquinaVersion::reject()
{
    cancelar();
}

void TDlgNewMquinaVersion::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The button is hidden during a run, so Enter is then swallowed and starts nothing.
        if (lblAceptar->isVisible())
            continuar();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        cancelar();
        return;
    }
    TQorvDlgForm::keyPressEvent(event);
}

int MostrarCambioVersionMaquina(const QString& message, bool modal, MachineSoftwareService& service)
{
    auto* dialog = new TDlgNewMquinaVersion(service);
    dialog->Msg = message;
    dialog->version = 3;
    dialog->Text->setText(message);
    dialog->Text2->setText(Lng(QStringLiteral("CAPTION_ATENCION"), QStringLiteral("ATENCION !!!!!!!!!"))
                           + QStringLiteral("\n\r\n\r")
                           + Lng(QStringLiteral("MSG_MAQUINA_PREPARADA"),
                                 QStringLiteral("ASEGURESE QUE LA MAQUINA ESTA EN POSICION DE ESPERANDO CARGA")));
    if (!modal) {
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
            // Deleting during a run would destroy the upgrade while its run() is still on the
            // stack.
            if (!dialog->running())
                dialog->deleteLater();
        });
        dialog->show();
        return 0;
    }
    // Gives 1 after an accepted upgrade and 0 after a cancel, the same 0 that the modeless path
    // returns at once.
    const int result = dialog->exec();
    delete dialog;
    return result;
}

// A small window with "CANCELAR" while the program waits for the machine.
// It stays up while the waits follow each other and goes away shortly after
// the last one.
class DialogUpdatePrompter::WaitWindow {
public:
    WaitWindow()
    {
        m_dialog.setWindowTitle(QStringLiteral("CONFIRMACIONES"));
        m_dialog.setLabelText(
            Lng(QStringLiteral("MSG_ESPERANDO_MAQUINA"), QStringLiteral("ESPERANDO A LA MAQUINA...")));
        m_dialog.setCancelButtonText(QStringLiteral("CANCELAR"));
        m_dialog.setRange(0, 0);
        m_dialog.setMinimumDuration(0);
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
        m_idle.setSingleShot(true);
        QObject::connect(&m_idle, &QTimer::timeout, &m_dialog, [this] { m_dialog.hide(); });
        m_dialog.hide();
    }
    bool wait(int ms)
    {
        // A timer left from the previous wait could hide the window in the middle of this one.
        m_idle.stop();
        if (!m_dialog.isVisible()) {
            // Clears the cancel of an earlier wait; wasCanceled() would otherwise still be true
            // and end this wait as cancelled.
            m_dialog.reset();
            m_dialog.show();
        }
        pumpFor(ms);
        const bool cancelled = m_dialog.wasCanceled();
        // The window outlives the wait by ms + 500, so after a pause of 1000 ms it stays for 1500
        // ms. A next pause starting within that time finds it open, without flicker.
        if (cancelled)
            m_dialog.hide();
        else
            m_idle.start(ms + 500);
        return !cancelled;
    }
    void hide()
    {
        m_idle.stop();
        m_dialog.hide();
    }

private:
    QProgressDialog m_dialog;
    QTimer m_idle;
};

DialogUpdatePrompter::DialogUpdatePrompter() = default;
DialogUpdatePrompter::~DialogUpdatePrompter() = default;

void DialogUpdatePrompter::message(const QString& text)
{
    // The wait window exists only after a first pause, hence the test. Hiding it also stops its
    // idle timer.
    if (m_wait)
        m_wait->hide();
    // A plain message box under the program's title (no server reachable,
    // the address tried in translation mode).
    QMessageBox::information(QApplication::activeWindow(), QApplication::applicationDisplayName(), text);
}

void DialogUpdatePrompter::error(const QString& text)
{
    if (m_wait)
        m_wait->hide();
    MostrarError(text);
}

bool DialogUpdatePrompter::confirm(const QString& text)
{
    if (m_wait)
        m_wait->hide();
    return Confirmar(text) == kAnswerYes;
}

bool DialogUpdatePrompter::confirmContinue(const QString& text)
{
    if (m_wait)
        m_wait->hide();
    return PreguntarContinuar(text) == kAnswerYes;
}

void DialogUpdatePrompter::notice(const QString& text)
{
    if (m_wait)
        m_wait->hide();
    // The answer is dropped: the text only has to be seen, unlike in confirmContinue().
    PreguntarContinuar(text);
}

bool DialogUpdatePrompter::pause(int ms)
{
    if (!m_wait)
        m_wait = std::make_unique<WaitWindow>();
    return m_wait->wait(ms);
}

} // namespace qorv

#include "moc_MachineVersionDialog.cpp"
