/*
 * Runs the updater from its arguments to the restart of the host program. Parsed arguments go into
 * the shared run state, which in host mode 1 is then refined with the language and country stored
 * in the database. Next come the server search, the dialog if something is newer, the LASTVIEW
 * mark and the host start. Bad arguments or a database that does not open end the run before the
 * server search, with no mark and no restart.
 */
#include "updater/UpdaterRun.h"

#include "base/IniFile.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "settings/Settings.h"
#include "settings/UpdateCheck.h"
#include "updater/UpdateServer.h"
#include "updater/UpdaterState.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

namespace qorv::upd {

namespace {
int toInteger(const QString& text)
{
    // Surrounding blanks are accepted, but empty text, trailing letters and values outside the int
    // range all throw.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        throw ConversionError(QStringLiteral("'") + text + QStringLiteral("' is not a valid integer value"));
    return value;
}

// The settings memo of CONF as name=value lines.
QStringList settingsLines(TDMU& dmu)
{
    // A failed query and an empty table both give an empty list, so the caller then finds neither
    // setting.
    QSqlQuery q(dmu.db());
    if (!q.exec(QStringLiteral("SELECT Param FROM CONF LIMIT 1")) || !q.next())
        return {};
    // The two-character break comes first in the pattern; otherwise each Windows line end would
    // yield an extra empty line.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    return q.value(0).toString().split(breaks);
}
} // namespace

UpdaterArguments parseUpdaterArguments(const QStringList& arguments)
{
    UpdaterArguments a;
    if (arguments.size() > 0)
        a.switchArg = arguments[0];
    if (arguments.size() > 1)
        a.language = toInteger(arguments[1]);
    if (arguments.size() > 2)
        a.country = arguments[2];
    if (arguments.size() > 3)
        a.hostMode = toInteger(arguments[3]);
    return a;
}

QString IniValueOfList(const QStringList& lines, const QString& name)
{
    for (const QString& line : lines) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // Only the searched name ignores case, and blanks count: "pais=3" matches "Pais", "Pais
        // =3" does not. The value keeps any later "=", so "a=b=c" gives "b=c".
        if (line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

QString hostProgram(int hostMode)
{
    switch (hostMode) {
    case 1:
        return siblingProgram(QStringLiteral("Qorv.exe"));
    case 2:
        return siblingProgram(QStringLiteral("Qorv_Dosarion.exe"));
    default:
        return {};
    }
}

UpdaterRunResult runUpdater(const QStringList& arguments, const UpdaterRunHooks& hooks)
{
    auto message = [&](const QString& text) {
        if (hooks.message)
            hooks.message(text);
        else
            LogWrite(QStringLiteral(": UPD: ") + text);
    };
    UpdaterRunState& state = updaterRunState();
    // A run starts afresh, but keeps whoever shows its messages.
    UpdatePrompter* prompter = state.prompter;
    state = UpdaterRunState();
    state.prompter = prompter;
    UpdaterArguments args;
    try {
        args = parseUpdaterArguments(arguments);
    } catch (const ConversionError& e) {
        LogWrite(QStringLiteral(": ERROR: ") + e.text());
        message(e.text());
        return UpdaterRunResult::BadArguments;
    }
    state.switchArg = args.switchArg;
    // Set before the database is read, so that language is already chosen if opening fails; a
    // stored Idioma replaces it below.
    setIdioma(args.language);
    state.language = args.language;
    state.country = args.country;
    state.hostMode = args.hostMode;

    // Stays null outside mode 1, and showDialog then receives a null pointer.
    std::unique_ptr<TDMU> dmu;
    QString settingsLanguage;
    if (state.hostMode == 1) {
        QDir::setCurrent(programFolder());
        dmu = std::make_unique<TDMU>();
        QString error;
        if (!dmu->open(&error)) {
            // The hook also runs when opening failed, because AppException on the next line needs
            // the handler it installs.
            if (hooks.dataModuleReady)
                hooks.dataModuleReady(*dmu);
            dmu->AppException(error);
            return UpdaterRunResult::DatabaseFailed;
        }
        if (hooks.dataModuleReady)
            hooks.dataModuleReady(*dmu);
        const QStringList settings = settingsLines(*dmu);
        settingsLanguage = IniValueOfList(settings, QStringLiteral("Idioma")).trimmed();
        // Replaces the country argument even when Pais is absent: argument "3" without a Pais line
        // ends as "0" through the default below. An absent Idioma, by contrast, keeps the language
        // argument.
        state.country = IniValueOfList(settings, QStringLiteral("Pais")).trimmed();
    }
    const QDate today = hooks.today.isValid() ? hooks.today : QDate::currentDate();
    state.runDate = today.toString(QStringLiteral("yyyyMMdd"));
    if (!settingsLanguage.isEmpty()) {
        try {
            state.language = toInteger(settingsLanguage);
        } catch (const ConversionError& e) {
            LogWrite(QStringLiteral(": ERROR: ") + e.text());
            message(e.text());
            return UpdaterRunResult::BadArguments;
        }
        setIdioma(state.language);
    }
    if (state.country.isEmpty())
        state.country = QStringLiteral("0");
    LogWrite(QStringLiteral(": UPD: updater started, mode ") + QString::number(state.hostMode)
             + QStringLiteral(", country ") + state.country);

    // Finding no server is only reported; the run still writes LASTVIEW and restarts the host.
    if (!FindUpdateServer()) {
        message(Lng(QStringLiteral("ERR_CONEXION_IMPOSIBLE"),
                    QStringLiteral("NO HAY CONEXION CON EL SERVIDOR DE ACTUALIZACIONES")));
    } else if (UpdatesAvailable(hostIniPath())) {
        if (hooks.showDialog)
            hooks.showDialog(state.switchArg == QLatin1String("-TODO"), dmu.get());
    } else {
        LogWrite(QStringLiteral(": UPD: nothing newer on the server"));
    }

    IniFile(executableSibling(QStringLiteral(".ini")))
        .writeString(QStringLiteral("VERSION"), QStringLiteral("LASTVIEW"), state.runDate);

    const QString host = hostProgram(state.hostMode);
    // A mode without a host program ends here with the same result as a successful restart, though
    // nothing is started.
    if (host.isEmpty())
        return UpdaterRunResult::HostRestarted;
    bool started = false;
    if (hooks.startHost) {
        started = hooks.startHost(host, state.switchArg);
    } else {
        try {
            EjecutarProceso(host, state.switchArg, false);
            started = true;
        } catch (const ProcessStartError&) {
            started = false;
        }
    }
    if (!started) {
        message(QStringLiteral("No se puede inicializar la aplicacion"));
        return UpdaterRunResult::HostNotStarted;
    }
    LogWrite(QStringLiteral(": UPD: host restarted: ") + host);
    return UpdaterRunResult::HostRestarted;
}

} // namespace qorv::upd
