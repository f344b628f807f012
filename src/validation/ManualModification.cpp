/*
 * Edits the lines of a stored load by hand. LeerCopiaCarga reads the load into a copy that keeps
 * each line's stored row beside its editable fields; the editor changes the copy, with
 * ComprobarStockLinea telling whether a dose fits the stock. GuardarModificacionManual then
 * compares the stored rows with the database and, in one transaction, moves stock and treatment
 * counters by the difference between stored and edited tablets, writes the lines and withdraws an
 * earlier validation. The tablet counts of LineaEdicion are the shared basis of the check and the
 * save, so both must go on using them.
 */
#include "validation/ManualModification.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "catalogue/MedicationStore.h"
#include "data/DataModule.h"
#include "data/LoadExport.h"
#include "data/LoadPlanning.h"
#include "data/LoadPlanningTypes.h"
#include "data/LoadReadRows.h"
#include "data/Lopd.h"
#include "data/PatientStock.h"
#include "data/Records.h"
#include "rules/SharedUtils.h"
#include "validation/LoadValidation.h"

#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>

namespace qorv {

namespace {

QVariant colManual(const QVariantMap& row, const char* name)
{
    return rowValue(row, QLatin1String(name));
}

bool siNoManual(const QVariant& v)
{
    return !v.isNull() && v.toInt() != 0;
}

// A refusal the pharmacist is told about; the transaction rolls back.
struct RechazoManual {
    // The text shown to the user as it stands. The type does not derive from std::exception, so
    // the save catches it separately and returns Refused instead of Failed.
    QString texto;
};

void pasoManual(const ManualSaveOptions& o, const char* nombre)
{
    if (o.antesDePaso)
        o.antesDePaso(QLatin1String(nombre));
}

QString txtCargaCambiada()
{
    return Lng(QStringLiteral("ERR_CARGA_MODIFICADA_OTRO"),
               QStringLiteral("LA CARGA HA CAMBIADO MIENTRAS SE EDITABA. NO SE HA GUARDADO NINGUN CAMBIO"));
}

// The stored columns a copy compares to see whether someone else changed a
// line in the meantime.
bool mismaFila(const QVariantMap& antes, const QVariantMap& ahora)
{
    // Compares each column of the row as first read; a column present only in the new row is
    // ignored. Null and empty text count as different, so a column that went from null to empty is
    // a change.
    for (auto it = antes.cbegin(); it != antes.cend(); ++it) {
        const QVariant a = it.value();
        const QVariant b = rowValue(ahora, it.key());
        if (a.isNull() != b.isNull() || a.toString() != b.toString())
            return false;
    }
    return true;
}

// The treatment line's counter follows the tablets of its blistered lines,
// as the save and the deletion of a load move it (only for a patient whose
// stock is kept).
void moverContadorTratamiento(QSqlDatabase db, int idPaciente, int idMedicamento, const Fraction& cambio)
{
    // A positive cambio puts tablets back on the counter and a negative one takes them off.
    if (cambio.isZero())
        return;
    // When a medication has several treatment lines, the one with the lowest id carries the
    // counter. Taking and giving back must pick the same line, so the order matters.
    QSqlQuery s = runQuery(db,
                           QStringLiteral("SELECT id, Cantidad FROM SPD WHERE idPaciente = :p AND idMedicamento = :m "
                                          "ORDER BY id LIMIT 1"),
                           {{QStringLiteral("p"), idPaciente}, {QStringLiteral("m"), idMedicamento}});
    // A medication without a treatment line has no counter to move, and the save goes on without
    // it.
    if (!s.next())
        return;
    const int id = s.value(0).toInt();
    const Fraction nueva = unidadesExactas(s.value(1).toDouble()) + cambio;
    // Closes the read before the update on the same table through the same connection.
    s.finish();
    runQuery(db, QStringLiteral("UPDATE SPD SET Cantidad = :c WHERE id = :id"),
             {{QStringLiteral("c"), nueva.toDouble()}, {QStringLiteral("id"), id}});
}

// Takes `cantidad` tablets from stock row `idInventario`; refused when the
// row is gone or holds less. An emptied row is deleted, as a load's save
// does.
void tomarDeStock(QSqlDatabase db, int idInventario, const Fraction& cantidad)
{
    QSqlQuery s = runQuery(db, QStringLiteral("SELECT CantidadRestante FROM Inventario WHERE idInventario = :id"),
                           {{QStringLiteral("id"), idInventario}});
    // A missing row counts as holding nothing. That is a normal state, since an emptied row is
    // deleted.
    const Fraction queda = s.next() ? unidadesExactas(s.value(0).toDouble()) : Fraction(0);
    s.finish();
    // The throw leaves the whole save, so lines handled before this one are undone with it.
    if (queda < cantidad)
        throw RechazoManual{TextoStockInsuficiente()};
    // With 10 tablets left, taking 4 leaves 6 in the row, while taking 10 deletes it. The amounts
    // are exact fractions, so this equality also holds for halves and thirds.
    if (queda == cantidad)
        runQuery(db, QStringLiteral("DELETE FROM Inventario WHERE idInventario = :id"),
                 {{QStringLiteral("id"), idInventario}});
    else
        runQuery(db, QStringLiteral("UPDATE Inventario SET CantidadRestante = :c WHERE idInventario = :id"),
                 {{QStringLiteral("c"), (queda - cantidad).toDouble()}, {QStringLiteral("id"), idInventario}});
}

// The catalogue name of an added line: its name without portion prefixes.
QString nombreCatalogo(const QString& medicamento)
{
    static const QRegularExpression prefijos(QStringLiteral("\\((1/2|1/4|1/8|1/3)\\)"),
                                             QRegularExpression::CaseInsensitiveOption);
    // For example, (1/2)IBUPROFENO 600 becomes IBUPROFENO 600, so the catalogue gets the whole
    // medicine and not a portion of it.
    QString n = medicamento;
    n.remove(prefijos);
    return n.trimmed();
}

// The column values shared by the insert of an added line and the update of a kept one. IDRECARGA
// is left out, and the insert adds it itself.
QVariantMap valoresLinea(const LineaEdicion& l)
{
    // CANTIDAD of a blister line is the sum of its cells, not tablets, while StockTomado is in
    // tablets: a sum of 14 with a portion of 1/2 and a stock row gives CANTIDAD 14 and StockTomado
    // 7. Outside the blister CANTIDAD holds the tablets. Both flags and the dose are written in
    // normal form.
    return {
        {QStringLiteral("IDMEDICAMENTO"), l.idMedicamento},
        {QStringLiteral("CANTIDAD"),
         l.spd ? double(std::max(0, SumaLista(DosisNormalizada(l.Dosis), nullptr))) : l.pastillas().toDouble()},
        {QStringLiteral("StockTomado"), l.pastillasDeStock().toDouble()},
        {QStringLiteral("DOSIS"), DosisNormalizada(l.Dosis)},
        {QStringLiteral("LOTE"), l.lote},
        {QStringLiteral("NSERIE"), l.NSerie},
        {QStringLiteral("CADUCIDAD"), l.Caducidad},
        {QStringLiteral("SPD"), l.spd},
        {QStringLiteral("TOMA5"), l.Toma5},
        {QStringLiteral("MEDICAMENTO"), l.Medicamento},
        {QStringLiteral("DESCRIPCION"), l.Descripcion},
        {QStringLiteral("POSOLOGIA"), l.Posologia},
        {QStringLiteral("FCADUCIDAD"), l.FCaducidad},
        {QStringLiteral("IDMEDICAMENTOR"), l.IdMedicamentoR},
        {QStringLiteral("IDINVENTARIO"), l.idInventario},
        {QStringLiteral("HORASTOMA"), l.HorasToma},
        {QStringLiteral("ImChange"), true},
    };
}

// The tablets of a stored line that came from its stock row.
Fraction pastillasStockGuardadas(const QVariantMap& g)
{
    // An added line has no stored row and so took nothing yet; without this test its first tablets
    // would not count as a difference.
    return g.isEmpty() ? Fraction(0) : StockTomadoLinea(g);
}

} // namespace

// The same form DosisNormalizada gives for a dose without any units: 28 cells, each followed by a
// semicolon.
QString DosisVacia()
{
    return QStringLiteral("0;").repeated(28);
}

Fraction LineaEdicion::porcion() const
{
    // Worked out from the name on each call, so a changed Medicamento changes the tablet counts
    // too.
    return CalcPorcion_toma(Medicamento);
}

Fraction LineaEdicion::pastillasBlister() const
{
    if (!spd || accion == Borrar)
        return Fraction(0);
    // The sum of the cells times the portion: a sum of 6 with a portion of 1/2 is 3 tablets. A
    // negative sum counts as 0.
    return Fraction(std::max(0, SumaLista(DosisNormalizada(Dosis), nullptr))) * porcion();
}

// The tablets the line stands for, wherever they are. The save moves the treatment counter by this
// amount, while stock follows pastillasDeStock, which may differ from it.
Fraction LineaEdicion::pastillas() const
{
    if (accion == Borrar)
        return Fraction(0);
    if (spd)
        return pastillasBlister();
    // Outside the blister the line keeps the tablets it stood for when
    // stored (taken out of the blister they are still the patient's).
    return guardada.isEmpty() ? unidadesExactas(std::max(0.0, Cantidad)) : PastillasLinea(guardada);
}

Fraction LineaEdicion::pastillasDeStock() const
{
    // A line without a stock row takes nothing from stock, and a deleted one gives back what it
    // had taken, since its new amount is 0.
    if (accion == Borrar || idInventario <= 0)
        return Fraction(0);
    if (spd)
        return pastillasBlister();
    // A line outside the blister keeps what it took: it took its stock only
    // with iDesInvenNoSPD, which only the stored line knows.
    return pastillasStockGuardadas(guardada);
}

LineaEdicion* CopiaCarga::linea(int clave)
{
    // The pointer leads into the copy itself, so changes made through it are part of what will be
    // saved.
    for (LineaEdicion& l : lineas)
        if (l.clave == clave)
            return &l;
    return nullptr;
}

const LineaEdicion* CopiaCarga::linea(int clave) const
{
    // The cast only reuses the search above, which changes nothing; the result is const again for
    // the caller.
    return const_cast<CopiaCarga*>(this)->linea(clave);
}

// Returns the key by which the editor finds the new line, as it has no database id before the
// save.
int CopiaCarga::anadir(LineaEdicion l)
{
    int menor = 0;
    for (const LineaEdicion& x : lineas)
        menor = std::min(menor, x.clave);
    // New keys run downwards from -1: with no added line the lowest key is taken as 0 and the line
    // gets -1, the next one -2. They stay apart from stored lines, whose key is their positive id.
    l.clave = menor - 1;
    l.IdRecargaLinea = 0;
    l.IDRecarga = idRecarga;
    l.accion = LineaEdicion::Anadir;
    // The empty stored row marks the line as new for the tablet counts and for LineaCambiada, even
    // if it was made by copying a stored line.
    l.guardada.clear();
    lineas.push_back(std::move(l));
    return lineas.back().clave;
}

// Returns nullopt only when the load's row does not exist. The patient is joined with a LEFT JOIN,
// so a load whose patient row is gone can still be read.
std::optional<CopiaCarga> LeerCopiaCarga(TDM& dm, int idRecarga)
{
    const std::vector<QVariantMap> carga = dm.rows(
        QStringLiteral("SELECT R.idPaciente, R.FechaRetornado, R.idTipoBlister, R.Toma, P.IConInven FROM Recarga R "
                       "LEFT JOIN Paciente P ON P.idPaciente = R.idPaciente WHERE R.idRecarga = :r"),
        {{QStringLiteral("r"), idRecarga}});
    if (carga.empty())
        return std::nullopt;
    CopiaCarga c;
    c.idRecarga = idRecarga;
    c.idPaciente = colManual(carga.front(), "idPaciente").toInt();
    const QVariant icon = colManual(carga.front(), "IConInven");
    // A null or blank value counts as stock being kept; only a value that reads as 0 turns the
    // treatment counter off.
    c.gestionaStock = icon.isNull() || icon.toString().trimmed().isEmpty() || icon.toInt() != 0;
    c.retornada = dbToDate(colManual(carga.front(), "FechaRetornado")).isValid();
    c.dispositivo = colManual(carga.front(), "idTipoBlister").toInt() == 1
        || colManual(carga.front(), "Toma").toInt() != 0;
    // Holds what is left in each stock row now, with the tablets of this load already taken out.
    // ComprobarStockLinea relies on that when it compares only the extra tablets.
    for (const QVariantMap& s :
         dm.rows(QStringLiteral("SELECT idInventario, CantidadRestante FROM Inventario WHERE idPaciente = :p"),
                 {{QStringLiteral("p"), c.idPaciente}}))
        c.stock[colManual(s, "idInventario").toInt()] = colManual(s, "CantidadRestante").toDouble();

    for (const QVariantMap& r :
         dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("RecargaLinea"))
                     + QStringLiteral(" FROM RecargaLinea WHERE IDRECARGA = :r ORDER BY idRecargaLinea"),
                 {{QStringLiteral("r"), idRecarga}})) {
        LineaEdicion l;
        l.IdRecargaLinea = colManual(r, "idRecargaLinea").toInt();
        // A stored line is known in the editor by its database id, which keeps its key apart from
        // the negative ones of added lines.
        l.clave = l.IdRecargaLinea;
        l.IDRecarga = idRecarga;
        l.idMedicamento = colManual(r, "IDMEDICAMENTO").toInt();
        l.Cantidad = colManual(r, "CANTIDAD").toDouble();
        l.Dosis = colManual(r, "DOSIS").toString();
        l.lote = colManual(r, "LOTE").toString();
        l.NSerie = colManual(r, "NSERIE").toString();
        l.Caducidad = colManual(r, "CADUCIDAD");
        l.spd = siNoManual(colManual(r, "SPD"));
        l.Toma5 = siNoManual(colManual(r, "TOMA5"));
        l.Medicamento = colManual(r, "MEDICAMENTO").toString();
        l.Descripcion = colManual(r, "DESCRIPCION").toString();
        l.Posologia = colManual(r, "POSOLOGIA").toString();
        l.FCaducidad = colManual(r, "FCADUCIDAD").toString();
        l.IdMedicamentoR = colManual(r, "IDMEDICAMENTOR").toInt();
        l.idInventario = colManual(r, "IDINVENTARIO").toInt();
        l.HorasToma = colManual(r, "HORASTOMA").toString();
        // Gives the editor a full grid of cells. It does not count as a change, because
        // LineaCambiada normalizes both doses before comparing them.
        if (!l.spd && l.Dosis.trimmed().isEmpty())
            l.Dosis = DosisVacia();
        l.IDMedicamentoP = l.IdMedicamentoR;
        const std::vector<QVariantMap> cat = dm.rows(
            QStringLiteral("SELECT Medicamento, Descripcion FROM Medicamento WHERE idMedicamento = :m"),
            {{QStringLiteral("m"), l.IDMedicamentoP}});
        // When the catalogue has no such medication, the name and description stored in the line
        // are shown instead.
        l.MedicamentoP = cat.empty() ? l.Medicamento + u' ' + l.Descripcion
                                     : colManual(cat.front(), "Medicamento").toString() + u' '
                + colManual(cat.front(), "Descripcion").toString();
        // The untouched row is the reference for everything later: what changed, how many tablets
        // were taken, and whether somebody else altered the line. Editing code must leave it
        // alone.
        l.guardada = r;
        c.lineas.push_back(std::move(l));
    }
    return c;
}

// An empty cell is valid and means 0, and 07 gives 7. Signs, decimals and three digits are
// refused, so the range is 0 to 99. On a refusal valor is left as it was.
bool CeldaValida(const QString& texto, int* valor)
{
    const QString t = texto.trimmed();
    int v = 0;
    if (!t.isEmpty()) {
        static const QRegularExpression digitos(QStringLiteral("^[0-9]{1,2}$"));
        if (!digitos.match(t).hasMatch())
            return false;
        v = t.toInt();
    }
    if (valor)
        *valor = v;
    return true;
}

// Returns exactly 28 cells whatever comes in: missing, empty or unreadable ones become 0 and
// further ones are dropped. For example, 1;;x gives 1;0;0; and then 25 more zeros. Two doses can
// therefore be compared as plain text.
QString DosisNormalizada(const QString& dosis)
{
    QStringList partes = dosis.split(u';');
    QString out;
    for (int i = 0; i < 28; ++i) {
        bool ok = false;
        const int v = i < partes.size() ? partes.at(i).trimmed().toInt(&ok) : 0;
        out += QString::number(ok ? v : 0) + u';';
    }
    return out;
}

// An added or deleted line counts as changed in itself. For a kept one only the dose, the
// description, the posology and the two flags are compared; a difference in another field alone
// does not make the save write the line.
bool LineaCambiada(const LineaEdicion& l)
{
    if (l.accion != LineaEdicion::Mantener || l.guardada.isEmpty())
        return true;
    const QVariantMap& g = l.guardada;
    return DosisNormalizada(colManual(g, "DOSIS").toString()) != DosisNormalizada(l.Dosis)
        || colManual(g, "DESCRIPCION").toString() != l.Descripcion
        || colManual(g, "POSOLOGIA").toString() != l.Posologia || siNoManual(colManual(g, "SPD")) != l.spd
        || siNoManual(colManual(g, "TOMA5")) != l.Toma5;
}

QString TextoStockInsuficiente()
{
    return QStringLiteral("SE HAN INTRODUCIDO EN EL BLISTER MAS PASTILLAS QUE EN EL INVENTARIO");
}

// Tells whether a proposed dose fits, without changing the copy. Several lines can share a stock
// row, so the sums run over all of them: with 5 tablets left, lines that held 14 and would now
// hold 18 need 4 and fit, while 20 would need 6 and not fit. A line without a stock row returns at
// once with no limit.
StockCheck ComprobarStockLinea(const CopiaCarga& copia, int clave, const QString& dosis, bool spd)
{
    StockCheck r;
    const LineaEdicion* linea = copia.linea(clave);
    if (!linea || linea->idInventario <= 0)
        return r;
    r.conLimite = true;
    const auto it = copia.stock.find(linea->idInventario);
    // A stock row missing from the copy has nothing left, as emptied rows are deleted.
    r.disponible = it == copia.stock.end() ? Fraction(0) : unidadesExactas(it->second);
    Fraction ahora, antes;
    for (const LineaEdicion& l : copia.lineas) {
        if (l.idInventario != linea->idInventario)
            continue;
        if (l.clave == clave) {
            // The proposal is tried on a copy of the line, so that the tablets are counted by the
            // same method the save uses.
            LineaEdicion nueva = l;
            nueva.Dosis = dosis;
            nueva.spd = spd;
            ahora = ahora + nueva.pastillasDeStock();
        } else {
            ahora = ahora + l.pastillasDeStock();
        }
        // Deleted lines are counted here as well but add nothing to ahora, so their tablets become
        // available to the others.
        antes = antes + pastillasStockGuardadas(l.guardada);
    }
    // Negative when tablets would go back, which fits whatever the row holds.
    r.necesario = ahora - antes;
    r.cabe = !(r.disponible < r.necesario);
    return r;
}

// Checks everything first, then moves stock and counters, then writes the lines, and last the
// load, its validation and the log. It relies on the stored rows in the copy still matching the
// database, since all the amounts moved are differences from them. mensaje is set on each way out
// and is empty on success or when nothing changed.
ManualSaveOutcome GuardarModificacionManual(TDM& dm, const CopiaCarga& copia, QString* mensaje,
                                            const ManualSaveOptions& o)
{
    auto decir = [&](const QString& t) {
        if (mensaje)
            *mensaje = t;
    };
    // The screen checks the profile before opening the editor; a save on
    // another path is held to the same rule.
    if (const QString motivo = MotivoNoAutorizado(dm.Usuario()); !motivo.isEmpty()) {
        decir(motivo);
        return ManualSaveOutcome::Refused;
    }
    QSqlDatabase db = dm.mainDb();
    const QString usuario = dm.Usuario() ? dm.Usuario()->Usuario : QString();
    try {
        // Opened before the first read, so that the checks and the writes that depend on them
        // belong to one transaction.
        Transaction t(db);
        pasoManual(o, "comprobar");
        QSqlQuery qc = runQuery(
            db,
            QStringLiteral("SELECT R.idPaciente, R.FechaRetornado, R.FechaValidado, U.Nombre, R.IdValidador "
                           "FROM Recarga R LEFT JOIN Usuario U ON U.idUsuario = R.IdValidador "
                           "WHERE R.idRecarga = :r"),
            {{QStringLiteral("r"), copia.idRecarga}});
        if (!qc.next())
            throw RechazoManual{Lng(QStringLiteral("WRN_RECARGA_NO_ENCONTRADA"),
                                    QStringLiteral("NO SE HA ENCONTRADO LA ROSSETA SOLICITADA"))};
        const int idPaciente = qc.value(0).toInt();
        const bool retornada = dbToDate(qc.value(1)).isValid();
        const QDateTime validado = dbToDateTime(qc.value(2));
        // If the user's name is not found, the validator's id goes into the log text instead.
        const QString validador = qc.value(3).isNull() ? qc.value(4).toString() : qc.value(3).toString();
        qc.finish();
        if (retornada)
            throw RechazoManual{Lng(QStringLiteral("ERR_CARGA_RETORNADA"),
                                    QStringLiteral("LA CARGA YA HA SIDO RETORNADA: NO SE PUEDE MODIFICAR"))};
        if (idPaciente != copia.idPaciente)
            throw RechazoManual{txtCargaCambiada()};

        // Every stored line the copy keeps or deletes must still be as it was read.
        std::vector<const LineaEdicion*> cambiadas;
        for (const LineaEdicion& l : copia.lineas) {
            // An added line has no stored row to compare, so it goes straight to the test for
            // changes.
            if (l.accion != LineaEdicion::Anadir) {
                QSqlQuery q = runQuery(
                    db,
                    QStringLiteral("SELECT ") + tableColumns(db, QStringLiteral("RecargaLinea"))
                        + QStringLiteral(" FROM RecargaLinea WHERE idRecargaLinea = :id AND IDRECARGA = :r"),
                    {{QStringLiteral("id"), l.IdRecargaLinea}, {QStringLiteral("r"), copia.idRecarga}});
                // The line was deleted elsewhere, or no longer belongs to this load.
                if (!q.next())
                    throw RechazoManual{txtCargaCambiada()};
                const QVariantMap ahora = filaConsulta(q, ColumnCase::Mayusculas);
                q.finish();
                if (!mismaFila(l.guardada, ahora))
                    throw RechazoManual{txtCargaCambiada()};
            }
            if (LineaCambiada(l))
                cambiadas.push_back(&l);
        }
        // Leaves before the first write, so a save without edits does not withdraw the validation
        // or add log rows.
        if (cambiadas.empty()) {
            decir(QString());
            return ManualSaveOutcome::NothingChanged;
        }

        // Pills going back first, so that a row emptied earlier takes them
        // before another line of it takes more.
        auto cambio = [](const LineaEdicion& l) {
            // Negative when the line gives tablets back. Sorted ascending, a line with -4 comes
            // before one with +3, so the three can come from the four just returned to the same
            // row.
            const Fraction antes = pastillasStockGuardadas(l.guardada);
            return l.pastillasDeStock() - antes;
        };
        std::vector<const LineaEdicion*> orden = cambiadas;
        std::stable_sort(orden.begin(), orden.end(),
                         [&](const LineaEdicion* a, const LineaEdicion* b) { return cambio(*a) < cambio(*b); });
        // Stock goes before the lines because giving tablets back is done by the id of the stored
        // line, which the next loop may delete or rewrite.
        for (const LineaEdicion* pl : orden) {
            const LineaEdicion& l = *pl;
            pasoManual(o, "stock");
            const Fraction antesStock = pastillasStockGuardadas(l.guardada);
            const Fraction ahoraStock = l.pastillasDeStock();
            // Only the difference moves: from 14 to 10 tablets gives back 4, from 10 to 14 takes 4
            // more, and equal amounts leave the stock row alone.
            if (antesStock > ahoraStock)
                DevolverMediInventario(dm, l.IdRecargaLinea, antesStock - ahoraStock);
            else if (ahoraStock > antesStock)
                tomarDeStock(db, l.idInventario, ahoraStock - antesStock);
            if (copia.gestionaStock) {
                // The save lowered the counter by what each line stands for,
                // in the blister or outside it.
                const Fraction antes = l.guardada.isEmpty() ? Fraction(0) : PastillasLinea(l.guardada);
                // With another medication a single difference would land on the wrong counter, so
                // the old one gets all its tablets back and the new one pays for all of its own.
                if (!l.guardada.isEmpty() && colManual(l.guardada, "IDMEDICAMENTO").toInt() != l.idMedicamento) {
                    moverContadorTratamiento(db, idPaciente, colManual(l.guardada, "IDMEDICAMENTO").toInt(), antes);
                    moverContadorTratamiento(db, idPaciente, l.idMedicamento, Fraction(0) - l.pastillas());
                } else {
                    // Going from 14 tablets to 10 raises the counter by 4. For an added line antes
                    // is 0, so the full amount comes off.
                    moverContadorTratamiento(db, idPaciente, l.idMedicamento, antes - l.pastillas());
                }
            }
        }

        // The copy's own order is used here, so added lines get stored in the order in which they
        // were added.
        for (const LineaEdicion* pl : cambiadas) {
            const LineaEdicion& l = *pl;
            pasoManual(o, "linea");
            if (l.accion == LineaEdicion::Borrar) {
                runQuery(db, QStringLiteral("DELETE FROM RecargaLinea WHERE idRecargaLinea = :id"),
                         {{QStringLiteral("id"), l.IdRecargaLinea}});
            } else if (l.accion == LineaEdicion::Anadir) {
                pasoManual(o, "catalogo");
                MedicationStore catalogo(db);
                // A medication the catalogue does not know gets a minimal entry marked as manual,
                // inside the same transaction, so a failed save does not leave it behind.
                if (!catalogo.exists(l.idMedicamento)) {
                    MedicationRecord m;
                    m.idMedicamento = l.idMedicamento;
                    m.Medicamento = nombreCatalogo(l.Medicamento);
                    m.SPD = true;
                    m.iManual = 1;
                    catalogo.insert(m);
                }
                QVariantMap v = valoresLinea(l);
                v.insert(QStringLiteral("IDRECARGA"), copia.idRecarga);
                insertRow(db, DatabaseKind::Main, QStringLiteral("RecargaLinea"), v);
            } else {
                updateRows(db, DatabaseKind::Main, QStringLiteral("RecargaLinea"), valoresLinea(l),
                           QStringLiteral("idRecargaLinea = :lid"), {{QStringLiteral("lid"), l.IdRecargaLinea}});
            }
        }

        pasoManual(o, "carga");
        // UsoAlveolo is worked out from the load's id after the lines have been written, so the
        // call belongs behind the loop above.
        updateRows(
            db, DatabaseKind::Main, QStringLiteral("Recarga"),
            {{QStringLiteral("ImChange"), true}, {QStringLiteral("UsoAlveolo"), Get_TomasBlister(db, copia.idRecarga)}},
            QStringLiteral("idRecarga = :rid"), {{QStringLiteral("rid"), copia.idRecarga}});

        // The validation was of the load as it was: it must be made again.
        pasoManual(o, "validacion");
        TLOPD lopd(0);
        const QString ref = QString::number(idPaciente);
        if (validado.isValid()) {
            updateRows(db, DatabaseKind::Main, QStringLiteral("Recarga"),
                       {{QStringLiteral("IdValidador"), QVariant()}, {QStringLiteral("FechaValidado"), QVariant()}},
                       QStringLiteral("idRecarga = :rid"), {{QStringLiteral("rid"), copia.idRecarga}});
            // Clears only the validation's signature; the other signatures in the row stay. A load
            // without a signatures row is simply not touched.
            updateRows(db, DatabaseKind::Main, QStringLiteral("RecargaFirmas"),
                       {{QStringLiteral("FirmaValidacion"), QVariant()}}, QStringLiteral("IDRecarga = :rid"),
                       {{QStringLiteral("rid"), copia.idRecarga}});
            // Once the fields are cleared, this row keeps who had validated the load and when.
            lopd.Registrar_lopd(
                usuario,
                Lng(QStringLiteral("CAPTION_LOPD_VAL_CARGA_ANTERIOR"), QStringLiteral("VALIDACION ANTERIOR"))
                    + QStringLiteral(": ") + validador + u' '
                    + validado.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")),
                eAceptado, eEdit, ref);
        }
        // One log row for each changed line, so three edited lines leave three rows for the
        // patient.
        for (size_t i = 0; i < cambiadas.size(); ++i) {
            pasoManual(o, "lopd");
            lopd.Registrar_lopd(usuario,
                                Lng(QStringLiteral("CAPTION_LOPD_MOD_CARGA"), QStringLiteral("MANUPULACION DE CARGAS")),
                                eAceptado, eEdit, ref);
        }
        pasoManual(o, "commit");
        t.commit();
        LogWrite(QStringLiteral(": VAL: Carga modificada a mano ") + QString::number(copia.idRecarga)
                 + QStringLiteral(", lineas ") + QString::number(cambiadas.size()));
        decir(QString());
        return ManualSaveOutcome::Saved;
    } catch (const RechazoManual& r) {
        // Refusals are expected cases: the text goes to the user without the caption for a failed
        // save, and the transaction has ended without a commit.
        LogWrite(QStringLiteral(": VAL: modificacion rechazada: ") + r.texto);
        decir(r.texto);
        return ManualSaveOutcome::Refused;
    } catch (const std::exception& e) {
        LogWrite(QStringLiteral(": ERROR: VAL: modificacion manual: ") + QString::fromUtf8(e.what()));
        decir(Lng(QStringLiteral("ERR_MODIFICACION_NO_GUARDADA"),
                  QStringLiteral("NO SE HA PODIDO GUARDAR LA MODIFICACION"))
              + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        // The copy itself was not changed by the attempt, so the caller still holds the user's
        // edits.
        return ManualSaveOutcome::Failed;
    }
}

} // namespace qorv
