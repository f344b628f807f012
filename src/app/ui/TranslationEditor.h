#pragma once
// The translation editor (F2 in translation mode): the entries of the
// translation list as a grid, one column per language, filtered to the
// calling form's texts; filter, search, sort, edit in place or in the
// one-entry dialog, copy and paste rows, replace in one language, export to
// a spreadsheet, and save the list back to the language file. Its own texts
// are not translated.
#include "settings/TranslationTable.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QTableView;

namespace qorv {

// The grid's view of the table: the rows shown, the key then the nine
// language columns.
class TranslationModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TranslationModel(TranslationTable& table, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void refresh();
    int tableRow(int row) const;
    // The language columns that may be edited in place.
    QList<int> editable;
    // The grid column sorted last (-1: none).
    int sortedSection = -1;

private:
    TranslationTable& m_table;
};

class TFPantallaTraducciones : public QDialog {
    Q_OBJECT
public:
    // `kind`: the current language + 1 (1 Spanish: every column).
    TFPantallaTraducciones(int kind, QWidget* form, QWidget* parent = nullptr);

    TranslationTable table;
    TranslationModel* model;
    QTableView* DBGrid1;
    QComboBox* LCodigos;
    QPushButton* ShowAll;
    QPushButton* WithoutTranslation;
    QPushButton* BOk;
    QPushButton* BApply;
    QPushButton* BExcel;
    QCheckBox* IncGerman;
    QCheckBox* IncCzech;
    QCheckBox* IncChile;
    QCheckBox* IncColombia;
    QList<QLineEdit*> searchFields; // one per language column
    QComboBox* cbIdioma;
    QLineEdit* TOri;
    QLineEdit* TModi;
    QPushButton* Button3;
    QComboBox* ListaSeleccion; // hidden until a list is kept

    // Loads the translation list and filters it to the calling form.
    void UI_cargaTradu();
    // Writes the list to the language file; false when it could not be written.
    bool save();
    // The grid column of a language column (0..8).
    static int gridColumn(int language) { return language + 1; }
    int kind() const { return m_kind; }
    // Exports the columns and rows shown to `file`.
    bool exportTo(const QString& file, QString* error);
    // The one-entry dialog on the current row (the one-entry dialog of the
    // menus and the double click).
    void editCurrent();
    // "Eliminar" (translation mode, key column): the current row leaves the
    // list that is saved; what the grid shows and its order stay.
    void deleteCurrent();
    int currentTableRow() const;

public Q_SLOTS:
    // "Guardar Lista": the base texts of the rows shown, in grid order;
    // "Limpiar Lista" empties and hides them.
    void GuardarLista();
    void LimpiarLista();
    void OkClick();
    void ApplyClick();
    void ExcelClick();
    void ReplaceAllClick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyColumns();
    void sizeColumns();
    QHBoxLayout* m_searches = nullptr;
    void showMenu(const QPoint& at);
    int m_kind;
    // The keys of the other texts the calling form's window shows (added to
    // the table when the file lacks them), offered with the form's own.
    QStringList keysShownWithForm();
    QPointer<QWidget> m_form;
    QString m_code;
    QStringList m_alsoKeys;
};

// Opens the editor modally on the texts of `form`; afterwards the form's
// texts are applied again.
void ShowPantallaTraducciones(int kind, QWidget* form);

} // namespace qorv
