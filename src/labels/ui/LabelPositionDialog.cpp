/*
 * Shows each label sheet as a tab with a grid of numbered cells and turns a press on a cell into a
 * value the caller reads after the dialog closes. The constructor builds the pages from the
 * LabelSheets() table and tags each cell with its page and number. The event filter reads those
 * tags and passes them to pulsar, which redraws the page and updates vneti, the one result shared
 * by all pages.
 */
#include "labels/ui/LabelPositionDialog.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qorv {
namespace {

const char* kFree = "QLabel { background: #e3e3e3; border: 1px solid #9a9a9a; }";
const char* kUsed = "QLabel { background: white; border: 1px solid #9a9a9a; }";

} // namespace

TDlgPrintEti::TDlgPrintEti(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgPrintEti"));
    setWindowTitle(QStringLiteral("Posicionamiento de etiquetas"));
    TiposEti = namedWidget<QTabWidget>(this, "TiposEti");
    for (const labels::LabelSheet& s : labels::LabelSheets()) {
        auto* page = new QWidget;
        // The page name is the key that soloPaginas, posicion and pulsar compare, so it must stay
        // equal to the table's entry.
        page->setObjectName(QLatin1String(s.page));
        auto* grid = new QGridLayout(page);
        grid->setSpacing(0);
        // Numbered down the first column, then down the next.
        for (int c = 0; c < s.columns; ++c) {
            for (int r = 0; r < s.rows; ++r) {
                // Numbers start at 1 and run column by column: with 6 rows, c = 1 and r = 0 give
                // 7, the top of the second column.
                const int n = c * s.rows + r + 1;
                auto* p = new QLabel(QString::number(n), page);
                p->setObjectName(QLatin1String(s.prefix) + QString::number(n));
                p->setAlignment(Qt::AlignCenter);
                p->setStyleSheet(QLatin1String(kFree));
                p->setMinimumSize(40, 28);
                p->setProperty("sheet", QLatin1String(s.page));
                p->setProperty("position", n);
                // QLabel has no clicked signal, so the dialog watches each cell's mouse events
                // itself.
                p->installEventFilter(this);
                grid->addWidget(p, r, c);
            }
        }
        TiposEti->addTab(page, QString::fromUtf8(s.caption));
    }
    TiposEti->setCurrentWidget(TiposEti->findChild<QWidget*>(QStringLiteral("PEtiquetas6x2")));
    Aceptar = namedWidget<QPushButton>(this, "Aceptar", QStringLiteral("Aceptar"));
    Cancelar = namedWidget<QPushButton>(this, "Cancelar", QStringLiteral("Cancelar"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(TiposEti, 1);
    l->addLayout(buttonRow({Aceptar, Cancelar}));
    resize(532, 434);
    setProperty("vneti", 0);
    connect(Aceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancelar, &QPushButton::clicked, this, &QDialog::reject);
    formCreated();
}

void TDlgPrintEti::soloPaginas(const QStringList& pages)
{
    for (int i = 0; i < TiposEti->count(); ++i)
        TiposEti->setTabVisible(i, pages.contains(TiposEti->widget(i)->objectName()));
    // The tab is chosen only after every visibility is set; the first visible page wins.
    for (int i = 0; i < TiposEti->count(); ++i)
        if (TiposEti->isTabVisible(i)) {
            TiposEti->setCurrentIndex(i);
            break;
        }
}

// Searches the whole dialog by name, so prefix plus number must be unique across pages. An unknown
// page or a number outside the sheet gives null.
QLabel* TDlgPrintEti::posicion(const QString& page, int n) const
{
    for (const labels::LabelSheet& s : labels::LabelSheets())
        if (page == QLatin1String(s.page))
            return findChild<QLabel*>(QLatin1String(s.prefix) + QString::number(n));
    return nullptr;
}

void TDlgPrintEti::pulsar(const QString& page, int n)
{
    for (const labels::LabelSheet& s : labels::LabelSheets()) {
        if (page != QLatin1String(s.page))
            continue;
        // Starts afresh on each press, so earlier presses on the page leave no trace in the new
        // marks.
        labels::LabelPositions positions;
        positions.press(n, s.rows * s.columns);
        for (int i = 1; i <= s.rows * s.columns; ++i) {
            QLabel* p = posicion(page, i);
            // Cells count from 1 but marked counts from 0: cell 7 reads entry 6.
            const bool used = positions.marked.at(i - 1);
            p->setText(used ? QStringLiteral("X") : QString::number(i));
            p->setStyleSheet(QLatin1String(used ? kUsed : kFree));
        }
        vneti = positions.vneti;
        setProperty("vneti", vneti);
    }
}

bool TDlgPrintEti::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const QVariant sheet = watched->property("sheet");
        // Only the cells carry this property; their press is consumed here, whichever button was
        // used.
        if (sheet.isValid()) {
            pulsar(sheet.toString(), watched->property("position").toInt());
            return true;
        }
    }
    return TQorvDlgForm::eventFilter(watched, event);
}

// Cancelling gives nullopt, which callers must tell apart from a number. Accepting without a press
// returns vneti's initial value.
std::optional<int> PreguntarPosicionEtiquetas6x2(QWidget* parent)
{
    TDlgPrintEti dlg(parent);
    dlg.soloPaginas({QStringLiteral("PEtiquetas6x2")});
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.vneti;
}

} // namespace qorv

#include "moc_LabelPositionDialog.cpp"
