#pragma once
// How the load screens show a row of the dose table (the grid of the doses
// the machine or the operator fills): its text colour, its warning picture
// and the fraction shape of its pill. Widget-free, so that the rules are
// tested apart from the screens that draw them.
#include <QColor>
#include <QString>

namespace qorv {

class MemTable;

// The warning picture of a dose row, the most serious found winning:
// none, a portion other than a whole pill (yellow), a treatment that ends
// within 15 days or a dose notice (green), a precaution or an
// already-blistered medication (red).
enum class DoseWarningPicture { None, Portion, EndOrNotice, Precaution };

struct DoseLook {
    DoseWarningPicture warning = DoseWarningPicture::None;
    // The notice text, with the treatment's end after two blanks when it
    // ends within 15 days.
    QString warningText;
    // The pill's fraction shape (PorcionPastilla code) and whether it is
    // outlined (already blistered).
    int pillShape = 1;
    bool outlined = false;
    int idMedicamento = 0;
};
DoseLook doseLook(const MemTable& doses, int row);

// The fraction shape of a portion: 0.5 gives 2, 0.25 gives 4, 0.33 and 0.66
// give 3, 0.75 gives 5, 0.12 gives 8, anything else 1 (whole).
int pillShapeOfPortion(double portion);

// The text colour of a dose row: red when it is not correct; otherwise
// maroon for a precaution or an already-blistered medication, green for a
// dose notice or a treatment ending within 15 days, blue-grey for a
// portion other than a whole pill, purple for a dose filled by hand while
// the machine is used (`machineLoad`); invalid for none of these.
QColor doseRowColour(const MemTable& doses, int row, bool machineLoad);

// The hint of a dose row, each on its own line: the portion of a part
// pill, the treatment's end when it has one, the row's notices; headed
// "AVISO : ". Empty when the row has none of them.
QString doseRowHint(const MemTable& doses, int row);

} // namespace qorv
