// The validation screen's first print choice, the detailed summary of a
// saved load, opens in the preview (no printer here), and the preview saves
// it as a spreadsheet and as RTF; the print is recorded once.
#include "app/ui/UiTestHelpers.h"
#include "data/LoadSaveTestSupport.h"
#include "labels/LabelDispatch.h"
#include "labels/ui/LabelPreviewDialog.h"
#include "labels/ui/PrinterOutput.h"

#include <QFileInfo>
#include <QPushButton>

namespace qorv::labels {
namespace {

class SummaryPreview : public qorv::test::LoadSaveTest {};

TEST_F(SummaryPreview, EntryZeroPreviewsAndExports)
{
    const int pac = paciente();
    TRecarga r;
    dosis(r, 100, lineaSpd(pac, 100, 1), celdas(1, true));
    const int carga = guardar(r);

    PrinterOutput out;
    out.installed = [] { return QStringList(); };
    LabelDispatcher d(*dm, out);
    LabelSettings s;
    s.EtiPrinter = QStringLiteral("labels");
    d.setSettings(s);

    QTemporaryDir exports;
    bool buttons = false, saved = false;
    test::whenModal([&](QWidget* modal) {
        if (auto* preview = qobject_cast<LabelPreviewDialog*>(modal)) {
            buttons = preview->btnGuardarExcel && preview->btnGuardarRtf && preview->btnGuardarExcel->isVisible();
            saved = preview->saveXlsx(exports.filePath(QStringLiteral("resumen.xlsx")))
                && preview->saveRtf(exports.filePath(QStringLiteral("resumen.rtf")));
        }
        modal->close();
    });
    LayoutCall call;
    call.routine = QStringLiteral("ImprimirResumenCompleto");
    call.preview = true;
    const DispatchResult res = d.ImprimirLayoutRecarga(carga, call);
    EXPECT_EQ(res.outcome, DispatchOutcome::Printed) << res.message.toStdString();
    EXPECT_TRUE(buttons);
    EXPECT_TRUE(saved);
    EXPECT_GT(QFileInfo(exports.filePath(QStringLiteral("resumen.xlsx"))).size(), 0);
    EXPECT_GT(QFileInfo(exports.filePath(QStringLiteral("resumen.rtf"))).size(), 0);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria WHERE Accion = 'IMPRESION ETIQUETAS RECARGAS'")).toInt(), 1);
}

} // namespace
} // namespace qorv::labels
