// The patient search of the start screen and of the workspace, on the real
// schema: every kind of text, the order of the lookups, and the two
// differences between the two places.
#include "base/Log.h"
#include "base/db/Database.h"
#include "patients/PatientSearch.h"
#include "rules/BlisterCode.h"
#include "rules/Ean.h"
#include "support/data/DataFixture.h"

#include <QFile>

namespace qorv::test {
namespace {

// Appends the digit that EanCheckDigit computes for the data: 7 digits give an 8-digit code, 12
// give 13. The result is dereferenced untested, so the data must be digits for which a check digit
// exists.
QString withCheck(const QString& data)
{
    return data + QString::number(*EanCheckDigit(data));
}

// Moves the last digit to the next one modulo 10, so 9 becomes 0 and the code is sure to differ
// from the right one while keeping its length. The code must not be empty, since its last
// character is read.
QString wrongCheck(const QString& code)
{
    QString bad = code;
    bad[bad.size() - 1] = QChar(u'0' + (code.back().digitValue() + 1) % 10);
    return bad;
}

// One line whose text has 28 cells, the first 1 and the other 27 zero, which is enough for the
// encoder to build a code.
QList<CellLine> oneCell()
{
    return {CellLine{true, 1, QStringLiteral("1;") + QStringLiteral("0;").repeated(27)}};
}

// The patients overlap on purpose: 1234 is the number of one and the reference of another, and
// 600111222 is the telephone of patient 8 and the reference of patient 9. The id found therefore
// tells which lookup ran first. Three names hold LOPEZ, a count the picker test relies on.
class PatientSearchTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        add(1234, "X1", "JUAN PEREZ RUIZ");
        add(7, "1234", "ANA LOPEZ");
        add(8, "R8", "LUIS LOPEZ", {{QStringLiteral("Telefono"), QStringLiteral("600111222")}});
        add(9, "600111222", "EVA GIL");
        add(10, "R10", "MARTA SANZ", {{QStringLiteral("DNI"), QStringLiteral("12345678Z")}});
        add(11, "INACT", "PEDRO INACTIVO", {{QStringLiteral("Iactivo"), 0}});
        add(12, "O'BRIEN", "SEAN O'BRIEN");
        add(13, "R13", "ROSA LOPEZ");
    }
    // The id and the reference go in last, so they replace entries of the same name in the extra
    // columns. The map is taken by value for that reason.
    void add(int id, const char* ref, const char* name, QVariantMap more = {})
    {
        more.insert(QStringLiteral("idPaciente"), id);
        more.insert(QStringLiteral("refPaciente"), QString::fromUtf8(ref));
        addPatient(QString::fromUtf8(name), more);
    }
    // The counter restarts with every search, while pickerRows keeps the count of the last list
    // shown. The pick is the answer the picker would give; the default null string acts as a
    // cancel.
    SearchResult search(const QString& text, SearchOrigin origin = SearchOrigin::StartScreen, QString pick = {})
    {
        pickerShown = 0;
        return BuscarPaciente(*dm, text, origin, [this, pick](const MemTable& matches) {
            ++pickerShown;
            pickerRows = matches.rowCount();
            return pick;
        });
    }
    // Zero stands for no open patient, which works because the fixture gives no patient that id.
    int current() const { return dm->Paciente() ? dm->Paciente()->id : 0; }
    int pickerShown = 0;
    int pickerRows = 0;
};

struct Case {
    const char* what;
    QString text;
    SearchOrigin origin;
    SearchStatus status;
    int patient;
};

TEST_F(PatientSearchTest, EveryKindFindsOnlyThePatientTheTextNames)
{
    const auto S = SearchOrigin::StartScreen;
    const auto W = SearchOrigin::Workspace;
    const auto F = SearchStatus::Found;
    const auto N = SearchStatus::NotFound;
    BlisterCodeData d;
    d.idPaciente = 1234;
    d.refRecarga = 5;
    d.fecha = QDate(2024, 3, 4);
    d.lineas = oneCell();
    const CodeResult blister = CodigoBlisterUmbrales(d);
    ASSERT_TRUE(blister.ok) << blister.motivo.toStdString();
    // The length is checked first so that the case below with 45 fours and an A, 46 characters in
    // all, is a fair contrast: being long and starting with 4 does not make a text a blister code.
    ASSERT_GT(blister.codigo.size(), 40);

    // For 1234005 the check digit is 7, so the right code is 12340057 and the wrong one 12340058.
    // Both end at patient 1234, the second by its first four digits once no reference matches.
    const Case cases[] = {
        {"a digit reference wins over the patient number", QStringLiteral("1234"), S, F, 7},
        {"digits that are no reference: the whole patient number", QStringLiteral("8"), S, F, 8},
        {"digits that are no reference: the number of their first 4", QStringLiteral("123456"), S, F, 1234},
        {"nine digits: telephone on the start screen", QStringLiteral("600111222"), S, F, 8},
        {"nine digits: reference in the workspace", QStringLiteral("600111222"), W, F, 9},
        {"EAN-8 label code: its first 4 digits", withCheck(QStringLiteral("1234005")), S, F, 1234},
        {"8 digits with a wrong check digit: reference, then the number of their first 4",
         wrongCheck(withCheck(QStringLiteral("1234005"))), S, F, 1234},
        {"first 4 digits that are no patient's number find nobody", QStringLiteral("99990"), S, N, 0},
        {"EAN-13 is not a patient", withCheck(QStringLiteral("847000123456")), S, N, 0},
        {"identity number", QStringLiteral("12345678Z"), S, F, 10},
        {"text reference with a quote", QStringLiteral("O'BRIEN"), S, F, 12},
        {"one name match opens without the picker", QStringLiteral("marta"), S, F, 10},
        {"name fragment with LIKE wildcards matches nothing", QStringLiteral("%"), S, N, 0},
        {"a blister code names its patient", blister.codigo, S, F, 1234},
        {"a long text beginning with 4 is text", QStringLiteral("4").repeated(45) + u'A', S, N, 0},
        {"empty", QString(), S, N, 0},
        {"inactive found by reference", QStringLiteral("INACT"), W, SearchStatus::NotActive, 11},
        {"inactive patients are not in the name list", QStringLiteral("INACTIVO"), S, N, 0},
    };
    // The cases share one data module, so a search starts with whatever patient the case before it
    // left open.
    for (const Case& c : cases) {
        const SearchResult r = search(c.text, c.origin);
        EXPECT_EQ(r.status, c.status) << c.what;
        // An inactive patient is still opened: NotActive is expected together with patient 11 as
        // the current one.
        EXPECT_EQ(c.status == N ? 0 : current(), c.patient) << c.what;
        // A search that finds nobody must also close the patient opened before it, or the screen
        // would go on with the wrong one.
        if (c.status == N) {
            EXPECT_EQ(dm->Paciente(), nullptr) << c.what;
        }
        EXPECT_EQ(pickerShown, 0) << c.what;
    }
}

TEST_F(PatientSearchTest, SeveralNamesAskThePickerAndACancelEndsSilently)
{
    // Lower case finds ANA, LUIS and ROSA LOPEZ, hence three rows; the picker answers with the
    // patient number as text.
    SearchResult r = search(QStringLiteral("lopez"), SearchOrigin::StartScreen, QStringLiteral("13"));
    EXPECT_EQ(pickerShown, 1);
    EXPECT_EQ(pickerRows, 3);
    EXPECT_EQ(r.status, SearchStatus::Found);
    EXPECT_EQ(current(), 13);

    // Patient 13 is still open here, so the null pointer below shows that a cancel closes it too.
    r = search(QStringLiteral("lopez"), SearchOrigin::Workspace, QString());
    EXPECT_EQ(r.status, SearchStatus::Cancelled);
    EXPECT_EQ(dm->Paciente(), nullptr);
    EXPECT_TRUE(MensajeBusqueda(r.status).isEmpty());
    EXPECT_EQ(MensajeBusqueda(SearchStatus::NotFound), QStringLiteral("NO SE HA ENCONTRADO EL PACIENTE SOLICITADO"));
    EXPECT_EQ(MensajeBusqueda(SearchStatus::NotActive),
              QStringLiteral("EL PACIENTE SOLICITADO NO ESTA ACTIVO EN LA APLICACION"));
}

TEST_F(PatientSearchTest, ACodeReplacesTheSearchTextByItsPatientNumber)
{
    const QString code = withCheck(QStringLiteral("1234001"));
    // An EAN-8 code, here 12340019, stays as the shown text; the blister code below is replaced by
    // the patient number.
    EXPECT_EQ(search(code).shownText, code);
    BlisterCodeData d;
    d.idPaciente = 10;
    d.refRecarga = 3;
    d.fecha = QDate(2024, 3, 4);
    d.lineas = oneCell();
    const SearchResult r = search(CodigoBlisterUmbrales(d).codigo);
    EXPECT_EQ(r.status, SearchStatus::Found);
    // Compared as a number, so leading zeros in the shown text would not matter.
    EXPECT_EQ(r.shownText.toInt(), 10);
}

TEST_F(PatientSearchTest, TheListReadsTheFirstFourOfEightCharactersAsThePatientNumber)
{
    // The check digit of 0012003 is 6, giving 00120036. Its first four characters, 0012, must come
    // out as 12, without the leading zeros.
    const QString good = withCheck(QStringLiteral("0012003"));
    const struct {
        const char* what;
        QString code;
        QString patient;
    } cases[] = {
        {"EAN-8 with a right check digit", good, QStringLiteral("12")},
        {"EAN-8 with a wrong check digit", wrongCheck(good), QStringLiteral("12")},
        {"8 characters, scanner's blank around", QStringLiteral(" ") + wrongCheck(good) + QStringLiteral(" "),
         QStringLiteral("12")},
        {"8 characters not starting with a number", QStringLiteral("ABCD1234"), QString()},
        {"garbage", QStringLiteral("garbage"), QString()},
        {"empty", QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PacienteDeCodigoLista(c.code), c.patient) << c.what;
}

TEST_F(PatientSearchTest, OpeningAPatientLogsItsReference)
{
    const QString log = folder.file(QStringLiteral("search.log"));
    LogSetEnabled(true);
    ASSERT_EQ(search(QStringLiteral("O'BRIEN")).status, SearchStatus::Found);
    // Called once with a patient open and once after clearing it: the first call writes the
    // reference, the second writes 0.
    RegistrarPacienteActual(*dm);
    dm->clearPaciente();
    RegistrarPacienteActual(*dm);
    LogSetEnabled(false);
    QFile f(LogFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral(": PACI: O'BRIEN")));
    EXPECT_TRUE(text.contains(QStringLiteral(": PACI: 0")));
    Q_UNUSED(log);
}

} // namespace
} // namespace qorv::test
