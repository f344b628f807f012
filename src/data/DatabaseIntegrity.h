#pragma once
// The full page check of the databases, off the start-up path: the data
// module opens the files after their header check and SQLite's own opening
// (a full check waits only after an abrupt end); this runs the page check of
// the others on a worker thread once the main window shows, and reports a
// damaged file back on the thread that started it.
#include "base/db/Schema.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QThread;

namespace qorv {

struct IntegrityCheckFile {
    DatabaseKind kind = DatabaseKind::Main;
    QString path;
    QString message; // what the user is told when it fails
};

class BackgroundIntegrityCheck : public QObject {
public:
    // `onDamaged` runs on the starting thread for the first file that fails,
    // with its message and SQLite's description of the damage.
    BackgroundIntegrityCheck(std::vector<IntegrityCheckFile> files,
                             std::function<void(const IntegrityCheckFile& file, const QString& detail)> onDamaged);
    // Waits for a check still running (it only reads).
    ~BackgroundIntegrityCheck() override;

    void start();
    bool running() const;
    // True once every file was checked (damaged or not).
    bool done() const { return m_done; }

private:
    std::vector<IntegrityCheckFile> m_files;
    std::function<void(const IntegrityCheckFile&, const QString&)> m_onDamaged;
    std::vector<QString> m_results; // per file: empty when sound; written by the worker only
    QThread* m_thread = nullptr;
    bool m_done = false;
};

} // namespace qorv
