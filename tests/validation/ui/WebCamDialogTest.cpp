// The webcam dialog offscreen with a fake camera: the expected label code
// (typed or from the machine's scanner) writes a photo and the dialog stays
// open, another load's code shows the message, GUARDAR, CERRAR, no camera,
// the stream formats, and the scanner given back when the dialog goes.
#include "app/ui/MessageDialogs.h"
#include "machine/DispenserTcp.h"
#include "settings/Preferences.h"
#include "support/ModalHooks.h"
#include "support/data/DataFixture.h"
#include "support/dispenser/SimulatedDispenser.h"
#include "validation/FakeCamera.h"
#include "validation/ui/DlgWebCam.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace qorv::test {
namespace {

// Runs `answer` on each modal window as it shows (not the photo dialog).
class Modals {
public:
    // A timer looks at the active modal window every 10 ms, because exec() blocks the test body
    // while it runs. The photo dialog reaches the callback too when it is the active modal, so
    // callbacks tell windows apart by object name or by cast.
    explicit Modals(std::function<void(QWidget*)> answer)
        : m_answer(std::move(answer))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // A window that stays active is answered once, not on every tick. If a message opens
            // over it and closes again, m_last holds the message by then, so the outer window is
            // handed to the callback a second time.
            if (!modal || !modal->isVisible() || modal == m_last)
                return;
            m_last = modal;
            // The text is stored before the answer runs, since the answer usually closes the
            // message.
            if (auto* e = qobject_cast<TDlgError*>(modal))
                errors << e->Text->text();
            // Answered once this tick is over: an answer that opens another
            // modal window (a message) must not block the next tick.
            QPointer<QWidget> target(modal);
            QTimer::singleShot(0, [this, target] {
                if (target)
                    m_answer(target);
            });
        });
        m_timer.start();
    }
    QStringList errors;

private:
    std::function<void(QWidget*)> m_answer;
    QTimer m_timer;
    // As a QPointer this turns null when the window is destroyed, so a later window allocated at
    // the same address still counts as new.
    QPointer<QWidget> m_last;
};

// Patient 12 has two loads, 345 and 346, so a test can expect one load and present the other's
// code. Photos land under the fixture's temporary folder, and the machine client talks to a
// simulated dispenser.
class WebCamDialogTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the lines below already use its database through dm.
        DataModuleTest::SetUp();
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        insert(QStringLiteral("Paciente"),
               {{QStringLiteral("idPaciente"), 12}, {QStringLiteral("Nombre"), QStringLiteral("ANA")}});
        load345 = addLoad(12, {{QStringLiteral("refRecarga"), 345}});
        load346 = addLoad(12, {{QStringLiteral("refRecarga"), 346}});
        lookup = std::make_unique<DatabasePhotoLookup>(dm->mainDb());
        tcp = std::make_unique<TDispenserTCP>(sim.loopbackConfig());
    }

    void TearDown() override
    {
        // Taken down in reverse: the client and the lookup, which was built on the main database,
        // go before the base fixture ends.
        tcp.reset();
        lookup.reset();
        FreePreferences();
        DataModuleTest::TearDown();
    }

    // The dialog's own closing runs inside exec(): the steps run once it
    // shows there.
    void whileShown(TDlgWebCam& dlg, const std::function<void()>& steps)
    {
        // Call this before exec(), which then runs the steps from its own event loop. The steps
        // are copied into the callback, but the locals they capture by reference must live until
        // exec() returns.
        TDlgWebCam* shown = &dlg;
        whenModalFits(
            QStringLiteral("the photo dialog"), [shown](QWidget* w) { return w == shown; },
            [steps](QWidget*) { steps(); });
    }

    QStringList photos() const
    {
        // Names only, sorted. A folder that does not exist yet gives an empty list, so a test may
        // ask before the first photo.
        return QDir(folder.file(QStringLiteral("Blister_Captures"))).entryList(QDir::Files, QDir::Name);
    }

    void typeCode(TDlgWebCam& dlg, const QString& code)
    {
        QTest::keyClicks(dlg.edtReferencia, code);
        QTest::keyClick(dlg.edtReferencia, Qt::Key_Return);
    }

    qint64 load345 = 0, load346 = 0;
    std::unique_ptr<DatabasePhotoLookup> lookup;
    // Declared before tcp, so it is destroyed after it and the client does not outlive the machine
    // it was configured for.
    SimulatedDispenser sim;
    std::unique_ptr<TDispenserTCP> tcp;
};

TEST_F(WebCamDialogTest, TheExpectedCodeWritesAPhotoAndTheDialogStaysOpen)
{
    FakeCamera cam;
    // A stray message would hold up the nested event loop, so it is closed here; its text stays in
    // errors, which must be empty at the end.
    Modals modals([](QWidget* m) {
        if (m->objectName() != QLatin1String("DlgWebCam"))
            m->close();
    });
    TDlgWebCam dlg(PhotoKind::Blister, cam, tcp.get());
    dlg.session().expectBlister(12, load345, lookup.get(), lookup.get());
    ASSERT_TRUE(dlg.FormActivate());
    bool stayed = false;
    int result = -1;
    whileShown(dlg, [&] {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("WEB Cam"));
        EXPECT_EQ(dlg.ComboBox1->count(), 2);
        // Focus arrives with the window's activation, later on a busy machine.
        waitFor([&] { return QApplication::focusWidget() == dlg.edtReferencia; });
        EXPECT_EQ(QApplication::focusWidget(), dlg.edtReferencia);
        EXPECT_TRUE(waitFor([&] { return !dlg.WebCamIMG->pixmap().isNull(); })) << "the preview follows the camera";
        // The code's digits line up with the fixture: 0012 for patient 12, then 345 for the
        // refRecarga of the expected load.
        typeCode(dlg, QStringLiteral("00123457"));
        EXPECT_EQ(photos().size(), 1);
        EXPECT_TRUE(dlg.edtReferencia->text().isEmpty());
        stayed = dlg.isVisible();
        const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR");
        // The picture is written only when the environment variable names a folder; an ordinary
        // run skips it.
        if (!dir.isEmpty())
            dlg.grab().save(QDir(dir).filePath(QStringLiteral("webcam-dialog.png")));
        // The machine's scanner reports to the dialog too.
        ASSERT_TRUE(tcp->onGetBarcode);
        tcp->onGetBarcode(nullptr, QStringLiteral("00123457"));
        // Unlike the typed code, this one is waited for, so the photo may be written after the
        // handler has returned.
        EXPECT_TRUE(waitFor([&] { return photos().size() == 2; }));
        dlg.Label2->click(); // CERRAR
    });
    result = dlg.exec();
    EXPECT_TRUE(stayed);
    EXPECT_EQ(photos().size(), 2);
    // CERRAR gives Rejected even though two photos were written while the dialog was open.
    EXPECT_EQ(result, int(QDialog::Rejected));
    EXPECT_TRUE(modals.errors.isEmpty()) << modals.errors.join(u'\n').toStdString();
}

TEST_F(WebCamDialogTest, AnotherLoadsCodeShowsTheMessageWritesNothingAndKeepsTheDialog)
{
    FakeCamera cam;
    Modals modals([](QWidget* m) {
        if (auto* e = qobject_cast<TDlgError*>(m))
            e->lblAceptar->click();
    });
    TDlgWebCam dlg(PhotoKind::Blister, cam, tcp.get());
    dlg.session().expectBlister(12, load346, lookup.get(), lookup.get());
    ASSERT_TRUE(dlg.FormActivate());
    bool stayed = false;
    whileShown(dlg, [&] {
        // This is load 345's code while load 346 is expected. The message it raises is accepted by
        // Modals, which lets the steps go on to the second code.
        typeCode(dlg, QStringLiteral("00123457"));
        typeCode(dlg, QStringLiteral("8470001234563"));
        stayed = dlg.isVisible();
        dlg.reject();
    });
    dlg.exec();
    EXPECT_TRUE(stayed);
    // One message per code: the other load's and the thirteen-digit one get the same text.
    EXPECT_EQ(modals.errors,
              (QStringList{QStringLiteral("NO ES EL BLISTER ESPERADO"), QStringLiteral("NO ES EL BLISTER ESPERADO")}));
    EXPECT_TRUE(photos().isEmpty());
}

TEST_F(WebCamDialogTest, GuardarSavesWithoutACodeAndKeepsAChangedCamera)
{
    FakeCamera cam;
    Modals modals([](QWidget* m) {
        if (m->objectName() != QLatin1String("DlgWebCam"))
            m->close();
    });
    TDlgWebCam dlg(PhotoKind::Blister, cam, tcp.get());
    dlg.session().expectBlister(12, load346, lookup.get(), lookup.get());
    ASSERT_TRUE(dlg.FormActivate());
    whileShown(dlg, [&] {
        dlg.ComboBox1->setCurrentIndex(1);
        // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex,
        // so the test emits it by hand.
        emit dlg.ComboBox1->activated(1);
        EXPECT_EQ(cam.running(), QStringLiteral("Cam B"));
        dlg.LCaptura->click();
    });
    // GUARDAR closes the dialog with Accepted, whereas a matching code leaves it open.
    EXPECT_EQ(dlg.exec(), int(QDialog::Accepted));
    EXPECT_EQ(photos().size(), 1);
    // The file name starts with the load's database id padded to five digits, not with its
    // refRecarga: an id of 7 would give "00007_".
    EXPECT_TRUE(photos().first().startsWith(QStringLiteral("%1_").arg(load346, 5, 10, QLatin1Char('0'))));
    // Preferences are loaded again so that the check sees the stored camera rather than a value
    // left in memory.
    ASSERT_TRUE(LoadPreferences());
    EXPECT_EQ(Preferences->WebCam, QStringLiteral("Cam B"));
}

TEST_F(WebCamDialogTest, VideoOptionsChangeTheSizeOfTheNextPhoto)
{
    FakeCamera cam;
    TDlgWebCam dlg(PhotoKind::Blister, cam, tcp.get());
    dlg.session().expectBlister(12, load345, lookup.get(), lookup.get());
    ASSERT_TRUE(dlg.FormActivate());
    Modals modals([](QWidget* m) {
        if (auto* input = qobject_cast<QInputDialog*>(m)) {
            EXPECT_EQ(
                input->comboBoxItems(),
                (QStringList{QStringLiteral("640 x 480"), QStringLiteral("1280 x 720"), QStringLiteral("320 x 240")}));
            // Picks the last of the three formats, so a photo that kept the first one, 640 x 480,
            // would fail the size check.
            input->setTextValue(QStringLiteral("320 x 240"));
            input->accept();
        } else if (m->objectName() != QLatin1String("DlgWebCam")) {
            m->close();
        }
    });
    whileShown(dlg, [&] {
        dlg.OpcionesVideo1->trigger();
        typeCode(dlg, QStringLiteral("00123457"));
        dlg.reject();
    });
    dlg.exec();
    ASSERT_EQ(photos().size(), 1);
    // The size is read from the written file itself, not from the preview.
    EXPECT_EQ(QImageReader(QDir(folder.file(QStringLiteral("Blister_Captures"))).filePath(photos().first())).size(),
              QSize(320, 240));
}

TEST_F(WebCamDialogTest, TheScannerGoesBackToItsOwnerAndAPatientPhotoIgnoresIt)
{
    QStringList before;
    // Stands for an owner that had the scanner before the dialog opened; it records whatever
    // reaches it.
    tcp->onGetBarcode = [&](QObject*, const QString& code) { before << code; };
    FakeCamera cam;
    const QString path = folder.file(QStringLiteral("FOTOPaciente3.JPG"));
    bool gotIt = false;
    {
        // The inner block ends the dialog's life before the checks below, as its destruction is
        // what gives the handler back.
        TDlgWebCam dlg(PhotoKind::Patient, cam, tcp.get());
        dlg.session().expectPatientPhoto(path);
        ASSERT_TRUE(dlg.FormActivate());
        tcp->onGetBarcode(nullptr, QStringLiteral("00123457"));
        // Lets queued work run, so a code passed on late or a photo written late would still be
        // noticed.
        flushEvents();
        gotIt = !before.isEmpty();
    }
    EXPECT_FALSE(gotIt) << "the dialog had the scanner";
    EXPECT_FALSE(QFile::exists(path)) << "a patient photo ignores codes";
    ASSERT_TRUE(tcp->onGetBarcode);
    tcp->onGetBarcode(nullptr, QStringLiteral("X"));
    // Exactly one entry: the code sent during the dialog never arrived, and the one sent
    // afterwards did.
    EXPECT_EQ(before, QStringList{QStringLiteral("X")});
}

TEST_F(WebCamDialogTest, ThePatientPhotoRoutineReportsWhatHappened)
{
    const QString path = folder.file(QStringLiteral("FOTOPaciente3.JPG"));
    struct Case {
        const char* why;
        QStringList cameras;
        const char* button; // pressed once the dialog shows; null: none shows
        QString path;
        bool ok;
        QStringList errors;
    };
    // The folder "none" is not created, so saving there fails and the routine has to report it.
    const QString badPath = folder.file(QStringLiteral("none/FOTOPaciente3.JPG"));
    const Case cases[] = {
        {"GUARDAR", {QStringLiteral("Cam A")}, "LCaptura", path, true, {}},
        {"CERRAR", {QStringLiteral("Cam A")}, "Label2", path, false, {}},
        {"no camera", {}, nullptr, path, false, {QStringLiteral("No se ha encontrado ningun dispositivo de video")}},
        {"not written",
         {QStringLiteral("Cam A")},
         "LCaptura",
         badPath,
         false,
         {QStringLiteral("Problemas al guardar la imagen  : ") + badPath + u'!'}},
    };
    for (const Case& c : cases) {
        // The cases share this path, so a photo left by GUARDAR would spoil the later checks that
        // no file exists.
        QFile::remove(path);
        Modals modals([&c](QWidget* m) {
            if (m->objectName() == QLatin1String("DlgWebCam") && c.button)
                m->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
            else if (auto* e = qobject_cast<TDlgError*>(m))
                e->lblAceptar->click();
        });
        const QStringList names = c.cameras;
        // The routine gets a factory and owns the camera it makes. An empty list of names stands
        // for a machine with no camera.
        const bool ok = CapturarFotoPaciente(
            c.path, tcp.get(), [names] { return std::unique_ptr<CameraSource>(std::make_unique<FakeCamera>(names)); });
        EXPECT_EQ(ok, c.ok) << c.why;
        EXPECT_EQ(modals.errors, c.errors) << c.why;
        EXPECT_EQ(QFile::exists(path), c.ok) << c.why;
    }
}

// The camera lives in a module loaded when a photo dialog first asks for a
// camera: a module that is missing, not a library, or without the camera's
// entry makes no camera, and the pharmacist is told why.
TEST_F(WebCamDialogTest, ACameraModuleThatCannotBeLoadedMakesNoCameraAndSaysWhy)
{
    QFile notALibrary(folder.file(QStringLiteral("NotALibrary.so")));
    ASSERT_TRUE(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("not a library");
    notALibrary.close();
    // In order: a file that does not exist, a text file with a library's name, and a real library
    // that lacks the camera's entry.
    const QString cases[] = {folder.file(QStringLiteral("QorvCamera.so")), notALibrary.fileName(),
                             QStringLiteral("libz.so.1")};
    for (const QString& path : cases) {
        Modals modals([](QWidget* m) {
            if (auto* e = qobject_cast<TDlgError*>(m))
                e->lblAceptar->click();
        });
        // The first call returns a factory; calling that factory is what must give null.
        EXPECT_EQ(cameraModuleSources(path)(), nullptr) << path.toStdString();
        // Stops the test here on a wrong count, because first() below needs a non-empty list.
        ASSERT_EQ(modals.errors.size(), 1) << path.toStdString();
        EXPECT_TRUE(modals.errors.first().startsWith(QStringLiteral("NO SE PUEDE USAR LA CAMARA")))
            << modals.errors.first().toStdString();
        EXPECT_TRUE(modals.errors.first().contains(path)) << modals.errors.first().toStdString();
    }
}

} // namespace
} // namespace qorv::test
