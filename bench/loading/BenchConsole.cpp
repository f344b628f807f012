// A care home's weekly load file: 200 patients, one load each of 8 machine
// lines and 8 label lines. The console's work on it before the machine
// starts, and after: the load folder listed, the file judged, read and its
// loads listed, the stock check reserving every patient's stock across the
// file (database built from the real schema, every patient and medicine in
// it with two stock rows), and the results written back into the file read
// (temporary name, synced, renamed).
//
// Against it, in the same process and in interleaved rounds, a bare program
// doing only what cannot be left out: the folder listed, the file read once
// as bytes and hashed (the console remembers files by content), each line's
// fields found where they stand, every line judged as the console judges it
// (fields present, 28 counts valid, codes completed), the same look-ups
// through SQLite statements prepared once (each load's patient by reference,
// each patient's stock rows, each medicine's catalogue grouping once a
// file), the stock reserved across the file, and the same results bytes
// written under a temporary name, synced and renamed. Before the rounds and
// after them the bare program's results file is compared with the console's
// byte for byte, and its judgement line by line.
#include "../common/BareSqlite.h"
#include "../common/Rounds.h"

#include "base/Cp1252.h"
#include "base/IniFile.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "loading/console/LoadFileConsole.h"
#include "loading/format/LoadFile.h"
#include "rules/SharedUtils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

using namespace qorv;
using namespace qorv::bench;

namespace {
// With 8 machine lines and 8 label lines per patient, the first file has 200 x (1 + 8 + 1 + 8) =
// 3600 lines, 1600 of them machine lines.
constexpr int kPacientes = 200;
constexpr int kLineas = 8;
constexpr int kRondas = 21;

// Builds the 28 counts as one dash-separated text with a closing dash. A 1 stands wherever i % 4
// equals med % 4, so medicine 1 gives "0-1-0-0-0-1-..." and a sum of 7 for whichever medicine is
// asked for. A sum of 0 would make judge() refuse the file.
QString counts(int med)
{
    QStringList c;
    for (int i = 0; i < 28; ++i)
        c << QString::number(i % 4 == med % 4 ? 1 : 0);
    return c.join(u'-') + u'-';
}

// The field order here must agree with the indexes judge() and results() use: R1 carries
// reference, name, date, number and two more dates in fields 1 to 6. R2 stops after the counts in
// field 4, so its loaded and selected marks are absent at first and are filled in when results are
// written. The codes start at 6500000, seven digits, so they take no check digit.
QByteArray careHomeFile()
{
    QByteArray out;
    for (int p = 0; p < kPacientes; ++p) {
        const QString ref = QStringLiteral("R%1").arg(p, 4, 10, QLatin1Char('0'));
        const QString name = QStringLiteral("PACIENTE %1").arg(p);
        out += QStringLiteral("R1;%1;%2;30/06/2025;%3;30/06/2025;06/07/2025;\r\n").arg(ref, name).arg(p).toLatin1();
        for (int m = 0; m < kLineas; ++m)
            out += QStringLiteral("R2;%1;MEDICAMENTO %2 1/2;DESCRIPCION %2;%3;\r\n")
                       .arg(6500000 + m)
                       .arg(m)
                       .arg(counts(m))
                       .toLatin1();
        out += QStringLiteral("L1;%1;%2;%3;29/06/2025;30/06/2025;06/07/2025;FARMACIA;910000000;DR X;920000000;\r\n")
                   .arg(ref, name)
                   .arg(p)
                   .toLatin1();
        for (int m = 0; m < kLineas; ++m)
            out += QStringLiteral("L2;%1;MEDICAMENTO %2 1/2;DESCRIPCION %2;1/2 AL DIA;1;0;\r\n")
                       .arg(6500000 + m)
                       .arg(m)
                       .toLatin1();
    }
    return out;
}

// A file that cannot be opened comes back as empty bytes, the same as an empty file. compare()
// therefore refuses empty results rather than accept two failed reads as equal.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        bareFail(QStringLiteral("cannot write ") + path);
}

// --- the bare program ------------------------------------------------------------

// What the console reads for an empty name or description.
constexpr char kBlankText[] = "   ";
// Stands in for an empty name or description when controlMedi is off. It points at static storage,
// so it stays valid whatever happens to the file's bytes.
const Field kBlanks{kBlankText, kBlankText + 3};

bool empty(Field f)
{
    return f.first == f.second;
}

size_t sizeOf(Field f)
{
    return size_t(f.second - f.first);
}

// Clearing bit 0x20 turns a lower-case letter into its capital, so "r1" matches as well as "R1".
// The second character must match exactly, and a longer tag such as "R10" fails on the size.
bool tagIs(Field f, char a, char b)
{
    return sizeOf(f) == 2 && (f.first[0] & ~0x20) == a && f.first[1] == b;
}

// An empty field passes, because the loop finds nothing to reject. splitCode() tests for six
// characters first.
bool allDigits(Field f)
{
    for (const char* p = f.first; p < f.second; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// A whole number as the console reads one; nothing when it is not.
std::optional<long long> wholeNumber(const char* b, const char* e)
{
    long long v = 0;
    // std::from_chars takes a minus sign but no plus sign, so a leading plus is stepped over by
    // hand.
    if (b < e && *b == '+')
        ++b;
    // The number must reach the end of the text: "12a" and "1 " stop early and give nothing, and
    // so does a value too large for long long.
    const auto r = std::from_chars(b, e, v);
    if (b == e || r.ec != std::errc() || r.ptr != e)
        return std::nullopt;
    return v;
}

// A code and its second code ("code-second"); a six-digit national code
// gets its check digit where the country is "0".
struct Code {
    // Both are views into the file's bytes, not copies. The check digit is kept apart because
    // there is no room to append it to the view.
    Field code, second;
    char check = 0;
};

// Cuts at the first dash: "654321-9" gives code "654321" and second code "9", "-123" gives an
// empty code, and text without a dash gives an empty second code. The six-digit test is made on
// the part before the dash.
Code splitCode(Field f, bool countryZero)
{
    Code c;
    const char* dash = static_cast<const char*>(std::memchr(f.first, '-', sizeOf(f)));
    c.code = {f.first, dash ? dash : f.second};
    c.second = dash ? Field{dash + 1, f.second} : Field{f.second, f.second};
    if (countryZero && sizeOf(c.code) == 6 && allDigits(c.code)) {
        if (const std::optional<int> d = DigitoControl6(wholeOf(c.code)))
            c.check = char('0' + *d);
    }
    return c;
}

// The line and label numbers are half-open ranges into FloorResult::lines and FloorResult::labels,
// with -1 while none has been seen. They work as ranges because a load's lines stand together in
// file order.
struct FloorLoad { // an R1
    Field f[9] = {};
    int firstLine = -1, endLine = -1;
    int firstLabel = -1, endLabel = -1;
};

// The load number indexes FloorResult::loads. The fields are views into Floor::bytes, so a line is
// usable until judge() reads the next file.
struct FloorLine { // an R2
    int load = 0;
    Field f[7] = {};
    Code code;
    bool icorrect = true, icorrectc = true, icarga = false, selected = true;
    bool blanksName = false, blanksDescription = false;
    std::string errors; // the line's error texts, joined as the console joins them
    int sum = 0; // of every count; 0 when one is not a whole number
    int stock = 0; // 0 reserved, 2 not enough
};

// The header is the index of the latest L1 above this label, or -1 when no L1 came before it.
struct FloorLabel { // an L2
    int load = 0, header = -1;
    Field f[7] = {};
    Code code;
};

// loads[0] is a placeholder, so real loads run from 1, while loadStock has no such entry: the
// verdict of loads[n] is loadStock[n - 1].
struct FloorResult {
    bool correct = false, allLoaded = false;
    std::vector<FloorLoad> loads;
    std::vector<std::array<Field, 11>> labelHeaders;
    std::vector<FloorLine> lines;
    std::vector<FloorLabel> labels;
    std::vector<int> loadStock; // per run of lines: 0, 1 no patient, 2 short
    std::string out;
};

// main() must fill the statements, paths and settings before run() is called. The statements are
// reused from round to round, so each use binds its value, steps and resets before the next one.
struct Floor {
    sqlite3* h = nullptr;
    sqlite3_stmt* patientByRef = nullptr;
    sqlite3_stmt* patientByDni = nullptr;
    sqlite3_stmt* stockRows = nullptr;
    sqlite3_stmt* grouping = nullptr;
    std::string folder;
    std::string memoryPath;
    std::string today;
    bool countryZero = true, controlMedi = false;
    std::string errBlister, errMedicine, errCounts;

    // Owns the text that the fields in r point into. Changing or resizing it leaves those fields
    // dangling, which is why the judgement is rebuilt together with it.
    QByteArray bytes;
    FloorResult r;

    // Adds a text unless it already occurs somewhere in the joined errors, even as part of a
    // longer one. The "\n\r" separator is what oneLine() later looks for.
    void addError(std::string& errors, const std::string& text) const
    {
        if (errors.find(text) != std::string::npos)
            return;
        if (!errors.empty())
            errors += "\n\r";
        errors += text;
    }

    // A reference may carry a second identifier after a bar: "R0001|123" is tried as RefPaciente
    // "R0001" first and, if that finds nobody, as DNI "123". An empty half is skipped, so it
    // cannot match a patient whose column is empty. The result is 0 when no patient is found.
    int patientOf(Field ref)
    {
        const char* bar = static_cast<const char*>(std::memchr(ref.first, '|', sizeOf(ref)));
        const Field reference{ref.first, bar ? bar : ref.second};
        const Field dni = bar ? Field{bar + 1, ref.second} : Field{ref.second, ref.second};
        for (auto [st, value] : {std::pair{patientByRef, reference}, std::pair{patientByDni, dni}}) {
            if (empty(value))
                continue;
            // SQLITE_STATIC tells SQLite not to copy the text, so the bytes must stay in place
            // until the step is done. They do, because they belong to the file's bytes.
            sqlite3_bind_text(st, 1, value.first, int(sizeOf(value)), SQLITE_STATIC);
            const int id = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
            sqlite3_reset(st);
            if (id > 0)
                return id;
        }
        return 0;
    }

    // The catalogue's grouping of a medicine (the last row read wins).
    std::optional<std::string> groupOf(int id)
    {
        // The id is bound as text because the query compares it with the column cast to text. The
        // string is a named local so that it outlives the SQLITE_STATIC binding during the steps.
        const std::string text = std::to_string(id);
        sqlite3_bind_text(grouping, 1, text.data(), int(text.size()), SQLITE_STATIC);
        // Stays without a value when the catalogue has no such medicine, which differs from an
        // empty grouping on a row that exists.
        std::optional<std::string> g;
        while (sqlite3_step(grouping) == SQLITE_ROW) {
            // The text is fetched before its length, as SQLite advises, and copied into a string
            // before the next step, which invalidates the pointer.
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(grouping, 0));
            const Field f = trimmed(t, t + sqlite3_column_bytes(grouping, 0));
            g = std::string(f.first, f.second);
        }
        sqlite3_reset(grouping);
        return g;
    }

    // Reads the file at once and builds r from nothing. It returns false for a file set aside
    // earlier, a machine line that fails its tests, a file without machine lines or a load without
    // them. checkStock() and results() rely on a true answer, since they index each load's first
    // line without asking.
    bool judge(const QString& path)
    {
        r = FloorResult();
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0)
            bareFail(QStringLiteral("cannot read ") + path);
        bytes.resize(qsizetype(st.st_size));
        if (::read(fd, bytes.data(), size_t(st.st_size)) != st.st_size)
            bareFail(QStringLiteral("cannot read ") + path);
        ::close(fd);
        // Set aside before? The console remembers such files by content.
        const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        // A memory file that cannot be opened counts as nothing set aside. The hash is searched
        // for together with its "setaside" mark and both tabs, so the same hash under another mark
        // does not match.
        if (FILE* memory = std::fopen(memoryPath.c_str(), "rb")) {
            std::string all;
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, memory)) > 0;)
                all.append(buffer, n);
            std::fclose(memory);
            if (all.find("setaside\t" + hash.toStdString() + '\t') != std::string::npos)
                return false;
        }

        r.loads.emplace_back(); // lines before any R1 belong to none
        // A rough guess of one entry per 80 bytes of file, to save regrowing the vectors; a wrong
        // guess costs time or memory but not correctness.
        r.lines.reserve(bytes.size() / 80);
        r.labels.reserve(bytes.size() / 80);
        bool correct = true;
        forEachLine(bytes, [&](const char* b, const char* e) {
            // Once a line has failed, the remaining calls return at once, since the whole file is
            // refused.
            if (b == e || !correct)
                return;
            Field f[11];
            const int n = splitFields(b, e, f, 11, false);
            // Missing fields become empty ones placed at the end of the line, not null ones. The
            // later searches then have a real pointer, and a null name in results() can mean that
            // no R0 line was read.
            for (int i = n; i < 11; ++i)
                f[i] = {e, e};
            if (tagIs(f[0], 'R', '1')) {
                r.loads.emplace_back();
                std::copy(f, f + 9, r.loads.back().f);
            } else if (tagIs(f[0], 'R', '2')) {
                FloorLine l;
                l.load = int(r.loads.size()) - 1;
                std::copy(f, f + 7, l.f);
                // The load's own fields are tested when a machine line under it is met. A machine
                // line before the first R1 meets the placeholder load, whose fields are empty, and
                // so refuses the file.
                const FloorLoad& load = r.loads.back();
                if (empty(load.f[1]) || empty(load.f[2]) || empty(load.f[3])) {
                    correct = false;
                    return;
                }
                // With controlMedi off an empty name or description is accepted and written as
                // three blanks; with it on, the test below refuses the file.
                l.blanksName = empty(f[2]) && !controlMedi;
                l.blanksDescription = empty(f[3]) && !controlMedi;
                if (empty(f[1]) || (empty(f[2]) && controlMedi) || (empty(f[3]) && controlMedi) || empty(f[4])) {
                    correct = false;
                    return;
                }
                // 28 whole numbers whose sum is not 0; the stock check
                // sums every count.
                int parts = 0;
                // Two sums are kept because the rules differ: the first 28 counts decide whether
                // the file is accepted, while the stock check uses the sum of the whole list,
                // including counts after the 28th.
                long long first28 = 0, all = 0;
                bool whole = true;
                for (const char* p = f[4].first; p < f[4].second;) {
                    const char* dash = static_cast<const char*>(std::memchr(p, '-', size_t(f[4].second - p)));
                    const char* end = dash ? dash : f[4].second;
                    const std::optional<long long> v = wholeNumber(p, end);
                    // An empty part is not a number either, so "1--0" among the first 28 refuses
                    // the file. Later parts may be invalid, but then the line's sum becomes 0.
                    if (parts < 28 && !v) {
                        correct = false;
                        return;
                    }
                    whole = whole && v;
                    if (parts < 28)
                        first28 += v.value_or(0);
                    all += v.value_or(0);
                    ++parts;
                    p = dash ? dash + 1 : f[4].second;
                    if (dash && p == f[4].second)
                        break; // the list ends with its separator
                }
                // For the generated text of medicine 0, "1-0-0-0-..." with its closing dash, the
                // loop ends with 28 parts and a sum of 7, and the line passes.
                if (parts < 28 || first28 == 0) {
                    correct = false;
                    return;
                }
                l.sum = whole ? int(all) : 0;
                l.code = splitCode(f[1], countryZero);
                // A -1 is how results() marks a line with errors, and the field after it holds
                // their text. Reading it back keeps the line marked; a missing text is taken as
                // "1".
                if (fieldIs(f[5], "-1")) {
                    l.icorrect = l.icorrectc = false;
                    l.errors = empty(f[6]) ? std::string("1") : std::string(f[6].first, f[6].second);
                }
                // The file was judged whole above; what is left to find is
                // a code that is only a second code ("-123").
                if (empty(l.code.code)) {
                    l.icorrect = l.icorrectc = false;
                    addError(l.errors, errMedicine);
                }
                l.icarga = fieldIs(f[5], "1");
                // A line is selected unless the field says "0". The field is absent in the first
                // file, so those lines start selected.
                l.selected = !fieldIs(f[6], "0");
                r.lines.push_back(std::move(l));
            } else if (tagIs(f[0], 'L', '1')) {
                r.labelHeaders.emplace_back();
                std::copy(f, f + 11, r.labelHeaders.back().begin());
            } else if (tagIs(f[0], 'L', '2')) {
                FloorLabel l;
                l.load = int(r.loads.size()) - 1;
                l.header = int(r.labelHeaders.size()) - 1;
                std::copy(f, f + 7, l.f);
                l.code = splitCode(f[1], countryZero);
                r.labels.push_back(l);
            } else if (tagIs(f[0], 'R', '0')) {
                // The placeholder load's field 0 is free for this, since real loads keep their
                // "R1" tag there. results() takes it from the same place.
                r.loads.front().f[0] = f[1]; // the name the results are written under
            }
        });
        if (!correct || r.lines.empty())
            return false;
        // Every load has lines; where each load's lines and labels stand.
        r.allLoaded = true;
        // The load number never falls from one line to the next, so the first line met opens a
        // load's range and the latest one closes it. One line not yet loaded is enough to clear
        // allLoaded.
        for (int i = 0; i < int(r.lines.size()); ++i) {
            FloorLoad& load = r.loads[size_t(r.lines[size_t(i)].load)];
            if (load.firstLine < 0)
                load.firstLine = i;
            load.endLine = i + 1;
            r.allLoaded = r.allLoaded && r.lines[size_t(i)].icarga;
        }
        // Starts at 1 because the placeholder load has no lines. This test is what lets later code
        // use firstLine as an index without checking for -1.
        for (size_t n = 1; n < r.loads.size(); ++n)
            if (r.loads[n].firstLine < 0)
                return false;
        // Labels are optional, so a load may keep firstLabel at -1. Labels before the first R1 go
        // to the placeholder load and are not written back.
        for (int i = 0; i < int(r.labels.size()); ++i) {
            FloorLoad& load = r.loads[size_t(r.labels[size_t(i)].load)];
            if (load.firstLabel < 0)
                load.firstLabel = i;
            load.endLabel = i + 1;
        }
        r.correct = true;
        return true;
    }

    // Each patient's stock per medicine of the file, reserved load by load.
    void checkStock()
    {
        // One entry serves all of a patient's loads in the file, so a later load sees what an
        // earlier one has reserved. The rows keep the quantities as read; reservations are taken
        // from the sums in free.
        struct PatientStock {
            std::vector<std::pair<int, double>> rows; // medicine, quantity left
            std::vector<std::pair<int, double>> free; // per medicine of the file
        };
        std::unordered_map<int, PatientStock> patients;
        std::unordered_map<int, std::optional<std::string>> groups;
        // Returns a reference into the map. The caller holds two of them at once, which works
        // because unordered_map keeps references to its elements valid when it grows. A medicine
        // missing from the catalogue is remembered too, so it is looked up once.
        const auto groupOfCached = [&](int id) -> const std::optional<std::string>& {
            auto it = groups.find(id);
            if (it == groups.end())
                it = groups.emplace(id, groupOf(id)).first;
            return it->second;
        };
        // Stock of one medicine counts for another when both have the same grouping and it is not
        // empty. Two medicines without a grouping must not match each other, hence the test for
        // empty text.
        const auto counts = [&](int a, int b) {
            if (a == b)
                return true;
            const std::optional<std::string>& ga = groupOfCached(a);
            const std::optional<std::string>& gb = groupOfCached(b);
            return ga && gb && !ga->empty() && *ga == *gb;
        };
        // The check digit is joined on as the last digit: code 654321 with check digit 9 becomes
        // 6543219. A code that is no number, or does not fit an int, becomes 0.
        const auto medicineOf = [](const FloorLine& l) {
            long long v = l.code.check ? wholeOf(l.code.code) * 10 + (l.code.check - '0')
                                       : wholeNumber(l.code.code.first, l.code.code.second).value_or(0);
            return v > INT_MAX || v < INT_MIN ? 0 : int(v);
        };
        // One id per real load, in load order, with 0 for an unknown patient, so that the second
        // pass needs no further look-up.
        std::vector<int> ids;
        // The first pass reads stock and sums it for the medicines of the file; the second one
        // reserves. No statement on the patient or stock tables runs while reserving.
        for (size_t n = 1; n < r.loads.size(); ++n) {
            const FloorLoad& load = r.loads[n];
            const int id = patientOf(load.f[1]);
            ids.push_back(id);
            if (id <= 0)
                continue;
            PatientStock& s = patients[id];
            // Reads a patient's rows once. Someone without any stock rows is not read again
            // either, because a load has at least one line and so leaves an entry in free.
            if (s.free.empty() && s.rows.empty()) {
                sqlite3_bind_int(stockRows, 1, id);
                while (sqlite3_step(stockRows) == SQLITE_ROW)
                    s.rows.emplace_back(sqlite3_column_int(stockRows, 0), sqlite3_column_double(stockRows, 1));
                sqlite3_reset(stockRows);
            }
            for (int i = load.firstLine; i < load.endLine; ++i) {
                const int med = medicineOf(r.lines[size_t(i)]);
                // A medicine already summed for this patient is left alone, so repeated lines
                // share one remaining quantity.
                if (std::find_if(s.free.begin(), s.free.end(), [med](const auto& p) { return p.first == med; })
                    != s.free.end())
                    continue;
                // In this benchmark a medicine has two rows of 10 and a grouping of its own, so
                // the sum is 20.
                double sum = 0;
                for (const auto& [rowMed, left] : s.rows)
                    if (counts(med, rowMed))
                        sum += left;
                s.free.emplace_back(med, sum);
            }
        }
        r.loadStock.clear();
        for (size_t n = 1; n < r.loads.size(); ++n) {
            const FloorLoad& load = r.loads[n];
            const int id = ids[n - 1];
            if (id <= 0) {
                r.loadStock.push_back(1);
                continue;
            }
            PatientStock& s = patients[id];
            bool inOrder = true;
            for (int i = load.firstLine; i < load.endLine; ++i) {
                FloorLine& l = r.lines[size_t(i)];
                // Lines already loaded or not selected reserve nothing and keep the verdict 0, so
                // they cannot make their load short.
                if (l.icarga || !l.selected)
                    continue;
                const Field name = l.blanksName ? kBlanks : l.f[2];
                // A fraction is looked for in the first 20 characters of the name, and the first
                // match in the order below wins. "MEDICAMENTO 0 1/2" has 17 characters, so its 1/2
                // is found.
                const std::string_view head(name.first, std::min<size_t>(sizeOf(name), 20));
                long long num = 1, den = 1;
                if (head.find("1/2") != head.npos)
                    den = 2;
                else if (head.find("1/4") != head.npos)
                    den = 4;
                else if (head.find("1/8") != head.npos)
                    den = 8;
                else if (head.find("1/3") != head.npos)
                    den = 3;
                else if (head.find("2/3") != head.npos)
                    num = 2, den = 3;
                // The counts add up to 7 and the name says 1/2, so a generated line needs 7 x 1 /
                // 2 = 3.5.
                const double need = double(l.sum * num) / double(den);
                const int med = medicineOf(l);
                // The entry must exist, because the first pass added one for each line's medicine
                // under the same patient; the result is used without comparing it to the end.
                auto it = std::find_if(s.free.begin(), s.free.end(), [med](const auto& p) { return p.first == med; });
                // What is left is rounded to a whole number before the comparison, halves upwards:
                // 16.5 counts as 17. The reservation itself is not rounded, so 20 less 3.5 leaves
                // 16.5.
                if (double(std::llround(it->second)) >= need) {
                    it->second -= need;
                    l.stock = 0;
                } else {
                    // A short line takes nothing, so what is left stays available to later lines,
                    // but the whole load is marked as short.
                    l.stock = 2;
                    inOrder = false;
                }
            }
            r.loadStock.push_back(inOrder ? 0 : 2);
        }
    }

    // Writes a field and its semicolon. A carriage return inside the field becomes '@' so that it
    // cannot break the line; the scan starts where this field was added, which leaves earlier line
    // ends alone.
    static void put(std::string& out, Field f)
    {
        const size_t at = out.size();
        out.append(f.first, f.second);
        for (size_t i = at; i < out.size(); ++i)
            if (out[i] == '\r')
                out[i] = '@';
        out += ';';
    }
    static void put(std::string& out, const char* text)
    {
        out += text;
        out += ';';
    }
    // Writes the completed code, so "654321" with check digit 9 goes out as "6543219". Read again
    // it has seven digits and gets no second check digit. With withSecond the dash is written even
    // before an empty second code, as in "6500000-", which splits back into the same parts.
    static void putCode(std::string& out, const Code& c, bool withSecond)
    {
        out.append(c.code.first, c.code.second);
        if (c.check)
            out += c.check;
        if (withSecond) {
            out += '-';
            out.append(c.second.first, c.second.second);
        }
        out += ';';
    }
    // Error texts are joined with "\n\r", which would split a results line in two; each separator
    // becomes " - ".
    static std::string oneLine(std::string text)
    {
        for (size_t at; (at = text.find("\n\r")) != std::string::npos;)
            text.replace(at, 2, " - ");
        return text;
    }

    // Writes the judged file back in its own format, with the outcome in the mark fields. Reading
    // the results again gives the same marks, which is what lets the rounds repeat the same work
    // on one file.
    void results(const QString& path)
    {
        std::string& out = r.out;
        out.clear();
        out.reserve(size_t(bytes.size()) + 4096);
        // R0: the name the file gives (a plain name), else the file's own.
        Field name = r.loads.front().f[0];
        const std::string own = QFileInfo(path).fileName().toStdString();
        if (name.first) {
            // Searches backwards for the last slash or backslash and keeps what follows, so a name
            // with a path in front is reduced to the plain file name.
            for (const char* p = name.second; p > name.first; --p)
                if (p[-1] == '/' || p[-1] == '\\') {
                    name.first = p;
                    break;
                }
        }
        out += "R0;";
        // Without an R0 line, or with a name that is empty, "." or "..", the file's own name is
        // written.
        if (!name.first || empty(name) || fieldIs(name, ".") || fieldIs(name, ".."))
            out += own;
        else
            out.append(name.first, name.second);
        out += r.allLoaded ? ";1;\r\n" : ";0;\r\n";
        for (size_t n = 1; n < r.loads.size(); ++n) {
            const FloorLoad& load = r.loads[n];
            const FloorLine& first = r.lines[size_t(load.firstLine)];
            // The header is the L1 that stood above the load's first label. It is null when the
            // load has no labels or no L1 came before them, and labelField() then gives an empty
            // field.
            const Field* l1 = load.firstLabel >= 0 && r.labels[size_t(load.firstLabel)].header >= 0
                ? r.labelHeaders[size_t(r.labels[size_t(load.firstLabel)].header)].data()
                : nullptr;
            static const Field none{"", ""};
            const auto labelField = [&](int i) { return l1 ? l1[i] : none; };
            bool allCorrect = true;
            std::string errors;
            for (int i = load.firstLine; i < load.endLine; ++i)
                if (!r.lines[size_t(i)].icorrect) {
                    allCorrect = false;
                    errors += oneLine(r.lines[size_t(i)].errors) + ' ';
                }
            out += "R1;";
            put(out, load.f[1]);
            put(out, load.f[2]);
            if (empty(load.f[3]))
                put(out, today.c_str());
            else
                put(out, load.f[3]);
            // A load number that is empty or a single space is taken from field 3 of the label
            // header. The two dates after it fall back on the header's fields 5 and 6 in the same
            // way.
            const bool noNumber = empty(load.f[4]) || fieldIs(load.f[4], " ");
            put(out, noNumber && load.firstLabel >= 0 ? labelField(3) : noNumber ? none : load.f[4]);
            put(out, empty(load.f[5]) && load.firstLabel >= 0 ? labelField(5) : load.f[5]);
            put(out, empty(load.f[6]) && load.firstLabel >= 0 ? labelField(6) : load.f[6]);
            // For a load without errors, its first line's loaded mark stands for the whole load.
            // One faulty line turns the mark into -1, followed by the error texts of the load's
            // faulty lines.
            if (allCorrect) {
                put(out, first.icarga ? "1" : "0");
                if (empty(load.f[8]))
                    put(out, "0");
                else
                    put(out, load.f[8]);
            } else {
                put(out, "-1");
                out += errors;
                out += ';';
            }
            out += "\r\n";
            for (int i = load.firstLine; i < load.endLine; ++i) {
                const FloorLine& l = r.lines[size_t(i)];
                out += "R2;";
                putCode(out, l.code, true);
                put(out, l.blanksName ? kBlanks : l.f[2]);
                put(out, l.blanksDescription ? kBlanks : l.f[3]);
                put(out, l.f[4]);
                // The two marks are loaded and selected, in the fields judge() reads them from. A
                // faulty line has -1 and its error text there instead, so its selected mark is not
                // written.
                if (l.icorrect && l.icarga)
                    out += l.selected ? "1;1;;;" : "1;0;;;";
                else if (l.icorrect)
                    out += l.selected ? "0;1;" : "0;0;";
                else {
                    out += "-1;";
                    out += oneLine(l.errors);
                    out += ';';
                }
                out += "\r\n";
            }
            if (load.firstLabel < 0)
                continue;
            out += "L1;";
            for (int i = 1; i <= 10; ++i)
                put(out, labelField(i));
            out += "\r\n";
            for (int i = load.firstLabel; i < load.endLabel; ++i) {
                const FloorLabel& l = r.labels[size_t(i)];
                out += "L2;";
                putCode(out, l.code, false);
                for (int k = 2; k <= 5; ++k)
                    put(out, l.f[k]);
                out += fieldIs(l.f[6], "1") ? "1;" : "0;";
                out += "\r\n";
            }
        }
        // Under a temporary name, synced, renamed over the file.
        const std::string target = QFile::encodeName(path).toStdString();
        // The temporary file sits beside the target, so the rename stays within one file system
        // and replaces the old file in one step. Its name does not end in ".qorv", so run() would
        // not take it for a load file.
        std::string temp = target + ".XXXXXX";
        // mkstemp replaces the six X characters in the string itself, and the rename below needs
        // that changed name.
        const int fd = ::mkstemp(temp.data());
        // The order matters: the data is synced before the rename, so a crash cannot leave the
        // final name on a file whose contents were not yet on disk. The first step that fails
        // stops the chain, and the target is then not replaced.
        if (fd < 0 || ::write(fd, out.data(), out.size()) != ssize_t(out.size()) || ::fsync(fd) != 0 || ::close(fd) != 0
            || ::rename(temp.c_str(), target.c_str()) != 0)
            bareFail(QStringLiteral("cannot write ") + path);
    }

    // The whole work on the load folder; the path of the file done.
    QString run()
    {
        QString done;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            bareFail(QStringLiteral("no load folder"));
        while (const dirent* e = ::readdir(dir)) {
            const size_t n = std::strlen(e->d_name);
            // Takes names ending in ".qorv" in any mix of capitals and passes over those beginning
            // with "Qorv_SV". The length test comes first, so the suffix is not read from before
            // the start of a short name.
            if (n < 5 || strcasecmp(e->d_name + n - 5, ".qorv") != 0 || strncasecmp(e->d_name, "Qorv_SV", 7) == 0)
                continue;
            const std::string file = folder + '/' + e->d_name;
            struct stat st {};
            if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            // With several matching files the last one listed is kept. The benchmark puts a single
            // load file in the folder.
            done = QFile::decodeName(file.c_str());
        }
        ::closedir(dir);
        if (done.isEmpty() || !judge(done))
            bareFail(QStringLiteral("the bare program refused the file"));
        checkStock();
        results(done);
        return done;
    }
};

// The floor did what the console did: the same judgement of every line and
// load, the same stock verdicts, the same results file.
void compare(const LoadFileConsole& console, const Floor& floor, const QByteArray& programOut,
             const QByteArray& floorOut)
{
    const QList<PendingLoadLine>& lines = console.content().lines;
    // The console must have found exactly one file and accepted it, and both sides must agree on
    // whether it is fully loaded. The line-by-line comparison needs that common ground.
    if (console.files().size() != 1 || !console.files().first().Icorrect || !floor.r.correct
        || console.files().first().allLoaded != floor.r.allLoaded)
        bareFail(QStringLiteral("the file is judged otherwise"));
    // The sizes are compared first because the loops below use one index for both lists.
    if (size_t(lines.size()) != floor.r.lines.size() || size_t(console.loads().size()) != floor.r.loadStock.size())
        bareFail(QStringLiteral("another count of lines or loads"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const PendingLoadLine& p = lines.at(i);
        const FloorLine& l = floor.r.lines[size_t(i)];
        // The check digit is added here because the bare program keeps it apart, while the
        // console's IdMedicamento is compared as the complete code.
        QByteArray code(l.code.code.first, qsizetype(sizeOf(l.code.code)));
        if (l.code.check)
            code += l.code.check;
        // Error texts are compared as Windows-1252 bytes, since the bare program keeps them as
        // they stand in the file.
        if (p.IdMedicamento != QString::fromLatin1(code) || p.Icorrect != l.icorrect || p.ICorrectc != l.icorrectc
            || p.ICarga != l.icarga || p.Selected != l.selected
            || toCp1252(p.ErrText) != QByteArray::fromStdString(l.errors) || p.IInvenerror != l.stock)
            bareFail(QStringLiteral("line %1 is judged otherwise").arg(i + 1));
    }
    for (qsizetype i = 0; i < console.loads().size(); ++i)
        if (console.loads().at(i).IInvenerror != floor.r.loadStock[size_t(i)])
            bareFail(QStringLiteral("load %1's stock is judged otherwise").arg(i + 1));
    if (programOut != floorOut || programOut.isEmpty())
        bareFail(QStringLiteral("the results files differ"));
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Set before the database is opened and before any ini path is asked for, so that the run
    // works in the temporary directory.
    qputenv("QORV_HOME", dir.path().toLocal8Bit());
    // The name is "Qorv" while the database is opened and changes to "Qorv_Dosarion" afterwards,
    // before ownIniPath() and the console are used. The order of these calls has to stay.
    setExecutableNameOverride(QStringLiteral("Qorv"));
    TDM dm;
    if (dm.Open() != OpenStatus::Opened) {
        std::fprintf(stderr, "cannot create the database\n");
        return 1;
    }
    setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
    QSqlDatabase db = dm.mainDb();
    {
        // One transaction covers 8 medicines, 200 patients and 3200 stock rows. Without it SQLite
        // would commit each insert separately.
        Transaction t(db);
        for (int m = 0; m < kLineas; ++m)
            insertRow(db, DatabaseKind::Main, QStringLiteral("Medicamento"),
                      {{QStringLiteral("idMedicamento"), 6500000 + m},
                       {QStringLiteral("Medicamento"), QStringLiteral("M")},
                       {QStringLiteral("IdMedAgru"), QStringLiteral("G%1").arg(m)}});
        // The reference is built with the same zero-padded pattern as in careHomeFile(), "R0000"
        // to "R0199". If the two drifted apart, the loads would find no patient and no stock would
        // be reserved.
        for (int p = 0; p < kPacientes; ++p) {
            const qint64 id = insertRow(
                db, DatabaseKind::Main, QStringLiteral("Paciente"),
                {{QStringLiteral("RefPaciente"), QStringLiteral("R%1").arg(p, 4, 10, QLatin1Char('0'))},
                 {QStringLiteral("Nombre"), QStringLiteral("P")},
                 {QStringLiteral("Iactivo"), 1}});
            // Two rows of 10 give 20 per medicine against a need of 3.5, so stock is enough for
            // the generated loads.
            for (int m = 0; m < kLineas; ++m)
                for (int lot = 0; lot < 2; ++lot)
                    insertRow(db, DatabaseKind::Main, QStringLiteral("Inventario"),
                              {{QStringLiteral("idPaciente"), id},
                               {QStringLiteral("idMedicamento"), 6500000 + m},
                               {QStringLiteral("CantidadRestante"), 10}});
        }
        t.commit();
    }

    const QString folder = dir.filePath(QStringLiteral("IN"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("carehome.Qorv"));
    const QByteArray original = careHomeFile();
    putFile(path, original);
    IniFile(ownIniPath()).writeString(QStringLiteral("VERSION"), QStringLiteral("DIRCARGA"), folder);
    IniFile(ownIniPath()).writeString(QStringLiteral("VERSION"), QStringLiteral("SAVECARDB"), QStringLiteral("1"));
    IniFile(ownIniPath()).writeString(QStringLiteral("VERSION"), QStringLiteral("ILOTCADU"), QStringLiteral("1"));
    // Read after the settings above are written, so that the bare program gets its country and
    // controlMedi from the same ini file as the console.
    const LoadFileSettings fileSettings = LoadFileSettings::fromIni();

    Floor floor;
    // The bare program uses the console's own database connection, so both work on the same data
    // and SQLite settings.
    floor.h = sqliteHandle(db);
    floor.patientByRef = sqlitePrepare(
        floor.h, "SELECT idPaciente, RefPaciente FROM Paciente WHERE RefPaciente = ? ORDER BY idPaciente LIMIT 1");
    floor.patientByDni = sqlitePrepare(
        floor.h, "SELECT idPaciente, RefPaciente FROM Paciente WHERE DNI = ? ORDER BY idPaciente LIMIT 1");
    floor.stockRows = sqlitePrepare(
        floor.h, "SELECT idMedicamento, CantidadRestante FROM Inventario WHERE idPaciente = ? ORDER BY idInventario");
    floor.grouping = sqlitePrepare(
        floor.h, "SELECT COALESCE(IdMedAgru, '') FROM Medicamento WHERE CAST(idMedicamento AS TEXT) = ?");
    floor.folder = QFile::encodeName(folder).toStdString();
    floor.memoryPath =
        QFile::encodeName(QDir(programFolder()).filePath(QStringLiteral("QorvConsole.mem"))).toStdString();
    floor.today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toStdString();
    floor.countryZero = fileSettings.country == QLatin1String("0");
    floor.controlMedi = fileSettings.controlMedi;
    floor.errBlister = toCp1252(faltanDatosBlisterText()).toStdString();
    floor.errMedicine = toCp1252(faltanDatosMedicamentoText()).toStdString();
    floor.errCounts = toCp1252(posologiaIncorrectaText()).toStdString();

    // The console's work; `scanMs` and `writeMs` get its two parts.
    double scanMs = 0, writeMs = 0;
    int loads = 0, reserved = 0;
    // Runs the console's two steps in order: the results are written from the content and path
    // that the scan left in the console. Counting the reserved loads comes after both timed parts.
    const auto program = [&](LoadFileConsole& console) {
        scanMs = millisecondsOf([&] { console.BuscarFicherosCarga(); });
        writeMs = millisecondsOf(
            [&] { GuardarResultadoCargas(console.currentFilePath(), console.content(), fileSettings); });
        loads = int(console.loads().size());
        reserved = 0;
        for (const ConsoleLoad& l : console.loads())
            reserved += l.IInvenerror == 0 ? 1 : 0;
    };
    // Both on the same input: the console's judgement and results against
    // the bare program's.
    const auto check = [&] {
        // The console writes its results over the file it read. The input is kept and put back so
        // that the bare program starts from the same bytes, not from the console's results.
        const QByteArray input = fileBytes(path);
        LoadFileConsole console;
        console.setDataModule(&dm);
        console.LeerParametrosConsola();
        program(console);
        const QByteArray programOut = fileBytes(path);
        putFile(path, input);
        floor.run();
        compare(console, floor, programOut, fileBytes(path));
    };
    check(); // the file as the care home sent it; afterwards it holds its results

    // Wall time, and the CPU time of this thread (a busy machine stretches
    // the first much more than the second).
    const auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    std::vector<double> work, bare, scans, writes, workCpu, bareCpu;
    for (int round = 0; round < kRondas; ++round) {
        // A new console each round, so that nothing it holds in memory carries over. Creating it
        // and reading its parameters stay outside both clocks.
        LoadFileConsole console;
        console.setDataModule(&dm);
        console.LeerParametrosConsola();
        double c0 = cpuMs();
        program(console);
        workCpu.push_back(cpuMs() - c0);
        work.push_back(scanMs + writeMs);
        scans.push_back(scanMs);
        writes.push_back(writeMs);
        // The bare program runs straight after the console in the same round, on the results file
        // the console has just written, so a slow spell of the machine tends to touch both.
        c0 = cpuMs();
        bare.push_back(millisecondsOf([&] { floor.run(); }));
        bareCpu.push_back(cpuMs() - c0);
    }
    check(); // the results file read again: still the same work

    // The two lists are filled in step, so equal positions hold the times of the same round, and
    // the pairing depends on that.
    const RoundsResult r = paired(work, bare);
    std::printf("care-home load file: %d patients x %d lines (%lld bytes), %d interleaved rounds\n", kPacientes,
                kLineas, static_cast<long long>(original.size()), kRondas);
    std::printf("%d loads listed, %d with their stock reserved; the bare program's results and judgement are the "
                "console's\n",
                loads, reserved);
    printRounds("console: listed, judged, read, stock checked, results written", r);
    printRounds("  CPU time of the same rounds", paired(workCpu, bareCpu));
    const Spread s = spreadOf(scans), w = spreadOf(writes);
    std::printf("  of which listed, judged, read, stock checked %.1f / %.1f / %.1f ms; results written %.1f / %.1f / "
                "%.1f ms\n",
                s.min, s.median, s.max, w.min, w.median, w.max);
    return 0;
}
