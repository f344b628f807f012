// The tape labels of a load: the roll of 72 x 36 mm labels (patient and
// load first, one band per medication, pharmacy, doctor and DataMatrix
// last, each label counted "n / N"), and the applicator sheet that prints
// the same content on an A4 sheet of twelve labels (three columns of four,
// numbered down each column) after the positions already used.
#include "base/Language.h"
#include "labels/Banded.h"
#include "labels/LabelText.h"
#include "labels/LayoutSupport.h"
#include "labels/LotList.h"

#include <algorithm>
#include <array>

namespace qorv::labels {

using namespace detail;

namespace {

Item tapeText(const char* name, double x, double y, double w, double h, const QString& text, const FontSpec& f,
              Qt::Alignment a = Qt::AlignLeft, const QColor& c = Qt::black)
{
    Item i = textItem(QLatin1String(name), QRectF(x, y, w, h), text, f, a);
    i.color = c;
    return i;
}

// The smallest type of these labels, read at arm's length: a text wider
// than its box goes on to further lines rather than below it, and the
// DataMatrix's digits print in it.
constexpr double kTapeFloorPoints = 5.0;
constexpr double kCodeCaptionPoints = kTapeFloorPoints;

// The code's digits in lines no wider than `widthMm` (a code has no blanks
// to break at).
QStringList codeCaptionLines(const QString& text, double widthMm)
{
    const FontSpec f = arial(kCodeCaptionPoints);
    QStringList lines;
    QString line;
    for (const QChar ch : text) {
        if (!line.isEmpty() && textWidthMm(line + ch, f) > widthMm) {
            lines << line;
            line.clear();
        }
        line += ch;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// The DataMatrix in `code` and its digits below it, in `caption`, on as
// many lines as they take; empty when they take more than it holds.
std::vector<Item> tapeCode(const std::shared_ptr<const CodeSymbol>& dm, const QRectF& code, const QRectF& caption)
{
    // The symbol's own readable line would be set to its width, far below
    // a readable type: the digits go in their own box.
    auto bare = std::make_shared<CodeSymbol>(*dm);
    bare->humanReadable.clear();
    std::vector<Item> out{codeItem(QStringLiteral("QRDataMatrix"), code, bare)};
    const QStringList lines = codeCaptionLines(dm->humanReadable, caption.width());
    if (lines.size() > memoCapacity(arial(kCodeCaptionPoints), caption.height()))
        return {};
    Item m = memoItem(QStringLiteral("QRDataMatrixTexto"), caption, lines, arial(kCodeCaptionPoints));
    m.align = Qt::AlignHCenter;
    out.push_back(m);
    return out;
}

// The identification the tape and the applicator share.
struct TapeHeader : LoadHeaderFields {
    QString direccion;
};

TapeHeader tapeHeaderValues(LabelContext& ctx)
{
    TapeHeader h;
    // This layout prints the week code whatever the province.
    static_cast<LoadHeaderFields&>(h) = loadHeaderFields(ctx);
    if (ctx.input().sample()) {
        h.medico = QStringLiteral("MEDICO");
        return h;
    }
    h.direccion = ctx.pharmacyAddress();
    return h;
}

// The patient and load block at `top` (the tape's title band, the
// applicator's patient label).
void tapeIdentification(BandItems& out, const TapeHeader& h, double top, double nameWidth)
{
    const FontSpec f7 = arial(7);
    out.push_back(tapeText("QRFueraPaciente", 6.3, top, nameWidth, 5.3, h.paciente, arial(9, true)));
    if (!h.pic.image.isNull()) {
        const QRectF box = h.pic.isPhoto() ? QRectF(8.2, top + 4.3, 15.6, 17.5) : QRectF(1.0, top + 7.0, 28.0, 10.6);
        out.push_back(pictureItem(QStringLiteral("QRFueraLogo"), box, h.pic.image, h.pic.role));
    }
    const struct {
        const char* cap;
        const char* capText;
        double capX;
        const char* name;
        QString value;
        double y;
    } rows[] = {
        {"QRLRef", "REFERENCIA", 32.0, "QRFueraCodigo", h.codigo, 5.6},
        {"QRLBlister", "Nº BLISTER", 32.0, "QRFueraBlister", h.blister, 8.5},
        {"QRLSemana", "SEMANA DEL", 32.0, "QRFueraInicio", h.inicio, 11.1},
        {nullptr, "", 0, "QRFueraFin", h.fin, 14.1},
        {nullptr, "", 0, "QRSem", h.sem, 17.0},
        {"QRLPreparado", "F. PREPARACION", 27.5, "QRFueraPreparado", h.preparado, 19.9},
    };
    for (const auto& r : rows) {
        if (r.cap)
            out.push_back(tapeText(r.cap, r.capX, top + r.y, 51.0 - r.capX, 3.4, QString::fromUtf8(r.capText), f7,
                                   Qt::AlignRight));
        out.push_back(tapeText(r.name, 51.3, top + r.y, 19.7, 3.4, r.value, f7));
    }
}

// A text of a place on as many lines of `width` as it takes in its own
// type, so that a long catalogue name or a seven-day rule is neither set
// too small to read nor printed over the text under it.
QStringList inItsType(const QString& text, const FontSpec& f, double width)
{
    if (textWidthMm(text, f) <= width)
        return {text};
    const QStringList lines = wrapParagraphs(text, f, width);
    return lines.isEmpty() ? QStringList{text} : lines;
}

constexpr double kDescWidth = 40.0;

// The name, description and posology of a place as they print.
struct TapePlaceLines {
    QStringList medi, desc, poso;
    // How much taller than designed the place is.
    double extraMm() const
    {
        return memoLineHeightMm(arial(7, true)) * double(medi.size() - 1)
            + memoLineHeightMm(arial(7)) * double(desc.size() + poso.size() - 2);
    }
};

TapePlaceLines tapePlaceLines(const LotListRow& row, double width)
{
    return {inItsType(row.medicamento, arial(7, true), width), inItsType(row.descripcion, arial(7), kDescWidth),
            inItsType(row.posologia, arial(7), width)};
}

// The height a place of `row` takes: as designed, grown by its lines.
double tapePlaceHeight(const LotListRow& row, double width)
{
    return (row.spd == 1 ? 13.2 : 7.9) + tapePlaceLines(row, width).extraMm();
}

// One medication place: name, description, type, posology, and for a
// blistered one its lot, expiry and quantity. `suffix` numbers the places
// of an applicator label ("", "2", "3", "4"). A name, description or
// posology longer than its box takes as many lines as it needs and what
// follows it in the place goes down as far (tapePlaceHeight).
void tapePlace(BandItems& out, const LotListRow* row, double x, double top, double width, const QString& suffix)
{
    if (!row)
        return;
    const FontSpec f7 = arial(7);
    const auto n = [&](const char* base) { return QLatin1String(base) + suffix; };
    const double right = x + width;
    const TapePlaceLines lines = tapePlaceLines(*row, width);
    // A text of one line is a field; of more, a memo of those lines as tall
    // as they are.
    const auto block = [&](const QString& name, double l, double t, double w, double h, const QStringList& text,
                           const FontSpec& f) {
        if (text.size() > 1)
            out.push_back(
                memoItem(name, QRectF(l, top + t, w, h + memoLineHeightMm(f) * double(text.size() - 1)), text, f));
        else
            out.push_back(textItem(name, QRectF(l, top + t, w, h), text.value(0), f));
        top += memoLineHeightMm(f) * double(text.size() - 1);
    };
    const auto add = [&](const QString& name, double l, double t, double w, double h, const QString& text,
                         const FontSpec& f, Qt::Alignment a = Qt::AlignLeft) {
        out.push_back(textItem(name, QRectF(l, top + t, w, h), text, f, a));
    };
    block(n("QRMedi"), x, 0.3, width, 3.2, lines.medi, arial(7, true));
    // The type text ends at the place's right edge; its box starts after the
    // description so that "NO EMBLISTADO" is never cut.
    add(n("QRLTipo"), x + kDescWidth + 0.5, 2.6, right - x - kDescWidth - 0.5, 3.4,
        row->spd == 1 ? QStringLiteral("EMBLISTADO") : QStringLiteral("NO EMBLISTADO"), f7, Qt::AlignRight);
    block(n("QRDesc"), x, 2.6, kDescWidth, 3.4, lines.desc, f7);
    block(n("QRPoso"), x, 5.0, width, 3.7, lines.poso, f7);
    if (row->spd != 1)
        return;
    add(n("QRLLote"), x, 7.9, 7.1, 3.4, QStringLiteral("Lote : "), f7, Qt::AlignRight);
    add(n("QRLote"), x + 7.1, 7.9, 28.8, 3.4, sinArrobas(row->lote), f7);
    add(n("QRLCaducidad"), x + 35.9, 7.9, 7.7, 3.4, QStringLiteral("Cad. : "), f7, Qt::AlignRight);
    add(n("QRCaducidad"), x + 43.6, 7.9, right - x - 43.6, 3.4, sinArrobas(row->caducidad), f7);
    add(n("QRLCantidad"), x, 10.6, 7.1, 3.4, QStringLiteral("Cant : "), f7, Qt::AlignRight);
    add(n("QRCantidad"), x + 7.1, 10.6, 28.8, 3.4, cantidadTexto(row->cantidad), f7);
}

// The applicator label's places: their tops, and where the last one ends
// (the label's footer line).
constexpr std::array<double, 4> kApliTops = {2.9, 17.7, 33.1, 48.4};
constexpr double kApliPlacesEnd = 62.4;
constexpr double kApliPlaceWidth = 65.1;

// How many places from `sitio` on a row of `height` takes on an applicator
// label: as many as its lines need; 0 when the rest of the label cannot
// hold it.
int apliPlacesFor(double height, int sitio)
{
    for (int last = sitio; last < 4; ++last) {
        const double end = last + 1 < 4 ? kApliTops[size_t(last) + 1] : kApliPlacesEnd;
        if (end - kApliTops[size_t(sitio)] >= height - 0.01)
            return last - sitio + 1;
    }
    return 0;
}

} // namespace

LayoutOutcome ImprimirEtiquetaCinta(LabelContext& ctx, bool preview)
{
    static const QString kLayout = QStringLiteral("Etiqueta Cinta");
    if (const QString no = missingPatientRefusal(ctx, kLayout); !no.isEmpty())
        return refused(ctx, no);
    const LabelSettings& s = ctx.settings();
    const bool real = !ctx.input().sample();
    const std::vector<LotListRow> rows = listaMedicamentosLote(ctx);
    const TapeHeader h = tapeHeaderValues(ctx);
    std::shared_ptr<const CodeSymbol> dm;
    if (real && s.iPrintQR != 0)
        dm = ctx.dataMatrix(true);
    std::vector<Item> code;
    if (dm) {
        code = tapeCode(dm, QRectF(4.8, 1.0, 14.6, 10.2), QRectF(0.5, 11.6, 20.2, 9.4));
        if (code.empty())
            return refused(ctx, overflowMessage(ctx, kLayout, {dm->humanReadable}));
    }

    BandedReport b;
    b.title = ctx.jobTitle();
    b.paperMm = QSizeF(72, 36);
    b.marginLeft = b.marginRight = b.marginTop = b.marginBottom = 0;
    b.rowCount = int(rows.size());
    b.pageHeader.heightMm = 3.2;
    b.titleBand.heightMm = 26.5;
    b.titleBand.fill = [&](BandItems& out, const BandInfo&) { tapeIdentification(out, h, 0.5, 72 - 6.3 - 1.0); };
    // A text of several lines makes its band taller by as much.
    b.detailHeight = [&](int row) { return tapePlaceHeight(rows[size_t(row)], 66.4); };
    b.detailName = [&](int row) { return rows[size_t(row)].medicamento; };
    b.detail.fill = [&](BandItems& out, const BandInfo& info) {
        tapePlace(out, &rows[size_t(info.row)], 4.8, 0, 66.4, QString());
    };
    b.summary.heightMm = 21.2;
    b.summary.fill = [&](BandItems& out, const BandInfo&) {
        const FontSpec f7 = arial(7);
        out.push_back(tapeText("QRLFarmacia", 20.9, 1.3, 18.5, 3.4, QStringLiteral("FARMACIA"), f7, Qt::AlignRight));
        out.push_back(tapeText("QRFueraFarmacia", 39.7, 1.3, 31.3, 3.4, s.ofNombre, f7));
        out.push_back(tapeText("QRFueraTelefono", 40.2, 4.5, 30.8, 3.4, s.ofTelefono, f7));
        out.push_back(tapeText("QRDirFrama", 21.2, 7.7, 49.8, 4.5, h.direccion, f7));
        out.push_back(tapeText("QRLMedico", 21.2, 13.8, 18.5, 3.4, QStringLiteral("MEDICO"), f7, Qt::AlignRight));
        out.push_back(tapeText("QRDentroFarmacia", 40.2, 13.8, 30.8, 3.4, h.medico, f7));
        out.push_back(tapeText("QRDentroTelefono", 40.0, 17.2, 31.0, 3.4, h.medicoTel, f7));
        out.insert(out.end(), code.begin(), code.end());
    };
    b.pageFooter.heightMm = 3.2;
    b.pageFooter.fill = [&](BandItems& out, const BandInfo& info) {
        out.push_back(tapeText("cPaginasC", 55.0, 0, 15.9, 3.2, pageOfPages(info.page, info.pageCount), arial(7),
                               Qt::AlignRight, QColor(64, 64, 64)));
    };
    return finishBanded(ctx, b, kLayout, preview, {}, kTapeFloorPoints);
}

std::vector<AplicadorEtiqueta> etiquetasAplicador(int filas, int usadas,
                                                  const std::function<int(int fila, int sitio)>& sitiosDeFila)
{
    std::vector<AplicadorEtiqueta> out(size_t(std::max(0, usadas)));
    const auto takes = [&](int fila, int sitio) { return sitiosDeFila ? sitiosDeFila(fila, sitio) : 1; };
    AplicadorEtiqueta e;
    e.cab = 0;
    int sitio = 0;
    for (int fila = 0; fila < filas; ++fila) {
        int n = takes(fila, sitio);
        if (sitio > 0 && (n <= 0 || sitio + n > 4)) {
            // A row goes whole on one label: to the next one.
            out.push_back(e);
            e.sitios.fill(-1);
            sitio = 0;
            n = takes(fila, sitio);
        }
        e.sitios[size_t(sitio)] = fila;
        sitio += std::clamp(n, 1, 4 - sitio);
        if (sitio == 4) {
            out.push_back(e);
            e.sitios.fill(-1);
            sitio = 0;
        }
    }
    if (sitio > 0)
        out.push_back(e);
    return out;
}

LayoutOutcome ImprimirEtiquetaCintaApli(LabelContext& ctx, bool preview, int usadas)
{
    static const QString kLayout = QStringLiteral("Etiqueta Cinta Apli");
    if (const QString no = missingPatientRefusal(ctx, kLayout); !no.isEmpty())
        return refused(ctx, no);
    const LabelSettings& s = ctx.settings();
    const bool real = !ctx.input().sample();
    const std::vector<LotListRow> rows = listaMedicamentosLote(ctx);
    const TapeHeader h = tapeHeaderValues(ctx);
    std::shared_ptr<const CodeSymbol> dm;
    if (real && s.iPrintQR != 0)
        dm = ctx.dataMatrix(true);
    std::vector<Item> code;
    if (dm) {
        code = tapeCode(dm, QRectF(4.8, 40.2, 14.6, 10.2), QRectF(0.5, 50.8, 20.2, 11.4));
        if (code.empty())
            return refused(ctx, overflowMessage(ctx, kLayout, {dm->humanReadable}));
    }
    // A medication whose lines a whole label cannot hold is refused by
    // name; one longer than its place goes on over the places after it.
    QStringList tooLong;
    for (const LotListRow& r : rows)
        if (apliPlacesFor(tapePlaceHeight(r, kApliPlaceWidth), 0) == 0)
            tooLong << r.medicamento + u' ' + r.posologia;
    if (!tooLong.isEmpty())
        return refused(ctx, overflowMessage(ctx, kLayout, tooLong));
    // The test print fills no position (no data rows, no label band).
    const std::vector<AplicadorEtiqueta> etiquetas = real
        ? etiquetasAplicador(int(rows.size()), usadas,
                             [&](int fila, int sitio) {
                                 return apliPlacesFor(tapePlaceHeight(rows[size_t(fila)], kApliPlaceWidth), sitio);
                             })
        : std::vector<AplicadorEtiqueta>{};
    const int total = int(etiquetas.size()) - std::max(0, usadas) + 1;

    BandedReport b;
    b.title = ctx.jobTitle();
    b.paperMm = QSizeF(210, 297);
    b.marginLeft = b.marginRight = 0;
    b.marginTop = b.marginBottom = 13.0;
    b.columns = 3;
    b.columnGapMm = 0;
    b.rowCount = int(etiquetas.size());
    const double band = 67.47;
    b.groupKey = [&](int row) { return QString::number(etiquetas[size_t(row)].cab); };
    b.groupHeaderShown = [](const QString& key) { return key != QLatin1String("-1"); };
    // The patient label takes the first free position even when the column
    // has no room left for a medication label after it.
    b.groupHeaderKeepsWithRow = false;
    b.groupHeader.heightMm = band;
    b.groupHeader.fill = [&](BandItems& out, const BandInfo&) {
        const FontSpec f7 = arial(7);
        tapeIdentification(out, h, 8.5, 64.8);
        out.push_back(tapeText("QRLFarmacia", 20.9, 40.2, 19.0, 3.4, QStringLiteral("FARMACIA"), f7, Qt::AlignRight));
        out.push_back(tapeText("QRFueraFarmacia", 40.2, 40.2, 29.0, 3.4, s.ofNombre, f7));
        out.push_back(tapeText("QRDirFrama", 20.9, 42.9, 48.3, 3.4, h.direccion, f7));
        out.push_back(tapeText("QRFueraTelefono", 40.2, 46.0, 29.0, 3.4, s.ofTelefono, f7));
        out.insert(out.end(), code.begin(), code.end());
        out.push_back(tapeText("QRLMedico", 21.2, 53.2, 19.0, 3.4, QStringLiteral("MEDICO"), f7, Qt::AlignRight));
        out.push_back(tapeText("QRDentroFarmacia", 40.5, 53.2, 28.7, 3.4, h.medico, f7));
        out.push_back(tapeText("QRDentroTelefono", 40.0, 56.6, 29.2, 3.4, h.medicoTel, f7));
        out.push_back(tapeText("Pag1", 55.0, 62.4, 12.2, 4.5, QStringLiteral("1 / ") + QString::number(total), arial(8),
                               Qt::AlignRight));
    };
    b.detail.heightMm = band;
    b.detail.fill = [&](BandItems& out, const BandInfo& info) {
        const AplicadorEtiqueta& e = etiquetas[size_t(info.row)];
        if (e.cab != 0)
            return; // a position already used: nothing on it
        static const char* suffixes[4] = {"", "2", "3", "4"};
        for (int k = 0; k < 4; ++k)
            tapePlace(out, e.sitios[size_t(k)] < 0 ? nullptr : &rows[size_t(e.sitios[size_t(k)])], 3.4,
                      kApliTops[size_t(k)], kApliPlaceWidth, QLatin1String(suffixes[k]));
        const int numero = info.row - std::max(0, usadas) + 2;
        const FontSpec f6 = arial(6);
        out.push_back(tapeText("RefPaci", 3.7, 62.4, 26.0, 3.0, h.codigo, f6));
        out.push_back(tapeText("RefBlister", 30.7, 62.4, 20.0, 3.0, h.blister, f6));
        out.push_back(tapeText("Pagn", 52.0, 62.4, 16.5, 3.0, pageOfPages(numero, total), f6, Qt::AlignRight));
    };
    return finishBanded(ctx, b, kLayout, preview, {}, kTapeFloorPoints);
}

} // namespace qorv::labels
