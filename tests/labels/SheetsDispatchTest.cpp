// The delivery printout of a saved load: the detailed summary with its
// cells, the medication list, one access-log row each, none when refused.
#include "base/db/Database.h"
#include "data/LoadSaveTestSupport.h"
#include "labels/LabelDispatch.h"
#include "labels/PdfTools.h"

#include <algorithm>

namespace qorv::labels {
namespace {

class SheetsDispatch : public qorv::test::LoadSaveTest {
protected:
    void SetUp() override
    {
        LoadSaveTest::SetUp();
        pac = paciente();
        TRecarga r;
        dosis(r, 100, lineaSpd(pac, 100, 1), celdas(1, true));
        dosis(r, 300, lineaSpd(pac, 300, 1), celdas(1), Fraction::whole(), false);
        carga = guardar(r);
        settings.EtiPrinter = QStringLiteral("labels");
        out = std::make_unique<PdfOutput>(pdfDir.path());
    }
    DispatchResult entrega(int id)
    {
        LabelDispatcher d(*dm, *out, DispatchHooks{[this](const QString& m) { warnings << m; }, {}});
        d.setSettings(settings);
        return d.ImprimirListadoEtiquetasRecarga(id);
    }
    int lopdRows()
    {
        return valor(
                   QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria WHERE Accion = 'IMPRESION ETIQUETAS RECARGAS'"))
            .toInt();
    }
    int pac = 0, carga = 0;
    LabelSettings settings;
    QTemporaryDir pdfDir;
    std::unique_ptr<PdfOutput> out;
    QStringList warnings;
};

TEST_F(SheetsDispatch, DeliveryPrintsTheSummaryWithItsCellsOrTheList)
{
    const struct {
        const char* name;
        int entrega;
        const char* routine;
    } cases[] = {{"DETALLE", 0, "ImprimirResumenCompleto"}, {"RESUMEN", 1, "ImprimirListadoEtiquetas"}};
    int printed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.IPrintEntrega = c.entrega;
        const DispatchResult r = entrega(carga);
        ASSERT_EQ(r.outcome, DispatchOutcome::Printed) << r.message.toStdString();
        EXPECT_EQ(r.routines, QStringList{QLatin1String(c.routine)});
        EXPECT_EQ(lopdRows(), ++printed);
        const Document& doc = out->documents().back();
        if (c.entrega == 0) {
            // The delivery path reads the cells too.
            QStringList cells;
            for (int n = 1; n <= 28; ++n)
                cells << doc.pages.front().find(QStringLiteral("A") + QString::number(n))->lines;
            EXPECT_FALSE(cells.isEmpty());
            EXPECT_TRUE(cells.join(u'|').contains(QStringLiteral("100"))) << cells.join(u'|').toStdString();
        }
    }
    EXPECT_TRUE(warnings.isEmpty());
}

// The delivery printout is checked against the blister: a medicine given
// in the extra take (the blister's centre) is marked as such in both the
// summary with its cells and the medication list, never read as a morning
// dose; the blister's other medicines keep their posology as it stands.
TEST_F(SheetsDispatch, TheExtraTakeMedicineIsMarkedAsTheExtraTakeInBothDeliverySummaries)
{
    TRecarga r;
    dosis(r, 100, lineaSpd(pac, 100, 1), celdas(1));
    TDosisPtr extra = dosis(r, 400, lineaSpd(pac, 400, 1, {{QStringLiteral("Toma5"), 1}}), celdas(1));
    extra->toma5 = true;
    extra->Posologia = QStringLiteral("1-0-0-0");
    extra->PosologiaEtiqueta = QStringLiteral("1-0-0-0:D:D:1");
    const int id = guardar(r, QDate(2024, 3, 11));
    // Each medicine of the blister as printed: its line of the summary's
    // list, or its row of the medication list (name and posology, matched
    // by their band's height on the page).
    const auto printedLines = [](const Document& doc, int modo) {
        QStringList lines;
        for (const Page& page : doc.pages) {
            if (modo == 0) {
                // A posology longer than its column goes on under it.
                if (const Item* list = page.find(QStringLiteral("LMedicamentos")))
                    for (const QString& l : list->lines) {
                        if (!l.startsWith(u' ') || lines.isEmpty())
                            lines << l.simplified();
                        else
                            lines.last() += u' ' + l.simplified();
                    }
                continue;
            }
            for (const Item& name : page.items)
                for (const Item& pos : page.items)
                    if (name.name == QLatin1String("Medicamento") && pos.name == QLatin1String("Posologia")
                        && qAbs(name.box.top() - pos.box.top()) < 0.01)
                        lines << name.text + QStringLiteral(" | ") + pos.text;
        }
        return lines;
    };
    for (int modo : {0, 1}) {
        SCOPED_TRACE(modo);
        settings.IPrintEntrega = modo;
        const DispatchResult res = entrega(id);
        ASSERT_EQ(res.outcome, DispatchOutcome::Printed) << res.message.toStdString();
        const QStringList lines = printedLines(out->documents().back(), modo);
        const QString all = lines.join(u'\n');
        const QStringList extraLines = lines.filter(QStringLiteral("OMEPRAZOL"));
        const QStringList otherLines = lines.filter(QStringLiteral("ENALAPRIL"));
        ASSERT_EQ(extraLines.size(), 1) << all.toStdString();
        ASSERT_EQ(otherLines.size(), 1) << all.toStdString();
        EXPECT_TRUE(extraLines.front().contains(QStringLiteral("TOMA EXTRA (1-0-0-0)"))) << all.toStdString();
        EXPECT_FALSE(otherLines.front().contains(QStringLiteral("TOMA EXTRA"))) << all.toStdString();
        EXPECT_TRUE(otherLines.front().contains(QStringLiteral("1-0-1-0"))) << all.toStdString();
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'|').toStdString();
}

// The summary's "MEDICO :" names the patient's doctor; a patient whose
// record names none has the doctor its treatment lines name, as the return
// report does, read back from the PDF: never a blank beside the caption.
TEST_F(SheetsDispatch, TheSummaryNamesTheLinesDoctorWhenTheRecordNamesNone)
{
    const struct {
        const char* ref;
        const char* recordDoctor;
        const char* printed;
    } cases[] = {{"P-18", "", "DRA. PEREZ"}, {"P-19", "Dr. Gil", "Dr. Gil"}};
    settings.IPrintEntrega = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        const int p = paciente({{QStringLiteral("refPaciente"), QLatin1String(c.ref)},
                                {QStringLiteral("MedicoNombre"), QLatin1String(c.recordDoctor)},
                                {QStringLiteral("MedicoTelefono"), QString()}});
        TRecarga r;
        dosis(r, 100, lineaSpd(p, 100, 1, {{QStringLiteral("Medico"), QStringLiteral("DRA. PEREZ")}}), celdas(1));
        const int id = guardar(r, QDate(2024, 3, 18));
        const DispatchResult res = entrega(id);
        ASSERT_EQ(res.outcome, DispatchOutcome::Printed) << res.message.toStdString();
        ASSERT_FALSE(out->files().isEmpty());
        const QString text = test::pdfText(out->files().back()).simplified();
        ASSERT_TRUE(text.contains(QLatin1String(c.printed))) << text.toStdString();
        // Beside its caption.
        const std::vector<test::PdfWord> words = test::pdfWords(out->files().back());
        const QString last = QString::fromLatin1(c.printed).section(u' ', -1);
        const auto caption = std::find_if(words.begin(), words.end(),
                                          [](const test::PdfWord& w) { return w.text == QLatin1String("MEDICO"); });
        ASSERT_NE(caption, words.end()) << text.toStdString();
        EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const test::PdfWord& w) {
            return w.text == last && qAbs(w.mm.center().y() - caption->mm.center().y()) < 1.5
                && w.mm.left() > caption->mm.right();
        })) << text.toStdString();
    }
}

TEST_F(SheetsDispatch, APatientGoneRefusesAndRecordsNothing)
{
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Paciente WHERE idPaciente = :p"), {{QStringLiteral("p"), pac}});
    settings.IPrintEntrega = 0;
    const DispatchResult r = entrega(carga);
    EXPECT_EQ(r.outcome, DispatchOutcome::Failed);
    EXPECT_TRUE(out->files().isEmpty());
    EXPECT_EQ(lopdRows(), 0);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.front().contains(QString::number(carga))) << warnings.front().toStdString();
}

// Every layout of this set prints a saved load through the dispatch and is
// recorded once; with the patient gone each is refused and records nothing.
TEST_F(SheetsDispatch, EachNewLayoutPrintsAndRecordsOnceOrRefusesAndRecordsNothing)
{
    const char* routines[] = {"ImprimirResumenCompleto",    "ImprimirListadoEtiquetas",    "ImprimirEtiquetaA4Redonda",
                              "ImprimirEtiquetaBDinamica",  "ImprimirEtiquetasUSA",        "ImprimirListadoUSA",
                              "ImprimirEtiquetasUK",        "ImprimirEtiquetasPrototipo5", "ImprimirEtiquetasM005_3",
                              "ImprimirEtiquetasPrototipo4"};
    LabelDispatcher d(*dm, *out, DispatchHooks{[this](const QString& m) { warnings << m; }, {}});
    d.setSettings(settings);
    int rows = 0;
    for (const char* routine : routines) {
        SCOPED_TRACE(routine);
        LayoutCall call;
        call.routine = QLatin1String(routine);
        const DispatchResult r = d.ImprimirLayoutRecarga(carga, call);
        EXPECT_EQ(r.outcome, DispatchOutcome::Printed) << r.message.toStdString();
        EXPECT_EQ(lopdRows(), ++rows);
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'|').toStdString();
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Paciente WHERE idPaciente = :p"), {{QStringLiteral("p"), pac}});
    for (const char* routine : routines) {
        SCOPED_TRACE(routine);
        LayoutCall call;
        call.routine = QLatin1String(routine);
        EXPECT_EQ(d.ImprimirLayoutRecarga(carga, call).outcome, DispatchOutcome::Failed);
        EXPECT_EQ(lopdRows(), rows);
    }
}

} // namespace
} // namespace qorv::labels
