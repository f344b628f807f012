// The four printouts of delivery and return, rendered by the layout engine:
// what each page holds and how the pages are counted.
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "labels/Render.h"
#include "patients/TreatmentChanges.h"
#include "rules/PosologyText.h"
#include "support/ReportCaptionCheck.h"
#include "support/data/DataFixture.h"
#include "validation/DeliveryReports.h"
#include "validation/LoadLife.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace qorv {
namespace {

using labels::Document;
using labels::Item;

QStringList texts(const Document& doc, int page, const QString& name)
{
    QStringList out;
    for (const Item& i : doc.pages.at(size_t(page)).items)
        if (i.name == name)
            out << (i.kind == labels::ItemKind::Memo ? i.lines.join(u'\n') : i.text);
    return out;
}

class DeliveryReportsTest : public test::DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        if (HasFatalFailure())
            return;
        user = addUser(QStringLiteral("MARIA PREPARA"), QStringLiteral("maria"), 1);
        patient = addPatient(QStringLiteral("ANA LOPEZ"), {{QStringLiteral("refPaciente"), QStringLiteral("R100")},
                                                          {QStringLiteral("MedicoNombre"), QStringLiteral("DR. PEREZ")}});
        ASSERT_TRUE(dm->Paciente_SelByID(QString::number(patient)));
        load = addLoad(patient, {{QStringLiteral("refRecarga"), 7}, {QStringLiteral("idUsuario"), user},
                                 {QStringLiteral("Humedad"), 40}, {QStringLiteral("Temperatura"), 21}});
        settings.ofNombre = QStringLiteral("FARMACIA CENTRAL");
        settings.ofDireccion = QStringLiteral("CALLE MAYOR 1\r\nMADRID");
        settings.ofTelefono = QStringLiteral("910000000");
    }
    int user = 0, patient = 0, load = 0;
    labels::LabelSettings settings;
};

TEST_F(DeliveryReportsTest, ReturnReportListsEverySlotAndCountsItsPagesInItsOwnForm)
{
    ReturnInput in;
    in.fecha = QDate(2024, 3, 12);
    for (int s = 1; s <= 29; ++s) {
        in.tomas[size_t(s)].activa = true;
        in.tomas[size_t(s)].comprimidos = 1;
        in.tomas[size_t(s)].lineas = {QStringLiteral("|700|ENALAPRIL|1"), QStringLiteral("no le gusta"),
                                      QStringLiteral("lo dejó")};
    }
    LoadLifeStore(*dm).saveReturn(load, in, 1);
    const Document doc = ImprimirRetorno(*dm, load, QStringLiteral("TOMAS RETORNADAS"), settings, QDate(2024, 3, 13));
    ASSERT_EQ(doc.pages.size(), 3u) << "29 slots of three lines fill three pages";
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(texts(doc, p, QStringLiteral("PageCount")), QStringList{QStringLiteral("%1  / 3").arg(p + 1)});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRPreparador")), QStringList{QStringLiteral("MARIA PREPARA")});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRRefBlister")), QStringList{QStringLiteral("7")});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRMedico")), QStringList{QStringLiteral("DR. PEREZ")});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRFechaRetorno")), QStringList{QStringLiteral("12/03/2024")});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRLabelFarmacia")), QStringList{QStringLiteral("CALLE MAYOR 1 MADRID - 910000000")});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRLabelTomaEtiqueta")).first(), QStringLiteral("LUNES DESAYUNO"));
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRMemoMotivo")).first(), QStringLiteral(" 700 ENALAPRIL 1\nno le gusta\nlo dejó"));
    // The extra take prints with an empty day text; every memo fits its box.
    const QStringList last = texts(doc, 2, QStringLiteral("QRLabelTomaEtiqueta"));
    EXPECT_EQ(last.last(), QString());
    EXPECT_EQ(texts(doc, 2, QStringLiteral("QRLabelToma")).last(), QStringLiteral("TOMA  29"));
    for (const labels::Page& p : doc.pages)
        for (const Item& i : p.items)
            if (i.kind == labels::ItemKind::Memo)
                EXPECT_TRUE(labels::memoFits(i)) << i.name.toStdString();

    // Without returned slots: one page with its header.
    LoadLifeStore(*dm).undoReturn(load, 1);
    const Document empty = ImprimirRetorno(*dm, load, QStringLiteral("TOMAS RETORNADAS"), settings);
    ASSERT_EQ(empty.pages.size(), 1u);
    EXPECT_EQ(texts(empty, 0, QStringLiteral("PageCount")), QStringList{QStringLiteral("1  / 1")});
    EXPECT_TRUE(texts(empty, 0, QStringLiteral("QRLabelToma")).isEmpty());
}

TEST_F(DeliveryReportsTest, PendingListUnderTheCurrentPatient)
{
    MemTable rows;
    rows.addField(QStringLiteral("Medicamento"), FieldType::WideText, 100);
    rows.addField(QStringLiteral("Carga"), FieldType::Float);
    rows.addField(QStringLiteral("Falta"), FieldType::Float);
    rows.addField(QStringLiteral("Estado"), FieldType::WideText, 50);
    rows.createDataSet();
    rows.append({{QStringLiteral("Medicamento"), QStringLiteral("SINTROM 4 MG")}, {QStringLiteral("Carga"), 7.0},
                 {QStringLiteral("Falta"), 3.5}, {QStringLiteral("Estado"), QStringLiteral("Insuficiente")}});
    const Document doc = ImprimirFaltaMedicamento(*dm, QStringLiteral("PENDIENTE DE RECETA"), rows, settings);
    ASSERT_EQ(doc.pages.size(), 1u);
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRPaciente")), QStringList{QStringLiteral("R100  ANA LOPEZ")});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("medicamento")), QStringList{QStringLiteral("SINTROM 4 MG")});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("carga")), QStringList{QStringLiteral("7")});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("falta")), QStringList{QStringLiteral("3.5")});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("estado")), QStringList{QStringLiteral("Insuficiente")});
    EXPECT_EQ(doc.title, QStringLiteral("PENDIENTE DE RECETA"));
}

TEST_F(DeliveryReportsTest, DeliveredSheetPrintsACategoryPerPageWithTheBatchSignature)
{
    MemTable sheet;
    for (const char* f : {"DescCategoria", "CodCategoria", "Nombre", "RefPaciente", "RefRecarga", "Preparador"})
        sheet.addField(QLatin1String(f), FieldType::WideText, 100);
    sheet.addField(QStringLiteral("FEntrega"), FieldType::Date);
    sheet.addField(QStringLiteral("FechaInicio"), FieldType::Date);
    sheet.addField(QStringLiteral("FechaFin"), FieldType::Date);
    sheet.createDataSet();
    const auto add = [&](const char* cat, const char* code, const char* name) {
        sheet.append({{QStringLiteral("DescCategoria"), QLatin1String(cat)}, {QStringLiteral("CodCategoria"), QLatin1String(code)},
                      {QStringLiteral("Nombre"), QLatin1String(name)}, {QStringLiteral("FEntrega"), QDate(2024, 3, 11)}});
    };
    add("RESIDENCIA SOL", "2", "zoe");
    add("residencia luna", "1", "BEA");
    add("RESIDENCIA SOL", "2", "ANA");
    QImage firma(100, 40, QImage::Format_RGB32);
    firma.fill(Qt::white);
    const Document doc = ImprimirEntregaBlister(sheet, firma, QStringLiteral("JUAN "), settings);
    ASSERT_EQ(doc.pages.size(), 2u);
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRDescCategoria")), QStringList{QStringLiteral("residencia luna")});
    EXPECT_EQ(texts(doc, 1, QStringLiteral("QRNombre")), (QStringList{QStringLiteral("ANA"), QStringLiteral("zoe")}));
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(texts(doc, p, QStringLiteral("PageCount")), QStringList{QStringLiteral("%1 / 2").arg(p + 1)});
        EXPECT_EQ(texts(doc, p, QStringLiteral("QRFirmante")), QStringList{QStringLiteral("JUAN 11/03/2024")});
        EXPECT_NE(doc.pages[size_t(p)].find(QStringLiteral("QRImageFirma")), nullptr);
    }
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRLabelTitulo")), QStringList{QStringLiteral("ENTREGA DE BLISTERS")});

    // As PDF, into the batch's folder under the heading's name.
    const QString dir = folder.file(QStringLiteral("EXPORT_PRINT_PDF/141226_1030"));
    ASSERT_TRUE(QDir().mkpath(dir));
    QString error;
    ASSERT_TRUE(ImprimirEntregaBlisterPdf(sheet, firma, QStringLiteral("JUAN "), settings, dir, &error)) << error.toStdString();
    QFile pdf(dir + QStringLiteral("/ENTREGA DE BLISTERS.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));
}

TEST_F(DeliveryReportsTest, TreatmentChangesSkipInactiveRowsAndNameTheExtraTake)
{
    MemTable changes;
    CreateMovimientosTratamiento(changes);
    const auto add = [&](const char* med, QVariant act, bool toma5) {
        changes.append({{QStringLiteral("Medicamento"), QLatin1String(med)},
                        {QStringLiteral("IactTrat"), act}, {QStringLiteral("toma5"), toma5}, {QStringLiteral("SPD"), false},
                        {QStringLiteral("Dosis"), QStringLiteral("1 DESAYUNO")},
                        {QStringLiteral("Desccambio"), QStringLiteral("NUEVO")}});
    };
    add("ENALAPRIL", 1, true);
    add("RETIRADO", 0, false);
    add("SIN MARCA", QVariant(), false);
    const Document doc = ImprimirTratamientoCambio(*dm, QStringLiteral("CAMBIOS EN EL TRATAMIENTO"), changes,
                                                   QStringLiteral("2024-12"), patient, QDate(2024, 3, 10),
                                                   QDate(2024, 3, 4), settings);
    ASSERT_EQ(doc.pages.size(), 1u);
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRMedicamento")), (QStringList{QStringLiteral("ENALAPRIL"), QStringLiteral("SIN MARCA")}));
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRPauta")).first(), QStringLiteral("1 TOMA EXTRA"));
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRRefBlister")), QStringList{QStringLiteral("2024-12")});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRFechaInicio")), QStringList{QStringLiteral("04/03/2024")});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("PageCount")), QStringList{QStringLiteral("1  / 1")});
    // Drawn, it gives a picture.
    const QImage image = labels::renderImage(doc.pages.front(), 72);
    EXPECT_FALSE(image.isNull());
}

// The earlier values of a changed line read back whole: an old posology of
// several lines, with a rule line longer than the column beside its
// caption, prints every word in order, every line within the column and
// in the type it was designed in, the posology that follows below it.
TEST_F(DeliveryReportsTest, TreatmentChangesPrintTheOldPosologyWhole)
{
    MemTable changes;
    CreateMovimientosTratamiento(changes);
    const QString old = QStringLiteral("CAMBIO POSOLOGIA\r\n") + TextoPosologia(QStringLiteral("1-0-1-0:1"), 0)
        + QStringLiteral("DESDE EL LUNES 04/03/2024 HASTA EL DOMINGO 10/03/2024 SEGUN PAUTA DEL MEDICO DE LA RESIDENCIA\r\n")
        + QStringLiteral("CAMBIO FECHAS\r\n01/01/2024 - 31/12/2024\r\n");
    changes.append({{QStringLiteral("Medicamento"), QStringLiteral("ENALAPRIL 20 MG")}, {QStringLiteral("IactTrat"), 1},
                    {QStringLiteral("SPD"), false}, {QStringLiteral("Dosis"), QStringLiteral("1 DESAYUNO")},
                    {QStringLiteral("Desccambio"), old}});
    const Document doc = ImprimirTratamientoCambio(*dm, QStringLiteral("CAMBIOS EN EL TRATAMIENTO"), changes,
                                                   QStringLiteral("2024-12"), patient, QDate(2024, 3, 10),
                                                   QDate(2024, 3, 4), settings);
    ASSERT_EQ(doc.pages.size(), 1u);
    const labels::Page& page = doc.pages.front();
    const Item* desc = page.find(QStringLiteral("QRDescCambio"));
    const Item* caption = page.find(QStringLiteral("LQRDescCambio"));
    const Item* pauta = page.find(QStringLiteral("LQRPauta"));
    ASSERT_TRUE(desc && caption && pauta);
    const QStringList lines = desc->kind == labels::ItemKind::Memo ? desc->lines : QStringList{desc->text};
    // Every word, in order.
    const QStringList printed = lines.join(u' ').split(u' ', Qt::SkipEmptyParts);
    const QStringList wanted = QString(old).replace(QRegularExpression(QStringLiteral("[\r\n]")), QStringLiteral(" "))
                                   .split(u' ', Qt::SkipEmptyParts);
    EXPECT_EQ(printed, wanted);
    EXPECT_TRUE(labels::memoFits(*desc)) << lines.join(u'|').toStdString();
    EXPECT_GE(desc->font.points, 8.0) << "set smaller than designed";
    for (const QString& l : lines)
        EXPECT_LE(labels::textWidthMm(l, desc->font), desc->box.width()) << l.toStdString();
    EXPECT_LE(desc->box.right(), page.sizeMm.width() - 10 + 0.01) << "past the margin";
    EXPECT_GE(desc->box.left(), caption->box.right() - 0.01) << "over its caption";
    EXPECT_GE(pauta->box.top(), desc->box.bottom() - 0.01) << "the posology prints over it";
}

// Every printout's fixed captions, the shared patient lines included, are
// translatable texts of its own form.
TEST_F(DeliveryReportsTest, CaptionsFollowTheLanguageFile)
{
    MemTable changes;
    CreateMovimientosTratamiento(changes);
    changes.append({{QStringLiteral("Medicamento"), QStringLiteral("ENALAPRIL")}, {QStringLiteral("IactTrat"), 1},
                    {QStringLiteral("SPD"), false}, {QStringLiteral("Dosis"), QStringLiteral("1 DESAYUNO")}});
    test::expectReportCaptionsTranslate(
        [&] {
            return ImprimirTratamientoCambio(*dm, QStringLiteral("CAMBIOS EN EL TRATAMIENTO"), changes, QStringLiteral("2024-12"),
                                             patient, QDate(2024, 3, 10), QDate(2024, 3, 4), settings);
        },
        {
            {"LQRRefBlister", "QRTratamientoCambioForm.LQRRefBlister.text", "REF BLISTER :", "BLISTER REF:"},
            {"LQRFechaInicio", "QRTratamientoCambioForm.LQRFechaInicio.text", "FECHA  INICIO:", "START:"},
            {"LQRIdMedicamento", "QRTratamientoCambioForm.LQRIdMedicamento.text", "CODIGO MEDICAMENTO:", "MEDICINE CODE:"},
            {"LQRDescCambio", "QRTratamientoCambioForm.LQRDescCambio.text", "CAMBIOS Y VALORES TRATANIENTO  ANTERIOR :",
             "CHANGES AND EARLIER VALUES:"},
            {"LQRPauta", "QRTratamientoCambioForm.LQRPauta.text", "PAUTA POSOLOGICA:", "DOSAGE:"},
            {"QRLabel5", "QRTratamientoCambioForm.QRLabel5.text", "DATOS FARMACIA:", "PHARMACY:"},
            {"LPaciente", "QRTratamientoCambioForm.LPaciente.text", "PACIENTE", "PATIENT"},
            {"LFechaAlta", "QRTratamientoCambioForm.LFechaAlta.text", "FECHA ALTA:", "ADMITTED:"},
            {"LFechaBaja", "QRTratamientoCambioForm.LFechaBaja.text", "FECHA BAJA:", "DISCHARGED:"},
        });

    MemTable pending;
    for (const char* f : {"Medicamento", "Carga", "Falta", "Estado"})
        pending.addField(QLatin1String(f), FieldType::WideText, 50);
    pending.createDataSet();
    test::expectReportCaptionsTranslate(
        [&] { return ImprimirFaltaMedicamento(*dm, QStringLiteral("PENDIENTE DE RECETA"), pending, settings); },
        {
            {"LPaciente", "QRFaltaMedicamentoForm.LPaciente.text", "PACIENTE", "PATIENT"},
            {"LFechaBaja", "QRFaltaMedicamentoForm.LFechaBaja.text", "FECHA BAJA:", "DISCHARGED:"},
            {"Lmedicamento", "QRFaltaMedicamentoForm.Lmedicamento.text", "MEDICAMENTO", "MEDICINE"},
            {"Lfalta", "QRFaltaMedicamentoForm.Lfalta.text", "FALTAN", "MISSING"},
            {"QRLabel6", "QRFaltaMedicamentoForm.QRLabel6.text", "FECHA IMPRESIÓN INFORME:", "PRINTED:"},
        });

    ReturnInput in;
    in.fecha = QDate(2024, 3, 12);
    in.tomas[1].activa = true;
    in.tomas[1].comprimidos = 1;
    in.tomas[1].lineas = {QStringLiteral("|700|ENALAPRIL|1")};
    LoadLifeStore(*dm).saveReturn(load, in, 1);
    test::expectReportCaptionsTranslate(
        [&] { return ImprimirRetorno(*dm, load, QStringLiteral("TOMAS RETORNADAS"), settings); },
        {
            {"LPaciente", "QRRetornoForm.LPaciente.text", "PACIENTE", "PATIENT"},
            {"LQRRefBlister", "QRRetornoForm.LQRRefBlister.text", "REFERENCIA BLISTER Qorv:", "Qorv BLISTER REF:"},
            {"LQRFechaRetorno", "QRRetornoForm.LQRFechaRetorno.text", "FECHA RETORNO:", "RETURNED:"},
            {"LCondiciones", "QRRetornoForm.LCondiciones.text", "CONDICIONES CARGA", "LOADING CONDITIONS"},
            {"LQRTemperatura", "QRRetornoForm.LQRTemperatura.text", "TEMPERATURA:", "TEMPERATURE:"},
            {"LCantidad", "QRRetornoForm.LCantidad.text", "CANTIDAD", "AMOUNT"},
            {"LMotivo", "QRRetornoForm.LMotivo.text", "MOTIVO", "REASON"},
        });

    // A load without its preparer keeps the label's design text.
    const int unprepared = addLoad(patient, {{QStringLiteral("refRecarga"), 8}});
    test::expectReportCaptionsTranslate(
        [&] { return ImprimirRetorno(*dm, unprepared, QStringLiteral("TOMAS RETORNADAS"), settings); },
        {{"QRPreparador", "QRRetornoForm.QRPreparador.text", "-PREPARADOR", "-PREPARER"}});

    MemTable sheet;
    for (const char* f : {"DescCategoria", "CodCategoria", "Nombre"})
        sheet.addField(QLatin1String(f), FieldType::WideText, 100);
    sheet.addField(QStringLiteral("FEntrega"), FieldType::Date);
    sheet.createDataSet();
    sheet.append({{QStringLiteral("DescCategoria"), QStringLiteral("RESIDENCIA SOL")}, {QStringLiteral("CodCategoria"), QStringLiteral("2")},
                  {QStringLiteral("Nombre"), QStringLiteral("ANA")}, {QStringLiteral("FEntrega"), QDate(2024, 3, 11)}});
    test::expectReportCaptionsTranslate(
        [&] { return ImprimirEntregaBlister(sheet, QImage(), QString(), settings); },
        {
            {"LFEntrega", "FQREntregaBlister.LFEntrega.text", "FECHA DE ENTREGA", "DELIVERED ON"},
            {"LCategoria", "FQREntregaBlister.LCategoria.text", "CATEGORIA", "CATEGORY"},
            {"LCol0", "FQREntregaBlister.LCol0.text", "PACIENTES", "PATIENTS"},
            {"LRecibi", "FQREntregaBlister.LRecibi.text", "Recibí (Firma o Sello)", "Received (signature or stamp)"},
            {"QRLabel5", "FQREntregaBlister.QRLabel5.text", "DATOS FARMACIA:", "PHARMACY:"},
        });
}

} // namespace
} // namespace qorv
