/*
 * Collects one medicine to add to a blister and turns it into an edit line. One of three pages is
 * shown, for the patient's stock, a typed or scanned code, or a medicine described by hand, with
 * portion and posology common to them. Typed keys and machine scans end in the same pack fields,
 * and the catalogue list follows the code. Aceptar gathers the fields, has them checked and keeps
 * the checked entry, from which linea() builds its result, so linea() is meant to be called after
 * acceptance. While it listens to the scanner the dialog holds a claim on the machine, given back
 * in its destructor.
 */
#include "validation/ui/DlgNuevoMedicamento.h"
#include "app/ui/GridColumns.h"

#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "catalogue/MedicationStore.h"
#include "data/CatalogueCodes.h"
#include "data/DataModule.h"
#include "loading/core/MachineClaim.h"
#include "machine/Dispenser.h"
#include "machine/DispenserTcp.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qorv {

namespace {

QString txtNuevo(const char* key, const char* def)
{
    return Lng(QLatin1String(key), QString::fromUtf8(def));
}

// The key every run claims the machine under: its connection.
const void* maquinaDe(TDispenser* escaner)
{
    // The key is a bare address, so claim and release must both get it from here. Converting from
    // the TCP type matters because, with several base classes, the address of an object can differ
    // from that of its TDispenser part.
    if (auto* tcp = qobject_cast<TDispenserTCP*>(escaner))
        return tcp;
    return escaner;
}

} // namespace

// Builds the widgets first, then loads the stock, picks the page and at the end starts listening
// to the scanner, as a scan writes into the fields and needs the catalogue codes.
TDlgNuevoMedicamento::TDlgNuevoMedicamento(TDM& dm, int idPaciente, const NuevoMedicamentoAjustes& ajustes,
                                           TDispenser* escaner, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_dm(dm)
    , m_idPaciente(idPaciente)
    , m_ajustes(ajustes)
    , m_escaner(escaner)
{
    setObjectName(QStringLiteral("DlgNuevoMedicamento"));
    setWindowTitle(QStringLiteral("Nuevo Medicamento"));
    // Wide enough for the stock's medicine named whole beside its lot, expiry
    // and quantity.
    resize(960, 440);
    // The pages are added in the order stock, code, manual code. The value of m_pagina is used
    // directly as their index, so the order has to match its enumeration.
    paginas = namedWidget<QStackedWidget>(this, "PageControl1");

    // Stock page.
    DBGridInventario = namedWidget<QTableWidget>(this, "DBGridInventario");
    DBGridInventario->setColumnCount(5);
    DBGridInventario->setHorizontalHeaderLabels(
        {QStringLiteral("CN"), txtNuevo("CAPTION_MEDICAMENTO", "Medicamento"), txtNuevo("CAPTION_LOTE", "Lote"),
         txtNuevo("CAPTION_CADUCIDAD", "Caducidad"), QStringLiteral("Cantidad")});
    DBGridInventario->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridInventario->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGridInventario->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The code, lot, expiry and quantity as wide as they read, the name the
    // rest, whole.
    fitGridColumns(DBGridInventario, 1, true);
    DBGridInventario->verticalHeader()->setVisible(false);
    paginas->addWidget(DBGridInventario);

    // Code page.
    auto* codigo = new QWidget(this);
    auto* fc = new QFormLayout(codigo);
    edtCodigo = namedWidget<QLineEdit>(codigo, "edtCodigo");
    edtLote = namedWidget<QLineEdit>(codigo, "edtLote");
    edtCaducidad = namedWidget<QLineEdit>(codigo, "edtCaducidad");
    edtNSerie = namedWidget<QLineEdit>(codigo, "edtNSerie");
    DBLookupComboBox1 = namedWidget<QComboBox>(codigo, "DBLookupComboBox1");
    // As wide as a name and its form, not as the catalogue's longest entry:
    // that would push the dialog past the screen and cut its captions.
    DBLookupComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    DBLookupComboBox1->setMinimumContentsLength(50);
    fc->addRow(txtNuevo("CAPTION_CODIGO_MEDICAMENTO", "CÓDIGO MEDICAMENTO"), edtCodigo);
    fc->addRow(txtNuevo("CAPTION_LOTE", "LOTE"), edtLote);
    fc->addRow(txtNuevo("CAPTION_CADUCIDAD", "CADUCIDAD"), edtCaducidad);
    fc->addRow(txtNuevo("CAPTION_NSERIE", "Nº SERIE"), edtNSerie);
    fc->addRow(txtNuevo("CAPTION_MEDICAMENTO", "MEDICAMENTO"), DBLookupComboBox1);
    paginas->addWidget(codigo);

    // Manual code page.
    auto* manual = new QWidget(this);
    auto* fm = new QFormLayout(manual);
    UKCodMed = namedWidget<QLineEdit>(manual, "UKCodMed");
    UKLote = namedWidget<QLineEdit>(manual, "UKLote");
    UKCaducidad = namedWidget<QLineEdit>(manual, "UKCaducidad");
    UKDescMed = namedWidget<QLineEdit>(manual, "UKDescMed");
    UKNserie = namedWidget<QLineEdit>(manual, "UKNserie");
    fm->addRow(txtNuevo("CAPTION_CODIGO_MEDICAMENTO", "CÓDIGO MEDICAMENTO"), UKCodMed);
    fm->addRow(txtNuevo("CAPTION_LOTE", "LOTE"), UKLote);
    fm->addRow(txtNuevo("CAPTION_CADUCIDAD", "CADUCIDAD"), UKCaducidad);
    fm->addRow(txtNuevo("CAPTION_MEDICAMENTO", "MEDICAMENTO"), UKDescMed);
    fm->addRow(txtNuevo("CAPTION_NSERIE", "Nº SERIE"), UKNserie);
    paginas->addWidget(manual);

    CPorcion = namedWidget<QComboBox>(this, "CPorcion");
    // The position, not the text, goes into the entry as its portion: 0 for none, 1 for 1/4, 2 for
    // 1/2 and 3 for 1/3. Reordering the items would change what is saved.
    CPorcion->addItems({QStringLiteral(" "), QStringLiteral("1/4"), QStringLiteral("1/2"), QStringLiteral("1/3")});
    EDTPosologia = namedWidget<QLineEdit>(this, "EDTPosologia");
    auto* comunes = new QFormLayout;
    comunes->addRow(txtNuevo("CAPTION_TAMANO_PASTILLA", "Tamaño de la pastilla :"), CPorcion);
    comunes->addRow(txtNuevo("CAPTION_POSOLOGIA_", "Posologia :"), EDTPosologia);

    BAceptar = formButton("BAceptar", txtNuevo("CAPTION_ACEPTAR", "ACEPTAR"));
    BCancelar = formButton("BCancelar", txtNuevo("CAPTION_CANCELAR", "CANCELAR"));
    LMaquinaOcupada = namedWidget<QLabel>(this, "LMaquinaOcupada");
    LMaquinaOcupada->setText(txtNuevo("ERR_MAQUINA_OCUPADA", "LA MAQUINA ESTA CARGANDO EL BLISTER DE OTRO PACIENTE"));
    LMaquinaOcupada->setWordWrap(true);
    LMaquinaOcupada->setStyleSheet(QStringLiteral("color: #a00000; font-weight: bold;"));
    LMaquinaOcupada->hide();
    auto* campos = new QVBoxLayout;
    campos->addWidget(LMaquinaOcupada);
    campos->addWidget(paginas, 1);
    campos->addLayout(comunes);
    layOutForm(campos, {BAceptar, BCancelar});
    connect(BAceptar, &QPushButton::clicked, this, [this] { Aceptar(); });
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);

    // The catalogue list.
    DBLookupComboBox1->addItem(QString(), 0);
    if (MedicationStore::available())
        for (const auto& [id, texto] : MedicationStore().commercial())
            DBLookupComboBox1->addItem(texto, id);
    connect(edtCodigo, &QLineEdit::textChanged, this, [this] { elegirEnLista(); });
    // The activated signal comes from a choice by the user, not from setCurrentIndex, so following
    // a typed code does not come back here. The blocker covers the other direction: writing the
    // code must not start a lookup that moves the list again.
    connect(DBLookupComboBox1, QOverload<int>::of(&QComboBox::activated), this, [this](int i) {
        const int id = DBLookupComboBox1->itemData(i).toInt();
        const QSignalBlocker b(edtCodigo);
        edtCodigo->setText(id == 0 ? QString() : QString::number(id));
    });
    // The code field is watched for its keys and for losing focus, the posology field for losing
    // focus alone.
    edtCodigo->installEventFilter(this);
    EDTPosologia->installEventFilter(this);
    for (QLineEdit* e : {edtLote, edtNSerie, UKNserie})
        connect(e, &QLineEdit::editingFinished, this, [this] { edtLote->setText(edtLote->text().remove(u'\'')); });

    // Showing: the stock rows, then the page.
    m_stock = LeerStockNuevoMedicamento(dm, idPaciente);
    DBGridInventario->setRowCount(int(m_stock.size()));
    for (int i = 0; i < int(m_stock.size()); ++i) {
        const StockNuevoMedicamento& s = m_stock[size_t(i)];
        const QStringList celdas{QString::number(s.IdMedicamento), s.Medicamento, s.Lote,
                                 s.Caducidad.toString(QStringLiteral("dd/MM/yyyy")),
                                 QString::number(s.CantidadRestante)};
        for (int c = 0; c < celdas.size(); ++c)
            DBGridInventario->setItem(i, c, new QTableWidgetItem(celdas.at(c)));
    }
    // The first row is selected at once, so ACEPTAR has a stock line even if the user picks none.
    if (!m_stock.empty())
        DBGridInventario->selectRow(0);
    m_pagina = PaginaInicialNuevoMedicamento(m_stock.empty(), ajustes.pais);
    paginas->setCurrentIndex(int(m_pagina));
    // Created before the scanner is connected, because reglas() hands these codes to the reading
    // of each scan.
    m_codigos = std::make_shared<CatalogueCodes>(dm.mainDb());
    engancharEscaner(true);
    formCreated();
}

// The rules borrow the catalogue pointer, which m_codigos owns, so they must not be kept beyond
// the dialog's life.
PackRules TDlgNuevoMedicamento::reglas() const
{
    PackRules r;
    r.pais = PaisDeTexto(m_ajustes.pais);
    r.catalogo = m_codigos.get();
    return r;
}

// Releases the machine only when this dialog obtained the claim, so that a run holding it is not
// disturbed.
TDlgNuevoMedicamento::~TDlgNuevoMedicamento()
{
    if (m_escaner && m_maquinaPropia)
        releaseMachine(maquinaDe(m_escaner), this);
}

// Turns listening on or off. Turning it off drops the connection but keeps the claim, so no run
// can take the machine while the dialog is merely in the background. Without a scanner the fields
// are simply typed.
void TDlgNuevoMedicamento::engancharEscaner(bool on)
{
    if (!m_escaner)
        return;
    // Dropped first in every case, because the constructor and each activation ask for it to be
    // on; a second connection would handle one scan twice.
    disconnect(m_escaner, &TDispenser::barcodeRead, this, &TDlgNuevoMedicamento::CodigoLeido);
    if (!on)
        return;
    // One machine, one run: a run that holds the machine owns its scans, and
    // no run starts while this dialog listens. Asked again each time the
    // dialog is brought back, so a run that ended frees the scanner for it.
    if (!m_maquinaPropia)
        m_maquinaPropia = claimMachine(maquinaDe(m_escaner), this);
    // The warning is shown while another holder has the machine, and goes away once a later
    // activation obtains the claim.
    LMaquinaOcupada->setVisible(!m_maquinaPropia);
    if (m_maquinaPropia)
        connect(m_escaner, &TDispenser::barcodeRead, this, &TDlgNuevoMedicamento::CodigoLeido);
}

// Scans are taken while this is the active window, so one read while a message or another window
// is in front does not alter the fields behind it.
void TDlgNuevoMedicamento::changeEvent(QEvent* e)
{
    TQorvDlgForm::changeEvent(e);
    if (e->type() == QEvent::ActivationChange)
        engancharEscaner(isActiveWindow());
}

// Records the raw keys of the code field in VCADENA beside the visible text, for SalirCodigo to
// read both. Key texts can include control characters that a line edit does not insert.
bool TDlgNuevoMedicamento::eventFilter(QObject* o, QEvent* e)
{
    if (o == edtCodigo && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() != Qt::Key_Backspace) {
            // Enter is recorded as a carriage return whichever of the two keys sent it. Backspace
            // is not recorded and removes nothing from the record.
            VCADENA += k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter ? QStringLiteral("\r") : k->text();
        }
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Moving the focus makes the code field lose it, which runs SalirCodigo with the
            // carriage return already recorded. Returning true stops Enter here, so it does not go
            // on to press the dialog's default button.
            focusNextChild();
            return true;
        }
    }
    // Not consumed: the event still goes on, as the field needs it for its own handling of lost
    // focus.
    if ((o == edtCodigo || o == EDTPosologia) && e->type() == QEvent::FocusOut)
        SalirCodigo();
    return TQorvDlgForm::eventFilter(o, e);
}

// Makes the list follow the code field. The lookup accepts an id found at a position above 0,
// which rules out both the blank entry at 0 and the -1 of a missing one.
void TDlgNuevoMedicamento::elegirEnLista()
{
    // A pack's national code finds the medicine the catalogue holds under
    // its six digits, as every other code lookup does.
    const int id = CodigoNuevoEnCatalogo(edtCodigo->text(), PaisDeTexto(m_ajustes.pais),
                                         [this](int c) { return DBLookupComboBox1->findData(c) > 0; });
    // No match, whether id 0 or an id missing from the list, selects the blank entry, so a
    // previous medicine does not stay on show beside a new code.
    const int i = id == 0 ? 0 : DBLookupComboBox1->findData(id);
    DBLookupComboBox1->setCurrentIndex(i < 0 ? 0 : i);
}

// Replaces all four pack fields, also with empty values, so nothing of an earlier pack is mixed
// into this one. Setting the code also moves the catalogue list through its textChanged signal.
void TDlgNuevoMedicamento::ponerCampos(const CamposEnvase& c)
{
    edtCodigo->setText(c.codigo);
    edtCaducidad->setText(c.caducidad);
    edtLote->setText(c.lote);
    edtNSerie->setText(c.serie);
}

// Without a result the fields stay as typed, so leaving the field does not wipe a manual entry.
void TDlgNuevoMedicamento::SalirCodigo()
{
    if (const std::optional<CamposEnvase> c = CamposAlSalirDelCodigo(edtCodigo->text(), VCADENA, reglas()))
        ponerCampos(*c);
}

// A machine scan arrives whole, so it is split into fields directly and without the typed record.
void TDlgNuevoMedicamento::CodigoLeido(const QString& codigo)
{
    ponerCampos(CamposDeEnvase(codigo, reglas()));
}

// Copies the fields of every page, whichever is shown; pagina tells the check which of them count.
EntradaNuevoMedicamento TDlgNuevoMedicamento::entrada() const
{
    EntradaNuevoMedicamento e;
    e.pagina = m_pagina;
    const int fila = DBGridInventario->currentRow();
    // A current row can remain after its selection is cleared, so both are asked for. Otherwise
    // filaStock stays empty.
    if (fila >= 0 && fila < int(m_stock.size()) && DBGridInventario->selectionModel()->hasSelection())
        e.filaStock = m_stock[size_t(fila)];
    // The codes are trimmed of surrounding blanks; lot, expiry and serial number go in as written.
    e.codigo = edtCodigo->text().trimmed();
    e.lote = edtLote->text();
    e.caducidad = edtCaducidad->text();
    e.serie = edtNSerie->text();
    e.nombreLista = DBLookupComboBox1->currentText();
    e.ukCodigo = UKCodMed->text().trimmed();
    e.ukLote = UKLote->text();
    e.ukCaducidad = UKCaducidad->text();
    e.ukDescripcion = UKDescMed->text();
    e.ukSerie = UKNserie->text();
    e.posologia = EDTPosologia->text();
    e.porcion = CPorcion->currentIndex();
    return e;
}

// The check gets the entry itself and may complete it, so the fields are rewritten from it even
// when it is refused, and the user sees the values that were judged.
void TDlgNuevoMedicamento::Aceptar()
{
    EntradaNuevoMedicamento e = entrada();
    ReglasNuevoMedicamento r;
    r.pacienteConStock = m_ajustes.pacienteConStock;
    r.iDatMedOb = m_ajustes.iDatMedOb;
    r.pais = PaisDeTexto(m_ajustes.pais);
    // Asked of the database rather than of the list on screen, which holds just the blank entry
    // when the catalogue store is not available.
    r.enCatalogo = [this](int id) {
        return m_dm.fgleerdato(QStringLiteral("SELECT COUNT(*) FROM Medicamento WHERE idMedicamento = :m"),
                               {{QStringLiteral("m"), id}})
                   .toInt()
            > 0;
    };
    const ComprobacionNuevoMedicamento c = ComprobarNuevoMedicamento(e, r);
    // The defaults and the normalised expiry show in the fields.
    edtLote->setText(e.lote);
    edtCaducidad->setText(e.caducidad);
    UKLote->setText(e.ukLote);
    UKCaducidad->setText(e.ukCaducidad);
    if (!c.ok) {
        MensajeError(c.mensaje);
        // The check names the field at fault by its object name, so those names have to stay in
        // step with the check. An unknown name leaves the focus where it is.
        if (auto* w = findChild<QWidget*>(c.campo))
            w->setFocus();
        return;
    }
    // Kept after the check so that it holds the completed values; linea() reads this copy and not
    // the fields.
    m_aceptada = e;
    // Listening stops before closing, so a late scan cannot write into an accepted dialog.
    engancharEscaner(false);
    accept();
}

// The catalogue description is fetched through a callback, so it is looked up for the id the line
// builder asks for. Before an acceptance m_aceptada holds no checked entry.
LineaEdicion TDlgNuevoMedicamento::linea() const
{
    return LineaNuevoMedicamento(m_aceptada, m_ajustes.pacienteConStock,
                                 [this](int id) { return DescripcionCatalogo(m_dm, id); });
}

} // namespace qorv

#include "moc_DlgNuevoMedicamento.cpp"
