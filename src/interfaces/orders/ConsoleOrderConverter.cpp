/*
 * Lets the console's scan reach the order converters, and repacks their result in the form the
 * console expects.
 */
#include "interfaces/orders/ConsoleOrderConverter.h"

#include <QDir>
#include <QFileInfo>

namespace qorv {

std::optional<OrderConversionOutcome> ConsoleOrderConverter::convert(const QString& path, const QString& country,
                                                                     bool todoMode)
{
    const QFileInfo info(path);
    const QString ext = info.suffix().toUpper();
    const bool txtOrXml = ext == QLatin1String("TXT") || ext == QLatin1String("XML");
    // These cases must match those of ConvertirPedidoDeConsola(). No value means the file is not
    // an order for this country; a failed conversion returns an outcome with its reason.
    const bool handled = (country == QLatin1String("7") && txtOrXml) || (country == QLatin1String("3") && txtOrXml)
        || (country == QLatin1String("0") && todoMode && ext == QLatin1String("TXT"));
    if (!handled)
        return std::nullopt;
    OrderConversionOptions options;
    options.progress = progress;
    const OrderConversionResult r = ConvertirPedidoDeConsola(path, country, todoMode, options);
    OrderConversionOutcome out;
    out.ok = r.ok;
    out.reason = r.reason;
    // Built as the converter builds it: "a.b.txt" gives "a.b.Qorv".
    out.loadFileName = info.dir().filePath(info.completeBaseName() + QStringLiteral(".Qorv"));
    return out;
}

} // namespace qorv
