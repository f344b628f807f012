#pragma once
// The checks of the machine's network fields (address, mask, gateway, DNS)
// before they are sent to the machine, free of widgets.
#include <QString>

namespace qorv {

enum class IpCheck {
    Ok,
    FirstPart, // the first part of an address is not 1..223
    OtherPart, // a part is not 0..255
    NotANumber, // a part is not a whole number, or there are not four parts
};

// A dotted address: four parts, each trimmed; the first 1..223, the others
// 0..255. The first failing part decides.
IpCheck ValidarDireccionIP(const QString& text);
// A dotted mask: four parts, each 0..255.
IpCheck ValidarMascaraIP(const QString& text);

// The user's message for a failed check of the field captioned `field`
// ("MASK :", ...); empty for Ok.
QString MensajeDireccionIP(IpCheck check, const QString& field);

} // namespace qorv
