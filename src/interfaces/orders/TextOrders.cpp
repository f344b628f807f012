#include "interfaces/orders/TextOrders.h"

#include "base/Cp1252.h"
#include "interfaces/orders/TimeBands.h"

#include <QFile>

namespace qorv {

namespace {

QString field(const QStringList& fields, int n)
{
    return fields.value(n - 1);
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

QString CodigoCantidad(const QString& quantity)
{
    if (!quantity.contains(QLatin1Char(',')))
        throw OrderError(QStringLiteral("quantity '%1' has no decimal comma").arg(quantity));
    return QString::number(codigoDeCantidadDecimal(quantity, u',')).rightJustified(3, u'0');
}

void LeerPedidoResiplus(const QStringList& lines, OrderTables& t, const QString& bandText, const QDateTime& now,
                        const OrderProgress& progress)
{
    t = OrderTables();
    const QList<TimeBand> bands = bandasDesdeTexto(
        bandText.isEmpty() ? QString::fromLatin1(kResiplusBandText) : bandText, QStringLiteral("Franja"));
    QString location, bandMode, patientName;
    t.lines.reserve(lines.size() * 4); // a dose record holds up to nine takes, mostly four
    for (int i = 0; i < lines.size(); ++i) {
        if (progress)
            progress(i, int(lines.size()) - 1);
        const QStringList f = lines.at(i).split(QLatin1Char(';'));
        const QString record = f.value(0);
        try {
            if (record == QLatin1String("01")) {
                location = field(f, 3);
                bandMode = field(f, 11);
            } else if (record == QLatin1String("03")) {
                patientName = field(f, 3) + QLatin1Char(' ') + field(f, 4);
            } else if (record == QLatin1String("05")) {
                for (int k = 1; k <= 9; ++k) {
                    const QString timeField = field(f, 3 + 2 * k);
                    const QString quantity = field(f, 4 + 2 * k);
                    if (quantity.isEmpty())
                        continue;
                    const QString time = timeField.left(2) + QLatin1Char(':') + timeField.mid(2, 2);
                    OrderLine line;
                    line.FRANJA = (k <= 4 && bandMode != QLatin1String("1"))
                        ? k
                        : FranjaPorHora(time, bands, QStringLiteral("Franja"));
                    line.Quantity = CodigoCantidad(quantity).toInt();
                    line.PatientName = patientName;
                    line.PatientID = field(f, 2).trimmed();
                    line.PatientLocation = location;
                    line.DoctorName = field(f, 24);
                    line.DrugID = field(f, 3);
                    line.AdMinisterTime = time;
                    line.Date = dateYmd(field(f, 27), "date (field 27)");
                    line.FstarBlister = dateYmd(field(f, 25), "blister start (field 25)");
                    line.Drug_Name = field(f, 4);
                    line.Drug_Form = field(f, 24);
                    line.Order_ID = QStringLiteral("123");
                    t.lines.append(std::move(line));
                }
            }
        } catch (const OrderError& e) {
            throw OrderError(QStringLiteral("line %1: %2").arg(i + 1).arg(e.text()));
        }
    }
    GenerarCargas(t, now, progress);
}

void LeerPedidoAnchoFijo(const QStringList& lines, OrderTables& t, const QDateTime& now)
{
    t = OrderTables();
    t.lines.reserve(lines.size());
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
            t.lines.append(std::move(line));
        } catch (const OrderError& e) {
            throw OrderError(QStringLiteral("line %1: %2").arg(i + 1).arg(e.text()));
        }
    }
    GenerarCargas(t, now);
}

} // namespace qorv
