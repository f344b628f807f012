#pragma once
// Reading back what a PDF shows with the test-time tools the set-up script
// installs: word boxes from pdftotext -bbox (poppler-utils), pages as PNG
// from pdftoppm, codes decoded by zbarimg (zbar-tools) and dmtxread
// (dmtx-utils).
#include "support/WaitFor.h"

#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace qorv::labels::test {

struct PdfWord {
    QString text;
    QRectF mm; // on the page, in millimetres
};

inline QString runTool(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(qorv::test::faultLimitMs())) {
        ADD_FAILURE() << program.toStdString() << " is missing: bash scripts/deps.sh installs it";
        return {};
    }
    p.waitForFinished(qorv::test::faultLimitMs(120000));
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The words of page `page` (1-based).
inline std::vector<PdfWord> pdfWords(const QString& pdf, int page = 1)
{
    QTemporaryDir dir;
    const QString html = dir.filePath(QStringLiteral("words.html"));
    runTool(QStringLiteral("pdftotext"),
            {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
             QString::number(page), pdf, html});
    QFile f(html);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString s = QString::fromUtf8(f.readAll());
    static const QRegularExpression re(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    std::vector<PdfWord> out;
    const double k = 25.4 / 72.0;
    for (auto it = re.globalMatch(s); it.hasNext();) {
        const auto m = it.next();
        QString t = m.captured(5);
        t.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
            .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""));
        const double x0 = m.captured(1).toDouble() * k, y0 = m.captured(2).toDouble() * k;
        const double x1 = m.captured(3).toDouble() * k, y1 = m.captured(4).toDouble() * k;
        out.push_back({t, QRectF(QPointF(x0, y0), QPointF(x1, y1))});
    }
    return out;
}

// The text of every page as pdftotext reads it, blanks and line ends made
// single blanks, pages separated by a form feed.
inline QString pdfText(const QString& pdf)
{
    QString t = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QStringList pages = t.split(QChar(12));
    for (QString& p : pages)
        p = p.simplified();
    return pages.join(QChar(12));
}

// True when every word of `text` is found inside `box` grown by `tolMm`.
inline ::testing::AssertionResult textInBox(const std::vector<PdfWord>& words, const QString& text, const QRectF& box,
                                            double tolMm = 0.5)
{
    const QRectF grown = box.adjusted(-tolMm, -tolMm, tolMm, tolMm);
    for (const QString& w : text.split(u' ', Qt::SkipEmptyParts)) {
        bool found = false;
        QString seen;
        for (const PdfWord& pw : words) {
            if (pw.text != w)
                continue;
            if (grown.contains(pw.mm)) {
                found = true;
                break;
            }
            seen +=
                QStringLiteral(" [%1,%2 %3x%4]").arg(pw.mm.x()).arg(pw.mm.y()).arg(pw.mm.width()).arg(pw.mm.height());
        }
        if (!found)
            return ::testing::AssertionFailure()
                << "\"" << w.toStdString() << "\" not inside [" << box.x() << "," << box.y() << " " << box.width()
                << "x" << box.height() << "]; found at:" << seen.toStdString();
    }
    return ::testing::AssertionSuccess();
}

// Page 1 of the PDF as a PNG at `dpi`; the file name.
inline QString pdfPagePng(const QString& pdf, const QTemporaryDir& dir, int dpi = 300)
{
    const QString base = dir.filePath(QStringLiteral("page"));
    runTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), QStringLiteral("-f"),
             QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"), pdf, base});
    return base + QStringLiteral(".png");
}

// Every code zbarimg finds, as "TYPE:data" lines.
inline QStringList zbarCodes(const QString& png)
{
    return runTool(QStringLiteral("zbarimg"), {QStringLiteral("-q"), png}).split(u'\n', Qt::SkipEmptyParts);
}

inline QString dmtxText(const QString& png)
{
    return runTool(QStringLiteral("dmtxread"),
                   {QStringLiteral("-m"), QStringLiteral("20000"), QStringLiteral("-N"), QStringLiteral("1"), png})
        .trimmed();
}

// The text unrtf reads from an RTF file (it writes the code page's bytes),
// blanks and line ends made single blanks.
inline QString unrtfText(const QString& rtf)
{
    QProcess p;
    p.start(QStringLiteral("unrtf"), {QStringLiteral("--text"), rtf});
    if (!p.waitForStarted(qorv::test::faultLimitMs())) {
        ADD_FAILURE() << "unrtf is missing: bash scripts/deps.sh installs it";
        return {};
    }
    p.waitForFinished(qorv::test::faultLimitMs());
    QString t = QString::fromLatin1(p.readAllStandardOutput());
    t = t.mid(t.indexOf(QStringLiteral("-----------------")) + 17);
    return t.simplified();
}

} // namespace qorv::labels::test
