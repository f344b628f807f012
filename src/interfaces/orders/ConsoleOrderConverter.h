#pragma once
// The load-file console's way to the order converters: the console's scan
// hands every ".TXT" or ".XML" file of its load folder here, and the entry
// point of its country turns it into a load file beside it.
#include "interfaces/orders/OrderConversion.h"
#include "loading/console/LoadFileConsole.h"

namespace qorv {

class ConsoleOrderConverter final : public OrderFileConverter {
public:
    std::optional<OrderConversionOutcome> convert(const QString& path, const QString& country, bool todoMode) override;
};

} // namespace qorv
