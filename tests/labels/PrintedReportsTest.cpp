// The administration chart's grid, hours and day letters, its pages; the
// registers list's period, rows and signatures.
#include "labels/PrintedReports.h"

#include "PdfTools.h"
#include "base/Language.h"
#include "data/Layouts.h"
#include "labels/Render.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qorv::labels {
namespace {

// Builds one week of doses for a row's dow field: 28 consecutive numbers from `from`, seven days
// of four takes, each followed by a semicolon, the last one too. week(100) gives
// "100;101;...;127;". No number repeats, so the text in a grid cell tells which dose landed there:
// its place in the week is day * 4 + take.
QString week(int from)
{
    QStringList v;
    for (int i = 0; i < 28; ++i)
        v << QString::number(from + i);
    return v.join(u';') + u';';
}

// The grid is read as g[week][day][take], where take 4 is the extra take. Week k starts at 100 *
// (k + 1), so a wrong week shows in the hundreds and a wrong day or take in the rest. The base row
// is copied and changed for each way of placing the doses.
TEST(MarChart, GridsByDeviceTakeAndExtraTake)
{
    MarChartRow normal;
    for (int k = 0; k < 5; ++k)
        normal.dow[size_t(k)] = week(100 * (k + 1));
    // Only the first entry matches, so the week keeps its 28 doses and the others stay in their
    // places.
    normal.dow[0].replace(QStringLiteral("100;"), QStringLiteral("0;"));
    const MarGrid g = marChartGrid(normal);
    EXPECT_EQ(g[0][0][0], QString()) << "a 0 prints blank";
    EXPECT_EQ(g[0][0][1], QStringLiteral("101"));
    // Day 6, take 3 is entry 6 * 4 + 3 = 27, the last of the week. Likewise week 4, day 1, take 2
    // is entry 6 of the week that starts at 500.
    EXPECT_EQ(g[0][6][3], QStringLiteral("127"));
    EXPECT_EQ(g[4][1][2], QStringLiteral("506"));
    for (int k = 0; k < 5; ++k)
        for (int d = 0; d < 7; ++d)
            EXPECT_TRUE(g[size_t(k)][size_t(d)][4].isEmpty()) << "a regular row leaves the extra take blank";

    // With toma5 set, the day's first take is shown in the extra take's column and leaves its
    // usual cell blank. Day 6 begins at entry 24, hence 224.
    MarChartRow extra = normal;
    extra.toma5 = true;
    const MarGrid e = marChartGrid(extra);
    EXPECT_EQ(e[1][0][4], QStringLiteral("200"));
    EXPECT_EQ(e[1][6][4], QStringLiteral("224"));
    EXPECT_TRUE(e[1][0][0].isEmpty());

    // Doses placed from the patient's first take (dinner) on.
    MarChartRow device = normal;
    // The shift of two takes runs through the five weeks as one sequence, not week by week. Cell
    // 28, the first of the second week, gets dose 28 - 2 = 26, which is 126. The last cell, 139,
    // gets dose 137, entry 25 of the last week, so 526 and 527 find no cell. Cells before the
    // first dose show a dash, while a dose of 0 stays blank.
    device.deviceToma = 1;
    device.primeraToma = 2;
    const MarGrid d = marChartGrid(device);
    EXPECT_EQ(d[0][0][0], QStringLiteral("-"));
    EXPECT_EQ(d[0][0][1], QStringLiteral("-"));
    EXPECT_EQ(d[0][0][2], QString()) << "the first dose, a 0, blank";
    EXPECT_EQ(d[0][0][3], QStringLiteral("101"));
    EXPECT_EQ(d[1][0][0], QStringLiteral("126")) << "the last two doses of week 1 on week 2's first day";
    EXPECT_EQ(d[1][0][1], QStringLiteral("127"));
    EXPECT_EQ(d[1][0][2], QStringLiteral("200"));
    EXPECT_EQ(d[4][6][3], QStringLiteral("525"));

    // A deviceToma of 7 leaves the whole grid blank, without dashes and without falling back to
    // the regular placing.
    MarChartRow other = normal;
    other.deviceToma = 7;
    const MarGrid o = marChartGrid(other);
    for (const auto& wk : o)
        for (const auto& day : wk)
            for (const QString& c : day)
                EXPECT_TRUE(c.isEmpty());
}

TEST(MarChart, HoursOnlyInTheUnitedKingdomAndLettersFollowTheDates)
{
    // Four hours of five characters each, run together with no separator. The third, 99:99, means
    // no hour and comes back as an empty string in its own position.
    const QString horas = QStringLiteral("08:0013:3099:9922:00");
    EXPECT_EQ(marChartHours(horas, QStringLiteral("3")),
              (QStringList{QStringLiteral("08:00"), QStringLiteral("13:30"), QString(), QStringLiteral("22:00")}));
    // For another country the list still has its four entries, all empty, so a take's index stays
    // valid.
    EXPECT_EQ(marChartHours(horas, QStringLiteral("0")), QStringList(4, QString()));
    // 3 March 2027 is a Wednesday, X in Spanish, so the letters start there and not on Monday.
    EXPECT_EQ(marChartDayLetters(QDate(2027, 3, 3)).join(u' '), QStringLiteral("X J V S D L M"));
}

TEST(MarChart, APagePerPatientWithItsHeader)
{
    MemTable t;
    // These fields are all text, even the ids and codes that the rows below fill with integers;
    // the dates and Toma5 get their own types.
    for (const char* f :
         {"IdPaciente",  "Nombre",     "RefPaciente", "DNI",       "Direccion",  "MedicoCab",   "Alergias",
          "Dow1",        "Dow2",       "Dow3",        "Dow4",      "Dow5",       "Emblistable", "IdMedicamento",
          "Medicamento", "Dosis_text", "Descripcion", "HorasToma", "DeviceToma", "PrimeraToma"})
        t.addField(QLatin1String(f), FieldType::WideText, 250);
    t.addField(QStringLiteral("WD1"), FieldType::Date);
    for (int k = 2; k <= 5; ++k)
        t.addField(QStringLiteral("WD") + QString::number(k), FieldType::Date);
    t.addField(QStringLiteral("Fnacimiento"), FieldType::Date);
    t.addField(QStringLiteral("Toma5"), FieldType::Boolean);
    t.createDataSet();
    const auto add = [&](int pac, const char* nombre, const char* med, int emb) {
        QVariantMap r{{QStringLiteral("IdPaciente"), pac},
                      {QStringLiteral("Nombre"), QLatin1String(nombre)},
                      {QStringLiteral("RefPaciente"), QStringLiteral("R%1").arg(pac)},
                      {QStringLiteral("IdMedicamento"), QStringLiteral("700")},
                      {QStringLiteral("Medicamento"), QLatin1String(med)},
                      {QStringLiteral("Emblistable"), emb},
                      {QStringLiteral("DeviceToma"), 0},
                      {QStringLiteral("Dow1"), week(1)}};
        for (int k = 1; k <= 5; ++k)
            r.insert(QStringLiteral("WD") + QString::number(k), QDate(2027, 3, 3).addDays(7 * (k - 1)));
        t.append(r);
    };
    // The rows go in with ZOE first and ANA's unblistered medicine before her blistered one, so
    // the order expected below has to come from the printout itself. Counted from 0, A MED is row
    // 2, the one that gets the posology.
    add(2, "zoe", "B MED", 1);
    add(1, "ana", "OUT MED", 2);
    add(1, "ana", "A MED", 1);
    // The posology as the planner stores it for the run.
    t.setValue(2, QStringLiteral("Dosis_text"), QStringLiteral("1-0-0-0:D:D:2"));
    LabelSettings s;
    const Document d = ImprimirMarChart(t, 0, 0, s, QDate(2027, 3, 1));
    ASSERT_EQ(d.pages.size(), 2u);
    EXPECT_EQ(d.pages[0].find(QStringLiteral("QRNombre"))->text.trimmed(), QStringLiteral("ANA"));
    EXPECT_EQ(d.pages[1].find(QStringLiteral("QRNombre"))->text.trimmed(), QStringLiteral("ZOE"));
    // The letter follows WD1, Wednesday 3 March. The date handed to the printout is Monday the
    // 1st, which would give L.
    EXPECT_EQ(d.pages[0].find(QStringLiteral("QRDia1_1"))->text, QStringLiteral("X"));
    // Blistered first, then the rest with its note.
    QStringList meds;
    // The lines of each medicine are joined with a bar, so the posology check below also proves
    // that the posology starts a line of its own.
    for (const Item& it : d.pages[0].items)
        if (it.name == QLatin1String("QRMedicamento"))
            meds << it.lines.join(u'|');
    ASSERT_EQ(meds.size(), 2);
    EXPECT_TRUE(meds[0].contains(QStringLiteral("A MED")));
    // Printed as the run's labels print it, never as the planner's code.
    EXPECT_TRUE(meds[0].endsWith(QStringLiteral("|1-0-0-0 CADA 2 DIAS"))) << meds[0].toStdString();
    EXPECT_TRUE(meds[1].contains(QStringLiteral("NO INCLUIDO EN EL BLISTER")));
    // The total counts the pages of the whole printout, not those of the patient.
    EXPECT_EQ(d.pages[1].find(QStringLiteral("QRPaginas"))->text, QStringLiteral("Páginas : 2 / 2"));
}

// The weeks of the chart are dated in the program's language: a Castellano
// program prints "dic", never "Dec", read back from the printed page.
TEST(MarChart, WeeksAreDatedInTheProgramsLanguage)
{
    MemTable t;
    CreateMarChart(t);
    QVariantMap row{{QStringLiteral("IDPaciente"), 1},
                    {QStringLiteral("Nombre"), QStringLiteral("ana")},
                    {QStringLiteral("IDmedicamento"), QStringLiteral("700")},
                    {QStringLiteral("medicamento"), QStringLiteral("A MED")}};
    // The weeks start on 14, 21 and 28 December and on 4 and 11 January, so a chart dated in
    // English would show both "Dec" and "Jan".
    for (int k = 1; k <= 5; ++k)
        row.insert(QStringLiteral("WD") + QString::number(k), QDate(2026, 12, 14).addDays(7 * (k - 1)));
    t.append(row);
    const Document d = ImprimirMarChart(t, 0, 0, LabelSettings(), QDate(2026, 12, 14));
    ASSERT_EQ(d.pages.size(), 1u);
    // Here the expected month comes from localeOfLanguage(0); the literal "14-dic" further down
    // also catches that function giving the wrong language.
    const QString first = d.pages[0].find(QStringLiteral("QRSem1"))->text;
    EXPECT_TRUE(first.endsWith(QStringLiteral("14-") + localeOfLanguage(0).monthName(12, QLocale::ShortFormat)
                               + QStringLiteral("-2026")))
        << first.toStdString();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("chart.pdf"));
    QString error;
    ASSERT_TRUE(writePdf(d, pdf, &error)) << error.toStdString();
    const QString text = test::pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("14-dic"))) << text.toStdString();
    for (const char* english : {"Dec", "Jan"})
        EXPECT_FALSE(text.contains(QLatin1String(english))) << english;
}

TEST(Registers, PeriodAsValuesAndADateThatIsNot)
{
    // Both days count in full: the period opens at midnight and closes at 23:59:59.500, so an
    // entry made during 31 March still falls inside it.
    const PeriodoRegistros p = periodoRegistros(QStringLiteral("01/03/2027"), QStringLiteral("31/03/2027"));
    EXPECT_TRUE(p.error.isEmpty());
    EXPECT_EQ(*p.desde, QDateTime(QDate(2027, 3, 1), QTime(0, 0)));
    EXPECT_EQ(*p.hasta, QDateTime(QDate(2027, 3, 31), QTime(23, 59, 59, 500)));
    // An empty limit leaves its optional unset, so it has to be tested before it is dereferenced.
    const PeriodoRegistros open = periodoRegistros(QString(), QString());
    EXPECT_FALSE(open.desde.has_value());
    EXPECT_FALSE(open.hasta.has_value());
    // The 31st of February is refused with the typed text in the message, not rolled over into
    // March.
    const PeriodoRegistros bad = periodoRegistros(QStringLiteral("31/02/2027"), QString());
    EXPECT_FALSE(bad.error.isEmpty());
    EXPECT_TRUE(bad.error.contains(QStringLiteral("31/02/2027")));
}

TEST(Registers, RowsTitleAndSignatures)
{
    QImage strokes(100, 50, QImage::Format_RGB32);
    strokes.fill(Qt::black);
    // One row with drawn strokes, one with no signature, and one whose second flag is set and
    // whose image is null, which prints a word in place of a picture.
    std::vector<RegistroImpreso> rows = {
        {QDateTime(QDate(2027, 3, 2), QTime(9, 0)),
         QStringLiteral("ANA"),
         {true, false, strokes, QStringLiteral("ANA"), {}}},
        {QDateTime(QDate(2027, 3, 3), QTime(9, 0)), QStringLiteral("LUIS"), {}},
        {QDateTime(QDate(2027, 3, 4), QTime(9, 0)),
         QStringLiteral("EVA"),
         {true, true, QImage(), QStringLiteral("EVA"), {}}},
    };
    LabelSettings s;
    const Document d = ImprimirRegistros(rows, QStringLiteral("01/03/2027"), QStringLiteral("31/03/2027"),
                                         QStringLiteral("LIMPIEZA"), s);
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_TRUE(d.tableExports);
    const Page& p = d.pages[0];
    // Two blanks: the caption "REGISTRO " ends in one, and another precedes the subject.
    EXPECT_EQ(p.find(QStringLiteral("QRTit"))->text, QStringLiteral("REGISTRO  LIMPIEZA"));
    // These point into the page's own items, so they hold only while d lives unchanged. LUIS has
    // no signature item, so sigs[1] is EVA's.
    QList<const Item*> sigs;
    QList<double> tops;
    for (const Item& it : p.items) {
        if (it.name == QLatin1String("QRImage2"))
            sigs << &it;
        if (it.name == QLatin1String("Fecha"))
            tops << it.box.top();
    }
    ASSERT_EQ(sigs.size(), 2);
    EXPECT_EQ(sigs[0]->kind, ItemKind::Picture);
    EXPECT_EQ(sigs[1]->text, QStringLiteral("MANIPULADA"));
    ASSERT_EQ(tops.size(), 3);
    // From one date to the next is what remains of the upper row below its date plus the date's
    // offset in the row after: 13.2 - 4.0 + 0.3 = 9.5 below ANA's signed row, and 4.2 - 0.3 + 4.0
    // = 7.9 below LUIS's unsigned one.
    EXPECT_NEAR(tops[1] - tops[0], 13.2 - 4.0 + 0.3, 0.01) << "a signed row is tall";
    EXPECT_NEAR(tops[2] - tops[1], 4.2 - 0.3 + 4.0, 0.01) << "an unsigned row is short";
}

// The registers form's fixed captions are translatable texts: read in the
// current language, harvested into the language file in translation mode.
TEST(Registers, CaptionsFollowTheLanguageFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("Qorv.lng"));
    CreateLenguaje(file);
    const struct {
        const char* component;
        const char* spanish;
        const char* english;
    } captions[] = {
        {"QRLabelIni", "FECHA INICIO ", "START DATE"},
        {"QRLabelFin", "FECHA FIN", "END DATE"},
        {"QRLabelFecha", "FECHA", "DATE"},
        {"QRLabelResp", "RESPONSABLE", "RESPONSIBLE"},
        {"QRLabel5", "DATOS FARMACIA:", "PHARMACY:"},
        {"QRLabel6", "FECHA IMPRESIÓN INFORME:", "PRINTED ON:"},
    };
    const std::vector<RegistroImpreso> rows = {{QDateTime(QDate(2027, 3, 2), QTime(9, 0)), QStringLiteral("ANA"), {}}};
    // Both documents are printed from the same data, so only the language can make their captions
    // differ.
    const auto print = [&rows] {
        return ImprimirRegistros(rows, QStringLiteral("01/03/2027"), QStringLiteral("31/03/2027"),
                                 QStringLiteral("LIMPIEZA"), LabelSettings{});
    };

    // Translation mode: each caption lands in the file under its path.
    Lenguaje()->setFormStringsCapture(true);
    // Printing is what harvests the captions, so capture has to be on before this call; it goes
    // off again so that the English print later adds nothing.
    const Document spanish = print();
    Lenguaje()->setFormStringsCapture(false);
    for (const auto& c : captions) {
        SCOPED_TRACE(c.component);
        const QString key = QStringLiteral("FQRRegistros.") + QLatin1String(c.component) + QStringLiteral(".text");
        EXPECT_EQ(languageColumn(Lenguaje()->Str(key), 0), QString::fromUtf8(c.spanish));
        EXPECT_EQ(spanish.pages[0].find(QLatin1String(c.component))->text, QString::fromUtf8(c.spanish));
    }
    EXPECT_EQ(languageColumn(Lenguaje()->Str(QStringLiteral("FQRRegistros.QRTit.text")), 0),
              QStringLiteral("REGISTRO "));
    // Loading the file anew drops what was held in memory, so the entry found next was really
    // saved to disk.
    CreateLenguaje(file);
    EXPECT_FALSE(Lenguaje()->Str(QStringLiteral("FQRRegistros.QRLabel5.text")).isEmpty()) << "written to the file";

    // An English pharmacy gets its own words.
    QStringList entries = Lenguaje()->FicLenguaje();
    // The columns of an entry are separated by bars, with Spanish in column 0. Three bars after it
    // put the English text in column 3, the one setIdioma(3) selects. Matching up to ".text="
    // keeps one component's name from matching a longer one.
    for (QString& e : entries)
        for (const auto& c : captions)
            if (e.startsWith(QStringLiteral("FQRRegistros.") + QLatin1String(c.component) + QStringLiteral(".text=")))
                e = e.left(e.indexOf(u'=') + 1) + QString::fromUtf8(c.spanish) + QStringLiteral("|||")
                    + QString::fromUtf8(c.english) + QStringLiteral("||||||");
    Lenguaje()->setEntries(entries);
    setIdioma(3);
    const Document english = print();
    setIdioma(0);
    // The document already carries its texts, so it can be checked after the language is back to
    // 0.
    for (const auto& c : captions)
        EXPECT_EQ(english.pages[0].find(QLatin1String(c.component))->text, QString::fromUtf8(c.english)) << c.component;
    // The language object is shared by the whole program; pointing it at a file this test never
    // wrote keeps the English entries out of later tests.
    CreateLenguaje(dir.filePath(QStringLiteral("none.lng")));
}

} // namespace
} // namespace qorv::labels
