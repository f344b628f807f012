#include "catalogue/CatalogueFiles.h"

#include "base/Cp1252.h"
#include "base/Language.h"
#include "base/Log.h"
#include "catalogue/MedicationStore.h"
#include "base/db/Database.h"
#include "data/DoseSchedule.h"
#include "data/LoadPlanningTypes.h"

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

// A line's fields are views into it: only the texts stored are copied.
using Fields = QList<QStringView>;

QStringView field(const Fields& f, int n) // 1-based as in the file's layout
{
    return n - 1 < f.size() ? f.at(n - 1) : QStringView();
}

QString unquoted(QStringView s)
{
    return s.toString().remove(u'"');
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

// Splits at the first `count - 1` separators; the last field keeps the rest
// of the line, separators included.
QStringList splitFirst(const QString& line, QChar sep, int count)
{
    QStringList out;
    int from = 0;
    for (int i = 0; i < count - 1; ++i) {
        const int at = line.indexOf(sep, from);
        if (at < 0) {
            out << line.mid(from);
            from = -1;
            break;
        }
        out << line.mid(from, at - from);
        from = at + 1;
    }
    if (from >= 0)
        out << line.mid(from);
    while (out.size() < count)
        out << QString();
    return out;
}

// The columns an "M" line can write, in the order of their names: a line
// with more than one text too wide for its column has always been refused
// naming the first of them in this order.
enum MColumn {
    kCapsula, kColor, kColorD, kColorI, kComprimido, kDefinido, kDescNoSPD, kDescripcion, kMedicamento,
    kNIdMedicamento, kPVP, kRanura, kSPD, kShape, kUnidades, kVolumen, kMColumns
};
const char* const kMColumnNames[kMColumns] = {
    "Capsula", "Color", "ColorD", "ColorI", "Comprimido", "Definido", "DescNoSPD", "Descripcion", "Medicamento",
    "NIdMedicamento", "PVP", "Ranura", "SPD", "Shape", "Unidades", "Volumen"};

// One "M" line made into the columns to store: which columns it writes (a
// line leaves the others as stored) and their values.
struct MLine {
    int code = 0;
    QString name, desc, priceText, unitsText, flag;
    double price = 0;
    quint32 present = 0; // bit n: column n is written
    QVariant values[kMColumns];

    void set(MColumn c, QVariant v)
    {
        values[c] = std::move(v);
        present |= 1u << c;
    }
};

MLine readMLine(const Fields& f)
{
    MLine m;
    bool ok = false;
    const QStringView codeText = field(f, 2).trimmed();
    m.code = codeText.toInt(&ok, 10);
    if (!ok)
        throw StopLoad{Lng(QStringLiteral("ERR_FICHERO_CODIGO"), QStringLiteral("el código no es un número entero"))
                       + QStringLiteral(": \"") + codeText.toString() + u'"'};
    m.name = field(f, 3).trimmed().toString();
    m.desc = field(f, 4).trimmed().toString();
    m.priceText = field(f, 5).trimmed().toString();
    if (m.priceText.isEmpty())
        m.priceText = QStringLiteral("0");
    const auto p = price(m.priceText);
    if (!p)
        throw StopLoad{Lng(QStringLiteral("ERR_FICHERO_PRECIO"), QStringLiteral("el precio no es un número"))
                       + QStringLiteral(": \"") + m.priceText + u'"'};
    m.price = *p;
    m.priceText = shortest(*p);
    m.unitsText = field(f, 6).trimmed().toString();
    if (m.unitsText.isEmpty())
        m.unitsText = QStringLiteral("0");
    m.flag = field(f, 7).trimmed().toString();

    m.set(kMedicamento, m.name);
    m.set(kDescripcion, m.desc);
    m.set(kPVP, m.price);
    if (m.unitsText != QLatin1String("0")) {
        const int units = m.unitsText.toInt(&ok, 10);
        if (!ok)
            throw DatabaseError(Lng(QStringLiteral("ERR_FICHERO_UNIDADES"), QStringLiteral("las unidades no son un número entero"))
                                + QStringLiteral(": \"") + m.unitsText + u'"');
        m.set(kUnidades, units);
    }
    if (!m.flag.isEmpty()) {
        m.set(kSPD, m.flag == QLatin1String("1"));
        m.set(kDefinido, true);
    }
    const QString tablet = unquoted(field(f, 8));
    const QString capsule = unquoted(field(f, 9));
    m.set(kComprimido, tablet.toUpper() == QLatin1String("1"));
    m.set(kCapsula, capsule.toUpper() == QLatin1String("1"));
    const int volumen = unquoted(field(f, 10)).toInt(&ok, 10);
    if (ok)
        m.set(kVolumen, volumen);
    const int shape = unquoted(field(f, 11)).remove(u' ').toInt(&ok, 10);
    if (ok)
        m.set(kShape, shape);
    const QString score = unquoted(field(f, 12));
    int ranura = score == QLatin1String("1") ? 1 : score == QLatin1String("2") ? 2 : 0;
    if (capsule == QLatin1String("1"))
        ranura = 1;
    m.set(kRanura, ranura);
    m.set(kColor, unquoted(field(f, 13)));
    const QString colorD = unquoted(field(f, 14));
    const QString colorI = unquoted(field(f, 15));
    m.set(kColorD, colorD.isEmpty() ? QStringLiteral("clWhite") : colorD);
    m.set(kColorI, colorI.isEmpty() ? QStringLiteral("clWhite") : colorI);
    const QString descNoSpd = unquoted(field(f, 16));
    if (!descNoSpd.isEmpty())
        m.set(kDescNoSPD, descNoSpd);
    return m;
}

// The medication writes of one load: each column's width looked up once, a
// statement prepared once for each set of columns the lines write.
class MedicationWriter {
public:
    explicit MedicationWriter(QSqlDatabase db) : m_db(std::move(db))
    {
        const Schema& schema = Schema::builtIn(DatabaseKind::Main);
        for (int c = 0; c < kMColumns; ++c)
            m_width[c] = widthLimitedColumn(schema, m_table, QLatin1String(kMColumnNames[c]));
    }

    // Throws DatabaseError, naming the column, when a text is too wide.
    void checkWidths(const MLine& m) const
    {
        for (int c = 0; c < kMColumns; ++c)
            if (m.present & (1u << c))
                checkTextWidth(m_table, m_width[c], m.values[c]);
    }

    // False when there is no such medication to update.
    bool update(const MLine& m)
    {
        QSqlQuery& q = statement(m_updates, m.present, [&](const QStringList& cols) {
            QStringList sets;
            for (const QString& c : cols)
                sets << c + QStringLiteral(" = ?");
            return QStringLiteral("UPDATE Medicamento SET ") + sets.join(QStringLiteral(", "))
                + QStringLiteral(" WHERE idMedicamento = ?");
        });
        const int n = bindValues(q, m, 0);
        q.bindValue(n, m.code);
        exec(q);
        return q.numRowsAffected() > 0;
    }

    void insert(const MLine& m)
    {
        QSqlQuery& q = statement(m_inserts, m.present, [](const QStringList& cols) {
            return QStringLiteral("INSERT INTO Medicamento (idMedicamento, ") + cols.join(QStringLiteral(", "))
                + QStringLiteral(") VALUES (?") + QStringLiteral(", ?").repeated(int(cols.size())) + u')';
        });
        q.bindValue(0, m.code);
        bindValues(q, m, 1);
        exec(q);
    }

private:
    template <class MakeSql>
    QSqlQuery& statement(QHash<quint32, QSqlQuery>& cache, quint32 present, const MakeSql& makeSql)
    {
        auto it = cache.find(present);
        if (it == cache.end()) {
            QStringList cols;
            for (int c = 0; c < kMColumns; ++c)
                if (present & (1u << c))
                    cols << quotedSqlName(QLatin1String(kMColumnNames[c]));
            it = cache.insert(present, prepare(m_db, makeSql(cols)));
        }
        return *it;
    }

    // Binds the line's columns from position `first`; returns the next one.
    static int bindValues(QSqlQuery& q, const MLine& m, int first)
    {
        int i = first;
        for (int c = 0; c < kMColumns; ++c)
            if (m.present & (1u << c))
                q.bindValue(i++, dbValue(m.values[c]));
        return i;
    }

    QSqlDatabase m_db;
    const QString m_table = QStringLiteral("Medicamento");
    const SchemaColumn* m_width[kMColumns] = {};
    QHash<quint32, QSqlQuery> m_updates, m_inserts;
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
bool isBarcodeRecord(const QStringList& fields)
{
    if (fields.size() < 2)
        return false;
    const QString key = fields.at(1).trimmed();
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
        return Lng(QStringLiteral("ERR_CARGA_FICHERO"), QStringLiteral("CARGA INTERRUMPIDA, NO SE HA GUARDADO NADA")) + u'\n'
            + error;
    case Outcome::NothingToLoad:
        return {};
    case Outcome::Loaded:
        break;
    }
    QString s = Lng(QStringLiteral("MSG_CARGA_FICHERO_FIN"), QStringLiteral("CARGA FINALIZADA")) + u'\n';
    if (barcodeRows > 0 || (added == 0 && updated == 0 && gtinsAdded == 0 && unchanged == 0 && dropped.isEmpty()
                            && gtinsPresent == 0))
        s += Lng(QStringLiteral("STR_CARGA_CODIGOS"), QStringLiteral("Códigos cargados: ")) + QString::number(barcodeRows);
    else
        s += Lng(QStringLiteral("STR_CARGA_NUEVOS"), QStringLiteral("Medicamentos nuevos: ")) + QString::number(added)
            + u'\n' + Lng(QStringLiteral("STR_CARGA_CAMBIADOS"), QStringLiteral("Medicamentos actualizados: "))
            + QString::number(updated) + u'\n'
            + Lng(QStringLiteral("STR_CARGA_GTIN"), QStringLiteral("Códigos GTIN nuevos: ")) + QString::number(gtinsAdded);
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
        QSqlQuery findMed = prepare(db, QStringLiteral(
            "SELECT Medicamento, Descripcion, PVP, Unidades, SPD FROM Medicamento WHERE idMedicamento = ?"));
        // A pack code is added unless its pair is there: one statement, and
        // whether it added the row tells which.
        QSqlQuery addGtin = prepare(db, QStringLiteral(
            "INSERT INTO MediCodbar (idMedicamento, gtin) SELECT ?, ? "
            "WHERE NOT EXISTS (SELECT 1 FROM MediCodbar WHERE idMedicamento = ? AND gtin = ?)"));
        const QString codbarTable = QStringLiteral("MediCodbar");
        const SchemaColumn* gtinWidth =
            widthLimitedColumn(Schema::builtIn(DatabaseKind::Main), codbarTable, QStringLiteral("gtin"));
        for (const QStringView line : lines) {
            ++lineNo;
            if (progress)
                progress(lineNo, r.lines);
            const QChar kind = line.isEmpty() ? QChar() : line.at(0);
            if (kind == u'G') {
                const Fields f = line.split(u';');
                bool ok = false;
                const QStringView codeText = field(f, 2).trimmed();
                const int code = codeText.toInt(&ok, 10);
                if (!ok)
                    throw StopLoad{Lng(QStringLiteral("ERR_FICHERO_CODIGO"), QStringLiteral("el código no es un número entero"))
                                   + QStringLiteral(": \"") + codeText.toString() + u'"'};
                const QVariant gtin = field(f, 3).trimmed().toString();
                checkTextWidth(codbarTable, gtinWidth, gtin);
                addGtin.bindValue(0, code);
                addGtin.bindValue(1, gtin);
                addGtin.bindValue(2, code);
                addGtin.bindValue(3, gtin);
                exec(addGtin);
                if (addGtin.numRowsAffected() > 0)
                    ++r.gtinsAdded;
                else
                    ++r.gtinsPresent;
                continue;
            }
            if (kind != u'M') {
                ++r.ignored;
                continue;
            }
            MLine m;
            try {
                m = readMLine(line.split(u';'));
            } catch (const DatabaseError& e) {
                r.dropped << Lng(QStringLiteral("STR_LINEA"), QStringLiteral("línea")) + u' ' + QString::number(lineNo)
                        + QStringLiteral(": ") + e.text();
                continue;
            }
            if (!options.keepNIdMedicamento)
                m.set(kNIdMedicamento, QVariant());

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
                        && storedPrice == m.priceText && findMed.value(3).toString() == m.unitsText && storedSpd == m.flag) {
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
    LogWrite(QStringLiteral(": LOAD: ") + QFileInfo(file).fileName() + QStringLiteral(": %1 added, %2 changed, %3 unchanged, "
                                                                                       "%4 codes added, %5 lines dropped")
                                                                            .arg(r.added)
                                                                            .arg(r.updated)
                                                                            .arg(r.unchanged)
                                                                            .arg(r.gtinsAdded)
                                                                            .arg(r.dropped.size()));
    return r;
}

CatalogueLoadReport LoadBarcodeFile(QSqlDatabase db, int country, const QString& file, const CatalogueLoadProgress& progress)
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
        columns = {QStringLiteral("ndc"), QStringLiteral("Nombre"), QStringLiteral("pa"), QStringLiteral("panum"),
                   QStringLiteral("paunid"), QStringLiteral("ndc_s_labeler"), QStringLiteral("ndc_s_product"),
                   QStringLiteral("ndcid")};
        splitCount = 9;
        break;
    }
    if (!QFileInfo::exists(file)) {
        r.outcome = CatalogueLoadReport::Outcome::FileMissing;
        return r;
    }
    // The whole file is read before the table is touched.
    QStringList lines;
    QString readError;
    if (!ReadCatalogueLines(file, lines, &readError))
        return stopped(r, readError);
    r.lines = int(lines.size());
    if (std::none_of(lines.cbegin(), lines.cend(), [&](const QString& line) {
            return isBarcodeRecord(line.split(sep));
        }))
        return stopped(r, noValidLine(file));

    int lineNo = 0;
    try {
        Transaction t(db);
        QSqlQuery del = prepare(db, QStringLiteral("DELETE FROM ") + table);
        exec(del);
        QStringList quoted;
        for (const QString& c : columns)
            quoted << quotedSqlName(c);
        QSqlQuery ins = prepare(db, QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + quoted.join(QStringLiteral(", "))
                                        + QStringLiteral(") VALUES (?") + QStringLiteral(", ?").repeated(int(columns.size()) - 1)
                                        + u')');
        for (const QString& line : lines) {
            ++lineNo;
            if (progress)
                progress(lineNo, r.lines);
            const QStringList f = splitFirst(line, sep, splitCount);
            QVariantMap values;
            for (int i = 0; i < columns.size(); ++i)
                values.insert(columns.at(i), f.value(i + 1));
            checkTextWidths(DatabaseKind::Main, table, values);
            for (int i = 0; i < columns.size(); ++i)
                ins.bindValue(i, values.value(columns.at(i)));
            exec(ins);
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
