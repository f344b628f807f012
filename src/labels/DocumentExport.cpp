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
    QString text;
};

// Texts whose tops lie this close share a row (a caption and its value
// drawn in different sizes).
constexpr double kRowToleranceMm = 1.2;

void collectPage(const Page& page, std::vector<PlacedText>& out)
{
    for (const Item& it : page.items) {
        if (!printsInk(it))
            continue;
        if (it.kind == ItemKind::Text) {
            const QString t = textLines(it).join(u' ').trimmed();
            if (!t.isEmpty())
                out.push_back({it.box.top(), it.box.left(), t});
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

} // namespace

std::vector<QStringList> documentRows(const Document& doc)
{
    std::vector<QStringList> rows;
    for (const Page& page : doc.pages) {
        std::vector<PlacedText> texts;
        collectPage(page, texts);
        std::stable_sort(texts.begin(), texts.end(), [](const PlacedText& a, const PlacedText& b) { return a.top < b.top; });
        size_t i = 0;
        while (i < texts.size()) {
            const double rowTop = texts[i].top;
            size_t j = i;
            while (j < texts.size() && texts[j].top - rowTop <= kRowToleranceMm)
                ++j;
            std::stable_sort(texts.begin() + long(i), texts.begin() + long(j),
                             [](const PlacedText& a, const PlacedText& b) { return a.left < b.left; });
            QStringList row;
            for (size_t k = i; k < j; ++k)
                row << texts[k].text;
            rows.push_back(row);
            i = j;
        }
    }
    return rows;
}

bool exportXlsx(const Document& doc, const QString& fileName, QString* error)
{
    std::vector<QStringList> rows = documentRows(doc);
    QStringList first;
    if (!rows.empty()) {
        first = rows.front();
        rows.erase(rows.begin());
    }
    return ExportarGridXlsx(fileName, doc.title.left(31).isEmpty() ? QStringLiteral("Informe") : doc.title.left(31), first,
                            rows, error);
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
