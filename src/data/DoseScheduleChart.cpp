/*
 * Builds the chart by running the load planner on five consecutive weeks per patient and folding
 * each planned dose into a table row. A four-field key finds the row: the first dose of a key
 * creates it, and later doses or weeks only add to its DoW columns, with the week's start in the
 * matching WD column. The lists stay in the planner's cell order until all patients are summed. A
 * last pass then rotates them, so summing has to come before rotating.
 */
#include "data/DoseScheduleChart.h"

#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/DoseSchedule.h"
#include "data/Layouts.h"
#include "data/LoadPlanning.h"
#include "data/StockNeed.h"

namespace qorv {
namespace {

// Every value is closed by a semicolon, the last one too, which is the layout SumarDosisSemana
// writes.
QString textoCeldas(const TDosis& d)
{
    QString out;
    for (qint32 v : d.FDosisOriginal)
        out += QString::number(v) + u';';
    return out;
}

// Names the numbered week columns: "DoW" and 3 give DoW3.
QString campo(const char* base, int i)
{
    return QLatin1String(base) + QString::number(i);
}

} // namespace

void CalcularTomasPaciente(TDM& dm, const MemTable& patients, const QVariant& inicio, MemTable& chart, const QDate& hoy)
{
    if (!chart.isActive())
        CreateMarChart(chart);
    LoadSettings ajustes = LoadSettings::fromPreferences();
    // Lots split a dose without changing its cells: the chart sums them
    // back, so it plans without them.
    ajustes.iCarporLote = 0;
    const QStringList clave{QStringLiteral("IdPaciente"), QStringLiteral("IdMedicamento"), QStringLiteral("HorasToma"),
                            QStringLiteral("toma5")};

    for (int p = 0; p < patients.rowCount(); ++p) {
        const int id = patients.value(p, QStringLiteral("IDPaciente")).toInt();
        const auto filas = dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("Paciente"))
                                       + QStringLiteral(" FROM Paciente WHERE idPaciente = :id"),
                                   {{QStringLiteral("id"), id}});
        if (filas.empty())
            continue;
        const QVariantMap& pac = filas.front();
        auto col = [&](const char* name) { return rowValue(pac, QString::fromLatin1(name)); };
        QDate desde;
        const QVariant ultima = col("FechaUltimaCargaRealizada");
        desde = ultima.isNull() ? hoy : dbToDate(ultima).addDays(7);
        // A next week that has already begun moves up to today: a last load on 1 March gives 8
        // March, which stands if today is the 5th but becomes the 10th if today is the 10th. An
        // unreadable stored date also ends as today.
        if (!desde.isValid() || hoy > desde)
            desde = hoy;
        // A given start replaces the computed one even when it lies in the past. Text that is
        // neither a date nor dd/MM/yyyy leaves the computed start in place.
        if (!inicio.isNull() && inicio.isValid()) {
            const QDate dado = inicio.toDate().isValid()
                ? inicio.toDate()
                : QDate::fromString(inicio.toString(), QStringLiteral("dd/MM/yyyy"));
            if (dado.isValid())
                desde = dado;
        }
        // Read once per patient and const, so all five weeks are planned from the same starting
        // state.
        const PatientPlanData datos = LeerDatosPlanificacion(dm, id);

        for (int i = 1; i <= 5; ++i) {
            const QDate semana = desde.addDays(7 * (i - 1));
            TRecarga carga;
            PlanificarRecarga(carga, datos, semana, semana.addDays(6), 0, ajustes);
            for (const TDosisPtr& d : carga.Doses()) {
                QString horas = d->HorasToma;
                // Each pair of blanks becomes 99. The chart stores this form, so the change must
                // precede the lookup below, or a dose would not find its own row.
                horas.replace(QStringLiteral("  "), QStringLiteral("99"));
                // A dose outside the blister without dose text still gets a row, but no weekly
                // amounts.
                const bool conTexto = d->SPD || !d->strDosis.isEmpty();
                const QString texto = textoCeldas(*d);
                // The portion is not in the key, so a whole tablet and a half of one medication
                // can share a row. Each is weighed by its portion when summed: a cell with one of
                // each holds 1 + 1/2 x 1 = 1.5.
                const int pos = chart.locate(clave, {id, QString::number(d->idMedicamento), horas, d->toma5});
                if (pos >= 0) {
                    if (conTexto) {
                        chart.setValue(pos, campo("WD", i), semana.startOfDay());
                        chart.setValue(
                            pos, campo("DoW", i),
                            SumarDosisSemana(chart.value(pos, campo("DoW", i)).toString(), texto, d->Porcion));
                    }
                    continue;
                }
                QVariantMap fila{
                    {QStringLiteral("IDmedicamento"), QString::number(d->idMedicamento)},
                    {QStringLiteral("medicamento"), SinMarcasPorcion(d->ProductName)},
                    {QStringLiteral("Medico"), d->Medico},
                    {QStringLiteral("Dosis_text"), d->PosologiaEtiqueta},
                    {QStringLiteral("IDPaciente"), id},
                    {QStringLiteral("Nombre"), col("Nombre").toString().toUpper()},
                    {QStringLiteral("DNI"), col("DNI").toString().toUpper()},
                    {QStringLiteral("FNacimiento"),
                     col("FechaNacimiento").isNull() ? QVariant() : QVariant(dbToDateTime(col("FechaNacimiento")))},
                    {QStringLiteral("RefPaciente"), col("RefPaciente")},
                    {QStringLiteral("Enfermedades"), col("Enfermedades")},
                    {QStringLiteral("Alergias"), col("Alergias")},
                    {QStringLiteral("Problemas"), col("Problemas")},
                    {QStringLiteral("MedicoCab"), col("MedicoNombre")},
                    {QStringLiteral("Direccion"), col("Direccion")},
                    {QStringLiteral("Descripcion"), d->Descripcion + QStringLiteral("\r\r") + d->volumen},
                    {QStringLiteral("HorasToma"), horas},
                    {QStringLiteral("Toma5"), d->toma5},
                    {QStringLiteral("Emblistable"), d->SPD ? 1 : (d->strDosis.isEmpty() ? 2 : 3)},
                    {QStringLiteral("WD1"), semana.startOfDay()},
                    {QStringLiteral("PrimeraToma"), col("PrimeraToma").toInt()},
                    {QStringLiteral("DeviceToma"), col("DeviceToma").toInt()},
                };
                if (conTexto) {
                    // A medication first seen in week 3 also gets the dates of weeks 1 and 2,
                    // counted back 14 and 7 days, while their amounts stay empty. This overwrites
                    // the WD1 set above, which held the current week.
                    for (int j = 1; j <= i; ++j)
                        fila.insert(campo("WD", j), semana.addDays(-7 * (i - j)).startOfDay());
                    fila.insert(campo("DoW", i), SumarDosisSemana(QString(), texto, d->Porcion));
                }
                chart.append(fila);
            }
        }
    }
    for (int r = 0; r < chart.rowCount(); ++r) {
        // Rows with a nonzero DeviceToma keep the planner's cell order.
        if (chart.value(r, QStringLiteral("DeviceToma")).toInt() != 0)
            continue;
        for (int k = 1; k <= 5; ++k) {
            const QString dow = chart.value(r, campo("DoW", k)).toString();
            const QVariant wd = chart.value(r, campo("WD", k));
            if (dow.isEmpty() || wd.isNull())
                continue;
            chart.setValue(r, campo("DoW", k), RotarDosisSemana(dow, wd.toDate()));
        }
    }
}

} // namespace qorv
