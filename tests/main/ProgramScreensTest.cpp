// The table of screen openers as the program fills it: every registered
// screen opens offscreen through it (the main window first, the others
// inside it, as modal dialogs or handed back unshown), and a screen
// registered without a line here fails the test.
#include "app/ui/CaptionCheck.h"
#include "app/ui/DateField.h"
#include "app/ui/MachineDialogs.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/TranslationEditor.h"
#include "app/ui/UiTestHelpers.h"
#include "base/IniKey.h"
#include "base/Language.h"
#include "care/DiagnosisStore.h"
#include "care/IncidentStore.h"
#include "care/ParameterStore.h"
#include "care/ui/CareUi.h"
#include "care/ui/DiagnosisSummaryScreen.h"
#include "care/ui/FormCargas.h"
#include "care/ui/FormRegistros.h"
#include "care/ui/FormTrazabilidad.h"
#include "care/ui/ParameterDialogs.h"
#include "catalogue/ui/FormNecesidades.h"
#include "data/AccessRights.h"
#include "data/LoadSave.h"
#include "data/Records.h"
#include "interfaces/cloud/CloudActivity.h"
#include "interfaces/cloud/CloudClient.h"
#include "interfaces/exchange/ui/DlgOpcionesImp.h"
#include "labels/LabelOutput.h"
#include "labels/ui/DesignDialogs.h"
#include "labels/ui/LabelPreviewDialog.h"
#include "loading/carehome/CareHomeReview.h"
#include "loading/category/CategoryMenu.h"
#include "loading/patient/PatientLoad.h"
#include "loading/ui/CareHomeReviewUi.h"
#include "loading/ui/CategoryMenuUi.h"
#include "loading/ui/CategoryScreens.h"
#include "loading/ui/ConsoleView.h"
#include "loading/ui/LoadDialogs.h"
#include "machine/Recarga.h"
#include "main/ProgramCloud.h"
#include "main/ProgramScreens.h"
#include "patients/WorkspaceRules.h"
#include "patients/ui/DispensationImportUi.h"
#include "patients/ui/DlgMediTGHomogeneo.h"
#include "patients/ui/PatientList.h"
#include "patients/ui/PatientPicker.h"
#include "patients/ui/PatientWorkspace.h"
#include "patients/ui/StartScreen.h"
#include "rules/BlisterCode.h"
#include "settings/Preferences.h"
#include "settings/Seguridad.h"
#include "settings/Settings.h"
#include "settings/UpdateCheckMachine.h"
#include "support/FileDialogProbe.h"
#include "support/ModalHooks.h"
#include "support/PeerProcess.h"
#include "support/PrivateCups.h"
#include "support/WaitFor.h"
#include "support/data/DataFixture.h"
#include "validation/ui/AdherenceUi.h"
#include "validation/ui/DlgEntregaBlister.h"
#include "validation/ui/DlgNuevoMedicamento.h"
#include "validation/ui/DlgScanMovil.h"
#include "validation/ui/DlgWebCam.h"
#include "validation/ui/FormPacienteRetorno.h"
#include "validation/ui/PacienteCumplimiento.h"
#include "validation/ui/Paciente_AnalisisAdherencia.h"
#include "validation/ui/ValidationScreen.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <utility>

namespace qorv {
namespace {

using test::waitFor;

class MachineAtVersion2 : public MachineSoftwareService {
public:
    double machineSoftwareVersion() override { return 2.5; }
    bool machineWaiting() override { return true; }
    bool installPackage(const QString&, const QString&, const std::function<bool()>&) override { return false; }
    QString defaultMaintenancePassword() const override { return QStringLiteral("maint"); }
};

// The column titles a grid under `root` cuts, as "grid: title": every
// title of a shown grid is whole within the part of the grid on screen (a
// column past the grid's right edge is cut as well). The header's margins
// count against a column: its title is drawn inside them.
QStringList cutColumnTitles(QWidget* root)
{
    QStringList cut;
    for (QTableView* view : root->findChildren<QTableView*>()) {
        QHeaderView* header = view->horizontalHeader();
        if (!view->isVisible() || !view->model() || !header->isVisible())
            continue;
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int c = 0; c < header->count(); ++c) {
            const QString title = view->model()->headerData(c, Qt::Horizontal).toString();
            if (header->isSectionHidden(c) || title.isEmpty())
                continue;
            const int left = header->sectionViewportPosition(c);
            const int room = std::max(
                0, std::min(left + header->sectionSize(c), header->viewport()->width()) - std::max(left, 0));
            // A header that wraps its titles shows one whole when its every
            // word fits the column and its lines the header's height.
            bool whole = room >= header->fontMetrics().horizontalAdvance(title) + 2 * margin;
            if (!whole && (header->defaultAlignment() & Qt::TextWordWrap)) {
                whole = room > 2 * margin;
                for (const QString& word : title.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    whole = whole && room >= header->fontMetrics().horizontalAdvance(word) + 2 * margin;
                const QRect lines = header->fontMetrics().boundingRect(QRect(0, 0, room - 2 * margin, 1000),
                                                                       Qt::AlignCenter | Qt::TextWordWrap, title);
                whole = whole && lines.height() <= header->height();
            }
            if (!whole)
                cut << view->objectName() + QStringLiteral(": ") + title;
        }
    }
    return cut;
}

// The option a grid draws the cell at `index` with: the grid's own (its
// wrapping, its font) and its delegate's (the cell's font, picture, tick and
// text as written), as a paint takes them.
struct ViewOption : QTableView {
    using QTableView::initViewItemOption;
};
struct DelegateOption : QStyledItemDelegate {
    using QStyledItemDelegate::initStyleOption;
};

// Whether the cell at `index` of `view` shows its text whole, judged by what
// is drawn: its text laid out as the style lays it out (on one line, or
// broken at blanks when the cell wraps) inside the text room the style
// leaves in the part of the cell the grid shows. A text wider than that
// room is drawn elided; lines below it are not drawn; a row taller than the
// rows the grid shows never shows whole, however it is scrolled.
bool drawnWhole(QTableView* view, const QModelIndex& index)
{
    const QString shownText = index.data(Qt::DisplayRole).toString();
    if (shownText.trimmed().isEmpty())
        return true;
    QStyleOptionViewItem option;
    (view->*(&ViewOption::initViewItemOption))(&option);
    if (auto* delegate = qobject_cast<QStyledItemDelegate*>(view->itemDelegateForIndex(index)))
        (delegate->*(&DelegateOption::initStyleOption))(&option, index);
    else
        option.text = shownText;
    QHeaderView* header = view->horizontalHeader();
    const int grid = view->showGrid() ? 1 : 0;
    const int left = std::max(0, view->columnViewportPosition(index.column()));
    const int right = std::min(view->columnViewportPosition(index.column()) + view->columnWidth(index.column()) - grid,
                               view->viewport()->width());
    const int height = std::min(view->rowHeight(index.row()) - grid, view->viewport()->height());
    if (header->isSectionHidden(index.column()) || right <= left || height <= 0)
        return false;
    option.rect = QRect(left, 0, right - left, height);
    QStyle* style = view->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const QRect room =
        style->subElementRect(QStyle::SE_ItemViewItemText, &option, view).adjusted(margin, 0, -margin, 0);
    QString text = option.text;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextOption wrap;
    wrap.setWrapMode(option.features & QStyleOptionViewItem::WrapText ? QTextOption::WordWrap
                                                                      : QTextOption::ManualWrap);
    QTextLayout layout(text, option.font);
    layout.setTextOption(wrap);
    layout.beginLayout();
    qreal used = 0;
    bool whole = true;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room.width());
        line.setPosition(QPointF(0, used));
        used += line.height();
        whole = whole && line.naturalTextWidth() <= room.width();
    }
    layout.endLayout();
    return whole && used <= room.height();
}

// Whether the cell at `index` of `view` wraps its text over the lines its
// row takes: a grid whose rows the program fits to their wrapped texts
// (wrapGridTexts), the cell's column not kept on one line.
bool cellWraps(QTableView* view, const QModelIndex& index)
{
    if (!view->property("qorvWrapTexts").toBool())
        return false;
    QStyleOptionViewItem option;
    (view->*(&ViewOption::initViewItemOption))(&option);
    if (auto* delegate = qobject_cast<QStyledItemDelegate*>(view->itemDelegateForIndex(index)))
        (delegate->*(&DelegateOption::initStyleOption))(&option, index);
    return view->wordWrap() && (option.features & QStyleOptionViewItem::WrapText);
}

// What the shown grids under `root` cut that a pharmacist must read: every
// title (cutColumnTitles), and, as "grid: title: text", the first cell text
// of a column that the column cuts, judged by what is drawn (drawnWhole).
// An id, a date and its time, a count or a state (up to 16 characters)
// shows whole; so does a name (up to the 50 characters a name holds) in the
// widest column, the one the rule gives the rest, unless that column
// already holds a third of the grid; so does every text a cell wraps over
// its row, as the grid promises by wrapping it. Any other text on one line
// (a description, a care home) may give way as the rule has it, down to its
// title, shown whole on hover. With `wholeNames` the name column is the one
// of the longest texts, whatever width the grid gave it, and its name reads
// whole however much of the grid that takes.
QStringList cutGridTexts(QWidget* root, bool wholeNames = false)
{
    QStringList cut = cutColumnTitles(root);
    for (QTableView* view : root->findChildren<QTableView*>()) {
        QHeaderView* header = view->horizontalHeader();
        QAbstractItemModel* m = view->model();
        if (!view->isVisible() || !m)
            continue;
        const int viewport = view->viewport()->width();
        const int rows = std::min(m->rowCount(), 40);
        int widest = -1;
        int widestText = -1;
        for (int c = 0; c < m->columnCount(); ++c) {
            if (view->isColumnHidden(c))
                continue;
            if (!wholeNames) {
                if (widest < 0 || header->sectionSize(c) > header->sectionSize(widest))
                    widest = c;
                continue;
            }
            for (int r = 0; r < rows; ++r) {
                const int w = view->fontMetrics().horizontalAdvance(m->index(r, c).data(Qt::DisplayRole).toString());
                if (w > widestText) {
                    widestText = w;
                    widest = c;
                }
            }
        }
        for (int c = 0; c < m->columnCount(); ++c) {
            if (view->isColumnHidden(c))
                continue;
            const int left = header->sectionViewportPosition(c);
            const int room = std::max(0, std::min(left + header->sectionSize(c), viewport) - std::max(left, 0));
            for (int r = 0; r < rows; ++r) {
                const QModelIndex index = m->index(r, c);
                const QString text = index.data(Qt::DisplayRole).toString();
                if (text.trimmed().isEmpty() || drawnWhole(view, index))
                    continue;
                const bool nameColumn = c == widest && text.size() <= 50 && (wholeNames || 3 * room < viewport);
                if (text.size() > 16 && !nameColumn && !cellWraps(view, index))
                    continue;
                cut << view->objectName() + QStringLiteral(": ") + m->headerData(c, Qt::Horizontal).toString()
                        + QStringLiteral(": ") + text;
                break;
            }
        }
    }
    return cut;
}

// The texts of the column titled `title` of the grid `gridName` under
// `root` that the column cuts before the end of `name` (a medication's
// name, which a text may carry more after), as "grid: title: text",
// measured as cutGridTexts measures them; "grid: title: not shown" when
// there is no such column on screen.
QStringList cutColumnTexts(QWidget* root, const char* gridName, const QString& title, const QString& name)
{
    auto* view = root->findChild<QTableView*>(QLatin1String(gridName));
    const QString where = QLatin1String(gridName) + QStringLiteral(": ") + title;
    if (!view || !view->isVisible() || !view->model())
        return {where + QStringLiteral(": not shown")};
    QAbstractItemModel* m = view->model();
    QHeaderView* header = view->horizontalHeader();
    for (int c = 0; c < m->columnCount(); ++c) {
        if (view->isColumnHidden(c)
            || m->headerData(c, Qt::Horizontal).toString().compare(title, Qt::CaseInsensitive) != 0)
            continue;
        const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const int left = header->sectionViewportPosition(c);
        const int room = std::max(
            0, std::min(left + header->sectionSize(c), view->viewport()->width()) - std::max(left, 0));
        QStringList cut;
        for (int r = 0; r < std::min(m->rowCount(), 40); ++r) {
            const QModelIndex index = m->index(r, c);
            const QString text = index.data(Qt::DisplayRole).toString();
            const qsizetype at = text.indexOf(name);
            if (at < 0)
                continue;
            // A text the grid wraps over its row: all of it whole as drawn.
            if (cellWraps(view, index)) {
                if (!drawnWhole(view, index))
                    cut << where + QStringLiteral(": ") + text;
                continue;
            }
            const QVariant font = index.data(Qt::FontRole);
            const QFontMetrics fm(font.isValid() ? font.value<QFont>() : view->font());
            int extra = 2 * margin;
            if (!index.data(Qt::DecorationRole).isNull() || index.data(Qt::CheckStateRole).isValid())
                extra += view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view) + margin;
            // A text that does not fit whole ends in an ellipsis, which
            // takes the room of what it hides.
            const QString shown = text.left(at + name.size());
            const int ellipsis = fm.horizontalAdvance(text) + extra > room
                ? fm.horizontalAdvance(QStringLiteral("\u2026"))
                : 0;
            if (fm.horizontalAdvance(shown) + ellipsis + extra > room)
                cut << where + QStringLiteral(": ") + text;
        }
        return cut;
    }
    return {where + QStringLiteral(": not shown")};
}

// What of the named labels and boxes under `root` does not show whole, as
// "name: text": a label's text against its room in the window (a label
// that wraps: the height its words need at its width, no word wider than
// it); a box's text from its first letter against the box's text room, up
// to a name's 50 characters (what follows may scroll).
QStringList cutTextBoxes(QWidget* root, std::initializer_list<const char*> names)
{
    QStringList cut;
    for (const char* name : names) {
        auto* w = root->findChild<QWidget*>(QLatin1String(name));
        if (!w || !w->isVisible()) {
            cut << QLatin1String(name) + QStringLiteral(": not shown");
            continue;
        }
        // The part of the widget its window shows.
        const int shown = w->visibleRegion().boundingRect().width();
        if (auto* l = qobject_cast<QLabel*>(w)) {
            const QString text = l->text();
            const QFontMetrics fm = l->fontMetrics();
            const QRect room = l->contentsRect();
            bool whole = true;
            if (l->wordWrap()) {
                // A line breaks at a blank or after a hyphen.
                for (const QString& word :
                     text.split(QRegularExpression(QStringLiteral(" |(?<=-)")), Qt::SkipEmptyParts))
                    whole = whole && fm.horizontalAdvance(word) <= std::min(room.width(), shown);
                whole = whole && l->heightForWidth(room.width()) <= room.height() + 1;
            } else {
                whole = fm.horizontalAdvance(text) <= std::min(room.width(), shown);
            }
            if (!whole)
                cut << QLatin1String(name) + QStringLiteral(": ") + text;
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            QStyleOptionFrame option;
            option.initFrom(e);
            option.rect = e->contentsRect();
            option.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, e) : 0;
            QRect room = e->style()->subElementRect(QStyle::SE_LineEditContents, &option, e);
            room = room.marginsRemoved(e->textMargins());
            // Qt's own margin inside that room, on each side.
            const int textRoom = std::min(room.width(), shown) - 2 * 2;
            const bool fits = e->fontMetrics().horizontalAdvance(e->text()) <= textRoom;
            if (!fits
                && (e->cursorPosition() != 0 || e->fontMetrics().horizontalAdvance(e->text().left(50)) > textRoom))
                cut << QLatin1String(name) + QStringLiteral(": ") + e->text();
        }
    }
    return cut;
}

// The named combo boxes under `root` whose longest choice (with
// `chosenOnly`, the choice shown) does not show whole beside the box's
// arrow, as "name: choice".
QStringList cutComboBoxes(QWidget* root, std::initializer_list<const char*> names, bool chosenOnly = false)
{
    QStringList cut;
    for (const char* name : names) {
        auto* box = root->findChild<QComboBox*>(QLatin1String(name));
        if (!box || !box->isVisible()) {
            cut << QLatin1String(name) + QStringLiteral(": not shown");
            continue;
        }
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = box->isEditable();
        option.frame = box->hasFrame();
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                                         box);
        const int room = std::min(field.width(), box->visibleRegion().boundingRect().width() - field.left());
        for (int i = 0; i < box->count(); ++i)
            if ((!chosenOnly || i == box->currentIndex())
                && box->fontMetrics().horizontalAdvance(box->itemText(i)) + 2 > room)
                cut << QLatin1String(name) + QStringLiteral(": ") + box->itemText(i);
    }
    return cut;
}

// The pictures under `root` that do not show whole, as "name: picture": a
// label showing a picture narrower or lower than it, or overlapped by
// another of its window's widgets beside it.
QStringList hiddenPictures(QWidget* root)
{
    QStringList cut;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        const QPixmap picture = label->pixmap();
        if (!label->isVisible() || picture.isNull())
            continue;
        const QSize size = picture.deviceIndependentSize().toSize();
        bool whole = label->contentsRect().width() >= size.width() && label->contentsRect().height() >= size.height();
        if (QWidget* parent = label->parentWidget())
            for (QWidget* other : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (other != label && other->isVisible() && !other->isWindow()
                    && other->geometry().intersects(label->geometry()))
                    whole = false;
        if (!whole)
            cut << label->objectName() + QStringLiteral(": picture of ") + QString::number(size.width()) + u'x'
                    + QString::number(size.height()) + QStringLiteral(" in ") + QString::number(label->width()) + u'x'
                    + QString::number(label->height());
    }
    return cut;
}

// The texts of the columns past the first of a file dialog's detail view
// (size, type, date) that their columns cut, as "column title: text".
QStringList cutFileColumns(QTreeView* tree)
{
    QStringList cut;
    if (!tree || !tree->isVisible() || !tree->model())
        return {QStringLiteral("detail view: not shown")};
    QAbstractItemModel* m = tree->model();
    const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
    for (int c = 1; c < m->columnCount(tree->rootIndex()); ++c) {
        if (tree->isColumnHidden(c))
            continue;
        for (int r = 0; r < m->rowCount(tree->rootIndex()); ++r) {
            const QString text = m->index(r, c, tree->rootIndex()).data().toString();
            if (!text.isEmpty() && tree->fontMetrics().horizontalAdvance(text) + 2 * margin > tree->columnWidth(c))
                cut << m->headerData(c, Qt::Horizontal).toString() + QStringLiteral(": ") + text;
        }
    }
    return cut;
}

// The height of the panel a laptop's desktop keeps at the screen's edge.
constexpr int kDesktopPanel = 32;

// The title of a window a window manager cuts, as "title: text": the window
// is narrower than the bold title needs, with the program's name the
// manager writes after it and room for the window's icon and its three
// buttons (about 120 pixels). None when the window shows it whole.
QStringList cutWindowTitle(QWidget* window)
{
    QString title = window->windowTitle();
    if (title.isEmpty())
        return {};
    const QString program = QGuiApplication::applicationDisplayName();
    if (!program.isEmpty() && title != program)
        title += QStringLiteral(" \u2014 ") + program;
    QFont bold = QApplication::font();
    bold.setBold(true);
    if (window->width() >= QFontMetrics(bold).horizontalAdvance(title) + 120)
        return {};
    return {QStringLiteral("title: ") + title};
}

// The texts of the column titled `title` of the grid `gridName` under
// `root` that do not show whole as they are drawn (drawnWhole: elided, their
// lines below their row, or their row taller than the rows the grid shows),
// as "grid: title: text"; "grid: title: not shown" when there is no such
// column on screen.
QStringList cutWrappedTexts(QWidget* root, const char* gridName, const QString& title)
{
    auto* view = root->findChild<QTableView*>(QLatin1String(gridName));
    const QString where = QLatin1String(gridName) + QStringLiteral(": ") + title;
    if (!view || !view->isVisible() || !view->model())
        return {where + QStringLiteral(": not shown")};
    QAbstractItemModel* m = view->model();
    for (int c = 0; c < m->columnCount(); ++c) {
        if (view->isColumnHidden(c)
            || m->headerData(c, Qt::Horizontal).toString().compare(title, Qt::CaseInsensitive) != 0)
            continue;
        QStringList cut;
        for (int r = 0; r < m->rowCount(); ++r)
            if (!drawnWhole(view, m->index(r, c)))
                cut << where + QStringLiteral(": ") + m->index(r, c).data().toString();
        return cut;
    }
    return {where + QStringLiteral(": not shown")};
}

// The named buttons under `root` whose caption their width cuts, as
// "name: caption": the caption against the room the style leaves it inside
// the button and the part of the button its window shows.
QStringList cutButtons(QWidget* root, std::initializer_list<const char*> names)
{
    QStringList cut;
    for (const char* name : names) {
        auto* b = root->findChild<QAbstractButton*>(QLatin1String(name));
        if (!b || !b->isVisible()) {
            cut << QLatin1String(name) + QStringLiteral(": not shown");
            continue;
        }
        // The room the style draws the caption in.
        QStyleOptionButton option;
        option.initFrom(b);
        option.text = b->text();
        const int room = std::min(b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b).width(),
                                  b->visibleRegion().boundingRect().width());
        if (b->fontMetrics().horizontalAdvance(b->text()) > room)
            cut << QLatin1String(name) + QStringLiteral(": ") + b->text();
    }
    return cut;
}

// The rows of the grid `gridName` under `root` that its height hides while
// it has no more than `rows` of them, as "grid: shown of rows".
QStringList hiddenRows(QWidget* root, const char* gridName, int rows)
{
    auto* view = root->findChild<QTableView*>(QLatin1String(gridName));
    if (!view || !view->isVisible() || !view->model())
        return {QLatin1String(gridName) + QStringLiteral(": not shown")};
    const int count = view->model()->rowCount();
    if (count > rows)
        return {};
    int shown = 0;
    for (int r = 0; r < count; ++r)
        if (view->rowViewportPosition(r) >= 0
            && view->rowViewportPosition(r) + view->rowHeight(r) <= view->viewport()->height())
            ++shown;
    if (shown == count)
        return {};
    return {QStringLiteral("%1: %2 of %3 rows").arg(QLatin1String(gridName)).arg(shown).arg(count)};
}

// The grid `gridName` under `root` when it has room for fewer than `rows`
// rows of one line, as "grid: room for n rows": a list a pharmacist reads
// through shows a few whole rows at least.
QStringList fewRowsShown(QWidget* root, const char* gridName, int rows)
{
    auto* view = root->findChild<QTableView*>(QLatin1String(gridName));
    if (!view || !view->isVisible())
        return {QLatin1String(gridName) + QStringLiteral(": not shown")};
    const int room = view->viewport()->height() / std::max(1, view->verticalHeader()->defaultSectionSize());
    if (room >= rows)
        return {};
    return {QStringLiteral("%1: room for %2 rows").arg(QLatin1String(gridName)).arg(room)};
}

// The calendar of the date field `fieldName` under `root`, opened as a click
// on its button opens it, when it does not show whole inside the room the
// screen's desktop leaves, as "field: calendar at x,y wxh": a week out of
// the screen is out of the mouse's reach.
QStringList calendarOffScreen(QWidget* root, const char* fieldName)
{
    auto* field = root->findChild<DateField*>(QLatin1String(fieldName));
    if (!field || !field->isVisible())
        return {QLatin1String(fieldName) + QStringLiteral(": not shown")};
    QRect shown;
    test::whenReady(
        QLatin1String(fieldName) + QStringLiteral("'s calendar"),
        [field] { return field->calendar() && field->calendar()->isVisible(); },
        [field, &shown] {
            QWidget* popup = field->calendar()->window();
            shown = popup->frameGeometry();
            popup->close();
        });
    field->openCalendar();
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    if (room.contains(shown))
        return {};
    return {QStringLiteral("%1: calendar at %2,%3 %4x%5")
                .arg(QLatin1String(fieldName))
                .arg(shown.x())
                .arg(shown.y())
                .arg(shown.width())
                .arg(shown.height())};
}

// Whether the category load has listed its patients and their doses. It
// calculates a moment after it shows ("calcular cargas al inicio") and again
// for a new start; its grids are fitted to their rows just after: a
// measure taken earlier sees rows not yet fitted, however long a fixed wait
// on a busy machine.
bool categoryLoadListed(QWidget* screen)
{
    if (!screen)
        return false;
    for (const char* grid : {"DBGridPacientes", "DBGrid1"}) {
        auto* view = screen->findChild<QTableView*>(QLatin1String(grid));
        if (!view || !view->model() || view->model()->rowCount() == 0)
            return false;
    }
    return true;
}

// Whether the category load has made the plan it makes a moment after it
// shows, when it makes one ("calcular cargas al inicio").
bool categoryLoadPlanned(QWidget* screen)
{
    auto* load = dynamic_cast<TFormCategoriaCarga*>(screen);
    return load && (!load->controller()->calcAtStart || load->controller()->planned());
}

// Asks every cell of every grid under `root` all it can show, as a paint
// or a screen reader does; "grid: error" for each that throws.
QStringList unreadableCells(QWidget* root)
{
    QStringList out;
    for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
        QAbstractItemModel* m = view->model();
        if (!m)
            continue;
        try {
            for (int r = 0; r < m->rowCount(); ++r)
                for (int c = 0; c < m->columnCount(); ++c)
                    for (int role : {int(Qt::DisplayRole), int(Qt::DecorationRole), int(Qt::ToolTipRole),
                                     int(Qt::ForegroundRole), int(Qt::BackgroundRole), int(Qt::AccessibleTextRole),
                                     int(Qt::TextAlignmentRole), int(Qt::FontRole), int(Qt::SizeHintRole)})
                        m->index(r, c).data(role);
        } catch (const std::exception& e) {
            out << view->objectName() + QStringLiteral(": ") + QString::fromUtf8(e.what());
        }
    }
    return out;
}

// The dates of `dates` the chart `view` does not show whole, as "date not
// whole among labels": a label the chart shortened ("10/12/2..."), or one
// beyond what the view shows of its scene, is cut.
QStringList cutChartDates(QChartView* view, const QStringList& dates)
{
    QStringList labels;
    const QRectF shown = view->mapToScene(view->viewport()->rect()).boundingRect();
    for (QGraphicsItem* item : view->scene()->items())
        if (auto* t = dynamic_cast<QGraphicsTextItem*>(item); t && t->isVisible() && t->toPlainText().contains(u'/')) {
            if (shown.contains(t->sceneBoundingRect()))
                labels << t->toPlainText();
            else
                labels << t->toPlainText() + QStringLiteral(" (cut)");
        }
    QStringList cut;
    for (const QString& d : dates)
        if (!labels.contains(d))
            cut << d + QStringLiteral(" not whole among ") + labels.join(u',');
    return cut;
}

// Closes every modal window that shows while it lives, noting its class.
class ModalCloser {
public:
    ModalCloser()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (modal == m_kept)
                return;
            seen << QString::fromLatin1(modal->metaObject()->className());
            if (auto* text = modal->findChild<QLabel*>(QStringLiteral("Text")))
                texts << text->text();
            unreachable << test::unreachableOnLaptop(modal);
            cutTitles << cutColumnTitles(modal);
            cutTexts << cutGridTexts(modal) << cutWindowTitle(modal);
            unreadable << unreadableCells(modal);
            untranslated << test::untranslatableCaptions(modal);
            if (keepOpen && keepOpen(modal)) {
                m_kept = modal; // closed once what it opened is closed
                return;
            }
            m_kept = nullptr;
            modal->close();
        });
        m_timer.start();
    }
    QStringList seen;
    QStringList texts;
    QStringList unreachable; // what of the dialogs a laptop screen does not show
    QStringList cutTitles; // the dialogs' grids' column titles cut
    QStringList cutTexts; // their titles and cell texts cut (cutGridTexts)
    QStringList unreadable; // the dialogs' grid cells that throw when asked
    QStringList untranslated; // the dialogs' fixed texts the language file cannot reach
    // Run on each dialog before it is closed; true leaves it open to show
    // what it opens (a dialog of its own) first.
    std::function<bool(QWidget*)> keepOpen;

private:
    QTimer m_timer;
    QPointer<QWidget> m_kept;
};

// How a screen shows when opened.
enum class Shows {
    Embedded, // inside the main window, the current screen
    Modal, // a modal window, run and closed before the opener returns
    Unshown, // handed back unshown for the caller to run
    Attached, // joins the main window, which the opener returns
    Nothing, // does its work on what it was handed, opens no window
};

// Waits until a screen just opened has shown what it shows: the dialog a
// modal screen opens (it may come from the event loop, after what it
// loads) has come, and every window it opened is closed again, so that none
// is taken for the next screen's.
bool shownAndClosed(const ModalCloser& closer, Shows shows)
{
    return waitFor(
        [&] { return (shows != Shows::Modal || !closer.seen.isEmpty()) && !QApplication::activeModalWidget(); });
}

struct Expected {
    Shows shows;
    const char* className; // of the screen, the first modal window or what comes back
    QVariantMap arguments = {};
};

class ProgramScreensTest : public test::DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        if (HasFatalFailure())
            return;
        CreateLenguaje(folder.file(QStringLiteral("Qorv.lng")));
        // Spain, so that the medicines agency lookup opens; its server is a
        // closed loopback port.
        inikeys::Country.write(QStringLiteral("0"));
        IniKey{IniScope::Shared, QStringLiteral("VERSION"), QStringLiteral("CIMASERVER"), QString()}.write(
            QStringLiteral("http://127.0.0.1:9/"));
        qputenv("XDG_DATA_HOME", folder.file(QStringLiteral("xdg")).toUtf8());
        addUser(QStringLiteral("FARMACEUTICA"), QStringLiteral("farma"), 1);
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("farma"), QString()));
        patient = addPatient(QStringLiteral("ANA LOPEZ RUIZ"),
                             {{QStringLiteral("refPaciente"), QStringLiteral("R100")},
                              {QStringLiteral("FechaNacimiento"), QDate(1940, 2, 3)},
                              {QStringLiteral("FechaAlta"), QDate(2023, 1, 9)}});
        addMedication(700, QStringLiteral("PARACETAMOL"), QStringLiteral("PARACETAMOL 1 G 40 COMPRIMIDOS"));
        load = addLoad(patient);
        dm->setIdPacienteActivo(patient);
        ASSERT_TRUE(dm->Paciente_SelByID(QString::number(patient)));
        program.screens().setDataModule(dm.get());
        // The category screens open on the current category.
        auto categoria = std::make_unique<TCategoria>();
        categoria->id = 1;
        categoria->descripcion = QStringLiteral("RESIDENCIA SOL");
        dm->setCategoria(std::move(categoria));
    }
    void TearDown() override
    {
        delete program.screens().mainWindow();
        setSeguridad(nullptr);
        DataModuleTest::TearDown();
    }

    // Every file dialog the screens open, each taken into the program
    // folder, listed and cancelled; stops at the first lock on the database
    // taken away.
    void visitTheScreensFileDialogs();

    ProgramScreens program;
    MachineAtVersion2 machine;
    int patient = 0;
    int load = 0;
};

// How each registered screen is opened and what it shows.
std::map<QString, Expected> expectedScreens()
{
    return {
        {screenname::Main, {Shows::Attached, "qorv::TFCargasFichero"}},
        {screenname::Users, {Shows::Embedded, "qorv::TFormUsuarios"}},
        {screenname::Login, {Shows::Modal, "qorv::TDlgLogin"}},
        {screenname::MachineVersion,
         {Shows::Modal, "qorv::TDlgNewMquinaVersion", {{QStringLiteral("message"), QStringLiteral("VERSION 2.5")}}}},
        {screenname::Medicamentos, {Shows::Embedded, "qorv::TFormMedicamentos"}},
        {screenname::Necesidades, {Shows::Embedded, "qorv::TFormNecesidades"}},
        {screenname::MedicamentoEditar,
         {Shows::Modal, "qorv::TDlgMedicamentoEditar", {{QStringLiteral("idMedicamento"), 700}}}},
        {screenname::MedicamentoNuevo, {Shows::Modal, "qorv::TDlgMedicamentoEditar"}},
        {screenname::MedicamentoGtin,
         {Shows::Modal,
          "qorv::TDlgMediCamentoGtin",
          {{QStringLiteral("idMedicamento"), 700}, {QStringLiteral("descripcion"), QStringLiteral("PARACETAMOL")}}}},
        {screenname::MedicamentoCima,
         {Shows::Modal, "qorv::TDlgRestCimaMedicamento", {{QStringLiteral("codigo"), QStringLiteral("712729")}}}},
        {screenname::WebServiceError,
         {Shows::Modal, "qorv::TDlgShowWHTMLmes", {{QStringLiteral("html"), QStringLiteral("<p>Servicio caido</p>")}}}},
        {screenname::ListaInteracciones,
         {Shows::Modal,
          "qorv::TdlgListItera",
          {{QStringLiteral("interacciones"),
            QVariantList{QVariantMap{{QStringLiteral("SIGNIF"), QStringLiteral("Riesgo de duplicidad")},
                                     {QStringLiteral("SEMAFORO"), 2}}}}}}},
        {screenname::MedicamentoCargar,
         {Shows::Modal, "qorv::TDlgLOADMedicamentos", {{QStringLiteral("country"), -1}}}},
        {screenname::EditField,
         {Shows::Modal, "qorv::TDlgEditField", {{QStringLiteral("caption"), QStringLiteral("CANTIDAD")}}}},
        {screenname::SelectFecha,
         {Shows::Modal, "qorv::TDlgSelectFecha", {{QStringLiteral("caption"), QStringLiteral("FECHA")}}}},
        {screenname::SelectMedicamento, {Shows::Modal, "qorv::TDlgMedicamento"}},
        // The load's labels, its delivery printout and its summary open in
        // the preview, as no printer is installed here.
        {screenname::LabelsOfLoad, {Shows::Modal, "qorv::labels::LabelPreviewDialog"}},
        // Asks for the run's printer only when a run hands it its answer to keep.
        {screenname::LabelPrinterForRun, {Shows::Nothing, ""}},
        {screenname::DeliveryPrintout, {Shows::Modal, "qorv::labels::LabelPreviewDialog"}},
        {screenname::LoadSummary, {Shows::Modal, "qorv::labels::LabelPreviewDialog"}},
        {screenname::LabelLayoutOfLoad,
         {Shows::Modal,
          "qorv::labels::LabelPreviewDialog",
          {{QStringLiteral("routine"), QStringLiteral("ImprimirEtiquetaTapaRedonda")}}}},
        // The hospital lids print the label rows they are handed (none here).
        {screenname::HospitalLidLabels, {Shows::Nothing, ""}},
        {screenname::LabelPositions, {Shows::Unshown, "qorv::TDlgPrintEti"}},
        {screenname::SelectLabel, {Shows::Modal, "qorv::labels::TDlgSelectEtiqueta"}},
        // Fills the combo box it is handed (none here).
        {screenname::LabelTemplates, {Shows::Nothing, ""}},
        {screenname::LabelDesigner, {Shows::Modal, "qorv::labels::TFEtiDiseno"}},
        // Removes old printout files; opens nothing.
        {screenname::PrintoutTidy, {Shows::Nothing, ""}},
        // The test label opens in the preview: no printer is installed.
        {screenname::LabelTest, {Shows::Modal, "qorv::labels::LabelPreviewDialog"}},
        // The registers list previews even without rows; a period that is
        // not a date is said instead. The chart needs its rows.
        {screenname::RegistersReport,
         {Shows::Modal,
          "qorv::labels::LabelPreviewDialog",
          {{QStringLiteral("fini"), QStringLiteral("01/03/2027")},
           {QStringLiteral("procedimiento"), QStringLiteral("LIMPIEZA")}}}},
        {screenname::MarChart, {Shows::Nothing, ""}},
        {screenname::Preferencias, {Shows::Embedded, "qorv::TFormPreferencias"}},
        {screenname::Start, {Shows::Embedded, "qorv::TFormMain"}},
        {screenname::PatientList, {Shows::Embedded, "qorv::TFormPacientes"}},
        {screenname::PatientMenu, {Shows::Embedded, "qorv::TFormPaciente"}},
        {screenname::PatientRecord, {Shows::Embedded, "qorv::TFormPacienteFicha"}},
        {screenname::PatientRecordNew, {Shows::Modal, "QDialog"}},
        {screenname::PatientRecordEdit, {Shows::Modal, "QDialog"}},
        {screenname::PatientTreatment, {Shows::Embedded, "qorv::TFormPacienteTratamiento"}},
        {screenname::FillingGuide,
         {Shows::Modal,
          "qorv::TDlgBlisterManual",
          {{QStringLiteral("paciente"), QStringLiteral("ANA LOPEZ RUIZ")},
           {QStringLiteral("dosis"), QStringLiteral("1;0;0;0")}}}},
        // No camera here: the photo dialogs say so and end.
        {screenname::BlisterPhoto,
         {Shows::Modal, "qorv::TDlgError", {{QStringLiteral("idPaciente"), 1}, {QStringLiteral("idRecarga"), 1}}}},
        {screenname::PatientPhoto,
         {Shows::Modal, "qorv::TDlgError", {{QStringLiteral("path"), QStringLiteral("x.jpg")}}}},
        {screenname::TreatmentLineEditor,
         {Shows::Modal, "qorv::TDlgTratamientoEditarv2", {{QStringLiteral("idMedicamento"), 700}}}},
        {screenname::PatientTreatmentDialog, {Shows::Modal, "qorv::TdlgPacienteTratamiento"}},
        {screenname::PatientLoad, {Shows::Embedded, "qorv::TFormPacienteCarga"}},
        {screenname::Category, {Shows::Embedded, "qorv::TFormCategoriaInicio"}},
        {screenname::CategoryLoad, {Shows::Embedded, "qorv::TFormCategoriaCarga"}},
        {screenname::CategoryLoadForPatient, {Shows::Embedded, "qorv::TFormCategoriaCarga"}},
        {screenname::HospitalLoad, {Shows::Embedded, "qorv::TFormCategoriaCargaHospital"}},
        {screenname::CareHomeBlisters, {Shows::Embedded, "qorv::TFormCategoriaPacientes"}},
        {screenname::CategoryReview, {Shows::Embedded, "qorv::TFormCategoriaRevisar"}},
        {screenname::CategoryList, {Shows::Embedded, "qorv::TFormCategorias"}},
        {screenname::CategoryMenu, {Shows::Embedded, "qorv::TCategoriaMenu"}},
        {screenname::StockRow, {Shows::Modal, "qorv::TDlgInventario", {{QStringLiteral("idMedicamento"), 700}}}},
        {screenname::PatientStock,
         {Shows::Modal, "qorv::TDlgPacienteMedicamentoInventario", {{QStringLiteral("idMedicamento"), 700}}}},
        // The pack intake starts with the medication picker.
        {screenname::PackIntake, {Shows::Modal, "qorv::TDlgMedicamento"}},
        {screenname::HomogeneousReplacement,
         {Shows::Modal,
          "qorv::TDlgMediTGHomogeneo",
          {{QStringLiteral("idMedicamentoInt"), 700}, {QStringLiteral("idMedicamentoTra"), 700}}}},
        {screenname::MainWindowConsole, {Shows::Attached, "qorv::TFCargasFichero"}},
        // "CARGA DESDE FICHERO": a second console window, modal.
        {screenname::LoadFileConsole, {Shows::Modal, "qorv::TFCargasFichero"}},
        {screenname::ConsoleParameters, {Shows::Modal, "qorv::TDlgQorvCargaParameters"}},
        {screenname::Delivery, {Shows::Embedded, "qorv::TDlgEntregaBlister"}},
        {screenname::Validation, {Shows::Embedded, "qorv::TDlgEntregaBlisterValidacion"}},
        {screenname::PatientReturn, {Shows::Embedded, "qorv::TFormPacienteRetorno"}},
        {screenname::ValidationLaunch, {Shows::Modal, "qorv::TDlgValCargaV3"}},
        {screenname::ValidationScreen, {Shows::Modal, "qorv::TDlgValCargaV2"}},
        // The test patient has no device serial: the programme is refused.
        {screenname::NfcProgramming, {Shows::Modal, "qorv::TDlgError"}},
        {screenname::NfcReading, {Shows::Modal, "qorv::TDLGProgNfc"}},
        {screenname::ReminderDevice, {Shows::Modal, "qorv::TFKavelto"}},
        {screenname::PatientCompliance, {Shows::Embedded, "qorv::TPacienteCumplimiento"}},
        {QStringLiteral("Paciente_AnalisisAdherencia"), {Shows::Embedded, "qorv::TPaciente_AnalisisAdherencia"}},
        {QStringLiteral("FormAdherencia"), {Shows::Embedded, "qorv::TFormAdherencia"}},
        {QStringLiteral("FormCategoriaEntrega"), {Shows::Embedded, "qorv::TFormCategoriaEntrega"}},
        {QStringLiteral("FormCategoriaRetorno"), {Shows::Embedded, "qorv::TFormCategoriaRetorno"}},
        {screenname::BorradoBlister, {Shows::Modal, "qorv::TDlgBorradoBlisTer"}},
        {screenname::TreatmentHistory, {Shows::Modal, "qorv::TFormPacienteTratamientoHist"}},
        // Written as a PDF, not opened here.
        {screenname::PatientRecordPrint, {Shows::Modal, "qorv::labels::LabelPreviewDialog"}},
        {screenname::LoadsListing, {Shows::Embedded, "qorv::TFormCargas"}},
        {screenname::PatientLoadsListing, {Shows::Embedded, "qorv::TFormCargas"}},
        {screenname::Traceability, {Shows::Embedded, "qorv::TFormTrazabilidad"}},
        {screenname::QualityRegisters, {Shows::Embedded, "qorv::TFormRegistros"}},
        // Outside Portugal the Portuguese file process waits to be closed.
        {screenname::MaintenanceProcess, {Shows::Modal, "qorv::TDlgBDUPD", {{QStringLiteral("proceso"), 15}}}},
        {screenname::CategoryEditor, {Shows::Modal, "qorv::TDlgTabMaestras"}},
        {screenname::CategoryImport, {Shows::Modal, "qorv::TDlgConfirm"}}, // asked first; closing is "no"
        // Exchange with other pharmacy software.
        {screenname::PatientExport, {Shows::Modal, "qorv::TDlgConfirm"}},
        {screenname::PatientImport, {Shows::Modal, "qorv::TDlgOpcionesImp"}},
        {QStringLiteral("ImportarFicheroInterfase"), {Shows::Modal, "QFileDialog"}},
        {QStringLiteral("DlgInterfaceResidencias"), {Shows::Modal, "qorv::TDlgInterfaceResidencias"}},
        // The care-home screen's import starts with the file.
        {QStringLiteral("ImportarResiplus"), {Shows::Modal, "QFileDialog", {{QStringLiteral("categoria"), 3}}}},
        {QStringLiteral("DlgPacienteResidenciaList"), {Shows::Modal, "qorv::TDlgPacienteResidenciaList"}},
        // The printed interface opens in the report preview.
        {QStringLiteral("ImprimirInterResidencias"), {Shows::Modal, "qorv::labels::LabelPreviewDialog"}},
        {QStringLiteral("Paciente_Osa_Encuestas"), {Shows::Embedded, "qorv::TPaciente_Osa_Encuestas"}},
        {screenname::SelectDiagnosis, {Shows::Modal, "qorv::TPaciente_Osa_Diagnosticos"}},
        {screenname::DiagnosisNew, {Shows::Modal, "qorv::TDlgOsa_Diagnosticos"}},
        {screenname::DiagnosisEdit, {Shows::Nothing, ""}}, // no diagnosis 0
        {screenname::PrmNew, {Shows::Modal, "qorv::TDlgOsa_PRM"}},
        {screenname::PrmFrom, {Shows::Modal, "qorv::TDlgOsa_PRM", {{QStringLiteral("ids"), QStringLiteral("700")}}}},
        {screenname::PrmEdit, {Shows::Nothing, ""}},
        {screenname::IncidentNew, {Shows::Modal, "qorv::TdlgOsa_MEDI_INCI", {{QStringLiteral("idMedicamento"), 700}}}},
        {screenname::IncidentEdit, {Shows::Nothing, ""}},
        {screenname::ResourceUseNew, {Shows::Modal, "qorv::TDlgOsa_Uso_RecursoSanitario"}},
        {screenname::ResourceUseEdit, {Shows::Nothing, ""}},
        {screenname::SurveyNew, {Shows::Modal, "qorv::TDGLOsaEncuesta"}},
        {screenname::SurveyEdit, {Shows::Nothing, ""}},
        {screenname::ParameterChooser, {Shows::Modal, "qorv::TFormParamAnalisis"}},
        {screenname::ParameterEvolution, {Shows::Modal, "qorv::TDlgShowParamAnalisis"}},
        {screenname::TreatmentEvolution, {Shows::Modal, "qorv::TDlgDiagMediEvo"}},
        // The follow-up lists and the inventory query.
        {QStringLiteral("FPaciente_Osa_Diagnosticos_Resumen"),
         {Shows::Embedded, "qorv::TPaciente_Osa_Diagnosticos_Resumen"}},
        {QStringLiteral("Paciente_Osa_PRM"), {Shows::Embedded, "qorv::TPaciente_Osa_PRM"}},
        {QStringLiteral("Paciente_Osa_Analisis"), {Shows::Embedded, "qorv::TPaciente_Osa_Analisis"}},
        {QStringLiteral("Paciente_Osa_Medi_Inci"), {Shows::Embedded, "qorv::TPaciente_Osa_Medi_Inci"}},
        {QStringLiteral("Paciente_Osa_Usorecursos"), {Shows::Embedded, "qorv::TPaciente_Osa_Usorecursos"}},
        {screenname::InventoryQuery, {Shows::Embedded, "qorv::TFormCInventario"}},
    };
}

// Every screen opens offscreen on a 1366 x 768 screen (the test program's
// screen) and shows every button it has within that screen, a window
// manager's title bar counted; the validation screen's manual dose editor
// and the print previews as well. Every fixed caption of every screen and
// dialog (but the grids' column titles) is one the language file reaches
// (untranslatableCaptions).
TEST_F(ProgramScreensTest, EveryRegisteredScreenOpensOffscreen)
{
    const test::LngTexts lngTexts;
    ScreenOpeners& screens = program.screens();
    const std::map<QString, Expected> expected = expectedScreens();

    // The main window first: it becomes the table's main window, which the
    // embedded screens go into.
    QWidget* main = screens.open(screenname::Main);
    ASSERT_NE(qobject_cast<TFCargasFichero*>(main), nullptr);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(screens.mainWindow(), main);
    test::flushEvents();
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), test::kLaptopScreen);
    EXPECT_TRUE(test::unreachableOnLaptop(main).isEmpty()) << test::unreachableOnLaptop(main).join(',').toStdString();
    EXPECT_TRUE(test::untranslatableCaptions(main).isEmpty())
        << "texts the language file cannot reach: " << test::untranslatableCaptions(main).join(',').toStdString();

    for (const QString& name : screens.names()) {
        SCOPED_TRACE(name.toStdString());
        const auto it = expected.find(name);
        if (it == expected.end()) {
            ADD_FAILURE() << "a registered screen this test does not know how to open";
            continue;
        }
        if (name == screenname::Main)
            continue;
        const Expected& e = it->second;
        ScreenContext context = screens.context();
        context.arguments = e.arguments;
        context.tag = load;
        context.arguments.insert(QStringLiteral("idRecarga"), load);
        if (name == screenname::MachineVersion)
            context.machineSoftware = &machine;

        QPointer<QWidget> opened;
        QStringList modals, texts, unreachable, cutTitles, unreadable, untranslated;
        {
            ModalCloser closer;
            if (name == screenname::ValidationScreen) {
                // The manual dose editor, from MODIFICAR > MANUAL, is checked too.
                closer.keepOpen = [asked = false](QWidget* modal) mutable {
                    auto* manual = modal->findChild<QAction*>(QStringLiteral("MANUAL1"));
                    if (asked || !manual)
                        return false;
                    asked = true;
                    QMetaObject::invokeMethod(manual, &QAction::trigger, Qt::QueuedConnection);
                    return true;
                };
            }
            opened = screens.open(name, context);
            test::flushEvents();
            EXPECT_TRUE(shownAndClosed(closer, e.shows)) << closer.seen.join(u',').toStdString();
            modals = closer.seen;
            texts = closer.texts;
            unreachable = closer.unreachable;
            cutTitles = closer.cutTitles;
            unreadable = closer.unreadable;
            untranslated = closer.untranslated;
        }
        if (opened && opened->isVisible()) {
            unreachable << test::unreachableOnLaptop(opened->window());
            cutTitles << cutColumnTitles(opened);
            unreadable << unreadableCells(opened);
            untranslated << test::untranslatableCaptions(opened);
        }
        EXPECT_TRUE(untranslated.isEmpty())
            << "texts the language file cannot reach: " << untranslated.join(',').toStdString();
        EXPECT_TRUE(unreadable.isEmpty()) << "grid cells that throw: " << unreadable.join(',').toStdString();
        EXPECT_TRUE(unreachable.isEmpty()) << "out of a laptop screen's reach: " << unreachable.join(',').toStdString();
        EXPECT_TRUE(cutTitles.isEmpty()) << "column titles cut: " << cutTitles.join(',').toStdString();
        const QString openedClass = opened ? QString::fromLatin1(opened->metaObject()->className()) : QString();
        switch (e.shows) {
        case Shows::Embedded:
            if (!opened) {
                ADD_FAILURE() << "nothing opened";
                continue;
            }
            EXPECT_EQ(openedClass, QLatin1String(e.className));
            EXPECT_TRUE(opened->isVisible());
            EXPECT_EQ(currentScreen(), opened.data());
            EXPECT_TRUE(main->isAncestorOf(opened)) << "embedded in the main window";
            EXPECT_TRUE(modals.isEmpty()) << modals.join(',').toStdString() << ": " << texts.join('|').toStdString();
            break;
        case Shows::Modal:
            EXPECT_EQ(opened.data(), nullptr);
            if (modals.isEmpty()) {
                ADD_FAILURE() << "no dialog came";
                continue;
            }
            EXPECT_EQ(modals.first(), QLatin1String(e.className));
            if (name == screenname::ValidationScreen)
                EXPECT_TRUE(modals.contains(QStringLiteral("qorv::TDlgModBlisterRedondo")))
                    << modals.join(',').toStdString();
            break;
        case Shows::Unshown:
            if (!opened) {
                ADD_FAILURE() << "nothing came back";
                continue;
            }
            EXPECT_EQ(openedClass, QLatin1String(e.className));
            EXPECT_FALSE(opened->isVisible());
            EXPECT_TRUE(modals.isEmpty());
            // Shown as its caller would show it, it fits the screen too.
            opened->show();
            test::flushEvents();
            EXPECT_TRUE(test::unreachableOnLaptop(opened->window()).isEmpty())
                << test::unreachableOnLaptop(opened->window()).join(',').toStdString();
            delete opened.data();
            break;
        case Shows::Attached:
            EXPECT_EQ(opened.data(), main);
            EXPECT_TRUE(modals.isEmpty()) << modals.join(',').toStdString();
            break;
        case Shows::Nothing:
            EXPECT_EQ(opened.data(), nullptr);
            EXPECT_TRUE(modals.isEmpty()) << modals.join(',').toStdString();
            break;
        }
    }
}

// On a 1366 x 768 screen, with texts as long as the tables hold them (a
// 50-character patient, medication and doctor name, a 100-character
// description, a 7-digit medication code, the longest state), no grid cuts a
// title, an id, a date, a state or a name (cutGridTexts): every registered
// screen and every dialog it opens, the screens docked in the patient's
// workspace and the category menu, the dialogs opened from other dialogs and
// the translation editor. Every dialog is as wide as its title; the places
// where a text was seen cut are each looked at with the text they cut (the
// extra take's reminder, the delivery lists, the cell's list, the care
// home's comparison, the stock of a medicine added, the traceability, the
// adherence per medicine and its chart, the follow-up summary's button, the
// label templates, the needs).
TEST_F(ProgramScreensTest, NoGridCutsItsLongestTextsOnALaptopScreen)
{
    ScreenOpeners& screens = program.screens();
    // The program's name, which window managers write after every title.
    const QString displayName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Qorv Dosarion"));
    const auto restoreName = qScopeGuard([displayName] { QGuiApplication::setApplicationDisplayName(displayName); });
    const std::map<QString, Expected> expected = expectedScreens();
    const QString nombre = QStringLiteral("MARIA DEL CARMEN FERNANDEZ DE LA TORRE Y SANCHEZ-V");
    const QString medicamento = QStringLiteral("AMLODIPINO NORMON 5 MG COMPRIMIDOS EFG 30 COMPRIMI");
    const QString descripcion = QStringLiteral("COMPRIMIDOS RECUBIERTOS CON PELICULA EFG BLISTER ALUMINIO PVC PVDC "
                                               "30 COMPRIMIDOS VIA ORAL ENV. CLIN");
    const QString medico = QStringLiteral("DRA. MARIA DE LOS ANGELES GUTIERREZ-SOLANA NORTE S");
    ASSERT_EQ(nombre.size(), 50);
    ASSERT_EQ(medicamento.size(), 50);
    ASSERT_EQ(descripcion.size(), 100);
    ASSERT_EQ(medico.size(), 50);
    const int codigo = 9876543;
    // The patient lives in the fixture's care home (category 1), named as
    // long as a care home's name reads.
    insert(QStringLiteral("TabMaestras"),
           {{QStringLiteral("CodTab"), 0},
            {QStringLiteral("Codigo"), 1},
            {QStringLiteral("Descripcion"), QStringLiteral("RESIDENCIA DE MAYORES NUESTRA SEÑORA DEL ROSARIO")}});
    // Its second floor, a category of its own that no patient listed has yet.
    insert(QStringLiteral("TabMaestras"),
           {{QStringLiteral("CodTab"), 0},
            {QStringLiteral("Codigo"), 2},
            {QStringLiteral("Descripcion"), QStringLiteral("RESIDENCIA NUESTRA SEÑORA DEL ROSARIO PLANTA 2")}});
    dm->rows(QStringLiteral(
                 "UPDATE Paciente SET Nombre = :n, refPaciente = :r, MedicoNombre = :m, DNI = :d, CodCategoria = 1 "
                 "WHERE idPaciente = :i"),
             {{QStringLiteral("n"), nombre},
              {QStringLiteral("r"), QStringLiteral("2026012345")},
              {QStringLiteral("m"), medico},
              {QStringLiteral("d"), QStringLiteral("12345678Z")},
              {QStringLiteral("i"), patient}});
    addMedication(codigo, medicamento, descripcion, {{QStringLiteral("SPD"), 1}});
    const int linea = int(insert(QStringLiteral("SPD"),
                                 {{QStringLiteral("idPaciente"), patient},
                                  {QStringLiteral("idMedicamento"), codigo},
                                  {QStringLiteral("Cantidad"), 1},
                                  {QStringLiteral("Inicio"), QDate(2024, 1, 1)},
                                  {QStringLiteral("Fin"), QDate(2024, 12, 31)},
                                  {QStringLiteral("Dosis"), QStringLiteral("1-0-1-0:1")},
                                  {QStringLiteral("Medico"), medico},
                                  {QStringLiteral("IactTrat"), 1}}));
    // A load of it saved as the run saves one: its cells list the medication.
    TRecarga r;
    TDosis d;
    d.idMedicamento = codigo;
    d.idSPD = linea;
    d.SPD = true;
    const QString celdas = QStringLiteral("1;0;1;0;").repeated(7);
    d.LoadDosisFromString(celdas);
    d.strDosis = celdas;
    d.ProductName = medicamento;
    d.Descripcion_c = descripcion.left(50);
    d.Posologia = QStringLiteral("1-0-1-0");
    d.Lote = QStringLiteral("*****");
    r.Add(std::move(d));
    // Two more medicines in the blister: its list holds three.
    const QStringList otros = {QStringLiteral("OMEPRAZOL CINFA 20 MG 28 CAPSULAS GASTRORRESISTEN"),
                               QStringLiteral("SIMVASTATINA NORMON 20 MG 28 COMPRIMIDOS RECUBIERT")};
    for (const auto& [code, name] : {std::pair{codigo + 1, otros[0]}, std::pair{codigo + 2, otros[1]}}) {
        addMedication(code, name, descripcion, {{QStringLiteral("SPD"), 1}});
        TDosis more;
        more.idMedicamento = code;
        more.idSPD = int(insert(QStringLiteral("SPD"),
                                {{QStringLiteral("idPaciente"), patient},
                                 {QStringLiteral("idMedicamento"), code},
                                 {QStringLiteral("Cantidad"), 1},
                                 {QStringLiteral("Inicio"), QDate(2024, 1, 1)},
                                 {QStringLiteral("Fin"), QDate(2024, 12, 31)},
                                 {QStringLiteral("Dosis"), QStringLiteral("0-0-1-0:1")},
                                 {QStringLiteral("Medico"), medico},
                                 {QStringLiteral("IactTrat"), 1}}));
        more.SPD = true;
        const QString cells = QStringLiteral("0;0;1;0;").repeated(7);
        more.LoadDosisFromString(cells);
        more.strDosis = cells;
        more.ProductName = name;
        more.Descripcion_c = descripcion.left(50);
        more.Posologia = QStringLiteral("0-0-1-0");
        more.Lote = QStringLiteral("*****");
        r.Add(std::move(more));
    }
    ASSERT_TRUE(dm->Paciente_SelByID(QString::number(patient)));
    QString error;
    LoadSaveOptions options;
    const int saved = RecargaSave(*dm, r, QDate(2024, 3, 11), QDate(2024, 3, 17), false, &error, options);
    ASSERT_GT(saved, 0) << error.toStdString();
    ASSERT_TRUE(dm->Paciente_SelByID(QString::number(patient)));
    // Its preparer, named as long as a pharmacist's name reads.
    const QString preparador = QStringLiteral("MARIA DE LAS MERCEDES GARCIA-VILLALOBOS LOPEZ");
    dm->rows(QStringLiteral("UPDATE Usuario SET Nombre = :n"), {{QStringLiteral("n"), preparador}});
    // The patient keeps a pack of it: the treatment screen's stock lists it.
    insert(QStringLiteral("Inventario"),
           {{QStringLiteral("idPaciente"), patient},
            {QStringLiteral("idMedicamento"), codigo},
            {QStringLiteral("IdMedicamentoReal"), codigo},
            {QStringLiteral("Lote"), QStringLiteral("L2024-0117")},
            {QStringLiteral("Caducidad"), QDate(2099, 1, 1)},
            {QStringLiteral("CantidadRestante"), 28.0}});
    // A medicine under way named and described as the catalogue writes
    // them, three pills of it kept: less than a week of it.
    const QString omeprazol = QStringLiteral("OMEPRAZOL CINFA 20 MG 28 CAPSULAS DURAS GASTRORRESISTENTES EFG");
    addMedication(codigo + 3, omeprazol.left(21), omeprazol.mid(22), {{QStringLiteral("SPD"), 1}});
    insert(QStringLiteral("SPD"),
           {{QStringLiteral("idPaciente"), patient},
            {QStringLiteral("idMedicamento"), codigo + 3},
            {QStringLiteral("Cantidad"), 1},
            {QStringLiteral("Inicio"), QDate::currentDate().addDays(-30)},
            {QStringLiteral("Fin"), QDate::currentDate().addDays(365)},
            {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:1")},
            {QStringLiteral("Medico"), medico},
            {QStringLiteral("IactTrat"), 1}});
    for (int other : {codigo + 3})
        insert(QStringLiteral("Inventario"),
               {{QStringLiteral("idPaciente"), patient},
                {QStringLiteral("idMedicamento"), other},
                {QStringLiteral("IdMedicamentoReal"), other},
                {QStringLiteral("Lote"), QStringLiteral("L2024-0118")},
                {QStringLiteral("Caducidad"), QDate(2099, 1, 1)},
                {QStringLiteral("CantidadRestante"), 3.0}});

    // A combination named and described as the catalogue writes its longest.
    addMedication(codigo + 6, QStringLiteral("ACIDO ACETILSALICILICO/CLOPIDOGREL CINFA 100 MG/75"),
                  QStringLiteral("MG COMPRIMIDOS RECUBIERTOS CON PELICULA EFG 28 COMPRIMIDOS"),
                  {{QStringLiteral("SPD"), 1}});
    // A weekly rule, day by day, as the line editor saves a SEMANAL line.
    const QString metformina = QStringLiteral("METFORMINA 850 MG 60 COMPRIMIDOS RECUBIERTOS CON PELICULA EFG");
    addMedication(codigo + 4, metformina.left(17), metformina.mid(18), {{QStringLiteral("SPD"), 1}});
    // Seven doses a week, one a day (as anticoagulants take): a rule of the
    // 100 characters its label text holds.
    const QString semanal = QStringLiteral("1-0-0-0 LUN; 1,5-0-0-0 MAR; 2-0-0-0 MIE; 2,5-0-0-0 JUE; 3-0-0-0 VIE; "
                                           "3,5-0-0-0 SAB; 1,25-0-1,5-0 DOM");
    ASSERT_EQ(semanal.size(), 100);
    const int lineaSemanal = int(insert(QStringLiteral("SPD"),
                                        {{QStringLiteral("idPaciente"), patient},
                                         {QStringLiteral("idMedicamento"), codigo + 4},
                                         {QStringLiteral("Cantidad"), 1},
                                         {QStringLiteral("Inicio"), QDate(2024, 1, 1)},
                                         {QStringLiteral("Fin"), QDate(2024, 12, 31)},
                                         {QStringLiteral("Dosis"),
                                          QStringLiteral("1,25-0-1,25-0-") + QStringLiteral("0-0-1,25-0-").repeated(5)
                                              + QStringLiteral("0-0-1,25-0:T")},
                                         {QStringLiteral("DosisEtiqueta"), semanal},
                                         {QStringLiteral("Medico"), medico},
                                         {QStringLiteral("IactTrat"), 1}}));
    // Two diagnoses, the second open too, with the weekly medicine and a
    // cell of the saved load returned.
    int diagnostico = 0;
    for (const auto& [code, text] : {std::pair{"E11", "DIABETES MELLITUS TIPO 2 CON CETOACIDOSIS SIN COMA DIABETICO"},
                                     std::pair{"I10", "HIPERTENSION ESENCIAL (PRIMARIA)"}}) {
        Diagnostico dx;
        dx.idPaciente = patient;
        dx.codigo = QLatin1String(code);
        dx.descripcion = QString::fromUtf8(text);
        dx.inicio = QDate(2024, 1, 1);
        const int id = GuardarDiagnostico(*dm, dx);
        if (!diagnostico)
            diagnostico = id;
    }
    ASSERT_TRUE(VincularLineaDiagnostico(*dm, diagnostico, lineaSemanal, patient));
    // A parameter of the first diagnosis measured every month until a 10th
    // of December: the summary's chart names each date.
    QStringList fechasAnalisis;
    {
        ParametroAnalitico hba1c;
        hba1c.descripcion = QStringLiteral("HEMOGLOBINA GLICOSILADA (HBA1C)");
        hba1c.minimo = QStringLiteral("4");
        hba1c.maximo = QStringLiteral("6.5");
        const int idParam = GuardarParametro(*dm, hba1c, QLocale::c());
        ASSERT_GT(idParam, 0);
        ASSERT_TRUE(VincularParametroDiagnostico(*dm, diagnostico, idParam));
        const double valores[] = {7.9, 7.4, 7.1, 6.8};
        for (int m = 0; m < 4; ++m) {
            const QDate fecha(2024, 9 + m, 10);
            fechasAnalisis << fecha.toString(QStringLiteral("dd/MM/yyyy"));
            insert(QStringLiteral("OSA_Param_Paci_Result"),
                   {{QStringLiteral("IDPaciente"), patient},
                    {QStringLiteral("IDParam"), idParam},
                    {QStringLiteral("Fecha"), fecha},
                    {QStringLiteral("Valor"), valores[m]}});
        }
    }
    insert(QStringLiteral("RecargaTomasRetornadas"),
           {{QStringLiteral("idRecarga"), saved},
            {QStringLiteral("idToma"), 15},
            {QStringLiteral("Comentario"), QStringLiteral("|%1|%2|1").arg(codigo + 4).arg(metformina)}});
    // An incident with the weekly medicine, told as a pharmacist tells one.
    {
        Incidencia incidencia;
        incidencia.idPaciente = patient;
        incidencia.idMedicamento = codigo + 4;
        incidencia.fecha = QDate(2024, 3, 14);
        incidencia.texto = QStringLiteral("La paciente refiere molestias gastricas desde que toma la dosis de la cena; "
                                          "se comenta con su medico de atencion primaria");
        ASSERT_GT(GuardarIncidencia(*dm, incidencia), 0);
    }
    // The care home's interface of the patient: a medicine of the care
    // home's prescription beside the one of the treatment, both named as
    // the catalogue writes them.
    const QString enalapril = QStringLiteral("ENALAPRIL NORMON 20 MG 28 COMPRIMIDOS EFG BLISTER ALU");
    {
        const int interfaz = int(insert(QStringLiteral("InterfaceResi"),
                                        {{QStringLiteral("Fecha"), QDate(2024, 3, 1)},
                                         {QStringLiteral("Categoria"), 1},
                                         {QStringLiteral("Fichero"), QStringLiteral("resi.xml")}}));
        const int residente = int(insert(QStringLiteral("InterfaceResiPat"),
                                         {{QStringLiteral("IDinterface"), interfaz},
                                          {QStringLiteral("PatientID"), QStringLiteral("RESI-0042")},
                                          {QStringLiteral("PatientName"), nombre},
                                          {QStringLiteral("IDPaciente"), patient},
                                          {QStringLiteral("RefPaciente"), QStringLiteral("2026012345")}}));
        insert(QStringLiteral("InterfaceResiPatDet"),
               {{QStringLiteral("IDIntResiPaci"), residente},
                {QStringLiteral("IDinterface"), interfaz},
                {QStringLiteral("Accion"), QStringLiteral("RT")},
                {QStringLiteral("IdMedicamento"), codigo + 5},
                {QStringLiteral("Medicamento"), enalapril},
                {QStringLiteral("NDosis"), QStringLiteral("1-0-0-0")},
                {QStringLiteral("IdMedicamentoTra"), codigo},
                {QStringLiteral("MedicamentoTra"), medicamento},
                {QStringLiteral("VDosis"), QStringLiteral("1-0-1-0")}});
    }

    QWidget* main = screens.open(screenname::Main);
    ASSERT_NE(main, nullptr);
    // As a pharmacist first sees it on a laptop: every window at the size it
    // opens with, the main window's too, never maximised.
    test::flushEvents();
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), test::kLaptopScreen);
    ASSERT_FALSE(main->isMaximized());
    QStringList cut;
    const auto note = [&](const QString& where, const QStringList& texts) {
        for (const QString& t : texts)
            cut << where + QStringLiteral(" > ") + t;
    };
    // And every fixed caption the language file reaches, there too.
    const test::LngTexts lngTexts;
    QStringList untranslated;
    const auto noteCaptions = [&](const QString& where, const QStringList& texts) {
        for (const QString& t : texts)
            untranslated << where + QStringLiteral(" > ") + t;
    };
    // A label design stored, for the designer's list of designs.
    insert(
        QStringLiteral("Etiquetas"),
        {{QStringLiteral("Cod_etiqueta"), QStringLiteral("TAPA-RESID-01")},
         {QStringLiteral("Desc_etiqueta"), QStringLiteral("TAPA DE BLISTER REDONDO PARA RESIDENCIAS CON FOTO Y TOMAS")},
         {QStringLiteral("Orientacion"), 0}});
    // A folder of the week's load files, as the console is given them.
    QTemporaryDir loadFiles;
    ASSERT_TRUE(loadFiles.isValid());
    for (const char* file : {"CARGAS RESIDENCIA NUESTRA SEÑORA DEL ROSARIO SEMANA 11.Qorv", "cargas.txt"}) {
        QFile f(QDir(loadFiles.path()).filePath(QString::fromUtf8(file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("R100;700;1;0;0;0\n");
    }
    for (const QString& name : screens.names()) {
        const auto it = expected.find(name);
        if (it == expected.end() || name == screenname::Main)
            continue;
        ScreenContext context = screens.context();
        context.arguments = it->second.arguments;
        context.arguments.insert(QStringLiteral("idMedicamento"), codigo);
        context.tag = saved;
        context.arguments.insert(QStringLiteral("idRecarga"), saved);
        if (name == screenname::MachineVersion)
            context.machineSoftware = &machine;
        // The pack picker expecting a medicine named and described as long
        // as the catalogue's longest read.
        if (name == screenname::SelectMedicamento)
            context.arguments.insert(QStringLiteral("code"), QString::number(codigo + 6));
        // The weekly line with its doctor, in the line editor.
        if (name == screenname::TreatmentLineEditor)
            context.arguments.insert(QStringLiteral("idSPD"), lineaSemanal);
        // Two generics of one group, each named as the catalogue writes it.
        if (name == screenname::HomogeneousReplacement) {
            context.arguments.insert(QStringLiteral("idMedicamentoInt"), codigo + 3);
            context.arguments.insert(QStringLiteral("idMedicamentoTra"), codigo + 4);
        }
        // The interactions as the service reports them: a code-1 frame (the
        // red light) and a frame to space the doses (the clock), the
        // medicines and their active ingredients named in full.
        if (name == screenname::ListaInteracciones) {
            QVariantList frames;
            for (const auto& [signif, code] : {std::pair{"Contraindicada", 1}, std::pair{"Espaciar administración", 5}})
                frames << QVariantMap{{QStringLiteral("SIGNIF"), QString::fromUtf8(signif)},
                                      {QStringLiteral("VALORSIGNIF"), QStringLiteral("Evidencia establecida")},
                                      {QStringLiteral("CODMEDI1"), QString::number(codigo)},
                                      {QStringLiteral("NOMMEDI1"), medicamento},
                                      {QStringLiteral("CODPRIACT1"), QStringLiteral("C08CA01")},
                                      {QStringLiteral("NOMPRIACT1"), QStringLiteral("AMLODIPINO BESILATO")},
                                      {QStringLiteral("CODMEDI2"), QString::number(codigo + 2)},
                                      {QStringLiteral("NOMMEDI2"), otros[1]},
                                      {QStringLiteral("CODPRIACT2"), QStringLiteral("C10AA01")},
                                      {QStringLiteral("NOMPRIACT2"), QStringLiteral("SIMVASTATINA")},
                                      {QStringLiteral("SEMAFORO"), code}};
            context.arguments.insert(QStringLiteral("interacciones"), frames);
        }
        QPointer<QWidget> opened;
        {
            ModalCloser closer;
            // The manual dose editor and the cell's detail are looked at too.
            closer.keepOpen = [asked = QSet<QString>(), &note, name, medicamento, enalapril,
                               &loadFiles](QWidget* modal) mutable {
                if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
                    modal->grab().save(QDir(dir).filePath(modal->objectName() + QStringLiteral(".png")));
                // The medication's name whole: in the line editor's box,
                // and in the validation's lists of the blister and the cell.
                const QString kind = QString::fromLatin1(modal->metaObject()->className());
                if (kind == QLatin1String("qorv::TDlgTratamientoEditarv2")) {
                    note(name, cutTextBoxes(modal, {"edtNombre"}));
                    // Its doctor whole in the box.
                    if (auto* medico = modal->findChild<QComboBox*>(QStringLiteral("edtMedico"))) {
                        medico->lineEdit()->setObjectName(QStringLiteral("edtMedicoTexto"));
                        note(name, cutTextBoxes(modal, {"edtMedicoTexto"}));
                    }
                    // Its end date whole beside it.
                    if (auto* fin = modal->findChild<DateField*>(QStringLiteral("edtFechaFinTratamiento"))) {
                        fin->edit->setObjectName(QStringLiteral("edtFinTexto"));
                        note(name, cutTextBoxes(modal, {"edtFinTexto"}));
                    }
                }
                // The patient's treatment: every doctor and weekly rule whole.
                if (kind == QLatin1String("qorv::TdlgPacienteTratamiento"))
                    for (const QString& column :
                         {QStringLiteral("MEDICO"), QStringLiteral("DOSIS"), QStringLiteral("MEDICAMENTO")})
                        note(name, cutWrappedTexts(modal, "DBGridTratamiento", column));
                // The pack picker's medicine whole, its name and description.
                if (kind == QLatin1String("qorv::TDlgMedicamento") && name == screenname::SelectMedicamento)
                    note(name, cutComboBoxes(modal, {"DBLookupComboBox1"}, true));
                // The new medicine and the treatment's, each from its first letter.
                if (kind == QLatin1String("qorv::TDlgMediTGHomogeneo"))
                    note(name, cutTextBoxes(modal, {"DescMedicamentoInt", "DescMedicamentoTra"}));
                // Each interaction's picture whole beside its medicines.
                if (kind == QLatin1String("qorv::TdlgListItera"))
                    note(name, hiddenPictures(modal));
                // The care home's medicine and the treatment's, both whole.
                if (kind == QLatin1String("qorv::TDlgInterfaceResidencias")) {
                    EXPECT_EQ(hiddenRows(modal, "DBGMovPaci", 1), QStringList());
                    for (const QString& column :
                         {QStringLiteral("Medicamento"), QStringLiteral("Medicamento en tratamiento")})
                        note(name, cutWrappedTexts(modal, "DBGMovPaci", column));
                }
                // The designer's list of its designs, opened from Abrir,
                // titled by what it holds.
                if (kind == QLatin1String("qorv::labels::TFEtiDiseno") && !asked.contains("designs")) {
                    asked << QStringLiteral("designs");
                    if (auto* open = modal->findChild<QAction*>(QStringLiteral("Abrir1"))) {
                        QMetaObject::invokeMethod(open, &QAction::trigger, Qt::QueuedConnection);
                        return true;
                    }
                }
                if (kind == QLatin1String("qorv::labels::TDlgSelecionLista")) {
                    asked << QStringLiteral("design list");
                    if (auto* list = modal->findChild<QTableWidget*>(QStringLiteral("DBGrid1")))
                        for (int c = 0; c < list->columnCount(); ++c)
                            if (const QString title = list->horizontalHeaderItem(c)->text();
                                title.contains(QStringLiteral("PACIENTE")))
                                note(name, {QStringLiteral("design list titled ") + title});
                }
                // The console's file dialog, over a folder of load files:
                // every file's size, type and date whole.
                if (name == screenname::LoadFileConsole) {
                    if (kind == QLatin1String("qorv::TFCargasFichero") && !asked.contains("file")) {
                        asked << QStringLiteral("file");
                        if (auto* open = modal->findChild<QAction*>(QStringLiteral("AbrirFichero1"))) {
                            QMetaObject::invokeMethod(open, &QAction::trigger, Qt::QueuedConnection);
                            return true;
                        }
                    }
                    // Open, between its question and its file dialog, until
                    // the dialog (its child) has come and gone.
                    if (kind == QLatin1String("qorv::TFCargasFichero") && asked.contains("confirmed")
                        && !asked.contains("file dialog"))
                        return true;
                    if (auto* yes = modal->findChild<QAbstractButton*>(QStringLiteral("lblAceptar"));
                        yes && asked.contains("file") && !asked.contains("confirmed")) {
                        asked << QStringLiteral("confirmed");
                        QMetaObject::invokeMethod(yes, &QAbstractButton::click, Qt::QueuedConnection);
                        return true;
                    }
                    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                        asked << QStringLiteral("file dialog");
                        dialog->setViewMode(QFileDialog::Detail);
                        EXPECT_TRUE(test::enterAndList(dialog, loadFiles.path()));
                        test::flushEvents();
                        note(name, cutFileColumns(dialog->findChild<QTreeView*>(QStringLiteral("treeView"))));
                        if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
                            dialog->grab().save(QDir(dir).filePath(QStringLiteral("ConsoleFileDialog.png")));
                    }
                }
                if (kind == QLatin1String("qorv::TDlgValCargaV2") || kind == QLatin1String("qorv::TDlgValCargaV3")) {
                    // As tall as a laptop leaves it below a desktop's panel
                    // and its own title bar.
                    const int room = test::kLaptopScreen.height() - kDesktopPanel - formbehaviour::kTitleBarAllowance;
                    if (modal->height() > room) {
                        modal->resize(modal->width(), room);
                        test::flushEvents();
                    }
                    if (auto* g = modal->findChild<QTableView*>(QStringLiteral("DBGridBlister")); g && g->isVisible())
                        note(name, cutColumnTexts(modal, "DBGridBlister", QStringLiteral("Medicamento"), medicamento));
                    // The cell's medicine with what follows its name, and
                    // its description, whole over their rows' lines.
                    if (auto* g = modal->findChild<QTableView*>(QStringLiteral("DBGridAlveolo")); g && g->isVisible())
                        for (const QString& column : {QStringLiteral("MEDICAMENTO"), QStringLiteral("DESCRIPCIÓN")})
                            note(name, cutWrappedTexts(modal, "DBGridAlveolo", column));
                    // The blister's three medicines in view.
                    if (auto* g = modal->findChild<QTableView*>(QStringLiteral("DBGridBlister")); g && g->isVisible())
                        note(name, hiddenRows(modal, "DBGridBlister", 3));
                }
                if (auto* manual = modal->findChild<QAction*>(QStringLiteral("MANUAL1"));
                    manual && !asked.contains("manual")) {
                    asked << QStringLiteral("manual");
                    QMetaObject::invokeMethod(manual, &QAction::trigger, Qt::QueuedConnection);
                    return true;
                }
                auto* cell = modal->findChild<QTableView*>(QStringLiteral("DBGridAlveolo"));
                if (cell && cell->model() && cell->model()->rowCount() > 0 && !asked.contains("detail")
                    && QString::fromLatin1(modal->metaObject()->className()) == QLatin1String("qorv::TDlgValCargaV3")) {
                    asked << QStringLiteral("detail");
                    const QModelIndex first = cell->model()->index(0, 0);
                    QMetaObject::invokeMethod(
                        cell, [cell, first] { emit cell->doubleClicked(first); }, Qt::QueuedConnection);
                    return true;
                }
                return false;
            };
            opened = screens.open(name, context);
            test::flushEvents();
            EXPECT_TRUE(shownAndClosed(closer, it->second.shows)) << name.toStdString();
            if (name == screenname::CategoryLoad) {
                EXPECT_TRUE(test::waitFor([&] { return !opened || categoryLoadListed(opened); }));
                test::flushEvents();
            }
            note(name, closer.cutTexts);
            noteCaptions(name, closer.untranslated);
            if (name == screenname::LabelDesigner)
                EXPECT_TRUE(closer.seen.contains(QStringLiteral("qorv::labels::TDlgSelecionLista")))
                    << closer.seen.join(u',').toStdString();
            if (name == screenname::LoadFileConsole)
                EXPECT_TRUE(closer.seen.contains(QStringLiteral("qorv::ProgramFileDialog"))
                            || closer.seen.contains(QStringLiteral("QFileDialog")))
                    << closer.seen.join(u',').toStdString();
        }
        // The birth date's calendar whole on the screen.
        if (opened && name == screenname::PatientRecord)
            note(name, calendarOffScreen(opened, "edtFecha"));
        // The patient list's activity and category filters show their
        // choices whole (care homes named as long as one reads).
        if (opened && name == screenname::PatientList) {
            note(name, cutComboBoxes(opened, {"Iactivo", "CodCategoria"}));
            note(name, cutTextBoxes(opened, {"LIactivo"}));
        }
        // The treatment's weekly rule and doctor whole over their row's lines.
        if (opened && name == screenname::PatientTreatment)
            for (const QString& column : {QStringLiteral("DOSIS"), QStringLiteral("MEDICO")})
                note(name, cutWrappedTexts(opened, "DBGTratamiento", column));
        // The needs screen's box of the medication chosen holds a name.
        if (opened && name == screenname::Necesidades)
            if (auto* box = opened->findChild<QLineEdit*>(QStringLiteral("edtMedicamento"))) {
                box->setText(medicamento);
                box->setCursorPosition(0);
                note(name, cutTextBoxes(opened, {"edtMedicamento"}));
            }
        // The patients of the needs screen, of the care home's blisters and
        // of its review read whole.
        if (opened && opened->isVisible())
            note(name,
                 cutGridTexts(opened,
                              name == screenname::Necesidades || name == screenname::CareHomeBlisters
                                  || name == screenname::CategoryReview));
        if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR");
            !dir.isEmpty() && opened && opened->isVisible())
            opened->window()->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
        if (opened && it->second.shows == Shows::Unshown)
            delete opened.data();
    }

    // The screens docked in the patient's workspace, its side menu open,
    // and the category menu; the stock managed, as a pharmacy that keeps
    // its patients' packs has it: the delivery lists what the next load
    // lacks beside the loads.
    const bool hadPreferences = Preferences != nullptr;
    if (!hadPreferences)
        ASSERT_TRUE(CreatePreferences(dm->mainDb().connectionName()));
    const bool stockManaged = Preferences->iGestionarInventario;
    Preferences->iGestionarInventario = true;
    const auto restoreStock = qScopeGuard([stockManaged, hadPreferences] {
        if (!hadPreferences)
            FreePreferences();
        else if (Preferences)
            Preferences->iGestionarInventario = stockManaged;
    });
    TMenuPaciente* workspace = AbrirMenuPaciente();
    ASSERT_NE(workspace, nullptr);
    if (!workspace->menuLateralAbierto())
        workspace->alternarMenuLateral();
    test::flushEvents();
    ASSERT_TRUE(workspace->menuLateralAbierto());
    for (const PatientActionInfo& a : PatientActions()) {
        ModalCloser closer;
        // The treatment with the drug-information service on: its
        // provider's notice under the lines.
        const bool drugInfo = a.action == PatientAction::Tratamiento;
        if (drugInfo)
            Preferences->setValueText(QStringLiteral("Bot_activo"), QStringLiteral("1"));
        const auto drugInfoOff = qScopeGuard([drugInfo] {
            if (drugInfo && Preferences)
                Preferences->setValueText(QStringLiteral("Bot_activo"), QStringLiteral("0"));
        });
        workspace->ejecutar(a.action);
        test::flushEvents();
        note(QLatin1String(a.name), closer.cutTexts);
        QWidget* hosted = workspace->hostedScreen();
        if (hosted)
            note(QLatin1String(a.name), cutGridTexts(hosted));
        if (hosted)
            noteCaptions(QLatin1String(a.name), test::untranslatableCaptions(hosted));
        noteCaptions(QLatin1String(a.name), closer.untranslated);
        // The stock panel's names beside its quantities; the weekly rule
        // whole; the provider's notice whole.
        if (hosted && a.action == PatientAction::Tratamiento) {
            note(QLatin1String(a.name),
                 cutColumnTexts(hosted, "DBGInventario", QStringLiteral("MEDICAMENTO"), medicamento));
            note(QLatin1String(a.name), cutWrappedTexts(hosted, "DBGInventario", QStringLiteral("MEDICAMENTO")));
            for (const QString& column : {QStringLiteral("DOSIS"), QStringLiteral("MEDICO")})
                note(QLatin1String(a.name), cutWrappedTexts(hosted, "DBGTratamiento", column));
            note(QLatin1String(a.name), cutTextBoxes(hosted, {"CopyR"}));
        }
        // The adherence per medicine and take beside the side menu, a
        // medicine and its loads listed as the analysis lists them.
        if (auto* perMedicine = qobject_cast<TPaciente_AnalisisAdherencia*>(hosted)) {
            perMedicine->DBGIMedi->setRowCount(1);
            perMedicine->DBGIMedi->setItem(0, 0, new QTableWidgetItem(QString::number(codigo)));
            perMedicine->DBGIMedi->setItem(0, 1, new QTableWidgetItem(medicamento));
            perMedicine->DBGrid2->setRowCount(5);
            for (int r = 0; r < 5; ++r) {
                const QStringList cells = {QDate(2024, 3, 4).addDays(7 * r).toString(QStringLiteral("dd/MM/yyyy")),
                                           QStringLiteral("DESAYUNO"), QStringLiteral("7"), QStringLiteral("1"),
                                           QStringLiteral("85,71")};
                for (int c = 0; c < int(cells.size()); ++c)
                    perMedicine->DBGrid2->setItem(r, c, new QTableWidgetItem(cells[c]));
            }
            test::flushEvents();
            note(QLatin1String(a.name), cutGridTexts(perMedicine));
            note(QLatin1String(a.name), cutWrappedTexts(perMedicine, "DBGIMedi", QStringLiteral("Medicamento")));
            if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
                workspace->window()->grab().save(QDir(dir).filePath(QStringLiteral("AdherencePerMedicineDocked.png")));
        }
        // The diagnosis summary: both diagnoses in view; the medicine, its
        // evolution and its incidents whole over their rows' lines.
        if (auto* summary = qobject_cast<TPaciente_Osa_Diagnosticos_Resumen*>(hosted)) {
            EXPECT_EQ(summary->GridDiagnosticos->model()->rowCount(), 2);
            note(QLatin1String(a.name), hiddenRows(summary, "GridDiagnosticos", 2));
            note(QLatin1String(a.name),
                 cutWrappedTexts(summary, "GridDiagnosticos", QStringLiteral("Diagnostico CIE 10")));
            EXPECT_GT(summary->GridEvolucion->model()->rowCount(), 0);
            note(QLatin1String(a.name), cutWrappedTexts(summary, "GridMedicamentos", QStringLiteral("Descripcion")));
            note(QLatin1String(a.name), cutWrappedTexts(summary, "GridEvolucion", QStringLiteral("Medicamento")));
            // The medicine's name and its description apart, as the catalogue writes them.
            QStringList evolution;
            for (int c = 0; c < summary->GridEvolucion->model()->columnCount(); ++c)
                if (summary->GridEvolucion->model()->headerData(c, Qt::Horizontal).toString()
                    == QLatin1String("Medicamento"))
                    evolution << summary->GridEvolucion->model()->index(0, c).data().toString();
            EXPECT_EQ(evolution, QStringList{metformina});
            // The diagnosis chosen named whole beside the screen's X.
            note(QLatin1String(a.name), cutTextBoxes(summary, {"LTitulo"}));
            // The evolution chart of its parameter: every date whole.
            if (QWidget* parametros = summary->findChild<QWidget*>(QStringLiteral("TSParametros")))
                summary->Paginas->setCurrentWidget(parametros);
            test::flushEvents();
            EXPECT_EQ(summary->Grafico->puntos(), 4);
            note(QLatin1String(a.name), cutChartDates(summary->Grafico, fechasAnalisis));
            if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
                workspace->window()->grab().save(QDir(dir).filePath(QStringLiteral("DiagnosisParameters.png")));
            summary->Paginas->setCurrentIndex(0);
            if (auto* tabs = summary->findChild<QTabWidget*>(QStringLiteral("PaginasMedicamento")))
                tabs->setCurrentIndex(1);
            test::flushEvents();
            EXPECT_GT(summary->GridIncidencias->model()->rowCount(), 0);
            note(QLatin1String(a.name), cutWrappedTexts(summary, "GridIncidencias", QStringLiteral("Descripcion")));
            note(QLatin1String(a.name), fewRowsShown(summary, "GridIncidencias", 3));
            if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
                workspace->window()->grab().save(QDir(dir).filePath(QStringLiteral("DiagnosisIncidents.png")));
            if (auto* tabs = summary->findChild<QTabWidget*>(QStringLiteral("PaginasMedicamento")))
                tabs->setCurrentIndex(0);
        }
        // The incidents with medicines: each medicine and each incident whole.
        if (hosted && a.action == PatientAction::IncidenciasMedicamentos)
            for (const QString& column : {QStringLiteral("Medicamento"), QStringLiteral("Incidencia")})
                note(QLatin1String(a.name), cutWrappedTexts(hosted, "DBGrid1", column));
        // The loads to deliver or validate: their preparer whole; the
        // medicines pending a prescription named whole.
        if (auto* desk = qobject_cast<TDlgEntregaBlister*>(hosted)) {
            note(QLatin1String(a.name), cutColumnTexts(desk, "DBGrid1", QStringLiteral("PREPARADO POR"), preparador));
            if (a.action == PatientAction::Entrega) {
                // The medicine under way without stock for the next week.
                EXPECT_TRUE(desk->DBGrid2->isVisible() && desk->DBGrid2->model()
                            && desk->DBGrid2->model()->rowCount() == 1);
                note(QLatin1String(a.name), cutColumnTexts(desk, "DBGrid2", QStringLiteral("MEDICAMENTO"), omeprazol));
            }
        }
        // The follow-up summary's button to the whole treatment, beside
        // the side menu.
        if (hosted && hosted->findChild<QPushButton*>(QStringLiteral("VerTratamiento")))
            note(QLatin1String(a.name), cutButtons(hosted, {"VerTratamiento"}));
        // The record's header with the patient's name.
        if (hosted && a.action == PatientAction::Ficha)
            note(QLatin1String(a.name), cutTextBoxes(hosted, {"LTitulo"}));
        if (auto* ret = qobject_cast<TFormPacienteRetorno*>(hosted)) {
            // The header's dates; the loads picker's titles and values; the
            // cell's medication names in the take dialog.
            note(QLatin1String(a.name),
                 cutTextBoxes(ret, {"LabelAlta", "LRealizado", "LabelInicio", "LabelFin", "LPreparador"}));
            const qsizetype seen = closer.seen.size(), cutBefore = closer.cutTexts.size();
            // The saved load chosen in the picker, as a pharmacist chooses
            // the load returned: the header then shows its dates.
            closer.keepOpen = [](QWidget* modal) {
                auto* list = modal->findChild<QTableWidget*>(QStringLiteral("DBGrid1"));
                auto* accept = modal->findChild<QPushButton*>(QStringLiteral("Aceptar"));
                if (!list || !accept || list->rowCount() == 0)
                    return false;
                list->selectRow(0);
                QMetaObject::invokeMethod(accept, &QPushButton::click, Qt::QueuedConnection);
                return true;
            };
            ret->ElegirCargaClick();
            test::flushEvents();
            EXPECT_EQ(closer.seen.mid(seen), QStringList{QStringLiteral("qorv::TdlgCargasPaciente")});
            note(QStringLiteral("loads picker"), closer.cutTexts.mid(cutBefore));
            EXPECT_FALSE(ret->LabelInicio->text().isEmpty());
            note(QLatin1String(a.name),
                 cutTextBoxes(ret, {"LabelAlta", "LRealizado", "LabelInicio", "LabelFin", "LPreparador"}));
            if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
                workspace->window()->grab().save(QDir(dir).filePath(QStringLiteral("ReturnChosen.png")));
            closer.keepOpen = [&note, medicamento](QWidget* modal) {
                note(QStringLiteral("take dialog"),
                     cutColumnTexts(modal, "DBGrid2", QStringLiteral("MEDICAMENTO"), medicamento));
                return false;
            };
            ret->CellClicked(1);
            test::flushEvents();
            EXPECT_EQ(closer.seen.mid(seen + 1), QStringList{QStringLiteral("qorv::TDlgToma")})
                << closer.texts.join(QLatin1Char('|')).toStdString();
        }
        if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
            workspace->window()->grab().save(QDir(dir).filePath(QLatin1String(a.name) + QStringLiteral(".png")));
    }
    auto* menu = qobject_cast<TCategoriaMenu*>(screens.open(screenname::CategoryMenu));
    ASSERT_NE(menu, nullptr);
    for (CategoryAction action : {CategoryAction::Revisar, CategoryAction::Carga, CategoryAction::Validacion,
                                  CategoryAction::Entrega, CategoryAction::Retorno}) {
        ModalCloser closer;
        menu->ejecutar(action);
        test::flushEvents();
        // The category's loads calculated for the next week: its patients
        // listed with their state.
        if (auto* start = menu->dockedScreen() ? menu->dockedScreen()->findChild<QDateEdit*>(QStringLiteral("edtFecha"))
                                               : nullptr;
            start && action == CategoryAction::Carga) {
            // The plan it makes a moment after it shows, before the date
            // changes under it.
            ASSERT_TRUE(waitFor([&] { return categoryLoadPlanned(menu->dockedScreen()); }));
            start->setDate(start->date().addDays(7));
            test::flushEvents();
            EXPECT_TRUE(test::waitFor([&] { return categoryLoadListed(menu->dockedScreen()); }));
            test::flushEvents();
        }
        note(QStringLiteral("CategoriaMenu %1").arg(int(action)), closer.cutTexts);
        if (menu->dockedScreen())
            noteCaptions(QStringLiteral("CategoriaMenu %1").arg(int(action)),
                         test::untranslatableCaptions(menu->dockedScreen()));
        noteCaptions(QStringLiteral("CategoriaMenu %1").arg(int(action)), closer.untranslated);
        // The patients of the category load and of the review read whole.
        if (menu->dockedScreen())
            note(QStringLiteral("CategoriaMenu %1").arg(int(action)),
                 cutGridTexts(menu->dockedScreen(),
                              action == CategoryAction::Carga || action == CategoryAction::Revisar));
        if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
            menu->window()->grab().save(QDir(dir).filePath(QStringLiteral("CategoriaMenu%1.png").arg(int(action))));
    }
    // The proposed treatments of a homogeneous replacement: the line being
    // replaced, its dates whole.
    {
        TdlgInterCrearNewTrata proposal(main);
        ModTrataRow row;
        row.id = linea;
        row.idMedicamento = codigo;
        row.descMedi = medicamento;
        row.fecini = QDate(2024, 1, 1);
        row.fecfin = QDate(2024, 12, 31);
        row.fecfinver = QDate(2024, 12, 31);
        proposal.CDSModTrata = {row};
        proposal.IDPaciente = QString::number(patient);
        proposal.show();
        test::flushEvents();
        note(QStringLiteral("dlgInterCrearNewTrata"), cutGridTexts(&proposal, true));
        if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
            proposal.grab().save(QDir(dir).filePath(QStringLiteral("dlgInterCrearNewTrata.png")));
    }
    // The picker of a name two patients match, the longer of 48
    // characters: both named whole, under titles a pharmacist reads.
    {
        MemTable list;
        list.addField(QStringLiteral("IdPaciente"), FieldType::Integer);
        list.addField(QStringLiteral("RefPaciente"), FieldType::WideText, 50);
        list.addField(QStringLiteral("Nombre"), FieldType::WideText, 100);
        list.createDataSet();
        list.append({{QStringLiteral("IdPaciente"), patient},
                     {QStringLiteral("RefPaciente"), QStringLiteral("2026012345")},
                     {QStringLiteral("Nombre"), nombre.left(48)}});
        list.append({{QStringLiteral("IdPaciente"), patient + 1},
                     {QStringLiteral("RefPaciente"), QStringLiteral("2026012399")},
                     {QStringLiteral("Nombre"), QStringLiteral("MARIA DEL CARMEN FERNANDEZ RUIZ")}});
        TDlgSelecionPaciente picker(list, main);
        picker.show();
        test::flushEvents();
        note(QStringLiteral("patient picker"), cutGridTexts(&picker, true));
        note(QStringLiteral("patient picker"), cutWrappedTexts(&picker, "DBGrid1", QStringLiteral("NOMBRE PACIENTE")));
        note(QStringLiteral("patient picker"), cutWindowTitle(&picker));
        if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
            picker.grab().save(QDir(dir).filePath(QStringLiteral("PatientPicker.png")));
        picker.hide();
    }
    // The phone app's returns: a code of a blister's takes, and a file of
    // four codes, each read whole, the file's codes all in view.
    {
        TDlgScanMovil scan(*dm, main);
        scan.show();
        test::flushEvents();
        scan.BarCode->setText(QStringLiteral("0120075252525252525252"));
        test::flushEvents();
        note(QStringLiteral("app returns"), cutTextBoxes(&scan, {"LAdherencia"}));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QFile codes(dir.filePath(QStringLiteral("retornos.txt")));
        ASSERT_TRUE(codes.open(QIODevice::WriteOnly));
        codes.write("0120075252525252\r\n0120083737373737\r\n0120091111111111\r\n0120107777777777\r\n");
        codes.close();
        scan.loadFile(codes.fileName());
        test::flushEvents();
        note(QStringLiteral("app returns"), hiddenRows(&scan, "LScan", 4));
        note(QStringLiteral("app returns"), cutGridTexts(&scan, true));
        if (const QString shots = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !shots.isEmpty())
            scan.grab().save(QDir(shots).filePath(QStringLiteral("DlgScanMovil.png")));
        scan.hide();
    }
    // A quality register kept by the pharmacist of the longest name: the
    // person responsible named whole.
    {
        QualityRegister r;
        r.procedimiento = 1;
        r.fecha = QDateTime(QDate(2024, 3, 11), QTime(9, 30));
        r.responsable = preparador;
        TDlgRegistros registro(r, main);
        registro.show();
        test::flushEvents();
        note(QStringLiteral("quality register"), cutTextBoxes(&registro, {"edtResponsable", "edtFecha"}));
        registro.hide();
    }
    // The care home's blister screen with its needs and blisters calculated.
    {
        ModalCloser closer;
        QWidget* careHome = screens.open(screenname::CareHomeBlisters);
        ASSERT_NE(careHome, nullptr);
        test::flushEvents();
        // The week of the saved load, inside the treatment's dates.
        for (const char* field : {"FInicio", "fFin"})
            if (auto* e = careHome->findChild<QLineEdit*>(QLatin1String(field)))
                e->setText(QLatin1String(field) == QLatin1String("FInicio") ? QStringLiteral("11/03/2024")
                                                                            : QStringLiteral("17/03/2024"));
        for (QCheckBox* all : careHome->findChildren<QCheckBox*>())
            if (all->text() == QLatin1String("TODOS") && all->isVisible() && !all->isChecked())
                all->click();
        test::flushEvents();
        for (QPushButton* b : careHome->findChildren<QPushButton*>())
            if (b->text() == QLatin1String("CALCULAR") && b->isVisible())
                b->click();
        test::flushEvents();
        note(QStringLiteral("CareHomeBlisters"), closer.cutTexts);
        note(QStringLiteral("CareHomeBlisters"), cutGridTexts(careHome, true));
        // Every list with room for a few whole rows: the patients, their
        // needs and each of the blisters' lists (a page each, where they
        // share one place).
        note(QStringLiteral("CareHomeBlisters"), fewRowsShown(careHome, "DBGrid1", 3));
        note(QStringLiteral("CareHomeBlisters"), fewRowsShown(careHome, "DBGridNeeds", 3));
        auto* pages = careHome->findChild<QTabWidget*>(QStringLiteral("PaginasBlister"));
        for (const char* grid : {"DBGrid2", "DBGrid4", "DBGrid3"}) {
            if (pages)
                pages->setCurrentWidget(careHome->findChild<QWidget*>(QLatin1String(grid)));
            test::flushEvents();
            note(QStringLiteral("CareHomeBlisters"), fewRowsShown(careHome, grid, 3));
        }
        // Named as the entry that opens it ("PACIENTES"): it delivers nothing.
        EXPECT_EQ(careHome->windowTitle(), QStringLiteral("PACIENTES"));
        for (const QLabel* l : careHome->window()->findChildren<QLabel*>())
            EXPECT_NE(l->text(), QStringLiteral("Entrega Blister")) << l->objectName().toStdString();
        if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
            careHome->window()->grab().save(QDir(dir).filePath(QStringLiteral("CareHomeCalculated.png")));
    }
    // The extra take's reminder names the medicine to place in the
    // blister's centre whole, under its own title, in the columns' order
    // (the mark of what is outside the blister first, drawn white with a
    // small red cross), with the reminder whole as its title.
    {
        MemTable rows;
        CreateOtrosCDS(rows);
        rows.append({{QStringLiteral("SPD"), QStringLiteral("NO")},
                     {QStringLiteral("Medicamento"), QString::number(codigo) + u' ' + medicamento},
                     {QStringLiteral("Posologia"), QStringLiteral("7  TOMA EXTRA (1 EN LA TOMA EXTRA)")},
                     {QStringLiteral("Carga"), 7.0},
                     {QStringLiteral("Toma5"), true},
                     {QStringLiteral("ICorrect"), true}});
        ModalCloser closer;
        QStringList order;
        QVariant mark, markText;
        closer.keepOpen = [&](QWidget* modal) {
            note(QStringLiteral("extra take reminder"),
                 cutColumnTexts(modal, "DBGrid2", QStringLiteral("MEDICAMENTO"), medicamento));
            note(QStringLiteral("extra take reminder"),
                 cutColumnTexts(modal, "DBGrid2", QStringLiteral("DOSIS"),
                                QStringLiteral("7  TOMA EXTRA (1 EN LA TOMA EXTRA)")));
            if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
                modal->grab().save(QDir(dir).filePath(QStringLiteral("ExtraTakeReminder.png")));
            if (auto* grid = modal->findChild<QTableView*>(QStringLiteral("DBGrid2"))) {
                QHeaderView* header = grid->horizontalHeader();
                for (int v = 0; v < header->count(); ++v)
                    if (const int c = header->logicalIndex(v); !header->isSectionHidden(c))
                        order << grid->model()->headerData(c, Qt::Horizontal).toString();
                const int first = header->logicalIndex(0);
                mark = grid->model()->index(0, first).data(Qt::DecorationRole);
                markText = grid->model()->index(0, first).data(Qt::DisplayRole);
            }
            return false;
        };
        ShowDlgCargaNoEmblistable(
            rows, QStringLiteral("HAY QUE AÑADIR EN EL ESPACIO DEL CENTRO DEL BLISTER LOS SIGUIENTES MEDICAMENTOS :"),
            main);
        test::flushEvents();
        ASSERT_EQ(closer.seen, QStringList{QStringLiteral("qorv::TDlgCargaNoEmblistable")});
        note(QStringLiteral("extra take reminder"), closer.cutTexts);
        EXPECT_EQ(order.join(u','), QStringLiteral("Qorv,MEDICAMENTO,CARGA,DOSIS"));
        EXPECT_TRUE(markText.toString().isEmpty()) << markText.toString().toStdString();
        const QImage picture = mark.value<QPixmap>().toImage();
        EXPECT_FALSE(picture.isNull()) << "no picture in the first column";
        if (!picture.isNull()) {
            // White, with red at its centre.
            EXPECT_EQ(picture.pixelColor(1, 1), QColor(Qt::white));
            const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
            EXPECT_TRUE(centre.red() > 200 && centre.green() < 80 && centre.blue() < 80) << centre.name().toStdString();
        }
    }
    // Dialogs whose titles name what they are for: each as wide as its
    // title (the program's name after it, as a window manager writes it).
    {
        const std::vector<std::pair<const char*, std::function<QDialog*()>>> titled = {
            {"machine network", [&] { return new TDlgMaqIPConfig(main); }},
            {"import options", [&] { return new TDlgOpcionesImp(*dm, &screens, main); }},
            {"excipients",
             [&] {
                 auto* d = new TDlgListaMedicamentos(main);
                 d->setWindowTitle(
                     QStringLiteral("Excipientes de declaración obligatoria en los medicamentos del tratamiento")
                         .toUpper());
                 return d;
             }},
        };
        for (const auto& [what, make] : titled) {
            std::unique_ptr<QDialog> dialog(make());
            dialog->show();
            test::flushEvents();
            note(QLatin1String(what), cutWindowTitle(dialog.get()));
            dialog->hide();
        }
    }
    // The care home's comparison of a patient: the 20 characters a field
    // holds read whole, a 16-character name whole beside a longer one.
    {
        CareHomeDirectory home;
        const QString corto = QStringLiteral("ANA RUIZ ZAMORAN");
        ASSERT_EQ(corto.size(), 16);
        home.read = [&](int, int) {
            CareHomePatient h;
            h.idPaciente = patient;
            h.idCategoria = 1;
            h.nombre = corto;
            h.syncOK = 0;
            return QList<CareHomePatient>{h};
        };
        setCareHomeDirectory(home);
        TDlgPacienteResidenciaComparacion comparison(dm.get(), patient, 1, main);
        comparison.show();
        test::flushEvents();
        note(QStringLiteral("care home comparison"),
             cutColumnTexts(&comparison, "DBGridInventario", QStringLiteral("Local"), nombre.left(20)));
        note(QStringLiteral("care home comparison"),
             cutColumnTexts(&comparison, "DBGridInventario", QStringLiteral("Residencia"), corto));
        note(QStringLiteral("care home comparison"), cutColumnTitles(&comparison));
        setCareHomeDirectory({});
    }
    // A medicine added to a filled blister: the patient's stock names it
    // whole, and so does the caption of the list of the catalogue.
    {
        // Over the main window, as the validation opens it, with the
        // catalogue's entries (a name and its description) to choose from.
        TDlgNuevoMedicamento added(*dm, patient, NuevoMedicamentoAjustes{}, nullptr, main);
        added.show();
        test::flushEvents();
        note(QStringLiteral("new medicine"), test::unreachableOnLaptop(&added));
        note(QStringLiteral("new medicine"),
             cutColumnTexts(&added, "DBGridInventario", QStringLiteral("Medicamento"), medicamento));
        added.paginas->setCurrentIndex(1);
        test::flushEvents();
        if (auto* form = qobject_cast<QFormLayout*>(added.DBLookupComboBox1->parentWidget()->layout()))
            if (auto* caption = qobject_cast<QLabel*>(form->labelForField(added.DBLookupComboBox1))) {
                caption->setObjectName(QStringLiteral("medicineCaption"));
                note(QStringLiteral("new medicine"), cutTextBoxes(&added, {"medicineCaption"}));
            }
        note(QStringLiteral("new medicine"), cutWindowTitle(&added));
    }
    // The traceability of the medicine: the patient's name whole.
    if (auto* trace = qobject_cast<TFormTrazabilidad*>(screens.open(screenname::Traceability))) {
        test::flushEvents();
        trace->edtCN->setText(QString::number(codigo));
        EXPECT_TRUE(trace->Filtrar());
        test::flushEvents();
        EXPECT_GT(trace->list().rowCount(), 0);
        note(QStringLiteral("traceability"), cutColumnTexts(trace, "DBGTraza", QStringLiteral("NOMBRE"), nombre));
    }
    // The adherence per medicine, its list filled as the analysis fills it,
    // and its chart of a month of loads: the medicine's name and the last
    // date whole.
    if (auto* analysis = qobject_cast<TPaciente_AnalisisAdherencia*>(
            screens.open(QStringLiteral("Paciente_AnalisisAdherencia")))) {
        test::flushEvents();
        analysis->DBGIMedi->setRowCount(1);
        analysis->DBGIMedi->setItem(0, 0, new QTableWidgetItem(QString::number(codigo)));
        analysis->DBGIMedi->setItem(0, 1, new QTableWidgetItem(medicamento));
        QStringList dates;
        for (int w = 0; w < 5; ++w)
            dates << QDate(2024, 3, 4).addDays(7 * w).toString(QStringLiteral("dd/MM/yy"));
        fillChart(analysis->DBChart1->chart(), dates, {90, 80, 100, 70, 95}, {80, 80, 80, 80, 80});
        // Its loads take by take, as the analysis lists them.
        analysis->DBGrid2->setRowCount(int(dates.size()));
        for (int r = 0; r < int(dates.size()); ++r) {
            const QStringList cells = {QDate(2024, 3, 4).addDays(7 * r).toString(QStringLiteral("dd/MM/yyyy")),
                                       QStringLiteral("DESAYUNO"), QStringLiteral("7"), QStringLiteral("1"),
                                       QStringLiteral("85,71")};
            for (int c = 0; c < int(cells.size()); ++c)
                analysis->DBGrid2->setItem(r, c, new QTableWidgetItem(cells[c]));
        }
        test::flushEvents();
        note(QStringLiteral("adherence analysis"), cutGridTexts(analysis));
        if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
            analysis->window()->grab().save(QDir(dir).filePath(QStringLiteral("AdherencePerMedicine.png")));
        note(QStringLiteral("adherence analysis"),
             cutColumnTexts(analysis, "DBGIMedi", QStringLiteral("Medicamento"), medicamento));
        note(QStringLiteral("adherence chart"), cutChartDates(analysis->DBChart1, dates));
    }
    // The follow-up summary's button to the whole treatment.
    if (QWidget* summary = screens.open(QStringLiteral("FPaciente_Osa_Diagnosticos_Resumen"))) {
        test::flushEvents();
        note(QStringLiteral("diagnosis summary"), cutButtons(summary, {"VerTratamiento"}));
    }
    // The settings' list of label templates, open: each template's
    // description whole beside its code.
    if (QWidget* settings = screens.open(screenname::Preferencias)) {
        test::flushEvents();
        auto* templates = settings->findChild<QComboBox*>(QStringLiteral("CBPEtiquetas"));
        ASSERT_NE(templates, nullptr);
        if (auto* page = settings->findChild<QTabWidget*>())
            for (QWidget* w = templates->parentWidget(); w; w = w->parentWidget())
                if (page->indexOf(w) >= 0)
                    page->setCurrentWidget(w);
        test::flushEvents();
        templates->setFocus();
        test::flushEvents();
        ASSERT_GT(templates->count(), 0);
        templates->showPopup();
        test::flushEvents();
        QAbstractItemView* view = templates->view();
        const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        for (int i = 0; i < templates->count(); ++i) {
            const QModelIndex index = view->model()->index(i, 0);
            // What the list writes of it, as it draws it.
            auto* delegate = qobject_cast<QStyledItemDelegate*>(view->itemDelegateForIndex(index));
            ASSERT_NE(delegate, nullptr);
            const QString text = delegate->displayText(index.data(), view->locale());
            if (view->fontMetrics().horizontalAdvance(text) + 2 * margin > view->viewport()->width())
                note(QStringLiteral("label templates"), {text});
        }
        templates->hidePopup();
    }
    QPointer<QWidget> needsScreen;
    // The needs of four weeks of a treatment under way, more than the
    // patient's stock holds: the medicine missing named whole, with its
    // description, as the catalogue writes them.
    {
        insert(QStringLiteral("SPD"),
               {{QStringLiteral("idPaciente"), patient},
                {QStringLiteral("idMedicamento"), codigo},
                {QStringLiteral("Cantidad"), 1},
                {QStringLiteral("Inicio"), QDate::currentDate().addDays(-30)},
                {QStringLiteral("Fin"), QDate::currentDate().addDays(365)},
                {QStringLiteral("Dosis"), QStringLiteral("1-0-1-0:1")},
                {QStringLiteral("Medico"), medico},
                {QStringLiteral("IactTrat"), 1}});
        // A second resident of the care home lacking it, a name of 16
        // characters.
        const QString corta = QStringLiteral("ANA GARCIA PEREZ");
        ASSERT_EQ(corta.size(), 16);
        const int otra = addPatient(corta,
                                    {{QStringLiteral("refPaciente"), QStringLiteral("2026012346")},
                                     {QStringLiteral("CodCategoria"), 1},
                                     {QStringLiteral("FechaNacimiento"), QDate(1941, 4, 5)}});
        insert(QStringLiteral("SPD"),
               {{QStringLiteral("idPaciente"), otra},
                {QStringLiteral("idMedicamento"), codigo},
                {QStringLiteral("Cantidad"), 1},
                {QStringLiteral("Inicio"), QDate::currentDate().addDays(-30)},
                {QStringLiteral("Fin"), QDate::currentDate().addDays(365)},
                {QStringLiteral("Dosis"), QStringLiteral("1-0-1-0:1")},
                {QStringLiteral("Medico"), medico},
                {QStringLiteral("IactTrat"), 1}});
        ModalCloser closer;
        auto* needs = qobject_cast<TFormNecesidades*>(screens.open(screenname::Necesidades));
        ASSERT_NE(needs, nullptr);
        test::flushEvents();
        needs->CodCategoria->setCurrentIndex(needs->CodCategoria->findData(1));
        if (!needs->Checkall->isChecked())
            needs->Checkall->click();
        needs->NSem->setText(QStringLiteral("4"));
        needs->Label14->click();
        test::flushEvents();
        EXPECT_GT(needs->GMedFalta->rowCount(), 0) << closer.texts.join(u'|').toStdString();
        note(QStringLiteral("needs"), cutColumnTexts(needs, "GMedFalta", QStringLiteral("MEDICAMENTO"), medicamento));
        note(QStringLiteral("needs"), cutColumnTexts(needs, "GMedFalta", QStringLiteral("MEDICAMENTO"), omeprazol));
        // The patients it goes to, each named whole.
        for (int r = 0; r < needs->GMedFalta->rowCount(); ++r)
            if (needs->GMedFalta->model()->index(r, 0).data().toInt() == codigo) {
                needs->GMedFalta->selectRow(r);
                needs->GMedFaltaCellClick(r);
            }
        test::flushEvents();
        EXPECT_GT(needs->GPacFalta->rowCount(), 1);
        note(QStringLiteral("needs"), cutWrappedTexts(needs, "GPacFalta", QStringLiteral("NOMBRE")));
        if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
            needs->window()->grab().save(QDir(dir).filePath(QStringLiteral("NeedsCalculated.png")));
        note(QStringLiteral("needs"), closer.cutTexts);
        needsScreen = needs;
    }
    // The pack's expiry, low on the screen: its calendar whole on it.
    if (needsScreen)
        note(QStringLiteral("needs"), calendarOffScreen(needsScreen, "edtCaducidad"));
    // In workshop mode, the category editor's page of the take bands: a
    // time typed whole in its box, an empty box's frame whole.
    {
        setProgramArguments({QStringLiteral("-TODO")});
        const auto normalMode = qScopeGuard([] { setProgramArguments({}); });
        ModalCloser closer;
        bool typed = false;
        closer.keepOpen = [&](QWidget* modal) {
            auto* pages = modal->findChild<QTabWidget*>(QStringLiteral("Paginas"));
            auto* band = modal->findChild<QWidget*>(QStringLiteral("TSFranjas"));
            if (!pages || !band)
                return false;
            pages->setCurrentWidget(band);
            test::flushEvents();
            auto* start = modal->findChild<QLineEdit*>(QStringLiteral("edtIni"));
            if (!start)
                return false;
            start->setFocus();
            QTest::keyClicks(start, QStringLiteral("1200"));
            typed = true;
            note(QStringLiteral("category bands"), cutTextBoxes(modal, {"edtIni", "edtFin"}));
            if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
                modal->grab().save(QDir(dir).filePath(QStringLiteral("CategoryBands.png")));
            return false;
        };
        screens.open(screenname::CategoryEditor);
        test::flushEvents();
        EXPECT_TRUE(typed) << closer.seen.join(u',').toStdString();
    }
    // The box that tells a subscribed phone was removed: its title whole.
    {
        installCloudServices();
        const auto noSink = qScopeGuard([] { setCloudMessageSink({}); });
        AvisoBajaTelefonoWeb(QStringLiteral("699999999"), patient);
        QPointer<QMessageBox> box;
        EXPECT_TRUE(waitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("CloudMessage") && w->isVisible())
                    box = qobject_cast<QMessageBox*>(w);
            return !box.isNull();
        }));
        if (box) {
            note(QStringLiteral("phone removed"), cutWindowTitle(box));
            box->close();
        }
    }
    // The translation editor over the main window: its texts are words to
    // translate, shown whole on hover; every language's title whole.
    {
        ModalCloser closer;
        QStringList titles;
        closer.keepOpen = [&](QWidget* modal) {
            titles << cutColumnTitles(modal);
            return false;
        };
        openTranslationEditor(main, 1);
        test::flushEvents();
        EXPECT_EQ(closer.seen.size(), 1) << closer.seen.join(',').toStdString();
        note(QStringLiteral("TranslationEditor"), titles);
        noteCaptions(QStringLiteral("TranslationEditor"), closer.untranslated);
    }
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(untranslated.isEmpty()) << "texts the language file cannot reach:\n"
                                        << untranslated.join(QLatin1Char('\n')).toStdString();
}

// A 76-character name typed into a new patient's record, with a care home
// of a 245-character name to choose, leaves the dialog on a 1366 x 768
// screen with its ACEPTAR and CANCELAR.
TEST_F(ProgramScreensTest, TheNewPatientDialogStaysOnTheScreenWithTheLongestName)
{
    ScreenOpeners& screens = program.screens();
    ASSERT_NE(screens.open(screenname::Main), nullptr);
    test::flushEvents();
    const QString name = QStringLiteral("MIREIA DEL CARMEN FERNANDEZ DE LA TORRE Y SANCHEZ-VILLALOBOS DE LOS MONTEROS");
    ASSERT_EQ(name.size(), 76);
    // A care home with a 245-character name among the record's choices.
    insert(
        QStringLiteral("TabMaestras"),
        {{QStringLiteral("CodTab"), 0},
         {QStringLiteral("Codigo"), 7},
         {QStringLiteral("Descripcion"), QString(QStringLiteral("RESIDENCIA ")).repeated(22) + QStringLiteral("SOL")}});
    QStringList unreachable;
    int width = 0;
    bool seen = false;
    test::whenModal([&](QWidget* dlg) {
        seen = true;
        auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("edtPacienteNombre"));
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, name);
        test::flushEvents();
        unreachable = test::unreachableOnLaptop(dlg);
        width = dlg->width();
        auto* cancel = dlg->findChild<QPushButton*>(QStringLiteral("btnCancelar"));
        ASSERT_NE(cancel, nullptr);
        cancel->click();
        test::flushEvents();
        if (auto* still = QApplication::activeModalWidget(); still && still != dlg)
            still->close(); // a question about what was typed
        if (dlg->isVisible())
            dlg->close();
    });
    screens.open(screenname::PatientRecordNew);
    test::flushEvents();
    ASSERT_TRUE(seen) << "no dialog came";
    EXPECT_TRUE(unreachable.isEmpty()) << unreachable.join(',').toStdString();
    EXPECT_LE(width, test::kLaptopScreen.width());
}

// The texts a window shows a pharmacist: its title and the captions of its
// labels, buttons and group boxes, every one of its windows' children.
QStringList shownTexts(QWidget* window)
{
    QStringList out{window->windowTitle()};
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (auto* l = qobject_cast<QLabel*>(w))
            out << l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            out << b->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            out << g->title();
        else if (w->isWindow())
            out << w->windowTitle();
    }
    return out;
}

// The workshop mode (-TODO with the harvest on) takes every registered
// screen's and dialog's captions into the language file, opened with a
// patient, a load, a category and a user: none of what it takes is theirs
// (no name, code, day, count or title made of them), and no key holds a
// text without a word to translate. Reopened in the normal mode with the
// data renamed, no screen shows the old data: what a screen shows comes
// from the data, not from the language file, even from one that holds
// data under the keys of data fields.
// The file dialogs the program's screens open, each taken into the program
// folder, listed and cancelled: the data module keeps its locks on the
// database, so no other program takes the write-ahead log away under it.
TEST_F(ProgramScreensTest, TheScreensFileDialogsOverTheProgramFolderLeaveTheDatabaseItsLocks)
{
    ASSERT_NE(program.screens().open(screenname::Main), nullptr);
    test::flushEvents();
    visitTheScreensFileDialogs();
}

void ProgramScreensTest::visitTheScreensFileDialogs()
{
    ScreenOpeners& screens = program.screens();
    const QString database = folder.file(QStringLiteral("data.dat"));
    const int before = test::ownPosixLocks(database);
    ASSERT_GT(before, 0);
    const struct {
        QString screen;
        QVariantMap arguments;
        // What asks for the file, on the screen and then on each window it
        // opens: actions, buttons or boxes by name ("a>b": a on the screen,
        // b in the window a opens; "b+c": b, then c, in one window); none:
        // the screen asks as it opens.
        const char* trigger;
    } cases[] = {
        {QStringLiteral("ImportarFicheroInterfase"), {}, nullptr},
        {QStringLiteral("ImportarResiplus"), {{QStringLiteral("categoria"), 3}}, nullptr},
        {screenname::Medicamentos, {}, "Importar1"},
        {screenname::InventoryQuery, {}, "btnExportar"},
        {screenname::Preferencias, {}, "EditarLogo"},
        {screenname::PatientRecordPrint, {}, "btnGuardarPdf"},
        // A double click on a folder or template box.
        {screenname::Preferencias, {}, "HDMIDir"},
        {screenname::Preferencias, {}, "PConsenPaciDefault"},
        {screenname::ConsoleParameters, {}, "EdtDirectorio"},
        {screenname::HospitalLoad, {}, "Exportar"},
        {screenname::CareHomeBlisters, {}, "Salvar"},
        {screenname::LabelDesigner, {}, "Importar1"},
        {screenname::LabelDesigner, {}, "Exportar1"},
        {screenname::QualityRegisters, {}, "Procedimientos1>btnBuscar"},
        {screenname::PatientRecord, {}, "LabelInsertarDocumento"},
        {screenname::PatientRecord, {}, "LabelEditarFoto"},
        {screenname::LoadFileConsole, {}, "AbrirFichero1>lblAceptar"},
        {screenname::Preferencias, {}, "BaseDatos>Red+Conectar"},
        {screenname::Preferencias, {}, "BaseDatos>Red+Existe+Conectar"},
        {screenname::Preferencias, {}, "Interface>intinv_filedir"},
        {screenname::Preferencias, {}, "Interface>intinv_runprog"},
        {screenname::DiagnosisNew, {}, "btnBuscar>btnImportar"},
    };
    // Pressed once, later, from the event loop: a modal window's own
    // loop is then running.
    const auto press = [](QWidget* in, const char* name) {
        if (auto* action = in->findChild<QAction*>(QLatin1String(name))) {
            QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
            return true;
        }
        if (auto* button = in->findChild<QAbstractButton*>(QLatin1String(name))) {
            QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
            return true;
        }
        if (QPointer<QWidget> box = in->findChild<QWidget*>(QLatin1String(name))) {
            QTimer::singleShot(0, box, [box] {
                QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(2, 2), box->mapToGlobal(QPointF(2, 2)),
                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(box, &twice);
            });
            return true;
        }
        return false;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen.toStdString());
        auto visit = std::make_shared<test::FileDialogVisit>();
        QStringList steps = c.trigger ? QString::fromLatin1(c.trigger).split(u'>') : QStringList();
        const auto pressNext = [&](QWidget* in) {
            if (steps.isEmpty())
                return false;
            for (const QString& name : steps.constFirst().split(u'+'))
                if (!press(in, name.toLatin1().constData()))
                    return false;
            steps.removeFirst();
            return true;
        };
        {
            ModalCloser closer;
            closer.keepOpen = [&](QWidget* modal) {
                if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                    test::visitFileDialog(dialog, folder.path(), visit);
                    return false;
                }
                if (pressNext(modal))
                    return true;
                // The window that is to ask for the file stays until it has
                // (closed behind its own dialog, it would be deleted under
                // it); one that never asks is closed once only a fault
                // would keep it from asking, however busy the machine.
                if (c.trigger && steps.isEmpty() && !visit->came) {
                    QTimer::singleShot(test::faultLimitMs(), modal, &QWidget::close);
                    return true;
                }
                return false;
            };
            ScreenContext context = screens.context();
            context.arguments = c.arguments;
            context.tag = load;
            context.arguments.insert(QStringLiteral("idRecarga"), load);
            QWidget* opened = screens.open(c.screen, context);
            if (opened && !steps.isEmpty())
                pressNext(opened);
            // The screen may ask later than it opens (from its event loop,
            // after what it loads): until the dialog came and went, and
            // every window it left has closed.
            EXPECT_TRUE(
                test::waitFor([&] { return visit->came && steps.isEmpty() && !QApplication::activeModalWidget(); }));
            test::flushEvents();
        }
        EXPECT_TRUE(steps.isEmpty()) << steps.join(u'>').toStdString();
        EXPECT_TRUE(visit->came);
        EXPECT_TRUE(visit->entered);
        // A lock a dialog took away stays away (SQLite does not take it
        // again), so only a fault keeps these from being read; a reading
        // that missed a line of ours is followed by one that shows it.
        // Stopped at the first lock lost: each case after it would wait too.
        ASSERT_TRUE(waitFor([&] { return test::ownPosixLocks(database) >= before; }))
            << "the database's locks were taken away";
        ASSERT_TRUE(waitFor([&] { return test::ownPosixLocks(database + QStringLiteral("-shm")) > 0; }))
            << "the write-ahead log index's locks were taken away";
    }
}

TEST_F(ProgramScreensTest, TheWorkshopModeHarvestsCaptionsAndNeverData)
{
    ScreenOpeners& screens = program.screens();
    const std::map<QString, Expected> expected = expectedScreens();
    addUser(QStringLiteral("MARTA GIL SOLER"), QStringLiteral("mgil"), 1);
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("mgil"), QString()));
    const QStringList data = {QStringLiteral("ANA LOPEZ RUIZ"),  QStringLiteral("R100"),
                              QStringLiteral("PARACETAMOL"),     QStringLiteral("RESIDENCIA SOL"),
                              QStringLiteral("MARTA GIL SOLER"), QStringLiteral("mgil"),
                              QStringLiteral("VERSION 2.5"),     QStringLiteral("Riesgo de duplicidad"),
                              QStringLiteral("LIMPIEZA"),        QStringLiteral("712729")};
    const QRegularExpression day(QStringLiteral("\\d{1,2}/\\d{1,2}/\\d{2,4}"));
    const QRegularExpression word(QStringLiteral("\\p{L}"));

    QString patientName = QStringLiteral("ANA LOPEZ RUIZ");
    // Opens every screen as the program does, runs `look` on each window
    // that shows (a dialog before it is closed, a screen once open).
    const auto openEvery = [&](const std::function<void(const QString&, QWidget*)>& look) {
        QWidget* main = screens.open(screenname::Main);
        ASSERT_NE(main, nullptr);
        test::flushEvents();
        look(screenname::Main, main);
        for (const QString& name : screens.names()) {
            const auto it = expected.find(name);
            if (it == expected.end() || name == screenname::Main)
                continue;
            ScreenContext context = screens.context();
            context.arguments = it->second.arguments;
            // A screen handed the patient's name gets the name of the day.
            for (QVariant& value : context.arguments)
                if (value.toString() == QLatin1String("ANA LOPEZ RUIZ"))
                    value = patientName;
            context.tag = load;
            context.arguments.insert(QStringLiteral("idRecarga"), load);
            if (name == screenname::MachineVersion)
                context.machineSoftware = &machine;
            QPointer<QWidget> opened;
            {
                ModalCloser closer;
                closer.keepOpen = [&](QWidget* modal) {
                    look(name, modal);
                    return false;
                };
                opened = screens.open(name, context);
                test::flushEvents();
                EXPECT_TRUE(shownAndClosed(closer, it->second.shows)) << name.toStdString();
            }
            if (!opened)
                continue;
            look(name, opened->window() == main ? opened.data() : opened->window());
            if (it->second.shows == Shows::Unshown)
                delete opened.data();
        }
    };

    setProgramArguments({QStringLiteral("-TODO")});
    Lenguaje()->setFormStringsCapture(true);
    openEvery([](const QString&, QWidget*) {});
    Lenguaje()->setFormStringsCapture(false);
    setProgramArguments({});
    delete screens.mainWindow();
    test::flushEvents();

    QStringList harvested;
    for (const QString& entry : Lenguaje()->FicLenguaje()) {
        const int eq = entry.indexOf(QLatin1Char('='));
        const QString key = entry.left(eq);
        // Message keys have no dot; a form's key is "Form.component.property".
        if (!key.contains(QLatin1Char('.')))
            continue;
        harvested << key;
        const QString text = entry.mid(eq + 1).section(QLatin1Char('|'), 0, 0);
        EXPECT_TRUE(text.contains(word)) << "a text without a word: " << entry.toStdString();
        EXPECT_FALSE(text.contains(day)) << "a day: " << entry.toStdString();
        for (const QString& d : data)
            EXPECT_FALSE(text.contains(d)) << "data: " << entry.toStdString();
    }
    // The captions are there: the treatment line editor's takes, say.
    EXPECT_TRUE(harvested.contains(QStringLiteral("DlgTratamientoEditarv2.LTDESAYUNO.text")));

    // The data renamed; the language file also holds the old data under the
    // keys that once caught it.
    patientName = QStringLiteral("BEATRIZ SANZ MORA");
    dm->rows(QStringLiteral("UPDATE Paciente SET Nombre = 'BEATRIZ SANZ MORA', refPaciente = 'R200'"));
    ASSERT_TRUE(dm->Paciente_SelByID(QString::number(patient)));
    auto categoria = std::make_unique<TCategoria>();
    categoria->id = 1;
    categoria->descripcion = QStringLiteral("RESIDENCIA LUNA");
    dm->setCategoria(std::move(categoria));
    dm->rows(QStringLiteral("UPDATE Usuario SET Nombre = 'JULIA RUIZ PEREZ' WHERE username = 'mgil'"));
    ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("mgil"), QString()));
    Lenguaje()->setEntries(Lenguaje()->FicLenguaje()
                           + QStringList{QStringLiteral("DlgTratamientoEditarv2.LabelDesayuno.text=1||||||||"),
                                         QStringLiteral("DlgTratamientoEditarv2.LabelCena.text=1||||||||"),
                                         QStringLiteral("FormCategoria.Categoria.text=RESIDENCIA SOL||||||||"),
                                         QStringLiteral("CategoriaMenu.windowTitle=RESIDENCIA SOL||||||||"),
                                         QStringLiteral("FormMain.LabelUsuario.text=MARTA GIL SOLER||||||||"),
                                         QStringLiteral("FormMain.LabelOficina.text=ANA LOPEZ RUIZ||||||||"),
                                         QStringLiteral("LabelPreviewDialog.windowTitle=ANA LOPEZ RUIZ||||||||"),
                                         QStringLiteral("DlgValCargaV2.LNombre.text=ANA LOPEZ RUIZ||||||||")});
    const QStringList renamed = {QStringLiteral("ANA LOPEZ RUIZ"), QStringLiteral("R100"),
                                 QStringLiteral("RESIDENCIA SOL"), QStringLiteral("MARTA GIL SOLER")};
    openEvery([&](const QString& name, QWidget* window) {
        for (const QString& text : shownTexts(window))
            for (const QString& d : renamed)
                EXPECT_FALSE(text.contains(d)) << name.toStdString() << " shows " << text.toStdString();
    });
}

// What shows of a caption: the widget's own text, or the title of the table's
// column captioned so, against the room it is given. The header's margins
// count against a column: its title is drawn inside them.
struct CaptionRoom {
    QString text;
    int needed = 0; // the caption's width, margins included
    int room = -1; // -1: not found or not shown
};

CaptionRoom captionRoom(QWidget* root, const char* objectName, const QString& column)
{
    CaptionRoom out;
    auto* w = root->findChild<QWidget*>(QLatin1String(objectName));
    if (!w || !w->isVisibleTo(root->window()))
        return out;
    if (column.isEmpty() && (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w))) {
        // A field shows its text whole at its size hint; a part past its
        // window's right edge is cut as well.
        auto* combo = qobject_cast<QComboBox*>(w);
        out.text = combo ? combo->currentText() : qobject_cast<QAbstractSpinBox*>(w)->text();
        out.needed = w->sizeHint().width();
        const QRect inWindow(w->mapTo(w->window(), QPoint(0, 0)), w->size());
        out.room = inWindow.intersected(w->window()->rect()).width();
        return out;
    }
    if (column.isEmpty()) {
        auto* b = qobject_cast<QAbstractButton*>(w);
        auto* l = qobject_cast<QLabel*>(w);
        out.text = b ? b->text() : l ? l->text() : QString();
        // A button's padding comes on top of its text.
        const int text = w->fontMetrics().horizontalAdvance(out.text);
        out.needed = b ? std::max(text, b->sizeHint().width()) : text;
        out.room = w->contentsRect().width();
        return out;
    }
    auto* view = qobject_cast<QTableView*>(w);
    if (!view || !view->model())
        return out;
    QHeaderView* header = view->horizontalHeader();
    for (int c = 0; c < view->model()->columnCount(); ++c) {
        if (view->isColumnHidden(c) || view->model()->headerData(c, Qt::Horizontal).toString() != column)
            continue;
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        out.text = column;
        out.needed = header->fontMetrics().horizontalAdvance(column) + 2 * margin;
        // What of the section the grid shows: a column past the grid's
        // right edge is cut as well.
        const int left = header->sectionViewportPosition(c);
        out.room = std::max(0,
                            std::min(left + header->sectionSize(c), header->viewport()->width()) - std::max(left, 0));
    }
    return out;
}

// On a 1366 x 768 screen every caption a pharmacist reads shows whole: the
// follow-up buttons of the patient's workspace, the pending doses' title of
// the category load, the medication columns of the validation screen; and
// the pharmacy's address box does not run into the e-mail row below it.
TEST_F(ProgramScreensTest, CaptionsShowWholeOnALaptopScreen)
{
    ScreenOpeners& screens = program.screens();
    inikeys::FollowUp.write(QStringLiteral("1"));
    ASSERT_NE(screens.open(screenname::Main), nullptr);
    test::flushEvents();
    struct Caption {
        const char* widget;
        QString column; // empty: the widget's own text
    };
    struct Screen {
        const char* what;
        // Opens the screen and runs the check on it while it shows.
        std::function<void(const std::function<void(QWidget*)>&)> show;
        std::vector<Caption> captions;
    };
    const Screen cases[] = {
        {"patient workspace",
         [&](const std::function<void(QWidget*)>& check) {
             TMenuPaciente* workspace = AbrirMenuPaciente();
             ASSERT_NE(workspace, nullptr);
             test::flushEvents();
             check(workspace);
         },
         {{"ACPacienteAnalisisAdherencia", {}}, {"ACPacienteUsoRecursoSanitario", {}}, {"ACPacienteMediInici", {}}}},
        {"patient list and treatment with a long name, a long medication and a long doctor's name",
         [&](const std::function<void(QWidget*)>& check) {
             const int maria = addPatient(QStringLiteral("María del Carmen Fernández de la Torre y Sánchez"),
                                          {{QStringLiteral("refPaciente"), QStringLiteral("R200")},
                                           {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
                                           {QStringLiteral("Telefono"), QStringLiteral("912345678")}});
             addMedication(702, QStringLiteral("SINTROM 4 MG 20 COMPRIMIDOS"),
                           QStringLiteral("COMPRIMIDOS RECUBIERTOS CON PELICULA EFG ACENOCUMAROL"));
             insert(QStringLiteral("SPD"),
                    {{QStringLiteral("idPaciente"), patient},
                     {QStringLiteral("idMedicamento"), 702},
                     {QStringLiteral("Cantidad"), 40},
                     {QStringLiteral("Inicio"), QDate(2024, 1, 1)},
                     {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                     {QStringLiteral("Medico"), QStringLiteral("DRA. MARIA DE LOS ANGELES GUTIERREZ-SOLANA NORTE")},
                     {QStringLiteral("IactTrat"), 1}});
             Q_UNUSED(maria);
             QWidget* list = screens.open(screenname::PatientList);
             ASSERT_NE(list, nullptr);
             test::flushEvents();
             if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
                 list->window()->grab().save(QDir(dir).filePath(QStringLiteral("patient-list.png")));
             EXPECT_TRUE(cutColumnTitles(list).isEmpty()) << cutColumnTitles(list).join(u',').toStdString();
             QWidget* treatment = screens.open(screenname::PatientTreatment);
             ASSERT_NE(treatment, nullptr);
             test::flushEvents();
             if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
                 treatment->window()->grab().save(QDir(dir).filePath(QStringLiteral("patient-treatment.png")));
             check(treatment);
         },
         {{"DBGTratamiento", QStringLiteral("MEDICO")}, {"DBGTratamiento", QStringLiteral("CANTIDAD")}}},
        {"category load and validation docked in the category menu",
         [&](const std::function<void(QWidget*)>& check) {
             auto* menu = qobject_cast<TCategoriaMenu*>(screens.open(screenname::CategoryMenu));
             ASSERT_NE(menu, nullptr);
             test::flushEvents();
             menu->ejecutar(CategoryAction::Carga);
             test::flushEvents();
             ASSERT_NE(menu->dockedScreen(), nullptr);
             // Its captions as the plan it makes a moment after it shows
             // leaves them.
             ASSERT_TRUE(waitFor([&] { return categoryLoadPlanned(menu->dockedScreen()); }));
             test::flushEvents();
             // The list of earlier starts is captioned by a label of its own.
             for (QLabel* l : menu->dockedScreen()->findChildren<QLabel*>())
                 if (l->text() == QLatin1String("CARGAS ANTERIORES"))
                     l->setObjectName(QStringLiteral("CaptionCargasAnteriores"));
             if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
                 menu->window()->grab().save(QDir(dir).filePath(QStringLiteral("category-load-in-menu.png")));
             check(menu);
             menu->ejecutar(CategoryAction::Validacion);
             test::flushEvents();
             ASSERT_NE(menu->dockedScreen(), nullptr);
             if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
                 menu->window()->grab().save(QDir(dir).filePath(QStringLiteral("category-validation-in-menu.png")));
             EXPECT_TRUE(cutColumnTitles(menu).isEmpty()) << cutColumnTitles(menu).join(u',').toStdString();
         },
         {{"CaptionCargasAnteriores", {}},
          {"LabelEstado", {}},
          {"Inicio", {}},
          {"Conectado", {}},
          {"DBGridPacientes", QStringLiteral("ESTADO")},
          {"DBGrid1", QStringLiteral("ESTADO")}}},
        {"patient load in the patient's workspace, with a line outside the blister",
         [&](const std::function<void(QWidget*)>& check) {
             addMedication(701, QStringLiteral("VENTOLIN"), QStringLiteral("100 MCG INHALADOR"),
                           {{QStringLiteral("SPD"), 0}});
             for (int med : {700, 701})
                 insert(QStringLiteral("SPD"),
                        {{QStringLiteral("idPaciente"), patient},
                         {QStringLiteral("idMedicamento"), med},
                         {QStringLiteral("Cantidad"), 40},
                         {QStringLiteral("Inicio"), QDate(2024, 1, 1)},
                         {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                         {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:D:D:1")},
                         {QStringLiteral("IactTrat"), 1}});
             TMenuPaciente* workspace = AbrirMenuPaciente();
             ASSERT_NE(workspace, nullptr);
             workspace->ejecutar(PatientAction::Carga);
             test::flushEvents();
             if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
                 workspace->window()->grab().save(QDir(dir).filePath(QStringLiteral("patient-load-in-workspace.png")));
             check(workspace);
         },
         {{"Label1", {}},
          {"edtFecha", {}},
          {"Label2", {}},
          {"EdtFechaF", {}},
          {"Inicio", {}},
          {"LabelEstado", {}},
          {"Conectado", {}},
          {"DBGrid2", QStringLiteral("MEDICAMENTO")},
          {"DBGrid2", QStringLiteral("DOSIS")}}},
        {"category load, its doses' pane dragged narrow",
         [&](const std::function<void(QWidget*)>& check) {
             QWidget* w = screens.open(screenname::CategoryLoad);
             ASSERT_NE(w, nullptr);
             auto* doses = w->findChild<QWidget*>(QStringLiteral("DBGrid1"));
             auto* split = doses ? qobject_cast<QSplitter*>(doses->parentWidget()) : nullptr;
             ASSERT_NE(split, nullptr);
             test::flushEvents();
             split->setSizes({10000, 1, 10000});
             test::flushEvents();
             check(w);
         },
         {{"DBGrid1", QStringLiteral("MEDICAMENTOS PENDIENTES DE CARGA")}}},
        {"validation screen",
         [&](const std::function<void(QWidget*)>& check) {
             bool checked = false;
             test::whenModal([&](QWidget* modal) {
                 test::flushEvents();
                 check(modal);
                 checked = true;
                 modal->close();
             });
             ScreenContext context = screens.context();
             context.tag = load;
             context.arguments.insert(QStringLiteral("idRecarga"), load);
             screens.open(screenname::ValidationScreen, context);
             test::flushEvents();
             EXPECT_TRUE(checked) << "no dialog came";
         },
         {{"DBGridAlveolo", QStringLiteral("Medicamento")}, {"DBGridBlister", QStringLiteral("Medicamento")}}},
    };
    for (const Screen& screen : cases) {
        SCOPED_TRACE(screen.what);
        screen.show([&](QWidget* root) {
            for (const Caption& caption : screen.captions) {
                SCOPED_TRACE(caption.widget);
                const CaptionRoom r = captionRoom(root, caption.widget, caption.column);
                ASSERT_GE(r.room, 0) << "not shown";
                EXPECT_LE(r.needed, r.room) << r.text.toStdString();
            }
        });
    }

    // The pharmacy's page of the settings: each row keeps its own height,
    // so the address box and its caption stay clear of the e-mail row.
    auto* settings = screens.open(screenname::Preferencias);
    ASSERT_NE(settings, nullptr);
    auto* pages = settings->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    ASSERT_NE(pages, nullptr);
    pages->setCurrentIndex(1);
    test::flushEvents();
    const auto placeOf = [&](const char* name) {
        auto* w = settings->findChild<QWidget*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w ? QRect(w->mapTo(settings, QPoint(0, 0)), w->size()) : QRect();
    };
    const QRect address = placeOf("edtDireccion").united(placeOf("L_edtDireccion"));
    const QRect email = placeOf("edtEmail").united(placeOf("L_edtEmail"));
    EXPECT_FALSE(address.intersects(email))
        << "DIRECCION " << address.y() << "+" << address.height() << ", EMAIL " << email.y() << "+" << email.height();
    for (const char* name : {"L_edtDireccion", "L_edtEmail"}) {
        const CaptionRoom r = captionRoom(settings, name, {});
        EXPECT_GE(r.room, r.needed) << name;
    }
}

// With every follow-up action shown, the workspace's side list is taller
// than a 1366 x 768 screen leaves it: each of its entries, the last ones
// too, can still be brought into view and shows whole there.
TEST_F(ProgramScreensTest, EveryWorkspaceActionCanBeReachedOnALaptopScreen)
{
    ScreenOpeners& screens = program.screens();
    inikeys::FollowUp.write(QStringLiteral("1"));
    QWidget* main = screens.open(screenname::Main);
    ASSERT_NE(main, nullptr);
    test::flushEvents();
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), test::kLaptopScreen);
    TMenuPaciente* workspace = AbrirMenuPaciente();
    ASSERT_NE(workspace, nullptr);
    test::flushEvents();
    ASSERT_TRUE(workspace->buttons.value(PatientAction::IncidenciasMedicamentos)->isVisibleTo(workspace));
    if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
        main->window()->grab().save(QDir(dir).filePath(QStringLiteral("patient-workspace-actions.png")));
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(room.contains(formbehaviour::framedGeometry(main->window()))) << "the main window fits the screen";
    for (QPushButton* b : std::as_const(workspace->buttons)) {
        if (!b->isVisibleTo(workspace))
            continue;
        SCOPED_TRACE(b->objectName().toStdString());
        for (QWidget* w = b->parentWidget(); w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                area->ensureWidgetVisible(b, 0, 0);
                break;
            }
        test::flushEvents();
        EXPECT_EQ(b->visibleRegion().boundingRect(), b->rect()) << "cut off by the window or a panel";
        const QRect inWindow(b->mapTo(main->window(), QPoint(0, 0)), b->size());
        EXPECT_TRUE(main->window()->rect().contains(inWindow));
    }
}

// The return screen in a patient's workspace reads the label of another
// patient's load: the workspace now names that patient, and coming back to
// the screen selects the patient it shows, not the previous one.
TEST_F(ProgramScreensTest, AReturnCodeOfAnotherPatientMovesTheWorkspaceToIt)
{
    ScreenOpeners& screens = program.screens();
    QWidget* main = screens.open(screenname::Main);
    ASSERT_NE(main, nullptr);
    test::flushEvents();
    const int luis = addPatient(QStringLiteral("LUIS GIL"), {{QStringLiteral("refPaciente"), QStringLiteral("R200")}});
    addLoad(luis, {{QStringLiteral("refRecarga"), 3}, {QStringLiteral("FechaEntrega"), QDate::currentDate()}});
    ASSERT_TRUE(dm->Paciente_SelByID(QString::number(patient)));
    TMenuPaciente* workspace = AbrirMenuPaciente();
    ASSERT_NE(workspace, nullptr);
    test::flushEvents();
    workspace->ejecutar(PatientAction::Retorno);
    test::flushEvents();
    auto* retorno = qobject_cast<TFormPacienteRetorno*>(workspace->hostedScreen());
    ASSERT_NE(retorno, nullptr);
    const CodeResult label = CodigoEAN8Recarga(luis, 3);
    ASSERT_TRUE(label.ok);
    {
        ModalCloser closer;
        retorno->edtRosseta->setText(label.codigo);
        retorno->BlisterFindMouseDown();
        test::flushEvents();
    }
    ASSERT_EQ(retorno->desk()->idPaciente(), luis);
    EXPECT_EQ(workspace->IDPaciente, QString::number(luis));
    EXPECT_EQ(workspace->LNombre->text(), QStringLiteral("LUIS GIL"));
    EXPECT_EQ(workspace->Label1->text(), QStringLiteral("R200"));
    EXPECT_TRUE(workspace->windowTitle().startsWith(QStringLiteral("LUIS GIL")));
    auto* tabs = qobject_cast<QTabWidget*>(workspace->parentWidget() ? workspace->parentWidget()->parentWidget()
                                                                     : nullptr);
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(tabs->tabText(tabs->indexOf(workspace)).contains(QStringLiteral("LUIS GIL")));
    // Coming back to the front, the screen selects the patient it shows.
    EXPECT_EQ(retorno->IDPaciCode, QString::number(luis));
}

// A report opens in the program's preview, whatever screen prints it: its
// pages counted "n / N", with print, PDF, spreadsheet and RTF.
TEST_F(ProgramScreensTest, ReportsOpenInThePreviewWithTheirExports)
{
    ScreenOpeners& screens = program.screens();
    ASSERT_NE(screens.open(screenname::Main), nullptr);
    test::flushEvents();
    labels::Document twoPages;
    twoPages.title = QStringLiteral("INFORME");
    twoPages.pages.resize(2);
    twoPages.pages[0].add(labels::textItem(QStringLiteral("t"), QRectF(10, 10, 100, 6), QStringLiteral("UNO")));
    struct Report {
        const char* what;
        std::function<void()> print;
        const char* screenshot = nullptr;
    };
    const Report reports[] = {
        {"a report handed to the preview", [&] { labels::showReport(twoPages); }},
        {"the patient's record", [&] { screens.open(screenname::PatientRecordPrint); }},
        {"the patient list",
         [&] {
             auto* list = qobject_cast<TFormPacientes*>(screens.open(screenname::PatientList));
             ASSERT_NE(list, nullptr);
             test::flushEvents();
             list->ImprimirListaClick();
         },
         "report-preview.png"},
        {"the quality registers",
         [&] {
             auto* registers = qobject_cast<TFormRegistros*>(screens.open(screenname::QualityRegisters));
             ASSERT_NE(registers, nullptr);
             test::flushEvents();
             registers->btnImprimir->click();
         }},
    };
    const QString shots = qEnvironmentVariable("QORV_SCREENSHOT_DIR");
    for (const Report& report : reports) {
        SCOPED_TRACE(report.what);
        QStringList seen;
        QString counter;
        bool excel = false, rtf = false;
        QTimer timer;
        timer.setInterval(10);
        bool handling = false;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (handling || !modal || !modal->isVisible())
                return;
            handling = true;
            seen << QString::fromLatin1(modal->metaObject()->className());
            if (auto* page = modal->findChild<QLabel*>(QStringLiteral("lblPagina")))
                counter = page->text();
            excel = modal->findChild<QPushButton*>(QStringLiteral("btnGuardarExcel")) != nullptr;
            rtf = modal->findChild<QPushButton*>(QStringLiteral("btnGuardarRtf")) != nullptr;
            if (report.screenshot && !shots.isEmpty()) {
                modal->resize(1340, 760);
                test::flushEvents();
                modal->grab().save(QDir(shots).filePath(QLatin1String(report.screenshot)));
            }
            modal->close();
            handling = false;
        });
        timer.start();
        report.print();
        test::flushEvents();
        timer.stop();
        EXPECT_EQ(seen, QStringList{QStringLiteral("qorv::labels::LabelPreviewDialog")});
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^1 / [1-9][0-9]*$")).match(counter).hasMatch())
            << counter.toStdString();
        EXPECT_TRUE(excel);
        EXPECT_TRUE(rtf);
    }
    EXPECT_FALSE(QDir(folder.file(QStringLiteral("EXPORT_PRINT_PDF"))).exists())
        << "nothing handed to an outside viewer";
}

// The start screen's "CARGA DESDE FICHERO" opens a second load-file console:
// modal, titled as the start screen, with its own console whose refusal to
// close holds; the program's main window stays the main window.
TEST_F(ProgramScreensTest, TheStartScreenOpensASecondLoadFileConsole)
{
    ScreenOpeners& screens = program.screens();
    QWidget* main = screens.open(screenname::Main);
    test::flushEvents();
    auto* start = qobject_cast<TFormMain*>(screens.open(screenname::Start));
    ASSERT_NE(start, nullptr);
    test::flushEvents();
    EXPECT_TRUE(start->PFichero->isVisible());
    QPointer<TFCargasFichero> second;
    QString title;
    bool hadConsole = false;
    bool refused = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* w = qobject_cast<TFCargasFichero*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible() || second)
            return;
        second = w;
        title = w->windowTitle();
        hadConsole = w->findChild<ConsoleView*>() != nullptr;
        // A console that may not be left keeps its window.
        w->console.mayLeave = [] { return false; };
        w->close();
        refused = w->isVisible();
        w->console.mayLeave = [] { return true; };
        w->UI_CerrarPantalla();
    });
    poll.start();
    start->LFicheroMouseDown();
    poll.stop();
    test::flushEvents();
    ASSERT_FALSE(title.isEmpty()) << "no second console came";
    EXPECT_TRUE(second.isNull()) << "freed once closed";
    EXPECT_EQ(title, start->windowTitle());
    EXPECT_TRUE(hadConsole);
    EXPECT_TRUE(refused);
    EXPECT_EQ(FCargasFichero(), main);
    EXPECT_TRUE(main->isVisible());
}

// A task screen's X goes back to where it was opened from: the category's
// start screen or menu with its category, the patient list for the
// inventory, the traceability and the category list; not to the start
// screen with the category cleared.
TEST_F(ProgramScreensTest, AScreensExitGoesBackToWhereItWasOpenedFrom)
{
    ScreenOpeners& screens = program.screens();
    QWidget* main = screens.open(screenname::Main);
    ASSERT_NE(main, nullptr);
    test::flushEvents();
    // The X, and the screen it closes gone (it may go back from the event
    // loop, once its own handlers have returned).
    const auto exitOf = [](QWidget* screen) {
        auto* exit = screen ? screen->findChild<QToolButton*>(QStringLiteral("btnSalir")) : nullptr;
        EXPECT_TRUE(exit && exit->isVisible()) << (screen ? screen->metaObject()->className() : "no screen");
        if (!exit)
            return;
        const QPointer<QWidget> left(screen);
        exit->click();
        EXPECT_TRUE(waitFor([&] { return !left || !left->isVisible(); }));
        test::flushEvents();
    };
    const auto className = [](const QWidget* w) {
        return w ? QString::fromLatin1(w->metaObject()->className()) : QString();
    };

    // The category's start screen and its four tasks.
    QPointer<QWidget> inicio = screens.open(screenname::Category);
    test::flushEvents();
    ASSERT_EQ(className(inicio), QStringLiteral("qorv::TFormCategoriaInicio"));
    for (const char* button : {"Carga", "Validacion", "Entrega", "Retorno"}) {
        SCOPED_TRACE(button);
        auto* b = inicio->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_TRUE(b && b->isVisible());
        b->click();
        ASSERT_TRUE(waitFor([&] { return currentScreen() && currentScreen() != inicio.data(); }));
        test::flushEvents();
        QWidget* task = currentScreen();
        ASSERT_NE(task, inicio.data());
        exitOf(task);
        ASSERT_TRUE(inicio);
        EXPECT_EQ(className(currentScreen()), QStringLiteral("qorv::TFormCategoriaInicio"));
        EXPECT_TRUE(inicio->isVisible());
        ASSERT_NE(dm->categoria(), nullptr) << "the category is kept";
        EXPECT_EQ(dm->categoria()->id, 1);
    }

    // The category menu: the X of a docked task leaves the menu, with its
    // category, and the buttons of the other tasks.
    auto* menu = qobject_cast<TCategoriaMenu*>(screens.open(screenname::CategoryMenu));
    ASSERT_NE(menu, nullptr);
    test::flushEvents();
    for (CategoryAction action :
         {CategoryAction::Carga, CategoryAction::Validacion, CategoryAction::Entrega, CategoryAction::Retorno}) {
        SCOPED_TRACE(int(action));
        menu->ejecutar(action);
        test::flushEvents();
        QWidget* docked = menu->dockedScreen();
        ASSERT_NE(docked, nullptr);
        exitOf(docked);
        EXPECT_EQ(currentScreen(), menu);
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(menu->dockedScreen(), nullptr);
        ASSERT_NE(dm->categoria(), nullptr);
        EXPECT_EQ(dm->categoria()->id, 1);
    }

    // The patient list's inventory, traceability and categories.
    auto* list = qobject_cast<TFormPacientes*>(screens.open(screenname::PatientList));
    ASSERT_NE(list, nullptr);
    test::flushEvents();
    for (const auto& [what, open] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"inventory", [list] { list->Inventario1->trigger(); }},
             {"traceability", [list] { list->Trazabilidad1->trigger(); }},
             {"categories", [list] { list->btnCategorias->click(); }}}) {
        SCOPED_TRACE(what);
        open();
        ASSERT_TRUE(waitFor([&] { return currentScreen() && currentScreen() != list; }));
        test::flushEvents();
        QWidget* screen = currentScreen();
        ASSERT_NE(screen, list);
        exitOf(screen);
        EXPECT_EQ(currentScreen(), list);
        EXPECT_TRUE(list->isVisible());
    }
}

// A screen under a window it opened cannot be closed from under it, not
// even by a screen reader's press on its SALIR (which a mouse cannot
// reach): the window on top then closes, and the program stands.
TEST_F(ProgramScreensTest, AListingUnderTheValidationItOpenedStaysUntilTheValidationCloses)
{
    ScreenOpeners& screens = program.screens();
    ASSERT_NE(screens.open(screenname::Main), nullptr);
    test::flushEvents();
    addLoad(patient, {{QStringLiteral("FechaRealizado"), QDateTime::currentDateTime()}});
    QPointer<TFormCargas> listing = qobject_cast<TFormCargas*>(screens.open(screenname::LoadsListing));
    ASSERT_NE(listing, nullptr);
    test::flushEvents();
    ASSERT_GT(listing->DBGCargas->model()->rowCount(), 0) << "the load is listed";
    ASSERT_TRUE(listing->selectRow(0));
    bool validationShown = false, listingStood = false;
    test::whenModalOf<TDlgValCargaV2>([&](TDlgValCargaV2* validation) {
        validationShown = true;
        QAccessibleInterface* exit = QAccessible::queryAccessibleInterface(listing->btnSalir);
        ASSERT_TRUE(exit && exit->actionInterface());
        exit->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        test::flushEvents();
        listingStood = listing && listing->isVisible();
        validation->Salir();
    });
    listing->ConsultarBlister();
    test::flushEvents();
    EXPECT_TRUE(validationShown);
    EXPECT_TRUE(listingStood);
    ASSERT_TRUE(listing);
    // With the validation closed, SALIR closes the listing as ever.
    listing->btnSalir->click();
    EXPECT_TRUE(waitFor([&] { return !listing || !listing->isVisible(); }));
}

// F2 on the start screen in workshop mode offers every fixed caption the
// window shows, the main window's state and the texts the start screen puts
// in its labels included (CONECTADO or DESCONECTADO, EN ESPERA, TODAS,
// LOGIN, the product notice); its untranslated filter is "Without
// Translation"; saved, its lines carry as many "|" as harvested ones.
TEST_F(ProgramScreensTest, TheTranslationEditorOnTheStartScreenOffersEveryFixedCaptionItShows)
{
    setProgramArguments({QStringLiteral("-TODO")});
    const auto normalMode = qScopeGuard([] {
        Lenguaje()->setFormStringsCapture(false);
        setProgramArguments({});
    });
    Lenguaje()->setFormStringsCapture(true);
    // Nobody logged in yet: the user's label reads LOGIN, a text of the program.
    EXPECT_FALSE(dm->Usuario_CheckLogin(QStringLiteral("nadie"), QString()));
    ScreenOpeners& screens = program.screens();
    QWidget* main = screens.open(screenname::Main);
    ASSERT_NE(main, nullptr);
    main->resize(1366, 768);
    main->show();
    auto* start = qobject_cast<TFormMain*>(screens.open(screenname::Start));
    ASSERT_NE(start, nullptr);
    test::flushEvents();
    // What the window shows of the fixed texts the issue names.
    QStringList shown;
    for (QWidget* w : main->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        QString t;
        if (auto* l = qobject_cast<QLabel*>(w))
            t = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            t = b->text();
        t = t.remove(u'&').trimmed();
        if (t.compare(QStringLiteral("EN ESPERA"), Qt::CaseInsensitive) == 0 || t == QStringLiteral("TODAS")
            || t == QStringLiteral("CONECTADO") || t == QStringLiteral("DESCONECTADO") || t == QStringLiteral("LOGIN")
            || t.startsWith(QStringLiteral("Qorv Dosarion - Sistema")))
            shown << t;
    }
    ASSERT_TRUE(shown.contains(QStringLiteral("LOGIN"))) << shown.join(u'|').toStdString();
    ASSERT_TRUE(shown.contains(QStringLiteral("CONECTADO")) || shown.contains(QStringLiteral("DESCONECTADO")));
    QStringList offered, buttons;
    bool opened = false;
    test::whenModalOf<TFPantallaTraducciones>([&](TFPantallaTraducciones* editor) {
        opened = true;
        for (const int row : editor->table.visible())
            offered << editor->table.rows()[size_t(row)].texts.value(0);
        for (const QPushButton* b : editor->findChildren<QPushButton*>())
            buttons << b->text();
        editor->BOk->click();
    });
    QTest::keyClick(start, Qt::Key_F2);
    test::flushEvents();
    ASSERT_TRUE(opened);
    for (const QString& t : shown) {
        const bool found = std::any_of(offered.begin(), offered.end(), [&](const QString& o) {
            return o.compare(t, Qt::CaseInsensitive) == 0
                || (o.contains(QStringLiteral("%1")) && t.startsWith(o.left(o.indexOf(QStringLiteral("%1")))));
        });
        EXPECT_TRUE(found) << t.toStdString() << " is not offered: " << offered.join(u'|').toStdString();
    }
    EXPECT_TRUE(buttons.contains(QStringLiteral("Without Translation"))) << buttons.join(u'|').toStdString();
    // Saved: every line as the harvest writes one, eight "|" (nine columns).
    const QStringList lines = Lenguaje()->FicLenguaje();
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& l : lines)
        EXPECT_EQ(l.count(u'|'), 8) << l.toStdString();
}

// IMPRIMIR of the patient's compliance with no returned load to figure says
// there is nothing to print.
TEST_F(ProgramScreensTest, ComplianceImprimirWithNothingToPrintSaysSo)
{
    ScreenOpeners& screens = program.screens();
    ASSERT_NE(screens.open(screenname::Main), nullptr);
    auto* compliance = qobject_cast<TPacienteCumplimiento*>(screens.open(screenname::PatientCompliance));
    ASSERT_NE(compliance, nullptr);
    test::flushEvents();
    QString said;
    test::whenModal([&](QWidget* message) {
        for (const QLabel* l : message->findChildren<QLabel*>())
            said += l->text() + u' ';
        message->close();
    });
    compliance->Label2->click();
    test::flushEvents();
    EXPECT_TRUE(said.contains(QStringLiteral("NO HAY NADA QUE IMPRIMIR"))) << said.toStdString();
}

// The program's own SALIR, pressed by a screen reader while the validation
// screen is open with an unsaved comment, is refused as a screen's exit is:
// no question, the program stands, the comment stays to be saved.
TEST_F(ProgramScreensTest, TheProgramsExitWaitsForAnOpenValidationAndKeepsItsComment)
{
    ScreenOpeners& screens = program.screens();
    ASSERT_NE(screens.open(screenname::Main), nullptr);
    test::flushEvents();
    QPointer<TFCargasFichero> main = qobject_cast<TFCargasFichero*>(screens.mainWindow());
    ASSERT_NE(main, nullptr);
    addLoad(patient, {{QStringLiteral("FechaRealizado"), QDateTime::currentDateTime()}});
    QPointer<TFormCargas> listing = qobject_cast<TFormCargas*>(screens.open(screenname::LoadsListing));
    ASSERT_NE(listing, nullptr);
    test::flushEvents();
    ASSERT_TRUE(listing->selectRow(0));
    bool shown = false, validationStood = false, mainStood = false;
    QString commentKept;
    QStringList asked;
    test::whenModalOf<TDlgValCargaV2>([&](TDlgValCargaV2* validation) {
        shown = true;
        validation->Coment->setPlainText(QStringLiteral("REVISAR LA DOSIS DE SINTROM DEL JUEVES"));
        // Whatever asks now is noted and answered CANCELAR.
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == validation || !modal->isVisible())
                return;
            asked << QString::fromLatin1(modal->metaObject()->className());
            modal->close();
        });
        answer.start();
        QAccessibleInterface* exit = QAccessible::queryAccessibleInterface(main->ToolButton3);
        ASSERT_TRUE(exit && exit->actionInterface());
        exit->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        test::flushEvents();
        validationStood = validation->isVisible();
        mainStood = main && main->isVisible();
        commentKept = validation->Coment->toPlainText();
        answer.stop();
        validation->Salir();
    });
    listing->ConsultarBlister();
    test::flushEvents();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(asked.isEmpty()) << asked.join(u',').toStdString();
    EXPECT_TRUE(validationStood);
    EXPECT_TRUE(mainStood) << "the program ended under the validation";
    EXPECT_EQ(commentKept, QStringLiteral("REVISAR LA DOSIS DE SINTROM DEL JUEVES"));
    EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Recarga WHERE Coment = :c"),
                             {{QStringLiteral("c"), QStringLiteral("REVISAR LA DOSIS DE SINTROM DEL JUEVES")}})
                  .toInt(),
              1)
        << "the comment was not saved by the validation's own SALIR";
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->isVisible());
}

// Enter typed in a field of the new-patient record presses no button: the
// record has no default button, and its webcam's CAPTURAR is pressed only
// with the mouse or with the focus on it.
TEST_F(ProgramScreensTest, EnterInANewPatientsFieldPressesNoButton)
{
    ScreenOpeners& screens = program.screens();
    QWidget* main = screens.open(screenname::Main);
    ASSERT_NE(main, nullptr);
    main->resize(1366, 768);
    test::flushEvents();
    QDialog* record = nullptr;
    // Whatever else comes up (the camera's message) is closed and noted.
    QStringList others;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == record)
            return;
        others << QString::fromLatin1(modal->metaObject()->className());
        modal->close();
    });
    int captured = 0;
    QStringList defaults;
    bool capturarShown = false;
    QString typed;
    test::whenModal([&](QWidget* dlg) {
        record = qobject_cast<QDialog*>(dlg);
        answer.start();
        auto* capturar = dlg->findChild<QPushButton*>(QStringLiteral("Label47"));
        auto* nombre = dlg->findChild<QLineEdit*>(QStringLiteral("edtPacienteNombre"));
        if (record && capturar && nombre) {
            capturarShown = capturar->isVisible();
            QObject::connect(capturar, &QPushButton::clicked, [&] { ++captured; });
            for (QPushButton* b : dlg->findChildren<QPushButton*>())
                if (b->isDefault())
                    defaults << b->objectName();
            nombre->setFocus();
            QTest::keyClicks(nombre, QStringLiteral("EVA"));
            QTest::keyClick(nombre, Qt::Key_Return);
            // A default button is pressed on the key itself, or from what
            // the key queued: all of it has run once the queue is empty.
            test::flushEvents();
            typed = nombre->text();
        }
        if (record)
            record->done(QDialog::Rejected);
        else
            dlg->close();
    });
    screens.open(screenname::PatientRecordNew);
    test::flushEvents();
    answer.stop();
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(capturarShown) << "the photo screen is registered";
    EXPECT_TRUE(defaults.isEmpty()) << defaults.join(u',').toStdString();
    EXPECT_EQ(captured, 0);
    EXPECT_TRUE(others.isEmpty()) << others.join(u',').toStdString();
    EXPECT_EQ(typed, QStringLiteral("EVA"));
}

// The settings screen in the main window of a laptop's 1366 x 768 screen:
// its lower pages show rows enough to be worked in, not about two.
TEST_F(ProgramScreensTest, TheSettingsScreensLowerPagesShowRowsEnoughOnALaptopScreen)
{
    ScreenOpeners& screens = program.screens();
    QWidget* main = screens.open(screenname::Main);
    ASSERT_NE(main, nullptr);
    test::flushEvents();
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), test::kLaptopScreen);
    QWidget* settings = screens.open(screenname::Preferencias);
    ASSERT_NE(settings, nullptr);
    test::flushEvents();
    auto* page = settings->findChild<QScrollArea*>(QStringLiteral("TabETIQUETAS"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->isVisible());
    const QList<QLineEdit*> fields = page->widget()->findChildren<QLineEdit*>();
    ASSERT_FALSE(fields.isEmpty());
    const int row = fields.first()->height();
    if (const QString dir = qEnvironmentVariable("QORV_SCREENSHOT_DIR"); !dir.isEmpty())
        main->window()->grab().save(QDir(dir).filePath(QStringLiteral("settings-laptop.png")));
    EXPECT_GE(page->viewport()->height(), 5 * row) << page->viewport()->height() << " px for rows of " << row;
}

// The rights table names screens by the names they are registered under:
// each is a registered screen or one the patient workspace hosts.
TEST_F(ProgramScreensTest, TheRightsTableNamesRegisteredScreens)
{
    QStringList workspace;
    for (const PatientActionInfo& a : PatientActions())
        workspace << QLatin1String(a.screen);
    for (const QString& name : PantallasConDerecho())
        EXPECT_TRUE(program.screens().contains(name) || workspace.contains(name)) << name.toStdString();
}

// What a trace of `strace -f -k -e trace=open,...` says of the databases'
// files between the traced run's two marks.
struct DatabaseOpens {
    bool marked = false;
    // Each open by other code than SQLite's: the syscall and its stack.
    QStringList bySomethingElse;
};

DatabaseOpens databaseOpensBetweenMarks(const QString& trace)
{
    static const QRegularExpression databaseFile(
        QStringLiteral("/(data\\.dat|dataH\\.dat|DataCIE10\\.dat)(-wal|-shm|-journal)?\""));
    static const QRegularExpression call(QStringLiteral("^(\\d+) +(.*)$"));
    DatabaseOpens out;
    bool inside = false;
    QMap<QString, QString> unfinished; // by thread: the call it began
    QString current; // the call whose stack lines follow
    QStringList stack;
    const auto settle = [&] {
        // Only an open that gave a descriptor is closed again.
        static const QRegularExpression opened(QStringLiteral("= \\d+( |$)"));
        if (inside && !current.isEmpty() && databaseFile.match(current).hasMatch() && opened.match(current).hasMatch()
            && !stack.join(u'\n').contains(QLatin1String("libsqlite3")))
            out.bySomethingElse << current + u'\n' + stack.mid(0, 14).join(u'\n');
        current.clear();
        stack.clear();
    };
    for (const QString& line : trace.split(u'\n')) {
        if (line.startsWith(QLatin1String(" > "))) {
            stack << line;
            continue;
        }
        const QRegularExpressionMatch m = call.match(line);
        if (!m.hasMatch())
            continue;
        settle();
        const QString thread = m.captured(1);
        QString text = m.captured(2);
        if (text.endsWith(QLatin1String("<unfinished ...>"))) {
            unfinished.insert(thread, text);
            continue;
        }
        if (text.startsWith(QLatin1String("<... "))) {
            // "<... openat resumed>) = 5": the path is in the call it began.
            text = unfinished.take(thread) + u' ' + text;
        }
        if (text.contains(QLatin1String("/strace-mark-begin\""))) {
            inside = true;
            out.marked = true;
            continue;
        }
        if (text.contains(QLatin1String("/strace-mark-end\""))) {
            inside = false;
            continue;
        }
        current = text;
    }
    settle();
    return out;
}

// The program as a desktop launcher or a pharmacy's account may start it:
// its program folder is its home folder and its current folder, so Qt's
// own widgets that list "home" or "here" list the databases. Every
// registered screen is opened, with every window it shows; a preview's
// IMPRIMIR is pressed (the printer dialog, a printer installed), every file
// dialog is taken into the program folder and listed; then every file
// dialog the screens' buttons open. Run under strace by the test below,
// between two marks the trace finds; it does nothing in a plain run.
TEST_F(ProgramScreensTest, EveryDialogWithTheProgramFolderAsHomeAndHere)
{
    if (test::peerRole() != QLatin1String("dialogs"))
        GTEST_SKIP() << "run under strace by DialogsUnderStrace";
    qputenv("HOME", QFile::encodeName(folder.path()));
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    ScreenOpeners& screens = program.screens();
    ASSERT_NE(screens.open(screenname::Main), nullptr);
    test::flushEvents();
    const auto mark = [this](const char* name) {
        QFile f(folder.file(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    mark("strace-mark-begin");
    const std::map<QString, Expected> expected = expectedScreens();
    QStringList printed;
    for (const QString& name : screens.names()) {
        SCOPED_TRACE(name.toStdString());
        if (name == screenname::Main || !expected.count(name))
            continue;
        ScreenContext context = screens.context();
        context.arguments = expected.at(name).arguments;
        context.tag = load;
        context.arguments.insert(QStringLiteral("idRecarga"), load);
        if (name == screenname::MachineVersion)
            context.machineSoftware = &machine;
        ModalCloser closer;
        QSet<QWidget*> pressed;
        closer.keepOpen = [&](QWidget* modal) {
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                test::visitFileDialog(dialog, folder.path(), std::make_shared<test::FileDialogVisit>());
                return false;
            }
            auto* preview = qobject_cast<labels::LabelPreviewDialog*>(modal);
            if (!preview || pressed.contains(preview))
                return false;
            pressed.insert(preview);
            printed << name;
            QMetaObject::invokeMethod(preview->btnImprimir, &QAbstractButton::click, Qt::QueuedConnection);
            return true;
        };
        screens.open(name, context);
        test::flushEvents();
        EXPECT_TRUE(waitFor([&] { return !QApplication::activeModalWidget(); }));
        test::flushEvents();
    }
    // The previews of the printed record and of the label test at least.
    EXPECT_GE(printed.size(), 2) << printed.join(u',').toStdString();
    visitTheScreensFileDialogs();
    mark("strace-mark-end");
}

// What the process above opened between its marks, traced by strace with
// each open's stack: no file of a database it has open (data.dat, dataH.dat,
// DataCIE10.dat, their -wal, -shm and -journal) is opened but by SQLite. A
// file of it opened by anything else is closed again, and the close drops
// every lock the process's connections hold on it.
TEST(DialogsUnderStrace, NoDialogOpensAFileOfAnOpenDatabase)
{
    if (!test::peerRole().isEmpty())
        GTEST_SKIP() << "the tracer, not the traced";
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    ASSERT_FALSE(strace.isEmpty()) << "strace is not installed: bash scripts/deps.sh installs it";
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString trace = dir.filePath(QStringLiteral("trace"));
    // A printer installed, so that IMPRIMIR shows the printer dialog: a
    // spooler of the test's own, outside the trace.
    test::PrivateCups cups;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (test::privateCupsMissing().isEmpty() && cups.start().isEmpty())
        env.insert(QStringLiteral("CUPS_SERVER"), cups.socket());
    env.insert(QString::fromLatin1(test::PeerRoleVariable), QStringLiteral("dialogs"));
    QProcess traced;
    traced.setProcessEnvironment(env);
    traced.setProcessChannelMode(QProcess::MergedChannels);
    traced.start(strace,
                 {QStringLiteral("-f"), QStringLiteral("-k"), QStringLiteral("-qq"), QStringLiteral("-e"),
                  QStringLiteral("trace=open,openat,openat2,creat"), QStringLiteral("-o"), trace,
                  QCoreApplication::applicationFilePath(),
                  QStringLiteral("--gtest_filter=ProgramScreensTest.EveryDialogWithTheProgramFolderAsHomeAndHere")});
    ASSERT_TRUE(traced.waitForStarted(-1));
    ASSERT_TRUE(traced.waitForFinished(-1));
    const QString said = QString::fromLocal8Bit(traced.readAll());
    if (said.contains(QLatin1String("PTRACE_TRACEME")) || said.contains(QLatin1String("ptrace(PTRACE_SEIZE")))
        GTEST_SKIP() << "this machine lets no process trace another: " << said.toStdString();
    // What it opened is read whatever became of it: a lock it lost fails
    // it too, and the trace names what took the lock.
    EXPECT_EQ(traced.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(traced.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QLatin1String("[  PASSED  ] 1 test"))) << said.toStdString();

    QFile log(trace);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const DatabaseOpens opens = databaseOpensBetweenMarks(QString::fromLocal8Bit(log.readAll()));
    EXPECT_TRUE(opens.marked) << "the marks of the traced run are not in its trace";
    EXPECT_TRUE(opens.bySomethingElse.isEmpty()) << opens.bySomethingElse.join(QStringLiteral("\n\n")).toStdString();
}

// The program's cameras come from the module beside the executable, loaded
// when the first photo dialog asks for one.
TEST(ProgramCamera, TheModuleBesideTheExecutableMakesTheCamera)
{
    ASSERT_TRUE(QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/QorvCamera.so")));
    std::unique_ptr<CameraSource> camera = qtCameraSources()();
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(camera->start(QString()));
    EXPECT_TRUE(camera->frame().isNull());
}

// main() makes the table of screens, and with it the cameras of the photo
// dialogs, before the application object exists: made here the same way.
const CameraSourceFactory g_camerasMadeBeforeTheApplication = qtCameraSources();

// The cameras made before the application still find the module beside the
// executable; with no camera on this machine a patient photo says so.
TEST(ProgramCamera, TheCamerasMadeBeforeTheApplicationLoadTheModuleAndSayWhenThereIsNoCamera)
{
    // Every message is read and closed as it comes.
    QStringList errors;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* e = qobject_cast<TDlgError*>(modal)) {
            errors << e->Text->text();
            e->lblAceptar->click();
        } else {
            modal->close();
        }
    });
    answer.start();
    std::unique_ptr<CameraSource> camera = g_camerasMadeBeforeTheApplication();
    ASSERT_NE(camera, nullptr) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    if (!camera->devices().isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    camera.reset();
    const QTemporaryDir dir;
    EXPECT_FALSE(
        CapturarFotoPaciente(dir.filePath(QStringLiteral("foto.jpg")), nullptr, g_camerasMadeBeforeTheApplication));
    EXPECT_EQ(errors, QStringList{QStringLiteral("No se ha encontrado ningun dispositivo de video")});
}

} // namespace
} // namespace qorv
