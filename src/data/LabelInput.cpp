#include "data/LabelInput.h"

#include "data/CalcFields.h"
#include "data/DataModule.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/LoadPlanningTypes.h"
#include "data/LoadReadRows.h"
#include "data/PatientStock.h"
#include "machine/Dosis.h"
#include "rules/SharedUtils.h"
#include "rules/WeekPattern.h"

#include <QSqlQuery>

#include <map>
#include <optional>

namespace qorv {
namespace {

QVariantMap fila(const QSqlQuery& q)
{
    return filaConsulta(q, ColumnCase::Minusculas);
}

QString s(const QVariantMap& m, const char* k)
{
    return m.value(QString::fromLatin1(k).toLower()).toString();
}
QVariant v(const QVariantMap& m, const char* k)
{
    return m.value(QString::fromLatin1(k).toLower());
}
bool b(const QVariantMap& m, const char* k)
{
    return m.value(QString::fromLatin1(k).toLower()).toInt() != 0;
}

// Catalogue rows looked up while one load is read.
class CatalogueLookup {
public:
    explicit CatalogueLookup(QSqlDatabase db) : m_db(std::move(db)) {}
    const QVariantMap* buscar(const QVariant& id)
    {
        if (id.isNull())
            return nullptr;
        const int key = id.toInt();
        auto it = m_cache.find(key);
        if (it == m_cache.end()) {
            QSqlQuery& q = runCachedStatement(m_db,
                                              QStringLiteral("SELECT %1 FROM Medicamento WHERE idMedicamento = :m")
                                                  .arg(tableColumns(m_db, QStringLiteral("Medicamento"))),
                                              {{QStringLiteral("m"), key}});
            it = m_cache.emplace(key, q.next() ? std::optional<QVariantMap>(fila(q)) : std::nullopt).first;
            q.finish();
        }
        return it->second.has_value() ? &*it->second : nullptr;
    }

private:
    QSqlDatabase m_db;
    std::map<int, std::optional<QVariantMap>> m_cache; // nodes stay put: callers keep pointers
};

QString nombreCatalogo(const QVariantMap& m)
{
    return MediDescri(s(m, "Medicamento"), s(m, "Descripcion"), s(m, "DescUsuario"));
}

QString formaCatalogo(const QVariantMap& m)
{
    return (b(m, "Comprimido") ? QStringLiteral("COM ") : QStringLiteral("CAP ")) + s(m, "Forma") + u' ' + s(m, "Color");
}

// Portion of a stored line by the first five characters of its name.
Fraction factorLinea(const QString& medicamento)
{
    const QString p = medicamento.left(5);
    for (const char* pref : {"(1/2)", "(1/4)", "(1/8)", "(1/3)"})
        if (p == QLatin1String(pref))
            return Fraction::fromPortionText(p);
    return Fraction::whole();
}

Fraction dividir(const Fraction& a, const Fraction& c)
{
    return Fraction(a.numerator() * c.denominator(), a.denominator() * c.numerator());
}

// The expiry text the line was stored with, else its expiry date as the
// labels print it; "12/2500" (no expiry) masked when asked.
QString textoCaducidadLinea(const QVariantMap& l, bool enmascarar)
{
    const QString guardado = v(l, "FCADUCIDAD").toString().trimmed();
    if (guardado.isEmpty())
        return TextoCaducidadEtiqueta(v(l, "CADUCIDAD"), enmascarar);
    return enmascarar && guardado == QLatin1String("12/2500") ? QStringLiteral("*******") : guardado;
}

// One row per medication, lot, serial and expiry in a cell table.
void anotarCelda(MemTable& t, const QVariantMap& l, int idOri, const QString& lote, const QString& serie,
                 const QString& cad, const Fraction& cantidad, const Fraction& porciones, const QVariant& numref,
                 const QString& nombre)
{
    const int r = t.locate(QStringLiteral("Idmedicamento;lote;Nserie;Caducidad"), {idOri, lote, serie, cad});
    if (r >= 0) {
        t.setValue(r, QStringLiteral("cantidad"), t.value(r, QStringLiteral("cantidad")).toDouble() + cantidad.toDouble());
        t.setValue(r, QStringLiteral("Porciones"), t.value(r, QStringLiteral("Porciones")).toDouble() + porciones.toDouble());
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
              {QStringLiteral("toma5"), b(l, "TOMA5")}});
}

QVariant numrefInventario(const MemTable& inv, const QVariantMap& l, const QString& cad)
{
    const int r = inv.locate(QStringLiteral("IDmedicamentoR;lote;Nserie;Caducidad"),
                             {s(l, "IDMEDICAMENTOR"), s(l, "LOTE"), s(l, "NSERIE"), cad});  // compared as texts
    return r >= 0 ? inv.value(r, QStringLiteral("Numref")) : QVariant();
}

// The lines of one medication and dose text whose loaded medication is in
// the catalogue, in line order.
std::vector<QVariantMap> lineasPar(QSqlDatabase db, int idRecarga, const QVariant& med, const QVariant& dosis)
{
    QSqlQuery q = runQuery(db,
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
    QSqlQuery q = runQuery(db,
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

QString TextoCaducidadEtiqueta(const QVariant& caducidad, bool enmascarar)
{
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
    const int r = t.locate(QStringLiteral("idMedicamento;Dosis;SPD;Medicamento;Lote;NSerie;Caducidad;idMedicamentoR;Toma5"),
                           {d.idMedicamento, d.strDosis, d.SPD, d.ProductName, Lote, Nserie, Caducidad, IdMedicamentoR,
                            d.toma5});
    if (r >= 0) {
        t.setValue(r, QStringLiteral("Cantidad"), t.value(r, QStringLiteral("Cantidad")).toDouble() + cantidad);
        return;
    }
    AppendRECARGALINEACDS(t, d, Lote, Nserie, Caducidad, IdMedicamentoR, cantidad, IdInventario);
}

void AppendRECARGALINEACDS(MemTable& t, const TDosis& d, const QString& Lote, const QString& Nserie,
                           const QDate& Caducidad, int IdMedicamentoR, double cantidad, int IdInventario)
{
    // The fields by position, not through a map of names: every saved load
    // appends each of its lines here.
    static const QString nombres[] = {
        QStringLiteral("idMedicamento"), QStringLiteral("Cantidad"),     QStringLiteral("Dosis"),
        QStringLiteral("Lote"),          QStringLiteral("NSerie"),       QStringLiteral("Caducidad"),
        QStringLiteral("SPD"),           QStringLiteral("Medicamento"),  QStringLiteral("Descripcion"),
        QStringLiteral("Posologia"),     QStringLiteral("idMedicamentoR"), QStringLiteral("IDInventario"),
        QStringLiteral("HorasToma"),     QStringLiteral("Iaviso"),       QStringLiteral("IAvisoMP"),
        QStringLiteral("IavisoBli"),     QStringLiteral("Laviso"),       QStringLiteral("Toma5"),
        QStringLiteral("TipoCarga"),     QStringLiteral("Ttrata_fin")};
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
    t.appendAt(campos, valores);
}

void LoadRecargasETI(TDM& dm, int vidrecarga, MemTable& CDSRecarga, MemTable& CDSOtros, MemTable& cdsInventario,
                     bool iFormaToma0, const LoadSettings& a)
{
    Q_UNUSED(iFormaToma0);
    QSqlDatabase db = dm.mainDb();
    CatalogueLookup cat(db);
    QSqlQuery q = runQuery(db,
                           QStringLiteral("SELECT %1, R.idPaciente AS R_idPaciente, R.FormaBlister AS R_FormaBlister "
                                          "FROM Recarga R INNER JOIN RecargaLinea L ON L.IDRECARGA = R.idRecarga "
                                          "WHERE R.idRecarga = :r ORDER BY L.idRecargaLinea")
                               .arg(tableColumns(db, QStringLiteral("RecargaLinea"), QStringLiteral("L"))),
                           {{QStringLiteral("r"), vidrecarga}});
    int contador = 0;
    while (q.next()) {
        const QVariantMap l = fila(q);
        QString nombre, nombrePlano, forma, posologia;
        bool manual = false;
        if (const QVariantMap* m = cat.buscar(v(l, "IDMEDICAMENTO"))) {
            manual = v(*m, "iManual").toInt() == 1;
            nombre = nombrePlano = nombreCatalogo(*m);
            forma = formaCatalogo(*m);
            if (a.iPrintTestPastilla == 1)
                forma += u' ' + s(*m, "TextPastilla");
        }
        QSqlQuery& qt = runCachedStatement(db,
                                           QStringLiteral("SELECT Dosis FROM SPD WHERE idPaciente = :p AND idMedicamento = :m "
                                                          "ORDER BY id LIMIT 1"),
                                           {{QStringLiteral("p"), v(l, "R_idPaciente")}, {QStringLiteral("m"), v(l, "IDMEDICAMENTO")}});
        if (qt.next())
            posologia = qt.value(0).toString();
        qt.finish();
        if (!v(l, "MEDICAMENTO").isNull())
            nombre = s(l, "MEDICAMENTO");
        if (!v(l, "DESCRIPCION").isNull())
            forma = s(l, "DESCRIPCION");
        if (!v(l, "POSOLOGIA").isNull())
            posologia = s(l, "POSOLOGIA");
        const QString cad = textoCaducidadLinea(l, false);
        if (a.iprintv16 == 0) {
            if (const QVariantMap* r = cat.buscar(v(l, "IDMEDICAMENTOR"))) {
                nombre = nombrePlano = s(*r, "Medicamento") + u' ' + s(*r, "Descripcion");
                manual = false;
                if (b(*r, "Definido")) {
                    manual = v(*r, "iManual").toInt() == 1;
                    if (!s(*r, "DescUsuario").isEmpty())
                        nombre = nombrePlano = s(*r, "DescUsuario");
                    forma = formaCatalogo(*r);
                }
                if (!b(*r, "SPD") && !s(*r, "DescNoSPD").isEmpty())
                    forma = s(*r, "DescNoSPD");
                if (a.iPrintTestPastilla == 1)
                    forma += u' ' + s(*r, "TextPastilla");
            }
        }
        const QString codigo = a.iprintv16 == 1 ? s(l, "IDMEDICAMENTO") : s(l, "IDMEDICAMENTOR");
        const QVariantMap comunes{{QStringLiteral("Cantidad"), v(l, "CANTIDAD")}, {QStringLiteral("Iaviso"), v(l, "IAVISO")},
                                  {QStringLiteral("IavisoMP"), v(l, "IAVISOMP")}, {QStringLiteral("IavisoBli"), v(l, "IAVISOBLI")},
                                  {QStringLiteral("LAviso"), v(l, "LAVISO")}, {QStringLiteral("Toma5"), b(l, "TOMA5")},
                                  {QStringLiteral("TTRATA_FIN"), v(l, "TTRATA_FIN")}, {QStringLiteral("posologia"), posologia},
                                  {QStringLiteral("lote"), v(l, "LOTE")}, {QStringLiteral("NSerie"), v(l, "NSERIE")},
                                  {QStringLiteral("caducidad"), cad}};
        if (b(l, "SPD") || b(l, "TOMA5")) {
            const int r = CDSRecarga.append(comunes);
            CDSRecarga.setValues(r, {{QStringLiteral("MEDICAMENTO"), manual ? nombre : codigo + u' ' + nombre},
                                     {QStringLiteral("DESCMEDICAMENTO"), nombrePlano},
                                     {QStringLiteral("SPD"), QStringLiteral("SI")},
                                     {QStringLiteral("descripcion"), a.iprintv16 == 1 ? s(l, "DESCRIPCION") : forma},
                                     {QStringLiteral("idMEDICAMENTO"), codigo},
                                     {QStringLiteral("DosisMaquina"), v(l, "DOSIS")},
                                     {QStringLiteral("Numref"), 1}});
        } else if (CDSOtros.locate(QStringLiteral("idmedicamento"), {s(l, "IDMEDICAMENTO")}) < 0) {
            const int r = CDSOtros.append(comunes);
            CDSOtros.setValues(r, {{QStringLiteral("MEDICAMENTO"), manual ? nombre : s(l, "IDMEDICAMENTO") + u' ' + nombre},
                                   {QStringLiteral("SPD"), QStringLiteral("NO")},
                                   {QStringLiteral("descripcion"), v(l, "DESCRIPCION")},
                                   {QStringLiteral("idMEDICAMENTO"), s(l, "IDMEDICAMENTO")}});
        }
        // The numbered blistered lots.
        const QVariant realId = v(l, "IDMEDICAMENTOR").isNull() ? v(l, "IDMEDICAMENTO") : v(l, "IDMEDICAMENTOR");
        QString nombreStock = nombre;
        bool manualStock = manual;
        if (const QVariantMap* r = cat.buscar(realId)) {
            nombreStock = nombreCatalogo(*r);
            manualStock = v(*r, "iManual").toInt() == 1;
        }
        nombreStock = manualStock ? nombreStock : realId.toString() + u' ' + nombreStock;
        const QString cadStock = textoCaducidadLinea(l, true);
        bool hay = false;
        for (int i = 0; i < cdsInventario.rowCount() && !hay; ++i)
            hay = cdsInventario.value(i, QStringLiteral("idMEDICAMENTO")).toString() == s(l, "IDMEDICAMENTO")
                && cdsInventario.value(i, QStringLiteral("caducidad")).toString() == cadStock
                && cdsInventario.value(i, QStringLiteral("lote")).toString() == s(l, "LOTE")
                && cdsInventario.value(i, QStringLiteral("Nserie")).toString() == s(l, "NSERIE");
        if (!hay && b(l, "SPD"))
            cdsInventario.append({{QStringLiteral("idMEDICAMENTO"), s(l, "IDMEDICAMENTO")},
                                  {QStringLiteral("MEDICAMENTO"), nombreStock},
                                  {QStringLiteral("caducidad"), cadStock},
                                  {QStringLiteral("lote"), s(l, "LOTE")},
                                  {QStringLiteral("NSerie"), s(l, "NSERIE")},
                                  {QStringLiteral("Numref"), ++contador},
                                  {QStringLiteral("idMEDICAMENTOR"), realId.toString()}});
    }
}

void LoadRecargasETIDet(TDM& dm, int vidrecarga, std::vector<MemTable>& EtiDet, const MemTable& cdsInventario,
                        bool iFormaToma0, bool IagruLote, const LoadSettings& a)
{
    Q_UNUSED(iFormaToma0);
    if (EtiDet.size() < 28)
        return;
    QSqlDatabase db = dm.mainDb();
    for (const auto& [med, dosis] : paresLinea(db, vidrecarga)) {
        int inicio = 0;
        Fraction previo(0);
        Fraction llevado(0);
        int celdaLlevada = -1;
        for (const QVariantMap& l : lineasPar(db, vidrecarga, med, dosis)) {
            if (!b(l, "SPD") || b(l, "TOMA5"))
                continue;
            const Fraction f = factorLinea(s(l, "MEDICAMENTO"));
            if (f != previo) {
                previo = f;
                inicio = 0;
            }
            const int idOri = a.iprintv16 == 1 ? v(l, "IDMEDICAMENTO").toInt() : v(l, "IDMEDICAMENTOR").toInt();
            const QString nombre = nombreDet(l);
            Fraction q = unidadesExactas(v(l, "CANTIDAD").toDouble());
            Fraction p = q.isZero() ? Fraction(28) : dividir(q, f);
            const QString cad = textoCaducidadLinea(l, true);
            const QString lote = IagruLote ? s(l, "LOTE") : QStringLiteral("*****");
            const QString serie = IagruLote ? s(l, "NSERIE") : QStringLiteral("******");
            const QVariant numref = numrefInventario(cdsInventario, l, cad);
            const QString ds = dosis.toString();
            for (int i = 0; i < 28; ++i) {
                const int val = CampoPuntoYComa(ds, i).trimmed().toInt();
                if (val <= 0)
                    continue;
                bool partida = false;
                const Fraction celda = Fraction(val) * f;
                Fraction t = celda;
                if (i == celdaLlevada) {
                    t -= llevado;
                    llevado = Fraction(0);
                    celdaLlevada = -1;
                }
                if (q > Fraction(0) && celda > q) {
                    t = q;
                    llevado = q;
                    celdaLlevada = i;
                    partida = true;
                }
                if (p > Fraction(0) && i >= inicio) {
                    if (!partida)
                        inicio = i + 1;
                    anotarCelda(EtiDet[size_t(i)], l, idOri, lote, serie, cad, t, dividir(t, f), numref, nombre);
                    q -= t;
                    p -= dividir(t, f);
                }
            }
        }
    }
}

void LoadRecargasETIDetToma5(TDM& dm, int vidrecarga, MemTable& EtiDet, const MemTable& cdsInventario, bool IagruLote,
                             const LoadSettings& a)
{
    QSqlDatabase db = dm.mainDb();
    for (const auto& [med, dosis] : paresLinea(db, vidrecarga)) {
        for (const QVariantMap& l : lineasPar(db, vidrecarga, med, dosis)) {
            if (!b(l, "TOMA5"))
                continue;
            const int idOri = a.iprintv16 == 1 ? v(l, "IDMEDICAMENTO").toInt() : v(l, "IDMEDICAMENTOR").toInt();
            const QString cad = textoCaducidadLinea(l, true);
            anotarCelda(EtiDet, l, idOri, IagruLote ? s(l, "LOTE") : QStringLiteral("*****"),
                        IagruLote ? s(l, "NSERIE") : QStringLiteral("******"), cad,
                        // Pills: a blistered line's CANTIDAD counts its cells.
                        PastillasLinea(l), Fraction(SumaLista(dosis.toString())),
                        numrefInventario(cdsInventario, l, cad), nombreDet(l));
        }
    }
}

} // namespace qorv
