#pragma once
// The pharmacy's settings. Most live as "key=value" lines in the memo Param
// of the single row of table CONF of the main database, the doctors' names
// in the memo Medicos and the logo in the picture column LOGO; a few belong
// to the workstation and live in section PREFERENCES of the program's own
// INI file, which wins over Param. Every part reads the fields of the one
// global instance `Preferences`; a part that changes a field assigns it and
// calls SavePreferences().
//
// Loading never fails because of what Param holds: a line without "=", a
// repeated key (the first line wins) or a value of the wrong kind gives the
// key's default and a log line naming the key (never its value).
//
// Other workstations share the row and save it too, so a save writes only
// what this workstation changed since it last read the row, over the row
// as it stands, inside one write transaction: a key changed here and at
// another workstation since is refused (nothing is written), the doctors'
// list gains or loses only the names added or removed here, and the logo is
// written only when it changed here. Param keeps the known keys in their
// fixed order, then every line this version does not know, in the order it
// was found. After a written save the object holds what it wrote and the
// stored doctors' list and signature key; the other keys keep what it read,
// as a screen open since then shows them. After a refused one it holds the
// row as stored.
#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

class QSqlDatabase;
class QSqlRecord;

namespace qorv {

class TPreferences;

// How a key's value is written in Param.
enum class PrefKind {
    Integer, // decimal digits; flags 0/1, choice lists the 0-based index
    Text, // as written, to the end of the line
    TextFlag, // the text "1" or "0"
    Real, // the workstation's number format
    Enciphered, // the field holds the plain text, Param the program's cipher text
    HeldEnciphered, // the field itself holds the cipher text, stored as held
};

// Where a missing key takes its value from when a plain default does not do.
enum class PrefRule {
    None,
    LabelTemplate, // PEtiquetas: dated default, "0" -> "Dosarion-m.000"
    TemplateFolder, // PConsentimiento: the country's template folder
    CleaningProcedure, // PNT_Limpieza: the country's cleaning document
    ActiveIngredients, // iPrinciActiv: 1 when medication is kept by active ingredient
    PharmacyTaxId, // Bot_IdVerifUser: the value of oNif
    MachineKey, // Pkey: the machine key setting of the INI file
    MachineFtpUser, // Qorvftpuser: the machine's file-transfer user setting
    MachineFtpPassword, // Qorvftppasswd: the machine's file-transfer password setting
    Installation, // an installation value of Qorv.ini [INSTALACION]
};

// How the INI section PREFERENCES takes part in a key.
enum class PrefIni {
    None,
    OverParam, // the INI value wins; missing, the value loaded from Param
    OnlyIni, // read from the INI only, with the key's default
    IniThenParam, // the INI value; when it is empty, the Param line
};

using PrefField = std::variant<int TPreferences::*, QString TPreferences::*, double TPreferences::*>;

struct PreferenceKey {
    const char* name; // the key as written in Param
    PrefKind kind;
    PrefField field;
    const char* def; // the default as text; see `rule`
    const char* column; // older CONF column read when the key is missing, or nullptr
    PrefRule rule = PrefRule::None;
    bool writtenToParam = true;
    PrefIni ini = PrefIni::None;
    const char* iniName = nullptr; // the key in the INI section (the Param name when null)
    // Written only while the stored value is empty: a save never replaces
    // or blanks it, and a workstation holding another value takes the stored one.
    bool madeOnce = false;
    // An enciphered key that older versions stored in clear: a stored value
    // that is not enciphered is read as its clear text (a held one is held
    // enciphered) and stored enciphered at the next save.
    bool olderInClear = false;
};

// What the last save did.
enum class PreferencesSaveOutcome {
    Written, // what this workstation changed is stored
    Unchanged, // nothing changed here: nothing written
    ChangedElsewhere, // nothing written: a value changed here was changed at another workstation too
    Failed, // nothing written: the database could not be read or written
};

class TPreferences {
public:
    // Reads everything at once: the object is complete when the constructor
    // returns. `connectionName` names the Qt SQL connection of the main
    // database (on this thread).
    explicit TPreferences(QString connectionName);
    // Every field at its default, nothing read (preferences a test sets by
    // key with setValueText).
    struct DefaultsOnly {};
    explicit TPreferences(DefaultsOnly);

    // Reloads every field from the CONF row and the INI file. False only when
    // the database could not be read (the fields then hold their defaults
    // and the INI values).
    bool LoadFromDB();
    // Writes what changed here (see above). False when nothing could be
    // written: refused (the fields then hold the stored values) or failed.
    bool SavetoDB();
    PreferencesSaveOutcome lastSave() const { return m_lastSave; }
    bool lastSaveRefused() const { return m_lastSave == PreferencesSaveOutcome::ChangedElsewhere; }
    // The keys ("Medicos" and "LOGO" for those two) of the last refusal.
    const QStringList& lastConflicts() const { return m_lastConflicts; }

    // The file form: an INI file with a subset of the keys.
    bool LoadFromFile(const QString& aFileName);
    bool SaveToFile(const QString& aFileName);

    // Carried flags; the setters mark the object changed when the value
    // differs. Nothing resets the mark.
    bool LogCom() const { return FLogCom; }
    void setLogCom(bool value);
    bool ServerMode() const { return FServerMode; }
    void setServerMode(bool value);
    bool isChanged() const { return FChanged; }
    // The connection whose CONF row these preferences come from.
    const QString& connectionName() const { return m_connectionName; }

    // A field as text by key name (letter case aside): integers in decimal
    // digits, reals in the workstation's format. Empty for an unknown key.
    QString valueText(const QString& key) const;
    // Sets a field from text as loading would; false for an unknown key or
    // a value of the wrong kind.
    bool setValueText(const QString& key, const QString& value);

    // The cloud connection as of the last load or save, for the background
    // posting workers: they must not read the fields while the user
    // interface may assign them.
    struct CloudIdentity {
        QString oFarmaciaWeb, oNIF, oTokenFarmacia;
    };
    CloudIdentity cloudIdentity() const;

    // The lines of Param as last loaded.
    const QStringList& paramLines() const { return MParam; }

    // Every key's value, the logo and the doctors: a screen whose save
    // failed (not refused: a refused save leaves the stored values in the
    // fields) puts them back, so that memory holds what the database holds.
    struct Snapshot {
        QList<QPair<QString, QString>> values;
        QByteArray logo;
        QStringList doctors;
    };
    Snapshot snapshot() const;
    void restore(const Snapshot& snapshot);

    // The key table, in the order keys are saved.
    static const std::vector<PreferenceKey>& keys();
    static const PreferenceKey* findKey(const QString& name);

    // Machine environment
    int HumedadMinima = 10;
    int HumedadMaxima = 80;
    int TemperaturaMinima = 10;
    int TemperaturaMaxima = 40;
    int Varihumedad = 0;
    int Varitemperatura = 0;
    int iCheckTH = 1;
    // Pharmacy data
    QString ofNombre, ofTitular, ofDNI, ofTelefono, ofDireccion, ofEmail, ofWeb, ofCP, ofCF;
    QString oNIF, ofPob, officlop, offarmspd1, offarmspd2, ofcalle, ofCPos, ofprov;
    QString oFarmaciaWeb, oTokenFarmacia, IP;
    // Language, country and look
    QString Idioma, Pais;
    QString App_stile = QStringLiteral("Windows");
    // Labels
    QString PEtiquetas;
    int etiquetas_dx = 0;
    int etiquetas_dy = 0;
    QString EtiPrinter, ETIPrinterGSCN;
    int iprintCNlabel = 1, iprintCaduBlister = 0, nDiascaduBlister = 15, iPrintBlisterlote = 0;
    int iprintLotecadu = 1, iPrintQR = 1, iprintv16 = 0, iPrintDir = 0, iPrintEntEtiTapalote = 0;
    int IPrintNetra = 0, iPrintPreparado = 0, iPrintTestPastilla = 0, iPrintTtrata_fin = 0;
    int iPrintTyH = 1, IPosLogoEti = 0, iPrintDibu = 0, IPrintEntrega = 0, INBlisterFormat = 0;
    // Loading
    int TipoCarga = 1;
    int TipoBlister = 1;
    QString HDMIDir;
    int IordenCarga = 0, iCarporLote = 0, iVerPastiCarga = 0, iVerinvenCarga = 0;
    QString iVerPastilla = QStringLiteral("1");
    int iCapWEBCam = 0;
    QString WebCam;
    int iCapLoteScan = 0;
    // Stock
    int iDatMedOb = 1, iInvenNoSPD = 0, iDesInvenNoSPD = 0, IGrupoHomogeneo = 0, iPrinciActiv = 0;
    // Validation and other options
    int iValcargas = 0, iValvcargasCate = 0, IValTrataAuto = 1, IValStockExit = 1, ishowBorplusSPD = 1;
    // 1: VALIDAR is accepted only once every cell holding medication was looked at.
    int iValTodasCeldas = 0;
    int Trataver = 0;
    // Signatures
    int Firma_Registro = 0, Firma_Entrega = 0, Firma_Preparacion = 0, Firma_Validacion = 0;
    int Firma_Encuesta = 0, Firma_Factura = 0, IprintFirmaMediTra = 1;
    // The key that seals every signature of this pharmacy; generated at the
    // first signature, stored enciphered, never shown or logged.
    QString FirmaClave;
    // Letters and consents
    QString iCarta = QStringLiteral("1");
    int iSaveCarta = 0;
    QString PConsentimiento, PConsenPaciDefault, PconsenRespDefaul, PNT_Limpieza;
    // Machine link
    int IEncriptComm = 0;
    QString Pkey, Qorvftpuser, Qorvftppasswd;
    // Pharmacists' association interface
    QString COFM, COFMDin, COFMDout;
    QString COFM_IDEmpresa = QStringLiteral("2");
    // Stock interfaces
    int cofa_activo = 0;
    QString cofa_cooperador, cofa_url, cofa_usu, cofa_pass;
    int intinv_activo = 0, intinv_unycop = 0, intinv_NixFarma = 0, intinv_Farmatic = 0;
    QString intinv_filedir, intinv_runprog;
    // Drug-information service
    int Bot_activo = 0;
    QString Bot_url, Bot_user, Bot_IDVerifUser, Bot_key;
    // Load-file transfer
    QString Interftpserver, interftpuser, interftppasswd, InterFtpRFolder, InterDkey, InterDsalt;
    // Adherence
    int Por_cumpli_blister = 95, Por_cumpli_paciente = 75, Num_blister_paciente = 8, Min_Toma_permitida = 30;
    // Billing
    QString FAC_IBAN, FAC_LEY;
    double FAC_Precio = 0, FAC_IVA = 0;
    // Carried keys
    int IgestLabel = 0, IprintLabel = 0, encript = 0, iBorrLoadFile = 1, ICatCargaHospital = 0;
    QString DirCargaIN, DircargaOUT;
    int iTomaSemanal = 0;

    // Not keys.
    QStringList ListaMedicos;
    QByteArray LOGO; // the logo's image file bytes; empty when there is none
    // Derived on every load and save: false where the pharmacy keeps no stock.
    bool iGestionarInventario = true;
    // The dispenser's software version, set by the loading screens; 0 when
    // the machine gave no information.
    double vuPC = 0;

private:
    // LogCom and ServerMode as the key table reads and writes them.
    int m_logComValue = 0;
    int m_serverModeValue = 0;

    void publishCloudIdentity();
    void loadRecord(const QSqlRecord& rec);
    PreferencesSaveOutcome saveChanges(QSqlDatabase db);

    mutable QMutex m_cloudMutex;
    CloudIdentity m_cloud;

    bool FChanged = false;
    bool FLogCom = true;
    bool FServerMode = false;
    QStringList MParam;
    QString m_connectionName;

    // The row as this workstation last read it: each key's field as text,
    // each key's value as Param stored it (deciphered; by upper-case name,
    // missing and empty alike), the doctors and the logo. A save compares
    // with them to know what changed here and what changed elsewhere.
    QHash<QString, QString> m_readFields;
    QHash<QString, QString> m_readStored;
    QStringList m_readDoctors;
    QByteArray m_readLogo;
    PreferencesSaveOutcome m_lastSave = PreferencesSaveOutcome::Unchanged;
    QStringList m_lastConflicts;
};

// The derivation of iGestionarInventario from the country index: no stock is
// kept in the United Kingdom (3), Colombia (12), Panama (13) and Ecuador (14).
bool gestionaInventarioPais(const QString& pais);
// The label template used when Param has none: "Dosarion-m.003" from
// 1 April 2014 on, "Dosarion-m.001" before.
QString plantillaEtiquetasPorFecha(const QDate& today);
// The template folder of a country (program folder + country folder); the
// program folder alone for a country without its own; `ok` false when `pais`
// is not a number.
QString carpetaPlantillasPais(const QString& pais, bool* ok);
// The cleaning procedure document of a country; empty when it has none.
QString documentoLimpiezaPais(const QString& pais);
// Line breaks of the address as stored on its one Param line.
QString codificarDireccion(const QString& address);
QString decodificarDireccion(const QString& stored);

// The message of a save refused because another workstation changed the
// same settings meanwhile.
QString PreferenciasCambiadasFueraTexto();

// The global instance; null unless SAVECARDB of the own INI is 1.
extern TPreferences* Preferences;

// Creates `Preferences` when SAVECARDB is 1 (returns whether it exists); the
// preference flags of the settings module read it.
bool CreatePreferences(const QString& connectionName);
void FreePreferences();
// Preferences->SavetoDB() / LoadFromDB(); false when there is no instance.
bool SavePreferences();
bool LoadPreferences();

// The country of the installation reaches the preferences, from which the
// full edition takes it: the one chosen in the first-run dialog (`elegido`,
// -1 when none was chosen), or else, while the preferences hold none, PAIS
// of the program's INI file when it is set. True when the preferences were
// changed and saved.
bool AplicarPaisInstalacion(int elegido);

} // namespace qorv
