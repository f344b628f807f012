/*
 * Streams one camera at a time through a capture session into a sink, whose handler keeps the
 * newest usable frame for frame() to return. The session and sink last as long as the object,
 * while start and stop create and destroy the camera. Without a camera, formats() is empty,
 * format() is an invalid size and setFormat() fails.
 */
#include "validation/ui/QtCameraSource.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

namespace qorv {

QtCameraSource::QtCameraSource(CameraLog log, QObject* parent)
    : QObject(parent)
    , m_session(std::make_unique<QMediaCaptureSession>())
    , m_sink(std::make_unique<QVideoSink>())
    , m_log(log)
{
    m_session->setVideoSink(m_sink.get());
    connect(m_sink.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) {
        // Only the latest frame is kept; the dialog takes it when it needs it.
        const QImage img = f.toImage();
        // A frame that cannot be converted leaves the previous picture in place.
        if (!img.isNull())
            m_latest = img;
    });
}

QtCameraSource::~QtCameraSource()
{
    stop();
}

QStringList QtCameraSource::devices() const
{
    QStringList names;
    for (const QCameraDevice& d : QMediaDevices::videoInputs())
        names << d.description();
    return names;
}

bool QtCameraSource::start(const QString& device)
{
    // Done before the name is checked, so a failed start also leaves the previous camera stopped.
    stop();
    if (device.isEmpty())
        return false;
    for (const QCameraDevice& d : QMediaDevices::videoInputs()) {
        // Cameras are matched by description; if two share one, the first is used.
        if (d.description() != device)
            continue;
        m_camera = std::make_unique<QCamera>(d);
        connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
            if (m_log)
                m_log(QStringLiteral(": WEBCAM: ") + text);
        });
        m_session->setCamera(m_camera.get());
        m_camera->start();
        // Starting may finish later, so a camera not yet active counts as started unless it
        // already reports an error. Later errors reach the log.
        return m_camera->isActive() || m_camera->error() == QCamera::NoError;
    }
    return false;
}

void QtCameraSource::stop()
{
    if (m_camera) {
        m_camera->stop();
        // The session lets go of the camera before it is destroyed.
        m_session->setCamera(nullptr);
        m_camera.reset();
    }
    // Keeps frame() from returning the last camera's picture.
    m_latest = QImage();
}

QImage QtCameraSource::frame() const
{
    return m_latest;
}

QList<QSize> QtCameraSource::formats() const
{
    QList<QSize> sizes;
    if (!m_camera)
        return sizes;
    // Formats may differ only in pixel format or frame rate, so each resolution is listed once.
    for (const QCameraFormat& f : m_camera->cameraDevice().videoFormats())
        if (!sizes.contains(f.resolution()))
            sizes << f.resolution();
    return sizes;
}

QSize QtCameraSource::format() const
{
    if (!m_camera)
        return {};
    // A real frame's size wins over the configured one.
    if (!m_latest.isNull())
        return m_latest.size();
    return m_camera->cameraFormat().resolution();
}

bool QtCameraSource::setFormat(const QSize& size)
{
    if (!m_camera)
        return false;
    for (const QCameraFormat& f : m_camera->cameraDevice().videoFormats()) {
        if (f.resolution() == size) {
            m_camera->setCameraFormat(f);
            return true;
        }
    }
    return false;
}

} // namespace qorv

// C linkage keeps the symbol name plain for lookup by name. The object has no parent, so the
// caller owns it.
extern "C" Q_DECL_EXPORT qorv::CameraSource* qorvCameraSource(qorv::CameraLog log)
{
    return new qorv::QtCameraSource(log);
}

#include "moc_QtCameraSource.cpp"
