// The dispatch on loads saved by the load save routine: template choice,
// printing to PDF, the access-log row, and every path that prints nothing.
#include "PdfTools.h"

#include "data/LoadSaveTestSupport.h"
#include "labels/LabelDispatch.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

namespace qorv::labels {
namespace {

// GoogleTest builds a new fixture for each test, so every test starts with one patient, one saved
// load of three medications, an output with no files and no warnings. Tests then alter settings,
// the database or the output and call despachar(), which reads them at that moment.
class Dispatch : public qorv::test::LoadSaveTest {
protected:
    void SetUp() override
    {
        // The base goes first because the helpers called below, and the dm handed to the
        // dispatcher, are inherited from it.
        LoadSaveTest::SetUp();
        pac = paciente();
        TRecarga r;
        dosis(r, 100, lineaSpd(pac, 100, 1), celdas(1, true));
        dosis(r, 200, lineaSpd(pac, 200, 1), celdas(1));
        // The final false puts this dose outside the blister. That is why the first test finds two
        // lines in LMedicamentos, for 100 and 200, and one in LOtros, for 300.
        dosis(r, 300, lineaSpd(pac, 300, 1), celdas(1), Fraction::whole(), false);
        carga = guardar(r);
        settings.ofNombre = QStringLiteral("FARMACIA CENTRAL");
        settings.EtiPrinter = QStringLiteral("labels");
        out = std::make_unique<PdfOutput>(pdfDir.path());
    }
    // Builds a new dispatcher on each call, so a change to settings between two calls takes
    // effect. The output is shared instead: its files and documents pile up over a test. Warnings
    // pile up too, through the hook, until the test clears them.
    DispatchResult despachar(int id)
    {
        LabelDispatcher d(*dm, *out, DispatchHooks{[this](const QString& m) { warnings << m; }, {}});
        d.setSettings(settings);
        return d.DespacharEtiquetasRecarga(id);
    }
    // Counts all print rows in the database, not those of the last dispatch. A test that
    // dispatches several times must compare with an earlier count or expect the running total.
    int lopdRows()
    {
        return valor(
                   QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria WHERE Accion = 'IMPRESION ETIQUETAS RECARGAS'"))
            .toInt();
    }
    // Holds only if nothing was printed earlier in the test, and wants exactly one warning, so a
    // loop must clear warnings before each dispatch.
    void expectNothingPrinted()
    {
        EXPECT_TRUE(out->files().isEmpty());
        // Looks at the disk as well as the output's own list, so a file left behind by a failed
        // print would also be caught.
        EXPECT_TRUE(QDir(pdfDir.path()).entryList(QDir::Files).isEmpty());
        EXPECT_EQ(lopdRows(), 0);
        EXPECT_EQ(warnings.size(), 1);
    }
    int pac = 0;
    int carga = 0;
    LabelSettings settings;
    QTemporaryDir pdfDir;
    // Declared after pdfDir, so it is destroyed first, while its directory still exists.
    std::unique_ptr<PdfOutput> out;
    QStringList warnings;
};

TEST_F(Dispatch, ASavedLoadPrintsItsDefaultLabelToPdfAndIsRecordedOnce)
{
    const DispatchResult r = despachar(carga);
    ASSERT_EQ(r.outcome, DispatchOutcome::Printed) << r.message.toStdString();
    EXPECT_EQ(r.plantilla, QStringLiteral("Dosarion-m.003"));
    EXPECT_EQ(r.routines, QStringList{QStringLiteral("ImprimirEtiquetas004")});
    // An ASSERT, since the front() calls below would be undefined on an empty list.
    ASSERT_EQ(out->files().size(), 1);
    EXPECT_EQ(lopdRows(), 1);
    EXPECT_TRUE(warnings.isEmpty());

    // What the label shows comes from the saved load.
    const Page& page = out->documents().front().pages.front();
    EXPECT_EQ(page.find(QStringLiteral("QRFueraPaciente"))->text, QStringLiteral("Maria Lopez"));
    EXPECT_EQ(page.find(QStringLiteral("QRDentroFarmacia"))->text, QStringLiteral("Dr. Gil"));
    EXPECT_EQ(page.find(QStringLiteral("LMedicamentos"))->lines.size(), 2);
    EXPECT_EQ(page.find(QStringLiteral("LOtros"))->lines.size(), 1);
    const auto words = test::pdfWords(out->files().front());
    // The checks above read the page model; this one reads the PDF itself. The name must lie
    // within x 21.2 to 70.7 and y 44.7 to 49.2.
    EXPECT_TRUE(test::textInBox(words, QStringLiteral("Maria Lopez"), QRectF(21.2, 44.7, 49.5, 4.5)));

    // The QR code on paper reads back as the load's blister code.
    LabelInput in;
    in.idPaciente = pac;
    in.idRecarga = carga;
    // The expected code is computed from the same settings, patient and load as the dispatch, so
    // no code is fixed in the test.
    const qorv::CodeResult code = LabelContext(dm.get(), settings, in).blisterCode();
    ASSERT_TRUE(code.ok) << code.motivo.toStdString();
    QTemporaryDir png;
    // The PDF page is turned into a PNG and decoded by zbar, which puts the symbol type before the
    // data; hence the "QR-Code:" prefix below.
    const QStringList codes = test::zbarCodes(test::pdfPagePng(out->files().front(), png));
    EXPECT_TRUE(codes.contains(QStringLiteral("QR-Code:") + code.codigo)) << codes.join(u',').toStdString();
}

// A line whose label posology is the planner's code prints it as people
// read it, in the blister list and the list outside the blister alike.
TEST_F(Dispatch, APosologyCodePrintsReadably)
{
    TRecarga r;
    // dosis() returns the stored dose, so its label posology can be replaced before guardar()
    // saves the load.
    dosis(r, 100, lineaSpd(pac, 100, 1), celdas(1, true))->PosologiaEtiqueta = QStringLiteral("1-0-1-0:D:D:1");
    dosis(r, 300, lineaSpd(pac, 300, 1), celdas(1), Fraction::whole(), false)->PosologiaEtiqueta = QStringLiteral(
        "1-0-0-0:D:D:2");
    const int id = guardar(r, QDate(2024, 3, 11));
    settings.iprintv16 = 1;
    const DispatchResult res = despachar(id);
    ASSERT_EQ(res.outcome, DispatchOutcome::Printed) << res.message.toStdString();
    const Page& page = out->documents().front().pages.front();
    const QString meds = page.find(QStringLiteral("LMedicamentos"))->lines.join(u'|');
    const QString otros = page.find(QStringLiteral("LOtros"))->lines.join(u'|');
    EXPECT_TRUE(meds.contains(QStringLiteral("1-0-1-0"))) << meds.toStdString();
    // The raw code also begins with 1-0-1-0, so the check above would pass on unconverted text.
    // This one rules that out.
    EXPECT_FALSE(meds.contains(QStringLiteral(":D:"))) << meds.toStdString();
    EXPECT_TRUE(otros.contains(QStringLiteral("1-0-0-0 CADA 2 DIAS"))) << otros.toStdString();
}

// The default card of a week's work: a weekly table (one whole every
// breakfast, a half on Wednesday and Friday nights), a weekday mask and an
// every-other-day rule print whole and readable, and the count is tablets:
// seven wholes and two halves are eight.
TEST_F(Dispatch, TheDefaultCardPrintsEveryPosologyWholeAndCountsTablets)
{
    // Seven days of four intakes, separated by hyphens, with the comma as decimal mark. The
    // twelfth and twentieth values are 0,5: the last intake of the third and fifth days, Wednesday
    // and Friday.
    const QString metformina = QStringLiteral("1-0-0-0-1-0-0-0-1-0-0-0,5-1-0-0-0-1-0-0-0,5-1-0-0-0-1-0-0-0:T");
    QString noches; // a half at night on Wednesday and Friday
    // Builds 28 cells, day by day, each ended by a semicolon. Only d=2, t=3 (index 11) and d=4,
    // t=3 (index 19) hold 1; the half comes from the Fraction(1, 2) passed with them.
    for (int d = 0; d < 7; ++d)
        for (int t = 0; t < 4; ++t)
            noches += QString::number((d == 2 || d == 4) && t == 3 ? 1 : 0) + u';';
    TRecarga r;
    dosis(r, 100, lineaSpd(pac, 100, 1), celdas(1))->PosologiaEtiqueta = metformina;
    dosis(r, 100, lineaSpd(pac, 100, 1), noches, Fraction(1, 2))->PosologiaEtiqueta = metformina;
    // The mask 1010100 has ones in places 1, 3 and 5, counted from Monday, and so must print as
    // LUN MIE VIE.
    dosis(r, 200, lineaSpd(pac, 200, 1), celdas(1, false, 3))->PosologiaEtiqueta = QStringLiteral(
        "0-0-1-0:S:1:1010100");
    dosis(r, 400, lineaSpd(pac, 400, 1), celdas(1, false, 4))->PosologiaEtiqueta = QStringLiteral("1-0-0-0:D:D:2");
    const int id = guardar(r, QDate(2024, 3, 11));
    const DispatchResult res = despachar(id);
    ASSERT_EQ(res.outcome, DispatchOutcome::Printed) << res.message.toStdString();
    EXPECT_EQ(res.plantilla, QStringLiteral("Dosarion-m.003"));
    const Page& page = out->documents().front().pages.front();
    const QString meds = page.find(QStringLiteral("LMedicamentos"))->lines.join(u'|');
    // The 8 must stand right before the posology. Counting filled cells instead of tablets would
    // give 7 + 2 = 9.
    EXPECT_TRUE(meds.contains(QStringLiteral(" 8 1-0-0-0 LUN"))) << meds.toStdString();
    const auto words = test::pdfWords(out->files().front());
    QStringList printed;
    for (const test::PdfWord& w : words)
        printed << w.text;
    const struct {
        const char* what;
        const char* readable;
    } cases[] = {
        {"weekly table", "1-0-0-0 LUN MAR JUE SAB DOM; 1-0-0-0,5 MIE VIE"},
        {"weekday mask", "0-0-1-0 LUN MIE VIE"},
        {"every other day", "1-0-0-0 CADA 2 DIAS"},
    };
    // Words are looked up one at a time, so a posology may wrap over several lines of the card.
    // Punctuation belongs to the word: "DOM;" must be printed with its semicolon.
    for (const auto& c : cases)
        for (const QString& w : QString::fromUtf8(c.readable).split(u' '))
            EXPECT_TRUE(printed.contains(w))
                << c.what << ": " << w.toStdString() << " in " << printed.join(u' ').toStdString();
    EXPECT_FALSE(printed.join(u' ').contains(QStringLiteral(":S:")));
    EXPECT_FALSE(printed.join(u' ').contains(QStringLiteral(":T")));
}

// Prints the same load once per row, changing only the patient's template and TipoCarga. A printed
// row must add one file and one audit row with no warning; the others add neither and warn once.
TEST_F(Dispatch, ThePatientsTemplateWins)
{
    insert(QStringLiteral("Etiquetas"), {{QStringLiteral("Cod_etiqueta"), QStringLiteral("D1")}});
    const struct {
        const char* patient;
        // The same template can pass or fail on this value: "D1 -- mine" prints with 1 and is
        // refused with 0.
        int tipoCarga;
        DispatchOutcome outcome;
        const char* routine;
    } cases[] = {
        {"Dosarion-m.000", 1, DispatchOutcome::Printed, "ImprimirEtiquetas"},
        {"Dosarion-m.001", 0, DispatchOutcome::Printed, "ImprimirEtiquetas002"},
        {"Dosarion-m.002", 1, DispatchOutcome::Printed, "ImprimirEtiquetas003"},
        {"Dosarion-UK", 1, DispatchOutcome::Printed, "ImprimirEtiquetasUK"},
        // A stored design without elements prints an empty page.
        {"D1 -- mine", 1, DispatchOutcome::Printed, "ImprimirEtiquetaDinamica"},
        {"D1 -- mine", 0, DispatchOutcome::Refused, ""},
        {"Dosarion-e.001", 0, DispatchOutcome::Refused, ""},
        {"Dosarion-t.001", 1, DispatchOutcome::NothingToPrint, ""},
        {"NADA", 1, DispatchOutcome::NothingToPrint, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patient);
        runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET cbPetiquetas = :t WHERE idPaciente = :p"),
                 {{QStringLiteral("t"), QLatin1String(c.patient)}, {QStringLiteral("p"), pac}});
        settings.TipoCarga = c.tipoCarga;
        // Earlier rows of the table have already added files and audit rows, so each case is
        // measured against the counts before it.
        const int before = lopdRows();
        const int files = out->files().size();
        warnings.clear();
        const DispatchResult r = despachar(carga);
        EXPECT_EQ(r.outcome, c.outcome) << r.message.toStdString();
        // value(0) gives a default string when no routine ran, where indexing an empty list would
        // be invalid.
        EXPECT_EQ(r.routines.value(0), QLatin1String(c.routine));
        const bool printed = c.outcome == DispatchOutcome::Printed;
        EXPECT_EQ(lopdRows(), before + (printed ? 1 : 0));
        EXPECT_EQ(out->files().size(), files + (printed ? 1 : 0));
        EXPECT_EQ(warnings.size(), printed ? 0 : 1);
        if (c.outcome == DispatchOutcome::NotBuilt)
            EXPECT_TRUE(warnings.value(0).contains(QLatin1String(c.patient)));
        if (c.outcome == DispatchOutcome::Refused)
            EXPECT_EQ(warnings.value(0), QStringLiteral("ETIQUETA INCORRECTA. ETIQUETA CUADRADA PARA BLISTER REDONDO"));
    }
}

TEST_F(Dispatch, ALoadThatDoesNotExistIsNamed)
{
    const DispatchResult r = despachar(987654);
    EXPECT_EQ(r.outcome, DispatchOutcome::LoadNotFound);
    expectNothingPrinted();
    EXPECT_TRUE(warnings.value(0).contains(QStringLiteral("987654")));
}

// The warning names the load, and the document as the pharmacy knows it
// whatever the layout's print-job name says.
TEST_F(Dispatch, AFailingOutputRecordsNothingAndNamesTheLoad)
{
    // Stays set for both cases, so the audit count must still be zero after the second dispatch.
    out->failing = true;
    const struct {
        const char* plantilla;
        const char* jobName;
    } cases[] = {{"Dosarion-m.003", "ETIQUETAS DE LA RECARGA (Dosarion-m.003)"},
                 {"Completo", "LISTADO RESUMEN DETALLADO DEL BLISTER"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plantilla);
        // Here the template is chosen through the settings, not through the patient's
        // cbPetiquetas.
        settings.PEtiquetas = QLatin1String(c.plantilla);
        warnings.clear();
        const DispatchResult r = despachar(carga);
        EXPECT_EQ(r.outcome, DispatchOutcome::Failed);
        expectNothingPrinted();
        EXPECT_TRUE(warnings.value(0).contains(QLatin1String(c.jobName))) << warnings.value(0).toStdString();
        EXPECT_FALSE(warnings.value(0).contains(QStringLiteral("Label"))) << warnings.value(0).toStdString();
        EXPECT_TRUE(warnings.value(0).contains(QStringLiteral("RECARGA ") + QString::number(carga)))
            << warnings.value(0).toStdString();
    }
}

// A load of more medications than its card holds is printed, not refused:
// the list goes on to a card of its own, every medication on paper once.
TEST_F(Dispatch, ALabelWhoseListsDoNotFitContinuesOnAnotherCard)
{
    TRecarga r;
    for (int m = 0; m < 25; ++m) {
        addMedication(1000 + m, QStringLiteral("MEDICAMENTO %1").arg(m), QStringLiteral("COMP"),
                      {{QStringLiteral("SPD"), 1}});
        dosis(r, 1000 + m, lineaSpd(pac, 1000 + m, 1), celdas(1));
    }
    const int big = guardar(r, QDate(2024, 3, 11));
    const DispatchResult res = despachar(big);
    EXPECT_EQ(res.outcome, DispatchOutcome::Printed) << res.message.toStdString();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'|').toStdString();
    // The continuation card belongs to the same document: still one file and, below, one audit
    // row.
    ASSERT_EQ(out->files().size(), 1);
    EXPECT_EQ(lopdRows(), 1);
    const QString text = test::pdfText(out->files().front());
    EXPECT_GE(text.count(QChar(12)), 1) << "a second card";
    // The word boundary keeps "MEDICAMENTO 1" from being satisfied by "MEDICAMENTO 10" to
    // "MEDICAMENTO 19".
    for (int m = 0; m < 25; ++m)
        EXPECT_GE(text.count(QRegularExpression(QStringLiteral("MEDICAMENTO %1\\b").arg(m))), 1) << m;
}

} // namespace
} // namespace qorv::labels

namespace qorv::labels {
namespace {

TEST_F(Dispatch, GroupLogoInAnyFormatAndAnUnreadableOneSkipped)
{
    settings.provincia19Marcada = true;
    insert(QStringLiteral("TabMaestras"),
           {{QStringLiteral("CodTab"), 0},
            {QStringLiteral("Codigo"), 5},
            {QStringLiteral("Descripcion"), QStringLiteral("GRUPO")},
            {QStringLiteral("ITrataEsp"), 1},
            {QStringLiteral("LogoName"), QStringLiteral("grupo.jpg")}});
    // Links the patient to the group row above: CodAgruEsp 5 matches Codigo 5, whose LogoName
    // names the file.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET CodAgruEsp = 5 WHERE idPaciente = :p"),
             {{QStringLiteral("p"), pac}});
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::blue);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG"); // a PNG under a JPEG name: read by its content
    folder.write(QStringLiteral("grupo.jpg"), png);
    ASSERT_EQ(despachar(carga).outcome, DispatchOutcome::Printed);
    // Documents accumulate over the dispatches, so back() is the one just printed.
    const Item* back = out->documents().back().pages[0].find(QStringLiteral("QRAtrasLogo"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->role, PictureRole::GroupLogo);
    // The size of the image drawn above shows that the file's own picture was loaded.
    EXPECT_EQ(back->image.size(), QSize(40, 20));

    folder.write(QStringLiteral("grupo.jpg"), QByteArray("not a picture"));
    const DispatchResult r = despachar(carga);
    ASSERT_EQ(r.outcome, DispatchOutcome::Printed) << r.message.toStdString();
    EXPECT_EQ(out->documents().back().pages[0].find(QStringLiteral("QRAtrasLogo"))->role, PictureRole::ProductLogo);
    // Two dispatches, two rows: an unreadable logo changes the picture, not the recording.
    EXPECT_EQ(lopdRows(), 2);

    // A name that leaves the program folder is not followed.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE TabMaestras SET LogoName = '../grupo.jpg' WHERE Codigo = 5"));
    // The good picture is restored, so the garbage bytes cannot explain the fallback. If the path
    // were cut down to its last part, this file would be found and the role would be GroupLogo.
    folder.write(QStringLiteral("grupo.jpg"), png);
    ASSERT_EQ(despachar(carga).outcome, DispatchOutcome::Printed);
    EXPECT_EQ(out->documents().back().pages[0].find(QStringLiteral("QRAtrasLogo"))->role, PictureRole::ProductLogo);
}

TEST_F(Dispatch, APhotoThatIsNotAPictureFallsBackToTheLogo)
{
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET IFotoBlis = 1 WHERE idPaciente = :p"),
             {{QStringLiteral("p"), pac}});
    // Patient files sit beside the main database, under files/ and the patient's id.
    const QString files = QFileInfo(dm->filePath(DatabaseKind::Main)).path() + QStringLiteral("/files/")
        + QString::number(pac);
    ASSERT_TRUE(QDir().mkpath(files));
    QFile bad(files + QStringLiteral("/FOTOPaciente.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("garbage");
    // Closing flushes the bytes to disk before the dispatch reads them.
    bad.close();
    QImage logo(30, 30, QImage::Format_RGB32);
    logo.fill(Qt::green);
    // The buffer writes straight into settings.LOGO, so this must come before despachar() hands
    // the settings over.
    QBuffer buf(&settings.LOGO);
    buf.open(QIODevice::WriteOnly);
    logo.save(&buf, "PNG");
    ASSERT_EQ(despachar(carga).outcome, DispatchOutcome::Printed);
    EXPECT_EQ(out->documents().back().pages[0].find(QStringLiteral("QRDelanteLogo"))->role, PictureRole::Logo);

    QImage photo(20, 24, QImage::Format_RGB32);
    photo.fill(Qt::red);
    // Overwrites the garbage under the same name, so only the content differs between the two
    // dispatches.
    ASSERT_TRUE(photo.save(files + QStringLiteral("/FOTOPaciente.jpg"), "JPG"));
    ASSERT_EQ(despachar(carga).outcome, DispatchOutcome::Printed);
    const Item* front = out->documents().back().pages[0].find(QStringLiteral("QRDelanteLogo"));
    EXPECT_EQ(front->role, PictureRole::Photo);
    // The photo is 20 by 24. Fitted to the height of 17.5 it would be about 14.6 wide, yet the box
    // remains 15.6.
    EXPECT_EQ(front->box, QRectF(50.8, 27.5, 15.6, 17.5)); // a photo keeps its box
}

} // namespace
} // namespace qorv::labels
