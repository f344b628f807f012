#pragma once
// The load-file console's settings: the keys of section VERSION of the
// program's own INI file that the console and its settings dialog share,
// and the switches the console reads at each show and after the dialog.
// In the full edition a few come from the preferences instead.
#include "settings/Settings.h"

#include <QString>

namespace qorv {

class TDM;

namespace consolekeys {
// own INI, [VERSION]
extern const IniKey IntervCheck; // INTERVCHECK "3": seconds between service ticks (text as typed)
extern const IniKey IrServicio; // IRSERVICIO 1: service mode
extern const IniKey DirCarga; // DIRCARGA: load folder
extern const IniKey DirLogTrata; // DIRLOGTRATA: folder of the treatment logs
extern const IniKey IBorrar; // IBORRAR 1: delete a file once every line of it is loaded
extern const IniKey ILogTrata; // ILOGTRATA 1: a treatment log per file
extern const IniKey IEncript; // IENCRIPT 0: load-file lines enciphered
extern const IniKey IControlMedi; // ICONTROLMEDI 0: R2 lines need name and description
extern const IniKey PrintLabel; // PRINTLABEL 1: print labels after each load
extern const IniKey GestLabel; // GESTLABEL 0: label handling
extern const IniKey IWebcam; // IWEBCAM 0: photograph each saved blister
extern const IniKey ILotCadu; // ILOTCADU 0: stock check, save through the full load save
extern const IniKey ISimu; // ISIMU 0: simulation, no machine
extern const IniKey InterFtpServer; // INTERFTPSERVER: order-file server ("host" or "host:port")
extern const IniKey InterFtpUser; // INTERFTPUSER
extern const IniKey InterFtpPasswd; // INTERFTPPASSWD, enciphered
extern const IniKey InterFtpRFolder; // INTERFTPRFOLDER
extern const IniKey InterDKey; // INTERDKEY, enciphered
extern const IniKey InterDSalt; // INTERDSALT, enciphered
extern const IniKey Printer; // PRINTER: label printer
extern const IniKey Dx; // dx "0": label offset, millimetres
extern const IniKey Dy; // dy "0"
extern const IniKey IPosLogoEti; // IPOSLOGOETI 0: logo and QR placement
extern const IniKey EsperaMaquina; // ESPERAMAQUINA 300: seconds any wait for the machine may last
extern const IniKey Franjas; // FRANJAS "Default:2|": band set names
extern const IniKey DefFranja; // DEFFRANJA "Default"
} // namespace consolekeys

// The order-file server (country "3").
struct FtpServerSettings {
    QString server; // host, or host:port
    QString user;
    QString password; // plain
    QString folder; // remote folder; empty: the login folder
    bool isSet() const { return !server.trimmed().isEmpty(); }
};

struct ConsoleSettings {
    QString country = QStringLiteral("0");
    int dbExists = 0; // DBEXITS
    int intervalMs = 3000; // INTERVCHECK in ms; 3000 when not a whole number
    bool serviceMode = true; // IRSERVICIO and not country "3"
    QString loadFolder; // DIRCARGA
    QString logFolder; // DIRLOGTRATA
    bool deleteLoaded = true; // IBORRAR
    bool treatmentLog = true; // ILOGTRATA
    bool encipher = false; // IENCRIPT
    bool controlMedi = false; // ICONTROLMEDI
    bool labelHandling = false; // GESTLABEL
    bool printLabels = false; // PRINTLABEL, 0 when GESTLABEL is 0
    bool printLabelsAsked = false; // PRINTLABEL as it reads, whatever GESTLABEL
    bool saveToDb = false; // SAVECARDB
    bool webcam = false; // IWEBCAM
    bool lotCadu = false; // ILOTCADU
    bool simulate = false; // ISIMU
    int machineWaitMs = 300000; // ESPERAMAQUINA
    FtpServerSettings ftp;

    // The keys now; the full edition takes the country and the FTP server
    // from the preferences.
    static ConsoleSettings read();
};

// Servicio > Parar on this workstation, remembered over a restart: the
// service of this edition stays stopped at every start and showing until
// Servicio > Iniciar (or the start button). Kept in the edition's own INI,
// section SERVICIO, under the workstation's name ("1" stopped), so that the
// other edition, and another workstation sharing the program folder, serve
// the load folder as they were left.
bool servicioParadoEnEstePuesto();
bool recordarServicioParado(bool parado);

// The label printer a stored load's labels go to from the console: the
// preferences' ETIPRINTER, read from the database `dm` (the INI first) when
// the program has not read the preferences; empty when none is set.
QString consoleLabelPrinter(TDM* dm);

// INTERVCHECK as a timer interval: whole seconds above 0, 3000 ms otherwise.
int intervaloServicioMs(const QString& text);

// Creates the console's folders when their keys are empty: the program
// folder + "Interface/IN" for DIRCARGA and + "Interface/OUT" for
// DIRLOGTRATA, each written back to the INI file.
void PrepararCarpetasConsola();

// The FTP server of the order files: the preferences in the full edition,
// the INI keys in the console edition.
FtpServerSettings LeerServidorFtp();

} // namespace qorv
