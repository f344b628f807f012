#include "loading/ui/LoadRunPanels.h"

#include "app/ui/QorvScreen.h"
#include "loading/PatientLoad.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qorv {

LoadRunPanels::LoadRunPanels(PatientLoadController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("LoadRunPanels"));
    auto* side = new QVBoxLayout(this);
    side->setContentsMargins(0, 0, 0, 0);
    PMediEnCarga = namedWidget<QFrame>(this, "PMediEnCarga");
    PMediEnCarga->setFrameShape(QFrame::StyledPanel);
    auto* pm = new QVBoxLayout(PMediEnCarga);
    LMedicamento = namedWidget<QLabel>(PMediEnCarga, "LMedicamento");
    LMedicamento->setWordWrap(true);
    laviso = namedWidget<QLabel>(PMediEnCarga, "laviso");
    laviso->setWordWrap(true);
    LCant = namedWidget<QLabel>(PMediEnCarga, "LCant");
    pm->addWidget(LMedicamento);
    pm->addWidget(laviso);
    pm->addWidget(LCant);
    PMediEnCarga->setVisible(false);
    Panel3 = namedWidget<QFrame>(this, "Panel3");
    Panel3->setFrameShape(QFrame::StyledPanel);
    auto* p3 = new QVBoxLayout(Panel3);
    DBGrid3 = namedWidget<QorvGrid>(Panel3, "DBGrid3");
    m_pillsModel = new MemTableModel(&m_controller->CDSPastillasUsadas(), this);
    showLoadGridColumns(DBGrid3, m_pillsModel, m_controller->CDSPastillasUsadas(),
                        {{QStringLiteral("IdMedicamento"), QStringLiteral("COD. MEDI")},
                         {QStringLiteral("IDMedicamentoR"), QStringLiteral("COD MEDI REAL")},
                         {QStringLiteral("Lote"), QStringLiteral("LOTE")},
                         {QStringLiteral("Caducidad"), QStringLiteral("CADUCIDAD")},
                         {QStringLiteral("Nserie"), QStringLiteral("Nº SERIE")},
                         {QStringLiteral("Cantidad"), QStringLiteral("CANTIDAD")}});
    p3->addWidget(DBGrid3);
    IForzarMedi = namedWidget<QCheckBox>(Panel3, "IForzarMedi", QStringLiteral("Forzar uso del medicamento escaneado"));
    BTAceptMedi = namedWidget<QPushButton>(Panel3, "BTAceptMedi", QStringLiteral("INICIAR"));
    p3->addWidget(IForzarMedi);
    p3->addWidget(BTAceptMedi);
    Panel3->setVisible(false);
    side->addWidget(PMediEnCarga);
    side->addWidget(Panel3);
    side->addStretch();
    PMediEnCarga->setFixedWidth(380);
    Panel3->setFixedWidth(380);

    connect(BTAceptMedi, &QPushButton::clicked, this, [this] { m_controller->BTAceptMediClick(); });
    connect(IForzarMedi, &QCheckBox::toggled, this, [this](bool on) { m_controller->IForzarMedi = on; });
    connect(m_controller, &PatientLoadController::usedPillsChanged, this, [this] { m_pillsModel->refresh(); });
}

void LoadRunPanels::refreshPanels()
{
    PMediEnCarga->setVisible(m_controller->chargingPanelShown());
    Panel3->setVisible(m_controller->pillsPanelShown());
    // No room is taken while neither shows.
    setVisible(m_controller->chargingPanelShown() || m_controller->pillsPanelShown());
    BTAceptMedi->setEnabled(bool(m_controller->run().check(RunCommand::AcceptPack)));
    // A pack accepted by force unticks the box.
    const QSignalBlocker b(IForzarMedi);
    IForzarMedi->setChecked(m_controller->IForzarMedi);
}

void LoadRunPanels::showDose(const MemTable& t, int r)
{
    if (r < 0 || r >= t.rowCount())
        return;
    LMedicamento->setText(t.value(r, QStringLiteral("Medicamento")).toString());
    laviso->setText(t.value(r, QStringLiteral("laviso")).toString());
    LCant->setText(t.value(r, QStringLiteral("Carga")).toString() + QStringLiteral(" - ")
                   + t.value(r, QStringLiteral("Falta")).toString());
}

} // namespace qorv
