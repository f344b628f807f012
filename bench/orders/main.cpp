// Converts a 200-patient care-home order (8 medications, 4 takes, 7 days:
// 44,800 administrations) in each layout and prints the time of each
// conversion against its floor, in interleaved rounds: the same file(s) read,
// decoded and parsed, and the same load file(s) written. The
// care-home XML export carries one patient per file: 200 files. Layout
// names given as arguments ("XML ordering") run only those.
#include "base/ProgramFolder.h"
#include "interfaces/orders/OrderConversion.h"
#include "../common/Rounds.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <QSaveFile>

#include <array>
#include <cstring>
#include <cstdio>
#include <vector>
#include <functional>

using namespace qorv;
using namespace qorv::bench;

namespace {

constexpr int kPatients = 200;
constexpr int kRounds = 11;
constexpr int kDrugs = 8;
const QDate kStart(2024, 3, 4);
const char* const kQuantities[] = {"1", "0.5", "1.5", "0.25"};
const char* const kCareQuantities[] = {"1,00", "0,50", "1,50", "0,25"};
const char* const kTimes[] = {"08:00", "13:00", "20:00", "23:00"};
const char* const kSlots[] = {"Morn", "Noon", "Tea", "Bed"};
const int codes[] = {10, 5, 15, 2};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

QByteArray careHomeText()
{
    QByteArray out = "01;R;RESIDENCIA;;;;;;;;1\r\n";
    for (int p = 0; p < kPatients; ++p) {
        out += "03;" + QByteArray::number(p) + ";PATIENT;" + QByteArray::number(p) + "\r\n";
        for (int day = 0; day < 7; ++day) {
            const QByteArray date = kStart.addDays(day).toString(QStringLiteral("yyyyMMdd")).toLatin1();
            for (int d = 0; d < kDrugs; ++d) {
                QByteArray r = "05;P" + QByteArray::number(p) + ";" + QByteArray::number(700000 + d) + ";DRUG "
                    + QByteArray::number(d);
                for (int take = 0; take < 4; ++take)
                    r += QByteArray(";") + QByteArray(kTimes[take]).replace(":", "") + ";" + kCareQuantities[(take + d) % 4];
                r += ";;;;;;;;;;;;DR;" + kStart.toString(QStringLiteral("yyyyMMdd")).toLatin1() + ";;" + date + "\r\n";
                out += r;
            }
        }
    }
    return out + "99;\r\n";
}

QByteArray fixedWidth()
{
    QByteArray out;
    for (int p = 0; p < kPatients; ++p)
        for (int day = 0; day < 7; ++day)
            for (int d = 0; d < kDrugs; ++d)
                for (int take = 0; take < 4; ++take) {
                    QByteArray line = QByteArray("PATIENT ").append(QByteArray::number(p)).leftJustified(30, ' ')
                        + ("P" + QByteArray::number(p)).leftJustified(15, ' ') + QByteArray("HOME").leftJustified(30, ' ')
                        + QByteArray(15, ' ') + QByteArray("DR").leftJustified(26, ' ') + "1PNEW01"
                        + QByteArray::number(codes[(take + d) % 4]).rightJustified(3, '0')
                        + QByteArray::number(700000 + d).leftJustified(15, ' ') + "1B" + QByteArray(kTimes[take]) + ":00"
                        + kStart.addDays(day).toString(QStringLiteral("yyMMdd")).toLatin1();
                    out += line + "\r\n";
                }
    return out;
}

QByteArray xmlOrdering()
{
    QByteArray out = "<?xml version=\"1.0\"?>\n<Document><Ordering><Order_ID>1</Order_ID>\n<Patients>";
    for (int p = 0; p < kPatients; ++p)
        out += "<Patient><Patient_ID>P" + QByteArray::number(p) + "</Patient_ID><Patient_Name_1>A</Patient_Name_1>"
               "<Patient_Name_2>B</Patient_Name_2><Home><Home_Name>H</Home_Name></Home><Birth_Date>1940</Birth_Date></Patient>";
    out += "</Patients><Order>\n";
    for (int p = 0; p < kPatients; ++p)
        for (int day = 0; day < 7; ++day)
            for (int take = 0; take < 4; ++take) {
                out += "<Packing><Pharmacy_ID>F</Pharmacy_ID><Patient_ID>P" + QByteArray::number(p) + "</Patient_ID><DC_Date>"
                    + kStart.addDays(day).toString(Qt::ISODate).toLatin1() + "</DC_Date><DC_Time>" + kTimes[take] + "</DC_Time>";
                for (int d = 0; d < kDrugs; ++d)
                    out += "<Drugs><Drug_ID>" + QByteArray::number(700000 + d) + "</Drug_ID><Size>"
                        + kQuantities[(take + d) % 4] + "</Size></Drugs>";
                out += "</Packing>\n";
            }
    return out + "</Order></Ordering></Document>\n";
}

QByteArray careHomeXml(int p)
{
    QByteArray out = "<?xml version=\"1.0\"?>\n<Export><Pharmacy><Pharmacyid>1</Pharmacyid><PharmacyName>F</PharmacyName>"
                     "<PharmacyAddress>A</PharmacyAddress><CareHome><Patient><Patientid>P"
        + QByteArray::number(p) + "</Patientid><FirstName>A</FirstName><SurName>B</SurName><PatientDOB>1940</PatientDOB>"
                                  "</Patient><Physician>";
    for (int d = 0; d < kDrugs; ++d) {
        out += "<Drug><Drugid>" + QByteArray::number(700000 + d) + "</Drugid><Prescribeditem>DRUG</Prescribeditem>"
               "<MDSGroup>Tablets and Capsules</MDSGroup>";
        for (int day = 0; day < 7; ++day)
            for (int take = 0; take < 4; ++take)
                out += "<Pill><Date>" + kStart.addDays(day).toString(QStringLiteral("yyyyMMdd")).toLatin1() + "</Date><Slot>"
                    + kSlots[take] + "</Slot><Quantity>" + kQuantities[(take + d) % 4] + "</Quantity></Pill>";
        out += "</Drug>\n";
    }
    return out + "</Physician></CareHome></Pharmacy></Export>\n";
}

// The floor of a conversion: only the unavoidable work. Each file read and
// the fields the load file needs parsed in place: a text order's bytes
// (Windows-1252) are looked at where they stand, as the program reads them,
// and never decoded whole (a fixed-width line is cut only at the columns
// the load file needs); an XML file's elements found by scanning its bytes
// for tags (no reader, nothing checked); quantities, dates and times read
// as numbers and added up into the 28 cells of their patient, drug and
// portion, the row looked up only when the patient or drug changes. Then
// the same load file bytes the program wrote saved atomically. Nothing is
// checked: the floor only does what no converter can skip.
QString bareFolder; // apart: the program lists its own folder

// A run of digits as a number, -1 when it holds anything else.
template <typename View>
int bareNumber(View s)
{
    if (s.isEmpty())
        return -1;
    int n = 0;
    for (auto c : s) {
        const int d = int(c) - '0';
        if (d < 0 || d > 9)
            return -1;
        n = n * 10 + d;
    }
    return n;
}
// Whole units x 10 plus the first decimal digit: enough to tell the portion.
template <typename View, typename Char>
int bareQuantity(View s, Char separator)
{
    const qsizetype at = s.indexOf(separator);
    const int whole = bareNumber(at < 0 ? s : s.first(at));
    return whole * 10 + (at >= 0 && at + 1 < s.size() ? int(s[at + 1]) - '0' : 0);
}
qint64 bareDate(int y, int m, int d)
{
    return QDate(y, m, d).toJulianDay();
}

// The 28 cells of each patient and drug, one block per portion digit.
struct BareCells {
    QHash<std::pair<QByteArrayView, QByteArrayView>, int> rowOf;
    std::vector<std::array<int, 28 * 10>> rows;
    std::pair<QByteArrayView, QByteArrayView> last;
    int row = -1;
    void add(QByteArrayView patient, QByteArrayView drug, qint64 julianDay, int take, int quantity)
    {
        if (row < 0 || last.first != patient || last.second != drug) {
            last = {patient, drug};
            auto it = rowOf.constFind(last);
            if (it == rowOf.constEnd()) {
                it = rowOf.insert(last, int(rows.size()));
                rows.emplace_back();
                rows.back().fill(0);
            }
            row = *it;
        }
        const int cell = int(julianDay % 7) * 4 + take - 1; // Monday is julian day 0 mod 7
        rows[size_t(row)][size_t((quantity % 10) * 28 + cell)] += quantity / 10 + 1;
    }
    qint64 sum() const { return qint64(rows.size()); }
};

// Lines without their CR, as views of the file's bytes.
template <typename F>
void bareLines(QByteArrayView text, F&& each)
{
    while (!text.isEmpty()) {
        qsizetype end = text.indexOf('\n');
        QByteArrayView line = end < 0 ? text : text.first(end);
        text = end < 0 ? QByteArrayView() : text.sliced(end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            each(line);
    }
}

QByteArrayView bareTrimmed(QByteArrayView s)
{
    while (!s.isEmpty() && s.back() == ' ')
        s.chop(1);
    return s;
}

qint64 bareCareHomeText(QByteArrayView text)
{
    qint64 sum = 0;
    BareCells cells;
    bareLines(text, [&](QByteArrayView line) {
        std::array<QByteArrayView, 32> f{};
        size_t n = 0;
        qsizetype start = 0;
        for (qsizetype i = 0; i < line.size() && n + 1 < f.size(); ++i)
            if (line[i] == ';') {
                f[n++] = line.sliced(start, i - start);
                start = i + 1;
            }
        f[n] = line.sliced(start);
        if (f[0] == "03") {
            sum += f[2].size() + f[3].size(); // the patient's name
        } else if (f[0] == "05") {
            sum += f[3].size() + f[23].size(); // name, form
            const qint64 day = bareDate(bareNumber(f[26].first(4)), bareNumber(f[26].sliced(4, 2)), bareNumber(f[26].sliced(6, 2)));
            sum += bareDate(bareNumber(f[24].first(4)), bareNumber(f[24].sliced(4, 2)), bareNumber(f[24].sliced(6, 2)));
            for (int k = 1; k <= 9; ++k)
                if (!f[size_t(3 + 2 * k)].isEmpty()) {
                    const int time = bareNumber(f[size_t(2 + 2 * k)]);
                    const int take = time < 1100 ? 1 : time < 1500 ? 2 : time < 2100 ? 3 : 4;
                    cells.add(f[1], f[2], day, take, bareQuantity(f[size_t(3 + 2 * k)], ','));
                }
        }
    });
    return sum + cells.sum();
}

qint64 bareFixedWidth(QByteArrayView text)
{
    qint64 sum = 0;
    BareCells cells;
    bareLines(text, [&](QByteArrayView line) {
        sum += line.first(30).size(); // name
        const int take = bareNumber(line.sliced(143, 2));
        const int minutes = take * 60 + bareNumber(line.sliced(146, 2));
        const qint64 day = bareDate(2000 + bareNumber(line.sliced(151, 2)), bareNumber(line.sliced(153, 2)),
                                    bareNumber(line.sliced(155, 2)));
        cells.add(bareTrimmed(line.sliced(30, 15)), bareTrimmed(line.sliced(126, 15)), day,
                  minutes < 660 ? 1 : minutes < 900 ? 2 : minutes < 1260 ? 3 : 4, bareNumber(line.sliced(123, 3)));
    });
    return sum + cells.sum();
}

// An XML file scanned as bytes: each element's name and the text that
// follows its start tag, found where they stand. Nothing is checked and no
// entity or encoding looked at: a floor no reader can go below.
template <typename F>
void bareXmlElements(QByteArrayView x, F&& each)
{
    const char* p = x.data();
    const char* const end = p + x.size();
    while (p < end) {
        const char* lt = static_cast<const char*>(memchr(p, '<', size_t(end - p)));
        if (!lt || lt + 1 >= end)
            return;
        p = lt + 1;
        if (*p == '/' || *p == '?' || *p == '!') {
            const char* gt = static_cast<const char*>(memchr(p, '>', size_t(end - p)));
            p = gt ? gt + 1 : end;
            continue;
        }
        const char* n = p;
        while (p < end && *p != '>' && *p != ' ' && *p != '/')
            ++p;
        const QByteArrayView name(n, p - n);
        const char* gt = static_cast<const char*>(memchr(p, '>', size_t(end - p)));
        if (!gt)
            return;
        p = gt + 1;
        const char* next = static_cast<const char*>(memchr(p, '<', size_t(end - p)));
        each(name, QByteArrayView(p, (next ? next : end) - p));
    }
}

qint64 bareXmlOrdering(const QByteArray& bytes)
{
    enum Field { None, Text, Size, Date, Time };
    static const struct {
        QByteArrayView name;
        Field field;
    } fields[] = {{"Patient_ID", Text}, {"Patient_Name_1", Text}, {"Patient_Name_2", Text}, {"Drug_ID", Text},
                  {"Size", Size},       {"DC_Date", Date},       {"DC_Time", Time}};
    qint64 sum = 0;
    BareCells cells;
    QByteArrayView patient;
    qint64 day = 0;
    int take = 0;
    QByteArrayView drug;
    bareXmlElements(bytes, [&](QByteArrayView name, QByteArrayView t) {
        Field field = None;
        for (const auto& f : fields)
            if (name == f.name) {
                field = f.field;
                break;
            }
        switch (field) {
        case Text:
            sum += t.size();
            if (name == "Patient_ID")
                patient = t;
            else if (name == "Drug_ID")
                drug = t;
            break;
        case Size: cells.add(patient, drug, day, take, bareQuantity(t, '.')); break;
        case Date: day = bareDate(bareNumber(t.first(4)), bareNumber(t.sliced(5, 2)), bareNumber(t.sliced(8, 2))); break;
        case Time: {
            const int minutes = bareNumber(t.first(2)) * 60 + bareNumber(t.sliced(3, 2));
            take = minutes < 660 ? 1 : minutes < 900 ? 2 : minutes < 1260 ? 3 : 4;
            break;
        }
        case None: break;
        }
    });
    return sum + cells.sum();
}

// The care-home export: the patient's and each drug's texts, and each pill's
// date, slot (its take by the band literals, held in memory) and quantity
// added into the drug's cells; only tablets and capsules.
qint64 bareCareHomeXml(const QByteArray& bytes)
{
    static const QByteArrayView slotNames[] = {"Morn", "Noon", "Tea", "Bed"};
    qint64 sum = 0;
    BareCells cells;
    QByteArrayView patient, drug;
    bool blistered = false;
    qint64 day = 0;
    int take = 0;
    bareXmlElements(bytes, [&](QByteArrayView name, QByteArrayView t) {
        if (name == "Date") {
            day = bareDate(bareNumber(t.first(4)), bareNumber(t.sliced(4, 2)), bareNumber(t.sliced(6, 2)));
        } else if (name == "Slot") {
            take = 0;
            for (int i = 0; i < 4; ++i)
                if (t.size() == slotNames[i].size() && qstrnicmp(t.data(), slotNames[i].data(), size_t(t.size())) == 0)
                    take = i + 1;
        } else if (name == "Quantity") {
            if (blistered)
                cells.add(patient, drug, day, take, bareQuantity(t, '.'));
        } else if (name == "Drugid") {
            drug = t;
            blistered = false;
        } else if (name == "MDSGroup") {
            blistered = t == "Tablets and Capsules";
        } else if (name == "Patientid") {
            patient = t;
        } else if (name == "Prescribeditem" || name == "FirstName" || name == "SurName" || name == "PatientDOB"
                   || name == "PharmacyName" || name == "PharmacyAddress") {
            sum += t.size();
        }
    });
    return sum + cells.sum();
}

void bareConvert(const QString& layout, const QStringList& files, const QList<QByteArray>& outputs)
{
    qint64 parsed = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        QFile file(files[i]);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray bytes = file.readAll();
        if (layout == QLatin1String("XML ordering"))
            parsed += bareXmlOrdering(bytes);
        else if (layout.contains(QLatin1String("XML")))
            parsed += bareCareHomeXml(bytes);
        else if (layout.contains(QLatin1String("fixed")))
            parsed += bareFixedWidth(bytes);
        else
            parsed += bareCareHomeText(bytes);
        QSaveFile out(QDir(bareFolder).filePath(QFileInfo(files[i]).fileName()));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(outputs.value(i));
            out.commit();
        }
    }
    if (parsed <= 0)
        std::fprintf(stderr, "the floor parsed nothing\n");
}

QStringList onlyLayouts; // from the command line: run only the layouts named

void report(const char* layout, const QStringList& files,
            const std::function<OrderConversionResult(const QString&, const QString&)>& convert)
{
    if (!onlyLayouts.isEmpty() && !onlyLayouts.contains(QString::fromLatin1(layout)))
        return;
    int failures = 0;
    auto convertAll = [&] {
        for (const QString& f : files) {
            const OrderConversionResult r = convert(f, f + QStringLiteral(".Qorv"));
            if (!r.ok) {
                ++failures;
                std::fprintf(stderr, "%s: %s\n", layout, qPrintable(r.reason));
            }
        }
    };
    convertAll(); // the load files the floor writes again
    QList<QByteArray> outputs;
    for (const QString& f : files) {
        QFile out(f + QStringLiteral(".Qorv"));
        outputs.append(out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray());
    }
    const RoundsResult r = interleave(kRounds, convertAll, [&] { bareConvert(QString::fromLatin1(layout), files, outputs); });
    const QByteArray what = QStringLiteral("%1, %2 file(s)").arg(QLatin1String(layout)).arg(files.size()).toLatin1();
    printRounds(what.constData(), r);
    if (failures)
        std::printf("  FAILURES\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    onlyLayouts = app.arguments().mid(1);
    // The program's folder apart from the orders' folder, as installed: the
    // program looks for its INI files in its own folder.
    QTemporaryDir home, dir;
    qputenv("QORV_HOME", home.path().toLocal8Bit());
    setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
    OrderConversionOptions options;
    options.now = QDateTime(kStart, QTime(9, 0));

    QTemporaryDir bareDir;
    bareFolder = bareDir.path();
    const QString text = dir.filePath(QStringLiteral("carehome.TXT"));
    writeFile(text, careHomeText());
    const QString fixed = dir.filePath(QStringLiteral("fixed.TXT"));
    writeFile(fixed, fixedWidth());
    const QString ordering = dir.filePath(QStringLiteral("ordering.XML"));
    writeFile(ordering, xmlOrdering());
    QStringList homes;
    for (int p = 0; p < kPatients; ++p) {
        homes << dir.filePath(QStringLiteral("home%1.XML").arg(p));
        writeFile(homes.last(), careHomeXml(p));
    }

    std::printf("%d patients x %d medications x 4 takes x 7 days = %d administrations per layout\n", kPatients, kDrugs,
                kPatients * kDrugs * 28);
    report("care-home text", {text}, [&](const QString& in, const QString& out) {
        return ConvertirFicheroTxtXml(in, out, options);
    });
    report("fixed width", {fixed}, [&](const QString& in, const QString& out) {
        return ConvertirFicheroTxtXml(in, out, options);
    });
    report("XML ordering", {ordering}, [&](const QString& in, const QString& out) {
        return ConvertirFicheroTxtXml(in, out, options);
    });
    report("care-home XML export", homes, [&](const QString& in, const QString& out) {
        return ConvertirFicheroUnidosis(in, out, options);
    });
    return 0;
}
