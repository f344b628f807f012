/*
 * Checks how readings from adherence devices are stored on a load, and how the values sent to a
 * device are gathered from the load and its patient. A reading is matched by patient id and load
 * number, then written to the Recarga row, and the result tells a stored reading from a missing
 * load and from a failed write. One path takes single-character codes through
 * UI_ActualizarAdherencia; the other, KaveltoLoadStore, takes a finished list and treats the
 * return date differently. Tests read the row back from the database, so they see what was really
 * stored and not just the returned status.
 */
#include "data/DeviceStore.h"

#include "base/db/Database.h"
#include "support/data/DataFixture.h"

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

class DeviceStoreTest : public DataModuleTest {
protected:
    // Reads the row afresh at every call. The id must exist, because front() on an empty result is
    // undefined.
    QVariantMap load(int id)
    {
        return dm->rows(QStringLiteral("SELECT * FROM Recarga WHERE idRecarga = :i"), {{QStringLiteral("i"), id}})
            .front();
    }
    // A use list of 28 cells in which only the first three are in use: 3 + 25. Codes for the other
    // cells should leave no trace in the stored adherence.
    static QString uso3() { return QStringLiteral("1;1;1;") + QStringLiteral("0;").repeated(25); }
    // Builds a reading as if it had been parsed correctly, bypassing UI_parseo_code. Short code
    // strings are filled up with '1' to 28, so c must not be longer than that.
    static DeviceAdherence codes(int pac, int ref, const QString& c)
    {
        DeviceAdherence a;
        a.ok = true;
        a.idPaciente = pac;
        a.refRecarga = ref;
        a.codigos = c + QString(28 - c.size(), u'1');
        return a;
    }
};

TEST_F(DeviceStoreTest, AdherenceLandsOnTheNamedLoadOnly)
{
    const int pac = addPatient(QStringLiteral("ANA"));
    const int named = addLoad(pac, {{QStringLiteral("refRecarga"), 7}, {QStringLiteral("UsoAlveolo"), uso3()}});
    const int returned = addLoad(pac,
                                 {{QStringLiteral("refRecarga"), 8},
                                  {QStringLiteral("UsoAlveolo"), uso3()},
                                  {QStringLiteral("FechaRetornado"), QDate(2024, 3, 1)}});
    const int other = addLoad(pac, {{QStringLiteral("refRecarga"), 9}, {QStringLiteral("UsoAlveolo"), uso3()}});
    const QDate hoy(2024, 3, 12);

    ASSERT_EQ(UI_ActualizarAdherencia(*dm, codes(pac, 7, QStringLiteral("1-2")), hoy), AdherenciaGuardada::Guardada);
    QVariantMap r = load(named);
    // The codes were "1-2" followed by 25 ones. The first three cells keep their codes, while the
    // ones that fall on unused cells are stored as "-".
    EXPECT_EQ(r.value(QStringLiteral("Adherencia_d")).toString(),
              QStringLiteral("1;-;2;") + QStringLiteral("-;").repeated(25));
    EXPECT_EQ(dbToDate(r.value(QStringLiteral("FechaRetornado"))), hoy);
    EXPECT_EQ(dbToDate(r.value(QStringLiteral("FechaRetornado_D"))), hoy);

    // A returned date already there stays; the device date is always today.
    ASSERT_EQ(UI_ActualizarAdherencia(*dm, codes(pac, 8, QStringLiteral("0")), hoy), AdherenciaGuardada::Guardada);
    r = load(returned);
    EXPECT_EQ(dbToDate(r.value(QStringLiteral("FechaRetornado"))), QDate(2024, 3, 1));
    EXPECT_EQ(dbToDate(r.value(QStringLiteral("FechaRetornado_D"))), hoy);

    // No load by that number, or a reading that was not whole: nothing.
    EXPECT_EQ(UI_ActualizarAdherencia(*dm, codes(pac, 99, QStringLiteral("1")), hoy), AdherenciaGuardada::SinCarga);
    // Load 9 exists but belongs to pac, so the number alone is not enough: patient and number must
    // both match.
    EXPECT_EQ(UI_ActualizarAdherencia(*dm, codes(pac + 1, 9, QStringLiteral("1")), hoy), AdherenciaGuardada::SinCarga);
    // This text has the eight digits of the head and just 3 of the 28 codes, so parsing leaves ok
    // false and nothing is looked up or written.
    EXPECT_EQ(UI_ActualizarAdherencia(*dm, UI_parseo_code(QStringLiteral("00010009111")), hoy),
              AdherenciaGuardada::SinCarga);
    EXPECT_TRUE(load(other).value(QStringLiteral("Adherencia_d")).isNull());
    EXPECT_TRUE(load(other).value(QStringLiteral("FechaRetornado_D")).isNull());
}

TEST_F(DeviceStoreTest, CardCodesOutsideTheDeviceAlphabetAreRefusedAndNotStored)
{
    const int pac = addPatient(QStringLiteral("ANA"));
    const int id = addLoad(pac, {{QStringLiteral("refRecarga"), 7}, {QStringLiteral("UsoAlveolo"), uso3()}});
    // Patient and load number, four digits each with leading zeros: patient 1 and load 7 give
    // "00010007". The 28 codes follow directly.
    const QString head = QStringLiteral("%1%2").arg(pac, 4, 10, QLatin1Char('0')).arg(7, 4, 10, QLatin1Char('0'));
    // Every case has exactly 28 codes, so it can be refused for its characters and not for its
    // length. A ';' matters most, as it is the separator of the stored list and would add cells to
    // it.
    const struct {
        const char* what;
        QString codes;
    } cases[] = {
        {"separators", QString(28, u';')},
        {"one separator among good codes", QStringLiteral("1;1") + QString(25, u'1')},
        {"letters", QStringLiteral("AB") + QString(26, u'1')},
        {"a code the device never writes", QStringLiteral("5") + QString(27, u'1')},
        {"control characters", QString(28, QChar(0))},
        {"blanks", QString(28, u' ')},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.codes.size(), 28) << c.what;
        const DeviceAdherence a = UI_parseo_code(head + c.codes);
        EXPECT_FALSE(a.ok) << c.what;
        EXPECT_TRUE(a.motivo.contains(QStringLiteral("LECTURA DE ADHERENCIA INCOMPLETA O NO VALIDA"))) << c.what;
        // Even when a caller ignores ok and passes the refused reading on, it must not be stored.
        EXPECT_NE(UI_ActualizarAdherencia(*dm, a, QDate(2024, 3, 12)), AdherenciaGuardada::Guardada) << c.what;
        EXPECT_TRUE(load(id).value(QStringLiteral("Adherencia_d")).isNull()) << c.what;
        EXPECT_TRUE(load(id).value(QStringLiteral("FechaRetornado_D")).isNull()) << c.what;
    }
    // Every code of the alphabet is taken, and the list keeps its 28 cells.
    const DeviceAdherence good = UI_parseo_code(head + QStringLiteral("1-2") + QString(25, u'0'));
    ASSERT_TRUE(good.ok);
    ASSERT_EQ(UI_ActualizarAdherencia(*dm, good, QDate(2024, 3, 12)), AdherenciaGuardada::Guardada);
    // The list ends with a separator, so 28 cells mean 28 semicolons.
    EXPECT_EQ(load(id).value(QStringLiteral("Adherencia_d")).toString().count(u';'), 28);
}

TEST_F(DeviceStoreTest, FailedWriteIsReportedAndChangesNothing)
{
    const int pac = addPatient(QStringLiteral("ANA"));
    const int id = addLoad(pac, {{QStringLiteral("refRecarga"), 7}, {QStringLiteral("UsoAlveolo"), uso3()}});
    // The trigger makes SQLite abort any update of Recarga. The load is still found, so the
    // outcome must be Fallo and not SinCarga.
    runQuery(dm->mainDb(),
             QStringLiteral("CREATE TRIGGER qorv_test_no_update BEFORE UPDATE ON Recarga "
                            "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    EXPECT_EQ(UI_ActualizarAdherencia(*dm, codes(pac, 7, QStringLiteral("1")), QDate(2024, 3, 12)),
              AdherenciaGuardada::Fallo);
    EXPECT_TRUE(load(id).value(QStringLiteral("Adherencia_d")).isNull());
}

TEST_F(DeviceStoreTest, ProgrammeValuesComeFromTheLoadAndItsPatient)
{
    const int pac = addPatient(QStringLiteral("ANA"),
                               {{QStringLiteral("DeviceSerial"), QStringLiteral("AB12345678")},
                                {QStringLiteral("TAlarma"), 5},
                                {QStringLiteral("HORASDOSIS"), QStringLiteral("0800|0|;1300|1|")}});
    const int id = addLoad(pac,
                           {{QStringLiteral("refRecarga"), 7},
                            {QStringLiteral("UsoAlveolo"), uso3()},
                            {QStringLiteral("idTipoBlister"), 1},
                            {QStringLiteral("PrimeraToma"), 1}});
    // Joins both sources: refRecarga and primeraToma are set on the load, talarma and the take
    // hours on the patient.
    const auto c = CargaDispositivo(*dm, id);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->idPaciente, pac);
    EXPECT_EQ(c->refRecarga, 7);
    EXPECT_EQ(c->fechaInicio, QDate(2024, 3, 4));
    EXPECT_EQ(c->primeraToma, 1);
    EXPECT_EQ(c->talarma, 5);
    const DeviceText t = ProgramacionDispositivo(*c);
    ASSERT_TRUE(t.ok) << t.motivo.toStdString();
    // Four take hours of four digits each start at position 28. The patient has two, 0800 and
    // 1300, and the free places are filled with zeros.
    EXPECT_EQ(t.texto.mid(28, 16), QStringLiteral("0800130000000000"));
    EXPECT_EQ(t.texto.right(2), QStringLiteral("02"));
    // An id without a load gives an empty optional.
    EXPECT_FALSE(CargaDispositivo(*dm, id + 100));
}

TEST_F(DeviceStoreTest, ReminderDeviceReadingLeavesTheReturnDateAlone)
{
    const int pac = addPatient(QStringLiteral("ANA"));
    const int id = addLoad(pac, {{QStringLiteral("refRecarga"), 7}, {QStringLiteral("UsoAlveolo"), uso3()}});
    const int other = addLoad(pac, {{QStringLiteral("refRecarga"), 8}});
    KaveltoLoadStore store(*dm);
    // The store takes its date from this replaceable function, so the test can fix the day.
    store.hoy = [] { return QDate(2024, 3, 12); };
    const QString lista = QStringLiteral("1;0;-;") + QStringLiteral("-;").repeated(25);
    ASSERT_EQ(store.guardarLectura(pac, 7, lista), AdherenciaGuardada::Guardada);
    const QVariantMap r = load(id);
    // This path receives a finished list and stores it unchanged, without converting codes as the
    // other one does.
    EXPECT_EQ(r.value(QStringLiteral("Adherencia_d")).toString(), lista);
    EXPECT_EQ(dbToDate(r.value(QStringLiteral("FechaRetornado_D"))), QDate(2024, 3, 12));
    // FechaRetornado stays null here, whereas UI_ActualizarAdherencia fills it when empty. Only
    // the device date FechaRetornado_D is written.
    EXPECT_TRUE(r.value(QStringLiteral("FechaRetornado")).isNull());
    EXPECT_TRUE(load(other).value(QStringLiteral("Adherencia_d")).isNull());
    EXPECT_EQ(store.guardarLectura(pac, 99, lista), AdherenciaGuardada::SinCarga);

    // Created after the successful write above, which it would have blocked as well.
    runQuery(dm->mainDb(),
             QStringLiteral("CREATE TRIGGER qorv_test_no_update BEFORE UPDATE ON Recarga "
                            "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    EXPECT_EQ(store.guardarLectura(pac, 8, lista), AdherenciaGuardada::Fallo);
    EXPECT_TRUE(load(other).value(QStringLiteral("Adherencia_d")).isNull());
}

TEST_F(DeviceStoreTest, ReminderDeviceOpenerReadsTheLoadAndStoresItsUseList)
{
    // The second field of each entry is the index of the take: 0830 belongs to take 0 and 2100 to
    // take 3. The screen text therefore has 08:30 first, 21:00 last and 00:00 for the two without
    // an hour.
    const int pac = addPatient(
        QStringLiteral("ANA"),
        {{QStringLiteral("HORASDOSIS"), QStringLiteral("0830|0|;2100|3|")}, {QStringLiteral("TTomasVal"), 45}});
    const int bare = addPatient(QStringLiteral("LUIS"));
    // Has no use list on purpose, so opening the screen must compute one.
    const int id = addLoad(pac, {{QStringLiteral("refRecarga"), 7}});
    KaveltoLoadStore store(*dm);
    const auto fila = FilaKavelto(*dm, id);
    ASSERT_TRUE(fila);
    EXPECT_EQ(fila->idPaciente, pac);
    EXPECT_EQ(fila->refRecarga, QStringLiteral("7"));
    EXPECT_TRUE(fila->usoAlveolo.isEmpty());
    EXPECT_FALSE(FilaKavelto(*dm, id + 100));
    EXPECT_EQ(store.nombrePaciente(pac), QStringLiteral("ANA"));
    EXPECT_TRUE(store.nombrePaciente(pac + 100).isEmpty());
    EXPECT_EQ(store.tTomasVal(pac), 45);
    // A patient without these values gives an empty optional instead of a zero or an empty text,
    // so a caller can tell that nothing was set.
    EXPECT_FALSE(store.tTomasVal(bare));
    EXPECT_FALSE(store.horasDosis(bare));

    // Keeps what it is asked to show, so the test can inspect it; visto stays empty if the screen
    // is never opened.
    struct Pantalla : KaveltoScreen {
        std::optional<KaveltoData> visto;
        void mostrar(const KaveltoData& d) override { visto = d; }
    } pantalla;
    // The patient's own 45 takes precedence over the 30 passed here.
    AbrirKaveltoRecarga(fila, 30, store, pantalla);
    ASSERT_TRUE(pantalla.visto);
    EXPECT_EQ(pantalla.visto->tVigencia, 45);
    EXPECT_EQ(pantalla.visto->horasTomas, QStringLiteral("08:30|00:00|00:00|21:00"));
    EXPECT_EQ(pantalla.visto->strAvisos.count(u';'), 28);
    // The use list computed for the screen is kept on the load.
    EXPECT_EQ(load(id).value(QStringLiteral("UsoAlveolo")).toString(), pantalla.visto->strAvisos);
}

} // namespace
} // namespace qorv::test
