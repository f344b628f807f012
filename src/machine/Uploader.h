#pragma once
// Copies a machine software package onto the dispenser. Two back ends: SSH
// with SCP (machines of security level 1) and FTP (level 0). Both check
// the destination against the loopback guard, bound every wait, and never
// log a password.
#include <QString>

#include <functional>

namespace qorv {

struct UploadResult {
    enum class Status {
        Ok,
        Refused, // destination refused by the guard
        Unreachable, // no connection (or it timed out)
        HostKeyMismatch, // the machine's SSH key is not the one stored at first contact
        LoginRefused,
        TransferFailed, // connected and logged in, the copy failed
        FileUnreadable,
        Cancelled // the cancel check said the user asked to stop
    };
    Status status = Status::TransferFailed;
    QString detail; // for the log and the message; never holds a password

    bool ok() const { return status == Status::Ok; }
    static UploadResult success() { return {Status::Ok, QString()}; }
};

QString uploadStatusName(UploadResult::Status status);

class Uploader {
public:
    virtual ~Uploader() = default;
    // Asked before connecting and while the copy runs; true ends the login
    // or copy as Cancelled and nothing more is sent. Empty: never.
    void setCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
    bool cancelRequested() const { return m_cancelled && m_cancelled(); }
    // Connects and logs in, then disconnects: true when both succeeded.
    virtual UploadResult login(const QString& host, const QString& user, const QString& password) = 0;
    // Connects, logs in and copies `localFile` to `remotePath` (a full path
    // on the machine, file name included).
    virtual UploadResult upload(const QString& host, const QString& user, const QString& password,
                                const QString& remotePath, const QString& localFile) = 0;

private:
    std::function<bool()> m_cancelled;
};

// Time-outs shared by the back ends.
struct UploaderTimeouts {
    int connectMs = 5000; // connecting and each protocol step
    int stallSeconds = 30; // a transfer that moves no data this long fails
};

} // namespace qorv
