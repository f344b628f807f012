// Prints how fast the machine link works over loopback against the
// simulated dispenser: synchronous request-answer round trips per second,
// and the time from the first order of a 28-cell blister of 10 medications
// until the machine has received its INIT order. The loading screens poll
// every 50 ms, so both must stay far below that.
//
// Each beside its floor, in interleaved rounds: a bare loopback socket
// (127.0.0.1 only) to a second simulated machine of the same kind, writing
// the same orders (formatted bare, enciphered with AES-128-GCM straight
// through OpenSSL when the link is) and reading the same answers. The
// simulated machines live in this thread, so program and floor alike run
// the event loop while they wait; the wait itself turns the loop without a
// timer, for both.
#include "machine/DispenserTcp.h"
#include "support/dispenser/SimulatedDispenser.h"

#include "../common/Rounds.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace qorv;

namespace {

constexpr int kRounds = 11;

// Ends the whole process with code 1. Being marked as not returning, it lets callers go on without
// a return value after a failed step; destructors of local objects do not run.
[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// Turns the event loop until `done` holds: no timer, no sleep.
template <class F>
bool spinUntil(F&& done, int timeoutMs = 5000)
{
    // The limit is a guard against hanging, 5 seconds unless the caller gives another. The
    // condition is tested before the deadline, so one that already holds returns true without
    // turning the loop.
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Without a flag to wait for more events this returns when none are pending, so the loop
        // polls at full speed and adds no sleep to the measured times.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// Looks at the last order alone. That is enough because a load ends with INIT, and it requires the
// list to be cleared before each load, or the INIT of the previous one would be seen.
bool hasInit(const test::SimulatedDispenser& sim)
{
    const QStringList r = sim.received();
    return !r.isEmpty() && r.last().startsWith(QLatin1String("INIT;"));
}

// Joins the program's link to its own simulated machine. The link is declared after the machine
// and so is destroyed before it.
struct Link {
    DispenserConfig config;
    test::SimulatedDispenser sim;
    std::unique_ptr<TDispenserTCP> tcp;

    explicit Link(bool encipher)
    {
        // The machine does not connect by discovery here; it is told the link's port below, once
        // the link listens on it.
        sim.connectOnDiscovery = false;
        config = sim.loopbackConfig();
        // The settings have to be complete before the link is built from them. The delay is set to
        // zero so that the connection is not held back.
        config.connectDelayMs = 0;
        config.encipher = encipher;
        tcp = std::make_unique<TDispenserTCP>(config);
        sim.connectTo(tcp->serverPort());
        // The wait may run out after 5 seconds without an error here, so roundTrips tests
        // IsConnected itself before it measures.
        test::waitUntil([&] { return tcp->IsConnected; }, 5000);
        // The version goes with the form of the orders: the enciphered runs use the U orders with
        // Base64 fields, the plain runs the older form, and sendBlister makes the same choice.
        tcp->setSoftVersion(encipher ? 5.0 : 4.9);
    }
};

// --- the floor --------------------------------------------------------------------

std::string base64(const std::string& in)
{
    // Base64 turns each started group of 3 bytes into 4 characters: 5 bytes need 4 * ((5 + 2) / 3)
    // = 8. The closing zero that OpenSSL also writes falls on the string's own terminator.
    std::string out(4 * ((in.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(in.data()), int(in.size()));
    out.resize(size_t(n));
    return out;
}

// AES-128-GCM as the link uses it: the key the first 16 bytes of SHA-256 of
// its text (worked out once per key), a fresh 12-byte nonce a message, Base64
// of nonce, cipher text and 16-byte tag behind a marker.
class BareCipher {
public:
    // One context is allocated and then set up anew for each message, which saves an allocation
    // per message on the floor's side.
    BareCipher()
        : m_ctx(EVP_CIPHER_CTX_new())
    {
    }
    ~BareCipher() { EVP_CIPHER_CTX_free(m_ctx); }

    static void keyOf(const std::string& text, unsigned char key[16])
    {
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
        // The digest has 32 bytes and AES-128 takes 16, so the second half is dropped.
        std::memcpy(key, digest, 16);
    }

    std::string seal(char marker, const std::string& plain, const unsigned char key[16])
    {
        // The message is built in place as nonce, cipher text and tag. "REQUESTSTATUS;|" has 15
        // bytes, so 12 + 15 + 16 = 43 bytes, which Base64 makes 60 characters.
        std::string raw(12 + plain.size() + 16, '\0');
        auto* o = reinterpret_cast<unsigned char*>(raw.data());
        int len = 0, fin = 0;
        // The nonce is written to the front of the buffer and used from there, so what is sent is
        // what enciphered the text. It must be new for each message, since GCM does not allow a
        // nonce to be repeated under the same key. The tag can be fetched only after the final
        // step.
        if (RAND_bytes(o, 12) != 1 || EVP_EncryptInit_ex(m_ctx, EVP_aes_128_gcm(), nullptr, key, o) != 1
            || EVP_EncryptUpdate(m_ctx, o + 12, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                                 int(plain.size()))
                != 1
            || EVP_EncryptFinal_ex(m_ctx, o + 12 + len, &fin) != 1
            || EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_GCM_GET_TAG, 16, o + 12 + len + fin) != 1)
            die("the floor could not encipher");
        return marker + base64(raw);
    }

    // The plain text of "<marker>base64"; empty when it does not open.
    std::string open(const char* b, size_t n, const unsigned char key[16])
    {
        std::string raw(n / 4 * 3 + 3, '\0');
        auto* r = reinterpret_cast<unsigned char*>(raw.data());
        // The decoder counts padding as data and gives 3 bytes for each 4 characters, so the
        // padding is taken off below. 60 characters give 45 bytes, less two for "==", which is 43.
        int size = EVP_DecodeBlock(r, reinterpret_cast<const unsigned char*>(b), int(n));
        if (size < 0)
            return {};
        size -= (n > 0 && b[n - 1] == '=') + (n > 1 && b[n - 2] == '=');
        // 28 bytes are the 12 of the nonce and the 16 of the tag; anything shorter cannot be a
        // message. From 43 bytes, 15 of plain text remain.
        if (size < 28)
            return {};
        std::string plain(size_t(size - 28), '\0');
        auto* p = reinterpret_cast<unsigned char*>(plain.data());
        int len = 0, fin = 0;
        // The expected tag has to be set before the final step, which compares it. On a mismatch
        // the text already written to the buffer is dropped and the caller gets an empty string.
        if (EVP_DecryptInit_ex(m_ctx, EVP_aes_128_gcm(), nullptr, key, r) != 1
            || EVP_DecryptUpdate(m_ctx, p, &len, r + 12, size - 28) != 1
            || EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_GCM_SET_TAG, 16, r + size - 16) != 1
            || EVP_DecryptFinal_ex(m_ctx, p + len, &fin) != 1)
            return {};
        return plain;
    }

private:
    EVP_CIPHER_CTX* m_ctx;
};

// Stands in for the program's link with plain socket calls. The constructor listens, lets the
// machine connect and agrees on the comm mode; after that send and readFrame carry one order or
// answer at a time.
class BareLink {
public:
    explicit BareLink(bool encipher)
        : m_encipher(encipher)
    {
        sim.connectOnDiscovery = false;
        sim.autoFill = false;
        // The socket must not block: the machine lives in this thread, and a blocking accept would
        // stop the event loop it needs to connect.
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        // The port is left at zero, so the system picks a free one, and getsockname reads it back
        // for the machine to connect to.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listen, 1) != 0
            || getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            die("the floor could not listen on 127.0.0.1");
        sim.connectTo(ntohs(a.sin_port));
        if (!spinUntil([&] { return (m_fd = accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK)) >= 0; }))
            die("the floor's machine did not connect");
        const int one = 1;
        // Small orders are sent at once instead of being held back until earlier data is
        // acknowledged, which would add waiting time to the measurement.
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        BareCipher::keyOf(sim.machineKey.toStdString(), m_machineKey);
        const std::string connectionKey = "Kq3vZ8mW2xT5nR7a";
        BareCipher::keyOf(connectionKey, m_connectionKey);
        // This first order is enciphered under the machine's key with the '$' marker even for a
        // plain link. It carries "1;", the connection key's text and ";|" for an enciphered link,
        // or "0;;|" for a plain one. Later enciphered orders use the connection key and the '*'
        // marker.
        writeAll(m_cipher.seal('$', std::string("REQUESTCOMMODE;") + (encipher ? "1;" + connectionKey : "0;") + ";|",
                               m_machineKey)
                 + '|');
        if (readFrame().rfind("answercommode;", 0) != 0)
            die("the floor's machine did not answer the comm mode");
    }
    ~BareLink()
    {
        ::close(m_fd);
        ::close(m_listen);
    }

    // Expects an order that already ends in "|". Enciphering hides that bar and Base64 does not
    // contain one, so a second bar is added outside to end the frame.
    void send(const std::string& plain)
    {
        writeAll(m_encipher ? m_cipher.seal('*', plain, m_connectionKey) + '|' : plain);
    }

    // The next frame the machine wrote, deciphered when it is enciphered;
    // empty when none came within the answer time.
    std::string readFrame()
    {
        QDeadlineTimer deadline(500);
        for (;;) {
            // A frame is complete once its bar has arrived; until then the bytes stay in the
            // buffer, however the socket splits them.
            const size_t bar = m_in.find('|');
            if (bar != std::string::npos) {
                std::string frame;
                const char marker = m_in[0];
                // The first character tells the key: '*' for the connection's, '$' for the
                // machine's. Any other start is a plain frame, returned with its bar.
                if (marker == '*' || marker == '$')
                    frame = m_cipher.open(m_in.data() + 1, bar - 1, marker == '*' ? m_connectionKey : m_machineKey);
                else
                    frame = m_in.substr(0, bar + 1);
                // Removes just this frame, so bytes of a following one are kept for the next call.
                m_in.erase(0, bar + 1);
                return frame;
            }
            char buf[4096];
            const ssize_t n = recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                m_in.append(buf, size_t(n));
                // Looks for a bar again before turning the event loop, so a frame that has arrived
                // is returned without delay.
                continue;
            }
            // Zero means that the machine closed the connection. A negative result is taken as
            // nothing to read yet, and the loop goes on until the 500 ms are over.
            if (n == 0 || deadline.hasExpired())
                return {};
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }

    // The machine's mode code; -1 without an answer.
    int status()
    {
        send("REQUESTSTATUS;|");
        const std::string a = readFrame();
        // The prefix has 13 characters, so an answer shorter than 14 has no code after it. The
        // number is read from position 13 up to the next character that is not a digit:
        // "answerstatus;3;|" gives 3.
        if (a.rfind("answerstatus;", 0) != 0 || a.size() < 14)
            return -1;
        return std::atoi(a.c_str() + 13);
    }

    test::SimulatedDispenser sim;

private:
    void writeAll(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            // A send may take part of the bytes, so the loop goes on from where it stopped. The
            // flag turns a closed connection into an error result instead of a signal that would
            // end the process. The socket does not block, so a full send buffer ends the run as
            // well.
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0)
                die("the floor could not write");
            done += size_t(n);
        }
    }

    bool m_encipher;
    int m_listen = -1, m_fd = -1;
    unsigned char m_machineKey[16], m_connectionKey[16];
    BareCipher m_cipher;
    // Bytes received but not yet returned as a frame; they are carried over from one readFrame
    // call to the next.
    std::string m_in;
};

// The orders of one blister, formatted bare: plain fields with ";" and "|"
// left out, or each field in Base64 for a machine that takes Unicode.
struct BareCharge {
    std::string name, description, id;
    int counts[28];
};

// Removes the two separators, as one inside a value would split the field or end the order:
// "A;B|C" becomes "ABC".
std::string plainField(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (c != ';' && c != '|')
            out += c;
    return out;
}

// Writes the orders in the sequence the program's load uses: labels, start data, one charge per
// medication, INIT. blisterLoad compares what both machines received, so a change of order or
// field on one side has to be made on the other.
void sendBlister(BareLink& link, bool unicode, const std::string& labels, const std::vector<std::string>& start,
                 const std::vector<BareCharge>& charges)
{
    auto field = [&](const std::string& s) { return unicode ? base64(s) : plainField(s); };
    if (unicode) {
        link.send("SET_BLISTER_LABELU;" + base64(labels) + ";|");
    } else {
        std::string l;
        // The semicolons stay, because they separate the labels of the cells; only the bar, which
        // would end the order, is taken out.
        for (char c : labels)
            if (c != '|')
                l += c;
        link.send("SET_BLISTER_LABEL;" + l + ";|");
    }
    std::string s = unicode ? "STARTU;" : "START;";
    for (const std::string& f : start)
        s += field(f) + ';';
    link.send(s + '|');
    for (const BareCharge& c : charges) {
        std::string counts;
        char n[12];
        for (int i = 0; i < 28; ++i) {
            // The separator goes before each number except the first, so the counts read "0;1;2"
            // with no semicolon at the end.
            std::snprintf(n, sizeof n, i ? ";%d" : "%d", c.counts[i]);
            counts += n;
        }
        std::string m;
        if (unicode) {
            m = "CHARGEU;";
            for (const std::string* f :
                 std::initializer_list<const std::string*>{&c.name, &counts, &c.description, &c.id})
                m += base64(*f) + ';';
            // lot, expiry, warning code and text, shape, size, score, printed
            // text, three colours, portion code, two layers
            static const std::string rest = [] {
                // These fields are the same for all medications, so they are encoded on the first
                // Unicode charge and kept. blisterLoad sends one load before timing, which keeps
                // this work out of the rounds.
                std::string r;
                for (const char* f : {"", "", "0", "", "0", "0", "0", "", "000000", "000000", "000000", "1", "0"})
                    r += base64(f) + ';';
                return r;
            }();
            m += rest;
        } else {
            // The id is not filtered, since blisterLoad makes it from a number. The counts keep
            // their semicolons and so spread over 28 fields.
            m = "CHARGE;" + plainField(c.name) + ';' + counts + ';' + plainField(c.description) + ';' + c.id
                + ";0;0;0;0;0;0;0;0;";
        }
        link.send(m + '|');
    }
    // INIT gives the number of charges sent and must come last, as hasInit takes it for the end of
    // the load.
    link.send("INIT;" + std::to_string(charges.size()) + ";|");
}

// --- the runs ---------------------------------------------------------------------

void roundTrips(bool encipher)
{
    Link link(encipher);
    BareLink bare(encipher);
    if (!link.tcp->IsConnected)
        die("no connection");
    constexpr int kTrips = 2000;
    // Missing answers are counted over all the rounds and printed with the times instead of ending
    // the run, so a fast result with failures can be recognised.
    int failed = 0, bareFailed = 0;
    const auto r = bench::interleave(
        kRounds,
        [&] {
            for (int i = 0; i < kTrips; ++i) {
                enum_DispenserMode s;
                if (!link.tcp->Getstatus(s))
                    ++failed;
            }
        },
        [&] {
            for (int i = 0; i < kTrips; ++i)
                if (bare.status() < 0)
                    ++bareFailed;
        });
    // The round times are in milliseconds for 2000 trips. A median of 100 ms gives 2000 / 0.1 =
    // 20,000 trips per second and 100 * 1000 / 2000 = 50 us each.
    std::printf("round trips (%s): %.0f per second (%.1f us each, %.1f..%.1f); floor %.0f per second (%.1f us, "
                "%.1f..%.1f); %.2fx the floor; %d and %d without answer\n",
                encipher ? "enciphered, U orders" : "plain", kTrips / (r.work.median / 1e3),
                r.work.median * 1e3 / kTrips, r.work.min * 1e3 / kTrips, r.work.max * 1e3 / kTrips,
                kTrips / (r.floor.median / 1e3), r.floor.median * 1e3 / kTrips, r.floor.min * 1e3 / kTrips,
                r.floor.max * 1e3 / kTrips, r.ratio(), failed, bareFailed);
}

void blisterLoad(bool encipher)
{
    Link link(encipher);
    // Set the same way as on the floor's machine, so that both behave alike during a load.
    link.sim.autoFill = false;
    BareLink bare(encipher);
    std::vector<TDosis> doses(10);
    std::vector<BareCharge> charges(10);
    // Both sides get their data from the same values. Medication i has (c + i) % 3 units in cell
    // c, so the second one starts 1, 2, 0, 1, and empty cells occur as well.
    for (int i = 0; i < 10; ++i) {
        doses[i].ProductName_R = QStringLiteral("MEDICAMENTO %1 500 MG COMPRIMIDOS").arg(i + 1);
        doses[i].IDMedicamento_R = 1000 + i;
        doses[i].Descripcion_R = QStringLiteral("COMPRIMIDO REDONDO BLANCO");
        QStringList cells;
        for (int c = 0; c < 28; ++c) {
            cells << QString::number((c + i) % 3);
            charges[i].counts[c] = (c + i) % 3;
        }
        doses[i].LoadDosisFromString(cells.join(QLatin1Char(';')), false);
        charges[i].name = doses[i].ProductName_R.toStdString();
        charges[i].description = doses[i].Descripcion_R.toStdString();
        charges[i].id = std::to_string(doses[i].IDMedicamento_R);
    }
    QStringList labels;
    // The 28 cells are 7 days of 4 doses. Cell 5 becomes "DIA 2 TOMA 2" and cell 27 "DIA 7 TOMA
    // 4".
    for (int c = 0; c < 28; ++c)
        labels << QStringLiteral("DIA %1 TOMA %2").arg(c / 4 + 1).arg(c % 4 + 1);
    const QString labelText = labels.join(QLatin1Char(';'));
    const std::string bareLabels = labelText.toStdString();
    // The floor sends all nine fields in this order. The seventh is empty and is not passed to the
    // program's Start, so the check below holds only if the program writes an empty field there
    // too.
    const QString start[] = {QStringLiteral("1234"),
                             QStringLiteral("García López, Ana"),
                             QStringLiteral("B1"),
                             QStringLiteral("Dr. Ruiz"),
                             QStringLiteral("15/12/2026"),
                             QStringLiteral("R-1"),
                             QString(),
                             QStringLiteral("0"),
                             QStringLiteral("0")};
    std::vector<std::string> bareStart;
    // Plain orders travel in Windows-1252 (Latin-1 for these names), Unicode
    // ones as Base64 of UTF-8.
    for (const QString& s : start)
        bareStart.push_back(encipher ? s.toStdString() : s.toLatin1().toStdString());

    auto programLoad = [&] {
        // The list must be emptied first, or the wait below would end at once on the INIT of the
        // load before.
        link.sim.clearReceived();
        link.tcp->Set_Blister_Label(labelText);
        link.tcp->Start(start[0], start[1], start[2], start[3], start[4], start[5], start[7], start[8]);
        for (const TDosis& d : doses)
            link.tcp->InitChargeFromDosis(d);
        // The number has to match the count of doses above, as the floor derives its own from the
        // list of charges.
        link.tcp->SendINIT(QStringLiteral("10"));
        // Turning the loop is also what lets the simulated machine read the orders, so the time
        // covers the whole way to the machine and not just the writing.
        if (!spinUntil([&] { return hasInit(link.sim); }))
            die("load not received");
    };
    auto floorLoad = [&] {
        bare.sim.clearReceived();
        sendBlister(bare, encipher, bareLabels, bareStart, charges);
        if (!spinUntil([&] { return hasInit(bare.sim); }))
            die("the floor's load not received");
    };
    // Both machines were given the same orders.
    programLoad();
    floorLoad();
    // Compares the full lists of orders once, before any timing, because the ratio means something
    // only when both sides send the same.
    if (link.sim.received() != bare.sim.received()) {
        const QStringList a = link.sim.received(), b = bare.sim.received();
        // Goes up to the longer list. value gives an empty text past the end, so orders that one
        // side lacks are printed too.
        for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i)
            if (a.value(i) != b.value(i))
                std::fprintf(stderr, "program: %s\nfloor:   %s\n", qPrintable(a.value(i)), qPrintable(b.value(i)));
        die("the floor's orders differ from the program's");
    }
    constexpr int kLoads = 20;
    const auto r = bench::interleave(
        kRounds,
        [&] {
            for (int i = 0; i < kLoads; ++i)
                programLoad();
        },
        [&] {
            for (int i = 0; i < kLoads; ++i)
                floorLoad();
        });
    // A round holds 20 loads, so its times are divided by 20 to give one load; the ratio needs no
    // division, as both sides did the same number.
    std::printf("28-cell load of 10 medications (%s), until the machine had INIT: %.3f ms (%.3f..%.3f); floor "
                "%.3f ms (%.3f..%.3f); %.2fx the floor\n",
                encipher ? "enciphered, U orders" : "plain", r.work.median / kLoads, r.work.min / kLoads,
                r.work.max / kLoads, r.floor.median / kLoads, r.floor.min / kLoads, r.floor.max / kLoads, r.ratio());
}

} // namespace

int main(int argc, char** argv)
{
    // Only loopback, whatever the environment says.
    qputenv("QORV_LOOPBACK_ONLY", "1");
    // Has to exist before any link is made, since the sockets and the waits depend on its event
    // loop.
    QCoreApplication app(argc, argv);
    std::printf("load average %.1f; medians of %d interleaved rounds (min..max)\n", bench::loadAverage(), kRounds);
    // Each call builds its own links and machines and closes them at its end, so the four runs
    // share no connection.
    roundTrips(false);
    roundTrips(true);
    blisterLoad(false);
    blisterLoad(true);
    return 0;
}
