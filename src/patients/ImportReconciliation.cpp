/*
 * Turns the dispensations of one import into stock and treatments of patients. load() splits the
 * stored lines in two: finished ones (ifintra = 1) stay single, pending ones are gathered into
 * groups on which the user decides once. An action that changes stock checks the user's rights,
 * opens a transaction, makes sure that the group is still pending and the patient still there,
 * then writes, marks the lines and loads again. anadirTratamiento works from one line instead and
 * stocks its packs for a new treatment line. The free functions at the end read the same tables
 * for a patient's list of imports and for the movements report.
 */
#include "patients/ImportReconciliation.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/AccessRights.h"
#include "data/CatalogueIdentity.h"
#include "data/DataModule.h"
#include "data/PatientRemoved.h"
#include "data/Records.h"
#include "patients/TreatmentChecks.h"

namespace qorv {

namespace {

// Stored as the lot of packs that came without one, and recognised again by the report's texts,
// which print it as blank. Changing it would make rows already stored show their old marker.
const QString kReconcileNoLot = QStringLiteral("*****");

// Goes with patientFilter: the value is bound under the same condition that puts :pac into the
// SQL, so the two must be used together and with the same id. 0 stands for all patients.
QVariantMap withPatient(QVariantMap p, int idPaciente)
{
    if (idPaciente != 0)
        p.insert(QStringLiteral("pac"), idPaciente);
    return p;
}

QString patientFilter(int idPaciente)
{
    return idPaciente != 0 ? QStringLiteral(" AND Idpaciente = :pac") : QString();
}

// The code under which the catalogue holds a dispensed medicine, whichever
// form of it an import stored (a sale's six digits with their check digit,
// the catalogue's six digits typed by hand).
std::optional<qint64> codigoCatalogo(TDM& dm, const QVariant& codigo)
{
    return CodigoEnCatalogo(dm.mainDb(), codigo.toString(), PaisPreferencias());
}

// A code the catalogue does not hold is still turned into a number as it stands, and text that is
// no number gives 0. Callers that need a catalogued medicine have to ask enCatalogo as well.
int codigoDispensado(TDM& dm, const QVariant& codigo)
{
    const std::optional<qint64> id = codigoCatalogo(dm, codigo);
    return id ? int(*id) : codigo.toInt();
}

// What was dispensed, named as the catalogue names it, for a line stored
// without a name (a sale carries only its code); a code the catalogue holds
// in neither form is named as such.
QString nombreDispensado(TDM& dm, const QVariant& codigo)
{
    return codigo.toString().trimmed().isEmpty() ? QString() : dm.GetMedicamentoByRef(codigoDispensado(dm, codigo));
}

void nombrarDispensados(TDM& dm, std::vector<QVariantMap>& lineas)
{
    for (QVariantMap& l : lineas) {
        // The key is compared without regard to case and the value replaced through the iterator,
        // so the row keeps its own spelling of the column and gains no second key.
        for (auto it = l.begin(); it != l.end(); ++it)
            if (it.key().compare(QLatin1String("DescMediInt"), Qt::CaseInsensitive) == 0
                && it->toString().trimmed().isEmpty()) {
                *it = nombreDispensado(dm, rowValue(l, QStringLiteral("IdmedicamentoInt")));
                break;
            }
    }
}

} // namespace

// A caption's place in the list is the number of its action, as in the report's legend: 0 ignores
// and 3 creates a new treatment. The order must not change.
QStringList accionCaptions()
{
    return {QStringLiteral("IGNORAR"), QStringLiteral("AÑADIR AL INVENTARIO DEL MEDICAMENTO DEL TRATAMIENTO"),
            QStringLiteral("REEMPLAZAR TRATAMIENTO CON EL NUEVO MEDICAMENTO"),
            QStringLiteral("CREAR NUEVO TRATAMIENTO A PARTIR DEL ANTERIOR")};
}

ImportReconciliation::ImportReconciliation(TDM& dm, int idInterface, int idPaciente)
    : m_dm(dm)
    , m_idInterface(idInterface)
    , m_idPaciente(idPaciente)
{
}

QStringList ImportReconciliation::columnTitles()
{
    return {QStringLiteral("REF"), QStringLiteral("NOMBRE"), QStringLiteral("CN"), QStringLiteral("NOMBRE MEDICAMENTO"),
            QStringLiteral("UNIDADES")};
}

// Rebuilds both lists from the database, naming the dispensed medicines stored without a name.
// References to earlier groups or lines are no longer valid afterwards, which is why the actions
// below call it last.
void ImportReconciliation::load()
{
    const QVariantMap p = withPatient({{QStringLiteral("i"), m_idInterface}}, m_idPaciente);
    m_finished = m_dm.rows(QStringLiteral("SELECT ") + tableColumns(m_dm.mainDb(), QStringLiteral("InterfaceDet"))
                               + QStringLiteral(" FROM InterfaceDet WHERE IDInterface = :i AND ifintra = 1")
                               + patientFilter(m_idPaciente) + QStringLiteral(" ORDER BY IDINTTRANS"),
                           p);
    nombrarDispensados(m_dm, m_finished);
    m_pending.clear();
    // One row per set of lines that agree in all the GROUP BY columns. Categoria, itrata and
    // iTransfer are among them without being selected, so two groups may look the same on screen.
    // A null ifintra counts as pending.
    const auto groups = m_dm.rows(
        QStringLiteral(
            "SELECT IDInterface AS I, Idpaciente AS P, RefPaciente AS R, DNI AS D, Nombre AS N, "
            "IdmedicamentoInt AS MI, DescMediInt AS DI, IdmedicamentoTra AS MT, DescMediTra AS DT, Lote AS L, "
            "NSerie AS S, Fcaducidad AS C, SUM(Unidades) AS U, MIN(IDINTTRANS) AS K, "
            "GROUP_CONCAT(IDINTTRANS) AS KS FROM InterfaceDet WHERE IDInterface = :i AND IFNULL(ifintra, 0) = 0")
            + patientFilter(m_idPaciente)
            + QStringLiteral(
                " GROUP BY IDInterface, Idpaciente, RefPaciente, DNI, Nombre, Categoria, IdmedicamentoInt, "
                "DescMediInt, itrata, iTransfer, Lote, NSerie, Fcaducidad, IdmedicamentoTra, DescMediTra "
                "ORDER BY MIN(IDINTTRANS)"),
        p);
    for (const QVariantMap& r : groups) {
        PendingGroup g;
        g.idInterface = r.value(QStringLiteral("I")).toInt();
        g.idPaciente = r.value(QStringLiteral("P")).toInt();
        g.refPaciente = r.value(QStringLiteral("R")).toString();
        g.dni = r.value(QStringLiteral("D")).toString();
        g.nombre = r.value(QStringLiteral("N")).toString();
        g.idMedicamentoInt = r.value(QStringLiteral("MI")).toString();
        g.descMediInt = r.value(QStringLiteral("DI")).toString();
        if (g.descMediInt.trimmed().isEmpty())
            g.descMediInt = nombreDispensado(m_dm, g.idMedicamentoInt);
        // Kept as a QVariant, so that a sale without a treatment stays null rather than becoming
        // medicine 0.
        g.idMedicamentoTra = r.value(QStringLiteral("MT"));
        g.descMediTra = r.value(QStringLiteral("DT")).toString();
        g.lote = r.value(QStringLiteral("L")).toString();
        g.nserie = r.value(QStringLiteral("S")).toString();
        g.fcaducidad = r.value(QStringLiteral("C"));
        g.sUnidades = r.value(QStringLiteral("U")).toInt();
        g.idIntTrans = r.value(QStringLiteral("K")).toInt();
        // KS lists the group's line numbers joined by commas: "12,15,19" gives the three ids that
        // markGroup and stillPending go through, while K above holds only the lowest, 12.
        for (const QString& k : r.value(QStringLiteral("KS")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
            g.lineIds.push_back(k.toInt());
        m_pending.push_back(std::move(g));
    }
}

bool ImportReconciliation::hayLineasSinTratamiento() const
{
    for (const QVariantMap& r : m_finished)
        if (rowValue(r, QStringLiteral("IdmedicamentoTra")).isNull())
            return true;
    return false;
}

// Tells why nothing can be carried out for the current selection; an empty text means that it can.
// A valid group only lacks its action. Without a group, a chosen finished line that has no
// treatment is explained first, even while groups are pending; failing that, the user is asked to
// pick a pending group.
QString ImportReconciliation::motivoSinEjecutar(int grupo, int accion, const QVariantMap* lineaElegida) const
{
    const bool hayGrupo = grupo >= 0 && grupo < int(m_pending.size());
    if (hayGrupo && accion < 0)
        return Lng(QStringLiteral("WRN_INTER_ELEGIR_ACCION"), QStringLiteral("ELIJA UNA ACCION DE LA LISTA ACCION"));
    if (hayGrupo)
        return {};
    const QVariantMap* sinTratamiento =
        lineaElegida && rowValue(*lineaElegida, QStringLiteral("IdmedicamentoTra")).isNull() ? lineaElegida : nullptr;
    if (!sinTratamiento && !m_pending.empty())
        return Lng(QStringLiteral("WRN_INTER_ELEGIR_NO_TRATADO"),
                   QStringLiteral("ELIJA UN MEDICAMENTO DE LA LISTA MEDICAMENTOS NO TRATADOS"));
    // Reached only when no groups are pending: the first finished line without a treatment is
    // explained although the user did not choose it.
    if (!sinTratamiento)
        for (const QVariantMap& r : m_finished)
            if (rowValue(r, QStringLiteral("IdmedicamentoTra")).isNull()) {
                sinTratamiento = &r;
                break;
            }
    if (!sinTratamiento)
        return Lng(QStringLiteral("WRN_INTER_NADA_PENDIENTE"),
                   QStringLiteral("NO HAY MEDICAMENTOS PENDIENTES DE DECIDIR EN ESTA INTERFACE"));
    // A sale that matches no treatment has no treatment stock to go into:
    // the actions are for a pack of another medicine of a treatment's
    // homogeneous group.
    const QString codigo = rowValue(*sinTratamiento, QStringLiteral("IdmedicamentoInt")).toString().trimmed();
    QString texto = Lng(QStringLiteral("WRN_INTER_VENTA_SIN_TRATAMIENTO"),
                        QStringLiteral("LA VENTA %1 NO CORRESPONDE A NINGUN TRATAMIENTO ACTIVO DEL PACIENTE, NI POR "
                                       "SU CODIGO NI POR SU GRUPO HOMOGENEO: NO HAY INVENTARIO DE UN TRATAMIENTO AL "
                                       "QUE AÑADIRLA."))
                        .arg(codigo + u' ' + rowValue(*sinTratamiento, QStringLiteral("DescMediInt")).toString());
    // Stays empty both when the catalogue does not hold the code and when the medicine has no
    // group there; either way the extra sentence is added.
    QString grupoMedicamento;
    if (const std::optional<qint64> id = CodigoEnCatalogo(m_dm.mainDb(), codigo, PaisPreferencias()))
        grupoMedicamento = m_dm.fgleerdato(QStringLiteral("SELECT IDMedAgru FROM Medicamento WHERE idMedicamento = :m"),
                                           {{QStringLiteral("m"), *id}})
                               .toString()
                               .trimmed();
    if (grupoMedicamento.isEmpty())
        texto += u'\n'
            + Lng(QStringLiteral("WRN_INTER_SIN_GRUPO_HOMOGENEO"),
                  QStringLiteral("EL MEDICAMENTO NO TIENE GRUPO HOMOGENEO (LOS GRUPOS HOMOGENEOS LLEGAN CON LAS "
                                 "ACTUALIZACIONES DEL CATALOGO)."));
    return texto + u'\n'
        + Lng(QStringLiteral("WRN_INTER_USAR_ANADIR_TRATAMIENTO"),
              QStringLiteral("PARA TRATARLA: ELIJALA EN MEDICAMENTOS TRATADOS Y PULSE AÑADIR TRATAMIENTO."));
}

bool ImportReconciliation::mayChangeStock(const TUsuario* user)
{
    // A reconciliation records who made it: nobody logged in cannot, what
    // the rights table grants nobody notwithstanding.
    return user && PuedeUsuario(user, Derecho::ModificarStock);
}

// The order matters: ignoring is allowed before the user is looked at, even with nobody logged in,
// and mayChangeStock turns a null user away before Admin is read. Replacing or creating a
// treatment needs an administrator on top of the stock right.
ReconcileRefusal ImportReconciliation::permiso(const TUsuario* user, ReconcileAction action)
{
    if (action == ReconcileAction::Ignore)
        return ReconcileRefusal::None;
    if (!mayChangeStock(user))
        return ReconcileRefusal::StockNotAllowed;
    if ((action == ReconcileAction::ReplaceTreatment || action == ReconcileAction::NewTreatment) && !user->Admin)
        return ReconcileRefusal::NotAllowed;
    return ReconcileRefusal::None;
}

// Gives 0 when the catalogue has no units for the medicine or does not hold it at all; callers
// treat 0 as unknown where they have something to fall back on.
double ImportReconciliation::unidadesPorEnvase(const QVariant& idMedicamento) const
{
    return m_dm
        .fgleerdato(QStringLiteral("SELECT Unidades FROM Medicamento WHERE idMedicamento = :m"),
                    {{QStringLiteral("m"), codigoDispensado(m_dm, idMedicamento)}})
        .toDouble();
}

bool ImportReconciliation::enCatalogo(const QVariant& idMedicamento) const
{
    return codigoCatalogo(m_dm, idMedicamento).has_value();
}

// Asks the caller, through completar, to complete a medicine whose Definido is 0, and returns
// false only when that callback says no. With no callback set the work goes on.
bool ImportReconciliation::comprobarDatos(const QString& idMedicamento)
{
    const int id = codigoDispensado(m_dm, idMedicamento);
    const QVariant definido = m_dm.fgleerdato(QStringLiteral("SELECT IFNULL(Definido, 0) FROM Medicamento "
                                                             "WHERE idMedicamento = :m"),
                                              {{QStringLiteral("m"), id}});
    // IFNULL has already turned an empty Definido into 0, so a null here means that no row was
    // found. Such a code passes, and callers who need it in the catalogue check that themselves.
    if (definido.isNull() || definido.toInt() != 0)
        return true;
    return !completar || completar(id);
}

// Writes one stock row per pack, each with the full units of a pack: 3 packs of 28 make three rows
// of 28, not one of 84. idMedicamento is the medicine the stock is kept under, and idReal the one
// actually dispensed. A pack count of 0 writes nothing.
void ImportReconciliation::addStockRows(int idPaciente, int idMedicamento, int idReal, int packs, double units,
                                        const PendingGroup& g, int tipo)
{
    QString lote = g.lote;
    // Only type 3, which the actions on pending groups use, gets the marker; with another type an
    // empty lot is stored empty.
    if (lote.isEmpty() && tipo == 3)
        lote = kReconcileNoLot;
    for (int i = 0; i < packs; ++i)
        runQuery(m_dm.mainDb(),
                 QStringLiteral("INSERT INTO Inventario (idPaciente, idMedicamento, Lote, NSerie, Caducidad, "
                                "CantidadRestante, IdMedicamentoReal, FechaAsignacion, TipoAsignacion) "
                                "VALUES (:p, :m, :l, :s, :c, :q, :r, :f, :t)"),
                 {{QStringLiteral("p"), idPaciente},
                  {QStringLiteral("m"), idMedicamento},
                  {QStringLiteral("l"), lote},
                  {QStringLiteral("s"), g.nserie},
                  {QStringLiteral("c"), dbToDate(g.fcaducidad)},
                  {QStringLiteral("q"), units},
                  {QStringLiteral("r"), idReal},
                  {QStringLiteral("f"), QDateTime::currentDateTime()},
                  {QStringLiteral("t"), tipo}});
}

// Setting ifintra moves the lines from the pending list to the finished one at the next load, and
// iAccion is the number the movements report prints. Call it in the transaction that writes the
// stock, so that the two cannot part.
void ImportReconciliation::markGroup(const PendingGroup& group, ReconcileAction action)
{
    // Every line of the group: the action used the packs of all of them.
    for (int id : group.lineIds)
        runQuery(
            m_dm.mainDb(),
            QStringLiteral("UPDATE InterfaceDet SET ifintra = 1, iAccion = :a WHERE IDInterface = :i "
                           "AND IDINTTRANS = :k"),
            {{QStringLiteral("a"), int(action)}, {QStringLiteral("i"), group.idInterface}, {QStringLiteral("k"), id}});
}

// One finished line is enough to refuse the whole group, as its unit total would count packs
// already dealt with. The actions ask inside their transaction, just before writing.
bool ImportReconciliation::stillPending(const PendingGroup& group) const
{
    for (int id : group.lineIds)
        if (readValue(m_dm.mainDb(),
                      QStringLiteral("SELECT 1 FROM InterfaceDet WHERE IDInterface = :i AND IDINTTRANS = :k "
                                     "AND IFNULL(ifintra, 0) = 0"),
                      {{QStringLiteral("i"), group.idInterface}, {QStringLiteral("k"), id}})
                .isNull())
            return false;
    return true;
}

// Carries out one action on a whole group. Each case ends in its own commit and leaves the switch
// for the common reload, while a refusal returns early. g may be an element of the pending list
// that load() clears, so nothing of it is read after that call.
ReconcileRefusal ImportReconciliation::ejecutar(const PendingGroup& g, ReconcileAction action, const TUsuario* user)
{
    if (const ReconcileRefusal r = permiso(user, action); r != ReconcileRefusal::None)
        return r;
    const int dispensed = codigoDispensado(m_dm, g.idMedicamentoInt);
    const int tra = g.idMedicamentoTra.toInt();
    switch (action) {
    case ReconcileAction::Ignore: {
        Transaction tx(m_dm.mainDb());
        if (!stillPending(g)) {
            // Dealt with on another workstation since the list was read:
            // its packs are in stock once already.
            tx.rollback();
            load();
            return ReconcileRefusal::Stopped;
        }
        markGroup(g, action);
        tx.commit();
        break;
    }
    case ReconcileAction::AddToTreatmentStock: {
        double units = unidadesPorEnvase(g.idMedicamentoInt);
        // Done before the transaction opens, so a refusal here or in the next check leaves nothing
        // to undo.
        if (!comprobarDatos(g.idMedicamentoInt))
            return ReconcileRefusal::Stopped;
        if (!enCatalogo(g.idMedicamentoTra))
            return ReconcileRefusal::NotInCatalogue;
        // A dispensed medicine without units takes those of the treatment's medicine: 0 against 30
        // stocks each pack with 30.
        if (units == 0)
            units = unidadesPorEnvase(g.idMedicamentoTra);
        Transaction tx(m_dm.mainDb());
        if (!stillPending(g)) {
            // Dealt with on another workstation since the list was read:
            // its packs are in stock once already.
            tx.rollback();
            load();
            return ReconcileRefusal::Stopped;
        }
        // Comes before the first write, so returning here leaves the group pending and the stock
        // as it was.
        if (PacienteEliminado(m_dm.mainDb(), g.idPaciente))
            return ReconcileRefusal::PatientRemoved;
        // The packs are kept under the treatment's medicine, where the treatment finds them, with
        // the dispensed one recorded as the real medicine.
        addStockRows(g.idPaciente, tra, dispensed, g.sUnidades, units, g, 3);
        markGroup(g, action);
        tx.commit();
        break;
    }
    case ReconcileAction::ReplaceTreatment: {
        Transaction tx(m_dm.mainDb());
        if (!stillPending(g)) {
            // Dealt with on another workstation since the list was read:
            // its packs are in stock once already.
            tx.rollback();
            load();
            return ReconcileRefusal::Stopped;
        }
        if (PacienteEliminado(m_dm.mainDb(), g.idPaciente))
            return ReconcileRefusal::PatientRemoved;
        // completar may be unset, hence the wrapper. Its answer is not used here, so declining to
        // complete the data does not stop the replacement.
        ComprobarDatosMedicamento(m_dm, g.idPaciente, tra, dispensed, [this](int id) {
            if (completar)
                completar(id);
        });
        // The new medicine stands both as the one the stock is kept under and as the real one.
        // Packs are added only for a medicine the catalogue holds, while the group is marked in
        // either case.
        if (enCatalogo(g.idMedicamentoInt))
            addStockRows(g.idPaciente, dispensed, dispensed, g.sUnidades, unidadesPorEnvase(g.idMedicamentoInt), g, 3);
        markGroup(g, action);
        tx.commit();
        break;
    }
    case ReconcileAction::NewTreatment:
        return ReconcileRefusal::Stopped; // through crearNuevoTratamiento
    }
    load();
    return ReconcileRefusal::None;
}

// Gathers all the patient's lines of the treatment's medicine, whatever their dates;
// crearNuevoTratamiento narrows them to the chosen date with LineasEnFecha.
std::vector<ModTrataRow> ImportReconciliation::lineasParaNuevoTratamiento(const PendingGroup& g) const
{
    std::vector<ModTrataRow> out;
    const auto rows = m_dm.rows(
        QStringLiteral("SELECT id AS id, Inicio AS I, Fin AS F FROM SPD WHERE IDPaciente = :p "
                       "AND IDMedicamento = :m ORDER BY id"),
        {{QStringLiteral("p"), g.idPaciente}, {QStringLiteral("m"), g.idMedicamentoTra.toInt()}});
    for (const QVariantMap& r : rows) {
        ModTrataRow m;
        m.id = r.value(QStringLiteral("id")).toInt();
        m.idMedicamento = g.idMedicamentoTra.toInt();
        m.descMedi = g.descMediTra;
        m.fecini = dbToDate(r.value(QStringLiteral("I")));
        const QDate fin = dbToDate(r.value(QStringLiteral("F")));
        // An open-ended line gets the far date 31/12/2500, so that it has a valid end to compare
        // with, while fecfinver stays null and keeps the fact that no end was set.
        m.fecfin = fin.isValid() ? fin : QDate(2500, 12, 31);
        m.fecfinver = fin.isValid() ? QVariant(fin) : QVariant();
        out.push_back(m);
    }
    return out;
}

// Copies each treatment line in force on the chosen date to the dispensed medicine, then stocks
// the packs and marks the group in the same transaction. copied may be null; otherwise it receives
// pairs of new line and source line, in that order.
ReconcileRefusal ImportReconciliation::crearNuevoTratamiento(const PendingGroup& g, const NewTreatmentChoice& choice,
                                                             const TUsuario* user,
                                                             std::vector<std::pair<int, int>>* copied)
{
    if (const ReconcileRefusal r = permiso(user, ReconcileAction::NewTreatment); r != ReconcileRefusal::None)
        return r;
    // Must come before comprobarDatos, which lets a code without a catalogue row pass.
    if (!enCatalogo(g.idMedicamentoInt))
        return ReconcileRefusal::NotInCatalogue;
    if (!comprobarDatos(g.idMedicamentoInt))
        return ReconcileRefusal::Stopped;
    const int dispensed = codigoDispensado(m_dm, g.idMedicamentoInt);
    Transaction tx(m_dm.mainDb());
    if (!stillPending(g)) {
        tx.rollback();
        load();
        return ReconcileRefusal::Stopped;
    }
    // Nothing for a patient deleted or pseudonymised elsewhere meanwhile.
    if (PacienteEliminado(m_dm.mainDb(), g.idPaciente))
        return ReconcileRefusal::PatientRemoved;
    for (const ModTrataRow& row : LineasEnFecha(lineasParaNuevoTratamiento(g), choice.fecha)) {
        // Looked up inside the loop, so that each search sees what the copies before it have
        // written. 0 means that there is no inactive line to take up again.
        int reuse = LineaInactivaMedicamento(m_dm, g.idPaciente, dispensed);
        // An inactive line is taken up only when the caller gave a reutilizar callback and it
        // agrees; without the callback a new line is made.
        if (reuse != 0 && !(choice.reutilizar && choice.reutilizar()))
            reuse = 0;
        const int id = CopiarLineaTratamiento(m_dm, row.id, g.idPaciente, choice.fecha, dispensed, choice.operacion,
                                              reuse);
        if (copied && id > 0)
            copied->emplace_back(id, row.id);
    }
    // Outside the loop: the packs go into stock once, however many lines were copied.
    addStockRows(g.idPaciente, dispensed, dispensed, g.sUnidades, unidadesPorEnvase(g.idMedicamentoInt), g, 3);
    markGroup(g, ReconcileAction::NewTreatment);
    tx.commit();
    load();
    return ReconcileRefusal::None;
}

// Collects what a new treatment line needs from the catalogue, the patient and the import line.
// Nothing is returned when the code is not in the catalogue or no patient has the line's
// RefPaciente, and anadirTratamiento reports both as NotInCatalogue.
std::optional<ImportReconciliation::NewLineSeed> ImportReconciliation::semillaNuevaLinea(const QVariantMap& line) const
{
    const std::optional<qint64> code = codigoCatalogo(m_dm, rowValue(line, QStringLiteral("IdmedicamentoInt")));
    if (!code)
        return std::nullopt;
    const auto pac = m_dm.rows(
        QStringLiteral("SELECT idPaciente AS P, ITieneTrata AS T, MedicoNombre AS M FROM Paciente "
                       "WHERE RefPaciente = :r"),
        {{QStringLiteral("r"), rowValue(line, QStringLiteral("RefPaciente"))}});
    if (pac.empty())
        return std::nullopt;
    // The code comes from the catalogue lookup above, and the front() calls below rely on its row
    // being there.
    const auto med = m_dm.rows(QStringLiteral("SELECT Medicamento AS N, Descripcion AS D, SPD AS S, Unidades AS U "
                                              "FROM Medicamento WHERE idMedicamento = :m"),
                               {{QStringLiteral("m"), *code}});
    NewLineSeed s;
    s.idPaciente = pac.front().value(QStringLiteral("P")).toInt();
    // An ITieneTrata that was never filled in counts as having a treatment; only an explicit 0
    // says no.
    s.tieneTratamiento = pac.front().value(QStringLiteral("T")).isNull()
        || pac.front().value(QStringLiteral("T")).toInt() != 0;
    s.medico = pac.front().value(QStringLiteral("M")).toString();
    s.idMedicamento = int(*code);
    s.nombre = med.front().value(QStringLiteral("N")).toString();
    s.spd = med.front().value(QStringLiteral("S")).toInt() != 0;
    s.unidades = med.front().value(QStringLiteral("U")).toDouble();
    // A medicine outside the SPD without units in the catalogue counts as 1 per pack, so that its
    // stock does not start at nothing. An SPD medicine keeps its 0.
    if (!s.spd && s.unidades == 0)
        s.unidades = 1;
    s.lote = rowValue(line, QStringLiteral("Lote")).toString();
    s.caducidad = dbToDate(rowValue(line, QStringLiteral("Fcaducidad")));
    return s;
}

// Fills the editor as for a line not yet saved. The _ori fields match their partners except for
// Iacttrat, which is 1 against an original 0. Dates travel as dd/MM/yyyy text, and an unknown
// expiry as an empty one.
TreatmentLineEditor ImportReconciliation::editorNuevaLinea(const NewLineSeed& seed, const QDate& hoy)
{
    TreatmentLineEditor e;
    e.isSPD = e.isSPD_ori = seed.spd;
    e.ESSPD = false;
    e.CodigoMedicamento = QString::number(seed.idMedicamento);
    e.NombreMedicamento = seed.nombre;
    e.LoteMedicamento = seed.lote;
    e.Caducidad = seed.caducidad.isValid() ? seed.caducidad.toString(QStringLiteral("dd/MM/yyyy")) : QString();
    e.idpacienteTra = QString::number(seed.idPaciente);
    e.Iacttrat = 1;
    e.Iacttrat_ori = 0;
    e.iToma5 = e.itoma5_ori = false;
    e.iCargaManual = e.ICargaManual_Ori = false;
    e.FechaInicioTratamiento = hoy.toString(QStringLiteral("dd/MM/yyyy"));
    e.Cantidad = QString::number(seed.unidades);
    e.NombreMedico = seed.medico;
    return e;
}

// Ties one import line to a treatment line created beforehand, whose id is idSPDNueva; with 0 or
// less only the stock and the import line are written. The null user is refused by mayChangeStock
// before Admin is read. The update of SPD also matches patient and medicine, so an id belonging to
// another line changes nothing.
ReconcileRefusal ImportReconciliation::anadirTratamiento(const QVariantMap& line, const TUsuario* user, int idSPDNueva)
{
    if (!mayChangeStock(user))
        return ReconcileRefusal::StockNotAllowed;
    if (!user->Admin)
        return ReconcileRefusal::NotAllowed;
    const std::optional<NewLineSeed> seed = semillaNuevaLinea(line);
    if (!seed)
        return ReconcileRefusal::NotInCatalogue;
    // Serves only to carry lot, serial number and expiry to addStockRows. It has no line ids, so
    // the import line is marked by its own update below instead of by markGroup.
    PendingGroup g;
    g.idInterface = m_idInterface;
    g.lote = seed->lote;
    g.nserie = rowValue(line, QStringLiteral("NSerie")).toString();
    g.fcaducidad = rowValue(line, QStringLiteral("Fcaducidad"));
    const auto med = m_dm.rows(QStringLiteral("SELECT Medicamento AS N, Descripcion AS D FROM Medicamento "
                                              "WHERE idMedicamento = :m"),
                               {{QStringLiteral("m"), seed->idMedicamento}});
    const QString desc = med.front().value(QStringLiteral("N")).toString() + QLatin1Char(' ')
        + med.front().value(QStringLiteral("D")).toString();
    Transaction tx(m_dm.mainDb());
    if (PacienteEliminado(m_dm.mainDb(), seed->idPaciente))
        return ReconcileRefusal::PatientRemoved;
    // Type 0 keeps an empty lot empty, without the marker of type 3. The same medicine is passed
    // twice, as what was dispensed is what the new line treats with.
    addStockRows(seed->idPaciente, seed->idMedicamento, seed->idMedicamento,
                 rowValue(line, QStringLiteral("Unidades")).toInt(), seed->unidades, g, 0);
    // The editor stores what it shows; the lot and expiry of the packs
    // dispensed are the new line's own.
    if (idSPDNueva > 0)
        runQuery(m_dm.mainDb(),
                 QStringLiteral("UPDATE SPD SET Lote = :l, Caducidad = :c WHERE id = :id AND idPaciente = :p "
                                "AND idMedicamento = :m"),
                 {{QStringLiteral("l"), seed->lote},
                  {QStringLiteral("c"),
                   seed->caducidad.isValid() ? QVariant(seed->caducidad) : QVariant(QMetaType(QMetaType::QDate))},
                  {QStringLiteral("id"), idSPDNueva},
                  {QStringLiteral("p"), seed->idPaciente},
                  {QStringLiteral("m"), seed->idMedicamento}});
    // Filling IdmedicamentoTra takes the line out of those hayLineasSinTratamiento looks for.
    // iAccion is left as it was, since none of the group actions was taken.
    runQuery(m_dm.mainDb(),
             QStringLiteral("UPDATE InterfaceDet SET IdmedicamentoTra = :m, DescMediTra = :d, ifintra = 1 "
                            "WHERE IDINTTRANS = :k"),
             {{QStringLiteral("m"), seed->idMedicamento},
              {QStringLiteral("d"), desc},
              {QStringLiteral("k"), rowValue(line, QStringLiteral("IDINTTRANS"))}});
    tx.commit();
    load();
    return ReconcileRefusal::None;
}

// Pending lines come before untreated ones: an import with both shows the colour of the pending.
quint32 PatientImportRow::colour() const
{
    if (numPend != 0)
        return 0xFF0000;
    if (sinTratar != 0)
        return 0x800000;
    return 0x000000;
}

// Gives one row per import and category, newest import first. NumPend and Tratados share out all
// the lines, while SinTratar is counted across both: 5 lines with 2 pending, one of these and one
// finished line lacking a treatment, give 2, 3 and 2.
std::vector<PatientImportRow> InterfacesPaciente(TDM& dm, int idPaciente)
{
    std::vector<PatientImportRow> out;
    const auto rows = dm.rows(
        QStringLiteral("SELECT I.IDInterface AS ID, I.Autor AS A, D.Categoria AS C, I.Fecha AS F, "
                       "SUM(CASE WHEN IFNULL(D.ifintra, 0) <> 0 THEN 0 ELSE 1 END) AS NumPend, "
                       "SUM(CASE WHEN IFNULL(D.ifintra, 0) <> 0 THEN 1 ELSE 0 END) AS Tratados, "
                       "SUM(CASE WHEN D.IdmedicamentoTra IS NULL THEN 1 ELSE 0 END) AS SinTratar "
                       "FROM Interface I INNER JOIN InterfaceDet D ON I.IDInterface = D.IDInterface "
                       "WHERE D.Idpaciente = :p GROUP BY I.IDInterface, I.Autor, D.Categoria, I.Fecha "
                       "ORDER BY I.IDInterface DESC"),
        {{QStringLiteral("p"), idPaciente}});
    for (const QVariantMap& r : rows) {
        PatientImportRow row;
        row.idInterface = r.value(QStringLiteral("ID")).toInt();
        row.autor = r.value(QStringLiteral("A")).toString();
        row.categoria = r.value(QStringLiteral("C")).toString();
        row.fecha = dbToDateTime(r.value(QStringLiteral("F")));
        row.numPend = r.value(QStringLiteral("NumPend")).toInt();
        row.tratados = r.value(QStringLiteral("Tratados")).toInt();
        row.sinTratar = r.value(QStringLiteral("SinTratar")).toInt();
        out.push_back(row);
    }
    return out;
}

QString MovAccionTexto(const QVariant& iAccion, bool finished)
{
    if (!finished)
        return QStringLiteral("??");
    if (iAccion.isNull() || iAccion.toInt() == -2)
        return QString();
    return QString::number(iAccion.toInt());
}

// 31/12/2500 stands for no date, as in lineasParaNuevoTratamiento, and is left blank like an
// invalid one.
QString MovCaducidadTexto(const QDate& caducidad)
{
    if (!caducidad.isValid() || caducidad == QDate(2500, 12, 31))
        return QString();
    return caducidad.toString(QStringLiteral("dd/MM/yyyy"));
}

QString MovLoteTexto(const QString& lote)
{
    return lote == kReconcileNoLot ? QString() : lote;
}

// The lot decides here, not the serial number: a line with the no-lot marker shows neither.
QString MovSerieTexto(const QString& lote, const QString& serie)
{
    return lote == kReconcileNoLot ? QString() : serie;
}

// Column 2 sorts by DNI, 3 by name and any other by the patient's reference. The name is joined
// into the SQL because a column cannot be bound as a value, so it must keep coming from these
// fixed choices. Descending applies to that column alone; sale date and medicine code stay
// ascending within it.
std::vector<QVariantMap> MovimientosInterface(TDM& dm, int idInterface, int idPaciente, int sortColumn, bool descending)
{
    const QString column = sortColumn == 2 ? QStringLiteral("DNI")
        : sortColumn == 3                  ? QStringLiteral("Nombre")
                                           : QStringLiteral("RefPaciente");
    std::vector<QVariantMap> lineas = dm.rows(
        QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("InterfaceDet"))
            + QStringLiteral(" FROM InterfaceDet WHERE IDInterface = :i") + patientFilter(idPaciente)
            + QStringLiteral(" ORDER BY ") + column + (descending ? QStringLiteral(" DESC") : QString())
            + QStringLiteral(", Fventa, IdmedicamentoInt"),
        withPatient({{QStringLiteral("i"), idInterface}}, idPaciente));
    nombrarDispensados(dm, lineas);
    return lineas;
}

} // namespace qorv
