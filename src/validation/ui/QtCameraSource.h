#pragma once
// The program's camera source: the video inputs Qt Multimedia finds, one
// camera streaming into a video sink that keeps the latest frame. It is
// built into the camera module (CameraModule.h), not the program.
#include "validation/ui/CameraModule.h"

#include <QObject>

#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoSink;

namespace qorv {

class QtCameraSource : public QObject, public CameraSource {
    Q_OBJECT
public:
    explicit QtCameraSource(CameraLog log, QObject* parent = nullptr);
    ~QtCameraSource() override;

    QStringList devices() const override;
    bool start(const QString& device) override;
    void stop() override;
    QImage frame() const override;
    QList<QSize> formats() const override;
    QSize format() const override;
    bool setFormat(const QSize& size) override;

private:
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QVideoSink> m_sink;
    std::unique_ptr<QCamera> m_camera;
    QImage m_latest;
    CameraLog m_log;
};

} // namespace qorv
