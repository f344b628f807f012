/*
 * Asks what to do with a patient's treatment when a medicine of the same homogeneous group comes
 * in, and writes the new lines if that is the choice. TDlgMediTGHomogeneo takes the action; for a
 * new treatment it opens TdlgInterCrearNewTrata, which gathers a start date and the fate of the
 * old lines, and then copies the lines itself. The import's reconciliation uses that second dialog
 * too. Callers fill the public members before showing either dialog. AbrirTratamiento opens one
 * line in its editor once the line is found and the user's right confirmed.
 */
#include "patients/ui/DlgMediTGHomogeneo.h"

#include "data/AccessRights.h"

#include "app/ui/GridColumns.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/QorvScreen.h"
#include "app/ui/ScreenNames.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "catalogue/MedicationStore.h"
#include "data/DataModule.h"
#include "data/PatientRemoved.h"
#include "patients/TreatmentChecks.h"
#include "patients/ui/FormPacienteTratamiento.h"
#include "patients/ui/PatientUi.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace qorv {

namespace {

QLineEdit* readOnlyBox(QWidget* parent, const char* name)
{
    auto* e = namedWidget<QLineEdit>(parent, name);
    e->setReadOnly(true);
    showTextFromStart(e);
    return e;
}

// An invalid date gives an empty text, so a missing end or load date shows as a blank instead of a
// wrong day.
QString shortDate(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

} // namespace

// The line is looked for before the right is tested, so an id without a line ends quietly and the
// refusal is shown only for a line that exists. The right is required even when readOnly is true.
void AbrirTratamiento(int idSPD, int idPaciente, bool readOnly)
{
    if (!DM)
        return;
    if (DM->fgleerdato(QStringLiteral("SELECT id FROM SPD WHERE id = :id"), {{QStringLiteral("id"), idSPD}}).isNull())
        return;
    if (!Puede(*DM, Derecho::ModificarTratamiento)) {
        MensajeAviso(TextoNoAutorizado(Derecho::ModificarTratamiento));
        return;
    }
    EditarLineaTratamiento(idSPD, idPaciente, 0, readOnly);
}

// --- TdlgInterCrearNewTrata ---------------------------------------------------------------

TdlgInterCrearNewTrata::TdlgInterCrearNewTrata(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("dlgInterCrearNewTrata"));
    setWindowTitle(QStringLiteral("CREACION DE NUEVOS TRATAMIENTOS"));
    auto* root = new QVBoxLayout(this);
    root->addWidget(namedWidget<QLabel>(this, "LTratamientos", QStringLiteral("TRATAMIENTOS")));
    GMedFalta = namedWidget<QorvGrid>(this, "GMedFalta");
    m_model = new QStandardItemModel(this);
    GMedFalta->setSourceModel(m_model);
    root->addWidget(GMedFalta, 1);
    EdtNextLoad = readOnlyBox(this, "EdtNextLoad");
    EdtNumMedi = readOnlyBox(this, "EdtNumMedi");
    EdtMedHasta = readOnlyBox(this, "EdtMedHasta");
    edtFecha = namedWidget<QDateEdit>(this, "edtFecha");
    edtFecha->setCalendarPopup(true);
    auto* form = new QFormLayout;
    form->addRow(namedWidget<QLabel>(this, "LNextLoad", QStringLiteral("FECHA PROXIMA CARGA")), EdtNextLoad);
    form->addRow(namedWidget<QLabel>(this, "LNumMedi", QStringLiteral("MEDICAMENTOS DISPONIBLES ")), EdtNumMedi);
    form->addRow(namedWidget<QLabel>(this, "LMedHasta", QStringLiteral("MEDICAMENTOS DISPONIBLES HASTA")), EdtMedHasta);
    form->addRow(namedWidget<QLabel>(this, "LFecha", QStringLiteral("FECHA INICIO NUEVO TRATAMIENTO")), edtFecha);
    root->addLayout(form);
    Rb1 = namedWidget<QRadioButton>(this, "Rb1", QStringLiteral("DESACTIVAR EL TRATAMIENTO ANTERIOR"));
    RB2 = namedWidget<QRadioButton>(this, "RB2",
                                    QStringLiteral("CERRAR EL TRATAMIENTO ANTERIOR CON FECHA DEL DIA ANTERIOR"));
    RB3 = namedWidget<QRadioButton>(this, "RB3", QStringLiteral("MANTENER EL TRATATMIENTO"));
    for (QRadioButton* r : {Rb1, RB2, RB3})
        root->addWidget(r);
    Label7 = namedWidget<QPushButton>(this, "Label7", QStringLiteral("ACEPTAR"));
    Label2 = namedWidget<QPushButton>(this, "Label2", QStringLiteral("CANCELAR"));
    root->addLayout(buttonRow({Label7, Label2}));
    formCreated();
    // The box starts blank; from then on a change of date made by the user marks it as chosen
    // through the connection below.
    setDateChosen(false);

    connect(edtFecha, &QDateEdit::dateChanged, this, [this] { setDateChosen(true); });
    connect(Label7, &QPushButton::clicked, this, [this] {
        if (ValidarOpcion())
            accept();
    });
    connect(Label2, &QPushButton::clicked, this, &QDialog::reject);
    // Shows the old line read-only. The grid's row number serves as an index into CDSModTrata,
    // which is why showEvent adds the rows in the order of that list.
    connect(GMedFalta, &QAbstractItemView::doubleClicked, this, [this] {
        const int row = GMedFalta->currentRow();
        if (row >= 0 && row < int(CDSModTrata.size()))
            AbrirTratamiento(CDSModTrata[size_t(row)].id, IDPaciente.toInt(), true);
    });
    // Wide enough for a medication's whole name beside its code and dates.
    resize(960, 480);
}

// Keeps the flag and the look of the date box in step. A QDateEdit always holds some date, so only
// m_dateChosen can tell that none has been chosen yet.
void TdlgInterCrearNewTrata::setDateChosen(bool chosen)
{
    m_dateChosen = chosen;
    // " " shows nothing until a date is chosen.
    edtFecha->setDisplayFormat(chosen ? QStringLiteral("dd/MM/yyyy") : QStringLiteral(" "));
}

// Fills the dialog from CDSModTrata and IDPaciente, which the caller must set before exec(). It
// does so once: filling again on a later show event would overwrite the date and the option the
// user had already picked.
void TdlgInterCrearNewTrata::showEvent(QShowEvent* event)
{
    TQorvDlgForm::showEvent(event);
    if (m_filled || !DM)
        return;
    m_filled = true;
    m_model->clear();
    m_model->setHorizontalHeaderLabels({QStringLiteral("-ID"), QStringLiteral("CN"), QStringLiteral("Medicamento"),
                                        QStringLiteral("Fecha Inicio"), QStringLiteral("Fecha Fin")});
    for (const ModTrataRow& r : CDSModTrata)
        m_model->appendRow({new QStandardItem(QString::number(r.id)),
                            new QStandardItem(QString::number(r.idMedicamento)), new QStandardItem(r.descMedi),
                            new QStandardItem(shortDate(r.fecini)),
                            new QStandardItem(shortDate(dbToDate(r.fecfinver)))});
    // Column 0 holds the line's id and is hidden once the model has its columns back after
    // clear(). Column 2, the medicine's name, takes the spare width.
    GMedFalta->setColumnHidden(0, true);
    fitGridColumns(GMedFalta, 2);
    if (!CDSModTrata.empty())
        GMedFalta->selectRow(0);

    setDateChosen(false);
    const NewTreatmentFigures f = FigurasNuevoTratamiento(*DM, IDPaciente.toInt(), CDSModTrata, 0);
    EdtNextLoad->setText(shortDate(f.nextLoad));
    // Up to 12 significant digits, with the Spanish decimal comma and no padding zeros: 30 shows
    // as 30 and 12.5 as 12,5.
    EdtNumMedi->setText(QLocale(QLocale::Spanish).toString(f.pills, 'g', 12));
    EdtMedHasta->setText(shortDate(f.shownUntil));
    // With signals blocked the dateChanged handler does not run, so setDateChosen(true) is called
    // by hand afterwards. That call is needed anyway when the proposed date equals the one in the
    // box, as dateChanged would not fire. Without a valid proposal today's date is used.
    edtFecha->blockSignals(true);
    edtFecha->setDate(f.proposedStart.isValid() ? f.proposedStart : QDate::currentDate());
    edtFecha->blockSignals(false);
    setDateChosen(true);
    RB2->setChecked(true);
}

// ACEPTAR closes the dialog only when this gives true. The date is tested first, so with both
// missing only the date is asked for.
bool TdlgInterCrearNewTrata::ValidarOpcion()
{
    if (!m_dateChosen) {
        MensajeError(Lng("QST_SELECCIONAR_FECHA", "SELECCIONAR FECHA"));
        edtFecha->setFocus();
        return false;
    }
    if (!Rb1->isChecked() && !RB2->isChecked() && !RB3->isChecked()) {
        MensajeError(
            Lng("QST_SELECCIONAR_OPERACION_TRATA", "SELECCIONE LA OPCION QUE QUIERE APLICAR AL TRATAMIENTO ACTUAL"));
        edtFecha->setFocus();
        return false;
    }
    return true;
}

QDate TdlgInterCrearNewTrata::fecha() const
{
    return edtFecha->date();
}

// Whatever is neither Rb1 nor RB3 counts as CloseDayBefore, which matches RB2, the option
// showEvent marks at the start.
OldLineOperation TdlgInterCrearNewTrata::operacion() const
{
    if (Rb1->isChecked())
        return OldLineOperation::Deactivate;
    if (RB3->isChecked())
        return OldLineOperation::Keep;
    return OldLineOperation::CloseDayBefore;
}

// --- TDlgMediTGHomogeneo -----------------------------------------------------------------------

TDlgMediTGHomogeneo::TDlgMediTGHomogeneo(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("DlgMediTGHomogeneo"));
    setWindowTitle(Lng("STR_EXISTE_GRUPO", "Existe tratamiento del mismo grupo homogeneo del medicamento introducido"));
    auto* root = new QVBoxLayout(this);
    IdMedicamentoInt = readOnlyBox(this, "IdMedicamentoInt");
    DescMedicamentoInt = readOnlyBox(this, "DescMedicamentoInt");
    IdMedicamentoTra = readOnlyBox(this, "IdMedicamentoTra");
    DescMedicamentoTra = readOnlyBox(this, "DescMedicamentoTra");
    IDPaciente = readOnlyBox(this, "IDPaciente");
    // The hidden box only carries the patient's id as text; the steps behind Ejecutar turn it back
    // into a number.
    IDPaciente->setVisible(false);
    for (QLineEdit* e : {IdMedicamentoInt, IdMedicamentoTra})
        e->setMaximumWidth(110);
    auto* form = new QFormLayout;
    auto* nuevo = new QHBoxLayout;
    nuevo->addWidget(IdMedicamentoInt);
    nuevo->addWidget(DescMedicamentoInt, 1);
    auto* trata = new QHBoxLayout;
    trata->addWidget(IdMedicamentoTra);
    trata->addWidget(DescMedicamentoTra, 1);
    form->addRow(namedWidget<QLabel>(this, "LNuevo", QStringLiteral("NUEVO")), nuevo);
    form->addRow(namedWidget<QLabel>(this, "LTratamiento", QStringLiteral("TRATAMIENTO")), trata);
    root->addLayout(form);
    root->addWidget(namedWidget<QLabel>(this, "LLAccion", QStringLiteral("ACCION")));
    LAccion = namedWidget<QListWidget>(this, "LAccion");
    // The order is fixed: the switch in Ejecutar takes rows 0, 1 and 2 as these three actions.
    LAccion->addItems({QStringLiteral("AÑADIR AL INVENTARIO DEL MEDICAMENTO DEL TRATAMIENTO"),
                       QStringLiteral("REEMPLAZAR TRATAMIENTO CON EL NUEVO MEDICAMENTO"),
                       QStringLiteral("CREAR NUEVO TRATAMIENTO A PARTIR DEL ANTERIOR")});
    LAccion->setCurrentRow(-1);
    LAccion->setMaximumHeight(90);
    root->addWidget(LAccion);
    Label14 = namedWidget<QPushButton>(this, "Label14", QStringLiteral("EJECUTAR"));
    Label7 = namedWidget<QPushButton>(this, "Label7", QStringLiteral("SALIR"));
    root->addLayout(buttonRow({Label14, Label7}));
    formCreated();
    connect(Label14, &QPushButton::clicked, this, &TDlgMediTGHomogeneo::Ejecutar);
    connect(Label7, &QPushButton::clicked, this, &QDialog::accept);
    resize(720, 300);
}

// Each show starts with Hay_Cambio false. The window then grows by what the worse-fitting
// description lacks: a text of 300 pixels in a box of 250 gives 300 + 16 - 250 = 66, so a width of
// 720 becomes 786.
void TDlgMediTGHomogeneo::showEvent(QShowEvent* event)
{
    TQorvDlgForm::showEvent(event);
    Hay_Cambio = false;
    // Both medicines whole where the screen has the room: generics of one
    // group often differ only in their maker's name.
    int wider = 0;
    for (QLineEdit* e : {DescMedicamentoInt, DescMedicamentoTra})
        wider = std::max(wider, e->fontMetrics().horizontalAdvance(e->text()) + 16 - e->width());
    if (wider > 0) {
        const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        const int room = s ? s->availableGeometry().width() - 40 : width() + wider;
        // The room only limits growth: on a screen with 1024 available it is 984, so a wish for
        // 1120 ends at 984. max(width(), room) keeps a window that is already wider from
        // shrinking.
        resize(std::min(width() + wider, std::max(width(), room)), height());
    }
}

// Answers true only if the medicine's screen was accepted. That screen writes into result through
// its address while openScreenWith runs; a result left empty counts as a no.
bool TDlgMediTGHomogeneo::completarMedicamento(int idMedicamento)
{
    MensajeAviso(Lng("WRN_MEDICAMENTO_PENDIENTE_COMPLETAR", "TIENE PENDIENTE DE COMPLETAR LOS DATOS DEL MEDICAMENTO"));
    QVariantMap result;
    openScreenWith(
        screenname::MedicamentoEditar,
        {{QStringLiteral("idMedicamento"), idMedicamento}, {QStringLiteral("result"), QVariant::fromValue(&result)}});
    if (!result.value(QStringLiteral("accepted")).toBool())
        return false;
    MensajeAviso(Lng("WRN_MEDICAMENTOS_COMPLETOS", "LOS DATOS DEL MEDICAMENTO ESTAN COMPLETOS"));
    return true;
}

// Does the chosen action and closes with accept(). Rows 0 and 1 set Hay_Cambio, while row 2 writes
// its lines itself and leaves it false; accion keeps the row for the caller. The dialog stays open
// when row 2 is broken off or a DatabaseError is caught. With no row chosen, accion keeps its
// former value.
void TDlgMediTGHomogeneo::Ejecutar()
{
    const int index = LAccion->currentRow();
    if (index >= 0)
        accion = index;
    try {
        switch (index) {
        case 0:
            ComprobarMedicamentoNuevo();
            Hay_Cambio = true;
            break;
        case 1:
            ReemplazarMedicamento();
            Hay_Cambio = true;
            break;
        case 2:
            if (!CrearTratamientoDesdeAnterior())
                return;
            break;
        default:
            break;
        }
    } catch (const DatabaseError& e) {
        if (DM)
            DM->PostError(e.text());
        return;
    }
    accept();
}

// Asks for the medicine's data only if the catalogue has it and it is not yet Definido. The user's
// answer does not stop the action here, unlike in CrearTratamientoDesdeAnterior.
void TDlgMediTGHomogeneo::ComprobarMedicamentoNuevo()
{
    const auto med = MedicationStore().find(IdMedicamentoInt->text().toInt());
    if (med && !med->Definido)
        completarMedicamento(med->idMedicamento);
}

void TDlgMediTGHomogeneo::ReemplazarMedicamento()
{
    if (!DM)
        return;
    // The treatment's medicine goes before the new one. completarMedicamento is passed as a
    // function, so its screen opens only if the check calls for it.
    ComprobarDatosMedicamento(*DM, IDPaciente->text().toInt(), IdMedicamentoTra->text().toInt(),
                              IdMedicamentoInt->text().toInt(), [this](int id) { completarMedicamento(id); });
}

// Copies the patient's current lines of the old medicine to the new one and opens the results.
// False, whether for an unknown medicine, incomplete data, a cancelled dialog or a removed
// patient, keeps the calling dialog open.
bool TDlgMediTGHomogeneo::CrearTratamientoDesdeAnterior()
{
    if (!DM)
        return false;
    const int patient = IDPaciente->text().toInt();
    const int nuevo = IdMedicamentoInt->text().toInt();
    const QDate next = SiguienteRefRecarga(*DM, patient);
    const auto med = MedicationStore().find(nuevo);
    if (!med)
        return false;
    if (!med->Definido && !completarMedicamento(nuevo))
        return false;
    const std::vector<ModTrataRow> rows = LineasTratamientoActuales(*DM, patient, IdMedicamentoTra->text().toInt(),
                                                                    DescMedicamentoTra->text(), next);

    TdlgInterCrearNewTrata dlg(this);
    dlg.CDSModTrata = rows;
    dlg.IDPaciente = QString::number(patient);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    const QDate fecha = dlg.fecha();
    const OldLineOperation op = dlg.operacion();
    // The rows were gathered for the next load; this narrows them to the ones that count on the
    // date the user picked.
    for (const ModTrataRow& r : LineasEnFecha(rows, fecha)) {
        // Looked up again for each line, since an earlier pass may have taken the inactive line. A
        // yes keeps its id in reuse; any other answer sets it to 0, so none is reused.
        int reuse = LineaInactivaMedicamento(*DM, patient, nuevo);
        if (reuse > 0) {
            const QString question = Lng("MSG_EXISTE_TRATATAMIENTO",
                                         "Existe al menos un tratamiento desactivado para el "
                                         "medicamento del cual se va a crear un nuevo tratamiento")
                + QStringLiteral("\n\r")
                + Lng("QST_APROBECHAR_TRATA", "¿QUIERES REUTILIZAR ALGUNO DE ESTOS TRATAMIENTOS NO ACTIVOS?");
            if (PreguntarContinuar3(question, Lng("STR_SI", "SI"), Lng("STR_NO", "NO")) != kAnswerYes)
                reuse = 0;
        }
        const int written = CopiarLineaTratamiento(*DM, r.id, patient, fecha, nuevo, op, reuse);
        // A negative result is taken as a removed patient only after checking that. The loop then
        // stops, and nothing here undoes the copies of earlier passes.
        if (written < 0 && PacienteEliminado(DM->mainDb(), patient)) {
            MensajeAviso(TextoPacienteEliminado(patient));
            return false;
        }
        // The new line is opened only if one was written, the old one in either case.
        if (written > 0)
            AbrirTratamiento(written, patient, false);
        AbrirTratamiento(r.id, patient, false);
    }
    return true;
}

} // namespace qorv

#include "moc_DlgMediTGHomogeneo.cpp"
