#pragma once
// Small readers of query rows shared by the data module's source files.
#include "data/CalcFields.h"

#include <QString>
#include <QVariantMap>

namespace qorv {

// A row's column as text, looked up without regard to case.
inline QString rowText(const QVariantMap& row, const QString& name)
{
    return rowValue(row, name).toString();
}

// The whole number a text holds, blanks around it allowed.
inline bool textToInt(const QString& s, int* v)
{
    bool ok = false;
    *v = s.trimmed().toInt(&ok);
    return ok;
}

} // namespace qorv
