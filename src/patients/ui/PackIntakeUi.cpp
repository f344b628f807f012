/*
 * Supplies, as a set of callbacks, the dialogs through which the pack intake asks its questions
 * and shows its messages, so that the intake is handed functions and not windows. IntroducirPack
 * joins the two for a patient. The callbacks that ask something open their dialog or screen first
 * and then turn what it left behind into plain return values.
 */
#include "patients/ui/PackIntakeUi.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "base/Language.h"
#include "data/DataModule.h"
#include "patients/TreatmentLineEditor.h"
#include "patients/ui/DlgMediTGHomogeneo.h"
#include "patients/ui/DlgTratamientoEditar.h"
#include "patients/ui/PatientUi.h"

#include <QApplication>
#include <QLineEdit>

namespace qorv {

PackIntakeHooks packIntakeDialogs()
{
    PackIntakeHooks h;
    h.pick = [](bool addToStock, const QString& expected) {
        // The screen gets the address of this local map and writes its answer there, so the map is
        // read after openScreenWith returns and the address must not be kept beyond that. A screen
        // that writes nothing leaves accepted false and the codes empty.
        QVariantMap result;
        openScreenWith(screenname::SelectMedicamento,
                       {{QStringLiteral("addToStock"), addToStock},
                        {QStringLiteral("code"), expected},
                        {QStringLiteral("checkExpected"), true},
                        {QStringLiteral("result"), QVariant::fromValue(&result)}});
        PickedPack p;
        p.accepted = result.value(QStringLiteral("accepted")).toBool();
        p.code = result.value(QStringLiteral("code")).toString();
        p.realCode = result.value(QStringLiteral("realCode")).toString();
        // Without a separate real code the picked code serves as both, so realCode ends up empty
        // only when code is too.
        if (p.realCode.isEmpty())
            p.realCode = p.code;
        p.lot = result.value(QStringLiteral("lot")).toString();
        p.serial = result.value(QStringLiteral("serial")).toString();
        p.expiry = result.value(QStringLiteral("expiry")).toString();
        return p;
    };
    h.error = [](const QString& t) { MensajeError(t); };
    h.warning = [](const QString& t) { MensajeAviso(t); };
    h.homogeneous = [](const HomogeneousQuestion& q) {
        TDlgMediTGHomogeneo dlg(QApplication::activeWindow());
        dlg.setWindowTitle(q.caption);
        dlg.IdMedicamentoTra->setText(QString::number(q.idMedicamentoTra));
        dlg.DescMedicamentoTra->setText(q.descMedicamentoTra);
        dlg.IdMedicamentoInt->setText(QString::number(q.idMedicamentoInt));
        dlg.DescMedicamentoInt->setText(q.descMedicamentoInt);
        dlg.IDPaciente->setText(QString::number(q.idPaciente));
        dlg.setResult(QDialog::Rejected);
        HomogeneousAnswer a;
        a.ok = dlg.exec() == QDialog::Accepted;
        a.accion = dlg.accion;
        return a;
    };
    h.editMedication = [](int idMedicamento) {
        QVariantMap result;
        openScreenWith(screenname::MedicamentoEditar,
                       {{QStringLiteral("idMedicamento"), idMedicamento},
                        {QStringLiteral("result"), QVariant::fromValue(&result)}});
        return result.value(QStringLiteral("accepted")).toBool();
    };
    h.editNewLine = [](TreatmentLineEditor& e) {
        TDlgTratamientoEditarv2 dlg(QApplication::activeWindow());
        // The dialog works on a copy, which is written back whether or not Execute accepted; the
        // caller must go by the returned value before using e.
        dlg.editor = e;
        const bool ok = dlg.Execute();
        e = dlg.editor;
        return ok;
    };
    h.askNewTreatment = [](const QString& q) {
        return PreguntarContinuar3(q, Lng(QStringLiteral("STR_SI"), QStringLiteral("SI")),
                                   Lng(QStringLiteral("STR_NO"), QStringLiteral("NO")))
            == kAnswerYes;
    };
    return h;
}

PackIntakeResult IntroducirPack(int idPaciente, const QString& code, bool allowNewTreatment, bool addToStock)
{
    // With no data module an empty result is returned and no dialog opens.
    if (!DM)
        return {};
    return SustituirMedicamentoHomogeneo(*DM, packIntakeDialogs(), idPaciente, code, allowNewTreatment, addToStock);
}

} // namespace qorv
