/*
 * Finds, creates and renames the patients that load files name, reads their stock, and decides
 * which medicines' stock counts for one another. Look-up and creation split the file's reference
 * with the same DividirReferencia, so a patient is searched by the parts it is stored with.
 * Creating or renaming a patient also records an entry through Registrar_lopd. For stock,
 * StockPaciente supplies the rows and the grouping checks compare medicines: first the code
 * itself, then its other form, then the group, whose rule depends on the edition.
 */
#include "loading/console/ConsoleStore.h"

#include "base/Language.h"
#include "base/db/Database.h"
#include "data/CatalogueCodes.h"
#include "data/Lopd.h"
#include "data/SqliteStatement.h"
#include "loading/console/ConsoleRoutines.h"
#include "rules/MedicationGroups.h"
#include "rules/MedicineIdentity.h"

#include <QSqlQuery>

namespace qorv {

namespace {

// `sql` looks a patient up by one column (the text is the statement's key:
// made once, not for every look-up).
std::optional<PacienteCarga> byColumn(QSqlDatabase db, const QString& sql, const QString& value)
{
    // Without this test, a reference with no DNI part would match a patient whose DNI is stored as
    // empty text.
    if (value.isEmpty())
        return std::nullopt;
    // Run through SQLite's own interface on the statement the connection
    // keeps: a stock check looks up every load's patient.
    SqliteStatement q = SqliteStatement::kept(db, sql);
    // Parameters and columns count from 0. The statement passed in must have one parameter and
    // select idPaciente first, RefPaciente second.
    q.bind(0, value);
    std::optional<PacienteCarga> found;
    if (q.next())
        found = PacienteCarga{q.toInt(0), q.toText(1)};
    return found;
}

QString fichaPacienteText()
{
    return Lng(QStringLiteral("CAPTION_FICHA_PACIENTE"), QStringLiteral("FICHA PACIENTE"));
}

// Empty both for a missing patient and for one without a name; callers cannot tell the two apart.
QString nombreGuardado(QSqlDatabase db, int idPaciente)
{
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT Nombre FROM Paciente WHERE idPaciente = :id"),
                           {{QStringLiteral("id"), idPaciente}});
    return q.next() ? q.value(0).toString() : QString();
}

// With the default texts, a change from A to B reads: FICHA PACIENTE: NOMBRE 'A' -> 'B'.
QString cambioNombreText(const QString& antes, const QString& despues)
{
    return fichaPacienteText() + QStringLiteral(": ")
        + Lng(QStringLiteral("CAPTION_LOPD_NOMBRE"), QStringLiteral("NOMBRE")) + QStringLiteral(" '") + antes
        + QStringLiteral("' -> '") + despues + QLatin1Char('\'');
}

} // namespace

// The reference is tried first and the DNI only when it finds nobody. Among duplicates the lowest
// idPaciente wins, so repeated loads reach the same patient. The reference returned is the stored
// one, which may differ from the one asked for when the DNI made the match.
std::optional<PacienteCarga> BuscarPacienteCarga(QSqlDatabase db, const QString& refPaciente)
{
    static const QString byReference = QStringLiteral(
        "SELECT idPaciente, RefPaciente FROM Paciente WHERE RefPaciente = :v ORDER BY idPaciente LIMIT 1");
    static const QString byDni = QStringLiteral(
        "SELECT idPaciente, RefPaciente FROM Paciente WHERE DNI = :v ORDER BY idPaciente LIMIT 1");
    const ReferenciaCarga r = DividirReferencia(refPaciente);
    if (auto p = byColumn(db, byReference, r.referencia))
        return p;
    return byColumn(db, byDni, r.dni);
}

int CrearPacienteCarga(QSqlDatabase db, const DatosPacienteCarga& d)
{
    const ReferenciaCarga r = DividirReferencia(d.refPaciente);
    // The same map feeds the update and the insert, so a patient already on file receives these
    // fixed values too. With no DNI part, the DNI is built from the whole reference: "123" gives
    // "DNI-123".
    QVariantMap values{
        {QStringLiteral("RefPaciente"), d.leaveReferenceEmpty ? QVariant() : QVariant(r.referencia)},
        {QStringLiteral("Nombre"), d.nombre},
        {QStringLiteral("NumeroUltimaCargaRealizada"), d.numeroUltimaCarga},
        {QStringLiteral("IConInven"), d.iconInven},
        {QStringLiteral("IFotoBlis"), 0},
        {QStringLiteral("ITieneTrata"), 0},
        {QStringLiteral("DNI"), r.dni.isEmpty() ? QStringLiteral("DNI-") + d.refPaciente : r.dni},
        {QStringLiteral("Telefono"), QStringLiteral("Desconocido")},
        {QStringLiteral("FechaNacimiento"), QDate(1900, 1, 1)},
    };
    // The look-up comes after the transaction opens, and commit is reached only once the row and
    // its audit entry are both written.
    Transaction t(db);
    int id = 0;
    if (const auto found = BuscarPacienteCarga(db, d.refPaciente)) {
        id = found->idPaciente;
        // The old name has to be read before updateRows replaces it; the audit text below compares
        // the two.
        const QString antes = nombreGuardado(db, id);
        updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"), values, QStringLiteral("idPaciente = :id"),
                   {{QStringLiteral("id"), id}});
        TLOPD(0).Registrar_lopd(d.usuario, antes == d.nombre ? fichaPacienteText() : cambioNombreText(antes, d.nombre),
                                eAceptado, eEdit, QString::number(id));
    } else {
        // A patient the console makes is in use at once: searches and lists
        // show active patients only.
        values.insert(QStringLiteral("Iactivo"), 1);
        // Iactivo is added for the insert alone, so an update leaves the active flag of an
        // existing patient as it was.
        id = int(insertRow(db, DatabaseKind::Main, QStringLiteral("Paciente"), values));
        TLOPD(0).Registrar_lopd(d.usuario, fichaPacienteText(), eAceptado, eAlta, QString::number(id));
    }
    t.commit();
    return id;
}

// Returns the text recorded in the audit, or an empty string when the name is unchanged and
// nothing was written. Unlike CrearPacienteCarga it opens no transaction of its own.
QString RenombrarPacienteCarga(QSqlDatabase db, int idPaciente, const QString& nombre, const QString& usuario)
{
    const QString antes = nombreGuardado(db, idPaciente);
    if (antes == nombre)
        return {};
    updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"), {{QStringLiteral("Nombre"), nombre}},
               QStringLiteral("idPaciente = :id"), {{QStringLiteral("id"), idPaciente}});
    const QString cambio = cambioNombreText(antes, nombre);
    TLOPD(0).Registrar_lopd(usuario, cambio, eAceptado, eEdit, QString::number(idPaciente));
    return cambio;
}

void AuditarCargaGuardada(int idPaciente, const QString& usuario)
{
    TLOPD(0).Registrar_lopd(usuario, Lng(QStringLiteral("CAPTION_LOPD_SAVE_LOAD_DB"), QStringLiteral("SAVE LOAD DB")),
                            eAceptado, eAlta, QString::number(idPaciente));
}

// One entry per Inventario row, oldest id first and not summed, so a medicine can appear several
// times. A patient without stock gives an empty vector.
std::vector<FilaStockCarga> StockPaciente(QSqlDatabase db, int idPaciente)
{
    static const QString sql = QStringLiteral(
        "SELECT idMedicamento, CantidadRestante FROM Inventario WHERE idPaciente = :p ORDER BY idInventario");
    std::vector<FilaStockCarga> out;
    SqliteStatement q = SqliteStatement::kept(db, sql);
    q.bind(0, idPaciente);
    while (q.next())
        out.push_back({q.toInt(0), q.toDouble(1)});
    return out;
}

namespace {

// The console edition's rule: both groupings set and equal.
bool mismaAgrupacion(const std::optional<QString>& ga, const std::optional<QString>& gb)
{
    // Two medicines without a group do not count as equal. Testing ga for emptiness is enough,
    // since equality then covers gb.
    return ga && gb && !ga->isEmpty() && *ga == *gb;
}

} // namespace

bool ConsultarAgrupacionMedicamento(QSqlDatabase db, const QString& a, const QString& b, bool fullEdition, int pais)
{
    // Equal text or two forms of one code settle the answer before the catalogue is needed.
    if (a.trimmed() == b.trimmed() || MismoMedicamento(a, b, pais))
        return true;
    CatalogueCodes catalogo(db);
    if (fullEdition)
        return MismoGrupoHomogeneo(a, b, GroupRules{&catalogo, true, false});
    return mismaAgrupacion(catalogo.grupoDe(a), catalogo.grupoDe(b));
}

// Answers for numeric codes what ConsultarAgrupacionMedicamento answers for text, with the same
// order of tests and the same choice by edition. Keep the two in step.
bool AgrupacionesStock::cuenta(int a, int b)
{
    if (a == b)
        return true;
    // A check asks the same few pairs for every patient: each answered once.
    const quint64 pair = (quint64(quint32(a)) << 32) | quint32(b);
    // The key holds a in the upper 32 bits and b in the lower: (1, 2) gives 4294967298 and (2, 1)
    // gives 8589934593, so each direction has its own answer. The casts to quint32 keep a negative
    // b from spilling into a's half. A remembered answer is returned without asking the catalogue
    // again, so a later change of group does not alter it.
    if (const auto known = m_pairs.find(pair); known != m_pairs.end())
        return known->second;
    // The stock of a medicine counts for it under either form of its code.
    if (MismoMedicamento(QString::number(a), QString::number(b), m_pais))
        return m_pairs.emplace(pair, true).first->second;
    const QString ta = QString::number(a), tb = QString::number(b);
    const bool counts = m_full ? MismoGrupoHomogeneo(ta, tb, GroupRules{&m_codes, true, false})
                               : mismaAgrupacion(m_codes.grupoDe(ta), m_codes.grupoDe(tb));
    return m_pairs.emplace(pair, counts).first->second;
}

bool ExisteNSerieInventario(QSqlDatabase db, int idPaciente, const QString& idMedicamento, const QString& serie,
                            int pais)
{
    // A pack without a serial number has nothing to look for and is reported as present.
    if (serie.trimmed().isEmpty())
        return true;
    // A load file names the pack's medicine by its seven-digit national code,
    // the stock by the form the catalogue holds.
    return FormaEnCatalogo(
               idMedicamento, pais,
               [&](const QString& forma) {
                   // Run for the forms of the code that FormaEnCatalogo tries; one with a matching
                   // row makes the result true. The cast lets the stored code be compared as text
                   // with the form, and the patient is part of the condition, so the same serial
                   // under another patient does not count.
                   QSqlQuery q = runQuery(
                       db,
                       QStringLiteral("SELECT 1 FROM Inventario WHERE idPaciente = :p "
                                      "AND CAST(IdMedicamentoReal AS TEXT) = :m AND NSERIE = :s LIMIT 1"),
                       {{QStringLiteral("p"), idPaciente}, {QStringLiteral("m"), forma}, {QStringLiteral("s"), serie}});
                   return q.next();
               })
        .has_value();
}

} // namespace qorv
