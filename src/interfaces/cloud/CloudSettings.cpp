#include "interfaces/cloud/CloudSettings.h"

#include "app/Settings.h"
#include "data/LoadSaveSettings.h"

namespace qorv {

namespace inikeys {
#define QORV_INSTALL(key, def) IniKey{IniScope::Shared, QStringLiteral("INSTALACION"), QStringLiteral(key), QStringLiteral(def)}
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
    if (!base.isEmpty() && !base.endsWith(u'/'))
        base += u'/';
    return base;
}
} // namespace

QString UrlBaseNube()
{
    if (EsProduccionWeb())
        return withSlash(inikeys::CloudProduction.read());
    if (EsWebActiva())
        return withSlash(inikeys::CloudStaging.read());
    return QString();
}

QString TablaPacienteCategoria()
{
    QString url = inikeys::TableServiceUrl.read().trimmed();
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
