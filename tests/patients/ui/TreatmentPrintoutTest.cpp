// The printed treatment on the layout engine: inactive lines left out, a
// page for each patient closed by the signature boxes, the extra take
// named as such, the version captions only for a stored version.
#include "labels/Page.h"
#include "labels/PdfTools.h"
#include "labels/Render.h"
#include "patients/PatientRecordPrint.h"
#include "patients/TreatmentPrintout.h"
#include "support/ReportCaptionCheck.h"
#include "support/data/DataFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// The fixture stores one patient and leaves the treatment lines out of the database: each test
// builds them as plain maps and passes them to ImprimirTratamiento. A line names its patient by
// `Idpaciente` alone, so that id must belong to a stored patient, because the reference and name
// printed on the page are looked up from it.
class TreatmentPrintoutTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because addPatient writes through the data module that it
        // prepares.
        DataModuleTest::SetUp();
        ana = addPatient(QStringLiteral("ANA LOPEZ"), {{QStringLiteral("refPaciente"), QStringLiteral("R1")}});
    }
    int ana = 0;
};

TEST_F(TreatmentPrintoutTest, OneBlockALinePatientsOnTheirOwnPagesClosedBySignatures)
{
    const int luis = addPatient(QStringLiteral("LUIS GIL"), {{QStringLiteral("refPaciente"), QStringLiteral("R9")}});
    // The three lines differ in `IactTrat`: Null, 0 and 1. The checks below show that Null counts
    // as active and that 0 keeps the line off the page. The third line belongs to another patient
    // and so forces a second page.
    std::vector<QVariantMap> lines = {
        {{"Idpaciente", ana},
         {"IdMedicamento", 712345},
         {"Medicamento", "ENALAPRIL"},
         {"Dosis", "1-0-0-0:D:D:1"},
         {"Qorv", true},
         {"Toma5", 1},
         {"IactTrat", QVariant()},
         {"Inicio", QDate(2026, 3, 1)}},
        {{"Idpaciente", ana},
         {"IdMedicamento", 654321},
         {"Medicamento", "OMEPRAZOL"},
         {"Dosis", "SI DOLOR"},
         {"Qorv", false},
         {"IactTrat", 0}},
        {{"Idpaciente", luis},
         {"IdMedicamento", 654321},
         {"Medicamento", "OMEPRAZOL"},
         {"Dosis", "UNO AL DIA"},
         {"Qorv", false},
         {"IactTrat", 1},
         {"Notas", "CON COMIDA"}},
    };
    const labels::Document doc = ImprimirTratamiento(*dm, QStringLiteral("TRATAMIENTO DEL PACIENTE"), lines, {}, {},
                                                     true);
    // Ana's two lines share the first page and Luis's line takes the second. This is an ASSERT
    // because the checks that follow index both pages.
    ASSERT_EQ(doc.pages.size(), 2u);
    // Collects the text of the items with one name, in page order; an item made of several lines
    // is joined with a bar. An empty list means the item is not on the page, while a list holding
    // one empty string means it is there but blank.
    const auto texts = [](const labels::Page& p, const QString& name) {
        QStringList out;
        for (const labels::Item& i : p.items)
            if (i.name == name)
                out << (i.lines.isEmpty() ? i.text : i.lines.join(u'|'));
        return out;
    };
    // Comparing the whole list, not just looking for ENALAPRIL, also proves that the inactive
    // OMEPRAZOL line of the same patient was left out.
    EXPECT_EQ(texts(doc.pages[0], QStringLiteral("QRMedicamento")), QStringList{QStringLiteral("ENALAPRIL")});
    // The dose 1-0-0-0 has its amount in the first place, which is breakfast on an ordinary line.
    // With `Toma5` set the same amount belongs to the extra take, so the text must say TOMA EXTRA
    // and must not say DESAYUNO.
    EXPECT_TRUE(texts(doc.pages[0], QStringLiteral("QRPauta")).join(u' ').contains(QStringLiteral("TOMA EXTRA")));
    EXPECT_FALSE(texts(doc.pages[0], QStringLiteral("QRPauta")).join(u' ').contains(QStringLiteral("DESAYUNO")));
    EXPECT_EQ(texts(doc.pages[0], QStringLiteral("QRPaciente")), QStringList{QStringLiteral("R1  ANA LOPEZ")});
    EXPECT_EQ(texts(doc.pages[1], QStringLiteral("QRPaciente")), QStringList{QStringLiteral("R9  LUIS GIL")});
    // With no version given the caption is still an item of the page but has no text, hence one
    // empty string and not an empty list.
    EXPECT_EQ(texts(doc.pages[0], QStringLiteral("LQRVersion")), QStringList{QString()});
    for (const labels::Page& p : doc.pages) {
        EXPECT_EQ(texts(p, QStringLiteral("LMedico")), QStringList{QStringLiteral("VERIFICACION DEL MEDICO")});
        EXPECT_EQ(texts(p, QStringLiteral("LFarmaceutico")), QStringList{QStringLiteral("FARMACEUTICO")});
    }
    EXPECT_EQ(texts(doc.pages[1], QStringLiteral("PageCount")), QStringList{QStringLiteral("2  / 2")});

    // A version's captions show; without the doctor's box only the
    // pharmacist signs.
    const labels::Document v = ImprimirTratamiento(
        *dm, QStringLiteral("T"), {lines[0]},
        {QStringLiteral("3"), QStringLiteral("01/03/2026"), QStringLiteral("FARMA"), QStringLiteral("SI")}, {}, false);
    ASSERT_EQ(v.pages.size(), 1u);
    EXPECT_EQ(texts(v.pages[0], QStringLiteral("LQRVersion")), QStringList{QStringLiteral("VERSION :")});
    // With the last argument false the doctor's box is not on the page at all, so the list itself
    // is empty, unlike the blank version caption above.
    EXPECT_TRUE(texts(v.pages[0], QStringLiteral("LMedico")).isEmpty());
}

// A rule of weekdays, blistered or outside the blister, and a code typed
// as an outside line's posology print as the treatment screen reads them,
// read back from the PDF: never the stored code.
TEST_F(TreatmentPrintoutTest, RulesOfWeekdaysPrintInWordsNeverAsTheirCode)
{
    // The weekday rule reaches the printout by three routes: as the `Dosis` of a blistered line,
    // as `DosisS2` beside a free text, and typed into the `Dosis` of a line outside the blister.
    // The mask starts on Monday, so 1010100 reads LUN MIE VIE and 1000001 reads LUN DOM. The
    // figure before it is the interval in weeks: 2 adds CADA 2 SEMANAS and 1 adds nothing.
    const std::vector<QVariantMap> lines = {
        {{"Idpaciente", ana},
         {"IdMedicamento", 712345},
         {"Medicamento", "ENALAPRIL"},
         {"Dosis", "0-0-1-0:S:1:1010100"},
         {"Qorv", true},
         {"IactTrat", 1}},
        {{"Idpaciente", ana},
         {"IdMedicamento", 654321},
         {"Medicamento", "OMEPRAZOL"},
         {"Dosis", "SI DOLOR"},
         {"DosisS2", "1-0-0-0:S:2:1000001"},
         {"Qorv", false},
         {"IactTrat", 1}},
        {{"Idpaciente", ana},
         {"IdMedicamento", 700115},
         {"Medicamento", "PARACETAMOL"},
         {"Dosis", "0-0-0-1:S:1:0000011"},
         {"Qorv", false},
         {"IactTrat", 1}},
    };
    const labels::Document doc = ImprimirTratamiento(*dm, QStringLiteral("TRATAMIENTO DEL PACIENTE"), lines, {}, {},
                                                     true);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("tratamiento.pdf"));
    QString error;
    ASSERT_TRUE(labels::writePdf(doc, pdf, &error)) << error.toStdString();
    // simplified() turns line breaks and runs of spaces into single spaces, so a posology that
    // wraps inside its column in the PDF still matches the expected words.
    const QString text = labels::test::pdfText(pdf).simplified();
    // The piece `:S:` is common to the three stored codes, so one search covers them all.
    EXPECT_FALSE(text.contains(QStringLiteral(":S:"))) << text.toStdString();
    for (const char* words : {"0-0-1-0 LUN MIE VIE", "1-0-0-0 LUN DOM CADA 2 SEMANAS", "0-0-0-1 SAB DOM"})
        EXPECT_TRUE(text.contains(QLatin1String(words))) << words << " in " << text.toStdString();
}

// The printouts' fixed captions, the patient record's included, are
// translatable form texts.
TEST_F(TreatmentPrintoutTest, CaptionsFollowTheLanguageFile)
{
    const std::vector<QVariantMap> lines = {{{"Idpaciente", ana},
                                             {"IdMedicamento", 654321},
                                             {"Medicamento", "OMEPRAZOL"},
                                             {"Dosis", "SI DOLOR"},
                                             {"Qorv", false},
                                             {"IactTrat", 1}}};
    // A version has to be passed here: without one the `LQRVersion` caption prints blank, and
    // there would be no text to compare in either language.
    const TreatmentPrintVersion version{QStringLiteral("3"), QStringLiteral("01/03/2026"), QStringLiteral("FARMA"),
                                        QStringLiteral("SI")};
    // Each row gives the item's name on the page, its key in the language file, the built-in text
    // and a translation. The document comes from a callable, so the helper can build it itself
    // under the language it has set. The doctor's box is asked for because `LMedico` is among the
    // rows.
    expectReportCaptionsTranslate(
        [&] { return ImprimirTratamiento(*dm, QStringLiteral("T"), lines, version, {}, true); },
        {
            {"LQRVersion", "QRTratamientoForm.LQRVersion.text", "VERSION :", "VERSION:"},
            {"LPaciente", "QRTratamientoForm.LPaciente.text", "PACIENTE", "PATIENT"},
            {"LQRFechaBaja", "QRTratamientoForm.LQRFechaBaja.text", "FECHA BAJA:", "LEFT ON:"},
            {"LQRPauta", "QRTratamientoForm.LQRPauta.text", "PAUTA POSOLOGICA:", "DOSAGE:"},
            {"LQRCodigo", "QRTratamientoForm.LQRCodigo.text", "CODIGO MEDICAMENTO:", "MEDICINE CODE:"},
            {"LMedico", "QRTratamientoForm.LMedico.text", "VERIFICACION DEL MEDICO", "DOCTOR'S CHECK"},
            {"LFirmaFarmaceutico", "QRTratamientoForm.LFirmaFarmaceutico.text", "Firma", "Signature"},
            {"QRLabel5", "QRTratamientoForm.QRLabel5.text", "DATOS FARMACIA:", "PHARMACY:"},
        });

    const QVariantMap record{{QStringLiteral("Nombre"), QStringLiteral("ANA LOPEZ")},
                             {QStringLiteral("refPaciente"), QStringLiteral("R1")}};
    expectReportCaptionsTranslate(
        [&] { return ImprimirFichaPaciente(record, QStringLiteral("FICHA PACIENTE"), {}, FichaPrintSettings{}); },
        {
            {"LPaciente", "QRPacienteForm.LPaciente.text", "PACIENTE", "PATIENT"},
            {"LFechaAlta", "QRPacienteForm.LFechaAlta.text", "FECHA ALTA:", "JOINED ON:"},
            {"L_QRLabelNumPaciente", "QRPacienteForm.L_QRLabelNumPaciente.text", "Nº PACIENTE", "PATIENT No."},
            {"L_QRLabelTelefonoFamiliar", "QRPacienteForm.L_QRLabelTelefonoFamiliar.text", "TELÉFONO CUIDADOR/A",
             "CARER'S PHONE"},
            {"L_QRLabelAlergias", "QRPacienteForm.L_QRLabelAlergias.text", "ALERGIAS", "ALLERGIES"},
            {"LDocumentos", "QRPacienteForm.LDocumentos.text", "DOCUMENTOS ADJUNTOS ", "ATTACHED DOCUMENTS"},
            {"QRLabel6", "QRPacienteForm.QRLabel6.text", "FECHA IMPRESIÓN INFORME:", "PRINTED ON:"},
        });
}

} // namespace
} // namespace qorv::test
