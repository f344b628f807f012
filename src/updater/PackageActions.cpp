/*
 * Imports a medication catalogue or a national product-code table through the data module, then
 * deletes the package and records its version. Both actions open the database first and turn an
 * exception from the import into an error text and a failure value. Deleting and recording come
 * after the import, so a failed one leaves the package where it was.
 */
#include "updater/PackageActions.h"

#include "base/IniFile.h"
#include "base/Log.h"
#include "updater/UpdaterState.h"

#include <QFile>

namespace qorv {

namespace {

// The result is always false, so ApplyGtinFile can return it directly. ApplyMedicineFile ignores
// it and returns -1 itself, because 0 is a valid row count there.
bool failed(TDMU& dmu, const QString& why, QString* error)
{
    dmu.AppException(why);
    if (error)
        *error = why;
    return false;
}

} // namespace

int ApplyMedicineFile(TDMU& dmu, const QString& version, const QString& package, const QString& iniPath,
                      const ImportProgress& progress, QString* error)
{
    QString why;
    if (!dmu.open(&why)) {
        failed(dmu, why, error);
        return -1;
    }
    LogWrite(QStringLiteral(": UPD: INICIO Instalacion MED version ") + version);
    int written = 0;
    try {
        written = dmu.MedicamentosUpdateFromFileBotPlus(package, progress);
    } catch (const std::exception& e) {
        failed(dmu, QString::fromUtf8(e.what()), error);
        return -1;
    }
    QFile::remove(package);
    IniFile(iniPath).writeString(QStringLiteral("VERSION"), versionKeyForCountry(QStringLiteral("MED")), version);
    LogWrite(QStringLiteral(": UPD: Instalacion MED version ") + version);
    if (error)
        error->clear();
    return written;
}

bool ApplyGtinFile(TDMU& dmu, const QString& version, const QString& package, const QString& iniPath, QString* error)
{
    QString why;
    if (!dmu.open(&why))
        return failed(dmu, why, error);
    try {
        dmu.MGTINUpdateFromFile(updaterRunState().country, package);
    } catch (const std::exception& e) {
        return failed(dmu, QString::fromUtf8(e.what()), error);
    }
    QFile::remove(package);
    IniFile(iniPath).writeString(QStringLiteral("VERSION"), versionKeyForCountry(QStringLiteral("GTIN")), version);
    LogWrite(QStringLiteral(": UPD: Instalacion GTIN version ") + version);
    if (error)
        error->clear();
    return true;
}

} // namespace qorv
