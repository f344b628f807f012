/*
 * Breaks a report's rows into pages of positioned items. layoutBanded runs two Pagers in turn, one
 * for the page count and one for the document it returns, then fits the texts. Within a Pager, run
 * picks the next band, placeInColumn and placeFull find room for it, and placeBand shifts its
 * items onto the last page. That page and the m_y cursor are shared state, so a page's footer must
 * be drawn before the next page is added.
 */
#include "labels/Banded.h"

#include <algorithm>

namespace qorv::labels {
namespace {

// Keeps a reference to the report, which must outlive it. Each object serves one run, because run
// moves the document out.
class Pager {
public:
    Pager(const BandedReport& r, int pageCount, QStringList* overflow)
        : m_r(r)
        , m_pageCount(pageCount)
        , m_overflow(overflow)
    {
        // Zero or negative columns count as one, which also keeps the division below defined. With
        // 210 mm paper, 10 mm side margins and 3 columns 5 mm apart, the full width is 190 and a
        // column is (190 - 10) / 3 = 60 mm.
        m_cols = std::max(1, r.columns);
        m_fullWidth = r.paperMm.width() - r.marginLeft - r.marginRight;
        m_colWidth = (m_fullWidth - r.columnGapMm * (m_cols - 1)) / m_cols;
        m_bottom = r.paperMm.height() - r.marginBottom - r.pageFooter.heightMm;
    }

    Document run()
    {
        m_doc.title = m_r.title;
        startPage();
        if (m_r.titleBand.present())
            placeFull(m_r.titleBand, m_r.titleBand.heightMm, QStringLiteral("title"));
        QString lastKey;
        bool groupShown = false;
        for (int row = 0; row < m_r.rowCount; ++row) {
            bool headerPlaced = false;
            if (m_r.groupKey && m_r.groupHeader.present()) {
                const QString key = m_r.groupKey(row);
                const bool shown = !m_r.groupHeaderShown || m_r.groupHeaderShown(key);
                // The first row is tested by its number because an empty first key would equal the
                // still empty lastKey.
                if (row == 0 || key != lastKey)
                    groupShown = shown;
                if ((row == 0 || key != lastKey) && shown) {
                    headerPlaced = true;
                    if (m_r.newPageOnGroup && row > 0) {
                        finishPage();
                        startPage();
                    }
                    // A group header never ends a column: it moves on with
                    // its first row.
                    const double next = m_r.groupHeaderKeepsWithRow ? rowHeight(row) : 0.0;
                    const double header = m_r.groupHeaderHeight ? m_r.groupHeaderHeight(row) : m_r.groupHeader.heightMm;
                    if (m_y + header + next > m_bottom && m_y > m_colTop)
                        nextColumn();
                    placeInColumn(m_r.groupHeader, header, row, QStringLiteral("group"));
                }
                lastKey = key;
            }
            // The break is made here, before placeInColumn would make it, so that the header lands
            // above the row. A group whose header is not shown gets no repeat, and headerPlaced
            // prevents a second copy straight after the first.
            if (m_r.groupHeaderRepeats && groupShown && !headerPlaced && m_y + rowHeight(row) > m_bottom + 1e-9
                && m_y > m_colTop + 1e-9) {
                nextColumn();
                placeInColumn(m_r.groupHeader,
                              m_r.groupHeaderHeight ? m_r.groupHeaderHeight(row) : m_r.groupHeader.heightMm, row,
                              QStringLiteral("group"));
            }
            placeInColumn(m_r.detail, rowHeight(row), row,
                          m_r.detailName ? m_r.detailName(row) : QStringLiteral("detail %1").arg(row + 1));
        }
        if (m_r.summary.present())
            placeFull(m_r.summary, m_r.summary.heightMm, QStringLiteral("summary"));
        finishPage();
        return std::move(m_doc);
    }

private:
    // Called more than once for a row and in both passes, so detailHeight has to give the same
    // answer for a row each time.
    double rowHeight(int row) const { return m_r.detailHeight ? m_r.detailHeight(row) : m_r.detail.heightMm; }

    void startPage()
    {
        Page p;
        p.sizeMm = m_r.paperMm;
        m_doc.pages.push_back(std::move(p));
        m_y = m_r.marginTop;
        if (m_r.pageHeader.present()) {
            placeBand(m_r.pageHeader, m_r.marginLeft, m_y, m_fullWidth, -1, 0);
            m_y += m_r.pageHeader.heightMm;
        }
        m_col = 0;
        // Equal to m_pageTop until placeFull lowers it; checkFits reads a difference as a
        // full-width band standing above the columns.
        m_colTop = m_y;
        m_pageTop = m_y;
        m_maxY = m_y;
    }

    void finishPage()
    {
        if (m_r.pageFooter.present())
            placeBand(m_r.pageFooter, m_r.marginLeft, m_r.paperMm.height() - m_r.marginBottom - m_r.pageFooter.heightMm,
                      m_fullWidth, -1, 0);
    }

    void nextColumn()
    {
        // Keeps the lowest point of the columns left behind. If three columns end at 250, 250 and
        // 90 mm, a summary starts at 250, not at 90.
        m_maxY = std::max(m_maxY, m_y);
        if (m_col + 1 < m_cols) {
            ++m_col;
            m_y = m_colTop;
            return;
        }
        finishPage();
        startPage();
    }

    void checkFits(double h, const QString& what)
    {
        // The 1e-9 absorbs rounding in the summed heights, so rows that fill a column exactly
        // still fit.
        if (m_y + h <= m_bottom + 1e-9)
            return;
        const bool emptyColumn = m_y <= m_colTop + 1e-9;
        if (!emptyColumn) {
            nextColumn();
        } else if (m_colTop > m_pageTop + 1e-9) {
            // Under a title or summary band: a fresh page has more room.
            finishPage();
            startPage();
        }
        if (m_y + h > m_bottom + 1e-9 && m_overflow)
            m_overflow->append(what);
    }

    void placeInColumn(const BandDef& band, double h, int row, const QString& what)
    {
        checkFits(h, what);
        const double x = m_r.marginLeft + m_col * (m_colWidth + m_r.columnGapMm);
        placeBand(band, x, m_y, m_colWidth, row, m_col, h);
        m_y += h;
        m_maxY = std::max(m_maxY, m_y);
    }

    void placeFull(const BandDef& band, double h, const QString& what)
    {
        // A full-width band starts below everything already on the page.
        m_y = std::max(m_y, m_maxY);
        m_col = 0;
        // The m_pageTop test keeps a band too tall for a whole page from leaving a blank page
        // before it.
        if (m_y + h > m_bottom + 1e-9 && m_y > m_pageTop + 1e-9) {
            finishPage();
            startPage();
        }
        if (m_y + h > m_bottom + 1e-9 && m_overflow)
            m_overflow->append(what);
        placeBand(band, m_r.marginLeft, m_y, m_fullWidth, -1, 0, h);
        m_y += h;
        m_maxY = m_y;
        // Later columns start below this band, so nextColumn does not return to a height where
        // they would print over it.
        m_colTop = m_y;
    }

    void placeBand(const BandDef& band, double x, double y, double width, int row, int column, double height = -1)
    {
        if (!band.fill)
            return;
        BandInfo info;
        info.page = int(m_doc.pages.size());
        info.pageCount = m_pageCount;
        info.row = row;
        info.column = column;
        info.widthMm = width;
        BandItems items;
        band.fill(items, info);
        Page& page = m_doc.pages.back();
        // The limit is the paper's edge and not m_bottom, because the page footer is itself drawn
        // below m_bottom.
        const double pageBottom = m_r.paperMm.height();
        for (Item& it : items) {
            it.box.translate(x, y);
            // A band that could not fit is cut at the paper's edge.
            if (it.box.top() >= pageBottom)
                continue;
            if (it.box.bottom() > pageBottom)
                it.box.setBottom(pageBottom);
            page.items.push_back(std::move(it));
        }
    }

    const BandedReport& m_r;
    int m_pageCount;
    QStringList* m_overflow;
    Document m_doc;
    int m_cols = 1;
    double m_fullWidth = 0, m_colWidth = 0, m_bottom = 0;
    double m_y = 0, m_colTop = 0, m_maxY = 0, m_pageTop = 0;
    int m_col = 0;
};

} // namespace

Document layoutBanded(const BandedReport& report, QStringList* overflow)
{
    // First pass: count the pages. Second pass: draw them knowing the count;
    // the breaks are the same because band heights do not depend on it.
    const int pages = int(Pager(report, 0, nullptr).run().pages.size());
    // Only this pass gets the overflow list; given to both, it would name each oversized band
    // twice.
    Document doc = Pager(report, pages, overflow).run();
    doc.tableExports = report.tableExports;
    // Every text fits its box as on a label: set smaller, then wrapped,
    // never cut at a column's edge or run into the next column.
    for (Page& p : doc.pages)
        for (Item& it : p.items)
            fitToBox(it);
    return doc;
}

QString pageOfPages(int page, int pageCount, const QString& separator)
{
    return QString::number(page) + separator + QString::number(pageCount);
}

} // namespace qorv::labels
