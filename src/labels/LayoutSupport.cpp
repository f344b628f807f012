/*
 * Shared tools for the label layouts: they create page items, find and fill them by name, turn
 * table rows into printed text, and close a layout into a printable outcome. A layout builds its
 * page, fills it from the LabelContext and ends in finish, finishPages or finishBanded. These
 * shrink or wrap what is too big and refuse the label when a line still does not fit. The context
 * is shared throughout: steps add to its notes, and finishPages copies them when it starts, so
 * continueOnSheets must run before it.
 */
#include "labels/LayoutSupport.h"

#include "base/Language.h"
#include "base/Log.h"
#include "labels/Banded.h"
#include "labels/LabelText.h"
#include "labels/ReportForm.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace qorv::labels {

// The first line identifies layout, load and blister, and each lost line follows on its own.
// finishPages relies on that split to log the first line without the contents.
QString overflowMessage(const LabelContext& ctx, const QString& layout, const QStringList& lostLines)
{
    QString msg = Lng(QStringLiteral("ERR_ETI_NO_CABEN"),
                      QStringLiteral("LA ETIQUETA NO SE IMPRIME: LAS LINEAS SIGUIENTES NO CABEN EN LA ETIQUETA"))
        + QStringLiteral(" (") + layout + QStringLiteral(", ")
        + Lng(QStringLiteral("CAPTION_RECARGA"), QStringLiteral("RECARGA")) + u' '
        + QString::number(ctx.input().idRecarga);
    if (!ctx.blisterNumber().isEmpty())
        msg += QStringLiteral(" / ") + ctx.blisterNumber();
    msg += QStringLiteral("):");
    for (const QString& l : lostLines)
        msg += u'\n' + l.trimmed();
    return msg;
}

namespace detail {

FontSpec arial(double pt, bool bold)
{
    return FontSpec{QStringLiteral("Arial"), pt, bold, false};
}

// Every character has the same width here, which is what lets lists align their columns by
// counting characters.
FontSpec courier(double pt)
{
    return FontSpec{QStringLiteral("Courier New"), pt, false, false};
}

Item& label(Page& page, const char* name, double x, double y, double w, double h, const QString& text,
            const FontSpec& font, Qt::Alignment align)
{
    return page.add(textItem(QLatin1String(name), QRectF(x, y, w, h), text, font, align));
}

// The names are plain Latin-1, but the Spanish text is decoded as UTF-8 because it carries
// accents, as in "DESCRIPCIÓN".
QString formCaption(const char* form, const char* component, const char* spanish)
{
    return reportCaption(QLatin1String(form), QLatin1String(component), QString::fromUtf8(spanish));
}

// Passes the text to harvestFormCaption yet returns the Spanish as given, unlike formCaption,
// which returns what reportCaption answers.
QString harvestedCaption(const char* form, const char* component, const char* spanish)
{
    harvestFormCaption(QLatin1String(form), QLatin1String(component), QString::fromUtf8(spanish), false);
    return QString::fromUtf8(spanish);
}

QString consoleCaption(const char* form, const char* component, const char* spanish)
{
    harvestFormCaption(QLatin1String(form), QLatin1String(component), QString::fromUtf8(spanish), true);
    return reportCaption(QLatin1String(form), QLatin1String(component), QString::fromUtf8(spanish));
}

Item& memo(Page& page, const char* name, double x, double y, double w, double h, const FontSpec& font)
{
    return page.add(memoItem(QLatin1String(name), QRectF(x, y, w, h), {}, font));
}

Item& picture(Page& page, const char* name, double x, double y, double w, double h, const QImage& image,
              PictureRole role)
{
    return page.add(pictureItem(QLatin1String(name), QRectF(x, y, w, h), image, role));
}

// An item that is not on the page reads as empty text, the same as an item without text.
QString textOf(const Page& page, const char* name)
{
    const Item* i = page.find(QLatin1String(name));
    return i ? i->text : QString();
}

// A name that is not on the page is skipped silently. That lets one routine fill layouts with
// different fields, but a mistyped name gives no sign either.
void setText(Page& page, const char* name, const QString& text)
{
    if (Item* i = page.find(QLatin1String(name)))
        i->text = text;
}

QString str(const MemTable& t, int row, const char* field)
{
    return t.value(row, QLatin1String(field)).toString();
}

QString cantidadTexto(double v)
{
    // Three decimals are written and then trimmed: 1.5 goes from "1.500" to "1,5" and 2 from
    // "2.000" to "2". The loop stops once the point is gone, so 10 keeps its zero. Amounts under
    // half a thousandth print as "0".
    QString s = QString::number(v, 'f', 3);
    while (s.contains(u'.') && (s.endsWith(u'0') || s.endsWith(u'.')))
        s.chop(1);
    s.replace(u'.', u',');
    return s;
}

QStringList posologyPiecesToWidth(const QString& linea, const FontSpec& font, double widthMm)
{
    FontSpec floor = font;
    // The width is judged at the smallest size the text may be set in, since finishPages can still
    // shrink a line that far. Text already smaller keeps its own size.
    floor.points = std::min(font.points, kFloorPoints);
    // A line that fits is returned untouched; only wrapped pieces are trimmed.
    if (textWidthMm(linea, floor) <= widthMm)
        return {linea};
    QStringList out;
    for (const QString& piece : wrapParagraphs(linea, floor, widthMm))
        out << piece.trimmed();
    return out;
}

// Without a total the name stands alone, with no space in front.
QString cantidadDelante(const QString& total, const QString& nombre)
{
    const QString n = nombre.trimmed();
    return total.isEmpty() ? n : total + u' ' + n;
}

QString cantidadAntesDePosologia(const QString& total, const QString& linea)
{
    // A rule in amounts ("1-0-1-0", "1-0-0,5 LUN MIE") reads apart from the
    // total; a text that opens with a number or a fraction does not.
    static const QRegularExpression amounts(
        QStringLiteral("^(\\d+(,\\d+)?|\\d*[\u00BC\u00BD\u00BE])(-(\\d+(,\\d+)?|\\d*[\u00BC\u00BD\u00BE]))+(\\s|;|$)"));
    static const QRegularExpression number(QStringLiteral("^[\\d\u00BC\u00BD\u00BE]"));
    const QString rule = linea.trimmed();
    // With total 14, "1-0-1-0" prints as the total and the rule side by side, but "1 cada 8 horas"
    // becomes "(14) 1 cada 8 horas", so that 14 and 1 are not read as one amount. A lone "1" is
    // bracketed too, because the amounts pattern needs at least one hyphen.
    if (total.isEmpty() || !number.match(rule).hasMatch() || amounts.match(rule).hasMatch())
        return padLeft(total, 2) + u' ' + linea;
    return u'(' + total + QStringLiteral(") ") + linea;
}

QStringList posologyLines(const QString& posologia)
{
    QStringList out;
    QString rest = posologia;
    // The body runs at least once, so an empty posology still gives one empty line and its
    // medicine is not dropped from the list. A line feed at the very end adds no line, while an
    // empty line in the middle is kept.
    do {
        const int i = rest.indexOf(QChar(10));
        if (i < 0) {
            out << rest;
            rest.clear();
        } else {
            out << rest.left(i);
            rest = rest.mid(i + 1);
        }
    } while (!rest.isEmpty());
    return out;
}

QString extraTakePosology(const QString& linea)
{
    return Lng(QStringLiteral("STR_TOMAEXTRA"), QStringLiteral("TOMA EXTRA")) + QStringLiteral(" (") + linea + u')';
}

// Sums Cantidad over the rows that share an idmedicamento; a medicine's first row starts from
// zero.
QHash<QString, double> totalsByMedication(const MemTable& t)
{
    QHash<QString, double> out;
    for (int r = 0; r < t.rowCount(); ++r)
        out[str(t, r, "idmedicamento")] += t.value(r, QStringLiteral("Cantidad")).toDouble();
    return out;
}

// Calls back once for each different pair of medicine and posology line, in table order, with the
// first row that has it. The total is the medicine's whole quantity and not the row's: rows of 7
// and 7 with different rules give two calls, both with 14.
void forEachPosologyLine(
    const MemTable& t, const std::function<void(int row, const QString& id, const QString& linea, double total)>& each)
{
    const QHash<QString, double> totals = totalsByMedication(t);
    QStringList printed;
    for (int r = 0; r < t.rowCount(); ++r) {
        const QString id = str(t, r, "idmedicamento");
        for (const QString& linea : posologyLines(str(t, r, "posologia"))) {
            const QString key = id + u'-' + linea;
            if (ListaContieneTexto(printed, key))
                continue;
            printed << key;
            each(r, id, linea, totals.value(id));
        }
    }
}

// Lays a red text over another item's box. The box is copied before the page is touched, so the
// item underneath may belong to the same page.
void overlay(Page& page, const char* name, const Item& under, const QString& text, double angle)
{
    Item i = textItem(QLatin1String(name), under.box, text, arial(10, true), Qt::AlignHCenter);
    i.color = Qt::red;
    i.angle = angle;
    i.transparent = true;
    // A second call with the same name replaces the earlier text, so two warnings never pile up.
    if (Item* existing = page.find(QLatin1String(name)))
        *existing = i;
    else
        page.add(i);
}

QStringList linesBeyondHeight(const Item& memo)
{
    if (memo.kind != ItemKind::Memo || !printsInk(memo))
        return {};
    const int cap = memoCapacity(memo.font, memo.box.height());
    return memo.lines.mid(cap, std::max(0, inkedLineCount(memo.lines) - cap));
}

// The hyphens in the table are removed on the way out, so "NOMBRE-PACIENTE" prints as
// NOMBREPACIENTE. The blister text comes from the caller, and a name not in the table gives an
// empty string.
QString sampleText(const char* name, const char* blisterSample)
{
    struct Sample {
        const char* name;
        const char* text;
    };
    static constexpr Sample kSamples[] = {
        {"QRFueraPaciente", "NOMBRE-PACIENTE"}, {"QRFueraCodigo", "REF-0000"},
        {"QRFueraPreparado", "01/01/2000"},     {"QRFueraInicio", "01/01/2000"},
        {"QRFueraFin", "07/01/2000"},           {"QRFueraFarmacia", "FARMACIA-MUESTRA"},
        {"QRFueraTelefono", "000-000-000"},     {"QRDentroFarmacia", "MEDICO-MUESTRA"},
        {"QRDentroTelefono", "000-000-000"},
    };
    if (qstrcmp(name, "QRFueraBlister") == 0)
        return QString::fromLatin1(blisterSample).remove(u'-');
    for (const Sample& s : kSamples)
        if (qstrcmp(s.name, name) == 0)
            return QString::fromLatin1(s.text).remove(u'-');
    return {};
}

QString sampleCaption(const char* form, const char* name, const char* blisterSample)
{
    const QString sample = sampleText(name, blisterSample);
    // Only samples containing letters go through formCaption; dates and plain numbers are returned
    // as they are. The blister sample is left out even if it has letters.
    const bool words = qstrcmp(name, "QRFueraBlister") != 0
        && std::any_of(sample.begin(), sample.end(), [](QChar c) { return c.isLetter(); });
    if (!words)
        return sample;
    return formCaption(form, name, sample.toUtf8().constData());
}

// Fills the fields that describe the load. QRFueraPaciente must already hold its text, because it
// is only copied here to its second place and not set.
void setLoadFields(Page& page, LabelContext& ctx, bool preparerOverDate)
{
    const LabelSettings& s = ctx.settings();
    setText(page, "QRFueraBlister", ctx.blisterNumber());
    setText(page, "QRDirFrama", ctx.pharmacyAddress());
    setText(page, "QRFueraPreparado", ctx.preparationDate());
    // Must come after the address and the date are written, since the preparer takes the place of
    // one of them: the date if preparerOverDate is set, the address if not.
    if (!ctx.preparer().isEmpty())
        setText(page, preparerOverDate ? "QRFueraPreparado" : "QRDirFrama", ctx.preparer());
    setExpiryAndDates(page, ctx);
    setText(page, "QRFueraFarmacia", s.ofNombre);
    setText(page, "QRFueraTelefono", s.ofTelefono);
    setText(page, "QRFueraPaciente2", textOf(page, "QRFueraPaciente"));
    setText(page, "QRFueraBlister2", textOf(page, "QRFueraBlister"));
}

void setExpiryAndDates(Page& page, LabelContext& ctx)
{
    bool caduVisible = false;
    // QRCadu is used without a check, so a layout that calls this must have it. The two date
    // fields may be missing.
    Item* cadu = page.find(QStringLiteral("QRCadu"));
    cadu->text = ctx.expiryLotLine(&caduVisible);
    // The text is stored either way; when it should not show, it is printed in white.
    cadu->color = caduVisible ? Qt::black : Qt::white;
    setText(page, "QRFueraInicio", ctx.startDate());
    setText(page, "QRFueraFin", ctx.endDate());
}

QString nombreFueraBlister(const LabelSettings& s, const MemTable& t, int row)
{
    const QString id = str(t, row, "idmedicamento");
    QString nombre = str(t, row, "medicamento");
    // Either condition alone takes the code out. When both hold, the second call works on a name
    // already stripped.
    if (s.Pais == QLatin1String("3"))
        nombre = QuitarCodigo(nombre, id);
    if (s.iprintCNlabel == 0)
        nombre = QuitarCodigo(nombre, id);
    return nombre.trimmed();
}

// The two codes are independent: a missing QR code does not stop the EAN-8.
void placeCodes(Page& page, LabelContext& ctx, const QRectF& qrBox, const char* qrName, const QRectF& eanBox,
                const char* eanName)
{
    if (ctx.settings().iPrintQR == 0)
        return;
    if (auto qr = ctx.qrCode())
        page.add(codeItem(QLatin1String(qrName), qrBox, std::move(qr)));
    QString refusal;
    if (auto ean = ctx.ean8(&refusal)) {
        // A refused EAN-8 leaves a red notice under the same name and in the same box, so a caller
        // that looks the code up by name finds the notice instead.
        page.add(codeItem(QLatin1String(eanName), eanBox, std::move(ean)));
    } else if (!refusal.isEmpty()) {
        Item& t = page.add(textItem(QLatin1String(eanName), eanBox, QString(), arial(5, true)));
        t.kind = ItemKind::Memo;
        // Two lines need a memo, hence the change of kind above. The second is what follows the
        // last colon of the refusal, or all of it when it has no colon.
        t.lines = QStringList{QStringLiteral("SIN EAN-8:"), refusal.section(u':', -1).trimmed()};
        t.color = Qt::red;
    }
}

LayoutOutcome finish(LabelContext& ctx, Page page, const QString& layout, bool pageOffsets)
{
    std::vector<Page> pages;
    pages.push_back(std::move(page));
    return finishPages(ctx, std::move(pages), layout, pageOffsets);
}

// Last step of a layout: it fits each item, then either returns a refusal with an error and no
// pages, or moves the pages into the document. The pages are taken by value and consumed.
LayoutOutcome finishPages(LabelContext& ctx, std::vector<Page> pages, const QString& layout, bool pageOffsets,
                          double floorPoints)
{
    LayoutOutcome out;
    // Notes added to the context after this point do not reach the outcome, and the fitting notes
    // below go to the outcome alone.
    out.notes = ctx.notes;
    // Nothing is cut at the edge of its box or below it: a line too wide or
    // a memo too long is set smaller or wrapped, and a line that fits in no
    // way refuses the label, whichever memo it is in. The log names fields,
    // never their contents.
    QStringList lost;
    for (Page& page : pages) {
        for (Item& it : page.items) {
            // A logo keeps its proportions in whatever box it is given (a
            // photo's box among them); a photo fills its own.
            if (it.kind == ItemKind::Picture && it.role != PictureRole::Photo && it.role != PictureRole::File)
                it.stretch = false;
            // Fitting changes the item's type size and lines, so the height check must follow it;
            // measured earlier, a memo that shrinks into its box would count as overflowing.
            const BoxFit fit = fitToBox(it, floorPoints);
            lost << fit.lost << linesBeyondHeight(it);
            if (fit.shrunk || fit.wrapped)
                out.notes << QStringLiteral(": LABEL: %1, load %2: %3 set in %4 pt%5 to fit its box")
                                 .arg(layout)
                                 .arg(ctx.input().idRecarga)
                                 .arg(it.name)
                                 .arg(fit.points)
                                 .arg(fit.wrapped ? QStringLiteral(", wrapped") : QString());
        }
    }
    // One lost line on any page refuses the whole label, since a medicine missing from print could
    // go unnoticed.
    if (!lost.isEmpty()) {
        out.error = overflowMessage(ctx, layout, lost);
        // Only the heading line goes to the log; the lost lines after it stay in the message for
        // the user.
        LogWrite(QStringLiteral(": LABEL: ") + out.error.section(u'\n', 0, 0));
        return out;
    }
    // A code that could not be generated refuses the label as well, with the context's notes as
    // the reason.
    if (ctx.codeFailure) {
        out.error = Lng(QStringLiteral("ERR_ETI_CODIGO"),
                        QStringLiteral("NO SE PUEDE GENERAR EL CODIGO DE LA ETIQUETA"))
            + QStringLiteral(" (") + layout + QStringLiteral("): ") + ctx.notes.join(QStringLiteral("; "));
        return out;
    }
    out.document.title = ctx.jobTitle();
    for (Page& page : pages) {
        // Printer offsets are applied after fitting, so they move the page as a whole and do not
        // alter what fits.
        if (pageOffsets)
            page.offset(ctx.settings().etiquetas_dx, ctx.settings().etiquetas_dy);
        out.document.pages.push_back(std::move(page));
    }
    // Set only at the end, after the overflow and code refusals have had their chance to return.
    out.ok = true;
    return out;
}

BandedReport offsetA4Report(LabelContext& ctx, int rowCount)
{
    BandedReport b;
    b.title = ctx.jobTitle();
    b.paperMm = QSizeF(210, 297);
    // The printer offsets enter as margins here, which is why finishBanded passes false for
    // pageOffsets: applying both would shift the print twice.
    b.marginLeft = ctx.settings().etiquetas_dx;
    b.marginTop = ctx.settings().etiquetas_dy;
    b.marginRight = 0;
    b.marginBottom = 0;
    b.rowCount = rowCount;
    return b;
}

LayoutOutcome finishBanded(LabelContext& ctx, const BandedReport& report, const QString& layout, bool preview,
                           const std::function<void(std::vector<Page>&)>& adjust, double floorPoints)
{
    QStringList overflow;
    Document doc = layoutBanded(report, &overflow);
    // Lines that the banded layout could not place refuse the report before any page is adjusted.
    if (!overflow.isEmpty())
        return refused(ctx, overflowMessage(ctx, layout, overflow));
    std::vector<Page> pages(std::make_move_iterator(doc.pages.begin()), std::make_move_iterator(doc.pages.end()));
    // The callback is optional and runs before the fitting, so whatever it adds or changes is
    // still checked against its box.
    if (adjust)
        adjust(pages);
    LayoutOutcome out = finishPages(ctx, std::move(pages), layout, false, floorPoints);
    out.preview = preview;
    return out;
}

// Moves what does not fit in the first page's memos onto added sheets. It works in three passes:
// cut the memos and collect the rests, lay the rests out, then write page numbers and pointers,
// which need the final page count and the sheets already known.
void continueOnSheets(LabelContext& ctx, std::vector<Page>& pages, const std::vector<ContinuedMemo>& memos)
{
    struct Rest {
        QString caption;
        QStringList lines;
        FontSpec font;
        QString memo;
        int sheet = 0; // the document's page where its lines start
    };
    std::vector<Rest> rests;
    for (const ContinuedMemo& m : memos) {
        Item* it = pages.front().find(m.name);
        // A name not on the first page, an item that is no memo or one that prints nothing has
        // nothing to continue.
        if (!it || it->kind != ItemKind::Memo || !printsInk(*it))
            continue;
        FontSpec smallest = it->font;
        smallest.points = std::min(it->font.points, kFloorPoints);
        // The lines are broken as they would be at the smallest permitted size, so the count
        // compared with the capacity is the best that shrinking could achieve.
        const QStringList lines = wrapToWidth(it->lines, smallest, it->box.width());
        const int cap = memoCapacity(smallest, it->box.height());
        const int needed = inkedLineCount(lines);
        if (needed <= cap || cap < 2)
            continue; // it fits, or it cannot even say where the rest went (refused)
        it->lines = lines.mid(0, cap - 1);
        rests.push_back({m.caption, lines.mid(cap - 1, needed - (cap - 1)), it->font, m.name});
    }
    if (rests.empty())
        return;

    const QSizeF size = pages.front().sizeMm;
    constexpr double margin = 8.0;
    const double width = size.width() - 2 * margin, bottom = size.height() - margin;
    // Index of the first added sheet, used later to number only the added ones and to count them.
    const size_t firstSheet = pages.size();
    // An added sheet can come apart from the first, so each one repeats the patient and the
    // blister number.
    const QString heading = ctx.patientName() + QStringLiteral("   ")
        + Lng(QStringLiteral("CAPTION_NUM_BLISTER"), QStringLiteral("Nº BLISTER :")) + u' ' + ctx.blisterNumber()
        + QStringLiteral("   ") + Lng(QStringLiteral("STR_CONTINUACION"), QStringLiteral("CONTINUACIÓN"));
    double y = bottom; // no sheet yet
    const auto newSheet = [&] {
        Page sheet;
        sheet.sizeMm = size;
        // The heading gives up 22 mm on the right: 20 for the page number added later and 2 of
        // gap.
        sheet.add(
            textItem(QStringLiteral("QRContinuacion"), QRectF(margin, margin, width - 22, 5), heading, arial(9, true)));
        pages.push_back(std::move(sheet));
        y = margin + 7;
    };
    const FontSpec captionFont = arial(8, true);
    for (Rest& r : rests) {
        QStringList rest = r.lines;
        bool captioned = false;
        while (!rest.isEmpty()) {
            // The 4.5 mm of the caption are deducted only while it is still to be printed on this
            // sheet.
            const int room = memoCapacity(r.font, bottom - y - (captioned ? 0 : 4.5));
            if (room < 1) {
                // Reached at the very start too, as y begins at the foot. Clearing captioned makes
                // a list that runs over repeats its caption on the next sheet.
                newSheet();
                captioned = false;
                continue;
            }
            if (!captioned) {
                // Keeps the sheet where the list begins, counted from 1; 0 means not placed yet,
                // so later sheets do not overwrite it.
                if (r.sheet == 0)
                    r.sheet = int(pages.size());
                pages.back().add(textItem(QStringLiteral("QRContinuaTitulo"), QRectF(margin, y, width, 4.5), r.caption,
                                          captionFont));
                y += 4.5;
                captioned = true;
            }
            const QStringList part = rest.mid(0, room);
            rest = rest.mid(part.size());
            // The extra hundredth guards against rounding: a height of exactly so many lines could
            // measure as one fewer, and finishPages would then report a lost line.
            const double h = memoLineHeightMm(r.font) * part.size() + 0.01;
            pages.back().add(
                memoItem(QStringLiteral("QRContinua") + r.memo, QRectF(margin, y, width, h), part, r.font));
            y += h + 2.0;
        }
    }
    // The total is known only once all lists are placed. The first page counts in it, so one page
    // with one added sheet shows "2 / 2" on the second.
    const int total = int(pages.size());
    for (size_t i = firstSheet; i < pages.size(); ++i)
        pages[i].add(textItem(QStringLiteral("cPaginasC"), QRectF(size.width() - margin - 20, margin, 20, 5),
                              QString::number(i + 1) + QStringLiteral(" / ") + QString::number(total), arial(8),
                              Qt::AlignRight));
    QStringList continued;
    for (const Rest& r : rests) {
        // The memo is looked up again by name, because pages has grown since it was cut and
        // earlier pointers into it may no longer hold. The text fills the line left free above.
        pages.front().find(r.memo)->lines
            << Lng(QStringLiteral("STR_SIGUE_EN_HOJA"), QStringLiteral("... SIGUE EN LA HOJA %1")).arg(r.sheet);
        continued << r.memo;
    }
    ctx.notes << QStringLiteral(": LABEL: load %1: %2 continued on %3 sheet(s)")
                     .arg(ctx.input().idRecarga)
                     .arg(continued.join(QStringLiteral(", ")))
                     .arg(total - int(firstSheet));
}

// Returns an empty string when printing may go on. A sample needs no patient; otherwise the
// message names layout, load and patient number.
QString missingPatientRefusal(const LabelContext& ctx, const QString& layout)
{
    if (ctx.input().sample() || ctx.patientFound())
        return {};
    return Lng(QStringLiteral("ERR_ETI_SIN_PACIENTE"),
               QStringLiteral("LA ETIQUETA NO SE IMPRIME: NO SE ENCUENTRA EL PACIENTE"))
        + QStringLiteral(" (") + layout + QStringLiteral(", ")
        + Lng(QStringLiteral("CAPTION_RECARGA"), QStringLiteral("RECARGA")) + u' '
        + QString::number(ctx.input().idRecarga) + QStringLiteral(", ")
        + Lng(QStringLiteral("CAPTION_PACIENTE"), QStringLiteral("PACIENTE")) + u' '
        + QString::number(ctx.input().idPaciente) + u')';
}

// For refusals made before there are pages to finish: the outcome carries the notes and the error,
// and its document stays empty.
LayoutOutcome refused(LabelContext& ctx, const QString& error)
{
    LayoutOutcome out;
    out.notes = ctx.notes;
    out.error = error;
    LogWrite(QStringLiteral(": LABEL: ") + error);
    return out;
}

QString nombreDiaSemana(const QDate& d)
{
    switch (d.dayOfWeek()) {
    case 1:
        return Lng(QStringLiteral("STR_CLUNES"), QStringLiteral("LUNES"));
    case 2:
        return Lng(QStringLiteral("STR_CMARTES"), QStringLiteral("MARTES"));
    case 3:
        return Lng(QStringLiteral("STR_CMIERCOLES"), QStringLiteral("MIERCOLES"));
    case 4:
        return Lng(QStringLiteral("STR_CJUEVES"), QStringLiteral("JUEVES"));
    case 5:
        return Lng(QStringLiteral("STR_CVIERNES"), QStringLiteral("VIERNES"));
    case 6:
        return Lng(QStringLiteral("STR_CSABADO"), QStringLiteral("SABADO"));
    case 7:
        return Lng(QStringLiteral("STR_CDOMINGO"), QStringLiteral("DOMINGO"));
    // An invalid date has weekday 0 and ends here with an empty name.
    default:
        return {};
    }
}

// The index starts at 0, so callers holding a take counted from 1 subtract one first. The
// translation keys do not match the texts: index 2 asks for STR_CMERIENDA and falls back to CENA,
// index 3 asks for STR_CCENA and falls back to NOCHE.
QString nombreToma(int index)
{
    switch (index) {
    case 0:
        return Lng(QStringLiteral("STR_CDESAYUNO"), QStringLiteral("DESAYUNO"));
    case 1:
        return Lng(QStringLiteral("STR_CCOMIDA"), QStringLiteral("COMIDA"));
    case 2:
        return Lng(QStringLiteral("STR_CMERIENDA"), QStringLiteral("CENA"));
    case 3:
        return Lng(QStringLiteral("STR_CCENA"), QStringLiteral("NOCHE"));
    default:
        return {};
    }
}

} // namespace detail
namespace detail {

LoadHeaderFields loadHeaderFields(LabelContext& ctx)
{
    LoadHeaderFields h;
    // A sample gets fixed texts and the product logo and returns before any record is read;
    // doctor, telephone and week code are left as constructed.
    if (ctx.input().sample()) {
        h.paciente = QStringLiteral("NOMBRE DEL PACIENTE");
        h.codigo = QStringLiteral("REF 0000");
        h.blister = QStringLiteral("0000");
        h.inicio = QStringLiteral("01/01/2000");
        h.fin = QStringLiteral("07/01/2000");
        h.preparado = QStringLiteral("01/01/2000");
        h.pic.image = productLogo();
        return h;
    }
    h.paciente = ctx.patientName();
    h.codigo = ctx.patient("refPACIENTE").toString();
    // The patient's record is used only when the load's field is null. An empty text stored in the
    // load counts as a value and is kept, and the telephone below follows the same rule.
    h.medico = ctx.load("Medico_nom").isNull() ? ctx.patient("MedicoNombre").toString()
                                               : ctx.load("Medico_nom").toString();
    h.medicoTel = ctx.load("Medico_Telef").isNull() ? ctx.patient("MedicoTelefono").toString()
                                                    : ctx.load("Medico_Telef").toString();
    h.blister = ctx.blisterNumber();
    // The preparer, when there is one, takes the place of the preparation date.
    h.preparado = ctx.preparer().isEmpty() ? ctx.preparationDate() : ctx.preparer();
    h.inicio = ctx.startDate();
    h.fin = ctx.endDate();
    h.sem = ctx.weekCode(QStringLiteral("/"));
    h.pic = ctx.photoOrLogo();
    return h;
}

} // namespace detail

} // namespace qorv::labels
