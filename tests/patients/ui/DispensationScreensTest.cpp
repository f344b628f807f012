// The import of dispensations offscreen on the real schema: "IMPORTAR"
// with fake sources runs off the screen's thread and opens the
// reconciliation, whose "EJECUTAR" settles the group; "VER " lists the
// imports in their colours; the excipient list drills down to the
// medications that carry one. With QORV_SCREENSHOTS set to a folder the
// screens are saved there.
#include "app/ui/CaptionCheck.h"
#include "base/db/Database.h"
#include "base/net/BackgroundCall.h"
#include "data/MemTable.h"
#include "patients/DispensationImport.h"
#include "patients/ui/DispensationImportUi.h"
#include "patients/ui/DlgTratamientoEditar.h"
#include "settings/Preferences.h"
#include "support/ModalHooks.h"
#include "support/data/DataFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace qorv::test {
namespace {

// The next modal window that is not a progress bar.
void onNextModal(std::function<void(QWidget*)> action)
{
    // The import shows a progress dialog of its own, which would otherwise take the action meant
    // for the reconciliation. inherits() goes by class name and covers subclasses too.
    whenModalFits(
        QStringLiteral("a modal window other than a progress dialog"),
        [](QWidget* w) { return !w->inherits("QProgressDialog"); }, std::move(action));
}

void screenshot(QWidget* w, const char* name)
{
    // Without the variable this does nothing, so the tests can call it freely.
    const QByteArray dir = qgetenv("QORV_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    flushEvents();
    w->grab().save(QDir(QString::fromUtf8(dir)).filePath(QLatin1String(name)));
}

// Lines as the wholesaler gives them.
class ScreenSources : public DispensationSources {
public:
    // The keys have to match the field names given in defineLines.
    std::vector<QVariantMap> rows;
    void defineLines(MemTable& l) override
    {
        // The fields are described afresh and the data set is created last, once all of them are
        // known.
        l.clearFields();
        for (const char* f :
             {"Nombre", "DNI", "RefPaciente", "codArticulo", "IdMedicamentoInt", "nomArticulo", "Lote", "Nserie"})
            l.addField(QLatin1String(f), FieldType::WideText, 200);
        for (const char* f : {"iDPaciente", "IdMedicamento", "iUnidades", "IProces"})
            l.addField(QLatin1String(f), FieldType::Integer);
        l.addField(QStringLiteral("Fcaducidad"), FieldType::Date);
        l.addField(QStringLiteral("FVenta"), FieldType::DateTime);
        l.addField(QStringLiteral("ITrata"), FieldType::Boolean);
        l.addField(QStringLiteral("ITransfer"), FieldType::Boolean);
        l.createDataSet();
    }
    bool wholesalerOn() const override { return true; }
    bool pointOfSaleOn() const override { return false; }
    bool dayFirstPeriods() const override { return false; }
    void runInterfaceProgram() override {}
    void wholesalerLines(int, const QString&, const QString&, MemTable& l, const QString&) override
    {
        // Emptied first, so that a second call on the same table does not double the lines. The
        // patient and period arguments are ignored: every row is given whatever is asked.
        l.emptyDataSet();
        for (const QVariantMap& r : rows)
            l.append(r);
    }
    void completePatientData(MemTable&) override {}
    SalesNotStored importSales(int, const QString&, const QString&, const QString&) override { return {}; }
    void takeSales(int, const QString&, MemTable&, const QDateTime&, const QDateTime&) override {}
};

// Ana has one active treatment, 7000037. The sale of 7000020 is another code of the same group G1,
// so it can be matched to that treatment, while 8000019 has neither group nor treatment. The tests
// rest on these two kinds of sale.
class DispensationScreensTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // The base SetUp has to run first, as `dm` and its connection are needed from here on.
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        insert(QStringLiteral("MediAgru"), {{QStringLiteral("IDMedAgru"), QStringLiteral("G1")}});
        addMedication(7000037, QStringLiteral("OMEPRAZOL A"), QStringLiteral("20 MG"),
                      {{QStringLiteral("SPD"), 1},
                       {QStringLiteral("Unidades"), 14},
                       {QStringLiteral("IDMedAgru"), QStringLiteral("G1")},
                       {QStringLiteral("Definido"), 1}});
        addMedication(7000020, QStringLiteral("OMEPRAZOL B"), QStringLiteral("20 MG"),
                      {{QStringLiteral("SPD"), 1},
                       {QStringLiteral("Unidades"), 28},
                       {QStringLiteral("IDMedAgru"), QStringLiteral("G1")},
                       {QStringLiteral("Definido"), 1}});
        addMedication(8000019, QStringLiteral("CREMA"), QStringLiteral("50 G"), {{QStringLiteral("Definido"), 1}});
        ana = addPatient(QStringLiteral("ANA RUIZ"),
                         {{QStringLiteral("refPaciente"), QStringLiteral("R1")},
                          {QStringLiteral("DNI"), QStringLiteral("12345678Z")}});
        insert(QStringLiteral("SPD"),
               {{QStringLiteral("idPaciente"), ana},
                {QStringLiteral("idMedicamento"), 7000037},
                {QStringLiteral("Inicio"), QDate(2024, 1, 1)},
                {QStringLiteral("IACTTRAT"), 1},
                {QStringLiteral("SPDP"), 1}});
        ASSERT_TRUE(dm->Paciente_SelByID(QString::number(ana)));
        // Ten minutes back, so that the sales are recent but not in the future.
        const QDateTime t = QDateTime::currentDateTime().addSecs(-600);
        // The sold code travels as text in IdMedicamentoInt; IdMedicamento does not carry it. The
        // name built from it, "ART 8000019", comes back in the message that EJECUTAR gives.
        const auto sale = [&](const char* code, int packs, const QDateTime& when) {
            return QVariantMap{{QStringLiteral("iDPaciente"), ana},
                               {QStringLiteral("RefPaciente"), QStringLiteral("R1")},
                               {QStringLiteral("Nombre"), QStringLiteral("ANA RUIZ")},
                               {QStringLiteral("IdMedicamentoInt"), QLatin1String(code)},
                               {QStringLiteral("IdMedicamento"), -999999},
                               {QStringLiteral("iUnidades"), packs},
                               {QStringLiteral("nomArticulo"), QStringLiteral("ART ") + QLatin1String(code)},
                               {QStringLiteral("FVenta"), when},
                               {QStringLiteral("Fcaducidad"), QDate(2027, 1, 31)}};
        };
        sources = std::make_shared<ScreenSources>();
        // The order matters: a test changes rows[1] to give the sale without treatment a lot.
        sources->rows = {sale("7000020", 3, t), sale("8000019", 1, t)};
        auto shared = sources;
        // Each call builds a new object with a copy of the rows as they are at that moment. A test
        // can therefore change `sources->rows` until it starts the import, and the import never
        // works on the test's own vector. The captured shared pointer keeps the rows alive while
        // the factory is installed.
        setDispensationSourcesFactory([shared]() -> std::unique_ptr<DispensationSources> {
            auto s = std::make_unique<ScreenSources>();
            s->rows = shared->rows;
            return s;
        });
    }
    void TearDown() override
    {
        // The factory is global and would otherwise reach the next test. The preferences go before
        // the base TearDown because they were created on the data module's connection.
        setDispensationSourcesFactory({});
        FreePreferences();
        DataModuleTest::TearDown();
    }
    int ana = 0;
    std::shared_ptr<ScreenSources> sources;
};

// The first text of `column` that its width cuts (the title included);
// empty when every one shows whole.
QString cutText(QTableWidget* g, int column)
{
    // Every cell of the column must have an item, since item() gives null for one never set.
    QStringList texts{g->horizontalHeaderItem(column)->text()};
    for (int r = 0; r < g->rowCount(); ++r)
        texts << g->item(r, column)->text();
    // Six pixels are kept for the cell's margins: a text 50 wide needs a column of 56 and is
    // reported at 55.
    for (const QString& t : texts)
        if (g->columnWidth(column) < g->fontMetrics().horizontalAdvance(t) + 6)
            return t;
    return {};
}

TEST_F(DispensationScreensTest, ImportOpensTheReconciliationAndEjecutarSettlesTheGroup)
{
    const LngTexts lngTexts;
    QWidget screen;
    screen.show();
    bool reloaded = false;
    // Starts at a value no count can give, so a hook that never ran, or that left early at a
    // failed ASSERT, shows up in the check after the import.
    int stockSeen = -1;
    // Registered before the import starts, because a modal window holds its caller until it is
    // closed. An ASSERT in here leaves only the lambda, not the test.
    onNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgMedInterfaceDet*>(w);
        ASSERT_NE(dlg, nullptr) << w->metaObject()->className();
        EXPECT_TRUE(dlg->windowTitle().startsWith(QStringLiteral("Interface FARMA")));
        EXPECT_TRUE(test::untranslatableCaptions(dlg, false).isEmpty())
            << test::untranslatableCaptions(dlg, false).join(',').toStdString();
        // The group sold as 7000020 waits here; the sale without treatment is in GMedFalta.
        ASSERT_EQ(dlg->DBGNoTra->rowCount(), 1);
        EXPECT_EQ(dlg->GMedFalta->item(0, 2)->text(), QStringLiteral("8000019"));
        EXPECT_EQ(dlg->GMedFalta->item(0, 2)->foreground().color(), QColor(Qt::red)); // no treatment
        EXPECT_TRUE(dlg->Label9->isVisibleTo(dlg));
        dlg->seleccionarGrupo(0);
        // The code shown is the treatment's, 7000037, not the 7000020 that was sold.
        EXPECT_EQ(dlg->IdMedicamentoTra->text(), QStringLiteral("7000037"));
        screenshot(dlg, "reconciliation.png");
        // contains() asks for the whole rectangle, so an item cut at the edge fails as well.
        EXPECT_TRUE(dlg->LAccion->viewport()->rect().contains(dlg->LAccion->visualItemRect(dlg->LAccion->item(3))))
            << "the last action shows whole";
        for (QTableWidget* g : {dlg->GMedFalta, dlg->DBGNoTra})
            for (int c : {0, 2, 4})
                EXPECT_EQ(cutText(g, c), QString()) << g->objectName().toStdString() << " column " << c;
        // The action has to be chosen before Label14, the EJECUTAR button, is clicked. Row 1 adds
        // the packs to the stock of the treatment's medication.
        dlg->LAccion->setCurrentRow(1);
        dlg->Label14->click();
        EXPECT_EQ(dlg->DBGNoTra->rowCount(), 0);
        // Read while the dialog is still open: EJECUTAR itself writes the stock, not the closing.
        // Three packs sold give three rows, under the treatment's code.
        stockSeen =
            dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Inventario WHERE idMedicamento = 7000037")).toInt();
        dlg->Label7->click();
    });
    // The import runs on another thread, so the end is awaited through the callback. The locals
    // captured by reference must stay alive until then.
    ImportarDispensacionesPantalla(&screen, ana, [&] { reloaded = true; });
    EXPECT_TRUE(waitFor([&] { return reloaded; }));
    EXPECT_EQ(stockSeen, 3);
    // The import's thread is counted until its end reaches this thread,
    // which may come after the screen has been told to reload.
    EXPECT_TRUE(waitFor([] { return backgroundCallsRunning(QStringLiteral("dispensation-import")) == 0; }));
    // The progress window goes once the import has ended: a dialog opened
    // from the screen afterwards is never left to it.
    EXPECT_TRUE(waitFor([&] { return screen.findChildren<QProgressDialog*>().isEmpty(); }));

    // "VER ": the import with its counts, black once settled but maroon
    // for the line without treatment, opened from the screen.
    TDlgInterfacePaciente list(ana, &screen);
    ASSERT_EQ(list.Grid->rowCount(), 1);
    // Column 3 is 0 now that the only group has been settled. The row is still maroon rather than
    // black because 8000019 was left without treatment.
    EXPECT_EQ(list.Grid->item(0, 3)->text(), QStringLiteral("0"));
    EXPECT_EQ(list.Grid->item(0, 0)->foreground().color(), QColor(0x80, 0, 0));
    list.show();
    flushEvents();
    for (int c : {2, 3, 4})
        EXPECT_EQ(cutText(list.Grid, c), QString()) << "column " << c;
    screenshot(&list, "imports.png");
}

// EJECUTAR with nothing to act on says why. The sale of a medicine typed by
// hand, given no homogeneous group (the groups come with the update
// packages), matches no treatment: "AÑADIR AL INVENTARIO DEL MEDICAMENTO DEL
// TRATAMIENTO" on it says that it has no treatment to go into and why, and
// names AÑADIR TRATAMIENTO; a group or an action not chosen is asked for.
TEST_F(DispensationScreensTest, EjecutarWithNothingToActOnSaysWhy)
{
    QWidget screen;
    screen.show();
    bool reloaded = false;
    QStringList said;
    int pendingAfter = -1;
    onNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgMedInterfaceDet*>(w);
        ASSERT_NE(dlg, nullptr) << w->metaObject()->className();
        ASSERT_EQ(dlg->GMedFalta->rowCount(), 1);
        ASSERT_EQ(dlg->DBGNoTra->rowCount(), 1);
        // Presses EJECUTAR and keeps the message it shows. The hook goes in before the click,
        // since the click does not return until the message is closed. With no label found an
        // empty text is added, so `said` keeps its three places and the comparison fails on the
        // right one.
        const auto ejecutar = [&] {
            QString text;
            whenModal([&text, &said](QWidget* m) {
                if (auto* l = m->findChild<QLabel*>(QStringLiteral("Text")))
                    text = l->text();
                // Only the first of the three messages is saved, as they share one file name.
                if (said.isEmpty())
                    screenshot(m, "reconciliation-why.png");
                m->close();
            });
            dlg->Label14->click();
            said << text;
        };
        // The sale without treatment, chosen above, with action 1.
        dlg->GMedFalta->setCurrentCell(0, 2);
        dlg->LAccion->setCurrentRow(1);
        ejecutar();
        // Nothing chosen below while a group waits.
        dlg->GMedFalta->clearSelection();
        // Chosen again so that the missing group is the only thing to complain of, whatever the
        // attempt before left selected.
        dlg->LAccion->setCurrentRow(1);
        ejecutar();
        // The group chosen, no action.
        dlg->seleccionarGrupo(0);
        // The test does not clear the action itself: the message expected below holds only if row
        // 1, chosen for the previous attempt, no longer counts by now.
        ejecutar();
        pendingAfter = dlg->DBGNoTra->rowCount();
        dlg->Label7->click();
    });
    ImportarDispensacionesPantalla(&screen, ana, [&] { reloaded = true; });
    EXPECT_TRUE(waitFor([&] { return reloaded; }));
    EXPECT_TRUE(waitFor([] { return backgroundCallsRunning(QStringLiteral("dispensation-import")) == 0; }));
    // ASSERT, because the three texts are indexed next.
    ASSERT_EQ(said.size(), 3);
    EXPECT_EQ(said[0],
              QStringLiteral("LA VENTA 8000019 ART 8000019 NO CORRESPONDE A NINGUN TRATAMIENTO ACTIVO DEL PACIENTE, "
                             "NI POR SU CODIGO NI POR SU GRUPO HOMOGENEO: NO HAY INVENTARIO DE UN TRATAMIENTO AL QUE "
                             "AÑADIRLA.\nEL MEDICAMENTO NO TIENE GRUPO HOMOGENEO (LOS GRUPOS HOMOGENEOS LLEGAN CON "
                             "LAS ACTUALIZACIONES DEL CATALOGO).\nPARA TRATARLA: ELIJALA EN MEDICAMENTOS TRATADOS Y "
                             "PULSE AÑADIR TRATAMIENTO."));
    EXPECT_EQ(said[1], QStringLiteral("ELIJA UN MEDICAMENTO DE LA LISTA MEDICAMENTOS NO TRATADOS"));
    EXPECT_EQ(said[2], QStringLiteral("ELIJA UNA ACCION DE LA LISTA ACCION"));
    EXPECT_EQ(pendingAfter, 1) << "nothing was settled";
    // Counts the whole table, so packs stored under any other medication would show too.
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Inventario")).toInt(), 0);
}

// "AÑADIR TRATAMIENTO" on a dispensed pack with no line opens the line
// editor with the pack's quantity and the patient's doctor, and the new line
// keeps the dispensed lot and expiry.
TEST_F(DispensationScreensTest, AddingATreatmentOpensTheEditorWithThePacksData)
{
    // Written before the import, so that the doctor is already on the patient when the editor
    // opens.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET MedicoNombre = 'DRA. GIL' WHERE idPaciente = :p"),
             {{QStringLiteral("p"), ana}});
    // Takes effect because the factory copies the rows only when the import asks for them. The
    // other sale stays without a lot.
    sources->rows[1].insert(QStringLiteral("Lote"), QStringLiteral("L9"));
    QWidget screen;
    screen.show();
    bool reloaded = false;
    QString quantity, doctor;
    onNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TDlgMedInterfaceDet*>(w);
        ASSERT_NE(dlg, nullptr) << w->metaObject()->className();
        ASSERT_EQ(dlg->GMedFalta->rowCount(), 1);
        ASSERT_EQ(dlg->GMedFalta->item(0, 2)->text(), QStringLiteral("8000019"));
        dlg->GMedFalta->setCurrentCell(0, 2);
        // The second hook is set from inside the first, just before Label9 opens the editor. That
        // click returns once the editor has been accepted, and only then does Label7 close the
        // reconciliation.
        onNextModal([&](QWidget* e) {
            auto* editor = qobject_cast<TDlgTratamientoEditarv2*>(e);
            ASSERT_NE(editor, nullptr) << e->metaObject()->className();
            quantity = editor->edtCantidad->text();
            doctor = editor->edtMedico->currentText();
            // Accepted with no field touched, so whatever is saved was filled in by the program.
            editor->Aceptar->click();
        });
        dlg->Label9->click();
        dlg->Label7->click();
    });
    ImportarDispensacionesPantalla(&screen, ana, [&] { reloaded = true; });
    EXPECT_TRUE(waitFor([&] { return reloaded; }));
    EXPECT_TRUE(waitFor([] { return backgroundCallsRunning(QStringLiteral("dispensation-import")) == 0; }));
    EXPECT_EQ(quantity, QStringLiteral("1"));
    EXPECT_EQ(doctor, QStringLiteral("DRA. GIL"));
    // Read back from the database, to show that the line was stored and stored once.
    const auto lines = dm->rows(QStringLiteral("SELECT * FROM SPD WHERE idMedicamento = 8000019"));
    ASSERT_EQ(lines.size(), 1u);
    const QVariantMap& l = lines.front();
    EXPECT_EQ(l.value(QStringLiteral("Medico")).toString(), QStringLiteral("DRA. GIL"));
    EXPECT_EQ(l.value(QStringLiteral("Cantidad")).toDouble(), 1);
    EXPECT_EQ(l.value(QStringLiteral("Lote")).toString(), QStringLiteral("L9"));
    // The expiry is the one every sale of the fixture carries, while the lot is the one added to
    // rows[1] above.
    EXPECT_EQ(dbToDate(l.value(QStringLiteral("Caducidad"))), QDate(2027, 1, 31));
    // The line starts today.
    EXPECT_EQ(dbToDate(l.value(QStringLiteral("Inicio"))), QDate::currentDate());
}

TEST_F(DispensationScreensTest, PendingImportsAreRedAndTheListOpensTheReconciliation)
{
    MemTable lines;
    ScreenSources s;
    s.rows = sources->rows;
    // Called directly, with no screen and no reconciliation, so the group stays pending and the
    // row is red instead of maroon or black.
    ImportarDispensaciones(*dm, ana, s);
    TDlgInterfacePaciente list(ana);
    ASSERT_EQ(list.Grid->rowCount(), 1);
    EXPECT_EQ(list.Grid->item(0, 0)->foreground().color(), QColor(Qt::red));
    bool opened = false;
    onNextModal([&](QWidget* w) {
        opened = qobject_cast<TDlgMedInterfaceDet*>(w) != nullptr;
        // Opened from the list the title has two blanks after "Interface"; opened by the import it
        // has one.
        EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("Interface  FARMA")));
        // Closing the window is what lets abrirInterface return.
        static_cast<QDialog*>(w)->accept();
    });
    list.abrirInterface(0);
    EXPECT_TRUE(opened);
}

TEST_F(DispensationScreensTest, ExcipientDrillDownListsTheMedicationsThatCarryIt)
{
    TDlgListaMedicamentos dlg;
    dlg.vver = 2;
    // Both tables are filled by hand, with each one's fields added before createDataSet, so the
    // excipients do not depend on the fixture's data.
    dlg.cdsListaMedi.addField(QStringLiteral("IDMedicamento"), FieldType::Integer);
    dlg.cdsListaMedi.addField(QStringLiteral("NombreMed"), FieldType::WideText, 150);
    dlg.cdsListaMedi.createDataSet();
    dlg.cdsListaMedi.append(
        {{QStringLiteral("IDMedicamento"), 55}, {QStringLiteral("NombreMed"), QStringLiteral("Lactosa")}});
    dlg.cdsListaMedi.append(
        {{QStringLiteral("IDMedicamento"), 56}, {QStringLiteral("NombreMed"), QStringLiteral("Sacarosa")}});
    dlg.cdsMedExcip.addField(QStringLiteral("IDMedicamento"), FieldType::Integer);
    dlg.cdsMedExcip.addField(QStringLiteral("NombreMed"), FieldType::WideText, 150);
    // Holds the excipient's code as text, matched to IDMedicamento of the first list. Both
    // medications carry "55" and none "56", hence two rows for Lactosa and an empty list for
    // Sacarosa.
    dlg.cdsMedExcip.addField(QStringLiteral("CODMES"), FieldType::WideText, 10);
    dlg.cdsMedExcip.createDataSet();
    dlg.cdsMedExcip.append({{QStringLiteral("IDMedicamento"), 7000037},
                            {QStringLiteral("NombreMed"), QStringLiteral("OMEPRAZOL A")},
                            {QStringLiteral("CODMES"), QStringLiteral("55")}});
    dlg.cdsMedExcip.append({{QStringLiteral("IDMedicamento"), 7000020},
                            {QStringLiteral("NombreMed"), QStringLiteral("OMEPRAZOL B")},
                            {QStringLiteral("CODMES"), QStringLiteral("55")}});
    // The grid does not follow the table by itself: refill is called again after the later append.
    dlg.refill();
    dlg.show();
    struct Seen {
        QString title;
        // Neither expected count is -1, so a list that never opened cannot pass as the empty one.
        int rows = -1;
        bool notice = false;
    };
    // The title gives the excipient in capitals, though the table has "Lactosa".
    for (const auto& [row, expectedRows, name] : {std::tuple{0, 2, "LACTOSA"}, std::tuple{1, 0, "SACAROSA"}}) {
        Seen seen;
        onNextModal([&seen](QWidget* w) {
            auto* d = qobject_cast<TDlgListaMedicamentos*>(w);
            ASSERT_NE(d, nullptr);
            // The values are copied out before the click closes the list, as the window may be
            // gone afterwards.
            seen = {d->windowTitle(), d->Grid->rowCount(), d->LProveedor->isVisibleTo(d)};
            d->Aceptar->click();
        });
        dlg.verDetalle(row);
        EXPECT_EQ(seen.title, QStringLiteral("Medicamentos : ") + QLatin1String(name));
        EXPECT_EQ(seen.rows, expectedRows);
        EXPECT_TRUE(seen.notice);
    }
    // The first list keeps its rows.
    EXPECT_EQ(dlg.Grid->rowCount(), 2);

    // A title click sorts ascending, the same title again descending, and
    // the sorted title is maroon; codes sort as numbers.
    dlg.cdsListaMedi.append(
        {{QStringLiteral("IDMedicamento"), 9}, {QStringLiteral("NombreMed"), QStringLiteral("Almidón")}});
    dlg.refill();
    const auto column = [&dlg](int c) {
        QStringList out;
        for (int r = 0; r < dlg.Grid->rowCount(); ++r)
            out << dlg.Grid->item(r, c)->text();
        return out;
    };
    // Five pixels inside the first title. The click goes to the header's viewport, which is the
    // widget that receives the mouse in a scroll area.
    const QPoint codeTitle(dlg.Grid->horizontalHeader()->sectionViewportPosition(0) + 5, 5);
    QTest::mouseClick(dlg.Grid->horizontalHeader()->viewport(), Qt::LeftButton, {}, codeTitle);
    // Sorted as text the order would be 55, 56, 9.
    EXPECT_EQ(column(0), (QStringList{QStringLiteral("9"), QStringLiteral("55"), QStringLiteral("56")}));
    EXPECT_EQ(dlg.Grid->horizontalHeaderItem(0)->foreground().color(), QColor(0x80, 0, 0));
    QTest::mouseClick(dlg.Grid->horizontalHeader()->viewport(), Qt::LeftButton, {}, codeTitle);
    EXPECT_EQ(column(0), (QStringList{QStringLiteral("56"), QStringLiteral("55"), QStringLiteral("9")}));
    // Another column starts ascending again, even though the codes were just left descending.
    dlg.ordenarPor(1);
    EXPECT_EQ(column(1),
              (QStringList{QStringLiteral("Almidón"), QStringLiteral("Lactosa"), QStringLiteral("Sacarosa")}));
    // The title sorted before goes back to the normal colour, so only one is maroon at a time.
    EXPECT_EQ(dlg.Grid->horizontalHeaderItem(0)->foreground().color(), QColor(0x4E, 0x68, 0x9A));
    EXPECT_EQ(dlg.Grid->horizontalHeaderItem(1)->foreground().color(), QColor(0x80, 0, 0));
}

} // namespace
} // namespace qorv::test
