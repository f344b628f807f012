// The lid, tape, front-and-back and reminder-device labels of a saved load
// through the dispatch: each prints with one access-log row; the delivery
// adds the lot summary after the list; a cancelled sheet position prints
// and records nothing; the front-and-back template is a manual-load one.
#include "base/db/Database.h"
#include "data/LoadSaveTestSupport.h"
#include "labels/LabelDispatch.h"

namespace qorv::labels {
namespace {

// Keeps the printer each document was sent to.
class PrinterNamesOutput : public PdfOutput {
public:
    using PdfOutput::PdfOutput;
    bool print(const Document& doc, const QString& printer, bool preview, QString* error) override
    {
        // The name is stored before the base class prints, so the list gains one entry per call
        // even when printing fails. An empty entry means the document came without a printer name.
        printers << printer;
        return PdfOutput::print(doc, printer, preview, error);
    }
    QStringList printers;
};

// Each test starts with one saved load for one patient and an output that writes into its own
// temporary folder. Tests change settings or position, get a dispatcher, and then check the
// outcome, the documents and the access-log count together.
class LidDispatch : public qorv::test::LoadSaveTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since the steps below build and save a load on top of
        // it.
        LoadSaveTest::SetUp();
        pac = paciente();
        TRecarga r;
        dosis(r, 100, lineaSpd(pac, 100, 1), celdas(1, true));
        dosis(r, 300, lineaSpd(pac, 300, 1), celdas(1), Fraction::whole(), false);
        // The returned number identifies the load in every dispatch call of these tests.
        carga = guardar(r);
        settings.EtiPrinter = QStringLiteral("labels");
        out = std::make_unique<PrinterNamesOutput>(pdfDir.path());
    }
    LabelDispatcher dispatcher()
    {
        // The hooks capture the fixture by pointer, so a dispatcher must not outlive its test, and
        // position is read when the question is asked, not when the dispatcher is built.
        DispatchHooks hooks{[this](const QString& m) { warnings << m; }, {}};
        hooks.askLabelPosition = [this](const QStringList& pages) {
            // Appending a list to a list adds its elements, so askedPages stays flat across
            // several questions.
            askedPages << pages;
            return position;
        };
        LabelDispatcher d(*dm, *out, hooks);
        // Settings are handed over here, so a test sets its values before calling dispatcher() and
        // calls it again after changing them.
        d.setSettings(settings);
        return d;
    }
    int lopdRows()
    {
        // The count covers the whole table for this action, not one load, so tests with several
        // prints compare against a running total.
        return valor(
                   QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria WHERE Accion = 'IMPRESION ETIQUETAS RECARGAS'"))
            .toInt();
    }
    int pac = 0, carga = 0;
    LabelSettings settings;
    // Declared before out so that it is destroyed after it: the folder is still there while the
    // output is torn down.
    QTemporaryDir pdfDir;
    std::unique_ptr<PrinterNamesOutput> out;
    QStringList warnings, askedPages;
    // Zero is a real answer; only an empty optional stands for the user cancelling.
    std::optional<int> position = 0;
};

TEST_F(LidDispatch, EachLayoutPrintsASavedLoadWithOneAccessRow)
{
    const struct {
        const char* routine;
        bool preview, block;
        bool namesPrinter;
    } cases[] = {
        {"ImprimirEtiquetaTapaRedonda", true, false, true}, {"ImprimirEtiquetaTapaRedonda", true, true, true},
        {"ImprimirEtiquetaTapaCuadrada", true, true, true}, {"ImprimirEtiquetaCinta", true, true, true},
        {"ImprimirEtiquetaCintaApli", true, true, true},    {"ImprimirEtiquetaDispositivo", false, true, false},
        {"ImprimirEtiquetasDosarionm1", false, true, true}, {"ImprimirEtiquetasE002", false, true, true},
        {"ImprimirEtiquetaPrototipo", false, true, true},   {"ImprimirEtiquetaPrototipoPequena", false, true, true},
    };
    LabelDispatcher d = dispatcher();
    int rows = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routine);
        LayoutCall call;
        call.routine = QLatin1String(c.routine);
        call.preview = c.preview;
        call.withLabelBlock = c.block;
        const DispatchResult r = d.ImprimirLayoutRecarga(carga, call);
        // A failed print ends the test here, because printers.back() below needs at least one
        // entry.
        ASSERT_EQ(r.outcome, DispatchOutcome::Printed) << r.message.toStdString();
        // The total grows by exactly one per case: 1 after the first, 10 after the tenth.
        EXPECT_EQ(lopdRows(), ++rows);
        // The reminder-device sheet names no printer: the user is asked.
        EXPECT_EQ(out->printers.back(), c.namesPrinter ? QStringLiteral("labels") : QString());
    }
    // Ten prints raise a single position question, the one for ImprimirEtiquetaCintaApli, which
    // the cancel test below relies on.
    EXPECT_EQ(askedPages, QStringList{QStringLiteral("PEtiquetas4x3")});
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'|').toStdString();
}

TEST_F(LidDispatch, CancellingTheSheetPositionPrintsAndRecordsNothing)
{
    position.reset();
    LabelDispatcher d = dispatcher();
    LayoutCall call;
    call.routine = QStringLiteral("ImprimirEtiquetaCintaApli");
    call.preview = true;
    EXPECT_EQ(d.ImprimirLayoutRecarga(carga, call).outcome, DispatchOutcome::Cancelled);
    EXPECT_TRUE(out->files().isEmpty());
    EXPECT_EQ(lopdRows(), 0);
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(LidDispatch, DeliveryPrintsTheListThenTheLotSummary)
{
    // With tapalote 2 the list comes first and the lid routine second; with 1 the lid routine runs
    // alone.
    const struct {
        int tapalote, entrega;
        QStringList routines;
    } cases[] = {
        {2, 1, {QStringLiteral("ImprimirListadoEtiquetas"), QStringLiteral("ImprimirEtiquetaTapaRedonda")}},
        {1, 1, {QStringLiteral("ImprimirEtiquetaTapaRedonda")}},
    };
    int rows = 0;
    for (const auto& c : cases) {
        settings.iPrintEntEtiTapalote = c.tapalote;
        settings.IPrintEntrega = c.entrega;
        LabelDispatcher d = dispatcher();
        // The output is shared by both cases, so documents are counted as a difference: 2 for the
        // first case, 1 for the second.
        const size_t before = out->documents().size();
        const DispatchResult r = d.ImprimirListadoEtiquetasRecarga(carga);
        ASSERT_EQ(r.outcome, DispatchOutcome::Printed) << r.message.toStdString();
        EXPECT_EQ(r.routines, c.routines);
        EXPECT_EQ(out->documents().size() - before, size_t(c.routines.size()));
        // The lot summary goes without its lid label.
        EXPECT_EQ(out->documents().back().title, QStringLiteral("Lablel"));
        EXPECT_FALSE(out->documents().back().pages.front().find(QStringLiteral("QRDataMatrix")));
        // One row is written per dispatch, not per document: the first case prints two documents
        // but brings the total only to 1.
        EXPECT_EQ(lopdRows(), ++rows);
    }
}

TEST_F(LidDispatch, FrontAndBackPrintsForManualLoadsOnly)
{
    settings.PEtiquetas = QStringLiteral("Dosarion-e.001");
    settings.TipoCarga = 1;
    DispatchResult r = dispatcher().DespacharEtiquetasRecarga(carga);
    ASSERT_EQ(r.outcome, DispatchOutcome::Printed) << r.message.toStdString();
    EXPECT_EQ(r.routines, QStringList{QStringLiteral("ImprimirEtiquetasDosarionm1")});
    EXPECT_EQ(lopdRows(), 1);
    settings.TipoCarga = 0;
    // A new dispatcher picks up the changed load type. The refusal must leave both the row count
    // and the file count at 1.
    r = dispatcher().DespacharEtiquetasRecarga(carga);
    EXPECT_EQ(r.outcome, DispatchOutcome::Refused);
    EXPECT_EQ(lopdRows(), 1);
    EXPECT_EQ(out->files().size(), 1);
    // The automatic load type prints the lid for its own template.
    settings.PEtiquetas = QStringLiteral("Dosarion-t.001");
    r = dispatcher().DespacharEtiquetasRecarga(carga);
    EXPECT_EQ(r.outcome, DispatchOutcome::Printed) << r.message.toStdString();
    EXPECT_EQ(lopdRows(), 2);
}

TEST_F(LidDispatch, APatientGoneRefusesEveryNewLayoutAndRecordsNothing)
{
    // The patient goes after the load was saved, so carga is a number that was really issued.
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Paciente WHERE idPaciente = :p"), {{QStringLiteral("p"), pac}});
    LabelDispatcher d = dispatcher();
    for (const char* routine :
         {"ImprimirEtiquetaTapaRedonda", "ImprimirEtiquetaTapaCuadrada", "ImprimirEtiquetaCinta",
          "ImprimirEtiquetaCintaApli", "ImprimirEtiquetaDispositivo", "ImprimirEtiquetasDosarionm1",
          "ImprimirEtiquetasE002", "ImprimirEtiquetaPrototipo", "ImprimirEtiquetaPrototipoPequena"}) {
        SCOPED_TRACE(routine);
        LayoutCall call;
        call.routine = QLatin1String(routine);
        const DispatchResult r = d.ImprimirLayoutRecarga(carga, call);
        EXPECT_EQ(r.outcome, DispatchOutcome::Failed);
        // The message has to name the load, so that the user can tell which one could not be
        // printed.
        EXPECT_TRUE(r.message.contains(QString::number(carga))) << r.message.toStdString();
    }
    // Checked once after the loop, this covers all nine routines: a single file or row from any of
    // them would fail the test.
    EXPECT_TRUE(out->files().isEmpty());
    EXPECT_EQ(lopdRows(), 0);
}

} // namespace
} // namespace qorv::labels
