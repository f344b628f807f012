/*
 * Turns the installation settings into the addresses the cloud and table requests go to, and words
 * the refusal of an address that is not https. The choice between production and staging tests the
 * same switch in UrlBaseNube and in direccionNubeRechazada, so the refusal names the setting the
 * address came from; keep the two in step.
 */
#include "interfaces/cloud/CloudSettings.h"

#include "data/LoadSaveSettings.h"
#include "settings/Settings.h"

#include <QUrl>

namespace qorv {

namespace inikeys {
#define QORV_INSTALL(key, def)                                                                                         \
    IniKey                                                                                                             \
    {                                                                                                                  \
        IniScope::Shared, QStringLiteral("INSTALACION"), QStringLiteral(key), QStringLiteral(def)                      \
    }
const IniKey CloudProduction = QORV_INSTALL("NUBEPRODUCCION", "https://127.0.0.1/nube/");
const IniKey CloudStaging = QORV_INSTALL("NUBEPRUEBAS", "https://127.0.0.1/nube-pruebas/");
const IniKey TableServiceUrl = QORV_INSTALL("AIRTABLEURL", "https://127.0.0.1");
const IniKey TableServiceBase = QORV_INSTALL("AIRTABLEBASE", "");
const IniKey TableServiceToken = QORV_INSTALL("AIRTABLETOKEN", "");
#undef QORV_INSTALL
} // namespace inikeys

bool EsProduccionWeb()
{
    return inikeys::ProdQorv.readInt(0) == 1;
}

namespace {
QString withSlash(QString base)
{
    base = base.trimmed();
    // An empty base stays empty instead of becoming "/", which would look like a configured
    // address.
    if (!base.isEmpty() && !base.endsWith(u'/'))
        base += u'/';
    return base;
}
} // namespace

QString UrlBaseNube()
{
    // PRODQorv is tested first and suffices alone: the production address is returned even when
    // EsWebActiva is false.
    if (EsProduccionWeb())
        return withSlash(inikeys::CloudProduction.read());
    if (EsWebActiva())
        return withSlash(inikeys::CloudStaging.read());
    return QString();
}

QString direccionNubeRechazada(const QString& route, const QString& url)
{
    // An empty address, or one without a scheme, has an empty scheme and is refused as well.
    if (QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return QString();
    QString setting;
    if (route == QLatin1String("AIRTABLE"))
        setting = inikeys::TableServiceUrl.name;
    else
        setting = EsProduccionWeb() ? inikeys::CloudProduction.name : inikeys::CloudStaging.name;
    return QStringLiteral("la dirección %1 de Qorv.ini [INSTALACION] no es https: no se envía nada").arg(setting);
}

QString TablaPacienteCategoria()
{
    QString url = inikeys::TableServiceUrl.read().trimmed();
    // Trailing slashes are dropped however many there are, so the path below starts with exactly
    // one.
    while (url.endsWith(u'/'))
        url.chop(1);
    return url + QStringLiteral("/v0/") + inikeys::TableServiceBase.read().trimmed()
        + QStringLiteral("/PacienteCategoria");
}

QString TokenTablas()
{
    return inikeys::TableServiceToken.readEnciphered();
}

} // namespace qorv
