#pragma once
// The parts the listing screens build alike: the bar on top (menu, title,
// buttons, SALIR), the filters with their captions above them, menu entries
// under their design names, and a grid of titled columns over chosen fields
// of an in-memory table.
#include <QIdentityProxyModel>
#include <QString>
#include <QStringList>

#include <initializer_list>

class QAction;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QMenuBar;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace qorv {

class MemTable;
class MemTableModel;

// The screen's own layout, with the listings' margins.
QVBoxLayout* listingRoot(QWidget* form);
// The menu bar (MainMenu1), drawn in the screen rather than by the desktop.
QMenuBar* listingMenuBar(QWidget* form);
// A menu and a menu entry under their design names, the names their
// translations are kept under.
QMenu* namedMenu(QMenuBar* bar, const char* name, const QString& caption);
QMenu* namedMenu(QMenu* menu, const char* name, const QString& caption);
QAction* namedAction(QMenu* menu, const char* name, const QString& caption);
// Menu entries in order, each kept in its member.
struct NamedAction {
    QAction** action;
    const char* name;
    const char* caption; // UTF-8
};
void addNamedActions(QMenu* menu, std::initializer_list<NamedAction> entries);
// The screen's title (LTitulo) in large bold type.
QLabel* listingTitle(QWidget* form);
// A screen's title label in the same large bold type.
void styleListingTitle(QLabel* title);
// SALIR (btnSalir), with the screen's title in its tip.
QToolButton* listingExitButton(QWidget* form);
// The help button (btnAyuda): opens the language's help file, with the
// screen's help topic kept on the screen. Shown only where that file is.
QToolButton* listingHelpButton(QWidget* form, int helpContext);
// The bar on top: the menu, the title taking the width left, the buttons.
QHBoxLayout* listingTitleBar(QMenuBar* menu, QLabel* title, std::initializer_list<QWidget*> buttons);
// A filter field with its caption above it, the caption its buddy.
QLabel* addCaptionedField(QWidget* form, QBoxLayout* row, const char* name, const QString& caption, QWidget* field,
                          int stretch = 0);

// A grid's columns over fields of a MemTable named in order; the fields are
// found in any letter case.
class MemTableColumnsModel : public QIdentityProxyModel {
public:
    MemTableColumnsModel(MemTableModel* source, QStringList fields, QObject* parent);

    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex& proxy) const override;
    QModelIndex mapFromSource(const QModelIndex& source) const override;

protected:
    const MemTable* table() const { return m_table; }
    const QString& columnField(int column) const { return m_fields.at(column); }

private:
    const MemTable* m_table;
    QStringList m_fields;
};

} // namespace qorv
