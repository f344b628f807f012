/*
 * Shows a patient's treatment lines in a grid where one can be chosen, consulted, changed or
 * deleted, and a new medication entered. The first show takes the view from the preferences and
 * loads the rows into m_rows; refill then sorts that vector and rebuilds the grid model from it.
 * Grid row i thus stands for m_rows[i], and selection, colours, editing and deletion index the
 * vector by the grid's current row. After a change to m_rows, refill must run before a row number
 * is used again. The patient, version and starting line must be set before the first show, which
 * does the initial load.
 */
#include "patients/ui/DlgPacienteTratamiento.h"
#include "rules/PosologyText.h"

#include "data/AccessRights.h"

#include "app/ui/GridColumns.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/QorvScreen.h"
#include "app/ui/SettingsControls.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/DataRoutines.h"
#include "patients/ui/FormPacienteTratamiento.h"
#include "patients/ui/PackIntakeUi.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace qorv {

namespace {

// A missing or unreadable date gives an empty cell. The day comes first in the text, so the cells
// can't be sorted as text: 05/03/2024 would come before 20/01/2023. compareByColumn therefore goes
// back to the stored dates.
QString dateText(const QVariant& v)
{
    const QDate d = dbToDate(v);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

// The hex value in the note has blue in its high byte, while QColor takes red, green, blue: 9A 68
// 4E becomes 0x4E, 0x68, 0x9A.
const QColor kTitleColour(0x4E, 0x68, 0x9A); // $009A684E
const QColor kSortedTitleColour(0x80, 0, 0); // maroon

// Orders two lines by what a column shows: codes as numbers, dates as
// dates (no date first), texts without regard to case. Negative, 0, positive.
int compareByColumn(const QVariantMap& a, const QVariantMap& b, int column, bool grouping)
{
    switch (column) {
    case 0: {
        const char* field = grouping ? "IDAgruAgru" : "idMedicamento";
        bool okA = false, okB = false;
        const qlonglong x = rowValue(a, field).toString().toLongLong(&okA);
        const qlonglong y = rowValue(b, field).toString().toLongLong(&okB);
        // Both codes must parse for the numeric order, which puts 9 before 10; as text, 10 would
        // come first. If either one isn't a number, the pair is compared as text.
        if (okA && okB)
            return x < y ? -1 : (x > y ? 1 : 0);
        return QString::compare(rowValue(a, field).toString(), rowValue(b, field).toString(), Qt::CaseInsensitive);
    }
    case 2:
    case 3: {
        const char* field = column == 2 ? "Inicio" : "Fin";
        const QDate x = dbToDate(rowValue(a, field)), y = dbToDate(rowValue(b, field));
        // Just one of the two dates is missing here, and the line without it counts as the
        // smaller. It comes first when ascending and last when descending.
        if (x.isValid() != y.isValid())
            return x.isValid() ? 1 : -1;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default: {
        const auto text = [column, grouping](const QVariantMap& r) {
            if (column == 1)
                return (grouping ? rowValue(r, "DescAgruAgru") : rowValue(r, "Medicamento")).toString();
            if (column == 4)
                return rowValue(r, "Medico").toString();
            // Compares the readable posology, the same text refill puts in the cell, so the order
            // matches what the user reads and not the stored form.
            return PosologiaLegible(rowValue(r, "DosisVer").toString());
        };
        return QString::localeAwareCompare(text(a).toUpper(), text(b).toUpper());
    }
    }
}

} // namespace

TdlgPacienteTratamiento::TdlgPacienteTratamiento(QWidget* parent)
    : TQorvDlgForm(parent)
{
    setObjectName(QStringLiteral("dlgPacienteTratamiento"));
    setWindowTitle(QStringLiteral("Tratamiento del paciente"));
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    LVer = namedWidget<QComboBox>(this, "LVer");
    LVer->addItems({QStringLiteral("Todos"), QStringLiteral("Proxima Carga")});
    rbaGRU = namedWidget<QRadioButton>(this, "rbaGRU", QStringLiteral("AGRUPACION"));
    rbMEDI = namedWidget<QRadioButton>(this, "rbMEDI", QStringLiteral("MEDICAMENTOS"));
    top->addWidget(LVer);
    top->addStretch();
    top->addWidget(rbaGRU);
    top->addWidget(rbMEDI);
    root->addLayout(top);
    DBGridTratamiento = namedWidget<QorvGrid>(this, "DBGridTratamiento");
    m_model = new QStandardItemModel(this);
    DBGridTratamiento->setSourceModel(m_model);
    DBGridTratamiento->setContextMenuPolicy(Qt::CustomContextMenu);
    root->addWidget(DBGridTratamiento, 1);
    Medicamento = namedWidget<QPushButton>(this, "Medicamento", QStringLiteral("INTRODUCIR MEDICAMENTO"));
    Aceptar = namedWidget<QPushButton>(this, "Aceptar", QStringLiteral("ACEPTAR"));
    Label8 = namedWidget<QPushButton>(this, "Label8", QStringLiteral("CANCELAR"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Medicamento);
    buttons->addStretch();
    buttons->addWidget(Aceptar);
    buttons->addWidget(Label8);
    root->addLayout(buttons);

    GridMenu = new QMenu(this);
    QAction* consultar = GridMenu->addAction(QStringLiteral("Consultar Tratamiento"));
    consultar->setObjectName(QStringLiteral("ConsultarTratamiento1"));
    QAction* modificar = GridMenu->addAction(QStringLiteral("Modificar Tratamiento"));
    modificar->setObjectName(QStringLiteral("ModificarTratamiento1"));
    QAction* borrar = GridMenu->addAction(QStringLiteral("Borrar Tratamiento"));
    borrar->setObjectName(QStringLiteral("BorrarTratamiento1"));
    connect(DBGridTratamiento, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { GridMenu->popup(DBGridTratamiento->viewport()->mapToGlobal(p)); });
    connect(consultar, &QAction::triggered, this, &TdlgPacienteTratamiento::ConsultarTratamiento);
    connect(modificar, &QAction::triggered, this, &TdlgPacienteTratamiento::ModificarTratamiento);
    connect(borrar, &QAction::triggered, this, &TdlgPacienteTratamiento::BorrarTratamiento);
    connect(Medicamento, &QPushButton::clicked, this, &TdlgPacienteTratamiento::IntroducirMedicamento);
    connect(Aceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(Label8, &QPushButton::clicked, this, &QDialog::reject);
    // VTipoOpen is read at the moment of the double click, so the caller can set it after
    // construction. In the picker the dialog closes accepted and the caller then reads the line
    // with lineaElegida.
    connect(DBGridTratamiento, &QAbstractItemView::doubleClicked, this, [this] {
        if (VTipoOpen == 0)
            accept();
        else
            ModificarTratamiento();
    });
    DBGridTratamiento->horizontalHeader()->setSectionsClickable(true);
    connect(DBGridTratamiento->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TdlgPacienteTratamiento::sortBy);
    // Until the first load is done, m_loaded is false and a change of the filter doesn't query;
    // the load in showEvent picks up the current index by itself.
    connect(LVer, &QComboBox::currentIndexChanged, this, [this] {
        if (m_loaded)
            Refrescar();
    });
    const auto grouping = [this](bool on) {
        m_grouping = on;
        // The view follows the choice; a choice the database refuses is
        // said and not kept for the next time.
        if (Preferences) {
            // The snapshot has to be taken before Trataver changes, because GuardarPreferencias is
            // handed the earlier state along with the already changed object.
            const TPreferences::Snapshot before = Preferences->snapshot();
            Preferences->Trataver = on ? 1 : 0;
            GuardarPreferencias(before);
        }
        // No query is needed: the rows carry both the grouping and the medication fields, and
        // refill picks the pair to show. An active sort on the first two columns is also redone on
        // the newly shown field.
        refill();
    };
    // Connected to clicked and not toggled, so the setChecked call in showEvent sets the button
    // without writing the preference back.
    connect(rbaGRU, &QRadioButton::clicked, this, [grouping] { grouping(true); });
    connect(rbMEDI, &QRadioButton::clicked, this, [grouping] { grouping(false); });
    resize(900, 520);
}

// Qt calls this on every show, but m_loaded limits the set-up and the load to the first, so hiding
// and showing the dialog again keeps rows, sort and selection.
void TdlgPacienteTratamiento::showEvent(QShowEvent* event)
{
    TQorvDlgForm::showEvent(event);
    if (m_loaded)
        return;
    // Without preferences the grouping buttons are still offered, but the view starts on
    // medications, since m_grouping also needs Preferences to exist. Elsewhere than country 0 the
    // buttons are hidden and the view stays on medications.
    const bool spain = !Preferences || Preferences->Pais == QLatin1String("0");
    rbaGRU->setVisible(spain);
    rbMEDI->setVisible(spain);
    m_grouping = spain && Preferences && Preferences->Trataver == 1;
    (m_grouping ? rbaGRU : rbMEDI)->setChecked(true);
    CargarTratamiento();
    m_loaded = true;
}

// Adds one patient's lines to the end of m_rows without clearing it or touching the grid; the
// caller clears first and calls refill afterwards. For a related patient the next load date is
// still that of the current patient, not one worked out for idPaciente.
void TdlgPacienteTratamiento::append(int idPaciente)
{
    if (!DM)
        return;
    TreatmentQuery q;
    q.idPaciente = idPaciente;
    q.version = vVersion.toInt();
    q.iGrupoHomogeneo = Preferences ? Preferences->IGrupoHomogeneo : 0;
    // The next load of the data module's current patient.
    const int current = DM->Paciente() ? DM->Paciente()->id : vIDPaciente.toInt();
    q.view = LVer->currentIndex() == 1 ? TreatmentView::ProximaCarga : TreatmentView::Todos;
    q.nextLoad = UiCalcFechaCargaPaciente(*DM, QString::number(current));
    for (QVariantMap& r : TreatmentRows(*DM, q))
        m_rows.push_back(std::move(r));
}

// Own lines are appended before the related patients' lines, which is the order shown while no
// column is sorted.
void TdlgPacienteTratamiento::CargarTratamiento()
{
    m_rows.clear();
    append(vIDPaciente.toInt());
    if (DM)
        for (const QVariantMap& p : RelatedPatients(*DM, vIDPaciente.toInt()))
            append(p.value(QStringLiteral("idPaciente")).toInt());
    // Must come before the search for vID: refill may reorder m_rows, and an index found earlier
    // could then point at another line. If vID is empty or not found, row 0 is selected, and
    // selectRow ignores that when the list is empty.
    refill();
    int row = 0;
    if (!vID.isEmpty())
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (rowValue(m_rows[i], "id").toString() == vID) {
                row = int(i);
                break;
            }
    selectRow(row);
}

void TdlgPacienteTratamiento::Refrescar()
{
    m_rows.clear();
    append(vIDPaciente.toInt());
    refill();
}

// Rebuilds the grid from m_rows without querying. The sort is applied to m_rows itself, not to the
// model, which keeps both in the same order.
void TdlgPacienteTratamiento::refill()
{
    // Read before the model is cleared, since clearing removes the rows and with them the current
    // one.
    const int previous = DBGridTratamiento->currentRow();
    m_model->clear();
    const QStringList titles{QStringLiteral("CODIGO"), QStringLiteral("MEDICAMENTO"), QStringLiteral("F. INICIO"),
                             QStringLiteral("F. FIN"), QStringLiteral("MEDICO"),      QStringLiteral("DOSIS")};
    // QStandardItemModel::clear drops the headers too, so titles and their colours are set again
    // each time; this also moves the highlight to the newly sorted column.
    m_model->setHorizontalHeaderLabels(titles);
    for (int c = 0; c < int(titles.size()); ++c)
        m_model->horizontalHeaderItem(c)->setForeground(c == m_sortColumn ? kSortedTitleColour : kTitleColour);
    if (m_sortColumn >= 0) {
        // Lines loaded again keep the order the pharmacist chose.
        const int column = m_sortColumn;
        const bool descending = m_sortDescending, grouping = m_grouping;
        // Being stable, the sort leaves lines with equal values in the order they had, so sorting
        // by doctor after sorting by start date keeps the dates ordered within each doctor.
        std::stable_sort(m_rows.begin(), m_rows.end(), [=](const QVariantMap& a, const QVariantMap& b) {
            const int c = compareByColumn(a, b, column, grouping);
            // Descending swaps the sign test rather than negating the ascending result: equal
            // lines must give false both ways, or the comparator would break the strict ordering
            // std::stable_sort requires.
            return descending ? c > 0 : c < 0;
        });
    }
    for (const QVariantMap& r : m_rows) {
        QList<QStandardItem*> items;
        items << new QStandardItem((m_grouping ? rowValue(r, "IDAgruAgru") : rowValue(r, "idMedicamento")).toString())
              << new QStandardItem((m_grouping ? rowValue(r, "DescAgruAgru") : rowValue(r, "Medicamento")).toString())
              << new QStandardItem(dateText(rowValue(r, "Inicio"))) << new QStandardItem(dateText(rowValue(r, "Fin")))
              << new QStandardItem(rowValue(r, "Medico").toString())
              << new QStandardItem(PosologiaLegible(rowValue(r, "DosisVer").toString()));
        m_model->appendRow(items);
    }
    const QDate today = QDate::currentDate();
    // The grid keeps this function and calls it later, so it reads m_rows as it is at that time
    // and checks the range. The date is fixed at the refill; after midnight the colours change
    // with the next one.
    DBGridTratamiento->setRowForeground([this, today](int row) {
        return row >= 0 && row < int(m_rows.size())
            ? QBrush(QColor(QRgb(TreatmentRowColour(m_rows[size_t(row)], today))))
            : QBrush();
    });
    // A doctor's long name and a weekly rule go on over the lines their row
    // then takes.
    fitGridColumns(DBGridTratamiento, 1);
    wrapGridTexts(DBGridTratamiento);
    keepRuleDaysWhole(DBGridTratamiento, 5);
    // Selection is restored by position, not by line. With the last of five lines deleted,
    // previous is 4 and four rows remain, so row 3 is chosen; with none left the result is -1,
    // which selectRow ignores. Callers wanting the same line look it up by id afterwards.
    selectRow(qMin(previous, int(m_rows.size()) - 1));
}

void TdlgPacienteTratamiento::sortBy(int column)
{
    if (column < 0 || column >= m_model->columnCount())
        return;
    // Has to be worked out before m_sortColumn is overwritten, as it compares the click with the
    // old column. Clicking column 2 three times from the unsorted state gives ascending,
    // descending, ascending; another column starts ascending again.
    m_sortDescending = column == m_sortColumn && !m_sortDescending;
    m_sortColumn = column;
    // The chosen line stays chosen in its new place.
    const int row = DBGridTratamiento->currentRow();
    // The id is kept because refill moves the rows and would reselect the old position. With no
    // current row the QVariant stays invalid and the loop below selects nothing.
    const QVariant line = row >= 0 && row < int(m_rows.size()) ? rowValue(m_rows[size_t(row)], "id") : QVariant();
    refill();
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (line.isValid() && rowValue(m_rows[i], "id") == line)
            selectRow(int(i));
}

// Out-of-range rows, including -1, leave the selection as it is, so callers needn't check for an
// empty list.
void TdlgPacienteTratamiento::selectRow(int row)
{
    if (row >= 0 && row < m_model->rowCount())
        DBGridTratamiento->selectRow(row);
}

QVariantMap TdlgPacienteTratamiento::lineaElegida() const
{
    const int row = DBGridTratamiento->currentRow();
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    QVariantMap r = m_rows[size_t(row)];
    // QVariantMap keys are case-sensitive, so the id is added under the upper-case key for callers
    // that read it that way. This is done on a copy; m_rows isn't changed.
    r.insert(QStringLiteral("ID"), rowValue(r, "id"));
    return r;
}

// Shared path for consulting and modifying. The right to modify treatments is required for both,
// and a stored version goes to the history view whatever readOnly says.
void TdlgPacienteTratamiento::openLine(bool readOnly)
{
    const int row = DBGridTratamiento->currentRow();
    if (row < 0 || row >= int(m_rows.size()) || !DM)
        return;
    if (!Puede(*DM, Derecho::ModificarTratamiento)) {
        MensajeAviso(TextoNoAutorizado(Derecho::ModificarTratamiento));
        return;
    }
    // Line and patient ids are copied out before any reload, since Refrescar and CargarTratamiento
    // empty m_rows and row may then mean another line. The editor is opened with these ids, not
    // with the grid's selection.
    const int line = rowValue(m_rows[size_t(row)], "id").toInt();
    const int patient = rowValue(m_rows[size_t(row)], "idPaciente").toInt();
    if (!vVersion.isEmpty()) {
        // A stored version is shown read-only as it was stored: today's
        // line may differ or be gone.
        ConsultarLineaHistorico(line, vVersion.toInt());
        return;
    }
    if (!readOnly) {
        Refrescar();
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (rowValue(m_rows[i], "id").toInt() == line)
                selectRow(int(i));
    }
    EditarLineaTratamiento(line, patient, 0, readOnly, m_grouping);
    if (!readOnly) {
        // The full load brings the related patients' lines back after Refrescar and selects vID or
        // the first row; the loop then moves to the edited line. If that line no longer exists,
        // the selection made by the load stays.
        CargarTratamiento();
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (rowValue(m_rows[i], "id").toInt() == line)
                selectRow(int(i));
    }
}

void TdlgPacienteTratamiento::ConsultarTratamiento()
{
    openLine(true);
}

void TdlgPacienteTratamiento::ModificarTratamiento()
{
    openLine(false);
}

void TdlgPacienteTratamiento::BorrarTratamiento()
{
    const int row = DBGridTratamiento->currentRow();
    if (row < 0 || row >= int(m_rows.size()) || !DM)
        return;
    if (!Puede(*DM, Derecho::ModificarTratamiento)) {
        MensajeAviso(TextoNoAutorizado(Derecho::ModificarTratamiento));
        return;
    }
    if (Confirmar(Lng(QStringLiteral("QST_ELIMINAR_TRATAMIENTO"),
                      QStringLiteral("¿ESTA SEGURO QUE QUIERE ELIMINAR EL TRATAMIENTO?")))
        != kAnswerYes)
        return;
    // The row leaves m_rows only when the delete reports success, so a failed one leaves the grid
    // unchanged. The refill follows at once because the model still has the erased row.
    if (DeleteTreatmentLine(*DM, rowValue(m_rows[size_t(row)], "id").toInt())) {
        m_rows.erase(m_rows.begin() + row);
        refill();
    }
}

void TdlgPacienteTratamiento::IntroducirMedicamento()
{
    if (!DM)
        return;
    bool addToStock = true;
    // The question is asked only while the integration is active; any answer other than yes turns
    // the stock entry off. Without the integration, addToStock stays true.
    if (IntegracionCofaActiva()
        && PreguntarContinuar3(
               Lng(QStringLiteral("STR_EXISTE_INT_INVEN"), QStringLiteral("INTERFACE INVENTARIO MEDICAMENTOS ACTIVADO"))
                   + QStringLiteral("\n\r")
                   + Lng(QStringLiteral("STR_Q_ADD_INVENTARIO"),
                         QStringLiteral("¿QUIERES AÑADIR EL MEDICAMENTO AL INVENTARIO?")),
               Lng(QStringLiteral("STR_SI"), QStringLiteral("SI")), Lng(QStringLiteral("STR_NO"), QStringLiteral("NO")))
            != kAnswerYes)
        addToStock = false;
    PackIntakeResult r;
    try {
        r = IntroducirPack(vIDPaciente.toInt(), QString(), true, addToStock);
    } catch (const std::exception& e) {
        // A failure is reported and the method goes on, so the lines are reloaded in that case
        // too.
        DM->AppException(QString::fromUtf8(e.what()));
    }
    const int med = r.code.toInt();
    CargarTratamiento();
    // A code that isn't a positive number matches nothing and leaves the selection from the load.
    // If several lines have the medication, the last one ends up selected, as the loop doesn't
    // stop at the first match.
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (med > 0 && rowValue(m_rows[i], "idMedicamento").toInt() == med)
            selectRow(int(i));
}

} // namespace qorv

#include "moc_DlgPacienteTratamiento.cpp"
