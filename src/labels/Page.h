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
//   turns about the centre of its box. Its lines (line feeds; broken at
//   blanks when `wrap` is set) are set in the box as it reads turned: a
//   quarter turn swaps the box's width and height. They are aligned by
//   `align`, horizontally (left when none) and vertically (centred when
//   none).
// - A text or memo in white on no background is no ink on paper: it is left
//   out of the page (PDF text and exports included), as a hidden field is.
// - Fonts are named by the faces of the original forms ("Arial", "Courier
//   New", "Arial Narrow"); the renderer uses the metric-compatible free faces
//   (Liberation Sans, Liberation Mono, Liberation Sans Narrow).
// - A memo never wraps and never grows by itself: a line beyond its height
//   is not drawn, which is why layouts check memoFits() before they print.
//   fitToBox() is the one rule that makes a line too wide for its box fit
//   (smaller type, then wrapping) instead of letting the box cut it.
#include "labels/Codes.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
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
enum class ShapeKind { Rectangle, HorizontalLine, VerticalLine, Ellipse, RoundedRectangle, Path };
// What a picture shows, so that tests and later layouts can find it.
enum class PictureRole { File, Photo, Logo, GroupLogo, ProductLogo };

struct Item {
    ItemKind kind = ItemKind::Text;
    QString name; // the design name of the field ("QRFueraPaciente")
    QRectF box; // millimetres
    bool visible = true;

    // Text and memo
    QString text; // Text: one line, or several (line feeds) when rotated; Memo: unused
    QStringList lines; // Memo
    FontSpec font;
    QColor color = Qt::black;
    Qt::Alignment align = Qt::AlignLeft;
    double angle = 0; // degrees, counter-clockwise
    bool wrap = false; // rotated text: lines broken at blanks to the box
    bool transparent = true;
    QColor background = Qt::white;

    // Picture
    QImage image;
    PictureRole role = PictureRole::File;
    bool stretch = true; // false: keep the picture's aspect, centred

    // Code
    std::shared_ptr<const CodeSymbol> code;

    // Shape
    ShapeKind shape = ShapeKind::Rectangle;
    double penMm = 0.2;
    QColor fill = Qt::transparent;
    double radiusMm = 0; // RoundedRectangle: corner radius
    QPainterPath path; // Path: lines and arcs in millimetres from the box's top-left corner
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

// How the preview first sizes a page: its width to the window's (scrolled
// down for the rest), or the whole page within the window.
enum class PreviewFit { Window, Page };

struct Document {
    QString title; // the print job's name
    std::vector<Page> pages;
    // The preview opens maximised (else in a normal window) and zoomed as
    // said here; the user zooms from there.
    bool previewMaximised = true;
    PreviewFit previewFit = PreviewFit::Window;
    // The preview also saves it as a spreadsheet (xlsx) and as RTF.
    bool tableExports = false;
    // It names no printer: the user picks one, the system's default first.
    bool askPrinter = false;
};

// Builders of the common items.
Item textItem(const QString& name, const QRectF& box, const QString& text, const FontSpec& font = {},
              Qt::Alignment align = Qt::AlignLeft);
Item memoItem(const QString& name, const QRectF& box, const QStringList& lines, const FontSpec& font);
Item pictureItem(const QString& name, const QRectF& box, const QImage& image, PictureRole role);
Item codeItem(const QString& name, const QRectF& box, std::shared_ptr<const CodeSymbol> code);
Item shapeItem(const QString& name, const QRectF& box, ShapeKind shape, double penMm = 0.2);
Item roundedRectItem(const QString& name, const QRectF& box, double radiusMm, double penMm = 0.2);
// `path` in millimetres from the page's top-left corner; the item's box is
// its bounding box (so page offsets move it like any item).
Item pathItem(const QString& name, const QPainterPath& path, double penMm = 0.2);

// False for an item that leaves nothing on paper: hidden, or a text or memo
// in white on no background. Renderers and exports skip it.
bool printsInk(const Item& item);

// The lines of a text item as printed: its text split at line feeds and,
// for a rotated one with `wrap`, broken at blanks to its frame's width.
// For a rotated one `frameMm`, when given, is set to textFrameMm(item).
QStringList textLines(const Item& item, QSizeF* frameMm = nullptr);
// The frame a text's lines are set in, as it reads: the box, its width and
// height swapped by a quarter turn.
QSizeF textFrameMm(const Item& item);

// The free face that stands in for a design face.
QString substituteFamily(const QString& designFamily);

// Height of one memo line of `font` in millimetres, and how many whole lines
// a box of `heightMm` holds.
double memoLineHeightMm(const FontSpec& font);
int memoCapacity(const FontSpec& font, double heightMm);
// Width of `text` in `font`, in millimetres.
double textWidthMm(const QString& text, const FontSpec& font);

// True when every line of the memo is drawn: its lines fit its height
// (blank lines at its end take no room).
bool memoFits(const Item& memo);
// How many lines a memo needs: its lines up to the last one with ink.
int inkedLineCount(const QStringList& lines);
// The lines broken at blanks (continuations indented two blanks) so that
// each is no wider than `widthMm` in `font`; a line that cannot be broken
// so is kept as it is.
QStringList wrapToWidth(const QStringList& lines, const FontSpec& font, double widthMm);
// A text of paragraphs (line feeds) wrapped at blanks as prose is: each
// line no wider than `widthMm`, continuation lines starting at the margin
// like the first.
QStringList wrapParagraphs(const QString& text, const FontSpec& font, double widthMm);

// The resolution texts are measured at. Pages are drawn on paper (PDF,
// printer) at the same one: a font's size in device pixels is rounded, so
// at another resolution a text fitted to its box to the hair could come out
// wider than measured and lose its last letter at the box's edge.
inline constexpr double kMeasureDpi = 1200;

// The smallest type a line is set in to fit its box; below it print is no
// longer readable.
inline constexpr double kFloorPoints = 4.0;

// What fitToBox did to an item.
struct BoxFit {
    double points = 0; // the size the item is set in now
    bool shrunk = false; // set smaller than designed
    bool wrapped = false; // lines broken at blanks
    QStringList lost; // lines that fit in no way (the item is unchanged)
};

// Makes every line of a text or memo item fit its box, so that nothing is
// cut at its edge or below it: first the type is made smaller, down to
// `floorPoints`, until every line fits the width and a memo's lines fit its
// height; lines still too wide are then wrapped at blanks (continuations
// indented two blanks) at the largest size whose wrapped lines fit the
// box's height (a text wrapped so becomes a memo of those lines, its text
// kept; a rotated text keeps its kind, its lines joined by line feeds, and
// wraps only when `wrap` asks for it). A line too wide in every way is
// listed in `lost` and the item is left as it was; a memo of narrow lines
// that are too many even in the smallest type is set in that type, and
// what it still cannot hold is left to memoFits' callers. Hidden and white
// items and other kinds are left alone.
BoxFit fitToBox(Item& item, double floorPoints = kFloorPoints);

} // namespace qorv::labels
