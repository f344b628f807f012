// The load-file console edition end to end, offscreen, over loopback: load
// files dropped in the watched folder are filled on the simulated
// dispenser, saved in a database built from the real schema, labelled to
// PDF, their results logged and the files deleted or kept; cancel, passed
// over loads, refused files, the FTP fetch of order files, simulation and
// the machine's waits.
#include "ConsoleTestSupport.h"

#include "base/IniFile.h"
#include "base/IniKey.h"
#include "loading/console/ConsoleParameters.h"
#include "loading/console/ConsoleRoutines.h"
#include "machine/DispenserOrders.h"
#include "machine/MachineCipher.h"
#include "settings/PreferencesFake.h"
#include "support/FakeFtpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSqlQuery>

#include <algorithm>
#include <tuple>
#include <utility>

namespace qorv::test {
namespace {

class ConsoleEndToEnd : public ConsoleFixture {};

// A Spanish national code (six digits and the check digit of its EAN-13
// "847000" + code) and the GS1 DataMatrix of one of its packs.
QString codigoNacional(int seis)
{
    const QString ean12 = QStringLiteral("847000") + QString::number(seis);
    int suma = 0;
    for (int i = 0; i < 12; ++i)
        suma += ean12.at(i).digitValue() * (i % 2 ? 3 : 1);
    return QString::number(seis * 10 + (10 - suma % 10) % 10);
}

QString envase(const QString& cn, const QString& lote)
{
    return QStringLiteral("010847000") + cn + QStringLiteral("17") + QStringLiteral("281231") + QStringLiteral("10")
        + lote + QChar(0x1D);
}

TEST_F(ConsoleEndToEnd, ADroppedFileIsFilledSavedLabelledLoggedAndDeleted)
{
    const QString file = drop(QStringLiteral("a.Qorv"),
                              r1(QStringLiteral("P1"), QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                                  + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1, 5, 9})
                                  + r2(QStringLiteral("7123456"), QStringLiteral("SINTROM 1/2"), {3, 7})
                                  + l1(QStringLiteral("P1"), QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                                  + l2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), "1")
                                  + l2(QStringLiteral("7123456"), QStringLiteral("SINTROM 1/2"), "1")
                                  + l2(QStringLiteral("6000017"), QStringLiteral("VENTOLIN"), "0"));
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(file) && !console->runActive(); }))
        << errors.join('|').toStdString();

    // The machine got the patient, two charges with their counts and INIT.
    EXPECT_EQ(sim->patientId(), QStringLiteral("P1"));
    const auto charges = sim->charges();
    ASSERT_EQ(charges.size(), 2u);
    EXPECT_EQ(charges[0].medicationId, QStringLiteral("6543210"));
    EXPECT_EQ(charges[0].counts[0], 1);
    EXPECT_EQ(charges[0].counts[4], 1);
    EXPECT_EQ(sim->receivedNamed(QStringLiteral("INIT")).size(), 1);
    EXPECT_TRUE(sim->received().join(QString()).contains(QStringLiteral("CLOSE")));

    // Saved: patient, the new medicines, the load in state 0 with its
    // counts and use list, the line outside the blister with no cells.
    QSqlQuery p = runQuery(dm->mainDb(),
                           QStringLiteral("SELECT idPaciente, Nombre, NumeroUltimaCargaRealizada, DNI "
                                          "FROM Paciente WHERE RefPaciente = 'P1'"));
    ASSERT_TRUE(p.next());
    EXPECT_EQ(p.value(1).toString(), QStringLiteral("GOMEZ, EVA"));
    EXPECT_EQ(p.value(2).toInt(), 1);
    EXPECT_EQ(p.value(3).toString(), QStringLiteral("DNI-P1"));
    QSqlQuery r = runQuery(dm->mainDb(),
                           QStringLiteral("SELECT idRecarga, Estado, FechaInicio, UsoAlveolo, BFRefRecarga, "
                                          "refRecarga, TomasRetornadas FROM Recarga"));
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.value(1).toInt(), 0);
    EXPECT_EQ(dbToDate(r.value(2)), QDate(2025, 6, 30));
    EXPECT_EQ(r.value(3).toString().left(12), QStringLiteral("1;0;1;0;1;0;"));
    EXPECT_EQ(r.value(4).toString(), QStringLiteral("00120050"));
    EXPECT_EQ(r.value(5).toInt(), 1);
    EXPECT_EQ(r.value(6).toInt(), 0);
    const int idRecarga = r.value(0).toInt();
    EXPECT_FALSE(r.next());
    QSqlQuery lines = runQuery(
        dm->mainDb(),
        QStringLiteral("SELECT MEDICAMENTO, CANTIDAD, SPD, LOTE FROM RecargaLinea WHERE IDRECARGA = :r "
                       "ORDER BY idRecargaLinea"),
        {{QStringLiteral("r"), idRecarga}});
    QStringList seen;
    while (lines.next())
        seen << QStringLiteral("%1=%2/%3/%4")
                    .arg(lines.value(0).toString())
                    .arg(lines.value(1).toDouble())
                    .arg(lines.value(2).toInt())
                    .arg(lines.value(3).toString());
    // A half-tablet line is stored as the load screens store one: its
    // portion before its name, its CANTIDAD the halves in its cells.
    EXPECT_EQ(seen,
              (QStringList{QStringLiteral("ENALAPRIL 20 MG=3/1/*****"), QStringLiteral("(1/2) SINTROM=2/1/*****"),
                           QStringLiteral("VENTOLIN=0/0/*****")}));
    EXPECT_EQ(
        dm->fgleerdato(QStringLiteral("SELECT Medicamento FROM Medicamento WHERE idMedicamento = 7123456")).toString(),
        QStringLiteral("SINTROM"));

    // One label, as a PDF; the treatment log holds the results.
    ASSERT_EQ(pdf->documents().size(), 1u);
    EXPECT_TRUE(pdf->documents().front().title.contains(QStringLiteral("GOMEZ, EVA")));
    const QByteArray log = readFile(outFolder() + QStringLiteral("/a.log"));
    EXPECT_TRUE(log.startsWith("R0;a.Qorv;1;\r\n")) << log.toStdString();
    EXPECT_TRUE(log.contains("R2;6543210-;ENALAPRIL 20 MG;")) << log.toStdString();

    // Back to waiting, the timer on.
    EXPECT_EQ(console->serviceState(), ServiceState::Waiting);
    EXPECT_TRUE(console->serviceTimerActive());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
}

// Each console label goes to the printer the settings name when it prints:
// a printer chosen in the settings while the console runs takes the next
// label.
TEST_F(ConsoleEndToEnd, EachLabelGoesToThePrinterTheSettingsNameWhenItPrints)
{
    struct Printers : labels::LabelOutput {
        QStringList names;
        bool print(const labels::Document&, const QString& printer, bool, QString*) override
        {
            names << printer;
            return true;
        }
    } printers;
    console->setLabelOutput(&printers);
    setIni("SAVECARDB", QStringLiteral("0")); // the file's own label, not a stored load's
    setIni("PRINTER", QStringLiteral("ETIQUETAS-1"));
    console->LeerParametrosConsola();
    const auto fill = [&](const char* file, const char* patient) {
        const QString ref = QString::fromLatin1(patient);
        const QString path = drop(QString::fromLatin1(file),
                                  r1(ref, QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                                      + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1})
                                      + l1(ref, QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                                      + l2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), "1"));
        console->TCargaAutoTimer();
        return waitUntil([&] { return !QFile::exists(path) && !console->runActive(); }, 15000);
    };
    ASSERT_TRUE(fill("a.Qorv", "P1")) << errors.join('|').toStdString();

    // IMPRESORA changed in the settings, the console left running.
    ConsoleParameters settings;
    settings.load();
    settings.values.PRINTER = QStringLiteral("ETIQUETAS-2");
    Aes128MachineCipher keys;
    ASSERT_TRUE(settings.accept(tcp.get(), keys).ok);
    console->LeerParametrosConsola();
    ASSERT_TRUE(fill("b.Qorv", "P2")) << errors.join('|').toStdString();

    EXPECT_EQ(printers.names, (QStringList{QStringLiteral("ETIQUETAS-1"), QStringLiteral("ETIQUETAS-2")}));
}

// Which printer each kind of label takes: a load the console stores prints
// its labels on the preferences' label printer, also in a console that has
// read no preferences yet (saving switched on since it started); a load it
// does not store prints the file's own label on the settings' IMPRESORA.
// Neither goes to an empty printer name, which unattended printing would
// send to the system's default printer.
TEST_F(ConsoleEndToEnd, AStoredLoadPrintsOnThePreferencesLabelPrinterAFileLabelOnTheSettingsPrinter)
{
    struct Printers : labels::LabelOutput {
        QStringList names;
        bool print(const labels::Document&, const QString& printer, bool, QString*) override
        {
            names << printer;
            return true;
        }
    } printers;
    console->setLabelOutput(&printers);
    IniFile(ownIniPath())
        .writeString(QStringLiteral("PREFERENCES"), QStringLiteral("ETIPRINTER"), QStringLiteral("ETI-PREFERENCIAS"));
    setIni("PRINTER", QStringLiteral("ETI-CONSOLA"));
    struct Case {
        const char* file;
        const char* saveToDb;
        const char* printer;
    };
    int round = 0;
    for (const Case& k : {Case{"stored.Qorv", "1", "ETI-PREFERENCIAS"}, Case{"notstored.Qorv", "0", "ETI-CONSOLA"}}) {
        SCOPED_TRACE(k.file);
        const QString ref = QStringLiteral("P%1").arg(++round);
        setIni("SAVECARDB", QString::fromLatin1(k.saveToDb));
        console->LeerParametrosConsola();
        printers.names.clear();
        const QString path = drop(QString::fromLatin1(k.file),
                                  r1(ref, QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                                      + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1})
                                      + l1(ref, QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                                      + l2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), "1"));
        console->ServicioIniciarClick();
        console->TCargaAutoTimer();
        ASSERT_TRUE(waitUntil([&] { return !QFile::exists(path) && !console->runActive(); }))
            << errors.join('|').toStdString();
        EXPECT_EQ(printers.names, QStringList{QString::fromLatin1(k.printer)});
        machineBackToWaiting();
    }
}

// A load filled and stored unattended whose labels do not print is told,
// naming the load and why, and the service goes on: a label printer that
// refuses the job, a label template that prints nothing for the load.
TEST_F(ConsoleEndToEnd, AStoredLoadWhoseLabelsDoNotPrintIsToldWithTheReasonAndTheServiceGoesOn)
{
    struct Refusing : labels::LabelOutput {
        bool print(const labels::Document&, const QString& printer, bool, QString* error) override
        {
            if (error)
                *error = QStringLiteral("LA COLA ") + printer + QStringLiteral(" HA RECHAZADO EL TRABAJO");
            return false;
        }
    } printer;
    console->setLabelOutput(&printer);
    IniFile(ownIniPath())
        .writeString(QStringLiteral("PREFERENCES"), QStringLiteral("ETIPRINTER"), QStringLiteral("COLA-ETIQUETAS"));
    const struct {
        const char* file;
        const char* plantilla;
        const char* why;
    } cases[] = {
        {"refused.Qorv", "Dosarion-m.003", "LA COLA COLA-ETIQUETAS HA RECHAZADO EL TRABAJO"},
        {"nothing.Qorv", "Dosarion-t.001", "NO SE IMPRIME NINGUNA ETIQUETA. PLANTILLA: Dosarion-t.001"},
    };
    int round = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file);
        IniFile(ownIniPath())
            .writeString(QStringLiteral("PREFERENCES"), QStringLiteral("PEtiquetas"), QString::fromLatin1(k.plantilla));
        errors.clear();
        warnings.clear();
        const QString ref = QStringLiteral("P%1").arg(++round);
        const QString path = drop(QString::fromLatin1(k.file),
                                  r1(ref, QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                                      + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1})
                                      + l1(ref, QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                                      + l2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), "1"));
        console->TCargaAutoTimer();
        ASSERT_TRUE(waitUntil([&] { return !QFile::exists(path) && !console->runActive(); }))
            << errors.join('|').toStdString();
        EXPECT_EQ(count(QStringLiteral("Recarga")), round) << "the load is stored";
        const QString told = (errors + warnings).join('|');
        EXPECT_TRUE(told.contains(QStringLiteral("NO SE HAN IMPRESO LAS ETIQUETAS DE LA CARGA 1 (") + ref
                                  + QStringLiteral(" GOMEZ, EVA): ")))
            << told.toStdString();
        EXPECT_TRUE(told.contains(QString::fromLatin1(k.why))) << told.toStdString();
        EXPECT_EQ(console->serviceState(), ServiceState::Waiting) << "the service goes on";
        EXPECT_TRUE(console->serviceTimerActive());
        machineBackToWaiting();
    }
}

// Label handling off ("GESTION DE ETIQUETAS?" NO) while IMPRIMIR ETIQUETAS
// reads SI: no label prints, and the first load that ends without one says
// why, once; with IMPRIMIR ETIQUETAS NO nobody expects one, and nothing is
// said.
TEST_F(ConsoleEndToEnd, LabelsSilencedByLabelHandlingOffAreToldOnceAtTheFirstStoredLoad)
{
    struct Printers : labels::LabelOutput {
        int jobs = 0;
        bool print(const labels::Document&, const QString&, bool, QString*) override
        {
            ++jobs;
            return true;
        }
    } printers;
    console->setLabelOutput(&printers);
    const auto outputBack = qScopeGuard([this] { console->setLabelOutput(pdf.get()); });
    // One console for both: IMPRIMIR ETIQUETAS NO first, so that nothing
    // told there can stand for the SI case's one notice.
    const struct {
        const char* printLabel;
        int told;
    } cases[] = {{"0", 0}, {"1", 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.printLabel);
        setIni("GESTLABEL", QStringLiteral("0"));
        setIni("PRINTLABEL", QString::fromLatin1(k.printLabel));
        console->LeerParametrosConsola();
        errors.clear();
        warnings.clear();
        // Each case's blisters of the week have numbers of their own: the
        // case before stored the same patients' week.
        const QString blister = QStringLiteral("0012005") + QLatin1String(k.printLabel);
        for (const char* ref : {"P1", "P2"}) {
            const QString path = drop(QStringLiteral("%1-%2.Qorv").arg(QLatin1String(ref), QLatin1String(k.printLabel)),
                                      r1(QLatin1String(ref), QStringLiteral("GOMEZ, EVA"), blister)
                                          + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), {1})
                                          + l1(QLatin1String(ref), QStringLiteral("GOMEZ, EVA"), blister)
                                          + l2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL 20 MG"), "1"));
            console->TCargaAutoTimer();
            ASSERT_TRUE(waitUntil([&] { return !QFile::exists(path) && !console->runActive(); }))
                << errors.join('|').toStdString();
            machineBackToWaiting();
        }
        EXPECT_EQ(printers.jobs, 0);
        EXPECT_EQ((errors + warnings).count(ConsoleParameters::labelsOffText()), k.told)
            << (errors + warnings).join('|').toStdString();
    }
}

TEST_F(ConsoleEndToEnd, ScannedPacksAreJudgedAgainstTheLineBeingFilled)
{
    const QString enalapril = codigoNacional(654321);
    const QString otro = codigoNacional(765432);
    sim->autoFill = false; // the machine waits with the load started
    drop(QStringLiteral("scan.Qorv"),
         r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
             + r2(enalapril, QStringLiteral("ENALAPRIL"), {1, 2}));
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !sim->receivedNamed(QStringLiteral("INIT")).isEmpty(); }));
    const auto verdict = [&](const QString& medicine, const QString& code) {
        sim->clearReceived();
        sim->emitBarcode(medicine, code);
        QStringList answer;
        waitUntil([&] {
            for (const QString& m : sim->received()) {
                const DispenserMessage d = splitDispenserMessage(m);
                if (d.name.startsWith(QLatin1String("ANS_VALBARCODE"))) {
                    const bool u = d.name.endsWith(QLatin1Char('U'));
                    answer = {u ? dispenserFromBase64(d.fields.value(0)) : d.fields.value(0),
                              u ? dispenserFromBase64(d.fields.value(1)) : d.fields.value(1)};
                    return true;
                }
            }
            return false;
        });
        return answer.join(QLatin1Char(' '));
    };
    struct Case {
        QString medicine, code, expected;
    } cases[] = {
        {enalapril, envase(enalapril, QStringLiteral("L1")), QStringLiteral("1 MEDICAMENTO CORRECTO")},
        {enalapril, envase(otro, QStringLiteral("L1")), QStringLiteral("0 MEDICAMENTO INCORRECTO")},
        {otro, envase(otro, QStringLiteral("L1")), QStringLiteral("0 EL MEDICAMENTO NO ES EL ESPERADO")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verdict(c.medicine, c.code), c.expected) << c.code.toStdString();
    // "Forzar uso del medicamento escaneado" accepts a wrong pack once.
    console->forceScannedPack = true;
    EXPECT_EQ(verdict(enalapril, envase(otro, QStringLiteral("L1"))), QStringLiteral("1 MEDICAMENTO CORRECTO"));
    EXPECT_FALSE(console->forceScannedPack);
    // Without a database no pack can be checked. The switches a run starts
    // with hold until it ends: the load is cancelled, the key changed and
    // the file taken again.
    answers = {true};
    console->MenuCancelarClick();
    ASSERT_FALSE(console->runActive());
    ASSERT_NO_FATAL_FAILURE(machineBackToWaiting());
    setIni("DBEXITS", QStringLiteral("0"));
    console->LeerParametrosConsola();
    sim->clearReceived();
    console->ServicioIniciarClick();
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !sim->receivedNamed(QStringLiteral("INIT")).isEmpty(); }));
    EXPECT_EQ(verdict(enalapril, envase(enalapril, QStringLiteral("L1"))),
              QStringLiteral("0 FUNCIONALIDAD NO IMPLEMENTADA"));
}

// The full edition's console storing loads through the full save
// (ILOTCADU 1) with the reader on: the patient holds 7 ENALAPRIL of lot
// E2602 (the pack the machine scans) and a new pack E2701 of 28; the file
// asks 1-0-1-0. The machine reports E2602 for all 14 pills: 7 leave E2602
// and 7 E2701, each line under its lot, as the desk stores the same week.
TEST_F(ConsoleEndToEnd, PillsBeyondWhatTheScannedLotHoldsLeaveTheOtherPackOnce)
{
    setExecutableNameOverride(QStringLiteral("Qorv"));
    const auto edition = qScopeGuard([] { setExecutableNameOverride(QStringLiteral("Qorv_Dosarion")); });
    const ScopedPreferences prefs(QHash<QString, QString>{{QStringLiteral("iCapLoteScan"), QStringLiteral("1")}});
    // The full edition's console reads its own settings file.
    writeConsoleTestIni(inFolder(), outFolder());
    setIni("ILOTCADU", QStringLiteral("1"));
    console->LeerParametrosConsola();
    const QString enalapril = codigoNacional(654321);
    addMedication(enalapril.toInt(), QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG 28 COMP"),
                  {{QStringLiteral("SPD"), 1}, {QStringLiteral("Definido"), 1}});
    const int p = addPatient(QStringLiteral("GOMEZ, EVA"), {{QStringLiteral("RefPaciente"), QStringLiteral("P1")}});
    for (const auto& [lote, cantidad, caducidad] :
         {std::tuple{"E2602", 7, QDate(2028, 12, 31)}, std::tuple{"E2701", 28, QDate(2029, 11, 30)}})
        insert(QStringLiteral("Inventario"),
               {{QStringLiteral("idPaciente"), p},
                {QStringLiteral("idMedicamento"), enalapril.toInt()},
                {QStringLiteral("IdMedicamentoReal"), enalapril.toInt()},
                {QStringLiteral("Lote"), QString::fromLatin1(lote)},
                {QStringLiteral("Caducidad"), caducidad},
                {QStringLiteral("CantidadRestante"), cantidad}});
    sim->scanEachPack = true;
    sim->packOf = [](const QString& id) { return envase(id, QStringLiteral("E2602")); };
    sim->reportEachPill = true; // the machine counts every pill it places
    // The most pills the console counted under one pack.
    int counted = 0;
    QObject::connect(console.get(), &LoadFileConsole::usedPillsChanged, [&] {
        const MemTable& u = console->usedPills();
        for (int i = 0; i < u.rowCount(); ++i)
            if (u.value(i, QStringLiteral("Lote")).toString() == QLatin1String("E2602"))
                counted = std::max(counted, u.value(i, QStringLiteral("Cantidad")).toInt());
    });
    QList<int> cells;
    for (int day = 0; day < 7; ++day)
        cells << day * 4 + 1 << day * 4 + 3;
    const QString file = drop(QStringLiteral("lots.Qorv"),
                              r1(QStringLiteral("P1"), QStringLiteral("GOMEZ, EVA"), QStringLiteral("00120050"))
                                  + r2(enalapril, QStringLiteral("ENALAPRIL"), cells));
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(file) && !console->runActive(); }))
        << errors.join('|').toStdString();
    ASSERT_EQ(sim->scanAnswers().size(), 1);
    EXPECT_EQ(sim->scanAnswers().first(), QStringLiteral("1;MEDICAMENTO CORRECTO"));
    EXPECT_EQ(counted, 14);
    QStringList stock;
    QSqlQuery s = runQuery(dm->mainDb(),
                           QStringLiteral("SELECT Lote, CantidadRestante FROM Inventario WHERE idPaciente = :p "
                                          "ORDER BY idInventario"),
                           {{QStringLiteral("p"), p}});
    while (s.next())
        stock << s.value(0).toString() + u':' + QString::number(s.value(1).toDouble());
    EXPECT_EQ(stock.join(u' ').toStdString(), "E2701:21");
    QStringList lineas;
    QSqlQuery l = runQuery(dm->mainDb(),
                           QStringLiteral("SELECT L.LOTE, L.CANTIDAD, L.IDINVENTARIO FROM RecargaLinea L "
                                          "JOIN Recarga R ON R.idRecarga = L.IDRECARGA WHERE R.idPaciente = :p "
                                          "ORDER BY L.LOTE"),
                           {{QStringLiteral("p"), p}});
    while (l.next())
        lineas << l.value(0).toString() + u':' + l.value(1).toString()
                + (l.value(2).toInt() > 0 ? QString() : QStringLiteral(" (sin existencias)"));
    EXPECT_EQ(lineas.join(u' ').toStdString(), "E2602:7 E2701:7");
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
}

// A line "712345-8470007123453": after "-" is the pack the line is checked
// against. The machine scanning every pack and shown exactly that pack
// fills the blister; another pack is held against the line's medicine: one
// of its virtual product (the Spanish barcode table, under either form of
// the code) fills it, one of another medicine is refused and the console
// says which pack, for which line and why.
TEST_F(ConsoleEndToEnd, ALinesSecondCodeIsThePackItsScanIsCheckedAgainst)
{
    for (const auto& [cn, vmp] : {std::pair{"712345", "V-OME20"}, std::pair{"6543214", "V-OME20"}})
        insert(QStringLiteral("ES_Barcode"),
               {{QStringLiteral("cn"), QString::fromLatin1(cn)}, {QStringLiteral("vmp"), QString::fromLatin1(vmp)}});
    sim->scanEachPack = true;
    sim->zeroAfterCancel = true;
    struct Case {
        const char* name;
        QString pack;
        bool filled;
    };
    int n = 0;
    for (const Case& k :
         {Case{"the line's pack", QStringLiteral("8470007123453"), true},
          Case{"the line's pack in its DataMatrix", envase(QStringLiteral("7123453"), QStringLiteral("L5")), true},
          Case{"a pack of its virtual product", envase(codigoNacional(654321), QStringLiteral("L2")), true},
          Case{"another medicine's pack", envase(codigoNacional(765432), QStringLiteral("L1")), false}}) {
        SCOPED_TRACE(k.name);
        sim->packOf = [&k](const QString&) { return k.pack; };
        const qsizetype answered = sim->scanAnswers().size();
        const size_t closed = sim->closedBlisters().size();
        ++n;
        drop(QStringLiteral("second%1.Qorv").arg(n),
             r1(QStringLiteral("P%1").arg(n), QStringLiteral("PACIENTE %1").arg(n), QStringLiteral("1"))
                 + r2(QStringLiteral("712345-8470007123453"), QStringLiteral("OMEPRAZOL"), {1, 2}));
        console->TCargaAutoTimer();
        ASSERT_TRUE(waitUntil([&] { return sim->scanAnswers().size() > answered && !console->runActive(); }))
            << errors.join('|').toStdString();
        const QString answer = sim->scanAnswers().value(answered);
        if (k.filled) {
            EXPECT_EQ(answer, QStringLiteral("1;MEDICAMENTO CORRECTO"));
            EXPECT_EQ(sim->closedBlisters().size(), closed + 1);
            EXPECT_TRUE(console->envaseRechazado().isEmpty()) << console->envaseRechazado().toStdString();
            ASSERT_NO_FATAL_FAILURE(machineBackToWaiting());
        } else {
            EXPECT_EQ(answer, QStringLiteral("0;MEDICAMENTO INCORRECTO"));
            EXPECT_EQ(sim->closedBlisters().size(), closed);
            EXPECT_TRUE(console->envaseRechazado().startsWith(QStringLiteral("ENVASE RECHAZADO: 010847000")))
                << console->envaseRechazado().toStdString();
            EXPECT_TRUE(
                console->envaseRechazado().endsWith(QStringLiteral("- ESPERADO: 7123453 - MEDICAMENTO INCORRECTO")))
                << console->envaseRechazado().toStdString();
        }
    }
}

// A line's second code that is another medicine's pack is no pack of the
// line's medicine: one medicine, one identity, under the six digits or the
// seven. That other medicine's pack is refused as any other pack is; the
// line's own pack fills the blister whatever the second code says.
TEST_F(ConsoleEndToEnd, ASecondCodeOfAnotherMedicineDoesNotLetThatMedicinesPackIn)
{
    sim->scanEachPack = true;
    sim->zeroAfterCancel = true;
    const QString own = QStringLiteral("7123453");
    const QString other = codigoNacional(765432);
    const QString ownEan = QStringLiteral("847000") + own;
    const QString otherEan = QStringLiteral("847000") + other;
    struct Case {
        const char* name;
        QString lineCode, secondCode, pack;
        bool filled;
    };
    int n = 0;
    for (const Case& k : {
             Case{"six digits, own second code, own pack", QStringLiteral("712345"), ownEan, ownEan, true},
             Case{"six digits, own second code, other pack", QStringLiteral("712345"), ownEan, otherEan, false},
             Case{"six digits, other's second code, own pack", QStringLiteral("712345"), otherEan,
                  envase(own, QStringLiteral("L1")), true},
             Case{"six digits, other's second code, its pack", QStringLiteral("712345"), otherEan, otherEan, false},
             Case{"seven digits, own second code, own pack", own, ownEan, envase(own, QStringLiteral("L2")), true},
             Case{"seven digits, own second code, other pack", own, ownEan, envase(other, QStringLiteral("L3")), false},
             Case{"seven digits, other's second code, own pack", own, otherEan, ownEan, true},
             Case{"seven digits, other's second code, its pack", own, otherEan, envase(other, QStringLiteral("L4")),
                  false},
         }) {
        SCOPED_TRACE(k.name);
        sim->packOf = [&k](const QString&) { return k.pack; };
        const qsizetype answered = sim->scanAnswers().size();
        const size_t closed = sim->closedBlisters().size();
        ++n;
        const QString file = drop(
            QStringLiteral("identity%1.Qorv").arg(n),
            r1(QStringLiteral("P%1").arg(n), QStringLiteral("PACIENTE %1").arg(n), QStringLiteral("1"))
                + r2(k.lineCode + QLatin1Char('-') + k.secondCode, QStringLiteral("OMEPRAZOL"), {1, 2}));
        console->TCargaAutoTimer();
        ASSERT_TRUE(waitUntil([&] { return sim->scanAnswers().size() > answered && !console->runActive(); }))
            << errors.join('|').toStdString();
        EXPECT_EQ(sim->patientId(), QStringLiteral("P%1").arg(n));
        const QString answer = sim->scanAnswers().value(answered);
        if (k.filled) {
            EXPECT_EQ(answer, QStringLiteral("1;MEDICAMENTO CORRECTO"));
            EXPECT_EQ(sim->closedBlisters().size(), closed + 1);
            ASSERT_NO_FATAL_FAILURE(machineBackToWaiting());
        } else {
            EXPECT_EQ(answer, QStringLiteral("0;MEDICAMENTO INCORRECTO"));
            EXPECT_EQ(sim->closedBlisters().size(), closed);
            EXPECT_TRUE(
                console->envaseRechazado().endsWith(QStringLiteral("- ESPERADO: 7123453 - MEDICAMENTO INCORRECTO")))
                << console->envaseRechazado().toStdString();
            // The machine cancelled the refused blister, which stops the
            // service; its file goes, and the service goes on.
            ASSERT_NO_FATAL_FAILURE(machineBackToWaiting());
            QFile::remove(file);
            console->ServicioIniciarClick();
        }
        ASSERT_FALSE(QFile::exists(file)) << "the next row would fill this file again";
    }
}

TEST_F(ConsoleEndToEnd, CancellingTheSecondOfThreeLoadsKeepsTheFileWithTheFirstLoaded)
{
    sim->fillStepMs = 60;
    QByteArray text;
    for (int i = 1; i <= 3; ++i) {
        const QString ref = QStringLiteral("P%1").arg(i);
        text += r1(ref, QStringLiteral("PACIENTE %1").arg(i), QStringLiteral("0001000%1").arg(i))
            + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1, 2});
    }
    const QString file = drop(QStringLiteral("three.Qorv"), text);
    answers = {true};
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil(
        [&] { return sim->patientId() == QLatin1String("P2") && console->loadState() == LoadState::Loading; }));
    console->MenuCancelarClick();
    ASSERT_TRUE(waitUntil([&] { return console->serviceState() == ServiceState::Stopped; }));
    EXPECT_FALSE(console->serviceTimerActive());
    EXPECT_EQ(console->loadState(), LoadState::Cancelled);

    const LoadFileContent c = reread(file);
    ASSERT_EQ(c.lines.size(), 3);
    EXPECT_TRUE(c.lines[0].ICarga);
    EXPECT_FALSE(c.lines[1].ICarga);
    EXPECT_EQ(c.lines[1].EstadoCarga, QStringLiteral("2"));
    EXPECT_FALSE(c.lines[2].ICarga);
    EXPECT_EQ(c.lines[2].EstadoCarga, QStringLiteral("0"));
    // The third load was never sent.
    EXPECT_NE(sim->patientId(), QStringLiteral("P3"));
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1);
}

TEST_F(ConsoleEndToEnd, ADeselectedLoadIsPassedOverAndNeverBlocksNewerFiles)
{
    const QString first = drop(
        QStringLiteral("first.Qorv"),
        r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
            + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1})
            + r1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"))
            + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1}, QString(), QStringLiteral("0")));
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] {
        return count(QStringLiteral("Recarga")) == 1 && console->serviceState() == ServiceState::Waiting
            && !console->runActive();
    })) << errors.join('|').toStdString();
    // Kept, with the first load loaded and the second still deselected.
    ASSERT_TRUE(QFile::exists(first));
    LoadFileContent c = reread(first);
    EXPECT_TRUE(c.lines[0].ICarga);
    EXPECT_FALSE(c.lines[1].ICarga);
    EXPECT_FALSE(c.lines[1].Selected);

    // The next tick takes the newer file, not the one passed over.
    ASSERT_NO_FATAL_FAILURE(waitPastFileTime(first));
    const QString second = drop(QStringLiteral("second.Qorv"),
                                r1(QStringLiteral("P3"), QStringLiteral("TRES"), QStringLiteral("3"))
                                    + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {2}));
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(second) && !console->runActive(); }))
        << errors.join('|').toStdString();
    EXPECT_EQ(sim->patientId(), QStringLiteral("P3"));
    EXPECT_EQ(count(QStringLiteral("Recarga")), 2);
    // Nothing else is taken while the first file is unchanged.
    const int starts = sim->receivedNamed(QStringLiteral("START")).size()
        + sim->receivedNamed(QStringLiteral("STARTU")).size();
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !console->runActive(); }));
    machineHeardAll();
    EXPECT_EQ(sim->receivedNamed(QStringLiteral("START")).size() + sim->receivedNamed(QStringLiteral("STARTU")).size(),
              starts);
    EXPECT_TRUE(QFile::exists(first));
}

TEST_F(ConsoleEndToEnd, MalformedLoadFilesAreRefusedKeptAndStopTheServiceAForeignFileIsNotListed)
{
    const QString bad = drop(QStringLiteral("bad.Qorv"),
                             r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                                 + "R2;6543210;ENALAPRIL;DESC;1-0-0;\r\n");
    const QString foreign = drop(QStringLiteral("notes.txt"), "shopping list\r\nmilk\r\n");
    const QString empty = drop(QStringLiteral("noload.Qorv"),
                               r1(QStringLiteral("P9"), QStringLiteral("NADIE"), QStringLiteral("9")));
    console->TCargaAutoTimer();
    EXPECT_EQ(console->serviceState(), ServiceState::Stopped);
    EXPECT_FALSE(console->serviceTimerActive());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral(".Qorv"))) << errors.first().toStdString();
    // Only load files are the console's: the text file is neither listed
    // nor judged.
    EXPECT_EQ(console->files().size(), 2);
    for (const ConsoleFile& f : console->files()) {
        EXPECT_FALSE(f.Icorrect) << f.NomFic.toStdString();
        EXPECT_TRUE(f.NomFic.endsWith(QStringLiteral(".Qorv"))) << f.NomFic.toStdString();
    }
    EXPECT_TRUE(QFile::exists(bad));
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_TRUE(QFile::exists(empty));
    EXPECT_TRUE(sim->charges().empty());
}

// What stops the service over a file that cannot be filled reads in the
// operator's language and names the file by its name, never by where the
// machine keeps it.
TEST_F(ConsoleEndToEnd, AnUnfillableFileIsToldByItsNameInTheOperatorsWords)
{
    struct Case {
        const char* file;
        QByteArray bytes;
        bool enciphered;
        const char* why;
    };
    const QByteArray patient = r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"));
    const Case cases[] = {
        {"counts.Qorv", patient + "R2;6543210;ENALAPRIL;DESC;1-0-0;\r\n", false, "LINEA 2: POSOLOGIA INCORRECTA"},
        {"nodesc.Qorv", patient + "R2;6543210;;;;\r\n", false, "LINEA 2: FALTAN DATOS DEL MEDICAMENTO"},
        {"noref.Qorv", "R1;;UNO;01/07/2025;\r\n" + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1}),
         false, "LINEA 2: FALTAN LA REFERENCIA O EL NOMBRE DEL PACIENTE, O LA FECHA DE CARGA, EN SU REGISTRO R1"},
        {"noload.Qorv", patient, false, "EL FICHERO NO TIENE NINGUNA CARGA"},
        {"plain.Qorv", patient + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1}), true,
         "LA LINEA 1 DEL FICHERO plain.Qorv NO SE PUEDE DESCIFRAR"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        setIni("IENCRIPT", k.enciphered ? QStringLiteral("1") : QStringLiteral("0"));
        console->LeerParametrosConsola();
        const QString path = drop(QString::fromLatin1(k.file), k.bytes);
        errors.clear();
        console->ServicioIniciarClick();
        console->TCargaAutoTimer();
        EXPECT_EQ(console->serviceState(), ServiceState::Stopped);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors.first(),
                  QStringLiteral("FICHERO DE CARGAS INCORRECTO: %1 (%2)")
                      .arg(QString::fromLatin1(k.file), QString::fromUtf8(k.why)));
        EXPECT_FALSE(errors.first().contains(inFolder())) << errors.first().toStdString();
        EXPECT_TRUE(QFile::remove(path));
    }
    setIni("IENCRIPT", QStringLiteral("0"));
}

TEST_F(ConsoleEndToEnd, WithKeptFilesAFullyLoadedFileIsMarkedAndNeverTakenAgain)
{
    setIni("IBORRAR", QStringLiteral("0"));
    console->LeerParametrosConsola();
    const QString file = drop(QStringLiteral("keep.Qorv"),
                              r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                                  + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1}));
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == 1 && !console->runActive(); }));
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_TRUE(readFile(file).startsWith("R0;keep.Qorv;1;"));
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !console->runActive(); }));
    machineHeardAll();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 1);
    EXPECT_EQ(sim->charges().size(), 1u);
    ASSERT_EQ(console->files().size(), 1);
    EXPECT_TRUE(console->files().first().allLoaded);
}

TEST_F(ConsoleEndToEnd, AMachineNotYetConnectedMakesTheServiceWait)
{
    sim->disconnectFromProgram();
    ASSERT_TRUE(waitUntil([&] { return !tcp->HasClients(); }));
    drop(QStringLiteral("w.Qorv"),
         r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1}));
    console->TCargaAutoTimer();
    EXPECT_EQ(console->serviceState(), ServiceState::Waiting);
    EXPECT_TRUE(console->serviceTimerActive());
    EXPECT_TRUE(errors.isEmpty());
    connectMachine();
    console->TCargaAutoTimer();
    EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("Recarga")) == 1; })) << errors.join('|').toStdString();
}

TEST_F(ConsoleEndToEnd, AMachineThatStaysBusyStopsTheServiceAfterTheBound)
{
    setIni("ESPERAMAQUINA", QStringLiteral("1"));
    console->LeerParametrosConsola();
    sim->statusCode = QStringLiteral("2");
    drop(QStringLiteral("busy.Qorv"),
         r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
             + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1}));
    QElapsedTimer t;
    t.start();
    console->TCargaAutoTimer();
    // The machine stays busy for ever here: a console that did not keep to
    // its bound would not be back before a fault's limit.
    EXPECT_LT(t.elapsed(), faultLimitMs());
    EXPECT_EQ(console->serviceState(), ServiceState::Stopped);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("NO ESTA EN ESPERA")));
    EXPECT_TRUE(sim->charges().empty());
}

TEST_F(ConsoleEndToEnd, SimulationFillsWithoutAMachine)
{
    setIni("ISIMU", QStringLiteral("1"));
    console->setMachine(nullptr);
    console->LeerParametrosConsola();
    console->simulationStepMs = 5;
    const QString file = drop(QStringLiteral("sim.Qorv"),
                              r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                                  + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1})
                                  + r2(QStringLiteral("7123456"), QStringLiteral("SINTROM"), {2})
                                  + r1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"))
                                  + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {3}));
    console->TCargaAutoTimer();
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(file) && !console->runActive(); }))
        << errors.join('|').toStdString();
    EXPECT_EQ(count(QStringLiteral("Recarga")), 2);
    EXPECT_TRUE(sim->charges().empty());
    EXPECT_TRUE(sim->receivedNamed(QStringLiteral("INIT")).isEmpty());
}

TEST_F(ConsoleEndToEnd, OrderFilesAreFetchedFromTheFtpServerAndDeletedThereOnceWhole)
{
    FakeFtpServer server({QStringLiteral("orders/pw-ftp")});
    server.putFolder(QStringLiteral("/home/zqeb/in"));
    server.putFolder(QStringLiteral("/home/zqeb/in/archive"));
    const QByteArray one = r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
        + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1});
    const QByteArray two = r1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"))
        + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {2});
    server.putFile(QStringLiteral("/home/zqeb/in/one.Qorv"), one);
    server.putFile(QStringLiteral("/home/zqeb/in/two.Qorv"), two);
    server.putFile(QStringLiteral("/home/zqeb/in/archive/old.Qorv"), one);
    setIni("PAIS", QStringLiteral("3"));
    setIni("INTERFTPSERVER", QStringLiteral("127.0.0.1:%1").arg(server.port()));
    setIni("INTERFTPUSER", QStringLiteral("orders"));
    ASSERT_TRUE(consolekeys::InterFtpPasswd.writeEnciphered(QStringLiteral("pw-ftp")));
    setIni("INTERFTPRFOLDER", QStringLiteral("in"));
    console->LeerParametrosConsola();
    EXPECT_FALSE(console->serviceMode());

    console->BuscarCargasDisponibles();
    EXPECT_EQ(readFile(inFolder() + QStringLiteral("/one.Qorv")), one);
    EXPECT_EQ(readFile(inFolder() + QStringLiteral("/two.Qorv")), two);
    EXPECT_EQ(console->files().size(), 2);
    const auto left = server.files();
    EXPECT_FALSE(left.contains(QStringLiteral("/home/zqeb/in/one.Qorv")));
    EXPECT_FALSE(left.contains(QStringLiteral("/home/zqeb/in/two.Qorv")));
    EXPECT_TRUE(left.contains(QStringLiteral("/home/zqeb/in/archive/old.Qorv"))); // sub-folders are not followed
    for (const QString& c : server.commands())
        EXPECT_FALSE(c.contains(QStringLiteral("pw-ftp")));

    // A transfer cut short leaves nothing in the folder and the order on the server.
    server.putFile(QStringLiteral("/home/zqeb/in/three.Qorv"), two + two + two);
    server.breakTransferAfter(10);
    console->BuscarCargasDisponibles();
    EXPECT_FALSE(QFile::exists(inFolder() + QStringLiteral("/three.Qorv")));
    EXPECT_TRUE(server.files().contains(QStringLiteral("/home/zqeb/in/three.Qorv")));
    const QStringList leftovers = QDir(inFolder()).entryList({QStringLiteral("Qorv_SV*")}, QDir::Files);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(',').toStdString();
    console->BuscarCargasDisponibles();
    EXPECT_EQ(readFile(inFolder() + QStringLiteral("/three.Qorv")), two + two + two);
}

// The name a download is written under in the load folder planted as a
// link: the download never goes through it to the file it points at.
TEST_F(ConsoleEndToEnd, AnOrderFetchedIsNeverWrittenThroughALinkUnderItsDownloadName)
{
    FakeFtpServer server({QStringLiteral("orders/pw-ftp")});
    server.putFolder(QStringLiteral("/home/zqeb/in"));
    const QByteArray one = r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
        + r2(QStringLiteral("6543210"), QStringLiteral("ENALAPRIL"), {1});
    server.putFile(QStringLiteral("/home/zqeb/in/one.Qorv"), one);
    setIni("PAIS", QStringLiteral("3"));
    setIni("INTERFTPSERVER", QStringLiteral("127.0.0.1:%1").arg(server.port()));
    setIni("INTERFTPUSER", QStringLiteral("orders"));
    ASSERT_TRUE(consolekeys::InterFtpPasswd.writeEnciphered(QStringLiteral("pw-ftp")));
    setIni("INTERFTPRFOLDER", QStringLiteral("in"));
    console->LeerParametrosConsola();
    const QString outside = folder.file(QStringLiteral("outside.txt"));
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("another program's file\n");
    }
    ASSERT_TRUE(QFile::link(outside, inFolder() + QStringLiteral("/Qorv_SVone.Qorv.part")));
    console->BuscarCargasDisponibles();
    EXPECT_EQ(readFile(outside), "another program's file\n");
    EXPECT_EQ(readFile(inFolder() + QStringLiteral("/one.Qorv")), one);
}

// A scan reads each file once: the file it shows is listed from what it
// judged, with the reader's tables, whichever of the files it takes.
TEST_F(ConsoleEndToEnd, AScanShowsTheFileItTakesAsTheReaderReadsIt)
{
    const QString a = drop(QStringLiteral("a.Qorv"),
                           r1(QStringLiteral("P1"), QStringLiteral("UNO"), QStringLiteral("1"))
                               + r2(QStringLiteral("6500001"), QStringLiteral("A"), {1}, QStringLiteral("1")));
    const QString b = drop(QStringLiteral("b.Qorv"),
                           r1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"))
                               + r2(QStringLiteral("6500002"), QStringLiteral("B 1/2"), {1, 2})
                               + l1(QStringLiteral("P2"), QStringLiteral("DOS"), QStringLiteral("2"))
                               + l2(QStringLiteral("6500002"), QStringLiteral("B 1/2"), "1"));
    const QString c = drop(QStringLiteral("c.Qorv"),
                           r1(QStringLiteral("P3"), QStringLiteral("TRES"), QStringLiteral("3"))
                               + r2(QStringLiteral("6500003"), QStringLiteral("C"), {3}));
    // The oldest file the service would take.
    console->BuscarCargasDisponibles();
    ASSERT_EQ(console->files().size(), 3);
    EXPECT_EQ(console->currentFilePath(), b);
    EXPECT_TRUE(console->content() == reread(b));
    EXPECT_EQ(console->loads().size(), 1);
    // The next one once it is gone.
    ASSERT_TRUE(QFile::remove(b));
    console->BuscarCargasDisponibles();
    EXPECT_EQ(console->currentFilePath(), c);
    EXPECT_TRUE(console->content() == reread(c));
    // Only a loaded file left: the oldest is shown.
    ASSERT_TRUE(QFile::remove(c));
    console->BuscarCargasDisponibles();
    ASSERT_EQ(console->files().size(), 1);
    EXPECT_TRUE(console->files().first().allLoaded);
    EXPECT_EQ(console->currentFilePath(), a);
    EXPECT_TRUE(console->content() == reread(a));
}

} // namespace
} // namespace qorv::test
