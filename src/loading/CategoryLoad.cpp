#include "loading/CategoryLoad.h"

#include "loading/PatientLoadDetail.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/DataRoutines.h"
#include "data/DoseScheduleChart.h"
#include "data/Layouts.h"
#include "data/LoadPlanning.h"
#include "data/LotsUsed.h"
#include "machine/DispenserTcp.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

namespace qorv {

namespace {

QString catText(const char* key, const char* def)
{
    return Lng(QString::fromLatin1(key), QString::fromUtf8(def));
}

QDate catDoseDate(const QString& text)
{
    const QString t = text.trimmed();
    QDate d = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid())
        d = QDate::fromString(t.left(10), Qt::ISODate);
    return d;
}

} // namespace

int CodigoEstadoDosis(enum_DispenserMode mode, bool conInventario)
{
    switch (int(mode)) {
    case 2: return 1;
    case 3: return 2;
    case 5: return conInventario ? 3 : 0;
    case 8: return 4;
    case 0:
    case 1:
    case 4:
    case 7: return 0;
    default: return 255;
    }
}

SavedWeek SemanaGuardada(TDM& dm, int idPaciente, const QDate& fecha)
{
    SavedWeek w;
    QSqlQuery q = runQuery(dm.mainDb(),
                           QStringLiteral("SELECT Notas FROM Recarga WHERE idPaciente = :p AND FechaInicio = :f"),
                           {{QStringLiteral("p"), idPaciente}, {QStringLiteral("f"), fecha}});
    QSet<int> numbers;
    bool any = false;
    while (q.next()) {
        any = true;
        const QString notas = q.value(0).toString().trimmed();
        const int slash = notas.indexOf(u'/');
        bool okN = false, okT = false;
        const int n = slash > 0 ? notas.left(slash).toInt(&okN) : 0;
        const int t = slash > 0 ? notas.mid(slash + 1).toInt(&okT) : 0;
        if (!okN || !okT || n < 1 || t < 1) {
            // A load saved otherwise (one blister, or closed by hand) is the week.
            return SavedWeek{1, 1};
        }
        numbers.insert(n);
        w.total = std::max(w.total, t);
    }
    if (any)
        w.saved = int(numbers.size());
    return w;
}

QString NombreFicheroCategoria(const QDate& inicio, int semanas)
{
    return u'-' + inicio.toString(QStringLiteral("ddMMyy")) + u'-'
        + inicio.addDays(7 * std::max(1, semanas) - 1).toString(QStringLiteral("ddMMyy")) + QStringLiteral(".Qorv");
}

CategoryLoadController::CategoryLoadController(TDM* dm, TDispenserTCP* machine, QObject* parent)
    : QObject(parent), m_dm(dm), m_machine(machine), m_patient(std::make_unique<PatientLoadController>(dm, machine))
{
    m_pacientes.addField(QStringLiteral("RefPaciente"), FieldType::WideText, 50);
    m_pacientes.addField(QStringLiteral("Nombre"), FieldType::WideText, 250);
    m_pacientes.addField(QStringLiteral("FechaCarga"), FieldType::Date);
    m_pacientes.addField(QStringLiteral("Estado"), FieldType::WideText, 100);
    m_pacientes.addField(QStringLiteral("IdPaciente"), FieldType::Integer);
    m_pacientes.addField(QStringLiteral("Semana"), FieldType::Integer);
    m_pacientes.addField(QStringLiteral("EstadoCode"), FieldType::Integer);
    m_pacientes.addField(QStringLiteral("Icorrect"), FieldType::Boolean);
    m_pacientes.createDataSet();
    m_recargaGrid.addField(QStringLiteral("Medicamento"), FieldType::WideText, 250);
    m_recargaGrid.addField(QStringLiteral("Inventario"), FieldType::Float);
    m_recargaGrid.addField(QStringLiteral("Carga"), FieldType::Integer);
    m_recargaGrid.addField(QStringLiteral("Falta"), FieldType::Integer);
    m_recargaGrid.addField(QStringLiteral("Estado"), FieldType::WideText, 100);
    m_recargaGrid.addField(QStringLiteral("NBlisterCarga"), FieldType::Integer);
    m_recargaGrid.addField(QStringLiteral("IdMedicamento"), FieldType::Integer);
    m_recargaGrid.addField(QStringLiteral("icorrect"), FieldType::Boolean);
    // What the grid's colours follow (as on the patient screen).
    m_recargaGrid.addField(QStringLiteral("Porcion"), FieldType::Float);
    m_recargaGrid.addField(QStringLiteral("TipoCarga"), FieldType::Integer);
    m_recargaGrid.addField(QStringLiteral("iaviso"), FieldType::Integer);
    m_recargaGrid.addField(QStringLiteral("IavisoMP"), FieldType::Boolean);
    m_recargaGrid.addField(QStringLiteral("IavisoBli"), FieldType::Boolean);
    m_recargaGrid.addField(QStringLiteral("TfinTrata"), FieldType::WideText);
    m_recargaGrid.addField(QStringLiteral("FinCercano"), FieldType::Boolean);
    m_recargaGrid.createDataSet();
    m_gasto.addField(QStringLiteral("IDPaciente"), FieldType::Integer);
    m_gasto.addField(QStringLiteral("IdMedicamento"), FieldType::Integer);
    m_gasto.addField(QStringLiteral("Semana"), FieldType::Integer);
    m_gasto.addField(QStringLiteral("Cantidad"), FieldType::Float);
    m_gasto.createDataSet();
    // About twelve seconds after a START the machine has not started: ask.
    m_patient->relaunchTicks = 10;
    connect(m_patient.get(), &PatientLoadController::runChanged, this, &CategoryLoadController::onPatientRunChanged);
    // The patient controller's own lock follows the blister; the category
    // holds the lock from "INICIO" to the end of the run.
    m_patient->hooks.lock = [this](bool on) {
        if (!on && m_running)
            return;
        if (lock)
            lock(on);
    };
}

CategoryLoadController::~CategoryLoadController() = default;

void CategoryLoadController::fail(const QString& text)
{
    m_lastError = text;
    LogWrite(QStringLiteral(": F_ERROR: ") + text);
    if (m_patient->hooks.error)
        m_patient->hooks.error(text);
}

RunVerdict CategoryLoadController::allows(RunCommand command) const
{
    if (m_running) {
        switch (command) {
        case RunCommand::ChangePeriod:
        case RunCommand::Start:
        case RunCommand::ListDoubleClick:
        case RunCommand::MainMenu:
        case RunCommand::WorkspaceTab:
        case RunCommand::OpenScreen:
            return {false, catText("ERR_CARGA_EN_CURSO", "HAY UNA CARGA EN CURSO: CANCELELA O ESPERE A QUE TERMINE")};
        case RunCommand::Stop:
        case RunCommand::Leave:
            return {};
        default: break;
        }
    }
    return m_patient->allows(command);
}

bool CategoryLoadController::refuse(RunCommand command)
{
    const RunVerdict v = allows(command);
    if (v)
        return false;
    LogWrite(QStringLiteral(": CATEGORIA: ") + runCommandName(command) + QStringLiteral(" refused: ") + v.reason);
    if (m_patient->hooks.warning)
        m_patient->hooks.warning(v.reason);
    return true;
}

void CategoryLoadController::setCategory(const QString& code, const QString& description)
{
    m_categoria = code;
    m_descripcion = description;
}

void CategoryLoadController::setOnePatient(int idPaciente)
{
    m_onePatient = idPaciente;
}

bool CategoryLoadController::setStart(const QDate& d)
{
    if (refuse(RunCommand::ChangePeriod))
        return false;
    m_start = d;
    return true;
}

bool CategoryLoadController::setWeeks(const QString& weeks)
{
    if (refuse(RunCommand::ChangePeriod))
        return false;
    m_weeks = weeks;
    return true;
}

bool CategoryLoadController::setOrder(int column, bool descending)
{
    if (refuse(RunCommand::ChangePeriod))
        return false;
    m_ordenColumna = column == 1 ? 1 : 0;
    m_ordenDesc = descending;
    sortRows();
    emit rowsChanged();
    return true;
}

void CategoryLoadController::sortRows()
{
    const QString f = m_ordenColumna == 1 ? QStringLiteral("Nombre") : QStringLiteral("RefPaciente");
    // Within a patient the weeks stay in date order.
    m_pacientes.setIndex({f, QStringLiteral("IdPaciente"), QStringLiteral("FechaCarga")},
                         m_ordenDesc ? QStringList{f} : QStringList{});
}

QDate CategoryLoadController::nextDateOfPatient(int idPaciente) const
{
    QDate d = today();
    try {
        const QVariant ref = m_dm->fgleerdato(
            QStringLiteral("SELECT MAX(refRecarga) FROM Recarga WHERE idPaciente = :p AND Toma = 0"),
            {{QStringLiteral("p"), idPaciente}});
        if (!ref.isNull()) {
            const QDate fin = dbToDate(m_dm->fgleerdato(
                QStringLiteral("SELECT FechaFin FROM Recarga WHERE idPaciente = :p AND refRecarga = :r AND Toma = 0"),
                {{QStringLiteral("p"), idPaciente}, {QStringLiteral("r"), ref}}));
            if (fin.isValid())
                d = fin.addDays(1);
        }
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
    }
    return d < today() ? today() : d;
}

void CategoryLoadController::FormShow()
{
    m_pacientes.emptyDataSet();
    m_anteriores.clear();
    // The start screen's category panel depends on the version read here:
    // a run from the category must leave it known, as a patient's run does.
    LeerVersionMaquina(m_machine);
    if (!m_dm)
        return;
    // In one-patient mode the patient's own next date wins over the
    // category's.
    if (m_onePatient) {
        m_start = nextDateOfPatient(m_onePatient);
        m_weeks = QStringLiteral("4");
        return;
    }
    try {
        m_start = UICalcFechaCarga(*m_dm, m_categoria, today());
        QSqlQuery q = runQuery(m_dm->mainDb(),
                               QStringLiteral("SELECT DISTINCT r.FechaInicio FROM Recarga r JOIN Paciente p "
                                              "ON p.idPaciente = r.idPaciente WHERE p.CodCategoria = :c "
                                              "AND p.FechaUltimaCargaRealizada IS NOT NULL ORDER BY 1 DESC"),
                               {{QStringLiteral("c"), m_categoria}});
        while (q.next())
            if (const QDate d = dbToDate(q.value(0)); d.isValid())
                m_anteriores << d;
    } catch (const DatabaseError& e) {
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
        m_start = today();
    }
    if (!m_start.isValid())
        m_start = today();
}

void CategoryLoadController::NSemChange(const QString& weeks)
{
    if (refuse(RunCommand::ChangePeriod))
        return;
    bool ok = false;
    weeks.trimmed().toInt(&ok);
    m_weeks = weeks;
    if (ok)
        CalcularCargas();
}

void CategoryLoadController::Nueva1Click()
{
    if (refuse(RunCommand::ChangePeriod))
        return;
    FormShow();
    CalcularCargas();
}

double CategoryLoadController::earlierNeeds(int idPaciente, int idMedicamento, int semana) const
{
    const auto it = m_gastoPorSemana.find({idPaciente, idMedicamento});
    if (it == m_gastoPorSemana.end())
        return 0;
    double sum = 0;
    for (const auto& [s, cantidad] : it->second)
        if (s < semana)
            sum += cantidad;
    return sum;
}

void CategoryLoadController::addNeeds(int idPaciente, int semana, const TRecarga& plan)
{
    for (const TDosisPtr& d : plan.Doses()) {
        const double n = std::max(0, d->TotalPills) * d->Porcion.toDouble();
        m_gastoPorSemana[{idPaciente, d->idMedicamento}][semana] += n;
        const int r = m_gasto.locate(QStringLiteral("IDPaciente;IdMedicamento;Semana"), {idPaciente, d->idMedicamento, semana});
        if (r >= 0)
            m_gasto.setValue(r, QStringLiteral("Cantidad"), m_gasto.value(r, QStringLiteral("Cantidad")).toDouble() + n);
        else
            m_gasto.append({{QStringLiteral("IDPaciente"), idPaciente},
                            {QStringLiteral("IdMedicamento"), d->idMedicamento},
                            {QStringLiteral("Semana"), semana},
                            {QStringLiteral("Cantidad"), n}});
    }
}

bool CategoryLoadController::PrepararRecargaPaciente(int row, int idPaciente, const QDate& fecha, int semana)
{
    m_pacientes.setValue(row, QStringLiteral("FechaCarga"), fecha);
    m_dm->Paciente_SelByID(QString::number(idPaciente));
    m_dm->setIdPacienteActivo(idPaciente);
    const SavedWeek saved = SemanaGuardada(*m_dm, idPaciente, fecha);
    if (saved.complete()) {
        m_pacientes.setValue(row, QStringLiteral("Estado"), catText("MSG_MedicamentoCompletado", "Completado"));
        m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 2);
        m_pacientes.setValue(row, QStringLiteral("Icorrect"), true);
        return true;
    }
    const QVariant icon = m_dm->fgleerdato(QStringLiteral("SELECT IConInven FROM Paciente WHERE idPaciente = :p"),
                                           {{QStringLiteral("p"), idPaciente}});
    const bool iconSet = !icon.isNull() && !icon.toString().trimmed().isEmpty();
    const bool conInventario = !iconSet || icon.toInt() != 0;
    const bool stockTest = !(iconSet && icon.toInt() != 1);
    auto plan = std::make_unique<TRecarga>();
    ActualizarInventario(*m_dm, idPaciente, fecha);
    RecargaGetFromInventario(*m_dm, *plan, fecha, fecha.addDays(6), 0);
    plan->idPaciente = idPaciente;
    plan->FechaInicio = fecha;
    plan->FechaFin = fecha.addDays(6);
    plan->NumerarBlisters(LimiteMedicamentosBlister(m_dm->fgleerdato(
        QStringLiteral("SELECT NumMediporBlister FROM Paciente WHERE idPaciente = :p"), {{QStringLiteral("p"), idPaciente}})));
    if (plan->DosisCount() == 0)
        return false;
    int p = 0;
    bool q = true;
    QString m;
    const QDate limite = fecha.addDays(7);
    const auto stockShort = [&](const TDosis& d) {
        return stockTest
            && std::max(0, d.TotalPills) * d.Porcion.toDouble() + earlierNeeds(idPaciente, d.idMedicamento, semana)
                > d.InventoryPills + 1e-9;
    };
    for (const TDosisPtr& dp : plan->Doses()) {
        const TDosis& d = *dp;
        const QDate cad = catDoseDate(d.Caducidad);
        if (d.SPD && !d.toma5) {
            if (cad.isValid() && cad < limite) {
                p = 5, q = false, m = catText("MSG_MedicamentoCaducado", "Caducado");
            }
            if (d.Mode == dm_error) {
                p = 5, q = false, m = TextoEstadoDosis(dm_error, conInventario);
            }
            if (d.Mode == dm_error_spd) {
                p = 8, q = false, m = catText("MSG_MedicamentoSPDNodefinido", "SPD mal");
            }
            if (stockShort(d)) {
                p = 5, q = false, m = catText("MSG_MedicamentoInsuficiente", "Insuficiente");
            }
        } else if (m_patient->prefs.iDesInvenNoSPD == 1 || d.toma5) {
            // Outside the blister a problem only warns.
            if ((cad.isValid() && cad < limite) || d.Mode == dm_error || stockShort(d)) {
                if (p != 5) {
                    m = catText("CAPTION_AVISO", "AVISO") + QStringLiteral(" !!!");
                    p = 0;
                }
            }
            if (p == 5)
                m += QStringLiteral("  (**)");
        }
    }
    if (p == 5 && iconSet && icon.toInt() == 0) {
        q = true;
        p = 0;
    }
    const int code = CodigoEstadoDosis(enum_DispenserMode(p), conInventario || p != 5);
    m_pacientes.setValue(row, QStringLiteral("Icorrect"), q);
    m_pacientes.setValue(row, QStringLiteral("Estado"),
                         m.isEmpty() ? TextoEstadoDosis(enum_DispenserMode(p), conInventario) : m);
    m_pacientes.setValue(row, QStringLiteral("EstadoCode"), code);
    if (saved.saved > 0 && !m_patient->remembersWeek(idPaciente, fecha)) {
        // Part of the week is saved and nothing here knows which doses:
        // filling it again could put them in twice.
        m_pacientes.setValue(row, QStringLiteral("Estado"),
                             catText("MSG_SEMANA_INCOMPLETA", "Incompleta") + QStringLiteral(" %1/%2").arg(saved.saved).arg(saved.total));
        m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 255);
        m_pacientes.setValue(row, QStringLiteral("Icorrect"), false);
    }
    addNeeds(idPaciente, semana, *plan);
    m_plans[{idPaciente, fecha.toJulianDay()}] = std::move(plan);
    return true;
}

bool CategoryLoadController::CalcularCargas()
{
    if (refuse(RunCommand::ChangePeriod) || m_planning || !m_dm)
        return false;
    bool ok = false;
    const int n = m_weeks.trimmed().toInt(&ok);
    if (!ok || n < 1) {
        fail(catText("ERR_SEMANAS_CARGA", "EL NUMERO DE SEMANAS DEBE SER UN NUMERO MAYOR QUE 0"));
        return false;
    }
    if (!m_start.isValid()) {
        try {
            m_start = UICalcFechaCarga(*m_dm, m_categoria, today());
        } catch (const DatabaseError&) {
            m_start = today();
        }
        if (!m_start.isValid())
            m_start = today();
    }
    m_planning = true;
    m_pacientes.emptyDataSet();
    m_pacientes.clearIndex();
    m_gasto.emptyDataSet();
    m_gastoPorSemana.clear();
    m_recargaGrid.emptyDataSet();
    m_plans.clear();
    m_selected = -1;
    try {
        QString sql = QStringLiteral("SELECT idPaciente, refPaciente, Nombre, FechaAlta FROM Paciente ");
        QVariantMap params;
        if (m_onePatient) {
            sql += QStringLiteral("WHERE idPaciente = :id");
            params[QStringLiteral("id")] = m_onePatient;
        } else {
            sql += QStringLiteral("WHERE CodCategoria = :c");
            params[QStringLiteral("c")] = m_categoria;
        }
        sql += QStringLiteral(" AND iactivo = 1");
        QSqlQuery q = runQuery(m_dm->mainDb(), sql, params, false);
        struct Pac {
            int id;
            QString ref, nombre;
            QDate alta;
        };
        std::vector<Pac> pacs;
        while (q.next())
            pacs.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), dbToDate(q.value(3))});
        for (const Pac& pac : pacs) {
            for (int i = 0; i < n; ++i) {
                const QDate semana = m_start.addDays(7 * i);
                if (pac.alta.isValid() && pac.alta > semana)
                    continue;
                const int row = m_pacientes.append({{QStringLiteral("RefPaciente"), pac.ref},
                                                    {QStringLiteral("Nombre"), pac.nombre},
                                                    {QStringLiteral("IdPaciente"), pac.id},
                                                    {QStringLiteral("Semana"), i}});
                if (!PrepararRecargaPaciente(row, pac.id, semana, i))
                    m_pacientes.remove(row);
            }
        }
    } catch (const DatabaseError& e) {
        fail(e.text());
    }
    sortRows();
    m_planning = false;
    setState(usLoaded);
    emit rowsChanged();
    if (m_pacientes.rowCount() > 0)
        selectRow(0);
    return true;
}

const TRecarga* CategoryLoadController::plan(int idPaciente, const QDate& fecha) const
{
    const auto it = m_plans.find({idPaciente, fecha.toJulianDay()});
    return it == m_plans.end() ? nullptr : it->second.get();
}

int CategoryLoadController::rowOf(int idPaciente, const QDate& fecha) const
{
    return m_pacientes.locate(QStringLiteral("IdPaciente;FechaCarga"), {idPaciente, fecha});
}

void CategoryLoadController::selectRow(int row)
{
    m_selected = row;
    m_recargaGrid.emptyDataSet();
    if (row < 0 || row >= m_pacientes.rowCount())
        return emit dosesChanged();
    const int code = m_pacientes.value(row, QStringLiteral("EstadoCode")).toInt();
    const int id = m_pacientes.value(row, QStringLiteral("IdPaciente")).toInt();
    const QDate fecha = m_pacientes.value(row, QStringLiteral("FechaCarga")).toDate();
    const int semana = m_pacientes.value(row, QStringLiteral("Semana")).toInt();
    const TRecarga* r = plan(id, fecha);
    if (!r || (code != 0 && code != 3 && code != 4))
        return emit dosesChanged();
    for (const TDosisPtr& d : r->Doses()) {
        if (!d->SPD || d->toma5 || d->TotalPills < 1)
            continue;
        const double earlier = earlierNeeds(id, d->idMedicamento, semana);
        const bool corto = d->TotalPills * d->Porcion.toDouble() + earlier > d->InventoryPills + 1e-9;
        const QDate fin = patientDoseDate(d->Ttrata_fin);
        QString estado = d->Mode == dm_error_spd ? catText("MSG_MedicamentoSPDNodefinido", "SPD mal")
                         : corto                 ? catText("MSG_MedicamentoInsuficiente", "Insuficiente")
                                                 : TextoEstadoDosis(d->Mode, true);
        m_recargaGrid.append({{QStringLiteral("Medicamento"), QString::number(d->IDMedicamento_R) + u' ' + d->ProductName_R},
                              {QStringLiteral("Inventario"), std::max(0.0, d->InventoryPills - earlier)},
                              {QStringLiteral("Carga"), d->TotalPills},
                              {QStringLiteral("Falta"), d->TotalPills},
                              {QStringLiteral("Estado"), estado},
                              {QStringLiteral("NBlisterCarga"), d->NBlisterCarga},
                              {QStringLiteral("IdMedicamento"), d->IDMedicamento_R},
                              {QStringLiteral("icorrect"), d->Mode != dm_error_spd && !corto},
                              {QStringLiteral("Porcion"), d->Porcion.toDouble()},
                              {QStringLiteral("TipoCarga"), d->TipoCarga},
                              {QStringLiteral("iaviso"), d->iaviso},
                              {QStringLiteral("IavisoMP"), d->iavisoMP},
                              {QStringLiteral("IavisoBli"), d->iavisoBli},
                              {QStringLiteral("TfinTrata"), d->Ttrata_fin},
                              {QStringLiteral("FinCercano"), fin.isValid() && fin.year() < 2500 && fecha.daysTo(fin) < 15}});
    }
    emit dosesChanged();
}

void CategoryLoadController::setState(usState s)
{
    m_state = s;
    emit runChanged();
}

QString CategoryLoadController::statusCaption() const
{
    return VistaEstado(m_state, false).caption;
}

void CategoryLoadController::setRunning(bool on)
{
    if (m_running == on)
        return;
    m_running = on;
    ++m_epoch;
    if (!on)
        m_patient->runChecked.reset();
    if (lock)
        lock(on);
    emit runChanged();
}

void CategoryLoadController::InicioClick()
{
    if (refuse(RunCommand::Start))
        return;
    m_completados.clear();
    if (!CalcularCargas())
        return;
    if (m_start < today()) {
        fail(catText("ERR_FECHA_INFERIORHOY", "LA FECHA NO PUEDE SER MENOR QUE HOY"));
        return;
    }
    for (int r = 0; r < m_pacientes.rowCount(); ++r) {
        if (m_pacientes.value(r, QStringLiteral("EstadoCode")).toInt() != 0)
            continue;
        const TRecarga* p = plan(m_pacientes.value(r, QStringLiteral("IdPaciente")).toInt(),
                                 m_pacientes.value(r, QStringLiteral("FechaCarga")).toDate());
        if (p && std::any_of(p->Doses().begin(), p->Doses().end(),
                             [](const TDosisPtr& d) { return d->SPD && !d->toma5 && d->Mode == dm_error_spd; })) {
            fail(catText("ERR_MEDICAMENTOS_MAL_DEFINIDO", "TRATAMIENTO DE MEDICAMENTO MAL DEFINIDO"));
            return;
        }
    }
    // One exchange file for the run. A run that takes up a category already
    // partly loaded never deletes an earlier file: it writes a new one.
    const int semanas = m_weeks.trimmed().toInt();
    const QString folder =
        m_patient->prefs.HDMIDir.trimmed().isEmpty() ? programFolder() : m_patient->prefs.HDMIDir.trimmed();
    QString file = QDir(folder).filePath(NombreFicheroCategoria(m_start, semanas));
    // Taken up again: some week of the run has saved blisters already (a
    // whole week, or a cancelled one's first blisters).
    bool resumed = false;
    try {
        for (int r = 0; r < m_pacientes.rowCount() && !resumed; ++r)
            resumed = m_pacientes.value(r, QStringLiteral("EstadoCode")).toInt() == 2
                || SemanaGuardada(*m_dm, m_pacientes.value(r, QStringLiteral("IdPaciente")).toInt(),
                                  m_pacientes.value(r, QStringLiteral("FechaCarga")).toDate())
                           .saved
                    > 0;
    } catch (const DatabaseError& e) {
        fail(e.text());
        return;
    }
    if (m_patient->exchangeMode() && QFile::exists(file)) {
        if (!resumed) {
            QFile::remove(file);
        } else {
            const QString base = file.chopped(5);
            for (int i = 2; QFile::exists(file); ++i)
                file = base + QStringLiteral("_%1.Qorv").arg(i);
        }
    }
    // The machine is checked once for the whole run; each blister then
    // takes these readings (the hand and exchange runs keep the last ones).
    // Whether the machine fills is what it answers now, not what the
    // indicator showed last.
    if (m_machine)
        m_patient->setUI_DispenserConectado(m_machine->IsAlive());
    if (m_patient->tipoCarga() != 1) {
        int humedad = 0, temperatura = 0;
        if (m_patient->ComprobarMaquinaParaCargar(humedad, temperatura))
            return;
        m_humedad = humedad;
        m_temperatura = temperatura;
    }
    m_exchangeFile = file;
    m_patient->runExchangeFile = file;
    if (m_patient->exchangeMode()) {
        const bool go = m_patient->hooks.confirm
            && m_patient->hooks.confirm(catText("MSG_INICIO_CARGA_MANUAL_HDMI",
                                                "Este proceso generará un fichero de exportacion tipo Qorv"));
        if (!go)
            return;
    }
    m_stopRequested = false;
    m_patient->runChecked = PatientLoadController::RunStartChecks{m_humedad, m_temperatura};
    setRunning(true);
    m_current.reset();
    nextWeek();
}

bool CategoryLoadController::waitForMachineIdle()
{
    // From the second patient-week on the machine must be back at mode 0;
    // the wait is bounded like every machine wait.
    if (!m_machine || m_patient->tipoCarga() == 1 || m_patient->exchangeMode())
        return true;
    const quint64 epoch = m_epoch;
    QDeadlineTimer deadline(m_patient->timing.machineWaitMs);
    while (m_machine && m_machine->Mode() != dm_init) {
        if (deadline.hasExpired() || epoch != m_epoch)
            break;
        if (m_machine->vuPC >= 2) {
            enum_DispenserMode s = dm_init;
            m_machine->Getstatus(s);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return m_machine && m_machine->Mode() == dm_init && epoch == m_epoch;
}

void CategoryLoadController::nextWeek()
{
    if (!m_running)
        return;
    int row = -1;
    for (int r = 0; r < m_pacientes.rowCount() && row < 0; ++r) {
        if (m_pacientes.value(r, QStringLiteral("EstadoCode")).toInt() != 0)
            continue;
        // A week with saved blisters is filled on only while the patient
        // load still knows which doses they hold; once it has taken another
        // week it would plan the whole week again: passed over, as after a
        // restart.
        const int id = m_pacientes.value(r, QStringLiteral("IdPaciente")).toInt();
        const QDate fecha = m_pacientes.value(r, QStringLiteral("FechaCarga")).toDate();
        SavedWeek saved;
        try {
            saved = m_dm ? SemanaGuardada(*m_dm, id, fecha) : SavedWeek{};
        } catch (const DatabaseError& e) {
            fail(e.text());
            setRunning(false);
            setState(usCanceled);
            return;
        }
        if (saved.saved > 0 && !m_patient->remembersWeek(id, fecha)) {
            m_pacientes.setValue(r, QStringLiteral("Estado"),
                                 catText("MSG_SEMANA_INCOMPLETA", "Incompleta")
                                     + QStringLiteral(" %1/%2").arg(saved.saved).arg(saved.total));
            m_pacientes.setValue(r, QStringLiteral("EstadoCode"), 255);
            m_pacientes.setValue(r, QStringLiteral("Icorrect"), false);
            LogWrite(QStringLiteral(": CATEGORIA: patient %1, week of %2 partly saved, passed over")
                         .arg(id)
                         .arg(fecha.toString(Qt::ISODate)));
            continue;
        }
        row = r;
    }
    if (row < 0)
        return endRun();
    const int id = m_pacientes.value(row, QStringLiteral("IdPaciente")).toInt();
    const QDate fecha = m_pacientes.value(row, QStringLiteral("FechaCarga")).toDate();
    if (m_current && !waitForMachineIdle()) {
        if (m_running) {
            fail(catText("ERR_MAQUINA_ESPERA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA"));
            setRunning(false);
            setState(usCanceled);
        }
        return;
    }
    if (!m_running)
        return;
    m_current = std::make_pair(id, fecha);
    m_pacientes.setValue(row, QStringLiteral("Estado"), catText("MSG_MedicamentoCargando", "Cargando"));
    m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 1);
    m_selected = row;
    emit rowsChanged();
    LogWrite(QStringLiteral(": CATEGORIA: patient %1, week of %2").arg(id).arg(fecha.toString(Qt::ISODate)));
    if (!m_patient->takePatientWeek(id, fecha)) {
        setRunning(false);
        return;
    }
    m_weekActive = true;
    setState(usStarted);
    m_patient->InicioClick();
    if (!m_patient->run().active())
        onPatientRunChanged();
}

void CategoryLoadController::onPatientRunChanged()
{
    if (!m_running || !m_weekActive || m_patient->run().active() || !m_current)
        return;
    m_weekActive = false;
    const auto [id, fecha] = *m_current;
    const int row = rowOf(id, fecha);
    const bool done = m_dm && SemanaGuardada(*m_dm, id, fecha).complete();
    if (done) {
        if (row >= 0) {
            m_pacientes.setValue(row, QStringLiteral("Estado"), catText("MSG_MedicamentoCompletado", "Completado"));
            m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 2);
        }
        m_completados << id;
        setState(usCompleted);
        emit rowsChanged();
        if (m_stopRequested) {
            setRunning(false);
            setState(usCanceled);
            return;
        }
        const quint64 epoch = m_epoch;
        QTimer::singleShot(betweenWeeksMs, this, [this, epoch] {
            if (epoch == m_epoch)
                nextWeek();
        });
        return;
    }
    // Cancelled, refused or left: the week is pending again and the run stops.
    if (row >= 0) {
        m_pacientes.setValue(row, QStringLiteral("Estado"), catText("MSG_MedicamentoPendiente", "Pendiente"));
        m_pacientes.setValue(row, QStringLiteral("EstadoCode"), 0);
    }
    setRunning(false);
    setState(usCanceled);
    emit rowsChanged();
}

void CategoryLoadController::endRun()
{
    setRunning(false);
    m_current.reset();
    setState(usCompleted);
    if (m_patient->prefs.Pais == QLatin1String("3") && !m_completados.isEmpty() && marChart && m_dm) {
        // One chart per patient, however many of his weeks the run filled.
        MemTable pacientes, chart;
        CreateListaPacientes(pacientes);
        CreateMarChart(chart);
        QList<int> seen;
        for (int id : std::as_const(m_completados)) {
            if (seen.contains(id))
                continue;
            seen << id;
            pacientes.append({{QStringLiteral("IDPaciente"), id}});
        }
        try {
            CalcularTomasPaciente(*m_dm, pacientes, m_start, chart, today());
        } catch (const DatabaseError& e) {
            fail(e.text());
        }
        if (chart.rowCount() > 0)
            marChart(chart);
    }
    if (m_patient->exchangeMode() && m_patient->hooks.warning)
        m_patient->hooks.warning(catText("MSG_FIN_CARGA_MANUAL", "Carga Realizada Completamente"));
    LogWrite(QStringLiteral(": CATEGORIA: run ended, %1 patient-weeks completed").arg(m_completados.size()));
}

void CategoryLoadController::Cancelar1Click()
{
    if (refuse(RunCommand::Stop))
        return;
    if (m_patient->run().active()) {
        // The blister on the machine is cancelled by the patient load; the
        // run stops when its patient-week ends, whichever way.
        m_stopRequested = true;
        if (m_patient->allows(RunCommand::Stop))
            m_patient->Cancelar1Click();
        return;
    }
    if (!m_running)
        return;
    if (m_patient->hooks.confirm
        && !m_patient->hooks.confirm(catText("QST_CANCELAR_RECARGA_FICHERO", "¿ESTAS SEGURO CANCELAR LA RECARGA ACTUAL?")))
        return;
    m_weekActive = false;
    setRunning(false);
    setState(usCanceled);
}

bool CategoryLoadController::Salir()
{
    if (m_patient->run().active()) {
        if (!m_patient->Salir())
            return false;
    }
    m_weekActive = false;
    setRunning(false);
    if (lock)
        lock(false);
    return true;
}

} // namespace qorv
