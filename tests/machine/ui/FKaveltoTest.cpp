/*
 * Runs the reminder dialog TFKavelto against a fake device and an in-memory store. Each test gets
 * its dialog from open(), which points it at one port and takes the pauses out. In the device
 * tests activar() then connects and reads, and programarBlister() replaces the device's load with
 * the one passed to the constructor. The results are read in three places: the bytes the fake
 * received, the attempts listed in store.guardadas, and the messages in dlg->mostrados. A reading
 * has to be stored before it is overwritten, or the user has to agree to lose it; most checks turn
 * on that rule.
 */
#include "machine/ui/FKavelto.h"
#include "support/WaitFor.h"

#include "app/ui/CaptionCheck.h"
#include "app/ui/FormStrings.h"
#include "app/ui/QorvForm.h"
#include "settings/Settings.h"
#include "support/FakeTomalert.h"
#include "support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStatusBar>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

namespace qorv {
namespace {

using test::FakeTomalert;
using test::FakeTomalertToma;
using test::FakeTomalertVolcado;

// Knows patients 7 and 3 and accepts one reading, patient 7 with load 12, the pair the fake device
// reports unless a test sets other numbers.
class FakeKaveltoStore : public KaveltoStore {
public:
    QString nombrePaciente(int id) override
    {
        return id == 7 ? QStringLiteral("ANA") : id == 3 ? QStringLiteral("LUIS") : QString();
    }
    AdherenciaGuardada guardarLectura(int idPaciente, int refRecarga, const QString& lista) override
    {
        // Noted before the result is chosen, so a refused attempt is listed too. An empty list
        // therefore means that nobody tried to store, not that storing failed.
        guardadas << QStringLiteral("%1/%2 %3").arg(idPaciente).arg(refRecarga).arg(lista);
        return idPaciente == 7 && refRecarga == 12 ? AdherenciaGuardada::Guardada : AdherenciaGuardada::SinCarga;
    }
    QStringList guardadas;
};

// The current load: patient 3, load 21, from Wednesday 13/3/2024; Monday
// breakfast and Wednesday breakfast and dinner hold medication.
KaveltoData kaveltoCargaActual()
{
    KaveltoData d;
    d.idPaciente = 3;
    d.idBlister = QStringLiteral("21");
    // 28 cells, seven days of four takes, counted from Monday: cell = day * 4 + take. Wednesday is
    // day 2, so its breakfast is 2 * 4 + 0 = 8 and its dinner 2 * 4 + 2 = 10.
    QStringList uso(28, QStringLiteral("0"));
    uso[0] = uso[8] = uso[10] = QStringLiteral("1");
    // join() puts separators between the cells only; the one added closes the last cell, as in the
    // list below.
    d.strAvisos = uso.join(u';') + u';';
    d.strAvisosAux = QStringLiteral("0;").repeated(28);
    d.tVigencia = 30;
    d.finiBlister = QDate(2024, 3, 13);
    // One time for each take of the day. Dinner's 20:00 comes back as the hour 0x14 in the bytes
    // the first test checks.
    d.horasTomas = QStringLiteral("08:00|13:00|20:00|23:00");
    return d;
}

// The previous load's record: cell 0 answered a minute late, cell 1 forty
// minutes late, the others not in use.
QByteArray kaveltoRegistro()
{
    QList<FakeTomalertToma> tomas;
    tomas << FakeTomalertToma{QStringLiteral("24/3/4 8:00:00"), QStringLiteral("24/3/4 8:01:00"), QStringLiteral("01")}
          << FakeTomalertToma{QStringLiteral("24/3/4 13:00:00"), QStringLiteral("24/3/4 13:40:00"),
                              QStringLiteral("01")};
    return FakeTomalertVolcado(tomas, QStringLiteral("24/03/04"));
}

class FKaveltoTest : public test::ProgramFolderTest {
protected:
    FakeKaveltoStore store;
    // Opens a dialog on the given port without activating it, so a test can still change it first.
    // The port is written before the dialog is made, because activar() connects to the remembered
    // one. The store belongs to the fixture and outlives the dialogs, which are locals of the test
    // bodies.
    std::unique_ptr<TFKavelto> open(const QString& puerto, const KaveltoData& datos = kaveltoCargaActual())
    {
        inikeys::ReminderPort.write(puerto);
        auto dlg = std::make_unique<TFKavelto>(datos, store);
        // From here on the tests read what the dialog said in mostrados and answer its questions
        // through responder.
        dlg->sinCuadros = true;
        TTomalert& d = dlg->driver();
        d.pausaSaludoMs = 0;
        d.pausaCortaMs = 0;
        d.pausaRelojMs = 0;
        d.pausaDemoMs = 0;
        dlg->sesion().esperar = [](int) {};
        dlg->ponerPuertos({puerto});
        return dlg;
    }
    // The child must exist under that name and be a W: findChild returns null otherwise, and the
    // result is used at once.
    template <typename W>
    static QString text(TFKavelto& dlg, const char* name)
    {
        return dlg.findChild<W*>(QString::fromLatin1(name))->text();
    }
};

TEST_F(FKaveltoTest, ReadsStoresAndProgrammesTheDevice)
{
    FakeTomalert::Config cfg;
    cfg.volcado = kaveltoRegistro();
    cfg.trozo = 64;
    FakeTomalert fake(cfg);
    auto dlg = open(fake.dev.portName());
    dlg->activar(); // connects to the remembered port and reads the device
    EXPECT_TRUE(dlg->mostrados.isEmpty()) << dlg->mostrados.join(u'|').toStdString();
    EXPECT_EQ(text<QLineEdit>(*dlg, "EdtPaciente"), QStringLiteral("7"));
    EXPECT_EQ(text<QLineEdit>(*dlg, "EdtBlister"), QStringLiteral("12"));
    EXPECT_EQ(text<QLabel>(*dlg, "lPaciente"), QStringLiteral("ANA"));
    EXPECT_EQ(text<QLabel>(*dlg, "Conectado"), QStringLiteral("CONECTADO"));
    auto* grid = dlg->findChild<QTableWidget*>(QStringLiteral("DBGrid1"));
    // Asserted, not just expected, because item() returns null for a row that is not there.
    ASSERT_EQ(grid->rowCount(), 28);
    EXPECT_EQ(grid->item(1, 7)->text(), QStringLiteral("2401"));
    // The take table's fields in their own order, the take's number seventh.
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("HoraToma"));
    EXPECT_EQ(grid->horizontalHeaderItem(6)->text(), QStringLiteral("Toma"));
    EXPECT_EQ(grid->item(1, 6)->text(), QStringLiteral("1"));
    EXPECT_EQ(grid->item(1, 0)->text(), QStringLiteral("24/3/4 13:00:00"));

    // With QORV_SCREENSHOTS set to a folder the screen is saved there.
    const QByteArray dir = qgetenv("QORV_SCREENSHOTS");
    if (!dir.isEmpty()) {
        dlg->show();
        test::flushEvents();
        dlg->grab().save(QDir(QString::fromUtf8(dir)).filePath(QStringLiteral("reminder-device.png")));
        dlg->hide();
    }

    // Drops what the reading sent, so that offset 0 below is the first byte of the programming.
    fake.dev.clearReceived();
    // The conversation runs on the device's own thread while the screen
    // goes on.
    QList<QThread*> hilos;
    // Appended to from the thread that sends; the list is read here only after programarBlister()
    // has returned.
    dlg->driver().OnSendInfo = [&hilos] { hilos << QThread::currentThread(); };
    int ticks = 0;
    QTimer vivo;
    // This timer can fire only while the calling thread handles events, so a tick shows that
    // programarBlister() kept the screen alive while it waited.
    QObject::connect(&vivo, &QTimer::timeout, [&ticks] { ++ticks; });
    vivo.start(1);
    dlg->programarBlister();
    vivo.stop();
    EXPECT_GT(ticks, 0);
    // The size is checked first: on an empty list the count on the next line would be 0 == 0 and
    // prove nothing.
    ASSERT_EQ(hilos.size(), 2 + 28);
    EXPECT_EQ(hilos.count(dlg->hiloDispositivo()), hilos.size());
    EXPECT_NE(dlg->hiloDispositivo(), QThread::currentThread());
    EXPECT_TRUE(dlg->mostrados.isEmpty()) << dlg->mostrados.join(u'|').toStdString();
    // Stored under the numbers read from the device, not those of the new load. One minute late
    // counts as taken (1), forty minutes late does not (0), and the 26 cells not in use are
    // dashes: 2 + 26 = 28.
    EXPECT_EQ(store.guardadas, QStringList{QStringLiteral("7/12 1;0;") + QStringLiteral("-;").repeated(26)});
    EXPECT_EQ(text<QLineEdit>(*dlg, "EdtPaciente"), QStringLiteral("3"));
    EXPECT_EQ(text<QLineEdit>(*dlg, "EdtBlister"), QStringLiteral("21"));
    EXPECT_EQ(text<QLabel>(*dlg, "lPaciente"), QStringLiteral("LUIS"));
    // Bytes may still be on their way when the call returns; once the closing pair is in,
    // received() holds the whole conversation.
    ASSERT_TRUE(fake.dev.waitReceivedEndsWith(QByteArray("\x13\x12", 2)));
    const QByteArray got = fake.dev.received();
    // 1 + 10 + 1 + 10 + 1 = 23 bytes. The literal is split because a hex escape takes in every hex
    // digit after it, so the zeros of the number would become part of the escape.
    EXPECT_TRUE(got.startsWith(QByteArray("\x0E"
                                          "0000000003"
                                          "\x0C"
                                          "0000000021"
                                          "\x0B",
                                          23)))
        << got.toHex().toStdString();
    // Rows in cell order: Monday's breakfast falls on the next Monday, 18/3.
    ASSERT_EQ(got.at(29), '\x10'); // after the clock's six values
    // The heading fills 0 to 22, the clock 23 to 28 and the mark 29. Each cell has seven bytes, so
    // cell n starts at 30 + 7 * n.
    const int filas = 30;
    // Plain binary values: 0x18 is 24, 0x03 March, 0x12 the 18th, 0x08 eight o'clock. The length
    // is given because the row contains zero bytes, which would end the string early.
    EXPECT_EQ(got.mid(filas, 7), QByteArray("\x18\x03\x12\x08\x00\x00\x00", 7));
    // A cell not in use still sends its seven bytes, all zero, so the later cells keep their
    // places.
    EXPECT_EQ(got.mid(filas + 7, 7), QByteArray(7, '\0'));
    EXPECT_EQ(got.mid(filas + 8 * 7, 7), QByteArray("\x18\x03\x0D\x08\x00\x00\x00", 7));
    EXPECT_EQ(got.mid(filas + 10 * 7, 7), QByteArray("\x18\x03\x0D\x14\x00\x00\x00", 7));
    // Beeps 40, interval 56, total 20; first cell 8 (Wednesday breakfast);
    // start 13/3/24; then demo off and on.
    EXPECT_EQ(got.mid(filas + 196), QByteArray("405620\x08\x18\x03\x0D\x13\x12", 12));
    EXPECT_TRUE(dlg->findChild<QStatusBar*>(QStringLiteral("StatusBar1"))
                    ->currentMessage()
                    .startsWith(QStringLiteral("Kavelto programado")));

    // Emptied first, so the port read back after accept() can only have been written since.
    inikeys::ReminderPort.write(QString());
    dlg->accept();
    EXPECT_EQ(inikeys::ReminderPort.read(), fake.dev.portName());
}

// A dialog of the program: the scheme's colour, the service hot keys, and
// in the language file its captions only, never what the link or the
// device put on it.
TEST_F(FKaveltoTest, TakesTheProgramsDialogLookAndKeepsItsDataOutOfTheLanguageFile)
{
    const test::LngTexts lngTexts;
    // No fake device stands behind this name; the checks here concern captions, colours and
    // shortcuts.
    auto dlg = open(QStringLiteral("/dev/null-kavelto"));
    QStringList entries;
    harvestFormStrings(dlg.get(), entries);
    EXPECT_TRUE(entries.contains(QStringLiteral("FKavelto.windowTitle=Kavelto||||||||")))
        << entries.join(u'\n').toStdString();
    // Its menus and their items are the language file's too.
    for (const char* entry :
         {"FKavelto.Kavelto1.title=Kavelto||||||||", "FKavelto.LeerBlister1.text=Leer Blister||||||||",
          "FKavelto.ModoDemo1.title=Modo Demo||||||||", "FKavelto.Mostrar1.text=Mostrar||||||||",
          "FKavelto.VerAlarmasaProgramar1.text=Ver Alarmas a Programar||||||||"})
        EXPECT_TRUE(entries.contains(QLatin1String(entry))) << entry;
    // The closing dot limits the search to properties of that very object; filter() matches any
    // part of an entry.
    for (const QString& data : {QStringLiteral("FKavelto.Conectado."), QStringLiteral("FKavelto.lPaciente."),
                                QStringLiteral("FKavelto.Puertos.")})
        EXPECT_TRUE(entries.filter(data).isEmpty()) << entries.filter(data).join(u'|').toStdString();

    dlg->show();
    test::flushEvents();
    QLabel* caption = nullptr;
    for (QLabel* l : dlg->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("PACIENTE"))
            caption = l;
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), schemeTextColor());
    bool machineParameters = false;
    for (QShortcut* s : dlg->findChildren<QShortcut*>())
        machineParameters = machineParameters || s->key() == QKeySequence(Qt::CTRL | Qt::Key_F3);
    EXPECT_TRUE(machineParameters);
    EXPECT_TRUE(test::untranslatableCaptions(dlg.get()).isEmpty())
        << test::untranslatableCaptions(dlg.get()).join(',').toStdString();
    // "Mostrar" reads "Ocultar" while the trace shows, and its own caption again after.
    auto* mostrar = dlg->findChild<QAction*>(QStringLiteral("Mostrar1"));
    ASSERT_NE(mostrar, nullptr);
    // A caption other than the built-in one, as a translation would give. Getting "Show" back
    // shows that the action restores the caption it had, not a fixed "Mostrar".
    mostrar->setText(QStringLiteral("Show"));
    mostrar->trigger();
    EXPECT_EQ(mostrar->text(), QStringLiteral("Ocultar"));
    mostrar->trigger();
    EXPECT_EQ(mostrar->text(), QStringLiteral("Show"));
    dlg->hide();
}

TEST_F(FKaveltoTest, ARecordNotStoredIsErasedOnlyWhenThePharmacistSaysSo)
{
    // The device names a load that does not exist: said, and programming
    // asks first.
    FakeTomalert::Config cfg;
    cfg.volcado = kaveltoRegistro();
    // Patient 8 with load 12 is a pair the store answers with SinCarga.
    cfg.nPaciente = "0000000008";
    FakeTomalert fake(cfg);
    auto dlg = open(fake.dev.portName());
    dlg->activar();
    // Answers no to every question, so programming must stop at the first one.
    dlg->responder = [](const QString&) { return false; };
    fake.dev.clearReceived();
    dlg->programarBlister();
    // Questions are listed along with plain messages: first the missing load, then the warning
    // that the record will be erased.
    ASSERT_EQ(dlg->mostrados.size(), 2) << dlg->mostrados.join(u'|').toStdString();
    EXPECT_TRUE(dlg->mostrados.at(0).startsWith(QStringLiteral("NO EXISTE LA CARGA QUE INDICA EL KAVELTO")));
    EXPECT_TRUE(dlg->mostrados.at(1).contains(QStringLiteral("SE BORRARA")));
    // The disconnection's bytes come after anything the refused programming
    // had sent.
    dlg->desconectar();
    ASSERT_TRUE(fake.dev.waitReceivedEndsWith(QByteArray("\x01\x04", 2))) << fake.dev.received().toHex().toStdString();
    // Equality, not just the ending: a single byte sent by the refused programming would stand
    // before these two.
    EXPECT_EQ(fake.dev.received(), QByteArray("\x01\x04", 2)) << fake.dev.received().toHex().toStdString();

    // A device that holds the current load is programmed again without
    // storing or asking.
    FakeTomalert::Config same;
    // The same patient and load as kaveltoCargaActual(), so there is no other load's reading to
    // save.
    same.nPaciente = "0000000003";
    same.nBlister = "0000000021";
    FakeTomalert current(same);
    auto again = open(current.dev.portName());
    again->activar();
    // A question would be answered no and end the programming, so the closing bytes below also
    // show that none was asked.
    again->responder = [](const QString&) { return false; };
    again->programarBlister();
    EXPECT_TRUE(again->mostrados.isEmpty()) << again->mostrados.join(u'|').toStdString();
    EXPECT_TRUE(current.dev.waitReceivedEndsWith(QByteArray("\x13\x12", 2)));
    EXPECT_EQ(store.guardadas.size(), 1); // only the refused one above
}

TEST_F(FKaveltoTest, AReadShortOfTakesIsNotStoredAndASilentPortIsSaid)
{
    // A record whose fifth take does not parse: 26 takes, not stored.
    FakeTomalert::Config cfg;
    cfg.volcado = kaveltoRegistro().replace("Toma: 5\r", "Tomo: 5\r");
    FakeTomalert fake(cfg);
    // Written before either dialog opens; it keeps the wait for the silent device at the end of
    // the test short.
    inikeys::DeviceWaitMs.write(400);
    auto dlg = open(fake.dev.portName());
    dlg->activar();
    ASSERT_EQ(dlg->mostrados.size(), 1);
    EXPECT_TRUE(dlg->mostrados.front().startsWith(QStringLiteral("LA LECTURA DEL KAVELTO NO ESTA COMPLETA")));
    // Asking for the store outright must not get round the completeness check either.
    dlg->guardarBlister();
    dlg->responder = [](const QString&) { return false; };
    dlg->programarBlister();
    // The fake lists refused attempts too, so this shows that the store was not even called.
    EXPECT_TRUE(store.guardadas.isEmpty());
    EXPECT_TRUE(dlg->mostrados.last().contains(QStringLiteral("SE BORRARA")));

    FakeTomalert::Config mudo;
    mudo.saludo = -1;
    FakeTomalert silent(mudo);
    auto other = open(silent.dev.portName());
    other->activar();
    ASSERT_EQ(other->mostrados.size(), 1);
    EXPECT_EQ(other->mostrados.front(), QStringLiteral("EL PUERTO  %1 NO RESPONDE").arg(silent.dev.portName()));
    // With no connection the dialog says so instead of asking whether to erase.
    other->programarBlister();
    EXPECT_EQ(other->mostrados.last(), QStringLiteral("NO HAY CONEXION CON EL TOMALERT"));
}

} // namespace
} // namespace qorv
