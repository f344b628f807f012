// The card reader through pcsclite (the pcscd service with its drivers).
#include "machine/NfcReader.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

namespace qorv {

namespace {

// Holds one PC/SC context, the name of the first listed reader and at most one card handle, and
// exchanges command bytes with the card through them. A successful open() has to come before
// connectCard(), and connectCard() before transmit(). The card handle stays open from one call to
// the next; connectCard() checks it and replaces it when it no longer answers. Zero in either
// handle means there is none, and the clean-up relies on that to run any number of times.
class PcscChannel final : public ApduChannel {
public:
    ~PcscChannel() override { close(); }
    int open(QString* nombreLector) override
    {
        // A second open() starts from nothing; otherwise the old context would be overwritten
        // without being released.
        close();
        if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &m_ctx) != SCARD_S_SUCCESS) {
            m_ctx = 0;
            return nfcstatus::CAN_NOT_OPEN_READER;
        }
        // Asked without a buffer, SCardListReaders gives only the length needed, closing zeros
        // included; the second call fills the buffer.
        DWORD len = 0;
        if (SCardListReaders(m_ctx, nullptr, nullptr, &len) != SCARD_S_SUCCESS || len == 0) {
            close();
            return nfcstatus::CAN_NOT_OPEN_READER;
        }
        QByteArray nombres(int(len), '\0');
        if (SCardListReaders(m_ctx, nullptr, nombres.data(), &len) != SCARD_S_SUCCESS) {
            close();
            return nfcstatus::CAN_NOT_OPEN_READER;
        }
        // The names come one after another, each ended by a zero byte: from "A\0B\0\0" this
        // constructor stops at the first zero and keeps "A".
        m_lector = QByteArray(nombres.constData()); // the first reader
        if (nombreLector)
            *nombreLector = QString::fromLocal8Bit(m_lector);
        return 0;
    }
    void close() override
    {
        // The card handle belongs to the context, so it goes first.
        desconectar();
        if (m_ctx)
            SCardReleaseContext(m_ctx);
        m_ctx = 0;
    }
    int connectCard(QByteArray* atr) override
    {
        if (!m_ctx)
            return nfcstatus::READER_PORT_NOT_OPENED;
        if (m_card) {
            // Still the same card? Otherwise connect afresh.
            char nombre[256];
            DWORD nlen = sizeof nombre, estado = 0, protocolo = 0, alen = MAX_ATR_SIZE;
            BYTE buf[MAX_ATR_SIZE];
            if (SCardStatus(m_card, nombre, &nlen, &estado, &protocolo, buf, &alen) == SCARD_S_SUCCESS) {
                *atr = QByteArray(reinterpret_cast<const char*>(buf), int(alen));
                return 0;
            }
            desconectar();
        }
        DWORD protocolo = 0;
        const LONG r = SCardConnect(m_ctx, m_lector.constData(), SCARD_SHARE_SHARED,
                                    SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &m_card, &protocolo);
        if (r == SCARD_E_NO_SMARTCARD || r == SCARD_W_REMOVED_CARD) {
            m_card = 0;
            return nfcstatus::NO_CARD;
        }
        if (r != SCARD_S_SUCCESS) {
            m_card = 0;
            // Failures other than the two reader errors count as no card, so a later call may
            // simply try again.
            return r == SCARD_E_UNKNOWN_READER || r == SCARD_E_READER_UNAVAILABLE ? nfcstatus::CAN_NOT_OPEN_READER
                                                                                  : nfcstatus::NO_CARD;
        }
        m_protocolo = protocolo;
        // With m_card now set, the second pass takes the SCardStatus branch above, which fills in
        // the ATR.
        return connectCard(atr);
    }
    QByteArray transmit(const QByteArray& apdu) override
    {
        if (!m_card)
            return {};
        // The header must match the protocol SCardConnect settled on, kept in m_protocolo.
        const SCARD_IO_REQUEST* pci = m_protocolo == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
        // Room for 256 data bytes and the two status bytes, the longest answer to a short APDU.
        BYTE resp[258];
        DWORD len = sizeof resp;
        if (SCardTransmit(m_card, pci, reinterpret_cast<const BYTE*>(apdu.constData()), DWORD(apdu.size()), nullptr,
                          resp, &len)
            != SCARD_S_SUCCESS)
            return {};
        return QByteArray(reinterpret_cast<const char*>(resp), int(len));
    }

private:
    void desconectar()
    {
        // SCARD_LEAVE_CARD lets go of the card without resetting it or cutting its power.
        if (m_card)
            SCardDisconnect(m_card, SCARD_LEAVE_CARD);
        m_card = 0;
    }
    SCARDCONTEXT m_ctx = 0;
    SCARDHANDLE m_card = 0;
    DWORD m_protocolo = 0;
    QByteArray m_lector;
};

} // namespace

std::unique_ptr<ApduChannel> makePcscChannel()
{
    return std::make_unique<PcscChannel>();
}

} // namespace qorv
