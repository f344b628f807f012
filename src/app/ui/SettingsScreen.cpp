/*
 * Builds and runs the settings screen, whose rows come from the binding table and whose controls
 * are found again by object name. Showing it fills the controls from the preferences and the
 * machine; edits go back singly through saveNow or together through GuardarCambios, which leaving
 * the screen also calls. m_filling marks changes made by code, so that handlers do not store them.
 * m_form holds flags and readings that take part in the comparison, and m_logo the picture until
 * it is saved. Dialogs that store preferences themselves run inside showingWhatItStores, which
 * brings the controls up to date afterwards.
 */
#include "app/ui/SettingsScreen.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/FormCaptions.h"
#include "app/ui/OpenDocument.h"

#include "app/ui/DatabaseDialogs.h"
#include "app/ui/FormStrings.h"
#include "app/ui/InterfaceDialog.h"
#include "app/ui/LanguageChoice.h"
#include "app/ui/MachineDialogs.h"
#include "app/ui/MachineVersionDialog.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/PreferencesDialog.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/SettingsControls.h"
#include "app/ui/VersionsDialog.h"
#include "app/ui/WheelGuard.h"
#include "base/IniFile.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedChecks.h"
#include "data/DataModule.h"
#include "machine/DispenserTcp.h"
#include "machine/LinkChange.h"
#include "machine/MachineCipher.h"
#include "machine/MachineSoftwareDispenserLink.h"
#include "settings/DatabaseBackup.h"
#include "settings/HistoryTool.h"
#include "settings/Preferences.h"
#include "settings/Seguridad.h"
#include "settings/Settings.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <typeindex>
#include <utility>

namespace qorv {
namespace {

// Bindings are placed by comparing their page caption with these texts, so one changed letter here
// would leave the page without its rows.
const char* const kSystemPage = "CONFIGURACIÓN SISTEMA";
const char* const kPharmacyPage = "DATOS OFICINA DE FARMACIA";
// Counted in bytes on the chosen file: exactly 5000000 still passes, 5000001 is refused.
constexpr qint64 kMaxLogoBytes = 5000000;

// The version notes of the language chosen, which "INFO" shows.
QString versionNotesFile()
{
    // Without preferences, with an empty language or with "0" the name stays Version.log; another
    // language puts its code into the name, as in Version_XX.log for a code XX.
    const QString idioma = Preferences ? Preferences->Idioma : QString();
    QString name = QStringLiteral("Version.log");
    if (!idioma.isEmpty() && idioma != QLatin1String("0"))
        name = QStringLiteral("Version_") + CodigoIdioma(idioma) + QStringLiteral(".log");
    return QDir(programFolder()).filePath(name);
}

// Stands in when a refused value brings no message of its own.
QString formatError()
{
    return Lng(QStringLiteral("ERR_FECHA_FORMATO"), QStringLiteral("EL FORMATO ES INCORRECTO"));
}

QPushButton* hubButton(QWidget* parent, const char* name, const char* caption)
{
    auto* b = namedWidget<QPushButton>(parent, name, QString::fromUtf8(caption));
    b->setMinimumHeight(30);
    // In a dialog, Enter in a field would press an auto-default button, and these start backups
    // and uploads.
    b->setAutoDefault(false);
    return b;
}

// The binding of a control of the settings screen.
const SettingBinding* bindingOf(const QString& control)
{
    // The result points into the table itself, so it must not be kept beyond the table's life. An
    // unknown name gives null.
    for (const SettingBinding& b : settingsScreenBindings())
        if (control == QLatin1String(b.control))
            return &b;
    return nullptr;
}

// Runs an action on an event of a field: a double click on the folder and
// template fields opens their browsers (the click is taken), entering the
// label template list rebuilds it.
class FieldEventAction : public QObject {
public:
    // For actions that have no use for the event. The two constructors are told apart by the
    // lambda's parameters: one without any fits only this one, one taking a QEvent* only the
    // other.
    FieldEventAction(QWidget* field, QEvent::Type type, std::function<void()> action)
        : FieldEventAction(field, type, [action = std::move(action)](QEvent*) { action(); })
    {
    }
    // The field is the parent, so the filter needs no owner elsewhere and goes when the field
    // goes.
    FieldEventAction(QWidget* field, QEvent::Type type, std::function<void(QEvent*)> action)
        : QObject(field)
        , m_type(type)
        , m_action(std::move(action))
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != m_type)
            return QObject::eventFilter(watched, event);
        m_action(event);
        // Only the double click is taken from the field. A press or a focus change has to go on to
        // the widget, or a list would neither open nor show its focus.
        return m_type == QEvent::MouseButtonDblClick;
    }

private:
    QEvent::Type m_type;
    std::function<void(QEvent*)> m_action;
};

// The pages of the binding table with this page caption, laid out in a form.
QWidget* bindingPage(const QString& page, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* form = new QFormLayout(w);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Rows follow the order of the table, which the letters page relies on when it inserts a row
    // at a fixed place.
    for (const SettingBinding& b : settingsScreenBindings()) {
        if (QString::fromUtf8(b.page) == page)
            makeSettingControl(b, w, form);
    }
    return w;
}

} // namespace

TFormPreferencias::TFormPreferencias(const ScreenContext& context, QWidget* parent)
    : QorvScreen(context, QStringLiteral("FormPreferencias"), QStringLiteral("PREFERENCIAS"), 0, parent)
    , m_form(settingsScreenBindings())
{
    // Only the controls are made here; their values come from fill, when the screen is shown.
    build();
    formCreated();
}

void TFormPreferencias::build()
{
    QMenu* archivo = menuBar()->addMenu(QStringLiteral("Archivo"));
    archivo->setObjectName(QStringLiteral("Archivo1"));
    QAction* guardar = archivo->addAction(QStringLiteral("Guardar"));
    guardar->setObjectName(QStringLiteral("Guardar1"));
    QAction* cerrar = archivo->addAction(QStringLiteral("Cerrar"));
    cerrar->setObjectName(QStringLiteral("Cerrar1"));
    // The answer can be ignored: GuardarCambios has shown its own message, and the screen stays
    // open either way.
    connect(guardar, &QAction::triggered, this, [this] { GuardarCambios(); });
    connect(cerrar, &QAction::triggered, this, &TFormPreferencias::SalirClick);
    // Drops the connections the button already has to this object, so that a click runs the exit
    // below and no other beside it.
    disconnect(btnSalir, nullptr, this, nullptr);
    connect(btnSalir, &QToolButton::clicked, this, &TFormPreferencias::SalirClick);

    PageControl1 = namedWidget<QTabWidget>(this, "PageControl1");
    auto* system = new QWidget;
    system->setObjectName(QStringLiteral("TabSheet1"));
    auto* pharmacy = new QWidget;
    pharmacy->setObjectName(QStringLiteral("TabSheet2"));
    // Both pages join the tab control before they are filled, because findChild on the screen
    // reaches only widgets already in its tree, and buildSystemPage looks up one of its own pages
    // that way.
    PageControl1->addTab(system, QString::fromUtf8(kSystemPage));
    PageControl1->addTab(pharmacy, QString::fromUtf8(kPharmacyPage));
    body()->addWidget(PageControl1, 1);
    buildSystemPage(system);
    buildPharmacyPage(pharmacy);
    // Both look the controls up by name and so have to follow the two page builders.
    connectImmediateSaves();
    connectBrowsers();
}

void TFormPreferencias::connectBrowsers()
{
    // The choosers and the document opener are kept as function members; the methods that use them
    // do nothing while theirs is empty.
    chooseFolder = [this](const QString& title, const QString& start) {
        return askExistingDirectory(this, title, start);
    };
    chooseTemplate = [this](const QString& start) {
        return askOpenFileName(this, QString(), start, QStringLiteral("Plantilla (*.DOT *.dot)"));
    };
    openDocument = [](const QString& path) { AbrirDocumento(path); };
    // Field and target differ in one row: a double click on COFM_IDEmpresa asks for the folder of
    // COFMDIN and fills that field.
    const struct {
        const char* field;
        const char* target; // the field that takes the folder
    } folders[] = {{"HDMIDir", "HDMIDir"},
                   {"PConsentimiento", "PConsentimiento"},
                   {"COFMDIN", "COFMDIN"},
                   {"COFM_IDEmpresa", "COFMDIN"},
                   {"COFMDout", "COFMDout"}};
    for (const auto& f : folders) {
        // Copied out of the row so that the handler keeps a pointer to the literal, which lasts as
        // long as the program, and not a reference into this local array.
        const char* target = f.target;
        if (auto* w = findChild<QLineEdit*>(QLatin1String(f.field)))
            new FieldEventAction(w, QEvent::MouseButtonDblClick, [this, target] { browseFolder(target); });
    }
    // Designs stored meanwhile are offered when the list is entered: by the
    // keys, or by the click that opens it, rebuilt before the click opens
    // it. The focus a window's activation gives back is no entering: it
    // can reach the box after a click has opened the list, which a rebuild
    // then would take away.
    if (auto* templates = findChild<QComboBox*>(QStringLiteral("CBPEtiquetas"))) {
        new FieldEventAction(templates, QEvent::FocusIn, [this](QEvent* e) {
            switch (static_cast<QFocusEvent*>(e)->reason()) {
            case Qt::MouseFocusReason:
            case Qt::ActiveWindowFocusReason:
            // The box gets the focus back with this reason when a popup closes, which is no
            // entering of the list either.
            case Qt::PopupFocusReason:
                return;
            default:
                fillLabelTemplates();
            }
        });
        new FieldEventAction(templates, QEvent::MouseButtonPress, [this](QEvent*) { fillLabelTemplates(); });
    }
    for (const char* field : {"PConsenPaciDefault", "PconsenRespDefaul"}) {
        if (auto* w = findChild<QLineEdit*>(QLatin1String(field)))
            new FieldEventAction(w, QEvent::MouseButtonDblClick, [this, field] { browseTemplate(field); });
    }
}

void TFormPreferencias::browseFolder(const char* control)
{
    auto* field = findChild<QLineEdit*>(QLatin1String(control));
    const SettingBinding* b = bindingOf(QLatin1String(control));
    // The binding is needed for its key, since a control and the preference it shows may have
    // different names.
    if (!field || !b || !chooseFolder)
        return;
    const QString chosen = chooseFolder(
        Lng(QStringLiteral("CAPTION_SELECT_DIRECTORIO"), QStringLiteral("Seleccionar Directorio")), field->text());
    // A cancelled dialog gives an empty text and leaves both the field and the stored folder
    // alone.
    if (!chosen.isEmpty()) {
        // On Windows a choice of C:/Cartas is shown and stored as C:\Cartas.
        const QString folder = QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath());
        field->setText(folder);
        // The folder is stored at once, unlike the template file chosen in browseTemplate, which
        // waits for GuardarCambios.
        saveNow(b->key, folder);
    }
    // The templates follow the folder, chosen or not.
    if (qstrcmp(control, "PConsentimiento") == 0)
        UI_CargaPlantillas();
}

void TFormPreferencias::browseTemplate(const char* control)
{
    auto* field = findChild<QLineEdit*>(QLatin1String(control));
    if (!field || !chooseTemplate)
        return;
    const QString letters = findChild<QLineEdit*>(QStringLiteral("PConsentimiento"))->text();
    // The dialog starts in the letters folder shown on the screen, saved or not, and in the
    // current directory when that is no folder.
    const QString chosen = chooseTemplate(QFileInfo(letters).isDir() ? letters : QDir::currentPath());
    // Stored with the rest of the screen.
    if (!chosen.isEmpty())
        field->setText(QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath()));
}

void TFormPreferencias::UI_CargaPlantillas()
{
    // Cleared before the folder is tested, so an empty or vanished folder leaves an empty list and
    // not the files of the one before.
    CBPlantillas->clear();
    const QString folder = findChild<QLineEdit*>(QStringLiteral("PConsentimiento"))->text().trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    // The test looks for ".dot" anywhere in the name and in either case, so Carta.DOT and
    // Carta.dotx are both offered.
    for (const QString& f : files)
        if (f.contains(QLatin1String(".dot"), Qt::CaseInsensitive))
            CBPlantillas->addItem(f);
}

void TFormPreferencias::editTemplate()
{
    const QString folder = findChild<QLineEdit*>(QStringLiteral("PConsentimiento"))->text().trimmed();
    const QString name = CBPlantillas->currentText();
    // The name is empty while the folder holds no templates; the button then does nothing.
    if (folder.isEmpty() || name.isEmpty() || !openDocument)
        return;
    openDocument(QDir(folder).filePath(name));
}

void TFormPreferencias::buildSystemPage(QWidget* page)
{
    auto* grid = new QGridLayout(page);

    // The machine's own configuration.
    auto* machine = namedWidget<QGroupBox>(page, "GMaquina", QStringLiteral("MAQUINA"));
    auto* ml = new QFormLayout(machine);
    cbIdioma = namedWidget<QComboBox>(machine, "cbIdioma");
    // The position in this list is the machine's language entry, which is sent to the machine as
    // it is. The program numbers its languages separately, and programLanguageOfMachineEntry
    // translates.
    cbIdioma->addItems(machineLanguageNames());
    ml->addRow(rowCaption(machine, cbIdioma, QStringLiteral("IDIOMA")), cbIdioma);
    chbSonidos = namedWidget<QCheckBox>(machine, "chbSonidos", QStringLiteral("ACTIVAR SONIDOS"));
    chbRecuperacion = namedWidget<QCheckBox>(machine, "chbRecuperacion", QStringLiteral("CORREGIR CARGA"));
    chbCarga = namedWidget<QCheckBox>(machine, "chbCarga", QStringLiteral("COMENZAR CARGA"));
    APLICAR = hubButton(machine, "APLICAR", "APLICAR");
    ml->addRow(chbSonidos);
    ml->addRow(chbRecuperacion);
    ml->addRow(chbCarga);
    ml->addRow(APLICAR);
    connect(cbIdioma, &QComboBox::currentIndexChanged, this, &TFormPreferencias::languageChosen);
    // The entry shown, chosen again, changes no index: it is taken when the
    // program does not speak it yet.
    connect(cbIdioma, &QComboBox::activated, this, &TFormPreferencias::languageChosen);
    connect(APLICAR, &QPushButton::clicked, this, &TFormPreferencias::aplicarClick);

    // Limits, readings and the way of loading.
    auto* env = namedWidget<QGroupBox>(page, "GEntorno",
                                       QString::fromUtf8("LÍMITES DE HUMEDAD (%) Y DE TEMPERATURA (ºC)"));
    // In two columns, the limits beside the way of loading and the
    // readings: on a 768-pixel screen one column of eight rows would leave
    // the lower pages about two rows.
    auto* columns = new QHBoxLayout(env);
    auto* el = new QFormLayout;
    auto* er = new QFormLayout;
    columns->addLayout(el, 1);
    columns->addSpacing(16);
    columns->addLayout(er, 1);
    // Counts the rows placed: 0 to 3 go to the left column, 4 and later to the right. The first
    // four rows the table gives this page therefore have to be the limits.
    int placed = 0;
    for (const SettingBinding& b : settingsScreenBindings()) {
        if (QString::fromUtf8(b.page) == QString::fromUtf8(kSystemPage))
            makeSettingControl(b, env, placed++ < 4 ? el : er);
    }
    // The two readings are not in the binding table, so the code that compares and saves the
    // screen adds their texts by hand.
    edtH = namedWidget<QLineEdit>(env, "edtH");
    edtT = namedWidget<QLineEdit>(env, "edtT");
    er->addRow(rowCaption(env, edtH, QStringLiteral("HUMEDAD ACTUAL")), edtH);
    er->addRow(rowCaption(env, edtT, QStringLiteral("TEMPERATURA ACTUAL")), edtT);

    // The hub.
    auto* hub = new QGridLayout;
    RealizarBackup = hubButton(page, "RealizarBackup", "REALIZAR BACKUP");
    RestaurarBackup = hubButton(page, "RestaurarBackup", "RESTAURAR BACKUP");
    OtrasPreferencias = hubButton(page, "OtrasPreferencias", "OTRAS PREFERENCIAS");
    BaseDatos = hubButton(page, "BaseDatos", "BASE DE DATOS");
    Interface = hubButton(page, "Interface", "INTERFACE");
    IpConfig = hubButton(page, "IpConfig", "IP CONFIG");
    ActualizarFirmware = hubButton(page, "ActualizarFirmware", "ACTUALIZAR FIRMWARE");
    Info = hubButton(page, "Info", "INFO");
    Historizar = hubButton(page, "Historizar", "HISTORIZAR CARGAS");
    ProbarEtiquetas = hubButton(page, "ProbarEtiquetas", "PROBAR ETIQUETAS");
    LDiseno = hubButton(page, "LDiseno", "DISEÑO ETIQUETAS");
    const QList<QPushButton*> buttons{
        RealizarBackup, RestaurarBackup, OtrasPreferencias, BaseDatos, Interface, IpConfig, ActualizarFirmware,
        Info,           Historizar,      ProbarEtiquetas,   LDiseno};
    // Five buttons to a row: Info, at position 7, lands in row 1, column 2, and LDiseno, at
    // position 10, begins row 2. Hidden buttons keep their cell.
    for (int i = 0; i < buttons.size(); ++i)
        hub->addWidget(buttons[i], i / 5, i % 5);
    connect(RealizarBackup, &QPushButton::clicked, this, &TFormPreferencias::backupClick);
    connect(RestaurarBackup, &QPushButton::clicked, this, &TFormPreferencias::restoreClick);
    connect(OtrasPreferencias, &QPushButton::clicked, this, &TFormPreferencias::otherPreferencesClick);
    connect(BaseDatos, &QPushButton::clicked, this, &TFormPreferencias::databaseClick);
    connect(Interface, &QPushButton::clicked, this, &TFormPreferencias::interfaceClick);
    connect(IpConfig, &QPushButton::clicked, this, &TFormPreferencias::ipConfigClick);
    connect(ActualizarFirmware, &QPushButton::clicked, this, &TFormPreferencias::firmwareClick);
    connect(Info, &QPushButton::clicked, this, &TFormPreferencias::infoClick);
    connect(Historizar, &QPushButton::clicked, this, &TFormPreferencias::historyToolClick);
    connect(ProbarEtiquetas, &QPushButton::clicked, this, &TFormPreferencias::labelTestClick);
    connect(LDiseno, &QPushButton::clicked, this, &TFormPreferencias::labelDesignerClick);

    // The inner pages.
    PageControl2 = namedWidget<QTabWidget>(page, "PageControl2");
    // Each text serves three times: as the tab's caption, as the page name looked up in the
    // binding table and, after "Tab", as the object name. TabCARTAS and TabTCOF are searched for
    // by that name.
    for (const char* p : {"ETIQUETAS", "CARTAS", "OPCIONES", "TCOF", "INVENTARIO", "VALIDACION", "FIRMAS",
                          "CONECTIVIDAD", "FACTURACION"}) {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("Tab") + QLatin1String(p));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(bindingPage(QLatin1String(p), scroll));
        WheelOnlyWithFocus(scroll->widget());
        PageControl2->addTab(scroll, QLatin1String(p));
    }

    // The letter templates of the chosen folder, under it.
    if (auto* cartas = findChild<QScrollArea*>(QStringLiteral("TabCARTAS"))) {
        // The cast holds because bindingPage lays its rows out in a QFormLayout.
        auto* form = qobject_cast<QFormLayout*>(cartas->widget()->layout());
        CBPlantillas = namedWidget<QComboBox>(cartas->widget(), "CBPlantillas");
        markDataField(CBPlantillas);
        Label41 = hubButton(cartas->widget(), "Label41", "EDITAR");
        auto* row = new QHBoxLayout;
        row->addWidget(CBPlantillas, 1);
        row->addWidget(Label41);
        // Row 1 is the second row, so the folder field has to be the first binding of this page
        // for the templates to stand right below it.
        form->insertRow(1, namedWidget<QLabel>(cartas->widget(), "L_CBPlantillas", QStringLiteral("PLANTILLAS")), row);
        connect(Label41, &QPushButton::clicked, this, &TFormPreferencias::editTemplate);
    }

    grid->addWidget(machine, 0, 0);
    grid->addWidget(env, 0, 1);
    grid->addLayout(hub, 1, 0, 1, 2);
    grid->addWidget(PageControl2, 2, 0, 1, 2);
    // The inner pages take whatever height is left; the groups and buttons above keep theirs.
    grid->setRowStretch(2, 1);
}

void TFormPreferencias::buildPharmacyPage(QWidget* page)
{
    auto* h = new QHBoxLayout(page);
    // Scrolled, as the lower pages are: on a laptop screen the rows would
    // otherwise be squeezed into one another (the address box over EMAIL).
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("TabDatosOficina"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(bindingPage(QString::fromUtf8(kPharmacyPage), scroll));
    WheelOnlyWithFocus(scroll->widget());
    h->addWidget(scroll, 2);
    auto* logoBox = new QVBoxLayout;
    LOGO = namedWidget<QLabel>(page, "LOGO");
    LOGO->setFixedSize(220, 160);
    LOGO->setAlignment(Qt::AlignCenter);
    LOGO->setFrameShape(QFrame::Box);
    EditarLogo = hubButton(page, "EditarLogo", "EDITAR");
    BorrarLogo = hubButton(page, "BorrarLogo", "BORRAR");
    logoBox->addWidget(LOGO);
    logoBox->addWidget(EditarLogo);
    logoBox->addWidget(BorrarLogo);
    logoBox->addStretch(1);
    h->addLayout(logoBox, 1);
    // Choosing a picture changes only the screen and m_logo; the preferences get it in
    // GuardarCambios.
    connect(EditarLogo, &QPushButton::clicked, this, [this] {
        const QString file = askOpenFileName(
            this, QString(), QDir::currentPath(),
            QStringLiteral(
                "Imagen (*.bmp *.jpg *.jpeg *.png *.gif *.tif *.tiff);;bmp files (*.bmp);;jpg files (*.jpg *.jpeg)"));
        if (!file.isEmpty())
            cargarLogo(file);
    });
    connect(BorrarLogo, &QPushButton::clicked, this, [this] {
        // The placeholder is stored as no logo: every layout then prints its own.
        m_logo.clear();
        LOGO->setPixmap(productPicture(140));
        // The picture is not among the texts that HayCambios collects, so this flag has to report
        // the change.
        m_form.logoChanged = true;
    });
}

QWidget* TFormPreferencias::control(const QString& name) const
{
    // Null when no widget has the name. The value functions accept that: reading gives an empty
    // text, setting does nothing.
    return findChild<QWidget*>(name);
}

void TFormPreferencias::connectImmediateSaves()
{
    auto combo = [this](const char* name) { return findChild<QComboBox*>(QLatin1String(name)); };
    // The choices and switches that the binding table saves at once; the
    // label template, the style and the province code, saved at once too,
    // have handlers of their own below.
    for (const SettingBinding& b : settingsScreenBindings()) {
        // Only choices and check boxes get a handler from this loop; a binding of another kind
        // marked to be saved at once needs one of its own.
        if (b.save != SettingSave::AtOnce)
            continue;
        // The handlers capture the key's pointer by value, as the loop's reference is gone when
        // they run.
        const char* key = b.key;
        if (b.kind == SettingKind::Choice) {
            connect(combo(b.control), &QComboBox::currentIndexChanged, this, [this, key](int index) {
                // An index of -1 comes from a list being cleared and is no choice.
                if (m_filling || index < 0)
                    return;
                saveNow(key, QString::number(index));
                // Both follow-ups come after the save: the country's controls are decided from the
                // stored Pais, which still has the old value before it.
                updateVisibility();
                if (qstrcmp(key, "Pais") == 0)
                    showCountryControls();
            });
        } else if (b.kind == SettingKind::Check) {
            connect(findChild<QCheckBox*>(QLatin1String(b.control)), &QCheckBox::toggled, this, [this, key](bool on) {
                if (!m_filling)
                    saveNow(key, on ? QStringLiteral("1") : QStringLiteral("0"));
            });
        }
    }
    // textActivated is sent for a choice of the user and not when code sets the index, so filling
    // the list does not end up in styleChosen, which leaves the screen.
    connect(combo("App_stile"), &QComboBox::textActivated, this, &TFormPreferencias::styleChosen);
    // The label template and a few switches are stored as soon as they change.
    // The template list offers the usual codes; others ("Dosarion-t.001")
    // are typed, and stored once typed, not at every key.
    QComboBox* templates = combo("CBPEtiquetas");
    templates->setEditable(true);
    // Otherwise Enter would add the typed code to the list as a new entry.
    templates->setInsertPolicy(QComboBox::NoInsert);
    // This signal comes for picked entries and for each typed character alike. The line edit
    // counts as modified only while the user types, so a picked entry is saved here and a typed
    // one is left to editingFinished.
    connect(templates, &QComboBox::currentTextChanged, this, [this, templates](const QString& code) {
        if (!m_filling && !code.isEmpty() && !templates->lineEdit()->isModified())
            saveNow("PEtiquetas", code);
    });
    connect(templates->lineEdit(), &QLineEdit::editingFinished, this, [this, templates] {
        QLineEdit* typed = templates->lineEdit();
        if (m_filling || !typed->isModified())
            return;
        // Cleared before the save, because editingFinished comes for Enter and again when the
        // field is left: the second time finds nothing modified and stores nothing.
        typed->setModified(false);
        if (!typed->text().trimmed().isEmpty())
            saveNow("PEtiquetas", typed->text().trimmed());
    });
    // A warning only: the choice of the second entry stands after it.
    connect(combo("IOrdenCarga"), &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling || index != 1)
            return;
        MostrarError(
            Lng(QStringLiteral("MSG_ORDEN_CARGA_1"),
                QStringLiteral("El Fabricante NO RECOMIENDA utilizar esta ordenación para cargar medicamentos."))
            + QLatin1Char('\n')
            + Lng(QStringLiteral("MSG_ORDEN_CARGA_2"),
                  QString::fromUtf8(
                      "Cualquier problema derivado por esta elección, será responsabilidad de la farmacia.")));
    });
    // The two controls of the lot and expiry obligation mirror each other.
    auto* box = findChild<QCheckBox*>(QStringLiteral("IDatMedOb"));
    QComboBox* choice = combo("IDatMedOb2");
    // The pair does not run in circles, since setting a control to the value it has sends no
    // signal: the box goes on, the choice moves to 1, the box is already on and it ends there.
    // There is no m_filling test, so while the screen is filled the control set last decides for
    // both.
    connect(box, &QCheckBox::toggled, this, [choice](bool on) { choice->setCurrentIndex(on ? 1 : 0); });
    connect(choice, &QComboBox::currentIndexChanged, this, [box](int i) { box->setChecked(i == 1); });
    auto* cp = findChild<QLineEdit*>(QStringLiteral("edtCP"));
    // The tab follows the typed code even when it is not stored. The comparison avoids a write to
    // the database each time the field is left unchanged.
    connect(cp, &QLineEdit::editingFinished, this, [this, cp] {
        setUpAssociationPage();
        if (!m_filling && Preferences && Preferences->ofCP != cp->text())
            saveNow("ofCP", cp->text());
    });
    // A machine limit that would block every load is refused as soon as its
    // field is left, naming the field.
    for (const char* name : {"edtHMIN", "edtHMAX", "edtTMIN", "edtTMAX"}) {
        auto* e = findChild<QLineEdit*>(QLatin1String(name));
        if (!e)
            continue;
        connect(e, &QLineEdit::editingFinished, this, [this, e] {
            const SettingsForm::Outcome o = m_form.checkLimits(settingControlValues(this, settingsScreenBindings()),
                                                               e->objectName());
            // The message takes the focus from the field, which can send editingFinished again
            // while it is still open; the flag keeps that second call from putting up another
            // message.
            if (o.ok || m_checkingLimit)
                return;
            m_checkingLimit = true;
            MostrarError(o.message);
            if (auto* bad = findChild<QLineEdit*>(o.badControl)) {
                bad->setFocus();
                bad->selectAll();
            }
            m_checkingLimit = false;
        });
    }
}

// Stores a single preference. Edits of other controls are not part of it, since the save writes
// the Preferences object and not the screen.
void TFormPreferencias::saveNow(const char* key, const QString& value)
{
    if (!Preferences)
        return;
    const TPreferences::Snapshot before = Preferences->snapshot();
    Preferences->setValueText(QLatin1String(key), value);
    // After a refusal the preferences hold what someone else stored, so the whole screen is read
    // anew and unsaved edits go with it. After a plain failure the control keeps the new value,
    // which then differs from the restored preferences and is tried again on leaving.
    if (!GuardarPreferencias(before) && Preferences->lastSaveRefused())
        fill();
}

void TFormPreferencias::fill()
{
    // Set until the last line, as nearly every step below changes a control whose handler would
    // otherwise save.
    m_filling = true;
    m_form.logoChanged = false;
    m_form.languageChanged = false;
    // Read from the store again before any control is set, so the screen starts from what is
    // stored now.
    LoadPreferences();

    // The lists are filled before the values are set: a listed value is selected by its text and
    // would otherwise be added as one the list no longer offers.
    if (auto* styles = findChild<QComboBox*>(QStringLiteral("App_stile"))) {
        styles->clear();
        styles->addItems(QStyleFactory::keys());
    }
    if (auto* printers = findChild<QComboBox*>(QStringLiteral("ETIPrinterB"))) {
        printers->clear();
        printers->addItems(QPrinterInfo::availablePrinterNames());
    }
    // This leaves m_filling as it found it, so the rest of the filling stays covered.
    fillLabelTemplates();

    // The machine's configuration, then its readings.
    TDispenserTCP* machine = context().dispenser;
    int idioma = 0, sonido = 0, recuperacion = 0, carga = 0;
    // -1 means that no language is known yet and leaves the language box without a selection.
    m_languageEntry = -1;
    if (machine && machine->GetConfig(idioma, sonido, recuperacion, carga)) {
        m_languageEntry = idioma;
        chbSonidos->setChecked(sonido == 1);
        chbRecuperacion->setChecked(recuperacion == 1);
        chbCarga->setChecked(carga == 1);
    }
    int h = SettingsForm::kNoReading, t = SettingsForm::kNoReading;
    // When the reading fails both values are reset, so that nothing half read is taken for a
    // measurement.
    if (!machine || !machine->GetHT(h, t))
        h = t = SettingsForm::kNoReading;
    // Set before m_form.read below, whose values also carry the texts of the two reading fields.
    m_form.humidity = h;
    m_form.temperature = t;

    if (Preferences) {
        int lang = 0;
        // The program's stored language goes before the one the machine reported. The machine's
        // entry stays only when nothing readable is stored or the language has no entry in the
        // machine's list.
        if (!Preferences->Idioma.isEmpty() && parseIniInteger(Preferences->Idioma, &lang)) {
            const int entry = machineEntryOfProgramLanguage(lang);
            if (entry >= 0)
                m_languageEntry = entry;
        }
        SettingValues values = m_form.read(*Preferences);
        // The exchange-file blister type: offered in translation mode, and
        // shown whenever it is the stored one.
        auto* blis = findChild<QComboBox*>(QStringLiteral("Blis"));
        const QStringList types = bindingOf(QStringLiteral("Blis"))->choices;
        // An earlier filling may have removed the last type. It has to be back before the values
        // are set, as the stored value is an index: in a list cut from four entries to three,
        // index 3 would select nothing.
        if (blis->count() < types.size())
            blis->addItem(types.last());
        // Without a stored address the one in the program's INI file is shown.
        if (Preferences->IP.isEmpty())
            values[QStringLiteral("EditIP")] =
                IniKey{IniScope::Own, QStringLiteral("VERSION"), QStringLiteral("IP"), QString()}.read();
        setSettingControlValues(this, settingsScreenBindings(), values);
        // Done after the values are set, when it is known whether the last type is the selected
        // one.
        if (!EsModoTodo() && blis->currentIndex() != types.size() - 1)
            blis->removeItem(types.size() - 1);
        edtH->setText(values.value(SettingsForm::kHumidityField));
        edtT->setText(values.value(SettingsForm::kTemperatureField));
        // m_logo keeps the stored bytes even if they cannot be drawn and the placeholder is shown,
        // so saving the screen does not lose them.
        m_logo = Preferences->LOGO;
        QPixmap logo;
        if (m_logo.isEmpty() || !logo.loadFromData(m_logo))
            logo = productPicture(140);
        // Eight pixels less each way keep the picture inside the frame: the label of 220 by 160
        // leaves 212 by 152, and a square logo is drawn 152 by 152.
        LOGO->setPixmap(logo.scaled(LOGO->size() - QSize(8, 8), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    cbIdioma->setCurrentIndex(m_languageEntry);
    // Without a reading there is nothing to correct, so the field is closed.
    edtH->setEnabled(m_form.humidity != SettingsForm::kNoReading);
    edtT->setEnabled(m_form.temperature != SettingsForm::kNoReading);

    const bool botPlus = BotPlusActivo();
    if (auto* w = findChild<QWidget*>(QStringLiteral("ishowBorplusSPD")))
        w->setVisible(botPlus);
    if (auto* w = findChild<QWidget*>(QStringLiteral("L_ishowBorplusSPD")))
        w->setVisible(botPlus);
    // The country is chosen at installation; an administrator (or
    // translation mode) may change it.
    TDM* dm = context().dataModule;
    const bool countryEditable = EsModoTodo() || (dm && dm->Usuario_isAdmin());
    for (const char* n : {"CblPais", "L_CblPais"}) {
        if (auto* w = findChild<QWidget*>(QLatin1String(n))) {
            w->setVisible(countryEditable);
            w->setEnabled(countryEditable);
        }
    }
    // The maker's service account sees the history tool, as translation mode does.
    const QString service = TSeguridad::CuentaServicio().toUpper();
    QString user;
    if (dm && dm->Usuario())
        user = dm->Usuario()->Usuario.trimmed().toUpper();
    // The test for an empty service account is needed, or a user with an empty name would match
    // it.
    Historizar->setVisible((EsModoTodo() || (!service.isEmpty() && user == service)) && historyToolPresent());
    // The label designer: workshop mode only, once it is built.
    ScreenOpeners* openers = context().screens;
    LDiseno->setVisible(EsModoTodo() && openers && openers->contains(screenname::LabelDesigner));
    // These steps look at texts and indexes already in the controls, so they follow the setting of
    // the values.
    showCountryControls();
    updateVisibility();
    UI_CargaPlantillas();
    PageControl1->setCurrentIndex(0);
    PageControl2->setCurrentIndex(0);
    // Released last; from here on a change counts as the user's.
    m_filling = false;
}

void TFormPreferencias::showCountryControls()
{
    if (auto* g = findChild<QWidget*>(QStringLiteral("IGrupoHomogeneo")))
        g->setEnabled(Preferences && Preferences->Pais == QLatin1String("0"));
    // Asked anew after each change of country, so the button appears or goes without reopening the
    // screen.
    Interface->setVisible(EsPaisEspana());
    setUpAssociationPage();
}

void TFormPreferencias::fillLabelTemplates()
{
    auto* combo = findChild<QComboBox*>(QStringLiteral("CBPEtiquetas"));
    if (!combo)
        return;
    // While its list is open (and as it closes on a choice, when the focus
    // comes back to the box) the list is the pharmacist's: rebuilt then,
    // it would lose the item being chosen.
    if (combo->view() && combo->view()->isVisible())
        return;
    // The label subsystem fills a list of its templates when it is there.
    ScreenOpeners* screens = context().screens;
    // The table serves here as a way to call another subsystem: the opener gets the list as a
    // QObject pointer in its arguments and fills it. Its return value is not used, and without the
    // opener the list stays as it is.
    const auto offer = [screens](QComboBox* list) {
        if (screens && screens->contains(screenname::LabelTemplates)) {
            ScreenContext c = screens->context();
            c.arguments.insert(QStringLiteral("combo"), QVariant::fromValue<QObject*>(list));
            screens->open(screenname::LabelTemplates, c);
        }
    };
    // A list that is not shown receives the offer first, so that the visible one is touched only
    // when something differs.
    QComboBox offered;
    offer(&offered);
    QStringList items;
    for (int i = 0; i < offered.count(); ++i)
        items << offered.itemText(i);
    // Taken before the box is cleared, to be selected again afterwards.
    const QString chosen = settingControlValue(combo);
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown << combo->itemText(i);
    // The same list, or the same with the stored value the list no longer
    // offers kept at its end: nothing to rebuild.
    if (shown == items
        || (shown.size() == items.size() + 1 && shown.mid(0, items.size()) == items && shown.last() == chosen
            && !items.contains(chosen)))
        return;
    // Refilled after the designer: the template chosen stays chosen (an
    // empty choice would be saved as the pharmacy's template). Rebuilding
    // the list is no choice of the pharmacist: nothing is stored meanwhile.
    const bool filling = m_filling;
    m_filling = true;
    combo->clear();
    offer(combo);
    // Adds the chosen code at the end when it is no longer offered, which is the very case the
    // comparison above recognises next time.
    setSettingControlValue(combo, chosen);
    // Put back rather than cleared, because fill calls this in the middle of its own work with the
    // flag set.
    m_filling = filling;
}

void TFormPreferencias::updateVisibility()
{
    auto* tipo = findChild<QComboBox*>(QStringLiteral("CbtipoCarga"));
    auto* blis = findChild<QComboBox*>(QStringLiteral("Blis"));
    // The type of blister and its caption show only while the second way of loading is selected.
    // Hidden controls keep their values and are still read when the screen is saved.
    const bool manual = tipo->currentIndex() == 1;
    for (const char* n : {"Blis", "L_Blis"}) {
        if (auto* w = findChild<QWidget*>(QLatin1String(n)))
            w->setVisible(manual);
    }
    // The exchange folder needs all three: the second way of loading, the fourth blister type and
    // translation mode.
    const bool exchange = manual && blis->currentIndex() == 3 && EsModoTodo();
    for (const char* n : {"HDMIDir", "L_HDMIDir"}) {
        if (auto* w = findChild<QWidget*>(QLatin1String(n)))
            w->setVisible(exchange);
    }
    // "INFO" shows the version notes; without them it would do nothing.
    Info->setVisible(QFileInfo::exists(versionNotesFile()));
}

void TFormPreferencias::setUpAssociationPage()
{
    // The province code comes from the field, so a code just typed counts, while the country comes
    // from the stored preference. With country "0", the code 28 names the page COFM; 08 leaves the
    // title empty and hides the page.
    const QString cp = findChild<QLineEdit*>(QStringLiteral("edtCP"))->text().trimmed();
    const bool spain = Preferences && Preferences->Pais == QLatin1String("0");
    QString title;
    if (spain && cp == QLatin1String("28"))
        title = QStringLiteral("COFM");
    else if (spain && cp == QLatin1String("20"))
        title = QStringLiteral("COFG");
    else if (spain && cp == QLatin1String("19"))
        title = QStringLiteral("COFGU");
    const int index = PageControl2->indexOf(findChild<QWidget*>(QStringLiteral("TabTCOF")));
    // The page is hidden, not removed: its controls stay in the tree, where reading and setting by
    // name still find them.
    PageControl2->setTabVisible(index, !title.isEmpty());
    if (!title.isEmpty()) {
        PageControl2->setTabText(index, title);
        if (auto* c = findChild<QCheckBox*>(QStringLiteral("icofm")))
            c->setText(QStringLiteral("ACTIVAR INTERFASE APLICACION ") + title);
    }
}

bool TFormPreferencias::HayCambios() const
{
    // Without preferences there is nothing to compare with, and the screen can be left.
    if (!Preferences)
        return false;
    SettingValues v = settingControlValues(this, settingsScreenBindings());
    v.insert(SettingsForm::kHumidityField, edtH->text());
    v.insert(SettingsForm::kTemperatureField, edtT->text());
    return m_form.differs(*Preferences, v);
}

// True means that the caller may go on, also when there was nothing to save; false means that a
// message has been shown and the screen should stay. The order is fixed: snapshot, values into the
// preferences, link change, database, and the machine's login last.
bool TFormPreferencias::GuardarCambios()
{
    if (!Preferences || !HayCambios())
        return true;
    SettingValues v = settingControlValues(this, settingsScreenBindings());
    v.insert(SettingsForm::kHumidityField, edtH->text());
    v.insert(SettingsForm::kTemperatureField, edtT->text());
    // Taken before apply writes into the preferences, so that a failed save can undo all of it.
    TPreferences::Snapshot before = Preferences->snapshot();
    const SettingsForm::Outcome o = m_form.apply(*Preferences, v);
    if (!o.ok) {
        if (auto* e = findChild<QLineEdit*>(o.badControl)) {
            // Show the page that holds the field.
            for (QWidget* p = e->parentWidget(); p; p = p->parentWidget()) {
                // Qt puts a stacked widget between a tab control and its pages, so a page is
                // recognised by a tab control two levels up. The walk goes on to the top and so
                // selects the inner page first and then the outer one that contains it.
                if (auto* tabs = qobject_cast<QTabWidget*>(p->parentWidget() ? p->parentWidget()->parentWidget()
                                                                             : nullptr))
                    tabs->setCurrentWidget(p);
            }
            // The focus comes after the pages are switched, since a field on a hidden page cannot
            // take it.
            e->setFocus();
            e->selectAll();
        }
        MostrarError(o.message.isEmpty() ? formatError() : o.message);
        return false;
    }
    // Filled in after apply, so a tax id typed in this same round is the one used.
    if (Preferences->Bot_IDVerifUser.isEmpty())
        Preferences->Bot_IDVerifUser = Preferences->oNIF;
    Preferences->LOGO = m_logo;
    // The machine has already changed over when this is true. The snapshot therefore takes the new
    // link settings too, or a failed save would bring back a key the machine no longer uses.
    if (applyLinkChange())
        keepLinkSettings(before, *Preferences);
    if (!GuardarPreferencias(before)) {
        // Refused: the screen shows the settings as stored. Failed: it stays
        // with what was typed.
        if (Preferences->lastSaveRefused())
            fill();
        return false;
    }
    // Only after the save, so the link does not work with a login the database did not take.
    AplicarPreferenciasEnlace(context().dispenser);
    m_form.logoChanged = false;
    m_form.languageChanged = false;
    return true;
}

// Asks the machine for the encipherment and key shown on the screen. True only if it accepted
// them, and only then are they written to the preferences here; false does not stop the save of
// the other settings.
bool TFormPreferencias::applyLinkChange()
{
    const QString enc = settingControlValue(control(QStringLiteral("IEncriptComm")));
    const QString key = settingControlValue(control(QStringLiteral("Pkey")));
    // The state in force is read from the preferences and the wanted one from the controls, so the
    // preferences must still hold the old link at this point.
    const LinkSettings inForce{Preferences->IEncriptComm == 1, Preferences->Pkey};
    const LinkSettings wanted{enc == QLatin1String("1"), key};
    Aes128MachineCipher keys;
    const LinkChangeOutcome outcome = CambiarEnlaceMaquina(context().dispenser, inForce, wanted, keys);
    if (outcome == LinkChangeOutcome::Accepted) {
        Preferences->IEncriptComm = wanted.encipher ? 1 : 0;
        Preferences->Pkey = wanted.machineKey;
        return true;
    }
    // The outcome does not allow the new settings to be stored: the user is told why and both
    // controls go back to the link in force, so that the screen does not ask for the same change
    // at the next save.
    if (!EnlaceAGuardar(outcome)) {
        if (outcome == LinkChangeOutcome::BadKey)
            MostrarError(MensajeCambioEnlace(outcome));
        else
            MensajeAviso(MensajeCambioEnlace(outcome));
        setSettingControlValue(control(QStringLiteral("IEncriptComm")),
                               inForce.encipher ? QStringLiteral("1") : QStringLiteral("0"));
        setSettingControlValue(control(QStringLiteral("Pkey")), inForce.machineKey);
    }
    return false;
}

bool TFormPreferencias::cargarLogo(const QString& file)
{
    const QFileInfo fi(file);
    // Tested before the picture is decoded. The limit counts the chosen file, not the bitmap made
    // from it.
    if (fi.size() > kMaxLogoBytes) {
        MostrarError(Lng(QStringLiteral("ERR_FICH_GRANDE"), QStringLiteral("FICHERO MUY GRANDE"))
                     + QStringLiteral("\n\r")
                     + Lng(QStringLiteral("ERR_SELECT_MENOR"), QString::fromUtf8("TAMAÑO MAXIMO PERMITIDO : "))
                     + QStringLiteral("  5 MB"));
        return false;
    }
    QImageReader reader(file);
    const QImage image = reader.read();
    // Also catches a file that does not exist: its size is 0, which passes the limit, and the
    // reader then returns a null image.
    if (image.isNull()) {
        MostrarError(Lng(QStringLiteral("ERR_LOGO_NO_IMAGEN"), QStringLiteral("EL FICHERO NO ES UNA IMAGEN"))
                     + QStringLiteral(": ") + fi.fileName());
        return false;
    }
    // Stored as a bitmap, whatever the format chosen.
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    // Replaced only now, so a file refused above leaves the former logo in place.
    m_logo = bmp;
    LOGO->setPixmap(
        QPixmap::fromImage(image).scaled(LOGO->size() - QSize(8, 8), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_form.logoChanged = true;
    return true;
}

// Connected to two signals, so one new choice calls this twice. After a completed change the
// second call finds the entry already current and the program speaking its language, and returns.
void TFormPreferencias::languageChosen(int entry)
{
    // The language shown is chosen again only when the program does not
    // speak it (a choice an earlier start did not take up).
    if (m_filling || entry < 0 || (entry == m_languageEntry && programLanguageOfMachineEntry(entry) == Idioma()))
        return;
    if (refuseLanguageWithoutTexts(programLanguageOfMachineEntry(entry), cbIdioma->itemText(entry))) {
        // The box goes back to the former entry under the flag, or setting the index would start
        // this handler again.
        m_filling = true;
        cbIdioma->setCurrentIndex(m_languageEntry);
        m_filling = false;
        return;
    }
    TDispenserTCP* machine = context().dispenser;
    if (machine && machine->IsAlive()) {
        // The modes are compared by their order: one beyond dm_started refuses the change, except
        // in the mode that EsModoPro reports.
        if (machine->Mode() > dm_started && !EsModoPro()) {
            MostrarError(Lng(QStringLiteral("ERR_MAQUINA_ESPERA_CAMBIO_IDIOMA"),
                             QStringLiteral("NO SE PUEDE CAMBIAR EL IDIOMA PORQUE LA MAQUINA NO ESTA EN ESPERA")));
            m_filling = true;
            cbIdioma->setCurrentIndex(m_languageEntry);
            m_filling = false;
            return;
        }
        machine->SetConfig(entry, chbSonidos->isChecked() ? 1 : 0, 0, 0);
    }
    const int language = programLanguageOfMachineEntry(entry);
    // The language box is not in the binding table, so without the flag GuardarCambios could see
    // no change and would return without saving.
    m_form.languageChanged = true;
    if (Preferences)
        Preferences->Idioma = QString::number(language);
    // The INI file, the running program and the open windows follow only after a successful save.
    if (!GuardarCambios())
        return;
    // The next start speaks it too: the start reads the program's language
    // from the INI file, as the first-run dialog and the console's menu
    // leave it.
    inikeys::Language.write(language);
    setIdioma(language);
    m_languageEntry = entry;
    // Every open window, the last opened first, speaks the new language.
    QList<QWidget*> windows = openScreens();
    // Adds visible windows that are not registered as screens, such as dialogs, and leaves out
    // those already listed, so each is translated once.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!windows.contains(w) && w->isVisible())
            windows.append(w);
    }
    for (auto it = windows.crbegin(); it != windows.crend(); ++it)
        LoadFormStrings(*it);
    // Loading the texts may replace captions that depend on the settings, such as the association
    // page's title; filling the screen sets them again.
    fill();
}

void TFormPreferencias::aplicarClick()
{
    TDispenserTCP* machine = context().dispenser;
    // Refused from dm_Charging upwards in the order of the modes, and without a machine link.
    if (!machine || machine->Mode() >= dm_Charging) {
        MostrarError(Lng(QStringLiteral("ERR_MAQUINA_ESPERA"),
                         QStringLiteral("NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA")));
        return;
    }
    // Goes to the machine only. The preferences are not changed here, so the program's own
    // language stays as it is.
    machine->SetConfig(cbIdioma->currentIndex(), chbSonidos->isChecked() ? 1 : 0, 0, 0);
}

void TFormPreferencias::styleChosen(const QString& name)
{
    if (m_filling || name.isEmpty())
        return;
    saveNow("App_stile", name);
    // A name the factory does not know gives null, and the present style stays. The application
    // takes ownership of the new one.
    if (QStyle* style = QStyleFactory::create(name))
        QApplication::setStyle(style);
    // Leaves by the ordinary exit, which first saves the other edits and keeps the screen open if
    // that fails.
    SalirClick();
}

void TFormPreferencias::backupClick()
{
    TDM* dm = context().dataModule;
    if (!dm)
        return;
    if (Confirmar(Lng(QStringLiteral("MSG_PREGUNTA_BAKCUP_SISTEMA"),
                      QString::fromUtf8("¿ESTA SEGURO DE REALIZAR EL BACKUP DEL SISTEMA?")))
        != kAnswerYes)
        return;
    const BackupResult r = CopiaSeguridadBD(dm->mainDb(), BackupKind::User);
    // Where the copy is: a restore elsewhere, or a copy taken away, starts
    // from that file. Either way the result comes as a warning, so that a
    // pharmacist reads it before going on.
    if (r.ok)
        MensajeAviso(r.message + QLatin1Char('\n') + QDir::toNativeSeparators(r.target));
    else
        MensajeAviso(r.message);
}

void TFormPreferencias::restoreClick()
{
    ShowDlgBackupRestaurar(context().dataModule);
}

void TFormPreferencias::showingWhatItStores(const std::function<void()>& dialog)
{
    if (!Preferences) {
        dialog();
        return;
    }
    // Read before the dialog runs, because the dialog changes this same Preferences object.
    const SettingValues before = m_form.read(*Preferences);
    dialog();
    // Every control whose preference the dialog changed shows the new value,
    // or leaving the screen would write the old one back (an old key sent
    // to the machine, the cloud's tax id blanked). The screen's own unsaved
    // edits of other controls stay as typed.
    const SettingValues after = m_form.read(*Preferences);
    for (const SettingBinding& b : settingsScreenBindings()) {
        const QString name = QLatin1String(b.control);
        // If the dialog turns a stored key from A to B, the control gets B. A preference equal
        // before and after leaves its control alone, even one with a new text typed but not yet
        // saved.
        if (after.value(name) != before.value(name))
            setSettingControlValue(control(name), after.value(name));
    }
}

void TFormPreferencias::otherPreferencesClick()
{
    showingWhatItStores([this] { ShowDlgPreferencias(context().dispenser); });
}

void TFormPreferencias::databaseClick()
{
    showingWhatItStores([this] { ShowDlgSelectNetwork(context().dataModule); });
}

void TFormPreferencias::interfaceClick()
{
    // The screen's edits are stored first; if that is refused the dialog does not open.
    if (GuardarCambios())
        showingWhatItStores([] { ShowDlgCongInterface(); });
}

void TFormPreferencias::ipConfigClick()
{
    showingWhatItStores([this] { ShowDlgMaqIPConfig(context().dispenser); });
}

void TFormPreferencias::infoClick()
{
    const QString file = versionNotesFile();
    // Tested again on the click, since the file may have gone after the button was last shown or
    // hidden.
    if (QFileInfo::exists(file))
        MostrarVersiones(QStringLiteral("000"), Info->text(), file);
}

void TFormPreferencias::historyToolClick()
{
    runHistoryTool();
}

void TFormPreferencias::labelTestClick()
{
    // Saved first, because the test takes its template from the preferences and not from the box.
    if (!GuardarCambios())
        return;
    ScreenOpeners* screens = context().screens;
    if (!screens || !screens->contains(screenname::LabelTest)) {
        LogWrite(QStringLiteral(": FORM: no label test available"));
        return;
    }
    ScreenContext c = screens->context();
    c.arguments.insert(QStringLiteral("template"), Preferences ? Preferences->PEtiquetas : QString());
    // Override cursors are stacked, so each one set needs its restore; a return put between the
    // two would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    screens->open(screenname::LabelTest, c);
    QApplication::restoreOverrideCursor();
}

void TFormPreferencias::labelDesignerClick()
{
    ScreenOpeners* screens = context().screens;
    // The button's visibility dates from the last filling, so the opener is looked for again.
    if (!screens || !screens->contains(screenname::LabelDesigner))
        return;
    screens->open(screenname::LabelDesigner, screens->context());
    // Designs stored, renamed or deleted are offered at once.
    fillLabelTemplates();
}

void TFormPreferencias::firmwareClick()
{
    // Asked before the file dialog, so nobody picks a package that cannot be sent. Without
    // preferences the version passed is 0.
    switch (firmwareUploadReadiness(context().dispenser, Preferences ? Preferences->vuPC : 0)) {
    case FirmwareUploadReadiness::NoMachine:
        MostrarError(Lng(QStringLiteral("ERR_MAQUINA_DESCONECTADA"),
                         QStringLiteral("NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA CONECTADA")));
        return;
    case FirmwareUploadReadiness::NotWaiting:
        MostrarError(Lng(QStringLiteral("ERR_MAQUINA_ESPERA"),
                         QStringLiteral("NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA")));
        return;
    case FirmwareUploadReadiness::Ready:
        break;
    }
    const QString file = askOpenFileName(this, QString(), QDir::currentPath(),
                                         QStringLiteral("Qorv_Version_*.tar.gz (Qorv_Version_*.tar.gz)"));
    if (file.isEmpty())
        return;
    actualizarFirmware(file);
}

bool TFormPreferencias::actualizarFirmware(const QString& file)
{
    // Lives on the stack and must not be used by the upload after this call has returned.
    DialogUpdatePrompter prompter;
    return uploadFirmwarePackage(context().machineSoftware, context().dispenser, file, prompter);
}

void TFormPreferencias::showEvent(QShowEvent* event)
{
    QorvScreen::showEvent(event);
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored. Filling then would wipe out what was typed but not saved.
    if (!event->spontaneous())
        fill();
}

void TFormPreferencias::closeEvent(QCloseEvent* event)
{
    // Leaving for another screen saves what changed; a number field that is
    // not whole, or a save the database refused, keeps the screen.
    if (!GuardarCambios()) {
        event->ignore();
        return;
    }
    QorvScreen::closeEvent(event);
}

void TFormPreferencias::SalirClick()
{
    // Saved before anything is undone, so a refused value leaves the screen working as it was.
    if (!GuardarCambios())
        return;
    // The link may outlive this screen, so the barcode callback is taken off it before the screen
    // goes.
    if (TDispenserTCP* machine = context().dispenser)
        machine->onGetBarcode = nullptr;
    QorvScreen::SalirClick();
}

TFormPreferencias* ShowFormPreferencias(const ScreenContext& context)
{
    // The context is captured by copy, so the factory does not depend on the caller's object. The
    // cast fits because the class asked for and the one the factory makes are the same; a null
    // result stays null.
    return static_cast<TFormPreferencias*>(ShowEmbeddedForm(
        std::type_index(typeid(TFormPreferencias)), [context] { return new TFormPreferencias(context); },
        context.mainWindow, 0));
}

void runHistoryTool()
{
    QString error;
    // A start that fails without an error text passes silently.
    if (!IniciarHistorizador(&error) && !error.isEmpty())
        MostrarError(error);
}

} // namespace qorv

#include "moc_SettingsScreen.cpp"
