/*
 * Shows the guide for filling a blister by hand with one medication: its name, pill picture, lot
 * data, warning and the dose of each cell. ShowBlisterGuide runs the dialog modally; setRequest
 * fills the widgets that the constructor made and ends in ponerdosis, which writes the doses into
 * the drawing. The three BlisterManual functions only fix the kind of blister before calling it.
 * The answer is 1 to continue and 2 for everything else.
 */
#include "validation/ui/DlgBlisterManual.h"

#include "base/Language.h"
#include "catalogue/MedicationStore.h"
#include "catalogue/PillPicture.h"
#include "validation/ui/BlisterDrawing.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace qorv {

namespace {

// Starts hidden; setRequest shows at most one of the three icons, according to the warning type.
QLabel* icon(QWidget* parent, const char* name, QStyle::StandardPixmap which)
{
    auto* l = namedWidget<QLabel>(parent, name);
    l->setPixmap(parent->style()->standardIcon(which).pixmap(32, 32));
    l->setFixedSize(36, 36);
    l->setVisible(false);
    return l;
}

} // namespace

// Looks the medication up in the catalogue. Without a store the pill is returned as constructed,
// and a shape of -1 counts as unknown, so no picture is drawn for it.
GuidePill catalogueGuidePill(int idMedicamento)
{
    GuidePill pill;
    if (!MedicationStore::available())
        return pill;
    const std::optional<MedicationRecord> m = MedicationStore().find(idMedicamento);
    pill.knownShape = FormaMedicamento(m) != -1;
    if (pill.knownShape)
        pill.picture = DibujarMedicamento(idMedicamento, QColor(Qt::white), kPorcionEntera, 1, 0);
    return pill;
}

QImage deviceBlisterPicture()
{
    // The reminder device holds the round blister in a body of its own,
    // with its display above the ring.
    QImage img(420, 420, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so the corners outside the rounded body must be
    // cleared.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 70), 3));
    p.setBrush(QColor(215, 220, 228));
    p.drawRoundedRect(QRectF(4, 4, 412, 412), 60, 60);
    p.setBrush(QColor(245, 246, 248));
    p.drawEllipse(QRectF(30, 30, 360, 360));
    p.setBrush(QColor(40, 70, 90));
    // The display is centred in the 420 by 420 picture: 170 + 80/2 and 186 + 48/2 are both 210,
    // which is also the centre of the circle.
    p.drawRoundedRect(QRectF(170, 186, 80, 48), 8, 8);
    p.setPen(QColor(170, 230, 255));
    QFont f = p.font();
    f.setPixelSize(16);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(170, 186, 80, 48), Qt::AlignCenter, QStringLiteral("Dosarion"));
    return img;
}

// Builds the widgets without any content. The pill source is kept as a function, so the dialog
// itself does not depend on the catalogue; an empty one just leaves out the picture.
TDlgBlisterManual::TDlgBlisterManual(QWidget* parent, GuidePillSource pills)
    : TQorvDlgForm(parent)
    , m_pills(std::move(pills))
{
    setObjectName(QStringLiteral("DlgBlisterManual"));
    // Its title names the patient whose blister is filled: the window's own, kept out of the
    // language file (a harvested one would be put back over it).
    markDataField(this);
    auto* root = new QVBoxLayout(this);

    LMEDICAMENTO = namedWidget<QLabel>(this, "LMEDICAMENTO");
    // The base form's font pass leaves style sheets alone.
    LMEDICAMENTO->setStyleSheet(QStringLiteral("QLabel { font-size: 18pt; font-weight: bold; }"));
    LDESCRIPCION = namedWidget<QLabel>(this, "LDESCRIPCION");
    LIDMedicamento = namedWidget<QLabel>(this, "LIDMedicamento");
    // A product's name and description (up to 50 and 100 characters) wrap
    // to the width the blister gives the guide instead of widening it past
    // the screen, where CONTINUAR would be out of reach.
    for (QLabel* l : {LMEDICAMENTO, LDESCRIPCION}) {
        l->setWordWrap(true);
        // Ignored drops the text's own width from the layout, and height-for-width lets a wrapped
        // label ask for the lines it needs at the width it gets.
        QSizePolicy p(QSizePolicy::Ignored, QSizePolicy::Minimum);
        p.setHeightForWidth(true);
        l->setSizePolicy(p);
    }
    auto* head = new QGridLayout;
    head->addWidget(LMEDICAMENTO, 0, 0, 1, 2);
    head->addWidget(LDESCRIPCION, 1, 0);
    head->addWidget(LIDMedicamento, 1, 1, Qt::AlignRight);
    root->addLayout(head);

    auto* middle = new QHBoxLayout;
    IB = new BlisterDrawing(this);
    IB->setObjectName(QStringLiteral("IB"));
    IB->setMinimumSize(520, 420);
    middle->addWidget(IB, 1);

    auto* side = new QVBoxLayout;
    Shape32 = namedWidget<QFrame>(this, "Shape32");
    Shape32->setFrameShape(QFrame::Box);
    Shape32->setFixedSize(170, 110);
    auto* pillBox = new QVBoxLayout(Shape32);
    ImgPasti = namedWidget<QLabel>(Shape32, "ImgPasti");
    ImgPasti->setAlignment(Qt::AlignCenter);
    pillBox->addWidget(ImgPasti);
    Shape32->setVisible(false);
    side->addWidget(Shape32, 0, Qt::AlignHCenter);

    Plote = namedWidget<QFrame>(this, "Plote");
    Plote->setFrameShape(QFrame::StyledPanel);
    auto* lotGrid = new QGridLayout(Plote);
    auto* lLote = namedWidget<QLabel>(Plote, "LLote", Lng("CAPTION_LOTE", "LOTE"));
    auto* lCad = namedWidget<QLabel>(Plote, "LCaducidad", QStringLiteral("CADUCIDAD"));
    auto* lSerie = namedWidget<QLabel>(Plote, "LNSerie", QStringLiteral("Nª SERIE"));
    lote = namedWidget<QLabel>(Plote, "lote");
    caducidad = namedWidget<QLabel>(Plote, "caducidad");
    NSerie = namedWidget<QLabel>(Plote, "NSerie");
    lotGrid->addWidget(lLote, 0, 0);
    lotGrid->addWidget(lote, 0, 1);
    lotGrid->addWidget(lCad, 1, 0);
    lotGrid->addWidget(caducidad, 1, 1);
    lotGrid->addWidget(lSerie, 2, 0);
    lotGrid->addWidget(NSerie, 2, 1);
    side->addWidget(Plote);

    // The three warning icons share one place.
    auto* warning = new QHBoxLayout;
    av1 = icon(this, "av1", QStyle::SP_MessageBoxCritical);
    av2 = icon(this, "av2", QStyle::SP_MessageBoxWarning);
    av3 = icon(this, "av3", QStyle::SP_MessageBoxInformation);
    warning->addWidget(av1, 0, Qt::AlignTop);
    warning->addWidget(av2, 0, Qt::AlignTop);
    warning->addWidget(av3, 0, Qt::AlignTop);
    Laviso = namedWidget<QLabel>(this, "Laviso");
    Laviso->setWordWrap(true);
    Laviso->setMinimumWidth(200);
    setWidgetTag(Laviso, 1);
    warning->addWidget(Laviso, 1);
    side->addLayout(warning);
    side->addStretch();
    middle->addLayout(side);
    root->addLayout(middle, 1);

    lblAceptar = namedWidget<QPushButton>(this, "lblAceptar", QStringLiteral("CONTINUAR"));
    Label1 = namedWidget<QPushButton>(this, "Label1", QStringLiteral("CANCELAR"));
    // Enter and Escape are the dialog's own keys (keyPressEvent).
    lblAceptar->setAutoDefault(false);
    Label1->setAutoDefault(false);
    root->addLayout(buttonRow({lblAceptar, Label1}));
    // These numbers are the dialog's results, which ShowBlisterGuide reads: 1 continues, 2
    // cancels.
    connect(lblAceptar, &QPushButton::clicked, this, [this] { done(1); });
    connect(Label1, &QPushButton::clicked, this, [this] { done(2); });
    formCreated();
}

// Rewrites everything that depends on the request, including what an earlier request may have left
// visible. The kind and the portion must be stored before ponerdosis runs at the end, because it
// reads both.
void TDlgBlisterManual::setRequest(const FillingGuideRequest& r)
{
    m_kind = r.kind;
    setWindowTitle(guideCaption(r.paciente));
    LMEDICAMENTO->setText(r.producto);
    // Hidden and emptied first, so that a request without a usable id does not keep the previous
    // pill.
    Shape32->setVisible(false);
    ImgPasti->clear();
    bool okId = false;
    const int id = r.idMedicamento.trimmed().toInt(&okId);
    // The id arrives as text. Blank, non-numeric, zero or negative ids skip the lookup, though the
    // label below still shows the text as received.
    if (okId && id > 0 && m_pills) {
        const GuidePill pill = m_pills(id);
        if (!pill.picture.isNull())
            ImgPasti->setPixmap(
                QPixmap::fromImage(pill.picture).scaled(150, 90, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // The box follows the known shape, not the picture: a picture whose shape is unknown stays
        // out of sight.
        Shape32->setVisible(pill.knownShape);
    }
    LDESCRIPCION->setText(r.descripcion);
    LIDMedicamento->setText(r.idMedicamento);
    m_porcion = r.porcion;
    lote->setText(r.lote);
    NSerie->setText(r.serie);
    caducidad->setText(r.caducidad);
    Laviso->setText(r.aviso);
    // The lot number alone decides: with an empty lot the whole panel is hidden, even if there is
    // a serial number or an expiry date.
    Plote->setVisible(!r.lote.isEmpty());

    av1->setVisible(r.tipoAviso == 1);
    av2->setVisible(r.tipoAviso == 2);
    av3->setVisible(r.tipoAviso == 3);
    // Red goes with type 1 and green with type 3. Type 2 and any other value stay black, and a
    // value outside 1 to 3 shows no icon either.
    const QString colour = r.tipoAviso == 1 ? QStringLiteral("red")
        : r.tipoAviso == 3                  ? QStringLiteral("#008000")
                                            : QStringLiteral("black");
    Laviso->setStyleSheet(QStringLiteral("QLabel { font-size: 12pt; font-weight: bold; color: %1; }").arg(colour));

    // The blister: the round one or the square card, seen from behind where
    // the pills go in, or from the front.
    switch (m_kind) {
    // The round blister is drawn from the front; of the two square kinds, which share the layout
    // with days in columns, only Square shows the back.
    case GuideKind::Round:
        IB->setView(BlisterDrawing::View::Round);
        IB->setSide(BlisterDrawing::Side::Front);
        break;
    case GuideKind::Square:
        IB->setView(BlisterDrawing::View::Square);
        IB->setSquareLayout(BlisterDrawing::SquareLayout::DaysInColumns);
        IB->setSide(BlisterDrawing::Side::Back);
        break;
    case GuideKind::Front:
        IB->setView(BlisterDrawing::View::Square);
        IB->setSquareLayout(BlisterDrawing::SquareLayout::DaysInColumns);
        IB->setSide(BlisterDrawing::Side::Front);
        break;
    }
    m_picture = guidePicture(r.idioma, r.device);
    // The device body is used only for a round blister whose guide picture is Device. Every other
    // case passes a null image, so the picture of an earlier request is not kept.
    IB->setPicture(m_kind == GuideKind::Round && m_picture == GuidePicture::Device ? deviceBlisterPicture() : QImage());
    ponerdosis(r.dosis);
}

// Clears the cells, then writes one text per cell as cellTexts splits the dose for this kind and
// portion.
void TDlgBlisterManual::ponerdosis(const QString& doseText)
{
    IB->clearCells();
    const QStringList cells = cellTexts(m_kind, doseText, m_porcion);
    for (int i = 0; i < cells.size(); ++i) {
        // The list counts from 0 and the cells from 1, so text 0 goes to cell 1 and text 27 to
        // cell 28.
        IB->setCellText(i + 1, cells.at(i));
        IB->setCellMarkShown(i + 1, false);
        // Only cells that receive something are coloured; an empty text leaves the cell without
        // fill.
        if (!cells.at(i).isEmpty())
            IB->setCellFill(i + 1, QColor(255, 236, 150));
    }
}

// Both keys go through the buttons, so they end with the same results as a click. Left to QDialog,
// Escape would reject with 0 instead of 2.
void TDlgBlisterManual::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        lblAceptar->click();
        return;
    case Qt::Key_Escape:
        event->accept();
        Label1->click();
        return;
    default:
        TQorvDlgForm::keyPressEvent(event);
    }
}

int ShowBlisterGuide(const FillingGuideRequest& request, QWidget* parent, GuidePillSource pills)
{
    TDlgBlisterManual dlg(parent, std::move(pills));
    dlg.setRequest(request);
    dlg.setResult(2);
    const int result = dlg.exec();
    // Closing the window gives 0, which is turned into 2 here, so callers only have to tell 1 from
    // 2.
    return result == 1 ? 1 : 2;
}

int BlisterManualCuadrado(const FillingGuideRequest& request, QWidget* parent)
{
    // Works on a copy because the request is const; whatever kind the caller had set is replaced.
    FillingGuideRequest r = request;
    r.kind = GuideKind::Square;
    return ShowBlisterGuide(r, parent);
}

int BlisterManualRedondo(const FillingGuideRequest& request, QWidget* parent)
{
    FillingGuideRequest r = request;
    r.kind = GuideKind::Round;
    return ShowBlisterGuide(r, parent);
}

int BlisterManualCuadradoDelante(const FillingGuideRequest& request, QWidget* parent)
{
    FillingGuideRequest r = request;
    r.kind = GuideKind::Front;
    return ShowBlisterGuide(r, parent);
}

} // namespace qorv

#include "moc_DlgBlisterManual.cpp"
