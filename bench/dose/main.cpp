// Evaluates a year of daily dates against a few thousand posology texts
// (parsed once) and computes the 28 cells of 10,000 treatment lines, then
// prints the rates. Also counts heap allocations made while evaluating dates:
// evaluation of a parsed posology must make none.
#include "machine/Dosis.h"
#include "machine/Posologia.h"

#include <QDate>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::atomic<long long> g_allocations{0};
}

void* operator new(std::size_t n)
{
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace qorv;

namespace {

QString randomPosology(QRandomGenerator& rng)
{
    const QString amounts = QStringLiteral("%1-%2-%3-%4")
                                .arg(rng.bounded(3))
                                .arg(rng.bounded(2) ? QStringLiteral("0,5") : QStringLiteral("0"))
                                .arg(rng.bounded(3))
                                .arg(rng.bounded(2));
    QString mask;
    for (int i = 0; i < 7; ++i)
        mask += rng.bounded(2) ? u'1' : u'0';
    switch (rng.bounded(9)) {
    case 0: return amounts + QStringLiteral(":%1").arg(1 + rng.bounded(7));
    case 1: return amounts + QStringLiteral(":D:D:%1").arg(1 + rng.bounded(30));
    case 2: return amounts + QStringLiteral(":D:R:%1:%2").arg(1 + rng.bounded(21)).arg(rng.bounded(8));
    case 3: return amounts + (rng.bounded(2) ? QStringLiteral(":D:P") : QStringLiteral(":D:I"));
    case 4: return amounts + QStringLiteral(":S:%1:%2").arg(1 + rng.bounded(4)).arg(mask);
    case 5: return amounts + QStringLiteral(":M:D:1,%1:%2").arg(2 + rng.bounded(27)).arg(1 + rng.bounded(3));
    case 6: return amounts + QStringLiteral(":M:P:%1:%2:%3").arg(1 + rng.bounded(5)).arg(1 + rng.bounded(8)).arg(1 + rng.bounded(3));
    case 7: return amounts + QStringLiteral(":M:I:%1:%2:%3").arg(1 + rng.bounded(10)).arg(11 + rng.bounded(18)).arg(1 + rng.bounded(2));
    default: return amounts + QStringLiteral(":1");
    }
}

} // namespace

int main()
{
    QRandomGenerator rng(20240101);
    const int kTexts = 3000;
    const QDate yearStart(2024, 1, 1);
    const QDate yearEnd(2024, 12, 31);
    const QDate today(2024, 1, 1);

    QStringList texts;
    std::vector<QDate> starts, ends;
    for (int i = 0; i < kTexts; ++i) {
        texts << randomPosology(rng);
        starts.push_back(QDate(2023, 1, 1).addDays(rng.bounded(500)));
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

    const long long allocBefore = g_allocations.load();
    timer.restart();
    long long evaluations = 0, applies = 0;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const Posologia& p = parsed[i];
        for (QDate day = yearStart; day <= yearEnd; day = day.addDays(1)) {
            applies += p.aplicaEnFecha(day, yearStart, yearEnd, starts[i], ends[i], today) ? 1 : 0;
            ++evaluations;
        }
    }
    const qint64 evalNs = timer.nsecsElapsed();
    const long long evalAllocations = g_allocations.load() - allocBefore;

    // 10,000 treatment lines, as the planner takes them: the amounts split
    // per portion, one 28-cell dose for one load week per portion used.
    const int kLines = 10000;
    timer.restart();
    long long pills = 0;
    int doses = 0, refused = 0;
    for (int i = 0; i < kLines; ++i) {
        const std::size_t at = std::size_t(i) % std::size_t(texts.size());
        const QString& text = texts[qsizetype(at)];
        const QString rule = text.section(u':', 1);
        const QDate loadStart = yearStart.addDays(i % 300);
        const PortionPatterns portions = SplitSemana(text);
        for (const PortionPatterns::Entry& e : portions.nonEmpty()) {
            TDosis dose;
            dose.Porcion = e.porcion;
            dose.PrimeraToma = i % 4;
            const DoseCalculation r = dose.Calcular(loadStart, loadStart.addDays(6), starts[at], ends[at],
                                                    e.pattern + u':' + rule, 0);
            if (!r.valido || !dose.LoadDosisFromString(r.str)) {
                ++refused;
                continue;
            }
            ++doses;
            pills += dose.TotalPills;
        }
    }
    const qint64 doseNs = timer.nsecsElapsed();

    std::printf("posology texts parsed:      %d in %.2f ms (%d invalid)\n", kTexts, parseNs / 1e6, invalid);
    std::printf("date evaluations:           %lld in %.2f ms = %.1f million/s (%lld apply)\n", evaluations,
                evalNs / 1e6, evaluations / (evalNs / 1e3), applies);
    std::printf("allocations while evaluating: %lld\n", evalAllocations);
    std::printf("28-cell doses:              %d lines (%d doses) in %.2f ms = %.0f lines/s (%lld counts, %d refused)\n",
                kLines, doses, doseNs / 1e6, kLines / (doseNs / 1e9), pills, refused);
    return evalAllocations == 0 ? 0 : 1;
}
