/*
 * Exports a seeded patient to a transfer file, imports that file again and compares the database
 * before and after. The fixture fills the patient's tables with values that are awkward to write
 * as text, and snapshot() turns those rows into comparable strings. The tests then vary one thing
 * at a time: an emptied database, a patient that is still present, damaged lines, another text
 * encoding, or a medication that is incomplete or absent. Most changes to the data or the file
 * happen between the export and the import, so their order matters. The last test checks the
 * escaping of fields without a database.
 */
#include "ExchangeFixture.h"

#include "base/Cp1252.h"
#include "base/TextCipher.h"
#include "interfaces/exchange/PatientTransfer.h"
#include "patients/PatientFolder.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace qorv::test {
namespace {

// Holds one patient with linked rows in the treatment, history, load, inventory and prescription
// tables. Tests that import through the helper share its accepting hook.
class PatientTransferTest : public ExchangeTest {
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        if (HasFatalFailure())
            return;
        addMedication(7000013, QStringLiteral("ENALAPRIL"), QStringLiteral("5 MG"), {{QStringLiteral("Definido"), 1}});
        // Definido is 0 here and 1 for the medication above; this is the one the import has to ask
        // about.
        addMedication(8000027, QStringLiteral("SINTROM"), QStringLiteral("4 MG"), {{QStringLiteral("Definido"), 0}});
        // The values contain ";" and line breaks, which would split a record if they were written
        // unescaped. Notas is stored encrypted for the patient, while the treatment's Notas below
        // is plain text.
        patient = addPatient(QStringLiteral("GARCIA; ANA"),
                             {{QStringLiteral("refPaciente"), QStringLiteral("R1")},
                              {QStringLiteral("DNI"), QStringLiteral("12345678Z")},
                              {QStringLiteral("FechaNacimiento"), QDate(1950, 2, 1)},
                              {QStringLiteral("Varon"), 0},
                              {QStringLiteral("Notas"), CifrarTextoBase64(QStringLiteral("linea uno\r\nlinea; dos"))},
                              {QStringLiteral("HORASDOSIS"), QStringLiteral("08:00;14:00")},
                              {QStringLiteral("JCumpliBlister"), 0.75}});
        // The new row's id is kept because the history row below refers to it through Id.
        const int spd = int(insert(QStringLiteral("SPD"),
                                   {{QStringLiteral("idPaciente"), patient},
                                    {QStringLiteral("idMedicamento"), 7000013},
                                    {QStringLiteral("Inicio"), QDate(2024, 1, 2)},
                                    {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")},
                                    {QStringLiteral("Notas"), QStringLiteral("ver; medico")},
                                    {QStringLiteral("Cantidad"), 1.5},
                                    {QStringLiteral("IactTrat"), 1}}));
        insert(QStringLiteral("SPDHIST"),
               {{QStringLiteral("Idversion"), 1},
                {QStringLiteral("Id"), spd},
                {QStringLiteral("Idpaciente"), patient},
                {QStringLiteral("Idmedicamento"), 7000013},
                {QStringLiteral("FechaActualizacion"), QDateTime(QDate(2024, 1, 2), QTime(10, 30, 5))},
                {QStringLiteral("Dosis"), QStringLiteral("1-0-0-0:D:D:1")}});
        const int load = addLoad(
            patient, {{QStringLiteral("refRecarga"), 3}, {QStringLiteral("Adherencia"), QStringLiteral("1;0;1")}});
        insert(QStringLiteral("RecargaLinea"),
               {{QStringLiteral("IDRECARGA"), load},
                {QStringLiteral("IDMEDICAMENTO"), 7000013},
                {QStringLiteral("DOSIS"), QStringLiteral("1;0;0;0;")},
                {QStringLiteral("SPD"), true}});
        insert(QStringLiteral("Inventario"),
               {{QStringLiteral("idPaciente"), patient},
                {QStringLiteral("idMedicamento"), 7000013},
                {QStringLiteral("Lote"), QStringLiteral("L1")},
                {QStringLiteral("CantidadRestante"), 10.5},
                {QStringLiteral("Caducidad"), QDate(2500, 12, 31)}});
        insert(QStringLiteral("Receta"),
               {{QStringLiteral("idPaciente"), patient},
                {QStringLiteral("idMedicamento"), 7000013},
                {QStringLiteral("PVP"), 3.25}});
    }
    // The patient's rows of each table, without the keys that the import gives anew.
    QStringList snapshot(int id)
    {
        QStringList out;
        const struct {
            const char* sql;
            QStringList skip;
        } tables[] = {
            {"SELECT * FROM Paciente WHERE idPaciente = :p", {QStringLiteral("idPaciente"), QStringLiteral("Foto")}},
            {"SELECT * FROM SPD WHERE idPaciente = :p", {QStringLiteral("id"), QStringLiteral("idPaciente")}},
            {"SELECT h.* FROM SPDHIST h WHERE Idpaciente = :p", {QStringLiteral("Id"), QStringLiteral("Idpaciente")}},
            {"SELECT * FROM Recarga WHERE idPaciente = :p",
             {QStringLiteral("idRecarga"), QStringLiteral("idPaciente")}},
            {"SELECT l.* FROM RecargaLinea l JOIN Recarga r ON r.idRecarga = l.IDRECARGA WHERE r.idPaciente = :p",
             {QStringLiteral("idRecargaLinea"), QStringLiteral("IDRECARGA")}},
            {"SELECT * FROM Inventario WHERE idPaciente = :p",
             {QStringLiteral("idInventario"), QStringLiteral("idPaciente")}},
            {"SELECT * FROM Receta WHERE idPaciente = :p", {QStringLiteral("idReceta"), QStringLiteral("idPaciente")}},
        };
        // The queries have no ORDER BY, so a table with several rows for the patient would make
        // the comparison depend on the order the database returns them in.
        for (const auto& t : tables)
            for (QVariantMap row : rows(QString::fromLatin1(t.sql), {{QStringLiteral("p"), id}})) {
                // These columns are dropped because the row keys differ after an import and would
                // make equal data look different. Foto is left out of the comparison as well.
                for (const QString& k : t.skip)
                    row.remove(k);
                // Only the first query contains "Paciente WHERE", so only the patient's notes are
                // decrypted. Comparing the plain text means the check does not need the cipher
                // text to be the same after the import.
                if (row.contains(QStringLiteral("Notas"))
                    && QString::fromLatin1(t.sql).contains(QLatin1String("Paciente WHERE")))
                    row[QStringLiteral("Notas")] = DescifrarTextoBase64(row.value(QStringLiteral("Notas")).toString());
                QStringList cells;
                // QVariantMap iterates in key order, so the cells of two rows with the same
                // columns line up whatever order the query gave them.
                for (auto it = row.cbegin(); it != row.cend(); ++it)
                    cells << it.key() + u'=' + it.value().toString();
                out << cells.join(u'|');
            }
        return out;
    }
    // Imports with loads and prescriptions switched on, whatever the caller set for them, and with
    // a hook that accepts each medication it is asked about.
    TransferImport import(const QString& file, TransferOptions o = {})
    {
        o.cargas = o.recetas = true;
        TransferHooks hooks;
        hooks.completeMedication = [this](int id) {
            asked << id;
            return true;
        };
        return ImportarFicheroPaciente(*dm, file, o, hooks);
    }
    int patient = 0;
    // Ids passed to the completeMedication hook, in call order.
    QList<int> asked;
};

TEST_F(PatientTransferTest, AnExportImportedIntoAnEmptiedDatabaseGivesTheSameRows)
{
    // The folder and file must exist before the export, which is expected to copy them next to the
    // data file.
    QDir().mkpath(RutaFicherosPaciente(*dm, patient) + QStringLiteral("/docs"));
    QFile doc(RutaFicherosPaciente(*dm, patient) + QStringLiteral("/docs/informe.txt"));
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.write("x");
    doc.close();
    // Taken before the rows are deleted; it is the reference for the comparison at the end.
    const QStringList before = snapshot(patient);
    const PatientExport e = ExportarPaciente(*dm, patient);
    ASSERT_TRUE(e.ok) << e.error.toStdString();
    EXPECT_TRUE(e.copyError.isEmpty());
    // The name's ";" stays escaped in the folder and file names.
    EXPECT_TRUE(e.file.endsWith(QStringLiteral("EXPORT_DATA/GARCIA@! ANA/GARCIA@! ANA_DB.txt")))
        << e.file.toStdString();
    EXPECT_TRUE(QFile::exists(e.folder + QStringLiteral("/docs/informe.txt")));
    QFile f(e.file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // FF FE is the UTF-16 little-endian byte-order mark. The text is decoded from the third byte
    // on.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    QStringDecoder utf16(QStringDecoder::Utf16LE);
    const QString text = utf16(bytes.mid(2));
    // The notes appear decrypted and on a single line: the carriage return becomes "@&", the line
    // feed "@#" and the semicolon "@!".
    EXPECT_TRUE(text.contains(QStringLiteral(";linea uno@&@#linea@! dos;"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(";1@!0@!1;")));
    // Dates are written day first, so 1 February 1950 gives 01/02/1950, and the 0 in Varon is
    // written as False.
    EXPECT_TRUE(text.contains(QStringLiteral(";01/02/1950;False;")));

    // Detail rows go before the rows they refer to, with Paciente last. Medicamento is left alone,
    // so the medication codes in the file can still be found.
    for (const char* sql : {"DELETE FROM RecargaLinea", "DELETE FROM Recarga", "DELETE FROM SPDHIST", "DELETE FROM SPD",
                            "DELETE FROM Inventario", "DELETE FROM Receta", "DELETE FROM Paciente"})
        runQuery(dm->mainDb(), QString::fromLatin1(sql));
    const TransferImport r = import(e.file);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // The identity number and reference are part of the comparison, so with the old patient gone
    // they must come back without a prefix.
    EXPECT_EQ(snapshot(r.idPaciente), before);
}

TEST_F(PatientTransferTest, ChosenPartsAndRepeatedImports)
{
    const PatientExport e = ExportarPaciente(*dm, patient);
    ASSERT_TRUE(e.ok);
    // With pacientes off, the import reports no error and adds no patient.
    TransferOptions none;
    none.pacientes = false;
    const int patients = count(QStringLiteral("Paciente"));
    EXPECT_TRUE(ImportarFicheroPaciente(*dm, e.file, none).error.isEmpty());
    EXPECT_EQ(count(QStringLiteral("Paciente")), patients);

    // The default options leave the loads out, which is why the import() helper has to switch them
    // on.
    TransferOptions noLoads;
    const int loads = count(QStringLiteral("Recarga"));
    // The exported patient is still in the database, so R1 is taken and the copy gets IMPR1.
    const TransferImport first = ImportarFicheroPaciente(*dm, e.file, noLoads);
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_EQ(count(QStringLiteral("Recarga")), loads);
    EXPECT_EQ(value(QStringLiteral("SELECT refPaciente FROM Paciente WHERE idPaciente = :p"),
                    {{QStringLiteral("p"), first.idPaciente}})
                  .toString(),
              QStringLiteral("IMPR1"));
    // A ";" of a treatment note comes back as ";".
    EXPECT_EQ(
        value(QStringLiteral("SELECT Notas FROM SPD WHERE idPaciente = :p"), {{QStringLiteral("p"), first.idPaciente}})
            .toString(),
        QStringLiteral("ver; medico"));
    // Importing the same file again meets both the original and the first copy. The prefix alone
    // no longer makes the identity number unique, so a counter follows it: IMP12345678Z-1.
    const TransferImport second = ImportarFicheroPaciente(*dm, e.file, noLoads);
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(value(QStringLiteral("SELECT DNI FROM Paciente WHERE idPaciente = :p"),
                    {{QStringLiteral("p"), second.idPaciente}})
                  .toString(),
              QStringLiteral("IMP12345678Z-1"));
}

TEST_F(PatientTransferTest, AFailureStoresNothingAndNamesTheLine)
{
    const PatientExport e = ExportarPaciente(*dm, patient);
    ASSERT_TRUE(e.ok);
    QFile f(e.file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringDecoder utf16(QStringDecoder::Utf16LE);
    const QString text = utf16(f.readAll().mid(2));
    f.close();
    // Skipping empty parts drops the piece after the final line break, so the last element is a
    // real record.
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Rebuilds a file in the exported form, UTF-16 with its mark and CRLF line ends, so that the
    // changed field is the only reason for a refusal. Each call overwrites the same file.
    const auto write = [&](const QStringList& l) {
        QStringEncoder enc(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        folder.write(QStringLiteral("t_DB.txt"), enc(l.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        return folder.file(QStringLiteral("t_DB.txt"));
    };
    const int patients = count(QStringLiteral("Paciente"));
    const int spd = count(QStringLiteral("SPD"));

    // The last line, a prescription, with a price that does not read.
    QStringList bad = lines;
    // Damaging the last record means that all the earlier ones are valid when the import fails, so
    // the counts below show that none of them stays stored.
    QString last = bad.takeLast();
    ASSERT_TRUE(last.startsWith(QStringLiteral("X7;")));
    QStringList fields = last.split(u';');
    // Index 4 is the fifth field, counting the X7 code; the error is expected to name it as PVP.
    fields[4] = QStringLiteral("tres");
    bad << fields.join(u';');
    const QString path = write(bad);
    // The bytes are kept to check that a failed import leaves the transfer file as it was.
    const QByteArray kept = folder.read(QStringLiteral("t_DB.txt"));
    TransferImport r = import(path);
    EXPECT_FALSE(r.ok);
    // The bad record was put back at the end, so the size of the list is also its line number,
    // counted from 1.
    EXPECT_TRUE(r.error.contains(QStringLiteral("linea %1").arg(bad.size()))) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains(QStringLiteral("PVP")));
    EXPECT_EQ(count(QStringLiteral("Paciente")), patients);
    EXPECT_EQ(count(QStringLiteral("SPD")), spd);
    EXPECT_EQ(folder.read(QStringLiteral("t_DB.txt")), kept);

    // A medication code that is not a number is named and refused.
    QStringList garbled = lines;
    // One digit 0 of the code becomes the letter O. The message must show the code as it stands in
    // the file.
    for (QString& l : garbled)
        if (l.startsWith(QStringLiteral("X2;")))
            l.replace(QStringLiteral("X2;7000013;"), QStringLiteral("X2;70O0013;"));
    r = import(write(garbled));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QStringLiteral("70O0013")));
    EXPECT_EQ(count(QStringLiteral("Paciente")), patients);

    // A file without a patient record.
    r = import(write(lines.filter(QStringLiteral("X2;"))));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QStringLiteral("X1")));
}

// A transfer file opened and saved again by an editor: as UTF-8 without a
// byte-order mark, or as the Windows code page. Either reads as written.
TEST_F(PatientTransferTest, AFileSavedAsUtf8WithoutAMarkOrAsTheCodePageReadsAsWritten)
{
    // The accented letter makes the encodings differ: Í takes two bytes in UTF-8 (C3 8D) and one
    // in Windows-1252 (CD). With plain ASCII both files would hold the same bytes and prove
    // nothing.
    const QString name = QStringLiteral("LUIS MARTÍN RUÍZ");
    runQuery(dm->mainDb(), QStringLiteral("UPDATE Paciente SET Nombre = :n WHERE idPaciente = :p"),
             {{QStringLiteral("n"), name}, {QStringLiteral("p"), patient}});
    const PatientExport e = ExportarPaciente(*dm, patient);
    ASSERT_TRUE(e.ok) << e.error.toStdString();
    QFile f(e.file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringDecoder utf16(QStringDecoder::Utf16LE);
    const QString text = utf16(f.readAll().mid(2));
    f.close();
    // Confirms that the accented name reached the export before it is encoded again; otherwise a
    // failure below could be blamed on the import.
    ASSERT_TRUE(text.contains(name));
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {{"UTF-8 without a mark", text.toUtf8()}, {"Windows-1252", toCp1252(text)}};
    // The second pass runs with the first copy already stored. That does not disturb the check,
    // since it looks the name up by the id of the new patient.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        folder.write(QStringLiteral("t_DB.txt"), c.bytes);
        const TransferImport r = import(folder.file(QStringLiteral("t_DB.txt")));
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(dm->fgleerdato(QStringLiteral("SELECT Nombre FROM Paciente WHERE idPaciente = :p"),
                                 {{QStringLiteral("p"), r.idPaciente}})
                      .toString(),
                  name);
    }
}

TEST_F(PatientTransferTest, IncompleteMedicationsAreAskedBeforeTheImport)
{
    // Has to run before the export so that the file names the incomplete medication. Only the
    // treatment moves; the history row keeps 7000013.
    runQuery(dm->mainDb(), QStringLiteral("UPDATE SPD SET idMedicamento = 8000027"));
    const PatientExport e = ExportarPaciente(*dm, patient);
    ASSERT_TRUE(e.ok);
    TransferOptions o;
    TransferHooks hooks;
    // Refuses, unlike the hook of the import() helper, but records the id in the same list.
    hooks.completeMedication = [this](int id) {
        asked << id;
        return false;
    };
    const int spd = count(QStringLiteral("SPD"));
    const TransferImport r = ImportarFicheroPaciente(*dm, e.file, o, hooks);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // The complete medication 7000013 is not asked about, and declining one does not make the
    // import fail.
    EXPECT_EQ(asked, QList<int>{8000027});
    // Declined: its line is left out.
    EXPECT_EQ(count(QStringLiteral("SPD")), spd);
}

TEST_F(PatientTransferTest, LinesOfAMedicationTheCatalogueLacksAreStoredAndNamed)
{
    // Another pharmacy's catalogue: its treatment and history lines name a
    // medication this one does not hold; the transfer still brings them.
    const PatientExport e = ExportarPaciente(*dm, patient);
    ASSERT_TRUE(e.ok);
    // Deleted after the export, so the file still names the medication. The counts below are taken
    // after this step and measure only what the import adds.
    runQuery(dm->mainDb(), QStringLiteral("DELETE FROM Medicamento WHERE idMedicamento = 7000013"));
    const int spd = count(QStringLiteral("SPD"));
    const int hist = count(QStringLiteral("SPDHIST"));
    const TransferImport r = import(e.file);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // The code appears once in the list although both the treatment and the history line name it.
    EXPECT_EQ(r.missingMedications, QList<int>{7000013});
    EXPECT_EQ(count(QStringLiteral("SPD")), spd + 1);
    EXPECT_EQ(count(QStringLiteral("SPDHIST")), hist + 1);
    EXPECT_EQ(dm->rows(QStringLiteral("SELECT idMedicamento FROM SPD WHERE idPaciente = :p"),
                       {{QStringLiteral("p"), r.idPaciente}})
                  .size(),
              1u);
}

// Covers each character that has an escape: ";" becomes "@!", a line feed "@#" and a carriage
// return "@&". Reading back takes two calls, line breaks first and then the separator.
TEST(TransferEscapes, RoundTrip)
{
    const QString text = QStringLiteral("a;b\nc\rd");
    EXPECT_EQ(EscaparCampoExport(text), QStringLiteral("a@!b@#c@&d"));
    EXPECT_EQ(DesescaparSeparador(DesescaparSaltos(EscaparCampoExport(text))), text);
}

} // namespace
} // namespace qorv::test
