// libFuzzer target: unit-dose order files through the four readers (the
// care-home text, the fixed-width text, the XML ordering and the care-home
// XML export). An order that cannot become a load file is refused with
// OrderError; nothing else may escape.
#include "interfaces/orders/TextOrders.h"
#include "interfaces/orders/TimeBands.h"
#include "interfaces/orders/XmlOrders.h"

#include <QByteArray>
#include <QDateTime>

#include <cstdint>
#include <functional>

namespace {

void read(const std::function<void(qorv::OrderTables&)>& reader)
{
    qorv::OrderTables t;
    try {
        reader(t);
    } catch (const qorv::OrderError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qorv;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QDateTime now(QDate(2024, 3, 4), QTime(10, 0), Qt::UTC);
    static const QList<TimeBand> bands = bandasDesdeTexto(QStringLiteral("--Morn-1|--Noon-2|--Tea-3|--Bed-4|"),
                                                          QStringLiteral("Casa"));
    const OrderText text = textoPedido(bytes);
    read([&](OrderTables& t) { LeerPedidoResiplus(text.lines, t, QString(), now); });
    read([&](OrderTables& t) { LeerPedidoAnchoFijo(text.lines, t, now); });
    read([&](OrderTables& t) { LeerPedidoXmlOrdering(bytes, t, now); });
    read([&](OrderTables& t) { LeerPedidoXmlCareHome(bytes, t, bands, QStringLiteral("Casa"), now); });
    return 0;
}
