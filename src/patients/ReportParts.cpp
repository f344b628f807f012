/*
 * Fills in an Arial font and recolours an item passed by value, returning the copy.
 */
#include "patients/ReportParts.h"

namespace qorv {

labels::FontSpec reportFont(double pt, bool bold)
{
    labels::FontSpec f;
    f.family = QStringLiteral("Arial");
    f.points = pt;
    f.bold = bold;
    return f;
}

labels::Item tinted(labels::Item i, const QColor& c)
{
    i.color = c;
    return i;
}

} // namespace qorv
