// The per-patient load screen's decisions that need neither database nor
// machine: the period, the blister limit, the state captions and locks, the
// dose status texts, the humidity check, the verdicts on scanned codes and
// the entries of the small dialogs.
#include "base/Language.h"
#include "loading/patient/PatientLoadRules.h"
#include "loading/shared/LoadPeriodStore.h"
#include "rules/Ean.h"

#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// A fixed day passed in as today keeps the expected dates the same whenever the test runs. A week
// from it ends on Tuesday 2 June, while the coming Sunday is 31 May, so a week counted from today
// and one that follows Sunday's load give different dates.
const QDate kToday(2026, 5, 27); // a Wednesday

// One input with the period expected from it. The expected nSem stands apart from in.nSem because
// the result may differ from what was typed: an emptied field comes back as "1".
struct PeriodCase {
    const char* name;
    LoadPeriodInput in;
    QDate start, end;
    QString nSem;
};

// With toma 0 the period is at most seven days, start included. With a single take, the end comes
// from the number of weeks in nSem instead.
TEST(PatientLoadPeriod, TheStartFollowsTheLastLoadNeverBeforeTodayAndTheEndIsClipped)
{
    // An empty optional stands for no earlier load, or for a date not picked. The rows that pick
    // dates also set manual, so a new row for a picked date should pass it too.
    const auto in = [](int toma, std::optional<QDate> lastAll, std::optional<QDate> lastTake = {},
                       std::optional<QDate> startPicked = {}, std::optional<QDate> endPicked = {}, QString nSem = "1",
                       bool manual = false) {
        LoadPeriodInput i;
        i.today = kToday;
        i.toma = toma;
        i.lastAllTakesEnd = lastAll;
        i.lastTakeEnd = lastTake;
        i.startPicked = startPicked;
        i.endPicked = endPicked;
        i.nSem = nSem;
        i.manualChange = manual;
        return i;
    };
    // The day after Sunday 31 May, and so the expected start wherever the last load ends on that
    // Sunday.
    const QDate june1(2026, 6, 1);
    // Both ends count. Three weeks from 1 June end on 1 + 3*7 - 1 = 21 June, and two weeks on 14
    // June. An end picked 20 days on is cut to day 6. A start at day 3 with its end at day 1 gets
    // a full week, to day 9. For a single take, the later of its own last load and the all-takes
    // load sets the start: 7 June against 31 May gives 8 June, but 20 May against 31 May gives 1
    // June.
    const std::vector<PeriodCase> cases{
        {"no earlier load", in(0, {}), kToday, kToday.addDays(6), "1"},
        {"last load ended yesterday", in(0, kToday.addDays(-1)), kToday, kToday.addDays(6), "1"},
        {"last load ended a month ago", in(0, kToday.addDays(-30)), kToday, kToday.addDays(6), "1"},
        {"last load ends next Sunday", in(0, QDate(2026, 5, 31)), june1, june1.addDays(6), "1"},
        {"end picked beyond a week is clipped", in(0, {}, {}, kToday, kToday.addDays(20), "1", true), kToday,
         kToday.addDays(6), "1"},
        {"end picked before the start becomes a week", in(0, {}, {}, kToday.addDays(3), kToday.addDays(1), "1", true),
         kToday.addDays(3), kToday.addDays(9), "1"},
        {"a shorter week stays", in(0, {}, {}, kToday, kToday.addDays(2), "1", true), kToday, kToday.addDays(2), "1"},
        {"a start picked before today is today", in(0, {}, {}, kToday.addDays(-4), {}, "1", true), kToday,
         kToday.addDays(6), "1"},
        {"one take, NSem 3 from 1 June", in(2, QDate(2026, 5, 31), {}, {}, {}, "3"), june1, QDate(2026, 6, 21), "3"},
        {"one take after its own later load", in(2, QDate(2026, 5, 31), QDate(2026, 6, 7), {}, {}, "1"),
         QDate(2026, 6, 8), QDate(2026, 6, 14), "1"},
        {"one take, an earlier take load gives way to the all-takes load",
         in(1, QDate(2026, 5, 31), QDate(2026, 5, 20), {}, {}, "2"), june1, QDate(2026, 6, 14), "2"},
        {"one take, NSem emptied counts as 1", in(3, QDate(2026, 5, 31), {}, {}, {}, ""), june1, QDate(2026, 6, 7),
         "1"},
    };
    for (const PeriodCase& c : cases) {
        // The EXPECT checks go on after a failure, so the name tells which row a message belongs
        // to.
        SCOPED_TRACE(c.name);
        const LoadPeriod p = CalcularPeriodoCarga(c.in);
        EXPECT_EQ(p.start, c.start);
        EXPECT_EQ(p.end, c.end);
        EXPECT_EQ(p.nSem, c.nSem);
    }
}

// 9999 is the value that stands for no limit. An unset value, an empty text, zero, a negative
// number and a text that is no number all lead to it, so a bad setting never blocks a blister.
TEST(PatientLoadPeriod, TheBlisterLimitIsUnlimitedUnlessAPositiveNumber)
{
    EXPECT_EQ(LimiteMedicamentosBlister(QVariant()), 9999);
    EXPECT_EQ(LimiteMedicamentosBlister(QVariant(QString())), 9999);
    // Zero means no limit here, not a blister that may hold no medication.
    EXPECT_EQ(LimiteMedicamentosBlister(0), 9999);
    EXPECT_EQ(LimiteMedicamentosBlister(-3), 9999);
    EXPECT_EQ(LimiteMedicamentosBlister(QStringLiteral("x")), 9999);
    EXPECT_EQ(LimiteMedicamentosBlister(2), 2);
}

// The view is worked out from the state and the exchange flag alone. usStarted is the one row that
// locks, and it offers neither the start nor the labels.
TEST(PatientLoadState, EachStateShowsItsCaptionAndOnlyALoadingScreenLocks)
{
    struct Case {
        usState state;
        // Tried both ways for usCompleted, where it takes the labels away and leaves the caption
        // as it was.
        bool exchange;
        const char* caption;
        bool inicio, labels, locked;
    };
    const Case cases[]{
        {usLoaded, false, "(SIN COMENZAR)", true, false, false},
        {usStarted, false, "(CARGANDO...)", false, false, true},
        {usCanceled, false, "(CANCELADO)", true, false, false},
        {usCompleted, false, "(COMPLETADO)", false, true, false},
        {usCompleted, true, "(COMPLETADO)", false, false, false},
    };
    for (const Case& c : cases) {
        // The two usCompleted rows share this trace; their expected labels value tells them apart.
        SCOPED_TRACE(c.caption);
        const StatusView v = VistaEstado(c.state, c.exchange);
        EXPECT_EQ(v.caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(v.inicioShown, c.inicio);
        EXPECT_EQ(v.labelsShown, c.labels);
        EXPECT_EQ(v.locked, c.locked);
    }
}

// The flag beside the mode matters for dm_error: with it the dose reads "Insuficiente", without it
// the dose goes back to "Pendiente". A cancelled or paused dose also reads as pending, and dm_none
// and dm_LoadInit give the plain text "none".
TEST(PatientLoadState, DoseStatusTexts)
{
    const std::vector<std::tuple<enum_DispenserMode, bool, const char*>> cases{
        {dm_init, true, "Pendiente"},     {dm_started, true, "Pendiente"}, {dm_Charging, true, "Cargando"},
        {dm_Charged, true, "Completado"}, {dm_cancel, true, "Pendiente"},  {dm_error, true, "Insuficiente"},
        {dm_error, false, "Pendiente"},   {dm_none, true, "none"},         {dm_pause, true, "Pendiente"},
        {dm_error_spd, true, "SPD mal"},  {dm_LoadInit, true, "none"},
    };
    for (const auto& [mode, stock, text] : cases) {
        // The mode is traced as its number; for the two dm_error rows the expected text shows
        // which one failed.
        SCOPED_TRACE(int(mode));
        EXPECT_EQ(TextoEstadoDosis(mode, stock), QString::fromUtf8(text));
    }
}

// The texts are kept between reports: a translation added, another
// language or another list must still show at once.
TEST(PatientLoadState, DoseStatusTextsFollowTheLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString none = dir.filePath(QStringLiteral("Qorv.lng")); // never written: an empty list
    // The language list and the chosen language are shared by the whole process, so the steps
    // below build on one another and their order matters.
    CreateLenguaje(none);
    // With no entries the built-in Spanish texts are used. Asking for both texts now also gives
    // them the chance to be kept, without which the later checks would not show that a kept text
    // is renewed.
    EXPECT_EQ(TextoEstadoDosis(dm_Charging, true), QStringLiteral("Cargando"));
    EXPECT_EQ(TextoEstadoDosis(dm_error, true), QStringLiteral("Insuficiente"));

    // An entry is a key, then one text per language split by bars: the first is read under
    // language 0, the second under language 1.
    Lenguaje()->addEntry(QStringLiteral("MSG_MedicamentoCargando=CARGANDO YA|A CARREGAR|||||||"));
    EXPECT_EQ(TextoEstadoDosis(dm_Charging, true), QStringLiteral("CARGANDO YA"));
    setIdioma(1);
    EXPECT_EQ(TextoEstadoDosis(dm_Charging, true), QStringLiteral("A CARREGAR"));
    // This text has no entry yet, so even under language 1 it stays the built-in one.
    EXPECT_EQ(TextoEstadoDosis(dm_error, true), QStringLiteral("Insuficiente"));
    // setEntries replaces the whole list instead of adding to it. The entry for the loading text
    // goes with the old list, so that text falls back to "Cargando" on the next line.
    Lenguaje()->setEntries({QStringLiteral("MSG_MedicamentoInsuficiente=FALTA|EM FALTA|||||||")});
    EXPECT_EQ(TextoEstadoDosis(dm_Charging, true), QStringLiteral("Cargando"));
    EXPECT_EQ(TextoEstadoDosis(dm_error, true), QStringLiteral("EM FALTA"));
    setIdioma(0);
    EXPECT_EQ(TextoEstadoDosis(dm_error, true), QStringLiteral("FALTA"));

    // A fresh list under the same path must also drop the kept texts. It leaves the process with
    // no entries and language 0, so a test that runs later does not read "FALTA".
    CreateLenguaje(none);
    EXPECT_EQ(TextoEstadoDosis(dm_error, true), QStringLiteral("Insuficiente"));
}

// The corrections are added to the reading first, and the corrected values are what is compared,
// returned and named in the message.
TEST(PatientLoadClimate, ReadingsCorrectionsAndLimits)
{
    ClimateLimits limits; // 10..80 % and 10..40 degrees
    // With +5, a raw 76 that lies within the limits becomes 81 and is refused, as 81 is above 80.
    limits.Varihumedad = 5;
    // With -2, a raw 43 becomes 41, above the 40 allowed, and a raw 5 becomes 3, below the minimum
    // of 10.
    limits.Varitemperatura = -2;
    struct Case {
        const char* name;
        int failuresBeforeReading; // 6 or more: never read
        int h, t;
        bool refused;
        int humedad, temperatura;
        const char* message;
        // Counts the attempts, failed ones included: two failures and then a reading make 3.
        int readings;
    };
    // With both values out, 90 + 5 = 95 and 50 - 2 = 48, the message names the humidity alone.
    // When nothing could be read the values are the bare minimums, 10 and 10, with no correction
    // added: a corrected temperature would be 10 - 2 = 8 and would be refused.
    const Case cases[]{
        {"within the limits", 0, 40, 22, false, 45, 20, "", 1},
        {"read at the third try", 2, 40, 22, false, 45, 20, "", 3},
        {"humidity above, corrected", 0, 76, 22, true, 81, 20,
         "LA HUMEDAD 81 ES SUPERIOR A LA HUMEDAD MÁXIMA PERMITIDA", 1},
        {"humidity below", 0, 2, 22, true, 7, 20, "LA HUMEDAD 7 ES INFERIOR A LA HUMEDAD MÍNIMA PERMITIDA", 1},
        {"temperature above", 0, 40, 43, true, 45, 41,
         "LA TEMPERATURA 41 ES SUPERIOR A LA TEMPERATURA MÁXIMA PERMITIDA", 1},
        {"temperature below", 0, 40, 5, true, 45, 3, "TEMPERATURA 3 ES INFERIOR A LA TEMPERATURA MÍNIMA PERMITIDA", 1},
        {"both out: humidity first", 0, 90, 50, true, 95, 48, "LA HUMEDAD 95 ES SUPERIOR A LA HUMEDAD MÁXIMA PERMITIDA",
         1},
        {"never read: the minimums, within the limits", 99, 0, 0, false, 10, 10, "", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pause is passed in as a function, so the test counts the waits instead of sitting
        // through them.
        int calls = 0, pauses = 0;
        const ClimateCheck r = ComprobarHumedadTemperatura(
            [&](int& h, int& t) {
                // The count goes up after the comparison: with two failures, calls 0 and 1 fail
                // and call 2 reads. A failed call leaves h and t untouched.
                if (calls++ < c.failuresBeforeReading)
                    return false;
                h = c.h;
                t = c.t;
                return true;
            },
            [&] { ++pauses; }, limits);
        EXPECT_EQ(r.refused, c.refused);
        EXPECT_EQ(r.humedad, c.humedad);
        EXPECT_EQ(r.temperatura, c.temperatura);
        EXPECT_EQ(r.limitError, QString::fromUtf8(c.message));
        EXPECT_EQ(r.readings, c.readings);
        // A pause falls between two attempts and none follows the last: six failed readings make
        // five pauses, two failures make two.
        EXPECT_EQ(pauses, std::min(c.failuresBeforeReading, 5));
        // The read error is set only when all six attempts failed. It is separate from refused,
        // which stays false in that case, so a caller has to look at both.
        EXPECT_EQ(r.readError.isEmpty(), c.failuresBeforeReading < 6);
    }
}

TEST(PatientLoadBarcode, PatientLabelsAreRecognisedByTheirCheckDigit)
{
    // Patient 0017, load 004, and the EAN-8 check digit.
    const QString body = QStringLiteral("0017004");
    // The digit is worked out here: with weights 3 and 1 in turn, 0017004 sums to 3 + 7 + 12 = 22,
    // so the digit is 8 and the label 00170048.
    const QString right = body + QString::number(*EanCheckDigit(body));
    // An empty result means the code is not a patient label and may be a pack; a filled one means
    // it is a label, whoever it belongs to.
    const auto mine = VeredictoEtiquetaPaciente(right, 17);
    ASSERT_TRUE(mine);
    // valido stays false even for the right patient. The answer lies in tipo, 1 for the selected
    // patient and 0 for another, and in the message.
    EXPECT_FALSE(mine->valido);
    EXPECT_EQ(mine->tipo, 1);
    EXPECT_EQ(mine->mensaje, QStringLiteral("El paciente es el correcto"));
    const auto other = VeredictoEtiquetaPaciente(right, 18);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->valido);
    EXPECT_EQ(other->tipo, 0);
    EXPECT_EQ(other->mensaje, QStringLiteral("EL PACINTE DE LA CARGA NO ES EL PACIENTE SELECCIONADO"));
    QString wrong = right;
    // Adding one modulo 10 gives a digit that is sure to differ and is still a single one: 8
    // becomes 9, and a 9 would become 0.
    wrong[7] = QChar(u'0' + (right.at(7).digitValue() + 1) % 10);
    EXPECT_FALSE(VeredictoEtiquetaPaciente(wrong, 17)) << "a wrong check digit is a pack, not a label";
    EXPECT_FALSE(VeredictoEtiquetaPaciente(right + u'1', 17)) << "nine characters";
    EXPECT_FALSE(VeredictoEtiquetaPaciente(QStringLiteral("ABCDEFGH"), 17));
}

// The force box is stronger than both the check's refusal and the stock. Without it, a refused
// check ends the matter, and an accepted one is tested against the stock only when stock control
// is on and a medication was read.
TEST(PatientLoadBarcode, VerdictsOnAScannedPack)
{
    struct Case {
        const char* name;
        PackCheckFacts f;
        bool valido;
        const char* mensaje;
        // In these rows keepPack goes with valido, and forceUsed is set where the force box
        // decided.
        bool keepPack, forceUsed;
    };
    const auto facts = [](bool ok, bool stock, bool read, bool force, bool serial) {
        PackCheckFacts f;
        f.correcto = ok;
        // The check's own message is passed through unless the force box or the stock decides,
        // which put their own text in its place.
        f.mensaje = ok ? QStringLiteral("OK DEL CHEQUEO") : QStringLiteral("MEDICAMENTO INCORRECTO");
        f.conInventario = stock;
        f.medicamentoLeido = read;
        f.forzar = force;
        f.serieEnInventario = serial;
        return f;
    };
    const Case cases[]{
        {"accepted, no stock control", facts(true, false, true, false, false), true, "OK DEL CHEQUEO", true, false},
        {"accepted, no medication read", facts(true, true, false, false, false), true, "OK DEL CHEQUEO", true, false},
        {"accepted with the force box", facts(true, true, true, true, false), true, "MEDICAMENTO CORRECTO", true, true},
        {"accepted, serial in stock", facts(true, true, true, false, true), true, "OK DEL CHEQUEO", true, false},
        {"accepted, serial not the patient's", facts(true, true, true, false, false), false,
         "EL PACIENTE NO DISPONE DE ESTE MEDICAMENTO EN SU INVENTARIO", false, false},
        {"refused with the force box", facts(false, true, true, true, true), true, "MEDICAMENTO CORRECTO", true, true},
        {"refused", facts(false, true, true, false, true), false, "MEDICAMENTO INCORRECTO", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PackVerdict v = VeredictoEnvase(c.f);
        EXPECT_EQ(v.valido, c.valido);
        EXPECT_EQ(v.mensaje, QString::fromUtf8(c.mensaje));
        EXPECT_EQ(v.keepPack, c.keepPack);
        EXPECT_EQ(v.forceUsed, c.forceUsed);
        // No pack gives tipo 1, the value that a label of the selected patient gives.
        EXPECT_EQ(v.tipo, 0);
    }
}

// The entry is not trimmed: three spaces count as a lot.
TEST(PatientLoadDialogs, TheBlisterLotRefusesOnlyAnEmptyEntry)
{
    EXPECT_EQ(ErrorLoteBlister(QString()), QStringLiteral("INTRODUCIR CÓDIGO LOTE DEL BLISTER"));
    EXPECT_TRUE(ErrorLoteBlister(QStringLiteral("   ")).isEmpty());
    EXPECT_TRUE(ErrorLoteBlister(QStringLiteral("B-2026-17")).isEmpty());
}

// The rules run in the order medication, description, lot, expiry, quantity. The first to fail
// gives the message and the field to go to, and leaves cn empty and the quantity 0.
TEST(PatientLoadDialogs, TheLoadByLotsEntryStopsAtTheFirstFailingRule)
{
    struct Case {
        LotLoadEntry e;
        const char* error;
        const char* focus;
        const char* cn;
        int cantidad;
    };
    // The first two rows share a message and differ in the field that gets the focus. An accepted
    // entry with no code gets cn "0", while a typed 654321 is kept.
    const Case cases[]{
        {{"", "", "D", "L", "12/2027", "3"}, "NO SE HA ESPECIFICADO NUNGUN MEDICAMENTO", "TMedicamento", "", 0},
        {{"", "M", "", "L", "12/2027", "3"}, "NO SE HA ESPECIFICADO NUNGUN MEDICAMENTO", "TDESCRIPCION", "", 0},
        {{"", "M", "D", "", "", "3"}, "Obligatorio introducir LOTE medicamento", "TLote", "", 0},
        {{"", "M", "D", "L", "", "3"}, "Obligatorio introducir CADUCIDAD medicamento", "TCaducidad", "", 0},
        {{"", "M", "D", "L", "12/2027", "abc"},
         "EL DATO A INTRODUCIR DEBE SER NUMERICO MAYOR QUE CERO: CANTIDAD",
         "TCantidad",
         "",
         0},
        {{"", "M", "D", "L", "12/2027", "7"}, "", "", "0", 7},
        {{"654321", "M", "D", "L", "12/2027", "-3"}, "", "", "654321", -3},
        {{"", "M", "D", "L", "12/2027", "0"}, "", "", "0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e.cantidad.toStdString() + "/" + c.e.medicamento.toStdString());
        const LotLoadCheck r = ComprobarCargaLote(c.e);
        EXPECT_EQ(r.error, QString::fromUtf8(c.error));
        EXPECT_EQ(r.focus, QString::fromUtf8(c.focus));
        EXPECT_EQ(r.cn, QString::fromUtf8(c.cn));
        EXPECT_EQ(r.cantidad, c.cantidad);
    }
}

// The first of the pair is the message, empty when the report is complete, and the second the
// field to go to. The order is light, position, comment, so a filled comment does not hide an
// empty light.
TEST(PatientLoadDialogs, TheFillingErrorReportNamesTheFirstMissingFieldAndWritesOneLine)
{
    EXPECT_EQ(ErrorInformeTest({"", "12", "x"}).second, QStringLiteral("Cluz"));
    EXPECT_EQ(ErrorInformeTest({"", "12", "x"}).first, QStringLiteral("Introducir tipo de Luz"));
    EXPECT_EQ(ErrorInformeTest({"Halogena", "", ""}).first, QStringLiteral("Introducir posicion"));
    EXPECT_EQ(ErrorInformeTest({"Halogena", "12", ""}).first, QStringLiteral("Introducir comentario"));
    EXPECT_TRUE(ErrorInformeTest({"Halogena", "12", "pastilla partida"}).first.isEmpty());
    EXPECT_EQ(LineaErrorTest({"Halogena", "12", "pastilla partida"}),
              QStringLiteral(": T_ERROR:Halogena:12:pastilla partida"));
}

// The refusal of a week in course names where it is held so that the
// pharmacist can find it: the desk or the console (its file and load), its
// workstation ("ESTE PUESTO" when it is this one), the program and its
// process (two programs on one workstation told apart), and what to do:
// wait for a program still open, or look at the right machine when it is
// closed, never at "that desk" when the desk is this one. A blank user is
// left out, never "USUARIO ,".
TEST(PatientLoadWeekInCourse, TheRefusalNamesWhereTheWeekIsHeldAndWhatToDo)
{
    // Asked at run time because the name depends on the machine running the test; the rows for
    // this workstation are built from it.
    const QString aqui = PuestoActual();
    // said holds pieces the text must contain and notSaid pieces it must not, so wrong advice
    // fails even when the right advice is there as well.
    struct Case {
        const char* name;
        WeekInCourse w;
        QStringList said;
        QStringList notSaid;
    };
    // marca is the workstation, a dot and the process: MOSTRADOR-2.4242 must be told as PROCESO
    // 4242. An empty marca stands for a row that names no program, and programa is then left empty
    // too.
    const auto hold = [](const QString& puesto, const QString& marca, const QString& usuario, bool gone) {
        WeekInCourse w;
        w.idPaciente = 7;
        w.inicio = QDate(2026, 6, 1);
        w.fin = QDate(2026, 6, 7);
        w.puesto = puesto;
        w.usuario = usuario;
        w.desde = QDateTime(QDate(2026, 6, 1), QTime(9, 30));
        w.clave = QStringLiteral("k");
        w.marca = marca;
        w.programa = marca.isEmpty() ? QString() : QStringLiteral("Qorv");
        w.holderGone = gone;
        return w;
    };
    // The user is left blank on purpose, so both console rows also try the text without a user.
    const auto console = [&](bool gone) {
        WeekInCourse w = hold(QStringLiteral("CONSOLA-1"), QStringLiteral("CONSOLA-1.55"), QString(), gone);
        w.consola = true;
        w.programa = QStringLiteral("QorvConsola");
        w.fichero = QStringLiteral("semana.Qorv");
        w.numCarga = 2;
        return w;
    };
    WeekInCourse own = hold(aqui, aqui + QStringLiteral(".31"), QStringLiteral("ana"), false);
    // This flag, not the process number, makes it this very program: without it the row would be
    // like the one for another program of this workstation.
    own.holderIsThisProgram = true;
    // Kept as names because they are required in some rows and forbidden in others. The offer to
    // release the week must appear when the holder is closed or its state unknown, and must not
    // while it is open, since releasing then would take a week still being loaded.
    const QString cerrado = QStringLiteral("EL PROGRAMA QUE LA CARGABA SE CERRO SIN TERMINARLA");
    const QString liberar = QStringLiteral("RESPONDIENDO SI A LA PREGUNTA DE LIBERARLA");
    const Case cases[] = {
        {"a desk still running at another workstation",
         hold(QStringLiteral("MOSTRADOR-2"), QStringLiteral("MOSTRADOR-2.4242"), QStringLiteral("luis"), false),
         {QStringLiteral("ESTA EN CURSO EN EL PUESTO MOSTRADOR-2 (PROGRAMA Qorv, PROCESO 4242, USUARIO luis, "
                         "DESDE 01/06/2026 09:30)"),
          QStringLiteral("ESE PROGRAMA SIGUE ABIERTO")},
         {liberar, cerrado}},
        {"a desk closed at another workstation",
         hold(QStringLiteral("MOSTRADOR-2"), QStringLiteral("MOSTRADOR-2.4242"), QStringLiteral("luis"), true),
         {QStringLiteral("EN EL PUESTO MOSTRADOR-2 (PROGRAMA Qorv, PROCESO 4242"), cerrado,
          QStringLiteral("COMPRUEBE EN LA MAQUINA DE ESE PUESTO"), liberar},
         {QStringLiteral("SIGUE ABIERTO"), QStringLiteral("ESTE PUESTO")}},
        {"another program of this workstation, running",
         hold(aqui, aqui + QStringLiteral(".77"), QStringLiteral("ana"), false),
         {QStringLiteral("EN ESTE PUESTO (%1) (PROGRAMA Qorv, PROCESO 77").arg(aqui),
          QStringLiteral("ESE PROGRAMA SIGUE ABIERTO")},
         {liberar, QStringLiteral("EN EL PUESTO %1").arg(aqui)}},
        {"this workstation's desk started again",
         hold(aqui, aqui + QStringLiteral(".77"), QStringLiteral("ana"), true),
         {QStringLiteral("EN ESTE PUESTO (%1) (PROGRAMA Qorv, PROCESO 77").arg(aqui), cerrado,
          QStringLiteral("COMPRUEBE EN LA MAQUINA DE ESTE PUESTO"), liberar},
         {QStringLiteral("EN EL PUESTO %1").arg(aqui), QStringLiteral("ESE PUESTO"), QStringLiteral("SIGUE ABIERTO")}},
        {"this very program, at another screen",
         own,
         {QStringLiteral("EN ESTE PUESTO (%1)").arg(aqui), QStringLiteral("ESTE MISMO PROGRAMA")},
         {liberar}},
        {"a console still running",
         console(false),
         {QStringLiteral("ESTA EN CURSO EN LA CONSOLA DE CARGA DEL PUESTO CONSOLA-1 (FICHERO semana.Qorv, CARGA 2, "
                         "PROGRAMA QorvConsola, PROCESO 55, DESDE 01/06/2026 09:30)"),
          QStringLiteral("ESA CONSOLA SIGUE ABIERTA")},
         {liberar}},
        {"a console closed",
         console(true),
         {QStringLiteral("EN LA CONSOLA DE CARGA DEL PUESTO CONSOLA-1 (FICHERO semana.Qorv, CARGA 2"),
          QStringLiteral("ESA CONSOLA SE CERRO SIN TERMINARLA"),
          QStringLiteral("COMPRUEBE EN LA MAQUINA DE ESA CONSOLA"), liberar},
         {QStringLiteral("SIGUE ABIERTA")}},
        {"an older row that names no program",
         hold(QStringLiteral("MOSTRADOR-3"), QString(), QStringLiteral("ana"), true),
         {QStringLiteral("EN EL PUESTO MOSTRADOR-3 (USUARIO ana, DESDE 01/06/2026 09:30)"),
          QStringLiteral("NO SE SABE SI EL PROGRAMA QUE LA CARGABA SIGUE ABIERTO"),
          QStringLiteral("COMPRUEBE EN LA MAQUINA DE ESE PUESTO"), liberar},
         {QStringLiteral("PROCESO"), cerrado}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QString t = TextoSemanaEnCurso(QStringLiteral("MARIA LOPEZ"), k.w);
        EXPECT_TRUE(t.startsWith(QStringLiteral("LA CARGA DE MARIA LOPEZ PARA EL PERIODO 01/06/2026 - 07/06/2026 "
                                                "ESTA EN CURSO ")))
            << t.toStdString();
        for (const QString& s : k.said)
            EXPECT_TRUE(t.contains(s)) << s.toStdString() << " in " << t.toStdString();
        // The two added pieces are looked for in all rows: they are what a blank user would leave
        // behind before a comma or the closing bracket.
        for (const QString& s : k.notSaid + QStringList{QStringLiteral("USUARIO ,"), QStringLiteral("USUARIO )")})
            EXPECT_FALSE(t.contains(s)) << s.toStdString() << " in " << t.toStdString();
    }
}

} // namespace
} // namespace qorv::test
