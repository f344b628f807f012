#pragma once
// The version-history viewer TDlgViewVersions ("CONSULTA DE VERSION"): a
// read-only memo with the lines of a change log, and ACEPTAR.
#include "app/ui/QorvForm.h"

#include <QString>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;

namespace qorv {

class TDlgViewVersions : public TQorvDlgForm {
    Q_OBJECT
public:
    explicit TDlgViewVersions(QWidget* parent = nullptr);
    QPlainTextEdit* MVersiones;
    QPushButton* btnAceptar;

    void setLines(const QStringList& lines);
};

// The lines the viewer shows for a change log: the whole file with its
// markers cleaned for the filter "000", else the entries newer than the
// build `filter`.
QStringList versionViewerLines(const QString& filter, const QString& file);

// Fills the viewer and shows it modally; true when closed with ACEPTAR.
bool MostrarVersiones(const QString& filter, const QString& caption, const QString& file);

} // namespace qorv
