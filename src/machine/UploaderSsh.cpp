/*
 * Opens an SSH session, proves the machine's key, logs in by password and, for an upload, copies
 * one file by SCP. login and upload both go through run, where null path pointers mean login only.
 * The order in run is fixed: destination, cancel check, local file, connection, host key,
 * password, copy. Each failure returns its own status, and the guards free the session and the key
 * on every way out.
 */
#include "machine/UploaderSsh.h"

#include "base/Log.h"
#include "base/LoopbackGuard.h"
#include "base/OnDemandLibrary.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <libssh/libssh.h>

// The machine's software takes packages over SCP; libssh marks its SCP
// calls deprecated in favour of SFTP, which the machine does not offer.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace qorv {

namespace {

// Owns the session. `connected` is set only after ssh_connect succeeded, so a session that never
// connected is freed without a disconnect.
struct SessionGuard {
    ssh_session s = ssh_new();
    bool connected = false;
    ~SessionGuard()
    {
        if (!s)
            return;
        if (connected)
            ssh_disconnect(s);
        ssh_free(s);
    }
};

// Safe with a null key, since ssh_key_free ignores null.
struct KeyGuard {
    ssh_key key = nullptr;
    ~KeyGuard() { ssh_key_free(key); }
};

// Builds "type SHA256:..." from the server's key, the text UploaderHostKeys stores and compares. A
// change of this format would make every stored key look different. Empty when any step fails,
// which run treats as an unusable key.
QString fingerprintOf(ssh_session s)
{
    KeyGuard k;
    if (ssh_get_server_publickey(s, &k.key) != SSH_OK)
        return {};
    unsigned char* hash = nullptr;
    size_t len = 0;
    if (ssh_get_publickey_hash(k.key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) != 0)
        return {};
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
    // The hash is not needed once the text exists, so it is released before the null test and
    // cannot leak there.
    ssh_clean_pubkey_hash(&hash);
    if (!text)
        return {};
    const QString fp = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(k.key))) + QLatin1Char(' ')
        + QString::fromLatin1(text);
    ssh_string_free_char(text);
    return fp;
}

QString sshError(ssh_session s)
{
    return QString::fromUtf8(ssh_get_error(s));
}

} // namespace

UploaderSsh::UploaderSsh(int port, UploaderHostKeys hostKeys, UploaderTimeouts timeouts)
    : m_port(port)
    , m_hostKeys(std::move(hostKeys))
    , m_timeouts(timeouts)
{
}

UploadResult UploaderSsh::login(const QString& host, const QString& user, const QString& password)
{
    return run(host, user, password, nullptr, nullptr);
}

UploadResult UploaderSsh::upload(const QString& host, const QString& user, const QString& password,
                                 const QString& remotePath, const QString& localFile)
{
    return run(host, user, password, &remotePath, &localFile);
}

UploadResult UploaderSsh::run(const QString& host, const QString& user, const QString& password,
                              const QString* remotePath, const QString* localFile)
{
    using S = UploadResult::Status;
    if (!destinationAllowed(host))
        return {S::Refused, QStringLiteral("destination refused: ") + host};
    if (cancelRequested())
        return {S::Cancelled, QStringLiteral("SSH cancelled before it started")};

    QFile file;
    // Opened before connecting, so an unreadable package ends the upload without contacting the
    // machine.
    if (localFile) {
        file.setFileName(*localFile);
        if (!file.open(QIODevice::ReadOnly))
            return {S::FileUnreadable, QStringLiteral("cannot read ") + *localFile};
    }

    SessionGuard g;
    if (!g.s)
        return {S::Unreachable,
                onDemandFailure(ondemand::kSsh).isEmpty() ? QStringLiteral("no SSH session")
                                                          : onDemandFailure(ondemand::kSsh)};
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray userBytes = user.toUtf8();
    const unsigned int port = static_cast<unsigned int>(m_port);
    // libssh takes whole seconds here: 5000 ms gives 5, while 300 ms would give 0 and is raised to
    // 1.
    const long timeoutSec = std::max(1, m_timeouts.connectMs / 1000);
    const int noConfig = 0;
    ssh_options_set(g.s, SSH_OPTIONS_HOST, hostBytes.constData());
    ssh_options_set(g.s, SSH_OPTIONS_PORT, &port);
    ssh_options_set(g.s, SSH_OPTIONS_USER, userBytes.constData());
    ssh_options_set(g.s, SSH_OPTIONS_TIMEOUT, &timeoutSec);
    // Keeps ssh_connect from reading the SSH configuration files, whose entries could alter the
    // host, port or user set here.
    ssh_options_set(g.s, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
    // The key is checked against our own store below, not ~/.ssh.
    ssh_options_set(g.s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(g.s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");

    if (ssh_connect(g.s) != SSH_OK)
        return {S::Unreachable,
                QStringLiteral("SSH connection to %1:%2 failed: %3").arg(host).arg(m_port).arg(sshError(g.s))};
    g.connected = true;

    const QString fingerprint = fingerprintOf(g.s);
    if (fingerprint.isEmpty())
        return {S::HostKeyMismatch, QStringLiteral("the machine showed no usable SSH key")};
    // Must stay ahead of ssh_userauth_password: a machine whose key differs, or could not be
    // stored, never receives the password. At first contact the key is already on disk when the
    // login goes on.
    switch (m_hostKeys.check(host, m_port, fingerprint)) {
    case UploaderHostKeys::Verdict::Known:
    case UploaderHostKeys::Verdict::FirstContact:
        break;
    case UploaderHostKeys::Verdict::Mismatch:
        return {S::HostKeyMismatch,
                QStringLiteral("the machine's SSH key differs from the one stored at first contact")};
    case UploaderHostKeys::Verdict::StoreFailed:
        return {S::HostKeyMismatch, QStringLiteral("the machine's SSH key could not be stored")};
    }

    const QByteArray passwordBytes = password.toUtf8();
    if (ssh_userauth_password(g.s, nullptr, passwordBytes.constData()) != SSH_AUTH_SUCCESS)
        return {S::LoginRefused, QStringLiteral("SSH login refused for user ") + user};
    // login ends here; the guard disconnects and frees the session.
    if (!remotePath)
        return UploadResult::success();
    if (cancelRequested())
        return {S::Cancelled, QStringLiteral("SCP copy cancelled before it started")};

    // SCP gets the folder and the file name apart: "/home/default/p.bin" opens "/home/default" and
    // pushes "p.bin".
    const QString folder = QFileInfo(*remotePath).path();
    const QString name = QFileInfo(*remotePath).fileName();
    ssh_scp scp = ssh_scp_new(g.s, SSH_SCP_WRITE, folder.toUtf8().constData());
    if (!scp)
        return {S::TransferFailed, QStringLiteral("SCP not available: ") + sshError(g.s)};
    UploadResult result = UploadResult::success();
    // The size is announced before any data, so the loop below has to deliver exactly that many
    // bytes. From here on failures go into `result` instead of returning, because scp still has to
    // be closed and freed.
    if (ssh_scp_init(scp) != SSH_OK
        || ssh_scp_push_file64(scp, name.toUtf8().constData(), static_cast<uint64_t>(file.size()), 0644) != SSH_OK) {
        result = {S::TransferFailed,
                  QStringLiteral("SCP refused ") + *remotePath + QStringLiteral(": ") + sshError(g.s)};
    } else {
        qint64 sent = 0;
        QByteArray block;
        // Blocks of 64 KiB, with a cancel check before each: a file of 150 KiB goes out as 64, 64
        // and 22.
        while (!(block = file.read(64 * 1024)).isEmpty()) {
            if (cancelRequested()) {
                result = {S::Cancelled, QStringLiteral("SCP copy cancelled by the user")};
                break;
            }
            if (ssh_scp_write(scp, block.constData(), static_cast<size_t>(block.size())) != SSH_OK) {
                result = {S::TransferFailed, QStringLiteral("SCP copy broke off: ") + sshError(g.s)};
                break;
            }
            sent += block.size();
        }
        // QFile::read gives an empty block at the end of the file and on a read error alike; the
        // byte count tells them apart.
        if (result.ok() && sent != file.size())
            result = {S::FileUnreadable, QStringLiteral("package could not be read whole: ") + *localFile};
    }
    // A failed close turns a success into a failure but does not replace an earlier reason, such
    // as a cancel.
    if (ssh_scp_close(scp) != SSH_OK && result.ok())
        result = {S::TransferFailed, QStringLiteral("SCP copy not confirmed: ") + sshError(g.s)};
    ssh_scp_free(scp);
    return result;
}

} // namespace qorv
