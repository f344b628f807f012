/*
 * Plans the medication that selected patients will need over some weeks and hands received boxes
 * out to them. abrir loads the patients; calcular plans from the selected ones and fills the work
 * tables, from which the summaries and printouts are made. elegirMedicamento narrows the shortages
 * to one medication, and repartir serves those patients after ValidarReparto has checked and
 * normalised the entry. repartir and anadirEnvase write to the database and then run calcular
 * again with the last accepted weeks and start date, so a calculation has to come before them. The
 * work tables and the reparto entry are the shared state between these steps.
 */
#include "catalogue/Needs.h"

#include "base/IniKey.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "catalogue/MedicationStore.h"
#include "data/CalcFields.h"
#include "data/CatalogueCodes.h"
#include "data/CatalogueIdentity.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "data/StockNeed.h"
#include "rules/PackCheck.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QRegularExpression>

#include <map>

namespace qorv {
namespace {

// Reads day, month and four-digit year. Blank or impossible text such as "31/02/2025" gives an
// invalid QDate rather than an error, so callers test isValid() or check the text first.
QDate leerFecha(const QString& t)
{
    return QDate::fromString(t.trimmed(), QStringLiteral("dd/MM/yyyy"));
}

} // namespace

// The country comes from the ini file first and is replaced by the one in Preferences when those
// are loaded. Without Preferences the inventory, mandatory-data and group settings keep the
// defaults of the struct.
NeedsSettings NeedsSettings::fromPreferences()
{
    NeedsSettings s;
    s.modoTodo = EsModoTodo();
    s.edicionCompleta = EsEjecutablePrincipal();
    s.pais = PaisDeTexto(inikeys::Country.read());
    if (Preferences) {
        s.gestionarInventario = Preferences->iGestionarInventario;
        s.iDatMedOb = Preferences->iDatMedOb;
        s.grupoDeGrupos = Preferences->IGrupoHomogeneo == 1;
        s.pais = PaisDeTexto(Preferences->Pais);
    }
    // A negative country counts as none recognised and falls back to 0, so the pack rules never
    // receive a negative value.
    if (s.pais < 0)
        s.pais = 0;
    return s;
}

// Sets up the work tables before anything is loaded. The medication and group summaries share one
// layout.
NeedsController::NeedsController(TDM& dm, NeedsSettings settings, QDate today)
    : m_dm(dm)
    , m_settings(settings)
    , m_today(today)
{
    CrearTablaPacientesSeleccion(pacientes);
    CrearTablaStockTrabajo(inventario);
    CrearTablaNecesidades(carga);
    CrearTablaNecesidadPorCarga(cargaResumen);
    CrearTablaFaltasPaciente(pedir);
    CrearTablaCajasMedicamento(medicamentos);
    CrearTablaResumenMedicamento(medicamentosNecesitan);
    CrearTablaResumenMedicamento(gruposNecesitan);
    CrearTablaFaltasPacientesMedicamento(mediPaciente);
    CrearTablaReparto(invenReparto);
}

// Empties what a calculation produces. pacientes is left out because it holds the selection
// calcular is about to read, and invenReparto because the list of boxes handed out has to survive
// the recalculation after each hand-out.
void NeedsController::vaciarTablas()
{
    for (MemTable* t : {&inventario, &carga, &cargaResumen, &pedir, &medicamentos, &medicamentosNecesitan,
                        &gruposNecesitan, &mediPaciente}) {
        // The filter and index go as well as the rows, so a view set on the old result does not
        // carry over to the new one.
        t->clearFilter();
        t->clearIndex();
        t->emptyDataSet();
    }
    problemas.clear();
}

// Resets sorting and print numbering, then loads the data. The categories are read before the
// patients because cargarPacientes looks its index up in m_categorias.
void NeedsController::abrir()
{
    colsort = 1;
    colsorttype = 0;
    nindex = 0;
    vaciarTablas();
    m_categorias = m_dm.Categorias_Carga_TODAS();
    // -1 matches no category position, so every active patient is loaded.
    cargarPacientes(-1);
    limpiarReparto();
    lcargaVisible = lfaltaVisible = limprimirVisible = false;
}

const QList<TCodigos>& NeedsController::categorias() const
{
    return m_categorias;
}

// Reloads the active patients of one category. The index is a position in m_categorias, not a
// category code, and any position outside the list means no category filter. The rows come back
// unselected, so an earlier selection is lost.
void NeedsController::cargarPacientes(int index)
{
    pacientes.clearIndex();
    pacientes.emptyDataSet();
    QString sql = QStringLiteral(
        "SELECT idPaciente AS idPaciente, refPaciente AS RefPaciente, DNI AS DNI, Nombre AS Nombre, "
        "CodCategoria AS CodCategoria FROM Paciente WHERE Iactivo = 1");
    QVariantMap params;
    if (index >= 0 && index < m_categorias.size()) {
        const int code = m_categorias.at(index).CODIGO;
        // Code 0 stands for patients without a category, stored as NULL. An equality test would
        // never match those, hence the separate condition.
        if (code == 0) {
            sql += QStringLiteral(" AND CodCategoria IS NULL");
        } else {
            sql += QStringLiteral(" AND CodCategoria = :c");
            params.insert(QStringLiteral("c"), code);
        }
    }
    sql += QStringLiteral(" ORDER BY idPaciente");
    for (const QVariantMap& r : m_dm.rows(sql, params)) {
        const QVariant cat = r.value(QStringLiteral("CodCategoria"));
        pacientes.append(
            {{QStringLiteral("IdPaciente"), r.value(QStringLiteral("idPaciente"))},
             {QStringLiteral("RefPaciente"), r.value(QStringLiteral("RefPaciente"))},
             {QStringLiteral("DNI"), r.value(QStringLiteral("DNI"))},
             {QStringLiteral("Nombre"), r.value(QStringLiteral("Nombre"))},
             {QStringLiteral("Categoria"), cat.isNull() ? QStringLiteral(" ") : m_dm.getCategoriaName(cat.toInt())},
             {QStringLiteral("Selected"), false}});
    }
}

void NeedsController::seleccionarTodos(bool selected)
{
    for (int i = 0; i < pacientes.rowCount(); ++i)
        pacientes.setValue(i, QStringLiteral("Selected"), selected);
}

// Flips one patient's mark; a row outside the table, such as -1 for no current row, is ignored.
void NeedsController::alternarSeleccion(int row)
{
    if (row < 0 || row >= pacientes.rowCount())
        return;
    pacientes.setValue(row, QStringLiteral("Selected"), !pacientes.value(row, QStringLiteral("Selected")).toBool());
}

// Checks the weeks and start date, plans the needs and rebuilds the tables and visibility flags.
// The hand-out entry and the tables are emptied before the checks, so a refused entry leaves no
// old result behind.
NeedsCheck NeedsController::calcular(const QString& semanasTexto, const QString& fechaInicio)
{
    limpiarReparto();
    vaciarTablas();
    bool okSemanas = false;
    const int semanas = semanasTexto.trimmed().toInt(&okSemanas);
    // Accepts whole weeks from 1 up: "4" passes, while "", "0", "-1" and "2,5" are refused with
    // the focus on the weeks field.
    if (!okSemanas || semanas < 1)
        return NeedsCheck::refuse(Lng("ERR_FECHA_FORMATO", "EL FORMATO ES INCORRECTO"), NeedsField::NSem);
    // Stays a null QVariant when no start date was typed, which the needs routine receives as it
    // is.
    QVariant inicio;
    if (!fechaInicio.trimmed().isEmpty()) {
        if (!EsFechaValida(fechaInicio.trimmed()))
            return NeedsCheck::refuse(Lng("ERR_FECHA_FORMATO", "EL FORMATO ES INCORRECTO"), NeedsField::FInicio);
        inicio = leerFecha(fechaInicio);
    }
    // The needs routines plan with lot assignment off (they cover the need
    // from their own working copy of the stock).
    // The summaries are made from the need rows as they were stored, not
    // read back from the table.
    FilasNecesidad filas;
    // Must run first: it fills carga, inventario, problemas and filas, and the steps below build
    // on filas or on tables derived from it.
    CalcularNecesidadesInventario(m_dm, semanas, inicio, pacientes, carga, inventario, m_today, &problemas, &filas);
    AgruparNecesidadesPorCarga(filas, cargaResumen);
    CalcularNecesidadesPaciente(m_dm, filas, pedir);
    ResumenPorMedicamento(filas, medicamentosNecesitan);
    if (m_settings.modoTodo)
        ResumenPorGrupoHomogeneo(m_dm, filas, gruposNecesitan);
    // With managed stock the boxes are counted from the patients' shortages in pedir; otherwise
    // there is no shortage to rely on and they are counted from the planned needs in carga.
    if (m_settings.gestionarInventario)
        ResumenCajasMedicamento(pedir, medicamentos);
    else
        ResumenCajasNecesidad(carga, medicamentos);
    // Remembered only once the input has passed, so the recalculation after a hand-out repeats the
    // last valid request. The start date is kept as typed because calcular takes text.
    m_ultimasSemanas = semanas;
    m_ultimoInicio = fechaInicio;
    // Preselects the first medication, which also fills mediPaciente for the hand-out. With an
    // empty list row 0 is out of range and the selection is cleared.
    elegirMedicamento(0);
    lcargaVisible = carga.rowCount() > 0;
    lfaltaVisible = pedir.rowCount() > 0 && m_settings.gestionarInventario;
    if (medicamentosNecesitan.rowCount() > 0)
        label20Visible = true;
    limprimirVisible = medicamentos.rowCount() > 0;
    return {};
}

// Makes one row of medicamentos the medication to hand out and lists the patients who lack it in
// mediPaciente, the table repartir works from. The old list is emptied first, so an invalid row
// leaves no patients.
void NeedsController::elegirMedicamento(int row)
{
    mediPaciente.emptyDataSet();
    if (!m_settings.gestionarInventario || row < 0 || row >= medicamentos.rowCount()) {
        // Without managed stock the codes already in reparto are left alone; with it, an invalid
        // row clears them so that no earlier medication stays chosen.
        if (m_settings.gestionarInventario) {
            reparto.codigo.clear();
            reparto.medicamento.clear();
        }
        return;
    }
    const int id = medicamentos.value(row, QStringLiteral("IdMedicamento")).toInt();
    reparto.codigo = QString::number(id);
    reparto.medicamento = medicamentos.value(row, QStringLiteral("Medicamento")).toString();
    ResumenPacientesMedicamento(id, pedir, mediPaciente);
}

// Replacing the whole struct drops the codes, lot, expiry and boxes together, so nothing typed for
// one hand-out reaches the next.
void NeedsController::limpiarReparto()
{
    reparto = RepartoInput();
}

// Takes a scanned or typed code of the received box and fills the fields it carries. Nothing is
// refused here; ValidarReparto does that later.
void NeedsController::leerCodigoRecibido(const QString& text)
{
    PackRules reglas;
    CatalogueCodes codes(m_dm.mainDb());
    reglas.pais = m_settings.pais;
    reglas.catalogo = &codes;
    reglas.edicionCompleta = m_settings.edicionCompleta;
    reglas.grupoDeGrupos = m_settings.grupoDeGrupos;
    reglas.hoy = m_today;
    const QString t = text.trimmed();
    // Up to 13 characters, the length of an EAN-13, the text is used for the national code alone,
    // and lot and expiry stay as entered. A longer text is also searched for both.
    if (t.size() <= 13) {
        reparto.codigoR = CodigoNacionalDeBarras(t, reglas);
        return;
    }
    reparto.codigoR = CodigoNacionalDeBarras(t, reglas);
    const QDate cad = leerFecha(CaducidadDeCodigo(t, reglas));
    // A scan without an expiry leaves the picker as it was.
    if (cad.isValid())
        reparto.caducidad = cad;
    reparto.lote = LoteDeCodigo(t, reglas);
}

// Turns a typed code into a medication id. Blank text, text that is not a whole number and ids
// missing from the catalogue all give nullopt, so callers need a single test.
std::optional<int> NeedsController::medicamentoCatalogo(const QString& code) const
{
    bool ok = false;
    const int id = code.trimmed().toInt(&ok);
    if (!ok || !MedicationStore(m_dm.mainDb()).exists(id))
        return std::nullopt;
    return id;
}

NeedsCheck NeedsController::ValidarReparto()
{
    const bool obligatorio = m_settings.iDatMedOb == 1
        && !(!reparto.codigoR.trimmed().isEmpty() && reparto.codigo.trimmed().isEmpty());

    CatalogueCodes codes(m_dm.mainDb());
    PackRules reglas;
    reglas.pais = m_settings.pais;
    reglas.catalogo = &codes;
    reglas.edicionCompleta = m_settings.edicionCompleta;
    reglas.grupoDeGrupos = m_settings.grupoDeGrupos;
    reglas.hoy = m_today;
    if (!reparto.codigoR.trimmed().isEmpty()) {
        // Normalised before the checks below, because they look the code up in the catalogue and
        // compare its group.
        reparto.codigoR = CodigoNacionalDeBarras(reparto.codigoR.trimmed(), reglas);
        // The box goes on the code the catalogue holds: a pack's seven-digit
        // national code names the six-digit medicine of a Spanish catalogue.
        if (const std::optional<qint64> id = CodigoEnCatalogo(m_dm.mainDb(), reparto.codigoR, m_settings.pais))
            reparto.codigoR = QString::number(*id);
    }
    if (!reparto.codigoR.isEmpty()) {
        const auto id = medicamentoCatalogo(reparto.codigoR);
        const auto pa = id ? MedicationStore(m_dm.mainDb()).principioActivo(*id) : std::nullopt;
        // An entry whose principioActivo flag is true cannot be received as a box, and one for
        // which no flag is returned is refused too.
        if (!id || !pa || *pa)
            return NeedsCheck::refuse(Lng("ERR_MEDICAMENTO_INEXISTENTE", "MEDICAMENTO INEXITENTE"),
                                      NeedsField::CodigoR);
    }
    GroupRules grupos;
    grupos.catalogo = &codes;
    grupos.edicionCompleta = m_settings.edicionCompleta;
    grupos.grupoDeGrupos = m_settings.grupoDeGrupos;
    // Compared before the needed code is looked up, so when both tests fail the user sees the
    // group message.
    if (!MismoGrupoMedicamento(reparto.codigo.trimmed(), reparto.codigoR.trimmed(), grupos))
        return NeedsCheck::refuse(Lng("ERR_MEDICAMENTO_NO_HOMOGENEO", "EL MEDICAMENTO NO ES DEL MISMO GRUPO HOMOGENEO"),
                                  NeedsField::CodigoR);
    if (!medicamentoCatalogo(reparto.codigo))
        return NeedsCheck::refuse(Lng("ERR_MEDICAMENTO_OBLIGATORIO", "Obligatorio introducir código medicamento"),
                                  NeedsField::Codigo);
    if (obligatorio) {
        if (reparto.lote.trimmed().isEmpty())
            return NeedsCheck::refuse(
                Lng("ERR_MEDICAMENTO_LOTE_OBLIGATORIO", "Obligatorio introducir LOTE medicamento"), NeedsField::Lote);
    } else if (reparto.lote.trimmed().isEmpty()) {
        // An optional lot left blank is stored as a visible marker instead of an empty text.
        reparto.lote = Lng("STR_LOTE_DESCONOCIDO", "*****");
    }
    // A text typed that reads as no date is not a missing expiry.
    if (reparto.caducidadIlegible)
        return NeedsCheck::refuse(Lng("ERR_FECHA_FORMATO", "EL FORMATO ES INCORRECTO"), NeedsField::Caducidad);
    if (!reparto.caducidad.isValid()) {
        if (obligatorio)
            return NeedsCheck::refuse(
                Lng("ERR_MEDICAMENTO_CANTIDAD_OBLIGATORIO", "Obligatorio introducir CADUCIDAD medicamento"),
                NeedsField::Caducidad);
        // A far-off date stands for an unknown expiry when it is optional; it also passes the
        // expired test that follows.
        reparto.caducidad = QDate(2500, 12, 31);
    }
    // A box expiring today is still accepted. With today at 10/05/2025, 10/05/2025 passes and
    // 09/05/2025 is refused.
    if (reparto.caducidad < m_today)
        return NeedsCheck::refuse(Lng("ERR_MEDICAMENTO_CADUCADO", "El medicamento se encuentra caducado"),
                                  NeedsField::Caducidad);
    if (reparto.cajas.trimmed().isEmpty())
        return NeedsCheck::refuse(
            Lng("ERR_MEDICAMENTO_CAJAS_NO_INTRODUCIDO", "INTRODUCIR CAJAS DE MEDICAMENTOS A REPARTIR"),
            NeedsField::Cajas);
    // Boxes are whole boxes, and at least one: "0", "-2", "1,5" or "abc"
    // would hand out nothing or a part of a box.
    static const QRegularExpression entero(QStringLiteral("^\\d{1,6}$"));
    // Six digits at most keep the number within int: "12" and "007" pass, "000" matches the
    // pattern but fails as zero, and "1000000" is refused.
    if (!entero.match(reparto.cajas.trimmed()).hasMatch() || reparto.cajas.trimmed().toInt() <= 0)
        return NeedsCheck::refuse(
            Lng("ERR_MEDICAMENTO_CAJAS_CANT_INCORRECTA", "CANTIDAD DE CAJAS A REPARTIR INCORRECTA"), NeedsField::Cajas);
    return {};
}

// Hands the received boxes out to the patients in mediPaciente. The stock changes and access-log
// entries are made before one commit, and the screen's tables are replaced after it. A refusal or
// failure returns earlier and leaves those tables as they were.
NeedsCheck NeedsController::repartir()
{
    // A blank received code means the box is the needed medication itself.
    if (reparto.codigoR.trimmed().isEmpty())
        reparto.codigoR = reparto.codigo;
    const NeedsCheck check = ValidarReparto();
    if (!check.ok)
        return check;
    // Read after validation, which may have rewritten codigoR and has confirmed that both codes
    // are catalogue numbers.
    const int necesitado = reparto.codigo.trimmed().toInt();
    const int recibido = reparto.codigoR.trimmed().toInt();
    // A received medication not yet marked Definido has to be completed through the hook first. If
    // no hook is installed or it returns false, the hand-out stops with an empty message.
    if (const auto rec = MedicationStore(m_dm.mainDb()).find(recibido); rec && !rec->Definido) {
        if (!completarMedicamento || !completarMedicamento(recibido))
            return NeedsCheck::refuse(QString(), NeedsField::None);
    }

    // Work on copies: the screen's tables change only when the database did.
    MemTable servir = mediPaciente.clone();
    // Starts from the boxes already handed out, so the list grows over several hand-outs.
    MemTable lista = invenReparto.clone();
    QString error;
    {
        QSqlDatabase db = m_dm.mainDb();
        Transaction t(db);
        try {
            if (!RepartirInventarioPacientes(m_dm, servir, necesitado, recibido, reparto.cajas.trimmed().toInt(),
                                             reparto.lote, reparto.caducidad, false, lista, &error))
                return NeedsCheck::refuse(error, NeedsField::CodigoR);
            // One access-log row for each patient whose stock grew.
            const auto cajasPorPaciente = [](const MemTable& l) {
                // Adds up the boxes per patient, since one patient can have several rows: rows of
                // 2 and 1 boxes for the same id give 3.
                std::map<int, int> m;
                for (int i = 0; i < l.rowCount(); ++i)
                    m[l.value(i, QStringLiteral("IdPaciente")).toInt()] += l.value(i, QStringLiteral("Cajas")).toInt();
                return m;
            };
            // lista also holds earlier hand-outs, so the totals are compared with those from
            // before. A patient going from 2 boxes to 3 is logged, one still at 1 is not, and one
            // missing from the earlier totals is new and logged.
            const std::map<int, int> antes = cajasPorPaciente(invenReparto);
            const QString usuario = m_dm.Usuario() ? m_dm.Usuario()->Usuario : QString();
            for (const auto& [id, cajas] : cajasPorPaciente(lista)) {
                const auto it = antes.find(id);
                if (it == antes.end() || it->second < cajas)
                    TLOPD(0).Registrar_lopd(usuario, Lng("CAPTION_NECESIDADES", "NECESIDADES DE MEDICAMENTOS"),
                                            eAceptado, eAlta, QString::number(id));
            }
            t.commit();
        } catch (const std::exception& e) {
            LogWrite(QStringLiteral(": ERROR: REPARTIR: ") + QString::fromUtf8(e.what()));
            return NeedsCheck::refuse(Lng("ERR_REPARTO_NO_GUARDADO", "NO SE HA PODIDO GUARDAR EL REPARTO")
                                          + QStringLiteral(": ") + QString::fromUtf8(e.what()),
                                      NeedsField::None);
        }
    }
    invenReparto = lista;
    invenReparto.setName(QStringLiteral("CDSInvenReparto"));
    // The stored stock has changed, so the needs are planned again. This also clears the entry,
    // while invenReparto keeps its rows.
    calcular(QString::number(m_ultimasSemanas), m_ultimoInicio);
    return {};
}

// Rebuilds the hand-out list from the stock rows with TipoAsignacion 1 assigned since the start of
// the given day. Packs added through anadirEnvase are stored with 0 and do not appear. The left
// joins keep a row even if its patient or medication is no longer found.
void NeedsController::listadoAsignaciones(const QDate& desde)
{
    invenReparto.clearFilter();
    invenReparto.clearIndex();
    invenReparto.emptyDataSet();
    const auto filas = m_dm.rows(
        QStringLiteral("SELECT I.idPaciente AS idPaciente, I.idMedicamento AS idMedicamento, "
                       "I.IdMedicamentoReal AS IdMedicamentoReal, I.Lote AS Lote, I.Caducidad AS Caducidad, "
                       "I.CantidadRestante AS CantidadRestante, I.FechaAsignacion AS FechaAsignacion, "
                       "P.refPaciente AS RefPaciente, P.Nombre AS Nombre, P.CodCategoria AS CodCategoria, "
                       "M.Medicamento AS MN, M.Descripcion AS MD, M.DescUsuario AS MU, "
                       "R.Medicamento AS RN, R.Descripcion AS RD, R.DescUsuario AS RU "
                       "FROM Inventario I LEFT JOIN Paciente P ON P.idPaciente = I.idPaciente "
                       "LEFT JOIN Medicamento M ON M.idMedicamento = I.idMedicamento "
                       "LEFT JOIN Medicamento R ON R.idMedicamento = I.IdMedicamentoReal "
                       "WHERE I.FechaAsignacion >= :desde AND I.TipoAsignacion = 1 ORDER BY I.idInventario"),
        {{QStringLiteral("desde"), desde.startOfDay()}});
    for (const QVariantMap& r : filas) {
        // A missing expiry stays null rather than becoming a date, and takes part in the key below
        // as such.
        const QVariant cad = r.value(QStringLiteral("Caducidad")).isNull()
            ? QVariant()
            : QVariant(dbToDate(r.value(QStringLiteral("Caducidad"))).startOfDay());
        // Boxes are grouped by patient, medication really given, lot and expiry. The needed
        // medication is not in the key, so a merged row keeps the one of its first box, along with
        // that box's assignment date.
        const QVariantList clave{r.value(QStringLiteral("idPaciente")), r.value(QStringLiteral("IdMedicamentoReal")),
                                 r.value(QStringLiteral("Lote")), cad};
        const int pos = invenReparto.locate({QStringLiteral("IdPaciente"), QStringLiteral("IdMedicamentoR"),
                                             QStringLiteral("Lote"), QStringLiteral("Caducidad")},
                                            clave);
        // Each stock row counts as one box. Two matching rows with 28 and 10 units left become one
        // line with 38 units and 2 boxes.
        if (pos >= 0) {
            invenReparto.setValue(pos, QStringLiteral("Unidades"),
                                  invenReparto.value(pos, QStringLiteral("Unidades")).toDouble()
                                      + r.value(QStringLiteral("CantidadRestante")).toDouble());
            invenReparto.setValue(pos, QStringLiteral("Cajas"),
                                  invenReparto.value(pos, QStringLiteral("Cajas")).toInt() + 1);
            continue;
        }
        const QVariant cat = r.value(QStringLiteral("CodCategoria"));
        invenReparto.append(
            {{QStringLiteral("IdPaciente"), r.value(QStringLiteral("idPaciente"))},
             {QStringLiteral("Unidades"), r.value(QStringLiteral("CantidadRestante")).toDouble()},
             {QStringLiteral("Cajas"), 1},
             {QStringLiteral("Lote"), r.value(QStringLiteral("Lote"))},
             {QStringLiteral("Caducidad"), cad},
             {QStringLiteral("IdMedicamento"), r.value(QStringLiteral("idMedicamento"))},
             {QStringLiteral("FechaAsignacion"), dbToDateTime(r.value(QStringLiteral("FechaAsignacion")))},
             {QStringLiteral("Medicamento"),
              MediDescri(r.value(QStringLiteral("MN")).toString(), r.value(QStringLiteral("MD")).toString(),
                         r.value(QStringLiteral("MU")).toString())},
             {QStringLiteral("MedicamentoR"),
              MediDescri(r.value(QStringLiteral("RN")).toString(), r.value(QStringLiteral("RD")).toString(),
                         r.value(QStringLiteral("RU")).toString())},
             {QStringLiteral("IdMedicamentoR"), r.value(QStringLiteral("IdMedicamentoReal"))},
             {QStringLiteral("RefPaciente"), r.value(QStringLiteral("RefPaciente"))},
             {QStringLiteral("Nombre"), r.value(QStringLiteral("Nombre"))},
             {QStringLiteral("Categoria"), cat.isNull() ? QStringLiteral(" ") : m_dm.getCategoriaName(cat.toInt())}});
    }
}

// Starts a new hand-out list without touching the stored stock. The next repartir then compares
// against an empty list.
void NeedsController::inicializar()
{
    invenReparto.emptyDataSet();
}

// Records one scanned pack for the patient at this row of mediPaciente and plans the needs again.
// The row keeps two ids: the medication it counts towards and the one really in the pack.
// homogeneo is asked when these may differ, and returns nullopt to cancel, 0 to count the pack as
// the treatment's medication, or another value to count it as the pack's own.
NeedsCheck NeedsController::anadirEnvase(int row, const EnvasePaciente& envase,
                                         const std::function<std::optional<int>(int, int, int)>& homogeneo)
{
    if (!m_settings.modoTodo || row < 0 || row >= mediPaciente.rowCount() || reparto.codigo.trimmed().isEmpty())
        return NeedsCheck::refuse(QString(), NeedsField::None);
    const int paciente = mediPaciente.value(row, QStringLiteral("IdPaciente")).toInt();
    const int tratamiento = reparto.codigo.trimmed().toInt();
    const auto picked = medicamentoCatalogo(envase.code);
    // Without a separate real code, the picked code is also the medication in the pack.
    const auto real = medicamentoCatalogo(envase.realCode.isEmpty() ? envase.code : envase.realCode);
    if (!picked || !real)
        return NeedsCheck::refuse(Lng("ERR_MEDICAMENTO_INEXISTENTE", "MEDICAMENTO INEXITENTE"), NeedsField::None);
    int codigo = *picked;
    // Users who are not administrators, or no user at all, may add a pack only if the patient
    // already has an SPD line for the picked medication or for the missing one. Otherwise this
    // would amount to changing the treatment.
    if (!(m_dm.Usuario() && m_dm.Usuario()->Admin)) {
        // The line of the pack's medication, or of the missing one it
        // stands in for.
        const bool tiene = m_dm.fgleerdato(QStringLiteral("SELECT COUNT(*) FROM SPD WHERE idPaciente = :p "
                                                          "AND (idMedicamento = :m OR idMedicamento = :t)"),
                                           {{QStringLiteral("p"), paciente},
                                            {QStringLiteral("m"), codigo},
                                            {QStringLiteral("t"), tratamiento}})
                               .toInt()
            > 0;
        if (!tiene)
            return NeedsCheck::refuse(Lng("WRN_CAMBIO_TRATAMIENTO", "NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO"),
                                      NeedsField::None);
    }
    // The patient misses the chosen medication: a pack of another
    // medication of its group is recorded as the pharmacist decides.
    MedicationStore store(m_dm.mainDb());
    if (tratamiento != *real && store.exists(tratamiento)) {
        // When the missing entry is flagged principioActivo, the pack is recorded under it without
        // asking.
        if (store.principioActivo(tratamiento).value_or(false)) {
            codigo = tratamiento;
        } else {
            // With no callback the answer is taken as 0, so the pack counts towards the missing
            // medication.
            const std::optional<int> accion = homogeneo ? homogeneo(paciente, tratamiento, *real)
                                                        : std::optional<int>(0);
            // Cancelling returns a successful check, so the caller shows no error; the needs are
            // not recalculated either.
            if (!accion)
                return {}; // left without accepting: nothing written
            codigo = *accion == 0 ? tratamiento : *real;
        }
    }
    const auto med = store.find(*real);
    // A medication without a pack size is stored with 0 units left.
    const double unidades = med ? double(med->Unidades.value_or(0)) : 0.0;
    try {
        QSqlDatabase db = m_dm.mainDb();
        Transaction t(db);
        // The stock row and the access-log entry come before the same commit; an exception in
        // either skips it and is reported as a failed save.
        insertRow(db, DatabaseKind::Main, QStringLiteral("Inventario"),
                  {{QStringLiteral("idPaciente"), paciente},
                   {QStringLiteral("idMedicamento"), codigo},
                   {QStringLiteral("Lote"), envase.lot},
                   {QStringLiteral("Caducidad"), leerFecha(envase.expiry)},
                   {QStringLiteral("CantidadRestante"), unidades},
                   {QStringLiteral("IdMedicamentoReal"), *real},
                   {QStringLiteral("FechaAsignacion"), QDateTime::currentDateTime()},
                   {QStringLiteral("TipoAsignacion"), 0},
                   {QStringLiteral("NSerie"), envase.serial}});
        TLOPD(0).Registrar_lopd(m_dm.Usuario() ? m_dm.Usuario()->Usuario : QString(),
                                Lng("CAPTION_NECESIDADES", "NECESIDADES DE MEDICAMENTOS"), eAceptado, eAlta,
                                QString::number(paciente));
        t.commit();
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": ERROR: ENVASE: ") + QString::fromUtf8(e.what()));
        return NeedsCheck::refuse(Lng("ERR_REPARTO_NO_GUARDADO", "NO SE HA PODIDO GUARDAR EL REPARTO"),
                                  NeedsField::None);
    }
    calcular(QString::number(m_ultimasSemanas), m_ultimoInicio);
    return {};
}

// Options common to all the printouts. The print date is the day the controller was given, not the
// clock at the time of printing.
labels::NeedsReportOptions NeedsController::reportOptions() const
{
    labels::NeedsReportOptions o;
    o.settings = labels::LabelSettings::fromPreferences();
    o.gestionaInventario = m_settings.gestionarInventario;
    o.printDate = m_today;
    return o;
}

// Numbers each printout before use, from a counter shared with imprimirFaltas. After abrir a first
// print of the loads is number 1 and a following one of the shortages is number 2.
labels::Document NeedsController::imprimirCargas()
{
    return labels::PrintCargasPlanificadas(carga, colsort, colsorttype, ++nindex, reportOptions());
}

labels::Document NeedsController::imprimirFaltas()
{
    return labels::PrintInventarioCategorias(pedir, colsort, colsorttype, ++nindex, reportOptions());
}

labels::Document NeedsController::imprimirPedir() const
{
    return labels::PrintMedicamentosPedir(medicamentos, reportOptions());
}

labels::Document NeedsController::imprimirNecesarios() const
{
    return labels::PrintMedicamentosNecesarios(medicamentosNecesitan, reportOptions());
}

labels::Document NeedsController::imprimirGrupos() const
{
    return labels::PrintGruposNecesarios(gruposNecesitan, reportOptions());
}

// Prints the hand-out list as it stands, whether repartir built it up or listadoAsignaciones
// loaded it.
labels::Document NeedsController::imprimirReparto() const
{
    return labels::PrintMedicamentosPedirReparto(invenReparto, reportOptions());
}

} // namespace qorv
