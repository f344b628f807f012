/*
 * Builds the dialog that asks which parts of a patient transfer file come in, and runs the import
 * from its accept button. The slot asks for the file, copies the check boxes into the transfer
 * options and hands the import two callbacks, one opening the medication editor and one moving the
 * progress bar. The dialog is disabled while the import runs, and the id it returns is kept for
 * importedPatient(). Every path through the slot ends in accept(), so the dialog's result code
 * does not tell whether anything was imported.
 */
#include "interfaces/exchange/ui/DlgOpcionesImp.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "interfaces/exchange/PatientTransfer.h"
#include "interfaces/exchange/ui/ExchangeScreens.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace qorv {

TDlgOpcionesImp::TDlgOpcionesImp(TDM& dm, ScreenOpeners* screens, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_dm(dm)
    , m_screens(screens)
{
    setObjectName(QStringLiteral("DlgOpcionesImp"));
    setWindowTitle(QString::fromUtf8("Opciones de importación"));
    setStyleSheet(QStringLiteral("QDialog { background: white; }"));
    auto* fields = new QVBoxLayout;
    auto* warn = namedWidget<QLabel>(this, "Image1");
    warn->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    fields->addWidget(warn);
    IImpPaci = namedWidget<QCheckBox>(this, "IImpPaci", QStringLiteral("PACIENTES"));
    IImptra = namedWidget<QCheckBox>(this, "IImptra", QStringLiteral("TRATAMIENTOS"));
    IImpInven = namedWidget<QCheckBox>(this, "IImpInven", QStringLiteral("INVENTARIO"));
    IImpCargas = namedWidget<QCheckBox>(this, "IImpCargas", QStringLiteral("CARGAS"));
    IImpRecetas = namedWidget<QCheckBox>(this, "IImpRecetas", QStringLiteral("RECETAS"));
    IImpTraH = namedWidget<QCheckBox>(this, "IImpTraH", QStringLiteral("HISTORICO DE TRATAMIENTOS"));
    for (QCheckBox* c : {IImpPaci, IImptra, IImpInven, IImpCargas, IImpRecetas, IImpTraH})
        fields->addWidget(c);
    // CARGAS and RECETAS are left out of this list, so they start unticked and come in only when
    // the user asks for them.
    for (QCheckBox* c : {IImpPaci, IImptra, IImpInven, IImpTraH})
        c->setChecked(true);
    ProgressBar1 = namedWidget<QProgressBar>(this, "ProgressBar1");
    ProgressBar1->setVisible(false);
    fields->addWidget(ProgressBar1);
    Label1 = formButton("Label1", QStringLiteral("ACEPTAR"));
    lblAceptar = formButton("lblAceptar", QStringLiteral("CANCELAR"));
    layOutForm(fields, {Label1, lblAceptar});
    connect(Label1, &QPushButton::clicked, this, &TDlgOpcionesImp::Label1Click);
    connect(lblAceptar, &QPushButton::clicked, this, &QDialog::reject);
    formCreated();
}

void TDlgOpcionesImp::Label1Click()
{
    const QString file = chooseExchangeFile(windowTitle(), QStringLiteral("EXPORT files (*_DB.txt)"));
    if (file.isEmpty()) {
        // Leaving the file picker without a file closes the dialog too, and importedPatient()
        // keeps the value it had.
        accept();
        return;
    }
    TransferOptions o;
    o.pacientes = IImpPaci->isChecked();
    o.tratamientos = IImptra->isChecked();
    o.inventario = IImpInven->isChecked();
    o.cargas = IImpCargas->isChecked();
    o.recetas = IImpRecetas->isChecked();
    o.historico = IImpTraH->isChecked();
    TransferHooks hooks;
    ScreenOpeners* screens = m_screens;
    // The import passes a medication's id and gets back whether its record was accepted; with no
    // editor registered the answer is false.
    hooks.completeMedication = [screens](int id) {
        if (!screens || !screens->contains(screenname::MedicamentoEditar))
            return false;
        // The editor receives the address of this local map and answers through it, so it must
        // write before open() returns. A missing "accepted" entry reads as false.
        QVariantMap result;
        ScreenContext c = screens->context();
        c.arguments.insert(QStringLiteral("idMedicamento"), id);
        c.arguments.insert(QStringLiteral("result"), QVariant::fromValue(&result));
        screens->open(screenname::MedicamentoEditar, c);
        return result.value(QStringLiteral("accepted")).toBool();
    };
    hooks.progress = [this](int line, int lines) {
        ProgressBar1->setRange(0, std::max(0, lines - 1));
        ProgressBar1->setValue(line);
        // The import occupies this thread, so the bar is repainted only through this call. User
        // input is held back to keep clicks from running in the middle of the import.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    ProgressBar1->setVisible(true);
    setEnabled(false);
    const TransferImport r = ImportarFicheroPaciente(m_dm, QFileInfo(file).absoluteFilePath(), o, hooks);
    setEnabled(true);
    ProgressBar1->setVisible(false);
    // An error hides the list of missing medications; only one of the two messages is shown.
    if (!r.error.isEmpty())
        MostrarError(r.error);
    else if (!r.missingMedications.isEmpty()) {
        QStringList codes;
        for (int id : r.missingMedications)
            codes << QString::number(id);
        MensajeAviso(
            Lng(QStringLiteral("WRN_IMP_MEDICAMENTOS_INEXISTENTES"),
                QStringLiteral("ESTOS MEDICAMENTOS NO EXISTEN EN LA BASE DE DATOS; DARLOS DE ALTA ANTES DE CARGAR:"))
            + u' ' + codes.join(QStringLiteral(", ")));
    }
    m_imported = r.idPaciente;
    accept();
}

void MostrarOpcionesImportacion(TDM& dm, ScreenOpeners* screens, QWidget* parent)
{
    // The dialog is modal and dies here with its imported id; a caller that needs the id has to
    // create the dialog itself.
    TDlgOpcionesImp dlg(dm, screens, parent);
    dlg.exec();
}

} // namespace qorv

#include "moc_DlgOpcionesImp.cpp"
