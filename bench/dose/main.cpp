// Evaluates a year of daily dates against a few thousand posology texts
// (parsed once) and computes the 28 cells of 10,000 treatment lines (as the
// planner does: one parse a line, whole counts, no dose string written and
// read back), then
// prints the rates, each beside its floor in interleaved rounds: the same
// date arithmetic on day numbers and the same 28-cell sums, written bare.
// Also counts heap allocations made while evaluating dates: evaluation of a
// parsed posology must make none.
#include "machine/Dosis.h"
#include "machine/Posologia.h"

#include "../common/Rounds.h"

#include <QDate>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <vector>

namespace {
// Atomic because the operators below serve the whole program, so any thread may count here. It is
// initialised at compile time, before any allocation can reach it.
std::atomic<long long> g_allocations{0};
}

// Replaces the global operator, and the default array and nothrow forms forward to it, so they are
// counted too. Memory taken straight from malloc does not pass through here.
void* operator new(std::size_t n)
{
    ++g_allocations;
    // malloc(0) may return null, which would read as a failure, so an empty request asks for one
    // byte.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// Has to be replaced together with operator new, since memory from malloc must go back through
// free.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

using namespace qorv;

namespace {

// Builds four amounts and one of nine calendar rules, such as "2-0,5-1-0:D:D:3". The generator is
// the caller's, so the same seed gives the same texts in each run.
QString randomPosology(QRandomGenerator& rng)
{
    // Only the second take can be a half. All four can be zero, and such a line is later skipped
    // for using no portion.
    const QString amounts = QStringLiteral("%1-%2-%3-%4")
                                .arg(rng.bounded(3))
                                .arg(rng.bounded(2) ? QStringLiteral("0,5") : QStringLiteral("0"))
                                .arg(rng.bounded(3))
                                .arg(rng.bounded(2));
    // Drawn for each text, though only the ":S:" rule uses it. It can come out as "0000000", a
    // valid rule that applies on no day.
    QString mask;
    for (int i = 0; i < 7; ++i)
        mask += rng.bounded(2) ? u'1' : u'0';
    switch (rng.bounded(9)) {
    case 0:
        return amounts + QStringLiteral(":%1").arg(1 + rng.bounded(7));
    case 1:
        return amounts + QStringLiteral(":D:D:%1").arg(1 + rng.bounded(30));
    case 2:
        return amounts + QStringLiteral(":D:R:%1:%2").arg(1 + rng.bounded(21)).arg(rng.bounded(8));
    case 3:
        return amounts + (rng.bounded(2) ? QStringLiteral(":D:P") : QStringLiteral(":D:I"));
    case 4:
        return amounts + QStringLiteral(":S:%1:%2").arg(1 + rng.bounded(4)).arg(mask);
    case 5:
        // The second day runs from 2 to 28, so both days exist in every month.
        return amounts + QStringLiteral(":M:D:1,%1:%2").arg(2 + rng.bounded(27)).arg(1 + rng.bounded(3));
    case 6:
        return amounts
            + QStringLiteral(":M:P:%1:%2:%3").arg(1 + rng.bounded(5)).arg(1 + rng.bounded(8)).arg(1 + rng.bounded(3));
    case 7:
        // The range starts on 1 to 10 and ends on 11 to 28, so its start is always below its end.
        return amounts
            + QStringLiteral(":M:I:%1:%2:%3")
                  .arg(1 + rng.bounded(10))
                  .arg(11 + rng.bounded(18))
                  .arg(1 + rng.bounded(2));
    default:
        return amounts + QStringLiteral(":1");
    }
}

} // namespace

namespace {

// --- the floor ---------------------------------------------------------------------
// Dates are day numbers (the Julian day, as QDate keeps them); a calendar
// date is worked out from one only where a rule needs it.

struct Civil {
    int y, m, d;
};

// Works in years that begin in March, which puts the leap day last. For 2460311, z is 739191, era
// 5, doe 8706, yoe 23, doy 306 and mp 10, which gives 1 January 2024.
Civil civilOf(qint64 jd)
{
    // Days since 1 March of year 0, in 400-year eras.
    const qint64 z = jd - 2440588 + 719468;
    // Division truncates towards zero, so a negative z is shifted first to round down. This keeps
    // doe within 0 to 146096.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so the comparison adds one to reach their
    // calendar year.
    return {int(yoe + era * 400 + (m <= 2)), m, d};
}

// `m` must be 1 to 12, as it indexes the table. The year 2000 is leap by the 400 rule and 1900 is
// not.
int daysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// Needs a day number of zero or more, as a negative remainder would fall outside 1 to 7. For
// 2460311 the remainder is 0, so 1 January 2024 is a Monday.
int weekdayOf(qint64 jd)
{
    return int(jd % 7) + 1; // Monday 1
}

enum class Rule { Invalid, EveryN, Runs, Even, Odd, WeekMask, MonthDays, MonthPosition, MonthRange };

// The meaning of the numbers depends on `rule`: n is a period in days, weeks or months, while a
// and b are run lengths, a position with its weekday, or a range of days. Bit 0 of mask is Monday;
// bit d of monthDays is day d, so bits 1 to 31 are used.
struct BareRule {
    Rule rule = Rule::Invalid;
    int n = 0, a = 0, b = 0;
    unsigned mask = 0, monthDays = 0;
};

// A whole number of a field, as the program reads one.
bool wholeOf(QStringView f, int& out)
{
    bool ok = false;
    out = f.toInt(&ok);
    return ok;
}

// Reads the calendar rule of the text after its first ":"; the fields are
// views into the text, nothing is copied.
BareRule ruleOf(QStringView rule)
{
    QStringView f[6];
    int nf = 0;
    for (qsizetype from = 0;;) {
        const qsizetype c = rule.indexOf(u':', from);
        // A seventh field makes the text invalid before it could be written past the array.
        if (nf == 6)
            return {};
        // A length of -1 takes the rest of the text. An empty rule therefore gives one empty
        // field, which matches no rule below.
        f[nf++] = rule.mid(from, c < 0 ? -1 : c - from);
        if (c < 0)
            break;
        from = c + 1;
    }
    BareRule r;
    // The short form is a single digit, so "7" means every seven days while "8" and "07" end up
    // invalid.
    if (nf == 1 && f[0].size() == 1 && f[0][0] >= u'1' && f[0][0] <= u'7') {
        r.rule = Rule::EveryN;
        r.n = f[0][0].unicode() - u'0';
        return r;
    }
    // The conditions below write into r while they test it, but the rule is named only once all
    // have passed. Failed paths return a fresh BareRule, so half-read numbers never leave the
    // function.
    auto ok = [&](Rule k) {
        r.rule = k;
        return r;
    };
    if (f[0] == u"D" && nf >= 2) {
        // A period below 1 is refused here and in the other rules because applies() divides by it.
        if (f[1] == u"D" && nf == 3 && wholeOf(f[2], r.n) && r.n >= 1)
            return ok(Rule::EveryN);
        // At least one day on keeps the cycle length above zero. Zero days off is allowed and
        // means daily.
        if (f[1] == u"R" && nf == 4 && wholeOf(f[2], r.a) && wholeOf(f[3], r.b) && r.a >= 1 && r.b >= 0)
            return ok(Rule::Runs);
        if (f[1] == u"P" && nf == 2)
            return ok(Rule::Even);
        if (f[1] == u"I" && nf == 2)
            return ok(Rule::Odd);
        return {};
    }
    // The mask must have exactly seven characters, Monday first: "1010000" sets bits 0 and 2, that
    // is 5, for Monday and Wednesday.
    if (f[0] == u"S" && nf == 3 && wholeOf(f[1], r.n) && r.n >= 1 && f[2].size() == 7) {
        for (int i = 0; i < 7; ++i) {
            if (f[2][i] == u'1')
                r.mask |= 1u << i;
            else if (f[2][i] != u'0')
                return {};
        }
        return ok(Rule::WeekMask);
    }
    if (f[0] == u"M" && nf >= 2) {
        if (f[1] == u"D" && nf == 4 && wholeOf(f[3], r.n) && r.n >= 1) {
            // Reads the comma-separated days into bits: "1,15" sets bits 1 and 15. A repeated day
            // changes nothing, while an empty or out-of-range one makes the whole rule invalid.
            for (qsizetype from = 0;;) {
                const qsizetype c = f[2].indexOf(u',', from);
                int day = 0;
                if (!wholeOf(f[2].mid(from, c < 0 ? -1 : c - from), day) || day < 1 || day > 31)
                    return {};
                r.monthDays |= 1u << day;
                if (c < 0)
                    break;
                from = c + 1;
            }
            return ok(Rule::MonthDays);
        }
        if (f[1] == u"P" && nf == 5 && wholeOf(f[2], r.a) && wholeOf(f[3], r.b) && wholeOf(f[4], r.n) && r.n >= 1
            && r.a >= 1 && r.b >= 1 && r.b <= 8)
            return ok(Rule::MonthPosition);
        // Only the number before the first comma of each bound counts. Without a comma indexOf
        // gives -1, and left(-1) keeps the whole field.
        if (f[1] == u"I" && nf == 5 && wholeOf(f[2].left(f[2].indexOf(u',')), r.a)
            && wholeOf(f[3].left(f[3].indexOf(u',')), r.b) && wholeOf(f[4], r.n) && r.n >= 1 && r.a >= 1 && r.b <= 31
            && r.a <= r.b)
            return ok(Rule::MonthRange);
    }
    return {};
}

// Stands for a missing date and is only compared for equality; it must be tested before a date
// enters any arithmetic.
constexpr qint64 kNoDate = std::numeric_limits<qint64>::min();

// Narrows the day to the treatment and the load window, both ends included, and only then asks the
// rule.
bool applies(const BareRule& r, qint64 day, qint64 loadStart, qint64 loadEnd, qint64 treatStart, qint64 treatEnd,
             qint64 today)
{
    // Has to come first, as an invalid rule carries a period of 0 that the divisions below could
    // not take.
    if (r.rule == Rule::Invalid)
        return false;
    // A treatment without an end is taken to finish 3000 days after `today`, so the answer for far
    // dates depends on that argument.
    const qint64 effTreatEnd = treatEnd != kNoDate ? treatEnd : today + 3000;
    if (day < treatStart || day > effTreatEnd)
        return false;
    // The earlier of the two ends wins; a window without an end takes the treatment's.
    const qint64 effLoadEnd = loadEnd == kNoDate || effTreatEnd <= loadEnd ? effTreatEnd : loadEnd;
    if (day > effLoadEnd || (loadStart != kNoDate && day < loadStart))
        return false;
    const qint64 offset = day - treatStart;
    // Compares calendar months only, ignoring the day: from 31 January, 1 February is already one
    // month on. True means the month is outside the cycle.
    auto monthsOff = [&](const Civil& c) {
        const Civil s = civilOf(treatStart);
        return ((c.y - s.y) * 12 + (c.m - s.m)) % r.n != 0;
    };
    switch (r.rule) {
    case Rule::EveryN:
        return offset % r.n == 0;
    case Rule::Runs:
        // With 21 days on and 7 off the cycle is 28: offset 20 still applies, 21 to 27 do not, and
        // 28 starts again. The sum is made in 64 bits so that two large counts cannot overflow.
        return r.b == 0 || offset % (qint64(r.a) + r.b) < r.a;
    case Rule::Even:
        // Parity is that of the day of the month, not of the offset, so the 31st and the 1st after
        // it are both odd.
        return civilOf(day).d % 2 == 0;
    case Rule::Odd:
        return civilOf(day).d % 2 == 1;
    case Rule::WeekMask:
        // Weeks are blocks of seven days from the treatment's start, not calendar weeks: one
        // started on a Thursday changes week each Thursday.
        return (r.mask & (1u << (weekdayOf(day) - 1))) && (offset / 7) % r.n == 0;
    case Rule::MonthDays: {
        const Civil c = civilOf(day);
        return !monthsOff(c) && (r.monthDays & (1u << c.d));
    }
    case Rule::MonthPosition: {
        const Civil c = civilOf(day);
        if (monthsOff(c))
            return false;
        // With 8 the position counts plain days: 1 to 4 is that day of the month, and 5 or more
        // its last day.
        if (r.b == 8)
            return r.a <= 4 ? c.d == r.a : c.d == daysInMonth(c.y, c.m);
        if (weekdayOf(day) != r.b)
            return false;
        // Day 15 gives 14 / 7 + 1 = 3, the third such weekday. From position 4 up the last one is
        // meant: in a month of 31 days, the one falling on day 25 or later.
        return r.a <= 3 ? (c.d - 1) / 7 + 1 == r.a : c.d + 7 > daysInMonth(c.y, c.m);
    }
    case Rule::MonthRange: {
        const Civil c = civilOf(day);
        return !monthsOff(c) && r.a <= c.d && c.d <= r.b;
    }
    case Rule::Invalid:
        break;
    }
    return false;
}

// The four take amounts of a posology split into the counts of each portion
// (whole, half, eighth, third, quarter: the program's order); false when an
// amount cannot be read.
bool portionsOf(QStringView amounts, int counts[5][4])
{
    // `counts` is a pointer in here, so the size is spelled out as 5 x 4 ints. Clearing first lets
    // the loop set only the portions it finds.
    std::memset(counts, 0, sizeof(int) * 20);
    qsizetype from = 0;
    for (int t = 0; t < 4; ++t) {
        const qsizetype dash = amounts.indexOf(u'-', from);
        // Each of the first three takes must be followed by a dash and the fourth must not, so
        // "1-0-0" and "1-0-0-0-0" are both refused.
        if ((t < 3) != (dash >= 0))
            return false;
        const QStringView a = amounts.mid(from, dash < 0 ? -1 : dash - from).trimmed();
        from = dash + 1;
        qsizetype comma = a.indexOf(u',');
        if (comma < 0)
            comma = a.indexOf(u'.');
        const QStringView whole = comma < 0 ? a : a.left(comma);
        const QStringView frac = comma < 0 ? QStringView() : a.mid(comma + 1);
        // One side may be missing: ",5" is a half and "2," is two. With neither there is no amount
        // to read.
        if (whole.isEmpty() && frac.isEmpty())
            return false;
        int w = 0;
        for (QChar c : whole) {
            if (c < u'0' || c > u'9')
                return false;
            w = w * 10 + (c.unicode() - u'0');
            // Tested after each digit, so a long run of digits is refused before w can overflow.
            if (w > 999)
                return false;
        }
        counts[0][t] = w;
        if (frac.isEmpty() || frac == u"0" || frac == u"00")
            continue;
        // An amount can fill several portions: "1,75" counts one whole, one half and one quarter.
        // "66" is two thirds; a fraction outside this list refuses the whole text.
        if (frac == u"5" || frac == u"50")
            counts[1][t] = 1;
        else if (frac == u"25")
            counts[4][t] = 1;
        else if (frac == u"75")
            counts[1][t] = counts[4][t] = 1;
        else if (frac == u"33")
            counts[3][t] = 1;
        else if (frac == u"66")
            counts[3][t] = 2;
        else if (frac == u"12")
            counts[2][t] = 1;
        else
            return false;
    }
    return true;
}

struct DoseTotals {
    long long pills = 0;
    int doses = 0, refused = 0;
};

// One treatment line's 28-cell doses for the week from `loadStart`, first
// take `first`: the days the rule applies on, worked out once, then the
// cells of each portion used, added up.
void bareDoses(QStringView text, qint64 loadStart, qint64 treatStart, qint64 treatEnd, qint64 today, int first,
               DoseTotals& out)
{
    // A text without a colon or with unreadable amounts adds nothing to the totals, not even a
    // refusal.
    const qsizetype colon = text.indexOf(u':');
    int counts[5][4];
    if (colon < 0 || !portionsOf(text.left(colon), counts))
        return;
    const BareRule rule = ruleOf(text.mid(colon + 1));
    int used = 0;
    for (int p = 0; p < 5; ++p)
        used += (counts[p][0] | counts[p][1] | counts[p][2] | counts[p][3]) ? 1 : 0;
    if (used == 0)
        return;
    // An invalid rule refuses one dose for each portion used, which is how main() counts its
    // refused lines.
    if (rule.rule == Rule::Invalid) {
        out.refused += used;
        return;
    }
    // Counted before the dates are looked at, so a treatment outside the week still adds its
    // doses, with no pills.
    out.doses += used;
    const qint64 loadEnd = loadStart + 6;
    if (treatStart > loadEnd || (treatEnd != kNoDate && treatEnd < loadStart))
        return; // nothing to load: 28 empty cells
    bool on[7];
    for (qint64 d = loadStart; d <= loadEnd; ++d)
        on[d - loadStart] = applies(rule, d, loadStart, loadEnd, treatStart, treatEnd, today);
    // The takes before the first come from the day after the week.
    const qint64 next = loadEnd + 1;
    // The next day gets a window of its own, as the week's window would exclude it. With first
    // take 0 nothing is moved.
    const bool nextOn = first >= 1 && first <= 3 && applies(rule, next, next, next, treatStart, treatEnd, today);
    for (int p = 0; p < 5; ++p) {
        const int* take = counts[p];
        if (!(take[0] | take[1] | take[2] | take[3]))
            continue;
        int cells[28] = {};
        for (int i = 0; i < 7; ++i) {
            if (on[i]) {
                // Rows go by weekday, not by load day: a week loaded from a Thursday starts at
                // cell 12. Seven days in a row fill each row once.
                int* slot = cells + (weekdayOf(loadStart + i) - 1) * 4;
                for (int t = 0; t < 4; ++t)
                    slot[t] = take[t];
            }
        }
        // Must run after the loop above, because it overwrites the first day's row. With first
        // take 2, takes 0 and 1 come from the same weekday a week later and takes 2 and 3 stay.
        if (first >= 1 && first <= 3) {
            int* slot = cells + (weekdayOf(loadStart) - 1) * 4;
            for (int t = 0; t < first; ++t)
                slot[t] = nextOn ? take[t] : 0;
        }
        for (int c : cells)
            out.pills += c;
    }
}

} // namespace

int main()
{
    QRandomGenerator rng(20240101);
    const int kTexts = 3000;
    const int kRounds = 11;
    const QDate yearStart(2024, 1, 1);
    const QDate yearEnd(2024, 12, 31);
    const QDate today(2024, 1, 1);

    QStringList texts;
    std::vector<QDate> starts, ends;
    for (int i = 0; i < kTexts; ++i) {
        texts << randomPosology(rng);
        // Starts run from 1 January 2023 to 14 May 2024, so some treatments begin inside the year
        // evaluated.
        starts.push_back(QDate(2023, 1, 1).addDays(rng.bounded(500)));
        // About two in three have no end. A drawn end can fall before the start, and then no day
        // applies.
        ends.push_back(rng.bounded(3) ? QDate() : yearStart.addDays(rng.bounded(400)));
    }

    QElapsedTimer timer;
    timer.start();
    std::vector<Posologia> parsed;
    parsed.reserve(texts.size());
    for (const QString& t : texts)
        parsed.push_back(Posologia::parse(t));
    const qint64 parseNs = timer.nsecsElapsed();
    int invalid = 0;
    for (const Posologia& p : parsed)
        invalid += p.isValid() ? 0 : 1;

    // The floor's own reading of the same texts, and the dates as day numbers.
    std::vector<BareRule> rules;
    std::vector<qint64> startDays, endDays;
    for (int i = 0; i < kTexts; ++i) {
        const QStringView t(texts[i]);
        const qsizetype colon = t.indexOf(u':');
        rules.push_back(colon < 0 ? BareRule() : ruleOf(t.mid(colon + 1)));
        startDays.push_back(starts[size_t(i)].toJulianDay());
        endDays.push_back(ends[size_t(i)].isValid() ? ends[size_t(i)].toJulianDay() : kNoDate);
    }

    // The first three are overwritten in each round, while evalAllocations adds up over all
    // rounds, so a single allocation in any of them shows.
    long long evaluations = 0, applied = 0, bareApplied = 0, evalAllocations = 0;
    const auto eval = bench::interleave(
        kRounds,
        [&] {
            // The counter is read right around the loops, so allocations made outside them are
            // left out.
            const long long allocBefore = g_allocations.load();
            long long n = 0, yes = 0;
            for (std::size_t i = 0; i < parsed.size(); ++i) {
                const Posologia& p = parsed[i];
                // 2024 has 366 days, so 3000 texts make 1,098,000 evaluations a round.
                for (QDate day = yearStart; day <= yearEnd; day = day.addDays(1)) {
                    yes += p.aplicaEnFecha(day, yearStart, yearEnd, starts[i], ends[i], today) ? 1 : 0;
                    ++n;
                }
            }
            evalAllocations += g_allocations.load() - allocBefore;
            evaluations = n;
            applied = yes;
        },
        [&] {
            const qint64 from = yearStart.toJulianDay(), to = yearEnd.toJulianDay(), now = today.toJulianDay();
            long long yes = 0;
            for (std::size_t i = 0; i < rules.size(); ++i)
                for (qint64 day = from; day <= to; ++day)
                    yes += applies(rules[i], day, from, to, startDays[i], endDays[i], now) ? 1 : 0;
            bareApplied = yes;
        });
    // Times are comparable only if both sides reached the same answers, so a difference ends the
    // run before any rate is printed.
    if (applied != bareApplied) {
        std::fprintf(stderr, "the floor found %lld days that apply, the program %lld\n", bareApplied, applied);
        return 1;
    }

    // 10,000 treatment lines, as the planner takes them: the posology parsed
    // once, its amounts split per portion as whole counts, the window's days
    // worked out once, one 28-cell dose for one load week per portion used.
    const int kLines = 10000;
    long long pills = 0;
    int doses = 0, refused = 0;
    DoseTotals bare;
    const auto cells = bench::interleave(
        kRounds,
        [&] {
            pills = 0;
            doses = refused = 0;
            for (int i = 0; i < kLines; ++i) {
                // The texts repeat after 3000 lines. As 3000 is a multiple of both 300 and 4, a
                // repeated text gets the same load date and first take again.
                const std::size_t at = std::size_t(i) % std::size_t(texts.size());
                const Posologia posology = Posologia::parse(texts[qsizetype(at)]);
                if (!posology.isValid()) {
                    refused += int(SplitSemana(texts[qsizetype(at)]).nonEmpty().size());
                    continue;
                }
                const QDate loadStart = yearStart.addDays(i % 300);
                const PortionTakes t = SplitTomas(posology);
                // Holds pointers into t, which must outlive the array.
                const std::pair<Fraction, const std::array<int, 4>*> portions[] = {{Fraction::whole(), &t.whole},
                                                                                   {Fraction::half(), &t.half},
                                                                                   {Fraction::eighth(), &t.eighth},
                                                                                   {Fraction::third(), &t.third},
                                                                                   {Fraction::quarter(), &t.quarter}};
                int used = 0;
                for (const auto& e : portions)
                    used += PortionTakes::isZero(*e.second) ? 0 : 1;
                if (used == 0)
                    continue;
                const DoseWindow window(posology, loadStart, loadStart.addDays(6), starts[at], ends[at], 0, i % 4);
                for (const auto& [porcion, takes] : portions) {
                    if (PortionTakes::isZero(*takes))
                        continue;
                    TDosis dose;
                    dose.Porcion = porcion;
                    dose.PrimeraToma = i % 4;
                    // The window is checked before its cells are asked for; either failure counts
                    // as one refused dose.
                    if (!window.valido() || !dose.LoadDosisFromCells(window.cells(*takes).celdas)) {
                        ++refused;
                        continue;
                    }
                    ++doses;
                    pills += dose.TotalPills;
                }
            }
        },
        [&] {
            bare = DoseTotals();
            // Uses the current date, not the fixed `today`, because DoseWindow above is given
            // none. It matters for treatments without an end.
            const qint64 first = yearStart.toJulianDay(), now = QDate::currentDate().toJulianDay();
            for (int i = 0; i < kLines; ++i) {
                const std::size_t at = std::size_t(i) % std::size_t(texts.size());
                bareDoses(texts[qsizetype(at)], first + i % 300, startDays[at], endDays[at], now, i % 4, bare);
            }
        });
    if (bare.pills != pills || bare.doses != doses || bare.refused != refused) {
        std::fprintf(stderr, "the floor made %d doses of %lld pills (%d refused), the program %d of %lld (%d)\n",
                     bare.doses, bare.pills, bare.refused, doses, pills, refused);
        return 1;
    }

    std::printf("load average %.1f; medians of %d interleaved rounds (min..max)\n", bench::loadAverage(), kRounds);
    std::printf("posology texts parsed:      %d in %.2f ms (%d invalid)\n", kTexts, parseNs / 1e6, invalid);
    // The medians are in milliseconds, so dividing by a thousand times them gives millions a
    // second: 1,098,000 in 10 ms is 109.8.
    const double evalRate = evaluations / (eval.work.median * 1e3),
                 bareEvalRate = evaluations / (eval.floor.median * 1e3);
    std::printf("date evaluations:           %lld in %.2f ms (%.2f..%.2f) = %.1f million/s (%lld apply); floor %.2f ms "
                "(%.2f..%.2f) = %.1f million/s; %.2fx the floor\n",
                evaluations, eval.work.median, eval.work.min, eval.work.max, evalRate, applied, eval.floor.median,
                eval.floor.min, eval.floor.max, bareEvalRate, eval.ratio());
    std::printf("allocations while evaluating: %lld\n", evalAllocations);
    std::printf("28-cell doses:              %d lines (%d doses) in %.2f ms (%.2f..%.2f) = %.0f lines/s (%lld counts, "
                "%d refused); floor %.2f ms (%.2f..%.2f) = %.0f lines/s; %.2fx the floor\n",
                kLines, doses, cells.work.median, cells.work.min, cells.work.max, kLines / (cells.work.median / 1e3),
                pills, refused, cells.floor.median, cells.floor.min, cells.floor.max,
                kLines / (cells.floor.median / 1e3), cells.ratio());
    // An allocation during evaluation fails the run through the exit status, after the figures
    // have been printed.
    return evalAllocations == 0 ? 0 : 1;
}
