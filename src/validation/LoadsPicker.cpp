/*
 * Builds and sorts the list of one patient's loads. The constructor reads the loads, merges the
 * patient's columns and the users' login names into each row and puts the newest first; from then
 * on sortBy reorders those same rows in memory without reading the database again. The sort field
 * and direction persist between clicks, and the next direction depends on them.
 */
#include "validation/LoadsPicker.h"

#include "base/db/Database.h"
#include "data/DataModule.h"

#include <QHash>

#include <algorithm>

namespace qorv {

namespace {

// Returns a negative, zero or positive number. Nulls come before other values; two values that
// both read as numbers compare as numbers, so 9 comes before 10, where text would put it after.
// The rest compares as text without regard to case.
int comparePickerValues(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    bool na = false, nb = false;
    const double da = a.toDouble(&na), db = b.toDouble(&nb);
    if (na && nb)
        return da < db ? -1 : (da > db ? 1 : 0);
    return a.toString().compare(b.toString(), Qt::CaseInsensitive);
}

} // namespace

void ShowUsersByUsername(TDM& dm, std::vector<QVariantMap>& rows)
{
    if (rows.empty())
        return;
    // The users are read once into a table keyed by the id as text, not once per load. An id that
    // is not in it gives an empty name.
    QHash<QString, QString> usernames;
    for (const auto& u : dm.rows(QStringLiteral("SELECT idUsuario, username FROM Usuario")))
        usernames.insert(u.value(QStringLiteral("idUsuario")).toString(),
                         u.value(QStringLiteral("username")).toString());
    const auto nameOf = [&](const QVariantMap& r, const QString& field) {
        const QVariant id = rowValue(r, field);
        return id.isNull() ? QString() : usernames.value(id.toString());
    };
    for (QVariantMap& r : rows) {
        const QString preparer = nameOf(r, QStringLiteral("idUsuario"));
        const QString validator = nameOf(r, QStringLiteral("IdValidador"));
        r.insert(QStringLiteral("Preparador"), preparer);
        r.insert(QStringLiteral("Validador"), validator);
    }
}

void LoadsPicker::sortRows()
{
    const QString field = m_field;
    const bool desc = m_descending;
    // The stable sort keeps rows with equal values in the order they had before, so after a first
    // click loads with the same status stay newest first among themselves.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const QVariantMap& a, const QVariantMap& b) {
        const int c = comparePickerValues(rowValue(a, field), rowValue(b, field));
        return desc ? c > 0 : c < 0;
    });
}

LoadsPicker::LoadsPicker(TDM& dm, int idPaciente)
{
    m_rows = toMaps(dm.Recargas(QStringLiteral("R.idPaciente = :p AND (R.Estado IS NULL OR R.Estado <> 9)"),
                                {{QStringLiteral("p"), idPaciente}}));
    for (QVariantMap& r : m_rows) {
        const auto p = dm.rows(
            QStringLiteral("SELECT refPaciente, Nombre, CodCategoria FROM Paciente WHERE idPaciente = :p"),
            {{QStringLiteral("p"), idPaciente}});
        // Patient columns overwrite load columns of the same name. If the patient's row is gone,
        // the load stays listed without them.
        if (!p.empty())
            for (auto it = p.front().cbegin(); it != p.front().cend(); ++it)
                r.insert(it.key(), it.value());
    }
    ShowUsersByUsername(dm, m_rows);
    // Dates are compared as text here. m_field stays empty, which marks the opening order as no
    // chosen sort.
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const QVariantMap& a, const QVariantMap& b) {
        return rowValue(a, QStringLiteral("FechaRealizado")).toString()
            > rowValue(b, QStringLiteral("FechaRealizado")).toString();
    });
}

const std::vector<std::pair<QString, QString>>& LoadsPicker::Columns()
{
    static const std::vector<std::pair<QString, QString>> cols{
        {QStringLiteral("FechaRealizado"), QStringLiteral("FECHA")},
        {QStringLiteral("BFRefRecarga"), QStringLiteral("RECARGA")},
        {QStringLiteral("refPaciente"), QStringLiteral("PACIENTE")},
        {QStringLiteral("SitEntrega"), QStringLiteral("STATUS")},
        {QStringLiteral("FechaInicio"), QStringLiteral("INICIO")},
        {QStringLiteral("FechaFin"), QStringLiteral("FIN")},
        {QStringLiteral("Preparador"), QStringLiteral("PREPARADO POR")},
        {QStringLiteral("Validador"), QStringLiteral("VALIDADO POR")}};
    return cols;
}

void LoadsPicker::sortBy(const QString& field)
{
    // With no sort chosen the first click gives descending; the second gives ascending even on
    // another column, and the third descending again. This must run before m_field is set, because
    // it tests whether the field was empty.
    m_descending = m_field.isEmpty() || !m_descending;
    m_field = field;
    sortRows();
}

} // namespace qorv
