/*
 * Screen that looks up where the packs of one medicine are and shows the rows in a sortable,
 * printable grid. Whether a medicine is picked from the combo, typed or scanned, its code ends up
 * in edtCN, which Filtrar checks before Trazar fills m_list. The grid reads m_list through two
 * stacked models, so a change to the table shows only after m_model->refresh(). Sorting and
 * printing work on the rows already held in m_list and run no new search. The scanner hook holds a
 * lambda on this object, so it is released on deactivation, on leaving and in the destructor.
 */
#include "care/ui/FormTrazabilidad.h"
#include "app/ui/GridColumns.h"

#include "app/ui/FormCaptions.h"
#include "app/ui/ListingParts.h"
#include "app/ui/MessageDialogs.h"
#include "app/ui/ScannerHook.h"
#include "app/ui/ScreenHost.h"
#include "app/ui/ScreenNames.h"
#include "app/ui/ScreenOpeners.h"
#include "base/DateText.h"
#include "base/Language.h"
#include "care/Traceability.h"
#include "care/ui/ListingUi.h"
#include "catalogue/MedicationStore.h"
#include "data/CalcFields.h"
#include "data/CatalogueCodes.h"
#include "data/DataModule.h"
#include "labels/LabelSettings.h"
#include "labels/ListingReports.h"
#include "rules/PackCheck.h"
#include "settings/Preferences.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace qorv {

namespace {

// Pairs a field of the trace table with the title its grid column carries. The position in
// kTraceColumns is the column number used by the model, the sorting and the caption's event
// filter.
struct TraceGridColumn {
    const char* field;
    const char* title;
};
// The order matters: column 2 is sorted by a double click on LSituacion and column 3 is
// right-aligned, both by number. Moving an entry means changing those numbers too.
const TraceGridColumn kTraceColumns[] = {
    {"RefPaciente", "PACIENTE"}, {"Nombre", "NOMBRE"}, {"DESORIG", "SITUACION"}, {"Cantidad", "CANTIDAD"},
    {"FechaInicio", "INICIO"},   {"FechaFin", "FIN"},  {"lote", "LOTE"},         {"Caducidad", "CADUCIDAD"},
    {"NSerie", "Nº SERIE"},
};
// Has to match the number of entries in kTraceColumns, since headerData and GridTitleSort use it
// as the bound before indexing the array.
constexpr int kTraceColumnCount = 9;

QStringList traceColumnFields()
{
    QStringList fields;
    for (const TraceGridColumn& c : kTraceColumns)
        fields << QLatin1String(c.field);
    return fields;
}

// The grid's nine columns over the list's fields.
class TraceGridModel : public MemTableColumnsModel {
public:
    // The field list handed to the base keeps the order of kTraceColumns, so a column number means
    // the same in the table, the header and the sort.
    TraceGridModel(MemTableModel* source, QObject* parent)
        : MemTableColumnsModel(source, traceColumnFields(), parent)
    {
    }
    // Field whose title is painted blue. GridTitleSort sets it and Filtrar clears it, because a
    // fresh result has no column sorted by the user.
    QString sortedField;
    QVariant data(const QModelIndex& i, int role) const override
    {
        // Only the displayed text is reworked here; other roles fall through to the base model.
        // Dates become text at this point alone, so the table keeps real dates and sorts by them
        // rather than by their day-first text.
        if (role == Qt::DisplayRole && i.isValid()) {
            const QVariant v = table()->value(i.row(), columnField(i.column()));
            if (v.typeId() == QMetaType::QDate)
                return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
            // A date with a time shows its day only, so 5 March 2024 14:30 reads 05/03/2024.
            if (v.typeId() == QMetaType::QDateTime)
                return v.toDateTime().date().toString(QStringLiteral("dd/MM/yyyy"));
            return v;
        }
        if (role == Qt::TextAlignmentRole && i.column() == 3)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return MemTableColumnsModel::data(i, role);
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        // The bound check comes before any indexing of kTraceColumns. Titles are read as UTF-8
        // because "Nº SERIE" is not plain ASCII, while the field names are and can be compared as
        // Latin-1.
        if (o == Qt::Horizontal && section >= 0 && section < kTraceColumnCount) {
            if (role == Qt::DisplayRole)
                return shownColumnTitle(this, QString::fromUtf8(kTraceColumns[section].title));
            if (role == Qt::ForegroundRole)
                return QLatin1String(kTraceColumns[section].field) == sortedField ? QColor(Qt::blue) : QVariant();
            if (role == Qt::TextAlignmentRole && section == 3)
                return int(Qt::AlignRight | Qt::AlignVCenter);
        }
        return MemTableColumnsModel::headerData(section, o, role);
    }
};

} // namespace

// m_list starts as traceTable(), so the models have their fields before any search has run. The
// widgets are made before the connections and the event filter that use them.
TFormTrazabilidad::TFormTrazabilidad(ScreenOpeners* screens, QWidget* parent)
    : TQorvForm(parent)
    , m_screens(screens)
    , m_list(traceTable())
{
    setObjectName(QStringLiteral("FormTrazabilidad"));
    setWindowTitle(Lng(QStringLiteral("CAPTION_LIS_TRAZABILIDAD_DE_MEDICAMENTOS"),
                       QStringLiteral("TRAZABILIDAD DE MEDICAMENTOS")));
    auto* root = listingRoot(this);
    MainMenu1 = listingMenuBar(this);
    QMenu* archivo = namedMenu(MainMenu1, "Archivo1", QStringLiteral("Archivo"));
    addNamedActions(archivo, {{&Adherencia1, "Adherencia1", "Adherencia"}, {&Cerrar1, "Cerrar1", "Cerrar"}});
    PopupMenu1 = namedWidget<QMenu>(this, "PopupMenu1");
    QMenu* filtro = namedMenu(PopupMenu1, "Filtro1", QStringLiteral("Filtro"));
    addNamedActions(
        filtro,
        {{&AplicarFiltro1, "AplicarFiltro1", "Aplicar Filtro"}, {&QuitarFiltro1, "QuitarFiltro1", "Quitar Filtro"}});

    auto* titleLabel = listingTitle(this);
    btnAyuda = listingHelpButton(this, 21);
    btnSalir = listingExitButton(this);
    root->addLayout(listingTitleBar(MainMenu1, titleLabel, {btnAyuda, btnSalir}));

    auto* filters = new QHBoxLayout;
    CBMedicamento = namedWidget<QComboBox>(this, "CBMedicamento");
    CBMedicamento->setMaxVisibleItems(20);
    edtCN = namedWidget<QLineEdit>(this, "edtCN");
    edtLote = namedWidget<QLineEdit>(this, "edtLote");
    CBSituacion = namedWidget<QComboBox>(this, "CBSituacion");
    addCaptionedField(this, filters, "LMedicamento", QStringLiteral("MEDICAMENTO"), CBMedicamento, 3);
    addCaptionedField(this, filters, "LCN", QStringLiteral("CN"), edtCN, 1);
    addCaptionedField(this, filters, "LLote", QStringLiteral("LOTE"), edtLote, 1);
    LSituacion = addCaptionedField(this, filters, "LSituacion", QStringLiteral("SITUACION"), CBSituacion, 1);
    // A double click on the caption sorts by the situation, as its title does.
    LSituacion->installEventFilter(this);
    btnFiltrar = namedWidget<QPushButton>(this, "btnFiltrar", QStringLiteral("FILTRAR"));
    btnImprimir = namedWidget<QPushButton>(this, "btnImprimir", QStringLiteral("IMPRIMIR"));
    filters->addWidget(btnFiltrar, 0, Qt::AlignBottom);
    filters->addWidget(btnImprimir, 0, Qt::AlignBottom);
    root->addLayout(filters);

    // The model keeps the address of m_list. Filtrar therefore assigns a new table into the same
    // member instead of replacing the object, and then refreshes.
    auto* source = new MemTableModel(&m_list, this);
    m_model = source;
    DBGTraza = namedWidget<QTableView>(this, "DBGTraza");
    DBGTraza->setModel(new TraceGridModel(source, this));
    DBGTraza->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGTraza->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGTraza->verticalHeader()->setVisible(false);
    // The patient's name whole beside columns as wide as they read.
    fitGridColumns(DBGTraza, 1, true);
    DBGTraza->horizontalHeader()->setSectionsClickable(true);
    DBGTraza->setContextMenuPolicy(Qt::CustomContextMenu);
    root->addWidget(DBGTraza, 1);

    connect(btnFiltrar, &QPushButton::clicked, this, &TFormTrazabilidad::Filtrar);
    connect(AplicarFiltro1, &QAction::triggered, this, &TFormTrazabilidad::Filtrar);
    connect(QuitarFiltro1, &QAction::triggered, this, &TFormTrazabilidad::QuitarFiltro);
    connect(btnImprimir, &QPushButton::clicked, this, &TFormTrazabilidad::Imprimir);
    // activated fires only on a choice by the user, so the setCurrentIndex calls elsewhere in this
    // class do not write back into edtCN.
    connect(CBMedicamento, &QComboBox::activated, this,
            [this](int i) { edtCN->setText(CBMedicamento->itemData(i).toString()); });
    // textEdited, unlike textChanged, ignores setText and clear. Code that fills edtCN has to call
    // syncMedicationFromCn itself, as ConvertirCodigo does.
    connect(edtCN, &QLineEdit::textEdited, this, &TFormTrazabilidad::syncMedicationFromCn);
    connect(edtCN, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    connect(edtCN, &QLineEdit::editingFinished, this, [this] {
        // Passing through an empty field is not a search; without this check Filtrar would
        // complain about the missing medicine each time the focus moved on.
        if (edtCN->text().isEmpty() && edtLote->text().isEmpty())
            return;
        ConvertirCodigo(edtCN->text());
        Filtrar();
    });
    connect(DBGTraza->horizontalHeader(), &QHeaderView::sectionClicked, this, &TFormTrazabilidad::GridTitleSort);
    connect(DBGTraza, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(DBGTraza->viewport()->mapToGlobal(p)); });
    connect(Adherencia1, &QAction::triggered, this, [this] {
        // The scanner is released before the other screen opens, so that codes read there do not
        // start a search here.
        if (m_screens && m_screens->contains(QStringLiteral("FormAdherencia"))) {
            unhookScanner(this);
            m_screens->open(QStringLiteral("FormAdherencia"));
        }
    });
    connect(Cerrar1, &QAction::triggered, this, &TFormTrazabilidad::leave);
    connect(btnSalir, &QToolButton::clicked, this, &TFormTrazabilidad::leave);
    // The default output shows the report over this screen. The member is public, so a caller can
    // put another receiver in its place after construction.
    reportOutput = [this](const labels::Document& doc) { showCareReport(doc, this); };
    formCreated();
}

TFormTrazabilidad::~TFormTrazabilidad()
{
    // Leaving CN as the screen goes is not a search.
    edtCN->blockSignals(true);
    // The hooked lambda captures this, so it must not outlive the object.
    unhookScanner(this);
}

void TFormTrazabilidad::showEvent(QShowEvent* event)
{
    TQorvForm::showEvent(event);
    // A spontaneous show comes from the window system, for instance on restoring a minimised
    // window. Returning here keeps the filters and the result, which UIInit would otherwise clear.
    if (event->spontaneous())
        return;
    hookScanner(this, [this](const QString& code) { UI_OnGetBarcode(code); });
    Adherencia1->setVisible(m_screens && m_screens->contains(QStringLiteral("FormAdherencia")));
    UIInit();
}

// The scanner follows the active window: it is hooked when this one gains activation and released
// when it loses it, so a read code does not search behind another window.
void TFormTrazabilidad::changeEvent(QEvent* event)
{
    TQorvForm::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow())
        hookScanner(this, [this](const QString& code) { UI_OnGetBarcode(code); });
    else
        unhookScanner(this);
}

bool TFormTrazabilidad::eventFilter(QObject* watched, QEvent* event)
{
    // Column 2 is DESORIG in kTraceColumns. The event is still passed on to the base class
    // afterwards.
    if (watched == LSituacion && event->type() == QEvent::MouseButtonDblClick)
        GridTitleSort(2);
    return TQorvForm::eventFilter(watched, event);
}

// Returns the screen to its starting state and reloads the medicines. Each combo entry carries
// idMedicamento as text in its item data, which is what syncMedicationFromCn looks up. Without a
// data module the combo stays empty.
void TFormTrazabilidad::UIInit()
{
    m_list.emptyDataSet();
    m_model->refresh();
    CBMedicamento->clear();
    if (DM)
        for (const QVariantMap& m :
             DM->rows(QStringLiteral("SELECT idMedicamento, Medicamento, Descripcion FROM Medicamento"
                                     " ORDER BY Medicamento")))
            CBMedicamento->addItem(QStringLiteral("%1 %2").arg(m.value(QStringLiteral("Medicamento")).toString(),
                                                               m.value(QStringLiteral("Descripcion")).toString()),
                                   m.value(QStringLiteral("idMedicamento")).toString());
    // Adding the first item to an empty combo selects it, so the selection is taken away again
    // here; otherwise the combo would name a medicine while edtCN is blank.
    CBMedicamento->setCurrentIndex(-1);
    CBSituacion->clear();
    // The blank first entry makes the index equal to the situation code: index 0 is no situation
    // and index 3 is code 3. Filtrar passes the index on directly and relies on this.
    CBSituacion->addItem(QString());
    for (int code = 1; code <= 4; ++code)
        CBSituacion->addItem(DesOrig(code));
    CBSituacion->setCurrentIndex(-1);
    edtCN->clear();
    edtLote->clear();
}

void TFormTrazabilidad::syncMedicationFromCn()
{
    // findData gives -1 for a code that is not in the list, so a half-typed code simply shows no
    // medicine. The text is trimmed because the comparison is with the stored text.
    CBMedicamento->setCurrentIndex(edtCN->text().isEmpty() ? -1 : CBMedicamento->findData(edtCN->text().trimmed()));
}

// Fills both edtCN and edtLote from a single code, replacing what they held. Both are derived from
// the same text after SinSufijoLector, under the same country rules. With no Preferences the
// country text is "0".
void TFormTrazabilidad::ConvertirCodigo(const QString& code)
{
    PackRules reglas;
    reglas.pais = PaisDeTexto(Preferences ? Preferences->Pais : QStringLiteral("0"));
    CatalogueCodes catalogo(DM ? DM->mainDb() : QSqlDatabase());
    // The rules hold only a pointer, so catalogo has to live until both conversions below are
    // done.
    reglas.catalogo = &catalogo;
    const QString trimmed = SinSufijoLector(code);
    edtCN->setText(CodigoNacionalDeBarras(trimmed, reglas));
    edtLote->setText(LoteDeCodigo(trimmed, reglas));
    syncMedicationFromCn();
}

void TFormTrazabilidad::UI_OnGetBarcode(const QString& code)
{
    ConvertirCodigo(code);
    Filtrar();
}

// Checks first, searches afterwards: a refused code leaves the previous rows in the grid and puts
// the focus back on edtCN. A missing data module also returns false, but without a message.
bool TFormTrazabilidad::Filtrar()
{
    if (edtCN->text().trimmed().isEmpty()) {
        MensajeError(Lng(QStringLiteral("ERR_MEDICAMENTO_NO_DEFINIDA"),
                         QStringLiteral("NO SE HA ESPECIFICADO NUNGUN MEDICAMENTO")));
        edtCN->setFocus();
        return false;
    }
    const std::optional<int> code = traceMedicationCode(edtCN->text());
    if (!code) {
        MensajeError(Lng(QStringLiteral("ERR_CODIGO_NUMERICO"), QStringLiteral("Codigo ha de ser numerico")).toUpper());
        edtCN->setFocus();
        return false;
    }
    if (!DM)
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The situation combo may have no selection, index -1; std::max turns that into 0, the same as
    // its blank entry. Indexes 1 to 4 pass unchanged as codes.
    m_list = Trazar(DM->mainDb(),
                    TraceFilter{*code, edtLote->text().trimmed(), std::max(0, CBSituacion->currentIndex())});
    // Both records of the sort are cleared together: m_sortField so that the next title click
    // starts ascending, sortedField so that no title stays blue.
    m_sortField.clear();
    static_cast<TraceGridModel*>(DBGTraza->model())->sortedField.clear();
    m_model->refresh();
    QApplication::restoreOverrideCursor();
    if (m_list.rowCount() > 0)
        DBGTraza->selectRow(0);
    return true;
}

void TFormTrazabilidad::QuitarFiltro()
{
    // Neither setCurrentIndex nor clear sets off the activated and textEdited handlers, so each
    // field is reset on its own and no search starts.
    CBSituacion->setCurrentIndex(-1);
    CBMedicamento->setCurrentIndex(-1);
    edtCN->clear();
    edtLote->clear();
    m_list.emptyDataSet();
    m_model->refresh();
}

void TFormTrazabilidad::GridTitleSort(int column)
{
    if (column < 0 || column >= kTraceColumnCount)
        return;
    const QString field = QLatin1String(kTraceColumns[column].field);
    // The first click sorts ascending, each further click on it reverses.
    m_sortDescending = m_sortField == field ? !m_sortDescending : false;
    m_sortField = field;
    // The second list names the fields to sort downwards, so it repeats the field for a descending
    // sort and is empty for an ascending one.
    m_list.setIndex({field}, m_sortDescending ? QStringList{field} : QStringList{});
    static_cast<TraceGridModel*>(DBGTraza->model())->sortedField = field;
    m_model->refresh();
}

// Prints the rows of m_list in their current order without searching again. With both text fields
// blank, or with no rows, it returns silently.
void TFormTrazabilidad::Imprimir()
{
    if ((edtCN->text().isEmpty() && edtLote->text().isEmpty()) || m_list.rowCount() == 0)
        return;
    QString medicamento;
    // The medicine's name is read for the heading. A code that is not numeric asks for id -1, and
    // when no row is found the name stays empty, in which case the code is left out of the report
    // as well.
    if (DM && !edtCN->text().isEmpty()) {
        const auto rows = DM->rows(QStringLiteral("SELECT idMedicamento, Medicamento, Descripcion FROM Medicamento"
                                                  " WHERE idMedicamento = :id"),
                                   {{QStringLiteral("id"), traceMedicationCode(edtCN->text()).value_or(-1)}});
        if (!rows.empty())
            medicamento = rows.front().value(QStringLiteral("Medicamento")).toString() + u' '
                + rows.front().value(QStringLiteral("Descripcion")).toString();
    }
    labels::ReportRows rows;
    rows.count = m_list.rowCount();
    const MemTable* list = &m_list;
    // The lambda reads m_list through a pointer while the document is built, so the table must not
    // change during that call. Date-times are cut to their day, as in the grid.
    rows.text = [list](int row, const QString& field) {
        const QVariant v = list->value(row, field);
        if (v.typeId() == QMetaType::QDateTime)
            return TextoFecha(v.toDateTime().date());
        return TextoValor(v);
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const labels::Document doc = labels::PrintQRTrazabilidad(
        Lng(QStringLiteral("CAPTION_LIS_TRAZABILIDAD_DE_MEDICAMENTOS"), QStringLiteral("TRAZABILIDAD DE MEDICAMENTOS")),
        rows, medicamento, medicamento.isEmpty() ? QString() : edtCN->text().trimmed(), CBSituacion->currentText(),
        edtLote->text(), labels::LabelSettings::fromPreferences());
    QApplication::restoreOverrideCursor();
    if (reportOutput)
        reportOutput(doc);
}

// Does nothing while another window is open above this one.
void TFormTrazabilidad::leave()
{
    if (windowOpenAbove(this))
        return;
    // Moving the focus away would emit editingFinished and start a search on a screen that is
    // being left, so the signals are blocked first.
    edtCN->blockSignals(true);
    unhookScanner(this);
    // Back to the screen it was opened from (the patient list), else to the
    // start screen.
    leaveToOpener(this, m_screens);
}

// The lambda builds the form when ShowEmbeddedForm calls it; the type index identifies the form by
// its class.
QWidget* ShowFormTrazabilidad(ScreenOpeners* screens, QWidget* mainWindow)
{
    return ShowEmbeddedForm(
        std::type_index(typeid(TFormTrazabilidad)), [screens] { return new TFormTrazabilidad(screens); }, mainWindow,
        0);
}

} // namespace qorv

#include "moc_FormTrazabilidad.cpp"
