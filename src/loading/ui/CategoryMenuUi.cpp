/*
 * Runs the list of categories and the menu opened for one of them. The list reads its rows from
 * TabMaestras and makes the chosen one the data module's current category before it opens the
 * menu, because the menu takes its code and name from there. From its side buttons or task menu,
 * the menu opens screens through the ScreenOpeners and docks them, one at a time, in a panel.
 * Closing the menu clears that panel and, if it came from the list, opens the list again. A locked
 * menu keeps its docked screen and is not replaced by another category's.
 */
#include "loading/ui/CategoryMenuUi.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Records.h"
#include "settings/PharmacyChecks.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace qorv {

namespace {

QString cmText(const char* key, const char* def)
{
    // The default goes through UTF-8 because the deletion question below begins with a character
    // outside ASCII; the keys are plain ASCII.
    return Lng(QString::fromLatin1(key), QString::fromUtf8(def));
}

QString cmNoAutorizado()
{
    return cmText("ERR_NO_AUTORIZADO", "USUARIO NO AUTORIZADO PARA REALIZAR ESTA OPERACION");
}

} // namespace

// --- the menu -----------------------------------------------------------------------------------------------------

TCategoriaMenu::TCategoriaMenu(const ScreenContext& context, QWidget* parent)
    : QorvScreen(context, QStringLiteral("CategoriaMenu"), QString(), 0, parent)
{
    const TCategoria* c = context.dataModule ? context.dataModule->categoria() : nullptr;
    // Code and name are copied, so the menu keeps its own category after the data module moves on
    // to another. ejecutar() writes these copies back, and ShowCategoriaMenu() compares IDCode to
    // tell whose menu is open. Without a category both are empty.
    IDCode = c ? QString::number(c->id) : QString();
    DescCategoria = c ? c->descripcion : QString();
    QString cat = cmText("CAPTION_ENT_CATEGORIA", "CATEGORIA").toLower();
    // With the default text, a category named CARDIO gets the title "CARDIO  (Categoria)". An
    // empty translation is skipped because it has no first letter to raise.
    if (!cat.isEmpty())
        cat[0] = cat[0].toUpper();
    vTitulo = DescCategoria + QStringLiteral("  (") + cat + u')';
    lblTitulo->setText(vTitulo);
    setWindowTitle(vTitulo);
    // Titles made of the category's name: each opening shows its own (the
    // exit's tool tip follows the title when the screen shows).
    markDataField(this);
    markDataField(lblTitulo);

    // The picture at the top opens or closes the side panel of actions.
    ImgMenu = new QToolButton(this);
    ImgMenu->setObjectName(QStringLiteral("ImgMenu"));
    ImgMenu->setIcon(style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton));
    ImgMenu->setAutoRaise(true);
    body()->addWidget(ImgMenu, 0, Qt::AlignLeft);
    auto* row = new QHBoxLayout;
    SV = new QWidget(this);
    SV->setObjectName(QStringLiteral("SV"));
    connect(ImgMenu, &QToolButton::clicked, SV, [this] { SV->setVisible(!SV->isVisible()); });
    auto* side = new QVBoxLayout(SV);
    auto* group = new QLabel(QStringLiteral("SPD"), SV);
    group->setObjectName(QStringLiteral("CB1"));
    side->addWidget(group);
    PanelPantalla = new QWidget(this);
    PanelPantalla->setObjectName(QStringLiteral("PanelPantalla"));
    auto* dock = new QVBoxLayout(PanelPantalla);
    dock->setContentsMargins(0, 0, 0, 0);
    row->addWidget(SV, 0);
    row->addWidget(PanelPantalla, 1);
    body()->addLayout(row, 1);

    Archivo = menuBar()->addMenu(QStringLiteral("Archivo"));
    Archivo->setObjectName(QStringLiteral("Archivo"));
    QAction* cerrar = Archivo->addAction(QStringLiteral("C&lose"));
    cerrar->setObjectName(QStringLiteral("Close1"));
    connect(cerrar, &QAction::triggered, this, [this] { SalirClick(); });
    Tareas = menuBar()->addMenu(vTitulo);
    Tareas->setObjectName(QStringLiteral("Tareas"));
    markDataField(Tareas); // titled with the category's name

    const int profile = context.profile;
    // Profile and care-home mode are read once, here: a change of either mode or profile does not
    // add or remove buttons in a menu already built.
    const QList<CategoryAction> shown = categoryActionsShown(profile, ModoResidenciaActivo());
    ScreenOpeners* screens = context.screens;
    const auto captionOf = [](const CategoryActionInfo& a) {
        return Lng(QStringLiteral("CAPTION_") + QString::fromLatin1(a.name), QString::fromLatin1(a.caption));
    };
    for (const CategoryActionInfo& a : categoryActions()) {
        if (!shown.contains(a.action))
            continue;
        // A button shows only when its screen exists.
        if (!screens || !screens->contains(QString::fromLatin1(a.screen)))
            continue;
        const QString caption = captionOf(a);
        auto* b = new QPushButton(caption.toUpper(), SV);
        b->setObjectName(QString::fromLatin1(a.name));
        b->setToolTip(caption.toUpper());
        b->setMinimumHeight(44);
        side->addWidget(b);
        // The map records which actions really got a button. The task menu below has an order of
        // its own but looks here first, so it offers no action whose button was left out.
        buttons.insert(a.action, b);
        // The click comes long after this loop has ended, so the lambda holds a copy of the
        // action.
        const CategoryAction action = a.action;
        connect(b, &QPushButton::clicked, this, [this, action] { ejecutar(action); });
    }
    for (CategoryAction action : categoryTaskMenuOrder(shown)) {
        if (!buttons.contains(action))
            continue;
        const CategoryActionInfo& a = categoryActionInfo(action);
        QAction* t = Tareas->addAction(captionOf(a));
        t->setObjectName(QString::fromLatin1(a.name) + QStringLiteral("Menu"));
        connect(t, &QAction::triggered, this, [this, action] { ejecutar(action); });
    }
    side->addStretch(1);
}

QWidget* TCategoriaMenu::dockedScreen() const
{
    // The docked screen has child widgets of its own; a search below the direct children would
    // return those as well. The panel's layout is not a QWidget and is not found.
    const auto children = PanelPantalla->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    return children.isEmpty() ? nullptr : children.first();
}

void TCategoriaMenu::cerrarPanel()
{
    for (QWidget* w : PanelPantalla->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // close() gives the screen its close event before it goes. The delete follows at once
        // rather than later, so dockedScreen() finds nothing as soon as this method returns.
        w->close();
        delete w;
    }
    m_dockedName.clear();
}

// The checks come first, so a refused action leaves the docked screen as it was. Past them, the
// current category is put back, the old screen is closed and the new one is opened and docked; if
// that opening yields nothing, the panel stays empty.
void TCategoriaMenu::ejecutar(CategoryAction action)
{
    // The lock already disables the buttons and menus; this also stops a direct call, as the
    // method is public.
    if (m_locked)
        return;
    const CategoryActionInfo& a = categoryActionInfo(action);
    if (!categoryActionAllowed(action, context().profile)) {
        MensajeAviso(cmNoAutorizado());
        return;
    }
    const QString name = QString::fromLatin1(a.screen);
    // The name alone does not tell the task, since one screen can be opened with validacion on or
    // off. A repeated request leaves the docked screen and what was entered there untouched.
    // dockedScreen() is asked too, because the stored name can outlast a screen that has gone by
    // itself.
    if (m_dockedName == name && m_dockedValidacion == a.validacion && dockedScreen())
        return;
    // A dialog is open (a preview, a question of the docked screen, which
    // may be waiting under it): the docked screen is not taken away from
    // under it. Only an automation interface reaches the menu then.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        LogWrite(QStringLiteral(": CATEGORIA: %1 refused while the dialog '%2' is open")
                     .arg(QString::fromLatin1(a.name), modal->windowTitle()));
        QApplication::beep();
        return;
    }
    ScreenOpeners* screens = context().screens;
    if (!screens)
        return;
    // The data module holds one current category, and abrirCategoria() changes it as well. This
    // menu's own is set again so that the screen about to open finds the right one.
    if (context().dataModule) {
        auto c = std::make_unique<TCategoria>();
        c->id = IDCode.toInt();
        c->descripcion = DescCategoria;
        context().dataModule->setCategoria(std::move(c));
    }
    cerrarPanel();
    ScreenContext c = screens->context();
    // The whole argument map is replaced, so nothing from an earlier opening is handed on.
    c.arguments = {{QStringLiteral("hosted"), true}, {QStringLiteral("IValidacion"), a.validacion}};
    if (a.action == CategoryAction::Ficha) {
        // The record of this category, to look at only.
        c.arguments.insert(QStringLiteral("codtab"), 0);
        c.arguments.insert(QStringLiteral("codigo"), IDCode.toInt());
        c.arguments.insert(QStringLiteral("soloLectura"), true);
    }
    QWidget* screen = screens->open(name, c);
    // In these cases m_dockedName stays empty, as cerrarPanel() left it, so choosing the same
    // action again is not taken for a repeat.
    if (!screen || screen->parentWidget())
        return; // a dialog that ran, or a screen that opened on its own
    // Qt hides a widget when its parent changes, hence the show() at the end. The flags make it a
    // plain child without a frame instead of a window of its own.
    screen->setParent(PanelPantalla);
    screen->setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
    PanelPantalla->layout()->addWidget(screen);
    m_dockedName = name;
    m_dockedValidacion = a.validacion;
    // The docked screen's own title gives way to the action's, in capitals, so that a screen
    // shared by two actions shows which one was chosen. A screen without lblTitulo is docked all
    // the same.
    if (auto* title = screen->findChild<QLabel*>(QStringLiteral("lblTitulo"))) {
        title->setText(Lng(QString::fromLatin1(a.titleKey), QString::fromLatin1(a.titleDefault)).toUpper());
        QFont f = title->font();
        f.setBold(true);
        f.setPointSize(12);
        title->setFont(f);
    }
    screen->show();
}

void TCategoriaMenu::UI_BloquearPorcarga(bool lock)
{
    // The flag is what ejecutar() and ShowCategoriaMenu() test; the rest makes the lock visible.
    // Disabling SV disables the buttons inside it. PanelPantalla is left enabled, so the docked
    // screen can still be used during the lock.
    m_locked = lock;
    SV->setEnabled(!lock);
    btnSalir->setEnabled(!lock);
    Tareas->menuAction()->setEnabled(!lock);
    Archivo->menuAction()->setEnabled(!lock);
}

void TCategoriaMenu::closeScreen()
{
    // The docked screen is closed before the list opens, so its closing is finished by the time
    // the list is shown.
    cerrarPanel();
    ScreenOpeners* screens = context().screens;
    if (volverALista && screens && screens->contains(screenname::CategoryList))
        screens->open(screenname::CategoryList, screens->context());
}

// Returns null when there is no current category. With category 7 current, an open menu of 7 is
// brought forward, while an unlocked menu of 3 is replaced by a new one for 7.
QWidget* ShowCategoriaMenu(const ScreenContext& context)
{
    const TCategoria* c = context.dataModule ? context.dataModule->categoria() : nullptr;
    if (!c)
        return nullptr;
    const QString id = QString::number(c->id);
    const auto make = [context] { return new TCategoriaMenu(context); };
    QWidget* w = ShowEmbeddedForm(std::type_index(typeid(TCategoriaMenu)), make, context.mainWindow, context.tag);
    auto* menu = qobject_cast<TCategoriaMenu*>(w);
    // A menu just built also ends here, since its constructor took IDCode from the same current
    // category.
    if (!menu || menu->IDCode == id)
        return w; // the menu of this category, brought to the front
    if (menu->locked()) {
        MensajeAviso(cmText("ERR_CARGA_EN_CURSO", "HAY UNA CARGA EN CURSO: CANCELELA O ESPERE A QUE TERMINE"));
        return menu;
    }
    // The menu's type is the same for every category, so asking for it again would bring back the
    // old one. The call without type or factory clears the place first; the next one then builds a
    // menu that reads the current category.
    ShowEmbeddedForm(std::nullopt, {}, context.mainWindow, context.tag);
    return ShowEmbeddedForm(std::type_index(typeid(TCategoriaMenu)), make, context.mainWindow, context.tag);
}

// --- the category list ------------------------------------------------------------------------------------------

TFormCategorias::TFormCategorias(const ScreenContext& context, QWidget* parent)
    : QorvScreen(context, QStringLiteral("FormCategorias"), cmText("CAPTION_CATEGORIAS", "CATEGORIAS"), 0, parent)
{
    auto* row = new QHBoxLayout;
    Nuevo = new QPushButton(QStringLiteral("Nuevo"), this);
    Nuevo->setObjectName(QStringLiteral("Nuevo1"));
    Editar = new QPushButton(QStringLiteral("Editar"), this);
    Editar->setObjectName(QStringLiteral("Editar1"));
    Borrar = new QPushButton(QStringLiteral("Borrar"), this);
    Borrar->setObjectName(QStringLiteral("Borrar1"));
    row->addWidget(Nuevo);
    row->addWidget(Editar);
    row->addWidget(Borrar);
    row->addStretch(1);
    body()->addLayout(row);
    DBGrid1 = new QTableWidget(0, 2, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral("CODIGO"), QStringLiteral("DESCRIPCIÓN")});
    DBGrid1->setColumnHidden(0, true);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    body()->addWidget(DBGrid1, 1);
    // New and edit are the master-table dialog's, when it exists.
    ScreenOpeners* screens = context.screens;
    // Without openers this is false and the buttons and entries for new and edit stay hidden,
    // which is why openMaster uses screens without testing it.
    const bool master = screens && screens->contains(QStringLiteral("DlgTabMaestras"));
    Nuevo->setVisible(master);
    Editar->setVisible(master);
    const auto openMaster = [this, screens](bool nuevo) {
        ScreenContext c = screens->context();
        c.arguments = {{QStringLiteral("codtab"), 0}, {QStringLiteral("nuevo"), nuevo}};
        const int r = DBGrid1->currentRow();
        if (!nuevo) {
            // Editing needs a current row; with none, the dialog is not opened.
            if (r < 0)
                return;
            c.arguments.insert(QStringLiteral("codigo"), DBGrid1->item(r, 0)->text().toInt());
        }
        screens->open(QStringLiteral("DlgTabMaestras"), c);
        leer();
    };
    connect(Nuevo, &QPushButton::clicked, this, [openMaster] { openMaster(true); });
    connect(Editar, &QPushButton::clicked, this, [openMaster] { openMaster(false); });
    connect(Borrar, &QPushButton::clicked, this, [this] { BorrarClick(); });
    QMenu* archivo = menuBar()->addMenu(QStringLiteral("Archivo"));
    archivo->setObjectName(QStringLiteral("Archivo1"));
    Cerrar1 = archivo->addAction(QStringLiteral("Cerrar"));
    Cerrar1->setObjectName(QStringLiteral("Cerrar1"));
    connect(Cerrar1, &QAction::triggered, this, &QorvScreen::SalirClick);
    Categoria = menuBar()->addMenu(QStringLiteral("Categoria"));
    Categoria->setObjectName(QStringLiteral("Categoria"));
    Nuevo2 = Categoria->addAction(QStringLiteral("Nuevo"));
    Editar2 = Categoria->addAction(QStringLiteral("Editar"));
    Borrar2 = Categoria->addAction(QStringLiteral("Borrar"));
    Nuevo2->setObjectName(QStringLiteral("Nuevo2"));
    Editar2->setObjectName(QStringLiteral("Editar2"));
    Borrar2->setObjectName(QStringLiteral("Borrar2"));
    Nuevo2->setVisible(master);
    Editar2->setVisible(master);
    // The menu entries press the buttons, so each task has a single path whichever way it is
    // started.
    connect(Nuevo2, &QAction::triggered, Nuevo, &QPushButton::click);
    connect(Editar2, &QAction::triggered, Editar, &QPushButton::click);
    connect(Borrar2, &QAction::triggered, Borrar, &QPushButton::click);
    DBGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The grid's popup shows these same action objects, so entries hidden above are hidden there
    // too.
    DBGrid1->addActions({Nuevo2, Editar2, Borrar2});
    COFGU = menuBar()->addMenu(QStringLiteral("COFGU"));
    COFGU->setObjectName(QStringLiteral("COFGU"));
    ImportarCategorias = COFGU->addAction(QStringLiteral("Importar categorias - planes"));
    ImportarCategorias->setObjectName(QStringLiteral("ImportarCategorias"));
    // Hidden until showEvent() decides.
    COFGU->menuAction()->setVisible(false);
    connect(ImportarCategorias, &QAction::triggered, this, [this] { importarCategorias(); });
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { abrirCategoria(r); });
}

void TFormCategorias::showEvent(QShowEvent* event)
{
    QorvScreen::showEvent(event);
    // The association's file is Guadalajara's; the entry shows only when the
    // import exists.
    const ScreenOpeners* screens = context().screens;
    COFGU->menuAction()->setVisible(EsProvincia19Marcada() && screens && screens->contains(screenname::CategoryImport));
    leer();
}

bool TFormCategorias::importarCategorias()
{
    ScreenOpeners* screens = context().screens;
    // The menu's visibility, set in showEvent(), doubles as the permission, so a direct call is
    // refused wherever the entry is not offered.
    if (!COFGU->menuAction()->isVisible() || !screens)
        return false;
    screens->open(screenname::CategoryImport, screens->context());
    leer();
    return true;
}

void TFormCategorias::leer()
{
    // Emptied before anything can fail: without a data module, or after a failed query, no old
    // rows remain. The selected row is lost with each reading.
    DBGrid1->setRowCount(0);
    TDM* dm = context().dataModule;
    if (!dm)
        return;
    try {
        QSqlQuery q = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT Codigo, Descripcion FROM TabMaestras WHERE CodTab = 0 "
                                              "ORDER BY Descripcion"));
        while (q.next()) {
            const int r = DBGrid1->rowCount();
            DBGrid1->insertRow(r);
            // Column 0 is hidden but needed: editing, deleting and opening read the category's
            // code back from it.
            DBGrid1->setItem(r, 0, new QTableWidgetItem(q.value(0).toString()));
            DBGrid1->setItem(r, 1, new QTableWidgetItem(q.value(1).toString()));
        }
    } catch (const DatabaseError& e) {
        MensajeError(e.text());
    }
}

// Returns true only once the deletion is committed. A missing selection, a category in use, a
// refusal or a database error gives false.
bool TFormCategorias::BorrarClick()
{
    const int r = DBGrid1->currentRow();
    TDM* dm = context().dataModule;
    if (r < 0 || !dm)
        return false;
    const int codigo = DBGrid1->item(r, 0)->text().toInt();
    // Asked before the question, so that the user is not made to confirm a deletion that cannot be
    // done.
    if (dm->CategoriaIsUsed(codigo)) {
        MensajeError(
            cmText("ERR_CATEGORIA_UTILIZADA_EN_PACIENTE", "LA CATEGORIA YA ESTA SIENDO UTILIZADO EN ALGUN PACIENTE"));
        return false;
    }
    if (Confirmar(cmText("QST_ELIMINAR_TABMAESTRA", "¿ESTA SEGURO QUE QUIERE ELIMINAR ELEMENTO DE LA LISTA?"))
        != kAnswerYes)
        return false;
    try {
        // Another workstation may have given the category to a patient
        // while the question was open: asked again where the row goes.
        Transaction t(dm->mainDb());
        if (dm->CategoriaIsUsed(codigo)) {
            // The transaction ends before the message appears, so it is not held open while the
            // user reads.
            t.rollback();
            MensajeError(cmText("ERR_CATEGORIA_UTILIZADA_EN_PACIENTE",
                                "LA CATEGORIA YA ESTA SIENDO UTILIZADO EN ALGUN PACIENTE"));
            leer();
            return false;
        }
        // Both conditions are needed: TabMaestras is divided by CodTab, and the code alone could
        // match a row of another list.
        runQuery(dm->mainDb(), QStringLiteral("DELETE FROM TabMaestras WHERE CodTab = 0 AND Codigo = :c"),
                 {{QStringLiteral("c"), codigo}});
        t.commit();
    } catch (const DatabaseError& e) {
        MensajeError(e.text());
        return false;
    }
    leer();
    return true;
}

QWidget* TFormCategorias::abrirCategoria(int row)
{
    TDM* dm = context().dataModule;
    ScreenOpeners* screens = context().screens;
    if (row < 0 || row >= DBGrid1->rowCount() || !dm || !screens)
        return nullptr;
    auto c = std::make_unique<TCategoria>();
    c->id = DBGrid1->item(row, 0)->text().toInt();
    c->descripcion = DBGrid1->item(row, 1)->text();
    // This must come before the opening, because the menu reads its category from the data module
    // while it is being built.
    dm->setCategoria(std::move(c));
    QWidget* w = screens->open(screenname::CategoryMenu, screens->context());
    // The opener returns a plain QWidget, possibly null; the cast lets the flag be set only on a
    // real category menu.
    if (auto* menu = qobject_cast<TCategoriaMenu*>(w))
        menu->volverALista = true;
    return w;
}

} // namespace qorv

#include "moc_CategoryMenuUi.cpp"
