// The load-file console with every kind of line a load file carries, alone
// and all together: tablets, capsules, half tablets, alternate days, a
// weekly rule, a line with no description, and a medication outside the
// blister beside them. Each file is filled on the simulated dispenser,
// saved and taken out of the load folder, with no error.
#include "ConsoleTestSupport.h"

#include "base/db/Database.h"

#include <QSqlQuery>

namespace qorv::test {
namespace {

// One line of a load file: its blister record (none for a medication
// outside the blister) and its treatment record.
struct FileLine {
    const char* kind;
    QByteArray r2;
    QByteArray l2;
};

QList<int> cellsOf(std::initializer_list<int> days, int take)
{
    QList<int> out;
    for (int d : days)
        out << d * 4 + take;
    return out;
}

// An R2 record with an empty description.
QByteArray r2WithoutDescription(const QString& code, const QString& name, const QList<int>& cells)
{
    QStringList counts(28, QStringLiteral("0"));
    for (int c : cells)
        counts[c - 1] = QStringLiteral("1");
    return QStringLiteral("R2;%1;%2;;%3-;;;\r\n").arg(code, name, counts.join(QLatin1Char('-'))).toLatin1();
}

std::vector<FileLine> fileLines()
{
    const auto every = {0, 1, 2, 3, 4, 5, 6};
    return {
        {"tablet", r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), cellsOf(every, 1)),
         l2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), "1")},
        {"capsule", r2(QStringLiteral("6700011"), QStringLiteral("OMEPRAZOL 20 MG CAPSULAS"), cellsOf(every, 3)),
         l2(QStringLiteral("6700011"), QStringLiteral("OMEPRAZOL 20 MG CAPSULAS"), "1")},
        {"half tablet", r2(QStringLiteral("7123456"), QStringLiteral("SINTROM 1/2"), cellsOf(every, 1)),
         l2(QStringLiteral("7123456"), QStringLiteral("SINTROM 1/2"), "1")},
        {"alternate days", r2(QStringLiteral("6600022"), QStringLiteral("FUROSEMIDA 40 MG"), cellsOf({0, 2, 4, 6}, 1)),
         l2(QStringLiteral("6600022"), QStringLiteral("FUROSEMIDA 40 MG"), "1")},
        {"weekly rule", r2(QStringLiteral("6500033"), QStringLiteral("METOTREXATO 2,5 MG"), cellsOf({2, 4}, 2)),
         l2(QStringLiteral("6500033"), QStringLiteral("METOTREXATO 2,5 MG"), "1")},
        {"outside the blister", QByteArray(), l2(QStringLiteral("6000017"), QStringLiteral("VENTOLIN"), "0")},
        {"empty description",
         r2WithoutDescription(QStringLiteral("6900044"), QStringLiteral("LEXATIN"), cellsOf(every, 4)),
         l2(QStringLiteral("6900044"), QStringLiteral("LEXATIN"), "1")},
    };
}

class ConsoleTreatmentMix : public ConsoleFixture {
protected:
    int loadsOf(const QString& ref)
    {
        QSqlQuery q = runQuery(
            dm->mainDb(),
            QStringLiteral("SELECT COUNT(*) FROM Recarga r JOIN Paciente p ON p.idPaciente = r.idPaciente "
                           "WHERE p.RefPaciente = :r"),
            {{QStringLiteral("r"), ref}});
        return q.next() ? q.value(0).toInt() : -1;
    }
};

TEST_F(ConsoleTreatmentMix, EveryKindOfLineAloneAndTogetherIsFilledAndSaved)
{
    const std::vector<FileLine> lines = fileLines();
    std::vector<std::vector<const FileLine*>> cases;
    // A medication outside the blister comes in a file beside blister
    // lines: alone it is not a load the machine fills.
    for (const FileLine& l : lines)
        if (!l.r2.isEmpty())
            cases.push_back({&l});
    std::vector<const FileLine*> all;
    for (const FileLine& l : lines)
        all.push_back(&l);
    cases.push_back(all);
    int n = 0;
    for (const auto& kinds : cases) {
        SCOPED_TRACE(kinds.size() > 1 ? "every kind together" : kinds.front()->kind);
        const QString ref = QStringLiteral("M%1").arg(++n);
        const QString blister = QStringLiteral("0012%1").arg(n, 4, 10, QLatin1Char('0'));
        QByteArray bytes = r1(ref, QStringLiteral("PACIENTE %1").arg(n), blister);
        for (const FileLine* k : kinds)
            bytes += k->r2;
        bytes += l1(ref, QStringLiteral("PACIENTE %1").arg(n), blister);
        for (const FileLine* k : kinds)
            bytes += k->l2;
        const QString file = drop(QStringLiteral("m%1.Qorv").arg(n), bytes);
        console->TCargaAutoTimer();
        ASSERT_TRUE(waitUntil([&] { return !QFile::exists(file) && !console->runActive(); }))
            << errors.join(u'|').toStdString() << warnings.join(u'|').toStdString();
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
        EXPECT_EQ(loadsOf(ref), 1);
        errors.clear();
        warnings.clear();
    }
}

} // namespace
} // namespace qorv::test
