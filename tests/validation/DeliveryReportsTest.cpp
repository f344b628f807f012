// The four printouts of delivery and return, rendered by the layout engine:
// what each page holds and how the pages are counted.
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "labels/PdfTools.h"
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
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace qorv {
namespace {

using labels::Document;
using labels::Item;

// Collects what the items of one name hold on one page, in the page's item order; a name repeated
// for several rows gives several entries, and an absent name an empty list. A memo's lines are
// joined with line breaks, so wrapping shows in the result. A page index out of range throws from
// at(), which is why the tests assert the page count first.
QStringList texts(const Document& doc, int page, const QString& name)
{
    QStringList out;
    for (const Item& i : doc.pages.at(size_t(page)).items)
        if (i.name == name)
            out << (i.kind == labels::ItemKind::Memo ? i.lines.join(u'\n') : i.text);
    return out;
}

// Gives the tests a database with one preparer, one patient who has a doctor of her own, and one
// load of hers, plus the pharmacy's settings. The tests add further patients and loads where they
// need other conditions.
class DeliveryReportsTest : public test::DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so without this check the
        // inserts below would run on a database that was not set up.
        if (HasFatalFailure())
            return;
        user = addUser(QStringLiteral("MARIA PREPARA"), QStringLiteral("maria"), 1);
        patient = addPatient(QStringLiteral("ANA LOPEZ"),
                             {{QStringLiteral("refPaciente"), QStringLiteral("R100")},
                              {QStringLiteral("MedicoNombre"), QStringLiteral("DR. PEREZ")}});
        // Makes this patient the current one in the data module. The pending list depends on it,
        // as it is given no patient of its own.
        ASSERT_TRUE(dm->Paciente_SelByID(QString::number(patient)));
        // The reference 7 is what the return report prints as the blister's reference, and
        // idUsuario is where it gets the preparer's name.
        load = addLoad(patient,
                       {{QStringLiteral("refRecarga"), 7},
                        {QStringLiteral("idUsuario"), user},
                        {QStringLiteral("Humedad"), 40},
                        {QStringLiteral("Temperatura"), 21}});
        settings.ofNombre = QStringLiteral("FARMACIA CENTRAL");
        // The line break inside the address is deliberate: the pharmacy line must come out as
        // "CALLE MAYOR 1 MADRID - 910000000", with the break turned into a single blank.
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
    // Slots are counted from 1, so index 0 stays untouched. Slot 1 prints as LUNES DESAYUNO and
    // slot 29 is the extra take, which has no day.
    for (int s = 1; s <= 29; ++s) {
        in.tomas[size_t(s)].activa = true;
        in.tomas[size_t(s)].comprimidos = 1;
        // The bars separate the fields of a medication line. On paper the leading one disappears
        // and the others become blanks, giving "700 ENALAPRIL 1"; the free-text lines follow
        // unchanged.
        in.tomas[size_t(s)].lineas = {QStringLiteral("|700|ENALAPRIL|1"), QStringLiteral("no le gusta"),
                                      QStringLiteral("lo dejó")};
    }
    // The return has to be saved before printing, because the report is handed the load's id and
    // not this input.
    LoadLifeStore(*dm).saveReturn(load, in, 1);
    const Document doc = ImprimirRetorno(*dm, load, QStringLiteral("TOMAS RETORNADAS"), settings, QDate(2024, 3, 13));
    // Fatal, since the loop below asks for pages 0 to 2 and texts() throws for a page that is not
    // there.
    ASSERT_EQ(doc.pages.size(), 3u) << "29 slots of three lines fill three pages";
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(texts(doc, p, QStringLiteral("PageCount")), QStringList{QStringLiteral("%1  / 3").arg(p + 1)});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRPreparador")), QStringList{QStringLiteral("MARIA PREPARA")});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRRefBlister")), QStringList{QStringLiteral("7")});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRMedico")), QStringList{QStringLiteral("DR. PEREZ")});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRFechaRetorno")), QStringList{QStringLiteral("12/03/2024")});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRLabelFarmacia")),
              QStringList{QStringLiteral("CALLE MAYOR 1 MADRID - 910000000")});
    // The first entry on the first page is slot 1, so this also shows that the slots start in
    // order.
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRLabelTomaEtiqueta")).first(), QStringLiteral("LUNES DESAYUNO"));
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRMemoMotivo")).first(),
              QStringLiteral("700 ENALAPRIL 1\nno le gusta\nlo dejó"));
    // The extra take prints with an empty day text; every memo fits its box.
    const QStringList last = texts(doc, 2, QStringLiteral("QRLabelTomaEtiqueta"));
    // The item must exist with an empty text. If it were left out, last() would return the label
    // of slot 28 and the comparison would fail.
    EXPECT_EQ(last.last(), QString());
    EXPECT_EQ(texts(doc, 2, QStringLiteral("QRLabelToma")).last(), QStringLiteral("TOMA  29"));
    for (const labels::Page& p : doc.pages)
        for (const Item& i : p.items)
            if (i.kind == labels::ItemKind::Memo)
                EXPECT_TRUE(labels::memoFits(i)) << i.name.toStdString();

    // Without returned slots: one page with its header.
    LoadLifeStore(*dm).undoReturn(load, 1);
    // The load itself still exists after the undo, so its header prints while the list of slots is
    // empty.
    const Document empty = ImprimirRetorno(*dm, load, QStringLiteral("TOMAS RETORNADAS"), settings);
    ASSERT_EQ(empty.pages.size(), 1u);
    EXPECT_EQ(texts(empty, 0, QStringLiteral("PageCount")), QStringList{QStringLiteral("1  / 1")});
    EXPECT_TRUE(texts(empty, 0, QStringLiteral("QRLabelToma")).isEmpty());
}

// A long reason for a returned take goes on below in the type of its column,
// every word on paper; MEDICO names the patient's doctor, or the doctors of
// the treatment lines the load was filled from when the patient has none.
TEST_F(DeliveryReportsTest, ReturnReportKeepsTheReasonsTypeAndNamesTheDoctor)
{
    // Too long for one line of the reason column, which forces the wrapping this test is about.
    const QString reason = QStringLiteral("LA PACIENTE ESTUVO INGRESADA EN EL HOSPITAL DESDE EL MARTES Y NO TOMO "
                                          "NINGUNA DOSIS DE LA SEMANA SEGUN INFORMA SU HIJA");
    // Has no MedicoNombre, so the report must fall back on the doctors of the treatment lines.
    const int other = addPatient(QStringLiteral("LUIS GARCIA"),
                                 {{QStringLiteral("refPaciente"), QStringLiteral("R200")}});
    const int otherLoad = addLoad(other, {{QStringLiteral("refRecarga"), 3}, {QStringLiteral("idUsuario"), user}});
    addMedication(700, QStringLiteral("ENALAPRIL 5 MG"), QStringLiteral("28 COMP"));
    addMedication(701, QStringLiteral("SINTROM 4 MG"), QStringLiteral("20 COMP"));
    addMedication(702, QStringLiteral("OMEPRAZOL 20 MG"), QStringLiteral("28 CAPS"));
    // Both loads are filled from medications 700 and 701. Medication 702 is left out on purpose,
    // to tell the load's lines from the rest of the treatment.
    for (int l : {load, otherLoad})
        for (int med : {700, 701})
            insert(QStringLiteral("RecargaLinea"),
                   {{QStringLiteral("IDRECARGA"), l},
                    {QStringLiteral("IDMEDICAMENTO"), med},
                    {QStringLiteral("IDMEDICAMENTOR"), med},
                    {QStringLiteral("SPD"), true}});
    // Both patients get the same three treatment lines. For the one with her own doctor these
    // names must not appear, and for the other the doctor of 702 must not, as that medication is
    // not in the load.
    for (int p : {patient, other})
        for (const auto& [med, doctor] :
             {std::pair{700, "DRA. MARTA GIL"}, std::pair{701, "DR. LUIS SOTO"}, std::pair{702, "DR. NO EN LA CARGA"}})
            insert(QStringLiteral("SPD"),
                   {{QStringLiteral("idPaciente"), p},
                    {QStringLiteral("idMedicamento"), med},
                    {QStringLiteral("Medico"), QString::fromUtf8(doctor)}});
    // The expected names for the second patient are in alphabetical order, not in that of the
    // medication codes: 700 belongs to DRA. MARTA GIL, yet DR. LUIS SOTO comes first.
    const struct {
        const char* who;
        int load;
        const char* doctor;
    } cases[] = {
        {"a patient with a doctor", load, "DR. PEREZ"},
        {"a patient without", otherLoad, "DR. LUIS SOTO, DRA. MARTA GIL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        // Built anew for each case, with one active slot, so the reason is the only long text in
        // the column and the report stays on one page.
        ReturnInput in;
        in.fecha = QDate(2024, 3, 12);
        in.tomas[2].activa = true;
        in.tomas[2].comprimidos = 1;
        in.tomas[2].lineas = {QStringLiteral("|700|ENALAPRIL 5 MG|1"), reason};
        LoadLifeStore(*dm).saveReturn(c.load, in, 1);
        const Document doc = ImprimirRetorno(*dm, c.load, QStringLiteral("TOMAS RETORNADAS"), settings,
                                             QDate(2024, 3, 13));
        ASSERT_EQ(doc.pages.size(), 1u);
        // Two doctors may go on to a second line.
        EXPECT_EQ(texts(doc, 0, QStringLiteral("QRMedico")).join(u' ').replace(u'\n', u' '),
                  QString::fromUtf8(c.doctor));
        const Item* memo = doc.pages.front().find(QStringLiteral("QRMemoMotivo"));
        ASSERT_NE(memo, nullptr);
        // Compared exactly: a memo that shrinks its type to make the reason fit would pass
        // memoFits but fail here.
        EXPECT_EQ(memo->font.points, 8.0) << "set smaller than its column's type";
        EXPECT_TRUE(labels::memoFits(*memo));

        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
        ASSERT_TRUE(labels::writePdf(doc, pdf, nullptr));
        // Three views of the same PDF words: all of them, those in the reason column, and the area
        // spanned by two words of the reason.
        QStringList words, column;
        QRectF reasonBox;
        for (const labels::test::PdfWord& w : labels::test::pdfWords(pdf)) {
            words << w.text;
            // The reason's column starts 132 mm into the 10 mm margin.
            if (w.mm.left() >= 141.9)
                column << w.text;
            // The doctor stops short of the caption beside it, 95 mm in.
            if (w.text == QStringLiteral("GIL") || w.text == QStringLiteral("PEREZ"))
                EXPECT_LT(w.mm.right(), 105.0) << w.text.toStdString() << " runs into FECHA RETORNO";
            // HOSPITAL stands early in the reason and HIJA is its last word, so the union of their
            // boxes tells whether the text spread over more than one line. The box starts out
            // null, and uniting a null rectangle with another gives the other.
            if (w.text == QStringLiteral("HOSPITAL") || w.text == QStringLiteral("HIJA")) {
                EXPECT_GE(w.mm.height(), 3.0)
                    << w.text.toStdString() << " set smaller than the column's 8 pt: " << w.mm.height();
                reasonBox |= w.mm;
            }
        }
        // Joining the words with blanks removes the line breaks, so the whole reason can be
        // matched even though it is printed on several lines.
        EXPECT_TRUE(column.join(u' ').contains(reason)) << column.join(u' ').toStdString();
        EXPECT_TRUE(words.join(u' ').contains(QString::fromUtf8(c.doctor))) << words.join(u' ').toStdString();
        // A word at 8 pt is about 3 mm high, so more than 6 mm between the top of one word and the
        // foot of the other needs a second line.
        EXPECT_GT(reasonBox.height(), 6.0) << "the reason goes on below";
        // The right margin lies 200 mm from the paper's left edge; 0.3 mm is allowed for
        // measuring.
        EXPECT_LE(reasonBox.right(), 200.0 + 0.3) << "past the margin";
    }
}

// A doctor's full name, a long preparer's and two doctors print in the
// header's own type, going on below as a reason does, the rows under them
// moved down; every line of a reason, its continuations too, starts at the
// reason column's edge.
TEST_F(DeliveryReportsTest, ReturnReportHeaderValuesKeepTheHeadersTypeAndReasonsStartAtOneEdge)
{
    const QString reason = QStringLiteral("LA PACIENTE ESTUVO INGRESADA EN EL HOSPITAL DESDE EL MARTES Y NO TOMO "
                                          "NINGUNA DOSIS DE LA SEMANA SEGUN INFORMA SU HIJA");
    // Long enough to need more than one line in the preparer's place, unlike the MARIA PREPARA of
    // the fixture.
    const int preparer = addUser(QStringLiteral("MARIA DEL PILAR FERNANDEZ DE LA TORRE"), QStringLiteral("pilar"), 1);
    const int withDoctor = addPatient(
        QStringLiteral("ROSA DIAZ"),
        {{QStringLiteral("refPaciente"), QStringLiteral("R300")},
         {QStringLiteral("MedicoNombre"), QStringLiteral("DRA. MARIA DEL CARMEN VEGA RODRIGUEZ")}});
    // Without MedicoNombre, so the two names come from the treatment lines inserted below.
    const int twoDoctors = addPatient(QStringLiteral("JUAN RUIZ"),
                                      {{QStringLiteral("refPaciente"), QStringLiteral("R301")}});
    const int loadA = addLoad(withDoctor,
                              {{QStringLiteral("refRecarga"), 11}, {QStringLiteral("idUsuario"), preparer}});
    const int loadB = addLoad(twoDoctors, {{QStringLiteral("refRecarga"), 12}, {QStringLiteral("idUsuario"), user}});
    addMedication(700, QStringLiteral("ENALAPRIL 5 MG"), QStringLiteral("28 COMP"));
    addMedication(701, QStringLiteral("SINTROM 4 MG"), QStringLiteral("20 COMP"));
    // Only the second load gets lines, because the first patient's doctor comes from her own
    // record. The doctors are given in the opposite order to the one expected in print.
    for (int med : {700, 701}) {
        insert(QStringLiteral("RecargaLinea"),
               {{QStringLiteral("IDRECARGA"), loadB},
                {QStringLiteral("IDMEDICAMENTO"), med},
                {QStringLiteral("IDMEDICAMENTOR"), med},
                {QStringLiteral("SPD"), true}});
        insert(QStringLiteral("SPD"),
               {{QStringLiteral("idPaciente"), twoDoctors},
                {QStringLiteral("idMedicamento"), med},
                {QStringLiteral("Medico"),
                 med == 700 ? QStringLiteral("DRA. MARIA DEL CARMEN VEGA RODRIGUEZ")
                            : QStringLiteral("DR. JOSE ANTONIO MARTINEZ SOLER")}});
    }
    // Names are split into words because that is how the PDF returns them. An empty preparer list
    // means that the preparer is not checked for that case, whose load has the fixture's short
    // name.
    const struct {
        const char* who;
        int load;
        QStringList doctorWords;
        QStringList preparerWords;
    } cases[] = {
        {"a doctor's full name and a long preparer", loadA,
         QStringLiteral("DRA. MARIA DEL CARMEN VEGA RODRIGUEZ").split(u' '),
         QStringLiteral("MARIA DEL PILAR FERNANDEZ DE LA TORRE").split(u' ')},
        {"two doctors",
         loadB,
         QStringLiteral("DR. JOSE ANTONIO MARTINEZ SOLER, DRA. MARIA DEL CARMEN VEGA RODRIGUEZ").split(u' '),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        ReturnInput in;
        in.fecha = QDate(2024, 3, 12);
        in.tomas[2].activa = true;
        in.tomas[2].comprimidos = 1;
        // One medication line and one reason that needs two lines, which makes the three printed
        // lines counted at the end.
        in.tomas[2].lineas = {QStringLiteral("|700|ENALAPRIL 5 MG|1"), reason};
        LoadLifeStore(*dm).saveReturn(c.load, in, 1);
        const Document doc = ImprimirRetorno(*dm, c.load, QStringLiteral("TOMAS RETORNADAS"), settings,
                                             QDate(2024, 3, 13));
        ASSERT_EQ(doc.pages.size(), 1u);
        const Item* medico = doc.pages.front().find(QStringLiteral("QRMedico"));
        ASSERT_NE(medico, nullptr);
        EXPECT_EQ(medico->font.points, 9.0) << "set smaller than the header's type";
        // A value that fits on one line may be an ordinary text item; a memo here shows that the
        // name was wrapped and not squeezed.
        EXPECT_EQ(medico->kind, labels::ItemKind::Memo) << "on more than one line";
        EXPECT_TRUE(labels::memoFits(*medico));

        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
        ASSERT_TRUE(labels::writePdf(doc, pdf, nullptr));
        const std::vector<labels::test::PdfWord> words = labels::test::pdfWords(pdf);
        // The return date serves as the yardstick for the header's type, and inicioTop marks where
        // the row below the doctor begins. It starts very high so that the first match replaces
        // it.
        double dateHeight = 0, inicioTop = 1e9, doctorBottom = 0;
        QStringList doctor, prepared;
        std::map<int, double> reasonLineLeft; // by the line's top, in tenths of a millimetre
        // A pass of its own, because the second loop needs the final inicioTop to tell the
        // doctor's lines from the rows that were moved down beneath them.
        for (const labels::test::PdfWord& w : words) {
            if (w.text == QStringLiteral("12/03/2024"))
                dateHeight = w.mm.height();
            // The limit on the left edge picks the row's caption at the start of the line, and the
            // minimum takes the topmost one.
            if (w.text == QStringLiteral("INICIO") && w.mm.left() < 30)
                inicioTop = std::min(inicioTop, w.mm.top());
        }
        for (const labels::test::PdfWord& w : words) {
            // The doctor's value column: 60 to 105 mm from the paper's edge.
            if (w.mm.left() >= 59.5 && w.mm.right() <= 105.0 && w.mm.top() > 47.5 && w.mm.top() < inicioTop - 0.1) {
                doctor << w.text;
                doctorBottom = std::max(doctorBottom, w.mm.bottom());
            }
            // The preparer's value stands further right and higher than the doctor's: from 154.5
            // mm across and between 40 and 47.5 mm down. The two bands meet at 47.5, so a word is
            // not counted in both.
            if (w.mm.left() >= 154.5 && w.mm.top() > 40 && w.mm.top() < 47.5)
                prepared << w.text;
            // The reason column, above the page footer.
            if (w.mm.left() >= 141.9 && w.mm.top() > inicioTop + 20 && w.mm.top() < 250) {
                // Words of one line share a top, so the rounded value works as the line's key: a
                // top of 120.31 mm becomes 1203. Keeping the smallest left edge per key gives the
                // place where that line starts.
                const int line = int(std::lround(w.mm.top() * 10));
                auto it = reasonLineLeft.find(line);
                if (it == reasonLineLeft.end())
                    reasonLineLeft[line] = w.mm.left();
                else
                    it->second = std::min(it->second, w.mm.left());
            }
        }
        // If the date were not found the height would be 0, and the comparison of type sizes below
        // would accept words of any size.
        ASSERT_GT(dateHeight, 0.0);
        EXPECT_TRUE(doctor.join(u' ').contains(c.doctorWords.join(u' '))) << doctor.join(u' ').toStdString();
        for (const labels::test::PdfWord& w : words) {
            // Words such as MARIA occur in the preparer's name as well, so the column limits are
            // needed to measure the doctor's words alone.
            if (c.doctorWords.contains(w.text) && w.mm.left() >= 59.5 && w.mm.right() <= 105.0) {
                EXPECT_GE(w.mm.height(), dateHeight - 0.05) << w.text.toStdString() << " set smaller than the dates";
            }
        }
        EXPECT_LT(doctorBottom, inicioTop) << "the doctor's last line runs into FECHA INICIO";
        if (!c.preparerWords.isEmpty()) {
            EXPECT_TRUE(prepared.join(u' ').contains(c.preparerWords.join(u' '))) << prepared.join(u' ').toStdString();
        }
        ASSERT_GE(reasonLineLeft.size(), 3u) << "the medication line and the reason over two lines";
        // The map is sorted by height, so this is the topmost line, the medication's. The other
        // lines are compared with its left edge. The assertion above ensures that there is a first
        // entry.
        const double left = reasonLineLeft.begin()->second;
        for (const auto& [top, x] : reasonLineLeft)
            EXPECT_NEAR(x, left, 0.2) << "a reason line at " << top / 10.0 << " mm starts elsewhere";
    }
}

TEST_F(DeliveryReportsTest, PendingListUnderTheCurrentPatient)
{
    // The printout takes its rows from a table in memory. The fields have to be declared before
    // createDataSet(), and rows can be appended after it.
    MemTable rows;
    rows.addField(QStringLiteral("Medicamento"), FieldType::WideText, 100);
    rows.addField(QStringLiteral("Carga"), FieldType::Float);
    rows.addField(QStringLiteral("Falta"), FieldType::Float);
    rows.addField(QStringLiteral("Estado"), FieldType::WideText, 50);
    rows.createDataSet();
    rows.append({{QStringLiteral("Medicamento"), QStringLiteral("SINTROM 4 MG")},
                 {QStringLiteral("Carga"), 7.0},
                 {QStringLiteral("Falta"), 3.5},
                 {QStringLiteral("Estado"), QStringLiteral("Insuficiente")}});
    // No patient is passed: the name and reference on the page come from the one selected in
    // SetUp.
    const Document doc = ImprimirFaltaMedicamento(*dm, QStringLiteral("PENDIENTE DE RECETA"), rows, settings);
    ASSERT_EQ(doc.pages.size(), 1u);
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRPaciente")), QStringList{QStringLiteral("R100  ANA LOPEZ")});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("medicamento")), QStringList{QStringLiteral("SINTROM 4 MG")});
    // The quantities are floating-point fields, so this checks that a whole number prints without
    // decimals while 3.5 keeps its own.
    EXPECT_EQ(texts(doc, 0, QStringLiteral("carga")), QStringList{QStringLiteral("7")});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("falta")), QStringList{QStringLiteral("3.5")});
    EXPECT_EQ(texts(doc, 0, QStringLiteral("estado")), QStringList{QStringLiteral("Insuficiente")});
    EXPECT_EQ(doc.title, QStringLiteral("PENDIENTE DE RECETA"));
}

TEST_F(DeliveryReportsTest, DeliveredSheetPrintsACategoryPerPageWithTheBatchSignature)
{
    // Holds the columns the delivered sheet can show. The rows below fill four of them, so the
    // report must also cope with empty references, preparer and load dates.
    MemTable sheet;
    for (const char* f : {"DescCategoria", "CodCategoria", "Nombre", "RefPaciente", "RefRecarga", "Preparador"})
        sheet.addField(QLatin1String(f), FieldType::WideText, 100);
    sheet.addField(QStringLiteral("FEntrega"), FieldType::Date);
    sheet.addField(QStringLiteral("FechaInicio"), FieldType::Date);
    sheet.addField(QStringLiteral("FechaFin"), FieldType::Date);
    sheet.createDataSet();
    const auto add = [&](const char* cat, const char* code, const char* name) {
        sheet.append({{QStringLiteral("DescCategoria"), QLatin1String(cat)},
                      {QStringLiteral("CodCategoria"), QLatin1String(code)},
                      {QStringLiteral("Nombre"), QLatin1String(name)},
                      {QStringLiteral("FEntrega"), QDate(2024, 3, 11)}});
    };
    // Added out of order, and with mixed case. By plain character codes RESIDENCIA SOL would come
    // before residencia luna, capitals preceding small letters, yet luna with code 1 must get the
    // first page. Within SOL, ANA must precede zoe although she was added later.
    add("RESIDENCIA SOL", "2", "zoe");
    add("residencia luna", "1", "BEA");
    add("RESIDENCIA SOL", "2", "ANA");
    // A blank picture is enough, since the test looks for the signature's item on each page and
    // not for what it shows.
    QImage firma(100, 40, QImage::Format_RGB32);
    firma.fill(Qt::white);
    const Document doc = ImprimirEntregaBlister(sheet, firma, QStringLiteral("JUAN "), settings);
    ASSERT_EQ(doc.pages.size(), 2u);
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRDescCategoria")), QStringList{QStringLiteral("residencia luna")});
    EXPECT_EQ(texts(doc, 1, QStringLiteral("QRNombre")), (QStringList{QStringLiteral("ANA"), QStringLiteral("zoe")}));
    for (int p = 0; p < 2; ++p) {
        // One blank before the slash here, whereas the return report has two: each printout keeps
        // its own form of the page count.
        EXPECT_EQ(texts(doc, p, QStringLiteral("PageCount")), QStringList{QStringLiteral("%1 / 2").arg(p + 1)});
        // The receiver is given with a trailing blank and the date is the rows' FEntrega; exactly
        // one blank must separate them.
        EXPECT_EQ(texts(doc, p, QStringLiteral("QRFirmante")), QStringList{QStringLiteral("JUAN 11/03/2024")});
        EXPECT_NE(doc.pages[size_t(p)].find(QStringLiteral("QRImageFirma")), nullptr);
    }
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRLabelTitulo")), QStringList{QStringLiteral("ENTREGA DE BLISTERS")});

    // As PDF, into the batch's folder under the heading's name.
    const QString dir = folder.file(QStringLiteral("EXPORT_PRINT_PDF/141226_1030"));
    // Created beforehand so that the export has an existing folder to write to.
    ASSERT_TRUE(QDir().mkpath(dir));
    QString error;
    ASSERT_TRUE(ImprimirEntregaBlisterPdf(sheet, firma, QStringLiteral("JUAN "), settings, dir, &error))
        << error.toStdString();
    // The file's name is not passed in. It is the sheet's heading, as checked above in
    // QRLabelTitulo, with the extension added.
    QFile pdf(dir + QStringLiteral("/ENTREGA DE BLISTERS.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // Looks at the signature at the start of the file, which tells a real PDF from an empty or
    // partly written one.
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));
}

// Who received the blisters and the day stand apart on the sheet, however
// the name was typed.
TEST_F(DeliveryReportsTest, DeliveredSheetSeparatesTheReceiverFromTheDate)
{
    MemTable sheet;
    for (const char* f : {"DescCategoria", "CodCategoria", "Nombre"})
        sheet.addField(QLatin1String(f), FieldType::WideText, 100);
    sheet.addField(QStringLiteral("FEntrega"), FieldType::Date);
    sheet.createDataSet();
    // The delivery date is the 17th, while the reports below are printed as of the 18th. The
    // signer's line must show the day of delivery, so the two dates must not be mixed up.
    sheet.append({{QStringLiteral("DescCategoria"), QStringLiteral("RESIDENCIA SOL")},
                  {QStringLiteral("CodCategoria"), QStringLiteral("2")},
                  {QStringLiteral("Nombre"), QStringLiteral("ANA")},
                  {QStringLiteral("FEntrega"), QDate(2026, 12, 17)}});
    // Three ways of typing the receiver: without a trailing blank, with one, and not at all. The
    // last must print the date alone, without a blank in front of it.
    const struct {
        const char* receiver;
        const char* printed;
        QStringList words;
    } cases[] = {
        {"ENFERMERA MARTA RÍOS",
         "ENFERMERA MARTA RÍOS 17/12/2026",
         {QStringLiteral("ENFERMERA"), QStringLiteral("MARTA"), QStringLiteral("RÍOS"), QStringLiteral("17/12/2026")}},
        {"JUAN ", "JUAN 17/12/2026", {QStringLiteral("JUAN"), QStringLiteral("17/12/2026")}},
        {"", "17/12/2026", {QStringLiteral("17/12/2026")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        const Document doc = ImprimirEntregaBlister(sheet, QImage(), QString::fromUtf8(c.receiver), settings,
                                                    QDate(2026, 12, 18));
        ASSERT_EQ(doc.pages.size(), 1u);
        EXPECT_EQ(texts(doc, 0, QStringLiteral("QRFirmante")), QStringList{QString::fromUtf8(c.printed)});
        // The item's box is used below to pick the words of the signer's line from the PDF, so it
        // must exist.
        const Item* signer = doc.pages.front().find(QStringLiteral("QRFirmante"));
        ASSERT_NE(signer, nullptr);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("e.pdf"));
        ASSERT_TRUE(labels::writePdf(doc, pdf, nullptr));
        // Compared as a whole list: a name run together with the date would come back as one word,
        // and any other text printed across the box would add one.
        QStringList line;
        for (const labels::test::PdfWord& w : labels::test::pdfWords(pdf))
            if (w.mm.intersects(signer->box))
                line << w.text;
        EXPECT_EQ(line, c.words);
    }
}

TEST_F(DeliveryReportsTest, TreatmentChangesSkipInactiveRowsAndNameTheExtraTake)
{
    // Each row stands for one case of the filter: active, inactive, unmarked, deactivated by this
    // change, and inactive with some other change.
    MemTable changes;
    CreateMovimientosTratamiento(changes);
    // The change text defaults to NUEVO, so a row that does not state one is judged by its active
    // mark alone.
    const auto add = [&](const char* med, QVariant act, bool toma5, const QString& change = QStringLiteral("NUEVO")) {
        changes.append({{QStringLiteral("Medicamento"), QLatin1String(med)},
                        {QStringLiteral("IactTrat"), act},
                        {QStringLiteral("toma5"), toma5},
                        {QStringLiteral("SPD"), false},
                        {QStringLiteral("Dosis"), QStringLiteral("1 DESAYUNO")},
                        {QStringLiteral("Desccambio"), change}});
    };
    // Marked as the extra take, so its dose of 1 DESAYUNO must print as 1 TOMA EXTRA.
    add("ENALAPRIL", 1, true);
    add("RETIRADO", 0, false);
    // A null mark is not the same as 0: a row that says nothing about being active still prints.
    add("SIN MARCA", QVariant(), false);
    // The line this version deactivated is a change to read, printed.
    add("DESACTIVADO", 0, false, QStringLiteral("CAMBIO FECHAS\r\n01/03/2024 - \r\nDESACTIVAR TRATAMIENTO\r\n"));
    // Inactive and changed, but without DESACTIVAR TRATAMIENTO in its text, so it is left out. A
    // change of dates is not enough to print an inactive line.
    add("INACTIVO CAMBIADO", 0, false, QStringLiteral("CAMBIO FECHAS\r\n01/03/2024 - \r\n"));
    // Of the two dates passed, the 10th and the 4th of March, the second is the load's start, as
    // QRFechaInicio confirms below.
    const Document doc = ImprimirTratamientoCambio(*dm, QStringLiteral("CAMBIOS EN EL TRATAMIENTO"), changes,
                                                   QStringLiteral("2024-12"), patient, QDate(2024, 3, 10),
                                                   QDate(2024, 3, 4), settings);
    ASSERT_EQ(doc.pages.size(), 1u);
    EXPECT_EQ(texts(doc, 0, QStringLiteral("QRMedicamento")),
              (QStringList{QStringLiteral("ENALAPRIL"), QStringLiteral("SIN MARCA"), QStringLiteral("DESACTIVADO")}));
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
    // Put together from a heading, a posology produced by TextoPosologia, one very long rule line
    // and a change of dates, so the text has both breaks of its own and a line that must be
    // wrapped.
    const QString old =
        QStringLiteral("CAMBIO POSOLOGIA\r\n") + TextoPosologia(QStringLiteral("1-0-1-0:1"), 0)
        + QStringLiteral(
            "DESDE EL LUNES 04/03/2024 HASTA EL DOMINGO 10/03/2024 SEGUN PAUTA DEL MEDICO DE LA RESIDENCIA\r\n")
        + QStringLiteral("CAMBIO FECHAS\r\n01/01/2024 - 31/12/2024\r\n");
    changes.append({{QStringLiteral("Medicamento"), QStringLiteral("ENALAPRIL 20 MG")},
                    {QStringLiteral("IactTrat"), 1},
                    {QStringLiteral("SPD"), false},
                    {QStringLiteral("Dosis"), QStringLiteral("1 DESAYUNO")},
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
    // The text may be laid out as a memo or as a single line, and the checks below work on a list
    // in both cases.
    const QStringList lines = desc->kind == labels::ItemKind::Memo ? desc->lines : QStringList{desc->text};
    // Every word, in order.
    const QStringList printed = lines.join(u' ').split(u' ', Qt::SkipEmptyParts);
    // The copy is needed because replace() changes the string it is called on, and old is const.
    const QStringList wanted = QString(old)
                                   .replace(QRegularExpression(QStringLiteral("[\r\n]")), QStringLiteral(" "))
                                   .split(u' ', Qt::SkipEmptyParts);
    EXPECT_EQ(printed, wanted);
    EXPECT_TRUE(labels::memoFits(*desc)) << lines.join(u'|').toStdString();
    // memoFits alone would also accept a text that had been made smaller to fit, so the size is
    // checked separately.
    EXPECT_GE(desc->font.points, 8.0) << "set smaller than designed";
    // Measured line by line in the item's own font, which catches a line that sticks out sideways.
    for (const QString& l : lines)
        EXPECT_LE(labels::textWidthMm(l, desc->font), desc->box.width()) << l.toStdString();
    // The page's width less its 10 mm margin. The 0.01 here and in the next two checks absorbs
    // rounding in the computed positions.
    EXPECT_LE(desc->box.right(), page.sizeMm.width() - 10 + 0.01) << "past the margin";
    EXPECT_GE(desc->box.left(), caption->box.right() - 0.01) << "over its caption";
    // The row's later items must move down by the height of the wrapped text, or the posology
    // would be printed across it.
    EXPECT_GE(pauta->box.top(), desc->box.bottom() - 0.01) << "the posology prints over it";
}

// Every printout's fixed captions, the shared patient lines included, are
// translatable texts of its own form.
TEST_F(DeliveryReportsTest, CaptionsFollowTheLanguageFile)
{
    // The four printouts are taken in turn, each with the least data it needs. The patient
    // captions they share have a key under each form's name, so LPaciente is checked separately
    // for three of them.
    MemTable changes;
    CreateMovimientosTratamiento(changes);
    changes.append({{QStringLiteral("Medicamento"), QStringLiteral("ENALAPRIL")},
                    {QStringLiteral("IactTrat"), 1},
                    {QStringLiteral("SPD"), false},
                    {QStringLiteral("Dosis"), QStringLiteral("1 DESAYUNO")}});
    // The function captures by reference and is called within this statement, so the table and the
    // fixture's data are still there when the report is built.
    test::expectReportCaptionsTranslate(
        [&] {
            return ImprimirTratamientoCambio(*dm, QStringLiteral("CAMBIOS EN EL TRATAMIENTO"), changes,
                                             QStringLiteral("2024-12"), patient, QDate(2024, 3, 10), QDate(2024, 3, 4),
                                             settings);
        },
        {
            {"LQRRefBlister", "QRTratamientoCambioForm.LQRRefBlister.text", "REF BLISTER :", "BLISTER REF:"},
            {"LQRFechaInicio", "QRTratamientoCambioForm.LQRFechaInicio.text", "FECHA  INICIO:", "START:"},
            {"LQRIdMedicamento", "QRTratamientoCambioForm.LQRIdMedicamento.text",
             "CODIGO MEDICAMENTO:", "MEDICINE CODE:"},
            {"LQRDescCambio", "QRTratamientoCambioForm.LQRDescCambio.text",
             "CAMBIOS Y VALORES TRATANIENTO  ANTERIOR :", "CHANGES AND EARLIER VALUES:"},
            {"LQRPauta", "QRTratamientoCambioForm.LQRPauta.text", "PAUTA POSOLOGICA:", "DOSAGE:"},
            {"QRLabel5", "QRTratamientoCambioForm.QRLabel5.text", "DATOS FARMACIA:", "PHARMACY:"},
            {"LPaciente", "QRTratamientoCambioForm.LPaciente.text", "PACIENTE", "PATIENT"},
            {"LFechaAlta", "QRTratamientoCambioForm.LFechaAlta.text", "FECHA ALTA:", "ADMITTED:"},
            {"LFechaBaja", "QRTratamientoCambioForm.LFechaBaja.text", "FECHA BAJA:", "DISCHARGED:"},
        });

    // Left without rows: the captions, the column headings among them, must print for an empty
    // list too.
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

    // One returned slot is saved before the check, because the function below reads the return
    // through the load's id.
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
    // The load has no idUsuario, so there is no name to put in QRPreparador. The item then shows
    // its own caption, which must follow the language file like the others.
    test::expectReportCaptionsTranslate(
        [&] { return ImprimirRetorno(*dm, unprepared, QStringLiteral("TOMAS RETORNADAS"), settings); },
        {{"QRPreparador", "QRRetornoForm.QRPreparador.text", "-PREPARADOR", "-PREPARER"}});

    MemTable sheet;
    for (const char* f : {"DescCategoria", "CodCategoria", "Nombre"})
        sheet.addField(QLatin1String(f), FieldType::WideText, 100);
    sheet.addField(QStringLiteral("FEntrega"), FieldType::Date);
    sheet.createDataSet();
    sheet.append({{QStringLiteral("DescCategoria"), QStringLiteral("RESIDENCIA SOL")},
                  {QStringLiteral("CodCategoria"), QStringLiteral("2")},
                  {QStringLiteral("Nombre"), QStringLiteral("ANA")},
                  {QStringLiteral("FEntrega"), QDate(2024, 3, 11)}});
    // Neither signature nor receiver is given, and the caption for them, Recibí (Firma o Sello),
    // must print all the same.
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
