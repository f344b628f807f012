// A care home's weekly load file: 200 patients, one load each of 8 machine
// lines and 8 label lines. The console's work on it before the machine
// starts, and after: the file read and judged, its loads listed, the stock
// check reserving every patient's stock across the file (database built from
// the real schema, every patient and medicine in it with two stock rows),
// and the results written back. Against it: the file read and split into
// fields with nothing else done. Prints the times and the ratio.
#include "base/IniFile.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "loading/LoadFile.h"
#include "loading/LoadFileConsole.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace qorv;

namespace {
constexpr int kPacientes = 200;
constexpr int kLineas = 8;
constexpr int kRondas = 5;

QString counts(int med)
{
    QStringList c;
    for (int i = 0; i < 28; ++i)
        c << QString::number(i % 4 == med % 4 ? 1 : 0);
    return c.join(u'-') + u'-';
}

QByteArray careHomeFile()
{
    QByteArray out;
    for (int p = 0; p < kPacientes; ++p) {
        const QString ref = QStringLiteral("R%1").arg(p, 4, 10, QLatin1Char('0'));
        const QString name = QStringLiteral("PACIENTE %1").arg(p);
        out += QStringLiteral("R1;%1;%2;30/06/2025;%3;30/06/2025;06/07/2025;\r\n").arg(ref, name).arg(p).toLatin1();
        for (int m = 0; m < kLineas; ++m)
            out += QStringLiteral("R2;%1;MEDICAMENTO %2 1/2;DESCRIPCION %2;%3;\r\n")
                       .arg(6500000 + m)
                       .arg(m)
                       .arg(counts(m))
                       .toLatin1();
        out += QStringLiteral("L1;%1;%2;%3;29/06/2025;30/06/2025;06/07/2025;FARMACIA;910000000;DR X;920000000;\r\n")
                   .arg(ref, name)
                   .arg(p)
                   .toLatin1();
        for (int m = 0; m < kLineas; ++m)
            out += QStringLiteral("L2;%1;MEDICAMENTO %2 1/2;DESCRIPCION %2;1/2 AL DIA;1;0;\r\n").arg(6500000 + m).arg(m).toLatin1();
    }
    return out;
}

double bestMs(const std::function<void()>& work)
{
    double best = 1e300;
    for (int i = 0; i < kRondas; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("QORV_HOME", dir.path().toLocal8Bit());
    setExecutableNameOverride(QStringLiteral("Qorv"));
    TDM dm;
    if (dm.Open() != OpenStatus::Opened) {
        std::fprintf(stderr, "cannot create the database\n");
        return 1;
    }
    setExecutableNameOverride(QStringLiteral("Qorv_Dosarion"));
    QSqlDatabase db = dm.mainDb();
    {
        Transaction t(db);
        for (int m = 0; m < kLineas; ++m)
            insertRow(db, DatabaseKind::Main, QStringLiteral("Medicamento"),
                      {{QStringLiteral("idMedicamento"), 6500000 + m}, {QStringLiteral("Medicamento"), QStringLiteral("M")},
                       {QStringLiteral("IdMedAgru"), QStringLiteral("G%1").arg(m)}});
        for (int p = 0; p < kPacientes; ++p) {
            const qint64 id = insertRow(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                                        {{QStringLiteral("RefPaciente"), QStringLiteral("R%1").arg(p, 4, 10, QLatin1Char('0'))},
                                         {QStringLiteral("Nombre"), QStringLiteral("P")},
                                         {QStringLiteral("Iactivo"), 1}});
            for (int m = 0; m < kLineas; ++m)
                for (int lot = 0; lot < 2; ++lot)
                    insertRow(db, DatabaseKind::Main, QStringLiteral("Inventario"),
                              {{QStringLiteral("idPaciente"), id}, {QStringLiteral("idMedicamento"), 6500000 + m},
                               {QStringLiteral("CantidadRestante"), 10}});
        }
        t.commit();
    }

    const QString folder = dir.filePath(QStringLiteral("IN"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("carehome.Qorv"));
    const QByteArray bytes = careHomeFile();
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    IniFile(ownIniPath()).writeString(QStringLiteral("VERSION"), QStringLiteral("DIRCARGA"), folder);
    IniFile(ownIniPath()).writeString(QStringLiteral("VERSION"), QStringLiteral("SAVECARDB"), QStringLiteral("1"));
    IniFile(ownIniPath()).writeString(QStringLiteral("VERSION"), QStringLiteral("ILOTCADU"), QStringLiteral("1"));

    // Bare: read the file and split every line into fields.
    qsizetype fields = 0;
    const double bare = bestMs([&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        for (const QByteArray& line : f.readAll().split('\n'))
            fields += QString::fromLatin1(line).split(u';').size();
    });

    int loads = 0, reserved = 0;
    const QString out = QDir(folder).filePath(QStringLiteral("results.Qorv"));
    double scan = 1e300, stock = 1e300, write = 1e300, all = 1e300;
    for (int round = 0; round < kRondas; ++round) {
        LoadFileConsole console;
        console.setDataModule(&dm);
        console.LeerParametrosConsola();
        QElapsedTimer t;
        t.start();
        console.BuscarFicherosCarga(); // judges the file, reads it, lists its loads, checks the stock
        const double s1 = t.nsecsElapsed() / 1e6;
        t.restart();
        GuardarResultadoCargas(out, console.content(), LoadFileSettings());
        const double s3 = t.nsecsElapsed() / 1e6;
        t.restart();
        console.UI_CargarInventario(); // the stock check alone, once more
        const double s2 = t.nsecsElapsed() / 1e6;
        scan = std::min(scan, s1);
        write = std::min(write, s3);
        stock = std::min(stock, s2);
        all = std::min(all, s1 + s3);
        loads = int(console.loads().size());
        reserved = 0;
        for (const ConsoleLoad& l : console.loads())
            reserved += l.IInvenerror == 0 ? 1 : 0;
    }

    std::printf("care-home load file: %d patients x %d lines (%lld bytes, %lld fields)\n", kPacientes, kLineas,
                static_cast<long long>(bytes.size()), static_cast<long long>(fields / kRondas));
    std::printf("bare read and split:                  %8.2f ms\n", bare);
    std::printf("console, best of %d:                   %8.2f ms  (%d loads listed, %d with their stock reserved)\n",
                kRondas, all, loads, reserved);
    std::printf("  judged, read, listed, stock checked %8.2f ms\n", scan);
    std::printf("  results written                     %8.2f ms\n", write);
    std::printf("  (the stock check alone:             %8.2f ms)\n", stock);
    std::printf("ratio to the bare read:               %8.1f x\n", all / bare);
    return 0;
}
