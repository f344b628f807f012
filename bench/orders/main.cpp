// Converts a 200-patient care-home order (8 medications, 4 takes, 7 days:
// 44,800 administrations) in each layout and prints the time of each
// conversion against its floor, in interleaved rounds: the same file(s) read,
// decoded and parsed, and the same load file(s) written. The
// care-home XML export carries one patient per file: 200 files; the XML
// ordering is one file of several MB, as pharmacies' systems write them. Layout
// names given as arguments ("XML ordering") run only those.
#include "../common/Rounds.h"
#include "base/ProgramFolder.h"
#include "interfaces/orders/OrderConversion.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using namespace qorv;
using namespace qorv::bench;

namespace {

constexpr int kPatients = 200;
// The machines this runs on change speed from round to round: 21 rounds
// keep the median of the pairs' ratios from hanging on a few of them.
constexpr int kRounds = 21;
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
                    r += QByteArray(";") + QByteArray(kTimes[take]).replace(":", "") + ";"
                        + kCareQuantities[(take + d) % 4];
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
                        + ("P" + QByteArray::number(p)).leftJustified(15, ' ')
                        + QByteArray("HOME").leftJustified(30, ' ') + QByteArray(15, ' ')
                        + QByteArray("DR").leftJustified(26, ' ') + "1PNEW01"
                        + QByteArray::number(codes[(take + d) % 4]).rightJustified(3, '0')
                        + QByteArray::number(700000 + d).leftJustified(15, ' ') + "1B" + QByteArray(kTimes[take])
                        + ":00" + kStart.addDays(day).toString(QStringLiteral("yyMMdd")).toLatin1();
                    out += line + "\r\n";
                }
    return out;
}

// An ordering file as a pharmacy's system writes one: one element a line,
// indented, CR LF, the order declaring its patients, drugs and pharmacy
// ahead of the packings: several MB for a 200-resident home's week.
QByteArray xmlOrdering()
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Document>\r\n  <Ordering>\r\n"
                     "    <Order_ID>1</Order_ID>\r\n    <Patients>\r\n";
    for (int p = 0; p < kPatients; ++p)
        out += "      <Patient>\r\n        <Patient_ID>P" + QByteArray::number(p)
            + "</Patient_ID>\r\n        <Patient_Name_1>SURNAME " + QByteArray::number(p)
            + "</Patient_Name_1>\r\n        <Patient_Name_2>NAME</Patient_Name_2>\r\n        <Home>\r\n"
              "          <Home_Name>RESIDENCIA</Home_Name>\r\n        </Home>\r\n"
              "        <Birth_Date>1940-01-01</Birth_Date>\r\n      </Patient>\r\n";
    out += "    </Patients>\r\n    <Drugs_List>\r\n";
    for (int d = 0; d < kDrugs; ++d)
        out += "      <Drug>\r\n        <Drug_ID>" + QByteArray::number(700000 + d)
            + "</Drug_ID>\r\n        <Drug_Name>DRUG " + QByteArray::number(d)
            + " 10 MG</Drug_Name>\r\n        <Drug_Color>WHITE</Drug_Color>\r\n"
              "        <Drug_Form>TABLET</Drug_Form>\r\n      </Drug>\r\n";
    out +=
        "    </Drugs_List>\r\n    <Pharmacies>\r\n      <Pharmacy>\r\n        <Pharmacy_ID>F1</Pharmacy_ID>\r\n"
        "        <Pharmacy_Name_1>FARMACIA</Pharmacy_Name_1>\r\n        <Pharmacy_Name_2>CENTRAL</Pharmacy_Name_2>\r\n"
        "        <Phone>910000000</Phone>\r\n      </Pharmacy>\r\n    </Pharmacies>\r\n    <Order>\r\n";
    for (int p = 0; p < kPatients; ++p)
        for (int day = 0; day < 7; ++day)
            for (int take = 0; take < 4; ++take) {
                out += "      <Packing>\r\n        <Pharmacy_ID>F1</Pharmacy_ID>\r\n        <Patient_ID>P"
                    + QByteArray::number(p) + "</Patient_ID>\r\n        <DC_Date>"
                    + kStart.addDays(day).toString(Qt::ISODate).toLatin1() + "</DC_Date>\r\n        <DC_Time>"
                    + kTimes[take] + ":00</DC_Time>\r\n";
                for (int d = 0; d < kDrugs; ++d)
                    out += "        <Drugs>\r\n          <Drug_ID>" + QByteArray::number(700000 + d)
                        + "</Drug_ID>\r\n          <Size>" + kQuantities[(take + d) % 4]
                        + "</Size>\r\n        </Drugs>\r\n";
                out += "      </Packing>\r\n";
            }
    return out + "    </Order>\r\n  </Ordering>\r\n</Document>\r\n";
}

QByteArray careHomeXml(int p)
{
    QByteArray out =
        "<?xml version=\"1.0\"?>\n<Export><Pharmacy><Pharmacyid>1</Pharmacyid><PharmacyName>F</PharmacyName>"
        "<PharmacyAddress>A</PharmacyAddress><CareHome><Patient><Patientid>P"
        + QByteArray::number(p)
        + "</Patientid><FirstName>A</FirstName><SurName>B</SurName><PatientDOB>1940</PatientDOB>"
          "</Patient><Physician>";
    for (int d = 0; d < kDrugs; ++d) {
        out += "<Drug><Drugid>" + QByteArray::number(700000 + d)
            + "</Drugid><Prescribeditem>DRUG</Prescribeditem>"
              "<MDSGroup>Tablets and Capsules</MDSGroup>";
        for (int day = 0; day < 7; ++day)
            for (int take = 0; take < 4; ++take)
                out += "<Pill><Date>" + kStart.addDays(day).toString(QStringLiteral("yyyyMMdd")).toLatin1()
                    + "</Date><Slot>" + kSlots[take] + "</Slot><Quantity>" + kQuantities[(take + d) % 4]
                    + "</Quantity></Pill>";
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
// the load file built from those cells and texts (each patient's load
// number, dates and pharmacy, each drug's rows by portion in the program's
// order) and saved atomically. Nothing is checked and no text converted:
// the bench's orders are plain ASCII, the same bytes in every code page.
// The floor only does what no converter can skip; before the rounds its
// files are compared with the program's, byte for byte.
QString bareFolder; // apart: the program lists its own folder
QDateTime bareNow; // the conversions' "now"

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
// Whole units x 10 plus the first decimal digit: the quantity code of the
// bench's quantities (1, 0.5, 1.5, 0.25).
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

// "dd/mm/yyyy" of a julian day.
void bareShortDate(QByteArray& out, qint64 julianDay)
{
    int y = 0, m = 0, d = 0;
    QDate::fromJulianDay(julianDay).getDate(&y, &m, &d);
    const char text[10] = {char('0' + d / 10),   char('0' + d % 10),       '/',
                           char('0' + m / 10),   char('0' + m % 10),       '/',
                           char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10),
                           char('0' + y % 10)};
    out.append(text, 10);
}

// The loads of one order: per patient its texts and dates, per drug the
// 28 counts of each portion ("1", "1/2", "1/3", "1/4", "1/8", the order
// the load file lists them in).
struct BareLoads {
    static constexpr int kPortions = 5;
    struct Drug {
        QByteArray id;
        QByteArrayView name, form, color;
        std::array<std::array<int, 28>, kPortions> counts{};
        std::array<bool, kPortions> used{};
    };
    struct Patient {
        QByteArray id, name, pharmacy;
        QByteArrayView phone;
        qint64 first = -1, last = -1;
        std::vector<Drug> drugs;
        QHash<QByteArrayView, int> drugOf; // views of each drug's own id
    };
    std::vector<Patient> patients;
    QHash<QByteArray, int> patientOf;
    int patient = -1, drug = -1;

    // The patient of that id, made when new with `name` (called only when
    // the patient changes).
    Patient& patientFor(QByteArrayView id, QByteArrayView name)
    {
        auto it = patientOf.constFind(id.toByteArray());
        if (it == patientOf.constEnd()) {
            it = patientOf.insert(id.toByteArray(), int(patients.size()));
            Patient& p = patients.emplace_back();
            p.id = id.toByteArray();
            p.name = name.toByteArray();
        }
        patient = *it;
        drug = -1;
        return patients[size_t(patient)];
    }
    Drug& drugFor(QByteArrayView id)
    {
        Patient& p = patients[size_t(patient)];
        if (drug >= 0 && QByteArrayView(p.drugs[size_t(drug)].id) == id)
            return p.drugs[size_t(drug)];
        auto it = p.drugOf.constFind(id);
        if (it == p.drugOf.constEnd()) {
            p.drugs.emplace_back().id = id.toByteArray();
            // The views stay put: a QByteArray keeps its bytes where they are
            // when the vector moves it.
            p.drugOf.clear();
            for (size_t i = 0; i < p.drugs.size(); ++i)
                p.drugOf.insert(QByteArrayView(p.drugs[i].id), int(i));
            it = p.drugOf.constFind(id);
        }
        drug = *it;
        return p.drugs[size_t(drug)];
    }
    // One take's quantity code into the current patient's and drug's cells:
    // the whole tablets in "1", the fraction in its portions.
    void dose(Drug& d, qint64 julianDay, int take, int code, qint64 blisterStart = -1)
    {
        Patient& p = patients[size_t(patient)];
        if (p.first < 0)
            p.first = blisterStart >= 0 ? blisterStart : julianDay;
        p.last = std::max(p.last, julianDay);
        const int cell = int(julianDay % 7) * 4 + take - 1; // Monday is julian day 0 mod 7
        const int whole = code / 10, digit = code % 10;
        const bool fraction = digit == 2 || digit == 3 || digit == 5 || digit == 6 || digit == 7 || digit == 8;
        auto add = [&](int portion, int count) {
            d.used[size_t(portion)] = true;
            d.counts[size_t(portion)][size_t(cell)] += count;
        };
        if (!fraction || whole > 0)
            add(0, whole);
        switch (fraction ? digit : 0) {
        case 2:
            add(3, 1);
            break;
        case 3:
            add(2, 1);
            break;
        case 5:
            add(1, 1);
            break;
        case 6:
            add(2, 2);
            break;
        case 7:
            add(1, 1), add(3, 1);
            break;
        case 8:
            add(4, 1);
            break;
        default:
            break;
        }
    }

    // The load file: per patient, in the order met, its R1 and L1 records
    // and per drug (by identifier) and portion its R2 and L2 records.
    QByteArray file(const QDateTime& now) const
    {
        static const QByteArrayView portionNames[kPortions] = {"1", "1/2", "1/3", "1/4", "1/8"};
        QByteArray out;
        out.reserve(qsizetype(patients.size()) * 2048);
        QByteArray today;
        bareShortDate(today, now.date().toJulianDay());
        const qint64 firstNumber = QDateTime(QDate(2014, 1, 1), QTime(0, 0), now.timeSpec()).secsTo(now) + 1;
        auto field = [&out](QByteArrayView v) {
            out += v;
            out += ';';
        };
        std::vector<const Drug*> drugs;
        for (size_t i = 0; i < patients.size(); ++i) {
            const Patient& p = patients[i];
            const QByteArray number = QByteArray::number(firstNumber + qint64(i));
            out += "R1;";
            field(p.id);
            field(p.name);
            field(today);
            field(number);
            bareShortDate(out, p.first);
            out += ';';
            bareShortDate(out, p.first + 6);
            out += ";\r\nL1;";
            field(p.id);
            field(p.name);
            field(number);
            field(today);
            bareShortDate(out, p.first);
            out += ';';
            bareShortDate(out, p.last);
            out += ';';
            field(p.pharmacy);
            field(p.phone);
            out += " ; ;\r\n";
            drugs.clear();
            for (const Drug& d : p.drugs)
                drugs.push_back(&d);
            std::sort(drugs.begin(), drugs.end(), [](const Drug* a, const Drug* b) { return a->id < b->id; });
            for (const Drug* d : drugs) {
                const bool named = !d->name.isEmpty() && d->name != " ";
                const bool described = !d->form.isEmpty() || !d->color.isEmpty();
                for (int portion = 0; portion < kPortions; ++portion) {
                    if (!d->used[size_t(portion)])
                        continue;
                    out += "R2;";
                    field(d->id);
                    if (portion > 0) {
                        out += '(';
                        out += portionNames[portion];
                        out += ") ";
                    }
                    if (named) {
                        field(d->name);
                    } else {
                        out += d->id;
                        out += " .....;";
                    }
                    if (described) {
                        out += d->form;
                        out += ' ';
                        field(d->color);
                    } else {
                        out += "....;";
                    }
                    for (size_t c = 0; c < 28; ++c) {
                        if (c > 0)
                            out += '-';
                        const int n = d->counts[size_t(portion)][c];
                        if (n >= 0 && n <= 9)
                            out += char('0' + n);
                        else
                            out += QByteArray::number(n);
                    }
                    out += ";\r\nL2;";
                    field(d->id);
                    field(d->name);
                    out += d->form;
                    out += ' ';
                    field(d->color);
                    out += " ;1;\r\n";
                }
            }
        }
        return out;
    }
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

void bareCareHomeText(QByteArrayView text, BareLoads& loads)
{
    QByteArray patientName;
    QByteArrayView patient;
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
            patientName = f[2].toByteArray() + ' ' + f[3].toByteArray();
        } else if (f[0] == "05") {
            if (loads.patient < 0 || f[1] != patient) {
                patient = f[1];
                loads.patientFor(bareTrimmed(f[1]), patientName);
            }
            BareLoads::Drug& drug = loads.drugFor(f[2]);
            drug.name = f[3];
            drug.form = f[23];
            const qint64 day = bareDate(bareNumber(f[26].first(4)), bareNumber(f[26].sliced(4, 2)),
                                        bareNumber(f[26].sliced(6, 2)));
            const qint64 blisterStart = bareDate(bareNumber(f[24].first(4)), bareNumber(f[24].sliced(4, 2)),
                                                 bareNumber(f[24].sliced(6, 2)));
            for (int k = 1; k <= 9; ++k)
                if (!f[size_t(3 + 2 * k)].isEmpty()) {
                    const int time = bareNumber(f[size_t(2 + 2 * k)]);
                    const int take = time < 1100 ? 1 : time < 1500 ? 2 : time < 2100 ? 3 : 4;
                    loads.dose(drug, day, take, bareQuantity(f[size_t(3 + 2 * k)], ','), blisterStart);
                }
        }
    });
}

void bareFixedWidth(QByteArrayView text, BareLoads& loads)
{
    QByteArrayView patient, date;
    qint64 day = 0;
    bareLines(text, [&](QByteArrayView line) {
        const int take = bareNumber(line.sliced(143, 2));
        const int minutes = take * 60 + bareNumber(line.sliced(146, 2));
        // Lines mostly repeat the date of the line before.
        if (line.sliced(151, 6) != date) {
            date = line.sliced(151, 6);
            day = bareDate(2000 + bareNumber(date.first(2)), bareNumber(date.sliced(2, 2)),
                           bareNumber(date.sliced(4, 2)));
        }
        if (loads.patient < 0 || line.sliced(30, 15) != patient) {
            patient = line.sliced(30, 15);
            loads.patientFor(bareTrimmed(patient), line.first(30));
        }
        loads.dose(loads.drugFor(bareTrimmed(line.sliced(126, 15))), day,
                   minutes < 660        ? 1
                       : minutes < 900  ? 2
                       : minutes < 1260 ? 3
                                        : 4,
                   bareNumber(line.sliced(123, 3)));
    });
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

// The declared patients' names, drugs' texts and pharmacies, then each
// packing's pharmacy, patient, date and take and each of its drugs' size.
void bareXmlOrdering(const QByteArray& bytes, BareLoads& loads)
{
    enum Field {
        None,
        PatientId,
        Name1,
        Name2,
        DrugId,
        DrugName,
        DrugColor,
        DrugForm,
        PharmacyId,
        PharmacyName1,
        PharmacyName2,
        Phone,
        Size,
        Date,
        Time,
        Patient,
        Drug,
        Pharmacy,
        Packing
    };
    static const struct {
        QByteArrayView name;
        Field field;
    } fields[] = {{"Patient_ID", PatientId},
                  {"Patient_Name_1", Name1},
                  {"Patient_Name_2", Name2},
                  {"Drug_ID", DrugId},
                  {"Drug_Name", DrugName},
                  {"Drug_Color", DrugColor},
                  {"Drug_Form", DrugForm},
                  {"Pharmacy_ID", PharmacyId},
                  {"Pharmacy_Name_1", PharmacyName1},
                  {"Pharmacy_Name_2", PharmacyName2},
                  {"Phone", Phone},
                  {"Size", Size},
                  {"DC_Date", Date},
                  {"DC_Time", Time},
                  {"Patient", Patient},
                  {"Drug", Drug},
                  {"Pharmacy", Pharmacy},
                  {"Packing", Packing}};
    struct DeclaredDrug {
        QByteArrayView name, color, form;
    };
    struct DeclaredPharmacy {
        QByteArray name;
        QByteArrayView phone;
    };
    QHash<QByteArrayView, QByteArray> names;
    QHash<QByteArrayView, DeclaredDrug> drugs;
    QHash<QByteArrayView, DeclaredPharmacy> pharmacies;
    QByteArrayView patient, name1, current, id, pharmacy, pharmacyName1;
    Field within = None; // the declaration or packing being read
    qint64 day = 0;
    int take = 0;
    BareLoads::Drug* drug = nullptr;
    bareXmlElements(bytes, [&](QByteArrayView name, QByteArrayView t) {
        Field field = None;
        for (const auto& f : fields)
            if (name == f.name) {
                field = f.field;
                break;
            }
        switch (field) {
        case Patient:
        case Drug:
        case Pharmacy:
        case Packing:
            within = field;
            break;
        case PatientId:
            patient = t;
            break;
        case Name1:
            name1 = t;
            break;
        case Name2:
            names.insert(patient, name1.toByteArray() + ", " + t.toByteArray());
            break;
        case DrugId:
            if (within == Drug) {
                id = t;
                break;
            }
            if (loads.patient < 0 || patient != current) {
                current = patient;
                BareLoads::Patient& p = loads.patientFor(patient, names.value(patient));
                const DeclaredPharmacy& ph = pharmacies[pharmacy];
                p.pharmacy = ph.name;
                p.phone = ph.phone;
            }
            {
                const size_t known = loads.patients[size_t(loads.patient)].drugs.size();
                drug = &loads.drugFor(t);
                if (loads.patients[size_t(loads.patient)].drugs.size() != known) {
                    const DeclaredDrug d = drugs.value(t);
                    drug->name = d.name;
                    drug->color = d.color;
                    drug->form = d.form;
                }
            }
            break;
        case DrugName:
            drugs[id].name = t;
            break;
        case DrugColor:
            drugs[id].color = t;
            break;
        case DrugForm:
            drugs[id].form = t;
            break;
        case PharmacyId:
            pharmacy = t;
            break;
        case PharmacyName1:
            pharmacyName1 = t;
            break;
        case PharmacyName2:
            pharmacies[pharmacy].name = pharmacyName1.toByteArray() + t.toByteArray();
            break;
        case Phone:
            pharmacies[pharmacy].phone = t;
            break;
        case Size:
            loads.dose(*drug, day, take, bareQuantity(t, '.'));
            break;
        case Date:
            day = bareDate(bareNumber(t.first(4)), bareNumber(t.sliced(5, 2)), bareNumber(t.sliced(8, 2)));
            break;
        case Time: {
            const int minutes = bareNumber(t.first(2)) * 60 + bareNumber(t.sliced(3, 2));
            take = minutes < 660 ? 1 : minutes < 900 ? 2 : minutes < 1260 ? 3 : 4;
            break;
        }
        case None:
            break;
        }
    });
}

// The care-home export: the patient's and pharmacy's texts, each drug's
// name, and each pill's date, slot (its take by the band literals, held in
// memory) and quantity added into the drug's cells; only tablets and
// capsules.
void bareCareHomeXml(const QByteArray& bytes, BareLoads& loads)
{
    static const QByteArrayView slotNames[] = {"Morn", "Noon", "Tea", "Bed"};
    QByteArrayView patient, firstName, pharmacy, phone, drugName;
    QByteArray drugId;
    BareLoads::Drug* drug = nullptr;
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
            if (blistered) {
                if (!drug) {
                    drug = &loads.drugFor(drugId);
                    drug->name = drugName;
                }
                loads.dose(*drug, day, take, bareQuantity(t, '.'));
            }
        } else if (name == "Drugid") {
            drugId = t.toByteArray() + '-';
            drug = nullptr;
            blistered = false;
        } else if (name == "Prescribeditem") {
            drugName = t;
        } else if (name == "MDSGroup") {
            blistered = t == "Tablets and Capsules";
        } else if (name == "Patientid") {
            patient = t;
        } else if (name == "FirstName") {
            firstName = t;
        } else if (name == "SurName") {
            BareLoads::Patient& p = loads.patientFor(patient, firstName.toByteArray() + ", " + t.toByteArray());
            p.pharmacy = pharmacy.toByteArray();
            p.phone = phone;
        } else if (name == "PharmacyName") {
            pharmacy = t;
        } else if (name == "PharmacyAddress") {
            phone = t;
        }
    });
}

void bareConvert(const QString& layout, const QStringList& files)
{
    for (qsizetype i = 0; i < files.size(); ++i) {
        QFile file(files[i]);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        BareLoads loads;
        if (layout == QLatin1String("XML ordering"))
            bareXmlOrdering(bytes, loads);
        else if (layout.contains(QLatin1String("XML")))
            bareCareHomeXml(bytes, loads);
        else if (layout.contains(QLatin1String("fixed")))
            bareFixedWidth(bytes, loads);
        else
            bareCareHomeText(bytes, loads);
        if (loads.patients.empty())
            std::fprintf(stderr, "the floor parsed nothing\n");
        QSaveFile out(QDir(bareFolder).filePath(QFileInfo(files[i]).fileName()));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(loads.file(bareNow));
            out.commit();
        }
    }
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
    // The floor's load files are the program's, byte for byte.
    convertAll();
    bareConvert(QString::fromLatin1(layout), files);
    for (const QString& f : files) {
        QFile program(f + QStringLiteral(".Qorv")), floor(QDir(bareFolder).filePath(QFileInfo(f).fileName()));
        if (!program.open(QIODevice::ReadOnly) || !floor.open(QIODevice::ReadOnly)
            || program.readAll() != floor.readAll()) {
            ++failures;
            std::fprintf(stderr, "%s: the floor's load file %s differs from the program's\n", layout,
                         qPrintable(QFileInfo(f).fileName()));
        }
    }
    const RoundsResult r = interleave(kRounds, convertAll, [&] { bareConvert(QString::fromLatin1(layout), files); });
    qint64 bytes = 0;
    for (const QString& f : files)
        bytes += QFileInfo(f).size();
    const QByteArray what = QStringLiteral("%1, %2 file(s) of %3 MB")
                                .arg(QLatin1String(layout))
                                .arg(files.size())
                                .arg(double(bytes) / 1e6, 0, 'f', 1)
                                .toLatin1();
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
    bareNow = options.now;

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
    report("care-home text", {text},
           [&](const QString& in, const QString& out) { return ConvertirFicheroTxtXml(in, out, options); });
    report("fixed width", {fixed},
           [&](const QString& in, const QString& out) { return ConvertirFicheroTxtXml(in, out, options); });
    report("XML ordering", {ordering},
           [&](const QString& in, const QString& out) { return ConvertirFicheroTxtXml(in, out, options); });
    report("care-home XML export", homes,
           [&](const QString& in, const QString& out) { return ConvertirFicheroUnidosis(in, out, options); });
    return 0;
}
