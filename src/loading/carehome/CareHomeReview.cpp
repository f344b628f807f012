/*
 * Sets a care home's list, reached through the callbacks of CareHomeDirectory, against the
 * pharmacy's Paciente table. The category review pairs both sides by patient id, and the
 * comparison lists the differing fields of one patient. The validation reads the care home's
 * record afresh, updates or inserts the patient inside a transaction, and commits only after the
 * directory has accepted the mark. The remaining functions build and display the comment history
 * as plain text and touch neither side.
 */
#include "loading/carehome/CareHomeReview.h"

#include "base/Log.h"
#include "base/db/Database.h"
#include "data/DataModule.h"

#include <QSqlQuery>

#include <cstdlib>

namespace qorv {

namespace {

// The pharmacy's side of a comparison: one Paciente row, with the columns the care home's list
// also holds.
struct ChLocal {
    int id = 0;
    QString nombre, dni, email, telefono;
    QDateTime nacimiento;
};

// A negative idPaciente gives the whole category. Otherwise the id narrows the query within the
// category, so a patient filed under another category comes back as an empty list.
QList<ChLocal> chLocalPatients(TDM& dm, int idCategoria, int idPaciente)
{
    QString sql = QStringLiteral("SELECT idPaciente, Nombre, DNI, Email, Telefono, FechaNacimiento FROM Paciente "
                                 "WHERE CodCategoria = :c");
    QVariantMap p{{QStringLiteral("c"), idCategoria}};
    if (idPaciente >= 0) {
        sql += QStringLiteral(" AND idPaciente = :p");
        p[QStringLiteral("p")] = idPaciente;
    }
    QList<ChLocal> out;
    QSqlQuery q = runQuery(dm.mainDb(), sql + QStringLiteral(" ORDER BY idPaciente"), p);
    // Values are taken by position, so the order here must follow the SELECT's column list and the
    // member order of ChLocal.
    while (q.next())
        out.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                       q.value(4).toString(), dbToDateTime(q.value(5))});
    return out;
}

// A time of exactly midnight is taken as no time and only the day is shown; 08:30 would appear as
// 08:30:00 after it. An invalid date gives empty text.
QString chDateText(const QDateTime& d)
{
    if (!d.isValid())
        return {};
    return d.time() == QTime(0, 0) ? d.toString(QStringLiteral("dd/MM/yyyy"))
                                   : d.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

} // namespace

QList<CareHomeReviewRow> CompararPacientes(TDM& dm, const CareHomeDirectory& dir, int idCategoria)
{
    // With no read callback the care home's list counts as empty, and every pharmacy patient of
    // the category then comes out with code 3.
    const QList<CareHomePatient> home = dir.read ? dir.read(idCategoria, -1) : QList<CareHomePatient>();
    const QList<ChLocal> local = chLocalPatients(dm, idCategoria, -1);
    QList<CareHomeReviewRow> out;
    for (const CareHomePatient& h : home) {
        // A resident in step gets no row, but stays in the list that the second pass searches, so
        // he is not reported there as missing from the care home.
        if (h.syncOK == 1)
            continue;
        const auto it = std::find_if(local.begin(), local.end(),
                                     [&](const ChLocal& l) { return l.id == h.idPaciente; });
        // A patient known to both shows the pharmacy's values with the care home's code. One the
        // pharmacy lacks shows the care home's values and code 2, whatever code his record
        // carried.
        if (it != local.end())
            out.push_back({it->id, it->nombre, it->dni, it->email, it->telefono, it->nacimiento, h.syncOK});
        else
            out.push_back({h.idPaciente, h.nombre, h.dni, h.email, h.numeroTelefono, h.fechaNacimiento, 2});
    }
    for (const ChLocal& l : local) {
        const bool named = std::any_of(home.begin(), home.end(),
                                       [&](const CareHomePatient& h) { return h.idPaciente == l.id; });
        if (!named)
            out.push_back({l.id, l.nombre, l.dni, l.email, l.telefono, l.nacimiento, 3});
    }
    return out;
}

CareHomeComparison ComparacionPaciente(TDM& dm, const CareHomeDirectory& dir, int idPaciente, int idCategoria)
{
    CareHomeComparison out;
    const QList<ChLocal> local = chLocalPatients(dm, idCategoria, idPaciente);
    const QList<CareHomePatient> home = dir.read ? dir.read(idCategoria, idPaciente) : QList<CareHomePatient>();
    out.local = !local.isEmpty();
    if (!home.isEmpty())
        out.comentarios = home.first().comentarios;
    // Both sides go through this one list, so equal positions mean the same field. The birth date
    // must stay at index 1, which the comparison below treats apart.
    const auto fields = [](const QString& dni, const QDateTime& nac, const QString& nombre, const QString& tel,
                           const QString& email) {
        return QList<std::pair<QString, QString>>{{QStringLiteral("DNI"), dni},
                                                  {QStringLiteral("Fecha nacimiento"), chDateText(nac)},
                                                  {QStringLiteral("Nombre"), nombre},
                                                  {QStringLiteral("Telefono"), tel},
                                                  {QStringLiteral("Email"), email}};
    };
    if (out.local) {
        const ChLocal& l = local.first();
        const auto mine = fields(l.dni, l.nacimiento, l.nombre, l.telefono, l.email);
        // Nothing came from the care home: all five fields are listed with the new value empty.
        if (home.isEmpty()) {
            for (const auto& [campo, antes] : mine)
                out.campos.push_back({campo, antes, QString()});
            return out;
        }
        for (const CareHomePatient& h : home) {
            if (h.idPaciente != l.id)
                continue;
            const auto theirs = fields(h.dni, h.fechaNacimiento, h.nombre, h.numeroTelefono, h.email);
            for (int i = 0; i < mine.size(); ++i) {
                // The birth date is compared as a date and time, not by its displayed text. The
                // other fields must match exactly: "Ana" against "ANA" is listed as a difference.
                const bool differ = i == 1 ? l.nacimiento != h.fechaNacimiento : mine[i].second != theirs[i].second;
                if (differ)
                    out.campos.push_back({mine[i].first, mine[i].second, theirs[i].second});
            }
        }
        return out;
    }
    // The pharmacy lacks the patient in this category, so every care-home value is listed against
    // an empty old one.
    for (const CareHomePatient& h : home)
        for (const auto& [campo, ahora] : fields(h.dni, h.fechaNacimiento, h.nombre, h.numeroTelefono, h.email))
            out.campos.push_back({campo, QString(), ahora});
    return out;
}

CareHomeValidation ValidarPacienteResidencia(TDM& dm, const CareHomeDirectory& dir, int idPaciente, int idCategoria)
{
    const QString failed = QStringLiteral("HA HABIDO UN ERROR EN LA VALIDACIÓN");
    const QList<CareHomePatient> home = dir.read ? dir.read(idCategoria, idPaciente) : QList<CareHomePatient>();
    // Only the first record counts, and only when it is this patient of
    // this category.
    if (home.isEmpty() || home.first().idPaciente != idPaciente || home.first().idCategoria != idCategoria)
        return {false, failed};
    const CareHomePatient& h = home.first();
    if (h.nombre.trimmed().isEmpty())
        return {false, QStringLiteral("FALTAN DATOS DEL PACIENTE EN LA LISTA DE LA RESIDENCIA")};
    QSqlDatabase db = dm.mainDb();
    try {
        // The returns below that report failure leave before the commit, so the row change and the
        // mark stand or fall together.
        Transaction t(db);
        // The care home's own code picks the action, not the one shown in the review. A record
        // with code 0 whose patient is absent from the category updates no row and fails on the
        // count below.
        if (h.syncOK == 0) {
            const int n = updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                                     {{QStringLiteral("Nombre"), h.nombre},
                                      {QStringLiteral("DNI"), h.dni},
                                      {QStringLiteral("FechaNacimiento"), h.fechaNacimiento},
                                      {QStringLiteral("Telefono"), h.numeroTelefono},
                                      {QStringLiteral("Email"), h.email},
                                      {QStringLiteral("CodCategoria"), h.idCategoria}},
                                     QStringLiteral("idPaciente = :pid AND CodCategoria = :cat"),
                                     {{QStringLiteral("pid"), idPaciente}, {QStringLiteral("cat"), idCategoria}});
            if (n != 1)
                return {false, failed};
        } else if (h.syncOK == 2) {
            // Looked up without the category, because an id held by a patient of any other
            // category also rules out the insert.
            const bool taken = dm.fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Paciente WHERE idPaciente = :p"),
                                             {{QStringLiteral("p"), idPaciente}})
                                   .toInt()
                > 0;
            if (taken) {
                LogWrite(QStringLiteral(": RESIDENCIA: patient id %1 already taken, care-home patient not added")
                             .arg(idPaciente));
                return {false, failed};
            }
            insertRow(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                      {{QStringLiteral("idPaciente"), idPaciente},
                       {QStringLiteral("refPaciente"), QString::number(idPaciente)},
                       {QStringLiteral("DNI"), h.dni},
                       {QStringLiteral("FechaNacimiento"), h.fechaNacimiento},
                       {QStringLiteral("Nombre"), h.nombre},
                       {QStringLiteral("Telefono"), h.numeroTelefono},
                       {QStringLiteral("Email"), h.email},
                       {QStringLiteral("CodCategoria"), idCategoria}});
        } else {
            // Code 1 has nothing to take over, and unknown codes are refused the same way.
            return {false, failed};
        }
        // Kept only when the care home's list is marked in step too.
        if (!dir.send || !dir.send(idPaciente, idCategoria, QStringLiteral("VALIDADO")))
            return {false, failed};
        t.commit();
    } catch (const DatabaseError& e) {
        // The database's own text goes to the log only; the caller gets the general failure
        // message.
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
        return {false, failed};
    }
    return {true, QStringLiteral("VALIDADO CORRECTAMENTE")};
}

// Adding B to a history A gives "A;[date time,user]B"; with an empty history the separator is left
// out.
QString AnadirComentario(const QString& history, const QString& comment, const QString& user, const QDateTime& when)
{
    QString out = history;
    if (!out.isEmpty())
        out += u';';
    return out + u'[' + when.toString(QStringLiteral("dd/MM/yyyy HH:mm")) + u',' + user.left(30) + u']' + comment;
}

// Two entries "[t,u]A;[t,u]B" become "t,u", a line break and the indented A, then a blank line and
// the second entry in the same form.
QString FormatearTexto(const QString& history)
{
    QString t = history;
    t.replace(u';', QStringLiteral("\n\n"));
    t.remove(u'[');
    t.replace(u']', QStringLiteral("\n     "));
    return t;
}

// The first variable that is not empty wins; with none set the name is empty. The cut at 30
// matches the one made when a comment is added.
QString nombreUsuarioSistema()
{
    QString n = qEnvironmentVariable("USER");
    if (n.isEmpty())
        n = qEnvironmentVariable("LOGNAME");
    if (n.isEmpty())
        n = qEnvironmentVariable("USERNAME");
    return n.left(30);
}

} // namespace qorv
