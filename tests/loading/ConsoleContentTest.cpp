// The console's results built load by load: after any change made through
// the console's content, the pieces joined are byte for byte the whole
// file's results built afresh, plain and enciphered; a load whose records
// cannot be built is built again once it can.
#include "loading/console/ConsoleContent.h"

#include <gtest/gtest.h>

#include <functional>

namespace qorv {
namespace {

// Puts the key in front of each line, so a line built under another key, or not enciphered at all,
// differs in its bytes: "x" under key K becomes "K|x". It is no true pair: decrypt hands the text
// back as it stands, prefix included.
class PrefixCipher final : public LoadFileLineCipher {
public:
    QString encrypt(const QString& line, const QString& key) override { return key + QLatin1Char('|') + line; }
    std::optional<QString> decrypt(const QString& text, const QString&) override { return text; }
};

// Three loads of two lines, the first two with labels; load 3 has none.
LoadFileContent threeLoads()
{
    LoadFileContent c;
    c.fileName = QStringLiteral("home.Qorv");
    c.loadCount = 3;
    // Load n takes the line indexes 2(n-1) and 2(n-1)+1, so load 2 stands at 2 and 3 and load 3 at
    // 4 and 5. The tests below address lines by these numbers, so a change of order or count here
    // changes which load they touch.
    for (int n = 1; n <= 3; ++n) {
        for (int m = 0; m < 2; ++m) {
            PendingLoadLine p;
            p.NumCarga = n;
            p.IdMedicamento = QString::number(6500000 + m);
            p.ProductName = QStringLiteral("MEDICAMENTO %1").arg(m);
            p.Descripcion = QStringLiteral("DESCRIPCION");
            p.Posologia = QStringLiteral("1;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;");
            p.RefPaciente = QStringLiteral("P%1").arg(n);
            p.Nombre = QStringLiteral("PACIENTE %1").arg(n);
            p.Fcarga = QStringLiteral("30/06/2025");
            p.EstadoCarga = QStringLiteral("0");
            c.lines << p;
            // Leaves four labels for six lines: label indexes 0 to 3 match the lines of loads 1
            // and 2, and load 3 is built with no label.
            if (n == 3)
                continue;
            LabelLoadLine l;
            l.NumCarga = n;
            l.IdMedicamento = p.IdMedicamento;
            l.ProductName = p.ProductName;
            l.Descripcion = p.Descripcion;
            l.Posologia = QStringLiteral("1 AL DIA");
            l.spd = QStringLiteral("1");
            l.RefPaciente = p.RefPaciente;
            l.Nombre = p.Nombre;
            c.labels << l;
        }
    }
    return c;
}

QByteArray joined(const QList<QByteArray>& pieces)
{
    QByteArray out;
    for (const QByteArray& p : pieces)
        out += p;
    return out;
}

TEST(ConsoleContentTest, EveryChangeGivesTheWholeFilesResultsByteForByte)
{
    // The steps below hold this by reference, so it has to be declared before them and outlive
    // them.
    const auto loaded = [](PendingLoadLine& p) {
        p.ICarga = true;
        p.EstadoCarga = QStringLiteral("1");
        p.Selected = false;
    };
    struct Step {
        const char* name;
        std::function<void(ConsoleContent&)> change;
    } steps[] = {
        {"nothing changed", [](ConsoleContent&) {}},
        {"load 2 filled",
         [&](ConsoleContent& c) {
             c.changeLine(2, loaded);
             c.changeLine(3, loaded);
             c.changeLabel(2, [](LabelLoadLine& l) { l.ICarga = true; });
             c.changeLabel(3, [](LabelLoadLine& l) { l.ICarga = true; });
         }},
        {"load 1 deselected",
         [](ConsoleContent& c) { c.changeLine(0, [](PendingLoadLine& p) { p.Selected = false; }); }},
        {"load 3 cancelled",
         [](ConsoleContent& c) { c.changeLine(5, [](PendingLoadLine& p) { p.EstadoCarga = QStringLiteral("2"); }); }},
        {"a stock verdict only",
         [](ConsoleContent& c) { c.changeLine(1, [](PendingLoadLine& p) { p.IInvenerror = 2; }); }},
        {"load 1 removed", [](ConsoleContent& c) { c.removeLoad(1); }},
        {"every line loaded",
         [&](ConsoleContent& c) {
             // The count is read from the content, since load 1 is gone by now and four lines
             // remain.
             for (qsizetype i = 0; i < c.lines().size(); ++i)
                 c.changeLine(i, loaded);
         }},
        {"a line moved to another load",
         [](ConsoleContent& c) { c.changeLine(0, [](PendingLoadLine& p) { p.NumCarga = 3; }); }},
        {"another file", [](ConsoleContent& c) { c.reset(threeLoads()); }},
        {"no file", [](ConsoleContent& c) { c.reset(); }},
    };
    PrefixCipher cipher;
    for (const bool encipher : {false, true}) {
        LoadFileSettings settings;
        settings.encipher = encipher;
        settings.lineKey = QStringLiteral("K");
        ConsoleContent content;
        content.reset(threeLoads());
        // Builds the pieces once before any change, so each step starts from results already
        // built.
        ASSERT_EQ(joined(content.resultsPieces(settings, cipher)),
                  ResultadoCargasBytes(content.get(), settings, cipher));
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(s.name) + (encipher ? ", enciphered" : ", plain"));
            s.change(content);
            // Compared as std::string so that a failure prints readable text.
            EXPECT_EQ(joined(content.resultsPieces(settings, cipher)).toStdString(),
                      ResultadoCargasBytes(content.get(), settings, cipher).toStdString());
        }
        // Another key builds every load again.
        content.reset(threeLoads());
        // The result is dropped on purpose: the call only has the pieces built under key K before
        // the key becomes L.
        content.resultsPieces(settings, cipher);
        settings.lineKey = QStringLiteral("L");
        EXPECT_EQ(joined(content.resultsPieces(settings, cipher)),
                  ResultadoCargasBytes(content.get(), settings, cipher));
    }
}

TEST(ConsoleContentTest, ALoadThatCannotBeBuiltIsBuiltAgainOnceItCan)
{
    PrefixCipher cipher;
    LoadFileSettings settings;
    ConsoleContent content;
    content.reset(threeLoads());
    // A good build comes first, so the throw below also shows that load 2's earlier pieces are not
    // handed back in place of the failed ones.
    content.resultsPieces(settings, cipher);
    content.changeLine(2, [](PendingLoadLine& p) { p.ProductName = QStringLiteral("A;B"); });
    EXPECT_THROW(content.resultsPieces(settings, cipher), LoadFileError);
    content.changeLine(3, [](PendingLoadLine& p) { p.ICarga = true; });
    EXPECT_THROW(content.resultsPieces(settings, cipher), LoadFileError);
    content.changeLine(2, [](PendingLoadLine& p) { p.ProductName = QStringLiteral("A B"); });
    EXPECT_EQ(joined(content.resultsPieces(settings, cipher)), ResultadoCargasBytes(content.get(), settings, cipher));
}

TEST(ConsoleContentTest, TheLinesOfALoadAreFoundWhereTheyStand)
{
    ConsoleContent content;
    content.reset(threeLoads());
    EXPECT_EQ(content.lineIndexesOf(2), (QList<int>{2, 3}));
    EXPECT_TRUE(content.lineIndexesOf(7).isEmpty());
    // The remaining loads keep their numbers and only their positions move: load 2 goes from
    // indexes 2 and 3 to 0 and 1.
    content.removeLoad(1);
    EXPECT_EQ(content.lineIndexesOf(2), (QList<int>{0, 1}));
    EXPECT_EQ(content.lineIndexesOf(3), (QList<int>{2, 3}));
}

} // namespace
} // namespace qorv
