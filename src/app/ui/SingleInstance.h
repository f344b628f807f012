#pragma once
// One running copy of the program per program folder and executable. The
// first instance holds a lock file in the program folder and listens on a
// local socket; a second start finds the lock taken, asks the first
// instance over that socket to bring its window to the front, and ends
// without touching the log or the settings. Copies in other folders (or
// under another executable name) do not see each other.
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace qorv {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when another instance runs (it has been asked to come to the
    // front) and this one must end; false when this is the first instance.
    bool CheckPreviousInstance();

    bool isFirst() const { return m_first; }
    // Taken from the program folder and executable name at construction.
    QString lockFilePath() const { return m_lockPath; }
    QString serverName() const { return m_serverName; }

Q_SIGNALS:
    // A later start asked this instance to show its window.
    void raiseRequested();

private:
    void onNewConnection();
    bool askFirstToRaise() const;

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    bool m_first = false;
    QString m_lockPath;
    QString m_serverName;
};

} // namespace qorv
