// The console's screens offscreen: the settings dialog (its keys read and
// written, folders checked, secrets masked, the link change only stored
// when the machine accepts it, the bands, the test label) and the console
// in the main window, both reached through the table of screen openers.
#include "../ConsoleTestSupport.h"
#include "app/ui/UiTestHelpers.h"

#include "app/ui/MainWindow.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/EndOfSession.h"
#include "base/FileHold.h"
#include "base/IniFile.h"
#include "labels/ui/PrinterOutput.h"
#include "loading/console/ConsoleModels.h"
#include "loading/console/LoadFileConsole.h"
#include "loading/core/MachineClaim.h"
#include "loading/shared/LoadFileAside.h"
#include "loading/shared/ResultsJournal.h"
#include "loading/ui/ConsoleView.h"
#include "loading/ui/DlgQorvCargaParameters.h"
#include "loading/ui/LoadingScreens.h"
#include "settings/Preferences.h"
#include "support/PeerProcess.h"
#include "support/PrivateCups.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

namespace qorv::test {
namespace {

// The message closers of the running test; each test ends them, so none
// outlives the test whose text it writes.
QObject& closers()
{
    static QObject parent;
    return parent;
}

// Closes the next message dialog that comes up and keeps its text.
void closeNextMessage(QString* text)
{
    whenModalOf<TDlgError>([text](TDlgError* e) {
        *text = e->Text->text();
        e->reject();
    });
}

void saveScreenshot(QWidget* w, const char* name)
{
    const QString docs = qEnvironmentVariable("QORV_SCREENSHOT_DIR");
    if (!docs.isEmpty())
        w->grab().save(QDir(docs).filePath(QString::fromLatin1(name)));
}

class ConsoleSettingsDialog : public ConsoleFixture {
protected:
    void TearDown() override
    {
        qDeleteAll(closers().findChildren<QTimer*>());
        ConsoleFixture::TearDown();
    }
    std::unique_ptr<TDlgQorvCargaParameters> open()
    {
        auto dlg = std::make_unique<TDlgQorvCargaParameters>(tcp.get());
        dlg->parameters().load();
        dlg->fillControls();
        dlg->show();
        flushEvents();
        return dlg;
    }
    QString ini(const char* key) const
    {
        return IniFile(ownIniPath()).readString(QStringLiteral("VERSION"), QString::fromLatin1(key));
    }
};

// "IMPRIMIR ETIQUETAS AL ACABAR CARGA BLISTER?" reads SI (its default) while
// "GESTION DE ETIQUETAS?" is NO (its default), and then no label prints at
// the end of a load: the note under the label settings says so, and says
// no more once label handling is on.
TEST_F(ConsoleSettingsDialog, WithLabelHandlingOffTheNoteSaysNoLabelPrints)
{
    setIni("GESTLABEL", QStringLiteral("0"));
    setIni("PRINTLABEL", QStringLiteral("1"));
    auto dlg = open();
    EXPECT_EQ(dlg->IprintLabel->currentText(), QStringLiteral("SI"));
    const QString off = QStringLiteral("GESTION DE ETIQUETAS? NO: NO SE IMPRIME NINGUNA ETIQUETA AL ACABAR UNA CARGA");
    EXPECT_TRUE(dlg->LPrintersUse->text().contains(off)) << dlg->LPrintersUse->text().toStdString();
    EXPECT_TRUE(dlg->LPrintersUse->isVisible());
    dlg->IGestLabel->setCurrentIndex(1);
    EXPECT_FALSE(dlg->LPrintersUse->text().contains(off)) << dlg->LPrintersUse->text().toStdString();
    EXPECT_TRUE(
        dlg->LPrintersUse->text().contains(QStringLiteral("LAS CARGAS GUARDADAS EN BD IMPRIMEN SUS ETIQUETAS")));
}

TEST_F(ConsoleSettingsDialog, ShowsTheStoredKeysAndWritesWhatWasChosen)
{
    setIni("IBORRAR", QStringLiteral("0"));
    setIni("PRINTER", QStringLiteral("A PRINTER THAT IS GONE"));
    ASSERT_TRUE(inikeys::MachineKey.writeEnciphered(QStringLiteral("0123456789ABCDEF")));
    auto dlg = open();
    EXPECT_EQ(dlg->EdtDirectorio->text(), inFolder());
    EXPECT_EQ(dlg->CbBorrar->currentText(), QStringLiteral("NO"));
    EXPECT_EQ(dlg->IGestLabel->currentText(), QStringLiteral("SI"));
    EXPECT_TRUE(dlg->PPLabel->isEnabled());
    EXPECT_EQ(dlg->INTERVCHECK->text(), QStringLiteral("3600"));
    EXPECT_EQ(dlg->ETIPrinterB->currentIndex(), -1); // no longer installed
    // Secrets are never shown.
    EXPECT_EQ(dlg->Pkey->text(), QStringLiteral("0123456789ABCDEF"));
    EXPECT_EQ(dlg->Pkey->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg->QorvFtpPasswd->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg->InterFtpPasswd->echoMode(), QLineEdit::Password);
    // SAVECARDB 1 at opening hides the link block; bands and server only
    // for country "3".
    EXPECT_FALSE(dlg->PComunica->isVisible());
    EXPECT_FALSE(dlg->PageControl1->isTabVisible(1));
    EXPECT_FALSE(dlg->PageControl1->isTabVisible(2));

    dlg->CbBorrar->setCurrentIndex(1);
    dlg->INTERVCHECK->setText(QStringLiteral("abc"));
    dlg->IGestLabel->setCurrentIndex(0);
    EXPECT_FALSE(dlg->PPLabel->isEnabled());
    dlg->IsaveCardb->setCurrentIndex(0);
    dlg->IEncriptComm->setCurrentIndex(1); // hidden block: not stored
    dlg->Aceptar->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(ini("IBORRAR"), QStringLiteral("1"));
    EXPECT_EQ(ini("INTERVCHECK"), QStringLiteral("abc"));
    EXPECT_EQ(ini("GESTLABEL"), QStringLiteral("0"));
    EXPECT_EQ(ini("SAVECARDB"), QStringLiteral("0"));
    EXPECT_EQ(ini("PRINTER"), QString());
    EXPECT_EQ(ini("IEncriptComm"), QString());
    EXPECT_EQ(inikeys::MachineKey.readEnciphered(), QStringLiteral("0123456789ABCDEF"));
    EXPECT_EQ(ConsoleSettings::read().intervalMs, 3000);
}

// The label panel says which printer each kind of label takes: IMPRESORA
// the file's own label, the preferences' label printer a stored load's;
// with no printer installed (no spooler answers), that the labels open in
// the preview.
TEST_F(ConsoleSettingsDialog, TheLabelPanelSaysWhichPrinterEachKindOfLabelTakes)
{
    qputenv("CUPS_SERVER", folder.file(QStringLiteral("no-cups.sock")).toLocal8Bit());
    const auto spooler = qScopeGuard([] { qunsetenv("CUPS_SERVER"); });
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"ETI-PREFERENCIAS",
                  "ETI-PREFERENCIAS: NO HAY NINGUNA IMPRESORA INSTALADA, LAS ETIQUETAS SE ABREN EN LA VISTA PREVIA"},
                 {"", "NINGUNA: NO HAY NINGUNA IMPRESORA INSTALADA, LAS ETIQUETAS SE ABREN EN LA VISTA PREVIA"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.stored);
        IniFile(ownIniPath())
            .writeString(QStringLiteral("PREFERENCES"), QStringLiteral("ETIPRINTER"), QString::fromLatin1(k.stored));
        auto dlg = open();
        const QString text = dlg->LPrintersUse->text();
        EXPECT_TRUE(dlg->LPrintersUse->isVisible());
        // Every line of the note shown whole, none squeezed by the others.
        EXPECT_GE(dlg->LPrintersUse->height(), dlg->LPrintersUse->heightForWidth(dlg->LPrintersUse->width()));
        EXPECT_TRUE(
            text.startsWith(QStringLiteral("IMPRESORA: ETIQUETA DEL FICHERO, CUANDO LA CARGA NO SE GUARDA EN BD.")))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("LAS CARGAS GUARDADAS EN BD IMPRIMEN SUS ETIQUETAS EN LA IMPRESORA DE "
                                                 "ETIQUETAS DE LAS PREFERENCIAS: ")
                                  + QString::fromLatin1(k.shown)))
            << text.toStdString();
    }
}

TEST_F(ConsoleSettingsDialog, AFolderThatDoesNotExistIsRefusedAndNothingIsWritten)
{
    auto dlg = open();
    dlg->EDTDirectorioTrata->setText(folder.file(QStringLiteral("no/such/folder")));
    dlg->CbBorrar->setCurrentIndex(0);
    QString message;
    closeNextMessage(&message);
    dlg->Aceptar->click();
    EXPECT_EQ(message, QStringLiteral("EL DIRECTORIO NO EXISTE"));
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(ini("IBORRAR"), QString());
}

TEST_F(ConsoleSettingsDialog, ADoubleClickOnAFolderBoxPicksItsFolder)
{
    auto dlg = open();
    for (QLineEdit* box : {dlg->EdtDirectorio, dlg->EDTDirectorioTrata}) {
        const QString chosen = folder.file(QStringLiteral("picked-") + box->objectName());
        ASSERT_TRUE(QDir().mkpath(chosen));
        bool asked = false;
        whenModalOf<QFileDialog>([&](QFileDialog* picker) {
            asked = true;
            picker->setDirectory(chosen);
            QMetaObject::invokeMethod(picker, "accept");
        });
        QTest::mouseDClick(box, Qt::LeftButton);
        EXPECT_TRUE(asked) << box->objectName().toStdString();
        EXPECT_EQ(QDir::cleanPath(QDir::fromNativeSeparators(box->text())), QDir::cleanPath(chosen))
            << box->objectName().toStdString();
    }
}

TEST_F(ConsoleSettingsDialog, ALinkChangeIsStoredOnlyWhenTheMachineAcceptsIt)
{
    setIni("SAVECARDB", QStringLiteral("0"));
    // Refused: the encipherment and the key in force stay.
    sim->answerCommMode = false;
    auto dlg = open();
    ASSERT_TRUE(dlg->PComunica->isVisible());
    saveScreenshot(dlg.get(), "console-settings.png");
    dlg->IEncriptComm->setCurrentIndex(1);
    dlg->Pkey->setText(QStringLiteral("FEDCBA9876543210"));
    dlg->QorvFtpUser->setText(QStringLiteral("maint"));
    QString message;
    closeNextMessage(&message);
    dlg->Aceptar->click();
    // After the refused request went out.
    QElapsedTimer refusedAt;
    refusedAt.start();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(message.contains(QStringLiteral("NO HA ACEPTADO"))) << message.toStdString();
    EXPECT_NE(ini("IEncriptComm"), QStringLiteral("1"));
    EXPECT_EQ(inikeys::MachineKey.readEnciphered(), QString::fromLatin1(kDefaultMachineKey));
    EXPECT_EQ(ini("Qorvftpuser"), QStringLiteral("maint"));
    EXPECT_NE(ini("Pkey"), QStringLiteral("FEDCBA9876543210")); // never stored in the clear

    // Accepted (the machine holds the new key): stored.
    sim->answerCommMode = true;
    sim->machineKey = QStringLiteral("FEDCBA9876543210");
    // The refused request still claims a late answer for its grace (the
    // longer of 2 s and four answer times), so that a late answer is never
    // taken for a later request's: a request sent within it would lose its
    // answer. The grace runs on the program's clock, which no event shows.
    const qint64 grace = std::max<qint64>(2000, 4 * qint64(tcp->AnswerTimeoutMs));
    ASSERT_TRUE(waitFor([&] { return refusedAt.elapsed() > grace; }));
    dlg = open();
    dlg->IEncriptComm->setCurrentIndex(1);
    dlg->Pkey->setText(QStringLiteral("FEDCBA9876543210"));
    message.clear();
    closeNextMessage(&message);
    dlg->Aceptar->click();
    EXPECT_TRUE(message.isEmpty()) << message.toStdString();
    EXPECT_EQ(ini("IEncriptComm"), QStringLiteral("1"));
    EXPECT_EQ(inikeys::MachineKey.readEnciphered(), QStringLiteral("FEDCBA9876543210"));
    EXPECT_TRUE(sim->enciphered());

    // Unchanged: nothing is sent to the machine.
    sim->clearReceived();
    dlg = open();
    dlg->Aceptar->click();
    EXPECT_TRUE(sim->receivedNamed(QStringLiteral("REQUESTCOMMODE")).isEmpty());
}

// The console's settings take the same decision as the settings screen: a
// key of another length than 16 is never asked of the machine nor stored,
// even where the key in force (a hand-edited Qorv.ini) has such a length.
TEST_F(ConsoleSettingsDialog, AKeyOfAnotherLengthIsNeitherSentNorStored)
{
    setIni("SAVECARDB", QStringLiteral("0"));
    const QString handEdited = QStringLiteral("0123456789");
    ASSERT_TRUE(inikeys::MachineKey.writeEnciphered(handEdited));
    sim->answerCommMode = true;
    sim->clearReceived();
    auto dlg = open();
    ASSERT_TRUE(dlg->PComunica->isVisible());
    dlg->Pkey->setText(QStringLiteral("9876543210"));
    dlg->QorvFtpUser->setText(QStringLiteral("maint"));
    QString message;
    closeNextMessage(&message);
    dlg->Aceptar->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(message, QStringLiteral("LA LONGITUD DE LA CLAVE HA DE SER 16 CARACTERES"));
    EXPECT_TRUE(sim->receivedNamed(QStringLiteral("REQUESTCOMMODE")).isEmpty());
    EXPECT_EQ(inikeys::MachineKey.readEnciphered(), handEdited);
    EXPECT_EQ(ini("Qorvftpuser"), QStringLiteral("maint"));
}

// The band's hours are typed in the "__:__" frame of their mask: digits fill
// it from the right ("930" is 09:30); an hour with its minutes left out is
// refused on its own box.
TEST_F(ConsoleSettingsDialog, BandHoursAreTypedInTheirMaskFrame)
{
    setIni("PAIS", QStringLiteral("3"));
    setIni("INTERFTPSERVER", QStringLiteral("127.0.0.1"));
    auto dlg = open();
    dlg->show();
    const int rows = dlg->DBGrid1->rowCount();
    EXPECT_EQ(dlg->Hini->text(), QStringLiteral("__:__"));
    QTest::keyClicks(dlg->Hini, QStringLiteral("930"));
    EXPECT_EQ(dlg->Hini->text(), QStringLiteral("_9:30"));
    QTest::keyClicks(dlg->HFin, QStringLiteral("7"));
    EXPECT_EQ(dlg->HFin->text(), QStringLiteral("__:_7"));
    dlg->PageControl1->setCurrentIndex(1);
    saveScreenshot(dlg.get(), "console-settings-band-hours.png");
    dlg->LLFranja->setCurrentIndex(1);
    QString message;
    closeNextMessage(&message);
    dlg->findChild<QPushButton*>(QStringLiteral("Label16"))->click();
    EXPECT_EQ(message, QStringLiteral("INTRODUCIR FECHA VALIDA"));
    EXPECT_EQ(dlg->DBGrid1->rowCount(), rows);

    QTest::keyClick(dlg->HFin, Qt::Key_Backspace);
    QTest::keyClicks(dlg->HFin, QStringLiteral("1245"));
    EXPECT_EQ(dlg->HFin->text(), QStringLiteral("12:45"));
    message.clear();
    closeNextMessage(&message);
    dlg->findChild<QPushButton*>(QStringLiteral("Label16"))->click();
    EXPECT_TRUE(message.isEmpty()) << message.toStdString();
    ASSERT_EQ(dlg->DBGrid1->rowCount(), rows + 1);
    EXPECT_EQ(dlg->DBGrid1->item(rows, 1)->text(), QStringLiteral("09:30"));
    EXPECT_EQ(dlg->DBGrid1->item(rows, 2)->text(), QStringLiteral("12:45"));
    // The entry boxes are emptied back to their frame.
    EXPECT_EQ(dlg->Hini->text(), QStringLiteral("__:__"));
}

TEST_F(ConsoleSettingsDialog, BandsAreEditedAndStoredForCountryThree)
{
    setIni("PAIS", QStringLiteral("3"));
    setIni("INTERFTPSERVER", QStringLiteral("127.0.0.1"));
    auto dlg = open();
    EXPECT_TRUE(dlg->PageControl1->isTabVisible(1));
    EXPECT_TRUE(dlg->PageControl1->isTabVisible(2));
    EXPECT_EQ(dlg->InterFtpServer->text(), QStringLiteral("127.0.0.1"));
    ASSERT_EQ(dlg->DBGrid1->rowCount(), 4); // the four literal bands by default
    EXPECT_EQ(dlg->DBGrid1->item(0, 0)->text(), QStringLiteral("MORN"));
    EXPECT_EQ(dlg->DBGrid1->item(0, 3)->text(), QStringLiteral("DESAYUNO"));

    // A literal with "-" is refused.
    dlg->Literal->setText(QStringLiteral("MID-DAY"));
    dlg->LLFranja->setCurrentIndex(1);
    QString message;
    closeNextMessage(&message);
    dlg->findChild<QPushButton*>(QStringLiteral("Label16"))->click();
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(dlg->DBGrid1->rowCount(), 4);

    // An hour band; a start without an end is refused.
    dlg->Literal->clear();
    dlg->Hini->setText(QStringLiteral("12:00"));
    dlg->LLFranja->setCurrentIndex(1);
    closeNextMessage(&message);
    dlg->findChild<QPushButton*>(QStringLiteral("Label16"))->click();
    EXPECT_EQ(message, QStringLiteral("INTRODUCIR FECHA VALIDA"));
    dlg->HFin->setText(QStringLiteral("13:30"));
    dlg->findChild<QPushButton*>(QStringLiteral("Label16"))->click();
    ASSERT_EQ(dlg->DBGrid1->rowCount(), 5);

    // "MODIFICAR" with only a literal keeps the row's hours... and the
    // literal; "ELIMINAR" the first row.
    dlg->DBGrid1->setCurrentCell(4, 0);
    dlg->DBGrid1CellClick(4);
    EXPECT_EQ(dlg->Hini->text(), QStringLiteral("12:00"));
    dlg->LLFranja->setCurrentIndex(2);
    dlg->findChild<QPushButton*>(QStringLiteral("Label18"))->click();
    dlg->DBGrid1->setCurrentCell(0, 0);
    dlg->LLFranja->setCurrentIndex(0);
    dlg->findChild<QPushButton*>(QStringLiteral("Label17"))->click();
    EXPECT_EQ(dlg->DBGrid1->rowCount(), 4);
    saveScreenshot(dlg.get(), "console-settings-bands.png");

    dlg->InterFtpPasswd->setText(QStringLiteral("ftp-secret"));
    dlg->Aceptar->click();
    EXPECT_EQ(ini("FRANJAS"), QStringLiteral("Default:2|"));
    EXPECT_EQ(IniFile(ownIniPath()).readString(QStringLiteral("Default"), QStringLiteral("horas")),
              QStringLiteral("--NOON-2|--TEA-3|12:00-13:30--3|--BED-4|"));
    EXPECT_NE(ini("INTERFTPPASSWD"), QStringLiteral("ftp-secret"));
    EXPECT_EQ(LeerServidorFtp().password, QStringLiteral("ftp-secret"));
}

TEST_F(ConsoleSettingsDialog, BandsAreEditedInPlaceAndATimeThatDoesNotReadIsRefused)
{
    setIni("PAIS", QStringLiteral("3"));
    auto dlg = open();
    ASSERT_EQ(dlg->DBGrid1->rowCount(), 4);
    EXPECT_NE(dlg->DBGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
    const auto band = [&](int row) { return dlg->parameters().bandsShown().at(row); };
    // What an editor commits into a cell is the band's new value.
    dlg->DBGrid1->item(0, 1)->setText(QStringLiteral("07:00"));
    dlg->DBGrid1->item(0, 2)->setText(QStringLiteral("09:30"));
    dlg->DBGrid1->item(1, 3)->setText(QStringLiteral("NOCHE"));
    dlg->DBGrid1->item(2, 0)->setText(QStringLiteral("tarde"));
    flushEvents();
    EXPECT_EQ(band(0).Fini, QStringLiteral("07:00"));
    EXPECT_EQ(band(0).ffin, QStringLiteral("09:30"));
    EXPECT_EQ(band(1).franja, 4);
    EXPECT_EQ(band(2).Literal, QStringLiteral("TARDE"));
    EXPECT_EQ(dlg->DBGrid1->item(2, 0)->text(), QStringLiteral("TARDE"));
    // A time that does not read, or a literal with "-", is refused and the
    // cell shows the band as it was.
    const struct {
        int column;
        const char* text;
    } refused[] = {{1, "25:99"}, {0, "MID-DAY"}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.text);
        QString message;
        closeNextMessage(&message);
        dlg->DBGrid1->item(0, r.column)->setText(QString::fromLatin1(r.text));
        ASSERT_TRUE(waitFor([&] { return !message.isEmpty(); })) << "no refusal shown";
        EXPECT_EQ(band(0).Fini, QStringLiteral("07:00"));
        EXPECT_EQ(band(0).Literal, QStringLiteral("MORN"));
        EXPECT_NE(dlg->DBGrid1->item(0, r.column)->text(), QString::fromLatin1(r.text));
    }
}

TEST_F(ConsoleSettingsDialog, TheTestLabelPrintsTheSampleTexts)
{
    auto dlg = open();
    dlg->labelOutput = pdf.get();
    dlg->ProbarEtiquetas->click();
    ASSERT_EQ(pdf->documents().size(), 1u);
    const labels::Page& page = pdf->documents().front().pages.front();
    const labels::Item* name = page.find(QStringLiteral("QRFueraPaciente"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text, QStringLiteral("NOMBREPACIENTE"));
    EXPECT_TRUE(page.find(QStringLiteral("LMedicamentos"))->lines.isEmpty());
}

// --- the console in the main window --------------------------------------------

class ConsoleMainWindow : public ConsoleFixture {
protected:
    // The main window as the program starts it, its console attached on its
    // first show; `linked`: it asks the machine whether it is there.
    std::unique_ptr<TFCargasFichero> showConsoleWindow(ScreenOpeners& screens, bool linked)
    {
        registerLoadingScreens(screens, nullptr, nullptr);
        screens.setDataModule(dm.get());
        screens.setDispenser(tcp.get());
        auto window = std::make_unique<TFCargasFichero>(nullptr, &screens);
        if (linked)
            window->machine.isAlive = [this] { return tcp->IsAlive(); };
        screens.setMainWindow(window.get());
        window->show();
        flushEvents();
        return window;
    }
};

// Saving on and labels printed at the end of each blister, the label
// printer chosen in the pharmacy's settings (the full edition's Configurar >
// Preferencias) a CUPS queue: a load the console edition fills and stores
// prints its labels on that queue, unattended, through the printer output
// the program gives the console.
TEST_F(ConsoleMainWindow, AStoredLoadPrintsItsLabelsOnThePharmacysLabelPrinterQueue)
{
    if (const QString missing = privateCupsMissing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    PrivateCups cups(QStringLiteral("ETIQUETAS-FARMACIA"));
    ASSERT_EQ(cups.start(), QString());
    cups.useForThisProcess();
    const auto systemSpooler = qScopeGuard([] { PrivateCups::forgetForThisProcess(); });

    // The pharmacy's settings, as the full edition keeps them.
    setExecutableNameOverride(QStringLiteral("Qorv"));
    IniFile(ownIniPath()).writeString(QStringLiteral("VERSION"), QStringLiteral("SAVECARDB"), QStringLiteral("1"));
    {
        TPreferences pharmacy(dm->mainDb().connectionName());
        pharmacy.EtiPrinter = cups.queue();
        ASSERT_TRUE(pharmacy.SavetoDB());
    }
    // The console edition, started with saving on: its preferences read.
    setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
    ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
    const auto freePreferences = qScopeGuard([] { FreePreferences(); });

    labels::PrinterOutput printer;
    QStringList asked;
    printer.ask = [&](const QString& reason, const QStringList&) -> std::optional<QString> {
        asked << reason;
        return std::nullopt;
    };
    console->setLabelOutput(&printer);
    const QString path = drop(QStringLiteral("a.Qorv"),
                              r1(QStringLiteral("P1"), QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                                  + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5})
                                  + l1(QStringLiteral("P1"), QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                                  + l2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), "1"));
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(path) && !console->runActive(); }))
        << errors.join('|').toStdString();
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga")).toInt(), 1) << "the load is stored";
    EXPECT_TRUE(cups.waitForJobs()) << "no label reached the queue; told: "
                                    << (errors + warnings).join('|').toStdString()
                                    << "; asked: " << asked.join('|').toStdString() << cups.errorLog().toStdString();
    EXPECT_TRUE(asked.isEmpty()) << asked.join('|').toStdString();
    console->setLabelOutput(nullptr);
}

// A conversion that reports its progress moves the window's bar, which
// shows while it runs and hides when it ends.
class ReportingConverter : public OrderFileConverter {
public:
    std::optional<OrderConversionOutcome> convert(const QString&, const QString&, bool) override
    {
        ++calls;
        if (!progress)
            return std::nullopt;
        progress(1, 4);
        seen << (bar && bar->isVisible() ? bar->value() : -1);
        progress(4, 4);
        seen << (bar && bar->isVisible() ? bar->value() : -1);
        return std::nullopt;
    }
    QProgressBar* bar = nullptr;
    QList<int> seen;
    int calls = 0;
};

TEST_F(ConsoleMainWindow, AnOrderConversionMovesTheProgressBar)
{
    setIni("IRSERVICIO", QStringLiteral("0"));
    setIni("PAIS", QStringLiteral("3"));
    drop(QStringLiteral("order.XML"), "<x/>");
    ReportingConverter converter;
    ScreenOpeners screens;
    registerLoadingScreens(screens, &converter, nullptr);
    screens.setDataModule(dm.get());
    screens.setDispenser(tcp.get());
    auto window = std::make_unique<TFCargasFichero>(nullptr, &screens);
    converter.bar = window->PB;
    screens.setMainWindow(window.get());
    window->show();
    flushEvents();
    window->BuscarCargas1->trigger();
    flushEvents();
    ASSERT_GT(converter.calls, 0);
    EXPECT_EQ(converter.seen.mid(0, 2), (QList<int>{1, 4}));
    EXPECT_FALSE(window->PB->isVisible());
}

// The lists of a window with a console get the console's models only (the
// window sets up none of its own for them), titled as the window's own are;
// a window without one keeps its own titled models. Country 3 dates its loads
// by their first day under the same title, not a field's name.
TEST_F(ConsoleMainWindow, TheListsShowTheConsolesModelsUnderTheWindowsTitles)
{
    setIni("PAIS", QStringLiteral("3"));
    const auto titles = [](QTableView* grid) {
        QStringList out;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            out << grid->model()->headerData(c, Qt::Horizontal).toString();
        return out;
    };
    ScreenOpeners screens;
    registerLoadingScreens(screens, nullptr, nullptr);
    screens.setDataModule(dm.get());
    screens.setDispenser(tcp.get());
    for (const bool withConsole : {true, false}) {
        auto window = std::make_unique<TFCargasFichero>(nullptr, withConsole ? &screens : nullptr);
        if (withConsole)
            screens.setMainWindow(window.get());
        window->show();
        flushEvents();
        EXPECT_EQ(window->findChild<ConsoleView*>() != nullptr, withConsole);
        for (QTableView* grid :
             {window->DBGridFicheros, window->DBGridPacientes, window->DBGridRecarga, window->DBGrid3}) {
            ASSERT_NE(grid->model(), nullptr) << grid->objectName().toStdString();
            EXPECT_EQ(QString::fromLatin1(grid->model()->metaObject()->className())
                          != QLatin1String("QStandardItemModel"),
                      withConsole)
                << grid->objectName().toStdString();
        }
        EXPECT_EQ(titles(window->DBGridFicheros).value(0), QStringLiteral("FICHEROS PENDIENTES DE CARGA"));
        EXPECT_EQ(titles(window->DBGridPacientes).mid(0, 4),
                  (QStringList{QStringLiteral("NUM CARGA"), QStringLiteral("REF.PACIENTE"),
                               QStringLiteral("NOMBRE PACIENTE"), QStringLiteral("FECHA CARGA")}));
        EXPECT_EQ(titles(window->DBGridRecarga).value(2), QStringLiteral("MEDICAMENTO"));
        if (!withConsole)
            EXPECT_EQ(titles(window->DBGrid3).value(0), QStringLiteral("COD. MEDI"));
        if (withConsole)
            screens.setMainWindow(nullptr);
    }
}

// The service light and its state ("EN ESPERA") are the service's: shown in
// service mode only, never by a window without a console.
TEST_F(ConsoleMainWindow, TheServiceLightShowsInServiceModeOnly)
{
    ScreenOpeners screens;
    registerLoadingScreens(screens, nullptr, nullptr);
    screens.setDataModule(dm.get());
    screens.setDispenser(tcp.get());
    struct Case {
        const char* servicio;
        bool withConsole;
        bool shown;
    } cases[] = {{"1", true, true}, {"0", true, false}, {"1", false, false}};
    for (const Case& c : cases) {
        setIni("IRSERVICIO", QString::fromLatin1(c.servicio));
        auto window = std::make_unique<TFCargasFichero>(nullptr, c.withConsole ? &screens : nullptr);
        if (c.withConsole)
            screens.setMainWindow(window.get());
        window->show();
        flushEvents();
        EXPECT_EQ(window->Semaforo->isVisible(), c.shown) << c.servicio << c.withConsole;
        EXPECT_EQ(window->TSemaforo->isVisible(), c.shown) << c.servicio << c.withConsole;
        if (c.shown) {
            EXPECT_EQ(window->TSemaforo->text(), QStringLiteral("EN ESPERA"));
            // Another screen's run holds the machine: it is loading.
            const int run = 0;
            ASSERT_TRUE(claimMachine(tcp.get(), &run));
            ASSERT_TRUE(waitUntil([&] { return window->TSemaforo->text() == QLatin1String("CARGANDO"); }))
                << window->TSemaforo->text().toStdString();
            releaseMachine(tcp.get(), &run);
            ASSERT_TRUE(waitUntil([&] { return window->TSemaforo->text() == QLatin1String("EN ESPERA"); }));
        }
        if (c.withConsole) {
            window->console.finishCurrentFile();
            screens.setMainWindow(nullptr);
        }
    }
}

// A simulating console says so in the connection label from the window's
// first show, and the connection timer does not light it again.
TEST_F(ConsoleMainWindow, ASimulatingConsoleSaysSoFromItsFirstShow)
{
    ScreenOpeners screens;
    registerLoadingScreens(screens, nullptr, nullptr);
    screens.setDataModule(dm.get());
    screens.setDispenser(tcp.get());
    for (const char* simu : {"1", "0"}) {
        setIni("ISIMU", QString::fromLatin1(simu));
        auto window = std::make_unique<TFCargasFichero>(nullptr, &screens);
        screens.setMainWindow(window.get());
        window->show();
        flushEvents();
        const bool simulating = QLatin1String(simu) == QLatin1String("1");
        EXPECT_EQ(window->CONECTADO->text(), simulating ? QStringLiteral("SIMULACION") : QStringLiteral("DESCONECTADO"))
            << simu;
        EXPECT_EQ(window->Timer3->isActive(), !simulating) << simu;
        window->console.finishCurrentFile();
        screens.setMainWindow(nullptr);
    }
}

TEST_F(ConsoleMainWindow, TheConsoleTakesOverTheListsAndMenus)
{
    setIni("IRSERVICIO", QStringLiteral("0"));
    const QString file = drop(QStringLiteral("shown.Qorv"),
                              r1(QStringLiteral("P1"), QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                                  + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5, 9})
                                  + r2(QStringLiteral("7123456"), QStringLiteral("SINTROM 1/2"), {3, 7})
                                  + r1(QStringLiteral("P2"), QStringLiteral("RUIZ, ANA"), QStringLiteral("00130010"))
                                  + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1}));
    drop(QStringLiteral("broken.Qorv"), "R2;1;X;Y;1-;\r\n");
    ScreenOpeners screens;
    registerLoadingScreens(screens, nullptr, nullptr);
    screens.setDataModule(dm.get());
    screens.setDispenser(tcp.get());
    EXPECT_TRUE(screens.contains(screenname::ConsoleParameters));
    auto window = std::make_unique<TFCargasFichero>(nullptr, &screens);
    window->machine.isAlive = [this] { return tcp->IsAlive(); };
    screens.setMainWindow(window.get());
    window->show();
    flushEvents();
    auto* view = window->findChild<ConsoleView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(window->Servicio1->menuAction()->isVisible()); // not in service mode
    EXPECT_TRUE(window->BuscarCargas1->isVisible());
    // No file shown yet: Carga > Iniciar would have nothing to load.
    EXPECT_FALSE(window->CargaIniciar1->isEnabled());

    window->BuscarCargas1->trigger();
    flushEvents();
    ASSERT_EQ(window->DBGridFicheros->model()->rowCount(), 2);
    EXPECT_EQ(window->DBGridPacientes->model()->rowCount(), 2);
    EXPECT_EQ(window->DBGridRecarga->model()->rowCount(), 2);
    EXPECT_EQ(window->DBGridRecarga->model()->index(0, 1).data().toInt(), 3);
    EXPECT_EQ(window->LabelCurrentFile->text(), QStringLiteral("shown.Qorv"));
    EXPECT_TRUE(window->BorrarFichero1->isEnabled());
    EXPECT_TRUE(window->CargaIniciar1->isEnabled());
    saveScreenshot(window.get(), "console.png");

    // A click on the second load shows its line.
    const QModelIndex second = window->DBGridPacientes->model()->index(1, 1);
    emit window->DBGridPacientes->clicked(second);
    EXPECT_EQ(window->DBGridRecarga->model()->rowCount(), 1);

    // Carga > Iniciar fills the file's loads on the machine. What the
    // window enables is what the run's table allows: while the blister is
    // on the machine, cancelling, not the file commands.
    auto* console = view->console();
    const auto enabledAsTheRunAllows = [&] {
        const std::pair<QAction*, ConsoleCommand> pairs[] = {
            {window->AbrirFichero1, ConsoleCommand::OpenFile},
            {window->CargaIniciar1, ConsoleCommand::StartRun},
            {window->CargaCancelar1, ConsoleCommand::CancelLoad},
            {window->EliminarFichero1, ConsoleCommand::DeleteFile},
            {window->BorrarCarga1, ConsoleCommand::DeleteLoad},
            {window->Parametros1, ConsoleCommand::Settings},
        };
        for (const auto& [action, command] : pairs)
            EXPECT_EQ(action->isEnabled(), console->run().allows(command))
                << action->objectName().toStdString() << " while " << consoleRunStateName(console->run().state());
        EXPECT_EQ(window->DBGridFicheros->isEnabled(), console->run().allows(ConsoleCommand::FileDoubleClick));
    };
    enabledAsTheRunAllows();
    window->CargaIniciar1->trigger();
    ASSERT_EQ(console->run().state(), ConsoleRunState::Filling);
    // Back from the tray while filling: the file, its loads and the load's
    // state stay as they were.
    const QString state = window->LabelEstado->text();
    window->hide();
    window->show();
    EXPECT_EQ(window->LabelCurrentFile->text(), QStringLiteral("shown.Qorv"));
    EXPECT_EQ(window->LabelEstado->text(), state);
    EXPECT_EQ(window->DBGridPacientes->model()->rowCount(), 2);
    enabledAsTheRunAllows();
    EXPECT_FALSE(window->AbrirFichero1->isEnabled());
    EXPECT_TRUE(window->CargaCancelar1->isEnabled());
    // Taken from the load folder while it is filled, then deleted once loaded.
    EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == 2 && !console->runActive(); }))
        << errors.join('|').toStdString();
    EXPECT_FALSE(QFile::exists(file));
    window->console.finishCurrentFile();
}

// The machine closes the blister and the link drops before its close report
// arrives: the Carga menu offers the two answers the pharmacist gives from
// what the machine shows, and nothing else that would let the blister go.
TEST_F(ConsoleMainWindow, ALostLinkOffersTheTwoAnswersInTheCargaMenu)
{
    setIni("IRSERVICIO", QStringLiteral("0"));
    const QString file = drop(QStringLiteral("lost.Qorv"),
                              r1(QStringLiteral("P1"), QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                                  + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5, 9}));
    ScreenOpeners screens;
    auto window = showConsoleWindow(screens, true);
    auto* view = window->findChild<ConsoleView*>();
    ASSERT_NE(view, nullptr);
    auto* console = view->console();
    QStringList shown;
    console->hooks.showError = [&](const QString& t) { shown << t; };
    console->hooks.confirm = [](const QString&) { return true; };
    auto* filled = window->findChild<QAction*>(QStringLiteral("BlisterLleno1"));
    auto* notFilled = window->findChild<QAction*>(QStringLiteral("BlisterNoLleno1"));
    ASSERT_NE(filled, nullptr);
    ASSERT_NE(notFilled, nullptr);
    EXPECT_FALSE(filled->isVisible());
    EXPECT_FALSE(notFilled->isVisible());

    window->BuscarCargas1->trigger();
    flushEvents();
    sim->dropInsteadOfClose = true;
    window->CargaIniciar1->trigger();
    ASSERT_TRUE(waitUntil([&] { return console->run().state() == ConsoleRunState::LinkLost; }))
        << consoleRunStateName(console->run().state());
    flushEvents();
    EXPECT_TRUE(filled->isVisible());
    EXPECT_TRUE(notFilled->isVisible());
    EXPECT_EQ(filled->text(), QStringLiteral("Blister lleno: guardar"));
    EXPECT_EQ(notFilled->text(), QStringLiteral("Blister no lleno: cancelar"));
    EXPECT_FALSE(window->CargaCancelar1->isEnabled());
    EXPECT_FALSE(window->CargaIniciar1->isEnabled());
    EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("ReintentarGuardado1"))->isVisible());
    // Told in a notice beside the window: the machine's close may still come.
    EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
    ASSERT_TRUE(console->shownNotice().has_value());
    EXPECT_TRUE(console->shownNotice()->text.contains(QStringLiteral("BLISTER LLENO: GUARDAR")));
    if (const QString dir = qEnvironmentVariable("QORV_LINKLOST_MENU_PNG"); !dir.isEmpty()) {
        window->Carga1->popup(window->mapToGlobal(QPoint(20, 20)));
        flushEvents();
        window->Carga1->grab().save(dir);
        window->Carga1->hide();
    }

    connectMachine();
    filled->trigger();
    ASSERT_TRUE(waitUntil([&] { return !console->runActive(); }));
    flushEvents();
    EXPECT_FALSE(filled->isVisible());
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1);
    EXPECT_FALSE(QFile::exists(file)); // every line loaded
    window->console.finishCurrentFile();
}

// The two patients of one file, each a blister of its own.
QByteArray twoPatientsFile()
{
    return r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
        + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 2, 3, 4, 5, 6, 7})
        + r1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"))
        + r2(QStringLiteral("7123456"), QStringLiteral("SINTROM 1/2"), {3, 4, 5, 6, 7});
}

// The blister's START orders the machine heard.
int startsHeard(const SimulatedDispenser& sim)
{
    return int(sim.receivedNamed(QStringLiteral("START")).size() + sim.receivedNamed(QStringLiteral("STARTU")).size());
}

// The window closed while the file's first blister fills, by Archivo >
// Cerrar or by the window manager, its cancel question left open while the
// machine closes that blister: the blister is stored, and the next one
// waits for the answer, as under Carga > Cancelar's own question. Yes
// stops the run there: nothing more goes to the machine, the file keeps its
// second load to fill, and the window goes. No lets the run go on, the
// window staying.
TEST_F(ConsoleMainWindow, TheCloseQuestionHoldsTheNextBlisterUntilItIsAnswered)
{
    struct Case {
        const char* name;
        bool byMenu;
        bool yes;
    };
    setIni("IRSERVICIO", QStringLiteral("0"));
    // Each blister stays on the machine until the test has it closed.
    sim->autoFill = false;
    const auto closeOnMachine = [&] {
        sim->sendMessage(QStringLiteral("close;") + sim->closedPatientField() + QStringLiteral(";|"));
    };
    for (const Case& k :
         {Case{"Archivo > Cerrar, yes", true, true}, Case{"the window manager's close, yes", false, true},
          Case{"Archivo > Cerrar, no", true, false}}) {
        SCOPED_TRACE(k.name);
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM RecargaLinea"));
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Recarga"));
        sim->clearReceived();
        const QString file = drop(QStringLiteral("two.Qorv"), twoPatientsFile());
        ScreenOpeners screens;
        auto window = showConsoleWindow(screens, true);
        LoadFileConsole* c = window->findChild<ConsoleView*>()->console();
        window->BuscarCargas1->trigger();
        flushEvents();
        window->CargaIniciar1->trigger();
        ASSERT_TRUE(waitUntil([&] { return c->run().state() == ConsoleRunState::Filling; }))
            << consoleRunStateName(c->run().state());
        int startsAtAnswer = -1;
        bool inSightAtAnswer = false;
        QString asked;
        whenModalOf<TDlgConfirm>([&](TDlgConfirm* q) {
            asked = q->Text->text();
            // The machine closes the first blister under the open question.
            closeOnMachine();
            EXPECT_TRUE(waitUntil([&] {
                return count(QStringLiteral("Recarga")) == 1 && c->run().state() == ConsoleRunState::Preparing;
            })) << consoleRunStateName(c->run().state());
            // Whatever the run has posted runs now.
            QCoreApplication::processEvents();
            machineHeardAll();
            startsAtAnswer = startsHeard(*sim);
            inSightAtAnswer = window->isVisible();
            QTest::mouseClick(k.yes ? q->lblAceptar : q->Label1, Qt::LeftButton);
        });
        if (k.byMenu)
            window->MenuCerrar->trigger();
        else
            window->close();
        EXPECT_EQ(asked, QStringLiteral("¿ESTAS SEGURO CANCELAR LA RECARGA ACTUAL?"));
        EXPECT_EQ(startsAtAnswer, 1) << "a blister went out under the open question";
        EXPECT_TRUE(inSightAtAnswer);
        if (k.yes) {
            ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
            EXPECT_FALSE(c->runActive());
            machineHeardAll();
            EXPECT_EQ(startsHeard(*sim), 1);
            EXPECT_EQ(count(QStringLiteral("Recarga")), 1);
            // Its results written: the first load loaded, the second to fill.
            const LoadFileContent left = reread(file);
            ASSERT_FALSE(left.lines.isEmpty());
            for (const PendingLoadLine& l : left.lines)
                EXPECT_EQ(l.ICarga, l.RefPaciente == QLatin1String("P1")) << l.RefPaciente.toStdString();
        } else {
            // The run went on: the second blister, closed in its turn.
            ASSERT_TRUE(waitUntil([&] { return c->run().state() == ConsoleRunState::Filling; }))
                << consoleRunStateName(c->run().state());
            closeOnMachine();
            ASSERT_TRUE(waitUntil([&] { return !c->runActive(); })) << consoleRunStateName(c->run().state());
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(startsHeard(*sim), 2);
            EXPECT_EQ(count(QStringLiteral("Recarga")), 2);
            window->console.finishCurrentFile();
        }
        QFile::remove(file);
        machineBackToWaiting();
    }
}

// A program that ends (its window closed, or the system ending the
// session) while its console fills a file, each the way it runs: with its
// own event loop, which returns every wait at once once it is told to end.
// Whatever moment it comes at, a console leaving never drives the machine:
// no next START, no flood of status questions; it stays in sight while
// something of its run is in flight, cancels a blister on the machine and
// keeps it until the machine answers (a close crossing the cancel stored
// once), writes its results, then ends.
TEST_F(ConsoleMainWindow, AConsoleLeavingNeverDrivesTheMachineAndEndsOnceNothingIsInFlight)
{
    const QString role = peerRole();
    if (role == QLatin1String("console-leaves")) {
        const QString in = peerArguments().value(0);
        const QString way = peerArguments().value(1);
        writeConsoleTestIni(in, outFolder());
        setIni("IRSERVICIO", QStringLiteral("1"));
        setIni("INTERVCHECK", QStringLiteral("1"));
        // The session ends while the blister is on the machine, whatever
        // the load: it stays there, sent, until the machine is told.
        if (way.startsWith(QLatin1String("sigterm")))
            sim->autoFill = false;
        ScreenOpeners screens;
        registerLoadingScreens(screens, nullptr, nullptr);
        screens.setDataModule(dm.get());
        screens.setDispenser(tcp.get());
        auto window = std::make_unique<TFCargasFichero>(nullptr, &screens);
        window->machine.isAlive = [this] { return tcp->IsAlive(); };
        screens.setMainWindow(window.get());
        // As the program wires it before its event loop runs.
        QPointer<TFCargasFichero> w = window.get();
        onEndOfSession(window.get(), [w] {
            if (w)
                w->endBySystem();
        });
        window->show();
        flushEvents();
        LoadFileConsole* c = window->findChild<ConsoleView*>()->console();
        c->fileSettleMs = 0;
        bool leaving = false;
        bool windowGone = false;
        int statusAfter = 0; // questions of the machine's status once the window went
        QObject::connect(qApp, &QGuiApplication::lastWindowClosed, window.get(), [&] { windowGone = true; });
        bool inSightAtStore = false;
        QObject::connect(c, &LoadFileConsole::loadSaved, [&] { inSightAtStore = window->isVisible(); });
        SimulatedDispenser* machine = sim.get();
        const auto leave = [&] {
            leaving = true;
            QTimer::singleShot(0, window.get(), [&] { window->MenuCerrar->trigger(); });
        };
        sim->onMessage = [&](const QString& name) {
            if (windowGone && name == QLatin1String("REQUESTSTATUS"))
                ++statusAfter;
            if (leaving)
                return;
            const bool closedOne = !machine->closedBlisters().empty();
            if (way == QLatin1String("cerrar-saving") && closedOne && name == QLatin1String("REQUESTHT"))
                leave();
            else if (way == QLatin1String("cerrar-between") && closedOne && name == QLatin1String("REQUESTINFO"))
                leave();
            else if (way.startsWith(QLatin1String("sigterm")) && name == QLatin1String("INIT")) {
                leaving = true;
                std::printf("filling\n");
                std::fflush(stdout);
            }
        };
        if (way == QLatin1String("sigterm-crossing")) {
            // The machine had finished the blister as the cancel came: its
            // close goes out before the cancel's answer.
            bool crossed = false;
            auto count = sim->onMessage;
            sim->onMessage = [&, count, machine](const QString& name) {
                count(name);
                if (name == QLatin1String("CANCEL") && !crossed) {
                    crossed = true;
                    machine->pauseFilling();
                    machine->sendMessage(QStringLiteral("close;") + machine->closedPatientField()
                                         + QStringLiteral(";|"));
                }
            };
        }
        QApplication::setQuitOnLastWindowClosed(true);
        QTimer::singleShot(faultLimitMs(), [&] {
            std::printf("still running: starts %d status-after %d stored %d\n", startsHeard(*sim), statusAfter,
                        count(QStringLiteral("Recarga")));
            std::fflush(stdout);
            std::_Exit(3);
        });
        QApplication::exec();
        machineHeardAll();
        std::printf("starts %d cancels %d status-after %d stored %d in-sight-at-store %d\n", startsHeard(*sim),
                    int(sim->receivedNamed(QStringLiteral("CANCEL")).size()), statusAfter,
                    count(QStringLiteral("Recarga")), int(inSightAtStore));
        std::fflush(stdout);
        return;
    }
    if (!role.isEmpty())
        GTEST_SKIP() << "another program's role";

    struct Case {
        const char* way;
        const char* expected; // what the program said when it ended
    };
    for (const Case& k : {
             // Cerrar while the first blister's close is being stored: the
             // window stays until it is, and nothing follows it.
             Case{"cerrar-saving", "starts 1 cancels 0 status-after 0 stored 1 in-sight-at-store 1"},
             // Cerrar as the console asks the machine about itself before
             // the next blister.
             Case{"cerrar-between", "starts 1 cancels 0 status-after 0 stored 1 in-sight-at-store 1"},
             // The session ends while a blister fills: cancelled, nothing
             // stored, nothing more sent.
             Case{"sigterm-cancel", "starts 1 cancels 1 status-after 0 stored 0 in-sight-at-store 0"},
             // ...and the machine's close crosses the cancel: stored once.
             Case{"sigterm-crossing", "starts 1 cancels 1 status-after 0 stored 1 in-sight-at-store 1"},
         }) {
        SCOPED_TRACE(k.way);
        QTemporaryDir shared;
        ASSERT_TRUE(shared.isValid());
        const QString in = shared.filePath(QStringLiteral("IN"));
        ASSERT_TRUE(QDir().mkpath(in));
        {
            QFile f(QDir(in).filePath(QStringLiteral("two.Qorv")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(twoPatientsFile());
        }
        QProcess program;
        startPeer(program,
                  QStringLiteral("ConsoleMainWindow.AConsoleLeavingNeverDrivesTheMachineAndEndsOnceNothingIsInFlight"),
                  QStringLiteral("console-leaves"), {in, QString::fromLatin1(k.way)});
        ASSERT_TRUE(program.waitForStarted(-1));
        QByteArray said;
        if (QByteArray(k.way).startsWith("sigterm")) {
            while (!said.contains("filling\n") && program.state() == QProcess::Running && program.waitForReadyRead(-1))
                said += program.readAllStandardOutput();
            ASSERT_TRUE(said.contains("filling\n")) << said.toStdString();
            program.terminate(); // SIGTERM, as a logout or a shutdown sends it
        }
        program.waitForFinished(-1);
        said += program.readAllStandardOutput();
        const QByteArray errorText = program.readAllStandardError();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said.toStdString() << errorText.toStdString();
        EXPECT_TRUE(said.contains(k.expected)) << said.toStdString() << errorText.right(3000).toStdString();
    }
}

// The machine scans the pack of a line and the console refuses it: the
// console's window says which pack, for which line and why above the packs
// used, the lists beside it.
TEST_F(ConsoleMainWindow, ARefusedPackIsSaidInTheWindowBesideTheLists)
{
    setIni("IRSERVICIO", QStringLiteral("0"));
    drop(QStringLiteral("scan.Qorv"),
         r1(QStringLiteral("P1"), QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
             + r2(QStringLiteral("712345-8470007123453"), QStringLiteral("OMEPRAZOL 20 MG"), {1, 5, 9}));
    ScreenOpeners screens;
    auto window = showConsoleWindow(screens, true);
    auto* view = window->findChild<ConsoleView*>();
    ASSERT_NE(view, nullptr);
    auto* console = view->console();
    console->hooks.confirm = [](const QString&) { return true; };
    auto* refused = window->findChild<QLabel*>(QStringLiteral("LEnvaseRechazado"));
    ASSERT_NE(refused, nullptr);
    EXPECT_FALSE(refused->isVisible());
    sim->scanEachPack = true;
    sim->zeroAfterCancel = true;
    sim->packOf = [](const QString&) { return QStringLiteral("8470006543214"); };
    window->BuscarCargas1->trigger();
    flushEvents();
    window->CargaIniciar1->trigger();
    ASSERT_TRUE(waitUntil([&] { return sim->scansMade() == 1 && !console->runActive(); }));
    flushEvents();
    EXPECT_EQ(sim->scanAnswers(), QStringList{QStringLiteral("0;MEDICAMENTO INCORRECTO")});
    EXPECT_TRUE(refused->isVisible());
    EXPECT_EQ(refused->text(),
              QStringLiteral("ENVASE RECHAZADO: 8470006543214 (6543214) - ESPERADO: 7123453 - "
                             "MEDICAMENTO INCORRECTO"));
    window->console.finishCurrentFile();
}

// A console that stopped left a blister started in a file it had taken;
// the window of another workstation finds it at a service tick, with nobody
// at the screen. The warning waits in a window of its own, not modal, and
// the service goes on with the other files; the doubtful blister waits.
// Run as two programs: this one plants what the stopped console left, the
// other is the unattended window.
TEST_F(ConsoleMainWindow, AWarningFromAServiceTickWaitsWhileTheServiceGoesOn)
{
    const QString role = peerRole();
    if (role == QLatin1String("window-unattended")) {
        const QString in = peerArguments().value(0);
        writeConsoleTestIni(in, outFolder());
        setIni("INTERVCHECK", QStringLiteral("1"));
        setIni("IRSERVICIO", QStringLiteral("1"));
        ScreenOpeners screens;
        registerLoadingScreens(screens, nullptr, nullptr);
        screens.setDataModule(dm.get());
        screens.setDispenser(tcp.get());
        auto window = std::make_unique<TFCargasFichero>(nullptr, &screens);
        window->machine.isAlive = [this] { return tcp->IsAlive(); };
        screens.setMainWindow(window.get());
        SimulatedDispenser* machine = sim.get();
        sim->onClose = [machine] {
            std::printf("closed %s\n", qPrintable(machine->closedBlisters().back().patientId));
            std::fflush(stdout);
        };
        window->show();
        flushEvents();
        std::printf("ready\n");
        std::fflush(stdout);
        // Nobody answers anything; the test ends this program.
        waitUntil([] { return false; }, 120000);
        return;
    }
    if (!role.isEmpty())
        GTEST_SKIP() << "another program's role";

    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QString in = shared.filePath(QStringLiteral("IN"));
    ASSERT_TRUE(QDir().mkpath(in));
    QProcess window;
    startPeer(window, QStringLiteral("ConsoleMainWindow.AWarningFromAServiceTickWaitsWhileTheServiceGoesOn"),
              QStringLiteral("window-unattended"), {in});
    ASSERT_TRUE(waitPeerReady(window)) << window.readAllStandardError().toStdString();

    // What a stopped console left: a file taken, its blister started.
    const QString claim = QDir(in).filePath(
        QStringLiteral(".qorv-claim.%1.%2").arg(hostNameForFileNames()).arg(987654));
    ASSERT_TRUE(QDir().mkpath(claim));
    const auto put = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    put(QDir(claim).filePath(QStringLiteral("A.Qorv")),
        r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
            + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5}));
    put(QDir(claim).filePath(QStringLiteral("A.Qorv.loaded")), "started\t1\tP1\tP1 UNO\tENALAPRIL\n");
    put(QDir(in).filePath(QStringLiteral("B.Qorv")),
        r1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"))
            + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {2, 6}));

    QByteArray said;
    QElapsedTimer waited;
    waited.start();
    while (!said.contains("closed P2\n") && waited.elapsed() < faultLimitMs() && window.state() == QProcess::Running) {
        window.waitForReadyRead(200);
        said += window.readAllStandardOutput();
    }
    window.kill();
    window.waitForFinished(-1);
    EXPECT_TRUE(said.contains("closed P2\n"))
        << "the other file was not served while the warning waited: " << said.toStdString();
    EXPECT_FALSE(said.contains("closed P1\n")) << said.toStdString();
}

// The warning of a doubtful blister is answered in its own window: "LA
// MAQUINA LO LLENO" stores the load once and marks it loaded, so its file
// is done and its mark gone, and nothing goes to the machine.
TEST_F(ConsoleMainWindow, TheDoubtfulBlistersWarningSettlesItFromItsButtons)
{
    setIni("IRSERVICIO", QStringLiteral("0"));
    const QString claim =
        QDir(inFolder()).filePath(QStringLiteral(".qorv-claim.%1.%2").arg(hostNameForFileNames()).arg(987653));
    ASSERT_TRUE(QDir().mkpath(claim));
    const auto put = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    put(QDir(claim).filePath(QStringLiteral("A.Qorv")),
        r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
            + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5}));
    put(QDir(claim).filePath(QStringLiteral("A.Qorv.loaded")),
        "started\t1\tP1\tP1 UNO\tENALAPRIL\nsent\t1\t-\nclosed\t1\tP1\tP1 UNO\tENALAPRIL\n");
    ScreenOpeners screens;
    registerLoadingScreens(screens, nullptr, nullptr);
    screens.setDataModule(dm.get());
    screens.setDispenser(tcp.get());
    auto window = std::make_unique<TFCargasFichero>(nullptr, &screens);
    screens.setMainWindow(window.get());
    window->show();
    QDialog* notice = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        notice = window->findChild<QDialog*>(QStringLiteral("DlgAvisoConsola"));
        return notice && notice->isVisible();
    }));
    EXPECT_FALSE(notice->isModal());
    EXPECT_TRUE(notice->findChild<QLabel*>(QStringLiteral("Text"))->text().contains(QStringLiteral("DE P1 UNO")));
    auto* later = notice->findChild<QPushButton*>(QStringLiteral("BtMasTarde"));
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(later->isDefault());
    QTest::mouseClick(notice->findChild<QPushButton*>(QStringLiteral("BtLleno")), Qt::LeftButton);
    const QString back = QDir(inFolder()).filePath(QStringLiteral("A.Qorv"));
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == 1 && !QFileInfo::exists(back); }))
        << "stored " << count(QStringLiteral("Recarga"));
    EXPECT_TRUE(QDir(inFolder()).entryList({QStringLiteral("*.doubtful")}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(sim->closedBlisters().empty());
    // Answered once: the window gone, nothing more is stored.
    ASSERT_TRUE(waitFor([&] {
        notice = window->findChild<QDialog*>(QStringLiteral("DlgAvisoConsola"));
        return !notice || !notice->isVisible();
    }));
    flushEvents();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1);
}

// --- the file list and the load list's pop-up -----------------------------------

// A click (twice: a double click) at `at` in `target`, through its window
// as the mouse's come: the window makes of them the double click and the
// context menu a person gets.
void clickThroughWindow(QWidget* target, QPoint at, Qt::MouseButton button = Qt::LeftButton, bool twice = false)
{
    QWidget* top = target->window();
    const QPoint in = target->mapTo(top, at);
    if (twice)
        QTest::mouseDClick(top->windowHandle(), button, {}, in);
    else
        QTest::mouseClick(top->windowHandle(), button, {}, in);
    flushEvents();
}

// Clicks (twice: a double click) the row's cell of the grid.
void clickRow(QTableView* grid, int row, bool twice = false, int column = 1, Qt::MouseButton button = Qt::LeftButton)
{
    grid->scrollTo(grid->model()->index(row, column));
    clickThroughWindow(grid->viewport(), grid->visualRect(grid->model()->index(row, column)).center(), button, twice);
}

// Answers the next question "yes", as its ACEPTAR does.
void answerNextQuestionYes()
{
    whenModalOf<TDlgConfirm>([](TDlgConfirm* q) { QTest::mouseClick(q->lblAceptar, Qt::LeftButton); });
}

int rowNamed(QTableView* grid, const QString& text, int column)
{
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (grid->model()->index(r, column).data().toString().contains(text))
            return r;
    return -1;
}

// A file a console opened from the list shows its loads whatever its check
// said: an incorrect one with its bad line in red, in or out of service
// mode, so the operator can reach it to fix it; one that shows no load says
// why. Nothing of it goes to the machine.
TEST_F(ConsoleMainWindow, AnIncorrectFileOpenedFromTheListShowsItsLoadsAndItsBadLine)
{
    QByteArray bad = r1(QStringLiteral("P1"), QStringLiteral("GOMEZ, EVA"), QStringLiteral("1"))
        + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5})
        + r1(QStringLiteral("P2"), QStringLiteral("RUIZ, ANA"), QStringLiteral("2"))
        + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {2});
    bad += r2(QStringLiteral("7123456"), QStringLiteral("SINTROM 1/2"), {3}).replace("-1-", "-X-");
    struct Case {
        const char* name;
        const char* servicio;
        bool twice;
        const char* file;
        QByteArray bytes;
        int loads; // 0: not shown, and said why
    };
    const Case cases[] = {
        {"a click outside service mode", "0", false, "bad.Qorv", bad, 2},
        {"a double click in service mode", "1", true, "bad.Qorv", bad, 2},
        {"a file without loads", "0", false, "empty.Qorv", "R0;x;0;\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(inFolder()).removeRecursively();
        QDir().mkpath(inFolder());
        const QString file = drop(QString::fromLatin1(c.file), c.bytes);
        setIni("IRSERVICIO", QString::fromLatin1(c.servicio));
        setIni("INTERVCHECK", QStringLiteral("1"));
        ScreenOpeners screens;
        registerLoadingScreens(screens, nullptr, nullptr);
        screens.setDataModule(dm.get());
        screens.setDispenser(tcp.get());
        auto window = std::make_unique<TFCargasFichero>(nullptr, &screens);
        window->machine.isAlive = [this] { return tcp->IsAlive(); };
        screens.setMainWindow(window.get());
        QString said;
        if (QLatin1String(c.servicio) == QLatin1String("1"))
            closeNextMessage(&said); // the service stops at the incorrect file
        window->show();
        flushEvents();
        if (QLatin1String(c.servicio) == QLatin1String("1")) {
            ASSERT_TRUE(waitFor([&] { return !said.isEmpty(); }));
            EXPECT_TRUE(said.contains(QStringLiteral("FICHERO DE CARGAS INCORRECTO"))) << said.toStdString();
            said.clear();
        } else {
            window->BuscarCargas1->trigger();
        }
        ASSERT_TRUE(waitFor([&] { return window->DBGridFicheros->model()->rowCount() == 1; }));
        // Listed in red; nothing of it shown by itself.
        EXPECT_EQ(window->DBGridFicheros->model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(),
                  QColor(consoleErrorColour()));
        EXPECT_EQ(window->DBGridPacientes->model()->rowCount(), 0);

        if (c.twice)
            answerNextQuestionYes();
        if (c.loads == 0)
            closeNextMessage(&said);
        clickRow(window->DBGridFicheros, 0, c.twice, 0);
        if (c.loads == 0) {
            ASSERT_TRUE(waitFor([&] { return !said.isEmpty(); }));
            EXPECT_TRUE(said.contains(QString::fromLatin1(c.file))) << said.toStdString();
            EXPECT_TRUE(said.contains(QStringLiteral("NO TIENE NINGUNA CARGA"))) << said.toStdString();
            EXPECT_EQ(window->DBGridPacientes->model()->rowCount(), 0);
        } else {
            ASSERT_TRUE(waitFor([&] { return window->DBGridPacientes->model()->rowCount() == c.loads; }));
            EXPECT_EQ(window->LabelCurrentFile->text(), QString::fromLatin1(c.file));
            QAbstractItemModel* loads = window->DBGridPacientes->model();
            EXPECT_NE(loads->index(0, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(consoleErrorColour()));
            EXPECT_EQ(loads->index(1, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(consoleErrorColour()));
            clickRow(window->DBGridPacientes, 1);
            QAbstractItemModel* lines = window->DBGridRecarga->model();
            ASSERT_TRUE(waitFor([&] { return lines->rowCount() == 2; }));
            EXPECT_NE(lines->index(0, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(consoleErrorColour()));
            EXPECT_EQ(lines->index(1, 2).data().toString(), QStringLiteral("SINTROM 1/2"));
            EXPECT_EQ(lines->index(1, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(consoleErrorColour()));
        }
        // Nothing of it is written when the console lets it go: it is left
        // as the operator's editor will find it.
        window->console.finishCurrentFile();
        EXPECT_EQ(readFile(file), c.bytes) << "the file was changed";
        EXPECT_TRUE(sim->closedBlisters().empty());
        screens.setMainWindow(nullptr);
    }
}

// What a console of another workstation left when it stopped: a file taken
// (P1 loaded, P2 closed by the machine and not yet stored) in a claim folder
// whose console has ended. A console that finds it lists P2 as doubtful.
// `more`: loads after the two, to fill.
// `serie` goes before each blister number: the blisters of another file of
// the same patients' week.
void leaveDoubtfulBlister(const QString& in, const QByteArray& more = {}, const QString& serie = {})
{
    const QString claim = QDir(in).filePath(
        QStringLiteral(".qorv-claim.%1.%2").arg(hostNameForFileNames()).arg(987652));
    ASSERT_TRUE(QDir().mkpath(claim));
    const QString file = QDir(claim).filePath(QStringLiteral("A.Qorv"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(r1(QStringLiteral("P1"), QStringLiteral("UNO"), serie + QStringLiteral("1"))
            + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5}, QStringLiteral("1"))
            + r1(QStringLiteral("P2"), QStringLiteral("DOS"), serie + QStringLiteral("2"))
            + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {2, 6}) + more);
    f.close();
    ResultsJournal::Closed blister;
    blister.numCarga = 2;
    blister.refPaciente = QStringLiteral("P2");
    blister.patient = QStringLiteral("P2 DOS");
    blister.contents = QStringLiteral("ENALAPRIL 20 MG");
    blister.closed = false;
    ResultsJournal::noteStarted(file, blister);
    ResultsJournal::noteSent(file, 2);
    blister.closed = true;
    blister.sent = true;
    ResultsJournal::noteClosed(file, blister);
}

// The console window on the test's load folder, its warnings of doubtful
// blisters answered "MAS TARDE" as they come.
struct ConsoleWindowOnFolder {
    ConsoleWindowOnFolder(TDM* dm, TDispenserTCP* tcp)
    {
        registerLoadingScreens(screens, nullptr, nullptr);
        screens.setDataModule(dm);
        screens.setDispenser(tcp);
        window = std::make_unique<TFCargasFichero>(nullptr, &screens);
        window->machine.isAlive = [tcp] { return tcp->IsAlive(); };
        screens.setMainWindow(window.get());
    }
    ~ConsoleWindowOnFolder()
    {
        window->console.finishCurrentFile();
        screens.setMainWindow(nullptr);
    }
    // Answers "MAS TARDE" in the doubtful blister's warning once it shows.
    bool answerWarningLater()
    {
        QDialog* notice = nullptr;
        if (!waitFor([&] {
                notice = window->findChild<QDialog*>(QStringLiteral("DlgAvisoConsola"));
                return notice && notice->isVisible();
            }))
            return false;
        QTest::mouseClick(notice->findChild<QPushButton*>(QStringLiteral("BtMasTarde")), Qt::LeftButton);
        return waitFor([&] {
            notice = window->findChild<QDialog*>(QStringLiteral("DlgAvisoConsola"));
            return !notice || !notice->isVisible();
        });
    }
    LoadFileConsole* console() const { return window->findChild<ConsoleView*>()->console(); }
    // The load list's pop-up, opened with the mouse on the row.
    QMenu* openPopup(int row)
    {
        clickRow(window->DBGridPacientes, row, false, 1, Qt::RightButton);
        return waitFor([&] { return window->PopupPacientes->isVisible(); }) ? window->PopupPacientes : nullptr;
    }
    QStringList visibleEntries() const
    {
        QStringList out;
        for (QAction* a : window->PopupPacientes->actions())
            if (a->isVisible() && !a->isSeparator())
                out << a->objectName();
        return out;
    }

    ScreenOpeners screens;
    std::unique_ptr<TFCargasFichero> window;
};

// With the service on and nothing to fill, the operator chooses the
// doubtful load below the first row and answers for it from the load list's
// pop-up, by keys, while the service's one-second ticks read the list anew:
// the ticks keep the load chosen, the pop-up keeps the entries of the load it
// was opened on, and the answer chosen is stored for that load.
TEST_F(ConsoleMainWindow, ADoubtfulLoadsPopUpAnswersForItsLoadWhileTheServiceTicks)
{
    struct Case {
        const char* answer;
        const char* entry;
        int fillsOfP2; // once answered
    };
    const Case cases[] = {{"filled", "BlisterDudosoLleno1", 0}, {"not filled", "BlisterDudosoNoLleno1", 1}};
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        QDir(inFolder()).removeRecursively();
        QDir().mkpath(inFolder());
        // Each case's file is another blister of the patients' week (the
        // case before stored that week): its numbers are its own.
        leaveDoubtfulBlister(inFolder(), {}, QString::number(++run));
        setIni("IRSERVICIO", QStringLiteral("1"));
        setIni("INTERVCHECK", QStringLiteral("1"));
        const int storedBefore = count(QStringLiteral("Recarga"));
        const auto fillsOfP2 = [this] {
            int n = 0;
            for (const auto& b : sim->closedBlisters())
                n += b.patientId == QLatin1String("P2") ? 1 : 0;
            return n;
        };
        const int filledBefore = fillsOfP2();
        ConsoleWindowOnFolder w(dm.get(), tcp.get());
        w.window->show();
        flushEvents();
        ASSERT_NE(w.window->findChild<ConsoleView*>(), nullptr);
        int ticks = 0;
        auto* timer = w.console()->findChild<QTimer*>(QStringLiteral("TCargaAuto"));
        ASSERT_NE(timer, nullptr);
        QObject::connect(timer, &QTimer::timeout, w.window.get(), [&ticks] { ++ticks; });
        const auto ticksGoBy = [&](int n) {
            const int until = ticks + n;
            return waitFor([&] { return ticks >= until; });
        };
        ASSERT_TRUE(w.answerWarningLater());
        QTableView* grid = w.window->DBGridPacientes;
        ASSERT_TRUE(waitFor([&] { return rowNamed(grid, QStringLiteral("BLISTER DUDOSO"), 2) == 1; }));

        clickRow(grid, 1);
        ASSERT_TRUE(ticksGoBy(2));
        EXPECT_EQ(grid->currentIndex().row(), 1) << "the tick moved the selection";
        QMenu* popup = w.openPopup(1);
        ASSERT_NE(popup, nullptr);
        const QStringList entries = w.visibleEntries();
        EXPECT_TRUE(entries.contains(QStringLiteral("BlisterDudosoLleno1"))) << entries.join(' ').toStdString();
        EXPECT_TRUE(entries.contains(QStringLiteral("BlisterDudosoNoLleno1"))) << entries.join(' ').toStdString();
        // Chosen by keys, a tick between each two.
        QAction* wanted = w.window->findChild<QAction*>(QString::fromLatin1(c.entry));
        ASSERT_NE(wanted, nullptr);
        for (int key = 0; key < 2 * entries.size() && popup->activeAction() != wanted; ++key) {
            ASSERT_TRUE(ticksGoBy(1));
            ASSERT_TRUE(popup->isVisible());
            EXPECT_EQ(w.visibleEntries(), entries) << "the entries changed under the keys";
            QTest::keyClick(popup, Qt::Key_Down);
        }
        ASSERT_EQ(popup->activeAction(), wanted);
        ASSERT_TRUE(ticksGoBy(1));
        answerNextQuestionYes();
        QTest::keyClick(popup, Qt::Key_Return);

        ASSERT_TRUE(waitFor([&] {
            return count(QStringLiteral("Recarga")) == storedBefore + 1
                && !QFileInfo::exists(QDir(inFolder()).filePath(QStringLiteral("A.Qorv")));
        })) << "stored "
            << count(QStringLiteral("Recarga")) - storedBefore;
        EXPECT_EQ(fillsOfP2() - filledBefore, c.fillsOfP2);
        EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT p.RefPaciente FROM Recarga r JOIN Paciente p ON p.idPaciente "
                                                "= r.idPaciente ORDER BY r.idRecarga DESC LIMIT 1"))
                      .toString(),
                  QStringLiteral("P2"));
        EXPECT_TRUE(QDir(inFolder()).entryList({QStringLiteral("*.doubtful")}, QDir::Files | QDir::Hidden).isEmpty());
    }
}

// A doubtful blister answered at another console (another program) while
// this console's service is stopped: the first answer tried here is refused
// as settled elsewhere, and the list then shows the load as it now stands
// (its file loaded whole and deleted there, or the load to fill again).
TEST_F(ConsoleMainWindow, ADoubtAnsweredAtAnotherConsoleIsShownAsItNowStands)
{
    if (peerRole() == QLatin1String("answers-elsewhere")) {
        writeConsoleTestIni(peerArguments().value(0), outFolder());
        console->show();
        const bool filled = peerArguments().value(1) == QLatin1String("filled");
        int settled = 0;
        for (const LoadFileAside::Doubt& d : LoadFileAside::doubtsIn(peerArguments().value(0)))
            settled += console->settleDoubt(d.path, filled) ? 1 : 0;
        std::printf("settled %d\n", settled);
        for (const QString& e : errors)
            std::printf("error %s\n", qPrintable(e));
        std::fflush(stdout);
        return;
    }
    if (!peerRole().isEmpty())
        GTEST_SKIP() << "another program's role";

    struct Case {
        const char* answer;
        bool fileLeft;
    };
    const Case cases[] = {{"filled", false}, {"not-filled", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        QDir(inFolder()).removeRecursively();
        QDir().mkpath(inFolder());
        leaveDoubtfulBlister(inFolder());
        setIni("IRSERVICIO", QStringLiteral("0"));
        ConsoleWindowOnFolder w(dm.get(), tcp.get());
        w.window->show();
        flushEvents();
        w.window->BuscarCargas1->trigger();
        ASSERT_TRUE(w.answerWarningLater());
        QTableView* grid = w.window->DBGridPacientes;
        ASSERT_TRUE(waitFor([&] { return rowNamed(grid, QStringLiteral("BLISTER DUDOSO"), 2) == 1; }));

        QString said;
        ASSERT_TRUE(runPeer(QStringLiteral("ConsoleMainWindow.ADoubtAnsweredAtAnotherConsoleIsShownAsItNowStands"),
                            QStringLiteral("answers-elsewhere"), {inFolder(), QString::fromLatin1(c.answer)}, &said))
            << said.toStdString();
        ASSERT_TRUE(said.contains(QStringLiteral("settled 1\n"))) << said.toStdString();

        clickRow(grid, 1);
        QMenu* popup = w.openPopup(1);
        ASSERT_NE(popup, nullptr);
        QAction* filled = w.window->findChild<QAction*>(QStringLiteral("BlisterDudosoLleno1"));
        ASSERT_TRUE(filled->isVisible());
        QString refused;
        closeNextMessage(&refused);
        answerNextQuestionYes();
        clickThroughWindow(popup, popup->actionGeometry(filled).center());
        ASSERT_TRUE(waitFor([&] { return !refused.isEmpty(); }));
        EXPECT_TRUE(refused.contains(QStringLiteral("YA SE HA RESUELTO EN OTRA CONSOLA"))) << refused.toStdString();
        flushEvents();
        EXPECT_EQ(rowNamed(grid, QStringLiteral("BLISTER DUDOSO"), 2), -1) << "still listed as doubtful";
        EXPECT_EQ(rowNamed(w.window->DBGridFicheros, QStringLiteral("A.Qorv"), 0) >= 0, c.fileLeft);
        if (c.fileLeft)
            EXPECT_GE(rowNamed(grid, QStringLiteral("DOS"), 2), 0) << "the load is not listed";
        EXPECT_TRUE(sim->closedBlisters().empty());
    }
}

// A doubtful blister whose warning another console (another program) shows
// now: the operator here answers it from the load list's pop-up, with the
// mouse, while this console's run waits (to retry a save, on a blister whose
// link was lost) or with no run.
// It is said that another console is answering it; nothing is asked, and
// the blister stays doubtful for the console showing it.
TEST_F(ConsoleMainWindow, ADoubtAnotherConsoleIsAnsweringIsSaidSoFromTheLoadList)
{
    if (peerRole() == QLatin1String("shows-doubt")) {
        writeConsoleTestIni(peerArguments().value(0), outFolder());
        setIni("IRSERVICIO", QStringLiteral("0"));
        QList<ConsoleNotice> shown;
        console->hooks.showNotice = [&](const ConsoleNotice& n) { shown << n; };
        console->show();
        ASSERT_TRUE(waitFor(
            [&] { return std::any_of(shown.begin(), shown.end(), [](const ConsoleNotice& n) { return n.doubt; }); }));
        peerReadyThenWait();
        return;
    }
    if (!peerRole().isEmpty())
        GTEST_SKIP() << "another program's role";

    setIni("IRSERVICIO", QStringLiteral("0"));
    leaveDoubtfulBlister(inFolder(),
                         r1(QStringLiteral("P3"), QStringLiteral("TRES"), QStringLiteral("3"))
                             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {3, 7})
                             + r1(QStringLiteral("P4"), QStringLiteral("CUATRO"), QStringLiteral("4"))
                             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {4, 8}));
    QProcess other;
    startPeer(other, QStringLiteral("ConsoleMainWindow.ADoubtAnotherConsoleIsAnsweringIsSaidSoFromTheLoadList"),
              QStringLiteral("shows-doubt"), {inFolder()});
    const auto stopOther = qScopeGuard([&] {
        other.write("\n");
        other.closeWriteChannel();
        other.waitForFinished(-1);
    });
    ASSERT_TRUE(waitPeerReady(other)) << other.readAllStandardError().toStdString();
    const QStringList marks = QDir(inFolder()).entryList({QStringLiteral("*.doubtful")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(marks.size(), 1);

    ConsoleWindowOnFolder w(dm.get(), tcp.get());
    w.window->show();
    flushEvents();
    w.window->BuscarCargas1->trigger();
    QTableView* grid = w.window->DBGridPacientes;
    ASSERT_TRUE(waitFor([&] { return rowNamed(grid, QStringLiteral("BLISTER DUDOSO"), 2) == 1; }));
    QAction* filled = w.window->findChild<QAction*>(QStringLiteral("BlisterDudosoLleno1"));
    ASSERT_NE(filled, nullptr);

    // Each case brings this console's run where it answers from, from
    // where the case before left it.
    const auto runReaches = [&](ConsoleRunState state, const std::function<void()>& act) {
        QString said;
        closeNextMessage(&said);
        act();
        return waitUntil([&] { return w.console()->run().state() == state; })
            && waitFor([&] { return !said.isEmpty(); });
    };
    struct Case {
        const char* name;
        ConsoleRunState run; // this console's, when the answer is chosen
    };
    for (const Case& c : {Case{"while its run waits to retry a save", ConsoleRunState::SaveFailed},
                          Case{"while its run waits on a blister whose link was lost", ConsoleRunState::LinkLost},
                          Case{"with no run", ConsoleRunState::Idle}}) {
        SCOPED_TRACE(c.name);
        if (c.run == ConsoleRunState::SaveFailed) {
            // Its run fills the load after the doubtful one, and its save
            // fails.
            runQuery(dm->mainDb(),
                     QStringLiteral("CREATE TRIGGER NoLoads BEFORE INSERT ON Recarga "
                                    "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"));
            ASSERT_TRUE(runReaches(c.run, [&] { w.window->CargaIniciar1->trigger(); }))
                << consoleRunStateName(w.console()->run().state());
        } else if (c.run == ConsoleRunState::LinkLost) {
            // Saved on a retry, the run fills the next load; its close
            // report is lost with the link.
            runQuery(dm->mainDb(), QStringLiteral("DROP TRIGGER NoLoads"));
            sim->dropInsteadOfClose = true;
            w.window->findChild<QAction*>(QStringLiteral("ReintentarGuardado1"))->trigger();
            // Said in a notice beside the window, not a box that waits.
            ASSERT_TRUE(waitUntil([&] {
                return w.console()->run().state() == c.run && w.console()->shownNotice().has_value();
            })) << consoleRunStateName(w.console()->run().state());
        } else {
            // The pharmacist says the machine filled it: the run ends.
            connectMachine();
            answerNextQuestionYes();
            w.window->findChild<QAction*>(QStringLiteral("BlisterLleno1"))->trigger();
            ASSERT_TRUE(waitUntil([&] { return !w.console()->runActive(); }));
            flushEvents();
            w.window->BuscarCargas1->trigger();
        }
        flushEvents();
        ASSERT_EQ(w.console()->run().state(), c.run);
        int row = -1;
        ASSERT_TRUE(waitFor([&] { return (row = rowNamed(grid, QStringLiteral("BLISTER DUDOSO"), 2)) >= 0; }));
        clickRow(grid, row);
        QMenu* popup = w.openPopup(row);
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(filled->isVisible());
        QString said;
        closeNextMessage(&said);
        clickThroughWindow(popup, popup->actionGeometry(filled).center());
        const bool told = waitFor([&] { return !said.isEmpty(); });
        popup->hide();
        ASSERT_TRUE(told) << "no question and no message";
        EXPECT_TRUE(said.contains(QStringLiteral("OTRA CONSOLA"))) << said.toStdString();
        EXPECT_EQ(QDir(inFolder()).entryList({QStringLiteral("*.doubtful")}, QDir::Files | QDir::Hidden), marks);
        EXPECT_GE(rowNamed(grid, QStringLiteral("BLISTER DUDOSO"), 2), 0);
    }
    // Only its own blisters were stored here.
    EXPECT_EQ(count(QStringLiteral("Recarga")), 2);
}

// The warning of a blister a killed console left on its machine tells the
// operator what it needs in the program's words: whose blister, its period
// and medicines, how far it got; no program's path, no cell counts, no
// English. Run as two programs: the other one fills and is killed with the
// blister sent to its machine, this one is the next console's window.
TEST_F(ConsoleMainWindow, AKilledConsolesBlisterIsToldInTheProgramsWords)
{
    const QString role = peerRole();
    if (role == QLatin1String("console-killed")) {
        const QString in = peerArguments().value(0);
        writeConsoleTestIni(in, outFolder());
        sim->autoFill = false; // the blister stays on the machine, sent
        console = std::make_unique<LoadFileConsole>();
        console->setMachine(tcp.get());
        console->setDataModule(dm.get());
        console->setLabelOutput(pdf.get());
        console->fileSettleMs = 0;
        console->show();
        console->TCargaAutoTimer();
        ASSERT_TRUE(waitUntil([&] { return !sim->receivedNamed(QStringLiteral("INIT")).isEmpty(); }))
            << errors.join('|').toStdString();
        std::printf("sent\n");
        std::fflush(stdout);
        // Killed here by the test.
        waitUntil([] { return false; }, 120000);
        return;
    }
    if (!role.isEmpty())
        GTEST_SKIP() << "another program's role";

    setIni("IRSERVICIO", QStringLiteral("0"));
    drop(QStringLiteral("A.Qorv"),
         r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("00120050"))
             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5})
             + r2(QStringLiteral("7123456"), QStringLiteral("SINTROM 1/2"), {4, 8}));
    QProcess killed;
    startPeer(killed, QStringLiteral("ConsoleMainWindow.AKilledConsolesBlisterIsToldInTheProgramsWords"),
              QStringLiteral("console-killed"), {inFolder()});
    ASSERT_TRUE(killed.waitForStarted(-1));
    QByteArray said;
    while (!said.contains("sent\n") && killed.state() == QProcess::Running && killed.waitForReadyRead(-1))
        said += killed.readAllStandardOutput();
    killed.kill();
    killed.waitForFinished(-1);
    ASSERT_TRUE(said.contains("sent\n")) << said.toStdString() << killed.readAllStandardError().toStdString();

    ScreenOpeners screens;
    registerLoadingScreens(screens, nullptr, nullptr);
    screens.setDataModule(dm.get());
    screens.setDispenser(tcp.get());
    auto window = std::make_unique<TFCargasFichero>(nullptr, &screens);
    screens.setMainWindow(window.get());
    window->show();
    QDialog* notice = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        notice = window->findChild<QDialog*>(QStringLiteral("DlgAvisoConsola"));
        return notice && notice->isVisible();
    }));
    const QString text = notice->findChild<QLabel*>(QStringLiteral("Text"))->text();
    SCOPED_TRACE(text.toStdString());
    for (const char* told : {"P1 UNO", "SE ENVIO A LA MAQUINA", "DEL 30/06/2025 AL 06/07/2025", "BLISTER 00120050",
                             "6543210 ENALAPRIL 20 MG", "7123456 SINTROM 1/2"})
        EXPECT_TRUE(text.contains(QLatin1String(told))) << told;
    // Nothing of the log's description of the blister: its words, the
    // file's path, the cells' counts.
    for (const char* logText : {"load ", " of ", "patient", "charged", "[", "1-0-0", "Interface"})
        EXPECT_FALSE(text.contains(QLatin1String(logText))) << logText;
    EXPECT_FALSE(text.contains(folder.path()));
}

// The settings' note names the printer a stored load's labels go to: the
// preferences' label printer as the console's prints read it, from the
// database when the workstation's INI names none.
TEST_F(ConsoleMainWindow, TheSettingsNoteNamesThePrinterTheStoredLoadsLabelsGoTo)
{
    ScreenOpeners screens;
    auto window = showConsoleWindow(screens, false);
    // No printer installed (no spooler answers): the note says the labels
    // open in the preview.
    qputenv("CUPS_SERVER", folder.file(QStringLiteral("no-cups.sock")).toLocal8Bit());
    const auto spooler = qScopeGuard([] { qunsetenv("CUPS_SERVER"); });
    const QString preview = QStringLiteral(
        ": NO HAY NINGUNA IMPRESORA INSTALADA, LAS ETIQUETAS SE ABREN EN LA VISTA PREVIA");
    const struct {
        const char* inIni;
        const char* inDatabase;
        const char* named;
    } cases[] = {
        {"", "ETI-FARMACIA", "ETI-FARMACIA"},
        {"ETI-PUESTO", "ETI-FARMACIA", "ETI-PUESTO"},
        {"", "", "NINGUNA"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.named);
        {
            TPreferences stored(dm->mainDb().connectionName());
            stored.EtiPrinter = QString::fromLatin1(k.inDatabase);
            ASSERT_TRUE(stored.SavetoDB() || stored.lastSave() == PreferencesSaveOutcome::Unchanged);
        }
        IniFile(ownIniPath())
            .writeString(inikeys::PreferencesSection, QStringLiteral("ETIPRINTER"), QString::fromLatin1(k.inIni));
        ASSERT_EQ(consoleLabelPrinter(dm.get()), QString::fromLatin1(k.inDatabase[0] || k.inIni[0] ? k.named : ""));
        QString note;
        whenModalOf<TDlgQorvCargaParameters>([&note](TDlgQorvCargaParameters* d) {
            note = d->LPrintersUse->text();
            d->reject();
        });
        window->Parametros1->trigger();
        flushEvents();
        EXPECT_TRUE(note.endsWith(QStringLiteral("LAS CARGAS GUARDADAS EN BD IMPRIMEN SUS ETIQUETAS EN LA IMPRESORA DE "
                                                 "ETIQUETAS DE LAS PREFERENCIAS: ")
                                  + QString::fromLatin1(k.named) + preview))
            << note.toStdString();
    }
}

// What the window shows is the file it shows now. A load filled by hand
// has had its pack refused and the machine cancelled it: its file shows
// "(CANCELADO)" and the refused pack. Once the operator opens another file
// or deletes the one shown (or it is gone when its row is clicked),
// nothing of the file before stays: its loads, its lines, its name, its
// load state and its refused pack; the file list marks the file shown and
// lists no file that is gone.
TEST_F(ConsoleMainWindow, AnotherFileOpenedOrTheOneShownDeletedLeavesNothingOfItShown)
{
    setIni("IRSERVICIO", QStringLiteral("0"));
    struct Case {
        const char* name;
        // What the operator (or the file system) does to the files a, b, c.
        std::function<void(TFCargasFichero*, const QString& a, const QString& b, const QString& c)> act;
        bool aListed; // the console edition's Abrir lists the file it opens alone
    };
    const auto selectFile = [](TFCargasFichero* w, const QString& path) {
        QTableView* grid = w->DBGridFicheros;
        const int row = rowNamed(grid, QFileInfo(path).fileName(), 0);
        ASSERT_GE(row, 0) << path.toStdString();
        grid->setCurrentIndex(grid->model()->index(row, 0));
    };
    const Case cases[] = {
        {"a double click on another file's row",
         [](TFCargasFichero* w, const QString&, const QString& b, const QString&) {
             clickRow(w->DBGridFicheros, rowNamed(w->DBGridFicheros, QFileInfo(b).fileName(), 0), true, 0);
         },
         true},
        {"Archivo > Abrir nuevo fichero con Cargas",
         [](TFCargasFichero* w, const QString&, const QString& b, const QString&) {
             w->findChild<ConsoleView*>()->console()->hooks.chooseFile = [b](const QString&, bool) { return b; };
             w->AbrirFichero1->trigger();
         },
         false},
        {"Eliminar Fichero on the file shown",
         [&](TFCargasFichero* w, const QString& a, const QString&, const QString&) {
             selectFile(w, a);
             w->EliminarFichero1->trigger();
         },
         false},
        {"Borrar fichero de cargas",
         [&](TFCargasFichero* w, const QString& a, const QString&, const QString&) {
             selectFile(w, a);
             w->BorrarFichero1->trigger();
         },
         false},
        {"deleted from the file system, then its row clicked",
         [](TFCargasFichero* w, const QString& a, const QString&, const QString&) {
             ASSERT_TRUE(QFile::remove(a));
             clickRow(w->DBGridFicheros, rowNamed(w->DBGridFicheros, QFileInfo(a).fileName(), 0), false, 0);
         },
         false},
        {"another file opened, then Eliminar Fichero on a third one",
         [&](TFCargasFichero* w, const QString&, const QString& b, const QString& c) {
             clickRow(w->DBGridFicheros, rowNamed(w->DBGridFicheros, QFileInfo(b).fileName(), 0), true, 0);
             flushEvents();
             selectFile(w, c);
             w->EliminarFichero1->trigger();
         },
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QDir(inFolder()).removeRecursively();
        QDir().mkpath(inFolder());
        const QString a = drop(
            QStringLiteral("a.Qorv"),
            r1(QStringLiteral("P1"), QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                + r2(QStringLiteral("712345-8470007123453"), QStringLiteral("OMEPRAZOL 20 MG"), {1, 5, 9}));
        waitPastFileTime(a);
        const QString b = drop(QStringLiteral("b.Qorv"),
                               r1(QStringLiteral("P2"), QStringLiteral("RUIZ, ANA"), QStringLiteral("00130010"))
                                   + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1})
                                   + r1(QStringLiteral("P3"), QStringLiteral("SOLER, LUIS"), QStringLiteral("00140010"))
                                   + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {2}));
        waitPastFileTime(b);
        const QString c = drop(QStringLiteral("c.Qorv"),
                               r1(QStringLiteral("P4"), QStringLiteral("VIDAL, ROSA"), QStringLiteral("00150010"))
                                   + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {3}));
        ScreenOpeners screens;
        auto window = showConsoleWindow(screens, true);
        auto* console = window->findChild<ConsoleView*>()->console();
        QStringList said;
        console->hooks.showError = [&said](const QString& t) { said << t; };
        console->hooks.showWarning = [&said](const QString& t) { said << t; };
        console->hooks.confirm = [](const QString&) { return true; };
        auto* refused = window->findChild<QLabel*>(QStringLiteral("LEnvaseRechazado"));
        ASSERT_NE(refused, nullptr);

        // The pack of the first file's load is refused; the machine cancels.
        sim->scanEachPack = true;
        sim->zeroAfterCancel = true;
        sim->packOf = [](const QString&) { return QStringLiteral("8470006543214"); };
        const int scans = sim->scansMade();
        window->BuscarCargas1->trigger();
        flushEvents();
        ASSERT_EQ(window->LabelCurrentFile->text(), QStringLiteral("a.Qorv"));
        window->CargaIniciar1->trigger();
        ASSERT_TRUE(waitUntil([&] { return sim->scansMade() == scans + 1 && !console->runActive(); }));
        flushEvents();
        ASSERT_EQ(window->LabelEstado->text(), QStringLiteral("(CANCELADO)"));
        ASSERT_TRUE(refused->isVisible());
        sim->scanEachPack = false;

        k.act(window.get(), a, b, c);
        flushEvents();
        EXPECT_EQ(window->LabelCurrentFile->text(), QStringLiteral("b.Qorv"));
        // The lists as the grids show them, not only as their models count.
        EXPECT_EQ(window->DBGridPacientes->verticalHeader()->count(), 2);
        EXPECT_EQ(window->DBGridPacientes->model()->index(0, 1).data().toString(), QStringLiteral("P2"));
        EXPECT_EQ(window->DBGridRecarga->verticalHeader()->count(), 1);
        EXPECT_EQ(window->DBGridRecarga->model()->index(0, 2).data().toString(), QStringLiteral("ENALAPRIL 20 MG"));
        // The state of its load and the pack refused were the other file's.
        EXPECT_EQ(window->LabelEstado->text(), QStringLiteral("(SIN COMENZAR)"));
        EXPECT_FALSE(refused->isVisible());
        // The file list lists no file that is gone, and marks the one shown.
        QTableView* files = window->DBGridFicheros;
        EXPECT_EQ(files->verticalHeader()->count(), files->model()->rowCount());
        EXPECT_EQ(rowNamed(files, QStringLiteral("a.Qorv"), 0) >= 0, k.aListed);
        EXPECT_TRUE(files->currentIndex().data().toString().startsWith(QStringLiteral("b.Qorv")))
            << files->currentIndex().data().toString().toStdString();
        EXPECT_TRUE(waitUntil([&] { return !console->runActive(); }));
        window->console.finishCurrentFile();
        screens.setMainWindow(nullptr);
    }
}

// In service mode the file shown (one the service does not take: loaded
// whole and kept) goes from the folder, removed by the file system or by
// another console: at the next tick the window shows nothing of it.
TEST_F(ConsoleMainWindow, AFileShownThatGoesFromTheFolderGoesFromTheWindowAtTheNextTick)
{
    setIni("IRSERVICIO", QStringLiteral("1"));
    setIni("IBORRAR", QStringLiteral("0"));
    const struct {
        const char* name;
        bool byAnotherConsole;
    } cases[] = {{"removed by the file system", false}, {"deleted by another console", true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        QDir(inFolder()).removeRecursively();
        QDir().mkpath(inFolder());
        const QString a = drop(
            QStringLiteral("a.Qorv"),
            r1(QStringLiteral("P1"), QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5}, QStringLiteral("1")));
        ScreenOpeners screens;
        auto window = showConsoleWindow(screens, true);
        auto* shown = window->findChild<ConsoleView*>()->console();
        shown->fileSettleMs = 0;
        shown->TCargaAutoTimer();
        flushEvents();
        ASSERT_EQ(window->LabelCurrentFile->text(), QStringLiteral("a.Qorv"));
        ASSERT_EQ(window->DBGridPacientes->verticalHeader()->count(), 1);
        ASSERT_EQ(window->DBGridRecarga->verticalHeader()->count(), 1);
        // A pack scanned with no blister on the machine is refused, and said
        // beside the file's lists.
        shown->DispenserValBarcode(QStringLiteral("6543210"), QStringLiteral("0184700000000000"));
        flushEvents();
        auto* refused = window->findChild<QLabel*>(QStringLiteral("LEnvaseRechazado"));
        ASSERT_NE(refused, nullptr);
        ASSERT_FALSE(shown->envaseRechazado().isEmpty());
        ASSERT_FALSE(refused->isHidden());

        if (k.byAnotherConsole) {
            console->BuscarCargasDisponibles();
            ASSERT_EQ(console->files().size(), 1);
            answers = {true};
            console->EliminarFichero(0);
        } else {
            ASSERT_TRUE(QFile::remove(a));
        }
        ASSERT_FALSE(QFile::exists(a));
        shown->TCargaAutoTimer();
        flushEvents();
        EXPECT_EQ(window->LabelCurrentFile->text(), QString());
        EXPECT_EQ(window->DBGridFicheros->verticalHeader()->count(), 0);
        EXPECT_EQ(window->DBGridPacientes->verticalHeader()->count(), 0);
        EXPECT_EQ(window->DBGridRecarga->verticalHeader()->count(), 0);
        // What was refused for that file goes with it.
        EXPECT_EQ(shown->envaseRechazado(), QString());
        EXPECT_TRUE(refused->isHidden());
        window->console.finishCurrentFile();
        screens.setMainWindow(nullptr);
    }
}

// Outside service mode the link drops as the machine closes the only
// blister of a file; the pharmacist says "Blister lleno: guardar". The
// file, loaded whole, is deleted: the file list shows the folder as it
// stands now, without it, and the lists show the file left.
TEST_F(ConsoleMainWindow, AFileDeletedAfterBlisterLlenoGuardarLeavesTheList)
{
    setIni("IRSERVICIO", QStringLiteral("0"));
    const QString lost = drop(QStringLiteral("lost.Qorv"),
                              r1(QStringLiteral("P1"), QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                                  + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5, 9}));
    ScreenOpeners screens;
    auto window = showConsoleWindow(screens, true);
    auto* console = window->findChild<ConsoleView*>()->console();
    console->hooks.confirm = [](const QString&) { return true; };
    window->BuscarCargas1->trigger();
    flushEvents();
    ASSERT_EQ(window->LabelCurrentFile->text(), QStringLiteral("lost.Qorv"));
    // Another file, newer, waits in the folder.
    drop(QStringLiteral("next.Qorv"),
         r1(QStringLiteral("P2"), QStringLiteral("RUIZ, ANA"), QStringLiteral("00130010"))
             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {2}));
    sim->dropInsteadOfClose = true;
    window->CargaIniciar1->trigger();
    ASSERT_TRUE(waitUntil([&] { return console->run().state() == ConsoleRunState::LinkLost; }))
        << consoleRunStateName(console->run().state());
    connectMachine();
    window->findChild<QAction*>(QStringLiteral("BlisterLleno1"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return !console->runActive(); }));
    flushEvents();
    ASSERT_EQ(count(QStringLiteral("Recarga")), 1);
    ASSERT_FALSE(QFile::exists(lost));
    QTableView* files = window->DBGridFicheros;
    EXPECT_EQ(files->verticalHeader()->count(), 1);
    EXPECT_EQ(rowNamed(files, QStringLiteral("lost.Qorv"), 0), -1) << "a deleted file listed";
    EXPECT_GE(rowNamed(files, QStringLiteral("next.Qorv"), 0), 0);
    EXPECT_EQ(window->LabelCurrentFile->text(), QStringLiteral("next.Qorv"));
    EXPECT_EQ(window->DBGridPacientes->model()->index(0, 1).data().toString(), QStringLiteral("P2"));
    window->console.finishCurrentFile();
}

// A double click on the load list between two blisters of a run is refused
// in the state line, with no box: the refusal stays there to be read while
// the next blister starts, and goes a few seconds later.
TEST_F(ConsoleMainWindow, AClickRefusedBetweenBlistersStaysReadableInTheStateLine)
{
    setIni("IRSERVICIO", QStringLiteral("0"));
    drop(QStringLiteral("two.Qorv"),
         r1(QStringLiteral("P1"), QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5})
             + r1(QStringLiteral("P2"), QStringLiteral("RUIZ, ANA"), QStringLiteral("00130010"))
             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {2}));
    ScreenOpeners screens;
    auto window = showConsoleWindow(screens, true);
    auto* view = window->findChild<ConsoleView*>();
    ASSERT_NE(view, nullptr);
    auto* console = view->console();
    window->BuscarCargas1->trigger();
    flushEvents();
    ASSERT_EQ(window->DBGridPacientes->model()->rowCount(), 2);
    // The operator double-clicks the second load once the first is stored,
    // as the console asks the machine whether it is ready for the next.
    QString refusal;
    sim->onMessage = [&](const QString&) {
        if (!refusal.isEmpty() || console->run().state() != ConsoleRunState::Preparing
            || count(QStringLiteral("Recarga")) != 1)
            return;
        refusal = console->run().refusal(ConsoleCommand::LoadDoubleClick);
        emit window->DBGridPacientes->doubleClicked(window->DBGridPacientes->model()->index(1, 1));
    };
    window->CargaIniciar1->trigger();
    ASSERT_TRUE(waitUntil([&] { return !refusal.isEmpty() && sim->filling(); }))
        << consoleRunStateName(console->run().state());
    sim->onMessage = nullptr;
    flushEvents();
    // The second blister on the machine, its state shown, and the refusal
    // still beside it.
    EXPECT_EQ(console->run().state(), ConsoleRunState::Filling);
    EXPECT_TRUE(window->LabelEstado->text().contains(LoadFileConsole::loadStateText(console->loadState())))
        << window->LabelEstado->text().toStdString();
    EXPECT_TRUE(window->LabelEstado->text().contains(refusal)) << window->LabelEstado->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == 2 && !console->runActive(); }))
        << errors.join('|').toStdString();
    // Then it goes: the state line says the load's state alone again.
    EXPECT_TRUE(waitUntil([&] {
        flushEvents();
        return !window->LabelEstado->text().contains(refusal);
    })) << window->LabelEstado->text().toStdString();
    window->console.finishCurrentFile();
}

// In service mode, with the stock check on, a file whose patient is not in
// the database is still being written when the service first sees it: its
// row says the stock check holds it, while the light says the service
// waits, and the service does wait (its ticks go on). Once the file stands
// unchanged the service stops for it: the light says so, the row the same.
TEST_F(ConsoleMainWindow, AFileTheStockCheckHoldsSaysSoInItsRowAsTheLightSays)
{
    setIni("IRSERVICIO", QStringLiteral("1"));
    setIni("ILOTCADU", QStringLiteral("1"));
    drop(QStringLiteral("stock.Qorv"),
         r1(QStringLiteral("P9"), QStringLiteral("NADIE, NADA"), QStringLiteral("00990010"))
             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5}));
    ScreenOpeners screens;
    auto window = showConsoleWindow(screens, true);
    auto* console = window->findChild<ConsoleView*>()->console();
    QStringList said;
    console->hooks.showError = [&said](const QString& t) { said << t; };
    console->fileSettleMs = 60 * 60 * 1000; // still being written, as far as this console can tell
    console->TCargaAutoTimer();
    flushEvents();
    const QString held = QStringLiteral("stock.Qorv - FICHERO CON PROBLEMAS DE INVENTARIO");
    QTableView* files = window->DBGridFicheros;
    ASSERT_EQ(files->model()->rowCount(), 1);
    EXPECT_EQ(files->model()->index(0, 0).data().toString(), held);
    EXPECT_EQ(window->TSemaforo->text(), QStringLiteral("EN ESPERA"));
    EXPECT_TRUE(console->serviceTimerActive()) << "a light waiting over a service that no longer ticks";
    EXPECT_EQ(count(QStringLiteral("Recarga")), 0);

    console->fileSettleMs = 0;
    console->TCargaAutoTimer();
    flushEvents();
    EXPECT_EQ(window->TSemaforo->text(), QStringLiteral("PARADO"));
    EXPECT_FALSE(console->serviceTimerActive());
    ASSERT_EQ(files->model()->rowCount(), 1);
    EXPECT_EQ(files->model()->index(0, 0).data().toString(), held);
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("FICHERO CON PROBLEMAS DE INVENTARIO: stock.Qorv")))
        << said.first().toStdString();
    EXPECT_EQ(sim->closedBlisters().size(), 0u);
}
} // namespace
} // namespace qorv::test
