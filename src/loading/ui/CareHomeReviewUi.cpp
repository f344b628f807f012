/*
 * Lets the user review residents whose data differ between the local database and the care home,
 * and accept the change or answer it with a comment. The review screen lists them when first
 * shown; a row opens the comparison dialog, which validates the patient or opens the comments
 * dialog to send a reply. When the comparison closes, the list is read again. All of them reach
 * the care home through one shared CareHomeDirectory, which has to be set before the screen is
 * shown.
 */
#include "loading/ui/CareHomeReviewUi.h"

#include "app/ui/GridColumns.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/QorvForm.h"
#include "base/Language.h"
#include "data/DataModule.h"
#include "data/Records.h"
#include "settings/Preferences.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qorv {

namespace {

// What a field of the comparison holds.
constexpr int kComparisonChars = 20;

// The one directory of the program, created at its first use and so independent of the order in
// which static objects start. Until setCareHomeDirectory is called it is a default one.
CareHomeDirectory& chDirectoryStore()
{
    static CareHomeDirectory d;
    return d;
}

// The object name lets a button be found by name; the parent given owns it.
QPushButton* chButton(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

// Replaces the whole directory. The object itself stays the same, so a reference got earlier from
// careHomeDirectory() sees the new contents.
void setCareHomeDirectory(CareHomeDirectory directory)
{
    chDirectoryStore() = std::move(directory);
}

const CareHomeDirectory& careHomeDirectory()
{
    return chDirectoryStore();
}

// --- comments -----------------------------------------------------------------------------------------------------

TDlgPacienteVerificarComentarios::TDlgPacienteVerificarComentarios(const QString& history, int idPaciente,
                                                                   int idCategoria, QWidget* parent)
    : QDialog(parent)
    , m_history(history)
    , m_pending(history)
    , m_idPaciente(idPaciente)
    , m_idCategoria(idCategoria)
{
    // The dialog keeps two texts: m_history, as received and never changed, and m_pending, what
    // would be sent. They are equal until a comment is added.
    setObjectName(QStringLiteral("DlgPacienteVerificarComentarios"));
    setWindowTitle(QStringLiteral("INTRODUCIR COMENTARIO"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(namedWidget<QLabel>(this, "LHistoria", QStringLiteral("INTRODUCIR COMENTARIO")));
    Historia = new QPlainTextEdit(this);
    Historia->setObjectName(QStringLiteral("Historia"));
    Historia->setReadOnly(true);
    Historia->setPlainText(FormatearTexto(history));
    Comentario = new QPlainTextEdit(this);
    Comentario->setObjectName(QStringLiteral("Comentario"));
    l->addWidget(Historia, 2);
    l->addWidget(Comentario, 1);
    auto* row = new QHBoxLayout;
    Anadir = chButton(this, "Anadir", QStringLiteral("AÑADIR"));
    Enviar = chButton(this, "Enviar", QStringLiteral("ENVIAR"));
    row->addStretch(1);
    row->addWidget(Anadir);
    row->addWidget(Enviar);
    l->addLayout(row);
    // The new text is built from m_history each time, not from m_pending, so pressing the button
    // again after correcting the comment replaces the earlier addition and does not repeat it.
    connect(Anadir, &QPushButton::clicked, this, [this] {
        m_pending = AnadirComentario(m_history, Comentario->toPlainText(), nombreUsuarioSistema(), now());
        Historia->setPlainText(FormatearTexto(m_pending));
    });
    // Sends m_pending, so a comment typed but not yet added with the other button does not go with
    // it.
    connect(Enviar, &QPushButton::clicked, this, [this] {
        const CareHomeDirectory& d = careHomeDirectory();
        // A directory without a send function counts as a failed sending. The dialog then stays
        // open with the text in place, ready for another try.
        if (!d.send || !d.send(m_idPaciente, m_idCategoria, m_pending)) {
            MensajeError(Lng(QStringLiteral("ERR_COMENTARIO_NO_ENVIADO"),
                             QStringLiteral("NO SE HA PODIDO ENVIAR EL COMENTARIO")));
            return;
        }
        MensajeAviso(QStringLiteral("Comentario enviado"));
        accept();
    });
}

// Waits until the dialog closes, and returns true only if the comment was sent.
bool ShowDlgPacienteVerificarComentarios(const QString& history, int idPaciente, int idCategoria, QWidget* parent)
{
    TDlgPacienteVerificarComentarios dlg(history, idPaciente, idCategoria, parent);
    return dlg.exec() == QDialog::Accepted;
}

// --- comparison ---------------------------------------------------------------------------------------------------

TDlgPacienteResidenciaComparacion::TDlgPacienteResidenciaComparacion(TDM* dm, int idPaciente, int idCategoria,
                                                                     QWidget* parent)
    : QDialog(parent)
    , m_dm(dm)
    , m_idPaciente(idPaciente)
    , m_idCategoria(idCategoria)
{
    // The comparison is read once, here. Without a data module the table stays empty and VALIDAR
    // does nothing.
    setObjectName(QStringLiteral("DlgPacienteResidenciaComparacion"));
    auto* l = new QVBoxLayout(this);
    DBGridInventario = new QTableWidget(0, 3, this);
    DBGridInventario->setObjectName(QStringLiteral("DBGridInventario"));
    DBGridInventario->setHorizontalHeaderLabels(
        {QStringLiteral("Campo"), QStringLiteral("Local"), QStringLiteral("Residencia")});
    DBGridInventario->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    DBGridInventario->setEditTriggers(QAbstractItemView::NoEditTriggers);
    l->addWidget(DBGridInventario, 1);
    auto* row = new QHBoxLayout;
    Aceptar = chButton(this, "Aceptar", QStringLiteral("VALIDAR"));
    Button1 = chButton(this, "Button1", QStringLiteral("RECHAZAR"));
    row->addStretch(1);
    row->addWidget(Aceptar);
    row->addWidget(Button1);
    l->addLayout(row);
    if (dm) {
        const CareHomeComparison c = ComparacionPaciente(*dm, careHomeDirectory(), idPaciente, idCategoria);
        // Kept for the reject button, which opens the comments dialog with this history.
        m_comentarios = c.comentarios;
        for (const CareHomeField& f : c.campos) {
            const int r = DBGridInventario->rowCount();
            DBGridInventario->insertRow(r);
            // The comparison's fields hold 20 characters: a longer value
            // shows its first 20.
            DBGridInventario->setItem(r, 0, new QTableWidgetItem(f.campo.left(kComparisonChars)));
            DBGridInventario->setItem(r, 1, new QTableWidgetItem(f.antes.left(kComparisonChars)));
            DBGridInventario->setItem(r, 2, new QTableWidgetItem(f.ahora.left(kComparisonChars)));
        }
    }
    // Every column as wide as what it shows, so the dialog opens wide
    // enough to show those 20 characters whole, and tall enough for the
    // five fields.
    QHeaderView* header = DBGridInventario->horizontalHeader();
    // The columns were set to stretch above, and Qt ignores a width asked for in that mode: the
    // mode has to change before the columns can be fitted to their contents.
    header->setSectionResizeMode(QHeaderView::Interactive);
    DBGridInventario->resizeColumnsToContents();
    // Starts with what surrounds the columns, then adds each column. With a frame of 1, a scroll
    // bar of 16, row titles of 20 and columns of 120, 150 and 150, the width is 2 + 16 + 20 + 420
    // = 458 pixels.
    int width = 2 * DBGridInventario->frameWidth() + DBGridInventario->verticalScrollBar()->sizeHint().width()
        + DBGridInventario->verticalHeader()->sizeHint().width();
    for (int c = 0; c < DBGridInventario->columnCount(); ++c)
        width += DBGridInventario->columnWidth(c);
    // Set only after measuring, so that the last column's stretched width does not enter the sum.
    // It takes the extra room when the dialog is made wider.
    header->setStretchLastSection(true);
    DBGridInventario->setMinimumWidth(width);
    DBGridInventario->setMinimumHeight(2 * DBGridInventario->frameWidth() + header->sizeHint().height()
                                       + 5 * DBGridInventario->verticalHeader()->defaultSectionSize());
    connect(Aceptar, &QPushButton::clicked, this, [this] {
        if (!m_dm)
            return;
        // The validation's message is shown in both cases, but only a success closes the dialog;
        // after a refusal the user can still reject with a comment.
        const CareHomeValidation v = ValidarPacienteResidencia(*m_dm, careHomeDirectory(), m_idPaciente, m_idCategoria);
        if (v.ok) {
            QMessageBox::information(this, windowTitle(), v.message);
            accept();
        } else {
            QMessageBox::warning(this, windowTitle(), v.message);
        }
    });
    // Rejecting changes nothing here: it only opens the comments dialog, and the comparison stays
    // open whether or not a comment is sent.
    connect(Button1, &QPushButton::clicked, this,
            [this] { ShowDlgPacienteVerificarComentarios(m_comentarios, m_idPaciente, m_idCategoria, this); });
}

// Returns true only when the patient was validated; closing the dialog in another way gives false.
bool ShowDlgPacienteResidenciaComparacion(TDM* dm, int idPaciente, int idCategoria, QWidget* parent)
{
    TDlgPacienteResidenciaComparacion dlg(dm, idPaciente, idCategoria, parent);
    return dlg.exec() == QDialog::Accepted;
}

// --- review -------------------------------------------------------------------------------------------------------

TFormCategoriaRevisar::TFormCategoriaRevisar(const ScreenContext& context, QWidget* parent)
    : QorvScreen(context, QStringLiteral("FormCategoriaRevisar"),
                 Lng(QStringLiteral("CAPTION_MENU_CAT_VAL"), QStringLiteral("Validacion por Categoria")), 0, parent)
{
    DBGrid1 = new QTableWidget(0, 7, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral("IdPaciente"), QStringLiteral("Nombre"), QStringLiteral("DNI"),
                                        QStringLiteral("Email"), QStringLiteral("Telefono"),
                                        QStringLiteral("FechaNacimiento"), QStringLiteral("SyncOK")});
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Equal shares cut a resident's name while the e-mail and phone sat
    // empty: the name takes what the others leave.
    fitGridColumns(DBGrid1, 1);
    Validar = chButton(this, "Validar", QStringLiteral("VALIDAR"));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(Validar);
    body()->addLayout(row);
    body()->addWidget(DBGrid1, 1);
    // Double click and button share one path. With no row chosen the button passes -1, which
    // abrirComparacion turns away.
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { abrirComparacion(r); });
    connect(Validar, &QPushButton::clicked, this, [this] { abrirComparacion(DBGrid1->currentRow()); });
}

// The list is read at the first showing only; after that abrirComparacion reads it again.
void TFormCategoriaRevisar::showEvent(QShowEvent* event)
{
    QorvScreen::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    CompararPacientes();
}

// Reads the differences again and rebuilds the table. Row i of the table is m_rows[i], which
// abrirComparacion relies on, so the table must not be sorted on its own.
void TFormCategoriaRevisar::CompararPacientes()
{
    TDM* dm = context().dataModule;
    const TCategoria* cat = dm ? dm->categoria() : nullptr;
    // The qorv:: is needed: this method has the same name and would hide the free function.
    // Without a data module or a category the list is empty.
    m_rows = dm && cat ? qorv::CompararPacientes(*dm, careHomeDirectory(), cat->id) : QList<CareHomeReviewRow>();
    DBGrid1->setRowCount(0);
    for (const CareHomeReviewRow& r : m_rows) {
        const int i = DBGrid1->rowCount();
        DBGrid1->insertRow(i);
        // The values follow the order of the column titles set in the constructor. A birth date
        // without a value shows as empty text.
        const QStringList cells{QString::number(r.idPaciente),
                                r.nombre,
                                r.dni,
                                r.email,
                                r.telefono,
                                r.fechaNacimiento.date().toString(QStringLiteral("dd/MM/yyyy")),
                                QString::number(r.syncOK)};
        // The whole row takes the colour of its state: 2 is green, 3 is red and any other value is
        // blue.
        const QColor colour = r.syncOK == 2 ? QColor(Qt::darkGreen)
            : r.syncOK == 3                 ? QColor(Qt::red)
                                            : QColor(Qt::blue);
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setForeground(colour);
            DBGrid1->setItem(i, c, item);
        }
    }
}

// Opens the comparison for one row of the list. The profile is checked first, so a user with
// profile 2 gets the refusal message whichever row was chosen.
void TFormCategoriaRevisar::abrirComparacion(int row)
{
    if (!requireProfile(context().profile != 2,
                        Lng(QStringLiteral("ERR_NO_AUTORIZADO"),
                            QStringLiteral("USUARIO NO AUTORIZADO PARA REALIZAR ESTA OPERACION"))))
        return;
    // Leaves without a message when no valid row is given or the inventory is not managed.
    // Preferences not loaded do not prevent it.
    if (row < 0 || row >= m_rows.size() || (Preferences && !Preferences->iGestionarInventario))
        return;
    TDM* dm = context().dataModule;
    const TCategoria* cat = dm ? dm->categoria() : nullptr;
    if (!cat)
        return;
    ShowDlgPacienteResidenciaComparacion(dm, m_rows[row].idPaciente, cat->id, this);
    // Read again however the dialog was closed. This replaces m_rows, so the row number received
    // is not valid after this call.
    CompararPacientes();
}

// The shared dialog behaviour decides when the window is really shown and gets the base class's
// method to do it. Calling setVisible without QDialog:: in the lambda would come back to this
// override without end.
void TDlgPacienteVerificarComentarios::setVisible(bool visible)
{
    formbehaviour::setDialogVisible(this, visible, [this](bool v) { QDialog::setVisible(v); });
}

// Same arrangement as in the comments dialog: the lambda must name the base class's method.
void TDlgPacienteResidenciaComparacion::setVisible(bool visible)
{
    formbehaviour::setDialogVisible(this, visible, [this](bool v) { QDialog::setVisible(v); });
}

} // namespace qorv

#include "moc_CareHomeReviewUi.cpp"
