#include "interfaces/orders/OrderLoads.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace qorv {

namespace {

QString shortDate(const QDate& d)
{
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

Fraction portionValue(const QString& portion)
{
    if (portion == QLatin1String("1/2") || portion == QLatin1String("1/4") || portion == QLatin1String("1/3")
        || portion == QLatin1String("1/8"))
        return Fraction::fromPortionText(portion);
    return Fraction::whole();
}

QStringList cells28(const QString& text, const char* what)
{
    QStringList cells = text.split(QLatin1Char(';'));
    if (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();
    if (cells.size() != 28)
        throw OrderError(QStringLiteral("%1 '%2' no tiene 28 celdas").arg(QLatin1String(what), text));
    return cells;
}

Fraction readAmount(const QString& text)
{
    const QString whole = text.section(QLatin1Char(','), 0, 0);
    const QString rest = text.contains(QLatin1Char(',')) ? text.section(QLatin1Char(','), 1) : QString();
    bool ok = false;
    const qint64 w = whole.toLongLong(&ok);
    Fraction f;
    if (!ok || !Fraction::fromAmountFractionText(rest, f))
        throw OrderError(QStringLiteral("la cantidad '%1' no se puede leer").arg(text));
    return Fraction(w) + f;
}

QString amountText(const std::array<Fraction, 28>& amounts)
{
    QString out;
    for (const Fraction& f : amounts) {
        out += f.decimalText(u',');
        out += QLatin1Char(';');
    }
    return out;
}

// A posology row is one load, medication and portion; a dose total one load
// and medication (empty portion). Held by value: no key text is built per
// dose row.
struct PosologyKey {
    qint64 numcarga = 0;
    QString id;
    QString portion;
    bool operator==(const PosologyKey& o) const
    {
        return numcarga == o.numcarga && id == o.id && portion == o.portion;
    }
};

size_t qHash(const PosologyKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.numcarga, k.id, k.portion);
}

// How many dose rows a quantity code becomes (see the split in pass 1).
int doseRowsOf(int code)
{
    const int digit = code % 10;
    const bool fraction = digit == 2 || digit == 3 || digit == 5 || digit == 6 || digit == 7 || digit == 8;
    if (!fraction)
        return 1;
    return (code / 10 > 0 ? 1 : 0) + (digit == 7 ? 2 : 1);
}

} // namespace

QString PosologyRow::posologia() const
{
    QString out;
    out.reserve(2 * int(counts.size()));
    for (int n : counts) {
        // Counts are mostly a single digit: no number text is made for those.
        if (n >= 0 && n <= 9)
            out += QChar(u'0' + n);
        else
            out += QString::number(n);
        out += QLatin1Char(';');
    }
    return out;
}

QString DoseTotal::Dosis() const
{
    return amountText(amounts);
}

QuantityParts DescomponerCantidad(int code)
{
    QuantityParts p;
    p.whole = code / 10;
    switch (code % 10) {
    case 2: p.portion = QStringLiteral("1/4"); break;
    case 3: p.portion = QStringLiteral("1/3"); break;
    case 5: p.portion = QStringLiteral("1/2"); break;
    case 6: p.portion = QStringLiteral("2/3"); break;
    case 7: p.portion = QStringLiteral("3/4"); break;
    case 8: p.portion = QStringLiteral("1/8"); break;
    default: p.portion = QStringLiteral("1"); break;
    }
    return p;
}

int codigoDeCantidadDecimal(QStringView text, QChar decimalSeparator)
{
    // Read in place: order files hold tens of thousands of quantities.
    const QStringView t = text.trimmed();
    const qsizetype separator = t.indexOf(decimalSeparator);
    const QStringView wholeText = separator < 0 ? t : t.first(separator);
    const QStringView fractionText = separator < 0 ? QStringView() : t.sliced(separator + 1);
    auto digits = [](QStringView s) {
        for (QChar c : s)
            if (c < u'0' || c > u'9')
                return false;
        return true;
    };
    // A second separator is no digit of the fraction.
    if (wholeText.isEmpty() || !digits(wholeText) || !digits(fractionText) || fractionText.size() > 9)
        throw OrderError(QStringLiteral("la cantidad '%1' no es un número").arg(text));
    qint64 wholeValue = 0;
    for (QChar c : wholeText) {
        wholeValue = wholeValue * 10 + (c.unicode() - u'0');
        if (wholeValue > 9999)
            throw OrderError(QStringLiteral("la cantidad '%1' está fuera de rango").arg(text));
    }
    const int whole = int(wholeValue);
    qint64 fractionDigits = 0;
    for (QChar c : fractionText)
        fractionDigits = fractionDigits * 10 + (c.unicode() - u'0');
    const double fraction = fractionText.isEmpty() ? 0.0 : fractionDigits / std::pow(10.0, fractionText.size());
    if (fraction == 0.0)
        return whole * 10;
    struct Known {
        double value;
        int digit;
    } const known[] = {{1.0 / 8, 8}, {1.0 / 4, 2}, {1.0 / 3, 3}, {1.0 / 2, 5}, {2.0 / 3, 6}, {3.0 / 4, 7}};
    for (const Known& k : known) {
        if (std::fabs(fraction - k.value) <= 0.01 + 1e-9)
            return whole * 10 + k.digit;
    }
    throw OrderError(
        QStringLiteral("la cantidad '%1' no es un número entero de comprimidos con 1/8, 1/4, 1/3, 1/2, 2/3 o 3/4").arg(text));
}

int BuscarCargaPaciente(const OrderTables& t, const QString& patientId, const QDate& date)
{
    const QString id = patientId.trimmed();
    for (qsizetype i = 0; i < t.loads.size(); ++i) {
        const OrderLoad& l = t.loads.at(i);
        if (l.PatientId == id && l.fecini <= date && date <= l.fecFin)
            return int(i);
    }
    return -1;
}

namespace {

qint64 firstLoadNumber(const QDateTime& now)
{
    // Counted in the clock `now` is given in (local time in the program).
    const QDateTime epoch = now.timeSpec() == Qt::UTC ? QDateTime(QDate(2014, 1, 1), QTime(0, 0), Qt::UTC)
                                                      : QDateTime(QDate(2014, 1, 1), QTime(0, 0));
    return epoch.secsTo(now);
}

} // namespace

struct LoadGenerator::Index {
    QHash<PosologyKey, int> posology;
};

LoadGenerator::LoadGenerator(OrderTables& t, const QDateTime& now)
    : m_t(t), m_nextNumber(firstLoadNumber(now)), m_index(std::make_unique<Index>())
{
}

LoadGenerator::~LoadGenerator() = default;

void LoadGenerator::expectLines(qsizetype lines)
{
    if (m_keepDoseRows)
        m_t.doses.reserve(m_t.doses.size() + 2 * lines);
}

void LoadGenerator::addDose(const DoseRow& d, const QString& portion, int count)
{
    OrderTables& t = m_t;
    // Consecutive dose rows mostly fill the same few posology rows (a
    // medication's portions): the table is searched only when they do not.
    int index = -1;
    for (int recent : m_recentPosology) {
        if (recent < 0)
            break;
        const PosologyRow& p = t.posology.at(recent);
        if (p.Numcarga == d.Numcarga && p.porcion == portion && p.IDMedicamento == d.IDMedicamento) {
            index = recent;
            break;
        }
    }
    if (index < 0) {
        const PosologyKey key{d.Numcarga, d.IDMedicamento, portion};
        auto it = m_index->posology.constFind(key);
        if (it == m_index->posology.constEnd()) {
            PosologyRow p;
            p.Numcarga = d.Numcarga;
            p.IDMedicamento = d.IDMedicamento;
            p.porcion = portion;
            p.Medicamento = d.Medicamento;
            p.Descripcion = d.Descripcion;
            p.Medico = d.Medico;
            index = int(t.posology.size());
            t.posology.append(std::move(p));
            m_index->posology.insert(key, index);
        } else {
            index = *it;
        }
        std::copy_backward(m_recentPosology.begin(), m_recentPosology.end() - 1, m_recentPosology.end());
        m_recentPosology[0] = index;
    }
    const int cell = 4 * (d.date.dayOfWeek() - 1) + d.Franja - 1;
    t.posology[index].counts[cell] += count;
    if (m_keepDoseRows) {
        DoseRow row = d;
        row.porcion = portion;
        row.cantidad = count;
        t.doses.append(std::move(row));
    }
}

void LoadGenerator::add(const OrderLine& line)
{
    const QString patient = line.PatientID.trimmed();
    auto where = [&] {
        return QStringLiteral("paciente '%1', medicamento '%2', %3, toma '%4'")
            .arg(patient, line.DrugID, shortDate(line.Date), line.AdMinisterTime);
    };
    if (patient.size() > kPatientIdWidth)
        throw OrderError(QStringLiteral("identificador de paciente de más de %1 caracteres: %2").arg(kPatientIdWidth).arg(where()));
    if (line.DrugID.size() > kDrugIdWidth)
        throw OrderError(QStringLiteral("identificador de medicamento de más de %1 caracteres: %2").arg(kDrugIdWidth).arg(where()));
    if (!line.Date.isValid())
        throw OrderError(QStringLiteral("sin fecha: %1").arg(where()));
    if (line.FRANJA < 1 || line.FRANJA > 4)
        throw OrderError(QStringLiteral("la toma %1 no es de 1 a 4 (ninguna franja la recoge): %2").arg(line.FRANJA).arg(where()));

    int loadIndex = -1;
    // Consecutive lines are mostly the same patient's: the table is searched
    // only when the patient changes.
    if (!m_hasLastPatient || patient != m_lastPatient) {
        auto known = m_loadsOfPatient.constFind(patient);
        m_lastPatient = patient;
        m_lastLoads = known == m_loadsOfPatient.constEnd() ? QList<int>() : *known;
        m_hasLastPatient = true;
    }
    {
        for (int candidate : std::as_const(m_lastLoads)) {
            const OrderLoad& l = m_t.loads.at(candidate);
            if (l.fecini <= line.Date && line.Date <= l.fecFin) {
                loadIndex = candidate;
                break;
            }
        }
    }
    if (loadIndex >= 0) {
        OrderLoad& l = m_t.loads[loadIndex];
        if (line.Date > l.FecfinRB)
            l.FecfinRB = line.Date;
    } else {
        OrderLoad l;
        l.PatientId = patient;
        l.PatientName = line.PatientName;
        l.PatientLocation = line.PatientLocation;
        l.Farmacia = line.Farmacia;
        l.FarmaTelef = line.FarmaTelef;
        l.fecini = line.FstarBlister.isValid() ? line.FstarBlister : line.Date;
        l.fecFin = l.fecini.addDays(6);
        l.FecfinRB = line.Date;
        // A dose outside the window would land in the cell of the same
        // weekday on another date.
        if (line.Date < l.fecini || line.Date > l.fecFin)
            throw OrderError(QStringLiteral("fecha fuera del blister que empieza el %1: %2")
                                 .arg(shortDate(l.fecini), where()));
        l.Numcarga = ++m_nextNumber;
        loadIndex = int(m_t.loads.size());
        m_t.loads.append(l);
        m_loadsOfPatient[patient].append(loadIndex);
        m_lastLoads.append(loadIndex);
    }

    const QuantityParts q = DescomponerCantidad(line.Quantity);
    DoseRow d;
    d.Numcarga = m_t.loads.at(loadIndex).Numcarga;
    d.IDMedicamento = line.DrugID;
    d.date = line.Date;
    d.Franja = line.FRANJA;
    d.Medicamento = line.Drug_Name;
    if (m_lastDescription.isNull() || line.Drug_Form != m_lastForm || line.Drug_color != m_lastColor) {
        m_lastForm = line.Drug_Form;
        m_lastColor = line.Drug_color;
        m_lastDescription = line.Drug_Form + QLatin1Char(' ') + line.Drug_color;
    }
    d.Descripcion = m_lastDescription;
    d.Medico = line.DoctorName;
    if (q.portion == QLatin1String("1") || q.whole > 0)
        addDose(d, QStringLiteral("1"), q.whole);
    if (q.portion == QLatin1String("2/3")) {
        addDose(d, QStringLiteral("1/3"), 2);
    } else if (q.portion == QLatin1String("3/4")) {
        addDose(d, QStringLiteral("1/2"), 1);
        addDose(d, QStringLiteral("1/4"), 1);
    } else if (q.portion != QLatin1String("1")) {
        addDose(d, q.portion, 1);
    }
}

void GenerarCargas(OrderTables& t, const QDateTime& now, const OrderProgress& progress)
{
    // Pass 1: every order line to its load and its dose rows.
    LoadGenerator generator(t, now);
    generator.keepDoseRows();
    const int lineCount = int(t.lines.size());
    qsizetype doseRows = t.doses.size();
    for (const OrderLine& line : std::as_const(t.lines))
        doseRows += doseRowsOf(line.Quantity);
    t.doses.reserve(doseRows);
    for (int i = 0; i < lineCount; ++i) {
        if (progress)
            progress(i + 1, lineCount);
        generator.add(t.lines.at(i));
    }
    generator.finish(progress);
}

void LoadGenerator::finish(const OrderProgress& progress)
{
    OrderTables& t = m_t;
    // Pass 2, dose rows into the 28 cells of their posology row, ran as
    // each came; its progress is told where they are kept.
    const int doseCount = int(t.doses.size());
    if (progress)
        for (int i = 0; i < doseCount; ++i)
            progress(i + 1, doseCount);

    // Pass 3: posology rows into exact dose totals per load and medication.
    QHash<PosologyKey, int> totalIndex;
    for (const PosologyRow& p : std::as_const(t.posology)) {
        const PosologyKey key{p.Numcarga, p.IDMedicamento, QString()};
        auto it = totalIndex.constFind(key);
        int index;
        if (it == totalIndex.constEnd()) {
            DoseTotal total;
            total.Numcarga = p.Numcarga;
            total.IDMedicamento = p.IDMedicamento;
            total.Medicamento = p.Medicamento;
            total.Descripcion = p.Descripcion;
            total.Medico = p.Medico;
            index = int(t.totals.size());
            t.totals.append(total);
            totalIndex.insert(key, index);
        } else {
            index = *it;
        }
        const Fraction value = portionValue(p.porcion);
        for (int c = 0; c < 28; ++c)
            t.totals[index].amounts[c] += Fraction(p.counts[c]) * value;
    }
}

QString CalcularDosis(const QString& counts, const QString& portion)
{
    return SumarDosis(QString(), counts, portion);
}

QString SumarDosis(const QString& amounts, const QString& counts, const QString& portion)
{
    const QStringList c = cells28(counts, "texto de tomas");
    std::array<Fraction, 28> out{};
    if (!amounts.isEmpty()) {
        const QStringList a = cells28(amounts, "texto de dosis");
        for (int i = 0; i < 28; ++i)
            out[i] = readAmount(a.at(i));
    }
    const Fraction value = portionValue(portion);
    for (int i = 0; i < 28; ++i) {
        bool ok = false;
        const int n = c.at(i).toInt(&ok);
        if (!ok)
            throw OrderError(QStringLiteral("el recuento '%1' no es un número").arg(c.at(i)));
        out[i] += Fraction(n) * value;
    }
    return amountText(out);
}

QString ValorTomaSemana(int take, const QString& cells)
{
    const QStringList c = cells28(cells, "texto de celdas");
    const QString first = c.at(take - 1);
    for (int day = 1; day < 7; ++day) {
        if (c.at(4 * day + take - 1) != first)
            return QStringLiteral("X");
    }
    return first;
}

QString PosologiaDesdeCeldas(const QString& cells)
{
    QStringList takes;
    for (int take = 1; take <= 4; ++take) {
        const QString v = ValorTomaSemana(take, cells);
        if (v == QLatin1String("X"))
            return cells.chopped(1) + QStringLiteral(":T");
        takes << v;
    }
    return takes.join(QLatin1Char('-')) + QStringLiteral(":D:D:1");
}

} // namespace qorv
