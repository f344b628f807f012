#include "interfaces/orders/TextOrders.h"

#include "base/Cp1252.h"
#include "interfaces/orders/TimeBands.h"

#include <QFile>
#include <QHash>
#include <QVarLengthArray>

#include <array>

namespace qorv {

namespace {

// A care-home record's fields are looked at in place; only those kept are
// copied.
using Fields = QVarLengthArray<QStringView, 40>;

QStringView fieldView(const Fields& fields, int n)
{
    return n >= 1 && n <= fields.size() ? fields.at(n - 1) : QStringView();
}

// The ";"-separated fields of a record, without a list made for each.
void splitFields(QStringView line, Fields& fields)
{
    fields.clear();
    for (;;) {
        const qsizetype at = line.indexOf(u';');
        if (at < 0) {
            fields.append(line);
            return;
        }
        fields.append(line.first(at));
        line = line.sliced(at + 1);
    }
}

QStringView firstField(QStringView line)
{
    const qsizetype end = line.indexOf(u';');
    return end < 0 ? line : line.first(end);
}

QList<QStringView> viewsOf(const QStringList& lines)
{
    return QList<QStringView>(lines.cbegin(), lines.cend());
}

// Sets `field` to `value` unless it holds that text already: consecutive
// order lines mostly repeat their patient's and drug's texts, which then
// stay shared instead of copied for every line.
void keep(QString& field, QStringView value)
{
    if (QStringView(field) != value)
        field = value.toString();
}

QDate dateYmd(const QString& text, const char* what)
{
    const QDate d = text.size() == 8 ? fechaAaaammdd(text) : QDate();
    if (!d.isValid())
        throw OrderError(QStringLiteral("%1 '%2' no es una fecha aaaammdd").arg(QLatin1String(what), text));
    return d;
}

int digitsField(QStringView text, const char* what)
{
    bool ok = !text.isEmpty();
    for (QChar c : text)
        ok = ok && c >= u'0' && c <= u'9';
    if (!ok)
        throw OrderError(QStringLiteral("%1 '%2' no es un número").arg(QLatin1String(what), text));
    return text.toInt();
}

// Columns counted from 1; past the end of the line the text is shorter.
QStringView columns(QStringView line, int from, int to)
{
    return line.mid(from - 1, to - from + 1);
}

} // namespace

QByteArray leerBytesPedido(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw OrderError(QStringLiteral("no se puede leer el fichero de pedido: %1").arg(file.errorString()));
    if (file.size() > kMaxOrderFileBytes)
        throw OrderError(QStringLiteral("el fichero de pedido ocupa más de %1 bytes (%2)")
                             .arg(kMaxOrderFileBytes)
                             .arg(file.size()));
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
    OrderText out;
    out.text = fromCp1252(leerBytesPedido(path));
    out.lines = QStringView(out.text).split(u'\n');
    for (QStringView& line : out.lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    if (!out.lines.isEmpty() && out.lines.last().isEmpty())
        out.lines.removeLast(); // after the last line end
    return out;
}

bool EsFicheroResiplus(const QStringList& lines)
{
    return EsFicheroResiplus(viewsOf(lines));
}

bool EsFicheroResiplus(const QList<QStringView>& lines)
{
    if (lines.size() < 3)
        throw OrderError(QStringLiteral("no es un fichero de pedido de residencia: tiene menos de tres líneas"));
    return firstField(lines.at(0)) == QLatin1String("01") && firstField(lines.at(1)) == QLatin1String("03")
        && firstField(lines.at(2)) == QLatin1String("05") && firstField(lines.last()) == QLatin1String("99");
}

bool EsFicheroResiplus(const QString& path)
{
    return EsFicheroResiplus(leerLineasPedido(path));
}

namespace {

int codigoCantidadComa(QStringView quantity)
{
    if (!quantity.contains(QLatin1Char(',')))
        throw OrderError(QStringLiteral("la cantidad '%1' no tiene coma decimal").arg(quantity));
    return codigoDeCantidadDecimal(quantity, u',');
}

} // namespace

QString CodigoCantidad(const QString& quantity)
{
    return QString::number(codigoCantidadComa(quantity)).rightJustified(3, u'0');
}

void LeerPedidoResiplus(const QStringList& lines, OrderTables& t, const QString& bandText, const QDateTime& now,
                        const OrderProgress& progress)
{
    LeerPedidoResiplus(viewsOf(lines), t, bandText, now, progress);
}

void LeerPedidoResiplus(const QList<QStringView>& lines, OrderTables& t, const QString& bandText, const QDateTime& now,
                        const OrderProgress& progress)
{
    t = OrderTables();
    const QList<TimeBand> bands = bandasDesdeTexto(
        bandText.isEmpty() ? QString::fromLatin1(kResiplusBandText) : bandText, QStringLiteral("Franja"));
    QString location, bandMode, patientName;
    // A home gives its takes at a handful of times: each is looked up once.
    QHash<QString, int> takeOfTime;
    // Each take goes to its load as it is read: the order's lines are not kept.
    LoadGenerator generator(t, now);
    generator.expectLines(lines.size() * 4); // a dose record holds up to nine takes, mostly four
    OrderLine line;
    line.Order_ID = QStringLiteral("123");
    std::array<QString, 9> timeFields, times;
    Fields f;
    for (int i = 0; i < lines.size(); ++i) {
        if (progress)
            progress(i, int(lines.size()) - 1);
        splitFields(lines.at(i), f);
        const QStringView record = fieldView(f, 1);
        try {
            if (record == QLatin1String("01")) {
                location = fieldView(f, 3).toString();
                bandMode = fieldView(f, 11).toString();
            } else if (record == QLatin1String("03")) {
                patientName = fieldView(f, 3).toString() + QLatin1Char(' ') + fieldView(f, 4).toString();
            } else if (record == QLatin1String("05")) {
                // What the record's takes share is set once on the one order
                // line, and copied only where it differs from the record
                // before; its dates only when a take has a quantity, as a
                // record without any is never checked.
                keep(line.PatientID, fieldView(f, 2).trimmed());
                keep(line.DrugID, fieldView(f, 3));
                keep(line.Drug_Name, fieldView(f, 4));
                keep(line.DoctorName, fieldView(f, 24));
                line.Drug_Form = line.DoctorName;
                line.PatientName = patientName;
                line.PatientLocation = location;
                bool datesRead = false;
                for (int k = 1; k <= 9; ++k) {
                    const QStringView timeField = fieldView(f, 3 + 2 * k);
                    const QStringView quantity = fieldView(f, 4 + 2 * k);
                    if (quantity.isEmpty())
                        continue;
                    // A home gives its takes at the same few times: the
                    // time text of each take is made again only when its
                    // field differs from the record before.
                    QString& time = times[size_t(k - 1)];
                    if (timeFields[size_t(k - 1)] != timeField || time.isNull()) {
                        timeFields[size_t(k - 1)] = timeField.toString();
                        time = QString();
                        time.reserve(5);
                        time.append(timeField.left(2)).append(QLatin1Char(':')).append(timeField.mid(2, 2));
                    }
                    if (k <= 4 && bandMode != QLatin1String("1")) {
                        line.FRANJA = k;
                    } else {
                        auto known = takeOfTime.constFind(time);
                        if (known == takeOfTime.constEnd())
                            known = takeOfTime.insert(time, FranjaPorHora(time, bands, QStringLiteral("Franja")));
                        line.FRANJA = *known;
                    }
                    line.Quantity = codigoCantidadComa(quantity);
                    if (!datesRead) {
                        line.Date = dateYmd(fieldView(f, 27).toString(), "fecha (campo 27)");
                        line.FstarBlister = dateYmd(fieldView(f, 25).toString(), "inicio del blister (campo 25)");
                        datesRead = true;
                    }
                    line.AdMinisterTime = time;
                    generator.add(line);
                }
            }
        } catch (const OrderError& e) {
            throw OrderError(QStringLiteral("línea %1: %2").arg(i + 1).arg(e.text()));
        }
    }
    generator.finish(progress);
}

void LeerPedidoAnchoFijo(const QStringList& lines, OrderTables& t, const QDateTime& now)
{
    LeerPedidoAnchoFijo(viewsOf(lines), t, now);
}

void LeerPedidoAnchoFijo(const QList<QStringView>& lines, OrderTables& t, const QDateTime& now)
{
    t = OrderTables();
    LoadGenerator generator(t, now);
    generator.expectLines(lines.size());
    // One order line serves the whole file: a column is copied only where
    // it differs from the line before.
    OrderLine line;
    QString lastTime;
    int lastTake = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QStringView s = lines.at(i);
        try {
            keep(line.PatientName, columns(s, 1, 30));
            keep(line.PatientID, columns(s, 31, 45));
            keep(line.PatientLocation, columns(s, 46, 75));
            keep(line.PatientBD, columns(s, 76, 90));
            keep(line.DoctorName, columns(s, 91, 116));
            line.PatientUnidose = digitsField(columns(s, 117, 117), "indicador de unidosis (columna 117)");
            keep(line.PatientUnidosePacket, columns(s, 118, 118));
            keep(line.CommandStatus1, columns(s, 119, 121));
            line.CommandStatus2 = digitsField(columns(s, 122, 123), "estado del pedido (columnas 122-123)");
            line.Quantity = digitsField(columns(s, 124, 126), "cantidad (columnas 124-126)");
            // Only 0 and the fraction digits have a meaning; 1, 4 and 9 would
            // silently drop a part of the dose.
            if (const int digit = line.Quantity % 10; digit == 1 || digit == 4 || digit == 9)
                throw OrderError(QStringLiteral("el código de cantidad '%1' no acaba en una cifra de fracción").arg(columns(s, 124, 126)));
            // The identifier is padded with blanks to its columns.
            keep(line.DrugID, columns(s, 127, 141).trimmed());
            line.TabletUnitDose = digitsField(columns(s, 142, 142), "unidosis del comprimido (columna 142)");
            keep(line.TabletUnitDosePacket, columns(s, 143, 143));
            keep(line.AdMinisterTime, columns(s, 144, 151));
            const QStringView date = columns(s, 152, 157);
            line.Date = QDate(2000 + digitsField(date.left(2), "año de la fecha (columnas 152-153)"),
                              digitsField(date.mid(2, 2), "mes de la fecha (columnas 154-155)"),
                              digitsField(date.mid(4, 2), "día de la fecha (columnas 156-157)"));
            if (!line.Date.isValid())
                throw OrderError(QStringLiteral("'%1' no es una fecha aammdd").arg(date));
            keep(line.RelationNumber, columns(s, 158, 177));
            keep(line.PatientTakingAdvice, columns(s, 178, 207));
            keep(line.TabletTakingAdvice, columns(s, 208, 237));
            // A file gives a handful of times: each is read once.
            if (lastTime.isNull() || line.AdMinisterTime != lastTime) {
                lastTake = FranjaFija(line.AdMinisterTime);
                lastTime = line.AdMinisterTime;
            }
            line.FRANJA = lastTake;
            generator.add(line);
        } catch (const OrderError& e) {
            throw OrderError(QStringLiteral("línea %1: %2").arg(i + 1).arg(e.text()));
        }
    }
    generator.finish();
}

} // namespace qorv
