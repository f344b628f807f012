/*
 * A test and the channel share one FakeMifareState, so the test can remove the card, change keys
 * or make writes fail between calls. The backend sends its commands through transmit, which
 * answers from that state and ends each reply in 90 00 or 63 00. Block access depends on order:
 * load a key, authenticate the sector, then read or write.
 */
#pragma once
// A MIFARE Classic 1K card on a PC/SC reader, answering the storage-card
// APDUs (UID, load key, authenticate, read and update binary) the way a
// contactless reader does: no reader or pcscd needed.
#include "machine/NfcReader.h"

#include <QByteArray>
#include <array>
#include <memory>

namespace qorv::test {

struct FakeMifareState {
    bool readerPresent = true;
    bool cardPresent = true;
    QByteArray uid = QByteArray("\x04\xA1\xB2\xC3", 4);
    std::array<QByteArray, 64> blocks;
    QByteArray loadedKey;
    int authSector = -1;
    int failWritesFromBlock = -1; // a write to this block on fails
    bool garbleWrites = false; // writes "succeed" but store other bytes
    int apdus = 0;

    FakeMifareState()
    {
        for (int b = 0; b < 64; ++b)
            blocks[b] = QByteArray(16, '\0');
        // Runs after the zero fill, which would otherwise wipe the keys.
        for (int s = 0; s < 16; ++s)
            setKeys(s, QByteArray(6, '\xFF'), QByteArray(6, '\xFF'));
    }
    void setKeys(int sector, const QByteArray& a, const QByteArray& b)
    {
        // The sector's last block holds key A in bytes 0-5, four access bytes, then key B from
        // byte 10; for sector 1 that is block 7. Both keys must be six bytes for keyB to find its
        // own.
        blocks[sector * 4 + 3] = a + QByteArray("\xFF\x07\x80\x69", 4) + b;
    }
    QByteArray keyA(int sector) const { return blocks[sector * 4 + 3].left(6); }
    QByteArray keyB(int sector) const { return blocks[sector * 4 + 3].mid(10, 6); }
};

class FakeMifareChannel : public ApduChannel {
public:
    explicit FakeMifareChannel(std::shared_ptr<FakeMifareState> s)
        : m_s(std::move(s))
    {
    }
    int open(QString* nombre) override
    {
        if (!m_s->readerPresent)
            return nfcstatus::CAN_NOT_OPEN_READER;
        if (nombre)
            *nombre = QStringLiteral("Fake contactless reader 00 00");
        return 0;
    }
    void close() override {}
    int connectCard(QByteArray* atr) override
    {
        if (!m_s->cardPresent)
            return nfcstatus::NO_CARD;
        *atr = QByteArray::fromHex("3B8F8001804F0CA000000306030001000000006A");
        return 0;
    }
    QByteArray transmit(const QByteArray& a) override
    {
        // Counted before any check, so refused commands count too.
        ++m_s->apdus;
        static const QByteArray ok("\x90\x00", 2);
        static const QByteArray fail("\x63\x00", 2);
        if (!m_s->cardPresent || a.size() < 5 || quint8(a.at(0)) != 0xFF)
            return fail;
        const quint8 ins = quint8(a.at(1));
        if (ins == 0xCA)
            return m_s->uid + ok;
        if (ins == 0x82) {
            m_s->loadedKey = a.mid(5, 6);
            return ok;
        }
        if (ins == 0x86) {
            if (a.size() != 10)
                return fail;
            const int block = quint8(a.at(7));
            const int sector = block / 4;
            const QByteArray key = quint8(a.at(8)) == 0x61 ? m_s->keyB(sector) : m_s->keyA(sector);
            // A failed attempt also ends the earlier authentication.
            m_s->authSector = (key == m_s->loadedKey) ? sector : -1;
            return m_s->authSector == sector ? ok : fail;
        }
        const int block = quint8(a.at(3));
        // Block 9 belongs to sector 2, so it needs authSector 2; at -1 no block matches.
        if (block >= 64 || block / 4 != m_s->authSector)
            return fail;
        if (ins == 0xB0)
            return m_s->blocks[block] + ok;
        // Five header bytes plus one 16-byte block.
        if (ins == 0xD6 && a.size() == 21) {
            // Blocks below the limit are still stored, which leaves a longer write half done.
            if (m_s->failWritesFromBlock >= 0 && block >= m_s->failWritesFromBlock)
                return fail;
            // Writing a sector's last block replaces the keys that the next authentication
            // compares.
            m_s->blocks[block] = a.mid(5, 16);
            // The reply stays 90 00, so just reading the block back shows the change.
            if (m_s->garbleWrites)
                m_s->blocks[block][0] = '#';
            return ok;
        }
        return fail;
    }

private:
    std::shared_ptr<FakeMifareState> m_s;
};

inline std::unique_ptr<NfcBackend> fakeMifareBackend(std::shared_ptr<FakeMifareState> s)
{
    return makePcscNfcBackend(std::make_unique<FakeMifareChannel>(std::move(s)));
}

} // namespace qorv::test
