/*
 * Plays the dispensing machine at the far end of a TCP link, so that the program can be tested
 * without one. Bytes from the program are split into frames, deciphered where needed and passed to
 * handle, which records each message and answers it or changes the filling state. Answers go
 * through a queue of timed chunks that pump writes in order, so tests can delay, split or hold
 * them. A repeating timer drives the filling and reports its progress through the same queue.
 * Everything relies on a running event loop, which waitUntil provides.
 */
#include "support/dispenser/SimulatedDispenser.h"

#include "base/Cp1252.h"
#include "machine/DispenserOrders.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

namespace qorv::test {
namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A semicolon follows every field, the last one too: the name answerstatus with the field 0 gives
// "answerstatus;0;|", and no fields give "name;|".
QString compose(const QString& name, const QStringList& fields)
{
    QString s = name + QLatin1Char(';');
    for (const QString& f : fields)
        s += f + QLatin1Char(';');
    return s + QLatin1Char('|');
}

// The counts of a charge half placed.
std::vector<int> halfOf(const std::vector<int>& counts)
{
    // Integer division rounds down, so a cell of 3 reports 1 and a cell of 1 reports 0 at the
    // halfway point.
    std::vector<int> half(counts.size());
    std::transform(counts.begin(), counts.end(), half.begin(), [](int v) { return v / 2; });
    return half;
}

} // namespace

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // limit of zero. Between tests a nested event loop runs for about 2 ms, which lets sockets and
    // timers of this thread move on.
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

SimulatedDispenser::SimulatedDispenser(QObject* parent)
    : QObject(parent)
{
    for (int i = 0; i < 14; ++i)
        infoFields << QStringLiteral("I%1").arg(i + 1);
    // Twenty fields that alternate, starting with 1: "1", "OK", "1", "OK" and so on.
    for (int i = 0; i < 20; ++i)
        diagFields << ((i % 2) ? QStringLiteral("OK") : QStringLiteral("1"));
    m_pumpTimer = new QTimer(this);
    // The pump timer fires once and pump sets it again for the next chunk due; the fill timer
    // repeats until something stops it.
    m_pumpTimer->setSingleShot(true);
    connect(m_pumpTimer, &QTimer::timeout, this, &SimulatedDispenser::pump);
    m_fillTimer = new QTimer(this);
    connect(m_fillTimer, &QTimer::timeout, this, &SimulatedDispenser::fillStep);
}

SimulatedDispenser::~SimulatedDispenser()
{
    if (m_socket) {
        // Signals are cut before the abort, so the socket cannot call into an object that is being
        // destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void SimulatedDispenser::connectTo(quint16 port, const QString& host)
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    // A new link starts plain and empty: half a frame, unsent answers or a key from the last link
    // would garble it. What was received, and any filling under way, is kept.
    m_buffer.clear();
    m_out.clear();
    m_enciphered = false;
    m_connectionKey.clear();
    auto* s = new QTcpSocket(this);
    m_socket = s;
    connect(s, &QTcpSocket::readyRead, this, &SimulatedDispenser::onReadyRead);
    // The option needs the underlying system socket, which does not exist yet at this point, so it
    // is set once the connection is made.
    if (lowDelay)
        connect(s, &QTcpSocket::connected, s, [s] { s->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    s->connectToHost(QHostAddress(host), port);
}

bool SimulatedDispenser::waitConnected(int timeoutMs)
{
    return waitUntil([this] { return isConnected(); }, timeoutMs);
}

bool SimulatedDispenser::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void SimulatedDispenser::disconnectFromProgram()
{
    // The machine stops where it is: a blister half filled stays so.
    m_fillTimer->stop();
    m_filling = false;
    m_out.clear();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->disconnectFromHost();
        // A polite close may have to wait, for instance for bytes not yet written; the abort ends
        // the link now instead of at some later turn of the event loop.
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_enciphered = false;
}

quint16 SimulatedDispenser::listenForDiscovery()
{
    if (!m_udp) {
        m_udp = new QUdpSocket(this);
        // Port 0 lets the system pick a free one, so test programs running side by side do not
        // collide. Later calls return the port already bound.
        m_udp->bind(QHostAddress::LocalHost, 0);
        connect(m_udp, &QUdpSocket::readyRead, this, &SimulatedDispenser::onDatagram);
    }
    return m_udp->localPort();
}

DispenserConfig SimulatedDispenser::loopbackConfig()
{
    DispenserConfig c;
    c.listenAddress = QStringLiteral("127.0.0.1");
    c.port = 0;
    c.discoveryTarget = QStringLiteral("127.0.0.1");
    // Building the configuration also opens the discovery socket, because its port is not known
    // until it is bound.
    c.discoveryPort = listenForDiscovery();
    c.discoveryIntervalMs = 40;
    c.connectDelayMs = 10;
    return c;
}

void SimulatedDispenser::onDatagram()
{
    // Reads until nothing is pending: Qt does not signal again for datagrams left unread.
    while (m_udp->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_udp->receiveDatagram();
        const QString text = QString::fromLatin1(d.data());
        m_discoveries << text;
        // "M-SEARCH;Host:<ip>:<port>;"
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        // Takes the digits between the last colon and the next semicolon:
        // "M-SEARCH;Host:<ip>:5000;" gives 5000. Text that is no valid port gives 0, which the
        // test below turns away.
        const quint16 port = text.mid(colon + 1).section(QLatin1Char(';'), 0, 0).toUShort();
        if (connectOnDiscovery && !isConnected() && port != 0)
            connectTo(port); // always loopback, whatever the datagram names
    }
}

QStringList SimulatedDispenser::receivedNamed(const QString& name) const
{
    QStringList out;
    for (const QString& m : m_received) {
        if (m.section(QLatin1Char(';'), 0, 0).compare(name, Qt::CaseInsensitive) == 0)
            out << m;
    }
    return out;
}

bool SimulatedDispenser::waitForMessage(const QString& name, int count, int timeoutMs)
{
    // Counts everything received since the last clearReceived, so messages that came before the
    // call count too. To wait for a new one, take the present count first and ask for one more.
    return waitUntil([&] { return receivedNamed(name).size() >= count; }, timeoutMs);
}

void SimulatedDispenser::clearReceived()
{
    m_received.clear();
    m_raw.clear();
}

// --- receiving --------------------------------------------------------------------

void SimulatedDispenser::onReadyRead()
{
    if (!m_socket)
        return;
    const QByteArray bytes = m_socket->readAll();
    m_raw += bytes;
    const QList<QByteArray> frames = m_buffer.feed(bytes);
    for (const QByteArray& f : frames) {
        QString text = fromCp1252(f);
        if (isEncipheredText(text)) {
            // The closing bar stands outside the ciphertext, as in wireOf, and has to go before
            // deciphering.
            text.chop(1);
            const auto plain = m_cipher.decrypt(text, m_connectionKey, machineKey);
            if (!plain) {
                // A frame that does not decipher leaves a marker in the list, so a test can see
                // it, and the frames after it are still handled.
                m_received << QStringLiteral("<undecipherable>");
                continue;
            }
            text = *plain;
        }
        // A deciphered text may hold more than one message.
        const QStringList parts = text.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        // The split took the bars away; each message gets its own back so that it is recorded in
        // the form it was sent.
        for (const QString& p : parts)
            handle(p + QLatin1Char('|'));
    }
}

void SimulatedDispenser::handle(const QString& message)
{
    // Recorded before the hook and the answer, so a hook already finds the message in the list.
    // Names are compared in upper case, and one that matches no branch is recorded and otherwise
    // ignored.
    m_received << message;
    const DispenserMessage m = splitDispenserMessage(message);
    const QString name = m.name.trimmed().toUpper();
    const QStringList& f = m.fields;
    if (const auto hook = onMessage) // a copy: the hook may clear itself
        hook(name);
    if (name == QLatin1String("REQUESTCOMMODE")) {
        // Mode and key take effect at once, for whatever is sent from here on. The reply itself
        // does not go through wireOf: it is enciphered with the machine's key even when the
        // program asked for plain text.
        m_enciphered = f.value(0) == QLatin1String("1");
        m_connectionKey = f.value(1);
        if (answerCommMode && !silent) {
            const QString reply = compose(QStringLiteral("answercommode"), {f.value(0)});
            enqueueWire(m_cipher.encryptMachine(reply, machineKey) + QLatin1Char('|'), answerDelayMs);
        }
    } else if (name == QLatin1String("REQUESTSTATUS")) {
        answer(compose(QStringLiteral("answerstatus"), {statusCode}));
    } else if (name == QLatin1String("REQUESTVERSION")) {
        answer(compose(QStringLiteral("answerversion"), {version}));
    } else if (name == QLatin1String("REQUESTHT")) {
        if (const auto hook = onHTRequest) // a copy: the hook may clear itself
            hook();
        if (answerHT)
            answer(compose(QStringLiteral("answerht"), {QString::number(humidity), QString::number(temperature)}));
    } else if (name == QLatin1String("REQUESTIP")) {
        answer(compose(QStringLiteral("answerip"), ipFields));
    } else if (name == QLatin1String("REQUESTCONFIG")) {
        answer(compose(QStringLiteral("answerconfig"), configNumbers + ipFields));
    } else if (name == QLatin1String("REQUESTINFO")) {
        answer(compose(QStringLiteral("answerinfo"), infoFields));
    } else if (name == QLatin1String("REQUESTDIAGNOSTIC") || name == QLatin1String("DIAGNOSTICSTATUS")) {
        answer(compose(QStringLiteral("ANSWERDIAGNOSTIC"), diagFields));
    } else if (name == QLatin1String("START") || name == QLatin1String("STARTU")) {
        // A new start drops the charges and any filling of the one before, so the CHARGE messages
        // that follow build a fresh list.
        m_patientId = name == QLatin1String("STARTU") ? dispenserFromBase64(f.value(0)) : f.value(0);
        m_charges.clear();
        m_fillTimer->stop();
        m_filling = false;
        m_awaitingScan = false;
        m_scannedMed = -1;
        statusCode = QStringLiteral("1");
    } else if (name == QLatin1String("CHARGE") && f.size() >= 30) {
        // Field 0 is the name, fields 1 to 28 are the cell counts and field 30 is the medication.
        // With exactly 30 fields the last index is 29, so the medication is left empty.
        Charge c;
        c.name = f.at(0);
        for (int i = 1; i <= 28; ++i)
            c.counts.push_back(f.at(i).toInt());
        c.medicationId = f.value(30);
        m_charges.push_back(c);
    } else if (name == QLatin1String("CHARGEU") && f.size() >= 4) {
        Charge c;
        c.name = dispenserFromBase64(f.at(0));
        // Here the counts travel as one encoded field: "1;0;2" gives three counts, and a part that
        // is not a number counts as 0. Cells beyond those given are reported as 0 by
        // statusMessage.
        for (const QString& n : dispenserFromBase64(f.at(1)).split(QLatin1Char(';')))
            c.counts.push_back(n.toInt());
        c.medicationId = dispenserFromBase64(f.at(3));
        m_charges.push_back(c);
    } else if (name == QLatin1String("ANS_VALBARCODE") || name == QLatin1String("ANS_VALBARCODEU")) {
        const bool u = name.endsWith(QLatin1Char('U'));
        const QString verdict = u ? dispenserFromBase64(f.value(0)) : f.value(0);
        const QString text = u ? dispenserFromBase64(f.value(1)) : f.value(1);
        m_scanAnswers << verdict + QLatin1Char(';') + text;
        // An answer to a barcode the test sent by hand is just recorded. When the filling itself
        // waits for the scan, the verdict 1 restarts the timer that scanPackFirst stopped, and
        // anything else cancels the filling.
        if (m_awaitingScan) {
            m_awaitingScan = false;
            if (verdict.trimmed() == QLatin1String("1")) {
                if (m_filling)
                    m_fillTimer->start(fillStepMs);
            } else
                cancelFilling();
        }
    } else if (name == QLatin1String("INIT")) {
        // With autoFill off the order is recorded and nothing moves, which leaves the filling to
        // the test.
        if (autoFill)
            startFilling();
    } else if (name == QLatin1String("CANCEL")) {
        cancelFilling();
    } else if (name == QLatin1String("CLOSE")) {
        if (zeroAfterClose) {
            // The code changes even when no status is sent, so the program's next status request
            // is answered with 0.
            statusCode = QStringLiteral("0");
            if (statusAfterClose)
                answer(statusMessage(QStringLiteral("0"), QString(), {}));
        }
    }
}

// --- sending ----------------------------------------------------------------------

QString SimulatedDispenser::wireOf(const QString& message) const
{
    if (!m_enciphered)
        return message;
    // Enciphering needs a cipher that is not const, while this method is const for its callers;
    // the cast bridges the two.
    auto* self = const_cast<SimulatedDispenser*>(this);
    return self->m_cipher.encrypt(message, m_connectionKey) + QLatin1Char('|');
}

void SimulatedDispenser::answer(const QString& message)
{
    if (silent)
        return;
    // The extra delay is spent on one answer and then cleared. A silent machine returns above and
    // keeps it for the first answer it does give.
    const int delay = answerDelayMs + m_nextExtraDelay;
    m_nextExtraDelay = 0;
    enqueueWire(wireOf(message), delay);
}

void SimulatedDispenser::sendMessage(const QString& message)
{
    // What a test sends by hand goes out even when the machine is silent, and leaves the extra
    // delay untouched.
    enqueueWire(wireOf(message), answerDelayMs);
}

void SimulatedDispenser::sendMessages(const QStringList& messages)
{
    // Each message is enciphered on its own, but they are queued as one chunk and written
    // together, so the program may read several messages at once. splitPieces does not apply here.
    QString all;
    for (const QString& m : messages)
        all += wireOf(m);
    const qint64 due = nowMs() + answerDelayMs;
    m_out.push_back({due, toCp1252(all)});
    pump();
}

void SimulatedDispenser::sendRaw(const QByteArray& bytes)
{
    // Goes round the queue, the cipher and holdOutput, so these bytes can overtake answers still
    // waiting.
    writeNow(bytes);
}

void SimulatedDispenser::enqueueWire(const QString& wire, int delayMs)
{
    const QByteArray bytes = toCp1252(wire);
    const qint64 due = nowMs() + delayMs;
    // At least one piece and no more than there are bytes. The size is rounded up: 10 bytes in 3
    // pieces make 4, 4 and 2. In 6 pieces the size is 2, so the first five take everything and the
    // sixth is empty, which writeNow skips.
    const int pieces = std::max(1, std::min<int>(splitPieces, static_cast<int>(bytes.size())));
    const qsizetype size = (bytes.size() + pieces - 1) / pieces;
    for (int i = 0; i < pieces; ++i)
        m_out.push_back({due + i * pieceGapMs, bytes.mid(i * size, size)});
    pump();
}

void SimulatedDispenser::releaseOutput()
{
    // Chunks that came due during the hold go out at once, in their order.
    holdOutput = false;
    pump();
}

void SimulatedDispenser::pump()
{
    if (holdOutput)
        return;
    // Looks at the front alone, so order wins over time: a chunk due in 200 ms holds back one
    // queued behind it that is due now. Answers thus never overtake one another.
    while (!m_out.empty() && m_out.front().due <= nowMs()) {
        writeNow(m_out.front().bytes);
        m_out.pop_front();
    }
    if (!m_out.empty())
        m_pumpTimer->start(static_cast<int>(std::max<qint64>(1, m_out.front().due - nowMs())));
}

void SimulatedDispenser::writeNow(const QByteArray& bytes)
{
    if (!m_socket || bytes.isEmpty())
        return;
    m_socket->write(bytes);
    // Flushing hands the bytes to the system now, which helps separate pieces stay separate
    // writes.
    m_socket->flush();
}

// --- filling ------------------------------------------------------------------------

QString SimulatedDispenser::statusMessage(const QString& mode, const QString& product,
                                          const std::vector<int>& counts) const
{
    // Four leading fields and then exactly 28 cells: a shorter list is filled up with zeros, a
    // longer one is cut, and an empty one reports an empty blister.
    QStringList fields{mode, product, QStringLiteral("1"), blisterType};
    for (int i = 0; i < 28; ++i)
        fields << QString::number(i < static_cast<int>(counts.size()) ? counts[i] : 0);
    return compose(QStringLiteral("status"), fields);
}

void SimulatedDispenser::startFilling()
{
    m_fillMed = 0;
    m_fillStep = 0;
    m_filling = true;
    m_scannedMed = -1;
    m_awaitingScan = false;
    statusCode = QStringLiteral("2");
    // The whole filling is composed in one go without the timer: two charges give two messages
    // each, then the final status and the close, six in all. Filling is over before anything is
    // sent.
    if (mergeFillMessages) {
        QStringList all;
        for (const Charge& c : m_charges)
            all << statusMessage(QStringLiteral("2"), c.name, halfOf(c.counts))
                << statusMessage(QStringLiteral("2"), c.name, c.counts);
        all << statusMessage(QStringLiteral("3"), QString(), {})
            << compose(QStringLiteral("close"), {closedPatientField()});
        m_filling = false;
        statusCode = QStringLiteral("3");
        if (!silent) {
            // A treatment counts as closed when there is a link to report it on; it is noted
            // before the batch goes out.
            if (isConnected())
                m_closed.push_back({m_patientId, m_charges});
            sendMessages(all);
        }
        return;
    }
    m_fillTimer->start(fillStepMs);
}

void SimulatedDispenser::fillStep()
{
    // One tick makes one step. With reportEachPill a step is one pill; otherwise each charge takes
    // two, its half counts and then its full counts. When no charge is left, the tick falls
    // through to the end of the filling.
    if (!m_filling) {
        m_fillTimer->stop();
        return;
    }
    if (m_awaitingScan)
        return;
    if (reportEachPill && fillOnePill())
        return;
    if (!reportEachPill && m_fillMed < static_cast<int>(m_charges.size())) {
        // The scan comes before a charge's first report; once it is answered, the next tick finds
        // the pack scanned and goes on.
        if (m_fillStep == 0 && scanPackFirst())
            return;
        const Charge& c = m_charges[m_fillMed];
        if (m_fillStep == 0) {
            answer(statusMessage(QStringLiteral("2"), c.name, halfOf(c.counts)));
            m_fillStep = 1;
        } else {
            answer(statusMessage(QStringLiteral("2"), c.name, c.counts));
            if (reportChargedEach)
                answer(statusMessage(QStringLiteral("3"), c.name, c.counts));
            m_fillStep = 0;
            ++m_fillMed;
        }
        return;
    }
    m_fillTimer->stop();
    m_filling = false;
    statusCode = QStringLiteral("3");
    answer(statusMessage(QStringLiteral("3"), QString(), {}));
    // The blister is finished and noted as closed, but the link drops in place of the close
    // message, so the program is not told. The flag clears itself, so the next treatment closes
    // normally.
    if (sendClose && dropInsteadOfClose) {
        dropInsteadOfClose = false;
        m_closed.push_back({m_patientId, m_charges});
        disconnectFromProgram();
        return;
    }
    if (sendClose) {
        // Noted before the hook and the message, so both a test's hook and a program that reacts
        // to the close find the record in place.
        if (!silent && isConnected())
            m_closed.push_back({m_patientId, m_charges});
        if (const auto hook = onClose) // a copy: the hook may clear itself
            hook();
        answer(compose(QStringLiteral("close"), {closedPatientField()}));
        if (dropAfterClose) {
            dropAfterClose = false;
            // disconnectFromProgram empties the queue, so what is already due is written first. A
            // close that is still delayed or held is lost with the link.
            pump();
            disconnectFromProgram();
            return;
        }
    }
    if (zeroAfterFill) {
        statusCode = QStringLiteral("0");
        answer(statusMessage(QStringLiteral("0"), QString(), {}));
    }
}

bool SimulatedDispenser::fillOnePill()
{
    // Skips charges without pills; false when every charge is placed.
    while (m_fillMed < static_cast<int>(m_charges.size())) {
        // A copy, because the hook below runs test code that may lead to a new START, which clears
        // the list.
        const Charge c = m_charges[m_fillMed];
        int total = 0;
        for (int n : c.counts)
            total += std::max(0, n);
        // m_fillStep counts the pills placed in this charge; reaching the total moves on within
        // the same tick, so an empty charge costs no time. Negative counts are taken as 0.
        if (m_fillStep >= total) {
            if (reportChargedEach && total > 0)
                answer(statusMessage(QStringLiteral("3"), c.name, c.counts));
            ++m_fillMed;
            m_fillStep = 0;
            continue;
        }
        if (m_fillStep == 0 && scanPackFirst())
            return true;
        // The position is noted before the hook, to be compared with the one after it: if the hook
        // stopped the filling or moved it on, this pill is not reported.
        const int charge = m_fillMed;
        const int pill = m_fillStep;
        if (const auto hook = beforePill) // a copy: the hook may clear itself
            hook(charge, pill);
        if (!m_filling || charge != m_fillMed) // cancelled or failed meanwhile
            return true;
        // The counts after placing pill `pill`: cells filled in grid order.
        std::vector<int> placed(c.counts.size(), 0);
        // Hands out pill + 1 pills from the first cell on. For the counts 2, 0, 1 the reports are
        // 1, 0, 0, then 2, 0, 0, then 2, 0, 1.
        int left = pill + 1;
        for (std::size_t i = 0; i < c.counts.size() && left > 0; ++i) {
            placed[i] = std::min(std::max(0, c.counts[i]), left);
            left -= placed[i];
        }
        answer(statusMessage(QStringLiteral("2"), c.name, placed));
        ++m_fillStep;
        return true;
    }
    return false;
}

bool SimulatedDispenser::scanPackFirst()
{
    if (!scanEachPack || m_scannedMed == m_fillMed || m_fillMed >= static_cast<int>(m_charges.size()))
        return false;
    // Remembering the charge makes the check above pass the next time, so a pack is not asked
    // about twice.
    m_scannedMed = m_fillMed;
    const QString id = m_charges[m_fillMed].medicationId;
    ++m_scansMade;
    m_awaitingScan = true;
    // The filling stands still until handle gets the program's verdict; if none comes, it stays
    // that way.
    m_fillTimer->stop();
    // packOf lets a test present another pack than the one ordered; without it the medication's
    // own id is sent as the code.
    emitBarcode(id, packOf ? packOf(id) : id, true);
    return true;
}

void SimulatedDispenser::failFilling()
{
    m_fillTimer->stop();
    m_awaitingScan = false;
    m_filling = false;
    // The code stays at 5 for later status requests until another step changes it. The treatment
    // is not noted as closed.
    statusCode = QStringLiteral("5");
    answer(statusMessage(QStringLiteral("5"), QString(), {}));
}

void SimulatedDispenser::pauseFilling()
{
    // Stops without a word to the program and keeps the place reached. A scan left waiting counts
    // as made: after resumeFilling the same pack is not asked about again.
    m_fillTimer->stop();
    m_awaitingScan = false;
    m_filling = false;
}

void SimulatedDispenser::resumeFilling()
{
    m_filling = true;
    // Goes on from the kept charge and step, so pills already reported are not placed twice.
    m_fillTimer->start(fillStepMs);
}

void SimulatedDispenser::cancelFilling()
{
    m_fillTimer->stop();
    m_awaitingScan = false;
    m_filling = false;
    // Reached both by the program's CANCEL and by a refused scan, and it reports 4 even when
    // nothing was being filled. With zeroAfterCancel a second status follows, which leaves the
    // code at 0.
    statusCode = QStringLiteral("4");
    answer(statusMessage(QStringLiteral("4"), QString(), {}));
    if (zeroAfterCancel) {
        statusCode = QStringLiteral("0");
        answer(statusMessage(QStringLiteral("0"), QString(), {}));
    }
}

void SimulatedDispenser::emitBarcode(const QString& medicationId, const QString& gtin, bool unicode)
{
    // The unicode form encodes its fields in base64, so a semicolon or a bar inside them cannot be
    // taken for a separator. The program's reply comes back through the ANS_VALBARCODE branch of
    // handle.
    if (unicode)
        sendMessage(compose(QStringLiteral("valbarcodeu"), {dispenserBase64(medicationId), dispenserBase64(gtin)}));
    else
        sendMessage(compose(QStringLiteral("valbarcode"), {medicationId, gtin}));
}

void SimulatedDispenser::emitGetBarcode(const QString& gtin, bool unicode)
{
    if (unicode)
        sendMessage(compose(QStringLiteral("getbarcodeu"), {dispenserBase64(gtin)}));
    else
        sendMessage(compose(QStringLiteral("getbarcode"), {gtin}));
}

} // namespace qorv::test
