#include "loading/PatientLoad.h"

#include "app/PharmacyChecks.h"
#include "app/Preferences.h"
#include "app/Settings.h"
#include "base/Cp1252.h"
#include "base/IniKey.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/DoseSchedule.h"
#include "data/LoadExport.h"
#include "data/LoadPlanning.h"
#include "data/LoadSave.h"
#include "data/Lopd.h"
#include "data/LotsUsed.h"
#include "data/TreatmentHistory.h"
#include "loading/ConsoleStore.h"
#include "loading/LoadFile.h"
#include "loading/LoadFileSettings.h"
#include "loading/LoadFileWriter.h"
#include "machine/DispenserTcp.h"
#include "rules/BlisterNumber.h"
#include "rules/PackCheck.h"
#include "rules/PosologyText.h"
#include "rules/WeekPattern.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QTimer>

namespace qorv {

namespace {

QString txt(const char* key, const char* def)
{
    return Lng(QString::fromLatin1(key), QString::fromUtf8(def));
}

IniKey own(const char* name, const char* def)
{
    return IniKey{IniScope::Own, QStringLiteral("VERSION"), QString::fromLatin1(name), QString::fromLatin1(def)};
}

// A product name as the machine gives it back: its status reports travel in
// Windows-1252, so a character outside it arrives as '?'. Both sides are
// folded the same way, and blanks do not count.
QString machineName(const QString& name)
{
    QString n = fromCp1252(toCp1252(name));
    n.remove(QLatin1Char(' '));
    return n;
}

QDate doseDate(const QString& text)
{
    const QString t = text.trimmed();
    QDate d = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid())
        d = QDate::fromString(t.left(10), Qt::ISODate);
    return d;
}

QString fraccionHint(double porcion)
{
    if (qFuzzyCompare(porcion, 0.25))
        return QStringLiteral(" 1/4 ");
    if (qFuzzyCompare(porcion, 0.125) || qFuzzyCompare(porcion, 0.12))
        return QStringLiteral(" 1/8 ");
    if (qFuzzyCompare(porcion, 0.5))
        return QStringLiteral(" 1/2 ");
    if (qAbs(porcion - 1.0 / 3.0) < 0.01)
        return QStringLiteral(" 1/3 ");
    return {};
}

} // namespace

// --- settings -------------------------------------------------------------------------------------

PatientLoadTiming PatientLoadTiming::read()
{
    PatientLoadTiming t;
    const auto positive = [](const IniKey& k, int def) {
        const int v = k.readInt(def);
        return v > 0 ? v : def;
    };
    t.chargeGapMs = positive(own("PAUSACARGA", "50"), 50);
    t.climateRetryMs = positive(own("PAUSAHT", "300"), 300);
    t.betweenBlistersMs = positive(own("ESPERABLISTER", "10000"), 10000);
    t.machineWaitMs = positive(own("ESPERAMAQUINA", "300"), 300) * 1000;
    t.safetyMs = positive(own("SEGURIDADBLISTER", "10000"), 10000);
    return t;
}

PatientLoadPrefs PatientLoadPrefs::fromPreferences()
{
    PatientLoadPrefs p;
    if (!Preferences)
        return p;
    const TPreferences& s = *Preferences;
    p.TipoBlister = s.TipoBlister;
    p.iPrintBlisterlote = s.iPrintBlisterlote;
    p.iCheckTH = s.iCheckTH;
    p.climate = {s.HumedadMinima, s.HumedadMaxima, s.TemperaturaMinima, s.TemperaturaMaxima, s.Varihumedad,
                 s.Varitemperatura};
    p.iCapLoteScan = s.iCapLoteScan;
    p.iCarporLote = s.iCarporLote;
    p.iVerPastiCarga = s.iVerPastiCarga;
    p.iVerinvenCarga = s.iVerinvenCarga;
    p.IValStockExit = s.IValStockExit;
    p.iCapWEBCam = s.iCapWEBCam;
    p.iValcargas = s.iValcargas;
    p.iDesInvenNoSPD = s.iDesInvenNoSPD;
    p.iGestionarInventario = s.iGestionarInventario ? 1 : 0;
    p.IGrupoHomogeneo = s.IGrupoHomogeneo;
    p.Pais = s.Pais;
    p.HDMIDir = s.HDMIDir;
    p.Idioma = s.Idioma.trimmed().toInt();
    return p;
}

// --- life -----------------------------------------------------------------------------------------------

PatientLoadController::PatientLoadController(TDM* dm, TDispenserTCP* machine, QObject* parent)
    : QObject(parent)
    , m_dm(dm)
    , m_machine(machine)
    , m_recarga(std::make_unique<TRecarga>())
    , m_recargaSave(std::make_unique<TRecarga>())
{
    timing = PatientLoadTiming::read();
    prefs = PatientLoadPrefs::fromPreferences();
    m_tipoCargaLocal = Preferences ? Preferences->TipoCarga : 1;
    m_workshop = inikeys::WorkshopTest.readInt(0) == 1;

    m_safety = new QTimer(this);
    m_safety->setObjectName(QStringLiteral("TAccionFinalizarBlister"));
    m_safety->setSingleShot(true);
    connect(m_safety, &QTimer::timeout, this, [this] {
        if (m_blisterFinalizado)
            return;
        LogWrite(QStringLiteral(": CARGA: no close from the machine, the blister is finished by the screen"));
        m_blisterFinalizado = true;
        m_labelsMenu = false;
        emit panelsChanged();
        FinalizarBlister();
    });
    m_indicator = new QTimer(this);
    m_indicator->setObjectName(QStringLiteral("Timer3"));
    connect(m_indicator, &QTimer::timeout, this, &PatientLoadController::Timer3Timer);
    m_repeat = new QTimer(this);
    m_repeat->setObjectName(QStringLiteral("Timer2"));
    m_repeat->setSingleShot(true);
    connect(m_repeat, &QTimer::timeout, this, [this] {
        PrepararRecarga();
        IniciarBlister();
    });

    m_cdsRecarga.addField(QStringLiteral("Disponible"), FieldType::Float);
    m_cdsRecarga.addField(QStringLiteral("Carga"), FieldType::Integer);
    m_cdsRecarga.addField(QStringLiteral("Falta"), FieldType::Integer);
    m_cdsRecarga.addField(QStringLiteral("Porcion"), FieldType::Float);
    m_cdsRecarga.addField(QStringLiteral("icorrect"), FieldType::Boolean);
    m_cdsRecarga.addField(QStringLiteral("IdMedicamento"), FieldType::Integer);
    m_cdsRecarga.addField(QStringLiteral("IDMedicamentoT"), FieldType::Integer);
    for (const char* f : {"SPD", "Medicamento", "Estado", "Dosis", "Descripcion", "Posologia", "TfinTrata"})
        m_cdsRecarga.addField(QString::fromLatin1(f), FieldType::WideText);
    m_cdsRecarga.addField(QStringLiteral("iaviso"), FieldType::Integer);
    m_cdsRecarga.addField(QStringLiteral("laviso"), FieldType::WideText);
    m_cdsRecarga.addField(QStringLiteral("IavisoMP"), FieldType::Boolean);
    m_cdsRecarga.addField(QStringLiteral("IavisoBli"), FieldType::Boolean);
    for (const char* f : {"Lote", "Nserie", "Caducidad"})
        m_cdsRecarga.addField(QString::fromLatin1(f), FieldType::WideText);
    m_cdsRecarga.addField(QStringLiteral("NBlisterCarga"), FieldType::Integer);
    m_cdsRecarga.addField(QStringLiteral("TipoCarga"), FieldType::Integer);
    m_cdsRecarga.addField(QStringLiteral("orden"), FieldType::Integer);
    m_cdsRecarga.addField(QStringLiteral("ProductName"), FieldType::WideText);
    m_cdsRecarga.addField(QStringLiteral("Finalizado"), FieldType::Boolean);
    m_cdsRecarga.createDataSet();

    for (const char* f : {"SPD", "Medicamento", "Notas", "Descripcion", "Posologia", "TfinTrata", "Estado"})
        m_cdsOtros.addField(QString::fromLatin1(f), FieldType::WideText);
    m_cdsOtros.addField(QStringLiteral("ICorrect"), FieldType::Boolean);
    m_cdsOtros.addField(QStringLiteral("Toma5"), FieldType::Boolean);
    m_cdsOtros.addField(QStringLiteral("Carga"), FieldType::Float);
    m_cdsOtros.createDataSet();

    CreatePastillasUsadasCDS(m_usadas);
    CreateExpCargaCDS(m_expCarga);
    CreateExpCargaLinCDS(m_expCargaLin);
    hookMachine();
}

PatientLoadController::~PatientLoadController()
{
    ++m_generation;
    unhookMachine();
}

void PatientLoadController::hookMachine()
{
    if (!m_machine || m_hooked)
        return;
    m_hooked = true;
    TDispenserTCP* m = m_machine.data();
    connect(m, &TDispenser::stateChanged, this,
            [this](const TArrayPastillas& counts, int total, int current, enum_DispenserMode mode, const QString& p) {
                if (m_hooked)
                    DispenserChangeState(counts, total, current, mode, p);
            });
    connect(m, &TDispenser::barcodeValidated, this, [this](const QString& id, const QString& code) {
        if (m_hooked)
            DispenserValBarcode(id, code);
    });
    connect(m, &TDispenser::loadClosed, this, [this](int id) {
        if (m_hooked)
            DispenserClose(id);
    });
    m->OnCancel = [](QObject*) {};
    m->OnClientConnect = [](QObject*) {};
    QPointer<PatientLoadController> self(this);
    m->OnClientDisconnect = [self](QObject*) {
        if (self)
            QTimer::singleShot(0, self.data(), [self] {
                if (self)
                    self->DispenserLost();
            });
    };
}

void PatientLoadController::unhookMachine()
{
    if (!m_hooked)
        return;
    m_hooked = false;
    if (!m_machine)
        return;
    disconnect(m_machine.data(), nullptr, this, nullptr);
    m_machine->OnCancel = nullptr;
    m_machine->OnClientConnect = nullptr;
    m_machine->OnClientDisconnect = nullptr;
}

// --- helpers -----------------------------------------------------------------------------------------------

void PatientLoadController::fail(const QString& text)
{
    m_lastError = text;
    LogWrite(QStringLiteral(": CARGA: ") + text);
    if (hooks.error)
        hooks.error(text);
}

void PatientLoadController::warn(const QString& text)
{
    m_lastError = text;
    if (hooks.warning)
        hooks.warning(text);
}

bool PatientLoadController::ask(const QString& text)
{
    return hooks.confirm && hooks.confirm(text);
}

void PatientLoadController::lock(bool on)
{
    if (hooks.lock)
        hooks.lock(on);
}

void PatientLoadController::broadcast(bool on)
{
    if (m_machine)
        m_machine->SetBroadcast(on);
}

void PatientLoadController::indicator(bool on)
{
    if (on)
        m_indicator->start(timing.indicatorMs);
    else
        m_indicator->stop();
}

QVariant PatientLoadController::paciente(const QString& column) const
{
    if (!m_dm || m_idPaciente == 0)
        return {};
    try {
        return m_dm->fgleerdato(QStringLiteral("SELECT \"%1\" FROM Paciente WHERE idPaciente = :id").arg(column),
                                {{QStringLiteral("id"), m_idPaciente}});
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
        return {};
    }
}

int PatientLoadController::tipoCarga() const
{
    return Preferences ? Preferences->TipoCarga : m_tipoCargaLocal;
}

void PatientLoadController::setTipoCarga(int value)
{
    // In memory only: the indicator never changes the stored preference.
    m_tipoCargaLocal = value;
    if (Preferences)
        Preferences->TipoCarga = value;
}

bool PatientLoadController::exchangeMode() const
{
    return prefs.TipoBlister == 3 && tipoCarga() == 1;
}

bool PatientLoadController::safetyTimerActive() const
{
    return m_safety->isActive();
}

// Sleeps while events run; false when the blister run ended meanwhile or
// the screen is going.
bool PatientLoadController::pause(int ms)
{
    const quint64 generation = m_generation;
    const QPointer<PatientLoadController> self(this);
    QEventLoop loop;
    QTimer::singleShot(std::max(0, ms), &loop, &QEventLoop::quit);
    loop.exec();
    return self && generation == m_generation;
}

void PatientLoadController::readMachineVersion()
{
    if (!m_machine)
        return;
    QString v;
    if (m_machine->Getversion(v) && m_machine)
        m_machine->setSoftVersion(QLocale::c().toDouble(v.trimmed()));
}

// --- period controls --------------------------------------------------------------------------------------

void PatientLoadController::setStartBlank()
{
    m_startPicked.reset();
}

void PatientLoadController::edtFechaChange(const QDate& d)
{
    m_startPicked = d;
    m_cambioManual = true;
    PrepararRecarga();
}

void PatientLoadController::EdtFechaFChange(const QDate& d)
{
    m_endPicked = d;
    m_cambioManual = true;
    PrepararRecarga();
}

void PatientLoadController::TomaChange(int toma)
{
    m_toma = std::clamp(toma, 0, 4);
    m_cambioManual = false;
    PrepararRecarga();
}

void PatientLoadController::FormaBlisterChange(int forma)
{
    m_formaBlister = forma == 1 ? 1 : 0;
    m_cambioManual = false;
    PrepararRecarga();
}

void PatientLoadController::NSemChange(const QString& weeks)
{
    if (m_toma == 0) {
        m_nSem = weeks;
        return;
    }
    m_nSem = weeks.trimmed().isEmpty() ? QStringLiteral("1") : weeks;
    bool ok = false;
    int n = m_nSem.trimmed().toInt(&ok);
    if (!ok || n < 1)
        n = 1;
    m_endPicked = startPicked().addDays(7 * n - 1);
    PrepararRecarga();
}

// --- showing and planning ---------------------------------------------------------------------------------

void PatientLoadController::FormShow()
{
    if (m_dm && !m_idPaciCode.isEmpty())
        m_dm->Paciente_SelByID(m_idPaciCode);
    m_idPaciente = m_dm ? m_dm->idPacienteActivo() : 0;
    m_toma = 0;
    m_startPicked.reset();
    m_endPicked.reset();
    m_cambioManual = false;
    PrepararRecarga();
    m_blisterFinalizado = true;
    m_labelsMenu = false;
    broadcast(true);
    setUI_DispenserConectado(m_machine && m_machine->IsAlive());
    m_ivalSock = false;
    indicator(true);
    double vuPC = 0;
    if (m_machine) {
        TDispenser::MachineInfo info;
        if (m_machine->GetINFO(info) && m_machine)
            vuPC = QLocale::c().toDouble(info.ver_uPc.trimmed());
        if (m_machine)
            m_machine->vuPC = vuPC;
    }
    if (Preferences)
        Preferences->vuPC = vuPC;
    emit panelsChanged();
}

void PatientLoadController::ComprobacionInicial()
{
    if (m_ivalSock)
        return;
    m_ivalSock = true;
    ComprobarPastillasSuficientes();
    ComprobarTratamientoMalDefinido();
    ComprobarCaducados();
}

void PatientLoadController::PrepararRecarga()
{
    if (m_dm && m_idPaciente == 0)
        m_idPaciente = m_dm->idPacienteActivo();
    const QVariant icon = paciente(QStringLiteral("IConInven"));
    m_gestionInventario = icon.isNull() || icon.toString().trimmed().isEmpty() || icon.toInt() != 0;
    m_conInventario = m_dm && m_idPaciente ? PacienteConInventario(m_dm->mainDb(), m_idPaciente) : true;
    m_recarga = std::make_unique<TRecarga>();
    m_cargaCerrada = false;

    // The period.
    LoadPeriodInput in;
    in.today = today();
    in.toma = m_toma;
    in.manualChange = m_cambioManual;
    in.startPicked = m_startPicked;
    in.endPicked = m_endPicked;
    in.nSem = m_nSem;
    try {
        const auto lastEnd = [&](int toma) -> std::optional<QDate> {
            if (!m_dm || !m_idPaciente)
                return std::nullopt;
            const QVariant ref = m_dm->fgleerdato(
                QStringLiteral("SELECT MAX(refRecarga) FROM Recarga WHERE idPaciente = :p AND Toma = :t"),
                {{QStringLiteral("p"), m_idPaciente}, {QStringLiteral("t"), toma}});
            if (ref.isNull())
                return std::nullopt;
            const QDate d = dbToDate(m_dm->fgleerdato(
                QStringLiteral("SELECT FechaFin FROM Recarga WHERE idPaciente = :p AND refRecarga = :r"),
                {{QStringLiteral("p"), m_idPaciente}, {QStringLiteral("r"), ref}}));
            return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
        };
        in.lastAllTakesEnd = lastEnd(0);
        if (m_toma != 0 && !m_cambioManual)
            in.lastTakeEnd = lastEnd(m_toma);
        const LoadPeriod p = CalcularPeriodoCarga(in);
        m_fCarga = p.start;
        m_fCargaF = p.end;
        m_nSem = p.nSem;
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
        m_fCarga = today();
        m_fCargaF = m_fCarga.addDays(6);
    }
    m_startPicked = m_fCarga;
    m_endPicked = m_fCargaF;
    m_iRow = 0;
    emit periodChanged();

    // The plan.
    PlanOutcome outcome;
    if (m_dm && m_idPaciente) {
        try {
            ActualizarInventario(*m_dm, m_idPaciente, m_fCarga);
            m_stockLotes.reset();
            if (prefs.iCarporLote == 1)
                m_stockLotes = std::make_unique<GroupedStock>(InventarioPacienteAgrupado(*m_dm, m_idPaciente));
            m_recarga->FormaBlister = m_formaBlister;
            LoadSettings s = LoadSettings::fromPreferences();
            s.TipoCarga = tipoCarga();
            s.iCarporLote = prefs.iCarporLote;
            outcome = PlanificarRecarga(*m_recarga, LeerDatosPlanificacion(*m_dm, m_idPaciente), m_fCarga, m_fCargaF,
                                        m_toma, s, m_stockLotes.get());
            for (const PlanProblem& p : outcome.problems)
                LogWrite(QStringLiteral(": CARGA: ") + p.medicamento + QStringLiteral(": ") + p.reason);
        } catch (const DatabaseError& e) {
            fail(e.text());
        }
    }
    m_recarga->FormaBlister = m_formaBlister;
    m_recarga->idPaciente = m_idPaciente;
    m_recarga->FechaInicio = m_fCarga;
    m_recarga->FechaFin = m_fCargaF;
    m_recargaSave = std::make_unique<TRecarga>();
    m_nummediporBlister = LimiteMedicamentosBlister(paciente(QStringLiteral("NumMediporBlister")));
    m_recarga->CopyTo(*m_recargaSave);
    m_numBlis = m_recargaSave->NumerarBlisters(m_nummediporBlister);
    m_curBlis = 1;
    if (m_machine)
        setUI_DispenserConectado(m_machine->IsAlive());
    MostrarDosis();
    setUI_Status(usLoaded);
    ComprobarCargaSinTratamiento();
}

void PatientLoadController::ComprobarCargaSinTratamiento()
{
    if (!m_dm || !m_idPaciente || m_recarga->DosisCount() > 0 || m_toma != 0)
        return;
    try {
        if (m_dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM SPD WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), m_idPaciente}})
                .toInt()
            == 0)
            return;
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
        return;
    }
    const QString q = txt("QST_CERRAR_CARGA_1", "NO EXISTE CARGA PARA LA FECHA : ") + u' '
        + m_fCarga.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral("\n\r")
        + txt("QST_CERRAR_CARGA_2", "¿QUIRES DAR COMO FINALIZADO LA CARGA PARA ESTA FECHA?");
    if (ask(q))
        CerrarCargaSinBlister();
}

bool PatientLoadController::CerrarCargaSinBlister()
{
    if (!m_dm || !m_idPaciente)
        return false;
    QSqlDatabase db = m_dm->mainDb();
    try {
        Transaction t(db);
        const int numero = paciente(QStringLiteral("NumeroUltimaCargaRealizada")).toInt() + 1;
        updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                   {{QStringLiteral("FechaUltimaCargaRealizada"), m_fCarga},
                    {QStringLiteral("NumeroUltimaCargaRealizada"), numero}},
                   QStringLiteral("idPaciente = :pid"), {{QStringLiteral("pid"), m_idPaciente}});
        const int ano = m_fCarga.year() % 100;
        const int correAno = Get_Recarga_Vcorre_ano(db, m_idPaciente, ano);
        const int correFarma = Get_Recarga_Vcorre_ano_Farma(db, ano);
        const LoadSettings s = LoadSettings::fromPreferences();
        const QString numeroBlister = NumeroBlisterRecarga(
            QString::number(numero), QStringLiteral("%1").arg(ano, 2, 10, QLatin1Char('0')), QString::number(correAno),
            QString::number(correFarma), paciente(QStringLiteral("refPaciente")).toString(), m_fCarga,
            BlisterNumberPreferences{s.INBlisterFormat, s.Pais, s.ofCP, s.COFM});
        const QDate hoy = today();
        insertRow(db, DatabaseKind::Main, QStringLiteral("Recarga"),
                  {{QStringLiteral("idPaciente"), m_idPaciente},
                   {QStringLiteral("refRecarga"), numero},
                   {QStringLiteral("FechaRealizado"), QDateTime::currentDateTime()},
                   {QStringLiteral("FechaInicio"), m_fCarga},
                   {QStringLiteral("FechaFin"), m_fCarga.addDays(6)},
                   {QStringLiteral("Estado"), 9},
                   {QStringLiteral("idTipoBlister"), 0},
                   {QStringLiteral("idTratamiento"), 0},
                   {QStringLiteral("Notas"), QString()},
                   {QStringLiteral("Toma"), 0},
                   {QStringLiteral("idUsuario"), m_dm->Usuario() ? QVariant(m_dm->Usuario()->id) : QVariant()},
                   {QStringLiteral("Humedad"), m_recarga->Humedad},
                   {QStringLiteral("Temperatura"), m_recarga->Temperatura},
                   {QStringLiteral("TomasRetornadas"), 0},
                   {QStringLiteral("ComprimidosRetornados"), 0},
                   {QStringLiteral("FechaEntrega"), hoy},
                   {QStringLiteral("FechaRetornado"), hoy},
                   {QStringLiteral("FechaRecogida"), hoy},
                   {QStringLiteral("Bano"), ano},
                   {QStringLiteral("BNCorreAno"), correAno},
                   {QStringLiteral("BNcorreAnoFarma"), correFarma},
                   {QStringLiteral("BFRefRecarga"), numeroBlister}});
        t.commit();
    } catch (const DatabaseError& e) {
        fail(e.text());
        return false;
    }
    m_cargaCerrada = true;
    setUI_Status(usCompleted);
    return true;
}

// --- grids -------------------------------------------------------------------------------------------------------

void PatientLoadController::MostrarDosis()
{
    m_cdsRecarga.emptyDataSet();
    m_cdsOtros.emptyDataSet();
    const QDate limite = m_fCargaF.addDays(1);
    const auto caducado = [&](const TDosis& d) {
        const QDate c = doseDate(d.Caducidad);
        return c.isValid() && c < limite;
    };
    const auto finCercano = [&](const TDosis& d, QString* texto) {
        const QDate f = doseDate(d.Ttrata_fin);
        if (!f.isValid() || f.year() >= 2500)
            return false;
        *texto = d.Ttrata_fin;
        return m_fCarga.daysTo(f) < 15;
    };
    for (int i = 0; i < m_recarga->DosisCount(); ++i) {
        const TDosisPtr dp = m_recarga->GetDosis(i);
        const TDosis& d = *dp;
        QString fin;
        const bool cercano = finCercano(d, &fin);
        if (!d.SPD || d.toma5) {
            QVariantMap r;
            r[QStringLiteral("ICorrect")] = true;
            r[QStringLiteral("Toma5")] = d.toma5;
            r[QStringLiteral("SPD")] = QStringLiteral("NO");
            QString med = QString::number(d.idMedicamento) + u' ' + d.ProductName;
            QString pos = d.Posologia;
            if (d.toma5) {
                pos = QString::number(d.TotalPills) + QStringLiteral("  ") + txt("STR_TOMAEXTRA", "TOMA EXTRA")
                    + QStringLiteral(" (") + d.PosologiaEtiqueta + u')';
                r[QStringLiteral("Carga")] = d.TotalPills;
            }
            if (!fin.isEmpty()) {
                r[QStringLiteral("TfinTrata")] = fin;
                if (cercano)
                    med += QStringLiteral("  (") + fin + u')';
            }
            r[QStringLiteral("Medicamento")] = med;
            r[QStringLiteral("Posologia")] = pos;
            r[QStringLiteral("Descripcion")] = d.Descripcion;
            if (prefs.iDesInvenNoSPD == 1 || d.toma5) {
                if (caducado(d)) {
                    r[QStringLiteral("Estado")] = txt("MSG_MedicamentoCaducado", "Caducado");
                    r[QStringLiteral("ICorrect")] = false;
                } else if (d.Mode == dm_error) {
                    r[QStringLiteral("Estado")] = TextoEstadoDosis(dm_error, m_conInventario);
                    r[QStringLiteral("ICorrect")] = false;
                }
            }
            m_cdsOtros.append(r);
            continue;
        }
        QVariantMap r;
        QString med = QString::number(d.IDMedicamento_R) + u' ' + d.ProductName_R;
        QString product = d.ProductName_R;
        product.remove(QLatin1Char(';'));
        product.replace(QChar(0xE1), QLatin1Char('A')).replace(QChar(0xC1), QLatin1Char('A'));
        r[QStringLiteral("IdMedicamento")] = d.IDMedicamento_R;
        r[QStringLiteral("IDMedicamentoT")] = d.idMedicamento;
        r[QStringLiteral("NBlisterCarga")] = d.NBlisterCarga;
        r[QStringLiteral("TipoCarga")] = d.TipoCarga;
        r[QStringLiteral("orden")] = i;
        r[QStringLiteral("Dosis")] = d.strDosis;
        r[QStringLiteral("Disponible")] = d.AvailablePills;
        r[QStringLiteral("Porcion")] = d.Porcion.toDouble();
        r[QStringLiteral("Carga")] = d.TotalPills;
        r[QStringLiteral("SPD")] = QStringLiteral("SI");
        // What the machine has not placed yet (it reports the pills placed).
        r[QStringLiteral("Falta")] = std::max(0, d.ChargedPills > 0 ? d.TotalPills - d.ChargedPills : d.TotalPills);
        r[QStringLiteral("Descripcion")] = d.Descripcion;
        if (!d.Posologia.isEmpty())
            r[QStringLiteral("Posologia")] = d.PosologiaEtiqueta;
        if (m_gestionInventario) {
            r[QStringLiteral("Lote")] = d.Lote;
            r[QStringLiteral("Caducidad")] = d.Caducidad;
            r[QStringLiteral("Nserie")] = d.Nserie;
            if (prefs.iCarporLote == 1) {
                const QString cad = doseDate(d.Caducidad).toString(QStringLiteral("MM/yyyy"));
                med = QString::number(d.IDMedicamento_R) + QStringLiteral("  ") + txt("CAPTION_LOTE", "LOTE")
                    + QStringLiteral("  ( ") + d.Lote + QStringLiteral("  ") + cad + QStringLiteral("  ") + d.Nserie
                    + QStringLiteral(" ) ") + d.ProductName_R;
                product += u' ' + txt("CAPTION_LOTE", "LOTE") + QStringLiteral(" ( ") + u' ' + d.Lote + u' ' + u' '
                    + cad + u' ' + d.Nserie + u' ' + u')';
            }
        }
        r[QStringLiteral("ProductName")] = product;
        const bool exp = caducado(d);
        QString estado = exp ? txt("MSG_MedicamentoCaducado", "Caducado") : TextoEstadoDosis(d.Mode, m_conInventario);
        if (d.Mode == dm_error_spd)
            estado = txt("MSG_MedicamentoSPDNodefinido", "SPD mal");
        r[QStringLiteral("Estado")] = estado;
        r[QStringLiteral("Finalizado")] = d.Mode == dm_Charged;
        if (!fin.isEmpty()) {
            r[QStringLiteral("TfinTrata")] = fin;
            if (cercano)
                med += QStringLiteral("  (") + fin + u')';
        }
        QString laviso;
        if (d.iaviso == 1) {
            r[QStringLiteral("iaviso")] = 1;
            laviso = d.laviso;
            med += QStringLiteral("  (") + d.laviso + u')';
        }
        const auto addAviso = [&](const QString& text) {
            laviso = laviso.isEmpty() ? text : laviso + u'\n' + text;
            med += QStringLiteral("  (") + text + u')';
        };
        if (d.iavisoMP) {
            r[QStringLiteral("IavisoMP")] = true;
            addAviso(txt("CAPTION_MANIPULAR_PRECAUCION", "¡¡¡ MANIPULAR CON PRECAUCION !!!"));
        }
        if (d.iavisoBli) {
            r[QStringLiteral("IavisoBli")] = true;
            addAviso(txt("CAPTION_INFO_BLISTER", "¡¡¡ MEDICACION EMBLISTADA!!!"));
        }
        r[QStringLiteral("laviso")] = laviso;
        r[QStringLiteral("Medicamento")] = med;
        bool correcto = !(exp || d.Mode == dm_error || d.Mode == dm_error_spd);
        if (!m_gestionInventario)
            correcto = d.Mode != dm_error_spd;
        r[QStringLiteral("icorrect")] = correcto;
        m_cdsRecarga.append(r);
    }
    if (m_iRow < 0 || m_iRow >= m_cdsRecarga.rowCount())
        m_iRow = 0;
    if (m_cdsRecarga.rowCount() > 0) {
        m_curIdMedicamento = m_cdsRecarga.value(m_iRow, QStringLiteral("IdMedicamento")).toString();
        m_curLote = m_cdsRecarga.value(m_iRow, QStringLiteral("Lote")).toString();
        m_curNSerie = m_cdsRecarga.value(m_iRow, QStringLiteral("Nserie")).toString();
        const QDate c = doseDate(m_cdsRecarga.value(m_iRow, QStringLiteral("Caducidad")).toString());
        if (c.isValid())
            m_curCaducidad = c;
        m_curPorcion = m_cdsRecarga.value(m_iRow, QStringLiteral("Porcion")).toDouble();
    }
    // The safety net runs exactly while every dose row is finished and a
    // blister is running.
    if (TodasDosisFinalizadas() && !m_blisterFinalizado) {
        if (!m_safety->isActive())
            m_safety->start(timing.safetyMs);
    } else {
        m_safety->stop();
    }
    emit dosesChanged();
}

bool PatientLoadController::TodasDosisFinalizadas() const
{
    // The hand doses are guided at the finish, so the safety net waits for
    // the machine's doses only.
    for (int r = 0; r < m_cdsRecarga.rowCount(); ++r)
        if (!m_cdsRecarga.value(r, QStringLiteral("Finalizado")).toBool()
            && m_cdsRecarga.value(r, QStringLiteral("TipoCarga")).toInt() == 0)
            return false;
    return true;
}

TDosisPtr PatientLoadController::doseOfRow(int row) const
{
    if (row < 0 || row >= m_cdsRecarga.rowCount())
        return nullptr;
    return m_recarga->GetDosis(m_cdsRecarga.value(row, QStringLiteral("orden")).toInt());
}

int PatientLoadController::FilaDosisEnCarga() const
{
    if (!m_maqProductName.isEmpty()) {
        const QString wanted = machineName(m_maqProductName);
        for (int r = 0; r < m_cdsRecarga.rowCount(); ++r)
            if (machineName(m_cdsRecarga.value(r, QStringLiteral("ProductName")).toString()) == wanted)
                return r;
    }
    // The first row not charged; rows are the blister's doses in load order.
    // A report naming no dose of ours belongs to a dose the machine fills:
    // a hand dose is never sent to it, so its report never charges one.
    for (int r = 0; r < m_cdsRecarga.rowCount(); ++r) {
        const TDosisPtr d = doseOfRow(r);
        if (d && d->Mode != dm_Charged && d->TipoCarga == 0)
            return r;
    }
    return -1;
}

// --- state ------------------------------------------------------------------------------------------------------

bool PatientLoadController::inicioShown() const
{
    return m_inicioForced || VistaEstado(m_state, exchangeMode()).inicioShown;
}

void PatientLoadController::setUI_Status(usState s)
{
    m_state = s;
    m_inicioForced = false;
    if (m_machine)
        m_machine->IsRunning = s == usStarted;
    lock(s == usStarted);
    emit stateChanged(int(s));
}

void PatientLoadController::setUI_DispenserConectado(bool on)
{
    if (on == m_conectado)
        return;
    m_conectado = on;
    setTipoCarga(on ? 0 : 1);
    emit connectionChanged(on);
}

void PatientLoadController::Timer3Timer()
{
    if (!m_blisterFinalizado)
        return;
    setUI_DispenserConectado(m_machine && m_machine->IsAlive());
}

// --- the checks -----------------------------------------------------------------------------------------------

bool PatientLoadController::ComprobarTratamientoMalDefinido()
{
    for (const TDosisPtr& d : m_recarga->Doses())
        if (d->Mode == dm_error_spd) {
            fail(txt("ERR_MEDICAMENTOS_MAL_DEFINIDO", "TRATAMIENTO DE MEDICAMENTO MAL DEFINIDO"));
            return true;
        }
    return false;
}

bool PatientLoadController::ComprobarCaducados()
{
    if (!m_conInventario)
        return false;
    QString list;
    const QDate limite = m_fCargaF.addDays(1);
    for (const TDosisPtr& d : m_recarga->Doses()) {
        const QDate c = doseDate(d->Caducidad);
        if (c.isValid() && c < limite)
            list += QStringLiteral("\r\n") + d->ProductName;
    }
    if (list.isEmpty())
        return false;
    fail(txt("ERR_MEDICAMENTOS_CADUCADOS", "LOS SIGUIENTES MEDICAMENTOS ESTAN CADUCADOS: ") + list);
    return true;
}

bool PatientLoadController::ComprobarTratamientoIndefinido()
{
    if (m_cdsRecarga.rowCount() > 0)
        return false;
    if (!m_cargaCerrada)
        fail(txt("ERR_TRATAMIENTO_INDEFINID0", "TRATAMIENTO INDEFINIDO"));
    return true;
}

bool PatientLoadController::ComprobarMaquinaDesconectada()
{
    if (m_machine && m_machine->IsAlive())
        return false;
    fail(txt("ERR_MAQUINA_DESCONECTADA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA CONECTADA"));
    return true;
}

bool PatientLoadController::ComprobarHumedadTemperatura(int& humedad, int& temperatura)
{
    humedad = 0;
    temperatura = 0;
    // The limits as the settings hold them now: a correction made while the
    // screen is open applies from the next blister, without a restart.
    if (Preferences) {
        const PatientLoadPrefs now = PatientLoadPrefs::fromPreferences();
        prefs.iCheckTH = now.iCheckTH;
        prefs.climate = now.climate;
    }
    if (prefs.iCheckTH == 0)
        return false;
    int failures = 0;
    const ClimateCheck c = qorv::ComprobarHumedadTemperatura(
        [&](int& h, int& t) {
            if (m_machine && m_machine->GetHT(h, t)) {
                LogWrite(QStringLiteral(" TH:  LECTURA CORRECTA  Temperatura : %1 Humedad : %2").arg(t).arg(h));
                return true;
            }
            LogWrite(QStringLiteral(" TH:  LECTURA INCORRECTA %1").arg(++failures));
            return false;
        },
        [&] { pause(timing.climateRetryMs); }, prefs.climate);
    if (!c.readError.isEmpty())
        fail(c.readError);
    humedad = c.humedad;
    temperatura = c.temperatura;
    if (c.refused) {
        fail(c.limitError);
        return true;
    }
    return false;
}

bool PatientLoadController::ComprobarPastillasSuficientes()
{
    if (!m_conInventario)
        return false;
    for (const TDosisPtr& d : m_recarga->Doses()) {
        if (!d->SPD)
            continue;
        if (d->Mode == dm_error
            || (d->Mode == dm_Charged && double(d->TotalPills) * d->Porcion.toDouble() > d->AvailablePills)) {
            fail(txt("ERR_MEDICAMENTOS_INSUFICIENTES", "NO HAY SUFICIENTES PASTILLAS PARA SIGUIENTE CARGA "));
            return true;
        }
    }
    return false;
}

bool PatientLoadController::ComprobarMaquinaEnEspera()
{
    if (!m_machine) {
        fail(txt("ERR_MAQUINA_ESPERA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA"));
        return true;
    }
    enum_DispenserMode s = m_machine->Mode();
    if (m_machine->vuPC >= 2) {
        enum_DispenserMode answered = dm_init;
        if (m_machine->Getstatus(answered))
            s = answered;
        else if (m_machine)
            s = m_machine->Mode();
    }
    if (s == dm_init)
        return false;
    fail(txt("ERR_MAQUINA_ESPERA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA"));
    return true;
}

bool PatientLoadController::AvisarFinCargaManual()
{
    if (tipoCarga() != 0)
        return false;
    for (const TDosisPtr& d : m_recarga->Doses()) {
        if (d->toma5 || d->TipoCarga == 1) {
            warn(txt("CAPTION_ATENCION", "ATENCION !!!!!!!!!") + QStringLiteral("\n\r\n\r")
                 + txt("CAPTION_SEGUIR_CARGA_MANUAL", "RECUERDA QUE HAY QUE FINALIZAR LA CARGA MANUALMENTE"));
            return true;
        }
    }
    return false;
}

bool PatientLoadController::manualDosesPending() const
{
    for (const TDosisPtr& d : m_recarga->Doses())
        if (d->SPD && !d->toma5 && d->TipoCarga == 1 && d->Mode != dm_Charged)
            return true;
    return false;
}

bool PatientLoadController::isHandDose(const TDosis& d) const
{
    // A dose confirmed already (in this blister's forced hand filling) is
    // not guided again at the finish.
    return d.SPD && !d.toma5 && (d.TipoCarga == 1 || forzarCargaManual) && d.Mode != dm_Charged;
}

// --- starting a blister -------------------------------------------------------------------------------------------

void PatientLoadController::InicioClick()
{
    hookMachine();
    m_maqProductName.clear();
    m_usadas.emptyDataSet();
    m_expCarga.emptyDataSet();
    m_expCargaLin.emptyDataSet();
    const QString name = paciente(QStringLiteral("refPaciente")).toString() + u'-'
        + m_fCarga.toString(QStringLiteral("ddMMyy")) + u'-' + m_fCargaF.toString(QStringLiteral("ddMMyy"))
        + QStringLiteral(".Qorv");
    const QString folder = prefs.HDMIDir.trimmed().isEmpty() ? programFolder() : prefs.HDMIDir.trimmed();
    m_hdmiFile = QDir(folder).filePath(name);
    if (QFile::exists(m_hdmiFile))
        QFile::remove(m_hdmiFile);
    emit usedPillsChanged();
    QCoreApplication::processEvents();
    PrepararRecarga();
    QElapsedTimer clock;
    clock.start();
    m_inicioMs = QDateTime::currentMSecsSinceEpoch();
    m_vueltas = 0;
    IniciarBlister();
    if (m_state == usStarted)
        broadcast(false);
}

bool PatientLoadController::waitForMachineIdle()
{
    // The machine goes back to mode 0 once it has had our close order; a
    // machine below version 2 is not asked and says so in its own status
    // messages only. The workspace stays locked while the screen waits, so
    // nothing closes the screen under the wait but its own exit.
    const quint64 generation = m_generation;
    m_waiting = true;
    lock(true);
    emit waitingChanged(true);
    bool ok = pause(timing.betweenBlistersMs);
    bool timedOut = false;
    QDeadlineTimer deadline(timing.machineWaitMs);
    while (ok && m_machine && m_machine->Mode() != dm_init) {
        if (deadline.hasExpired()) {
            ok = false;
            timedOut = true;
            break;
        }
        if (!pause(50)) {
            ok = false;
            break;
        }
        if (m_machine && m_machine->vuPC >= 2) {
            enum_DispenserMode s = dm_init;
            m_machine->Getstatus(s);
        }
    }
    if (!m_machine)
        ok = false;
    m_waiting = false;
    emit waitingChanged(false);
    if (generation != m_generation)
        return false; // the screen was left meanwhile
    lock(false);
    if (!ok && (timedOut || !m_machine))
        fail(txt("ERR_MAQUINA_ESPERA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA"));
    return ok;
}

void PatientLoadController::IniciarBlister()
{
    const QDate hoy = today();
    if (!m_fCarga.isValid() || !m_fCargaF.isValid()) {
        fail(txt("ERR_FECHA_FORMATO", "EL FORMATO ES INCORRECTO"));
        return;
    }
    if (m_fCarga < hoy) {
        fail(txt("ERR_FECHA_INFERIORHOY", "LA FECHA NO PUEDE SER MENOR QUE HOY"));
        return;
    }
    const QVariant categoria = paciente(QStringLiteral("CodCategoria"));
    if (!categoria.isNull() && categoria.toString().trimmed() != QString() && m_fCarga.addDays(6) > m_fCargaF) {
        fail(txt("ERR_PACIENTE_ES_CATEGIRA", "CARGA IMPOSIBLE. EL PERIODO DE CARGA ES INFERIOR A UNA SEMANA, NO "
                                             "PERMITIDO CUANDO EL PACIENTE PERTENECE A UNA CATEGORIA"));
        return;
    }
    if (m_curBlis > m_numBlis)
        return;
    const int n = m_curBlis;
    m_recargaSave->CopyBlisterCarga(*m_recarga, n);
    m_recarga->Notas = QString::number(n) + u'/' + QString::number(m_numBlis);
    m_curBlis = n + 1;
    m_iRow = 0;
    MostrarDosis();

    if (ComprobarTratamientoMalDefinido() || ComprobarCaducados() || ComprobarTratamientoIndefinido())
        return;
    m_recarga->BlisterLote.clear();
    m_recarga->toma = m_toma;
    if (prefs.iPrintBlisterlote == 1) {
        std::optional<QString> lote;
        if (hooks.blisterLot)
            lote = hooks.blisterLot(txt("CAPTION_OBLIG_LOTE_BLISTER", "OBLIGATORIEDAD DE INTRODUCIR LOTE DEL BLISTER"));
        if (lote)
            m_recarga->BlisterLote = *lote;
        if (m_recarga->BlisterLote.isEmpty())
            return;
    }
    m_inventoryShown = prefs.iVerinvenCarga == 1;
    emit panelsChanged();

    const auto refused = [this] {
        // The blister stays unstarted: "INICIO" shows again and plans the
        // period anew.
        m_inicioForced = true;
        emit panelsChanged();
        emit stateChanged(int(m_state));
    };
    // Hand filling.
    if (tipoCarga() == 1 || forzarCargaManual) {
        if (ComprobarPastillasSuficientes()) {
            lock(false);
            return;
        }
        CargaManual(true);
        return;
    }
    if (n >= 2) {
        const quint64 generation = m_generation;
        if (!waitForMachineIdle()) {
            if (generation == m_generation)
                refused();
            return;
        }
    }
    if (ComprobarMaquinaDesconectada()) {
        refused();
        return;
    }
    readMachineVersion();
    int humedad = 0, temperatura = 0;
    if (ComprobarHumedadTemperatura(humedad, temperatura) || ComprobarPastillasSuficientes()
        || ComprobarMaquinaEnEspera()) {
        refused();
        return;
    }
    if (!m_machine) {
        refused();
        return;
    }
    const QString manualFlag = AvisarFinCargaManual() ? QStringLiteral("1") : QStringLiteral("0");
    indicator(false);
    m_recarga->Humedad = humedad;
    m_recarga->Temperatura = temperatura;
    m_recarga->toma = m_toma;
    const QString refPaciente = paciente(QStringLiteral("refPaciente")).toString();
    const QString nombre = paciente(QStringLiteral("Nombre")).toString();
    const QString reference = refPaciente.left(15) + u'-'
        + QString::number(paciente(QStringLiteral("NumeroUltimaCargaRealizada")).toInt() + 1);
    m_gtinId.clear();
    QString labels = NombresTomasPaciente(paciente(QStringLiteral("DescTomas")).toString(),
                                          HorarioSemanalTexto(m_toma, m_fCarga, m_fCargaF));
    if (m_recarga->FormaBlister == 1)
        labels = DosisSemanaForma1(labels);
    m_machine->Set_Blister_Label(labels);
    LogWrite(QStringLiteral(" TRAZA ENVIO START : ") + refPaciente + u' ' + nombre + u' '
             + m_fCarga.toString(QStringLiteral("dd/MM/yyyy")));
    RegistrarLOPD(txt("CAPTION_LOPD_CREACION_CARGAS", "CREACION CARGAS"), eAlta, eAceptado);
    m_machine->Start(refPaciente, nombre, QString(), QString(), m_fCarga.toString(QStringLiteral("dd/MM/yyyy")),
                     reference, prefs.iCapLoteScan == 1 ? QStringLiteral("1") : QStringLiteral("0"), manualFlag);
    m_maqProductName.clear();
    EnviarDosis();
}

void PatientLoadController::EnviarDosis()
{
    if (!m_machine)
        return;
    m_blisterFinalizado = false;
    const quint64 generation = ++m_generation;
    setUI_Status(usStarted);
    m_machine->NumMedicar = 0;
    // Loading by lot: each charge names the dose's lot and expiry.
    m_machine->LoadByLot = m_gestionInventario && prefs.iCarporLote == 1;
    for (const TDosisPtr& d : m_recarga->Doses()) {
        if (!d->SPD || d->toma5 || d->TipoCarga != 0)
            continue;
        if (!pause(timing.chargeGapMs) || !m_machine || generation != m_generation)
            return; // the blister ended (machine lost, screen left) meanwhile
        m_machine->InitChargeFromDosis(*d);
    }
    if (!m_machine || generation != m_generation)
        return;
    m_machine->SendINIT(QString::number(m_machine->NumMedicar));
    m_safety->stop();
    m_labelsMenu = true;
    m_iRow = std::max(0, FilaDosisEnCarga());
    m_recarga->NextDosis();
    m_chargingPanel = prefs.iVerPastiCarga == 1;
    m_inventoryShown = prefs.iVerinvenCarga == 1;
    MostrarDosis();
    emit panelsChanged();
}

// --- machine events -------------------------------------------------------------------------------------------

void PatientLoadController::DispenserChangeState(const TArrayPastillas& counts, int, int current,
                                                 enum_DispenserMode mode, const QString& product)
{
    if (mode == dm_cancel) {
        CancelarRecarga();
        return;
    }
    if (m_blisterFinalizado || FilaDosisEnCarga() < 0)
        return;
    for (int c : counts) {
        if (c < 0) {
            LogWrite(QStringLiteral(": CARGA: state report with a negative cell ignored: ") + product);
            return;
        }
    }
    const TDosisPtr cur = doseOfRow(m_iRow);
    if (cur && !cur->EqualDosis() && TDosis::isEmpty(counts))
        return;
    m_maqProductName = product;
    const int row = FilaDosisEnCarga();
    if (row < 0)
        return;
    m_iRow = row;
    const TDosisPtr d = doseOfRow(row);
    if (!d)
        return;
    d->Mode = mode;
    d->ChargedPills = current;
    d->SetDosis(counts);
    MostrarDosis();
    if (mode == dm_Charging && current > 0)
        RegistrarPastillasCargadas();
    if (mode == dm_Charged)
        clearPack();
}

void PatientLoadController::clearPack()
{
    m_gtinId.clear();
    m_gtinLote.clear();
    m_gtinCad.clear();
    m_gtinSerie.clear();
}

// One charging report stands for one portion placed: the machine reports
// pill by pill.
void PatientLoadController::RegistrarPastillasCargadas()
{
    if (m_gtinId.isEmpty() || prefs.iCapLoteScan == 0)
        return;
    const QVariantList key{m_curIdMedicamento, m_gtinId, m_gtinLote, m_gtinCad, m_gtinSerie, m_curPorcion};
    const int r = m_usadas.locate(QStringLiteral("IDMedicamento;IDMedicamentoR;Lote;Caducidad;Nserie;Porcion"), key);
    if (r >= 0)
        m_usadas.setValue(r, QStringLiteral("Cantidad"), m_usadas.value(r, QStringLiteral("Cantidad")).toInt() + 1);
    else
        m_usadas.append({{QStringLiteral("IdMedicamento"), key[0]},
                         {QStringLiteral("IDMedicamentoR"), key[1]},
                         {QStringLiteral("Lote"), key[2]},
                         {QStringLiteral("Caducidad"), key[3]},
                         {QStringLiteral("Nserie"), key[4]},
                         {QStringLiteral("Porcion"), key[5]},
                         {QStringLiteral("Cantidad"), 1}});
    if (m_usadas.rowCount() > 0 && !m_pillsPanel) {
        m_pillsPanel = true;
        emit panelsChanged();
    }
    emit usedPillsChanged();
}

void PatientLoadController::DispenserValBarcode(const QString& idMedicamento, const QString& code)
{
    // Only the blister this screen runs: another screen's load answers its
    // own scans.
    if (!m_machine || m_blisterFinalizado)
        return;
    m_barcodePending = true;
    if (prefs.iCapLoteScan == 1 && !m_pillsPanel) {
        m_pillsPanel = true;
        emit panelsChanged();
    }
    const auto answer = [this](const PackVerdict& v) {
        // A refused pack keeps the machine waiting for a pack: "INICIAR" may
        // accept it by hand until the next scan.
        m_barcodePending = !v.valido;
        if (!v.keepPack)
            m_gtinId.clear();
        if (m_machine)
            m_machine->ANS_ValBarcode(v.valido, v.mensaje, v.tipo);
    };
    if (const auto label = VeredictoEtiquetaPaciente(code, m_idPaciente)) {
        answer(*label);
        m_barcodePending = false; // a label is not a pack
        return;
    }
    std::unique_ptr<CatalogoBaseDatos> catalogo;
    if (m_dm)
        catalogo = std::make_unique<CatalogoBaseDatos>(m_dm->mainDb());
    PackRules reglas;
    reglas.pais = PaisDeTexto(prefs.Pais);
    reglas.catalogo = catalogo.get();
    reglas.edicionCompleta = EsEjecutablePrincipal();
    reglas.grupoDeGrupos = prefs.IGrupoHomogeneo == 1;
    reglas.hoy = today();
    PackVerification v;
    try {
        if (m_gestionInventario && prefs.iCarporLote == 1)
            v = VerificarCodigoLote(m_curIdMedicamento, m_curLote, code, m_curCaducidad, reglas);
        else
            v = VerificarCodigoMedicamento(idMedicamento, code, reglas);
    } catch (const DatabaseError& e) {
        v.correcto = false;
        v.mensaje = e.text();
    }
    m_gtinId = v.codigoNacional;
    m_gtinLote = v.lote;
    m_gtinCad = v.caducidad;
    m_gtinSerie = v.serie;
    if (m_gestionInventario && prefs.iCarporLote == 1) {
        PackVerdict pv;
        pv.valido = v.correcto;
        pv.mensaje = v.mensaje;
        pv.keepPack = v.correcto;
        answer(pv);
        return;
    }
    PackCheckFacts f;
    f.correcto = v.correcto;
    f.mensaje = v.mensaje;
    f.conInventario = m_gestionInventario;
    f.medicamentoLeido = !m_gtinId.isEmpty();
    f.forzar = IForzarMedi;
    if (f.correcto && f.conInventario && f.medicamentoLeido && !f.forzar && m_dm)
        f.serieEnInventario = m_gtinSerie.isEmpty()
            || ExisteNSerieInventario(m_dm->mainDb(), m_idPaciente, m_gtinId, m_gtinSerie);
    const PackVerdict verdict = VeredictoEnvase(f);
    if (verdict.forceUsed)
        IForzarMedi = false;
    answer(verdict);
    emit panelsChanged();
}

void PatientLoadController::BTAceptMediClick()
{
    // Only a pack the machine is waiting on can be accepted by hand.
    if (!m_barcodePending || !m_machine)
        return;
    m_barcodePending = false;
    m_machine->ANS_ValBarcode(true, QString(), 0);
}

void PatientLoadController::DBGrid1DblClick(int row)
{
    if (prefs.iGestionarInventario == 0 || !hooks.editStock || row < 0 || row >= m_cdsRecarga.rowCount()
        || m_state == usStarted)
        return;
    const int idMedicamento = m_cdsRecarga.value(row, QStringLiteral("IDMedicamentoT")).toInt();
    hooks.editStock(m_idPaciente, idMedicamento);
    PrepararRecarga();
    for (int r = 0; r < m_cdsRecarga.rowCount(); ++r)
        if (m_cdsRecarga.value(r, QStringLiteral("IDMedicamentoT")).toInt() == idMedicamento) {
            m_iRow = r;
            break;
        }
    emit dosesChanged();
}

void PatientLoadController::DBGrid2CellClick(int row)
{
    if (row < 0 || row >= m_cdsOtros.rowCount())
        return;
    const QString fin = m_cdsOtros.value(row, QStringLiteral("TfinTrata")).toString();
    const QDate f = doseDate(fin);
    if (f.isValid() && f.year() < 2500 && m_fCarga.daysTo(f) < 15)
        warn(txt("WRN_FIN_TRATAMIENTO", "EL TRATAMIENTO ACABA EL DIA ") + u' ' + fin);
}

bool PatientLoadController::IdSerieClick()
{
    const QString log = LogFilePath();
    if (ContarArranquesLog(QStringLiteral("Test 1")) > 0 && ContarArranquesLog(QStringLiteral("Test 3")) == 0
        && !ask(txt("MSG_CONFORMIDAD_ELIMINAR_LOG", "Seguro que quires Eliminar el fichero de log?")))
        return false;
    QFile::remove(log);
    return true;
}

void PatientLoadController::DispenserClose(int idPaciente)
{
    if (m_blisterFinalizado)
        return;
    // The machine names the patient of our start order: the reference when
    // it is a number, else 0. A close naming another patient is not ours.
    const int ref = paciente(QStringLiteral("refPaciente")).toString().trimmed().toInt();
    if (idPaciente != 0 && idPaciente != ref) {
        LogWrite(QStringLiteral(": CARGA: close of another patient ignored: %1").arg(idPaciente));
        return;
    }
    m_blisterFinalizado = true;
    m_labelsMenu = false;
    m_safety->stop();
    emit panelsChanged();
    // Finished from the event loop, not inside the machine's receive handler.
    QPointer<PatientLoadController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->FinalizarBlister();
    });
}

void PatientLoadController::GenerarEiquetas1Click()
{
    if (m_blisterFinalizado)
        return;
    m_blisterFinalizado = true;
    m_labelsMenu = false;
    m_safety->stop();
    emit panelsChanged();
    FinalizarBlister();
}

void PatientLoadController::Cancelar1Click()
{
    if (!ask(txt("QST_CANCELAR_RECARGA_FICHERO", "¿ESTAS SEGURO CANCELAR LA RECARGA ACTUAL?")))
        return;
    if (m_machine)
        m_machine->Cancel();
    m_pillsPanel = false;
    m_chargingPanel = false;
    m_inventoryShown = false;
    emit panelsChanged();
}

void PatientLoadController::endRunOnScreen()
{
    ++m_generation;
    m_blisterFinalizado = true;
    m_safety->stop();
    m_labelsMenu = false;
    m_pillsPanel = false;
    m_chargingPanel = false;
    m_inventoryShown = false;
    m_barcodePending = false;
}

void PatientLoadController::CancelarRecarga()
{
    if (m_blisterFinalizado)
        return;
    endRunOnScreen();
    if (m_machine) {
        m_machine->Cancel();
        m_machine->DosisClear();
    }
    m_recarga->Cancel();
    PrepararRecarga();
    m_iRow = 0;
    setUI_Status(usCanceled);
    broadcast(true);
    indicator(true);
    emit panelsChanged();
}

void PatientLoadController::DispenserLost()
{
    if (m_blisterFinalizado)
        return;
    LogWrite(QStringLiteral(": CARGA: machine lost while a blister was being filled"));
    endRunOnScreen();
    m_recarga->Cancel();
    PrepararRecarga();
    setUI_Status(usCanceled);
    broadcast(true);
    indicator(true);
    emit panelsChanged();
    fail(txt("ERR_MAQUINA_DESCONECTADA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA CONECTADA"));
}

bool PatientLoadController::Salir()
{
    ++m_generation; // a wait of the screen ends here
    indicator(false);
    broadcast(false);
    if (m_state == usStarted
        && !ask(txt("QST_CANCELAR_RECARGA", "¿ESTA SEGURO DE SALIR Y CANCELAR LA RECARGA ACTUAL?"))) {
        indicator(true);
        return false;
    }
    if (m_blisterFinalizado) {
        if (prefs.IValStockExit == 1)
            ComprobarPastillasSuficientes();
    } else {
        endRunOnScreen();
        if (m_machine)
            m_machine->Cancel();
    }
    m_repeat->stop();
    lock(false);
    unhookMachine();
    return true;
}

// --- finishing ---------------------------------------------------------------------------------------------------

void PatientLoadController::RecordarTomaExtra()
{
    if (prefs.TipoBlister != 0 || !hooks.nonBlisterable)
        return;
    MemTable extra = m_cdsOtros.clone();
    extra.setFilter([](const MemTable&, const QVariantMap& r) { return r.value(QStringLiteral("Toma5")).toBool(); });
    if (extra.rowCount() == 0)
        return;
    hooks.nonBlisterable(extra, txt("STR_RECUERDO_5TOMA",
                                    "HAY QUE AÑADIR EN EL ESPACIO DEL CENTRO DEL BLISTER LOS SIGUIENTES MEDICAMENTOS :"));
}

void PatientLoadController::FinalizarBlister()
{
    m_chargingPanel = false;
    emit panelsChanged();
    if (tipoCarga() == 0 && manualDosesPending()) {
        // A cancelled guide cancels the blister itself.
        if (!CargaManual(false))
            return;
    }
    forzarCargaManual = false;
    setUI_Status(usCompleted);
    if (m_machine)
        m_machine->Close();
    broadcast(true);
    indicator(true);
    lock(false);
    QCoreApplication::processEvents();
    RecordarTomaExtra();
    m_inventoryShown = false;
    emit panelsChanged();

    if (m_workshop && repetir) {
        if (testMode && m_vueltas > 1) {
            warn(txt("MSG_TEST_COMPLETADO_CORRECTO", "TEST COMPLETADO CORRECTAMENTE!"));
            const QString pending = ComprobarTestsPendientes();
            if (!pending.isEmpty())
                warn(pending);
            return;
        }
        ++m_vueltas;
        m_repeat->start(timing.workshopRepeatMs);
        ++m_repeatTag;
        m_repeatCaption = txt("CAPTION_AUTOMATICO_CARGAS", "AUTOMATICO: CARGAS=") + QString::number(m_repeatTag)
            + txt("CAPTION_TIEMPO", " TIEMPO=") + QString::number(QDateTime::currentMSecsSinceEpoch() - m_inicioMs)
            + QStringLiteral(" ms");
        emit panelsChanged();
        if (!descontarInventario)
            return;
    }
    if (m_workshop && testMode) {
        const QString pending = ComprobarTestsPendientes();
        if (!pending.isEmpty())
            warn(pending);
    }

    if (!m_dm)
        return;
    QString error;
    m_recarga->idPaciente = m_idPaciente;
    LoadSaveOptions opciones;
    opciones.firma = firma;
    const int id = RecargaSave(*m_dm, *m_recarga, m_fCarga, m_fCargaF, false, &error, opciones);
    if (id <= 0) {
        // Nothing was written: no labels, history, hooks or next blister.
        fail(error.isEmpty() ? txt("ERR_GUARDAR_CARGA", "NO SE HA PODIDO GUARDAR LA CARGA") : error);
        return;
    }
    m_idRecargaSave = id;
    emit blisterSaved(id);
    if (exchangeMode()) {
        QString e;
        if (!RecargaSaveExp(*m_dm, id, *m_recarga, m_expCarga, m_expCargaLin, LoadSettings::fromPreferences(), &e))
            fail(e);
    }
    if (m_usadas.rowCount() > 0 && EsEjecutablePrincipal()) {
        QString e;
        if (!ActRecargaLoteReal(*m_dm, id, m_usadas, m_gestionInventario, &e))
            fail(e);
    }
    if (exchangeMode()) {
        QList<ExchangeBlister> blisters;
        for (int r = 0; r < m_expCarga.rowCount(); ++r) {
            const auto v = [&](const char* f) { return m_expCarga.value(r, QString::fromLatin1(f)).toString(); };
            const auto fecha = [&](const char* f) {
                const QVariant x = m_expCarga.value(r, QString::fromLatin1(f));
                const QDate d = x.toDate().isValid() ? x.toDate() : dbToDate(x);
                return d.toString(QStringLiteral("dd/MM/yyyy"));
            };
            blisters << ExchangeBlister{v("Refpaciente"), v("nombre"),     fecha("Fpreparacion"), v("Nblister"),
                                        fecha("Finicio"),  fecha("FFin"),   v("Farmacia"),          v("FarmaTelef"),
                                        v("Medico"),       v("MediTelef")};
        }
        QList<ExchangeLine> lines;
        for (int r = 0; r < m_expCargaLin.rowCount(); ++r) {
            const auto v = [&](const char* f) { return m_expCargaLin.value(r, QString::fromLatin1(f)).toString(); };
            lines << ExchangeLine{v("Nblister"), v("idMedicamento"), v("Medicamento"), v("descripcion"),
                                  v("Dosis"),    v("posologia"),      m_expCargaLin.value(r, QStringLiteral("SPD")).toBool()};
        }
        try {
            ExportarRecargaCifrada(blisters, lines, m_hdmiFile, LoadFileSettings::fromIni());
        } catch (const LoadFileError& e) {
            fail(e.text());
        }
    } else {
        ImprimirEtiquetas();
    }
    try {
        UPDSPDHISTCarga(*m_dm, m_idPaciente, id);
    } catch (const DatabaseError& e) {
        fail(e.text());
    }
    if (paciente(QStringLiteral("DeviceToma")).toInt() == 1 && hooks.programNfc)
        hooks.programNfc(id);
    if (prefs.iCapWEBCam == 1 && hooks.photo) {
        QCoreApplication::processEvents();
        hooks.photo(m_idPaciente, id);
    }
    if (prefs.iValcargas == 1 && hooks.validate)
        hooks.validate(id);
    m_pillsPanel = false;
    m_chargingPanel = false;
    m_inventoryShown = false;
    emit panelsChanged();
    // The next blister starts from the event loop.
    QPointer<PatientLoadController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_state == usCompleted)
            self->IniciarBlister();
    });
}

// --- hand filling --------------------------------------------------------------------------------------------------

FillingGuideRequest PatientLoadController::guideRequest(const TDosis& d) const
{
    FillingGuideRequest r;
    r.paciente = paciente(QStringLiteral("Nombre")).toString();
    r.producto = d.ProductName_R;
    r.descripcion = d.Descripcion_R;
    r.idMedicamento = d.IDMedicamento_R ? QString::number(d.IDMedicamento_R) : QString();
    r.inicio = m_fCarga;
    if (prefs.iCarporLote == 1) {
        r.lote = d.Lote;
        r.caducidad = doseDate(d.Caducidad).toString(QStringLiteral("MM/yyyy"));
        r.serie = d.Nserie;
    }
    const DoseWarning w = TextoAvisoDosis(d);
    r.aviso = w.text;
    r.tipoAviso = w.kind;
    r.porcion = d.Porcion;
    // The counts planned for each cell (what is still to be placed).
    QStringList counts;
    for (qint32 v : d.FDosisOriginal.empty() ? d.FDosis : d.FDosisOriginal)
        counts << QString::number(std::max(0, v));
    r.dosis = counts.join(u';');
    r.idioma = prefs.Idioma;
    r.device = usesReminderDevice(paciente(QStringLiteral("DeviceToma")), paciente(QStringLiteral("ICarporToma")));
    return r;
}

bool PatientLoadController::CargaManual(bool finish)
{
    const auto cancelled = [this] {
        // CancelarRecarga acts only on a running blister.
        m_blisterFinalizado = false;
        m_labelsMenu = true;
        emit panelsChanged();
        CancelarRecarga();
        return false;
    };
    m_inicioForced = false;
    emit panelsChanged();
    const bool exchange = prefs.TipoBlister == 3;
    if (!ask(exchange ? txt("MSG_INICIO_CARGA_MANUAL_HDMI", "Este proceso generará un fichero de exportacion tipo Qorv")
                      : txt("MSG_INICIO_CARGA_MANUAL",
                            "Ahora tienes que realizar la carga del blister de forma manual. Sigue las Instrucciones")))
        return cancelled();
    RegistrarLOPD(txt("CAPTION_LOPD_CREACION_CARGAS", "CREACION CARGAS"), eAlta, eAceptado);
    if (m_machine)
        m_machine->NumMedicar = 0;
    m_maqProductName.clear();
    setUI_Status(usStarted);
    const GuideForType type = guideForBlisterType(prefs.TipoBlister);
    for (int i = 0; i < m_recarga->DosisCount(); ++i) {
        const TDosisPtr d = m_recarga->GetDosis(i);
        if (!d || !isHandDose(*d))
            continue;
        FillingGuideRequest request = guideRequest(*d);
        request.kind = type.kind;
        for (int r = 0; r < m_cdsRecarga.rowCount(); ++r)
            if (m_cdsRecarga.value(r, QStringLiteral("orden")).toInt() == i) {
                m_iRow = r;
                break;
            }
        d->Mode = dm_Charging;
        emit dosesChanged();
        int result = 2;
        if (type.choice == GuideChoice::Confirm)
            result = 1;
        else if (type.choice == GuideChoice::Show && hooks.guide)
            result = hooks.guide(request);
        else if (type.choice == GuideChoice::Show)
            LogWrite(QStringLiteral(": CARGA: no filling guide on this workstation"));
        if (result != 1)
            return cancelled();
        d->ChargedPills = d->TotalPills;
        d->RestedPills = d->TotalPills;
        d->Mode = dm_Charged;
        MostrarDosis();
    }
    warn(txt("MSG_FIN_CARGA_MANUAL", "Carga Realizada Completamente"));
    m_blisterFinalizado = true;
    m_labelsMenu = false;
    emit panelsChanged();
    if (finish)
        FinalizarBlister();
    return true;
}

void PatientLoadController::ImprimirEtiquetas()
{
    if (m_idRecargaSave == -1 || !hooks.printLabels)
        return;
    try {
        hooks.printLabels(m_idRecargaSave);
    } catch (...) {
        LogWrite(QStringLiteral(": ERROR: the labels of load %1 did not print").arg(m_idRecargaSave));
    }
}

// --- workshop ------------------------------------------------------------------------------------------------------

void PatientLoadController::setTestMode(bool on)
{
    testMode = on;
    if (on)
        repetir = true;
}

QString PatientLoadController::ComprobarTestsPendientes()
{
    QString list;
    if (ContarArranquesLog(QStringLiteral("Test 1")) == 0)
        list += QStringLiteral("Test 1\n\r");
    const int dos = ContarArranquesLog(QStringLiteral("Test 2"));
    if (dos < 2)
        list += QStringLiteral("Test 2  (%1)\n\r").arg(2 - dos);
    if (ContarArranquesLog(QStringLiteral("Test 3")) == 0)
        list += QStringLiteral("Test 3\n\r");
    if (list.isEmpty())
        return {};
    return txt("MSG_TEST_QUE_FALTAN", "Faltan por realizar los TEST de :") + QStringLiteral("\n\r") + list;
}

} // namespace qorv
