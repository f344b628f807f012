#pragma once
// Drawing pages on a back-end. One routine draws a page on any painter in
// device pixels; the back-ends around it are the PDF file (QPdfWriter), the
// image (tests, the README picture, the preview) and, in labels/ui, the
// printer. Every back-end draws the same display list the same way.
#include "labels/Page.h"

#include <QFont>
#include <QImage>
#include <QString>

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

// Writes the document to a PDF file. The file appears only when the whole
// document was written: a failure leaves no partial file behind (and an
// older file of that name untouched).
bool writePdf(const Document& doc, const QString& fileName, QString* error);

} // namespace qorv::labels
