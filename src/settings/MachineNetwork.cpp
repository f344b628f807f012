/*
 * Checks dotted network values typed as text and turns a failed check into a message for the user.
 * Addresses and masks share one routine and differ only in the range of the first part; its result
 * is then handed, with the field's caption, to the message builder.
 */
#include "settings/MachineNetwork.h"

#include "base/Language.h"

#include <QStringList>

namespace qorv {
namespace {

IpCheck check(const QString& text, bool address)
{
    // split keeps empty parts: "10..0.1" still gives four and fails below on the empty one, while
    // "10.0.0" stops at the count.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return IpCheck::NotANumber;
    for (int i = 0; i < 4; ++i) {
        const QString p = parts.at(i).trimmed();
        bool ok = false;
        const int n = p.toInt(&ok);
        // Digits only: "+1" or " 1 2" are not parts of an address.
        if (!ok || p.isEmpty() || p.size() > 3 || !std::all_of(p.begin(), p.end(), [](QChar c) { return c.isDigit(); }))
            return IpCheck::NotANumber;
        if (address && i == 0) {
            if (n < 1 || n > 223)
                return IpCheck::FirstPart;
        } else if (n < 0 || n > 255) {
            return IpCheck::OtherPart;
        }
    }
    return IpCheck::Ok;
}

} // namespace

IpCheck ValidarDireccionIP(const QString& text)
{
    return check(text, true);
}

IpCheck ValidarMascaraIP(const QString& text)
{
    return check(text, false);
}

QString MensajeDireccionIP(IpCheck c, const QString& field)
{
    QString text;
    switch (c) {
    case IpCheck::Ok:
        return {};
    case IpCheck::FirstPart:
        text = Lng(QStringLiteral("ERR_VAL_IP1"),
                   QStringLiteral("primer terceto direccion IP tiene que estar entre 1..223"));
        break;
    case IpCheck::OtherPart:
        text = Lng(QStringLiteral("ERR_VAL_IP2"), QStringLiteral("terceto direccion IP tiene que estar entre 0..255"));
        break;
    case IpCheck::NotANumber:
        text = Lng(QStringLiteral("ERR_VAL_IP_FORMATO"),
                   QStringLiteral("la direccion ha de tener cuatro numeros separados por puntos"));
        break;
    }
    return field.trimmed() + QLatin1Char(' ') + text;
}

} // namespace qorv
