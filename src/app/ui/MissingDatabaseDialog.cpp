/*
 * Asks what to do when database files are missing and returns the answer as a
 * MissingDatabaseChoice. Each button stores its choice in m_choice and closes with accept(), while
 * closing in another way goes through reject(), which stores End. The caller therefore reads
 * choice() and does not need the result of exec(). The prompter at the end builds a fresh dialog
 * for each question and leaves picking a file to askOpenFileName().
 */
#include "app/ui/MissingDatabaseDialog.h"

#include "app/ui/FileDialogs.h"
#include "base/Language.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace qorv {
namespace {

QPushButton* choiceButton(QWidget* parent, const QString& name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // The 170 is only a starting width. The constructor raises it to the caption's width plus 32
    // once the captions are final: a caption of 200 pixels gives 232, one of 120 stays at 170.
    b->setMinimumSize(170, 38);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

TDlgBaseDatosNoEncontrada::TDlgBaseDatosNoEncontrada(const QStringList& missingFiles, QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgBaseDatosNoEncontrada"));
    setWindowTitle(QStringLiteral("BASE DE DATOS"));
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ImageAviso"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    icon->setFixedWidth(64);
    Text = new QLabel(this);
    Text->setObjectName(QStringLiteral("Text"));
    Text->setWordWrap(true);
    Text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Text->setMinimumWidth(420);
    btnCrear = choiceButton(this, QStringLiteral("btnCrear"), QStringLiteral("CREAR BASE DE DATOS NUEVA"));
    btnElegir = choiceButton(this, QStringLiteral("btnElegir"), QStringLiteral("ELEGIR OTRA UBICACION"));
    btnSalir = choiceButton(this, QStringLiteral("btnSalir"), QStringLiteral("SALIR"));
    // Ending is the safe answer to Enter: a new database is an explicit choice.
    btnSalir->setDefault(true);
    // An auto-default button takes Enter over while it has the focus. With that off, Enter still
    // goes to btnSalir when one of these two is focused; Space presses the focused one.
    btnCrear->setAutoDefault(false);
    btnElegir->setAutoDefault(false);
    // Each handler sets m_choice before accept(), because accept() ends exec() and the caller
    // reads the choice right after it.
    connect(btnCrear, &QPushButton::clicked, this, [this] {
        m_choice = MissingDatabaseChoice::Create;
        accept();
    });
    connect(btnElegir, &QPushButton::clicked, this, [this] {
        m_choice = MissingDatabaseChoice::ChooseOther;
        accept();
    });
    connect(btnSalir, &QPushButton::clicked, this, [this] {
        m_choice = MissingDatabaseChoice::End;
        accept();
    });

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(Text, 1);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 16);
    v->setSpacing(16);
    v->addLayout(top, 1);
    v->addLayout(buttonRow({btnCrear, btnElegir, btnSalir}));
    formCreated();
    // The captions are translated now: every button as wide as its text.
    for (QPushButton* b : {btnCrear, btnElegir, btnSalir})
        b->setMinimumWidth(std::max(170, b->fontMetrics().horizontalAdvance(b->text()) + 32));
    // The files are known only now; the translated question goes with them.
    Text->setText(
        missingDatabaseText(missingFiles) + QStringLiteral("\n\n")
        + Lng(QStringLiteral("QST_BD_NO_ENCONTRADA"),
              QStringLiteral("¿CREAR UNA BASE DE DATOS NUEVA AHI, ELEGIR OTRA UBICACION O SALIR DEL PROGRAMA?")));
}

// Escape and the window's close button arrive here. End is stored again, although it is the
// initial value, so that a dialog object shown a second time cannot return its earlier answer.
void TDlgBaseDatosNoEncontrada::reject()
{
    m_choice = MissingDatabaseChoice::End;
    TQorvDlgForm::reject();
}

MissingDatabaseChoice DialogMissingDatabasePrompter::askMissingDatabase(const QStringList& missingFiles)
{
    // No parent is given, so the base class takes the active window, if there is one.
    TDlgBaseDatosNoEncontrada dlg(missingFiles);
    dlg.exec();
    return dlg.choice();
}

QString DialogMissingDatabasePrompter::chooseDatabaseFile(const QString& startFolder)
{
    return askOpenFileName(nullptr, Lng(QStringLiteral("MSG_ELEGIR_BD"), QStringLiteral("SELECCIONAR BASE DE DATOS")),
                           startFolder, QStringLiteral("db files (*.dat)"));
}

} // namespace qorv

#include "moc_MissingDatabaseDialog.cpp"
