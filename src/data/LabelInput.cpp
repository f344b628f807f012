/*
 * Turns the stored lines of a load into the in-memory tables that labels are printed from, and
 * turns planned doses into such lines. LoadRecargasETI sorts the lines into blistered and other
 * rows and numbers the blistered lots in cdsInventario. LoadRecargasETIDet then spreads each
 * blistered line over 28 cell tables, and LoadRecargasETIDetToma5 gathers the fifth take in one
 * table. Both look up the lot numbers, so LoadRecargasETI has to run first for them to be found.
 * The expiry text is part of that lookup and must be built the same way on both sides.
 */
#include "data/LabelInput.h"

#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/CalcFields.h"
#include "data/DataModule.h"
#include "data/LoadPlanningTypes.h"
#include "data/LoadReadRows.h"
#include "data/PatientStock.h"
#include "machine/Dosis.h"
#include "rules/SharedUtils.h"
#include "rules/WeekPattern.h"

#include <QSqlQuery>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

namespace qorv {
namespace {

// Rows read with ColumnCase::Minusculas have lower-case keys, so the name is lowered before the
// lookup and callers may write it in any case. A missing column reads as an empty text here, a
// null in v and false in b.
QString s(const QVariantMap& m, const char* k)
{
    return m.value(QString::fromLatin1(k).toLower()).toString();
}
QVariant v(const QVariantMap& m, const char* k)
{
    return m.value(QString::fromLatin1(k).toLower());
}
// Any nonzero number counts as set, which matters because some flags are stored as -1 for true.
bool b(const QVariantMap& m, const char* k)
{
    return m.value(QString::fromLatin1(k).toLower()).toInt() != 0;
}

// The catalogue columns the label tables show, by position.
enum CatalogueColumn {
    // The order is that of the SELECT in CatalogueLookup::buscar, which fills the array by
    // position. A column added or moved here has to be added or moved there too.
    cMedicamento,
    cDescripcion,
    cDescUsuario,
    cIManual,
    cComprimido,
    cForma,
    cColor,
    cTextPastilla,
    cDefinido,
    cSPD,
    cDescNoSPD,
    // Counts the columns above and sizes the array, so it has to stay last.
    kCatalogueColumns
};
using CatalogueRow = std::array<QVariant, kCatalogueColumns>;

// Catalogue rows looked up while one load is read: only the columns the
// tables show, through one statement prepared once. Kept for one load only,
// so a label always shows the catalogue as it is when it is printed.
class CatalogueLookup {
public:
    explicit CatalogueLookup(QSqlDatabase db)
        : m_db(std::move(db))
    {
    }
    // Returns null for a null id and for an id the catalogue lacks. The pointer belongs to the
    // cache and holds for as long as this object lives.
    const CatalogueRow* buscar(const QVariant& id)
    {
        if (id.isNull())
            return nullptr;
        const int key = id.toInt();
        auto it = m_cache.find(key);
        if (it == m_cache.end()) {
            QSqlQuery& q = runCachedStatement(m_db,
                                              QStringLiteral("SELECT Medicamento, Descripcion, DescUsuario, iManual, "
                                                             "Comprimido, Forma, Color, TextPastilla, Definido, SPD, "
                                                             "DescNoSPD FROM Medicamento WHERE idMedicamento = :m"),
                                              {{QStringLiteral("m"), key}});
            // Stays empty when no row comes back. The empty entry is cached as well, so a missing
            // medication is queried once and not again for every line that names it.
            std::optional<CatalogueRow> row;
            if (q.next()) {
                row.emplace();
                for (int c = 0; c < kCatalogueColumns; ++c)
                    (*row)[size_t(c)] = q.value(c);
            }
            it = m_cache.emplace(key, std::move(row)).first;
            // Ends the read, so the cached statement is not left open until the next id is looked
            // up.
            q.finish();
        }
        return it->second.has_value() ? &*it->second : nullptr;
    }

private:
    QSqlDatabase m_db;
    std::map<int, std::optional<CatalogueRow>> m_cache; // nodes stay put: callers keep pointers
};

QString s(const CatalogueRow& m, CatalogueColumn c)
{
    return m[size_t(c)].toString();
}
bool b(const CatalogueRow& m, CatalogueColumn c)
{
    return m[size_t(c)].toInt() != 0;
}
// Only the value 1 counts as manual, unlike b, which takes any nonzero value.
bool manualCatalogo(const CatalogueRow& m)
{
    return m[size_t(cIManual)].toInt() == 1;
}

QString nombreCatalogo(const CatalogueRow& m)
{
    return MediDescri(s(m, cMedicamento), s(m, cDescripcion), s(m, cDescUsuario));
}

QString formaCatalogo(const CatalogueRow& m)
{
    return (b(m, cComprimido) ? QStringLiteral("COM ") : QStringLiteral("CAP ")) + s(m, cForma) + u' ' + s(m, cColor);
}

// Portion of a stored line by the first five characters of its name.
Fraction factorLinea(const QString& medicamento)
{
    // The portion marks are exactly five characters long, so a name starting with "(1/2)" gives
    // one half. A name without one of the five marks, such as one starting with "(3/4)", counts as
    // whole.
    const QString p = medicamento.left(5);
    for (const char* pref : {"(1/2)", "(1/4)", "(1/8)", "(1/3)", "(2/3)"})
        if (p == QLatin1String(pref))
            return Fraction::fromPortionText(p);
    return Fraction::whole();
}

// Exact division by cross multiplication: 3/2 by 1/2 is (3 x 2) / (2 x 1) = 3 portions. The
// divisor must not be zero; callers pass the portion from factorLinea.
Fraction dividir(const Fraction& a, const Fraction& c)
{
    return Fraction(a.numerator() * c.denominator(), a.denominator() * c.numerator());
}

// The expiry text the line was stored with, else its expiry date as the
// labels print it; "12/2500" (no expiry) masked when asked.
QString textoCaducidadLinea(const QVariant& fcaducidad, const QVariant& caducidad, bool enmascarar)
{
    const QString guardado = fcaducidad.toString().trimmed();
    if (guardado.isEmpty())
        return TextoCaducidadEtiqueta(caducidad, enmascarar);
    // A stored text is returned trimmed but otherwise as it was saved, so the date column has no
    // say once a text exists.
    return enmascarar && guardado == QLatin1String("12/2500") ? QStringLiteral("*******") : guardado;
}
QString textoCaducidadLinea(const QVariantMap& l, bool enmascarar)
{
    return textoCaducidadLinea(v(l, "FCADUCIDAD"), v(l, "CADUCIDAD"), enmascarar);
}

// The part pieces `porciones` pieces of size `pieza` add to a row's.
QString piezasParte(const QString& antes, const Fraction& pieza, const Fraction& porciones)
{
    // Whole tablets are not part pieces, and a line that adds no portions adds no piece, so in
    // both cases the text stays as it was.
    if (pieza >= Fraction::whole() || pieza <= Fraction(0) || porciones <= Fraction(0))
        return antes;
    // A piece left over from a lot that ran out is a piece all the same.
    const qint64 n = std::max<qint64>(1, std::llround(porciones.toDouble()));
    // The count is the portions rounded to the nearest integer but at least 1: 2 portions add two
    // pieces, while 1/3 of a portion rounds to 0 and still adds one.
    return AnadirPiezasParte(antes, pieza, n);
}

// One row per medication, lot, serial and expiry in a cell table.
void anotarCelda(MemTable& t, const QVariantMap& l, int idOri, const QString& lote, const QString& serie,
                 const QString& cad, const Fraction& cantidad, const Fraction& porciones, const QVariant& numref,
                 const QString& nombre, const Fraction& pieza)
{
    // A second line with the same key only raises the amounts and pieces. Its notices, name and
    // Numref are dropped in favour of the first line's. When the caller replaces lot and serial
    // with asterisks, different lots of one medication and expiry meet in one row this way.
    const int r = t.locate(QStringLiteral("Idmedicamento;lote;Nserie;Caducidad"), {idOri, lote, serie, cad});
    if (r >= 0) {
        t.setValue(r, QStringLiteral("cantidad"),
                   t.value(r, QStringLiteral("cantidad")).toDouble() + cantidad.toDouble());
        t.setValue(r, QStringLiteral("Porciones"),
                   t.value(r, QStringLiteral("Porciones")).toDouble() + porciones.toDouble());
        t.setValue(r, QStringLiteral("PiezasParte"),
                   piezasParte(t.value(r, QStringLiteral("PiezasParte")).toString(), pieza, porciones));
        return;
    }
    t.append({{QStringLiteral("Idmedicamento"), idOri},
              {QStringLiteral("lote"), lote},
              {QStringLiteral("Nserie"), serie},
              {QStringLiteral("Caducidad"), cad},
              {QStringLiteral("cantidad"), cantidad.toDouble()},
              {QStringLiteral("Porciones"), porciones.toDouble()},
              {QStringLiteral("IdmedicamentoOri"), idOri},
              {QStringLiteral("Numref"), numref},
              {QStringLiteral("Medicamento"), nombre},
              {QStringLiteral("MedicamentoL"), nombre},
              {QStringLiteral("IAviso"), v(l, "IAVISO")},
              {QStringLiteral("LAviso"), v(l, "LAVISO")},
              {QStringLiteral("IAvisoMP"), v(l, "IAVISOMP")},
              {QStringLiteral("IAvisoBli"), v(l, "IAVISOBLI")},
              {QStringLiteral("toma5"), b(l, "TOMA5")},
              {QStringLiteral("PiezasParte"), piezasParte(QString(), pieza, porciones)}});
}

QVariant numrefInventario(const MemTable& inv, const QVariantMap& l, const QString& cad)
{
    // Matches the line's real lot and serial, even when the cell row shows asterisks. The expiry
    // must be the masked text, as LoadRecargasETI stored it. Without a match the number is null.
    const int r = inv.locate(QStringLiteral("IDmedicamentoR;lote;Nserie;Caducidad"),
                             {s(l, "IDMEDICAMENTOR"), s(l, "LOTE"), s(l, "NSERIE"), cad}); // compared as texts
    return r >= 0 ? inv.value(r, QStringLiteral("Numref")) : QVariant();
}

// The lines of one medication and dose text whose loaded medication is in
// the catalogue, in line order.
std::vector<QVariantMap> lineasPar(QSqlDatabase db, int idRecarga, const QVariant& med, const QVariant& dosis)
{
    // The parameters are compared with IS and not with =, because a null medication or dose text
    // would equal nothing and its lines would be lost. The M_ aliases keep the catalogue's names
    // apart from the line's own MEDICAMENTO and DESCRIPCION.
    QSqlQuery q = runQuery(
        db,
        QStringLiteral("SELECT %1, M.Medicamento AS M_Medicamento, M.Descripcion AS M_Descripcion, "
                       "M.DescUsuario AS M_DescUsuario FROM RecargaLinea L "
                       "INNER JOIN Medicamento M ON M.idMedicamento = L.IDMEDICAMENTOR "
                       "WHERE L.IDRECARGA = :r AND L.IDMEDICAMENTO IS :m AND L.DOSIS IS :d "
                       "ORDER BY L.idRecargaLinea")
            .arg(tableColumns(db, QStringLiteral("RecargaLinea"), QStringLiteral("L"))),
        {{QStringLiteral("r"), idRecarga}, {QStringLiteral("m"), med}, {QStringLiteral("d"), dosis}});
    return filasConsulta(q, ColumnCase::Minusculas);
}

std::vector<std::pair<QVariant, QVariant>> paresLinea(QSqlDatabase db, int idRecarga)
{
    // Ordering the groups by their smallest line id makes the label rows follow the order in which
    // the lines were saved. Nulls form a group of their own, which lineasPar can find again.
    QSqlQuery q = runQuery(
        db,
        QStringLiteral("SELECT IDMEDICAMENTO, DOSIS, MIN(idRecargaLinea) AS primera FROM RecargaLinea "
                       "WHERE IDRECARGA = :r GROUP BY IDMEDICAMENTO, DOSIS ORDER BY primera"),
        {{QStringLiteral("r"), idRecarga}});
    std::vector<std::pair<QVariant, QVariant>> out;
    while (q.next())
        out.emplace_back(q.value(0), q.value(1));
    return out;
}

QString nombreDet(const QVariantMap& l)
{
    return MediDescri(s(l, "M_Medicamento"), s(l, "M_Descripcion"), s(l, "M_DescUsuario"));
}

} // namespace

QString MedicosLineasRecarga(TDM& dm, int idPaciente, int idRecarga)
{
    QStringList doctors;
    // A treatment counts when its medication is either the ordered or the actually loaded one of
    // some line, so the doctor is still found after a substitution.
    for (const QVariantMap& d :
         dm.rows(QStringLiteral("SELECT DISTINCT S.Medico AS Medico FROM SPD S WHERE S.idPaciente = :p "
                                "AND TRIM(COALESCE(S.Medico, '')) <> '' "
                                "AND S.idMedicamento IN (SELECT IDMEDICAMENTO FROM RecargaLinea WHERE IDRECARGA = :r "
                                "UNION SELECT IDMEDICAMENTOR FROM RecargaLinea WHERE IDRECARGA = :r2) "
                                "ORDER BY S.Medico"),
                 {{QStringLiteral("p"), idPaciente},
                  {QStringLiteral("r"), idRecarga},
                  {QStringLiteral("r2"), idRecarga}})) {
        const QString name = rowValue(d, QStringLiteral("Medico")).toString().trimmed();
        // DISTINCT compares exact texts, so names differing only in case or outer blanks still
        // arrive separately. The first spelling is kept.
        if (!doctors.contains(name, Qt::CaseInsensitive))
            doctors << name;
    }
    return doctors.join(QStringLiteral(", "));
}

QString TextoCaducidadEtiqueta(const QVariant& caducidad, bool enmascarar)
{
    // A missing or unreadable date gives an empty text, masked or not. Only month and year count,
    // so any day of December 2500 is taken as no expiry.
    const QDate d = dbToDate(caducidad);
    if (!d.isValid())
        return QString();
    const QString t = d.toString(QStringLiteral("MM/yyyy"));
    return enmascarar && t == QLatin1String("12/2500") ? QStringLiteral("*******") : t;
}

void SaveRECARGALINEACDS(MemTable& t, const TDosis& d, const QString& Lote, const QString& Nserie,
                         const QDate& Caducidad, int IdMedicamentoR, double cantidad, int IdInventario)
{
    // The fifth-take flag is part of the key: a fifth-take line merged into
    // a grid line would have its pills placed in the grid.
    const int r = t.locate(
        QStringLiteral("idMedicamento;Dosis;SPD;Medicamento;Lote;NSerie;Caducidad;idMedicamentoR;Toma5"),
        {d.idMedicamento, d.strDosis, d.SPD, d.ProductName, Lote, Nserie, Caducidad, IdMedicamentoR, d.toma5});
    // Quantities of equal lines add up: 10 and then 4 leave one line of 14. The stock id and take
    // hours are not in the key, so the merged line keeps those of the first dose.
    if (r >= 0) {
        t.setValue(r, QStringLiteral("Cantidad"), t.value(r, QStringLiteral("Cantidad")).toDouble() + cantidad);
        return;
    }
    AppendRECARGALINEACDS(t, d, Lote, Nserie, Caducidad, IdMedicamentoR, cantidad, IdInventario);
}

// Adds a line without looking for an equal one; callers who want merging go through
// SaveRECARGALINEACDS.
void AppendRECARGALINEACDS(MemTable& t, const TDosis& d, const QString& Lote, const QString& Nserie,
                           const QDate& Caducidad, int IdMedicamentoR, double cantidad, int IdInventario)
{
    // The fields by position, not through a map of names: every saved load
    // appends each of its lines here.
    static const QString nombres[] = {
        QStringLiteral("idMedicamento"), QStringLiteral("Cantidad"),       QStringLiteral("Dosis"),
        QStringLiteral("Lote"),          QStringLiteral("NSerie"),         QStringLiteral("Caducidad"),
        QStringLiteral("SPD"),           QStringLiteral("Medicamento"),    QStringLiteral("Descripcion"),
        QStringLiteral("Posologia"),     QStringLiteral("idMedicamentoR"), QStringLiteral("IDInventario"),
        QStringLiteral("HorasToma"),     QStringLiteral("Iaviso"),         QStringLiteral("IAvisoMP"),
        QStringLiteral("IavisoBli"),     QStringLiteral("Laviso"),         QStringLiteral("Toma5"),
        QStringLiteral("TipoCarga"),     QStringLiteral("Ttrata_fin")};
    // Values pair with the names above by index alone. A field inserted in one list has to be
    // inserted at the same place in the other, or every later value lands in the wrong column.
    std::vector<QVariant> valores{d.idMedicamento,
                                  cantidad,
                                  d.strDosis,
                                  Lote,
                                  Nserie,
                                  Caducidad,
                                  d.SPD,
                                  d.ProductName,
                                  d.Descripcion_c,
                                  d.PosologiaEtiqueta.isEmpty() ? d.Posologia : d.PosologiaEtiqueta,
                                  IdMedicamentoR,
                                  IdInventario,
                                  d.HorasToma,
                                  d.iaviso,
                                  d.iavisoMP ? -1 : 0,
                                  d.iavisoBli ? -1 : 0,
                                  d.laviso,
                                  d.toma5,
                                  d.TipoCarga,
                                  d.Ttrata_fin};
    std::vector<int> campos;
    campos.reserve(std::size(nombres));
    for (const QString& n : nombres) {
        const int f = t.fieldIndex(n);
        if (f < 0) {
            // Refused as append refuses a field the table lacks.
            QVariantMap porNombre;
            for (size_t i = 0; i < std::size(nombres); ++i)
                porNombre.insert(nombres[i], valores[i]);
            t.append(porNombre);
            return;
        }
        campos.push_back(f);
    }
    // Both lists have the same length here, since the loop above either found a position for every
    // name or returned.
    t.appendAt(campos, valores);
}

// Texts are settled in layers: the ordered medication's catalogue entry first, then what was saved
// with the line, and finally, when iprintv16 is 0, the catalogue entry of the medication actually
// loaded. Each later layer overrides the earlier ones. The tables are appended to, not emptied.
void LoadRecargasETI(TDM& dm, int vidrecarga, MemTable& CDSRecarga, MemTable& CDSOtros, MemTable& cdsInventario,
                     bool iFormaToma0, const LoadSettings& a)
{
    Q_UNUSED(iFormaToma0);
    QSqlDatabase db = dm.mainDb();
    CatalogueLookup cat(db);
    // The columns the tables take, named one by one and read by position:
    // a care home's labels read thousands of lines.
    enum Column {
        // Same order as the SELECT below, which is read by position; change both together.
        IDMEDICAMENTO,
        IDMEDICAMENTOR,
        MEDICAMENTO,
        DESCRIPCION,
        POSOLOGIA,
        FCADUCIDAD,
        CADUCIDAD,
        SPD,
        TOMA5,
        CANTIDAD,
        IAVISO,
        IAVISOMP,
        IAVISOBLI,
        LAVISO,
        TTRATA_FIN,
        LOTE,
        NSERIE,
        DOSIS,
        R_idPaciente,
        kColumns
    };
    QSqlQuery& q = runCachedStatement(
        db,
        QStringLiteral("SELECT L.IDMEDICAMENTO, L.IDMEDICAMENTOR, L.MEDICAMENTO, L.DESCRIPCION, "
                       "L.POSOLOGIA, L.FCADUCIDAD, L.CADUCIDAD, L.SPD, L.TOMA5, L.CANTIDAD, "
                       "L.IAVISO, L.IAVISOMP, L.IAVISOBLI, L.LAVISO, L.TTRATA_FIN, L.LOTE, "
                       "L.NSERIE, L.DOSIS, R.idPaciente "
                       "FROM Recarga R INNER JOIN RecargaLinea L ON L.IDRECARGA = R.idRecarga "
                       "WHERE R.idRecarga = :r ORDER BY L.idRecargaLinea"),
        {{QStringLiteral("r"), vidrecarga}});
    // Read whole first: the lookups below run statements of their own.
    std::vector<std::array<QVariant, kColumns>> rows;
    while (q.next()) {
        std::array<QVariant, kColumns>& r = rows.emplace_back();
        for (int c = 0; c < kColumns; ++c)
            r[size_t(c)] = q.value(c);
    }
    q.finish();
    int contador = 0;
    for (const std::array<QVariant, kColumns>& l : rows) {
        // This lambda and the next two read the current line by position. Inside the loop v hides
        // the function of that name that works on maps.
        const auto v = [&l](Column c) -> const QVariant& { return l[size_t(c)]; };
        const auto sv = [&l](Column c) { return l[size_t(c)].toString(); };
        const auto bv = [&l](Column c) { return l[size_t(c)].toInt() != 0; };
        const QString idMedicamento = sv(IDMEDICAMENTO);
        QString nombre, nombrePlano, forma, posologia;
        bool manual = false;
        if (const CatalogueRow* m = cat.buscar(v(IDMEDICAMENTO))) {
            manual = manualCatalogo(*m);
            nombre = nombrePlano = nombreCatalogo(*m);
            forma = formaCatalogo(*m);
            if (a.iPrintTestPastilla == 1)
                forma += u' ' + s(*m, cTextPastilla);
        }
        // The first treatment line of the patient for this medication supplies the dosage text,
        // used only if the load line has none of its own.
        QSqlQuery& qt = runCachedStatement(
            db,
            QStringLiteral("SELECT Dosis FROM SPD WHERE idPaciente = :p AND idMedicamento = :m "
                           "ORDER BY id LIMIT 1"),
            {{QStringLiteral("p"), v(R_idPaciente)}, {QStringLiteral("m"), v(IDMEDICAMENTO)}});
        if (qt.next())
            posologia = qt.value(0).toString();
        qt.finish();
        // The test is for null, not for empty: a line saved with an empty name or description
        // overrides the catalogue text with that empty value.
        if (!v(MEDICAMENTO).isNull())
            nombre = sv(MEDICAMENTO);
        if (!v(DESCRIPCION).isNull())
            forma = sv(DESCRIPCION);
        if (!v(POSOLOGIA).isNull())
            posologia = sv(POSOLOGIA);
        const QString cad = textoCaducidadLinea(v(FCADUCIDAD), v(CADUCIDAD), false);
        if (a.iprintv16 == 0) {
            // The loaded medication replaces even the texts saved with the line. Its manual flag,
            // user description and shape apply only if the entry is marked Definido. A medication
            // that is not blistered shows its DescNoSPD when there is one, and that check comes
            // later so that it wins over the shape.
            if (const CatalogueRow* r = cat.buscar(v(IDMEDICAMENTOR))) {
                nombre = nombrePlano = s(*r, cMedicamento) + u' ' + s(*r, cDescripcion);
                manual = false;
                if (b(*r, cDefinido)) {
                    manual = manualCatalogo(*r);
                    if (!s(*r, cDescUsuario).isEmpty())
                        nombre = nombrePlano = s(*r, cDescUsuario);
                    forma = formaCatalogo(*r);
                }
                if (!b(*r, cSPD) && !s(*r, cDescNoSPD).isEmpty())
                    forma = s(*r, cDescNoSPD);
                if (a.iPrintTestPastilla == 1)
                    forma += u' ' + s(*r, cTextPastilla);
            }
        }
        // The code has to name the same medication as the texts: the ordered one with iprintv16 at
        // 1, the loaded one with 0.
        const QString codigo = a.iprintv16 == 1 ? idMedicamento : sv(IDMEDICAMENTOR);
        const QVariantMap comunes{{QStringLiteral("Cantidad"), v(CANTIDAD)},
                                  {QStringLiteral("Iaviso"), v(IAVISO)},
                                  {QStringLiteral("IavisoMP"), v(IAVISOMP)},
                                  {QStringLiteral("IavisoBli"), v(IAVISOBLI)},
                                  {QStringLiteral("LAviso"), v(LAVISO)},
                                  {QStringLiteral("Toma5"), bv(TOMA5)},
                                  {QStringLiteral("TTRATA_FIN"), v(TTRATA_FIN)},
                                  {QStringLiteral("posologia"), posologia},
                                  {QStringLiteral("lote"), v(LOTE)},
                                  {QStringLiteral("NSerie"), v(NSERIE)},
                                  {QStringLiteral("caducidad"), cad}};
        // A fifth-take line belongs with the blistered rows even if its SPD flag is off. Here
        // every line gets its own row, so two lots of one medication show twice.
        if (bv(SPD) || bv(TOMA5)) {
            const int r = CDSRecarga.append(comunes);
            CDSRecarga.setValues(r,
                                 {{QStringLiteral("MEDICAMENTO"), manual ? nombre : codigo + u' ' + nombre},
                                  {QStringLiteral("DESCMEDICAMENTO"), nombrePlano},
                                  {QStringLiteral("SPD"), QStringLiteral("SI")},
                                  {QStringLiteral("descripcion"), a.iprintv16 == 1 ? sv(DESCRIPCION) : forma},
                                  {QStringLiteral("idMEDICAMENTO"), codigo},
                                  {QStringLiteral("DosisMaquina"), v(DOSIS)},
                                  {QStringLiteral("Numref"), 1}});
        } else if (CDSOtros.locate(QStringLiteral("idmedicamento"), {idMedicamento}) < 0) {
            const int r = CDSOtros.append(comunes);
            CDSOtros.setValues(r,
                               {{QStringLiteral("MEDICAMENTO"), manual ? nombre : idMedicamento + u' ' + nombre},
                                {QStringLiteral("SPD"), QStringLiteral("NO")},
                                {QStringLiteral("descripcion"), v(DESCRIPCION)},
                                {QStringLiteral("idMEDICAMENTO"), idMedicamento}});
        }
        // The numbered blistered lots.
        const QVariant realId = v(IDMEDICAMENTOR).isNull() ? v(IDMEDICAMENTO) : v(IDMEDICAMENTOR);
        // The lot list names the loaded medication whatever iprintv16 says, falling back to the
        // ordered one when none was recorded. The name settled above stays only if the catalogue
        // lacks it.
        QString nombreStock = nombre;
        bool manualStock = manual;
        if (const CatalogueRow* r = cat.buscar(realId)) {
            nombreStock = nombreCatalogo(*r);
            manualStock = manualCatalogo(*r);
        }
        nombreStock = manualStock ? nombreStock : realId.toString() + u' ' + nombreStock;
        // Masked here, unlike the text of the label rows, because the cell functions search this
        // list with the masked form. With different forms, lots without expiry would not get their
        // number.
        const QString cadStock = textoCaducidadLinea(v(FCADUCIDAD), v(CADUCIDAD), true);
        const QString lote = sv(LOTE), serie = sv(NSERIE);
        bool hay = false;
        for (int i = 0; i < cdsInventario.rowCount() && !hay; ++i)
            hay = cdsInventario.value(i, QStringLiteral("idMEDICAMENTO")).toString() == idMedicamento
                && cdsInventario.value(i, QStringLiteral("caducidad")).toString() == cadStock
                && cdsInventario.value(i, QStringLiteral("lote")).toString() == lote
                && cdsInventario.value(i, QStringLiteral("Nserie")).toString() == serie;
        // The counter moves only when a row is added, so numbers run without gaps: lines of lots
        // A, A and B give A number 1 and B number 2. Lines without the SPD flag get no number.
        if (!hay && bv(SPD))
            cdsInventario.append({{QStringLiteral("idMEDICAMENTO"), idMedicamento},
                                  {QStringLiteral("MEDICAMENTO"), nombreStock},
                                  {QStringLiteral("caducidad"), cadStock},
                                  {QStringLiteral("lote"), lote},
                                  {QStringLiteral("NSerie"), serie},
                                  {QStringLiteral("Numref"), ++contador},
                                  {QStringLiteral("idMEDICAMENTOR"), realId.toString()}});
    }
}

QString AnadirPiezasParte(const QString& partes, const Fraction& pieza, qint64 cuantas)
{
    // The text is parsed and written anew each time, so entries that LeerPiezasParte rejects
    // disappear. Three halves plus one more half become one entry with count 4; a quarter is added
    // as a new entry at the end.
    std::vector<std::pair<Fraction, qint64>> lista = LeerPiezasParte(partes);
    const auto it = std::find_if(lista.begin(), lista.end(), [&](const auto& e) { return e.first == pieza; });
    if (it != lista.end())
        it->second += cuantas;
    else
        lista.emplace_back(pieza, cuantas);
    QStringList texto;
    for (const auto& [p, n] : lista)
        texto << p.ratioText() + u'*' + QString::number(n);
    return texto.join(u';');
}

std::vector<std::pair<Fraction, qint64>> LeerPiezasParte(const QString& partes)
{
    std::vector<std::pair<Fraction, qint64>> out;
    for (const QString& e : partes.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype star = e.indexOf(u'*');
        bool ok = false;
        // An entry without a star, or with nothing before it, is left with count 0 and falls to
        // the check below. That check also drops counts that are not positive integers and sizes
        // that are not strictly between 0 and 1.
        const qint64 n = star > 0 ? e.mid(star + 1).toLongLong(&ok) : 0;
        const Fraction p = star > 0 ? Fraction::fromPortionText(e.left(star)) : Fraction();
        if (ok && n > 0 && p > Fraction(0) && p < Fraction::whole())
            out.emplace_back(p, n);
    }
    return out;
}

// Lines sharing medication and dose text are lots supplying the same cells one after another. The
// state kept between them, reset for each such pair, lets a lot continue where the previous one
// ran out. With one tablet in each of 28 cells and lots of 10 and 18, the first fills cells 0 to 9
// and the second cells 10 to 27.
void LoadRecargasETIDet(TDM& dm, int vidrecarga, std::vector<MemTable>& EtiDet, const MemTable& cdsInventario,
                        bool iFormaToma0, bool IagruLote, const LoadSettings& a)
{
    Q_UNUSED(iFormaToma0);
    // One table per grid cell is needed; with fewer, nothing is filled.
    if (EtiDet.size() < 28)
        return;
    QSqlDatabase db = dm.mainDb();
    for (const auto& [med, dosis] : paresLinea(db, vidrecarga)) {
        // First cell the next line may fill. The three variables after it hold the portion of the
        // previous line, the units already put in a split cell, and that cell's index, or -1 when
        // no cell is split.
        int inicio = 0;
        Fraction previo(0);
        Fraction llevado(0);
        int celdaLlevada = -1;
        for (const QVariantMap& l : lineasPar(db, vidrecarga, med, dosis)) {
            if (!b(l, "SPD") || b(l, "TOMA5"))
                continue;
            const Fraction f = factorLinea(s(l, "MEDICAMENTO"));
            // Another portion of the same medication is a dose of its own over the same cells, so
            // filling starts again at cell 0. The initial 0 matches no portion, so the first line
            // also starts there.
            if (f != previo) {
                previo = f;
                inicio = 0;
            }
            const int idOri = a.iprintv16 == 1 ? v(l, "IDMEDICAMENTO").toInt() : v(l, "IDMEDICAMENTOR").toInt();
            const QString nombre = nombreDet(l);
            // Fractions keep the remainders exact. Three thirds taken from one unit leave exactly
            // zero, whereas a rounding residue would pass the greater-than-zero tests below and
            // fill one cell too many.
            Fraction q = unidadesExactas(v(l, "CANTIDAD").toDouble());
            // Units become portions: 7 units in halves are 14 portions. A line without a quantity
            // is given 28, enough for one portion in every cell.
            Fraction p = q.isZero() ? Fraction(28) : dividir(q, f);
            const QString cad = textoCaducidadLinea(l, true);
            const QString lote = IagruLote ? s(l, "LOTE") : QStringLiteral("*****");
            const QString serie = IagruLote ? s(l, "NSERIE") : QStringLiteral("******");
            const QVariant numref = numrefInventario(cdsInventario, l, cad);
            const QString ds = dosis.toString();
            for (int i = 0; i < 28; ++i) {
                // An empty field, or one that is not a whole number, reads as 0 and the cell is
                // passed over.
                const int val = CampoPuntoYComa(ds, i).trimmed().toInt();
                if (val <= 0)
                    continue;
                bool partida = false;
                const Fraction celda = Fraction(val) * f;
                Fraction t = celda;
                // The line before left this cell short, so only the rest is due. If a cell takes 2
                // tablets and the earlier lot had 1 left for it, this lot adds 2 - 1 = 1.
                if (i == celdaLlevada) {
                    t -= llevado;
                    llevado = Fraction(0);
                    celdaLlevada = -1;
                }
                // The lot runs out inside this cell: it gives what it has, and the amount and cell
                // are kept for the next line. With 3 tablets and 2 per cell, the first cell takes
                // 2 and the second is split with 1.
                if (q > Fraction(0) && celda > q) {
                    t = q;
                    llevado = q;
                    celdaLlevada = i;
                    partida = true;
                }
                if (p > Fraction(0) && i >= inicio) {
                    // A split cell stays the starting point, otherwise the next lot would skip it
                    // and its missing part would not be entered.
                    if (!partida)
                        inicio = i + 1;
                    anotarCelda(EtiDet[size_t(i)], l, idOri, lote, serie, cad, t, dividir(t, f), numref, nombre, f);
                    q -= t;
                    p -= dividir(t, f);
                }
            }
        }
    }
}

// The fifth take is not spread over cells: each flagged line goes as one amount into a single
// table, whether or not its SPD flag is set. Lot masking and numbering follow LoadRecargasETIDet,
// so both kinds of label show a lot alike.
void LoadRecargasETIDetToma5(TDM& dm, int vidrecarga, MemTable& EtiDet, const MemTable& cdsInventario, bool IagruLote,
                             const LoadSettings& a)
{
    QSqlDatabase db = dm.mainDb();
    for (const auto& [med, dosis] : paresLinea(db, vidrecarga)) {
        for (const QVariantMap& l : lineasPar(db, vidrecarga, med, dosis)) {
            if (!b(l, "TOMA5"))
                continue;
            const int idOri = a.iprintv16 == 1 ? v(l, "IDMEDICAMENTO").toInt() : v(l, "IDMEDICAMENTOR").toInt();
            // Masked, as the lot list holds it, so that numrefInventario can find the line's
            // number.
            const QString cad = textoCaducidadLinea(l, true);
            anotarCelda(EtiDet, l, idOri, IagruLote ? s(l, "LOTE") : QStringLiteral("*****"),
                        IagruLote ? s(l, "NSERIE") : QStringLiteral("******"), cad,
                        // Pills: a blistered line's CANTIDAD counts its cells.
                        PastillasLinea(l), Fraction(SumaLista(dosis.toString())),
                        numrefInventario(cdsInventario, l, cad), nombreDet(l), factorLinea(s(l, "MEDICAMENTO")));
        }
    }
}

} // namespace qorv
