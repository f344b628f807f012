#pragma once
// The care-home screen's check of a medication file against the
// drug-information service: each line, its double quotes removed, split at
// ";", names a medication code (third field) and the file's verdict on it
// (seventh field, "SI" blisterable or "NO"). A code the service calls not
// blisterable while the file says "SI" is reported "No emblistable;NO;" and
// the code; one it calls blisterable while the file says "NO" is reported
// "Emblistable;SI;" and the code. Any other answer (no message, service not
// in use) reports nothing.
#include <QString>
#include <QStringList>

#include <functional>

namespace qorv {

class DrugInfoService;

// `progress` hears the number of each line before it is asked about.
QStringList ComprobarFicheroMedicamentos(const QStringList& lines, DrugInfoService* service,
                                         const std::function<void(int line)>& progress = {});

// The file's lines (Windows-1252, CR LF or LF); empty when it cannot be read.
QStringList LeerFicheroMedicamentos(const QString& path);

} // namespace qorv
