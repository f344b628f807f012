// The reminder-device sheet: the tray of the patient's dose-reminder device
// drawn full size on A4 with its 28 compartments numbered, and in the
// centre the patient, the load, the pharmacy, the blister's medication and
// the blister expiry and lot lines.
#include "base/Language.h"
#include "base/db/Database.h"
#include "labels/LabelText.h"
#include "labels/LayoutSupport.h"
#include "labels/LotList.h"

#include <QPainterPath>

#include <array>
#include <cmath>

namespace qorv::labels {

using namespace detail;

namespace {

// The compartment numbers' boxes in the band (the band starts 5 mm down).
constexpr std::array<std::array<double, 4>, 28> kDeviceCells = {{
    {82.5, 196.1, 10.6, 10.8},  {62.7, 189.2, 11.9, 12.2},  {46.3, 178.1, 10.1, 14.6},  {27.0, 165.9, 19.1, 12.7},
    {19.3, 149.0, 10.3, 13.2},  {11.1, 130.4, 11.6, 15.1},  {6.1, 113.8, 10.3, 9.8},    {7.4, 93.1, 11.9, 9.8},
    {13.2, 73.3, 12.2, 12.2},   {21.4, 56.9, 13.8, 8.5},    {34.1, 40.0, 13.0, 13.2},   {49.7, 29.1, 12.7, 10.8},
    {67.2, 20.1, 14.8, 10.6},   {88.4, 16.7, 12.2, 8.5},    {108.5, 16.1, 11.4, 9.5},   {127.5, 20.4, 11.6, 9.5},
    {143.9, 28.3, 13.5, 13.0},  {159.8, 41.8, 13.2, 10.6},  {172.0, 56.6, 14.3, 12.2},  {182.6, 73.6, 11.4, 13.0},
    {188.9, 94.2, 9.0, 8.7},    {188.4, 113.8, 11.4, 10.1}, {183.9, 134.1, 12.4, 11.4}, {175.7, 150.3, 13.0, 13.0},
    {163.8, 167.5, 13.5, 12.4}, {147.4, 179.7, 14.6, 12.7}, {131.8, 189.4, 12.7, 11.6}, {114.0, 196.6, 10.6, 9.5},
}};

// Cell boxes and label heights are given from the band's top, so this is added whenever they are
// placed on the page. The centre below already includes it and comes to (103.4, 116.25) mm; adding
// it there again would move the tray off its numbers.
constexpr double kDeviceTop = 5.0;
const QPointF kDeviceCentre(2.6 + 201.6 / 2, kDeviceTop + 10.3 + 201.9 / 2);
constexpr double kDeviceOuter = 100.0, kDeviceInner = 80.0;

// The signs fit a page whose y grows downwards: a point straight below the centre gives 0, one to
// the left 90 and one above 180. Adding 360 before fmod turns the negative half of atan2 into 180
// to 360, so the result is never negative.
double deviceAngle(const QPointF& p)
{
    // Degrees clockwise on the page from straight down.
    return std::fmod(std::atan2(-(p.x() - kDeviceCentre.x()), p.y() - kDeviceCentre.y()) * 180.0 / M_PI + 360.0, 360.0);
}

// The inverse of deviceAngle, so both must keep the same zero and direction. Angle 90 at radius
// 100 gives (3.4, 116.25), the leftmost point of the outer circle.
QPointF devicePoint(double angle, double r)
{
    const double a = angle * M_PI / 180.0;
    return {kDeviceCentre.x() - r * std::sin(a), kDeviceCentre.y() + r * std::cos(a)};
}

// The tray: two circles, a wall between neighbouring compartments halfway
// between their numbers, and the gap at the bottom between 28 and 1.
Item deviceTray()
{
    QPainterPath p;
    p.addEllipse(kDeviceCentre, kDeviceOuter, kDeviceOuter);
    p.addEllipse(kDeviceCentre, kDeviceInner, kDeviceInner);
    std::array<double, 28> angles{};
    // The walls come from the centres of the number boxes, so moving a box in the table also moves
    // the walls beside it. Compartment 1 lies at about 9.8 degrees and 28 at about 350.
    for (size_t i = 0; i < 28; ++i) {
        const auto& b = kDeviceCells[i];
        angles[i] = deviceAngle(QPointF(b[0] + b[2] / 2, kDeviceTop + b[1] + b[3] / 2));
    }
    // The table runs clockwise from the bottom, so the angles rise and a plain average finds the
    // middle: 9.8 and 22.5 put the first wall near 16.1. The loop stops before the pair 28 and 1,
    // because averaging 350 and 9.8 would give about 180 and draw a wall at the top.
    for (size_t i = 0; i + 1 < 28; ++i) {
        const double wall = (angles[i] + angles[i + 1]) / 2;
        p.moveTo(devicePoint(wall, kDeviceInner));
        p.lineTo(devicePoint(wall, kDeviceOuter));
    }
    // The gap: both sides of it walled, the opening between them.
    for (double a : {angles[0] - 7.0, angles[27] + 7.0 - 360.0}) {
        p.moveTo(devicePoint(a, kDeviceInner));
        p.lineTo(devicePoint(a, kDeviceOuter));
    }
    Item i = pathItem(QStringLiteral("QRImage1"), p, 0.6);
    i.color = QColor(150, 170, 200);
    return i;
}

} // namespace

LayoutOutcome ImprimirEtiquetaDispositivo(LabelContext& ctx)
{
    static const QString kLayout = QStringLiteral("Etiqueta Dispositivo");
    // Only a null table is refused here; one without rows goes on and prints a sheet with its tray
    // and captions.
    if (!ctx.input().CDSRecarga)
        return refused(ctx,
                       Lng(QStringLiteral("ERR_ETI_SIN_DATOS"),
                           QStringLiteral("LA ETIQUETA NO SE IMPRIME: FALTAN LOS DATOS DE LA RECARGA"))
                           + QStringLiteral(" (") + kLayout + u')');
    if (const QString no = missingPatientRefusal(ctx, kLayout); !no.isEmpty())
        return refused(ctx, no);
    const LabelSettings& s = ctx.settings();
    const QColor purple(124, 65, 153);
    const double y0 = kDeviceTop;

    Page page;
    page.sizeMm = QSizeF(210, 297);
    page.add(deviceTray());
    for (int n = 1; n <= 28; ++n) {
        const auto& b = kDeviceCells[size_t(n - 1)];
        Item& a = page.add(textItem(QStringLiteral("A") + QString::number(n), QRectF(b[0], y0 + b[1], b[2], b[3]),
                                    QString::number(n), arial(25, true), Qt::AlignCenter));
        // The numbers stay upright all round the ring and do not turn with their compartments.
        a.angle = 0;
    }

    const FontSpec a8 = arial(8);
    // A caption's box ends 0.5 mm before its value begins, and its text is set against that end.
    // For "ID:", starting at 116.4 with the value at 125.9, the box is 9 mm wide. Heights are
    // given within the band, and the captions are decoded as UTF-8 for the sake of "Nº".
    const auto pair = [&](const char* capName, const char* cap, double cx, double vx, double y, const char* name,
                          const QString& value, double vw, Qt::Alignment align = Qt::AlignLeft) {
        label(page, capName, cx, y0 + y, vx - cx - 0.5, 4.5, QString::fromUtf8(cap), a8, Qt::AlignRight);
        label(page, name, vx, y0 + y, vw, 4.5, value, a8, align);
    };
    // Set to the right so that the name ends at 116.0, just before the "ID:" caption at 116.4.
    label(page, "QRFueraPaciente", 75.0, y0 + 83.3, 41.0, 4.5, ctx.patientName(), arial(8, true), Qt::AlignRight);
    // Country 10 identifies the patient by the DNI field; the others print the patient reference.
    const QString codigo = s.Pais == QLatin1String("10") ? ctx.patient("DNI").toString()
                                                         : ctx.patient("refPACIENTE").toString();
    pair("QRLId", "ID:", 116.4, 125.9, 83.3, "QRFueraCodigo", codigo, 25.0);
    pair("QRLBlister", "Nº BLISTER:", 65.9, 83.6, 89.7, "QRFueraBlister", ctx.blisterNumber(), 22.0, Qt::AlignHCenter);
    // Without a preparer's name the preparation date takes its place under the same caption.
    pair("QRLPreparado", "PREPARADO:", 106.1, 125.9, 89.7, "QRFueraPreparado",
         ctx.preparer().isEmpty() ? ctx.preparationDate() : ctx.preparer(), 25.0);
    pair("QRLInicio", "FECHA INICIO:", 61.1, 83.6, 93.9, "QRFueraInicio", ctx.startDate(), 22.0);
    pair("QRLFin", "FECHA FIN:", 109.0, 125.9, 93.9, "QRFueraFin", ctx.endDate(), 25.0);
    pair("QRLFarmacia", "FARMACIA:", 61.1, 83.6, 98.4, "QRFueraFarmacia", s.ofNombre, 33.5);
    pair("QRLTel", "TEL:", 117.7, 126.2, 98.4, "QRFueraTelefono", s.ofTelefono, 25.0);
    label(page, "QRDirFrama", 83.6, y0 + 101.6, 68.5, 4.5, ctx.pharmacyAddress(), a8);
    label(page, "QRLabel8", 57.9, y0 + 105.3, 88.6, 5.0, QStringLiteral("MEDICACION INCLUIDA EN EL BLISTER"), arial(12),
          Qt::AlignHCenter)
        .color = purple;
    label(page, "QRLMedicamento", 57.9, y0 + 109.8, 40, 3.6, QStringLiteral("MEDICAMENTO"), a8).color = purple;
    label(page, "QRLDescripcion", 99.5, y0 + 110.3, 25, 3.6, QStringLiteral("DESCRIPCIÓN"), a8).color = purple;
    label(page, "QRLPosologia", 124.9, y0 + 110.3, 25, 3.6, QStringLiteral("POSOLOGÍA"), a8).color = purple;
    // The box ends at 144.2 within the band and the expiry lines start at 145.8, so there are only
    // 1.6 mm to spare before a taller list would meet them.
    Item& meds = memo(page, "LMedicamentos", 58.5, y0 + 114.0, 91.8, 30.2, courier(7));
    meds.lines = lineasMedicamentosResumen(ctx);

    // The blister's expiry and lot, each on its own line.
    QStringList cadu;
    if (s.iprintCaduBlister == 1) {
        // The expiry counts from the day the load was made: 10 March with 28 days gives 7 April.
        // If that date is not valid, a null date is formatted instead and the caption still
        // prints.
        const QDate d = dbToDate(ctx.load("FechaRealizado"));
        cadu << Lng(QStringLiteral("CAPTION_F_CADUCIDAD"), QStringLiteral("F. CADUCIDAD : ")) + u' '
                + fechaCorta(d.isValid() ? d.addDays(s.nDiascaduBlister) : QDate());
    }
    if (s.iPrintBlisterlote == 1)
        cadu << Lng(QStringLiteral("CAPTION_BLISTER_LOTE"), QStringLiteral("LOTE BLISTER : ")) + u' '
                + ctx.load("BlisterLote").toString();
    // The memo holds two lines, one or none, as each line depends on its own setting being 1.
    Item& caduMemo = memo(page, "QRCadu", 77.8, y0 + 145.8, 55.8, 12.7, arial(8, true));
    caduMemo.lines = cadu;
    caduMemo.align = Qt::AlignHCenter;

    // The photo is upright and the logo wide, so each has its own box. Both end at about 81 within
    // the band, above the patient's name at 83.3.
    const PictureChoice pic = ctx.photoOrLogo();
    picture(page, "QRDelanteLogo", pic.isPhoto() ? 94.7 : 83.6, y0 + (pic.isPhoto() ? 63.5 : 68.5),
            pic.isPhoto() ? 15.6 : 32.8, pic.isPhoto() ? 17.5 : 12.4, pic.image, pic.role);

    const QString aviso = ctx.warningText();
    // The warning is laid over the medication memo, found by its name. The result of find is used
    // without a check, so the memo must already be on the page under exactly this name.
    if (!aviso.isEmpty())
        overlay(page, "LAviso", *page.find(QStringLiteral("LMedicamentos")), aviso, 0);

    // The page is moved away here, so every item has to be added before this call.
    LayoutOutcome out = finish(ctx, std::move(page), kLayout, false);
    // This sheet names no printer: the user picks one.
    out.document.askPrinter = true;
    return out;
}

} // namespace qorv::labels
