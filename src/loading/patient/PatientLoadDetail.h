#pragma once
// Small helpers the parts of the patient load controller share
// (PatientLoad.cpp, PatientLoadMachine.cpp, PatientLoadSave.cpp). Private to
// the controller: nothing else includes it.
#include "base/Cp1252.h"
#include "base/DateText.h"
#include "base/Language.h"
#include "data/MemTable.h"

#include <QDate>
#include <QString>

#include <cstddef>
#include <stdexcept>
#include <vector>

namespace qorv {

inline QString patientLoadText(const char* key, const char* def)
{
    return Lng(QString::fromLatin1(key), QString::fromUtf8(def));
}

// A product name as the machine gives it back: its status reports travel in
// Windows-1252, so a character outside it arrives as '?'. Both sides are
// folded the same way, and blanks do not count.
inline QString patientMachineName(const QString& name)
{
    QString n = fromCp1252(toCp1252(name));
    n.remove(QLatin1Char(' '));
    return n;
}

// The positions in `table` of the fields named, in that order, found once:
// a grid row built for every machine report puts its values by position.
template <std::size_t N>
std::vector<int> fieldSlots(const MemTable& table, const char* const (&names)[N])
{
    std::vector<int> out;
    for (const char* name : names) {
        const int i = table.fieldIndex(QString::fromLatin1(name));
        if (i < 0)
            throw std::out_of_range(std::string("dose grid: no field ") + name);
        out.push_back(i);
    }
    return out;
}

// The START refused because the blister could not be noted on this
// workstation's disk (PatientLoadLeft.cpp).
QString blisterNoteRefusal(const QString& why);

inline QDate patientDoseDate(const QString& text)
{
    return FechaDeTexto(text);
}

} // namespace qorv
