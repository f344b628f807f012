#pragma once
// What the category delivery and return screens share: the category's
// title, the box of a load's code (a row clicked or a code scanned at the
// dispenser fills or reads it) and the list of the category's loads.
#include "app/ui/QorvScreen.h"
#include "data/MemTable.h"
#include "validation/ui/DeliveryScreens.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace qorv {

class CategoryDeskScreen : public QorvScreen {
    Q_OBJECT
public:
    QLabel* LTitulo;
    QComboBox* LFechaCarga;
    QLineEdit* edtRosseta;
    QLabel* Label1;
    QTableWidget* DBGrid1;

protected:
    // The category of the arguments "IDCateCode" and "IDCateDesc" (the
    // category menu), else the data module's current one; its description
    // is the title.
    CategoryDeskScreen(const ScreenContext& c, const QString& name, const QString& caption, int tag,
                       DeliveryScreenServices services);
    int category() const { return m_category; }
    const QString& categoryDescription() const { return m_categoryDescription; }

    // The row of the date box, its label first; the caller adds the rest.
    QHBoxLayout* dateRow(const char* labelName, const QString& caption);
    // The code box, in the row.
    void addCodeBox(QHBoxLayout* row);
    // The row placed, then the caption over the list and the list.
    void addList(QHBoxLayout* row, const QString& caption);
    // The desk's list shown again.
    void showList();
    // The two-part code of a row of the list (patient and load).
    QString rowCode(int r) const;

    // The desk's list (null without a data module), kept by the desk.
    void setDeskList(const MemTable* list) { m_list = list; }
    const MemTable* deskList() const { return m_list; }
    // A code read at the dispenser while the screen shows.
    virtual void scanned(const QString& code) = 0;
    // The screen shown the first time.
    virtual void firstShown() = 0;

    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

    DeliveryScreenServices m_services;
    bool m_filling = false;

private:
    const MemTable* m_list = nullptr;
    int m_category = 0;
    QString m_categoryDescription;
    bool m_started = false;
};

} // namespace qorv
