#include "labels/LayoutSupport.h"

#include "base/Language.h"
#include "base/Log.h"
#include "labels/LabelText.h"

#include <cmath>

namespace qorv::labels {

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

FontSpec courier(double pt)
{
    return FontSpec{QStringLiteral("Courier New"), pt, false, false};
}

Item& label(Page& page, const char* name, double x, double y, double w, double h, const QString& text,
            const FontSpec& font, Qt::Alignment align)
{
    return page.add(textItem(QLatin1String(name), QRectF(x, y, w, h), text, font, align));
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

QString textOf(const Page& page, const char* name)
{
    const Item* i = page.find(QLatin1String(name));
    return i ? i->text : QString();
}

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
    QString s = QString::number(v, 'f', 3);
    while (s.contains(u'.') && (s.endsWith(u'0') || s.endsWith(u'.')))
        s.chop(1);
    s.replace(u'.', u',');
    return s;
}

QStringList posologyLines(const QString& posologia)
{
    QStringList out;
    QString rest = posologia;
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

QHash<QString, double> totalsByMedication(const MemTable& t)
{
    QHash<QString, double> out;
    for (int r = 0; r < t.rowCount(); ++r)
        out[str(t, r, "idmedicamento")] += t.value(r, QStringLiteral("Cantidad")).toDouble();
    return out;
}

void overlay(Page& page, const char* name, const Item& under, const QString& text, double angle)
{
    Item i = textItem(QLatin1String(name), under.box, text, arial(10, true), Qt::AlignHCenter);
    i.color = Qt::red;
    i.angle = angle;
    i.transparent = true;
    if (Item* existing = page.find(QLatin1String(name)))
        *existing = i;
    else
        page.add(i);
}

QStringList overflowingLines(const Page& page, std::initializer_list<const char*> memos)
{
    QStringList lost;
    for (const char* m : memos) {
        const Item* it = page.find(QLatin1String(m));
        if (!it || !it->visible)
            continue;
        const int cap = memoCapacity(it->font, it->box.height());
        for (int i = cap; i < it->lines.size(); ++i)
            lost << it->lines.at(i);
    }
    return lost;
}

void placeCodes(Page& page, LabelContext& ctx, const QRectF& qrBox, const char* qrName, const QRectF& eanBox,
                const char* eanName)
{
    if (ctx.settings().iPrintQR == 0)
        return;
    if (auto qr = ctx.qrCode())
        page.add(codeItem(QLatin1String(qrName), qrBox, std::move(qr)));
    QString refusal;
    if (auto ean = ctx.ean8(&refusal)) {
        page.add(codeItem(QLatin1String(eanName), eanBox, std::move(ean)));
    } else if (!refusal.isEmpty()) {
        Item& t = page.add(textItem(QLatin1String(eanName), eanBox, QString(), arial(5, true)));
        t.kind = ItemKind::Memo;
        t.lines = QStringList{QStringLiteral("SIN EAN-8:"), refusal.section(u':', -1).trimmed()};
        t.color = Qt::red;
    }
}

LayoutOutcome finish(LabelContext& ctx, Page page, const QString& layout, std::initializer_list<const char*> memos,
                     bool pageOffsets)
{
    std::vector<Page> pages;
    pages.push_back(std::move(page));
    return finishPages(ctx, std::move(pages), layout, memos, pageOffsets);
}

LayoutOutcome finishPages(LabelContext& ctx, std::vector<Page> pages, const QString& layout,
                          std::initializer_list<const char*> memos, bool pageOffsets)
{
    LayoutOutcome out;
    out.notes = ctx.notes;
    // Nothing is cut at the edge of its box: a line too wide is set smaller
    // or wrapped, and one that fits in no way refuses the label like a line
    // beyond a memo's height. The log names fields, never their contents.
    QStringList lost;
    for (Page& page : pages) {
        for (Item& it : page.items) {
            const BoxFit fit = fitToBox(it);
            lost << fit.lost;
            if (fit.shrunk || fit.wrapped)
                out.notes << QStringLiteral(": LABEL: %1, load %2: %3 set in %4 pt%5 to fit its box")
                                 .arg(layout)
                                 .arg(ctx.input().idRecarga)
                                 .arg(it.name)
                                 .arg(fit.points)
                                 .arg(fit.wrapped ? QStringLiteral(", wrapped") : QString());
        }
        lost << overflowingLines(page, memos);
    }
    if (!lost.isEmpty()) {
        out.error = overflowMessage(ctx, layout, lost);
        LogWrite(QStringLiteral(": LABEL: ") + out.error.section(u'\n', 0, 0));
        return out;
    }
    if (ctx.codeFailure) {
        out.error = Lng(QStringLiteral("ERR_ETI_CODIGO"), QStringLiteral("NO SE PUEDE GENERAR EL CODIGO DE LA ETIQUETA"))
            + QStringLiteral(" (") + layout + QStringLiteral("): ") + ctx.notes.join(QStringLiteral("; "));
        return out;
    }
    out.document.title = ctx.jobTitle();
    for (Page& page : pages) {
        if (pageOffsets)
            page.offset(ctx.settings().etiquetas_dx, ctx.settings().etiquetas_dy);
        out.document.pages.push_back(std::move(page));
    }
    out.ok = true;
    return out;
}

QString missingPatientRefusal(const LabelContext& ctx, const QString& layout)
{
    if (ctx.input().sample() || ctx.patientFound())
        return {};
    return Lng(QStringLiteral("ERR_ETI_SIN_PACIENTE"), QStringLiteral("LA ETIQUETA NO SE IMPRIME: NO SE ENCUENTRA EL PACIENTE"))
        + QStringLiteral(" (") + layout + QStringLiteral(", ") + Lng(QStringLiteral("CAPTION_RECARGA"), QStringLiteral("RECARGA"))
        + u' ' + QString::number(ctx.input().idRecarga) + QStringLiteral(", ")
        + Lng(QStringLiteral("CAPTION_PACIENTE"), QStringLiteral("PACIENTE")) + u' ' + QString::number(ctx.input().idPaciente)
        + u')';
}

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
    case 1: return Lng(QStringLiteral("STR_CLUNES"), QStringLiteral("LUNES"));
    case 2: return Lng(QStringLiteral("STR_CMARTES"), QStringLiteral("MARTES"));
    case 3: return Lng(QStringLiteral("STR_CMIERCOLES"), QStringLiteral("MIERCOLES"));
    case 4: return Lng(QStringLiteral("STR_CJUEVES"), QStringLiteral("JUEVES"));
    case 5: return Lng(QStringLiteral("STR_CVIERNES"), QStringLiteral("VIERNES"));
    case 6: return Lng(QStringLiteral("STR_CSABADO"), QStringLiteral("SABADO"));
    case 7: return Lng(QStringLiteral("STR_CDOMINGO"), QStringLiteral("DOMINGO"));
    default: return {};
    }
}

QString nombreToma(int index)
{
    switch (index) {
    case 0: return Lng(QStringLiteral("STR_CDESAYUNO"), QStringLiteral("DESAYUNO"));
    case 1: return Lng(QStringLiteral("STR_CCOMIDA"), QStringLiteral("COMIDA"));
    case 2: return Lng(QStringLiteral("STR_CMERIENDA"), QStringLiteral("CENA"));
    case 3: return Lng(QStringLiteral("STR_CCENA"), QStringLiteral("NOCHE"));
    default: return {};
    }
}

} // namespace detail
namespace detail {

LoadHeaderFields loadHeaderFields(LabelContext& ctx)
{
    LoadHeaderFields h;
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
    h.medico = ctx.load("Medico_nom").isNull() ? ctx.patient("MedicoNombre").toString() : ctx.load("Medico_nom").toString();
    h.medicoTel = ctx.load("Medico_Telef").isNull() ? ctx.patient("MedicoTelefono").toString()
                                                     : ctx.load("Medico_Telef").toString();
    h.blister = ctx.blisterNumber();
    h.preparado = ctx.preparer().isEmpty() ? ctx.preparationDate() : ctx.preparer();
    h.inicio = ctx.startDate();
    h.fin = ctx.endDate();
    h.sem = ctx.weekCode(QStringLiteral("/"));
    h.pic = ctx.photoOrLogo();
    return h;
}

} // namespace detail

} // namespace qorv::labels
