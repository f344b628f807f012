/*
 * Shows a live camera picture and saves a photo of a blister or of a patient. The camera comes
 * from a library loaded at run time through a factory; the dialog leaves opening, capturing and
 * code reading to m_session and polls it for frames with a timer. A blister photo can also be set
 * off by a code, typed in the entry or sent by the machine link, and both routes end in
 * ComprobarBlister. The two functions at the end run the whole sequence: make the camera, tell the
 * session what to expect, call FormActivate, run the dialog if that succeeded, and stop the
 * camera.
 */
#include "validation/ui/DlgWebCam.h"

#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "machine/DispenserTcp.h"
#include "validation/ui/CameraModule.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qorv {

namespace {

// Gives "640 x 480" for a size of 640 by 480. OpcionesVideo1Click finds the chosen format by this
// text, so the list and the preselected value must both be built with it.
QString sizeText(const QSize& s)
{
    return QStringLiteral("%1 x %2").arg(s.width()).arg(s.height());
}

// The hourglass for the time a camera takes to start or a photo to be
// written.
class BusyCursor {
public:
    // Qt stacks override cursors, so each one set must be restored once. Tying the pair to a scope
    // does so on every way out, exceptions included.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

CameraSourceFactory qtCameraSources()
{
    // The program builds its table of screens before the application
    // object exists, when the executable's folder is not known yet: the
    // module's path is worked out when a photo dialog first asks.
    return [] {
        return cameraModuleSources(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                                   + QLatin1String(kCameraModuleFile))();
    };
}

// The factory returned here gives null when the library does not load or lacks the entry point,
// after telling the user why. Callers must test for null.
CameraSourceFactory cameraModuleSources(const QString& path)
{
    return [path]() -> std::unique_ptr<CameraSource> {
        // A loaded module stays loaded: the next dialog finds it at once.
        QLibrary module(path);
        MakeCameraSource make = nullptr;
        QString why;
        if (!module.load())
            why = module.errorString();
        else if (!(make = reinterpret_cast<MakeCameraSource>(module.resolve(kCameraModuleEntry))))
            why = path + QStringLiteral(": ") + QLatin1String(kCameraModuleEntry) + QStringLiteral(" not found");
        if (!make) {
            MensajeError(Lng(QStringLiteral("ERR_MODULO_CAMARA"),
                             QStringLiteral("NO SE PUEDE USAR LA CAMARA: NO SE HA PODIDO CARGAR SU MODULO"))
                         + QLatin1Char('\n') + why);
            return nullptr;
        }
        // The module returns a bare pointer; the caller of the factory owns it from here on. The
        // module gets LogWrite so that it can write to the program's log.
        return std::unique_ptr<CameraSource>(make(&LogWrite));
    };
}

// The camera is borrowed and must outlive the dialog, whose destructor closes the session. A null
// link means no machine scanner: codes then come from the entry alone.
TDlgWebCam::TDlgWebCam(PhotoKind kind, CameraSource& camera, TDispenserTCP* link, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_session(kind, camera)
    , m_link(link)
{
    setObjectName(QStringLiteral("DlgWebCam"));
    setWindowFlag(Qt::Tool, true);
    m_session.error = [](const QString& t) { MensajeError(t); };

    auto* menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* cameraMenu = menu->addMenu(QStringLiteral("Camera"));
    cameraMenu->setObjectName(QStringLiteral("Camera1"));
    OpcionesVideo1 = cameraMenu->addAction(QStringLiteral("Opciones Video"));
    OpcionesVideo1->setObjectName(QStringLiteral("OpcionesVideo1"));
    OpcionesCamara1 = cameraMenu->addAction(QStringLiteral("Opciones Camara"));
    OpcionesCamara1->setObjectName(QStringLiteral("OpcionesCamara1"));

    auto* root = new QVBoxLayout(this);
    root->setMenuBar(menu);
    root->setContentsMargins(14, 0, 6, 6);

    auto* Panel1 = namedWidget<QWidget>(this, "Panel1");
    Panel1->setFixedHeight(65);
    auto* top = new QHBoxLayout(Panel1);
    top->addWidget(namedWidget<QLabel>(Panel1, "Label1", QStringLiteral("Cameras")));
    ComboBox1 = namedWidget<QComboBox>(Panel1, "ComboBox1");
    markDataField(ComboBox1);
    ComboBox1->setMinimumWidth(260);
    top->addWidget(ComboBox1);
    // The code entry is there to take the scanner's keystrokes: it holds the
    // focus and can hardly be seen.
    edtReferencia = namedWidget<QLineEdit>(Panel1, "edtReferencia");
    edtReferencia->setFixedSize(17, 14);
    edtReferencia->setFrame(false);
    edtReferencia->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: #EBEDF6; border: none; }"));
    top->addWidget(edtReferencia);
    top->addStretch();
    auto* saveBox = new QWidget(Panel1);
    auto* saveLayout = new QHBoxLayout(saveBox);
    saveLayout->setContentsMargins(0, 0, 0, 0);
    PGuardar = namedWidget<QWidget>(saveBox, "PGuardar");
    // A one-pixel widget whose visibility marks a save: it follows the session's saveMarkShown and
    // is turned on when a code has been read successfully.
    PGuardar->setFixedSize(1, 1);
    saveLayout->addWidget(PGuardar);
    LCaptura = namedWidget<QPushButton>(saveBox, "LCaptura", QStringLiteral("GUARDAR"));
    saveLayout->addWidget(LCaptura);
    top->addWidget(saveBox);
    Label2 = namedWidget<QPushButton>(Panel1, "Label2", QStringLiteral("CERRAR"));
    top->addWidget(Label2);
    LCaptura->setAutoDefault(false);
    Label2->setAutoDefault(false);
    root->addWidget(Panel1);

    WebCamIMG = namedWidget<QLabel>(this, "WebCamIMG");
    WebCamIMG->setFixedSize(640, 480);
    WebCamIMG->setScaledContents(true);
    WebCamIMG->setStyleSheet(QStringLiteral("QLabel { background: #F0F0F0; }"));
    root->addWidget(WebCamIMG);
    // The width is the picture's 640 plus the side margins of 14 and 6. In height, 65 for the
    // panel, 480 for the picture and 6 below make 551, which leaves 7 for the gap between them;
    // the menu bar's height comes on top.
    setFixedSize(660, 558 + menu->sizeHint().height());

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // At most ten frames a second. The timer starts before FormActivate opens the session;
    // showFrame blanks the picture when there is no frame.
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] { showFrame(m_session.frame()); });
    Timer1->start();

    connect(ComboBox1, &QComboBox::activated, this, [this] {
        if (m_filling)
            return;
        {
            // The inner block ends the hourglass before the list is rebuilt.
            BusyCursor busy;
            m_session.chooseCamera(ComboBox1->currentText());
        }
        fillCameras();
        focusEntry();
    });
    connect(edtReferencia, &QLineEdit::returnPressed, this, [this] {
        const QString code = edtReferencia->text();
        // Cleared before the check, which may show a message, so that the next scan starts in an
        // empty field.
        edtReferencia->clear();
        ComprobarBlister(code);
        focusEntry();
    });
    connect(LCaptura, &QPushButton::clicked, this, &TDlgWebCam::LCaptura1Click);
    connect(Label2, &QPushButton::clicked, this, [this] { reject(); });
    connect(OpcionesVideo1, &QAction::triggered, this, &TDlgWebCam::OpcionesVideo1Click);
    connect(OpcionesCamara1, &QAction::triggered, this, &TDlgWebCam::OpcionesCamara1Click);

    // The scanner reports here while the dialog exists.
    if (m_link) {
        // The handler in place before is kept and put back by the destructor. Dialogs sharing a
        // link must therefore be destroyed in the reverse order of their creation.
        m_previousBarcode = m_link->onGetBarcode;
        QPointer<TDlgWebCam> self(this);
        // The code is copied into the delayed call because the reference ends with the handler.
        // The guarded pointer is tested twice, as the dialog may be gone when the scan arrives or
        // by the time the delayed call runs.
        m_link->onGetBarcode = [self](QObject*, const QString& code) {
            // Inside the machine's receive handler: the check may show a
            // message, so it runs once that handler has returned.
            if (self)
                QTimer::singleShot(0, self.data(), [self, code] {
                    if (self)
                        self->ComprobarBlister(code);
                });
        };
    }
    formCreated();
    // Its own title in every language.
    setWindowTitle(QStringLiteral("WEB Cam"));
    PGuardar->setVisible(m_session.saveMarkShown());
}

TDlgWebCam::~TDlgWebCam()
{
    // Stopped first, so that no tick asks a closed session for a frame.
    Timer1->stop();
    m_session.close();
    if (m_link)
        m_link->onGetBarcode = m_previousBarcode;
}

// Rebuilds the list from the session, so after a change of camera it shows the one the session has
// selected, not simply the one clicked. m_filling makes the combo's handler ignore signals
// meanwhile.
void TDlgWebCam::fillCameras()
{
    m_filling = true;
    ComboBox1->clear();
    ComboBox1->addItems(m_session.cameras());
    ComboBox1->setCurrentIndex(m_session.selected());
    m_filling = false;
}

// Opens the camera and must be called before exec; on false the callers below do not run the
// dialog. The list and the save mark are brought up to date in either case.
bool TDlgWebCam::FormActivate()
{
    bool ok = false;
    {
        BusyCursor busy;
        ok = m_session.open();
    }
    fillCameras();
    PGuardar->setVisible(m_session.saveMarkShown());
    return ok;
}

void TDlgWebCam::showEvent(QShowEvent* event)
{
    TQorvDlgForm::showEvent(event);
    // For a blister the entry takes the focus at once, so a scanner that types its code works
    // without a click.
    if (m_session.kind() == PhotoKind::Blister)
        focusEntry();
}

void TDlgWebCam::focusEntry()
{
    edtReferencia->setFocus(Qt::OtherFocusReason);
}

void TDlgWebCam::showFrame(const QImage& frame)
{
    if (frame.isNull())
        WebCamIMG->clear();
    else
        WebCamIMG->setPixmap(QPixmap::fromImage(frame));
}

void TDlgWebCam::ComprobarBlister(const QString& code)
{
    if (m_session.kind() != PhotoKind::Blister)
        return;
    // The live preview is held during the check; otherwise a tick could replace the saved frame,
    // for instance while a message is open. Starting the timer again leaves that frame on view for
    // a full interval of 100 ms.
    Timer1->stop();
    if (m_session.readCode(code)) {
        // The preview shows the very frame that was saved.
        showFrame(m_session.lastFrame());
        PGuardar->setVisible(true);
    }
    Timer1->start();
}

void TDlgWebCam::LCaptura1Click()
{
    bool written = false;
    {
        BusyCursor busy;
        Timer1->stop();
        written = m_session.capture();
        showFrame(m_session.lastFrame());
        Timer1->start();
    }
    // The dialog closes as accepted even if the photo was not written. This flag carries the
    // failure, so it must be set before accept, and a caller that cares has to check both.
    m_writeFailed = !written;
    focusEntry();
    accept();
}

void TDlgWebCam::OpcionesVideo1Click()
{
    // The formats the running camera offers; the one chosen applies to the
    // stream from now on and is not kept.
    const QList<QSize> sizes = m_session.formats();
    if (sizes.isEmpty())
        return;
    QStringList items;
    for (const QSize& s : sizes)
        items << sizeText(s);
    QInputDialog dlg(this);
    dlg.setObjectName(QStringLiteral("OpcionesVideo"));
    dlg.setWindowTitle(QStringLiteral("Opciones Video"));
    dlg.setLabelText(QStringLiteral("Opciones Video"));
    dlg.setComboBoxItems(items);
    dlg.setTextValue(sizeText(m_session.format()));
    if (dlg.exec() != QDialog::Accepted)
        return;
    // Turns the chosen text back into a position in sizes, which has the same order as items. If
    // the text is not found the index is -1 and the format stays as it is.
    const qsizetype i = items.indexOf(dlg.textValue());
    if (i >= 0)
        m_session.setFormat(sizes.at(i));
    focusEntry();
}

void TDlgWebCam::OpcionesCamara1Click()
{
    // What the camera tells about itself; Linux cameras have no property
    // page of their own to show.
    const QString name = m_session.selectedName();
    if (name.isEmpty())
        return;
    MensajeAviso(name + u'\n' + sizeText(m_session.format()));
    focusEntry();
}

void CapturarFotoBlister(int idPaciente, qint64 idRecarga, TDispenserTCP* link, const CameraSourceFactory& cameras,
                         QWidget* parent)
{
    // An empty factory and one that returns null end the same way: no dialog is shown.
    std::unique_ptr<CameraSource> camera = cameras ? cameras() : nullptr;
    if (!camera)
        return;
    // Declared outside the block below so that it outlives the dialog whose session uses it. It
    // stays null if the database cannot be opened.
    std::unique_ptr<DatabasePhotoLookup> lookup;
    try {
        lookup = std::make_unique<DatabasePhotoLookup>(threadDatabase(DatabaseKind::Main));
    } catch (const DatabaseError& e) {
        // Without the database no code names the load; GUARDAR still works.
        LogWrite(QStringLiteral(": WEBCAM: ") + e.text());
    }
    {
        // The block destroys the dialog, and so closes the session and gives the scanner handler
        // back, before the camera is stopped.
        TDlgWebCam dlg(PhotoKind::Blister, *camera, link, parent);
        dlg.session().expectBlister(idPaciente, idRecarga, lookup.get(), lookup.get());
        if (dlg.FormActivate())
            dlg.exec();
    }
    camera->stop();
}

// Returns true only if the dialog was accepted and the photo written. No camera, a failed opening,
// a cancel and a failed write all give false.
bool CapturarFotoPaciente(const QString& path, TDispenserTCP* link, const CameraSourceFactory& cameras, QWidget* parent)
{
    std::unique_ptr<CameraSource> camera = cameras ? cameras() : nullptr;
    if (!camera)
        return false;
    bool ok = false;
    {
        TDlgWebCam dlg(PhotoKind::Patient, *camera, link, parent);
        dlg.session().expectPatientPhoto(path);
        if (dlg.FormActivate())
            ok = dlg.exec() == QDialog::Accepted && !dlg.writeFailed();
    }
    camera->stop();
    return ok;
}

} // namespace qorv

#include "moc_DlgWebCam.cpp"
