#include "TestDataDir.h"
// Golden cells of treatment lines: a fixed table of posologies, load windows,
// treatment windows, first takes and single-take loads, each run through the
// dose path as the planner takes it (the amounts cut per tablet portion, each
// portion's cells for the load window, the cells loaded into a dose) and
// through the text form of one posology. The results of every case are kept
// in tests/data/dose/cells.golden as one checksum a case, with the whole
// result text of every 97th case, so a change names the case it alters.
// QORV_UPDATE_GOLDEN=1 rewrites the file from the code's output, for review
// before it is committed.
#include "machine/Dosis.h"
#include "machine/Posologia.h"
#include "rules/WeekPattern.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>

namespace qorv {
namespace {

QString goldenPath()
{
    return QStringLiteral(QORV_TEST_DATA_DIR "/dose/cells.golden");
}

// The weekly tables: 28 values, Monday breakfast first.
QString table(const char* day, int days = 7)
{
    QStringList v;
    for (int i = 0; i < days; ++i)
        v << QString::fromLatin1(day);
    return v.join(u'-');
}

QStringList posologies()
{
    QStringList p = {
        // every n days, the older form and D:D
        QStringLiteral("1-0-1-0:1"),
        QStringLiteral("1-1-1-1:1"),
        QStringLiteral("2-0-0-1:2"),
        QStringLiteral("1-0-0-0:3"),
        QStringLiteral("0-1-0-0:7"),
        QStringLiteral("1-0-1-0:D:D:1"),
        QStringLiteral("1-0-1-0:D:D:2"),
        QStringLiteral("0-0-1-0:D:D:3"),
        QStringLiteral("1-1-0-0:D:D:10"),
        QStringLiteral("1-0-0-0:D:D:30"),
        // runs
        QStringLiteral("1-0-0-1:D:R:3:2"),
        QStringLiteral("1-0-0-0:D:R:5:0"),
        QStringLiteral("0-2-0-0:D:R:1:1"),
        QStringLiteral("1-0-1-0:D:R:21:7"),
        // even and odd days
        QStringLiteral("1-1-0-0:D:P"),
        QStringLiteral("0-0-1-1:D:I"),
        // weekly masks
        QStringLiteral("1-0-1-0:S:1:1010100"),
        QStringLiteral("1-0-0-0:S:2:1111111"),
        QStringLiteral("0-0-0-1:S:3:0000011"),
        QStringLiteral("1-0-0-0:S:1:0000000"),
        QStringLiteral("2-0-1-0:S:4:1000001"),
        // days of the month, positions, ranges
        QStringLiteral("1-0-0-0:M:D:1,15:1"),
        QStringLiteral("1-0-0-0:M:D:31:1"),
        QStringLiteral("0-1-0-0:M:D:29,30,31:2"),
        QStringLiteral("1-0-0-1:M:D:28:3"),
        QStringLiteral("1-0-0-0:M:P:1:1:1"),
        QStringLiteral("1-0-0-0:M:P:4:5:1"),
        QStringLiteral("1-1-1-1:M:P:5:8:1"),
        QStringLiteral("1-0-0-0:M:P:2:8:2"),
        QStringLiteral("0-0-1-0:M:P:3:7:1"),
        QStringLiteral("1-0-0-0:M:I:1:7:1"),
        QStringLiteral("1-0-1-0:M:I:25:31:1"),
        QStringLiteral("1-0-0-0:M:I:28,3:31,5:2"),
        // fractions, alone and beside whole amounts
        QStringLiteral("0,5-0-0,5-0:1"),
        QStringLiteral("0,25-0-0-0:1"),
        QStringLiteral("0,75-1-0-0:D:D:2"),
        QStringLiteral("0,33-0,66-0-0:1"),
        QStringLiteral("0,12-0-0-0:1"),
        QStringLiteral("1,5-0-0,25-0:D:P"),
        QStringLiteral("2,50-0,5-1,12-0,33:S:1:1111100"),
        QStringLiteral("0.5-1-0-0:D:R:2:1"),
        QStringLiteral("1,0-0,00-1-0:1"),
        QStringLiteral("0,66-0-0-0:M:I:1:15:1"),
        // fractions no portion holds, and amounts that are no amount
        QStringLiteral("0,4-0-0-0:1"),
        QStringLiteral("1,7-0-0-0:1"),
        QStringLiteral("1/3-0-0-0:1"),
        QStringLiteral("0,125-0-0-0:1"),
        QStringLiteral("1-x-0-0:1"),
        QStringLiteral("-1-0-0-0:1"),
        // blanks, large counts, zeros
        QStringLiteral(" 1 - 0 - 1 - 0 : D : D : 2 "),
        QStringLiteral("1-0-0-0:1 "),
        QStringLiteral("12-0-3-0:1"),
        QStringLiteral("999-0-0-0:2"),
        QStringLiteral("0-0-0-0:1"),
        QStringLiteral("0-0-0-0:0"),
        // unreadable rules
        QStringLiteral("1-0-0-0"),
        QStringLiteral("1-0-0:1"),
        QStringLiteral("1-0-0-0:8"),
        QStringLiteral("1-0-0-0:D:D:0"),
        QStringLiteral("1-0-0-0:X"),
        QStringLiteral("0,5-1-0-0:X"),
        QStringLiteral("1-0-0-0:S:1:10101"),
        QStringLiteral("1-0-0-0:M:P:1:9:1"),
        QStringLiteral("1-0-0-0:D:R:0:1"),
        QStringLiteral("1-0-0-0: T"),
        QString(),
        QStringLiteral("0,5-0-0-0:"),
        // weekly tables
        table("1-0-1-0") + QStringLiteral(":T"),
        table("0-2-0-1") + QStringLiteral(":T"),
        table("1,5-0-0,25-0") + QStringLiteral(":T"),
        table("0,33-0-0-0,12") + QStringLiteral(":T"),
        QStringLiteral("1-0-0-0-0-0-0-0-2-0-0-0-0-0-0-0-3-0-0-0-0-0-0-0-12-0-0-1:T"),
        table("0,4-0-0-0") + QStringLiteral(":T"),
        table("1-0-0-0", 6) + QStringLiteral("-1-0-0:T"),
        table("0-0-0-0") + QStringLiteral(":T"),
    };
    return p;
}

struct Window {
    QDate from, to;
};

// Load windows: weeks over a leap day, a non-leap February's end, a year's
// end, a month's end on a Wednesday; short windows (six days: the day after
// is the week's last); single-take spans; one that ends before it starts.
std::vector<Window> windows()
{
    return {
        {QDate(2024, 2, 26), QDate(2024, 3, 3)},    {QDate(2023, 2, 25), QDate(2023, 3, 3)},
        {QDate(2024, 12, 28), QDate(2025, 1, 3)},   {QDate(2024, 3, 27), QDate(2024, 4, 2)},
        {QDate(2025, 6, 30), QDate(2025, 7, 6)},    {QDate(2024, 2, 27), QDate(2024, 2, 29)},
        {QDate(2024, 12, 31), QDate(2024, 12, 31)}, {QDate(2024, 2, 15), QDate(2024, 3, 13)},
        {QDate(2024, 2, 26), QDate(2024, 3, 6)},    {QDate(2024, 12, 26), QDate(2024, 12, 31)},
        {QDate(2024, 3, 5), QDate(2024, 3, 3)},
    };
}

struct Treatment {
    int start; // days from the load's first day
    bool hasStart;
    int end;
    bool hasEnd;
};

const Treatment kTreatments[] = {
    {-400, true, 0, false}, {-3, true, 0, false}, {2, true, 0, false},  {-10, true, 4, true}, {-10, true, -1, true},
    {7, true, 0, false},    {-30, true, 6, true}, {-30, true, 7, true}, {3, true, 3, true},   {0, false, 0, false},
};

struct TakeMode {
    int toma, primera;
};

const TakeMode kTakes[] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {2, 0}, {3, 2}, {4, 0}};

QString fractionText(const Fraction& f)
{
    return QString::number(f.numerator()) + u'/' + QString::number(f.denominator());
}

QString calcText(const DoseCalculation& r)
{
    if (!r.valido)
        return QStringLiteral("E[") + r.error + u']';
    return QStringLiteral("c=") + QString::number(r.cantidad) + QStringLiteral(" r=") + fractionText(r.resto)
        + QStringLiteral(" s=") + r.str;
}

QString cellsText(const TArrayPastillas& cells)
{
    QStringList v;
    for (qint32 c : cells)
        v << QString::number(c);
    return v.join(u',');
}

struct Case {
    QString posologia;
    Window w;
    QDate inicio, fin;
    TakeMode take;

    QString name() const
    {
        return QStringLiteral("\"%1\" load %2..%3 treatment %4..%5 toma %6 first %7")
            .arg(posologia, w.from.toString(Qt::ISODate), w.to.toString(Qt::ISODate), inicio.toString(Qt::ISODate),
                 fin.toString(Qt::ISODate))
            .arg(take.toma)
            .arg(take.primera);
    }
};

QString loadedText(const TDosis& dose)
{
    return QStringLiteral(" cells=") + cellsText(dose.FDosisOriginal) + QStringLiteral(" total=")
        + QString::number(dose.TotalPills) + QStringLiteral(" str=") + dose.strDosis;
}

// The case through the text API and through the planner's portions.
// `portions` gets what the numbers of a rule posology must give alike: each
// portion's count taken from stock and its loaded dose.
QString run(const Case& c, QString* portions = nullptr)
{
    TDosis molde;
    molde.PrimeraToma = c.take.primera;
    QString out = QStringLiteral("raw ")
        + calcText(molde.Calcular(c.w.from, c.w.to, c.inicio, c.fin, c.posologia, c.take.toma));

    const bool semanal = c.posologia.section(u':', 1) == QLatin1String("T");
    const PortionPatterns parts = semanal ? SplitDosisDia(c.posologia) : SplitSemana(c.posologia);
    if (!parts.valido)
        return out + QStringLiteral(" | split E[") + parts.error + u']';
    const QString rule = c.posologia.section(u':', 1);
    for (const PortionPatterns::Entry& e : parts.nonEmpty()) {
        const QString pattern = semanal ? e.pattern : e.pattern + u':' + rule;
        DoseCalculation r = semanal
            ? molde.GenDosisSemanTSemana(c.w.from, c.w.to, c.inicio, c.fin, pattern, c.take.toma)
            : molde.Calcular(c.w.from, c.w.to, c.inicio, c.fin, pattern, c.take.toma);
        out += QStringLiteral(" | ") + fractionText(e.porcion) + u' ' + calcText(r);
        if (portions)
            *portions += QStringLiteral(" | ") + fractionText(e.porcion)
                + (r.valido ? QStringLiteral(" c=") + QString::number(r.cantidad)
                            : QStringLiteral(" E[") + r.error + u']');
        if (!r.valido)
            continue;
        if (c.take.toma != 0)
            r.str = Registro28Campos(r.str);
        TDosis dose;
        dose.Porcion = e.porcion;
        const bool loaded = dose.LoadDosisFromString(r.str);
        out += QStringLiteral(" load=") + (loaded ? u'1' : u'0');
        if (loaded)
            out += loadedText(dose);
        if (portions)
            *portions += loaded ? loadedText(dose) : QStringLiteral(" not loaded");
    }
    return out;
}

// A rule posology that reads, as the planner takes it: the portions' whole
// take counts from the one parse, the window's days worked out once, each
// portion's cells loaded as numbers. Empty for any other text.
QString runNumbers(const Case& c)
{
    const Posologia p = Posologia::parse(c.posologia);
    if (c.posologia.section(u':', 1) == QLatin1String("T") || !p.isValid() || p.isWeeklyTable())
        return QString();
    const PortionTakes t = SplitTomas(p);
    TDosis molde;
    molde.PrimeraToma = c.take.primera;
    const DoseWindow window(p, c.w.from, c.w.to, c.inicio, c.fin, c.take.toma, molde.PrimeraToma);
    const std::pair<Fraction, std::array<int, 4>> all[] = {{Fraction::whole(), t.whole},
                                                           {Fraction::half(), t.half},
                                                           {Fraction::eighth(), t.eighth},
                                                           {Fraction::third(), t.third},
                                                           {Fraction::quarter(), t.quarter}};
    QString out;
    for (const auto& [porcion, takes] : all) {
        if (PortionTakes::isZero(takes))
            continue;
        out += QStringLiteral(" | ") + fractionText(porcion);
        if (!window.valido()) {
            out += QStringLiteral(" E[") + window.error() + u']';
            continue;
        }
        const DoseCells cells = window.cells(takes);
        out += QStringLiteral(" c=") + QString::number(cells.cantidad);
        TDosis dose;
        dose.Porcion = porcion;
        out += dose.LoadDosisFromCells(cells.celdas) ? loadedText(dose) : QStringLiteral(" not loaded");
    }
    return out;
}

std::vector<Case> cases()
{
    std::vector<Case> out;
    const QStringList texts = posologies();
    const std::vector<Window> ws = windows();
    const int nTreat = int(std::size(kTreatments));
    for (int p = 0; p < texts.size(); ++p)
        for (int w = 0; w < int(ws.size()); ++w)
            for (int t = 0; t < int(std::size(kTakes)); ++t)
                for (int k : {(p + w + t) % nTreat, (p + w + t + 3) % nTreat, (p + w + t + 7) % nTreat}) {
                    const Treatment& tr = kTreatments[k];
                    const QDate from = ws[std::size_t(w)].from;
                    out.push_back({texts[p], ws[std::size_t(w)], tr.hasStart ? from.addDays(tr.start) : QDate(),
                                   tr.hasEnd ? from.addDays(tr.end) : QDate(), kTakes[t]});
                }
    return out;
}

// FNV-1a over the UTF-8 of a result: a checksum, not a secret.
QString checksum(const QString& text)
{
    quint32 h = 2166136261u;
    for (const char c : text.toUtf8()) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    return QStringLiteral("%1").arg(h, 8, 16, QLatin1Char('0'));
}

TEST(DoseCellsGoldenTest, EveryCaseGivesTheCellsItGaveBefore)
{
    const std::vector<Case> all = cases();
    QStringList lines;
    int numbersChecked = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        QString portions;
        const QString result = run(all[i], &portions);
        const QString numbers = runNumbers(all[i]);
        if (!numbers.isNull()) {
            ++numbersChecked;
            EXPECT_EQ(numbers.toStdString(), portions.toStdString())
                << "case " << i << ": " << all[i].name().toStdString();
        }
        QString line = QString::number(i) + u' ' + checksum(result);
        if (i % 97 == 0)
            line += u' ' + all[i].name() + QStringLiteral(" => ") + result;
        lines << line;
    }
    const QByteArray actual = (lines.join(u'\n') + u'\n').toUtf8();
    EXPECT_GT(numbersChecked, 6000);

    if (qEnvironmentVariableIntValue("QORV_UPDATE_GOLDEN") == 1) {
        QFile f(goldenPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(actual);
        return;
    }
    QFile f(goldenPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << goldenPath().toStdString();
    const QStringList expected = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(expected.size(), lines.size()) << "the table of cases changed; regenerate and review the golden file";
    int reported = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (expected[i] == lines[i])
            continue;
        ADD_FAILURE() << "case " << i << ": " << all[std::size_t(i)].name().toStdString()
                      << "\n  now:      " << run(all[std::size_t(i)]).toStdString()
                      << "\n  expected: " << expected[i].toStdString();
        if (++reported == 20)
            break;
    }
}

} // namespace
} // namespace qorv
