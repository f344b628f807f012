/*
 * Fills a LabelSettings field by field from a preferences object. The form without arguments hands
 * the program's Preferences to the other, which does the work. A field that is not assigned keeps
 * its initialiser from the struct, so a null pointer gives those defaults together with the
 * current workshop mode.
 */
#include "labels/LabelSettings.h"

#include "base/SharedChecks.h"
#include "settings/PharmacyChecks.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

namespace qorv::labels {

LabelSettings LabelSettings::fromPreferences()
{
    return fromPreferences(Preferences);
}

LabelSettings LabelSettings::fromPreferences(const TPreferences* p)
{
    LabelSettings s;
    // Set ahead of the null check because it comes from EsModoTodo and not from `p`: the defaults
    // carry the real mode too.
    s.modoTodo = EsModoTodo();
    if (!p)
        return s;
    s.Pais = p->Pais;
    s.Idioma = p->Idioma;
    s.TipoCarga = p->TipoCarga;
    // An empty choice is the preferences' default, as when it is read back.
    if (!p->PEtiquetas.isEmpty())
        s.PEtiquetas = p->PEtiquetas;
    s.EtiPrinter = p->EtiPrinter;
    s.etiquetas_dx = p->etiquetas_dx;
    s.etiquetas_dy = p->etiquetas_dy;
    s.ofNombre = p->ofNombre;
    s.ofTelefono = p->ofTelefono;
    s.ofDireccion = p->ofDireccion;
    s.ofTitular = p->ofTitular;
    s.ofCF = p->ofCF;
    s.ofEmail = p->ofEmail;
    s.iVerPastilla = p->iVerPastilla;
    s.iPrintDibu = p->iPrintDibu;
    s.LOGO = p->LOGO;
    s.iPrintDir = p->iPrintDir;
    s.iPrintPreparado = p->iPrintPreparado;
    s.iprintCaduBlister = p->iprintCaduBlister;
    s.nDiascaduBlister = p->nDiascaduBlister;
    s.iPrintBlisterlote = p->iPrintBlisterlote;
    s.IPosLogoEti = p->IPosLogoEti;
    s.iprintCNlabel = p->iprintCNlabel;
    s.iPrintQR = p->iPrintQR;
    s.iDatMedOb = p->iDatMedOb;
    s.iprintLotecadu = p->iprintLotecadu;
    s.iPrintTtrata_fin = p->iPrintTtrata_fin;
    s.iPrintTyH = p->iPrintTyH;
    s.IPrintNetra = p->IPrintNetra;
    s.iprintv16 = p->iprintv16;
    s.iPrintEntEtiTapalote = p->iPrintEntEtiTapalote;
    s.IPrintEntrega = p->IPrintEntrega;
    // Below the null check, so without preferences the mark stays false and EsProvincia19Marcada
    // is not asked.
    s.provincia19Marcada = EsProvincia19Marcada();
    s.minTomaPermitida = p->Min_Toma_permitida;
    s.porCumpliBlister = p->Por_cumpli_blister;
    return s;
}

} // namespace qorv::labels
