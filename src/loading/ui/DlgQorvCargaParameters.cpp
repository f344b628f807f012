/*
 * Builds and runs the modal settings dialog of the load console: tabs of widgets laid out in code,
 * filled from a ConsoleParameters object and read back into it when the operator accepts.
 * ShowDlgQorvCargaParameters sets the order: load the parameters, call fillControls, then exec.
 * Plain settings stay in the widgets until Label3Click runs readControls and m_params.accept,
 * whereas band edits go straight to m_params and showBands redraws the grid from it. The checking
 * is left to ConsoleParameters; the code here shows its messages and puts the focus on the box
 * concerned.
 */
#include "loading/ui/DlgQorvCargaParameters.h"

#include "app/ui/FileDialogs.h"
#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/Log.h"
#include "labels/LabelOutput.h"
#include "labels/LayoutConsole.h"
#include "machine/MachineCipher.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qorv {

namespace {

// The narrowest the note of which printer each label takes is laid out at.
constexpr int printersUseWidth = 600;

// The band column of the grid is edited with the four band names.
class BandNameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The combo is not editable, so a band can only be picked from bandNames(), the same list that
    // showBands and LLFranja use. The view owns the editor through its parent and disposes of it
    // after the edit.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* box = new QComboBox(parent);
        box->addItems(ConsoleParameters::bandNames());
        return box;
    }
    // A cell that shows "? " and a stored number matches no name: findText gives -1 and the combo
    // opens blank.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* box = static_cast<QComboBox*>(editor);
        box->setCurrentIndex(box->findText(index.data().toString()));
    }
    // Writing to the model makes the table emit cellChanged, and that is how the choice reaches
    // bandCellEdited and m_params. The name is passed on, not its index.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }
};

// The order of the items matters: the settings hold the combo's index, so NO is 0 and SI is 1, and
// code such as the IGestLabel handler tests for 1.
QComboBox* noSi(QWidget* parent, const char* name)
{
    auto* c = namedWidget<QComboBox>(parent, name);
    c->addItems({QStringLiteral("NO"), QStringLiteral("SI")});
    return c;
}

// A secret box masks only what is displayed; text() still returns the real characters, so
// fillControls and readControls treat it like the other boxes.
QLineEdit* edit(QWidget* parent, const char* name, bool secret = false)
{
    auto* e = namedWidget<QLineEdit>(parent, name);
    if (secret)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

QLabel* caption(QWidget* parent, const char* name, const QString& text)
{
    return namedWidget<QLabel>(parent, name, text);
}

// Shows a stored number that may lie outside the list. With NO and SI, 1 selects SI, while 2 or -5
// gives -1 and leaves the combo blank instead of showing an answer that was not stored.
void setIndex(QComboBox* c, int index)
{
    c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
}

} // namespace

// Creates the widgets and connections only; no setting is read here, so fillControls must run
// before the dialog is shown. Signals are connected after the combos have their items, because
// adding the first item to an empty combo already changes its index from -1 to 0.
TDlgQorvCargaParameters::TDlgQorvCargaParameters(TDispenserTCP* machine, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_machine(machine)
{
    setObjectName(QStringLiteral("DlgQorvCargaParameters"));
    setWindowTitle(QStringLiteral("PARAMETROS"));
    setProperty("helpContext", 149);

    PageControl1 = namedWidget<QTabWidget>(this, "PageControl1");

    // --- General -----------------------------------------------------------------
    auto* general = namedWidget<QWidget>(this, "TabGeneral");
    auto* g = new QGridLayout(general);
    g->setHorizontalSpacing(14);
    EdtDirectorio = edit(general, "EdtDirectorio");
    EDTDirectorioTrata = edit(general, "EDTDirectorioTrata");
    for (QLineEdit* e : {EdtDirectorio, EDTDirectorioTrata}) {
        e->setMinimumWidth(360);
        e->setToolTip(QStringLiteral("..."));
    }
    auto* browseIn = namedWidget<QPushButton>(general, "BtDirectorio", QStringLiteral("..."));
    auto* browseLog = namedWidget<QPushButton>(general, "BtDirectorioTrata", QStringLiteral("..."));
    CbBorrar = noSi(general, "CbBorrar");
    ILogTrata = noSi(general, "ILogTrata");
    ILotCadu = noSi(general, "ILotCadu");
    IWEBCAM = noSi(general, "IWEBCAM");
    IRServicio = noSi(general, "IRServicio");
    iSimu = noSi(general, "iSimu");
    IEncript = noSi(general, "IEncript");
    iControlMedi = noSi(general, "iControlMedi");
    IsaveCardb = noSi(general, "IsaveCardb");
    INTERVCHECK = edit(general, "INTERVCHECK");
    IGestLabel = noSi(general, "IGestLabel");
    int row = 0;
    // Puts a caption in column 0 and its widget in column 1 of the next free row. With an extra
    // widget, such as a browse button, both share one layout that spans columns 1 to 3, so the
    // folder boxes can use the width of the right-hand column too.
    const auto add = [&](const char* name, const char* text, QWidget* w, QWidget* extra = nullptr) {
        g->addWidget(caption(general, name, QString::fromUtf8(text)), row, 0);
        if (extra) {
            auto* h = new QHBoxLayout;
            h->addWidget(w, 1);
            h->addWidget(extra);
            g->addLayout(h, row, 1, 1, 3);
        } else {
            g->addWidget(w, row, 1);
        }
        ++row;
    };
    add("LDirectorio", "DIRECTORIO FICHEROS RECARGA", EdtDirectorio, browseIn);
    add("LDirectorioTrata", "DIRECTORIO FICHEROS LOG", EDTDirectorioTrata, browseLog);
    // Remembers where the switches begin so that the right-hand column starts level with them. The
    // two folder rows take 0 and 1, so this is 2.
    const int switchesRow = row;
    add("LBorrar", "BORRAR FICHERO CARGADO ?", CbBorrar);
    add("LLogTrata", "LOG DE FICHEROS TRATADOS ?", ILogTrata);
    add("LLotCadu", "LOTE Y CADUCIDAD ", ILotCadu);
    add("LWebcam", "WEBCAM", IWEBCAM);
    add("LRServicio", "EJECUCION MODO SERVICIO", IRServicio);
    add("LSimu", "SIMULACION DE SERVICIO ?", iSimu);
    add("LEncript", "ENCRIPTACION FICHEROS", IEncript);
    // The right-hand column: more switches.
    int r2 = switchesRow;
    // Counts its rows in r2, apart from row, so the two columns can differ in length. It uses
    // columns 2 and 3 of the same grid.
    const auto addRight = [&](const char* name, const char* text, QWidget* w) {
        g->addWidget(caption(general, name, QString::fromUtf8(text)), r2, 2);
        g->addWidget(w, r2, 3);
        ++r2;
    };
    addRight("LControlMedi", "VALIDAR INFO MEDICAMENTOS", iControlMedi);
    addRight("LSaveCardb", "GUARDAR CARGAS EN BD ?", IsaveCardb);
    addRight("LIntervCheck", "INTERVALO CHEQUEO FICHEROS (seg)", INTERVCHECK);
    addRight("LGestLabel", "GESTION DE ETIQUETAS?", IGestLabel);
    // The group boxes below span all four columns and must start under the longer column. The left
    // one ends with row at 9 and the right one with r2 at 6, so PPLabel goes in row 9.
    row = std::max(row, r2);

    PPLabel = namedWidget<QGroupBox>(general, "PPLabel");
    auto* pl = new QGridLayout(PPLabel);
    IprintLabel = noSi(PPLabel, "IprintLabel");
    ETIPrinterB = namedWidget<QComboBox>(PPLabel, "ETIPrinterB");
    markDataField(ETIPrinterB);
    ETIPrinterB->setMinimumWidth(220);
    edtDX = edit(PPLabel, "edtDX");
    edtDX->setToolTip(QStringLiteral("para ajustar desplazamiento horizontal"));
    edtDY = edit(PPLabel, "edtDY");
    edtDY->setToolTip(QStringLiteral("para ajustar desplazamiento vertical"));
    IPosLogoEti = namedWidget<QComboBox>(PPLabel, "IPosLogoEti");
    // The index is what is stored for the logo position: 0 for ARRIBA, 1 for ABAJO. Reordering the
    // items would change the meaning of stored settings.
    IPosLogoEti->addItems({QStringLiteral("ARRIBA"), QStringLiteral("ABAJO")});
    ProbarEtiquetas = namedWidget<QPushButton>(PPLabel, "ProbarEtiquetas", QStringLiteral("PROBAR ETIQUETAS"));
    pl->addWidget(caption(PPLabel, "LPrintLabel", QStringLiteral("IMPRIMIR ETIQETAS AL ACABAR CARGA BLISTER?")), 0, 0);
    pl->addWidget(IprintLabel, 0, 1);
    pl->addWidget(caption(PPLabel, "LPrinter", QStringLiteral("IMPRESORA")), 0, 2);
    pl->addWidget(ETIPrinterB, 0, 3);
    pl->addWidget(caption(PPLabel, "LDX", QStringLiteral("dX")), 1, 0);
    auto* offsets = new QHBoxLayout;
    offsets->addWidget(edtDX);
    offsets->addWidget(caption(PPLabel, "LDY", QStringLiteral("dY")));
    offsets->addWidget(edtDY);
    pl->addLayout(offsets, 1, 1);
    pl->addWidget(caption(PPLabel, "LPosLogo", QStringLiteral("POSICION LOGO ETIQUETA")), 1, 2);
    pl->addWidget(IPosLogoEti, 1, 3);
    // Which printer each kind of label takes.
    LPrintersUse = caption(PPLabel, "LPrintersUse", QString());
    LPrintersUse->setWordWrap(true);
    // Must be the same width that showPrintersUse passes to heightForWidth; a narrower label would
    // wrap into more lines than the height reserved for it.
    LPrintersUse->setMinimumWidth(printersUseWidth);
    pl->addWidget(LPrintersUse, 2, 0, 1, 3);
    pl->addWidget(ProbarEtiquetas, 2, 3);
    g->addWidget(PPLabel, row++, 0, 1, 4);

    PComunica = namedWidget<QGroupBox>(general, "PComunica");
    auto* cl = new QGridLayout(PComunica);
    IEncriptComm = noSi(PComunica, "IEncriptComm");
    // Secrets are typed, never shown.
    Pkey = edit(PComunica, "Pkey", true);
    QorvFtpUser = edit(PComunica, "QorvFtpUser");
    QorvFtpPasswd = edit(PComunica, "QorvFtpPasswd", true);
    cl->addWidget(caption(PComunica, "LEncriptComm", QStringLiteral("ENCRIPTAR LAS COMUNICACIONES")), 0, 0);
    cl->addWidget(IEncriptComm, 0, 1);
    cl->addWidget(caption(PComunica, "LPkey", QStringLiteral("CLAVE ENCRIPTACION ")), 0, 2);
    cl->addWidget(Pkey, 0, 3);
    cl->addWidget(caption(PComunica, "LQorvFtpUser", QStringLiteral("USUARIO Dosarion")), 1, 0);
    cl->addWidget(QorvFtpUser, 1, 1);
    cl->addWidget(caption(PComunica, "LQorvFtpPasswd", QString::fromUtf8("CONTRASEÑA Dosarion")), 1, 2);
    cl->addWidget(QorvFtpPasswd, 1, 3);
    g->addWidget(PComunica, row++, 0, 1, 4);
    // The empty row after the last box takes the spare height, which keeps the rows above it
    // together at the top.
    g->setRowStretch(row, 1);
    PageControl1->addTab(general, QStringLiteral("General"));

    // --- Franjas --------------------------------------------------------------------
    auto* franjas = namedWidget<QWidget>(this, "TabFranjas");
    auto* fl = new QVBoxLayout(franjas);
    DBGrid1 = namedWidget<QTableWidget>(franjas, "DBGrid1");
    DBGrid1->setColumnCount(4);
    DBGrid1->setHorizontalHeaderLabels(
        {QStringLiteral("Hora"), QStringLiteral("Fini"), QStringLiteral("ffin"), QStringLiteral("Franja")});
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // The bands are edited in place too; each edit is checked as the entry
    // boxes are.
    DBGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed);
    // A view does not take ownership of its delegates, so the grid is also given as parent to have
    // the delegate deleted with it. Column 3 is Franja.
    DBGrid1->setItemDelegateForColumn(3, new BandNameDelegate(DBGrid1));
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->verticalHeader()->setVisible(false);
    fl->addWidget(DBGrid1, 1);
    auto* entryBox = new QGridLayout;
    Literal = edit(franjas, "Literal");
    Hini = namedWidget<TimeMaskEdit>(franjas, "Hini");
    HFin = namedWidget<TimeMaskEdit>(franjas, "HFin");
    LLFranja = namedWidget<QComboBox>(franjas, "LLFranja");
    // Same names in the same order as in the grid: index i stands for band number i + 1, a
    // relation that showBands and DBGrid1CellClick both rely on.
    LLFranja->addItems(ConsoleParameters::bandNames());
    entryBox->addWidget(caption(franjas, "LLiteral", QStringLiteral("HORA")), 0, 0);
    entryBox->addWidget(Literal, 0, 1);
    entryBox->addWidget(caption(franjas, "LHini", QStringLiteral("HORA INICO")), 0, 2);
    entryBox->addWidget(Hini, 0, 3);
    entryBox->addWidget(caption(franjas, "LHFin", QStringLiteral("HORA FIN")), 0, 4);
    entryBox->addWidget(HFin, 0, 5);
    entryBox->addWidget(caption(franjas, "LFranja", QStringLiteral("FRANJA : ")), 1, 0);
    entryBox->addWidget(LLFranja, 1, 1);
    auto* anadir = namedWidget<QPushButton>(franjas, "Label16", QString::fromUtf8("AÑADIR"));
    auto* modificar = namedWidget<QPushButton>(franjas, "Label18", QStringLiteral("MODIFICAR"));
    auto* eliminar = namedWidget<QPushButton>(franjas, "Label17", QStringLiteral("ELIMINAR"));
    entryBox->addWidget(anadir, 1, 3);
    entryBox->addWidget(modificar, 1, 4);
    entryBox->addWidget(eliminar, 1, 5);
    fl->addLayout(entryBox);
    PageControl1->addTab(franjas, QStringLiteral("Franjas"));

    // --- Interface -------------------------------------------------------------------
    auto* iface = namedWidget<QWidget>(this, "TabInterface");
    auto* il = new QVBoxLayout(iface);
    auto* ftp = namedWidget<QGroupBox>(iface, "GBFtp");
    ftp->setTitle(QStringLiteral("SERVIDOR DE FICHEROS FTP   "));
    auto* ftpForm = new QFormLayout(ftp);
    InterFtpServer = edit(ftp, "InterFtpServer");
    InterFtpUser = edit(ftp, "InterFtpUser");
    InterFtpPasswd = edit(ftp, "InterFtpPasswd", true);
    InterFTPRFolder = edit(ftp, "InterFTPRFolder");
    ftpForm->addRow(caption(ftp, "LInterFtpServer", QStringLiteral("SERVIDOR")), InterFtpServer);
    ftpForm->addRow(caption(ftp, "LInterFtpUser", QStringLiteral("USUARIO")), InterFtpUser);
    ftpForm->addRow(caption(ftp, "LInterFtpPasswd", QString::fromUtf8("CONTRASEÑA")), InterFtpPasswd);
    ftpForm->addRow(caption(ftp, "LInterFTPRFolder", QStringLiteral("CARPETA REMOTA")), InterFTPRFolder);
    auto* dec = namedWidget<QGroupBox>(iface, "GBDesencriptacion");
    dec->setTitle(QStringLiteral("DESENCRIPTACION "));
    auto* decForm = new QFormLayout(dec);
    InterDkey = edit(dec, "InterDkey", true);
    InterDsalt = edit(dec, "InterDsalt", true);
    decForm->addRow(caption(dec, "LInterDkey", QStringLiteral("CLAVE")), InterDkey);
    decForm->addRow(caption(dec, "LInterDsalt", QStringLiteral("SALT")), InterDsalt);
    il->addWidget(ftp);
    il->addWidget(dec);
    il->addStretch(1);
    PageControl1->addTab(iface, QStringLiteral("Interface"));

    Aceptar = formButton("Label3", QStringLiteral("ACEPTAR"));
    Cancelar = formButton("Label1", QStringLiteral("CANCELAR"));
    auto* body = new QVBoxLayout;
    body->addWidget(PageControl1);
    layOutForm(body, {Aceptar, Cancelar});

    connect(Aceptar, &QPushButton::clicked, this, &TDlgQorvCargaParameters::Label3Click);
    connect(Cancelar, &QPushButton::clicked, this, &TDlgQorvCargaParameters::Label1Click);
    connect(ProbarEtiquetas, &QPushButton::clicked, this, &TDlgQorvCargaParameters::ProbarEtiquetasClick);
    connect(anadir, &QPushButton::clicked, this, &TDlgQorvCargaParameters::Label16Click);
    connect(modificar, &QPushButton::clicked, this, &TDlgQorvCargaParameters::Label18Click);
    connect(eliminar, &QPushButton::clicked, this, &TDlgQorvCargaParameters::Label17Click);
    connect(DBGrid1, &QTableWidget::cellClicked, this, [this](int r, int) { DBGrid1CellClick(r); });
    // cellChanged also fires for items set by code. Without the m_showingBands test, each cell
    // that showBands writes would count as an operator's edit and schedule another showBands,
    // without end.
    connect(DBGrid1, &QTableWidget::cellChanged, this, [this](int r, int c) {
        if (!m_showingBands)
            bandCellEdited(r, c);
    });
    connect(browseIn, &QPushButton::clicked, this, [this] { pickFolder(EdtDirectorio); });
    connect(browseLog, &QPushButton::clicked, this, [this] { pickFolder(EDTDirectorioTrata); });
    // QLineEdit has no double-click signal, so both folder boxes are watched through eventFilter.
    EdtDirectorio->installEventFilter(this);
    EDTDirectorioTrata->installEventFilter(this);
    // Runs on the operator's choice and also when fillControls changes the index. Disabling the
    // PPLabel box disables every control inside it. The note on printers is rebuilt because its
    // first line depends on this switch.
    connect(IGestLabel, &QComboBox::currentIndexChanged, this, [this](int i) {
        PPLabel->setEnabled(i == 1);
        showPrintersUse();
    });
    PageControl1->setCurrentIndex(0);
    formCreated();
}

// A double click on either folder box opens the folder picker. Returning true consumes the event,
// so the box does not also select the word under the pointer; other events go on to the base
// class.
bool TDlgQorvCargaParameters::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick && (watched == EdtDirectorio || watched == EDTDirectorioTrata)) {
        pickFolder(static_cast<QLineEdit*>(watched));
        return true;
    }
    return TQorvDlgForm::eventFilter(watched, event);
}

// Opens the folder dialog at the path now in the box. An empty answer means nothing was chosen and
// leaves the box as it was. The result is written with the platform's separators, so on Windows
// C:/a/b is shown as C:\a\b.
void TDlgQorvCargaParameters::pickFolder(QLineEdit* box)
{
    const QString chosen = askExistingDirectory(this, QString(), box->text());
    if (!chosen.isEmpty())
        box->setText(QDir::toNativeSeparators(chosen));
}

// Combines the text prepared in fillControls with the current state of IGestLabel. Outside the
// full edition, an index other than 1, a blank combo included, puts the labels-off text on a line
// above it. Since m_printersUse is kept, changing the switch does not ask for the installed
// printers again.
void TDlgQorvCargaParameters::showPrintersUse()
{
    // The full edition prints a stored load's labels whatever these say.
    const bool off = !m_params.fullEdition && IGestLabel->currentIndex() != 1;
    LPrintersUse->setText(off ? ConsoleParameters::labelsOffText() + u'\n' + m_printersUse : m_printersUse);
    // The window's layout gives a wrapped label no more height than one
    // line: it gets the lines its text takes at its narrowest.
    LPrintersUse->setMinimumHeight(LPrintersUse->heightForWidth(printersUseWidth));
}

// Copies m_params into the widgets, so the parameters must have been loaded first. The order
// inside matters: the edition's locks come after the values, and the printer note is shown after
// its text has been worked out.
void TDlgQorvCargaParameters::fillControls()
{
    const ConsoleParameterValues& v = m_params.values;
    EdtDirectorio->setText(v.DIRCARGA);
    EDTDirectorioTrata->setText(v.DIRLOGTRATA);
    setIndex(CbBorrar, v.IBORRAR);
    setIndex(ILogTrata, v.ILOGTRATA);
    setIndex(ILotCadu, v.ILOTCADU);
    setIndex(IWEBCAM, v.IWEBCAM);
    setIndex(IRServicio, v.IRSERVICIO);
    setIndex(iSimu, v.ISIMU);
    setIndex(IEncript, v.IENCRIPT);
    setIndex(iControlMedi, v.ICONTROLMEDI);
    setIndex(IsaveCardb, v.SAVECARDB);
    INTERVCHECK->setText(v.INTERVCHECK);
    setIndex(IGestLabel, v.GESTLABEL);
    setIndex(IprintLabel, v.PRINTLABEL);
    edtDX->setText(v.dx);
    edtDY->setText(v.dy);
    setIndex(IPosLogoEti, v.IPOSLOGOETI);
    // Set here as well as in the IGestLabel handler, because that signal fires only on a change.
    // The combo starts at index 0, so a stored 0 emits nothing and the box would stay enabled.
    PPLabel->setEnabled(v.GESTLABEL == 1);
    setIndex(IEncriptComm, v.IEncriptComm);
    Pkey->setText(v.Pkey);
    QorvFtpUser->setText(v.Qorvftpuser);
    QorvFtpPasswd->setText(v.Qorvftppasswd);
    InterFtpServer->setText(v.InterFtpServer);
    InterFtpUser->setText(v.InterFtpUser);
    InterFtpPasswd->setText(v.InterFtpPasswd);
    InterFTPRFolder->setText(v.InterFtpRFolder);
    InterDkey->setText(v.InterDkey);
    InterDsalt->setText(v.InterDsalt);

    // Has to follow the lines above: filling in a GESTLABEL of 1 enables PPLabel, and this then
    // locks it again. With IGestLabel itself disabled, the operator cannot trigger the handler
    // that would re-enable the box.
    if (m_params.fullEdition) {
        // The casts give the list a single element type; a braced list of mixed pointer types
        // cannot be deduced in a range-for.
        for (QWidget* w :
             {static_cast<QWidget*>(IGestLabel), static_cast<QWidget*>(IWEBCAM), static_cast<QWidget*>(IsaveCardb),
              static_cast<QWidget*>(PPLabel), static_cast<QWidget*>(PComunica)})
            w->setEnabled(false);
    }
    // Hiding the box affects the display only. Its fields have been filled above and are still
    // read by readControls, so the hidden values go back as they came.
    PComunica->setVisible(m_params.iDBEXITS != 1);

    const QStringList installed = QPrinterInfo::availablePrinterNames();
    // Emptied first so that filling the controls again does not list the printers twice.
    ETIPrinterB->clear();
    ETIPrinterB->addItems(installed);
    // The printer is matched by name. One that is not installed gives -1, so the combo shows no
    // selection rather than some other printer.
    ETIPrinterB->setCurrentIndex(ETIPrinterB->findText(v.PRINTER));
    m_printersUse = ConsoleParameters::printersUseText(m_params.storedLoadPrinter, installed,
                                                       QPrinterInfo::defaultPrinterName());
    showPrintersUse();

    const bool uk = m_params.vpais == QLatin1String("3");
    // Tabs are addressed by position: 1 is Franjas and 2 is Interface, following the order of the
    // addTab calls in the constructor. A tab inserted before them would shift these numbers.
    PageControl1->setTabVisible(1, uk);
    PageControl1->setTabVisible(2, uk);
    LLFranja->setCurrentIndex(-1);
    showBands();
    // Comes after showBands, which marks such bands in the grid with "? ". The message lists them
    // once per fill and says that they are kept.
    if (!m_params.values.bands.badBands.isEmpty())
        MensajeAviso(
            Lng(QStringLiteral("ERR_FRANJA_NUMERO"), QStringLiteral("FRANJA CON NUMERO INCORRECTO (SE CONSERVA)"))
            + QStringLiteral(":\n") + m_params.values.bands.badBands.join(QLatin1Char('\n')));
}

// Takes texts and indexes exactly as they stand, without checking them; m_params.accept judges
// them afterwards. The bands are not read here because each grid or entry-box edit has already
// been handed to m_params.
void TDlgQorvCargaParameters::readControls()
{
    ConsoleParameterValues& v = m_params.values;
    v.DIRCARGA = EdtDirectorio->text();
    v.DIRLOGTRATA = EDTDirectorioTrata->text();
    v.IBORRAR = CbBorrar->currentIndex();
    v.ILOGTRATA = ILogTrata->currentIndex();
    v.ILOTCADU = ILotCadu->currentIndex();
    v.IWEBCAM = IWEBCAM->currentIndex();
    v.IRSERVICIO = IRServicio->currentIndex();
    v.ISIMU = iSimu->currentIndex();
    v.IENCRIPT = IEncript->currentIndex();
    v.ICONTROLMEDI = iControlMedi->currentIndex();
    v.SAVECARDB = IsaveCardb->currentIndex();
    v.INTERVCHECK = INTERVCHECK->text();
    v.GESTLABEL = IGestLabel->currentIndex();
    v.PRINTLABEL = IprintLabel->currentIndex();
    // Stored by name, unlike the other combos: the index depends on which printers are installed
    // at the moment.
    v.PRINTER = ETIPrinterB->currentText();
    v.dx = edtDX->text();
    v.dy = edtDY->text();
    v.IPOSLOGOETI = IPosLogoEti->currentIndex();
    v.IEncriptComm = IEncriptComm->currentIndex();
    v.Pkey = Pkey->text();
    v.Qorvftpuser = QorvFtpUser->text();
    v.Qorvftppasswd = QorvFtpPasswd->text();
    v.InterFtpServer = InterFtpServer->text();
    v.InterFtpUser = InterFtpUser->text();
    v.InterFtpPasswd = InterFtpPasswd->text();
    v.InterFtpRFolder = InterFTPRFolder->text();
    v.InterDkey = InterDkey->text();
    v.InterDsalt = InterDsalt->text();
}

// Redraws the whole grid from m_params. Grid row i is element i of bandsShown(), and the click,
// edit, modify and delete handlers pass grid rows on that basis, so sorting or filtering the grid
// alone would make them act on the wrong band.
void TDlgQorvCargaParameters::showBands()
{
    m_showingBands = true;
    const QList<BandRow> rows = m_params.bandsShown();
    const QStringList names = ConsoleParameters::bandNames();
    DBGrid1->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const BandRow& r = rows.at(i);
        // Band numbers count from 1 and the names from 0, so franja 2 shows names[1]. value()
        // yields an empty text for a number beyond the list instead of failing. A number that
        // could not be read appears as stored, after "? ".
        const QString band = r.numberReads() ? names.value(r.franja - 1) : QStringLiteral("? ") + r.storedNumber;
        const QStringList cells{r.Literal, r.Fini, r.ffin, band};
        for (int c = 0; c < 4; ++c)
            DBGrid1->setItem(i, c, new QTableWidgetItem(cells.at(c)));
    }
    // Lowered only after the last setItem, so that real edits are listened to again from here on.
    m_showingBands = false;
}

// Hands one edited cell to m_params, which accepts or refuses it. The grid is redrawn in both
// cases, so it shows what m_params holds and not what was typed. A missing item counts as empty
// text.
void TDlgQorvCargaParameters::bandCellEdited(int row, int column)
{
    const QTableWidgetItem* item = DBGrid1->item(row, column);
    const ConsoleParameters::Check c = m_params.editBandCell(row, column, item ? item->text() : QString());
    // The grid shows the bands as they now are (the refused text goes),
    // once the edit has finished with the cell.
    QTimer::singleShot(0, this, [this, row, column] {
        showBands();
        // Puts the operator back on the edited cell after the redraw.
        DBGrid1->setCurrentCell(row, column);
    });
    // A refusal may come without a message; then the old text returning to the cell is the only
    // sign of it.
    if (!c.ok && !c.error.isEmpty())
        MostrarError(c.error);
}

// Collects the entry boxes as typed, for m_params to check. The band is passed as the combo's
// index counting from 0, unlike BandRow::franja, which counts from 1.
BandEntry TDlgQorvCargaParameters::entry() const
{
    return BandEntry{Literal->text(), Hini->typed(), HFin->typed(), LLFranja->currentIndex()};
}

// Also sets the band combo back to -1, which makes the add, modify and delete buttons do nothing
// until a band is chosen again.
void TDlgQorvCargaParameters::clearEntry()
{
    Literal->clear();
    Hini->clearTime();
    HFin->clearTime();
    LLFranja->setCurrentIndex(-1);
}

// Moves the cursor to the box that a refused entry names. A refusal that points at none of these
// three leaves the focus where it is.
void TDlgQorvCargaParameters::focusOn(ConsoleParameters::EntryField field)
{
    switch (field) {
    case ConsoleParameters::EntryField::Literal:
        Literal->setFocus();
        break;
    case ConsoleParameters::EntryField::Start:
        Hini->setFocus();
        break;
    case ConsoleParameters::EntryField::End:
        HFin->setFocus();
        break;
    default:
        break;
    }
}

// Copies the clicked band into the entry boxes, ready to be modified or deleted. Rows outside the
// list, and rows with neither hour text nor start time, leave the boxes as they are.
void TDlgQorvCargaParameters::DBGrid1CellClick(int row)
{
    const QList<BandRow> rows = m_params.bandsShown();
    if (row < 0 || row >= rows.size())
        return;
    const BandRow& r = rows.at(row);
    if (r.Literal.isEmpty() && r.Fini.isEmpty())
        return;
    Hini->showTime(r.Fini);
    HFin->showTime(r.ffin);
    Literal->setText(r.Literal);
    // From band number to combo index: franja 3 selects index 2, and 0 would give -1, a blank
    // combo.
    LLFranja->setCurrentIndex(r.franja - 1);
}

// Adds the band in the entry boxes; without a chosen band name it does nothing. A refused entry
// stays in the boxes with the focus on the field at fault, so it can be corrected and sent again.
// The boxes are cleared only once it is accepted.
void TDlgQorvCargaParameters::Label16Click()
{
    if (LLFranja->currentIndex() < 0)
        return;
    const ConsoleParameters::Check c = m_params.addBand(entry());
    if (!c.ok) {
        if (!c.error.isEmpty())
            MostrarError(c.error);
        focusOn(c.focus);
        return;
    }
    clearEntry();
    showBands();
}

// Replaces the grid's current row with the contents of the entry boxes. It follows the same steps
// as Label16Click on refusal, but the target is the row that is current now, which need not be the
// one the boxes were filled from. With no current cell, currentRow() is -1 and modifyBand receives
// that.
void TDlgQorvCargaParameters::Label18Click()
{
    if (LLFranja->currentIndex() < 0)
        return;
    const ConsoleParameters::Check c = m_params.modifyBand(DBGrid1->currentRow(), entry());
    if (!c.ok) {
        if (!c.error.isEmpty())
            MostrarError(c.error);
        focusOn(c.focus);
        return;
    }
    // Read before the redraw so that the same row can be selected again afterwards, whatever the
    // redraw does to the current cell.
    const int keep = DBGrid1->currentRow();
    clearEntry();
    showBands();
    DBGrid1->selectRow(keep);
}

// Deletes the grid's current row; of the entry boxes only the band combo counts, and it must have
// a choice. Clicking a band in the grid normally supplies one. clearEntry blanks it again, so
// pressing the button twice does not remove the next band as well.
void TDlgQorvCargaParameters::Label17Click()
{
    if (LLFranja->currentIndex() < 0)
        return;
    m_params.deleteBand(DBGrid1->currentRow());
    clearEntry();
    showBands();
}

// Prints a test label on the output set by ShowDlgQorvCargaParameters. When that is null the click
// is only logged. The offsets, printer and logo position now in the widgets are not passed to the
// print functions.
void TDlgQorvCargaParameters::ProbarEtiquetasClick()
{
    if (!labelOutput) {
        LogWrite(QStringLiteral(": FORM: no label printer for the test label"));
        return;
    }
    QString error;
    // vpais "3", the value that also makes the Franjas and Interface tabs visible, selects the UK
    // pharmacy label. Null pointers stand where a label's data would be given.
    const bool printed = m_params.vpais == QLatin1String("3")
        ? labels::ImprimirEtiquetasUKPharmacyDosarion(*labelOutput, nullptr, nullptr, nullptr, &error)
        : labels::ImprimirEtiquetasDosarion(*labelOutput, nullptr, nullptr, nullptr, Qt::white, &error);
    if (!printed)
        MostrarError(error);
}

void TDlgQorvCargaParameters::Label3Click()
{
    readControls();
    Aes128MachineCipher keys;
    const ConsoleParameters::Outcome o = m_params.accept(m_machine, keys);
    if (!o.ok) {
        MostrarError(o.error);
        // The focus goes to the box the outcome flags; an error with neither flag set is taken to
        // concern the load folder.
        if (o.interval)
            INTERVCHECK->setFocus();
        else if (o.logFolder)
            EDTDirectorioTrata->setFocus();
        else
            EdtDirectorio->setFocus();
        return;
    }
    // A message about the link does not undo the acceptance: it is shown and the dialog still
    // closes.
    if (!o.linkMessage.isEmpty())
        MensajeAviso(o.linkMessage);
    // This is QDialog's accept, not the one of m_params; it ends exec() with Accepted.
    accept();
}

// Closes without readControls or m_params.accept, so what was typed in the plain settings is
// dropped with the dialog.
void TDlgQorvCargaParameters::Label1Click()
{
    reject();
}

// Runs the dialog to its end and returns true only if it was accepted. The printer is borrowed for
// that time and may be null, which affects only the test label. load must precede fillControls,
// which shows whatever the parameters hold at that moment.
bool ShowDlgQorvCargaParameters(TDispenserTCP* machine, QWidget* parent, labels::LabelOutput* printer, TDM* dm)
{
    TDlgQorvCargaParameters dlg(machine, parent);
    dlg.labelOutput = printer;
    dlg.parameters().load(dm);
    dlg.fillControls();
    return dlg.exec() == QDialog::Accepted;
}

} // namespace qorv

#include "moc_DlgQorvCargaParameters.cpp"
