// Prints how fast the machine link works over loopback against the
// simulated dispenser: synchronous request-answer round trips per second,
// and the time from the first order of a 28-cell blister of 10 medications
// until the machine has received its INIT order. The loading screens poll
// every 50 ms, so both must stay far below that.
#include "machine/DispenserTcp.h"
#include "support/dispenser/SimulatedDispenser.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qorv;

namespace {

struct Link {
    DispenserConfig config;
    test::SimulatedDispenser sim;
    std::unique_ptr<TDispenserTCP> tcp;

    explicit Link(bool encipher)
    {
        sim.connectOnDiscovery = false;
        config = sim.loopbackConfig();
        config.connectDelayMs = 0;
        config.encipher = encipher;
        tcp = std::make_unique<TDispenserTCP>(config);
        sim.connectTo(tcp->serverPort());
        test::waitUntil([&] { return tcp->IsConnected; }, 5000);
        tcp->setSoftVersion(encipher ? 5.0 : 4.9);
    }
};

void roundTrips(bool encipher)
{
    Link link(encipher);
    if (!link.tcp->IsConnected) {
        std::printf("no connection\n");
        return;
    }
    int n = 0, failed = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1000) {
        enum_DispenserMode s;
        if (!link.tcp->Getstatus(s))
            ++failed;
        ++n;
    }
    const double secs = t.nsecsElapsed() / 1e9;
    std::printf("round trips (%s): %.0f per second, %.3f ms each, %d without answer\n",
                encipher ? "enciphered, U orders" : "plain", n / secs, 1000.0 * secs / n, failed);
}

void blisterLoad(bool encipher)
{
    Link link(encipher);
    link.sim.autoFill = false;
    std::vector<TDosis> doses(10);
    for (int i = 0; i < 10; ++i) {
        doses[i].ProductName_R = QStringLiteral("MEDICAMENTO %1 500 MG COMPRIMIDOS").arg(i + 1);
        doses[i].IDMedicamento_R = 1000 + i;
        doses[i].Descripcion_R = QStringLiteral("COMPRIMIDO REDONDO BLANCO");
        QStringList cells;
        for (int c = 0; c < 28; ++c)
            cells << QString::number((c + i) % 3);
        doses[i].LoadDosisFromString(cells.join(QLatin1Char(';')), false);
    }
    QStringList labels;
    for (int c = 0; c < 28; ++c)
        labels << QStringLiteral("DIA %1 TOMA %2").arg(c / 4 + 1).arg(c % 4 + 1);
    const QString labelText = labels.join(QLatin1Char(';'));

    std::vector<double> times;
    for (int run = 0; run < 50; ++run) {
        link.sim.clearReceived();
        QElapsedTimer t;
        t.start();
        link.tcp->Set_Blister_Label(labelText);
        link.tcp->Start(QStringLiteral("1234"), QStringLiteral("García López, Ana"), QStringLiteral("B1"),
                        QStringLiteral("Dr. Ruiz"), QStringLiteral("15/12/2026"), QStringLiteral("R-1"),
                        QStringLiteral("0"), QStringLiteral("0"));
        for (const TDosis& d : doses)
            link.tcp->InitChargeFromDosis(d);
        link.tcp->SendINIT(QStringLiteral("10"));
        const double sendMs = t.nsecsElapsed() / 1e6;
        if (!link.sim.waitForMessage(QStringLiteral("INIT"), 1, 5000)) {
            std::printf("load not received\n");
            return;
        }
        times.push_back(t.nsecsElapsed() / 1e6);
        if (run == 0)
            std::printf("  first load: %.3f ms in the program's send calls\n", sendMs);
    }
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double v : times)
        sum += v;
    std::printf("28-cell load of 10 medications (%s): median %.3f ms, mean %.3f ms, worst %.3f ms until the "
                "machine had INIT (%zu loads)\n",
                encipher ? "enciphered, U orders" : "plain", times[times.size() / 2], sum / times.size(),
                times.back(), times.size());
}

} // namespace

int main(int argc, char** argv)
{
    // Only loopback, whatever the environment says.
    qputenv("QORV_LOOPBACK_ONLY", "1");
    QCoreApplication app(argc, argv);
    roundTrips(false);
    roundTrips(true);
    blisterLoad(false);
    blisterLoad(true);
    return 0;
}
