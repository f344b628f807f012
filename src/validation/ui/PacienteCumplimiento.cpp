/*
 * Shows how well one patient has kept to the treatment, prints it, and lets the limits behind the
 * figures be changed. The first show runs UIInit, which fills the boxes from the patient's row and
 * ends in CalcularCumplimiento; that takes its figures from compute and draws the percentage,
 * icons, grid and chart. m_leido holds the row as last read and goes along with each save, so that
 * a change made elsewhere is noticed instead of overwritten. The notes are also stored on printing
 * and on closing, without CAMBIAR.
 */
#include "validation/ui/PacienteCumplimiento.h"

#include "app/ui/MessageDialogs.h"
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "data/AccessRights.h"
#include "data/DataModule.h"
#include "data/LoadSaveSettings.h"
#include "data/Lopd.h"
#include "data/PatientRemoved.h"
#include "interfaces/cloud/CloudAsync.h"
#include "settings/PharmacyChecks.h"
#include "settings/Preferences.h"
#include "validation/ui/AdherenceUi.h"

#include <QChartView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>

#include <tuple>

namespace qorv {

// Builds the widgets and connections only; no patient data is read here, because IDPaciCode is a
// member the opener fills in before the first show.
TPacienteCumplimiento::TPacienteCumplimiento(const ScreenContext& c, DeliveryScreenServices services)
    : QorvScreen(c, QStringLiteral("PacienteCumplimiento"), adhTxt("CAPTION_CUMPLIMIENTO", "CUMPLIMIENTO"), 0)
    , m_services(std::move(services))
{
    auto* head = new QHBoxLayout;
    head->addWidget(namedWidget<QLabel>(this, "LAlta", QStringLiteral("ALTA:")));
    LabelAlta = namedWidget<QLabel>(this, "LabelAlta");
    head->addWidget(LabelAlta);
    head->addWidget(namedWidget<QLabel>(this, "LBaja", QStringLiteral("BAJA:")));
    LabelBaja = namedWidget<QLabel>(this, "LabelBaja");
    head->addWidget(LabelBaja);
    head->addSpacing(30);
    head->addWidget(namedWidget<QLabel>(this, "LCumpli", QStringLiteral("CUMPLIMIENTO")));
    lComplimiento = namedWidget<QLabel>(this, "lComplimiento");
    // Red or green against the threshold, whatever the scheme colour a shown
    // screen gives its labels.
    setWidgetTag(lComplimiento, 1);
    QFont big = lComplimiento->font();
    big.setPointSize(18);
    big.setBold(true);
    lComplimiento->setFont(big);
    head->addWidget(lComplimiento);
    iCumpli = namedWidget<QLabel>(this, "iCumpli");
    IMejora = namedWidget<QLabel>(this, "IMejora");
    head->addWidget(iCumpli);
    head->addWidget(IMejora);
    head->addStretch(1);
    Label2 = namedWidget<QPushButton>(this, "Label2", QStringLiteral("IMPRIMIR"));
    head->addWidget(Label2);
    body()->addLayout(head);

    // DBGrid2 and DBChart1 are assigned nowhere else in this code, so this call must come before
    // anything that draws the loads. The stretch of 1 gives this row the spare height of the
    // window.
    body()->addLayout(loadsRow(this, QStringLiteral("F. FIN"), DBGrid2, DBChart1), 1);

    auto* params = new QGridLayout;
    params->addWidget(
        namedWidget<QLabel>(this, "LParametros", QStringLiteral("PARAMETROS DE CUMPLIMIENTO DEL PACIENTE")), 0, 0, 1,
        2);
    PorCumpliblister = namedWidget<QLineEdit>(this, "PorCumpliblister");
    TTomasVal = namedWidget<QLineEdit>(this, "TTomasVal");
    NumBlisterPorPaciente = namedWidget<QLineEdit>(this, "NumBlisterPorPaciente");
    int row = 1;
    // The three boxes must exist before this loop, as the tuples copy their pointers. Label and
    // box share a row and row++ moves on after the box, so the pairs land in grid rows 1, 2 and 3,
    // beside the notes, which span the same three rows.
    for (auto [name, caption, box] :
         {std::tuple{"LPorCumpli", "% CUMPLIMIENTO BLISTER : ", PorCumpliblister},
          std::tuple{"LTTomasVal", "TIEMPO VIGENCIA TOMA (Minutos) :", TTomasVal},
          std::tuple{"LNumBlister", "NUMERO DE BLISTERS A CONSULTAR :", NumBlisterPorPaciente}}) {
        box->setMaxLength(6);
        auto* label = namedWidget<QLabel>(this, name, QLatin1String(caption));
        label->setBuddy(box);
        params->addWidget(label, row, 0);
        params->addWidget(box, row++, 1);
    }
    params->addWidget(namedWidget<QLabel>(this, "LNotas", QStringLiteral("NOTAS")), 0, 2);
    NotasCumplimiento = namedWidget<QPlainTextEdit>(this, "NotasCumplimiento");
    NotasCumplimiento->setMaximumHeight(90);
    params->addWidget(NotasCumplimiento, 1, 2, 3, 1);
    Entrega = namedWidget<QPushButton>(this, "Entrega", QStringLiteral("CAMBIAR"));
    params->addWidget(Entrega, 1, 3);
    params->setColumnStretch(2, 1);
    body()->addLayout(params);

    QMenu* archivo = menuBar()->addMenu(QStringLiteral("Archivo"));
    archivo->setObjectName(QStringLiteral("Archivo1"));
    archivo->addAction(QStringLiteral("Cerrar"), this, [this] { close(); })->setObjectName(QStringLiteral("Cerrar1"));
    QMenu* adh = menuBar()->addMenu(QStringLiteral("Adherencia"));
    adh->setObjectName(QStringLiteral("Adherencia1"));
    adh->addAction(QStringLiteral("Imprimir"), this, [this] { Label2Click(); })
        ->setObjectName(QStringLiteral("Imprimir1"));

    connect(Entrega, &QPushButton::clicked, this, [this] { EntregaClick(); });
    connect(Label2, &QPushButton::clicked, this, [this] { Label2Click(); });
    formCreated();
}

// Worked out from IDPaciCode at each call and not kept, so a changed code takes effect at the next
// read or save.
int TPacienteCumplimiento::patientId() const
{
    return adherencePatientId(*this, IDPaciCode);
}

// Reloads the whole screen from the database and replaces whatever was typed in the boxes.
// EntregaClick also uses it to go back to the stored values when a save did not go through.
void TPacienteCumplimiento::UIInit()
{
    TDM* dm = context().dataModule;
    if (!dm)
        return;
    const auto p = dm->rows(
        QStringLiteral("SELECT FechaAlta, FechaBaja, JCumpliBlister, TTomasVal, NotasCumplimiento, PacienteWEB "
                       "FROM Paciente WHERE idPaciente = :p"),
        {{QStringLiteral("p"), patientId()}});
    // With no such patient the row is an empty map, which avoids calling front() on an empty list.
    const QVariantMap row = p.empty() ? QVariantMap() : p.front();
    LabelAlta->setText(adhDate(rowValue(row, QStringLiteral("FechaAlta"))));
    LabelBaja->setText(adhDate(rowValue(row, QStringLiteral("FechaBaja"))));
    CrearAdherencia();
    PorCumpliblister->setText(rowValue(row, QStringLiteral("JCumpliBlister")).isNull()
                                  ? QString()
                                  : TextoNumero(rowValue(row, QStringLiteral("JCumpliBlister")).toDouble()));
    TTomasVal->setText(rowValue(row, QStringLiteral("TTomasVal")).toString());
    NotasCumplimiento->setPlainText(rowValue(row, QStringLiteral("NotasCumplimiento")).toString());
    m_leido = LeerCumplimientoPaciente(*dm, patientId());
    // Must be set before CalcularCumplimiento below, since limit() reads the number of blisters
    // from this box.
    NumBlisterPorPaciente->setText(QString::number(AdherenciaGlobal().NumBlisterPorPaciente()));
    // The patient's threshold, window and notes are the administrator's to
    // change; the number of blisters considered and CAMBIAR stay everyone's.
    const bool admin = dm->Usuario_isAdmin();
    for (QLineEdit* e : {PorCumpliblister, TTomasVal})
        e->setEnabled(admin);
    // Read-only and not disabled, so other users can still scroll through long notes and copy from
    // them.
    NotasCumplimiento->setReadOnly(!admin);
    CalcularCumplimiento();
}

// The number of blisters to consider, as typed and even if not yet saved. " 12 " gives 12; an
// empty box, "abc", "0" or "-3" falls back to the stored preference.
int TPacienteCumplimiento::limit() const
{
    bool ok = false;
    const int n = NumBlisterPorPaciente->text().trimmed().toInt(&ok);
    return ok && n >= 1 ? n : AdherenciaGlobal().NumBlisterPorPaciente();
}

// Gives nothing when the patient is not found or has no summary. The loads are read with the
// summary's own threshold and the same limit, so the grid and the percentage rest on the same
// basis.
std::optional<CompliancePatient> TPacienteCumplimiento::compute()
{
    TDM* dm = context().dataModule;
    const auto pats = PacientesCumplimiento(*dm, std::nullopt, QString(), patientId());
    if (pats.empty())
        return std::nullopt;
    const auto s = ResumenCumplimientoPaciente(*dm, AdherenciaGlobal(), pats.front(), limit());
    if (!s)
        return std::nullopt;
    return CompliancePatient{
        *s, CargasCumplimientoPaciente(*dm, AdherenciaGlobal(), s->idPaciente, s->jCumpliBlister, limit())};
}

// Redraws the figures without touching the boxes. Of those, only the number of blisters counts
// here; a new percentage or window in minutes has no effect until CAMBIAR has stored it.
void TPacienteCumplimiento::CalcularCumplimiento()
{
    if (!context().dataModule)
        return;
    const auto p = compute();
    // Emptied before the check, so that a result without figures leaves no earlier loads in the
    // grid.
    DBGrid2->setRowCount(0);
    if (!p) {
        lComplimiento->setText(QStringLiteral("0%"));
        iCumpli->clear();
        IMejora->clear();
        DBChart1->hide();
        return;
    }
    const PatientComplianceSummary& s = p->summary;
    IMejora->setVisible(s.colorMejoraReal != 4);
    IMejora->setPixmap(trendIcon(s.colorMejoraReal).pixmap(48, 48));
    lComplimiento->setText(QString::number(s.porUltimoCumpli) + QStringLiteral("%"));
    const bool ok = AdherenciaGlobal().cumple(s.porUltimoCumpli, s.jCumpliBlister);
    iCumpli->setPixmap(complianceIcon(ok).pixmap(48, 48));
    QPalette pal = lComplimiento->palette();
    pal.setColor(QPalette::WindowText, ok ? kAdhGreen : kAdhRed);
    lComplimiento->setPalette(pal);
    showLoads(DBGrid2, DBChart1, p->loads);
}

// Saves the three limits and the notes together. The outcomes are tested in order, each with its
// own message, and only a full save reaches the recalculation at the end.
void TPacienteCumplimiento::EntregaClick()
{
    TDM* dm = context().dataModule;
    if (!dm)
        return;
    const CambioResultado r = CambiarCumplimientoPaciente(*dm, patientId(),
                                                          {PorCumpliblister->text(), TTomasVal->text(),
                                                           NumBlisterPorPaciente->text(),
                                                           NotasCumplimiento->toPlainText(), m_leido});
    if (r.changedElsewhere) {
        MensajeAviso(CumplimientoCambiadoFueraTexto());
        UIInit();
        return;
    }
    // Read again before the other outcomes are handled, so that the next save starts from the row
    // as it stands now and does not take this one for somebody else's change.
    m_leido = LeerCumplimientoPaciente(*dm, patientId());
    if (!r.saved && r.wrongBox.isEmpty() && !r.refused && Preferences && Preferences->lastSaveRefused()) {
        // The blister count was changed elsewhere too: shown as stored.
        MensajeAviso(PreferenciasCambiadasFueraTexto());
        UIInit();
        return;
    }
    if (r.refused) {
        MensajeAviso(TextoNoAutorizado(Derecho::GestionarUsuarios));
        return;
    }
    if (!r.wrongBox.isEmpty()) {
        // wrongBox is an object name, so the line edits must keep the names given in the
        // constructor. The typed values stay in place to be corrected.
        auto* box = findChild<QLineEdit*>(r.wrongBox);
        MensajeError(datoIncorrecto(this, box));
        if (box)
            box->setFocus();
        return;
    }
    if (!r.saved) {
        // Nothing was stored: said, with why, and the screen shows what is.
        MensajeError(CumplimientoNoGuardadoTexto(r.error));
        UIInit();
        return;
    }
    CalcularCumplimiento();
}

// Stores the notes alone, leaving the limits as they are in the database.
void TPacienteCumplimiento::storeNotes()
{
    TDM* dm = context().dataModule;
    if (!dm)
        return;
    switch (GuardarNotasCumplimiento(*dm, patientId(), m_leido, NotasCumplimiento->toPlainText())) {
    case RowEditOutcome::Written:
        // Printing and then closing stores twice; without this fresh read the second pass would
        // compare against the notes from before the first.
        m_leido = LeerCumplimientoPaciente(*dm, patientId());
        break;
    case RowEditOutcome::ChangedElsewhere:
        MensajeAviso(CumplimientoCambiadoFueraTexto());
        m_leido = LeerCumplimientoPaciente(*dm, patientId());
        // The stored notes win here: the text typed on this screen is replaced by them.
        NotasCumplimiento->setPlainText(rowValue(m_leido, QStringLiteral("NotasCumplimiento")).toString());
        break;
    case RowEditOutcome::Deleted:
        MensajeAviso(TextoPacienteEliminado(patientId()));
        break;
    default:
        break;
    }
}

// Notes are stored first, then the figures are computed anew, so the report follows the number of
// blisters now in the box and not the last drawing.
void TPacienteCumplimiento::Label2Click()
{
    storeNotes();
    const auto p = compute();
    // Without figures the report says there is nothing to print.
    printComplianceReport(m_services, this, p ? std::vector<CompliancePatient>{*p} : std::vector<CompliancePatient>{});
}

// The loading runs once per screen. Spontaneous shows come from the window system, such as
// restoring a minimised window, and must not reload over text being typed.
void TPacienteCumplimiento::showEvent(QShowEvent* e)
{
    QorvScreen::showEvent(e);
    if (e->spontaneous() || m_started)
        return;
    m_started = true;
    TDM* dm = context().dataModule;
    if (dm && EsWebActiva() && Preferences && Preferences->oFarmaciaWeb == QLatin1String("1")
        && dm->fgleerdato(QStringLiteral("SELECT PacienteWEB FROM Paciente WHERE idPaciente = :p"),
                          {{QStringLiteral("p"), patientId()}})
               .toBool())
        // The pending loads go to the cloud in the background; the figures
        // are read again once they are there.
        SyncCargasPendientesAsync(this, patientId(), [this](bool stored, QString) {
            // Only the figures are redrawn, not UIInit: the user may already be editing the boxes
            // by the time the answer arrives.
            if (stored)
                CalcularCumplimiento();
        });
    // Does not wait for the cloud; the screen opens at once with what the database holds.
    UIInit();
    RegistrarLOPD(windowTitle(), eConsulta, eAceptado);
}

// The window closes whatever becomes of the notes; storeNotes can show a message but does not hold
// the event back.
void TPacienteCumplimiento::closeEvent(QCloseEvent* e)
{
    storeNotes();
    QorvScreen::closeEvent(e);
}

} // namespace qorv

#include "moc_PacienteCumplimiento.cpp"
