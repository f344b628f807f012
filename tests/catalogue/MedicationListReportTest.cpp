// The printed list of medications: its column heads and footer are
// translatable form texts.
#include "catalogue/MedicationListReport.h"
#include "support/ReportCaptionCheck.h"

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Prints a list of one medication and checks that its column heads and footer label change with
// the language file.
TEST(MedicationListReport, CaptionsFollowTheLanguageFile)
{
    MedicationListRow row;
    row.idMedicamento = 654321;
    row.display = QStringLiteral("ENALAPRIL 20 MG 28 COMP");
    row.Unidades = 28;
    row.PVP = 2.5;
    // The report is passed as a function, so the helper decides when it is built. Each entry gives
    // the label's name, its key in the language file, the Spanish text and the translation
    // expected in its place.
    expectReportCaptionsTranslate(
        [&] { return ImprimirMedicamentosPropios(QStringLiteral("LISTADO DE MEDICAMENTOS"), {row}, {}); },
        {
            {"H_CODIGO", "QRMedicamentosForm.H_CODIGO.text", "CODIGO", "CODE"},
            {"H_DENOMINACION", "QRMedicamentosForm.H_DENOMINACION.text", "DENOMINACION", "NAME"},
            {"H_UNIDADES", "QRMedicamentosForm.H_UNIDADES.text", "UNIDADES", "UNITS"},
            {"H_PVP", "QRMedicamentosForm.H_PVP.text", "PVP", "PRICE"},
            {"QRLabel6", "QRMedicamentosForm.QRLabel6.text", "FECHA IMPRESIÓN INFORME:", "PRINTED ON:"},
        });
}

} // namespace
} // namespace qorv::test
