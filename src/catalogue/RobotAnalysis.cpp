/*
 * Answers three planning questions from stored loads and from tables the caller has built, and
 * returns plain result structs. Two of the analyses read the database through the data module. The
 * cassette analysis works on the caller's tables and asks the database only for each medication's
 * group. They run independently and share no state beyond the rounding helper. The work is
 * synchronous, and the optional callback is called between steps, with the partial result in the
 * cavity and cost analyses.
 */
#include "catalogue/RobotAnalysis.h"

#include "base/db/Database.h"
#include "data/DataModule.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

namespace qorv {
namespace {

// Scales to hundredths, rounds and scales back: 2.3456 becomes 234.56, then 235, then 2.35. Halves
// round away from zero.
double centimos(double v)
{
    return std::round(v * 100.0) / 100.0;
}

// The mark counts only as the very first five characters of the name. A name without one gives an
// empty string, which the caller still joins to the group name.
QString marcaPorcion(const QString& medicamento)
{
    const QString cabeza = medicamento.left(5);
    for (const char* m : {"(1/2)", "(1/4)", "(1/8)", "(1/3)"})
        if (cabeza == QLatin1String(m))
            return cabeza;
    return QString();
}

// The old field list is cleared first and the data set is created last, once every field is known.
// Text fields get a width of 255, the other types 0.
void campos(MemTable& t, std::initializer_list<std::pair<const char*, FieldType>> fs)
{
    t.clearFields();
    for (const auto& f : fs)
        t.addField(QLatin1String(f.first), f.second, f.second == FieldType::Text ? 255 : 0);
    t.createDataSet();
}

} // namespace

double porcentaje(double parte, double total)
{
    // Avoids a division by zero. Otherwise 1 of 3 gives 33.333..., returned as 33.33.
    if (total == 0)
        return 0;
    return centimos(parte * 100.0 / total);
}

AnalisisCasetes::AnalisisCasetes()
{
    campos(elegidos,
           {{"IDMedicamento", FieldType::Text},
            {"Medicamento", FieldType::Text},
            {"Faltan", FieldType::Float},
            {"Cajas", FieldType::Float}});
    campos(pacientes,
           {{"IdPaciente", FieldType::Integer},
            {"RefPaciente", FieldType::Text},
            {"DNI", FieldType::Text},
            {"Nombre", FieldType::Text},
            {"Categoria", FieldType::Text},
            {"Meditra", FieldType::Integer},
            {"MediIn", FieldType::Integer}});
}

double AnalisisCoste::medio() const
{
    return blisteres == 0 ? 0 : centimos(coste / blisteres);
}

AnalisisCasetes AnalizarCasetes(TDM& dm, const MemTable& pacientes, const MemTable& grupos, const MemTable& lineas,
                                int casetes, const std::function<void(int, int)>& progreso)
{
    AnalisisCasetes r;
    // The groups with the most missing first, one per cassette.
    MemTable orden = grupos.clone();
    // Sorting a clone leaves the caller's table in its own order. The loop below stops at the
    // shorter of the group list and the cassette count, so zero cassettes choose nothing. Cajas is
    // not filled here.
    orden.setIndex({QStringLiteral("Faltan")}, {QStringLiteral("Faltan")});
    for (int i = 0; i < orden.rowCount() && i < casetes; ++i)
        r.elegidos.append({{QStringLiteral("IDMedicamento"), orden.value(i, QStringLiteral("IDMedicamento"))},
                           {QStringLiteral("Medicamento"), orden.value(i, QStringLiteral("Medicamento"))},
                           {QStringLiteral("Faltan"), orden.value(i, QStringLiteral("Faltan"))}});
    // Key and name must both match, because the same group key can appear once per portion: the
    // halves of a group need a cassette of their own, apart from the whole tablets.
    std::set<std::pair<QString, QString>> elegidos;
    for (int i = 0; i < r.elegidos.rowCount(); ++i)
        elegidos.insert({r.elegidos.value(i, QStringLiteral("IDMedicamento")).toString(),
                         r.elegidos.value(i, QStringLiteral("Medicamento")).toString()});

    // A medication's group is looked up once.
    std::map<int, std::optional<std::pair<QString, QString>>> cache;
    // Gives the key and name of the medication's group, or nothing when it has none. If the query
    // returns several rows, the last one wins.
    const auto grupoDe = [&dm, &cache](int id) -> std::optional<std::pair<QString, QString>> {
        auto it = cache.find(id);
        if (it != cache.end())
            return it->second;
        std::optional<std::pair<QString, QString>> g;
        try {
            const auto rows = dm.rows(
                QStringLiteral("SELECT A.IDAgruAgru AS IDAgruAgru, A.DescAgruAgru AS DescAgruAgru FROM MediAgru A "
                               "INNER JOIN Medicamento M ON A.IDMedAgru = M.IDMedAgru "
                               "WHERE M.idMedicamento = :id"),
                {{QStringLiteral("id"), id}});
            if (!rows.empty())
                g = std::make_pair(rows.back().value(QStringLiteral("IDAgruAgru")).toString(),
                                   rows.back().value(QStringLiteral("DescAgruAgru")).toString());
        } catch (const std::exception&) {
            // A failed lookup counts the line as its own medication.
        }
        // An empty answer is stored too, so a medication without a group, or one whose lookup
        // failed, is not queried again for later lines.
        cache.emplace(id, g);
        return g;
    };

    const int total = pacientes.rowCount();
    for (int p = 0; p < total; ++p) {
        if (pacientes.value(p, QStringLiteral("Selected")).toBool()) {
            const int id = pacientes.value(p, QStringLiteral("IdPaciente")).toInt();
            int lineasPaciente = 0, cubiertas = 0;
            for (int l = 0; l < lineas.rowCount(); ++l) {
                if (lineas.value(l, QStringLiteral("IdPaciente")).toInt() != id)
                    continue;
                ++lineasPaciente;
                const int med = lineas.value(l, QStringLiteral("IdMedicamento")).toInt();
                const QString nombre = lineas.value(l, QStringLiteral("Medicamento")).toString();
                // Without a group, the line is matched by its own id and full name. With one,
                // medication 12 named "(1/2) X" in group 7 "Y" becomes the pair "7", "(1/2) Y".
                // Without a portion mark the name becomes " Y", with a leading space. The
                // comparison is exact, so the rows in grupos must be written the same way.
                QString clave = QString::number(med), grupo = nombre;
                if (const auto g = grupoDe(med)) {
                    clave = g->first;
                    grupo = marcaPorcion(nombre) + u' ' + g->second;
                }
                if (elegidos.count({clave, grupo}))
                    ++cubiertas;
            }
            // A selected patient without lines is left out of both counters and of the result
            // table, so the share of completed patients is not distorted by people with nothing to
            // dispense.
            if (lineasPaciente > 0) {
                ++r.tratados;
                if (cubiertas == lineasPaciente)
                    ++r.completados;
                r.pacientes.append({{QStringLiteral("IdPaciente"), id},
                                    {QStringLiteral("RefPaciente"), pacientes.value(p, QStringLiteral("RefPaciente"))},
                                    {QStringLiteral("DNI"), pacientes.value(p, QStringLiteral("DNI"))},
                                    {QStringLiteral("Nombre"), pacientes.value(p, QStringLiteral("Nombre"))},
                                    {QStringLiteral("Categoria"), pacientes.value(p, QStringLiteral("Categoria"))},
                                    {QStringLiteral("Meditra"), lineasPaciente},
                                    {QStringLiteral("MediIn"), cubiertas}});
            }
        }
        // Unselected patients are reported as well, so the count reaches the total.
        if (progreso)
            progreso(p + 1, total);
    }
    return r;
}

AnalisisAlveolos AnalizarAlveolos(TDM& dm, bool contarPosologias,
                                  const std::function<void(const AnalisisAlveolos&, int, int)>& progreso)
{
    AnalisisAlveolos r;
    const auto cargas = dm.rows(
        QStringLiteral("SELECT idRecarga AS idRecarga, UsoAlveolo AS UsoAlveolo FROM Recarga WHERE idTipoBlister = 0 "
                       "ORDER BY idRecarga"));
    const int total = int(cargas.size());
    int hecho = 0;
    for (const QVariantMap& c : cargas) {
        ++hecho;
        const QString uso = c.value(QStringLiteral("UsoAlveolo")).toString();
        // A load without a cell-use list adds nothing to the figures, not even to the blister
        // count, but it still moves the progress on.
        if (uso.isEmpty()) {
            if (progreso)
                progreso(r, hecho, total);
            continue;
        }
        const QStringList celdas = uso.split(u';');
        bool usada[4] = {false, false, false, false};
        // Always walks 28 cells, seven days of four takes, whatever the length of the list. The
        // remainder by 4 is the take: cell 5 belongs to take 1. A cell beyond the end of the list,
        // or holding anything but "1", counts as empty, so used and empty cells together add up to
        // 28 per blister.
        for (int i = 0; i < 28; ++i) {
            if (i < celdas.size() && celdas.at(i).trimmed() == QLatin1String("1")) {
                ++r.tomas[i % 4];
                usada[i % 4] = true;
            } else {
                ++r.tomasVacias;
            }
        }
        // One flag per take, set if any day uses it. A blister used only at the first and last
        // take gives "1-0-0-1".
        const QString patron =
            QStringLiteral("%1-%2-%3-%4").arg(int(usada[0])).arg(int(usada[1])).arg(int(usada[2])).arg(int(usada[3]));
        if (contarPosologias)
            ++r.posologias[patron];
        for (const QVariantMap& l :
             dm.rows(QStringLiteral("SELECT DOSIS AS Dosis FROM RecargaLinea WHERE SPD = 1 AND IDRECARGA = :id"),
                     {{QStringLiteral("id"), c.value(QStringLiteral("idRecarga"))}})) {
            const QStringList cuentas = l.value(QStringLiteral("Dosis")).toString().split(u';');
            // Doses are listed in the same cell order as the use list. Entries past the 28th are
            // ignored, and a short list simply ends early.
            for (int i = 0; i < 28 && i < cuentas.size(); ++i) {
                bool entero = false;
                // The conversion clears the flag for text such as "1/2" or an empty cell, which
                // keeps those out of the sum.
                const int n = cuentas.at(i).trimmed().toInt(&entero);
                // A fraction in a cell is not counted.
                if (entero && n != 0)
                    r.pastillas[i % 4] += n;
            }
        }
        ++r.blisteres;
        const int tipos = int(usada[0]) + int(usada[1]) + int(usada[2]) + int(usada[3]);
        // The index is the number of different takes minus one. A blister with no used cell has no
        // slot here, although it is in the blister count and, when patterns are counted, under
        // "0-0-0-0".
        if (tipos > 0)
            ++r.blisteresConTomas[tipos - 1];
        if (progreso)
            progreso(r, hecho, total);
    }
    return r;
}

AnalisisCoste AnalizarCoste(TDM& dm, const QDate& desde, const QDate& hasta,
                            const std::function<void(const AnalisisCoste&)>& progreso)
{
    AnalisisCoste r;
    // A day closed without a load (Estado 9) is no blister: it neither
    // counts nor lowers the average.
    const auto fechas = dm.rows(
        QStringLiteral("SELECT DISTINCT FechaInicio AS FechaInicio FROM Recarga WHERE FechaInicio >= :desde "
                       "AND FechaInicio <= :hasta AND COALESCE(Estado, 0) <> 9 ORDER BY FechaInicio"),
        {{QStringLiteral("desde"), desde.startOfDay()}, {QStringLiteral("hasta"), hasta.startOfDay()}});
    for (const QVariantMap& f : fechas) {
        // The raw database value is kept to select the loads of this date again by equality. The
        // converted date goes only into the result.
        const QVariant fecha = f.value(QStringLiteral("FechaInicio"));
        CosteFecha cf;
        cf.fecha = dbToDate(fecha);
        for (const QVariantMap& c :
             dm.rows(QStringLiteral("SELECT idRecarga AS idRecarga FROM Recarga WHERE FechaInicio = :f "
                                    "AND COALESCE(Estado, 0) <> 9"),
                     {{QStringLiteral("f"), fecha}})) {
            double coste = 0;
            for (const QVariantMap& l :
                 dm.rows(QStringLiteral(
                             "SELECT L.CANTIDAD AS Cantidad, M.PVP AS PVP, M.Unidades AS Unidades, L.SPD AS SPD FROM "
                             "RecargaLinea L "
                             "INNER JOIN Medicamento M ON L.IDMEDICAMENTOR = M.idMedicamento WHERE L.IDRECARGA = :id"),
                         {{QStringLiteral("id"), c.value(QStringLiteral("idRecarga"))}})) {
                const double pvp = l.value(QStringLiteral("PVP")).toDouble();
                const int unidades = l.value(QStringLiteral("Unidades")).toInt();
                // Skipping zero units prevents a division by zero. Empty database values convert
                // to 0 or false and are skipped by the same test.
                if (pvp == 0 || unidades == 0 || !l.value(QStringLiteral("SPD")).toBool())
                    continue;
                // Each line is rounded before it is added: 10 units of a pack of 30 priced 3.50
                // cost 1.1667, added as 1.17. Rounding only the sum could give a different total.
                coste += centimos(l.value(QStringLiteral("Cantidad")).toDouble() * (pvp / unidades));
            }
            ++cf.blisteres;
            cf.coste += coste;
        }
        // Rounding the day's sum removes the binary residue of adding cents, and the average is
        // then taken from the rounded sum. The running total below is rounded at each date for the
        // same reason.
        cf.coste = centimos(cf.coste);
        cf.medio = cf.blisteres == 0 ? 0 : centimos(cf.coste / cf.blisteres);
        r.blisteres += cf.blisteres;
        r.coste = centimos(r.coste + cf.coste);
        r.fechas.push_back(cf);
        if (progreso)
            progreso(r);
    }
    return r;
}

} // namespace qorv
