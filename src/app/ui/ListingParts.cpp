/*
 * Builds the widgets, menus and layouts that listing screens have in common, and a proxy model
 * that shows chosen fields of an in-memory table as grid columns. The title label and the exit
 * button read the form's window title once, while they are built, so a screen sets that title
 * before asking for them. The proxy keeps rows as they are and translates only columns, by field
 * name.
 */
#include "app/ui/ListingParts.h"

#include "app/ui/OpenDocument.h"
#include "app/ui/QorvForm.h"
#include "base/Language.h"
#include "data/MemTable.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace qorv {

QVBoxLayout* listingRoot(QWidget* form)
{
    auto* root = new QVBoxLayout(form);
    root->setContentsMargins(8, 4, 8, 8);
    return root;
}

QMenuBar* listingMenuBar(QWidget* form)
{
    auto* menu = namedWidget<QMenuBar>(form, "MainMenu1");
    menu->setNativeMenuBar(false);
    return menu;
}

QMenu* namedMenu(QMenuBar* bar, const char* name, const QString& caption)
{
    QMenu* m = bar->addMenu(caption);
    m->setObjectName(QLatin1String(name));
    return m;
}

QMenu* namedMenu(QMenu* menu, const char* name, const QString& caption)
{
    QMenu* m = menu->addMenu(caption);
    m->setObjectName(QLatin1String(name));
    return m;
}

QAction* namedAction(QMenu* menu, const char* name, const QString& caption)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    return a;
}

void addNamedActions(QMenu* menu, std::initializer_list<NamedAction> entries)
{
    // Each created action is written through the entry's pointer, so that pointer must be valid
    // and the member is usable only after this call.
    for (const NamedAction& e : entries)
        *e.action = namedAction(menu, e.name, QString::fromUtf8(e.caption));
}

QLabel* listingTitle(QWidget* form)
{
    auto* title = namedWidget<QLabel>(form, "LTitulo", form->windowTitle());
    styleListingTitle(title);
    return title;
}

void styleListingTitle(QLabel* title)
{
    // Starts from the label's own font, so only size and weight change and the family stays.
    QFont f = title->font();
    f.setPixelSize(20);
    f.setBold(true);
    title->setFont(f);
}

QToolButton* listingExitButton(QWidget* form)
{
    auto* salir = namedWidget<QToolButton>(form, "btnSalir");
    salir->setText(Lng(QStringLiteral("CAPTION_SALIR"), QStringLiteral("SALIR")));
    salir->setToolTip(Lng(QStringLiteral("CAPTION_SALIR"), QStringLiteral("SALIR")) + u' ' + form->windowTitle());
    return salir;
}

QToolButton* listingHelpButton(QWidget* form, int helpContext)
{
    auto* ayuda = namedWidget<QToolButton>(form, "btnAyuda");
    ayuda->setText(QStringLiteral("?"));
    ayuda->setProperty(formbehaviour::kHelpButton, true);
    // Without focus, a click on help leaves the cursor in the field being filled in.
    ayuda->setFocusPolicy(Qt::NoFocus);
    form->setProperty("helpContext", helpContext);
    // The help file is read from the form at each click, so it may be set or changed after the
    // button is built; with none set, the click does nothing.
    QObject::connect(ayuda, &QToolButton::clicked, form, [form] {
        const QString file = form->property("helpFile").toString();
        if (!file.isEmpty())
            AbrirDocumento(file);
    });
    return ayuda;
}

QHBoxLayout* listingTitleBar(QMenuBar* menu, QLabel* title, std::initializer_list<QWidget*> buttons)
{
    // The layout has no parent yet; the caller must add it to the screen's layout, which then owns
    // it.
    auto* bar = new QHBoxLayout;
    bar->addWidget(menu);
    bar->addWidget(title, 1);
    for (QWidget* b : buttons)
        bar->addWidget(b);
    return bar;
}

QLabel* addCaptionedField(QWidget* form, QBoxLayout* row, const char* name, const QString& caption, QWidget* field,
                          int stretch)
{
    auto* box = new QVBoxLayout;
    auto* label = namedWidget<QLabel>(form, name, caption);
    label->setBuddy(field);
    box->addWidget(label);
    box->addWidget(field);
    row->addLayout(box, stretch);
    return label;
}

MemTableColumnsModel::MemTableColumnsModel(MemTableModel* source, QStringList fields, QObject* parent)
    : QIdentityProxyModel(parent)
    , m_table(source->table())
    , m_fields(std::move(fields))
{
    setSourceModel(source);
}

int MemTableColumnsModel::columnCount(const QModelIndex&) const
{
    return int(m_fields.size());
}

QModelIndex MemTableColumnsModel::index(int row, int column, const QModelIndex& parent) const
{
    // The table is flat, so a valid parent has no children, and positions past the last row or
    // column give an invalid index.
    return parent.isValid() || column >= columnCount() || row >= rowCount() ? QModelIndex() : createIndex(row, column);
}

// With fields {B, A} over a table holding A, B, proxy column 0 looks up B and lands on source
// column 1. The base class would map it to source column 0.
QModelIndex MemTableColumnsModel::mapToSource(const QModelIndex& proxy) const
{
    if (!proxy.isValid())
        return {};
    return sourceModel()->index(proxy.row(), m_table->fieldIndex(m_fields.at(proxy.column())));
}

QModelIndex MemTableColumnsModel::mapFromSource(const QModelIndex& source) const
{
    if (!source.isValid())
        return {};
    const QString f = m_table->field(source.column()).name;
    // The reverse search by name: the first match wins, so a field listed twice maps back to its
    // first column, and one not listed gives an invalid index.
    for (int c = 0; c < columnCount(); ++c)
        if (f.compare(m_fields.at(c), Qt::CaseInsensitive) == 0)
            return index(source.row(), c);
    return {};
}

} // namespace qorv
