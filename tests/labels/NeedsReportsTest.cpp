// The needs screen's printed lists on paper: one patient header per patient
// however many loads, headers never left alone at a page's foot, and the
// titles the stock switch renames.
#include "PdfTools.h"

#include "base/Language.h"
#include "labels/ListingReports.h"
#include "labels/NeedsReports.h"
#include "labels/Render.h"
#include "labels/ReportForm.h"

namespace qorv::labels::test {
namespace {

// Returns an empty table with the columns that the needs lists share, so one set of rows can feed
// all the printers tested here. The fields are declared before createDataSet. DNI is left unset by
// addLoad, so the lists also meet a field without a value.
MemTable plannedLoads()
{
    MemTable t;
    t.addField(QStringLiteral("IdPaciente"), FieldType::Integer);
    t.addField(QStringLiteral("RefPaciente"), FieldType::WideText, 50);
    t.addField(QStringLiteral("Nombre"), FieldType::WideText, 100);
    t.addField(QStringLiteral("DNI"), FieldType::Text, 30);
    t.addField(QStringLiteral("Categoria"), FieldType::WideText, 100);
    t.addField(QStringLiteral("Fecini"), FieldType::Date);
    t.addField(QStringLiteral("Fecfin"), FieldType::Date);
    t.addField(QStringLiteral("IdMedicamento"), FieldType::Integer);
    t.addField(QStringLiteral("Medicamento"), FieldType::WideText, 100);
    t.addField(QStringLiteral("NCarga"), FieldType::Integer);
    t.addField(QStringLiteral("Porciones"), FieldType::Integer);
    t.addField(QStringLiteral("CantNeed"), FieldType::Float);
    t.addField(QStringLiteral("Faltan"), FieldType::Float);
    t.addField(QStringLiteral("Cajas"), FieldType::Float);
    t.createDataSet();
    return t;
}

// One load is a run of rows with the same patient and start date, one row per medicine. The period
// covers seven days with both ends counted: a start on 1 March ends on 7 March, so a load from 8
// March follows it without overlap. Medicine codes start at 100 in each call, so different loads
// share medicines. Patient 7 gets the reference R007.
void addLoad(MemTable& t, int patient, const QDate& start, int meds)
{
    for (int m = 0; m < meds; ++m)
        t.append({{QStringLiteral("IdPaciente"), patient},
                  {QStringLiteral("RefPaciente"), QStringLiteral("R%1").arg(patient, 3, 10, QLatin1Char('0'))},
                  {QStringLiteral("Nombre"), QStringLiteral("PACIENTE NUMERO %1").arg(patient)},
                  {QStringLiteral("Categoria"), QStringLiteral("RESIDENCIA")},
                  {QStringLiteral("Fecini"), start},
                  {QStringLiteral("Fecfin"), start.addDays(6)},
                  {QStringLiteral("IdMedicamento"), 100 + m},
                  {QStringLiteral("Medicamento"), QStringLiteral("FARMACO %1").arg(m)},
                  {QStringLiteral("NCarga"), 1},
                  {QStringLiteral("Porciones"), 7},
                  {QStringLiteral("CantNeed"), 7.0},
                  {QStringLiteral("Faltan"), 2.0},
                  {QStringLiteral("Cajas"), 1.0}});
}

// Writes the document and reads its text back. A failed write is reported with EXPECT because
// ASSERT cannot be used in a function that returns a value. The file name is fixed, so a second
// call with the same folder replaces the first PDF.
QString textOfPdf(const Document& d, const QTemporaryDir& dir)
{
    const QString pdf = dir.filePath(QStringLiteral("n.pdf"));
    EXPECT_TRUE(writePdf(d, pdf, nullptr));
    return pdfText(pdf);
}

TEST(NeedsReports, OnePatientHeaderPerPatientAndOnePeriodHeaderPerLoad)
{
    MemTable t = plannedLoads();
    // Patient 1 has two loads in adjoining rows and patient 2 has one. That gives two patient
    // headers but three period headers, one for each load and not for each of the five rows.
    addLoad(t, 1, QDate(2027, 3, 1), 2);
    addLoad(t, 1, QDate(2027, 3, 8), 2);
    addLoad(t, 2, QDate(2027, 3, 1), 1);
    QTemporaryDir dir;
    const QString text = textOfPdf(PrintCargasPlanificadas(t, 1, 0, 1, {}), dir);
    EXPECT_EQ(text.count(QStringLiteral("PACIENTE NUMERO 1")), 1) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("PACIENTE NUMERO 2")), 1);
    EXPECT_EQ(text.count(QStringLiteral("PERIODO")), 3);
}

// A page never ends on a patient or period header: its first row follows it.
TEST(NeedsReports, AHeaderNeverEndsAPage)
{
    // Both lists group their rows under headers, so the same page check runs on each of them with
    // a table built anew.
    for (const bool planned : {true, false}) {
        SCOPED_TRACE(planned ? "planned loads" : "missing stock");
        MemTable t = plannedLoads();
        // The number of medicines cycles through 2, 3, 4 and 1, which makes 100 rows for 40
        // patients. Uneven groups let the page breaks fall at different places within a group,
        // where equal ones might always break at the same row.
        for (int p = 1; p <= 40; ++p)
            addLoad(t, p, QDate(2027, 3, 1), 1 + p % 4);
        const Document d = planned ? PrintCargasPlanificadas(t, 1, 0, 1, {})
                                   : PrintInventarioCategorias(t, 1, 0, 1, {});
        // With a single page there would be no break to check, and the loop below would prove
        // nothing about one.
        ASSERT_GT(d.pages.size(), 1u);
        for (size_t n = 0; n < d.pages.size(); ++n) {
            // -1 stands for "none on this page", below any real position. Tops grow down the page,
            // so the maximum is the lowest header or row.
            double lastHeader = -1, lastRow = -1;
            for (const Item& i : d.pages[n].items) {
                if (i.name == QStringLiteral("LPaciente") || i.name == QStringLiteral("LPeriodo"))
                    lastHeader = std::max(lastHeader, i.box.top());
                if (i.name == QStringLiteral("IdMedicamento"))
                    lastRow = std::max(lastRow, i.box.top());
            }
            // A page that only continues a group has no header and passes. If a header stands
            // without a row, lastRow is still -1 and the comparison fails. Looking at the lowest
            // header is enough, since that is the one that could end the page.
            if (lastHeader >= 0) {
                EXPECT_GT(lastRow, lastHeader) << "page " << n + 1;
            }
        }
    }
}

TEST(NeedsReports, TheStockSwitchRenamesOnlyTheOrderLists)
{
    MemTable t = plannedLoads();
    addLoad(t, 1, QDate(2027, 3, 1), 2);
    NeedsReportOptions o;
    // The other options keep their defaults, so the titles below depend on this switch alone.
    o.gestionaInventario = false;
    // The documents are printed while this table is filled and are held by value; the loop only
    // writes them out and reads them.
    const struct {
        const char* name;
        Document doc;
        const char* title;
    } cases[] = {
        {"missing stock per patient", PrintInventarioCategorias(t, 1, 0, 1, o), "NECESIDAD DE MEDICAMENTOS"},
        {"to order", PrintMedicamentosPedir(t, o), "MEDICAMENTOS NECESARIOS"},
        {"needed", PrintMedicamentosNecesarios(t, o), "MEDICAMENTOS NECESARIOS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString text = textOfPdf(c.doc, dir);
        EXPECT_TRUE(text.contains(QLatin1String(c.title))) << text.left(200).toStdString();
        // The title check alone cannot tell the two states apart: "MEDICAMENTOS NECESARIOS" is
        // also the start of "MEDICAMENTOS NECESARIOS PARA LA CARGA", the title of the needed list
        // under default options. The longer wording has to be ruled out separately.
        EXPECT_FALSE(text.contains(QStringLiteral("PENDIENTES")) || text.contains(QStringLiteral("PARA LA CARGA")));
    }
}

// The report forms' fixed captions (headings, group captions, the pharmacy
// footer) are translatable form texts: harvested in translation mode, read
// in the pharmacy's language.
// Every heading of the needs screen's lists prints in the lists' 10 pt,
// "MEDICAMENTO" over its code and name column as well: none is set smaller
// to fit a narrow box.
TEST(NeedsReports, EveryHeadingPrintsInTheSameType)
{
    MemTable t = plannedLoads();
    addLoad(t, 1, QDate(2027, 3, 1), 2);
    const struct {
        const char* list;
        Document document;
    } lists[] = {
        {"planned loads", PrintCargasPlanificadas(t, 1, 0, 1, {})},
        {"missing stock", PrintInventarioCategorias(t, 1, 0, 1, {})},
        {"to order", PrintMedicamentosPedir(t, {})},
        {"needed", PrintMedicamentosNecesarios(t, {})},
        {"groups", PrintGruposNecesarios(t, {})},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.list);
        // Calling front() on an empty list of pages is undefined, so a list without pages has to
        // stop the test first.
        ASSERT_FALSE(l.document.pages.empty());
        QStringList headings;
        for (const Item& i : l.document.pages.front().items) {
            // Column headings are recognised by the H_ prefix of their item names. A heading under
            // another name would not be checked here.
            if (!i.name.startsWith(QLatin1String("H_")))
                continue;
            headings << i.text;
            EXPECT_DOUBLE_EQ(i.font.points, 10.0) << i.text.toStdString();
        }
        // This also guards the loop above, which would pass without checking anything if no item
        // had the prefix.
        EXPECT_TRUE(headings.contains(QStringLiteral("MEDICAMENTO"))) << headings.join(u',').toStdString();
    }
}

TEST(ReportCaptions, HeadingsAndFooterFollowTheLanguageFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Starts a language file in the temporary folder. Lenguaje() then serves the whole process, so
    // the steps below change shared state and have to put it back at the end.
    CreateLenguaje(dir.filePath(QStringLiteral("Qorv.lng")));
    MemTable t = plannedLoads();
    addLoad(t, 1, QDate(2027, 3, 1), 1);
    const std::vector<QVariantMap> patients{
        {{QStringLiteral("RefPaciente"), QStringLiteral("P-1")}, {QStringLiteral("nombre"), QStringLiteral("LUCIA")}}};
    // Flattens the first page into a map from item name to text. Where a name repeats, as it does
    // in data rows, insert keeps the last text.
    const auto texts = [](const Document& d) {
        QMap<QString, QString> byName;
        for (const Item& it : d.pages.at(0).items)
            byName.insert(it.name, it.text);
        return byName;
    };
    // The values are used as indexes into the vector that print returns, so both must keep the
    // same order. A new report has to be added at the same place in each.
    enum Report { Planned, Patients, Loads, Traceability, Needed, Missing };
    // Each call prints all six reports again, so the captions are read under the language and
    // capture mode in force at that moment.
    const auto print = [&] {
        return std::vector{
            texts(PrintCargasPlanificadas(t, 1, 0, 1, {})),
            texts(PrintPacientes(QStringLiteral("LISTADO DE PACIENTES"), rowsOf(patients), 1, QString(), {})),
            texts(PrintQRCargas(QStringLiteral("CARGAS REALIZADAS"), rowsOf(patients), {}, {})),
            texts(PrintQRTrazabilidad(QStringLiteral("TRAZABILIDAD"), rowsOf(patients), QString(), QString(), QString(),
                                      QString(), {})),
            texts(PrintMedicamentosNecesarios(t, {})),
            texts(PrintInventarioCategorias(t, 1, 0, 1, {})),
        };
    };
    // item is the name looked up on the page and key the entry in the language file. They usually
    // share a name, but the Titulo item takes its text from a key that ends in QRLabel1.text, and
    // the two needs lists each have a form name of their own.
    const struct {
        Report report;
        const char* item;
        const char* key;
        const char* spanish;
        const char* english;
    } cases[] = {
        {Planned, "H_FALTAN", "QRNecesidades.H_FALTAN.text", "FALTAN", "MISSING"},
        {Planned, "LPeriodo", "QRNecesidades.LPeriodo.text", "PERIODO", "PERIOD"},
        {Planned, "QRLabel5", "QRNecesidades.QRLabel5.text", "DATOS FARMACIA:", "PHARMACY:"},
        {Planned, "Titulo", "FQRMedicamentosCargaPlanif.QRLabel1.text", "CARGAS PLANIFICADAS", "PLANNED LOADS"},
        {Needed, "Titulo", "FQRMedicamentosNecesarios.QRLabel1.text", "MEDICAMENTOS NECESARIOS PARA LA CARGA",
         "MEDICINES NEEDED"},
        {Missing, "Titulo", "FQRMedicamentosPedir.QRLabel1.text", "NECESIDAD DE MEDICAMENTOS", "MEDICINES MISSING"},
        {Patients, "H_nombre", "QRPacientesForm.H_nombre.text", "NOMBRE", "NAME"},
        {Patients, "QRLabelCategoria", "QRPacientesForm.QRLabelCategoria.text", "CATEGORIA", "GROUP"},
        {Patients, "QRLabel6", "QRPacientesForm.QRLabel6.text", "FECHA IMPRESIÓN INFORME:", "PRINTED ON:"},
        {Loads, "H_FechaRealizado", "QRCargasForm.H_FechaRealizado.text", "FECHA", "DATE"},
        {Loads, "LSitEntrega", "QRCargasForm.LSitEntrega.text", "SIT. ENTREGA", "DELIVERY"},
        {Loads, "LFechaAlta", "QRCargasForm.LFechaAlta.text", "FECHA ALTA:", "REGISTERED:"},
        {Loads, "QRLabel5", "QRCargasForm.QRLabel5.text", "DATOS FARMACIA:", "PHARMACY:"},
        {Loads, "QRPaciente", "QRCargasForm.QRPaciente.text", "N/A", "NONE"},
        {Loads, "QRFechaAlta", "QRCargasForm.QRFechaAlta.text", "N/A", "NONE"},
        {Traceability, "H_NSerie", "QRTrazabilidadForm.H_NSerie.text", "Nº SERIE", "SERIAL No."},
        {Traceability, "LLote", "QRTrazabilidadForm.LLote.text", "LOTE", "BATCH"},
        {Traceability, "QRLabel6", "QRTrazabilidadForm.QRLabel6.text", "FECHA IMPRESIÓN INFORME:", "PRINTED ON:"},
    };
    // Capture must be on while the reports print, because printing is what records the captions
    // under their keys. It goes off again before the entries are read back.
    Lenguaje()->setFormStringsCapture(true);
    const auto spanish = print();
    Lenguaje()->setFormStringsCapture(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(spanish.at(c.report).value(QLatin1String(c.item)), QString::fromUtf8(c.spanish));
        // The same run has to give two results: the Spanish caption on the page, and that caption
        // stored in column 0 of its entry.
        EXPECT_EQ(languageColumn(Lenguaje()->Str(QLatin1String(c.key)), 0), QString::fromUtf8(c.spanish))
            << "harvested";
    }
    QStringList entries;
    // Columns are parted by three bars, with Spanish first and English next. The first case
    // becomes QRNecesidades.H_FALTAN.text=FALTAN|||MISSING|||||| with the remaining columns empty.
    for (const auto& c : cases)
        entries << QLatin1String(c.key) + u'=' + QString::fromUtf8(c.spanish) + QStringLiteral("|||")
                + QLatin1String(c.english) + QStringLiteral("||||||");
    Lenguaje()->setEntries(entries);
    // Under language 3 the reports are expected to show the second text of the entries. The
    // setting returns to 0 as soon as they are printed, before any result is compared.
    setIdioma(3);
    const auto english = print();
    setIdioma(0);
    for (const auto& c : cases)
        EXPECT_EQ(english.at(c.report).value(QLatin1String(c.item)), QLatin1String(c.english)) << c.key;
    // Replaces the translated entries with a language file of another name, so later tests in the
    // process do not print with them. The checks above use EXPECT, which does not return, so a
    // mismatch still reaches this line.
    CreateLenguaje(dir.filePath(QStringLiteral("none.lng")));
}

} // namespace
} // namespace qorv::labels::test
