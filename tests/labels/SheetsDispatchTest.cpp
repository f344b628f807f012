// The delivery printout of a saved load: the detailed summary with its
// cells, the medication list, one access-log row each, none when refused.
#include "data/LoadSaveTestSupport.h"
#include "base/db/Database.h"
#include "labels/LabelDispatch.h"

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
        return valor(QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria WHERE Accion = 'IMPRESION ETIQUETAS RECARGAS'")).toInt();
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
    const char* routines[] = {"ImprimirResumenCompleto", "ImprimirListadoEtiquetas", "ImprimirEtiquetaA4Redonda",
                              "ImprimirEtiquetaBDinamica", "ImprimirEtiquetasUSA", "ImprimirListadoUSA",
                              "ImprimirEtiquetasUK", "ImprimirEtiquetasPrototipo5", "ImprimirEtiquetasM005_3",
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
