/*
 * Paints the small pictures of the load grids and runs the side panels shown beside the dose list
 * while a blister fills. The pictures are drawn in code at each call, so no image file is read.
 * The panel widget holds no load state of its own: refreshPanels asks the controller what may
 * show, and showDose copies one dose row into the labels. A click or a tick goes straight to the
 * controller, whose signals bring the widgets up to date again. The constructor hides the three
 * parts, so they stay out of sight until the first refresh.
 */
#include "loading/ui/LoadRunPanels.h"

#include "app/ui/FormStrings.h"
#include "app/ui/QorvForm.h"
#include "app/ui/QorvScreen.h"
#include "base/Language.h"
#include "catalogue/PillPicture.h"
#include "loading/patient/PatientLoad.h"
#include "loading/screens/DoseLook.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qorv {

// The warning triangle of the current-medication panel, in its colour.
QPixmap doseWarningPicture(DoseWarningPicture w)
{
    if (w == DoseWarningPicture::None)
        return {};
    // Yellow for a portion and green for a treatment end or notice; whatever else is not None
    // falls through to red, so a new kind added to the enum would show red without a change here.
    const QColor colour = w == DoseWarningPicture::Portion ? QColor(0xF0, 0xC0, 0x00)
        : w == DoseWarningPicture::EndOrNotice             ? QColor(0x00, 0x90, 0x00)
                                                           : QColor(0xD0, 0x00, 0x00);
    QPixmap pm(32, 32);
    // A new pixmap starts with undefined content, so it is filled before painting; transparent
    // lets the row's own background show round the triangle.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tri;
    tri.moveTo(16, 2);
    tri.lineTo(30, 29);
    tri.lineTo(2, 29);
    tri.closeSubpath();
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(colour);
    p.drawPath(tri);
    // The exclamation mark is a stroke from y 11 to 20 with a dot at 25, inside the triangle's 2
    // to 29. It is black on yellow, where white would hardly be seen, and white on green and red.
    p.setPen(QPen(w == DoseWarningPicture::Portion ? Qt::black : Qt::white, 3));
    p.drawLine(QPointF(16, 11), QPointF(16, 20));
    p.drawPoint(QPointF(16, 25));
    return pm;
}

// The picture of the SPD column: a blister for a dose that goes into it, a
// loose pill for one that does not.
static QPixmap doseGridSpdPicture(bool blistered)
{
    QPixmap pm(18, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (blistered) {
        p.setPen(QPen(QColor(0x4e, 0x68, 0x9a), 1.2));
        p.setBrush(QColor(0xdd, 0xe6, 0xf5));
        p.drawRoundedRect(QRectF(1.5, 1.5, 15, 15), 3, 3);
        p.setBrush(QColor(0x4e, 0x68, 0x9a));
        p.setPen(Qt::NoPen);
        // Two rows of two pills: r and c are 0 or 1, so each pill starts at 4 or 10 and is 4 wide.
        // They reach from 4 to 14, inside the frame drawn from 1.5 to 16.5.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                p.drawEllipse(QRectF(4 + c * 6, 4 + r * 6, 4, 4));
    } else {
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.2));
        p.setBrush(QColor(0xf0, 0xf0, 0xf0));
        p.drawEllipse(QRectF(3, 3, 12, 12));
        p.drawLine(QPointF(5, 13), QPointF(13, 5));
    }
    return pm;
}

QPixmap outsideBlisterMark()
{
    QPixmap pm(18, 18);
    // White and not transparent, so the red cross keeps its contrast on a selected or coloured
    // row.
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::red, 2));
    p.drawLine(QPointF(6, 6), QPointF(12, 12));
    p.drawLine(QPointF(12, 6), QPointF(6, 12));
    return pm;
}

std::optional<QVariant> doseGridSpdData(const MemTable& doses, int row, bool blistered, int role)
{
    switch (role) {
    case Qt::DisplayRole:
        // An empty value inside the optional, not std::nullopt: it tells the caller to show no
        // text, where nullopt would let the field's own text through.
        return QVariant();
    case Qt::DecorationRole: {
        // A warning of the dose row replaces the blister picture. Only the
        // blister's doses have one: the list of what goes outside the
        // blister holds none of the fields it is read from.
        if (blistered) {
            const DoseLook look = doseLook(doses, row);
            if (look.warning != DoseWarningPicture::None)
                return doseWarningPicture(look.warning);
            return doseGridSpdPicture(true);
        }
        // Outside the blister: a treatment about to end is the warning; an
        // extra take goes into the blister's centre.
        if (doses.value(row, QStringLiteral("FinCercano")).toBool())
            return doseWarningPicture(DoseWarningPicture::Portion);
        // FinCercano has been tested first, so a row with both flags shows the triangle. Toma5
        // alone gives the blister picture although the row stands in the list of what goes
        // outside.
        return doseGridSpdPicture(doses.value(row, QStringLiteral("Toma5")).toBool());
    }
    // The spoken text follows `blistered` alone. A row whose picture has become a warning still
    // says whether the dose goes into the blister.
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return blistered ? Lng(QStringLiteral("CAPTION_EN_BLISTER"), QStringLiteral("EN EL BLISTER"))
                         : Lng(QStringLiteral("CAPTION_FUERA_BLISTER"), QStringLiteral("FUERA DEL BLISTER"));
    default:
        return std::nullopt;
    }
}

LoadRunPanels::LoadRunPanels(PatientLoadController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("LoadRunPanels"));
    auto* side = new QVBoxLayout(this);
    side->setContentsMargins(0, 0, 0, 0);
    // The packs used 5 pixels below the medication being charged.
    side->setSpacing(5);
    LEnvaseRechazado = namedWidget<QLabel>(this, "LEnvaseRechazado");
    // What a pack said is data: not a caption of the workshop.
    markDataField(LEnvaseRechazado);
    setWidgetTag(LEnvaseRechazado, 1);
    LEnvaseRechazado->setWordWrap(true);
    LEnvaseRechazado->setFixedWidth(380);
    LEnvaseRechazado->setStyleSheet(QStringLiteral("#LEnvaseRechazado { color: #b00000; font-weight: bold; }"));
    LEnvaseRechazado->setVisible(false);
    side->addWidget(LEnvaseRechazado);
    PMediEnCarga = namedWidget<QFrame>(this, "PMediEnCarga");
    PMediEnCarga->setFrameShape(QFrame::StyledPanel);
    auto* pm = new QVBoxLayout(PMediEnCarga);
    LMedicamento = namedWidget<QLabel>(PMediEnCarga, "LMedicamento");
    LMedicamento->setWordWrap(true);
    laviso = namedWidget<QLabel>(PMediEnCarga, "laviso");
    laviso->setWordWrap(true);
    LCant = namedWidget<QLabel>(PMediEnCarga, "LCant");
    IMGMediCarga = namedWidget<QLabel>(PMediEnCarga, "IMGMediCarga");
    ImgPasti = namedWidget<QLabel>(PMediEnCarga, "ImgPasti");
    pm->addWidget(LMedicamento);
    pm->addWidget(laviso);
    pm->addWidget(LCant);
    auto* pictures = new QHBoxLayout;
    pictures->addWidget(IMGMediCarga);
    // The pill takes the spare width of the row; the warning picture beside it gets no stretch.
    pictures->addWidget(ImgPasti, 1);
    pm->addLayout(pictures);
    PMediEnCarga->setVisible(false);
    Panel3 = namedWidget<QFrame>(this, "Panel3");
    Panel3->setFrameShape(QFrame::StyledPanel);
    auto* p3 = new QVBoxLayout(Panel3);
    DBGrid3 = namedWidget<QorvGrid>(Panel3, "DBGrid3");
    // The model is handed the address of the controller's own table, so the grid reads the live
    // list. A change there is shown when usedPillsChanged calls refresh().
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
    // Takes the spare height, so the parts stay at the top whichever of them are hidden.
    side->addStretch();
    // The same 380 as the refusal label above, so the column keeps its width while its parts come
    // and go.
    PMediEnCarga->setFixedWidth(380);
    Panel3->setFixedWidth(380);

    connect(BTAceptMedi, &QPushButton::clicked, this, [this] { m_controller->BTAceptMediClick(); });
    // The user's tick is written to the controller at once; refreshPanels carries the flag the
    // other way.
    connect(IForzarMedi, &QCheckBox::toggled, this, [this](bool on) { m_controller->IForzarMedi = on; });
    connect(m_controller, &PatientLoadController::usedPillsChanged, this, [this] { m_pillsModel->refresh(); });
    // Only a refused pack makes the panels refresh themselves. For the controller's other changes
    // the host screen calls refreshPanels, as TFormPacienteCarga does on runChanged and
    // panelsChanged.
    connect(m_controller, &PatientLoadController::packRefusalChanged, this, [this] { refreshPanels(); });
}

void LoadRunPanels::refreshPanels()
{
    PMediEnCarga->setVisible(m_controller->chargingPanelShown());
    Panel3->setVisible(m_controller->pillsPanelShown());
    const QString refused = m_controller->envaseRechazado();
    LEnvaseRechazado->setText(refused);
    LEnvaseRechazado->setVisible(!refused.isEmpty());
    // No room is taken while nothing shows.
    setVisible(m_controller->chargingPanelShown() || m_controller->pillsPanelShown() || !refused.isEmpty());
    BTAceptMedi->setEnabled(bool(m_controller->run().check(RunCommand::AcceptPack)));
    // A pack accepted by force unticks the box.
    const QSignalBlocker b(IForzarMedi);
    // With the signals blocked, setChecked does not fire toggled, whose handler would write the
    // flag back into the controller.
    IForzarMedi->setChecked(m_controller->IForzarMedi);
}

void LoadRunPanels::showDose(const MemTable& t, int r)
{
    // An empty table or a row of -1 leaves the dose shown before in place.
    if (r < 0 || r >= t.rowCount())
        return;
    LMedicamento->setText(t.value(r, QStringLiteral("Medicamento")).toString());
    laviso->setText(t.value(r, QStringLiteral("laviso")).toString());
    // Both amounts share one label: Carga 4 and Falta 2 read "4 - 2".
    LCant->setText(t.value(r, QStringLiteral("Carga")).toString() + QStringLiteral(" - ")
                   + t.value(r, QStringLiteral("Falta")).toString());
    const DoseLook look = doseLook(t, r);
    laviso->setText(look.warningText);
    // For a dose without a warning this is a null pixmap, which clears the triangle of the dose
    // shown before.
    IMGMediCarga->setPixmap(doseWarningPicture(look.warning));
    // The pill on the panel's colour; a medication without a drawing
    // leaves the picture empty.
    const QImage pill = look.idMedicamento > 0
        ? DibujarMedicamento(look.idMedicamento, PMediEnCarga->palette().color(QPalette::Window), look.pillShape, 1,
                             look.outlined ? 1 : 0)
        : QImage();
    // The empty pixmap also wipes the previous dose's pill, so a medication without a drawing
    // never stands beside another one's picture.
    ImgPasti->setPixmap(pill.isNull() ? QPixmap() : QPixmap::fromImage(pill));
}

void showConnection(QLabel* text, QLabel* shape, bool on)
{
    const QColor colour = on ? QColor(0x00, 0x94, 0x30) : QColor(0x79, 0x3C, 0x2A);
    const QColor font = on ? QColor(Qt::white) : QColor(0xD9, 0xC5, 0xBA);
    text->setText(on ? Lng("STR_CONECTADO", "CONECTADO") : Lng("STR_DESCONECTADO", "DESCONECTADO"));
    text->setStyleSheet(QStringLiteral("background:%1; color:%2; padding:2px 6px;").arg(colour.name(), font.name()));
    // %1 occurs twice and both take the one colour. On the 18 by 18 label of the patient screen a
    // radius of 9 gives a full circle.
    shape->setStyleSheet(QStringLiteral("background:%1; border:1px solid %1; border-radius:9px;").arg(colour.name()));
}

} // namespace qorv

#include "moc_LoadRunPanels.cpp"
