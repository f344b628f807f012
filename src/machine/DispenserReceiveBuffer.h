#pragma once
// Splits the byte stream of the machine link into messages. TCP delivers
// bytes, not messages: one read may hold half a message or several, so the
// bytes are kept until the terminator "|" arrives.
#include <QByteArray>
#include <QList>

namespace qorv {

class DispenserReceiveBuffer {
public:
    // A message that never ends (a broken peer) must not grow memory without
    // end: past this many bytes without a terminator the pending bytes are
    // dropped and overflowed() tells the caller to log it.
    static constexpr qsizetype kMaxPending = 1 << 20;

    // Appends the bytes of one read; returns the complete frames, each with
    // its terminator, blanks and line ends before a frame removed. Blank
    // frames are skipped.
    QList<QByteArray> feed(const QByteArray& bytes);
    // True once since the last call when bytes had to be dropped.
    bool takeOverflow();
    qsizetype pendingSize() const { return m_pending.size(); }
    void clear();

private:
    QByteArray m_pending;
    bool m_overflow = false;
};

} // namespace qorv
