#pragma once
// Which load a typed or scanned code names: the EAN-8 of a load's labels
// (patient in 4 digits, load number in 3, a check digit) or the blister code
// text of its QR code.
#include <QString>

namespace qorv {

struct LoadCode {
    enum class Kind {
        None, // not a load code
        Label, // the EAN-8 of a label: 8 digits with a right check digit
        CodeText, // a blister code text that names its patient
    };
    Kind kind = Kind::None;
    int idPaciente = 0;
    int refRecarga = 0;
    bool recognised() const { return kind != Kind::None; }
};

// An 8-character text is a label only with 8 digits and a right check
// digit; any other text is a code text when it reads as one (the delivery
// dialog also asks for more than 40 characters, see LoadCodeForDelivery).
LoadCode ReadLoadCode(const QString& text);
// The delivery dialog's reading: labels, and code texts of more than 40
// characters; anything else names no load.
LoadCode LoadCodeForDelivery(const QString& text);

} // namespace qorv
