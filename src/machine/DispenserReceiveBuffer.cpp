/*
 * Holds an unfinished tail between feed calls, so a frame may span several reads; dropping an
 * oversized tail sets a flag that stays until takeOverflow or clear resets it.
 */
#include "machine/DispenserReceiveBuffer.h"

namespace qorv {

QList<QByteArray> DispenserReceiveBuffer::feed(const QByteArray& bytes)
{
    QList<QByteArray> frames;
    m_pending.append(bytes);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = m_pending.indexOf('|', start);
        if (end < 0)
            break;
        // With "A;1|\r\nB" pending, this takes "A;1|" and leaves "\r\nB" for a later read.
        QByteArray frame = m_pending.mid(start, end - start + 1);
        start = end + 1;
        // A peer may put line ends between messages; they belong to no message.
        qsizetype lead = 0;
        while (lead < frame.size()
               && (frame.at(lead) == ' ' || frame.at(lead) == '\r' || frame.at(lead) == '\n' || frame.at(lead) == '\t'
                   || frame.at(lead) == '\0'))
            ++lead;
        frame.remove(0, lead);
        if (frame.trimmed() == "|")
            continue;
        frames.append(frame);
    }
    m_pending.remove(0, start);
    // Complete frames are already cut out, so only the unterminated tail counts, and they are
    // still returned when it is dropped.
    if (m_pending.size() > kMaxPending) {
        m_pending.clear();
        m_overflow = true;
    }
    return frames;
}

bool DispenserReceiveBuffer::takeOverflow()
{
    const bool o = m_overflow;
    m_overflow = false;
    return o;
}

void DispenserReceiveBuffer::clear()
{
    m_pending.clear();
    m_overflow = false;
}

} // namespace qorv
