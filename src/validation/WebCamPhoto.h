#pragma once
// What the webcam dialog does, without widgets: the camera list and the
// camera kept in the settings, the code check of a blister photo, and the
// capture written as JPEG. The dialog (validation/ui/DlgWebCam.h) shows the
// preview and forwards its buttons, its hidden code entry and the machine's
// scanner here.
//
// Two kinds of photo: a blister photo, filed under the expected load in the
// photo folder, taken by itself when a code names that load; a patient
// photo, written to the path the caller gives.
#include "validation/BlisterPhotos.h"
#include "validation/CameraSource.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

namespace qorv {

enum class PhotoKind { Blister = 1, Patient = 2 };

// Where the camera name and the country come from: the preferences WebCam
// and Pais in the full edition; section VERSION, keys WEBCAM and PAIS of the
// program's own INI in the console edition.
struct WebCamSettings {
    bool console = false;
    QString camera;
    QString pais = QStringLiteral("0");
    static WebCamSettings read();
    // Stores the camera: in the full edition only when it changed since
    // `original` (then the preferences are saved); in the console edition
    // always.
    static void storeCamera(bool console, const QString& camera, const QString& original);
};

class WebCamSession {
public:
    WebCamSession(PhotoKind kind, CameraSource& camera);

    // A blister photo of this load of this patient; the lookup finds the
    // load a code names.
    void expectBlister(int idPaciente, qint64 idRecarga, PhotoLoadLookup* lookup, const WebPatientFinder* finder);
    // A patient photo written to `path`.
    void expectPatientPhoto(const QString& path);

    std::function<void(const QString&)> error; // MensajeError
    PhotoClock clock = [] { return QDateTime::currentDateTime(); };
    // The folder of blister photos (the installation's own by default).
    std::function<QString()> folder = [] { return blisterPhotoFolder(); };

    PhotoKind kind() const { return m_kind; }
    const WebCamSettings& settings() const { return m_settings; }
    void setSettings(const WebCamSettings& s);

    // ListarCamaras and IniciarVideo of the opening: false (after the
    // message) when there is no camera at all, and the dialog then ends
    // cancelled. The camera of the settings is selected when present;
    // otherwise nothing is selected and nothing streams.
    bool open();
    QStringList cameras() const { return m_cameras; }
    int selected() const { return m_selected; }
    QString selectedName() const { return m_selected >= 0 ? m_cameras.value(m_selected) : QString(); }
    // Another camera chosen (its name as typed or picked).
    void chooseCamera(const QString& name);
    void close();

    // The latest frame for the preview.
    QImage frame() const { return m_camera.frame(); }
    QList<QSize> formats() const { return m_camera.formats(); }
    QSize format() const { return m_camera.format(); }
    bool setFormat(const QSize& size) { return m_camera.setFormat(size); }

    // A code read by the scanner or typed: for a blister photo, the expected
    // load takes a photo (true); any other code shows "NO ES EL BLISTER
    // ESPERADO" and writes nothing. A patient photo ignores codes.
    bool readCode(const QString& code);
    // GuardarCaptura: the frame written to the photo's path, the camera
    // choice stored. False (after the message) when the photo could not be
    // written.
    bool capture();

    QString lastPath() const { return m_lastPath; }
    QImage lastFrame() const { return m_lastFrame; }
    // PGuardar: shown after a photo taken through a code; hidden when a
    // blister photo opens in the Czech Republic (country "11").
    bool saveMarkShown() const { return m_saveMark; }

private:
    void fail(const QString& text);
    void list(const QString& name);
    void startVideo();

    PhotoKind m_kind;
    CameraSource& m_camera;
    WebCamSettings m_settings;
    QString m_original;
    QStringList m_cameras;
    int m_selected = -1;
    int m_idPaciente = 0;
    qint64 m_idRecarga = 0;
    PhotoLoadLookup* m_lookup = nullptr;
    const WebPatientFinder* m_finder = nullptr;
    QString m_patientPath;
    QString m_lastPath;
    QImage m_lastFrame;
    bool m_saveMark = true;
};

} // namespace qorv
