// The patient screens offscreen, on the real schema, inside the main
// window: the start screen's search, the menu, the record saved and
// refused, the list with its filter, deactivation and delete, and the
// workspaces opened from it. With QORV_SCREENSHOTS set to a folder the
// screens are saved there as pictures.
#include "app/ui/DateField.h"
#include "app/ui/LoginDialog.h"
#include "app/ui/MainWindow.h"
#include "app/ui/OpenDocument.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/PatientRemoved.h"
#include "interfaces/cloud/CloudActivity.h"
#include "labels/LabelOutput.h"
#include "labels/Page.h"
#include "labels/ui/LabelScreens.h"
#include "machine/DispenserTcp.h"
#include "patients/DoctorsList.h"
#include "patients/PatientFolder.h"
#include "patients/PatientRecord.h"
#include "patients/Pseudonymisation.h"
#include "patients/WorkspaceRules.h"
#include "patients/ui/PatientList.h"
#include "patients/ui/PatientMenu.h"
#include "patients/ui/PatientRecordScreen.h"
#include "patients/ui/PatientScreens.h"
#include "patients/ui/PatientUi.h"
#include "patients/ui/PatientWorkspace.h"
#include "patients/ui/StartScreen.h"
#include "patients/ui/TakeTimesGrid.h"
#include "rules/Ean.h"
#include "settings/Preferences.h"
#include "settings/Seguridad.h"
#include "support/ModalHooks.h"
#include "support/PeerProcess.h"
#include "support/data/DataFixture.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace qorv::test {
namespace {

// Answers the next message: reads its text, presses yes (or no). Deleting
// the hook returned cancels it.
QPointer<QTimer> answer(QString* text, bool yes = true)
{
    return whenModal([text, yes](QWidget* dlg) {
        if (auto* l = dlg->findChild<QLabel*>(QStringLiteral("Text")))
            *text = l->text();
        auto* b = dlg->findChild<QPushButton*>(yes ? QStringLiteral("lblAceptar") : QStringLiteral("Label1"));
        if (b)
            b->click();
        else
            dlg->close();
    });
}

class PatientScreensTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        Preferences->ofNombre = QStringLiteral("Farmacia del Sol");
        Preferences->ofTitular = QStringLiteral("Lucía Martín");
        qputenv("XDG_DATA_HOME", folder.file(QStringLiteral("xdg")).toUtf8());
        QDir().mkpath(folder.file(QStringLiteral("xdg/Trash")));
        if (withUsers()) {
            addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
            addUser(QStringLiteral("AUXILIAR"), QStringLiteral("aux"), 0);
            addUser(QStringLiteral("CARGAS"), QStringLiteral("cargas"), 2);
        }
        ana = addPatient(QStringLiteral("ANA LOPEZ RUIZ"),
                         {{QStringLiteral("refPaciente"), QStringLiteral("R100")},
                          {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
                          {QStringLiteral("Telefono"), QStringLiteral("600100100")},
                          {QStringLiteral("FechaNacimiento"), QDate(1940, 2, 3)},
                          {QStringLiteral("FechaAlta"), QDate(2023, 1, 9)}});
        luis = addPatient(QStringLiteral("LUIS GIL"),
                          {{QStringLiteral("refPaciente"), QStringLiteral("R200")},
                           {QStringLiteral("DNI"), QStringLiteral("87654321X")},
                           {QStringLiteral("Telefono"), QStringLiteral("600200200")},
                           {QStringLiteral("FechaNacimiento"), QDate(1938, 7, 1)}});
        if (withUsers())
            login(QStringLiteral("farma"));
        registerScreens();
        screens.setDataModule(dm.get());
        window = std::make_unique<TFCargasFichero>(nullptr, &screens);
        screens.setMainWindow(window.get());
        window->show();
        QApplication::setActiveWindow(window.get());
        flushEvents();
    }
    void TearDown() override
    {
        window.reset();
        FreePreferences();
        DataModuleTest::TearDown();
    }
    virtual bool withUsers() const { return true; }
    virtual void registerScreens()
    {
        registerLabelScreens(screens);
        registerPatientScreens(screens);
    }
    void login(const QString& user) { ASSERT_TRUE(dm->Usuario_CheckLogin(user, QString())); }
    // The patient list, from the start screen's ADMINISTRAR.
    TFormPacientes* openList()
    {
        auto* start = current<TFormMain>();
        if (!start)
            return nullptr;
        QTest::mousePress(start->Administrar, Qt::LeftButton);
        return current<TFormPacientes>();
    }
    template <class T>
    T* current()
    {
        flushEvents();
        return qobject_cast<T*>(currentScreen());
    }
    void shot(const char* name)
    {
        const QByteArray dir = qgetenv("QORV_SCREENSHOTS");
        if (dir.isEmpty())
            return;
        flushEvents();
        window->grab().save(QDir(QString::fromUtf8(dir)).filePath(QLatin1String(name)));
    }
    void search(const QString& text)
    {
        auto* start = current<TFormMain>();
        ASSERT_NE(start, nullptr);
        start->edtPaciente->setText(text);
        QTest::keyClick(start->edtPaciente, Qt::Key_Return);
    }
    // Ana's record, from the start screen's search and the menu's FICHA.
    TFormPacienteFicha* openRecord()
    {
        search(QStringLiteral("R100"));
        auto* menu = current<TFormPaciente>();
        if (!menu)
            return nullptr;
        QTest::mousePress(menu->Ficha, Qt::LeftButton);
        QTest::mouseRelease(menu->Ficha, Qt::LeftButton);
        return current<TFormPacienteFicha>();
    }
    void doubleClickRow(TFormPacientes* list, int idPaciente)
    {
        ASSERT_TRUE(list->gotoId(idPaciente));
        emit list->DBGPacientes->doubleClicked(list->DBGPacientes->currentIndex());
        flushEvents();
    }
    QVariant stored(int id, const QString& column)
    {
        return dm->fgleerdato(QStringLiteral("SELECT \"%1\" FROM Paciente WHERE idPaciente = :id").arg(column),
                              {{QStringLiteral("id"), id}});
    }

    ScreenOpeners screens;
    std::unique_ptr<TFCargasFichero> window;
    int ana = 0, luis = 0;
};

TEST_F(PatientScreensTest, TheStartScreenIsTheFirstScreenAndItsSearchOpensTheMenu)
{
    auto* start = current<TFormMain>();
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->Administrar->isVisible());
    EXPECT_EQ(start->LabelFarmacia->text(), QStringLiteral("FARMACIA DEL SOL"));
    // No category or file screens are registered yet: their panels stay hidden.
    EXPECT_FALSE(start->PCategoria->isVisible());
    shot("start-screen.png");

    QString warning;
    answer(&warning);
    search(QStringLiteral("NADIE"));
    flushEvents();
    EXPECT_EQ(warning, QStringLiteral("NO SE HA ENCONTRADO EL PACIENTE SOLICITADO"));
    EXPECT_EQ(current<TFormMain>(), start);
    EXPECT_EQ(start->edtPaciente->text(), QStringLiteral("NADIE"));

    search(QStringLiteral("12345678Z"));
    auto* menu = current<TFormPaciente>();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->refPaciente->text(), QStringLiteral("R100"));
    EXPECT_EQ(menu->Paciente->text(), QStringLiteral("ANA LOPEZ RUIZ"));
    EXPECT_TRUE(menu->Ficha->isVisible());
    EXPECT_TRUE(menu->Tratamiento->isVisible()) << "the treatment screen is registered";
    EXPECT_FALSE(menu->Entrega->isVisible()) << "no delivery screen registered yet";
    EXPECT_EQ(dm->Paciente()->id, ana);
    for (QLabel* footer : {start->CopyR, menu->CopyR})
        EXPECT_EQ(footer->font().pointSize(), 8) << "the product's notice in 8-point type";
    shot("patient-menu.png");
    menu->Volver->click();
    EXPECT_EQ(current<TFormMain>(), start);
    EXPECT_TRUE(start->edtPaciente->text().isEmpty());

    // Digits that are no reference: the patient number of their first 4
    // (a label's digits begin with it).
    warning.clear();
    answer(&warning); // a "not found" would say so, and must not
    search(QStringLiteral("%1").arg(ana, 4, 10, QLatin1Char('0')) + QStringLiteral("56"));
    menu = current<TFormPaciente>();
    clearModalHooks();
    EXPECT_EQ(warning, QString());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->refPaciente->text(), QStringLiteral("R100"));
    menu->Volver->click();
    EXPECT_EQ(current<TFormMain>(), start);

    login(QStringLiteral("aux"));
    MostrarPacientes();
    MostrarInicio();
    flushEvents();
    EXPECT_FALSE(start->Administrar->isVisible()) << "only administrators administer";
}

TEST_F(PatientScreensTest, TheRecordIsSavedOnceAndRefusedWithItsFieldFocused)
{
    auto* ficha = openRecord();
    ASSERT_NE(ficha, nullptr);
    auto* nombre = ficha->findChild<QLineEdit*>(QStringLiteral("edtPacienteNombre"));
    EXPECT_EQ(nombre->text(), QStringLiteral("ANA LOPEZ RUIZ"));
    EXPECT_EQ(ficha->edtFecha->date(), QDate(1940, 2, 3));
    // The label templates the labels know, each with what it prints.
    const int m003 = ficha->CBPEtiquetas->findText(QStringLiteral("Dosarion-m.003"));
    ASSERT_GE(m003, 0);
    EXPECT_FALSE(ficha->CBPEtiquetas->itemData(m003, Qt::ToolTipRole).toString().isEmpty());
    shot("patient-record.png");
    // Every take name of the take times shows whole in its column.
    ficha->PageControl->setCurrentIndex(
        ficha->PageControl->indexOf(ficha->findChild<QWidget*>(QStringLiteral("TSCargas"))));
    flushEvents();
    ASSERT_GT(ficha->HorasDosis->grid->rowCount(), 0);
    for (int r = 0; r < ficha->HorasDosis->grid->rowCount(); ++r)
        EXPECT_GE(ficha->HorasDosis->grid->columnWidth(1),
                  ficha->HorasDosis->grid->cellWidget(r, 1)->sizeHint().width())
            << r;
    ficha->PageControl->setCurrentIndex(0);

    nombre->clear();
    QTest::keyClicks(nombre, QStringLiteral(" "));
    QString error;
    answer(&error);
    ficha->btnGuardar->click();
    flushEvents();
    EXPECT_EQ(error, QStringLiteral("NOMBRE ES UN CAMPO OBLIGATORIO"));
    EXPECT_EQ(window->focusWidget(), nombre);
    EXPECT_EQ(stored(ana, QStringLiteral("Nombre")), QStringLiteral("ANA LOPEZ RUIZ"));
    EXPECT_EQ(count(QStringLiteral("LOPD_Auditoria")), 0);

    nombre->clear();
    QTest::keyClicks(nombre, QStringLiteral("ANA LOPEZ SANZ"));
    ficha->btnGuardar->click();
    flushEvents();
    EXPECT_EQ(stored(ana, QStringLiteral("Nombre")), QStringLiteral("ANA LOPEZ SANZ"));
    EXPECT_EQ(count(QStringLiteral("LOPD_Auditoria")), 1);
}

// The other workstation of the record's two-program test: a program of its
// own on the same program folder opens patient `args[0]`'s record, types
// the phone `args[1]` and saves it.
TEST(PatientRecordPeer, Run)
{
    if (peerRole().isEmpty())
        GTEST_SKIP() << "run by the two-program tests only";
    const QStringList args = peerArguments();
    setExecutableNameOverride(QStringLiteral("Qorv"));
    {
        TDM other;
        ASSERT_EQ(other.Open(), OpenStatus::Opened);
        ASSERT_TRUE(other.Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        PatientRecord record(other, FichaSettings::current());
        FichaEntries e;
        ASSERT_TRUE(record.cargar(args.value(0).toInt(), e));
        e.setText(QStringLiteral("Telefono"), args.value(1));
        record.textoEditado(QStringLiteral("Telefono"));
        EXPECT_TRUE(record.GuardarFicha(e, QStringLiteral("FICHA PACIENTE")));
    }
    setExecutableNameOverride(QString());
}

// The other workstation of the deletion tests: a program of its own on the
// same program folder deletes patient `args[0]` from its list, as a
// pharmacist does; one with loads is kept pseudonymised.
TEST(PatientDeletionPeer, Run)
{
    if (peerRole().isEmpty())
        GTEST_SKIP() << "run by the two-program tests only";
    setExecutableNameOverride(QStringLiteral("Qorv"));
    {
        TDM other;
        ASSERT_EQ(other.Open(), OpenStatus::Opened);
        ASSERT_TRUE(other.Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        EXPECT_EQ(BorrarPaciente(other, peerArguments().value(0).toInt(), QStringLiteral("LISTADO PACIENTES")),
                  DeleteOutcome::Pseudonymised);
    }
    setExecutableNameOverride(QString());
}

// Another workstation deletes the patient whose record is open here (kept
// pseudonymised for its load, its folder taken to the bin): EDITAR photo
// and INSERTAR document then write nothing, make no folder again, and say
// why in the program's words.
TEST_F(PatientScreensTest, APatientDeletedElsewhereGetsNoPhotoOrDocumentFromTheOpenRecord)
{
    addLoad(ana);
    auto* ficha = openRecord();
    ASSERT_NE(ficha, nullptr);
    const QString picture = folder.file(QStringLiteral("nueva.jpg"));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture, "JPEG"));
    const QString document = folder.file(QStringLiteral("informe.txt"));
    folder.write(QStringLiteral("informe.txt"), "informe");
    ficha->elegirFichero = [&](const QString&, const QString& filter) {
        return filter.contains(QLatin1String("JPG")) ? picture : document;
    };
    const QString carpeta = RutaFicherosPaciente(*dm, ana);
    QString said;
    ASSERT_TRUE(
        runPeer(QStringLiteral("PatientDeletionPeer.Run"), QStringLiteral("delete"), {QString::number(ana)}, &said))
        << said.toStdString();
    ASSERT_FALSE(QFileInfo::exists(carpeta));
    for (const char* button : {"LabelEditarFoto", "LabelInsertarDocumento"}) {
        SCOPED_TRACE(button);
        QString shown;
        whenModal([&shown](QWidget* w) {
            if (auto* text = w->findChild<QLabel*>(QStringLiteral("Text")))
                shown = text->text();
            w->close();
        });
        ficha->findChild<QPushButton*>(QLatin1String(button))->click();
        flushEvents();
        EXPECT_EQ(shown, TextoPacienteEliminado(ana));
        EXPECT_FALSE(QFileInfo::exists(carpeta)) << "the deleted patient's folder made again";
    }
}

// Another workstation (a program of its own) deletes the patient whose
// record is open here; it is kept pseudonymised for its load. Every way out
// of the record says so and leaves it, with or without something typed,
// checking none of the fields nobody may save; GUARDAR says so and stays.
TEST_F(PatientScreensTest, ARecordOfAPatientDeletedElsewhereIsLeftByEveryWayOut)
{
    enum class Way { Salir, Cerrar, GuardarThenSalir, EscapeInItsWindow };
    const struct {
        const char* name;
        Way way;
        bool typed;
    } cases[] = {
        {"SALIR", Way::Salir, false},
        {"SALIR with a phone typed", Way::Salir, true},
        {"Archivo > Cerrar", Way::Cerrar, false},
        {"GUARDAR, then SALIR", Way::GuardarThenSalir, true},
        {"Escape in the record's own window", Way::EscapeInItsWindow, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const int id = addPatient(QStringLiteral("PACIENTE BORRADO %1").arg(n),
                                  {{QStringLiteral("refPaciente"), QStringLiteral("RB%1").arg(n)},
                                   {QStringLiteral("Telefono"), QStringLiteral("600300300")},
                                   {QStringLiteral("FechaNacimiento"), QDate(1941, 5, n)},
                                   {QStringLiteral("FechaAlta"), QDate(2023, 1, 9)}});
        addLoad(id);
        const auto deleteElsewhere = [&] {
            QString peer;
            EXPECT_TRUE(runPeer(QStringLiteral("PatientDeletionPeer.Run"), QStringLiteral("delete"),
                                {QString::number(id)}, &peer))
                << peer.toStdString();
        };
        const auto type = [&](QWidget* record) {
            if (!c.typed)
                return;
            auto* telefono = record->findChild<QLineEdit*>(QStringLiteral("edtPacienteTelefono"));
            ASSERT_NE(telefono, nullptr);
            telefono->clear();
            QTest::keyClicks(telefono, QStringLiteral("699111222"));
        };
        QStringList said;
        const auto collect = [&] {
            return whenModal([&said](QWidget* dlg) {
                if (auto* l = dlg->findChild<QLabel*>(QStringLiteral("Text")))
                    said << l->text();
                dlg->close();
            });
        };
        if (c.way == Way::EscapeInItsWindow) {
            TFormPacientes* list = openList();
            ASSERT_NE(list, nullptr);
            bool closed = false;
            whenModalNamed(QStringLiteral("DlgFichaPaciente"), [&](QWidget* dlg) {
                deleteElsewhere();
                type(dlg);
                collect();
                QTest::keyClick(dlg, Qt::Key_Escape);
                flushEvents();
                closed = !dlg->isVisible();
                if (!closed)
                    dlg->findChild<TFormPacienteFicha*>()->onCancelled();
            });
            ASSERT_TRUE(list->gotoId(id));
            list->Editar1->trigger(); // the list's Editar: the record in its own window
            flushEvents();
            EXPECT_TRUE(closed) << said.join(u'|').toStdString();
        } else {
            search(QStringLiteral("RB%1").arg(n));
            auto* menu = current<TFormPaciente>();
            ASSERT_NE(menu, nullptr);
            QTest::mousePress(menu->Ficha, Qt::LeftButton);
            QTest::mouseRelease(menu->Ficha, Qt::LeftButton);
            QPointer<TFormPacienteFicha> ficha = current<TFormPacienteFicha>();
            ASSERT_NE(ficha, nullptr);
            deleteElsewhere();
            type(ficha);
            if (c.way == Way::GuardarThenSalir) {
                collect();
                ficha->findChild<QAction*>(QStringLiteral("Guardar1"))->trigger();
                flushEvents();
                EXPECT_EQ(current<TFormPacienteFicha>(), ficha.data()) << "GUARDAR keeps the record";
            }
            collect();
            if (c.way == Way::Cerrar)
                ficha->findChild<QAction*>(QStringLiteral("Cerrar1"))->trigger();
            else
                QTest::mouseClick(ficha->btnSalir, Qt::LeftButton);
            flushEvents();
            EXPECT_EQ(current<TFormPacienteFicha>(), nullptr) << said.join(u'|').toStdString();
        }
        clearModalHooks();
        const QStringList expected(c.way == Way::GuardarThenSalir ? 2 : 1, TextoPacienteEliminado(id));
        EXPECT_EQ(said, expected);
        EXPECT_EQ(stored(id, QStringLiteral("Iactivo")).toInt(), 2) << "kept pseudonymised, nothing written over it";
        // The start screen again for the next case.
        MostrarInicio();
        flushEvents();
    }
}

// Another workstation saves the phone while the record is open here; a
// change of the name saved here leaves that phone as stored, and the record
// then shows the phone stored, not the one it read: a second save writes
// nothing and has nothing to ask about.
TEST_F(PatientScreensTest, AfterASaveTheRecordShowsWhatIsStoredAnotherWorkstationsChangeIncluded)
{
    dm->rows(QStringLiteral("UPDATE Paciente SET Telefono = '699999999' WHERE idPaciente = :id"),
             {{QStringLiteral("id"), ana}});
    auto* ficha = openRecord();
    ASSERT_NE(ficha, nullptr);
    auto* telefono = ficha->findChild<QLineEdit*>(QStringLiteral("edtPacienteTelefono"));
    auto* nombre = ficha->findChild<QLineEdit*>(QStringLiteral("edtPacienteNombre"));
    ASSERT_TRUE(telefono && nombre);
    ASSERT_EQ(telefono->text(), QStringLiteral("699999999"));
    QString said;
    ASSERT_TRUE(runPeer(QStringLiteral("PatientRecordPeer.Run"), QStringLiteral("record"),
                        {QString::number(ana), QStringLiteral("611111111")}, &said))
        << said.toStdString();
    ASSERT_EQ(stored(ana, QStringLiteral("Telefono")), QStringLiteral("611111111"));
    nombre->clear();
    QTest::keyClicks(nombre, QStringLiteral("ANA LOPEZ SANZ"));
    ficha->btnGuardar->click();
    flushEvents();
    EXPECT_EQ(stored(ana, QStringLiteral("Nombre")), QStringLiteral("ANA LOPEZ SANZ"));
    EXPECT_EQ(stored(ana, QStringLiteral("Telefono")), QStringLiteral("611111111")) << "the other's save stays";
    EXPECT_EQ(telefono->text(), QStringLiteral("611111111")) << "the record shows the phone as stored";
    EXPECT_EQ(nombre->text(), QStringLiteral("ANA LOPEZ SANZ"));
    EXPECT_FALSE(ficha->hayCambiosSinGuardar());
}

// A number typed with the decimal comma or point is the same number, shown
// again with the comma; a date typed as digits alone is the date; a whole
// number typed with decimals is refused naming its field, nothing saved.
TEST_F(PatientScreensTest, NumberAndDateFieldsReadAsTypedAndRefusalsNameTheField)
{
    struct Case {
        const char* field;
        const char* typed;
        const char* column;
        QVariant stored; // what the column holds after "GRABAR"
        const char* shown; // the field when the record opens again
        const char* error; // the refusal, or nothing when saved
    };
    const Case cases[] = {
        {"PorCumpliblister", "4,5", "JCumpliBlister", 4.5, "4,5", ""},
        {"PorCumpliblister", "4.5", "JCumpliBlister", 4.5, "4,5", ""},
        {"FEvaluacion", "31122027", "FEvaluacion", QDate(2027, 12, 31), "31/12/2027", ""},
        {"FEvaluacion", "31-12-2027", "FEvaluacion", QDate(2027, 12, 31), "31/12/2027", ""},
        {"TTomasVal", "4,5", "TTomasVal", QVariant(), "",
         "EL DATO A INTRODUCIR DEBE SER NUMERICO MAYOR QUE CERO: TIEMPO VIGENCIA TOMA (Minutos)"},
        {"PorCumpliblister", "4,5,0", "JCumpliBlister", QVariant(), "",
         "EL DATO A INTRODUCIR DEBE SER NUMERICO MAYOR QUE CERO: % CUMPLIMIENTO BLISTER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        runQuery(dm->mainDb(),
                 QStringLiteral("UPDATE Paciente SET JCumpliBlister = NULL, TTomasVal = NULL, FEvaluacion = NULL"));
        MostrarInicio();
        auto* ficha = openRecord();
        ASSERT_NE(ficha, nullptr);
        auto* box = ficha->findChild<QLineEdit*>(QLatin1String(c.field));
        ASSERT_NE(box, nullptr);
        for (QWidget* w = box->parentWidget(); w; w = w->parentWidget()) {
            if (ficha->PageControl->indexOf(w) >= 0)
                ficha->PageControl->setCurrentWidget(w);
        }
        box->setFocus();
        box->clear();
        QTest::keyClicks(box, QLatin1String(c.typed));
        // Watches only while this case saves: a success shows no message.
        QString error;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&error] {
            QWidget* dlg = QApplication::activeModalWidget();
            if (!dlg || !dlg->isVisible())
                return;
            if (auto* l = dlg->findChild<QLabel*>(QStringLiteral("Text")))
                error = l->text();
            if (auto* b = dlg->findChild<QPushButton*>(QStringLiteral("lblAceptar")))
                b->click();
            else
                dlg->close();
        });
        watch.start();
        ficha->btnGuardar->click();
        flushEvents();
        watch.stop();
        EXPECT_EQ(error, QLatin1String(c.error));
        const QVariant now = stored(ana, QLatin1String(c.column));
        if (!c.stored.isValid()) {
            EXPECT_TRUE(now.isNull()) << now.toString().toStdString();
            EXPECT_EQ(window->focusWidget(), box);
            continue;
        }
        if (c.stored.metaType().id() == QMetaType::QDate)
            EXPECT_EQ(dbToDate(now), c.stored.toDate());
        else
            EXPECT_DOUBLE_EQ(now.toDouble(), c.stored.toDouble());
        MostrarInicio();
        ficha = openRecord();
        ASSERT_NE(ficha, nullptr);
        EXPECT_EQ(ficha->findChild<QLineEdit*>(QLatin1String(c.field))->text(), QLatin1String(c.shown));
    }
}

// FECHA NACIMIENTO is typed with the keyboard, left with Tab like any
// field, and its calendar speaks the program's language and opens on today
// when the field is empty.
TEST_F(PatientScreensTest, TheBirthDateIsTypedAndItsCalendarIsSpanish)
{
    auto* ficha = openRecord();
    ASSERT_NE(ficha, nullptr);
    DateField* fecha = ficha->edtFecha;
    fecha->edit->setFocus();
    fecha->edit->selectAll();
    QTest::keyClicks(fecha->edit, QStringLiteral("3/2/1941"));
    EXPECT_EQ(fecha->date(), QDate(1941, 2, 3));
    QTest::keyClick(fecha->edit, Qt::Key_Tab);
    flushEvents();
    EXPECT_NE(QApplication::focusWidget(), fecha->edit) << "Tab leaves the field";
    EXPECT_EQ(fecha->edit->text(), QStringLiteral("03/02/1941"));

    fecha->setDate(QDate());
    QDate page;
    QString month;
    // The calendar is a popup, not a modal window: picked once it shows.
    whenReady(
        QStringLiteral("the birth date's calendar"),
        [fecha] {
            QCalendarWidget* cal = fecha->calendar();
            return cal && cal->isVisible();
        },
        [&] {
            QCalendarWidget* cal = fecha->calendar();
            page = QDate(cal->yearShown(), cal->monthShown(), 1);
            month = cal->locale().standaloneMonthName(1);
            cal->clicked(QDate(1941, 2, 3));
        });
    fecha->openCalendar();
    const QDate today = QDate::currentDate();
    EXPECT_EQ(page, QDate(today.year(), today.month(), 1));
    EXPECT_EQ(month.toLower(), QStringLiteral("enero"));
    EXPECT_EQ(fecha->date(), QDate(1941, 2, 3));

    // A text that is no date is refused naming the field.
    fecha->edit->setText(QStringLiteral("31/02/1941"));
    QString error;
    answer(&error);
    ficha->btnGuardar->click();
    flushEvents();
    EXPECT_EQ(error, QStringLiteral("INTRODUCIR FECHA VALIDA: FECHA NACIMIENTO"));
}

// Leaving MEDICO by Tab or a click elsewhere upper-cases the doctor typed
// and offers a name not on the pharmacy's list for it; a name already on
// the list (in any case) is not asked about. The record keeps the name as
// shown.
TEST_F(PatientScreensTest, ADoctorTypedIsUpperCasedAndOfferedForTheListWhenTheFieldIsLeft)
{
    ASSERT_TRUE(GuardarListaMedicos({QStringLiteral("DR. LISTA")}));
    struct Case {
        const char* name;
        const char* typed;
        bool byTab;
        bool asked;
        bool addIt;
        const char* shown;
    } cases[] = {{"Tab, added", "dr. nuevox", true, true, true, "DR. NUEVOX"},
                 {"click away, not added", "dra. otra", false, true, false, "DRA. OTRA"},
                 {"click away, on the list", "dr. lista", false, false, false, "DR. LISTA"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = ListaMedicosPreferencias();
        MostrarInicio();
        auto* ficha = openRecord();
        ASSERT_NE(ficha, nullptr);
        ficha->PageControl->setCurrentWidget(ficha->findChild<QWidget*>(QStringLiteral("TSContacto")));
        QComboBox* medico = ficha->edtMedicoNombre;
        auto* direccion = ficha->findChild<QLineEdit*>(QStringLiteral("edtMedicoDireccion"));
        ASSERT_NE(direccion, nullptr);
        // The last question took the window's activation with it.
        window->activateWindow();
        medico->setFocus();
        ASSERT_TRUE(waitFor([medico] { return medico->hasFocus(); }));
        medico->clearEditText();
        QTest::keyClicks(medico->lineEdit(), QLatin1String(c.typed));
        QString asked;
        QPointer<QTimer> hook = answer(&asked, c.addIt);
        if (c.byTab)
            QTest::keyClick(medico, Qt::Key_Tab);
        else
            QTest::mouseClick(direccion, Qt::LeftButton);
        if (c.asked)
            EXPECT_TRUE(waitFor([&asked] { return !asked.isEmpty(); }));
        EXPECT_TRUE(waitFor([medico, &c] { return medico->currentText() == QLatin1String(c.shown); }))
            << medico->currentText().toStdString();
        flushEvents();
        delete hook.data(); // none came: no later window is answered
        EXPECT_EQ(asked, c.asked ? QStringLiteral("¿DESEA AÑADIR ESTE MEDICO A LA LISTA DE MEDICOS?") : QString());
        EXPECT_FALSE(medico->hasFocus());
        QStringList expected = before;
        if (c.addIt)
            expected << QLatin1String(c.shown);
        EXPECT_EQ(ListaMedicosPreferencias(), expected);
        EXPECT_EQ(medico->findText(QLatin1String(c.shown)) >= 0, c.addIt || !c.asked);

        QString said;
        hook = answer(&said);
        ficha->btnGuardar->click();
        flushEvents();
        delete hook.data(); // a save shows no message
        EXPECT_TRUE(said.isEmpty()) << said.toStdString();
        EXPECT_EQ(stored(ana, QStringLiteral("MedicoNombre")).toString(), QLatin1String(c.shown));
    }
}

// A fresh Spanish install with no province, no sales interface, no stock
// management and outside the workshop mode: the record shows no COFG,
// INTERFACES, TSI, PLAN COFGU nor CONTROL INVENTARIO. The take table shows
// its blister, asks before a take goes (an administrator only) and says why
// it refused a take; the phones saved are the ones the grid lists.
TEST_F(PatientScreensTest, TheRecordShowsWhatTheSettingsAllowAndTheTakeTableAsksAndTells)
{
    Preferences->Pais = QStringLiteral("0");
    Preferences->ofCP.clear();
    Preferences->cofa_activo = 0;
    Preferences->intinv_activo = 0;
    Preferences->iGestionarInventario = false;
    auto* ficha = openRecord();
    ASSERT_NE(ficha, nullptr);
    const auto tabShown = [ficha](const char* name) {
        return ficha->PageControl->isTabVisible(
            ficha->PageControl->indexOf(ficha->findChild<QWidget*>(QLatin1String(name))));
    };
    // The contact page heads the doctor's and the carer's fields.
    auto* contacto = ficha->findChild<QWidget*>(QStringLiteral("TSContacto"));
    ASSERT_NE(contacto, nullptr);
    QStringList headings;
    for (const char* name : {"LContactoMedico", "LContactoFamiliar"})
        if (auto* l = contacto->findChild<QLabel*>(QLatin1String(name)))
            headings << l->text();
    EXPECT_EQ(headings,
              (QStringList{QStringLiteral("CONTACTO MÉDICO"), QStringLiteral("CONTACTO FAMILIAR ó CUIDADOR/A")}));
    ficha->PageControl->setCurrentWidget(contacto);
    shot("patient-contact.png");
    EXPECT_FALSE(tabShown("TSCofg"));
    EXPECT_FALSE(tabShown("TSInterfaces"));
    EXPECT_TRUE(tabShown("TSCargas"));
    for (const char* hidden : {"EdtOtro1", "LEdtOtro1", "TCOFGU", "iControlInventario", "IDPaciResi", "FinterFaceter"})
        EXPECT_TRUE(ficha->findChild<QWidget*>(QLatin1String(hidden))->isHidden()) << hidden;
    EXPECT_FALSE(ficha->findChild<QWidget*>(QStringLiteral("EdtNSS"))->isHidden());

    // Four takes a day: a blister of 7 days by 4.
    EXPECT_EQ(ficha->TBlister->text(), QStringLiteral("7 x 4"));
    TakeTimesGrid* takes = ficha->HorasDosis;
    ASSERT_EQ(takes->grid->rowCount(), 4);
    takes->grid->setCurrentCell(0, 0);
    QString said;
    answer(&said, false);
    takes->btnBorrar->click();
    flushEvents();
    EXPECT_EQ(said, QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR LA TOMA?"));
    EXPECT_EQ(takes->grid->rowCount(), 4);
    answer(&said, true);
    takes->btnBorrar->click();
    flushEvents();
    EXPECT_EQ(takes->grid->rowCount(), 3);
    EXPECT_EQ(ficha->DBGrid1->grid->rowCount(), 3);
    EXPECT_EQ(ficha->TBlister->text(), QStringLiteral("9 x 3"));

    login(QStringLiteral("aux"));
    said.clear();
    answer(&said);
    takes->grid->setCurrentCell(0, 0);
    takes->btnBorrar->click();
    flushEvents();
    EXPECT_EQ(said, QStringLiteral("NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO"));
    EXPECT_EQ(takes->grid->rowCount(), 3);
    // With nobody logged in, printing the record says what is missing.
    dm->logout();
    said.clear();
    answer(&said);
    EXPECT_FALSE(ficha->imprimirFicha());
    flushEvents();
    EXPECT_TRUE(said.contains(QStringLiteral("INICIE SESION"))) << said.toStdString();
    login(QStringLiteral("farma"));

    said.clear();
    answer(&said);
    takes->grid->item(1, 0)->setText(QStringLiteral("25:99"));
    flushEvents();
    EXPECT_EQ(said, QStringLiteral("HORA DE TOMA INCORRECTA: 25:99"));
    EXPECT_EQ(takes->grid->rowCount(), 3);

    // The cloud's subscriptions join the stored phones.
    SeguimientoPaciente cloud;
    cloud.numeroTelefono = QStringLiteral("+34600111222");
    SeguimientoPaciente own;
    own.numeroTelefono = QStringLiteral("+34600333444");
    ficha->mostrarTelefonos({cloud, own});
    ficha->btnGuardar->click();
    flushEvents();
    EXPECT_EQ(stored(ana, QStringLiteral("NumerosTelefono")).toString(), QStringLiteral("+34600111222;+34600333444"));
    shot("patient-record-cargas.png");
}

// The take times show as times and take names, never as the stored text;
// added, changed and removed on the grid, stored in the stored form.
TEST(TakeTimesGridTest, TakesShowReadablyAndEditToTheStoredForm)
{
    TakeTimesGrid g;
    g.setText(kTomasPacientePorDefecto);
    ASSERT_EQ(g.grid->rowCount(), 4);
    EXPECT_EQ(g.grid->item(0, 0)->text(), QStringLiteral("08:00"));
    EXPECT_EQ(qobject_cast<QComboBox*>(g.grid->cellWidget(3, 1))->currentText(), QStringLiteral("NOCHE"));
    // Every take name shows whole in its column.
    for (int r = 0; r < g.grid->rowCount(); ++r)
        EXPECT_GE(g.grid->columnWidth(1), g.grid->cellWidget(r, 1)->sizeHint().width()) << r;
    for (int r = 0; r < g.grid->rowCount(); ++r)
        for (int c : {0, 2})
            EXPECT_FALSE(g.grid->item(r, c)->text().contains(u'|'));
    EXPECT_EQ(g.text(), kTomasPacientePorDefecto);
    // At its smallest the grid still shows the night's take whole.
    g.resize(400, g.minimumSizeHint().height());
    g.show();
    flushEvents();
    const QRect night = g.grid->visualRect(g.grid->model()->index(3, 0));
    EXPECT_LE(night.bottom(), g.grid->viewport()->height()) << "the fourth take scrolls out of sight";
    EXPECT_FALSE(g.grid->verticalScrollBar()->isVisible());

    QTest::mouseClick(g.btnAnadir, Qt::LeftButton); // 00:00, free
    EXPECT_EQ(g.grid->rowCount(), 5);
    EXPECT_TRUE(g.text().startsWith(QStringLiteral("0000|4|;0800|0|")));
    g.grid->item(0, 0)->setText(QStringLiteral("16:30")); // as typed in the cell
    flushEvents();
    EXPECT_EQ(g.text(), QStringLiteral("0800|0|;1200|1|;1630|4|;1900|2|;2300|3|"));
    g.grid->item(2, 0)->setText(QStringLiteral("25:99")); // no time: the row goes back
    flushEvents();
    EXPECT_EQ(g.grid->item(2, 0)->text(), QStringLiteral("16:30"));
    g.grid->setCurrentCell(2, 0);
    QTest::mouseClick(g.btnBorrar, Qt::LeftButton);
    EXPECT_EQ(g.text(), kTomasPacientePorDefecto);

    // A stored text no take reader reads stays as it is until edited.
    g.setText(QStringLiteral("8 de la mañana"));
    EXPECT_EQ(g.grid->rowCount(), 0);
    EXPECT_EQ(g.text(), QStringLiteral("8 de la mañana"));
}

// The take time is typed in its mask's "__:__" frame: the digits fill it
// from the right, so "930" is 09:30, and the take moves to its place.
TEST(TakeTimesGridTest, TheTimeIsTypedInItsMaskFrame)
{
    TakeTimesGrid g;
    g.setText(kTomasPacientePorDefecto);
    QStringList refusals;
    g.refused = [&refusals](const QString& why) { refusals << why; };
    g.resize(1366, 300);
    g.show();
    flushEvents();
    // Types `keys` into the time of `row`; what the frame showed before
    // Enter, after the first digit, and empty.
    struct Typed {
        QString empty, first, last;
    };
    const auto typeInto = [&](int row, const QString& keys) {
        Typed t;
        g.grid->setCurrentCell(row, 0);
        g.grid->edit(g.grid->model()->index(row, 0));
        flushEvents();
        auto* editor = g.grid->viewport()->findChild<QLineEdit*>(QStringLiteral("HoraToma"));
        EXPECT_NE(editor, nullptr) << "the time's own masked field";
        if (!editor)
            return t;
        QTest::keyClick(editor, Qt::Key_Backspace);
        t.empty = editor->text();
        QTest::keyClicks(editor, keys.left(1));
        t.first = editor->text();
        QTest::keyClicks(editor, keys.mid(1));
        t.last = editor->text();
        QTest::keyClick(editor, Qt::Key_Return);
        flushEvents();
        return t;
    };
    // The lunch typed "930": 09:30, still after the breakfast.
    const Typed lunch = typeInto(1, QStringLiteral("930"));
    EXPECT_EQ(lunch.empty, QStringLiteral("__:__"));
    EXPECT_EQ(lunch.first, QStringLiteral("__:_9"));
    EXPECT_EQ(lunch.last, QStringLiteral("_9:30"));
    EXPECT_TRUE(refusals.isEmpty()) << refusals.join(u'|').toStdString();
    EXPECT_EQ(g.text(), QStringLiteral("0800|0|;0930|1|;1900|2|;2300|3|"));
    EXPECT_EQ(g.grid->item(1, 0)->text(), QStringLiteral("09:30"));
    // Four digits fill the frame; letters and signs never get in.
    EXPECT_EQ(typeInto(3, QStringLiteral("2a2:15")).last, QStringLiteral("22:15"));
    EXPECT_EQ(g.text(), QStringLiteral("0800|0|;0930|1|;1900|2|;2215|3|"));
    // An hour past the day, or minutes left out, is refused by name and the
    // take stays as it was.
    EXPECT_EQ(typeInto(0, QStringLiteral("2545")).last, QStringLiteral("25:45"));
    EXPECT_EQ(typeInto(0, QStringLiteral("7")).last, QStringLiteral("__:_7"));
    EXPECT_EQ(refusals,
              (QStringList{QStringLiteral("HORA DE TOMA INCORRECTA: 25:45"),
                           QStringLiteral("HORA DE TOMA INCORRECTA: __:_7")}));
    EXPECT_EQ(g.text(), QStringLiteral("0800|0|;0930|1|;1900|2|;2215|3|"));
}

TEST_F(PatientScreensTest, ANewPatientFromTheListIsSavedWithOneAccessLogRow)
{
    auto* list = MostrarPacientes();
    flushEvents();
    whenModal([](QWidget* dlg) {
        auto set = [dlg](const char* name, const QString& text) {
            auto* e = dlg->findChild<QLineEdit*>(QLatin1String(name));
            e->setText(text);
            emit e->textEdited(text);
        };
        set("edtPacienteNombre", QStringLiteral("EVA NUEVA"));
        set("edtPacienteTelefono", QStringLiteral("611"));
        set("edtPacienteDNI", QStringLiteral("11111111H"));
        // The birth date typed as people type it, digits only.
        QTest::keyClicks(dlg->findChild<DateField*>(QStringLiteral("edtFecha"))->edit, QStringLiteral("02011950"));
        dlg->findChild<QPushButton*>(QStringLiteral("btnAceptar"))->click();
    });
    list->btnNuevo->click();
    flushEvents();
    const int id = dm->fgleerdato(QStringLiteral("SELECT idPaciente FROM Paciente WHERE Nombre = 'EVA NUEVA'")).toInt();
    ASSERT_GT(id, 0);
    EXPECT_EQ(stored(id, QStringLiteral("refPaciente")), QString::number(id));
    EXPECT_EQ(stored(id, QStringLiteral("Varon")).toInt(), 1) << "neither HOMBRE nor MUJER ticked: stored as male";
    EXPECT_EQ(list->currentId(), id);
    const auto log = dm->rows(QStringLiteral("SELECT Operacion FROM LOPD_Auditoria"));
    ASSERT_EQ(log.size(), 1u) << "accepting saves once";
    EXPECT_EQ(log.front().value(QStringLiteral("Operacion")), QStringLiteral("ALTA"));
}

// Answers the next "save, discard or stay" question with `button`
// ("lblAceptar" GUARDAR, "Label1" DESCARTAR, "lblSeguir" SEGUIR EDITANDO).
void answerLeaving(QString* text, const char* button)
{
    whenModalNamed(QStringLiteral("DlgConfirm"), [text, button](QWidget* modal) {
        *text = modal->findChild<QLabel*>(QStringLiteral("Text"))->text();
        modal->findChild<QPushButton*>(QLatin1String(button))->click();
    });
}

TEST_F(PatientScreensTest, EscapeOnANewPatientAsksBeforeWhatWasTypedIsLost)
{
    const QString asked = QStringLiteral("HAY CAMBIOS SIN GUARDAR EN LA FICHA DEL PACIENTE. ¿QUIERE GUARDARLOS?");
    auto* list = MostrarPacientes();
    flushEvents();
    QStringList questions;
    QString stillTyped;
    bool openAfterStay = false;
    whenModal([&](QWidget* dlg) {
        QTest::keyClicks(dlg->findChild<QLineEdit*>(QStringLiteral("edtPacienteNombre")), QStringLiteral("EVA NUEVA"));
        QString q;
        answerLeaving(&q, "lblSeguir");
        QTest::keyClick(dlg, Qt::Key_Escape);
        flushEvents();
        questions << q;
        openAfterStay = dlg->isVisible();
        stillTyped = dlg->findChild<QLineEdit*>(QStringLiteral("edtPacienteNombre"))->text();
        answerLeaving(&q, "Label1");
        QTest::keyClick(dlg, Qt::Key_Escape);
        questions << q;
    });
    list->btnNuevo->click();
    flushEvents();
    EXPECT_EQ(questions, (QStringList{asked, asked}));
    EXPECT_TRUE(openAfterStay);
    EXPECT_EQ(stillTyped, QStringLiteral("EVA NUEVA"));
    EXPECT_EQ(count(QStringLiteral("Paciente")), 2) << "discarded";

    // GUARDAR saves as ACEPTAR does; nothing typed leaves without a question.
    whenModal([&](QWidget* dlg) {
        for (const auto& [name, text] :
             {std::pair{"edtPacienteNombre", "EVA NUEVA"}, std::pair{"edtPacienteTelefono", "611"},
              std::pair{"edtPacienteDNI", "11111111H"}})
            QTest::keyClicks(dlg->findChild<QLineEdit*>(QLatin1String(name)), QLatin1String(text));
        QTest::keyClicks(dlg->findChild<DateField*>(QStringLiteral("edtFecha"))->edit, QStringLiteral("02011950"));
        QString q;
        answerLeaving(&q, "lblAceptar");
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    list->btnNuevo->click();
    flushEvents();
    EXPECT_EQ(count(QStringLiteral("Paciente")), 3);
    whenModal([](QWidget* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); });
    list->btnNuevo->click();
    flushEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(count(QStringLiteral("Paciente")), 3);
}

TEST_F(PatientScreensTest, SalirWithChangesAsksAndDiscardingKeepsTheStoredRecord)
{
    search(QStringLiteral("R100"));
    auto* menu = current<TFormPaciente>();
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu->Ficha, Qt::LeftButton);
    auto* ficha = current<TFormPacienteFicha>();
    ASSERT_NE(ficha, nullptr);
    auto* nombre = ficha->findChild<QLineEdit*>(QStringLiteral("edtPacienteNombre"));
    nombre->clear();
    QTest::keyClicks(nombre, QStringLiteral("ANA LOPEZ SANZ"));
    // Pointing at SALIR names what it leaves.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(ficha->btnSalir, &enter);
    EXPECT_EQ(ficha->btnSalir->toolTip(), QStringLiteral("SALIR FICHA PACIENTE"));
    QString question;
    answerLeaving(&question, "Label1");
    QTest::mouseClick(ficha->btnSalir, Qt::LeftButton);
    flushEvents();
    EXPECT_EQ(question, QStringLiteral("HAY CAMBIOS SIN GUARDAR EN LA FICHA DEL PACIENTE. ¿QUIERE GUARDARLOS?"));
    EXPECT_EQ(stored(ana, QStringLiteral("Nombre")), QStringLiteral("ANA LOPEZ RUIZ"));
    EXPECT_EQ(count(QStringLiteral("LOPD_Auditoria")), 0);
    ASSERT_NE(current<TFormPaciente>(), nullptr) << "back to the patient's menu";

    QTest::mouseClick(current<TFormPaciente>()->Ficha, Qt::LeftButton);
    ficha = current<TFormPacienteFicha>();
    ASSERT_NE(ficha, nullptr);
    nombre = ficha->findChild<QLineEdit*>(QStringLiteral("edtPacienteNombre"));
    EXPECT_EQ(nombre->text(), QStringLiteral("ANA LOPEZ RUIZ"));
    nombre->clear();
    QTest::keyClicks(nombre, QStringLiteral("ANA LOPEZ SANZ"));
    answerLeaving(&question, "lblAceptar");
    QTest::mouseClick(ficha->btnSalir, Qt::LeftButton);
    flushEvents();
    EXPECT_EQ(stored(ana, QStringLiteral("Nombre")), QStringLiteral("ANA LOPEZ SANZ"));
}

// Every way out of the program meets an edited record as the record's own
// SALIR does: the main window's SALIR asks (staying keeps what was typed,
// GUARDAR stores it and ends); the title bar's close, which the full
// edition refuses, says why.
TEST_F(PatientScreensTest, LeavingTheProgramAsksAboutAnEditedRecordAsItsSalirDoes)
{
    window->resize(1366, 768);
    TFormPacienteFicha* ficha = openRecord();
    ASSERT_NE(ficha, nullptr);
    auto* nombre = ficha->findChild<QLineEdit*>(QStringLiteral("edtPacienteNombre"));
    nombre->clear();
    QTest::keyClicks(nombre, QStringLiteral("ANA LOPEZ SANZ"));

    QString said;
    answer(&said);
    window->close();
    flushEvents();
    EXPECT_EQ(said, QStringLiteral("PARA CERRAR EL PROGRAMA PULSE SALIR"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(nombre->text(), QStringLiteral("ANA LOPEZ SANZ"));

    const QString asked = QStringLiteral("HAY CAMBIOS SIN GUARDAR EN LA FICHA DEL PACIENTE. ¿QUIERE GUARDARLOS?");
    QString question;
    answerLeaving(&question, "lblSeguir");
    window->ToolButton3->click();
    flushEvents();
    EXPECT_EQ(question, asked);
    EXPECT_TRUE(window->isVisible()) << "SEGUIR EDITANDO keeps the program";
    EXPECT_EQ(current<TFormPacienteFicha>(), ficha);
    EXPECT_EQ(nombre->text(), QStringLiteral("ANA LOPEZ SANZ"));
    EXPECT_EQ(stored(ana, QStringLiteral("Nombre")), QStringLiteral("ANA LOPEZ RUIZ"));

    question.clear();
    answerLeaving(&question, "lblAceptar");
    window->ToolButton3->click();
    flushEvents();
    EXPECT_EQ(question, asked);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(stored(ana, QStringLiteral("Nombre")), QStringLiteral("ANA LOPEZ SANZ"));
}

// A telephone changed in the record, then the record's SALIR answered
// DESCARTAR: the record shows as stored again, and the main window's SALIR
// asks nothing about it and writes nothing.
TEST_F(PatientScreensTest, ADiscardedEditIsNotAskedAboutOrSavedWhenTheProgramEnds)
{
    const QString before = stored(ana, QStringLiteral("Telefono")).toString();
    TFormPacienteFicha* ficha = openRecord();
    ASSERT_NE(ficha, nullptr);
    auto* telefono = ficha->findChild<QLineEdit*>(QStringLiteral("edtPacienteTelefono"));
    ASSERT_NE(telefono, nullptr);
    telefono->clear();
    QTest::keyClicks(telefono, QStringLiteral("699111222"));
    QString question;
    answerLeaving(&question, "Label1");
    QTest::mouseClick(ficha->btnSalir, Qt::LeftButton);
    flushEvents();
    ASSERT_FALSE(question.isEmpty()) << "the record's SALIR asked";
    EXPECT_EQ(telefono->text(), before) << "the record as stored";
    EXPECT_FALSE(ficha->hayCambiosSinGuardar());

    question.clear();
    answerLeaving(&question, "lblAceptar");
    window->ToolButton3->click();
    flushEvents();
    // Ended: no question can come after this.
    EXPECT_FALSE(window->isVisible()) << "the program ends";
    EXPECT_TRUE(question.isEmpty()) << question.toStdString();
    EXPECT_EQ(stored(ana, QStringLiteral("Telefono")).toString(), before);
    EXPECT_NE(stored(ana, QStringLiteral("Telefono")).toString(), QStringLiteral("699111222"));
}

TEST_F(PatientScreensTest, TheListFiltersDeactivatesAndDeletes)
{
    insert(QStringLiteral("Inventario"), {{QStringLiteral("idPaciente"), luis}, {QStringLiteral("idMedicamento"), 1}});
    auto* list = MostrarPacientes();
    flushEvents();
    EXPECT_EQ(list->rows().rowCount(), 2);
    EXPECT_TRUE(list->btnNuevo->isVisible());
    shot("patient-list.png");
    // Each search field stays as wide as its column, rows or none.
    for (const QString& nombre : {QStringLiteral("NADIE"), QString()}) {
        list->edtNombre->setText(nombre);
        flushEvents();
        EXPECT_EQ(list->rows().rowCount(), nombre.isEmpty() ? 2 : 0);
        const std::pair<QWidget*, int> fields[] = {{list->edtPaciente, 0},
                                                   {list->edtNombre, 1},
                                                   {list->edtDNI, 2},
                                                   {list->Iactivo, 3},
                                                   {list->CodCategoria, 4}};
        for (auto [field, column] : fields)
            EXPECT_GE(field->width(), list->DBGPacientes->columnWidth(column) - 2)
                << field->objectName().toStdString() << " with " << list->rows().rowCount() << " rows";
    }
    QTest::keyClicks(list->edtNombre, QStringLiteral("gil"));
    EXPECT_EQ(list->rows().rowCount(), 1);
    EXPECT_EQ(list->rows().value(0, QStringLiteral("idPaciente")).toInt(), luis);

    ASSERT_TRUE(list->gotoId(luis));
    EXPECT_EQ(list->Baja1->text(), QStringLiteral("BAJA"));
    // Deactivating asks first, naming the patient; CANCELAR changes nothing.
    QString question, stockQuestion;
    answer(&question, false);
    list->Baja1->trigger();
    flushEvents();
    EXPECT_EQ(question, QStringLiteral("¿QUIERE DAR DE BAJA AL PACIENTE LUIS GIL?"));
    EXPECT_EQ(stored(luis, QStringLiteral("Iactivo")), 1);
    EXPECT_TRUE(stored(luis, QStringLiteral("FechaBaja")).isNull());
    EXPECT_EQ(list->rows().rowCount(), 1);

    whenModal([&](QWidget* dlg) {
        question = dlg->findChild<QLabel*>(QStringLiteral("Text"))->text();
        answer(&stockQuestion, false);
        dlg->findChild<QPushButton*>(QStringLiteral("lblAceptar"))->click();
    });
    list->Baja1->trigger();
    flushEvents();
    EXPECT_EQ(question, QStringLiteral("¿QUIERE DAR DE BAJA AL PACIENTE LUIS GIL?"));
    EXPECT_EQ(stockQuestion, QStringLiteral("¿QUIERE ELIMINAR EL INVENTARIO DE MEDICAMENTOS DEL PACIENTE?"));
    EXPECT_EQ(stored(luis, QStringLiteral("Iactivo")), 0);
    EXPECT_EQ(count(QStringLiteral("Inventario")), 1) << "answering no keeps the stock";
    EXPECT_EQ(list->rows().rowCount(), 0) << "the active filter no longer shows him";

    list->edtNombre->clear();
    ASSERT_TRUE(list->gotoId(ana));
    answer(&question, true);
    list->Borrar1->trigger();
    flushEvents();
    EXPECT_EQ(question, QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR EL PACIENTE?\nANA LOPEZ RUIZ"))
        << "the question names whom it deletes";
    EXPECT_TRUE(stored(ana, QStringLiteral("idPaciente")).isNull()) << "no loads, no lines: deleted";

    login(QStringLiteral("aux"));
    MostrarInicio();
    list = MostrarPacientes();
    flushEvents();
    EXPECT_FALSE(list->btnNuevo->isVisible());
    EXPECT_FALSE(list->Nuevo1->isVisible());
    EXPECT_FALSE(list->Borrar1->isVisible());
}

// A console on another workstation has Ana's week on its machine (its
// load file names her by reference): the list's delete, answered yes,
// shows why it does not delete her, naming that console, its file and
// load; Ana stays as she was. Once the console's blister ends, the same
// delete deletes her.
TEST_F(PatientScreensTest, DeletingAPatientWhoseWeekIsInCourseSaysWhereAndChangesNothing)
{
    const QDate week = QDate::currentDate();
    insert(QStringLiteral("CargaEnCurso"),
           {{QStringLiteral("RefPaciente"), QStringLiteral("R100")},
            {QStringLiteral("FechaInicio"), week},
            {QStringLiteral("FechaFin"), week.addDays(6)},
            {QStringLiteral("Toma"), 0},
            {QStringLiteral("Puesto"), QStringLiteral("CONSOLA-1")},
            {QStringLiteral("FechaComienzo"), QDateTime::currentDateTime()},
            {QStringLiteral("Clave"), QStringLiteral("a-console-blister")},
            {QStringLiteral("Programa"), QStringLiteral("QorvConsola")},
            {QStringLiteral("Marca"), QStringLiteral("CONSOLA-1.55")},
            {QStringLiteral("Consola"), 1},
            {QStringLiteral("Fichero"), QStringLiteral("semana.Qorv")},
            {QStringLiteral("NumCarga"), 2}});
    auto* list = MostrarPacientes();
    flushEvents();
    ASSERT_TRUE(list->gotoId(ana));
    QString question, shown;
    whenModal([&](QWidget* dlg) {
        question = dlg->findChild<QLabel*>(QStringLiteral("Text"))->text();
        whenModal([&shown](QWidget* w) {
            if (auto* text = w->findChild<QLabel*>(QStringLiteral("Text")))
                shown = text->text();
            w->close();
        });
        dlg->findChild<QPushButton*>(QStringLiteral("lblAceptar"))->click();
    });
    list->Borrar1->trigger();
    flushEvents();
    EXPECT_EQ(question, QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR EL PACIENTE?\nANA LOPEZ RUIZ"));
    EXPECT_TRUE(
        shown.startsWith(QStringLiteral("NO SE PUEDE ELIMINAR EL PACIENTE ANA LOPEZ RUIZ: SU CARGA DEL PERIODO")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral(
        "EN LA CONSOLA DE CARGA DEL PUESTO CONSOLA-1 (FICHERO semana.Qorv, CARGA 2, PROGRAMA QorvConsola, "
        "PROCESO 55")))
        << shown.toStdString();
    EXPECT_EQ(stored(ana, QStringLiteral("Iactivo")), 1);
    EXPECT_EQ(stored(ana, QStringLiteral("Nombre")), QStringLiteral("ANA LOPEZ RUIZ"));
    EXPECT_EQ(count(QStringLiteral("LOPD_Auditoria")), 0);
    EXPECT_EQ(list->currentId(), ana) << "the list stays on her";

    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM CargaEnCurso"));
    answer(&question, true);
    list->Borrar1->trigger();
    flushEvents();
    EXPECT_TRUE(stored(ana, QStringLiteral("idPaciente")).isNull()) << "deleted once the week is no longer in course";
    EXPECT_TRUE(ReferenciaEliminada(dm->mainDb(), QStringLiteral("R100")));
}

// With the help file of the language in place, the help buttons of the
// patient list and of the treatment screen show and open it.
TEST_F(PatientScreensTest, TheHelpButtonsOfTheListAndTheTreatmentOpenTheHelpFile)
{
    QDir().mkpath(folder.file(QStringLiteral("Help")));
    folder.write(QStringLiteral("Help/Qorv_ESP.chm"), "ayuda");
    QStringList opened;
    setDocumentOpener([&](const QUrl& url) {
        opened << QFileInfo(url.toLocalFile()).fileName();
        return true;
    });
    auto restore = qScopeGuard([] { setDocumentOpener({}); });

    auto* list = MostrarPacientes();
    flushEvents();
    ASSERT_TRUE(list->btnAyuda->isVisible());
    QTest::mouseClick(list->btnAyuda, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{QStringLiteral("Qorv_ESP.chm")});

    MostrarInicio();
    search(QStringLiteral("R100"));
    auto* menu = current<TFormPaciente>();
    ASSERT_NE(menu, nullptr);
    QTest::mousePress(menu->Tratamiento, Qt::LeftButton);
    flushEvents();
    QWidget* treatment = currentScreen();
    ASSERT_NE(treatment, nullptr);
    ASSERT_EQ(treatment->objectName(), QStringLiteral("FormPacienteTratamiento"));
    auto* help = treatment->findChild<QToolButton*>(QStringLiteral("ToolButton1"));
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(help->isVisible());
    EXPECT_EQ(list->btnAyuda->text(), QStringLiteral("?"));
    EXPECT_EQ(help->text(), QStringLiteral("?"));
    QTest::mouseClick(help, Qt::LeftButton);
    EXPECT_EQ(opened, (QStringList{QStringLiteral("Qorv_ESP.chm"), QStringLiteral("Qorv_ESP.chm")}))
        << "a help button that shows opens the help";
}

// In a program folder without the language's help file the help buttons
// of the patient list and of the treatment screen are not shown: they
// would open nothing.
TEST_F(PatientScreensTest, WithoutTheHelpFileTheHelpButtonsAreNotShown)
{
    ASSERT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Help/Qorv_ESP.chm"))));
    auto* list = MostrarPacientes();
    flushEvents();
    ASSERT_TRUE(list->isVisible());
    EXPECT_FALSE(list->btnAyuda->isVisible());

    MostrarInicio();
    search(QStringLiteral("R100"));
    auto* menu = current<TFormPaciente>();
    ASSERT_NE(menu, nullptr);
    QTest::mousePress(menu->Tratamiento, Qt::LeftButton);
    flushEvents();
    QWidget* treatment = currentScreen();
    ASSERT_NE(treatment, nullptr);
    ASSERT_EQ(treatment->objectName(), QStringLiteral("FormPacienteTratamiento"));
    ASSERT_TRUE(treatment->isVisible());
    auto* help = treatment->findChild<QToolButton*>(QStringLiteral("ToolButton1"));
    ASSERT_NE(help, nullptr);
    EXPECT_FALSE(help->isVisible());
    shot("treatment-without-help.png");
}

// A photo file that is there but cannot be read is said once; the rest of
// the record loads.
TEST_F(PatientScreensTest, AnUnreadablePhotoIsSaidAndTheRecordStillLoads)
{
    const QString dir = RutaFicherosPaciente(*dm, luis);
    ASSERT_TRUE(QDir().mkpath(dir));
    QFile photo(QDir(dir).filePath(QStringLiteral("FOTOPaciente.jpg")));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write("no es una foto");
    photo.close();

    search(QStringLiteral("R200"));
    auto* menu = current<TFormPaciente>();
    ASSERT_NE(menu, nullptr);
    QString warning;
    answer(&warning);
    QTest::mousePress(menu->Ficha, Qt::LeftButton);
    auto* ficha = current<TFormPacienteFicha>();
    ASSERT_NE(ficha, nullptr);
    EXPECT_EQ(warning, QStringLiteral("ATENCION !!!!!!!!!\nPROBLEMAS AL CARGAR LA FOTOGRAFIA DEL PACIENTE"));
    EXPECT_EQ(ficha->findChild<QLineEdit*>(QStringLiteral("edtPacienteNombre"))->text(), QStringLiteral("LUIS GIL"));
    EXPECT_EQ(ficha->findChild<QLineEdit*>(QStringLiteral("edtPacienteDNI"))->text(), QStringLiteral("87654321X"));
}

TEST_F(PatientScreensTest, CardsAndTheListPrintOnTheLabelEngine)
{
    // What the preview is given, exports included.
    std::vector<labels::Document> printed;
    labels::setPreviewViewer([&printed](const labels::Document& d, QWidget*) { printed.push_back(d); });
    const auto viewerReset = qScopeGuard([] { labels::setPreviewViewer({}); });
    auto* list = MostrarPacientes();
    flushEvents();
    list->DBGPacientes->selectAll();
    // Narrow cards, two positions of the sheet already used.
    whenModal([](QWidget* dlg) {
        dlg->findChild<QRadioButton*>(QStringLiteral("rb2"))->setChecked(true);
        dlg->findChild<QPushButton*>(QStringLiteral("Aceptar"))->click();
        whenModal([](QWidget* positions) {
            QTest::mouseClick(positions->findChild<QLabel*>(QStringLiteral("Pe3")), Qt::LeftButton);
            positions->findChild<QPushButton*>(QStringLiteral("Aceptar"))->click();
        });
    });
    list->Tarjetas1->trigger();
    flushEvents();
    ASSERT_EQ(printed.size(), 1u);
    const labels::Page& sheet = printed.front().pages.front();
    EXPECT_EQ(sheet.find(QStringLiteral("QBEti2")), nullptr);
    ASSERT_NE(sheet.find(QStringLiteral("QRLabelRefPaciente3")), nullptr);
    EXPECT_EQ(sheet.find(QStringLiteral("QRLabelRefPaciente3"))->text, QStringLiteral("R100"));
    ASSERT_NE(sheet.find(QStringLiteral("QBEti3")), nullptr);
    EXPECT_DOUBLE_EQ(sheet.find(QStringLiteral("QBEti3"))->box.width(), 85.5) << "85,5 mm cards";
    // The sheet's title is the one its caller passes; a sheet of labels is
    // printed or saved as a PDF, with no spreadsheet or RTF export.
    EXPECT_EQ(printed.front().title, QStringLiteral("LISTADO DE PACIENTES"));
    EXPECT_FALSE(printed.front().tableExports);

    list->ImprimirSeleccionados1->trigger();
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed.back().title, QStringLiteral("LISTADO DE PACIENTES"));
    EXPECT_TRUE(printed.back().tableExports) << "the patient list is a report: Excel and RTF too";
}

TEST_F(PatientScreensTest, WorkspacesOneForEachPatientFollowTheFrontOne)
{
    auto* list = MostrarPacientes();
    flushEvents();
    doubleClickRow(list, ana);
    auto* host = current<TMenusPaciente>();
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->workspaces().size(), 1);
    TMenuPaciente* first = host->workspaces().front();
    EXPECT_EQ(first->Label1->text(), QStringLiteral("R100"));
    first->ejecutar(PatientAction::Ficha);
    flushEvents();
    EXPECT_NE(qobject_cast<TFormPacienteFicha*>(first->hostedScreen()), nullptr);
    shot("patient-workspace.png");

    list = MostrarPacientes();
    flushEvents();
    doubleClickRow(list, ana);
    EXPECT_EQ(host->workspaces().size(), 1) << "the second double click brings the first back";
    list = MostrarPacientes();
    flushEvents();
    doubleClickRow(list, luis);
    ASSERT_EQ(host->workspaces().size(), 2);
    EXPECT_EQ(dm->Paciente()->id, luis);
    host->Workspaces->setCurrentWidget(first);
    flushEvents();
    EXPECT_EQ(dm->Paciente()->id, ana) << "the workspace in front is the current patient";

    // A load locks the workspace.
    first->UI_BloquearPorcarga(true);
    EXPECT_FALSE(first->SV->isEnabled());
    EXPECT_FALSE(first->image1->isEnabled());
    first->cerrar();
    flushEvents();
    EXPECT_EQ(host->workspaces().size(), 2);
    first->UI_BloquearPorcarga(false);
    EXPECT_TRUE(first->SV->isEnabled());

    // Profile 2 may only load.
    login(QStringLiteral("cargas"));
    host->workspaces().back()->aplicarPerfil();
    EXPECT_FALSE(host->workspaces().back()->buttons.value(PatientAction::Ficha)->isVisible());
    QString warning;
    answer(&warning);
    host->workspaces().back()->ejecutar(PatientAction::Ficha);
    flushEvents();
    EXPECT_EQ(warning, QStringLiteral("USUARIO NO AUTORIZADO PARA REALIZAR ESTA OPERACION"));
    EXPECT_EQ(host->workspaces().back()->hostedScreen(), nullptr);
}

// The picture in the workspace's top bar opens and closes the side menu; the
// screen shown takes the room it leaves.
TEST_F(PatientScreensTest, TheWorkspacePictureOpensAndClosesTheSideMenu)
{
    auto* list = MostrarPacientes();
    flushEvents();
    doubleClickRow(list, ana);
    auto* host = current<TMenusPaciente>();
    ASSERT_NE(host, nullptr);
    TMenuPaciente* w = host->workspaceOf(QString::number(ana));
    ASSERT_NE(w, nullptr);
    host->window()->resize(1366, 768);
    flushEvents();
    ASSERT_TRUE(w->imgMenu->isVisible());
    ASSERT_TRUE(w->SVScroll->isVisible());
    const int panel = w->PanelPantalla->width();
    QTest::mouseClick(w->imgMenu, Qt::LeftButton);
    flushEvents();
    EXPECT_FALSE(w->SVScroll->isVisible()) << "a click closes the side menu";
    EXPECT_FALSE(w->menuLateralAbierto());
    EXPECT_GT(w->PanelPantalla->width(), panel);
    shot("patient-workspace-menu-closed.png");
    QTest::mouseClick(w->imgMenu, Qt::LeftButton);
    flushEvents();
    EXPECT_TRUE(w->SVScroll->isVisible()) << "a second click opens it again";
    EXPECT_TRUE(w->buttons.value(PatientAction::Ficha)->isVisible());
    EXPECT_EQ(w->PanelPantalla->width(), panel);
}

// In the workspace, the record with a changed TELEFONO is not left behind
// silently: TRATAMIENTO and SALIR ask to save, discard or stay.
TEST_F(PatientScreensTest, TheWorkspaceRecordAsksBeforeItsChangesAreLeftBehind)
{
    const QString asked = QStringLiteral("HAY CAMBIOS SIN GUARDAR EN LA FICHA DEL PACIENTE. ¿QUIERE GUARDARLOS?");
    auto* list = MostrarPacientes();
    flushEvents();
    doubleClickRow(list, ana);
    auto* host = current<TMenusPaciente>();
    ASSERT_NE(host, nullptr);
    TMenuPaciente* w = host->workspaceOf(QString::number(ana));
    ASSERT_NE(w, nullptr);
    const auto teclearTelefono = [&](const QString& numero) {
        QTest::mouseClick(w->buttons.value(PatientAction::Ficha), Qt::LeftButton);
        flushEvents();
        auto* ficha = qobject_cast<TFormPacienteFicha*>(w->hostedScreen());
        EXPECT_NE(ficha, nullptr);
        auto* telefono = ficha ? ficha->findChild<QLineEdit*>(QStringLiteral("edtPacienteTelefono")) : nullptr;
        if (!telefono)
            return static_cast<QLineEdit*>(nullptr);
        telefono->selectAll();
        QTest::keyClicks(telefono, numero);
        return telefono;
    };
    QLineEdit* telefono = teclearTelefono(QStringLiteral("611222333"));
    ASSERT_NE(telefono, nullptr);

    // Stay: the record and what was typed are still there.
    QString question;
    answerLeaving(&question, "lblSeguir");
    QTest::mouseClick(w->buttons.value(PatientAction::Tratamiento), Qt::LeftButton);
    flushEvents();
    EXPECT_EQ(question, asked);
    ASSERT_NE(qobject_cast<TFormPacienteFicha*>(w->hostedScreen()), nullptr);
    EXPECT_EQ(telefono->text(), QStringLiteral("611222333"));

    // Discard: the treatment opens, the stored number stays.
    question.clear();
    answerLeaving(&question, "Label1");
    QTest::mouseClick(w->buttons.value(PatientAction::Tratamiento), Qt::LeftButton);
    flushEvents();
    EXPECT_EQ(question, asked);
    EXPECT_EQ(qobject_cast<TFormPacienteFicha*>(w->hostedScreen()), nullptr);
    EXPECT_EQ(stored(ana, QStringLiteral("Telefono")), QStringLiteral("600100100"));

    // Save, on the workspace's SALIR.
    ASSERT_NE(teclearTelefono(QStringLiteral("611444555")), nullptr);
    question.clear();
    answerLeaving(&question, "lblAceptar");
    QTest::mouseClick(w->image1, Qt::LeftButton);
    flushEvents();
    EXPECT_EQ(question, asked);
    EXPECT_EQ(stored(ana, QStringLiteral("Telefono")), QStringLiteral("611444555"));
}

TEST_F(PatientScreensTest, EndToEndFromAReferenceToTheWorkspace)
{
    search(QStringLiteral("R200"));
    auto* menu = current<TFormPaciente>();
    ASSERT_NE(menu, nullptr);
    QTest::mousePress(menu->Ficha, Qt::LeftButton);
    auto* ficha = current<TFormPacienteFicha>();
    ASSERT_NE(ficha, nullptr);
    auto* direccion = ficha->findChild<QLineEdit*>(QStringLiteral("edtPacienteDireccion"));
    QTest::keyClicks(direccion, QStringLiteral("CALLE MAYOR 1"));
    QString question;
    answerLeaving(&question, "lblAceptar");
    ficha->btnSalir->click(); // asked: GUARDAR checks, saves and goes back to the menu
    EXPECT_EQ(current<TFormPaciente>(), menu);
    EXPECT_EQ(stored(luis, QStringLiteral("Direccion")), QStringLiteral("CALLE MAYOR 1"));
    menu->Volver->click();
    auto* start = current<TFormMain>();
    ASSERT_NE(start, nullptr);
    QTest::mousePress(start->Administrar, Qt::LeftButton);
    auto* list = current<TFormPacientes>();
    ASSERT_NE(list, nullptr);
    doubleClickRow(list, luis);
    auto* host = current<TMenusPaciente>();
    ASSERT_NE(host, nullptr);
    TMenuPaciente* w = host->workspaceOf(QString::number(luis));
    ASSERT_NE(w, nullptr);
    w->buttons.value(PatientAction::Ficha)->click();
    flushEvents();
    auto* hosted = qobject_cast<TFormPacienteFicha*>(w->hostedScreen());
    ASSERT_NE(hosted, nullptr);
    EXPECT_EQ(hosted->findChild<QLineEdit*>(QStringLiteral("edtPacienteDireccion"))->text(),
              QStringLiteral("CALLE MAYOR 1"));
    EXPECT_EQ(hosted->LTitulo->text(), QStringLiteral("FICHA DEL PACIENTE"));
}

// A new installation: no user at all, nobody logged in.
class FirstStartScreenTest : public PatientScreensTest {
protected:
    bool withUsers() const override { return false; }
    void registerScreens() override
    {
        PatientScreensTest::registerScreens();
        // Stands in for the users screen of the frame.
        screens.add(screenname::Users, [this](const ScreenContext&) -> QWidget* {
            ++usersScreenOpened;
            return nullptr;
        });
    }
    int usersScreenOpened = 0;
};

TEST_F(FirstStartScreenTest, TheUserLabelLeadsToTheUsersScreenUntilAPharmacistExists)
{
    auto* start = current<TFormMain>();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->LabelUsuario->text(), QStringLiteral("LOGIN")) << "something to double-click";
    EXPECT_FALSE(start->Administrar->isVisible());
    QTest::mouseDClick(start->LabelUsuario, Qt::LeftButton);
    flushEvents();
    EXPECT_EQ(usersScreenOpened, 1) << "the first pharmacist is created there";

    // Once a pharmacist exists, the label asks for a login as before.
    addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
    bool loginAsked = false;
    whenModal([&](QWidget* dlg) {
        loginAsked = dlg->objectName() == QStringLiteral("DlgLogin");
        dlg->close();
    });
    QTest::mouseDClick(start->LabelUsuario, Qt::LeftButton);
    flushEvents();
    EXPECT_TRUE(loginAsked);
    EXPECT_EQ(usersScreenOpened, 1);
}

// The first users were all made assistants: nobody could administer. The
// label says a pharmacist is needed, then leads to the users screen.
TEST_F(FirstStartScreenTest, AnAssistantAloneIsToldAPharmacistIsNeeded)
{
    addUser(QStringLiteral("AUXILIAR"), QStringLiteral("aux"), 0);
    auto* start = current<TFormMain>();
    ASSERT_NE(start, nullptr);
    QString said;
    answer(&said);
    QTest::mouseDClick(start->LabelUsuario, Qt::LeftButton);
    flushEvents();
    EXPECT_TRUE(said.contains(QStringLiteral("FARMACEUTICO"))) << said.toStdString();
    EXPECT_EQ(usersScreenOpened, 1);
}

// Cancelling the login of the start screen keeps the failures counted: a
// second round of failures reaches the limit and locks the account.
TEST_F(PatientScreensTest, ACancelledLoginOfTheStartScreenKeepsItsFailures)
{
    auto* start = current<TFormMain>();
    ASSERT_NE(start, nullptr);
    TSeguridad* policy = policyObject();
    ASSERT_NE(policy, nullptr);
    policy->IactivSeg = 1;
    policy->NmaxFallos = 3;
    const auto failTwiceThenCancel = [&] {
        whenModal([&](QWidget* dlg) {
            for (int i = 0; i < 2; ++i) {
                dlg->findChild<QLineEdit*>(QStringLiteral("edtUsuario"))->setText(QStringLiteral("aux"));
                dlg->findChild<QLineEdit*>(QStringLiteral("edtClave"))->setText(QStringLiteral("mala"));
                QString shown;
                answer(&shown);
                dlg->findChild<QPushButton*>(QStringLiteral("Aceptar"))->click();
            }
            dlg->close();
        });
        QTest::mouseDClick(start->LabelUsuario, Qt::LeftButton);
        flushEvents();
    };
    const auto locked = [&] {
        return dm->fgleerdato(QStringLiteral("SELECT iLock FROM Usuario WHERE username = 'aux'")).toInt();
    };
    failTwiceThenCancel();
    EXPECT_EQ(locked(), 0);
    failTwiceThenCancel();
    EXPECT_EQ(locked(), 1);
    policy->IactivSeg = 0;
}

// The start screen with the category and load-file screens behind it and a
// machine that answers: its CATEGORIA and CARGA DESDE FICHERO panels follow
// the version the machine reports every time the screen is shown, also
// when the machine came after the program's start (its version not read
// then) and for a logged-in pharmacist whose settings live in the INI file.
class StartPanelsTest : public PatientScreensTest {
protected:
    void registerScreens() override
    {
        PatientScreensTest::registerScreens();
        for (const char* name : {"FormCategoria", "FCargasFichero"})
            screens.add(QLatin1String(name), [](const ScreenContext&) -> QWidget* { return nullptr; });
        CreateDispenserTCP(sim.loopbackConfig());
        ASSERT_TRUE(waitUntil([&] { return DispenserTCP()->IsConnected && sim.isConnected(); }));
    }
    void TearDown() override
    {
        PatientScreensTest::TearDown();
        DestroyDispenserTCP();
    }
    SimulatedDispenser sim;
};

TEST_F(StartPanelsTest, ThePanelsFollowTheVersionTheMachineReportsAtEveryShow)
{
    auto* start = current<TFormMain>();
    ASSERT_NE(start, nullptr);
    struct Case {
        const char* why;
        const char* version;
        bool preferencesInDatabase;
        int tipoCarga;
        bool shown;
    } cases[] = {
        {"a machine at 5.1 whose version was not read at start", "5.1", true, 0, true},
        {"the same with the settings in the INI file", "5.1", false, 0, true},
        {"a machine below version 2", "1.5", true, 0, false},
        {"filling by hand shows them whatever the machine", "1.5", true, 1, true},
    };
    for (const Case& c : cases) {
        sim.infoFields[4] = QLatin1String(c.version); // the micro-PC version of the information record
        if (c.preferencesInDatabase && !Preferences)
            ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        if (!c.preferencesInDatabase)
            FreePreferences();
        if (Preferences) {
            Preferences->vuPC = 0;
            Preferences->TipoCarga = c.tipoCarga;
        }
        DispenserTCP()->vuPC = 0;
        start->hide();
        start->show();
        flushEvents();
        EXPECT_EQ(start->PCategoria->isVisible(), c.shown) << c.why;
        EXPECT_EQ(start->PFichero->isVisible(), c.shown) << c.why;
    }
}

// The record's "CAPTURAR" with a stand-in for the webcam dialog (registered
// by the validation part in the program): the capture becomes the patient's
// photo, fitted to 500 pixels, and the working files go.
class PatientPhotoScreenTest : public PatientScreensTest {
protected:
    void registerScreens() override
    {
        PatientScreensTest::registerScreens();
        screens.add(screenname::PatientPhoto, [this](const ScreenContext& c) -> QWidget* {
            const QString path = c.arguments.value(QStringLiteral("path")).toString();
            paths << path;
            bool ok = taken;
            if (taken) {
                QImage img(800, 400, QImage::Format_RGB32);
                img.fill(QColor(30, 90, 160));
                ok = img.save(path, "jpeg");
            }
            if (auto* result = c.arguments.value(QStringLiteral("result")).value<QVariantMap*>())
                result->insert(QStringLiteral("ok"), ok);
            return nullptr;
        });
    }
    QStringList paths;
    bool taken = true;
};

TEST_F(PatientPhotoScreenTest, CapturarMakesTheWebcamPictureThePatientsPhoto)
{
    search(QStringLiteral("R200"));
    auto* menu = current<TFormPaciente>();
    ASSERT_NE(menu, nullptr);
    QTest::mousePress(menu->Ficha, Qt::LeftButton);
    auto* ficha = current<TFormPacienteFicha>();
    ASSERT_NE(ficha, nullptr);
    ASSERT_TRUE(ficha->Label47->isVisible());
    const QString folder = ficha->controller()->carpeta();

    taken = false; // CERRAR: nothing changes
    EXPECT_FALSE(ficha->capturarFoto());
    EXPECT_TRUE(FotoPaciente(folder).isEmpty());
    EXPECT_FALSE(ficha->controller()->modeUpd());

    taken = true;
    ficha->Label47->click();
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(QFileInfo(paths.last()).fileName(), QStringLiteral("FOTOPaciente3.JPG"));
    const QString photo = FotoPaciente(folder);
    ASSERT_FALSE(photo.isEmpty());
    EXPECT_EQ(QImageReader(photo).size(), QSize(500, 250));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("FOTOPaciente3.JPG"))));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("FOTOPaciente2.JPG"))));
    EXPECT_FALSE(ficha->ImgFoto->pixmap().isNull());
    EXPECT_TRUE(ficha->controller()->modeUpd());
    // With the photo there, "IMPRIMIR FOTO EN BLISTER" passes the record's check.
    ficha->IfotoBlis->setChecked(true);
    EXPECT_TRUE(ficha->ValidarYGuardar());
}

TEST(PatientPhotoFiles, ACaptureReplacesThePhotoUnderTheNameTheFolderUses)
{
    TempProgramFolder folder;
    const QString dir = folder.path();
    QImage old(10, 10, QImage::Format_RGB32);
    old.fill(Qt::red);
    ASSERT_TRUE(old.save(QDir(dir).filePath(QStringLiteral("FOTOPaciente.jpg")), "jpeg"));
    QImage tall(300, 600, QImage::Format_RGB32);
    tall.fill(Qt::green);
    ASSERT_TRUE(tall.save(QDir(dir).filePath(QStringLiteral("FOTOPaciente3.JPG")), "jpeg"));
    const QString photo = GuardarFotoCapturada(dir);
    EXPECT_EQ(QFileInfo(photo).fileName(), QStringLiteral("FOTOPaciente.jpg"));
    EXPECT_EQ(QImageReader(photo).size(), QSize(250, 500));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("FOTOPaciente.jpg")});
    EXPECT_TRUE(GuardarFotoCapturada(dir).isEmpty()) << "no capture: no photo made";
    EXPECT_TRUE(QFile::exists(photo)) << "the photo already there stays";
}

} // namespace
} // namespace qorv::test

namespace qorv::test {
namespace {

// The patient list's "Utilidades" offer the needs and users screens once
// the table has them (stand-ins here, counting their openings).
class UtilidadesFromPatientListTest : public PatientScreensTest {
protected:
    void registerScreens() override
    {
        PatientScreensTest::registerScreens();
        screens.add(screenname::Necesidades, [this](const ScreenContext&) -> QWidget* {
            ++needsOpened;
            return nullptr;
        });
        screens.add(screenname::Users, [this](const ScreenContext&) -> QWidget* {
            ++usersScreenOpened;
            return nullptr;
        });
    }
    int needsOpened = 0;
    int usersScreenOpened = 0;
};

// The new-patient form stays where it is while the name is typed, a name
// long enough to take two lines of the title included: a click aimed at DNI
// lands in DNI.
TEST_F(PatientScreensTest, TheNewPatientFormDoesNotMoveWhileALongNameIsTyped)
{
    auto* list = MostrarPacientes();
    flushEvents();
    const QString longName = QStringLiteral("MARIA DEL CARMEN FERNANDEZ DE LA SERNA MONTALBAN");
    int before = -1, after = -2;
    bool wraps = false, whole = false;
    whenModal([&](QWidget* dlg) {
        auto* nombre = dlg->findChild<QLineEdit*>(QStringLiteral("edtPacienteNombre"));
        auto* dni = dlg->findChild<QLineEdit*>(QStringLiteral("edtPacienteDNI"));
        auto* titulo = dlg->findChild<QLabel*>(QStringLiteral("LTitulo"));
        QTest::keyClicks(nombre, longName.left(3));
        flushEvents();
        before = dni->mapTo(dlg, QPoint()).y();
        QTest::keyClicks(nombre, longName.mid(3));
        flushEvents();
        after = dni->mapTo(dlg, QPoint()).y();
        wraps = titulo->fontMetrics().horizontalAdvance(longName) > titulo->contentsRect().width();
        whole = titulo->height() >= titulo->heightForWidth(titulo->width());
        QString question;
        answerLeaving(&question, "Label1");
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    list->btnNuevo->click();
    flushEvents();
    EXPECT_TRUE(wraps) << "the name takes two lines of the title";
    EXPECT_TRUE(whole) << "the title shows the whole name";
    EXPECT_EQ(after, before);
}

// The list's IDENTIFICADOR reads a label's 8 digits as the start screen
// does: the first 4 are the patient number, whatever the check digit.
TEST_F(PatientScreensTest, TheListTakesTheFirstFourOfEightDigitsAsThePatientNumber)
{
    const QString data = QStringLiteral("%1").arg(luis, 4, 10, QLatin1Char('0')) + QStringLiteral("005");
    const QString good = data + QString::number(*EanCheckDigit(data));
    QString wrong = good;
    wrong[7] = QChar(u'0' + (good.back().digitValue() + 1) % 10);
    TFormPacientes* list = openList();
    ASSERT_NE(list, nullptr);
    for (const QString& code : {good, wrong}) {
        SCOPED_TRACE(code.toStdString());
        ASSERT_TRUE(list->gotoId(ana));
        list->edtPaciente->clear();
        list->edtPaciente->setFocus();
        ASSERT_TRUE(waitFor([list] { return list->edtPaciente->hasFocus(); }));
        QTest::keyClicks(list->edtPaciente, code);
        QTest::keyClick(list->edtPaciente, Qt::Key_Tab);
        flushEvents();
        EXPECT_EQ(list->currentId(), luis);
        EXPECT_EQ(list->edtPaciente->text(), QStringLiteral("R200"));
    }
}

TEST_F(PatientScreensTest, WithoutTheNeedsScreenThePatientListDoesNotOfferIt)
{
    TFormPacientes* list = openList();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->Necesidades1->isVisible());
    EXPECT_FALSE(list->Usuarios1->isVisible());
}

TEST_F(UtilidadesFromPatientListTest, UtilidadesOpensTheNeedsScreen)
{
    TFormPacientes* list = openList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->Necesidades1->isVisible());
    list->Necesidades1->trigger();
    flushEvents();
    EXPECT_EQ(needsOpened, 1);
}

// Once a pharmacist exists the users screen is still reached, from the
// patient list, by whoever may manage users.
TEST_F(UtilidadesFromPatientListTest, ThePharmacistOpensTheUsersScreenFromThePatientList)
{
    TFormPacientes* list = openList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->Usuarios1->isVisible());
    list->Usuarios1->trigger();
    flushEvents();
    EXPECT_EQ(usersScreenOpened, 1);

    // Another profile is not offered it.
    for (const char* user : {"aux", "cargas"}) {
        login(QLatin1String(user));
        MostrarInicio();
        flushEvents();
        MostrarPacientes();
        auto* again = current<TFormPacientes>();
        ASSERT_NE(again, nullptr);
        EXPECT_FALSE(again->Usuarios1->isVisible()) << user;
    }
}

// The screens the named rights guard stand in here for the validation and
// loading parts: each records that it was opened.
class RightsPathsTest : public PatientScreensTest {
protected:
    void registerScreens() override
    {
        PatientScreensTest::registerScreens();
        for (const QString& name :
             {screenname::Validation, screenname::Delivery, screenname::PatientReturn, screenname::PatientLoad}) {
            screens.add(name, [this, name](const ScreenContext& c) -> QWidget* {
                openedScreens << name;
                return c.arguments.value(QStringLiteral("hosted")).toBool() ? new QLabel(name) : nullptr;
            });
        }
    }
    QStringList openedScreens;
};

TEST_F(RightsPathsTest, EachNamedRightGivesTheSameAnswerOnEveryPath)
{
    addLoad(ana);
    const QString refused = QStringLiteral("USUARIO NO AUTORIZADO PARA REALIZAR ESTA OPERACION");
    struct Path {
        PatientAction action;
        QPushButton* TFormPaciente::*button; // the per-patient menu's
        QString screen; // the stand-in it opens; empty: a real screen
    };
    const Path paths[] = {
        {PatientAction::Validacion, &TFormPaciente::Label2, screenname::Validation},
        {PatientAction::Entrega, &TFormPaciente::Entrega, screenname::Delivery},
        {PatientAction::Retorno, &TFormPaciente::Retorno, screenname::PatientReturn},
        {PatientAction::Carga, &TFormPaciente::Carga, screenname::PatientLoad},
        {PatientAction::Ficha, &TFormPaciente::Ficha, QString()},
        {PatientAction::Tratamiento, &TFormPaciente::Tratamiento, QString()},
    };
    for (const char* who : {"cargas", "farma"}) {
        login(QLatin1String(who));
        const int perfil = dm->Usuario()->idPerfil;
        for (const Path& p : paths) {
            SCOPED_TRACE(std::string(who) + " " + PatientActionOf(p.action).name);
            const bool allowed = AccionPermitida(perfil, p.action);
            EXPECT_EQ(allowed, perfil == 1 || p.action == PatientAction::Carga);

            // The per-patient menu's button.
            MostrarInicio();
            search(QStringLiteral("R100"));
            auto* menu = current<TFormPaciente>();
            ASSERT_NE(menu, nullptr);
            openedScreens.clear();
            QString warning;
            if (!allowed)
                answer(&warning);
            (menu->*p.button)->click();
            flushEvents();
            EXPECT_EQ(warning, allowed ? QString() : refused) << "per-patient menu";
            if (!p.screen.isEmpty())
                EXPECT_EQ(openedScreens, allowed ? QStringList{p.screen} : QStringList()) << "per-patient menu";
            else
                EXPECT_EQ(current<TFormPaciente>() == nullptr, allowed) << "per-patient menu";

            // The workspace's side button and its main menu.
            for (const char* path : {"side button", "main menu"}) {
                auto* list = MostrarPacientes();
                flushEvents();
                doubleClickRow(list, ana);
                auto* host = current<TMenusPaciente>();
                ASSERT_NE(host, nullptr);
                TMenuPaciente* ws = host->workspaces().front();
                openedScreens.clear();
                warning.clear();
                if (!allowed)
                    answer(&warning);
                if (QLatin1String(path) == QLatin1String("side button"))
                    ws->buttons.value(p.action)->click();
                else
                    ws->actions.value(p.action)->trigger();
                flushEvents();
                EXPECT_EQ(warning, allowed ? QString() : refused) << path;
                EXPECT_EQ(ws->hostedScreen() != nullptr, allowed) << path;
                ws->cerrar();
                flushEvents();
            }
        }
    }
}

} // namespace
} // namespace qorv::test
