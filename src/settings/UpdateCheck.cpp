#include "settings/UpdateCheck.h"

#include "base/IniFile.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/LoopbackGuard.h"
#include "base/ProgramFolder.h"
#include "base/net/HttpClient.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace qorv {

namespace inikeys {
// The host parts are settings so that a pharmacy (or a test) can point all
// three endpoints at its own servers; UPDSERVER_URL alone only replaces the
// first try.
const IniKey UpdServerHost1{IniScope::Shared, QStringLiteral("VERSION"), QStringLiteral("UPDSERVER1"),
                            QStringLiteral("https://update1.qorv.example/")};
const IniKey UpdServerHost2{IniScope::Shared, QStringLiteral("VERSION"), QStringLiteral("UPDSERVER2"),
                            QStringLiteral("https://update2.qorv.example/")};
const IniKey UpdServerHost3{IniScope::Shared, QStringLiteral("VERSION"), QStringLiteral("UPDSERVER3"),
                            QStringLiteral("https://update3.qorv.example/")};
} // namespace inikeys

namespace {

// --- Prompter ---------------------------------------------------------------

class LogOnlyPrompter final : public UpdatePrompter {
public:
    void message(const QString& text) override { LogWrite(QStringLiteral(": UPD: ") + text); }
    void error(const QString& text) override { LogWrite(QStringLiteral(": F_ERROR: ") + text); }
    bool confirm(const QString& text) override
    {
        LogWrite(QStringLiteral(": UPD: question answered no (no user interface): ") + text);
        return false;
    }
    void notice(const QString& text) override { LogWrite(QStringLiteral(": UPD: ") + text); }
    bool pause(int ms) override
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        return true;
    }
};

LogOnlyPrompter g_logOnlyPrompter;

// --- Chosen server ----------------------------------------------------------

QString g_chosenServer;
QString g_chosenExtension = QStringLiteral(".upd");
DownloadLimits g_limits;
QDeadlineTimer g_deadline(QDeadlineTimer::Forever);
QString g_lastDownloadError;
std::function<bool()> g_cancelled;

const QString kVersionSection = QStringLiteral("VERSION");
const QString kUpdateIni = QStringLiteral("update.ini");
const QString kUpdConf = QStringLiteral("UPDCONF.txt");

QString withSlash(QString s)
{
    s = s.trimmed();
    if (!s.isEmpty() && !s.endsWith(QLatin1Char('/')))
        s += QLatin1Char('/');
    return s;
}

bool fail(const QString& url, const QString& why)
{
    g_lastDownloadError = why;
    LogWrite(QStringLiteral(": UPD: download failed: ") + loggableUrl(url) + QStringLiteral(" (") + why
             + QStringLiteral(")"));
    return false;
}

bool download(const QString& url, const QString& localFile, bool fresh)
{
    g_lastDownloadError.clear();
    if (downloadCancelled())
        return fail(url, QStringLiteral("cancelled by the user"));
    DownloadLimits limits = g_limits;
    if (!g_deadline.isForever()) {
        const qint64 left = g_deadline.remainingTime();
        if (left <= 0)
            return fail(url, QStringLiteral("time-out"));
        limits.stallTimeoutMs = int(qMin<qint64>(limits.stallTimeoutMs, left));
        limits.totalTimeoutMs = int(qMin<qint64>(limits.totalTimeoutMs, left));
    }
    HttpRequest request;
    request.url = url;
    request.fresh = fresh;
    request.refuseEmpty = true;
    request.cancelled = g_cancelled;
    const HttpResult result = HttpClient(limits).download(request, localFile);
    if (!result.ok)
        return fail(url, result.error);
    return true;
}

// A name the server or a setting supplies that must stay a plain file name
// in the folder it is saved to.
bool isBareFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

QString workFile(const QString& name)
{
    return QDir(updateWorkFolder()).filePath(name);
}

QString countryText()
{
    return inikeys::Country.read();
}

bool chooseServer(bool startupFamily, UpdatePrompter& ui)
{
    const int updServer = inikeys::UpdServer.readInt();
    const QString overrideUrl = inikeys::UpdServerUrl.read().trimmed();
    const bool beta = EsModoDesarrollo() || EsVersionBeta();
    const QStringList hosts{updateEndpointHost(1), updateEndpointHost(2), updateEndpointHost(3)};
    const QStringList candidates = updateCandidateAddresses(updServer, overrideUrl, beta, hosts);
    g_chosenExtension = updatePackageExtension(updServer);

    const QString local = workFile(kUpdateIni);
    bool answered = false;
    for (const QString& base : candidates) {
        g_chosenServer = base;
        answered = download(base + kUpdateIni, local, !startupFamily) && updateIniValid(local);
        if (answered || downloadCancelled())
            break;
        LogWrite(QStringLiteral(": UPD: no answer from update server ") + loggableUrl(base));
    }
    QFile::remove(local);
    if (!answered && downloadCancelled()) {
        LogWrite(QStringLiteral(": UPD: choice of the update server cancelled by the user"));
        return false;
    }
    if (!answered) {
        // Workshop mode names the last server tried; a bare address, left
        // over the main window, says nothing of where it comes from.
        if (startupFamily && EsModoTodo())
            ui.message(Lng(QStringLiteral("CAPTION_ULTIMO_SERVIDOR_ACTUALIZACIONES"),
                           QStringLiteral("ULTIMO SERVIDOR DE ACTUALIZACIONES PROBADO:"))
                       + u' ' + loggableUrl(g_chosenServer));
        ui.message(Lng(QStringLiteral("ERR_CONEXION_IMPOSIBLE"),
                       QStringLiteral("NO HAY CONEXION CON EL SERVIDOR DE ACTUALIZACIONES")));
        return false;
    }
    LogWrite(QStringLiteral(": UPD: update server ") + loggableUrl(g_chosenServer));
    return true;
}

// VersionIsNewer without ending the program on a version text that is not
// an integer: such an entry is logged and counts as nothing newer.
bool newerOnServer(const QString& ownIni, const QString& serverIni, const QString& module)
{
    try {
        return VersionIsNewer(ownIni, serverIni, kVersionSection, module);
    } catch (const ConversionError& e) {
        LogWrite(QStringLiteral(": UPD: version of ") + module + QStringLiteral(" not a number: ")
                 + peerTextForLog(e.text()));
        return false;
    }
}

} // namespace

UpdatePrompter& logOnlyUpdatePrompter()
{
    return g_logOnlyPrompter;
}

QString updateEndpointHost(int endpoint)
{
    switch (endpoint) {
    case 2:
        return withSlash(inikeys::UpdServerHost2.read());
    case 3:
        return withSlash(inikeys::UpdServerHost3.read());
    default:
        return withSlash(inikeys::UpdServerHost1.read());
    }
}

QList<int> updateEndpointOrder(int updServer)
{
    switch (updServer) {
    case 2:
        return {2, 1, 3};
    case 3:
        return {3, 2, 1};
    default:
        return {1, 2, 3};
    }
}

QString updatePackageExtension(int updServer)
{
    return updServer == 3 ? QStringLiteral(".UPD") : QStringLiteral(".upd");
}

QString updateChannelFolder(bool beta)
{
    return beta ? QStringLiteral("Qorv_BETA/") : QStringLiteral("Qorv/");
}

QStringList updateCandidateAddresses(int updServer, const QString& overrideUrl, bool beta, const QStringList& hosts)
{
    QStringList addresses;
    for (int endpoint : updateEndpointOrder(updServer))
        addresses << withSlash(hosts.value(endpoint - 1)) + updateChannelFolder(beta);
    if (!overrideUrl.trimmed().isEmpty())
        addresses[0] = overrideUrl.trimmed();
    return addresses;
}

QString chosenUpdateServer()
{
    return g_chosenServer;
}
QString chosenPackageExtension()
{
    return g_chosenExtension;
}

void resetChosenUpdateServer()
{
    g_chosenServer.clear();
    g_chosenExtension = QStringLiteral(".upd");
}

QString updateWorkFolder()
{
    const QString folder = QDir(programFolder()).filePath(QStringLiteral("UPDATE"));
    QDir().mkpath(folder);
    return folder;
}

bool updateIniTextValid(const QByteArray& text)
{
    for (QByteArray line : text.split('\n')) {
        if (line.startsWith("\xEF\xBB\xBF"))
            line = line.mid(3);
        if (line.trimmed().toUpper() == "[VERSION]")
            return true;
    }
    return false;
}

bool updateIniValid(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return updateIniTextValid(f.readAll());
}

bool rolloutAllows(const QByteArray& updconf, const QString& country, const QString& module)
{
    int field = 0;
    if (module == QLatin1String("QorvMAQ"))
        field = 7;
    else if (module == QLatin1String("UPDATE"))
        field = 8;
    else if (module == QLatin1String("MAQ"))
        field = 9;
    if (field == 0)
        return false;
    for (const QByteArray& raw : updconf.split('\n')) {
        const QStringList fields = QString::fromLatin1(raw).trimmed().split(QLatin1Char(';'));
        if (fields.value(0) == country && fields.value(field - 1) == QLatin1String("SI"))
            return true;
    }
    return false;
}

void setDownloadLimits(const DownloadLimits& limits)
{
    g_limits = limits;
}
DownloadLimits downloadLimits()
{
    return g_limits;
}

DownloadDeadline::DownloadDeadline(int ms)
{
    g_deadline = QDeadlineTimer(ms);
}
DownloadDeadline::~DownloadDeadline()
{
    g_deadline = QDeadlineTimer(QDeadlineTimer::Forever);
}
QString lastDownloadError()
{
    return g_lastDownloadError;
}

DownloadCancel::DownloadCancel(std::function<bool()> cancelled)
{
    g_cancelled = std::move(cancelled);
}
DownloadCancel::~DownloadCancel()
{
    g_cancelled = nullptr;
}
bool downloadCancelled()
{
    return g_cancelled && g_cancelled();
}

bool DescargarURL(const QString& url, const QString& localFile)
{
    return download(url, localFile, false);
}

bool DescargarFichero(const QString& url, const QString& localFile)
{
    if (EsModoTodo())
        LogWrite(QStringLiteral(" Qorv UPD : ") + loggableUrl(url) + QLatin1Char(' ') + localFile + QLatin1Char(' ')
                 + QString::number(QDateTime::currentMSecsSinceEpoch()));
    return download(url, localFile, true);
}

bool ConfigurarServidorActualizaciones(UpdatePrompter& ui)
{
    return chooseServer(true, ui);
}
bool ConfigurarServidorActualizacion(UpdatePrompter& ui)
{
    return chooseServer(false, ui);
}

bool UpdConfAllows(const QString& module)
{
    if (!EsModoTodo())
        return true;
    const QString local = workFile(kUpdConf);
    if (!DescargarURL(g_chosenServer + kUpdConf, local))
        return false;
    QFile f(local);
    const QByteArray text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    f.close();
    if (rolloutAllows(text, countryText(), module))
        return true;
    QFile::remove(local);
    return false;
}

bool ProcesarFicheroUpdate(const QString& ownIni, UpdatePrompter& ui)
{
    if (!ConfigurarServidorActualizaciones(ui))
        return false;
    const QString serverIni = workFile(kUpdateIni);
    if (!DescargarURL(g_chosenServer + kUpdateIni, serverIni) || !updateIniValid(serverIni)) {
        QFile::remove(serverIni);
        return false;
    }
    bool pending = false;
    for (const QString& module : {QStringLiteral("UPDATE"), QStringLiteral("QorvMAQ"), QStringLiteral("MAQ")}) {
        if (!newerOnServer(ownIni, serverIni, module) || !UpdConfAllows(module))
            continue;
        if (!packageInstallableFrom(module, g_chosenServer)) {
            LogWrite(QStringLiteral(": UPD: ") + module
                     + QStringLiteral(" newer on the server, not offered: the server does not use https"));
            continue;
        }
        LogWrite(QStringLiteral(": UPD: update pending for ") + module);
        pending = true;
    }
    QFile::remove(serverIni);
    return pending;
}

bool packageInstallableFrom(const QString& module, const QString& url)
{
    const QString name = module.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('.'), 0, 0);
    bool runsCode = false;
    for (const char* m : {"Qorv", "OTROS", "QorvMAQ", "UPDATE", "MAQ"})
        runsCode |= name == QLatin1String(m);
    return !runsCode || QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

QString downloadVerified(const QString& url, const QString& expectedSha256, const QString& target)
{
    const bool https = QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const QString expected = expectedSha256.trimmed().toLower();
    if (expected.isEmpty() && !https)
        return QStringLiteral("sin suma de comprobación y no descargado por https");
    const QString partial = target + QStringLiteral(".part");
    QFile::remove(partial);
    if (!DescargarFichero(url, partial)) {
        QFile::remove(partial);
        LogWrite(QStringLiteral(": UPD: ") + loggableUrl(url) + QStringLiteral(": ") + lastDownloadError());
        return QStringLiteral("no se ha podido descargar");
    }
    if (expected.isEmpty()) {
        LogWrite(QStringLiteral(": UPD: ") + loggableUrl(url)
                 + QStringLiteral(": no checksum given, taken over https with the certificate checked"));
    } else {
        QFile f(partial);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        const bool read = f.open(QIODevice::ReadOnly) && hash.addData(&f);
        f.close();
        if (!read || QString::fromLatin1(hash.result().toHex()) != expected) {
            QFile::remove(partial);
            return QStringLiteral("la suma de comprobación no coincide");
        }
    }
    QFile::remove(target);
    if (!QFile::rename(partial, target)) {
        QFile::remove(partial);
        return QStringLiteral("no se puede guardar en ") + QDir::toNativeSeparators(QFileInfo(target).absolutePath());
    }
    return {};
}

QString listedSha256(const QString& serverIni, const QString& name)
{
    const QString stem = name.left(name.lastIndexOf(QLatin1Char('.')));
    return IniFile(serverIni).readString(QStringLiteral("SHA256"), stem.isEmpty() ? name : stem).trimmed().toLower();
}

bool DescargarFicheroActualizacion(const QString& name, const QString& folder)
{
    if (g_chosenServer.isEmpty() || !isBareFileName(name)) {
        LogWrite(QStringLiteral(": UPD: no update file fetched: ") + name);
        return false;
    }
    // The checksum comes from the server's own list, fetched afresh.
    const QString serverIni = workFile(kUpdateIni);
    QString expected;
    if (DescargarURL(g_chosenServer + kUpdateIni, serverIni) && updateIniValid(serverIni))
        expected = listedSha256(serverIni, name);
    QFile::remove(serverIni);
    const QString target = QDir(folder.isEmpty() ? programFolder() : folder).filePath(name);
    const QString why = downloadVerified(g_chosenServer + name, expected, target);
    if (!why.isEmpty()) {
        LogWrite(QStringLiteral(": UPD: ") + name + QStringLiteral(" not fetched: ") + why);
        return false;
    }
    return true;
}

bool DescargarDelServidor(const QString& name, const QString& targetPath, UpdatePrompter& ui)
{
    if (!ConfigurarServidorActualizacion(ui))
        return false;
    return DescargarFichero(g_chosenServer + name, targetPath);
}

bool ComprobarBaseDatos(const QString& country, const BarcodeFileHooks& hooks, UpdatePrompter& ui)
{
    if (inikeys::DbExists.readInt() == 0)
        return false;
    ConfigurarServidorActualizaciones(ui);
    const QString serverIni = workFile(kUpdateIni);
    if (g_chosenServer.isEmpty() || !DescargarURL(g_chosenServer + kUpdateIni, serverIni)
        || !updateIniValid(serverIni)) {
        QFile::remove(serverIni);
        return false;
    }

    // Spain's table is GTIN itself, every other country's GTIN<country>.
    IniKey installed = inikeys::Gtin;
    if (country != QLatin1String("0"))
        installed.name += country;
    const QString& key = installed.name;
    bool ok = false;
    const int countryIndex = country.toInt(&ok);
    const auto tableEmpty = [&](int c) { return hooks.barcodeTableEmpty && hooks.barcodeTableEmpty(c); };
    if (ok && countryIndex == 0) {
        if (tableEmpty(0))
            installed.write(QStringLiteral("0"));
        if (EsEjecutablePrincipal())
            installed.write(QStringLiteral("99999999"));
    } else if (ok && (countryIndex == 3 || countryIndex == 9)) {
        if (tableEmpty(countryIndex))
            installed.write(QStringLiteral("0"));
    }

    bool upToDate = true;
    QString serverVersion;
    try {
        upToDate = CompararVersionIni(ownIniPath(), serverIni, kVersionSection, key, &serverVersion);
    } catch (const ConversionError& e) {
        LogWrite(QStringLiteral(": UPD: version of ") + key + QStringLiteral(" not a number: ")
                 + peerTextForLog(e.text()));
    }

    bool result = true;
    // Product codes decide which medication a scanned pack is: they are
    // taken only from a server whose certificate was checked, never over
    // plain http, where anyone on the way could change them.
    const bool verifiedServer = QUrl(g_chosenServer).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (!upToDate && !verifiedServer) {
        LogWrite(QStringLiteral(": UPD: medication file not fetched: the update server is not https: ")
                 + peerTextForLog(g_chosenServer));
        result = false;
    } else if (!upToDate
               && ui.confirm(Lng(QStringLiteral("QST_ACTUALIZAR_UPD_FILE"),
                                 QStringLiteral("ACTUALIZACION MEDICAMENTOS PENDIENTE ¿QUIERES ACTUALIZARLA?")))) {
        // The country comes from a setting and the version from the server:
        // together they must still name a file in the work folder.
        const QString file = key + QLatin1Char('_') + serverVersion + g_chosenExtension;
        const QString local = workFile(file);
        if (!isBareFileName(file)) {
            LogWrite(QStringLiteral(": UPD: medication file name refused: ") + peerTextForLog(file));
            result = false;
        } else if (!DescargarFichero(g_chosenServer + file, local)) {
            result = false;
        } else {
            // The installed version moves only when the file loaded, so a
            // failed load is offered again at the next start.
            if (hooks.loadMedicationFile && hooks.loadMedicationFile(ok ? countryIndex : 0, local))
                installed.write(serverVersion);
            else
                LogWrite(QStringLiteral(": UPD: medication file not loaded: ") + peerTextForLog(file));
            QFile::remove(local);
        }
    }
    QFile::remove(serverIni);
    return result;
}

} // namespace qorv
