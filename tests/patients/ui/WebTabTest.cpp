// The record's WEB tab against a fake cloud on 127.0.0.1: shown and ticked
// only for a pharmacy in the cloud, INVITAR with a patient the cloud knows
// adds the phone, with no load at all the user is told to make one; the
// screen never waits on the network.
#include "app/ui/MessageDialogs.h"
#include "base/db/Database.h"
#include "interfaces/cloud/CloudAsync.h"
#include "interfaces/cloud/CloudFixture.h"
#include "patients/ui/PatientRecordScreen.h"
#include "settings/Preferences.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Each test drives a real record form against the fixture's database and fake cloud, all set up
// around one enrolled patient. A canned cloud answer is registered before the form step that needs
// it, then the form is opened with abrirPaciente and worked through its widgets and methods. Cloud
// results arrive later through the event loop, so tests wait on a condition instead of reading at
// once. A message box would hold the test in its own loop, so a short timer finds the active
// modal, keeps its text and closes it.
class WebTabTest : public CloudFixture {
protected:
    void SetUp() override
    {
        CloudFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // lines below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
        // Set before any form exists, because opening the record decides from it whether the WEB
        // tab is shown.
        Preferences->oFarmaciaWeb = QStringLiteral("1");
        // The last argument makes this user an administrator; the removal test adds one with 0 to
        // be refused.
        addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        id = addPatient(QStringLiteral("ANA LOPEZ"),
                        {{QStringLiteral("PacienteWEB"), 1},
                         {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
                         {QStringLiteral("Telefono"), QStringLiteral("600100100")},
                         {QStringLiteral("FechaNacimiento"), QDate(1940, 2, 3)}});
    }
    void TearDown() override
    {
        // Background calls are waited out before Preferences and the fixture are torn down, so
        // that none ends while they are going away.
        EXPECT_TRUE(waitFor([] { return cloudCallsRunning() == 0; }));
        FreePreferences();
        CloudFixture::TearDown();
    }
    // Runs the invitation to its end, answering the message it shows.
    QStringList invite(TFormPacienteFicha& f, const QString& phone)
    {
        f.telefonoPaciWEB->setText(phone);
        QStringList said;
        QTimer timer;
        timer.setInterval(5);
        // The timer keeps firing inside a dialog's own event loop, which is what lets it answer a
        // message while the code that opened it is still blocked.
        QObject::connect(&timer, &QTimer::timeout, [&said] {
            QWidget* modal = QApplication::activeModalWidget();
            // Most ticks find no dialog. One already closed is no longer visible, so its text is
            // not recorded twice.
            if (!modal || !modal->isVisible())
                return;
            if (auto* l = modal->findChild<QLabel*>(QStringLiteral("Text")))
                said << l->text();
            static_cast<QDialog*>(modal)->done(QDialog::Accepted);
        });
        timer.start();
        const bool started = f.invitar();
        // EXPECT and not ASSERT: gtest's fatal assertions can only be used in functions returning
        // void, and this one returns the messages.
        EXPECT_TRUE(started);
        EXPECT_FALSE(f.BInvitar->isEnabled()) << "one invitation at a time";
        // The outcome's message is answered inside the step that ends the
        // invitation, before the wait sees it ended.
        EXPECT_TRUE(waitFor([&] { return !f.invitacion()->running(); }));
        // Gives pending events a turn before the button is checked again.
        flushEvents();
        EXPECT_TRUE(f.BInvitar->isEnabled());
        return said;
    }
    int id = 0;
};

TEST_F(WebTabTest, AKnownPatientsPhoneIsInvitedAndSubscribed)
{
    // The load is what separates this test from the next one, where the same call without it ends
    // in a message.
    addLoad(id, {{QStringLiteral("idWEBRecarga"), QStringLiteral("tk")}});
    server->server().answer("POST", QStringLiteral("/nube/user/invite"), 200, QByteArray());
    TFormPacienteFicha f;
    ASSERT_TRUE(f.abrirPaciente(id));
    // The tab is looked up by its page, not by a fixed position, so reordering the tabs does not
    // break the check.
    EXPECT_TRUE(f.PageControl->isTabVisible(f.PageControl->indexOf(f.findChild<QWidget*>(QStringLiteral("TSWeb")))));
    EXPECT_TRUE(f.CheckPacienteWeb->isChecked());
    const QStringList said = invite(f, QStringLiteral("+34600100200"));
    EXPECT_EQ(said, QStringList{QStringLiteral("Se ha enviado la invitación al número de teléfono")});
    EXPECT_EQ(f.telefonosSuscritos(), QStringList{QStringLiteral("+34600100200")});
    ASSERT_EQ(f.DBGrid2->rowCount(), 1);
    EXPECT_EQ(f.DBGrid2->item(0, 0)->text(), QStringLiteral("+34600100200"));
    // Runs only when the variable names a directory; the form is shown just for the picture, the
    // checks work on it hidden.
    if (const QByteArray dir = qgetenv("QORV_SCREENSHOTS"); !dir.isEmpty()) {
        f.PageControl->setCurrentWidget(f.findChild<QWidget*>(QStringLiteral("TSWeb")));
        f.resize(1100, 700);
        f.show();
        flushEvents();
        f.grab().save(QString::fromUtf8(dir) + QStringLiteral("/patient-web.png"));
    }
    EXPECT_EQ(requestsTo(QStringLiteral("/nube/user/invite")).size(), 1);
}

TEST_F(WebTabTest, WithNoLoadTheUserIsToldToMakeOne)
{
    TFormPacienteFicha f;
    ASSERT_TRUE(f.abrirPaciente(id));
    // invite also expects invitar() to return true, so a missing load is reported as the outcome
    // of a started invitation, not as a refusal to start.
    const QStringList said = invite(f, QStringLiteral("+34600100200"));
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("No hay cargas de este paciente")))
        << said.first().toStdString();
    EXPECT_TRUE(f.telefonosSuscritos().isEmpty());
    EXPECT_EQ(f.DBGrid2->rowCount(), 0);
}

TEST_F(WebTabTest, TheSubscribedPhonesComeFromTheCloudAndAnAdministratorTakesOneOff)
{
    // Stored with the phone unknown to the cloud first, so the row order checked below can't come
    // from the record alone.
    runQuery(dm->mainDb(),
             QStringLiteral("UPDATE Paciente SET NumerosTelefono = '+34611000111;+34622000222' WHERE idPaciente = :p"),
             {{QStringLiteral("p"), id}});
    server->server().answer(
        "GET", QStringLiteral("/nube/user/paciente/%1").arg(id), 200,
        "{\"listaSeguimientosPaciente\":[{\"numeroTelefono\":\"+34622000222\",\"alias\":\"HIJA\","
        "\"activo\":true,\"esPaciente\":false,\"seguimientoInforme\":true,\"seguimientoToma\":false}]}");
    TFormPacienteFicha f;
    ASSERT_TRUE(f.abrirPaciente(id));
    // The stored phones at once, then the cloud's subscriptions.
    ASSERT_TRUE(waitFor([&] { return f.DBGrid2->item(0, 1) && !f.DBGrid2->item(0, 1)->text().isEmpty(); }));
    ASSERT_EQ(f.DBGrid2->rowCount(), 2);
    QStringList titles;
    for (int c = 0; c < f.DBGrid2->columnCount(); ++c)
        titles << f.DBGrid2->horizontalHeaderItem(c)->text();
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Nº Teléfono"), QStringLiteral("Alias"), QStringLiteral("Activo"),
                           QStringLiteral("Paciente"), QStringLiteral("S. informe"), QStringLiteral("S. toma")}));
    const auto row = [&](int r) {
        QStringList cells;
        for (int c = 0; c < f.DBGrid2->columnCount(); ++c)
            cells << f.DBGrid2->item(r, c)->text();
        return cells.join(u'|');
    };
    // The cloud's phone comes first although it is stored second, and its flags read as SI or NO:
    // activo true gives SI, esPaciente false gives NO.
    EXPECT_EQ(row(0), QStringLiteral("+34622000222|HIJA|SI|NO|SI|NO"));
    // A stored phone the cloud doesn't list keeps its row, with an empty alias and NO in the four
    // flag columns.
    EXPECT_EQ(row(1), QStringLiteral("+34611000111||NO|NO|NO|NO"));

    // Whatever the dialogs ask is answered yes; what they say is kept.
    QStringList said;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&said] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
            if (auto* l = modal->findChild<QLabel*>(QStringLiteral("Text")))
                said << l->text();
            // The removal asks a question, so the answer is yes here and not the plain Accepted
            // used for messages.
            static_cast<QDialog*>(modal)->done(kAnswerYes);
        }
    });
    timer.start();
    // Without a current row nothing happens.
    f.DBGrid2->setCurrentCell(-1, -1);
    // This must also stay silent: a message here would take index 0 of said and shift the two
    // texts checked by position below.
    EXPECT_FALSE(f.borrarTelefono());
    // A user who is not an administrator is refused.
    addUser(QStringLiteral("AUXILIAR"), QStringLiteral("aux"), 0);
    // The form stays open while the user changes, so the permission has to be read when the
    // removal is asked for, not when the record was opened.
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("aux"), QString()));
    f.DBGrid2->setCurrentCell(1, 0);
    EXPECT_FALSE(f.borrarTelefono());
    // value() gives an empty string when no message came, so the comparison fails instead of
    // reading past the end.
    EXPECT_EQ(said.value(0), QStringLiteral("NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO"));
    EXPECT_EQ(f.DBGrid2->rowCount(), 2);
    // An administrator: asked, the phone and the patient shown, the row gone.
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
    f.DBGrid2->setCurrentCell(1, 0);
    // click() runs the whole removal before returning, with the question answered by the timer
    // from within the dialog's loop.
    f.Button3->click();
    flushEvents();
    EXPECT_EQ(said.value(1), QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR LA TOMA?"));
    EXPECT_TRUE(messages.contains(QStringLiteral("+34611000111 %1").arg(id))) << messages.join(u'|').toStdString();
    EXPECT_EQ(f.DBGrid2->rowCount(), 1);
    // The single request is the one made on opening the record.
    EXPECT_EQ(requestsTo(QStringLiteral("/nube/user/paciente/%1").arg(id)).size(), 1) << "the cloud is not told";
    // The number leaves the record when it is saved.
    EXPECT_TRUE(f.ValidarYGuardar()) << said.join(u'|').toStdString();
    // Removing the first of the two stored numbers must take its separator too, leaving one bare
    // number.
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT NumerosTelefono FROM Paciente WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), id}})
                  .toString(),
              QStringLiteral("+34622000222"));
}

TEST_F(WebTabTest, APharmacyOutsideTheCloudHasNoWebTabAndKeepsTheEnrolment)
{
    Preferences->oFarmaciaWeb = QStringLiteral("0");
    TFormPacienteFicha f;
    ASSERT_TRUE(f.abrirPaciente(id));
    EXPECT_FALSE(f.PageControl->isTabVisible(f.PageControl->indexOf(f.findChild<QWidget*>(QStringLiteral("TSWeb")))));
    // The box is unticked although the record holds PacienteWEB = 1, which is what makes the save
    // below worth checking.
    EXPECT_FALSE(f.CheckPacienteWeb->isChecked());
    // A message the save would show is answered, not waited on.
    QStringList said;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&said] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
            if (auto* l = modal->findChild<QLabel*>(QStringLiteral("Text")))
                said << l->text();
            static_cast<QDialog*>(modal)->done(QDialog::Accepted);
        }
    });
    timer.start();
    EXPECT_TRUE(f.ValidarYGuardar()) << said.join(u'|').toStdString();
    // Saving must not write the unticked box back as 0, or switching the preference off would end
    // the patient's enrolment.
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT PacienteWEB FROM Paciente WHERE idPaciente = :p"),
                             {{QStringLiteral("p"), id}})
                  .toInt(),
              1);
    // A second form reads the patient again after the save.
    TFormPacienteFicha g;
    ASSERT_TRUE(g.abrirPaciente(id));
    // Unticked: what belongs to a patient in the cloud is hidden until ACTIVAR.
    for (QWidget* w :
         {static_cast<QWidget*>(g.DBGrid2), static_cast<QWidget*>(g.BInvitar), static_cast<QWidget*>(g.Button3),
          static_cast<QWidget*>(g.telefonoPaciWEB), static_cast<QWidget*>(g.Edit1)})
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    g.CheckPacienteWeb->click();
    // isHidden and not isVisible: the form itself is never shown, so isVisible would be false for
    // every widget whatever the box says.
    EXPECT_FALSE(g.DBGrid2->isHidden());
    EXPECT_FALSE(g.BInvitar->isHidden());
    g.CheckPacienteWeb->click();
    EXPECT_TRUE(g.DBGrid2->isHidden());
}

} // namespace
} // namespace qorv::test
