// The label a pharmacy drew in the designer, printed with the data of a
// load: one A5 page in the design's orientation, each element at its design
// place (1 design pixel = 1/96 inch), filled from the load, the patient, the
// pharmacy and the load's print tables.
#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "labels/LabelDesign.h"
#include "labels/LabelText.h"
#include "labels/LayoutSupport.h"
#include "settings/ColourText.h"

#include <QImageReader>
#include <QSet>

#include <algorithm>

namespace qorv::labels {

using namespace detail;

namespace {

// About 0.2646 mm, so 96 design pixels make 25.4 mm on paper. Shapes get the same factor through
// shapeItem, which keeps boxes and shapes on one scale.
constexpr double kDesignMmPerPixel = 25.4 / 96.0;
// Elements print 5 design pixels right of and below their stored place, as
// the design's frame sits inside the designer's band.
constexpr int kDesignBandShift = 5;

// The shift is added in pixels before scaling, so it always comes to about 1.32 mm. An element
// stored at left 91 and top 43 with a width of 192 starts at 25.4 mm across and 12.7 mm down and
// is 50.8 mm wide. A negative width or height counts by its size alone; the corner stays where it
// was stored.
QRectF designBoxMm(const DesignElement& e)
{
    return QRectF((e.left + kDesignBandShift) * kDesignMmPerPixel, (e.top + kDesignBandShift) * kDesignMmPerPixel,
                  std::abs(e.width) * kDesignMmPerPixel, std::abs(e.height) * kDesignMmPerPixel);
}

// A value that does not convert to a date prints as its own text, so a date typed as free text is
// kept and a null gives nothing. The time is added only when it differs from midnight, which means
// that a load stamped exactly 00:00:00 prints like one with a date alone.
QString designDateText(const QVariant& v)
{
    const QDateTime dt = dbToDateTime(v);
    if (!dt.isValid())
        return v.toString();
    QString s = fechaCorta(dt.date());
    if (dt.time() != QTime(0, 0))
        s += u' ' + dt.time().toString(QStringLiteral("HH:mm:ss"));
    return s;
}

// The stored text decides the colour. When it cannot be read, the element still prints, in the
// black passed as the fallback, and the outcome's notes and the log both name the element and the
// text that failed.
QColor designColour(LabelContext& ctx, const DesignElement& e)
{
    bool ok = false;
    const QColor c = ColorDeTexto(e.fontColor, QColor(Qt::black), &ok);
    if (!ok) {
        ctx.notes << QStringLiteral(": LABEL: designed label: %1 has the colour \"%2\", printed black")
                         .arg(e.name, e.fontColor);
        LogWrite(ctx.notes.last());
    }
    return c;
}

// The design keeps the alignment as a number in text. Blank or non-numeric text turns into 0 and
// so falls to the left, as does any number other than 1 or 2.
Qt::Alignment designAlignment(const QString& a)
{
    switch (a.trimmed().toInt()) {
    case 1:
        return Qt::AlignRight;
    case 2:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

// A missing size and one of zero or less both end as 8 points, so the text helpers get a positive
// size. The cap comes after that check, and an empty font name becomes Arial.
FontSpec designFont(const DesignElement& e)
{
    FontSpec f;
    f.family = e.fontName.isEmpty() ? QStringLiteral("Arial") : e.fontName;
    f.points = e.font.value_or(8);
    if (f.points <= 0)
        f.points = 8;
    // A size stored before sizes were checked prints at the largest one, to
    // be fitted to its box like any other text.
    f.points = std::min<double>(f.points, kDesignSizeMax);
    f.bold = e.bold;
    return f;
}

// The pictures and codes of a print, made when an element first asks.
struct DesignPictures {
    // The outer optional tells whether the item was asked for yet, and the value inside may itself
    // be null. A code or picture that could not be made is therefore remembered as such and not
    // tried again for each element that uses it. The context is held by reference and must outlive
    // this struct.
    LabelContext& ctx;
    std::optional<QImage> logo, photo;
    std::optional<std::shared_ptr<const CodeSymbol>> ean, qr;

    QImage pharmacyLogo()
    {
        if (!logo)
            logo = ctx.pharmacyLogo();
        return *logo;
    }
    QImage patientPhoto()
    {
        if (!photo)
            photo = ctx.patientPhoto();
        return *photo;
    }
};

} // namespace

// The index is the choice a design's data field carries, so the case numbers are tied to designs
// already drawn: renumbering them would make those designs print another value. A new field needs
// a new number, and an unknown one prints empty text.
QString designFieldText(LabelContext& ctx, int index)
{
    const LabelSettings& s = ctx.settings();
    const auto pac = [&ctx](const char* c) { return ctx.patient(c).toString(); };
    switch (index) {
    case 0:
        return designDateText(ctx.load("FechaFin"));
    case 1:
        return designDateText(ctx.load("FechaInicio"));
    case 2:
        return designDateText(ctx.load("FechaRealizado"));
    case 3:
        return designDateText(ctx.load("FechaValidado"));
    case 4:
        return ctx.load("refRecarga").toString();
    case 5:
        return ctx.preparerName();
    case 6:
        return ctx.validator();
    case 7:
        return pac("ContactoDireccion");
    case 8:
        return pac("ContactoEmail");
    case 9:
        return pac("ContactoNombre");
    case 10:
        return pac("ContactoTelefono");
    case 11:
        return s.ofDireccion;
    case 12:
        return s.ofEmail;
    case 13:
        return s.ofNombre;
    case 14:
        return s.ofTelefono;
    case 15:
        return s.ofTitular;
    case 16:
        return pac("MedicoDireccion");
    case 17:
        return pac("MedicoEmail");
    case 18:
        return pac("MedicoNombre");
    case 19:
        return pac("MedicoTelefono");
    // The category name needs a lookup through the data module. Without the module, or with a null
    // category code, the field stays empty rather than looking up category 0.
    case 20:
        if (ctx.dataModule() && !ctx.patient("CodCategoria").isNull())
            return ctx.dataModule()->getCategoriaName(ctx.patient("CodCategoria").toInt());
        return {};
    case 21:
        return pac("Direccion");
    case 22:
        return pac("DNI");
    case 23:
        return pac("Email");
    case 24:
        return designDateText(ctx.patient("FechaNacimiento"));
    case 25:
        return pac("refPACIENTE");
    case 26:
        return ctx.patientName();
    case 27:
        return pac("NSS");
    case 28:
        return pac("TISS");
    case 29:
        return pac("Telefono");
    case 30:
        return ctx.load("ComentP").toString();
    default:
        return {};
    }
}

namespace {

// What a list element lists, over its lines where they continue.
QString designListCaption(int list)
{
    switch (list) {
    case 0:
        return Lng(QStringLiteral("CAPTION_MED_INCLUIDA"), QStringLiteral("MEDICACIÓN  INCLUIDA EN EL BLISTER"));
    case 1:
        return Lng(QStringLiteral("CAPTION_MED_NO_INCLUIDA"), QStringLiteral("MEDICACIÓN NO INCLUIDA EN EL BLISTER"));
    default:
        return Lng(QStringLiteral("CAPTION_LOTE_CADUCIDAD"), QStringLiteral("LOTE CADUCIDAD MEDICAMENTOS INCLUIDOS"));
    }
}

} // namespace

// Each list needs its own table. If that table is null, or the list number is not 0, 1 or 2, the
// result is empty and no other list takes its place.
QStringList designListLines(LabelContext& ctx, int list, bool portrait)
{
    const LabelInput& in = ctx.input();
    const bool pais3 = ctx.settings().Pais == QLatin1String("3");
    const int nameWidth = portrait ? 65 : 28;
    QStringList out;
    if (list == 0 && in.CDSRecarga) {
        const MemTable& t = *in.CDSRecarga;
        // The totals are taken over the whole table before any line is skipped, so the quantity
        // shown for a medication also counts the rows whose line is dropped below as a repeat.
        const QHash<QString, double> totals = totalsByMedication(t);
        QSet<QString> seen;
        for (int r = 0; r < t.rowCount(); ++r) {
            const QString id = str(t, r, "idmedicamento");
            for (const QString& pos : posologyLines(str(t, r, "posologia"))) {
                // A line is unique by medication and posology together. If medication 123 has the
                // posologies "1-0-0" and "0-0-1" it prints two lines, and a second row of 123 with
                // "1-0-0" adds none. The first row met supplies the name and description.
                const QString key = id + u'-' + pos;
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                QString name = QuitarPrefijosPorcion(str(t, r, "medicamento"));
                // For this country the landscape list shows the total quantity in front of the
                // name, with the medication's code taken off first. Portrait keeps the name as it
                // is, without a quantity.
                if (pais3 && !portrait)
                    name = cantidadDelante(cantidadTexto(totals.value(id)), QuitarCodigo(name, id));
                // A name or description longer than its column goes on under
                // it: a name cut short can lose its strength.
                out << fixedColumns({{name, nameWidth, QStringLiteral("   ")},
                                     {str(t, r, "descripcion"), 19, QStringLiteral("  ")},
                                     {pos.leftJustified(19), 19, {}}});
            }
        }
    } else if (list == 1 && in.CDSOtros) {
        // Rows here are not compared with each other, so two equal ones print twice. The posology
        // goes in as one field, and the country's removal of the code applies in both
        // orientations.
        const MemTable& t = *in.CDSOtros;
        for (int r = 0; r < t.rowCount(); ++r) {
            QString name = str(t, r, "medicamento");
            if (pais3)
                name = QuitarCodigo(name, str(t, r, "idmedicamento"));
            out << fixedColumns({{name, nameWidth, QStringLiteral("   ")},
                                 {str(t, r, "descripcion"), 19, QStringLiteral("    ")},
                                 {str(t, r, "posologia").leftJustified(30), 30, {}}});
        }
    } else if (list == 2 && in.cdsInventario) {
        // The context decides which lots are listed; the others leave no line. The expiry is cut
        // to 15 characters before its "@" marks are handled, so those marks count towards the 15.
        const MemTable& t = *in.cdsInventario;
        for (int r = 0; r < t.rowCount(); ++r)
            if (ctx.lotListed(t, r))
                out << fixedColumns({{QuitarPrefijosPorcion(str(t, r, "medicamento")), 50, QString(10, u' ')},
                                     {sinArrobas(str(t, r, "lote")), 30, QString(6, u' ')},
                                     {sinArrobas(str(t, r, "caducidad").left(15)), 0, {}}});
    }
    return out;
}

LayoutOutcome ImprimirEtiquetaDinamica(LabelContext& ctx, const LabelDesign& design)
{
    static const QString kLayout = QStringLiteral("ImprimirEtiquetaDinamica");
    // An empty text from the check means that printing may go on. It runs before any element is
    // built, so a refused label asks for no pictures or codes.
    if (const QString no = missingPatientRefusal(ctx, kLayout); !no.isEmpty())
        return refused(ctx, no);
    const bool portrait = design.orientation == 1;
    const bool noData = ctx.input().sample();
    Page page;
    page.sizeMm = portrait ? QSizeF(kA5Height, kA5Width) : QSizeF(kA5Width, kA5Height);
    const QRectF pageRect(QPointF(0, 0), page.sizeMm);
    DesignPictures pics{ctx, {}, {}, {}, {}};

    std::vector<ContinuedMemo> lists;
    // A copy is sorted, since the design is const. Names compare as text in descending order,
    // which puts "Label9" ahead of "Label10", and elements with equal names keep their order in
    // the design.
    std::vector<DesignElement> elements = design.elements;
    std::stable_sort(elements.begin(), elements.end(),
                     [](const DesignElement& a, const DesignElement& b) { return a.name > b.name; });
    for (const DesignElement& e : elements) {
        // Only what the designer writes prints (the class, letter case aside).
        if (!e.qualifies())
            continue;
        const QRectF box = designBoxMm(e);
        const ElementKind k = e.kind();
        if (k == ElementKind::Shape) {
            // A shape without a stored choice is a vertical line, as is choice 0. Choices 1 and 3
            // are the horizontal line and the ellipse; 2 and every other number give a rectangle.
            const int form = e.dbField.trimmed().isEmpty() ? 0 : e.choice();
            const ShapeKind shape = form == 0 ? ShapeKind::VerticalLine
                : form == 1                   ? ShapeKind::HorizontalLine
                : form == 3                   ? ShapeKind::Ellipse
                                              : ShapeKind::Rectangle;
            Item& it = page.add(shapeItem(e.name, box, shape, kDesignMmPerPixel));
            it.color = designColour(ctx, e);
        } else if (k == ElementKind::Literal || k == ElementKind::DataField) {
            // Data fields are asked for in a sample print too, unlike lists and pictures, which
            // are left empty there. What they then show is up to the context.
            const QString text = k == ElementKind::Literal ? e.lit : designFieldText(ctx, e.choice());
            Item& it = page.add(textItem(e.name, box, text, designFont(e), designAlignment(e.alignment)));
            it.color = designColour(ctx, e);
        } else if (k == ElementKind::MedicationList) {
            // Bold is switched off before measuring because the same font spec counts the wrapped
            // lines, sets the height and prints the memo. Using another font for one of these
            // would make the height wrong.
            FontSpec f = designFont(e);
            f.bold = false;
            const QStringList lines = noData ? QStringList() : designListLines(ctx, e.choice(), portrait);
            QRectF grown = box;
            // The list's height follows its lines as they print in its width
            // (a line wider than the list goes on below), down to the page's
            // foot; its width stays as drawn. What the page cannot hold even
            // in smaller type continues on a sheet of its own.
            const qsizetype printedLines = wrapToWidth(lines, f, box.width()).size();
            // Say the box is 30 mm high and starts 50 mm above the page's foot. Lines needing 80
            // mm grow it to 50, while lines needing 20 mm leave it at 30, because the drawn height
            // is the least it can have.
            grown.setHeight(
                std::max(box.height(), std::min(printedLines * memoLineHeightMm(f), pageRect.bottom() - box.top())));
            Item& it = page.add(memoItem(e.name, grown, lines, f));
            it.color = designColour(ctx, e);
            // Each list is recorded under its element's name, whether or not it overflows. The
            // caption goes with it for the continuation sheet.
            lists.push_back({e.name, designListCaption(e.choice())});
        } else if (k == ElementKind::Picture) {
            QImage img;
            std::shared_ptr<const CodeSymbol> code;
            PictureRole role = PictureRole::File;
            if (!noData) {
                switch (e.choice()) {
                case 0:
                    img = pics.pharmacyLogo();
                    role = PictureRole::Logo;
                    break;
                case 1:
                    img = pics.patientPhoto();
                    role = PictureRole::Photo;
                    break;
                case 2:
                    if (!pics.ean) {
                        QString refusal;
                        pics.ean = ctx.ean8(&refusal);
                    }
                    code = *pics.ean;
                    break;
                case 3:
                    // The path comes from the design (an imported file may
                    // name anything): only a regular file that is a picture.
                    if (!e.otros.isEmpty()) {
                        if (isPictureFile(e.otros)) {
                            QImageReader reader(e.otros);
                            // The format is found from the file's content and not its extension,
                            // so a PNG saved under a .jpg name still loads.
                            reader.setDecideFormatFromContent(true);
                            img = reader.read();
                        }
                        if (img.isNull()) {
                            ctx.notes << QStringLiteral(
                                             ": LABEL: designed label: %1: \"%2\" is not a picture file; left empty")
                                             .arg(e.name, e.otros);
                            LogWrite(ctx.notes.last());
                        }
                    }
                    break;
                case 4:
                    // The photo is used only if there is one and the patient's IFotoBlis is 1.
                    // Otherwise the logo takes the place, and the role changes with it so that it
                    // matches the image.
                    if (!pics.patientPhoto().isNull() && ctx.patient("IFotoBlis").toInt() == 1) {
                        img = pics.patientPhoto();
                        role = PictureRole::Photo;
                    } else {
                        img = pics.pharmacyLogo();
                        role = PictureRole::Logo;
                    }
                    break;
                case 5:
                    if (!pics.qr)
                        pics.qr = ctx.qrCode();
                    code = *pics.qr;
                    break;
                default:
                    break;
                }
            }
            // A code that could not be made leaves the pointer null, and the element becomes a
            // picture item with a null image. Sample prints and unknown choices end the same way.
            if (code)
                page.add(codeItem(e.name, box, code));
            else
                page.add(pictureItem(e.name, box, img, role));
        }
        // The check uses the drawn box, not the grown list, and only leaves a note: the element
        // stays on the page. Because of the 5 pixel shift, an element drawn less than about 1.32
        // mm from the right edge or the foot is reported.
        if (!pageRect.contains(box)) {
            ctx.notes << QStringLiteral(": LABEL: designed label %1: %2 lies outside the %3 page")
                             .arg(design.code, e.name,
                                  portrait ? QStringLiteral("portrait") : QStringLiteral("landscape"));
            LogWrite(ctx.notes.last());
        }
    }
    // The label is the first page, and continuation sheets are worked out only once all elements
    // are on it. A sample print has no list lines and skips this step.
    std::vector<Page> pages;
    pages.push_back(std::move(page));
    if (!noData)
        continueOnSheets(ctx, pages, lists);
    return finishPages(ctx, std::move(pages), kLayout);
}

// Loads the design from the main database and passes it to the overload above. With no data module
// nothing can be loaded, so that case gives the same refusal, with the number asked for, as a
// design that does not exist.
LayoutOutcome ImprimirEtiquetaDinamica(LabelContext& ctx, int designId)
{
    std::optional<LabelDesign> d;
    if (ctx.dataModule())
        d = CargarDisenoEtiqueta(ctx.dataModule()->mainDb(), designId);
    if (!d)
        return refused(
            ctx,
            Lng(QStringLiteral("ERR_ETI_DISENO_NO_EXISTE"), QStringLiteral("EL DISEÑO DE ETIQUETA NO EXISTE"))
                + QStringLiteral(" (") + QString::number(designId) + u')');
    return ImprimirEtiquetaDinamica(ctx, *d);
}

} // namespace qorv::labels
