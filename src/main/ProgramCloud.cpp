#include "main/ProgramCloud.h"

#include "app/ui/QorvForm.h"
#include "data/DataModule.h"
#include "interfaces/cloud/CloudAsync.h"
#include "interfaces/cloud/CloudClient.h"
#include "interfaces/cloud/CloudPosting.h"
#include "settings/CloudLogin.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include <algorithm>

namespace qorv {

void installCloudServices()
{
    // The data module's background posting runs the cloud client's jobs.
    installCloudPosting();
    // What the cloud client has to say shows in a plain box beside the
    // window, never in one a worker opens.
    setCloudMessageSink([](const QString& text) {
        auto* box = new QMessageBox(QMessageBox::Information, QApplication::applicationDisplayName(), text,
                                    QMessageBox::Ok, QApplication::activeWindow());
        box->setObjectName(QStringLiteral("CloudMessage"));
        // As wide as its title reads in the window manager's bar: a short
        // message (a phone number and a patient) leaves the box too narrow
        // for it.
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
            const QMargins m = grid->contentsMargins();
            grid->addItem(new QSpacerItem(formbehaviour::titleBarWidth(box) - m.left() - m.right(), 0,
                                          QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
        }
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
    });
    // The login waits on the network: on a thread of its own, its answer
    // (or the reply it could not read) back on the dialog's thread.
    setCloudLogin([](QObject* context, const QString& nif, const QString& code, CloudLoginDone done) {
        AutenticarSyncAsync(context, nif, code,
                            [done = std::move(done)](QString answer, QString error) { done(answer, error); });
    });
    setCloudScheduler([](bool run) {
        if (!DM)
            return;
        if (run)
            DM->PostRecargasSync();
        else
            DM->StopThread();
    });
}

} // namespace qorv
