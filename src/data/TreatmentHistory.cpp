#include "data/TreatmentHistory.h"

#include "base/Language.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/CatalogueIdentity.h"
#include "data/DataModule.h"
#include "data/LoadReadRows.h"
#include "data/SqliteStatement.h"
#include "rules/MedicineIdentity.h"

#include <QSqlQuery>

#include <map>

namespace qorv {
namespace {

using Row = QVariantMap; // column names upper-cased

std::vector<Row> leer(QSqlDatabase db, const QString& sql, const QVariantMap& p)
{
    QSqlQuery q = runQuery(db, sql, p);
    return filasConsulta(q, ColumnCase::Mayusculas);
}

// How a field compares: empty equals empty, dates by day, texts trimmed
// where the stored forms may carry blanks, flags as set or not.
enum class Comparacion { Texto, Dia, Recortado, Marca };

Comparacion comparacionDe(const QString& columnaMayusculas)
{
    const QString& c = columnaMayusculas;
    if (c == QLatin1String("INICIO") || c == QLatin1String("FIN"))
        return Comparacion::Dia;
    if (c == QLatin1String("DOSISS4") || c == QLatin1String("DOSISS2"))
        return Comparacion::Recortado;
    if (c == QLatin1String("TOMA5") || c == QLatin1String("ICARGAMANUAL"))
        return Comparacion::Marca;
    return Comparacion::Texto;
}

QString valor(const QVariant& v, Comparacion como)
{
    if (v.isNull())
        return {};
    switch (como) {
    case Comparacion::Dia: {
        const QDate d = dbToDate(v);
        return d.isValid() ? d.toString(Qt::ISODate) : QString();
    }
    case Comparacion::Recortado:
        return v.toString().trimmed();
    case Comparacion::Marca:
        return v.toString().isEmpty() ? QString() : QString::number(v.toInt() != 0 ? 1 : 0);
    case Comparacion::Texto:
        break;
    }
    return v.toString();
}

// Two stored values of one field: the same value read alike is the same,
// so the compared forms are made only for values that differ as read.
bool distintos(const QVariant& a, const QVariant& b, Comparacion como)
{
    if (a.metaType() == b.metaType() && a.isNull() == b.isNull() && a == b)
        return false;
    return valor(a, como) != valor(b, como);
}

bool distinto(const Row& a, const Row& b, const char* col)
{
    const QString c = QString::fromLatin1(col).toUpper();
    return distintos(a.value(c), b.value(c), comparacionDe(c));
}

constexpr const char* kComparadas[] = {"Inicio",        "Fin",   "IDMEDICAMENTO", "Medico",   "Notas",
                                       "DosisEtiqueta", "Dosis", "SPDP",          "IactTrat", "Dosiss4",
                                       "Dosiss2",       "Toma5", "ICargaManual"};

std::vector<Row> version(QSqlDatabase db, int pac, int v)
{
    return leer(db,
                QStringLiteral("SELECT ") + tableColumns(db, QStringLiteral("SPDHIST"))
                    + QStringLiteral(" FROM SPDHIST WHERE Idpaciente = :p AND Idversion = :v ORDER BY Id"),
                {{QStringLiteral("p"), pac}, {QStringLiteral("v"), v}});
}

} // namespace

namespace {
struct Campo {
    const char* nombre;
    FieldType tipo;
    int tamano;
};
void crear(MemTable& t, std::initializer_list<Campo> campos)
{
    t.clearFields();
    for (const Campo& c : campos)
        t.addField(QString::fromLatin1(c.nombre), c.tipo, c.tamano);
    t.createDataSet();
}
constexpr FieldType I = FieldType::Integer, W = FieldType::WideText, B = FieldType::Boolean;
} // namespace

void CreateSPDHISTCDS(MemTable& t)
{
    crear(t,
          {{"FechaCarga", FieldType::Date, 0},
           {"id", I, 0},
           {"idpaciente", I, 0},
           {"idmedicamento", I, 0},
           {"Inicio", FieldType::Date, 0},
           {"Fin", FieldType::Date, 0},
           {"Dosis", W, 250},
           {"DosisEtiqueta", W, 250},
           {"Medico", W, 50},
           {"Notas", FieldType::Memo, 0},
           {"SPDP", I, 0},
           {"IACTTRAT", I, 0},
           {"DosisS4", W, 50},
           {"DosisS2", W, 250},
           {"Toma5", B, 0},
           {"ICargaManual", B, 0}});
}

void CreateCDSMovHistorico(MemTable& t)
{
    crear(t,
          {{"IdVersion", I, 0},
           {"Fecha", FieldType::DateTime, 0},
           {"username", W, 50},
           {"idmedicamento", I, 0},
           {"id", I, 0},
           {"Desccambio", W, 500},
           {"Medicamento", W, 250},
           {"Inicio", FieldType::DateTime, 0},
           {"Fin", FieldType::DateTime, 0},
           {"Dosis_et", W, 250},
           {"Dosis", W, 250},
           {"IactTrat", I, 0},
           {"DosisS4", W, 50},
           {"DosisS2", W, 250},
           {"toma5", B, 0},
           {"ICargaManual", B, 0},
           {"SPD", B, 0},
           {"Iucarga", W, 10}});
}

bool CargaCDSHistorico(TDM& dm, int idPaciente)
{
    QSqlDatabase db = dm.mainDb();
    const QVariantMap p{{QStringLiteral("p"), idPaciente}};
    Transaction t(db);
    QSqlQuery m = runQuery(db, QStringLiteral("SELECT MAX(Idversion) FROM SPDHIST WHERE Idpaciente = :p"), p);
    const int ultima = m.next() && !m.value(0).isNull() ? m.value(0).toInt() : 0;
    m.finish();
    std::map<int, Row> copia;
    for (Row& f : version(db, idPaciente, ultima))
        copia.emplace(f.value(QStringLiteral("ID")).toInt(), f);
    const std::vector<Row> lineas = leer(db,
                                         QStringLiteral("SELECT ") + tableColumns(db, QStringLiteral("SPD"))
                                             + QStringLiteral(" FROM SPD WHERE idPaciente = :p ORDER BY id"),
                                         p);

    bool cambio = false;
    for (const Row& l : lineas) {
        auto it = copia.find(l.value(QStringLiteral("ID")).toInt());
        if (it == copia.end()) {
            cambio = true;
            break;
        }
        for (const char* c : kComparadas)
            cambio = cambio || distinto(l, it->second, c);
        copia.erase(it);
        if (cambio)
            break;
    }
    cambio = cambio || !copia.empty(); // a line that no longer exists
    if (!cambio)
        return false;
    const QDate hoy = QDate::currentDate();
    const QString usuario = dm.Usuario() ? dm.Usuario()->Usuario : QString();
    for (const Row& l : lineas) {
        QVariantMap v{{QStringLiteral("Idversion"), ultima + 1},  {QStringLiteral("FechaActualizacion"), hoy},
                      {QStringLiteral("Idpaciente"), idPaciente}, {QStringLiteral("Id"), l.value(QStringLiteral("ID"))},
                      {QStringLiteral("username"), usuario},      {QStringLiteral("Iucarga"), 0}};
        for (const char* c : {"Idmedicamento", "Inicio", "Fin", "Dosis", "DosisEtiqueta", "Medico", "Notas", "SPDP",
                              "IactTrat", "Dosiss4", "Dosiss2", "toma5", "ICargaManual"})
            v.insert(QString::fromLatin1(c), l.value(QString::fromLatin1(c).toUpper()));
        insertRow(db, DatabaseKind::Main, QStringLiteral("SPDHIST"), v);
    }
    t.commit();
    return true;
}

void UPDSPDHISTCarga(TDM& dm, int Idpaciente, int IDRecarga)
{
    // The latest version is the one the mark goes on, found by the same
    // statement that writes it, so that a version another workstation adds
    // meanwhile is not passed over; the date is the load's own, as stored.
    // Run after every blister a run saves: one statement, kept prepared.
    static const QString sql = QStringLiteral(
        "UPDATE SPDHIST SET Iucarga = 1, "
        "Fecultcarga = (SELECT FechaRealizado FROM Recarga WHERE idRecarga = ?) "
        "WHERE Idpaciente = ? AND Idversion = (SELECT COALESCE(MAX(Idversion), 0) FROM SPDHIST WHERE Idpaciente = ?)");
    SqliteStatement q = SqliteStatement::kept(dm.mainDb(), sql);
    q.bind(0, IDRecarga);
    q.bind(1, Idpaciente);
    q.bind(2, Idpaciente);
    q.execNamingSql();
}

namespace {

// A version's line as the change list reads it: its fields by position, as
// the driver reads them.
enum Campo14 {
    cId,
    cMed,
    cInicio,
    cFin,
    cMedico,
    cNotas,
    cEtiqueta,
    cDosis,
    cSpdp,
    cActivo,
    cDosisS4,
    cDosisS2,
    cToma5,
    cManual,
    cCampos
};
constexpr const char* kCamposVersion =
    "Id, Idmedicamento, Inicio, Fin, Medico, Notas, DosisEtiqueta, Dosis, SPDP, IactTrat, "
    "DosisS4, DosisS2, Toma5, ICargaManual";
struct LineaVersion {
    int id = 0, med = 0;
    QVariant f[cCampos];
    // The fields read as the same line of the version before holds them
    // (shared with it): those compare as unchanged without being looked at.
    unsigned comoAntes = 0;
};

} // namespace

void DiffCDSHistorico(TDM& dm, int idPaciente, bool Icarga, bool Iultimo, MemTable& cdsMov)
{
    if (!cdsMov.isActive())
        CreateCDSMovHistorico(cdsMov);
    QSqlDatabase db = dm.mainDb();
    struct Version {
        int n = 0;
        QVariant fecha, usuario;
        bool cargada = false;
    };
    std::vector<Version> todas;
    {
        SqliteStatement q = SqliteStatement::kept(
            db,
            QStringLiteral("SELECT Idversion, MIN(FechaActualizacion), MIN(username), MAX(Iucarga) FROM SPDHIST "
                           "WHERE Idpaciente = ? GROUP BY Idversion ORDER BY Idversion"));
        q.bind(0, idPaciente);
        while (q.next())
            todas.push_back({q.toInt(0), q.value(1), q.value(2), q.toInt(3) == 1});
    }
    const int ultima = todas.empty() ? 0 : todas.back().n;
    // The versions that take part: every one, or those a load was prepared
    // from (and the latest one when asked), worked out here so that the
    // stored marks are never touched.
    std::vector<const Version*> versiones;
    for (const Version& v : todas)
        if (!Icarga || v.cargada || (Iultimo && v.n == ultima))
            versiones.push_back(&v);

    const QString si = Lng(QStringLiteral("STR_SI"), QStringLiteral("SI"));
    const QString no = Lng(QStringLiteral("STR_NO"), QStringLiteral("NO"));
    static const char* const kSalida[] = {"IdVersion",   "Fecha",   "username", "idmedicamento", "id",    "Desccambio",
                                          "Medicamento", "Inicio",  "Fin",      "Dosis_et",      "Dosis", "IactTrat",
                                          "DosisS4",     "DosisS2", "toma5",    "ICargaManual",  "SPD",   "Iucarga"};
    std::vector<int> campos;
    for (const char* c : kSalida)
        campos.push_back(cdsMov.fieldIndex(QLatin1String(c)));
    // A medication's name is looked up once per list.
    std::map<int, QString> nombres;
    auto anadir = [&](const LineaVersion& r, const Version& ver, const QString& texto) {
        auto nombre = nombres.find(r.med);
        if (nombre == nombres.end())
            nombre = nombres.emplace(r.med, dm.GetMedicamentoByRef(r.med)).first;
        cdsMov.appendAt(campos,
                        {ver.n, dbToDateTime(ver.fecha), ver.usuario, r.med, r.f[cId], texto, nombre->second,
                         dbToDateTime(r.f[cInicio]), dbToDateTime(r.f[cFin]), r.f[cEtiqueta], r.f[cDosis], r.f[cActivo],
                         r.f[cDosisS4], r.f[cDosisS2], r.f[cToma5].toInt() != 0, r.f[cManual].toInt() != 0,
                         r.f[cSpdp].toInt() != 0, ver.cargada ? si : no});
    };
    const QString nuevo = Lng(QStringLiteral("STR_ACCION_NUEVO"), QStringLiteral("NUEVO"));
    const QString borrado = Lng(QStringLiteral("STR_ACCION_BORRADO"), QStringLiteral("BORRADO"));
    const QString posologia = Lng(QStringLiteral("STR_ACCION_CAMBIO_POSOLOGIA"), QStringLiteral("CAMBIO POSOLOGIA"));
    const QString toma5 = Lng(QStringLiteral("STR_ACCION_CAMBIO_TOMA5"), QStringLiteral("CAMBIO EN LA TOMA EXTRA"));
    const QString manual = Lng(QStringLiteral("STR_ACCION_CAMBIO_CARGA_MANUAL"),
                               QStringLiteral("CAMBIO EN SIEMPRE CARGA MANUAL"));
    const QString fechas = Lng(QStringLiteral("STR_ACCION_CAMBIO_FECHAS"), QStringLiteral("CAMBIO FECHAS"));
    const QString otros = Lng(QStringLiteral("STR_ACCION_CAMBIO_OTROS"), QStringLiteral("OTROS CAMBIOS"));
    const QString spd = Lng(QStringLiteral("STR_ACCION_CAMBIO_SPD"), QStringLiteral("CAMBIO SPD"));
    const QString horario = Lng(QStringLiteral("STR_ACCION_CAMBIO_HORARIO"), QStringLiteral("CAMBIO HORARIO"));
    const QString activar = Lng(QStringLiteral("STR_ACCION_ACTIV_TRAT"), QStringLiteral("ACTIVAR TRATAMIENTO"));
    const QString desactivar = Lng(QStringLiteral("STR_ACCION_DESACTIV_TRAT"),
                                   QStringLiteral("DESACTIVAR TRATAMIENTO"));
    auto nl = [](const QString& a, const QString& b) { return a.isEmpty() ? b : a + QStringLiteral("\n\r") + b; };
    const auto dif = [](const LineaVersion& r, const LineaVersion& a, int c, Comparacion como) {
        return !(r.comoAntes & (1u << c)) && distintos(r.f[c], a.f[c], como);
    };
    using C = Comparacion;

    // A line of one version is the line of the other with the same id and
    // medicine, the medicine by its identity: a version may hold the
    // seven-digit national code of what another holds as the catalogue's six.
    const int pais = PaisPreferencias();
    std::map<int, int> identidades;
    const auto identidad = [&](int med) {
        auto it = identidades.find(med);
        if (it == identidades.end())
            it = identidades.emplace(med, IdentidadMedicamento(QString::number(med), pais).toInt()).first;
        return it->second;
    };

    // Each version is compared with the one before it, read on the previous round.
    SqliteStatement q = SqliteStatement::kept(
        db,
        QStringLiteral("SELECT ") + QLatin1String(kCamposVersion)
            + QStringLiteral(" FROM SPDHIST WHERE Idpaciente = ? AND Idversion = ? ORDER BY Id"));
    std::vector<LineaVersion> anterior, filas;
    for (const Version* V : versiones) {
        std::map<std::pair<int, int>, const LineaVersion*> previa;
        for (const LineaVersion& f : anterior)
            previa.emplace(std::make_pair(identidad(f.med), f.id), &f);
        filas.clear();
        q.bind(0, idPaciente);
        q.bind(1, V->n);
        while (q.next()) {
            LineaVersion& l = filas.emplace_back();
            l.f[cId] = q.value(cId);
            l.f[cMed] = q.value(cMed);
            l.id = l.f[cId].toInt();
            l.med = l.f[cMed].toInt();
            const auto it = previa.find({identidad(l.med), l.id});
            const LineaVersion* antes = it == previa.end() ? nullptr : it->second;
            for (int c = cInicio; c < cCampos; ++c) {
                if (antes && q.readsAs(c, antes->f[c])) {
                    l.f[c] = antes->f[c];
                    l.comoAntes |= 1u << c;
                } else {
                    l.f[c] = q.value(c);
                }
            }
        }
        for (const LineaVersion& r : filas) {
            auto it = previa.find({identidad(r.med), r.id});
            if (it == previa.end()) {
                anadir(r, *V, nuevo);
                continue;
            }
            const LineaVersion& a = *it->second;
            QString t;
            if (dif(r, a, cDosis, C::Texto))
                t = nl(t, posologia);
            if (dif(r, a, cDosisS2, C::Recortado))
                t = nl(t, posologia);
            if (dif(r, a, cToma5, C::Marca))
                t = nl(t, toma5);
            if (dif(r, a, cManual, C::Marca))
                t = nl(t, manual);
            if (dif(r, a, cInicio, C::Dia) || dif(r, a, cFin, C::Dia))
                t = nl(t, fechas);
            if (dif(r, a, cMedico, C::Texto) || dif(r, a, cNotas, C::Texto))
                t = nl(t, otros);
            if (dif(r, a, cSpdp, C::Texto))
                t = nl(t, spd);
            if (dif(r, a, cDosisS4, C::Recortado))
                t = nl(t, horario);
            if (dif(r, a, cActivo, C::Texto))
                t = nl(t, r.f[cActivo].toInt() != 0 ? activar : desactivar);
            if (t.isEmpty() && dif(r, a, cEtiqueta, C::Texto))
                t = otros;
            if (!t.isEmpty())
                anadir(r, *V, t);
            previa.erase(it);
        }
        for (const auto& [k, a] : previa)
            anadir(*a, *V, borrado);
        std::swap(anterior, filas);
    }
}

void BorrarCDSHistorico(TDM& dm, int idPaciente)
{
    QSqlDatabase db = dm.mainDb();
    Transaction t(db);
    runQuery(db, QStringLiteral("DELETE FROM SPDHIST WHERE Idpaciente = :p"), {{QStringLiteral("p"), idPaciente}});
    t.commit();
}

} // namespace qorv
