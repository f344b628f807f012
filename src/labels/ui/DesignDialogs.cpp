/*
 * Edits one design element through a properties record and lets the user pick a stored design from
 * a list. The designer turns an element into a record with propertiesOf(), TFPropiedades shows it
 * and writes it back on acceptance, and applyProperties() carries it into the element. The dialog
 * holds the record by reference, so the record must outlive it; a cancelled dialog leaves it as it
 * was. TDlgSelecionLista keeps its own copy of the rows and reports the picked id through
 * IDSelected, which ShowDlgSelecionLista() returns to a modal caller.
 */
#include "labels/ui/DesignDialogs.h"

#include "app/ui/GridColumns.h"

#include "app/ui/FileDialogs.h"
#include "app/ui/FormCaptions.h"
#include "app/ui/MessageDialogs.h"
#include "base/Language.h"
#include "base/ProgramFolder.h"
#include "settings/ColourText.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qorv::labels {

// Fills the text and index fields of several kinds from the same two sources, the element's text
// and its choice. The dialog shows just the row of the element's kind, so the copies for the other
// kinds do no harm.
ElementProperties propertiesOf(const DesignElement& e)
{
    ElementProperties p;
    p.top = e.top;
    p.left = e.left;
    p.height = e.height;
    p.width = e.width;
    p.colour = e.fontColor;
    if (e.kind() == ElementKind::Shape) {
        // A negative choice becomes 0, the first line form, because the form list has no empty
        // state. The early return leaves the font and text fields at the record's defaults.
        p.formIndex = std::max(0, e.choice());
        p.fontSize = 1;
        return p;
    }
    // An element without a font size is edited as 8 points, the same fallback that the designer
    // draws it with.
    p.fontSize = e.font.value_or(8);
    p.fontName = e.fontName;
    // The alignment is stored as text. Text that is not a number, an empty one included, converts
    // to 0, which is left.
    p.alignment = e.alignment.trimmed().toInt();
    p.bold = e.bold;
    p.dbText = p.litText = p.lsText = p.loText = e.lit;
    p.dbIndex = p.lsIndex = p.loIndex = e.choice();
    if (e.kind() == ElementKind::Picture)
        p.picture = e.otros;
    return p;
}

// The reverse of propertiesOf(): place, size and colour go back for any kind, the rest by kind.
// The element's kind itself is not changed, so the record must come from an element of the same
// kind.
void applyProperties(DesignElement& e, const ElementProperties& p)
{
    e.top = p.top;
    e.left = p.left;
    e.height = p.height;
    e.width = p.width;
    e.fontColor = p.colour;
    const ElementKind k = e.kind();
    if (k == ElementKind::Shape) {
        // A shape keeps its line form as a number in dbField, so form 2 is stored as "2".
        // Returning here leaves its font, text and alignment untouched.
        e.dbField = QString::number(p.formIndex);
        return;
    }
    e.font = p.fontSize;
    e.fontName = p.fontName;
    e.bold = p.bold;
    e.alignment = QString::number(p.alignment);
    // Just the pair of fields that belongs to the kind is written back. A literal gets its text
    // alone and keeps its dbField, while a data field gets both its text and its list position.
    switch (k) {
    case ElementKind::DataField:
        e.lit = p.dbText;
        e.dbField = QString::number(p.dbIndex);
        break;
    case ElementKind::Literal:
        e.lit = p.litText;
        break;
    case ElementKind::MedicationList:
        e.lit = p.lsText;
        e.dbField = QString::number(p.lsIndex);
        break;
    case ElementKind::Picture:
        e.lit = p.loText;
        e.dbField = QString::number(p.loIndex);
        e.otros = p.picture;
        break;
    default:
        break;
    }
}

namespace {

// The colour's name as the pharmacist reads it; the design keeps the colour
// text ("clBlack") that the swatch is drawn from.
QString nombreColor(const QString& texto)
{
    // Three columns: the colour text kept in the design, the key of the caption in the language
    // file, and the Spanish text passed along with that key. The names are UTF-8, so they are read
    // with fromUtf8().
    static const char* const nombres[][3] = {
        {"clAqua", "STR_COLOR_AGUAMARINA", "Aguamarina"},
        {"clBlack", "STR_COLOR_NEGRO", "Negro"},
        {"clBlue", "STR_COLOR_AZUL", "Azul"},
        {"clFuchsia", "STR_COLOR_FUCSIA", "Fucsia"},
        {"clGray", "STR_COLOR_GRIS", "Gris"},
        {"clGreen", "STR_COLOR_VERDE", "Verde"},
        {"clLime", "STR_COLOR_LIMA", "Lima"},
        {"clMaroon", "STR_COLOR_GRANATE", "Granate"},
        {"clNavy", "STR_COLOR_AZUL_MARINO", "Azul marino"},
        {"clOlive", "STR_COLOR_OLIVA", "Oliva"},
        {"clPurple", "STR_COLOR_PURPURA", "Púrpura"},
        {"clRed", "STR_COLOR_ROJO", "Rojo"},
        {"clSilver", "STR_COLOR_PLATA", "Plata"},
        {"clTeal", "STR_COLOR_VERDE_AZULADO", "Verde azulado"},
        {"clWhite", "STR_COLOR_BLANCO", "Blanco"},
        {"clYellow", "STR_COLOR_AMARILLO", "Amarillo"},
    };
    // The comparison ignores case, so "CLBLACK" finds the same name as "clBlack".
    for (const auto& n : nombres)
        if (texto.compare(QLatin1String(n[0]), Qt::CaseInsensitive) == 0)
            return Lng(QLatin1String(n[1]), QString::fromUtf8(n[2]));
    // A colour outside the table is shown without its "cl" prefix, so "clSkyBlue" would read
    // "SkyBlue". Text without that prefix is shown as it stands.
    return texto.startsWith(QLatin1String("cl")) ? texto.mid(2) : texto;
}

// Draws a 20 by 12 pixel sample with a black border, so that a white entry can still be seen
// against a white list.
QIcon designColourSwatch(const QColor& c)
{
    QPixmap pm(20, 12);
    pm.fill(c);
    QPainter p(&pm);
    p.setPen(Qt::black);
    // drawRect() with a one pixel pen paints one pixel more than the given width and height, so 19
    // by 11 reaches the last column and row of the pixmap.
    p.drawRect(0, 0, 19, 11);
    return QIcon(pm);
}

// Makes a named combo box with fixed entries. Callers store the position of an entry, so the order
// of the entries they pass has a meaning and must not be rearranged.
QComboBox* designListCombo(QWidget* parent, const char* name, const QStringList& entries)
{
    auto* c = namedWidget<QComboBox>(parent, name);
    c->addItems(entries);
    return c;
}

} // namespace

// Builds the fields, shows the rows that fit the kind, and then fills them from the record. The
// record is kept by reference and is next written in aceptar().
TFPropiedades::TFPropiedades(ElementKind kind, ElementProperties& record, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_kind(kind)
    , m_record(record)
{
    setObjectName(QStringLiteral("FPropiedades"));
    setWindowTitle(QStringLiteral("Propiedades"));
    CText = namedWidget<QLineEdit>(this, "CText");
    CFontSize = namedWidget<QLineEdit>(this, "CFontSize");
    FontCombobox = namedWidget<QComboBox>(this, "FontCombobox");
    markDataField(FontCombobox);
    ColorSmallCombo = namedWidget<QComboBox>(this, "ColorSmallCombo");
    // Position 0 is false and 1 is true; the filling below and aceptar() both rely on this order.
    CBold = designListCombo(this, "CBold", {QStringLiteral("Falso"), QStringLiteral("Verdadero")});
    // The positions are the alignment numbers of the record: 0 left, 1 right, 2 centred.
    CAlineacion = designListCombo(this, "CAlineacion",
                                  {QStringLiteral("Izquierda"), QStringLiteral("Derecha"), QStringLiteral("Centro")});
    ETop = namedWidget<QLineEdit>(this, "ETop");
    ELeft = namedWidget<QLineEdit>(this, "ELeft");
    EAlto = namedWidget<QLineEdit>(this, "EAlto");
    EAncho = namedWidget<QLineEdit>(this, "EAncho");
    // The position in this list is what ends up in the element's dbField, so inserting an entry in
    // the middle would change the meaning of designs already stored.
    CDB = designListCombo(this, "CDB", dataFieldEntries());
    // Being editable, this list also takes typed text, which is why its index is worked out again
    // in aceptar() instead of being read from the combo box.
    CDB->setEditable(true);
    CDB->setMaxVisibleItems(15);
    CLs = designListCombo(this, "CLs", medicationListEntries());
    CLo = designListCombo(this, "CLo", pictureEntries());
    cPicture = namedWidget<QLineEdit>(this, "cPicture");
    // A line edit has no double-click signal, so the chooser is opened from eventFilter().
    cPicture->installEventFilter(this);
    CForma = designListCombo(this, "CForma", lineFormEntries());
    btnAceptar = formButton("btnAceptar", QStringLiteral("ACEPTAR"));
    btnCancelar = formButton("btnCancelar", QStringLiteral("CANCELAR"));

    auto* form = new QFormLayout;
    form->addRow(rowCaption(this, CText, QStringLiteral("TEXTO")), CText);
    form->addRow(rowCaption(this, CDB, QStringLiteral("CAMPO BD")), CDB);
    form->addRow(rowCaption(this, CLs, QStringLiteral("LISTA")), CLs);
    form->addRow(rowCaption(this, CLo, QStringLiteral("LOGO")), CLo);
    form->addRow(rowCaption(this, CFontSize, QString::fromUtf8("LETRA TAMAÑO")), CFontSize);
    form->addRow(rowCaption(this, FontCombobox, QStringLiteral("LETRA NOMBRE")), FontCombobox);
    form->addRow(rowCaption(this, ColorSmallCombo, QStringLiteral("LETRA COLOR")), ColorSmallCombo);
    form->addRow(rowCaption(this, CBold, QStringLiteral("LETRA NEGRITA")), CBold);
    form->addRow(rowCaption(this, CAlineacion, QStringLiteral("ALINEACION")), CAlineacion);
    form->addRow(rowCaption(this, ETop, QStringLiteral("ARRIBA")), ETop);
    form->addRow(rowCaption(this, ELeft, QStringLiteral("IZQUIERDA")), ELeft);
    form->addRow(rowCaption(this, EAlto, QStringLiteral("ALTO")), EAlto);
    form->addRow(rowCaption(this, EAncho, QStringLiteral("ANCHO")), EAncho);
    form->addRow(rowCaption(this, cPicture, QStringLiteral("IMAGEN")), cPicture);
    form->addRow(rowCaption(this, CForma, QStringLiteral("FORMA")), CForma);
    // Hiding the whole form row takes its caption away with the field and leaves no gap.
    const auto show = [form](QWidget* w, bool on) { form->setRowVisible(w, on); };
    show(CText, kind == ElementKind::Literal);
    show(CDB, kind == ElementKind::DataField);
    show(CLs, kind == ElementKind::MedicationList);
    show(CLo, kind == ElementKind::Picture);
    show(cPicture, kind == ElementKind::Picture);
    show(CForma, kind == ElementKind::Shape);
    // A shape has no text to set, so its face, alignment and weight are locked. The size field
    // stays open because it holds the line width of a shape.
    if (kind == ElementKind::Shape) {
        FontCombobox->setEnabled(false);
        CAlineacion->setEnabled(false);
        CBold->setEnabled(false);
    }
    layOutForm(form, {btnAceptar, btnCancelar});

    // This chooser and the error display are replaceable functions, so a caller can set its own
    // after construction and run the dialog without a file window or a message box.
    choosePicture = [this] {
        return askOpenFileName(this, QString(), programFolder(), QStringLiteral("Picture (*.bmp *.jpg);;File (*)"));
    };
    showError = [](const QString& m) { MensajeError(m); };
    // The dialog closes when aceptar() has written the record. After a refusal it stays open with
    // the faulty field selected, so the user can correct it.
    connect(btnAceptar, &QPushButton::clicked, this, [this] {
        if (aceptar())
            done(QDialog::Accepted);
    });
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    formCreated();

    // The element's own values come after the form's texts: in translation
    // mode those are harvested and read back, and an element's place, size
    // or text, the installed fonts or the colours are none of them.
    for (const QString& c : designColours())
        ColorSmallCombo->addItem(designColourSwatch(ColorDeTexto(c)), nombreColor(c), c);
    // The record's face must be in the list before the index is looked up below. Otherwise
    // accepting the dialog would replace a face this computer lacks with another one.
    QStringList fonts = QFontDatabase::families();
    // A face the design names but this computer lacks stays the design's.
    if (!record.fontName.isEmpty() && !fonts.contains(record.fontName))
        fonts.prepend(record.fontName);
    FontCombobox->addItems(fonts);

    // The record as the designer filled it.
    CFontSize->setText(QString::number(record.fontSize));
    ETop->setText(QString::number(record.top));
    ELeft->setText(QString::number(record.left));
    EAncho->setText(QString::number(record.width));
    EAlto->setText(QString::number(record.height));
    // A face that was put in front is found at position 0. A name that is not found gives -1,
    // which is raised to 0, the first face.
    FontCombobox->setCurrentIndex(std::max(0, int(fonts.lastIndexOf(record.fontName))));
    CText->setText(record.litText);
    // An index outside the list shows no entry at all, so an unknown choice is not mistaken for
    // the first one. The edit text is then cleared too, because an editable combo box has a text
    // of its own.
    CDB->setCurrentIndex(record.dbIndex >= 0 && record.dbIndex < CDB->count() ? record.dbIndex : -1);
    if (CDB->currentIndex() < 0)
        CDB->setEditText(QString());
    CLs->setCurrentIndex(record.lsIndex >= 0 && record.lsIndex < CLs->count() ? record.lsIndex : -1);
    CLo->setCurrentIndex(record.loIndex >= 0 && record.loIndex < CLo->count() ? record.loIndex : -1);
    // Unlike the lists above, a line form out of range falls back to the first entry.
    CForma->setCurrentIndex(record.formIndex >= 0 && record.formIndex < CForma->count() ? record.formIndex : 0);
    cPicture->setText(record.picture);
    CBold->setCurrentIndex(record.bold ? 1 : 0);
    CAlineacion->setCurrentIndex(record.alignment >= 0 && record.alignment <= 2 ? record.alignment : 0);
    // A colour that is none of the 18 shows no entry and is kept unless
    // the user picks one.
    ColorSmallCombo->setCurrentIndex(designColourIndex(record.colour));
}

// Works in two passes: the five numbers are read into a local array and checked, and after that
// the record is written. A refusal therefore leaves the record exactly as it was, never half
// changed.
bool TFPropiedades::aceptar()
{
    const std::pair<QLineEdit*, int*> numbers[] = {
        {CFontSize, &m_record.fontSize}, {ETop, &m_record.top},     {ELeft, &m_record.left},
        {EAncho, &m_record.width},       {EAlto, &m_record.height},
    };
    int values[5] = {};
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        // Spaces around the number are accepted, so " 12 " gives 12, while an empty field, "12,5"
        // and "12 mm" are refused. A negative number passes here, which lets an element lie left
        // of or above the frame's corner.
        values[i] = numbers[i].first->text().trimmed().toInt(&ok);
        if (!ok) {
            numbers[i].first->setFocus();
            numbers[i].first->selectAll();
            if (showError)
                showError(Lng(QStringLiteral("ERR_FECHA_FORMATO"), QStringLiteral("EL FORMATO ES INCORRECTO"))
                          + QStringLiteral(": ") + numbers[i].first->text());
            return false;
        }
    }
    // The size has a permitted range on top of being a whole number. values[0] is the size because
    // CFontSize is the first entry of the table above; keep it first.
    if (!designSizeValid(values[0])) {
        CFontSize->setFocus();
        CFontSize->selectAll();
        if (showError)
            showError(
                Lng(QStringLiteral("ERR_LETRA_TAMANO"), QStringLiteral("EL TAMAÑO DE LETRA DEBE ESTAR ENTRE %1 Y %2"))
                    .arg(kDesignSizeMin)
                    .arg(kDesignSizeMax)
                + QStringLiteral(": ") + CFontSize->text());
        return false;
    }
    // Nothing below can fail, so from here on the record is replaced as a whole.
    for (int i = 0; i < 5; ++i)
        *numbers[i].second = values[i];
    m_record.fontName = FontCombobox->currentText();
    m_record.dbText = CDB->currentText();
    // The index is looked up from the text shown. Typing in an editable combo box can leave its
    // current index on the earlier entry, and text that is in no entry gives -1.
    m_record.dbIndex = int(dataFieldEntries().indexOf(CDB->currentText()));
    m_record.litText = CText->text();
    m_record.lsText = CLs->currentText();
    m_record.lsIndex = CLs->currentIndex();
    m_record.loIndex = CLo->currentIndex();
    m_record.loText = CLo->currentText();
    m_record.formIndex = CForma->currentIndex();
    m_record.bold = CBold->currentIndex() == 1;
    // With no entry chosen the record keeps its colour text, so a colour outside the list survives
    // an edit of the other properties.
    if (ColorSmallCombo->currentIndex() >= 0)
        m_record.colour = ColorSmallCombo->currentData().toString();
    m_record.alignment = CAlineacion->currentIndex();
    m_record.picture = cPicture->text();
    return true;
}

// Opens the picture chooser on a double click in the path field. The event is consumed so that the
// line edit does not also select a word.
bool TFPropiedades::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cPicture && event->type() == QEvent::MouseButtonDblClick && choosePicture) {
        const QString f = choosePicture();
        // An empty answer means that nothing was chosen, and the path already there is kept.
        if (!f.isEmpty())
            cPicture->setText(f);
        return true;
    }
    return TQorvDlgForm::eventFilter(watched, event);
}

// --- The list-pick dialog --------------------------------------------------------

TDlgSelecionLista::TDlgSelecionLista(const std::vector<StoredDesign>& rows, const QString& codeCaption,
                                     const QString& descCaption, QWidget* parent)
    : TQorvDlgForm(parent)
    , m_rows(rows)
{
    // The grid and m_rows are filled from the same rows in the same order, so a grid row number is
    // also an index into m_rows. Sorting the grid would break that link, and pick() would return a
    // wrong id.
    setObjectName(QStringLiteral("DlgSelecionLista"));
    setWindowTitle(QStringLiteral("SELECCION"));
    modeNew = true;
    LabelCode = namedWidget<QLabel>(this, "LabelCode", codeCaption);
    Labeldesc = namedWidget<QLabel>(this, "Labeldesc", descCaption);
    DBGrid1 = namedWidget<QTableWidget>(this, "DBGrid1", int(rows.size()), 2);
    // The columns are titled by what the list holds, as the captions over
    // them are.
    DBGrid1->setHorizontalHeaderLabels({codeCaption, descCaption});
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->setMinimumSize(510, 200);
    for (int r = 0; r < int(rows.size()); ++r) {
        DBGrid1->setItem(r, 0, new QTableWidgetItem(rows[size_t(r)].code));
        DBGrid1->setItem(r, 1, new QTableWidgetItem(rows[size_t(r)].description));
    }
    // The code as wide as it reads, its title whole; the description
    // takes the rest.
    fitGridColumns(DBGrid1, 1);
    // The first row starts as the current one, so the button and the captions work before the user
    // has clicked in the grid.
    if (!rows.empty())
        DBGrid1->selectRow(0);
    btnSeleccionar = formButton("btnSeleccionar", QStringLiteral("SELECCIONAR"));
    connect(btnSeleccionar, &QPushButton::clicked, this, &TDlgSelecionLista::pick);
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, &TDlgSelecionLista::pick);
    // A click on either caption picks the current row too.
    LabelCode->installEventFilter(this);
    Labeldesc->installEventFilter(this);
    auto* captions = new QHBoxLayout;
    captions->addWidget(LabelCode);
    captions->addWidget(Labeldesc, 1);
    auto* fields = new QVBoxLayout;
    fields->addLayout(captions);
    fields->addWidget(DBGrid1);
    layOutForm(fields, {btnSeleccionar});
    formCreated();
}

bool TDlgSelecionLista::eventFilter(QObject* watched, QEvent* event)
{
    // A QLabel has no clicked signal, so the release of a mouse button over a caption is taken as
    // the click.
    if ((watched == LabelCode || watched == Labeldesc) && event->type() == QEvent::MouseButtonRelease) {
        pick();
        return true;
    }
    return TQorvDlgForm::eventFilter(watched, event);
}

// The common end of the button, a double click and a caption click: it stores the id of the
// current row and closes the dialog as accepted.
void TDlgSelecionLista::pick()
{
    const int r = DBGrid1->currentRow();
    // With an empty list the current row is -1 and the dialog simply stays open.
    if (r < 0 || r >= int(m_rows.size()))
        return;
    IDSelected = m_rows[size_t(r)].id;
    done(QDialog::Accepted);
}

int ShowDlgSelecionLista(const std::vector<StoredDesign>& rows, const QString& codeCaption, const QString& descCaption,
                         bool modal, QWidget* parent)
{
    // An open window cannot hand its choice back through this return value, so -1 is returned at
    // once. The dialog is made on the heap and deletes itself when it is closed.
    if (!modal) {
        auto* dlg = new TDlgSelecionLista(rows, codeCaption, descCaption, parent);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->show();
        return -1;
    }
    TDlgSelecionLista dlg(rows, codeCaption, descCaption, parent);
    dlg.exec();
    // IDSelected starts at -1 and is set in pick() alone, so closing the dialog without a pick
    // returns -1.
    return dlg.IDSelected;
}

} // namespace qorv::labels

#include "moc_DesignDialogs.cpp"
