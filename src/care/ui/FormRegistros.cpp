/*
 * Keeps the quality registers: a window lists the registers of one work procedure between two
 * dates, one dialog creates, edits and signs a register, and another maintains the procedures with
 * their documents. Data passes through a QualityRegisterStore built afresh for each operation, and
 * the window reads its list again after a dialog closes. A signature covers the text made of
 * procedure, date and responsible, so that text is rebuilt from the current values each time a
 * signature is made, shown, accepted or printed. File choice, signing, dialog running and report
 * output go through replaceable function members.
 */
#include "care/ui/FormRegistros.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/OpenDocument.h"

#include "app/ui/ListingParts.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "care/Signatures.h"
#include "care/ui/ListingUi.h"
#include "care/ui/SignatureDialogs.h"
#include "data/DataModule.h"
#include "data/Records.h"
#include "labels/LabelSettings.h"
#include "labels/PrintedReports.h"
#include "settings/Preferences.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qorv {

namespace {

// With no data module this gives a default QSqlDatabase, which is not a valid connection; the
// window's listing, printing and document methods therefore test DM before they build a store.
QSqlDatabase registersDb()
{
    return DM ? DM->mainDb() : QSqlDatabase();
}

} // namespace

// --- Register dialog -----------------------------------------------------------

TDlgRegistros::TDlgRegistros(const QualityRegister& r, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_register(r)
    , m_read(r.numero != 0 ? std::optional<QualityRegister>(r) : std::nullopt)
{
    // A register whose numero is 0 counts as new and leaves m_read empty. One with a number keeps
    // an untouched copy there, which AceptarClick compares with the fields and hands to the store,
    // while m_register takes a new signature.
    setObjectName(QStringLiteral("DlgRegistros"));
    setWindowTitle(QStringLiteral("Registro"));
    auto* form = new QFormLayout;
    edtResponsable = namedWidget<QLineEdit>(this, "edtResponsable", r.responsable);
    // The person responsible named whole (a name's 50 characters), read from
    // the first letter.
    edtResponsable->setMinimumWidth(
        std::max(240, edtResponsable->fontMetrics().horizontalAdvance(r.responsable.left(50)) + 16));
    edtResponsable->setCursorPosition(0);
    // The date is edited as plain text, so FirmaClick and AceptarClick each parse it again and
    // refuse to go on when it is not a date.
    edtFecha = namedWidget<QLineEdit>(this, "edtFecha", registerDateText(r.fecha));
    form->addRow(namedWidget<QLabel>(this, "LResponsable", QStringLiteral("RESPONSABLE")), edtResponsable);
    form->addRow(namedWidget<QLabel>(this, "LFecha", QStringLiteral("FECHA Y HORA")), edtFecha);
    btnFirma = namedWidget<QPushButton>(this, "btnFirma", QStringLiteral("FIRMA"));
    // Only the button depends on the preference. The picture label stays in the form, so a
    // signature already held is drawn even where signing is switched off.
    btnFirma->setVisible(Preferences && Preferences->Firma_Registro != 0);
    imgFirma = namedWidget<QLabel>(this, "imgFirma");
    imgFirma->setMinimumSize(160, 60);
    form->addRow(btnFirma, imgFirma);
    btnAceptar = formButton("btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = formButton("btnCancelar", QStringLiteral("CANCELAR"));
    layOutForm(form, {btnAceptar, btnCancelar});
    // The stored signature is checked against the text rebuilt from the register as it was read,
    // and the picture is drawn from the result of that check.
    if (!r.firma.isEmpty())
        imgFirma->setPixmap(QPixmap::fromImage(signatureDrawing(
            checkSignature(registerRecordText(r.procedimiento, r.fecha, r.responsable), r.firma), QSize(160, 60))));
    // FirmaClick reaches Firmar through this member, so another callable can take its place; with
    // none set, signing yields an empty signature.
    firmar = [this](const QString& firma, const QString& firmante, const QString& registro) {
        return Firmar(firma, Lng(QStringLiteral("CAPTION_FIRMA_REG"), QStringLiteral("Firma Registro")), firmante,
                      registro, false, false, this);
    };
    connect(btnFirma, &QPushButton::clicked, this, &TDlgRegistros::FirmaClick);
    connect(btnAceptar, &QPushButton::clicked, this, &TDlgRegistros::AceptarClick);
    connect(btnCancelar, &QPushButton::clicked, this, &TDlgRegistros::reject);
    formCreated();
}

// Signs what the fields say now, not what the register said when the dialog opened. The result
// stays in m_register until AceptarClick saves it, so cancelling the dialog writes nothing.
void TDlgRegistros::FirmaClick()
{
    const QDateTime fecha = registerDateOf(edtFecha->text());
    if (!fecha.isValid()) {
        MensajeError(Lng(QStringLiteral("ERR_FECHA_INVALIDA"), QStringLiteral("INTRODUCIR FECHA VALIDA")));
        edtFecha->setFocus();
        return;
    }
    // The signature binds what it signs: procedure, date and responsible.
    const QString registro = registerRecordText(m_register.procedimiento, fecha, edtResponsable->text());
    // The signature held so far is passed in, and whatever comes back replaces it. An empty answer
    // therefore leaves the register unsigned in memory and clears the picture.
    const QString firma = firmar ? firmar(m_register.firma, edtResponsable->text(), registro) : QString();
    m_register.firma = firma;
    imgFirma->setPixmap(firma.isEmpty()
                            ? QPixmap()
                            : QPixmap::fromImage(signatureDrawing(checkSignature(registro, firma), QSize(160, 60))));
}

// Checks run in order: date, signature, the register's own rules, then the save. True comes back
// only once the register is saved. Each failure returns false and leaves the dialog open for
// correction, except a refused row edit, which closes it.
bool TDlgRegistros::AceptarClick()
{
    const QDateTime fecha = registerDateOf(edtFecha->text());
    if (!fecha.isValid()) {
        MensajeError(Lng(QStringLiteral("ERR_FECHA_INVALIDA"), QStringLiteral("INTRODUCIR FECHA VALIDA")));
        edtFecha->setFocus();
        return false;
    }
    // Built from the fields as they stand, exactly as FirmaClick builds it. If the responsible was
    // signed as "A" and then edited to "B", this text is no longer the one signed, and the check
    // below is made against the new one.
    const QString registro = registerRecordText(m_register.procedimiento, fecha, edtResponsable->text());
    const SignatureCheck firma = m_register.firma.isEmpty() ? SignatureCheck()
                                                            : checkSignature(registro, m_register.firma);
    // With the key unreadable the signature cannot be checked: the register
    // as it was read passes (its signature is shown as not checked), a
    // changed one is changed after the signature all the same.
    const bool changedSinceRead = !m_read || m_read->firma != m_register.firma
        || registerRecordText(m_read->procedimiento, m_read->fecha, m_read->responsable) != registro;
    // Example with an unreadable key: a register read with responsible "A" and accepted untouched
    // gives changedSinceRead false and passes; edited to "B" the texts differ and it is refused. A
    // new register has no m_read, so it counts as changed and is refused too if it carries a
    // signature whose key cannot be read.
    if (firma.manipulada || (firma.claveIlegible && changedSinceRead)) {
        // Signed, then changed: the signature no longer covers the register.
        MensajeError(Lng(QStringLiteral("CAPTION_FIRMA_MANIPULADA"),
                         QStringLiteral("La información del registro ha sido MANIPULADA despues de la firma.")));
        return false;
    }
    // The edits go into a copy, and m_register takes them only after the save succeeds. A failed
    // attempt thus leaves m_register as it was, and the next try starts again from the fields.
    QualityRegister r = m_register;
    r.fecha = fecha;
    r.responsable = edtResponsable->text();
    // The refusal comes as a text to show; an empty text means the register may be saved.
    if (const QString refusal = registerRefusal(r); !refusal.isEmpty()) {
        MensajeError(refusal);
        edtResponsable->setFocus();
        return false;
    }
    try {
        // m_read goes along as the state the edit started from, empty for a new register. The
        // number returned is kept in the copy, so m_register ends up carrying the number it was
        // saved under.
        r.numero = QualityRegisterStore(registersDb()).save(r, m_read);
    } catch (const DatabaseError& e) {
        MensajeError(e.text());
        return false;
    } catch (const RowEditRefused& e) {
        // Nothing written: the list behind shows the register as it stands.
        MensajeAviso(e.message());
        // m_read is not read again inside the dialog, so staying open would only repeat the
        // attempt from the same old values. The caller lists again after the dialog closes, and
        // false is still returned.
        reject();
        return false;
    }
    m_register = r;
    accept();
    return true;
}

// --- Work procedures dialog ---------------------------------------------------

TDlgPnt::TDlgPnt(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgPnt"));
    setWindowTitle(QStringLiteral("Procedimientos de trabajo"));
    auto* root = new QVBoxLayout;
    lstPnt = namedWidget<QListWidget>(this, "lstPnt");
    root->addWidget(namedWidget<QLabel>(this, "LLista", QStringLiteral("Procedimiento de trabajo")));
    root->addWidget(lstPnt, 1);
    auto* form = new QFormLayout;
    edtPnt = namedWidget<QLineEdit>(this, "edtPnt");
    edtDocumento = namedWidget<QLineEdit>(this, "edtDocumento");
    btnBuscar = namedWidget<QPushButton>(this, "btnBuscar", QStringLiteral("..."));
    auto* doc = new QHBoxLayout;
    doc->addWidget(edtDocumento, 1);
    doc->addWidget(btnBuscar);
    form->addRow(namedWidget<QLabel>(this, "LPnt", QStringLiteral("Procedimiento de trabajo")), edtPnt);
    form->addRow(namedWidget<QLabel>(this, "LDocumento", QStringLiteral("Documento")), doc);
    root->addLayout(form);
    btnAnadir = formButton("btnAnadir", QStringLiteral("Añadir"));
    btnModificar = formButton("btnModificar", QStringLiteral("Modificar"));
    btnEliminar = formButton("btnEliminar", QStringLiteral("Eliminar"));
    btnSalir = formButton("btnSalir", QStringLiteral("Salir"));
    layOutForm(root, {btnAnadir, btnModificar, btnEliminar, btnSalir});
    resize(520, 420);
    // Choosing a row loads its id and texts into m_id and the two fields; ModificarClick and
    // EliminarClick then act on m_id. Row -1 means no current row, and the fields are left alone.
    // The two data roles read here are those reload() writes.
    connect(lstPnt, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0)
            return;
        QListWidgetItem* item = lstPnt->item(row);
        m_id = item->data(Qt::UserRole).toInt();
        edtPnt->setText(item->text());
        edtDocumento->setText(item->data(Qt::UserRole + 1).toString());
    });
    // The default chooser starts in the current directory and offers every file; BuscarClick calls
    // whatever callable is set here.
    chooseDocument = [this] { return askOpenFileName(this, QString(), QDir::currentPath(), QStringLiteral("*.*")); };
    connect(btnBuscar, &QPushButton::clicked, this, &TDlgPnt::BuscarClick);
    // Needed for the double click on the document field, which eventFilter turns into a file
    // choice.
    edtDocumento->installEventFilter(this);
    setProperty("helpContext", 43);
    connect(btnAnadir, &QPushButton::clicked, this, &TDlgPnt::AnadirClick);
    connect(btnModificar, &QPushButton::clicked, this, &TDlgPnt::ModificarClick);
    connect(btnEliminar, &QPushButton::clicked, this, &TDlgPnt::EliminarClick);
    connect(btnSalir, &QPushButton::clicked, this, &TDlgPnt::accept);
    reload();
    formCreated();
}

// A cancelled choice gives an empty name and changes nothing, and so does a path that is not an
// existing file, such as a folder. The accepted path is shown with the platform's own separators.
void TDlgPnt::BuscarClick()
{
    const QString f = chooseDocument ? chooseDocument() : QString();
    if (!f.isEmpty() && QFileInfo(f).isFile())
        edtDocumento->setText(QDir::toNativeSeparators(f));
}

// Returning true consumes the double click, so the line edit does not also select the word under
// the mouse.
bool TDlgPnt::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtDocumento && event->type() == QEvent::MouseButtonDblClick) {
        BuscarClick();
        return true;
    }
    return TQorvDlgForm::eventFilter(watched, event);
}

void TDlgPnt::reload()
{
    // The list's signals are held back while its rows are replaced, so the row handler cannot load
    // fields or set m_id from a list still being filled.
    const QSignalBlocker b(lstPnt);
    lstPnt->clear();
    for (const WorkProcedure& p : QualityRegisterStore(registersDb()).procedures()) {
        auto* item = new QListWidgetItem(p.descripcion, lstPnt);
        item->setData(Qt::UserRole, p.id);
        item->setData(Qt::UserRole + 1, p.documento);
    }
    // After a reload no procedure is chosen: with m_id at -1 modifying and deleting do nothing
    // until a row is picked again, so an id from the former list cannot be used.
    m_id = -1;
    edtPnt->clear();
    edtDocumento->clear();
}

void TDlgPnt::AnadirClick()
{
    // A description of spaces alone counts as empty and the click does nothing. Trimming serves
    // this test only; the store receives the text as typed.
    if (edtPnt->text().trimmed().isEmpty())
        return;
    QString error;
    // A write the database refuses is said here, and the dialog stays usable.
    try {
        // A refusal comes back as text and a database failure as an exception; both end up in the
        // same variable, so one block below handles them.
        error = QualityRegisterStore(registersDb()).addProcedure(edtPnt->text(), edtDocumento->text());
    } catch (const DatabaseError& e) {
        error = e.text();
    }
    if (!error.isEmpty()) {
        // When the document field names an existing file, the description gets the focus;
        // otherwise the document does. The list is not reloaded, which would empty both fields and
        // lose what was typed.
        MensajeError(error);
        (QFileInfo(edtDocumento->text()).isFile() ? edtPnt : edtDocumento)->setFocus();
        return;
    }
    reload();
}

void TDlgPnt::ModificarClick()
{
    if (m_id < 0 || edtPnt->text().trimmed().isEmpty())
        return;
    // The item still holds the texts as the list loaded them, while the fields hold the edited
    // ones. With "Limpieza" in the list and "Limpieza semanal" typed, the store gets the second as
    // the new description and the first as the one shown, and can report through the flag that the
    // procedure was changed elsewhere.
    const QListWidgetItem* shown = lstPnt->currentItem();
    bool elsewhere = false;
    QString error;
    try {
        error = QualityRegisterStore(registersDb())
                    .modifyProcedure(m_id, edtPnt->text(), edtDocumento->text(), shown ? shown->text() : QString(),
                                     shown ? shown->data(Qt::UserRole + 1).toString() : QString(), &elsewhere);
    } catch (const DatabaseError& e) {
        error = e.text();
    }
    // After any other refusal the list is left as it is, so the typed texts and m_id survive for
    // another try.
    if (!error.isEmpty()) {
        MensajeError(error);
        // Changed elsewhere: the list shows the procedures as they are now.
        if (elsewhere)
            reload();
        return;
    }
    reload();
}

void TDlgPnt::EliminarClick()
{
    if (m_id < 0)
        return;
    if (Confirmar(Lng(QStringLiteral("QST_ELIMINAR_TABMAESTRA"),
                      QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR ELEMENTO DE LA LISTA?")))
        != 1)
        return;
    // Deletion goes by m_id, the id loaded with the chosen row, whatever has since been typed in
    // the fields. A refusal is shown and the choice stays in place.
    const QString error = QualityRegisterStore(registersDb()).removeProcedure(m_id);
    if (!error.isEmpty()) {
        MensajeError(error);
        return;
    }
    reload();
}

// --- Registers window -------------------------------------------------------------

TFormRegistros::TFormRegistros(ScreenOpeners* screens, QWidget* parent)
    : TQorvForm(parent)
    , m_screens(screens)
{
    setObjectName(QStringLiteral("FormRegistros"));
    setWindowTitle(QStringLiteral("RELACION DE REGISTROS EFECTUADOS"));
    auto* root = listingRoot(this);
    MainMenu1 = listingMenuBar(this);
    QMenu* archivo = namedMenu(MainMenu1, "Archivo1", QStringLiteral("Archivo"));
    addNamedActions(
        archivo, {{&Procedimientos1, "Procedimientos1", "Procedimientos de trabajo"}, {&Cerrar1, "Cerrar1", "Cerrar"}});
    QMenu* registro = namedMenu(MainMenu1, "Registro1", QStringLiteral("Registro"));
    addNamedActions(registro,
                    {{&Nuevo1, "Nuevo1", "Nuevo"}, {&Editar1, "Editar1", "Editar"}, {&Borrar1, "Borrar1", "Borrar"}});
    QMenu* imprimir = namedMenu(MainMenu1, "Imprimir2", QStringLiteral("Imprimir"));
    Imprimir1 = namedAction(imprimir, "Imprimir1", QStringLiteral("Registros seleccionados"));
    // The context menu holds the same action objects as the menu bar, so one connection for each
    // action serves both menus.
    PopupMenu1 = namedWidget<QMenu>(this, "PopupMenu1");
    PopupMenu1->addAction(Nuevo1);
    PopupMenu1->addAction(Editar1);
    PopupMenu1->addAction(Borrar1);
    PopupMenu1->addAction(Imprimir1);

    auto* title = listingTitle(this);
    btnNuevo = namedWidget<QToolButton>(this, "btnNuevo");
    btnNuevo->setText(QStringLiteral("+ ") + Lng(QStringLiteral("STR_NUEVO"), QStringLiteral("NUEVO")));
    btnAyuda = listingHelpButton(this, 18);
    btnSalir = listingExitButton(this);
    root->addLayout(listingTitleBar(MainMenu1, title, {btnNuevo, btnAyuda, btnSalir}));

    auto* filters = new QHBoxLayout;
    CBProcedimiento = namedWidget<QComboBox>(this, "CBProcedimiento");
    FechaInicio = namedWidget<QDateEdit>(this, "FechaInicio");
    FechaFin = namedWidget<QDateEdit>(this, "FechaFin");
    for (QDateEdit* d : {FechaInicio, FechaFin}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    addCaptionedField(this, filters, "LProcedimiento", QStringLiteral("CATEGORIA"), CBProcedimiento, 3);
    addCaptionedField(this, filters, "LFechaInicio", QStringLiteral("FECHA INICIO"), FechaInicio, 1);
    addCaptionedField(this, filters, "LFechaFin", QStringLiteral("FECHA FIN"), FechaFin, 1);
    btnFiltrar = namedWidget<QPushButton>(this, "btnFiltrar", QStringLiteral("FILTRAR"));
    btnVerDocumento = namedWidget<QPushButton>(this, "btnVerDocumento", QStringLiteral("VER DUCUMENTO"));
    btnImprimir = namedWidget<QPushButton>(this, "btnImprimir", QStringLiteral("IMPRIMIR"));
    for (QPushButton* b : {btnFiltrar, btnVerDocumento, btnImprimir})
        filters->addWidget(b, 0, Qt::AlignBottom);
    root->addLayout(filters);

    DBGRegistros = namedWidget<QTableWidget>(this, "DBGRegistros");
    DBGRegistros->setColumnCount(2);
    DBGRegistros->setHorizontalHeaderLabels({QStringLiteral("FECHA"), QStringLiteral("RESPONSABLE")});
    DBGRegistros->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGRegistros->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGRegistros->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGRegistros->verticalHeader()->setVisible(false);
    DBGRegistros->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    DBGRegistros->setContextMenuPolicy(Qt::CustomContextMenu);
    root->addWidget(DBGRegistros, 1);

    // The activated signal comes only from a choice by the user, not from setCurrentIndex() or
    // clear(). Refilling the box in fillProcedures therefore lists nothing, and its callers must
    // see to the listing themselves.
    connect(CBProcedimiento, &QComboBox::activated, this, &TFormRegistros::Listar);
    connect(btnFiltrar, &QPushButton::clicked, this, &TFormRegistros::Listar);
    connect(Nuevo1, &QAction::triggered, this, &TFormRegistros::Nuevo);
    connect(btnNuevo, &QToolButton::clicked, this, &TFormRegistros::Nuevo);
    connect(Editar1, &QAction::triggered, this, &TFormRegistros::Editar);
    connect(DBGRegistros, &QTableWidget::cellDoubleClicked, this, &TFormRegistros::Editar);
    connect(Borrar1, &QAction::triggered, this, &TFormRegistros::Borrar);
    connect(Imprimir1, &QAction::triggered, this, &TFormRegistros::Imprimir);
    connect(btnImprimir, &QPushButton::clicked, this, &TFormRegistros::Imprimir);
    connect(btnVerDocumento, &QPushButton::clicked, this, &TFormRegistros::VerDocumento);
    connect(Procedimientos1, &QAction::triggered, this, &TFormRegistros::Procedimientos);
    connect(Cerrar1, &QAction::triggered, this, &TFormRegistros::leave);
    connect(btnSalir, &QToolButton::clicked, this, &TFormRegistros::leave);
    // This signal is emitted only under the CustomContextMenu policy set above. For a scrolling
    // view the point is in viewport coordinates, so it is mapped from the viewport; mapping from
    // the table would shift the menu by the header's height.
    connect(DBGRegistros, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(DBGRegistros->viewport()->mapToGlobal(p)); });
    reportOutput = [this](const labels::Document& doc) { showCareReport(doc, this); };
    // By default this blocks until the dialog closes. Nuevo and Editar rely on that, since they
    // own the dialog on the stack and list again straight afterwards.
    runRegisterDialog = [](TDlgRegistros& dlg) { dlg.exec(); };

    // Done before fillProcedures, so that a procedure stored here is already in the box. A
    // database error is shown and the window still opens.
    if (DM) {
        try {
            QualityRegisterStore(registersDb())
                .ensureCleaningProcedure(Lng(QStringLiteral("CAPTION_PNT_LIMPIEZA"), QStringLiteral("PNT de Limpieza")),
                                         Preferences ? Preferences->PNT_Limpieza : QString());
        } catch (const DatabaseError& e) {
            MensajeError(e.text());
        }
    }
    // Asks for the procedure with id 0; when the box has none, it opens with nothing selected.
    fillProcedures(0);
    formCreated();
}

// Refills the box with each procedure's id as item data and selects the given id. An id not found
// gives index -1, which also undoes Qt's automatic selection of the first item added;
// currentProcedure() then answers -1.
void TFormRegistros::fillProcedures(int select)
{
    CBProcedimiento->clear();
    if (DM)
        for (const WorkProcedure& p : QualityRegisterStore(registersDb()).procedures())
            CBProcedimiento->addItem(p.descripcion, p.id);
    CBProcedimiento->setCurrentIndex(CBProcedimiento->findData(select));
}

void TFormRegistros::showEvent(QShowEvent* event)
{
    TQorvForm::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; the user's dates survive those. Any other showing resets the period to the whole
    // current month: on 15 February 2024 it becomes 01/02/2024 to 29/02/2024.
    if (event->spontaneous())
        return;
    const QDate today = QDate::currentDate();
    FechaInicio->setDate(QDate(today.year(), today.month(), 1));
    FechaFin->setDate(QDate(today.year(), today.month(), today.daysInMonth()));
    Listar();
}

// Answers -1 when nothing is selected. Callers treat any negative value as no procedure, while 0
// is a valid id.
int TFormRegistros::currentProcedure() const
{
    return CBProcedimiento->currentIndex() < 0 ? -1 : CBProcedimiento->currentData().toInt();
}

void TFormRegistros::Listar()
{
    if (currentProcedure() < 0 || !DM)
        return;
    // Row i of the table is m_rows[i]. Editar and Borrar find their register by that index, so the
    // vector and the table must be refilled together and the table must not be sorted on its own.
    m_rows = QualityRegisterStore(registersDb()).registers(currentProcedure(), FechaInicio->date(), FechaFin->date());
    DBGRegistros->setRowCount(int(m_rows.size()));
    for (int i = 0; i < int(m_rows.size()); ++i) {
        // The table takes ownership of each new item and deletes the one it replaces, so relisting
        // over existing rows does not leak.
        DBGRegistros->setItem(i, 0, new QTableWidgetItem(registerDateText(m_rows[std::size_t(i)].fecha)));
        DBGRegistros->setItem(i, 1, new QTableWidgetItem(m_rows[std::size_t(i)].responsable));
    }
}

void TFormRegistros::Nuevo()
{
    if (currentProcedure() < 0)
        return;
    // A new register takes the procedure selected in the window, the current user's name in
    // capitals and the present moment; the dialog lets the user change the last two. With no user
    // the name starts empty.
    QualityRegister r;
    r.procedimiento = currentProcedure();
    r.responsable = DM && DM->Usuario() ? DM->Usuario()->Nombre.toUpper() : QString();
    r.fecha = QDateTime::currentDateTime();
    // A new register's dialog is titled as every register's ("Registro").
    TDlgRegistros dlg(r, this);
    runRegisterDialog(dlg);
    // Runs however the dialog was closed, as a save may have been refused because the stored data
    // had changed.
    Listar();
}

void TFormRegistros::Editar()
{
    const int row = DBGRegistros->currentRow();
    if (row < 0 || row >= int(m_rows.size()))
        return;
    // Taken before the dialog because Listar replaces m_rows. The row index would not do: an
    // edited date can move the register to another row, or outside the period, in which case the
    // loop below selects nothing.
    const int numero = m_rows[std::size_t(row)].numero;
    TDlgRegistros dlg(m_rows[std::size_t(row)], this);
    runRegisterDialog(dlg);
    Listar();
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (m_rows[std::size_t(i)].numero == numero)
            DBGRegistros->selectRow(i);
}

void TFormRegistros::Borrar()
{
    const int row = DBGRegistros->currentRow();
    if (row < 0 || row >= int(m_rows.size()))
        return;
    // A register is evidence of work done: it goes only when confirmed.
    if (Confirmar(Lng(QStringLiteral("QST_OSA_ELIMINAR_REGISTRO"),
                      QStringLiteral("¿Estas seguro de querer borrar el registro seleccionado?")))
        != 1)
        return;
    try {
        QualityRegisterStore(registersDb()).remove(m_rows[std::size_t(row)].numero);
    } catch (const DatabaseError& e) {
        MensajeError(e.text());
    }
    // Also runs after a database error, so the list shows what is stored and not what was
    // attempted.
    Listar();
}

void TFormRegistros::Imprimir()
{
    // The registers are read again with the controls as they stand, not taken from m_rows. If the
    // dates were changed without pressing FILTRAR, the sheet follows the new dates while the table
    // still shows the old ones.
    const int pnt = currentProcedure();
    if (pnt < 0 || !DM)
        return;
    std::vector<labels::RegistroImpreso> filas;
    for (const QualityRegister& r :
         QualityRegisterStore(registersDb()).registers(pnt, FechaInicio->date(), FechaFin->date())) {
        // Each signature is checked again for the sheet, against the text of the register just
        // read.
        const SignatureCheck check = checkSignature(registerRecordText(r.procedimiento, r.fecha, r.responsable),
                                                    r.firma);
        labels::RegistroImpreso fila;
        fila.fecha = r.fecha;
        fila.responsable = r.responsable;
        fila.firma.present = check.present;
        fila.firma.manipulated = check.manipulada;
        // A key that cannot be read is said in words on the sheet, not drawn
        // into a picture the sheet shrinks to an unreadable size.
        if (check.present && !check.manipulada && check.claveIlegible)
            fila.firma.note = unreadableKeyText();
        else
            fila.firma.image = signatureDrawing(check, QSize(400, 120));
        fila.firma.signer = check.firmante;
        filas.push_back(std::move(fila));
    }
    if (reportOutput)
        reportOutput(labels::ImprimirRegistros(filas, FechaInicio->date().toString(QStringLiteral("dd/MM/yyyy")),
                                               FechaFin->date().toString(QStringLiteral("dd/MM/yyyy")),
                                               CBProcedimiento->currentText(),
                                               labels::LabelSettings::fromPreferences()));
}

void TFormRegistros::VerDocumento()
{
    if (currentProcedure() < 0 || !DM)
        return;
    // Read afresh by id, since the box holds only descriptions and ids. If the procedure no longer
    // exists, nothing happens.
    const std::optional<WorkProcedure> p = QualityRegisterStore(registersDb()).procedure(currentProcedure());
    if (!p)
        return;
    // Only a path that isCareDocument accepts is opened; otherwise the notice shows the stored
    // path above the message, so the user sees which document was meant.
    if (isCareDocument(p->documento))
        AbrirDocumento(p->documento);
    else
        MensajeAviso(p->documento + u'\n'
                     + Lng(QStringLiteral("CAPTION_PNT_DOC_NO_DEF"), QStringLiteral("DOCUMENTO NO ENCONTRADO")));
}

void TFormRegistros::Procedimientos()
{
    // The id is kept, not the position, because the box is rebuilt and its order may change. If
    // that procedure was deleted in the dialog, the box ends with nothing selected. The dialog's
    // result is ignored, as each of its buttons writes at once.
    const int keep = currentProcedure();
    TDlgPnt dlg(this);
    dlg.exec();
    fillProcedures(keep);
    Listar();
}

void TFormRegistros::leave()
{
    // Back to the screen it was opened from (the patient list), else to the
    // start screen.
    leaveToOpener(this, m_screens);
}

QWidget* ShowRegistros(ScreenOpeners* screens, QWidget* mainWindow)
{
    // The lambda copies the pointer and the form keeps it for leave(), so the openers must outlive
    // the window.
    return ShowEmbeddedForm(
        std::type_index(typeid(TFormRegistros)), [screens] { return new TFormRegistros(screens); }, mainWindow, 0);
}

} // namespace qorv

#include "moc_FormRegistros.cpp"
