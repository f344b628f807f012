// Prescriptions: the medication wins over the active ingredient, the price
// is the chosen medication's, nothing chosen or a code that names no
// medication is refused, a failing write leaves neither the row nor its
// access-log row, and the dialog keeps the codes and lists in step and
// stays open on a refusal.
#include "app/ui/CaptionCheck.h"
#include "data/PatientRemoved.h"
#include "patients/Prescription.h"
#include "patients/ui/DlgReceta.h"
#include "support/ModalHooks.h"
#include "support/PeerProcess.h"
#include "support/data/DataFixture.h"

#include "app/ui/DateField.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Each test starts with a logged-in user, one patient and two medications: 700, an ordinary one,
// and 900, an active ingredient. Their prices differ, so a stored price shows which of the two
// rows it was taken from.
class PrescriptionTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the lines below would go on to use a data module that may not be ready.
        if (HasFatalFailure())
            return;
        ASSERT_GE(addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1), 0);
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        // The doctor's name given here is what the dialog test later expects to find already
        // filled in.
        patient = addPatient(QStringLiteral("ANA LOPEZ"),
                             {{QStringLiteral("MedicoNombre"), QStringLiteral("DR. RUIZ")}});
        ASSERT_TRUE(dm->Paciente_SelByID(QString::number(patient)));
        addMedication(700, QStringLiteral("ENALAPRIL"), QStringLiteral("5 MG"), {{QStringLiteral("PVP"), 3.25}});
        // IPrinActiv set to 1 marks this row as an active ingredient: the dialog test finds 900 in
        // the second list and not in the first.
        addMedication(900, QStringLiteral("ENALAPRILO"), QStringLiteral("PRINCIPIO"),
                      {{QStringLiteral("PVP"), 1.5}, {QStringLiteral("IPrinActiv"), 1}});
    }
    QList<QVariantMap> recetas()
    {
        // The order matters, because callers take the last element as the prescription just
        // stored.
        const auto r = dm->rows(QStringLiteral("SELECT * FROM Receta ORDER BY idReceta"));
        return QList<QVariantMap>(r.begin(), r.end());
    }
    int patient = 0;
};

TEST_F(PrescriptionTest, StoresTheChosenMedicationAtItsPriceWithItsAccessRow)
{
    const struct {
        const char* name;
        int med, pa;
        int stored;
        double pvp;
    } cases[] = {
        {"both chosen: the medication", 700, 900, 700, 3.25},
        {"only the active ingredient", 0, 900, 900, 1.5},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases write to the same database, so the log is counted again before each save and
        // must grow by exactly one.
        const int lopd = count(QStringLiteral("LOPD_Auditoria"));
        const RecetaResultado r = GuardarReceta(*dm, patient,
                                                {c.med, c.pa, QDate(2026, 12, 1), QStringLiteral("DR. RUIZ")},
                                                QStringLiteral("INTRODUCIR RECETA"));
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        const auto rows = recetas();
        // Rows add up across the cases: 1 after the first, 2 after the second. This has to be an
        // ASSERT, since back() on an empty list is undefined.
        ASSERT_EQ(rows.size(), ++n);
        const QVariantMap& row = rows.back();
        EXPECT_EQ(rowValue(row, QStringLiteral("idMedicamento")).toInt(), c.stored);
        EXPECT_DOUBLE_EQ(rowValue(row, QStringLiteral("PVP")).toDouble(), c.pvp);
        EXPECT_EQ(rowValue(row, QStringLiteral("idPaciente")).toInt(), patient);
        EXPECT_EQ(rowValue(row, QStringLiteral("IBorrado")).toInt(), 0);
        EXPECT_EQ(dbToDate(rowValue(row, QStringLiteral("FechaReceta"))), QDate(2026, 12, 1));
        EXPECT_EQ(count(QStringLiteral("LOPD_Auditoria")), lopd + 1);
    }
}

TEST_F(PrescriptionTest, RefusalsAndFailuresWriteNothing)
{
    // The last field is a fragment the refusal message must contain. Code 12345 is paired with the
    // valid ingredient 900 to show that an unknown medication is refused and not replaced by the
    // ingredient.
    const struct {
        const char* name;
        RecetaDatos datos;
        const char* says;
    } cases[] = {
        {"nothing chosen", {0, 0, QDate(2026, 12, 1), QString()}, "Obligatorio"},
        {"a code of no medication", {12345, 900, QDate(2026, 12, 1), QString()}, "12345"},
        {"no date", {700, 0, QDate(), QString()}, "FECHA"},
        {"doctor too long", {700, 0, QDate(2026, 12, 1), QString(300, u'X')}, "MEDICO"},
        {"a control character in the doctor",
         {700, 0, QDate(2026, 12, 1), QStringLiteral("DR. RUIZ\x01")},
         "MEDICO TIENE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RecetaResultado r = GuardarReceta(*dm, patient, c.datos, QStringLiteral("INTRODUCIR RECETA"));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(QLatin1String(c.says))) << r.error.toStdString();
        // The user should read a field name such as FECHA or MEDICO, not a column name qualified
        // with its table.
        EXPECT_FALSE(r.error.contains(QLatin1String("Receta."))) << r.error.toStdString();
    }
    // One check after the loop covers all the cases, because a row stored by any of them would
    // still be there.
    EXPECT_TRUE(recetas().isEmpty());
    EXPECT_EQ(count(QStringLiteral("LOPD_Auditoria")), 0);

    // The access log cannot be written: the prescription goes with it.
    runQuery(dm->mainDb(), QStringLiteral("ALTER TABLE LOPD_Auditoria RENAME TO LOPD_Gone"));
    // Medication 700 with this date is valid input, so the renamed log table is what makes the
    // save fail. The empty result below then shows that no prescription outlives a failed log
    // write.
    const RecetaResultado r = GuardarReceta(*dm, patient, {700, 0, QDate(2026, 12, 1), QString()}, QStringLiteral("X"));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_TRUE(recetas().isEmpty());
}

TEST_F(PrescriptionTest, DialogKeepsCodesAndListsInStepAndStaysOpenOnARefusal)
{
    // Declared before the dialog, so it is destroyed after it and outlasts every caption check.
    const test::LngTexts lngTexts;
    TDlgReceta dlg(patient);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("INTRODUCIR RECETA"));
    EXPECT_TRUE(test::untranslatableCaptions(&dlg).isEmpty())
        << test::untranslatableCaptions(&dlg).join(',').toStdString();
    EXPECT_EQ(dlg.edtMedico->text(), QStringLiteral("DR. RUIZ"));
    EXPECT_EQ(dlg.edtFecha->date(), QDate::currentDate());
    EXPECT_EQ(dlg.DBLookupComboBox1->currentIndex(), -1);
    EXPECT_EQ(dlg.DBLookupComboBox1->findData(900), -1); // active ingredients are on the other list
    // Real key events are sent, so the field passes through 7 and 70 before 700, and the list must
    // end on the match for the full code.
    QTest::keyClicks(dlg.EDTCodigo1, QStringLiteral("700"));
    EXPECT_EQ(dlg.DBLookupComboBox1->currentText(), QStringLiteral("ENALAPRIL 5 MG"));
    // The README's picture of the dialog.
    if (const QByteArray dir = qgetenv("QORV_SCREENSHOTS"); !dir.isEmpty()) {
        dlg.show();
        flushEvents();
        dlg.grab().save(QString::fromUtf8(dir) + QStringLiteral("/prescription-dialog.png"));
        dlg.hide();
    }
    // Emptied again: nothing chosen, so ACEPTAR is refused and stays open.
    dlg.EDTCodigo1->selectAll();
    // With the whole text selected, one Backspace removes all three digits. The list must then
    // return to -1 and the code to 0, the value that stands for nothing chosen.
    QTest::keyClick(dlg.EDTCodigo1, Qt::Key_Backspace);
    EXPECT_EQ(dlg.DBLookupComboBox1->currentIndex(), -1);
    EXPECT_EQ(dlg.claveMedicamento(), 0);
    QStringList errors;
    // Registered before the click so that it is in place when the error dialog appears. It records
    // the class name and then dismisses the window, letting the click finish.
    whenModal([&errors](QWidget* w) {
        errors << QString::fromLatin1(w->metaObject()->className());
        if (auto* d = qobject_cast<QDialog*>(w))
            d->accept();
        else
            w->close();
    });
    dlg.Aceptar->click();
    // Comparing the whole list also fails if a second modal window appears or none does.
    EXPECT_EQ(errors, QStringList{QStringLiteral("qorv::TDlgError")});
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(recetas().isEmpty());

    // The active ingredient chosen from its list, Enter in the doctor's field accepts.
    dlg.DBLookupComboBox2->setCurrentIndex(dlg.DBLookupComboBox2->findData(900));
    QTest::keyClick(dlg.edtMedico, Qt::Key_Return);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const auto rows = recetas();
    // The same dialog was refused earlier, so exactly one row means that only the second attempt
    // stored anything.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rowValue(rows.front(), QStringLiteral("idMedicamento")).toInt(), 900);
}

// The prescription dialog is open at this workstation when another deletes
// the patient (kept pseudonymised for its load): ACEPTAR stores no
// prescription, no doctor's name and no access-log row for it, and says why.
TEST_F(PrescriptionTest, APatientDeletedElsewhereGetsNoPrescriptionFromTheOpenDialog)
{
    addLoad(patient);
    TDlgReceta dlg(patient);
    QTest::keyClicks(dlg.EDTCodigo1, QStringLiteral("700"));
    // Confirms a valid choice first, so that the refusal below cannot be put down to a missing
    // medication.
    ASSERT_EQ(dlg.claveMedicamento(), 700);
    QString said;
    // The deletion must come after the dialog is built, so that the dialog still holds a patient
    // who existed when it opened. What the peer reported is shown if it fails.
    ASSERT_TRUE(
        runPeer(QStringLiteral("PatientDeletionPeer.Run"), QStringLiteral("delete"), {QString::number(patient)}, &said))
        << said.toStdString();
    // Counted after the deletion, so that any access rows the peer wrote are not mistaken for ones
    // written by ACEPTAR.
    const int accesses = count(QStringLiteral("LOPD_Auditoria"));
    QStringList errors;
    // Only a window with a label named Text adds a message. Any other is still closed, but leaves
    // the list short and fails the comparison below.
    whenModal([&errors](QWidget* w) {
        if (auto* text = w->findChild<QLabel*>(QStringLiteral("Text")))
            errors << text->text();
        w->close();
    });
    dlg.Aceptar->click();
    flushEvents();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(errors, QStringList{TextoPacienteEliminado(patient)});
    EXPECT_TRUE(recetas().isEmpty());
    EXPECT_EQ(count(QStringLiteral("LOPD_Auditoria")), accesses);
}

} // namespace
} // namespace qorv::test
