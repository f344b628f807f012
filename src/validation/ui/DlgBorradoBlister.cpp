/*
 * Shows one load's blister as 28 clickable cells and turns the cells the user marks into a list
 * text. The registered opener first settles whether a machine is there, then ShowDlgBorradoBlister
 * reads the load and, if it exists, fills and runs the dialog. The round and the square drawing
 * are both built and kept in step, with one of them shown. A click flips the cell's flag and
 * repaints it in both; accepting reads the marks back from the drawing shown into posoconsu, which
 * stays empty on any other way out.
 */
#include "validation/ui/DlgBorradoBlister.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "loading/core/MachineClaim.h"
#include "machine/Dispenser.h"
#include "machine/DispenserTcp.h"
#include "settings/Preferences.h"
#include "validation/ui/BlisterDrawing.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorv {

namespace {

QString fechaBorrado(const QDate& d)
{
    // A load without a valid date gets an empty label.
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

} // namespace

TDlgBorradoBlisTer::TDlgBorradoBlisTer(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgBorradoBlister"));
    setWindowTitle(QStringLiteral("Borrado Blister"));
    auto* root = new QVBoxLayout(this);
    auto* head = new QGridLayout;
    LBlister = namedWidget<QLabel>(this, "LBlister");
    LFFinicio = namedWidget<QLabel>(this, "LFFinicio");
    LFfin = namedWidget<QLabel>(this, "LFfin");
    head->addWidget(namedWidget<QLabel>(this, "Label3", QStringLiteral("Nº BLISTER :")), 0, 0);
    head->addWidget(LBlister, 0, 1);
    head->addWidget(namedWidget<QLabel>(this, "Label4", QStringLiteral("FECHA INICIO :")), 1, 0);
    head->addWidget(LFFinicio, 1, 1);
    head->addWidget(namedWidget<QLabel>(this, "Label5", QStringLiteral("FECHA FIN :")), 2, 0);
    head->addWidget(LFfin, 2, 1);
    head->setColumnStretch(1, 1);
    root->addLayout(head);
    Label1 = namedWidget<QLabel>(this, "Label1", QStringLiteral("INDICAR LAS TOMAS CONSUMIDAS"));
    QFont f = Label1->font();
    f.setBold(true);
    Label1->setFont(f);
    root->addWidget(Label1);

    PRedondo = namedWidget<BlisterDrawing>(this, "PRedondo");
    PRedondo->setView(BlisterDrawing::View::Round);
    PCuadrado = namedWidget<BlisterDrawing>(this, "PCuadrado");
    PCuadrado->setView(BlisterDrawing::View::Square);
    PCuadrado->setSquareLayout(BlisterDrawing::SquareLayout::DaysInRows);
    // Exactly one drawing is shown from the start, because visible() takes the square one whenever
    // the round one is hidden.
    PCuadrado->setVisible(false);
    for (BlisterDrawing* d : {PRedondo, PCuadrado}) {
        // The marks are the red outlines; the drawing's own mark circles
        // would say something else.
        for (int n = 1; n <= BlisterDrawing::kCells; ++n)
            d->setCellMarkShown(n, false);
        root->addWidget(d, 1);
        connect(d, &BlisterDrawing::cellClicked, this, &TDlgBorradoBlisTer::alternarCelda);
    }

    Aceptar = namedWidget<QPushButton>(this, "Aceptar", QStringLiteral("ACEPTAR"));
    Label2 = namedWidget<QPushButton>(this, "Label2", QStringLiteral("CANCELAR"));
    root->addLayout(buttonRow({Aceptar, Label2}));
    connect(Aceptar, &QPushButton::clicked, this, &TDlgBorradoBlisTer::aceptar);
    connect(Label2, &QPushButton::clicked, this, [this] {
        // Emptied before closing, so a caller reading posoconsu after a cancel can't find the list
        // of an earlier accept.
        posoconsu.clear();
        reject();
    });
    // Walks through both drawings, so it has to come after they are built.
    limpiarRuleta();
    formCreated();
    resize(620, 720);
}

BlisterDrawing* TDlgBorradoBlisTer::visible() const
{
    // isVisibleTo asks whether the drawing would show if the dialog did, so the answer also holds
    // before the dialog is on screen; isVisible would be false for both drawings then.
    return PRedondo->isVisibleTo(this) ? PRedondo : PCuadrado;
}

// Flags, answer and outlines are reset together: aceptar reads the outline colours and not
// m_marcas, so clearing the flags alone would leave old marks in the next answer.
void TDlgBorradoBlisTer::limpiarRuleta()
{
    m_marcas.fill(false);
    posoconsu.clear();
    for (BlisterDrawing* d : {PRedondo, PCuadrado})
        for (int n = 1; n <= BlisterDrawing::kCells; ++n) {
            d->setCellText(n, QString());
            d->setCellFill(n, Qt::white);
            d->setCellOutline(n, BlisterDrawing::outlineColour(), 1);
        }
}

// Only mode 1 changes the caption and empties the window title; other modes keep what the
// constructor set. A load that was not found leaves the three header labels untouched.
void TDlgBorradoBlisTer::cargar(const BorradoBlisterCarga& carga, int modo, bool redondo)
{
    limpiarRuleta();
    if (modo == 1) {
        Label1->setText(Lng(QStringLiteral("CAPTION_DIAS_SIN_MODIFICACION"),
                            QStringLiteral("INDICAR LOS DIAS QUE NO HAY QUE MODIFICAR")));
        setWindowTitle(QString());
    }
    PRedondo->setVisible(redondo);
    PCuadrado->setVisible(!redondo);
    if (carga.encontrada) {
        LBlister->setText(carga.blister);
        LFFinicio->setText(fechaBorrado(carga.fechaInicio));
        LFfin->setText(fechaBorrado(carga.fechaFin));
    }
    // Outside mode 0 the cells keep the empty text that limpiarRuleta gave them.
    if (modo != 0)
        return;
    for (int n = 1; n <= BlisterDrawing::kCells; ++n) {
        const QString t = TextoPorcionesCelda(carga, n);
        PRedondo->setCellText(n, t);
        PCuadrado->setCellText(n, t);
    }
}

void TDlgBorradoBlisTer::alternarCelda(int celda)
{
    // Cells count from 1 and the array from 0: cell 28 uses index 27, while 0 and 29 are ignored.
    if (celda < 1 || celda > BlisterDrawing::kCells)
        return;
    bool& m = m_marcas[size_t(celda - 1)];
    m = !m;
    for (BlisterDrawing* d : {PRedondo, PCuadrado}) {
        // The look is read, altered and written back whole, so whatever else it holds, such as the
        // pill text, is not lost.
        BlisterDrawing::CellLook look = d->cell(celda);
        // This exact red is what aceptar looks for; changing it here alone would make every cell
        // read as unmarked.
        look.outline = m ? QColor(Qt::red) : BlisterDrawing::outlineColour();
        look.outlineWidth = m ? 2 : 1;
        look.fill = m ? BlisterDrawing::outlineColour() : QColor(Qt::white);
        look.textColour = m ? QColor(Qt::white) : QColor(Qt::black);
        d->setCell(celda, look);
    }
}

bool TDlgBorradoBlisTer::marcada(int celda) const
{
    // The range test comes first, so a cell outside 1 to 28 gives false without touching the
    // array.
    return celda >= 1 && celda <= BlisterDrawing::kCells && m_marcas[size_t(celda - 1)];
}

void TDlgBorradoBlisTer::aceptar()
{
    // Read from the drawing shown: what the user saw marked is the answer.
    std::array<bool, 28> marcas{};
    const BlisterDrawing* d = visible();
    for (int n = 1; n <= BlisterDrawing::kCells; ++n)
        marcas[size_t(n - 1)] = d->cell(n).outline == QColor(Qt::red);
    // Marking cells 1 and 3 sets marcas[0] and marcas[2]. The text is stored before accept() so
    // that it is there when exec() returns.
    posoconsu = ResultadoBorradoBlister(marcas);
    accept();
}

QString ShowDlgBorradoBlister(TDM& dm, int idRecarga, int modo, bool hayMaquina, int tipoBlister, QWidget* parent)
{
    TDlgBorradoBlisTer dlg(parent);
    // The wait cursor covers the database read alone and is taken off before the message or the
    // dialog, where the user has to click.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const BorradoBlisterCarga carga = CargarBorradoBlister(dm, idRecarga);
    QApplication::restoreOverrideCursor();
    if (!carga.encontrada) {
        // Marks on a load that is not there would reach its callers as an
        // answer about some other blister.
        MensajeError(Lng(QStringLiteral("ERR_ETI_RECARGA_NO_EXISTE"), QStringLiteral("NO EXISTE LA RECARGA"))
                     + QStringLiteral(": ") + QString::number(idRecarga));
        return {};
    }
    // A machine outweighs the setting: with hayMaquina true and tipoBlister 1 the blister is
    // round, without a machine the same setting gives the square one.
    dlg.cargar(carga, modo, hayMaquina || tipoBlister == 0);
    if (dlg.exec() != QDialog::Accepted)
        return {};
    return dlg.posoconsu;
}

void registerBorradoBlisterScreen(ScreenOpeners& screens)
{
    screens.add(screenname::BorradoBlister, [](const ScreenContext& c) -> QWidget* {
        if (!c.dataModule)
            return nullptr;
        bool maquina = false;
        if (c.dispenser && c.dispenser->IsConnected) {
            // One machine, one run: the question is put only while no run
            // holds the machine (its answers are the run's); a run holding
            // it says the machine is there.
            if (claimMachine(c.dispenser, &maquina)) {
                // The address of maquina goes to both the claim and the release, so the two calls
                // must keep using the same variable. The release comes before the dialog opens, so
                // the machine is not held while the user marks cells.
                TDispenser::MachineInfo info;
                maquina = c.dispenser->GetINFO(info);
                releaseMachine(c.dispenser, &maquina);
            } else {
                maquina = true;
            }
        }
        // A missing argument converts to 0, which means load 0 or mode 0. Without Preferences the
        // type is 1, the square blister unless a machine is there.
        const QString r = ShowDlgBorradoBlister(*c.dataModule, c.arguments.value(QStringLiteral("idRecarga")).toInt(),
                                                c.arguments.value(QStringLiteral("modo")).toInt(), maquina,
                                                Preferences ? Preferences->TipoBlister : 1, c.mainWindow);
        // A cancel is written too, as an empty text; without a result map the answer is dropped.
        if (auto* out = c.arguments.value(QStringLiteral("result")).value<QVariantMap*>())
            out->insert(QStringLiteral("posoconsu"), r);
        // The dialog was modal and is already gone, so there is no widget to hand back.
        return nullptr;
    });
}

} // namespace qorv

#include "moc_DlgBorradoBlister.cpp"
