/*
 * Holds the rules for designing a label from placed elements: their kinds and starting values, the
 * entries and colours on offer, the checks on a design's code and description, and the arithmetic
 * of moving and resizing a box. An element's kind rests on the first two letters of its name,
 * looked up in a table that also gives its class, so a name made by nextElementName() leads back
 * to its kind through kindOfName(). The geometry functions keep no state, and the marker numbers
 * of markerPoints() are the ones resizeByMarker() expects. Only the check for a repeated code
 * reads the database.
 */
#include "labels/LabelDesign.h"

#include "base/Language.h"
#include "base/db/Database.h"
#include "settings/ColourText.h"

#include <QSqlQuery>

#include <algorithm>

namespace qorv::labels {

namespace {

// Ties a kind to its name prefix and its class name. Four of the kinds share the class TLabel, so
// the class alone cannot tell them apart and the prefix must be unique in the table.
struct DesignKindRow {
    ElementKind kind;
    const char* prefix;
    const char* className;
};

constexpr DesignKindRow kDesignKinds[] = {
    {ElementKind::Literal, "LI", "TLabel"},        {ElementKind::DataField, "DB", "TLabel"},
    {ElementKind::MedicationList, "LS", "TLabel"}, {ElementKind::Picture, "LO", "TLabel"},
    {ElementKind::Shape, "DI", "TShape"},
};

} // namespace

// Compares exactly two characters, case included: "LI_3" is a Literal, while "li_3" and a name
// shorter than two letters give None.
ElementKind kindOfName(const QString& name)
{
    const QString p = name.left(2);
    for (const DesignKindRow& k : kDesignKinds)
        if (p == QLatin1String(k.prefix))
            return k.kind;
    return ElementKind::None;
}

// None has no row in the table, so it gives empty text here and in classOf().
QString prefixOf(ElementKind kind)
{
    for (const DesignKindRow& k : kDesignKinds)
        if (k.kind == kind)
            return QLatin1String(k.prefix);
    return {};
}

QString classOf(ElementKind kind)
{
    for (const DesignKindRow& k : kDesignKinds)
        if (k.kind == kind)
            return QLatin1String(k.className);
    return {};
}

// Reads the field as a number, spaces around it allowed: " 3 " gives 3. Empty or other text gives
// -1, which keeps it apart from a real choice of 0.
int DesignElement::choice() const
{
    bool ok = false;
    const int v = dbField.trimmed().toInt(&ok);
    return ok ? v : -1;
}

// Name and class must agree: a name starting with "DI" qualifies only with the class TShape. The
// class is compared without regard to case, unlike the prefix.
bool DesignElement::qualifies() const
{
    const ElementKind k = kind();
    return k != ElementKind::None && className.compare(classOf(k), Qt::CaseInsensitive) == 0;
}

// The name is taken as given and not checked against the kind, so the caller passes one with the
// matching prefix, as nextElementName() makes it.
DesignElement newElement(ElementKind kind, const QString& name, int left, int top, int width, int height)
{
    DesignElement e;
    e.name = name;
    e.className = classOf(kind);
    e.left = left;
    e.top = top;
    e.width = width;
    e.height = height;
    switch (kind) {
    case ElementKind::Shape:
        e.dbField = QStringLiteral("0");
        e.fontColor = QStringLiteral("clBlue");
        // A shape leaves early because it has no text: its caption, font and alignment keep the
        // defaults of the type.
        return e;
    case ElementKind::Literal:
        e.lit = QStringLiteral("<Literal etiqueta>");
        e.font = 10;
        e.fontName = QStringLiteral("Arial");
        break;
    case ElementKind::DataField:
        e.lit = QStringLiteral("<Campo de la base de datos>");
        e.font = 10;
        e.fontName = QStringLiteral("Arial");
        break;
    case ElementKind::MedicationList:
        e.lit = QStringLiteral("<Lista de Medicamentos>");
        e.font = 8;
        e.fontName = QStringLiteral("Courier New");
        break;
    case ElementKind::Picture:
        e.lit = QStringLiteral("<Logo>");
        e.font = 8;
        e.fontName = QStringLiteral("MS Sans Serif");
        break;
    case ElementKind::None:
        break;
    }
    // Reached by every kind but Shape, None included.
    e.alignment = QStringLiteral("0");
    return e;
}

// Only 1 gives the upright frame; any other value gives the one lying on its side, with the same
// two measures swapped.
QSize designFrameSize(int orientation)
{
    return orientation == 1 ? QSize(547, 780) : QSize(780, 547);
}

// Counts up until `taken` accepts a name; without that function the first one is used. The counter
// belongs to the caller and moves on once more at the end: from 0 with nothing taken, the name
// ends in 1, the counter is left at 2 and the next name ends in 3.
QString nextElementName(ElementKind kind, int& counter, const std::function<bool(const QString&)>& taken)
{
    const QString prefix = prefixOf(kind) + u'_';
    QString name;
    do {
        ++counter;
        name = prefix + QString::number(counter);
    } while (taken && taken(name));
    ++counter;
    return name;
}

// --- Entries ---------------------------------------------------------------------

const QStringList& dataFieldEntries()
{
    // Built at the first call and kept for the life of the program, so the reference returned
    // stays valid. The other entry lists work the same way.
    static const QStringList l = {
        QStringLiteral("DB Blister Fecha Fin"),
        QStringLiteral("DB Blister Fecha inicio"),
        QStringLiteral("DB Blister Fecha Preparacion"),
        QString::fromUtf8("DB Blister Fecha Validación"),
        QStringLiteral("DB Blister Numero"),
        QStringLiteral("DB Blister Preparado Por"),
        QStringLiteral("DB Blister Validado Por"),
        QString::fromUtf8("DB Contacto Dirección"),
        QStringLiteral("DB Contacto Email"),
        QStringLiteral("DB Contacto Nombre"),
        QStringLiteral("DB Contacto Telefono"),
        QStringLiteral("DB Farmacia Direccion"),
        QStringLiteral("DB Farmacia Email"),
        QStringLiteral("DB Farmacia Nombre"),
        QStringLiteral("DB Farmacia Telefono"),
        QStringLiteral("DB Farmacia Titular"),
        QString::fromUtf8("DB Medico Dirección"),
        QStringLiteral("DB Medico Email"),
        QStringLiteral("DB Medico Nombre"),
        QStringLiteral("DB Medico Telefono"),
        QStringLiteral("DB Paciente Categoria"),
        QStringLiteral("DB Paciente Direccion"),
        QStringLiteral("DB Paciente DNI"),
        QStringLiteral("DB Paciente Email"),
        QStringLiteral("DB Paciente Fecha Nacimiento"),
        QStringLiteral("DB Paciente ID"),
        QStringLiteral("DB Paciente Nombre"),
        QStringLiteral("DB Paciente NSS"),
        QStringLiteral("DB Paciente Tarjeta Sanitaria"),
        QStringLiteral("DB Paciente Telefono"),
        QStringLiteral("DB Blister Notas para el Paciente"),
    };
    return l;
}

const QStringList& medicationListEntries()
{
    static const QStringList l = {QStringLiteral("LS Medicacion Incluida en el Blister"),
                                  QStringLiteral("LS Medicacion No incluida en el Blister"),
                                  QStringLiteral("LS Medicamestos Lotes - Caducidad")};
    return l;
}

const QStringList& pictureEntries()
{
    static const QStringList l = {QStringLiteral("LO Logo Farmacia"),
                                  QStringLiteral("LO Foto Paciente"),
                                  QStringLiteral("LO Codigo de barras"),
                                  QStringLiteral("LO Fichero con Imagen"),
                                  QStringLiteral("LO Foto Paciente - Logo Farmacia"),
                                  QStringLiteral("LO QR Avisos Carga")};
    return l;
}

const QStringList& lineFormEntries()
{
    static const QStringList l = {QStringLiteral("Raya  Vertical"), QStringLiteral("Raya Horizontal"),
                                  QStringLiteral("Rectangulo"), QStringLiteral("Circulo")};
    return l;
}

const QStringList& designColours()
{
    // The numbers hold blue in the high byte and red in the low one, so 0xFF0000 is blue. Grey
    // 0x808080 stands at positions 3 and 5 and 0xC0C0C0 at 8 and 14; removing a repeat would shift
    // the index of every colour after it.
    static const QStringList l = [] {
        QStringList out;
        for (quint32 bgr :
             {0xFFFF00u, 0x000000u, 0xFF0000u, 0x808080u, 0xFF00FFu, 0x808080u, 0x008000u, 0x00FF00u, 0xC0C0C0u,
              0x000080u, 0x800000u, 0x008080u, 0x800080u, 0x0000FFu, 0xC0C0C0u, 0x808000u, 0xFFFFFFu, 0x00FFFFu})
            out << TextoDeColor(ColorDeBgr(bgr));
        return out;
    }();
    return l;
}

// The colour is parsed and written out again before the search, so different spellings of one
// colour find the same entry. The last match wins for the repeated ones: 0x808080 gives 5, not 3.
// Text that is no colour, or a colour outside the list, gives -1.
int designColourIndex(const QString& colour)
{
    bool ok = false;
    const QColor c = ColorDeTexto(colour, QColor(), &ok);
    if (!ok)
        return -1;
    return int(designColours().lastIndexOf(TextoDeColor(c)));
}

// --- Checks -------------------------------------------------------------------------

DesignCheck ValidarDisenoEtiqueta(QSqlDatabase db, const QString& code, const QString& description, int currentId)
{
    DesignCheck r;
    // Fills the shared result and returns a copy, so each check below can refuse in one statement.
    // The field tells the caller which input the message is about.
    const auto refuse = [&r](DesignCheck::Field f, const QString& message) {
        r.ok = false;
        r.field = f;
        r.message = message;
        return r;
    };
    // The checks stop at the first refusal, and the one that needs the database comes last. Text
    // of spaces alone counts as missing.
    if (code.trimmed().isEmpty())
        return refuse(DesignCheck::Field::Code,
                      Lng(QStringLiteral("ERR_ETI_COD_FALTA"), QString::fromUtf8("INTRODUCIR CÓDIGO DE LA ETIQUETA")));
    if (description.trimmed().isEmpty())
        return refuse(
            DesignCheck::Field::Description,
            Lng(QStringLiteral("ERR_ETI_DESC_FALTA"), QStringLiteral("INTRODUCIR DESCRIPCION DE LA ETIQUETA")));
    // The template is written "code -- description" and cut at its first
    // " -- ": a code holding one would name another design, or none.
    if (code.contains(QStringLiteral(" -- ")))
        return refuse(DesignCheck::Field::Code,
                      Lng(QStringLiteral("ERR_ETI_COD_SEPARADOR"),
                          QStringLiteral("EL CODIGO DE LA ETIQUETA NO PUEDE CONTENER \" -- \"")));
    if (designCodeTaken(db, code, currentId))
        return refuse(DesignCheck::Field::Code, designCodeTakenText());
    return r;
}

// Reads all designs and compares here, so that ignoring case does not depend on the database's own
// collation. The row with `currentId` is skipped, or saving a design under its own code would be
// refused; for a new design the id must be one that no row has.
bool designCodeTaken(QSqlDatabase db, const QString& code, int currentId)
{
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT ID_ETiqueta, Cod_etiqueta FROM Etiquetas"));
    while (q.next())
        if (q.value(1).toString().compare(code, Qt::CaseInsensitive) == 0 && q.value(0).toInt() != currentId)
            return true;
    return false;
}

QString designCodeTakenText()
{
    return Lng(QStringLiteral("ERR_ETI_REPETIDA"), QStringLiteral("YA EXISTE OTRA ETIQUETA CON LA MISMA CLAVE"));
}

// --- Selector geometry ----------------------------------------------------------------

std::array<QPoint, 8> markerPoints(const QRect& c)
{
    // Runs clockwise from the top left corner, odd numbers being the middles of the sides. For a
    // box of 100 x 40 at the origin the points are (2,2), (48,2), (94,2), (94,18), (94,34),
    // (48,34), (2,34) and (2,18).
    const int l = c.x(), t = c.y(), w = c.width(), h = c.height();
    return {QPoint(l + 2, t + 2),         QPoint(l + w / 2 - 2, t + 2),
            QPoint(l + w - 6, t + 2),     QPoint(l + w - 6, t + h / 2 - 2),
            QPoint(l + w - 6, t + h - 6), QPoint(l + w / 2 - 2, t + h - 6),
            QPoint(l + 2, t + h - 6),     QPoint(l + 2, t + h / 2 - 2)};
}

// Each axis is judged alone, so a box held at the right edge can still slide up and down. A step
// that would cross the edge is dropped, not shortened: in a parent 780 wide, a box 100 wide at 675
// stays there when moved by 10, although 680 would fit.
QRect dragStep(const QRect& c, const QPoint& delta, const QSize& parent, bool canMoveOutParent)
{
    QRect r = c;
    const int left = c.x() + delta.x();
    const int top = c.y() + delta.y();
    if (canMoveOutParent || (left >= 0 && left + c.width() <= parent.width()))
        r.moveLeft(left);
    if (canMoveOutParent || (top >= 0 && top + c.height() <= parent.height()))
        r.moveTop(top);
    return r;
}

QRect resizeByMarker(const QRect& c, int marker, const QPoint& q)
{
    // Edges as the control has them: right and bottom are left + width and
    // top + height.
    int left = c.x(), top = c.y(), right = c.x() + c.width(), bottom = c.y() + c.height();
    switch (marker) {
    case 0:
        left = q.x();
        top = q.y();
        break;
    case 1:
        top = q.y();
        break;
    case 2:
        right = q.x();
        top = q.y();
        break;
    case 3:
        right = q.x();
        break;
    case 4:
        right = q.x();
        bottom = q.y();
        break;
    case 5:
        bottom = q.y();
        break;
    case 6:
        left = q.x();
        bottom = q.y();
        break;
    case 7:
        left = q.x();
        break;
    default:
        return c;
    }
    // Sorting the edges lets a marker be dragged across the opposite side: a box from 10 to 60
    // whose right edge is pulled to 4 becomes one from 4 to 10. The size never drops below 1, so
    // the box cannot vanish.
    const int x0 = std::min(left, right), x1 = std::max(left, right);
    const int y0 = std::min(top, bottom), y1 = std::max(top, bottom);
    return QRect(x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0));
}

} // namespace qorv::labels
