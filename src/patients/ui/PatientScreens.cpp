#include "patients/ui/PatientScreens.h"

#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "patients/ui/DlgPacienteTratamiento.h"
#include "patients/ui/FormPacienteTratamiento.h"
#include "patients/ui/PatientList.h"
#include "patients/ui/PatientMenu.h"
#include "patients/ui/PatientRecordScreen.h"
#include "patients/ui/StartScreen.h"

Q_DECLARE_METATYPE(QVariantMap*)

namespace qorv {

void registerPatientScreens(ScreenOpeners& screens)
{
    screens.add(screenname::Start, [](const ScreenContext&) -> QWidget* { return MostrarInicio(); });
    screens.add(screenname::PatientMenu, [](const ScreenContext&) -> QWidget* { return AbrirMenuPacienteActual(); });
    screens.add(screenname::PatientRecord, [](const ScreenContext&) -> QWidget* { return MostrarFichaPaciente(); });
    screens.add(screenname::PatientList, [](const ScreenContext&) -> QWidget* { return MostrarPacientes(); });
    screens.add(screenname::PatientTreatment, [](const ScreenContext& c) -> QWidget* {
        if (c.arguments.value(QStringLiteral("hosted")).toBool()) {
            auto* form = new TFormPacienteTratamiento;
            form->IDPaciCode = c.arguments.value(QStringLiteral("IDPaciCode")).toString();
            form->embed(true);
            return form;
        }
        return ShowFormPacienteTratamiento();
    });
    const auto resultOf = [](const ScreenContext& c) {
        return c.arguments.value(QStringLiteral("result")).value<QVariantMap*>();
    };
    screens.add(screenname::TreatmentLineEditor, [resultOf](const ScreenContext& c) -> QWidget* {
        const QVariantMap& a = c.arguments;
        const int patient = a.contains(QStringLiteral("idPaciente")) ? a.value(QStringLiteral("idPaciente")).toInt() : c.patientId;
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
        TdlgPacienteTratamiento dlg(c.mainWindow);
        dlg.vIDPaciente = QString::number(a.contains(QStringLiteral("idPaciente")) ? a.value(QStringLiteral("idPaciente")).toInt()
                                                                                  : c.patientId);
        dlg.vVersion = a.value(QStringLiteral("version")).toString();
        dlg.VTipoOpen = a.value(QStringLiteral("tipoOpen")).toInt();
        const bool ok = dlg.exec() == QDialog::Accepted;
        if (QVariantMap* out = resultOf(c)) {
            out->insert(QStringLiteral("accepted"), ok);
            out->insert(QStringLiteral("ID"), ok ? dlg.lineaElegida().value(QStringLiteral("ID")) : QVariant());
        }
        return nullptr;
    });
}

} // namespace qorv
