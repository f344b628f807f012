// The label designer offscreen: reached from the settings screen in
// workshop mode, elements made by a click, dragged, resized by a marker and
// moved by keys, a data field set in its properties, stored, opened through
// the list dialog, and the question when closing with changes.
#include "app/ui/CaptionCheck.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "app/ui/SettingsScreen.h"
#include "app/ui/UiTestHelpers.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "data/DataModule.h"
#include "labels/LabelContext.h"
#include "labels/LabelDesign.h"
#include "labels/LabelLayouts.h"
#include "labels/ui/DesignDialogs.h"
#include "labels/ui/LabelDesigner.h"
#include "labels/ui/LabelPreviewDialog.h"
#include "labels/ui/LabelScreens.h"
#include "labels/ui/RunTimeSelector.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "support/PeerProcess.h"
#include "support/WaitFor.h"
#include "support/data/DataFixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <tuple>

namespace qorv::labels {
namespace {

// The event goes straight to the widget with sendEvent, so nothing looks up which widget lies
// under the point: a marker or an element gets it even where another widget covers it. The held
// button defaults to the left one for a release too, so a whole drag is three calls with the same
// last argument.
void designerMouse(QWidget* w, QEvent::Type type, const QPoint& local, Qt::MouseButtons held = Qt::LeftButton)
{
    // In Qt a move names no button of its own; the one held during the drag travels in the buttons
    // argument. Press and release name the left button.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    // The global position is worked out from where the widget stands at this call. Once a drag has
    // moved the widget, the same local point gives another global one, so callers must work out
    // their points again for each event.
    QMouseEvent e(type, QPointF(local), QPointF(local), QPointF(w->mapToGlobal(local)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Pictures are for looking at and check nothing: without QORV_SCREENSHOT_DIR no file is written.
// The folder must exist already, as saving a pixmap does not make it, and the test goes on whether
// the save worked or not.
void designerScreenshot(QWidget* w, const char* name)
{
    const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(QDir(dir).filePath(QLatin1String(name)));
}

// Every window made by designer() reports into the same questions and errors lists and reads the
// same answer, even when a test has two open, so counts go on across windows. GoogleTest builds a
// new fixture for each test, so the lists start empty and the answer starts as "no". The hooks
// capture the fixture, which must therefore outlive the windows.
class LabelDesignerGui : public qorv::test::DataModuleTest {
protected:
    void SetUp() override
    {
        // The base goes first because the preferences are created on the connection of its data
        // module. If creating them fails, the assertion keeps the test body from running, while
        // TearDown still runs.
        DataModuleTest::SetUp();
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
    }
    void TearDown() override
    {
        FreePreferences();
        setProgramArguments({});
        DataModuleTest::TearDown();
    }
    // The designer with its questions answered by the test.
    std::unique_ptr<TFEtiDiseno> designer()
    {
        auto d = std::make_unique<TFEtiDiseno>(dm.get());
        // The answer is read when the question comes, not when the window is made, so a test can
        // change it between two closings of the same window.
        d->confirm = [this](const QString& q) {
            questions << q;
            return answer;
        };
        // Errors and warnings share one list in the order they come, so errors.size() counts both
        // kinds.
        d->showError = [this](const QString& m) { errors << m; };
        d->showWarning = [this](const QString& m) { errors << m; };
        d->resize(900, 760);
        d->show();
        // Pending events are handled before the window is handed over, since the tests take pixel
        // positions from frameRect() at once.
        qorv::test::flushEvents();
        return d;
    }
    // A click of the canvas at a point of the label frame.
    static QPoint onFrame(TFEtiDiseno& d, int x, int y) { return d.frameRect().topLeft() + QPoint(x, y); }

    QStringList questions, errors;
    // What confirm gives back: true is "yes", false is "no".
    bool answer = false;
};

// A new design, never stored: a box drawn with the box tool takes the size a
// new shape has (the drag of the press does not size it; its markers do),
// and "Salir" asks to save it; "yes" with no code keeps the window open.
TEST_F(LabelDesignerGui, ANewBoxIsSizedByItsMarkersAndSalirAsksToSaveTheNewDesign)
{
    auto d = designer();
    QWidget* canvas = d->Cuadroa5Canvas;
    // The index of a tool button is the kind it makes: here 1 gives a literal, 2 a data field, 3 a
    // list and 5 a box, while 0 is the pointer.
    QTest::mouseClick(d->kindButtons[5], Qt::LeftButton);
    designerMouse(canvas, QEvent::MouseButtonPress, onFrame(*d, 100, 100));
    designerMouse(canvas, QEvent::MouseMove, onFrame(*d, 300, 250));
    designerMouse(canvas, QEvent::MouseButtonRelease, onFrame(*d, 300, 250));
    QWidget* box = d->element(QStringLiteral("DI_1"));
    ASSERT_TRUE(box);
    EXPECT_EQ(designElementOf(box)->width, 65);
    EXPECT_EQ(designElementOf(box)->height, 65);
    // Marker 4 is the bottom-right one. Its visibility is asserted first, because it shows that
    // the new box was selected as soon as it was made.
    QFrame* node4 = d->SelectOnRunTime1->markers()[4];
    ASSERT_TRUE(node4->isVisible());
    // The size comes from where the pointer ends, not from how far it went. The box starts at 100,
    // 100, so 300, 250 gives 200 by 150. The press falls about 5 pixels inside the corner, so
    // adding the distance dragged to the old 65 would give some 5 pixels too many.
    const QPoint target = onFrame(*d, 300, 250);
    designerMouse(node4, QEvent::MouseButtonPress, QPoint(1, 1));
    // The target is fixed on the canvas but the event goes to the marker, so it is mapped through
    // global coordinates. The release maps it again, because the marker has followed the corner in
    // the meantime.
    designerMouse(node4, QEvent::MouseMove, node4->mapFromGlobal(canvas->mapToGlobal(target)));
    designerMouse(node4, QEvent::MouseButtonRelease, node4->mapFromGlobal(canvas->mapToGlobal(target)));
    EXPECT_EQ(designElementOf(box)->width, 200);
    EXPECT_EQ(designElementOf(box)->height, 150);

    QAction* salir = d->findChild<QAction*>(QStringLiteral("Salir1"));
    ASSERT_TRUE(salir);
    // With "yes" the window tries to store the design and cannot without a code. That leaves an
    // error in the list and the window open, so the same action can be triggered again below.
    answer = true;
    salir->trigger();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("GUARDAR")));
    EXPECT_TRUE(d->isVisible()) << "no code yet: the design cannot be stored, the window stays";
    EXPECT_FALSE(errors.isEmpty());
    // The failed save leaves the design unsaved, so the second "Salir" asks again, which makes two
    // questions. "No" then closes the window.
    answer = false;
    salir->trigger();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_FALSE(d->isVisible());
}

TEST_F(LabelDesignerGui, ElementsAreMadeMovedResizedAndSet)
{
    auto d = designer();
    QWidget* canvas = d->Cuadroa5Canvas;

    // A literal made by a click with the tool chosen; the tool goes back to the pointer.
    QTest::mouseClick(d->kindButtons[1], Qt::LeftButton);
    designerMouse(canvas, QEvent::MouseButtonPress, onFrame(*d, 40, 30));
    designerMouse(canvas, QEvent::MouseButtonRelease, onFrame(*d, 40, 30));
    // A name is the prefix of the kind and a number. In a new design the numbers go 1, 3, 5, 7
    // through all kinds together, which is why the later lookups in this test ask for DB_3, DI_5
    // and LS_7.
    QWidget* lit = d->element(QStringLiteral("LI_1"));
    ASSERT_TRUE(lit);
    EXPECT_EQ(lit->parentWidget(), canvas);
    EXPECT_EQ(qobject_cast<QLabel*>(lit)->text(), QStringLiteral("<Literal etiqueta>"));
    // The design element keeps its place relative to the label frame, not to the canvas that is
    // the widget's parent. The widget's own position has the frame's offset added.
    EXPECT_EQ(designElementOf(lit)->left, 40);
    EXPECT_EQ(designElementOf(lit)->top, 30);
    // The tool serves for one element only; the next one needs its tool chosen again.
    EXPECT_TRUE(d->kindButtons[0]->isChecked());
    EXPECT_EQ(d->SelectOnRunTime1->selectControl(), lit);
    // ISave is the mark of unsaved changes: making an element sets it, and storing or opening a
    // design clears it.
    EXPECT_TRUE(d->ISave);

    // Dragged by 25, 12 pixels.
    designerMouse(lit, QEvent::MouseButtonPress, QPoint(5, 5));
    // Points are local to the literal: from 5, 5 to 30, 17 is a step of 25, 12, so 40, 30 becomes
    // 65, 42. The release at the same local point must add no second step, although the literal
    // has moved under it.
    designerMouse(lit, QEvent::MouseMove, QPoint(30, 17));
    designerMouse(lit, QEvent::MouseButtonRelease, QPoint(30, 17));
    EXPECT_EQ(designElementOf(lit)->left, 65);
    EXPECT_EQ(designElementOf(lit)->top, 42);

    // Resized by the bottom-right marker, which follows the control.
    QFrame* node4 = d->SelectOnRunTime1->markers()[4];
    ASSERT_TRUE(node4->isVisible());
    // QRect::right() and bottom() are the last pixel inside, so 1 is added to reach the true edge.
    // The marker's top-left corner lies 6 pixels in from both edges.
    EXPECT_EQ(node4->pos(), QPoint(lit->geometry().right() + 1 - 6, lit->geometry().bottom() + 1 - 6));
    // The marker's place before the resize is kept in canvas coordinates, to show afterwards that
    // it went along with the corner.
    const QPoint corner = canvas->mapFromGlobal(node4->mapToGlobal(QPoint(0, 0)));
    designerMouse(node4, QEvent::MouseButtonPress, QPoint(1, 1));
    // The literal now stands at 65, 42, so a pointer at 265, 82 must give exactly 200 by 40.
    const QPoint target = onFrame(*d, 65 + 200, 42 + 40);
    designerMouse(node4, QEvent::MouseMove, node4->mapFromGlobal(canvas->mapToGlobal(target)));
    designerMouse(node4, QEvent::MouseButtonRelease, node4->mapFromGlobal(canvas->mapToGlobal(target)));
    EXPECT_NE(corner, canvas->mapFromGlobal(node4->mapToGlobal(QPoint(0, 0))));
    EXPECT_EQ(designElementOf(lit)->width, 200);
    EXPECT_EQ(designElementOf(lit)->height, 40);

    // Shift and an arrow move it by one pixel; Ctrl and an arrow make it wider.
    d->ISave = false;
    // The key presses go to the canvas and act on the selected element: 65, 42 becomes 66, 43 by
    // two Shift steps, and Ctrl takes the width from 200 to 201.
    QTest::keyClick(canvas, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(canvas, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(canvas, Qt::Key_Right, Qt::ControlModifier);
    // An arrow without a modifier must change nothing. If it moved or widened the literal, left
    // would be 67 or the width 202 below.
    QTest::keyClick(canvas, Qt::Key_Right);
    EXPECT_EQ(designElementOf(lit)->left, 66);
    EXPECT_EQ(designElementOf(lit)->top, 43);
    EXPECT_EQ(designElementOf(lit)->width, 201);
    EXPECT_TRUE(d->ISave) << "a move or resize by keys is a change to save";

    // A data field, then its field chosen in "Propiedades".
    d->chooseKind(2);
    // The press alone makes the element; no release is needed before looking it up.
    designerMouse(canvas, QEvent::MouseButtonPress, onFrame(*d, 400, 10));
    QWidget* field = d->element(QStringLiteral("DB_3"));
    ASSERT_TRUE(field);
    // The handler has to be set before openProperties, which does not return while the dialog is
    // open. An ASSERT inside it leaves only the lambda: the failure is recorded, but the test body
    // goes on after the dialog.
    qorv::test::whenModal([](QWidget* w) {
        auto* p = qobject_cast<TFPropiedades*>(w);
        ASSERT_TRUE(p);
        // The dialog shows the input that fits the kind: a data field gets the list of fields, and
        // the free text of a literal is hidden.
        EXPECT_TRUE(p->CDB->isVisible());
        EXPECT_FALSE(p->CText->isVisible());
        EXPECT_EQ(p->CDB->currentText(), QString()); // never chosen
        // The place in the list is what gets stored, as text: index 26 becomes dbField "26", and
        // the widget then shows that entry's name.
        p->CDB->setCurrentIndex(26);
        p->CBold->setCurrentIndex(1);
        p->EAncho->setText(QStringLiteral("180"));
        QTest::mouseClick(p->btnAceptar, Qt::LeftButton);
    });
    d->openProperties(field);
    EXPECT_EQ(qobject_cast<QLabel*>(field)->text(), QStringLiteral("DB Paciente Nombre"));
    EXPECT_EQ(designElementOf(field)->dbField, QStringLiteral("26"));
    EXPECT_TRUE(designElementOf(field)->bold);
    // The width typed in the dialog must reach the widget on the canvas, not just the element's
    // record.
    EXPECT_EQ(field->width(), 180);

    // A line or box, and a list: names go on 5, 7.
    d->chooseKind(5);
    // The number counts on over the kinds: after LI_1 and DB_3 the box is DI_5 and the list LS_7.
    designerMouse(canvas, QEvent::MouseButtonPress, onFrame(*d, 20, 300));
    d->chooseKind(3);
    designerMouse(canvas, QEvent::MouseButtonPress, onFrame(*d, 20, 120));
    EXPECT_TRUE(d->element(QStringLiteral("DI_5")));
    EXPECT_TRUE(d->element(QStringLiteral("LS_7")));

    // Stored once it has a code and a description.
    d->Guardar();
    // The first save is refused for want of a code and description and leaves one error. The count
    // must still be 1 after the second save, which shows that this one went through without
    // complaint.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("INTRODUCIR")));
    d->eEtiCod->setText(QStringLiteral("ETQ1"));
    d->EEtiDesc->setText(QStringLiteral("Etiqueta de la farmacia"));
    d->Guardar();
    ASSERT_EQ(errors.size(), 1);
    // A stored design has an id above 0; the window holds -1 when no stored design is open.
    ASSERT_GT(d->Current_Etiqueta, 0);
    EXPECT_FALSE(d->ISave);
    // The design is read again from the database rather than from the window. The four elements
    // are LI_1, DB_3, DI_5 and LS_7.
    const auto stored = CargarDisenoEtiqueta(dm->mainDb(), d->Current_Etiqueta);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->elements.size(), 4u);
}

TEST_F(LabelDesignerGui, OpenThroughTheListAndCloseWithChangesAsks)
{
    // A pharmacy's label: its name, the patient, the dates, the list, the
    // QR code, the logo and a box.
    LabelDesign a;
    a.code = QStringLiteral("FARMA-A5");
    a.description = QStringLiteral("Etiqueta A5 de la farmacia");
    // Builds an element in one call. An empty text keeps what newElement gave, and the choice is
    // written only for kinds that pick from a list; a literal and a shape keep the dbField they
    // were made with.
    const auto el = [](ElementKind k, const char* name, int x, int y, int w, int h, const QString& lit, int choice) {
        DesignElement e = newElement(k, QLatin1String(name), x, y, w, h);
        if (!lit.isEmpty())
            e.lit = lit;
        if (k != ElementKind::Shape && k != ElementKind::Literal)
            e.dbField = QString::number(choice);
        return e;
    };
    DesignElement title = el(ElementKind::Literal, "LI_1", 20, 14, 330, 26, QStringLiteral("FARMACIA CENTRAL"), 0);
    title.font = 16;
    title.bold = true;
    // The text and the choice are given apart, so both must use the same index, here 26; otherwise
    // the canvas would show one field while the design stores another.
    DesignElement name = el(ElementKind::DataField, "DB_3", 430, 20, 300, 20, dataFieldEntries()[26], 26);
    name.bold = true;
    a.elements = {title,
                  name,
                  el(ElementKind::DataField, "DB_5", 430, 48, 150, 18, dataFieldEntries()[1], 1),
                  el(ElementKind::DataField, "DB_7", 590, 48, 150, 18, dataFieldEntries()[0], 0),
                  el(ElementKind::MedicationList, "LS_9", 20, 120, 560, 220, medicationListEntries()[0], 0),
                  el(ElementKind::Picture, "LO_11", 600, 360, 150, 150, pictureEntries()[5], 5),
                  el(ElementKind::Picture, "LO_13", 20, 400, 160, 80, pictureEntries()[0], 0),
                  el(ElementKind::Shape, "DI_15", 10, 100, 590, 260, {}, 2)};
    // Saving a new design fills in its id, which the hook below hands to Abrir.
    GuardarDisenoEtiqueta(dm->mainDb(), a);
    LabelDesign b;
    b.code = QStringLiteral("B2");
    b.description = QStringLiteral("Segunda");
    b.orientation = 1;
    b.elements = {newElement(ElementKind::Literal, QStringLiteral("LI_1"), 10, 10, 80, 16),
                  newElement(ElementKind::Literal, QStringLiteral("LI_3"), 10, 40, 80, 16)};
    GuardarDisenoEtiqueta(dm->mainDb(), b);

    auto d = designer();
    // The list dialog is replaced by a fixed pick here, so that the first opening needs no modal
    // window. The second opening below goes through the real dialog.
    d->pickDesign = [&a](const std::vector<StoredDesign>&) { return a.id; };
    d->Abrir();
    ASSERT_EQ(d->elements().size(), 8);
    designerScreenshot(d.get(), "label-designer.png");
    d->pickDesign = [&d](const std::vector<StoredDesign>& rows) {
        return ShowDlgSelecionLista(rows, QStringLiteral("CODIGO"), QStringLiteral("DESCRIPCION"), true, d.get());
    };
    int shown = 0;
    qorv::test::whenModal([&shown](QWidget* w) {
        auto* list = qobject_cast<TDlgSelecionLista*>(w);
        ASSERT_TRUE(list);
        // The count is noted inside the dialog and checked after it has closed. As shown starts at
        // 0, the check also fails if the handler never ran.
        shown = list->DBGrid1->rowCount();
        // Rows count from 0, so this is the second of two, and it must be "B2". The rows are
        // therefore not in order of code, since "B2" would come before "FARMA-A5".
        list->DBGrid1->selectRow(1);
        QTest::mouseClick(list->LabelCode, Qt::LeftButton); // a caption picks as the button does
    });
    d->Abrir();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(d->Current_Etiqueta, b.id);
    EXPECT_EQ(d->eEtiCod->text(), QStringLiteral("B2"));
    EXPECT_EQ(d->COrientacion->currentIndex(), 1);
    // Orientation 1 makes the frame upright, 547 wide and 780 high.
    EXPECT_EQ(d->frameRect().size(), QSize(547, 780));
    EXPECT_EQ(d->elements().size(), 2);
    // Opening a design is no change to save, and as nothing was altered in the first one,
    // replacing it asked nothing either.
    EXPECT_FALSE(d->ISave);
    EXPECT_TRUE(questions.isEmpty());

    // After LI_1 and LI_3, the next literals are LI_2 and LI_4.
    d->chooseKind(1);
    designerMouse(d->Cuadroa5Canvas, QEvent::MouseButtonPress, onFrame(*d, 200, 200));
    // The tool went back to the pointer after the last element, so it has to be chosen again;
    // without this the next press would make nothing.
    d->chooseKind(1);
    designerMouse(d->Cuadroa5Canvas, QEvent::MouseButtonPress, onFrame(*d, 200, 250));
    EXPECT_TRUE(d->element(QStringLiteral("LI_2")));
    EXPECT_TRUE(d->element(QStringLiteral("LI_4")));

    // The preview of a changed design stores it first, then shows load 1's label.
    int printed = -1;
    // The hook stands in for the printing and notes the id it was given. The value -1 would remain
    // if TestLabel never got as far as printing.
    d->printTest = [&printed](int id, bool preview) {
        EXPECT_TRUE(preview);
        printed = id;
    };
    // Writing straight into the element goes past the designer, which cannot notice it, so the
    // mark for unsaved changes is set by hand on the next line.
    designElementOf(d->element(QStringLiteral("LI_1")))->lit = QStringLiteral("NUEVO");
    d->ISave = true;
    d->TestLabel(true);
    EXPECT_EQ(printed, b.id);
    EXPECT_FALSE(d->ISave);
    // The two literals that were opened and the two added since make four. They are in the
    // database although Guardar was never called: the preview stored them.
    EXPECT_EQ(CargarDisenoEtiqueta(dm->mainDb(), b.id)->elements.size(), 4u);
    // The preview's save cleared the mark, so it is set again to give the closing below something
    // to ask about.
    d->ISave = true;

    // Closing with changes asks; "no" closes without storing.
    answer = false;
    d->reject();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("GUARDAR")));
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(CargarDisenoEtiqueta(dm->mainDb(), b.id)->elements.size(), 4u);

    // A move by keys alone is a change: closing asks.
    auto e = designer();
    // The first window's question is still in the shared list; without clearing it the count below
    // would be 2.
    questions.clear();
    e->chooseKind(1);
    designerMouse(e->Cuadroa5Canvas, QEvent::MouseButtonPress, onFrame(*e, 50, 50));
    // Making the literal already set the mark. It is cleared so that the key press alone can be
    // the cause of the question.
    e->ISave = false;
    QTest::keyClick(e->Cuadroa5Canvas, Qt::Key_Left, Qt::ShiftModifier);
    e->reject();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_FALSE(e->isVisible());
}

// A stored design moved by Shift and an arrow is stored by Ctrl+S; resized
// by a grab marker alone, closing asks and "yes" stores it. Nothing of the
// user's work is lost without a word.
TEST_F(LabelDesignerGui, AMoveByKeysOrAResizeByAMarkerIsStoredOrAskedAbout)
{
    LabelDesign a;
    a.code = QStringLiteral("K1");
    a.description = QStringLiteral("Movida con teclas");
    a.elements = {newElement(ElementKind::Literal, QStringLiteral("LI_1"), 40, 30, 120, 20)};
    GuardarDisenoEtiqueta(dm->mainDb(), a);
    auto d = designer();
    // The hook holds a reference to the design, so a must outlive the window; the id it returns
    // was filled in by the save above.
    d->pickDesign = [&a](const std::vector<StoredDesign>&) { return a.id; };
    d->Abrir();
    QWidget* lit = d->element(QStringLiteral("LI_1"));
    ASSERT_TRUE(lit);
    // The test proves something only if the design starts out clean, so that the mark can come
    // from the moves alone.
    ASSERT_FALSE(d->ISave);
    // The keys move the selected element, so the literal is selected first, here without a click
    // on the canvas.
    d->SelectOnRunTime1->setSelectControl(lit);
    QTest::keyClick(d->Cuadroa5Canvas, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(d->Cuadroa5Canvas, Qt::Key_Down, Qt::ShiftModifier);
    // Qt offers a key shortcut only to the active window. Ctrl+S is then sent to the window
    // itself, not to the canvas that took the arrows.
    d->activateWindow();
    QTest::keyClick(d.get(), Qt::Key_S, Qt::ControlModifier);
    qorv::test::flushEvents();
    std::optional<LabelDesign> stored = CargarDisenoEtiqueta(dm->mainDb(), a.id);
    // The presence of the design is tested before its elements, and the assertion stops the test,
    // so front() below is not reached without an element.
    ASSERT_TRUE(stored && stored->elements.size() == 1);
    EXPECT_EQ(stored->elements.front().left, 41) << "Ctrl+S stored nothing";
    EXPECT_EQ(stored->elements.front().top, 31);
    EXPECT_FALSE(d->ISave);

    // The bottom-right marker makes it 200 wide; "Salir" asks, "yes" stores.
    QFrame* node4 = d->SelectOnRunTime1->markers()[4];
    ASSERT_TRUE(node4->isVisible());
    // After the key moves the literal stands at 41, 31. A pointer 200 to the right and 20 down
    // makes it 200 wide and leaves its height of 20 as it was.
    const QPoint target = onFrame(*d, 41 + 200, 31 + 20);
    designerMouse(node4, QEvent::MouseButtonPress, QPoint(1, 1));
    designerMouse(node4, QEvent::MouseMove, node4->mapFromGlobal(d->Cuadroa5Canvas->mapToGlobal(target)));
    designerMouse(node4, QEvent::MouseButtonRelease, node4->mapFromGlobal(d->Cuadroa5Canvas->mapToGlobal(target)));
    ASSERT_EQ(designElementOf(lit)->width, 200);
    answer = true;
    d->reject();
    // The mark was clear after Ctrl+S, so the resize by the marker is the only thing that can have
    // raised this question.
    ASSERT_EQ(questions.size(), 1) << "closing after a resize asked nothing";
    EXPECT_FALSE(d->isVisible());
    stored = CargarDisenoEtiqueta(dm->mainDb(), a.id);
    ASSERT_TRUE(stored && stored->elements.size() == 1);
    EXPECT_EQ(stored->elements.front().width, 200);
}

TEST_F(LabelDesignerGui, DeletingAsksWithThePatientsThatUseItAndKeepsThePharmacysTemplate)
{
    LabelDesign a;
    a.code = QStringLiteral("A1");
    a.description = QStringLiteral("Primera");
    GuardarDisenoEtiqueta(dm->mainDb(), a);
    // The patient's record refers to the label by the text "code -- description", not by its id,
    // so this text has to match the design's code and description exactly.
    addPatient(QStringLiteral("P"), {{QStringLiteral("cbPetiquetas"), QStringLiteral("A1 -- Primera")}});
    auto d = designer();
    d->pickDesign = [&a](const std::vector<StoredDesign>&) { return a.id; };
    d->Abrir();
    ASSERT_EQ(d->Current_Etiqueta, a.id);

    // The design becomes the pharmacy's own template. Eliminar must then refuse with an error
    // before it asks anything, hence the empty list of questions.
    Preferences->PEtiquetas = QStringLiteral("A1 -- Primera");
    d->Eliminar();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("UTILIZANDO")));
    EXPECT_TRUE(questions.isEmpty());

    // With another template chosen the same design may be deleted, and only the patient who uses
    // it is left to be mentioned in the question.
    Preferences->PEtiquetas = QStringLiteral("Dosarion-m.003");
    answer = true;
    d->Eliminar();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("1 PACIENTES"))) << questions[0].toStdString();
    // After the deletion the window holds no stored design, and the table is empty because this
    // was the only one.
    EXPECT_EQ(d->Current_Etiqueta, -1);
    EXPECT_EQ(count(QStringLiteral("Etiquetas")), 0);
}

// The other workstation, a program of its own on the same program folder:
// moves LI_1 of design args[0] by 7 pixels and saves it, deletes design
// args[1].
TEST(LabelDesignerPeer, Run)
{
    // An ordinary test run has no peer role and skips this test. It does its work only when
    // runPeer starts the program a second time with a role and arguments.
    if (qorv::test::peerRole().isEmpty())
        GTEST_SKIP() << "run by the two-program tests only";
    const QStringList args = qorv::test::peerArguments();
    ASSERT_EQ(args.size(), 2);
    // The name is overridden for as long as the data module lives. The inner block ends first, so
    // the module is gone before the name is put back.
    setExecutableNameOverride(QStringLiteral("Qorv"));
    {
        TDM other;
        ASSERT_EQ(other.Open(), OpenStatus::Opened);
        // The design is loaded afresh in this program, so the save below starts from what is
        // stored at that moment, not from what the other program holds in its windows.
        std::optional<LabelDesign> d = CargarDisenoEtiqueta(other.mainDb(), args[0].toInt());
        ASSERT_TRUE(d);
        // Only LI_1 is touched: its left goes from 10 to 17, and LI_3 stays at 10. The waiting
        // test looks for exactly these two values.
        for (DesignElement& e : d->elements)
            if (e.name == QLatin1String("LI_1"))
                e.left += 7;
        GuardarDisenoEtiqueta(other.mainDb(), *d);
        EliminarDisenoEtiqueta(other.mainDb(), args[1].toInt());
    }
    setExecutableNameOverride(QString());
}

// Two designs open in two designer windows while another workstation
// moves an element of the first and deletes the second: "Guardar" in the
// first is refused and told, and the window shows the design as stored
// now; closing the second with "save" is told, leaves no element row and
// keeps the window open on a new design.
TEST_F(LabelDesignerGui, ADesignChangedOrDeletedAtAnotherWorkstationIsToldAndNotOverwritten)
{
    std::vector<LabelDesign> stored(2);
    // The codes are D0 and D1. Both designs get the same two literals, so that one can be changed
    // by the peer and the other one here.
    for (std::size_t i = 0; i < stored.size(); ++i) {
        stored[i].code = QStringLiteral("D%1").arg(i);
        stored[i].description = QStringLiteral("Diseno");
        stored[i].elements = {newElement(ElementKind::Literal, QStringLiteral("LI_1"), 10, 10, 80, 16),
                              newElement(ElementKind::Literal, QStringLiteral("LI_3"), 10, 40, 80, 16)};
        // The element of the vector itself is passed, so its id is there afterwards for the
        // windows and for the peer's arguments.
        GuardarDisenoEtiqueta(dm->mainDb(), stored[i]);
    }
    std::vector<std::unique_ptr<TFEtiDiseno>> windows;
    // The second window opens over the first, which owns it: it goes first.
    const auto closeInTurn = qScopeGuard([&windows] {
        while (!windows.empty())
            windows.pop_back();
    });
    for (const LabelDesign& s : stored) {
        windows.push_back(designer());
        // The id is copied, because the hook lives on in the window after this turn of the loop.
        const int id = s.id;
        windows.back()->pickDesign = [id](const std::vector<StoredDesign>&) { return id; };
        windows.back()->Abrir();
        ASSERT_EQ(windows.back()->Current_Etiqueta, id);
    }
    QString said;
    // The peer must run after both windows have opened their designs; only then do they hold a
    // state that is out of date when they save. Its output is kept in said and shown if it fails.
    ASSERT_TRUE(qorv::test::runPeer(QStringLiteral("LabelDesignerPeer.Run"), QStringLiteral("designer"),
                                    {QString::number(stored[0].id), QString::number(stored[1].id)}, &said))
        << said.toStdString();

    // Here LI_3 is moved by the keys, then stored.
    for (auto& w : windows) {
        // Both windows get a change of their own, on the element the peer leaves alone. The first
        // would thus store LI_3 at 11 if its save were not refused.
        w->SelectOnRunTime1->setSelectControl(w->element(QStringLiteral("LI_3")));
        QTest::keyClick(w->Cuadroa5Canvas, Qt::Key_Right, Qt::ShiftModifier);
        w->ISave = true;
    }
    TFEtiDiseno& changed = *windows[0];
    changed.Guardar();
    // An EXPECT rather than an ASSERT: the rest still runs, and errors.value(0) gives an empty
    // text where errors[0] would read past the end of an empty list.
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.value(0).contains(QStringLiteral("CAMBIADO EN OTRO PUESTO"))) << errors.value(0).toStdString();
    const auto back = CargarDisenoEtiqueta(dm->mainDb(), stored[0].id);
    ASSERT_TRUE(back);
    // LI_1 at 17 is the peer's 10 + 7. LI_3 must still be 10; 11 would mean that this window's
    // move got through over the refused save.
    for (const DesignElement& e : back->elements)
        EXPECT_EQ(e.left, e.name == QLatin1String("LI_1") ? 17 : 10)
            << e.name.toStdString() << ": the other's move alone";
    EXPECT_EQ(changed.Current_Etiqueta, stored[0].id);
    // The window has taken over the stored state and dropped its own move, so nothing is left to
    // save.
    EXPECT_FALSE(changed.ISave);
    ASSERT_TRUE(changed.element(QStringLiteral("LI_1")));
    EXPECT_EQ(designElementOf(changed.element(QStringLiteral("LI_1")))->left, 17) << "shown as it stands";
    EXPECT_EQ(designElementOf(changed.element(QStringLiteral("LI_3")))->left, 10);

    TFEtiDiseno& deleted = *windows[1];
    // "Yes" makes the closing try to store a design that no longer exists. The attempt fails with
    // a second error, and the window has to stay open.
    answer = true;
    deleted.reject();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors.value(1).contains(QStringLiteral("BORRADO EN OTRO PUESTO"))) << errors.value(1).toStdString();
    EXPECT_TRUE(deleted.isVisible());
    // The lost design is no longer treated as stored: the window goes back to -1 and an empty
    // canvas.
    EXPECT_EQ(deleted.Current_Etiqueta, -1);
    EXPECT_TRUE(deleted.elements().isEmpty());
    // Of the two designs only the first is left, so the refused save did not bring the second one
    // back.
    EXPECT_EQ(count(QStringLiteral("Etiquetas")), 1);
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Etiquetas_detalle WHERE ID_ETiqueta = :i"),
                             {{QStringLiteral("i"), stored[1].id}})
                  .toInt(),
              0)
        << "no element row without its design";
}

TEST_F(LabelDesignerGui, ExportAndImportThroughTheChosenFile)
{
    LabelDesign a;
    a.code = QStringLiteral("A1");
    a.description = QStringLiteral("Primera");
    DesignElement odd = newElement(ElementKind::Literal, QStringLiteral("LI_1"), 10, 10, 80, 16);
    // The semicolon is what this literal is for: in the exported file it would be taken for the
    // end of a value.
    odd.lit = QStringLiteral("dos;tres");
    a.elements = {odd, newElement(ElementKind::Shape, QStringLiteral("DI_3"), 10, 40, 80, 16)};
    GuardarDisenoEtiqueta(dm->mainDb(), a);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.eti"));
    auto d = designer();
    // The same path is given whether the file is to be written or read, so the import below reads
    // exactly what the export wrote.
    d->chooseFile = [&file](bool) { return file; };
    d->pickDesign = [&a](const std::vector<StoredDesign>&) { return a.id; };
    d->Abrir();

    // A literal holding ";" would come back shifted: refused, naming it.
    d->Exportar();
    // The refusal must come before anything is written, so the file does not exist after the first
    // attempt.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("LI_1")));
    EXPECT_FALSE(QFile::exists(file));
    // The text is changed in the open window only; the export that follows succeeds with it, so it
    // works from the window and not from the stored design.
    designElementOf(d->element(QStringLiteral("LI_1")))->lit = QStringLiteral("dos tres");
    d->Exportar();
    // Still the one error of the first attempt: the second export added none.
    ASSERT_EQ(errors.size(), 1);
    ASSERT_TRUE(QFile::exists(file));

    d->Importar();
    EXPECT_TRUE(questions.isEmpty());
    // The import makes a design of its own with a higher id, rather than writing over the one that
    // was open.
    EXPECT_GT(d->Current_Etiqueta, a.id);
    // The imported design already has its row, which is why the table holds two, but it still
    // counts as unsaved and has no code: the user has to name it first.
    EXPECT_TRUE(d->ISave);
    EXPECT_TRUE(d->eEtiCod->text().isEmpty());
    EXPECT_EQ(d->elements().size(), 2);
    EXPECT_EQ(count(QStringLiteral("Etiquetas")), 2);
}

TEST_F(LabelDesignerGui, TheSettingsButtonOpensTheDesignerInWorkshopModeOnly)
{
    // The screens are opened by name through this object, so the label screens must be registered
    // and the data module set before the settings screen can reach the designer.
    ScreenOpeners screens;
    registerLabelScreens(screens);
    screens.setDataModule(dm.get());
    QWidget host;
    host.resize(1280, 860);
    host.show();
    ScreenContext c;
    c.screens = &screens;
    c.mainWindow = &host;
    c.dataModule = dm.get();

    // First without arguments: the button for the designer has to stay hidden.
    setProgramArguments({});
    TFormPreferencias* s = ShowFormPreferencias(c);
    qorv::test::flushEvents();
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->LDiseno->isVisible());
    s->close();
    qorv::test::flushEvents();

    // The argument is set before the screen is opened again, as this second screen must show the
    // button that the first one hid.
    setProgramArguments({QStringLiteral("-TODO")});
    Preferences->PEtiquetas = QStringLiteral("Dosarion-m.003");
    // The template is stored as well, so the settings screen finds it as the pharmacy's present
    // choice.
    ASSERT_TRUE(SavePreferences());
    s = ShowFormPreferencias(c);
    qorv::test::flushEvents();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->LDiseno->isVisible());
    bool opened = false;
    qorv::test::whenModal([&opened](QWidget* w) {
        auto* d = qobject_cast<TFEtiDiseno*>(w);
        opened = d != nullptr;
        // If another window came up, opened stays false and the check after the click reports it.
        if (!d)
            return;
        d->eEtiCod->setText(QStringLiteral("MIA"));
        d->EEtiDesc->setText(QStringLiteral("Etiqueta propia"));
        d->chooseKind(1);
        designerMouse(d->Cuadroa5Canvas, QEvent::MouseButtonPress, d->frameRect().topLeft() + QPoint(10, 10));
        // This designer was opened by the settings screen and has none of the fixture's hooks. It
        // has a code, a description and one element, so the save goes through and reject() has no
        // changes to ask about.
        d->Guardar();
        d->reject();
    });
    QTest::mouseClick(s->LDiseno, Qt::LeftButton);
    EXPECT_TRUE(opened);
    auto* combo = s->findChild<QComboBox*>(QStringLiteral("CBPEtiquetas"));
    ASSERT_TRUE(combo);
    // findText gives -1 when the text is missing. The new design must be in the list without the
    // settings screen being opened again.
    EXPECT_GE(combo->findText(QStringLiteral("MIA -- Etiqueta propia")), 0);
    // The pharmacy's template stays chosen however the designer was left,
    // and leaving the screen keeps it.
    EXPECT_EQ(combo->currentText(), QStringLiteral("Dosarion-m.003"));
    // The second visit leaves the designer without storing anything; the choice in the list must
    // survive this way out too.
    qorv::test::whenModal([](QWidget* w) {
        if (auto* d = qobject_cast<TFEtiDiseno*>(w))
            d->reject();
    });
    QTest::mouseClick(s->LDiseno, Qt::LeftButton);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Dosarion-m.003"));
    // Saving the settings must write back the same template, not the design that was just added to
    // the list.
    EXPECT_TRUE(s->GuardarCambios());
    EXPECT_EQ(Preferences->PEtiquetas, QStringLiteral("Dosarion-m.003"));
    s->close();
    qorv::test::flushEvents();
}

// "PROBAR ETIQUETAS" prints by the template the loads print by, also when
// the stored choice is empty (the preferences' default); the list of
// templates says what each prints while its text, which is stored, stays
// the code.
TEST_F(LabelDesignerGui, TheTestPrintUsesTheLoadsTemplateAndTheListSaysWhatEachPrints)
{
    ScreenOpeners screens;
    registerLabelScreens(screens);
    screens.setDataModule(dm.get());
    Preferences->PEtiquetas.clear();
    QString shown;
    // The class name is noted before the window is closed. It tells the preview from a warning
    // box, and it stays empty if no window came up.
    qorv::test::whenModal([&shown](QWidget* modal) {
        shown = QString::fromLatin1(modal->metaObject()->className());
        modal->close();
    });
    ScreenContext c = screens.context();
    c.arguments.insert(QStringLiteral("template"), QString());
    screens.open(screenname::LabelTest, c);
    qorv::test::flushEvents();
    EXPECT_EQ(shown, QStringLiteral("qorv::labels::LabelPreviewDialog")) << "the -m.003 sample, not a warning";

    QComboBox combo;
    // The list to fill is passed as a QObject pointer, since the arguments are QVariants. The
    // opener works on this local combo, which keeps the items for the checks below.
    c.arguments = {{QStringLiteral("combo"), QVariant::fromValue<QObject*>(&combo)}};
    screens.open(screenname::LabelTemplates, c);
    const int m003 = combo.findText(QStringLiteral("Dosarion-m.003"));
    ASSERT_GE(m003, 0);
    // What the user sees comes from the delegate and not from the item text, so displayText is
    // asked directly, without painting the list.
    auto* shownAs = dynamic_cast<QStyledItemDelegate*>(combo.itemDelegate());
    ASSERT_NE(shownAs, nullptr);
    for (const QString& code :
         {QStringLiteral("Dosarion-m.000"), QStringLiteral("Dosarion-m.003"), QStringLiteral("Dosarion-UK")}) {
        const QString text = shownAs->displayText(code, QLocale());
        EXPECT_TRUE(text.startsWith(code)) << text.toStdString();
        // The shown text begins with the code and must be more than 10 characters longer, which a
        // bare code or a short suffix would not be.
        EXPECT_GT(text.size(), code.size() + 10) << text.toStdString();
    }
    EXPECT_TRUE(shownAs->displayText(QStringLiteral("Dosarion-m.003"), QLocale()).contains(QStringLiteral("A5")));
    combo.setCurrentIndex(m003);
    EXPECT_EQ(combo.currentText(), QStringLiteral("Dosarion-m.003"));
}

// In workshop mode "PROBAR ETIQUETAS" of the settings screen adds the
// printed label's captions to the language file, as the screens add theirs,
// whichever template the pharmacy prints by.
TEST_F(LabelDesignerGui, InWorkshopModeTheTestPrintAddsTheLabelsCaptionsToTheLanguageFile)
{
    setProgramArguments({QStringLiteral("-TODO")});
    const QString file = folder.file(QStringLiteral("Qorv.lng"));
    ScreenOpeners screens;
    registerLabelScreens(screens);
    screens.setDataModule(dm.get());
    QWidget host;
    host.resize(1280, 860);
    host.show();
    ScreenContext c;
    c.screens = &screens;
    c.mainWindow = &host;
    c.dataModule = dm.get();
    // Each case holds a template, a key its label has to add to the language file, and the Spanish
    // text expected under that key.
    const struct {
        const char* plantilla;
        const char* key;
        const char* spanish;
    } cases[] = {
        {"Dosarion-m.000", "QREtiquetasForm.QRLMEDICO.text", "MÉDICO:"},
        {"Dosarion-m.000", "QREtiquetasForm.QRFueraPaciente.text", "NOMBREPACIENTE"},
        {"Dosarion-m.000", "QREtiquetasForm.QRFueraFarmacia.text", "FARMACIAMUESTRA"},
        {"Dosarion-e.000", "QREtiquetasFormDosarionm1.LPaciente.text", "PACIENTE :"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.plantilla);
        // The file is removed for each case, so a key found at the end was written by this
        // template and not left by the one before.
        QFile::remove(file);
        CreateLenguaje(file);
        // Harvesting is switched on after CreateLenguaje, on the language that call has just set
        // up for this file.
        Lenguaje()->setFormStringsCapture(true);
        Preferences->PEtiquetas = QLatin1String(k.plantilla);
        ASSERT_TRUE(SavePreferences());
        TFormPreferencias* s = ShowFormPreferencias(c);
        qorv::test::flushEvents();
        ASSERT_TRUE(s);
        QStringList shown;
        qorv::test::whenModal([&shown](QWidget* modal) {
            shown << QString::fromLatin1(modal->metaObject()->className());
            modal->close();
        });
        QTest::mouseClick(s->ProbarEtiquetas, Qt::LeftButton);
        qorv::test::flushEvents();
        // A comparison with the whole list: exactly one modal window, the preview, and no warning
        // before it.
        EXPECT_EQ(shown, QStringList{QStringLiteral("qorv::labels::LabelPreviewDialog")});
        s->close();
        qorv::test::flushEvents();
        // Reading the file again shows that the captions reached the disk; those still in memory
        // would prove nothing.
        CreateLenguaje(file); // what the file holds
        EXPECT_EQ(languageColumn(Lenguaje()->Str(QLatin1String(k.key)), 0).toStdString(), std::string(k.spanish));
    }
    // The language is moved to a file name this test has not written, so its harvested captions
    // are not left in use.
    CreateLenguaje(folder.file(QStringLiteral("none.lng")));
}

// In workshop mode, where the designer is, the forms' texts are harvested
// and read back: "Propiedades" still shows each element's own place, and
// ACEPTAR leaves it there. What the square tool draws prints as a box, and a
// new list prints the blister's medication.
TEST_F(LabelDesignerGui, PropertiesShowEachElementsPlaceAndNewElementsPrintAsDrawn)
{
    setProgramArguments({QStringLiteral("-TODO")});
    CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
    Lenguaje()->setFormStringsCapture(true);
    const qorv::test::LngTexts lngTexts;
    auto d = designer();
    // The order matters: as the numbers run on over the kinds, the drops become LI_1, LI_3, DI_5
    // and LS_7, and the last two are looked up by name after the loop.
    const struct {
        int kind;
        QPoint at;
    } drops[] = {{1, {40, 30}}, {1, {300, 200}}, {5, {120, 260}}, {3, {500, 100}}};
    for (const auto& drop : drops) {
        SCOPED_TRACE(drop.at.x());
        d->chooseKind(drop.kind);
        QTest::mouseClick(d->Cuadroa5Canvas, Qt::LeftButton, {}, onFrame(*d, drop.at.x(), drop.at.y()));
        // A new element is selected at once, so the selector gives the widget without its name
        // being needed.
        QWidget* w = d->SelectOnRunTime1->selectControl();
        ASSERT_TRUE(w);
        QString top, left;
        qorv::test::whenModal([&](QWidget* dlg) {
            auto* p = qobject_cast<TFPropiedades*>(dlg);
            ASSERT_TRUE(p);
            // Checked in the open dialog while harvesting is on, when its captions go through the
            // language file.
            EXPECT_TRUE(qorv::test::untranslatableCaptions(p).isEmpty())
                << qorv::test::untranslatableCaptions(p).join(',').toStdString();
            // The values are read while the dialog exists and compared after it has closed.
            // ACEPTAR is pressed with nothing altered, so the element must keep its place.
            top = p->ETop->text();
            left = p->ELeft->text();
            QTest::mouseClick(p->btnAceptar, Qt::LeftButton);
        });
        d->openProperties(w);
        EXPECT_EQ(top, QString::number(drop.at.y()));
        EXPECT_EQ(left, QString::number(drop.at.x()));
        // The widget's position is the frame's corner plus the element's place, so this also shows
        // that ACEPTAR did not move it on the canvas.
        EXPECT_EQ(w->pos(), onFrame(*d, drop.at.x(), drop.at.y()));
    }
    Lenguaje()->setFormStringsCapture(false);

    LabelContext ctx(nullptr, LabelSettings{}, LabelInput{});
    const LayoutOutcome printed = ImprimirEtiquetaDinamica(ctx, d->design());
    ASSERT_TRUE(printed.ok) << printed.error.toStdString();
    // A printed item carries the name of the element it came from, which is how the box is found
    // on the page.
    const Item* box = printed.document.pages.at(0).find(QStringLiteral("DI_5"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->shape, ShapeKind::Rectangle);
    EXPECT_EQ(designElementOf(d->element(QStringLiteral("LS_7")))->choice(), 0) << "the blister's medication";
}

// A new medication list left at the size the tool gives it, the design
// named, saved and previewed with the keys: the preview shows the sample
// load's two medications, their names whole, on the one label, their lines
// going on below in the list's width, and no sheet of continuation.
TEST_F(LabelDesignerGui, ANewListAtItsFirstSizePrintsBothMedicationsOnTheLabel)
{
    const int pac = addPatient(QStringLiteral("ANA LOPEZ"));
    addMedication(700, QStringLiteral("ENALAPRIL CINFA 20 MG COMPRIMIDOS"), QStringLiteral("28 COMP"),
                  {{QStringLiteral("SPD"), true}});
    addMedication(701, QStringLiteral("OMEPRAZOL NORMON 20 MG CAPSULAS"), QStringLiteral("28 CAPS"),
                  {{QStringLiteral("SPD"), true}});
    // The load's id is asserted just below because the preview takes load 1; with another id the
    // lines inserted next would not be on the previewed label.
    const int load = addLoad(pac, {{QStringLiteral("refRecarga"), 1}});
    ASSERT_EQ(load, 1) << "the designer previews the label of load 1";
    // Each medication gets one line of the load. DOSIS is four numbers with a single 1, repeated 7
    // times, so its sum agrees with the CANTIDAD of 7.
    for (const auto& [med, name, pos] : {std::tuple{700, "ENALAPRIL CINFA 20 MG COMPRIMIDOS", "1 DESAYUNO"},
                                         std::tuple{701, "OMEPRAZOL NORMON 20 MG CAPSULAS", "1 CENA"}})
        insert(QStringLiteral("RecargaLinea"),
               {{QStringLiteral("IDRECARGA"), load},
                {QStringLiteral("IDMEDICAMENTO"), med},
                {QStringLiteral("IDMEDICAMENTOR"), med},
                {QStringLiteral("SPD"), true},
                {QStringLiteral("TOMA5"), false},
                {QStringLiteral("CANTIDAD"), 7.0},
                {QStringLiteral("MEDICAMENTO"), QLatin1String(name)},
                {QStringLiteral("DESCRIPCION"), QStringLiteral("28 UNIDADES")},
                {QStringLiteral("POSOLOGIA"), QLatin1String(pos)},
                {QStringLiteral("DOSIS"), QStringLiteral("1;0;0;0;").repeated(7)}});

    auto d = designer();
    QTest::mouseClick(d->kindButtons[3], Qt::LeftButton);
    QTest::mouseClick(d->Cuadroa5Canvas, Qt::LeftButton, {}, onFrame(*d, 40, 40));
    ASSERT_TRUE(d->element(QStringLiteral("LS_1")));
    d->eEtiCod->setText(QStringLiteral("LISTA"));
    d->EEtiDesc->setText(QStringLiteral("Lista de la semana"));
    d->activateWindow();
    // The test waits until the window is really active, because both key shortcuts below reach
    // only an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    QTest::keyClick(d.get(), Qt::Key_S, Qt::ControlModifier);
    // Ctrl+S gives back nothing to test, so the cleared mark is the sign that it stored the
    // design. The errors are shown if it did not.
    ASSERT_FALSE(d->ISave) << errors.join(u'|').toStdString();

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("lista.pdf"));
    bool saved = false;
    // Set before the key press, which opens the preview as a modal window. The PDF is written from
    // inside, while the preview still exists.
    qorv::test::whenModalOf<LabelPreviewDialog>([&](LabelPreviewDialog* preview) {
        saved = preview->saveAs(pdf);
        preview->close();
    });
    QTest::keyClick(d.get(), Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    qorv::test::flushEvents();
    ASSERT_TRUE(saved) << errors.join(u'|').toStdString();
    // What the preview saved, read back by poppler's tools.
    const auto tool = [](const QString& program, const QStringList& args) {
        // pdfinfo and pdftotext have to be found on the PATH. An EXPECT is used because an ASSERT
        // cannot stand in a function that returns a value; if the start fails, the output is empty
        // and the checks below fail as well.
        QProcess p;
        p.start(program, args);
        EXPECT_TRUE(p.waitForStarted(qorv::test::faultLimitMs())) << program.toStdString();
        p.waitForFinished(qorv::test::faultLimitMs());
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString info = tool(QStringLiteral("pdfinfo"), {pdf});
    // The line end is part of the pattern, so 1 has to be the whole number and a count such as 10
    // does not match.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    const QString words = tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // The words are looked for one by one, since a name may be broken over two lines in the width
    // of the list.
    for (const char* want : {"ENALAPRIL", "COMPRIMIDOS", "OMEPRAZOL", "CAPSULAS", "DESAYUNO", "CENA"})
        EXPECT_TRUE(words.contains(QLatin1String(want))) << want << ": " << words.toStdString();
    EXPECT_FALSE(words.contains(QStringLiteral("SIGUE"))) << words.toStdString();
}

TEST(ElementPropertiesDialog, NumbersAreAllCheckedFirstAndAnUnlistedColourIsKept)
{
    DesignElement e = newElement(ElementKind::Literal, QStringLiteral("LI_1"), 10, 20, 100, 16);
    e.fontColor = QStringLiteral("$00123456"); // from an imported file: none of the 18
    // The dialog works on this record and not on the element, which changes only when
    // applyProperties is called.
    ElementProperties record = propertiesOf(e);
    QStringList refused;
    {
        TFPropiedades p(ElementKind::Literal, record, nullptr);
        p.showError = [&refused](const QString& m) { refused << m; };
        // A colour that is not in the list leaves the combo without a choice, index -1. That must
        // be taken as "keep the colour", not as a colour to store.
        EXPECT_EQ(p.ColorSmallCombo->currentIndex(), -1);
        // The top is valid and the height is not. If the fields were applied one after another,
        // the record would already hold 55 when the height is refused.
        p.ETop->setText(QStringLiteral("55"));
        p.EAlto->setText(QStringLiteral("alto"));
        EXPECT_FALSE(p.aceptar());
        ASSERT_EQ(refused.size(), 1);
        EXPECT_EQ(record.top, 20); // nothing applied before every number reads
        p.EAlto->setText(QStringLiteral("30"));
        p.CText->setText(QStringLiteral("Conservar en frio"));
        EXPECT_TRUE(p.aceptar());
    }
    applyProperties(e, record);
    EXPECT_EQ(e.top, 55);
    EXPECT_EQ(e.height, 30);
    EXPECT_EQ(e.lit, QStringLiteral("Conservar en frio"));
    EXPECT_EQ(e.fontColor, QStringLiteral("$00123456"));

    // Picking a colour of the list takes it.
    TFPropiedades again(ElementKind::Literal, record, nullptr);
    // The record still holds the colour from the file. Choosing entry 13 must replace it with that
    // entry's name.
    again.ColorSmallCombo->setCurrentIndex(13);
    EXPECT_TRUE(again.aceptar());
    EXPECT_EQ(record.colour, QStringLiteral("clRed"));
}

TEST(ElementPropertiesDialog, AFontSizeOutOfBoundsIsRefusedNamingIt)
{
    DesignElement e = newElement(ElementKind::Literal, QStringLiteral("LI_1"), 10, 20, 100, 16);
    ElementProperties record = propertiesOf(e);
    // The values lie on both sides of the range: 0 and below, 145 just above the limit, and
    // numbers up to the largest of a 32-bit int.
    for (const char* size : {"0", "-1", "145", "1000000", "2147483647"}) {
        QStringList refused;
        TFPropiedades p(ElementKind::Literal, record, nullptr);
        p.showError = [&refused](const QString& m) { refused << m; };
        p.CFontSize->setText(QLatin1String(size));
        // A valid change beside the bad size: the top must stay 20, which shows that the refusal
        // holds back the whole dialog.
        p.ETop->setText(QStringLiteral("77"));
        EXPECT_FALSE(p.aceptar()) << size;
        ASSERT_EQ(refused.size(), 1) << size;
        EXPECT_TRUE(refused.front().contains(QStringLiteral("TAMAÑO DE LETRA"))) << refused.front().toStdString();
        EXPECT_EQ(record.fontSize, 10) << size;
        EXPECT_EQ(record.top, 20) << size;
    }
    TFPropiedades p(ElementKind::Literal, record, nullptr);
    // The limit itself is allowed: 144 is taken where 145 was refused.
    p.CFontSize->setText(QStringLiteral("144"));
    EXPECT_TRUE(p.aceptar());
    EXPECT_EQ(record.fontSize, 144);
}

TEST(RunTimeSelector, RefusalsDropTheSelectionAndTheFirstControlIsLetGo)
{
    QWidget window;
    window.resize(300, 200);
    auto* a = new QLabel(QStringLiteral("A"), &window);
    auto* b = new QLabel(QStringLiteral("B"), &window);
    a->setGeometry(10, 10, 60, 20);
    b->setGeometry(100, 100, 60, 20);
    window.show();
    TSelectOnRunTime sel(&window);
    sel.setActive(true);

    // The owner and a top-level window select nothing.
    sel.setSelectControl(&window);
    EXPECT_EQ(sel.selectControl(), nullptr);
    sel.setSelectControl(a);
    EXPECT_EQ(sel.selectControl(), a);
    EXPECT_TRUE(sel.markers()[0]->isVisible());
    // The first marker lies 2 pixels inside the control's top-left corner: 10 + 2 in both
    // directions.
    EXPECT_EQ(sel.markers()[0]->pos(), QPoint(12, 12));

    // A second control: the first is let go and no longer follows the mouse.
    sel.setSelectControl(b);
    designerMouse(a, QEvent::MouseButtonPress, QPoint(2, 2));
    designerMouse(a, QEvent::MouseMove, QPoint(30, 30));
    EXPECT_EQ(a->pos(), QPoint(10, 10));
    // The selected one moves, but never out of its parent unless allowed.
    designerMouse(b, QEvent::MouseButtonPress, QPoint(2, 2));
    // From the press at 2, 2 this is a step of 10, -10, so 100, 100 becomes 110, 90.
    designerMouse(b, QEvent::MouseMove, QPoint(12, -8));
    EXPECT_EQ(b->pos(), QPoint(110, 90));
    // The step is again measured from the press point 2, 2: 498 across and -2 down. Across it
    // would leave the window, which is 300 wide, and is dropped as a whole, not cut to the edge;
    // the vertical step is judged apart and gives 88.
    designerMouse(b, QEvent::MouseMove, QPoint(500, 0));
    EXPECT_EQ(b->pos(), QPoint(110, 88)); // only the vertical step fits
    sel.onCanMove = [](QWidget*, bool&, bool& out) { out = true; };
    // With the hook's permission the same kind of move now goes through, and the control ends
    // beyond the window's width of 300.
    designerMouse(b, QEvent::MouseMove, QPoint(700, 0));
    EXPECT_EQ(b->x(), 310);
    designerMouse(b, QEvent::MouseButtonRelease, QPoint(700, 0));

    // A refused selection drops the current one; hidden markers sit at 0, 0.
    sel.onBeforeSelect = [a](QWidget* w) { return w != a; };
    // The label b was selected until now. Refusing a must not leave b selected, so the selector
    // ends up with nothing.
    sel.setSelectControl(a);
    EXPECT_EQ(sel.selectControl(), nullptr);
    for (QFrame* n : sel.markers()) {
        EXPECT_FALSE(n->isVisible());
        EXPECT_EQ(n->pos(), QPoint(0, 0));
    }
}

} // namespace
} // namespace qorv::labels
