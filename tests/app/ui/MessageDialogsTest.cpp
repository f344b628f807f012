// The question, error and warning dialogs: their results for each way of
// answering, and the log lines written before they show.
#include "UiTestHelpers.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/OpenDocument.h"
#include "base/Log.h"
#include "support/TempProgramFolder.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace qorv {
namespace {

using test::whenModal;

class MessageDialogs : public test::FullEditionTest {};

// The ways a user can leave one of these dialogs, so that a table of cases can name them.
enum class Answer { Enter, Escape, CloseButton, AcceptClick, CancelClick };

// Has to run while the dialog is up, from inside a whenModal handler; it is what makes the
// blocking call under test return.
void answer(QWidget* dialog, Answer how)
{
    switch (how) {
    case Answer::Enter:
        // The key goes to the widget with the focus, as a typed one would, and to the dialog
        // itself when nothing has the focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Return);
        break;
    case Answer::Escape:
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Escape);
        break;
    case Answer::CloseButton:
        // Stands for the title bar's button, which is neither of the two answers.
        dialog->close();
        break;
    case Answer::AcceptClick:
        // Across these dialogs lblAceptar is the button that accepts and Label1 the one that
        // refuses. The lookup is by object name, so renaming either breaks the tests.
        dialog->findChild<QPushButton*>(QStringLiteral("lblAceptar"))->click();
        break;
    case Answer::CancelClick:
        dialog->findChild<QPushButton*>(QStringLiteral("Label1"))->click();
        break;
    }
}

TEST_F(MessageDialogs, ConfirmarAnswersOneForYesAndTwoOtherwise)
{
    // Only Enter and the accept button mean yes and give 1. Escape, the cancel button and closing
    // the window all give 2, so dismissing the question counts as a no.
    const struct {
        Answer how;
        int expected;
    } cases[] = {
        {Answer::Enter, 1},       {Answer::AcceptClick, 1}, {Answer::Escape, 2},
        {Answer::CancelClick, 2}, {Answer::CloseButton, 2},
    };
    for (const auto& c : cases) {
        QString shown;
        whenModal([&](QWidget* dlg) {
            shown = dlg->findChild<QLabel*>(QStringLiteral("Text"))->text();
            answer(dlg, c.how);
        });
        // The call blocks until the armed handler has answered. With Escape, for example, the
        // handler notes the text, sends the key, and 2 comes back.
        EXPECT_EQ(Confirmar(QStringLiteral("¿BORRAR LA CARGA?")), c.expected) << int(c.how);
        EXPECT_EQ(shown, QStringLiteral("¿BORRAR LA CARGA?"));
    }
}

TEST_F(MessageDialogs, ContinueQuestionsUseTheirCaptions)
{
    QString accept, cancel;
    // The captions are read before answering, while the buttons are certain to exist.
    whenModal([&](QWidget* dlg) {
        accept = dlg->findChild<QPushButton*>(QStringLiteral("lblAceptar"))->text();
        cancel = dlg->findChild<QPushButton*>(QStringLiteral("Label1"))->text();
        answer(dlg, Answer::AcceptClick);
    });
    EXPECT_EQ(PreguntarContinuar(QStringLiteral("SEGUIR")), 1);
    EXPECT_EQ(accept, QStringLiteral("CONTINUAR"));

    whenModal([&](QWidget* dlg) {
        accept = dlg->findChild<QPushButton*>(QStringLiteral("lblAceptar"))->text();
        cancel = dlg->findChild<QPushButton*>(QStringLiteral("Label1"))->text();
        answer(dlg, Answer::Escape);
    });
    // The caller's own captions replace the usual ones but do not change the results: Escape on SI
    // and NO still gives 2.
    EXPECT_EQ(PreguntarContinuar3(QStringLiteral("SEGUIR"), QStringLiteral("SI"), QStringLiteral("NO")), 2);
    EXPECT_EQ(accept, QStringLiteral("SI"));
    EXPECT_EQ(cancel, QStringLiteral("NO"));
}

TEST_F(MessageDialogs, DeliveryChoicesOnlyWhenAccepted)
{
    // The names differ in case, CB1 against cb2 and cb3, and findChild compares case too, so they
    // must be spelled exactly like this.
    whenModal([](QWidget* dlg) {
        dlg->findChild<QCheckBox*>(QStringLiteral("CB1"))->setChecked(true);
        dlg->findChild<QCheckBox*>(QStringLiteral("cb3"))->setChecked(true);
        answer(dlg, Answer::Enter);
    });
    EntregaChoices c = ConfirmarEntrega();
    // CB1 sets contenidoBlister and cb3 sets cambiosTratamiento. The two fields left false show
    // that boxes nobody touched come back unticked.
    EXPECT_TRUE(c.contenidoBlister);
    EXPECT_FALSE(c.blistersEntregados);
    EXPECT_TRUE(c.cambiosTratamiento);
    EXPECT_FALSE(c.pdf);

    // Ticks two boxes and then leaves with Escape. All four fields must be false, so a caller
    // cannot take the ticks of a cancelled dialog for choices.
    whenModal([](QWidget* dlg) {
        dlg->findChild<QCheckBox*>(QStringLiteral("CB1"))->setChecked(true);
        dlg->findChild<QCheckBox*>(QStringLiteral("cb2"))->setChecked(true);
        answer(dlg, Answer::Escape);
    });
    c = ConfirmarEntrega();
    EXPECT_FALSE(c.contenidoBlister || c.blistersEntregados || c.cambiosTratamiento || c.pdf);
}

TEST_F(MessageDialogs, ErrorsAndWarningsAreLoggedBeforeTheyShow)
{
    // One row per function. When neither picture flag is set, the warning picture is the one
    // expected.
    struct Case {
        std::function<void(const QString&)> show;
        QString logPrefix;
        QString caption;
        bool errorPicture;
        // Has a default so that only the information row needs to give it.
        bool infoPicture = false;
    };
    const Case cases[] = {
        {[](const QString& t) { MensajeError(t); }, QStringLiteral(": F_ERROR:"), QStringLiteral("ERROR"), true},
        {[](const QString& t) { MostrarError(t); }, QStringLiteral(": F_ERROR:"), QStringLiteral("ERROR"), true},
        {[](const QString& t) { MensajeAviso(t); }, QStringLiteral(": F_WARNING:"), QStringLiteral("AVISO"), false},
        {[](const QString& t) { MensajeInformacion(t); }, QStringLiteral(": F_INFO:"), QString::fromUtf8("INFORMACIÓN"),
         false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The text is numbered because the log keeps the lines of earlier rows. The first two rows
        // share a prefix, and with equal texts the first one's line would satisfy the second.
        const QString text = QStringLiteral("NO HAY STOCK %1").arg(++n);
        QString logWhileShown, caption;
        bool errorVisible = false, warningVisible = false, infoVisible = false;
        whenModal([&](QWidget* dlg) {
            // Read while the dialog is still open, which proves that the line is written before
            // the call starts waiting for the user.
            logWhileShown = test::logText();
            caption = dlg->windowTitle();
            errorVisible = dlg->findChild<QLabel*>(QStringLiteral("ImageError"))->isVisible();
            warningVisible = dlg->findChild<QLabel*>(QStringLiteral("ImageAviso"))->isVisible();
            infoVisible = dlg->findChild<QLabel*>(QStringLiteral("ImageInfo"))->isVisible();
            answer(dlg, Answer::Enter);
        });
        c.show(text);
        EXPECT_TRUE(logWhileShown.contains(c.logPrefix + text)) << logWhileShown.toStdString();
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(errorVisible, c.errorPicture);
        // Exactly one picture shows. For the warning row both flags are false, which makes this
        // true; for each other row one flag is set and it is false.
        EXPECT_EQ(warningVisible, !c.errorPicture && !c.infoPicture);
        EXPECT_EQ(infoVisible, c.infoPicture);
    }
}

// A long message (an import naming each sale line it could not take) shows
// every line: its box stays on a 1366 x 768 screen with its buttons, and
// what does not fit scrolls. A short one shows whole without a scroll bar.
TEST_F(MessageDialogs, ALongMessageScrollsInsideABoxThatStaysOnTheScreen)
{
    // This heading and the 40 numbered lines make 41. Both markers in a line get the same number,
    // since one arg() replaces each occurrence of the lowest marker.
    QStringList lines{QStringLiteral("NO SE HAN IMPORTADO LAS SIGUIENTES LINEAS DE VENTA:")};
    for (int i = 1; i <= 40; ++i)
        lines << QStringLiteral("VENTA %1: 712345 AMOXICILINA/ACIDO CLAVULANICO NORMON 875/125 MG, PACIENTE P-%1 "
                                "SIN TRATAMIENTO ACTIVO")
                     .arg(i);
    // The short case reuses the heading alone, so it differs from the long ones in its length and
    // not in its kind of text.
    const struct {
        const char* name;
        std::function<void(const QString&)> show;
        QString text;
        bool scrolls;
    } cases[] = {
        {"long error", [](const QString& t) { MensajeError(t); }, lines.join(u'\n'), true},
        {"long question", [](const QString& t) { Confirmar(t); }, lines.join(u'\n'), true},
        {"short warning", [](const QString& t) { MensajeAviso(t); }, lines.first(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The checks sit inside the handler and would be skipped silently if no dialog came up;
        // this flag catches that.
        bool shown = false;
        whenModal([&](QWidget* dlg) {
            shown = true;
            // Lets the layout settle, since the sizes measured below are right only after that.
            test::flushEvents();
            // The helper returns what cannot be reached on the small screen, so a failure names
            // the parts concerned.
            EXPECT_TRUE(test::unreachableOnLaptop(dlg).isEmpty())
                << test::unreachableOnLaptop(dlg).join(u',').toStdString();
            auto* text = dlg->findChild<QLabel*>(QStringLiteral("Text"));
            ASSERT_NE(text, nullptr);
            // Laid out whole: every line has its room in the label.
            EXPECT_GE(text->height(), text->heightForWidth(text->width()));
            // What the box does not show is reached by its scroll bar.
            auto* scroll = dlg->findChild<QScrollArea*>();
            // The part of the label that does not fit. A label 900 high in a viewport of 600
            // leaves 300 to scroll; without a scroll area the height is taken from itself and
            // leaves 0.
            const int hidden = text->height() - (scroll ? scroll->viewport()->height() : text->height());
            EXPECT_EQ(hidden > 0, c.scrolls);
            if (hidden > 0) {
                ASSERT_NE(scroll, nullptr);
                EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
                // The range must cover at least the hidden part, or the last lines could not be
                // reached. It may be larger, as margins around the label add to it.
                EXPECT_GE(scroll->verticalScrollBar()->maximum(), hidden);
            }
            // Escape closes the question and the plain messages alike, so one handler serves all
            // three rows.
            answer(dlg, Answer::Escape);
        });
        c.show(c.text);
        EXPECT_TRUE(shown);
    }
}

TEST_F(MessageDialogs, SatErrorPrefixesTheDetail)
{
    whenModal([](QWidget* dlg) { answer(dlg, Answer::Escape); });
    // The detail goes after the fixed sentence, and the line is logged with the same F_ERROR
    // prefix as other errors.
    MensajeErrorSAT(QStringLiteral("TABLA RECARGA"));
    EXPECT_TRUE(test::logText().contains(
        QStringLiteral(": F_ERROR:ERROR DE PROGRAMA. PONGASE EN CONTACTO CON EL SAT. TABLA RECARGA")));
}

// A document the desktop cannot open (no program for its type, or the file
// gone) must say so: a silent click reads as "the consent is not there".
TEST_F(MessageDialogs, ADocumentThatCannotBeOpenedIsNamedToThePharmacist)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Left empty on purpose: the opener is replaced below, so the document's content plays no
    // part.
    const QString present = dir.filePath(QStringLiteral("consentimiento.odt"));
    QFile f(present);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Only a path; no such file is created.
    const QString missing = dir.filePath(QStringLiteral("borrado.odt"));

    // The fields opened and handedOver are separate expectations. A present file the desktop
    // refuses is handed over and still reported as not opened, while a missing file or an empty
    // path is stopped before the opener, even one that would say yes.
    const struct {
        QString path;
        bool desktopOpens;
        bool opened;
        bool handedOver;
    } cases[] = {
        {present, true, true, true},
        {present, false, false, true},
        {missing, true, false, false},
        {QString(), true, false, false},
    };
    for (const auto& c : cases) {
        QList<QUrl> handed;
        // Takes the desktop's place, so no program starts. It refers to this pass's variables and
        // is therefore set anew on every pass.
        setDocumentOpener([&](const QUrl& url) {
            handed << url;
            return c.desktopOpens;
        });
        QString shown;
        // Armed only when a message is expected, as a successful opening shows no dialog that
        // would use up the handler.
        if (!c.opened)
            whenModal([&](QWidget* dlg) {
                shown = dlg->findChild<QLabel*>(QStringLiteral("Text"))->text();
                answer(dlg, Answer::AcceptClick);
            });
        EXPECT_EQ(AbrirDocumento(c.path), c.opened) << c.path.toStdString();
        EXPECT_EQ(handed.size(), c.handedOver ? 1 : 0) << c.path.toStdString();
        if (c.handedOver)
            EXPECT_EQ(handed.value(0).toLocalFile(), c.path);
        if (!c.opened) {
            EXPECT_TRUE(shown.startsWith(QStringLiteral("NO SE HA PODIDO ABRIR EL DOCUMENTO"))) << shown.toStdString();
            // The message gives the path with the platform's own separators, so the comparison
            // converts it in the same way.
            EXPECT_TRUE(shown.contains(QDir::toNativeSeparators(c.path))) << shown.toStdString();
        }
    }
    // Drops the last opener, whose captured variables ended with the loop.
    setDocumentOpener({});
}

} // namespace
} // namespace qorv
