/*
 * Turns a scanned text into a list of elements, or into the reason why the reading stopped.
 * AnalizarGS1 looks for control characters, tells format-06 messages from element strings, strips
 * the symbology identifier and hands the rest to a Reader. The Reader takes one element at a time
 * off the front of `rest`, finds its prefix in the constant tables and appends the value to `out`.
 * The first fault ends the reading but leaves the elements already appended; Gs1Parse::utilizable
 * judges whether they stand, and GS1ValorAI answers only when they do.
 */
#include "rules/Gs1.h"

#include "base/Language.h"
#include "base/SharedChecks.h"
#include "rules/Ean.h"

#include <QDate>
#include <QLocale>

namespace qorv {

namespace {

// Decides both the tests in checkValue and the form append gives the value: Texto passes as read,
// Numero must be digits and loses its leading zeros, Fecha must be digits that make a date, Ean13
// must be digits with a right check digit and keeps its leading zeros.
enum class Kind { Texto, Numero, Fecha, Ean13 };

// `length` and `maxLength` exclude each other: element() takes exactly `length` characters when it
// is above 0, and otherwise reads up to a separator with `maxLength` as the limit. A row with both
// at 0 would refuse any non-empty value as too long.
struct AiDef {
    const char* ai;
    int length; // fixed length of the value; 0 variable
    int maxLength; // maximum of a variable value
    Kind kind;
    const char* descr;
};

// Fixed and variable elements. AIs are prefix-free, so the order only
// follows the table the scanners' manuals print.
const AiDef kAis[] = {
    {"00", 18, 0, Kind::Numero, "Serial Shipping Container"},
    {"01", 14, 0, Kind::Numero, "Shipping Container Code"},
    {"02", 14, 0, Kind::Numero, "Number of containers"},
    {"10", 0, 20, Kind::Texto, "Batch Number"},
    {"11", 6, 0, Kind::Fecha, "Production Date"},
    {"13", 6, 0, Kind::Fecha, "Packaging Date"},
    {"15", 6, 0, Kind::Fecha, "Sell by Date"},
    {"17", 6, 0, Kind::Fecha, "Expiration Date"},
    {"20", 2, 0, Kind::Numero, "Product Variant"},
    {"21", 0, 20, Kind::Texto, "Serial Number"},
    {"37", 0, 8, Kind::Numero, "Number of Units Contained"},
    {"400", 0, 30, Kind::Texto, "Customer Purchase Order Number"},
    {"410", 13, 0, Kind::Ean13, "Ship To/Deliver To Location Code"},
    {"411", 13, 0, Kind::Ean13, "Bill To/Invoice Location Code"},
    {"412", 13, 0, Kind::Ean13, "Purchase From Location Code"},
    {"710", 0, 20, Kind::Texto, "Germany PZN"},
    {"711", 0, 20, Kind::Texto, "France CIP"},
    {"712", 0, 20, Kind::Texto, "Spain CN"},
    {"714", 0, 20, Kind::Texto, "Portugal AIM"},
    {"8001", 14, 0, Kind::Numero, "Roll Products - Width/Length/Core Diameter"},
    {"8004", 0, 30, Kind::Texto, "UPC/EAN Serial Identification"},
    {"8005", 6, 0, Kind::Numero, "Price per Unit of Measure"},
};

// `ai` holds the three digits before the decimals digit, so 3103 is matched by the row 310; `unit`
// is a position in kUnits.
struct MeasureDef {
    int ai;
    int unit;
    const char* descr;
};

// Measure elements: three-digit AI, one digit of implied decimals, six digits.
const MeasureDef kMeasures[] = {
    {310, 1, "Product Net Weight"},
    {311, 2, "Product Length/1st Dimension"},
    {312, 2, "Product Width/Diameter/2nd Dimension"},
    {313, 2, "Product Depth/Thickness/3rd Dimension"},
    {314, 3, "Product Area"},
    {315, 5, "Product Net Volume"},
    {316, 4, "Product Net Volume"},
    {320, 6, "Product Net Weight"},
    {321, 7, "Product Length/1st Dimension"},
    {322, 10, "Product Length/1st Dimension"},
    {323, 13, "Product Length/1st Dimension"},
    {324, 7, "Product Width/Diameter/2nd Dimension"},
    {325, 10, "Product Width/Diameter/2nd Dimension"},
    {326, 13, "Product Width/Diameter/2nd Dimension"},
    {327, 7, "Product Depth/Thickness/3rd Dimension"},
    {328, 10, "Product Depth/Thickness/3rd Dimension"},
    {329, 13, "Product Depth/Thickness/3rd Dimension"},
    {330, 1, "Container Gross Weight"},
    {331, 2, "Container Length/1st Dimension"},
    {332, 2, "Container Width/Diameter/2nd Dimension"},
    {333, 2, "Container Depth/Thickness/3rd Dimension"},
    {334, 3, "Container Area"},
    {335, 5, "Container Gross Volume"},
    {336, 4, "Container Gross Volume"},
    {340, 6, "Container Gross Weight"},
    {341, 7, "Container Length/1st Dimension"},
    {342, 10, "Container Length/1st Dimension"},
    {343, 13, "Container Length/1st Dimension"},
    {344, 7, "Container Width/Diameter/2nd Dimension"},
    {345, 10, "Container Width/Diameter/2nd Dimension"},
    {346, 13, "Container Width/Diameter/2nd Dimension"},
    {347, 7, "Container Depth/Thickness/3rd Dimension"},
    {348, 10, "Container Depth/Thickness/3rd Dimension"},
    {349, 13, "Container Depth/Thickness/3rd Dimension"},
    {350, 8, "Product Area"},
    {351, 11, "Product Area"},
    {352, 14, "Product Area"},
    {353, 8, "Container Gross Area"},
    {354, 11, "Container Gross Area"},
    {355, 14, "Container Gross Area"},
    {356, 16, "Net Weight (Troy Ounces)"},
    {360, 17, "Product Net Volume"},
    {361, 18, "Product Net Volume"},
    {362, 17, "Container Gross Volume"},
    {363, 18, "Container Gross Volume"},
    {364, 9, "Product Volume"},
    {365, 12, "Product Volume"},
    {366, 15, "Product Volume"},
    {367, 9, "Container Gross Volume"},
    {368, 12, "Container Gross Volume"},
    {369, 15, "Container Gross Volume"},
};

// `ai` is the name the element is recorded under, so a caller asking Gs1Parse::valor for "17"
// finds the expiry date of either format. "8P" keeps its own name.
struct DiDef {
    const char* di;
    const char* ai;
    const char* descr;
};

// Format-06 data identifiers, tested in this order ("16D" after "D").
const DiDef kDis[] = {
    {"9N", "01", "Product Code"}, {"1T", "10", "Batch number LOT"},     {"D", "17", "Expiry Date"},
    {"S", "21", "Serial Number"}, {"16D", "11", "Date of Manufacture"}, {"8P", "8P", "GTIN"},
};

// MeasureDef::unit indexes this list, so a name inserted or moved here changes the units of
// existing measures. Index 0 is the empty name that append gives to numbers without a unit.
const char* const kUnits[] = {"",
                              "Kilogramos",
                              "Metros",
                              "Metros cuadrados",
                              "Metros cubicos",
                              "Litros",
                              "Libras",
                              "Pulgadas",
                              "Pulgadas cuadradas",
                              "Pulgadas cubicas",
                              "Pies",
                              "Pies cuadrados",
                              "Pies cubicos",
                              "Yardas",
                              "Yardas cuadradas",
                              "Yardas cubicas",
                              "Onzas",
                              "Quarts",
                              "Galones"};

constexpr QChar kGs(0x1D);

// All of these count as the group separator, so none can be part of a value in an element string:
// a batch typed "A]B" ends after "A".
bool isSeparator(QChar c)
{
    return c == kGs || c == u']' || c == u'|' || c == QChar(0xC7) || c == QChar(0xCA);
}

// Unlike isSeparator this leaves out "]", which therefore stays part of a value inside a format-06
// message.
bool isFormat06Separator(QChar c)
{
    return c == kGs || c == u'|' || c == QChar(0xC7) || c == QChar(0xCA);
}

// Covers the C0 range, DEL and the C1 range. The group separator 0x1D falls in the first, so a
// caller that allows it must exempt it, as AnalizarGS1 does.
bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F);
}

QString tipoName(Kind k)
{
    switch (k) {
    case Kind::Texto:
        return QStringLiteral("Texto");
    case Kind::Numero:
        return QStringLiteral("Numero");
    case Kind::Fecha:
        return QStringLiteral("Fecha");
    case Kind::Ean13:
        return QStringLiteral("EAN13");
    }
    return {};
}

// Digits without their leading zeros, exactly (an 18-digit SSCC does not fit
// a double).
QString integerText(const QString& digits)
{
    int i = 0;
    // Stops before the last character, so "000000" gives "0" and not an empty text.
    while (i < digits.size() - 1 && digits.at(i) == u'0')
        ++i;
    return digits.mid(i);
}

// Places the decimal point by cutting the text, so no digit goes through floating point: "001250"
// with 3 decimals splits into "001" and "250" and gives "1", the locale's decimal point and "25".
QString decimalText(const QString& digits, int decimals)
{
    if (decimals == 0)
        return integerText(digits);
    // At least one digit must stand before the point. The decimals digit can be as high as 9 while
    // a measure has six digits: "000125" with 9 decimals needs ten characters to have a whole part
    // of "0".
    const QString d = RellenarIzquierda(digits, u'0', decimals + 1);
    QString whole = integerText(d.left(d.size() - decimals));
    QString frac = d.right(decimals);
    // Trailing zeros go, and the point with them when nothing is left: "002000" with 3 decimals
    // gives "2".
    while (!frac.isEmpty() && frac.back() == u'0')
        frac.chop(1);
    if (frac.isEmpty())
        return whole;
    return whole + QLocale().decimalPoint() + frac;
}

// State of one reading: `rest` is the text still to be read and shrinks from the front, `out`
// collects the result. Nothing resets it, so each code needs a new Reader.
struct Reader {
    QString rest;
    Gs1Parse out;

    // Returns false so that a test can report its fault and leave in one statement. Elements
    // already in `out` are kept, because Gs1Parse::utilizable may still accept them.
    bool fail(Gs1Error e, const QString& detail = {})
    {
        out.valido = false;
        out.error = e;
        out.motivo = Gs1ErrorText(e);
        if (!detail.isEmpty())
            out.motivo += QStringLiteral(": ") + detail;
        return false;
    }

    // Reads elements until the text is used up or one is not valid.
    Gs1Parse readAll(bool (Reader::*readOne)())
    {
        // Without this test an empty text would skip the loop and count as valid with no elements.
        if (rest.isEmpty()) {
            fail(Gs1Error::Empty);
            return out;
        }
        // A successful readOne must take at least one character off `rest`, or this loop never
        // ends.
        while (!rest.isEmpty())
            if (!(this->*readOne)())
                return out;
        out.valido = true;
        out.error = Gs1Error::None;
        out.motivo.clear();
        return out;
    }

    // element() calls this for the kAis rows before append, so a refused value does not reach
    // `elementos`.
    bool checkValue(const QString& ai, Kind kind, const QString& value)
    {
        if (kind == Kind::Numero || kind == Kind::Fecha || kind == Kind::Ean13) {
            if (!SoloDigitos(value))
                return fail(Gs1Error::NotNumeric, ai);
        }
        // Must follow the digits test: toInt gives 0 for text it cannot convert, and FechaGS1
        // takes day 0 as the whole month.
        if (kind == Kind::Fecha && !FechaGS1(value).isValid())
            return fail(Gs1Error::BadDate, ai);
        // AIs 01 and 02 are of kind Numero, so they are named here to get the check digit test
        // that Ean13 rows get by their kind.
        if ((ai == u"01" || ai == u"02" || kind == Kind::Ean13) && !EsEanValidoGtin(value))
            return fail(Gs1Error::BadCheckDigit, ai);
        return true;
    }

    // The check gets a copy, so the value append records stays as read whatever the call does to
    // its argument.
    static bool EsEanValidoGtin(const QString& digits)
    {
        QString copy = digits;
        return ComprobarDigitoEAN(copy);
    }

    // `decimals` and `unit` matter for Numero only.
    void append(const QString& ai, const char* descr, Kind kind, const QString& value, int decimals = 0, int unit = 0)
    {
        Gs1Element e;
        e.ai = ai;
        e.descr = QString::fromLatin1(descr);
        e.tipo = tipoName(kind);
        e.leido = value;
        switch (kind) {
        case Kind::Numero:
            // An AI 20 value of "05" is recorded as "5"; a caller that needs the zeros has to take
            // `leido`.
            e.valor = decimalText(value, decimals);
            e.decimales = decimals;
            e.unidades = NombreUnidadGS1(unit);
            break;
        case Kind::Fecha:
            e.valor = value;
            // Rearranged from the characters, not from a QDate: "251200" gives "00/12/25", with
            // day 00 kept as scanned.
            e.fecha = value.mid(4, 2) + u'/' + value.mid(2, 2) + u'/' + value.mid(0, 2);
            break;
        default:
            e.valor = value;
        }
        out.elementos.append(e);
    }

    // Value of a variable element: up to the first separator, which is
    // removed with it. `alsoW` lets AI 37 end at "w".
    bool takeVariable(const QString& ai, int maxLength, bool alsoW, QString& value)
    {
        int end = 0;
        while (end < rest.size() && !isSeparator(rest.at(end)) && !(alsoW && rest.at(end) == u'w'))
            ++end;
        value = rest.left(end);
        // Takes the separator too when there is one; min keeps the count within the text when the
        // value runs to its end. A separator left behind would stop the next element() as
        // misplaced.
        rest.remove(0, std::min<qsizetype>(end + 1, rest.size()));
        if (value.isEmpty())
            return fail(Gs1Error::WrongLength, ai);
        if (value.size() > maxLength)
            return fail(Gs1Error::TooLong, ai);
        return true;
    }

    // Tries kAis first, then kMeasures. The first matching prefix settles the element: a fault in
    // its value fails the code, and no further row is tried.
    bool element()
    {
        // Some readers type the FNC1 as "+C1" in front of an element.
        if (rest.startsWith(u"+C1")) {
            // Counts as a success without adding an element; readAll comes back for what follows.
            rest.remove(0, 3);
            return true;
        }
        // at(0) needs the non-empty `rest` that readAll's loop guarantees. The separator ending a
        // variable value is already gone, so one found here stands, for instance, after a
        // fixed-length value or another separator.
        if (isSeparator(rest.at(0)))
            return fail(Gs1Error::MisplacedSeparator);
        for (const AiDef& d : kAis) {
            const QString ai = QString::fromLatin1(d.ai);
            if (!rest.startsWith(ai))
                continue;
            rest.remove(0, ai.size());
            QString value;
            if (d.length > 0) {
                value = rest.left(d.length);
                // left() gives fewer characters when the text runs out. A separator inside means
                // the value ended before the length the table asks for.
                if (value.size() < d.length || std::any_of(value.begin(), value.end(), isSeparator))
                    return fail(Gs1Error::WrongLength, ai);
                rest.remove(0, d.length);
            } else if (!takeVariable(ai, d.maxLength, ai == u"37", value)) {
                return false;
            }
            if (!checkValue(ai, d.kind, value))
                return false;
            append(ai, d.descr, d.kind, value);
            return true;
        }
        for (const MeasureDef& m : kMeasures) {
            const QString ai = QString::number(m.ai);
            if (!rest.startsWith(ai))
                continue;
            // One decimals digit and six value digits: "3103001250" leaves "3001250", recorded
            // under "310" as "001250" with 3 decimals, which is 1.25 kilograms.
            const QString body = rest.mid(3, 7);
            if (body.size() < 7 || std::any_of(body.begin(), body.end(), isSeparator))
                return fail(Gs1Error::WrongLength, ai);
            if (!SoloDigitos(body))
                return fail(Gs1Error::NotNumeric, ai);
            rest.remove(0, 10);
            append(ai, m.descr, Kind::Numero, body.mid(1), body.at(0).digitValue(), m.unit);
            return true;
        }
        // The identifier for the message: the digits where an AI was expected.
        int n = 0;
        // At most four digits, the length of the longest AI in kAis: "99abc" reports "99", and a
        // text that starts with no digit reports its first character.
        while (n < rest.size() && n < 4 && rest.at(n).isDigit())
            ++n;
        return fail(Gs1Error::UnknownAi, n > 0 ? rest.left(n) : rest.left(1));
    }

    // Values run to the next separator without a length limit and are stored as text without
    // passing through checkValue, so a "D" element fills `valor` but not `fecha`.
    bool format06Element()
    {
        for (const DiDef& d : kDis) {
            const QString di = QString::fromLatin1(d.di);
            if (!rest.startsWith(di))
                continue;
            rest.remove(0, di.size());
            int end = 0;
            while (end < rest.size() && !isFormat06Separator(rest.at(end)))
                ++end;
            const QString value = rest.left(end);
            rest.remove(0, std::min<qsizetype>(end + 1, rest.size()));
            if (value.isEmpty())
                return fail(Gs1Error::WrongLength, di);
            append(QString::fromLatin1(d.ai), d.descr, Kind::Texto, value);
            // The product code is read as AI 01 of an element string reads
            // it, without leading zeros: its users count positions on that
            // form, and a GTIN-14 "0847..." would give the national code
            // shifted by one.
            if (out.elementos.last().ai == u"01" && SoloDigitos(value))
                out.elementos.last().valor = integerText(value);
            return true;
        }
        return fail(Gs1Error::UnknownAi, rest.left(3));
    }
};

} // namespace

bool Gs1Parse::utilizable() const
{
    // For example, "17251231" followed by "99abc" stops at the unknown 99 and the expiry date
    // stands. With "99abc" alone there is no element to stand.
    return valido || ((error == Gs1Error::UnknownAi || error == Gs1Error::MisplacedSeparator) && !elementos.isEmpty());
}

QString Gs1Parse::valor(const QString& ai) const
{
    // Does not ask whether the elements stand; GS1ValorAI tests utilizable before calling this.
    for (const Gs1Element& e : elementos)
        if (e.ai == ai)
            return e.valor;
    return {};
}

QDate FechaGS1(const QString& yymmdd)
{
    if (yymmdd.size() != 6)
        return {};
    const int y = 2000 + yymmdd.mid(0, 2).toInt();
    const int m = yymmdd.mid(2, 2).toInt();
    const int d = yymmdd.mid(4, 2).toInt();
    // The month is tested through its first day, because day 00 needs a valid month to take the
    // length from: "240200" gives 29 February 2024, while month 13 gives a null date here.
    const QDate first(y, m, 1);
    if (!first.isValid())
        return {};
    // A day past the end of the month makes an invalid QDate, which checkValue reports as BadDate.
    return d == 0 ? QDate(y, m, first.daysInMonth()) : QDate(y, m, d);
}

QString NombreUnidadGS1(int indice)
{
    if (indice < 0 || indice >= int(std::size(kUnits)))
        return {};
    return QString::fromLatin1(kUnits[indice]);
}

QString Gs1ErrorText(Gs1Error error)
{
    // There is no default label, so a compiler that checks switches over enums can point out an
    // enumerator added without a text.
    switch (error) {
    case Gs1Error::None:
        return {};
    case Gs1Error::Empty:
        return Lng(QStringLiteral("ERR_GS1_VACIO"), QStringLiteral("CODIGO VACIO"));
    case Gs1Error::ControlCharacter:
        return Lng(QStringLiteral("ERR_GS1_CONTROL"), QStringLiteral("CARACTER DE CONTROL NO VALIDO EN EL CODIGO"));
    case Gs1Error::NoFnc1:
        return Lng(QStringLiteral("ERR_GS1_SIN_FNC1"), QStringLiteral("EL CODIGO NO ES GS1 (FALTA FNC1)"));
    case Gs1Error::MisplacedSeparator:
        return Lng(QStringLiteral("ERR_GS1_SEPARADOR"), QStringLiteral("SEPARADOR DE GRUPO FUERA DE LUGAR"));
    case Gs1Error::UnknownAi:
        return Lng(QStringLiteral("ERR_GS1_AI_DESCONOCIDO"), QStringLiteral("AI DESCONOCIDO"));
    case Gs1Error::WrongLength:
        return Lng(QStringLiteral("ERR_GS1_LONGITUD"), QStringLiteral("LONGITUD INCORRECTA DEL ELEMENTO"));
    case Gs1Error::TooLong:
        return Lng(QStringLiteral("ERR_GS1_DEMASIADO_LARGO"),
                   QStringLiteral("ELEMENTO DEMASIADO LARGO (FALTA SEPARADOR FNC1)"));
    case Gs1Error::NotNumeric:
        return Lng(QStringLiteral("ERR_GS1_NO_NUMERICO"),
                   QStringLiteral("CARACTERES NO NUMERICOS EN UN CAMPO NUMERICO"));
    case Gs1Error::BadDate:
        return Lng(QStringLiteral("ERR_GS1_FECHA"), QStringLiteral("FECHA NO VALIDA"));
    case Gs1Error::BadCheckDigit:
        return Lng(QStringLiteral("ERR_GS1_DIGITO_CONTROL"), QStringLiteral("DIGITO DE CONTROL INCORRECTO"));
    }
    return {};
}

// Control characters are looked for before any element is read, so a code refused for one has no
// elements at all.
Gs1Parse AnalizarGS1(const QString& codigo)
{
    Reader r;
    r.rest = codigo;
    if (codigo.isEmpty()) {
        r.fail(Gs1Error::Empty);
        return r.out;
    }
    // A format-06 message: six characters of header, one of trailer. The
    // trailer is the end-of-transmission character, a control character of
    // its own, so only the body is checked for control characters.
    const bool format06 = codigo.size() >= 5 && codigo.mid(1, 4) == u"=:06";
    QString body = codigo;
    if (format06) {
        // The header is the character before "=:06", those four and one more. A message with
        // nothing between header and trailer leaves an empty text, which readAll reports as Empty.
        body = codigo.mid(6);
        body.chop(1);
    }
    for (QChar c : body) {
        if (c != kGs && isControl(c)) {
            r.fail(Gs1Error::ControlCharacter, QStringLiteral("0x%1").arg(c.unicode(), 2, 16, QLatin1Char('0')));
            return r.out;
        }
    }
    if (format06) {
        r.out.formato06 = true;
        r.rest = body;
        return r.readAll(&Reader::format06Element);
    }
    // Symbology identifiers: GS1 symbols carry FNC1 in first position; the
    // same symbols without it hold plain data, not element strings.
    if (r.rest.size() >= 3 && r.rest.at(0) == u']') {
        const QString id = r.rest.left(3);
        static const QStringList gs1Ids = {"]d2", "]C1", "]Q3", "]e0", "]J1"};
        static const QStringList plainIds = {"]d1", "]C0", "]Q1", "]J0"};
        // The identifier has to go before the reading starts, since "]" is also a separator. One
        // found in neither list stays in the text, and element() stops at it as misplaced.
        if (gs1Ids.contains(id)) {
            r.rest.remove(0, 3);
        } else if (plainIds.contains(id)) {
            r.fail(Gs1Error::NoFnc1, id);
            return r.out;
        }
    }
    // element() would strip a lone "+C1" and readAll would then call the code valid with no
    // elements; emptied here, it is reported as Empty.
    if (r.rest == u"+C1")
        r.rest.clear();
    return r.readAll(&Reader::element);
}

QString GS1ValorAI(const QString& codigo, const QString& ai)
{
    const Gs1Parse p = AnalizarGS1(codigo);
    // A code whose elements do not stand and one without this AI both give an empty text; a caller
    // that must tell them apart needs AnalizarGS1.
    return p.utilizable() ? p.valor(ai) : QString();
}

} // namespace qorv
