// Validation on loads saved by the load save routine, on the real schema:
// what the launch writes (together or not at all), who may validate, the
// signature bound to its load, the header's delivery date and blister
// number, and the signatures read back.
#include "base/ProgramFolder.h"
#include "care/Signatures.h"
#include "data/LoadSaveTestSupport.h"
#include "data/Records.h"
#include "labels/LabelDispatch.h"
#include "settings/Preferences.h"
#include "support/OldPadSignature.h"
#include "support/PeerProcess.h"
#include "support/data/OtherWorkstation.h"
#include "validation/DeliveryDesk.h"
#include "validation/LoadSignaturePrint.h"
#include "validation/LoadSignatures.h"
#include "validation/LoadValidation.h"
#include "validation/ManualModification.h"
#include "validation/ValidationHeader.h"

#include <QImage>
#include <QPainter>
#include <QSqlQuery>

namespace qorv::test {
namespace {

// A real sealed signature over whatever record text it is asked to sign.
class SealingSignature : public SignatureRequest {
public:
    // Signs for real instead of returning a fixed text, so that checkSignature can judge the
    // result against a record. What it was given is kept for the tests: the number of requests,
    // the earlier signature offered and the record to sign.
    QString PedirFirma(const QString& firmaGuardada, const QString& registro, const QString& firmante,
                       int tipo) override
    {
        // Counted before the blank return below, so that a request left unsigned counts as well.
        ++peticiones;
        // Runs before the signature is made. A change to the database made here falls between the
        // reading of the load and the writing of its validation.
        if (alPedir)
            alPedir();
        guardada = firmaGuardada;
        ultimoRegistro = registro;
        Q_UNUSED(tipo);
        // An empty text is what the caller sees when the pad is left blank. The arguments are
        // already stored by then, so a test can still look at what was offered.
        if (vacia)
            return {};
        QImage strokes(120, 60, QImage::Format_ARGB32);
        strokes.fill(Qt::white);
        QPainter p(&strokes);
        p.drawLine(5, 50, 110, 10);
        // The painter must let go of the image before it is copied into the signature fields.
        p.end();
        SignatureFields f;
        f.firmante = firmante;
        f.titulo = QStringLiteral("Firma ValidaciÓn");
        f.fecha = QStringLiteral("04/03/2024 10:00");
        f.imagen = strokes;
        // The seal covers the record text: a later check against a different record reports the
        // signature as manipulated.
        return signRecord(registro, f);
    }
    // Moves a signature from the record it was taken over to a new one. A preparation signature
    // needs this, because it is taken before the load being saved has its number.
    QString Revincular(const QString& f, const QString& anterior, const QString& nuevo) override
    {
        return rebindSignature(anterior, nuevo, f);
    }
    int peticiones = 0;
    bool vacia = false;
    std::function<void()> alPedir; // while the pharmacist signs
    QString guardada, ultimoRegistro;
};

// Gives each test one patient and one load that has gone through the load save routine and is not
// yet validated. The hooks replace the screens: messages and questions are gathered in lists, the
// dialog answers as told and the signature comes from the fixture's own object. Tests compare a
// dump of the database taken before and after to prove that nothing was written.
class ValidationStore : public LoadSaveTest {
protected:
    void SetUp() override
    {
        LoadSaveTest::SetUp();
        pac = paciente();
        carga = guardarCarga(pac);
        // 1 makes the signature compulsory, so a blank one stops the validation. With 0 a blank
        // one is accepted and stored empty.
        s.firmaValidacion = 1;
    }
    // Saves a load of two medications and returns its id. 100 is taken at breakfast and dinner and
    // 200 at breakfast, which is what the dialog hook below counts in cells 1 and 3.
    int guardarCarga(int paciente)
    {
        TRecarga r;
        dosis(r, 100, lineaSpd(paciente, 100, 1), celdas(1, true));
        dosis(r, 200, lineaSpd(paciente, 200, 1), celdas(2));
        return guardar(r);
    }
    // The argument is the dialog's answer: true validates, false cancels. The hooks capture the
    // fixture, so they must not outlive it.
    ValidationHooks hooks(bool validar = true)
    {
        ValidationHooks h;
        h.error = [this](const QString& t) { mensajes << t; };
        h.aviso = [this](const QString& t) { mensajes << t; };
        // The answer is read when the question is put, so a test can change it between two
        // launches.
        h.confirmar = [this](const QString& t) {
            preguntas << t;
            return confirmar;
        };
        // Counts the showings, which tells a refusal before the dialog from one after it, and
        // checks that the load reaching the screen is the one guardarCarga() saved.
        h.dialogo = [this, validar](const ValidationData& d, bool) {
            ++dialogos;
            EXPECT_EQ(d.celda(1).rowCount(), 2) << "breakfast: both medications";
            EXPECT_EQ(d.celda(3).rowCount(), 1) << "dinner: the first medication";
            return validar;
        };
        // Handed over as a pointer, so the counts and texts that the tests read afterwards are
        // those of this same object.
        h.firma = &firma;
        // Taken when hooks() is called: a failure has to be set before the launch, not after
        // building the hooks.
        h.antesDePaso = fallo;
        return h;
    }
    // An expected patient of 0 means that the load is not checked against one; another id must
    // match the load's patient.
    ValidationOutcome lanzar(int id, int pacienteEsperado = 0, bool validar = true)
    {
        return LanzarValidacionCarga(*dm, id, true, true, hooks(validar), pacienteEsperado, s);
    }
    // Counts the access log rows whose action begins with the prefix. "VALIDACION CARGA" therefore
    // does not take in the "VALIDACION ANTERIOR" rows.
    int lopd(const QString& prefix)
    {
        return valor(QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria WHERE Accion LIKE :a"),
                     {{QStringLiteral("a"), prefix + u'%'}})
            .toInt();
    }
    // The column is written into the statement because a bound value cannot name one. An id of 0
    // means the fixture's own load.
    QVariant campo(const char* c, int id = 0)
    {
        return valor(QStringLiteral("SELECT %1 FROM Recarga WHERE idRecarga = :i").arg(QLatin1String(c)),
                     {{QStringLiteral("i"), id ? id : carga}});
    }
    QString firmaGuardada(int id = 0)
    {
        return valor(QStringLiteral("SELECT FirmaValidacion FROM RecargaFirmas WHERE IDRecarga = :i"),
                     {{QStringLiteral("i"), id ? id : carga}})
            .toString();
    }
    // Adds a user with this profile and logs in, so that from here on dm->Usuario() is that user.
    // The login is made from the profile, u1 or u2, so one test can call it once for a profile.
    void entrarComo(int perfil)
    {
        const QString login = QStringLiteral("u%1").arg(perfil);
        addUser(QStringLiteral("USUARIO %1").arg(perfil), login, perfil);
        ASSERT_TRUE(dm->Usuario_CheckLogin(login, QStringLiteral("x")));
        ASSERT_EQ(dm->Usuario()->idPerfil, perfil);
    }

    int pac = 0;
    int carga = 0;
    ValidationSettings s;
    SealingSignature firma;
    QStringList mensajes, preguntas;
    bool confirmar = true;
    int dialogos = 0;
    // Called with the name of a write step, "recarga", "firma" or "lopd"; an exception thrown from
    // it makes the write fail at that step.
    std::function<void(const QString&)> fallo;
};

TEST_F(ValidationStore, ValidatingWritesValidatorDateSignatureAndAccessLogTogether)
{
    ASSERT_EQ(lanzar(carga), ValidationOutcome::Validated) << mensajes.join(u'|').toStdString();
    EXPECT_EQ(campo("IdValidador").toInt(), dm->Usuario()->id);
    const QDateTime cuando = dbToDateTime(campo("FechaValidado"));
    // The stored time comes from the clock during the launch, so a few seconds of difference
    // either way are allowed.
    EXPECT_LE(qAbs(cuando.secsTo(QDateTime::currentDateTime())), 5);
    EXPECT_EQ(lopd(QStringLiteral("VALIDACION CARGA")), 1);
    EXPECT_EQ(
        valor(QStringLiteral("SELECT COUNT(*) FROM RecargaFirmas WHERE IDRecarga = :a"), {{QStringLiteral("a"), carga}})
            .toInt(),
        1);
    EXPECT_EQ(firma.peticiones, 1);

    // The signature binds this load at this time: it verifies against the
    // record rebuilt from the stored rows.
    const std::optional<QString> registro = RegistroFirmaValidacion(*dm, carga);
    ASSERT_TRUE(registro);
    // Equal texts mean that the load, its lines, the validator and the time were stored exactly as
    // they were signed. A time rounded on its way to the database, for instance, would break the
    // signature at the next reading.
    EXPECT_EQ(*registro, firma.ultimoRegistro);
    const SignatureCheck ok = checkSignature(*registro, firmaGuardada());
    EXPECT_TRUE(ok.present);
    EXPECT_FALSE(ok.manipulada);
    EXPECT_EQ(ok.firmante, QStringLiteral("Ana Perez"));
}

TEST_F(ValidationStore, ASignatureMovedToAnotherLoadOrAChangedLineIsManipulated)
{
    ASSERT_EQ(lanzar(carga), ValidationOutcome::Validated);
    const QString sello = firmaGuardada();
    // The same patient and the same two medications: the second load looks like the first, and its
    // signature must still not pass.
    const int otra = guardarCarga(pac);
    // The validation time is copied too, so that a mismatch cannot be put down to a different
    // time.
    runQuery(
        dm->mainDb(),
        QStringLiteral("UPDATE Recarga SET FechaValidado = (SELECT FechaValidado FROM Recarga WHERE idRecarga = :a), "
                       "IdValidador = 1 WHERE idRecarga = :b"),
        {{QStringLiteral("a"), carga}, {QStringLiteral("b"), otra}});
    runQuery(dm->mainDb(), QStringLiteral("UPDATE RecargaFirmas SET FirmaValidacion = :f WHERE IDRecarga = :b"),
             {{QStringLiteral("f"), sello}, {QStringLiteral("b"), otra}});
    EXPECT_TRUE(checkSignature(*RegistroFirmaValidacion(*dm, otra), sello).manipulada) << "copied to another load";
    // The first load still verifies, which shows that the failure above comes from the move and
    // not from the signature itself.
    EXPECT_FALSE(checkSignature(*RegistroFirmaValidacion(*dm, carga), sello).manipulada);

    // The quantities of the lines are part of the signed record, so one more pill on one line is
    // enough.
    runQuery(
        dm->mainDb(),
        QStringLiteral("UPDATE RecargaLinea SET cantidad = cantidad + 1 WHERE idRecarga = :a AND IdMedicamento = 200"),
        {{QStringLiteral("a"), carga}});
    EXPECT_TRUE(checkSignature(*RegistroFirmaValidacion(*dm, carga), sello).manipulada) << "a line changed";

    // The signatures dialog shows it so.
    const auto columnas = LeerFirmasCarga(*dm, carga, {});
    ASSERT_TRUE(columnas);
    // The columns come in a fixed order: 0 is the preparation, 1 the validation and 2 the
    // delivery.
    EXPECT_TRUE((*columnas)[1].check.manipulada);
    EXPECT_TRUE((*columnas)[1].estado.contains(QStringLiteral("MANIPULADA")));
}

TEST_F(ValidationStore, AFailureAtAnyStepWritesNothing)
{
    // The three writes belong to one transaction. Failing at each of them in turn shows that none
    // leaves the others behind.
    for (const char* paso : {"recarga", "firma", "lopd"}) {
        SCOPED_TRACE(paso);
        const QString antes = volcado();
        fallo = [paso](const QString& p) {
            // The steps not under test pass through untouched, so the launch gets as far as the
            // chosen one.
            if (p == QLatin1String(paso))
                throw DatabaseError(QStringLiteral("fallo inyectado"));
        };
        mensajes.clear();
        EXPECT_EQ(lanzar(carga), ValidationOutcome::Failed);
        EXPECT_EQ(volcado(), antes);
        // The user is told exactly once for each failed launch.
        ASSERT_EQ(mensajes.size(), 1);
    }
    // With the failure lifted the same load validates, so the failed attempts left nothing that
    // stands in the way.
    fallo = {};
    EXPECT_EQ(lanzar(carga), ValidationOutcome::Validated);
}

TEST_F(ValidationStore, ALoadsSignatureRowIsEditedNeverDoubled)
{
    // Puts the load in the state that matters here: one signatures row holding a preparation
    // signature and no validation. The validation has to fill in that row.
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM RecargaFirmas WHERE IDRecarga = :a"),
             {{QStringLiteral("a"), carga}});
    insert(QStringLiteral("RecargaFirmas"),
           {{QStringLiteral("IDRecarga"), carga}, {QStringLiteral("FirmaPreparacion"), QStringLiteral("P")}});
    ASSERT_EQ(lanzar(carga), ValidationOutcome::Validated);
    // One row, and further down its "P" still in place: the row was edited in its own column and
    // neither added again nor replaced.
    EXPECT_EQ(
        valor(QStringLiteral("SELECT COUNT(*) FROM RecargaFirmas WHERE IDRecarga = :a"), {{QStringLiteral("a"), carga}})
            .toInt(),
        1);
    EXPECT_FALSE(firmaGuardada().isEmpty());
    EXPECT_EQ(valor(QStringLiteral("SELECT FirmaPreparacion FROM RecargaFirmas WHERE IDRecarga = :a"),
                    {{QStringLiteral("a"), carga}})
                  .toString(),
              QStringLiteral("P"));
}

TEST_F(ValidationStore, BadInputIsToldAndWritesNothing)
{
    const int otroPaciente = addPatient(QStringLiteral("Pedro Gil"));
    // Taken after the second patient was added, so that this insert does not show up as a
    // difference.
    const QString antes = volcado();
    struct Case {
        const char* what;
        std::function<ValidationOutcome()> run;
        ValidationOutcome outcome;
        // 0 where the launch stops before showing the load, 1 where it gets past the dialog. The
        // signature is asked for after the dialog.
        int dialogs;
    };
    const Case cases[] = {
        {"a load that does not exist", [&] { return lanzar(carga + 100); }, ValidationOutcome::NotFound, 0},
        {"a load of another patient", [&] { return lanzar(carga, otroPaciente); }, ValidationOutcome::WrongPatient, 0},
        {"the pharmacist cancels", [&] { return lanzar(carga, pac, false); }, ValidationOutcome::Cancelled, 1},
        {"a required signature left empty",
         [&] {
             // Stays set after this case, and the last launch of the test relies on it for its
             // empty signature.
             firma.vacia = true;
             return lanzar(carga);
         },
         ValidationOutcome::SignatureMissing, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mensajes.clear();
        dialogos = 0;
        EXPECT_EQ(c.run(), c.outcome);
        EXPECT_EQ(dialogos, c.dialogs);
        // The pharmacist's own cancelling needs no message; each of the other outcomes gives one.
        EXPECT_EQ(mensajes.size(), c.outcome == ValidationOutcome::Cancelled ? 0 : 1);
        EXPECT_EQ(volcado(), antes);
    }
    // Without the preference an empty signature validates, stored empty.
    s.firmaValidacion = 0;
    EXPECT_EQ(lanzar(carga), ValidationOutcome::Validated);
    EXPECT_TRUE(firmaGuardada().isEmpty());
}

TEST_F(ValidationStore, ValidatingAgainAsksShowingTheEarlierValidatorAndKeepsItInTheLog)
{
    ASSERT_EQ(lanzar(carga), ValidationOutcome::Validated);
    const QString primeraFirma = firmaGuardada();
    const QDateTime primera = dbToDateTime(campo("FechaValidado"));
    // Another user takes over, so that the earlier and the new validator can be told apart in the
    // question, the load and the log.
    entrarComo(1);

    confirmar = false;
    // Taken after the new user was added and before the launches that must change nothing; it
    // serves both comparisons below.
    const QString antes = volcado();
    EXPECT_EQ(lanzar(carga), ValidationOutcome::Cancelled);
    ASSERT_EQ(preguntas.size(), 1);
    // The question has to name who validated and when, since this is what the pharmacist decides
    // on.
    EXPECT_TRUE(preguntas.front().contains(QStringLiteral("Ana Perez")));
    EXPECT_TRUE(preguntas.front().contains(primera.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"))));
    EXPECT_EQ(volcado(), antes);

    // The pad left empty while a signature is required: nothing changes,
    // the earlier signature is not kept under the new validation.
    confirmar = true;
    s.firmaValidacion = 1;
    firma.vacia = true;
    EXPECT_EQ(lanzar(carga), ValidationOutcome::SignatureMissing);
    EXPECT_EQ(volcado(), antes);
    EXPECT_TRUE(firma.guardada.isEmpty()) << "the earlier signature is never offered";

    firma.vacia = false;
    ASSERT_EQ(lanzar(carga), ValidationOutcome::Validated);
    EXPECT_EQ(campo("IdValidador").toInt(), dm->Usuario()->id);
    EXPECT_TRUE(firma.guardada.isEmpty());
    // The load carries one validation signature, so the new one takes the place of the first.
    EXPECT_NE(firmaGuardada(), primeraFirma);
    const auto columnas = LeerFirmasCarga(*dm, carga, {});
    ASSERT_TRUE(columnas);
    EXPECT_FALSE((*columnas)[1].check.manipulada) << "the new signature verifies over the record as it is now";
    EXPECT_EQ((*columnas)[1].check.firmante, dm->Usuario()->Nombre);
    // Four launches in this test, two of them completed: two validation rows, and one that keeps
    // the validator who was replaced. The cancelled launch and the one without a signature add
    // none.
    EXPECT_EQ(lopd(QStringLiteral("VALIDACION ANTERIOR: Ana Perez")), 1);
    EXPECT_EQ(lopd(QStringLiteral("VALIDACION CARGA")), 2);

    // The validator is part of the sealed record: the same signature under
    // another validator's id reads "MANIPULADA".
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET IdValidador = IdValidador + 1 WHERE idRecarga = :i"),
             {{QStringLiteral("i"), carga}});
    const auto movida = LeerFirmasCarga(*dm, carga, {});
    ASSERT_TRUE(movida);
    EXPECT_TRUE((*movida)[1].check.manipulada);
}

TEST_F(ValidationStore, AProfileTwoUserIsRefusedOnEveryPath)
{
    // Read while the first user is still logged in, so that the signing step can be called
    // directly below without going through the launch.
    ValidationData datos;
    ASSERT_TRUE(PrepararDatosValidacion(*dm, carga, datos));
    entrarComo(2);
    const QString antes = volcado();
    EXPECT_EQ(lanzar(carga), ValidationOutcome::Refused);
    EXPECT_EQ(dialogos, 0) << "refused before the dialog";
    // The writing step checks the user by itself, so a caller that skips the launch is refused as
    // well.
    EXPECT_EQ(FirmarYEscribirValidacion(*dm, datos, s, hooks()), ValidationOutcome::Refused);
    // The refusal comes before the pad is opened.
    EXPECT_EQ(firma.peticiones, 0);

    HeaderEdits e;
    e.numeroBlister = QStringLiteral("99");
    EXPECT_EQ(GuardarCabecera(*dm, dm->Usuario(), carga, e, s), HeaderSaveOutcome::Refused) << "renumbering";
    const std::optional<ValidationHeader> h = LeerCabecera(*dm, carga);
    // The number is set back to the stored one, so that the delivery date is the sole protected
    // change in the next save.
    e.numeroBlister = h->numeroBlister;
    e.fechaEntrega = QDate(2024, 3, 11);
    EXPECT_EQ(GuardarCabecera(*dm, dm->Usuario(), carga, e, s), HeaderSaveOutcome::Refused) << "delivery date";
    EXPECT_EQ(volcado(), antes);
    // One message from the launch and one from the direct write; the header saves report through
    // their outcome.
    ASSERT_EQ(mensajes.size(), 2);
    EXPECT_TRUE(mensajes.front().contains(QStringLiteral("NO AUTORIZADO")));

    // The comments stay theirs to write.
    e.fechaEntrega.reset();
    e.coment = QStringLiteral("revisado");
    // The number is as stored and the date empty as it was, so the comment is the one thing that
    // differs and the save goes through.
    EXPECT_EQ(GuardarCabecera(*dm, dm->Usuario(), carga, e, s), HeaderSaveOutcome::Saved);
    EXPECT_EQ(campo("Coment").toString(), QStringLiteral("revisado"));

    // Nobody logged in validates nothing either.
    dm->logout();
    EXPECT_EQ(lanzar(carga), ValidationOutcome::Refused);
}

TEST_F(ValidationStore, HeaderSavesTheCommentsDeliveryDateAndNumberWithTheirLogRows)
{
    // A load already delivered, with number 0524: sequence 5 of year 24 in format 1. Both log rows
    // expected below need these old values.
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE Recarga SET BFRefRecarga = '0524', Bano = 24, BNCorreAno = 5, FechaEntrega = :d "
                            "WHERE idRecarga = :i"),
             {{QStringLiteral("d"), QDate(2024, 3, 11)}, {QStringLiteral("i"), carga}});
    s.inBlisterFormat = 1;
    HeaderEdits e;
    e.coment = QStringLiteral("c1");
    e.comentP = QStringLiteral("p1");
    e.fechaEntrega = QDate(2024, 3, 12);
    // In format 1 this splits into sequence 7 and year 25, the values checked in their own columns
    // after the save.
    e.numeroBlister = QStringLiteral("0725");
    ASSERT_EQ(GuardarCabecera(*dm, dm->Usuario(), carga, e, s), HeaderSaveOutcome::Saved);
    EXPECT_EQ(campo("Coment").toString(), QStringLiteral("c1"));
    EXPECT_EQ(campo("Comentp").toString(), QStringLiteral("p1"));
    EXPECT_EQ(dbToDate(campo("FechaEntrega")), QDate(2024, 3, 12));
    EXPECT_EQ(campo("BFRefRecarga").toString(), QStringLiteral("0725"));
    EXPECT_EQ(campo("Bano").toInt(), 25);
    EXPECT_EQ(campo("BNCorreAno").toInt(), 7);
    // The log row holds the old and the new value, so the earlier date can still be read there
    // after the load has lost it.
    EXPECT_EQ(lopd(QStringLiteral("MODIFICACION FECHA ENTREGA: 11/03/2024 -> 12/03/2024")), 1);
    EXPECT_EQ(lopd(QStringLiteral("MODIFICACION NUMERO BLISTER: 0524 -> 0725")), 1);

    // Saving again without changes writes no log row; clearing the date
    // makes the load undelivered.
    e.fechaEntrega.reset();
    ASSERT_EQ(GuardarCabecera(*dm, dm->Usuario(), carga, e, s), HeaderSaveOutcome::Saved);
    EXPECT_TRUE(campo("FechaEntrega").isNull());
    EXPECT_EQ(lopd(QStringLiteral("MODIFICACION NUMERO BLISTER")), 1);
    // One row for the change to the 12th and one for the clearing. The number was saved again
    // unchanged and stays at one row.
    EXPECT_EQ(lopd(QStringLiteral("MODIFICACION FECHA ENTREGA")), 2);

    // A number that does not fit the format: told, nothing written.
    const QString antes = volcado();
    // Format 1 needs four digits. The refusal covers the whole save, comments included.
    e.numeroBlister = QStringLiteral("07");
    QString mensaje;
    EXPECT_EQ(GuardarCabecera(*dm, dm->Usuario(), carga, e, s, &mensaje), HeaderSaveOutcome::BadNumber);
    EXPECT_EQ(mensaje, QStringLiteral("EL FORMATO ES INCORRECTO"));
    EXPECT_EQ(volcado(), antes);
}

TEST_F(ValidationStore, AHeaderChangedElsewhereSinceItWasReadIsNotOverwritten)
{
    const std::optional<ValidationHeader> leida = LeerCabecera(*dm, carga);
    ASSERT_TRUE(leida);
    // The test rests on this: the screen was opened on a load not yet delivered.
    ASSERT_FALSE(leida->fechaEntrega.isValid());
    // Another workstation delivers the load while the screen is open.
    TLOPD(0).Registrar_lopd(QStringLiteral("luis"), QStringLiteral("Entrega Blister"), eAceptado, eAlta,
                            QString::number(pac));
    // Together with the log row above this is a complete delivery by luis. The refusal finds the
    // name in that log row, as the load row written here does not hold it.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaEntrega = :d WHERE idRecarga = :i"),
             {{QStringLiteral("d"), QDate::currentDate()}, {QStringLiteral("i"), carga}});

    // SALIR with the date as it was read (empty) and a new comment.
    HeaderEdits e;
    e.coment = QStringLiteral("visto");
    e.comentP = leida->comentP;
    e.numeroBlister = leida->numeroBlister;
    // The header as the screen read it. The save compares it with the stored row, which is how it
    // tells a date the user cleared from one that was still empty when the screen opened.
    e.leida = leida;
    const QString antes = volcado();
    QString mensaje;
    EXPECT_EQ(GuardarCabecera(*dm, dm->Usuario(), carga, e, s, &mensaje), HeaderSaveOutcome::ChangedElsewhere);
    EXPECT_TRUE(mensaje.contains(QStringLiteral("luis"))) << mensaje.toStdString();
    EXPECT_EQ(volcado(), antes) << "the delivery stands";
    // Writing the empty date would have undone the delivery and logged it as a change made by this
    // user.
    EXPECT_EQ(lopd(QStringLiteral("MODIFICACION FECHA ENTREGA")), 0);

    // Read again, the comment goes in alone and the delivery stays.
    e.leida = LeerCabecera(*dm, carga);
    // Must equal the stored date now. Left empty, it would be a wish to clear the delivery.
    e.fechaEntrega = QDate::currentDate();
    ASSERT_EQ(GuardarCabecera(*dm, dm->Usuario(), carga, e, s), HeaderSaveOutcome::Saved);
    EXPECT_EQ(campo("Coment").toString(), QStringLiteral("visto"));
    EXPECT_EQ(dbToDate(campo("FechaEntrega")), QDate::currentDate());
    EXPECT_EQ(lopd(QStringLiteral("MODIFICACION FECHA ENTREGA")), 0);
}

TEST_F(ValidationStore, TheHeaderIsReadWhileAnotherWorkstationAddsAColumnToLoads)
{
    // Read once, so the statement is kept prepared.
    ASSERT_TRUE(LeerCabecera(*dm, carga));
    {
        // The other workstation's upgrade adds columns and writes a comment.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherProgram"));
        // A second connection under its own name on the same file, so the change reaches dm from
        // outside.
        other.setDatabaseName(dm->filePath(DatabaseKind::Main));
        ASSERT_TRUE(other.open());
        QSqlQuery o(other);
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(o.exec(QStringLiteral("ALTER TABLE Recarga ADD COLUMN Nueva%1 TEXT DEFAULT 'x'").arg(i)));
        // Written after the columns were added, so the next read must pick up both the new table
        // layout and the new row.
        ASSERT_TRUE(o.exec(QStringLiteral("UPDATE Recarga SET Coment = 'desde otro puesto'")));
        // The query and the connection are finished inside this block, because removeDatabase()
        // below needs that no object still uses the connection.
        o.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("otherProgram"));
    const std::optional<ValidationHeader> h = LeerCabecera(*dm, carga);
    ASSERT_TRUE(h);
    // Columns read in the wrong places after the change would show up here as a wrong load or
    // patient id.
    EXPECT_EQ(h->idRecarga, carga);
    EXPECT_EQ(h->idPaciente, pac);
    EXPECT_EQ(h->coment, QStringLiteral("desde otro puesto"));
}

TEST_F(ValidationStore, OnlyThePatientsLatestLoadIsRenumberedAndFormatSixNever)
{
    // Number 000124 in format 2 is pharmacy sequence 1 of year 24. Both columns are set to match,
    // so that a change in them can be seen.
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE Recarga SET BFRefRecarga = '000124', Bano = 24, BNcorreAnoFarma = 1, refRecarga = "
                            "5 WHERE idRecarga = :i"),
             {{QStringLiteral("i"), carga}});
    s.inBlisterFormat = 2;
    HeaderEdits e;
    // Splits into pharmacy sequence 9 and year 25.
    e.numeroBlister = QStringLiteral("000925");
    // The latest load: year and pharmacy sequence follow the number.
    ASSERT_EQ(GuardarCabecera(*dm, dm->Usuario(), carga, e, s), HeaderSaveOutcome::Saved);
    EXPECT_EQ(campo("Bano").toInt(), 25);
    EXPECT_EQ(campo("BNcorreAnoFarma").toInt(), 9);

    // A newer load makes this one older: only the number text changes.
    TRecarga r;
    dosis(r, 100, lineaSpd(pac, 100, 1), celdas(1));
    // Dated a week later, this becomes the patient's latest load and the fixture's load an older
    // one.
    const int nueva = guardar(r, QDate(2024, 3, 11));
    ASSERT_GT(nueva, 0);
    e.numeroBlister = QStringLiteral("001126");
    ASSERT_EQ(GuardarCabecera(*dm, dm->Usuario(), carga, e, s), HeaderSaveOutcome::Saved);
    EXPECT_EQ(campo("BFRefRecarga").toString(), QStringLiteral("001126"));
    // 001126 would split into 11 and 26, yet 25 and 9 from the previous save remain.
    EXPECT_EQ(campo("Bano").toInt(), 25);
    EXPECT_EQ(campo("BNcorreAnoFarma").toInt(), 9);

    // Format 0 on the latest load: the load number and the patient's last
    // load number; format 6 only the text.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET BFRefRecarga = '6' WHERE idRecarga = :i"),
             {{QStringLiteral("i"), nueva}});
    s.inBlisterFormat = 0;
    e.numeroBlister = QStringLiteral("12");
    ASSERT_EQ(GuardarCabecera(*dm, dm->Usuario(), nueva, e, s), HeaderSaveOutcome::Saved);
    EXPECT_EQ(campo("refRecarga", nueva).toInt(), 12);
    // The patient's counter has to move along with the latest load's number, so the save writes to
    // two tables.
    EXPECT_EQ(valor(QStringLiteral("SELECT NumeroUltimaCargaRealizada FROM Paciente WHERE idPaciente = :p"),
                    {{QStringLiteral("p"), pac}})
                  .toInt(),
              12);
    s.inBlisterFormat = 6;
    e.numeroBlister = QStringLiteral("13");
    ASSERT_EQ(GuardarCabecera(*dm, dm->Usuario(), nueva, e, s), HeaderSaveOutcome::Saved);
    // Still 12 from format 0, while the number text already says 13.
    EXPECT_EQ(campo("refRecarga", nueva).toInt(), 12);
    EXPECT_EQ(campo("BFRefRecarga", nueva).toString(), QStringLiteral("13"));
}

TEST_F(ValidationStore, PreparationAndDeliverySignaturesBindTheirStoredLoadAndVerifyInTheDialog)
{
    // Prepared with a signature: sealed to the load as stored, its number
    // included, in the save's own transaction.
    TRecarga r;
    dosis(r, 100, lineaSpd(pac, 100, 1), celdas(1, true));
    // Given a signature object, the save routine asks for the preparation signature itself, as it
    // would on the screen.
    const int preparada = guardar(r, QDate(2024, 3, 11), nullptr, {}, false, &firma);
    ASSERT_GT(preparada, 0);
    const QString prep = valor(QStringLiteral("SELECT FirmaPreparacion FROM RecargaFirmas WHERE IDRecarga = :i"),
                               {{QStringLiteral("i"), preparada}})
                             .toString();
    ASSERT_TRUE(isQorvSignature(prep));
    EXPECT_NE(firma.ultimoRegistro, *RegistroFirmaPreparacion(*dm, preparada))
        << "taken before the load had its number";
    // The record is rebuilt here from the stored rows, number included, and the signature matches
    // it because it was sealed again during the save.
    EXPECT_FALSE(checkSignature(*RegistroFirmaPreparacion(*dm, preparada), prep).manipulada);

    // The same patient and week again: the first load's signature copied
    // onto it does not pass for its own.
    TRecarga igual;
    dosis(igual, 100, lineaSpd(pac, 100, 1), celdas(1, true));
    // Same patient, same medication and same date, so the load number is what must tell the two
    // records apart.
    const int copia = guardar(igual, QDate(2024, 3, 11));
    ASSERT_GT(copia, 0);
    insert(QStringLiteral("RecargaFirmas"),
           {{QStringLiteral("IDRecarga"), copia}, {QStringLiteral("FirmaPreparacion"), prep}});

    // Delivered with a signature over today's delivery.
    DeliveryHooks dh;
    DeliveryDesk desk(*dm, pac, false, &firma, dh);
    ASSERT_EQ(desk.deliver(preparada), DeliveryDesk::Outcome::Delivered);

    const auto propia = LeerFirmasCarga(*dm, preparada, {});
    ASSERT_TRUE(propia);
    // Preparation and delivery. Column 1 is left out because this load was not validated.
    for (int kind : {0, 2}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE((*propia)[kind].check.present);
        EXPECT_FALSE((*propia)[kind].check.manipulada);
        // An empty state means that the dialog has nothing to remark on the signature.
        EXPECT_TRUE((*propia)[kind].estado.isEmpty()) << (*propia)[kind].estado.toStdString();
    }
    const auto copiada = LeerFirmasCarga(*dm, copia, {});
    ASSERT_TRUE(copiada);
    EXPECT_TRUE((*copiada)[0].check.manipulada);
    EXPECT_TRUE((*copiada)[0].estado.contains(QStringLiteral("MANIPULADA")));

    // A delivery date moved afterwards no longer matches what was signed.
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE Recarga SET FechaEntrega = '2020-01-01T00:00:00' WHERE idRecarga = :i"),
             {{QStringLiteral("i"), preparada}});
    // The load row supplies the date of the delivery record, so changing the row is enough to
    // break the match although the signature itself was not touched.
    EXPECT_TRUE((*LeerFirmasCarga(*dm, preparada, {}))[2].check.manipulada);
}

TEST_F(ValidationStore, SignaturesReadBackByKind)
{
    // The load id does not exist, so an empty optional comes back instead of three empty columns.
    EXPECT_FALSE(LeerFirmasCarga(*dm, carga + 100, {})) << "no row: no dialog";
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM RecargaFirmas WHERE IDRecarga = :a"),
             {{QStringLiteral("a"), carga}});
    // A preparation signature in the old pad's format, beside which the validation adds one of the
    // present kind in the same row.
    insert(QStringLiteral("RecargaFirmas"),
           {{QStringLiteral("IDRecarga"), carga}, {QStringLiteral("FirmaPreparacion"), test::oldPadSignatureText()}});
    ASSERT_EQ(lanzar(carga), ValidationOutcome::Validated);
    const auto c = LeerFirmasCarga(*dm, carga, {});
    ASSERT_TRUE(c);
    // A recognised old signature is set apart from a manipulated one: it is shown, but there is no
    // seal to check it by.
    EXPECT_TRUE((*c)[0].check.legacy) << "the old pad's text";
    EXPECT_TRUE((*c)[0].estado.contains(QStringLiteral("NO VERIFICABLE")));
    EXPECT_TRUE((*c)[1].check.present);
    EXPECT_FALSE((*c)[1].check.manipulada);
    EXPECT_TRUE((*c)[1].estado.isEmpty());
    EXPECT_EQ((*c)[1].check.firmante, QStringLiteral("Ana Perez"));
    EXPECT_FALSE((*c)[1].check.imagen.isNull());
    // The delivery column exists and has its title even though there is no signature in it.
    EXPECT_FALSE((*c)[2].check.present) << "not delivered";
    EXPECT_EQ((*c)[2].titulo, QStringLiteral("Firma Entrega"));
}

TEST_F(ValidationStore, TextsThatAreNotTheOldPadsDataShowAsManipulated)
{
    ASSERT_EQ(lanzar(carga), ValidationOutcome::Validated);
    // Four texts that resemble a signature in some way: plain words, a run of one letter, words in
    // base64, and the old pad's own text with its line breaks replaced by tabs. The last one shows
    // that the layout counts as well as the content.
    for (const QString& texto :
         {QStringLiteral("FIRMADO POR FARMACEUTICA PRUEBA"), QString(32, u'A'),
          QString::fromLatin1(
              QByteArray("Firmado por la farmaceutica titular en su farmacia el dia de la validacion").toBase64()),
          test::oldPadSignatureText().replace(QStringLiteral("\r\n"), QStringLiteral("\t"))}) {
        SCOPED_TRACE(texto.toStdString());
        runQuery(dm->mainDb(), QStringLiteral("UPDATE RecargaFirmas SET FirmaValidacion = :f WHERE IDRecarga = :a"),
                 {{QStringLiteral("f"), texto}, {QStringLiteral("a"), carga}});
        const auto c = LeerFirmasCarga(*dm, carga, {});
        ASSERT_TRUE(c);
        // None of them may pass as an old signature, because that state says merely that it cannot
        // be verified.
        EXPECT_FALSE((*c)[1].check.legacy);
        EXPECT_TRUE((*c)[1].check.manipulada);
        EXPECT_TRUE((*c)[1].estado.contains(QStringLiteral("MANIPULADA"))) << (*c)[1].estado.toStdString();
        // Nothing is drawn for a manipulated text, so it cannot be taken for a signature at a
        // glance.
        EXPECT_TRUE(signatureDrawing((*c)[1].check, QSize(100, 50)).isNull());
    }
}

TEST_F(ValidationStore, ThePatientsLoadWaitingForValidation)
{
    TRecarga r;
    dosis(r, 100, lineaSpd(pac, 100, 1), celdas(1));
    const int nueva = guardar(r, QDate(2024, 3, 11));
    // Both loads are waiting at this point, and the newer one is chosen.
    EXPECT_EQ(CargaParaValidar(*dm, pac), nueva);
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaValidado = :d WHERE idRecarga = :i"),
             {{QStringLiteral("d"), QDateTime(QDate(2024, 3, 11), QTime(9, 0))}, {QStringLiteral("i"), nueva}});
    // With the newer one validated, the older load still waiting comes before it.
    EXPECT_EQ(CargaParaValidar(*dm, pac), carga);
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaValidado = :d WHERE idRecarga = :i"),
             {{QStringLiteral("d"), QDateTime(QDate(2024, 3, 4), QTime(9, 0))}, {QStringLiteral("i"), carga}});
    EXPECT_EQ(CargaParaValidar(*dm, pac), nueva) << "all validated: the newest";
    // A patient without loads gives 0, which is not the id of a load.
    EXPECT_EQ(CargaParaValidar(*dm, addPatient(QStringLiteral("Sin Cargas"))), 0);
}

// The printed summary checks each signature against its own load: a
// validation signature copied from another load prints MANIPULADA in its
// place, the load that was signed prints the strokes.
TEST_F(ValidationStore, APrintedSummaryShowsACopiedSignatureAsManipulated)
{
    ASSERT_EQ(lanzar(carga), ValidationOutcome::Validated);
    const QString sello = firmaGuardada();
    const int otra = guardarCarga(pac);
    runQuery(
        dm->mainDb(),
        QStringLiteral("UPDATE Recarga SET FechaValidado = (SELECT FechaValidado FROM Recarga WHERE idRecarga = :a), "
                       "IdValidador = 1 WHERE idRecarga = :b"),
        {{QStringLiteral("a"), carga}, {QStringLiteral("b"), otra}});
    // Gives the second load the first one's validation signature in a row of its own.
    insert(QStringLiteral("RecargaFirmas"),
           {{QStringLiteral("IDRecarga"), otra}, {QStringLiteral("FirmaValidacion"), sello}});

    // The label code asks this function for the signatures of a load. It is set for the whole
    // program, not for one dispatcher, and captures the fixture.
    labels::setLoadSignatureSource([this](int id) { return printedLoadSignatures(*dm, id); });
    QTemporaryDir pdfs;
    labels::PdfOutput out(pdfs.path());
    labels::LabelSettings ls;
    ls.EtiPrinter = QStringLiteral("labels");
    labels::LabelDispatcher d(*dm, out);
    d.setSettings(ls);
    for (const int id : {carga, otra}) {
        SCOPED_TRACE(id);
        const labels::DispatchResult r = d.ImprimirResumenCompletoRecarga(id, false);
        ASSERT_EQ(r.outcome, labels::DispatchOutcome::Printed) << r.message.toStdString();
        // The last document is the one just printed, and QRImage2 is the place of the validation
        // signature on its first page.
        const labels::Item* v = out.documents().back().pages.front().find(QStringLiteral("QRImage2"));
        ASSERT_NE(v, nullptr);
        if (id == carga) {
            EXPECT_EQ(v->kind, labels::ItemKind::Picture);
        } else {
            EXPECT_EQ(v->kind, labels::ItemKind::Text);
            EXPECT_EQ(v->text, QStringLiteral("MANIPULADA"));
        }
    }
    // Taken back because the function holds this fixture, which is gone when the test ends.
    labels::setLoadSignatureSource({});
}

// The other workstation of the two-program validation tests: a program of
// its own on the same program folder modifies load `args[0]` by hand, as
// the pharmacist, putting `args[2]` pills of medication `args[1]` in cell 1;
// as the "commenter" it saves the comment `args[1]` ("Coment" or
// "Comentp") of that load's header as `args[2]`.
TEST(ValidationPeer, Run)
{
    // In an ordinary run there is no role and the test skips itself. runPeer() starts the program
    // again with a role and arguments, and then this body does the work.
    if (peerRole().isEmpty())
        GTEST_SKIP() << "run by the two-program tests only";
    const QStringList args = peerArguments();
    setExecutableNameOverride(QStringLiteral("Qorv"));
    {
        TDM other;
        ASSERT_EQ(other.Open(), OpenStatus::Opened);
        ASSERT_TRUE(CreatePreferences(other.mainDb().connectionName()));
        ASSERT_TRUE(other.Usuario_CheckLogin(QStringLiteral("ana"), QStringLiteral("x")));
        if (peerRole() == QLatin1String("commenter")) {
            const std::optional<ValidationHeader> h = LeerCabecera(other, args.value(0).toInt());
            ASSERT_TRUE(h);
            HeaderEdits e;
            // Just the comment named in the arguments changes; the other one goes back as it was
            // read, so the save touches a single field.
            e.coment = args.value(1) == QLatin1String("Coment") ? args.value(2) : h->coment;
            e.comentP = args.value(1) == QLatin1String("Comentp") ? args.value(2) : h->comentP;
            // An invalid date means a load not delivered and has to go in as an empty optional,
            // not as a date.
            e.fechaEntrega = h->fechaEntrega.isValid() ? std::optional<QDate>(h->fechaEntrega) : std::nullopt;
            e.numeroBlister = h->numeroBlister;
            e.leida = h;
            QString mensaje;
            EXPECT_EQ(GuardarCabecera(other, other.Usuario(), h->idRecarga, e, ValidationSettings(), &mensaje),
                      HeaderSaveOutcome::Saved)
                << mensaje.toStdString();
            FreePreferences();
            setExecutableNameOverride(QString());
            return;
        }
        std::optional<CopiaCarga> copia = LeerCopiaCarga(other, args.value(0).toInt());
        ASSERT_TRUE(copia);
        bool cambiada = false;
        for (LineaEdicion& l : copia->lineas) {
            if (l.idMedicamento != args.value(1).toInt())
                continue;
            // The dose text is brought to its full form and cut at the semicolons; index 0 is cell
            // 1.
            QStringList celdas = DosisNormalizada(l.Dosis).split(u';');
            celdas[0] = args.value(2);
            l.Dosis = celdas.join(u';');
            cambiada = true;
        }
        // Without this a load lacking the medication would be saved unchanged, and the parent test
        // would wait for a change that never came.
        ASSERT_TRUE(cambiada);
        QString mensaje;
        EXPECT_EQ(GuardarModificacionManual(other, *copia, &mensaje), ManualSaveOutcome::Saved)
            << mensaje.toStdString();
        FreePreferences();
    }
    setExecutableNameOverride(QString());
}

// Two workstations on one database: A reads a load to validate it, B
// modifies it by hand (cell 1 from 1 to 2 pills), A presses VALIDAR. A's
// validation is never recorded over cells A did not see, whether B's change
// lands while A walks the cells or while A signs: nothing is written, A is
// told, and the launch shows the load as it now stands before validating.
TEST_F(ValidationStore, AValidationOfALoadChangedAtAnotherWorkstationWritesNothingAndShowsItAnew)
{
    // Runs the modification in a separate process and comes back when it has finished, so the
    // change is stored by the next line of the test. The pills differ from call to call, since
    // saving the same number would change nothing.
    const auto otherWorkstationModifies = [&](int pills) {
        QString said;
        EXPECT_TRUE(runPeer(QStringLiteral("ValidationPeer.Run"), QStringLiteral("modifier"),
                            {QString::number(carga), QStringLiteral("100"), QString::number(pills)}, &said))
            << said.toStdString();
    };
    const auto pillsInCellOne = [](const ValidationData& d) {
        const MemTable& t = d.celda(1);
        for (int r = 0; r < t.rowCount(); ++r)
            if (t.value(r, QStringLiteral("Idmedicamento")).toInt() == 100)
                return t.value(r, QStringLiteral("Cantidad")).toDouble();
        // No count of pills can be -1, so a missing medication does not pass for a number.
        return -1.0;
    };

    // Screen path, changed while the cells were walked: refused before any
    // signature is asked for.
    {
        ValidationData leidos;
        ASSERT_TRUE(PrepararDatosValidacion(*dm, carga, leidos));
        otherWorkstationModifies(2);
        // Taken after the other workstation's save, so the dump holds its change and the
        // comparison concerns this program alone.
        const QString antes = volcado();
        EXPECT_EQ(FirmarYEscribirValidacion(*dm, leidos, s, hooks()), ValidationOutcome::ChangedElsewhere);
        EXPECT_EQ(volcado(), antes);
        EXPECT_EQ(firma.peticiones, 0) << "nobody signs lines other than those shown";
        ASSERT_EQ(mensajes.size(), 1);
        EXPECT_EQ(mensajes.first(), LoadChangedElsewhereText());
    }

    // Changed while the pharmacist signs: the write itself refuses.
    {
        mensajes.clear();
        ValidationData leidos;
        ASSERT_TRUE(PrepararDatosValidacion(*dm, carga, leidos));
        // The load still matches what was shown when the pad opens, so the check before signing
        // passes and the change has to be caught later, in the write.
        firma.alPedir = [&] { otherWorkstationModifies(3); };
        EXPECT_EQ(FirmarYEscribirValidacion(*dm, leidos, s, hooks()), ValidationOutcome::ChangedElsewhere);
        // Left in place, it would modify the load again at the next signature, the one of the
        // launch below.
        firma.alPedir = {};
        // Checked field by field and not by a dump, because the other workstation's change in the
        // meantime alters the database by itself.
        EXPECT_TRUE(campo("FechaValidado").isNull());
        EXPECT_TRUE(campo("IdValidador").isNull());
        EXPECT_TRUE(firmaGuardada().isEmpty());
        EXPECT_EQ(lopd(QStringLiteral("VALIDACION CARGA")), 0);
        EXPECT_EQ(mensajes, QStringList{LoadChangedElsewhereText()});
    }

    // The launch: changed while the dialog shows it, then shown again as it
    // stands, and validated over what the second showing showed.
    mensajes.clear();
    firma.peticiones = 0;
    QList<double> shownPills;
    ValidationHooks h = hooks();
    h.dialogo = [&](const ValidationData& d, bool) {
        shownPills << pillsInCellOne(d);
        // At the first showing only. A change at each showing would keep sending the launch back
        // to the dialog.
        if (shownPills.size() == 1)
            otherWorkstationModifies(4);
        return true;
    };
    ASSERT_EQ(LanzarValidacionCarga(*dm, carga, true, true, h, 0, s), ValidationOutcome::Validated)
        << mensajes.join(u'|').toStdString();
    // 3 pills were left by the block before; 4 is what the first showing triggered. The second
    // showing must read the load anew.
    EXPECT_EQ(shownPills, (QList<double>{3, 4}));
    EXPECT_EQ(mensajes, QStringList{LoadChangedElsewhereText()});
    // The first round ends before the pad, so the pharmacist signs once, for the lines finally
    // validated.
    EXPECT_EQ(firma.peticiones, 1);
    EXPECT_EQ(campo("IdValidador").toInt(), dm->Usuario()->id);
    const std::optional<QString> registro = RegistroFirmaValidacion(*dm, carga);
    ASSERT_TRUE(registro);
    EXPECT_FALSE(checkSignature(*registro, firmaGuardada()).manipulada) << "signed over the lines now stored";

    // Validated meanwhile by another is a change too: never overwritten unasked.
    ValidationData leidos;
    ASSERT_TRUE(PrepararDatosValidacion(*dm, carga, leidos));
    OtherWorkstation b;
    // Here the lines stay as they were and only the validator and the date change, so the
    // comparison has to include those two as well.
    b.exec(QStringLiteral(
               "UPDATE Recarga SET IdValidador = 77, FechaValidado = '2024-03-05T10:00:00' WHERE idRecarga = :id"),
           {{QStringLiteral("id"), carga}});
    // No question is asked on this path: it refuses, and the other validator's id stays.
    EXPECT_EQ(FirmarYEscribirValidacion(*dm, leidos, s, hooks()), ValidationOutcome::ChangedElsewhere);
    EXPECT_EQ(campo("IdValidador").toInt(), 77);
}

// A patient pseudonymised at another workstation while this one shows one of
// its loads for validation: VALIDAR with a comment typed, whether the row
// changed before the press or while the pharmacist signs, and a save of the
// screen's header, are refused like for a patient gone; the comment is not
// written to the load kept without a person.
TEST_F(ValidationStore, AValidationForAPatientPseudonymisedElsewhereIsRefusedAndWritesNothingPersonal)
{
    struct Case {
        const char* what;
        bool whileSigning;
    };
    for (const Case c : {Case{"before VALIDAR", false}, Case{"while signing", true}}) {
        SCOPED_TRACE(c.what);
        mensajes.clear();
        // A patient of its own for each case, with a different reference, because the first one is
        // already pseudonymised when the second case runs.
        const int otro = paciente({{QStringLiteral("refPaciente"), QLatin1String(c.whileSigning ? "P-91" : "P-90")}});
        const int id = guardarCarga(otro);
        const std::optional<ValidationHeader> cabecera = LeerCabecera(*dm, id);
        ASSERT_TRUE(cabecera);
        ValidationData leidos;
        ASSERT_TRUE(PrepararDatosValidacion(*dm, id, leidos));
        // Does what the other workstation would: marks the patient with state 2, replaces the name
        // and blanks the texts of the patient's loads. The validator and the lines are not
        // touched.
        const auto seudonimizar = [otro] {
            OtherWorkstation b;
            b.exec(QStringLiteral(
                       "UPDATE Paciente SET Iactivo = 2, Nombre = 'XXXXXXX XXXXXXX XXXXXXXXX' WHERE idPaciente = :p"),
                   {{QStringLiteral("p"), otro}});
            b.exec(
                QStringLiteral("UPDATE Recarga SET Notas = 'XXXXX', Coment = '', ComentP = '' WHERE idPaciente = :p"),
                {{QStringLiteral("p"), otro}});
        };
        if (c.whileSigning)
            firma.alPedir = seudonimizar;
        else
            seudonimizar();
        // The first two values are the comments on the screen, the last two the same comments as
        // read when it opened. The first differs from the third, which marks it as typed here.
        const ValidationComments memos{QStringLiteral("LLAMAR A SU HIJA JUAN"), cabecera->comentP, cabecera->coment,
                                       cabecera->comentP};
        // The outcome is left open on purpose: the case requires that it is not Validated, and the
        // message checked below says why.
        EXPECT_NE(FirmarYEscribirValidacion(*dm, leidos, s, hooks(), memos), ValidationOutcome::Validated);
        firma.alPedir = {};
        EXPECT_TRUE(campo("FechaValidado", id).isNull());
        EXPECT_TRUE(campo("IdValidador", id).isNull());
        EXPECT_TRUE(campo("Coment", id).toString().isEmpty());
        EXPECT_TRUE(firmaGuardada(id).isEmpty());
        // ASSERT, because last() on an empty list is not allowed.
        ASSERT_FALSE(mensajes.isEmpty());
        EXPECT_TRUE(mensajes.last().contains(QStringLiteral("ELIMINADO EN OTRO PUESTO")))
            << mensajes.join(u'|').toStdString();

        // SALIR of the screen saves its header: refused the same way.
        HeaderEdits e;
        e.coment = QStringLiteral("LLAMAR A SU HIJA JUAN");
        e.comentP = cabecera->comentP;
        e.numeroBlister = cabecera->numeroBlister;
        QString said;
        // No header as read is passed along, so this refusal rests on the patient's state and not
        // on a comparison with an earlier reading.
        EXPECT_EQ(GuardarCabecera(*dm, dm->Usuario(), id, e, s, &said), HeaderSaveOutcome::NotFound);
        EXPECT_TRUE(said.contains(QStringLiteral("ELIMINADO EN OTRO PUESTO"))) << said.toStdString();
        EXPECT_TRUE(campo("Coment", id).toString().isEmpty());
    }
}

// Two workstations on one load: A opens the validation screen, B saves a
// comment of the load's header, A presses VALIDAR. The screen's memos are
// its copy as read: one A did not touch keeps B's comment, one A changed is
// written beside B's other one, and one both changed is refused and told,
// with nothing of the validation written.
TEST_F(ValidationStore, AValidationKeepsACommentAnotherWorkstationSavedSinceTheScreenOpened)
{
    struct Case {
        const char* what;
        const char* otherSaves; // the comment B saves
        const char* aTypes; // the comment A changed ("" none)
        bool validated;
        const char* coment; // stored afterwards
        const char* comentP;
    };
    const Case cases[] = {
        {"a look", "Coment", "", true, "DE B", "LEIDO P"},
        {"another comment", "Coment", "Comentp", true, "DE B", "DE A"},
        {"the same comment", "Coment", "Coment", false, "DE B", "LEIDO P"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mensajes.clear();
        // A new load for each case, since the one before may already be validated.
        const int id = guardarCarga(pac);
        OtherWorkstation().exec(
            QStringLiteral("UPDATE Recarga SET Coment = 'LEIDO', Comentp = 'LEIDO P' WHERE idRecarga = :id"),
            {{QStringLiteral("id"), id}});
        // What the screen read when it opened.
        const std::optional<ValidationHeader> cabecera = LeerCabecera(*dm, id);
        ASSERT_TRUE(cabecera);
        // The lines and the header are read before the other workstation saves, as on a screen
        // that is already open.
        ValidationData leidos;
        ASSERT_TRUE(PrepararDatosValidacion(*dm, id, leidos));
        QString said;
        ASSERT_TRUE(runPeer(QStringLiteral("ValidationPeer.Run"), QStringLiteral("commenter"),
                            {QString::number(id), QLatin1String(c.otherSaves), QStringLiteral("DE B")}, &said))
            << said.toStdString();

        // Starts with both comments equal to what was read, that is, not touched; the lines below
        // then change the one this case types.
        ValidationComments memos{cabecera->coment, cabecera->comentP, cabecera->coment, cabecera->comentP};
        if (QLatin1String(c.aTypes) == QLatin1String("Coment"))
            memos.coment = QStringLiteral("DE A");
        else if (QLatin1String(c.aTypes) == QLatin1String("Comentp"))
            memos.comentP = QStringLiteral("DE A");
        EXPECT_EQ(FirmarYEscribirValidacion(*dm, leidos, s, hooks(), memos),
                  c.validated ? ValidationOutcome::Validated : ValidationOutcome::ChangedElsewhere);
        // In the second case the row ends up with one comment from each workstation. Writing both
        // memos as they stood on the screen would have put LEIDO over DE B.
        EXPECT_EQ(campo("Coment", id).toString(), QLatin1String(c.coment));
        EXPECT_EQ(campo("Comentp", id).toString(), QLatin1String(c.comentP));
        // The conflict over a comment stops the validation as a whole, so no date is stored
        // either.
        EXPECT_EQ(campo("FechaValidado", id).isNull(), !c.validated);
        EXPECT_EQ(mensajes, c.validated ? QStringList() : QStringList{LoadChangedElsewhereText()});
    }

    // The adherence view of a load saves its comment box the same way.
    const int id = guardarCarga(pac);
    ASSERT_TRUE(runPeer(QStringLiteral("ValidationPeer.Run"), QStringLiteral("commenter"),
                        {QString::number(id), QStringLiteral("Coment"), QStringLiteral("DE B")}));
    // The first text is the comment as read and the second the one in the box. They are equal, so
    // there is nothing to save, although the stored comment is by now a different one.
    EXPECT_EQ(GuardarComentarioCarga(*dm, id, QString(), QString()), RowEditOutcome::Unchanged);
    // Now the box was changed, and the stored DE B no longer matches the empty text that was read,
    // so the save is refused.
    EXPECT_EQ(GuardarComentarioCarga(*dm, id, QString(), QStringLiteral("DE A")), RowEditOutcome::ChangedElsewhere);
    EXPECT_EQ(campo("Coment", id).toString(), QStringLiteral("DE B"));
}

} // namespace
} // namespace qorv::test
