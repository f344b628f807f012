// An error that no handler caught: a grid whose painting throws throws
// again at every repaint, that is as soon as the box that reports it
// closes. It is reported once, in the user's language, and the screen under
// it can be used again.
#include "UiTestHelpers.h"
#include "app/ui/QorvForm.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QLabel>
#include <QPushButton>
#include <QUuid>

#include <gtest/gtest.h>

namespace qorv {
namespace {

using test::whenModal;

class ProgramError : public test::FullEditionTest {};

TEST_F(ProgramError, AnErrorThrownAgainAtEveryRepaintIsShownOnceInSpanish)
{
    const QString thrown = QStringLiteral(": field 'IdMedicamento' not found (%1)").arg(QUuid::createUuid().toString());
    const QString other = thrown + QStringLiteral(" again");
    QStringList shown;
    // Each box that opens: what it says; while the first is open the
    // screen under it repaints and throws both errors again.
    std::function<void(QWidget*)> answer = [&](QWidget* dlg) {
        shown << dlg->findChild<QLabel*>(QStringLiteral("Text"))->text();
        if (shown.size() == 1) {
            AppException(thrown);
            AppException(other);
        }
        dlg->findChild<QPushButton*>(QStringLiteral("lblAceptar"))->click();
    };
    whenModal(answer);
    AppException(thrown);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first(), QStringLiteral("ERROR DE PROGRAMA. PONGASE EN CONTACTO CON EL SAT. "));
    // The box closed: the screen repaints and throws once more, and no box
    // comes for it. A box runs inside the call that shows it: none came
    // once the calls have returned.
    const QPointer<QTimer> hook = whenModal(answer);
    AppException(thrown);
    AppException(other);
    test::flushEvents();
    delete hook.data();
    EXPECT_EQ(shown.size(), 1) << shown.join(u'|').toStdString();
    // Every error is in the log once, with its own text.
    const QString log = test::logText();
    EXPECT_EQ(log.count(thrown), 2) << "the error and the one thrown under its box";
    EXPECT_EQ(log.count(other), 1);
}

} // namespace
} // namespace qorv
