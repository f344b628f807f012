#include "catalogue/CatalogueFiles.h"

#include "base/Cp1252.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "catalogue/MedicationStore.h"
#include "data/DoseSchedule.h"
#include "data/LoadPlanningTypes.h"
#include "data/SqliteStatement.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace qorv {

namespace {

// A line that stops the load.
struct StopLoad {
    QString reason;
};

QString lineRef(const QString& file, int line)
{
    return QFileInfo(file).fileName() + QStringLiteral(", ") + Lng(QStringLiteral("STR_LINEA"), QStringLiteral("línea"))
        + u' ' + QString::number(line);
}

QSqlQuery prepare(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DatabaseError(q.lastError().text());
    return q;
}

void exec(QSqlQuery& q)
{
    if (!q.exec())
        throw DatabaseError(q.lastError().text());
}

// At most this many fields of a line are read (the "M" layout's).
constexpr int kMaxFields = 16;

// A line's fields as views into it: only texts that must change are copied.
struct Fields {
    QStringView at[kMaxFields];
    int count = 0;
    // 1-based as in the files' layouts; null past the line's end.
    QStringView operator()(int n) const { return n - 1 < count ? at[n - 1] : QStringView(); }
};

// Cuts the line at each `sep` into at most `max` fields (each ending at the
// next separator).
Fields splitFields(QStringView line, QChar sep, int max = kMaxFields)
{
    Fields f;
    qsizetype from = 0;
    while (f.count < max) {
        const qsizetype at = line.indexOf(sep, from);
        f.at[f.count++] = line.sliced(from, (at < 0 ? line.size() : at) - from);
        if (at < 0)
            break;
        from = at + 1;
    }
    return f;
}

// Cuts at the first `count - 1` separators: the last field keeps the rest
// of the line, separators included.
Fields splitFirst(QStringView line, QChar sep, int count)
{
    Fields f = splitFields(line, sep, count - 1);
    if (f.count == count - 1) {
        const QStringView last = f.at[count - 2];
        const qsizetype end = last.data() - line.data() + last.size();
        if (end < line.size()) { // the cut field ended at a separator
            f.at[count - 1] = line.sliced(end + 1);
            f.count = count;
        }
    }
    return f;
}

// Whether the field is the one-letter text `c` (the flags' "0", "1", "2").
bool isChar(QStringView s, char16_t c)
{
    return s.size() == 1 && s.front() == c;
}

// The field without its double quotes (wherever they stand); `buffer` holds
// the text when there were any.
QStringView unquoted(QStringView s, QString& buffer)
{
    if (!s.contains(u'"'))
        return s;
    buffer = s.toString().remove(u'"');
    return buffer;
}

// The price as the file writes it: "." as decimal point, whatever the
// workstation's locale.
std::optional<double> price(QStringView text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QString shortest(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// The columns an "M" line can write, in the order of their names: a line
// with more than one text too wide for its column has always been refused
// naming the first of them in this order.
enum MColumn {
    kCapsula,
    kColor,
    kColorD,
    kColorI,
    kComprimido,
    kDefinido,
    kDescNoSPD,
    kDescripcion,
    kMedicamento,
    kNIdMedicamento,
    kPVP,
    kRanura,
    kSPD,
    kShape,
    kUnidades,
    kVolumen,
    kMColumns
};
const char* const kMColumnNames[kMColumns] = {
    "Capsula",     "Color",          "ColorD", "ColorI", "Comprimido", "Definido", "DescNoSPD", "Descripcion",
    "Medicamento", "NIdMedicamento", "PVP",    "Ranura", "SPD",        "Shape",    "Unidades",  "Volumen"};

// A value to store: Null, a whole number, a real or a text (a view into
// the decoded file, the line's own buffers or a literal).
struct MValue {
    enum Kind : quint8 { Null, Whole, Real, Text };
    Kind kind = Null;
    qint64 whole = 0;
    double real = 0;
    QStringView text;
};

// One "M" line made into the columns to store: which columns it writes (a
// line leaves the others as stored) and their values. One is filled again
// for every line; its texts are views that hold until the line is stored.
struct MLine {
    int code = 0;
    QStringView name, desc, priceText, unitsText, flag;
    double price = 0;
    quint32 present = 0; // bit n: column n is written
    MValue values[kMColumns];
    QString quoted[4]; // the stored fields 13 to 16 when they held quotes
    QString scratch; // the other fields' when they held quotes

    void setNull(MColumn c) { at(c).kind = MValue::Null; }
    void set(MColumn c, qint64 v)
    {
        MValue& m = at(c);
        m.kind = MValue::Whole;
        m.whole = v;
    }
    void set(MColumn c, bool v) { set(c, qint64(v ? 1 : 0)); }
    void set(MColumn c, double v)
    {
        MValue& m = at(c);
        m.kind = MValue::Real;
        m.real = v;
    }
    void set(MColumn c, QStringView v)
    {
        MValue& m = at(c);
        m.kind = MValue::Text;
        m.text = v;
    }

private:
    MValue& at(MColumn c)
    {
        present |= 1u << c;
        return values[c];
    }
};

void readMLine(const Fields& f, MLine& m)
{
    m.present = 0;
    bool ok = false;
    const QStringView codeText = f(2).trimmed();
    m.code = codeText.toInt(&ok, 10);
    if (!ok)
        throw StopLoad{Lng(QStringLiteral("ERR_FICHERO_CODIGO"), QStringLiteral("el código no es un número entero"))
                       + QStringLiteral(": \"") + codeText.toString() + u'"'};
    m.name = f(3).trimmed();
    m.desc = f(4).trimmed();
    m.priceText = f(5).trimmed();
    if (m.priceText.isEmpty())
        m.priceText = u"0";
    const auto p = price(m.priceText);
    if (!p)
        throw StopLoad{Lng(QStringLiteral("ERR_FICHERO_PRECIO"), QStringLiteral("el precio no es un número"))
                       + QStringLiteral(": \"") + m.priceText.toString() + u'"'};
    m.price = *p;
    m.unitsText = f(6).trimmed();
    if (m.unitsText.isEmpty())
        m.unitsText = u"0";
    m.flag = f(7).trimmed();

    m.set(kMedicamento, m.name);
    m.set(kDescripcion, m.desc);
    m.set(kPVP, m.price);
    if (!isChar(m.unitsText, u'0')) {
        const int units = m.unitsText.toInt(&ok, 10);
        if (!ok)
            throw DatabaseError(
                Lng(QStringLiteral("ERR_FICHERO_UNIDADES"), QStringLiteral("las unidades no son un número entero"))
                + QStringLiteral(": \"") + m.unitsText.toString() + u'"');
        m.set(kUnidades, qint64(units));
    }
    if (!m.flag.isEmpty()) {
        m.set(kSPD, isChar(m.flag, u'1'));
        m.set(kDefinido, true);
    }
    // Only "1" is "1" in capitals too.
    m.set(kComprimido, isChar(unquoted(f(8), m.scratch), u'1'));
    const bool capsule = isChar(unquoted(f(9), m.scratch), u'1');
    m.set(kCapsula, capsule);
    const int volumen = unquoted(f(10), m.scratch).toInt(&ok, 10);
    if (ok)
        m.set(kVolumen, qint64(volumen));
    QStringView shapeText = f(11);
    if (shapeText.contains(u'"') || shapeText.contains(u' ')) {
        m.scratch = shapeText.toString().remove(u'"').remove(u' ');
        shapeText = m.scratch;
    }
    const int shape = shapeText.toInt(&ok, 10);
    if (ok)
        m.set(kShape, qint64(shape));
    const QStringView score = unquoted(f(12), m.scratch);
    qint64 ranura = isChar(score, u'1') ? 1 : isChar(score, u'2') ? 2 : 0;
    if (capsule)
        ranura = 1;
    m.set(kRanura, ranura);
    m.set(kColor, unquoted(f(13), m.quoted[0]));
    const QStringView colorD = unquoted(f(14), m.quoted[1]);
    const QStringView colorI = unquoted(f(15), m.quoted[2]);
    m.set(kColorD, colorD.isEmpty() ? QStringView(u"clWhite") : colorD);
    m.set(kColorI, colorI.isEmpty() ? QStringView(u"clWhite") : colorI);
    const QStringView descNoSpd = unquoted(f(16), m.quoted[3]);
    if (!descNoSpd.isEmpty())
        m.set(kDescNoSPD, descNoSpd);
}

// Throws DatabaseError, naming the column, when a text is too wide for it.
void checkWidth(const QString& table, const SchemaColumn* column, QStringView text)
{
    if (column && text.size() > column->size)
        checkTextWidth(table, column, text.toString());
}

// The medication writes of one load: each column's width looked up once, a
// statement prepared once for each set of columns the lines write.
class MedicationWriter {
public:
    explicit MedicationWriter(QSqlDatabase db)
        : m_db(std::move(db))
    {
        const Schema& schema = Schema::builtIn(DatabaseKind::Main);
        for (int c = 0; c < kMColumns; ++c)
            m_width[c] = widthLimitedColumn(schema, m_table, QLatin1String(kMColumnNames[c]));
    }

    // Throws DatabaseError, naming the column, when a text is too wide.
    // Only texts go to this table's text columns.
    void checkWidths(const MLine& m) const
    {
        for (int c = 0; c < kMColumns; ++c)
            if ((m.present & (1u << c)) && m.values[c].kind == MValue::Text)
                checkWidth(m_table, m_width[c], m.values[c].text);
    }

    // False when there is no such medication to update.
    bool update(const MLine& m)
    {
        SqliteStatement& q = statement(m_updates, m.present, [&](const QStringList& cols) {
            QStringList sets;
            for (const QString& c : cols)
                sets << c + QStringLiteral(" = ?");
            return QStringLiteral("UPDATE Medicamento SET ") + sets.join(QStringLiteral(", "))
                + QStringLiteral(" WHERE idMedicamento = ?");
        });
        const int n = bindValues(q, m, 0);
        q.bind(n, m.code);
        return q.exec() > 0;
    }

    void insert(const MLine& m)
    {
        SqliteStatement& q = statement(m_inserts, m.present, [](const QStringList& cols) {
            return QStringLiteral("INSERT INTO Medicamento (idMedicamento, ") + cols.join(QStringLiteral(", "))
                + QStringLiteral(") VALUES (?") + QStringLiteral(", ?").repeated(int(cols.size())) + u')';
        });
        q.bind(0, m.code);
        bindValues(q, m, 1);
        q.exec();
    }

private:
    template <class MakeSql>
    SqliteStatement& statement(std::unordered_map<quint32, SqliteStatement>& cache, quint32 present,
                               const MakeSql& makeSql)
    {
        auto it = cache.find(present);
        if (it == cache.end()) {
            QStringList cols;
            for (int c = 0; c < kMColumns; ++c)
                if (present & (1u << c))
                    cols << quotedSqlName(QLatin1String(kMColumnNames[c]));
            it = cache.emplace(present, SqliteStatement(m_db, makeSql(cols))).first;
        }
        return it->second;
    }

    // Binds the line's columns from position `first`; returns the next one.
    static int bindValues(SqliteStatement& q, const MLine& m, int first)
    {
        int i = first;
        for (int c = 0; c < kMColumns; ++c) {
            if (!(m.present & (1u << c)))
                continue;
            const MValue& v = m.values[c];
            switch (v.kind) {
            case MValue::Null:
                q.bindNull(i);
                break;
            case MValue::Whole:
                q.bind(i, v.whole);
                break;
            case MValue::Real:
                q.bind(i, v.real);
                break;
            case MValue::Text:
                q.bind(i, v.text);
                break;
            }
            ++i;
        }
        return i;
    }

    QSqlDatabase m_db;
    const QString m_table = QStringLiteral("Medicamento");
    const SchemaColumn* m_width[kMColumns] = {};
    std::unordered_map<quint32, SqliteStatement> m_updates, m_inserts;
};

// A file of which not one line could be taken (an empty download, a web
// server's error page) is no catalogue: loading it would empty a table or
// report a load that did not happen.
QString noValidLine(const QString& file)
{
    return QFileInfo(file).fileName() + QStringLiteral(": ")
        + Lng(QStringLiteral("ERR_FICHERO_SIN_LINEAS"), QStringLiteral("EL FICHERO NO TIENE NINGUNA LÍNEA VÁLIDA"));
}

// A barcode record: a separator, and after it a product code (digits, and
// the hyphens of a U.S. code).
bool isBarcodeRecord(QStringView line, QChar sep)
{
    const QStringView key = splitFields(line, sep, 2)(2).trimmed();
    if (key.isNull())
        return false;
    bool digit = false;
    for (const QChar c : key) {
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c != u'-')
            return false;
    }
    return digit;
}

CatalogueLoadReport stopped(CatalogueLoadReport r, const QString& error)
{
    r.outcome = CatalogueLoadReport::Outcome::Failed;
    r.error = error;
    LogWrite(QStringLiteral(": LOAD: ") + error);
    return r;
}

} // namespace

QString CatalogueLoadReport::summary() const
{
    switch (outcome) {
    case Outcome::FileMissing:
        return Lng(QStringLiteral("ERR_FICHERO_NO_EXISTE"), QStringLiteral("EL FICHERO NO EXISTE"));
    case Outcome::Failed:
        return Lng(QStringLiteral("ERR_CARGA_FICHERO"), QStringLiteral("CARGA INTERRUMPIDA, NO SE HA GUARDADO NADA"))
            + u'\n' + error;
    case Outcome::NothingToLoad:
        return {};
    case Outcome::Loaded:
        break;
    }
    QString s = Lng(QStringLiteral("MSG_CARGA_FICHERO_FIN"), QStringLiteral("CARGA FINALIZADA")) + u'\n';
    if (barcodeRows > 0
        || (added == 0 && updated == 0 && gtinsAdded == 0 && unchanged == 0 && dropped.isEmpty() && gtinsPresent == 0))
        s += Lng(QStringLiteral("STR_CARGA_CODIGOS"), QStringLiteral("Códigos cargados: "))
            + QString::number(barcodeRows);
    else
        s += Lng(QStringLiteral("STR_CARGA_NUEVOS"), QStringLiteral("Medicamentos nuevos: ")) + QString::number(added)
            + u'\n' + Lng(QStringLiteral("STR_CARGA_CAMBIADOS"), QStringLiteral("Medicamentos actualizados: "))
            + QString::number(updated) + u'\n'
            + Lng(QStringLiteral("STR_CARGA_GTIN"), QStringLiteral("Códigos GTIN nuevos: "))
            + QString::number(gtinsAdded);
    if (!dropped.isEmpty())
        s += u'\n' + Lng(QStringLiteral("STR_CARGA_DESCARTADAS"), QStringLiteral("Líneas descartadas: "))
            + QString::number(dropped.size()) + u'\n' + dropped.mid(0, 20).join(u'\n');
    return s;
}

namespace {

// The file's text decoded once, and its lines as views into it.
bool readCatalogueText(const QString& file, QString& text, QList<QStringView>& lines, QString* error)
{
    lines.clear();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QFileInfo(file).fileName() + QStringLiteral(": ") + f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = QFileInfo(file).fileName() + QStringLiteral(": ") + f.errorString();
        return false;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        text = dec.decode(bytes.mid(2));
    } else {
        text = fromCp1252(bytes);
    }
    const QStringView all(text);
    qsizetype start = 0;
    const qsizetype n = all.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = all.at(i);
        if (c == u'\n' || c == u'\r') {
            lines << all.mid(start, i - start);
            if (c == u'\r' && i + 1 < n && all.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines << all.mid(start);
    return true;
}

} // namespace

bool ReadCatalogueLines(const QString& file, QStringList& lines, QString* error)
{
    lines.clear();
    QString text;
    QList<QStringView> views;
    if (!readCatalogueText(file, text, views, error))
        return false;
    lines.reserve(views.size());
    for (const QStringView line : views)
        lines << line.toString();
    return true;
}

CatalogueLoadReport LoadMedicationFile(QSqlDatabase db, const QString& file, const MedicationFileOptions& options,
                                       const CatalogueLoadProgress& progress)
{
    CatalogueLoadReport r;
    if (!QFileInfo::exists(file)) {
        r.outcome = CatalogueLoadReport::Outcome::FileMissing;
        return r;
    }
    QString text;
    QList<QStringView> lines;
    QString readError;
    if (!readCatalogueText(file, text, lines, &readError))
        return stopped(r, readError);
    r.lines = int(lines.size());

    int lineNo = 0;
    try {
        Transaction t(db);
        MedicationWriter writer(db);
        QSqlQuery findMed = prepare(
            db,
            QStringLiteral(
                "SELECT Medicamento, Descripcion, PVP, Unidades, SPD FROM Medicamento WHERE idMedicamento = ?"));
        // A pack code is added unless its pair is there: one statement, and
        // whether it added the row tells which.
        SqliteStatement addGtin(
            db,
            QStringLiteral("INSERT INTO MediCodbar (idMedicamento, gtin) SELECT ?1, ?2 "
                           "WHERE NOT EXISTS (SELECT 1 FROM MediCodbar WHERE idMedicamento = ?1 AND gtin = ?2)"));
        const QString codbarTable = QStringLiteral("MediCodbar");
        const SchemaColumn* gtinWidth = widthLimitedColumn(Schema::builtIn(DatabaseKind::Main), codbarTable,
                                                           QStringLiteral("gtin"));
        MLine m;
        for (const QStringView line : lines) {
            ++lineNo;
            if (progress)
                progress(lineNo, r.lines);
            const QChar kind = line.isEmpty() ? QChar() : line.at(0);
            if (kind == u'G') {
                const Fields f = splitFields(line, u';', 3);
                bool ok = false;
                const QStringView codeText = f(2).trimmed();
                const int code = codeText.toInt(&ok, 10);
                if (!ok)
                    throw StopLoad{
                        Lng(QStringLiteral("ERR_FICHERO_CODIGO"), QStringLiteral("el código no es un número entero"))
                        + QStringLiteral(": \"") + codeText.toString() + u'"'};
                const QStringView gtin = f(3).trimmed();
                checkWidth(codbarTable, gtinWidth, gtin);
                addGtin.bind(0, code);
                addGtin.bind(1, gtin);
                if (addGtin.exec() > 0)
                    ++r.gtinsAdded;
                else
                    ++r.gtinsPresent;
                continue;
            }
            if (kind != u'M') {
                ++r.ignored;
                continue;
            }
            try {
                readMLine(splitFields(line, u';'), m);
            } catch (const DatabaseError& e) {
                r.dropped << Lng(QStringLiteral("STR_LINEA"), QStringLiteral("línea")) + u' ' + QString::number(lineNo)
                        + QStringLiteral(": ") + e.text();
                continue;
            }
            if (!options.keepNIdMedicamento)
                m.setNull(kNIdMedicamento);

            // Whether the medication is there is asked first only to skip an
            // unchanged one; otherwise the update itself tells.
            std::optional<bool> exists;
            if (options.skipUnchanged) {
                findMed.bindValue(0, m.code);
                exec(findMed);
                exists = findMed.next();
                if (*exists) {
                    const QVariant pvp = findMed.value(2);
                    const QString storedPrice = pvp.isNull() ? QString() : shortest(pvp.toDouble());
                    const QString storedSpd = findMed.value(4).toInt() != 0 ? QStringLiteral("1") : QStringLiteral("0");
                    if (findMed.value(0).toString() == m.name && findMed.value(1).toString() == m.desc
                        && storedPrice == shortest(m.price) && findMed.value(3).toString() == m.unitsText
                        && storedSpd == m.flag) {
                        findMed.finish();
                        ++r.unchanged;
                        continue;
                    }
                }
                findMed.finish();
            }
            try {
                writer.checkWidths(m);
                if (exists.value_or(true) && writer.update(m)) {
                    ++r.updated;
                } else {
                    writer.insert(m);
                    ++r.added;
                }
            } catch (const DatabaseError& e) {
                r.dropped << Lng(QStringLiteral("STR_LINEA"), QStringLiteral("línea")) + u' ' + QString::number(lineNo)
                        + QStringLiteral(": ") + e.text();
            }
        }
        if (r.added + r.updated + r.unchanged + r.gtinsAdded + r.gtinsPresent == 0)
            return stopped(r, noValidLine(file));
        t.commit();
    } catch (const StopLoad& s) {
        return stopped(r, lineRef(file, lineNo) + QStringLiteral(": ") + s.reason);
    } catch (const DatabaseError& e) {
        return stopped(r, lineRef(file, lineNo) + QStringLiteral(": ") + e.text());
    }
    r.outcome = CatalogueLoadReport::Outcome::Loaded;
    LogWrite(QStringLiteral(": LOAD: ") + QFileInfo(file).fileName()
             + QStringLiteral(": %1 added, %2 changed, %3 unchanged, "
                              "%4 codes added, %5 lines dropped")
                   .arg(r.added)
                   .arg(r.updated)
                   .arg(r.unchanged)
                   .arg(r.gtinsAdded)
                   .arg(r.dropped.size()));
    return r;
}

CatalogueLoadReport LoadBarcodeFile(QSqlDatabase db, int country, const QString& file,
                                    const CatalogueLoadProgress& progress)
{
    CatalogueLoadReport r;
    const QString table = MedicationStore::barcodeTable(country);
    if (table.isEmpty())
        return r;
    QChar sep = u';';
    QStringList columns;
    int splitCount = 0; // fields cut from the line, the last one keeping the rest
    switch (country) {
    case 0:
        columns = {QStringLiteral("cn"), QStringLiteral("vmp"), QStringLiteral("vmpp")};
        splitCount = 5; // the rest after the fourth field is not stored
        break;
    case 3:
        columns = {QStringLiteral("gtin"), QStringLiteral("appid"), QStringLiteral("apid"), QStringLiteral("vppid"),
                   QStringLiteral("vpid")};
        splitCount = 6;
        break;
    default:
        sep = u'|';
        columns = {QStringLiteral("ndc"),           QStringLiteral("Nombre"), QStringLiteral("pa"),
                   QStringLiteral("panum"),         QStringLiteral("paunid"), QStringLiteral("ndc_s_labeler"),
                   QStringLiteral("ndc_s_product"), QStringLiteral("ndcid")};
        splitCount = 9;
        break;
    }
    if (!QFileInfo::exists(file)) {
        r.outcome = CatalogueLoadReport::Outcome::FileMissing;
        return r;
    }
    // The whole file is read before the table is touched.
    QString text;
    QList<QStringView> lines;
    QString readError;
    if (!readCatalogueText(file, text, lines, &readError))
        return stopped(r, readError);
    r.lines = int(lines.size());
    if (std::none_of(lines.cbegin(), lines.cend(), [&](QStringView line) { return isBarcodeRecord(line, sep); }))
        return stopped(r, noValidLine(file));

    int lineNo = 0;
    try {
        Transaction t(db);
        QSqlQuery del = prepare(db, QStringLiteral("DELETE FROM ") + table);
        exec(del);
        QStringList quoted;
        for (const QString& c : columns)
            quoted << quotedSqlName(c);
        SqliteStatement ins(db,
                            QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (")
                                + quoted.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (?")
                                + QStringLiteral(", ?").repeated(int(columns.size()) - 1) + u')');
        // Each column's width looked up once; a row with more than one text
        // too wide has always been refused naming the first column by name.
        const Schema& schema = Schema::builtIn(DatabaseKind::Main);
        std::vector<std::pair<int, const SchemaColumn*>> widths;
        for (int i = 0; i < columns.size(); ++i)
            widths.emplace_back(i, widthLimitedColumn(schema, table, columns.at(i)));
        std::sort(widths.begin(), widths.end(),
                  [&](const auto& a, const auto& b) { return columns.at(a.first) < columns.at(b.first); });
        for (const QStringView line : lines) {
            ++lineNo;
            if (progress)
                progress(lineNo, r.lines);
            const Fields f = splitFirst(line, sep, splitCount);
            for (const auto& [i, width] : widths)
                checkWidth(table, width, f(i + 2));
            for (int i = 0; i < columns.size(); ++i)
                ins.bind(i, f(i + 2));
            ins.exec();
            ++r.barcodeRows;
        }
        t.commit();
    } catch (const DatabaseError& e) {
        return stopped(r, lineRef(file, lineNo) + QStringLiteral(": ") + e.text());
    }
    r.outcome = CatalogueLoadReport::Outcome::Loaded;
    LogWrite(QStringLiteral(": LOAD: ") + table + QStringLiteral(": %1 rows from ").arg(r.barcodeRows)
             + QFileInfo(file).fileName());
    return r;
}

CatalogueLoadReport LoadCatalogueFile(QSqlDatabase db, int country, const QString& file,
                                      const CatalogueLoadProgress& progress)
{
    if (country == kFicheroMedicamentos)
        return LoadMedicationFile(db, file, {}, progress);
    return LoadBarcodeFile(db, country, file, progress);
}

bool CargaMedicametosFromFile(const QString& afile)
{
    MedicationFileOptions o;
    o.skipUnchanged = true;
    o.keepNIdMedicamento = true;
    return LoadMedicationFile(threadDatabase(DatabaseKind::Main), afile, o).ok();
}

QString Get_medi_descripcion(int idmedicamento)
{
    const auto m = MedicationStore().find(idmedicamento);
    if (!m)
        return {};
    return DescripcionMedicamento(m->planMedication(), true, LoadSettings::fromPreferences()).corta;
}

} // namespace qorv
