// Every seed of the fuzz corpora runs through the parsers in the normal
// suite: "valid_*" seeds must parse, "invalid_*" seeds must be refused, and
// any other file (inputs the fuzzer once found) must simply not crash.
#include "TestDataDir.h"
#include "rules/BlisterCode.h"
#include "rules/Gs1.h"
#include "rules/PackCheck.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "rules/RulesTestPrint.h"

using namespace qorv;

namespace {

struct Seed {
    QString name;
    QString text;
};

QList<Seed> seeds(const QString& corpus)
{
    QList<Seed> out;
    const QDir dir(QStringLiteral(QORV_TEST_DATA_DIR "/fuzz/") + corpus);
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files, QDir::Name)) {
        QFile f(fi.filePath());
        if (f.open(QIODevice::ReadOnly))
            out.append({fi.fileName(), QString::fromLatin1(f.readAll())});
    }
    return out;
}

TEST(FuzzSeeds, Gs1)
{
    const QList<Seed> all = seeds(QStringLiteral("gs1"));
    ASSERT_GT(all.size(), 10);
    PackRules spain;
    spain.pais = int(Pais::Espana);
    for (const Seed& s : all) {
        const Gs1Parse p = AnalizarGS1(s.text);
        if (s.name.startsWith(u"valid_")) {
            EXPECT_TRUE(p.valido) << qPrintable(s.name) << ": " << qPrintable(p.motivo);
        } else if (s.name.startsWith(u"invalid_")) {
            EXPECT_FALSE(p.valido) << qPrintable(s.name);
        }
        EXPECT_EQ(p.valido, p.motivo.isEmpty()) << qPrintable(s.name);
        for (int pais = 0; pais <= 16; ++pais) {
            spain.pais = pais;
            const PackReading l = LeerEnvase(s.text, spain);
            EXPECT_EQ(l.valido, l.motivo.isEmpty()) << qPrintable(s.name) << " " << pais;
        }
    }
}

TEST(FuzzSeeds, BlisterCode)
{
    const QList<Seed> all = seeds(QStringLiteral("blistercode"));
    ASSERT_GT(all.size(), 10);
    for (const Seed& s : all) {
        const BlisterCodeReading l = LeerCodigoBlister(s.text);
        if (s.name.startsWith(u"valid_")) {
            EXPECT_TRUE(l.valido()) << qPrintable(s.name) << ": " << qPrintable(l.motivo);
        } else if (s.name.startsWith(u"invalid_")) {
            EXPECT_FALSE(l.valido()) << qPrintable(s.name);
            EXPECT_TRUE(IdPacienteDeCodigo(s.text).isEmpty()) << qPrintable(s.name);
            EXPECT_TRUE(SegundaParteDeCodigo(s.text).isEmpty()) << qPrintable(s.name);
        }
    }
}

} // namespace
