#include "labels/PatientCards.h"

#include "base/SharedChecks.h"
#include "rules/Ean.h"

namespace qorv::labels {
namespace {

constexpr double kLabelHeight = 45.2;
constexpr double kTop = 10, kLeft = 5;
constexpr int kPerColumn = 6;

// The name wrapped at blanks into lines that fit the width.
QStringList wrapWords(const QString& text, const FontSpec& font, double widthMm)
{
    QStringList lines;
    QString line;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        const QString candidate = line.isEmpty() ? word : line + u' ' + word;
        if (!line.isEmpty() && textWidthMm(candidate, font) > widthMm) {
            lines << line;
            line = word;
        } else {
            line = candidate;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// The name's size: 24 pt bold wrapped at blanks, set smaller in quarter
// points until every line fits the box's width and its lines its height (a
// three-line name loses no line).
FontSpec nameFontFor(const QString& name, const QRectF& box)
{
    FontSpec f{QStringLiteral("Arial"), 24, true};
    if (box.width() <= 0)
        return f;
    for (double p = 24; p >= kFloorPoints - 1e-9; p -= 0.25) {
        f.points = p;
        const QStringList lines = wrapWords(name, f, box.width());
        bool fits = lines.size() <= memoCapacity(f, box.height());
        for (const QString& l : lines)
            fits = fits && textWidthMm(l, f) <= box.width();
        if (fits)
            return f;
    }
    return f;
}

QStringList fittedName(const QString& name, const QRectF& box)
{
    return wrapWords(name, nameFontFor(name, box), box.width());
}

} // namespace

Document ImprimirEtiquetasPaciente(const QString& title, const QList<PatientCard>& cards, int format,
                                   const QString& pais)
{
    Document doc;
    doc.title = title;
    const double columnSpace = format == 1 ? 27 : 0;
    const double columnWidth = format == 1 ? 86.5 : 100;
    // A label is as wide as the stock it prints on: with the 85,5 mm
    // stock the second column would otherwise run past the sheet's edge.
    const double labelWidth = format == 1 ? 85.5 : 100;
    for (int i = 0; i < cards.size(); ++i) {
        const int onPage = i % (2 * kPerColumn);
        if (onPage == 0) {
            doc.pages.emplace_back();
            doc.pages.back().sizeMm = QSizeF(210, 297);
        }
        Page& page = doc.pages.back();
        // Down the first column, then down the second.
        const double x = kLeft + (onPage / kPerColumn) * (columnWidth + columnSpace);
        const double y = kTop + (onPage % kPerColumn) * kLabelHeight;
        const PatientCard& c = cards.at(i);
        const QString n = QString::number(i + 1);
        if (c.idPaciente == -1)
            continue;
        Item frame = shapeItem(QStringLiteral("QBEti") + n, QRectF(x, y, labelWidth, kLabelHeight),
                               ShapeKind::Rectangle, 0.1);
        frame.color = Qt::gray;
        page.add(frame);

        QRectF nameBox(x + 0.8, y + 0.5, labelWidth - 2.4, 23.3);
        QRectF refBox(x + 73.0, y + 27.0, 23.5, 12.7);
        Qt::Alignment refAlign = Qt::AlignRight;
        QRectF codeBox(x + 4.5, y + 23.5, 23.5, 19.3);
        if (format == 1) {
            // The code goes to the foot's right, beside the reference: at
            // the top it would print over the patient's name.
            codeBox.moveTopLeft(QPointF(x + labelWidth - codeBox.width() - 1.5, y + 24.0));
            refBox = QRectF(x + 4.5, y + 27.0, codeBox.left() - 1.0 - (x + 4.5), 12.7);
            refAlign = Qt::AlignLeft;
        }
        QString nombre = c.nombre;
        if (pais == QLatin1String("2")) {
            nombre.clear();
            nameBox.setWidth(0);
            codeBox.moveTopLeft(QPointF(x + 26.5, y + 0.5));
            refBox = QRectF(x + 0.3, refBox.top(), labelWidth - 0.6, refBox.height());
            refAlign = Qt::AlignHCenter;
        }
        if (format != 1 && pais != QLatin1String("2")) {
            // A longer reference grows leftwards up to the code, its right
            // edge where it was designed: "P-0001" whole, never "0001", which
            // reads as another patient's card.
            refBox.setLeft(codeBox.right() + 1.0);
        }
        Item name = memoItem(QStringLiteral("QRLabelNombre") + n, nameBox, fittedName(nombre, nameBox), FontSpec{});
        name.font = nameFontFor(nombre, nameBox);
        name.align = Qt::AlignHCenter;
        page.add(name);
        Item& ref = page.add(textItem(QStringLiteral("QRLabelRefPaciente") + n, refBox,
                                      RellenarIzquierda(c.refPaciente, u'0', 4),
                                      FontSpec{QStringLiteral("Arial"), 30, true}, refAlign));
        // Too long even so: set smaller, then wrapped, never cut.
        fitToBox(ref);
        // Four digits of the patient's number, "000" and the check digit; a
        // number above 9999 makes no EAN-8 and the card prints without code.
        const QString digits =
            QStringLiteral("%1%2").arg(c.idPaciente, 4, 10, QLatin1Char('0')).arg(QStringLiteral("000"));
        if (digits.size() == 7) {
            const CodeResult code = encodeEan(digits + QString::number(EanCheckDigit(digits).value_or(0)));
            if (code.symbol)
                page.add(codeItem(QStringLiteral("QRDentroCodigoBarras") + n, codeBox, code.symbol));
        }
    }
    if (doc.pages.empty())
        doc.pages.emplace_back();
    // The whole sheet in the preview, as it lies on the printer.
    doc.previewFit = PreviewFit::Page;
    return doc;
}

const QList<LabelSheet>& LabelSheets()
{
    static const QList<LabelSheet> sheets{
        {"PEtiquetas2x2", "Etiquetas 2x2", "pp", 2, 2}, {"PEtiquetas9x3", "Etiquetas 9x3", "pa", 9, 3},
        {"PEtiquetas4x2", "Etiqueta 4x2", "pb", 4, 2},  {"PEtiquetas4x3", "Etiqueta 4x3", "pd", 4, 3},
        {"PEtiquetas6x2", "Etiqueta 6x2", "Pe", 6, 2},
    };
    return sheets;
}

void LabelPositions::press(int n, int positions)
{
    marked = QList<bool>(positions, false);
    vneti = 0;
    for (int i = 1; i < n && i <= positions; ++i)
        marked[i - 1] = true;
    vneti = qBound(0, n - 1, positions);
}

} // namespace qorv::labels
