#include "data/TreatmentHistory.h"

#include "base/Language.h"
#include "data/DataModule.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/LoadReadRows.h"
#include "data/SqliteStatement.h"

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

// A value as compared: empty equals empty, dates by day, texts trimmed
// where the stored forms may carry blanks.
QString valor(const Row& f, const char* col)
{
    const QVariant v = f.value(QString::fromLatin1(col).toUpper());
    if (v.isNull())
        return {};
    const QString c = QString::fromLatin1(col).toUpper();
    if (c == QLatin1String("INICIO") || c == QLatin1String("FIN")) {
        const QDate d = dbToDate(v);
        return d.isValid() ? d.toString(Qt::ISODate) : QString();
    }
    if (c == QLatin1String("DOSISS4") || c == QLatin1String("DOSISS2"))
        return v.toString().trimmed();
    if (c == QLatin1String("TOMA5") || c == QLatin1String("ICARGAMANUAL"))
        return v.toString().isEmpty() ? QString() : QString::number(v.toInt() != 0 ? 1 : 0);
    return v.toString();
}

bool distinto(const Row& a, const Row& b, const char* col)
{
    return valor(a, col) != valor(b, col);
}

constexpr const char* kComparadas[] = {"Inicio", "Fin", "IDMEDICAMENTO", "Medico", "Notas", "DosisEtiqueta", "Dosis",
                                       "SPDP", "IactTrat", "Dosiss4", "Dosiss2", "Toma5", "ICargaManual"};

std::vector<Row> version(QSqlDatabase db, int pac, int v)
{
    return leer(db, QStringLiteral("SELECT ") + tableColumns(db, QStringLiteral("SPDHIST"))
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
    crear(t, {{"FechaCarga", FieldType::Date, 0}, {"id", I, 0}, {"idpaciente", I, 0}, {"idmedicamento", I, 0},
              {"Inicio", FieldType::Date, 0}, {"Fin", FieldType::Date, 0}, {"Dosis", W, 250}, {"DosisEtiqueta", W, 250},
              {"Medico", W, 50}, {"Notas", FieldType::Memo, 0}, {"SPDP", I, 0}, {"IACTTRAT", I, 0}, {"DosisS4", W, 50},
              {"DosisS2", W, 250}, {"Toma5", B, 0}, {"ICargaManual", B, 0}});
}

void CreateCDSMovHistorico(MemTable& t)
{
    crear(t, {{"IdVersion", I, 0}, {"Fecha", FieldType::DateTime, 0}, {"username", W, 50}, {"idmedicamento", I, 0},
              {"id", I, 0}, {"Desccambio", W, 500}, {"Medicamento", W, 250}, {"Inicio", FieldType::DateTime, 0},
              {"Fin", FieldType::DateTime, 0}, {"Dosis_et", W, 250}, {"Dosis", W, 250}, {"IactTrat", I, 0},
              {"DosisS4", W, 50}, {"DosisS2", W, 250}, {"toma5", B, 0}, {"ICargaManual", B, 0}, {"SPD", B, 0},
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
    const std::vector<Row> lineas = leer(db, QStringLiteral("SELECT ") + tableColumns(db, QStringLiteral("SPD"))
                                                 + QStringLiteral(" FROM SPD WHERE idPaciente = :p ORDER BY id"), p);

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
        QVariantMap v{{QStringLiteral("Idversion"), ultima + 1},
                      {QStringLiteral("FechaActualizacion"), hoy},
                      {QStringLiteral("Idpaciente"), idPaciente},
                      {QStringLiteral("Id"), l.value(QStringLiteral("ID"))},
                      {QStringLiteral("username"), usuario},
                      {QStringLiteral("Iucarga"), 0}};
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

void DiffCDSHistorico(TDM& dm, int idPaciente, bool Icarga, bool Iultimo, MemTable& cdsMov)
{
    if (!cdsMov.isActive())
        CreateCDSMovHistorico(cdsMov);
    QSqlDatabase db = dm.mainDb();
    const QVariantMap p{{QStringLiteral("p"), idPaciente}};
    const std::vector<Row> todas = leer(
        db,
        QStringLiteral("SELECT Idversion, MIN(FechaActualizacion) AS FECHA, MIN(username) AS USERNAME, "
                       "MAX(Iucarga) AS IUCARGA FROM SPDHIST WHERE Idpaciente = :p GROUP BY Idversion ORDER BY Idversion"),
        p);
    const int ultima = todas.empty() ? 0 : todas.back().value(QStringLiteral("IDVERSION")).toInt();
    // The versions that take part: every one, or those a load was prepared
    // from (and the latest one when asked), worked out here so that the
    // stored marks are never touched.
    std::vector<Row> versiones;
    for (const Row& v : todas) {
        const int n = v.value(QStringLiteral("IDVERSION")).toInt();
        if (!Icarga || v.value(QStringLiteral("IUCARGA")).toInt() == 1 || (Iultimo && n == ultima))
            versiones.push_back(v);
    }
    auto clave = [](const Row& f) {
        return std::make_pair(f.value(QStringLiteral("IDMEDICAMENTO")).toInt(), f.value(QStringLiteral("ID")).toInt());
    };
    auto nl = [](const QString& a, const QString& b) { return a.isEmpty() ? b : a + QStringLiteral("\n\r") + b; };
    auto anadir = [&](const Row& r, const Row& ver, const QString& texto) {
        const int med = r.value(QStringLiteral("IDMEDICAMENTO")).toInt();
        cdsMov.append({{QStringLiteral("IdVersion"), ver.value(QStringLiteral("IDVERSION"))},
                       {QStringLiteral("Fecha"), dbToDateTime(ver.value(QStringLiteral("FECHA")))},
                       {QStringLiteral("username"), ver.value(QStringLiteral("USERNAME"))},
                       {QStringLiteral("idmedicamento"), med},
                       {QStringLiteral("id"), r.value(QStringLiteral("ID"))},
                       {QStringLiteral("Desccambio"), texto},
                       {QStringLiteral("Medicamento"), dm.GetMedicamentoByRef(med)},
                       {QStringLiteral("Inicio"), dbToDateTime(r.value(QStringLiteral("INICIO")))},
                       {QStringLiteral("Fin"), dbToDateTime(r.value(QStringLiteral("FIN")))},
                       {QStringLiteral("Dosis_et"), r.value(QStringLiteral("DOSISETIQUETA"))},
                       {QStringLiteral("Dosis"), r.value(QStringLiteral("DOSIS"))},
                       {QStringLiteral("IactTrat"), r.value(QStringLiteral("IACTTRAT"))},
                       {QStringLiteral("DosisS4"), r.value(QStringLiteral("DOSISS4"))},
                       {QStringLiteral("DosisS2"), r.value(QStringLiteral("DOSISS2"))},
                       {QStringLiteral("toma5"), r.value(QStringLiteral("TOMA5")).toInt() != 0},
                       {QStringLiteral("ICargaManual"), r.value(QStringLiteral("ICARGAMANUAL")).toInt() != 0},
                       {QStringLiteral("SPD"), r.value(QStringLiteral("SPDP")).toInt() != 0},
                       {QStringLiteral("Iucarga"), ver.value(QStringLiteral("IUCARGA")).toInt() == 1
                                                       ? Lng(QStringLiteral("STR_SI"), QStringLiteral("SI"))
                                                       : Lng(QStringLiteral("STR_NO"), QStringLiteral("NO"))}});
    };
    // Each version is compared with the one before it, read on the previous round.
    std::vector<Row> anterior;
    for (const Row& V : versiones) {
        std::map<std::pair<int, int>, Row> previa;
        for (const Row& f : anterior)
            previa.emplace(clave(f), f);
        std::vector<Row> filas = version(db, idPaciente, V.value(QStringLiteral("IDVERSION")).toInt());
        for (const Row& r : filas) {
            auto it = previa.find(clave(r));
            if (it == previa.end()) {
                anadir(r, V, Lng(QStringLiteral("STR_ACCION_NUEVO"), QStringLiteral("NUEVO")));
                continue;
            }
            const Row& a = it->second;
            const QString posologia = Lng(QStringLiteral("STR_ACCION_CAMBIO_POSOLOGIA"), QStringLiteral("CAMBIO POSOLOGIA"));
            QString t;
            if (distinto(r, a, "Dosis"))
                t = nl(t, posologia);
            if (distinto(r, a, "DosisS2"))
                t = nl(t, posologia);
            if (distinto(r, a, "toma5"))
                t = nl(t, Lng(QStringLiteral("STR_ACCION_CAMBIO_TOMA5"), QStringLiteral("CAMBIO EN LA TOMA EXTRA")));
            if (distinto(r, a, "ICargaManual"))
                t = nl(t, Lng(QStringLiteral("STR_ACCION_CAMBIO_CARGA_MANUAL"), QStringLiteral("CAMBIO EN SIEMPRE CARGA MANUAL")));
            if (distinto(r, a, "Inicio") || distinto(r, a, "Fin"))
                t = nl(t, Lng(QStringLiteral("STR_ACCION_CAMBIO_FECHAS"), QStringLiteral("CAMBIO FECHAS")));
            if (distinto(r, a, "Medico") || distinto(r, a, "Notas"))
                t = nl(t, Lng(QStringLiteral("STR_ACCION_CAMBIO_OTROS"), QStringLiteral("OTROS CAMBIOS")));
            if (distinto(r, a, "SPDP"))
                t = nl(t, Lng(QStringLiteral("STR_ACCION_CAMBIO_SPD"), QStringLiteral("CAMBIO SPD")));
            if (distinto(r, a, "Dosiss4"))
                t = nl(t, Lng(QStringLiteral("STR_ACCION_CAMBIO_HORARIO"), QStringLiteral("CAMBIO HORARIO")));
            if (distinto(r, a, "IactTrat"))
                t = nl(t, r.value(QStringLiteral("IACTTRAT")).toInt() != 0
                              ? Lng(QStringLiteral("STR_ACCION_ACTIV_TRAT"), QStringLiteral("ACTIVAR TRATAMIENTO"))
                              : Lng(QStringLiteral("STR_ACCION_DESACTIV_TRAT"), QStringLiteral("DESACTIVAR TRATAMIENTO")));
            if (t.isEmpty() && distinto(r, a, "DosisEtiqueta"))
                t = Lng(QStringLiteral("STR_ACCION_CAMBIO_OTROS"), QStringLiteral("OTROS CAMBIOS"));
            if (!t.isEmpty())
                anadir(r, V, t);
            previa.erase(it);
        }
        for (const auto& [k, a] : previa)
            anadir(a, V, Lng(QStringLiteral("STR_ACCION_BORRADO"), QStringLiteral("BORRADO")));
        anterior = std::move(filas);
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
