// Inviting a phone to the patient's app: which numbers pass, the order of
// the cloud calls (loads first when the cloud does not know the patient,
// the latest load when there are no current ones), every outcome told, one
// invitation at a time.
#include "patients/WebInvitation.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <deque>

namespace qorv::test {
namespace {

// The rows pin the limits from both sides: 7 digits pass and 6 fail, 15 pass and 16 fail. Blanks
// around the number are accepted but a blank inside it is not, so " +34600100200 " passes and "+34
// 600100200" fails.
TEST(WebInvitation, PhoneNumbersArePlusAndSevenToFifteenDigits)
{
    const std::pair<const char*, bool> cases[] = {
        {"+34600100200", true}, {" +34600100200 ", true},
        {"+1234567", true},     {"+123456789012345", true},
        {"+", false},           {"", false},
        {"34600100200", false}, {"+34 600100200", false},
        {"+123456", false},     {"+1234567890123456", false},
        {"+34-600", false},     {"++34600100200", false},
    };
    for (const auto& [phone, ok] : cases)
        EXPECT_EQ(TelefonoWebValido(QLatin1String(phone)), ok) << phone;
}

// Answers queued per call, answered when the test says (as the network would).
struct FakeCloud {
    // Each call takes its answer from the front of its own queue. A case must queue at least as
    // many answers as the calls it causes, since front() on an empty deque is undefined.
    std::deque<int> invites, cargas, recargas;
    QStringList calls;
    // Answers wait here until answerAll, which keeps an invitation under way long enough to try a
    // second one.
    std::vector<std::function<void()>> pending;
    WebInvitation::Calls calls_()
    {
        WebInvitation::Calls c;
        // The calls hold a pointer to this object, so the FakeCloud has to outlive the
        // WebInvitation that uses them. The tests declare it first for that reason.
        c.invitar = [this](const QString& t, const WebInvitation::Answer& done) {
            calls << QStringLiteral("invitar ") + t;
            const int r = invites.front();
            invites.pop_front();
            // Both are captured by copy: `done` is a reference parameter and the closure runs
            // after this call has returned.
            pending.push_back([done, r] { done(r, QString()); });
        };
        c.syncCargas = [this](const WebInvitation::Answer& done) {
            calls << QStringLiteral("cargas");
            const int r = cargas.front();
            cargas.pop_front();
            pending.push_back([done, r] { done(r, QString()); });
        };
        c.syncRecarga = [this](const WebInvitation::Answer& done) {
            calls << QStringLiteral("recarga");
            const int r = recargas.front();
            recargas.pop_front();
            pending.push_back([done, r] { done(r, QString()); });
        };
        return c;
    }
    void answerAll()
    {
        // An answer may make the next cloud call, which pushes to `pending` while the loop runs.
        // The closure is therefore copied out and erased before it is run, and the loop goes on
        // until no new call follows.
        while (!pending.empty()) {
            auto f = pending.front();
            pending.erase(pending.begin());
            f();
        }
    }
};

TEST(WebInvitation, CallsInOrderAndEveryOutcomeIsTold)
{
    using O = WebInvitation::Outcome;
    // Answer 1 moves the invitation forward, 0 leads to the next fallback and 2 ends it. In
    // "latest load" the invite gets 0, cargas 0, recarga 1, and the repeated invite 1, so it ends
    // as Invited after four calls.
    const struct {
        const char* name;
        std::deque<int> invites, cargas, recargas;
        QStringList calls;
        O outcome;
    } cases[] = {
        {"known patient", {1}, {}, {}, {QStringLiteral("invitar +34600100200")}, O::Invited},
        {"loads first",
         {0, 1},
         {1},
         {},
         {QStringLiteral("invitar +34600100200"), QStringLiteral("cargas"), QStringLiteral("invitar +34600100200")},
         O::Invited},
        {"latest load",
         {0, 1},
         {0},
         {1},
         {QStringLiteral("invitar +34600100200"), QStringLiteral("cargas"), QStringLiteral("recarga"),
          QStringLiteral("invitar +34600100200")},
         O::Invited},
        {"no load at all",
         {0},
         {0},
         {0},
         {QStringLiteral("invitar +34600100200"), QStringLiteral("cargas"), QStringLiteral("recarga")},
         O::NoLoads},
        {"loads fail", {0}, {2}, {}, {QStringLiteral("invitar +34600100200"), QStringLiteral("cargas")}, O::Failed},
        {"invite fails", {2}, {}, {}, {QStringLiteral("invitar +34600100200")}, O::Failed},
        {"still unknown after the loads",
         {0, 0},
         {1},
         {},
         {QStringLiteral("invitar +34600100200"), QStringLiteral("cargas"), QStringLiteral("invitar +34600100200")},
         O::Failed},
        {"unexpected answer", {7}, {}, {}, {QStringLiteral("invitar +34600100200")}, O::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCloud cloud;
        cloud.invites = c.invites;
        cloud.cargas = c.cargas;
        cloud.recargas = c.recargas;
        std::vector<std::pair<O, QString>> told;
        WebInvitation inv(cloud.calls_(), [&told](O o, const QString&, const QString& m) { told.emplace_back(o, m); });
        ASSERT_TRUE(inv.invitar(true, QStringLiteral("+34600100200")));
        // A second click while the first runs is refused, and said.
        EXPECT_FALSE(inv.invitar(true, QStringLiteral("+34600100200")));
        // Starting tells nothing by itself: the one entry is the refusal of the second click.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told.front().first, O::Busy);
        while (!cloud.pending.empty())
            cloud.answerAll();
        EXPECT_EQ(cloud.calls, c.calls);
        // Exactly one more entry, so the refused click neither adds an outcome nor replaces the
        // first invitation's own.
        ASSERT_EQ(told.size(), 2u);
        EXPECT_EQ(told.back().first, c.outcome);
        EXPECT_FALSE(told.back().second.isEmpty());
        // Checked after failures too: an invitation left running would refuse every later one as
        // Busy.
        EXPECT_FALSE(inv.running());
    }
}

TEST(WebInvitation, RefusedAtOnceWhenNotEnrolledOrTheNumberIsBad)
{
    // No answers are queued, because both refusals must come before the cloud is called.
    FakeCloud cloud;
    QStringList told;
    WebInvitation inv(cloud.calls_(), [&told](WebInvitation::Outcome, const QString&, const QString& m) { told << m; });
    EXPECT_FALSE(inv.invitar(false, QStringLiteral("+34600100200")));
    EXPECT_FALSE(inv.invitar(true, QStringLiteral("+")));
    EXPECT_EQ(told,
              (QStringList{QStringLiteral("El paciente no está activado en la nube"),
                           QStringLiteral("ERROR: HAY QUE INTRODUCIR UN NÚMERO DE TELÉFONO VÁLIDO. +34XXXXXXXXX")}));
    EXPECT_TRUE(cloud.calls.isEmpty());
}

} // namespace
} // namespace qorv::test
