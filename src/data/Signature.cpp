#include "data/Signature.h"

#include <algorithm>

namespace qorv {
namespace {

// Backslash first, so that the escapes themselves cannot be forged by a
// value that already holds "\n" as two characters.
QString escaped(const QString& value)
{
    // Most values hold nothing to escape: they stand as they are.
    if (std::none_of(value.cbegin(), value.cend(),
                     [](QChar c) { return c == u'\\' || c == u'\n' || c == u'\r' || c == u'='; }))
        return value;
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'=':
            out += QLatin1String("\\e");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

QString signedRecordText(const SignedRecord& record)
{
    QString text = QStringLiteral("qorv-signed-record 1\n");
    text += QStringLiteral("load=%1\n").arg(record.idRecarga);
    text += QStringLiteral("patient=%1\n").arg(record.idPaciente);
    text += QStringLiteral("kind=%1\n").arg(record.tipo);
    text += QStringLiteral("date=%1\n")
                .arg(record.fecha.isValid() ? record.fecha.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : QString());
    text += QStringLiteral("lines=%1\n").arg(record.lineas.size());
    for (const QString& line : record.lineas)
        text += QStringLiteral("line=") + escaped(line) + u'\n';
    return text;
}

} // namespace qorv
