#pragma once
// A video camera as the photo dialog needs it: the names of the cameras, a
// stream started by name, the latest frame at the stream's size and the
// formats the camera offers. The program's source is Qt Multimedia
// (validation/ui/QtCameraSource.h); tests give named cameras with generated
// frames, or none.
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

namespace qorv {

class CameraSource {
public:
    virtual ~CameraSource() = default;
    // The names of the video capture devices.
    virtual QStringList devices() const = 0;
    // Starts streaming from the named device (an empty or unknown name
    // starts nothing); false when it did not start.
    virtual bool start(const QString& device) = 0;
    virtual void stop() = 0;
    // The latest frame at the stream's size; null with no stream.
    virtual QImage frame() const = 0;
    // The frame sizes the running camera offers, and the one it streams.
    virtual QList<QSize> formats() const = 0;
    virtual QSize format() const = 0;
    // Streams at `size` from now on; false when the camera does not offer it.
    virtual bool setFormat(const QSize& size) = 0;
};

} // namespace qorv
