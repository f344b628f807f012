#include "data/DataModule.h"
#include "data/CloudOutbox.h"
#include "data/SyncScheduler.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "app/Settings.h"
#include "data/CalcFields.h"
#include "data/LoadReadRows.h"
#include "base/db/Schema.h"
#include "data/PatientNameSearch.h"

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

TDM* DM = nullptr;

namespace {

QString replaceNoCase(QString text, const QString& what, const QString& with)
{
    return text.replace(what, with, Qt::CaseInsensitive);
}

QString text(const QVariantMap& row, const QString& name)
{
    return rowValue(row, name).toString();
}

bool toInt(const QString& s, int* v)
{
    bool ok = false;
    *v = s.trimmed().toInt(&ok);
    return ok;
}

// SQL pieces that compute the load situation and delivery place of a load
// row aliased R; the texts are bound as :sit1..:sit3, :le0, :le1.
const QString kCodEntregaSql = QStringLiteral(
    "CASE WHEN NULLIF(R.FechaRetornado,'') IS NOT NULL THEN 3 "
    "WHEN NULLIF(R.FechaEntrega,'') IS NOT NULL THEN 2 ELSE 1 END");
const QString kSitEntregaSql = QStringLiteral(
    "CASE WHEN NULLIF(R.FechaRetornado,'') IS NOT NULL THEN :sit3 "
    "WHEN NULLIF(R.FechaEntrega,'') IS NOT NULL THEN :sit2 ELSE :sit1 END");
const QString kDescLEntregaSql = QStringLiteral(
    "CASE WHEN R.LEntrega = 0 THEN :le0 WHEN R.LEntrega = 1 THEN :le1 ELSE '' END");

QVariantMap situacionParams()
{
    return {{QStringLiteral("sit1"), SitEntregaText(SitPreparado)},
            {QStringLiteral("sit2"), SitEntregaText(SitEntregado)},
            {QStringLiteral("sit3"), SitEntregaText(SitRetornado)},
            {QStringLiteral("le0"), DescLEntrega(0)},
            {QStringLiteral("le1"), DescLEntrega(1)}};
}

FieldType fieldTypeFor(const QSqlField& f)
{
    for (DatabaseKind k : {DatabaseKind::Main, DatabaseKind::History, DatabaseKind::Cie10}) {
        const Schema& s = Schema::builtIn(k);
        for (const QString& t : s.tables()) {
            if (const SchemaColumn* c = s.column(t, f.name())) {
                switch (c->type) {
                case schematype::YesNo: return FieldType::Boolean;
                case schematype::Byte: case schematype::Integer: case schematype::Long: case schematype::Counter:
                    return FieldType::Integer;
                case schematype::Currency: case schematype::Single: case schematype::Double: return FieldType::Float;
                case schematype::DateTime: return FieldType::DateTime;
                case schematype::Text: return FieldType::WideText;
                default: return FieldType::Memo;
                }
            }
        }
    }
    switch (f.metaType().id()) {
    case QMetaType::Int: case QMetaType::LongLong: return FieldType::Integer;
    case QMetaType::Double: return FieldType::Float;
    case QMetaType::Bool: return FieldType::Boolean;
    default: return FieldType::Memo;
    }
}

} // namespace

// --- Records ---------------------------------------------------------------------

namespace {
std::unique_ptr<TPaciente> findPatient(const QString& column, const QVariant& value)
{
    // Column names come from this file only; the value is bound.
    QSqlQuery q = runQuery(threadDatabase(DatabaseKind::Main),
                           QStringLiteral("SELECT idPaciente, Nombre, Iactivo FROM Paciente WHERE \"%1\" = :v "
                                          "ORDER BY idPaciente LIMIT 1")
                               .arg(column),
                           {{QStringLiteral("v"), value}});
    if (!q.next())
        return nullptr;
    auto p = std::make_unique<TPaciente>();
    p->LoadFrom(filaConsulta(q));
    return p;
}
} // namespace

std::unique_ptr<TPaciente> TPaciente::FindByID(const QString& aID)
{
    int id = 0;
    if (!toInt(aID, &id) || aID.trimmed() != aID)
        return nullptr;
    return findPatient(QStringLiteral("idPaciente"), id);
}

std::unique_ptr<TPaciente> TPaciente::FindByPRef(const QString& aRef)
{
    return findPatient(QStringLiteral("refPaciente"), aRef);
}

std::unique_ptr<TPaciente> TPaciente::FindByRef(const QString& aRef)
{
    return findPatient(QStringLiteral("DNI"), aRef);
}

std::unique_ptr<TPaciente> TPaciente::FindByTlf(const QString& aTlf)
{
    return findPatient(QStringLiteral("Telefono"), aTlf);
}

void TPaciente::LoadFrom(const QVariantMap& row)
{
    id = rowValue(row, QStringLiteral("idPaciente")).toInt();
    ref = QString::number(id);
    nombre = text(row, QStringLiteral("Nombre"));
    Iactivo = rowValue(row, QStringLiteral("Iactivo")).toInt();
}

// --- Data module ---------------------------------------------------------------------

TDM::TDM()
{
    DM = this;
    VerError = true;
    setAvisoCargasPendientes([this] { ActivarFlag(); });
}

TDM::~TDM()
{
    // Workers use the databases: they end before the connections go.
    stopSync();
    setAvisoCargasPendientes({});
    if (DM == this)
        DM = nullptr;
    closeThreadDatabases();
    for (DatabaseKind k : {DatabaseKind::Main, DatabaseKind::History, DatabaseKind::Cie10})
        setDatabasePath(k, QString());
}

int TDM::PostRecargasSync()
{
    if (!aThread)
        aThread = std::make_unique<SyncScheduler>(syncJobs());
    aThread->PostRecargasSync();
    return 1;
}

int TDM::StopThread()
{
    if (aThread)
        aThread->StopThread();
    return 1;
}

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

TDM::DatabaseTarget TDM::databaseTarget(DatabaseKind kind) const
{
    DatabaseTarget t;
    const QString folder = programFolder();
    const QString link = findFileNoCase(folder, linkFileName(kind));
    if (QFileInfo::exists(link)) {
        t.link = link;
        t.path = readLinkFile(link);
        return t;
    }
    const QString bd = inikeys::DatabaseFile.read();
    if (bd.isEmpty())
        t.path = findFileNoCase(folder, databaseFileName(kind));
    else
        t.path = kind == DatabaseKind::Main ? bd : replaceNoCase(bd, QStringLiteral("data.dat"), databaseFileName(kind));
    return t;
}

void TDM::showOpenError(const QString& text)
{
    if (m_errorDialog)
        m_errorDialog(text);
    else
        LogWrite(QStringLiteral(": F_ERROR: ") + text);
}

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
        const bool configured = !bd.trimmed().isEmpty() || anyLink;
        const DatabaseTarget& mainTarget = targets[int(DatabaseKind::Main)];

        // A database moved to another folder takes the companion files
        // shipped beside the program along, once the main file is there:
        // nothing is copied to a share that is not mounted.
        if (!bd.isEmpty() && QFileInfo::exists(mainTarget.path)) {
            for (DatabaseKind k : {DatabaseKind::Cie10, DatabaseKind::History}) {
                const DatabaseTarget& t = targets[int(k)];
                if (!t.link.isEmpty() || t.path.isEmpty() || QFileInfo::exists(t.path))
                    continue;
                const QString local = findFileNoCase(folder, databaseFileName(k));
                if (QFileInfo::exists(local) && !QFile::copy(local, t.path))
                    LogWrite(QStringLiteral(": ERROR: No se puede copiar %1 a %2").arg(local, t.path));
            }
        }

        QStringList missing;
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

        const bool firstStart = !configured && inikeys::DbExists.readInt(0) != 1;
        MissingDatabaseChoice choice = MissingDatabaseChoice::Create;
        if (!firstStart) {
            LogWrite(QStringLiteral(": ERROR: ") + missingDatabaseText(missing));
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
                if (!createDatabase(missing[i], missingKinds[i], &error)) {
                    LogWrite(QStringLiteral(": ERROR: %1: %2").arg(missing[i], error));
                    showOpenError(Lng(QStringLiteral("QST_RESTAURAR_DB_1"),
                                      QStringLiteral("EL PROGRAMA NO PUEDE INICIARSE POR PROBLEMAS EN EL FICHERO DE BASE DE DATOS."))
                                  + QLatin1Char('\n') + missing[i]);
                    m_terminate = true;
                    return MissingResult::Failed;
                }
                LogWrite(QStringLiteral(": BOOT: Base de datos creada: ") + missing[i]);
            }
            break;
        case MissingDatabaseChoice::ChooseOther: {
            const QString chosen = m_missingPrompter->chooseDatabaseFile(QFileInfo(missing.first()).absolutePath());
            if (chosen.isEmpty())
                break; // asked again
            inikeys::DatabaseFile.write(chosen);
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
    m_terminate = true;
    return MissingResult::Failed;
}

TDM::StepResult TDM::openStep(DatabaseKind kind, const QString& failKey, const QString& failDefault)
{
    const int k = int(kind);
    m_open[k] = false;
    const DatabaseTarget target = databaseTarget(kind);
    m_paths[k] = target.path;

    auto fail = [&](const QString& detail) {
        LogWrite(QStringLiteral(": ERROR: %1: %2").arg(target.path, detail));
        showOpenError(Lng(failKey, failDefault));
        m_terminate = true;
        return StepResult::Failed;
    };

    if (!target.link.isEmpty() && target.path.isEmpty())
        return fail(QStringLiteral("the link file %1 names no database").arg(target.link));
    if (!QFileInfo::exists(target.path))
        return fail(QStringLiteral("the file is missing"));

    if (kind == DatabaseKind::Main) {
        if (EsEjecutablePrincipal())
            inikeys::SaveCarDb.write(1);
        inikeys::DbExists.write(1);
    }

    const bool leftOpen = wasLeftOpen(target.path);
    const OpenOutcome r = openDatabaseFile(threadConnectionName(kind), target.path, false, kind);
    if (!r.ok())
        return fail(r.detail);
    if (leftOpen) {
        // After an abrupt end the pages are checked before any is used.
        const OpenOutcome c = checkDatabaseIntegrity(target.path);
        if (c.failure == OpenFailure::Corrupt)
            return fail(c.detail);
    } else {
        m_checksLeft.push_back({kind, target.path, Lng(failKey, failDefault)});
    }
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
    m_terminate = false;
    m_checksLeft.clear();
    switch (resolveMissingDatabases()) {
    case MissingResult::NoDatabase: return OpenStatus::NoDatabase;
    case MissingResult::Failed: return OpenStatus::Failed;
    case MissingResult::Proceed: break;
    }
    // After an ICD-10 failure the other two are still opened.
    openStep(DatabaseKind::Cie10, QStringLiteral("QST_RESTAURAR_DB_1_CIE"),
             QStringLiteral("EL PROGRAMA NO PUEDE INICIARSE POR PROBLEMAS EN EL FICHERO DE BASE DE DATOS :"));
    if (openStep(DatabaseKind::History, QStringLiteral("QST_RESTAURAR_DB_1_H"),
                 QStringLiteral("EL PROGRAMA NO PUEDE INICIARSE POR PROBLEMAS EN EL FICHERO DE BASE DE DATOS."))
        == StepResult::Failed)
        return OpenStatus::Failed;
    if (openStep(DatabaseKind::Main, QStringLiteral("QST_RESTAURAR_DB_1"),
                 QStringLiteral("EL PROGRAMA NO PUEDE INICIARSE POR PROBLEMAS EN EL FICHERO DE BASE DE DATOS."))
            == StepResult::Failed
        || m_terminate)
        return OpenStatus::Failed;
    LogWrite(QStringLiteral(": BOOT: Base de datos abierta: ") + m_paths[int(DatabaseKind::Main)]);
    return OpenStatus::Opened;
}

// --- Plain queries ----------------------------------------------------------------------

QVariant TDM::fgleerdato(const QString& sql, const QVariantMap& params)
{
    QSqlQuery q = runQuery(mainDb(), sql, params);
    QVariant result;
    while (q.next())
        result = q.value(0);
    return result;
}

std::vector<QVariantMap> TDM::rows(const QString& sql, const QVariantMap& params)
{
    QSqlQuery q = runQuery(mainDb(), sql, params);
    return filasConsulta(q);
}

MemTable TDM::rowsTable(const QString& sql, const QVariantMap& params)
{
    QSqlQuery q = runQuery(mainDb(), sql, params);
    MemTable t;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        t.addField(rec.fieldName(i), fieldTypeFor(rec.field(i)));
    t.createDataSet();
    while (q.next())
        t.append(filaConsulta(q));
    return t;
}

MemTable TDM::LoadDataIntoClientDataset(const QString& sql, const QVariantMap& params)
{
    MemTable t = rowsTable(sql, params);
    t.addField(QStringLiteral("RowState"), FieldType::Integer);
    for (int i = 0; i < t.rowCount(); ++i)
        t.setValue(i, QStringLiteral("RowState"), 0);
    return t;
}

// --- Models ----------------------------------------------------------------------------------

QSqlTableModel* TDM::tableModel(const QString& table, QObject* parent)
{
    DatabaseKind kind = DatabaseKind::Main;
    if (Schema::builtIn(DatabaseKind::History).hasTable(table))
        kind = DatabaseKind::History;
    else if (Schema::builtIn(DatabaseKind::Cie10).hasTable(table))
        kind = DatabaseKind::Cie10;
    else if (!Schema::builtIn(DatabaseKind::Main).hasTable(table))
        throw DatabaseError(QStringLiteral("no table %1").arg(table));
    auto* m = new QSqlTableModel(parent, threadDatabase(kind));
    m->setTable(table);
    m->setEditStrategy(QSqlTableModel::OnManualSubmit);
    if (!m->select()) {
        const QString why = m->lastError().text();
        delete m;
        throw DatabaseError(why);
    }
    return m;
}

QSqlQueryModel* TDM::queryModel(DataQuery query, QObject* parent)
{
    QString sql;
    QVariantMap params;
    const QString completo = QStringLiteral(
        "CASE WHEN COALESCE(DescUsuario,'') <> '' THEN DescUsuario "
        "ELSE COALESCE(Medicamento,'') || ' ' || COALESCE(Descripcion,'') END");
    switch (query) {
    case DataQuery::TMedicamentos:
        sql = QStringLiteral("SELECT *, COALESCE(Medicamento,'') || ' ' || COALESCE(Descripcion,'') AS Completo "
                             "FROM Medicamento ORDER BY Medicamento");
        break;
    case DataQuery::QrMedicamentosPA:
        sql = QStringLiteral("SELECT *, %1 AS Completo, %1 AS MediDescri FROM Medicamento WHERE IPrinActiv = 1 "
                             "ORDER BY Medicamento").arg(completo);
        break;
    case DataQuery::QrMedicamentosNoPA:
        sql = QStringLiteral("SELECT *, %1 AS Completo, %1 AS MediDescri FROM Medicamento "
                             "WHERE IPrinActiv IS NULL OR IPrinActiv <> 1 ORDER BY Completo").arg(completo);
        break;
    case DataQuery::QRGroupHomo:
        sql = QStringLiteral("SELECT * FROM MediAgru ORDER BY DescGAgru");
        break;
    case DataQuery::QrCategorias:
        sql = QStringLiteral("SELECT Codigo AS CODIGO, Descripcion AS DESCRIPCION FROM TabMaestras WHERE CodTab = 0 "
                             "ORDER BY Descripcion");
        break;
    case DataQuery::QPacientes:
        sql = QStringLiteral(
            "SELECT P.*, "
            "CASE WHEN P.CodCategoria IS NULL THEN '' WHEN T.Codigo IS NOT NULL THEN COALESCE(T.Descripcion,'') "
            "ELSE :noAsig || ' ' || P.CodCategoria END AS CategoriaText, "
            "CASE WHEN P.Iactivo = 0 THEN :no WHEN P.Iactivo = 2 THEN :elim ELSE :si END AS ActivoText "
            "FROM Paciente P LEFT JOIN TabMaestras T ON T.CodTab = 0 AND T.Codigo = P.CodCategoria "
            "WHERE NOT EXISTS (SELECT 1 FROM TabMaestras H WHERE H.CodTab = -1 AND H.Codigo = P.CodCategoria) "
            "ORDER BY P.idPaciente");
        params = {{QStringLiteral("noAsig"), Lng(QStringLiteral("STR_CATEGORIA_INEXISTENTE"), QStringLiteral("Categoria No Asignada "))},
                  {QStringLiteral("no"), ActivoText(0, true)},
                  {QStringLiteral("elim"), ActivoText(2, true)},
                  {QStringLiteral("si"), ActivoText(1, true)}};
        break;
    case DataQuery::QRRecargas:
        sql = QStringLiteral(
                  "SELECT R.*, U.username AS username, P.CodCategoria AS CodCategoria, P.refPaciente AS refPaciente, "
                  "P.Nombre AS Nombre, P.DNI AS DNI, COALESCE(U.username,'') AS Preparador, "
                  "COALESCE(V.username,'') AS Validador, %1 AS CodEntrega, %2 AS SitEntrega, %3 AS DescLentrega "
                  "FROM Recarga R LEFT JOIN Usuario U ON U.idUsuario = R.idUsuario "
                  "LEFT JOIN Usuario V ON V.idUsuario = R.IdValidador "
                  "LEFT JOIN Paciente P ON P.idPaciente = R.idPaciente "
                  "WHERE R.Estado IS NULL OR R.Estado <> 9 ORDER BY R.idRecarga")
                  .arg(kCodEntregaSql, kSitEntregaSql, kDescLEntregaSql);
        params = situacionParams();
        break;
    case DataQuery::QLopd:
        sql = QStringLiteral("SELECT * FROM LOPD_Auditoria ORDER BY FAudit DESC, IdAudit DESC");
        break;
    case DataQuery::QrMaestrosRecargas:
        sql = QStringLiteral("SELECT * FROM Recarga ORDER BY idRecarga");
        break;
    case DataQuery::QrMaestrosTratamientos:
        sql = QStringLiteral("SELECT * FROM SPD ORDER BY id");
        break;
    case DataQuery::QrMaestrosRecetas:
        sql = QStringLiteral("SELECT * FROM Receta WHERE IBorrado IS NULL OR IBorrado = 0 ORDER BY idReceta");
        break;
    case DataQuery::QrMaestrosPacientes:
        sql = QStringLiteral("SELECT * FROM Paciente ORDER BY idPaciente");
        break;
    }
    QSqlQuery q = runQuery(mainDb(), sql, params, false);
    auto* m = new QSqlQueryModel(parent);
    m->setQuery(std::move(q));
    while (m->canFetchMore())
        m->fetchMore();
    return m;
}

// --- Current patient ----------------------------------------------------------------------------

void TDM::clearPaciente()
{
    m_paciente.reset();
    m_idPacienteActivo = 0;
}

bool TDM::selectWith(std::unique_ptr<TPaciente> found)
{
    if (!found)
        return false;
    m_idPacienteActivo = found->id;
    m_paciente = std::move(found);
    return true;
}

bool TDM::Paciente_SelByID(const QString& aID)
{
    clearPaciente();
    return selectWith(TPaciente::FindByID(aID));
}

bool TDM::Paciente_SelByDNI(const QString& aDNI)
{
    clearPaciente();
    return selectWith(TPaciente::FindByRef(aDNI));
}

bool TDM::Paciente_SelByREF(const QString& aREF)
{
    clearPaciente();
    return selectWith(TPaciente::FindByPRef(aREF));
}

bool TDM::Paciente_SelByTLF(const QString& aTLF)
{
    clearPaciente();
    return selectWith(TPaciente::FindByTlf(aTLF));
}

bool TDM::Paciente_SelByNombre(const QString& aNOM, MemTable& list)
{
    clearPaciente();
    if (!list.isActive()) {
        if (list.fieldCount() == 0) {
            list.addField(QStringLiteral("Idpaciente"), FieldType::Integer);
            list.addField(QStringLiteral("RefPaciente"), FieldType::WideText, 50);
            list.addField(QStringLiteral("Nombre"), FieldType::WideText, 50);
        }
        list.createDataSet();
    }
    list.emptyDataSet();
    int lastId = 0;
    for (const PacienteEncontrado& p : BuscarPacientesPorNombre(mainDb(), aNOM)) {
        lastId = p.idPaciente;
        list.append({{QStringLiteral("Idpaciente"), p.idPaciente},
                     {QStringLiteral("RefPaciente"), p.refPaciente},
                     {QStringLiteral("Nombre"), p.nombre}});
    }
    if (list.rowCount() == 1)
        selectWith(TPaciente::FindByID(QString::number(lastId)));
    return list.rowCount() > 0;
}

QVariant TDM::pacienteValue(const QString& column)
{
    if (m_idPacienteActivo == 0)
        return QVariant();
    const SchemaColumn* c = Schema::builtIn(DatabaseKind::Main).column(QStringLiteral("Paciente"), column);
    if (!c)
        throw DatabaseError(QStringLiteral("Paciente has no column %1").arg(column));
    return fgleerdato(QStringLiteral("SELECT \"%1\" FROM Paciente WHERE idPaciente = :id").arg(c->name),
                      {{QStringLiteral("id"), m_idPacienteActivo}});
}

QVariantMap TDM::pacienteRow()
{
    if (m_idPacienteActivo == 0)
        return {};
    const auto r = rows(QStringLiteral("SELECT * FROM Paciente WHERE idPaciente = :id"),
                        {{QStringLiteral("id"), m_idPacienteActivo}});
    return r.empty() ? QVariantMap() : r.front();
}

bool TDM::QRRecargasFilterRecord(const QVariantMap& row) const
{
    const RecargasFilter f{TIfilterfecha, TIFliterFechaRecogida, TIFliterFechaEntrega, TFecha, TTipoRecoger};
    return RecargaAceptada(f, rowValue(row, QStringLiteral("FechaInicio")), rowValue(row, QStringLiteral("LEntrega")),
                           rowValue(row, QStringLiteral("FechaRecogida")), rowValue(row, QStringLiteral("FechaEntrega")));
}

bool TDM::QrTrazabilidadFilterRecord(const QVariantMap& row) const
{
    return TrazabilidadAceptada(TIdmedicamento, TLote, rowValue(row, QStringLiteral("idMedicamento")),
                                text(row, QStringLiteral("Lote")));
}

bool TDM::PacienteIdResiLibre(int idPaciente, const QString& idPaResi, const QVariant& codCategoria)
{
    if (idPaciente == 0 || idPaResi.isEmpty())
        return true;
    QString sql = QStringLiteral("SELECT COUNT(*) FROM Paciente WHERE idPaciente <> :id AND IDPaResi = :resi");
    QVariantMap p{{QStringLiteral("id"), idPaciente}, {QStringLiteral("resi"), idPaResi}};
    if (!codCategoria.isNull() && !codCategoria.toString().isEmpty()) {
        sql += QStringLiteral(" AND CodCategoria = :cat");
        p.insert(QStringLiteral("cat"), codCategoria.toInt());
    }
    if (fgleerdato(sql, p).toInt() == 0)
        return true;
    const QString msg = Lng(QStringLiteral("ERR_UPD_IDPARESI"),
                            QStringLiteral("Numero de Identificación en Residencia. Ya utilizado en otro Paciente."));
    LogWrite(QStringLiteral(": F_ERROR: ") + msg);
    if (m_errorDialog)
        m_errorDialog(msg);
    return false;
}

// --- Users and access log ---------------------------------------------------------------------------

MemTable& TDM::Perfiles()
{
    if (m_perfiles.fieldCount() == 0) {
        m_perfiles.addField(QStringLiteral("id"), FieldType::Integer);
        m_perfiles.addField(QStringLiteral("Nombre"), FieldType::WideText, 40);
    }
    m_perfiles.createDataSet();
    m_perfiles.append({{QStringLiteral("id"), 0}, {QStringLiteral("Nombre"), Lng(QStringLiteral("STR_AUXILIAR"), QStringLiteral("AUXILIAR"))}});
    m_perfiles.append({{QStringLiteral("id"), 1}, {QStringLiteral("Nombre"), Lng(QStringLiteral("STR_FARMACEUTICO"), QStringLiteral("FARMACEUTICO"))}});
    m_perfiles.append({{QStringLiteral("id"), 2}, {QStringLiteral("Nombre"), Lng(QStringLiteral("STR_AUXILIAR_SOLO_CARGA"), QStringLiteral("AUXILIAR SOLO CARGAS"))}});
    return m_perfiles;
}

QString TDM::PerfilNombre(int id)
{
    MemTable& p = Perfiles();
    const int row = p.locate({QStringLiteral("id")}, {id});
    return row < 0 ? QString() : p.value(row, QStringLiteral("Nombre")).toString();
}

bool TDM::Usuario_CheckLogin(const QString& userName, const QString& password)
{
    Q_UNUSED(password);  // checked by the login dialog before this call
    m_usuario.reset();
    const auto r = rows(QStringLiteral("SELECT * FROM Usuario WHERE username = :u ORDER BY idUsuario LIMIT 1"),
                        {{QStringLiteral("u"), userName}});
    if (r.empty())
        return false;
    const QVariantMap& row = r.front();
    auto u = std::make_unique<TUsuario>();
    u->id = rowValue(row, QStringLiteral("idUsuario")).toInt();
    u->Usuario = text(row, QStringLiteral("username"));
    u->Nombre = text(row, QStringLiteral("Nombre"));
    u->Clave = text(row, QStringLiteral("password"));
    u->idPerfil = rowValue(row, QStringLiteral("idPerfil")).toInt();
    u->Perfil = rowValue(row, QStringLiteral("idPerfil")).isNull() ? QString() : PerfilNombre(u->idPerfil);
    u->Admin = !rowValue(row, QStringLiteral("idPerfil")).isNull() && u->idPerfil == 1;
    m_usuario = std::move(u);
    return true;
}

bool TDM::Usuario_isAdmin() const
{
    return m_usuario && m_usuario->Admin;
}

int TDM::Usuario_Add(const QString& nombre, const QString& usuario, const QString& clave, bool isAdministrator)
{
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

void TDM::RecargaDeleteAll()
{
    Transaction t(mainDb());
    runQuery(mainDb(), QStringLiteral("DELETE FROM RecargaLinea"));
    runQuery(mainDb(), QStringLiteral("DELETE FROM RecargaTomasRetornadas WHERE idRecarga IN (SELECT idRecarga FROM Recarga)"));
    runQuery(mainDb(), QStringLiteral("DELETE FROM Recarga"));
    t.commit();
}

int TDM::LOPDAdd(const QString& vfecha, const QString& vUsername, const QString& vuseros, const QString& vmaquina,
                 const QString& vaccion, const QString& vresultado, const QString& voperacion,
                 const QString& vrefPaciente)
{
    const QString s = vfecha.trimmed();
    QDateTime when;
    for (const char* fmt : {"dd/MM/yyyy HH:mm:ss", "d/M/yyyy H:mm:ss", "dd/MM/yyyy HH:mm", "d/M/yyyy H:mm"}) {
        when = QDateTime::fromString(s, QString::fromLatin1(fmt));
        if (when.isValid())
            break;
    }
    if (!when.isValid()) {
        const QDate d = QDate::fromString(s, QStringLiteral("d/M/yyyy"));
        if (d.isValid())
            when = d.startOfDay();
    }
    if (!when.isValid())
        when = QDateTime::fromString(s, Qt::ISODate);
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
    return 1;
}

void TDM::LOPDDeleteAll()
{
    runQuery(mainDb(), QStringLiteral("DELETE FROM LOPD_Auditoria"));
}

QDateTime TDM::MaxLopd()
{
    const QDateTime dt = dbToDateTime(fgleerdato(QStringLiteral("SELECT MAX(FAudit) FROM LOPD_Auditoria")));
    return dt.isValid() ? dt : QDate::currentDate().startOfDay();
}

// --- Categories and medications ----------------------------------------------------------------------

int TDM::MaxCategoria(int vCodtab)
{
    const QVariant v = fgleerdato(QStringLiteral("SELECT MAX(Codigo) FROM TabMaestras WHERE CodTab = :t"),
                                  {{QStringLiteral("t"), vCodtab}});
    return v.isNull() ? 1 : v.toInt() + 1;
}

QString TDM::DESCCategoria(const QString& vCod)
{
    int code = 0;
    if (!toInt(vCod, &code))
        return QString();
    return fgleerdato(QStringLiteral("SELECT Descripcion FROM TabMaestras WHERE CodTab = 0 AND Codigo = :c"),
                      {{QStringLiteral("c"), code}})
        .toString();
}

QString TDM::categoriaColumn(int codCategoria, const QString& column)
{
    const auto r = rows(QStringLiteral("SELECT \"%1\" FROM TabMaestras WHERE CodTab = 0 AND Codigo = :c LIMIT 1").arg(column),
                        {{QStringLiteral("c"), codCategoria}});
    if (r.empty())
        return Lng(QStringLiteral("STR_CATEGORIA_INEXISTENTE"), QStringLiteral("Categoria No Asignada ")) + ' '
               + QString::number(codCategoria);
    return r.front().first().toString();
}

QString TDM::getCategoriaName(int c) { return categoriaColumn(c, QStringLiteral("Descripcion")); }
QString TDM::getCategoriaCIF(int c) { return categoriaColumn(c, QStringLiteral("NIF")); }
QString TDM::getCategoriaDIR(int c) { return categoriaColumn(c, QStringLiteral("Direccion")); }
QString TDM::getCategoriaFranjas(int c) { return categoriaColumn(c, QStringLiteral("Franjas")); }

QList<TCodigos> TDM::codigos(const QString& sql)
{
    QList<TCodigos> out;
    QSqlQuery q = runQuery(mainDb(), sql);
    while (q.next())
        out.append(TCodigos(q.value(0).toInt(), q.value(1).toString()));
    return out;
}

QList<TCodigos> TDM::Categorias_Carga()
{
    return codigos(QStringLiteral("SELECT Codigo, Descripcion FROM TabMaestras WHERE CodTab = 0 ORDER BY Descripcion"));
}

QList<TCodigos> TDM::Categorias_Carga_TODAS()
{
    QList<TCodigos> out{TCodigos(0, Lng(QStringLiteral("STR_SIN_CATEGORIA"), QStringLiteral("SIN CATEGORIA ASIGNADA")))};
    out.append(Categorias_Carga());
    return out;
}

QList<TCodigos> TDM::AgruFac_Carga()
{
    return codigos(QStringLiteral("SELECT Codigo, Descripcion FROM TabMaestras WHERE IGrufac = 1 AND CodTab = 0 ORDER BY rowid"));
}

QList<TCodigos> TDM::AgruEsp_Carga()
{
    return codigos(QStringLiteral("SELECT Codigo, Descripcion FROM TabMaestras WHERE ITrataEsp = 1 AND CodTab = 0 ORDER BY rowid"));
}

bool TDM::CategoriaIsUsed(const QVariant& codCategoria)
{
    if (codCategoria.isNull())
        return fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Paciente WHERE CodCategoria IS NULL")).toInt() > 0;
    return fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Paciente WHERE CodCategoria = :c"),
                      {{QStringLiteral("c"), codCategoria.toInt()}})
               .toInt()
           > 0;
}

void TDM::CategoriasAdd(int codigo, const QString& descripcion)
{
    insertRow(mainDb(), DatabaseKind::Main, QStringLiteral("TabMaestras"),
              {{QStringLiteral("CodTab"), 0}, {QStringLiteral("Codigo"), codigo}, {QStringLiteral("Descripcion"), descripcion}});
}

void TDM::CategoriasDeleteAll()
{
    runQuery(mainDb(), QStringLiteral("DELETE FROM TabMaestras WHERE CodTab = 0"));
}

QString TDM::getCodRelPaci(int idPaciente)
{
    return fgleerdato(QStringLiteral("SELECT CodRelPaci FROM Paciente WHERE idPaciente = :id"),
                      {{QStringLiteral("id"), idPaciente}})
        .toString();
}

QString TDM::GetMedicamentoByRef(int referencia)
{
    const auto r = rows(QStringLiteral("SELECT Medicamento, Descripcion, DescUsuario FROM Medicamento WHERE idMedicamento = :id"),
                        {{QStringLiteral("id"), referencia}});
    if (r.empty())
        return QStringLiteral("El medicamento con la referencia") + QString::number(referencia) + QStringLiteral(" no Existe");
    return MediDescri(text(r.front(), QStringLiteral("Medicamento")), text(r.front(), QStringLiteral("Descripcion")),
                      text(r.front(), QStringLiteral("DescUsuario")));
}

bool TDM::EsMedicamentoPinActiv(const QString& referencia)
{
    int id = 0;
    if (!toInt(referencia, &id))
        return false;
    return fgleerdato(QStringLiteral("SELECT IPrinActiv FROM Medicamento WHERE idMedicamento = :id"),
                      {{QStringLiteral("id"), id}})
               .toInt()
           == 1;
}

void TDM::PacientesDeleteAll()
{
    runQuery(mainDb(), QStringLiteral("DELETE FROM Paciente"));
}

int TDM::MedicamentosCuenta()
{
    return fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Medicamento")).toInt();
}

std::vector<QVariantMap> TDM::Medicamentos()
{
    auto all = rows(QStringLiteral("SELECT * FROM Medicamento ORDER BY Medicamento"));
    std::vector<QVariantMap> out;
    out.reserve(all.size());
    for (QVariantMap& row : all) {
        const QString display = MediDescri(text(row, QStringLiteral("Medicamento")), text(row, QStringLiteral("Descripcion")),
                                           text(row, QStringLiteral("DescUsuario")));
        if (!MedicamentoAceptado(FiltroMedicamentos, SoloMedicamentosManuales, display, rowValue(row, QStringLiteral("iManual"))))
            continue;
        row.insert(QStringLiteral("MediDescri"), display);
        out.push_back(std::move(row));
    }
    return out;
}

void TDM::MedicamentosAdd(int idMedicamento, const QString& medicamento, const QString& descripcion, int unidades,
                          double pvp, bool spd, int imanual)
{
    const QVariantMap values{{QStringLiteral("Medicamento"), medicamento},
                             {QStringLiteral("Descripcion"), descripcion},
                             {QStringLiteral("Unidades"), unidades},
                             {QStringLiteral("PVP"), pvp},
                             {QStringLiteral("SPD"), spd},
                             {QStringLiteral("iManual"), imanual},
                             {QStringLiteral("Definido"), imanual == 1}};
    Transaction t(mainDb());
    const int changed = updateRows(mainDb(), DatabaseKind::Main, QStringLiteral("Medicamento"), values,
                                   QStringLiteral("idMedicamento = :id"), {{QStringLiteral("id"), idMedicamento}});
    if (changed == 0) {
        QVariantMap v = values;
        v.insert(QStringLiteral("idMedicamento"), idMedicamento);
        insertRow(mainDb(), DatabaseKind::Main, QStringLiteral("Medicamento"), v);
    }
    t.commit();
}

void TDM::MedicamentosDelete(int idMedicamento)
{
    // Its GTIN codes go with it (see MedicationStore::remove).
    Transaction t(mainDb());
    const QVariantMap id{{QStringLiteral("id"), idMedicamento}};
    runQuery(mainDb(), QStringLiteral("DELETE FROM MediCodbar WHERE idMedicamento = :id"), id);
    runQuery(mainDb(), QStringLiteral("DELETE FROM Medicamento WHERE idMedicamento = :id"), id);
    t.commit();
}

void TDM::MedicamentoUpd(int idMedicamento, int unidades, bool spd)
{
    updateRows(mainDb(), DatabaseKind::Main, QStringLiteral("Medicamento"),
               {{QStringLiteral("Unidades"), unidades}, {QStringLiteral("SPD"), spd}}, QStringLiteral("idMedicamento = :id"),
               {{QStringLiteral("id"), idMedicamento}});
}

void TDM::RecetaDelete(int idReceta)
{
    runQuery(mainDb(), QStringLiteral("DELETE FROM Receta WHERE idReceta = :id"), {{QStringLiteral("id"), idReceta}});
}

int TDM::RecetaAppend(int idMedicamento, const QDate& fecha, const QString& medico, double pvp)
{
    if (m_idPacienteActivo == 0)
        throw DatabaseError(QStringLiteral("no patient is selected"));
    return int(insertRow(mainDb(), DatabaseKind::Main, QStringLiteral("Receta"),
                         {{QStringLiteral("idPaciente"), m_idPacienteActivo},
                          {QStringLiteral("idMedicamento"), idMedicamento},
                          {QStringLiteral("FechaReceta"), fecha},
                          {QStringLiteral("MedicoReceta"), medico},
                          {QStringLiteral("PVP"), pvp}}));
}

std::vector<QVariantMap> TDM::Usuarios()
{
    auto r = rows(QStringLiteral("SELECT * FROM Usuario ORDER BY idUsuario"));
    for (QVariantMap& row : r) {
        const QVariant perfil = rowValue(row, QStringLiteral("idPerfil"));
        row.insert(QStringLiteral("Perfil"), perfil.isNull() ? QString() : PerfilNombre(perfil.toInt()));
        row.insert(QStringLiteral("password"), QStringLiteral("****"));
    }
    return r;
}

void TDM::DB_Empty()
{
    Transaction t(mainDb());
    for (const char* sql : {"DELETE FROM Receta", "DELETE FROM RecargaLinea",
                            "DELETE FROM RecargaTomasRetornadas WHERE idRecarga IN (SELECT idRecarga FROM Recarga)",
                            "DELETE FROM Recarga", "DELETE FROM SPD", "DELETE FROM Inventario", "DELETE FROM Paciente",
                            "DELETE FROM Usuario"})
        runQuery(mainDb(), QString::fromLatin1(sql));
    t.commit();
    clearPaciente();
}

// --- Calculated rows ----------------------------------------------------------------------------------

std::vector<QVariantMap> TDM::Recargas(const QString& where, const QVariantMap& params, bool history)
{
    const QString table = history ? QStringLiteral("RecargaHist") : QStringLiteral("Recarga");
    QString sql = QStringLiteral("SELECT R.* FROM %1 R").arg(table);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    sql += QStringLiteral(" ORDER BY R.idRecarga");
    QSqlQuery q = runQuery(history ? historyDb() : mainDb(), sql, params);

    std::set<int> inCategory;
    const bool byCategory = !TCodCategoria.isEmpty();
    if (byCategory) {
        QSqlQuery c = runQuery(mainDb(), QStringLiteral("SELECT idPaciente FROM Paciente WHERE CAST(CodCategoria AS TEXT) = :c"),
                               {{QStringLiteral("c"), TCodCategoria}});
        while (c.next())
            inCategory.insert(c.value(0).toInt());
    }
    // A user missing from Usuario is remembered too, with an empty name.
    QHash<int, QString> userNames;
    auto userName = [&](const QVariant& id) {
        if (id.isNull() || id.toString().isEmpty())
            return QString();
        const int key = id.toInt();
        auto it = userNames.constFind(key);
        if (it == userNames.cend())
            it = userNames.insert(key, UsuarioName(key));
        return it.value();
    };

    std::vector<QVariantMap> out;
    while (q.next()) {
        QVariantMap row = filaConsulta(q);
        if (byCategory && !inCategory.count(rowValue(row, QStringLiteral("idPaciente")).toInt()))
            continue;
        // A preparer whose user row was deleted leaves the name empty; the
        // situation still shows.
        row.insert(QStringLiteral("Preparador"), userName(rowValue(row, QStringLiteral("idUsuario"))));
        row.insert(QStringLiteral("Validador"), userName(rowValue(row, QStringLiteral("IdValidador"))));
        const int code = CodEntrega(rowValue(row, QStringLiteral("FechaEntrega")), rowValue(row, QStringLiteral("FechaRetornado")));
        row.insert(QStringLiteral("CodEntrega"), code);
        row.insert(QStringLiteral("SitEntrega"), SitEntregaText(code));
        row.insert(QStringLiteral("DescLEntrega"), DescLEntrega(rowValue(row, QStringLiteral("LEntrega"))));
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<QVariantMap> TDM::RecargasPaciente(int idPaciente)
{
    auto r = Recargas(QStringLiteral("R.idPaciente = :p"), {{QStringLiteral("p"), idPaciente}});
    std::reverse(r.begin(), r.end());
    return r;
}

std::vector<QVariantMap> TDM::TratamientoPaciente(int idPaciente)
{
    auto r = rows(QStringLiteral("SELECT S.*, M.idMedicamento AS M_id, M.Medicamento AS M_Medicamento, "
                                 "M.Descripcion AS M_Descripcion, M.DescUsuario AS M_DescUsuario, M.SPD AS M_SPD "
                                 "FROM SPD S LEFT JOIN Medicamento M ON M.idMedicamento = S.idMedicamento "
                                 "WHERE S.idPaciente = :p ORDER BY S.id"),
                  {{QStringLiteral("p"), idPaciente}});
    for (QVariantMap& row : r) {
        const bool found = !row.value(QStringLiteral("M_id")).isNull();
        if (found) {
            row.insert(QStringLiteral("Medicamento"), MediDescri(row.value(QStringLiteral("M_Medicamento")).toString(),
                                                                 row.value(QStringLiteral("M_Descripcion")).toString(),
                                                                 row.value(QStringLiteral("M_DescUsuario")).toString()));
            row.insert(QStringLiteral("Qorv"), QorvLinea(rowValue(row, QStringLiteral("SPDP")),
                                                         row.value(QStringLiteral("M_SPD")).toInt() != 0));
            row.insert(QStringLiteral("DosisVer"), DosisVer(text(row, QStringLiteral("DosisEtiqueta")), text(row, QStringLiteral("Dosis"))));
        } else {
            row.insert(QStringLiteral("Medicamento"), QString());
            row.insert(QStringLiteral("Qorv"), false);
            row.insert(QStringLiteral("DosisVer"), QString());
        }
        for (const char* k : {"M_id", "M_Medicamento", "M_Descripcion", "M_DescUsuario", "M_SPD"})
            row.remove(QString::fromLatin1(k));
    }
    return r;
}

namespace {
MedicationNames namesFrom(const QVariantMap& row, const QString& prefix)
{
    MedicationNames n;
    n.found = !row.value(prefix + QStringLiteral("id")).isNull();
    n.id = row.value(prefix + QStringLiteral("id")).toInt();
    n.medicamento = row.value(prefix + QStringLiteral("Medicamento")).toString();
    n.descripcion = row.value(prefix + QStringLiteral("Descripcion")).toString();
    n.descUsuario = row.value(prefix + QStringLiteral("DescUsuario")).toString();
    return n;
}
} // namespace

std::vector<QVariantMap> TDM::InventarioPaciente(int idPaciente)
{
    auto r = rows(QStringLiteral("SELECT I.*, M.idMedicamento AS M_id, M.Medicamento AS M_Medicamento, "
                                 "M.Descripcion AS M_Descripcion, M.DescUsuario AS M_DescUsuario, "
                                 "X.idMedicamento AS X_id, X.Medicamento AS X_Medicamento, "
                                 "X.Descripcion AS X_Descripcion, X.DescUsuario AS X_DescUsuario "
                                 "FROM Inventario I LEFT JOIN Medicamento M ON M.idMedicamento = I.idMedicamento "
                                 "LEFT JOIN Medicamento X ON X.idMedicamento = I.IdMedicamentoReal "
                                 "WHERE I.idPaciente = :p ORDER BY I.idInventario"),
                  {{QStringLiteral("p"), idPaciente}});
    for (QVariantMap& row : r) {
        const StockProduct p = StockProductColumns(namesFrom(row, QStringLiteral("M_")), namesFrom(row, QStringLiteral("X_")));
        for (const char* k : {"M_id", "M_Medicamento", "M_Descripcion", "M_DescUsuario", "X_id", "X_Medicamento",
                              "X_Descripcion", "X_DescUsuario"})
            row.remove(QString::fromLatin1(k));
        row.insert(QStringLiteral("Medicamento"), p.medicamento);
        row.insert(QStringLiteral("MedicamentoReal"), p.medicamentoReal);
        row.insert(QStringLiteral("IDMedicamentoP"), p.idMedicamentoP == 0 ? QVariant() : QVariant(p.idMedicamentoP));
        row.insert(QStringLiteral("MedicamentoP"), p.medicamentoP);
    }
    return r;
}

std::vector<QVariantMap> TDM::RecetasPaciente(int idPaciente)
{
    return rows(QStringLiteral("SELECT R.*, M.Medicamento AS Medicamento, M.Unidades AS Unidades FROM Receta R "
                               "LEFT JOIN Medicamento M ON M.idMedicamento = R.idMedicamento "
                               "WHERE R.idPaciente = :p ORDER BY R.idReceta DESC"),
                {{QStringLiteral("p"), idPaciente}});
}

void TDM::CargaInventarioStock(MemTable& cdsInventario, int codCategoria)
{
    QSqlQuery q = runQuery(mainDb(),
                           QStringLiteral("SELECT P.refPaciente, I.idMedicamento, I.Lote, I.NSerie, I.Caducidad, "
                                          "I.IdMedicamentoReal, I.CantidadRestante, I.idPaciente, P.Nombre, P.CodCategoria, "
                                          "M.idMedicamento AS M_id, M.Medicamento AS M_Medicamento, M.Descripcion AS M_Descripcion, "
                                          "M.DescUsuario AS M_DescUsuario, X.idMedicamento AS X_id, X.Medicamento AS X_Medicamento, "
                                          "X.Descripcion AS X_Descripcion, X.DescUsuario AS X_DescUsuario "
                                          "FROM Inventario I INNER JOIN Paciente P ON P.idPaciente = I.idPaciente "
                                          "LEFT JOIN Medicamento M ON M.idMedicamento = I.idMedicamento "
                                          "LEFT JOIN Medicamento X ON X.idMedicamento = I.IdMedicamentoReal "
                                          "WHERE P.Iactivo = 1 AND P.CodCategoria = :c"),
                           {{QStringLiteral("c"), codCategoria}});
    while (q.next()) {
        const QVariantMap row = filaConsulta(q);
        const MedicationNames med = namesFrom(row, QStringLiteral("M_"));
        const MedicationNames real = namesFrom(row, QStringLiteral("X_"));
        const QString idMed = text(row, QStringLiteral("idMedicamento"));
        const QString idReal = text(row, QStringLiteral("IdMedicamentoReal"));
        QString desc;
        const MedicationNames* last = nullptr;
        if (!idMed.isEmpty() && med.found) {
            desc = MediDescri(med.medicamento, med.descripcion, med.descUsuario);
            last = &med;
        }
        if (!idReal.isEmpty() && real.found) {
            desc = real.medicamento + ' ' + real.descripcion;
            last = &real;
        }
        if (idMed != idReal && !idReal.isEmpty()) {
            desc += '-';
            if (last)
                desc += !last->descUsuario.isEmpty() ? last->descUsuario
                                                     : QString::number(last->id) + ' ' + last->medicamento + ' ';
        }
        cdsInventario.append({{QStringLiteral("IDmedicamento"), rowValue(row, QStringLiteral("idMedicamento"))},
                              {QStringLiteral("Idpaciente"), rowValue(row, QStringLiteral("idPaciente"))},
                              {QStringLiteral("RefPaciente"), rowValue(row, QStringLiteral("refPaciente"))},
                              {QStringLiteral("medicamento"), QString(idMed + QLatin1Char(' ') + desc)},
                              {QStringLiteral("nombre"), rowValue(row, QStringLiteral("Nombre"))},
                              {QStringLiteral("cantidad"), rowValue(row, QStringLiteral("CantidadRestante"))},
                              {QStringLiteral("lote"), rowValue(row, QStringLiteral("Lote"))},
                              {QStringLiteral("NSerie"), rowValue(row, QStringLiteral("NSerie"))},
                              {QStringLiteral("caducidad"), dbToDateTime(rowValue(row, QStringLiteral("Caducidad")))}});
    }
}

} // namespace qorv
