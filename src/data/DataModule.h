#pragma once
// The data module: the program's one way into its three databases. It
// opens them at start-up, holds the current patient, user and category,
// offers the tables and queries as Qt Sql models, and runs the shared
// queries. No routine here depends on where another screen left a cursor:
// every routine reads what it needs by key. One TDM exists at a time, made
// on the user-interface thread; its connections are that thread's.
//
// It keeps the opening, the current records and the routines the design
// names, and does not grow: a new query goes into an <Area>Store file of
// the subsystem that owns it (SecurityStore, the load saving and planning
// files), on mainDb(); the state of a list or a session belongs to the
// screen that shows it.
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "data/DatabaseIntegrity.h"
#include "data/MemTable.h"
#include "data/MissingDatabase.h"
#include "data/NamedRow.h"
#include "data/Records.h"

#include <QDateTime>
#include <QObject>
#include <QSqlRecord>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QSqlQueryModel;
class QSqlTableModel;

namespace qorv {
class SyncScheduler;
}

namespace qorv {

// Result of opening the databases.
enum class OpenStatus {
    Opened, // all three open
    NoDatabase, // a file is missing (console edition): SAVECARDB and DBEXITS were set to 0
    Failed, // a file exists but could not be opened: the message was shown, the program must end
};

// The named queries of the data module, offered as read-only models.
enum class DataQuery {
    TMedicamentos, // every medication with Completo, by Medicamento
    QrMedicamentosPA, // active-ingredient entries with Completo and MediDescri
    QrMedicamentosNoPA, // the other medications with Completo and MediDescri
    QRGroupHomo, // MediAgru by DescGAgru
    QrCategorias, // CODIGO, DESCRIPCION of table 0 by description
    QPacientes, // patients with CategoriaText and ActivoText, hidden categories left out
    QRRecargas, // loads (Estado <> 9) with patient and calculated columns
    QLopd, // the access log, newest first
    QrMaestrosRecargas, // master list of loads
    QrMaestrosTratamientos, // master list of treatment lines
    QrMaestrosRecetas, // prescriptions not deleted
    QrMaestrosPacientes, // master list of patients
};

class TDM : public QObject {
public:
    TDM();
    ~TDM() override;
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // --- Opening ---------------------------------------------------------
    // Opens the ICD-10, history and main databases (BDfile of Qorv.ini, the
    // copy steps, the link files, SAVECARDB/DBEXITS). A link file names the
    // file that is both looked for and opened. When a file is missing:
    // - on the first start of a program folder with no BDfile, no link file
    //   and no database installed before (DBEXITS), the full edition creates
    //   the databases from the schema without asking;
    // - otherwise the full edition asks its MissingDatabasePrompter (create
    //   them there, choose another file, or end; without a prompter: end);
    // - the console edition runs without a database when none was set up,
    //   and ends with the message when BDfile or a link file names a place
    //   where the file is missing.
    // Each file is checked against the built-in schema before anything is
    // written to it (see openDatabaseFile). On a file that cannot be opened
    // the translated message goes to the error dialog hook and
    // terminateRequested() becomes true; nothing is overwritten.
    OpenStatus Open();
    void setMissingDatabasePrompter(MissingDatabasePrompter* prompter) { m_missingPrompter = prompter; }
    bool terminateRequested() const { return m_terminate; }
    bool isOpen(DatabaseKind kind) const;
    // The files opened without SQLite's full page check, which reads all of
    // a file and would make every start wait: the start-up runs it in the
    // background once the main window shows (BackgroundIntegrityCheck). A
    // file left open by an abrupt end is checked before it is used, and a
    // damaged one fails like a file that cannot be opened.
    const std::vector<IntegrityCheckFile>& integrityChecksLeft() const { return m_checksLeft; }
    // The resolved file of each database (what was or would be opened).
    QString filePath(DatabaseKind kind) const { return m_paths[int(kind)]; }
    // Connections of the calling thread (the user-interface thread's are the
    // ones Open made).
    QSqlDatabase mainDb() const { return threadDatabase(DatabaseKind::Main); }
    QSqlDatabase historyDb() const { return threadDatabase(DatabaseKind::History); }
    QSqlDatabase cie10Db() const { return threadDatabase(DatabaseKind::Cie10); }

    // --- Hooks the user interface installs --------------------------------
    // Shows an error text (the common error dialog); without it the text is
    // only logged.
    void setErrorDialog(std::function<void(const QString&)> show) { m_errorDialog = std::move(show); }
    // Handler of unhandled errors: AppException logs ": ERROR:" and the
    // message, then hands the message to this hook (which shows it).
    void setExceptionHandler(std::function<void(const QString&)> handler) { m_exceptionHandler = std::move(handler); }
    void AppException(const QString& message);
    // The password policy's encipher routine, used when a user is added. No
    // user is stored before one is installed.
    void setPasswordEncoder(std::function<QString(const QString&)> encode) { m_passwordEncoder = std::move(encode); }

    // Shows a warning (the common warning dialog); used for rows that
    // cannot be stored.
    void setWarningDialog(std::function<void(const QString&)> show) { m_warningDialog = std::move(show); }
    // A row of patients, load lines, treatment lines, stock or label designs
    // could not be stored: with VerError on the user sees " Post  Error "
    // and the message in capitals. The caller goes on to report the failure.
    void PostError(const QString& message);

    // --- One value and plain rows ------------------------------------------
    // The first column of the last row of the result, Null without rows.
    // Values are bound parameters (":name" in `sql`). Errors throw DatabaseError.
    QVariant fgleerdato(const QString& sql, const QVariantMap& params = {});
    // Every row of a query on the main database.
    std::vector<QVariantMap> rows(const QString& sql, const QVariantMap& params = {});
    // The same into a new in-memory table (fields typed from the values).
    MemTable rowsTable(const QString& sql, const QVariantMap& params = {});

    // --- Models (owned by `parent`) ---------------------------------------------
    // An editable model of a stored table of the database that holds it.
    QSqlTableModel* tableModel(const QString& table, QObject* parent = nullptr);
    QSqlQueryModel* queryModel(DataQuery query, QObject* parent = nullptr);

    // --- Current patient, user and category ------------------------------------
    TPaciente* Paciente() const { return m_paciente.get(); }
    int idPacienteActivo() const { return m_idPacienteActivo; }
    void setIdPacienteActivo(int id) { m_idPacienteActivo = id; }
    TUsuario* Usuario() const { return m_usuario.get(); }
    TCategoria* categoria() const { return m_categoria.get(); }
    void setCategoria(std::unique_ptr<TCategoria> c) { m_categoria = std::move(c); }

    bool Paciente_SelByID(const QString& aID);
    bool Paciente_SelByDNI(const QString& aDNI);
    bool Paciente_SelByREF(const QString& aREF);
    bool Paciente_SelByTLF(const QString& aTLF);
    // Active patients whose name contains aNOM (any letter case) go into the
    // caller's table (fields Idpaciente, RefPaciente, Nombre; it is created
    // when not active). One match selects that patient; several select none.
    bool Paciente_SelByNombre(const QString& aNOM, MemTable& CDSLPacientes);
    // A column of the current patient's row; Null when none is selected.
    QVariant pacienteValue(const QString& column);
    QVariantMap pacienteRow();
    void clearPaciente();

    // --- Users, profiles, access log ----------------------------------------------
    // The three profiles (id, Nombre), translated each time the list is filled.
    MemTable& Perfiles();
    QString PerfilNombre(int id);
    // Makes the named user current (the login dialog has checked the password).
    bool Usuario_CheckLogin(const QString& userName, const QString& password);
    bool Usuario_isAdmin() const;
    void logout() { m_usuario.reset(); }
    int Usuario_Add(const QString& nombre, const QString& usuario, const QString& clave, bool isAdministrator);
    int Usuario_Count();
    void Usuario_DeleteAll();
    QString UsuarioName(int id);
    QString PacienteName(int id);
    void RecargaDeleteAll();
    // Inserts an access-log row from texts; vfecha as "dd/mm/yyyy hh:nn:ss",
    // "dd/mm/yyyy" or ISO. A date that does not convert throws ConversionError
    // before anything is written.
    int LOPDAdd(const QString& vfecha, const QString& vUsername, const QString& vuseros, const QString& vmaquina,
                const QString& vaccion, const QString& vresultado, const QString& voperacion,
                const QString& vrefPaciente);
    void LOPDDeleteAll();
    // Latest FAudit, today (no time) when the log is empty.
    QDateTime MaxLopd();

    // --- Categories and medications --------------------------------------------------
    int MaxCategoria(int vCodtab);
    QString DESCCategoria(const QString& vCod);
    QString getCategoriaName(int codCategoria);
    QString getCategoriaCIF(int codCategoria);
    QString getCategoriaDIR(int codCategoria);
    QString getCategoriaFranjas(int codCategoria);
    QList<TCodigos> Categorias_Carga();
    QList<TCodigos> Categorias_Carga_TODAS();
    QList<TCodigos> AgruFac_Carga();
    QList<TCodigos> AgruEsp_Carga();
    bool CategoriaIsUsed(const QVariant& codCategoria);
    void CategoriasAdd(int codigo, const QString& descripcion);
    void CategoriasDeleteAll();
    QString getCodRelPaci(int idPaciente);
    QString GetMedicamentoByRef(int referencia);
    bool EsMedicamentoPinActiv(const QString& referencia);
    void PacientesDeleteAll();
    int MedicamentosCuenta();
    // Medications with MediDescri, through the medication filter below.
    std::vector<QVariantMap> Medicamentos();
    // The filter of the medication lists: the beginning of the display text
    // (any letter case) and "only medications entered by hand".
    QString FiltroMedicamentos;
    bool SoloMedicamentosManuales = false;
    // Older medication and prescription operations (keyed on idMedicamento).
    void MedicamentosAdd(int idMedicamento, const QString& medicamento, const QString& descripcion, int unidades,
                         double pvp, bool spd, int imanual);
    void MedicamentosDelete(int idMedicamento);
    void MedicamentoUpd(int idMedicamento, int unidades, bool spd);
    void RecetaDelete(int idReceta);
    int RecetaAppend(int idMedicamento, const QDate& fecha, const QString& medico, double pvp);
    // Users with the profile name as Perfil; the password column shows "****".
    std::vector<QVariantMap> Usuarios();
    // Empties the database: prescriptions, loads with their lines and
    // returned takes, treatment lines, stock, patients and users, in one
    // transaction.
    void DB_Empty();
    // Copy of a query's rows with an extra integer field RowState = 0.
    MemTable LoadDataIntoClientDataset(const QString& sql, const QVariantMap& params = {});

    // --- Calculated rows -------------------------------------------------------------
    // Loads (main Recarga or history RecargaHist) with Preparador, Validador,
    // SitEntrega, CodEntrega and DescLEntrega; `where` is an optional
    // condition on the load table (alias R) with bound parameters (a fixed
    // text: each one's statement is kept while the connection lives). Every
    // column of the table as it stands, each value as Qt's driver reads it.
    std::vector<NamedRow> Recargas(const QString& where = {}, const QVariantMap& params = {}, bool history = false);
    // One patient's loads, newest first.
    std::vector<NamedRow> RecargasPaciente(int idPaciente);
    // Treatment lines of a patient with Medicamento, Qorv and DosisVer.
    std::vector<QVariantMap> TratamientoPaciente(int idPaciente);
    // Stock rows of a patient with Medicamento, MedicamentoReal, IDMedicamentoP, MedicamentoP.
    std::vector<QVariantMap> InventarioPaciente(int idPaciente);
    // Prescriptions of a patient with Medicamento and Unidades.
    std::vector<QVariantMap> RecetasPaciente(int idPaciente);
    // Stock of the active patients of a category into a CreateStockCDS table.
    void CargaInventarioStock(MemTable& cdsInventario, int codCategoria);

    // --- Filter settings of the lists ------------------------------------------------
    int TIdmedicamento = 0;
    QString TLote;
    QString TCodCategoria;
    QDateTime TFecha;
    int TTipoRecoger = 0;
    bool TIfilterfecha = false;
    bool TIFliterFechaRecogida = false;
    bool TIFliterFechaEntrega = false;
    bool VerError = true;
    bool NewTratamiento = false;
    int idRecargaActiva = 0;
    int idRecarga = 0;
    int SelectedCodcategoria = 0;

    // The record filters of the loads list (QRRecargas rows) and of the lot
    // traceability list, read from the filter settings above; the screen
    // that switches filtering on sets them first. Column names in any case.
    bool QRRecargasFilterRecord(const QVariantMap& row) const;
    bool QrTrazabilidadFilterRecord(const QVariantMap& row) const;

    // Patient check before storing: false (and the error shown) when another
    // patient of the same category already uses the care-home number.
    bool PacienteIdResiLibre(int idPaciente, const QString& idPaResi, const QVariant& codCategoria);

    // --- Background posting to the cloud (SyncScheduler.h) ---------------------
    // Starts the scheduler with the installed jobs, or resumes it.
    int PostRecargasSync();
    // Pauses the scheduler when it exists.
    int StopThread();
    // Asks the scheduler, when it exists, to post loads at its next pass.
    // Every committed outbox snapshot calls it (setAvisoCargasPendientes).
    int ActivarFlag();
    // Starts an audit worker now (none when one runs).
    int PostAuditoria();
    // The start-up's start: PostRecargasSync when the installed jobs say the
    // pharmacy is connected. True when started.
    bool IniciarSyncSiConectada();
    // The scheduler; null before the first start or audit post.
    SyncScheduler* syncScheduler() const { return aThread.get(); }
    // Ends the background posting (the exit's bounded wait); the data
    // module's destructor does it too.
    void stopSync();

private:
    enum class StepResult { Opened, Failed };
    StepResult openStep(DatabaseKind kind, const QString& failKey, const QString& failDefault);
    // The file looked for and opened for a database, and the link file that
    // named it (empty when none).
    struct DatabaseTarget {
        QString path;
        QString link;
    };
    DatabaseTarget databaseTarget(DatabaseKind kind) const;
    enum class MissingResult { Proceed, NoDatabase, Failed };
    MissingResult resolveMissingDatabases();
    void showOpenError(const QString& text);
    bool selectWith(std::unique_ptr<TPaciente> found);
    QString categoriaColumn(int codCategoria, const QString& column);
    QList<TCodigos> codigos(const QString& sql);

    QString m_paths[3];
    bool m_open[3] = {false, false, false};
    std::vector<IntegrityCheckFile> m_checksLeft;
    bool m_terminate = false;
    std::unique_ptr<TPaciente> m_paciente;
    int m_idPacienteActivo = 0;
    std::unique_ptr<TUsuario> m_usuario;
    std::unique_ptr<TCategoria> m_categoria;
    MemTable m_perfiles{QStringLiteral("cdsPerfiles")};
    std::function<void(const QString&)> m_errorDialog;
    std::function<void(const QString&)> m_exceptionHandler;
    std::function<QString(const QString&)> m_passwordEncoder;
    std::function<void(const QString&)> m_warningDialog;
    MissingDatabasePrompter* m_missingPrompter = nullptr;
    std::unique_ptr<SyncScheduler> aThread;
};

// The program's one data module, set while a TDM exists.
extern TDM* DM;

} // namespace qorv
