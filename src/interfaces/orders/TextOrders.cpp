#include "interfaces/orders/TextOrders.h"

#include "base/Cp1252.h"
#include "interfaces/orders/TimeBands.h"

#include <QFile>
#include <QHash>

namespace qorv {

namespace {

// A care-home record's fields are looked at in place; only those kept are
// copied.
QStringView fieldView(const QList<QStringView>& fields, int n)
{
    return n >= 1 && n <= fields.size() ? fields.at(n - 1) : QStringView();
}

QString firstField(const QString& line)
{
    return line.section(QLatin1Char(';'), 0, 0);
}

QDate dateYmd(const QString& text, const char* what)
{
    const QDate d = text.size() == 8 ? fechaAaaammdd(text) : QDate();
    if (!d.isValid())
        throw OrderError(QStringLiteral("%1 '%2' is not a date yyyymmdd").arg(QLatin1String(what), text));
    return d;
}

int digitsField(const QString& text, const char* what)
{
    bool ok = !text.isEmpty();
    for (QChar c : text)
        ok = ok && c >= u'0' && c <= u'9';
    if (!ok)
        throw OrderError(QStringLiteral("%1 '%2' is not a number").arg(QLatin1String(what), text));
    return text.toInt();
}

// Columns counted from 1; past the end of the line the text is shorter.
QString columns(const QString& line, int from, int to)
{
    return line.mid(from - 1, to - from + 1);
}

} // namespace

QByteArray leerBytesPedido(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw OrderError(QStringLiteral("cannot read the order file: %1").arg(file.errorString()));
    if (file.size() > kMaxOrderFileBytes)
        throw OrderError(QStringLiteral("the order file is larger than %1 bytes (%2)")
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

bool EsFicheroResiplus(const QStringList& lines)
{
    if (lines.size() < 3)
        throw OrderError(QStringLiteral("not a care-home order file: fewer than three lines"));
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
        throw OrderError(QStringLiteral("quantity '%1' has no decimal comma").arg(quantity));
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
    t = OrderTables();
    const QList<TimeBand> bands = bandasDesdeTexto(
        bandText.isEmpty() ? QString::fromLatin1(kResiplusBandText) : bandText, QStringLiteral("Franja"));
    QString location, bandMode, patientName;
    // A home gives its takes at a handful of times: each is looked up once.
    QHash<QString, int> takeOfTime;
    // Each take goes to its load as it is read: the order's lines are not kept.
    LoadGenerator generator(t, now);
    generator.expectLines(lines.size() * 4); // a dose record holds up to nine takes, mostly four
    for (int i = 0; i < lines.size(); ++i) {
        if (progress)
            progress(i, int(lines.size()) - 1);
        const QList<QStringView> f = QStringView(lines.at(i)).split(u';');
        const QStringView record = fieldView(f, 1);
        try {
            if (record == QLatin1String("01")) {
                location = fieldView(f, 3).toString();
                bandMode = fieldView(f, 11).toString();
            } else if (record == QLatin1String("03")) {
                patientName = fieldView(f, 3).toString() + QLatin1Char(' ') + fieldView(f, 4).toString();
            } else if (record == QLatin1String("05")) {
                // What the record's takes share, read once; its dates only
                // when a take has a quantity, as a record without any is
                // never checked.
                const QString patientId = fieldView(f, 2).trimmed().toString();
                const QString drugId = fieldView(f, 3).toString();
                const QString drugName = fieldView(f, 4).toString();
                const QString doctor = fieldView(f, 24).toString();
                QDate date, blisterStart;
                bool datesRead = false;
                for (int k = 1; k <= 9; ++k) {
                    const QStringView timeField = fieldView(f, 3 + 2 * k);
                    const QStringView quantity = fieldView(f, 4 + 2 * k);
                    if (quantity.isEmpty())
                        continue;
                    QString time;
                    time.reserve(5);
                    time.append(timeField.left(2)).append(QLatin1Char(':')).append(timeField.mid(2, 2));
                    OrderLine line;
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
                        date = dateYmd(fieldView(f, 27).toString(), "date (field 27)");
                        blisterStart = dateYmd(fieldView(f, 25).toString(), "blister start (field 25)");
                        datesRead = true;
                    }
                    line.PatientName = patientName;
                    line.PatientID = patientId;
                    line.PatientLocation = location;
                    line.DoctorName = doctor;
                    line.DrugID = drugId;
                    line.AdMinisterTime = std::move(time);
                    line.Date = date;
                    line.FstarBlister = blisterStart;
                    line.Drug_Name = drugName;
                    line.Drug_Form = doctor;
                    line.Order_ID = QStringLiteral("123");
                    generator.add(line);
                }
            }
        } catch (const OrderError& e) {
            throw OrderError(QStringLiteral("line %1: %2").arg(i + 1).arg(e.text()));
        }
    }
    generator.finish(progress);
}

void LeerPedidoAnchoFijo(const QStringList& lines, OrderTables& t, const QDateTime& now)
{
    t = OrderTables();
    LoadGenerator generator(t, now);
    generator.expectLines(lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        const QString& s = lines.at(i);
        try {
            OrderLine line;
            line.PatientName = columns(s, 1, 30);
            line.PatientID = columns(s, 31, 45);
            line.PatientLocation = columns(s, 46, 75);
            line.PatientBD = columns(s, 76, 90);
            line.DoctorName = columns(s, 91, 116);
            line.PatientUnidose = digitsField(columns(s, 117, 117), "unit-dose flag (column 117)");
            line.PatientUnidosePacket = columns(s, 118, 118);
            line.CommandStatus1 = columns(s, 119, 121);
            line.CommandStatus2 = digitsField(columns(s, 122, 123), "command status (columns 122-123)");
            line.Quantity = digitsField(columns(s, 124, 126), "quantity (columns 124-126)");
            // Only 0 and the fraction digits have a meaning; 1, 4 and 9 would
            // silently drop a part of the dose.
            if (const int digit = line.Quantity % 10; digit == 1 || digit == 4 || digit == 9)
                throw OrderError(QStringLiteral("quantity code '%1' ends in no fraction digit").arg(columns(s, 124, 126)));
            // The identifier is padded with blanks to its columns.
            line.DrugID = columns(s, 127, 141).trimmed();
            line.TabletUnitDose = digitsField(columns(s, 142, 142), "tablet unit dose (column 142)");
            line.TabletUnitDosePacket = columns(s, 143, 143);
            line.AdMinisterTime = columns(s, 144, 151);
            const QString date = columns(s, 152, 157);
            line.Date = QDate(2000 + digitsField(date.left(2), "date year (columns 152-153)"),
                              digitsField(date.mid(2, 2), "date month (columns 154-155)"),
                              digitsField(date.mid(4, 2), "date day (columns 156-157)"));
            if (!line.Date.isValid())
                throw OrderError(QStringLiteral("date '%1' is not a date yymmdd").arg(date));
            line.RelationNumber = columns(s, 158, 177);
            line.PatientTakingAdvice = columns(s, 178, 207);
            line.TabletTakingAdvice = columns(s, 208, 237);
            line.FRANJA = FranjaFija(line.AdMinisterTime);
            generator.add(line);
        } catch (const OrderError& e) {
            throw OrderError(QStringLiteral("line %1: %2").arg(i + 1).arg(e.text()));
        }
    }
    generator.finish();
}

} // namespace qorv
