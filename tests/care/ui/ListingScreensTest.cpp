// The loads listing, the traceability and the quality registers offscreen
// on the real schema: filters, a double click to the validation screen, the
// delete rules, a scan from the simulated dispenser, the list to PDF, a
// medication traced by a scanned pack, a register signed and printed. With
// QORV_SCREENSHOTS set to a folder the screens are saved there.
#include "CareUiTestSupport.h"
#include "app/ui/ScannerHook.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "care/QualityRegisters.h"
#include "care/Signatures.h"
#include "care/ui/CareScreens.h"
#include "care/ui/DlgBDUPD.h"
#include "care/ui/DlgTabMaestras.h"
#include "care/ui/FormCargas.h"
#include "care/ui/FormRegistros.h"
#include "care/ui/FormTrazabilidad.h"
#include "labels/Render.h"
#include "machine/DispenserTcp.h"
#include "rules/BlisterCode.h"
#include "settings/Preferences.h"
#include "support/WaitFor.h"
#include "support/data/DataFixture.h"
#include "support/dispenser/LinkSettled.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace qorv::test {
namespace {

// Answers the modal dialogs that come, in order, by pressing a named button
// (an empty name closes the dialog); records their texts.
class ListingModals {
public:
    // Must be constructed before the call that opens the dialog: a modal dialog holds that call in
    // its own event loop, and the answers come from the timer running inside that loop.
    explicit ListingModals(QStringList presses)
        : m_presses(std::move(presses))
    {
        // A 10 ms poll finds a dialog however late it appears. A name in the list that no dialog
        // asks for is simply left over, so a test may give more answers than dialogs that come.
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // Later ticks skip the dialog handled last, so one dialog takes one answer even if it
            // stays open for a while after the click.
            if (!modal || !modal->isVisible() || modal == m_last)
                return;
            m_last = modal;
            // A dialog without a label named "Text" adds nothing to texts but still uses up an
            // answer, so the size of texts counts the dialogs that have such a label.
            if (auto* l = modal->findChild<QLabel*>(QStringLiteral("Text")))
                texts << l->text();
            // Once the answers run out the name is empty and the dialog is closed. That is why
            // tests that expect no dialog still create a ListingModals with an empty list: an
            // unwelcome dialog then shows up in texts instead of blocking the run.
            const QString button = m_presses.isEmpty() ? QString() : m_presses.takeFirst();
            // A button name the dialog does not have ends in close() too, so a misspelt answer
            // makes a check fail rather than leaving the test waiting.
            if (auto* b = button.isEmpty() ? nullptr : modal->findChild<QPushButton*>(button))
                b->click();
            else
                modal->close();
        });
        m_timer.start();
    }
    // The texts in the order the dialogs came. Tests read them after the call under test has
    // returned, and often join them with '|' to search several dialogs at once.
    QStringList texts;

private:
    QStringList m_presses;
    QPointer<QWidget> m_last; // a dialog made at a freed one's address is a new one
    QTimer m_timer;
};

// Fixture with two patients and three loads in the three states that matter here: prepared and
// delivered belong to Ana, returned belongs to Juan. The dates are counted back from today, so the
// loads fall inside the listing's default period whenever the test runs. Screens are opened
// through the same registry the program uses, with the validation screen replaced by a recorder.
class ListingScreensTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the lines below already use its folder and dm.
        DataModuleTest::SetUp();
        CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
        // The Preferences global is written to right after this, so a failure has to stop the
        // set-up here.
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        Preferences->ofNombre = QStringLiteral("Farmacia del Sol");
        Preferences->Pais = QStringLiteral("0");
        user = addUser(QStringLiteral("Farmaceutica"), QStringLiteral("farma"), 1);
        // Logs in with an empty password. The register test relies on this login: it finds the
        // user's name, in upper case, proposed as RESPONSABLE.
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        ana = addPatient(QStringLiteral("ANA LOPEZ RUIZ"), {{QStringLiteral("refPaciente"), QStringLiteral("R100")}});
        juan = addPatient(QStringLiteral("JUAN PEREZ"), {{QStringLiteral("refPaciente"), QStringLiteral("R200")}});
        // One fixed hour for the loads, made 20, 10 and 5 days ago. The distinct days give the
        // listing a definite order: prepared, delivered, returned.
        const QDateTime today(QDate::currentDate(), QTime(9, 0));
        prepared = load(ana, 1, today.addDays(-20), {});
        delivered = load(ana, 2, today.addDays(-10), {{QStringLiteral("FechaEntrega"), today.addDays(-9)}});
        // Delivered 4 days ago and returned yesterday. It carries both dates, which is what
        // separates it from the delivered load in the delete rules.
        returned = load(juan, 1, today.addDays(-5),
                        {{QStringLiteral("FechaEntrega"), today.addDays(-4)},
                         {QStringLiteral("FechaRetornado"), today.addDays(-1)}});
        registerCareScreens(screens);
        // The validation screen as its callers see it: the load it was asked for.
        screens.add(screenname::ValidationScreen, [this](const ScreenContext& c) -> QWidget* {
            // Returns no widget on purpose: the tests look at which load was asked for, not at a
            // window. The ids pile up in call order.
            validated << c.arguments.value(QStringLiteral("idRecarga")).toInt();
            return nullptr;
        });
        screens.setDataModule(dm.get());
    }
    void TearDown() override
    {
        // The order matters: the widgets go while the machine link, the preferences and the data
        // module they use still exist. This also covers a test that stopped early at an ASSERT.
        // Tests that made no link, or already destroyed theirs, pass through here as well.
        opened.clear();
        DestroyDispenserTCP();
        FreePreferences();
        DataModuleTest::TearDown();
    }
    // Adds a load whose period is seven days counting both ends: it starts on the day it was made
    // and ends six days later. Its reference joins patient and number, so number 1 of patient 2 is
    // stored as "2/1". Returns the new load's id.
    int load(int idPaciente, int ref, const QDateTime& realizado, const QVariantMap& more)
    {
        QVariantMap v{{QStringLiteral("refRecarga"), ref},
                      {QStringLiteral("BFRefRecarga"), QStringLiteral("%1/%2").arg(idPaciente).arg(ref)},
                      {QStringLiteral("FechaRealizado"), realizado},
                      {QStringLiteral("FechaInicio"), realizado.date()},
                      {QStringLiteral("FechaFin"), realizado.date().addDays(6)},
                      {QStringLiteral("idUsuario"), user}};
        // Runs after the defaults are in place, so a field given in more replaces the default of
        // the same name.
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        return addLoad(idPaciente, v);
    }
    // Opens a screen through the registry and shows it as the active window. Returns null when
    // nothing opened or the widget is not a T, so callers assert on the result before using it.
    template <class T>
    T* open(const QString& name, const QVariantMap& arguments = {})
    {
        ScreenContext c = screens.context();
        c.arguments = arguments;
        auto* w = qobject_cast<T*>(screens.open(name, c));
        if (!w)
            return nullptr;
        // The fixture takes ownership here. The pointer returned to the test stays valid until
        // opened is cleared, which some tests do before their end.
        opened.emplace_back(w);
        w->resize(1100, 700);
        w->show();
        // The scanner goes to the active window, so a screen that is only shown would not receive
        // the simulated scans. Flushing the events afterwards lets the activation reach the screen
        // before the test goes on.
        QApplication::setActiveWindow(w);
        flushEvents();
        return w;
    }
    // The ids in the order of the listing's rows, so comparing the result checks the sorting as
    // well as the filter.
    QList<int> listed(TFormCargas* f)
    {
        QList<int> out;
        for (int i = 0; i < f->listing().rowCount(); ++i)
            out << f->listing().row(i).value(QStringLiteral("idRecarga")).toInt();
        return out;
    }
    // Does nothing unless the variable names a folder. The result of the save is not checked, so a
    // missing folder costs the picture and not the test.
    void shot(QWidget* w, const char* name)
    {
        const QByteArray dir = qgetenv("QORV_SCREENSHOTS");
        if (dir.isEmpty())
            return;
        flushEvents();
        w->grab().save(QDir(QString::fromUtf8(dir)).filePath(QLatin1String(name)));
    }
    // Writes the document to a PDF and reads it back as text with the pdftotext tool, so the
    // checks see what is on the sheet and not what the report meant to draw. Each call overwrites
    // the same file. If the tool cannot run the result is empty: pair a check that a word is
    // absent with one that finds a word.
    QString pdfText(const labels::Document& doc)
    {
        const QString pdf = folder.file(QStringLiteral("list.pdf"));
        QString error;
        EXPECT_TRUE(labels::writePdf(doc, pdf, &error)) << error.toStdString();
        QProcess p;
        // The last "-" sends the text to standard output, and -layout keeps the columns side by
        // side, which can put extra spaces between words.
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        p.waitForFinished(qorv::test::faultLimitMs());
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    ScreenOpeners screens;
    // Owns the screens made by open(). Clear it before destroying the dispenser link.
    std::vector<std::unique_ptr<QWidget>> opened;
    // The loads the validation screen was asked to open, in order; it stays empty while nothing
    // asks for that screen.
    QList<int> validated;
    int user = 0, ana = 0, juan = 0, prepared = 0, delivered = 0, returned = 0;
};

// The deletions go from the last row up to the first. The first two leave the list as it was, so
// the row numbers 2, 1 and 0 still mean returned, delivered and prepared when each one's turn
// comes.
TEST_F(ListingScreensTest, FiltersOpenTheValidationAndKeepTheDeleteRules)
{
    auto* f = open<TFormCargas>(screenname::LoadsListing);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->FechaHasta->date(), QDate::currentDate());
    EXPECT_EQ(listed(f), QList<int>({prepared, delivered, returned}));
    shot(f, "loads-listing.png");
    EXPECT_EQ(f->property("helpContext").toInt(), 19);
    EXPECT_FALSE(f->btnAyuda->isVisible()) << "no help file in the program folder: nothing to open";
    // Every column title shows whole, its header's margins and all.
    EXPECT_TRUE(test::cutColumnTitles(f->DBGCargas).isEmpty())
        << test::cutColumnTitles(f->DBGCargas).join(u',').toStdString();

    // R100 is Ana's reference, so Juan's returned load drops out and her two loads stay.
    f->edtPaciente->setText(QStringLiteral("R100"));
    QTest::keyClick(f->edtPaciente, Qt::Key_Return);
    EXPECT_EQ(listed(f), QList<int>({prepared, delivered}));
    f->CBSitEntrega->setCurrentIndex(2);
    // Qt sends activated for a choice made by the user, not for setCurrentIndex, so the signal is
    // emitted by hand. The patient filter is still on: of Ana's two loads the delivered one
    // remains.
    emit f->CBSitEntrega->activated(2);
    EXPECT_EQ(listed(f), QList<int>({delivered}));
    // One action has to drop both the patient and the delivery filter, hence the three loads are
    // back.
    f->QuitarFiltro1->trigger();
    EXPECT_EQ(listed(f), QList<int>({prepared, delivered, returned}));

    // A double click opens the row's load in the validation screen.
    ASSERT_TRUE(f->selectRow(1));
    // The signal is emitted directly, with an index on row 1, which is the delivered load. The
    // column plays no part in what is checked.
    emit f->DBGCargas->doubleClicked(f->DBGCargas->model()->index(1, 2));
    EXPECT_EQ(validated, QList<int>({delivered}));
    EXPECT_EQ(f->currentIdRecarga(), delivered); // the row is kept across the refresh

    // A returned load is kept, with the refusal; one never delivered goes whole.
    ASSERT_TRUE(f->selectRow(2));
    {
        // Two answers are ready because a question may come before the refusal. The check searches
        // the joined texts, so it does not depend on which dialog carries the message.
        ListingModals answers({QStringLiteral("lblAceptar"), QStringLiteral("lblAceptar")});
        f->BorrarBlister();
        EXPECT_TRUE(answers.texts.join(u'|').contains(QStringLiteral("BLISTER YA ENTREGADO")))
            << answers.texts.join(u'|').toStdString();
    }
    EXPECT_EQ(count(QStringLiteral("Recarga")), 3);
    // A delivered one asks for the takes consumed; cancelled, nothing goes.
    ASSERT_TRUE(f->selectRow(1));
    int asked = 0;
    // Stands in for the window where the consumed takes are chosen. It checks that the right load
    // is passed and returns an empty string, which means cancelled.
    f->takeSelector = [&](int id) {
        EXPECT_EQ(id, delivered);
        ++asked;
        return QString();
    };
    {
        ListingModals answers({QStringLiteral("lblAceptar")});
        f->BorrarBlister();
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(count(QStringLiteral("Recarga")), 3);
    // The prepared load has no delivery date, so it goes after the confirmation alone. The counter
    // still being 1 below shows that the takes were not asked for.
    ASSERT_TRUE(f->selectRow(0));
    {
        ListingModals answers({QStringLiteral("lblAceptar")});
        f->BorrarBlister();
    }
    EXPECT_EQ(listed(f), QList<int>({delivered, returned}));
    EXPECT_EQ(asked, 1);
}

// "Borrar Blister" decides from the row the list read earlier; the load is
// read again inside the deletion and a change made meanwhile elsewhere is
// refused by name, with stock, lines and signatures left as they were.
TEST_F(ListingScreensTest, BorrarBlisterRefusesALoadChangedSinceTheListWasRead)
{
    // 23 units are left after the loads took theirs. A deletion that wrongly went through would
    // change this figure, so it serves as the witness that no stock was credited.
    const int inv = int(insert(QStringLiteral("Inventario"),
                               {{QStringLiteral("idPaciente"), ana},
                                {QStringLiteral("idMedicamento"), 700},
                                {QStringLiteral("Lote"), QStringLiteral("L1")},
                                {QStringLiteral("CantidadRestante"), 23}}));
    // Builds 28 dose cells with a 1 in positions 0, 4, 8 and so on up to 24:
    // "1;0;0;0;1;0;0;0;...". That makes seven units, the same as CANTIDAD and StockTomado in the
    // lines below.
    QString cells;
    for (int c = 0; c < 28; ++c)
        cells += QLatin1String(c % 4 == 0 ? "1;" : "0;");
    // Both loads get one line and one signature, so each case can check that neither was removed
    // by a refused deletion.
    for (int id : {prepared, delivered}) {
        insert(QStringLiteral("RecargaLinea"),
               {{QStringLiteral("IDRECARGA"), id},
                {QStringLiteral("IDMEDICAMENTO"), 700},
                {QStringLiteral("CANTIDAD"), 7},
                {QStringLiteral("DOSIS"), cells},
                {QStringLiteral("SPD"), true},
                {QStringLiteral("MEDICAMENTO"), QStringLiteral("MED 700")},
                {QStringLiteral("IDINVENTARIO"), inv},
                {QStringLiteral("StockTomado"), 7}});
        insert(QStringLiteral("RecargaFirmas"),
               {{QStringLiteral("IDRecarga"), id}, {QStringLiteral("FirmaPreparacion"), QStringLiteral("PREP")}});
    }
    const QDateTime ahora(QDate::currentDate(), QTime(10, 30));
    // One change made behind the screen's back. The load is a pointer to the fixture's id, and
    // deshacer puts the row back so that the next case starts from the same three loads.
    struct Caso {
        const char* nombre;
        int* carga;
        const char* cambio; // made elsewhere after the list was read
        const char* deshacer;
        const char* texto; // what the refusal names
    };
    const Caso casos[] = {
        {"delivered meanwhile", &prepared, "UPDATE Recarga SET FechaEntrega = :f WHERE idRecarga = :id",
         "UPDATE Recarga SET FechaEntrega = NULL WHERE idRecarga = :id", "SE HA ENTREGADO"},
        {"returned meanwhile", &delivered, "UPDATE Recarga SET FechaRetornado = :f WHERE idRecarga = :id",
         "UPDATE Recarga SET FechaRetornado = NULL WHERE idRecarga = :id", "SE HA RETORNADO"},
    };
    auto* f = open<TFormCargas>(screenname::LoadsListing);
    ASSERT_NE(f, nullptr);
    // The delivered load asks for its takes first. Answering with 28 full cells lets the deletion
    // go on to the point where the load is read again; an empty answer would end it as cancelled
    // and prove nothing.
    f->takeSelector = [](int) { return QStringLiteral("1;").repeated(28); };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The list has to be read before the change below, so that the screen decides from a row
        // that is out of date by the time the deletion runs.
        f->Refrescar();
        flushEvents();
        // The row is looked up by id and not assumed; a load that is not listed gives -1, which
        // the next line stops.
        const int row = listed(f).indexOf(*c.carga);
        ASSERT_GE(row, 0);
        ASSERT_TRUE(f->selectRow(row));
        // Written straight to the database without refreshing the screen, as if from another
        // workstation.
        runQuery(dm->mainDb(), QString::fromLatin1(c.cambio),
                 {{QStringLiteral("f"), ahora}, {QStringLiteral("id"), *c.carga}});
        // Packs two counts into one number: lines times 100 plus signatures. One line and one
        // signature give 101; losing the line would give 1 and losing the signature 100. It reads
        // the database at each call, so it serves both before and after the attempt.
        const auto antes = [&] {
            return dm->rows(QStringLiteral("SELECT COUNT(*) AS n FROM RecargaLinea WHERE IDRECARGA = :id"),
                            {{QStringLiteral("id"), *c.carga}})
                       .front()
                       .value(QStringLiteral("n"))
                       .toInt()
                * 100
                + dm->rows(QStringLiteral("SELECT COUNT(*) AS n FROM RecargaFirmas WHERE IDRecarga = :id"),
                           {{QStringLiteral("id"), *c.carga}})
                      .front()
                      .value(QStringLiteral("n"))
                      .toInt();
        };
        ASSERT_EQ(antes(), 101);
        {
            ListingModals answers({QStringLiteral("lblAceptar"), QStringLiteral("lblAceptar")});
            f->BorrarBlister();
            EXPECT_TRUE(answers.texts.join(u'|').contains(QLatin1String(c.texto)))
                << answers.texts.join(u'|').toStdString();
        }
        EXPECT_EQ(count(QStringLiteral("Recarga")), 3);
        EXPECT_EQ(antes(), 101) << "lines and signature kept";
        EXPECT_DOUBLE_EQ(
            dm->fgleerdato(QStringLiteral("SELECT CantidadRestante FROM Inventario WHERE idInventario = :i"),
                           {{QStringLiteral("i"), inv}})
                .toDouble(),
            23)
            << "no stock credited";
        // Clears the date again, or the next case and the final deletion would find a load in the
        // wrong state.
        runQuery(dm->mainDb(), QString::fromLatin1(c.deshacer), {{QStringLiteral("id"), *c.carga}});
    }
    // The load as the list shows it still goes, its stock back.
    f->Refrescar();
    flushEvents();
    ASSERT_TRUE(f->selectRow(listed(f).indexOf(prepared)));
    {
        ListingModals answers({QStringLiteral("lblAceptar")});
        f->BorrarBlister();
    }
    EXPECT_EQ(count(QStringLiteral("Recarga")), 2);
    // The deleted load had taken 7 units from this inventory row: 23 + 7 = 30. The delivered load
    // keeps its own 7, since it is still there.
    EXPECT_DOUBLE_EQ(dm->fgleerdato(QStringLiteral("SELECT CantidadRestante FROM Inventario WHERE idInventario = :i"),
                                    {{QStringLiteral("i"), inv}})
                         .toDouble(),
                     30);
}

TEST_F(ListingScreensTest, AScanFromTheDispenserSelectsItsLoadAndTheListPrints)
{
    // Sets up a real connection over the loopback: the program listens, the simulated machine
    // connects to its port. Both ends are waited for, because the machine may see the connection
    // before the program has registered its client, and a scan sent in between could be missed.
    test::SimulatedDispenser sim;
    TDispenserTCP& tcp = *CreateDispenserTCP(sim.loopbackConfig());
    ASSERT_TRUE(tcp.isListening());
    sim.connectTo(tcp.serverPort());
    ASSERT_TRUE(sim.waitConnected());
    ASSERT_TRUE(waitFor([&] { return tcp.HasClients(); }));

    auto* f = open<TFormCargas>(screenname::LoadsListing);
    ASSERT_NE(f, nullptr);
    // Checked before any scan is sent: if another window held the scanner, the waits below would
    // fail without saying why.
    ASSERT_TRUE(scannerHookedBy(f));
    // Starts on another row, so that reaching the returned load can only come from the scan.
    ASSERT_TRUE(f->selectRow(0));
    // The code is built from the patient and the load number, here Juan's load 1, which is the
    // fixture's returned load.
    const CodeResult ean = CodigoEAN8Recarga(juan, 1);
    ASSERT_TRUE(ean.ok);
    sim.emitGetBarcode(ean.codigo);
    // The code travels over the socket, so the selection changes some time after the send.
    ASSERT_TRUE(waitFor([&] { return f->currentIdRecarga() == returned; }));
    // The scan box is left empty, ready for the next code.
    EXPECT_TRUE(f->edtRecarga->text().isEmpty());
    EXPECT_TRUE(validated.isEmpty()); // only the Czech Republic opens the load at once
    // A code of no listed load leaves the row where it was.
    sim.emitGetBarcode(CodigoEAN8Recarga(juan, 9).codigo);
    // The row is expected not to move, and that would also hold if the code had not arrived yet.
    // Waiting until the program has heard everything sent gives the check below its meaning. The
    // macro is needed because a fatal failure inside a helper returns from the helper and not from
    // the test.
    ASSERT_NO_FATAL_FAILURE(programHeardAll(sim, tcp));
    flushEvents();
    EXPECT_EQ(f->currentIdRecarga(), returned);

    labels::Document printed;
    // Takes the finished report so the test can inspect it. The document is copied, as the
    // reference belongs to the screen.
    f->reportOutput = [&](const labels::Document& doc) { printed = doc; };
    f->ImprimirCargas1->trigger();
    ASSERT_FALSE(printed.pages.empty());
    const QString text = pdfText(printed);
    EXPECT_TRUE(text.contains(QStringLiteral("CARGAS REALIZADAS")));
    EXPECT_TRUE(text.contains(QStringLiteral("R200 JUAN PEREZ"))) << text.toStdString();
    // No delivery state chosen: the header says what the screen shows.
    EXPECT_EQ(f->CBSitEntrega->currentIndex(), -1);
    EXPECT_TRUE(text.contains(QStringLiteral("TODOS"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("%1/1").arg(juan)));
    // The text tool may put spaces around the slash, so the pattern allows them.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("1\\s*/\\s*1")))) << text.toStdString();
    opened.clear(); // the screens go before the machine link they listen to
    DestroyDispenserTCP();
}

// Follows the process three ways: a format that needs no renumbering, a run that succeeds, and a
// run the database stops halfway.
TEST_F(ListingScreensTest, RenumberingRunsOnceInTheMaintenanceDialog)
{
    auto* f = open<TFormCargas>(screenname::LoadsListing);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->selectRow(1));
    Preferences->INBlisterFormat = 6; // this numbering has nothing to recompute
    {
        // With no answers given, a dialog would be closed and its text recorded; the empty list
        // proves the process ended without asking.
        ListingModals answers({});
        f->Recalcular1->trigger();
        EXPECT_TRUE(answers.texts.isEmpty());
    }
    Preferences->INBlisterFormat = 0;
    // The pharmacy's counter restarts with each year: in the first weeks of
    // January the fixture's loads would straddle two years, so they all start
    // today here, numbered in the order they were made.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET FechaInicio = :d"),
             {{QStringLiteral("d"), QDate::currentDate()}});
    {
        // Asked first; the dialog runs the process off the screen's thread
        // and closes itself.
        ListingModals answers({QStringLiteral("lblAceptar")});
        f->Recalcular1->trigger();
    }
    // The list is read again after the process, and the row chosen before it has to be chosen
    // still.
    EXPECT_EQ(f->currentIdRecarga(), delivered);
    // With the same start day for the three loads, the numbers follow the order in which they were
    // made: prepared 1, delivered 2, returned 3.
    for (int id : {prepared, delivered, returned})
        EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT BNcorreAnoFarma FROM Recarga WHERE idRecarga = :id"),
                                 {{QStringLiteral("id"), id}})
                      .toInt(),
                  id == prepared        ? 1
                      : id == delivered ? 2
                                        : 3);
    // A failure is told and changes nothing.
    runQuery(dm->mainDb(),
             QStringLiteral("CREATE TRIGGER failRenumber BEFORE UPDATE OF BNCorreAno ON Recarga"
                            " BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    // The trigger watches BNCorreAno and this statement sets BNcorreAnoFarma, so it goes through.
    // The value 40 marks the rows: a renumbering that was partly kept would replace it in some of
    // them.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Recarga SET BNcorreAnoFarma = 40"));
    {
        ListingModals answers({QStringLiteral("lblAceptar"), QStringLiteral("lblAceptar")});
        // Called directly and not through the menu, so that its return value can be checked: false
        // when the process fails.
        EXPECT_FALSE(ShowDlgBDUPDProceso(-12));
        EXPECT_TRUE(answers.texts.join(u'|').contains(QStringLiteral("disk full")))
            << answers.texts.join(u'|').toStdString();
    }
    // The three rows still hold the mark, so the failed run left nothing half done.
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga WHERE BNcorreAnoFarma = 40")).toInt(), 3);
}

TEST_F(ListingScreensTest, HostedForOnePatientItListsOnlyItsLoads)
{
    ScreenContext c = screens.context();
    c.arguments = {{QStringLiteral("hosted"), true}, {QStringLiteral("IDPaciCode"), QString::number(juan)}};
    // Opened straight from the registry because the host decides how this form is shown; the local
    // pointer owns it, not the fixture's list.
    std::unique_ptr<QWidget> w(screens.open(screenname::PatientLoadsListing, c));
    auto* f = qobject_cast<TFormCargas*>(w.get());
    ASSERT_NE(f, nullptr);
    f->show();
    flushEvents();
    EXPECT_EQ(f->edtPaciente->text(), QStringLiteral("R200"));
    EXPECT_EQ(listed(f), QList<int>({returned}));
    EXPECT_FALSE(f->btnSalir->isVisible());
    // Nothing widens the list to other patients or renumbers every load;
    // the patient's own dates show instead of the patient column.
    for (const char* name : {"edtPaciente", "LPaciente", "CBCategoria", "LCategoria"})
        EXPECT_FALSE(f->findChild<QWidget*>(QLatin1String(name))->isVisible()) << name;
    EXPECT_FALSE(f->Recalcular1->isVisible());
    // A menu that is not popped up counts as hidden in itself. What the user sees in the parent
    // menu is its action, so that is what gets checked.
    EXPECT_FALSE(f->PopupMenu1->findChild<QMenu*>(QStringLiteral("Filtro1"))->menuAction()->isVisible());
    EXPECT_TRUE(f->DBGCargas->isColumnHidden(3));
    EXPECT_TRUE(f->LAltaBaja->isVisible());
    EXPECT_TRUE(f->LAltaBaja->text().startsWith(QStringLiteral("ALTA: "))) << f->LAltaBaja->text().toStdString();
    // In the general listing this clears the patient as well; here the patient comes from the host
    // and has to survive.
    f->QuitarFiltro();
    flushEvents();
    EXPECT_EQ(listed(f), QList<int>({returned})) << "still one patient's loads";
    EXPECT_TRUE(f->btnAyuda->property("helpButton").toBool());
    EXPECT_EQ(f->property("helpContext").toInt(), 35);
}

// The same medication is in two loads under different lots: AB12 in Ana's delivered load with 14
// units, ZZ9 in her prepared one with 7. The scan has to narrow by lot to one row, and clearing
// the lot has to bring back both.
TEST_F(ListingScreensTest, AScannedPackIsTracedToItsPatients)
{
    addMedication(6543214, QStringLiteral("ENALAPRIL CINFA"), QStringLiteral("20 MG 28 COMP"));
    insert(QStringLiteral("RecargaLinea"),
           {{QStringLiteral("IDRECARGA"), delivered},
            {QStringLiteral("IDMEDICAMENTO"), 6543214},
            {QStringLiteral("IDMEDICAMENTOR"), 6543214},
            {QStringLiteral("LOTE"), QStringLiteral("AB12")},
            {QStringLiteral("CANTIDAD"), 14}});
    insert(QStringLiteral("RecargaLinea"),
           {{QStringLiteral("IDRECARGA"), prepared},
            {QStringLiteral("IDMEDICAMENTO"), 6543214},
            {QStringLiteral("IDMEDICAMENTOR"), 6543214},
            {QStringLiteral("LOTE"), QStringLiteral("ZZ9")},
            {QStringLiteral("CANTIDAD"), 7}});
    test::SimulatedDispenser sim;
    TDispenserTCP& tcp = *CreateDispenserTCP(sim.loopbackConfig());
    sim.connectTo(tcp.serverPort());
    ASSERT_TRUE(sim.waitConnected());
    ASSERT_TRUE(waitFor([&] { return tcp.HasClients(); }));

    auto* t = open<TFormTrazabilidad>(screenname::Traceability);
    ASSERT_NE(t, nullptr);
    // A code that is not a whole number is refused before any query.
    t->edtCN->setText(QStringLiteral("65A"));
    {
        ListingModals answers({QStringLiteral("lblAceptar")});
        // False means the search did not run. The exact list of texts also shows that a single
        // message came.
        EXPECT_FALSE(t->Filtrar());
        EXPECT_EQ(answers.texts, QStringList({QStringLiteral("CODIGO HA DE SER NUMERICO")}));
    }
    // The window takes the scanner again when it is active again.
    QApplication::setActiveWindow(t);
    flushEvents();
    ASSERT_TRUE(scannerHookedBy(t));
    // The pack's GS1 code: national code and lot, lot in lower case.
    sim.emitGetBarcode(QStringLiteral("0108470006543214") + QStringLiteral("17291130") + QStringLiteral("10ab12"));
    // Waits for the filtered result and not just for the boxes to fill; if it fails, the message
    // shows what the boxes received.
    ASSERT_TRUE(waitFor([&] { return t->list().rowCount() == 1; }))
        << t->edtCN->text().toStdString() << " " << t->edtLote->text().toStdString();
    EXPECT_EQ(t->edtCN->text(), QStringLiteral("6543214"));
    EXPECT_EQ(t->CBMedicamento->currentData().toString(), QStringLiteral("6543214"));
    EXPECT_EQ(t->list().value(0, QStringLiteral("RefPaciente")).toString(), QStringLiteral("R100"));
    EXPECT_DOUBLE_EQ(t->list().value(0, QStringLiteral("Cantidad")).toDouble(), 14);
    shot(t, "traceability.png");

    labels::Document printed;
    t->reportOutput = [&](const labels::Document& doc) { printed = doc; };
    t->btnImprimir->click();
    const QString text = pdfText(printed);
    EXPECT_TRUE(text.contains(QStringLiteral("TRAZABILIDAD DE MEDICAMENTOS")));
    EXPECT_TRUE(text.contains(QStringLiteral("ENALAPRIL CINFA"))) << text.toStdString();

    // Every lot: a double click on the SITUACION caption sorts by the
    // situation as its column title does, and a second one reverses it.
    t->edtLote->clear();
    ASSERT_TRUE(t->Filtrar());
    ASSERT_EQ(t->list().rowCount(), 2);
    // Reads column 2 from the model the table shows, because the sorting has to be seen in the
    // rows as displayed.
    const auto situations = [t] {
        QStringList out;
        for (int row = 0; row < t->DBGTraza->model()->rowCount(); ++row)
            out << t->DBGTraza->model()->index(row, 2).data().toString();
        return out;
    };
    // The first double click sorts upwards, so ENTREGADO comes before PREPARADO, and the column's
    // title turns blue to mark the sorting.
    QTest::mouseDClick(t->LSituacion, Qt::LeftButton);
    EXPECT_EQ(situations(), QStringList({QStringLiteral("ENTREGADO"), QStringLiteral("PREPARADO")}));
    EXPECT_EQ(t->DBGTraza->model()->headerData(2, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(),
              QColor(Qt::blue));
    QTest::mouseDClick(t->LSituacion, Qt::LeftButton);
    EXPECT_EQ(situations(), QStringList({QStringLiteral("PREPARADO"), QStringLiteral("ENTREGADO")}));
    // Its help topic, behind the help button of its title bar.
    EXPECT_TRUE(t->btnAyuda->property("helpButton").toBool());
    EXPECT_EQ(t->property("helpContext").toInt(), 21);
    opened.clear();
    DestroyDispenserTCP();
}

TEST_F(ListingScreensTest, ARegisterIsSignedCheckedAndPrinted)
{
    Preferences->Firma_Registro = 1;
    // Set before the screen opens, since opening it leaves this path stored with procedure 0. The
    // file does not need to exist for that.
    Preferences->PNT_Limpieza = QStringLiteral("/nowhere/PNT_Limpieza_ES.pdf");
    auto* r = open<TFormRegistros>(screenname::QualityRegisters);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->CBProcedimiento->count(), 1); // the cleaning procedure, built in
    EXPECT_EQ(r->currentProcedure(), 0);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT DOCPath FROM PNT WHERE IDPNT = 0")).toString(),
              QStringLiteral("/nowhere/PNT_Limpieza_ES.pdf"));

    // A drawn line stands for the handwritten signature. The painter has its own scope because it
    // has to finish with the image before the image is used.
    QImage strokes(200, 80, QImage::Format_ARGB32);
    strokes.fill(Qt::white);
    {
        QPainter p(&strokes);
        p.drawLine(10, 60, 190, 20);
    }
    QStringList errors;
    // Receives the dialog in place of its modal run, so the test drives it step by step while the
    // click on btnNuevo is still waiting.
    r->runRegisterDialog = [&](TDlgRegistros& dlg) {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Registro")) << "a new register is titled as every register";
        // The dialog has not been shown, so isVisible would be false for any of its buttons.
        // isVisibleTo asks whether the button would appear once the dialog does.
        EXPECT_TRUE(dlg.btnFirma->isVisibleTo(&dlg));
        EXPECT_EQ(dlg.edtResponsable->text(), QStringLiteral("FARMACEUTICA"));
        // Replaces the capture of the strokes, but the record is signed by the real signRecord, so
        // the later checks for changes work on a genuine signature.
        dlg.firmar = [&](const QString&, const QString& firmante, const QString& registro) {
            return signRecord(registro, SignatureFields{firmante, QStringLiteral("Firma Registro"), {}, {}, strokes});
        };
        // February has no day 31: the text has the right shape and is still not a date.
        dlg.edtFecha->setText(QStringLiteral("31/02/2025 10:00"));
        {
            ListingModals answers({QStringLiteral("lblAceptar")});
            EXPECT_FALSE(dlg.AceptarClick()); // nothing written
            errors << answers.texts;
        }
        dlg.edtFecha->setText(registerDateText(QDateTime(QDate::currentDate(), QTime(8, 15))));
        dlg.FirmaClick();
        // Changed after signing: refused until signed again.
        dlg.edtResponsable->setText(QStringLiteral("OTRA PERSONA"));
        {
            ListingModals answers({QStringLiteral("lblAceptar")});
            EXPECT_FALSE(dlg.AceptarClick());
            errors << answers.texts;
        }
        // Back to the text that was signed, with no second signature. The dialog accepts, which
        // shows that the signature is compared with the record's content and not with whether a
        // box was touched.
        dlg.edtResponsable->setText(QStringLiteral("FARMACEUTICA"));
        EXPECT_TRUE(dlg.AceptarClick());
    };
    r->btnNuevo->click();
    // One message from each refusal; asserted first because the lines below index the list.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0], QStringLiteral("INTRODUCIR FECHA VALIDA"));
    EXPECT_TRUE(errors[1].contains(QStringLiteral("MANIPULADA")));
    ASSERT_EQ(r->shown().size(), 1u);
    EXPECT_EQ(r->DBGRegistros->rowCount(), 1);
    shot(r, "registers.png");
    EXPECT_TRUE(r->btnAyuda->property("helpButton").toBool());
    EXPECT_EQ(r->property("helpContext").toInt(), 18);

    // "Registros seleccionados": the registers list with the procedure in
    // its title, the signature drawn; a register changed after signing
    // prints "MANIPULADA" where its signature was.
    labels::Document printed;
    r->reportOutput = [&](const labels::Document& doc) { printed = doc; };
    r->btnImprimir->click();
    ASSERT_EQ(printed.pages.size(), 1u);
    // This pointer, like title below, leads into printed. The next print replaces that document,
    // so neither may be used after it.
    const labels::Item* firma = printed.pages.front().find(QStringLiteral("QRImage2"));
    ASSERT_NE(firma, nullptr);
    EXPECT_FALSE(firma->image.isNull());
    QString text = pdfText(printed);
    EXPECT_TRUE(text.contains(QStringLiteral("FARMACEUTICA")));
    const labels::Item* title = printed.pages.front().find(QStringLiteral("QRTit"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text, QStringLiteral("REGISTRO  PNT de Limpieza"));
    EXPECT_FALSE(text.contains(QStringLiteral("MANIPULADA")));
    // Changes the stored register without the dialog, so its signature no longer matches its text.
    // The list has to be filtered again before printing, or it would print the row it read
    // earlier.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Registros SET Responsable = 'OTRA PERSONA'"));
    r->btnFiltrar->click();
    r->btnImprimir->click();
    text = pdfText(printed);
    EXPECT_TRUE(text.contains(QStringLiteral("OTRA PERSONA")));
    EXPECT_TRUE(text.contains(QStringLiteral("MANIPULADA"))) << text.toStdString();

    // Deleting asks first; "no" keeps the register.
    r->DBGRegistros->selectRow(0);
    {
        // Label1 is the button that says no in this question, and lblAceptar the one that says
        // yes.
        ListingModals answers({QStringLiteral("Label1")});
        r->Borrar1->trigger();
    }
    EXPECT_EQ(count(QStringLiteral("Registros")), 1);
    {
        ListingModals answers({QStringLiteral("lblAceptar")});
        r->Borrar1->trigger();
    }
    EXPECT_EQ(count(QStringLiteral("Registros")), 0);
}

// A register signed while the pharmacy's key read well; then the key
// stored is cut short, as a workstation reads it at its start. The
// register, unchanged, is accepted: its signature shows and prints as not
// checked because the key cannot be read. Changed, it is refused all the
// same, as changed after the signature.
TEST_F(ListingScreensTest, ARegisterIsAcceptedUnchangedWhenTheSignatureKeyCannotBeRead)
{
    Preferences->Firma_Registro = 1;
    auto* r = open<TFormRegistros>(screenname::QualityRegisters);
    ASSERT_NE(r, nullptr);
    QImage strokes(200, 80, QImage::Format_ARGB32);
    strokes.fill(Qt::white);
    QPainter(&strokes).drawLine(10, 60, 190, 20);
    r->runRegisterDialog = [&](TDlgRegistros& dlg) {
        dlg.firmar = [&](const QString&, const QString& firmante, const QString& registro) {
            return signRecord(registro, SignatureFields{firmante, QStringLiteral("Firma Registro"), {}, {}, strokes});
        };
        dlg.FirmaClick();
        EXPECT_TRUE(dlg.AceptarClick());
    };
    r->btnNuevo->click();
    ASSERT_EQ(r->shown().size(), 1u);
    // A copy and not a reference: it keeps the register as first signed for comparing after the
    // screen has read its data again.
    const QualityRegister stored = r->shown().front();
    ASSERT_TRUE(isQorvSignature(stored.firma));

    const QString param = dm->fgleerdato(QStringLiteral("SELECT Param FROM CONF")).toString();
    // Takes what follows the equals sign up to the end of that line, so the other settings in the
    // same text are left alone when the line is rewritten.
    const QRegularExpression keyLine(QStringLiteral("FirmaClave=([^\\r\\n]*)"));
    const QString key = keyLine.match(param).captured(1);
    ASSERT_FALSE(key.isEmpty());
    // Stores the first half of the key: with 40 characters, the first 20. The line is still there
    // and not empty, so this tests a damaged key and not a missing one.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE CONF SET Param = :p"),
             {{QStringLiteral("p"),
               QString(param).replace(keyLine, QStringLiteral("FirmaClave=") + key.left(key.size() / 2))}});
    // The key is read when the preferences are created, so they are made again to meet the
    // shortened one. Firma_Registro was set in memory on the earlier object and has to be set
    // again.
    FreePreferences();
    ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
    Preferences->Firma_Registro = 1;

    // The drawing expected in the dialog, made from the same stored register with the key already
    // damaged. The size has to be the one the dialog uses, as the images are compared whole.
    const QImage notChecked = signatureDrawing(
        checkSignature(registerRecordText(stored.procedimiento, stored.fecha, stored.responsable), stored.firma),
        QSize(160, 60));
    ASSERT_FALSE(notChecked.isNull());
    QStringList changedRefused, unchangedSaid;
    QImage shown;
    bool accepted = false;
    r->runRegisterDialog = [&](TDlgRegistros& dlg) {
        // Taken before anything is edited, so it is the signature as the dialog first shows it.
        shown = dlg.imgFirma->pixmap().toImage();
        dlg.show();
        shot(&dlg, "register-key-unreadable.png");
        dlg.edtResponsable->setText(QStringLiteral("OTRA PERSONA"));
        {
            ListingModals answers({QStringLiteral("lblAceptar")});
            EXPECT_FALSE(dlg.AceptarClick());
            changedRefused = answers.texts;
        }
        dlg.edtResponsable->setText(stored.responsable);
        // An answer is ready although no dialog is expected: if one came, the test would go on and
        // report its text below.
        ListingModals answers({QStringLiteral("lblAceptar")});
        accepted = dlg.AceptarClick();
        flushEvents();
        unchangedSaid = answers.texts;
    };
    // The row is selected first, then the signal is emitted by hand to open that register as a
    // double click would.
    r->DBGRegistros->selectRow(0);
    emit r->DBGRegistros->cellDoubleClicked(0, 0);
    EXPECT_TRUE(accepted) << unchangedSaid.join(u'|').toStdString();
    EXPECT_TRUE(unchangedSaid.isEmpty()) << unchangedSaid.join(u'|').toStdString();
    ASSERT_EQ(changedRefused.size(), 1);
    EXPECT_TRUE(changedRefused.front().contains(QStringLiteral("MANIPULADA")));
    // Images of different pixel formats do not compare as equal, so the expected one is converted
    // to the format the dialog returned.
    EXPECT_EQ(shown, notChecked.convertToFormat(shown.format())) << "the signature shows as not checked";
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Responsable FROM Registros")).toString(), stored.responsable);

    // Printed: the note in the signature's place, never "MANIPULADA".
    labels::Document printed;
    r->reportOutput = [&](const labels::Document& doc) { printed = doc; };
    r->btnImprimir->click();
    ASSERT_EQ(printed.pages.size(), 1u);
    const labels::Item* firma = printed.pages.front().find(QStringLiteral("QRImage2"));
    ASSERT_NE(firma, nullptr);
    // Words on the sheet in the row's type, not a picture shrunk to 2.5 pt.
    ASSERT_NE(firma->kind, labels::ItemKind::Picture);
    EXPECT_GE(firma->font.points, 7.0);
    const QString text = pdfText(printed);
    EXPECT_FALSE(text.contains(QStringLiteral("MANIPULADA")));
    // The words are looked for one by one because the note may be broken over several lines in its
    // cell.
    for (const char* word : {"LEER", "CLAVE", "FIRMAS", "COMPROBAR"})
        EXPECT_TRUE(text.contains(QLatin1String(word))) << word << " not on the sheet: " << text.toStdString();
    EXPECT_TRUE(signatureKeyUnreadable());
}

TEST_F(ListingScreensTest, WorkProceduresKeepUniqueNamesAndTheirRegisters)
{
    QualityRegisterStore store(dm->mainDb());
    // Creates the built-in procedure first. It takes number 0, so NEVERA gets 1 below, and it
    // counts as one of the two procedures left at the end.
    store.ensureCleaningProcedure(QStringLiteral("PNT de Limpieza"), QString());
    const QString doc = folder.file(QStringLiteral("proc.pdf"));
    QFile(doc).open(QIODevice::WriteOnly);
    // The calls that change procedures return the reason for a refusal, and an empty text means it
    // was done. Here a document that does not exist is refused, then the same name works with a
    // real file, and a second time it is refused as a duplicate.
    EXPECT_FALSE(store.addProcedure(QStringLiteral("NEVERA"), folder.file(QStringLiteral("missing.pdf"))).isEmpty());
    EXPECT_TRUE(store.addProcedure(QStringLiteral("NEVERA"), doc).isEmpty());
    EXPECT_FALSE(store.addProcedure(QStringLiteral("NEVERA"), doc).isEmpty());
    EXPECT_TRUE(store.addProcedure(QStringLiteral("CADUCIDADES"), doc).isEmpty());
    const int nevera = dm->fgleerdato(QStringLiteral("SELECT IDPNT FROM PNT WHERE DESCPnt = 'NEVERA'")).toInt();
    EXPECT_EQ(nevera, 1);
    // Renaming follows the same rule as adding: the name already belongs to another procedure.
    EXPECT_FALSE(
        store.modifyProcedure(nevera, QStringLiteral("CADUCIDADES"), doc, QStringLiteral("NEVERA"), doc).isEmpty());
    store.save({0, nevera, QDateTime(QDate(2025, 1, 31), QTime(23, 30)), QStringLiteral("ANA"), {}});
    // NEVERA now has a register, so it cannot be removed; CADUCIDADES has none and can be.
    EXPECT_FALSE(store.removeProcedure(nevera).isEmpty());
    // A register at 23:30 on the last day of the period is listed.
    EXPECT_EQ(store.registers(nevera, QDate(2025, 1, 1), QDate(2025, 1, 31)).size(), 1u);
    const int caducidades =
        dm->fgleerdato(QStringLiteral("SELECT IDPNT FROM PNT WHERE DESCPnt = 'CADUCIDADES'")).toInt();
    EXPECT_TRUE(store.removeProcedure(caducidades).isEmpty());
    EXPECT_EQ(store.procedures().size(), 2u);
}

TEST_F(ListingScreensTest, TheWorkProceduresDialogBrowsesForAnExistingDocument)
{
    const QString doc = folder.file(QStringLiteral("nevera.pdf"));
    QFile(doc).open(QIODevice::WriteOnly);
    TDlgPnt dlg;
    EXPECT_EQ(dlg.property("helpContext").toInt(), 43);
    // A double click on the document browses as its button does; a file
    // that is not there is not taken.
    const struct {
        QString chosen;
        QString expected;
    } cases[] = {
        {folder.file(QStringLiteral("missing.pdf")), QString()},
        {doc, QDir::toNativeSeparators(doc)},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that an empty box after the missing file means the choice was
        // not taken and is not a leftover.
        dlg.edtDocumento->clear();
        dlg.chooseDocument = [&c] { return c.chosen; };
        QTest::mouseDClick(dlg.edtDocumento, Qt::LeftButton);
        EXPECT_EQ(dlg.edtDocumento->text(), c.expected) << c.chosen.toStdString();
    }
    // The document box still holds the path from the last case, so the existing file has to stay
    // last in the table.
    dlg.edtPnt->setText(QStringLiteral("NEVERA"));
    dlg.AnadirClick();
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT DOCPath FROM PNT WHERE DESCPnt = 'NEVERA'")).toString(),
              QDir::toNativeSeparators(doc));
}

// A procedure name or a register's RESPONSABLE its field cannot keep (too
// long, or with a pasted control character) is refused naming the field as
// the dialog shows it, nothing written; the dialog goes on working.
TEST_F(ListingScreensTest, ATextItsFieldCannotKeepIsRefusedNamingTheFieldAndTheDialogGoesOn)
{
    const QString doc = folder.file(QStringLiteral("nevera.pdf"));
    QFile(doc).open(QIODevice::WriteOnly);
    QualityRegisterStore(dm->mainDb()).addProcedure(QStringLiteral("NEVERA"), doc);
    const struct {
        const char* what;
        QString name;
        const char* says;
    } cases[] = {
        {"101 characters", QString(101, u'P'), "ADMITE COMO MAXIMO 100 CARACTERES"},
        {"a pasted control character", QStringLiteral("LIMPIEZA") + QChar(0x01) + QStringLiteral("CAMARA"),
         "CARACTER DE CONTROL"},
    };
    TDlgPnt dlg;
    dlg.show();
    const auto procedures = [&] {
        QStringList out;
        for (const WorkProcedure& p : QualityRegisterStore(dm->mainDb()).procedures())
            out << p.descripcion;
        return out;
    };
    const QStringList before = procedures();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Añadir, then Modificar of the stored NEVERA.
        for (QPushButton* button : {dlg.btnAnadir, dlg.btnModificar}) {
            // The row is chosen before the boxes are filled, so that the selection cannot replace
            // the name being tested. The position comes from the store's order, which the list on
            // screen has to share.
            if (button == dlg.btnModificar)
                dlg.lstPnt->setCurrentRow(int(before.indexOf(QStringLiteral("NEVERA"))));
            dlg.edtPnt->setText(c.name);
            dlg.edtDocumento->setText(doc);
            ListingModals answers({QStringLiteral("lblAceptar")});
            button->click();
            flushEvents();
            ASSERT_EQ(answers.texts.size(), 1) << button->objectName().toStdString();
            EXPECT_TRUE(answers.texts.front().contains(QLatin1String(c.says))) << answers.texts.front().toStdString();
            EXPECT_TRUE(answers.texts.front().contains(QStringLiteral("Procedimiento de trabajo")))
                << answers.texts.front().toStdString();
            // The message has to use the caption of the dialog and not the table and column of the
            // database.
            EXPECT_FALSE(answers.texts.front().contains(QStringLiteral("PNT.")));
            EXPECT_EQ(procedures(), before) << "nothing written";
        }
    }
    // The dialog still adds and renames.
    dlg.edtPnt->setText(QStringLiteral("CADUCIDADES"));
    dlg.edtDocumento->setText(doc);
    dlg.btnAnadir->click();
    // Looked up again after the addition, because the new procedure may have moved NEVERA to
    // another position.
    dlg.lstPnt->setCurrentRow(int(procedures().indexOf(QStringLiteral("NEVERA"))));
    dlg.edtPnt->setText(QStringLiteral("NEVERA 2"));
    dlg.btnModificar->click();
    QStringList expected = before;
    // Applies the rename to the copy of the first list, so "NEVERA" becomes "NEVERA 2". Both lists
    // are sorted afterwards, which leaves the store's own order out of the comparison.
    expected.replaceInStrings(QStringLiteral("NEVERA"), QStringLiteral("NEVERA 2"));
    expected << QStringLiteral("CADUCIDADES");
    QStringList now = procedures();
    now.sort();
    expected.sort();
    EXPECT_EQ(now, expected);

    // A register: RESPONSABLE is named as the dialog shows it.
    auto* r = open<TFormRegistros>(screenname::QualityRegisters);
    ASSERT_NE(r, nullptr);
    QStringList said;
    r->runRegisterDialog = [&](TDlgRegistros& d) {
        d.edtResponsable->setText(QStringLiteral("ANA") + QChar(0x07));
        {
            ListingModals answers({QStringLiteral("lblAceptar")});
            EXPECT_FALSE(d.AceptarClick());
            said = answers.texts;
        }
        // The same dialog accepts the corrected name, so the refusal left it usable and wrote no
        // row that would show up in the query below.
        d.edtResponsable->setText(QStringLiteral("ANA"));
        EXPECT_TRUE(d.AceptarClick());
    };
    r->btnNuevo->click();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.front().startsWith(QStringLiteral("RESPONSABLE "))) << said.front().toStdString();
    EXPECT_TRUE(said.front().contains(QStringLiteral("CARACTER DE CONTROL"))) << said.front().toStdString();
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Responsable FROM Registros")).toString(), QStringLiteral("ANA"));
}

// A band's start and end are typed in the "__:__" frame of their mask:
// digits fill it from the right ("930" is 09:30); an end with its minutes
// left out is refused on its own box.
TEST_F(ListingScreensTest, TheCategoryBandTimesAreTypedInTheirMaskFrame)
{
    TDlgTabMaestras dlg(0, 0, nullptr);
    dlg.show();
    const int bands = dlg.bands().size();
    EXPECT_EQ(dlg.edtIni->text(), QStringLiteral("__:__"));
    dlg.CBFranja->setCurrentIndex(1);
    QTest::keyClicks(dlg.edtIni, QStringLiteral("930"));
    EXPECT_EQ(dlg.edtIni->text(), QStringLiteral("_9:30"));
    // Two digits fill the minutes and leave the hours blank, so the time is not complete. The
    // refusal must leave them in the box: the "00" typed later pushes them on to give 13:00.
    QTest::keyClicks(dlg.edtFin, QStringLiteral("13"));
    {
        ListingModals answers({QStringLiteral("lblAceptar")});
        dlg.btnAnadir->click();
        EXPECT_EQ(answers.texts, QStringList{QStringLiteral("INTRODUCIR FECHA VALIDA")});
    }
    EXPECT_EQ(dlg.bands().size(), bands);
    QTest::keyClicks(dlg.edtFin, QStringLiteral("00"));
    EXPECT_EQ(dlg.edtFin->text(), QStringLiteral("13:00"));
    {
        ListingModals unexpected({});
        dlg.btnAnadir->click();
        EXPECT_TRUE(unexpected.texts.isEmpty()) << unexpected.texts.join(u'|').toStdString();
    }
    ASSERT_EQ(dlg.bands().size(), bands + 1);
    bool added = false;
    // The start shown as "_9:30" is stored as "09:30", with its blank turned into a zero. The
    // second entry of the combo, index 1, is stored as 2.
    for (const BandRow& b : dlg.bands())
        added = added || (b.Fini == QStringLiteral("09:30") && b.ffin == QStringLiteral("13:00") && b.franja == 2);
    EXPECT_TRUE(added);
    EXPECT_EQ(dlg.edtIni->text(), QStringLiteral("__:__"));
}

TEST_F(ListingScreensTest, TheCategoryEditorChecksAndStoresACategoryWithItsBands)
{
    // The first code is expected to be 1, which holds only if the table starts empty.
    ASSERT_EQ(count(QStringLiteral("TabMaestras")), 0);
    {
        TDlgTabMaestras dlg(0, 0, nullptr);
        EXPECT_TRUE(dlg.isNew());
        EXPECT_EQ(dlg.edtCodigo->text(), QStringLiteral("1")); // an empty table starts at 1
        EXPECT_EQ(dlg.property("helpContext").toInt(), 42);
        EXPECT_FALSE(dlg.Paginas->isTabVisible(2));
        dlg.CBTrataEsp->setCurrentIndex(1);
        EXPECT_TRUE(dlg.Paginas->isTabVisible(2)); // follows the choice at once
        EXPECT_EQ(dlg.bands().size(), 5); // the default bands
        dlg.CBTipo->setCurrentIndex(1); // Resiplus: address, telephone, e-mail
        QStringList errors;
        {
            // One answer for each attempt. The checks stop at the first problem: without a
            // description that is the message, and once it is filled in the missing address comes
            // up.
            ListingModals answers({QStringLiteral("lblAceptar"), QStringLiteral("lblAceptar")});
            EXPECT_FALSE(dlg.AceptarClick());
            dlg.edtDescripcion->setText(QStringLiteral("RESIDENCIA SOL"));
            EXPECT_FALSE(dlg.AceptarClick());
            errors = answers.texts;
        }
        EXPECT_EQ(errors,
                  QStringList({QStringLiteral("Descripcion es un campo obligatorio."),
                               QStringLiteral("INTRODUCIR UNA DIRECCION")}));
        dlg.edtDireccion->setPlainText(QStringLiteral("CALLE 1\n2 PISO"));
        dlg.edtTelefono->setText(QStringLiteral("949000000"));
        dlg.edtEmail->setText(QStringLiteral("sol@example.org"));
        // A fixed hour text is kept in upper case, without times.
        dlg.CBFranja->setCurrentIndex(3);
        // Put in on purpose: because a fixed hour text is given as well, this time has to be
        // dropped from the stored band.
        dlg.edtIni->setText(QStringLiteral("22:00"));
        dlg.edtHora->setText(QStringLiteral("al acostarse"));
        dlg.btnAnadir->click();
        ListingModals unexpected({});
        EXPECT_TRUE(dlg.AceptarClick()) << unexpected.texts.join(u'|').toStdString();
    }
    const QVariantMap row = dm->rows(QStringLiteral("SELECT * FROM TabMaestras")).at(0);
    EXPECT_EQ(rowValue(row, QStringLiteral("Codigo")).toInt(), 1);
    EXPECT_EQ(rowValue(row, QStringLiteral("iTipoCategoria")).toInt(), 1);
    EXPECT_EQ(rowValue(row, QStringLiteral("ITrataEsp")).toInt(), 1);
    EXPECT_EQ(rowValue(row, QStringLiteral("Direccion")).toString(), QStringLiteral("CALLE 1\n2 PISO"));
    // Each band is stored as start, end, text and number joined by hyphens and closed by a bar.
    // "05:00-10:59--1|" has times and no text; "--AL ACOSTARSE-4|" has no times, its text in upper
    // case, and 4 for the combo's index 3. The five default bands come first, the added one last.
    EXPECT_EQ(
        rowValue(row, QStringLiteral("Franjas")).toString(),
        QStringLiteral("05:00-10:59--1|11:00-14:59--2|15:00-20:59--3|21:00-23:59--4|00:00-04:59--4|--AL ACOSTARSE-4|"));

    // Edited without touching its bands, a category keeps them.
    {
        // The second argument is the code of the category to edit; with 0, as above, the dialog
        // starts a new one.
        TDlgTabMaestras dlg(0, 1, nullptr);
        EXPECT_FALSE(dlg.isNew());
        EXPECT_TRUE(dlg.edtCodigo->isReadOnly());
        dlg.edtNombre->setText(QStringLiteral("RESIDENCIA DEL SOL S.L."));
        ListingModals unexpected({});
        EXPECT_TRUE(dlg.AceptarClick()) << unexpected.texts.join(u'|').toStdString();
    }
    // Compared with the text read before the edit, so a band that was reordered or written in
    // another form would also be noticed.
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Franjas FROM TabMaestras WHERE Codigo = 1")).toString(),
              rowValue(row, QStringLiteral("Franjas")).toString());
    EXPECT_EQ(count(QStringLiteral("TabMaestras")), 1);

    // Looked at from the category menu: the stored record, nothing to change
    // or accept.
    {
        TDlgTabMaestras dlg(0, 1, nullptr);
        dlg.setSoloLectura();
        dlg.show();
        EXPECT_EQ(dlg.edtDescripcion->text(), QStringLiteral("RESIDENCIA SOL"));
        EXPECT_EQ(dlg.edtNombre->text(), QStringLiteral("RESIDENCIA DEL SOL S.L."));
        EXPECT_TRUE(dlg.edtDescripcion->isReadOnly());
        EXPECT_TRUE(dlg.edtDireccion->isReadOnly());
        EXPECT_FALSE(dlg.CBTipo->isEnabled());
        EXPECT_FALSE(dlg.btnAnadir->isEnabled());
        EXPECT_FALSE(dlg.btnAceptar->isVisible());
        EXPECT_FALSE(dlg.btnCancelar->isVisible());
        // Titled as what it is, not "EDITAR", on a laptop's screen whole,
        // and left with Escape.
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Ficha Categoria"));
        // The available area leaves out task bars, and the frame includes the title bar, so this
        // checks the space the window really takes.
        const QRect screen = dlg.screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(dlg.frameGeometry()))
            << dlg.frameGeometry().width() << "x" << dlg.frameGeometry().height();
        QTest::keyClick(&dlg, Qt::Key_Escape);
        EXPECT_FALSE(dlg.isVisible());
    }
}

} // namespace
} // namespace qorv::test
