#include "validation/ui/DlgBorradoBlister.h"

#include "app/Preferences.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "care/TakeSelection.h"
#include "data/DataModule.h"
#include "validation/ui/BlisterDrawing.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

Q_DECLARE_METATYPE(QString*)

namespace qorv {

TDlgBorradoBlister::TDlgBorradoBlister(int idRecarga, int mode, QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgBorradoBlister"));
    setWindowTitle(mode == 1 ? QString() : QStringLiteral("Borrado Blister"));
    auto* root = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    LBlister = namedWidget<QLabel>(this, "LBlister");
    LFFinicio = namedWidget<QLabel>(this, "LFFinicio");
    LFfin = namedWidget<QLabel>(this, "LFfin");
    grid->addWidget(namedWidget<QLabel>(this, "LTBlister", QStringLiteral("Nº BLISTER :")), 0, 0);
    grid->addWidget(LBlister, 0, 1);
    grid->addWidget(namedWidget<QLabel>(this, "LTFinicio", QStringLiteral("FECHA INICIO :")), 1, 0);
    grid->addWidget(LFFinicio, 1, 1);
    grid->addWidget(namedWidget<QLabel>(this, "LTFfin", QStringLiteral("FECHA FIN :")), 2, 0);
    grid->addWidget(LFfin, 2, 1);
    root->addLayout(grid);
    Label1 = namedWidget<QLabel>(this, "Label1", QStringLiteral("INDICAR LAS TOMAS CONSUMIDAS"));
    if (mode == 1)
        Label1->setText(Lng(QStringLiteral("CAPTION_DIAS_SIN_MODIFICACION"), QStringLiteral("INDICAR LOS DIAS QUE NO HAY QUE MODIFICAR")));
    root->addWidget(Label1);
    Blister = namedWidget<BlisterDrawing>(this, "Blister");
    // Without a machine to ask, the preference says which blister is used.
    const bool round = Preferences && Preferences->TipoBlister == 0;
    Blister->setView(round ? BlisterDrawing::View::Round : BlisterDrawing::View::Square);
    Blister->setMinimumSize(420, 320);
    root->addWidget(Blister, 1);
    btnAceptar = namedWidget<QPushButton>(this, "btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = namedWidget<QPushButton>(this, "btnCancelar", QStringLiteral("CANCELAR"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnAceptar);
    buttons->addWidget(btnCancelar);
    root->addLayout(buttons);

    if (DM) {
        const TakeSelectorLoad load = takeSelectorLoad(DM->mainDb(), idRecarga);
        if (load.found) {
            LBlister->setText(load.blister);
            LFFinicio->setText(load.inicio.toString(QStringLiteral("dd/MM/yyyy")));
            LFfin->setText(load.fin.toString(QStringLiteral("dd/MM/yyyy")));
        }
        if (mode == 0)
            for (int n = 1; n <= 28; ++n)
                if (load.pills[std::size_t(n - 1)] > 0)
                    Blister->setCellText(n, QStringLiteral("%1").arg(load.pills[std::size_t(n - 1)], 2));
    }
    for (int n = 1; n <= 28; ++n)
        Blister->setCellMarkShown(n, false);
    connect(Blister, &BlisterDrawing::cellClicked, this, &TDlgBorradoBlister::toggle);
    connect(btnAceptar, &QPushButton::clicked, this, [this] {
        m_result = takeSelectionResult(m_marks);
        accept();
    });
    connect(btnCancelar, &QPushButton::clicked, this, [this] {
        m_result.clear();
        reject();
    });
    formCreated();
}

void TDlgBorradoBlister::toggle(int cell)
{
    if (cell < 1 || cell > 28)
        return;
    bool& m = m_marks[std::size_t(cell - 1)];
    m = !m;
    // Marked: a red outline, width 2, on a face in the scheme colour.
    Blister->setCellOutline(cell, m ? QColor(Qt::red) : BlisterDrawing::outlineColour(), m ? 2 : 1);
    Blister->setCellFill(cell, m ? BlisterDrawing::outlineColour() : QColor(Qt::white));
}

bool TDlgBorradoBlister::marked(int cell) const
{
    return cell >= 1 && cell <= 28 && m_marks[std::size_t(cell - 1)];
}

void registerTakeSelector(ScreenOpeners& screens)
{
    screens.add(screenname::TakeSelector, [](const ScreenContext& c) -> QWidget* {
        TDlgBorradoBlister dlg(c.arguments.value(QStringLiteral("idRecarga")).toInt(),
                               c.arguments.value(QStringLiteral("mode")).toInt(), c.mainWindow);
        dlg.exec();
        if (auto* out = c.arguments.value(QStringLiteral("result")).value<QString*>())
            *out = dlg.result();
        return nullptr;
    });
}

} // namespace qorv
