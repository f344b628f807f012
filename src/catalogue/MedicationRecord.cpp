/*
 * Carries a medication between its database row and the record the program works with. fromRow
 * reads the columns by name through small helpers that settle what a Null or unreadable value
 * becomes, and columns() builds the map that goes back to the table. The two must stay in step: a
 * field added to one and not the other is either lost on saving or overwritten with its default.
 * planMedication copies the part that the dose descriptions need.
 */
#include "catalogue/MedicationRecord.h"

#include "base/db/Database.h"
#include "data/CalcFields.h"
#include "data/LoadPlanningTypes.h"

namespace qorv {

namespace {

QString text(const QVariantMap& row, const char* column)
{
    return rowValue(row, QLatin1String(column)).toString();
}

// Null, a missing column and a text that is not a number all give nullopt, while a stored 0 stays
// 0. columns() relies on this to write an empty value back as Null and not as 0.
std::optional<int> integer(const QVariantMap& row, const char* column)
{
    const QVariant v = rowValue(row, QLatin1String(column));
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// Any number except 0 counts as set, so 1 and -1 both give true. Null gives false, and since the
// field is a plain bool, a Null flag is written back by columns() as false.
bool flag(const QVariantMap& row, const char* column)
{
    const QVariant v = rowValue(row, QLatin1String(column));
    return !v.isNull() && v.isValid() && v.toInt() != 0;
}

// The invalid QVariant of an empty optional is bound as Null by Qt SQL.
QVariant opt(const std::optional<int>& v)
{
    return v ? QVariant(*v) : QVariant();
}

} // namespace

QString MedicationRecord::displayText() const
{
    return MediDescri(Medicamento, Descripcion, DescUsuario);
}

MedicationRecord MedicationRecord::fromRow(const QVariantMap& row)
{
    MedicationRecord r;
    // A row without a usable key gets 0, the same as a new record.
    r.idMedicamento = integer(row, "idMedicamento").value_or(0);
    r.Medicamento = text(row, "Medicamento");
    r.Descripcion = text(row, "Descripcion");
    const QVariant pvp = rowValue(row, QStringLiteral("PVP"));
    // PVP stays empty for Null, so that no price and a price of 0 remain different.
    if (!pvp.isNull() && pvp.isValid())
        r.PVP = pvp.toDouble();
    r.Unidades = integer(row, "Unidades");
    r.DescUsuario = text(row, "DescUsuario");
    r.Definido = flag(row, "Definido");
    r.SPD = flag(row, "SPD");
    r.DescNoSPD = text(row, "DescNoSPD");
    r.iManual = integer(row, "iManual");
    r.IPrinActiv = integer(row, "IPrinActiv");
    r.IdMedAgru = text(row, "IdMedAgru");
    r.Comprimido = flag(row, "Comprimido");
    r.Capsula = flag(row, "Capsula");
    r.Shape = integer(row, "Shape");
    r.Forma = text(row, "Forma");
    r.Color = text(row, "Color");
    r.ColorI = text(row, "ColorI");
    r.ColorD = text(row, "ColorD");
    r.ColorT = text(row, "ColorT");
    r.Volumen = integer(row, "Volumen");
    r.Ranura = integer(row, "Ranura");
    r.Bicapa = flag(row, "Bicapa");
    r.TextPastilla = text(row, "TextPastilla");
    r.NIdMedicamento = text(row, "NIdMedicamento");
    return r;
}

// The key is left out on purpose of the callers: MedicationStore::insert adds it, and update uses
// it to find the row. As update stores every entry, the record should come from a full row: one
// built from scratch with a single field set would overwrite the other columns with defaults. An
// empty IdMedAgru goes out as Null, which fromRow reads back as empty text.
QVariantMap MedicationRecord::columns() const
{
    return {
        {QStringLiteral("Medicamento"), Medicamento},
        {QStringLiteral("Descripcion"), Descripcion},
        {QStringLiteral("PVP"), PVP ? QVariant(*PVP) : QVariant()},
        {QStringLiteral("Unidades"), opt(Unidades)},
        {QStringLiteral("DescUsuario"), DescUsuario},
        {QStringLiteral("Definido"), Definido},
        {QStringLiteral("SPD"), SPD},
        {QStringLiteral("DescNoSPD"), DescNoSPD},
        {QStringLiteral("iManual"), opt(iManual)},
        {QStringLiteral("IPrinActiv"), opt(IPrinActiv)},
        {QStringLiteral("IdMedAgru"), IdMedAgru.isEmpty() ? QVariant() : QVariant(IdMedAgru)},
        {QStringLiteral("Comprimido"), Comprimido},
        {QStringLiteral("Capsula"), Capsula},
        {QStringLiteral("Shape"), opt(Shape)},
        {QStringLiteral("Forma"), Forma},
        {QStringLiteral("Color"), Color},
        {QStringLiteral("ColorI"), ColorI},
        {QStringLiteral("ColorD"), ColorD},
        {QStringLiteral("ColorT"), ColorT},
        {QStringLiteral("Volumen"), opt(Volumen)},
        {QStringLiteral("Ranura"), opt(Ranura)},
        {QStringLiteral("Bicapa"), Bicapa},
        {QStringLiteral("TextPastilla"), TextPastilla},
        {QStringLiteral("NIdMedicamento"), NIdMedicamento},
    };
}

// The result is a copy, so later changes to the record do not reach it.
PlanMedication MedicationRecord::planMedication() const
{
    PlanMedication m;
    m.idMedicamento = idMedicamento;
    m.Medicamento = Medicamento;
    m.Descripcion = Descripcion;
    m.DescUsuario = DescUsuario;
    m.Forma = Forma;
    m.Color = Color;
    m.DescNoSPD = DescNoSPD;
    m.TextPastilla = TextPastilla;
    m.SPD = SPD;
    m.Comprimido = Comprimido;
    m.Capsula = Capsula;
    m.Volumen = Volumen;
    m.Shape = Shape;
    return m;
}

} // namespace qorv
