/*
 * Plays the server side of an FTP conversation over real loopback sockets, so a client under test
 * runs its full network path against files held in memory. The constructor opens the control
 * listener and starts a thread that accepts a client, then reads commands line by line and answers
 * each one. A transfer needs EPSV or PASV first, which opens a one-time data listener that the
 * next STOR, LIST or RETR uses up. The test thread and the server thread share the command log,
 * files and folders under one mutex.
 */
#pragma once
// A small FTP server on 127.0.0.1 for the FTP clients' tests: logins, PWD,
// CWD, TYPE, EPSV/PASV, STOR, LIST (Unix layout), SIZE, RETR and DELE, one
// session at a time, in a thread of its own (the client blocks the test's
// thread). It records the commands (with passwords masked) and the files
// stored; files offered for download are put in with putFile().
#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace qorv::test {

class FakeFtpServer {
public:
    // Each accepted entry is "user/password", the form in which the PASS branch joins the two. The
    // listener is opened before the thread starts, so port() is valid as soon as the constructor
    // returns.
    explicit FakeFtpServer(QSet<QString> accepted)
        : m_accepted(std::move(accepted))
    {
        m_listen = listenLoopback(&m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeFtpServer()
    {
        // The flag is set before the socket is shut down, so the loop in serve() ends whether it
        // is waiting in accept() or about to test the flag.
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        // Joining waits for a running session to finish, and a session ends on QUIT or when the
        // client's connection closes. The client must therefore be disconnected before the server
        // is destroyed.
        m_thread.join();
    }

    int port() const { return m_port; }
    QStringList commands() const
    {
        // The result is copied while the lock is held, so the caller gets a snapshot that later
        // commands don't change.
        std::lock_guard<std::mutex> l(m_mutex);
        return m_commands;
    }
    QMap<QString, QByteArray> files() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_files;
    }
    // The next STOR or RETR closes its data connection after this many bytes.
    void breakTransferAfter(int bytes) { m_breakAfter = bytes; }
    // A file the server holds (absolute path, e.g. "/home/zqeb/in/a.xml"),
    // and a sub-folder its listing shows.
    void putFile(const QString& path, const QByteArray& content)
    {
        // The path is the map key and is compared as plain text, so it must be spelled exactly as
        // resolve() would build it.
        std::lock_guard<std::mutex> l(m_mutex);
        m_files.insert(path, content);
    }
    void putFolder(const QString& path)
    {
        // A folder entry matters to LIST alone: CWD accepts a folder that was never put in, and a
        // file's parent folder isn't listed unless it was added here.
        std::lock_guard<std::mutex> l(m_mutex);
        m_folders.insert(path);
    }

private:
    static int listenLoopback(int* port)
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays 0 from the zero initialisation, so the system picks a free one;
        // getsockname() below reads back which. Control and data listeners both come from here.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(s, 4);
        socklen_t len = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        *port = ntohs(a.sin_port);
        return s;
    }
    static QString resolve(const QString& cwd, const QString& arg)
    {
        if (arg.startsWith(QLatin1Char('/')))
            return arg;
        return cwd + (cwd.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + arg;
    }
    // Cuts the last path section: "/home/zqeb/in/a.xml" gives "/home/zqeb/in". LIST compares this
    // with the current folder to find direct children.
    static QString parentOf(const QString& path) { return path.section(QLatin1Char('/'), 0, -2); }
    static void sendAll(int d, const QByteArray& bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
            // connection closed by the client into an error return instead of a SIGPIPE that would
            // end the test process.
            const ssize_t n = ::send(d, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent),
                                     MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += n;
        }
    }
    static void say(int c, const QByteArray& line)
    {
        const QByteArray l = line + "\r\n";
        (void)!::send(c, l.constData(), static_cast<size_t>(l.size()), MSG_NOSIGNAL);
    }
    void record(const QString& command)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_commands << command;
    }

    // Runs on the server thread. A client that connects during a session waits in the listen
    // backlog until that session returns.
    void serve()
    {
        while (!m_stop) {
            const int c = ::accept(m_listen, nullptr, nullptr);
            if (c < 0)
                return;
            session(c);
            ::close(c);
        }
    }

    void session(int c)
    {
        say(c, "220 fake ftp");
        QByteArray buffer;
        QString user, cwd = QStringLiteral("/home/zqeb");
        bool loggedIn = false;
        // The passive listener, or -1 when there is none. STOR, LIST and RETR without one fall
        // through to the 502 reply.
        int data = -1;
        char chunk[4096];
        while (true) {
            int eol;
            // TCP keeps no line boundaries, so a command may arrive in pieces or together with the
            // next. With "CWD in\r\nPWD\r\n" in the buffer, eol is 6, 8 bytes are removed and
            // "PWD\r\n" stays for the next round.
            while ((eol = buffer.indexOf("\r\n")) < 0) {
                const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
                if (n <= 0)
                    return;
                buffer.append(chunk, static_cast<int>(n));
            }
            const QString line = QString::fromUtf8(buffer.left(eol));
            buffer.remove(0, eol + 2);
            const QString verb = line.section(QLatin1Char(' '), 0, 0).toUpper();
            // Everything after the first space is kept, so a file name may contain spaces.
            const QString arg = line.section(QLatin1Char(' '), 1);
            // Recorded before the reply is sent, so a client that has its answer will find the
            // command in commands().
            record(verb == QLatin1String("PASS") ? QStringLiteral("PASS ***") : line);
            if (verb == QLatin1String("USER")) {
                user = arg;
                say(c, "331 password please");
            } else if (verb == QLatin1String("PASS")) {
                loggedIn = m_accepted.contains(user + QLatin1Char('/') + arg);
                say(c, loggedIn ? "230 welcome" : "530 login incorrect");
            } else if (!loggedIn) {
                say(c, "530 not logged in");
            } else if (verb == QLatin1String("PWD")) {
                say(c, "257 \"" + cwd.toUtf8() + "\"");
            } else if (verb == QLatin1String("CWD")) {
                // Paths are joined as text: "in" under "/home/zqeb" becomes "/home/zqeb/in".
                cwd = arg.startsWith(QLatin1Char('/'))
                    ? arg
                    : cwd + (cwd.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + arg;
                say(c, "250 ok");
            } else if (verb == QLatin1String("TYPE")) {
                say(c, "200 type set");
            } else if (verb == QLatin1String("EPSV") || verb == QLatin1String("PASV")) {
                int port = 0;
                // Already listening before the reply goes out, so the client can connect at once,
                // even before it sends the transfer command. PASV splits the port into two bytes:
                // 50000 is sent as 195,80, since 195 * 256 + 80 = 50000.
                data = listenLoopback(&port);
                if (verb == QLatin1String("EPSV"))
                    say(c, "229 Entering Extended Passive Mode (|||" + QByteArray::number(port) + "|)");
                else
                    say(c,
                        "227 Entering Passive Mode (127,0,0,1," + QByteArray::number(port / 256) + ','
                            + QByteArray::number(port % 256) + ")");
            } else if (verb == QLatin1String("STOR") && data >= 0) {
                say(c, "150 go ahead");
                const int d = ::accept(data, nullptr, nullptr);
                QByteArray content;
                ssize_t n;
                // The client marks the end of an upload by closing the data connection, which
                // makes recv() return 0.
                while ((n = ::recv(d, chunk, sizeof chunk, 0)) > 0) {
                    content.append(chunk, static_cast<int>(n));
                    if (m_breakAfter >= 0 && content.size() >= m_breakAfter)
                        break;
                }
                ::close(d);
                ::close(data);
                data = -1;
                // Read before the reset, which makes the break apply to one transfer. An armed
                // break aborts the upload even if fewer bytes arrived than its limit, and nothing
                // is stored.
                const bool broken = m_breakAfter >= 0;
                m_breakAfter = -1;
                if (broken) {
                    say(c, "426 connection closed; transfer aborted");
                    continue;
                }
                {
                    // Locked only for the insert, not while waiting on the network, so the test
                    // thread can still read. The 226 follows the insert, so a client that has seen
                    // it finds the file in files().
                    std::lock_guard<std::mutex> l(m_mutex);
                    m_files.insert(cwd + (cwd.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + arg,
                                   content);
                }
                say(c, "226 stored");
            } else if (verb == QLatin1String("LIST") && data >= 0) {
                QString folder = cwd;
                // Trailing slashes are dropped so that "/home/zqeb/in/" matches what parentOf()
                // returns. The listing follows the current folder; an argument to LIST is ignored.
                while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
                    folder.chop(1);
                QByteArray listing;
                {
                    std::lock_guard<std::mutex> l(m_mutex);
                    for (const QString& f : m_folders)
                        if (parentOf(f) == folder)
                            listing += "drwxr-xr-x 1 ftp ftp 4096 Jan 01 12:00 "
                                + f.section(QLatin1Char('/'), -1).toUtf8() + "\r\n";
                    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
                        if (parentOf(it.key()) == folder)
                            listing += "-rw-r--r-- 1 ftp ftp " + QByteArray::number(it.value().size())
                                + " Jan 01 12:00 " + it.key().section(QLatin1Char('/'), -1).toUtf8() + "\r\n";
                }
                say(c, "150 here it comes");
                const int d = ::accept(data, nullptr, nullptr);
                sendAll(d, listing);
                ::close(d);
                ::close(data);
                data = -1;
                say(c, "226 listed");
            } else if (verb == QLatin1String("SIZE")) {
                std::lock_guard<std::mutex> l(m_mutex);
                const QString path = resolve(cwd, arg);
                if (m_files.contains(path))
                    say(c, "213 " + QByteArray::number(m_files.value(path).size()));
                else
                    say(c, "550 no such file");
            } else if (verb == QLatin1String("RETR") && data >= 0) {
                QByteArray content;
                bool found = false;
                {
                    std::lock_guard<std::mutex> l(m_mutex);
                    const QString path = resolve(cwd, arg);
                    found = m_files.contains(path);
                    content = m_files.value(path);
                }
                // The listener is closed here too, so the client needs a new EPSV or PASV before
                // it tries another transfer.
                if (!found) {
                    ::close(data);
                    data = -1;
                    say(c, "550 no such file");
                    continue;
                }
                // Announces the full size even when a break is armed, so the client can tell that
                // it received less.
                say(c, "150 opening data connection (" + QByteArray::number(content.size()) + " bytes)");
                const int d = ::accept(data, nullptr, nullptr);
                const bool broken = m_breakAfter >= 0;
                sendAll(d, broken ? content.left(m_breakAfter) : content);
                m_breakAfter = -1;
                ::close(d);
                ::close(data);
                data = -1;
                say(c, broken ? "426 connection closed; transfer aborted" : "226 sent");
            } else if (verb == QLatin1String("DELE")) {
                std::lock_guard<std::mutex> l(m_mutex);
                const QString path = resolve(cwd, arg);
                if (m_files.remove(path) > 0)
                    say(c, "250 deleted");
                else
                    say(c, "550 no such file");
            } else if (verb == QLatin1String("QUIT")) {
                say(c, "221 bye");
                return;
            } else {
                say(c, "502 not implemented");
            }
        }
    }

    QSet<QString> m_accepted;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    // -1 means no break is armed. Atomic because the test thread sets it while the server thread
    // reads and resets it.
    std::atomic<int> m_breakAfter{-1};
    // Guards the commands, files and folders below; mutable so that the const getters can lock it.
    mutable std::mutex m_mutex;
    QStringList m_commands;
    QMap<QString, QByteArray> m_files;
    QSet<QString> m_folders;
    std::thread m_thread;
};

} // namespace qorv::test
