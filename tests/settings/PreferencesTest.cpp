/*
 * Runs TPreferences against a real SQLite file and real INI files in a temporary folder, checking
 * what loading, saving and merging leave in each place. A fixture test typically puts raw lines or
 * column values into the single CONF row, builds a TPreferences on the connection, which loads at
 * once, and then compares its fields. After SavetoDB the raw row is read back, or a second object
 * is built to see what a newly started program would get. The tests share process-wide state,
 * namely the named connection, the executable name, the log switch and the global Preferences, so
 * SetUp and TearDown must undo each other exactly. PreferencesPeer.Run doubles as the body of a
 * second process that saves to the same database between another object's load and its save.
 */
#include "base/IniFile.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/TextCipher.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include "support/PeerProcess.h"
#include "support/TempProgramFolder.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <gtest/gtest.h>

namespace qorv {
namespace {

// Qt keeps open connections in a registry by name. TPreferences is given this name, not a handle,
// so the fixture's helpers and the objects under test work on the same connection.
const QString kConnection = QStringLiteral("prefs_main");

// A main database with the CONF row as every database is created with it,
// the older columns included, and the program's INI files beside it.
class PreferencesTest : public test::ProgramFolderTest {
protected:
    // Prepares the state each fixture test starts from: a fixed program name, logging on, and an
    // open database with one nearly empty CONF row. A failed assertion here makes the framework
    // skip the test body.
    void SetUp() override
    {
        // The program's own INI and log files take their names from the executable, so this name
        // must match the ones ownIni() and log() open. Under another name those helpers would look
        // at files the code under test does not use.
        setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
        // Several tests look for key names in the log, or for secrets that must be absent from it,
        // so it has to be written while they run.
        LogSetEnabled(true);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
        db.setDatabaseName(folder.file(QStringLiteral("data.dat")));
        ASSERT_TRUE(db.open());
        exec("CREATE TABLE CONF (Param TEXT, Medicos TEXT, ParamSeg TEXT, LOGO BLOB, LogCom INTEGER, "
             "ServerMode INTEGER, HumedadMinima INTEGER, HumedadMaxima INTEGER, TemperaturaMinima INTEGER, "
             "TemperaturaMaxima INTEGER, EtiquetasDX INTEGER, EtiquetasDY INTEGER, IdatMedOB INTEGER, "
             "ofNombre TEXT, ofTitular TEXT, ofTelefono TEXT, ofDireccion TEXT, ofEmail TEXT, ofWeb TEXT, "
             "ofCP TEXT, ofCF TEXT)");
        // The other columns stay Null, which lets the defaults show through. ParamSeg gets a value
        // so that a test can check that saving leaves this neighbouring column alone.
        exec("INSERT INTO CONF (ParamSeg) VALUES ('policy')");
    }
    // Undoes SetUp in an order that matters: first the objects that use the connection, then the
    // connection, then the process-wide switches.
    void TearDown() override
    {
        // A test that stopped at a failed assertion may have left the global instance behind. It
        // is released while its connection still exists, and the next test starts with none.
        FreePreferences();
        {
            // The handle lives in its own block because Qt expects no QSqlDatabase copy to be
            // alive when removeDatabase runs; otherwise it warns that the connection is still in
            // use. The false argument fetches the handle without opening the connection.
            QSqlDatabase db = QSqlDatabase::database(kConnection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(kConnection);
        LogSetEnabled(false);
        setExecutableNameOverride(QString());
    }

    // Runs one statement. The assertion ends this helper but not the test that called it: a
    // failing statement marks the test as failed, and its next lines still run.
    void exec(const char* sql)
    {
        QSqlQuery q(QSqlDatabase::database(kConnection, false));
        ASSERT_TRUE(q.exec(QLatin1String(sql))) << sql;
    }
    // Replaces the whole Param text, so nothing an earlier step or save stored there survives. The
    // lines are joined by CR LF, and the text is bound, so quotes in it need no escaping. With no
    // CONF row the update succeeds and changes nothing.
    void setParam(const QStringList& lines)
    {
        QSqlQuery q(QSqlDatabase::database(kConnection, false));
        q.prepare(QStringLiteral("UPDATE CONF SET Param = ?"));
        q.addBindValue(lines.join(QStringLiteral("\r\n")));
        ASSERT_TRUE(q.exec());
    }
    // Reads one column of the first row. The name is pasted into the SQL because a column name
    // cannot be bound as a parameter. A failed query or an empty table gives an invalid QVariant,
    // which reads as an empty string.
    QVariant column(const char* name)
    {
        QSqlQuery q(QSqlDatabase::database(kConnection, false));
        if (!q.exec(QStringLiteral("SELECT %1 FROM CONF").arg(QLatin1String(name))) || !q.next())
            return {};
        return q.value(0);
    }
    // Gives Param back as lines, the counterpart of setParam. Text ending in a line break splits
    // into one piece too many: "A=1\r\nB=2\r\n" gives three pieces and the empty last one is
    // dropped. An empty Param likewise gives an empty list, not a list with one empty line.
    QStringList storedParam()
    {
        QStringList lines = column("Param").toString().split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        return lines;
    }
    IniFile ownIni() const { return IniFile(folder.file(QStringLiteral("Qorv_Dosarion.ini"))); }
    QByteArray log() const { return folder.read(QStringLiteral("Qorv_Dosarion.log")); }
};

// Every key's default on a database whose Param is empty and whose older
// columns are Null, with no INI file.
TEST_F(PreferencesTest, EveryKeyHasItsDefault)
{
    const QString exeFolder = QDir::cleanPath(programFolder());
    // The values are the texts valueText() returns, so numbers and flags are written as strings
    // too. The order of the rows does not matter, since each key is looked up by name.
    const std::pair<const char*, QString> expected[] = {
        {"LogCom", "0"},
        {"ServerMode", "0"},
        {"HumedadMinima", "10"},
        {"HumedadMaxima", "80"},
        {"TemperaturaMinima", "10"},
        {"TemperaturaMaxima", "40"},
        {"Varitemperatura", "0"},
        {"Varihumedad", "0"},
        {"ofNombre", ""},
        {"ofTitular", ""},
        {"ofDNI", ""},
        {"ofTelefono", ""},
        {"ofDireccion", ""},
        {"ofEmail", ""},
        {"ofWeb", ""},
        {"ofCP", ""},
        {"ofCF", ""},
        {"oNif", ""},
        {"ofcalle", ""},
        {"ofCPos", ""},
        {"ofPob", ""},
        {"ofprov", ""},
        {"EtiquetasDX", "0"},
        {"EtiquetasDY", "0"},
        {"IdatMedOB", "1"},
        {"officlop", ""},
        {"offarmspd1", ""},
        {"offarmspd2", ""},
        {"ETIPRINTER", ""},
        {"TRATAVER", "0"},
        {"WebCam", ""},
        {"HDMIDIR", ""},
        {"IP", ""},
        {"Idioma", ""},
        {"Pais", ""},
        {"COFM", ""},
        {"COFMdin", ""},
        {"COFMdout", ""},
        {"COFM_IDEmpresa", "2"},
        {"IEncriptComm", "0"},
        {"Pkey", "4r%K!7pQm&*$2Hx6"},
        {"Qorvftpuser", "zqeb"},
        {"Qorvftppasswd", "mivostrela"},
        {"ICatCargaHospital", "0"},
        {"PConsentimiento", ""},
        {"ICarta", "1"},
        {"ISaveCarta", "0"},
        {"PConsenPaciDefault", ""},
        {"PconsenRespDefaul", ""},
        {"iVerPastilla", "1"},
        {"iCapWEBCam", "0"},
        {"DirCargaIN", ""},
        {"DirCargaOUT", ""},
        {"iBorrLoadFile", "1"},
        {"IPosLogoEti", "0"},
        {"iprintCNlabel", "1"},
        {"iprintCaduBlister", "0"},
        {"iprintv16", "0"},
        {"IprintFirmaMediTra", "1"},
        {"iPrintPreparado", "0"},
        {"iPrintBlisterlote", "0"},
        {"iprintLotecadu", "1"},
        {"iPrintQR", "1"},
        {"iPrintTyH", "1"},
        {"iPrintTestPastilla", "0"},
        {"iPrintDir", "0"},
        {"iPrintTtrata_fin", "0"},
        {"iPrintEntEtiTapalote", "0"},
        {"iPrinciActiv", "0"},
        {"Iordencarga", "0"},
        {"IGrupoHomogeneo", "0"},
        {"IPrintNetra", "0"},
        {"iValcargas", "0"},
        {"iValvcargasCate", "0"},
        {"iValTodasCeldas", "0"},
        {"IValStockExit", "1"},
        {"iVerPastiCarga", "0"},
        {"iVerinvenCarga", "0"},
        {"ICheckTH", "1"},
        {"iCapLoteScan", "0"},
        {"ishowBorplusSPD", "1"},
        {"Firma_Entrega", "0"},
        {"Firma_Encuesta", "0"},
        {"Firma_Preparacion", "0"},
        {"Firma_Validacion", "0"},
        {"Firma_Registro", "0"},
        {"Firma_Factura", "0"},
        {"FirmaClave", ""},
        {"iPrintDibu", "0"},
        {"nDiascaduBlister", "15"},
        {"INBlisterFormat", "0"},
        {"IPrintEntrega", "0"},
        {"cofa_activo", "0"},
        {"cofa_cooperador", ""},
        {"cofa_url", "http://127.0.0.1:8081/Restful/webrestful/service/getProductosPaciente"},
        {"cofa_usu", ""},
        {"cofa_pass", ""},
        {"intinv_activo", "0"},
        {"intinv_unycop", "0"},
        {"intinv_NixFarma", "0"},
        {"intinv_Farmatic", "0"},
        {"intinv_filedir", ""},
        {"intinv_runprog", ""},
        {"Bot_activo", "0"},
        {"Bot_url", "https://127.0.0.1/WebServiceBDM.asmx"},
        {"Bot_user", "VEZOVAD"},
        {"Bot_IdVerifUser", ""},
        {"Bot_key", ""},
        {"Interftpserver", ""},
        {"interftpuser", ""},
        {"interftppasswd", ""},
        {"InterFtpRFolder", ""},
        {"InterDkey", ""},
        {"InterDsalt", ""},
        {"encript", "0"},
        {"IprintLabel", "0"},
        {"IgestLabel", "0"},
        {"Por_cumpli_blister", "95"},
        {"Por_cumpli_paciente", "75"},
        {"Num_blister_paciente", "8"},
        {"Min_Toma_permitida", "30"},
        {"iCarporLote", "0"},
        {"iInvenNoSPD", "0"},
        {"iDesInvenNoSPD", "0"},
        {"PNT_Limpieza", ""},
        {"FAC_IBAN", ""},
        {"FAC_LEY", ""},
        {"FAC_IVA", "0"},
        {"FAC_Precio", "0"},
        {"App_stile", "Windows"},
        {"oFarmaciaWeb", ""},
        {"oTokenFarmacia", ""},
        {"TipoCarga", "1"},
        {"TipoBlister", "1"},
        {"PEtiquetas", "Dosarion-m.003"},
        {"ETIPRINTERGSCN", ""},
        {"iTomaSemanal", "0"},
        {"IValTrataAuto", "1"},
    };
    TPreferences p(kConnection);
    // Comparing the sizes makes the test fail when a key is added to keys() but not to this table.
    // The loop below would not notice, because it walks the table and not the keys.
    ASSERT_EQ(std::size(expected), TPreferences::keys().size()) << "a key without an expected default";
    for (const auto& [key, value] : expected)
        EXPECT_EQ(p.valueText(QLatin1String(key)), value) << key;
    EXPECT_FALSE(p.LogCom());
    EXPECT_FALSE(p.ServerMode());
    // The inventory flag, the logo and vuPC have no row in the table, so they are checked through
    // their fields.
    EXPECT_TRUE(p.iGestionarInventario);
    EXPECT_TRUE(p.LOGO.isEmpty());
    EXPECT_EQ(p.vuPC, 0.0);
    Q_UNUSED(exeFolder);
}

TEST_F(PreferencesTest, MissingKeysFallBackToTheOlderColumns)
{
    // The columns get values unlike the defaults, such as 20 where the default is 10 and 0 where
    // it is 1, so a default cannot pass for a value read from the column. The negative EtiquetasDY
    // shows that the sign is kept.
    exec("UPDATE CONF SET HumedadMinima = 20, HumedadMaxima = 70, TemperaturaMinima = 5, TemperaturaMaxima = 30, "
         "EtiquetasDX = 3, EtiquetasDY = -2, IdatMedOB = 0, LogCom = 1, ServerMode = 1, ofNombre = 'FARMACIA', "
         "ofTitular = 'TITULAR', ofTelefono = '600', ofDireccion = 'C/ MAYOR 1', ofEmail = 'f@x', ofWeb = 'w', "
         "ofCP = '28', ofCF = 'CF1'");
    // A key that is present but empty counts as missing.
    setParam({QStringLiteral("HumedadMinima="), QStringLiteral("TemperaturaMaxima=35")});
    TPreferences p(kConnection);
    // Param holds "HumedadMinima=" with nothing after the sign, so the column's 20 is taken and
    // not the default 10.
    EXPECT_EQ(p.HumedadMinima, 20);
    EXPECT_EQ(p.HumedadMaxima, 70);
    EXPECT_EQ(p.TemperaturaMinima, 5);
    // Here Param has a real value, and its 35 wins over the column's 30. The order is Param, then
    // the column, then the default.
    EXPECT_EQ(p.TemperaturaMaxima, 35);
    EXPECT_EQ(p.etiquetas_dx, 3);
    EXPECT_EQ(p.etiquetas_dy, -2);
    EXPECT_EQ(p.iDatMedOb, 0);
    EXPECT_TRUE(p.LogCom());
    EXPECT_TRUE(p.ServerMode());
    EXPECT_EQ(p.ofNombre, QStringLiteral("FARMACIA"));
    EXPECT_EQ(p.ofTitular, QStringLiteral("TITULAR"));
    EXPECT_EQ(p.ofTelefono, QStringLiteral("600"));
    EXPECT_EQ(p.ofDireccion, QStringLiteral("C/ MAYOR 1"));
    EXPECT_EQ(p.ofEmail, QStringLiteral("f@x"));
    EXPECT_EQ(p.ofWeb, QStringLiteral("w"));
    EXPECT_EQ(p.ofCP, QStringLiteral("28"));
    EXPECT_EQ(p.ofCF, QStringLiteral("CF1"));
}

// Pais decides three things at load: whether inventory is managed, the folder of the consent
// templates and the cleaning document. An empty or unreadable country leaves both paths empty and
// inventory on.
TEST_F(PreferencesTest, CountryRules)
{
    const QString base = QDir::cleanPath(programFolder()) + QLatin1Char('/');
    struct Case {
        const char* pais;
        bool inventoryLoaded;
        // Null and "" mean different things here. With null the field must be an empty string;
        // with "", as for country 7, it must be the base itself, that is the program folder with
        // its closing slash.
        const char* templates; // relative to the program folder; null: left empty
        const char* cleaning; // relative; null: empty
    } cases[] = {
        {"", true, nullptr, nullptr},
        {"x", true, nullptr, nullptr},
        {"0", true, "ESP", "ESP/PNT_Limpieza_ES.pdf"},
        {"1", true, "PRT", "PRT/PNT_Limpieza_PT.pdf"},
        {"2", true, "FRA", nullptr},
        {"3", false, "UK", nullptr},
        {"4", true, "ITA", "ITA/PNT_Limpieza_IT.pdf"},
        {"5", true, "SLO", nullptr},
        {"6", true, "HOL", nullptr},
        {"7", true, "", nullptr},
        {"12", false, "", nullptr},
        {"13", false, "", nullptr},
        {"14", false, "", nullptr},
        {"16", true, "", nullptr},
    };
    for (const Case& c : cases) {
        // The cases share one row, and each iteration ends with a save. Replacing Param as a whole
        // drops what the previous country's save wrote there.
        setParam({QStringLiteral("Pais=") + QLatin1String(c.pais)});
        TPreferences p(kConnection);
        EXPECT_EQ(p.iGestionarInventario, c.inventoryLoaded) << c.pais;
        EXPECT_EQ(p.PConsentimiento, c.templates ? base + QLatin1String(c.templates) : QString()) << c.pais;
        EXPECT_EQ(p.PNT_Limpieza, c.cleaning ? base + QLatin1String(c.cleaning) : QString()) << c.pais;
        // The same rule after a save and after the next load, in every country.
        ASSERT_TRUE(p.SavetoDB());
        EXPECT_EQ(p.iGestionarInventario, c.inventoryLoaded) << c.pais;
        // A second object shows that the saved row leads to the same rule, and not just that the
        // first object kept its flag.
        TPreferences again(kConnection);
        EXPECT_EQ(again.iGestionarInventario, c.inventoryLoaded) << c.pais;
    }
}

TEST_F(PreferencesTest, DatedLabelTemplate)
{
    // The two dates around the change are tested: 31 March 2014 still gives template 001, and the
    // next day gives 003. The date in 2030 shows that no later change follows.
    EXPECT_EQ(plantillaEtiquetasPorFecha(QDate(2014, 3, 31)), QStringLiteral("Dosarion-m.001"));
    EXPECT_EQ(plantillaEtiquetasPorFecha(QDate(2014, 4, 1)), QStringLiteral("Dosarion-m.003"));
    EXPECT_EQ(plantillaEtiquetasPorFecha(QDate(2030, 1, 1)), QStringLiteral("Dosarion-m.003"));

    setParam({QStringLiteral("PEtiquetas=0")});
    // A stored 0 is not used as a file name but turned into the template name ending in 000.
    EXPECT_EQ(TPreferences(kConnection).PEtiquetas, QStringLiteral("Dosarion-m.000"));
    // The workstation's INI value is used as written and beats the 0 still in Param. A new object
    // is built for each check because the files and the row are read at load.
    ownIni().writeString(QStringLiteral("PREFERENCES"), QStringLiteral("PEtiquetas"), QStringLiteral("Dosarion-m.005"));
    EXPECT_EQ(TPreferences(kConnection).PEtiquetas, QStringLiteral("Dosarion-m.005"));
}

// Some keys without a stored value take their default from other data: Bot_IDVerifUser from oNif,
// and iPrinciActiv from the contents of the medicamento table.
TEST_F(PreferencesTest, DerivedDefaults)
{
    setParam({QStringLiteral("oNif=B12345678")});
    {
        // The medicamento table does not exist yet. Loading has to cope with that and give 0.
        TPreferences p(kConnection);
        EXPECT_EQ(p.Bot_IDVerifUser, QStringLiteral("B12345678"));
        EXPECT_EQ(p.iPrinciActiv, 0);
    }
    exec("CREATE TABLE medicamento (IdMedicamento INTEGER, IPrinActiv INTEGER)");
    exec("INSERT INTO medicamento VALUES (1, 0)");
    EXPECT_EQ(TPreferences(kConnection).iPrinciActiv, 0);
    // A table with only a 0 in IPrinActiv still gave 0; one row with 1 is enough to turn the
    // default to 1.
    exec("INSERT INTO medicamento VALUES (2, 1)");
    EXPECT_EQ(TPreferences(kConnection).iPrinciActiv, 1);
    // Both sources now argue for other values, a row with 1 and an oNif of B1, yet the stored 0
    // and OTRO must win. A derived value applies only where nothing is stored.
    setParam({QStringLiteral("iPrinciActiv=0"), QStringLiteral("Bot_IDVerifUser=OTRO"), QStringLiteral("oNif=B1")});
    TPreferences p(kConnection);
    EXPECT_EQ(p.iPrinciActiv, 0);
    EXPECT_EQ(p.Bot_IDVerifUser, QStringLiteral("OTRO"));
}

TEST_F(PreferencesTest, TheWorkstationSectionWinsOverParam)
{
    setParam({QStringLiteral("TipoCarga=1"), QStringLiteral("TipoBlister=2"), QStringLiteral("ETIPRINTER=Zebra"),
              QStringLiteral("WebCam=cam0"), QStringLiteral("HDMIDIR=/x"), QStringLiteral("TRATAVER=1")});
    // This object is kept and read again after the save below, so it has to show what the
    // preferences wrote to the same file.
    IniFile ini = ownIni();
    const QString s = QStringLiteral("PREFERENCES");
    // The key is spelled with a small t on purpose. It must be found regardless of case, and its 0
    // must beat the 1 in Param.
    ini.writeString(s, QStringLiteral("tipoCarga"), QStringLiteral("0"));
    // An entry that is present but empty does not count as a choice of this workstation, so Zebra
    // from Param is expected further down.
    ini.writeString(s, QStringLiteral("ETIPRINTER"), QString());
    ini.writeString(s, QStringLiteral("WebCam"), QStringLiteral("cam1"));
    {
        TPreferences p(kConnection);
        EXPECT_EQ(p.TipoCarga, 0);
        EXPECT_EQ(p.TipoBlister, 2); // not in the INI: the Param value
        EXPECT_EQ(p.EtiPrinter, QStringLiteral("Zebra"));
        EXPECT_EQ(p.WebCam, QStringLiteral("cam1"));
        EXPECT_EQ(p.HDMIDir, QStringLiteral("/x"));
        // Unlike HDMIDIR, which falls back to Param when the INI lacks it, TRATAVER ignores the 1
        // in Param and takes its default of 0.
        EXPECT_EQ(p.Trataver, 0); // the INI decides, with its default
        EXPECT_EQ(p.IValTrataAuto, 1);
        EXPECT_EQ(p.iTomaSemanal, 0);
        p.TipoBlister = 3;
        p.iTomaSemanal = 1;
        p.IValTrataAuto = 0;
        p.ETIPrinterGSCN = QStringLiteral("GS");
        ASSERT_TRUE(p.SavetoDB());
    }
    // The INI-only keys are written to the INI file only.
    EXPECT_EQ(ini.readString(s, QStringLiteral("TipoBlister")), QStringLiteral("3"));
    // Reading under the spelling used before the save gives the same 0, so saving has not lost or
    // changed the entry.
    EXPECT_EQ(ini.readString(s, QStringLiteral("tipoCarga")), QStringLiteral("0"));
    EXPECT_EQ(ini.readString(s, QStringLiteral("iTomaSemanal")), QStringLiteral("1"));
    EXPECT_EQ(ini.readString(s, QStringLiteral("IValTrataAuto")), QStringLiteral("0"));
    EXPECT_EQ(ini.readString(s, QStringLiteral("ETIPRINTERGSCN")), QStringLiteral("GS"));
    // PEtiquetas was not set anywhere in this test. The save writes it all the same, with the
    // default it had in memory.
    EXPECT_EQ(ini.readString(s, QStringLiteral("PEtiquetas")), QStringLiteral("Dosarion-m.003"));
    // Param lines an older version left are never rewritten.
    for (const char* k :
         {"TipoCarga=", "TipoBlister=", "PEtiquetas=", "iTomaSemanal=", "IValTrataAuto=", "ETIPRINTERGSCN="}) {
        for (const QString& line : storedParam()) {
            if (line.startsWith(QLatin1String(k), Qt::CaseInsensitive)) {
                // TipoCarga must still read 1 and TipoBlister 2 in Param, although the INI now
                // holds 0 and 3. Any line for one of the other four keys fails the test, since
                // none was there at the start.
                EXPECT_TRUE(line == QLatin1String("TipoCarga=1") || line == QLatin1String("TipoBlister=2")) << k;
            }
        }
    }
    TPreferences p(kConnection);
    EXPECT_EQ(p.TipoBlister, 3);
    EXPECT_EQ(p.iTomaSemanal, 1);
    EXPECT_EQ(p.IValTrataAuto, 0);
}

// Gives every key a value other than its default.
void setEveryKey(TPreferences& p)
{
    for (const PreferenceKey& k : TPreferences::keys()) {
        const QString name = QLatin1String(k.name);
        QString value;
        switch (k.kind) {
        case PrefKind::Integer:
            // The hash modulo 50 is 0 to 49, so the value lies between 2 and 51. It depends on the
            // name, so that most mix-ups between two keys show, and it is never the 0 or 1 that
            // on/off keys have as default.
            value = QString::number(2 + int(qHash(name) % 50));
            break;
        case PrefKind::Real:
            value = QStringLiteral("2.5");
            break;
        case PrefKind::TextFlag:
            value = QLatin1String(k.def) == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1");
            break;
        default:
            // The text holds an equals sign and a letter outside ASCII. A loader that split at the
            // last sign, or a save that lost the encoding, would bring back something else.
            value = QStringLiteral("v=") + name + QStringLiteral(" ñ");
            break;
        }
        // The country drives derived values at load, so it needs a number the country rules know
        // and not the generic text.
        if (name == QLatin1String("Pais"))
            value = QStringLiteral("5");
        // These two are read as true or false, so they get 1 and not a larger number that would
        // not come back unchanged.
        if (name == QLatin1String("LogCom") || name == QLatin1String("ServerMode"))
            value = QStringLiteral("1");
        ASSERT_TRUE(p.setValueText(name, value)) << k.name;
    }
}

TEST_F(PreferencesTest, SaveAndLoadKeepEveryKeyAndTheUnknownLines)
{
    // The lines mix one known key with four the program does not know: a repeated key with two
    // values, a value with its own equals sign, and a line without any. All four must survive in
    // this order.
    setParam({QStringLiteral("Futura2=b"), QStringLiteral("HumedadMinima=12"), QStringLiteral("FUTURA1=a=1"),
              QStringLiteral("texto suelto"), QStringLiteral("Futura2=c")});
    QStringList before;
    {
        TPreferences p(kConnection);
        setEveryKey(p);
        p.ListaMedicos = QStringList{QStringLiteral("DR. LÓPEZ"), QStringLiteral("DRA. GIL")};
        // The length is given because the bytes include a zero, where a plain C string would end.
        // The 13 bytes are 8 up to the line feed, the zero and the 4 letters of the word.
        p.LOGO = QByteArray("\x89PNG\r\n\x1a\n\0logo", 13);
        p.ofDireccion = QStringLiteral("C/ Mayor 1\r\n28001\r\nMadrid");
        ASSERT_TRUE(p.SavetoDB());
        // The texts are collected after the save, so anything the save itself adjusts in the
        // object is already part of the comparison.
        for (const PreferenceKey& k : TPreferences::keys())
            before << p.valueText(QLatin1String(k.name));
    }
    // Param: the known keys in their fixed order, then the unknown lines as found.
    const QStringList stored = storedParam();
    QStringList expectedOrder;
    for (const PreferenceKey& k : TPreferences::keys()) {
        if (k.writtenToParam)
            expectedOrder << QLatin1String(k.name);
    }
    // Four is the number of unknown lines. HumedadMinima=12 is not among them: it is a known key
    // and is written once, at its own place and with its new value.
    ASSERT_EQ(stored.size(), expectedOrder.size() + 4);
    // The equals sign belongs to the comparison because some names begin with another key's name:
    // "ofCP=" must not be satisfied by a line starting with "ofCPos=".
    for (int i = 0; i < expectedOrder.size(); ++i)
        EXPECT_TRUE(stored[i].startsWith(expectedOrder[i] + QLatin1Char('='))) << stored[i].toStdString();
    EXPECT_EQ(stored.mid(expectedOrder.size()),
              (QStringList{QStringLiteral("Futura2=b"), QStringLiteral("FUTURA1=a=1"), QStringLiteral("texto suelto"),
                           QStringLiteral("Futura2=c")}));
    // Param has one line per key, so a line break inside the address is stored as a space and two
    // bars and turned back into CR LF at load.
    EXPECT_TRUE(stored.contains(QStringLiteral("ofDireccion=C/ Mayor 1 ||28001 ||Madrid")));
    EXPECT_EQ(column("ParamSeg").toString(), QStringLiteral("policy"));

    TPreferences p(kConnection);
    QStringList after;
    for (const PreferenceKey& k : TPreferences::keys())
        after << p.valueText(QLatin1String(k.name));
    EXPECT_EQ(after, before);
    EXPECT_EQ(p.ofDireccion, QStringLiteral("C/ Mayor 1\r\n28001\r\nMadrid"));
    EXPECT_EQ(p.ListaMedicos, (QStringList{QStringLiteral("DR. LÓPEZ"), QStringLiteral("DRA. GIL")}));
    EXPECT_EQ(p.LOGO, QByteArray("\x89PNG\r\n\x1a\n\0logo", 13));

    // A second round changes nothing.
    ASSERT_TRUE(p.SavetoDB());
    // Writing the unknown lines again must neither repeat nor reorder them, which a save that
    // simply appended them would do.
    EXPECT_EQ(storedParam().mid(expectedOrder.size()), stored.mid(expectedOrder.size()));
    TPreferences third(kConnection);
    QStringList again;
    for (const PreferenceKey& k : TPreferences::keys())
        again << third.valueText(QLatin1String(k.name));
    EXPECT_EQ(again, before);
}

// Two ways of keeping a value on one line are checked. The address encodes its breaks and gets
// them back; ofNombre has each break replaced by a space, which cannot be undone.
TEST_F(PreferencesTest, LineBreaksInTextsDoNotSplitParam)
{
    TPreferences p(kConnection);
    p.ofDireccion = QStringLiteral("a\nb");
    p.ofNombre = QStringLiteral("x\r\ny");
    ASSERT_TRUE(p.SavetoDB());
    const QStringList stored = storedParam();
    EXPECT_TRUE(stored.contains(QStringLiteral("ofDireccion=a ||b")));
    EXPECT_TRUE(stored.contains(QStringLiteral("ofNombre=x y")));
    // A lone line feed was set, but CR LF comes back, because the encoding does not record which
    // kind of break it replaced.
    EXPECT_EQ(TPreferences(kConnection).ofDireccion, QStringLiteral("a\r\nb"));
}

TEST_F(PreferencesTest, EncipheredKeysStayEncipheredAndOutOfTheLog)
{
    const QString secrets[] = {QStringLiteral("Clave-Maquina-01"), QStringLiteral("ftp-secreto"),
                               QStringLiteral("inter-secreto"), QStringLiteral("dkey-secreta"),
                               QStringLiteral("dsalt-secreta")};
    {
        TPreferences p(kConnection);
        // The fields take the secrets in plain text; enciphering is part of saving. For cofa_pass
        // it is different, as its field holds the enciphered text itself.
        p.Pkey = secrets[0];
        p.Qorvftppasswd = secrets[1];
        p.interftppasswd = secrets[2];
        p.InterDkey = secrets[3];
        p.InterDsalt = secrets[4];
        ASSERT_TRUE(p.SavetoDB());
    }
    // The whole Param text is searched, so a secret would be found under any key, not just under
    // its own.
    const QString param = column("Param").toString();
    for (const QString& s : secrets)
        EXPECT_FALSE(param.contains(s)) << s.toStdString();
    const std::pair<const char*, QString> stored[] = {{"Pkey", secrets[0]},
                                                      {"Qorvftppasswd", secrets[1]},
                                                      {"interftppasswd", secrets[2]},
                                                      {"InterDkey", secrets[3]},
                                                      {"InterDsalt", secrets[4]}};
    for (const auto& [key, plain] : stored) {
        QString cipher;
        for (const QString& line : storedParam()) {
            // The value starts after the name and the equals sign: for Pkey that is position 4 + 1
            // = 5. Later equals signs stay part of the cipher text.
            if (line.startsWith(QLatin1String(key) + QLatin1Char('=')))
                cipher = line.mid(int(qstrlen(key)) + 1);
        }
        EXPECT_EQ(DescifrarTexto(cipher), plain) << key;
    }
    TPreferences p(kConnection);
    EXPECT_EQ(p.Pkey, secrets[0]);
    EXPECT_EQ(p.InterDsalt, secrets[4]);

    // An empty or undecipherable machine key gives the default key.
    setParam({QStringLiteral("Pkey="), QStringLiteral("Qorvftppasswd=k"), QStringLiteral("InterDkey=zz")});
    TPreferences broken(kConnection);
    EXPECT_EQ(broken.Pkey, QStringLiteral("4r%K!7pQm&*$2Hx6"));
    EXPECT_EQ(broken.Qorvftppasswd, QStringLiteral("mivostrela"));
    // The log has to say which key could not be read. Near the end of the test the same log is
    // searched to show that it does not give the values.
    EXPECT_TRUE(log().contains("Qorvftppasswd"));

    // The machine link's own settings are the defaults when they are set.
    setParam({});
    // The INI entries hold enciphered text as well, so the test enciphers before writing. They act
    // as defaults, which is why Param was emptied first.
    inikeys::MachineKey.write(CifrarTexto(QStringLiteral("OtraClave-000001")));
    inikeys::FtpPassword.write(CifrarTexto(QStringLiteral("otra-ftp")));
    TPreferences fromIni(kConnection);
    EXPECT_EQ(fromIni.Pkey, QStringLiteral("OtraClave-000001"));
    EXPECT_EQ(fromIni.Qorvftppasswd, QStringLiteral("otra-ftp"));
    // The user name has not been set in the INI yet, so it keeps its built-in default while the
    // password beside it already comes from there.
    EXPECT_EQ(fromIni.Qorvftpuser, QStringLiteral("zqeb"));
    inikeys::FtpUser.write(QStringLiteral("tecnico"));
    EXPECT_EQ(TPreferences(kConnection).Qorvftpuser, QStringLiteral("tecnico"));

    // A secret the cipher cannot carry keeps the value stored before.
    fromIni.Pkey = QStringLiteral("clave-con-€-0001");
    ASSERT_TRUE(fromIni.SavetoDB());
    // The middle save is the one that counts. The secrets before and after it contain a euro sign,
    // which the cipher cannot carry; those saves still report success, and the last one must leave
    // this value in place and not erase it.
    fromIni.Pkey = QStringLiteral("clave-sin-euro-01");
    ASSERT_TRUE(fromIni.SavetoDB());
    fromIni.Pkey = QStringLiteral("clave-con-€-0002");
    ASSERT_TRUE(fromIni.SavetoDB());
    EXPECT_EQ(TPreferences(kConnection).Pkey, QStringLiteral("clave-sin-euro-01"));
    EXPECT_TRUE(log().contains("Pkey"));

    // The log is read at the very end, so it covers each load and save of the test, the failed
    // decipherings included.
    const QByteArray text = log();
    for (const QString& s : secrets)
        EXPECT_FALSE(text.contains(s.toUtf8())) << s.toStdString();
    EXPECT_FALSE(text.contains("4r%K!7pQm"));
    EXPECT_FALSE(text.contains("mivostrela"));
}

TEST_F(PreferencesTest, HeldEncipheredPasswordIsStoredAsHeld)
{
    // The cipher text is kept in a variable because enciphering the same password again may give a
    // different text, which would make the comparisons below meaningless.
    const QString cipher = CifrarTexto(QStringLiteral("1234"));
    setParam({QStringLiteral("cofa_pass=") + cipher});
    TPreferences p(kConnection);
    // This field holds the enciphered text and not the password. Saving must therefore write it as
    // it is; enciphering it once more would store something that no longer deciphers to 1234 in
    // one step.
    EXPECT_EQ(p.cofa_pass, cipher);
    ASSERT_TRUE(p.SavetoDB());
    EXPECT_TRUE(storedParam().contains(QStringLiteral("cofa_pass=") + cipher));
}

// Secrets an older version stored in clear: the drug-information key, the
// wholesaler's password and the cloud's token. Each is read as it was
// typed, and the next save, of any other setting, stores it enciphered;
// read again, it is the same secret. The secrets that were always stored
// enciphered are unreadable when they do not decipher, not clear.
TEST_F(PreferencesTest, ASecretLeftInClearIsStoredEncipheredAtTheNextSave)
{
    const struct {
        const char* key;
        const char* clear;
    } secrets[] = {
        {"Bot_key", "clave123"}, // deciphering alone fails on it
        {"cofa_pass", "k4mw"}, // key characters only
        {"oTokenFarmacia", "eyJhbGciOi.J9-x_Q"},
    };
    // Pkey=k is the counter-example: it is a key that was always stored enciphered, so a value
    // that does not decipher is unreadable and must not be taken for a clear one.
    QStringList lines{QStringLiteral("ofEmail=a@farmacia.es"), QStringLiteral("Pkey=k")};
    for (const auto& s : secrets)
        lines << QLatin1String(s.key) + QLatin1Char('=') + QLatin1String(s.clear);
    setParam(lines);
    // Brings the three secrets to the same form for comparison. Bot_key and cofa_pass are held
    // enciphered and need deciphering, while the token is held in clear.
    const auto clearOf = [](const TPreferences& p, const QString& key) {
        const QString held = p.valueText(key);
        return key == QLatin1String("oTokenFarmacia") ? held : DescifrarTexto(held);
    };
    {
        TPreferences p(kConnection);
        for (const auto& s : secrets)
            EXPECT_EQ(clearOf(p, QLatin1String(s.key)), QLatin1String(s.clear)) << s.key;
        // Just the e-mail address is changed. The secrets must be enciphered by this save although
        // nobody touched them.
        p.ofEmail = QStringLiteral("b@farmacia.es");
        ASSERT_TRUE(p.SavetoDB());
        for (const auto& s : secrets)
            EXPECT_EQ(clearOf(p, QLatin1String(s.key)), QLatin1String(s.clear)) << s.key << " after the save";
    }
    const QStringList stored = storedParam();
    EXPECT_TRUE(stored.contains(QStringLiteral("ofEmail=b@farmacia.es")));
    // In memory the unreadable key gives way to the default, but that default must not overwrite
    // the stored line. The final load of this test shows the default in use.
    EXPECT_TRUE(stored.contains(QStringLiteral("Pkey=k"))) << "unreadable, kept as stored";
    for (const auto& s : secrets) {
        const QString prefix = QLatin1String(s.key) + QLatin1Char('=');
        // The filter matches anywhere in a line, so the pattern is anchored at the start and the
        // key is escaped. Exactly one hit is required: a clear copy left beside the enciphered
        // line would make it two.
        const QStringList found = stored.filter(
            QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix)));
        ASSERT_EQ(found.size(), 1) << s.key;
        const QString value = found.front().mid(prefix.size());
        QString plain;
        EXPECT_TRUE(isEncipheredText(value, &plain)) << s.key << ": " << value.toStdString();
        EXPECT_EQ(plain, QLatin1String(s.clear)) << s.key;
    }
    const TPreferences again(kConnection);
    for (const auto& s : secrets)
        EXPECT_EQ(clearOf(again, QLatin1String(s.key)), QLatin1String(s.clear)) << s.key << " read again";
    EXPECT_EQ(again.Pkey, QStringLiteral("4r%K!7pQm&*$2Hx6"));
    const QByteArray text = log();
    for (const auto& s : secrets)
        EXPECT_FALSE(text.contains(s.clear)) << s.key;

    // A save that changed nothing stores nothing more: the secrets stay as
    // enciphered then.
    TPreferences unchanged(kConnection);
    // The comparison of the whole list after this save is strict on purpose. Enciphering a secret
    // anew could produce another text for the same content and show up here as a difference.
    ASSERT_TRUE(unchanged.SavetoDB());
    EXPECT_EQ(unchanged.lastSave(), PreferencesSaveOutcome::Unchanged);
    EXPECT_EQ(storedParam(), stored);
}

// What the cipher writes is never taken for clear, whatever its noise.
TEST(EncipheredText, EveryEncipheringIsRecognisedAndNoTypedKeyIs)
{
    test::TempProgramFolder folder;
    // One success would prove little, because the cipher text varies from run to run. Two hundred
    // different secrets, each with a letter outside ASCII and some punctuation, make a chance
    // failure likely to appear.
    for (int i = 0; i < 200; ++i) {
        const QString secret = QStringLiteral("Clave-%1_ñ.x").arg(i);
        QString plain;
        EXPECT_TRUE(isEncipheredText(CifrarTexto(secret), &plain)) << i;
        EXPECT_EQ(plain, secret);
    }
    // These are the texts that could be confused with cipher output: short ones, ones of plain
    // letters and digits, one of nothing but dashes, and one shaped like a token. Taking one for
    // enciphered would lose what the user typed.
    for (const char* typed : {"clave123", "k4mw", "1234", "----", "Farmacia_2024", "abcdefghij", "eyJhbGciOi.J9"})
        EXPECT_FALSE(isEncipheredText(QLatin1String(typed))) << typed;
}

TEST_F(PreferencesTest, InstallationValuesReplaceTheServiceDefaults)
{
    // This is the INI file shared by the installation, not the program's own file that ownIni()
    // opens. Its INSTALACION section replaces the built-in service values key by key, so Bot_url,
    // which has no entry there, keeps its default.
    IniFile shared(folder.file(QStringLiteral("Qorv.ini")));
    shared.writeString(QStringLiteral("INSTALACION"), QStringLiteral("cofa_url"),
                       QStringLiteral("http://127.0.0.1:9/x"));
    shared.writeString(QStringLiteral("INSTALACION"), QStringLiteral("cofa_usu"), QStringLiteral("farm@example.org"));
    TPreferences p(kConnection);
    EXPECT_EQ(p.cofa_url, QStringLiteral("http://127.0.0.1:9/x"));
    EXPECT_EQ(p.cofa_usu, QStringLiteral("farm@example.org"));
    EXPECT_EQ(p.Bot_url, QStringLiteral("https://127.0.0.1/WebServiceBDM.asmx"));
}

TEST_F(PreferencesTest, BadLinesGiveTheDefaultAndALogLine)
{
    // Each line is wrong or unusual in its own way: no equals sign, the same key twice in
    // different case, words or a fraction where a whole number belongs, a comma as decimal
    // separator, and spaces around a number. Of these, 21,5 and -3 can still be read.
    setParam({QStringLiteral("HumedadMinima"), QStringLiteral("IORDENCARGA=1"), QStringLiteral("Iordencarga=0"),
              QStringLiteral("HumedadMaxima=muy alta"), QStringLiteral("nDiascaduBlister=15,5"),
              QStringLiteral("FAC_Precio=abc"), QStringLiteral("FAC_IVA=21,5"), QStringLiteral("Varihumedad= -3 ")});
    TPreferences p(kConnection);
    EXPECT_TRUE(p.LoadFromDB()); // loading never fails on bad content
    EXPECT_EQ(p.HumedadMinima, 10);
    EXPECT_EQ(p.IordenCarga, 1); // the first line wins
    EXPECT_EQ(p.HumedadMaxima, 80);
    EXPECT_EQ(p.nDiascaduBlister, 15);
    EXPECT_EQ(p.FAC_Precio, 0.0);
    EXPECT_DOUBLE_EQ(p.FAC_IVA, 21.5); // written under the other decimal separator
    EXPECT_EQ(p.Varihumedad, -3);
    const QByteArray text = log();
    EXPECT_TRUE(text.contains("HumedadMinima"));
    EXPECT_TRUE(text.contains("HumedadMaxima"));
    // Either spelling will do, because the test does not fix whether the log names the repeated
    // line as found or the key as the program writes it.
    EXPECT_TRUE(text.contains("Iordencarga") || text.contains("IORDENCARGA"));
    EXPECT_TRUE(text.contains("FAC_Precio"));

    // A wrong value with an older column falls back to the column.
    exec("UPDATE CONF SET HumedadMaxima = 66");
    // Param still says "muy alta". With the column filled the result is 66 and no longer the
    // default 80, so an unreadable value is treated like a missing one.
    EXPECT_EQ(TPreferences(kConnection).HumedadMaxima, 66);
}

TEST_F(PreferencesTest, ReloadingIsIdempotent)
{
    // Country 0 is chosen because it fills the template and cleaning paths by itself. A reload
    // that mistook its own derived values for other input, or added to lists, would differ from
    // the first load.
    setParam({QStringLiteral("Pais=0"), QStringLiteral("ofNombre=F"), QStringLiteral("TipoCarga=0")});
    TPreferences p(kConnection);
    QStringList first;
    for (const PreferenceKey& k : TPreferences::keys())
        first << p.valueText(QLatin1String(k.name));
    p.LoadFromDB();
    QStringList second;
    for (const PreferenceKey& k : TPreferences::keys())
        second << p.valueText(QLatin1String(k.name));
    EXPECT_EQ(first, second);
}

// Loading does not count as a change, even though LogCom ends up different from its default.
// Setting the value already held does not count either; only the switch from false to true does.
TEST_F(PreferencesTest, CarriedFlagsMarkTheObjectChanged)
{
    setParam({QStringLiteral("LogCom=1")});
    TPreferences p(kConnection);
    EXPECT_TRUE(p.LogCom());
    EXPECT_FALSE(p.isChanged());
    p.setServerMode(false);
    EXPECT_FALSE(p.isChanged());
    p.setServerMode(true);
    EXPECT_TRUE(p.isChanged());
    ASSERT_TRUE(p.SavetoDB());
    EXPECT_TRUE(storedParam().contains(QStringLiteral("ServerMode=1")));
    // The flag that was loaded and not touched must be written along with the changed one, since a
    // save writes the known keys and not just the difference.
    EXPECT_TRUE(storedParam().contains(QStringLiteral("LogCom=1")));
}

TEST_F(PreferencesTest, WorkersSeeTheCloudConnectionOfTheLastLoadOrSave)
{
    setParam({QStringLiteral("oFarmaciaWeb=1"), QStringLiteral("oNif=B1"), QStringLiteral("oTokenFarmacia=t1")});
    TPreferences p(kConnection);
    EXPECT_EQ(p.cloudIdentity().oFarmaciaWeb, QStringLiteral("1"));
    EXPECT_EQ(p.cloudIdentity().oNIF, QStringLiteral("B1"));
    p.oFarmaciaWeb = QStringLiteral("0");
    p.oTokenFarmacia.clear();
    // The fields already hold the new values, but workers must go on seeing the connection as last
    // loaded or saved. Otherwise a half-edited form could reach them with a new address and an old
    // token.
    EXPECT_EQ(p.cloudIdentity().oTokenFarmacia, QStringLiteral("t1")); // not yet saved
    ASSERT_TRUE(p.SavetoDB());
    EXPECT_EQ(p.cloudIdentity().oFarmaciaWeb, QStringLiteral("0"));
    EXPECT_EQ(p.cloudIdentity().oTokenFarmacia, QString());
}

// Without a row, loading gives the defaults and saving must insert one. An update alone would
// touch no row and still succeed, so the name is read back through a new object.
TEST_F(PreferencesTest, AMissingRowIsCreatedOnSave)
{
    exec("DELETE FROM CONF");
    TPreferences p(kConnection);
    EXPECT_EQ(p.HumedadMaxima, 80);
    p.ofNombre = QStringLiteral("NUEVA");
    ASSERT_TRUE(p.SavetoDB());
    EXPECT_EQ(TPreferences(kConnection).ofNombre, QStringLiteral("NUEVA"));
}

TEST_F(PreferencesTest, ADatabaseErrorIsReported)
{
    // With the table gone, building the object must still leave usable defaults in its fields. The
    // failure shows in the results of LoadFromDB and SavetoDB, which a caller has to check.
    exec("DROP TABLE CONF");
    TPreferences p(kConnection);
    EXPECT_FALSE(p.LoadFromDB());
    EXPECT_EQ(p.HumedadMinima, 10);
    EXPECT_FALSE(p.SavetoDB());
}

TEST_F(PreferencesTest, TheGlobalInstanceExistsOnlyWithSaveCarDb)
{
    setParam({QStringLiteral("Pais=0"), QStringLiteral("cofa_activo=1")});
    // The SaveCarDb setting is not there yet, so no global instance is made. The free functions
    // have to bear the null pointer: one returns an empty text, the other false.
    EXPECT_FALSE(CreatePreferences(kConnection));
    EXPECT_EQ(Preferences, nullptr);
    EXPECT_EQ(preferenceValue(QStringLiteral("Pais")), QString());
    EXPECT_FALSE(SavePreferences());

    ASSERT_TRUE(inikeys::SaveCarDb.write(1));
    ASSERT_TRUE(CreatePreferences(kConnection));
    ASSERT_NE(Preferences, nullptr);
    // The lookup ignores case, so "pais" finds the key written as Pais.
    EXPECT_EQ(preferenceValue(QStringLiteral("pais")), QStringLiteral("0"));
    EXPECT_TRUE(EsPaisEspana());
    EXPECT_TRUE(IntegracionCofaActiva());
    // The field is changed directly, saved and loaded again. EsPaisEspana() turning false thus
    // confirms the value in the database and not just the one in memory.
    Preferences->Pais = QStringLiteral("1");
    EXPECT_TRUE(SavePreferences());
    EXPECT_TRUE(LoadPreferences());
    EXPECT_FALSE(EsPaisEspana());
    FreePreferences();
    EXPECT_EQ(Preferences, nullptr);
    EXPECT_EQ(preferenceValue(QStringLiteral("Pais")), QString());
}

TEST_F(PreferencesTest, TheInstallationsCountryReachesThePreferences)
{
    // CreatePreferences refuses to work without this setting. It is written once before the loop
    // because it stays in the INI file for all the cases.
    ASSERT_TRUE(inikeys::SaveCarDb.write(1));
    struct Case {
        const char* what;
        const char* stored; // Pais in Param, null: no line
        const char* ini; // PAIS of the INI file, null: no key
        // A value of -1 means that no country was chosen at a first run. A chosen country replaces
        // a stored one, whereas the INI's country without a choice just fills an empty one.
        int chosen; // first-run choice
        const char* expected; // Pais afterwards
        bool changed;
    };
    const Case cases[] = {
        {"first run, no country yet", nullptr, "3", 3, "3", true},
        {"first run over a stored country", "0", "2", 2, "2", true},
        {"no choice, empty preferences take the INI's", nullptr, "1", -1, "1", true},
        {"no choice, a stored country stays", "0", "1", -1, "0", false},
        {"no choice and no INI key: nothing to take", nullptr, nullptr, -1, "", false},
        {"the same country saves nothing", "4", "4", 4, "4", false},
    };
    for (const Case& c : cases) {
        setParam(c.stored ? QStringList{QStringLiteral("Pais=") + QLatin1String(c.stored)} : QStringList{});
        // The INI file outlives the iteration, so the country of the case before is removed first.
        // Without this the case with no INI key would find the previous one.
        ownIni().deleteKey(QStringLiteral("VERSION"), QStringLiteral("PAIS"));
        if (c.ini)
            ASSERT_TRUE(inikeys::Country.write(QLatin1String(c.ini)));
        ASSERT_TRUE(CreatePreferences(kConnection));
        EXPECT_EQ(AplicarPaisInstalacion(c.chosen), c.changed) << c.what;
        EXPECT_EQ(Preferences->Pais, QLatin1String(c.expected)) << c.what;
        // Each case needs an instance that loads the row prepared for it, so this one is released
        // before the next is created.
        FreePreferences();
        // A result of true promises that the country was also saved, so the stored line is looked
        // at. For the unchanged cases the comparison of the field above is enough.
        if (c.changed)
            EXPECT_TRUE(storedParam().contains(QStringLiteral("Pais=") + QLatin1String(c.expected))) << c.what;
    }
}

// What a workstation does to its preferences, one step per text: "key=value"
// sets a key, "+NAME" and "-NAME" add and remove a doctor, "logo:BYTES" sets
// the logo.
void changePreferences(TPreferences& p, const QStringList& steps)
{
    // The steps run in order, which matters when one removes a name and the next adds it in
    // another spelling. The prefixes are tested first, so a key could not begin with a plus or
    // minus sign.
    for (const QString& step : steps) {
        if (step.startsWith(QLatin1Char('+'))) {
            p.ListaMedicos << step.mid(1);
        } else if (step.startsWith(QLatin1Char('-'))) {
            p.ListaMedicos.removeAll(step.mid(1));
        } else if (step.startsWith(QLatin1String("logo:"))) {
            p.LOGO = step.mid(5).toUtf8();
        } else {
            // The text is cut at the first equals sign and all the rest is the value, later signs
            // included. "FirmaClave=" thus sets an empty value, which is how a case blanks a key.
            ASSERT_TRUE(p.setValueText(step.section(QLatin1Char('='), 0, 0), step.section(QLatin1Char('='), 1)))
                << step.toStdString();
        }
    }
}

// Another workstation on the same database: reads the preferences, makes
// the changes of its arguments (after the database path) and saves.
TEST(PreferencesPeer, Run)
{
    // In an ordinary run of the test program no role is set, so the test steps aside. It does its
    // work just when another test starts this program again as the second workstation.
    if (test::peerRole().isEmpty()) {
        GTEST_SKIP() << "run by the two-program tests only";
    }
    const QStringList args = test::peerArguments();
    const QString connection = QStringLiteral("prefs_peer");
    {
        // The block ends the life of the preferences and of the database handle before the
        // connection is removed below, as Qt requires.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(args.value(0));
        ASSERT_TRUE(db.open());
        TPreferences p(connection);
        changePreferences(p, args.mid(1));
        ASSERT_TRUE(p.SavetoDB());
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// Two workstations, each with the preferences it read at its start: the
// other saves its change, then this one saves its own.
TEST_F(PreferencesTest, WorkstationsKeepWhatTheOtherSaved)
{
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    const QString otherKey = QStringLiteral("fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210");
    // Enciphered once and reused, because the expected value is compared with the held cipher
    // text, and a second enciphering might not give the same one.
    const QString otherPass = CifrarTexto(QStringLiteral("dos"));
    struct Case {
        const char* what;
        QStringList stored; // Param lines at the start
        QStringList doctors; // the doctors at the start
        QStringList there; // the other workstation's changes
        QStringList here; // this workstation's changes
        // When true, the save must be turned down as a whole. In the case with two telephone
        // numbers, the e-mail address changed alongside is not stored either, hence the empty
        // ofEmail among the expected values.
        bool refused;
        QStringList expected; // key=value as a workstation started afterwards reads them
        QStringList expectedDoctors;
        QByteArray expectedLogo;
    };
    // The merge compares three states: what was read at the start, what is stored now and what is
    // held here. From DR-X and DR-Y, removing DR-X here and adding DR-B there gives DR-Y, DR-B.
    // Changes to different settings combine, and equal changes agree. Two different values for one
    // setting or for the logo are refused. FirmaClave is the exception: once stored it stays,
    // without a refusal, even when this side made another or blanked it. A password enciphered
    // anew with the same content is no change.
    const Case cases[] = {
        {"a setting each",
         {QStringLiteral("ofTelefono=1")},
         {},
         {QStringLiteral("ofEmail=b@x")},
         {QStringLiteral("ofTelefono=600")},
         false,
         {QStringLiteral("ofEmail=b@x"), QStringLiteral("ofTelefono=600")},
         {},
         {}},
        {"the signature key made there, a doctor added here",
         {},
         {},
         {QStringLiteral("FirmaClave=") + key},
         {QStringLiteral("+DR-A")},
         false,
         {QStringLiteral("FirmaClave=") + key},
         {QStringLiteral("DR-A")},
         {}},
        {"the signature key made there, nothing changed here",
         {},
         {},
         {QStringLiteral("FirmaClave=") + key},
         {},
         false,
         {QStringLiteral("FirmaClave=") + key},
         {},
         {}},
        {"the signature key made there, another made here",
         {},
         {},
         {QStringLiteral("FirmaClave=") + key},
         {QStringLiteral("FirmaClave=") + otherKey},
         false,
         {QStringLiteral("FirmaClave=") + key},
         {},
         {}},
        {"the signature key blanked here",
         {QStringLiteral("FirmaClave=") + CifrarTexto(key)},
         {},
         {QStringLiteral("ofEmail=b@x")},
         {QStringLiteral("FirmaClave=")},
         false,
         {QStringLiteral("FirmaClave=") + key, QStringLiteral("ofEmail=b@x")},
         {},
         {}},
        {"a doctor each",
         {},
         {QStringLiteral("DR-X")},
         {QStringLiteral("+DR-B")},
         {QStringLiteral("+DR-A")},
         false,
         {},
         {QStringLiteral("DR-X"), QStringLiteral("DR-B"), QStringLiteral("DR-A")},
         {}},
        {"a doctor removed here, one added there",
         {},
         {QStringLiteral("DR-X"), QStringLiteral("DR-Y")},
         {QStringLiteral("+DR-B")},
         {QStringLiteral("-DR-X")},
         false,
         {},
         {QStringLiteral("DR-Y"), QStringLiteral("DR-B")},
         {}},
        {"the list shown in upper case here, a doctor added there",
         {},
         {QStringLiteral("dr. x")},
         {QStringLiteral("+DR-B")},
         {QStringLiteral("-dr. x"), QStringLiteral("+DR. X")},
         false,
         {},
         {QStringLiteral("dr. x"), QStringLiteral("DR-B")},
         {}},
        {"the logo there, a setting here",
         {},
         {},
         {QStringLiteral("logo:L2")},
         {QStringLiteral("ofTelefono=600")},
         false,
         {QStringLiteral("ofTelefono=600")},
         {},
         "L2"},
        {"the same setting both ways",
         {QStringLiteral("ofTelefono=1")},
         {},
         {QStringLiteral("ofTelefono=111")},
         {QStringLiteral("ofTelefono=111"), QStringLiteral("ofEmail=a@x")},
         false,
         {QStringLiteral("ofTelefono=111"), QStringLiteral("ofEmail=a@x")},
         {},
         {}},
        {"the same setting, two values",
         {QStringLiteral("ofTelefono=1")},
         {},
         {QStringLiteral("ofTelefono=111")},
         {QStringLiteral("ofTelefono=222"), QStringLiteral("ofEmail=a@x")},
         true,
         {QStringLiteral("ofTelefono=111"), QStringLiteral("ofEmail=")},
         {},
         {}},
        {"the logo both ways", {}, {}, {QStringLiteral("logo:L2")}, {QStringLiteral("logo:L3")}, true, {}, {}, "L2"},
        {"a password enciphered anew here, changed there",
         {QStringLiteral("cofa_pass=") + CifrarTexto(QStringLiteral("uno"))},
         {},
         {QStringLiteral("cofa_pass=") + otherPass},
         {QStringLiteral("cofa_pass=") + CifrarTexto(QStringLiteral("uno"))},
         false,
         {QStringLiteral("cofa_pass=") + otherPass},
         {},
         {}},
    };
    const QString path = folder.file(QStringLiteral("data.dat"));
    for (const Case& c : cases) {
        setParam(c.stored);
        {
            QSqlQuery q(QSqlDatabase::database(kConnection, false));
            // The doctors and the logo live in their own columns, so setParam does not reset them
            // and the previous case would show through.
            q.prepare(QStringLiteral("UPDATE CONF SET Medicos = ?, LOGO = NULL"));
            q.addBindValue(c.doctors.join(QStringLiteral("\r\n")));
            ASSERT_TRUE(q.exec());
        }
        // The order makes the conflict: this object reads the row, then the other process changes
        // it, and the changes here are made and saved last. Built after the other process, it
        // would see the new values and have nothing to merge.
        TPreferences here(kConnection);
        QString said;
        ASSERT_TRUE(test::runPeer(QStringLiteral("PreferencesPeer.Run"), QStringLiteral("save"),
                                  QStringList{path} + c.there, &said))
            << c.what << said.toStdString();
        changePreferences(here, c.here);
        EXPECT_EQ(here.SavetoDB(), !c.refused) << c.what;
        // SavetoDB returns false for a database error as well. The separate flag shows that the
        // cause was a conflict.
        EXPECT_EQ(here.lastSaveRefused(), c.refused) << c.what;

        // A new object reads what a workstation started later would see, whatever the first one
        // still holds in memory.
        const TPreferences after(kConnection);
        for (const QString& e : c.expected) {
            const QString k = e.section(QLatin1Char('='), 0, 0);
            EXPECT_EQ(after.valueText(k), e.section(QLatin1Char('='), 1)) << c.what << " " << k.toStdString();
            // This workstation holds the stored value where it kept or took it.
            if (c.refused || k == QLatin1String("FirmaClave")) {
                // After a refusal this object must have taken over the stored values, 111 and not
                // its own 222. The same goes for a signature key that was already stored, so that
                // both workstations sign with the same one.
                EXPECT_EQ(here.valueText(k), e.section(QLatin1Char('='), 1)) << c.what << " " << k.toStdString();
            }
        }
        // The order counts as well: names from the start first, then those added there, then those
        // added here, as in DR-X, DR-B, DR-A.
        EXPECT_EQ(after.ListaMedicos, c.expectedDoctors) << c.what;
        EXPECT_EQ(after.LOGO, c.expectedLogo) << c.what;
    }
}

TEST_F(PreferencesTest, FileFormKeepsItsSubset)
{
    const QString file = folder.file(QStringLiteral("prefs.ini"));
    {
        TPreferences p(kConnection);
        // The object was loaded from the database with limits such as 10 and 80. The missing file
        // must reset them to 0 and 100, which shows that the file form has defaults of its own.
        p.LoadFromFile(file); // no file: the file form's defaults
        EXPECT_EQ(p.HumedadMinima, 0);
        EXPECT_EQ(p.HumedadMaxima, 100);
        EXPECT_EQ(p.TemperaturaMinima, 0);
        EXPECT_EQ(p.TemperaturaMaxima, 100);
        EXPECT_FALSE(p.LogCom());

        p.setLogCom(true);
        p.HumedadMinima = 15;
        p.ofDireccion = QStringLiteral("L1\r\nL2");
        p.oTokenFarmacia = QStringLiteral("tok");
        p.etiquetas_dy = 4;
        // Set so that its absence can be seen later: the country is not written to the file, and
        // nothing here saves it to the database.
        p.Pais = QStringLiteral("1");
        ASSERT_TRUE(p.SaveToFile(file));
        EXPECT_EQ(p.ofDireccion, QStringLiteral("L1\r\nL2")); // the field keeps its line breaks
    }
    // The file uses the same encoding for line breaks as Param, since an INI value has to stay on
    // one line too.
    EXPECT_EQ(IniFile(file).readString(QStringLiteral("PREFERENCES"), QStringLiteral("ofDireccion")),
              QStringLiteral("L1 ||L2"));
    // A fresh object makes sure that the values checked below come from the file and not from the
    // fields set earlier.
    TPreferences p(kConnection);
    ASSERT_TRUE(p.LoadFromFile(file));
    EXPECT_TRUE(p.LogCom());
    EXPECT_EQ(p.HumedadMinima, 15);
    EXPECT_EQ(p.ofDireccion, QStringLiteral("L1\r\nL2"));
    EXPECT_EQ(p.oTokenFarmacia, QStringLiteral("tok"));
    EXPECT_EQ(p.etiquetas_dy, 4);
    EXPECT_EQ(p.Pais, QString()); // not part of the file form
}

} // namespace
} // namespace qorv
