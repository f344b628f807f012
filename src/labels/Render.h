#pragma once
// Drawing pages on a back-end. One routine draws a page on any painter in
// device pixels; the back-ends around it are the PDF file (QPdfWriter), the
// image (tests, the README picture, the preview) and, in labels/ui, the
// printer. Every back-end draws the same display list the same way.
#include "labels/Page.h"

#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>

class QPainter;
class QPagedPaintDevice;

namespace qorv::labels {

// The font that draws a FontSpec (free face, point size, weight, no hinting
// so that metrics do not depend on the device).
QFont qfontFor(const FontSpec& spec);

// Draws `page` with `painter`, whose device has `dotsPerMm` pixels per
// millimetre and whose origin is the page's top-left corner.
void renderPage(QPainter& painter, const Page& page, double dotsPerMm);

// The page as a picture at `dpi` (white background).
QImage renderImage(const Page& page, double dpi = 150);

// Every page on a paged device (PDF writer, printer), each with its own
// paper size and no margins. False with `error` set when the device cannot
// be painted on.
bool renderDocument(QPagedPaintDevice& device, const Document& doc, QString* error);

// Keeps what `page` prints inside the printable area, the paper less
// `unprintableMm` (the margins a printer cannot print in): a page whose ink
// reaches into them is moved in and, when it is larger than the area, set
// smaller as a whole; a page within the area is left as it is. Its texts are
// then fitted to their boxes as anywhere (smaller type down to the floor,
// then wrapped). False with `lost` naming the lines that fit in no way.
bool keepInPrintableArea(Page& page, const QMarginsF& unprintableMm, QStringList* lost = nullptr);
// The same for every page of `doc`, `unprintableMm` giving the margins for
// a paper size; a list that no longer holds all its lines keeps what it
// holds, its last line saying on which sheet the rest follows, and the rest
// goes on to sheets of the same size inserted after its page. False with
// `lost` naming the lines that fit in no way.
bool keepDocumentInPrintableArea(Document& doc, const std::function<QMarginsF(const QSizeF&)>& unprintableMm,
                                 QStringList* lost = nullptr);
// The extent of the ink a page leaves: the boxes of its items, a plain text
// or memo only as wide as its lines are set. Empty for a blank page.
QRectF inkBounds(const Page& page);

// Writes the document to a PDF file. The file appears only when the whole
// document was written: a failure leaves no partial file behind (and an
// older file of that name untouched).
bool writePdf(const Document& doc, const QString& fileName, QString* error);

} // namespace qorv::labels
