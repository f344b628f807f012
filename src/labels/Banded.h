#pragma once
// Banded lists: the engine behind every printed list and report form.
//
// A report walks its rows once per pass. Each page gets a page header at
// the top and a page footer at the bottom (both printed on every page, the
// first and last included); a group header is printed before the first row
// and whenever the group key changes; each row prints a detail band whose
// height the report may compute per row; a summary band ends the list.
// With several columns the detail bands fill a column downwards, then the
// next column to the right, then the next page (label sheets such as 72 x 36
// mm rolls or A4 label sheets are one-column or multi-column reports on
// custom paper).
//
// Layout runs twice: the first pass counts the pages, the second draws them
// with the count known, so a footer can print "page / pages" right on every
// page. Bands emit items in millimetres relative to their own top-left
// corner; the engine moves them into place.
#include "labels/Page.h"

#include <functional>

namespace qorv::labels {

struct BandInfo {
    int page = 1; // 1-based
    int pageCount = 0; // 0 during the counting pass
    int row = -1; // the row a detail or group band prints; -1 otherwise
    int column = 0; // the column of a detail band
    double widthMm = 0; // the band's width (the column's for details)
};

// Items a band adds, relative to the band's top-left corner.
using BandItems = std::vector<Item>;
using BandFill = std::function<void(BandItems& out, const BandInfo& info)>;

struct BandDef {
    double heightMm = 0;
    BandFill fill;
    bool present() const { return bool(fill) || heightMm > 0; }
};

struct BandedReport {
    QString title;
    QSizeF paperMm{210, 297};
    double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
    int columns = 1;
    double columnGapMm = 0;

    int rowCount = 0;
    BandDef pageHeader; // every page
    BandDef titleBand; // once, at the top of the first page under the header
    BandDef groupHeader; // on a change of groupKey (and before the first row)
    std::function<QString(int row)> groupKey;
    // False for a key whose group prints no header (blank positions of a
    // partly used label sheet); every key prints one when unset.
    std::function<bool(const QString& key)> groupHeaderShown;
    // A group header moves on to the next column with its first row when
    // both do not fit (lists); label sheets fill every position instead.
    bool groupHeaderKeepsWithRow = true;
    // The height of the group header before `row`; groupHeader.heightMm
    // when unset.
    std::function<double(int row)> groupHeaderHeight;
    BandDef detail; // one per row
    // The height of a row's detail band; detail.heightMm when unset.
    std::function<double(int row)> detailHeight;
    // What a row holds, as a refusal names a row its page cannot hold (the
    // medication); "detail <n>" when unset.
    std::function<QString(int row)> detailName;
    BandDef summary; // once, after the last row
    BandDef pageFooter; // every page, at the bottom of the printable area
    // A group header starts a new page when it changes (lists that print one
    // group per page).
    bool newPageOnGroup = false;
    // A group that goes on in the next column or page shows its header again
    // above the rest of its rows (reports whose rows name their group only
    // in its header).
    bool groupHeaderRepeats = false;
    // The preview also saves the report as a spreadsheet and as RTF.
    bool tableExports = false;
};

// Lays the report out: both passes. A report with no rows gives one page
// with its header, title, summary and footer (reports print when empty).
// Every text is fitted to its box (fitToBox): a value too long for its
// column is set smaller, then wrapped, rather than cut.
// A band taller than the space a page has for it is placed on a page of its
// own and cut at the page bottom; `overflow` (when given) then names it.
Document layoutBanded(const BandedReport& report, QStringList* overflow = nullptr);

// "n / N" as the page footers print it; `separator` as each form writes it.
QString pageOfPages(int page, int pageCount, const QString& separator = QStringLiteral(" / "));

} // namespace qorv::labels
