/*
 * Copies the global preferences into a plain value, so that a later change to them does not alter
 * a snapshot already taken.
 */
#include "data/LoadSaveSettings.h"

#include "settings/Preferences.h"
#include "settings/Settings.h"

namespace qorv {

bool EsWebActiva()
{
    // Compared as text after trimming: " 1 " is on, "01" or "true" is off.
    return inikeys::WebQorv.read().trimmed() == QLatin1String("1");
}

LoadSettings LoadSettings::fromPreferences()
{
    LoadSettings a;
    if (const TPreferences* p = Preferences) {
        a.TipoCarga = p->TipoCarga;
        a.IordenCarga = p->IordenCarga;
        a.iCarporLote = p->iCarporLote;
        a.iDesInvenNoSPD = p->iDesInvenNoSPD;
        a.INBlisterFormat = p->INBlisterFormat;
        a.Pais = p->Pais;
        a.ofCP = p->ofCP;
        a.COFM = p->COFM;
        a.oFarmaciaWeb = p->oFarmaciaWeb;
        a.ofNombre = p->ofNombre;
        a.ofTelefono = p->ofTelefono;
        a.iprintv16 = p->iprintv16;
        a.iPrintTestPastilla = p->iPrintTestPastilla;
        a.IGrupoHomogeneo = p->IGrupoHomogeneo;
    }
    // Outside the null check, since this flag does not come from Preferences.
    a.webActiva = EsWebActiva();
    return a;
}

} // namespace qorv
