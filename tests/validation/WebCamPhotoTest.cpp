// The webcam dialog's logic with a fake camera: the camera list and the
// camera of the settings, a code naming the expected load (a photo, the
// session goes on) or not (the message, nothing written), the patient photo,
// a photo that cannot be written, and where the camera choice is kept in
// each edition.
#include "validation/WebCamPhoto.h"

#include "base/IniKey.h"
#include "base/ProgramFolder.h"
#include "settings/Preferences.h"
#include "support/data/DataFixture.h"
#include "validation/FakeCamera.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// The key in the program's own INI where the console edition keeps its camera. The full edition's
// test reads the same key to show that a capture leaves it empty.
IniKey consoleCamera()
{
    return IniKey{IniScope::Own, QStringLiteral("VERSION"), QStringLiteral("WEBCAM"), QString()};
}

class WebCamPhotoTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first: it creates dm, whose connection the preferences, the rows
        // and the photo lookup below are all built on.
        DataModuleTest::SetUp();
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        insert(QStringLiteral("Paciente"),
               {{QStringLiteral("idPaciente"), 12}, {QStringLiteral("Nombre"), QStringLiteral("ANA")}});
        // The scanned codes carry the reference, 345 or 346, while the session is told the
        // expected load by the id that addLoad returns.
        load345 = addLoad(12, {{QStringLiteral("refRecarga"), 345}});
        load346 = addLoad(12, {{QStringLiteral("refRecarga"), 346}});
        lookup = std::make_unique<DatabasePhotoLookup>(dm->mainDb());
    }

    void TearDown() override
    {
        // The lookup was built on dm's database, so it goes before the base fixture takes that
        // down.
        lookup.reset();
        FreePreferences();
        setExecutableNameOverride(QString());
        DataModuleTest::TearDown();
    }

    // Builds a session for patient 12 that is ready to open. The stored settings are read first
    // and only the camera is replaced, so an empty setting means that no camera was kept. The
    // session works on cam and on the fixture's lookup, so both must outlive it.
    std::unique_ptr<WebCamSession> blister(qint64 expected, FakeCamera& cam, const QString& setting = {})
    {
        auto s = std::make_unique<WebCamSession>(PhotoKind::Blister, cam);
        WebCamSettings st = WebCamSettings::read();
        st.camera = setting;
        s->setSettings(st);
        s->expectBlister(12, expected, lookup.get(), lookup.get());
        s->error = [this](const QString& t) { messages << t; };
        // 00:01:40 is 60 + 40 = 100 seconds after midnight, the 100 in the photo's name. The clock
        // stands still, so two captures in one test fall in the same second.
        s->clock = [] { return QDateTime(QDate(2014, 1, 1), QTime(0, 1, 40), Qt::LocalTime); };
        return s;
    }

    // QDir lists nothing for a folder that does not exist, so an empty result means no photo
    // whether or not the session has created the folder.
    QStringList photos() const
    {
        return QDir(QDir(folder.path()).filePath(QStringLiteral("Blister_Captures")))
            .entryList(QDir::Files, QDir::Name);
    }

    qint64 load345 = 0, load346 = 0;
    std::unique_ptr<DatabasePhotoLookup> lookup;
    QStringList messages;
};

TEST_F(WebCamPhotoTest, TheExpectedCodeWritesAPhotoAndTheSessionGoesOn)
{
    FakeCamera cam;
    auto s = blister(load345, cam);
    ASSERT_TRUE(s->open());
    EXPECT_EQ(s->cameras(), (QStringList{QStringLiteral("Cam A"), QStringLiteral("Cam B")}));
    EXPECT_EQ(s->selectedName(), QStringLiteral("Cam A")) << "no camera kept: the first";
    // The code is patient 0012, load 345 and check digit 7: 3*1 + 2 + 3*3 + 4 + 3*5 = 33, and 33 +
    // 7 is a multiple of ten.
    ASSERT_TRUE(s->readCode(QStringLiteral("00123457")));
    const QString name = QStringLiteral("%1_100.jpg").arg(load345, 5, 10, QLatin1Char('0'));
    EXPECT_EQ(photos(), QStringList{name});
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    // A JPEG at the stream's size, not the preview's.
    ASSERT_TRUE(cam.setFormat(QSize(1280, 720)));
    ASSERT_TRUE(s->readCode(QStringLiteral("00123457")));
    ASSERT_EQ(photos().size(), 2) << "the second photo of that second keeps the first";
    QImageReader reader(s->lastPath());
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size(), QSize(1280, 720));
    EXPECT_TRUE(s->saveMarkShown());
}

TEST_F(WebCamPhotoTest, AnotherLoadsCodeOrNoLoadShowsTheMessageAndWritesNothing)
{
    FakeCamera cam;
    auto s = blister(load346, cam);
    ASSERT_TRUE(s->open());
    const char* codes[] = {"00123457" /* load 345, not 346 */, "00123458" /* check digit */, "8470001234563",
                           "00133453" /* patient 13 */, "345"};
    for (const char* code : codes) {
        // Cleared for each code, so that the comparison below proves one message per refused code
        // and not a growing list.
        messages.clear();
        EXPECT_FALSE(s->readCode(QString::fromLatin1(code))) << code;
        EXPECT_EQ(messages, QStringList{QStringLiteral("NO ES EL BLISTER ESPERADO")}) << code;
    }
    EXPECT_TRUE(photos().isEmpty());
}

TEST_F(WebCamPhotoTest, NoCameraSaysSoAndTheOpeningFails)
{
    FakeCamera none(QStringList{});
    auto s = blister(load345, none);
    EXPECT_FALSE(s->open());
    EXPECT_EQ(messages, QStringList{QStringLiteral("No se ha encontrado ningun dispositivo de video")});
    EXPECT_TRUE(none.starts.isEmpty());
}

TEST_F(WebCamPhotoTest, TheCameraOfTheSettingsOrNoneWhenItIsGone)
{
    FakeCamera cam;
    auto kept = blister(load345, cam, QStringLiteral("Cam B"));
    ASSERT_TRUE(kept->open());
    EXPECT_EQ(kept->selectedName(), QStringLiteral("Cam B"));
    EXPECT_EQ(cam.running(), QStringLiteral("Cam B"));

    FakeCamera other;
    auto gone = blister(load345, other, QStringLiteral("Cam Z"));
    ASSERT_TRUE(gone->open());
    // Unlike a machine without any camera, a kept camera that is gone lets the session open with
    // nothing selected, until chooseCamera starts one.
    EXPECT_EQ(gone->selected(), -1);
    EXPECT_TRUE(other.running().isEmpty());
    EXPECT_TRUE(gone->frame().isNull()) << "an empty preview, no message";
    EXPECT_TRUE(messages.isEmpty());
    gone->chooseCamera(QStringLiteral("Cam A"));
    EXPECT_EQ(other.running(), QStringLiteral("Cam A"));
    EXPECT_FALSE(gone->frame().isNull());
}

TEST_F(WebCamPhotoTest, APatientPhotoGoesToItsPathAndIgnoresCodes)
{
    FakeCamera cam;
    WebCamSession s(PhotoKind::Patient, cam);
    s.error = [this](const QString& t) { messages << t; };
    const QString path = folder.file(QStringLiteral("FOTOPaciente3.JPG"));
    s.expectPatientPhoto(path);
    ASSERT_TRUE(s.open());
    // A patient session refuses even a well-formed blister code, without a message and without a
    // file; the photo is written by capture alone.
    EXPECT_FALSE(s.readCode(QStringLiteral("00123457")));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(s.capture());
    EXPECT_EQ(QImageReader(path).format(), QByteArray("jpeg"));
    EXPECT_TRUE(photos().isEmpty()) << "never into the blister photo folder";
}

TEST_F(WebCamPhotoTest, APhotoThatCannotBeWrittenSaysWhereAndReportsFalse)
{
    FakeCamera cam;
    WebCamSession s(PhotoKind::Patient, cam);
    s.error = [this](const QString& t) { messages << t; };
    const QString path = folder.file(QStringLiteral("no/such/folder/FOTOPaciente3.JPG"));
    s.expectPatientPhoto(path);
    ASSERT_TRUE(s.open());
    EXPECT_FALSE(s.capture());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Problemas al guardar la imagen  : ") + path + u'!'});
}

TEST_F(WebCamPhotoTest, TheFullEditionSavesTheCameraOnlyWhenItChanged)
{
    // The stored preference and the session's camera start out equal, which is the case where a
    // capture must not save the preferences.
    Preferences->WebCam = QStringLiteral("Cam B");
    ASSERT_TRUE(SavePreferences());
    FakeCamera cam;
    auto s = blister(load345, cam, QStringLiteral("Cam B"));
    ASSERT_TRUE(s->open());
    // An unsaved change elsewhere shows whether the preferences were saved.
    Preferences->HDMIDir = QStringLiteral("/marca");
    ASSERT_TRUE(s->readCode(QStringLiteral("00123457")));
    // Loading again replaces what is in memory with what is stored, so the marker would survive
    // here only if the capture had saved the preferences.
    ASSERT_TRUE(LoadPreferences());
    EXPECT_NE(Preferences->HDMIDir, QStringLiteral("/marca")) << "the camera did not change: nothing saved";

    s->chooseCamera(QStringLiteral("Cam A"));
    Preferences->HDMIDir = QStringLiteral("/marca");
    ASSERT_TRUE(s->capture());
    ASSERT_TRUE(LoadPreferences());
    EXPECT_EQ(Preferences->WebCam, QStringLiteral("Cam A"));
    EXPECT_EQ(consoleCamera().read(), QString()) << "the console's key is not the full edition's";
}

TEST_F(WebCamPhotoTest, TheConsoleEditionWritesItsCameraAtEveryCapture)
{
    // The name has to be set before the session is constructed, because the constructor already
    // reads the settings of the edition that the program name selects. TearDown resets it.
    setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
    ASSERT_TRUE(consoleCamera().write(QStringLiteral("Cam B")));
    Preferences->WebCam = QStringLiteral("Cam A");
    FakeCamera cam;
    // Built without the blister helper, which would replace the camera read from the INI with its
    // own argument.
    auto s = std::make_unique<WebCamSession>(PhotoKind::Blister, cam);
    EXPECT_TRUE(s->settings().console);
    EXPECT_EQ(s->settings().camera, QStringLiteral("Cam B")) << "read from the console's own INI";
    s->expectBlister(12, load345, lookup.get(), lookup.get());
    ASSERT_TRUE(s->open());
    EXPECT_EQ(s->selectedName(), QStringLiteral("Cam B"));
    // Someone else wrote the key meanwhile: the capture writes it again.
    ASSERT_TRUE(consoleCamera().write(QStringLiteral("otra")));
    ASSERT_TRUE(s->capture());
    EXPECT_EQ(consoleCamera().read(), QStringLiteral("Cam B"));
}

TEST_F(WebCamPhotoTest, TheCzechSaveMarkWaitsForARecognisedBlister)
{
    FakeCamera cam;
    auto s = blister(load345, cam);
    WebCamSettings st = s->settings();
    st.pais = QStringLiteral("11");
    s->setSettings(st);
    // With this country the mark stays hidden before any blister is recognised; the accepted code
    // below is what turns it on.
    EXPECT_FALSE(s->saveMarkShown());
    ASSERT_TRUE(s->open());
    ASSERT_TRUE(s->readCode(QStringLiteral("00123457")));
    EXPECT_TRUE(s->saveMarkShown());
}

} // namespace
} // namespace qorv::test
