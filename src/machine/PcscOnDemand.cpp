// pcsclite is loaded when a card reader is first opened, not when the
// program starts (base/OnDemandLibrary.h). While it cannot be loaded no
// context can be made: the reader cannot be opened, as without the pcscd
// service, and the log says why.
#include "base/OnDemandLibrary.h"

#include <PCSC/winscard.h>

namespace {

// Defines the pcsclite functions under their own names, so that callers written against
// winscard.h, such as the reader channel, link to these and need no change. Each one fetches the
// shared table of pointers through pcsc() and forwards its arguments untouched, or answers
// SCARD_E_NO_SERVICE when the table is not loaded. The decltype fields take their signatures from
// the header, so a forwarding call that disagrees with it does not compile.
struct Pcsc {
    decltype(&::SCardEstablishContext) establishContext = nullptr;
    decltype(&::SCardReleaseContext) releaseContext = nullptr;
    decltype(&::SCardListReaders) listReaders = nullptr;
    decltype(&::SCardConnect) connect = nullptr;
    decltype(&::SCardDisconnect) disconnect = nullptr;
    decltype(&::SCardStatus) status = nullptr;
    decltype(&::SCardTransmit) transmit = nullptr;
    bool loaded = false;
};

const Pcsc& pcsc()
{
    // Each name is paired by hand with its field; a function added below needs a field, a line
    // here and its own forwarder.
    return qorv::onDemandTable<Pcsc>(qorv::ondemand::kPcsc, [](qorv::LibraryBinder& bind, Pcsc& f) {
        bind("SCardEstablishContext", f.establishContext);
        bind("SCardReleaseContext", f.releaseContext);
        bind("SCardListReaders", f.listReaders);
        bind("SCardConnect", f.connect);
        bind("SCardDisconnect", f.disconnect);
        bind("SCardStatus", f.status);
        bind("SCardTransmit", f.transmit);
    });
}

} // namespace

extern "C" {

// The protocol headers of each exchange, as pcsclite defines them.
const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
// SCARD_PCI_T1 in winscard.h is the address of this object, as SCARD_PCI_T0 is of the one above.
// Being data, they cannot be forwarded like a call and have to exist at link time.
const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};

// The first call a channel's open() makes. Without the library the context is left unwritten, and
// open() turns the error into CAN_NOT_OPEN_READER.
LONG SCardEstablishContext(DWORD scope, LPCVOID reserved1, LPCVOID reserved2, LPSCARDCONTEXT context)
{
    return pcsc().loaded ? pcsc().establishContext(scope, reserved1, reserved2, context) : SCARD_E_NO_SERVICE;
}

LONG SCardReleaseContext(SCARDCONTEXT context)
{
    return pcsc().loaded ? pcsc().releaseContext(context) : SCARD_E_NO_SERVICE;
}

LONG SCardListReaders(SCARDCONTEXT context, LPCSTR groups, LPSTR readers, LPDWORD length)
{
    return pcsc().loaded ? pcsc().listReaders(context, groups, readers, length) : SCARD_E_NO_SERVICE;
}

LONG SCardConnect(SCARDCONTEXT context, LPCSTR reader, DWORD shareMode, DWORD protocols, LPSCARDHANDLE card,
                  LPDWORD activeProtocol)
{
    return pcsc().loaded ? pcsc().connect(context, reader, shareMode, protocols, card, activeProtocol)
                         : SCARD_E_NO_SERVICE;
}

LONG SCardDisconnect(SCARDHANDLE card, DWORD disposition)
{
    return pcsc().loaded ? pcsc().disconnect(card, disposition) : SCARD_E_NO_SERVICE;
}

LONG SCardStatus(SCARDHANDLE card, LPSTR readerName, LPDWORD readerLength, LPDWORD state, LPDWORD protocol, LPBYTE atr,
                 LPDWORD atrLength)
{
    return pcsc().loaded ? pcsc().status(card, readerName, readerLength, state, protocol, atr, atrLength)
                         : SCARD_E_NO_SERVICE;
}

// The loaded test comes before the pointer is used, since the fields start as null. On
// SCARD_E_NO_SERVICE the buffer and length stay as they were, and the channel's transmit() returns
// an empty array.
LONG SCardTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST* sendPci, LPCBYTE sendBuffer, DWORD sendLength,
                   SCARD_IO_REQUEST* receivePci, LPBYTE receiveBuffer, LPDWORD receiveLength)
{
    return pcsc().loaded
        ? pcsc().transmit(card, sendPci, sendBuffer, sendLength, receivePci, receiveBuffer, receiveLength)
        : SCARD_E_NO_SERVICE;
}

} // extern "C"
