/*
 * Shows the program's caption translations in a grid where they can be searched, filtered, edited,
 * copied, exported and written back to the language file. UI_cargaTradu() fills the table from the
 * loaded language list, the table decides which rows are visible and in what order, and
 * TranslationModel passes those rows to the grid. Table changes made outside the model are
 * followed by its refresh(), since the grid does not learn of them otherwise. Edits stay in the
 * table until OK or Apply calls save(), which hands the lines to the language list and writes the
 * file. Languages are counted from 0 with Castellano first, while grid column 0 is the key, so
 * language i stands in grid column i + 1.
 */
#include "app/ui/TranslationEditor.h"

#include "app/ui/FileDialogs.h"
#include "app/ui/FormCaptions.h"
#include "app/ui/OpenDocument.h"
#include "app/ui/QorvForm.h"

#include "app/ui/FormStrings.h"
#include "base/Language.h"
#include "base/Log.h"
#include "settings/GridExport.h"
#include "settings/Settings.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace qorv {
namespace {

// Indexed by language, in the order of a row's texts. The grid headers, the search fields and the
// one-entry dialog all index it, so reordering it would put titles over the wrong texts.
const char* const kTitles[] = {
    "Castellano",           "Portugues", "French", "English", "Italian", "German", "Czech", "Castellano (Chile)",
    "Castellano (Colombia)"};
// Fills cbIdioma, whose current index goes straight to the table as the language to replace in.
// The order must therefore match the order of a row's texts.
const char* const kEditorLanguageNames[] = {"Castellano", "Português",          "Française",
                                            "English",    "Italiano",           "German",
                                            "Ceský",      "Castellano - Chile", "Castellano - Colombia"};

// The one-entry dialog: the nine texts of a row; the rows of the kind shown.
class TFormFDlgTraducirConcepto : public QDialog {
public:
    // Kind 1 or less shows every language with the base text locked. Kinds 6 and 7 show English
    // (3) beside their own column, and the other kinds show their own column alone.
    TFormFDlgTraducirConcepto(const QStringList& texts, int kind, QWidget* parent)
        : QDialog(parent)
    {
        setObjectName(QStringLiteral("FormFDlgTraducirConcepto"));
        setWindowTitle(QStringLiteral("Literales"));
        auto* form = new QFormLayout;
        QList<int> shown;
        if (kind <= 1) {
            for (int i = 0; i < kEditorLanguages; ++i)
                shown << i;
        } else if (kind == 6 || kind == 7) {
            shown << 3 << TranslationTable::columnOfKind(kind);
        } else {
            shown << TranslationTable::columnOfKind(kind);
        }
        // A field is made for every language, shown or not, so that texts() gives back a complete
        // row in language order. The caller replaces the whole row with it, so a field left out
        // would lose or shift texts.
        for (int i = 0; i < kEditorLanguages; ++i) {
            auto* e = new QLineEdit(texts.value(i), this);
            e->setObjectName(QStringLiteral("E%1").arg(i));
            e->setMinimumWidth(420);
            m_edits << e;
            if (i == 0 && kind <= 1)
                e->setReadOnly(true);
            // A field left out of the form is still a child of the dialog and would be drawn in
            // its corner with it, so it has to be hidden explicitly.
            if (shown.contains(i))
                form->addRow(QString::fromUtf8(kTitles[i]), e);
            else
                e->setVisible(false);
            connect(e, &QLineEdit::returnPressed, this, &QDialog::accept);
        }
        if (kind > 1)
            m_edits[TranslationTable::columnOfKind(kind)]->setFocus();
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* v = new QVBoxLayout(this);
        v->addLayout(form);
        v->addWidget(buttons);
    }
    // Includes the hidden fields, which return the texts they were given unchanged.
    QStringList texts() const
    {
        QStringList t;
        for (QLineEdit* e : m_edits)
            t << e->text();
        return t;
    }

private:
    QList<QLineEdit*> m_edits;
};

} // namespace

// --- Model ----------------------------------------------------------------

TranslationModel::TranslationModel(TranslationTable& table, QObject* parent)
    : QAbstractTableModel(parent)
    , m_table(table)
{
}

int TranslationModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: Qt asks for the children of a cell too, and the answer must be 0.
    return parent.isValid() ? 0 : int(m_table.visible().size());
}

int TranslationModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1 + kEditorLanguages;
}

// Translates a row of the grid into an index into all the table's rows. With visible rows {4, 9},
// grid row 1 gives 9 and grid row 2 gives -1. The row -1 of an invalid index also gives -1, so
// callers need only test for a negative result.
int TranslationModel::tableRow(int row) const
{
    return row >= 0 && row < int(m_table.visible().size()) ? m_table.visible()[size_t(row)] : -1;
}

QVariant TranslationModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const int r = tableRow(index.row());
    if (r < 0)
        return {};
    const TranslationRow& row = m_table.rows()[size_t(r)];
    // value() gives an empty text when the row holds fewer texts than there are languages.
    return index.column() == 0 ? row.campo : row.texts.value(index.column() - 1);
}

// Stores an edit made in the grid itself. Whether a cell may be edited is decided in flags(), not
// here; only the key column is refused outright. The filter is not run again, so a row stays in
// view even when its new text no longer matches the search.
bool TranslationModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int r = tableRow(index.row());
    if (role != Qt::EditRole || r < 0 || index.column() == 0)
        return false;
    m_table.row(r).texts[index.column() - 1] = value.toString();
    Q_EMIT dataChanged(index, index);
    return true;
}

QVariant TranslationModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The title of the column sorted last stands out in maroon.
    if (orientation == Qt::Horizontal && role == Qt::ForegroundRole)
        return section == sortedSection ? QColor(128, 0, 0) : QColor(Qt::black);
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Section 0 is the key, so the title of section 4 is kTitles[3], "English".
    return section == 0 ? QStringLiteral("Data Field") : QString::fromUtf8(kTitles[section - 1]);
}

Qt::ItemFlags TranslationModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // The editable list holds language numbers, not grid columns, hence the - 1. The key column
    // can never be edited.
    if (index.column() > 0 && editable.contains(index.column() - 1))
        f |= Qt::ItemIsEditable;
    return f;
}

// Tells the view to read everything again after the table has been filtered, sorted or changed as
// a whole. A reset also drops the current cell and the selection, so a caller that needs them
// afterwards must note them first, as deleteCurrent() does.
void TranslationModel::refresh()
{
    beginResetModel();
    endResetModel();
}

// --- Editor ---------------------------------------------------------------

TFPantallaTraducciones::TFPantallaTraducciones(int kind, QWidget* form, QWidget* parent)
    : QDialog(parent)
    , m_kind(std::clamp(kind, 1, 9))
    , m_form(form)
    , m_code(form ? form->objectName() : QString())
{
    setObjectName(QStringLiteral("FPantallaTraducciones"));
    setWindowTitle(QStringLiteral("Gestion de Literales Dosarion"));
    // The model works on the dialog's own table, so the filters and edits made here act on the
    // same rows the grid shows.
    model = new TranslationModel(table, this);

    auto* top = new QHBoxLayout;
    LCodigos = new QComboBox(this);
    LCodigos->setObjectName(QStringLiteral("LCodigos"));
    LCodigos->setMinimumWidth(220);
    ShowAll = namedWidget<QPushButton>(this, "ShowAll", QStringLiteral("Show all"));
    WithoutTranslation = namedWidget<QPushButton>(this, "WithoutTranslation", QStringLiteral("Without Translation"));
    BOk = namedWidget<QPushButton>(this, "BOk", QStringLiteral("OK"));
    BApply = namedWidget<QPushButton>(this, "BApply", QStringLiteral("Apply"));
    BExcel = namedWidget<QPushButton>(this, "BExcel", QStringLiteral("Excel"));
    BExcel->setVisible(EsModoTodo());
    top->addWidget(namedWidget<QLabel>(this, "LCodigosCaption", QStringLiteral("Screen :")));
    top->addWidget(LCodigos);
    top->addWidget(ShowAll);
    top->addWidget(WithoutTranslation);
    top->addStretch(1);
    top->addWidget(BExcel);
    top->addWidget(BApply);
    top->addWidget(BOk);
    auto* checks = new QHBoxLayout;
    IncGerman = namedWidget<QCheckBox>(this, "IncGerman", QStringLiteral("Include German on filter"));
    IncCzech = namedWidget<QCheckBox>(this, "IncCzech", QStringLiteral("Include Czech on filter"));
    IncChile = namedWidget<QCheckBox>(this, "IncChile", QStringLiteral("Include Cast - Chile on filter"));
    IncColombia = namedWidget<QCheckBox>(this, "IncColombia", QStringLiteral("Include Cast - Colombia on filter"));
    for (QCheckBox* c : {IncGerman, IncCzech, IncChile, IncColombia})
        checks->addWidget(c);
    checks->addStretch(1);

    auto* searches = new QHBoxLayout;
    m_searches = searches;
    searches->setSpacing(5);
    // Object names of the search fields in language order; entry i belongs to the same language as
    // kTitles[i].
    const char* searchNames[] = {"BCastellano", "bPortugues", "BFrances", "BIngles",    "bItaliano",
                                 "BAleman",     "BCheco",     "BC_Chile", "BC_Colombia"};
    for (int i = 0; i < kEditorLanguages; ++i) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(searchNames[i]));
        e->setPlaceholderText(QString::fromUtf8(kTitles[i]));
        searchFields << e;
        searches->addWidget(e);
        // textEdited fires for typing only, not for setText(), so code that fills a field itself
        // must also run the search.
        connect(e, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            table.search(i, text);
            model->refresh();
        });
    }

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(model);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    // A title wraps at its blanks ("Castellano (Colombia)" over two lines),
    // so that the nine languages share the width evenly and each shows its
    // title whole.
    DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    // A long caption goes on to further lines of its row, so that it reads
    // whole in its column whichever columns share the width.
    DBGrid1->setWordWrap(true);
    // Row heights depend on the wrapped captions, so each reset, which may bring other rows into
    // view, measures them again.
    connect(model, &QAbstractItemModel::modelReset, DBGrid1, [this] { DBGrid1->resizeRowsToContents(); });
    connect(DBGrid1, &QWidget::customContextMenuRequested, this, &TFPantallaTraducciones::showMenu);
    connect(DBGrid1, &QTableView::doubleClicked, this, [this] { editCurrent(); });
    // The key column sorts as -1 and language i as i. The header change is announced so that the
    // title sorted before loses its maroon and the new one takes it.
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        table.sortOn(section - 1);
        model->sortedSection = section;
        model->refresh();
        Q_EMIT model->headerDataChanged(Qt::Horizontal, 0, model->columnCount() - 1);
    });

    auto* replace = new QHBoxLayout;
    cbIdioma = new QComboBox(this);
    cbIdioma->setObjectName(QStringLiteral("cbIdioma"));
    for (const char* item : kEditorLanguageNames)
        cbIdioma->addItem(QString::fromUtf8(item));
    TOri = new QLineEdit(this);
    TOri->setObjectName(QStringLiteral("TOri"));
    TModi = new QLineEdit(this);
    TModi->setObjectName(QStringLiteral("TModi"));
    Button3 = namedWidget<QPushButton>(this, "Button3", QStringLiteral("Replace all"));
    replace->addWidget(rowCaption(this, cbIdioma, QStringLiteral("LANGUAGE")));
    replace->addWidget(cbIdioma);
    replace->addWidget(rowCaption(this, TOri, QStringLiteral("SEARCH")));
    replace->addWidget(TOri);
    replace->addWidget(rowCaption(this, TModi, QStringLiteral("REPLACE")));
    replace->addWidget(TModi);
    replace->addWidget(Button3);

    // The base texts kept by "Guardar Lista": choosing one searches for it.
    ListaSeleccion = new QComboBox(this);
    ListaSeleccion->setObjectName(QStringLiteral("ListaSeleccion"));
    ListaSeleccion->setVisible(false);
    // Sized by the room beside the check boxes, not by its longest text.
    ListaSeleccion->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ListaSeleccion->setMinimumContentsLength(20);
    checks->addWidget(ListaSeleccion, 1);
    // Setting the field's text does not start a search, so it is run here. textActivated answers
    // only to a choice by the user, so filling or clearing the list searches for nothing.
    connect(ListaSeleccion, &QComboBox::textActivated, this, [this](const QString& text) {
        searchFields[0]->setText(text);
        table.search(0, text);
        model->refresh();
    });

    searches->addStretch(1);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addLayout(checks);
    v->addLayout(searches);
    v->addWidget(DBGrid1, 1);
    v->addLayout(replace);
    resize(1100, 640);

    // Fires only when the user picks a screen. UI_cargaTradu() sets the current entry by code and
    // therefore applies the filter itself.
    connect(LCodigos, &QComboBox::textActivated, this, [this](const QString& code) {
        // The calling screen keeps the other texts its window shows.
        table.filterScreen(code, code == m_code ? m_alsoKeys : QStringList());
        model->refresh();
        // One screen's rows share its name: the key column goes, as it
        // came with "Show all".
        DBGrid1->setColumnHidden(0, true);
        sizeColumns();
    });
    connect(ShowAll, &QPushButton::clicked, this, [this] {
        table.showAll();
        model->refresh();
        DBGrid1->setColumnHidden(0, false);
        // Showing or hiding a column changes how many share the width, so the widths are worked
        // out again.
        sizeColumns();
    });
    // The key column stays as the last screen choice or "Show all" left it.
    connect(WithoutTranslation, &QPushButton::clicked, this, [this] {
        table.filterUntranslated(
            m_kind, {IncGerman->isChecked(), IncCzech->isChecked(), IncChile->isChecked(), IncColombia->isChecked()});
        model->refresh();
    });
    connect(BOk, &QPushButton::clicked, this, &TFPantallaTraducciones::OkClick);
    connect(BApply, &QPushButton::clicked, this, &TFPantallaTraducciones::ApplyClick);
    connect(BExcel, &QPushButton::clicked, this, &TFPantallaTraducciones::ExcelClick);
    connect(Button3, &QPushButton::clicked, this, &TFPantallaTraducciones::ReplaceAllClick);
    // Its own captions are the language file's too.
    formbehaviour::created(this);
}

namespace {

// Applied to both sides of a comparison, so that "&Guardar" on a button and "Guardar" in the file
// count as the same text.
QString shownText(QString text)
{
    text.remove(QLatin1Char('&'));
    return text.trimmed();
}

// The fixed texts a window shows now: its labels, buttons, group titles and
// menu entries (a text with an accelerator read without its "&").
QSet<QString> textsShownIn(QWidget* window)
{
    // A missing window gives an empty set, which keysShownWithForm() takes as nothing to offer.
    QSet<QString> shown;
    if (!window)
        return shown;
    const auto add = [&](const QString& t) {
        const QString s = shownText(t);
        if (!s.isEmpty())
            shown.insert(s);
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // isVisible() is also false for a widget inside a hidden parent, so pages and panels not
        // on display add nothing.
        if (!w->isVisible())
            continue;
        if (auto* l = qobject_cast<QLabel*>(w))
            add(l->text());
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            add(b->text());
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            add(g->title());
        else if (auto* bar = qobject_cast<QMenuBar*>(w))
            for (QAction* a : bar->actions())
                add(a->text());
    }
    return shown;
}

// Whether `text` is shown: as it stands, or with whatever a "%1" stands
// for filled in (the year of the product notice).
bool isShown(const QString& text, const QSet<QString>& shown)
{
    const QString t = shownText(text);
    if (t.isEmpty())
        return false;
    // The plain comparison comes first; a pattern is built only for texts that have a placeholder.
    if (shown.contains(t))
        return true;
    static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
    if (!t.contains(placeholder))
        return false;
    // The fixed pieces are escaped and joined with ".*". "Hoja %1 de %2" splits into "Hoja ", " de
    // " and an empty piece, giving "Hoja .* de .*", which matches "Hoja 3 de 12". The pattern is
    // anchored, so a longer text that merely contains it does not count.
    QStringList pieces;
    for (const QString& piece : t.split(placeholder))
        pieces << QRegularExpression::escape(piece);
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(pieces.join(QStringLiteral(".*"))));
    return std::any_of(shown.begin(), shown.end(), [&](const QString& s) { return pattern.match(s).hasMatch(); });
}

} // namespace

QStringList TFPantallaTraducciones::keysShownWithForm()
{
    // A screen shows texts besides its own captions: the main window's state
    // (CONECTADO, EN ESPERA), messages set as labels (LOGIN, the product
    // notice) and the window's own captions. Each of those that is shown now
    // is offered with the screen's, added to the list when the file lacks it.
    QStringList keys;
    QWidget* window = m_form ? m_form->window() : nullptr;
    const QSet<QString> shown = textsShownIn(window);
    // Leaves when there is no form or its window shows no text. The window is therefore known to
    // exist where its name is read further down.
    if (shown.isEmpty())
        return keys;
    const int idioma = Idioma();
    for (const auto& [key, spanish] : askedMessageKeys()) {
        // The text of the language in use is looked for first. When the file has no such key or no
        // text in that language, the Spanish one stands in for it.
        const QString file = Lenguaje() ? Lenguaje()->Str(key) : QString();
        QString now = textForLanguage(file, idioma);
        if (now.isEmpty())
            now = spanish;
        // Either text counts, because the window may be showing the Spanish wording although the
        // file has a translation.
        if (!isShown(now, shown) && !isShown(spanish, shown))
            continue;
        table.addMissing(key, spanish);
        keys << key;
    }
    // When the form is only a part of its window, the window's captions are listed under another
    // code. Its rows are added only if their text is on display, whereas the form's own rows come
    // in through the screen filter.
    const QString windowCode = window->objectName();
    if (!windowCode.isEmpty() && windowCode != m_code) {
        for (const TranslationRow& r : table.rows()) {
            if (r.codigo.compare(windowCode, Qt::CaseInsensitive) != 0)
                continue;
            // The texts are joined with "|" again because textForLanguage() takes a whole entry
            // and picks the language out of it.
            const QString now = textForLanguage(r.texts.join(QLatin1Char('|')), idioma);
            if (isShown(now, shown))
                keys << r.campo;
        }
    }
    return keys;
}

// Must run before the dialog is shown. The table is loaded first, because the search for texts on
// display reads it and adds missing keys to it; only then are the screens listed and the filter
// applied. Without a language list the table is loaded from an empty one.
void TFPantallaTraducciones::UI_cargaTradu()
{
    table.load(Lenguaje() ? Lenguaje()->FicLenguaje() : QStringList());
    m_alsoKeys = keysShownWithForm();
    LCodigos->clear();
    LCodigos->addItems(table.screens());
    applyColumns();
    // This does not fire textActivated, so the filter is applied by the next call. If the code is
    // not among the screens, the box keeps its entry while the filter still uses the code.
    LCodigos->setCurrentText(m_code);
    table.filterScreen(m_code, m_alsoKeys);
    model->refresh();
    DBGrid1->setColumnHidden(0, true);
    sizeColumns();
}

// Decides by kind which languages are seen and which can be edited in the grid. Kind 1 shows all
// and locks only the base text; a higher kind shows the base text and its own column, and edits
// just its own. Starting from an empty list also undoes an earlier "Desbloquear".
void TFPantallaTraducciones::applyColumns()
{
    model->editable.clear();
    for (int i = 0; i < kEditorLanguages; ++i) {
        bool shown = true;
        if (m_kind > 1) {
            const int own = TranslationTable::columnOfKind(m_kind);
            // Kinds 6 and 7 also see English, as a reference that stays locked.
            shown = i == 0 || i == own || ((m_kind == 6 || m_kind == 7) && i == 3);
            if (i == own)
                model->editable << i;
        } else if (i > 0) {
            model->editable << i;
        }
        DBGrid1->setColumnHidden(gridColumn(i), !shown);
        searchFields[i]->setVisible(shown);
    }
}

namespace {
// The room a column's title leaves for the sort arrow beside it.
constexpr int kSortIndicatorRoom = 12;
} // namespace

// Called whenever columns are hidden or shown and whenever the dialog is shown or resized, because
// the search fields above the grid are placed by hand to match its columns.
void TFPantallaTraducciones::sizeColumns()
{
    // Every visible column gets the same width: an even share of the grid's
    // width (less 40 and a pixel per column line), or the widest word of a
    // title when that is wider, so that no language is squeezed for
    // another's longer title. The titles wrap at their blanks, and the
    // header is as high as the title of most lines needs.
    QHeaderView* header = DBGrid1->horizontalHeader();
    const QFontMetrics metrics = header->fontMetrics();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    QList<int> columns;
    // No column gets narrower than 60, even if all the title words are short.
    int widest = 60;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (DBGrid1->isColumnHidden(c))
            continue;
        columns << c;
        const QString title = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        for (const QString& word : title.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            widest = std::max(widest, metrics.horizontalAdvance(word) + 2 * margin + kSortIndicatorRoom);
    }
    if (columns.isEmpty())
        return;
    const int count = int(columns.size());
    // With a grid 1000 wide and 3 columns, (1000 - 40 - 3) / 3 gives 319 each. With 10 columns it
    // gives 95, unless a title word with its margins and arrow room needs more.
    const int width = std::max(widest, (DBGrid1->viewport()->width() - 40 - count) / count);
    int height = 0;
    for (int c : columns) {
        DBGrid1->setColumnWidth(c, width);
        // The 5 taken off is the spacing between the fields, so field and gap together are as wide
        // as the column: 314 + 5 for a column of 319.
        if (c > 0)
            searchFields[c - 1]->setFixedWidth(std::max(40, width - 5));
        const QString title = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        // Measured at the width left once margins and arrow room are gone, so the title breaks
        // here where it will break in the header. The 1000 is just ample height to wrap into.
        height = std::max(height,
                          metrics
                              .boundingRect(QRect(0, 0, width - 2 * margin - kSortIndicatorRoom, 1000),
                                            Qt::AlignCenter | Qt::TextWordWrap, title)
                              .height());
    }
    header->setFixedHeight(height + 2 * margin + 4);
    // New widths move the line breaks in the captions, so the row heights must follow them.
    DBGrid1->resizeRowsToContents();
    // The fields start where the first column does (past the row numbers and,
    // after "Show all", the key column), so each stands over its own.
    int start = DBGrid1->viewport()->mapTo(DBGrid1, QPoint(0, 0)).x();
    // The columns are in ascending order, so the loop adds the key column if it is shown and stops
    // at the first language.
    for (int c : columns) {
        if (c > 0)
            break;
        start += DBGrid1->columnWidth(c);
    }
    m_searches->setContentsMargins(start, 0, 0, 0);
}

void TFPantallaTraducciones::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Before the dialog is shown the grid does not have its final width, so the sizes worked out
    // while loading are replaced here.
    sizeColumns();
}

void TFPantallaTraducciones::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    sizeColumns();
}

// Index into all the table's rows, or -1 when no cell is current.
int TFPantallaTraducciones::currentTableRow() const
{
    return model->tableRow(DBGrid1->currentIndex().row());
}

// Edits a copy of the row's texts, so cancelling leaves the table as it was. Accepting replaces
// all the texts at once, and the refresh then clears the current cell.
void TFPantallaTraducciones::editCurrent()
{
    const int r = currentTableRow();
    if (r < 0)
        return;
    TFormFDlgTraducirConcepto dlg(table.rows()[size_t(r)].texts, m_kind, this);
    if (dlg.exec() == QDialog::Accepted) {
        table.row(r).texts = dlg.texts();
        model->refresh();
    }
}

void TFPantallaTraducciones::deleteCurrent()
{
    const int row = currentTableRow();
    if (row < 0)
        return;
    // The position is noted before the refresh, which clears the current index.
    const int shownRow = DBGrid1->currentIndex().row();
    const int column = DBGrid1->currentIndex().column();
    table.removeRow(row);
    model->refresh();
    // The next row takes the deleted one's place under the cursor.
    const int rows = model->rowCount();
    // Deleting the last of 5 rows leaves 4, and min(4, 3) puts the cursor on row 3, the new last
    // one. With no rows left there is nothing to select.
    if (rows > 0)
        DBGrid1->setCurrentIndex(model->index(std::min(shownRow, rows - 1), column));
}

// Keeps the base texts of the rows now in view, in their order, replacing any list kept before.
// Later filters do not change it, so the user can work through the texts one at a time.
void TFPantallaTraducciones::GuardarLista()
{
    ListaSeleccion->clear();
    for (int row = 0; row < model->rowCount(); ++row)
        ListaSeleccion->addItem(model->index(row, gridColumn(0)).data().toString());
    ListaSeleccion->setVisible(true);
}

void TFPantallaTraducciones::LimpiarLista()
{
    ListaSeleccion->clear();
    ListaSeleccion->setVisible(false);
}

void TFPantallaTraducciones::showMenu(const QPoint& at)
{
    const QModelIndex index = DBGrid1->indexAt(at);
    if (!index.isValid())
        return;
    // Made current first, because editing and deleting act on the current row and not on the
    // clicked position. The copy and paste entries use the row number taken just below.
    DBGrid1->setCurrentIndex(index);
    const int r = currentTableRow();
    QMenu menu(this);
    menu.addAction(QStringLiteral("Editar"), this, [this] { editCurrent(); });
    if (index.column() == gridColumn(0)) {
        menu.addAction(QStringLiteral("Guardar Lista"), this, &TFPantallaTraducciones::GuardarLista);
        menu.addAction(QStringLiteral("Limpiar Lista"), this, &TFPantallaTraducciones::LimpiarLista);
        // Opens the base text for editing in the grid; the test keeps its number from being listed
        // twice. "Bloquear" takes it out again.
        menu.addAction(QStringLiteral("Desbloquear"), this, [this] {
            if (!model->editable.contains(0))
                model->editable << 0;
        });
        menu.addAction(QStringLiteral("Bloquear"), this, [this] { model->editable.removeAll(0); });
    }
    menu.addAction(QStringLiteral("Copiar Linea"), this, [this, r] { table.copyRow(r, false); });
    menu.addAction(QStringLiteral("Copiar Linea InitTab"), this, [this, r] { table.copyRow(r, true); });
    QAction* paste = menu.addAction(QStringLiteral("Pegar Linea"), this, [this, r] {
        table.pasteRow(r, m_kind);
        model->refresh();
    });
    paste->setEnabled(table.canPaste());
    // Deleting is offered only on the base text's column, and only in the mode that also shows the
    // Excel button.
    if (index.column() == gridColumn(0) && EsModoTodo()) {
        menu.addAction(QStringLiteral("Eliminar"), this, &TFPantallaTraducciones::deleteCurrent);
    }
    menu.exec(DBGrid1->viewport()->mapToGlobal(at));
}

// Hands the table's lines to the program's language list and then writes the file. Without a list
// it returns false with no message; a failed write warns with the file's name and also returns
// false. By then the list in memory already holds the edited lines.
bool TFPantallaTraducciones::save()
{
    TLenguaje* list = Lenguaje();
    if (!list)
        return false;
    list->setEntries(table.lines());
    if (!list->saveEntries()) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Cannot write ") + list->PFlngFile());
        return false;
    }
    return true;
}

void TFPantallaTraducciones::OkClick()
{
    // The dialog closes only after a successful save; otherwise it stays open with the edits still
    // in the table.
    if (save())
        accept();
}

void TFPantallaTraducciones::ApplyClick()
{
    // The form reads its captions from the language list, so they can be reloaded only after
    // save() has put the edits there.
    if (save() && m_form)
        LoadFormStrings(m_form);
}

void TFPantallaTraducciones::ReplaceAllClick()
{
    // An empty search text would have nothing to look for, so it is ignored. An empty replacement
    // is let through and removes the text found.
    if (TOri->text().isEmpty())
        return;
    table.replaceAll(cbIdioma->currentIndex(), TOri->text(), TModi->text());
    model->refresh();
}

// Writes what the grid shows: the rows of the current filter in their current order, and the
// columns not hidden. On failure it returns false and leaves the message to be shown in error.
bool TFPantallaTraducciones::exportTo(const QString& file, QString* error)
{
    QStringList titles;
    QList<int> columns;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (DBGrid1->isColumnHidden(c))
            continue;
        columns << c;
        titles << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    std::vector<QStringList> rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList row;
        for (int c : std::as_const(columns))
            row << model->data(model->index(r, c), Qt::DisplayRole).toString();
        rows.push_back(row);
    }
    return ExportarDBGridAExcel(file, QStringLiteral("DbGridInformation"), titles, rows, error);
}

void TFPantallaTraducciones::ExcelClick()
{
    QString file = askSaveFileName(this, QStringLiteral("Excel file name"), QDir::currentPath(),
                                   QStringLiteral("Excel file (*.xlsx)"));
    if (file.isEmpty()) {
        QMessageBox::information(this, windowTitle(), QStringLiteral("Save file was cancelled"));
        return;
    }
    // Typing "lista" saves "lista.xlsx", while "lista.XLSX" is kept as it is.
    if (!file.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        file += QStringLiteral(".xlsx");
    QString error;
    if (!exportTo(file, &error)) {
        LogWrite(QStringLiteral(": ERROR: export to ") + file + QStringLiteral(": ") + error);
        QMessageBox::warning(this, windowTitle(), error);
        return;
    }
    // Reached only when the export succeeded, so a failed one is logged and reported but not
    // opened.
    AbrirDocumento(file);
}

// Loads the table before the dialog opens and blocks until it closes. The form's captions are
// reloaded whichever way it was closed. Without a form the editor opens with no calling screen,
// and nothing is reloaded.
void ShowPantallaTraducciones(int kind, QWidget* form)
{
    TFPantallaTraducciones editor(kind, form, form ? form->window() : nullptr);
    editor.UI_cargaTradu();
    editor.exec();
    if (form)
        LoadFormStrings(form);
}

} // namespace qorv

#include "moc_TranslationEditor.cpp"
