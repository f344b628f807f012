// The machine's events as Qt signals: a screen's subscription ends with the
// screen while the event members keep working; and a synchronous request
// whose dispenser ends during the wait returns "no answer" without touching
// it again.
#include "machine/Dispenser.h"

#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace qorv {
namespace {

TEST(DispenserEvents, ASubscriptionEndsWithItsOwner)
{
    TDispenser d;
    QStringList members;
    d.OnClose = [&](QObject*, int id) { members << QStringLiteral("close %1").arg(id); };
    d.onGetBarcode = [&](QObject*, const QString& gtin) { members << QStringLiteral("code ") + gtin; };

    QStringList screen;
    auto owner = std::make_unique<QObject>();
    QObject::connect(&d, &TDispenser::loadClosed, owner.get(),
                     [&](int id) { screen << QStringLiteral("close %1").arg(id); });
    QObject::connect(&d, &TDispenser::barcodeRead, owner.get(),
                     [&](const QString& gtin) { screen << QStringLiteral("code ") + gtin; });
    QObject::connect(&d, &TDispenser::statusChanged, owner.get(),
                     [&](int code) { screen << QStringLiteral("status %1").arg(code); });

    d.GetMessage(QStringLiteral("close;12;|getbarcode;8470001234567;|"));
    d.setMode(dm_Charging);
    const QStringList both = {QStringLiteral("close 12"), QStringLiteral("code 8470001234567")};
    EXPECT_EQ(members, both);
    EXPECT_EQ(screen, both + QStringList{QStringLiteral("status %1").arg(dispenserStatusCode(dm_Charging))});

    owner.reset(); // the screen closes
    screen.clear();
    d.GetMessage(QStringLiteral("close;13;|getbarcode;1;|"));
    d.setMode(dm_init);
    EXPECT_TRUE(screen.isEmpty());
    EXPECT_EQ(members.size(), 4) << "the event members are not the screen's to end";
}

TEST(DispenserEvents, ARequestWhoseDispenserEndsDuringTheWaitHasNoAnswer)
{
    auto* d = new TDispenser;
    d->AnswerTimeoutMs = 5000;
    QPointer<TDispenser> watch(d);
    // The order goes out; before any answer the link is torn down.
    d->OnSendMessage = [d](const QString&) { QTimer::singleShot(0, [d] { delete d; }); };
    QString version = QStringLiteral("unchanged");
    EXPECT_FALSE(d->Getversion(version));
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(version, QStringLiteral("unchanged"));
}

} // namespace
} // namespace qorv
