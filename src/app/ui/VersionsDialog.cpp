/*
 * Shows a list of version notes in a read-only window. MostrarVersiones ties it together: it picks
 * the lines through versionViewerLines, fills the dialog and runs it modally.
 */
#include "app/ui/VersionsDialog.h"

#include "base/SharedChecks.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace qorv {

TDlgViewVersions::TDlgViewVersions(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgViewVersions"));
    setWindowTitle(QStringLiteral("CONSULTA DE VERSION"));
    MVersiones = namedWidget<QPlainTextEdit>(this, "MVersiones");
    MVersiones->setReadOnly(true);
    // Long lines are not wrapped, so each note line stays on one row and is read by scrolling
    // sideways.
    MVersiones->setLineWrapMode(QPlainTextEdit::NoWrap);
    btnAceptar = namedWidget<QPushButton>(this, "btnAceptar", QStringLiteral("ACEPTAR"));
    connect(btnAceptar, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MVersiones);
    layout->addLayout(buttonRow({btnAceptar}));
    resize(640, 480);
    formCreated();
}

void TDlgViewVersions::setLines(const QStringList& lines)
{
    MVersiones->setPlainText(lines.join(QLatin1Char('\n')));
    // Moved after the text is set, so that the view opens on the first line.
    MVersiones->moveCursor(QTextCursor::Start);
}

// Only the exact filter "000" loads the whole list; another value, even an empty one, goes to the
// filtered loader.
QStringList versionViewerLines(const QString& filter, const QString& file)
{
    // The notes start on the first line: a blank line above them read as an
    // empty change log at first sight.
    return filter == QLatin1String("000") ? CargarListaMarcada(file) : CargarListaMarcadaFiltro(filter, file);
}

bool MostrarVersiones(const QString& filter, const QString& caption, const QString& file)
{
    TDlgViewVersions dialog;
    dialog.setWindowTitle(caption);
    dialog.setLines(versionViewerLines(filter, file));
    // ACEPTAR gives true, while closing with Escape gives false.
    return dialog.exec() == QDialog::Accepted;
}

} // namespace qorv

#include "moc_VersionsDialog.cpp"
