#include "interfaces/orders/OrderLoads.h"

#include "interfaces/orders/OrderViews.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <vector>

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
    bool operator==(const PosologyKey& o) const { return numcarga == o.numcarga && id == o.id && portion == o.portion; }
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
    case 2:
        p.portion = QStringLiteral("1/4");
        break;
    case 3:
        p.portion = QStringLiteral("1/3");
        break;
    case 5:
        p.portion = QStringLiteral("1/2");
        break;
    case 6:
        p.portion = QStringLiteral("2/3");
        break;
    case 7:
        p.portion = QStringLiteral("3/4");
        break;
    case 8:
        p.portion = QStringLiteral("1/8");
        break;
    default:
        p.portion = QStringLiteral("1");
        break;
    }
    return p;
}

namespace {

// The fractions a quantity may hold and the digit of each in its code.
struct KnownFraction {
    double value;
    int digit;
};
constexpr KnownFraction kKnownFractions[] = {{1.0 / 8, 8}, {1.0 / 4, 2}, {1.0 / 3, 3},
                                             {1.0 / 2, 5}, {2.0 / 3, 6}, {3.0 / 4, 7}};

// The quantity code digit of each two-decimal fraction (0.00 to 0.99) by
// the rule below, -1 for none.
const std::array<int, 100>& hundredthDigits();

template <typename View>
int quantityCode(View text, char16_t decimalSeparator)
{
    using namespace orderviews;
    // The usual form, up to four whole digits, the separator and two
    // decimals, is read by table; anything else as below.
    if (const qsizetype n = text.size(); n >= 4 && n <= 7 && unitAt(text, n - 3) == decimalSeparator) {
        int whole = 0, hundredths = 0;
        bool digits = true;
        for (qsizetype i = 0; i < n && digits; ++i) {
            if (i == n - 3)
                continue;
            const char16_t c = unitAt(text, i);
            digits = c >= u'0' && c <= u'9';
            if (i < n - 3)
                whole = whole * 10 + (c - u'0');
            else
                hundredths = hundredths * 10 + (c - u'0');
        }
        if (digits) {
            if (const int digit = hundredthDigits()[size_t(hundredths)]; digit >= 0)
                return whole * 10 + digit;
        }
    }
    // Read in place: order files hold tens of thousands of quantities.
    const View t = trimmedView(text);
    const qsizetype separator = indexOfUnit(t, decimalSeparator);
    const View wholeText = separator < 0 ? t : t.first(separator);
    const View fractionText = separator < 0 ? View() : t.sliced(separator + 1);
    auto digits = [](View s) {
        for (qsizetype i = 0; i < s.size(); ++i)
            if (unitAt(s, i) < u'0' || unitAt(s, i) > u'9')
                return false;
        return true;
    };
    // A second separator is no digit of the fraction.
    if (wholeText.isEmpty() || !digits(wholeText) || !digits(fractionText) || fractionText.size() > 9)
        throw OrderError(QStringLiteral("la cantidad '%1' no es un número").arg(textOf(text)));
    qint64 wholeValue = 0;
    for (qsizetype i = 0; i < wholeText.size(); ++i) {
        wholeValue = wholeValue * 10 + (unitAt(wholeText, i) - u'0');
        if (wholeValue > 9999)
            throw OrderError(QStringLiteral("la cantidad '%1' está fuera de rango").arg(textOf(text)));
    }
    const int whole = int(wholeValue);
    qint64 fractionDigits = 0;
    for (qsizetype i = 0; i < fractionText.size(); ++i)
        fractionDigits = fractionDigits * 10 + (unitAt(fractionText, i) - u'0');
    // Powers of ten up to the nine digits allowed, exact as doubles.
    static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    const double fraction = fractionText.isEmpty() ? 0.0 : fractionDigits / kTens[fractionText.size()];
    if (fraction == 0.0)
        return whole * 10;
    for (const KnownFraction& k : kKnownFractions) {
        if (std::fabs(fraction - k.value) <= 0.01 + 1e-9)
            return whole * 10 + k.digit;
    }
    throw OrderError(
        QStringLiteral("la cantidad '%1' no es un número entero de comprimidos con 1/8, 1/4, 1/3, 1/2, 2/3 o 3/4")
            .arg(textOf(text)));
}

const std::array<int, 100>& hundredthDigits()
{
    static const std::array<int, 100> digits = [] {
        std::array<int, 100> out{};
        for (int h = 0; h < 100; ++h) {
            const double fraction = h / 1e2;
            out[size_t(h)] = fraction == 0.0 ? 0 : -1;
            for (const KnownFraction& k : kKnownFractions)
                if (out[size_t(h)] < 0 && std::fabs(fraction - k.value) <= 0.01 + 1e-9)
                    out[size_t(h)] = k.digit;
        }
        return out;
    }();
    return digits;
}

} // namespace

int codigoDeCantidadDecimal(QStringView text, QChar decimalSeparator)
{
    return quantityCode(text, decimalSeparator.unicode());
}

int codigoDeCantidadDecimal(QByteArrayView text, QChar decimalSeparator)
{
    return quantityCode(text, decimalSeparator.unicode());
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

namespace {

// The portions an order line's quantity splits into; a posology row is one
// load, medication and portion.
enum Portion { PortionWhole, PortionHalf, PortionQuarter, PortionThird, PortionEighth, PortionCount };

const QString& portionText(int portion)
{
    static const QString texts[PortionCount] = {QStringLiteral("1"), QStringLiteral("1/2"), QStringLiteral("1/4"),
                                                QStringLiteral("1/3"), QStringLiteral("1/8")};
    return texts[portion];
}

// Equal texts; consecutive order lines mostly hand over the very same text.
bool sameText(const QString& a, const QString& b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

struct DrugKey {
    qint64 numcarga = 0;
    QString id;
    bool operator==(const DrugKey& o) const { return numcarga == o.numcarga && id == o.id; }
};

size_t qHash(const DrugKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.numcarga, k.id);
}

} // namespace

// The posology rows of each load and medication, one per portion (-1 while
// the portion has none), and the few met last: an order comes round the
// same handful of medications patient after patient, day after day.
struct LoadGenerator::Index {
    QHash<DrugKey, int> drugOf;
    std::vector<std::array<int, PortionCount>> rows;
    std::array<std::pair<DrugKey, int>, 8> recent;
    size_t recentCount = 0, nextRecent = 0;
    size_t last = 0; // in recent
};

LoadGenerator::LoadGenerator(OrderTables& t, const QDateTime& now)
    : m_t(t)
    , m_nextNumber(firstLoadNumber(now))
    , m_index(std::make_unique<Index>())
{
}

LoadGenerator::~LoadGenerator() = default;

void LoadGenerator::expectLines(qsizetype lines)
{
    if (m_keepDoseRows)
        m_t.doses.reserve(m_t.doses.size() + 2 * lines);
}

void LoadGenerator::addDose(const OrderLine& line, qint64 numcarga, int portion, int count)
{
    OrderTables& t = m_t;
    // Consecutive lines mostly name the same load and medication: its rows
    // are looked up only when they change.
    Index& x = *m_index;
    // The readers hand each medication's one shared text over: the few
    // met last are told apart by where their text stands, any other is
    // looked up by its value.
    auto matches = [&](const std::pair<DrugKey, int>& r) {
        return r.first.numcarga == numcarga && r.first.id.constData() == line.DrugID.constData()
            && r.first.id.size() == line.DrugID.size();
    };
    if (x.recentCount == 0 || !matches(x.recent[x.last])) {
        size_t found = x.recentCount;
        for (size_t i = 0; i < x.recentCount; ++i)
            if (matches(x.recent[i])) {
                found = i;
                break;
            }
        if (found == x.recentCount) {
            DrugKey key{numcarga, line.DrugID};
            auto it = x.drugOf.constFind(key);
            if (it == x.drugOf.constEnd()) {
                it = x.drugOf.insert(key, int(x.rows.size()));
                x.rows.emplace_back().fill(-1);
            }
            found = x.nextRecent;
            x.recent[found] = {std::move(key), *it};
            x.nextRecent = (x.nextRecent + 1) % x.recent.size();
            x.recentCount = std::max(x.recentCount, found + 1);
        }
        x.last = found;
    }
    int& index = x.rows[size_t(x.recent[x.last].second)][size_t(portion)];
    if (index < 0) {
        PosologyRow p;
        p.Numcarga = numcarga;
        p.IDMedicamento = line.DrugID;
        p.porcion = portionText(portion);
        p.Medicamento = line.Drug_Name;
        p.Descripcion = m_lastDescription;
        p.Medico = line.DoctorName;
        index = int(t.posology.size());
        t.posology.append(std::move(p));
    }
    // Lines mostly keep their date: its weekday is worked out once.
    if (line.Date != m_lastDate) {
        m_lastDate = line.Date;
        m_lastDayOfWeek = line.Date.dayOfWeek();
    }
    const int cell = 4 * (m_lastDayOfWeek - 1) + line.FRANJA - 1;
    t.posology[index].counts[size_t(cell)] += count;
    if (m_keepDoseRows) {
        DoseRow row;
        row.Numcarga = numcarga;
        row.IDMedicamento = line.DrugID;
        row.date = line.Date;
        row.Franja = line.FRANJA;
        row.porcion = portionText(portion);
        row.cantidad = count;
        row.Medicamento = line.Drug_Name;
        row.Descripcion = m_lastDescription;
        row.Medico = line.DoctorName;
        t.doses.append(std::move(row));
    }
}

void LoadGenerator::add(const OrderLine& line)
{
    // Consecutive lines are mostly the same patient's: the id is trimmed and
    // the patient's loads looked up only when its text changes.
    if (!m_hasLastPatient || !sameText(line.PatientID, m_lastPatientText)) {
        const QString patient = line.PatientID.trimmed();
        m_lastPatientText = line.PatientID;
        if (!m_hasLastPatient || patient != m_lastPatient) {
            auto known = m_loadsOfPatient.constFind(patient);
            m_lastPatient = patient;
            m_lastLoads = known == m_loadsOfPatient.constEnd() ? QList<int>() : *known;
            m_hasLastPatient = true;
        }
    }
    const QString& patient = m_lastPatient;
    auto where = [&] {
        return QStringLiteral("paciente '%1', medicamento '%2', %3, toma '%4'")
            .arg(patient, line.DrugID, shortDate(line.Date), line.AdMinisterTime);
    };
    if (patient.size() > kPatientIdWidth)
        throw OrderError(
            QStringLiteral("identificador de paciente de más de %1 caracteres: %2").arg(kPatientIdWidth).arg(where()));
    if (line.DrugID.size() > kDrugIdWidth)
        throw OrderError(
            QStringLiteral("identificador de medicamento de más de %1 caracteres: %2").arg(kDrugIdWidth).arg(where()));
    if (!line.Date.isValid())
        throw OrderError(QStringLiteral("sin fecha: %1").arg(where()));
    if (line.FRANJA < 1 || line.FRANJA > 4)
        throw OrderError(
            QStringLiteral("la toma %1 no es de 1 a 4 (ninguna franja la recoge): %2").arg(line.FRANJA).arg(where()));

    int loadIndex = -1;
    for (int candidate : std::as_const(m_lastLoads)) {
        const OrderLoad& l = m_t.loads.at(candidate);
        if (l.fecini <= line.Date && line.Date <= l.fecFin) {
            loadIndex = candidate;
            break;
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
            throw OrderError(
                QStringLiteral("fecha fuera del blister que empieza el %1: %2").arg(shortDate(l.fecini), where()));
        l.Numcarga = ++m_nextNumber;
        loadIndex = int(m_t.loads.size());
        m_t.loads.append(l);
        m_loadsOfPatient[patient].append(loadIndex);
        m_lastLoads.append(loadIndex);
    }

    if (m_lastDescription.isNull() || !sameText(line.Drug_Form, m_lastForm)
        || !sameText(line.Drug_color, m_lastColor)) {
        m_lastForm = line.Drug_Form;
        m_lastColor = line.Drug_color;
        m_lastDescription = line.Drug_Form + QLatin1Char(' ') + line.Drug_color;
    }
    // The quantity code's whole tablets and fraction digit as pieces of one
    // portion (DescomponerCantidad, without its texts): 2/3 is two thirds,
    // 3/4 a half and a quarter.
    const qint64 numcarga = m_t.loads.at(loadIndex).Numcarga;
    const int whole = line.Quantity / 10;
    const int digit = line.Quantity % 10;
    const bool fraction = digit == 2 || digit == 3 || digit == 5 || digit == 6 || digit == 7 || digit == 8;
    if (!fraction || whole > 0)
        addDose(line, numcarga, PortionWhole, whole);
    switch (fraction ? digit : 0) {
    case 2:
        addDose(line, numcarga, PortionQuarter, 1);
        break;
    case 3:
        addDose(line, numcarga, PortionThird, 1);
        break;
    case 5:
        addDose(line, numcarga, PortionHalf, 1);
        break;
    case 6:
        addDose(line, numcarga, PortionThird, 2);
        break;
    case 7:
        addDose(line, numcarga, PortionHalf, 1);
        addDose(line, numcarga, PortionQuarter, 1);
        break;
    case 8:
        addDose(line, numcarga, PortionEighth, 1);
        break;
    default:
        break;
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

    if (!m_totals)
        return;
    // Pass 3: posology rows into exact dose totals per load and medication,
    // added up in 24ths of a tablet (every portion is a whole number of
    // them) and made fractions once per cell.
    QHash<PosologyKey, int> totalIndex;
    const qsizetype first = t.totals.size();
    std::vector<std::array<qint64, 28>> sums;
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
            sums.emplace_back().fill(0);
        } else {
            index = *it;
        }
        const Fraction value = portionValue(p.porcion);
        const qint64 twentyFourths = value.numerator() * (24 / value.denominator());
        std::array<qint64, 28>& sum = sums[size_t(index - first)];
        for (size_t c = 0; c < 28; ++c)
            sum[c] += p.counts[c] * twentyFourths;
    }
    for (size_t i = 0; i < sums.size(); ++i)
        for (size_t c = 0; c < 28; ++c)
            if (sums[i][c] != 0)
                t.totals[qsizetype(first + i)].amounts[c] = Fraction(sums[i][c], 24);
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
