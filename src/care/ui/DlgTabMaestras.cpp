/*
 * Edits one category record, with its general data, time bands and special-treatment documents,
 * and also imports categories from a file. The constructor builds the controls and fills them
 * through mostrar(), or with defaults for a new category. Band edits change only m_bands, which
 * showBands() draws; the form writes nothing to the database until AceptarClick() gathers the
 * controls with fromControls(), validates and saves. The record as last read stays in m_read and
 * goes along with the save, which can refuse and have the stored category shown again.
 * setSoloLectura() turns the finished form into a viewer.
 */
#include "care/ui/DlgTabMaestras.h"

#include "app/ui/FormCaptions.h"
#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "care/ui/ListingUi.h"
#include "data/DataModule.h"
#include "settings/Settings.h"

#include <QComboBox>

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace qorv {

namespace {

// Without a data module this is a default QSqlDatabase, which is not a valid connection.
QSqlDatabase categoriesDb()
{
    return DM ? DM->mainDb() : QSqlDatabase();
}

const char* const kBandNames[] = {"DESAYUNO", "COMIDA", "CENA", "NOCHE"};

// Bands count from 1 and the names from 0: 1 gives DESAYUNO, 4 gives NOCHE, and 0 or 5 gives an
// empty text instead of reading outside the array.
QString bandName(int franja)
{
    return franja >= 1 && franja <= 4 ? QLatin1String(kBandNames[franja - 1]) : QString();
}

} // namespace

// A codigo of 0 asks for a new category. Any other code is loaded at the end of the constructor,
// and one that cannot be loaded turns the form into a new category as well.
TDlgTabMaestras::TDlgTabMaestras(int codtab, int codigo, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_codtab(codtab)
    , m_new(codigo == 0)
{
    setObjectName(QStringLiteral("DlgTabMaestras"));
    setWindowTitle(m_new ? Lng(QStringLiteral("CAPTION_NUEVO"), QStringLiteral("NUEVO"))
                         : Lng(QStringLiteral("CAPTION_EDITAR"), QStringLiteral("EDITAR")));
    // NUEVO or EDITAR by what it edits: the dialog's own title, kept out of
    // the language file (a harvested one would be put back over it).
    markDataField(this);
    auto* root = new QVBoxLayout;
    auto* head = new QFormLayout;
    // Hidden, yet the form depends on it: the logo and consent buttons and fromControls() all take
    // the category's code from this field.
    edtCodigo = namedWidget<QLineEdit>(this, "edtCodigo");
    edtCodigo->setVisible(false);
    edtDescripcion = namedWidget<QLineEdit>(this, "edtDescripcion");
    CBTipo = namedWidget<QComboBox>(this, "CBTipo");
    // The position in the list is the value kept in the record's tipo, 0 to 2, so reordering these
    // entries would change the meaning of saved categories.
    CBTipo->addItems({Lng(QStringLiteral("TIPO_CATEGORIA_AGRUPACION"), QStringLiteral("Agrupación")),
                      Lng(QStringLiteral("TIPO_CATEGORIA_RESIPLUS"), QStringLiteral("Resiplus")),
                      Lng(QStringLiteral("TIPO_CATEGORIA_WEB"), QStringLiteral("Web"))});
    CBTrataEsp = namedWidget<QComboBox>(this, "CBTrataEsp");
    CBFacturacion = namedWidget<QComboBox>(this, "CBFacturacion");
    // Here too the index is the stored value: 0 for NO, 1 for SI.
    for (QComboBox* c : {CBTrataEsp, CBFacturacion})
        c->addItems({QStringLiteral("NO"), QStringLiteral("SI")});
    head->addRow(namedWidget<QLabel>(this, "LDescripcion", QStringLiteral("DESCRIPCION")), edtDescripcion);
    head->addRow(namedWidget<QLabel>(this, "LTipo", QStringLiteral("TIPO DE CATEGORIA")), CBTipo);
    head->addRow(namedWidget<QLabel>(this, "LTrataEsp", QStringLiteral("TRATAMIENTO ESPECIAL")), CBTrataEsp);
    head->addRow(namedWidget<QLabel>(this, "LFacturacion", QStringLiteral("FACTURACIÓN")), CBFacturacion);
    root->addLayout(head);

    Paginas = namedWidget<QTabWidget>(this, "Paginas");
    TSInformacion = new QWidget;
    TSInformacion->setObjectName(QStringLiteral("TSInformacion"));
    auto* info = new QFormLayout(TSInformacion);
    edtNombre = namedWidget<QLineEdit>(TSInformacion, "edtNombre");
    edtDireccion = namedWidget<QPlainTextEdit>(TSInformacion, "edtDireccion");
    edtDireccion->setMaximumHeight(70);
    edtTelefono = namedWidget<QLineEdit>(TSInformacion, "edtTelefono");
    edtEmail = namedWidget<QLineEdit>(TSInformacion, "edtEmail");
    edtMedico = namedWidget<QLineEdit>(TSInformacion, "edtMedico");
    edtCIF = namedWidget<QLineEdit>(TSInformacion, "edtCIF");
    info->addRow(rowCaption(TSInformacion, edtNombre, QStringLiteral("NOMBRE")), edtNombre);
    info->addRow(rowCaption(TSInformacion, edtDireccion, QStringLiteral("DIRECCION")), edtDireccion);
    info->addRow(rowCaption(TSInformacion, edtTelefono, QStringLiteral("TELEFONO")), edtTelefono);
    info->addRow(rowCaption(TSInformacion, edtEmail, QStringLiteral("EMAIL")), edtEmail);
    info->addRow(rowCaption(TSInformacion, edtMedico, QStringLiteral("MEDICO")), edtMedico);
    info->addRow(rowCaption(TSInformacion, edtCIF, QStringLiteral("CIF")), edtCIF);
    Paginas->addTab(TSInformacion, QStringLiteral("Información Categoria"));

    TSFranjas = new QWidget;
    TSFranjas->setObjectName(QStringLiteral("TSFranjas"));
    auto* bandsBox = new QVBoxLayout(TSFranjas);
    DBGFranjas = namedWidget<QTableWidget>(TSFranjas, "DBGFranjas");
    DBGFranjas->setColumnCount(4);
    DBGFranjas->setHorizontalHeaderLabels(
        {QStringLiteral("Hora"), QStringLiteral("Inicio"), QStringLiteral("Fin"), QStringLiteral("Franja")});
    DBGFranjas->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGFranjas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGFranjas->verticalHeader()->setVisible(false);
    DBGFranjas->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    bandsBox->addWidget(DBGFranjas, 1);
    auto* inputs = new QHBoxLayout;
    CBFranja = namedWidget<QComboBox>(TSFranjas, "CBFranja");
    for (const char* n : kBandNames)
        CBFranja->addItem(QLatin1String(n));
    // No band is preselected; bandFromInputs() and EliminarClick() both refuse to act until one is
    // chosen.
    CBFranja->setCurrentIndex(-1);
    edtIni = namedWidget<TimeMaskEdit>(TSFranjas, "edtIni");
    edtFin = namedWidget<TimeMaskEdit>(TSFranjas, "edtFin");
    edtHora = namedWidget<QLineEdit>(TSFranjas, "edtHora");
    btnAnadir = namedWidget<QPushButton>(TSFranjas, "btnAnadir", QStringLiteral("AÑADIR"));
    btnModificar = namedWidget<QPushButton>(TSFranjas, "btnModificar", QStringLiteral("MODIFICAR"));
    btnEliminar = namedWidget<QPushButton>(TSFranjas, "btnEliminar", QStringLiteral("ELIMINAR"));
    inputs->addWidget(CBFranja);
    inputs->addWidget(edtIni);
    inputs->addWidget(edtFin);
    inputs->addWidget(namedWidget<QLabel>(TSFranjas, "LHora", QStringLiteral("HORA")));
    inputs->addWidget(edtHora);
    for (QPushButton* b : {btnAnadir, btnModificar, btnEliminar})
        inputs->addWidget(b);
    bandsBox->addLayout(inputs);
    Paginas->addTab(TSFranjas, QStringLiteral("Tomas - Franjas horarias"));

    TSTratamiento = new QWidget;
    TSTratamiento->setObjectName(QStringLiteral("TSTratamiento"));
    auto* special = new QGridLayout(TSTratamiento);
    edtConsenPaci = namedWidget<QLineEdit>(TSTratamiento, "edtConsenPaci");
    edtConsenResp = namedWidget<QLineEdit>(TSTratamiento, "edtConsenResp");
    edtLogo = namedWidget<QLineEdit>(TSTratamiento, "edtLogo");
    btnConsenPaci = namedWidget<QPushButton>(TSTratamiento, "btnConsenPaci", QStringLiteral("..."));
    btnConsenResp = namedWidget<QPushButton>(TSTratamiento, "btnConsenResp", QStringLiteral("..."));
    btnLogo = namedWidget<QPushButton>(TSTratamiento, "btnLogo", QStringLiteral("..."));
    imgLogo = namedWidget<QLabel>(TSTratamiento, "imgLogo");
    imgLogo->setMinimumSize(120, 60);
    special->addWidget(rowCaption(TSTratamiento, edtConsenPaci, QStringLiteral("CONSENTIMIENTO PACIENTE")), 0, 0);
    special->addWidget(edtConsenPaci, 0, 1);
    special->addWidget(btnConsenPaci, 0, 2);
    special->addWidget(rowCaption(TSTratamiento, edtConsenResp, QStringLiteral("CONSENTIMIENTO RESP.MEDICACIÓN")), 1,
                       0);
    special->addWidget(edtConsenResp, 1, 1);
    special->addWidget(btnConsenResp, 1, 2);
    special->addWidget(rowCaption(TSTratamiento, edtLogo, QStringLiteral("LOGOTIPO")), 2, 0);
    special->addWidget(edtLogo, 2, 1);
    special->addWidget(btnLogo, 2, 2);
    special->addWidget(imgLogo, 3, 1);
    Paginas->addTab(TSTratamiento, QStringLiteral("Tratamiento Especial"));
    root->addWidget(Paginas, 1);

    btnAceptar = formButton("btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = formButton("btnCancelar", QStringLiteral("CANCELAR"));
    layOutForm(root, {btnAceptar, btnCancelar});
    resize(640, 520);
    setProperty("helpContext", 42);
    fetch = updateServerFetch();

    // Stays empty for a new category, without a data module, or when the code is not found;
    // mostrar() then returns false and the defaults below are used.
    std::optional<CategoryRecord> r;
    if (!m_new && DM)
        r = loadCategory(categoriesDb(), codtab, codigo);
    if (!mostrar(r)) {
        m_new = true;
        // A new category gets its code here, from the numbering of its own table codtab, or 1
        // without a data module. The user never types it.
        edtCodigo->setText(QString::number(DM ? DM->MaxCategoria(codtab) : 1));
        CBTipo->setCurrentIndex(0);
        CBTrataEsp->setCurrentIndex(0);
        CBFacturacion->setCurrentIndex(0);
        m_bands = LeerBandas(QString(), defaultCategoryBands());
        showBands();
    }
    // The band page is the workshop's; the special-treatment page follows
    // its choice.
    Paginas->setTabVisible(1, EsModoTodo());
    // Set by hand this once, because the signal is connected only on the next line; later changes,
    // including those made by mostrar(), arrive through the signal.
    Paginas->setTabVisible(2, CBTrataEsp->currentIndex() == 1);
    Paginas->setCurrentIndex(0);
    connect(CBTrataEsp, &QComboBox::currentIndexChanged, this, [this](int i) { Paginas->setTabVisible(2, i == 1); });
    // Clicking a row copies it into the inputs, which is what ModificarClick() then reads back. A
    // row with neither hour text nor start is treated as blank and leaves the inputs alone.
    connect(DBGFranjas, &QTableWidget::cellClicked, this, [this](int row) {
        if (row < 0 || row >= m_bands.size())
            return;
        const BandRow& b = m_bands[row];
        if (b.Literal.isEmpty() && b.Fini.isEmpty())
            return;
        edtIni->showTime(b.Fini);
        edtFin->showTime(b.ffin);
        edtHora->setText(b.Literal);
        // Back from the band number to the list index: band 3 selects index 2, CENA, and a band of
        // 0 gives -1, no selection.
        CBFranja->setCurrentIndex(b.franja - 1);
    });
    connect(btnAnadir, &QPushButton::clicked, this, &TDlgTabMaestras::AnadirClick);
    connect(btnModificar, &QPushButton::clicked, this, &TDlgTabMaestras::ModificarClick);
    connect(btnEliminar, &QPushButton::clicked, this, &TDlgTabMaestras::EliminarClick);
    connect(btnLogo, &QPushButton::clicked, this, [this] {
        // The logo is looked up by the category's code, not by the name typed in edtLogo. The
        // picture is scaled to the label without distorting it, and an empty path keeps the
        // present one.
        const QString path = CategoriaLogo(categoriesDb(), edtCodigo->text().toInt(), fetch);
        if (!path.isEmpty())
            imgLogo->setPixmap(QPixmap(path).scaled(imgLogo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    });
    // Kind 1 is the patient's consent and 2 that of the person responsible for the medication.
    // Each handler keeps its own copy of the number, as the loop variable is gone by the time of a
    // click.
    for (auto [button, kind] : {std::pair{btnConsenPaci, 1}, std::pair{btnConsenResp, 2}})
        connect(button, &QPushButton::clicked, this, [this, kind = kind] {
            openCareDocument(CategoriaConsentimiento(categoriesDb(), kind, edtCodigo->text().toInt(), fetch));
        });
    connect(btnAceptar, &QPushButton::clicked, this, &TDlgTabMaestras::AceptarClick);
    connect(btnCancelar, &QPushButton::clicked, this, &TDlgTabMaestras::reject);
    formCreated();
}

// Fills the form from a stored record and returns true; without a record it changes nothing and
// returns false. It serves both the constructor and a refused save, so it must set every control
// that fromControls() reads.
bool TDlgTabMaestras::mostrar(const std::optional<CategoryRecord>& r)
{
    if (!r)
        return false;
    // saveCategory() receives this copy beside the new values, so it has to be the record the
    // controls were filled from.
    m_read = r;
    edtCodigo->setText(QString::number(r->codigo));
    edtCodigo->setReadOnly(true);
    edtDescripcion->setText(r->descripcion);
    // A type outside the list is shown as the nearest entry, for example 5 as index 2, and
    // accepting the form then saves that index.
    CBTipo->setCurrentIndex(std::clamp(r->tipo, 0, 2));
    CBTrataEsp->setCurrentIndex(r->trataEsp == 1 ? 1 : 0);
    CBFacturacion->setCurrentIndex(r->gruFac == 1 ? 1 : 0);
    edtNombre->setText(r->nombre);
    edtDireccion->setPlainText(r->direccion);
    edtTelefono->setText(r->telefono);
    edtEmail->setText(r->email);
    edtMedico->setText(r->medico);
    edtCIF->setText(r->nif);
    edtConsenPaci->setText(r->consenPaci);
    edtConsenResp->setText(r->consenResp);
    edtLogo->setText(r->logoName);
    // A category stored without bands starts from the default ones, and these are saved with it
    // when the form is accepted.
    m_bands = LeerBandas(QString(), r->franjas.isEmpty() ? defaultCategoryBands() : r->franjas);
    showBands();
    return true;
}

// Sorts m_bands itself, not just the view, so that row i of the grid is always m_bands[i]; the
// click, modify and delete handlers rely on that. Call it after each change to the list. The
// stable sort keeps the order within a band: bands 3, 1, 1 become 1, 1, 3 with the two 1s as they
// were.
void TDlgTabMaestras::showBands()
{
    std::stable_sort(m_bands.begin(), m_bands.end(),
                     [](const BandRow& a, const BandRow& b) { return a.franja < b.franja; });
    DBGFranjas->setRowCount(int(m_bands.size()));
    for (int i = 0; i < m_bands.size(); ++i) {
        const BandRow& b = m_bands[i];
        DBGFranjas->setItem(i, 0, new QTableWidgetItem(b.Literal));
        DBGFranjas->setItem(i, 1, new QTableWidgetItem(b.Fini));
        DBGFranjas->setItem(i, 2, new QTableWidgetItem(b.ffin));
        DBGFranjas->setItem(i, 3, new QTableWidgetItem(bandName(b.franja)));
    }
}

// Writes to *row only once the whole input is accepted, and leaves NomFranja as the caller set it.
// On false the caller must drop the operation.
bool TDlgTabMaestras::bandFromInputs(BandRow* row)
{
    if (CBFranja->currentIndex() < 0)
        return false;
    const BandCheck check = checkBandInput({edtHora->text(), edtIni->typed(), edtFin->typed()});
    if (!check.accepted) {
        // A refusal may come without a message; then nothing is shown and the focus stays where it
        // is. Otherwise the focus goes to the end time if the check names it, and to the start
        // time in the other cases.
        if (!check.message.isEmpty()) {
            MensajeError(check.message);
            (check.focus == QLatin1String("fin") ? edtFin : edtIni)->setFocus();
        }
        return false;
    }
    row->Fini = check.value.ini;
    row->ffin = check.value.fin;
    row->Literal = check.value.literal;
    // The list index plus one is the band: index 2, CENA, is stored as 3. storedNumber is
    // rewritten with it so that the two agree.
    row->franja = CBFranja->currentIndex() + 1;
    row->storedNumber = QString::number(row->franja);
    return true;
}

void TDlgTabMaestras::clearBandInputs()
{
    edtIni->clearTime();
    edtFin->clearTime();
    edtHora->clear();
    CBFranja->setCurrentIndex(-1);
}

void TDlgTabMaestras::AnadirClick()
{
    BandRow b;
    b.NomFranja = QStringLiteral("Residencia");
    if (!bandFromInputs(&b))
        return;
    m_bands.append(b);
    showBands();
    clearBandInputs();
}

// Works on a copy, so refused input leaves the list as it was, and the fields the inputs do not
// cover keep their values.
void TDlgTabMaestras::ModificarClick()
{
    const int row = DBGFranjas->currentRow();
    if (row < 0 || row >= m_bands.size())
        return;
    BandRow b = m_bands[row];
    if (!bandFromInputs(&b))
        return;
    m_bands[row] = b;
    showBands();
    clearBandInputs();
}

void TDlgTabMaestras::EliminarClick()
{
    // Besides a current row, a band must be chosen, which clicking a row normally does.
    // clearBandInputs() takes that choice away again, so pressing the button twice does not delete
    // a second row unseen.
    const int row = DBGFranjas->currentRow();
    if (CBFranja->currentIndex() < 0 || row < 0 || row >= m_bands.size())
        return;
    if (m_bands[row].Literal.isEmpty() && m_bands[row].Fini.isEmpty())
        return;
    m_bands.removeAt(row);
    showBands();
    clearBandInputs();
}

// Builds the record from what the form shows. Bands come from m_bands, so a time typed in the
// inputs but not yet added or modified is not part of it.
CategoryRecord TDlgTabMaestras::fromControls() const
{
    CategoryRecord r;
    r.codtab = m_codtab;
    r.codigo = edtCodigo->text().trimmed().toInt();
    r.descripcion = edtDescripcion->text();
    // A combo box without a selection reports -1; the lower limit turns that into 0.
    r.tipo = std::max(0, CBTipo->currentIndex());
    r.trataEsp = std::max(0, CBTrataEsp->currentIndex());
    r.gruFac = std::max(0, CBFacturacion->currentIndex());
    r.direccion = edtDireccion->toPlainText();
    r.telefono = edtTelefono->text();
    r.email = edtEmail->text();
    r.medico = edtMedico->text();
    r.nif = edtCIF->text();
    r.nombre = edtNombre->text();
    r.consenPaci = edtConsenPaci->text();
    r.consenResp = edtConsenResp->text();
    r.logoName = edtLogo->text();
    r.franjas = TextoBandas(m_bands);
    return r;
}

// Returns true only when the category was saved and the dialog accepted. Validation problems and
// database errors keep the form open with what was typed.
bool TDlgTabMaestras::AceptarClick()
{
    if (edtCodigo->text().trimmed().isEmpty()) {
        MensajeError(Lng(QStringLiteral("ERR_CODIGO_OBLIGATORIO"), QStringLiteral("CÓDIGO ES UN CAMPO OBLIGATORIO")));
        return false;
    }
    const CategoryRecord r = fromControls();
    if (const std::optional<CategoryProblem> p = validateCategory(categoriesDb(), r, m_new)) {
        MensajeError(p->message);
        QWidget* focus = edtDescripcion;
        if (p->field == QLatin1String("codigo"))
            focus = edtCodigo;
        else if (p->field == QLatin1String("direccion"))
            focus = edtDireccion;
        else if (p->field == QLatin1String("telefono"))
            focus = edtTelefono;
        else if (p->field == QLatin1String("email"))
            focus = edtEmail;
        // The page is brought forward before the focus is set, since a widget on a hidden page
        // cannot take it. The description and the code lie outside the pages, so for them the
        // current page stays.
        Paginas->setCurrentWidget(p->field == QLatin1String("descripcion") || p->field == QLatin1String("codigo")
                                      ? Paginas->currentWidget()
                                      : TSInformacion);
        focus->setFocus();
        return false;
    }
    CategorySaveOutcome saved = CategorySaveOutcome::Saved;
    try {
        saved = saveCategory(categoriesDb(), r, m_new, m_read);
    } catch (const DatabaseError& e) {
        MensajeError(e.text());
        return false;
    }
    if (saved != CategorySaveOutcome::Saved) {
        // Nothing was written: the category is shown as it now stands, or,
        // removed elsewhere, the editor closes.
        MensajeAviso(categorySaveRefusal(saved));
        // mostrar() replaces the user's entries and renews m_read, so the next attempt is compared
        // with the fresh record. A category that can no longer be loaded closes the editor just
        // like a deleted one.
        if (saved == CategorySaveOutcome::Deleted || !mostrar(loadCategory(categoriesDb(), m_codtab, r.codigo)))
            reject();
        return false;
    }
    accept();
    return true;
}

// Returns true only if at least one category was written, so a caller can tell whether there is
// anything new to show. Declining the question, a missing file, a failed import and an import of
// zero lines all give false, and only the failed import shows an error.
bool ImportarCategoriasCOFGU(QWidget*, const CategoryFileFetch& fetch)
{
    if (!DM
        || ShowConfirm(
               QStringLiteral("Quieres importar las categorias creadas por el Colegio Oficial de Farmaceuticos de "
                              "Guadalajara"))
            != 1)
        return false;
    const QString name = QLatin1String(kCategoryFileName);
    if (fetch)
        fetch(name); // a failed fetch leaves the local copy in use
    const QString path = QDir(categoryFilesFolder()).filePath(name);
    if (!QFileInfo::exists(path))
        return false;
    QString error;
    // An empty result means failure and is not the same as 0, which is an import that ran and
    // wrote nothing.
    const std::optional<int> written = importCategoryLines(categoriesDb(), readCategoryFileLines(path), &error);
    if (!written) {
        MensajeError(error);
        return false;
    }
    return *written > 0;
}

// Call it after construction, as it works on the controls already there. Text fields become
// read-only so their contents can still be selected and copied; combo boxes have no such mode and
// are disabled. Clicking a band still shows it in the inputs, but the buttons that would change
// the list are off.
void TDlgTabMaestras::setSoloLectura()
{
    for (QLineEdit* e : findChildren<QLineEdit*>())
        e->setReadOnly(true);
    for (QPlainTextEdit* e : findChildren<QPlainTextEdit*>())
        e->setReadOnly(true);
    for (QComboBox* c : findChildren<QComboBox*>())
        c->setEnabled(false);
    for (QPushButton* b : {btnAnadir, btnModificar, btnEliminar, btnConsenPaci, btnConsenResp, btnLogo})
        b->setEnabled(false);
    DBGFranjas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    btnAceptar->hide();
    btnCancelar->hide();
    // Looked at, not edited: titled as the category menu's entry, and
    // closed with its window's button or Escape.
    setWindowTitle(Lng(QStringLiteral("CAPTION_MENU_CAT_FICHA"), QStringLiteral("Ficha Categoria")));
}

} // namespace qorv

#include "moc_DlgTabMaestras.cpp"
