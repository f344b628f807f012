// The validation screen's first print choice, the detailed summary of a
// saved load, asks for the preview, and the preview saves it as a
// spreadsheet and as RTF; the print is recorded once.
#include "data/LoadSaveTestSupport.h"
#include "labels/LabelDispatch.h"
#include "labels/ui/LabelPreviewDialog.h"

#include <QFileInfo>
#include <QPushButton>

namespace qorv::labels {
namespace {

class SummaryPreview : public qorv::test::LoadSaveTest {};

struct KeptOutput : LabelOutput {
    bool print(const Document& d, const QString&, bool preview, QString*) override
    {
        doc = d;
        previewed = preview;
        return true;
    }
    Document doc;
    bool previewed = false;
};

TEST_F(SummaryPreview, EntryZeroPreviewsAndExports)
{
    const int pac = paciente();
    TRecarga r;
    dosis(r, 100, lineaSpd(pac, 100, 1), celdas(1, true));
    const int carga = guardar(r);

    KeptOutput out;
    LabelDispatcher d(*dm, out);
    LabelSettings s;
    s.EtiPrinter = QStringLiteral("labels");
    d.setSettings(s);
    LayoutCall call;
    call.routine = QStringLiteral("ImprimirResumenCompleto");
    call.preview = true;
    const DispatchResult res = d.ImprimirLayoutRecarga(carga, call);
    ASSERT_EQ(res.outcome, DispatchOutcome::Printed) << res.message.toStdString();
    EXPECT_TRUE(out.previewed);
    EXPECT_EQ(valor(QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria WHERE Accion = 'IMPRESION ETIQUETAS RECARGAS'"))
                  .toInt(),
              1);

    LabelPreviewDialog preview(out.doc);
    preview.show();
    ASSERT_NE(preview.btnGuardarExcel, nullptr);
    ASSERT_NE(preview.btnGuardarRtf, nullptr);
    EXPECT_TRUE(preview.btnGuardarExcel->isVisible());
    QTemporaryDir exports;
    EXPECT_TRUE(preview.saveXlsx(exports.filePath(QStringLiteral("resumen.xlsx"))));
    EXPECT_TRUE(preview.saveRtf(exports.filePath(QStringLiteral("resumen.rtf"))));
    EXPECT_GT(QFileInfo(exports.filePath(QStringLiteral("resumen.xlsx"))).size(), 0);
    EXPECT_GT(QFileInfo(exports.filePath(QStringLiteral("resumen.rtf"))).size(), 0);
    EXPECT_EQ(preview.outputs, 2);

    // A label without the filters offers no such buttons.
    LabelPreviewDialog plain(Document{QStringLiteral("t"), out.doc.pages, false});
    EXPECT_EQ(plain.btnGuardarExcel, nullptr);
}

} // namespace
} // namespace qorv::labels
