#include "patients/DoctorsList.h"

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

bool MedicoEnLista(const QStringList& names, const QString& name)
{
    const QString wanted = name.trimmed().toUpper();
    for (const QString& n : names)
        if (n.toUpper() == wanted)
            return true;
    return false;
}

} // namespace qorv
