/*
 * Builds a modal window with the stored versions of a patient's treatment on the left and the
 * lines of one version on the right. cargarVersiones fills m_versiones and then calls
 * cargarLineas, which reads and sorts m_lineas and hands them to mostrarLineas. Grid rows and
 * vector positions correspond one to one, so whatever changes a vector must refill its grid before
 * the user can click again. m_versionRow ties the two halves together: sorting and printing work
 * on the version it names, and -1 stands for none.
 */
#include "patients/ui/FormPacienteTratamientoHist.h"

#include "app/ui/GridColumns.h"
#include "app/ui/MessageDialogs.h"
#include "base/DateText.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "patients/TreatmentPrintout.h"
#include "patients/ui/DlgTratamientoEditar.h"
#include "patients/ui/HistoryListingDialog.h"
#include "patients/ui/PatientUi.h"
#include "settings/Preferences.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qorv {

namespace {

// The position in this array is the column number of DBGridTratamiento: filling and sorting both
// index it, so column 2, MEDICO, shows and sorts by the Medico field. A new column needs an entry
// here, a title in the constructor and the limit of 4 raised in mostrarLineas and ordenarPor.
const char* const kHistLineFields[] = {"IdMedicamento", "Medicamento", "Medico", "DosisVer"};

QColor histTitleColour()
{
    return QColor(0x4E, 0x68, 0x9A); // $009A684E
}

// The short columns (version, date, codes, doses) take what they show and
// `nameColumn` the rest: a date or a code is never shown cut; a long name,
// doctor or weekly rule goes on over the lines its row then takes.
QTableWidget* histGrid(QWidget* parent, const char* name, const QStringList& titles, int nameColumn)
{
    auto* g = namedWidget<QTableWidget>(parent, name);
    g->setColumnCount(int(titles.size()));
    g->setHorizontalHeaderLabels(titles);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setVisible(false);
    fitGridColumns(g, nameColumn);
    wrapGridTexts(g);
    return g;
}

QString histShownDate(const QDateTime& d)
{
    return TextoFechaHora(d);
}

} // namespace

TFormPacienteTratamientoHist::TFormPacienteTratamientoHist(int idPaciente, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_idPaciente(idPaciente)
{
    setObjectName(QStringLiteral("FormPacienteTratamientoHist"));
    setWindowTitle(
        Lng(QStringLiteral("CAPTION_lIS_HISTORICO_TRATAMIENTOS"), QStringLiteral("HISTORICO DE TRATAMIENTOS")));
    auto* root = new QVBoxLayout(this);
    MainMenu1 = namedWidget<QMenuBar>(this, "MainMenu1");
    MainMenu1->setNativeMenuBar(false);
    QMenu* archivo = MainMenu1->addMenu(QStringLiteral("Archivo"));
    archivo->setObjectName(QStringLiteral("Archivo1"));
    QAction* cerrar = archivo->addAction(QStringLiteral("Cerrar"));
    cerrar->setObjectName(QStringLiteral("Cerrar1"));
    QMenu* imprimir = MainMenu1->addMenu(QStringLiteral("Imprimir"));
    imprimir->setObjectName(QStringLiteral("Imprimir1"));
    QAction* trat = imprimir->addAction(QStringLiteral("Tratamiento"));
    trat->setObjectName(QStringLiteral("Tratamiento1"));
    QAction* hist = imprimir->addAction(QStringLiteral("Historico"));
    hist->setObjectName(QStringLiteral("Historico1"));
    root->addWidget(MainMenu1);

    auto* head = new QHBoxLayout;
    LTitulo = namedWidget<QLabel>(this, "LTitulo");
    QFont tf = LTitulo->font();
    tf.setBold(true);
    tf.setPointSize(13);
    LTitulo->setFont(tf);
    LabelAlta = namedWidget<QLabel>(this, "LabelAlta");
    LabelBaja = namedWidget<QLabel>(this, "LabelBaja");
    head->addWidget(LTitulo, 1);
    head->addWidget(LabelAlta);
    head->addSpacing(12);
    head->addWidget(LabelBaja);
    head->addSpacing(12);
    ToolButton1 = helpButton(this, "ToolButton1", 0);
    head->addWidget(ToolButton1);
    ToolButton3 = namedWidget<QToolButton>(this, "ToolButton3");
    ToolButton3->setText(Lng(QStringLiteral("CAPTION_SALIR"), QStringLiteral("SALIR")));
    head->addWidget(ToolButton3);
    root->addLayout(head);

    auto* grids = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(namedWidget<QLabel>(this, "LHistorico", QStringLiteral("HISTORICO DE MODIFICACIONES")));
    chCARGA = namedWidget<QCheckBox>(this, "chCARGA", QStringLiteral("VER SOLO CARGA"));
    left->addWidget(chCARGA);
    DBGridThist = histGrid(
        this, "DBGridThist",
        {QStringLiteral("VERSION"), QStringLiteral("FECHA"), QStringLiteral("CARGA"), QStringLiteral("USUARIO")}, 3);
    left->addWidget(DBGridThist, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(namedWidget<QLabel>(this, "LSeleccionado", QStringLiteral("TRATAMIENTO SELECCIONADO")));
    DBGridTratamiento = histGrid(
        this, "DBGridTratamiento",
        {QStringLiteral("CODIGO"), QStringLiteral("MEDICAMENTO"), QStringLiteral("MEDICO"), QStringLiteral("DOSIS")},
        1);
    DBGridTratamiento->horizontalHeader()->setSectionsClickable(true);
    right->addWidget(DBGridTratamiento, 1);
    grids->addLayout(left, 2);
    grids->addLayout(right, 3);
    root->addLayout(grids, 1);

    Label1 = namedWidget<QPushButton>(this, "Label1", QStringLiteral("TRATAMIENTO"));
    Label3 = namedWidget<QPushButton>(this, "Label3", QStringLiteral("HISTORICO"));
    Aceptar = namedWidget<QPushButton>(this, "Aceptar", QStringLiteral("CERRAR"));
    root->addLayout(buttonRow({Label1, Label3, Aceptar}));

    connect(chCARGA, &QCheckBox::toggled, this, &TFormPacienteTratamientoHist::cargarVersiones);
    // cellClicked comes from the mouse, not from selectRow, which is why cargarVersiones calls
    // cargarLineas itself after selecting the first row.
    connect(DBGridThist, &QTableWidget::cellClicked, this, [this](int row, int) { cargarLineas(row); });
    connect(DBGridTratamiento, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { abrirLinea(row); });
    connect(DBGridTratamiento->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TFormPacienteTratamientoHist::ordenarPor);
    connect(Label1, &QPushButton::clicked, this, &TFormPacienteTratamientoHist::imprimirTratamiento);
    connect(trat, &QAction::triggered, this, &TFormPacienteTratamientoHist::imprimirTratamiento);
    connect(Label3, &QPushButton::clicked, this, &TFormPacienteTratamientoHist::imprimirHistorico);
    connect(hist, &QAction::triggered, this, &TFormPacienteTratamientoHist::imprimirHistorico);
    connect(Aceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(cerrar, &QAction::triggered, this, &QDialog::accept);
    connect(ToolButton3, &QToolButton::clicked, this, &QDialog::accept);
    formCreated();
    resize(1100, 640);
    // Loading comes last because it writes to the labels and grids built above.
    UILoadPaciente();
    cargarVersiones();
}

void TFormPacienteTratamientoHist::UILoadPaciente()
{
    const HistoryListingPatient p = HistoryListingPatient::of(patientsDm(), m_idPaciente);
    LTitulo->setText(p.ref + QStringLiteral("   ") + p.nombre);
    LabelAlta->setText(QStringLiteral("ALTA: ")
                       + (p.alta.isValid() ? p.alta.toString(QStringLiteral("dd/MM/yyyy")) : QString()));
    LabelBaja->setText(QStringLiteral("BAJA: ")
                       + (p.baja.isValid() ? p.baja.toString(QStringLiteral("dd/MM/yyyy")) : QString()));
}

void TFormPacienteTratamientoHist::cargarVersiones()
{
    m_versiones = VersionesHistorico(patientsDm(), m_idPaciente, chCARGA->isChecked());
    DBGridThist->setRowCount(int(m_versiones.size()));
    for (int r = 0; r < int(m_versiones.size()); ++r) {
        const HistVersion& v = m_versiones[size_t(r)];
        const QStringList cells{QString::number(v.version), histShownDate(v.fecha), v.icarga, v.username};
        for (int c = 0; c < cells.size(); ++c)
            DBGridThist->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    // The old row number belongs to the replaced vector. It is cleared before the lines are read,
    // so that an empty result leaves no version for ordenarPor or imprimirTratamiento to index.
    m_versionRow = -1;
    if (!m_versiones.empty()) {
        DBGridThist->selectRow(0);
        cargarLineas(0);
    } else {
        // Without versions cargarLineas would return at its range check and leave the earlier
        // lines on screen, so they are emptied and drawn here instead.
        m_lineas.clear();
        mostrarLineas();
    }
}

void TFormPacienteTratamientoHist::cargarLineas(int row)
{
    // Also stops the call ordenarPor makes with -1 while there are no versions.
    if (row < 0 || row >= int(m_versiones.size()))
        return;
    m_versionRow = row;
    m_lineas = LineasVersionHistorico(patientsDm(), m_idPaciente, m_versiones[size_t(row)].version);
    // The chosen sort outlives the version: each newly read set of lines is ordered by it again.
    // At -1, before the first title click, the lines keep the order LineasVersionHistorico gave.
    if (m_sortColumn >= 0) {
        const QString f = QLatin1String(kHistLineFields[m_sortColumn]);
        // Both branches are strict, so equal values answer false either way round, as
        // std::stable_sort requires, and equal lines keep their read order. With a comparison
        // result of -1 ascending gives true and descending false.
        std::stable_sort(m_lineas.begin(), m_lineas.end(), [&](const QVariantMap& a, const QVariantMap& b) {
            const int c = compareValues(rowValue(a, f), rowValue(b, f));
            return m_sortDesc ? c > 0 : c < 0;
        });
    }
    mostrarLineas();
}

void TFormPacienteTratamientoHist::mostrarLineas()
{
    DBGridTratamiento->setRowCount(int(m_lineas.size()));
    for (int r = 0; r < int(m_lineas.size()); ++r) {
        const QColor colour = ColorLineaHistorico(m_lineas[size_t(r)]);
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(
                rowValue(m_lineas[size_t(r)], QLatin1String(kHistLineFields[c])).toString());
            item->setForeground(colour);
            DBGridTratamiento->setItem(r, c, item);
        }
    }
    keepRuleDaysWhole(DBGridTratamiento, 3);
    // Selecting row 0 brings the highlight back to the top line after a sort or a change of
    // version.
    if (!m_lineas.empty())
        DBGridTratamiento->selectRow(0);
}

void TFormPacienteTratamientoHist::ordenarPor(int column)
{
    if (column < 0 || column >= 4)
        return;
    // Has to be worked out while m_sortColumn still holds the previous column. Clicking column 1
    // three times gives ascending, descending, ascending; a click on column 2 then starts
    // ascending, since the columns differ.
    m_sortDesc = column == m_sortColumn && !m_sortDesc;
    // The old title loses its maroon before the new one gets it. For a repeated click both are the
    // same title, and the reverse order would leave it in the plain colour.
    if (m_sortColumn >= 0 && DBGridTratamiento->horizontalHeaderItem(m_sortColumn))
        DBGridTratamiento->horizontalHeaderItem(m_sortColumn)->setForeground(histTitleColour());
    m_sortColumn = column;
    if (QTableWidgetItem* h = DBGridTratamiento->horizontalHeaderItem(column))
        h->setForeground(QColor(0x80, 0x00, 0x00));
    // Reads the version again instead of sorting the lines in memory, so ties fall back to the
    // order of the read, not to that of the previous sort. With no version loaded only the choice
    // of column is kept for later.
    cargarLineas(m_versionRow);
}

void TFormPacienteTratamientoHist::abrirLinea(int row)
{
    if (row < 0 || row >= int(m_lineas.size()))
        return;
    if (!patientsDm().Usuario_isAdmin()) {
        MensajeAviso(Lng(QStringLiteral("WRN_CAMBIO_TRATAMIENTO"),
                         QStringLiteral("NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO")));
        return;
    }
    const QVariantMap& l = m_lineas[size_t(row)];
    TDlgTratamientoEditarv2 dlg(this);
    // The editor is filled from a copy: QVariantMap keys are case-sensitive, so ID and Idpaciente
    // are repeated as id and idPaciente while m_lineas keeps its own keys.
    QVariantMap fill = l;
    fill.insert(QStringLiteral("id"), rowValue(l, QStringLiteral("ID")));
    fill.insert(QStringLiteral("idPaciente"), rowValue(l, QStringLiteral("Idpaciente")));
    dlg.editor.fillFromRow(fill, rowValue(l, QStringLiteral("Qorv")).toBool());
    // Set after fillFromRow so that nothing in the filling can undo it, and before Execute runs
    // the dialog.
    dlg.editor.ModoConsulta = true;
    dlg.Execute();
}

void TFormPacienteTratamientoHist::imprimirTratamiento()
{
    if (m_lineas.empty() || m_versionRow < 0)
        return;
    const HistVersion& v = m_versiones[size_t(m_versionRow)];
    QApplication::setOverrideCursor(Qt::WaitCursor);
    DBGridTratamiento->setEnabled(false);
    // Built from the lines in memory, so the printout receives them in the sorted order on screen.
    // The last argument is true when no preferences are loaded or IprintFirmaMediTra is not 0:
    // null gives true, 0 gives false, 1 gives true.
    const labels::Document doc = ImprimirTratamiento(
        patientsDm(),
        Lng(QStringLiteral("CAPTION_LIS_TRATAMIENTO_HISTORICO_DEL_PACIENTE"),
            QStringLiteral("TRATAMIENTO HISTORICO DEL PACIENTE")),
        m_lineas, TreatmentPrintVersion{QString::number(v.version), histShownDate(v.fecha), v.username, v.icarga},
        labels::LabelSettings::fromPreferences(), !Preferences || Preferences->IprintFirmaMediTra != 0);
    DBGridTratamiento->setEnabled(true);
    // The normal cursor returns before the document is shown, so the viewer is not used under the
    // wait cursor.
    QApplication::restoreOverrideCursor();
    mostrarDocumento(doc, documentViewer);
    // Recorded once the viewer call has returned; the early return above, with nothing to print,
    // records nothing.
    RegistrarLOPD(Lng(QStringLiteral("CAPTION_LOPD_Listado_TRATAMIENTO_DEL_PACIENTE"),
                      QStringLiteral("Listado TRATAMIENTO DEL PACIENTE")),
                  eConsulta, eAceptado);
}

void TFormPacienteTratamientoHist::imprimirHistorico()
{
    int opcion = 0;
    // ACEPTAR with neither option marked would also leave 0, so both the result and the number are
    // checked.
    if (!ShowDlgSelectListadoHistorico(
            Lng(QStringLiteral("STR_SELECCIONAR_INFORME"), QStringLiteral("Seleccionar el Informe a Imprimir")),
            &opcion, QString(), QString(), this)
        || opcion == 0)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The tick in chCARGA goes along, so the listing is asked for with the same restriction as the
    // versions on screen.
    const labels::Document doc = ListadoHistorico(patientsDm(), m_idPaciente, opcion, chCARGA->isChecked(),
                                                  labels::LabelSettings::fromPreferences());
    QApplication::restoreOverrideCursor();
    mostrarDocumento(doc, documentViewer);
}

void ShowFormPacienteTratamientoHist(QWidget* parent)
{
    TDM& dm = patientsDm();
    // The form is tied to one patient by number, so with no current patient it is not opened at
    // all.
    if (!dm.Paciente())
        return;
    TFormPacienteTratamientoHist form(dm.Paciente()->id, parent ? parent : QApplication::activeWindow());
    form.exec();
}

} // namespace qorv

#include "moc_FormPacienteTratamientoHist.cpp"
