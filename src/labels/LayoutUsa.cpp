// Country "9": the U.S. prescription label (A5 landscape) with pharmacy,
// pharmacist and registration, patient, dates, the medication in line
// pairs with their prescription references and the regulatory notice; and
// the card list (A4), one card a page, a row pair per medication.
#include "base/Language.h"
#include "base/db/Database.h"
#include "labels/Banded.h"
#include "labels/LabelText.h"
#include "labels/LayoutSupport.h"
#include "labels/PrintHooks.h"

#include <QPainter>

#include <algorithm>

namespace qorv::labels {

using namespace detail;

namespace {

// A neutral head and shoulders where the patient has no photo.
QImage usSilhouette()
{
    // Built on the first call and kept, so later calls hand out the same picture without painting
    // again. The shoulders' box runs from y 74 to 144, past the image height of 130, so the edge
    // cuts off its foot and leaves a bust.
    static const QImage img = [] {
        QImage i(160, 130, QImage::Format_ARGB32);
        i.fill(Qt::white);
        QPainter p(&i);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(170, 170, 170));
        p.drawEllipse(QRectF(55, 12, 50, 56));
        p.drawRoundedRect(QRectF(25, 74, 110, 70), 40, 40);
        return i;
    }();
    return img;
}

// One printed medication entry. Both prints take their rows from here, so a field added for one of
// them has to be filled in usEntries for the other as well.
struct UsEntry {
    QString id, nombre, indicaciones, receta, medico, lote, caducidad, descripcion;
};

// One entry per medication and posology line, each with its own line.
std::vector<UsEntry> usEntries(const LabelContext& ctx)
{
    // The entries keep the order of the recharge table; a print that wants another order sorts
    // them itself, as the card list does. Without a table the list is empty and the page prints
    // with no medication.
    std::vector<UsEntry> out;
    const MemTable* t = ctx.input().CDSRecarga;
    if (!t)
        return out;
    // Keys already printed, each the medication id, a hyphen and one directions line. The same
    // medication comes back for each different line of directions, but a key that
    // ListaContieneTexto finds here is skipped, so the lot, expiry and prescription reference of
    // the first row are the ones that stay.
    QStringList printed;
    for (int r = 0; r < t->rowCount(); ++r) {
        const QString id = str(*t, r, "idmedicamento");
        // Split before the directions are cut into lines: only the first part goes to
        // posologyLines, and the prescription and doctor are repeated on every entry made from
        // this row.
        const PosologiaUSA partes = partesPosologiaUSA(str(*t, r, "posologia"));
        for (const QString& linea : posologyLines(partes.indicaciones)) {
            const QString key = id + u'-' + linea;
            if (ListaContieneTexto(printed, key))
                continue;
            printed << key;
            QString nombre = str(*t, r, "medicamento");
            // Takes the fraction mark out wherever it stands in the name, together with its blank:
            // "(1/2) NAME" becomes "NAME". The key above uses the id, so this does not affect
            // which entries count as repeated.
            for (const char* p : {"(1/2) ", "(1/4) ", "(1/3) ", "(1/8) ", "(2/3) "})
                nombre.replace(QLatin1String(p), QString(), Qt::CaseInsensitive);
            // The values go in by position and are all strings, so this order must follow the
            // fields of UsEntry; the compiler would not notice two of them swapped.
            out.push_back({id, nombre, linea, partes.receta, partes.medico, str(*t, r, "lote"), str(*t, r, "caducidad"),
                           str(*t, r, "descripcion")});
        }
    }
    return out;
}

QStringList pharmacyLines(const LabelSettings& s)
{
    // Always three lines, shared by the label and the card header. The RPH and DEA# marks stand
    // even where the settings behind them are empty.
    return {s.ofDireccion, s.ofTelefono, QStringLiteral("RPH: ") + s.ofTitular + QStringLiteral(" DEA# ") + s.ofCF};
}

// The date the blister must not be used after: prepared plus its days.
QString doNotUseBeyond(const LabelContext& ctx)
{
    // Prepared on 1 March with nDiascaduBlister at 30, this gives 31 March. The label uses it
    // twice, in the QRCadu line and under "Do Not Use Beyond", and the card header once, so the
    // dates agree.
    return fechaCorta(dbToDate(ctx.load("FechaRealizado")).addDays(ctx.settings().nDiascaduBlister));
}

QImage patientPhotoOrSilhouette(LabelContext& ctx)
{
    // The context may answer with something other than a photo; only a real photo is accepted, and
    // the silhouette takes the place of anything else.
    const PictureChoice pic = ctx.photoOrLogo();
    return pic.isPhoto() ? pic.image : usSilhouette();
}

} // namespace

// Cuts the posology text at "ç" into directions, prescription and doctor, in that order. "AçBçC"
// gives A, B and C; a text without the mark is all directions and leaves the other two empty, and
// a fourth part is ignored.
PosologiaUSA partesPosologiaUSA(const QString& posologia)
{
    const QChar c(0x00E7); // "ç"
    PosologiaUSA p;
    p.indicaciones = posologia.section(c, 0, 0);
    p.receta = posologia.section(c, 1, 1);
    p.medico = posologia.section(c, 2, 2);
    return p;
}

// Places each item at a fixed position in millimetres on a single A5 page and hands it to finish.
// A sample keeps the captions, pharmacy and notices but has no medication, warning or codes. A
// missing patient is refused before the settings are touched.
LayoutOutcome ImprimirEtiquetasUSA(LabelContext& ctx)
{
    static const QString kLayout = QStringLiteral("USA");
    if (const QString no = missingPatientRefusal(ctx, kLayout); !no.isEmpty())
        return refused(ctx, no);
    // No medication code prints in this country: in this print's copy only.
    ctx.settings().iprintCNlabel = 0;
    const LabelSettings& s = ctx.settings();
    const bool real = !ctx.input().sample();
    Page page;
    page.sizeMm = QSizeF(kA5Width, kA5Height);

    // Only the value 1 shows the date. The item is on the page in either case: switched off, or in
    // a sample, it is coloured white instead of being left out.
    bool caduVisible = s.iprintCaduBlister == 1;
    Item& cadu = label(page, "QRCadu", 2.6, 21.7, 49.5, 4.5,
                       Lng(QStringLiteral("CAPTION_F_CADUCIDAD"), QStringLiteral("F. CADUCIDAD : ")) + u' '
                           + doNotUseBeyond(ctx),
                       arial(8, true), Qt::AlignHCenter);
    cadu.color = caduVisible && real ? Qt::black : Qt::white;
    label(page, "QRFueraFarmacia", 28.8, 34.4, 57.9, 5.0, s.ofNombre, arial(11, true), Qt::AlignHCenter);
    Item& dir = memo(page, "QRDirFarma", 13.8, 38.6, 91.8, 15.3, arial(9));
    dir.align = Qt::AlignHCenter;
    dir.lines = pharmacyLines(s);
    page.add(shapeItem(QStringLiteral("QRLinea"), QRectF(12.7, 53.2, 88.9, 0), ShapeKind::HorizontalLine));
    picture(page, "QRImagepaciente", 12.7, 54.5, 19.8, 16.1, real ? patientPhotoOrSilhouette(ctx) : usSilhouette(),
            PictureRole::Photo)
        .stretch = false;
    label(page, "QRFueraPaciente", 34.9, 54.2, 66.4, 4.5, real ? ctx.patientName() : QString(), arial(9, true));
    memo(page, "QRDirPaciente", 35.2, 59.3, 65.4, 12.2, arial(10)).lines = QStringList{
        real ? ctx.patient("Direccion").toString() : QString()};
    label(page, "QRLabelDispensed", 13.8, 72.2, 16, 3.6,
          formCaption("QREtiquetasForm_USA", "QRLabelDispensed", "Dispensed"), arial(8), Qt::AlignHCenter);
    label(page, "QRLabelStartEnd", 31.0, 72.2, 32, 3.6,
          formCaption("QREtiquetasForm_USA", "QRLabelStartEnd", "Start - End Date"), arial(8), Qt::AlignHCenter);
    label(page, "QRLabelBeyond", 63.8, 72.2, 25, 3.6,
          formCaption("QREtiquetasForm_USA", "QRLabelBeyond", "Do Not Use Beyond"), arial(8), Qt::AlignHCenter);
    // In a sample the values from here to the blister number stay blank under their captions,
    // where the UK label fills in example dates.
    label(page, "QRFueraPreparado", 13.5, 75.9, 16.5, 3.6, real ? ctx.preparationDate() : QString(), arial(8),
          Qt::AlignHCenter);
    label(page, "QRFueraInicio", 30.2, 75.9, 17.5, 3.6, real ? ctx.startDate() : QString(), arial(8), Qt::AlignHCenter);
    label(page, "QRFueraFin", 48.2, 75.9, 17.5, 3.6, real ? ctx.endDate() : QString(), arial(8), Qt::AlignHCenter);
    label(page, "QRBeyond", 68.0, 75.9, 16.1, 3.6, real ? doNotUseBeyond(ctx) : QString(), arial(8), Qt::AlignHCenter);
    label(page, "QRLabelId", 86.5, 75.9, 6.0, 3.6, formCaption("QREtiquetasForm_USA", "QRLabelId", "ID#"), arial(8));
    label(page, "QRFueraBlister", 92.6, 75.9, 16.0, 3.6, real ? ctx.blisterNumber() : QString(), arial(8));
    Item& notice = memo(page, "LOtros", 13.8, 81.0, 88.1, 23.3, arial(7));
    notice.lines = usWarningLines().mid(1);
    notice.color = Qt::red;
    notice.align = Qt::AlignHCenter;
    // Courier, because fixedColumns lines up its columns by counting characters. The memo is
    // filled further down, after another item has joined the page, so this reference, like that of
    // the notice, must stay valid while the page grows.
    Item& meds = memo(page, "LMedicamentos", 129.1, 38.1, 64.6, 64.0, courier(5));
    Item& lusa = memo(page, "LUSA", 121.7, 103.7, 67.5, 6.3, arial(8));
    lusa.lines = {QStringLiteral("REFER TO MEDICAL RECORDS"), QStringLiteral("FOR COMPLETE DIRECTIONS")};
    lusa.color = Qt::red;
    lusa.align = Qt::AlignHCenter;

    if (real) {
        for (const UsEntry& e : usEntries(ctx)) {
            // Name, lot, expiry, directions and the prescription reference
            // print whole: what a column cannot hold goes on under it.
            meds.lines << fixedColumns(
                {{QuitarCodigo(e.nombre, e.id).trimmed().toUpper(), 35, QStringLiteral(" Rx# ")}, {e.receta, 0, {}}});
            // The second row of the pair: 6 characters of "  Lot ", 15 of lot, 7 of "Expire ", 10
            // of expiry, a blank and 20 of directions, 59 in all. leftJustified pads short
            // directions to 20 and does not cut longer ones.
            meds.lines << fixedColumns({{QStringLiteral("  Lot "), 0, {}},
                                        {e.lote, 15, QStringLiteral("Expire ")},
                                        {sinArrobas(e.caducidad), 10, QStringLiteral(" ")},
                                        {FormatearFraccion(e.indicaciones).leftJustified(20), 20, {}}});
        }
        // The same warning goes over both the medication and the red notice; an empty one adds
        // nothing.
        const QString aviso = ctx.warningText();
        if (!aviso.isEmpty()) {
            overlay(page, "LAviso", meds, aviso, 18);
            overlay(page, "Laviso2", notice, aviso, 18);
        }
        // Both codes print whatever iPrintQR says.
        QString refusal;
        // Three outcomes: the code, or in the same box the reason it was refused, or nothing when
        // no reason came back. Only the text after the last colon is shown, to fit the narrow box;
        // a reason without a colon shows whole. The label prints in each case.
        if (auto ean = ctx.ean8(&refusal))
            page.add(codeItem(QStringLiteral("QRDentroCodigoBarras"), QRectF(172.8, 10.3, 18.0, 20.9), std::move(ean)));
        else if (!refusal.isEmpty())
            page.add(memoItem(QStringLiteral("QRDentroCodigoBarras"), QRectF(172.8, 10.3, 18.0, 20.9),
                              {QStringLiteral("SIN EAN-8:"), refusal.section(u':', -1).trimmed()}, arial(5, true)))
                .color = Qt::red;
        // Without a QR code its place stays empty and no reason is printed.
        if (auto qr = ctx.qrCode())
            page.add(codeItem(QStringLiteral("QR_QR"), QRectF(47.6, 103.2, 19.1, 21.2), std::move(qr)));
    }
    return finish(ctx, std::move(page), kLayout);
}

LayoutOutcome ImprimirListadoUSA(LabelContext& ctx, bool preview)
{
    static const QString kLayout = QStringLiteral("USA Cards");
    if (const QString no = missingPatientRefusal(ctx, kLayout); !no.isEmpty())
        return refused(ctx, no);
    const LabelSettings& s = ctx.settings();
    const bool real = !ctx.input().sample();
    // A sample has no rows, so its card shows only the frame around them.
    std::vector<UsEntry> rows = real ? usEntries(ctx) : std::vector<UsEntry>();
    // Compares the same 100 characters that the card prints, ignoring case. The sort must be
    // stable: a medication with several lines of directions has one entry for each under the same
    // name, and they have to stay in their posology order.
    std::stable_sort(rows.begin(), rows.end(), [](const UsEntry& a, const UsEntry& b) {
        return a.nombre.left(100).compare(b.nombre.left(100), Qt::CaseInsensitive) < 0;
    });
    // Photo and QR code are fetched once here, since the header that shows them is filled again
    // for each card.
    const QImage photo = real ? patientPhotoOrSilhouette(ctx) : usSilhouette();
    std::shared_ptr<const CodeSymbol> qr = real ? ctx.qrCode() : nullptr;
    // What is left of the A4 width after the horizontal offset. Items on the right move in with
    // it: at an offset of 12 the width is 198, so the logo starts at 152 instead of 156.1 and ends
    // at 197.8.
    const double width = 210.0 - s.etiquetas_dx;

    BandedReport b = offsetA4Report(ctx, int(rows.size()));
    const FontSpec a10 = arial(10);
    b.pageHeader.heightMm = 65.4;
    // This and the other fill functions capture the locals by reference, so they must all run
    // before this function returns, and rows must not change once the report is set up.
    b.pageHeader.fill = [&](BandItems& out, const BandInfo& info) {
        out.push_back(
            shapeItem(QStringLiteral("QRShapeCabecera"), QRectF(0, 0, width, 65.4), ShapeKind::Rectangle, 0.2));
        Item logo = pictureItem(QStringLiteral("QRLogo"), QRectF(std::min(156.1, width - 46.0), 2.9, 45.8, 21.4),
                                productLogo(), PictureRole::ProductLogo);
        logo.stretch = false;
        out.push_back(logo);
        out.push_back(
            textItem(QStringLiteral("QRFueraFarmacia"), QRectF(10.1, 4.2, 120, 5.0), s.ofNombre, arial(12, true)));
        out.push_back(memoItem(QStringLiteral("QRDirFarma"), QRectF(10.1, 9.6, 120, 15.3), pharmacyLines(s), arial(9)));
        out.push_back(
            shapeItem(QStringLiteral("QRLinea"), QRectF(4.2, 25.7, width - 4.2, 0), ShapeKind::HorizontalLine));
        Item ph = pictureItem(QStringLiteral("QRImagepaciente"), QRectF(6.6, 31.5, 22.2, 20.4), photo,
                              PictureRole::Photo);
        ph.stretch = false;
        out.push_back(ph);
        out.push_back(textItem(QStringLiteral("QRFueraPaciente"), QRectF(30.4, 31.5, 120, 4.5),
                               real ? ctx.patientName() : QString(), arial(10, true)));
        out.push_back(memoItem(QStringLiteral("QRDirPaciente"), QRectF(30.4, 37.6, 120, 12.0),
                               {real ? ctx.patient("Direccion").toString() : QString()}, a10));
        if (qr)
            out.push_back(
                codeItem(QStringLiteral("QR_QR"), QRectF(std::min(174.6, width - 30.0), 28.6, 29.9, 32.0), qr));
        out.push_back(textItem(QStringLiteral("QRLabelDispensed"), QRectF(4.8, 56.1, 30, 4.0),
                               formCaption("QREtiquetasForm_Listado_USA", "QRLabelDispensed", "Dispensed"), a10));
        out.push_back(textItem(QStringLiteral("QRLabelStartEnd"), QRectF(38.6, 56.1, 45, 4.0),
                               formCaption("QREtiquetasForm_Listado_USA", "QRLabelStartEnd", "Start - End Date"), a10));
        out.push_back(textItem(QStringLiteral("QRLabelBeyond"), QRectF(90.5, 56.1, 40, 4.0),
                               formCaption("QREtiquetasForm_Listado_USA", "QRLabelBeyond", "Do not Use Beyond"), a10));
        // The preparer, when there is one, takes the place of the preparation date under
        // "Dispensed"; the A5 label prints the date there.
        QString prepared = real ? ctx.preparationDate() : QString();
        if (real && !ctx.preparer().isEmpty())
            prepared = ctx.preparer();
        out.push_back(textItem(QStringLiteral("QRFueraPreparado"), QRectF(4.0, 60.1, 33, 4.0), prepared, a10));
        out.push_back(textItem(QStringLiteral("QRFueraInicio"), QRectF(38.6, 60.1, 20, 4.0),
                               real ? ctx.startDate() : QString(), a10));
        out.push_back(textItem(QStringLiteral("QRLabelGuion"), QRectF(58.7, 60.1, 5, 4.0), QStringLiteral("--"), a10));
        out.push_back(
            textItem(QStringLiteral("QRFueraFin"), QRectF(64.8, 60.3, 22, 4.0), real ? ctx.endDate() : QString(), a10));
        out.push_back(textItem(QStringLiteral("QRBeyond"), QRectF(89.7, 60.3, 25, 4.0),
                               real ? doNotUseBeyond(ctx) : QString(), a10));
        out.push_back(textItem(QStringLiteral("QRLabelId"), QRectF(140.8, 60.1, 15, 4.0),
                               formCaption("QREtiquetasForm_Listado_USA", "QRLabelId", "ID# : "), a10, Qt::AlignRight));
        out.push_back(textItem(QStringLiteral("QRFueraBlister"), QRectF(156.1, 60.1, 30, 4.0),
                               real ? ctx.blisterNumber() : QString(), a10));
        out.push_back(textItem(QStringLiteral("cPaginasC"), QRectF(std::min(186.8, width - 22.0), 60.1, 22, 4.5),
                               QStringLiteral("Card %1 of %2").arg(info.page).arg(info.pageCount), arial(11)));
    };
    // One key for all rows makes the whole list a single group, whose header serves to carry the
    // red notice above the medication.
    b.groupKey = [](int) { return QStringLiteral("1"); };
    b.groupHeader.heightMm = 7.1;
    b.groupHeader.fill = [&](BandItems& out, const BandInfo&) {
        Item t = textItem(QStringLiteral("QRLabelRefer"), QRectF(0, 1.5, width, 4.5),
                          formCaption("QREtiquetasForm_Listado_USA", "QRLabelRefer",
                                      "REFER TO MEDICAL RECORDS FOR COMPLETE DIRECTIONS "),
                          a10, Qt::AlignHCenter);
        t.color = Qt::red;
        out.push_back(t);
    };
    b.detail.heightMm = 10.6;
    // The directions print whole: longer than their column they go on
    // under it, the card's row growing to their lines.
    const auto indicaciones = [&](const UsEntry& e) {
        // The width must match the 43.9 mm of the Posologia box below. The row height and the
        // drawing both use this wrapping, so they count the same lines.
        return wrapParagraphs(FormatearFraccion(e.indicaciones), a10, 43.9);
    };
    b.detailHeight = [&](int row) {
        // Empty directions still count as one line. With lines of 4 mm, one line needs 9.3 mm and
        // the row keeps its 10.6; three lines need 17.3 mm and the row grows to that.
        const qsizetype lines = std::max<qsizetype>(1, indicaciones(rows[size_t(row)]).size());
        return std::max(b.detail.heightMm, 5.0 + lines * memoLineHeightMm(a10) + 0.3);
    };
    b.detail.fill = [&](BandItems& out, const BandInfo& info) {
        const UsEntry& e = rows[size_t(info.row)];
        // An id that is not a number is looked up as 0. A null picture leaves the space at the
        // left empty and the texts stay where they are.
        const QImage pill = pillPicture(e.id.toInt(), Qt::white, 0, 2, 1);
        if (!pill.isNull()) {
            Item p = pictureItem(QStringLiteral("ImgPasti"), QRectF(5.0, 0.3, 10.6, 9.8), pill, PictureRole::File);
            p.stretch = false;
            out.push_back(p);
        }
        out.push_back(textItem(QStringLiteral("Medicamento"), QRectF(20.9, 0.5, 119.3, 4.2), e.nombre.left(100),
                               arial(10, true)));
        // The prescription reference prints whole.
        out.push_back(textItem(QStringLiteral("RX"), QRectF(157.2, 0.5, std::max(10.0, width - 157.2), 4.2),
                               QStringLiteral("Rx#: ") + e.receta, a10));
        out.push_back(
            textItem(QStringLiteral("Lote"), QRectF(16.0, 5.0, 62, 4.2), QStringLiteral("Lot: ") + e.lote, a10));
        out.push_back(textItem(QStringLiteral("Caducidad"), QRectF(72.0, 5.0, 58, 4.2),
                               QStringLiteral("Expire: ") + e.caducidad, a10));
        // The memo starts 5.0 mm down and gets 0.2 mm beyond its lines, where detailHeight allows
        // 0.3, so it ends inside the row. Changing one figure means checking the other.
        const QStringList directions = indicaciones(e);
        if (directions.size() <= 1)
            out.push_back(textItem(QStringLiteral("Posologia"), QRectF(132.6, 5.0, 43.9, 4.2),
                                   FormatearFraccion(e.indicaciones), a10));
        else
            out.push_back(memoItem(QStringLiteral("Posologia"),
                                   QRectF(132.6, 5.0, 43.9, directions.size() * memoLineHeightMm(a10) + 0.2),
                                   directions, a10));
        // Takes what is left up to the right edge, but at least 10 mm: an offset of 20 leaves 8.8,
        // and the box stays at 10.
        out.push_back(textItem(QStringLiteral("Medico"), QRectF(181.2, 5.0, std::max(10.0, width - 181.2), 4.2),
                               e.medico.left(50), a10));
    };
    b.pageFooter.heightMm = 29.6;
    b.pageFooter.fill = [&](BandItems& out, const BandInfo&) {
        // The notice must have at least eight lines, since index 7 is read below and at() does not
        // accept an index past the end.
        const QStringList& n = usWarningLines();
        // The card's lines joined into sentences, a blank between each.
        const auto joined = [&n](std::initializer_list<int> parts) {
            QStringList words;
            for (int i : parts)
                words << n.at(i).trimmed();
            return words.join(u' ');
        };
        Item m = memoItem(QStringLiteral("QRAvisoUSA"), QRectF(4.8, 1.3, std::min(201.1, width - 5.0), 16.1),
                          {joined({1}), joined({2, 3, 4}), joined({5, 6, 7})}, a10);
        m.color = Qt::red;
        m.align = Qt::AlignHCenter;
        out.push_back(m);
    };
    // The fill functions are used in here, while the locals they refer to still exist. The title
    // is set afterwards because the document only comes back with the outcome.
    LayoutOutcome out = finishBanded(ctx, b, kLayout, preview);
    out.document.title = QStringLiteral("Label");
    return out;
}

} // namespace qorv::labels
