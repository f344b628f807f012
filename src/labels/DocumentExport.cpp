#include "labels/DocumentExport.h"

#include "settings/GridExport.h"

#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace qorv::labels {
namespace {

struct PlacedText {
    double top = 0;
    double left = 0;
    QString text; // empty: a field with nothing in it, still a cell of its column
};

// Texts whose tops lie this close share a row (a caption and its value
// drawn in different sizes).
constexpr double kRowToleranceMm = 1.2;
// Fields whose left edges lie this close are one column.
constexpr double kColumnToleranceMm = 1.0;

void collectPage(const Page& page, std::vector<PlacedText>& out)
{
    for (const Item& it : page.items) {
        if (!printsInk(it))
            continue;
        if (it.kind == ItemKind::Text) {
            out.push_back({it.box.top(), it.box.left(), textLines(it).join(u' ').trimmed()});
        } else if (it.kind == ItemKind::Memo) {
            const double lh = memoLineHeightMm(it.font);
            const int n = std::min<int>(int(it.lines.size()), std::max(1, memoCapacity(it.font, it.box.height())));
            for (int i = 0; i < n; ++i) {
                const QString t = it.lines.at(i);
                if (!t.trimmed().isEmpty())
                    out.push_back({it.box.top() + i * lh, it.box.left(), t.trimmed()});
            }
        }
    }
}

using Row = std::vector<PlacedText>;

// The page's texts gathered into rows by their top edge, each row left to
// right; rows with no text in any field are left out.
std::vector<Row> pageRows(const Page& page)
{
    std::vector<PlacedText> texts;
    collectPage(page, texts);
    std::stable_sort(texts.begin(), texts.end(),
                     [](const PlacedText& a, const PlacedText& b) { return a.top < b.top; });
    std::vector<Row> rows;
    size_t i = 0;
    while (i < texts.size()) {
        const double rowTop = texts[i].top;
        size_t j = i;
        while (j < texts.size() && texts[j].top - rowTop <= kRowToleranceMm)
            ++j;
        Row row(texts.begin() + long(i), texts.begin() + long(j));
        std::stable_sort(row.begin(), row.end(),
                         [](const PlacedText& a, const PlacedText& b) { return a.left < b.left; });
        if (std::any_of(row.begin(), row.end(), [](const PlacedText& t) { return !t.text.isEmpty(); }))
            rows.push_back(std::move(row));
        i = j;
    }
    return rows;
}

} // namespace

std::vector<QStringList> documentRows(const Document& doc)
{
    std::vector<QStringList> out;
    std::vector<Row> rows;
    for (const Page& page : doc.pages)
        for (Row& row : pageRows(page))
            rows.push_back(std::move(row));
    {
        // The document's table: the rows whose fields stand at the same left
        // edges, the set of edges most rows share (a list's lines, kept
        // whole with their empty fields). Each value of a row on those
        // columns is put in the column its field stands in, so that an
        // empty field leaves its cell empty instead of pulling the next
        // value under its heading.
        std::vector<std::pair<std::vector<double>, int>> layouts;
        for (const Row& row : rows) {
            if (row.size() < 2)
                continue;
            std::vector<double> lefts;
            for (const PlacedText& t : row)
                lefts.push_back(t.left);
            const auto same = std::find_if(layouts.begin(), layouts.end(), [&](const auto& l) {
                return l.first.size() == lefts.size()
                    && std::equal(lefts.begin(), lefts.end(), l.first.begin(),
                                  [](double a, double b) { return std::abs(a - b) <= kColumnToleranceMm; });
            });
            if (same == layouts.end())
                layouts.push_back({lefts, 1});
            else
                ++same->second;
        }
        std::vector<double> columns;
        int most = 1;
        for (const auto& [lefts, n] : layouts)
            if (n > most || (n == most && lefts.size() > columns.size())) {
                most = n;
                columns = lefts;
            }
        const auto columnOf = [&](double left) {
            for (size_t c = 0; c < columns.size(); ++c)
                if (std::abs(columns[c] - left) <= kColumnToleranceMm)
                    return int(c);
            return -1;
        };
        for (const Row& row : rows) {
            QStringList cells;
            const bool onColumns = row.size() >= 2
                && std::all_of(row.begin(), row.end(), [&](const PlacedText& t) { return columnOf(t.left) >= 0; });
            if (onColumns) {
                for (const PlacedText& t : row) {
                    const int at = columnOf(t.left);
                    while (cells.size() <= at)
                        cells << QString();
                    // Two fields in one column share its cell.
                    if (!t.text.isEmpty())
                        cells[at] = cells[at].isEmpty() ? t.text : cells[at] + u' ' + t.text;
                }
                while (!cells.isEmpty() && cells.back().isEmpty())
                    cells.removeLast();
            } else {
                // Not part of the table (titles, captions, footers): its
                // values left to right.
                for (const PlacedText& t : row)
                    if (!t.text.isEmpty())
                        cells << t.text;
            }
            out.push_back(cells);
        }
    }
    return out;
}

bool exportXlsx(const Document& doc, const QString& fileName, QString* error)
{
    std::vector<QStringList> rows = documentRows(doc);
    QStringList first;
    if (!rows.empty()) {
        first = rows.front();
        rows.erase(rows.begin());
    }
    return ExportarGridXlsx(fileName, doc.title.left(31).isEmpty() ? QStringLiteral("Informe") : doc.title.left(31),
                            first, rows, error);
}

QByteArray rtfOfRows(const std::vector<QStringList>& rows)
{
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs16\n";
    for (const QStringList& row : rows) {
        bool firstCell = true;
        for (const QString& cell : row) {
            if (!firstCell)
                out += "\\tab ";
            firstCell = false;
            for (const QChar c : cell) {
                const ushort u = c.unicode();
                if (c == u'\\' || c == u'{' || c == u'}') {
                    out += '\\';
                    out += char(u);
                } else if (u >= 0x20 && u < 0x80) {
                    out += char(u);
                } else if (u >= 0xA0 && u <= 0xFF) {
                    // Latin-1 letters are the same bytes in the code page.
                    out += "\\'" + QByteArray::number(u, 16).rightJustified(2, '0');
                } else if (u >= 0x80) {
                    // Unicode with an ASCII fallback for old readers.
                    out += "\\u" + QByteArray::number(qint16(u)) + '?';
                }
            }
        }
        out += "\\par\n";
    }
    out += "}\n";
    return out;
}

bool exportRtf(const Document& doc, const QString& fileName, QString* error)
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    f.write(rtfOfRows(documentRows(doc)));
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

} // namespace qorv::labels
