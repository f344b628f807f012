#include "labels/LabelOutput.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "labels/Render.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace qorv::labels {

PdfOutput::PdfOutput(QString folder) : m_folder(std::move(folder)) {}

bool PdfOutput::print(const Document& doc, const QString& printer, bool preview, QString* error)
{
    Q_UNUSED(printer);
    Q_UNUSED(preview);
    if (failing) {
        if (error)
            *error = QStringLiteral("output refused");
        return false;
    }
    const QString file = QDir(m_folder).filePath(
        QStringLiteral("%1-%2.pdf").arg(safeFileName(doc.title)).arg(m_files.size() + 1, 3, 10, QLatin1Char('0')));
    if (!writePdf(doc, file, error))
        return false;
    m_files << file;
    m_docs.push_back(doc);
    return true;
}

PrinterChoice choosePrinter(const QString& wanted, const QStringList& installed, const PrinterQuestion& ask)
{
    PrinterChoice c;
    if (!wanted.isEmpty() && installed.contains(wanted)) {
        c.printer = wanted;
        return c;
    }
    c.reason = wanted.isEmpty()
        ? Lng(QStringLiteral("WRN_ETI_SIN_IMPRESORA"), QStringLiteral("NO HAY IMPRESORA DE ETIQUETAS CONFIGURADA. ELIJA UNA IMPRESORA"))
        : Lng(QStringLiteral("WRN_ETI_IMPRESORA_NO_EXISTE"), QStringLiteral("LA IMPRESORA DE ETIQUETAS NO ESTA INSTALADA:"))
            + u' ' + wanted + QStringLiteral(". ")
            + Lng(QStringLiteral("WRN_ETI_ELIJA_IMPRESORA"), QStringLiteral("ELIJA UNA IMPRESORA"));
    if (ask) {
        const std::optional<QString> chosen = ask(c.reason, installed);
        if (chosen && installed.contains(*chosen))
            c.printer = chosen;
    }
    return c;
}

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

bool savePdfAndOpen(const Document& doc)
{
    const QString folder = QDir(programFolder()).filePath(QStringLiteral("EXPORT_PRINT_PDF"));
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(safeFileName(doc.title) + QLatin1Char('_')
                                               + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))
                                               + QStringLiteral(".pdf"));
    QString error;
    if (!writePdf(doc, file, &error)) {
        LogWrite(QStringLiteral(": ERROR: PDF: ") + error);
        return false;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    return true;
}

} // namespace qorv::labels
