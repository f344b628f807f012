/*
 * Turns one semicolon-separated line into column values for a medication row, in two steps.
 * presentationFields splits and cleans the text, then presentationValues reads the fields by
 * zero-based position, so index 5 is field 6 of the header's list. A short line is accepted:
 * QStringList::value gives an empty string past the end, which reads as not "SI", as no number or
 * as no colour.
 */
#include "updater/PresentationData.h"

namespace qorv {

namespace {

struct Colour {
    const char* name;
    const char* halves; // ColorD and ColorI
    const char* written; // Color; nullptr: the colour name as read
};

constexpr Colour kColours[] = {
    {"ROJO", "clred", "ROJA"},
    {"ROJO CLARO", "$0085A9FC", "ROJO CLARO"},
    {"MARRON CLARO", "$00BBDEE8", "MARRON CLARO"},
    {"MARRON OSCURO", "$00004080", "MARRON OSCURO"},
    {"MARRON", "$00006FDD", "MARRON"},
    {"ROJO TEJA", "$000101D3", "ROJO TEJA"},
    {"BLANCO", "clwhite", "BLANCA"},
    {"AMARILLO", "$0091FFFF", "AMARILLA"},
    {"AZUL", "$00FECEBC", "AZUL"},
    {"ROSA", "$CBC0FF", nullptr},
    {"VERDE", "$90EE90", nullptr},
    {"NARANJA", "$006FBEFF", nullptr},
    {"GRANATE", "$000000C4", nullptr},
};

bool isYes(const QString& field)
{
    return field.toUpper() == QLatin1String("SI");
}

} // namespace

QStringList presentationFields(const QString& line)
{
    QStringList f = line.split(';');
    for (int i = 0; i < f.size(); ++i) {
        f[i].remove('"');
        // Without blanks "1 000" becomes "1000", which toInt can read later.
        if (i == 5 || i == 9)
            f[i].remove(' ');
    }
    return f;
}

QVariantMap presentationValues(const QStringList& f)
{
    const QString fabricante = QStringLiteral("QUENRA");
    QVariantMap v;
    v.insert(QStringLiteral("Definido"), true);
    v.insert(QStringLiteral("Fabricante"), fabricante);
    // The map then holds three keys only; units, shape and colours are absent rather than empty.
    if (!isYes(f.value(6))) {
        v.insert(QStringLiteral("SPD"), false);
        return v;
    }
    v.insert(QStringLiteral("SPD"), true);
    bool ok = false;
    const int units = f.value(5).toInt(&ok);
    if (ok)
        v.insert(QStringLiteral("Unidades"), units);
    v.insert(QStringLiteral("Comprimido"), isYes(f.value(7)));
    v.insert(QStringLiteral("Capsula"), isYes(f.value(8)));
    const int volume = f.value(11).toInt(&ok);
    if (ok)
        v.insert(QStringLiteral("Volumen"), volume);
    const int shape = f.value(9).toInt(&ok);
    if (ok)
        v.insert(QStringLiteral("Shape"), shape);

    const QString score = f.value(12).toUpper();
    int ranura = score == QLatin1String("SI") ? 1 : 0;
    if (score == QLatin1String("SI, DOBLE"))
        ranura = 2;
    // Comes after the score test to override it: a capsule with "SI, DOBLE" goes from 2 to 1.
    if (isYes(f.value(8)))
        ranura = 1; // a capsule always shows one line
    v.insert(QStringLiteral("Ranura"), ranura);

    const QString colour = f.value(13);
    v.insert(QStringLiteral("Color"), colour);
    const QString upper = colour.toUpper();
    // Whole names are compared, so "ROJO CLARO" does not stop at "ROJO". "Rojo" gives "clred" for
    // both halves and replaces Color with "ROJA".
    for (const Colour& c : kColours) {
        if (upper == QLatin1String(c.name)) {
            v.insert(QStringLiteral("ColorD"), QString::fromLatin1(c.halves));
            v.insert(QStringLiteral("ColorI"), QString::fromLatin1(c.halves));
            if (c.written)
                v.insert(QStringLiteral("Color"), QString::fromLatin1(c.written));
            break;
        }
    }
    // These come last because insert replaces: a half's own colour wins over the one from the
    // table.
    if (!f.value(17).isEmpty())
        v.insert(QStringLiteral("ColorD"), f.value(17));
    if (!f.value(18).isEmpty())
        v.insert(QStringLiteral("ColorI"), f.value(18));
    return v;
}

} // namespace qorv
