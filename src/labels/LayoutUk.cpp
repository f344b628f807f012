// The UK blister labels, 70 x 35 mm: the patient's name, the QR code of the
// blister and its first and last day; the console's own adds the blister
// number and takes everything from its load record and INI file.
#include "base/Language.h"
#include "base/Log.h"
#include "labels/LayoutConsole.h"
#include "labels/LayoutSupport.h"

namespace qorv::labels {

using namespace detail;

namespace {

constexpr double kUkWidth = 70.0;
constexpr double kUkHeight = 35.0;
constexpr double kUkTitleTop = 2.4; // below the empty page header band
// The name's box, and the QR code starting under it rather than 1.4 mm into
// it, where it covered the foot of a name set in full size.
constexpr double kUkNameTop = 0.3, kUkNameHeight = 4.0;
constexpr double kUkQrTop = kUkNameTop + kUkNameHeight + 0.1;

} // namespace

LayoutOutcome ImprimirEtiquetasUK(LabelContext& ctx)
{
    static const QString kLayout = QStringLiteral("Dosarion-UK");
    if (const QString no = missingPatientRefusal(ctx, kLayout); !no.isEmpty())
        return refused(ctx, no);
    const double t = kUkTitleTop;
    Page page;
    page.sizeMm = QSizeF(kUkWidth, kUkHeight);
    const bool real = !ctx.input().sample();
    label(page, "QRFueraPaciente", 4.2, kUkNameTop + t, 65.1, kUkNameHeight,
          real ? ctx.patientName() : QStringLiteral("NOMBRE PACIENTE"), arial(9, true), Qt::AlignHCenter);
    label(page, "QRLabelInicio", 31.0, 14.0 + t, 17.0, 4.5,
          formCaption("QREtiquetasForm_UK_Pharmacy", "QRLabelInicio", "F. Inicio : "), arial(10));
    label(page, "QRFueraInicio", 48.2, 14.0 + t, 20.9, 4.5, real ? ctx.startDate() : QStringLiteral("01/01/2000"),
          arial(8, true));
    label(page, "QRLabelFin", 31.0, 18.8 + t, 17.0, 4.5,
          formCaption("QREtiquetasForm_UK_Pharmacy", "QRLabelFin", "F. Fin"), arial(10));
    label(page, "QRFueraFin", 48.2, 18.3 + t, 20.9, 4.5, real ? ctx.endDate() : QStringLiteral("07/01/2000"),
          arial(8, true));
    // The QR code prints whatever iPrintQR says.
    if (real)
        if (auto qr = ctx.qrCode())
            page.add(codeItem(QStringLiteral("QR_QR"), QRectF(3.7, kUkQrTop + t, 27.0, 27.3), std::move(qr)));
    return finish(ctx, std::move(page), kLayout);
}

Document EtiquetaUKPharmacyDosarion(const ConsoleLabelRecord* record, bool withTables,
                                    const ConsoleLabelSettings& settings, QStringList* notes)
{
    const double t = kUkTitleTop;
    Document doc;
    doc.title = QStringLiteral("Etiquetas ");
    Page page;
    page.sizeMm = QSizeF(kUkWidth, kUkHeight);
    const bool real = record && withTables;
    const auto sample = [](const char* s) { return QString::fromLatin1(s).remove(u'-'); };
    page.add(textItem(QStringLiteral("QRFueraPaciente"), QRectF(4.2, kUkNameTop + t, 65.1, kUkNameHeight),
                      real ? record->Nombre : sample("NOMBRE-PACIENTE"), detail::arial(9, true), Qt::AlignHCenter));
    page.add(textItem(QStringLiteral("QRFueraBlister"), QRectF(31.2, 5.8 + t, 28.3, 4.5),
                      real ? record->NumBlister : QString(), detail::arial(10, true)));
    page.add(textItem(QStringLiteral("QRLabelInicio"), QRectF(31.0, 14.3 + t, 17.0, 4.5),
                      consoleCaption("QREtiquetasForm_UK_Pharmacy_Dosarion", "QRLabelInicio", "F. Inicio : "),
                      detail::arial(10)));
    page.add(textItem(QStringLiteral("QRFueraInicio"), QRectF(48.2, 14.3 + t, 20.9, 4.5),
                      real ? record->Finicio : sample("01-01-2000"), detail::arial(10, true)));
    page.add(textItem(QStringLiteral("QRLabelFin"), QRectF(31.0, 19.3 + t, 17.0, 4.5),
                      consoleCaption("QREtiquetasForm_UK_Pharmacy_Dosarion", "QRLabelFin", "F. Fin"),
                      detail::arial(10)));
    page.add(textItem(QStringLiteral("QRFueraFin"), QRectF(48.2, 19.3 + t, 20.9, 4.5),
                      real ? record->FFin : sample("07-01-2000"), detail::arial(10, true)));
    if (real) {
        const CodeResult qr = encodeQr(record->QR);
        if (qr.symbol)
            page.add(codeItem(QStringLiteral("QR_QR"), QRectF(3.7, kUkQrTop + t, 27.0, 27.3), qr.symbol));
        else if (notes)
            *notes << QStringLiteral("QR: ") + qr.error;
    }
    for (Item& it : page.items)
        fitToBox(it);
    page.offset(settings.dx, settings.dy);
    doc.pages.push_back(std::move(page));
    return doc;
}

bool ImprimirEtiquetasUKPharmacyDosarion(LabelOutput& output, const ConsoleLabelRecord* record,
                                         const QList<ConsoleLabelLine>* blister, const QList<ConsoleLabelLine>* others,
                                         QString* error)
{
    const ConsoleLabelSettings settings = ConsoleLabelSettings::fromIni();
    QStringList notes;
    const Document doc = EtiquetaUKPharmacyDosarion(record, blister || others, settings, &notes);
    for (const QString& n : notes)
        LogWrite(QStringLiteral(": LABEL: ") + n);
    if (!notes.isEmpty()) {
        // A blister label without its code is not printed as if it had one.
        if (error)
            *error = QStringLiteral("UK label: ") + notes.join(QStringLiteral("; "));
        return false;
    }
    return output.print(doc, settings.printer, false, error);
}

} // namespace qorv::labels
