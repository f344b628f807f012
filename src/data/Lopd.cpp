#include "data/Lopd.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/SqliteStatement.h"

#include <QDateTime>
#include <QSysInfo>

#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace qorv {

QString OperacionTexto(Toperaciones op)
{
    switch (op) {
    case eConsulta:
        return Lng(QStringLiteral("STR_OPERACION_CONSULTA"), QStringLiteral("CONSULTA"));
    case eAlta:
        return Lng(QStringLiteral("STR_OPERACION_ALTA"), QStringLiteral("ALTA"));
    case eEdit:
        return Lng(QStringLiteral("STR_OPERACION_MODIFICACION"), QStringLiteral("MODIFICACION"));
    case eBaja:
        return Lng(QStringLiteral("STR_OPERACION_BAJA"), QStringLiteral("BAJA"));
    case eConexion:
        return Lng(QStringLiteral("STR_OPERACION_CONEXION"), QStringLiteral("CONEXION"));
    }
    return QString();
}

QString EstadoAccionTexto(TestadoAccion result)
{
    switch (result) {
    case eAceptado:
        return Lng(QStringLiteral("STR_ACCION_ACEPTADO"), QStringLiteral("ACEPTADO"));
    case eRechazado:
        return Lng(QStringLiteral("STR_ACCION_RECHAZADO"), QStringLiteral("RECHAZADO"));
    case ePendiente:
        return Lng(QStringLiteral("STR_ACCION_PENDIENTE"), QStringLiteral("PENDIENTE"));
    }
    return QString();
}

QString TLOPD::getNombreMaquina()
{
    // The Windows call filled a buffer of 31 characters. Asked once: every
    // access-log row names the machine, and asking the system costs more
    // than the row.
    static const QString nombre = QSysInfo::machineHostName().left(31);
    return nombre;
}

QString TLOPD::getNombreUsuarioRed()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty())
        user = qEnvironmentVariable("LOGNAME");
    // A session started without them (a service, a desktop launcher) still
    // runs as a user: the system's user database names it. Asked once, as
    // the process keeps its user: every access-log row names it, and the
    // database is a file read through at each question.
    if (user.isEmpty()) {
        static const QString systemUser = [] {
            long size = sysconf(_SC_GETPW_R_SIZE_MAX);
            std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
            passwd entry{};
            passwd* found = nullptr;
            if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
                return QString::fromLocal8Bit(found->pw_name);
            return QString();
        }();
        user = systemUser;
    }
    return user.left(31);
}

void TLOPD::Registrar_lopd(const QString& UsuarioApp, const QString& PantallaAccion, TestadoAccion ResultAccion,
                           Toperaciones Operacion, const QString& Refpaciente)
{
    Q_UNUSED(FiORIG);
    // Every load saved and many screens write one: the insert is worked
    // out once, its columns in the order insertRow would name them (a row
    // with two texts too long for their columns is refused naming the
    // same one), and its statement kept.
    static const InsertStatement insercion(DatabaseKind::Main, QStringLiteral("LOPD_Auditoria"),
                                           {QStringLiteral("Accion"), QStringLiteral("FAudit"),
                                            QStringLiteral("Maquina"), QStringLiteral("Operacion"),
                                            QStringLiteral("Resultado"), QStringLiteral("UserOS"),
                                            QStringLiteral("Username"), QStringLiteral("refPaciente")});
    insertKept(threadDatabase(DatabaseKind::Main), insercion,
               {PantallaAccion, QDateTime::currentDateTime(), getNombreMaquina(), OperacionTexto(Operacion),
                EstadoAccionTexto(ResultAccion), getNombreUsuarioRed(), UsuarioApp, Refpaciente});
}

bool RegistrarLOPD(const QString& accion, Toperaciones operacion, TestadoAccion resultado)
{
    try {
        QString user;
        QString ref;
        if (DM) {
            if (DM->Usuario())
                user = DM->Usuario()->Usuario;
            if (DM->idPacienteActivo() > 0)
                ref = QString::number(DM->idPacienteActivo());
        }
        if (operacion == eConexion)
            ref = QStringLiteral("0");
        TLOPD(0).Registrar_lopd(user, accion, resultado, operacion, ref);
        return true;
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": ERROR: LOPD: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        LogWrite(QStringLiteral(": ERROR: LOPD"));
    }
    return false;
}

} // namespace qorv
