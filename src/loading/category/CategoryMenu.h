#pragma once
// What the category menu offers: its actions, the screen each opens, its
// title, and who may use it. Profile 2 sees "Ficha" and "Carga" (and
// "Revisar" in care-home mode) and may use "Carga" only.
#include <QList>
#include <QString>

namespace qorv {

enum class CategoryAction { Ficha, Revisar, Carga, Validacion, Entrega, Retorno };

struct CategoryActionInfo {
    CategoryAction action;
    const char* name; // the button's and the action's object name
    const char* caption;
    const char* screen; // the screen opened by name
    const char* titleKey;
    const char* titleDefault;
    bool validacion; // the delivery screen in validation mode
};
const QList<CategoryActionInfo>& categoryActions();
const CategoryActionInfo& categoryActionInfo(CategoryAction action);
QList<CategoryAction> categoryActionsShown(int profile, bool careHome);
// The same actions in the order of the menu "Tareas": the side panel's,
// with the care-home review last.
QList<CategoryAction> categoryTaskMenuOrder(QList<CategoryAction> shown);
bool categoryActionAllowed(CategoryAction action, int profile);

} // namespace qorv
