/*
 * Turns the modules that are newer on the server into what the dialogs show: ticked grid rows or
 * plain list entries. Both fill functions fetch the version list from the server in the run state,
 * test the modules through a Newer object, pick rows by host mode and delete the list again. The
 * row names written here are the ones DownloadSelectedModules later looks up, so the two must
 * agree.
 */
#include "updater/UpdateOffer.h"

#include "base/Language.h"
#include "data/MemTable.h"
#include "updater/UpdateServer.h"
#include "updater/UpdaterState.h"

#include <QFile>

namespace qorv::upd {

namespace {
const QString kVersion = QStringLiteral("VERSION");

QString text(const char* key, const char* def)
{
    return Lng(QString::fromLatin1(key), QString::fromUtf8(def));
}

QString softwareText()
{
    return text("PROG_SOFT", "Software Dosarion");
}
QString machineText()
{
    return text("PROG_MAQ", "Software de Maquina");
}
// Country "0" is Spain and has a text key of its own; the default text is the same for both keys.
QString medicineText()
{
    return updaterRunState().country != QLatin1String("0") ? text("PROG_MED_I", "Fichero Medicamentos")
                                                           : text("PROG_MED", "Fichero Medicamentos");
}
QString otherText()
{
    return text("PROG_OTROS", "Otras actualizaciones");
}

// Which modules are newer, read once from a fresh version list.
struct Newer {
    // The paths must be set before the first test. Newer does not remove the fetched list, so each
    // fill function does so before it returns true.
    QString serverIni;
    QString hostIni;
    QString versionsIni;

    bool operator()(const QString& local, const QString& key) const
    {
        // The server's version text is not asked for, as only yes or no matters here. A version
        // that is not a number counts as not newer.
        return ServerVersionIfNewer(local, serverIni, kVersion, key);
    }
    bool host(const char* key) const { return (*this)(hostIni, QString::fromLatin1(key)); }
    bool installed(const QString& key) const { return (*this)(versionsIni, key); }
};
} // namespace

QString updateDialogCaption()
{
    // The marks add up in this order: with all three the caption reads "ACTUALIZACION DE SOFTWARE
    // (BETA) (DESARROLLO) (BETA-INI)".
    QString caption = QStringLiteral("ACTUALIZACION DE SOFTWARE");
    if (IsBetaChannel())
        caption += QStringLiteral(" (BETA)");
    if (updaterDevelopmentMode())
        caption += QStringLiteral(" (DESARROLLO)");
    if (IsBetaIni())
        caption += QStringLiteral(" (BETA-INI)");
    return caption;
}

bool FillUpdateGrid(const QString& hostIni, MemTable& grid)
{
    Newer newer;
    // Rows are appended further down and none are removed, so the caller passes a table without
    // old rows. On failure the table is left untouched.
    if (!fetchServerVersionList(&newer.serverIni))
        return false;
    newer.hostIni = hostIni;
    newer.versionsIni = installedVersionsIni(hostIni);
    const bool mode2 = updaterRunState().hostMode == 2;

    const bool med = newer.installed(versionKeyForCountry(QStringLiteral("MED")));
    const bool gtin = newer.installed(versionKeyForCountry(QStringLiteral("GTIN")));
    const bool bd = newer.installed(QStringLiteral("BD"));
    const bool qorv = !mode2 && newer.host("Qorv");
    // The version is tested first because UpdConfAllows may download the rollout file on each
    // call; a module that is not newer costs no request.
    const bool update = newer.host("UPDATE") && (!mode2 || UpdConfAllows(QStringLiteral("UPDATE")));
    const bool maq = newer.host("MAQ") && (!mode2 || UpdConfAllows(QStringLiteral("MAQ")));
    const bool otros = newer.host("OTROS");
    const bool qorvMaq = mode2 && newer.host("QorvMAQ") && UpdConfAllows(QStringLiteral("QorvMAQ"));

    const QString yes = text("STR_SI", "SI");
    // Each row starts ticked, so a grid the user leaves as it is asks for everything it offers.
    auto row = [&](const char* module, const QString& label) {
        grid.append({{QStringLiteral("Modulo"), QString::fromLatin1(module)},
                     {QStringLiteral("Disponible"), true},
                     {QStringLiteral("Texto"), label},
                     {QStringLiteral("Install"), true},
                     {QStringLiteral("LitDispo"), yes}});
    };
    if (mode2) {
        if (qorvMaq)
            row("QorvMAQ", softwareText());
        if (maq)
            row("MAQ", machineText());
    } else {
        if (maq)
            row("MAQ", machineText());
        // One row stands for two modules. If GTIN alone is newer the row still appears, and its
        // tick makes DownloadSelectedModules try both keys; MED then drops out in the version
        // comparison.
        if (med || gtin)
            row("MED", medicineText());
        if (bd || qorv)
            row("Qorv", softwareText());
    }
    if (update)
        row("UPDATE", softwareText() + QStringLiteral(" (UPDATE.EXE)"));
    if (otros)
        row("OTROS", otherText());
    QFile::remove(newer.serverIni);
    return true;
}

bool FillUpdateList(const QString& hostIni, QStringList& entries)
{
    Newer newer;
    if (!fetchServerVersionList(&newer.serverIni))
        return false;
    newer.hostIni = hostIni;
    newer.versionsIni = installedVersionsIni(hostIni);
    const bool mode2 = updaterRunState().hostMode == 2;

    const bool med = newer.installed(versionKeyForCountry(QStringLiteral("MED")));
    const bool gtin = newer.installed(versionKeyForCountry(QStringLiteral("GTIN")));
    const bool bd = newer.installed(QStringLiteral("BD"));
    const bool qorv = !mode2 && newer.host("Qorv");
    const bool update = newer.host("UPDATE");
    // One entry covers the three modules, so the test may stop at the first newer one.
    const bool firmware = newer.host("MLINUX") || newer.host("MPC") || newer.host("MPIC");
    const bool maq = newer.host("MAQ");
    const bool qorvMaq = newer.host("QorvMAQ");
    const bool otros = newer.host("OTROS");

    if (mode2) {
        // In host mode 2 these two modules share a single entry; in the other mode UPDATE has its
        // own, marked "(UPDATE.EXE)".
        if (qorvMaq || update)
            entries << softwareText();
        if (maq)
            entries << machineText();
    } else {
        if (maq)
            entries << machineText();
        if (med || gtin)
            entries << medicineText();
        if (bd || qorv)
            entries << softwareText();
        if (update)
            entries << softwareText() + QStringLiteral(" (UPDATE.EXE)");
        if (otros)
            entries << otherText();
    }
    if (firmware)
        entries << text("PROG_ELEC", "Firmware Electronica maquina");
    // Nothing reuses this copy: a download run fetches the list anew.
    QFile::remove(newer.serverIni);
    return true;
}

} // namespace qorv::upd
