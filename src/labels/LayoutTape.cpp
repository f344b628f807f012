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

// The type of the DataMatrix's digits: read at arm's length.
constexpr double kCodeCaptionPoints = 5.0;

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

// The lines of a medication's name on a tape place of `width`: one when it
// fits in its type, else as many as it takes in that type, so that a long
// catalogue name is neither set too small to read nor printed over the
// description under it.
QStringList tapeNameLines(const LotListRow& row, double width)
{
    const FontSpec f = arial(7, true);
    if (textWidthMm(row.medicamento, f) <= width)
        return {row.medicamento};
    const QStringList lines = wrapParagraphs(row.medicamento, f, width);
    return lines.isEmpty() ? QStringList{row.medicamento} : lines;
}

// How much lower than designed the rest of a place starts under a name of
// more than one line.
double tapeNameExtraMm(const LotListRow& row, double width)
{
    return memoLineHeightMm(arial(7, true)) * double(tapeNameLines(row, width).size() - 1);
}

// One medication place: name, description, type, posology, and for a
// blistered one its lot, expiry and quantity. `suffix` numbers the places
// of an applicator label ("", "2", "3", "4"). On the tape (`nameLines`) a
// long name takes as many lines as it needs and the place grows; the
// applicator's places are fixed and keep it on one line.
void tapePlace(BandItems& out, const LotListRow* row, double x, double top, double width, const QString& suffix,
               bool nameLines = false)
{
    if (!row)
        return;
    const FontSpec f7 = arial(7);
    const auto n = [&](const char* base) { return QLatin1String(base) + suffix; };
    const double right = x + width;
    const QStringList medi = nameLines ? tapeNameLines(*row, width) : QStringList{row->medicamento};
    if (medi.size() > 1) {
        const double extra = tapeNameExtraMm(*row, width);
        out.push_back(memoItem(n("QRMedi"), QRectF(x, top + 0.3, width, 3.2 + extra), medi, arial(7, true)));
        top += extra;
    } else {
        out.push_back(textItem(n("QRMedi"), QRectF(x, top + 0.3, width, 3.2), row->medicamento, arial(7, true)));
    }
    const auto add = [&](const QString& name, double l, double t, double w, double h, const QString& text,
                         const FontSpec& f, Qt::Alignment a = Qt::AlignLeft) {
        out.push_back(textItem(name, QRectF(l, top + t, w, h), text, f, a));
    };
    add(n("QRDesc"), x, 2.6, 40.0, 3.4, row->descripcion, f7);
    // The type text ends at the place's right edge; its box starts after the
    // description so that "NO EMBLISTADO" is never cut.
    add(n("QRLTipo"), x + 40.5, 2.6, right - x - 40.5, 3.4,
        row->spd == 1 ? QStringLiteral("EMBLISTADO") : QStringLiteral("NO EMBLISTADO"), f7, Qt::AlignRight);
    add(n("QRPoso"), x, 5.0, width, 3.7, row->posologia, f7);
    if (row->spd != 1)
        return;
    add(n("QRLLote"), x, 7.9, 7.1, 3.4, QStringLiteral("Lote : "), f7, Qt::AlignRight);
    add(n("QRLote"), x + 7.1, 7.9, 28.8, 3.4, sinArrobas(row->lote), f7);
    add(n("QRLCaducidad"), x + 35.9, 7.9, 7.7, 3.4, QStringLiteral("Cad. : "), f7, Qt::AlignRight);
    add(n("QRCaducidad"), x + 43.6, 7.9, right - x - 43.6, 3.4, sinArrobas(row->caducidad), f7);
    add(n("QRLCantidad"), x, 10.6, 7.1, 3.4, QStringLiteral("Cant : "), f7, Qt::AlignRight);
    add(n("QRCantidad"), x + 7.1, 10.6, 28.8, 3.4, cantidadTexto(row->cantidad), f7);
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
    // A name of several lines makes its band taller by as much.
    b.detailHeight = [&](int row) {
        const LotListRow& r = rows[size_t(row)];
        return (r.spd == 1 ? 13.2 : 7.9) + tapeNameExtraMm(r, 66.4);
    };
    b.detail.fill = [&](BandItems& out, const BandInfo& info) {
        tapePlace(out, &rows[size_t(info.row)], 4.8, 0, 66.4, QString(), true);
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
    return finishBanded(ctx, b, kLayout, preview);
}

std::vector<AplicadorEtiqueta> etiquetasAplicador(int filas, int usadas)
{
    std::vector<AplicadorEtiqueta> out(size_t(std::max(0, usadas)));
    for (int i = 0; i < filas; i += 4) {
        AplicadorEtiqueta e;
        e.cab = 0;
        for (int k = 0; k < 4 && i + k < filas; ++k)
            e.sitios[size_t(k)] = i + k;
        out.push_back(e);
    }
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
    // The test print fills no position (no data rows, no label band).
    const std::vector<AplicadorEtiqueta> etiquetas = real ? etiquetasAplicador(int(rows.size()), usadas)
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
        static const double tops[4] = {2.9, 17.7, 33.1, 48.4};
        static const char* suffixes[4] = {"", "2", "3", "4"};
        for (int k = 0; k < 4; ++k)
            tapePlace(out, e.sitios[size_t(k)] < 0 ? nullptr : &rows[size_t(e.sitios[size_t(k)])], 3.4, tops[k], 65.1,
                      QLatin1String(suffixes[k]));
        const int numero = info.row - std::max(0, usadas) + 2;
        const FontSpec f6 = arial(6);
        out.push_back(tapeText("RefPaci", 3.7, 62.4, 26.0, 3.0, h.codigo, f6));
        out.push_back(tapeText("RefBlister", 30.7, 62.4, 20.0, 3.0, h.blister, f6));
        out.push_back(tapeText("Pagn", 52.0, 62.4, 16.5, 3.0, pageOfPages(numero, total), f6, Qt::AlignRight));
    };
    return finishBanded(ctx, b, kLayout, preview);
}

} // namespace qorv::labels
