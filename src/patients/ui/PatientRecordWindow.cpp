// The record in a window of its own (a new patient, or an edit from the
// patient list) and in the main window from the per-patient menu.
#include "patients/ui/PatientRecordScreen.h"

#include "app/ui/MainWindow.h"
#include "app/ui/QorvForm.h"
#include "app/ui/ScreenHost.h"
#include "base/Language.h"
#include "data/DataModule.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace qorv {
namespace {

// The record's own window: Escape and the close button leave as SALIR
// does, asking before what was typed is lost; CANCELAR discards.
class FichaWindow : public QDialog {
public:
    FichaWindow(QWidget* parent, TFormPacienteFicha* form)
        : QDialog(parent)
        , m_form(form)
    {
    }
    void discard() { QDialog::reject(); }
    // Enter in a field presses no button of the record (its CAPTURAR, for
    // one): the record has no default button.
    void setVisible(bool visible) override
    {
        formbehaviour::setDialogVisible(this, visible, [this](bool v) { QDialog::setVisible(v); });
    }
    void reject() override
    {
        if (!m_form || !m_form->hayCambiosSinGuardar()) {
            QDialog::reject();
            return;
        }
        switch (m_form->decidirSalida()) {
        case TFormPacienteFicha::Salida::Guardada:
            accept();
            break;
        case TFormPacienteFicha::Salida::Descartada:
            QDialog::reject();
            break;
        case TFormPacienteFicha::Salida::Seguir:
            break;
        }
    }

private:
    QPointer<TFormPacienteFicha> m_form;
};

// The record in a window of its own: the patient's number when it was
// accepted, 0 otherwise. The form is freed with its window.
int runModal(TFormPacienteFicha* form, QWidget* parent)
{
    FichaWindow dlg(parent ? parent : FCargasFichero(), form);
    dlg.setObjectName(QStringLiteral("DlgFichaPaciente"));
    dlg.setWindowTitle(form->windowTitle());
    auto* l = new QVBoxLayout(&dlg);
    l->setContentsMargins(0, 0, 0, 0);
    form->setParent(&dlg);
    form->ModalOpen = true;
    l->addWidget(form);
    form->onAccepted = [&dlg] { dlg.accept(); };
    form->onCancelled = [&dlg] { dlg.discard(); };
    dlg.resize(1000, 720);
    if (dlg.exec() != QDialog::Accepted)
        return 0;
    return form->controller() ? form->controller()->idPaciente() : 0;
}

} // namespace

int AbrirFichaPacienteNueva(QWidget* parent)
{
    auto* form = new TFormPacienteFicha;
    form->ModalOpen = true;
    form->abrirNuevo();
    return runModal(form, parent);
}

bool AbrirFichaPaciente(int idPaciente, QWidget* parent)
{
    auto* form = new TFormPacienteFicha;
    form->ModalOpen = true;
    if (!form->abrirPaciente(idPaciente)) {
        delete form;
        return false;
    }
    form->setWindowTitle(Lng(QStringLiteral("CAPTION_EDITAR_PACIETE"), QStringLiteral("EDITAR PACIENTE")));
    return runModal(form, parent) != 0;
}

TFormPacienteFicha* MostrarFichaPaciente()
{
    if (!DM || !DM->Paciente())
        return nullptr;
    auto* form = AbrirFormulario<TFormPacienteFicha>(FCargasFichero(), 0);
    form->embed(false);
    form->abrirPaciente(DM->Paciente()->id);
    form->setWindowTitle(Lng(QStringLiteral("CAPTION_FICHA_PACIENTE"), QStringLiteral("FICHA PACIENTE")));
    form->LTitulo->setText(form->windowTitle());
    return form;
}

} // namespace qorv
