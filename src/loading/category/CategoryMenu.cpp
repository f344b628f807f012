/*
 * Keeps one ordered table of category actions and derives menus from it. Lookups return references
 * into that table, while the visibility filter walks it in order, so row order becomes menu order
 * until the task menu moves Revisar. Showing an action and allowing it are separate tests, and a
 * caller needs both.
 */
#include "loading/category/CategoryMenu.h"

namespace qorv {

const QList<CategoryActionInfo>& categoryActions()
{
    // Built once on first call, so references to its rows stay valid afterwards. Validacion and
    // Entrega share a form name; the final flag differs between them.
    static const QList<CategoryActionInfo> actions{
        {CategoryAction::Ficha, "ACCategoriaFicha1", "Ficha", "DlgTabMaestras", "CAPTION_MENU_CAT_FICHA",
         "Ficha Categoria", false},
        {CategoryAction::Revisar, "AcCategoriaRevisar", "Revisar", "FormCategoriaRevisar", "CAPTION_MENU_CAT_VAL",
         "Validacion por Categoria", false},
        {CategoryAction::Carga, "AcCategoriaCarga", "Carga", "FormCategoriaCarga", "CAPTION_MENU_CAT_CARGA",
         "Cargas por Categoria", false},
        {CategoryAction::Validacion, "ACCategoriaValidacion", "Validacion", "FormCategoriaEntrega",
         "CAPTION_MENU_CAT_VAL", "Validacion por Categoria", true},
        {CategoryAction::Entrega, "ACCategoriaEntrega", "Entrega", "FormCategoriaEntrega", "CAPTION_MENU_CAT_ENTREGA",
         "Entrega por Categoria", false},
        {CategoryAction::Retorno, "ACCategoriaRetorno", "Retorno", "FormCategoriaRetorno", "CAPTION_MENU_CAT_RETORNO",
         "Retornos por Categoria", false},
    };
    return actions;
}

const CategoryActionInfo& categoryActionInfo(CategoryAction action)
{
    for (const CategoryActionInfo& a : categoryActions())
        if (a.action == action)
            return a;
    // An action without a row falls back to Ficha, the first entry, so the table must never be
    // empty.
    return categoryActions().first();
}

QList<CategoryAction> categoryActionsShown(int profile, bool careHome)
{
    QList<CategoryAction> out;
    for (const CategoryActionInfo& a : categoryActions()) {
        if (a.action == CategoryAction::Revisar && !careHome)
            continue;
        const bool work = a.action == CategoryAction::Validacion || a.action == CategoryAction::Entrega
            || a.action == CategoryAction::Retorno;
        // With careHome false, profile 2 gets Ficha and Carga, while other profiles also get
        // Validacion, Entrega and Retorno.
        if (work && profile == 2)
            continue;
        out << a.action;
    }
    return out;
}

QList<CategoryAction> categoryTaskMenuOrder(QList<CategoryAction> shown)
{
    // Works on a by-value copy. Ficha, Revisar, Carga becomes Ficha, Carga, Revisar; without
    // Revisar the order is unchanged, and duplicates of it collapse into one.
    if (shown.removeAll(CategoryAction::Revisar) > 0)
        shown << CategoryAction::Revisar;
    return shown;
}

bool categoryActionAllowed(CategoryAction action, int profile)
{
    // Stricter than the visibility filter: profile 2 is shown Ficha but passes here only for
    // Carga. The careHome condition is not tested here.
    return profile != 2 || action == CategoryAction::Carga;
}

} // namespace qorv
