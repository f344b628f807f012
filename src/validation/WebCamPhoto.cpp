/*
 * Takes a photo from a camera and writes it as a JPEG, either of a blister or of a patient. A
 * session loads its settings when constructed; the caller then says what is expected, opens the
 * camera and triggers capture, directly or through readCode, which first checks the scanned code.
 * The selected camera is shared by the preview and by the settings, where capture stores it.
 */
#include "validation/WebCamPhoto.h"

#include "base/IniKey.h"
#include "base/Language.h"
#include "base/Log.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

namespace qorv {

namespace {

IniKey consoleKey(const char* name, const char* def)
{
    return IniKey{IniScope::Own, QStringLiteral("VERSION"), QString::fromLatin1(name), QString::fromLatin1(def)};
}

} // namespace

WebCamSettings WebCamSettings::read()
{
    WebCamSettings s;
    s.console = !EsEjecutablePrincipal();
    // Outside the main executable the values come from the program's own ini; in it they come from
    // Preferences, and stay at their defaults if that is not there.
    if (s.console) {
        s.camera = consoleKey("WEBCAM", "").read();
        s.pais = consoleKey("PAIS", "0").read();
    } else if (Preferences) {
        s.camera = Preferences->WebCam;
        s.pais = Preferences->Pais;
    }
    return s;
}

void WebCamSettings::storeCamera(bool console, const QString& camera, const QString& original)
{
    if (console) {
        consoleKey("WEBCAM", "").write(camera);
        return;
    }
    // Preferences are saved only when the choice differs from the camera the session started with.
    if (camera == original || !Preferences)
        return;
    Preferences->WebCam = camera;
    if (!SavePreferences())
        LogWrite(QStringLiteral(": ERROR: the camera choice was not saved"));
}

WebCamSession::WebCamSession(PhotoKind kind, CameraSource& camera)
    : m_kind(kind)
    , m_camera(camera)
{
    setSettings(WebCamSettings::read());
}

void WebCamSession::setSettings(const WebCamSettings& s)
{
    m_settings = s;
    m_original = s.camera;
    // False only for a blister photo with country "11", until readCode accepts a code. Calling
    // setSettings again works the mark out afresh and drops what readCode had set.
    m_saveMark = !(m_kind == PhotoKind::Blister && s.pais.trimmed() == QLatin1String("11"));
}

// Only the pointers are kept, so lookup and finder have to outlive their use in readCode.
void WebCamSession::expectBlister(int idPaciente, qint64 idRecarga, PhotoLoadLookup* lookup,
                                  const WebPatientFinder* finder)
{
    m_idPaciente = idPaciente;
    m_idRecarga = idRecarga;
    m_lookup = lookup;
    m_finder = finder;
}

void WebCamSession::expectPatientPhoto(const QString& path)
{
    m_patientPath = path;
}

void WebCamSession::fail(const QString& text)
{
    if (error)
        error(text);
    else
        LogWrite(QStringLiteral(": F_ERROR: ") + text);
}

void WebCamSession::list(const QString& name)
{
    m_cameras = m_camera.devices();
    m_selected = m_cameras.isEmpty() ? -1 : 0;
    // A camera of the settings that is gone selects nothing: the preview
    // stays empty until one is picked.
    if (!name.isEmpty() && !m_cameras.isEmpty())
        m_selected = int(m_cameras.indexOf(name));
}

void WebCamSession::startVideo()
{
    // A start that fails shows an empty preview; nothing is said.
    if (!m_camera.start(selectedName()))
        LogWrite(QStringLiteral(": WEBCAM: the camera '%1' did not start").arg(selectedName()));
}

bool WebCamSession::open()
{
    // The camera is stopped before the devices are listed and another may be started.
    m_camera.stop();
    list(m_settings.camera);
    if (m_cameras.isEmpty()) {
        fail(Lng("ERR_WEBCAM_NODISP", "No se ha encontrado ningun dispositivo de video"));
        return false;
    }
    startVideo();
    return true;
}

void WebCamSession::chooseCamera(const QString& name)
{
    m_camera.stop();
    list(name);
    startVideo();
}

void WebCamSession::close()
{
    m_camera.stop();
}

bool WebCamSession::readCode(const QString& code)
{
    if (m_kind != PhotoKind::Blister)
        return false;
    PhotoCodeCheck check;
    if (m_lookup)
        check = checkBlisterPhotoCode(code, m_idPaciente, m_idRecarga, *m_lookup, m_finder);
    if (!check.expected) {
        fail(Lng("ERR_WEBCAM_NO_BLISTERESPERADO", "NO ES EL BLISTER ESPERADO"));
        return false;
    }
    // The result is not passed on: true means the code was accepted, and a photo that could not be
    // written is reported by capture itself.
    capture();
    m_saveMark = true;
    return true;
}

bool WebCamSession::capture()
{
    QString path;
    if (m_kind == PhotoKind::Blister) {
        const QString dir = folder ? folder() : blisterPhotoFolder();
        // Only the last level is made; a folder that cannot be made shows as
        // a photo that cannot be written.
        if (!QFileInfo::exists(dir))
            QDir().mkdir(dir);
        path = newBlisterPhotoPath(dir, m_idRecarga, clock ? clock() : QDateTime::currentDateTime());
    } else {
        path = m_patientPath;
    }
    // Path and frame are kept before the write is tried, so they describe the last attempt even
    // when it failed.
    m_lastPath = path;
    m_lastFrame = m_camera.frame();
    bool written = false;
    if (!m_lastFrame.isNull() && !path.isEmpty()) {
        // The format is given explicitly, so it does not depend on the extension of the path.
        QImageWriter writer(path, "jpeg");
        writer.setQuality(90);
        written = writer.write(m_lastFrame.convertToFormat(QImage::Format_RGB888));
        if (!written)
            LogWrite(QStringLiteral(": WEBCAM: ") + writer.errorString());
    }
    // One message covers a missing frame, an empty path and a failed write; only the last also
    // logs the writer's own error.
    if (!written)
        fail(Lng("ERR_WEBCAM_ERR_SAVE", "Problemas al guardar la imagen ") + QStringLiteral(" : ") + path + u'!');
    // The camera is stored even when the photo failed.
    WebCamSettings::storeCamera(m_settings.console, selectedName(), m_original);
    return written;
}

} // namespace qorv
