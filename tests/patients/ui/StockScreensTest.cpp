// The patient's stock offscreen on the real schema, with the real picker
// and stock dialogs: a GS1 pack scanned in from the treatment screen shows
// its stock row and the line's summary; the row edited and deleted from
// the stock panel; a generic taken in through the homogeneous replacement
// dialog; and the patient stock dialog a load screen opens. With
// QORV_SCREENSHOTS set to a folder the screens are saved there.
#include "app/ui/MainWindow.h"
#include "app/ui/QorvScreen.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "catalogue/ui/CatalogueScreens.h"
#include "catalogue/ui/CatalogueUi.h"
#include "catalogue/ui/DlgInventario.h"
#include "catalogue/ui/DlgMedicamento.h"
#include "labels/ui/LabelScreens.h"
#include "patients/ui/DlgMediTGHomogeneo.h"
#include "patients/ui/DrugInfoCalls.h"
#include "patients/ui/FormPacienteTratamiento.h"
#include "patients/ui/PatientScreens.h"
#include "rules/DrugInformation.h"
#include "settings/Preferences.h"
#include "support/ModalHooks.h"
#include "support/TestDates.h"
#include "support/data/DataFixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace qorv::test {
namespace {

// A pack's expiry, years after today.
const QDate kCad = expiryInYears();

// The GS1 pack of the generic (national code 6543214), lot and expiry.
QString gs1Pack(const QString& lot)
{
    // GS1 element string: 01 with the 14-digit GTIN 08470006543214, whose last seven digits are
    // the national code; 17 with the expiry as yyMMdd; 10 with the lot. A lot has no fixed length,
    // so the 0x1D separator ends it.
    return QStringLiteral("0108470006543214") + QStringLiteral("17") + kCad.toString(QStringLiteral("yyMMdd"))
        + QStringLiteral("10") + lot + QChar(0x1D);
}

// Every test starts from the same state: two medicines, one patient selected and a profile 1 user
// logged in, with the main window shown and no treatment line. Tests add their lines with line()
// and arm a modal hook before the click or open that brings up a dialog.
class StockScreensTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // Language and preferences come before any screen is built; the tests then change single
        // fields of the global Preferences, and TearDown frees it, so no change reaches the next
        // test.
        CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        Preferences->ofNombre = QStringLiteral("Farmacia del Sol");
        Preferences->Pais = QStringLiteral("0");
        Preferences->iGestionarInventario = true;
        addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        // Both medicines carry the same IdMedAgru, G1. The replacement test depends on that
        // pairing: it scans this one into a line of the other.
        addMedication(6543214, QStringLiteral("ENALAPRIL CINFA"), QStringLiteral("20 MG 28 COMP EFG"),
                      {{QStringLiteral("SPD"), 1},
                       {QStringLiteral("Definido"), 1},
                       {QStringLiteral("Unidades"), 28},
                       {QStringLiteral("IdMedAgru"), QStringLiteral("G1")}});
        // The code here has six digits, without the seventh that a pack carries; the six-digit
        // catalogue test is built on this difference.
        addMedication(712345, QStringLiteral("ENALAPRIL NORMON"), QStringLiteral("20 MG 28 COMP"),
                      {{QStringLiteral("SPD"), 1},
                       {QStringLiteral("Definido"), 1},
                       {QStringLiteral("Unidades"), 28},
                       {QStringLiteral("IdMedAgru"), QStringLiteral("G1")}});
        ana = addPatient(QStringLiteral("ANA LOPEZ RUIZ"),
                         {{QStringLiteral("refPaciente"), QStringLiteral("R100")},
                          {QStringLiteral("FechaAlta"), QDate(2023, 1, 9)}});
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        registerLabelScreens(screens);
        registerPatientScreens(screens);
        registerCatalogueScreens(screens);
        screens.setDataModule(dm.get());
        // The window takes the address of screens, and screens is then given the window, so the
        // registrations and the data module are in place before it is constructed.
        window = std::make_unique<TFCargasFichero>(nullptr, &screens);
        screens.setMainWindow(window.get());
        window->show();
        QApplication::setActiveWindow(window.get());
        flushEvents();
        // ShowFormPacienteTratamiento takes no patient, so the treatment screen works on the one
        // selected here.
        ASSERT_TRUE(dm->Paciente_SelByID(QString::number(ana)));
    }
    void TearDown() override
    {
        // The window goes first, while the preferences and the data module its screens were opened
        // on still exist.
        window.reset();
        FreePreferences();
        DataModuleTest::TearDown();
    }
    // Adds a treatment line of the patient for a medicine and returns its SPD id, which spd()
    // takes to read the line back. Cantidad starts at 0, so whatever quantity a test later finds
    // on the line came from the packs it took in.
    int line(int med)
    {
        return int(insert(QStringLiteral("SPD"),
                          {{QStringLiteral("idPaciente"), ana},
                           {QStringLiteral("idMedicamento"), med},
                           {QStringLiteral("Inicio"), QDate::currentDate().addDays(-10)},
                           {QStringLiteral("Dosis"), QStringLiteral("1-0-1-0:D:D:1")},
                           {QStringLiteral("DosisS1"), QStringLiteral("1-0-1-0:D:D:1")},
                           {QStringLiteral("IactTrat"), 1},
                           {QStringLiteral("Cantidad"), 0}}));
    }
    // The picker takes the scan from the machine, then ACEPTAR.
    void scanInPicker(const QString& code)
    {
        // The code is captured by value: this method returns as soon as the hook is armed, and the
        // lambda runs later, when the caller's click has opened the picker.
        whenModal([code](QWidget* w) {
            auto* dlg = qobject_cast<TDlgMedicamento*>(w);
            ASSERT_NE(dlg, nullptr) << w->metaObject()->className();
            deliverMachineBarcode(code);
            dlg->btnAceptar->click();
        });
    }
    // Reads the line afresh from the database at each call, so it shows what was stored and not
    // what a grid displays. The row must exist, since front() is taken without a check.
    QVariantMap spd(int id)
    {
        return dm->rows(QStringLiteral("SELECT * FROM SPD WHERE id = :i"), {{QStringLiteral("i"), id}}).front();
    }
    void shot(QWidget* w, const char* name)
    {
        // Unset and empty are treated alike: no picture is taken. Otherwise pending events are run
        // first, so that the grab shows the widget after its last layout and update.
        const QByteArray dir = qgetenv("QORV_SCREENSHOTS");
        if (dir.isEmpty())
            return;
        flushEvents();
        w->grab().save(QDir(QString::fromUtf8(dir)).filePath(QLatin1String(name)));
    }

    // Declared before window, so it would be destroyed after it; the window holds a pointer to it.
    ScreenOpeners screens;
    std::unique_ptr<TFCargasFichero> window;
    int ana = 0;
};

// The drug-information service switched on, with nothing to say.
class QuietDrugInfo : public DrugInteractionService {
public:
    // Answers yes, as disponible() does, so callers see a service that is on and reachable, and
    // the empty lists below mean nothing found.
    bool habilitado() const override { return true; }
    QList<Message> mensajes(const QString&) override { return {}; }
    bool disponible() const override { return true; }
    QList<Interaccion> interacciones(const QStringList&) override { return {}; }
    QList<InteraccionInfo> interaccionInfo(const QStringList&) override { return {}; }
};

// With the drug-information service on, the screen carries its provider's
// notice; "Analizar el tratamiento" is offered only while the analysis does
// not run by itself (IValTrataAuto 1).
TEST_F(StockScreensTest, TheAnalysisIsOfferedOnlyWhenItDoesNotRunByItselfAndTheProvidersNoticeShows)
{
    // Must stay declared before reset: locals are destroyed in reverse order, so the reset runs
    // while this object still exists.
    QuietDrugInfo service;
    setProgramDrugInfo(&service);
    // An analysis still asking the service when the test ends would ask one
    // that is gone: the service goes only once none runs.
    DrugInfoServiceReset reset;
    Preferences->Bot_activo = 1;
    line(6543214);
    // The screen is opened anew in each pass, after the preference is set. With 1 the action must
    // be hidden, with 0 it must be visible.
    for (const int automatic : {1, 0}) {
        SCOPED_TRACE(automatic);
        Preferences->IValTrataAuto = automatic;
        TFormPacienteTratamiento* screen = ShowFormPacienteTratamiento();
        ASSERT_NE(screen, nullptr);
        flushEvents();
        auto* analizar = screen->findChild<QAction*>(QStringLiteral("Analizareltratamiento1"));
        ASSERT_NE(analizar, nullptr);
        EXPECT_EQ(analizar->isVisible(), automatic != 1);
        EXPECT_EQ(screen->CopyR->text(), TextoAvisoProveedorMedicamentos());
        EXPECT_TRUE(screen->CopyR->isVisible());
        // Both passes save under the same name, so the picture that remains is from the second
        // one, where the action is on offer.
        shot(screen, "patient-treatment-drug-info.png");
    }
    // Switched off: no notice.
    Preferences->Bot_activo = 0;
    TFormPacienteTratamiento* screen = ShowFormPacienteTratamiento();
    flushEvents();
    EXPECT_TRUE(screen->CopyR->text().isEmpty());
}

TEST_F(StockScreensTest, AScannedPackShowsItsRowAndTheLineSummaryAndTheRowIsEditedAndDeleted)
{
    const int l = line(6543214);
    TFormPacienteTratamiento* screen = ShowFormPacienteTratamiento();
    ASSERT_NE(screen, nullptr);
    flushEvents();
    EXPECT_TRUE(screen->PInventario->isVisible());
    EXPECT_EQ(screen->DBGInventario->rowCount(), 0);

    // INTRODUCIR MEDICAMENTO, a GS1 pack scanned at the machine.
    scanInPicker(gs1Pack(QStringLiteral("LOTE42")));
    // The picker hook is already armed when this click opens the dialog; the intake is then
    // checked in the stock panel, in the treatment grid and in the SPD row.
    screen->Medicamento->click();
    flushEvents();
    ASSERT_EQ(screen->DBGInventario->rowCount(), 1);
    EXPECT_EQ(screen->DBGInventario->item(0, 0)->text(), QStringLiteral("6543214"));
    EXPECT_EQ(screen->DBGInventario->item(0, 2)->text(), QStringLiteral("LOTE42"));
    EXPECT_EQ(screen->DBGInventario->item(0, 3)->text(), dayText(kCad));
    // One pack brings the 28 Unidades of its catalogue entry, shown with a decimal comma and two
    // decimals.
    EXPECT_EQ(screen->DBGInventario->item(0, 4)->text(), QStringLiteral("28,00"));
    ASSERT_EQ(screen->DBGTratamiento->rowCount(), 1);
    // Column 6 of the treatment grid is the line's own total: it follows each change to the stock
    // rows, 28,00 now, 20,50 after the edit and 0,00 after the deletion.
    EXPECT_EQ(screen->DBGTratamiento->item(0, 6)->text(), QStringLiteral("28,00"));
    EXPECT_EQ(spd(l).value(QStringLiteral("Lote")).toString(), QStringLiteral("LOTE42"));
    shot(window.get(), "treatment-stock.png");

    // MODIFICAR: the stock row dialog, 20 units and a new lot.
    whenModal([](QWidget* w) {
        auto* dlg = qobject_cast<TDlgInventario*>(w);
        ASSERT_NE(dlg, nullptr) << w->metaObject()->className();
        // The box shows only the month while the table holds a full day. Accepting without
        // touching it must therefore not rewrite the date, which is checked against the stored row
        // below.
        EXPECT_EQ(dlg->edtCaducidad->text(), monthText(kCad));
        EXPECT_EQ(dlg->LIdMedicamento->text(), QStringLiteral("6543214 - ENALAPRIL CINFA 20 MG 28 COMP EFG"));
        // A fraction typed with a decimal comma: 20,5 must come back as 20,50 both in the stock
        // row and in the line's total.
        dlg->edtCantidad->setText(QStringLiteral("20,5"));
        dlg->edtLote->setText(QStringLiteral("LOTE43"));
        dlg->btnAceptar->click();
    });
    screen->InventarioModificar->click();
    flushEvents();
    EXPECT_EQ(screen->DBGInventario->item(0, 4)->text(), QStringLiteral("20,50"));
    EXPECT_EQ(screen->DBGInventario->item(0, 2)->text(), QStringLiteral("LOTE43"));
    EXPECT_EQ(screen->DBGTratamiento->item(0, 6)->text(), QStringLiteral("20,50"));
    const QVariantMap inv = dm->rows(QStringLiteral("SELECT * FROM Inventario")).front();
    // The expiry box was left as it opened: the stored day stays.
    EXPECT_EQ(dbToDate(inv.value(QStringLiteral("Caducidad"))), kCad);
    // The leading space belongs to the stored action text; without it the comparison would match
    // no row. Exactly one entry is expected for the one edit.
    EXPECT_EQ(
        dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria WHERE Accion = ' MOD. INVENTARIO'")).toInt(),
        1);

    // BORRAR, confirmed.
    whenModal([](QWidget* w) {
        // The confirmation is recognised by the object name of its accept button, not by a dialog
        // class.
        auto* yes = w->findChild<QPushButton*>(QStringLiteral("lblAceptar"));
        ASSERT_NE(yes, nullptr) << w->metaObject()->className();
        yes->click();
    });
    screen->InventarioBorrar->click();
    flushEvents();
    EXPECT_EQ(screen->DBGInventario->rowCount(), 0);
    EXPECT_EQ(count(QStringLiteral("Inventario")), 0);
    EXPECT_EQ(screen->DBGTratamiento->item(0, 6)->text(), QStringLiteral("0,00"));
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM LOPD_Auditoria WHERE Accion = ' BORR. INVENTARIO'"))
                  .toInt(),
              1);
}

// The stock of a patient who keeps many packs, the last one MODIFICAR'd:
// the row edited stays chosen and in sight, its lines whole.
TEST_F(StockScreensTest, TheStockRowEditedStaysInSight)
{
    line(6543214);
    // Twelve packs, L00 to L11, the number padded to two digits. They are written straight to the
    // table, without the picker, to give the panel more rows to scroll.
    for (int i = 0; i < 12; ++i)
        insert(QStringLiteral("Inventario"),
               {{QStringLiteral("idPaciente"), ana},
                {QStringLiteral("idMedicamento"), 6543214},
                {QStringLiteral("IdMedicamentoReal"), 6543214},
                {QStringLiteral("Lote"), QStringLiteral("L%1").arg(i, 2, 10, QLatin1Char('0'))},
                {QStringLiteral("Caducidad"), kCad},
                {QStringLiteral("CantidadRestante"), 28.0}});
    TFormPacienteTratamiento* screen = ShowFormPacienteTratamiento();
    ASSERT_NE(screen, nullptr);
    flushEvents();
    QTableView* stock = screen->DBGInventario;
    ASSERT_EQ(stock->model()->rowCount(), 12);
    const int last = stock->model()->rowCount() - 1;
    // The lot is read from the grid instead of being taken as L11, so the test does not depend on
    // the order in which the panel lists the packs.
    const QString lot = stock->model()->index(last, 2).data().toString();
    // MODIFICAR works on the selected row, so the last one is chosen before the click.
    stock->selectRow(last);
    flushEvents();
    whenModal([](QWidget* w) {
        auto* dlg = qobject_cast<TDlgInventario*>(w);
        ASSERT_NE(dlg, nullptr) << w->metaObject()->className();
        dlg->edtCantidad->setText(QStringLiteral("20"));
        dlg->btnAceptar->click();
    });
    screen->InventarioModificar->click();
    flushEvents();
    // The index is fetched again after the edit, because the panel may have been refilled and the
    // row moved. The lot then tells whether the current row is still the edited pack.
    const QModelIndex current = stock->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(stock->model()->index(current.row(), 2).data().toString(), lot);
    EXPECT_EQ(stock->model()->index(current.row(), 4).data().toString(), QStringLiteral("20,00"));
    // visualRect is in viewport coordinates, so containment fails when the row is scrolled out and
    // also when its top or bottom edge is cut off.
    const QRect shown = stock->visualRect(stock->model()->index(current.row(), 0));
    EXPECT_TRUE(stock->viewport()->rect().contains(shown)) << shown.y() << " in " << stock->viewport()->height();
}

TEST_F(StockScreensTest, AGenericScannedInGoesUnderTheTreatmentsMedicationThroughTheReplacementDialog)
{
    const int l = line(712345);
    TFormPacienteTratamiento* screen = ShowFormPacienteTratamiento();
    ASSERT_NE(screen, nullptr);
    flushEvents();
    scanInPicker(gs1Pack(QStringLiteral("G7")));
    // After the picker: the replacement dialog, action 0.
    bool seen = false;
    // Both hooks are armed before the click. This one is tied to the replacement dialog's type, so
    // the picker, which comes first, is left to the other hook.
    whenModalOf<TDlgMediTGHomogeneo>([&seen](TDlgMediTGHomogeneo* dlg) {
        seen = true;
        EXPECT_EQ(dlg->IdMedicamentoTra->text(), QStringLiteral("712345"));
        EXPECT_EQ(dlg->IdMedicamentoInt->text(), QStringLiteral("6543214"));
        dlg->LAccion->setCurrentRow(0);
        dlg->Label14->click();
    });
    screen->Medicamento->click();
    // The replacement dialog need not have been handled by the time the click returns, so the test
    // waits for it before reading the database.
    EXPECT_TRUE(waitFor([&] { return seen; }));
    const auto rows = dm->rows(QStringLiteral("SELECT * FROM Inventario"));
    ASSERT_EQ(rows.size(), 1u);
    // The row keeps two codes: idMedicamento is the treatment's medicine, to whose line the stock
    // belongs, and IdMedicamentoReal is the pack actually handed over.
    EXPECT_EQ(rows[0].value(QStringLiteral("idMedicamento")).toInt(), 712345);
    EXPECT_EQ(rows[0].value(QStringLiteral("IdMedicamentoReal")).toInt(), 6543214);
    // The panel shows what was dispensed; the line carries the stock.
    ASSERT_EQ(screen->DBGInventario->rowCount(), 1);
    EXPECT_EQ(screen->DBGInventario->item(0, 0)->text(), QStringLiteral("6543214"));
    // The generic's 28 units are credited to the line of 712345.
    EXPECT_EQ(spd(l).value(QStringLiteral("Cantidad")).toDouble(), 28);
}

// In Spain and Portugal a pack names its medicine by the seven-digit national
// code, a catalogue typed by hand by its six digits: INTRODUCIR MEDICAMENTO
// takes the pack, scanned or typed, as the catalogue's medicine, into the
// stock of its line, making no other medicine and no other line.
TEST_F(StockScreensTest, APackOfASixDigitCatalogueMedicineGoesIntoItsStockScannedOrTyped)
{
    const int l = line(712345);
    // All the codes mean 712345: the last seven digits of EAN-13 8470007123453 are 7123453, which
    // is the six-digit code 712345 followed by its check digit 3.
    struct Case {
        const char* pais;
        const char* how;
        QString code;
        bool scanned;
    } const cases[] = {
        {"0", "EAN-13 scanned", QStringLiteral("8470007123453"), true},
        {"0", "national code typed", QStringLiteral("7123453"), false},
        {"1", "national code typed", QStringLiteral("7123453"), false},
        {"1", "EAN-13 scanned", QStringLiteral("8470007123453"), true},
    };
    // The count before any intake; it must not change in any pass, or a pack would have been
    // entered as a new medicine.
    const int medicines = count(QStringLiteral("Medicamento"));
    // The passes share one database, so their packs add up: after pass n there are n stock rows,
    // and still a single treatment line.
    int taken = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pais) + " " + c.how);
        Preferences->Pais = QLatin1String(c.pais);
        TFormPacienteTratamiento* screen = ShowFormPacienteTratamiento();
        ASSERT_NE(screen, nullptr);
        flushEvents();
        QString refusal;
        whenModal([&](QWidget* w) {
            auto* dlg = qobject_cast<TDlgMedicamento*>(w);
            ASSERT_NE(dlg, nullptr) << w->metaObject()->className();
            if (c.scanned)
                deliverMachineBarcode(c.code);
            else
                dlg->edtCodigo->setText(c.code);
            // Neither an EAN-13 nor a national code carries lot or expiry, so both are typed in
            // every case. The lots run from L1 to L4, which keeps the packs distinct.
            dlg->edtLote->setText(QStringLiteral("L%1").arg(taken + 1));
            dlg->edtCaducidad->setText(dayText(kCad));
            // A refusal is read and closed, and the picker left.
            QPointer<QTimer> refused = whenModal([&refusal](QWidget* e) {
                if (auto* t = e->findChild<QLabel*>(QStringLiteral("Text")))
                    refusal = t->text();
                e->close();
            });
            // A refusal would open its message inside this click, so the hook that reads and
            // closes it has to be armed beforehand.
            dlg->btnAceptar->click();
            // With no refusal the hook is still waiting and could close some later dialog, so it
            // is removed here. If it has already gone, the QPointer is null and the delete does
            // nothing.
            delete refused.data();
            // A refused picker stays open; it is rejected so that the click on INTRODUCIR
            // MEDICAMENTO can return and the checks can report the failure.
            if (dlg->isVisible())
                dlg->reject();
        });
        screen->Medicamento->click();
        flushEvents();
        EXPECT_EQ(refusal, QString());
        ++taken;
        EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Inventario WHERE idMedicamento = 712345 "
                                                "AND IdMedicamentoReal = 712345"))
                      .toInt(),
                  taken);
        EXPECT_EQ(count(QStringLiteral("Inventario")), taken);
        EXPECT_EQ(count(QStringLiteral("Medicamento")), medicines);
        EXPECT_EQ(count(QStringLiteral("SPD")), 1);
    }
    // Four packs of 28 units make 112 on the one line.
    EXPECT_EQ(spd(l).value(QStringLiteral("Cantidad")).toDouble(), 28.0 * taken);
}

// README step 7 in the United Kingdom, where no stock is kept and the
// medication editor stores no units per box: INTRODUCIR MEDICAMENTO takes
// the pack in, scanned (its DataMatrix fills LOTE and CADUCIDAD) or typed
// (the lot typed is kept, also where none is asked for), without asking for
// units; the pack's lot and expiry go to the line its blisters are filled
// from, and the next pack taken in replaces the record of the one before.
TEST_F(StockScreensTest, AUnitedKingdomPackIsTakenInWithItsLotWhereNoStockIsKept)
{
    Preferences->Pais = QStringLiteral("3");
    Preferences->iGestionarInventario = false;
    // Unidades is 0, as for a medicine without units per box. The intake must go through without a
    // question about units, which the refusal hook would otherwise catch.
    addMedication(4200, QStringLiteral("AMLODIPINE"), QStringLiteral("5MG 28 TABLETS"),
                  {{QStringLiteral("SPD"), 1}, {QStringLiteral("Definido"), 1}, {QStringLiteral("Unidades"), 0}});
    // The pack is stored by its 13-digit code 5000000000029, while the scan carries it as the
    // 14-digit GTIN 05000000000029, with a leading zero.
    insert(QStringLiteral("MediCodbar"),
           {{QStringLiteral("idMedicamento"), 4200}, {QStringLiteral("gtin"), QStringLiteral("5000000000029")}});
    const int l = line(4200);
    const QDate cad = expiryInYears();
    struct Case {
        const char* how;
        int iDatMedOb;
        bool scanned;
        QString lot;
    } const cases[] = {
        {"DataMatrix scanned", 1, true, QStringLiteral("AM2601")},
        {"code and lot typed, lot not asked for", 0, false, QStringLiteral("AM2602")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Preferences->iDatMedOb = c.iDatMedOb;
        TFormPacienteTratamiento* screen = ShowFormPacienteTratamiento();
        ASSERT_NE(screen, nullptr);
        flushEvents();
        QString refusal, lotShown, expiryShown;
        whenModal([&](QWidget* w) {
            auto* dlg = qobject_cast<TDlgMedicamento*>(w);
            ASSERT_NE(dlg, nullptr) << w->metaObject()->className();
            if (c.scanned) {
                // The serial number, 21, follows the lot, so the 0x1D between them is needed:
                // without it, 21SN77 would be read as part of the lot. Being last, the serial
                // needs no separator.
                deliverMachineBarcode(QStringLiteral("0105000000000029") + QStringLiteral("17")
                                      + cad.toString(QStringLiteral("yyMMdd")) + QStringLiteral("10") + c.lot
                                      + QChar(0x1D) + QStringLiteral("21SN77"));
            } else {
                dlg->edtCodigo->setText(QStringLiteral("4200"));
                dlg->edtLote->setText(c.lot);
                dlg->edtCaducidad->setText(dayText(cad));
            }
            // Read before ACEPTAR, while the picker is still open. In the scanned case nothing was
            // typed, so these texts can only come from the DataMatrix.
            lotShown = dlg->edtLote->text();
            expiryShown = dlg->edtCaducidad->text();
            QPointer<QTimer> refused = whenModal([&refusal](QWidget* e) {
                if (auto* t = e->findChild<QLabel*>(QStringLiteral("Text")))
                    refusal = t->text();
                e->close();
            });
            dlg->btnAceptar->click();
            delete refused.data();
            if (dlg->isVisible())
                dlg->reject();
        });
        screen->Medicamento->click();
        flushEvents();
        EXPECT_EQ(refusal, QString());
        EXPECT_EQ(lotShown, c.lot);
        EXPECT_EQ(expiryShown, dayText(cad));
        const auto rows = dm->rows(QStringLiteral("SELECT * FROM Inventario"));
        // Still one row after the second pass: AM2602 has taken the place of AM2601 instead of
        // being added beside it, unlike the packs in the six-digit test.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].value(QStringLiteral("idMedicamento")).toInt(), 4200);
        EXPECT_EQ(rows[0].value(QStringLiteral("Lote")).toString(), c.lot);
        // Only the year of the stored expiry is checked here; the full day was compared in the
        // picker's box.
        EXPECT_EQ(dbToDate(rows[0].value(QStringLiteral("Caducidad"))).year(), cad.year());
        // No units are counted, so the record carries lot and expiry with a remaining quantity of
        // 0.
        EXPECT_EQ(rows[0].value(QStringLiteral("CantidadRestante")).toDouble(), 0.0);
        EXPECT_EQ(spd(l).value(QStringLiteral("Lote")).toString(), c.lot);
    }
}

// One timer drives the whole dialogue: each tick looks at the modal window on top and, if it is
// the one expected at the current step, acts on it once. The step, not the window alone, decides
// the action, because the stock list comes back to the top several times.
TEST_F(StockScreensTest, ThePatientStockDialogAddsAndDeletesWithTheLineSummary)
{
    const int l = line(6543214);
    // Opened as a load screen opens it, by name. The clicks are queued: a
    // timer does not fire again while its own handler runs a dialog.
    auto* timer = newModalHook();
    // 0: the list opens and Nuevo_ is clicked. 1: the picker takes the scan. 2: the list shows one
    // row and Borrar_ is clicked. 3: the confirmation is accepted. 4: the list is empty again and
    // Aceptar closes it.
    int step = 0;
    QObject::connect(timer, &QTimer::timeout, [&step, timer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* list = qobject_cast<TDlgPacienteMedicamentoInventario*>(modal)) {
            if (step == 0) {
                // The step moves on before the click is queued, so a tick that comes in between
                // does not queue a second one.
                step = 1;
                EXPECT_EQ(list->windowTitle(), QStringLiteral("MODIFICAR INVENTARIO MEDICAMENTO"));
                EXPECT_FALSE(list->Modificar_->isEnabled()) << "no row to change yet";
                EXPECT_FALSE(list->Borrar_->isEnabled());
                // Posted to the event loop so that this handler returns first; a direct click
                // would run the picker inside it and the timer could not fire to serve the picker.
                QTimer::singleShot(0, list->Nuevo_, &QPushButton::click);
            } else if (step == 2) {
                // The list shows the pack once the intake has finished.
                if (list->DBGridInventario->rowCount() != 1)
                    return;
                step = 3;
                EXPECT_TRUE(list->Modificar_->isEnabled());
                QTimer::singleShot(0, list->Borrar_, &QPushButton::click);
            } else if (step == 4) {
                // The list may not have been refilled yet. Returning without changing the step
                // makes the next tick, 10 ms later, look again.
                if (list->DBGridInventario->rowCount() != 0)
                    return;
                EXPECT_FALSE(list->Borrar_->isEnabled());
                // Stopped before the last click, so no further tick can queue another Aceptar.
                timer->stop();
                QTimer::singleShot(0, list->Aceptar, &QPushButton::click);
            }
        } else if (auto* picker = qobject_cast<TDlgMedicamento*>(modal); picker && step == 1) {
            step = 2;
            deliverMachineBarcode(gs1Pack(QStringLiteral("P1")));
            QTimer::singleShot(0, picker->btnAceptar, &QPushButton::click);
        } else if (auto* yes = modal->findChild<QPushButton*>(QStringLiteral("lblAceptar")); yes && step == 3) {
            step = 4;
            QTimer::singleShot(0, yes, &QPushButton::click);
        }
    });
    timer->start(10);
    QVariantMap result;
    ScreenContext c = screens.context();
    // The result goes out through a pointer to the local map, which must therefore outlive the
    // open call. The checks below read it as soon as that call returns.
    c.arguments = {{QStringLiteral("idPaciente"), ana},
                   {QStringLiteral("idMedicamento"), 6543214},
                   {QStringLiteral("createTreatment"), true},
                   {QStringLiteral("result"), QVariant::fromValue(&result)}};
    screens.open(screenname::PatientStock, c);
    timer->deleteLater();
    // Step 4 is set when the confirmation is found, before its button is clicked, so the deletion
    // itself is proved by the empty table below.
    EXPECT_EQ(step, 4);
    EXPECT_TRUE(result.value(QStringLiteral("accepted")).toBool());
    EXPECT_EQ(count(QStringLiteral("Inventario")), 0);
    // 28 units in, 28 out: the line is back at 0.
    EXPECT_EQ(spd(l).value(QStringLiteral("Cantidad")).toDouble(), 0);
}

// A spent pack's row keeps a quantity of zero; a negative one is refused.
TEST_F(StockScreensTest, TheRowDialogTakesZeroAndRefusesANegativeQuantity)
{
    // Same dialog, two outcomes: 0 is accepted without a message and returned; -1 brings up the
    // message, leaves the dialog open and ends as not accepted once it is rejected.
    for (const char* typed : {"0", "-1"}) {
        SCOPED_TRACE(typed);
        const bool zero = QLatin1String(typed) == QLatin1String("0");
        QVariantMap result;
        QString said;
        whenModal([&](QWidget* w) {
            auto* dlg = qobject_cast<TDlgInventario*>(w);
            ASSERT_NE(dlg, nullptr) << w->metaObject()->className();
            dlg->edtCantidad->setText(QLatin1String(typed));
            dlg->edtLote->setText(QStringLiteral("L5"));
            dlg->edtCaducidad->setText(monthText(expiryInYears(4)));
            // Armed inside the outer hook, because the message, if it comes, opens over the row
            // dialog during the ACEPTAR click.
            QPointer<QTimer> hook = whenModal([&said](QWidget* m) {
                if (auto* l = m->findChild<QLabel*>(QStringLiteral("Text")))
                    said = l->text();
                m->close();
            });
            dlg->btnAceptar->click();
            flushEvents();
            delete hook.data(); // no message came
            if (dlg->isVisible())
                dlg->reject();
        });
        ScreenContext c = screens.context();
        c.arguments = {{QStringLiteral("idMedicamento"), QStringLiteral("6543214")},
                       {QStringLiteral("idPaciente"), ana},
                       {QStringLiteral("cantidad"), 28},
                       {QStringLiteral("result"), QVariant::fromValue(&result)}};
        screens.open(screenname::StockRow, c);
        EXPECT_EQ(result.value(QStringLiteral("accepted")).toBool(), zero);
        if (zero) {
            EXPECT_TRUE(said.isEmpty()) << said.toStdString();
            EXPECT_EQ(result.value(QStringLiteral("cantidad")).toDouble(), 0);
        } else
            EXPECT_EQ(said, QStringLiteral("EL DATO A INTRODUCIR DEBE SER NUMERICO MAYOR QUE CERO"));
    }
}

TEST_F(StockScreensTest, ClosingTheRowDialogKeepsValidDataAndProfileTwoOnlyLooks)
{
    // The window's close button runs ACEPTAR first.
    QVariantMap result;
    whenModal([](QWidget* w) {
        auto* dlg = qobject_cast<TDlgInventario*>(w);
        ASSERT_NE(dlg, nullptr) << w->metaObject()->className();
        dlg->edtCantidad->setText(QStringLiteral("5"));
        dlg->edtLote->setText(QStringLiteral("L5"));
        dlg->edtCaducidad->setText(monthText(expiryInYears(4)));
        // Valid data and then the close button: the result must come back accepted, with the
        // quantity 5 in place of the 28 it was opened with.
        dlg->close();
    });
    ScreenContext c = screens.context();
    c.arguments = {{QStringLiteral("idMedicamento"), QStringLiteral("6543214")},
                   {QStringLiteral("idPaciente"), ana},
                   {QStringLiteral("cantidad"), 28},
                   {QStringLiteral("result"), QVariant::fromValue(&result)}};
    screens.open(screenname::StockRow, c);
    EXPECT_TRUE(result.value(QStringLiteral("accepted")).toBool());
    EXPECT_EQ(result.value(QStringLiteral("cantidad")).toDouble(), 5);
    // Only a month was typed, yet the whole date is compared, so the day the dialog gives to a
    // bare month has to be the day expiryInYears uses.
    EXPECT_EQ(result.value(QStringLiteral("caducidad")).toDate(), expiryInYears(4));

    // Profile 2: the stock dialog shows the rows and no action; the
    // treatment screen's panel is disabled; a line opened from the
    // new-treatment dialog is refused with the warning.
    addUser(QStringLiteral("AUXILIAR"), QStringLiteral("aux"), 2);
    // The login replaces the profile 1 user from SetUp. The screens below are opened after it, so
    // that they are built for profile 2.
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("aux"), QString()));
    const int l = line(6543214);
    whenModal([](QWidget* w) {
        auto* list = qobject_cast<TDlgPacienteMedicamentoInventario*>(w);
        ASSERT_NE(list, nullptr) << w->metaObject()->className();
        // Checked while the list is on screen: isVisible is false for every child of a hidden
        // dialog, so after closing these checks would prove nothing.
        EXPECT_FALSE(list->Nuevo_->isVisible());
        EXPECT_FALSE(list->Modificar_->isVisible());
        EXPECT_FALSE(list->Borrar_->isVisible());
        EXPECT_TRUE(list->Aceptar->isVisible());
        list->Aceptar->click();
    });
    // The arguments are replaced as a whole, so neither the result pointer nor createTreatment is
    // passed this time.
    c.arguments = {{QStringLiteral("idPaciente"), ana}, {QStringLiteral("idMedicamento"), 6543214}};
    screens.open(screenname::PatientStock, c);
    TFormPacienteTratamiento* screen = ShowFormPacienteTratamiento();
    ASSERT_NE(screen, nullptr);
    flushEvents();
    EXPECT_FALSE(screen->PInventario->isEnabled());
    EXPECT_FALSE(screen->Medicamento->isEnabled());
    QString warning;
    whenModal([&warning](QWidget* w) {
        if (auto* t = w->findChild<QLabel*>(QStringLiteral("Text")))
            warning = t->text();
        // The text is read before the button is clicked, as the click may dismiss the dialog.
        // Without an accept button the dialog is closed instead, so the test does not hang on it.
        if (auto* b = w->findChild<QPushButton*>(QStringLiteral("lblAceptar")))
            b->click();
        else
            w->close();
    });
    AbrirTratamiento(l, ana, true);
    flushEvents();
    EXPECT_EQ(warning, QStringLiteral("NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO"));
}

} // namespace
} // namespace qorv::test
