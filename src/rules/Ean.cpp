/*
 * Turns a digit string into an EAN-8 or EAN-13 bar image in three steps: correct the last digit,
 * build a text with one character per module, then draw that text column by column. The
 * check-digit calculation is the base of the rest: the corrector calls it, and both the validator
 * and the pattern builder call the corrector. Only constant tables are shared, and the corrector
 * alone edits its caller's string.
 */
#include "rules/Ean.h"

#include "base/SharedChecks.h"

#include <QImage>
#include <QPainter>

namespace qorv {

namespace {

// The three published EAN/UPC character sets, seven modules per digit.
const char* const kSetA[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                               "0110001", "0101111", "0111011", "0110111", "0001011"};
// Each entry is the set C entry of the same digit read backwards, so the two tables must stay in
// step.
const char* const kSetB[10] = {"0100111", "0110011", "0011011", "0100001", "0011101",
                               "0111001", "0000101", "0010001", "0001001", "0010111"};
const char* const kSetC[10] = {"1110010", "1100110", "1101100", "1000010", "1011100",
                               "1001110", "1010000", "1000100", "1001000", "1110100"};
// Parity of digits 3 to 7 of an EAN-13 by its first digit.
const char* const kParity13[10] = {"AAAAA", "ABABB", "ABBAB", "ABBBA", "BAABB",
                                   "BBAAB", "BBBAA", "BABAB", "BABBA", "BBABA"};

// The result indexes the tables unchecked, so callers make sure first that the text holds digits
// only.
int digitAt(const QString& s, int i)
{
    return s.at(i).unicode() - u'0';
}

} // namespace

std::optional<int> EanCheckDigit(const QString& data)
{
    if (data.isEmpty() || !SoloDigitos(data))
        return std::nullopt;
    // GS1 rule: counted from the right, the digit next to the check digit
    // weighs 3, the one before it 1, and so on. For EAN-13 this is "odd
    // positions once, even three times"; for EAN-8 and GTIN-14 the reverse.
    const int n = int(data.size());
    int sum = 0;
    for (int k = 0; k < n; ++k)
        sum += ((n - k) % 2 == 1 ? 3 : 1) * digitAt(data, k);
    // The outer remainder turns 10 into 0: "1234567" sums to 60, and 10 - 0 alone would not be a
    // single digit.
    return (10 - sum % 10) % 10;
}

bool ComprobarDigitoEAN(QString& codigo)
{
    if (codigo.size() < 2 || !SoloDigitos(codigo))
        return false;
    // At least one digit precedes the last one here, so the optional holds a value and can be
    // dereferenced.
    const auto check = EanCheckDigit(codigo.left(codigo.size() - 1));
    const QChar right = QChar(u'0' + *check);
    if (codigo.back() == right)
        return true;
    codigo[codigo.size() - 1] = right;
    return false;
}

bool EsEanValido(const QString& codigo)
{
    if (codigo.size() != 8 && codigo.size() != 13)
        return false;
    QString copy = codigo;
    return SoloDigitos(codigo) && ComprobarDigitoEAN(copy);
}

QString PatronEAN(const QString& codigo)
{
    if ((codigo.size() != 8 && codigo.size() != 13) || !SoloDigitos(codigo))
        return {};
    QString c = codigo;
    ComprobarDigitoEAN(c);
    QString p = QStringLiteral("x0x");
    if (c.size() == 8) {
        for (int i = 0; i < 4; ++i)
            p += QLatin1String(kSetA[digitAt(c, i)]);
        p += QStringLiteral("0x0x0");
        for (int i = 4; i < 8; ++i)
            p += QLatin1String(kSetC[digitAt(c, i)]);
    } else {
        // The first digit gets no bars of its own: it picks set A or B for digits 3 to 7. A
        // leading 4 selects BAABB, so digit 3 comes from set B and digit 4 from set A.
        p += QLatin1String(kSetA[digitAt(c, 1)]);
        const char* parity = kParity13[digitAt(c, 0)];
        for (int i = 2; i < 7; ++i)
            p += QLatin1String(parity[i - 2] == 'A' ? kSetA[digitAt(c, i)] : kSetB[digitAt(c, i)]);
        p += QStringLiteral("0x0x0");
        for (int i = 7; i < 13; ++i)
            p += QLatin1String(kSetC[digitAt(c, i)]);
    }
    p += QStringLiteral("x0x");
    return p;
}

QImage DibujarCodigoEAN(const QString& patron, const QString& codigo)
{
    // The 95 modules of an EAN-13 give 107 pixels; the 67 of an EAN-8 would give 79 and are
    // widened to 100.
    const int width = std::max(100, int(patron.size()) + 10 + 2);
    QImage img(width, 75, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(Qt::black);
    for (int i = 1; i <= patron.size(); ++i) {
        const QChar m = patron.at(i - 1);
        const int x = i + 10;
        if (m == u'1')
            p.drawLine(x, 10, x, 50);
        else if (m == u'x')
            p.drawLine(x, 10, x, 55);
    }
    QFont f = p.font();
    f.setPixelSize(10);
    p.setFont(f);
    const int baseline = 50 + f.pixelSize();
    if (codigo.size() == 13) {
        p.drawText(3, baseline, codigo.left(1));
        p.drawText(17, baseline, codigo.mid(1, 6));
        p.drawText(63, baseline, codigo.mid(7, 6));
    } else if (codigo.size() == 8) {
        p.drawText(16, baseline, codigo.left(4));
        p.drawText(48, baseline, codigo.mid(4, 4));
    }
    p.end();
    return img;
}

QImage GenerarCodigoEAN(const QString& codigo)
{
    QString c = codigo;
    // Corrected here as well, since PatronEAN fixes only its own copy and the printed digits must
    // match the bars.
    ComprobarDigitoEAN(c);
    const QString patron = PatronEAN(c);
    if (patron.isEmpty())
        return {};
    return DibujarCodigoEAN(patron, c);
}

} // namespace qorv
