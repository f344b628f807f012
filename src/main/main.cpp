// The program's entry point: one executable, two editions by file name.
#include "app/Log.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qorv::LogInit();
    qorv::LogWrite(QStringLiteral(": BOOT: Inicio"));
    return 0;
}
