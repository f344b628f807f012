/*
 * Maintenance window over a card reader that it borrows: the constructor builds the tabs, wires
 * the buttons by object name and starts a half-second poll. MainLoop polls the reader and copies
 * its identity and status texts to the screen. The read and write buttons first put the chosen
 * authentication mode and key index into the shared reader, then pass the field texts to m_mant,
 * built on that same reader, and show what it returns. The destructor gives the reader back its
 * earlier mode and index, so the reader must outlive the window.
 */
#include "machine/ui/DlguFRReader.h"

#include "app/ui/MessageDialogs.h"
#include "app/ui/QorvForm.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qorv {

namespace {

// Makes an edit box owned by its parent. Boxes are read-only unless the caller passes false, so
// result fields need no extra argument and input fields must ask to be editable.
QLineEdit* ufrCampo(QWidget* parent, const char* nombre, bool soloLectura = true)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(nombre));
    e->setReadOnly(soloLectura);
    return e;
}

// The object name matters here: the buttons are not kept in members, and the constructor and
// MainLoop find them again by this name. A name changed in one place only leaves its button
// without a click handler.
QPushButton* ufrBoton(QWidget* parent, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, parent);
    b->setObjectName(QString::fromLatin1(nombre));
    return b;
}

} // namespace

// The reader's mode and key index are saved in the initialiser list, before any button can change
// them through modoYClave, because the destructor writes these copies back.
TFDlguFRReader::TFDlguFRReader(NfcReader& lector, QWidget* parent)
    : QDialog(parent)
    , m_lector(lector)
    , m_mant(lector)
    , m_modoPrevio(lector.modoAuth)
    , m_indicePrevio(lector.indiceClave)
{
    setObjectName(QStringLiteral("FDlguFRReader"));
    setWindowTitle(QStringLiteral("uFr Simple "));
    auto* raiz = new QVBoxLayout(this);
    auto* barra = new QMenuBar(this);
    raiz->setMenuBar(barra);
    barra->addAction(QStringLiteral("Exit"), this, &QDialog::accept)->setObjectName(QStringLiteral("Exit1"));

    // Reader and card identity, with their status bars.
    auto* ident = new QGridLayout;
    txtReaderType = ufrCampo(this, "txtReaderType");
    txtReaderSerial = ufrCampo(this, "txtReaderSerial");
    txtCardType = ufrCampo(this, "txtCardType");
    txtCardSerial = ufrCampo(this, "txtCardSerial");
    txtCardUIDSize = ufrCampo(this, "txtCardUIDSize");
    ident->addWidget(namedWidget<QLabel>(this, "lblReaderType", QStringLiteral("Reader type")), 0, 0);
    ident->addWidget(txtReaderType, 0, 1);
    ident->addWidget(namedWidget<QLabel>(this, "lblReaderSerial", QStringLiteral("Reader serial")), 0, 2);
    ident->addWidget(txtReaderSerial, 0, 3);
    ident->addWidget(namedWidget<QLabel>(this, "lblCardType", QStringLiteral("Card type")), 1, 0);
    ident->addWidget(txtCardType, 1, 1);
    ident->addWidget(namedWidget<QLabel>(this, "lblCardSerial", QStringLiteral("Card serial")), 1, 2);
    ident->addWidget(txtCardSerial, 1, 3);
    ident->addWidget(namedWidget<QLabel>(this, "lblCardUIDSize", QStringLiteral("UID size")), 1, 4);
    ident->addWidget(txtCardUIDSize, 1, 5);
    raiz->addLayout(ident);

    auto* modo = new QHBoxLayout;
    rbAUTH1A = new QRadioButton(QStringLiteral("AUTH 1A"), this);
    rbAUTH1A->setObjectName(QStringLiteral("rbAUTH1A"));
    rbAUTH1B = new QRadioButton(QStringLiteral("AUTH 1B"), this);
    rbAUTH1B->setObjectName(QStringLiteral("rbAUTH1B"));
    (lector.modoAuth == kAuth1B ? rbAUTH1B : rbAUTH1A)->setChecked(true);
    txtKeyIndex = ufrCampo(this, "txtKeyIndex", false);
    txtKeyIndex->setText(QStringLiteral("0"));
    // Lets through at most two digits, so the index runs from 0 to 99. An empty box is also
    // accepted, and modoYClave then reads it as 0.
    txtKeyIndex->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,2}")), txtKeyIndex));
    txtKeyIndex->setMaximumWidth(50);
    modo->addWidget(rbAUTH1A);
    modo->addWidget(rbAUTH1B);
    modo->addSpacing(20);
    modo->addWidget(namedWidget<QLabel>(this, "lblKeyIndex", QStringLiteral("Key index")));
    modo->addWidget(txtKeyIndex);
    modo->addStretch(1);
    raiz->addLayout(modo);

    paginas = new QTabWidget(this);
    paginas->setObjectName(QStringLiteral("paginas"));

    auto* pLeer = new QWidget(paginas);
    pLeer->setObjectName(QStringLiteral("tsLeer"));
    auto* fl = new QFormLayout(pLeer);
    txtLRLinearAddress = ufrCampo(pLeer, "txtLRLinearAddress", false);
    txtLRDataLength = ufrCampo(pLeer, "txtLRDataLength", false);
    txtLRData = ufrCampo(pLeer, "txtLRData");
    txtLRBytes = ufrCampo(pLeer, "txtLRBytes");
    fl->addRow(namedWidget<QLabel>(pLeer, "lblLRLinearAddress", QStringLiteral("LINEAR ADDRESS")), txtLRLinearAddress);
    fl->addRow(namedWidget<QLabel>(pLeer, "lblLRDataLength", QStringLiteral("DATA LENGTH")), txtLRDataLength);
    fl->addRow(QString(), ufrBoton(pLeer, "btnLeer", QStringLiteral("LEER")));
    fl->addRow(namedWidget<QLabel>(pLeer, "lblLRData", QStringLiteral("DATA")), txtLRData);
    fl->addRow(namedWidget<QLabel>(pLeer, "lblLRBytes", QStringLiteral("BYTES")), txtLRBytes);
    paginas->addTab(pLeer, QStringLiteral("Leer tarjeta"));

    auto* pEsc = new QWidget(paginas);
    pEsc->setObjectName(QStringLiteral("tsEscribir"));
    auto* fe = new QFormLayout(pEsc);
    txtLWLinearAddress = ufrCampo(pEsc, "txtLWLinearAddress", false);
    txtLWDataLength = ufrCampo(pEsc, "txtLWDataLength", false);
    txtLinearWrite = ufrCampo(pEsc, "txtLinearWrite", false);
    txtLWBytes = ufrCampo(pEsc, "txtLWBytes");
    fe->addRow(namedWidget<QLabel>(pEsc, "lblLWLinearAddress", QStringLiteral("LINEAR ADDRESS")), txtLWLinearAddress);
    fe->addRow(namedWidget<QLabel>(pEsc, "lblLWDataLength", QStringLiteral("DATA LENGTH")), txtLWDataLength);
    fe->addRow(namedWidget<QLabel>(pEsc, "lblLinearWrite", QStringLiteral("DATA")), txtLinearWrite);
    fe->addRow(QString(), ufrBoton(pEsc, "btnEscribir", QStringLiteral("ESCRIBIR")));
    fe->addRow(namedWidget<QLabel>(pEsc, "lblLWBytes", QStringLiteral("BYTES")), txtLWBytes);
    paginas->addTab(pEsc, QStringLiteral("Escribir en tarjeta"));

    auto* pPrueba = new QWidget(paginas);
    pPrueba->setObjectName(QStringLiteral("tsPrueba"));
    auto* fp = new QGridLayout(pPrueba);
    txtEscribir = new QPlainTextEdit(pPrueba);
    txtEscribir->setObjectName(QStringLiteral("txtEscribir"));
    txtLeido = new QPlainTextEdit(pPrueba);
    txtLeido->setObjectName(QStringLiteral("txtLeido"));
    txtLeido->setReadOnly(true);
    fp->addWidget(txtEscribir, 0, 0);
    fp->addWidget(ufrBoton(pPrueba, "btnEscribirPrueba", QStringLiteral("Escribir")), 0, 1, Qt::AlignTop);
    fp->addWidget(txtLeido, 1, 0);
    fp->addWidget(ufrBoton(pPrueba, "btnLeerPrueba", QStringLiteral("Leer")), 1, 1, Qt::AlignTop);
    paginas->addTab(pPrueba, QStringLiteral("Lesctura / Escritura"));

    auto* pLector = new QWidget(paginas);
    pLector->setObjectName(QStringLiteral("tsLector"));
    auto* vl = new QVBoxLayout(pLector);
    chkNewReaderKeyHex = new QCheckBox(QStringLiteral("Hex"), pLector);
    chkNewReaderKeyHex->setObjectName(QStringLiteral("chkNewReaderKeyHex"));
    // The Hex box has to exist before its row is built, because filaClave stores the pointer in
    // each edit box's check. The call also fills the txtNewReaderKey array, which cajasHex and
    // formatearLector read later.
    vl->addWidget(filaClave("txtNewReaderKey", txtNewReaderKey, chkNewReaderKeyHex));
    vl->addWidget(chkNewReaderKeyHex);
    vl->addWidget(ufrBoton(pLector, "btnFormatReader", QStringLiteral("FORMAT CARD KEYS")));
    vl->addStretch(1);
    paginas->addTab(pLector, QStringLiteral("Lector"));

    auto* pAuto = new QWidget(paginas);
    pAuto->setObjectName(QStringLiteral("tsAutorizacion"));
    auto* va = new QVBoxLayout(pAuto);
    // One Hex box governs both card keys, so the two rows switch base together and
    // formatearTarjeta can pass a single flag for both.
    chkNewCardKeysHex = new QCheckBox(QStringLiteral("Hex"), pAuto);
    chkNewCardKeysHex->setObjectName(QStringLiteral("chkNewCardKeysHex"));
    va->addWidget(namedWidget<QLabel>(pAuto, "lblNewCardKeyA", QStringLiteral("KEY A")));
    va->addWidget(filaClave("txtNewCardKeyA", txtNewCardKeyA, chkNewCardKeysHex));
    va->addWidget(namedWidget<QLabel>(pAuto, "lblNewCardKeyB", QStringLiteral("KEY B")));
    va->addWidget(filaClave("txtNewCardKeyB", txtNewCardKeyB, chkNewCardKeysHex));
    va->addWidget(chkNewCardKeysHex);
    va->addWidget(ufrBoton(pAuto, "btnFormatCard", QStringLiteral("FORMAT CARD KEYS")));
    va->addStretch(1);
    paginas->addTab(pAuto, QStringLiteral("Autorizacion"));
    raiz->addWidget(paginas, 1);

    // Builds two rows of three labels, one for the reader and one for the card. Only the third
    // label stretches, as it takes the free text that MainLoop leaves after the first two pieces.
    for (auto* filaBarra : {&stbReader, &stbCard}) {
        auto* h = new QHBoxLayout;
        for (int i = 0; i < 3; ++i) {
            (*filaBarra)[i] = new QLabel(this);
            markDataField((*filaBarra)[i]);
            (*filaBarra)[i]->setFrameShape(QFrame::StyledPanel);
            h->addWidget((*filaBarra)[i], i == 2 ? 1 : 0);
        }
        raiz->addLayout(h);
    }
    stbReader[0]->setObjectName(QStringLiteral("stbReader"));
    stbCard[0]->setObjectName(QStringLiteral("stbCard"));

    // The lookups by name work only after all the tabs are built, so the connections stay below
    // them.
    connect(findChild<QPushButton*>(QStringLiteral("btnLeer")), &QPushButton::clicked, this, &TFDlguFRReader::leer);
    connect(findChild<QPushButton*>(QStringLiteral("btnEscribir")), &QPushButton::clicked, this,
            &TFDlguFRReader::escribir);
    connect(findChild<QPushButton*>(QStringLiteral("btnEscribirPrueba")), &QPushButton::clicked, this,
            &TFDlguFRReader::escribirPrueba);
    connect(findChild<QPushButton*>(QStringLiteral("btnLeerPrueba")), &QPushButton::clicked, this,
            &TFDlguFRReader::leerPrueba);
    connect(findChild<QPushButton*>(QStringLiteral("btnFormatCard")), &QPushButton::clicked, this,
            &TFDlguFRReader::formatearTarjeta);
    connect(findChild<QPushButton*>(QStringLiteral("btnFormatReader")), &QPushButton::clicked, this,
            &TFDlguFRReader::formatearLector);
    // The length follows the data on every change, so typing five characters puts 5 in the length
    // box. The box stays editable: a length typed by hand holds until the data changes again.
    connect(txtLinearWrite, &QLineEdit::textChanged, this,
            [this](const QString& t) { txtLWDataLength->setText(QString::number(t.size())); });
    connect(chkNewCardKeysHex, &QCheckBox::toggled, this, [this](bool hex) {
        cajasHex(txtNewCardKeyA, hex);
        cajasHex(txtNewCardKeyB, hex);
    });
    connect(chkNewReaderKeyHex, &QCheckBox::toggled, this, [this](bool hex) { cajasHex(txtNewReaderKey, hex); });

    formbehaviour::created(this);

    // The direct MainLoop call fills the fields at once; without it they would stay blank until
    // the first tick, 500 ms later. It comes after the labels and buttons are made because it
    // writes to them.
    m_timer = new QTimer(this);
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, &TFDlguFRReader::MainLoop);
    MainLoop();
    m_timer->start();
}

// Undoes what modoYClave left in the shared reader, so whoever uses it next finds the mode and key
// index it had before the window opened.
TFDlguFRReader::~TFDlguFRReader()
{
    m_lector.modoAuth = m_modoPrevio;
    m_lector.indiceClave = m_indicePrevio;
}

// Builds one row of six boxes, one per key byte, and stores their pointers in cajas, which must
// have room for six. The row widget owns the boxes. Each starts at decimal 255, matching an
// unchecked Hex box, and is named with its position, such as txtNewCardKeyA0 to txtNewCardKeyA5.
QWidget* TFDlguFRReader::filaClave(const char* nombre, QLineEdit** cajas, QCheckBox* hex)
{
    auto* fila = new QWidget(this);
    auto* h = new QHBoxLayout(fila);
    h->setContentsMargins(0, 0, 0, 0);
    QFont f(QStringLiteral("Verdana"), 8);
    f.setBold(true);
    for (int i = 0; i < 6; ++i) {
        auto* e = new QLineEdit(QStringLiteral("255"), fila);
        e->setObjectName(QString::fromLatin1(nombre) + QString::number(i));
        e->setFixedSize(30, 24);
        e->setFont(f);
        // Three digits still admit values such as 300, which is why the range is checked
        // separately when editing ends.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}")), e));
        // A decimal value above 255 is refused when the box is left.
        connect(e, &QLineEdit::editingFinished, this, [this, e, hex] {
            // Undo may land on another bad value, so the text is tested again and falls back to
            // 255. The text is put right before decir, because a message box can take the focus
            // and make editingFinished fire again; by then the value passes. In hex mode this
            // check is skipped.
            if (!hex->isChecked() && !CajaDecimalValida(e->text())) {
                e->undo();
                if (!CajaDecimalValida(e->text()))
                    e->setText(QStringLiteral("255"));
                decir(QStringLiteral("You must enter a number between 0 and 255 !"));
            }
        });
        // Turns typed hex letters into capitals. textEdited fires only for the user's own edits,
        // so the setText inside does not call this handler again; decimal digits are left as they
        // are.
        connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
            if (t != t.toUpper())
                e->setText(t.toUpper());
        });
        cajas[i] = e;
        h->addWidget(e);
    }
    h->addStretch(1);
    return fila;
}

// Rewrites six key boxes in the other base. It runs after the Hex box has changed, so hex is the
// new base and the present texts are still in the old one.
void TFDlguFRReader::cajasHex(QLineEdit* const* cajas, bool hex)
{
    QStringList textos;
    for (int i = 0; i < 6; ++i)
        textos << cajas[i]->text();
    // The texts are read with !hex, the old base, and written back with hex: on switching to hex,
    // 255 is read as decimal and becomes FF. If the six texts do not form a key, they are kept as
    // typed instead of being blanked.
    const auto clave = ClaveDeCajas(textos, !hex);
    const QStringList nuevos = clave ? CajasDeClave(*clave, hex) : textos;
    for (int i = 0; i < 6; ++i) {
        // The validator must change with the base, or the decimal one would refuse the letters A
        // to F.
        cajas[i]->setValidator(new QRegularExpressionValidator(
            QRegularExpression(hex ? QStringLiteral("[0-9A-Fa-f]{0,2}") : QStringLiteral("\\d{0,3}")), cajas[i]));
        // setText also clears the box's undo history, so the undo in the decimal check cannot
        // bring back text from the other base.
        cajas[i]->setText(nuevos.at(i));
    }
}

// Keeps the text in mostrados even when sinCuadros stops the box, so the message can still be read
// without a dialog on screen.
void TFDlguFRReader::decir(const QString& texto)
{
    mostrados << texto;
    if (!sinCuadros)
        ShowWarning(texto);
}

// Copies the choices on screen into the shared reader. They take effect only when this runs, not
// when the user clicks a radio button, so the read, write and card key handlers call it before
// m_mant.
void TFDlguFRReader::modoYClave()
{
    m_lector.modoAuth = rbAUTH1B->isChecked() ? kAuth1B : kAuth1A;
    m_lector.indiceClave = txtKeyIndex->text().toInt();
}

// Runs on each timer tick and after several of the operations. The reader is polled first, so the
// getters below give the state just found and not that of the previous round.
void TFDlguFRReader::MainLoop()
{
    m_lector.MainLoop();
    txtReaderType->setText(m_lector.TipoLector());
    txtReaderSerial->setText(m_lector.SerieLector());
    txtCardType->setText(m_lector.TipoTarjeta());
    txtCardSerial->setText(m_lector.SerieTarjeta());
    txtCardUIDSize->setText(m_lector.UIDTarjeta());
    if (auto* clavesTarjeta = findChild<QPushButton*>(QStringLiteral("btnFormatCard")))
        clavesTarjeta->setEnabled(m_lector.cardKeysButtonEnabled());
    // A status text is cut at " | ", and its second part at the first space: "A | B C D" gives A,
    // B and C D. value() returns an empty string when a part is absent, so a shorter text clears
    // the remaining labels instead of failing.
    for (const auto& [barra, texto] :
         {std::pair{stbReader, m_lector.barraLector()}, std::pair{stbCard, m_lector.barraTarjeta()}}) {
        const QStringList partes = texto.split(QStringLiteral(" | "));
        barra[0]->setText(partes.value(0));
        barra[1]->setText(partes.value(1).section(u' ', 0, 0));
        barra[2]->setText(partes.value(1).section(u' ', 1));
    }
}

// The data and byte count are written before any message, so they are already in place when the
// box opens. An empty message means there is nothing to tell. The closing MainLoop refreshes the
// window without waiting for the tick.
void TFDlguFRReader::leer()
{
    modoYClave();
    const NfcMaintenance::Resultado r = m_mant.LeerLineal(txtLRLinearAddress->text(), txtLRDataLength->text());
    txtLRData->setText(r.datos);
    txtLRBytes->setText(QString::number(r.bytes));
    if (!r.mensaje.isEmpty())
        decir(r.mensaje);
    MainLoop();
}

// Passes address and length as typed text, leaving their interpretation to m_mant. The byte count
// is shown whether or not a message comes back.
void TFDlguFRReader::escribir()
{
    modoYClave();
    const NfcMaintenance::Resultado r = m_mant.EscribirLineal(txtLinearWrite->text(), txtLWLinearAddress->text(),
                                                              txtLWDataLength->text());
    txtLWBytes->setText(QString::number(r.bytes));
    if (!r.mensaje.isEmpty())
        decir(r.mensaje);
    MainLoop();
}

void TFDlguFRReader::escribirPrueba()
{
    modoYClave();
    // Polls before writing, unlike the linear handlers, so the reader's state is brought up to
    // date just ahead of the test write. The returned text replaces whatever txtLeido held.
    MainLoop();
    const NfcMaintenance::Resultado r = m_mant.EscribirPrueba(txtEscribir->toPlainText());
    txtLeido->setPlainText(r.datos);
    if (!r.mensaje.isEmpty())
        decir(r.mensaje);
}

// Replaces the contents of txtLeido even when a message comes back. There is no poll here, so the
// identity fields change at the next tick.
void TFDlguFRReader::leerPrueba()
{
    modoYClave();
    const NfcMaintenance::Resultado r = m_mant.LeerPrueba();
    txtLeido->setPlainText(r.datos);
    if (!r.mensaje.isEmpty())
        decir(r.mensaje);
}

// Gathers both keys in box order, byte 0 first, and passes the Hex state so that the texts are
// read in the base they are shown in. The outcome is shown whatever it is, success included.
void TFDlguFRReader::formatearTarjeta()
{
    modoYClave();
    QStringList a, b;
    for (int i = 0; i < 6; ++i) {
        a << txtNewCardKeyA[i]->text();
        b << txtNewCardKeyB[i]->text();
    }
    decir(m_mant.FormatearTarjeta(a, b, chkNewCardKeysHex->isChecked()));
    MainLoop();
}

// Sends only the six key texts and their base; the mode and key index on screen are not copied to
// the reader first. As with the card keys, the returned text is always reported.
void TFDlguFRReader::formatearLector()
{
    QStringList k;
    for (int i = 0; i < 6; ++i)
        k << txtNewReaderKey[i]->text();
    decir(m_mant.FormatearLector(k, chkNewReaderKeyHex->isChecked()));
}

void TFDlguFRReader::setVisible(bool visible)
{
    // The lambda names QDialog::setVisible explicitly; a plain setVisible would come back into
    // this override and recurse.
    formbehaviour::setDialogVisible(this, visible, [this](bool v) { QDialog::setVisible(v); });
}

} // namespace qorv

#include "moc_DlguFRReader.cpp"
