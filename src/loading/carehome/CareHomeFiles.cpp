/*
 * Turns a Windows-1252 medication file into lines, then asks the drug service about each line's
 * code and collects the disagreements as report lines for the caller to show.
 */
#include "loading/carehome/CareHomeFiles.h"

#include "base/Cp1252.h"
#include "rules/MedicationGroups.h"

#include <QFile>

namespace qorv {

QStringList ComprobarFicheroMedicamentos(const QStringList& lines, DrugInfoService* service,
                                         const std::function<void(int line)>& progress)
{
    QStringList reports;
    for (int i = 0; i < lines.size(); ++i) {
        if (progress)
            progress(i + 1);
        // Quotes go before the split, so a quoted "SI" compares equal to a bare one.
        const QStringList fields = QString(lines.at(i)).remove(u'"').split(u';');
        if (fields.size() < 7)
            continue;
        const QString code = fields.at(2).trimmed();
        const QString verdict = fields.at(6).trimmed().toUpper();
        if (code.isEmpty())
            continue;
        // Only 0 and 1 can contradict the file; any other answer matches neither branch.
        const int answer = MedicamentoEmblistable(code, service);
        if (answer == 0 && verdict == QLatin1String("SI"))
            reports << QStringLiteral("No emblistable;NO;") + code;
        else if (answer == 1 && verdict == QLatin1String("NO"))
            reports << QStringLiteral("Emblistable;SI;") + code;
    }
    return reports;
}

QStringList LeerFicheroMedicamentos(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = fromCp1252(f.readAll()).remove(u'\r').split(u'\n');
    // A final line break leaves an empty last element after the split. Blank lines further up
    // stay, so the progress numbers still match the file's own.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace qorv
