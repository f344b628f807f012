// The category start screen: the category chosen and the screens of its
// work opened from it.
#include "loading/ui/CategoryScreens.h"

#include "loading/ui/CategoryScreenGrids.h"
#include "loading/ui/CategoryScreensDetail.h"

#include "app/ui/GridColumns.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "base/Cp1252.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Records.h"
#include "labels/LabelOutput.h"
#include "labels/NeedsReports.h"
#include "loading/carehome/CareHomeFiles.h"
#include "loading/core/MachineClaim.h"
#include "loading/screens/DoseLook.h"
#include "loading/ui/LoadRunPanels.h"
#include "loading/ui/PatientLoadScreen.h"
#include "machine/DispenserTcp.h"
#include "rules/DrugInformation.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QAction>
#include <QActionGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QSqlQuery>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <type_traits>

#include <memory>

namespace qorv {

// Builds the buttons first, then hides those whose screen or mode is missing, and last connects
// the clicks. Everything is decided once, so a change of mode shows when the screen is built
// again. Carga and Volver are not hidden in any mode.
TFormCategoriaInicio::TFormCategoriaInicio(const ScreenContext& context, QWidget* parent)
    : QorvScreen(context, QStringLiteral("FormCategoria"), catUiText("CAPTION_ENT_CATEGORIA", "CATEGORIA"), 0, parent)
{
    catHeader(this, body(), context.dataModule);
    Categoria = catNamed<QLabel>(this, "Categoria");
    QFont f = Categoria->font();
    f.setPointSize(20);
    f.setBold(true);
    Categoria->setFont(f);
    Categoria->setAlignment(Qt::AlignCenter);
    Categoria->setText(catCurrentCategoryText(context.dataModule, nullptr).toUpper());
    body()->addWidget(Categoria);
    auto* grid = new QGridLayout;
    Carga = catButton(this, "Carga", QStringLiteral("CARGA"));
    Entrega = catButton(this, "Entrega", QStringLiteral("ENTREGA"));
    Validacion = catButton(this, "Validacion", QStringLiteral("VALIDACION"));
    Retorno = catButton(this, "Retorno", QStringLiteral("RETORNO"));
    Pacientes = catButton(this, "Pacientes", QStringLiteral("PACIENTES"));
    Revisar = catButton(this, "Revisar", QStringLiteral("REVISAR"));
    Volver = catButton(this, "Volver", QStringLiteral("VOLVER"));
    const QList<QPushButton*> buttons{Carga, Entrega, Validacion, Retorno, Pacientes, Revisar, Volver};
    for (int i = 0; i < buttons.size(); ++i) {
        buttons[i]->setMinimumHeight(60);
        // Three buttons to a row: Revisar, at index 5, lands in row 1, column 2, and Volver, at
        // index 6, starts row 2. The order of the list above therefore sets the layout. A button
        // hidden later leaves its cell unused, and the others do not move up.
        grid->addWidget(buttons[i], i / 3, i % 3);
    }
    body()->addLayout(grid);
    body()->addStretch(1);
    // The program's notice line at the foot, in 8-point type.
    auto* copyR = catNamed<QLabel>(this, "CopyR");
    QFont small = copyR->font();
    small.setPointSize(8);
    copyR->setFont(small);
    copyR->setAlignment(Qt::AlignCenter);
    copyR->setText(TextoNotaProducto());
    body()->addWidget(copyR);
    ScreenOpeners* screens = context.screens;
    // Without openers the answer is false for every name, so the buttons that depend on a screen
    // are hidden.
    const auto has = [screens](const QString& name) { return screens && screens->contains(name); };
    // The delivery and return screens of a category belong to another part:
    // their buttons show once those screens exist.
    const QString delivery = QStringLiteral("FormCategoriaEntrega");
    const QString returns = QStringLiteral("FormCategoriaRetorno");
    Entrega->setVisible(has(delivery));
    // Entrega and Validacion share one screen, so they appear and disappear together; the argument
    // sent on the click tells them apart.
    Validacion->setVisible(has(delivery));
    Retorno->setVisible(has(returns));
    // Two conditions must hold: the mode and the presence of the screen. With the screen present
    // but the mode off, the button stays hidden.
    Pacientes->setVisible(EsModoTodo() && has(screenname::CareHomeBlisters));
    // The care home's list of residents, in care-home mode.
    Revisar->setVisible(ModoResidenciaActivo() && has(screenname::CategoryReview));
    // The screen is looked up again on the click, because Carga and Volver show even when theirs
    // is missing; the click then does nothing. The arguments replace those of the context, so a
    // call without them passes an empty map.
    const auto open = [screens](const QString& name, const QVariantMap& args = {}) {
        if (!screens || !screens->contains(name))
            return;
        ScreenContext c = screens->context();
        c.arguments = args;
        screens->open(name, c);
    };
    connect(Carga, &QPushButton::clicked, this, [open] {
        // The choice is made at the click, so a preference changed while this screen is open
        // already counts. ICatCargaHospital at 1 opens HospitalLoad; 0, or no Preferences object,
        // opens CategoryLoad.
        open(Preferences && Preferences->ICatCargaHospital != 0 ? screenname::HospitalLoad : screenname::CategoryLoad);
    });
    // The name is captured by value, here and below, because the local variable is gone once the
    // constructor ends.
    connect(Entrega, &QPushButton::clicked, this, [open, delivery] {
        open(delivery, {{QStringLiteral("IValidacion"), false}});
    });
    connect(Validacion, &QPushButton::clicked, this, [open, delivery] {
        open(delivery, {{QStringLiteral("IValidacion"), true}});
    });
    // From here the return screen starts again at the newest delivery date.
    connect(Retorno, &QPushButton::clicked, this, [open, returns] {
        open(returns, {{QStringLiteral("forgetReturnDate"), true}});
    });
    connect(Pacientes, &QPushButton::clicked, this, [open] { open(screenname::CareHomeBlisters); });
    connect(Revisar, &QPushButton::clicked, this, [open] { open(screenname::CategoryReview); });
    // Going back means opening the start screen by name; nothing here closes this screen directly.
    connect(Volver, &QPushButton::clicked, this, [open] { open(screenname::Start); });
}

} // namespace qorv

#include "moc_CategoryScreens.cpp"
