/*
 * Points QORV_HOME at a temporary folder for the object's lifetime, then restores the variable and
 * the current directory.
 */
#include "support/TempProgramFolder.h"

#include <QFile>

namespace qorv::test {

TempProgramFolder::TempProgramFolder()
{
    m_previousCurrent = QDir::currentPath();
    // Kept apart from the value, so that the destructor removes a variable that was unset instead
    // of leaving it set but empty.
    m_hadHome = qEnvironmentVariableIsSet("QORV_HOME");
    m_previousHome = qgetenv("QORV_HOME");
    qputenv("QORV_HOME", m_dir.path().toLocal8Bit());
}

TempProgramFolder::~TempProgramFolder()
{
    if (m_hadHome)
        qputenv("QORV_HOME", m_previousHome);
    else
        qunsetenv("QORV_HOME");
    QDir::setCurrent(m_previousCurrent);
}

void TempProgramFolder::write(const QString& name, const QByteArray& bytes) const
{
    QFile f(file(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray TempProgramFolder::read(const QString& name) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace qorv::test
