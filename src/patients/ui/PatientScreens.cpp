/*
 * Fills the table of screen openers with lambdas that turn a ScreenContext into calls on the
 * patient screens. Some openers return a widget, while those that run a dialog wait for it to
 * finish and return null. Input comes from the context's arguments, mostly with the context's
 * patient as the fallback. As a modal opener has no widget to hand back, its outcome goes into a
 * QVariantMap whose pointer the caller passed as "result". That map must stay alive until the
 * opener returns.
 */
#include "patients/ui/PatientScreens.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "data/AccessRights.h"
#include "labels/LabelOutput.h"
#include "patients/PatientRecordPrint.h"
#include "patients/ui/DlgMediTGHomogeneo.h"
#include "patients/ui/DlgPacienteTratamiento.h"
#include "patients/ui/FormPacienteTratamiento.h"
#include "patients/ui/FormPacienteTratamientoHist.h"
#include "patients/ui/PackIntakeUi.h"
#include "patients/ui/PatientList.h"
#include "patients/ui/PatientMenu.h"
#include "patients/ui/PatientRecordScreen.h"
#include "patients/ui/StartScreen.h"
#include "settings/Settings.h"

#include "base/db/Database.h"

#include <QLineEdit>

namespace qorv {

void registerPatientScreens(ScreenOpeners& screens)
{
    screens.add(screenname::Start, [](const ScreenContext&) -> QWidget* { return MostrarInicio(); });
    screens.add(screenname::PatientMenu, [](const ScreenContext&) -> QWidget* { return AbrirMenuPacienteActual(); });
    screens.add(screenname::PatientRecord, [](const ScreenContext&) -> QWidget* { return MostrarFichaPaciente(); });
    screens.add(screenname::PatientRecordNew, [](const ScreenContext& c) -> QWidget* {
        // Blocks until the window closes. The id is 0 when the record was not accepted, and that 0
        // is reported as well, so idPaciente > 0 tells a saved patient from a cancelled window.
        const int id = AbrirFichaPacienteNueva(c.mainWindow);
        if (auto* out = c.arguments.value(QStringLiteral("result")).value<QVariantMap*>())
            out->insert(QStringLiteral("idPaciente"), id);
        return nullptr;
    });
    screens.add(screenname::PatientRecordEdit, [](const ScreenContext& c) -> QWidget* {
        // The full edition's users open a record as their profile allows,
        // whichever way they come; the console edition has no users.
        if (EsEjecutablePrincipal() && c.dataModule && !Puede(*c.dataModule, Derecho::AccionPaciente)) {
            // This way out leaves "result" untouched: the caller's map gets no "accepted" key, and
            // a missing key has to be read as not accepted.
            MensajeAviso(TextoNoAutorizado(Derecho::AccionPaciente));
            return nullptr;
        }
        // The default covers only a missing key. An idPaciente of 0, or text that is not a number,
        // gives 0, and the next line then reports accepted = false without opening a window.
        const int id = c.arguments.value(QStringLiteral("idPaciente"), c.patientId).toInt();
        const bool accepted = id > 0 && AbrirFichaPaciente(id, c.mainWindow);
        if (auto* out = c.arguments.value(QStringLiteral("result")).value<QVariantMap*>())
            out->insert(QStringLiteral("accepted"), accepted);
        return nullptr;
    });
    screens.add(screenname::PatientList, [](const ScreenContext&) -> QWidget* { return MostrarPacientes(); });
    screens.add(screenname::PatientTreatment, [](const ScreenContext& c) -> QWidget* {
        // Hosted, the form is made here, gets its patient code before embed() and is returned
        // unshown, because the host places and shows it. A missing "hosted" reads as false and
        // takes the stand-alone path below.
        if (c.arguments.value(QStringLiteral("hosted")).toBool()) {
            auto* form = new TFormPacienteTratamiento;
            form->IDPaciCode = c.arguments.value(QStringLiteral("IDPaciCode")).toString();
            form->embed(true);
            return form;
        }
        return ShowFormPacienteTratamiento();
    });
    screens.add(screenname::TreatmentHistory, [](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        ShowFormPacienteTratamientoHist(c.mainWindow);
        return nullptr;
    });
    // The printed record of the current patient, in the preview.
    screens.add(screenname::PatientRecordPrint, [](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule || c.patientId <= 0)
            return nullptr;
        const labels::Document doc = ImprimirFichaPacienteGuardado(*c.dataModule, c.patientId);
        // A record that yields no pages opens no preview, and the opener ends without a message.
        if (!doc.pages.empty())
            labels::showReport(doc, c.mainWindow);
        return nullptr;
    });
    // Null when the caller passed no "result" or a value of another type, so each use tests the
    // pointer first. The openers below capture this lambda by copy, since the local is gone by the
    // time they run.
    const auto resultOf = [](const ScreenContext& c) {
        return c.arguments.value(QStringLiteral("result")).value<QVariantMap*>();
    };
    screens.add(screenname::TreatmentLineEditor, [resultOf](const ScreenContext& c) -> QWidget* {
        const QVariantMap& a = c.arguments;
        // A key that is present wins even when its value is 0. With idPaciente = 0 and a context
        // patient of 7 the result is 0; without the key it is 7.
        const int patient = a.contains(QStringLiteral("idPaciente")) ? a.value(QStringLiteral("idPaciente")).toInt()
                                                                     : c.patientId;
        // The presence of the key decides, not its value: a caller that wants to edit must leave
        // "version" out instead of passing 0.
        if (a.contains(QStringLiteral("version"))) {
            // A version of the history: shown, never saved.
            ConsultarLineaHistorico(a.value(QStringLiteral("idSPD")).toInt(),
                                    a.value(QStringLiteral("version")).toInt());
            if (QVariantMap* out = resultOf(c))
                out->insert(QStringLiteral("accepted"), false);
            return nullptr;
        }
        // Starts at 0 so that the idSPD reported below is a defined number even if the editor
        // stores nothing in it.
        int saved = 0;
        const bool ok = EditarLineaTratamiento(a.value(QStringLiteral("idSPD")).toInt(), patient,
                                               a.value(QStringLiteral("idMedicamento")).toInt(),
                                               a.value(QStringLiteral("readOnly")).toBool(), false, &saved);
        if (QVariantMap* out = resultOf(c)) {
            out->insert(QStringLiteral("accepted"), ok);
            out->insert(QStringLiteral("idSPD"), saved);
        }
        return nullptr;
    });
    screens.add(screenname::PatientTreatmentDialog, [resultOf](const ScreenContext& c) -> QWidget* {
        const QVariantMap& a = c.arguments;
        // Lives on the stack until the opener returns, so the chosen line can still be read after
        // exec() has closed the dialog.
        TdlgPacienteTratamiento dlg(c.mainWindow);
        dlg.vIDPaciente = QString::number(
            a.contains(QStringLiteral("idPaciente")) ? a.value(QStringLiteral("idPaciente")).toInt() : c.patientId);
        dlg.vVersion = a.value(QStringLiteral("version")).toString();
        dlg.vID = a.value(QStringLiteral("idLinea")).toString();
        dlg.VTipoOpen = a.value(QStringLiteral("tipoOpen")).toInt();
        const bool ok = dlg.exec() == QDialog::Accepted;
        if (QVariantMap* out = resultOf(c)) {
            out->insert(QStringLiteral("accepted"), ok);
            // Both line keys are written in either case. After a cancel they hold invalid
            // variants, so no row is passed on as if it had been chosen.
            out->insert(QStringLiteral("ID"), ok ? dlg.lineaElegida().value(QStringLiteral("ID")) : QVariant());
            out->insert(QStringLiteral("IDMedicamento"),
                        ok ? rowValue(dlg.lineaElegida(), QStringLiteral("idMedicamento")) : QVariant());
        }
        return nullptr;
    });
    screens.add(screenname::PackIntake, [resultOf](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        const QVariantMap& a = c.arguments;
        const int patient = a.contains(QStringLiteral("idPaciente")) ? a.value(QStringLiteral("idPaciente")).toInt()
                                                                     : c.patientId;
        // Left out, both switches count as true; a caller has to pass false to turn one off.
        const PackIntakeResult r = IntroducirPack(patient, a.value(QStringLiteral("code")).toString(),
                                                  a.value(QStringLiteral("allowNewTreatment"), true).toBool(),
                                                  a.value(QStringLiteral("addToStock"), true).toBool());
        if (QVariantMap* out = resultOf(c)) {
            out->insert(QStringLiteral("accepted"), r.ok);
            out->insert(QStringLiteral("code"), r.code);
            out->insert(QStringLiteral("addToStock"), r.addToStock);
            out->insert(QStringLiteral("idInventario"), r.idInventario);
        }
        return nullptr;
    });
    screens.add(screenname::HomogeneousReplacement, [resultOf](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        const QVariantMap& a = c.arguments;
        TDlgMediTGHomogeneo dlg(c.mainWindow);
        dlg.IdMedicamentoInt->setText(a.value(QStringLiteral("idMedicamentoInt")).toString());
        dlg.DescMedicamentoInt->setText(a.value(QStringLiteral("descMedicamentoInt")).toString());
        dlg.IdMedicamentoTra->setText(a.value(QStringLiteral("idMedicamentoTra")).toString());
        dlg.DescMedicamentoTra->setText(a.value(QStringLiteral("descMedicamentoTra")).toString());
        dlg.IDPaciente->setText(QString::number(
            a.contains(QStringLiteral("idPaciente")) ? a.value(QStringLiteral("idPaciente")).toInt() : c.patientId));
        const bool ok = dlg.exec() == QDialog::Accepted;
        if (QVariantMap* out = resultOf(c)) {
            out->insert(QStringLiteral("accepted"), ok);
            // Unlike the line keys of the treatment dialog, accion and hayCambio are passed on
            // after a cancel too, so they need to be read together with "accepted".
            out->insert(QStringLiteral("accion"), dlg.accion);
            out->insert(QStringLiteral("hayCambio"), dlg.Hay_Cambio);
        }
        return nullptr;
    });
}

} // namespace qorv
