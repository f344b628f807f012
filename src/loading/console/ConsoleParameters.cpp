/*
 * Reads the console's settings into one set of editable values, checks and changes the time bands
 * in memory, and writes everything back on acceptance. load comes first: it fixes the edition, the
 * link in force and iDBEXITS, which accept later relies on to choose what to write and where. The
 * band edits find their row through rowIndex and change values.bands alone, so nothing reaches
 * storage until accept runs. The order-file server goes to the preferences in the full edition and
 * to the console's own keys otherwise.
 */
#include "loading/console/ConsoleParameters.h"

#include "base/IniFile.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "loading/console/ConsoleSettings.h"
#include "machine/DispenserTcp.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QDir>
#include <QTime>

namespace qorv {

namespace {

// The colon goes first because an unfilled hour box still holds it: "  :  " becomes blanks and
// counts as empty, while "8:" leaves "8" and counts as entered, to be refused later by hourReads.
bool hourEntered(const QString& box)
{
    QString t = box;
    t.remove(QLatin1Char(':'));
    return !t.trimmed().isEmpty();
}

// Each format must match the whole trimmed text: "8:30" reads through H:mm and "08:30:15" through
// HH:mm:ss, while "25:00" and "08:" match none.
bool hourReads(const QString& box)
{
    const QString t = box.trimmed();
    for (const char* f : {"HH:mm", "H:mm", "HH:mm:ss"})
        if (QTime::fromString(t, QString::fromLatin1(f)).isValid())
            return true;
    return false;
}

// One text serves an hour left out and an hour that does not read; the focus set beside it tells
// which box is meant.
QString fechaInvalida()
{
    return Lng(QStringLiteral("ERR_FECHA_INVALIDA"), QStringLiteral("INTRODUCIR FECHA VALIDA"));
}

} // namespace

// The order is a contract: an index here is BandEntry::band, and that index plus one is the number
// stored in franja. CENA is index 2 and is stored as 3, so reordering the names would change what
// stored bands mean.
QStringList ConsoleParameters::bandNames()
{
    return {Lng(QStringLiteral("STR_DESAYUNO"), QStringLiteral("DESAYUNO")),
            Lng(QStringLiteral("STR_COMIDA"), QStringLiteral("COMIDA")),
            Lng(QStringLiteral("STR_CENA"), QStringLiteral("CENA")),
            Lng(QStringLiteral("STR_NOCHE"), QStringLiteral("NOCHE"))};
}

QString ConsoleParameters::labelsOffText()
{
    return Lng(QStringLiteral("CAPTION_SIN_GESTION_ETIQUETAS"),
               QStringLiteral("GESTION DE ETIQUETAS? NO: NO SE IMPRIME NINGUNA ETIQUETA AL ACABAR UNA CARGA, AUNQUE "
                              "IMPRIMIR ETIQUETAS DIGA SI"));
}

// The cases are tried in order: no printer at all, the named one installed, no system default,
// then the default in its place. With "A" named, only "B" installed and "B" the default, the last
// case gives "A (NO INSTALADA): SE USA LA IMPRESORA PREDETERMINADA DEL SISTEMA (B)".
QString ConsoleParameters::printersUseText(const QString& storedLoadPrinter, const QStringList& installed,
                                           const QString& systemDefault)
{
    const QString named = storedLoadPrinter.trimmed();
    QString stored;
    // Tested before the name, since a name still stored for a printer now gone must not hide that
    // labels open in the preview.
    if (installed.isEmpty()) {
        stored = (named.isEmpty() ? Lng(QStringLiteral("CAPTION_NINGUNA"), QStringLiteral("NINGUNA")) : named)
            + QStringLiteral(": ")
            + Lng(QStringLiteral("CAPTION_SIN_IMPRESORAS_INSTALADAS"),
                  QStringLiteral("NO HAY NINGUNA IMPRESORA INSTALADA, LAS ETIQUETAS SE ABREN EN LA VISTA PREVIA"));
    } else if (!named.isEmpty() && installed.contains(named)) {
        // The comparison is case-sensitive, so a name differing only in case falls to the branches
        // for a printer not installed.
        stored = named;
    } else if (systemDefault.isEmpty()) {
        stored = (named.isEmpty() ? Lng(QStringLiteral("CAPTION_NINGUNA"), QStringLiteral("NINGUNA"))
                                  : named + u' '
                          + Lng(QStringLiteral("CAPTION_IMPRESORA_NO_INSTALADA"), QStringLiteral("(NO INSTALADA)")))
            + QStringLiteral(": ")
            + Lng(QStringLiteral("CAPTION_SIN_IMPRESORA_PREDETERMINADA"),
                  QStringLiteral("NO HAY IMPRESORA PREDETERMINADA DEL SISTEMA, LAS ETIQUETAS NO SE IMPRIMEN"));
    } else {
        stored = (named.isEmpty() ? Lng(QStringLiteral("CAPTION_SIN_IMPRESORA_ETIQUETAS"),
                                        QStringLiteral("NINGUNA: SE USA LA IMPRESORA PREDETERMINADA DEL SISTEMA"))
                                  : named + u' '
                          + Lng(QStringLiteral("CAPTION_IMPRESORA_NO_INSTALADA_PREDETERMINADA"),
                                QStringLiteral("(NO INSTALADA): SE USA LA IMPRESORA PREDETERMINADA DEL SISTEMA")))
            + QStringLiteral(" (") + systemDefault + u')';
    }
    // The arg call binds to the second text alone, before the joining, so the printer never lands
    // in the line about the file's own label.
    return Lng(QStringLiteral("CAPTION_IMPRESORA_ETIQUETA_FICHERO"),
               QStringLiteral("IMPRESORA: ETIQUETA DEL FICHERO, CUANDO LA CARGA NO SE GUARDA EN BD."))
        + u'\n'
        + Lng(QStringLiteral("CAPTION_IMPRESORA_CARGAS_GUARDADAS"),
              QStringLiteral("LAS CARGAS GUARDADAS EN BD IMPRIMEN SUS ETIQUETAS EN LA IMPRESORA DE ETIQUETAS DE LAS "
                             "PREFERENCIAS: %1"))
              .arg(stored);
}

void ConsoleParameters::load(TDM* dm)
{
    using namespace consolekeys;
    fullEdition = EsEjecutablePrincipal();
    ConsoleParameterValues& v = values;
    v.DIRCARGA = DirCarga.read().isEmpty() ? programFolder() : DirCarga.read();
    v.DIRLOGTRATA = DirLogTrata.read().isEmpty() ? programFolder() : DirLogTrata.read();
    v.IBORRAR = IBorrar.readInt();
    v.ILOGTRATA = ILogTrata.readInt();
    v.ILOTCADU = ILotCadu.readInt();
    v.IWEBCAM = IWebcam.readInt();
    v.IRSERVICIO = IrServicio.readInt();
    v.ISIMU = ISimu.readInt();
    v.IENCRIPT = IEncript.readInt();
    v.ICONTROLMEDI = IControlMedi.readInt();
    v.SAVECARDB = inikeys::SaveCarDb.readInt();
    // Kept as text, unlike the switches around it, so that a value that is no number can be shown
    // and stored again as it was typed.
    v.INTERVCHECK = IntervCheck.read();
    v.GESTLABEL = GestLabel.readInt();
    v.PRINTLABEL = PrintLabel.readInt();
    v.PRINTER = Printer.read();
    v.dx = Dx.read();
    v.dy = Dy.read();
    v.IPOSLOGOETI = IPosLogoEti.readInt();
    storedLoadPrinter = consoleLabelPrinter(dm);
    v.bands = LeerFranjasConsola();
    vpais = inikeys::Country.read();
    // A copy of the value at opening: editing SAVECARDB in the dialog changes values only, and
    // accept still decides on the link block by this one.
    iDBEXITS = v.SAVECARDB;

    v.IEncriptComm = inikeys::EncriptComm.readInt();
    v.Pkey = inikeys::MachineKey.readEnciphered();
    v.Qorvftpuser = inikeys::FtpUser.read();
    v.Qorvftppasswd = inikeys::FtpPassword.readEnciphered();
    // What accept compares the edited link with. Encipherment counts as on for the value 1 alone.
    m_linkInForce = LinkSettings{v.IEncriptComm == 1, v.Pkey};

    // The country read from the console's key stands unless the preferences name one.
    if (fullEdition) {
        const QString pais = preferenceValue(QStringLiteral("Pais"));
        if (!pais.isEmpty())
            vpais = pais;
        if (Preferences) {
            v.InterFtpServer = Preferences->Interftpserver;
            v.InterFtpUser = Preferences->interftpuser;
            v.InterFtpPasswd = Preferences->interftppasswd;
            v.InterFtpRFolder = Preferences->InterFtpRFolder;
            v.InterDkey = Preferences->InterDkey;
            v.InterDsalt = Preferences->InterDsalt;
        }
        return;
    }
    // An empty stored value is returned as an empty secret without going through the cipher.
    const auto secret = [](const IniKey& key) { return key.read().isEmpty() ? QString() : key.readEnciphered(); };
    v.InterFtpServer = InterFtpServer.read();
    v.InterFtpUser = InterFtpUser.read();
    v.InterFtpPasswd = secret(InterFtpPasswd);
    v.InterFtpRFolder = InterFtpRFolder.read();
    v.InterDkey = secret(InterDKey);
    v.InterDsalt = secret(InterDSalt);
}

// Judges an entry and normalises it in place, so callers must read the entry after the call. The
// literal wins: with a literal and "08:00" both entered, the hours are emptied and never checked.
// Hours must come as a pair that reads; their order is not compared, so 22:00 to 06:00 passes.
ConsoleParameters::Check ConsoleParameters::ValidarFranja(BandEntry& e) const
{
    Check c;
    const bool literal = !e.literal.trimmed().isEmpty();
    const bool start = hourEntered(e.start);
    const bool end = hourEntered(e.end);
    // Nothing entered is neither accepted nor an error: ok stays false with no text to show.
    if (!literal && !start && !end)
        return c;
    if (literal) {
        e.start.clear();
        e.end.clear();
        const QString problem = problemaLiteral(e.literal);
        if (!problem.isEmpty()) {
            c.error = problem;
            c.focus = EntryField::Literal;
            return c;
        }
        c.ok = true;
        return c;
    }
    if (start && !end) {
        c.error = fechaInvalida();
        c.focus = EntryField::End;
        return c;
    }
    if (end && !start) {
        c.error = fechaInvalida();
        c.focus = EntryField::Start;
        return c;
    }
    // Only blanks can be left in the literal here; clearing them keeps the entry to one kind.
    e.literal.clear();
    if (!hourReads(e.start)) {
        c.error = fechaInvalida();
        c.focus = EntryField::Start;
        return c;
    }
    if (!hourReads(e.end)) {
        c.error = fechaInvalida();
        c.focus = EntryField::End;
        return c;
    }
    c.ok = true;
    return c;
}

QList<BandRow> ConsoleParameters::bandsShown() const
{
    return values.bands.bandsOf(currentSet());
}

// Turns a row of the grid into an index in the list of all sets' rows, or -1. The count rises only
// on rows of the current set: with rows of sets A, B, A and A current, shown row 1 gives index 2.
// A negative row matches nothing.
int ConsoleParameters::rowIndex(int shownRow) const
{
    int seen = -1;
    for (qsizetype i = 0; i < values.bands.rows.size(); ++i) {
        if (values.bands.rows.at(i).NomFranja == currentSet() && ++seen == shownRow)
            return int(i);
    }
    return -1;
}

// The entry is taken by value, so what ValidarFranja empties in it stays out of the caller's copy.
// A band outside 0 to 3 is refused without a text.
ConsoleParameters::Check ConsoleParameters::addBand(BandEntry e)
{
    if (e.band < 0 || e.band > 3)
        return {};
    Check c = ValidarFranja(e);
    if (!c.ok)
        return c;
    // Must come before currentSet() is read below: with no set named, the new row would carry an
    // empty set name.
    if (values.bands.names.isEmpty())
        values.bands.names << QStringLiteral("Default");
    BandRow r;
    r.NomFranja = currentSet();
    if (hourEntered(e.start)) {
        r.Fini = e.start.trimmed();
        r.ffin = e.end.trimmed();
    }
    if (!e.literal.trimmed().isEmpty())
        r.Literal = e.literal.trimmed().toUpper();
    r.franja = e.band + 1;
    r.storedNumber = QString::number(r.franja);
    values.bands.rows << r;
    return c;
}

ConsoleParameters::Check ConsoleParameters::modifyBand(int row, BandEntry e)
{
    const int at = rowIndex(row);
    if (at < 0 || e.band < 0 || e.band > 3)
        return {};
    Check c = ValidarFranja(e);
    if (!c.ok)
        return c;
    // The stored row is touched only from here on, after the check has passed, so a refused entry
    // leaves it as it was.
    BandRow& r = values.bands.rows[at];
    if (hourEntered(e.start)) {
        r.Fini = e.start.trimmed();
        r.ffin = e.end.trimmed();
    }
    if (!e.literal.trimmed().isEmpty())
        r.Literal = e.literal.trimmed().toUpper();
    r.franja = e.band + 1;
    r.storedNumber = QString::number(r.franja);
    return c;
}

// Checks one cell on its own, without ValidarFranja, so a start can be changed before its end.
// Each refusal returns before the row is written.
ConsoleParameters::Check ConsoleParameters::editBandCell(int row, int column, const QString& text)
{
    Check c;
    const int at = rowIndex(row);
    if (at < 0 || column < 0 || column > 3)
        return c;
    BandRow& r = values.bands.rows[at];
    const QString t = text.trimmed();
    switch (column) {
    case 0:
        c.error = problemaLiteral(t);
        if (!c.error.isEmpty()) {
            c.focus = EntryField::Literal;
            return c;
        }
        r.Literal = t.toUpper();
        break;
    case 1:
    case 2:
        // An emptied hour cell, the bare colon included, is allowed and stores an empty text; only
        // an hour entered and unreadable is refused.
        if (hourEntered(t) && !hourReads(t)) {
            c.error = fechaInvalida();
            c.focus = column == 1 ? EntryField::Start : EntryField::End;
            return c;
        }
        (column == 1 ? r.Fini : r.ffin) = hourEntered(t) ? t : QString();
        break;
    case 3: {
        // The cell's text is looked up among the translated names, so it must be in the language
        // in use.
        const int band = bandNames().indexOf(t);
        if (band < 0)
            return c;
        r.franja = band + 1;
        r.storedNumber = QString::number(r.franja);
        break;
    }
    }
    c.ok = true;
    return c;
}

// Refuses a row not found, and one with neither a literal nor a start. The reference r points into
// the list and must not be used once removeAt has run.
bool ConsoleParameters::deleteBand(int row)
{
    const int at = rowIndex(row);
    if (at < 0)
        return false;
    const BandRow& r = values.bands.rows.at(at);
    if (r.Literal.isEmpty() && r.Fini.isEmpty())
        return false;
    values.bands.rows.removeAt(at);
    return true;
}

// Everything that can refuse the values outright is checked before the first write. After that, a
// failed write does not stop the others or undo them: failures are gathered and reported at the
// end.
ConsoleParameters::Outcome ConsoleParameters::accept(TDispenserTCP* machine, MachineCipher& keys)
{
    using namespace consolekeys;
    Outcome o;
    const ConsoleParameterValues& v = values;
    const QString missing = Lng(QStringLiteral("ERR_DIRECTORIO_INEXISTENTE"),
                                QStringLiteral("EL DIRECTORIO NO EXISTE"));
    // The test for blanks is needed because QDir takes an empty path as the current folder, which
    // would pass as existing.
    if (v.DIRCARGA.trimmed().isEmpty() || !QDir(v.DIRCARGA).exists()) {
        o.error = missing;
        return o;
    }
    if (v.DIRLOGTRATA.trimmed().isEmpty() || !QDir(v.DIRLOGTRATA).exists()) {
        o.error = missing;
        o.logFolder = true;
        return o;
    }
    // A text that is not a number is stored as typed (the console reads it
    // as 3 s); a number of seconds must be above 0.
    int seconds = 0;
    if (parseIniInteger(v.INTERVCHECK, &seconds) && seconds <= 0) {
        o.error = Lng(QStringLiteral("ERR_INTERVALO_CHEQUEO"),
                      QStringLiteral("EL INTERVALO DE CHEQUEO DEBE SER MAYOR QUE 0"));
        o.interval = true;
        return o;
    }
    bool written = true;
    // Writes a whole number or a text according to the type held by the variant. The write stands
    // before "&& written" so that an earlier failure does not skip it; the order matters in the
    // same way wherever written is updated below.
    const auto w = [&](const IniKey& key, const QVariant& value) {
        written = (value.typeId() == QMetaType::Int ? key.write(value.toInt()) : key.write(value.toString()))
            && written;
    };
    w(DirCarga, v.DIRCARGA);
    w(IBorrar, v.IBORRAR);
    w(ISimu, v.ISIMU);
    w(IEncript, v.IENCRIPT);
    w(IControlMedi, v.ICONTROLMEDI);
    w(DirLogTrata, v.DIRLOGTRATA);
    w(ILogTrata, v.ILOGTRATA);
    w(ILotCadu, v.ILOTCADU);
    w(IPosLogoEti, v.IPOSLOGOETI);
    w(Printer, v.PRINTER);
    w(Dx, v.dx);
    w(Dy, v.dy);
    w(PrintLabel, v.PRINTLABEL);
    w(GestLabel, v.GESTLABEL);
    w(inikeys::SaveCarDb, v.SAVECARDB);
    w(IntervCheck, v.INTERVCHECK);
    w(IWebcam, v.IWEBCAM);
    w(IrServicio, v.IRSERVICIO);

    if (iDBEXITS == 0) {
        const LinkSettings wanted{v.IEncriptComm == 1, v.Pkey};
        // The machine is asked before anything is stored, as the settings kept here must match
        // what it works with.
        o.link = CambiarEnlaceMaquina(machine, m_linkInForce, wanted, keys);
        if (EnlaceAGuardar(o.link)) {
            w(inikeys::EncriptComm, v.IEncriptComm);
            written = inikeys::MachineKey.writeEnciphered(v.Pkey) && written;
            // A later accept on the same object then starts from the new link instead of asking
            // for the same change again.
            m_linkInForce = wanted;
        } else {
            // A link kept as it was is no error: the rest is still saved, and the outcome can be
            // ok and carry this message too.
            o.linkMessage = MensajeCambioEnlace(o.link);
        }
        w(inikeys::FtpUser, v.Qorvftpuser);
        written = inikeys::FtpPassword.writeEnciphered(v.Qorvftppasswd) && written;
    }

    // Kept apart from written because a failure in the database gets its own text.
    bool preferencias = true;
    if (fullEdition) {
        if (Preferences) {
            // Taken before the first assignment, since it is what memory goes back to when the
            // save fails.
            const TPreferences::Snapshot antes = Preferences->snapshot();
            Preferences->Interftpserver = v.InterFtpServer;
            Preferences->interftpuser = v.InterFtpUser;
            Preferences->interftppasswd = v.InterFtpPasswd;
            Preferences->InterFtpRFolder = v.InterFtpRFolder;
            Preferences->InterDkey = v.InterDkey;
            Preferences->InterDsalt = v.InterDsalt;
            if (!SavePreferences()) {
                // Memory keeps what the database holds (a refused save
                // already holds the stored values).
                if (!Preferences->lastSaveRefused())
                    Preferences->restore(antes);
                preferencias = false;
            }
        }
    } else {
        w(InterFtpServer, v.InterFtpServer);
        w(InterFtpUser, v.InterFtpUser);
        written = InterFtpPasswd.writeEnciphered(v.InterFtpPasswd) && written;
        written = InterDKey.writeEnciphered(v.InterDkey) && written;
        written = InterDSalt.writeEnciphered(v.InterDsalt) && written;
        w(InterFtpRFolder, v.InterFtpRFolder);
    }
    written = EscribirFranjasConsola(v.bands) && written;
    // Reported ahead of a preferences failure: when both happen, the operator sees this one.
    if (!written) {
        o.error = Lng(QStringLiteral("ERR_GUARDAR_PARAMETROS"),
                      QStringLiteral("NO SE HAN PODIDO GUARDAR LOS PARAMETROS"))
            + QStringLiteral(": ") + ownIniPath();
        LogWrite(QStringLiteral(": ERROR: console settings not written to ") + ownIniPath());
        return o;
    }
    // A refused save means the preferences were changed elsewhere, so it gets a different text
    // from a database that would not take them.
    if (!preferencias && Preferences && Preferences->lastSaveRefused()) {
        o.error = PreferenciasCambiadasFueraTexto();
        return o;
    }
    if (!preferencias) {
        o.error = Lng(QStringLiteral("ERR_GUARDAR_PREFERENCIAS"),
                      QStringLiteral("NO SE HAN PODIDO GUARDAR LAS PREFERENCIAS: LA BASE DE DATOS NO LAS ADMITE"));
        LogWrite(QStringLiteral(": ERROR: console settings: the preferences could not be written to the database"));
        return o;
    }
    o.ok = true;
    return o;
}

} // namespace qorv
