#pragma once
// The webcam dialog: the live preview of the chosen camera, the camera
// list, a nearly invisible code entry that keeps the focus (the blister
// label's code is scanned or typed into it and ended by Enter), "GUARDAR"
// and "CERRAR", and the menu "Camera" with the stream formats. While it
// exists the machine's scanner reports to it; the previous receiver gets the
// scanner back when it goes. Its logic is validation/WebCamPhoto.h.
#include "app/ui/QorvForm.h"
#include "machine/Dosis.h"
#include "validation/WebCamPhoto.h"

#include <QPointer>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QTimer;
class QWidget;
class QAction;

namespace qorv {

class TDispenserTCP;

// Makes the camera source a dialog uses (Qt Multimedia in the program).
using CameraSourceFactory = std::function<std::unique_ptr<CameraSource>()>;
// The program's cameras: the camera module beside the executable
// (QorvCamera.so, Qt Multimedia and the sound libraries it brings), loaded
// when a photo dialog first asks for a camera rather than at every start.
CameraSourceFactory qtCameraSources();
// The same from the module at `path`. A module that cannot be loaded makes
// no camera, and the pharmacist is told why.
CameraSourceFactory cameraModuleSources(const QString& path);

class TDlgWebCam : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgWebCam(PhotoKind kind, CameraSource& camera, TDispenserTCP* link, QWidget* parent = nullptr);
    ~TDlgWebCam() override;

    WebCamSession& session() { return m_session; }
    // Lists the cameras and starts the kept one; false (after the message)
    // when there is none: the dialog then ends cancelled without showing.
    bool FormActivate();
    // A code from the hidden entry or the machine's scanner.
    void ComprobarBlister(const QString& code);
    // True when the last capture could not be written.
    bool writeFailed() const { return m_writeFailed; }

    QLabel* WebCamIMG;
    QComboBox* ComboBox1;
    QLineEdit* edtReferencia;
    QPushButton* LCaptura; // GUARDAR
    QPushButton* Label2; // CERRAR
    QWidget* PGuardar;
    QAction* OpcionesVideo1;
    QAction* OpcionesCamara1;
    QTimer* Timer1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillCameras();
    void showFrame(const QImage& frame);
    void focusEntry();
    void LCaptura1Click();
    void OpcionesVideo1Click();
    void OpcionesCamara1Click();

    WebCamSession m_session;
    QPointer<TDispenserTCP> m_link;
    TOnGETBarcode m_previousBarcode;
    bool m_filling = false;
    bool m_writeFailed = false;
};

// The blister photo of load `idRecarga` of patient `idPaciente`: the dialog
// shown modally; it takes a photo each time the load's code is read.
void CapturarFotoBlister(int idPaciente, qint64 idRecarga, TDispenserTCP* link, const CameraSourceFactory& cameras,
                         QWidget* parent = nullptr);
// A patient photo written to `path`: false when the dialog was closed
// without "GUARDAR", there was no camera, or the photo could not be written.
bool CapturarFotoPaciente(const QString& path, TDispenserTCP* link, const CameraSourceFactory& cameras,
                          QWidget* parent = nullptr);

} // namespace qorv
