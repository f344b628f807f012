// The follow-up records without their dialogs: protected texts, the survey
// result, cell dates, limits, the two evolution loaders, the dialogs'
// checks in their order, and the writes that must be all or nothing (a
// trigger makes the database refuse one statement of them).
#include "base/TextCipher.h"
#include "base/db/Database.h"
#include "care/Cie10Store.h"
#include "care/DiagnosisStore.h"
#include "care/FollowUp.h"
#include "care/IncidentStore.h"
#include "care/ParameterStore.h"
#include "care/PrmStore.h"
#include "care/ResourceUseStore.h"
#include "care/Signatures.h"
#include "care/SurveyStore.h"
#include "settings/Preferences.h"
#include "support/data/DataFixture.h"

#include <QImage>
#include <QPainter>
#include <QSqlQuery>

namespace qorv::test {
namespace {

// Each test starts with a new fixture, so the single patient, the triggers and the rows belong to
// that test alone. The tests then go through three kinds of function: a Comprobar... check, which
// returns an empty CareCheck when nothing is wrong, a Guardar... or Vincular... write, and a
// loader that reads the result back.
class FollowUpStoresTest : public DataModuleTest {
protected:
    // The base class prepares the data module first, because addPatient already writes to the
    // database. Tests that need a second patient add it themselves.
    void SetUp() override
    {
        DataModuleTest::SetUp();
        paciente = addPatient(QStringLiteral("PACIENTE PRUEBA"));
    }
    // Makes the database refuse `what` on `table` ("INSERT", "UPDATE", "DELETE").
    void refuse(const QString& table, const QString& what, QSqlDatabase db = {})
    {
        // A default-constructed QSqlDatabase is never valid, so leaving the argument out means the
        // main database. The CIE-10 list lives on another connection, and its test passes that
        // one.
        if (!db.isValid())
            db = dm->mainDb();
        // SQLite's ABORT undoes just the refused statement and leaves an open transaction and its
        // earlier writes in place. If those writes are gone after the exception, the store's own
        // rollback removed them. The trigger name is built from table and operation, and the tests
        // repeat it by hand in DROP TRIGGER, so a change to the pattern must be made there too.
        runQuery(db,
                 QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                     .arg(table, what));
    }
    // Saves directly, without ComprobarDiagnostico, and returns the new id. Leaving `fin` out
    // gives a null date, which makes the diagnosis an open one.
    int diagnostico(const QString& codigo, const QDate& inicio, const QDate& fin = QDate())
    {
        Diagnostico d;
        d.idPaciente = paciente;
        d.codigo = codigo;
        d.descripcion = QStringLiteral("PRUEBA ") + codigo;
        d.inicio = inicio;
        d.fin = fin;
        return GuardarDiagnostico(*dm, d);
    }
    // Holds the id of the patient SetUp adds; it is 0 until then.
    int paciente = 0;
};

TEST_F(FollowUpStoresTest, ProtectedTexts)
{
    // The euro sign lies outside Latin-1 and the accents outside ASCII, so a cipher that passed
    // the text through a narrower encoding would fail the round trip.
    const QString nota = QStringLiteral("Ácido fólico 5 € / día, señal «ñ»");
    const QString a = Cifrar(nota);
    const QString b = Cifrar(nota);
    EXPECT_NE(a, b) << "random filler: two saves of one text differ";
    EXPECT_EQ(Descifrar(a), nota);
    EXPECT_EQ(Descifrar(b), nota);
    // Empty stays empty in both directions and is not turned into a cipher of nothing. The limits
    // test relies on this when it expects an absent limit to be stored as the empty text.
    EXPECT_EQ(Cifrar(QString()), QString());
    EXPECT_EQ(Descifrar(QString()), QString());

    // Written by something else: not our cipher, not Base64, not UTF-8.
    for (const QString& stored :
         {QStringLiteral("texto plano"), CifrarTextoConClave(QStringLiteral("@@no base64@@"), programCipherKey(), 0, 5),
          CifrarTextoConClave(QString::fromLatin1(QByteArray("\xff\xfe").toBase64()), programCipherKey(), 0, 5)}) {
        // The three values fail one step further in each time: the first does not decipher, the
        // second deciphers to something with characters Base64 does not have, and the third is
        // good Base64 for the bytes FF FE, which no UTF-8 text contains.
        const ProtectedText p = LeerProtegido(stored, QStringLiteral("T.C"));
        EXPECT_TRUE(p.unreadable) << stored.toStdString();
        // The field shows a fixed notice in place of the text. Saving that notice back unchanged
        // must return the stored value, or opening and closing a dialog would destroy a text
        // another program may still read.
        EXPECT_EQ(p.plain, TextoIlegible());
        // Kept unless retyped.
        EXPECT_EQ(ProtegerCampo(p, p.plain, true), stored);
        // A new text does replace the unreadable one. It is enciphered and, with this last
        // argument, comes back in capitals.
        EXPECT_EQ(Descifrar(ProtegerCampo(p, QStringLiteral("nueva"), true)), QStringLiteral("NUEVA"));
    }
}

// Four yes/no answers make 16 sets, so the loop covers the whole domain of the function.
TEST_F(FollowUpStoresTest, TheSixteenSurveyAnswerSets)
{
    // rp1 forgets, rp2 on time, rp3 stops when well, rp4 stops when unwell.
    for (int bits = 0; bits < 16; ++bits) {
        // Shifts bind tighter than &, so each answer is one bit, with rp1 the highest. For example
        // bits = 6 is 0110, giving r1 = 0, r2 = 1, r3 = 1, r4 = 0, and the expected result is 2.
        const int r1 = bits >> 3 & 1, r2 = bits >> 2 & 1, r3 = bits >> 1 & 1, r4 = bits & 1;
        const bool voluntaria = r3 || r4;
        // The second question runs the other way round: taking the medicine on time is the good
        // answer, so it counts against the patient when it is 0.
        const bool involuntaria = r1 || !r2;
        // Result 1 needs exactly 0,1,0,0; 4 is both kinds of failure, 2 the voluntary kind alone
        // and 3 the involuntary kind alone. The final 3 needs no test of its own: a set that is
        // neither adherent nor voluntary must have r1 = 1 or r2 = 0.
        const int expected = (!r1 && r2 && !r3 && !r4) ? 1 : voluntaria && involuntaria ? 4 : voluntaria ? 2 : 3;
        EXPECT_EQ(CalcularResultadoEncuesta(r1, r2, r3, r4), expected) << r1 << r2 << r3 << r4;
    }
    // These three results are written out by hand, so a mistake shared by the function and the
    // formula in the loop would still show.
    EXPECT_EQ(CalcularResultadoEncuesta(0, 1, 1, 0), 2);
    EXPECT_EQ(CalcularResultadoEncuesta(1, 1, 0, 0), 3);
    EXPECT_EQ(CalcularResultadoEncuesta(1, 0, 1, 1), 4);
    EXPECT_EQ(TextoResultadoEncuesta(1), QStringLiteral("Adherente"));
    QString keep = QStringLiteral("sin cambio");
    // The overload that takes a reference leaves the caller's text alone for a result outside the
    // known ones, here 7.
    TextoResultadoEncuesta(7, keep);
    EXPECT_EQ(keep, QStringLiteral("sin cambio"));
}

// The cells run from 1 to 28, four to a day starting on Monday. The result is the day's date, a $
// and the place within the day from 0 to 3.
TEST_F(FollowUpStoresTest, FormatoDiaSemana)
{
    const QDate miercoles(2024, 1, 3);
    // The expected dates below hold only if the reference day is a Wednesday, so this is checked
    // before they are used.
    ASSERT_EQ(miercoles.dayOfWeek(), 3);
    struct Case {
        // With `primera` 0, cell 9 is (9-1)/4 = 2 days after Monday, the reference Wednesday
        // itself, at place 0. Cells of earlier weekdays fall in the next week: cell 1 is Monday
        // the 8th. With `primera` 2, cell 11 moves on two places, from 10 to 12, and so becomes
        // Thursday the 4th at place 0. Cell 1 gives $0 with either value.
        int celda, primera;
        const char* texto;
    } cases[] = {
        {9, 0, "03/01/2024$0"},  {28, 0, "07/01/2024$3"}, {1, 0, "08/01/2024$0"},
        {8, 0, "09/01/2024$3"},  {9, 2, "03/01/2024$2"},  {10, 2, "03/01/2024$3"},
        {11, 2, "04/01/2024$0"}, {28, 2, "08/01/2024$1"}, {1, 2, "08/01/2024$0"},
    };
    // The output text starts empty for each case, so a value left from the case before cannot make
    // the next one pass.
    for (const Case& c : cases) {
        QString t;
        EXPECT_TRUE(FormatoDiaSemana(c.celda, c.primera, miercoles, t));
        EXPECT_EQ(t, QLatin1String(c.texto)) << c.celda << " " << c.primera;
    }
    // Cells just outside 1 to 28, and a negative one, are refused with false and the caller's text
    // is not touched.
    for (int fuera : {0, 29, -1}) {
        QString t = QStringLiteral("igual");
        EXPECT_FALSE(FormatoDiaSemana(fuera, 0, miercoles, t));
        EXPECT_EQ(t, QStringLiteral("igual"));
    }
}

TEST_F(FollowUpStoresTest, LimitsAreTypedInTheWorkstationsFormatAndStoredWithAComma)
{
    // Both formats are built here and passed in explicitly, so the outcome does not depend on the
    // regional settings of the machine that runs the test.
    const QLocale es(QLocale::Spanish, QLocale::Spain);
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    // The two formats are not treated alike. In Spanish a point passes as the decimal sign unless
    // exactly three digits follow it, as in 150.000, where it could be a thousands separator. In
    // English a comma is refused in both positions tried, 7,5 and 150,000. Blank text gives no
    // number, not 0.
    const struct {
        const char* typed;
        // A reference is enough because `es` and `en` outlive the table.
        const QLocale& format;
        std::optional<double> read;
    } typed[] = {
        {"7,5", es, 7.5},
        {"7.5", es, 7.5}, // a point typed is still read as the decimal sign
        {"150.000", es, std::nullopt}, // but not where it may group thousands: not 150, not 150000
        {"7.500", es, std::nullopt},
        {"150000", es, 150000},
        {",5", es, 0.5},
        {"-2,25", es, -2.25},
        {"7.5", en, 7.5},
        {"7,5", en, std::nullopt},
        {"150,000", en, std::nullopt},
        {"  ", es, std::nullopt},
        {"siete", es, std::nullopt},
    };
    for (const auto& c : typed)
        EXPECT_EQ(LeerLimiteTecleado(QLatin1String(c.typed), c.format), c.read)
            << c.typed << " " << c.format.name().toStdString();
    // The stored form takes no locale: it is written with a comma, read with a comma or a point,
    // and gives no value when empty. That lets workstations with different settings share one
    // database.
    EXPECT_EQ(TextoLimiteGuardado(7.5), QStringLiteral("7,5"));
    EXPECT_EQ(LeerLimiteGuardado(QStringLiteral("7,5")), 7.5);
    EXPECT_EQ(LeerLimiteGuardado(QStringLiteral("7.5")), 7.5);
    EXPECT_FALSE(LeerLimiteGuardado(QString()));

    // Typed with a point on an English workstation, stored with a comma.
    ParametroAnalitico p;
    // The lower limit is left empty on purpose: one limit is enough to pass the check.
    p.descripcion = QStringLiteral("glucosa");
    p.maximo = QStringLiteral("110.5");
    // An empty CareCheck means no objection, so "false" is the good outcome here and in the other
    // checks.
    ASSERT_FALSE(ComprobarParametro(p, en));
    const int id = GuardarParametro(*dm, p, en);
    const auto row = dm->rows(QStringLiteral("SELECT DescParam, VMin, VMax FROM OSA_ParamAnalisis WHERE IDParam = :p"),
                              {{QStringLiteral("p"), id}});
    // Read through plain SQL, so this sees the column itself: the cipher holds the comma form
    // although the limit was typed with a point.
    EXPECT_EQ(Descifrar(row.front().value(QStringLiteral("VMax")).toString()), QStringLiteral("110,5"));
    EXPECT_EQ(row.front().value(QStringLiteral("VMin")).toString(), QString()) << "an absent limit is the empty text";
    EXPECT_EQ(Descifrar(row.front().value(QStringLiteral("DescParam")).toString()), QStringLiteral("GLUCOSA"));
    // The same row is read under both formats, and each gets its own decimal sign. If
    // LeerParametro returned the stored comma to an English workstation, saving the dialog
    // unchanged would be refused as a bad number.
    EXPECT_EQ(LeerParametro(*dm, id, es)->maximo, QStringLiteral("110,5"));
    EXPECT_EQ(LeerParametro(*dm, id, en)->maximo, QStringLiteral("110.5")) << "shown as the workstation reads it back";

    // The rows also fix the order of the checks: description first, then that there is some limit
    // at all, then the lower limit and last the upper one. With "a" and "b" both wrong, only VMin
    // is named. An empty limit counts as absent, but a limit of one blank is a format error, while
    // a blank description counts as missing.
    struct Check {
        const char* desc;
        const char* min;
        const char* max;
        const char* key;
        const char* focus;
        const char* message;
    } checks[] = {
        {" ", "1", "2", "ERR_DESCRIPCION_OBLIGATORIO", "DescParam", "Descripcion es un campo obligatorio."},
        {"x", "", "", "ERR_OSA_LIMITE_OBLIGATORIO", "VMax", "Introducir algún limite al parámetro analítico"},
        {"x", "a", "b", "ERR_DATO_FORMATO", "VMin", "EL DATO A INTRODUCIR ES INCORRECTO: LIMITE INFERIOR"},
        {"x", "1", " ", "ERR_DATO_FORMATO", "VMax", "EL DATO A INTRODUCIR ES INCORRECTO: LIMITE SUPERIOR"},
        {"x", "4,0", "7,0.1", "ERR_DATO_FORMATO", "VMax", "EL DATO A INTRODUCIR ES INCORRECTO: LIMITE SUPERIOR"},
        {"x", "150.000", "450.000", "ERR_DATO_FORMATO", "VMin", "EL DATO A INTRODUCIR ES INCORRECTO: LIMITE INFERIOR"},
    };
    for (const Check& c : checks) {
        ParametroAnalitico q;
        q.descripcion = QLatin1String(c.desc);
        q.minimo = QLatin1String(c.min);
        q.maximo = QLatin1String(c.max);
        const CareCheck r = ComprobarParametro(q, es);
        // ASSERT and not EXPECT, because the lines after it look inside the result and need one to
        // be there.
        ASSERT_TRUE(r) << c.key;
        EXPECT_EQ(r->key, QLatin1String(c.key));
        EXPECT_EQ(r->focus, QLatin1String(c.focus));
        EXPECT_EQ(r->message(), QString::fromUtf8(c.message)) << "a refusal names its field";
    }
}

// Four results go in around an open diagnosis starting on 1 January 2024, and each tests one
// reason for a row to be shown or left out.
TEST_F(FollowUpStoresTest, ResultsLoader)
{
    ParametroAnalitico p;
    p.descripcion = QStringLiteral("colesterol");
    p.maximo = QStringLiteral("200");
    const int idParam = GuardarParametro(*dm, p, QLocale::c());
    const int idDiag = diagnostico(QStringLiteral("ZZ9.1"), QDate(2024, 1, 1));
    // Writes the row directly, so a result with a Null value can be stored as well.
    const auto result = [&](const QDate& d, const QVariant& v) {
        insert(QStringLiteral("OSA_Param_Paci_Result"),
               {{QStringLiteral("IDPaciente"), paciente},
                {QStringLiteral("IDParam"), idParam},
                {QStringLiteral("Fecha"), d},
                {QStringLiteral("Valor"), v}});
    };
    result(QDate(2023, 6, 1), 150.0); // before the diagnosis
    result(QDate(2024, 2, 1), 210.0);
    result(QDate(2024, 3, 1), QVariant()); // no value
    result(QDate(2099, 1, 1), 190.0); // future-dated: the diagnosis is open
    MemTable t;
    // The last argument fixes the reference date, so the outcome does not change with the day the
    // test is run. Two of the four rows remain: the one from 2023 is older than the diagnosis and
    // the one from March has no value.
    CargarResultadosParametros(*dm, paciente, idParam, idDiag, t, QDate(2024, 6, 1));
    ASSERT_EQ(t.rowCount(), 2);
    EXPECT_EQ(t.value(0, QStringLiteral("valor")).toDouble(), 190.0) << "newest first";
    EXPECT_EQ(t.value(1, QStringLiteral("valor")).toDouble(), 210.0);
    // Each result row carries the parameter's limits and description. They are stored as ciphers
    // and arrive here deciphered, the limits as numbers ready to compare with the value.
    EXPECT_EQ(t.value(1, QStringLiteral("Vmax")).toDouble(), 200.0);
    EXPECT_TRUE(t.value(1, QStringLiteral("Vmin")).isNull()) << "an empty limit loads as Null";
    EXPECT_EQ(t.value(1, QStringLiteral("DescParam")).toString(), QStringLiteral("COLESTEROL"));

    MemTable todos;
    // Without a diagnosis the 2023 result comes back, but the one with no value is still left out:
    // 3 rows of 4.
    CargarResultadosParametros(*dm, paciente, idParam, -1, todos, QDate(2024, 6, 1));
    EXPECT_EQ(todos.rowCount(), 3) << "diagnosis -1: every date";
}

// The history holds a copy of the treatment lines for each version. The loader follows one line
// through the versions and shows only the rows where something changed.
TEST_F(FollowUpStoresTest, TreatmentEvolution)
{
    addMedication(1000001, QStringLiteral("MEDA"), QStringLiteral(" 10 MG"));
    addMedication(1000002, QStringLiteral("MEDB"), QStringLiteral(" 20 MG"));
    // Writes one line of one version. A line that is not written for a version counts as removed
    // in it, which is how the deletions below are made. `Inicio` stays the same throughout, so it
    // never appears as a change.
    const auto version = [&](int v, const QDateTime& when, int line, int med, const char* dosis) {
        insert(QStringLiteral("SPDHIST"),
               {{QStringLiteral("Idversion"), v},
                {QStringLiteral("FechaActualizacion"), when},
                {QStringLiteral("Idpaciente"), paciente},
                {QStringLiteral("Id"), line},
                {QStringLiteral("Idmedicamento"), med},
                {QStringLiteral("Inicio"), QDate(2024, 1, 1)},
                {QStringLiteral("Dosis"), QLatin1String(dosis)},
                {QStringLiteral("DosisEtiqueta"), QLatin1String(dosis)},
                {QStringLiteral("SPDP"), 1},
                {QStringLiteral("IactTrat"), 1}});
    };
    version(1, QDateTime(QDate(2023, 12, 1), QTime(9, 0)), 5, 1000001, "1-0-0-0"); // before the diagnosis
    version(2, QDateTime(QDate(2024, 2, 1), QTime(9, 0)), 5, 1000001, "1-0-0-0");
    version(3, QDateTime(QDate(2024, 3, 1), QTime(9, 0)), 5, 1000001, "1-0-0-0"); // identical
    version(4, QDateTime(QDate(2024, 4, 1), QTime(9, 0)), 5, 1000002, "1-0-0-0"); // medication changed
    version(5, QDateTime(QDate(2024, 5, 1), QTime(9, 0)), 6, 1000001, "0-1-0-0"); // line 5 gone
    // The start lies between versions 1 and 2, so version 1 is out of range and version 2 becomes
    // the first row shown.
    const int idDiag = diagnostico(QStringLiteral("ZZ9.2"), QDate(2024, 1, 15)); // open

    MemTable t;
    CargarHistoricoTratamiento(*dm, 5, idDiag, t, QDate(2024, 6, 1));
    ASSERT_EQ(t.rowCount(), 3);
    EXPECT_EQ(t.value(0, QStringLiteral("IDVersion")).toInt(), 2);
    EXPECT_EQ(t.value(0, QStringLiteral("Causa")).toString(), QString()) << "the first row shown has no cause";
    EXPECT_EQ(t.value(0, QStringLiteral("DescMedi")).toString(), QStringLiteral("MEDA 10 MG"));
    EXPECT_EQ(t.value(1, QStringLiteral("IDVersion")).toInt(), 4);
    EXPECT_EQ(t.value(1, QStringLiteral("Causa")).toString(), QStringLiteral("CAMBIO MEDICAMENTO"));
    EXPECT_EQ(t.value(2, QStringLiteral("Causa")).toString(), QStringLiteral("BORRADO"));
    // The removal takes its date from version 5, the first without the line, and not from version
    // 4, the last that had it.
    EXPECT_EQ(t.value(2, QStringLiteral("FechaCambio")).toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(9, 0)));

    MemTable todo;
    // Without a diagnosis version 1 opens the list. Version 2 is now a repeat of it and drops out,
    // so the count stays at 3 with different rows in it.
    CargarHistoricoTratamiento(*dm, 5, -1, todo, QDate(2024, 6, 1));
    EXPECT_EQ(todo.rowCount(), 3) << "v1 shown, v2 and v3 identical to it, v4, BORRADO";
    EXPECT_EQ(todo.value(0, QStringLiteral("IDVersion")).toInt(), 1);

    // The usual stop: line 7 is saved unchanged with every version and then
    // missing from one. Its last version shows no change of its own, yet the
    // removal must show.
    version(2, QDateTime(QDate(2024, 2, 1), QTime(9, 0)), 7, 1000002, "0-0-1-0");
    version(3, QDateTime(QDate(2024, 3, 1), QTime(9, 0)), 7, 1000002, "0-0-1-0");
    version(4, QDateTime(QDate(2024, 4, 1), QTime(9, 0)), 7, 1000002, "0-0-1-0");
    MemTable parada;
    CargarHistoricoTratamiento(*dm, 7, idDiag, parada, QDate(2024, 6, 1));
    // Versions 3 and 4 repeat version 2 and are left out, which leaves the first row and the
    // removal. A loader that looked for a removal only after a row it shows would miss this one.
    ASSERT_EQ(parada.rowCount(), 2);
    EXPECT_EQ(parada.value(0, QStringLiteral("IDVersion")).toInt(), 2);
    EXPECT_EQ(parada.value(1, QStringLiteral("Causa")).toString(), QStringLiteral("BORRADO"));
    EXPECT_EQ(parada.value(1, QStringLiteral("FechaCambio")).toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
    // The removal row repeats the last dose the line had, since version 5 has none to offer.
    EXPECT_EQ(parada.value(1, QStringLiteral("Posologia")).toString(), QStringLiteral("0-0-1-0"));
}

// Each call breaks one rule and meets those checked before it, so the key returned shows which
// check answered. The confirmation function takes the place of the dialog's question.
TEST_F(FollowUpStoresTest, DiagnosisChecksInOrder)
{
    diagnostico(QStringLiteral("E11.9"), QDate(2024, 1, 1)); // open
    // Counts how often the check asks the user. Several cases differ only in whether a question
    // was put, which the returned value alone would not show.
    int preguntas = 0;
    const auto si = [&](const QString&) {
        ++preguntas;
        return true;
    };
    const auto no = [&](const QString&) {
        ++preguntas;
        return false;
    };
    // An id of 0 stands for a new diagnosis; any other id means an existing one is being edited.
    const auto d = [&](const QDate& ini, const QDate& fin, const char* cod, const char* desc, int id = 0) {
        Diagnostico x;
        x.idDiag = id;
        x.idPaciente = paciente;
        x.inicio = ini;
        x.fin = fin;
        x.codigo = QLatin1String(cod);
        x.descripcion = QLatin1String(desc);
        return x;
    };
    const QDate jan(2024, 1, 1), feb(2024, 2, 1);
    EXPECT_EQ(ComprobarDiagnostico(*dm, d({}, {}, "A", "B"), si)->key, QStringLiteral("ERR_OSA_FECINI_OBLIGATORIO"));
    EXPECT_EQ(ComprobarDiagnostico(*dm, d(feb, jan, "A", "B"), si)->key, QStringLiteral("ERR_OSA_FECINI_MAYOR_FECFIN"));
    // The end date is inclusive, so a diagnosis of a single day is valid.
    EXPECT_FALSE(ComprobarDiagnostico(*dm, d(feb, feb, "A", "B"), si)) << "an end equal to the start is accepted";
    EXPECT_EQ(ComprobarDiagnostico(*dm, d(feb, {}, "  ", "B"), si)->focus, QStringLiteral("CodDiag"));
    // Typed in lower case with blanks: the same code as the stored one.
    const CareCheck unico = ComprobarDiagnostico(*dm, d(jan, {}, " e11.9 ", "B"), si);
    ASSERT_TRUE(unico);
    // The same code with the same start date is refused outright. It is not a matter for the user
    // to confirm, which is why the counter must still be 0.
    EXPECT_EQ(unico->key, QStringLiteral("ERR_OSA_DIAGNOSTICO_UNICO"));
    EXPECT_EQ(preguntas, 0);
    // Another date while the first is open: asked only when creating.
    EXPECT_FALSE(ComprobarDiagnostico(*dm, d(feb, {}, "e11.9", "B"), si));
    // February differs from the stored start in January, so the code is no duplicate, but the
    // first E11.9 is still open and the user is asked once. Yes lets it through and no, in the
    // next call, refuses it.
    EXPECT_EQ(preguntas, 1);
    EXPECT_TRUE(ComprobarDiagnostico(*dm, d(feb, {}, "e11.9", "B"), no));
    EXPECT_EQ(preguntas, 2);
    // The second stored diagnosis serves as the one being edited. Changing its code to E11.9 would
    // raise the question if it were new; with its id set the answer function is not called.
    const int otro = diagnostico(QStringLiteral("I10"), feb);
    EXPECT_FALSE(ComprobarDiagnostico(*dm, d(feb, {}, "e11.9", "B", otro), no)) << "editing never asks";
    EXPECT_EQ(preguntas, 2);
    // The code X1 is new to the patient, so nothing is asked and the blank description is what
    // remains to be refused.
    EXPECT_EQ(ComprobarDiagnostico(*dm, d(QDate(2024, 3, 1), {}, "X1", " "), si)->focus, QStringLiteral("DescDiag"));

    // The edit above was only checked, not saved, so the record still has its own code, and its
    // description comes back as readable text.
    const auto stored = LeerDiagnostico(*dm, otro);
    EXPECT_EQ(stored->codigo, QStringLiteral("I10"));
    EXPECT_EQ(stored->descripcion, QStringLiteral("PRUEBA I10"));
}

// The records are filled in one field at a time, so each call returns the next refusal in the
// order the user would meet it.
TEST_F(FollowUpStoresTest, ProblemAndIncidentChecks)
{
    Prm p;
    p.idPaciente = paciente;
    p.inicio = QDate(2024, 1, 1);
    // "Otros" is a special case only in the languages where it is the list's own word for "other":
    // numbers 0 and 7 then demand an explanation. In language 1 it is a text like any other.
    p.texto = QStringLiteral("Otros");
    EXPECT_EQ(ComprobarPrm(p, 0)->key, QStringLiteral("ERR_OSA_COMENT_OBLIGATORIO")) << "Spanish";
    EXPECT_EQ(ComprobarPrm(p, 7)->key, QStringLiteral("ERR_OSA_COMENT_OBLIGATORIO")) << "Spanish of Chile";
    EXPECT_FALSE(ComprobarPrm(p, 1)) << "Portuguese: Otros needs no explanation";
    // An end date brings in a further rule: a closed problem must say what state it ended in.
    p.fin = QDate(2024, 1, 1);
    EXPECT_EQ(ComprobarPrm(p, 1)->key, QStringLiteral("ERR_OSA_ESTADO_OBLIGATORIO"));
    p.estado = 1;
    // With the state given, an empty problem text is still refused.
    p.texto.clear();
    EXPECT_EQ(ComprobarPrm(p, 1)->key, QStringLiteral("ERR_OSA_PRM_OBLIGATORIO"));

    addMedication(1000003, QStringLiteral("MEDC"), QStringLiteral("X"));
    Incidencia i;
    i.idPaciente = paciente;
    EXPECT_EQ(ComprobarIncidencia(*dm, i)->key, QStringLiteral("ERR_OSA_FECHA_INCI_OBLIGATORIO"));
    i.fecha = QDate(2024, 1, 1);
    EXPECT_EQ(ComprobarIncidencia(*dm, i)->key, QStringLiteral("ERR_OSA_INCI_MEDI_OBLIGATORIO"));
    // An id that is not in the catalogue gets the same refusal as no medicine at all. The check
    // has to look it up, which is why it takes the data module.
    i.idMedicamento = 9999999; // not in the catalogue
    EXPECT_EQ(ComprobarIncidencia(*dm, i)->key, QStringLiteral("ERR_OSA_INCI_MEDI_OBLIGATORIO"));
    i.idMedicamento = 1000003;
    EXPECT_EQ(ComprobarIncidencia(*dm, i)->key, QStringLiteral("ERR_OSA_INCI_TEXTO_OBLIGATORIO"));
    i.texto = QStringLiteral("mareo tras la toma");
    EXPECT_FALSE(ComprobarIncidencia(*dm, i));
    const int id = GuardarIncidencia(*dm, i);
    EXPECT_EQ(LeerIncidencia(*dm, id)->texto, QStringLiteral("mareo tras la toma"));
    // Incidents join the two catalogue texts with three blanks, while the lists of linked
    // medicines give "MEDA X" with one. The two forms are not interchangeable in a comparison.
    EXPECT_EQ(DescripcionMedicamentoIncidencia(*dm, 1000003), QStringLiteral("MEDC   X"));

    // The resource is checked before the diagnosis, so a record lacking both names the resource.
    UsoRecurso u;
    u.idPaciente = paciente;
    u.inicio = QDate(2024, 1, 1);
    EXPECT_EQ(ComprobarUsoRecurso(u)->key, QStringLiteral("ERR_OSA_RECURSO_OBLIGATORIO"));
    u.idRecurso = 1;
    EXPECT_EQ(ComprobarUsoRecurso(u)->key, QStringLiteral("ERR_OSA_DIAGNOSTICO_OBLIGATORIO"));
}

// A text kept enciphered reaches the database as cipher, where no control
// character shows: each dialog's check refuses one pasted into it, naming
// the field as the dialog captions it (never the column) and focusing it.
TEST_F(FollowUpStoresTest, AControlCharacterInAnEncipheredTextIsRefusedNamingItsField)
{
    addMedication(1000003, QStringLiteral("MEDC"), QStringLiteral("X"));
    // The two samples put the control character in different places: a NUL in the middle, where
    // handling as a C string would cut the text short, and a bell at the end.
    const QString nul = QStringLiteral("mareo") + QChar(0) + QStringLiteral("tras la toma");
    const QString bell = QStringLiteral("nota") + QChar(0x07);
    // This and the following helpers fill in everything else their check asks for, so the text
    // passed in is the only possible cause of a refusal. They check and do not save.
    const auto incidencia = [&](const QString& texto) {
        Incidencia i;
        i.idPaciente = paciente;
        i.fecha = QDate(2024, 1, 1);
        i.idMedicamento = 1000003;
        i.texto = texto;
        return ComprobarIncidencia(*dm, i);
    };
    const auto prm = [&](const QString& texto, const QString& explicacion, const QString& notas) {
        Prm p;
        p.idPaciente = paciente;
        p.inicio = QDate(2024, 1, 1);
        p.texto = texto;
        p.explicacion = explicacion;
        p.notas = notas;
        // Language 0 is used with a problem text other than "Otros", so leaving the explanation
        // empty is allowed.
        return ComprobarPrm(p, 0);
    };
    const auto intervencion = [&](const QString& texto, const QString& nota) {
        Intervencion i;
        i.fecha = QDate(2024, 1, 1);
        i.texto = texto;
        i.nota = nota;
        return ComprobarIntervencion(i);
    };
    const auto uso = [&](const QString& notas) {
        UsoRecurso u;
        u.idPaciente = paciente;
        u.inicio = QDate(2024, 1, 1);
        u.idRecurso = 1;
        u.idDiag = 1;
        u.codigo = QStringLiteral("E11");
        u.descripcion = QStringLiteral("DIABETES");
        u.notas = notas;
        return ComprobarUsoRecurso(u);
    };
    const auto encuesta = [&](const QString& notas) {
        Encuesta e;
        e.fecha = QDate(2024, 1, 1);
        // Every question gets an answer, which leaves the notes as the one thing to object to.
        for (int& r : e.respuestas)
            r = 1;
        e.notas = notas;
        return ComprobarEncuesta(e);
    };
    // Hides the fixture's helper of the same name inside this test: that one saves a diagnosis,
    // this one only checks it.
    const auto diagnostico = [&](const QString& descripcion, const QString& notas) {
        Diagnostico d;
        d.idPaciente = paciente;
        d.inicio = QDate(2024, 1, 1);
        d.codigo = QStringLiteral("Z99");
        d.descripcion = descripcion;
        d.notas = notas;
        // Z99 is not stored for the patient, so there is nothing to confirm and the question
        // function can be left empty.
        return ComprobarDiagnostico(*dm, d, {});
    };
    const auto parametro = [&](const QString& descripcion) {
        ParametroAnalitico p;
        p.descripcion = descripcion;
        p.maximo = QStringLiteral("110");
        return ComprobarParametro(p, QLocale::c());
    };
    // Both results are worked out while the table is built. `clean` is the same record with an
    // ordinary text in the same field; without it a refusal could come from some other missing
    // field.
    const struct {
        const char* what;
        CareCheck clean;
        CareCheck refused;
        const char* focus;
        const char* caption;
    } cases[] = {
        {"incident", incidencia(QStringLiteral("mareo")), incidencia(nul), "texto", "NOTAS"},
        {"problem", prm(QStringLiteral("P"), {}, {}), prm(bell, {}, {}), "TextoInci", "PRM"},
        {"problem's explanation", prm(QStringLiteral("P"), QStringLiteral("E"), {}), prm(QStringLiteral("P"), bell, {}),
         "Textoinci2", "EXPLICACION"},
        {"problem's notes", prm(QStringLiteral("P"), {}, QStringLiteral("N")), prm(QStringLiteral("P"), {}, nul),
         "Notas", "NOTAS"},
        {"intervention", intervencion(QStringLiteral("I"), {}), intervencion(bell, {}), "TextoResu", "INTERVENCION"},
        {"intervention's notes", intervencion(QStringLiteral("I"), QStringLiteral("N")),
         intervencion(QStringLiteral("I"), nul), "Notas", "NOTAS"},
        {"resource use", uso(QStringLiteral("N")), uso(bell), "Notas", "NOTAS"},
        {"survey", encuesta(QStringLiteral("N")), encuesta(nul), "Notas", "NOTAS"},
        {"diagnosis", diagnostico(QStringLiteral("D"), {}), diagnostico(bell, {}), "DescDiag", "DIAGNOSTICO CIE_10"},
        {"diagnosis' notes", diagnostico(QStringLiteral("D"), QStringLiteral("N")),
         diagnostico(QStringLiteral("D"), nul), "Notas", "NOTAS"},
        {"analytic parameter", parametro(QStringLiteral("GLUCOSA")), parametro(bell), "DescParam", "DESCRIPCION"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The text after << is evaluated only when the expectation fails, which is exactly when
        // `clean` holds a refusal to look into.
        EXPECT_FALSE(c.clean) << c.clean->message().toStdString();
        ASSERT_TRUE(c.refused);
        EXPECT_EQ(c.refused->focus, QLatin1String(c.focus));
        const QString message = c.refused->message();
        // The blank after the caption makes this match the whole caption and not just a longer
        // word that begins with it.
        EXPECT_TRUE(message.startsWith(QLatin1String(c.caption) + u' ')) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("CARACTER DE CONTROL"))) << message.toStdString();
        // A message with both a point and "OSA_" would be showing the user a table and column
        // name.
        EXPECT_FALSE(message.contains(u'.') && message.contains(QStringLiteral("OSA_"))) << message.toStdString();
    }
}

TEST_F(FollowUpStoresTest, DeletingADiagnosisTakesItsLineLinksAndKeepsItsParameterLinks)
{
    const int idDiag = diagnostico(QStringLiteral("ZZ9.3"), QDate(2024, 1, 1));
    insert(QStringLiteral("OSA_Diag_SPD"),
           {{QStringLiteral("IDDiag"), idDiag}, {QStringLiteral("IDSPD"), 5}, {QStringLiteral("IDVersion"), 1}});
    insert(QStringLiteral("OSA_Diag_Param"), {{QStringLiteral("IDDiag"), idDiag}, {QStringLiteral("IDParam"), 3}});

    refuse(QStringLiteral("OSA_Diagnosticos"), QStringLiteral("DELETE"));
    // The trigger stops the deletion of the diagnosis itself. The line link must survive that
    // failure, so both deletions have to be in one transaction.
    EXPECT_THROW(BorrarDiagnostico(*dm, idDiag), DatabaseError);
    EXPECT_EQ(count(QStringLiteral("OSA_Diag_SPD")), 1) << "the links stay with the diagnosis that could not go";
    runQuery(dm->mainDb(), QStringLiteral("DROP TRIGGER refuse_OSA_Diagnosticos_DELETE"));

    BorrarDiagnostico(*dm, idDiag);
    EXPECT_EQ(count(QStringLiteral("OSA_Diagnosticos")), 0);
    EXPECT_EQ(count(QStringLiteral("OSA_Diag_SPD")), 0);
    // The parameter link stays behind on purpose, and UsosParametro goes on counting it, so the
    // parameter still appears as used after its diagnosis is gone.
    EXPECT_EQ(count(QStringLiteral("OSA_Diag_Param")), 1);
    EXPECT_EQ(UsosParametro(*dm, 3), 1) << "a deleted diagnosis's parameter link still counts";
}

TEST_F(FollowUpStoresTest, ALineLinkedTwiceGivesOneLinkAtItsVersion)
{
    addMedication(1000001, QStringLiteral("MEDA"), QStringLiteral("X"));
    // Linking needs a real treatment line, because it also records a version of the patient's
    // treatment in SPDHIST for the link to point to.
    const int idSPD = int(insert(QStringLiteral("SPD"),
                                 {{QStringLiteral("idPaciente"), paciente},
                                  {QStringLiteral("idMedicamento"), 1000001},
                                  {QStringLiteral("Inicio"), QDate(2024, 1, 1)},
                                  {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0")},
                                  {QStringLiteral("IactTrat"), 1}}));
    const int idDiag = diagnostico(QStringLiteral("ZZ9.4"), QDate(2024, 1, 1));

    refuse(QStringLiteral("OSA_Diag_SPD"), QStringLiteral("INSERT"));
    EXPECT_THROW(VincularLineaDiagnostico(*dm, idDiag, idSPD, paciente), DatabaseError);
    // A history version left here would have no link to account for it, so the two writes must
    // stand or fall together.
    EXPECT_EQ(count(QStringLiteral("SPDHIST")), 0) << "the history version goes with the link that failed";
    runQuery(dm->mainDb(), QStringLiteral("DROP TRIGGER refuse_OSA_Diag_SPD_INSERT"));

    EXPECT_TRUE(VincularLineaDiagnostico(*dm, idDiag, idSPD, paciente));
    // The second call returns false and not an error: the link is already there and nothing is
    // added.
    EXPECT_FALSE(VincularLineaDiagnostico(*dm, idDiag, idSPD, paciente));
    const MemTable links = MedicamentosDiagnostico(*dm, idDiag);
    ASSERT_EQ(links.rowCount(), 1);
    // The failed attempt used up no version number: the first link that succeeds refers to version
    // 1.
    EXPECT_EQ(links.value(0, QStringLiteral("IDVersion")).toInt(), 1);
    EXPECT_EQ(links.value(0, QStringLiteral("DescMedi")).toString(), QStringLiteral("MEDA X"));
    // The same link seen from the line's side, as the diagnoses it belongs to.
    const MemTable deLinea = DiagnosticosDeLinea(*dm, idSPD);
    ASSERT_EQ(deLinea.rowCount(), 1);
    EXPECT_EQ(deLinea.value(0, QStringLiteral("CodDiag")).toString(), QStringLiteral("ZZ9.4"));
    EXPECT_FALSE(VincularParametroDiagnostico(*dm, idDiag, 0)) << "no link to parameter 0";
}

TEST_F(FollowUpStoresTest, TheSignatureBindsTheSurvey)
{
    ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
    Encuesta e;
    e.idPaciente = paciente;
    e.fecha = QDate(2024, 5, 6);
    // The answers 0,1,0,0 are the one set that gives result 1, which is what the stored Result and
    // the text "Adherente" are compared with further down.
    e.respuestas[0] = 0;
    e.respuestas[1] = 1;
    e.respuestas[2] = 0;
    e.respuestas[3] = 0;
    e.notas = QStringLiteral("bien informado");
    EXPECT_FALSE(ComprobarEncuesta(e));
    QImage trazo(200, 80, QImage::Format_ARGB32);
    trazo.fill(Qt::white);
    // The painter is a temporary that ends with this statement, so drawing on the image is
    // finished before the image is used for the signature.
    QPainter(&trazo).drawLine(10, 10, 190, 70);
    // The signature is made over the survey's record as it stands now, so the answers and the
    // other fields must be set before this call. Changing an answer afterwards makes the signature
    // unfit for saving.
    e.firma = signRecord(RegistroFirmaEncuesta(e),
                         {QStringLiteral("PACIENTE PRUEBA"), QStringLiteral("Firma Encuesta"), {}, {}, trazo});
    ASSERT_FALSE(e.firma.isEmpty());

    // The save is stopped at its UPDATE, so a row already inserted must be taken back. An unsigned
    // row left behind would look like a survey nobody signed.
    refuse(QStringLiteral("OSA_Encuesta"), QStringLiteral("UPDATE"));
    EXPECT_THROW(GuardarEncuesta(*dm, e), DatabaseError);
    EXPECT_EQ(count(QStringLiteral("OSA_Encuesta")), 0) << "no survey is left without its signature";
    runQuery(dm->mainDb(), QStringLiteral("DROP TRIGGER refuse_OSA_Encuesta_UPDATE"));

    Encuesta otraRespuesta = e;
    otraRespuesta.respuestas[3] = 1; // signed over other answers
    // Saving compares the signature with the answers it came with and throws before anything
    // remains in the table.
    EXPECT_THROW(GuardarEncuesta(*dm, otraRespuesta), std::runtime_error);
    EXPECT_EQ(count(QStringLiteral("OSA_Encuesta")), 0);

    const int id = GuardarEncuesta(*dm, e);
    const auto stored = LeerEncuesta(*dm, id);
    ASSERT_TRUE(stored);
    // The test never sets a result: saving works it out from the answers.
    EXPECT_EQ(
        rowValue(dm->rows(QStringLiteral("SELECT Result FROM OSA_Encuesta")).front(), QStringLiteral("Result")).toInt(),
        1);
    SignatureCheck ok = VerificarFirmaEncuesta(*stored);
    EXPECT_TRUE(ok.present);
    EXPECT_FALSE(ok.manipulada);

    // The same signature on another survey of the same answers.
    Encuesta copia = e;
    // Saved without a signature so that the write is accepted; the signature of the first survey
    // is then put into the row by SQL, past the check in GuardarEncuesta.
    copia.firma.clear();
    const int otra = GuardarEncuesta(*dm, copia);
    runQuery(dm->mainDb(), QStringLiteral("UPDATE OSA_Encuesta SET Firma = :f WHERE IDEncuesta = :e"),
             {{QStringLiteral("f"), stored->firma}, {QStringLiteral("e"), otra}});
    // The answers are the same, so only the identity of the survey tells the two apart. The
    // signature must therefore cover that as well, or it could be moved from one survey to
    // another.
    EXPECT_TRUE(VerificarFirmaEncuesta(*LeerEncuesta(*dm, otra)).manipulada);

    EXPECT_FALSE(BorrarEncuesta(*dm, id)) << "a signed survey stays";
    // The copy has no signature, so this one may be deleted.
    EXPECT_TRUE(BorrarEncuesta(*dm, GuardarEncuesta(*dm, copia)));
    EXPECT_EQ(EncuestasPaciente(*dm, paciente).value(0, QStringLiteral("LResultado")).toString(),
              QStringLiteral("Adherente"));
    FreePreferences();
}

TEST_F(FollowUpStoresTest, AProblemFromAnInteraction)
{
    addMedication(1000001, QStringLiteral("MEDA"), QStringLiteral("X"));
    addMedication(1000002, QStringLiteral("MEDB"), QStringLiteral("Y"));
    addMedication(1000003, QStringLiteral("MEDC"), QStringLiteral("Z"));
    // The shared code is what makes the two patients related, and it lets a problem refer to a
    // line that belongs to the other one.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET CodRelPaci = 'R1' WHERE idPaciente = :p"),
             {{QStringLiteral("p"), paciente}});
    const int pariente = addPatient(QStringLiteral("PARIENTE"), {{QStringLiteral("CodRelPaci"), QStringLiteral("R1")}});
    const int propia = int(insert(QStringLiteral("SPD"),
                                  {{QStringLiteral("idPaciente"), paciente},
                                   {QStringLiteral("idMedicamento"), 1000001},
                                   {QStringLiteral("IactTrat"), 1},
                                   {QStringLiteral("Inicio"), QDate(2024, 1, 1)}}));
    const int ajena = int(insert(QStringLiteral("SPD"),
                                 {{QStringLiteral("idPaciente"), pariente},
                                  {QStringLiteral("idMedicamento"), 1000002},
                                  {QStringLiteral("IactTrat"), 1},
                                  {QStringLiteral("Inicio"), QDate(2024, 1, 1)}}));
    // The medicines arrive as ids separated by semicolons. 1000001 comes twice to show that a
    // repeat neither stops the rest nor adds a second link, so four ids give three rows.
    const int idPrm = NuevoPrmDesde(*dm, paciente, QStringLiteral("1000001;1000001;1000002;1000003"),
                                    QDate(2024, 5, 1));
    const MemTable t = MedicamentosDiagnosticosPrm(*dm, idPrm);
    ASSERT_EQ(t.rowCount(), 3) << "a repeated id is skipped and the others still linked";
    // The patient's own active line is found for the first medicine and the relative's for the
    // second. The third has no line anywhere and is linked with 0, so the problem still names it.
    EXPECT_EQ(t.value(0, QStringLiteral("IDSPD")).toInt(), propia);
    EXPECT_EQ(t.value(1, QStringLiteral("IDSPD")).toInt(), ajena) << "a related patient's line";
    EXPECT_EQ(t.value(2, QStringLiteral("IDSPD")).toInt(), 0) << "no active line";
    const auto p = LeerPrm(*dm, idPrm);
    EXPECT_EQ(p->inicio, QDate(2024, 5, 1));
    // No state has been chosen yet and the text is empty: the problem is a draft with its
    // medicines and date, left for the user to complete.
    EXPECT_EQ(p->estado, -1);
    EXPECT_TRUE(p->texto.isEmpty());
    EXPECT_FALSE(VincularMedicamentoPrm(*dm, idPrm, 1000002, ajena, paciente)) << "a medicine once per problem";

    // The intervention is checked for its date first and for its text second.
    Intervencion i;
    i.idPrm = idPrm;
    EXPECT_EQ(ComprobarIntervencion(i)->key, QStringLiteral("ERR_OSA_FECHA_INTER_OBLIGATORIO"));
    i.fecha = QDate(2024, 5, 2);
    EXPECT_EQ(ComprobarIntervencion(i)->key, QStringLiteral("ERR_OSA_INTER_OBLIGATORIO"));
    i.texto = QStringLiteral("Enviar al médico");
    const int idInter = GuardarIntervencion(*dm, i);
    EXPECT_EQ(IntervencionesPrm(*dm, idPrm).value(0, QStringLiteral("TextoResu")).toString(),
              QStringLiteral("Enviar al médico"));
    // Interventions can be deleted (with the question, in the editor).
    BorrarIntervencion(*dm, idInter);
    EXPECT_EQ(IntervencionesPrm(*dm, idPrm).rowCount(), 0);
}

TEST_F(FollowUpStoresTest, MasterListsAreSeededAndAnOldResourceTableRebuilt)
{
    // An older file: the resource description as a 255-character text.
    QSqlDatabase db = dm->mainDb();
    // The table is replaced by its old form, with a length check on the column, so that the next
    // call has to rebuild it as well as fill it.
    runQuery(db, QStringLiteral("DROP TABLE OSA_RECURSOMEDICO"));
    runQuery(db,
             QStringLiteral("CREATE TABLE \"OSA_RECURSOMEDICO\" (\"IDRecurso\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                            "\"DescRecurso\" TEXT(255) CHECK (length(\"DescRecurso\") <= 255))"));
    // Creates what is missing and fills the lists, and must cope with being called again on a
    // database that is already in order.
    AsegurarMaestrosSeguimiento(*dm);
    const QList<TCodigos> recursos = CargarRecursosSanitarios(*dm);
    ASSERT_FALSE(recursos.isEmpty());
    EXPECT_EQ(recursos.last().DESCRIPCION, QStringLiteral("Otros"));
    const QString larga(40, u'x');
    EXPECT_GT(Cifrar(larga).size(), 255) << "why the column must be a memo";
    // The old column's length check would refuse this row, so the insert succeeds only if the
    // table really was rebuilt.
    insert(QStringLiteral("OSA_RECURSOMEDICO"), {{QStringLiteral("DescRecurso"), Cifrar(larga)}});
    EXPECT_TRUE(TextosMaestros(*dm, 1).contains(QStringLiteral("Otros")));
    EXPECT_FALSE(TextosMaestros(*dm, 2).isEmpty());
    const int antes = count(QStringLiteral("OSA_PRM_TMAESTRA"));
    AsegurarMaestrosSeguimiento(*dm);
    EXPECT_EQ(count(QStringLiteral("OSA_PRM_TMAESTRA")), antes) << "seeded once";
}

TEST_F(FollowUpStoresTest, Cie10SearchAndImport)
{
    QSqlDatabase db = dm->cie10Db();
    EXPECT_EQ(ContarCie10(db), 0) << "no list is shipped";
    // One file mixes tabs and semicolons, both kinds of line ending and an empty line. The empty
    // line is skipped, which leaves four entries.
    const QByteArray buena = QByteArrayLiteral(
        "ZZ9.1\tPRUEBA UNO\r\nZZ45.0;PRUEBA CON 45\n\nYY1.45\tPRUEBA D'ALGO 100%\nYY_2\tPRUEBA GUION\n");
    const Cie10Importacion r = ImportarCie10(db, buena);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.filas, 4);
    // Returns just the codes, in the order the search gives them, so order is part of what is
    // compared.
    const auto codigos = [&](Cie10Campo c, const QString& f) {
        QStringList out;
        for (const Cie10Fila& x : BuscarCie10(db, c, f))
            out << x.codigo;
        return out;
    };
    // The text is found anywhere in the code, not only at its start. ZZ45.0 comes first in the
    // file but last here, so the result is sorted by code.
    EXPECT_EQ(codigos(Cie10Campo::Codigo, QStringLiteral("45")),
              (QStringList{QStringLiteral("YY1.45"), QStringLiteral("ZZ45.0")}));
    // The apostrophe must reach the query as data, since it would otherwise end an SQL string.
    // Lower case also finds the capitals of the list.
    EXPECT_EQ(codigos(Cie10Campo::Descripcion, QStringLiteral("d'a")), QStringList{QStringLiteral("YY1.45")});
    EXPECT_EQ(codigos(Cie10Campo::Descripcion, QStringLiteral("100%")), QStringList{QStringLiteral("YY1.45")});
    // As a LIKE wildcard the underscore would match any character and return all four codes.
    EXPECT_EQ(codigos(Cie10Campo::Codigo, QStringLiteral("_")), QStringList{QStringLiteral("YY_2")})
        << "_ taken literally";
    EXPECT_EQ(codigos(Cie10Campo::Codigo, QString()).size(), 4);

    // In order: a missing code, a code repeated in another letter case, a code of 31 characters,
    // the byte 81, which is neither valid UTF-8 nor assigned in Windows-1252, and a line without a
    // separator. `line` is the line at fault, counted from 1.
    struct Bad {
        QByteArray file;
        int line;
    } bad[] = {
        {QByteArrayLiteral("A1\tUNO\n\tSIN CODIGO\n"), 2},
        {QByteArrayLiteral("A1\tUNO\na1;OTRO\n"), 2},
        {QByteArray("A1\tUNO\n") + QByteArray(31, 'C') + "\tLARGO\n", 2},
        {QByteArrayLiteral("A1\tUNO\nA2\tMAL\x81\n"), 2},
        {QByteArrayLiteral("A1 UNO\n"), 1},
    };
    for (const Bad& b : bad) {
        const Cie10Importacion x = ImportarCie10(db, b.file);
        EXPECT_FALSE(x.ok);
        EXPECT_EQ(x.linea, b.line) << x.error.toStdString();
        // Most of these files begin with a good line, so this also shows that an import is not
        // carried out in part.
        EXPECT_EQ(ContarCie10(db), 4) << "the list is unchanged";
    }
    // Windows-1252 accepted.
    refuse(QStringLiteral("CIE10_FINALES"), QStringLiteral("INSERT"), db);
    // The file itself is good this time and only the write fails. Since an import replaces the
    // list, the old entries must come back with the rollback.
    EXPECT_THROW(ImportarCie10(db, QByteArrayLiteral("B1\tDIABETES TIPO \xc1\n")), DatabaseError);
    EXPECT_EQ(ContarCie10(db), 4) << "a failed write leaves the list as it was";
    runQuery(db, QStringLiteral("DROP TRIGGER refuse_CIE10_FINALES_INSERT"));
    // The byte C1 is not valid UTF-8 here and is read as the Windows-1252 letter Á.
    ASSERT_TRUE(ImportarCie10(db, QByteArrayLiteral("B1\tDIABETES TIPO \xc1\n")).ok);
    EXPECT_EQ(BuscarCie10(db, Cie10Campo::Codigo, QStringLiteral("B1")).front().descripcion,
              QStringLiteral("DIABETES TIPO Á"));
}

TEST_F(FollowUpStoresTest, Cie10ListsAsSpreadsheetsWriteThem)
{
    QSqlDatabase db = dm->cie10Db();
    // The three files hold the same two codes. The first has separators inside quotes, the second
    // doubled quotes and a column that is not used, and the third a quoted text that runs over a
    // line break, in Windows-1252.
    struct Good {
        const char* what;
        QByteArray file;
        bool header;
    } good[] = {
        {"quoted, ';', a header",
         QByteArrayLiteral(
             "\"Código\";\"Descripción\"\r\n\"E11.9\";\"Diabetes mellitus tipo 2; sin complicaciones\"\r\n"
             "\"I10\";\"Hipertensión esencial (primaria)\"\r\n"),
         true},
        {"comma-separated, quotes doubled, a third column",
         QByteArrayLiteral("CODIGO,DESCRIPCION,CAPITULO\nE11.9,\"Diabetes mellitus tipo 2, sin complicaciones\",4\n"
                           "I10,\"Hipertensión \"\"esencial\"\" (primaria)\",9\n"),
         true},
        {"tabs, no header", QByteArrayLiteral("E11.9\tDiabetes mellitus tipo 2\nI10\t\"Hipertensi\xf3n\nesencial\"\n"),
         false},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.what);
        const Cie10Importacion r = ImportarCie10(db, g.file);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        // Two rows in every case: the header is not counted, a separator inside quotes does not
        // split a field, and the line break inside quotes does not start a new entry.
        EXPECT_EQ(r.filas, 2);
        EXPECT_EQ(r.cabecera, g.header);
        const std::vector<Cie10Fila> todas = BuscarCie10(db, Cie10Campo::Codigo, QString());
        ASSERT_EQ(todas.size(), 2u);
        EXPECT_EQ(todas[0].codigo, QStringLiteral("E11.9")) << "no quotes in the codes";
        EXPECT_EQ(todas[1].codigo, QStringLiteral("I10"));
        // Only the start is compared, because the rest differs between the files. The accent shows
        // that UTF-8 and Windows-1252 were both decoded properly.
        EXPECT_TRUE(todas[1].descripcion.startsWith(QString::fromUtf8("Hipertensión")))
            << todas[1].descripcion.toStdString();
    }
    EXPECT_EQ(BuscarCie10(db, Cie10Campo::Descripcion, QStringLiteral("sin complicaciones")).size(), 0u)
        << "the last file replaced the list";

    // Accents and letter case do not matter to the search.
    ASSERT_TRUE(ImportarCie10(db, good[0].file).ok);
    // The stored text has an accent and mixed case. Both sides must be reduced to the same form,
    // or the second and third spellings would find nothing.
    for (const char* typed : {"HIPERTENSIÓN", "hipertension", "HIPERTENSION ESENCIAL"}) {
        const std::vector<Cie10Fila> found = BuscarCie10(db, Cie10Campo::Descripcion, QString::fromUtf8(typed));
        ASSERT_EQ(found.size(), 1u) << typed;
        EXPECT_EQ(found.front().codigo, QStringLiteral("I10"));
    }

    // The picker marks what was found in the text as written.
    const struct {
        const char* texto;
        const char* buscado;
        // Positions refer to the text as written and not to the form used for searching. In
        // "Hipertensión esencial" the match for "sión es" starts at 8 and takes 7 characters. -1
        // means nothing to mark, which is also the answer to an empty search.
        qsizetype desde, largo;
    } marcas[] = {
        {"Hipertensión esencial", "HIPERTENSION", 0, 12},
        {"Hipertensión esencial", "sión es", 8, 7},
        {"Diabetes", "hipertension", -1, 0},
        {"Diabetes", "", -1, 0},
    };
    for (const auto& m : marcas) {
        const auto [desde, largo] = CoincidenciaCie10(QString::fromUtf8(m.texto), QString::fromUtf8(m.buscado));
        EXPECT_EQ(desde, m.desde) << m.buscado;
        // The length only matters when something was found.
        if (desde >= 0)
            EXPECT_EQ(largo, m.largo) << m.buscado;
    }

    // Every line that cannot be read is named; the list stays as it was.
    const Cie10Importacion mal = ImportarCie10(
        db, QByteArrayLiteral("Codigo;Descripcion\nE11.9;Diabetes\n;Sin codigo\nI10;\"Hipertension\nE11.9;Otra vez\n"));
    EXPECT_FALSE(mal.ok);
    std::vector<int> lineas;
    for (const Cie10LineaMal& m : mal.lineasMal)
        lineas.push_back(m.linea);
    EXPECT_EQ(lineas, (std::vector<int>{3, 4})) << "an unclosed quote takes the rest of the file";
    // `linea` gives the first of the bad lines, while `lineasMal` holds them all.
    EXPECT_EQ(mal.linea, 3);
    // The two entries are those of the file imported again before the accent searches.
    EXPECT_EQ(ContarCie10(db), 2);
}

} // namespace
} // namespace qorv::test
