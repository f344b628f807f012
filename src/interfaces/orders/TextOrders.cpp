#include "interfaces/orders/TextOrders.h"

#include "base/Cp1252.h"
#include "interfaces/orders/OrderViews.h"
#include "interfaces/orders/TimeBands.h"

#include <QFile>
#include <QHash>
#include <QVarLengthArray>

#include <array>
#include <cstring>

namespace qorv {

using namespace orderviews;

namespace {

// A care-home record's fields are looked at in place; only those kept are
// copied.
template <typename View>
using Fields = QVarLengthArray<View, 40>;

template <typename View>
View fieldView(const Fields<View>& fields, int n)
{
    return n >= 1 && n <= fields.size() ? fields.at(n - 1) : View();
}

// The ";"-separated fields of a record, without a list made for each: one
// pass over the line (its fields are mostly a few characters long).
template <typename View>
void splitFields(View line, Fields<View>& fields)
{
    fields.clear();
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (unitAt(line, i) == u';') {
            fields.append(line.sliced(start, i - start));
            start = i + 1;
        }
    }
    fields.append(line.sliced(start));
}

template <typename View>
View firstField(View line)
{
    const qsizetype end = indexOfUnit(line, u';');
    return end < 0 ? line : line.first(end);
}

QList<QStringView> viewsOf(const QStringList& lines)
{
    return QList<QStringView>(lines.cbegin(), lines.cend());
}

// A field kept from line to line: consecutive order lines mostly repeat
// their patient's and drug's texts, which are then neither decoded nor
// copied again; `seen` is where the kept text stands in the file.
template <typename View>
struct Kept {
    View seen;
    bool set = false;
    bool changes(View now)
    {
        if (set && seen.size() == now.size()
            && (seen.data() == now.data()
                || std::memcmp(seen.data(), now.data(), size_t(now.size()) * sizeof(*now.data())) == 0))
            return false;
        seen = now;
        set = true;
        return true;
    }
};

template <typename View>
void keep(QString& field, Kept<View>& kept, View value)
{
    if (kept.changes(value))
        field = textOf(value);
}

// The texts a field held lately: an order comes round the same handful of
// medications, each decoded once and then shared.
template <typename View>
struct RecentTexts {
    QVarLengthArray<std::pair<View, QString>, 16> seen;
    const QString& textOf(View v)
    {
        for (const auto& e : seen)
            if (e.first.size() == v.size() && e.first == v)
                return e.second;
        if (seen.size() == seen.capacity())
            seen.remove(0);
        seen.append({v, orderviews::textOf(v)});
        return seen.last().second;
    }
};

template <typename View>
void keep(QString& field, Kept<View>& kept, RecentTexts<View>& recent, View value)
{
    if (kept.changes(value))
        field = recent.textOf(value);
}

QDate dateYmd(const QString& text, const char* what)
{
    const QDate d = text.size() == 8 ? fechaAaaammdd(text) : QDate();
    if (!d.isValid())
        throw OrderError(QStringLiteral("%1 '%2' no es una fecha aaaammdd").arg(QLatin1String(what), text));
    return d;
}

template <typename View>
int digitsField(View text, const char* what)
{
    bool ok = !text.isEmpty() && text.size() <= 9;
    int n = 0;
    for (qsizetype i = 0; ok && i < text.size(); ++i) {
        const char16_t c = unitAt(text, i);
        ok = c >= u'0' && c <= u'9';
        n = n * 10 + (c - u'0');
    }
    if (!ok)
        throw OrderError(QStringLiteral("%1 '%2' no es un número").arg(QLatin1String(what), textOf(text)));
    return n;
}

// The columns of a fixed-width order line that are read (the date ends at
// column 157).
constexpr int kFixedWidthColumns = 157;

// Columns counted from 1; past the end of the line the text is shorter.
template <typename View>
View columns(View line, int from, int to)
{
    return midView(line, from - 1, to - from + 1);
}

} // namespace

QByteArray leerBytesPedido(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw OrderError(QStringLiteral("no se puede leer el fichero de pedido: %1").arg(file.errorString()));
    if (file.size() > kMaxOrderFileBytes)
        throw OrderError(
            QStringLiteral("el fichero de pedido ocupa más de %1 bytes (%2)").arg(kMaxOrderFileBytes).arg(file.size()));
    return file.readAll();
}

QStringList leerLineasPedido(const QString& path)
{
    QStringList lines = fromCp1252(leerBytesPedido(path)).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // after the last line end
    return lines;
}

OrderText leerTextoPedido(const QString& path)
{
    return textoPedido(leerBytesPedido(path));
}

OrderText textoPedido(const QByteArray& bytes)
{
    OrderText out;
    out.bytes = bytes;
    const QByteArrayView all(out.bytes);
    for (qsizetype from = 0; from <= all.size();) {
        qsizetype end = all.indexOf('\n', from);
        if (end < 0)
            end = all.size();
        QByteArrayView line = all.sliced(from, end - from);
        if (line.endsWith('\r'))
            line.chop(1);
        out.lines.append(line);
        from = end + 1;
    }
    if (!out.lines.isEmpty() && out.lines.last().isEmpty())
        out.lines.removeLast(); // after the last line end
    return out;
}

namespace {

template <typename View>
bool isResiplus(const QList<View>& lines)
{
    if (lines.size() < 3)
        throw OrderError(QStringLiteral("no es un fichero de pedido de residencia: tiene menos de tres líneas"));
    auto is = [](View line, const char* record) { return isText(firstField(line), record); };
    return is(lines.at(0), "01") && is(lines.at(1), "03") && is(lines.at(2), "05") && is(lines.last(), "99");
}

// Begins as a care-home file (records 01, 03 and 05) but does not end with
// its closing record 99: a care-home file cut short.
template <typename View>
bool isCutResiplus(const QList<View>& lines)
{
    auto is = [](View line, const char* record) { return isText(firstField(line), record); };
    return lines.size() >= 3 && is(lines.at(0), "01") && is(lines.at(1), "03") && is(lines.at(2), "05")
        && !is(lines.last(), "99");
}

template <typename View>
int codigoCantidadComa(View quantity)
{
    if (indexOfUnit(quantity, u',') < 0)
        throw OrderError(QStringLiteral("la cantidad '%1' no tiene coma decimal").arg(textOf(quantity)));
    return codigoDeCantidadDecimal(quantity, u',');
}

template <typename View>
void readResiplus(const QList<View>& lines, OrderTables& t, const QString& bandText, const QDateTime& now,
                  const OrderProgress& progress, bool totals)
{
    t = OrderTables();
    const QList<TimeBand> bands = bandasDesdeTexto(
        bandText.isEmpty() ? QString::fromLatin1(kResiplusBandText) : bandText, QStringLiteral("Franja"));
    QString location, bandMode, patientName;
    // A home gives its takes at a handful of times: each is looked up once.
    QHash<QString, int> takeOfTime;
    // Each take goes to its load as it is read: the order's lines are not kept.
    LoadGenerator generator(t, now);
    if (!totals)
        generator.skipTotals();
    generator.expectLines(lines.size() * 4); // a dose record holds up to nine takes, mostly four
    OrderLine line;
    line.Order_ID = QStringLiteral("123");
    Kept<View> patientId, drugId, drugName, doctor, dateField, startField;
    RecentTexts<View> drugIds, drugNames;
    // Per pair: its time field as last seen, its "hh:mm" and its take.
    struct Pair {
        Kept<View> field;
        QString time;
        int take = -1; // -1: to be found again
    };
    std::array<Pair, 9> pairs;
    Fields<View> f;
    for (int i = 0; i < lines.size(); ++i) {
        if (progress)
            progress(i, int(lines.size()) - 1);
        splitFields(lines.at(i), f);
        const View record = fieldView(f, 1);
        try {
            if (isText(record, "01")) {
                location = textOf(fieldView(f, 3));
                bandMode = textOf(fieldView(f, 11));
                for (Pair& p : pairs)
                    p.take = -1; // the band mode may differ
            } else if (isText(record, "03")) {
                patientName = textOf(fieldView(f, 3)) + QLatin1Char(' ') + textOf(fieldView(f, 4));
            } else if (isText(record, "05")) {
                // What the record's takes share is set once on the one order
                // line, and made again only where it differs from the record
                // before; its dates only when a take has a quantity, as a
                // record without any is never checked.
                keep(line.PatientID, patientId, trimmedView(fieldView(f, 2)));
                keep(line.DrugID, drugId, drugIds, fieldView(f, 3));
                keep(line.Drug_Name, drugName, drugNames, fieldView(f, 4));
                if (doctor.changes(fieldView(f, 24))) {
                    line.DoctorName = textOf(doctor.seen);
                    line.Drug_Form = line.DoctorName;
                }
                if (line.PatientName.constData() != patientName.constData())
                    line.PatientName = patientName;
                if (line.PatientLocation.constData() != location.constData())
                    line.PatientLocation = location;
                bool datesRead = false;
                for (int k = 1; k <= 9; ++k) {
                    const View quantity = fieldView(f, 4 + 2 * k);
                    if (quantity.isEmpty())
                        continue;
                    // A home gives its takes at the same few times: the time
                    // text and take of each pair are made again only when its
                    // field differs from the record before.
                    Pair& pair = pairs[size_t(k - 1)];
                    if (pair.field.changes(fieldView(f, 3 + 2 * k)) || pair.time.isNull()) {
                        const View timeField = pair.field.seen;
                        pair.time = textOf(midView(timeField, 0, 2)) + QLatin1Char(':')
                            + textOf(midView(timeField, 2, 2));
                        pair.take = -1;
                    }
                    if (pair.take < 0) {
                        if (k <= 4 && bandMode != QLatin1String("1")) {
                            pair.take = k;
                        } else {
                            auto known = takeOfTime.constFind(pair.time);
                            if (known == takeOfTime.constEnd())
                                known = takeOfTime.insert(pair.time,
                                                          FranjaPorHora(pair.time, bands, QStringLiteral("Franja")));
                            pair.take = *known;
                        }
                    }
                    line.FRANJA = pair.take;
                    line.Quantity = codigoCantidadComa(quantity);
                    if (!datesRead) {
                        if (dateField.changes(fieldView(f, 27)))
                            line.Date = dateYmd(textOf(dateField.seen), "fecha (campo 27)");
                        if (startField.changes(fieldView(f, 25)))
                            line.FstarBlister = dateYmd(textOf(startField.seen), "inicio del blister (campo 25)");
                        datesRead = true;
                    }
                    // The time is lent to the order line for the take, not
                    // shared: each take changes it.
                    line.AdMinisterTime.swap(pair.time);
                    generator.add(line);
                    line.AdMinisterTime.swap(pair.time);
                }
            }
        } catch (const OrderError& e) {
            throw OrderError(QStringLiteral("línea %1: %2").arg(i + 1).arg(e.text()));
        }
    }
    generator.finish(progress);
}

template <typename View>
void readFixedWidth(const QList<View>& lines, OrderTables& t, const QDateTime& now, bool totals)
{
    t = OrderTables();
    LoadGenerator generator(t, now);
    if (!totals)
        generator.skipTotals();
    generator.expectLines(lines.size());
    // One order line serves the whole file: a column is made again only
    // where it differs from the line before. Columns nothing after the
    // reading uses (birth date, packet flags, command status 1, relation
    // number, advice texts) are not kept; the digit columns are checked.
    OrderLine line;
    Kept<View> head, name, patient, location, doctor, drugColumns, drug, date;
    RecentTexts<View> drugIds;
    // The times seen so far with their take: a file gives a handful.
    struct TimeSeen {
        View column;
        QString text;
        int take = 0;
    };
    QVarLengthArray<TimeSeen, 8> times;
    for (int i = 0; i < lines.size(); ++i) {
        const View s = lines.at(i);
        try {
            // A line that stops before the last column read is a file cut
            // short (a copy that did not end), not a column that is wrong.
            if (s.size() < kFixedWidthColumns)
                throw OrderError(
                    QStringLiteral("la línea está cortada: tiene %1 caracteres y una línea de pedido tiene %2; "
                                   "el fichero está incompleto")
                        .arg(s.size())
                        .arg(kFixedWidthColumns));
            // Columns 1 to 116 (patient, home, birth date, doctor) mostly
            // repeat the line before whole: then one comparison serves.
            if (head.changes(columns(s, 1, 116))) {
                keep(line.PatientName, name, columns(s, 1, 30));
                keep(line.PatientID, patient, columns(s, 31, 45));
                keep(line.PatientLocation, location, columns(s, 46, 75));
                keep(line.DoctorName, doctor, columns(s, 91, 116));
            }
            line.PatientUnidose = digitsField(columns(s, 117, 117), "indicador de unidosis (columna 117)");
            line.CommandStatus2 = digitsField(columns(s, 122, 123), "estado del pedido (columnas 122-123)");
            line.Quantity = digitsField(columns(s, 124, 126), "cantidad (columnas 124-126)");
            // Only 0 and the fraction digits have a meaning; 1, 4 and 9 would
            // silently drop a part of the dose.
            if (const int digit = line.Quantity % 10; digit == 1 || digit == 4 || digit == 9)
                throw OrderError(QStringLiteral("el código de cantidad '%1' no acaba en una cifra de fracción")
                                     .arg(textOf(columns(s, 124, 126))));
            // The identifier is padded with blanks to its columns.
            if (drugColumns.changes(columns(s, 127, 141)))
                keep(line.DrugID, drug, drugIds, trimmedView(drugColumns.seen));
            line.TabletUnitDose = digitsField(columns(s, 142, 142), "unidosis del comprimido (columna 142)");
            const View timeColumn = columns(s, 144, 151);
            TimeSeen* seen = nullptr;
            for (TimeSeen& known : times)
                if (known.column == timeColumn) {
                    seen = &known;
                    break;
                }
            if (!seen) {
                TimeSeen added{timeColumn, textOf(timeColumn), 0};
                added.take = FranjaFija(added.text);
                if (times.size() == times.capacity())
                    times.remove(0);
                times.append(added);
                seen = &times.last();
            }
            if (date.changes(columns(s, 152, 157))) {
                const View d = date.seen;
                line.Date = QDate(2000 + digitsField(midView(d, 0, 2), "año de la fecha (columnas 152-153)"),
                                  digitsField(midView(d, 2, 2), "mes de la fecha (columnas 154-155)"),
                                  digitsField(midView(d, 4, 2), "día de la fecha (columnas 156-157)"));
                if (!line.Date.isValid())
                    throw OrderError(QStringLiteral("'%1' no es una fecha aammdd").arg(textOf(d)));
            }
            line.FRANJA = seen->take;
            // The time is lent to the order line, not shared: the lines
            // mostly change it.
            line.AdMinisterTime.swap(seen->text);
            generator.add(line);
            line.AdMinisterTime.swap(seen->text);
        } catch (const OrderError& e) {
            throw OrderError(QStringLiteral("línea %1: %2").arg(i + 1).arg(e.text()));
        }
    }
    generator.finish();
}

} // namespace

bool EsFicheroResiplus(const QStringList& lines)
{
    return isResiplus(viewsOf(lines));
}

bool EsFicheroResiplus(const QList<QByteArrayView>& lines)
{
    return isResiplus(lines);
}

bool EsFicheroResiplusCortado(const QStringList& lines)
{
    return isCutResiplus(viewsOf(lines));
}

bool EsFicheroResiplusCortado(const QList<QByteArrayView>& lines)
{
    return isCutResiplus(lines);
}

QString TextoResiplusCortado()
{
    return QStringLiteral("el fichero de pedido de residencia está cortado: le falta el registro final 99 "
                          "(una copia que no terminó); no se ha leído nada");
}

bool EsFicheroResiplus(const QString& path)
{
    return EsFicheroResiplus(leerTextoPedido(path).lines);
}

QString CodigoCantidad(const QString& quantity)
{
    return QString::number(codigoCantidadComa(QStringView(quantity))).rightJustified(3, u'0');
}

void LeerPedidoResiplus(const QStringList& lines, OrderTables& t, const QString& bandText, const QDateTime& now,
                        const OrderProgress& progress)
{
    readResiplus(viewsOf(lines), t, bandText, now, progress, true);
}

void LeerPedidoResiplus(const QList<QByteArrayView>& lines, OrderTables& t, const QString& bandText,
                        const QDateTime& now, const OrderProgress& progress)
{
    readResiplus(lines, t, bandText, now, progress, false);
}

void LeerPedidoAnchoFijo(const QStringList& lines, OrderTables& t, const QDateTime& now)
{
    readFixedWidth(viewsOf(lines), t, now, true);
}

void LeerPedidoAnchoFijo(const QList<QByteArrayView>& lines, OrderTables& t, const QDateTime& now)
{
    readFixedWidth(lines, t, now, false);
}

} // namespace qorv
