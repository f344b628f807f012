// The updater program: started by the main program when its daily check
// finds something newer (or by hand), it offers and installs what is newer
// and starts the main program again.
#include "app/ui/QorvForm.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "settings/Settings.h"
#include "updater/ui/UpdaterProgram.h"

int main(int argc, char** argv)
{
    using namespace qorv;
    QorvApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Update"));
    QApplication::setApplicationDisplayName(QStringLiteral("Update"));
    const QStringList arguments = QApplication::arguments().mid(1);
    setProgramArguments(arguments);

    LogInit();
    CreateLenguaje(programFile(QStringLiteral("Qorv.lng")));
    if (TLenguaje* list = Lenguaje())
        list->setFormStringsCapture(true);

    upd::runUpdaterProgram(arguments);
    return 0;
}
