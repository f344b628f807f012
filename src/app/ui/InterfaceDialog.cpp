/*
 * Builds and runs the modal settings dialog for the program's links to outside services: a drug
 * information service, stock programs and a cloud login. The constructor only creates widgets;
 * fill() copies the shared Preferences into them, and the click handlers copy them back. A handler
 * that saves first takes a snapshot, then changes Preferences in memory and hands the snapshot to
 * GuardarPreferencias, whose false result stops the handler. The cloud login is the one
 * asynchronous path: a run number ties its answer to the attempt that started it, and endLogin()
 * undoes the busy state however the attempt ends.
 */
#include "app/ui/InterfaceDialog.h"

#include "app/ui/FileDialogs.h"
#include "base/SharedChecks.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/SettingsControls.h"
#include "base/IniKey.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/TextCipher.h"
#include "rules/DrugInformation.h"
#include "settings/CloudLogin.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qorv {
namespace {

// Holds the one wholesaler test shared by all dialogs. It is a function-local static, so it exists
// from the first call and setWholesalerTest can be used before any dialog is made. Until something
// is set it is an empty function, which WholesalerTestClick checks for before calling.
std::function<int()>& wholesalerTest()
{
    static std::function<int()> test;
    return test;
}

// The BotPlus address completed when left empty: an installation value.
const IniKey& botPlusDefaultUrl()
{
    // Read only by AceptarClick, when the integration is switched on and the address field holds
    // nothing but blanks.
    static const IniKey key{IniScope::Shared, QStringLiteral("INSTALACION"), QStringLiteral("BOTPLUSURL"),
                            QStringLiteral("https://127.0.0.1/Actualizador/WebServiceBDM.asmx")};
    return key;
}

// The cloud messages are fixed Spanish texts in a plain message box.
void plainMessage(const QString& text)
{
    // Logged before the box opens, because exec() does not return until the user closes it.
    LogWrite(QStringLiteral(": WEB: ") + text);
    QMessageBox box(QMessageBox::Information, QString(), text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

// Makes one captioned field in a single step: the line edit gets its object name, its place in
// `form` and, with `secret`, a masked display. Masking changes only what is drawn; text() still
// returns the clear value, which the handlers rely on.
QLineEdit* edit(QWidget* parent, const char* name, QFormLayout* form, const QString& caption, bool secret = false)
{
    auto* e = namedWidget<QLineEdit>(parent, name);
    if (secret)
        e->setEchoMode(QLineEdit::Password);
    form->addRow(caption, e);
    return e;
}

// Returns the text a field was last loaded or saved with, kept as the dynamic property "shown" on
// the widget itself. A field that never had the property gives an empty string. Comparing it with
// text() tells whether the user changed the field.
QString shownText(QLineEdit* e)
{
    return e->property("shown").toString();
}

} // namespace

void TDlgCongInterface::setWholesalerTest(std::function<int()> test)
{
    wholesalerTest() = std::move(test);
}

// Tab order matters beyond looks: AceptarClick jumps to a refused field by tab index, 0 for the
// first tab and 1 for the stock tab. Adding a tab before these means changing those numbers too.
TDlgCongInterface::TDlgCongInterface(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgCongInterface"));
    setWindowTitle(QStringLiteral("Interface con otras aplicaciones"));
    PageControl1 = namedWidget<QTabWidget>(this, "PageControl1");

    auto* bot = new QWidget;
    bot->setObjectName(QStringLiteral("TabBotPlus"));
    auto* bf = new QFormLayout(bot);
    Bot_Activo = namedWidget<QCheckBox>(bot, "Bot_Activo", QStringLiteral("USAR INTERFACE CON BOTPLUS"));
    bf->addRow(Bot_Activo);
    Bot_Url = edit(bot, "Bot_Url", bf, QStringLiteral("URL SERVIDOR"));
    Bot_User = edit(bot, "Bot_User", bf, QStringLiteral("USUARIO"));
    Bot_IdVerifUser = edit(bot, "Bot_IdVerifUser", bf, QStringLiteral("IDENTIFICADOR UNICO"));
    Bot_key = edit(bot, "Bot_key", bf, QStringLiteral("CLAVE BOTPLUS"), true);
    Lavisos = namedWidget<QLabel>(
        bot, "Lavisos", QString::fromUtf8("ATENCION !!! En este momento no hay conexión con el Servidor BOTPLUS"));
    Lavisos->setStyleSheet(QStringLiteral("color:red")); // as the treatment screen warns
    Lavisos->setVisible(false);
    bf->addRow(Lavisos);
    auto* derechos = namedWidget<QLabel>(bot, "LDerechosBotPlus", TextoAvisoProveedorMedicamentos());
    derechos->setWordWrap(true);
    bf->addRow(derechos);
    PageControl1->addTab(bot, QStringLiteral("BotPlus"));

    auto* inv = new QWidget;
    inv->setObjectName(QStringLiteral("TabInventario"));
    auto* iv = new QVBoxLayout(inv);
    // The three mode buttons end up in different group boxes, and Qt makes radio buttons exclusive
    // by themselves only among siblings. This button group is what keeps exactly one mode chosen
    // across the boxes.
    auto* group = new QButtonGroup(inv);
    COFA_ACTIVO = namedWidget<QRadioButton>(inv, "COFA_ACTIVO", QStringLiteral("USAR INTERFACE CON FARMANAGER"));
    intinv_activo = namedWidget<QRadioButton>(inv, "intinv_activo",
                                              QStringLiteral("USAR INTERFACE CON FICHERO DE INTERCAMBIO"));
    NO_INTERF_INVENT = namedWidget<QRadioButton>(inv, "NO_INTERF_INVENT",
                                                 QStringLiteral("NO HAY INTERFACE DE INVENTARIOS"));
    for (QRadioButton* r : {COFA_ACTIVO, intinv_activo, NO_INTERF_INVENT})
        group->addButton(r);
    auto* cofa = new QGroupBox(inv);
    auto* cf = new QFormLayout(cofa);
    cf->addRow(COFA_ACTIVO);
    COFA_COOPERADOR = edit(cofa, "COFA_COOPERADOR", cf, QStringLiteral("COOPERADOR"));
    COFA_URL = edit(cofa, "COFA_URL", cf, QStringLiteral("URL SERVIDOR"));
    COFA_USU = edit(cofa, "COFA_USU", cf, QStringLiteral("USUARIO"));
    COFA_PASS = edit(cofa, "COFA_PASS", cf, QString::fromUtf8("CONTRASEÑA"), true);
    Label7 = formButton("Label7", QStringLiteral("CONECTAR"));
    cf->addRow(Label7);
    auto* pos = new QGroupBox(inv);
    auto* pf = new QFormLayout(pos);
    pf->addRow(intinv_activo);
    auto* programs = new QHBoxLayout;
    // A second group, so that picking a program does not uncheck the mode button intinv_activo,
    // which sits in the same box.
    auto* progGroup = new QButtonGroup(pos);
    intinv_unycop = namedWidget<QRadioButton>(pos, "intinv_unycop", QStringLiteral("Unycop"));
    intinv_NixFarma = namedWidget<QRadioButton>(pos, "intinv_NixFarma", QStringLiteral("Nixfarma"));
    intinv_Farmatic = namedWidget<QRadioButton>(pos, "intinv_Farmatic", QStringLiteral("Farmatic"));
    Image4 = formButton("Image4", QStringLiteral("UNYCOP"));
    ImgNixfarma = formButton("ImgNixfarma", QStringLiteral("NIXFARMA"));
    ImgFarmatic = formButton("ImgFarmatic", QStringLiteral("FARMATIC"));
    for (QRadioButton* r : {intinv_unycop, intinv_NixFarma, intinv_Farmatic})
        progGroup->addButton(r);
    programs->addWidget(Image4);
    programs->addWidget(intinv_unycop);
    programs->addWidget(ImgNixfarma);
    programs->addWidget(intinv_NixFarma);
    programs->addWidget(ImgFarmatic);
    programs->addWidget(intinv_Farmatic);
    pf->addRow(programs);
    intinv_filedir = edit(pos, "intinv_filedir", pf, QStringLiteral("DIRECTORIO"));
    Ldir = namedWidget<QLabel>(pos, "Ldir", QStringLiteral(".."));
    pf->addRow(QString(), Ldir);
    intinv_runprog = edit(pos, "intinv_runprog", pf, QStringLiteral("PROGRAMA"));
    Lprog = namedWidget<QLabel>(pos, "Lprog", QStringLiteral(".."));
    pf->addRow(QString(), Lprog);
    iv->addWidget(cofa);
    iv->addWidget(pos);
    iv->addWidget(NO_INTERF_INVENT);
    PageControl1->addTab(inv, QStringLiteral("Inventario"));
    connect(Label7, &QPushButton::clicked, this, &TDlgCongInterface::WholesalerTestClick);
    connect(Image4, &QPushButton::clicked, this, [this] { chooseProgram(intinv_unycop); });
    connect(ImgNixfarma, &QPushButton::clicked, this, [this] { chooseProgram(intinv_NixFarma); });
    connect(ImgFarmatic, &QPushButton::clicked, this, [this] { chooseProgram(intinv_Farmatic); });
    // clicked() comes from the user alone; setChecked() does not emit it. Code that checks these
    // buttons itself, as fill() and chooseProgram() do, must therefore call setHints() on its own.
    connect(intinv_Farmatic, &QRadioButton::clicked, this, [this] { chooseProgram(intinv_Farmatic); });
    connect(intinv_unycop, &QRadioButton::clicked, this, [this] { setHints(); });
    connect(intinv_NixFarma, &QRadioButton::clicked, this, [this] { setHints(); });
    // A double click on the folder or program field opens its picker.
    intinv_filedir->installEventFilter(this);
    intinv_runprog->installEventFilter(this);

    auto* web = new QWidget;
    web->setObjectName(QStringLiteral("TabWeb"));
    auto* wf = new QFormLayout(web);
    edtNif = edit(web, "edtNif", wf, QStringLiteral("NIF"));
    ECodTalvo = edit(web, "ECodTalvo", wf, QStringLiteral("CODIGO TALVO"), true);
    LFarmaciaConectada = namedWidget<QLabel>(web, "LFarmaciaConectada");
    wf->addRow(LFarmaciaConectada);
    LTokenFarmacia = namedWidget<QLabel>(web, "LTokenFarmacia", QStringLiteral("TOKEN"));
    ETokenFarmacia = namedWidget<QLineEdit>(web, "ETokenFarmacia");
    ETokenFarmacia->setEchoMode(QLineEdit::Password);
    ETokenFarmacia->setReadOnly(true);
    wf->addRow(LTokenFarmacia, ETokenFarmacia);
    BConectar = formButton("BConectar", QStringLiteral("CONECTAR"));
    wf->addRow(BConectar);
    BCancelarNube = formButton("BCancelarNube", QStringLiteral("CANCELAR CONEXION"));
    // Shown only while a login is running: ConectarWebClick reveals it and endLogin hides it
    // again.
    BCancelarNube->setVisible(false);
    wf->addRow(BCancelarNube);
    connect(BCancelarNube, &QPushButton::clicked, this, &TDlgCongInterface::CancelarNubeClick);
    PageControl1->addTab(web, QStringLiteral("Web"));
    connect(BConectar, &QPushButton::clicked, this, &TDlgCongInterface::ConectarWebClick);

    Aceptar = formButton("Label5", QStringLiteral("ACEPTAR"));
    Cancelar = formButton("Label2", QStringLiteral("CANCELAR"));
    connect(Aceptar, &QPushButton::clicked, this, &TDlgCongInterface::AceptarClick);
    connect(Cancelar, &QPushButton::clicked, this, &QDialog::reject);
    auto* v = new QVBoxLayout;
    v->addWidget(PageControl1);
    layOutForm(v, {Aceptar, Cancelar});
    formCreated();
}

// Handles double clicks on the two path fields and consumes them, so the line edit does not also
// select a word. A picker closed without a choice returns an empty string and leaves the field as
// it was. Everything else goes on to the base class.
bool TDlgCongInterface::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == intinv_filedir) {
            const QString folder = askExistingDirectory(this, QString(), intinv_filedir->text());
            if (!folder.isEmpty()) {
                intinv_filedir->setText(folder);
                if (Preferences) {
                    // The folder is saved as soon as it is picked, without waiting for ACEPTAR, so
                    // a later CANCELAR does not take it back. The program field below is only
                    // filled in and is saved with ACEPTAR.
                    const TPreferences::Snapshot before = Preferences->snapshot();
                    Preferences->intinv_filedir = folder;
                    GuardarPreferencias(before);
                }
            }
            return true;
        }
        if (watched == intinv_runprog) {
            const QString file = askOpenFileName(this, QString(), QDir::currentPath(),
                                                 QStringLiteral("Programa a ejecutar (*)"));
            if (!file.isEmpty())
                intinv_runprog->setText(file);
            return true;
        }
    }
    return TQorvDlgForm::eventFilter(watched, event);
}

// Loads the stored settings into the widgets. It runs before the dialog is shown and again when a
// save is refused, so it has to overwrite whatever was typed.
void TDlgCongInterface::fill()
{
    if (!Preferences)
        return;
    const TPreferences& p = *Preferences;
    // The starting choice, overridden further down by a stored mode. The group is exclusive, so
    // the last setChecked(true) wins: with cofa_activo = 1 and intinv_activo = 1, the dialog opens
    // on intinv_activo.
    NO_INTERF_INVENT->setChecked(true);
    const bool webOn = inikeys::WebQorv.read().trimmed() == QLatin1String("1");
    const int webIndex = PageControl1->indexOf(findChild<QWidget*>(QStringLiteral("TabWeb")));
    PageControl1->setTabVisible(webIndex, webOn);
    edtNif->setText(p.oNIF);
    // Hidden first because showCloudState only ever shows the token row, and only when
    // EsModoTodo() holds.
    LTokenFarmacia->setVisible(false);
    ETokenFarmacia->setVisible(false);
    showCloudState(p.oFarmaciaWeb == QLatin1String("1"));

    COFA_COOPERADOR->setText(p.cofa_cooperador);
    COFA_URL->setText(p.cofa_url);
    COFA_USU->setText(p.cofa_usu);
    QString pass = DescifrarTexto(p.cofa_pass);
    // A password that cannot be deciphered shows as empty, and the empty text is also recorded as
    // "shown". Pressing ACEPTAR without touching the field then finds no change and keeps the
    // stored value instead of replacing it with an empty one.
    if (pass == cipherFailureValue())
        pass.clear();
    COFA_PASS->setText(pass);
    COFA_PASS->setProperty("shown", pass);
    if (p.cofa_activo != 0)
        COFA_ACTIVO->setChecked(true);

    Bot_Activo->setChecked(p.Bot_activo != 0);
    Bot_Url->setText(p.Bot_url);
    Bot_User->setText(p.Bot_user);
    Bot_IdVerifUser->setText(p.Bot_IDVerifUser);
    // Kept enciphered; a clear value of an older version shows as it is and
    // is stored enciphered with the dialog.
    QString botKey = DescifrarTexto(p.Bot_key);
    if (botKey == cipherFailureValue())
        botKey = p.Bot_key;
    Bot_key->setText(botKey);
    // The integration is on but its last call did not reach the service.
    const DrugInteractionService* drugInfo = programDrugInfo();
    Lavisos->setVisible(BotPlusActivo() && drugInfo && !drugInfo->disponible());

    if (p.intinv_activo != 0)
        intinv_activo->setChecked(true);
    intinv_filedir->setText(p.intinv_filedir);
    intinv_runprog->setText(p.intinv_runprog);
    intinv_unycop->setChecked(p.intinv_unycop != 0);
    intinv_NixFarma->setChecked(p.intinv_NixFarma != 0);
    intinv_Farmatic->setChecked(p.intinv_Farmatic != 0);
    // Has to follow the program buttons above, since the hints are chosen from their state.
    setHints();
    // A web address or path longer than its box opens at its start, not
    // scrolled to its end with the first letters cut.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        e->setCursorPosition(0);
    PageControl1->setCurrentIndex(0);
}

// Sets m_connected along with the texts, and that flag decides whether the next click on BConectar
// connects or disconnects. Call it with true only once the connection is saved.
void TDlgCongInterface::showCloudState(bool connected)
{
    m_connected = connected;
    LFarmaciaConectada->setText(connected ? QStringLiteral("CONECTADO") : QStringLiteral("DESCONECTADO"));
    LFarmaciaConectada->setStyleSheet(connected ? QStringLiteral("color: green;") : QStringLiteral("color: maroon;"));
    BConectar->setText(connected ? QStringLiteral("DESCONECTAR") : QStringLiteral("CONECTAR"));
    if (EsModoTodo()) {
        LTokenFarmacia->setVisible(true);
        ETokenFarmacia->setVisible(true);
        // Emptied when disconnected, because the stored token is not erased by disconnecting.
        ETokenFarmacia->setText(connected && Preferences ? Preferences->oTokenFarmacia : QString());
    }
}

void TDlgCongInterface::setHints()
{
    // Reset first, so that with no program chosen both labels read ".." rather than keeping the
    // previous program's example.
    Ldir->setText(QStringLiteral(".."));
    Lprog->setText(QStringLiteral(".."));
    if (intinv_NixFarma->isChecked()) {
        Ldir->setText(QStringLiteral("Ej: /mnt/servidor/nixfarma/intercambio"));
        Lprog->setText(QStringLiteral("Ej: /mnt/servidor/nixfarma/exportar"));
    } else if (intinv_unycop->isChecked()) {
        Ldir->setText(QStringLiteral("Ej: /mnt/servidor/unycop/spd"));
        Lprog->setText(QStringLiteral("Ej: /mnt/servidor/unycop/exportarspd"));
    } else if (intinv_Farmatic->isChecked()) {
        Ldir->setText(QStringLiteral("Ej: /mnt/servidor/farmatic/spd"));
        Lprog->setText(QStringLiteral("Ej: /mnt/servidor/farmatic/exportspd"));
    }
}

// Picking a program by its button also switches the stock mode to the exchange file, since the
// program means nothing in the other modes. The hints come last because they read the button just
// checked.
void TDlgCongInterface::chooseProgram(QRadioButton* program)
{
    program->setChecked(true);
    intinv_activo->setChecked(true);
    setHints();
}

// Copies the wholesaler fields into Preferences in memory only. Callers must have checked that
// Preferences exists, taken their snapshot beforehand, and must call GuardarPreferencias
// afterwards.
void TDlgCongInterface::storeStockFields()
{
    TPreferences& p = *Preferences;
    p.cofa_activo = COFA_ACTIVO->isChecked() ? 1 : 0;
    p.cofa_cooperador = COFA_COOPERADOR->text();
    p.cofa_url = COFA_URL->text();
    p.cofa_usu = COFA_USU->text();
    // A password left as shown keeps what is stored.
    if (COFA_PASS->text() != shownText(COFA_PASS))
        p.cofa_pass = CifrarTexto(COFA_PASS->text());
}

// The test takes no arguments, so the typed wholesaler settings are saved first and the test runs
// only if that succeeds. They stay saved even if the dialog is then cancelled.
void TDlgCongInterface::WholesalerTestClick()
{
    if (!Preferences)
        return;
    const TPreferences::Snapshot before = Preferences->snapshot();
    storeStockFields();
    if (!GuardarPreferencias(before)) {
        if (Preferences->lastSaveRefused())
            fill();
        return;
    }
    // The typed password is now the stored one, so it becomes the new reference. Otherwise a later
    // ACEPTAR would see a difference and encipher it again, and typing the former password back
    // would count as no change.
    COFA_PASS->setProperty("shown", COFA_PASS->text());
    if (!wholesalerTest()) {
        LogWrite(QStringLiteral(": FORM: wholesaler service not available"));
        return;
    }
    // 0 means connected and 401 means not authorised; other results bring no message from here.
    const int r = wholesalerTest()();
    if (r == 0)
        MensajeInformacion(QStringLiteral("Conexion Correcta"));
    else if (r == 401)
        MostrarError(QString::fromUtf8("Conexión no autorizada"));
}

// Works in a fixed order: check the fields, fill in defaults, assign, save, tell the drug service,
// close. The dialog closes as accepted only when the save succeeded.
void TDlgCongInterface::AceptarClick()
{
    if (!Preferences) {
        reject();
        return;
    }
    // Every refusal comes before anything is assigned: a refused ACEPTAR
    // leaves the preferences as they were.
    if (Bot_Activo->isChecked()) {
        if (Bot_IdVerifUser->text().trimmed().isEmpty()) {
            MostrarError(Lng(QStringLiteral("ERR_BOT_IDVERIF"), QStringLiteral("INTRODUCIR IDENTIFICADOR UNICO")));
            // The tab is brought forward before setFocus, because a field on a hidden page cannot
            // take the focus.
            PageControl1->setCurrentIndex(0);
            Bot_IdVerifUser->setFocus();
            return;
        }
        if (Bot_key->text().trimmed().isEmpty()) {
            MostrarError(Lng(QStringLiteral("ERR_BOT_KEY"), QStringLiteral("INTRODUCIR CLAVE BOT PLUS")));
            PageControl1->setCurrentIndex(0);
            Bot_key->setFocus();
            return;
        }
    }
    if (intinv_activo->isChecked()) {
        const QString dir = intinv_filedir->text().trimmed();
        // The folder is required and must exist at this moment; a path on a share that is not
        // mounted is refused. The program further down is optional and is checked only when given.
        if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
            MostrarError(Lng(QStringLiteral("ERR_INTRODUCIR_DIRECTORIO"), QStringLiteral("INTRODUCIR DIRECTORIO "))
                         + (dir.isEmpty() ? QString() : QStringLiteral(": ") + dir));
            PageControl1->setCurrentIndex(1);
            intinv_filedir->setFocus();
            return;
        }
        const QString prog = intinv_runprog->text().trimmed();
        if (!prog.isEmpty() && !QFileInfo(prog).isFile()) {
            MostrarError(Lng(QStringLiteral("ERR_PROGRAMA_INEXISTENTE"), QStringLiteral("EL PROGRAMA NO EXISTE"))
                         + QStringLiteral(": ") + prog);
            PageControl1->setCurrentIndex(1);
            intinv_runprog->setFocus();
            return;
        }
    }
    TPreferences& p = *Preferences;
    // Taken after the last check and before storeStockFields, the first step that changes
    // Preferences. Taken any later, it would already contain part of the changes.
    const TPreferences::Snapshot before = p.snapshot();
    storeStockFields();
    if (Bot_Activo->isChecked()) {
        // Defaults go into the fields, not straight into Preferences, so the assignments below
        // pick them up and the user sees them if the save fails. With the integration off, empty
        // fields are stored empty.
        if (Bot_Url->text().trimmed().isEmpty())
            Bot_Url->setText(botPlusDefaultUrl().read());
        if (Bot_User->text().trimmed().isEmpty())
            Bot_User->setText(QStringLiteral("RARUROV"));
    }
    p.Bot_activo = Bot_Activo->isChecked() ? 1 : 0;
    p.Bot_url = Bot_Url->text();
    p.Bot_user = Bot_User->text();
    // An empty key is stored as an empty string rather than as the enciphered form of one.
    p.Bot_key = Bot_key->text().isEmpty() ? QString() : CifrarTexto(Bot_key->text());
    p.Bot_IDVerifUser = Bot_IdVerifUser->text();
    p.intinv_activo = intinv_activo->isChecked() ? 1 : 0;
    p.intinv_unycop = intinv_unycop->isChecked() ? 1 : 0;
    p.intinv_NixFarma = intinv_NixFarma->isChecked() ? 1 : 0;
    p.intinv_Farmatic = intinv_Farmatic->isChecked() ? 1 : 0;
    p.intinv_filedir = intinv_filedir->text().trimmed();
    p.intinv_runprog = intinv_runprog->text().trimmed();
    if (!GuardarPreferencias(before)) {
        // Refused: the dialog shows the settings as stored. Failed: it stays
        // with what was typed.
        if (Preferences->lastSaveRefused())
            fill();
        return;
    }
    // Told only after a successful save, so the service never takes up settings that were not
    // stored.
    if (DrugInteractionService* drugInfo = programDrugInfo())
        drugInfo->ajustesGuardados();
    accept();
}

// One button serves both directions, chosen by m_connected. Disconnecting finishes here;
// connecting only starts the login, and loginFinished completes it. A click while a login is
// running is ignored.
void TDlgCongInterface::ConectarWebClick()
{
    if (!Preferences || m_loginRunning)
        return;
    TPreferences& p = *Preferences;
    const TPreferences::Snapshot before = p.snapshot();
    if (m_connected) {
        p.oFarmaciaWeb = QStringLiteral("0");
        if (!GuardarPreferencias(before))
            return; // still connected, as the database says
        plainMessage(QString::fromUtf8("La farmacia se ha desconectado de la web correctamente"));
        // The scheduler may be unset, so it is tested before the call; false tells it the pharmacy
        // is no longer connected.
        if (cloudScheduler())
            cloudScheduler()(false);
        showCloudState(false);
        return;
    }
    const QString nif = edtNif->text().trimmed();
    const QString code = ECodTalvo->text().trimmed();
    if (nif.isEmpty() || code.isEmpty()) {
        plainMessage(QString::fromUtf8("Hay que introducir el NIF y el código de Talvo"));
        GuardarPreferencias(before);
        return;
    }
    if (!cloudLogin()) {
        LogWrite(QStringLiteral(": WEB: no cloud client"));
        plainMessage(QString::fromUtf8("No se ha podido conectar con la nube, revise su conexión a internet"));
        GuardarPreferencias(before);
        return;
    }
    // The login waits on the network: it runs on a thread of its own while
    // the dialog shows it is busy and offers to give up.
    m_loginRunning = true;
    // Kept apart from the field, which stays editable during the wait: the answer belongs to the
    // tax id that was sent, not to what the field holds when it arrives.
    m_loginNif = nif;
    // The number this attempt's answer must still match when it comes back. All the busy state is
    // set before the login is called, so even an immediate answer finds it in place to undo.
    const int run = ++m_loginRun;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    BConectar->setEnabled(false);
    BCancelarNube->setVisible(true);
    LogWrite(QStringLiteral(": WEB: cloud login started"));
    // The answer may come after the dialog has been closed and destroyed; the guarded pointer is
    // then null and the callback does nothing.
    QPointer<TDlgCongInterface> self(this);
    cloudLogin()(this, nif, code, [self, run](const QString& answer, const QString& error) {
        if (self && run == self->m_loginRun)
            self->loginFinished(answer, error);
    });
}

// Undoes the busy state exactly once per login, whether by answer, cancel or destruction. The
// guard matters because override cursors are stacked: a second restore could remove a cursor set
// by other code.
void TDlgCongInterface::endLogin()
{
    if (!m_loginRunning)
        return;
    m_loginRunning = false;
    QApplication::restoreOverrideCursor();
    BConectar->setEnabled(true);
    BCancelarNube->setVisible(false);
}

// Gives up waiting without stopping the request itself. If the attempt was run 1, the counter
// moves to 2, so the late answer carrying 1 no longer matches; the next attempt becomes run 3.
void TDlgCongInterface::CancelarNubeClick()
{
    if (!m_loginRunning)
        return;
    // A late answer is dropped: the pharmacy stays as it was.
    ++m_loginRun;
    endLogin();
    LogWrite(QStringLiteral(": WEB: cloud login cancelled"));
}

// Receives the answer of the current run only, as the callback has compared the numbers. A
// non-empty `error` takes precedence and `answer` is then not read.
void TDlgCongInterface::loginFinished(const QString& answer, const QString& error)
{
    // Comes first so that the message boxes below open without the wait cursor.
    endLogin();
    if (!Preferences)
        return;
    TPreferences& p = *Preferences;
    const TPreferences::Snapshot before = p.snapshot();
    if (!error.isEmpty()) {
        LogWrite(QStringLiteral(": WEB: cloud login failed: ") + error);
        plainMessage(QString::fromUtf8("La nube no ha dado acceso a la farmacia: ") + error);
        GuardarPreferencias(before);
        return;
    }
    const CloudLoginAnswer a = LeerRespuestaLoginNube(answer);
    // Only the Connected case changes Preferences, and it returns by itself; the others show their
    // message and go on to the save at the end.
    switch (a.kind) {
    case CloudLoginAnswer::Kind::NotAuthorised:
        plainMessage(QString::fromUtf8("El código no es correcto o la farmacia no está autorizada"));
        break;
    case CloudLoginAnswer::Kind::Unreachable:
        plainMessage(QString::fromUtf8("No se ha podido conectar con la nube, revise su conexión a internet"));
        break;
    case CloudLoginAnswer::Kind::Invalid:
        plainMessage(QString::fromUtf8("La nube no ha dado acceso a la farmacia: respuesta no válida"));
        break;
    case CloudLoginAnswer::Kind::Connected:
        p.oFarmaciaWeb = QStringLiteral("1");
        p.oTokenFarmacia = a.token;
        // The token is the typed tax id's: every later request names that
        // pharmacy, so the tax id is stored with it.
        p.oNIF = m_loginNif;
        // Connected only once the database holds it: a failed save says so
        // and leaves the pharmacy disconnected.
        if (!GuardarPreferencias(before))
            return;
        plainMessage(QString::fromUtf8("La farmacia se ha conectado a la web correctamente"));
        showCloudState(true);
        // With a scheduler, sending starts at once; without one, the user is told it begins at the
        // next program start.
        if (cloudScheduler())
            cloudScheduler()(true);
        else
            plainMessage(QString::fromUtf8("El envío a la nube comenzará al volver a arrancar el programa"));
        return;
    }
    GuardarPreferencias(before);
}

TDlgCongInterface::~TDlgCongInterface()
{
    // Closing the dialog in mid-login ends up here. The wait cursor belongs to the whole
    // application and would otherwise stay on after the dialog is gone.
    endLogin();
}

void ShowDlgCongInterface()
{
    // Lives on the stack, so each opening starts from fresh widgets and the destructor runs as
    // soon as exec() returns. fill() must come before exec(), or the fields would open empty.
    TDlgCongInterface dlg;
    dlg.fill();
    dlg.exec();
}

} // namespace qorv

#include "moc_InterfaceDialog.cpp"
