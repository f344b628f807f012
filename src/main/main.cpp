// The program's entry point: one executable, two editions by file name.
#include "app/Language.h"
#include "app/Log.h"
#include "app/ProgramFolder.h"
#include "app/Settings.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qorv::setProgramArguments(QCoreApplication::arguments().mid(1));

    qorv::LogInit();
    qorv::LogWrite(QStringLiteral(": BOOT: Inicio ") + qorv::VersionPrograma());

    qorv::CreateLenguaje(qorv::programFile(QStringLiteral("Qorv.lng")));
    // A language never chosen (-1) is asked for by the first-run dialog; until
    // it exists the program runs in Spanish, as after that dialog's default.
    const int language = qorv::inikeys::Language.readInt(0);
    qorv::setIdioma(language < 0 ? 0 : language);
    qorv::setFormStringsCapture(true);
    return 0;
}
