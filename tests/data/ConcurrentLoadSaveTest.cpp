// Two programs on one database (the full and the console edition on one
// program folder, or two workstations) saving loads of the same patient at
// the same time: each save is a process of its own, started from this test
// program, so that SQLite's locking between processes is what is tested.
#include "LoadSaveTestSupport.h"
#include "support/WaitFor.h"

#include "base/ProgramFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QThread>

namespace qorv::test {
namespace {

// What the saving process is told: its number (0 or 1), how many loads it
// saves, the patient, the treatment line and the folder of the meeting point.
const char* const kEncargo = "QORV_TEST_LOAD_SAVER";

// Each process, at the signature of its load i, leaves a mark and waits for
// the other's: both have read the patient before either writes, which is
// the moment the two workstations of a pharmacy meet by chance.
class SignatureMeeting : public SignatureRequest {
public:
    SignatureMeeting(QString dir, int yo)
        : m_dir(std::move(dir))
        , m_yo(yo)
    {
    }
    QString PedirFirma(const QString&, const QString&, const QString&, int) override
    {
        const QString mia = QDir(m_dir).filePath(QStringLiteral("%1.%2").arg(m_yo).arg(m_vez));
        const QString otra = QDir(m_dir).filePath(QStringLiteral("%1.%2").arg(1 - m_yo).arg(m_vez));
        ++m_vez;
        QFile(mia).open(QIODevice::WriteOnly);
        // A process that died is not waited for to the end of the run; a
        // live one, however busy the machine, is.
        const QDeadlineTimer limit(test::faultLimitMs());
        while (!QFile::exists(otra) && !limit.hasExpired())
            QThread::msleep(5);
        return {};
    }

private:
    QString m_dir;
    int m_yo;
    int m_vez = 0;
};

// The doses as the planner builds them, from the fixture.
struct Dosis : LoadSaveTest {
    using LoadSaveTest::celdas;
    using LoadSaveTest::dosis;
};

class ConcurrentLoadSaveTest : public LoadSaveTest {};

// The saving process (run by SavesFromTwoProcessesGiveUniqueNumbersAndExactStock
// with the environment it needs; it does nothing on its own).
TEST(ConcurrentLoadSaveProcess, DISABLED_SavesLoads)
{
    const QStringList encargo = qEnvironmentVariable(kEncargo).split(u';');
    if (encargo.size() != 5)
        GTEST_SKIP() << "started without " << kEncargo;
    const int yo = encargo[0].toInt(), cargas = encargo[1].toInt(), pac = encargo[2].toInt(),
              linea = encargo[3].toInt();
    setExecutableNameOverride(QStringLiteral("Qorv"));
    TDM dm;
    QStringList errores;
    dm.setErrorDialog([&](const QString& t) { errores.append(t); });
    ASSERT_EQ(dm.Open(), OpenStatus::Opened) << errores.join('|').toStdString();
    LoadSettings ajustes;
    ajustes.webActiva = false;
    SignatureMeeting firma(encargo[4], yo);
    const QDate inicio = QDate::currentDate();
    for (int i = 0; i < cargas; ++i) {
        TRecarga r;
        Dosis::dosis(r, 100, linea, Dosis::celdas(1));
        LoadSaveOptions o;
        o.firma = &firma;
        o.ajustes = &ajustes;
        o.idPaciente = pac;
        QString error;
        ASSERT_GT(RecargaSave(dm, r, inicio, inicio.addDays(6), false, &error, o), 0)
            << "process " << yo << " load " << i << ": " << error.toStdString();
    }
    setExecutableNameOverride(QString());
}

TEST_F(ConcurrentLoadSaveTest, SavesFromTwoProcessesGiveUniqueNumbersAndExactStock)
{
    const int cargas = 12; // per process, 7 tablets each
    const int pac = paciente(); // its last load was number 4
    const int linea = lineaSpd(pac, 100, 1000);
    const QDate caducidad = QDate::currentDate().addYears(1);
    stock(pac, 100, 100, QStringLiteral("A1"), caducidad);
    stock(pac, 100, 100, QStringLiteral("B2"), caducidad);
    const QString cita = folder.file(QStringLiteral("cita"));
    ASSERT_TRUE(QDir().mkpath(cita));

    std::vector<std::unique_ptr<QProcess>> procesos;
    for (int yo = 0; yo < 2; ++yo) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kEncargo),
                   QStringLiteral("%1;%2;%3;%4;%5").arg(yo).arg(cargas).arg(pac).arg(linea).arg(cita));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"),
                  QStringLiteral("--gtest_filter=ConcurrentLoadSaveProcess.DISABLED_SavesLoads")});
        procesos.push_back(std::move(p));
    }
    for (auto& p : procesos) {
        ASSERT_TRUE(p->waitForFinished(test::faultLimitMs(240000)));
        const QByteArray salida = p->readAll();
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << salida.toStdString();
        EXPECT_EQ(p->exitCode(), 0) << salida.toStdString();
        EXPECT_TRUE(salida.contains("[  PASSED  ] 1 test")) << salida.toStdString();
    }

    const int total = 2 * cargas;
    QSqlQuery q = runQuery(dm->mainDb(),
                           QStringLiteral("SELECT refRecarga, BFRefRecarga FROM Recarga WHERE idPaciente = :p"),
                           {{QStringLiteral("p"), pac}});
    QSet<int> numeros;
    QSet<QString> codigos;
    int filas = 0;
    while (q.next()) {
        ++filas;
        numeros.insert(q.value(0).toInt());
        codigos.insert(q.value(1).toString());
    }
    EXPECT_EQ(filas, total);
    EXPECT_EQ(numeros.size(), total) << "a load number was given twice";
    EXPECT_EQ(codigos.size(), total) << "two loads share a blister number";
    QSet<int> esperados;
    for (int n = 5; n < 5 + total; ++n)
        esperados.insert(n);
    EXPECT_EQ(numeros, esperados);
    EXPECT_EQ(valor(QStringLiteral("SELECT NumeroUltimaCargaRealizada FROM Paciente WHERE idPaciente = :p"),
                    {{QStringLiteral("p"), pac}})
                  .toInt(),
              4 + total);
    // Every tablet the lines took came off the lots and the line's counter.
    EXPECT_DOUBLE_EQ(valor(QStringLiteral("SELECT TOTAL(CantidadRestante) FROM Inventario WHERE idPaciente = :p"),
                           {{QStringLiteral("p"), pac}})
                         .toDouble(),
                     200.0 - 7 * total);
    EXPECT_DOUBLE_EQ(valor(QStringLiteral("SELECT TOTAL(StockTomado) FROM RecargaLinea")).toDouble(), 7.0 * total);
    EXPECT_DOUBLE_EQ(
        valor(QStringLiteral("SELECT Cantidad FROM SPD WHERE id = :l"), {{QStringLiteral("l"), linea}}).toDouble(),
        1000.0 - 7 * total);
    EXPECT_EQ(valor(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

} // namespace
} // namespace qorv::test
