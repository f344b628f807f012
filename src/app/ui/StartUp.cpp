#include "app/ui/StartUp.h"

#include "app/ui/FirstRunDialog.h"
#include "app/ui/MachineVersionDialog.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/MissingDatabaseDialog.h"
#include "app/ui/QorvForm.h"
#include "app/ui/RestoreWaitWindow.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "app/ui/SingleInstance.h"
#include "base/EndOfSession.h"
#include "base/HeapSettings.h"
#include "base/IniFile.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/TextCipher.h"
#include "base/db/Schema.h"
#include "data/DataModule.h"
#include "data/SecurityStore.h"
#include "machine/DispenserTcp.h"
#include "machine/MachineLinkSettings.h"
#include "machine/MachineSoftwareDispenserLink.h"
#include "rules/DrugInformation.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "settings/UpdateCheck.h"
#include "settings/UpdaterLaunch.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QMessageBox>
#include <QPointer>
#include <QSslConfiguration>
#include <QThread>

#include <cstdio>
#include <exception>

namespace qorv {
namespace {

// Steps whose subsystem is not part of the program yet: they log that they
// were skipped, so the start-up order stays visible in the log.
void seam(const char* step)
{
    LogWrite(QStringLiteral(": BOOT: ") + QLatin1String(step) + QStringLiteral(" (not available)"));
}

// How long the start-up's update check may wait for the update servers in
// all: an unreachable or silent server must not hold the main window.
constexpr int kStartupUpdateCheckMs = 3000;

// The update check's plain messages (no server reachable) wait until the
// main window shows, and then do not stop it; questions and errors are
// passed on as they come.
class HeldMessagesPrompter final : public UpdatePrompter {
public:
    explicit HeldMessagesPrompter(UpdatePrompter& inner)
        : m_inner(inner)
    {
    }
    void message(const QString& text) override
    {
        LogWrite(QStringLiteral(": UPD: ") + text);
        m_held << text;
    }
    void error(const QString& text) override { m_inner.error(text); }
    bool confirm(const QString& text) override { return m_inner.confirm(text); }
    bool confirmContinue(const QString& text) override { return m_inner.confirmContinue(text); }
    void notice(const QString& text) override { m_inner.notice(text); }
    bool pause(int ms) override { return m_inner.pause(ms); }
    QStringList held() const { return m_held; }

private:
    UpdatePrompter& m_inner;
    QStringList m_held;
};

// A plain message box that leaves the main window usable.
void showBesideMainWindow(QWidget* window, const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Information, QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                                window);
    box->setObjectName(QStringLiteral("StartupMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

} // namespace

// Outside the file's anonymous namespace: QorvStartup::Private holds one.
// What later steps need and no step before them touches, made on a thread
// of its own while the first steps run: the built-in schemas the data
// module compares each database with, the TLS library every request of the
// update check is set up with, the image format plugins Qt loads to read
// the first standard icon of the main window (its menu bar's), and the
// system's list of fonts its first text is looked up in. The step that
// needs any of them still asks for it, and waits for it when it is not
// ready yet.
class StartupWarmUp {
public:
    StartupWarmUp()
        : m_thread(QThread::create([] {
            for (DatabaseKind kind : {DatabaseKind::Main, DatabaseKind::History, DatabaseKind::Cie10})
                Schema::builtIn(kind);
            QSslConfiguration::defaultConfiguration();
            // Asking the format of nothing has every plugin look at it.
            QBuffer nothing;
            nothing.open(QIODevice::ReadOnly);
            QImageReader(&nothing).format();
            QFontDatabase::families();
        }))
    {
        m_thread->start();
    }
    ~StartupWarmUp() { m_thread->wait(); }
    StartupWarmUp(const StartupWarmUp&) = delete;
    StartupWarmUp& operator=(const StartupWarmUp&) = delete;

private:
    std::unique_ptr<QThread> m_thread;
};

struct QorvStartup::Private {
    StartupOptions options;
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<TDM> dataModule;
    std::unique_ptr<DialogUpdatePrompter> dialogPrompter;
    std::unique_ptr<DialogMissingDatabasePrompter> dialogDatabasePrompter;
    // A start that waits for a restore another program is finishing says so.
    std::unique_ptr<RestoreWaitWindow> restoreWait;
    MachineLinkSettings link;
    TDispenserTCP* dispenser = nullptr;
    QPointer<TFCargasFichero> mainWindow;
    QStringList heldMessages;
    std::unique_ptr<BackgroundIntegrityCheck> integrityCheck;
    std::unique_ptr<StartupWarmUp> warmUp;
    int language = 0;
    QString country;

    bool createDataModule();
    void startIntegrityCheck();
    void readMachineLinkSettings();
    bool createMachineConnection();
    ScreenOpeners& screens();

    ScreenOpeners noScreens;
    bool servicesHanded = false;
};

ScreenOpeners& QorvStartup::Private::screens()
{
    return options.screens ? *options.screens : noScreens;
}

bool QorvStartup::Private::createDataModule()
{
    dataModule = std::make_unique<TDM>();
    dataModule->setErrorDialog([](const QString& text) { MostrarError(text); });
    dataModule->setExceptionHandler([](const QString& text) {
        QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(), text);
    });
    MissingDatabasePrompter* ask = options.databasePrompter;
    if (!ask) {
        dialogDatabasePrompter = std::make_unique<DialogMissingDatabasePrompter>();
        ask = dialogDatabasePrompter.get();
    }
    dataModule->setMissingDatabasePrompter(ask);
    // A database that exists but cannot be opened ends the program (the
    // data module has shown why); a missing one in the console edition
    // leaves the settings in the INI file.
    if (dataModule->Open() == OpenStatus::Failed || dataModule->terminateRequested())
        return false;
    // Users are stored and checked under the pharmacy's password policy.
    if (dataModule->isOpen(DatabaseKind::Main))
        installSeguridad(*dataModule);
    return true;
}

void QorvStartup::Private::startIntegrityCheck()
{
    if (!dataModule || dataModule->integrityChecksLeft().empty())
        return;
    // A damaged file ends the program as one that cannot be opened does.
    integrityCheck = std::make_unique<BackgroundIntegrityCheck>(
        dataModule->integrityChecksLeft(), [](const IntegrityCheckFile& file, const QString&) {
            MostrarError(file.message);
            QMetaObject::invokeMethod(
                qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        });
    integrityCheck->start();
}

void QorvStartup::Private::readMachineLinkSettings()
{
    // The preferences hold the link's settings when they live in the
    // database.
    const TPreferences* preferences = nullptr;
    if (inikeys::SaveCarDb.readInt(0) == 1 && dataModule && dataModule->isOpen(DatabaseKind::Main)
        && CreatePreferences(dataModule->mainDb().connectionName()) && Preferences)
        preferences = Preferences;
    link = qorv::readMachineLinkSettings(preferences);
}

namespace {
QString portTakenText()
{
    return Lng(QStringLiteral("ERR_PUERTO_OCUPADO"),
               QStringLiteral("EL PUERTO IP ESTA SIENDO UTILIZADO POR OTRO PROGRAMA"));
}
} // namespace

bool QorvStartup::Private::createMachineConnection()
{
    try {
        DispenserConfig config = link.config;
        if (options.dispenserPort)
            config.port = *options.dispenserPort;
        dispenser = CreateDispenserTCP(config);
        // A port already taken is told in the program's own words (the
        // socket's text goes to the log) and the program goes on without a
        // listening machine link: everything but filling by machine works.
        if (!dispenser->isListening()) {
            LogWrite(QStringLiteral(": ERROR: machine link not listening: ") + dispenser->listenErrorText());
            MostrarError(portTakenText());
        }
        return true;
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": ERROR:") + QString::fromUtf8(e.what()));
    } catch (...) {
    }
    MostrarError(portTakenText());
    return false;
}

QorvStartup::QorvStartup(StartupOptions options)
    : d(std::make_unique<Private>())
{
    d->options = std::move(options);
}

QorvStartup::~QorvStartup()
{
    // The background posting reads the preferences: it ends first.
    if (d->dataModule)
        d->dataModule->stopSync();
    d->integrityCheck.reset();
    d->warmUp.reset();
    // The table outlives the start-up (src/main owns it): it keeps nothing
    // of what goes now.
    if (d->servicesHanded) {
        d->screens().setDispenser(nullptr);
        d->screens().setDataModule(nullptr);
    }
    delete d->mainWindow.data();
    if (d->dispenser) {
        DestroyDispenserTCP();
        d->dispenser = nullptr;
    }
    FreePreferences();
    d->dataModule.reset();
}

TFCargasFichero* QorvStartup::mainWindow() const
{
    return d->mainWindow.data();
}

TDispenserTCP* QorvStartup::dispenser() const
{
    return d->dispenser;
}

SingleInstance* QorvStartup::instance() const
{
    return d->instance.get();
}

StartupResult QorvStartup::run()
{
    d->warmUp = std::make_unique<StartupWarmUp>();
    // 1. The machine link's port before anything else.
    d->link.config.port = kDefaultDispenserPort;

    // A program folder named by QORV_HOME that does not exist yet is made,
    // as an installer would have made it: every file of the program (the
    // instance lock, the log, the settings, the databases) lives there.
    // One that cannot be made ends the start naming it, before anything
    // tries to write there.
    const QString folder = programFolder();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        MostrarError(Lng(QStringLiteral("ERR_CARPETA_PROGRAMA"),
                         QStringLiteral("NO EXISTE LA CARPETA DEL PROGRAMA Y NO SE HA PODIDO CREAR: %1"))
                         .arg(QDir::toNativeSeparators(folder)));
        return StartupResult::ProgramFolderMissing;
    }

    // 2. One running copy per folder: a second start hands over and ends
    //    without writing anything.
    d->instance = std::make_unique<SingleInstance>();
    if (d->instance->CheckPreviousInstance())
        return StartupResult::AnotherInstance;

    // 3. Log switches; 4. translation list.
    LogInit();
    LogWrite(QStringLiteral(": BOOT: Inicio ") + VersionPrograma());
    // Printouts with patient data left as files by earlier runs go.
    if (d->screens().contains(screenname::PrintoutTidy))
        d->screens().open(screenname::PrintoutTidy);
    CreateLenguaje(programFile(QStringLiteral("Qorv.lng")));

    // 5. The machine link's port from the INI file.
    d->link.config.port = readMachineLinkPort();

    // 6. The data module, before any window.
    d->restoreWait = std::make_unique<RestoreWaitWindow>();
    if (!d->createDataModule())
        return StartupResult::DatabaseFailed;
    d->screens().setDataModule(d->dataModule.get());
    d->servicesHanded = true;

    // 7. Machine link settings (and the preferences when they live in the
    //    database).
    d->readMachineLinkSettings();
    // A connected pharmacy's pending cloud rows are posted from now on.
    d->dataModule->IniciarSyncSiConectada();

    // 8. The machine connection.
    if (!d->createMachineConnection())
        return StartupResult::MachineLinkFailed;
    d->screens().setDispenser(d->dispenser);

    // 9. Language and country; the first-run dialog when never chosen.
    d->country = inikeys::Country.read();
    int chosenCountry = -1;
    if (inikeys::Language.readInt(-1) == -1) {
        QPointer<TDispenserTCP> link(d->dispenser);
        chosenCountry = ShowDlgSelectLanguaje(d->link.saveCarDb, [link](int language) {
            if (link)
                link->SetConfig(language, 0, 0, 0);
        });
    }
    // The barcode rules and the country's buttons read the preferences.
    AplicarPaisInstalacion(chosenCountry);
    // The drug-information service starts available exactly when its
    // settings are complete, as it does again whenever they are stored.
    if (DrugInteractionService* drugInfo = programDrugInfo())
        drugInfo->ajustesGuardados();
    d->language = inikeys::Language.readInt(0);
    if (d->language < 0)
        d->language = 0;
    setIdioma(d->language);

    // 10. Screens created from now on harvest their texts in translation
    // mode, and only there: printed layouts harvest whenever capture is on,
    // and outside the workshop a print must not write the language file.
    if (TLenguaje* list = Lenguaje())
        list->setFormStringsCapture(EsModoTodo());

    // 11. A downloaded updater replaces the old one.
    swapUpdaterReplacement();

    // 12. The daily update check; the program ends when the updater starts.
    UpdatePrompter* prompter = d->options.prompter;
    if (!prompter) {
        d->dialogPrompter = std::make_unique<DialogUpdatePrompter>();
        prompter = d->dialogPrompter.get();
    }
    {
        HeldMessagesPrompter startupPrompter(*prompter);
        DownloadDeadline deadline(kStartupUpdateCheckMs);
        DailyUpdateCheck check;
        check.languageIndex = d->language;
        check.country = d->country;
        check.prompter = &startupPrompter;
        const bool updaterStarted = runDailyUpdateCheck(check);
        if (updaterStarted)
            return StartupResult::UpdaterStarted;
        d->heldMessages = startupPrompter.held();
    }

    // 13. The machine's version (vuPC), asked once here for the steps that
    // follow; 14. machine software packages waiting beside the executable;
    // 15. machine software version check.
    if (d->dispenser) {
        machineSoftwareStartUp(*d->dispenser, *prompter,
                               [this](MachineSoftwareService& service, const QString& message) {
                                   ScreenContext context = d->screens().context();
                                   context.arguments.insert(QStringLiteral("message"), message);
                                   context.machineSoftware = &service;
                                   d->screens().open(screenname::MachineVersion, context);
                               });
        // The version read above is also the preferences' one, which the
        // start screen's panels follow.
        if (Preferences)
            Preferences->vuPC = d->dispenser->vuPC;
    }

    // 16. The medication file check of country 3, through the catalogue's
    // loader when the catalogue is part of the program.
    if (d->country == QLatin1String("3")) {
        if (d->options.barcodeFiles.loadMedicationFile)
            ComprobarBaseDatos(d->country, d->options.barcodeFiles, *prompter);
        else
            seam("medication file check");
    }

    // 17. The main window.
    QApplication::setApplicationDisplayName(QStringLiteral("Qorv Dosarion"));
    d->mainWindow = qobject_cast<TFCargasFichero*>(d->screens().open(screenname::Main));
    if (!d->mainWindow)
        return StartupResult::NoMainWindow;
    QObject::connect(d->instance.get(), &SingleInstance::raiseRequested, d->mainWindow.data(),
                     &TFCargasFichero::bringToFront);
    // 18. What waited for the window: the update check's messages, and the
    // page check of the databases in the background.
    for (const QString& text : std::as_const(d->heldMessages)) {
        if (d->options.prompter)
            d->options.prompter->message(text);
        else
            showBesideMainWindow(d->mainWindow, text);
    }
    d->heldMessages.clear();
    d->startIntegrityCheck();
    return StartupResult::MainWindowShown;
}

int QorvStartup::exec()
{
    if (!d->mainWindow)
        return 0;
    QApplication::setQuitOnLastWindowClosed(true);
    // A logout or a shutdown ends the program the way its Cerrar does.
    onEndOfSession(d->mainWindow, [window = d->mainWindow] {
        if (window)
            window->endBySystem();
    });
    return QApplication::exec();
}

bool displayAvailable()
{
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY")
        || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

QString noDisplayAdvice(const QString& program)
{
    return QStringLiteral("Qorv Dosarion is a desktop program and needs a graphical display, but none was found\n"
                          "(neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                          "On a machine without a screen, run it inside a virtual display:\n"
                          "    xvfb-run -a %1\n")
        .arg(program);
}

int RunQorv(int argc, char** argv, ScreenOpeners& screens, BarcodeFileHooks barcodeFiles)
{
    if (!displayAvailable()) {
        const QString program = argc > 0 ? QString::fromLocal8Bit(argv[0]) : QStringLiteral("./Qorv");
        std::fputs(noDisplayAdvice(program).toLocal8Bit().constData(), stderr);
        return 2;
    }
    keepFreedHeap();
    QorvApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Qorv Dosarion"));
    setProgramArguments(QCoreApplication::arguments().mid(1));

    StartupOptions options;
    options.screens = &screens;
    options.barcodeFiles = std::move(barcodeFiles);
    QorvStartup startup(options);
    switch (startup.run()) {
    case StartupResult::MainWindowShown:
        return startup.exec();
    case StartupResult::AnotherInstance:
    case StartupResult::UpdaterStarted:
        return 0;
    case StartupResult::ProgramFolderMissing:
    case StartupResult::DatabaseFailed:
    case StartupResult::MachineLinkFailed:
    case StartupResult::NoMainWindow:
        return 1;
    }
    return 0;
}

} // namespace qorv
