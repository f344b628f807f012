/*
 * Carries the serial link over QSerialPort with blocking calls, and lists the port names a device
 * search may try. A new link starts closed, and reads and writes give up at once until open has
 * succeeded. The burst reader uses only the link's read, so it works with any SerialLink.
 */
#include "machine/SerialLink.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QSerialPortInfo>

namespace qorv {

namespace {

class QtSerialLink final : public SerialLink {
public:
    bool open(const QString& name, QString* error) override
    {
        // QSerialPort refuses to open a port that is already open, so closing first lets one link
        // be reused for another name.
        m_port.close();
        m_port.setPortName(name);
        if (!m_port.open(QIODevice::ReadWrite)) {
            if (error)
                *error = name + QStringLiteral(": ") + m_port.errorString();
            return false;
        }
        m_port.setBaudRate(QSerialPort::Baud9600);
        m_port.setDataBits(QSerialPort::Data8);
        m_port.setParity(QSerialPort::NoParity);
        m_port.setStopBits(QSerialPort::OneStop);
        m_port.setFlowControl(QSerialPort::NoFlowControl);
        m_port.setReadBufferSize(4096);
        return true;
    }
    bool isOpen() const override { return m_port.isOpen(); }
    void close() override { m_port.close(); }
    bool write(const QByteArray& bytes) override
    {
        if (!m_port.isOpen())
            return false;
        // A read that timed out leaves its error set, which would make the final check report a
        // good write as failed.
        m_port.clearError();
        if (m_port.write(bytes) != bytes.size())
            return false;
        // write() only queues the bytes. The 2000 ms limit applies to each wait, not to the whole
        // transfer.
        while (m_port.bytesToWrite() > 0)
            if (!m_port.waitForBytesWritten(2000))
                return false;
        return m_port.error() == QSerialPort::NoError;
    }
    QByteArray read(int timeoutMs) override
    {
        if (!m_port.isOpen())
            return {};
        // Waits only when nothing is buffered; otherwise it would hold back bytes already here
        // until more came.
        if (m_port.bytesAvailable() == 0)
            m_port.waitForReadyRead(timeoutMs);
        return m_port.readAll();
    }
    void purgeInput() override
    {
        if (!m_port.isOpen())
            return;
        m_port.clear(QSerialPort::Input);
        m_port.readAll();
    }

private:
    QSerialPort m_port;
};

} // namespace

bool readBurst(SerialLink& link, QByteArray& got, int maxBytes, int maxMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Checked before each read, so got can end up longer than maxBytes by one chunk. Bytes the
        // caller left in got count too.
        if (got.size() > maxBytes || clock.elapsed() >= maxMs)
            return false;
        const QByteArray more = link.read(20);
        // A silent device also ends here with true, so the caller must look at got itself.
        if (more.isEmpty())
            return true;
        got += more;
    }
}

std::unique_ptr<SerialLink> makeSerialLink()
{
    return std::make_unique<QtSerialLink>();
}

QStringList SerialPortNames()
{
    // QORV_SERIAL_PORTS, when set, is the whole list a search may try
    // (comma-separated; empty: none). The tests set it empty so that a
    // device search never writes to the machine's own serial ports.
    if (qEnvironmentVariableIsSet("QORV_SERIAL_PORTS"))
        return qEnvironmentVariable("QORV_SERIAL_PORTS").split(u',', Qt::SkipEmptyParts);
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names << info.portName();
    return names;
}

} // namespace qorv
