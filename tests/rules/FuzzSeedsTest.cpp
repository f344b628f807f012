// Every seed of the scanned-code fuzz corpora runs in the normal suite
// through what its fuzz target drives, read as a keyboard wedge delivers it
// (Latin-1 bytes or UTF-8): "valid_*" seeds must parse, "invalid_*" seeds
// must be refused, and any other file (inputs the fuzzer once found) must
// hold the target's own checks.
#include "rules/BlisterCode.h"
#include "rules/Ean.h"
#include "rules/Gs1.h"
#include "rules/PackCheck.h"
#include "rules/WeekPattern.h"

#include "support/FuzzSeeds.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include "rules/RulesTestPrint.h"

using namespace qorv;

namespace {

// The seed as Latin-1 and as UTF-8 text, as fuzz/FuzzText.h tries it.
QList<std::pair<const char*, QString>> decodings(const QByteArray& bytes)
{
    return {{"latin1", QString::fromLatin1(bytes)}, {"utf8", QString::fromUtf8(bytes)}};
}

TEST(FuzzSeeds, Gs1)
{
    const QList<test::FuzzSeed> all = test::fuzzSeeds(QStringLiteral("gs1"));
    ASSERT_GT(all.size(), 10);
    const QDate today(2026, 12, 14);
    for (const test::FuzzSeed& s : all) {
        for (const auto& [decoding, text] : decodings(s.bytes)) {
            SCOPED_TRACE(s.name.toStdString() + " " + decoding);
            const Gs1Parse p = AnalizarGS1(text);
            if (s.valid())
                EXPECT_TRUE(p.valido) << qPrintable(p.motivo);
            else if (s.invalid())
                EXPECT_FALSE(p.valido);
            EXPECT_EQ(p.valido, p.motivo.isEmpty());
            for (const Gs1Element& e : p.elementos)
                EXPECT_FALSE(e.ai.isEmpty());
            GS1ValorAI(text, QStringLiteral("01"));
            PackRules rules;
            rules.hoy = today;
            for (int pais = 0; pais <= 16; ++pais) {
                rules.pais = pais;
                const PackReading l = LeerEnvase(text, rules);
                EXPECT_EQ(l.valido, l.motivo.isEmpty()) << pais;
                VerificarCodigoLote(QStringLiteral("6543214"), QStringLiteral("LOT"), text, today, rules);
            }
            FechaCaducidadDeTexto(text, today);
        }
    }
}

TEST(FuzzSeeds, BlisterCode)
{
    const QList<test::FuzzSeed> all = test::fuzzSeeds(QStringLiteral("blistercode"));
    ASSERT_GT(all.size(), 10);
    for (const test::FuzzSeed& s : all) {
        for (const auto& [decoding, text] : decodings(s.bytes)) {
            SCOPED_TRACE(s.name.toStdString() + " " + decoding);
            const BlisterCodeReading l = LeerCodigoBlister(text);
            if (s.valid())
                EXPECT_TRUE(l.valido()) << qPrintable(l.motivo);
            else if (s.invalid())
                EXPECT_FALSE(l.valido());
            if (!l.valido()) {
                // Nothing that is not a blister code names a patient or a load.
                EXPECT_TRUE(IdPacienteDeCodigo(text).isEmpty());
                EXPECT_TRUE(SegundaParteDeCodigo(text).isEmpty());
                continue;
            }
            EXPECT_TRUE(l.motivo.isEmpty());
            QString copy = text;
            ComprobarDigitoEAN(copy);
            PatronDesdeDia(text, QDate(2026, 12, 16));
        }
    }
}

// Every fuzz target has a seed folder of the same name, and every seed
// folder is one the suite replays (here, and in the loading, machine and
// order tests): a new target's seeds are not left to the fuzzer alone.
TEST(FuzzSeeds, EveryTargetHasItsSeedsReplayed)
{
    const QSet<QString> replayed{QStringLiteral("gs1"), QStringLiteral("blistercode"), QStringLiteral("loadfile"),
                                 QStringLiteral("machine"), QStringLiteral("orders")};
    QSet<QString> targets;
    const QDir fuzz(QStringLiteral(QORV_TEST_DATA_DIR "/../../fuzz"));
    for (const QFileInfo& fi : fuzz.entryInfoList({QStringLiteral("*_fuzzer.cpp")}, QDir::Files))
        targets.insert(fi.fileName().chopped(int(qstrlen("_fuzzer.cpp"))));
    EXPECT_EQ(targets, replayed) << "a fuzz target whose seeds the suite does not replay, or one gone";
    QSet<QString> folders;
    const QDir seeds(QStringLiteral(QORV_TEST_DATA_DIR "/fuzz"));
    for (const QString& name : seeds.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        folders.insert(name);
    EXPECT_EQ(folders, replayed) << "a seed folder the suite does not replay, or one gone";
    for (const QString& corpus : replayed)
        EXPECT_FALSE(test::fuzzSeeds(corpus).isEmpty()) << corpus.toStdString();
}

} // namespace
