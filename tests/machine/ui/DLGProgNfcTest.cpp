#include "app/ui/CaptionCheck.h"
#include "machine/ui/DLGProgNfc.h"

#include "app/ui/FormStrings.h"
#include "app/ui/QorvForm.h"
#include "machine/ui/DlguFRReader.h"
#include "settings/Settings.h"

#include "support/FakeMifareCard.h"
#include "support/FakeSerialDevice.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace qorv {
namespace {

using test::FakeMifareState;
using test::FakeSerialDevice;

class FakeLoads : public DeviceLoadSource {
public:
    std::optional<DeviceLoadView> carga(int idPaciente, int refRecarga) override
    {
        if (idPaciente != 12 || refRecarga != 33)
            return std::nullopt;
        DeviceLoadView v;
        v.paciente = QStringLiteral("R12  ANA");
        v.fechaInicio = QDate(2024, 3, 4);
        v.usoAlveolo = QStringLiteral("1;1;1;") + QStringLiteral("0;").repeated(25);
        return v;
    }
    QString paciente(int id) override { return id == 12 ? QStringLiteral("R12  ANA") : QString(); }
    AdherenciaGuardada guardar(const DeviceAdherence& a) override
    {
        guardadas << a;
        return a.ok && a.idPaciente == 12 && a.refRecarga == 33 ? AdherenciaGuardada::Guardada
                                                                : AdherenciaGuardada::SinCarga;
    }
    QString rechazoPaciente(int id) override
    {
        return eliminados.contains(id) ? QStringLiteral("ELIMINADO") : QString();
    }
    QList<DeviceAdherence> guardadas;
    QList<int> eliminados; // patients deleted at another workstation
};

QString programa()
{
    DeviceProgrammeLoad c;
    c.idPaciente = 12;
    c.refRecarga = 34;
    c.fechaInicio = QDate(2024, 3, 11);
    c.idTipoBlister = 1;
    c.deviceSerial = QStringLiteral("AB12345678");
    c.horasDosis = QStringLiteral("0800|0|;1300|1|;2000|2|;2300|3|");
    c.usoAlveolo = QStringLiteral("1;0;1;0;") + QStringLiteral("0;").repeated(24);
    return ProgramacionDispositivo(c).texto;
}

class DLGProgNfcTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeMifareState> card = std::make_shared<FakeMifareState>();
    FakeLoads loads;
    std::unique_ptr<TDLGProgNfc> open(int tipo)
    {
        DeviceFactories f;
        f.nfc = [this] { return test::fakeMifareBackend(card); };
        auto dlg = std::make_unique<TDLGProgNfc>(loads, tipo, programa(), f);
        dlg->sinCuadros = true;
        dlg->logica().esperar = [](int) {};
        return dlg;
    }
    QByteArray cardText() const
    {
        QByteArray t;
        for (int b = 1; b < 64; ++b)
            if (b % 4 != 3)
                t += card->blocks[b];
        return t;
    }
    void writeCard(const QString& text)
    {
        const QByteArray bytes = text.toLatin1().leftJustified(752, ' ');
        int i = 0;
        for (int b = 1; b < 64; ++b)
            if (b % 4 != 3)
                card->blocks[b] = bytes.mid(16 * i++, 16);
    }
};

TEST_F(DLGProgNfcTest, ProgrammeGoesOnTheCardAndThePreviousAdherenceOnItsLoad)
{
    const QString previa = QStringLiteral("00120033") + QStringLiteral("1-2") + QString(25, u'1');
    writeCard(QStringLiteral("old@") + previa + QStringLiteral("@"));
    auto dlg = open(0);
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("Label2")), Qt::LeftButton);
    EXPECT_EQ(dlg->mostrados, QStringList{QStringLiteral("CORRECTA PROGRAMACIÓN DEL DISPOSITIVO")});
    EXPECT_TRUE(cardText().startsWith((programa() + u'@' + previa + u'@').toLatin1()));
    EXPECT_EQ(cardText().left(750).trimmed().size(), 77 + 1 + 36 + 1);
    ASSERT_EQ(loads.guardadas.size(), 1);
    EXPECT_EQ(loads.guardadas.front().codigos.left(3), QStringLiteral("1-2"));
    // The programme read back is laid out on the grid.
    EXPECT_EQ(dlg->findChild<QLabel*>(QStringLiteral("vPatientName"))->text(), QStringLiteral("R12  ANA"));
    EXPECT_TRUE(dlg->findChild<QCheckBox*>(QStringLiteral("t1"))->isChecked());
    EXPECT_FALSE(dlg->findChild<QCheckBox*>(QStringLiteral("t2"))->isChecked());
    EXPECT_EQ(dlg->findChild<QCheckBox*>(QStringLiteral("t1"))->text(), QStringLiteral("<--"));
}

// The four take times show in the frame every time box of the program has
// ("!90:00": "__:__" with no card), read-only, and the card's times whole.
TEST_F(DLGProgNfcTest, TheTakeTimesShowInTheProgramsTimeFrame)
{
    writeCard(QStringLiteral("old@@"));
    auto dlg = open(0);
    const char* names[] = {"EHDE", "EHco", "EHce", "EHno"};
    for (const char* n : names) {
        auto* box = dlg->findChild<TimeMaskEdit*>(QLatin1String(n));
        ASSERT_NE(box, nullptr) << n;
        EXPECT_TRUE(box->isReadOnly()) << n;
        EXPECT_EQ(box->text(), QStringLiteral("__:__")) << n;
    }
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("Label2")), Qt::LeftButton);
    const QString shown[] = {QStringLiteral("08:00"), QStringLiteral("13:00"), QStringLiteral("20:00"),
                             QStringLiteral("23:00")};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(dlg->findChild<QLineEdit*>(QLatin1String(names[k]))->text(), shown[k]) << names[k];
}

// A dialog of the program: the scheme's colour, the service hot keys, and
// in the language file its captions only: not what the reader or a card put
// on it, nor the reading mode's caption of the action button under the
// programming mode's name.
TEST_F(DLGProgNfcTest, TakesTheProgramsDialogLookAndKeepsItsDataOutOfTheLanguageFile)
{
    const test::LngTexts lngTexts;
    for (const int tipo : {0, 1}) {
        auto dlg = open(tipo);
        QStringList entries;
        harvestFormStrings(dlg.get(), entries);
        EXPECT_EQ(entries.filter(QStringLiteral("TDLGProgNfc.Label2.")),
                  tipo == 0 ? QStringList{QStringLiteral("TDLGProgNfc.Label2.text=PROGRAMAR||||||||")} : QStringList())
            << tipo;
        for (const QString& data : {QStringLiteral("TDLGProgNfc.Conectado."), QStringLiteral("TDLGProgNfc.cDevice.")})
            EXPECT_TRUE(entries.filter(data).isEmpty()) << entries.filter(data).join(u'|').toStdString();

        dlg->show();
        test::flushEvents();
        QLabel* caption = nullptr;
        for (QLabel* l : dlg->findChildren<QLabel*>())
            if (l->text() == QStringLiteral("DESAYUNO"))
                caption = l;
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->palette().color(QPalette::WindowText), schemeTextColor());
        bool machineParameters = false;
        for (QShortcut* s : dlg->findChildren<QShortcut*>())
            machineParameters = machineParameters || s->key() == QKeySequence(Qt::CTRL | Qt::Key_F3);
        EXPECT_TRUE(machineParameters);
        // Every fixed caption, its menus' items too, is the language file's.
        EXPECT_TRUE(test::untranslatableCaptions(dlg.get()).isEmpty())
            << test::untranslatableCaptions(dlg.get()).join(',').toStdString();
        dlg->hide();
    }
}

TEST_F(DLGProgNfcTest, ReaderMaintenanceOpensFromTheNfcMenuInWorkshopModeOnly)
{
    struct Args {
        QStringList before = programArguments();
        ~Args() { setProgramArguments(before); }
    } restore;
    const auto maintenanceItem = [](TDLGProgNfc& dlg) -> QAction* {
        for (QAction* a : dlg.findChild<QMenu*>(QStringLiteral("mNfc"))->actions())
            if (a->text() == QStringLiteral("Mantenimiento del lector NFC"))
                return a;
        return nullptr;
    };
    setProgramArguments({});
    {
        auto dlg = open(0);
        ASSERT_NE(maintenanceItem(*dlg), nullptr);
        EXPECT_FALSE(maintenanceItem(*dlg)->isVisible());
        bool opened = false;
        dlg->alAbrirMantenimiento = [&opened](TFDlguFRReader&) { opened = true; };
        dlg->abrirMantenimiento();
        EXPECT_FALSE(opened);
    }
    setProgramArguments({QStringLiteral("-TODO")});
    auto dlg = open(0);
    ASSERT_TRUE(maintenanceItem(*dlg)->isVisible());
    bool opened = false;
    const test::LngTexts lngTexts;
    dlg->alAbrirMantenimiento = [&](TFDlguFRReader& w) {
        opened = true;
        w.sinCuadros = true;
        // Its captions are the language file's to translate.
        EXPECT_TRUE(test::untranslatableCaptions(&w).isEmpty())
            << test::untranslatableCaptions(&w).join(',').toStdString();
        EXPECT_EQ(w.txtCardSerial->text(), QStringLiteral("$04A1B2C3"));
        EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("stbReader"))->text(), QStringLiteral("CONNECTED"));
        // Linear write and read at an address, with key B of index 0.
        w.rbAUTH1B->setChecked(true);
        w.txtLWLinearAddress->setText(QStringLiteral("100"));
        w.txtLinearWrite->setText(QStringLiteral("TALLER"));
        EXPECT_EQ(w.txtLWDataLength->text(), QStringLiteral("6"));
        w.escribir();
        EXPECT_EQ(w.txtLWBytes->text(), QStringLiteral("6"));
        w.txtLRLinearAddress->setText(QStringLiteral("100"));
        w.txtLRDataLength->setText(QStringLiteral("6"));
        w.leer();
        EXPECT_EQ(w.txtLRData->text(), QStringLiteral("TALLER"));
        // The key boxes switch between decimal and hexadecimal.
        w.chkNewCardKeysHex->setChecked(true);
        EXPECT_EQ(w.txtNewCardKeyA[0]->text(), QStringLiteral("FF"));
        w.chkNewCardKeysHex->setChecked(false);
        EXPECT_EQ(w.txtNewCardKeyA[0]->text(), QStringLiteral("255"));
        w.txtNewCardKeyA[5]->setText(QStringLiteral("7"));
        w.formatearTarjeta();
        EXPECT_EQ(w.mostrados, QStringList{QStringLiteral("Card keys are formatted successfully !")});
        EXPECT_EQ(card->keyA(3), QByteArray("\xFF\xFF\xFF\xFF\xFF\x07", 6));
        w.txtEscribir->setPlainText(QStringLiteral("PRUEBA"));
        w.escribirPrueba();
        EXPECT_EQ(w.txtLeido->toPlainText(), QStringLiteral("PRUEBA"));

        // With QORV_SCREENSHOTS set to a folder the window is saved there.
        const QByteArray dir = qgetenv("QORV_SCREENSHOTS");
        if (!dir.isEmpty()) {
            w.resize(640, 420);
            w.show();
            test::flushEvents();
            w.grab().save(QDir(QString::fromUtf8(dir)).filePath(QStringLiteral("nfc-reader-maintenance.png")));
        }
    };
    dlg->abrirMantenimiento();
    EXPECT_TRUE(opened);
    // The dialog's own card work goes on with key A as before.
    EXPECT_EQ(dlg->lector()->modoAuth, kAuth1A);
}

// The fake card answering as a card of another type, or as no card.
class TypedCard : public NfcBackend {
public:
    explicit TypedCard(std::shared_ptr<test::FakeMifareState> card)
        : m_inner(test::fakeMifareBackend(std::move(card)))
    {
    }
    int type = -1; // -1: no card on the reader
    int ReaderOpen() override { return m_inner->ReaderOpen(); }
    int ReaderClose() override { return m_inner->ReaderClose(); }
    int GetReaderType(quint32* t) override { return m_inner->GetReaderType(t); }
    int GetReaderSerialNumber(quint32* s) override { return m_inner->GetReaderSerialNumber(s); }
    int GetDlogicCardType(quint8* t) override
    {
        if (type < 0)
            return nfcstatus::NO_CARD;
        *t = quint8(type);
        return 0;
    }
    int GetCardIdEx(quint8* sak, QByteArray* uid) override { return m_inner->GetCardIdEx(sak, uid); }
    int LinearRead(QByteArray* d, int a, int l, int m, int k) override { return m_inner->LinearRead(d, a, l, m, k); }
    int LinearWrite(const QByteArray& d, int a, int* w, int m, int k) override
    {
        return m_inner->LinearWrite(d, a, w, m, k);
    }
    int LinearFormatCard(const QByteArray& a, quint8 b, quint8 t, quint8 n, const QByteArray& kb, int* s, int m,
                         int k) override
    {
        return m_inner->LinearFormatCard(a, b, t, n, kb, s, m, k);
    }
    int ReaderKeyWrite(const QByteArray& c, int k) override { return m_inner->ReaderKeyWrite(c, k); }

private:
    std::unique_ptr<NfcBackend> m_inner;
};

// The card-key button follows each poll: pressable with no card and for
// card types above 10 (cards with sector keys), not for types up to 10. The
// key boxes are 30 wide and show "255" whole.
TEST_F(DLGProgNfcTest, TheCardKeyButtonFollowsTheCardTypeAndTheKeyBoxesAreNarrow)
{
    auto owned = std::make_unique<TypedCard>(std::make_shared<test::FakeMifareState>());
    TypedCard* card = owned.get();
    NfcReader reader(std::move(owned));
    TFDlguFRReader w(reader);
    w.sinCuadros = true;
    w.show();
    auto* button = w.findChild<QPushButton*>(QStringLiteral("btnFormatCard"));
    ASSERT_NE(button, nullptr);
    struct Case {
        int type;
        bool enabled;
    };
    for (const Case c :
         {Case{0x01, false}, Case{-1, true}, Case{10, false}, Case{11, true}, Case{0x21, true}, Case{0x08, false}}) {
        card->type = c.type;
        w.MainLoop();
        EXPECT_EQ(button->isEnabled(), c.enabled) << c.type;
    }
    for (QLineEdit* const* row : {w.txtNewCardKeyA, w.txtNewCardKeyB, w.txtNewReaderKey})
        for (int i = 0; i < 6; ++i) {
            QLineEdit* box = row[i];
            SCOPED_TRACE(box->objectName().toStdString());
            EXPECT_EQ(box->width(), 30);
            EXPECT_EQ(box->height(), 24);
            ASSERT_EQ(box->text(), QStringLiteral("255"));
            // Not scrolled to show its end (a paint sets the scroll): the
            // whole text is in the box.
            box->setCursorPosition(0);
            box->grab();
            const int start = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            box->setCursorPosition(3);
            box->grab();
            const int end = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            EXPECT_GE(end - start + 1, box->fontMetrics().horizontalAdvance(box->text()));
        }
    // With QORV_SCREENSHOTS set to a folder the card keys page is saved there.
    const QByteArray dir = qgetenv("QORV_SCREENSHOTS");
    if (!dir.isEmpty()) {
        w.paginas->setCurrentIndex(w.paginas->count() - 1);
        w.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("ufr-reader-card-keys.png")));
    }
}

TEST_F(DLGProgNfcTest, CardsAreReKeyedButAForeignCardIsNeverFormatted)
{
    const QByteArray propia("\x01\x02\x03\x04\x05\x06", 6);
    {
        auto dlg = open(0);
        dlg->logica().claveTarjeta = propia;
        dlg->accion();
        EXPECT_EQ(dlg->mostrados.value(0), QStringLiteral("CORRECTA PROGRAMACIÓN DEL DISPOSITIVO"));
        for (int s = 0; s < 16; ++s)
            EXPECT_EQ(card->keyA(s), propia) << s;
        EXPECT_TRUE(cardText().startsWith(programa().toLatin1()));
    }
    const QByteArray ajena("\x09\x09\x09\x09\x09\x09", 6);
    for (int s = 0; s < 16; ++s)
        card->setKeys(s, ajena, ajena);
    writeCard(QStringLiteral("someone else's"));
    auto dlg = open(0);
    dlg->logica().claveTarjeta = propia;
    dlg->accion();
    EXPECT_EQ(dlg->mostrados, QStringList{QStringLiteral("Tarjeta no autorizada")});
    EXPECT_EQ(card->keyA(0), ajena);
    EXPECT_TRUE(cardText().startsWith("someone else's"));
}

TEST_F(DLGProgNfcTest, AWriteStillDifferingIsReportedAndNoCardIsSaidSo)
{
    card->garbleWrites = true;
    auto dlg = open(0);
    dlg->accion();
    ASSERT_FALSE(dlg->mostrados.isEmpty());
    EXPECT_EQ(dlg->mostrados.last(), QStringLiteral("Problemas en la escritura"));
    EXPECT_FALSE(dlg->mostrados.contains(QStringLiteral("CORRECTA PROGRAMACIÓN DEL DISPOSITIVO")));

    card->garbleWrites = false;
    card->cardPresent = false;
    dlg->mostrados.clear();
    dlg->accion();
    EXPECT_EQ(dlg->mostrados, QStringList{QStringLiteral("No se ha encontrado dispositivo NFC")});
}

TEST_F(DLGProgNfcTest, ReadingModeShowsAndStoresTheCardsAdherence)
{
    writeCard(programa() + u'@' + QStringLiteral("00120033") + QStringLiteral("102") + QString(25, u'1') + u'@');
    auto dlg = open(1);
    EXPECT_EQ(dlg->findChild<QPushButton*>(QStringLiteral("Label2"))->text(), QStringLiteral("ADHERENCIA"));
    dlg->accion();
    EXPECT_TRUE(dlg->mostrados.isEmpty()) << dlg->mostrados.join(u'|').toStdString();
    ASSERT_EQ(loads.guardadas.size(), 1);
    EXPECT_EQ(dlg->findChild<QLabel*>(QStringLiteral("lIdBlister"))->text(),
              QStringLiteral("00012 - 00033 04/03/2024"));
    EXPECT_EQ(dlg->logica().grid.colores.left(4), QStringLiteral("102-"));
    EXPECT_TRUE(dlg->findChild<QCheckBox*>(QStringLiteral("t1"))->styleSheet().contains(QStringLiteral("#309400")));
    EXPECT_TRUE(dlg->findChild<QCheckBox*>(QStringLiteral("t2"))->styleSheet().contains(QStringLiteral("#c00000")));

    // With QORV_SCREENSHOTS set to a folder the dialog is saved there.
    const QByteArray dir = qgetenv("QORV_SCREENSHOTS");
    if (!dir.isEmpty()) {
        dlg->resize(820, 420);
        dlg->show();
        test::flushEvents();
        dlg->grab().save(QDir(QString::fromUtf8(dir)).filePath(QStringLiteral("device-programming.png")));
    }

    // While the card stays, the reader's poll keeps what was read; once it
    // is taken off, nothing of it is left to be taken for the next card's.
    dlg->actualizarEstado();
    EXPECT_EQ(dlg->findChild<QLabel*>(QStringLiteral("vPatientName"))->text(), QStringLiteral("R12  ANA"));
    card->cardPresent = false;
    dlg->actualizarEstado();
    EXPECT_EQ(dlg->findChild<QLabel*>(QStringLiteral("vPatientName"))->text(), QString());
    EXPECT_EQ(dlg->findChild<QLabel*>(QStringLiteral("lIdBlister"))->text(), QString());
    EXPECT_TRUE(dlg->findChild<QCheckBox*>(QStringLiteral("t1"))->styleSheet().isEmpty());
    EXPECT_FALSE(dlg->findChild<QLabel*>(QStringLiteral("Leyenda"))->isVisibleTo(dlg.get()));
}

// Programming mode keeps the programme it wrote on show when the card is
// taken off the reader.
TEST_F(DLGProgNfcTest, ProgrammingModeKeepsTheWrittenProgrammeShownAfterTheCardLeaves)
{
    auto dlg = open(0);
    dlg->accion();
    ASSERT_EQ(dlg->findChild<QLabel*>(QStringLiteral("vPatientName"))->text(), QStringLiteral("R12  ANA"));
    card->cardPresent = false;
    dlg->actualizarEstado();
    EXPECT_EQ(dlg->findChild<QLabel*>(QStringLiteral("vPatientName"))->text(), QStringLiteral("R12  ANA"));
}

// The status bar follows the search of the USB device: the port being
// tried, the port that answered, and a search that found none says so
// instead of naming a device connected on no port.
TEST_F(DLGProgNfcTest, TheStatusBarSaysWhatTheUsbSearchFound)
{
    struct Ports {
        QByteArray before = qgetenv("QORV_SERIAL_PORTS");
        bool wasSet = qEnvironmentVariableIsSet("QORV_SERIAL_PORTS");
        ~Ports()
        {
            if (wasSet)
                qputenv("QORV_SERIAL_PORTS", before);
            else
                qunsetenv("QORV_SERIAL_PORTS");
        }
    } restore;
    FakeSerialDevice dev([](quint8 b, FakeSerialDevice& d) {
        if (b == 0x11)
            d.send("OK");
    });
    struct Case {
        QByteArray ports;
        QString message;
    };
    const Case cases[] = {
        {QByteArray(), QStringLiteral("DISPOSITIVO USB NO CONECTADO")},
        {dev.portName().toLocal8Bit(), QStringLiteral("Dispositivo USB conectado  en  el puerto ") + dev.portName()},
    };
    for (const Case& c : cases) {
        qputenv("QORV_SERIAL_PORTS", c.ports);
        auto dlg = open(0);
        dlg->seleccionar(QStringLiteral("USB"));
        auto* bar = dlg->findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(test::waitFor([&] { return bar->currentMessage() == c.message; }))
            << bar->currentMessage().toStdString();
    }
}

// In reading mode there is no menu to search with: a USB device plugged in
// after the dialog looked for it is found when the dialog is come back to.
TEST_F(DLGProgNfcTest, ComingBackToTheDialogLooksForAUsbDeviceNotFoundBefore)
{
    struct Ports {
        QByteArray before = qgetenv("QORV_SERIAL_PORTS");
        bool wasSet = qEnvironmentVariableIsSet("QORV_SERIAL_PORTS");
        ~Ports()
        {
            if (wasSet)
                qputenv("QORV_SERIAL_PORTS", before);
            else
                qunsetenv("QORV_SERIAL_PORTS");
        }
    } restore;
    FakeSerialDevice dev([](quint8 b, FakeSerialDevice& d) {
        if (b == 0x11)
            d.send("OK");
    });
    qputenv("QORV_SERIAL_PORTS", QByteArray());
    auto dlg = open(1);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    dlg->seleccionar(QStringLiteral("USB"));
    ASSERT_TRUE(dlg->usb());
    EXPECT_FALSE(dlg->usb()->IConectado);

    // Plugged in; the user goes to another window and comes back.
    qputenv("QORV_SERIAL_PORTS", dev.portName().toLocal8Bit());
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(dlg->usb()->IConectado);
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    EXPECT_TRUE(test::waitFor([&] { return dlg->usb()->IConectado; }));
    const QString connected = dlg->findChild<QLabel*>(QStringLiteral("Conectado"))->text();
    EXPECT_TRUE(test::waitFor([&] {
        return dlg->findChild<QLabel*>(QStringLiteral("Conectado"))->text() == QStringLiteral("CONECTADO");
    })) << connected.toStdString();
    dlg->hide();
}

// The patient whose load the programme was built from is deleted at
// another workstation while the dialog is open: neither the card nor the
// USB device gets the programme (it carries the device's real serial), the
// previous adherence is not read, and the refusal is said.
TEST_F(DLGProgNfcTest, APatientDeletedMeanwhileGetsNoProgrammeOnCardOrDevice)
{
    const QString previa = QStringLiteral("00120033") + QStringLiteral("1-2") + QString(25, u'1');
    writeCard(QStringLiteral("old@") + previa + QStringLiteral("@"));
    const QByteArray before = cardText();
    auto dlg = open(0);
    loads.eliminados << 12;
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("Label2")), Qt::LeftButton);
    EXPECT_EQ(dlg->mostrados, QStringList{QStringLiteral("ELIMINADO")});
    EXPECT_EQ(cardText(), before);
    EXPECT_TRUE(loads.guardadas.isEmpty());

    FakeSerialDevice dev([](quint8 b, FakeSerialDevice& d) {
        if (b == 0x11)
            d.send("OK");
    });
    dlg->seleccionar(QStringLiteral("USB"));
    TDosarionSerialCumpli* usb = dlg->usb();
    ASSERT_TRUE(usb);
    usb->esperaMs = 500;
    usb->pausaSaludoMs = 10;
    bool conectado = false;
    dlg->enHiloDispositivo([&] { conectado = usb->Connect(dev.portName()); });
    ASSERT_TRUE(conectado);
    dev.clearReceived();
    dlg->mostrados.clear();
    dlg->accion();
    EXPECT_EQ(dlg->mostrados, QStringList{QStringLiteral("ELIMINADO")});
    test::flushEvents();
    EXPECT_TRUE(dev.received().isEmpty()) << dev.received().toHex().toStdString();
}

TEST_F(DLGProgNfcTest, UsbDeviceTakesTheProgrammeAfterGivingItsAdherence)
{
    QByteArray adherencia("\x00", 1);
    adherencia += QByteArray("\x00\x00\x01\x02\x00\x00\x03\x03", 8) + QByteArray("\x01\x2D\x02", 3)
        + QByteArray(25, '\x01');
    FakeSerialDevice dev([adherencia](quint8 b, FakeSerialDevice& d) {
        if (b == 0x11)
            d.send("OK");
        if (b == 0x0C)
            d.send(adherencia);
    });
    auto dlg = open(0);
    dlg->seleccionar(QStringLiteral("USB"));
    TDosarionSerialCumpli* usb = dlg->usb();
    ASSERT_TRUE(usb);
    usb->esperaMs = 500;
    usb->pausaSaludoMs = 10;
    usb->pausaCeldaMs = 0;
    bool conectado = false;
    dlg->enHiloDispositivo([&] { conectado = usb->Connect(dev.portName()); });
    ASSERT_TRUE(conectado);
    // The conversation runs on the device's own thread while the screen
    // goes on.
    QList<QThread*> hilos;
    usb->AlProgramar = [&hilos](int) { hilos << QThread::currentThread(); };
    int ticks = 0;
    QTimer vivo;
    QObject::connect(&vivo, &QTimer::timeout, [&ticks] { ++ticks; });
    vivo.start(1);
    dlg->accion();
    vivo.stop();
    EXPECT_GT(ticks, 0);
    ASSERT_EQ(hilos.size(), 28);
    EXPECT_EQ(hilos.count(dlg->hiloDispositivo()), 28);
    EXPECT_TRUE(dlg->mostrados.isEmpty()) << dlg->mostrados.join(u'|').toStdString();
    ASSERT_EQ(loads.guardadas.size(), 1);
    EXPECT_EQ(loads.guardadas.front().codigos.left(3), QStringLiteral("101"));
    // What was written reaches the device's reading thread a moment later,
    // after every greeting the connection sent.
    const int expected = 1 + 5 + 6 + 113 + 9;
    ASSERT_TRUE(test::waitFor([&] { return dev.receivedAfterLeading('\x11').size() >= expected; }))
        << dev.received().toHex().toStdString();
    const QByteArray got = dev.receivedAfterLeading('\x11');
    ASSERT_EQ(got.size(), expected);
    EXPECT_EQ(got.mid(1, 5), QByteArray("\x10\x01\x01\x00\x03", 5));
    EXPECT_EQ(got.mid(12, 5), QByteArray("\x0E\x0E\x00\x08\x00", 5));
    EXPECT_EQ(got.right(9), QByteArray("\x0F\x00\x00\x01\x02\x00\x00\x03\x04", 9));

    // Silent about its record: programmed only when the pharmacist agrees.
    dev.setScript({});
    dlg->mostrados.clear();
    dlg->responder = [](const QString&) { return false; };
    dev.clearReceived();
    dlg->accion();
    ASSERT_EQ(dlg->mostrados.size(), 1);
    EXPECT_TRUE(dev.waitReceivedEndsWith(QByteArray(1, '\x0C')));
    EXPECT_EQ(dev.received(), QByteArray(1, '\x0C'));
}

} // namespace
} // namespace qorv
