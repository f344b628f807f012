// The data module (data/DataModule.h): users, profiles and the access log.
#include "data/CloudOutbox.h"
#include "data/DataModule.h"
#include "data/DataModuleRows.h"
#include "data/SyncScheduler.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/db/ColumnList.h"
#include "base/db/Schema.h"
#include "data/CalcFields.h"
#include "data/LoadReadRows.h"
#include "data/PatientNameSearch.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlTableModel>

#include <set>

namespace qorv {

// --- Users and access log ---------------------------------------------------------------------------

MemTable& TDM::Perfiles()
{
    // The columns are added only while the table has none, so they are not repeated on later
    // calls. The names are looked up through Lng on each call, and callers get a reference to the
    // module's one shared table, not a copy.
    if (m_perfiles.fieldCount() == 0) {
        m_perfiles.addField(QStringLiteral("id"), FieldType::Integer);
        m_perfiles.addField(QStringLiteral("Nombre"), FieldType::WideText, 40);
    }
    m_perfiles.createDataSet();
    m_perfiles.append({{QStringLiteral("id"), 0},
                       {QStringLiteral("Nombre"), Lng(QStringLiteral("STR_AUXILIAR"), QStringLiteral("AUXILIAR"))}});
    m_perfiles.append(
        {{QStringLiteral("id"), 1},
         {QStringLiteral("Nombre"), Lng(QStringLiteral("STR_FARMACEUTICO"), QStringLiteral("FARMACEUTICO"))}});
    m_perfiles.append({{QStringLiteral("id"), 2},
                       {QStringLiteral("Nombre"),
                        Lng(QStringLiteral("STR_AUXILIAR_SOLO_CARGA"), QStringLiteral("AUXILIAR SOLO CARGAS"))}});
    return m_perfiles;
}

// Goes through Perfiles(), so every lookup also sets up the shared table again. An id that is not
// among 0, 1 and 2 gives an empty name.
QString TDM::PerfilNombre(int id)
{
    MemTable& p = Perfiles();
    const int row = p.locate({QStringLiteral("id")}, {id});
    return row < 0 ? QString() : p.value(row, QStringLiteral("Nombre")).toString();
}

// Looks the user up by name and fills m_usuario, which Usuario_isAdmin() reads afterwards. True
// means that the name was found; the password plays no part in the result.
bool TDM::Usuario_CheckLogin(const QString& userName, const QString& password)
{
    Q_UNUSED(password); // checked by the login dialog before this call
    // Dropped before the lookup, so an unknown name or a failing query leaves no earlier user in
    // place.
    m_usuario.reset();
    // If several rows share the user name, the one with the lowest idUsuario is taken.
    const auto r = rows(QStringLiteral("SELECT ") + tableColumns(mainDb(), QStringLiteral("Usuario"))
                            + QStringLiteral(" FROM Usuario WHERE username = :u ORDER BY idUsuario LIMIT 1"),
                        {{QStringLiteral("u"), userName}});
    if (r.empty())
        return false;
    const QVariantMap& row = r.front();
    auto u = std::make_unique<TUsuario>();
    u->id = rowValue(row, QStringLiteral("idUsuario")).toInt();
    u->Usuario = rowText(row, QStringLiteral("username"));
    u->Nombre = rowText(row, QStringLiteral("Nombre"));
    u->Clave = rowText(row, QStringLiteral("password"));
    u->idPerfil = rowValue(row, QStringLiteral("idPerfil")).toInt();
    // A NULL profile reads as 0 through toInt(), which is also the id of AUXILIAR. The null test
    // keeps such a user from being shown under that name.
    u->Perfil = rowValue(row, QStringLiteral("idPerfil")).isNull() ? QString() : PerfilNombre(u->idPerfil);
    u->Admin = !rowValue(row, QStringLiteral("idPerfil")).isNull() && u->idPerfil == 1;
    // Handed over only once complete, so an error on the way cannot leave a half-filled user
    // behind.
    m_usuario = std::move(u);
    return true;
}

// False as well while nobody is logged in.
bool TDM::Usuario_isAdmin() const
{
    return m_usuario && m_usuario->Admin;
}

// The administrator flag becomes profile 1 and its absence profile 0; profile 2 cannot be given
// through this method. Returns the value of insertRow, cut to int.
int TDM::Usuario_Add(const QString& nombre, const QString& usuario, const QString& clave, bool isAdministrator)
{
    // Tested before anything is written, so a password is never stored as typed for want of an
    // encoder.
    if (!m_passwordEncoder)
        throw DatabaseError(QStringLiteral("no password encoder is installed: the user was not stored"));
    const QString stored = m_passwordEncoder(clave);
    return int(insertRow(mainDb(), DatabaseKind::Main, QStringLiteral("Usuario"),
                         {{QStringLiteral("Nombre"), nombre},
                          {QStringLiteral("username"), usuario},
                          {QStringLiteral("password"), stored},
                          {QStringLiteral("idPerfil"), isAdministrator ? 1 : 0}}));
}

int TDM::Usuario_Count()
{
    return fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Usuario")).toInt();
}

void TDM::Usuario_DeleteAll()
{
    runQuery(mainDb(), QStringLiteral("DELETE FROM Usuario"));
}

QString TDM::UsuarioName(int id)
{
    return fgleerdato(QStringLiteral("SELECT Nombre FROM Usuario WHERE idUsuario = :id"), {{QStringLiteral("id"), id}})
        .toString();
}

QString TDM::PacienteName(int id)
{
    return fgleerdato(QStringLiteral("SELECT Nombre FROM Paciente WHERE idPaciente = :id"),
                      {{QStringLiteral("id"), id}})
        .toString();
}

// The returned takes are found through the ids still in Recarga, so that table has to be emptied
// last. The commit comes only after all three deletes.
void TDM::RecargaDeleteAll()
{
    Transaction t(mainDb());
    runQuery(mainDb(), QStringLiteral("DELETE FROM RecargaLinea"));
    runQuery(mainDb(),
             QStringLiteral("DELETE FROM RecargaTomasRetornadas WHERE idRecarga IN (SELECT idRecarga FROM Recarga)"));
    runQuery(mainDb(), QStringLiteral("DELETE FROM Recarga"));
    t.commit();
}

// Stores one access log entry, with the moment given as text. Day comes before month: 5/3 is 5
// March.
int TDM::LOPDAdd(const QString& vfecha, const QString& vUsername, const QString& vuseros, const QString& vmaquina,
                 const QString& vaccion, const QString& vresultado, const QString& voperacion,
                 const QString& vrefPaciente)
{
    const QString s = vfecha.trimmed();
    QDateTime when;
    // The first format that fits wins. Those with single letters also take days, months and hours
    // without a leading zero, such as 9:07.
    for (const char* fmt : {"dd/MM/yyyy HH:mm:ss", "d/M/yyyy H:mm:ss", "dd/MM/yyyy HH:mm", "d/M/yyyy H:mm"}) {
        when = QDateTime::fromString(s, QString::fromLatin1(fmt));
        if (when.isValid())
            break;
    }
    // A date without a time counts as the start of that day.
    if (!when.isValid()) {
        const QDate d = QDate::fromString(s, QStringLiteral("d/M/yyyy"));
        if (d.isValid())
            when = d.startOfDay();
    }
    // ISO text is tried last, after the day-first forms.
    if (!when.isValid())
        when = QDateTime::fromString(s, Qt::ISODate);
    // Thrown before the insert, so an unreadable moment leaves no entry in the log.
    if (!when.isValid())
        throw ConversionError(QStringLiteral("'%1' is not a valid date and time").arg(vfecha));
    insertRow(mainDb(), DatabaseKind::Main, QStringLiteral("LOPD_Auditoria"),
              {{QStringLiteral("FAudit"), when},
               {QStringLiteral("Username"), vUsername},
               {QStringLiteral("UserOS"), vuseros},
               {QStringLiteral("Maquina"), vmaquina},
               {QStringLiteral("Accion"), vaccion},
               {QStringLiteral("Resultado"), vresultado},
               {QStringLiteral("Operacion"), voperacion},
               {QStringLiteral("refPaciente"), vrefPaciente}});
    // The result is a constant: failures reach the caller as exceptions, not as another number.
    return 1;
}

void TDM::LOPDDeleteAll()
{
    runQuery(mainDb(), QStringLiteral("DELETE FROM LOPD_Auditoria"));
}

// MAX over an empty log is NULL, which gives no valid moment; the start of today then stands in
// for it.
QDateTime TDM::MaxLopd()
{
    const QDateTime dt = dbToDateTime(fgleerdato(QStringLiteral("SELECT MAX(FAudit) FROM LOPD_Auditoria")));
    return dt.isValid() ? dt : QDate::currentDate().startOfDay();
}

} // namespace qorv
