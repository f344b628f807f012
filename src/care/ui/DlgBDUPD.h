#pragma once
// The maintenance dialog: it shows a message and a progress bar while one
// long data process runs, and closes itself when it ends. The process runs
// on a worker thread with its own database connection, once per showing; a
// failure is reported and changes nothing.
#include "app/ui/QorvForm.h"

#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QThread;

namespace qorv {

class TDlgBDUPD : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgBDUPD(int proceso, QWidget* parent = nullptr);
    ~TDlgBDUPD() override;

    QLabel* lblMensaje;
    QLabel* imgAviso;
    QProgressBar* ProgressBar1;
    QPushButton* btnCerrar;

    int proceso() const { return m_proceso; }
    // True once the process ran and succeeded.
    bool succeeded() const { return m_ok; }
    QString failure() const { return m_error; }

    // The Portuguese file: where it is fetched to (by default the update
    // server's, into the UPDATE folder); empty when none could be had.
    std::function<QString()> fetchPtFile;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void start();
    void runRenumbering(bool todas);
    void runPortuguese();
    // Runs `work` (given the worker's own connection) off the user-interface
    // thread, then `finished` on it.
    void runInWorker(std::function<bool(QString* error)> work, std::function<void()> finished = {});
    void setMessageTail(const QString& tail);
    void finish(bool ok, const QString& error);

    int m_proceso;
    bool m_started = false;
    bool m_running = false;
    bool m_ok = false;
    QString m_error;
    QThread* m_worker = nullptr;
};

// Runs process -12 (every load renumbered), 12 (loads since 2017) or 15
// (Portuguese medication file) in the dialog, modally. True when it ran
// and succeeded.
bool ShowDlgBDUPDProceso(int proceso, QWidget* parent = nullptr);

} // namespace qorv
