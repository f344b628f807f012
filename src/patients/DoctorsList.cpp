/*
 * Puts doctors' names in upper case whenever they are sorted, edited, saved or looked up, so that
 * case never makes two of them differ. The list is read from and written to the shared Preferences
 * object, which may be null. The length check takes its limit from the database schema and so
 * follows the columns that store a name.
 */
#include "patients/DoctorsList.h"

#include "base/Language.h"
#include "base/db/Database.h"
#include "base/db/DatabaseTexts.h"
#include "settings/Preferences.h"

#include <algorithm>

namespace qorv {

QStringList MedicosOrdenados(const QStringList& names)
{
    QStringList out;
    out.reserve(names.size());
    for (const QString& n : names)
        out.append(n.toUpper());
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
    return out;
}

QStringList ModificarMedico(const QStringList& sorted, int selected, const QString& text, int* newSelected)
{
    // Covers -1 and an empty list: the names come back untouched, and the caller is sent to item
    // 0, or to -1 when there is nothing to select.
    if (selected < 0 || selected >= sorted.size()) {
        if (newSelected)
            *newSelected = sorted.isEmpty() ? -1 : 0;
        return sorted;
    }
    QStringList edited = sorted;
    edited[selected] = text.toUpper();
    const QStringList out = MedicosOrdenados(edited);
    // The dialog selects the position the edited item had.
    if (newSelected)
        *newSelected = selected;
    return out;
}

QStringList ListaMedicosPreferencias()
{
    return Preferences ? Preferences->ListaMedicos : QStringList();
}

bool GuardarListaMedicos(const QStringList& names)
{
    if (!Preferences)
        return false;
    QStringList upper;
    for (const QString& n : names)
        upper.append(n.toUpper());
    Preferences->ListaMedicos = upper;
    return SavePreferences();
}

int AnchoMedico()
{
    const Schema& schema = Schema::builtIn(DatabaseKind::Main);
    int ancho = 0;
    for (const auto& [table, column] :
         {std::pair{"SPD", "Medico"}, std::pair{"Paciente", "MedicoNombre"}, std::pair{"SPDHIST", "Medico"}}) {
        // Columns without a width limit give null and are skipped. 0 means no limit found yet, so
        // widths of 50, 40 and 60 would give 40.
        const SchemaColumn* c = widthLimitedColumn(schema, QLatin1String(table), QLatin1String(column));
        if (c && (ancho == 0 || c->size < ancho))
            ancho = int(c->size);
    }
    return ancho;
}

QString MedicoDemasiadoLargo(const QString& name)
{
    return TextoDemasiadoLargo(Lng("STR_CAMPO_MEDICO", "EL MEDICO"), AnchoMedico(), int(name.size()));
}

bool MedicoEnLista(const QStringList& names, const QString& name)
{
    const QString wanted = name.trimmed().toUpper();
    for (const QString& n : names)
        if (n.toUpper() == wanted)
            return true;
    return false;
}

} // namespace qorv
