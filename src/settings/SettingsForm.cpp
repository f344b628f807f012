/*
 * Links the controls of the settings screens to preferences through tables of bindings, so that
 * reading, comparing and saving are loops over rows. read() turns preferences into control texts,
 * differs() tells whether the edited texts would change something, and apply() checks numbers and
 * limits before it writes the first preference, so a refused save leaves them untouched. What
 * counts as a change depends on the kind of the binding and is decided in one function for both
 * differs() and apply(). Humidity and temperature sit outside the tables: the user edits the
 * corrected reading, and the preference holds the correction.
 */
#include "settings/SettingsForm.h"
#include "base/Language.h"

#include "base/IniFile.h"
#include "settings/Preferences.h"

namespace qorv {

// The position in the list is the stored value: NO is 0 and SI is 1. The flag tests elsewhere
// compare with 1, so the order must not change.
const QStringList& noSiChoices()
{
    static const QStringList list{QStringLiteral("NO"), QStringLiteral("SI")};
    return list;
}

// The preference Pais holds an index into this list, from 0 for España to 16 for Deutschland. New
// countries belong at the end: inserting or sorting would give stored settings another country,
// and EsPaisEspana relies on España being 0.
const QStringList& countryNames()
{
    static const QStringList list{
        QStringLiteral("España"),          QStringLiteral("Portugal"),   QStringLiteral("France"),
        QStringLiteral("United Kingdom"),  QStringLiteral("Italia"),     QStringLiteral("Slovenia"),
        QStringLiteral("The Netherlands"), QStringLiteral("México"),     QStringLiteral("Canada"),
        QStringLiteral("U.S.A."),          QStringLiteral("Chile"),      QStringLiteral("Ceská republika"),
        QStringLiteral("Colombia"),        QStringLiteral("Panama"),     QStringLiteral("Ecuador"),
        QStringLiteral("Uruguay"),         QStringLiteral("Deutschland")};
    return list;
}

namespace {
// Program language of each machine entry: Dutch has no texts of its own in
// the language file and shows the English ones, like the entry "-" (5).
constexpr int kProgramLanguage[] = {0, 1, 2, 3, 4, 9, 5};
} // namespace

// Runs parallel to kProgramLanguage: entry 5, Aleman, maps to program language 9 and entry 6,
// Holandes, to 5. A language added or moved here needs the same change in that array.
const QStringList& machineLanguageNames()
{
    static const QStringList list{QStringLiteral("Castellano"), QString::fromUtf8("Portugués"),
                                  QString::fromUtf8("Francés"), QString::fromUtf8("Inglés"),
                                  QStringLiteral("Italiano"),   QStringLiteral("Aleman"),
                                  QStringLiteral("Holandes")};
    return list;
}

// An index outside the array, such as the -1 of a list with nothing selected, gives -1 instead of
// reading past the array.
int programLanguageOfMachineEntry(int entry)
{
    if (entry < 0 || entry >= int(std::size(kProgramLanguage)))
        return -1;
    return kProgramLanguage[entry];
}

// Searches the same array backwards, so the two directions cannot disagree. This works because its
// values are all different: language 9 gives entry 5, while language 6 is not in the array and
// gives -1.
int machineEntryOfProgramLanguage(int language)
{
    for (int i = 0; i < int(std::size(kProgramLanguage)); ++i) {
        if (kProgramLanguage[i] == language)
            return i;
    }
    return -1;
}

namespace {
using K = SettingKind;
// Marks a binding for the screen. read(), differs() and apply() do not look at the mark and treat
// marked and unmarked rows alike.
constexpr SettingSave AtOnce = SettingSave::AtOnce;

// Builds a NO/SI row. A control made this way trades in the texts "0" and "1", the same as a
// K::Check control, so one preference can be a check box on one screen and a choice on another.
SettingBinding flag(const char* page, const char* control, const char* key, const char* caption)
{
    return SettingBinding{page, control, key, K::Choice, caption, noSiChoices()};
}

const char* const kEtiquetas = "ETIQUETAS";
const char* const kCartas = "CARTAS";
const char* const kOpciones = "OPCIONES";
const char* const kTcof = "TCOF";
const char* const kInventario = "INVENTARIO";
const char* const kValidacion = "VALIDACION";
const char* const kFirmas = "FIRMAS";
const char* const kConectividad = "CONECTIVIDAD";
const char* const kFacturacion = "FACTURACION";
// This title contains a letter outside ASCII, so page titles, like captions, have to be decoded as
// UTF-8. Control names and keys are plain ASCII and are read as Latin-1 below.
const char* const kSistema = "CONFIGURACIÓN SISTEMA";
const char* const kFarmacia = "DATOS OFICINA DE FARMACIA";

// Used by both tables, so the stored index 0 to 2 means the same on either screen. The tables copy
// it when they are first asked for, so do not request them from the initializer of a global in
// another source file, when this list may not exist yet.
const QStringList kTapaLote{QStringLiteral("NO"), QStringLiteral("SI, SOLO LISTADO LOTE"),
                            QString::fromUtf8("SI, AÑADIR LISTADO LOTE")};

} // namespace

// Control names identify the values passed between the screen and SettingsForm, so each must be
// unique within the table. Keys need not be: IdatMedOB has two controls, IDatMedOb and IDatMedOb2.
// apply() takes the rows in order, and the later row decides what is stored, so both controls must
// carry the same value when it is called.
const std::vector<SettingBinding>& settingsScreenBindings()
{
    // The values in a row go by position: page, control, key, kind, caption, choices, way of
    // saving. A row without choices that sets the last one therefore needs an empty {} in between.
    // For K::Choice the order of the texts is the meaning of the stored number, so new texts go at
    // the end.
    static const std::vector<SettingBinding> table{
        // The machine's environment and the way blisters are loaded.
        {kSistema, "edtHMIN", "HumedadMinima", K::Integer, "HUMEDAD MINIMA (%)"},
        {kSistema, "edtHMAX", "HumedadMaxima", K::Integer, "HUMEDAD MAXIMA (%)"},
        {kSistema, "edtTMIN", "TemperaturaMinima", K::Integer, "TEMPERATURA MINIMA (ºC)"},
        {kSistema, "edtTMAX", "TemperaturaMaxima", K::Integer, "TEMPERATURA MAXIMA (ºC)"},
        {kSistema,
         "CbtipoCarga",
         "TipoCarga",
         K::Choice,
         "TIPO CARGA",
         {QString::fromUtf8("Automático"), QStringLiteral("Manual")},
         AtOnce},
        {kSistema,
         "Blis",
         "TipoBlister",
         K::Choice,
         "TIPO BLISTER",
         // The fourth type writes exchange files instead of filling blisters:
         // offered in translation mode only (the screen drops it otherwise).
         {QStringLiteral("Redondo"), QStringLiteral("Cuadrado Atras"), QStringLiteral("Cuadrado Delante"),
          QStringLiteral("Export-Qorv")},
         AtOnce},
        {kSistema, "HDMIDir", "HDMIDIR", K::Text, "DIRECTORIO INTERCAMBIO"},
        // The pharmacy.
        {kFarmacia, "edtNombre", "ofNombre", K::Text, "NOMBRE"},
        {kFarmacia, "edtTitular", "ofTitular", K::Text, "TITULAR"},
        {kFarmacia, "edtTelefono", "ofTelefono", K::Text, "TELEFONO"},
        {kFarmacia, "edtDNI", "ofDNI", K::Text, "DNI"},
        {kFarmacia, "EdtPob", "ofPob", K::Text, "POBLACION"},
        {kFarmacia, "edtDireccion", "ofDireccion", K::Memo, "DIRECCION"},
        {kFarmacia, "edtEmail", "ofEmail", K::Text, "EMAIL"},
        {kFarmacia, "edtWeb", "ofWeb", K::Text, "WEB"},
        {kFarmacia, "edtCP", "ofCP", K::Text, "COD. PROVINCIA", {}, AtOnce},
        {kFarmacia, "edtCF", "ofCF", K::Text, "COD. FARMACIA"},
        {kFarmacia, "edtNif", "oNif", K::Text, "NIF"},
        {kFarmacia, "EditIP", "IP", K::Text, "IP MAQUINA"},
        {kFarmacia, "officlop", "officlop", K::Text, "CODIGO LOPD"},
        {kFarmacia, "offarmspd1", "offarmspd1", K::Text, "TEXTO SPD 1"},
        {kFarmacia, "offarmspd2", "offarmspd2", K::Text, "TEXTO SPD 2"},
        {kFarmacia, "CblPais", "Pais", K::Choice, "PAIS", countryNames(), AtOnce},
        // Labels.
        {kEtiquetas, "edtDX", "EtiquetasDX", K::Integer, "DESPLAZAMIENTO X"},
        {kEtiquetas, "edtDY", "EtiquetasDY", K::Integer, "DESPLAZAMIENTO Y"},
        {kEtiquetas, "ETIPrinterB", "ETIPRINTER", K::Listed, "IMPRESORA ETIQUETAS"},
        {kEtiquetas, "CBPEtiquetas", "PEtiquetas", K::Listed, "PLANTILLA ETIQUETAS", {}, AtOnce},
        {kEtiquetas, "labelCaduBlister", "nDiascaduBlister", K::Integer, "DIAS CADUCIDAD BLISTER"},
        flag(kEtiquetas, "iprintCNlabel", "iprintCNlabel", "IMPRIMIR CODIGO MEDICAMENTO"),
        flag(kEtiquetas, "IprintCadublister", "iprintCaduBlister", "IMPRIMIR FECHA CADUCIDAD BLISTER"),
        flag(kEtiquetas, "iPrintBlisterlote", "iPrintBlisterlote", "IMPRIMIR LOTE BLISTER"),
        flag(kEtiquetas, "IprintQR", "iPrintQR", "IMPRIMIR QR"),
        flag(kEtiquetas, "iprintv16", "iprintv16", "IMPRIMIR ETIQUETAS V.16"),
        flag(kEtiquetas, "IPrintDir", "iPrintDir", "IMPRIMIR DIRECCION FARMACIA"),
        {kEtiquetas, "iPrintEntEtiTapalote", "iPrintEntEtiTapalote", K::Choice, "EN ENTREGA IMPRIMIR LISTADO LOTE",
         kTapaLote},
        flag(kEtiquetas, "IPrintNetra", "IPrintNetra", "IMPRIMIR NOMBRE PACIENTE EN LA ETIQUETA TRASERA"),
        flag(kEtiquetas, "iprintLotecadu", "iprintLotecadu", "IMPRIMIR RESUMEN DE LOTE Y CADUCIDAD"),
        {kEtiquetas,
         "IPrintPreparado",
         "iPrintPreparado",
         K::Choice,
         "IMPRIMIR EN PREPARADO",
         {QString::fromUtf8("FECHA PREPARACIÓN"), QStringLiteral("NOMBRE PREPARADOR")}},
        flag(kEtiquetas, "iPrintTestPastilla", "iPrintTestPastilla", "IMPRIMIR TEXTO MEDICAMENTO"),
        flag(kEtiquetas, "iPrintTtrata_fin", "iPrintTtrata_fin", "IMPRIMIR FECHA FIN TRATAMIENTO"),
        flag(kEtiquetas, "iPrintTyH", "iPrintTyH", "IMPRIMIR TEMPERATURA Y HUMEDAD"),
        // Letters.
        {kCartas, "PConsentimiento", "PConsentimiento", K::Text, "DIRECTORIO PLANTILLAS"},
        {kCartas, "Icarta", "ICarta", K::Check, "ACTIVAR GESTION DE PLANTILLAS", {}, AtOnce},
        {kCartas, "ISaveCarta", "ISaveCarta", K::Check, "GUARDAR DOCUMENTO GENERADO"},
        {kCartas, "PConsenPaciDefault", "PConsenPaciDefault", K::Text, "PLANTILLA PACIENTE"},
        {kCartas, "PconsenRespDefaul", "PconsenRespDefaul", K::Text, "PLANTILLA RESPONSABLE"},
        // Options.
        {kOpciones,
         "iVerPastilla",
         "iVerPastilla",
         K::Check,
         "VISUALIZAR LA FORMA DE COMPRIMIDOS Y CAPSULAS",
         {},
         AtOnce},
        {kOpciones, "IcapWebCam", "iCapWEBCam", K::Check, "CAPTURA IMAGENES BLISTER WEBCAM", {}, AtOnce},
        {kOpciones, "ICarPorlote", "iCarporLote", K::Check, "GENERAR CARGAS POR LOTES"},
        {kOpciones, "IDatMedOb", "IdatMedOB", K::Check, "OBLIGATORIEDAD  LOTE Y CADUCIDAD MEDICAMENTO"},
        {kOpciones,
         "IPrintEntrega",
         "IPrintEntrega",
         K::Choice,
         "AL ENTREGAR, INFORME",
         {QStringLiteral("DETALLE"), QStringLiteral("RESUMEN")},
         AtOnce},
        {kOpciones,
         "INBlisterFormat",
         "INBlisterFormat",
         K::Choice,
         "Nº BLISTER",
         {QStringLiteral("Corr. Paciente"), QString::fromUtf8("Corr. Paciente año"),
          QString::fromUtf8("Corr. Farmacia año"), QStringLiteral("Corr. Paciente + Ref Paciente"),
          QString::fromUtf8("Corr. Paciente año + Ref Paciente"),
          QString::fromUtf8("Corr. Farmacia año + Ref Paciente"), QStringLiteral("Libre")},
         AtOnce},
        {kOpciones,
         "IPosLogoEti",
         "IPosLogoEti",
         K::Choice,
         "POSICION LOGO ETIQUETA",
         {QStringLiteral("ARRIBA"), QStringLiteral("ABAJO")},
         AtOnce},
        flag(kOpciones, "iPrintDibu", "iPrintDibu", "LISTADO RESUMEN ENTREGA BLISTER.  DIBUJAR PASTILLAS"),
        flag(kOpciones, "ishowBorplusSPD", "ishowBorplusSPD", "VISUALIZAR AVISOS DE MEDICAMENTOS NO EMBLISTABLES"),
        flag(kOpciones, "iPrinciActiv", "iPrinciActiv", "DIFINIR PRINCIPIOS ACTIVOS"),
        {kOpciones, "App_stile", "App_stile", K::Listed, "ESTILO", {}, AtOnce},
        {kOpciones,
         "IOrdenCarga",
         "Iordencarga",
         K::Choice,
         "ORDER CARGA MEDICAMENTOS",
         {QString::fromUtf8("De tamaño menor a mayor"), QString::fromUtf8("De tamaño mayor a menor")}},
        flag(kOpciones, "iVerPastiCarga", "iVerPastiCarga", "VISUALIZAR IMAGEN DE LA PASTILLA EN CARGAS"),
        flag(kOpciones, "iVerinvenCarga", "iVerinvenCarga", "VISUALIZAR INVENTARIO DE LA PASTILLA EN CARGAS"),
        flag(kOpciones, "ICheckTH", "ICheckTH", "CHECK TEMPERATURA Y HUMEDAD"),
        // The pharmacists' association interface.
        {kTcof, "icofm", "COFM", K::Check, "ACTIVAR INTERFASE APLICACION COFM", {}, AtOnce},
        {kTcof, "COFMDIN", "COFMdin", K::Text, "DIRECTORIO ENTRADA"},
        {kTcof, "COFMDout", "COFMdout", K::Text, "DIRECTORIO SALIDA"},
        {kTcof, "COFM_IDEmpresa", "COFM_IDEmpresa", K::Text, "ID EMPRESA"},
        // Stock.
        flag(kInventario, "IDatMedOb2", "IdatMedOB", "OBLIGATORIEDAD  LOTE Y CADUCIDAD MEDICAMENTO"),
        flag(kInventario, "iInvenNoSPD", "iInvenNoSPD", "GUARDAR LOTE Y CADUCIDAD MEDICAMENTOS NO EMBLISTABLES"),
        flag(kInventario, "iDesInvenNoSPD", "iDesInvenNoSPD", "DESCONTAR INVENTARIO MEDICAMENTOS NO EMBLISTABLES"),
        {kInventario,
         "IGrupoHomogeneo",
         "IGrupoHomogeneo",
         K::Choice,
         "GRUPO HOMOGENEO",
         {QStringLiteral("VMPP Descripcion clinica del producto con formato"),
          QStringLiteral("VMP Descripcion clinica de producto")}},
        flag(kInventario, "iCapLoteScan", "iCapLoteScan", "USAR LOTE Y CADUCIDAD ESCANEADO"),
        // Validation.
        flag(kValidacion, "IValCargas", "iValcargas", "VALIDAR CARGAS DESPUES DE REALIZAR LA CARGA"),
        flag(kValidacion, "iValvcargasCate", "iValvcargasCate", "VALIDAR TODAS LAS CARGAS POR CATEGORIA A LA VEZ"),
        flag(kValidacion, "iValTodasCeldas", "iValTodasCeldas", "VALIDAR SOLO DESPUES DE VER TODOS LOS ALVEOLOS"),
        flag(kValidacion, "IValTrataAuto", "IValTrataAuto", "VALIDAR TRATAMIENTOS AUTOMATICAMENTE"),
        flag(kValidacion, "IValStockExit", "IValStockExit", "VALIDAR STOCK MEDICAMENTOS AL SALIR PANTALLA DE CARGAS"),
        // Signatures.
        flag(kFirmas, "Firma_registro", "Firma_Registro", "FIRMA DE REGISTROS"),
        flag(kFirmas, "Firma_entrega", "Firma_Entrega", "FIRMA DE ENTREGAS"),
        flag(kFirmas, "Firma_Preparacion", "Firma_Preparacion", "FIRMA PREPARACIÓN"),
        flag(kFirmas, "Firma_Validacion", "Firma_Validacion", "FIRMA VALIDACION"),
        flag(kFirmas, "Firma_Encuesta", "Firma_Encuesta", "FIRMA ENCUESTA ADHERENCIA"),
        flag(kFirmas, "Firma_Factura", "Firma_Factura", "FIRMA DE FACTURAS"),
        flag(kFirmas, "IprintFirmaMediTra", "IprintFirmaMediTra",
             "IMPRIMIR CAMPO FIRMA MEDICO EN  LISTADO DE TRARAMIENTOS"),
        // The machine link (stored only when the machine accepts a change).
        flag(kConectividad, "IEncriptComm", "IEncriptComm", "ENCRIPTAR LAS COMUNICACIONES"),
        {kConectividad, "Pkey", "Pkey", K::Secret, "CLAVE"},
        {kConectividad, "QorvFtpUser", "Qorvftpuser", K::Text, "USUARIO MANTENIMIENTO"},
        {kConectividad, "QorvFtpPasswd", "Qorvftppasswd", K::Secret, "CONTRASEÑA MANTENIMIENTO"},
        // Billing.
        {kFacturacion, "FAC_IBAN", "FAC_IBAN", K::Iban, "IBAN"},
        {kFacturacion, "fac_precio", "FAC_Precio", K::Text, "PRECIO BLISTER"},
        {kFacturacion, "fac_iva", "FAC_IVA", K::Text, "IVA"},
        {kFacturacion, "FAC_LEY", "FAC_LEY", K::Memo, "TEXTO LEGAL"},
    };
    return table;
}

// A smaller selection of the same preferences under other page titles. Keys and choice lists must
// agree with those of settingsScreenBindings(), since both screens read and write the same stored
// values.
const std::vector<SettingBinding>& preferencesDialogBindings()
{
    static const char* const general = "General";
    static const char* const conect = "Conectividad";
    static const char* const sistema = "Sistema";
    static const std::vector<SettingBinding> table{
        flag(general, "iprintCNlabel", "iprintCNlabel", "IMPRIMIR CODIGO MEDICAMENTO"),
        flag(general, "IprintCadublister", "iprintCaduBlister", "IMPRIMIR FECHA CADUCIDAD BLISTER"),
        {general, "nDiasCaduBlister", "nDiascaduBlister", K::Integer, "DIAS CADUCIDAD BLISTER"},
        flag(general, "iPrintBlisterlote", "iPrintBlisterlote", "IMPRIMIR LOTE BLISTER"),
        flag(general, "IprintQR", "iPrintQR", "IMPRIMIR QR"),
        flag(general, "iprintv16", "iprintv16", "IMPRIMIR ETIQUETAS V.16"),
        flag(general, "IPrintDir", "iPrintDir", "IMPRIMIR DIRECCION FARMACIA"),
        flag(general, "IPrintNetra", "IPrintNetra", "IMPRIMIR NOMBRE PACIENTE EN LA ETIQUETA TRASERA"),
        {general, "iPrintEntEtiTapalote", "iPrintEntEtiTapalote", K::Choice, "EN ENTREGA IMPRIMIR LISTADO LOTE",
         kTapaLote},
        flag(general, "iPrintDibu", "iPrintDibu", "LISTADO RESUMEN ENTREGA BLISTER.  DIBUJAR PASTILLAS"),
        flag(general, "iInvenNoSPD", "iInvenNoSPD", "GUARDAR LOTE Y CADUCIDAD MEDICAMENTOS NO EMBLISTABLES"),
        flag(general, "iDesInvenNoSPD", "iDesInvenNoSPD", "DESCONTAR INVENTARIO MEDICAMENTOS NO EMBLISTABLES"),
        flag(general, "IDatMedOb", "IdatMedOB", "OBLIGATORIEDAD  LOTE Y CADUCIDAD MEDICAMENTO"),
        flag(general, "IValCargas", "iValcargas", "VALIDAR CARGAS DESPUES DE REALIZAR LA CARGA"),
        flag(general, "iValvcargasCate", "iValvcargasCate", "VALIDAR TODAS LAS CARGAS POR CATEGORIA A LA VEZ"),
        flag(conect, "IEncriptComm", "IEncriptComm", "ENCRIPTAR LAS COMUNICACIONES"),
        {conect, "Pkey", "Pkey", K::Secret, "CLAVE"},
        {conect, "QorvFtpUser", "Qorvftpuser", K::Text, "USUARIO MANTENIMIENTO"},
        {conect, "QorvFtpPasswd", "Qorvftppasswd", K::Secret, "CONTRASEÑA MANTENIMIENTO"},
        flag(sistema, "ishowBorplusSPD", "ishowBorplusSPD", "VISUALIZAR AVISOS DE MEDICAMENTOS NO EMBLISTABLES"),
        flag(sistema, "Firma_registro", "Firma_Registro", "FIRMA DE REGISTROS"),
        flag(sistema, "Firma_entrega", "Firma_Entrega", "FIRMA DE ENTREGAS"),
        flag(sistema, "Firma_Preparacion", "Firma_Preparacion", "FIRMA PREPARACIÓN"),
        flag(sistema, "Firma_Validacion", "Firma_Validacion", "FIRMA VALIDACION"),
    };
    return table;
}

// Brings the stored text into the form the control uses, so that it can be compared with what the
// control gives back.
QString settingValueFrom(const TPreferences& prefs, const SettingBinding& b)
{
    const QString v = prefs.valueText(QLatin1String(b.key));
    switch (b.kind) {
    case K::Check:
        // Everything but exactly "1" shows as unchecked, an empty preference included.
        return v == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0");
    case K::Choice: {
        int i = 0;
        // An index the list does not have becomes "-1", nothing chosen. With the four texts of
        // TipoBlister a stored "3" stays "3", but "4" gives "-1".
        if (!parseIniInteger(v, &i) || i < 0 || i >= b.choices.size())
            return QStringLiteral("-1");
        // Writes the number anew from its value, so a different spelling of the same index in the
        // store does not look like a change made by the user.
        return QString::number(i);
    }
    default:
        return v;
    }
}

// Decides what a change is for both differs() and apply(). The comparison is by meaning, not by
// characters, so opening a screen and saving it untouched does not rewrite preferences that are
// merely spelled differently.
bool settingDiffers(const TPreferences& prefs, const SettingBinding& b, const QString& value)
{
    // Together with the "-1" from settingValueFrom this protects stored values the list cannot
    // show: an index out of range appears as nothing chosen and survives a save.
    if (b.kind == K::Choice && value == QLatin1String("-1"))
        return false; // nothing chosen: the preference stays
    if (b.kind == K::Memo) {
        // The stored text keeps its lines with CR LF; an editor gives LF.
        auto lines = [](QString t) { return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); };
        return lines(settingValueFrom(prefs, b)) != lines(value);
    }
    // Blanks and letter case do not count: "es91 2100" and "ES912100" are the same account.
    if (b.kind == K::Iban)
        return ibanSinBlancos(settingValueFrom(prefs, b)) != ibanSinBlancos(value);
    // Numbers are compared by value. When either side is not an integer, for example a preference
    // never filled in, control falls through to the text comparison below, so a number typed into
    // such a field counts as a change.
    if (b.kind == K::Integer) {
        int typed = 0;
        int stored = 0;
        if (parseIniInteger(value, &typed) && parseIniInteger(prefs.valueText(QLatin1String(b.key)), &stored))
            return typed != stored;
    }
    return settingValueFrom(prefs, b) != value;
}

// Gives the form in which apply() stores an IBAN. Only blanks are dropped; other separators such
// as hyphens stay in the text, and the check digits are not verified.
QString ibanSinBlancos(const QString& text)
{
    QString out;
    for (const QChar c : text)
        if (!c.isSpace())
            out += c.toUpper();
    return out;
}

// The settings that apply() must leave alone. Letter case is ignored. Qorvftpuser and
// Qorvftppasswd stand on the same page but are not among them, so apply() writes those two like
// other settings.
bool isLinkKey(const char* key)
{
    return qstricmp(key, "IEncriptComm") == 0 || qstricmp(key, "Pkey") == 0;
}

// Brings an older snapshot up to date for the link settings alone. Putting the snapshot back
// afterwards undoes the other edits but not a link setting changed in the meantime. Names the
// snapshot does not hold are not added.
void keepLinkSettings(TPreferences::Snapshot& before, const TPreferences& now)
{
    for (auto& [name, value] : before.values) {
        if (isLinkKey(name.toLatin1().constData()))
            value = now.valueText(name);
    }
}

SettingsForm::SettingsForm(const std::vector<SettingBinding>& bindings)
    : m_bindings(bindings)
{
}

// Produces one text for each control plus the two sensor fields, in the form that differs() and
// apply() expect back.
SettingValues SettingsForm::read(const TPreferences& prefs) const
{
    SettingValues v;
    for (const SettingBinding& b : m_bindings)
        v.insert(QLatin1String(b.control), settingValueFrom(prefs, b));
    // Shows the reading with its correction added: a reading of 40 and a Varihumedad of 3 give
    // "43". Without a reading the field stays empty, and the other methods then ignore it.
    v.insert(kHumidityField, humidity != kNoReading ? QString::number(humidity + prefs.Varihumedad) : QString());
    v.insert(kTemperatureField,
             temperature != kNoReading ? QString::number(temperature + prefs.Varitemperatura) : QString());
    return v;
}

bool SettingsForm::differs(const TPreferences& prefs, const SettingValues& values) const
{
    // The logo and the language have no row in the table, so the loop below cannot notice them and
    // their own marks have to be asked.
    if (logoChanged || languageChanged)
        return true;
    for (const SettingBinding& b : m_bindings) {
        const auto it = values.constFind(QLatin1String(b.control));
        // A control missing from the values was not offered by the screen and so is no change.
        if (it != values.constEnd() && settingDiffers(prefs, b, *it))
            return true;
    }
    int typed = 0;
    // Undoes the sum made in read(): with a reading of 40 and a correction of 3 the field shows
    // 43. Typing 45 means a correction of 5, which differs. Text that is not a number is not
    // reported as a change here; apply() refuses it.
    if (humidity != kNoReading && parseIniInteger(values.value(kHumidityField), &typed)
        && typed - humidity != prefs.Varihumedad)
        return true;
    if (temperature != kNoReading && parseIniInteger(values.value(kTemperatureField), &typed)
        && typed - temperature != prefs.Varitemperatura)
        return true;
    return false;
}

// Works in two stages, checking everything and then writing, because preferences are changed one
// by one and nothing here could take back the first ones if a later field failed. ok is set only
// at the very end, so the early returns report a refusal.
SettingsForm::Outcome SettingsForm::apply(TPreferences& prefs, const SettingValues& values) const
{
    Outcome o;
    // Every whole-number field first, in the screen's order: a wrong one
    // stops the save before anything is copied.
    QStringList numeric;
    // Once there is a reading, its field has to be among the values: a missing one reads as empty
    // text and fails the number check.
    if (humidity != kNoReading)
        numeric << kHumidityField;
    if (temperature != kNoReading)
        numeric << kTemperatureField;
    for (const SettingBinding& b : m_bindings) {
        if (b.kind == K::Integer && values.contains(QLatin1String(b.control)))
            numeric << QLatin1String(b.control);
    }
    for (const QString& c : std::as_const(numeric)) {
        int n = 0;
        if (!parseIniInteger(values.value(c).trimmed(), &n)) {
            // Only the control is named here, without a message. A limit failure below brings its
            // own message, so the caller has to tell the two cases apart.
            o.badControl = c;
            return o;
        }
    }
    // Comes after the number check because checkLimits() passes over fields that are not numbers
    // instead of refusing them.
    const Outcome limits = checkLimits(values);
    if (!limits.ok)
        return limits;
    for (const SettingBinding& b : m_bindings) {
        const auto it = values.constFind(QLatin1String(b.control));
        // Unchanged settings are not written, so their stored spelling stays. The comparison uses
        // the preferences as they are at this moment, including what earlier rows of this loop
        // have just set.
        if (it == values.constEnd() || !settingDiffers(prefs, b, *it) || isLinkKey(b.key))
            continue;
        // The number check accepted the trimmed text, so the trimmed text is stored. The other
        // kinds keep what was typed, surrounding blanks included.
        const QString value = b.kind == K::Integer ? it->trimmed() : b.kind == K::Iban ? ibanSinBlancos(*it) : *it;
        prefs.setValueText(QLatin1String(b.key), value);
    }
    // Stores the correction, not the typed number: 45 typed at a reading of 40 gives 5, and the
    // next read() shows 45 again. The reading must be the one the screen displayed, or the
    // difference would be measured against another value.
    if (humidity != kNoReading)
        prefs.Varihumedad = values.value(kHumidityField).trimmed().toInt() - humidity;
    if (temperature != kNoReading)
        prefs.Varitemperatura = values.value(kTemperatureField).trimmed().toInt() - temperature;
    // Says that the values were accepted, not that something changed; a save without changes ends
    // here too.
    o.ok = true;
    return o;
}

namespace {

// Two controls that form a range, with the bounds each of them has to respect. Both bounds are
// themselves allowed values.
struct LimitPair {
    const char* minControl;
    const char* maxControl;
    int lowest, highest;
};

// Humidity in percent and temperature in degrees Celsius, as the captions say. The names must
// match the controls in the bindings: a pair whose controls are not among the values is skipped
// without notice.
const LimitPair kMachineLimits[] = {
    {"edtHMIN", "edtHMAX", 0, 100},
    {"edtTMIN", "edtTMAX", -50, 100},
};

// Finds the words the user sees beside the field for use in a message. A control without a row in
// the table appears under its own name, so the message still points somewhere.
QString captionOfControl(const std::vector<SettingBinding>& bindings, const QString& control)
{
    for (const SettingBinding& b : bindings)
        if (control == QLatin1String(b.control))
            return QString::fromUtf8(b.caption);
    return control;
}

} // namespace

// Serves two occasions. apply() leaves `left` empty and has every pair checked; with the name of a
// control the user has just left, only the pair containing it is looked at. A control that belongs
// to no pair therefore always passes.
SettingsForm::Outcome SettingsForm::checkLimits(const SettingValues& values, const QString& left) const
{
    Outcome o;
    for (const LimitPair& p : kMachineLimits) {
        const QString minC = QLatin1String(p.minControl), maxC = QLatin1String(p.maxControl);
        if (!left.isEmpty() && left != minC && left != maxC)
            continue;
        // A range needs both ends, so a screen that offers only one of the two fields gets no
        // check at all, not even of the bounds.
        if (!values.contains(minC) || !values.contains(maxC))
            continue;
        int lo = 0, hi = 0;
        // A field that is not a number counts as neither out of range nor in conflict. It is
        // passed over here so that a half-filled pair does not raise a limit message.
        const bool loOk = parseIniInteger(values.value(minC).trimmed(), &lo);
        const bool hiOk = parseIniInteger(values.value(maxC).trimmed(), &hi);
        // The field just left first, then its pair.
        QList<std::pair<QString, std::pair<bool, int>>> fields{{minC, {loOk, lo}}, {maxC, {hiOk, hi}}};
        // Only the first failure is reported, so the order decides which one. If edtHMIN holds -5
        // and the user leaves edtHMAX with 120, the message is about edtHMAX, the field just
        // edited.
        if (left == maxC)
            std::swap(fields[0], fields[1]);
        for (const auto& [control, parsed] : fields) {
            if (parsed.first && (parsed.second < p.lowest || parsed.second > p.highest)) {
                o.badControl = control;
                // The values are inserted one after another, so a translated text must keep the
                // markers %1 to %3. A caption with a percent sign directly before a digit would be
                // taken for a marker by the next step; "(%)" is harmless.
                o.message = Lng(QStringLiteral("ERR_LIMITE_FUERA_RANGO"), QStringLiteral("%1 DEBE ESTAR ENTRE %2 Y %3"))
                                .arg(captionOfControl(m_bindings, control))
                                .arg(p.lowest)
                                .arg(p.highest);
                return o;
            }
        }
        // Reached only when neither field is out of bounds. Equal values are allowed. With 60 as
        // minimum and 40 as maximum both lie within 0 to 100, yet the pair is refused.
        if (loOk && hiOk && lo > hi) {
            // Points at the field the user has just left if that was the maximum, otherwise at the
            // minimum, as in a save. The message names the minimum first in either case.
            o.badControl = left == maxC ? maxC : minC;
            o.message = Lng(QStringLiteral("ERR_LIMITE_MINIMO_MAYOR"),
                            QStringLiteral("%1 (%2) NO PUEDE SER MAYOR QUE %3 (%4)"))
                            .arg(captionOfControl(m_bindings, minC))
                            .arg(lo)
                            .arg(captionOfControl(m_bindings, maxC))
                            .arg(hi);
            return o;
        }
    }
    o.ok = true;
    return o;
}

} // namespace qorv
