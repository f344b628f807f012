// libFuzzer target: the bytes a machine sends, cut into reads as TCP may
// deliver them (the first byte sets the size of each read), split into
// messages and handled as the dispenser link handles them.
#include "base/Cp1252.h"
#include "machine/Dispenser.h"
#include "machine/DispenserOrders.h"
#include "machine/DispenserReceiveBuffer.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    qorv::TDispenser machine;
    machine.setSoftVersion(4.9);
    machine.OnSendMessage = [](const QString&) {};
    machine.EnableDiscount = true;
    qorv::DispenserReceiveBuffer buffer;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        for (const QByteArray& frame : buffer.feed(bytes.mid(at, piece))) {
            // Every message ends with its terminator.
            if (!frame.endsWith('|'))
                std::abort();
            const QString message = qorv::fromCp1252(frame);
            (void)qorv::dispenserDecodedForLog(message);
            machine.GetMessage(message);
        }
        if (buffer.pendingSize() > qorv::DispenserReceiveBuffer::kMaxPending)
            std::abort();
    }
    return 0;
}
