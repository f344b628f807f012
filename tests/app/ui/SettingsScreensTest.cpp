// The settings screens offscreen, against the simulated dispenser over
// loopback: the settings screen (every control round-trips its preference,
// change detection, the language change, the reading corrections, the
// logo), the preferences dialog (the key kept when the machine refuses the
// encipherment change), the machine network and parameter dialogs, the
// interface settings, the database location and restore dialogs, the
// translation editor and the way the pharmacist reaches them.
#include "CaptionCheck.h"
#include "UiTestHelpers.h"

#include "app/ui/AppScreens.h"
#include "app/ui/DatabaseDialogs.h"
#include "app/ui/InterfaceDialog.h"
#include "app/ui/MachineDialogs.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/PreferencesDialog.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "app/ui/SettingsControls.h"
#include "app/ui/SettingsScreen.h"
#include "app/ui/TranslationEditor.h"
#include "app/ui/VersionsDialog.h"
#include "base/IniFile.h"
#include "base/ProgramFolder.h"
#include "base/TextCipher.h"
#include "base/db/Database.h"
#include "base/db/DatabaseUsers.h"
#include "data/AccessRights.h"
#include "data/SecurityStore.h"
#include "machine/DispenserTcp.h"
#include "machine/MachineSoftwareLogins.h"
#include "rules/DrugInformation.h"
#include "settings/CloudLogin.h"
#include "settings/DatabaseBackup.h"
#include "settings/DatabaseRestore.h"
#include "settings/HistoryTool.h"
#include "settings/Preferences.h"
#include "settings/Seguridad.h"
#include "settings/Settings.h"
#include "settings/UpdateCheckMachine.h"
#include "support/ComboMouse.h"
#include "support/PeerProcess.h"
#include "support/RealMouse.h"
#include "support/data/DataFixture.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QStringEncoder>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

namespace qorv::test {
namespace {

QObject& closers()
{
    static QObject parent;
    return parent;
}

// Closes the next message dialog (error, warning or plain box) and keeps its
// text; answers a question with `answer`. `then` runs while it still shows:
// a hook armed there answers the window that comes after it.
void closeNextMessage(QString* text, int answer = kAnswerNo, std::function<void()> then = {})
{
    whenModalFits(
        QStringLiteral("a message or question"),
        [](QWidget* w) {
            return qobject_cast<TDlgError*>(w) || qobject_cast<TDlgConfirm*>(w) || qobject_cast<QMessageBox*>(w);
        },
        [text, answer, then](QWidget* w) {
            if (then)
                then();
            if (auto* e = qobject_cast<TDlgError*>(w)) {
                *text = e->Text->text();
                e->reject();
            } else if (auto* c = qobject_cast<TDlgConfirm*>(w)) {
                *text = c->Text->text();
                c->done(answer);
            } else if (auto* b = qobject_cast<QMessageBox*>(w)) {
                *text = b->text();
                b->accept();
            }
        });
}

void saveScreenshot(QWidget* w, const char* name)
{
    const QString docs = qEnvironmentVariable("QORV_SCREENSHOT_DIR");
    if (!docs.isEmpty())
        w->grab().save(QDir(docs).filePath(QString::fromLatin1(name)));
}

void writeLanguageFile(const QString& path, const QStringList& lines)
{
    QByteArray bytes("\xFF\xFE", 2);
    QStringEncoder enc(QStringEncoder::Utf16LE);
    for (const QString& l : lines)
        bytes += enc.encode(l + QStringLiteral("\r\n"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class SettingsFixture : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        LogSetEnabled(true);
        ASSERT_TRUE(inikeys::SaveCarDb.write(1));
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
        setIdioma(0);
        sim = std::make_unique<SimulatedDispenser>();
        sim->infoFields = {QStringLiteral("20240101123456"),
                           QStringLiteral("3.2"),
                           QStringLiteral("1500"),
                           QStringLiteral("7"),
                           QStringLiteral("5.1"),
                           QStringLiteral("2"),
                           QStringLiteral("4.19"),
                           QStringLiteral("1.3"),
                           QStringLiteral("140"),
                           QStringLiteral("80"),
                           QStringLiteral(""),
                           QStringLiteral("1"),
                           QStringLiteral("2"),
                           QStringLiteral("0")};
        sim->configNumbers = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")};
        link();
        if (HasFatalFailure())
            return;
        host = std::make_unique<QWidget>();
        host->resize(1280, 860);
        host->show();
        setProgramEnd([this] { ++programEnds; });
    }
    void TearDown() override
    {
        qDeleteAll(closers().findChildren<QTimer*>());
        CloseFormsOfClass(std::type_index(typeid(TFormPreferencias)));
        flushEvents();
        host.reset();
        setProgramEnd({});
        setCloudLogin({});
        setCloudScheduler({});
        tcp.reset();
        sim.reset();
        FreePreferences();
        setIdioma(0);
        LogSetEnabled(false);
        DataModuleTest::TearDown();
    }
    ScreenContext context() const
    {
        ScreenContext c;
        c.mainWindow = host.get();
        c.dataModule = dm.get();
        c.dispenser = tcp.get();
        return c;
    }
    TFormPreferencias* openScreen()
    {
        auto* s = ShowFormPreferencias(context());
        flushEvents();
        return s;
    }
    // Links the program to the machine anew and waits until the link is
    // set up (its comm-mode order answered). The program gives a machine
    // 200 ms for the comm-mode order and 500 ms for a request; on a loaded
    // host the simulated machine, which runs on the test's own thread, may
    // answer later than that, and the program would take a machine that
    // answers for one that refuses or is absent. So the link waits for an
    // answer as long as only a fault takes; a step where the machine keeps
    // silent shortens the wait it spends in full (machineFallsSilent, or
    // `exchangeWaitMs` here for a comm-mode order the machine leaves
    // unanswered).
    void link(int exchangeWaitMs = faultLimitMs())
    {
        DispenserConfig config = sim->loopbackConfig();
        config.answerTimeoutMs = faultLimitMs();
        config.exchangeWaitMs = exchangeWaitMs;
        tcp.reset();
        tcp = std::make_unique<TDispenserTCP>(config);
        ASSERT_TRUE(tcp->isListening());
        sim->connectTo(tcp->serverPort());
        ASSERT_TRUE(sim->waitConnected());
        ASSERT_TRUE(waitFor([&] { return tcp->IsConnected; }));
    }
    // From now on the machine answers nothing: each request waits the
    // program's own time for its answer, which never comes however loaded
    // the host is.
    void machineFallsSilent()
    {
        sim->silent = true;
        tcp->AnswerTimeoutMs = DispenserConfig().answerTimeoutMs;
    }
    QString storedParam() { return dm->fgleerdato(QStringLiteral("SELECT Param FROM CONF")).toString(); }

    std::unique_ptr<SimulatedDispenser> sim;
    std::unique_ptr<TDispenserTCP> tcp;
    std::unique_ptr<QWidget> host;
    int programEnds = 0;
};

// The dialogs the settings screen opens, and the database dialogs, each a
// suite of its own: a test program's run of a size that a loaded machine
// still ends well within its time.
class SettingsDialogs : public SettingsFixture {};
class DatabaseDialogs : public SettingsFixture {};

// --- Settings screen ----------------------------------------------------------

struct RoundTrip {
    const char* control;
    const char* key;
    QString written; // the control's value text
    QString stored; // the preference read back after reopening
};

TEST_F(SettingsFixture, EveryControlRoundTripsItsPreference)
{
    const RoundTrip cases[] = {
        {"edtHMIN", "HumedadMinima", "15", "15"},
        {"edtHMAX", "HumedadMaxima", "70", "70"},
        {"edtTMIN", "TemperaturaMinima", "12", "12"},
        {"edtTMAX", "TemperaturaMaxima", "35", "35"},
        {"CbtipoCarga", "TipoCarga", "0", "0"},
        {"edtNombre", "ofNombre", "FARMACIA DEL SOL", "FARMACIA DEL SOL"},
        {"edtDireccion", "ofDireccion", "Calle Mayor 1\nBajo", "Calle Mayor 1\r\nBajo"},
        {"edtCP", "ofCP", "46", "46"},
        {"edtNif", "oNif", "B12345678", "B12345678"},
        {"EditIP", "IP", "127.0.0.1", "127.0.0.1"},
        {"offarmspd2", "offarmspd2", "SPD 2", "SPD 2"},
        {"edtDX", "EtiquetasDX", "-3", "-3"},
        {"labelCaduBlister", "nDiascaduBlister", "20", "20"},
        {"iprintCNlabel", "iprintCNlabel", "0", "0"},
        {"iPrintEntEtiTapalote", "iPrintEntEtiTapalote", "2", "2"},
        {"IPrintPreparado", "iPrintPreparado", "1", "1"},
        {"iPrintTyH", "iPrintTyH", "0", "0"},
        {"PConsentimiento", "PConsentimiento", "/srv/plantillas", "/srv/plantillas"},
        {"Icarta", "ICarta", "0", "0"},
        {"ISaveCarta", "ISaveCarta", "1", "1"},
        {"iVerPastilla", "iVerPastilla", "0", "0"},
        {"IcapWebCam", "iCapWEBCam", "1", "1"},
        {"ICarPorlote", "iCarporLote", "1", "1"},
        {"INBlisterFormat", "INBlisterFormat", "6", "6"},
        {"iPrinciActiv", "iPrinciActiv", "1", "1"},
        {"ICheckTH", "ICheckTH", "0", "0"},
        {"icofm", "COFM", "1", "1"},
        {"COFMDIN", "COFMdin", "/srv/cofm/in", "/srv/cofm/in"},
        {"COFM_IDEmpresa", "COFM_IDEmpresa", "7", "7"},
        {"IDatMedOb2", "IdatMedOB", "0", "0"},
        {"iDesInvenNoSPD", "iDesInvenNoSPD", "1", "1"},
        {"iCapLoteScan", "iCapLoteScan", "1", "1"},
        {"IValTrataAuto", "IValTrataAuto", "0", "0"},
        {"IValStockExit", "IValStockExit", "0", "0"},
        {"Firma_registro", "Firma_Registro", "1", "1"},
        {"Firma_Factura", "Firma_Factura", "1", "1"},
        {"IprintFirmaMediTra", "IprintFirmaMediTra", "0", "0"},
        {"QorvFtpUser", "Qorvftpuser", "mantenimiento", "mantenimiento"},
        {"QorvFtpPasswd", "Qorvftppasswd", "s3creto", "s3creto"},
        {"FAC_IBAN", "FAC_IBAN", "ES9121000418450200051332", "ES9121000418450200051332"},
        {"FAC_LEY", "FAC_LEY", "Texto legal", "Texto legal"},
    };
    TFormPreferencias* s = openScreen();
    ASSERT_TRUE(s);
    for (const RoundTrip& c : cases) {
        QWidget* w = s->control(QLatin1String(c.control));
        ASSERT_TRUE(w) << c.control;
        setSettingControlValue(w, c.written);
    }
    ASSERT_TRUE(s->HayCambios());
    s->SalirClick();
    flushEvents();
    // Read back from the database, not from memory.
    FreePreferences();
    ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
    s = openScreen();
    for (const RoundTrip& c : cases) {
        EXPECT_EQ(Preferences->valueText(QLatin1String(c.key)), c.stored) << c.control;
        const QString shown = settingControlValue(s->control(QLatin1String(c.control)));
        EXPECT_EQ(QString(shown).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), c.written) << c.control;
    }
    // The box of the same preference mirrors its choice.
    EXPECT_FALSE(qobject_cast<QCheckBox*>(s->control(QStringLiteral("IDatMedOb")))->isChecked());
    // Secrets show in password fields only, and never reach the database in the clear.
    EXPECT_EQ(qobject_cast<QLineEdit*>(s->control(QStringLiteral("QorvFtpPasswd")))->echoMode(), QLineEdit::Password);
    EXPECT_EQ(qobject_cast<QLineEdit*>(s->control(QStringLiteral("Pkey")))->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(storedParam().contains(QStringLiteral("s3creto")));
    EXPECT_FALSE(logText().contains(QStringLiteral("s3creto")));
    // Reopened as stored: nothing to save.
    EXPECT_FALSE(s->HayCambios());
}

TEST_F(SettingsFixture, FoldersAndTemplatesAreChosenAndTheLetterTemplatesListed)
{
    QDir().mkpath(folder.file(QStringLiteral("cartas")));
    folder.write(QStringLiteral("cartas/consentimiento.dot"), "x");
    folder.write(QStringLiteral("cartas/RESPONSABLE.DOT"), "x");
    folder.write(QStringLiteral("cartas/notas.txt"), "x");
    const QString letters = QDir::toNativeSeparators(folder.file(QStringLiteral("cartas")));
    TFormPreferencias* s = openScreen();
    QStringList titles;
    QString nextFolder = letters;
    s->chooseFolder = [&](const QString& title, const QString&) {
        titles << title;
        return nextFolder;
    };
    s->chooseTemplate = [&](const QString& start) { return QDir(start).filePath(QStringLiteral("RESPONSABLE.DOT")); };
    QStringList opened;
    s->openDocument = [&](const QString& path) { opened << path; };
    const auto doubleClick = [&](const char* name) {
        auto* field = qobject_cast<QLineEdit*>(s->control(QLatin1String(name)));
        QTest::mouseDClick(field, Qt::LeftButton);
        return field->text();
    };

    // A folder chosen is stored at once, and its templates are listed.
    EXPECT_EQ(doubleClick("PConsentimiento"), letters);
    EXPECT_EQ(titles.value(0), QStringLiteral("Seleccionar Directorio"));
    LoadPreferences();
    EXPECT_EQ(Preferences->PConsentimiento, letters);
    QStringList listed;
    for (int i = 0; i < s->CBPlantillas->count(); ++i)
        listed << s->CBPlantillas->itemText(i);
    EXPECT_EQ(listed, (QStringList{QStringLiteral("consentimiento.dot"), QStringLiteral("RESPONSABLE.DOT")}));
    s->CBPlantillas->setCurrentIndex(1);
    s->Label41->click();
    EXPECT_EQ(opened, QStringList{QDir(letters).filePath(QStringLiteral("RESPONSABLE.DOT"))});

    // The exchange folders of the association interface likewise.
    struct Browse {
        const char* field; // double-clicked
        const char* shown; // the field that takes the folder
        const char* key;
    };
    const Browse browses[] = {{"COFMDIN", "COFMDIN", "COFMdin"},
                              {"COFM_IDEmpresa", "COFMDIN", "COFMdin"},
                              {"COFMDout", "COFMDout", "COFMdout"},
                              {"HDMIDir", "HDMIDir", "HDMIDIR"}};
    for (const Browse& b : browses) {
        SCOPED_TRACE(b.field);
        nextFolder = folder.file(QLatin1String(b.field));
        QDir().mkpath(nextFolder);
        doubleClick(b.field);
        EXPECT_EQ(settingControlValue(s->control(QLatin1String(b.shown))), QDir::toNativeSeparators(nextFolder));
        LoadPreferences();
        EXPECT_EQ(Preferences->valueText(QLatin1String(b.key)), QDir::toNativeSeparators(nextFolder));
    }
    // A cancelled browser changes nothing.
    nextFolder.clear();
    EXPECT_EQ(doubleClick("COFMDout"), QDir::toNativeSeparators(folder.file(QStringLiteral("COFMDout"))));

    // The default templates are picked from the templates folder and stored with the rest.
    EXPECT_EQ(doubleClick("PConsenPaciDefault"), QDir(letters).filePath(QStringLiteral("RESPONSABLE.DOT")));
    ASSERT_TRUE(s->GuardarCambios());
    LoadPreferences();
    EXPECT_EQ(Preferences->PConsenPaciDefault, QDir(letters).filePath(QStringLiteral("RESPONSABLE.DOT")));
}

TEST_F(SettingsFixture, SwitchesAndTheLabelTemplateAreStoredAsSoonAsTheyChange)
{
    TFormPreferencias* s = openScreen();
    // Every switch and choice the binding table saves at once, as the
    // pharmacist changes it; the switches of the spec's list among them.
    QStringList atOnce;
    for (const SettingBinding& b : settingsScreenBindings()) {
        if (b.save != SettingSave::AtOnce || (b.kind != SettingKind::Check && b.kind != SettingKind::Choice))
            continue;
        SCOPED_TRACE(b.control);
        atOnce << QLatin1String(b.control);
        // The country brings its own defaults (the letters' folder): its
        // test is AnAdministratorChoosesTheCountryAndItsControlsFollow.
        if (qstrcmp(b.control, "CblPais") == 0)
            continue;
        const QString before = Preferences->valueText(QLatin1String(b.key));
        QString shown;
        if (b.kind == SettingKind::Check) {
            auto* box = qobject_cast<QCheckBox*>(s->control(QLatin1String(b.control)));
            ASSERT_TRUE(box);
            box->click();
            shown = box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        } else {
            auto* list = qobject_cast<QComboBox*>(s->control(QLatin1String(b.control)));
            ASSERT_TRUE(list);
            ASSERT_GT(list->count(), 1);
            list->setCurrentIndex((list->currentIndex() + 1) % list->count());
            shown = QString::number(list->currentIndex());
        }
        // Read back from the database: nothing else saved it.
        LoadPreferences();
        EXPECT_NE(Preferences->valueText(QLatin1String(b.key)), before);
        EXPECT_EQ(Preferences->valueText(QLatin1String(b.key)), shown);
    }
    for (const char* c : {"Icarta", "iVerPastilla", "IcapWebCam", "icofm", "CblPais", "CbtipoCarga", "Blis",
                          "IPosLogoEti", "IPrintEntrega", "INBlisterFormat"})
        EXPECT_TRUE(atOnce.contains(QLatin1String(c))) << c;
    auto* cp = qobject_cast<QLineEdit*>(s->control(QStringLiteral("edtCP")));
    cp->setFocus();
    cp->setText(QStringLiteral("20"));
    QTest::keyClick(cp, Qt::Key_Return);
    LoadPreferences();
    EXPECT_EQ(Preferences->ofCP, QStringLiteral("20"));
    auto* templates = qobject_cast<QComboBox*>(s->control(QStringLiteral("CBPEtiquetas")));
    templates->addItem(QStringLiteral("Dosarion-m.002"));
    templates->setCurrentIndex(templates->count() - 1);
    LoadPreferences();
    EXPECT_EQ(Preferences->PEtiquetas, QStringLiteral("Dosarion-m.002"));
    // Entering the list rebuilds it and keeps the template chosen.
    QFocusEvent focusIn(QEvent::FocusIn);
    QApplication::sendEvent(templates, &focusIn);
    EXPECT_EQ(templates->currentText(), QStringLiteral("Dosarion-m.002"));
    // Nothing of this is left for the screen to save.
    EXPECT_FALSE(s->HayCambios());
}

// Every list of the settings screen, on every page, keeps the item the
// mouse chooses from it, and the one the arrow keys choose after: the label
// templates among them, whose choice is stored at once and again by
// GUARDAR. A message a choice brings is closed as it comes.
TEST_F(SettingsFixture, EveryListKeepsWhatTheMouseAndTheKeysChoose)
{
    // A language file with texts of every language: IDIOMA takes any.
    Lenguaje()->setEntries({QStringLiteral("FormPreferencias.APLICAR.text=APLICAR|PT|FR|EN|IT|X|CS|CL|CO|DE")});
    ScreenOpeners screens;
    screens.add(screenname::LabelTemplates, [](const ScreenContext& c) -> QWidget* {
        if (auto* combo = qobject_cast<QComboBox*>(c.arguments.value(QStringLiteral("combo")).value<QObject*>()))
            combo->addItems(
                {QStringLiteral("Dosarion-m.000"), QStringLiteral("Dosarion-m.002"), QStringLiteral("Completo")});
        return nullptr;
    });
    ScreenContext c = context();
    c.screens = &screens;
    TFormPreferencias* s = ShowFormPreferencias(c);
    flushEvents();
    ASSERT_NE(s, nullptr);
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget(); w && w->isVisible() && qobject_cast<QDialog*>(w))
            qobject_cast<QDialog*>(w)->reject();
    });
    closer.start();
    // Every tab that holds the widget brought to the front, and the widget
    // scrolled into its page's view.
    const auto bringIntoView = [](QWidget* w) {
        for (QWidget* child = w; child && child->parentWidget(); child = child->parentWidget()) {
            QWidget* parent = child->parentWidget();
            if (auto* stack = qobject_cast<QStackedWidget*>(parent))
                if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
                    tabs->setCurrentWidget(child);
        }
        flushEvents();
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) {
                area->ensureWidgetVisible(w);
                break;
            }
        flushEvents();
    };
    QStringList lost;
    int checked = 0;
    for (QComboBox* combo : s->findChildren<QComboBox*>()) {
        // The style's choice closes the screen: chosen last, below.
        if (combo->objectName() == QLatin1String("App_stile") || combo->count() < 2)
            continue;
        bringIntoView(combo);
        if (!combo->isVisible() || !combo->isEnabled())
            continue;
        const QString name = combo->objectName();
        const int target = (std::max(0, combo->currentIndex()) + 1) % combo->count();
        const QString text = combo->itemText(target);
        // As on a desktop: the screen's window active, so the list's
        // closing hands the focus back to its box.
        QApplication::setActiveWindow(combo->window());
        if (!chooseWithMouse(combo, target)) {
            lost << name + QStringLiteral(": the list did not take the mouse");
            continue;
        }
        flushEvents();
        if (combo->currentText() != text) {
            lost << name + QStringLiteral(": '") + combo->currentText() + QStringLiteral("' after the mouse chose '")
                    + text + u'\'';
            continue;
        }
        ++checked;
        const int before = combo->currentIndex();
        combo->setFocus(Qt::TabFocusReason);
        QTest::keyClick(combo, before > 0 ? Qt::Key_Up : Qt::Key_Down);
        flushEvents();
        const QString byKeys = combo->itemText(before > 0 ? before - 1 : before + 1);
        if (combo->currentText() != byKeys)
            lost << name + QStringLiteral(": '") + combo->currentText() + QStringLiteral("' after the keys chose '")
                    + byKeys + u'\'';
    }
    EXPECT_TRUE(lost.isEmpty()) << lost.join(u'\n').toStdString();
    EXPECT_GT(checked, 10);

    // The label template chosen with the mouse: shown, stored at once, and
    // stored by GUARDAR.
    auto* templates = qobject_cast<QComboBox*>(s->control(QStringLiteral("CBPEtiquetas")));
    ASSERT_NE(templates, nullptr);
    bringIntoView(templates);
    ASSERT_TRUE(templates->isVisible());
    const int completo = templates->findText(QStringLiteral("Completo"));
    ASSERT_GE(completo, 0);
    QApplication::setActiveWindow(templates->window());
    ASSERT_TRUE(chooseWithMouse(templates, completo));
    flushEvents();
    EXPECT_EQ(templates->currentText(), QStringLiteral("Completo"));
    LoadPreferences();
    EXPECT_EQ(Preferences->PEtiquetas, QStringLiteral("Completo"));
    ASSERT_TRUE(s->GuardarCambios());
    LoadPreferences();
    EXPECT_EQ(Preferences->PEtiquetas, QStringLiteral("Completo"));

    // The style, by the mouse: stored, and the screen closes as it does.
    auto* styles = qobject_cast<QComboBox*>(s->control(QStringLiteral("App_stile")));
    if (styles && styles->count() > 1) {
        bringIntoView(styles);
        const int target = (std::max(0, styles->currentIndex()) + 1) % styles->count();
        const QString style = styles->itemText(target);
        chooseWithMouse(styles, target);
        flushEvents();
        LoadPreferences();
        EXPECT_EQ(Preferences->valueText(QStringLiteral("App_stile")), style);
    }
}

// A template the list does not offer ("Dosarion-t.001") is typed, and
// stored once typed, not at every key; it is still shown when the list is
// entered again.
TEST_F(SettingsFixture, ALabelTemplateTheListDoesNotOfferIsTyped)
{
    TFormPreferencias* s = openScreen();
    ASSERT_NE(s, nullptr);
    auto* templates = qobject_cast<QComboBox*>(s->control(QStringLiteral("CBPEtiquetas")));
    ASSERT_NE(templates, nullptr);
    ASSERT_TRUE(templates->isEditable());
    const QString before = Preferences->PEtiquetas;
    templates->setFocus(Qt::TabFocusReason);
    templates->lineEdit()->selectAll();
    QTest::keyClicks(templates->lineEdit(), QStringLiteral("Dosarion-t.001"));
    LoadPreferences();
    EXPECT_EQ(Preferences->PEtiquetas, before) << "nothing stored while typing";
    QTest::keyClick(templates->lineEdit(), Qt::Key_Return);
    LoadPreferences();
    EXPECT_EQ(Preferences->PEtiquetas, QStringLiteral("Dosarion-t.001"));
    EXPECT_EQ(templates->findText(QStringLiteral("Dosarion-t.001")), -1) << "typing adds nothing to the list";
    QFocusEvent focusIn(QEvent::FocusIn);
    QApplication::sendEvent(templates, &focusIn);
    EXPECT_EQ(templates->currentText(), QStringLiteral("Dosarion-t.001"));
    EXPECT_FALSE(s->HayCambios());
}

// Entering the template list by the keys rebuilds it, and so does the
// click that opens it, before its list opens (a design stored meanwhile is
// offered there); the focus a window's activation gives back rebuilds
// nothing, as it may come while the list is opening.
TEST_F(SettingsFixture, TheLabelTemplateListIsRebuiltWhenEnteredNotWhenTheWindowComesBack)
{
    ScreenOpeners screens;
    int rebuilt = 0;
    QStringList offered{QStringLiteral("Dosarion-m.000"), QStringLiteral("Dosarion-m.002"), QStringLiteral("Completo")};
    screens.add(screenname::LabelTemplates, [&](const ScreenContext& c) -> QWidget* {
        ++rebuilt;
        if (auto* combo = qobject_cast<QComboBox*>(c.arguments.value(QStringLiteral("combo")).value<QObject*>()))
            combo->addItems(offered);
        return nullptr;
    });
    ScreenContext c = context();
    c.screens = &screens;
    TFormPreferencias* s = ShowFormPreferencias(c);
    flushEvents();
    ASSERT_NE(s, nullptr);
    auto* templates = qobject_cast<QComboBox*>(s->control(QStringLiteral("CBPEtiquetas")));
    ASSERT_NE(templates, nullptr);
    const struct {
        Qt::FocusReason reason;
        bool rebuilds;
    } cases[] = {{Qt::TabFocusReason, true},           {Qt::BacktabFocusReason, true}, {Qt::OtherFocusReason, true},
                 {Qt::ActiveWindowFocusReason, false}, {Qt::PopupFocusReason, false},  {Qt::MouseFocusReason, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(int(k.reason));
        const int before = rebuilt;
        QFocusEvent focusIn(QEvent::FocusIn, k.reason);
        QApplication::sendEvent(templates, &focusIn);
        EXPECT_EQ(rebuilt > before, k.rebuilds);
    }
    // A design stored at another workstation: offered in the list the
    // click opens.
    offered << QStringLiteral("D1 -- DISEÑO NUEVO");
    QStyleOptionComboBox option;
    option.initFrom(templates);
    option.editable = templates->isEditable();
    const QRect arrow = templates->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow,
                                                           templates);
    QTest::mouseClick(templates, Qt::LeftButton, {}, arrow.isValid() ? arrow.center() : templates->rect().center());
    ASSERT_TRUE(waitFor([templates] { return templates->view()->isVisible(); }));
    EXPECT_GE(templates->findText(QStringLiteral("D1 -- DISEÑO NUEVO")), 0);
    templates->hidePopup();
}

// The first click on the template list's arrow opens it, though entering
// the list rebuilds it; under a window manager too when one can run, as on
// a pharmacy's desktop.
TEST_F(SettingsFixture, TheLabelTemplateListOpensOnTheFirstClickWithARealPointer)
{
    if (!test::realMouseAvailable())
        GTEST_SKIP() << "needs the xcb platform and xdotool";
    const test::WindowManager manager;
    ScreenOpeners screens;
    int rebuilt = 0;
    // As the label subsystem fills it: the items with their descriptions
    // drawn by a delegate of its own, nothing chosen.
    screens.add(screenname::LabelTemplates, [&rebuilt](const ScreenContext& c) -> QWidget* {
        ++rebuilt;
        if (auto* combo = qobject_cast<QComboBox*>(c.arguments.value(QStringLiteral("combo")).value<QObject*>())) {
            combo->clear();
            combo->addItems(
                {QStringLiteral("Dosarion-m.000"), QStringLiteral("Dosarion-m.002"), QStringLiteral("Completo")});
            // A design stored at another workstation since the screen opened.
            if (rebuilt > 2)
                combo->addItem(QStringLiteral("D1 -- DISEÑO NUEVO"));
            for (int i = 0; i < combo->count(); ++i)
                combo->setItemData(i, QStringLiteral("descripción"), Qt::ToolTipRole);
            combo->setItemDelegate(new QStyledItemDelegate(combo));
            combo->setCurrentIndex(-1);
            if (combo->isEditable())
                combo->setEditText(QString());
        }
        return nullptr;
    });
    ScreenContext c = context();
    c.screens = &screens;
    TFormPreferencias* s = ShowFormPreferencias(c);
    flushEvents();
    ASSERT_NE(s, nullptr);
    auto* templates = qobject_cast<QComboBox*>(s->control(QStringLiteral("CBPEtiquetas")));
    ASSERT_NE(templates, nullptr);
    for (QWidget* child = templates; child && child->parentWidget(); child = child->parentWidget())
        if (auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget()))
            if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
                tabs->setCurrentWidget(child);
    for (QWidget* p = templates->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            area->ensureWidgetVisible(templates);
            break;
        }
    QWidget* window = templates->window();
    window->activateWindow();
    window->raise();
    ASSERT_TRUE(waitFor([window] { return window->isActiveWindow(); }));
    flushEvents();
    ASSERT_TRUE(templates->isVisible());
    ASSERT_FALSE(templates->hasFocus());
    const int before = rebuilt;
    QStyleOptionComboBox option;
    option.initFrom(templates);
    option.editable = templates->isEditable();
    const QRect arrow = templates->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow,
                                                           templates);
    ASSERT_TRUE(test::realClick(templates, arrow.isValid() ? arrow.center() : templates->rect().center()));
    EXPECT_GT(rebuilt, before) << "entering the list asks for the templates";
    EXPECT_TRUE(waitFor([templates] { return templates->view()->isVisible(); })) << "the first click opens the list";
    templates->hidePopup();
}

TEST_F(SettingsFixture, TheExchangeBlisterTypeIsOfferedInTranslationModeAndShownWhenStored)
{
    struct Case {
        QStringList arguments;
        int stored;
        int offered; // choices of the list
        int shown; // the entry shown
        bool folder; // the exchange folder is shown
    };
    const Case cases[] = {
        {{}, 0, 3, 0, false},
        {{}, 3, 4, 3, false},
        {{QStringLiteral("-TODO")}, 0, 4, 0, false},
        {{QStringLiteral("-TODO")}, 3, 4, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.arguments.join(u' ') + QString::number(c.stored)).toStdString());
        setProgramArguments(c.arguments);
        Preferences->TipoCarga = 1;
        Preferences->TipoBlister = c.stored;
        ASSERT_TRUE(SavePreferences());
        TFormPreferencias* s = openScreen();
        auto* blis = qobject_cast<QComboBox*>(s->control(QStringLiteral("Blis")));
        EXPECT_EQ(blis->count(), c.offered);
        EXPECT_EQ(blis->currentIndex(), c.shown);
        if (c.offered == 4)
            EXPECT_EQ(blis->itemText(3), QStringLiteral("Export-Qorv"));
        EXPECT_EQ(!s->control(QStringLiteral("HDMIDir"))->isHidden(), c.folder);
        EXPECT_FALSE(s->HayCambios());
        CloseFormsOfClass(std::type_index(typeid(TFormPreferencias)));
        flushEvents();
    }
    setProgramArguments({});
}

TEST_F(SettingsFixture, TheAccountIsTypedThroughTheIbanMask)
{
    TFormPreferencias* s = openScreen();
    auto* iban = qobject_cast<QLineEdit*>(s->control(QStringLiteral("FAC_IBAN")));
    EXPECT_FALSE(iban->inputMask().isEmpty());
    struct Case {
        const char* typed;
        const char* stored;
    };
    const Case cases[] = {
        {"es9121000418450200051332", "ES9121000418450200051332"},
        // Typed with the blanks of its groups.
        {"ES91 2100 0418 4502 0005 1332", "ES9121000418450200051332"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        iban->clear();
        iban->setFocus();
        iban->setCursorPosition(0);
        QTest::keyClicks(iban, QLatin1String(c.typed));
        ASSERT_TRUE(s->GuardarCambios());
        LoadPreferences();
        EXPECT_EQ(Preferences->FAC_IBAN, QLatin1String(c.stored));
    }
    // Letters where the check digits go leave the account incomplete.
    iban->clear();
    iban->setCursorPosition(0);
    QTest::keyClicks(iban, QStringLiteral("ESAB"));
    EXPECT_FALSE(iban->hasAcceptableInput());
    EXPECT_TRUE(iban->displayText().startsWith(QStringLiteral("ES__"))) << iban->displayText().toStdString();
    // A stored account shows in its groups.
    Preferences->FAC_IBAN = QStringLiteral("DE89370400440532013000");
    ASSERT_TRUE(SavePreferences());
    s->fill();
    EXPECT_TRUE(iban->text().startsWith(QStringLiteral("DE89 3704 0044 0532 0130 00")));
    EXPECT_FALSE(s->HayCambios());
}

TEST_F(SettingsFixture, LeavingWithoutAChangeWritesNothingAndAChangeIsDetected)
{
    TFormPreferencias* s = openScreen();
    EXPECT_FALSE(s->HayCambios());
    // Written behind the screen's back: a save would drop it.
    QSqlQuery q(dm->mainDb());
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE CONF SET Param = Param || char(13) || char(10) || 'MARCA=1'")));
    s->SalirClick();
    flushEvents();
    EXPECT_TRUE(storedParam().contains(QStringLiteral("MARCA=1")));

    s = openScreen();
    qobject_cast<QLineEdit*>(s->control(QStringLiteral("edtTitular")))->setText(QStringLiteral("OTRO TITULAR"));
    EXPECT_TRUE(s->HayCambios());
    s->GuardarCambios();
    EXPECT_FALSE(s->HayCambios());
    EXPECT_TRUE(storedParam().contains(QStringLiteral("ofTitular=OTRO TITULAR")));
}

// A wheel turned over the lower tabs scrolls them: the "Nº BLISTER" list it
// passes over keeps its choice until the pharmacist clicks into it.
TEST_F(SettingsFixture, TheWheelOverAListOfAScrolledPageScrollsThePageUntilTheListHasTheFocus)
{
    TFormPreferencias* s = openScreen();
    auto* numero = qobject_cast<QComboBox*>(s->control(QStringLiteral("INBlisterFormat")));
    ASSERT_NE(numero, nullptr);
    QScrollArea* pagina = nullptr;
    for (QWidget* p = numero->parentWidget(); p && !pagina; p = p->parentWidget())
        pagina = qobject_cast<QScrollArea*>(p);
    ASSERT_NE(pagina, nullptr);
    auto* tabs = s->findChild<QTabWidget*>(QStringLiteral("PageControl2"));
    tabs->setCurrentWidget(pagina);
    numero->setCurrentIndex(numero->count() - 1);
    s->GuardarCambios();
    flushEvents();
    const int antes = numero->currentIndex();
    const QString guardado = storedParam();
    const auto rueda = [&](int vueltas) {
        for (int i = 0; i < vueltas; ++i) {
            const QPoint centro = numero->rect().center();
            QWheelEvent e(centro, numero->mapToGlobal(centro), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(numero, &e);
        }
        flushEvents();
    };
    rueda(3);
    EXPECT_EQ(numero->currentIndex(), antes) << "the list passed over keeps its choice";
    EXPECT_FALSE(numero->hasFocus()) << "the wheel gives no focus";
    s->SalirClick();
    flushEvents();
    EXPECT_EQ(storedParam(), guardado) << "nothing was changed by the wheel";

    s = openScreen();
    numero = qobject_cast<QComboBox*>(s->control(QStringLiteral("INBlisterFormat")));
    ASSERT_EQ(numero->currentIndex(), antes);
    QApplication::setActiveWindow(numero->window());
    numero->setFocus(Qt::MouseFocusReason);
    flushEvents();
    ASSERT_TRUE(numero->hasFocus());
    rueda(1);
    EXPECT_NE(numero->currentIndex(), antes) << "with the focus the wheel changes it";
}

TEST_F(SettingsFixture, AnAdministratorChoosesTheCountryAndItsControlsFollow)
{
    Preferences->Pais.clear();
    ASSERT_TRUE(SavePreferences());
    addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
    addUser(QStringLiteral("AUXILIAR"), QStringLiteral("aux"), 0);
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("aux"), QString()));
    TFormPreferencias* s = openScreen();
    EXPECT_TRUE(s->findChild<QComboBox*>(QStringLiteral("CblPais"))->isHidden()) << "not for an assistant";
    s->SalirClick();
    flushEvents();

    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
    s = openScreen();
    auto* pais = s->findChild<QComboBox*>(QStringLiteral("CblPais"));
    EXPECT_FALSE(pais->isHidden());
    EXPECT_TRUE(pais->isEnabled());
    EXPECT_TRUE(s->Interface->isHidden()) << "no country yet";
    s->PageControl1->setCurrentIndex(1);
    flushEvents();
    ASSERT_TRUE(chooseWithMouse(pais, 0));
    EXPECT_EQ(Preferences->Pais, QStringLiteral("0"));
    EXPECT_TRUE(storedParam().contains(QStringLiteral("Pais=0")));
    EXPECT_FALSE(s->Interface->isHidden()) << "Spain's interface button, at once";
}

TEST_F(SettingsFixture, ANumberThatIsNotWholeIsRefusedAndNothingIsStored)
{
    TFormPreferencias* s = openScreen();
    const QString before = storedParam();
    qobject_cast<QLineEdit*>(s->control(QStringLiteral("edtNombre")))->setText(QStringLiteral("NO SE GUARDA"));
    qobject_cast<QLineEdit*>(s->control(QStringLiteral("edtTMAX")))->setText(QStringLiteral("3O"));
    QString message;
    closeNextMessage(&message);
    EXPECT_FALSE(s->GuardarCambios());
    EXPECT_EQ(message, QStringLiteral("EL FORMATO ES INCORRECTO"));
    EXPECT_EQ(storedParam(), before);
    EXPECT_NE(Preferences->ofNombre, QStringLiteral("NO SE GUARDA"));
    // The exit button keeps the screen open.
    closeNextMessage(&message);
    s->SalirClick();
    flushEvents();
    EXPECT_EQ(currentScreen(), s);
    qobject_cast<QLineEdit*>(s->control(QStringLiteral("edtTMAX")))->setText(QStringLiteral("30"));
}

// A limit that would block every load is refused, naming the field: as soon
// as the field is left, and again when the screen is saved.
TEST_F(SettingsFixture, MachineLimitsKeepTheirRangesAndOrder)
{
    const SettingsForm form(settingsScreenBindings());
    const auto limits = [](const char* hmin, const char* hmax, const char* tmin, const char* tmax) {
        return SettingValues{{QStringLiteral("edtHMIN"), QLatin1String(hmin)},
                             {QStringLiteral("edtHMAX"), QLatin1String(hmax)},
                             {QStringLiteral("edtTMIN"), QLatin1String(tmin)},
                             {QStringLiteral("edtTMAX"), QLatin1String(tmax)}};
    };
    const struct {
        const char* name;
        SettingValues values;
        QString left, badControl, message;
    } cases[] = {
        {"defaults", limits("10", "80", "10", "40"), {}, {}, {}},
        {"the file form's open limits", limits("0", "100", "0", "100"), {}, {}, {}},
        {"minimum above maximum", limits("10", "80", "101", "40"), QStringLiteral("edtTMIN"), QStringLiteral("edtTMIN"),
         QStringLiteral("TEMPERATURA MINIMA (ºC) DEBE ESTAR ENTRE -50 Y 100")},
        {"minimum above maximum, both in range", limits("10", "80", "45", "40"), QStringLiteral("edtTMIN"),
         QStringLiteral("edtTMIN"),
         QStringLiteral("TEMPERATURA MINIMA (ºC) (45) NO PUEDE SER MAYOR QUE TEMPERATURA MAXIMA (ºC) (40)")},
        {"the maximum left", limits("10", "80", "45", "40"), QStringLiteral("edtTMAX"), QStringLiteral("edtTMAX"),
         QStringLiteral("TEMPERATURA MINIMA (ºC) (45) NO PUEDE SER MAYOR QUE TEMPERATURA MAXIMA (ºC) (40)")},
        {"humidity above 100",
         limits("10", "180", "10", "40"),
         {},
         QStringLiteral("edtHMAX"),
         QStringLiteral("HUMEDAD MAXIMA (%) DEBE ESTAR ENTRE 0 Y 100")},
        {"another pair left", limits("10", "180", "10", "40"), QStringLiteral("edtTMIN"), {}, {}},
        {"not a number: the format check's", limits("10", "8O", "10", "40"), {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsForm::Outcome o = form.checkLimits(c.values, c.left);
        EXPECT_EQ(o.ok, c.badControl.isEmpty());
        EXPECT_EQ(o.badControl, c.badControl);
        EXPECT_EQ(o.message, c.message);
    }

    TFormPreferencias* s = openScreen();
    const QString before = storedParam();
    auto* tmin = qobject_cast<QLineEdit*>(s->control(QStringLiteral("edtTMIN")));
    auto* tmax = qobject_cast<QLineEdit*>(s->control(QStringLiteral("edtTMAX")));
    tmax->setText(QStringLiteral("40"));
    tmin->setFocus();
    tmin->setText(QStringLiteral("101"));
    QString message;
    closeNextMessage(&message);
    emit tmin->editingFinished();
    flushEvents();
    EXPECT_EQ(message, QStringLiteral("TEMPERATURA MINIMA (ºC) DEBE ESTAR ENTRE -50 Y 100"));
    closeNextMessage(&message);
    EXPECT_FALSE(s->GuardarCambios());
    EXPECT_EQ(message, QStringLiteral("TEMPERATURA MINIMA (ºC) DEBE ESTAR ENTRE -50 Y 100"));
    EXPECT_EQ(storedParam(), before);
    EXPECT_EQ(Preferences->TemperaturaMinima, 10);
    tmin->setText(QStringLiteral("15"));
    EXPECT_TRUE(s->GuardarCambios());
    EXPECT_EQ(Preferences->TemperaturaMinima, 15);
}

// "INFO" shows the version notes; it is offered only when there are some.
TEST_F(SettingsFixture, InfoIsOfferedOnlyWithVersionNotes)
{
    TFormPreferencias* s = openScreen();
    EXPECT_FALSE(s->Info->isVisible());
    s->SalirClick();
    flushEvents();
    folder.write(QStringLiteral("Version.log"), "1.0: primera version\r\n");
    s = openScreen();
    EXPECT_TRUE(s->Info->isVisible());
}

TEST_F(SettingsFixture, TheReadingsStoreTheirCorrectionOnlyWhileTheMachineGaveOne)
{
    sim->humidity = 52;
    sim->temperature = 23;
    TFormPreferencias* s = openScreen();
    EXPECT_EQ(s->H(), 52);
    EXPECT_EQ(s->edtH->text(), QStringLiteral("52"));
    s->edtH->setText(QStringLiteral("55"));
    s->edtT->setText(QStringLiteral("21"));
    ASSERT_TRUE(s->GuardarCambios());
    EXPECT_EQ(Preferences->Varihumedad, 3);
    EXPECT_EQ(Preferences->Varitemperatura, -2);
    s->SalirClick();
    flushEvents();

    // No machine answer: the fields stay empty and the offsets untouched.
    machineFallsSilent();
    s = openScreen();
    EXPECT_EQ(s->H(), SettingsForm::kNoReading);
    EXPECT_TRUE(s->edtH->text().isEmpty());
    EXPECT_FALSE(s->HayCambios());
    ASSERT_TRUE(s->GuardarCambios());
    EXPECT_EQ(Preferences->Varihumedad, 3);
}

TEST_F(SettingsFixture, TheLanguageChangeRetranslatesOpenFormsAndTellsTheMachine)
{
    writeLanguageFile(folder.file(QStringLiteral("Qorv.lng")),
                      {QStringLiteral("FormPreferencias.APLICAR.text=APLICAR|APLICAR PT|APPLIQUER|APPLY||||||ANWENDEN"),
                       QStringLiteral("Otra.lblTexto.text=TEXTO|TEXTO PT|||||||")});
    CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
    TQorvForm other;
    other.setObjectName(QStringLiteral("Otra"));
    auto* label = namedWidget<QLabel>(&other, "lblTexto", QStringLiteral("TEXTO"));
    other.show();

    TFormPreferencias* s = openScreen();
    // Refused while the machine is filling.
    tcp->setMode(dm_Charging);
    QString message;
    closeNextMessage(&message);
    s->cbIdioma->setCurrentIndex(1);
    EXPECT_EQ(message, QStringLiteral("NO SE PUEDE CAMBIAR EL IDIOMA PORQUE LA MAQUINA NO ESTA EN ESPERA"));
    EXPECT_EQ(Idioma(), 0);
    EXPECT_NE(s->cbIdioma->currentIndex(), 1);

    tcp->setMode(dm_init);
    sim->clearReceived();
    s->cbIdioma->setCurrentIndex(1); // "Portugués"
    flushEvents();
    EXPECT_EQ(Idioma(), 1);
    EXPECT_EQ(Preferences->Idioma, QStringLiteral("1"));
    EXPECT_EQ(s->APLICAR->text(), QStringLiteral("APLICAR PT"));
    EXPECT_EQ(label->text(), QStringLiteral("TEXTO PT"));
    ASSERT_TRUE(sim->waitForMessage(QStringLiteral("CONFIG")));
    EXPECT_TRUE(sim->receivedNamed(QStringLiteral("CONFIG")).value(0).startsWith(QStringLiteral("CONFIG;1;")));

    // "Aleman" is the program's German (language 9), not the machine's index 5.
    s->cbIdioma->setCurrentIndex(5);
    flushEvents();
    EXPECT_EQ(Idioma(), 9);
    EXPECT_EQ(Preferences->Idioma, QStringLiteral("9"));
}

// A language the language file holds no texts of is not taken: IDIOMA says
// so and goes back to the language in force, which stays stored and shown;
// one with texts (English here, or Czech through its English fallback) is.
TEST_F(SettingsFixture, ALanguageWithoutTextsInTheLanguageFileIsRefusedSayingSo)
{
    const struct {
        const char* name;
        QString entry;
        int chosen; // the entry of IDIOMA
        int language; // the program's language once chosen; 0: refused
    } cases[] = {
        {"Spanish only", QStringLiteral("FormPreferencias.APLICAR.text=APLICAR|||||||||"), 3, 0},
        {"English texts", QStringLiteral("FormPreferencias.APLICAR.text=APLICAR|||APPLY||||||"), 3, 3},
        {"Portuguese only, English chosen", QStringLiteral("FormPreferencias.APLICAR.text=APLICAR|APLICAR PT||||||||"),
         3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeLanguageFile(folder.file(QStringLiteral("Qorv.lng")), {c.entry});
        CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
        setIdioma(0);
        Preferences->Idioma = QStringLiteral("0");
        ASSERT_TRUE(SavePreferences());
        inikeys::Language.write(0);
        TFormPreferencias* s = openScreen();
        const int before = s->cbIdioma->currentIndex();
        QString message;
        if (c.language == 0)
            closeNextMessage(&message);
        s->cbIdioma->setCurrentIndex(c.chosen);
        flushEvents();
        EXPECT_EQ(Idioma(), c.language);
        EXPECT_EQ(Preferences->Idioma, QString::number(c.language));
        // The language the next start speaks is the one chosen (the start
        // reads it from the program's INI file).
        EXPECT_EQ(inikeys::Language.readInt(-1), c.language);
        if (c.language == 0) {
            EXPECT_TRUE(message.contains(QString::fromUtf8("NO TIENE TEXTOS EN INGLÉS"))) << message.toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("EDITOR DE TRADUCCIONES"))) << message.toStdString();
            EXPECT_EQ(s->cbIdioma->currentIndex(), before);
            EXPECT_EQ(s->APLICAR->text(), QStringLiteral("APLICAR"));
        } else {
            EXPECT_EQ(s->APLICAR->text(), QStringLiteral("APPLY"));
            // Shown while the program speaks another language (a start that
            // did not take it up): chosen again, it is taken.
            setIdioma(0);
            emit s->cbIdioma->activated(c.chosen);
            flushEvents();
            EXPECT_EQ(Idioma(), c.language);
            EXPECT_EQ(s->APLICAR->text(), QStringLiteral("APPLY"));
        }
        CloseFormsOfClass(std::type_index(typeid(TFormPreferencias)));
        flushEvents();
    }
    setIdioma(0);
}

TEST_F(SettingsFixture, TheLogoIsRefusedWhenTooBigOrNotAPictureAndStoredAsABitmap)
{
    TFormPreferencias* s = openScreen();
    folder.write(QStringLiteral("big.jpg"), QByteArray(6000000, 'x'));
    folder.write(QStringLiteral("text.jpg"), "not a picture");
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(folder.file(QStringLiteral("logo.jpg")), "JPG"));

    QString message;
    closeNextMessage(&message);
    EXPECT_FALSE(s->cargarLogo(folder.file(QStringLiteral("big.jpg"))));
    EXPECT_TRUE(message.contains(QStringLiteral("FICHERO MUY GRANDE"))) << message.toStdString();
    closeNextMessage(&message);
    EXPECT_FALSE(s->cargarLogo(folder.file(QStringLiteral("text.jpg"))));
    EXPECT_TRUE(message.contains(QStringLiteral("text.jpg"))) << message.toStdString();
    EXPECT_FALSE(s->HayCambios());

    EXPECT_TRUE(s->cargarLogo(folder.file(QStringLiteral("logo.jpg"))));
    EXPECT_TRUE(s->HayCambios());
    ASSERT_TRUE(s->GuardarCambios());
    LoadPreferences();
    EXPECT_TRUE(Preferences->LOGO.startsWith("BM"));
    EXPECT_EQ(QImage::fromData(Preferences->LOGO).size(), QSize(40, 20));
}

TEST_F(SettingsFixture, TheKeyOfTheSettingsScreenIsKeptWhenTheMachineRefusesIt)
{
    const QString old = Preferences->Pkey;
    sim->answerCommMode = false;
    link(DispenserConfig().exchangeWaitMs);
    TFormPreferencias* s = openScreen();
    setSettingControlValue(s->control(QStringLiteral("IEncriptComm")), QStringLiteral("1"));
    setSettingControlValue(s->control(QStringLiteral("Pkey")), QStringLiteral("FEDCBA9876543210"));
    QString message;
    closeNextMessage(&message);
    ASSERT_TRUE(s->GuardarCambios());
    EXPECT_TRUE(message.contains(QStringLiteral("NO HA ACEPTADO"))) << message.toStdString();
    LoadPreferences();
    EXPECT_EQ(Preferences->Pkey, old);
    EXPECT_EQ(Preferences->IEncriptComm, 0);
}

// A key in force of another length than 16 (a hand-edited Qorv.ini) is never
// sent to the machine with a change, and does not stop the other settings
// while the link is left alone: the settings screen and the preferences
// dialog take the same decision.
TEST_F(SettingsDialogs, AKeyInForceOfAnotherLengthIsSentWithNoChangeAndStopsNoOtherSetting)
{
    const QString handEdited = QStringLiteral("FEDCBA987654321");
    Preferences->Pkey = handEdited;
    ASSERT_TRUE(SavePreferences());
    sim->answerCommMode = true;
    sim->clearReceived();
    // The preferences dialog: another setting only.
    {
        TDlgPreferencias dlg(tcp.get());
        dlg.fill();
        dlg.show();
        setSettingControlValue(dlg.control(QStringLiteral("iprintCNlabel")), QStringLiteral("0"));
        QString message;
        closeNextMessage(&message);
        dlg.Aceptar->click();
        EXPECT_TRUE(message.isEmpty()) << message.toStdString();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        // No message came: its hook is not left for the next one.
        EXPECT_EQ(clearModalHooks(), 1);
    }
    LoadPreferences();
    EXPECT_EQ(Preferences->iprintCNlabel, 0);
    EXPECT_EQ(Preferences->Pkey, handEdited);
    // The settings screen and the dialog: the encipherment switched on with
    // that key is refused for its length, before the machine is asked.
    TFormPreferencias* s = openScreen();
    setSettingControlValue(s->control(QStringLiteral("IEncriptComm")), QStringLiteral("1"));
    QString message;
    closeNextMessage(&message);
    ASSERT_TRUE(s->GuardarCambios());
    EXPECT_EQ(message, QStringLiteral("LA LONGITUD DE LA CLAVE HA DE SER 16 CARACTERES"));
    EXPECT_EQ(settingControlValue(s->control(QStringLiteral("IEncriptComm"))), QStringLiteral("0"));
    {
        TDlgPreferencias dlg(tcp.get());
        dlg.fill();
        dlg.show();
        setSettingControlValue(dlg.control(QStringLiteral("IEncriptComm")), QStringLiteral("1"));
        message.clear();
        closeNextMessage(&message);
        dlg.Aceptar->click();
        EXPECT_EQ(message, QStringLiteral("LA LONGITUD DE LA CLAVE HA DE SER 16 CARACTERES"));
        EXPECT_NE(dlg.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(sim->receivedNamed(QStringLiteral("REQUESTCOMMODE")).isEmpty());
    LoadPreferences();
    EXPECT_EQ(Preferences->IEncriptComm, 0);
    EXPECT_EQ(Preferences->Pkey, handEdited);
}

// --- Preferences dialog -------------------------------------------------------

TEST_F(SettingsDialogs, PreferencesDialogStoresANewKeyOnlyWhenTheMachineAcceptsIt)
{
    const QString old = Preferences->Pkey;
    // A key of the wrong length: refused, nothing stored.
    {
        TDlgPreferencias dlg(tcp.get());
        dlg.fill();
        dlg.show();
        setSettingControlValue(dlg.control(QStringLiteral("Pkey")), QStringLiteral("FEDCBA987654321"));
        setSettingControlValue(dlg.control(QStringLiteral("iprintCNlabel")), QStringLiteral("0"));
        QString message;
        closeNextMessage(&message);
        dlg.Aceptar->click();
        EXPECT_EQ(message, QStringLiteral("LA LONGITUD DE LA CLAVE HA DE SER 16 CARACTERES"));
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(Preferences->iprintCNlabel, 1);
    }
    // Refused by the machine: the other choices are stored, the link stays.
    sim->answerCommMode = false;
    link(DispenserConfig().exchangeWaitMs);
    {
        TDlgPreferencias dlg(tcp.get());
        dlg.fill();
        dlg.show();
        setSettingControlValue(dlg.control(QStringLiteral("IEncriptComm")), QStringLiteral("1"));
        setSettingControlValue(dlg.control(QStringLiteral("Pkey")), QStringLiteral("FEDCBA9876543210"));
        setSettingControlValue(dlg.control(QStringLiteral("Firma_Validacion")), QStringLiteral("1"));
        QString message;
        closeNextMessage(&message);
        dlg.Aceptar->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(message.contains(QStringLiteral("NO HA ACEPTADO"))) << message.toStdString();
    }
    LoadPreferences();
    EXPECT_EQ(Preferences->Pkey, old);
    EXPECT_EQ(Preferences->IEncriptComm, 0);
    EXPECT_EQ(Preferences->Firma_Validacion, 1);
    EXPECT_FALSE(tcp->CurrentIEncripComu);

    // Accepted: stored, and the link is enciphered. A link of its own: the
    // refused order's claim on a late answer is not this one's.
    sim->answerCommMode = true;
    link();
    sim->machineKey = QStringLiteral("FEDCBA9876543210");
    {
        TDlgPreferencias dlg(tcp.get());
        dlg.fill();
        dlg.show();
        setSettingControlValue(dlg.control(QStringLiteral("IEncriptComm")), QStringLiteral("1"));
        setSettingControlValue(dlg.control(QStringLiteral("Pkey")), QStringLiteral("FEDCBA9876543210"));
        QString message;
        closeNextMessage(&message);
        dlg.Aceptar->click();
        EXPECT_TRUE(message.isEmpty()) << message.toStdString();
    }
    LoadPreferences();
    EXPECT_EQ(Preferences->Pkey, QStringLiteral("FEDCBA9876543210"));
    EXPECT_EQ(Preferences->IEncriptComm, 1);
    EXPECT_TRUE(sim->enciphered());
    EXPECT_FALSE(storedParam().contains(QStringLiteral("FEDCBA9876543210")));
    // Unchanged: nothing is sent.
    sim->clearReceived();
    {
        TDlgPreferencias dlg(tcp.get());
        dlg.fill();
        dlg.show();
        dlg.Aceptar->click();
    }
    EXPECT_TRUE(sim->receivedNamed(QStringLiteral("REQUESTCOMMODE")).isEmpty());
}

TEST_F(SettingsDialogs, AChangedMaintenanceAccountReachesTheMachineLinkWithoutARestart)
{
    // The preferences dialog and the settings screen both edit it.
    {
        TDlgPreferencias dlg(tcp.get());
        dlg.fill();
        dlg.show();
        setSettingControlValue(dlg.control(QStringLiteral("QorvFtpUser")), QStringLiteral("mantenimiento"));
        setSettingControlValue(dlg.control(QStringLiteral("QorvFtpPasswd")), QStringLiteral("otra-clave"));
        dlg.Aceptar->click();
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
    }
    EXPECT_EQ(tcp->config().ftpUser, QStringLiteral("mantenimiento"));
    EXPECT_EQ(tcp->config().ftpPassword, QStringLiteral("otra-clave"));
    TFormPreferencias* s = openScreen();
    setSettingControlValue(s->control(QStringLiteral("QorvFtpUser")), QStringLiteral("tecnico"));
    ASSERT_TRUE(s->GuardarCambios());
    EXPECT_EQ(tcp->config().ftpUser, QStringLiteral("tecnico"));
    // The software upload's last login is the one the link holds now.
    const MachineLogins logins = MachineLogins::forLink(tcp->config().ftpUser, tcp->config().ftpPassword);
    EXPECT_EQ(logins.fileTransfer.user, QStringLiteral("tecnico"));
    EXPECT_EQ(logins.fileTransfer.password, QStringLiteral("otra-clave"));
}

TEST_F(SettingsDialogs, WhatTheOtherPreferencesDialogChangedSurvivesLeavingTheScreen)
{
    sim->answerCommMode = true;
    sim->machineKey = QStringLiteral("FEDCBA9876543210");
    // The machine takes its time, as a loaded host makes it: longer than
    // the program's own wait for a comm-mode answer.
    sim->answerDelayMs = 2 * DispenserConfig().exchangeWaitMs;
    TFormPreferencias* s = openScreen();
    // The screen's own edit, not saved yet.
    qobject_cast<QLineEdit*>(s->control(QStringLiteral("edtNombre")))->setText(QStringLiteral("FARMACIA NUEVA"));
    sim->clearReceived();
    bool edited = false;
    whenModalOf<TDlgPreferencias>([&](TDlgPreferencias* dlg) {
        setSettingControlValue(dlg->control(QStringLiteral("iprintCNlabel")), QStringLiteral("0"));
        setSettingControlValue(dlg->control(QStringLiteral("nDiasCaduBlister")), QStringLiteral("21"));
        setSettingControlValue(dlg->control(QStringLiteral("IEncriptComm")), QStringLiteral("1"));
        setSettingControlValue(dlg->control(QStringLiteral("Pkey")), QStringLiteral("FEDCBA9876543210"));
        edited = true;
        dlg->Aceptar->click();
    });
    s->OtrasPreferencias->click();
    ASSERT_TRUE(edited);
    EXPECT_EQ(settingControlValue(s->control(QStringLiteral("iprintCNlabel"))), QStringLiteral("0"));
    EXPECT_EQ(settingControlValue(s->control(QStringLiteral("labelCaduBlister"))), QStringLiteral("21"));
    EXPECT_EQ(settingControlValue(s->control(QStringLiteral("edtNombre"))), QStringLiteral("FARMACIA NUEVA"));
    s->SalirClick();
    flushEvents();

    // Read back from the database.
    FreePreferences();
    ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
    EXPECT_EQ(Preferences->iprintCNlabel, 0);
    EXPECT_EQ(Preferences->nDiascaduBlister, 21);
    EXPECT_EQ(Preferences->ofNombre, QStringLiteral("FARMACIA NUEVA"));
    EXPECT_EQ(Preferences->IEncriptComm, 1);
    EXPECT_EQ(Preferences->Pkey, QStringLiteral("FEDCBA9876543210"));
    EXPECT_EQ(sim->receivedNamed(QStringLiteral("REQUESTCOMMODE")).size(), 1) << "the old key is not sent back";
}

TEST_F(SettingsDialogs, ASaveTheDatabaseRefusesIsSaidAndKeepsWhatWasTyped)
{
    QSqlQuery q(dm->mainDb());
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TRIGGER conf_cerrada BEFORE UPDATE ON CONF "
                                      "BEGIN SELECT RAISE(ABORT, 'solo lectura'); END")));
    const QString before = storedParam();
    const QString refused = QStringLiteral("NO SE HAN PODIDO GUARDAR LAS PREFERENCIAS");
    {
        TDlgPreferencias dlg(tcp.get());
        dlg.fill();
        dlg.show();
        setSettingControlValue(dlg.control(QStringLiteral("iprintCNlabel")), QStringLiteral("0"));
        QString message;
        closeNextMessage(&message);
        dlg.Aceptar->click();
        EXPECT_TRUE(message.startsWith(refused)) << message.toStdString();
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(settingControlValue(dlg.control(QStringLiteral("iprintCNlabel"))), QStringLiteral("0"));
        EXPECT_EQ(Preferences->iprintCNlabel, 1) << "memory holds what the database holds";
    }
    {
        TDlgCongInterface dlg;
        dlg.fill();
        dlg.show();
        dlg.COFA_USU->setText(QStringLiteral("MAYORISTA"));
        QString message;
        closeNextMessage(&message);
        dlg.Aceptar->click();
        EXPECT_TRUE(message.startsWith(refused)) << message.toStdString();
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.COFA_USU->text(), QStringLiteral("MAYORISTA"));
        EXPECT_TRUE(Preferences->cofa_usu.isEmpty());
    }
    TFormPreferencias* s = openScreen();
    qobject_cast<QLineEdit*>(s->control(QStringLiteral("edtTitular")))->setText(QStringLiteral("OTRO TITULAR"));
    QString message;
    closeNextMessage(&message);
    s->SalirClick();
    flushEvents();
    EXPECT_TRUE(message.startsWith(refused)) << message.toStdString();
    EXPECT_EQ(currentScreen(), s);
    EXPECT_EQ(qobject_cast<QLineEdit*>(s->control(QStringLiteral("edtTitular")))->text(),
              QStringLiteral("OTRO TITULAR"));
    EXPECT_NE(Preferences->ofTitular, QStringLiteral("OTRO TITULAR"));
    EXPECT_EQ(storedParam(), before);
    ASSERT_TRUE(q.exec(QStringLiteral("DROP TRIGGER conf_cerrada")));
}

// A screen the main window could open instead of the settings.
class OtraPantalla : public QWidget {};

TEST_F(SettingsDialogs, LeavingForAnotherScreenWithANumberThatIsNotWholeKeepsTheScreenAndItsEdits)
{
    TFormPreferencias* s = openScreen();
    auto* nombre = qobject_cast<QLineEdit*>(s->control(QStringLiteral("edtNombre")));
    auto* tmax = qobject_cast<QLineEdit*>(s->control(QStringLiteral("edtTMAX")));
    nombre->setText(QStringLiteral("SIN GUARDAR"));
    tmax->setText(QStringLiteral("3O"));
    int made = 0;
    auto make = [&]() -> QWidget* {
        ++made;
        return new OtraPantalla;
    };
    QString message;
    closeNextMessage(&message);
    QWidget* other = ShowEmbeddedForm(std::type_index(typeid(OtraPantalla)), make, host.get(), 0);
    flushEvents();
    EXPECT_EQ(message, QStringLiteral("EL FORMATO ES INCORRECTO"));
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(currentScreen(), s);
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(nombre->text(), QStringLiteral("SIN GUARDAR"));
    EXPECT_EQ(tmax->text(), QStringLiteral("3O"));
    // Once whole, leaving saves the edits and the other screen opens.
    tmax->setText(QStringLiteral("30"));
    other = ShowEmbeddedForm(std::type_index(typeid(OtraPantalla)), make, host.get(), 0);
    EXPECT_NE(other, nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(currentScreen(), other);
    EXPECT_TRUE(storedParam().contains(QStringLiteral("ofNombre=SIN GUARDAR")));
    CloseFormsOfClass(std::type_index(typeid(OtraPantalla)));
}

TEST_F(SettingsDialogs, InfoShowsTheVersionNotesOfTheLanguageByItsCode)
{
    const struct {
        const char* idioma;
        const char* file;
    } cases[] = {{"0", "Version.log"}, {"1", "Version_PT.log"}, {"3", "Version_EN.log"}};
    for (const auto& c : cases)
        folder.write(QString::fromLatin1(c.file), QByteArray("notas de ") + c.file + "\r\n");
    TFormPreferencias* s = openScreen();
    for (const auto& c : cases) {
        Preferences->Idioma = QString::fromLatin1(c.idioma);
        QString shown;
        whenModal([&](QWidget* w) {
            if (auto* viewer = qobject_cast<TDlgViewVersions*>(w))
                shown = viewer->MVersiones->toPlainText();
            w->close();
        });
        s->Info->click();
        EXPECT_TRUE(shown.contains(QStringLiteral("notas de ") + QString::fromLatin1(c.file)))
            << c.idioma << " " << shown.toStdString();
    }
}

TEST_F(SettingsDialogs, PreferencesDialogPagesAndTheSpanishOnlyChoice)
{
    Preferences->Pais = QStringLiteral("1");
    TDlgPreferencias dlg(tcp.get());
    dlg.fill();
    dlg.show();
    flushEvents();
    EXPECT_FALSE(dlg.control(QStringLiteral("iPrintEntEtiTapalote"))->isVisible());
    dlg.L2->click();
    EXPECT_EQ(dlg.PageControl1->currentIndex(), 1);
    EXPECT_TRUE(dlg.L2->isChecked());
    EXPECT_FALSE(dlg.L1->isChecked());
}

// The history tool's buttons show only while the tool is beside the
// program; pressed, the tool gets the product word, the language, the
// country and "1".
TEST_F(SettingsDialogs, TheHistoryToolIsOfferedOnlyWhileItIsThere)
{
    QTemporaryDir programs;
    ASSERT_TRUE(programs.isValid());
    setExecutableFolderOverride(programs.path());
    setProgramArguments({QStringLiteral("-TODO")});
    Preferences->Pais = QStringLiteral("0");
    ASSERT_TRUE(SavePreferences());
    const QString received = programs.filePath(QStringLiteral("received.txt"));
    for (bool present : {false, true}) {
        SCOPED_TRACE(present ? "tool present" : "tool missing");
        if (present) {
            QFile tool(historyToolPath());
            ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
            tool.write(QStringLiteral("#!/bin/sh\nprintf '%s|' \"$@\" > '%1.part' && mv '%1.part' '%1'\n")
                           .arg(received)
                           .toUtf8());
            tool.close();
            tool.setPermissions(tool.permissions() | QFile::ExeOwner);
        }
        TDlgPreferencias dlg(tcp.get());
        dlg.fill();
        dlg.show();
        dlg.L3->click();
        flushEvents();
        EXPECT_EQ(dlg.HISTORIZAR->isVisible(), present);
        TFormPreferencias* s = openScreen();
        EXPECT_EQ(!s->Historizar->isHidden(), present);
        CloseFormsOfClass(std::type_index(typeid(TFormPreferencias)));
        flushEvents();
        if (present) {
            dlg.HISTORIZAR->click();
            ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(received); }));
            QFile out(received);
            ASSERT_TRUE(out.open(QIODevice::ReadOnly));
            EXPECT_EQ(QString::fromUtf8(out.readAll()), QStringLiteral("Qorv|0|0|1|"));
        }
    }
    setProgramArguments({});
    setExecutableFolderOverride(QString());
}

// "ACTUALIZAR FIRMWARE" sends the package the pharmacist chose with the
// maintenance password, whatever the machine's version (older controllers
// too), asks nothing more and leaves the chosen file where it was.
TEST_F(SettingsDialogs, TheChosenMachinePackageIsSentAsItIsAndKept)
{
    struct Service : MachineSoftwareService {
        double machineSoftwareVersion() override { return version; }
        bool machineWaiting() override { return true; }
        bool installPackage(const QString& path, const QString& password, const std::function<bool()>&) override
        {
            sent << path + QLatin1Char(' ') + password;
            return true;
        }
        QString defaultMaintenancePassword() const override { return QStringLiteral("maint"); }
        double version = 0;
        QStringList sent;
    };
    folder.write(QStringLiteral("Qorv_Version_1900.tar.gz"), "tarball");
    const QString package = folder.file(QStringLiteral("Qorv_Version_1900.tar.gz"));
    for (double version : {1.5, 3.1}) {
        SCOPED_TRACE(version);
        Service service;
        service.version = version;
        ScreenContext c = context();
        c.machineSoftware = &service;
        TFormPreferencias* s = ShowFormPreferencias(c);
        flushEvents();
        QString asked;
        closeNextMessage(&asked, kAnswerNo);
        EXPECT_TRUE(s->actualizarFirmware(package));
        EXPECT_EQ(service.sent, QStringList{package + QStringLiteral(" maint")});
        EXPECT_EQ(asked, QString());
        qDeleteAll(closers().findChildren<QTimer*>());
        EXPECT_TRUE(QFileInfo::exists(package));
        CloseFormsOfClass(std::type_index(typeid(TFormPreferencias)));
        flushEvents();
    }
}

// --- Machine dialogs ----------------------------------------------------------

TEST_F(SettingsDialogs, TheNetworkDialogRefusesBadAddressesAndKeepsTheMachinesOwnAddress)
{
    QString message;
    bool sent = false;
    whenModalOf<TDlgMaqIPConfig>([&](TDlgMaqIPConfig* dlg) {
        EXPECT_EQ(dlg->IPMask->text(), QStringLiteral("255.255.255.0"));
        EXPECT_EQ(dlg->IPDNS->text(), QStringLiteral("192.168.1.1"));
        saveScreenshot(dlg, "machine-network.png");
        dlg->IPDNS->setText(QStringLiteral("224.0.0.1"));
        closeNextMessage(&message);
        dlg->Aceptar->click();
        EXPECT_TRUE(message.startsWith(QStringLiteral("DNS :"))) << message.toStdString();
        EXPECT_TRUE(dlg->isVisible());
        dlg->IPDNS->setText(QStringLiteral("8.8.4.4"));
        dlg->IPGateway->setText(QStringLiteral("192.168.1.254"));
        dlg->Aceptar->click();
    });
    sent = ShowDlgMaqIPConfig(tcp.get());
    EXPECT_TRUE(sent);
    ASSERT_TRUE(sim->waitForMessage(QStringLiteral("CONFIGIP")));
    EXPECT_EQ(sim->receivedNamed(QStringLiteral("CONFIGIP")).value(0),
              QStringLiteral("CONFIGIP;192.168.1.50;192.168.1.10;8.8.4.4;255.255.255.0;192.168.1.254;|"));

    // No machine: the error, nothing shown.
    machineFallsSilent();
    closeNextMessage(&message);
    EXPECT_FALSE(ShowDlgMaqIPConfig(tcp.get()));
    EXPECT_EQ(message, QStringLiteral("NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA CONECTADA"));
}

TEST_F(SettingsDialogs, TheParameterDialogShowsTheMachineAndRunsItsDiagnosisAndSensorLog)
{
    TDlgVerMaqParameters dlg(tcp.get());
    ASSERT_TRUE(dlg.fill());
    dlg.show();
    flushEvents();
    EXPECT_EQ(dlg.IDMaq->text(), QStringLiteral("2024-01-01-123456"));
    EXPECT_FALSE(dlg.IDMaq->isEnabled()); // not in workshop mode
    EXPECT_FALSE(dlg.Cambiar->isVisible());
    EXPECT_EQ(dlg.field(QStringLiteral("Version uPC"))->text(), QStringLiteral("5.1"));
    EXPECT_EQ(dlg.field(QStringLiteral("MASC"))->text(), QStringLiteral("255.255.255.0"));
    EXPECT_TRUE(dlg.field(QStringLiteral("IP Local"))->text().endsWith(QStringLiteral("(192.168.1.50)")));
    EXPECT_TRUE(dlg.ModoCorriente->isChecked());
    EXPECT_FALSE(dlg.ModoTension->isChecked());

    sim->diagFields.clear();
    for (int i = 0; i < 20; ++i)
        sim->diagFields << (i % 3 == 0 ? QStringLiteral("1") : i % 3 == 1 ? QStringLiteral("0") : QStringLiteral("-"));
    dlg.Diagnostico(true);
    EXPECT_EQ(dlg.indicator(0), QColor(Qt::green));
    EXPECT_EQ(dlg.indicator(1), QColor(Qt::red));
    EXPECT_EQ(dlg.indicator(2), QColor(Qt::white));
    EXPECT_EQ(dlg.indicator(19), QColor(Qt::red));
    EXPECT_FALSE(sim->receivedNamed(QStringLiteral("DIAGNOSTICSTATUS")).isEmpty());

    // The sensor log: one row per tick that got an answer; empty adjustment is -1.
    dlg.Tintseg->setText(QStringLiteral("5"));
    dlg.IniciarClick();
    EXPECT_EQ(dlg.TimerADC->interval(), 5000);
    dlg.TimerTick();
    sim->infoFields[8] = QStringLiteral("120");
    dlg.TimerTick();
    dlg.PararClick();
    EXPECT_FALSE(dlg.TimerADC->isActive());
    ASSERT_EQ(dlg.readings().size(), 2u);
    EXPECT_EQ(dlg.readings()[0].adjustment, -1);
    EXPECT_EQ(dlg.vmax, 140);
    EXPECT_EQ(dlg.vmin, 120);
    EXPECT_EQ(dlg.LMedia->text(), QStringLiteral("MEDIA: 130.0"));
    dlg.PageControl1->setCurrentIndex(1);
    flushEvents();
    saveScreenshot(&dlg, "machine-parameters.png");

    // Workshop mode: a serial the machine does not store is reported and
    // nothing is written to etiquetar.txt.
    IniFile(ownIniPath()).writeString(QStringLiteral("TALLER"), QStringLiteral("TEST"), QStringLiteral("1"));
    IniFile(ownIniPath()).writeString(QStringLiteral("TALLER"), QStringLiteral("DIRETI"), folder.path());
    TDlgVerMaqParameters workshop(tcp.get());
    ASSERT_TRUE(workshop.fill());
    workshop.show();
    flushEvents();
    EXPECT_TRUE(workshop.Cambiar->isVisible());
    workshop.IDMaq->setText(QStringLiteral("20259999000001"));
    QString message;
    closeNextMessage(&message);
    workshop.CambiarClick();
    EXPECT_TRUE(message.contains(QStringLiteral("no grabado correctamente"))) << message.toStdString();
    EXPECT_FALSE(sim->receivedNamed(QStringLiteral("SET_ID_MAQUINA")).isEmpty());
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("etiquetar.txt"))));

    // No machine: refused.
    machineFallsSilent();
    closeNextMessage(&message);
    EXPECT_FALSE(ShowDlgVerMaqParameters(tcp.get()));
    EXPECT_EQ(message, QStringLiteral("NO SE HA PODIDO ACCEDER A NINGUNA MAQUINA"));
}

// In workshop mode ("-TODO") every fixed text the machine dialogs show
// (form rows, field and diagnosis captions, tab titles, the log's column
// titles) lands in the language file under its own key, and a translation
// there is what the dialogs show.
TEST_F(SettingsDialogs, InWorkshopModeTheMachineDialogsHarvestEveryCaptionAndShowItsTranslation)
{
    setProgramArguments({QStringLiteral("-TODO")});
    const auto restore = qScopeGuard([] {
        setIdioma(0);
        setProgramArguments({});
    });
    Lenguaje()->setFormStringsCapture(true);
    const test::LngTexts lngTexts;
    const auto untranslatable = [](QWidget* dlg) {
        QStringList out = test::untranslatableCaptions(dlg);
        // Everything the dialog's harvest finds is in the file already.
        QStringList entries = Lenguaje()->FicLenguaje();
        if (harvestFormStrings(dlg, entries) > 0)
            out << QStringLiteral("harvested but not in the file");
        return out;
    };
    {
        TDlgMaqIPConfig network;
        network.show();
        flushEvents();
        EXPECT_TRUE(untranslatable(&network).isEmpty()) << untranslatable(&network).join(',').toStdString();
    }
    {
        TDlgVerMaqParameters parameters(tcp.get());
        ASSERT_TRUE(parameters.fill());
        parameters.show();
        flushEvents();
        EXPECT_TRUE(untranslatable(&parameters).isEmpty()) << untranslatable(&parameters).join(',').toStdString();
    }
    Lenguaje()->setFormStringsCapture(false);

    const struct {
        const char* key;
        const char* spanish;
        const char* english;
    } cases[] = {
        {"DlgMaqIPConfig.L_IPMask.text", "MASK :", "NETMASK :"},
        {"DlgMaqIPConfig.L_IPDNS.text", "DNS :", "NAME SERVER :"},
        {"DlgVerMaqParameters.L_NumerodeSerie.text", "Numero de Serie", "Serial number"},
        {"DlgVerMaqParameters.L_Gateway.text", "Gateway", "Router"},
        {"DlgVerMaqParameters.TabParametros.Caption", "Parametros", "Parameters"},
        {"DlgVerMaqParameters.TabADC.Caption", "Evolucion ADC", "ADC readings"},
        {"DlgVerMaqParameters.LTintseg.text", "Tiempo intervalo (seg) :", "Interval (s) :"},
        {"DlgVerMaqParameters.LTestManual.text", "Test manual", "Manual test"},
        {"DlgVerMaqParameters.L_mSWREF.text", "Referenciación", "Homing"},
        {"DlgVerMaqParameters.DBGrid1.Columns", "DIGI#ADCSensor#ADCSensi#AJSensor#Fecha#",
         "DIGI#ADCSensor#ADCSensi#AJSensor#Date#"},
    };
    QStringList translated;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(languageColumn(Lenguaje()->Str(QLatin1String(c.key)), 0).toStdString(), std::string(c.spanish));
        translated << QLatin1String(c.key) + u'=' + QString::fromUtf8(c.spanish) + QStringLiteral("|||")
                + QString::fromUtf8(c.english) + QStringLiteral("||||||");
    }
    // The sensor log's figures are captioned through message keys.
    translated << QStringLiteral("CAPTION_ADC_MAX=MAX:|||HIGHEST:||||||")
               << QStringLiteral("CAPTION_ADC_MIN=MIN:|||LOWEST:||||||")
               << QStringLiteral("CAPTION_ADC_MEDIA=MEDIA:|||AVERAGE:||||||");
    Lenguaje()->setEntries(translated);
    setIdioma(3);
    TDlgMaqIPConfig network;
    TDlgVerMaqParameters parameters(tcp.get());
    parameters.TimerTick();
    EXPECT_EQ(parameters.LMax->text(), QStringLiteral("HIGHEST: 140"));
    EXPECT_EQ(parameters.LMin->text(), QStringLiteral("LOWEST: 140"));
    EXPECT_EQ(parameters.LMedia->text(), QStringLiteral("AVERAGE: 140.0"));
    const auto label = [](QWidget* dlg, const char* name) {
        auto* l = dlg->findChild<QLabel*>(QLatin1String(name));
        return l ? l->text() : QString();
    };
    EXPECT_EQ(label(&network, "L_IPMask"), QStringLiteral("NETMASK :"));
    EXPECT_EQ(label(&network, "L_IPDNS"), QStringLiteral("NAME SERVER :"));
    EXPECT_EQ(label(&parameters, "L_NumerodeSerie"), QStringLiteral("Serial number"));
    EXPECT_EQ(label(&parameters, "L_Gateway"), QStringLiteral("Router"));
    EXPECT_EQ(label(&parameters, "LTintseg"), QStringLiteral("Interval (s) :"));
    EXPECT_EQ(label(&parameters, "LTestManual"), QStringLiteral("Manual test"));
    EXPECT_EQ(label(&parameters, "L_mSWREF"), QStringLiteral("Homing"));
    EXPECT_EQ(parameters.PageControl1->tabText(0), QStringLiteral("Parameters"));
    EXPECT_EQ(parameters.PageControl1->tabText(1), QStringLiteral("ADC readings"));
    // The log's titles as its page shows them.
    auto* log = parameters.findChild<QTableWidget*>(QStringLiteral("DBGrid1"));
    ASSERT_NE(log, nullptr);
    parameters.show();
    parameters.PageControl1->setCurrentIndex(1);
    for (QTabWidget* tabs : parameters.PageControl1->currentWidget()->findChildren<QTabWidget*>())
        tabs->setCurrentWidget(log);
    flushEvents();
    ASSERT_TRUE(log->isVisible());
    EXPECT_EQ(log->horizontalHeaderItem(4)->text(), QStringLiteral("Date"));
}

// --- Interface settings -------------------------------------------------------

TEST_F(SettingsDialogs, TheCloudCountsAsConnectedOnlyWithAToken)
{
    IniFile(sharedIniPath()).writeString(QStringLiteral("VERSION"), QStringLiteral("WEBQorv"), QStringLiteral("1"));
    int logins = 0;
    QString answer;
    setCloudLogin([&](QObject*, const QString& nif, const QString& code, CloudLoginDone done) {
        ++logins;
        EXPECT_EQ(nif, QStringLiteral("B12345678"));
        EXPECT_EQ(code, QStringLiteral("TALVO1"));
        done(answer, QString());
    });
    std::vector<bool> scheduler;
    setCloudScheduler([&](bool run) { scheduler.push_back(run); });
    TDlgCongInterface dlg;
    dlg.fill();
    dlg.show();
    flushEvents();
    struct Case {
        QString nif, code, answer;
        QString message;
        bool connected;
    };
    const QString token40 = QLatin1Char('"') + QString(38, QLatin1Char('k')) + QLatin1Char('"');
    const Case cases[] = {
        {QStringLiteral("B12345678"),
         QString(),
         {},
         QString::fromUtf8("Hay que introducir el NIF y el código de Talvo"),
         false},
        {QStringLiteral(" B12345678 "), QStringLiteral(" TALVO1"), QStringLiteral("404"),
         QString::fromUtf8("El código no es correcto o la farmacia no está autorizada"), false},
        {QStringLiteral("B12345678"), QStringLiteral("TALVO1"), QStringLiteral("-1"),
         QString::fromUtf8("No se ha podido conectar con la nube, revise su conexión a internet"), false},
        {QStringLiteral("B12345678"), QStringLiteral("TALVO1"), QStringLiteral("{\"message\":\"Bad Gateway\"}"),
         QString::fromUtf8("La nube no ha dado acceso a la farmacia: respuesta no válida"), false},
        {QStringLiteral("B12345678"), QStringLiteral("TALVO1"), token40,
         QString::fromUtf8("La farmacia se ha conectado a la web correctamente"), true},
    };
    int expectedLogins = 0;
    for (const Case& c : cases) {
        dlg.edtNif->setText(c.nif);
        dlg.ECodTalvo->setText(c.code);
        answer = c.answer;
        QString message;
        closeNextMessage(&message);
        dlg.BConectar->click();
        if (!c.code.isEmpty())
            ++expectedLogins;
        EXPECT_EQ(message, c.message) << c.answer.toStdString();
        EXPECT_EQ(logins, expectedLogins);
        LoadPreferences();
        EXPECT_EQ(Preferences->oFarmaciaWeb == QLatin1String("1"), c.connected) << c.answer.toStdString();
    }
    EXPECT_EQ(Preferences->oTokenFarmacia.size(), 38);
    // The token is the typed tax id's: stored with it, so that every later
    // request names the pharmacy it was given to.
    EXPECT_EQ(Preferences->oNIF, QStringLiteral("B12345678"));
    EXPECT_EQ(dlg.BConectar->text(), QStringLiteral("DESCONECTAR"));
    EXPECT_EQ(scheduler, std::vector<bool>{true});
    QString message;
    closeNextMessage(&message);
    dlg.BConectar->click();
    EXPECT_EQ(message, QString::fromUtf8("La farmacia se ha desconectado de la web correctamente"));
    EXPECT_EQ(scheduler, (std::vector<bool>{true, false}));
    LoadPreferences();
    EXPECT_EQ(Preferences->oFarmaciaWeb, QStringLiteral("0"));
}

TEST_F(SettingsDialogs, TheCloudLoginWaitsOffTheScreenCanBeGivenUpAndSaysWhyItFailed)
{
    IniFile(sharedIniPath()).writeString(QStringLiteral("VERSION"), QStringLiteral("WEBQorv"), QStringLiteral("1"));
    CloudLoginDone pending;
    setCloudLogin([&](QObject*, const QString&, const QString&, CloudLoginDone done) { pending = std::move(done); });
    TDlgCongInterface dlg;
    dlg.fill();
    dlg.show();
    flushEvents();
    dlg.edtNif->setText(QStringLiteral("B12345678"));
    dlg.ECodTalvo->setText(QStringLiteral("TALVO1"));
    dlg.BConectar->click();
    // The answer has not come: the dialog is busy, and offers to give up.
    ASSERT_TRUE(pending);
    EXPECT_TRUE(dlg.loginRunning());
    EXPECT_FALSE(dlg.BConectar->isEnabled());
    EXPECT_FALSE(dlg.BCancelarNube->isHidden());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    dlg.BCancelarNube->click();
    EXPECT_FALSE(dlg.loginRunning());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(dlg.BConectar->isEnabled());
    // A late answer of the given-up login changes nothing.
    pending(QStringLiteral("\"late-token\""), QString());
    LoadPreferences();
    EXPECT_NE(Preferences->oFarmaciaWeb, QStringLiteral("1"));
    EXPECT_EQ(dlg.BConectar->text(), QStringLiteral("CONECTAR"));

    // What the client could not read (or an address it refused) is said.
    pending = {};
    dlg.BConectar->click();
    ASSERT_TRUE(pending);
    QString message;
    closeNextMessage(&message);
    pending(QString(), QString::fromUtf8("respuesta no válida"));
    EXPECT_EQ(message, QString::fromUtf8("La nube no ha dado acceso a la farmacia: respuesta no válida"));
    EXPECT_FALSE(dlg.loginRunning());
    LoadPreferences();
    EXPECT_NE(Preferences->oFarmaciaWeb, QStringLiteral("1"));
}

// A web address longer than its box opens showing its start: the first
// letters drawn, not scrolled away behind the box's left edge.
TEST_F(SettingsDialogs, TheInterfaceDialogsWebAddressesOpenAtTheirStart)
{
    Preferences->Bot_url = QStringLiteral("https://servicios.example.org/") + QString(90, u'a')
        + QStringLiteral("/Actualizador/WebServiceBDM.asmx");
    Preferences->cofa_url = QStringLiteral("https://pedidos.example.org/") + QString(90, u'b') + QStringLiteral("/x");
    TDlgCongInterface dlg;
    dlg.fill();
    dlg.show();
    for (QLineEdit* e : {dlg.Bot_Url, dlg.COFA_URL}) {
        SCOPED_TRACE(e->objectName().toStdString());
        ASSERT_GT(e->fontMetrics().horizontalAdvance(e->text()), e->width()) << "longer than its box";
        EXPECT_EQ(e->cursorPosition(), 0);
        // The start is where the box draws its first letter.
        EXPECT_LT(e->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(),
                  e->fontMetrics().horizontalAdvance(QStringLiteral("h")) + 8);
    }
}

TEST_F(SettingsDialogs, TheInterfaceDialogRefusesMissingFieldsAndCompletesTheService)
{
    TDlgCongInterface dlg;
    dlg.fill();
    dlg.show();
    flushEvents();
    // Web features off: no "Web" page.
    EXPECT_FALSE(dlg.PageControl1->isTabVisible(2));
    // The Farmatic logo chooses Farmatic and the exchange interface.
    dlg.ImgFarmatic->click();
    EXPECT_TRUE(dlg.intinv_Farmatic->isChecked());
    EXPECT_TRUE(dlg.intinv_activo->isChecked());
    EXPECT_NE(dlg.Ldir->text(), QStringLiteral(".."));

    struct Refusal {
        QString folder, program, idVerif, key;
        QString message;
    };
    const QString missing = folder.file(QStringLiteral("no-such-folder"));
    const Refusal refusals[] = {
        {folder.path(), QString(), QString(), QStringLiteral("K"), QStringLiteral("INTRODUCIR IDENTIFICADOR UNICO")},
        {folder.path(), QString(), QStringLiteral("ID"), QString(), QStringLiteral("INTRODUCIR CLAVE BOT PLUS")},
        {QString(), QString(), QStringLiteral("ID"), QStringLiteral("K"), QStringLiteral("INTRODUCIR DIRECTORIO ")},
        {missing, QString(), QStringLiteral("ID"), QStringLiteral("K"),
         QStringLiteral("INTRODUCIR DIRECTORIO : ") + missing},
        {folder.path(), folder.file(QStringLiteral("tpv.exe")), QStringLiteral("ID"), QStringLiteral("K"),
         QStringLiteral("EL PROGRAMA NO EXISTE: ") + folder.file(QStringLiteral("tpv.exe"))},
    };
    dlg.Bot_Activo->setChecked(true);
    for (const Refusal& r : refusals) {
        dlg.intinv_filedir->setText(r.folder);
        dlg.intinv_runprog->setText(r.program);
        dlg.Bot_IdVerifUser->setText(r.idVerif);
        dlg.Bot_key->setText(r.key);
        QString message;
        closeNextMessage(&message);
        dlg.Aceptar->click();
        EXPECT_EQ(message, r.message);
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        LoadPreferences();
        EXPECT_EQ(Preferences->Bot_activo, 0);
    }
    dlg.intinv_filedir->setText(folder.path());
    dlg.intinv_runprog->clear();
    dlg.Bot_IdVerifUser->setText(QStringLiteral("ID"));
    dlg.Bot_key->setText(QStringLiteral("K"));
    dlg.Bot_Url->clear();
    dlg.Bot_User->clear();
    dlg.COFA_PASS->setText(QStringLiteral("clave-mayorista"));
    dlg.Aceptar->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    LoadPreferences();
    EXPECT_EQ(Preferences->Bot_activo, 1);
    EXPECT_EQ(Preferences->Bot_user, QStringLiteral("RARUROV"));
    EXPECT_TRUE(Preferences->Bot_url.endsWith(QStringLiteral("/Actualizador/WebServiceBDM.asmx")));
    EXPECT_EQ(Preferences->intinv_activo, 1);
    EXPECT_EQ(Preferences->intinv_Farmatic, 1);
    EXPECT_EQ(Preferences->intinv_filedir, folder.path());
    EXPECT_FALSE(storedParam().contains(QStringLiteral("clave-mayorista")));
    EXPECT_FALSE(Preferences->cofa_pass.isEmpty());
    // The service key is stored enciphered too.
    // (The enciphered key may itself begin with a "K": the whole line is compared.)
    EXPECT_FALSE(
        storedParam().split(QRegularExpression(QStringLiteral("[\r\n]+"))).contains(QStringLiteral("Bot_key=K")));
    EXPECT_EQ(DescifrarTexto(Preferences->Bot_key), QStringLiteral("K"));
}

TEST_F(SettingsDialogs, TheInterfaceDialogWarnsOfALostServiceAndStoringItsSettingsAsksAgain)
{
    struct FakeDrugInfo : DrugInteractionService {
        bool habilitado() const override { return true; }
        QList<Message> mensajes(const QString&) override { return {}; }
        bool disponible() const override { return available; }
        QList<Interaccion> interacciones(const QStringList&) override { return {}; }
        QList<InteraccionInfo> interaccionInfo(const QStringList&) override { return {}; }
        void ajustesGuardados() override { ++stored; }
        bool available = false;
        int stored = 0;
    } service;
    setProgramDrugInfo(&service);
    struct Case {
        int activo;
        bool available;
        bool warned;
    };
    for (const Case c : {Case{1, false, true}, Case{1, true, false}, Case{0, false, false}}) {
        SCOPED_TRACE(c.activo * 10 + c.available);
        Preferences->Bot_activo = c.activo;
        service.available = c.available;
        TDlgCongInterface dlg;
        dlg.fill();
        EXPECT_EQ(!dlg.Lavisos->isHidden(), c.warned);
        dlg.Lavisos->ensurePolished();
        EXPECT_EQ(dlg.Lavisos->palette().color(QPalette::WindowText), QColor(Qt::red));
        // The service owner's rights are stated on the page.
        auto* rights = dlg.findChild<QLabel*>(QStringLiteral("LDerechosBotPlus"));
        ASSERT_NE(rights, nullptr);
        EXPECT_TRUE(rights->text().contains(QStringLiteral("derechos")));
    }
    TDlgCongInterface dlg;
    dlg.fill();
    dlg.Bot_Activo->setChecked(true);
    dlg.Bot_IdVerifUser->setText(QStringLiteral("ID"));
    dlg.Bot_key->setText(QStringLiteral("K"));
    dlg.Aceptar->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(service.stored, 1);
    setProgramDrugInfo(nullptr);
}

// --- Database dialogs ---------------------------------------------------------

TEST_F(DatabaseDialogs, ANetworkFolderWithADatabaseIsUsedAsItIsOrNotAtAll)
{
    const QString net = folder.file(QStringLiteral("net"));
    QDir().mkpath(net + QStringLiteral("/files/9"));
    QString error;
    ASSERT_TRUE(createDatabase(net + QStringLiteral("/data.dat"), DatabaseKind::Main, &error));
    folder.write(QStringLiteral("net/files/9/keep.pdf"), "kept");

    TDlgSelectNetwork dlg(dm.get());
    dlg.show();
    dlg.Red->setChecked(true);
    dlg.chooseFolder = [&] { return net; };
    QString message;
    // Cancelled: nothing written.
    closeNextMessage(&message, kAnswerNo);
    dlg.Conectar->click();
    EXPECT_TRUE(message.contains(QStringLiteral("YA EXISTE UNA BASE DE DATOS"))) << message.toStdString();
    EXPECT_FALSE(dlg.HayCambio);
    EXPECT_TRUE(inikeys::DatabaseFile.read().isEmpty());
    // Used as it is: the link and BDfile name it, the patients' files stay.
    QString connected;
    closeNextMessage(&message, kAnswerYes, [&] { closeNextMessage(&connected); });
    dlg.Conectar->click();
    ASSERT_TRUE(waitFor([&] { return !connected.isEmpty(); }));
    EXPECT_EQ(connected, QStringLiteral("CONECTADO CORRECTAMENTE"));
    flushEvents();
    EXPECT_TRUE(dlg.HayCambio);
    EXPECT_EQ(inikeys::DatabaseFile.read(), net + QStringLiteral("/data.dat"));
    EXPECT_EQ(readLinkFile(QDir(programFolder()).filePath(linkFileName(DatabaseKind::Main))),
              net + QStringLiteral("/data.dat"));
    EXPECT_EQ(folder.read(QStringLiteral("net/files/9/keep.pdf")), QByteArray("kept"));
    qDeleteAll(closers().findChildren<QTimer*>());
    closeNextMessage(&message);
    dlg.Continuar->click();
    EXPECT_EQ(programEnds, 1);

    // A folder that does not exist: refused naming it.
    TDlgSelectNetwork again(dm.get());
    again.Red->setChecked(true);
    again.chooseFolder = [&] { return folder.file(QStringLiteral("missing")); };
    closeNextMessage(&message);
    again.Conectar->click();
    EXPECT_TRUE(message.endsWith(folder.file(QStringLiteral("missing")))) << message.toStdString();
    EXPECT_FALSE(again.HayCambio);
}

TEST_F(DatabaseDialogs, ANewNetworkInstallationCopiesWhatTheJournalHoldsAndRefusesAnotherProgramsDatabase)
{
    // A patient saved a moment ago lives in the write-ahead log still.
    const int id = addPatient(QStringLiteral("PACIENTE EN EL DIARIO"));
    ASSERT_GT(QFileInfo(dm->filePath(DatabaseKind::Main) + QStringLiteral("-wal")).size(), 0);
    const QString net = folder.file(QStringLiteral("net"));
    QDir().mkpath(net);
    TDlgSelectNetwork dlg(dm.get());
    dlg.show();
    dlg.Red->setChecked(true);
    dlg.chooseFolder = [&] { return net; };
    QString connected;
    closeNextMessage(&connected);
    dlg.Conectar->click();
    flushEvents();
    EXPECT_EQ(connected, QStringLiteral("CONECTADO CORRECTAMENTE"));
    EXPECT_TRUE(dlg.HayCambio);
    const QString copy = net + QStringLiteral("/data.dat");
    {
        const QString name = QStringLiteral("settings_test_network_copy");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(copy);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral("SELECT Nombre FROM Paciente WHERE idPaciente = %1").arg(id)));
            ASSERT_TRUE(q.next()) << "the copy holds what the journal held";
            EXPECT_EQ(q.value(0).toString(), QStringLiteral("PACIENTE EN EL DIARIO"));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral(".copia")));

    // A folder whose data.dat is another program's SQLite file: refused,
    // the link stays where it was.
    const QString foreign = folder.file(QStringLiteral("ajeno"));
    QDir().mkpath(foreign);
    {
        const QString name = QStringLiteral("settings_test_foreign");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(foreign + QStringLiteral("/data.dat"));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE clientes (id INTEGER PRIMARY KEY, nombre TEXT)")));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    const QByteArray foreignBefore = folder.read(QStringLiteral("ajeno/data.dat"));
    TDlgSelectNetwork again(dm.get());
    again.Red->setChecked(true);
    again.chooseFolder = [&] { return foreign; };
    QString question, refusal;
    closeNextMessage(&question, kAnswerYes, [&] { closeNextMessage(&refusal); });
    again.Conectar->click();
    ASSERT_TRUE(waitFor([&] { return !refusal.isEmpty(); }));
    EXPECT_TRUE(refusal.contains(QStringLiteral("NO ES UNA BASE DE DATOS DEL PROGRAMA"))) << refusal.toStdString();
    EXPECT_FALSE(again.HayCambio);
    EXPECT_EQ(inikeys::DatabaseFile.read(), copy);
    EXPECT_EQ(folder.read(QStringLiteral("ajeno/data.dat")), foreignBefore);
    qDeleteAll(closers().findChildren<QTimer*>());
}

// Every message shown from now on is kept, in order, and answered with
// `answer`, until the returned collector is deleted.
QTimer* collectMessages(QStringList* messages, int answer = kAnswerYes)
{
    auto* collector = new QTimer(&closers());
    collector->setInterval(10);
    QObject::connect(collector, &QTimer::timeout, [messages, answer] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* e = qobject_cast<TDlgError*>(w); e && e->isVisible()) {
            *messages << e->Text->text();
            e->reject();
        } else if (auto* c = qobject_cast<TDlgConfirm*>(w); c && c->isVisible()) {
            *messages << c->Text->text();
            c->done(answer);
        } else if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) {
            *messages << b->text();
            b->accept();
        }
    });
    collector->start();
    return collector;
}

const QString SettingsPeer = QStringLiteral("SettingsPeer.Run");

} // namespace

// A second program on the test's program folder, by role:
// - "start": starts as the program does and says which databases it
//   opened ("main: <path>", "history: <path>"); with the argument
//   "restore" it then asks for the restore dialog, with nobody logged in
//   as at every start, and says what it was shown ("shown: <text>");
// - "holder": opens the main database as the program does and waits;
// - "set": starts as the program does, sets the preferences of its
//   arguments ("key=value") and saves them;
// - "policy": the same with the password policy's settings.
TEST(SettingsPeer, Run)
{
    const QString role = peerRole();
    if (role.isEmpty())
        GTEST_SKIP() << "run by the two-program tests only";
    const QStringList args = peerArguments();
    if (role == QLatin1String("holder")) {
        const QString name = QStringLiteral("settings_peer_holder");
        ASSERT_TRUE(markDatabaseUse(args.value(0)));
        ASSERT_TRUE(openDatabaseFile(name, args.value(0), false, DatabaseKind::Main).ok());
        peerReadyThenWait();
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
        return;
    }
    setExecutableNameOverride(QStringLiteral("Qorv"));
    {
        TDM dm;
        ASSERT_EQ(dm.Open(), OpenStatus::Opened);
        std::printf("main: %s\nhistory: %s\n", qPrintable(dm.filePath(DatabaseKind::Main)),
                    qPrintable(dm.filePath(DatabaseKind::History)));
        if (role == QLatin1String("set")) {
            ASSERT_TRUE(CreatePreferences(dm.mainDb().connectionName()));
            for (const QString& a : args) {
                ASSERT_TRUE(
                    Preferences->setValueText(a.section(QLatin1Char('='), 0, 0), a.section(QLatin1Char('='), 1)));
            }
            EXPECT_TRUE(SavePreferences());
            FreePreferences();
        }
        if (role == QLatin1String("policy")) {
            setSeguridad(nullptr);
            TSeguridad* policy = installSeguridad(dm);
            ASSERT_NE(policy, nullptr);
            policy->ParseParamSeg(args.join(QStringLiteral("\r\n")));
            policy->SaveToDB();
            setSeguridad(nullptr);
        }
        if (args.value(0) == QLatin1String("restore")) {
            QString shown;
            whenModal([&shown](QWidget* w) {
                auto* e = qobject_cast<TDlgError*>(w);
                shown = e ? e->Text->text() : w->objectName();
                qobject_cast<QDialog*>(w)->reject();
            });
            ShowDlgBackupRestaurar(&dm);
            std::printf("shown: %s\n", qPrintable(shown));
        }
        std::fflush(stdout);
    }
    setExecutableNameOverride(QString());
}

namespace {

// Two workstations with the settings screen open: the other saves the
// e-mail, this one then the phone, and both are kept. Then both change the
// phone: this screen's save is refused, said, and the screen shows the
// phone the other saved.
TEST_F(SettingsFixture, ASettingSavedAtAnotherWorkstationIsKeptAndTheSameOneChangedHereIsRefused)
{
    TFormPreferencias* s = openScreen();
    QString said;
    ASSERT_TRUE(runPeer(SettingsPeer, QStringLiteral("set"), {QStringLiteral("ofEmail=otro@farmacia.es")}, &said))
        << said.toStdString();
    auto* phone = qobject_cast<QLineEdit*>(s->control(QStringLiteral("edtTelefono")));
    phone->setText(QStringLiteral("600100200"));
    ASSERT_TRUE(s->GuardarCambios());
    EXPECT_TRUE(storedParam().contains(QStringLiteral("ofTelefono=600100200")));
    EXPECT_TRUE(storedParam().contains(QStringLiteral("ofEmail=otro@farmacia.es")));

    ASSERT_TRUE(runPeer(SettingsPeer, QStringLiteral("set"), {QStringLiteral("ofTelefono=911000000")}, &said))
        << said.toStdString();
    phone->setText(QStringLiteral("600999999"));
    QString shown;
    closeNextMessage(&shown);
    EXPECT_FALSE(s->GuardarCambios());
    flushEvents();
    EXPECT_TRUE(shown.contains(QStringLiteral("OTRO PUESTO"))) << shown.toStdString();
    EXPECT_TRUE(storedParam().contains(QStringLiteral("ofTelefono=911000000")));
    EXPECT_EQ(phone->text(), QStringLiteral("911000000"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(s->control(QStringLiteral("edtEmail")))->text(),
              QStringLiteral("otro@farmacia.es"));
}

// RESTAURAR BACKUP replaces every patient's data: the loading-only
// assistant is refused at the button, whoever opened the screen; the other
// profiles reach the restore dialog.
// The pharmacist's own backup: once asked, the copy is taken and its
// result comes as a warning (its picture and title), naming where it went.
TEST_F(DatabaseDialogs, TheBackupResultComesAsAWarningNamingTheCopy)
{
    TFormPreferencias* s = openScreen();
    ASSERT_NE(s, nullptr);
    QString question, title, text;
    bool warning = false, information = true;
    whenModal([&](QWidget* confirm) {
        question = qobject_cast<TDlgConfirm*>(confirm) ? qobject_cast<TDlgConfirm*>(confirm)->Text->text() : QString();
        whenModal([&](QWidget* result) {
            if (auto* e = qobject_cast<TDlgError*>(result)) {
                title = e->windowTitle();
                text = e->Text->text();
                warning = e->ImageAviso->isVisibleTo(e);
                information = e->ImageInfo->isVisibleTo(e);
            }
            qobject_cast<QDialog*>(result)->accept();
        });
        qobject_cast<QDialog*>(confirm)->done(kAnswerYes);
    });
    s->RealizarBackup->click();
    flushEvents();
    EXPECT_FALSE(question.isEmpty());
    EXPECT_EQ(title, QStringLiteral("AVISO"));
    EXPECT_TRUE(warning);
    EXPECT_FALSE(information);
    EXPECT_TRUE(text.startsWith(QStringLiteral("BACKUP REALIZADA CORRECTAMENTE"))) << text.toStdString();
    const QStringList copies = QDir(carpetaBackup(dm->mainDb())).entryList({QStringLiteral("Data_*.dat")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(text.contains(copies.first())) << text.toStdString();
    s->SalirClick();
    flushEvents();
}

TEST_F(DatabaseDialogs, TheRestoreIsRefusedToTheLoadingOnlyAssistant)
{
    addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
    addUser(QStringLiteral("AUXILIAR"), QStringLiteral("aux"), 0);
    addUser(QStringLiteral("SOLO CARGAS"), QStringLiteral("cargas"), 2);
    const struct {
        const char* login;
        const char* shown;
    } cases[] = {{"cargas", "USUARIO NO AUTORIZADO PARA REALIZAR ESTA OPERACION"},
                 {"aux", "DlgBackupRestaurar"},
                 {"farma", "DlgBackupRestaurar"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login);
        TFormPreferencias* s = openScreen();
        ASSERT_NE(s, nullptr);
        // Logged in once the screen is open: the button answers to whoever
        // is logged in when it is pressed.
        ASSERT_TRUE(dm->Usuario_CheckLogin(QLatin1String(c.login), QString()));
        QString seen;
        const QPointer<QTimer> hook = whenModal([&seen](QWidget* w) {
            if (auto* e = qobject_cast<TDlgError*>(w))
                seen = e->Text->text();
            else
                seen = w->objectName();
            qobject_cast<QDialog*>(w)->reject();
        });
        // The refusal or the dialog runs inside the click: none came once
        // it returns.
        s->RestaurarBackup->click();
        delete hook.data();
        EXPECT_EQ(seen, QLatin1String(c.shown));
        EXPECT_EQ(programEnds, 0);
        s->SalirClick();
        flushEvents();
    }
}

TEST_F(DatabaseDialogs, TheRestoreDialogRefusesAFileThatIsNotADatabase)
{
    const QString backups = carpetaBackup(dm->mainDb());
    QDir().mkpath(backups);
    QFile f(QDir(backups).filePath(QStringLiteral("Data_20260101_000000.dat")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a database");
    f.close();
    TDlgBackupRestaurar dlg(dm.get());
    dlg.CargarCopias();
    dlg.show();
    ASSERT_EQ(dlg.ListBox1->count(), 1);
    dlg.ListBox1->setCurrentRow(0);
    QString question;
    QString message;
    closeNextMessage(&question, kAnswerYes, [&] { closeNextMessage(&message); });
    dlg.Restaurar->click();
    ASSERT_TRUE(waitFor([&] { return !message.isEmpty(); }));
    EXPECT_TRUE(question.contains(QStringLiteral("RESTAURAR EL SISTEMA")));
    EXPECT_TRUE(message.contains(QStringLiteral("NO ES UNA BASE DE DATOS"))) << message.toStdString();
    EXPECT_EQ(programEnds, 0);
    EXPECT_TRUE(dm->mainDb().isOpen());
}

// The restore dialog lists the copies newest first, whatever their kind
// and whatever order the folder gives them in.
TEST_F(DatabaseDialogs, TheRestoreListShowsTheNewestCopyFirst)
{
    const QString backups = carpetaBackup(dm->mainDb());
    QDir().mkpath(backups);
    const QStringList newestFirst{
        QStringLiteral("Data_2026_12_18_14_00_00_backup.dat"),
        QStringLiteral("Data_20261218_134421_2.dat"),
        QStringLiteral("Data_20261218_134421.dat"),
        QStringLiteral("Data_AntesDeRestaurar_20261218_133725.dat"),
        QStringLiteral("Data_20261218_133619.dat"),
        QStringLiteral("Data_ActBD_20261201_090000.dat"),
        QStringLiteral("Data_20251231_235959.dat"),
    };
    // Written in an order of their own, oldest last but one.
    for (const int i : {3, 1, 6, 0, 4, 2, 5}) {
        QFile f(QDir(backups).filePath(newestFirst.at(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TDlgBackupRestaurar dlg(dm.get());
    dlg.CargarCopias();
    dlg.show();
    QStringList listed;
    for (int r = 0; r < dlg.ListBox1->count(); ++r)
        listed << dlg.ListBox1->item(r)->text();
    EXPECT_EQ(listed, newestFirst);
}

TEST_F(DatabaseDialogs, ARestoreEndsTheProgramAsAnnouncedAndNamesTheCopyOfTheDataItReplaced)
{
    // Last week's copy (a name of its own, so that the copy taken in the
    // same second cannot replace it).
    const BackupResult backup = CopiaSeguridadBD(dm->mainDb(), BackupKind::User, QStringLiteral("Semana"));
    ASSERT_TRUE(backup.ok) << backup.message.toStdString();
    addPatient(QStringLiteral("TRABAJO DE HOY"));
    // The full edition's main window, which refuses a plain close.
    setExecutableNameOverride(QStringLiteral("Qorv"));
    ScreenOpeners screens;
    screens.setDataModule(dm.get());
    // Its close may free it: held by a guarded pointer.
    QPointer<TFCargasFichero> window = new TFCargasFichero(nullptr, &screens);
    window->show();
    flushEvents();
    setProgramEnd({}); // the program's own end, not the test's counter

    // The dialog is a child of the main window: it goes first.
    QStringList messages;
    bool windowOpen = false;
    {
        TDlgBackupRestaurar dlg(dm.get());
        dlg.CargarCopias();
        dlg.show();
        const auto found = dlg.ListBox1->findItems(QFileInfo(backup.target).fileName(), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        dlg.ListBox1->setCurrentItem(found.front());
        // Every message is answered yes and kept, in order.
        auto* collector = new QTimer(&closers());
        collector->setInterval(10);
        QObject::connect(collector, &QTimer::timeout, [&messages] {
            QWidget* w = QApplication::activeModalWidget();
            if (auto* e = qobject_cast<TDlgError*>(w); e && e->isVisible()) {
                messages << e->Text->text();
                e->reject();
            } else if (auto* c = qobject_cast<TDlgConfirm*>(w); c && c->isVisible()) {
                messages << c->Text->text();
                c->done(kAnswerYes);
            }
        });
        collector->start();
        dlg.Restaurar->click();
        flushEvents();
        collector->stop();
        windowOpen = window && window->isVisible();
    }
    delete window.data();
    setExecutableNameOverride(QString());

    ASSERT_EQ(messages.size(), 3) << messages.join(u'|').toStdString();
    EXPECT_TRUE(messages.at(1).startsWith(QStringLiteral("RESTAURACION REALIZADA CORRECTAMENTE")))
        << messages.at(1).toStdString();
    // The safety copy is named, and it holds the day's work.
    const QString safety = messages.at(1).section(u'\n', -1).trimmed();
    EXPECT_TRUE(messages.at(1).contains(QStringLiteral("LOS DATOS ANTERIORES A LA RESTAURACIÓN SE HAN GUARDADO EN:")));
    ASSERT_TRUE(QFileInfo(QDir::fromNativeSeparators(safety)).isFile()) << safety.toStdString();
    EXPECT_NE(QFileInfo(safety).fileName(), QFileInfo(backup.target).fileName());
    // Named as the copy a restore took, not as a user's backup.
    EXPECT_TRUE(
        QFileInfo(QDir::fromNativeSeparators(safety)).fileName().startsWith(QStringLiteral("Data_AntesDeRestaurar_")))
        << safety.toStdString();
    {
        QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("safety_copy"));
        copy.setDatabaseName(QDir::fromNativeSeparators(safety));
        ASSERT_TRUE(copy.open());
        QSqlQuery q(copy);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM Paciente WHERE Nombre = 'TRABAJO DE HOY'"))
                    && q.next());
        EXPECT_EQ(q.value(0).toInt(), 1) << "the day's work is in the copy named";
        copy.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("safety_copy"));
    EXPECT_EQ(messages.at(2), QStringLiteral("EL PROGRAMA SE VA A CERRAR PARA QUE SURTA EFECTO LA  RESTAURACION"));
    EXPECT_FALSE(windowOpen) << "the program ends as announced";
}

// Every start begins with nobody logged in: a program started anew cannot
// restore until a user whose profile may restore logs in.
TEST_F(DatabaseDialogs, ARestoreNeedsALoggedInUserAlsoAfterARestart)
{
    addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
    EXPECT_FALSE(Puede(*dm, Derecho::RestaurarCopia)) << "nobody logged in";
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
    EXPECT_TRUE(Puede(*dm, Derecho::RestaurarCopia));
    QString said;
    ASSERT_TRUE(runPeer(SettingsPeer, QStringLiteral("start"), {QStringLiteral("restore")}, &said))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("shown: USUARIO NO AUTORIZADO PARA REALIZAR ESTA OPERACION")))
        << said.toStdString();
}

// Another program opens the database while the restore closes its own
// connections: the restore is refused at its last check. Nothing was
// restored and the message says so; the program goes on with its data.
TEST_F(DatabaseDialogs, ARestoreRefusedAtItsLastCheckSaysNothingWasRestoredAndTheProgramGoesOn)
{
    const BackupResult backup = CopiaSeguridadBD(dm->mainDb(), BackupKind::User, QStringLiteral("Semana"));
    ASSERT_TRUE(backup.ok);
    const int today = addPatient(QStringLiteral("TRABAJO DE HOY"));
    QProcess holder;
    setRestoreStepHook([&](RestoreStep step) {
        if (step != RestoreStep::SafetyCopyTaken)
            return;
        startPeer(holder, SettingsPeer, QStringLiteral("holder"), {dm->filePath(DatabaseKind::Main)});
        EXPECT_TRUE(waitPeerReady(holder));
    });
    QStringList messages;
    {
        TDlgBackupRestaurar dlg(dm.get());
        dlg.CargarCopias();
        dlg.show();
        const auto found = dlg.ListBox1->findItems(QFileInfo(backup.target).fileName(), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        dlg.ListBox1->setCurrentItem(found.front());
        QTimer* collector = collectMessages(&messages);
        dlg.Restaurar->click();
        flushEvents();
        delete collector;
    }
    setRestoreStepHook({});
    EXPECT_TRUE(finishPeer(holder));
    ASSERT_EQ(messages.size(), 2) << messages.join(u'|').toStdString();
    EXPECT_TRUE(messages.at(1).contains(QStringLiteral("CIERRE ANTES"))) << messages.at(1).toStdString();
    EXPECT_TRUE(messages.at(1).contains(QStringLiteral("NO SE HA RESTAURADO NADA"))) << messages.at(1).toStdString();
    EXPECT_FALSE(messages.at(1).contains(QStringLiteral("ANTERIORES A LA RESTAURACIÓN")))
        << messages.at(1).toStdString();
    EXPECT_EQ(programEnds, 0);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Nombre FROM Paciente WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), today}})
                  .toString(),
              QStringLiteral("TRABAJO DE HOY"));
}

// A network installation is found by the next start under the names the
// program opens: the history database the installation copied (never a
// second one copied beside it), the shared settings file.
TEST_F(DatabaseDialogs, TheNextStartOpensTheNetworkInstallationsOwnFiles)
{
    insertHistory(QStringLiteral("RECARGAHIST"),
                  {{QStringLiteral("idRecarga"), 77}, {QStringLiteral("idPaciente"), 77}});
    const QString net = folder.file(QStringLiteral("net"));
    QDir().mkpath(net);
    TDlgSelectNetwork dlg(dm.get());
    dlg.Red->setChecked(true);
    dlg.chooseFolder = [&] { return net; };
    QStringList messages;
    QTimer* collector = collectMessages(&messages);
    dlg.Conectar->click();
    flushEvents();
    delete collector;
    EXPECT_EQ(messages, QStringList{QStringLiteral("CONECTADO CORRECTAMENTE")});
    QString said;
    ASSERT_TRUE(runPeer(SettingsPeer, QStringLiteral("start"), {}, &said)) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("history: ") + net + QStringLiteral("/dataH.dat"))) << said.toStdString();
    const QStringList files = QDir(net).entryList(QDir::Files);
    EXPECT_TRUE(files.contains(QStringLiteral("Qorv.ini"))) << files.join(u' ').toStdString();
    EXPECT_EQ(
        files.filter(QRegularExpression(QStringLiteral("^datah\\.dat$"), QRegularExpression::CaseInsensitiveOption)),
        QStringList{QStringLiteral("dataH.dat")});
    {
        const QString name = QStringLiteral("settings_test_network_history");
        ASSERT_TRUE(openDatabaseFile(name, net + QStringLiteral("/dataH.dat"), false, DatabaseKind::History).ok());
        {
            QSqlQuery q(QSqlDatabase::database(name, false));
            ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM RECARGAHIST WHERE idPaciente = 77")) && q.next());
            EXPECT_EQ(q.value(0).toInt(), 1) << "the history the program had";
        }
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

// CONECTAR, whatever was chosen, tests the link the next start opens;
// without a link the dialog does not close (outside translation mode).
TEST_F(DatabaseDialogs, TheLocationDialogTestsTheLinkAndDoesNotCloseUnconnected)
{
    const QString link = QDir(programFolder()).filePath(linkFileName(DatabaseKind::Main));
    QFile::remove(link);
    QStringList messages;
    QTimer* collector = collectMessages(&messages);

    // No database open and no link: unconnected.
    TDlgSelectNetwork dlg(nullptr);
    dlg.show();
    flushEvents();
    // Unconnected: neither a close nor CONTINUAR ends it.
    dlg.reject();
    flushEvents();
    EXPECT_TRUE(dlg.isVisible());
    dlg.Continuar->click();
    flushEvents();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(messages, QStringList(2, QStringLiteral("LA APLICACION NO ESTA CONECTADA A NINGUNA BASE DE DATOS ")));
    messages.clear();

    // Local: a link to data.dat beside the program, tested.
    dlg.Local->setChecked(true);
    dlg.Conectar->click();
    flushEvents();
    EXPECT_EQ(messages, QStringList{QStringLiteral("CONECTADO CORRECTAMENTE")});
    EXPECT_EQ(readLinkFile(link), QStringLiteral("data.dat"));
    EXPECT_TRUE(inikeys::DatabaseFile.read().isEmpty());
    EXPECT_EQ(QFileInfo(dlg.lbd->text()), QFileInfo(folder.file(QStringLiteral("data.dat"))))
        << "what the next start opens";
    EXPECT_TRUE(dlg.HayCambio);
    messages.clear();
    // No folder chosen: the link there is is tested all the same.
    dlg.Red->setChecked(true);
    dlg.chooseFolder = [] { return QString(); };
    dlg.Conectar->click();
    flushEvents();
    EXPECT_EQ(messages, QStringList{QStringLiteral("CONECTADO CORRECTAMENTE")});
    messages.clear();
    dlg.reject();
    flushEvents();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();

    // The next start opens data.dat of the program folder through the
    // relative link.
    QString said;
    ASSERT_TRUE(runPeer(SettingsPeer, QStringLiteral("start"), {}, &said)) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("main: ") + folder.file(QStringLiteral("data.dat"))))
        << said.toStdString();

    // In translation mode the link is tested, then deleted, and the dialog
    // closes without one.
    setProgramArguments({QStringLiteral("-TODO")});
    TDlgSelectNetwork todo(dm.get());
    todo.show();
    todo.Conectar->click();
    flushEvents();
    EXPECT_EQ(messages, QStringList{QStringLiteral("CONECTADO CORRECTAMENTE")});
    EXPECT_FALSE(QFileInfo::exists(link));
    todo.reject();
    flushEvents();
    EXPECT_FALSE(todo.isVisible());
    setProgramArguments({});
    delete collector;
}

// A fresh program folder has no link file: the program opens data.dat
// beside it, and that is a connection the dialog shows and lets be left.
TEST_F(DatabaseDialogs, TheLocationDialogOfAProgramWithItsFreshDatabaseIsConnected)
{
    const QString link = QDir(programFolder()).filePath(linkFileName(DatabaseKind::Main));
    ASSERT_FALSE(QFileInfo::exists(link));
    ASSERT_TRUE(dm->isOpen(DatabaseKind::Main));
    QStringList messages;
    QTimer* collector = collectMessages(&messages);

    TDlgSelectNetwork byClose(dm.get());
    byClose.show();
    flushEvents();
    EXPECT_EQ(QFileInfo(byClose.lbd->text()), QFileInfo(folder.file(QStringLiteral("data.dat"))));
    byClose.reject();
    flushEvents();
    EXPECT_FALSE(byClose.isVisible());

    TDlgSelectNetwork byContinuar(dm.get());
    byContinuar.show();
    flushEvents();
    byContinuar.Continuar->click();
    flushEvents();
    EXPECT_FALSE(byContinuar.isVisible());
    EXPECT_EQ(byContinuar.result(), QDialog::Accepted);
    EXPECT_EQ(programEnds, 0) << "nothing changed, nothing to restart for";
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    delete collector;
}

// "Instalacion Local" switches to data.dat beside the program only when
// that file is a database of the program: otherwise the link and BDfile
// keep naming the database in use.
TEST_F(DatabaseDialogs, LocalInstallationWithoutALocalDatabaseKeepsTheLink)
{
    const QString net = folder.file(QStringLiteral("net/data.dat"));
    QDir().mkpath(folder.file(QStringLiteral("net")));
    QString error;
    ASSERT_TRUE(createDatabase(net, DatabaseKind::Main, &error)) << error.toStdString();

    struct Case {
        const char* name;
        QByteArray localBytes; // empty: no data.dat beside the program
    };
    const Case cases[] = {
        {"no local database", QByteArray()},
        {"a local file that is no database", QByteArrayLiteral("not a database")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder other;
        const QString link = other.file(linkFileName(DatabaseKind::Main));
        ASSERT_TRUE(writeLinkFile(link, net));
        ASSERT_TRUE(inikeys::DatabaseFile.write(net));
        if (!c.localBytes.isEmpty())
            other.write(QStringLiteral("data.dat"), c.localBytes);
        QStringList messages;
        QTimer* collector = collectMessages(&messages);

        TDlgSelectNetwork dlg(nullptr);
        dlg.show();
        flushEvents();
        EXPECT_EQ(dlg.lbd->text(), net);
        dlg.Local->setChecked(true);
        dlg.Conectar->click();
        flushEvents();
        EXPECT_EQ(messages,
                  QStringList{QStringLiteral("EL FICHERO NO ES UNA BASE DE DATOS DEL PROGRAMA: ")
                              + other.file(QStringLiteral("data.dat"))});
        EXPECT_EQ(readLinkFile(link), net);
        EXPECT_EQ(inikeys::DatabaseFile.read(), net);
        EXPECT_EQ(dlg.lbd->text(), net);
        EXPECT_FALSE(dlg.HayCambio);
        dlg.reject();
        flushEvents();
        EXPECT_FALSE(dlg.isVisible());
        delete collector;
    }
}

// A folder that holds a database already keeps it and gets what it lacks:
// the history database, the settings file and the patients' files missing
// there (what it holds stays).
TEST_F(DatabaseDialogs, ANetworkFolderWithADatabaseGetsWhatItLacks)
{
    const QString net = folder.file(QStringLiteral("net"));
    QDir().mkpath(net + QStringLiteral("/files/9"));
    QString error;
    ASSERT_TRUE(createDatabase(net + QStringLiteral("/data.dat"), DatabaseKind::Main, &error)) << error.toStdString();
    folder.write(QStringLiteral("net/files/9/keep.pdf"), "kept");
    QDir().mkpath(folder.file(QStringLiteral("files/7")));
    folder.write(QStringLiteral("files/7/FOTOPaciente.jpg"), "photo");
    const QByteArray database = folder.read(QStringLiteral("net/data.dat"));

    TDlgSelectNetwork dlg(dm.get());
    dlg.Red->setChecked(true);
    dlg.chooseFolder = [&] { return net; };
    QStringList messages;
    QTimer* collector = collectMessages(&messages, kAnswerYes);
    dlg.Conectar->click();
    flushEvents();
    delete collector;
    ASSERT_EQ(messages.size(), 2) << messages.join(u'|').toStdString();
    EXPECT_TRUE(messages.at(0).contains(QStringLiteral("YA EXISTE UNA BASE DE DATOS")));
    EXPECT_EQ(messages.at(1), QStringLiteral("CONECTADO CORRECTAMENTE"));
    EXPECT_EQ(folder.read(QStringLiteral("net/data.dat")), database) << "its database stays as it was";
    for (const char* f : {"net/dataH.dat", "net/Qorv.ini"})
        EXPECT_TRUE(QFileInfo::exists(folder.file(QLatin1String(f)))) << f;
    EXPECT_EQ(folder.read(QStringLiteral("net/files/9/keep.pdf")), QByteArray("kept"));
    EXPECT_EQ(folder.read(QStringLiteral("net/files/7/FOTOPaciente.jpg")), QByteArray("photo"));
    EXPECT_EQ(inikeys::DatabaseFile.read(), net + QStringLiteral("/data.dat"));
}

// --- Translation editor -------------------------------------------------------

// At the size it opens with, every column shown, the editor's grid shows a
// long caption whole: its row as tall as its lines in its column.
TEST_F(SettingsFixture, TheTranslationEditorShowsLongCaptionsWholeInItsGrid)
{
    const QString lng = folder.file(QStringLiteral("Qorv.lng"));
    const QString largo = QStringLiteral(
        "INTRODUZCA EL IDENTIFICADOR DEL PACIENTE EN LA RESIDENCIA ANTES DE CONTINUAR CON LA CARGA");
    writeLanguageFile(lng,
                      {QStringLiteral("FormA.Label1.text=") + largo + QStringLiteral("||||||||"),
                       QStringLiteral("FormA.Label2.text=Calle|||Street|")});
    CreateLenguaje(lng);
    QWidget formA;
    formA.setObjectName(QStringLiteral("FormA"));
    namedWidget<QLabel>(&formA, "Label1", largo);
    TFPantallaTraducciones editor(1, &formA); // Spanish: every column
    editor.UI_cargaTradu();
    editor.show();
    flushEvents();
    ASSERT_EQ(editor.model->rowCount(), 2);
    const int base = TFPantallaTraducciones::gridColumn(0);
    int row = -1;
    for (int r = 0; r < editor.model->rowCount(); ++r)
        if (editor.model->index(r, base).data().toString() == largo)
            row = r;
    ASSERT_GE(row, 0);
    const QRect cell = editor.DBGrid1->visualRect(editor.model->index(row, base));
    const QFontMetrics fm = editor.DBGrid1->fontMetrics();
    const int margin = editor.DBGrid1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, editor.DBGrid1) + 1;
    ASSERT_GT(fm.horizontalAdvance(largo), cell.width()) << "the caption is wider than its column";
    const QRect needed = fm.boundingRect(QRect(0, 0, cell.width() - 2 * margin, 10000),
                                         Qt::TextWordWrap | Qt::AlignLeft, largo);
    EXPECT_GE(cell.height(), needed.height()) << "every line of the caption shows";
}

TEST_F(SettingsFixture, TheTranslationEditorSavesWhatTheProgramReadsBack)
{
    const QString lng = folder.file(QStringLiteral("Qorv.lng"));
    writeLanguageFile(lng,
                      {QStringLiteral("ERR_X=Error|Erro|Erreur|Error en||||||Fehler|"),
                       QStringLiteral("FormA.Label1.text=Nombre|Nome|Nom|Name|Nome||||"),
                       QStringLiteral("FormA.Label2.text=Calle|||Street|")});
    CreateLenguaje(lng);
    QWidget formA;
    formA.setObjectName(QStringLiteral("FormA"));
    auto* label = namedWidget<QLabel>(&formA, "Label2", QStringLiteral("Calle"));

    TFPantallaTraducciones editor(3, &formA); // French
    editor.UI_cargaTradu();
    editor.show();
    flushEvents();
    ASSERT_EQ(editor.model->rowCount(), 2); // the calling form's texts
    // The columns shown share the grid's width, each its title whole and an
    // even share of the rest, each search field over its column.
    const auto sized = [&editor] {
        const int base = TFPantallaTraducciones::gridColumn(0);
        const int french = TFPantallaTraducciones::gridColumn(2);
        const QHeaderView* header = editor.DBGrid1->horizontalHeader();
        EXPECT_NEAR(editor.DBGrid1->columnWidth(base) + editor.DBGrid1->columnWidth(french),
                    editor.DBGrid1->viewport()->width() - 40 - 2, 2);
        EXPECT_GE(editor.DBGrid1->columnWidth(base), header->sectionSizeHint(base));
        EXPECT_GE(editor.DBGrid1->columnWidth(french), header->sectionSizeHint(french));
        for (int language : {0, 2}) {
            const QLineEdit* field = editor.searchFields.at(language);
            const int column = TFPantallaTraducciones::gridColumn(language);
            const QPoint columnLeft = editor.DBGrid1->viewport()->mapTo(
                &editor, QPoint(editor.DBGrid1->columnViewportPosition(column), 0));
            EXPECT_NEAR(field->mapTo(&editor, QPoint(0, 0)).x(), columnLeft.x(), 3) << language;
            EXPECT_EQ(field->width(), editor.DBGrid1->columnWidth(column) - 5) << language;
        }
    };
    sized();
    editor.resize(editor.width() + 300, editor.height());
    flushEvents();
    sized();
    // Kind 3 shows the base and the French column only.
    EXPECT_FALSE(editor.DBGrid1->isColumnHidden(TFPantallaTraducciones::gridColumn(0)));
    EXPECT_FALSE(editor.DBGrid1->isColumnHidden(TFPantallaTraducciones::gridColumn(2)));
    EXPECT_TRUE(editor.DBGrid1->isColumnHidden(TFPantallaTraducciones::gridColumn(3)));
    // French is editable in place, the base text is not.
    const QModelIndex fr = editor.model->index(1, TFPantallaTraducciones::gridColumn(2));
    EXPECT_TRUE(editor.model->flags(fr) & Qt::ItemIsEditable);
    EXPECT_FALSE(editor.model->flags(editor.model->index(1, TFPantallaTraducciones::gridColumn(0)))
                 & Qt::ItemIsEditable);
    ASSERT_TRUE(editor.model->setData(fr, QString::fromUtf8("Rue"), Qt::EditRole));

    // The export holds the visible columns and rows.
    const QString xlsx = folder.file(QStringLiteral("literales.xlsx"));
    QString error;
    ASSERT_TRUE(editor.exportTo(xlsx, &error)) << error.toStdString();
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, QStringLiteral("xl/sharedStrings.xml")});
    ASSERT_TRUE(unzip.waitForFinished(faultLimitMs()));
    const QString strings = QString::fromUtf8(unzip.readAllStandardOutput());
    for (const char* s : {"Castellano", "French", "Nombre", "Nom", "Calle", "Rue"})
        EXPECT_TRUE(strings.contains(QLatin1String(">") + QString::fromUtf8(s) + QLatin1String("<"))) << s;
    for (const char* s : {"English", "Street", "Portugues", "Data Field", "Error"})
        EXPECT_FALSE(strings.contains(QString::fromUtf8(s))) << s;

    // "Show all" adds the key column: the base text's field moves past it.
    editor.ShowAll->click();
    flushEvents();
    const QPoint baseLeft = editor.DBGrid1->viewport()->mapTo(
        &editor, QPoint(editor.DBGrid1->columnViewportPosition(TFPantallaTraducciones::gridColumn(0)), 0));
    EXPECT_NEAR(editor.searchFields.at(0)->mapTo(&editor, QPoint(0, 0)).x(), baseLeft.x(), 3);

    setIdioma(2);
    editor.ApplyClick();
    EXPECT_EQ(label->text(), QStringLiteral("Rue"));
    editor.OkClick();
    EXPECT_EQ(editor.result(), QDialog::Accepted);

    // The file: UTF-16LE with a byte-order mark, nine columns on every line
    // (eight "|", as the harvest writes an entry), the German column kept;
    // the program reads the new text back.
    QFile file(lng);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                            (bytes.size() - 2) / 2);
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    for (const QString& l : lines)
        EXPECT_GE(l.count(QLatin1Char('|')), 8) << l.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("FormA.Label2.text=Calle||Rue|Street|||||")));
    EXPECT_TRUE(lines.contains(QStringLiteral("ERR_X=Error|Erro|Erreur|Error en||||||Fehler|")));
    CreateLenguaje(lng);
    setIdioma(2);
    EXPECT_EQ(Lng(QStringLiteral("FormA.Label2.text"), QStringLiteral("?")), QStringLiteral("Rue"));
    EXPECT_EQ(Lng(QStringLiteral("FormA.Label1.text"), QStringLiteral("?")), QStringLiteral("Nom"));
    setIdioma(0);
}

// Every language column the editor shows has the same width, whatever its
// title and in every kind (all languages, one, one beside English), on the
// laptop screen and once widened: none is left at its title's width with
// its texts cut while another takes the room.
TEST_F(SettingsFixture, TheTranslationEditorGivesEveryShownColumnTheSameWidth)
{
    const QString lng = folder.file(QStringLiteral("Qorv.lng"));
    writeLanguageFile(
        lng,
        {QStringLiteral("FormA.Label1.text=Sensor Humedad 10 minutos|Sensor Humidade 10 minutos|"
                        "Capteur Humidite 10 minutes|Humidity sensor 10 minutes|Sensore Umidita 10|||||")});
    CreateLenguaje(lng);
    QWidget formA;
    formA.setObjectName(QStringLiteral("FormA"));
    const struct {
        int kind;
        int columns;
    } cases[] = {{1, 9}, {3, 2}, {7, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TFPantallaTraducciones editor(c.kind, &formA);
        editor.UI_cargaTradu();
        editor.show();
        flushEvents();
        for (int extra : {0, 300}) {
            SCOPED_TRACE(extra);
            editor.resize(editor.width() + extra, editor.height());
            flushEvents();
            const QHeaderView* header = editor.DBGrid1->horizontalHeader();
            const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            QList<int> widths;
            for (int col = 0; col < editor.model->columnCount(); ++col) {
                if (editor.DBGrid1->isColumnHidden(col))
                    continue;
                const int width = editor.DBGrid1->columnWidth(col);
                widths << width;
                // Its title whole, wrapped at its blanks within the header.
                const QString title = editor.model->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
                for (const QString& word : title.split(u' '))
                    EXPECT_GE(width, header->fontMetrics().horizontalAdvance(word) + 2 * margin) << title.toStdString();
                EXPECT_LE(
                    header->fontMetrics()
                        .boundingRect(QRect(0, 0, width - 2 * margin, 1000), Qt::AlignCenter | Qt::TextWordWrap, title)
                        .height(),
                    header->height())
                    << title.toStdString();
            }
            ASSERT_EQ(widths.size(), c.columns);
            for (int w : widths)
                EXPECT_EQ(w, widths.first()) << "column widths " << QString::number(widths.first()).toStdString();
            // Where the titles leave room, the columns share the grid's width.
            if (widths.first() * c.columns < editor.DBGrid1->viewport()->width() - 40 - c.columns - c.columns)
                ADD_FAILURE() << "the columns leave the grid's width unused";
        }
    }
}

TEST_F(SettingsFixture, TheTranslationEditorKeepsAListSortsVisiblyAndEditsOneLanguage)
{
    const QString lng = folder.file(QStringLiteral("Qorv.lng"));
    writeLanguageFile(lng,
                      {QStringLiteral("FormA.Label1.text=Nombre|Nome|Nom|Name|Nome||||"),
                       QStringLiteral("FormA.Label2.text=Calle|||Street|"),
                       QStringLiteral("FormA.Label3.text=Ciudad|Cidade|Ville|City|"),
                       QStringLiteral("FormB.Label1.text=") + QString(400, u'A') + QStringLiteral("|||")});
    CreateLenguaje(lng);
    QWidget formA;
    formA.setObjectName(QStringLiteral("FormA"));
    TFPantallaTraducciones editor(3, &formA); // French
    editor.UI_cargaTradu();
    editor.show();
    flushEvents();

    // The base texts shown are kept in a list; choosing one searches for it.
    EXPECT_TRUE(editor.ListaSeleccion->isHidden());
    {
        // However long a text, the list fits beside the check boxes: the
        // editor keeps its width, and its buttons stay on the screen.
        QWidget formB;
        formB.setObjectName(QStringLiteral("FormB"));
        TFPantallaTraducciones wide(3, &formB);
        wide.UI_cargaTradu();
        wide.show();
        flushEvents();
        const int width = wide.width();
        wide.GuardarLista();
        flushEvents();
        ASSERT_EQ(wide.ListaSeleccion->count(), 1);
        EXPECT_EQ(wide.width(), width);
    }
    editor.GuardarLista();
    QStringList kept;
    for (int i = 0; i < editor.ListaSeleccion->count(); ++i)
        kept << editor.ListaSeleccion->itemText(i);
    EXPECT_EQ(kept, (QStringList{QStringLiteral("Nombre"), QStringLiteral("Calle"), QStringLiteral("Ciudad")}));
    editor.ListaSeleccion->setCurrentIndex(1);
    Q_EMIT editor.ListaSeleccion->textActivated(QStringLiteral("Calle"));
    EXPECT_EQ(editor.searchFields[0]->text(), QStringLiteral("Calle"));
    ASSERT_EQ(editor.model->rowCount(), 1);
    EXPECT_EQ(editor.model->index(0, TFPantallaTraducciones::gridColumn(0)).data().toString(), QStringLiteral("Calle"));
    editor.LimpiarLista();
    EXPECT_TRUE(editor.ListaSeleccion->isHidden());
    EXPECT_EQ(editor.ListaSeleccion->count(), 0);

    // The title of the column sorted last is maroon, the one before goes back to black.
    const auto titleColour = [&](int section) {
        return editor.model->headerData(section, Qt::Horizontal, Qt::ForegroundRole).value<QColor>();
    };
    QHeaderView* header = editor.DBGrid1->horizontalHeader();
    Q_EMIT header->sectionClicked(TFPantallaTraducciones::gridColumn(0));
    EXPECT_EQ(titleColour(TFPantallaTraducciones::gridColumn(0)), QColor(128, 0, 0));
    Q_EMIT header->sectionClicked(TFPantallaTraducciones::gridColumn(2));
    EXPECT_EQ(titleColour(TFPantallaTraducciones::gridColumn(2)), QColor(128, 0, 0));
    EXPECT_EQ(titleColour(TFPantallaTraducciones::gridColumn(0)), QColor(Qt::black));

    // The one-entry dialog of a translator shows the own language alone.
    editor.searchFields[0]->clear();
    editor.table.search(0, QString());
    editor.model->refresh();
    editor.DBGrid1->setCurrentIndex(editor.model->index(0, TFPantallaTraducciones::gridColumn(2)));
    QStringList rows;
    whenModal([&](QWidget* dialog) {
        for (int i = 0; i < 9; ++i)
            if (auto* e = dialog->findChild<QLineEdit*>(QStringLiteral("E%1").arg(i)); e && !e->isHidden())
                rows << e->objectName();
        if (auto* e = dialog->findChild<QLineEdit*>(QStringLiteral("E2")))
            e->setText(QStringLiteral("Rue"));
        qobject_cast<QDialog*>(dialog)->accept();
    });
    editor.editCurrent();
    EXPECT_EQ(rows, QStringList{QStringLiteral("E2")});
    EXPECT_TRUE(editor.model
                    ->match(editor.model->index(0, TFPantallaTraducciones::gridColumn(2)), Qt::DisplayRole,
                            QStringLiteral("Rue"), 1, Qt::MatchExactly)
                    .size()
                == 1);
}

// The screen chosen after "Show all" hides the key column again; "Eliminar"
// takes the row out and leaves the list as it was shown: every screen's
// rows, in the order of the column sorted last. The export writes texts
// that look like numbers or days as the texts they are.
TEST_F(SettingsFixture, TheTranslationEditorKeepsItsViewThroughAScreenChoiceAndADeletion)
{
    const QString lng = folder.file(QStringLiteral("Qorv.lng"));
    writeLanguageFile(lng,
                      {QStringLiteral("FormA.Label1.text=Nombre|Nome|Nom|Name|Nome||||"),
                       QStringLiteral("FormA.Label2.text=Calle|||Street|"),
                       QStringLiteral("FormB.Label1.text=1|1|1|1|"),
                       QStringLiteral("FormB.Label2.text=04/03/2024|||04/03/2024|"),
                       QStringLiteral("FormB.Label3.text=Ciudad|Cidade|Ville|City|")});
    CreateLenguaje(lng);
    setProgramArguments({QStringLiteral("-TODO")});
    QWidget formA;
    formA.setObjectName(QStringLiteral("FormA"));
    TFPantallaTraducciones editor(1, &formA);
    editor.UI_cargaTradu();
    editor.show();
    flushEvents();
    const int key = 0;
    const int base = TFPantallaTraducciones::gridColumn(0);
    EXPECT_TRUE(editor.DBGrid1->isColumnHidden(key));

    editor.ShowAll->click();
    flushEvents();
    EXPECT_FALSE(editor.DBGrid1->isColumnHidden(key));
    EXPECT_EQ(editor.model->rowCount(), 5);
    editor.LCodigos->setCurrentText(QStringLiteral("FormB"));
    Q_EMIT editor.LCodigos->textActivated(QStringLiteral("FormB"));
    flushEvents();
    EXPECT_EQ(editor.model->rowCount(), 3);
    EXPECT_TRUE(editor.DBGrid1->isColumnHidden(key)) << "the key column stays after a screen is chosen";

    // Every row, sorted on the base text.
    editor.ShowAll->click();
    QHeaderView* header = editor.DBGrid1->horizontalHeader();
    Q_EMIT header->sectionClicked(base);
    flushEvents();
    const auto shownTexts = [&] {
        QStringList out;
        for (int r = 0; r < editor.model->rowCount(); ++r)
            out << editor.model->index(r, base).data().toString();
        return out;
    };
    ASSERT_EQ(shownTexts(),
              (QStringList{QStringLiteral("04/03/2024"), QStringLiteral("1"), QStringLiteral("Calle"),
                           QStringLiteral("Ciudad"), QStringLiteral("Nombre")}));
    // "Eliminar" from the base text column's menu on "Ciudad".
    const QModelIndex ciudad = editor.model->index(3, base);
    editor.DBGrid1->scrollTo(ciudad);
    flushEvents();
    bool deleted = false;
    auto* picker = new QTimer(&closers());
    picker->setInterval(10);
    QObject::connect(picker, &QTimer::timeout, [&deleted, picker] {
        QMenu* menu = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
                menu = m;
        if (!menu)
            return;
        for (QAction* a : menu->actions()) {
            if (a->text() == QLatin1String("Eliminar")) {
                deleted = true;
                menu->setActiveAction(a);
                a->trigger();
            }
        }
        menu->close();
        picker->stop();
    });
    picker->start();
    Q_EMIT editor.DBGrid1->customContextMenuRequested(editor.DBGrid1->visualRect(ciudad).center());
    flushEvents();
    delete picker;
    ASSERT_TRUE(deleted) << "no Eliminar in the base text column's menu";
    EXPECT_EQ(shownTexts(),
              (QStringList{QStringLiteral("04/03/2024"), QStringLiteral("1"), QStringLiteral("Calle"),
                           QStringLiteral("Nombre")}))
        << shownTexts().join(',').toStdString();
    // The sort is still known: the next click on its title turns it round.
    Q_EMIT header->sectionClicked(base);
    EXPECT_EQ(shownTexts(),
              (QStringList{QStringLiteral("Nombre"), QStringLiteral("Calle"), QStringLiteral("1"),
                           QStringLiteral("04/03/2024")}))
        << shownTexts().join(',').toStdString();

    // The export: the captions "1" and "04/03/2024" are text cells.
    const QString xlsx = folder.file(QStringLiteral("literales.xlsx"));
    QString error;
    ASSERT_TRUE(editor.exportTo(xlsx, &error)) << error.toStdString();
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, QStringLiteral("xl/worksheets/sheet1.xml")});
    ASSERT_TRUE(unzip.waitForFinished(faultLimitMs()));
    const QString sheet = QString::fromUtf8(unzip.readAllStandardOutput());
    const QRegularExpression numberCell(QStringLiteral("<c r=\"[A-Z]+[0-9]+\"(?![^>]*t=\"s\")[^>]*>"));
    EXPECT_FALSE(sheet.contains(numberCell)) << sheet.toStdString();

    // What is saved has lost the deleted row only.
    editor.OkClick();
    CreateLenguaje(lng);
    EXPECT_EQ(Lenguaje()->FicLenguaje().size(), 4);
    EXPECT_EQ(Lng(QStringLiteral("FormB.Label3.text"), QStringLiteral("?")), QStringLiteral("?"));
    setProgramArguments({});
}

// --- Reaching the screens -----------------------------------------------------

TEST_F(SettingsFixture, TheMainWindowMenuAndTheServiceKeysOpenTheScreens)
{
    ScreenOpeners screens;
    registerAppScreens(screens);
    screens.setDataModule(dm.get());
    screens.setDispenser(tcp.get());
    ASSERT_TRUE(screens.contains(screenname::Preferencias));
    setExecutableNameOverride(QStringLiteral("Qorv"));
    screens.open(screenname::Main);
    auto* main = qobject_cast<TFCargasFichero*>(screens.mainWindow());
    ASSERT_TRUE(main);
    main->resize(1280, 900);
    flushEvents();
    ASSERT_TRUE(main->Preferencias1->isVisible());
    main->Preferencias1->trigger();
    flushEvents();
    auto* s = qobject_cast<TFormPreferencias*>(currentScreen());
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isVisible());
    // The country list offers every country of the first-run dialog.
    EXPECT_EQ(qobject_cast<QComboBox*>(s->control(QStringLiteral("CblPais")))->count(), 17);
    saveScreenshot(main, "settings-screen.png");

    // Ctrl+F3 opens the machine parameter dialog on the table's machine.
    bool opened = false;
    whenModal([&](QWidget* w) {
        opened = qobject_cast<TDlgVerMaqParameters*>(w) != nullptr;
        w->close();
    });
    openMachineParameters();
    EXPECT_TRUE(opened);
    // F2 opens the translation editor on the window.
    opened = false;
    whenModal([&](QWidget* w) {
        opened = qobject_cast<TFPantallaTraducciones*>(w) != nullptr;
        w->close();
    });
    openTranslationEditor(s, 1);
    EXPECT_TRUE(opened);
    CloseFormsOfClass(std::type_index(typeid(TFormPreferencias)));
    delete main;
    setMachineParametersOpener({});
    setTranslationEditorOpener({});
}

} // namespace
} // namespace qorv::test
