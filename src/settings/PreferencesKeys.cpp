// The key table of the preferences: every key with its kind, field, default
// and older column, in the order in which saving writes them to Param. Keys
// that live in the INI file only, or that an older version left in Param and
// the INI file now decides, come last and are not written back to Param.
#include "settings/Preferences.h"
#include "settings/Settings.h"

namespace qorv {

namespace {
using K = PrefKind;
using R = PrefRule;
using T = TPreferences;

// Makes a row for a key that has no INI settings: the INI members and the two flags set by the
// wrappers below keep whatever PreferenceKey gives them by itself. The default is handed over as
// text whatever the kind, so the Integer key HumedadMinima passes "10" and the Real key FAC_IVA
// passes "0". Column and rule are optional but positional: a row with a rule and no older column
// has to pass nullptr before the rule, as Pkey does.
PreferenceKey key(const char* name, K kind, PrefField field, const char* def, const char* column = nullptr,
                  R rule = R::None)
{
    // Values are matched by position, here and in iniKey, so a change to the order of these
    // members in PreferenceKey must be followed in both. Name, default and column are all const
    // char*, and the compiler would not notice two of them swapped.
    return PreferenceKey{name, kind, field, def, column, rule};
}

// Makes a row for a key the INI file takes part in. How the INI is used and whether Param gets the
// value are separate choices without defaults, so each row has to state both: TRATAVER is OnlyIni
// and still written to Param, while iTomaSemanal is OnlyIni and not written. The rule comes after
// the INI name, which is why PEtiquetas passes nullptr before R::LabelTemplate.
PreferenceKey iniKey(const char* name, K kind, PrefField field, const char* def, PrefIni ini, bool written,
                     const char* iniName = nullptr, R rule = R::None)
{
    // The column is fixed to nullptr, so a key made here cannot name an older column. A key that
    // needs both a column and INI handling would need another parameter.
    PreferenceKey k{name, kind, field, def, nullptr, rule};
    k.ini = ini;
    // A false here does not take the key out of the table: findKey still finds it, and code that
    // walks keys() still meets it and has to look at this flag before it writes.
    k.writtenToParam = written;
    // Stays null unless the row gives the INI a spelling of its own. TipoCarga is the one row that
    // does, with tipoCarga, which differs from the key name only in the case of its first letter.
    k.iniName = iniName;
    return k;
}

// A key made once and kept for good: only the save that made it writes it.
PreferenceKey madeOnce(PreferenceKey k)
{
    // The row comes in by value, so the flag goes on a copy that is then returned. That lets the
    // call wrap key() directly inside the table's list, as it does for FirmaClave, whose default
    // is empty because no built-in value could stand for a key that is made.
    k.madeOnce = true;
    return k;
}

// A secret older versions stored in clear.
PreferenceKey olderInClear(PreferenceKey k)
{
    // Marks the row only and leaves its kind alone: cofa_pass and Bot_key stay HeldEnciphered and
    // oTokenFarmacia stays Enciphered. The kind says how the value is kept now, the flag says that
    // an older stored value may still be clear text, so reading has to allow for both forms.
    k.olderInClear = true;
    return k;
}

} // namespace

// Gives the one table shared by all TPreferences objects. Its rows name fields through &T::member
// and so belong to no particular object; whoever reads or writes a value combines the row with the
// object at hand. Being a member function, it may also name fields that are not public. To add a
// preference, add the field to the class and a row here, placed with care, since the position in
// the list is also the position in saving.
const std::vector<PreferenceKey>& TPreferences::keys()
{
    // Built on the first call and kept until the program ends; C++ guarantees that this happens
    // once even if several threads arrive together. Because the vector is const and never rebuilt,
    // references to it and pointers to its rows stay valid between calls. The key name, the first
    // argument, is what stored settings are known by, so renaming a field is harmless to them but
    // renaming a key is not. Both can differ already, as with oNif and oNIF.
    static const std::vector<PreferenceKey> table{
        key("LogCom", K::Integer, &T::m_logComValue, "0", "LogCom"),
        key("ServerMode", K::Integer, &T::m_serverModeValue, "0", "ServerMode"),
        key("HumedadMinima", K::Integer, &T::HumedadMinima, "10", "HumedadMinima"),
        key("HumedadMaxima", K::Integer, &T::HumedadMaxima, "80", "HumedadMaxima"),
        key("TemperaturaMinima", K::Integer, &T::TemperaturaMinima, "10", "TemperaturaMinima"),
        key("TemperaturaMaxima", K::Integer, &T::TemperaturaMaxima, "40", "TemperaturaMaxima"),
        key("Varitemperatura", K::Integer, &T::Varitemperatura, "0"),
        key("Varihumedad", K::Integer, &T::Varihumedad, "0"),
        key("ofNombre", K::Text, &T::ofNombre, "", "ofNombre"),
        key("ofTitular", K::Text, &T::ofTitular, "", "ofTitular"),
        key("ofDNI", K::Text, &T::ofDNI, ""),
        key("ofTelefono", K::Text, &T::ofTelefono, "", "ofTelefono"),
        key("ofDireccion", K::Text, &T::ofDireccion, "", "ofDireccion"),
        key("ofEmail", K::Text, &T::ofEmail, "", "ofEmail"),
        key("ofWeb", K::Text, &T::ofWeb, "", "ofWeb"),
        key("ofCP", K::Text, &T::ofCP, "", "ofCP"),
        key("ofCF", K::Text, &T::ofCF, "", "ofCF"),
        key("oNif", K::Text, &T::oNIF, ""),
        key("ofcalle", K::Text, &T::ofcalle, ""),
        key("ofCPos", K::Text, &T::ofCPos, ""),
        key("ofPob", K::Text, &T::ofPob, ""),
        key("ofprov", K::Text, &T::ofprov, ""),
        key("EtiquetasDX", K::Integer, &T::etiquetas_dx, "0", "EtiquetasDX"),
        key("EtiquetasDY", K::Integer, &T::etiquetas_dy, "0", "EtiquetasDY"),
        key("IdatMedOB", K::Integer, &T::iDatMedOb, "1", "IdatMedOB"),
        key("officlop", K::Text, &T::officlop, ""),
        key("offarmspd1", K::Text, &T::offarmspd1, ""),
        key("offarmspd2", K::Text, &T::offarmspd2, ""),
        iniKey("ETIPRINTER", K::Text, &T::EtiPrinter, "", PrefIni::IniThenParam, true),
        iniKey("TRATAVER", K::Integer, &T::Trataver, "0", PrefIni::OnlyIni, true),
        iniKey("WebCam", K::Text, &T::WebCam, "", PrefIni::IniThenParam, true),
        iniKey("HDMIDIR", K::Text, &T::HDMIDir, "", PrefIni::IniThenParam, true),
        key("IP", K::Text, &T::IP, ""),
        key("Idioma", K::Text, &T::Idioma, ""),
        key("Pais", K::Text, &T::Pais, ""),
        key("COFM", K::TextFlag, &T::COFM, ""),
        key("COFMdin", K::Text, &T::COFMDin, ""),
        key("COFMdout", K::Text, &T::COFMDout, ""),
        key("COFM_IDEmpresa", K::Text, &T::COFM_IDEmpresa, "2"),
        key("IEncriptComm", K::Integer, &T::IEncriptComm, "0"),
        key("Pkey", K::Enciphered, &T::Pkey, kDefaultMachineKey, nullptr, R::MachineKey),
        key("Qorvftpuser", K::Text, &T::Qorvftpuser, kDefaultMachineFtpUser, nullptr, R::MachineFtpUser),
        key("Qorvftppasswd", K::Enciphered, &T::Qorvftppasswd, kDefaultMachineFtpPassword, nullptr,
            R::MachineFtpPassword),
        key("ICatCargaHospital", K::Integer, &T::ICatCargaHospital, "0"),
        key("PConsentimiento", K::Text, &T::PConsentimiento, "", nullptr, R::TemplateFolder),
        key("ICarta", K::TextFlag, &T::iCarta, "1"),
        key("ISaveCarta", K::Integer, &T::iSaveCarta, "0"),
        key("PConsenPaciDefault", K::Text, &T::PConsenPaciDefault, ""),
        key("PconsenRespDefaul", K::Text, &T::PconsenRespDefaul, ""),
        key("iVerPastilla", K::TextFlag, &T::iVerPastilla, "1"),
        key("iCapWEBCam", K::Integer, &T::iCapWEBCam, "0"),
        key("DirCargaIN", K::Text, &T::DirCargaIN, ""),
        key("DirCargaOUT", K::Text, &T::DircargaOUT, ""),
        key("iBorrLoadFile", K::Integer, &T::iBorrLoadFile, "1"),
        key("IPosLogoEti", K::Integer, &T::IPosLogoEti, "0"),
        key("iprintCNlabel", K::Integer, &T::iprintCNlabel, "1"),
        key("iprintCaduBlister", K::Integer, &T::iprintCaduBlister, "0"),
        key("iprintv16", K::Integer, &T::iprintv16, "0"),
        key("IprintFirmaMediTra", K::Integer, &T::IprintFirmaMediTra, "1"),
        key("iPrintPreparado", K::Integer, &T::iPrintPreparado, "0"),
        key("iPrintBlisterlote", K::Integer, &T::iPrintBlisterlote, "0"),
        key("iprintLotecadu", K::Integer, &T::iprintLotecadu, "1"),
        key("iPrintQR", K::Integer, &T::iPrintQR, "1"),
        key("iPrintTyH", K::Integer, &T::iPrintTyH, "1"),
        key("iPrintTestPastilla", K::Integer, &T::iPrintTestPastilla, "0"),
        key("iPrintDir", K::Integer, &T::iPrintDir, "0"),
        key("iPrintTtrata_fin", K::Integer, &T::iPrintTtrata_fin, "0"),
        key("iPrintEntEtiTapalote", K::Integer, &T::iPrintEntEtiTapalote, "0"),
        key("iPrinciActiv", K::Integer, &T::iPrinciActiv, "0", nullptr, R::ActiveIngredients),
        key("Iordencarga", K::Integer, &T::IordenCarga, "0"),
        key("IGrupoHomogeneo", K::Integer, &T::IGrupoHomogeneo, "0"),
        key("IPrintNetra", K::Integer, &T::IPrintNetra, "0"),
        key("iValcargas", K::Integer, &T::iValcargas, "0"),
        key("iValvcargasCate", K::Integer, &T::iValvcargasCate, "0"),
        key("iValTodasCeldas", K::Integer, &T::iValTodasCeldas, "0"),
        key("IValStockExit", K::Integer, &T::IValStockExit, "1"),
        key("iVerPastiCarga", K::Integer, &T::iVerPastiCarga, "0"),
        key("iVerinvenCarga", K::Integer, &T::iVerinvenCarga, "0"),
        key("ICheckTH", K::Integer, &T::iCheckTH, "1"),
        key("iCapLoteScan", K::Integer, &T::iCapLoteScan, "0"),
        key("ishowBorplusSPD", K::Integer, &T::ishowBorplusSPD, "1"),
        key("Firma_Entrega", K::Integer, &T::Firma_Entrega, "0"),
        key("Firma_Encuesta", K::Integer, &T::Firma_Encuesta, "0"),
        key("Firma_Preparacion", K::Integer, &T::Firma_Preparacion, "0"),
        key("Firma_Validacion", K::Integer, &T::Firma_Validacion, "0"),
        key("Firma_Registro", K::Integer, &T::Firma_Registro, "0"),
        key("Firma_Factura", K::Integer, &T::Firma_Factura, "0"),
        madeOnce(key("FirmaClave", K::Enciphered, &T::FirmaClave, "")),
        key("iPrintDibu", K::Integer, &T::iPrintDibu, "0"),
        key("nDiascaduBlister", K::Integer, &T::nDiascaduBlister, "15"),
        key("INBlisterFormat", K::Integer, &T::INBlisterFormat, "0"),
        key("IPrintEntrega", K::Integer, &T::IPrintEntrega, "0"),
        key("cofa_activo", K::Integer, &T::cofa_activo, "0"),
        key("cofa_cooperador", K::Text, &T::cofa_cooperador, ""),
        key("cofa_url", K::Text, &T::cofa_url, "http://127.0.0.1:8081/Restful/webrestful/service/getProductosPaciente",
            nullptr, R::Installation),
        key("cofa_usu", K::Text, &T::cofa_usu, "", nullptr, R::Installation),
        olderInClear(key("cofa_pass", K::HeldEnciphered, &T::cofa_pass, "", nullptr, R::Installation)),
        key("intinv_activo", K::Integer, &T::intinv_activo, "0"),
        key("intinv_unycop", K::Integer, &T::intinv_unycop, "0"),
        key("intinv_NixFarma", K::Integer, &T::intinv_NixFarma, "0"),
        key("intinv_Farmatic", K::Integer, &T::intinv_Farmatic, "0"),
        key("intinv_filedir", K::Text, &T::intinv_filedir, ""),
        key("intinv_runprog", K::Text, &T::intinv_runprog, ""),
        key("Bot_activo", K::Integer, &T::Bot_activo, "0"),
        key("Bot_url", K::Text, &T::Bot_url, "https://127.0.0.1/WebServiceBDM.asmx", nullptr, R::Installation),
        key("Bot_user", K::Text, &T::Bot_user, "VEZOVAD"),
        key("Bot_IdVerifUser", K::Text, &T::Bot_IDVerifUser, "", nullptr, R::PharmacyTaxId),
        olderInClear(key("Bot_key", K::HeldEnciphered, &T::Bot_key, "")),
        key("Interftpserver", K::Text, &T::Interftpserver, ""),
        key("interftpuser", K::Text, &T::interftpuser, ""),
        key("interftppasswd", K::Enciphered, &T::interftppasswd, ""),
        key("InterFtpRFolder", K::Text, &T::InterFtpRFolder, ""),
        key("InterDkey", K::Enciphered, &T::InterDkey, ""),
        key("InterDsalt", K::Enciphered, &T::InterDsalt, ""),
        key("encript", K::Integer, &T::encript, "0"),
        key("IprintLabel", K::Integer, &T::IprintLabel, "0"),
        key("IgestLabel", K::Integer, &T::IgestLabel, "0"),
        key("Por_cumpli_blister", K::Integer, &T::Por_cumpli_blister, "95"),
        key("Por_cumpli_paciente", K::Integer, &T::Por_cumpli_paciente, "75"),
        key("Num_blister_paciente", K::Integer, &T::Num_blister_paciente, "8"),
        key("Min_Toma_permitida", K::Integer, &T::Min_Toma_permitida, "30"),
        key("iCarporLote", K::Integer, &T::iCarporLote, "0"),
        key("iInvenNoSPD", K::Integer, &T::iInvenNoSPD, "0"),
        key("iDesInvenNoSPD", K::Integer, &T::iDesInvenNoSPD, "0"),
        key("PNT_Limpieza", K::Text, &T::PNT_Limpieza, "", nullptr, R::CleaningProcedure),
        key("FAC_IBAN", K::Text, &T::FAC_IBAN, ""),
        key("FAC_LEY", K::Text, &T::FAC_LEY, ""),
        key("FAC_IVA", K::Real, &T::FAC_IVA, "0"),
        key("FAC_Precio", K::Real, &T::FAC_Precio, "0"),
        key("App_stile", K::Text, &T::App_stile, "Windows"),
        key("oFarmaciaWeb", K::TextFlag, &T::oFarmaciaWeb, ""),
        // The cloud's token: a secret like the others, stored enciphered.
        olderInClear(key("oTokenFarmacia", K::Enciphered, &T::oTokenFarmacia, "")),
        // The INI file decides these; an older version's Param line is still
        // read as the INI default, but never written again.
        iniKey("TipoCarga", K::Integer, &T::TipoCarga, "1", PrefIni::OverParam, false, "tipoCarga"),
        iniKey("TipoBlister", K::Integer, &T::TipoBlister, "1", PrefIni::OverParam, false),
        iniKey("PEtiquetas", K::Text, &T::PEtiquetas, "", PrefIni::OverParam, false, nullptr, R::LabelTemplate),
        iniKey("ETIPRINTERGSCN", K::Text, &T::ETIPrinterGSCN, "", PrefIni::OnlyIni, false),
        iniKey("iTomaSemanal", K::Integer, &T::iTomaSemanal, "0", PrefIni::OnlyIni, false),
        iniKey("IValTrataAuto", K::Integer, &T::IValTrataAuto, "1", PrefIni::OnlyIni, false),
    };
    return table;
}

// Looks a key up by its name in the table, ignoring case, so "tipocarga" finds TipoCarga. Older
// columns and INI names are not searched. The returned pointer leads into the static table: the
// caller must not delete it and may keep it.
const PreferenceKey* TPreferences::findKey(const QString& name)
{
    // The search goes row by row and stops at the first match. Two keys that differed only in case
    // would therefore hide the later one, so a new name has to be unique without regard to case.
    for (const PreferenceKey& k : keys()) {
        if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            return &k;
    }
    // An unknown name, or an empty one, ends here, since no row has an empty name. Callers have to
    // test for null before they use the row.
    return nullptr;
}

} // namespace qorv
