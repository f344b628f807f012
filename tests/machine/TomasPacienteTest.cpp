// A patient's take times: the text form, time order, validation, captions.
#include "machine/TomasPaciente.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

TEST(TomasPacienteTest, DefaultTakesRoundTrip)
{
    TTomasPaciente t(1, kTomasPacientePorDefecto);
    // Each take is written as hour and minute, kind and caption, with a bar after the first two,
    // and takes are separated by semicolons.
    EXPECT_EQ(t.CDSTomasToStr(), QStringLiteral("0800|0|;1200|1|;1900|2|;2300|3|"));
    EXPECT_EQ(t.HoraDesayuno(), QStringLiteral("08:00"));
    EXPECT_EQ(t.HoraComida(), QStringLiteral("12:00"));
    EXPECT_EQ(t.HoraCena(), QStringLiteral("19:00"));
    EXPECT_EQ(t.HoraNoche(), QStringLiteral("23:00"));
    // The four times are joined without a separator, five characters each.
    EXPECT_EQ(t.LHorasDia(), QStringLiteral("08:0012:0019:0023:00"));
    EXPECT_EQ(t.LiteralTipoBlister(), QStringLiteral("7 x 4"));
    // 28 cells shared by 4 takes a day last 7 days.
    EXPECT_EQ(t.DiasEnBlister(28), 7);
    EXPECT_EQ(t.Literal(0), QStringLiteral("DESAYUNO"));
    EXPECT_EQ(t.Literal(2), QStringLiteral("CENA"));
    EXPECT_TRUE(t.ValidarTomas().isEmpty());
}

TEST(TomasPacienteTest, WritesBackInTimeOrderKeepingCaptions)
{
    // The later take is given first, to show the sorting. Text from the colon on is not read;
    // otherwise its kind 9 would have the whole text refused.
    TTomasPaciente t(1, QStringLiteral("2230|3|antes de dormir;0730|0|en ayunas:ignored|9|"));
    EXPECT_EQ(t.CDSTomasToStr(), QStringLiteral("0730|0|en ayunas;2230|3|antes de dormir"));
    EXPECT_EQ(t.HoraComida(), QString());
}

TEST(TomasPacienteTest, ThreeTakes)
{
    TTomasPaciente t(1, QStringLiteral("0900|0|;1400|1|;2100|3|"));
    EXPECT_EQ(t.LiteralTipoBlister(), QStringLiteral("9 x 3"));
    // 28 / 3 is rounded down to 9 full days, and one cell is left over.
    EXPECT_EQ(t.DiasEnBlister(28), 9);

    TTomasPaciente none(1, QString());
    EXPECT_EQ(none.LiteralTipoBlister(), QString());
    // With no takes the answer is 0, so the number of takes must be checked before dividing by it.
    EXPECT_EQ(none.DiasEnBlister(28), 0);
    EXPECT_EQ(none.CDSTomasToStr(), QString());
}

TEST(TomasPacienteTest, Add4TomasDiaAddsOnlyMissingKinds)
{
    TTomasPaciente t(1, QStringLiteral("1330|1|"));
    // Kind 1 is already there and keeps its 13:30; only kinds 0, 2 and 3 are added, at their
    // default times.
    t.ADD4TomasDia();
    EXPECT_EQ(t.CDSTomasToStr(), QStringLiteral("0800|0|;1330|1|;1900|2|;2300|3|"));
    EXPECT_FALSE(t.AddHoratipo(QStringLiteral("2500|4|")));
    EXPECT_TRUE(t.AddHoratipo(QStringLiteral("1600|4|")));
    // Four takes plus the one at 16:00; the refused 25:00 left nothing behind.
    EXPECT_EQ(t.Tomas().size(), 5u);
}

TEST(TomasPacienteTest, ValidationMessages)
{
    // Kinds 0, 3 and 4 each appear twice, but there are only two messages: kind 4, the free one,
    // may repeat.
    TTomasPaciente t(1, QStringLiteral("0800|0|;0900|0|;1200|1|;2200|3|;2300|3|;1700|4|;1800|4|"));
    EXPECT_EQ(t.ValidarTomas(), QStringLiteral("MAS DE UN DESAYUNO\n\rMAS DE UNA NOCHE\n\r"));

    // The kinds differ, so the shared time is the only complaint.
    TTomasPaciente sameTime(1, QStringLiteral("0800|0|;0800|4|"));
    EXPECT_EQ(sameTime.ValidarTomas(), QStringLiteral("HORA DE TOMA REPETIDA 08:00\n\r"));

    QStringList many;
    // Builds half-hour steps, for example i = 5 gives 0230. Distinct times and the repeatable kind
    // 4 leave the number of takes as the only thing wrong.
    for (int i = 0; i < TTomasPaciente::kMaxTomas + 1; ++i)
        many << QStringLiteral("%1%2|4|").arg(i / 2, 2, 10, QChar(u'0')).arg(i % 2 ? 30 : 0, 2, 10, QChar(u'0'));
    TTomasPaciente tooMany(1, many.join(u';'));
    // Reading accepts one take too many; the limit is enforced by ValidarTomas, so callers have to
    // ask it.
    ASSERT_EQ(int(tooMany.Tomas().size()), TTomasPaciente::kMaxTomas + 1);
    EXPECT_EQ(tooMany.ValidarTomas(), QStringLiteral("DEMASIADAS TOMAS\n\r"));
}

class TomasPacienteBadTextTest : public ::testing::TestWithParam<const char*> {};

// A text that cannot be read leaves no takes and says why.
TEST_P(TomasPacienteBadTextTest, IsRefused)
{
    // Starts with the four default takes, so an empty list afterwards shows that a failed read
    // also clears what was there.
    TTomasPaciente t(1, kTomasPacientePorDefecto);
    EXPECT_FALSE(t.strtoCDSTomas(QString::fromLatin1(GetParam())));
    EXPECT_TRUE(t.Tomas().empty());
    EXPECT_FALSE(t.lastError().isEmpty());
}

// Covers hours and minutes out of range, a time that is not four digits, kinds outside 0 to 4 and
// missing bars. One text has a good first take and a broken second, and the good one must not
// remain.
INSTANTIATE_TEST_SUITE_P(Bad, TomasPacienteBadTextTest,
                         ::testing::Values("2500|0|", "0860|0|", "800|0|", "08h0|0|", "0800|5|", "0800|-1|", "0800|x|",
                                           "0800", "0800|0", "0800|0|;1200", "08:00|0|"));

TEST(TomasPacienteTest, EditingKeepsOrderAndFiresEvents)
{
    TTomasPaciente t(1, kTomasPacientePorDefecto);
    int posts = 0, deletes = 0;
    QString before;
    t.OnTomaAfterPost = [&](const TTomasPaciente&) { ++posts; };
    t.OnTomaAfterDelete = [&](const TTomasPaciente&) { ++deletes; };
    // Runs while the edit is pending, when LitAnterior still gives the caption of the take about
    // to change.
    t.OnTomaBeforeEdit = [&](const TTomasPaciente& self) { before = self.LitAnterior(); };

    EXPECT_TRUE(t.AddToma(QTime(10, 30), TTomasPaciente::Libre, QStringLiteral("vitaminas")));
    // 10:30 sorts between 08:00 and 12:00, so the new take has index 1. Indexes shift with each
    // change and must not be kept.
    EXPECT_EQ(t.Literal(1), QStringLiteral("LIBRE"));
    EXPECT_TRUE(t.ExisteToma(QTime(10, 30)));
    // A semicolon in a caption would split the take in two when the text is read back.
    EXPECT_FALSE(t.AddToma(QTime(11, 0), TTomasPaciente::Libre, QStringLiteral("a;b")));
    EXPECT_FALSE(t.AddToma(QTime(11, 0), 7));
    EXPECT_FALSE(t.AddToma(QTime(), 4));

    // Moved from 08:00 to 21:00, the take goes from index 0 to index 3, which is the one deleted
    // below.
    EXPECT_TRUE(t.EditToma(0, QTime(21, 0), TTomasPaciente::Cena, QString()));
    EXPECT_EQ(before, QStringLiteral("DESAYUNO"));
    EXPECT_EQ(t.CDSTomasToStr(), QStringLiteral("1030|4|vitaminas;1200|1|;1900|2|;2100|2|;2300|3|"));
    EXPECT_EQ(t.ValidarTomas(), QStringLiteral("MAS DE UNA CENA\n\r"));

    EXPECT_TRUE(t.DeleteToma(3));
    EXPECT_FALSE(t.DeleteToma(10));
    // The three refused additions fired no event.
    EXPECT_EQ(posts, 2); // the added take and the edited one
    EXPECT_EQ(deletes, 1);
    // The name is matched without regard to case.
    EXPECT_TRUE(t.ExisteTipoenLista(QStringLiteral("noche")));
    EXPECT_FALSE(t.ExisteTipoenLista(QStringLiteral("merienda")));
}

// A take time as the masked field gives it or as it is written: a missing
// hour digit is a leading one, never a missing minute.
TEST(TomasPacienteTest, TypedTimesReadAsTheMaskMeansThem)
{
    // Three bare digits take a leading zero, so 930 is 09:30. With a colon the place is known:
    // 12:3 lacks a minute digit and is refused, not read as 01:23.
    const struct {
        const char* typed;
        QTime time;
    } cases[] = {
        {"930", QTime(9, 30)},
        {"_9:30", QTime(9, 30)},
        {"__:_9", QTime()},
        {" 9:30", QTime(9, 30)},
        {"9:30", QTime(9, 30)},
        {"0930", QTime(9, 30)},
        {"16:30", QTime(16, 30)},
        {"1630", QTime(16, 30)},
        {"00:00", QTime(0, 0)},
        {"12:3_", QTime()},
        {"12:3", QTime()},
        {"93:0_", QTime()},
        {"__:__", QTime()},
        {"25:99", QTime()},
        {"2400", QTime()},
        {"9", QTime()},
        {"12345", QTime()},
        {"9h30", QTime()},
        {"", QTime()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QTime t = TTomasPaciente::HoraTecleada(QString::fromLatin1(c.typed));
        EXPECT_EQ(t.isValid(), c.time.isValid());
        if (c.time.isValid())
            EXPECT_EQ(t, c.time);
    }
}

} // namespace
} // namespace qorv
