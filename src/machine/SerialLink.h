#pragma once
// The serial port of the reminder and compliance devices, as the drivers use
// it: open by name, raw bytes out, bytes in with a bounded wait. The program
// opens real ports only through makeSerialLink().
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace qorv {

class SerialLink {
public:
    virtual ~SerialLink() = default;
    // 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control. False
    // with the reason in *error (the port and what the system said).
    virtual bool open(const QString& name, QString* error) = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    // False when the bytes could not be handed to the device (port lost).
    virtual bool write(const QByteArray& bytes) = 0;
    // What arrives within `timeoutMs` (empty when nothing came); returns as
    // soon as anything is there.
    virtual QByteArray read(int timeoutMs) = 0;
    virtual void purgeInput() = 0;
};

// Appends to `got` what the device sends at once (until a pause of 20 ms).
// False when it is still sending past `maxBytes` or `maxMs`: a device that
// never stops is no answer, and cannot hold the program.
bool readBurst(SerialLink& link, QByteArray& got, int maxBytes, int maxMs);

std::unique_ptr<SerialLink> makeSerialLink();
// The serial ports of this workstation, by name (only those of
// QORV_SERIAL_PORTS when that is set).
QStringList SerialPortNames();

} // namespace qorv
