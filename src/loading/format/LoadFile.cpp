/*
 * Turns the text records of a load file into rows, judges them, and writes rows back out in the
 * same record format. Bytes go through FileLines, which splits and if asked deciphers them, then
 * through judgeLines, readContent or both, which cut each line with Record. An R1 or L1 line sets
 * the header fields that the R2 or L2 rows after it copy, so the order of lines carries meaning.
 * The writers at the end group rows by load number and must keep the field positions that
 * readContent expects.
 */
#include "loading/format/LoadFile.h"

#include "base/Cp1252.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/SharedChecks.h"
#include "base/SharedFile.h"
#include "rules/SharedUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

namespace qorv {

namespace {

// The line-feed + carriage-return pair between two error texts of a line.
const QString kErrorJoin = QStringLiteral("\n\r");

QString shortDate(const QDate& d)
{
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

// The file's lines where they stand in its bytes (Windows-1252), or in the
// deciphered lines (UTF-8) when the settings ask for it. Every character
// that shapes a record (";", "-", digits, tags) is one byte the same in
// both, so records are split and judged on the bytes and only the texts
// the tables keep are made into strings.
class FileLines {
public:
    // The views in m_lines point into buffers this object owns, so it must outlive every view
    // taken from lines(). The constructor throws LoadFileError when a line cannot be deciphered,
    // so a half-read file is never seen.
    FileLines(const QByteArray& bytes, const QString& path, const LoadFileSettings& settings,
              LoadFileLineCipher& cipher)
        : m_bytes(bytes)
    {
        const char* from = m_bytes.constData();
        const char* const end = from + m_bytes.size();
        // The 64 bytes a line are only a guess for the first allocation; the list still grows when
        // lines are shorter.
        m_lines.reserve(m_bytes.size() / 64 + 1);
        // Empty lines are kept, so that an index plus one is the line number shown to the user. A
        // file ending in a line feed yields one last empty line, and an empty file yields a single
        // empty line; the readers skip both.
        while (true) {
            const char* eol = static_cast<const char*>(std::memchr(from, '\n', size_t(end - from)));
            QByteArrayView line(from, (eol ? eol : end) - from);
            if (line.endsWith('\r'))
                line.chop(1);
            m_lines.append(line);
            if (!eol)
                break;
            from = eol + 1;
        }
        if (!settings.encipher)
            return;
        // From here on the fields are UTF-8, and text() must decode them so. Empty lines are not
        // handed to the cipher but still take a place in m_plain, which keeps it in step with
        // m_lines.
        m_utf8 = true;
        m_plain.reserve(m_lines.size());
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (m_lines.at(i).isEmpty()) {
                m_plain.append(QByteArray());
                continue;
            }
            const std::optional<QString> plain = cipher.decrypt(fromCp1252(m_lines.at(i)), settings.lineKey);
            if (!plain)
                throw LoadFileError(Lng(QStringLiteral("ERR_LINEA_FICHERO_NO_DESCIFRA"),
                                        QStringLiteral("LA LINEA %1 DEL FICHERO %2 NO SE PUEDE DESCIFRAR"))
                                        .arg(i + 1)
                                        .arg(QFileInfo(path).fileName()));
            m_plain.append(plain->toUtf8());
        }
        // The lines are pointed at the deciphered bytes only after the whole loop, since the loop
        // above still reads the enciphered ones through the same list.
        for (qsizetype i = 0; i < m_lines.size(); ++i)
            m_lines[i] = m_plain.at(i);
    }
    const QList<QByteArrayView>& lines() const { return m_lines; }
    // A field as text: null where the line ended before it, empty where
    // the file holds it empty.
    QString text(QByteArrayView field) const
    {
        if (field.isNull())
            return QString();
        if (field.isEmpty())
            return QStringView(u"").toString();
        if (!m_utf8)
            return fromCp1252(field);
        // Every character as the deciphered line holds it: a leading
        // byte-order mark is a character of the field, not dropped.
        QStringDecoder utf8(QStringDecoder::Utf8,
                            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return utf8(field);
    }

private:
    // Holds the bytes that m_lines views when nothing is enciphered; changing it after the split
    // would leave those views dangling.
    QByteArray m_bytes;
    // Deciphered lines, one for each entry of m_lines; empty unless the settings ask for
    // deciphering.
    QList<QByteArray> m_plain;
    QList<QByteArrayView> m_lines;
    bool m_utf8 = false;
};

// A record split into its fields where they stand in the line; fields past
// the end of the line (or past the last any record uses) are null.
class Record {
public:
    // Field 0 is the tag. For example "R2;123-4;;X" gives "R2", "123-4", an empty field and "X",
    // while field 4 and those after it stay null. The last slot also stops at its own semicolon,
    // so further fields are dropped. The record holds views only and lives no longer than its
    // line.
    explicit Record(QByteArrayView line)
    {
        const char* from = line.data();
        const char* const end = from + line.size();
        for (size_t i = 0; i < kFields; ++i) {
            const char* semi = static_cast<const char*>(std::memchr(from, ';', size_t(end - from)));
            m_parts[i] = QByteArrayView(from, (semi ? semi : end) - from);
            if (!semi)
                break;
            from = semi + 1;
        }
    }
    // The tag as read without regard to case: only "r" and "l" upper to
    // "R" and "L", and a digit is itself.
    bool tagIs(char letter, char digit) const
    {
        // Setting bit 0x20 turns an ASCII capital into its small letter, as 'R' (0x52) into 'r'
        // (0x72), so `letter` must be passed as a capital. The size test keeps longer tags such as
        // "R21" from matching.
        const QByteArrayView t = m_parts[0];
        return t.size() == 2 && (t[0] == letter || t[0] == char(letter | 0x20)) && t[1] == digit;
    }
    // The index is not checked: it must be from 0 to kFields - 1.
    QByteArrayView field(int i) const { return m_parts[size_t(i)]; }

private:
    // The tag and eleven fields. The widest record read, L1, takes its ten texts from fields 1 to
    // 10.
    static constexpr size_t kFields = 12;
    std::array<QByteArrayView, kFields> m_parts{};
};

// Whether a field is exactly `text`.
bool fieldIs(QByteArrayView field, const char* text)
{
    return field == QByteArrayView(text);
}

// A care home's file repeats its medicines' codes, names, descriptions,
// counts and label texts patient after patient: each distinct text of one
// read is held once and shared by the rows that hold it. The views are of
// the file's lines, which outlive this.
class SharedTexts {
public:
    explicit SharedTexts(const FileLines& file)
        : m_file(file)
    {
    }
    QString text(QByteArrayView v)
    {
        // Null and empty views compare equal as hash keys, so caching them would give one row the
        // other's kind of emptiness; they go round the cache.
        if (v.isEmpty()) // null or empty, as the field was
            return m_file.text(v);
        auto it = m_texts.constFind(v);
        if (it == m_texts.constEnd())
            it = m_texts.insert(v, m_file.text(v));
        return *it;
    }
    // The counts with ";" between them, as the tables hold them.
    QString counts(QByteArrayView v)
    {
        if (v.isEmpty())
            return m_file.text(v);
        auto it = m_counts.constFind(v);
        // Stored under the field as the file has it, while the value is converted: "1-0-1" is kept
        // as "1;0;1". The conversion is done once for each distinct field.
        if (it == m_counts.constEnd())
            it = m_counts.insert(v, m_file.text(v).replace(QLatin1Char('-'), QLatin1Char(';')));
        return *it;
    }
    // A code field split into the code (completed) and its second code.
    const std::pair<QString, QString>& code(QByteArrayView field, const QString& country);

private:
    const FileLines& m_file;
    QHash<QByteArrayView, QString> m_texts, m_counts;
    QHash<QByteArrayView, std::pair<QString, QString>> m_codes;
};

// 28 whole numbers, each up to the next "-", whose sum is not 0: the
// counts as the file holds them.
bool countsValid(const FileLines& file, QByteArrayView rest)
{
    // Wide enough for any 28 ints: 28 times 2147483647 is 60129542116, which an int could not
    // hold.
    qint64 sum = 0;
    const char* from = rest.data();
    const char* const end = from + rest.size();
    for (int i = 0; i < 28; ++i) {
        const char* at = from ? static_cast<const char*>(std::memchr(from, '-', size_t(end - from))) : nullptr;
        const char* stop = at ? at : end;
        // `from` is null once the text has run out, so 27 numbers fail in the 28th round. An empty
        // stretch, as in "1--1", fails too. Since "-" is the separator, no count here can be
        // negative. What follows the 28th number is not looked at.
        if (!from || stop == from)
            return false;
        // Nearly every count is a digit or two: read at once; anything
        // else as QString reads a whole number.
        int n = 0;
        // Nine digits reach at most 999999999, which fits an int. Longer runs are left to toInt,
        // which reports an overflow through `ok`.
        bool digits = stop - from <= 9;
        for (const char* c = from; digits && c < stop; ++c) {
            digits = *c >= '0' && *c <= '9';
            n = n * 10 + (*c - '0');
        }
        if (!digits) {
            bool ok = false;
            // Replaces whatever the digit loop had gathered before it met another character.
            n = file.text(QByteArrayView(from, stop - from)).toInt(&ok);
            if (!ok)
                return false;
        }
        sum += n;
        from = at ? at + 1 : nullptr;
    }
    return sum != 0;
}

// 28 whole numbers, each up to the next `separator`, whose sum is not 0.
bool countsValid(QStringView rest, QChar separator)
{
    // The same judgement as the overload above, for counts already held as a string. The two must
    // agree, because readContent leaves this one out when judgeLines has passed the bytes.
    qint64 sum = 0;
    for (int i = 0; i < 28; ++i) {
        const qsizetype at = rest.indexOf(separator);
        const QStringView field = at < 0 ? rest : rest.left(at);
        // Without a further separator the rest becomes null, so the next round finds an empty
        // field and refuses a list that is too short.
        rest = at < 0 ? QStringView() : rest.mid(at + 1);
        if (field.isEmpty())
            return false;
        // Nearly every count is a digit or two: read at once; anything
        // else as QString reads a whole number.
        if (field.size() <= 9
            && std::all_of(field.begin(), field.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
            int n = 0;
            for (const QChar c : field)
                n = n * 10 + (c.unicode() - u'0');
            sum += n;
            continue;
        }
        bool ok = false;
        const int n = field.toInt(&ok);
        if (!ok)
            return false;
        sum += n;
    }
    return sum != 0;
}

const std::pair<QString, QString>& SharedTexts::code(QByteArrayView field, const QString& country)
{
    // The result is a reference into the hash, good only until the next call, which may insert and
    // move the entries; callers copy it at once. The country is not part of the key, so one
    // SharedTexts must serve one country.
    auto it = m_codes.find(field);
    // An empty field is split afresh each time, because a null one and an empty one share a key
    // and the texts must keep the difference.
    if (it == m_codes.end() || field.isEmpty()) {
        std::pair<QString, QString> split;
        // Only the first dash splits: "12-3-4" gives "12" and "3-4". Without a dash the second
        // code is null. Completion is applied to the first part alone.
        const qsizetype dash = field.indexOf('-');
        split.first = CompletarCodigoNacional(m_file.text(dash < 0 ? field : field.first(dash)), country);
        split.second = dash < 0 ? QString() : m_file.text(field.sliced(dash + 1));
        it = m_codes.insert(field, std::move(split));
    }
    return *it;
}

// A text the line already carries (read back from a results file) is not
// added twice, so results written again and again stay the same.
void addError(QString& errText, const QString& text)
{
    // The search is for part of the text, so a message is also found when errorsOnOneLine has
    // joined it to others with " - " and the line was read back.
    if (errText.contains(text))
        return;
    if (!errText.isEmpty())
        errText += kErrorJoin;
    errText += text;
}

QString errorsOnOneLine(QString text)
{
    // The pair between errors holds a line feed, which inside a field would end the record and
    // leave the rest as a line of its own in the results file.
    return text.replace(kErrorJoin, QStringLiteral(" - "));
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Views literals that live as long as the program, so a record can take the flag without
// allocating; flag() gives an owned string for the writers that take strings.
QStringView flagView(bool on)
{
    return on ? QStringView(u"1") : QStringView(u"0");
}

// The R0 name stays a plain file name beside the file read: a name from the
// file never sends the console's results into another folder.
QString nameFromHeader(const QString& currentPath, const QString& headerName)
{
    QString base = headerName;
    // Both kinds of slash are treated alike whatever the platform, so "C:\loads\a.txt" and
    // "../a.txt" both come down to "a.txt". A name ending in a slash leaves nothing, and the path
    // read is kept.
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base = base.section(QLatin1Char('/'), -1);
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) {
        LogWrite(QStringLiteral(": LOADFILE: R0 name ignored: ") + headerName);
        return currentPath;
    }
    return QFileInfo(currentPath).dir().filePath(base);
}

} // namespace

QString faltanFechasBlisterText(const QString& first, const QString& last)
{
    // Both values go in with one arg call, so a "%2" inside the first is shown as it is and not
    // taken for the place of the second.
    return Lng(QStringLiteral("MSG_FALTAN_FECHAS_BLISTER"),
               QStringLiteral("FALTAN LAS FECHAS DEL BLISTER, O NO SON VALIDAS (DEL \"%1\" AL \"%2\"), EN SUS "
                              "REGISTROS R1 Y L1: NO SE CARGA"))
        .arg(first, last);
}

QString faltanDatosBlisterText()
{
    return Lng(QStringLiteral("MSG_FALTAN_DATOS_BLISTER"), QStringLiteral("FALTAN DATOS DEL BLISTER"));
}

QString faltanDatosMedicamentoText()
{
    return Lng(QStringLiteral("MSG_FALTAN_DATOS_MEDICAMENTO"), QStringLiteral("FALTAN DATOS DEL MEDICAMENTO"));
}

QString posologiaIncorrectaText()
{
    return Lng(QStringLiteral("MSG_POSOLOGIA_INCORRECTA"), QStringLiteral("POSOLOGIA INCORRECTA"));
}

// Gives the number of the last load when every load but that one has an L1 record, otherwise 0.
// With three loads and L1 records in loads 1 and 2, labelledLoads is 2 and lastLabelHeader is 2,
// so the answer is 3. With an L1 in load 1 only, or in none, the missing labels say nothing about
// the end of the file and the answer is 0.
int unfinishedLoadOf(const LoadFileContent& content)
{
    if (content.labelledLoads == 0 || content.lastLabelHeader >= content.loadCount
        || content.labelledLoads != content.loadCount - 1)
        return 0;
    return content.loadCount;
}

// Expects the counts as the tables hold them, with ";" between them; the file's own form, with
// "-", would fail here.
bool ValidarPosologia(const QString& counts)
{
    return countsValid(counts, QLatin1Char(';'));
}

// Appends a control digit to a code of exactly six digits when the country is "0"; any other code
// comes back unchanged. A completed code has seven digits, so reading a results file back does not
// lengthen it again.
QString CompletarCodigoNacional(const QString& code, const QString& country)
{
    if (country != QLatin1String("0") || code.size() != 6 || !SoloDigitos(code))
        return code;
    const std::optional<int> digit = DigitoControl6(code.toLongLong());
    return digit ? code + QString::number(*digit) : code;
}

namespace {

// `countsJudged`: judgeLines took these lines, so every R2 line's counts
// are valid already.
LoadFileContent readContent(const FileLines& file, const QString& path, const LoadFileSettings& settings,
                            const QDate& today, bool countsJudged)
{
    // One pass over the lines in file order. A faulty R2 line is kept and marked with its errors,
    // so that the results can report it; refusing a whole file is the work of judgeLines.
    LoadFileContent content;
    content.fileName = path;
    const QList<QByteArrayView>& lines = file.lines();

    struct Header {
        QString ref, nombre, fcarga, numCarga, fecIni, fecFin, estado;
    } header;
    // The ten texts of the latest L1 line, copied into the L2 rows that follow it.
    QStringList l1(10);
    // Raised by each R1 line, so loads count from 1, and 0 means that no R1 has come yet.
    int loadNumber = 0;
    // R2 and L2 rows share this one sequence, so Ncarga is unique across both tables.
    int counter = 0;
    const QString blanks = QStringLiteral("   ");
    SharedTexts shared(file);
    // Room for the rows the file holds, made once.
    qsizetype r2 = 0, l2 = 0;
    // This count only sizes the lists. A line it misses, such as a bare "R2" without a semicolon,
    // still gets its row in the pass below.
    for (const QByteArrayView line : lines) {
        if (line.size() < 3 || line[1] != '2' || line[2] != ';')
            continue;
        r2 += line[0] == 'R' || line[0] == 'r';
        l2 += line[0] == 'L' || line[0] == 'l';
    }
    content.lines.reserve(r2);
    content.labels.reserve(l2);

    for (const QByteArrayView line : lines) {
        if (line.isEmpty())
            continue;
        const Record r(line);
        if (r.tagIs('R', '0')) {
            content.fileName = nameFromHeader(content.fileName, file.text(r.field(1)));
        } else if (r.tagIs('R', '1')) {
            ++loadNumber;
            header.ref = file.text(r.field(1));
            header.nombre = file.text(r.field(2));
            header.fcarga = r.field(3).isEmpty() ? shortDate(today) : file.text(r.field(3));
            // A single space stands for no load number; it becomes null so that UI_CompletarDatos
            // may fill in the label's number.
            header.numCarga = fieldIs(r.field(4), " ") ? QString() : file.text(r.field(4));
            header.fecIni = file.text(r.field(5));
            header.fecFin = file.text(r.field(6));
            // Field 7 is passed over here: the loaded state of each row comes from its own R2
            // line.
            header.estado = r.field(8).isEmpty() ? QStringLiteral("0") : file.text(r.field(8));
        } else if (r.tagIs('R', '2')) {
            // The reference is used only within this step; the next emplaceBack may move the rows.
            PendingLoadLine& p = content.lines.emplaceBack();
            p.NumCarga = loadNumber;
            std::tie(p.IdMedicamento, p.IDMedicamento_code) = shared.code(r.field(1), settings.country);
            p.ProductName = shared.text(r.field(2));
            p.Descripcion = shared.text(r.field(3));
            // Three blanks stand in for a missing name or description, so the emptiness test below
            // does not refuse the row. With controlMedi on, the field stays empty and the row is
            // marked.
            if (!settings.controlMedi) {
                if (p.ProductName.isEmpty())
                    p.ProductName = blanks;
                if (p.Descripcion.isEmpty())
                    p.Descripcion = blanks;
            }
            p.Posologia = shared.counts(r.field(4));
            // A short line without these fields counts as not yet loaded and selected.
            const QByteArrayView state = r.field(5).isEmpty() ? QByteArrayView("0") : r.field(5);
            const QByteArrayView selection = r.field(6).isEmpty() ? QByteArrayView("1") : r.field(6);

            // State "-1" marks a row refused earlier, and field 6 then holds its error text in
            // place of the selection. ResultadoCargaBytes writes refused rows in this form, so the
            // two must change together.
            if (fieldIs(state, "-1")) {
                p.Icorrect = p.ICorrectc = false;
                p.ErrText = file.text(selection);
            }
            // Missing patient data clears ICorrectc alone. Icorrect, which decides the form in
            // which ResultadoCargaBytes writes the row, is cleared only by faults of the row
            // itself.
            if (header.ref.isEmpty() || header.nombre.isEmpty()) {
                p.ICorrectc = false;
                addError(p.ErrText, faltanDatosBlisterText());
            }
            if (p.IdMedicamento.isEmpty() || p.ProductName.isEmpty() || p.Descripcion.isEmpty()
                || p.Posologia.isEmpty()) {
                p.Icorrect = p.ICorrectc = false;
                addError(p.ErrText, faltanDatosMedicamentoText());
            }
            // What the stored load's columns cannot hold is never cut to fit:
            // the line is not sent.
            if (p.ProductName.size() > MaxMedicineNameChars) {
                p.Icorrect = p.ICorrectc = false;
                addError(p.ErrText,
                         Lng(QStringLiteral("MSG_NOMBRE_MEDICAMENTO_LARGO"),
                             QStringLiteral("EL NOMBRE DEL MEDICAMENTO TIENE %1 CARACTERES; CABEN %2"))
                             .arg(p.ProductName.size())
                             .arg(MaxMedicineNameChars));
            }
            if (p.Descripcion.size() > MaxMedicineDescriptionChars) {
                p.Icorrect = p.ICorrectc = false;
                addError(p.ErrText,
                         Lng(QStringLiteral("MSG_DESCRIPCION_MEDICAMENTO_LARGA"),
                             QStringLiteral("LA DESCRIPCION DEL MEDICAMENTO TIENE %1 CARACTERES; CABEN %2"))
                             .arg(p.Descripcion.size())
                             .arg(MaxMedicineDescriptionChars));
            }
            // Left out when judgeLines has already parsed the same counts; otherwise a fault is
            // noted on the row and reading goes on.
            if (!countsJudged && !ValidarPosologia(p.Posologia)) {
                p.Icorrect = p.ICorrectc = false;
                addError(p.ErrText, posologiaIncorrectaText());
            }
            p.ICarga = fieldIs(state, "1");
            p.Selected = !fieldIs(selection, "0");
            p.Ncarga = ++counter;
            p.EstadoCarga = header.estado;
            p.SI_NUMCARGA = header.numCarga;
            p.SI_FECINI = header.fecIni;
            p.SI_FECFIN = header.fecFin;
            p.RefPaciente = header.ref;
            p.Nombre = header.nombre;
            p.Fcarga = header.fcarga;
        } else if (r.tagIs('L', '1')) {
            // Counts each load once however many L1 lines it has, and leaves out an L1 that comes
            // before the first R1; unfinishedLoadOf relies on this.
            if (loadNumber > 0 && content.lastLabelHeader != loadNumber)
                ++content.labelledLoads;
            content.lastLabelHeader = loadNumber;
            for (int i = 0; i < 10; ++i)
                l1[i] = shared.text(r.field(i + 1));
            // Kept apart until an L2 line of the load carries it.
            LabelLoadLine& h = content.bareLabelHeaders[loadNumber];
            h.NumCarga = loadNumber;
            h.RefPaciente = l1[0];
            h.Nombre = l1[1];
            h.NumBlister = l1[2];
            h.FPreparacion = l1[3];
            h.Finicio = l1[4];
            h.FFin = l1[5];
            h.Farmacia = l1[6];
            h.FarmaTelef = l1[7];
            h.Medico = l1[8];
            h.MediTelef = l1[9];
        } else if (r.tagIs('L', '2')) {
            LabelLoadLine& l = content.labels.emplaceBack();
            l.NumCarga = loadNumber;
            std::tie(l.IdMedicamento, l.IDMedicamento_Code) = shared.code(r.field(1), settings.country);
            l.ProductName = shared.text(r.field(2));
            l.Descripcion = shared.text(r.field(3));
            // The label's text is kept as the file has it, without turning "-" into ";", because
            // it is written back unchanged.
            l.Posologia = shared.text(r.field(4));
            l.spd = shared.text(r.field(5));
            l.ICarga = fieldIs(r.field(6), "1");
            l.Ncarga = ++counter;
            l.RefPaciente = l1[0];
            l.Nombre = l1[1];
            l.NumBlister = l1[2];
            l.FPreparacion = l1[3];
            l.Finicio = l1[4];
            l.FFin = l1[5];
            l.Farmacia = l1[6];
            l.FarmaTelef = l1[7];
            l.Medico = l1[8];
            l.MediTelef = l1[9];
            // The row now carries the header, so the separate copy goes. What stays in the map are
            // headers with no L2 row after them.
            content.bareLabelHeaders.remove(loadNumber);
        }
    }
    content.loadCount = loadNumber;
    // Done after the last line, because a load's L1 and L2 lines may come after the R2 rows they
    // complete.
    UI_CompletarDatos(content.lines, content.labels, &content.bareLabelHeaders);
    return content;
}

// Why the checker refuses the lines; empty when it takes them.
QString judgeLines(const FileLines& file, const LoadFileSettings& settings)
{
    // Stops at the first R2 line that fails and names its line number. It is stricter than
    // readContent: an R1 without a load date is refused here, while readContent would put in
    // today's date. Label lines are not judged, and a file without R2 lines passes.
    const QList<QByteArrayView>& lines = file.lines();
    // Set anew at each R1 line, so an R2 line is judged against the nearest R1 above it, and one
    // with no R1 before it is refused.
    bool haveRef = false, haveNombre = false, haveFcarga = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArrayView line = lines.at(i);
        if (line.isEmpty())
            continue;
        const Record r(line);
        if (r.tagIs('R', '1')) {
            haveRef = !r.field(1).isEmpty();
            haveNombre = !r.field(2).isEmpty();
            haveFcarga = !r.field(3).isEmpty();
        } else if (r.tagIs('R', '2')) {
            const auto where = [i] {
                return Lng(QStringLiteral("CAPTION_LINEA_FICHERO"), QStringLiteral("LINEA %1")).arg(i + 1)
                    + QStringLiteral(": ");
            };
            if (!haveRef || !haveNombre || !haveFcarga)
                return where()
                    + Lng(QStringLiteral("MSG_FALTAN_DATOS_BLISTER_R1"),
                          QStringLiteral("FALTAN LA REFERENCIA O EL NOMBRE DEL PACIENTE, O LA FECHA DE CARGA, EN SU "
                                         "REGISTRO R1"));
            // An empty name or description counts as "." unless ICONTROLMEDI.
            const bool name = !r.field(2).isEmpty() || !settings.controlMedi;
            const bool description = !r.field(3).isEmpty() || !settings.controlMedi;
            const QByteArrayView counts = r.field(4);
            if (r.field(1).isEmpty() || !name || !description || counts.isEmpty())
                return where() + faltanDatosMedicamentoText();
            // The counts are joined by "-" in the file; a field holds no ";".
            if (!countsValid(file, counts))
                return where() + posologiaIncorrectaText();
        }
    }
    return {};
}

} // namespace

bool loadedWhole(const LoadFileContent& content)
{
    // The test for emptiness is needed because all_of is true of an empty list, and a file without
    // medicine lines must not count as loaded.
    return !content.lines.isEmpty() && unfinishedLoadOf(content) == 0
        && std::all_of(content.lines.begin(), content.lines.end(), [](const PendingLoadLine& p) { return p.ICarga; });
}

QString loadFileTooLargeText(const QString& name, qint64 size)
{
    // Empty text means the size is accepted, a file of exactly the limit included.
    if (size <= MaxLoadFileBytes)
        return {};
    return Lng(QStringLiteral("ERR_FICHERO_DEMASIADO_GRANDE"),
               QStringLiteral(
                   "EL FICHERO %1 OCUPA %2 MB, MUCHO MAS QUE CUALQUIER FICHERO DE CARGAS (COMO MUCHO %3 MB): "
                   "NO SE LEE NI SE CARGA. COMPRUEBE DE DONDE VIENE Y QUITELO DE LA CARPETA DE CARGAS"))
        .arg(name)
        .arg(QLocale(QLocale::Spanish).toString(double(size) / (1024.0 * 1024.0), 'f', 1))
        .arg(MaxLoadFileBytes / (1024 * 1024));
}

QByteArray BytesFicheroCargas(const QString& path)
{
    // Never read whole when it is far larger than a load file: its size
    // alone says what it is not.
    if (const QString tooLarge = loadFileTooLargeText(QFileInfo(path).fileName(), QFileInfo(path).size());
        !tooLarge.isEmpty())
        throw LoadFileError(tooLarge);
    // A plain file only: a FIFO or a device under a load file's name never
    // holds the console, which goes on with the other files.
    QString why;
    std::optional<QByteArray> bytes = readSharedFile(path, &why);
    // A file that does not exist passes the size test, since QFileInfo gives it size 0, and is
    // reported here with the reason the reader gave.
    if (!bytes)
        throw LoadFileError(
            Lng(QStringLiteral("ERR_FICHERO_NO_SE_LEE"), QStringLiteral("NO SE PUEDE LEER EL FICHERO %1"))
                .arg(QFileInfo(path).fileName())
            + QStringLiteral(": ") + why);
    return std::move(*bytes);
}

LoadFileContent LeerFicheroCargas(const QString& path, const LoadFileSettings& settings, const QDate& today,
                                  LoadFileLineCipher& cipher)
{
    // The temporary FileLines lives until the end of this statement, so its views hold for the
    // whole of readContent; the content returned owns its strings. Counts have not been judged
    // yet, hence the false.
    return readContent(FileLines(BytesFicheroCargas(path), path, settings, cipher), path, settings, today, false);
}

// For a caller that already has the bytes: the path serves for names in messages and for the
// results file, and nothing is read from disk.
LoadFileContent LeerFicheroCargas(const QString& path, const QByteArray& bytes, const LoadFileSettings& settings,
                                  const QDate& today, LoadFileLineCipher& cipher)
{
    return readContent(FileLines(bytes, path, settings, cipher), path, settings, today, false);
}

void UI_CompletarDatos(QList<PendingLoadLine>& lines, const QList<LabelLoadLine>& labels,
                       const QHash<int, LabelLoadLine>* bareHeaders)
{
    // Points into `labels` and `bareHeaders`, so neither may change while the rows are being
    // filled.
    QHash<int, const LabelLoadLine*> firstLabel;
    for (const LabelLoadLine& l : labels) {
        // The first L2 row of a load wins. A bare header is used only for a load that has no L2
        // row at all.
        if (!firstLabel.contains(l.NumCarga))
            firstLabel.insert(l.NumCarga, &l);
    }
    if (bareHeaders)
        for (auto it = bareHeaders->cbegin(); it != bareHeaders->cend(); ++it)
            if (!firstLabel.contains(it.key()))
                firstLabel.insert(it.key(), &it.value());
    for (PendingLoadLine& p : lines) {
        const LabelLoadLine* l = firstLabel.value(p.NumCarga);
        if (!l)
            continue;
        // What the R1 line gave is kept, and only gaps are filled from the label. The doctor's
        // fields below are always taken from the label, since R1 has no place for them.
        if (p.SI_FECINI.isEmpty())
            p.SI_FECINI = l->Finicio;
        if (p.SI_FECFIN.isEmpty())
            p.SI_FECFIN = l->FFin;
        if (p.SI_NUMCARGA.isEmpty() || p.SI_NUMCARGA == QLatin1String(" "))
            p.SI_NUMCARGA = l->NumBlister;
        p.Medico = l->Medico;
        p.MediTelef = l->MediTelef;
    }
}

bool ValidarFicheroCargas(const QString& path, const LoadFileSettings& settings, LoadFileLineCipher& cipher,
                          QString* reason)
{
    // Errors in reading or deciphering become a reason, just like a refusal by judgeLines.
    // `reason` is left untouched when the file is accepted.
    QString why;
    try {
        why = judgeLines(FileLines(BytesFicheroCargas(path), path, settings, cipher), settings);
    } catch (const LoadFileError& e) {
        why = e.text();
    }
    if (reason && !why.isEmpty())
        *reason = why;
    return why.isEmpty();
}

std::optional<LoadFileContent> ValidarYLeerFicheroCargas(const QString& path, const QByteArray& bytes,
                                                         const LoadFileSettings& settings, const QDate& today,
                                                         LoadFileLineCipher& cipher, QString* reason)
{
    QString why;
    try {
        // One FileLines serves both passes, so what was judged is exactly what is read, and an
        // enciphered file is deciphered once.
        const FileLines lines(bytes, path, settings, cipher);
        why = judgeLines(lines, settings);
        if (why.isEmpty())
            return readContent(lines, path, settings, today, true);
    } catch (const LoadFileError& e) {
        why = e.text();
    }
    if (reason)
        *reason = why;
    return std::nullopt;
}

QByteArray ResultadoCabeceraBytes(const LoadFileContent& content, const LoadFileSettings& settings,
                                  LoadFileLineCipher& cipher)
{
    bool allLoaded = true;
    // Every row must be loaded for the R0 flag to be "1"; a single pending or refused row makes it
    // "0".
    for (const PendingLoadLine& p : content.lines)
        allLoaded = allLoaded && p.ICarga;
    return ResultadoCabeceraBytes(content.fileName, allLoaded, settings, cipher);
}

QByteArray ResultadoCabeceraBytes(const QString& fileName, bool allLoaded, const LoadFileSettings& settings,
                                  LoadFileLineCipher& cipher)
{
    LoadFileWriter out = settings.encipher ? LoadFileWriter(cipher, settings.lineKey) : LoadFileWriter();
    // Only the bare name is written, without its folder; nameFromHeader puts it back beside the
    // file when the results are read.
    out.addRecord(QStringLiteral("R0"), {QFileInfo(fileName).fileName(), flag(allLoaded)});
    return out.bytes();
}

QByteArray ResultadoCargaBytes(const PendingLoadLine* first, const PendingLoadLine* end,
                               const QList<const LabelLoadLine*>& labels, const LoadFileSettings& settings,
                               LoadFileLineCipher& cipher, const LabelLoadLine* bareHeader)
{
    LoadFileWriter out = settings.encipher ? LoadFileWriter(cipher, settings.lineKey) : LoadFileWriter();
    // The range must hold rows of one load, since the header fields below come from its first row.
    // With no rows there is no R1 to write, so its labels are left out as well.
    if (first == end)
        return {};
    bool allCorrect = true;
    QString errors;
    // One refused row is enough to turn the load's R1 into the "-1" form, whose last field gathers
    // the errors of all refused rows.
    for (const PendingLoadLine* l = first; l != end; ++l) {
        if (!l->Icorrect) {
            allCorrect = false;
            errors += errorsOnOneLine(l->ErrText) + QLatin1Char(' ');
        }
    }
    // The fields where they stand: no list is made for a record.
    const QStringView fcarga = first->Fcarga, numCarga = first->SI_NUMCARGA, fecIni = first->SI_FECINI,
                      fecFin = first->SI_FECFIN;
    if (allCorrect)
        out.addRecordViews(u"R1",
                           {first->RefPaciente, first->Nombre, fcarga, numCarga, fecIni, fecFin,
                            flagView(first->ICarga), first->EstadoCarga});
    else
        out.addRecordViews(u"R1", {first->RefPaciente, first->Nombre, fcarga, numCarga, fecIni, fecFin, u"-1", errors});
    // Filled again for each row to reuse their buffers; the views given to the writer point into
    // them, so they must not change before the record has been added.
    QString code, counts;
    for (const PendingLoadLine* p = first; p != end; ++p) {
        code = p->IdMedicamento;
        // The dash is written even when there is no second code: "1234567-" reads back as the same
        // code and an empty second one.
        code += QLatin1Char('-');
        code += p->IDMedicamento_code;
        counts = p->Posologia;
        counts.replace(QLatin1Char(';'), QLatin1Char('-'));
        // Three forms, matching what readContent takes apart: a loaded row has state 1, its
        // selection, batch and expiry; a pending one has state 0 and its selection; a refused one
        // has -1 and its errors where the selection would be.
        if (p->Icorrect && p->ICarga)
            out.addRecordViews(
                u"R2",
                {code, p->ProductName, p->Descripcion, counts, u"1", flagView(p->Selected), p->Lote, p->Caducidad});
        else if (p->Icorrect)
            out.addRecordViews(u"R2", {code, p->ProductName, p->Descripcion, counts, u"0", flagView(p->Selected)});
        else
            out.addRecordViews(u"R2",
                               {code, p->ProductName, p->Descripcion, counts, u"-1", errorsOnOneLine(p->ErrText)});
    }
    bool headerDone = false;
    for (const LabelLoadLine* l : labels) {
        // The L1 record comes from the first label row and is written once, ahead of all L2
        // records, because on reading each L2 takes its header from the L1 before it.
        if (!headerDone) {
            out.addRecordViews(u"L1",
                               {l->RefPaciente, l->Nombre, l->NumBlister, l->FPreparacion, l->Finicio, l->FFin,
                                l->Farmacia, l->FarmaTelef, l->Medico, l->MediTelef});
            headerDone = true;
        }
        out.addRecordViews(
            u"L2", {l->IdMedicamento, l->ProductName, l->Descripcion, l->Posologia, l->spd, flagView(l->ICarga)});
    }
    // Keeps the L1 of a load that had no L2 rows; without it, unfinishedLoadOf could take the
    // written file for one cut short.
    if (!headerDone && bareHeader) {
        const LabelLoadLine* l = bareHeader;
        out.addRecordViews(u"L1",
                           {l->RefPaciente, l->Nombre, l->NumBlister, l->FPreparacion, l->Finicio, l->FFin, l->Farmacia,
                            l->FarmaTelef, l->Medico, l->MediTelef});
    }
    return out.bytes();
}

// The lists hold pointers into `labels`, which must outlive them unchanged. Rows of a load keep
// their order in the file.
QHash<int, QList<const LabelLoadLine*>> labelsByLoad(const QList<LabelLoadLine>& labels)
{
    QHash<int, QList<const LabelLoadLine*>> byLoad;
    for (const LabelLoadLine& l : labels)
        byLoad[l.NumCarga].append(&l);
    return byLoad;
}

namespace {

// The R0 line, then each load's records: the file's bytes in pieces.
QList<QByteArray> resultadoCargasPieces(const LoadFileContent& content, const LoadFileSettings& settings,
                                        LoadFileLineCipher& cipher)
{
    QList<QByteArray> pieces{ResultadoCabeceraBytes(content, settings, cipher)};
    const QHash<int, QList<const LabelLoadLine*>> labels = labelsByLoad(content.labels);
    const QList<PendingLoadLine>& lines = content.lines;
    // Each round takes a run of neighbouring rows with the same load number: for loads 1, 1, 2 the
    // runs are rows 0 to 1, then row 2. Rows of one load must therefore stand together, or the
    // load would be written as several.
    for (qsizetype i = 0; i < lines.size();) {
        qsizetype j = i + 1;
        while (j < lines.size() && lines.at(j).NumCarga == lines.at(i).NumCarga)
            ++j;
        const auto bare = content.bareLabelHeaders.constFind(lines.at(i).NumCarga);
        pieces << ResultadoCargaBytes(lines.constData() + i, lines.constData() + j, labels.value(lines.at(i).NumCarga),
                                      settings, cipher, bare == content.bareLabelHeaders.cend() ? nullptr : &*bare);
        i = j;
    }
    return pieces;
}

} // namespace

QByteArray ResultadoCargasBytes(const LoadFileContent& content, const LoadFileSettings& settings,
                                LoadFileLineCipher& cipher)
{
    const QList<QByteArray> pieces = resultadoCargasPieces(content, settings, cipher);
    // The sizes are added up first so that the joined buffer is allocated once.
    qsizetype size = 0;
    for (const QByteArray& piece : pieces)
        size += piece.size();
    QByteArray bytes;
    bytes.reserve(size);
    for (const QByteArray& piece : pieces)
        bytes += piece;
    return bytes;
}

void GuardarResultadoCargas(const QString& path, const LoadFileContent& content, const LoadFileSettings& settings,
                            LoadFileLineCipher& cipher)
{
    // Written from the pieces as they stand: the whole file is not joined
    // into one buffer first.
    LoadFileWriter::saveBytes(path, resultadoCargasPieces(content, settings, cipher));
}

QByteArray ExchangeBlisterBytes(const ExchangeBlister& b, const QList<ExchangeLine>& lines,
                                const LoadFileSettings& settings, LoadFileLineCipher& cipher)
{
    // The cipher is used whatever settings.encipher says, unlike in the result writers.
    LoadFileWriter out(cipher, settings.lineKey);
    out.addRecord(QStringLiteral("R1"), {b.Refpaciente, b.Nombre, b.FPreparacion});
    // A line of this blister with SPD set gives both an R2 and an L2 record, while one without it
    // appears only among the labels. The doses go out with "-" because ";" separates fields.
    for (const ExchangeLine& l : lines) {
        if (l.Nblister == b.Nblister && l.SPD)
            out.addRecord(QStringLiteral("R2"),
                          {l.IDMedicamento, l.Medicamento, l.Descripcion,
                           QString(l.Dosis).replace(QLatin1Char(';'), QLatin1Char('-'))});
    }
    out.addRecord(QStringLiteral("L1"),
                  {b.Refpaciente, b.Nombre, b.Nblister, b.FPreparacion, b.FInicio, b.FFin, b.Farmacia, b.FarmaTelef,
                   b.Medico, b.Meditelef});
    for (const ExchangeLine& l : lines) {
        if (l.Nblister == b.Nblister)
            out.addRecord(QStringLiteral("L2"),
                          {l.IDMedicamento, l.Medicamento, l.Descripcion, l.posologia, flag(l.SPD)});
    }
    return out.bytes();
}

bool ExportarRecargaCifrada(const QList<ExchangeBlister>& blisters, const QList<ExchangeLine>& lines,
                            const QString& path, const LoadFileSettings& settings, LoadFileLineCipher& cipher)
{
    QByteArray bytes;
    // Every blister is given the whole list of lines and picks its own by Nblister. The blocks
    // follow one another, each opened by its own R1, which is what separates loads on reading.
    for (const ExchangeBlister& b : blisters)
        bytes += ExchangeBlisterBytes(b, lines, settings, cipher);
    LoadFileWriter::saveBytes(path, bytes);
    return true;
}

} // namespace qorv
