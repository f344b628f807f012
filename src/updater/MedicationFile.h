#pragma once
// The medication catalogue file of a MED package: text in the Windows ANSI
// code page, one record per line. The first character, trimmed, is the kind:
//   C  the rest of the line from its third character is a line of
//      manufacturer presentation data (PresentationData.h)
//   N  ;id                      a medication that is not blistered
//   G  ;id;barcode              a barcode of a medication
//   T  ;group;description;parent group;parent description
//   M  ;id;name;description;price;units;group
// Any other first character: a fixed-width medication record laid out by
// the length of the line (130, 159, 184, 185, 187, 188, 198, 203 or 232
// characters). Fields of the lettered kinds are separated by ";" and trimmed.
#include <QString>
#include <QStringList>

#include <optional>

namespace qorv {

struct MedicationRecord {
    enum class Kind { Presentation, NotBlistered, Barcode, Group, Medication, Unknown, Empty };
    Kind kind = Kind::Unknown;
    QString presentation; // C
    qint64 id = 0; // N, G, M, fixed width
    QString barcode; // G
    QString group, groupDescription, parentGroup, parentDescription; // T; group also for M
    QString name, description;
    // Read as a number and kept to 15 significant digits (0 when absent):
    // the value written. It compares as its 15-digit text: priceDigits
    // when the file wrote more digits than that (or a number too small to
    // hold them), else priceText(price).
    double price = 0;
    QString priceDigits;
    int units = 0; // 0 when absent or not a whole number
    QString nationalCode; // empty when the layout has none
    QString spdFlag; // "1", "0" or empty (the layout has none)
    bool hasGroup = false; // M: the group id takes part
    int layout = 0; // the fixed width, 0 for M
};

// A price as the catalogue compares it: 15 significant digits.
QString priceText(double price);
QString priceText(const MedicationRecord& r);

// Reads one line (without its line end). Throws UpdateError naming the line
// number and the field when an id is not a whole number or a price is not a
// number.
MedicationRecord readMedicationLine(QStringView line, int lineNumber);

// The fixed widths known, for tests and the log.
QList<int> medicationLayouts();

} // namespace qorv
