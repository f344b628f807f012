/*
 * Finds and opens the three SQLite databases, then serves queries, models and patient look-ups
 * over them. Open must come first: resolveMissingDatabases settles which files to use, then
 * openStep opens ICD-10, history and main in that order. m_paths keeps the files chosen, m_open
 * what really opened, and m_terminate that the program has to end. The background scheduler is
 * created by the first posting request and is stopped in the destructor before the connections
 * close.
 */
#include "data/DataModule.h"
#include "data/CloudOutbox.h"
#include "data/DataModuleRows.h"
#include "data/SyncScheduler.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/db/ColumnList.h"
#include "base/db/DatabaseGate.h"
#include "base/db/DatabaseUsers.h"
#include "base/db/Schema.h"
#include "data/CalcFields.h"
#include "data/LoadReadRows.h"
#include "data/PatientNameSearch.h"
#include "data/SqliteStatement.h"
#include "settings/DatabaseBackup.h"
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

#include <array>
#include <set>

namespace qorv {

// Set by the constructor and cleared by the destructor of the same object, so it is null before
// the module exists and after it goes.
TDM* DM = nullptr;

namespace {

// Works on its own copy of the text; used to swap the file name within a path, where "DATA.DAT"
// must match as well as "data.dat".
QString replaceNoCase(QString text, const QString& what, const QString& with)
{
    return text.replace(what, with, Qt::CaseInsensitive);
}

// The schema is asked before the driver, because SQLite has no type of its own for yes/no or
// dates. Only the column name is compared, main database first, so a result column or alias that
// shares a name with a schema column takes that column's type.
FieldType fieldTypeFor(const QSqlField& f)
{
    for (DatabaseKind k : {DatabaseKind::Main, DatabaseKind::History, DatabaseKind::Cie10}) {
        const Schema& s = Schema::builtIn(k);
        for (const QString& t : s.tables()) {
            if (const SchemaColumn* c = s.column(t, f.name())) {
                switch (c->type) {
                case schematype::YesNo:
                    return FieldType::Boolean;
                case schematype::Byte:
                case schematype::Integer:
                case schematype::Long:
                case schematype::Counter:
                    return FieldType::Integer;
                case schematype::Currency:
                case schematype::Single:
                case schematype::Double:
                    return FieldType::Float;
                case schematype::DateTime:
                    return FieldType::DateTime;
                case schematype::Text:
                    return FieldType::WideText;
                default:
                    return FieldType::Memo;
                }
            }
        }
    }
    // Reached by computed columns whose name is in no schema: the type the driver reports decides,
    // and whatever is not a number or a boolean becomes Memo.
    switch (f.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return FieldType::Integer;
    case QMetaType::Double:
        return FieldType::Float;
    case QMetaType::Bool:
        return FieldType::Boolean;
    default:
        return FieldType::Memo;
    }
}

} // namespace

// The return date is tested first, so a row with both dates gives 3 and one with only a delivery
// date gives 2. NULLIF makes an empty text count like NULL.
const QString kCodEntregaSql = QStringLiteral("CASE WHEN NULLIF(R.FechaRetornado,'') IS NOT NULL THEN 3 "
                                              "WHEN NULLIF(R.FechaEntrega,'') IS NOT NULL THEN 2 ELSE 1 END");
// Must test the same conditions in the same order as kCodEntregaSql, or the code and the text of
// one row would disagree.
const QString kSitEntregaSql = QStringLiteral("CASE WHEN NULLIF(R.FechaRetornado,'') IS NOT NULL THEN :sit3 "
                                              "WHEN NULLIF(R.FechaEntrega,'') IS NOT NULL THEN :sit2 ELSE :sit1 END");
// A NULL LEntrega satisfies neither comparison and so ends in the empty text.
const QString kDescLEntregaSql = QStringLiteral(
    "CASE WHEN R.LEntrega = 0 THEN :le0 WHEN R.LEntrega = 1 THEN :le1 ELSE '' END");

// The texts are fetched at each call, so a query built after a change of language gets the new
// ones. The keys must match the placeholders in the three constants above.
QVariantMap situacionParams()
{
    return {{QStringLiteral("sit1"), SitEntregaText(SitPreparado)},
            {QStringLiteral("sit2"), SitEntregaText(SitEntregado)},
            {QStringLiteral("sit3"), SitEntregaText(SitRetornado)},
            {QStringLiteral("le0"), DescLEntrega(0)},
            {QStringLiteral("le1"), DescLEntrega(1)}};
}

// --- Records ---------------------------------------------------------------------

namespace {
// The lookup of a patient by one column, its text made once.
enum class PatientColumn { Id, Ref, Dni, Telefono };

// When several patients share the value, a telephone for example, the one with the lowest
// idPaciente is returned; nullptr when there is none.
std::unique_ptr<TPaciente> findPatient(PatientColumn column, const QVariant& value)
{
    // Column names come from this file only; the value is bound. A patient
    // is picked again and again (a scanned card, each list click): the
    // statement is kept on the connection and its three columns read by
    // position straight from SQLite, each as Qt's driver reads it.
    static const std::array<QString, 4> sql = [] {
        // The order of this array must follow PatientColumn, whose value is the index: Dni is 2
        // and picks the DNI text.
        const QString lookup = QStringLiteral(
            "SELECT idPaciente, Nombre, Iactivo FROM Paciente WHERE \"%1\" = :v ORDER BY idPaciente LIMIT 1");
        return std::array<QString, 4>{lookup.arg(u"idPaciente"), lookup.arg(u"refPaciente"), lookup.arg(u"DNI"),
                                      lookup.arg(u"Telefono")};
    }();
    SqliteStatement q = SqliteStatement::kept(threadDatabase(DatabaseKind::Main), sql[int(column)]);
    q.bind(0, value);
    if (!q.next())
        return nullptr;
    auto p = std::make_unique<TPaciente>();
    p->id = q.toInt(0);
    // The reference is the id written as text, not the refPaciente column: patient 15 gets "15".
    p->ref = QString::number(p->id);
    p->nombre = q.toText(1);
    p->Iactivo = q.toInt(2);
    return p;
}
} // namespace

std::unique_ptr<TPaciente> TPaciente::FindByID(const QString& aID)
{
    int id = 0;
    // The text must be the bare number: "15" is looked up, while " 15" is refused even if it would
    // convert.
    if (!textToInt(aID, &id) || aID.trimmed() != aID)
        return nullptr;
    return findPatient(PatientColumn::Id, id);
}

std::unique_ptr<TPaciente> TPaciente::FindByPRef(const QString& aRef)
{
    return findPatient(PatientColumn::Ref, aRef);
}

// Searches the DNI column, whereas FindByPRef searches refPaciente; the two cannot stand in for
// each other.
std::unique_ptr<TPaciente> TPaciente::FindByRef(const QString& aRef)
{
    return findPatient(PatientColumn::Dni, aRef);
}

std::unique_ptr<TPaciente> TPaciente::FindByTlf(const QString& aTlf)
{
    return findPatient(PatientColumn::Telefono, aTlf);
}

// Fills the same four fields as findPatient from a row already read, ref again derived from the
// id, so a change to one belongs in the other.
void TPaciente::LoadFrom(const QVariantMap& row)
{
    id = rowValue(row, QStringLiteral("idPaciente")).toInt();
    ref = QString::number(id);
    nombre = rowText(row, QStringLiteral("Nombre"));
    Iactivo = rowValue(row, QStringLiteral("Iactivo")).toInt();
}

// --- Data module ---------------------------------------------------------------------

TDM::TDM()
{
    DM = this;
    VerError = true;
    // The callback holds `this`, so it must be removed before the object goes. Until a scheduler
    // exists ActivarFlag does nothing, and a snapshot written early starts no posting.
    setAvisoCargasPendientes([this] { ActivarFlag(); });
}

TDM::~TDM()
{
    // Workers use the databases: they end before the connections go.
    stopSync();
    setAvisoCargasPendientes({});
    // A module created later may have taken over the pointer; then it is left alone.
    if (DM == this)
        DM = nullptr;
    closeThreadDatabases();
    // The in-use mark goes only after the connections are closed, so a restore is not told the
    // file is free while it is still open here.
    if (!m_paths[int(DatabaseKind::Main)].isEmpty())
        forgetDatabaseUse(m_paths[int(DatabaseKind::Main)]);
    // Undoes the registration made by openStep, so the paths do not outlive the module.
    for (DatabaseKind k : {DatabaseKind::Main, DatabaseKind::History, DatabaseKind::Cie10})
        setDatabasePath(k, QString());
}

// The first request creates the scheduler, which PostAuditoria then shares. The result is 1
// whatever becomes of the posting.
int TDM::PostRecargasSync()
{
    if (!aThread)
        aThread = std::make_unique<SyncScheduler>(syncJobs());
    aThread->PostRecargasSync();
    return 1;
}

// The scheduler object is kept, so a later posting request uses the same one.
int TDM::StopThread()
{
    if (aThread)
        aThread->StopThread();
    return 1;
}

// Only signals a scheduler that already exists; unlike the posting calls it never creates one.
int TDM::ActivarFlag()
{
    if (aThread)
        aThread->ActivarFlag();
    return 1;
}

int TDM::PostAuditoria()
{
    if (!aThread)
        aThread = std::make_unique<SyncScheduler>(syncJobs());
    aThread->PostAuditoria();
    return 1;
}

bool TDM::IniciarSyncSiConectada()
{
    const SyncJobs jobs = syncJobs();
    // An unset test counts as not connected, and checking for it first matters because calling an
    // empty std::function throws.
    if (!jobs.conectada || !jobs.conectada())
        return false;
    PostRecargasSync();
    return true;
}

void TDM::stopSync()
{
    if (aThread)
        aThread->shutdown(SyncScheduler::kExitGrace);
}

bool TDM::isOpen(DatabaseKind kind) const
{
    return m_open[int(kind)];
}

// The log gets every message; the dialog appears only with VerError on and a dialog installed.
void TDM::PostError(const QString& message)
{
    LogWrite(QStringLiteral(": ERROR: Post Error ") + message);
    if (VerError && m_warningDialog)
        m_warningDialog(QStringLiteral(" Post  Error ") + QStringLiteral("\n\r") + message.toUpper());
}

void TDM::AppException(const QString& message)
{
    LogWrite(QStringLiteral(": ERROR: ") + message);
    if (m_exceptionHandler)
        m_exceptionHandler(message);
}

// A link file beside the program comes first, then the INI's file, then the program folder. An
// existing link file decides even when it names nothing: the path stays empty and openStep reports
// it.
TDM::DatabaseTarget TDM::databaseTarget(DatabaseKind kind) const
{
    DatabaseTarget t;
    const QString folder = programFolder();
    const QString link = findFileNoCase(folder, linkFileName(kind));
    if (QFileInfo::exists(link)) {
        t.link = link;
        t.path = readLinkFile(link);
        // A relative link ("data.dat", the local installation) names a file
        // of the program folder, whatever the current directory.
        if (!t.path.isEmpty() && QFileInfo(t.path).isRelative())
            t.path = findFileNoCase(folder, QDir::cleanPath(t.path));
        return t;
    }
    const QString bd = inikeys::DatabaseFile.read();
    if (bd.isEmpty())
        t.path = findFileNoCase(folder, databaseFileName(kind));
    else
        t.path = kind == DatabaseKind::Main ? bd
                                            : replaceNoCase(bd, QStringLiteral("data.dat"), databaseFileName(kind));
    return t;
}

void TDM::showOpenError(const QString& text)
{
    // Without a dialog the text still reaches the log.
    if (m_errorDialog)
        m_errorDialog(text);
    else
        LogWrite(QStringLiteral(": F_ERROR: ") + text);
}

// Proceed is returned only by a round that finds nothing missing, so files just created or chosen
// are checked by the next round. Paths and settings are read anew each time because a choice
// changes them.
TDM::MissingResult TDM::resolveMissingDatabases()
{
    const DatabaseKind kinds[] = {DatabaseKind::Cie10, DatabaseKind::History, DatabaseKind::Main};
    const QString folder = programFolder();
    // Each round follows one choice of another file; a user who keeps
    // choosing files that are not there ends up here again and again.
    for (int round = 0; round < 50; ++round) {
        const QString bd = inikeys::DatabaseFile.read();
        DatabaseTarget targets[3];
        bool anyLink = false;
        for (DatabaseKind k : kinds) {
            targets[int(k)] = databaseTarget(k);
            m_paths[int(k)] = targets[int(k)].path;
            anyLink = anyLink || !targets[int(k)].link.isEmpty();
        }
        // A location counts as configured when the INI names a file or at least one link exists;
        // this separates a first start from files that have disappeared.
        const bool configured = !bd.trimmed().isEmpty() || anyLink;
        const DatabaseTarget& mainTarget = targets[int(DatabaseKind::Main)];

        // A database moved to another folder takes the companion files
        // shipped beside the program along, once the main file is there:
        // nothing is copied to a share that is not mounted.
        if (!bd.isEmpty() && QFileInfo::exists(mainTarget.path)) {
            for (DatabaseKind k : {DatabaseKind::Cie10, DatabaseKind::History}) {
                const DatabaseTarget& t = targets[int(k)];
                // A companion with its own link is left to that link, and an existing file is not
                // overwritten.
                if (!t.link.isEmpty() || t.path.isEmpty() || QFileInfo::exists(t.path))
                    continue;
                const QString local = findFileNoCase(folder, databaseFileName(k));
                // A failed copy is only logged here; the file then turns up in the list of missing
                // ones below.
                if (QFileInfo::exists(local) && !QFile::copy(local, t.path))
                    LogWrite(QStringLiteral(": ERROR: No se puede copiar %1 a %2").arg(local, t.path));
            }
        }

        QStringList missing;
        // Runs parallel to `missing`: the same index gives the path and the kind of one database.
        QList<DatabaseKind> missingKinds;
        for (DatabaseKind k : kinds) {
            // A link file that names nothing is reported when it is opened.
            const QString& path = targets[int(k)].path;
            if (!path.isEmpty() && !QFileInfo::exists(path)) {
                missing.append(path);
                missingKinds.append(k);
            }
        }
        if (missing.isEmpty())
            return MissingResult::Proceed;

        // Apart from the main program nobody is asked: without a configured location it goes on
        // with no database, with one it ends.
        if (!EsEjecutablePrincipal()) {
            if (!configured) {
                // The console edition can run without a database.
                inikeys::SaveCarDb.write(0);
                inikeys::DbExists.write(0);
                return MissingResult::NoDatabase;
            }
            LogWrite(QStringLiteral(": ERROR: ") + missingDatabaseText(missing));
            showOpenError(missingDatabaseText(missing));
            m_terminate = true;
            return MissingResult::Failed;
        }

        // openStep sets DbExists to 1 once the main file has been found. A database that existed
        // before and is gone is therefore reported, not silently replaced by an empty one.
        const bool firstStart = !configured && inikeys::DbExists.readInt(0) != 1;
        MissingDatabaseChoice choice = MissingDatabaseChoice::Create;
        if (!firstStart) {
            LogWrite(QStringLiteral(": ERROR: ") + missingDatabaseText(missing));
            // With nobody to ask, the program ends after showing the error.
            if (m_missingPrompter) {
                choice = m_missingPrompter->askMissingDatabase(missing);
            } else {
                showOpenError(missingDatabaseText(missing));
                choice = MissingDatabaseChoice::End;
            }
        }

        switch (choice) {
        case MissingDatabaseChoice::Create:
            for (int i = 0; i < missing.size(); ++i) {
                // The full edition ships its databases: on a first start they
                // are created empty from the schema, as the installer would.
                QString error;
                // One failure ends the start, even if other files of the list were created.
                if (!createDatabase(missing[i], missingKinds[i], &error)) {
                    LogWrite(QStringLiteral(": ERROR: %1: %2").arg(missing[i], error));
                    showOpenError(
                        Lng(QStringLiteral("QST_RESTAURAR_DB_1"),
                            QStringLiteral(
                                "EL PROGRAMA NO PUEDE INICIARSE POR PROBLEMAS EN EL FICHERO DE BASE DE DATOS."))
                        + QLatin1Char('\n') + missing[i]);
                    m_terminate = true;
                    return MissingResult::Failed;
                }
                LogWrite(QStringLiteral(": BOOT: Base de datos creada: ") + missing[i]);
            }
            break;
        case MissingDatabaseChoice::ChooseOther: {
            // The prompter is certain to exist here, since only its answer can be ChooseOther.
            const QString chosen = m_missingPrompter->chooseDatabaseFile(QFileInfo(missing.first()).absolutePath());
            // Leaves the switch, not the loop, so the next round puts the question again.
            if (chosen.isEmpty())
                break; // asked again
            inikeys::DatabaseFile.write(chosen);
            // The link outranks the INI in databaseTarget, so it has to be rewritten too;
            // otherwise the next round would find the old path again.
            if (!mainTarget.link.isEmpty() && !writeLinkFile(mainTarget.link, chosen))
                LogWrite(QStringLiteral(": ERROR: No se puede escribir ") + mainTarget.link);
            LogWrite(QStringLiteral(": BOOT: Base de datos elegida: ") + chosen);
            break;
        }
        case MissingDatabaseChoice::End:
            LogWrite(QStringLiteral(": BOOT: Fin del programa: falta la base de datos"));
            m_terminate = true;
            return MissingResult::Failed;
        }
    }
    // Fifty rounds without a complete set of files end the program like a refusal.
    m_terminate = true;
    return MissingResult::Failed;
}

namespace {

// What programs stopped dead left beside the database: their in-use marks
// (which would make a restore name a program that is long gone) and the
// half-written copies of their backups (each a full copy of every
// patient's data). Whatever a live program still holds stays.
void clearLeftovers(const QString& databasePath)
{
    // Called for the dead marks it clears, not for its answer.
    otherDatabaseUsers(databasePath);
    clearDeadBackupParts(carpetaBackupDe(databasePath));
}

} // namespace

// Opens one database in a fixed order: the file must exist, the main one is marked in use, then it
// is opened, checked if need be and registered. m_open becomes true only after that, so an early
// return leaves it false.
TDM::StepResult TDM::openStep(DatabaseKind kind, const QString& failKey, const QString& failDefault)
{
    const int k = int(kind);
    m_open[k] = false;
    // Worked out again because the missing-file rounds may have changed the settings or created
    // the file.
    const DatabaseTarget target = databaseTarget(kind);
    m_paths[k] = target.path;

    // The technical detail goes to the log with the path, while the user sees only the translated
    // text.
    auto fail = [&](const QString& detail) {
        LogWrite(QStringLiteral(": ERROR: %1: %2").arg(target.path, detail));
        showOpenError(Lng(failKey, failDefault));
        m_terminate = true;
        return StepResult::Failed;
    };

    if (!target.link.isEmpty() && target.path.isEmpty())
        return fail(QStringLiteral("the link file %1 names no database").arg(target.link));
    // Tested before opening because SQLite can create an empty file where there is none, which
    // would hide the loss.
    if (!QFileInfo::exists(target.path))
        return fail(QStringLiteral("the file is missing"));

    if (kind == DatabaseKind::Main) {
        // SaveCarDb is switched on by the main program only; DbExists is written by either edition
        // and later tells a lost database from a first start.
        if (EsEjecutablePrincipal())
            inikeys::SaveCarDb.write(1);
        inikeys::DbExists.write(1);
    }

    // Seen by a restore on any workstation from before the file is opened;
    // a restore replacing the file now is waited for, never raced.
    if (kind == DatabaseKind::Main) {
        QString why;
        // On refusal the user is shown the reason given, not the database-problem text that `fail`
        // would use.
        if (!enterDatabase(target.path, &why)) {
            // The file is sound: the user is told a restore is under way.
            showOpenError(why);
            m_terminate = true;
            return StepResult::Failed;
        }
        clearLeftovers(target.path);
    }
    // Asked before opening, since opening the file can itself change what an abrupt end left
    // behind.
    const bool leftOpen = wasLeftOpen(target.path);
    const OpenOutcome r = openDatabaseFile(threadConnectionName(kind), target.path, false, kind);
    if (!r.ok())
        return fail(r.detail);
    if (leftOpen) {
        // After an abrupt end the pages are checked before any is used.
        const OpenOutcome c = checkDatabaseIntegrity(target.path);
        // Only proven corruption stops the start; a check that could not be completed for another
        // reason does not.
        if (c.failure == OpenFailure::Corrupt)
            return fail(c.detail);
    } else {
        // After a normal end the check is put off, and its error text is stored with it in the
        // current language.
        m_checksLeft.push_back({kind, target.path, Lng(failKey, failDefault)});
    }
    // Registered only once the file has opened and passed, so other code is not pointed at a
    // damaged database.
    setDatabasePath(kind, target.path);
    m_open[k] = true;
    // A database made from an older schema gains the indexes added since.
    QSqlDatabase db = QSqlDatabase::database(threadConnectionName(kind), false);
    for (const QString& ix : Schema::builtIn(kind).addMissingIndexes(db))
        LogWrite(QStringLiteral(": BOOT: Indice creado: ") + ix);
    if (kind == DatabaseKind::Main) {
        try {
            PrepararBusquedaNombres(db);
        } catch (const DatabaseError& e) {
            // The search compares those names itself meanwhile.
            LogWrite(QStringLiteral(": ERROR: busqueda por nombre: ") + e.text());
        }
    }
    return StepResult::Opened;
}

OpenStatus TDM::Open()
{
    // Both are reset so that a second call does not inherit the failure or the pending checks of
    // the first.
    m_terminate = false;
    m_checksLeft.clear();
    switch (resolveMissingDatabases()) {
    case MissingResult::NoDatabase:
        return OpenStatus::NoDatabase;
    case MissingResult::Failed:
        return OpenStatus::Failed;
    case MissingResult::Proceed:
        break;
    }
    // After an ICD-10 failure the other two are still opened.
    openStep(DatabaseKind::Cie10, QStringLiteral("QST_RESTAURAR_DB_1_CIE"),
             QStringLiteral("EL PROGRAMA NO PUEDE INICIARSE POR PROBLEMAS EN EL FICHERO DE BASE DE DATOS :"));
    if (openStep(DatabaseKind::History, QStringLiteral("QST_RESTAURAR_DB_1_H"),
                 QStringLiteral("EL PROGRAMA NO PUEDE INICIARSE POR PROBLEMAS EN EL FICHERO DE BASE DE DATOS."))
        == StepResult::Failed)
        return OpenStatus::Failed;
    // The ICD-10 result is not looked at above, but its failure has set m_terminate; testing it
    // here makes Open fail although history and main opened.
    if (openStep(DatabaseKind::Main, QStringLiteral("QST_RESTAURAR_DB_1"),
                 QStringLiteral("EL PROGRAMA NO PUEDE INICIARSE POR PROBLEMAS EN EL FICHERO DE BASE DE DATOS."))
            == StepResult::Failed
        || m_terminate)
        return OpenStatus::Failed;
    LogWrite(QStringLiteral(": BOOT: Base de datos abierta: ") + m_paths[int(DatabaseKind::Main)]);
    return OpenStatus::Opened;
}

// --- Plain queries ----------------------------------------------------------------------

// These read every row at once, so they run through the connection's kept
// statements: the same look-ups come again and again (a label per patient).
QVariant TDM::fgleerdato(const QString& sql, const QVariantMap& params)
{
    QSqlQuery& q = runCachedStatement(mainDb(), sql, params);
    QVariant result;
    // Reads to the end, so with several rows the first column of the last one is returned; a query
    // that wants the first needs LIMIT 1. With no row the result is an invalid QVariant, which
    // isNull() reports as null.
    while (q.next())
        result = q.value(0);
    // The statement is kept for the next call, so its read has to be ended here or it would stay
    // open on the database.
    q.finish();
    return result;
}

std::vector<QVariantMap> TDM::rows(const QString& sql, const QVariantMap& params)
{
    QSqlQuery& q = runCachedStatement(mainDb(), sql, params);
    // The rows are copied out before finish(), after which the statement has nothing more to give.
    std::vector<QVariantMap> out = filasConsulta(q);
    q.finish();
    return out;
}

MemTable TDM::rowsTable(const QString& sql, const QVariantMap& params)
{
    QSqlQuery& q = runCachedStatement(mainDb(), sql, params);
    MemTable t;
    // Fields come from the statement's record, not from a row, so an empty result still gives a
    // table with all its columns.
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        t.addField(rec.fieldName(i), fieldTypeFor(rec.field(i)));
    // The fields must be complete before the data set is created, and rows can be appended only
    // after it.
    t.createDataSet();
    while (q.next())
        t.append(filaConsulta(q));
    q.finish();
    return t;
}

MemTable TDM::LoadDataIntoClientDataset(const QString& sql, const QVariantMap& params)
{
    MemTable t = rowsTable(sql, params);
    t.addField(QStringLiteral("RowState"), FieldType::Integer);
    // The field is added after the rows are in, so it is filled row by row; each starts at 0.
    for (int i = 0; i < t.rowCount(); ++i)
        t.setValue(i, QStringLiteral("RowState"), 0);
    return t;
}

// --- Models ----------------------------------------------------------------------------------

QSqlTableModel* TDM::tableModel(const QString& table, QObject* parent)
{
    // The table name decides the database: history is tried before ICD-10 and main, so a name held
    // by both history and main would open in history.
    DatabaseKind kind = DatabaseKind::Main;
    if (Schema::builtIn(DatabaseKind::History).hasTable(table))
        kind = DatabaseKind::History;
    else if (Schema::builtIn(DatabaseKind::Cie10).hasTable(table))
        kind = DatabaseKind::Cie10;
    else if (!Schema::builtIn(DatabaseKind::Main).hasTable(table))
        throw DatabaseError(QStringLiteral("no table %1").arg(table));
    auto* m = new QSqlTableModel(parent, threadDatabase(kind));
    m->setTable(table);
    // Edits stay in the model until the caller submits them; moving to another row does not write.
    m->setEditStrategy(QSqlTableModel::OnManualSubmit);
    if (!m->select()) {
        // The error text is copied before the model is deleted, because it belongs to the model.
        // On success the model belongs to `parent`, or to the caller when that is null.
        const QString why = m->lastError().text();
        delete m;
        throw DatabaseError(why);
    }
    return m;
}

// Each case only sets the SQL and its parameters; all of them then run on the main database and
// end in one read-only model.
QSqlQueryModel* TDM::queryModel(DataQuery query, QObject* parent)
{
    QString sql;
    QVariantMap params;
    // The SQL counterpart of MediDescri: "A" with description "B" gives "A B" unless DescUsuario
    // holds a text, which then stands alone. COALESCE is needed because joining with NULL gives
    // NULL in SQL.
    const QString completo = QStringLiteral("CASE WHEN COALESCE(DescUsuario,'') <> '' THEN DescUsuario "
                                            "ELSE COALESCE(Medicamento,'') || ' ' || COALESCE(Descripcion,'') END");
    // Columns named, never "*": see tableColumns.
    const auto cols = [this](const char* table, const char* alias = "") {
        return tableColumns(mainDb(), QLatin1String(table), QLatin1String(alias));
    };
    switch (query) {
    case DataQuery::TMedicamentos:
        // Completo is name and description here even when there is a user description, unlike in
        // the next two lists.
        sql = QStringLiteral("SELECT ") + cols("Medicamento")
            + QStringLiteral(", COALESCE(Medicamento,'') || ' ' || COALESCE(Descripcion,'') AS Completo "
                             "FROM Medicamento ORDER BY Medicamento");
        break;
    case DataQuery::QrMedicamentosPA:
        // arg() replaces both %1 of this last literal; the column list in front is outside its
        // reach.
        sql = QStringLiteral("SELECT ") + cols("Medicamento")
            + QStringLiteral(", %1 AS Completo, %1 AS MediDescri FROM Medicamento WHERE IPrinActiv = 1 "
                             "ORDER BY Medicamento")
                  .arg(completo);
        break;
    case DataQuery::QrMedicamentosNoPA:
        // NULL needs its own test, since NULL <> 1 is not true in SQL. With it, each medicine is
        // in exactly one of the two lists.
        sql = QStringLiteral("SELECT ") + cols("Medicamento")
            + QStringLiteral(", %1 AS Completo, %1 AS MediDescri FROM Medicamento "
                             "WHERE IPrinActiv IS NULL OR IPrinActiv <> 1 ORDER BY Completo")
                  .arg(completo);
        break;
    case DataQuery::QRGroupHomo:
        sql = QStringLiteral("SELECT ") + cols("MediAgru") + QStringLiteral(" FROM MediAgru ORDER BY DescGAgru");
        break;
    case DataQuery::QrCategorias:
        sql = QStringLiteral("SELECT Codigo AS CODIGO, Descripcion AS DESCRIPCION FROM TabMaestras WHERE CodTab = 0 "
                             "ORDER BY Descripcion");
        break;
    case DataQuery::QPacientes:
        // A NULL category shows nothing, a known one its description, and an unknown code 7 the
        // "not assigned" text followed by 7. A NULL Iactivo falls to ELSE and shows as active.
        // Patients whose category is listed under CodTab -1 are left out, but those without a
        // category stay, because NULL matches no code.
        sql = QStringLiteral("SELECT ") + cols("Paciente", "P")
            + QStringLiteral(
                  ", "
                  "CASE WHEN P.CodCategoria IS NULL THEN '' WHEN T.Codigo IS NOT NULL THEN COALESCE(T.Descripcion,'') "
                  "ELSE :noAsig || ' ' || P.CodCategoria END AS CategoriaText, "
                  "CASE WHEN P.Iactivo = 0 THEN :no WHEN P.Iactivo = 2 THEN :elim ELSE :si END AS ActivoText "
                  "FROM Paciente P LEFT JOIN TabMaestras T ON T.CodTab = 0 AND T.Codigo = P.CodCategoria "
                  "WHERE NOT EXISTS (SELECT 1 FROM TabMaestras H WHERE H.CodTab = -1 AND H.Codigo = P.CodCategoria) "
                  "ORDER BY P.idPaciente");
        params = {{QStringLiteral("noAsig"),
                   Lng(QStringLiteral("STR_CATEGORIA_INEXISTENTE"), QStringLiteral("Categoria No Asignada "))},
                  {QStringLiteral("no"), ActivoText(0, true)},
                  {QStringLiteral("elim"), ActivoText(2, true)},
                  {QStringLiteral("si"), ActivoText(1, true)}};
        break;
    case DataQuery::QRRecargas:
        // U is the user who prepared the load and V the one who validated it. The left joins keep
        // a load whose user or patient is gone. Estado 9 is excluded, with NULL tested apart so
        // that loads without a state remain. The outer parentheses make arg() work on the whole
        // text.
        sql = (QStringLiteral("SELECT ") + cols("Recarga", "R")
               + QStringLiteral(
                   ", U.username AS username, P.CodCategoria AS CodCategoria, P.refPaciente AS refPaciente, "
                   "P.Nombre AS Nombre, P.DNI AS DNI, COALESCE(U.username,'') AS Preparador, "
                   "COALESCE(V.username,'') AS Validador, %1 AS CodEntrega, %2 AS SitEntrega, %3 AS DescLentrega "
                   "FROM Recarga R LEFT JOIN Usuario U ON U.idUsuario = R.idUsuario "
                   "LEFT JOIN Usuario V ON V.idUsuario = R.IdValidador "
                   "LEFT JOIN Paciente P ON P.idPaciente = R.idPaciente "
                   "WHERE R.Estado IS NULL OR R.Estado <> 9 ORDER BY R.idRecarga"))
                  .arg(kCodEntregaSql, kSitEntregaSql, kDescLEntregaSql);
        // The two text columns contain :sit1 to :sit3, :le0 and :le1, so the query cannot run
        // without these values.
        params = situacionParams();
        break;
    case DataQuery::QLopd:
        sql = QStringLiteral("SELECT ") + cols("LOPD_Auditoria")
            + QStringLiteral(" FROM LOPD_Auditoria ORDER BY FAudit DESC, IdAudit DESC");
        break;
    case DataQuery::QrMaestrosRecargas:
        sql = QStringLiteral("SELECT ") + cols("Recarga") + QStringLiteral(" FROM Recarga ORDER BY idRecarga");
        break;
    case DataQuery::QrMaestrosTratamientos:
        sql = QStringLiteral("SELECT ") + cols("SPD") + QStringLiteral(" FROM SPD ORDER BY id");
        break;
    case DataQuery::QrMaestrosRecetas:
        // Prescriptions with a NULL IBorrado count as not deleted.
        sql = QStringLiteral("SELECT ") + cols("Receta")
            + QStringLiteral(" FROM Receta WHERE IBorrado IS NULL OR IBorrado = 0 ORDER BY idReceta");
        break;
    case DataQuery::QrMaestrosPacientes:
        sql = QStringLiteral("SELECT ") + cols("Paciente") + QStringLiteral(" FROM Paciente ORDER BY idPaciente");
        break;
    }
    QSqlQuery q = runQuery(mainDb(), sql, params, false);
    auto* m = new QSqlQueryModel(parent);
    m->setQuery(std::move(q));
    // For SQLite the model loads rows in blocks, so it is read to the end here; otherwise
    // rowCount() would give only the rows fetched so far.
    while (m->canFetchMore())
        m->fetchMore();
    return m;
}

} // namespace qorv
