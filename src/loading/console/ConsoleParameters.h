#pragma once
// The console settings dialog's logic: the keys of section VERSION it edits
// (the General tab), the machine link block, the order-file server of the
// Interface tab (the preferences in the full edition) and the time-band
// sets. The dialog shows these values, the controller checks and stores
// them. Secrets stay in memory only while the dialog is open and are stored
// with the program's text cipher.
#include "loading/console/BandSets.h"
#include "machine/LinkChange.h"

#include <QString>
#include <QStringList>

namespace qorv {

class MachineCipher;
class TDM;
class TDispenserTCP;

struct ConsoleParameterValues {
    // General (switches as item indexes 0 "NO" / 1 "SI")
    QString DIRCARGA, DIRLOGTRATA;
    int IBORRAR = 1, ILOGTRATA = 1, ILOTCADU = 0, IWEBCAM = 0, IRSERVICIO = 1, ISIMU = 0, IENCRIPT = 0,
        ICONTROLMEDI = 0, SAVECARDB = 0, GESTLABEL = 0, PRINTLABEL = 1, IPOSLOGOETI = 0;
    QString INTERVCHECK = QStringLiteral("3");
    QString PRINTER, dx = QStringLiteral("0"), dy = QStringLiteral("0");
    // Machine link
    int IEncriptComm = 0;
    QString Pkey, Qorvftpuser, Qorvftppasswd;
    // Interface (order-file server)
    QString InterFtpServer, InterFtpUser, InterFtpPasswd, InterFtpRFolder, InterDkey, InterDsalt;
    // Time bands
    BandSets bands;
};

// The band entry boxes (an hour box reading "  :  " counts as empty).
struct BandEntry {
    QString literal;
    QString start;
    QString end;
    int band = -1; // 0..3: DESAYUNO, COMIDA, CENA, NOCHE; -1 none chosen
};

class ConsoleParameters {
public:
    // Reads everything (ShowDlgQorvCargaParameters, steps 2 to 9); `dm`,
    // when given, the database whose preferences name the label printer.
    void load(TDM* dm = nullptr);

    ConsoleParameterValues values;
    QString vpais; // the country the dialog works with
    int iDBEXITS = 0; // SAVECARDB when the dialog opened: 1 hides the link block
    bool fullEdition = false;
    // The set the grid shows (the first one).
    QString currentSet() const { return values.bands.names.value(0); }

    // --- Printers --------------------------------------------------------------
    // Which printer each kind of console label takes: a load not stored in
    // the database prints the file's own label on IMPRESORA (PRINTER); a
    // stored load prints its labels on the preferences' label printer
    // (ETIPRINTER, the full edition's Preferencias), named here as the
    // console's prints read it when the dialog opened.
    QString storedLoadPrinter;
    // Where those labels go, as the console's unattended prints choose: the
    // printer named when it is installed, else the system's default
    // printer; with no printer installed at all, the preview; with neither
    // it nor a default printer, nowhere.
    // Why no label prints at the end of a load while label handling is off:
    // IMPRIMIR ETIQUETAS then counts for nothing, whatever it shows.
    static QString labelsOffText();
    static QString printersUseText(const QString& storedLoadPrinter, const QStringList& installed,
                                   const QString& systemDefault);

    // --- Bands ---------------------------------------------------------------
    enum class EntryField { None, Literal, Start, End };
    struct Check {
        bool ok = false;
        QString error; // shown with MostrarError; empty: nothing to say
        EntryField focus = EntryField::None;
    };
    // ValidarFranja. A literal entered empties both hours; hours entered
    // empty the literal (the entry is changed accordingly).
    Check ValidarFranja(BandEntry& entry) const;
    // "AÑADIR", "MODIFICAR" and "ELIMINAR" on the bands of the current set;
    // `row` indexes bandsShown().
    Check addBand(BandEntry entry);
    Check modifyBand(int row, BandEntry entry);
    bool deleteBand(int row);
    // An edit in place of the grid's cell: `column` 0 the literal, 1 the
    // start, 2 the end (hh:mm, or empty), 3 the band's name (one of
    // bandNames()). A time that does not read or a name that is none is
    // refused with the reason, and nothing changes.
    Check editBandCell(int row, int column, const QString& text);
    QList<BandRow> bandsShown() const;
    static QStringList bandNames(); // DESAYUNO, COMIDA, CENA, NOCHE (translated)

    // --- Accepting -------------------------------------------------------------
    struct Outcome {
        bool ok = false;
        QString error; // a folder that does not exist, a file not written
        EntryField folderField = EntryField::None;
        bool logFolder = false; // the log folder is the one missing
        bool interval = false; // INTERVCHECK is a whole number of 0 or less
        LinkChangeOutcome link = LinkChangeOutcome::Unchanged;
        QString linkMessage; // the link change kept the settings in force
    };
    // "ACEPTAR": checks the folders, then writes the General keys, the link
    // block (when iDBEXITS is 0; encipherment and key only when the machine
    // accepted or nothing changed), the Interface values and the bands.
    Outcome accept(TDispenserTCP* machine, MachineCipher& keys);

private:
    int rowIndex(int shownRow) const;
    LinkSettings m_linkInForce;
};

} // namespace qorv
