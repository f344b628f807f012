// The base screen and dialog classes: translation at creation, harvest only
// in translation mode with capture on, the show log line and the colour pass.
#include "UiTestHelpers.h"
#include "app/ui/MainWindow.h"
#include "app/ui/QorvForm.h"
#include "base/Language.h"
#include "settings/Settings.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qorv {
namespace {

class FormPacientes : public TQorvForm {
public:
    FormPacientes()
    {
        setObjectName(QStringLiteral("FormPacientes"));
        auto* l = new QVBoxLayout(this);
        own = new QLabel(QStringLiteral("PROPIO"), this);
        own->setObjectName(QStringLiteral("lblPropio"));
        setWidgetTag(own, 1);
        QPalette pal = own->palette();
        pal.setColor(QPalette::WindowText, Qt::red);
        own->setPalette(pal);
        scheme = new QLabel(QStringLiteral("PACIENTE"), this);
        scheme->setObjectName(QStringLiteral("lblPaciente"));
        setWidgetTag(scheme, 2);
        check = new QCheckBox(QStringLiteral("ACTIVO"), this);
        check->setObjectName(QStringLiteral("chkActivo"));
        l->addWidget(own);
        l->addWidget(scheme);
        l->addWidget(check);
        formCreated();
    }
    QLabel* own;
    QLabel* scheme;
    QCheckBox* check;
};

class BaseForms : public test::FullEditionTest {
protected:
    void TearDown() override
    {
        setProgramArguments({});
        if (Lenguaje())
            Lenguaje()->setFormStringsCapture(false);
        FullEditionTest::TearDown();
    }
    QStringList entries() const
    {
        CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
        return Lenguaje()->FicLenguaje();
    }
};

TEST_F(BaseForms, ShowingLogsTheFormAndPaintsTheScheme)
{
    FormPacientes form;
    form.show();
    test::flushEvents();
    EXPECT_TRUE(test::logText().contains(QStringLiteral(": FORM: FormPacientes")));
    EXPECT_EQ(form.own->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(form.scheme->palette().color(QPalette::WindowText), schemeTextColor());
    EXPECT_EQ(form.check->palette().color(QPalette::WindowText), schemeTextColor());
    EXPECT_EQ(schemeTextColor(), QColor(78, 104, 154));
}

TEST_F(BaseForms, CreationAppliesTheCurrentLanguage)
{
    Lenguaje()->setEntries({QStringLiteral("FormPacientes.lblPaciente.text=PACIENTE|UTENTE|||||||")});
    setIdioma(1);
    FormPacientes form;
    EXPECT_EQ(form.scheme->text(), QStringLiteral("UTENTE"));
}

TEST_F(BaseForms, HarvestOnlyInTranslationModeWithCaptureOn)
{
    struct Case {
        QStringList arguments;
        bool capture;
        bool harvested;
    };
    const Case cases[] = {
        {{}, true, false},
        {{QStringLiteral("-TODO")}, false, false},
        {{QStringLiteral("-DEV")}, true, false},
        {{QStringLiteral("-TODO")}, true, true},
    };
    for (const Case& c : cases) {
        QFile::remove(folder.file(QStringLiteral("Qorv.lng")));
        CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
        setProgramArguments(c.arguments);
        Lenguaje()->setFormStringsCapture(c.capture);
        {
            FormPacientes form;
        }
        const bool found = entries().contains(QStringLiteral("FormPacientes.lblPaciente.text=PACIENTE||||||||"));
        EXPECT_EQ(found, c.harvested) << c.arguments.join(' ').toStdString() << " capture " << c.capture;
    }
}

struct HotKeyLog {
    QList<QPair<QString, int>> editor;
    int machine = 0;
    HotKeyLog()
    {
        setTranslationEditorOpener([this](QWidget* w, int l) { editor.append({w->objectName(), l}); });
        setMachineParametersOpener([this] { ++machine; });
    }
    ~HotKeyLog()
    {
        setTranslationEditorOpener(nullptr);
        setMachineParametersOpener(nullptr);
    }
};

void activate(QWidget* w)
{
    w->show();
    QApplication::setActiveWindow(w);
    w->activateWindow();
    test::flushEvents();
}

TEST_F(BaseForms, ServiceHotKeysOfAScreen)
{
    HotKeyLog log;
    FormPacientes form;
    activate(&form);
    QTest::keyClick(form.check, Qt::Key_F3, Qt::ControlModifier);
    EXPECT_EQ(log.machine, 1);
    QTest::keyClick(form.check, Qt::Key_F2);
    QTest::keyClick(form.check, Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(log.editor.isEmpty()) << "F2 needs translation mode";
    EXPECT_FALSE(FormStringsCapture());

    setProgramArguments({QStringLiteral("-TODO")});
    setIdioma(2);
    QTest::keyClick(form.check, Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(FormStringsCapture());
    QTest::keyClick(form.check, Qt::Key_F11, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_TRUE(FormStringsCapture()) << "with Alt as well nothing happens";
    QTest::keyClick(form.check, Qt::Key_F11, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(FormStringsCapture());
    QTest::keyClick(form.check, Qt::Key_F2);
    ASSERT_EQ(log.editor.size(), 1);
    EXPECT_EQ(log.editor.first(), qMakePair(QStringLiteral("FormPacientes"), 3));
    QTest::keyClick(form.check, Qt::Key_F2, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(log.editor.size(), 2) << "F2 counts with any modifier";
}

TEST_F(BaseForms, MainWindowOpensTheTranslationEditorInEveryMode)
{
    HotKeyLog log;
    TFCargasFichero window;
    activate(&window);
    QTest::keyClick(&window, Qt::Key_F2);
    ASSERT_EQ(log.editor.size(), 1);
    EXPECT_EQ(log.editor.first(), qMakePair(QStringLiteral("FCargasFichero"), 1));
}

// A form with what every screen may carry: a help button, a date field
// with a calendar that may show no date, and a size designed for a larger
// screen than a laptop's.
class FormConFecha : public TQorvDlgForm {
public:
    FormConFecha()
    {
        setObjectName(QStringLiteral("FormConFecha"));
        auto* l = new QVBoxLayout(this);
        ayuda = new QToolButton(this);
        ayuda->setText(QStringLiteral("?"));
        ayuda->setProperty(formbehaviour::kHelpButton, true);
        fecha = new QDateEdit(this);
        fecha->setCalendarPopup(true);
        fecha->setMinimumDate(QDate(1800, 1, 1));
        fecha->setSpecialValueText(QStringLiteral(" "));
        fecha->setDate(fecha->minimumDate());
        l->addWidget(ayuda);
        l->addWidget(fecha);
        resize(1280, 900);
        formCreated();
    }
    QToolButton* ayuda;
    QDateEdit* fecha;
};

TEST_F(BaseForms, AHelpButtonShowsOnlyWithItsHelpFile)
{
    {
        FormConFecha form;
        form.show();
        test::flushEvents();
        EXPECT_FALSE(form.ayuda->isVisible()) << "no help file: nothing to open";
    }
    QDir().mkpath(folder.file(QStringLiteral("Help")));
    folder.write(QStringLiteral("Help/Qorv_ESP.chm"), "ayuda");
    FormConFecha form;
    form.show();
    test::flushEvents();
    EXPECT_TRUE(form.ayuda->isVisible());
}

// Qt's own texts and the calendars speak the program's language; a
// calendar with no date opens on today, not on the earliest date it takes;
// a window designed larger than the screen fits it.
TEST_F(BaseForms, QtsOwnTextsCalendarsAndSizeFollowTheProgram)
{
    applyProgramLanguage(0);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Open"), QStringLiteral("Abrir"));

    FormConFecha form;
    form.show();
    test::flushEvents();
    EXPECT_TRUE(test::unreachableOnLaptop(&form).isEmpty()) << test::unreachableOnLaptop(&form).join(',').toStdString();
    QCalendarWidget* cal = form.fecha->calendarWidget();
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(cal->locale().language(), QLocale::Spanish);
    EXPECT_EQ(cal->locale().standaloneMonthName(1).toLower(), QStringLiteral("enero"));
    // A click on the field's arrow pops the calendar up.
    QTest::mouseClick(form.fecha, Qt::LeftButton, {}, QPoint(form.fecha->width() - 6, form.fecha->height() / 2));
    test::flushEvents();
    ASSERT_TRUE(cal->isVisible());
    EXPECT_EQ(cal->yearShown(), QDate::currentDate().year());
    EXPECT_EQ(cal->monthShown(), QDate::currentDate().month());
    cal->window()->close();

    applyProgramLanguage(3);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    EXPECT_EQ(form.locale().language(), QLocale::English);
    applyProgramLanguage(0);
}

// A window's frame, once a window manager has framed it, lies in the room
// a 1366 x 768 desktop leaves: below a panel at the top, above one at the
// bottom; a window that fits is left where it is.
TEST(ScreenFit, TheFrameLiesInTheRoomTheDesktopLeaves)
{
    struct Case {
        const char* what;
        QRect frame; // as framed, title bar included
        QRect room; // the screen less its panels
        QRect expected;
    };
    const QRect screen(0, 0, 1366, 768);
    const QRect panelBelow(0, 0, 1366, 728), panelAbove(0, 40, 1366, 728);
    const Case cases[] = {
        {"fits: stays", QRect(40, 60, 900, 600), panelBelow, QRect(40, 60, 900, 600)},
        {"taller than the screen less its panel", QRect(43, 0, 1284, 802), panelBelow, QRect(43, 0, 1284, 728)},
        {"placed under a top panel", QRect(43, 40, 1284, 802), panelAbove, QRect(43, 40, 1284, 728)},
        {"placed over a top panel", QRect(100, 10, 600, 400), panelAbove, QRect(100, 40, 600, 400)},
        {"runs off the right and the bottom", QRect(900, 500, 600, 400), screen, QRect(766, 368, 600, 400)},
        {"wider than the screen", QRect(-20, 10, 1500, 700), screen, QRect(0, 10, 1366, 700)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect fitted = formbehaviour::fittedFrame(c.frame, c.room);
        EXPECT_EQ(fitted, c.expected);
        EXPECT_TRUE(c.room.contains(fitted));
    }
}

// Offscreen windows have no title bar: the one a window manager adds is
// counted on top of the height a window was given, so a window as tall as
// the screen is fitted below it.
TEST_F(BaseForms, AWindowAsTallAsTheScreenLeavesRoomForItsTitleBar)
{
    TQorvDlgForm dlg;
    dlg.resize(1280, 800);
    dlg.show();
    test::flushEvents();
    const QRect room = dlg.screen()->availableGeometry();
    const QRect framed = formbehaviour::framedGeometry(&dlg);
    EXPECT_TRUE(room.contains(framed)) << framed.top() << ' ' << framed.height();
    EXPECT_LE(dlg.height() + formbehaviour::kTitleBarAllowance, room.height());
}

// A dialog's data labels (a title holding the name typed, a line holding a
// description) never widen it past the screen, whatever they show: with a
// 76-character name in a large bold title beside its buttons the dialog
// and its ACEPTAR and CANCELAR stay on a 1366 x 768 screen, and the title
// still shows a short name whole.
TEST_F(BaseForms, ADataLabelNeverWidensItsDialogPastTheScreen)
{
    const QString longName = QStringLiteral(
        "MIREIA DEL CARMEN FERNANDEZ DE LA TORRE Y SANCHEZ-VILLALOBOS DE LOS MONTEROS");
    ASSERT_EQ(longName.size(), 76);
    struct Case {
        const char* what;
        QString text;
    };
    const Case cases[] = {{"a short name", QStringLiteral("ANA LOPEZ")},
                          {"76 characters", longName},
                          {"the name three times", longName + u' ' + longName + u' ' + longName}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        class Dlg : public TQorvDlgForm {
        public:
            Dlg()
            {
                setObjectName(QStringLiteral("DlgNombreLargo"));
                titulo = namedWidget<QLabel>(this, "LTitulo");
                QFont f = titulo->font();
                f.setPixelSize(20);
                f.setBold(true);
                titulo->setFont(f);
                auto* head = new QHBoxLayout;
                head->addWidget(titulo, 1);
                head->addWidget(namedWidget<QLabel>(this, "LRef", QStringLiteral("REFERENCIA")));
                auto* l = new QVBoxLayout(this);
                l->addLayout(head);
                l->addWidget(namedWidget<QLabel>(this, "LDescripcion"));
                aceptar = namedWidget<QPushButton>(this, "btnAceptar", QStringLiteral("ACEPTAR"));
                cancelar = namedWidget<QPushButton>(this, "btnCancelar", QStringLiteral("CANCELAR"));
                l->addLayout(buttonRow({aceptar, cancelar}));
                resize(900, 500);
                formCreated();
            }
            QLabel* titulo;
            QPushButton *aceptar, *cancelar;
        } dlg;
        dlg.show();
        test::flushEvents();
        // Typed while the dialog shows, as the new patient's name is.
        dlg.titulo->setText(c.text);
        dlg.findChild<QLabel*>(QStringLiteral("LDescripcion"))->setText(c.text);
        test::flushEvents();
        EXPECT_TRUE(test::unreachableOnLaptop(&dlg).isEmpty())
            << test::unreachableOnLaptop(&dlg).join(',').toStdString();
        EXPECT_LE(dlg.minimumSizeHint().width(), dlg.screen()->availableGeometry().width());
        if (c.text.size() < 20)
            EXPECT_GE(dlg.titulo->width(), dlg.titulo->sizeHint().width()) << "a short name shows whole";
    }
}

// The start-up sets the language it read once more: the translation in
// place is kept, and a change afterwards still takes effect.
TEST_F(BaseForms, TheSameLanguageSetAgainKeepsQtsTextsAndAnotherStillChangesThem)
{
    applyProgramLanguage(0);
    QWidget window;
    window.show();
    applyProgramLanguage(0);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
    EXPECT_EQ(window.locale().language(), QLocale::Spanish);
    applyProgramLanguage(3);
    applyProgramLanguage(3);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    EXPECT_EQ(window.locale().language(), QLocale::English);
    applyProgramLanguage(0);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
    EXPECT_EQ(window.locale().language(), QLocale::Spanish);
}

} // namespace
} // namespace qorv
