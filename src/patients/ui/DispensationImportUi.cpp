/*
 * Runs an import of dispensations in the background and gives the user the dialogs that settle
 * what it brought. ImportarDispensacionesPantalla starts it, shows the messages in order and, when
 * lines still need a decision, opens TDlgMedInterfaceDet, which VerInterfacesPaciente also reaches
 * through a patient's list of imports. That dialog keeps no lines of its own: ImportReconciliation
 * loads and changes them, and refill() reads its finished and pending lists again. A row number
 * chosen in a grid is therefore good only until the next refill. TDlgListaMedicamentos stands
 * apart: its caller fills its tables, then calls refill() before showing it.
 */
#include "patients/ui/DispensationImportUi.h"

#include "app/ui/FormCaptions.h"
#include "app/ui/GridColumns.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScreenNames.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "base/net/BackgroundCall.h"
#include "data/DataModule.h"
#include "data/PatientRemoved.h"
#include "data/Records.h"
#include "patients/DispensationImport.h"
#include "patients/ImportMovementsReport.h"
#include "patients/ui/DlgMediTGHomogeneo.h"
#include "patients/ui/FormPacienteTratamiento.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace qorv {

namespace {

// The key is plain Latin-1, but the default text holds Spanish letters and signs and has to be
// read as UTF-8, or "¿QUIERES REUTILIZAR" would come out garbled.
QString importText(const char* key, const char* def)
{
    return Lng(QLatin1String(key), QString::fromUtf8(def));
}

// The short columns take what they show and `nameColumn` the rest: a code,
// a date or a count is never shown cut.
QTableWidget* importGrid(QWidget* parent, const char* name, const QStringList& titles, int nameColumn)
{
    auto* g = namedWidget<QTableWidget>(parent, name);
    // Set before the labels, because QTableWidget drops labels beyond its column count. The titles
    // fix the number of columns, so the texts given to setGridRow must follow them in number and
    // order.
    g->setColumnCount(int(titles.size()));
    g->setHorizontalHeaderLabels(titles);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setVisible(false);
    fitGridColumns(g, nameColumn);
    return g;
}

// Fills the cells of a row that must already exist, so callers set the row count first. The grid
// owns each new item and deletes the one it replaces, which lets a refill write over old rows. An
// invalid colour, the default, leaves the text in the grid's own colour.
void setGridRow(QTableWidget* g, int row, const QStringList& texts, const QColor& colour = QColor())
{
    for (int c = 0; c < texts.size(); ++c) {
        auto* it = new QTableWidgetItem(texts[c]);
        if (colour.isValid())
            it->setForeground(colour);
        g->setItem(row, c, it);
    }
}

QLineEdit* importBox(QWidget* parent, const char* name)
{
    auto* e = namedWidget<QLineEdit>(parent, name);
    e->setReadOnly(true);
    showTextFromStart(e);
    return e;
}

// Has the user complete a medicine's data and answers whether the screen was accepted. A false
// answer tells the caller to give up what it was doing with that medicine.
bool completarMedicamentoImport(int idMedicamento)
{
    MensajeAviso(
        importText("WRN_MEDICAMENTO_PENDIENTE_COMPLETAR", "TIENE PENDIENTE DE COMPLETAR LOS DATOS DEL MEDICAMENTO"));
    // The screen gets the address of this local map and the answer is read straight after the
    // call, so it has to be written before openScreenWith returns. A map left empty reads as not
    // accepted, because toBool() on a missing value is false.
    QVariantMap result;
    openScreenWith(
        screenname::MedicamentoEditar,
        {{QStringLiteral("idMedicamento"), idMedicamento}, {QStringLiteral("result"), QVariant::fromValue(&result)}});
    if (!result.value(QStringLiteral("accepted")).toBool())
        return false;
    MensajeAviso(importText("WRN_MEDICAMENTOS_COMPLETOS", "LOS DATOS DEL MEDICAMENTO ESTAN COMPLETOS"));
    return true;
}

} // namespace

// ---- TDlgMedInterfaceDet

TDlgMedInterfaceDet::TDlgMedInterfaceDet(int idInterface, int idPaciente, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_ctrl(patientsDm(), idInterface, idPaciente)
{
    setObjectName(QStringLiteral("DlgMedInterfaceDet"));
    setWindowTitle(QStringLiteral("Interface Inventario"));
    // Set before load(), so the controller has it from its first work on. It lets the logic ask
    // for a medicine's data without knowing the screen that does it.
    m_ctrl.completar = completarMedicamentoImport;
    auto* root = new QVBoxLayout(this);
    root->addWidget(namedWidget<QLabel>(this, "LMedFalta", QStringLiteral("MEDICAMENTOS  TRATADOS")));
    // Column 3 is the medicine's description and takes the spare width. In both grids refill()
    // writes patient reference, name, code, description and units, in that order.
    GMedFalta = importGrid(this, "GMedFalta", ImportReconciliation::columnTitles(), 3);
    root->addWidget(GMedFalta);
    root->addWidget(namedWidget<QLabel>(this, "LNoTra", QStringLiteral("MEDICAMENTOS  NO TRATADOS")));
    DBGNoTra = importGrid(this, "DBGNoTra", ImportReconciliation::columnTitles(), 3);
    root->addWidget(DBGNoTra);

    auto* form = new QFormLayout;
    IdMedicamentoInt = importBox(this, "IdMedicamentoInt");
    DescMedicamentoInt = importBox(this, "DescMedicamentoInt");
    IdMedicamentoTra = importBox(this, "IdMedicamentoTra");
    DescMedicamentoTra = importBox(this, "DescMedicamentoTra");
    RefPaciente = importBox(this, "RefPaciente");
    Nombre = importBox(this, "Nombre");
    // A short code or reference beside its long text: stretch 1 to 4, so of 500 pixels the first
    // box gets about 100 and the second about 400.
    const auto pair = [this](QLineEdit* a, QLineEdit* b) {
        auto* h = new QHBoxLayout;
        h->addWidget(a, 1);
        h->addWidget(b, 4);
        return h;
    };
    form->addRow(rowCaption(this, IdMedicamentoInt, QStringLiteral("VENTA")),
                 pair(IdMedicamentoInt, DescMedicamentoInt));
    form->addRow(rowCaption(this, IdMedicamentoTra, QStringLiteral("TRATAMIENTO")),
                 pair(IdMedicamentoTra, DescMedicamentoTra));
    form->addRow(rowCaption(this, RefPaciente, QStringLiteral("PACIENTE")), pair(RefPaciente, Nombre));
    LAccion = namedWidget<QListWidget>(this, "LAccion");
    // Ejecutar casts the row number straight to ReconcileAction, so the captions must stay in the
    // order of that enum's values. They are added before the height is worked out, since
    // sizeHintForRow(0) needs a row: with four rows 18 high and a frame of 1 it comes to 18 * 4 +
    // 2 + 4 = 78.
    LAccion->addItems(accionCaptions());
    // Every action in sight: none of the four hides below a scroll.
    LAccion->setFixedHeight(LAccion->sizeHintForRow(0) * LAccion->count() + 2 * LAccion->frameWidth() + 4);
    LAccion->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    form->addRow(rowCaption(this, LAccion, QStringLiteral("ACCION")), LAccion);
    root->addLayout(form);

    auto* buttons = new QHBoxLayout;
    Label14 = namedWidget<QPushButton>(this, "Label14", QStringLiteral("EJECUTAR"));
    Label9 = namedWidget<QPushButton>(this, "Label9", QStringLiteral("AÑADIR TRATAMIENTO"));
    Label8 = namedWidget<QPushButton>(this, "Label8", QStringLiteral("IMPRIMIR"));
    Label7 = namedWidget<QPushButton>(this, "Label7", QStringLiteral("SALIR"));
    for (QPushButton* b : {Label14, Label9, Label8, Label7}) {
        // Push buttons in a QDialog are auto-default, so without this the Enter key could press
        // one of them, EJECUTAR included.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);
    resize(900, 620);

    // Only the pending grid answers a click by filling the boxes. A settled line is looked up
    // through GMedFalta's current row when a button is pressed.
    connect(DBGNoTra, &QTableWidget::cellClicked, this, [this](int row, int) { seleccionarGrupo(row); });
    connect(Label14, &QPushButton::clicked, this, &TDlgMedInterfaceDet::Ejecutar);
    connect(Label9, &QPushButton::clicked, this, &TDlgMedInterfaceDet::AnadirTratamiento);
    connect(Label8, &QPushButton::clicked, this, &TDlgMedInterfaceDet::Imprimir);
    connect(Label7, &QPushButton::clicked, this, &QDialog::accept);
    // load() comes first, since refill() only shows what the controller already holds.
    m_ctrl.load();
    refill();
}

// Draws both grids from the controller's lists and drops the chosen group, its boxes and the
// action. It ends with nothing chosen, so the next EJECUTAR needs a new click on a group.
void TDlgMedInterfaceDet::refill()
{
    const auto& fin = m_ctrl.finished();
    GMedFalta->setRowCount(int(fin.size()));
    for (int r = 0; r < int(fin.size()); ++r) {
        const QVariantMap& l = fin[size_t(r)];
        // Without treatment medication: red.
        const QColor colour = rowValue(l, QStringLiteral("IdmedicamentoTra")).isNull() ? QColor(Qt::red) : QColor();
        setGridRow(
            GMedFalta, r,
            {rowValue(l, QStringLiteral("RefPaciente")).toString(), rowValue(l, QStringLiteral("Nombre")).toString(),
             rowValue(l, QStringLiteral("IdmedicamentoInt")).toString(),
             rowValue(l, QStringLiteral("DescMediInt")).toString(), rowValue(l, QStringLiteral("Unidades")).toString()},
            colour);
    }
    const auto& pend = m_ctrl.pending();
    DBGNoTra->setRowCount(int(pend.size()));
    for (int r = 0; r < int(pend.size()); ++r) {
        const PendingGroup& g = pend[size_t(r)];
        setGridRow(DBGNoTra, r,
                   {g.refPaciente, g.nombre, g.idMedicamentoInt, g.descMediInt, QString::number(g.sUnidades)});
    }
    // The button is in sight only while the controller reports lines without treatment, since
    // AnadirTratamiento passes over a line that already has a treatment medicine.
    Label9->setVisible(m_ctrl.hayLineasSinTratamiento());
    // m_group is a row number in the pending list. That list may now be shorter or in another
    // order, so the old number could point at another group.
    m_group = -1;
    for (QLineEdit* e :
         {IdMedicamentoInt, DescMedicamentoInt, IdMedicamentoTra, DescMedicamentoTra, RefPaciente, Nombre})
        e->clear();
    LAccion->setCurrentRow(-1);
    LAccion->clearSelection();
}

// Remembers the row as the group to act on and copies its sale, treatment and patient into the
// boxes. The boxes are for reading: Ejecutar takes its data from the controller's group, not from
// their text. A row out of range changes nothing.
void TDlgMedInterfaceDet::seleccionarGrupo(int row)
{
    if (row < 0 || row >= int(m_ctrl.pending().size()))
        return;
    m_group = row;
    const PendingGroup& g = m_ctrl.pending()[size_t(row)];
    IdMedicamentoInt->setText(g.idMedicamentoInt);
    DescMedicamentoInt->setText(g.descMediInt);
    IdMedicamentoTra->setText(g.idMedicamentoTra.toString());
    DescMedicamentoTra->setText(g.descMediTra);
    RefPaciente->setText(g.refPaciente);
    Nombre->setText(g.nombre);
    // An action picked for the previous group must not carry over to this one. With -1 Ejecutar
    // acts on nothing until a new one is picked.
    LAccion->setCurrentRow(-1);
    LAccion->clearSelection();
}

// Turns a refusal into its message and answers true when the caller must stop. NotInCatalogue and
// Stopped also give true, but without a message here. For PatientRemoved the text names the
// patient of the chosen group, or 0 when none is chosen, so this has to run before refill() clears
// m_group.
bool TDlgMedInterfaceDet::explicarRechazo(ReconcileRefusal r)
{
    switch (r) {
    case ReconcileRefusal::None:
        return false;
    case ReconcileRefusal::NotAllowed:
        MensajeAviso(importText("WRN_CAMBIO_TRATAMIENTO", "NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO"));
        break;
    case ReconcileRefusal::StockNotAllowed:
        MensajeAviso(importText("WRN_USUARIO_NO_AUTORIZADO", "USUARIO NO AUTORIZADO"));
        break;
    case ReconcileRefusal::NotInCatalogue:
    case ReconcileRefusal::Stopped:
        break;
    case ReconcileRefusal::PatientRemoved:
        MensajeAviso(TextoPacienteEliminado(
            m_group >= 0 && m_group < int(m_ctrl.pending().size()) ? m_ctrl.pending()[size_t(m_group)].idPaciente : 0));
        break;
    }
    return true;
}

// Carries out the chosen action on the chosen group. For a new treatment the choices are first
// gathered in TdlgInterCrearNewTrata; the other actions go straight to the controller. A refusal
// or a cancelled dialog returns early and leaves the grids and the choice as they are. Success and
// a reported exception both end in refill(), so the grids show whatever the controller then holds.
void TDlgMedInterfaceDet::Ejecutar()
{
    const int index = LAccion->currentRow();
    const bool grupo = m_group >= 0 && m_group < int(m_ctrl.pending().size());
    if (!grupo || index < 0) {
        // Nothing to act on: said, never a button that does nothing.
        const int fila = GMedFalta->currentRow();
        // A current row alone does not prove a choice, as a grid can have a current cell with
        // nothing selected. The line is handed over only with a selection; a missing line goes as
        // a null pointer and a missing group as -1.
        const bool elegida = fila >= 0 && fila < int(m_ctrl.finished().size())
            && GMedFalta->selectionModel()->hasSelection();
        MensajeAviso(m_ctrl.motivoSinEjecutar(grupo ? m_group : -1, index,
                                              elegida ? &m_ctrl.finished()[size_t(fila)] : nullptr));
        return;
    }
    // A copy, not a reference: the controller works on the list this group comes from, and the
    // patient's id is still needed afterwards to open the treatments.
    const PendingGroup g = m_ctrl.pending()[size_t(m_group)];
    const TUsuario* user = patientsDm().Usuario();
    const auto action = ReconcileAction(index);
    try {
        if (action != ReconcileAction::NewTreatment) {
            if (explicarRechazo(m_ctrl.ejecutar(g, action, user)))
                return;
        } else {
            // Asked before the dialog opens, so a user without the right does not fill it in for
            // nothing. The answer of crearNuevoTratamiento is checked as well.
            if (explicarRechazo(ImportReconciliation::permiso(user, action)))
                return;
            TdlgInterCrearNewTrata dlg(this);
            // The lines and the patient must be set before exec(), because the dialog reads them
            // once, when it is first shown.
            dlg.CDSModTrata = m_ctrl.lineasParaNuevoTratamiento(g);
            dlg.IDPaciente = QString::number(g.idPaciente);
            if (dlg.exec() != QDialog::Accepted)
                return;
            ImportReconciliation::NewTreatmentChoice choice;
            choice.fecha = dlg.fecha();
            choice.operacion = dlg.operacion();
            // Handed over as a function, so the question is put only if the controller comes to
            // call it. Any answer but yes gives false.
            choice.reutilizar = [] {
                return PreguntarContinuar3(
                           importText("MSG_EXISTE_TRATATAMIENTO",
                                      "Existe al menos un tratamiento desactivado para el "
                                      "medicamento del cual se va a crear un nuevo tratamiento")
                               + QStringLiteral("\n\r")
                               + importText("QST_APROBECHAR_TRATA",
                                            "¿QUIERES REUTILIZAR ALGUNO DE ESTOS TRATAMIENTOS NO ACTIVOS?"),
                           importText("STR_SI", "SI"), importText("STR_NO", "NO"))
                    == kAnswerYes;
            };
            std::vector<std::pair<int, int>> copied;
            if (explicarRechazo(m_ctrl.crearNuevoTratamiento(g, choice, user, &copied)))
                return;
            // Each pair holds the line made and the line it came from, in that order. Both are
            // opened for editing, the new one first.
            for (const auto& [made, old] : copied) {
                AbrirTratamiento(made, g.idPaciente, false);
                AbrirTratamiento(old, g.idPaciente, false);
            }
        }
    } catch (const std::exception& e) {
        patientsDm().AppException(QString::fromUtf8(e.what()));
    }
    refill();
}

// Gives a treatment to the current settled line if it has no treatment medicine yet. The order is
// line, seed, rights, the medicine's data, the editor when the seed calls for it, and last the
// controller, so a stop at an early step asks the user nothing further. Such a stop returns
// without refill(); after the controller's call or an exception the grids are drawn again.
void TDlgMedInterfaceDet::AnadirTratamiento()
{
    const int row = GMedFalta->currentRow();
    if (row < 0 || row >= int(m_ctrl.finished().size()))
        return;
    // A copy, as with the group in Ejecutar: the controller is given this line while it may be
    // changing the list that holds it.
    const QVariantMap line = m_ctrl.finished()[size_t(row)];
    if (!rowValue(line, QStringLiteral("IdmedicamentoTra")).isNull())
        return;
    const TUsuario* user = patientsDm().Usuario();
    const auto seed = m_ctrl.semillaNuevaLinea(line);
    if (!seed)
        return;
    // Both are needed, the right to change stock and being an administrator. Stock is tested first
    // and its refusal is the one shown when both are missing; user->Admin is read only after
    // mayChangeStock has agreed.
    if (!ImportReconciliation::mayChangeStock(user) || !user->Admin) {
        explicarRechazo(!ImportReconciliation::mayChangeStock(user) ? ReconcileRefusal::StockNotAllowed
                                                                    : ReconcileRefusal::NotAllowed);
        return;
    }
    try {
        // A Definido of 0, or a null that IFNULL turns into 0, sends the user to the medicine's
        // screen first. Only if that screen is accepted does the work go on.
        const auto definido = patientsDm().fgleerdato(QStringLiteral("SELECT IFNULL(Definido, 0) FROM Medicamento "
                                                                     "WHERE idMedicamento = :m"),
                                                      {{QStringLiteral("m"), seed->idMedicamento}});
        if (definido.toInt() == 0 && !completarMedicamentoImport(seed->idMedicamento))
            return;
        // Stays 0 when no editor was needed; otherwise it takes the id of the line the editor
        // made, which the controller then receives.
        int nueva = 0;
        if (seed->tieneTratamiento) {
            LogWrite(QStringLiteral(": INT Crear nuevo tratamiento  para el medicamento ")
                     + QString::number(seed->idMedicamento));
            TreatmentLineEditor e = ImportReconciliation::editorNuevaLinea(*seed, QDate::currentDate());
            // Leaving the editor without creating the line returns before the controller is
            // called, so the settled line stays as it was.
            if (!EditarLineaNueva(e)) {
                LogWrite(QStringLiteral(": INT SALIR DEL Tratamiento del medicamento SIN CREAR !!!!!!!!!!! "));
                return;
            }
            nueva = e.idSPD;
            LogWrite(QStringLiteral(": INT Tratamiento del medicamento CREADO "));
        }
        explicarRechazo(m_ctrl.anadirTratamiento(line, user, nueva));
    } catch (const std::exception& e) {
        patientsDm().AppException(QString::fromUtf8(e.what()));
    }
    refill();
}

// The report needs the import's category and day, which are read from its row in Interface.
// Without that row nothing is printed.
void TDlgMedInterfaceDet::Imprimir()
{
    const auto rows = patientsDm().rows(
        QStringLiteral("SELECT Categoria AS C, Dia AS D FROM Interface WHERE IDInterface = :i"),
        {{QStringLiteral("i"), m_ctrl.idInterface()}});
    if (rows.empty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const labels::Document doc = ImprimirMovInterfaseInventario(
        patientsDm(), m_ctrl.idInterface(), rows.front().value(QStringLiteral("C")).toString(),
        rows.front().value(QStringLiteral("D")).toString(), 0, false, 0, labels::LabelSettings::fromPreferences());
    // The normal cursor comes back before the document is shown, or the wait cursor would stay
    // over the whole application while the user reads it.
    QApplication::restoreOverrideCursor();
    mostrarDocumento(doc, documentViewer);
}

// ---- TDlgInterfacePaciente

TDlgInterfacePaciente::TDlgInterfacePaciente(int idPaciente, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_idPaciente(idPaciente)
{
    setObjectName(QStringLiteral("DlgInterfacePaciente"));
    // Its title names the patient: the window's own, kept out of the
    // language file (a harvested one would be put back over it).
    markDataField(this);
    // The name serves only the title; an empty answer leaves just "INTERFACES REALIZADOS".
    const QString nombre = patientsDm()
                               .fgleerdato(QStringLiteral("SELECT Nombre FROM Paciente WHERE idPaciente = :p"),
                                           {{QStringLiteral("p"), idPaciente}})
                               .toString();
    setWindowTitle(QStringLiteral("INTERFACES REALIZADOS") + QStringLiteral("   ") + nombre);
    auto* root = new QVBoxLayout(this);
    // Column 1, the category, takes the spare width. The counts stand as untreated, then treated,
    // which is the order in which refill() writes numPend and tratados.
    Grid = importGrid(this, "DBGrid1",
                      {QStringLiteral("Autor"), QStringLiteral("Categoria"), QStringLiteral("Fecha Interface"),
                       QStringLiteral("No tratados"), QStringLiteral("Tratados")},
                      1);
    root->addWidget(Grid);
    Aceptar = namedWidget<QPushButton>(this, "Aceptar", QStringLiteral("SALIR"));
    Aceptar->setAutoDefault(false);
    auto* b = new QHBoxLayout;
    b->addStretch();
    b->addWidget(Aceptar);
    root->addLayout(b);
    connect(Aceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(Grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { abrirInterface(row); });
    resize(760, 420);
    refill();
}

// Asks for the patient's imports again and draws one row for each in its own colour. The selection
// is put back by row number, and only if that row still exists: row 5 is not selected again in a
// list that now has 4 rows.
void TDlgInterfacePaciente::refill()
{
    const int keep = Grid->currentRow();
    m_rows = InterfacesPaciente(patientsDm(), m_idPaciente);
    Grid->setRowCount(int(m_rows.size()));
    for (int r = 0; r < int(m_rows.size()); ++r) {
        const PatientImportRow& i = m_rows[size_t(r)];
        setGridRow(Grid, r,
                   {i.autor, i.categoria, i.fecha.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                    QString::number(i.numPend), QString::number(i.tratados)},
                   QColor(QRgb(i.colour())));
    }
    if (keep >= 0 && keep < Grid->rowCount())
        Grid->selectRow(keep);
}

// Opens the import in that row and draws the list again when its dialog closes, since settling
// lines can change the counts and the colour. The reference i points into m_rows, which refill()
// replaces, so it must not be used after that call.
void TDlgInterfacePaciente::abrirInterface(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    const PatientImportRow& i = m_rows[size_t(row)];
    TDlgMedInterfaceDet dlg(i.idInterface, m_idPaciente, this);
    dlg.setWindowTitle(QStringLiteral("Interface  ") + i.autor + QStringLiteral("   ")
                       + i.fecha.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    dlg.exec();
    refill();
}

// ---- TDlgListaMedicamentos

TDlgListaMedicamentos::TDlgListaMedicamentos(QWidget* parent)
    : TQorvDlgForm(parent)
{
    // The list stays empty and without a title of its own until the caller sets one, fills
    // cdsListaMedi and calls refill().
    setObjectName(QStringLiteral("DlgListaMedicamentos"));
    auto* root = new QVBoxLayout(this);
    LProveedor = namedWidget<QLabel>(
        this, "LProveedor", QStringLiteral("Información facilitada por el servicio de información de medicamentos"));
    LProveedor->setVisible(false);
    Grid = importGrid(this, "DBGrid1", {QStringLiteral("CODIGO"), QStringLiteral("MEDICAMENTO")}, 1);
    root->addWidget(Grid);
    root->addWidget(LProveedor);
    Aceptar = namedWidget<QPushButton>(this, "Aceptar", QStringLiteral("SALIR"));
    auto* b = new QHBoxLayout;
    b->addStretch();
    b->addWidget(Aceptar);
    root->addLayout(b);
    connect(Aceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(Grid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { verDetalle(row); });
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &TDlgListaMedicamentos::ordenarPor);
    resize(640, 420);
}

void TDlgListaMedicamentos::ordenarPor(int column)
{
    if (column < 0 || column >= Grid->columnCount())
        return;
    // Worked out before m_sortColumn changes. At the start a click on title 0 compares 0 with -1
    // and gives ascending; a second click finds the same column and gives descending, a third
    // ascending again. A click on title 1 then starts ascending.
    m_sortDesc = column == m_sortColumn && !m_sortDesc;
    // The former title gets its usual colour back before the new one is painted, so a second click
    // on the same title still ends in maroon. On the first click there is no former title.
    if (QTableWidgetItem* before = m_sortColumn >= 0 ? Grid->horizontalHeaderItem(m_sortColumn) : nullptr)
        before->setForeground(QColor(0x4E, 0x68, 0x9A)); // $009A684E
    m_sortColumn = column;
    if (QTableWidgetItem* h = Grid->horizontalHeaderItem(column))
        h->setForeground(QColor(0x80, 0x00, 0x00));
    refill();
}

void TDlgListaMedicamentos::refill()
{
    // Row numbers are sorted, not the table: cdsListaMedi keeps its order and grid row r shows
    // table row order[r]. With no sorted column the numbers stay 0, 1, 2 and so on.
    std::vector<int> order(size_t(cdsListaMedi.rowCount()));
    std::iota(order.begin(), order.end(), 0);
    if (m_sortColumn >= 0) {
        // Codes as numbers, names without regard to case.
        const auto less = [this](int a, int b) {
            // As text "10" would come before "9"; as numbers 9 comes first.
            if (m_sortColumn == 0)
                return cdsListaMedi.value(a, QStringLiteral("IDMedicamento")).toLongLong()
                    < cdsListaMedi.value(b, QStringLiteral("IDMedicamento")).toLongLong();
            return QString::localeAwareCompare(cdsListaMedi.value(a, QStringLiteral("NombreMed")).toString().toUpper(),
                                               cdsListaMedi.value(b, QStringLiteral("NombreMed")).toString().toUpper())
                < 0;
        };
        // Descending swaps the arguments instead of negating the result, which would make two
        // equal rows each less than the other and break what the sort requires. Being stable, it
        // leaves equal rows in table order in both directions.
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return m_sortDesc ? less(b, a) : less(a, b); });
    }
    Grid->setRowCount(cdsListaMedi.rowCount());
    for (int r = 0; r < int(order.size()); ++r)
        setGridRow(Grid, r,
                   {cdsListaMedi.value(order[size_t(r)], QStringLiteral("IDMedicamento")).toString(),
                    cdsListaMedi.value(order[size_t(r)], QStringLiteral("NombreMed")).toString()});
}

// Opens a second list with the rows of cdsMedExcip whose CODMES equals the code in the chosen row.
// That list keeps the default vver of 1, so a double click in it goes no deeper.
void TDlgListaMedicamentos::verDetalle(int row)
{
    if (vver != 2 || row < 0 || !Grid->item(row, 0))
        return;
    // Read from the grid cell and not from cdsListaMedi, because after sorting, row r of the grid
    // need not be row r of the table.
    const QString code = Grid->item(row, 0)->text();
    const QString name = Grid->item(row, 1) ? Grid->item(row, 1)->text() : QString();
    TDlgListaMedicamentos detail(this);
    detail.setWindowTitle(QStringLiteral("Medicamentos : ") + name.toUpper());
    detail.LProveedor->setVisible(true);
    // The fields are declared and the data set created before the first append, which fills them
    // by name.
    detail.cdsListaMedi.addField(QStringLiteral("IDMedicamento"), FieldType::Integer);
    detail.cdsListaMedi.addField(QStringLiteral("NombreMed"), FieldType::WideText, 150);
    detail.cdsListaMedi.createDataSet();
    for (int r = 0; r < cdsMedExcip.rowCount(); ++r)
        if (cdsMedExcip.value(r, QStringLiteral("CODMES")).toString() == code)
            detail.cdsListaMedi.append(
                {{QStringLiteral("IDMedicamento"), cdsMedExcip.value(r, QStringLiteral("IDMedicamento"))},
                 {QStringLiteral("NombreMed"), cdsMedExcip.value(r, QStringLiteral("NombreMed"))}});
    detail.refill();
    detail.exec();
}

// Works on a clone of the caller's list. SALIR gives true, a rejected dialog false.
bool ShowDlgListaMedicamentos(const QString& title, const MemTable& list)
{
    TDlgListaMedicamentos dlg;
    dlg.setWindowTitle(title.toUpper());
    dlg.cdsListaMedi = list.clone();
    dlg.refill();
    return dlg.exec() == QDialog::Accepted;
}

// ---- the import

void ImportarDispensacionesPantalla(QWidget* screen, int idPaciente, std::function<void()> after)
{
    // A shared pointer can be copied along with the background function that captures it, and
    // keeps the sources alive as long as that function needs them. Without sources nothing starts
    // and `after` is not called.
    std::shared_ptr<DispensationSources> sources(makeDispensationSources().release());
    if (!sources)
        return;
    // The null cancel text leaves out the cancel button, and the range 0 to 0 shows a busy bar
    // instead of a percentage.
    auto* progress = new QProgressDialog(QStringLiteral("IMPORTAR"), QString(), 0, 0, screen);
    progress->setObjectName(QStringLiteral("ProgresoImportacion"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->show();
    // The dialog is a child of the screen and is deleted with it. The guard then turns null, so a
    // late step or the end of the import does not touch a deleted dialog.
    QPointer<QProgressDialog> guard(progress);
    // Called from the worker, while widgets may be touched only in the GUI thread. The text is
    // therefore queued to the thread of qApp, and the guard is tested there, at the moment of use.
    const auto step = [guard](const QString& text) {
        QMetaObject::invokeMethod(
            qApp,
            [guard, text] {
                if (guard)
                    guard->setLabelText(text);
            },
            Qt::QueuedConnection);
    };
    TDM* dm = &patientsDm();
    // The first function does the import and touches no widget except through step. The second
    // receives its result and opens dialogs, so it belongs on the GUI thread.
    inBackground<ImportResult>(
        QStringLiteral("dispensation-import"), screen,
        [dm, idPaciente, sources, step] {
            return ImportarDispensaciones(*dm, idPaciente, *sources, QDateTime::currentDateTime(), step);
        },
        [guard, idPaciente, after](ImportResult r, QString error) {
            if (guard)
                guard->deleteLater();
            // An error ends it here: the result is not read and `after` is not called. Otherwise
            // the notices come before the outcome, and of the sales not stored at most 20 are
            // named: 23 of them give 20 lines and "(+3)".
            if (!error.isEmpty()) {
                MensajeError(error);
                return;
            }
            // The point-of-sale program that did not start or did not end
            // in time may not have left its sales: said first.
            if (!r.programNotices.isEmpty())
                MensajeError(r.programNotices.join(u'\n'));
            // Sales the point of sale handed over that could not be stored
            // are named before anything else: they were not taken in.
            if (!r.salesNotStored.isEmpty())
                MensajeError(importText("ERR_INTER_VENTAS_NO_GUARDADAS",
                                        "Ventas del punto de venta que no se han podido guardar:")
                             + u'\n' + r.salesNotStored.mid(0, 20).join(u'\n')
                             + (r.salesNotStored.size() > 20
                                    ? QStringLiteral("\n(+%1)").arg(r.salesNotStored.size() - 20)
                                    : QString()));
            // Outcomes that leave the switch by break go on to `after`. NoLines returns instead,
            // so the treatment screen is not reloaded.
            switch (r.outcome) {
            case ImportOutcome::NoLines:
                MensajeError(importText("CAPTION_INTER_INVEN_KO",
                                        "No se han encontrado medicamentos para ser incorporados al inventario"));
                return;
            case ImportOutcome::Done:
                MensajeInformacion(importText("CAPTION_INTER_INVEN_OK", "Interface realizado corectamente"));
                break;
            case ImportOutcome::WithoutTreatment:
                // Only a yes goes on to the reconciliation under Pending. Any other answer leaves
                // the switch and still reaches `after`.
                if (Confirmar(
                        importText("CAPTION_INTER_INVEN_HAY_SIN_TRATA",
                                   "En la Interface hay medicamentos sin tratamiento asignado al al paciente.")
                        + QStringLiteral("\n\r")
                        + importText("CAPTION_INTER_INVEN_HAY_SIN_TRATA_Q", "Quieres tratar dichos medicamentos?"))
                    != kAnswerYes)
                    break;
                [[fallthrough]];
            case ImportOutcome::Pending: {
                const TUsuario* u = patientsDm().Usuario();
                // The dialog gets patient 0 here, where abrirInterface gives it the patient whose
                // list is open.
                TDlgMedInterfaceDet dlg(r.idInterface, 0, QApplication::activeWindow());
                dlg.setWindowTitle(QStringLiteral("Interface ") + (u ? u->Usuario.toUpper() : QString())
                                   + QStringLiteral("   ") + r.fecha);
                dlg.exec();
                break;
            }
            }
            Q_UNUSED(idPaciente);
            // exec() blocks until the reconciliation is closed, so the reload comes after the
            // user's decisions.
            if (after)
                after();
        });
}

void VerInterfacesPaciente(int idPaciente)
{
    TDlgInterfacePaciente dlg(idPaciente, QApplication::activeWindow());
    dlg.exec();
}

} // namespace qorv

#include "moc_DispensationImportUi.cpp"
