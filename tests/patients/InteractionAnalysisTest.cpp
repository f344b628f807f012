// What the treatment screen asks the drug-information service: one 6-digit
// code per active line from its first seven-digit dispensed code, related
// patients included, and the bar's colour from the strongest interaction.
#include "base/db/Database.h"
#include "patients/CachedDrugInfo.h"
#include "patients/InteractionAnalysis.h"
#include "support/data/DataFixture.h"

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

// Checks how interactions are ranked and coloured, how a patient's treatment lines become the
// codes sent to the service, and how a cache answers in front of that service. The ranking and
// cache tests work on values built in memory. The code test runs on database rows: its fixture
// adds patients and medications, the test adds lines and dispensed packs, and the analysis rows
// are then turned into codes.
Interaccion withCode(int code)
{
    Interaccion i;
    i.semaforo = code;
    return i;
}

TEST(InteractionBar, TheStrongestInteractionDecidesWhereverItIsListed)
{
    struct Case {
        QList<int> codes;
        std::optional<quint32> colour;
    };
    // A lower code is stronger: {10, 6, 1} takes the colour of 1 although it is listed last, and
    // {5, 3, 11} that of 3. The optional keeps "no colour" apart from a colour value.
    const Case cases[] = {
        {{}, std::nullopt},     {{10, 6, 1}, 0xFF0000},         {{3, 2}, 0xFEC65C},
        {{5, 3, 11}, 0xFFFF00}, {{5, 6, 10, 11}, std::nullopt}, // weaker than 3: the bar stays
    };
    for (const Case& c : cases) {
        QList<Interaccion> list;
        for (int code : c.codes)
            list << withCode(code);
        EXPECT_EQ(ColorInteracciones(list), c.colour);
        const QList<Interaccion> sorted = OrdenarInteracciones(list);
        // Starts at 1 so that each item has a predecessor; the empty list makes no comparison.
        // Equal neighbours are accepted.
        for (int i = 1; i < sorted.size(); ++i)
            EXPECT_LE(sorted[i - 1].semaforo, sorted[i].semaforo);
    }
}

class InteractionCodesTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // The shared CodRelPaci is what relates the two patients, so a line of LUIS can count in
        // ANA's analysis.
        ana = addPatient(QStringLiteral("ANA"), {{QStringLiteral("CodRelPaci"), QStringLiteral("FAM1")}});
        luis = addPatient(QStringLiteral("LUIS"), {{QStringLiteral("CodRelPaci"), QStringLiteral("FAM1")}});
        for (int med : {1000, 2000, 3000, 4000, 5000, 6000, 7000})
            addMedication(med, QStringLiteral("MED %1").arg(med), QString());
    }
    void line(int patient, int med, const QVariantMap& more = {})
    {
        QVariantMap v{{QStringLiteral("idPaciente"), patient},
                      {QStringLiteral("idMedicamento"), med},
                      {QStringLiteral("Inicio"), today.addDays(-30)},
                      {QStringLiteral("IactTrat"), 1},
                      {QStringLiteral("DosisS1"), QStringLiteral("1-0-0-0:0")}};
        // Inserting an existing key replaces its value, so a test can override a default such as
        // IactTrat as well as add a field such as Fin.
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        insert(QStringLiteral("SPD"), v);
    }
    // A larger daysAgo means an earlier assignment: 20 gives 2024-02-19, ahead of 10, which gives
    // 2024-02-29.
    void stock(int patient, int med, int real, int daysAgo)
    {
        insert(QStringLiteral("Inventario"),
               {{QStringLiteral("idPaciente"), patient},
                {QStringLiteral("idMedicamento"), med},
                {QStringLiteral("IdMedicamentoReal"), real},
                {QStringLiteral("FechaAsignacion"), QDateTime(today.addDays(-daysAgo), QTime(9, 0))}});
    }
    // Fixed, so that the day offsets and the reference date don't depend on the clock.
    const QDate today{2024, 3, 10};
    int ana = 0, luis = 0;
};

TEST_F(InteractionCodesTest, OneCodePerActiveLineFromItsFirstSevenDigitPack)
{
    line(ana, 1000);
    stock(ana, 1000, 65432, 20); // five digits: skipped
    stock(ana, 1000, 6543214, 10); // first seven-digit one
    stock(ana, 1000, 7000013, 5);
    line(ana, 2000);
    stock(ana, 2000, 6543215, 3); // same six digits as above: no second code
    line(ana, 3000, {{QStringLiteral("IactTrat"), 0}});
    stock(ana, 3000, 1111118, 3); // deactivated
    line(ana, 4000, {{QStringLiteral("Fin"), today.addDays(-1)}});
    stock(ana, 4000, 2222226, 3); // ended yesterday
    line(ana, 5000, {{QStringLiteral("Inicio"), today.addDays(40)}});
    stock(ana, 5000, 3333334, 3); // starts after the reference date
    line(ana, 6000); // never dispensed
    line(luis, 7000);
    stock(luis, 7000, 4444442, 3); // the related patient's line counts
    const auto rows = FilasAnalisisTratamiento(*dm, ana, TreatmentView::Todos, today);
    // The last digit is dropped: 6543214 gives 654321 and 4444442 gives 444444. The list
    // comparison also fixes the order, ANA's code before that of LUIS.
    EXPECT_EQ(CodigosInteraccion(*dm, ana, rows, today),
              (QStringList{QStringLiteral("654321"), QStringLiteral("444444")}));
}

class CountingService : public DrugInfoService {
public:
    int calls = 0;
    bool habilitado() const override { return true; }
    QList<Message> mensajes(const QString& c) override
    {
        // Counts each request that gets past the cache.
        ++calls;
        return {Message{QStringLiteral("143"), QString(),
                        c == QLatin1String("1") ? QStringLiteral("2355") : QStringLiteral("2354"), QString()}};
    }
};

TEST(CachedDrugInfoTest, AnswersOnlyWhatWasFetched)
{
    CountingService inner;
    CachedDrugInfo cache(&inner);
    EXPECT_TRUE(cache.mensajes(QStringLiteral("1")).isEmpty());
    // The repeated "1" is reported once, in order of first appearance.
    EXPECT_EQ(cache.missing({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1")}),
              (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    cache.store(cache.fetch({QStringLiteral("1")}));
    EXPECT_EQ(inner.calls, 1);
    EXPECT_EQ(cache.mensajes(QStringLiteral("1")).front().codMes, QStringLiteral("2355"));
    EXPECT_EQ(cache.missing({QStringLiteral("1"), QStringLiteral("2")}), QStringList{QStringLiteral("2")});
    // Still one call: neither the lookup nor missing() went to the inner service.
    EXPECT_EQ(inner.calls, 1);
}

} // namespace
} // namespace qorv::test
