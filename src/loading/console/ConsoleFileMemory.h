#pragma once
// What the load-file console remembers of files by their content, across
// restarts: the order files it has converted (so an order that could not be
// deleted is never converted, and filled, a second time) and the load files
// it has set aside (results that could not be written: the file must not be
// filled again until it changes). A file that changes has another content
// and is taken as new.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace qorv {

class ConsoleFileMemory {
public:
    enum class Kind { Converted, SetAside };
    struct Entry {
        QString name; // the file's name then
        QString detail; // the load file it became, or why it was set aside
    };

    // Kept beside the program (the program folder).
    ConsoleFileMemory();
    explicit ConsoleFileMemory(QString path);

    // SHA-256 of the file's bytes, in hex; empty when it cannot be read.
    static QByteArray contentHash(const QString& filePath);
    // The same of bytes already read.
    static QByteArray contentHashOf(QByteArrayView bytes);
    // The same of bytes written in pieces, as they lie in the file.
    static QByteArray contentHashOf(const QList<QByteArray>& pieces);

    // Nothing, too, while the memory cannot be read (unreadable() says why).
    std::optional<Entry> find(Kind kind, const QByteArray& hash) const;
    // Why the memory stands there and cannot be read (a FIFO, a link, a
    // folder, another user's file): the program folder is the
    // workstation's, but anyone may have put anything under its name. Empty
    // when it can be read or is not there yet.
    QString unreadable() const;
    // Why the load file at `filePath`, as it is now, was set aside.
    std::optional<QString> setAsideReason(const QString& filePath) const;
    // The same of its bytes already read.
    std::optional<QString> setAsideReasonOf(QByteArrayView bytes) const;
    // False when the memory could not be written (logged); the entry then
    // lasts for this object only.
    bool remember(Kind kind, const QByteArray& hash, const QString& name, const QString& detail);

private:
    QString m_path;
    struct Session {
        Kind kind;
        QByteArray hash;
        Entry entry;
    };
    QList<Session> m_session;
};

} // namespace qorv
