/*
 * Rebuilds a stored blister load on the patient's present treatment and works out which pills to
 * take out of its cells or put into them. abrir reads the load; calcular reads it again and runs
 * trabajar as a trial, rolled back once the change pages are in m_paginas; aceptar runs the same
 * stages and commits only when they give those same pages. So aceptar needs a calcular before it.
 * m_carga and m_lineas hold the load as last read, and trabajar stops if the database no longer
 * agrees with them. The cell lists passed around are 28 numbers joined by semicolons.
 */
#include "validation/BlisterModWizard.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/CloudOutbox.h"
#include "data/DataModule.h"
#include "data/DoseSchedule.h"
#include "data/LoadDelete.h"
#include "data/LoadExport.h"
#include "data/LoadPlanning.h"
#include "data/LoadPlanningTypes.h"
#include "data/LoadReadRows.h"
#include "data/LoadSave.h"
#include "data/Lopd.h"
#include "data/LotsUsed.h"
#include "data/PatientStock.h"
#include "data/Records.h"
#include "machine/Recarga.h"
#include "patients/TreatmentChanges.h"
#include "rules/SharedUtils.h"
#include "validation/LoadValidation.h"

#include <QDateTime>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace qorv {

namespace {

QVariant colWiz(const QVariantMap& row, const char* name)
{
    return rowValue(row, QLatin1String(name));
}

bool siNoWiz(const QVariant& v)
{
    return !v.isNull() && v.toInt() != 0;
}

// A missing position and a text that is not a whole number both count as 0, so short or empty
// lists can be read without a check first.
int valorCelda(const QStringList& celdas, int i)
{
    return i < celdas.size() ? celdas.at(i).trimmed().toInt() : 0;
}

// The old load's header columns the new load takes over.
constexpr const char* kCabeceraHeredada[] = {"FechaInicio",  "FechaFin",       "FechaRealizado", "FechaRetornado",
                                             "FechaEntrega", "refRecarga",     "bfrefRecarga",   "Bano",
                                             "BNCorreAno",   "BNCorreAnoFarma"};

// What the load recorded of its filling and its paper, which planning the
// blister again cannot know: the room's temperature and humidity, the
// "1/1" note, the pharmacist's comment and the patient's notes, the
// blister's lot, the doctor printed on its label, its pick-up day and the
// kind of blister. The physical blister is the same one, so the new load
// keeps them as they stand when ACEPTAR writes.
constexpr const char* kRegistroHeredado[] = {"Temperatura",   "Humedad",     "Notas",         "Coment",
                                             "Comentp",       "BlisterLote", "Medico_nom",    "Medico_telef",
                                             "FechaRecogida", "LEntrega",    "idTipoBlister", "PrimeraToma"};

// Null and an empty text count as different here, although both give the same toString().
bool mismoValor(const QVariant& a, const QVariant& b)
{
    return a.isNull() == b.isNull() && a.toString() == b.toString();
}

// A refusal or a stop: the transaction rolls back, the text is shown.
struct ParadaWizard {
    QString texto;
};

// The fixed order lets two readings be compared as text by textoFilas. The keys come in upper
// case, which the copy step in trabajar relies on when it removes and replaces columns by name.
std::vector<QVariantMap> lineasDe(QSqlDatabase db, int idRecarga)
{
    std::vector<QVariantMap> out;
    QSqlQuery q = runQuery(db,
                           QStringLiteral("SELECT ") + tableColumns(db, QStringLiteral("RecargaLinea"))
                               + QStringLiteral(" FROM RecargaLinea WHERE IDRECARGA = :r ORDER BY idRecargaLinea"),
                           {{QStringLiteral("r"), idRecarga}});
    while (q.next())
        out.push_back(filaConsulta(q, ColumnCase::Mayusculas));
    return out;
}

// A QVariantMap runs in key order, so equal rows give equal text whatever the order of the table's
// columns. A changed value, an added line or a removed one changes the text.
QString textoFilas(const std::vector<QVariantMap>& filas)
{
    QString s;
    for (const QVariantMap& f : filas) {
        for (auto it = f.cbegin(); it != f.cend(); ++it)
            s += it.key().toUpper() + u'=' + it.value().toString() + u'|';
        s += u'\n';
    }
    return s;
}

// The old load's rows, without touching stock: its untouched cells now
// belong to the new load.
void quitarCargaAntigua(QSqlDatabase db, int id)
{
    // The rows that point to the load go before the Recarga row itself. In trabajar this runs
    // after the untouched cells have been copied, because the copy still reads the old lines.
    const QVariantMap p{{QStringLiteral("r"), id}};
    runQuery(db, QStringLiteral("DELETE FROM RecargaLinea WHERE IDRECARGA = :r"), p);
    runQuery(db, QStringLiteral("DELETE FROM RecargaFirmas WHERE IDRecarga = :r"), p);
    runQuery(db, QStringLiteral("DELETE FROM RecargaTomasRetornadas WHERE idRecarga = :r"), p);
    BorrarSyncPendientes(db, id);
    runQuery(db, QStringLiteral("DELETE FROM Recarga WHERE idRecarga = :r"), p);
}

// The treatment version each of the patient's loads stands on, as the
// versions' marks read now.
std::map<int, int> versionesDeCargasWiz(TDM& dm, int idPaciente)
{
    std::map<int, int> out;
    for (const QVariantMap& r : dm.rows(QStringLiteral("SELECT idRecarga FROM Recarga WHERE idPaciente = :p"),
                                        {{QStringLiteral("p"), idPaciente}})) {
        const int id = colWiz(r, "idRecarga").toInt();
        out[id] = VersionTratamientoDeRecarga(dm, id);
    }
    return out;
}

// The rebuilt load holds the treatment as it is now: it is tied to the
// latest version, so that its delivery and the loads listing show what
// changed since the previous load. A version names the loads made up to its
// mark, so the old version's mark goes back to the last other load still
// made from it (or goes, when none is), and the latest version's mark comes
// at least to this load. Every other load must keep the version it had;
// where the marks cannot say that (an older load rebuilt while a later one
// still stands on the old treatment), the marks stay as they were. Runs
// inside the wizard's transaction.
void atarVersionWiz(TDM& dm, int idPaciente, int idCarga)
{
    QSqlDatabase db = dm.mainDb();
    const QVariantMap pac{{QStringLiteral("p"), idPaciente}};
    const QVariant maxima = dm.fgleerdato(QStringLiteral("SELECT MAX(Idversion) FROM SPDHIST WHERE Idpaciente = :p"),
                                          pac);
    if (maxima.isNull())
        return; // no treatment history kept
    const int ultima = maxima.toInt();
    // The versions before any mark is moved: they tell which loads share the old version, and the
    // check at the end compares against them.
    const std::map<int, int> antes = versionesDeCargasWiz(dm, idPaciente);
    const auto propia = antes.find(idCarga);
    if (propia == antes.end() || propia->second == ultima)
        return;
    const int vieja = propia->second;
    // The new load's own date, which trabajar copies from the old header before calling this.
    // Without a valid date there is nothing to mark with, and the marks stay.
    const QVariant realizado = dm.fgleerdato(QStringLiteral("SELECT FechaRealizado FROM Recarga WHERE idRecarga = :r"),
                                             {{QStringLiteral("r"), idCarga}});
    if (!dbToDateTime(realizado).isValid())
        return;
    // A null date clears the mark: Iucarga goes to 0 and Fecultcarga to null.
    const auto marcar = [&](int version, const QVariant& fecha) {
        runQuery(db,
                 QStringLiteral("UPDATE SPDHIST SET Iucarga = :u, Fecultcarga = :f "
                                "WHERE Idpaciente = :p AND Idversion = :v"),
                 {{QStringLiteral("u"), fecha.isNull() ? 0 : 1},
                  {QStringLiteral("f"), fecha},
                  {QStringLiteral("p"), idPaciente},
                  {QStringLiteral("v"), version}});
    };
    Transaction marcas(db); // a savepoint of the wizard's transaction
    // Say loads 10 (1 March) and 11 (8 March) stand on version 2, the latest is 3, and 11 is
    // rebuilt. Version 2's mark goes back to 1 March, the date of load 10, and version 3's comes
    // to 8 March. Had 11 been alone on version 2, ultimaOtra would stay null and the mark would be
    // cleared.
    if (vieja > 0) {
        QVariant ultimaOtra;
        for (const auto& [id, v] : antes) {
            if (id == idCarga || v != vieja)
                continue;
            const QVariant f = dm.fgleerdato(QStringLiteral("SELECT FechaRealizado FROM Recarga WHERE idRecarga = :r"),
                                             {{QStringLiteral("r"), id}});
            if (dbToDateTime(f).isValid() && (ultimaOtra.isNull() || dbToDateTime(ultimaOtra) < dbToDateTime(f)))
                ultimaOtra = f;
        }
        marcar(vieja, ultimaOtra);
    }
    const QVariant marca = dm.fgleerdato(
        QStringLiteral("SELECT MAX(Fecultcarga) FROM SPDHIST WHERE Idpaciente = :p AND Idversion = :v AND Iucarga = 1"),
        {{QStringLiteral("p"), idPaciente}, {QStringLiteral("v"), ultima}});
    // A later mark already on the latest version is kept, since moving it back could leave out
    // loads made up to that date.
    marcar(ultima, dbToDateTime(marca).isValid() && dbToDateTime(realizado) < dbToDateTime(marca) ? marca : realizado);
    // The versions are worked out again from the new marks: the rebuilt load must now give the
    // latest, the others what they gave before. One mismatch undoes just the marks, through the
    // savepoint; the rebuilt load is still saved.
    for (const auto& [id, v] : antes) {
        const int ahora = VersionTratamientoDeRecarga(dm, id);
        if (ahora != (id == idCarga ? ultima : v)) {
            marcas.rollback();
            LogWrite(QStringLiteral(": MOD: la carga ") + QString::number(idCarga)
                     + QStringLiteral(" sigue unida a la version ") + QString::number(vieja)
                     + QStringLiteral(" del tratamiento: la carga ") + QString::number(id)
                     + QStringLiteral(" cambiaria de version"));
            return;
        }
    }
    marcas.commit();
}

QString lng(const char* key, const char* def)
{
    return Lng(QLatin1String(key), QString::fromUtf8(def));
}

} // namespace

QString PaginaCambio::poso() const
{
    QString s;
    for (int v : cantidades)
        s += QString::number(v) + u';';
    return s;
}

// Adds up the pills per medicine and cell. Places 0 to 27 are the blister's cells; place 28 holds
// the fifth take, which has no cell of its own. Lines of one medicine on different lots are
// summed, so a mere change of lot shows no difference. Lines that are neither SPD nor TOMA5 lie
// outside the blister and are left out.
CantidadesCelda CantidadesPorCelda(const std::vector<QVariantMap>& lineas)
{
    CantidadesCelda out;
    for (const QVariantMap& l : lineas) {
        const bool spd = siNoWiz(colWiz(l, "SPD"));
        const bool toma5 = siNoWiz(colWiz(l, "TOMA5"));
        if (!spd && !toma5)
            continue;
        std::array<int, 29>& c = out[colWiz(l, "IDMEDICAMENTO").toInt()];
        const QStringList celdas = colWiz(l, "DOSIS").toString().split(u';');
        if (toma5) {
            // A fifth take that is also SPD counts the sum of its dose list; otherwise its rounded
            // CANTIDAD is the amount.
            c[28] += spd ? std::max(0, SumaLista(colWiz(l, "DOSIS").toString(), nullptr))
                         : int(std::lround(colWiz(l, "CANTIDAD").toDouble()));
            continue;
        }
        for (int i = 0; i < 28; ++i)
            c[size_t(i)] += std::max(0, valorCelda(celdas, i));
    }
    return out;
}

// Gives up to two pages per medicine, the one to take out (0) before the one to put in (1), with
// medicines in ascending id. That fixed order matters, as trabajar compares the pages of two runs
// as a whole. A cell going from 2 pills to 1 puts a 1 on the first page; from 0 to 2 puts a 2 on
// the second.
std::vector<PaginaCambio> CalcularDiferencias(const CantidadesCelda& antes, const CantidadesCelda& despues,
                                              const QString& seleccion)
{
    const QStringList sel = seleccion.split(u';');
    std::set<int> meds;
    for (const auto& [m, v] : antes)
        meds.insert(m);
    for (const auto& [m, v] : despues)
        meds.insert(m);
    std::vector<PaginaCambio> out;
    // Stands in for a medicine present on one side only, so a new medicine gives just pills to put
    // in and a dropped one just pills to take out.
    const std::array<int, 29> ceros{};
    for (int m : meds) {
        const auto ia = antes.find(m);
        const auto id = despues.find(m);
        const std::array<int, 29>& a = ia == antes.end() ? ceros : ia->second;
        const std::array<int, 29>& d = id == despues.end() ? ceros : id->second;
        PaginaCambio quitar{m, 0, {}}, poner{m, 1, {}};
        bool hayQuitar = false, hayPoner = false;
        for (int c = 0; c < 29; ++c) {
            // Cells not chosen are passed over. Place 28 is compared whatever the selection, and
            // an empty selection compares all the places.
            if (!seleccion.isEmpty() && c < 28 && c < sel.size() && sel.at(c).trimmed() == QLatin1String("0"))
                continue;
            const int diff = d[size_t(c)] - a[size_t(c)];
            if (diff < 0) {
                quitar.cantidades[size_t(c)] = -diff;
                hayQuitar = true;
            } else if (diff > 0) {
                poner.cantidades[size_t(c)] = diff;
                hayPoner = true;
            }
        }
        if (hayQuitar)
            out.push_back(quitar);
        if (hayPoner)
            out.push_back(poner);
    }
    return out;
}

// Keeps the doses of the chosen cells and sets the others to 0: with doses "1;2;..." and selection
// "1;0;..." the result starts "1;0;". A cell the selection does not reach counts as chosen. The
// result has 28 values however short the input is.
QString CombinarDosis(const QString& dosis, const QString& seleccion)
{
    const QStringList d = dosis.split(u';');
    const QStringList s = seleccion.split(u';');
    QString out;
    for (int i = 0; i < 28; ++i) {
        const bool cambia = i >= s.size() || s.at(i).trimmed() != QLatin1String("0");
        out += QString::number(cambia ? std::max(0, valorCelda(d, i)) : 0) + u';';
    }
    return out;
}

// The counterpart of CombinarDosis, keeping the cells not chosen: the same input starts "0;2;". In
// each cell the two results add up to the dose, so a partial change neither loses nor doubles a
// pill. Both must treat a missing selection value alike for that to hold.
QString CombinarDosisConCeros(const QString& dosis, const QString& seleccion)
{
    const QStringList d = dosis.split(u';');
    const QStringList s = seleccion.split(u';');
    QString out;
    for (int i = 0; i < 28; ++i) {
        const bool cambia = i >= s.size() || s.at(i).trimmed() != QLatin1String("0");
        out += QString::number(cambia ? 0 : std::max(0, valorCelda(d, i))) + u';';
    }
    return out;
}

BlisterModWizard::BlisterModWizard(TDM& dm, int idRecarga)
    : m_dm(dm)
    , m_idRecarga(idRecarga)
    , m_idFinal(idRecarga)
{
}

// Runs the optional hook before a stage of trabajar. A std::exception thrown by it there ends the
// run like a failure of the stage itself, with the transaction rolled back.
void BlisterModWizard::paso(const char* nombre) const
{
    if (antesDePaso)
        antesDePaso(QLatin1String(nombre));
}

bool BlisterModWizard::abrir(QString* error)
{
    return leer(error);
}

bool BlisterModWizard::leer(QString* error)
{
    // The joined columns get their own prefixes so that they cannot clash with a column of
    // Recarga, whose whole list is selected. The left joins keep the load even when its patient or
    // users are gone.
    const std::vector<QVariantMap> r = m_dm.rows(
        QStringLiteral("SELECT ") + tableColumns(m_dm.mainDb(), QStringLiteral("Recarga"), QStringLiteral("R"))
            + QStringLiteral(", P.Nombre AS P_Nombre, P.IConInven AS P_IConInven, "
                             "UP.Nombre AS U_Preparador, UV.Nombre AS U_Validador FROM Recarga R "
                             "LEFT JOIN Paciente P ON P.idPaciente = R.idPaciente "
                             "LEFT JOIN Usuario UP ON UP.idUsuario = R.idUsuario "
                             "LEFT JOIN Usuario UV ON UV.idUsuario = R.IdValidador WHERE R.idRecarga = :r"),
        {{QStringLiteral("r"), m_idRecarga}});
    if (r.empty()) {
        if (error)
            *error = lng("WRN_RECARGA_NO_ENCONTRADA", "NO SE HA ENCONTRADO LA ROSSETA SOLICITADA");
        return false;
    }
    const QVariantMap& c = r.front();
    m_carga = c;
    m_idPaciente = colWiz(c, "idPaciente").toInt();
    m_inicio = dbToDate(colWiz(c, "FechaInicio"));
    m_fin = dbToDate(colWiz(c, "FechaFin"));
    m_entrega = dbToDate(colWiz(c, "FechaEntrega"));
    m_retornada = dbToDate(colWiz(c, "FechaRetornado")).isValid();
    m_toma = colWiz(c, "Toma").toInt();
    m_formaBlister = colWiz(c, "FormaBlister").toInt();
    const QVariant icon = colWiz(c, "P_IConInven");
    // Null or blank means that stock is kept for the patient; a value that reads as 0 turns it
    // off.
    m_gestionaStock = icon.isNull() || icon.toString().trimmed().isEmpty() || icon.toInt() != 0;
    m_nombrePaciente = colWiz(c, "P_Nombre").toString();
    m_preparador = colWiz(c, "U_Preparador").toString();
    m_validador = colWiz(c, "U_Validador").toString();
    m_lineas = lineasDe(m_dm.mainDb(), m_idRecarga);
    // Tested after the fields are filled, so a returned load is refused but its data can still be
    // shown.
    if (m_retornada) {
        if (error)
            *error = lng("ERR_CARGA_RETORNADA", "LA CARGA YA HA SIDO RETORNADA: NO SE PUEDE MODIFICAR");
        return false;
    }
    return true;
}

BlisterModWizard::Resultado BlisterModWizard::calcular(const QDate& desde, const QDate& hasta, QString* error)
{
    // Cleared before the reading, so that a load that cannot be read leaves no old pages for
    // aceptar to work with.
    m_paginas.clear();
    m_faltan.clear();
    // The pages are always the change from the load as stored now: after a
    // refused ACEPTAR the pharmacist may have recorded the pills already
    // moved, and pages against the load as first read would move them again.
    if (!leer(error))
        return Resultado::Fallo;
    // On a delivered load some cells may already have been taken, so the cells to change must be
    // chosen first.
    if (entregada() && !seleccionPedida())
        return Resultado::SinSeleccion;
    // The dates are held within the load's own days: for a load of 1 to 28 March, 25 February
    // becomes 1 March.
    m_desde = std::clamp(desde, m_inicio, m_fin);
    m_hasta = std::clamp(hasta, m_inicio, m_fin);
    m_paginas.clear();
    m_faltan.clear();
    return trabajar(false, error, nullptr);
}

BlisterModWizard::Aceptacion BlisterModWizard::aceptar(QString* error)
{
    if (m_paginas.empty()) {
        if (error)
            *error = lng("WRN_NO_HAY_CAMBIOS", "NO SE HAN DETECTADO CAMBIOS EN EL BLISTER");
        return Aceptacion::Fallo;
    }
    bool distinta = false;
    // The load is not read again here: trabajar compares the database with what calcular read, so
    // a change made in between stops the save. Missing medicines found on this second run come
    // back as Fallo, with the list in m_faltan.
    const Resultado r = trabajar(true, error, &distinta);
    if (distinta)
        return Aceptacion::Distinta;
    return r == Resultado::Paginas ? Aceptacion::Aceptada : Aceptacion::Fallo;
}

// Runs the whole replacement inside one transaction, for the trial as for the real save, so the
// pages shown come from the same deletion, planning and saving that ACEPTAR performs. Leaving
// before t.commit(), by return or by exception, undoes it all in the database; m_paginas and
// m_faltan are plain members and survive.
BlisterModWizard::Resultado BlisterModWizard::trabajar(bool aplicar, QString* error, bool* distinta)
{
    if (const QString motivo = MotivoNoAutorizado(m_dm.Usuario()); !motivo.isEmpty()) {
        if (error)
            *error = motivo;
        return Resultado::Fallo;
    }
    QSqlDatabase db = m_dm.mainDb();
    // With all 28 cells chosen the sum is 28 and a delivered load is rebuilt whole, like one not
    // yet delivered.
    const bool parcial = entregada() && SumaLista(m_seleccion, nullptr) != 28;
    try {
        Transaction t(db);
        paso("comprobar");
        const std::vector<QVariantMap> cab = m_dm.rows(QStringLiteral("SELECT ")
                                                           + tableColumns(db, QStringLiteral("Recarga"))
                                                           + QStringLiteral(" FROM Recarga WHERE idRecarga = :r"),
                                                       {{QStringLiteral("r"), m_idRecarga}});
        if (cab.empty())
            throw ParadaWizard{lng("WRN_RECARGA_NO_ENCONTRADA", "NO SE HA ENCONTRADO LA ROSSETA SOLICITADA")};
        if (dbToDate(colWiz(cab.front(), "FechaRetornado")).isValid())
            throw ParadaWizard{lng("ERR_CARGA_RETORNADA", "LA CARGA YA HA SIDO RETORNADA: NO SE PUEDE MODIFICAR")};
        // The header the new load takes over is the one read here: a delivery
        // or a number written on another workstation since the load was read
        // would otherwise be undone (and a delivery changes which cells may
        // be planned again).
        bool cabeceraIgual = true;
        for (const char* c : kCabeceraHeredada)
            cabeceraIgual = cabeceraIgual && mismoValor(colWiz(cab.front(), c), colWiz(m_carga, c));
        // Lines are compared whole, but of the header just the columns in kCabeceraHeredada, since
        // those are later written from m_carga.
        if (!cabeceraIgual || textoFilas(lineasDe(db, m_idRecarga)) != textoFilas(m_lineas))
            throw ParadaWizard{lng("ERR_CARGA_MODIFICADA_OTRO",
                                   "LA CARGA HA CAMBIADO MIENTRAS SE EDITABA. NO SE HA GUARDADO NINGUN CAMBIO")};
        // The patient's counter as it stands before this save moves it: a load
        // of the patient saved on another workstation meanwhile keeps its
        // number for the next one.
        const std::vector<QVariantMap> contador = m_dm.rows(
            QStringLiteral(
                "SELECT NumeroUltimaCargaRealizada AS P_Num, FechaUltimaCargaRealizada AS P_Fec FROM Paciente "
                "WHERE idPaciente = :p"),
            {{QStringLiteral("p"), m_idPaciente}});
        const int ultimoNumero = contador.empty() ? 0 : colWiz(contador.front(), "P_Num").toInt();
        const QVariant ultimaFecha = contador.empty() ? QVariant() : colWiz(contador.front(), "P_Fec");
        // The signatures the new load keeps, as they stand.
        const std::vector<QVariantMap> f = m_dm.rows(QStringLiteral("SELECT ")
                                                         + tableColumns(db, QStringLiteral("RecargaFirmas"))
                                                         + QStringLiteral(" FROM RecargaFirmas WHERE IDRecarga = :r"),
                                                     {{QStringLiteral("r"), m_idRecarga}});
        const QVariantMap firmas = f.empty() ? QVariantMap() : f.front();

        paso("borrar");
        // A line outside the blister gives back what it took (only with
        // iDesInvenNoSPD did it take anything): the deletion below keeps
        // such lines when it takes only some cells, and the new plan takes
        // their stock again.
        for (const QVariantMap& l : m_lineas)
            if (!siNoWiz(colWiz(l, "SPD")))
                DevolverMediInventario(m_dm, colWiz(l, "IDRECARGALINEA").toInt());
        QString e;
        const bool borrada = parcial ? BorrarCargaParcial(m_dm, m_idRecarga, m_seleccion, false, &e)
                                     : BorrarCarga(m_dm, m_idRecarga, &e);
        // Thrown as a std::exception, so the text reaches the user behind the general message that
        // the change was not saved, unlike a ParadaWizard, whose text is shown as it is.
        if (!borrada)
            throw std::runtime_error(e.toStdString());

        paso("planificar");
        // s is a copy, so the change to iCarporLote lasts for this run alone. The same copy goes
        // on to RecargaSave, which keeps planning and saving on equal settings.
        LoadSettings s = ajustes ? *ajustes : LoadSettings::fromPreferences();
        s.iCarporLote = 0;
        ActualizarInventario(m_dm, m_idPaciente, m_desde);
        TRecarga r;
        r.FormaBlister = m_formaBlister;
        r.idPaciente = m_idPaciente;
        // The planner's data is read after the deletion and within the same transaction, so it
        // sees the patient without the old load or its chosen cells.
        const PlanOutcome plan = PlanificarRecarga(r, LeerDatosPlanificacion(m_dm, m_idPaciente), m_desde, m_hasta,
                                                   m_toma, s);
        std::vector<MedicamentoFalta> faltan;
        // A treatment line the planner left out would show as pills to take
        // out of the blister: it is listed instead, and nothing goes on.
        for (const PlanProblem& p : plan.problems)
            faltan.push_back({p.idMedicamento, p.medicamento, p.reason});
        if (m_gestionaStock) {
            for (const TDosisPtr& d : r.Doses()) {
                if (!d->SPD && !d->toma5)
                    continue;
                QString estado;
                const QDate cad = QDate::fromString(d->Caducidad, QStringLiteral("dd/MM/yyyy"));
                // Stock has to last beyond the load's final day: if that is 28 March, an expiry of
                // 28 March is listed and one of 29 March is not. The tests below may replace this
                // text, so the last one that applies is the reason shown.
                if (cad.isValid() && cad < m_fin.addDays(1))
                    estado = lng("MSG_MedicamentoCaducado", "Caducado");
                if (d->Mode == dm_error)
                    estado = m_gestionaStock ? lng("MSG_MedicamentoInsuficiente", "Insuficiente")
                                             : lng("MSG_MedicamentoPendiente", "Pendiente");
                if (d->Mode == dm_error_spd)
                    estado = lng("MSG_MedicamentoSPDNodefinido", "SPD mal");
                if (!estado.isEmpty())
                    faltan.push_back({d->idMedicamento, d->ProductName, estado});
            }
        }
        if (!faltan.empty()) {
            m_faltan = std::move(faltan);
            return Resultado::Faltan; // rolled back
        }
        if (parcial) {
            // Only the cells chosen are planned again.
            for (int i = r.DosisCount() - 1; i >= 0; --i) {
                const TDosisPtr d = r.GetDosis(i);
                if (!d->SPD)
                    continue;
                d->LoadDosisFromString(CombinarDosis(d->strDosis, m_seleccion));
                if (d->TotalPills <= 0)
                    r.Delete(i);
            }
        }

        paso("guardar");
        LoadSaveOptions o;
        o.ajustes = &s;
        o.idPaciente = m_idPaciente;
        // The new load is saved with an id of its own; in a partial change the old rows are still
        // there beside it until the copy is done.
        const int nuevo = RecargaSave(m_dm, r, m_desde, m_hasta, false, &e, o);
        if (nuevo < 0)
            throw ParadaWizard{e};

        if (parcial) {
            paso("copiar");
            // Each old line keeps its own untouched cells, on its own lot.
            for (const QVariantMap& l : m_lineas) {
                if (!siNoWiz(colWiz(l, "SPD")))
                    continue;
                // With 2 pills in each of the 28 cells and the last 7 chosen, 42 of the 56 stay
                // and go into the new load as CANTIDAD. A line with all its pills in chosen cells
                // leaves nothing to copy.
                const QString quedan = CombinarDosisConCeros(colWiz(l, "DOSIS").toString(), m_seleccion);
                const int n = SumaLista(quedan, nullptr);
                if (n <= 0)
                    continue;
                // The deletion left the line with its untouched cells and
                // what it still holds of its stock row.
                const std::vector<QVariantMap> queda = m_dm.rows(
                    QStringLiteral("SELECT ") + tableColumns(m_dm.mainDb(), QStringLiteral("RecargaLinea"))
                        + QStringLiteral(" FROM RecargaLinea WHERE idRecargaLinea = :id"),
                    {{QStringLiteral("id"), colWiz(l, "IDRECARGALINEA")}});
                // Starts from the line as first read, so lot and other columns carry over. The old
                // key is removed so that the insert gives the copy a new one.
                QVariantMap v = l;
                v.remove(QStringLiteral("IDRECARGALINEA"));
                v.insert(QStringLiteral("IDRECARGA"), nuevo);
                v.insert(QStringLiteral("CANTIDAD"), double(n));
                v.insert(QStringLiteral("DOSIS"), quedan);
                // Taken from the trimmed line and not from l, which still states the stock for all
                // its cells; the part already given back would otherwise be counted twice.
                v.insert(QStringLiteral("STOCKTOMADO"),
                         queda.empty() ? 0.0 : StockTomadoLinea(queda.front()).toDouble());
                insertRow(db, DatabaseKind::Main, QStringLiteral("RecargaLinea"), v);
            }
            // Must wait until the loop above is done, as it reads the trimmed lines from the old
            // load.
            quitarCargaAntigua(db, m_idRecarga);
            // Worked out once the copied lines are in, so that the cells that kept their pills
            // count as in use too.
            updateRows(db, DatabaseKind::Main, QStringLiteral("Recarga"),
                       {{QStringLiteral("UsoAlveolo"), Get_TomasBlister(db, nuevo)}},
                       QStringLiteral("idRecarga = :rid"), {{QStringLiteral("rid"), nuevo}});
        }

        paso("diferencias");
        // The new side is read back from the database, so it holds both the planned lines and the
        // copied ones. For a delivered load the comparison keeps to the chosen cells.
        const std::vector<PaginaCambio> paginas = CalcularDiferencias(CantidadesPorCelda(m_lineas),
                                                                      CantidadesPorCelda(lineasDe(db, nuevo)),
                                                                      entregada() ? m_seleccion : QString());
        if (!aplicar) {
            LogWrite(QStringLiteral(": MOD: cambios calculados para la carga ") + QString::number(m_idRecarga)
                     + QStringLiteral(" y deshechos: nada queda guardado hasta ACEPTAR"));
            m_paginas = paginas;
            return paginas.empty() ? Resultado::SinCambios : Resultado::Paginas; // rolled back
        }
        // Stock or treatment may have changed since the trial. The pharmacist has then been shown
        // other pill movements than the ones about to be saved, so nothing is written and a new
        // calculation is asked for.
        if (paginas != m_paginas) {
            if (distinta)
                *distinta = true;
            throw ParadaWizard{lng("ERR_MODIFICACION_DISTINTA",
                                   "EL BLISTER HA CAMBIADO DESDE QUE SE CALCULO: VUELVA A PULSAR MODIFICAR BLISTER")};
        }

        paso("cabecera");
        QVariantMap h{{QStringLiteral("ImChange"), true}};
        // These columns were checked against the database at the start of the run, so m_carga is
        // up to date. The second list is not checked, which is why it comes from cab: a comment
        // written since calcular is kept.
        for (const char* c : kCabeceraHeredada)
            h.insert(QLatin1String(c), colWiz(m_carga, c));
        for (const char* c : kRegistroHeredado)
            h.insert(QLatin1String(c), colWiz(cab.front(), c));
        updateRows(db, DatabaseKind::Main, QStringLiteral("Recarga"), h, QStringLiteral("idRecarga = :rid"),
                   {{QStringLiteral("rid"), nuevo}});
        paso("version");
        // Comes after the header, because atarVersionWiz reads the FechaRealizado just written to
        // the new load.
        atarVersionWiz(m_dm, m_idPaciente, nuevo);
        paso("paciente");
        // Puts back the number and date read before the save, so that changing a blister does not
        // use up a load number.
        updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                   {{QStringLiteral("NumeroUltimaCargaRealizada"), ultimoNumero},
                    {QStringLiteral("FechaUltimaCargaRealizada"), ultimaFecha}},
                   QStringLiteral("idPaciente = :pid"), {{QStringLiteral("pid"), m_idPaciente}});
        paso("firmas");
        const QVariant prep = colWiz(firmas, "FirmaPreparacion");
        const QVariant ent = colWiz(firmas, "FirmaEntrega");
        // The new load's own signature row is removed first, so that it does not end up with two.
        // With neither signature present, whatever the save left is not touched.
        if (!prep.toString().isEmpty() || !ent.toString().isEmpty()) {
            runQuery(db, QStringLiteral("DELETE FROM RecargaFirmas WHERE IDRecarga = :r"),
                     {{QStringLiteral("r"), nuevo}});
            insertRow(db, DatabaseKind::Main, QStringLiteral("RecargaFirmas"),
                      {{QStringLiteral("IDRecarga"), nuevo},
                       {QStringLiteral("FirmaPreparacion"), prep},
                       {QStringLiteral("FirmaEntrega"), ent}});
        }
        paso("lopd");
        TLOPD(0).Registrar_lopd(m_dm.Usuario() ? m_dm.Usuario()->Usuario : QString(),
                                lng("CAPTION_LOPD_MOD_CARGA", "MANUPULACION DE CARGAS"), eAceptado, eEdit,
                                QString::number(m_idPaciente));
        paso("commit");
        t.commit();
        LogWrite(QStringLiteral(": MOD: carga ") + QString::number(m_idRecarga) + QStringLiteral(" sustituida por ")
                 + QString::number(nuevo));
        // Set after the commit, so a failed save leaves m_idFinal on the load that still exists.
        m_idFinal = nuevo;
        return Resultado::Paginas;
    } catch (const ParadaWizard& p) {
        LogWrite(QStringLiteral(": MOD: ") + p.texto);
        if (error)
            *error = p.texto;
        return Resultado::Fallo;
    } catch (const std::exception& ex) {
        LogWrite(QStringLiteral(": ERROR: MOD: ") + QString::fromUtf8(ex.what()));
        if (error)
            *error = lng("ERR_MODIFICACION_NO_GUARDADA", "NO SE HA PODIDO GUARDAR LA MODIFICACION")
                + QStringLiteral(": ") + QString::fromUtf8(ex.what());
        return Resultado::Fallo;
    }
}

} // namespace qorv
