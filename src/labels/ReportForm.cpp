/*
 * Builds the common frame of the banded reports and the patient list that is printed in it. A
 * report is first described as plain settings; the frame builder turns them into a banded layout
 * whose header and footer are callbacks, and the patient list adds its row count and detail
 * callback before the layout runs. Row data reaches the detail band through a count and a text
 * function, so a table and a vector of maps print alike. Captions are looked up in the language
 * table under keys made from form and component names.
 */
#include "labels/ReportForm.h"

#include "base/Language.h"
#include "labels/LabelContext.h"
#include "labels/LabelText.h"

#include <algorithm>

namespace qorv::labels {
namespace {

FontSpec font(const QString& family, double pt, bool bold = false)
{
    return FontSpec{family, pt, bold, false};
}

Item colored(Item i, const QColor& c)
{
    i.color = c;
    return i;
}

} // namespace

// The key joins both names, as in "QRPacientesForm.QRLabel5.text". An entry is added only when a
// language object exists, capture is on or `always` is set, and that exact key is absent, so an
// existing translation is not replaced. Each new entry is saved at once.
void harvestFormCaption(const QString& form, const QString& component, const QString& spanish, bool always)
{
    const QString key = form + u'.' + component + QStringLiteral(".text");
    TLenguaje* lng = Lenguaje();
    if (lng && (always || FormStringsCapture()) && !lng->hasExactKey(key)) {
        lng->addEntry(key + u'=' + spanish + QStringLiteral("||||||||"));
        lng->saveEntries();
    }
}

QString reportCaption(const QString& form, const QString& component, const QString& spanish)
{
    harvestFormCaption(form, component, spanish, false);
    return Lng(form + u'.' + component + QStringLiteral(".text"), spanish);
}

// The text function refers to `table` without copying it, so the table must outlive the returned
// rows. A field the table lacks gives empty text.
ReportRows rowsOf(const MemTable& table)
{
    ReportRows r;
    r.count = table.rowCount();
    r.text = [&table](int row, const QString& field) {
        return table.hasField(field) ? table.value(row, field).toString() : QString();
    };
    return r;
}

// Holds a reference to `rows`, which must stay alive and unchanged in size while the result is
// used: `at` throws on a row outside the vector.
ReportRows rowsOf(const std::vector<QVariantMap>& rows)
{
    ReportRows r;
    r.count = int(rows.size());
    r.text = [&rows](int row, const QString& field) {
        const QVariantMap& m = rows.at(size_t(row));
        // Scanned key by key because the map's own lookup is case sensitive. Should two keys
        // differ only in case, the first in map order wins.
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            if (it.key().compare(field, Qt::CaseInsensitive) == 0)
                return it.value().toString();
        return QString();
    };
    return r;
}

// The constant beside the value has the same bytes in blue, green, red order: 9A, 68, 4E there is
// red 4E, green 68, blue 9A here.
QColor reportSchemeColor()
{
    return QColor(0x4E, 0x68, 0x9A); // $009A684E
}

QColor reportValueColor()
{
    return QColor(0x57, 0x58, 0x59); // $00595857
}

QString reportAddressLine(const LabelSettings& s)
{
    // The separator only between an address and a phone: alone it would
    // be drawn across the pharmacy's name above.
    QStringList parts;
    for (const QString& p : {s.ofDireccion.trimmed(), s.ofTelefono.trimmed()})
        if (!p.isEmpty())
            parts << p;
    return parts.join(QStringLiteral(" - "));
}

QString reportPageCount(int page, int pages)
{
    return pageOfPages(page, pages, QStringLiteral("  / "));
}

// Returns the frame only: the caller still sets `rowCount` and `detail.fill` before laying it out.
// The callbacks run after this function has returned, so they capture the settings by value;
// changing `r` afterwards has no effect on them.
BandedReport makeQorvReport(const QorvReport& r)
{
    BandedReport b;
    b.title = r.title;
    b.paperMm = r.landscape ? QSizeF(297, 210) : QSizeF(210, 297);
    b.marginLeft = b.marginTop = b.marginRight = b.marginBottom = 10;
    b.detail.heightMm = r.detailMm;
    // Every report of the base form saves as Excel and RTF from the preview.
    b.tableExports = true;

    QImage logo;
    if (!r.settings.LOGO.isEmpty())
        logo.loadFromData(r.settings.LOGO);
    // Image data that cannot be decoded leaves the logo null as well, so it falls back to the
    // product logo just as an empty setting does.
    const bool own = !logo.isNull();
    if (!own)
        logo = productLogo();
    b.pageHeader.heightMm = r.headerMm;
    b.pageHeader.fill = [r, logo, own](BandItems& out, const BandInfo& info) {
        Item pic = pictureItem(QStringLiteral("QRImage1"), QRectF(4.2, 6.4, 35.7, 14.8), logo,
                               own ? PictureRole::Logo : PictureRole::ProductLogo);
        pic.stretch = r.stretchLogo;
        out.push_back(pic);
        Item t = textItem(QStringLiteral("Titulo"), QRectF(45, 6.4, info.widthMm - 45, 10), r.title,
                          font(r.titleFamily, r.titlePt, true), r.titleAlign);
        t.color = QColor(0x58, 0x57, 0x59); // $00595758
        out.push_back(t);
        if (r.headerExtra)
            r.headerExtra(out, info);
    };

    b.pageFooter.heightMm = r.footerMm;
    const LabelSettings s = r.settings;
    const QDate date = r.printDate;
    // Both captions are resolved once here instead of in the callback, which would repeat the
    // lookup, and a possible save of a new entry, for each page.
    const QString datosFarmacia = reportCaption(r.form, QStringLiteral("QRLabel5"), QStringLiteral("DATOS FARMACIA:"));
    const QString fechaImpresion = reportCaption(r.form, QStringLiteral("QRLabel6"),
                                                 QStringLiteral("FECHA IMPRESIÓN INFORME:"));
    b.pageFooter.fill = [r, s, date, datosFarmacia, fechaImpresion](BandItems& out, const BandInfo& info) {
        const FontSpec f = font(QStringLiteral("Myriad Pro"), r.footerPt, true);
        // The address has a line of its own under the name, and the date's
        // line comes after it: the name's type is taller than the gap the
        // form left between them.
        const FontSpec small = font(QStringLiteral("Arial"), 7);
        const double nameTop = 8.5, nameHeight = memoLineHeightMm(f);
        const double addressTop = nameTop + nameHeight, addressHeight = memoLineHeightMm(small);
        // With a name line of 5 mm and an address line of 3 mm this is 8.5 + 5 + 3 + 0.3 = 16.8;
        // with smaller type the line stays at 15.1. `footerMm` has to leave room for the lower
        // position plus the line's height.
        const double dateTop = std::max(15.1, addressTop + addressHeight + 0.3);
        out.push_back(
            colored(textItem(QStringLiteral("QRLabel5"), QRectF(8.7, nameTop, 50, nameHeight), datosFarmacia, f),
                    reportSchemeColor()));
        out.push_back(
            colored(textItem(QStringLiteral("QRLabel6"), QRectF(8.7, dateTop, 70, nameHeight), fechaImpresion, f),
                    reportSchemeColor()));
        out.push_back(
            textItem(QStringLiteral("QRNomFarma"), QRectF(60, nameTop, info.widthMm - 60, nameHeight), s.ofNombre, f));
        out.push_back(textItem(QStringLiteral("QRLabelFarmacia"),
                               QRectF(60, addressTop, info.widthMm - 60, addressHeight), reportAddressLine(s), small));
        out.push_back(textItem(QStringLiteral("QRSysData2"), QRectF(80, dateTop, 60, nameHeight), fechaCorta(date), f));
        out.push_back(textItem(QStringLiteral("PageCount"), QRectF(info.widthMm - 50, dateTop, 50, nameHeight),
                               reportPageCount(info.page, info.pageCount), f, Qt::AlignRight));
        if (r.footerExtra)
            r.footerExtra(out, info);
    };
    return b;
}

// Fills in the settings completely before building the frame, which copies them, then adds the
// rows. Layout finishes before this returns, so the data behind `rows` need only live for the
// call.
Document PrintPacientes(const QString& title, const ReportRows& rows, int kind, const QString& category,
                        const LabelSettings& settings, const QDate& printDate)
{
    QorvReport r;
    r.form = QStringLiteral("QRPacientesForm");
    r.title = title;
    r.landscape = true;
    r.headerMm = 38.9;
    r.detailMm = 3.7;
    r.footerMm = 24.6;
    r.stretchLogo = true;
    r.titleFamily = QStringLiteral("Arial");
    r.footerPt = 11;
    r.settings = settings;
    r.printDate = printDate;

    // Stays as it is, without a language lookup, for a `kind` other than 0, 1 or 2.
    QString which = QStringLiteral("PACIENTES ACTIVOS");
    if (kind == 0)
        which = Lng(QStringLiteral("STR_PACIENTES_NO_ACTIVOS"), QStringLiteral("PACIENTES NO ACTIVOS"));
    else if (kind == 1)
        which = Lng(QStringLiteral("STR_PACIENTES_ACTIVOS"), QStringLiteral("PACIENTES  ACTIVOS"));
    else if (kind == 2)
        which = Lng(QStringLiteral("STR_PACIENTES_TODOS"), QStringLiteral("TODOS LOS PACIENTES"));

    // `field` names the row's value and, prefixed with "H_", the heading's caption key, so
    // renaming one also changes its translation key. Positions are in millimetres.
    struct Column {
        const char* heading;
        const char* field;
        double x, w;
        Qt::Alignment align;
    };
    // The columns join without gaps and end at 241 + 36 = 277, the landscape width of 297 less two
    // margins of 10. Being static, the array can be used by the callbacks without capture.
    static const Column cols[] = {
        {"IDENTIFICADOR", "RefPaciente", 0, 38, Qt::AlignLeft},
        {"NOMBRE", "nombre", 38, 92, Qt::AlignLeft},
        {"DNI", "DNI", 130, 32, Qt::AlignLeft},
        {"ACTIVO", "ActivoText", 162, 24, Qt::AlignLeft},
        {"CATEGORIA", "CategoriaText", 186, 55, Qt::AlignLeft},
        {"TELEFONO", "Telefono", 241, 36, Qt::AlignRight},
    };
    const QString categoria = reportCaption(r.form, QStringLiteral("QRLabelCategoria"), QStringLiteral("CATEGORIA"));
    QStringList headings;
    for (const Column& c : cols)
        headings << reportCaption(r.form, QStringLiteral("H_") + QLatin1String(c.field), QLatin1String(c.heading));
    r.headerExtra = [which, category, categoria, headings](BandItems& out, const BandInfo&) {
        const FontSpec h = font(QStringLiteral("Arial"), 11, true);
        out.push_back(
            colored(textItem(QStringLiteral("LIPACIENTE"), QRectF(0, 24, 120, 5.5), which, h), reportSchemeColor()));
        out.push_back(colored(textItem(QStringLiteral("QRLabelCategoria"), QRectF(130, 19, 100, 5), categoria,
                                       font(QStringLiteral("Arial"), 10, true)),
                              reportSchemeColor()));
        out.push_back(colored(textItem(QStringLiteral("LIcategoria"), QRectF(130, 24, 147, 5), category,
                                       font(QStringLiteral("Arial"), 10)),
                              reportValueColor()));
        // `headings` was filled in the order of `cols`, so one running index pairs them.
        int n = 0;
        for (const Column& c : cols)
            out.push_back(colored(textItem(QStringLiteral("H_") + QLatin1String(c.field), QRectF(c.x, 32, c.w, 5.5),
                                           headings.value(n++), h, c.align),
                                  reportSchemeColor()));
    };
    BandedReport b = makeQorvReport(r);
    b.rowCount = rows.count;
    // The copy of `rows` still reads the caller's data through its text function. The 3.7 height
    // matches `detailMm`; change both together.
    b.detail.fill = [rows](BandItems& out, const BandInfo& info) {
        for (const Column& c : cols)
            out.push_back(colored(textItem(QLatin1String(c.field), QRectF(c.x, 0, c.w, 3.7),
                                           rows.text(info.row, QLatin1String(c.field)),
                                           font(QStringLiteral("Arial"), 8), c.align),
                                  reportValueColor()));
    };
    return layoutBanded(b);
}

} // namespace qorv::labels
