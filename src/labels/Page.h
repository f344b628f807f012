#pragma once
// The display list every label, sheet and printed list is made of.
//
// A page is a list of items placed in millimetres from the page's top-left
// corner: texts (fixed, filled or rotated), fixed-column memos, pictures,
// codes and shapes. Layouts only build pages; the renderer (Render.h) draws
// them on any back-end (PDF, printer, image, preview) and tests read them
// back by item name without drawing anything.
//
// Conventions the layouts rely on:
// - Boxes are left, top, width, height in millimetres; a text is drawn
//   inside its box and clipped to it, top-aligned, as report labels are.
// - Angles are in degrees counter-clockwise as seen on paper; a rotated text
//   turns about the centre of its box.
// - Fonts are named by the faces of the original forms ("Arial", "Courier
//   New", "Arial Narrow"); the renderer uses the metric-compatible free faces
//   (Liberation Sans, Liberation Mono, Liberation Sans Narrow).
// - A memo never wraps and never grows: a line beyond its height is not
//   drawn, which is why layouts check memoFits() before they print.
#include "labels/Codes.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace qorv::labels {

struct FontSpec {
    QString family = QStringLiteral("Arial");
    double points = 8;
    bool bold = false;
    bool italic = false;
};

enum class ItemKind { Text, Memo, Picture, Code, Shape };
enum class ShapeKind { Rectangle, HorizontalLine, VerticalLine, Ellipse };
// What a picture shows, so that tests and later layouts can find it.
enum class PictureRole { File, Photo, Logo, GroupLogo, ProductLogo };

struct Item {
    ItemKind kind = ItemKind::Text;
    QString name;          // the design name of the field ("QRFueraPaciente")
    QRectF box;            // millimetres
    bool visible = true;

    // Text and memo
    QString text;          // Text: one line; Memo: unused
    QStringList lines;     // Memo
    FontSpec font;
    QColor color = Qt::black;
    Qt::Alignment align = Qt::AlignLeft;
    double angle = 0;      // degrees, counter-clockwise
    bool transparent = true;
    QColor background = Qt::white;

    // Picture
    QImage image;
    PictureRole role = PictureRole::File;
    bool stretch = true;   // false: keep the picture's aspect, centred

    // Code
    std::shared_ptr<const CodeSymbol> code;

    // Shape
    ShapeKind shape = ShapeKind::Rectangle;
    double penMm = 0.2;
    QColor fill = Qt::transparent;
};

struct Page {
    QSizeF sizeMm{210, 297};
    std::vector<Item> items;

    Item& add(Item item);
    // The first item of that name; null when none.
    Item* find(const QString& name);
    const Item* find(const QString& name) const;
    // Moves every item by dx, dy millimetres (page offsets of label stock).
    void offset(double dxMm, double dyMm);
};

struct Document {
    QString title;         // the print job's name
    std::vector<Page> pages;
};

// Builders of the common items.
Item textItem(const QString& name, const QRectF& box, const QString& text, const FontSpec& font = {},
              Qt::Alignment align = Qt::AlignLeft);
Item memoItem(const QString& name, const QRectF& box, const QStringList& lines, const FontSpec& font);
Item pictureItem(const QString& name, const QRectF& box, const QImage& image, PictureRole role);
Item codeItem(const QString& name, const QRectF& box, std::shared_ptr<const CodeSymbol> code);
Item shapeItem(const QString& name, const QRectF& box, ShapeKind shape, double penMm = 0.2);

// The free face that stands in for a design face.
QString substituteFamily(const QString& designFamily);

// Height of one memo line of `font` in millimetres, and how many whole lines
// a box of `heightMm` holds.
double memoLineHeightMm(const FontSpec& font);
int memoCapacity(const FontSpec& font, double heightMm);
// Width of `text` in `font`, in millimetres.
double textWidthMm(const QString& text, const FontSpec& font);

// True when every line of the memo is drawn: its lines fit its height.
bool memoFits(const Item& memo);

} // namespace qorv::labels
