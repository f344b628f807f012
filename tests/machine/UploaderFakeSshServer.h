/*
 * Serves each connection in three stages: serve loads the current host key and does the key
 * exchange, run answers messages up to the first exec request, and scpSink stores the file that
 * follows. The server thread and the test share the key, the event list and the file map, all
 * guarded by one mutex, and the accessors return copies. The port is already listening when the
 * constructor returns, so a client may connect at once. Destruction ends the accept loop and then
 * waits for the thread.
 */
#pragma once
// A small SSH server on 127.0.0.1 (libssh's server side) for the SSH back
// end's tests: a throw-away host key, password logins, and the sink side of
// one SCP copy. One session at a time, in a thread of its own.
#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace qorv::test {

class FakeSshServer {
public:
    // Each accepted login is written as user/password, the form that run builds for its lookup.
    explicit FakeSshServer(QSet<QString> accepted)
        : m_accepted(std::move(accepted))
    {
        m_key = newKey();
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, so the system picks a free one, and getsockname then tells which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Started last, because serve uses the key and the listening socket straight away.
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeSshServer()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        // The shutdown wakes a blocked accept, which then fails and ends serve. A session still
        // running is waited for.
        m_thread.join();
    }

    int port() const { return m_port; }
    // A new host key, as after a machine's board was replaced.
    void replaceHostKey()
    {
        // serve reads the key under the same lock for each connection, so the new key counts from
        // the next one and a running session keeps its own.
        std::lock_guard<std::mutex> l(m_mutex);
        m_key = newKey();
    }
    QStringList events() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_events;
    }
    QMap<QString, QByteArray> files() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_files;
    }

private:
    // The key in its exported form: each session's bind takes ownership of
    // a key object of its own.
    static QByteArray newKey()
    {
        ssh_key key = nullptr;
        ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key);
        char* text = nullptr;
        ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text);
        // The bytes are copied here, since libssh's text and the key are both freed before
        // returning.
        const QByteArray exported(text);
        ssh_string_free_char(text);
        ssh_key_free(key);
        return exported;
    }

    void record(const QString& e)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_events << e;
    }

    void serve()
    {
        while (true) {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            // The listening socket was closed, which is the normal way out of the thread.
            if (fd < 0)
                return;
            ssh_bind bind = ssh_bind_new();
            {
                // The lock covers only the reading of the key, so events and files stay available
                // to the test while a session runs.
                std::lock_guard<std::mutex> l(m_mutex);
                ssh_key key = nullptr;
                ssh_pki_import_privkey_base64(m_key.constData(), nullptr, nullptr, nullptr, &key);
                ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key);
            }
            ssh_session session = ssh_new();
            // In seconds; it keeps a client that goes quiet from holding the thread, and with it
            // the destructor, for good.
            const long timeout = 10;
            ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);
            // If the key exchange fails, for instance because the client rejects the host key, no
            // event is recorded and the cleanup below is the same.
            if (ssh_bind_accept_fd(bind, session, fd) == SSH_OK && ssh_handle_key_exchange(session) == SSH_OK)
                run(session);
            ssh_disconnect(session);
            ssh_free(session);
            ssh_bind_free(bind); // closes nothing of ours: the session owns fd
        }
    }

    void run(ssh_session session)
    {
        ssh_channel channel = nullptr;
        bool authenticated = false;
        // A null message means that the client has gone or the session failed.
        while (ssh_message message = ssh_message_get(session)) {
            const int type = ssh_message_type(message);
            const int subtype = ssh_message_subtype(message);
            if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_PASSWORD) {
                const QString login = QString::fromUtf8(ssh_message_auth_user(message)) + QLatin1Char('/')
                    + QString::fromUtf8(ssh_message_auth_password(message));
                authenticated = m_accepted.contains(login);
                // The event holds the user and the outcome but not the password.
                record(QStringLiteral("auth ") + QString::fromUtf8(ssh_message_auth_user(message))
                       + (authenticated ? QStringLiteral(" ok") : QStringLiteral(" refused")));
                if (authenticated) {
                    ssh_message_auth_reply_success(message, 0);
                } else {
                    ssh_message_auth_set_methods(message, SSH_AUTH_METHOD_PASSWORD);
                    ssh_message_reply_default(message);
                }
            } else if (type == SSH_REQUEST_AUTH) {
                // Other methods, such as the "none" request many clients send first, are answered
                // with password as the only choice and leave no event.
                ssh_message_auth_set_methods(message, SSH_AUTH_METHOD_PASSWORD);
                ssh_message_reply_default(message);
            } else if (authenticated && type == SSH_REQUEST_CHANNEL_OPEN && subtype == SSH_CHANNEL_SESSION) {
                channel = ssh_message_channel_request_open_reply_accept(message);
            } else if (authenticated && channel && type == SSH_REQUEST_CHANNEL && subtype == SSH_CHANNEL_REQUEST_EXEC) {
                const QString command = QString::fromUtf8(ssh_message_channel_request_command(message));
                record(QStringLiteral("exec ") + command);
                ssh_message_channel_request_reply_success(message);
                // This branch returns without reaching the free at the end of the loop. The
                // command text has already been copied.
                ssh_message_free(message);
                // The prefix is 7 characters long, so mid(7) leaves the folder. Any other command
                // is recorded and ends without output.
                if (command.startsWith(QLatin1String("scp -t ")))
                    scpSink(channel, command.mid(7).trimmed());
                ssh_channel_send_eof(channel);
                ssh_channel_close(channel);
                ssh_channel_free(channel);
                return;
            } else {
                ssh_message_reply_default(message);
            }
            ssh_message_free(message);
        }
    }

    // The receiving side of "scp -t folder": "C<mode> <size> <name>\n",
    // then the bytes and a zero byte, each step acknowledged by a zero byte.
    void scpSink(ssh_channel channel, QString folder)
    {
        // The client may quote the folder for a shell, and there is no shell here to take the
        // outer quotes off.
        if (folder.startsWith(QLatin1Char('\'')) && folder.endsWith(QLatin1Char('\'')))
            folder = folder.mid(1, folder.size() - 2);
        const char zero = 0;
        // The sender waits for this first zero before it sends its header.
        ssh_channel_write(channel, &zero, 1);
        QByteArray header;
        char c;
        // Read byte by byte, so that none of the content is taken along with the header.
        while (ssh_channel_read(channel, &c, 1, 0) == 1 && c != '\n')
            header += c;
        const QList<QByteArray> parts = header.split(' ');
        // Returning without the acknowledgement makes the copy fail on the client's side.
        if (parts.size() < 3 || !header.startsWith('C'))
            return;
        const qint64 size = parts.at(1).toLongLong();
        // Cut by position and not taken from parts, so spaces in a name survive: in "C0644 5 a
        // b.txt" the name starts at 5 + 1 + 2 = 8.
        const QString name = QString::fromUtf8(header.mid(parts.at(0).size() + parts.at(1).size() + 2));
        ssh_channel_write(channel, &zero, 1);
        QByteArray content;
        char chunk[4096];
        // Never asks for more than is missing, so the closing zero stays out of the content: a
        // size of 5000 allows 4096 bytes and then at most 904. An empty file skips the loop.
        while (content.size() < size) {
            const int n = ssh_channel_read(
                channel, chunk, static_cast<uint32_t>(std::min<qint64>(sizeof chunk, size - content.size())), 0);
            // The client stopped early, and a partial file is not stored.
            if (n <= 0)
                return;
            content.append(chunk, n);
        }
        ssh_channel_read(channel, &c, 1, 0); // the closing zero
        {
            // Stored before the last acknowledgement, so once the client sees success, files()
            // already has the entry.
            std::lock_guard<std::mutex> l(m_mutex);
            m_files.insert(folder + QLatin1Char('/') + name, content);
        }
        ssh_channel_write(channel, &zero, 1);
    }

    QSet<QString> m_accepted;
    QByteArray m_key;
    int m_listen = -1;
    int m_port = 0;
    // Mutable because the const accessors lock it too.
    mutable std::mutex m_mutex;
    QStringList m_events;
    QMap<QString, QByteArray> m_files;
    std::thread m_thread;
};

} // namespace qorv::test

#pragma GCC diagnostic pop
