#pragma once
// A camera source for tests: named cameras whose frames are generated (each
// camera its own colour, the frame's number written on it), or no camera
// at all. It records what the dialog asked of it.
#include "validation/CameraSource.h"

#include <QPainter>

namespace qorv::test {

class FakeCamera : public CameraSource {
public:
    explicit FakeCamera(QStringList names = {QStringLiteral("Cam A"), QStringLiteral("Cam B")})
        : m_names(std::move(names))
    {
    }

    QStringList devices() const override { return m_names; }
    bool start(const QString& device) override
    {
        starts << device;
        m_running = m_names.contains(device) ? device : QString();
        return !m_running.isEmpty();
    }
    void stop() override
    {
        ++stops;
        m_running.clear();
    }
    QImage frame() const override
    {
        if (m_running.isEmpty())
            return {};
        ++m_frames;
        QImage img(m_size, QImage::Format_RGB32);
        img.fill(m_running == m_names.value(0) ? QColor(40, 120, 200) : QColor(200, 120, 40));
        QPainter p(&img);
        p.setPen(Qt::white);
        p.drawText(img.rect(), Qt::AlignCenter, m_running + QStringLiteral(" #") + QString::number(m_frames));
        return img;
    }
    QList<QSize> formats() const override
    {
        return m_running.isEmpty() ? QList<QSize>{} : QList<QSize>{{640, 480}, {1280, 720}, {320, 240}};
    }
    QSize format() const override { return m_running.isEmpty() ? QSize() : m_size; }
    bool setFormat(const QSize& size) override
    {
        if (!formats().contains(size))
            return false;
        m_size = size;
        return true;
    }

    QString running() const { return m_running; }
    QStringList starts;
    int stops = 0;

private:
    QStringList m_names;
    QString m_running;
    QSize m_size{640, 480};
    mutable int m_frames = 0;
};

} // namespace qorv::test
