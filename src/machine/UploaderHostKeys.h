#pragma once
// Trust on first use for the machine's SSH host key: the first key a
// machine shows is stored in a file in the program folder; later
// connections must show the same key. A different key is refused and
// logged, and only removing the stored line (after a machine's board was
// replaced, for instance) lets the new key in.
#include <QString>

namespace qorv {

class UploaderHostKeys {
public:
    enum class Verdict { Known, FirstContact, Mismatch, StoreFailed };

    // The default file is "machine_known_hosts" in the program folder.
    explicit UploaderHostKeys(QString path = QString());

    const QString& path() const { return m_path; }
    // The stored key of `host:port`, empty when none.
    QString stored(const QString& host, int port) const;
    // Checks `fingerprint` (for example "ssh-ed25519 SHA256:...") and stores
    // it when the host is new.
    Verdict check(const QString& host, int port, const QString& fingerprint);

private:
    QString m_path;
};

} // namespace qorv
