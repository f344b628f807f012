/*
 * Turns finished label documents into PDF files or previews, and works out which printer or
 * preview a print goes to. The two printer choosers put their question through a callback, and a
 * run-wide answer can wrap that callback so that several prints share one reply. Reports and
 * labels go to the registered preview viewer, which is shared by the whole process; while none is
 * set, they are saved as PDFs in the printout folder. The clean-up at the end deletes old PDFs
 * from that same folder.
 */
#include "labels/LabelOutput.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "labels/Render.h"
#include "settings/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qorv::labels {

PdfOutput::PdfOutput(QString folder)
    : m_folder(std::move(folder))
{
}

bool PdfOutput::print(const Document& doc, const QString& printer, bool preview, QString* error)
{
    Q_UNUSED(printer);
    Q_UNUSED(preview);
    if (failing) {
        if (error)
            *error = QStringLiteral("output refused");
        return false;
    }
    // The number is one more than the files written so far, so a first "Dosarion-m.000" becomes
    // "Dosarion-m.000-001.pdf". A failed write adds nothing, and its number is used again.
    const QString file = QDir(m_folder).filePath(
        QStringLiteral("%1-%2.pdf").arg(safeFileName(doc.title)).arg(m_files.size() + 1, 3, 10, QLatin1Char('0')));
    if (!writePdf(doc, file, error))
        return false;
    // Both lists grow together and only after a successful write, so a file and its document share
    // an index.
    m_files << file;
    m_docs.push_back(doc);
    return true;
}

QString previewChoice()
{
    return Lng(QStringLiteral("CAPTION_VISTA_PREVIA_PDF"),
               QStringLiteral("VISTA PREVIA (IMPRIMIR EN OTRA IMPRESORA O GUARDAR PDF)"));
}

PrinterChoice choosePrinter(const QString& wanted, const QStringList& installed, const PrinterQuestion& ask)
{
    PrinterChoice c;
    if (!wanted.isEmpty() && installed.contains(wanted)) {
        c.printer = wanted;
        return c;
    }
    // The joined tail belongs to the second case only, since + binds tighter than ?:. The first
    // text already ends by asking for a printer.
    c.reason = wanted.isEmpty() ? Lng(QStringLiteral("WRN_ETI_SIN_IMPRESORA"),
                                      QStringLiteral("NO HAY IMPRESORA DE ETIQUETAS CONFIGURADA. ELIJA UNA IMPRESORA"))
                                : Lng(QStringLiteral("WRN_ETI_IMPRESORA_NO_EXISTE"),
                                      QStringLiteral("LA IMPRESORA DE ETIQUETAS NO ESTA INSTALADA:"))
            + u' ' + wanted + QStringLiteral(". ")
            + Lng(QStringLiteral("WRN_ETI_ELIJA_IMPRESORA"), QStringLiteral("ELIJA UNA IMPRESORA"));
    // Without any printer the preview is the only way to the label: its PDF.
    if (installed.isEmpty()) {
        c.preview = true;
        return c;
    }
    if (ask) {
        // No answer, or a name that is not installed, sets neither printer nor preview; the caller
        // gets just the reason.
        const std::optional<QString> chosen = ask(c.reason, QStringList{previewChoice()} + installed);
        if (chosen && *chosen == previewChoice())
            c.preview = true;
        else if (chosen && installed.contains(*chosen))
            c.printer = chosen;
    }
    return c;
}

// The choice itself is dropped: the call is made for the answer that question() stores. Nothing is
// stored when the wanted printer is installed or no printer is.
void RunPrinterAnswer::askBefore(const QString& wanted, const QStringList& installed, const PrinterQuestion& ask)
{
    // choosePrinter asks only when the printer wanted cannot be used.
    choosePrinter(wanted, installed, question(ask));
}

// The function returned holds this object's address, so the object must outlive it.
PrinterQuestion RunPrinterAnswer::question(PrinterQuestion ask)
{
    return [this, ask = std::move(ask)](const QString& reason, const QStringList& choices) -> std::optional<QString> {
        // The outer optional says the question was put, the inner one holds the reply. A cancel is
        // stored too, so the user is not asked again.
        if (!m_answer)
            m_answer = ask ? ask(reason, choices) : std::nullopt;
        return answerFor(choices);
    };
}

std::optional<QString> RunPrinterAnswer::answerFor(const QStringList& choices) const
{
    if (m_answer && *m_answer && choices.contains(**m_answer))
        return *m_answer;
    // Unanswered, or a printer this question does not offer: the preview,
    // which the run holds for its end.
    if (choices.contains(previewChoice()))
        return previewChoice();
    return std::nullopt;
}

// Offers the system default first and the preview last: installed A, B, C with default B gives B,
// A, C, preview. A default that is not installed is not offered.
PrinterChoice askPrinterFor(const QStringList& installed, const QString& systemDefault, const PrinterQuestion& ask)
{
    PrinterChoice c;
    c.reason = Lng(QStringLiteral("WRN_ETI_ELIJA_IMPRESORA"), QStringLiteral("ELIJA UNA IMPRESORA"));
    if (installed.isEmpty()) {
        c.preview = true;
        return c;
    }
    QStringList choices = installed;
    if (choices.removeAll(systemDefault) > 0)
        choices.prepend(systemDefault);
    choices << previewChoice();
    if (ask) {
        const std::optional<QString> chosen = ask(c.reason, choices);
        if (chosen && *chosen == previewChoice())
            c.preview = true;
        else if (chosen && installed.contains(*chosen))
            c.printer = chosen;
    }
    return c;
}

// "A/B:1" becomes "A_B_1". Leading dots go, so no name is hidden or climbs a folder; ".." leaves
// nothing and becomes "document".
QString safeFileName(const QString& title)
{
    QString s;
    for (QChar ch : title) {
        if (ch.isLetterOrNumber() || ch == u' ' || ch == u'-' || ch == u'_' || ch == u'.')
            s += ch;
        else
            s += u'_';
    }
    s = s.trimmed();
    while (s.startsWith(u'.'))
        s.remove(0, 1);
    return s.isEmpty() ? QStringLiteral("document") : s.left(80);
}

QString printoutFolder()
{
    return QDir(programFolder()).filePath(QStringLiteral("EXPORT_PRINT_PDF"));
}

// Returns the path written, or an empty string after logging the failure.
QString savePdf(const Document& doc)
{
    const QString folder = printoutFolder();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString file = QDir(folder).filePath(
        safeFileName(doc.title) + QLatin1Char('_')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".pdf"));
    // Created owner-only before anything is written into it.
    QFile created(file);
    if (!created.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        LogWrite(QStringLiteral(": ERROR: PDF: ") + created.errorString());
        return {};
    }
    created.close();
    // The permissions passed to open count only for a file it creates; one already there under
    // this name gets them here.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString error;
    if (!writePdf(doc, file, &error)) {
        LogWrite(QStringLiteral(": ERROR: PDF: ") + error);
        // Otherwise an empty or half-written PDF would stay among the printouts.
        QFile::remove(file);
        return {};
    }
    return file;
}

namespace {

PreviewViewer& previewViewer()
{
    static PreviewViewer viewer;
    return viewer;
}

// False only when there is no viewer and the PDF could not be saved.
bool showInPreview(const Document& doc, QWidget* parent)
{
    if (previewViewer()) {
        previewViewer()(doc, parent);
        return true;
    }
    const QString file = savePdf(doc);
    if (file.isEmpty())
        return false;
    LogWrite(QStringLiteral(": PRINT: no preview; written to ") + file);
    return true;
}

} // namespace

void setPreviewViewer(PreviewViewer viewer)
{
    previewViewer() = std::move(viewer);
}

bool showReport(const Document& doc, QWidget* parent)
{
    if (doc.tableExports)
        return showInPreview(doc, parent);
    // The caller's document is const, so the flag is set on a copy.
    Document withExports = doc;
    withExports.tableExports = true;
    return showInPreview(withExports, parent);
}

bool showLabels(const Document& doc, QWidget* parent)
{
    return showInPreview(doc, parent);
}

// Pages keep the order of the documents, and one document with table exports turns them on for the
// whole result.
Document joinDocuments(const std::vector<Document>& docs, const QString& title)
{
    Document out;
    out.title = title;
    for (const Document& d : docs) {
        out.pages.insert(out.pages.end(), d.pages.begin(), d.pages.end());
        out.tableExports = out.tableExports || d.tableExports;
    }
    return out;
}

int removeOldPrintouts(const QDateTime& now, int keepHours)
{
    // Zero or less keeps every printout.
    if (keepHours <= 0)
        return 0;
    // Widened before multiplying: above 596523 hours the seconds would overflow a 32-bit int.
    const QDateTime limit = now.addSecs(-qint64(keepHours) * 3600);
    int removed = 0;
    const QFileInfoList files = QDir(printoutFolder())
                                    .entryInfoList({QStringLiteral("*.pdf"), QStringLiteral("*.PDF")},
                                                   QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    // A file dated exactly at the limit stays, and one that cannot be deleted is not counted.
    for (const QFileInfo& f : files)
        if (f.lastModified() < limit && QFile::remove(f.absoluteFilePath()))
            ++removed;
    if (removed > 0)
        LogWrite(QStringLiteral(": BOOT: %1 printouts older than %2 h removed").arg(removed).arg(keepHours));
    return removed;
}

int removeOldPrintouts()
{
    return removeOldPrintouts(QDateTime::currentDateTime(), inikeys::PrintoutKeepHours.readInt());
}

} // namespace qorv::labels
