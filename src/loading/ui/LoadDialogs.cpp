/*
 * Shows the small modal forms around a load: the blister's lot, the list of medication that goes
 * outside the blister, a medication typed for a load by lots, and a report of test errors. The
 * three forms with fields share one pattern: ACEPTAR passes the typed texts to a checking
 * function, and an error is shown, its field gets the focus and the form stays open. Only input
 * without error ends with kAnswerYes; CANCELAR ends with kAnswerNo. The load by lots leaves its
 * result in file-level variables, the test report writes it to the log, and the list takes its
 * rows through setRows() before it is run.
 */
#include "loading/ui/LoadDialogs.h"

#include "app/ui/FormCaptions.h"
#include "app/ui/GridColumns.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/QorvScreen.h"
#include "base/Language.h"
#include "base/Log.h"
#include "loading/patient/PatientLoadRules.h"
#include "loading/ui/LoadRunPanels.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace qorv {

// The last accepted answer of TFdlgmMedCargaLot, shared by the whole program. A cancelled dialog
// leaves the former values, so read them only after kAnswerYes and before the dialog is opened
// again.
QString CargaLoteCN, CargaLoteMedicamento, CargaLoteDescripcion, CargaLoteLote, CargaLoteCaducidad;
int CargaLoteCantidad = 0;

// --- the blister lot -------------------------------------------------------------------------------

TdlgSelctBlisterLote::TdlgSelctBlisterLote(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("dlgSelctBlisterLote"));
    auto* fields = new QVBoxLayout;
    fields->addWidget(namedWidget<QLabel>(this, "Label1", QStringLiteral("INTRODUCIR NUMERO LOTE DEL BLISTER")));
    EdtBlisterLote = namedWidget<QLineEdit>(this, "EdtBlisterLote");
    fields->addWidget(EdtBlisterLote);
    btnAceptar = formButton("btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = formButton("btnCancelar", QStringLiteral("CANCELAR"));
    layOutForm(fields, {btnAceptar, btnCancelar});
    connect(btnAceptar, &QPushButton::clicked, this, &TdlgSelctBlisterLote::AceptarClick);
    connect(btnCancelar, &QPushButton::clicked, this, [this] { done(kAnswerNo); });
}

void TdlgSelctBlisterLote::AceptarClick()
{
    // An empty text means the lot is accepted. The lot itself stays in EdtBlisterLote; nothing
    // here copies it elsewhere.
    const QString error = ErrorLoteBlister(EdtBlisterLote->text());
    if (!error.isEmpty()) {
        MensajeError(error);
        EdtBlisterLote->setFocus();
        return;
    }
    done(kAnswerYes);
}

namespace {
// What a window manager's frame takes of a window's width.
constexpr int kWindowFrameAllowance = 16;
} // namespace

// --- medication outside the blister -----------------------------------------------------------------------

TDlgCargaNoEmblistable::TDlgCargaNoEmblistable(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgCargaNoEmblistable"));
    setWindowTitle(QStringLiteral("Medicacion No empblistable"));
    auto* fields = new QVBoxLayout;
    DBGrid2 = namedWidget<QorvGrid>(this, "DBGrid2");
    DBGrid2->setMinimumSize(760, 240);
    fields->addWidget(DBGrid2);
    btnAceptar = formButton("btnAceptar", QStringLiteral("ACEPTAR"));
    layOutForm(fields, {btnAceptar});
    connect(btnAceptar, &QPushButton::clicked, this, [this] { done(kAnswerYes); });
    // The model points at the dialog's own table, which has no rows until setRows() fills it.
    m_model = new MemTableModel(&CDSOtros, this);
}

// Copies the caller's fields and rows into CDSOtros, so the dialog does not depend on the caller's
// table afterwards. The fields must be in place before createDataSet(), and the data set before
// the first append().
void TDlgCargaNoEmblistable::setRows(const MemTable& rows)
{
    // Only the rows the caller shows: its filter applies, its position stays.
    CDSOtros.clearFields();
    for (const FieldDef& f : rows.fields())
        CDSOtros.addField(f.name, f.type, f.size);
    CDSOtros.createDataSet();
    for (int r = 0; r < rows.rowCount(); ++r)
        CDSOtros.append(rows.row(r));
    // The table was changed behind the model's back, so the model has to be told before the
    // columns are laid out and measured.
    m_model->refresh();
    // The medicine is what the dialog is for (the pharmacist places it in
    // the blister's centre): its name reads whole.
    showLoadGridColumns(DBGrid2, m_model, CDSOtros,
                        {{QStringLiteral("SPD"), QStringLiteral("Qorv")},
                         {QStringLiteral("Medicamento"), QStringLiteral("MEDICAMENTO")},
                         {QStringLiteral("Carga"), QStringLiteral("CARGA")},
                         {QStringLiteral("Posologia"), QStringLiteral("DOSIS")}},
                        SpdColumn::OutsideBlister);
    // The column is found by its heading in the model the grid really shows, so its position need
    // not be known here.
    for (int c = 0; c < DBGrid2->model()->columnCount(); ++c)
        if (DBGrid2->model()->headerData(c, Qt::Horizontal).toString() == QLatin1String("MEDICAMENTO"))
            fitGridColumns(DBGrid2, c, true);
    // As wide as the medicines and their doses read, within the screen: the
    // dose of an extra take ("7  TOMA EXTRA (...)") says what goes in the
    // centre as much as the name does.
    const QScreen* shownOn = parentWidget() ? parentWidget()->screen() : screen();
    const int margins = layout() ? layout()->contentsMargins().left() + layout()->contentsMargins().right() : 0;
    // With 1920 pixels available and margins of 11 on each side, 1920 - 22 - 16 leaves 1882.
    // Without a screen the room is the present minimum, so the width does not change.
    const int room = shownOn ? shownOn->availableGeometry().width() - margins - kWindowFrameAllowance
                             : DBGrid2->minimumWidth();
    // The width grows to fit the texts up to the room, but does not go below the present minimum.
    // From 760 with a room of 1882, texts of 1000 give 1000, texts of 2500 give 1882 and texts of
    // 500 leave 760.
    DBGrid2->setMinimumWidth(std::max(DBGrid2->minimumWidth(), std::min(gridWidthShowingEveryText(DBGrid2), room)));
    DBGrid2->setRowForeground([this](int row) {
        // A false ICorrect alone does not colour the row: it turns red only if desInvenNoSPD is on
        // or the row's Toma5 is set.
        const bool wrong = !CDSOtros.value(row, QStringLiteral("ICorrect")).toBool();
        if (wrong && (desInvenNoSPD || CDSOtros.value(row, QStringLiteral("Toma5")).toBool()))
            return QBrush(Qt::red);
        return QBrush();
    });
}

void ShowDlgCargaNoEmblistable(const MemTable& rows, const QString& caption, QWidget* parent)
{
    TDlgCargaNoEmblistable dlg(parent);
    dlg.setRows(rows);
    // An empty caption keeps the title set by the constructor.
    if (!caption.isEmpty())
        dlg.setWindowTitle(caption);
    dlg.exec();
}

// --- a medication typed for a load by lots -------------------------------------------------------------

TFdlgmMedCargaLot::TFdlgmMedCargaLot(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("FdlgmMedCargaLot"));
    auto* form = new QFormLayout;
    // The name becomes the widget's object name, by which AceptarClick() finds the field to focus.
    // It must match the names ComprobarCargaLote() gives back.
    const auto edit = [&](const char* name, const char* caption) {
        auto* e = namedWidget<QLineEdit>(this, name);
        form->addRow(rowCaption(this, e, QString::fromUtf8(caption)), e);
        return e;
    };
    TCN = edit("TCN", "CN : ");
    TMedicamento = edit("TMedicamento", "MEDICAMENTO : ");
    TDESCRIPCION = edit("TDESCRIPCION", "DESCRIPCION :");
    TLote = edit("TLote", "LOTE : ");
    TCaducidad = edit("TCaducidad", "CADUCIDAD : ");
    TCantidad = edit("TCantidad", "CANTIDAD : ");
    btnAceptar = formButton("btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = formButton("btnCancelar", QStringLiteral("CANCELAR"));
    layOutForm(form, {btnAceptar, btnCancelar});
    connect(btnAceptar, &QPushButton::clicked, this, &TFdlgmMedCargaLot::AceptarClick);
    connect(btnCancelar, &QPushButton::clicked, this, [this] { done(kAnswerNo); });
}

void TFdlgmMedCargaLot::AceptarClick()
{
    // Checks all six texts together. On an error the shared variables are left untouched, and a
    // focus name no field bears just leaves the focus where it was.
    const LotLoadCheck c = ComprobarCargaLote({TCN->text(), TMedicamento->text(), TDESCRIPCION->text(), TLote->text(),
                                               TCaducidad->text(), TCantidad->text()});
    if (!c.error.isEmpty()) {
        MensajeError(c.error);
        if (auto* w = findChild<QLineEdit*>(c.focus))
            w->setFocus();
        return;
    }
    // The code and the quantity come from the check's result, the quantity as a number; the other
    // four are stored as typed.
    CargaLoteCN = c.cn;
    CargaLoteMedicamento = TMedicamento->text();
    CargaLoteDescripcion = TDESCRIPCION->text();
    CargaLoteLote = TLote->text();
    CargaLoteCaducidad = TCaducidad->text();
    CargaLoteCantidad = c.cantidad;
    done(kAnswerYes);
}

// --- the workshop's filling-error report -------------------------------------------------------------------

TDlgError_test::TDlgError_test(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgError_test"));
    setWindowTitle(QStringLiteral("ERRORES EN TEST"));
    auto* form = new QFormLayout;
    Cluz = namedWidget<QComboBox>(this, "Cluz");
    Cluz->setEditable(true);
    Cluz->addItems({QStringLiteral("Nada"), QStringLiteral("Halogena"), QStringLiteral("Bajo Consumo"),
                    QStringLiteral("Fluorescente"), QStringLiteral("Incandescente")});
    // Filling an empty combo box selects its first item. -1 clears that, so an untouched box reads
    // as empty and not as "Nada".
    Cluz->setCurrentIndex(-1);
    CPosicion = namedWidget<QComboBox>(this, "CPosicion");
    markDataField(CPosicion);
    CPosicion->setEditable(true);
    // Both ends are included, which gives 29 entries; being editable, the box also takes other
    // text.
    for (int i = 0; i <= 28; ++i)
        CPosicion->addItem(QString::number(i));
    CPosicion->setCurrentIndex(-1);
    tComent = namedWidget<QLineEdit>(this, "tComent");
    form->addRow(rowCaption(this, Cluz, QStringLiteral("LUZ")), Cluz);
    form->addRow(rowCaption(this, CPosicion, QStringLiteral("POSICION ")), CPosicion);
    form->addRow(rowCaption(this, tComent, QStringLiteral("COMENTARIO")), tComent);
    btnAceptar = formButton("btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = formButton("btnCancelar", QStringLiteral("CANCELAR"));
    layOutForm(form, {btnAceptar, btnCancelar});
    connect(btnAceptar, &QPushButton::clicked, this, &TDlgError_test::AceptarClick);
    connect(btnCancelar, &QPushButton::clicked, this, [this] { done(kAnswerNo); });
}

void TDlgError_test::AceptarClick()
{
    const TestErrorEntry e{Cluz->currentText(), CPosicion->currentText(), tComent->text()};
    // The check returns the message and the name of the field at fault. The field is looked up as
    // a QWidget because it may be a combo box or a line edit.
    const auto [error, field] = ErrorInformeTest(e);
    if (!error.isEmpty()) {
        ShowWarning(error);
        if (auto* w = findChild<QWidget*>(field))
            w->setFocus();
        return;
    }
    // The log line is the report's only result, written just before closing, so a cancelled form
    // leaves no trace of what was typed.
    LogWrite(LineaErrorTest(e));
    done(kAnswerYes);
}

void MostrarErroresTest(QWidget* parent)
{
    TDlgError_test dlg(parent);
    dlg.exec();
}

} // namespace qorv

#include "moc_LoadDialogs.cpp"
