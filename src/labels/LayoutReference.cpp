// "Dosarion-m.000": the reference label. One A5 sheet in landscape folded
// round the blister: the left half is the outside (patient, dates, pharmacy,
// the medication outside the blister, the QR code), the right half the
// inside (the blister's medication, the doctor, the EAN-8) with the lot
// strip at the bottom right.
#include "base/Language.h"
#include "labels/LabelText.h"
#include "labels/LayoutSupport.h"

namespace qorv::labels {

using namespace detail;

// Builds the page in two passes. The first places each field under a name with its sample text;
// the second, for a real print only, looks the same items up by name and overwrites them. The
// results of find are used without a test, so renaming a field in the design means renaming it in
// the second pass too. Order matters in that pass: the load's fields go in before the doctor's
// fallback reads them back, and the lot strip is blanked last.
LayoutOutcome ImprimirEtiquetas(LabelContext& ctx)
{
    const LabelSettings& s = ctx.settings();
    Page page;
    page.sizeMm = QSizeF(kA5Width, kA5Height);
    // The list memos need a fixed-pitch type: their lines are built by padding columns to a number
    // of characters, which a proportional font would not line up.
    const FontSpec m5 = courier(5);

    // The design: every field at its place with its sample text.
    Item& fueraLogo = picture(page, "QRFueraLogo", 50.8, 27.5, 15.6, 17.5, productLogo(), PictureRole::ProductLogo);
    Q_UNUSED(fueraLogo);
    label(page, "QRFueraPaciente", 35.5, 45.2, 36.2, 4.5,
          sampleCaption("QREtiquetasForm", "QRFueraPaciente", "B-000001"), arial(8, true));
    label(page, "QRFueraCodigo", 75.7, 45.2, 21.4, 4.5, sampleCaption("QREtiquetasForm", "QRFueraCodigo", "B-000001"));
    label(page, "QRFueraBlister", 33.3, 51.6, 20.6, 4.5, sampleCaption("QREtiquetasForm", "QRFueraBlister", "B-000001"),
          arial(8), Qt::AlignHCenter);
    label(page, "QRFueraPreparado", 75.7, 51.6, 20.9, 4.5,
          sampleCaption("QREtiquetasForm", "QRFueraPreparado", "B-000001"));
    label(page, "QRFueraInicio", 33.3, 57.4, 20.9, 4.5, sampleCaption("QREtiquetasForm", "QRFueraInicio", "B-000001"));
    label(page, "QRFueraFin", 75.7, 57.4, 20.9, 4.5, sampleCaption("QREtiquetasForm", "QRFueraFin", "B-000001"));
    label(page, "QRFueraFarmacia", 29.1, 63.0, 40.2, 4.5,
          sampleCaption("QREtiquetasForm", "QRFueraFarmacia", "B-000001"));
    label(page, "QRFueraTelefono", 75.9, 63.0, 15.6, 4.5,
          sampleCaption("QREtiquetasForm", "QRFueraTelefono", "B-000001"));
    label(page, "QRDirFrama", 28.8, 65.6, 68.5, 4.5, QString());
    label(page, "QRCadu", 14.6, 72.0, 87.3, 4.5, QString(), arial(8, true), Qt::AlignHCenter);
    memo(page, "Lotros", 13.8, 79.1, 88.1, 25.1, m5);
    label(page, "QRPacienteAtras", 118.5, 46.8, 68.0, 4.5, QString(), arial(8, true), Qt::AlignHCenter);
    memo(page, "Lmedicamentos", 115.9, 54.0, 77.0, 36.2, m5);
    Item& medico = label(page, "QRLMEDICO", 119.9, 97.6, 21.4, 4.0,
                         formCaption("QREtiquetasForm", "QRLMEDICO", "MÉDICO:"), arial(7), Qt::AlignRight);
    medico.color = Qt::gray;
    label(page, "QRTACHAR", 122.8, 100.0, 18.5, 4.5, QString(18, u'-'), arial(8), Qt::AlignRight);
    label(page, "QRDentroFarmacia", 142.3, 100.5, 40.2, 4.5,
          sampleCaption("QREtiquetasForm", "QRDentroFarmacia", "B-000001"));
    label(page, "QRDentroTelefono", 142.3, 105.3, 15.6, 4.5,
          sampleCaption("QREtiquetasForm", "QRDentroTelefono", "B-000001"));
    // The second patient and blister fields head the lot strip. Their sample captions are looked
    // up under the names of the first pair, so both places show the same sample.
    label(page, "QRFueraPaciente2", 82.0, 115.6, 49.5, 4.2,
          sampleCaption("QREtiquetasForm", "QRFueraPaciente", "B-000001"), arial(9, true));
    label(page, "QRFueraBlister2", 133.1, 115.9, 28.0, 4.0,
          sampleCaption("QREtiquetasForm", "QRFueraBlister", "B-000001"), arial(8), Qt::AlignHCenter);
    memo(page, "LCaducidad", 82.5, 119.9, 120.9, 27.3, m5);

    // A sample ends here with the captions and product logo of the design; its memos stay empty
    // and no patient, load or setting is applied to it.
    if (ctx.input().sample())
        return finish(ctx, std::move(page), QStringLiteral("Dosarion-m.000"));

    // Patient.
    if (ctx.patientFound()) {
        setText(page, "QRFueraPaciente", ctx.patientName());
        setText(page, "QRFueraCodigo", ctx.patient("refPACIENTE").toString());
        setText(page, "QRDentroFarmacia", ctx.patient("MedicoNombre").toString());
        setText(page, "QRDentroTelefono", ctx.patient("MedicoTelefono").toString());
    }
    Item* atras = page.find(QStringLiteral("QRPacienteAtras"));
    // The patient's name on the back is opt-in: the field is emptied first and gets text and a
    // visible colour only when IPrintNetra is 1.
    atras->text.clear();
    atras->color = Qt::white;
    if (s.IPrintNetra == 1) {
        atras->color = Qt::black;
        atras->text = ctx.patientName();
    }

    // Load, preparer, blister line, dates and pharmacy.
    setLoadFields(page, ctx, s.Pais == QLatin1String("1") || s.iPrintDir == 1);

    // Photo or logo, placed by IPosLogoEti.
    const PictureChoice pic = ctx.photoOrLogo();
    Item* logo = page.find(QStringLiteral("QRFueraLogo"));
    logo->image = pic.image;
    logo->role = pic.role;
    // A photo is upright (15.6 x 17.5 mm) and a logo wide, so each has its own box. With 0 the
    // photo spans 27.5 to 45.0 mm, just above the patient's name at 45.2; with 1 it moves down to
    // 103.7. Another value keeps the box given in the design, for a logo too.
    if (s.IPosLogoEti == 0)
        logo->box = pic.isPhoto() ? QRectF(50.8, 27.5, 15.6, 17.5) : QRectF(42.6, 30.2, 32.8, 12.4);
    else if (s.IPosLogoEti == 1)
        logo->box = pic.isPhoto() ? QRectF(47.6, 103.7, 15.6, 17.5) : QRectF(44.4, 105.8, 23.8, 12.4);

    // No doctor: the inside shows the pharmacy.
    if (textOf(page, "QRDentroFarmacia").isEmpty()) {
        // Copies what is already on the page, so the pharmacy's fields must have been filled
        // before this point. The doctor's caption and the dashes under it go, since the name
        // beside them is no longer a doctor's.
        setText(page, "QRDentroFarmacia", textOf(page, "QRFueraFarmacia"));
        setText(page, "QRDentroTelefono", textOf(page, "QRFueraTelefono"));
        setText(page, "QRLMEDICO", QString());
        setText(page, "QRTACHAR", QString());
    }

    // Medication outside the blister.
    QStringList otros;
    // Without this table the list stays empty and the memo prints nothing.
    if (const MemTable* t = ctx.input().CDSOtros) {
        for (int r = 0; r < t->rowCount(); ++r) {
            const QString id = str(*t, r, "idmedicamento");
            QString nombre = str(*t, r, "medicamento");
            if (s.iprintCNlabel == 0)
                nombre = QuitarCodigo(nombre, id);
            const QString desc = str(*t, r, "descripcion");
            const QString pos = str(*t, r, "posologia").leftJustified(30);
            // A treatment that ends within the load opens its line with the end mark and date. To
            // make room, the separators shrink to one space and the name loses its code whatever
            // iprintCNlabel says.
            const QString fin = str(*t, r, "TTRATA_FIN");
            // Every column whole, what it cannot hold under it.
            if (ctx.endsWithinLoad(fin))
                otros << fixedColumns({{ctx.endMark() + fin, 0, QStringLiteral(" ")},
                                       {QuitarCodigo(nombre, id), 28, QStringLiteral(" ")},
                                       {desc, 19, QStringLiteral(" ")},
                                       {pos, 30, {}}});
            else
                otros << fixedColumns(
                    {{nombre, 28, QStringLiteral("   ")}, {desc, 19, QStringLiteral("    ")}, {pos, 30, {}}});
        }
    }
    page.find(QStringLiteral("Lotros"))->lines = otros;

    // The blister's medication, one line per medication.
    QStringList meds;
    QStringList printed;
    if (const MemTable* t = ctx.input().CDSRecarga) {
        for (int r = 0; r < t->rowCount(); ++r) {
            const QString id = str(*t, r, "idmedicamento");
            // The first row of a medication decides its line; later rows with the same id are
            // skipped, their posology included. Ids 12, 12, 15 give two lines.
            if (ListaContieneTexto(printed, id))
                continue;
            printed << id;
            QString nombre = QuitarPrefijosPorcion(str(*t, r, "medicamento"));
            if (s.iprintCNlabel == 0)
                nombre = QuitarCodigo(nombre, id);
            // The fraction is formatted before padding, so the 19 characters count the text as
            // printed. Padding does not cut a longer posology.
            const QString pos = FormatearFraccion(str(*t, r, "posologia")).leftJustified(19);
            meds << fixedColumns({{nombre, 28, QStringLiteral("   ")},
                                  {str(*t, r, "descripcion"), 19, QStringLiteral("  ")},
                                  {pos, 19, {}}});
        }
    }
    page.find(QStringLiteral("Lmedicamentos"))->lines = meds;

    // Lots and expiry dates.
    QStringList lots;
    if (const MemTable* t = ctx.input().cdsInventario; t) {
        for (int r = 0; r < t->rowCount(); ++r) {
            // Rows are filtered but not merged by id here: a medication with two listed lots gets
            // two lines.
            if (!ctx.lotListed(*t, r))
                continue;
            const QString id = str(*t, r, "idmedicamento");
            QString nombre = QuitarPrefijosPorcion(str(*t, r, "medicamento"));
            if (s.iprintCNlabel == 0)
                nombre = QuitarCodigo(nombre, id);
            QString lote = str(*t, r, "lote");
            const QString serie = str(*t, r, "nserie");
            // The serial number shares the lot's 35-character column: lot A12 with serial 77
            // becomes "A12 (77)". It is joined before sinArrobas runs, so that call handles both
            // parts.
            if (!serie.isEmpty())
                lote += QStringLiteral(" (") + serie + u')';
            lots << fixedColumns({{nombre, 50, QString(10, u' ')},
                                  {sinArrobas(lote), 35, QStringLiteral(" ")},
                                  {sinArrobas(str(*t, r, "caducidad")), 15, {}}});
        }
    }
    page.find(QStringLiteral("LCaducidad"))->lines = lots;

    // Warnings over the lists; codes.
    const QString aviso = ctx.warningText();
    if (!aviso.isEmpty()) {
        // Each warning takes its place from the memo passed in, so moving a memo in the design
        // moves its warning as well.
        overlay(page, "LAviso", *page.find(QStringLiteral("Lmedicamentos")), aviso, 0);
        overlay(page, "Laviso2", *page.find(QStringLiteral("Lotros")), aviso, 0);
    }
    // The first box is for the QR code on the outside half, the second for the barcode on the
    // inside half, at the top right.
    placeCodes(page, ctx, QRectF(46.8, 100.5, 21.7, 23.8), "QR_QR", QRectF(172.8, 6.9, 24.3, 20.9),
               "QRDentroCodigoBarras");

    // Switching the strip off empties its list and both heading fields. This has to follow the
    // steps that fill them, or their text would come back.
    if (s.iprintLotecadu == 0) {
        page.find(QStringLiteral("LCaducidad"))->lines.clear();
        setText(page, "QRFueraPaciente2", QString());
        setText(page, "QRFueraBlister2", QString());
    }
    return finish(ctx, std::move(page), QStringLiteral("Dosarion-m.000"));
}

} // namespace qorv::labels
