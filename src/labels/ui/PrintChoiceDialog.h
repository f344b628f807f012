#pragma once
// The printer dialog of the preview's IMPRIMIR: one of the installed
// printers (the system's default first), the copies and the pages. It is
// the program's own, not Qt's: Qt's print dialog lists the home folder as it
// is made (the completer of the file name it proposes for printing to a
// file), and the listing reads files there to guess their types. Started in
// the program folder as its home, as a launcher may start it, that read and
// its close take the program's locks off the database it has open, and
// another program's next read removes the write-ahead log under it. This
// dialog lists no folder and reads no file; printing to a file is the
// preview's GUARDAR PDF.
#include "app/ui/QorvForm.h"
#include "labels/Page.h"

#include <optional>

class QComboBox;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace qorv::labels {

struct PrintChoice {
    QString printer;
    int copies = 1;
    // The pages printed, counted from 1, both included.
    int fromPage = 1;
    int toPage = 1;
};

// The pages `from` to `to` (counted from 1, both included) of `doc`, kept
// within the pages it has.
Document documentPages(const Document& doc, int from, int to);

class TDlgImprimir : public TQorvDlgForm {
    Q_OBJECT
public:
    TDlgImprimir(const QStringList& printers, const QString& defaultPrinter, int pages, QWidget* parent = nullptr);

    PrintChoice choice() const;

    QComboBox* cbImpresora;
    QSpinBox* edtCopias;
    QRadioButton* rbTodas;
    QRadioButton* rbPaginas;
    QSpinBox* edtDesde;
    QSpinBox* edtHasta;
    QPushButton* Aceptar;
    QPushButton* Cancelar;

private:
    int m_pages;
};

// Asks for the printer, copies and pages of a document of `pages` pages;
// nothing when cancelled, or when no printer is installed (said).
// `printers` and `defaultPrinter` default to the system's.
std::optional<PrintChoice> askPrintChoice(QWidget* parent, int pages,
                                          const std::optional<QStringList>& printers = std::nullopt,
                                          const std::optional<QString>& defaultPrinter = std::nullopt);

} // namespace qorv::labels
