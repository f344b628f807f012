#pragma once
// Interleaved rounds for the benchmarks: the work and its bare floor run in
// turn, so that a busy machine slows both alike; the figures are the fastest,
// middle and slowest round of each, and the ratio per pair (each round of the
// work against the floor's round beside it), its median the ratio given.
// These machines change speed from round to round; a pair mostly runs at
// one speed, the medians of the two sides apart need not.
#include "base/HeapSettings.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>

namespace qorv::bench {

// The heap as the program sets it at start (see RunQorv), for the program's
// work and its floor alike.
inline const bool heapAsTheProgramKeepsIt = (keepFreedHeap(), true);

struct Spread {
    double min = 0, median = 0, max = 0;
};

inline Spread spreadOf(std::vector<double> v)
{
    Spread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.max = v.back();
    const size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return s;
}

inline double millisecondsOf(const std::function<void()>& work)
{
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / 1e6;
}

struct RoundsResult {
    // Made by paired() (or interleave()): a result always has its pairs.
    RoundsResult(Spread w, Spread f, Spread r)
        : work(w)
        , floor(f)
        , ratios(r)
    {
    }
    Spread work, floor;
    Spread ratios; // per pair
    double ratio() const { return ratios.median; }
};

// The rounds of a work and of its floor, taken in pairs (the i-th of each).
inline RoundsResult paired(const std::vector<double>& work, const std::vector<double>& floor)
{
    std::vector<double> r;
    for (size_t i = 0; i < std::min(work.size(), floor.size()); ++i)
        if (floor[i] > 0)
            r.push_back(work[i] / floor[i]);
    return {spreadOf(work), spreadOf(floor), spreadOf(r)};
}

// Runs `work` and `floor` in turn `rounds` times (at least 5).
inline RoundsResult interleave(int rounds, const std::function<void()>& work, const std::function<void()>& floor)
{
    std::vector<double> w, f;
    for (int i = 0; i < std::max(rounds, 5); ++i) {
        w.push_back(millisecondsOf(work));
        f.push_back(millisecondsOf(floor));
    }
    return paired(w, f);
}

inline void printRounds(const char* what, const RoundsResult& r, const char* unit = "ms", double scale = 1.0)
{
    std::printf("%s: %.1f / %.1f / %.1f %s (min / median / max); floor %.1f / %.1f / %.1f %s; %.2fx the floor "
                "(per pair %.2f..%.2f)\n",
                what, r.work.min * scale, r.work.median * scale, r.work.max * scale, unit, r.floor.min * scale,
                r.floor.median * scale, r.floor.max * scale, unit, r.ratio(), r.ratios.min, r.ratios.max);
}

// One call's figures per round of `repeat` calls, program against floor,
// the caption padded to `width`.
inline void printPerCall(const char* what, const RoundsResult& r, int repeat, int width = 44)
{
    const double s = 1.0 / repeat;
    std::printf("%-*s %8.4f ms (%.4f..%.4f)  floor %8.4f ms (%.4f..%.4f)  %5.2fx\n", width, what, r.work.median * s,
                r.work.min * s, r.work.max * s, r.floor.median * s, r.floor.min * s, r.floor.max * s, r.ratio());
}

// The machine's load, printed with the figures it makes less steady.
inline double loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double v = 0;
    in >> v;
    return v;
}

} // namespace qorv::bench
