// The care home's list against the pharmacy's category: the review rows,
// one patient's field comparison, the validation (bound values with quotes
// and SQL text, only that patient, an id already taken, a record in step, a
// service that does not take the mark) and the comment history.
#include "data/LoadSaveTestSupport.h"

#include "loading/carehome/CareHomeReview.h"

namespace qorv::test {
namespace {

// Compares and validates patients of the test database against a care home list held in memory. A
// test creates pharmacy patients with local(), fills home with resident() records, and passes
// directory() to the function it checks, which reaches the care home only through the two
// callbacks there. Both callbacks work on the fixture's own members, so home and serviceTakes can
// change between calls, while sent gathers what was sent back.
class CareHomeReviewTest : public LoadSaveTest {
protected:
    CareHomeDirectory directory()
    {
        CareHomeDirectory d;
        // A negative pac asks for the whole category; otherwise only that patient's record is
        // returned, and an unknown id gives an empty list.
        d.read = [this](int cat, int pac) {
            QList<CareHomePatient> out;
            for (const CareHomePatient& h : home)
                if (h.idCategoria == cat && (pac < 0 || h.idPaciente == pac))
                    out << h;
            return out;
        };
        // The call is noted before the answer is given, so a message the service refuses is still
        // found in sent, as "patient/category:text".
        d.send = [this](int pac, int cat, const QString& text) {
            sent << QStringLiteral("%1/%2:%3").arg(pac).arg(cat).arg(text);
            return serviceTakes;
        };
        return d;
    }
    // The defaults here mirror those of local(): same DNI, telephone, email, birth date and
    // category 5. A pair made with the same name therefore differs only in what a test changes on
    // purpose.
    CareHomePatient resident(int id, int syncOK, const QString& nombre, const QString& tel = QStringLiteral("600"))
    {
        CareHomePatient h;
        h.idPaciente = id;
        h.idCategoria = 5;
        h.nombre = nombre;
        h.dni = QStringLiteral("1X");
        h.numeroTelefono = tel;
        h.email = QStringLiteral("a@b");
        h.fechaNacimiento = QDateTime(QDate(1940, 1, 2), QTime(0, 0));
        h.syncOK = syncOK;
        h.comentarios = QStringLiteral("c1");
        return h;
    }
    // Returns the id the patient was saved under, which tests hand to resident() to tie the two
    // records together.
    int local(const QString& nombre, const QString& tel = QStringLiteral("600"))
    {
        return paciente({{QStringLiteral("refPaciente"), nombre},
                         {QStringLiteral("CodCategoria"), 5},
                         {QStringLiteral("Nombre"), nombre},
                         {QStringLiteral("DNI"), QStringLiteral("1X")},
                         {QStringLiteral("Telefono"), tel},
                         {QStringLiteral("Email"), QStringLiteral("a@b")},
                         {QStringLiteral("FechaNacimiento"), QDate(1940, 1, 2)}});
    }
    QString nombreDe(int id)
    {
        return dm
            ->fgleerdato(QStringLiteral("SELECT Nombre FROM Paciente WHERE idPaciente = :p"),
                         {{QStringLiteral("p"), id}})
            .toString();
    }

    QList<CareHomePatient> home;
    QStringList sent;
    bool serviceTakes = true;
};

TEST_F(CareHomeReviewTest, TheReviewListsWhatIsNotInStep)
{
    const int enStep = local(QStringLiteral("EN PASO"));
    const int cambio = local(QStringLiteral("CAMBIO"));
    const int soloFarmacia = local(QStringLiteral("SOLO FARMACIA"));
    // SOLO FARMACIA is left out of this list on purpose: its row must come from the pharmacy's
    // side alone.
    home = {resident(enStep, 1, QStringLiteral("EN PASO")), resident(cambio, 0, QStringLiteral("CAMBIO NUEVO")),
            resident(9000, 2, QStringLiteral("SOLO RESIDENCIA"))};
    const CareHomeDirectory d = directory();
    QStringList rows;
    // Ids given by the database are not known beforehand, so the text holds 0 for 9000 and 1 for
    // any other row.
    for (const CareHomeReviewRow& r : CompararPacientes(*dm, d, 5))
        rows << QStringLiteral("%1:%2=%3").arg(r.nombre).arg(r.idPaciente == 9000 ? 0 : 1).arg(r.syncOK);
    // EN PASO, with syncOK 1, gives no row. CAMBIO appears under the pharmacy's name, not the care
    // home's CAMBIO NUEVO, and the patient missing from the care home comes last with 3.
    EXPECT_EQ(rows, (QStringList{"CAMBIO:1=0", "SOLO RESIDENCIA:0=2", "SOLO FARMACIA:1=3"}));
    Q_UNUSED(soloFarmacia);
}

TEST_F(CareHomeReviewTest, TheComparisonShowsTheFieldsThatDiffer)
{
    const int id = local(QStringLiteral("ANA"), QStringLiteral("600"));
    // Only the telephone differs, so one field is expected: antes is the pharmacy's value, ahora
    // the care home's.
    home = {resident(id, 0, QStringLiteral("ANA"), QStringLiteral("611"))};
    const CareHomeComparison c = ComparacionPaciente(*dm, directory(), id, 5);
    ASSERT_EQ(c.campos.size(), 1);
    EXPECT_EQ(c.campos[0].campo, QStringLiteral("Telefono"));
    EXPECT_EQ(c.campos[0].antes, QStringLiteral("600"));
    EXPECT_EQ(c.campos[0].ahora, QStringLiteral("611"));
    EXPECT_EQ(c.comentarios, QStringLiteral("c1"));
    // Known to the care home only: five fields without a local value.
    home = {resident(9001, 2, QStringLiteral("NUEVO"))};
    const CareHomeComparison n = ComparacionPaciente(*dm, directory(), 9001, 5);
    ASSERT_EQ(n.campos.size(), 5);
    EXPECT_TRUE(
        std::all_of(n.campos.begin(), n.campos.end(), [](const CareHomeField& f) { return f.antes.isEmpty(); }));
}

TEST_F(CareHomeReviewTest, ValidationWritesOutsideValuesAsTheyStandAndOnlyForThatPatient)
{
    const int id = local(QStringLiteral("ANA"));
    const int otro = local(QStringLiteral("OTRO"));
    // Pasted into a statement, the quote would end the text and the DELETE would run; stored as a
    // bound value, it is just an odd name. Reading back both patients shows that neither happened
    // to them.
    const QString raro = QStringLiteral("O\"Brien'); DELETE FROM Paciente; --");
    home = {resident(id, 0, raro)};
    const CareHomeValidation v = ValidarPacienteResidencia(*dm, directory(), id, 5);
    EXPECT_TRUE(v.ok);
    EXPECT_EQ(v.message, QStringLiteral("VALIDADO CORRECTAMENTE"));
    EXPECT_EQ(nombreDe(id), raro);
    EXPECT_EQ(nombreDe(otro), QStringLiteral("OTRO"));
    // One message in all, so the other patient was not marked as validated.
    EXPECT_EQ(sent, QStringList{QStringLiteral("%1/5:VALIDADO").arg(id)});

    // A patient compared in another category is not touched.
    home = {resident(otro, 0, QStringLiteral("CAMBIADO"))};
    // The directory does return this record for category 6, but local() saved the patient under 5,
    // so the validation has to refuse it.
    home[0].idCategoria = 6;
    EXPECT_FALSE(ValidarPacienteResidencia(*dm, directory(), otro, 6).ok);
    EXPECT_EQ(nombreDe(otro), QStringLiteral("OTRO"));
}

TEST_F(CareHomeReviewTest, ValidationRefusesWhatItCannotKeep)
{
    const int id = local(QStringLiteral("ANA"));
    const int before = count(QStringLiteral("Paciente"));
    // takes is the service's answer for the case, ok the result expected of the validation.
    struct Case {
        CareHomePatient record;
        bool takes;
        bool ok;
    } cases[] = {
        {resident(id, 2, QStringLiteral("DUPLICADO")), true, false}, // the id is taken
        {resident(id, 1, QStringLiteral("EN PASO")), true, false}, // in step already
        {resident(id, 0, QStringLiteral("")), true, false}, // a record without a name
        {resident(id, 0, QStringLiteral("NO MARCADO")), false, false}, // the service did not take it
        {resident(9100, 2, QStringLiteral("NUEVA")), true, true},
    };
    // The cases share one database and are not undone between turns, so the checks after the loop
    // cover the effect of all five together.
    for (const Case& c : cases) {
        home = {c.record};
        serviceTakes = c.takes;
        const CareHomeValidation v = ValidarPacienteResidencia(*dm, directory(), c.record.idPaciente, 5);
        EXPECT_EQ(v.ok, c.ok) << c.record.nombre.toStdString();
        if (!c.ok)
            EXPECT_NE(v.message, QStringLiteral("VALIDADO CORRECTAMENTE"));
    }
    // Still the first name: none of the four refusals wrote theirs, not even NO MARCADO, where
    // only the service's answer was negative.
    EXPECT_EQ(nombreDe(id), QStringLiteral("ANA"));
    // The one new row is 9100; DUPLICADO, whose id was already taken, added none.
    EXPECT_EQ(count(QStringLiteral("Paciente")), before + 1);
    // A patient brought in from the care home gets its id as its reference too.
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT refPaciente FROM Paciente WHERE idPaciente = 9100")).toString(),
              QStringLiteral("9100"));
}

TEST(CareHomeComments, OnlyTheLastAddedCommentIsKeptAndTheHistoryReads)
{
    const QDateTime when(QDate(2026, 3, 2), QTime(9, 5));
    const QString history = QStringLiteral("[01/03/2026 10:00,ana]primero");
    // The result is dropped on purpose: history itself stays as it was, so the next call starts
    // again from "primero" and "uno" is not carried along.
    AnadirComentario(history, QStringLiteral("uno"), QStringLiteral("luis"), when);
    const QString pending = AnadirComentario(history, QStringLiteral("dos"), QStringLiteral("luis"), when);
    // Entries are joined with a semicolon, each with its date and user in brackets before the
    // text.
    EXPECT_EQ(pending, QStringLiteral("[01/03/2026 10:00,ana]primero;[02/03/2026 09:05,luis]dos"));
    EXPECT_EQ(FormatearTexto(pending),
              QStringLiteral("01/03/2026 10:00,ana\n     primero\n\n02/03/2026 09:05,luis\n     dos"));
    // Neither the date nor the comment "x" holds a u, so the count is the length of the user name
    // kept: 31 letters are cut to 30.
    EXPECT_EQ(AnadirComentario(QString(), QStringLiteral("x"), QString(31, u'u'), when).count(u'u'), 30);
}

} // namespace
} // namespace qorv::test
