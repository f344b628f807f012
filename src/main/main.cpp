// The program's entry point: one executable, two editions by file name.
// Everything the program does at start-up happens in RunQorv, in its fixed
// order: single instance, log, translation list (with the language chosen
// on the first run), data module, machine link, main window.
//
// The screens of every subsystem join the table of screen openers in
// ProgramScreens, the one place that registers them.
#include "app/ui/StartUp.h"
#include "interfaces/cloud/CloudClient.h"
#include "interfaces/cloud/CloudPosting.h"
#include "main/ProgramScreens.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv)
{
    qorv::ProgramScreens program;
    // The data module's background posting runs the cloud client's jobs;
    // what the cloud client has to say shows in a plain box beside the
    // window, never in one a worker opens.
    qorv::installCloudPosting();
    qorv::setCloudMessageSink([](const QString& text) {
        auto* box = new QMessageBox(QMessageBox::Information, QApplication::applicationDisplayName(), text,
                                    QMessageBox::Ok, QApplication::activeWindow());
        box->setObjectName(QStringLiteral("CloudMessage"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
    });
    return qorv::RunQorv(argc, argv, program.screens(), program.barcodeFileHooks());
}
