/*
 * Carries one patient between installations: the export turns the patient's rows into
 * semicolon-separated lines plus a copied folder, and the import turns such lines into new rows.
 * Both directions walk the same record table, so a column's place in its list is its value's place
 * in the line. Going out, each value is put into text and then escaped; coming in, the line is cut
 * first and each field is read by its column's type. The import settles the medications before it
 * opens its transaction, then stores lines in file order, since history and load lines belong to
 * the last parent line stored.
 */
#include "interfaces/exchange/PatientTransfer.h"

#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/TextCipher.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "patients/PatientFolder.h"
#include "patients/PatientStore.h"
#include "rules/ExchangeFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStringEncoder>

namespace qorv {

namespace {

// The column order is the format itself: fields carry no names in the file, so a column added,
// dropped or moved in the middle of a list makes files already written read wrongly from that
// field on.
struct TransferRecord {
    const char* type;
    const char* table;
    const char* columns; // in the record's order, blank-separated
};

// Field 27 of X1 (the photo) travels empty and is never read back.
const TransferRecord kTransferRecords[] = {
    {"X1", "Paciente",
     "refPaciente DNI FechaNacimiento Varon FechaAlta FechaBaja Nombre Direccion Telefono Email MedicoNombre "
     "MedicoDireccion MedicoTelefono MedicoEmail ContactoNombre ContactoDireccion ContactoTelefono ContactoEmail "
     "Enfermedades Alergias Problemas Notas idTratamiento AsistenciaDomiciliaria NumeroUltimaCargaRealizada "
     "FechaUltimaCargaRealizada Foto Iactivo CodCategoria IFotoBlis IConInven NSS TISS LEntrega DEntrega ICOFM "
     "JCumpliBlister NumMediIni PRMIni IntervencionIni FEvaluacion IMULTIDOS IJUNTAR HORASDOSIS TTomasVal "
     "NotasCumplimiento FIntefaceTer OTRO1 DeviceToma DeviceSerial Talarma CodRelPaci NombreET PrimeraToma"},
    {"X2", "SPD",
     "idMedicamento Lote Caducidad Cantidad Inicio Fin Dosis DosisS1 DosisS2 DosisS3 DosisS4 Medico Notas "
     "DosisEtiqueta SPDP IACTTRAT IAviso LAviso IavisoMP IavisoBli Toma5"},
    {"X3", "SPDHIST",
     "IdVersion FechaActualizacion IdMedicamento Inicio Fin Dosis DosisEtiqueta Username iUCarga Medico Notas "
     "Fecultcarga SPDP IACTTRAT DosisS4 DosisS2"},
    {"X4", "Recarga",
     "refRecarga FechaRealizado FechaInicio FechaFin FechaCaducidad FechaRetornado Estado idTipoBlister "
     "idTratamiento Notas idUsuario Humedad Temperatura TomasRetornadas ComprimidosRetornados IdValidador "
     "FechaValidado FechaRecogida LEntrega Coment ComentP MotivoDev PRMDev Adherencia UsoAlveolo IDinaBlister "
     "LTipoBlister InterDEV Adherencia_D FechaRetornado_D Bano BNcorreAno BFRefRecarga ImChange Medico_nom "
     "Medico_telef BNcorreAnoFarma IavisoMP IavisoBli PrimeraToma BlisterLote Toma"},
    {"X5", "RecargaLinea",
     "idMedicamento Cantidad Dosis Lote Caducidad SPD Medicamento Descripcion Posologia FCADUCIDAD IdMedicamentoR "
     "IdInventario HorasToma ImChange Nserie IAviso Laviso IavisoMP IAvisoBli toma5 Ttrata_fin"},
    {"X6", "Inventario",
     "idMedicamento Lote Caducidad CantidadRestante IdMedicamentoReal FechaAsignacion TipoAsignacion Nserie"},
    {"X7", "Receta", "idMedicamento FechaReceta MedicoReceta PVP IBorrado MotBorrado"},
    {"X8", "InterfaceDet",
     "IDIntTrans IDInterface RefPaciente DNI Nombre Categoria IdMedicamentoTra descMediTra IDMedicamentoInt "
     "DescMediint iTrata itransfer lote Fcaducidad Ifintra FVenta Iaccion Unidades Nserie"},
    {"X9", "INTCARGAFIC", "IDCarga DNI IDMedicamento Cantidad Lote FCaducidad Fventa iTrata Nserie"},
};

// Callers pass literal types that are in the table, so the last return only gives the function a
// value; a type missing from the table would be handled with X1's columns.
const TransferRecord& transferRecord(const char* type)
{
    for (const TransferRecord& r : kTransferRecords)
        if (qstrcmp(r.type, type) == 0)
            return r;
    return kTransferRecords[0];
}

QStringList transferColumns(const TransferRecord& r)
{
    // Skipping empty parts keeps a doubled blank, easy to make where the literals are joined, from
    // counting as a column and shifting the fields after it.
    return QString::fromLatin1(r.columns).split(u' ', Qt::SkipEmptyParts);
}

// Picks the columns that are deciphered on export and enciphered again on import. "Notas" is also
// a column of X2, X3 and X4, where it travels as stored, so callers test for X1 first.
bool transferProtected(const QString& column)
{
    static const QStringList cols{QStringLiteral("Enfermedades"), QStringLiteral("Alergias"),
                                  QStringLiteral("Problemas"), QStringLiteral("Notas")};
    return cols.contains(column, Qt::CaseInsensitive);
}

const QLocale& transferLocale()
{
    // Built once on first use and independent of the machine's own locale, so 1234.5 is written
    // "1234,5" everywhere and read back with the same rules.
    static const QLocale l = [] {
        QLocale s(QLocale::Spanish, QLocale::Spain);
        s.setNumberOptions(QLocale::OmitGroupSeparator);
        return s;
    }();
    return l;
}

// A column the built-in schema does not know gives 0. The export then writes it as plain text,
// while the import leaves it out of the row.
int transferType(const QString& table, const QString& column)
{
    const SchemaColumn* c = Schema::builtIn(DatabaseKind::Main).column(table, column);
    return c ? c->type : 0;
}

// One value in the fixed form.
QString transferText(int type, const QVariant& v)
{
    // Null becomes an empty field, and transferValue turns an empty field back into null, so an
    // empty text also arrives as null.
    if (v.isNull() || !v.isValid())
        return QString();
    switch (type) {
    case schematype::DateTime: {
        const QDateTime dt = dbToDateTime(v);
        if (!dt.isValid())
            return QString();
        // The time is written only when there is one: 5 March 2024 at midnight gives "05/03/2024",
        // at half past two in the afternoon "05/03/2024 14:30:00".
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd/MM/yyyy"))
                                        : dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    case schematype::YesNo:
        // Any non-zero number counts as set, so both 1 and -1 give "True"; the text comparison
        // catches a flag held as the word, which toInt reads as 0.
        return v.toInt() != 0 || v.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            ? QStringLiteral("True")
            : QStringLiteral("False");
    case schematype::Single:
    case schematype::Double:
    case schematype::Currency:
        // The shortest form writes just the digits needed to read back the same double, so 0.1
        // travels as "0,1" without a tail of rounding digits.
        return transferLocale().toString(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    // Binary contents have no text form here. The field stays in the line, empty, so that the
    // columns after it keep their places.
    case schematype::Binary:
    case schematype::OleObject:
        return QString();
    default:
        return v.toString();
    }
}

// A field read back; `ok` false when it does not read as its column's type.
QVariant transferValue(int type, const QString& text, bool* ok)
{
    *ok = true;
    // Empty is valid for any type and means null; the checks below apply only to fields that hold
    // something.
    if (text.isEmpty())
        return QVariant();
    switch (type) {
    case schematype::DateTime: {
        // The long form is tried first and the date alone second, at midnight, which mirrors the
        // two forms transferText writes. A text matching neither leaves an invalid date and sets
        // ok to false.
        QDateTime dt = QDateTime::fromString(text, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        if (!dt.isValid())
            dt = QDateTime(QDate::fromString(text, QStringLiteral("dd/MM/yyyy")), QTime(0, 0));
        *ok = dt.isValid();
        return dt;
    }
    case schematype::YesNo: {
        const QString t = text.trimmed().toLower();
        // Accepts more than the export writes: the words in any case, and 1, -1 or 0. The result
        // is a plain 1 or 0 whichever form came in.
        if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("-1"))
            return 1;
        if (t == QLatin1String("false") || t == QLatin1String("0"))
            return 0;
        *ok = false;
        return QVariant();
    }
    case schematype::Byte:
    case schematype::Integer:
    case schematype::Long:
    case schematype::Counter: {
        // The conversion sets ok itself, so "12,5" or "abc" in a whole-number column is reported
        // by the caller and not stored as 0.
        const qlonglong n = text.trimmed().toLongLong(ok);
        return n;
    }
    case schematype::Single:
    case schematype::Double:
    case schematype::Currency: {
        // Reads with the locale used for writing: "2,5" gives 2.5 on a machine set to any
        // language.
        const double d = transferLocale().toDouble(text.trimmed(), ok);
        return d;
    }
    default:
        return text;
    }
}

// A name that stays one plain entry of EXPORT_DATA.
QString transferFolderName(const QString& escaped)
{
    // Separators, colons and control characters become underscores, so "Ana/Luis" gives the single
    // folder "Ana_Luis" and not a folder inside another.
    QString n = escaped;
    for (QChar& c : n)
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 32)
            c = u'_';
    // A blank name or a dot name would point at EXPORT_DATA itself or at its parent, so it is
    // replaced by "_".
    if (n.trimmed().isEmpty() || n == QLatin1String(".") || n == QLatin1String(".."))
        n = QStringLiteral("_");
    return n;
}

// Builds one record: the type, then each listed column converted by its schema type and escaped,
// with ";" after each field except the last of X5. Escaping comes last because deciphered text may
// itself hold separators or line breaks.
QString transferLine(const char* type, const QString& table, const QVariantMap& row)
{
    const TransferRecord& r = transferRecord(type);
    QString line = QString::fromLatin1(type) + u';';
    const QStringList cols = transferColumns(r);
    for (int i = 0; i < cols.size(); ++i) {
        QString text = transferText(transferType(table, cols.at(i)), rowValue(row, cols.at(i)));
        // The patient's protected texts leave in clear, and the import enciphers them again before
        // storing them. Empty ones are not passed to the cipher.
        if (qstrcmp(type, "X1") == 0 && transferProtected(cols.at(i)) && !text.isEmpty())
            text = DescifrarTextoBase64(text);
        line += EscaparCampoExport(text);
        // The load line record ends with its last field.
        if (!(qstrcmp(type, "X5") == 0 && i == cols.size() - 1))
            line += u';';
    }
    return line;
}

// Copies what it can and goes on after a failure: the result is false if anything failed, and the
// relative paths of files that could not be copied are added to `error`, separated by blanks.
bool copyTree(const QString& from, const QString& to, QString* error)
{
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    const QDir base(from);
    bool ok = true;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = QDir(to).filePath(base.relativeFilePath(path));
        // Links are passed over, so the copy holds only real files and folders found under the
        // source.
        if (it.fileInfo().isSymLink())
            continue;
        if (it.fileInfo().isDir()) {
            // The call stands before "&& ok" on purpose: the other way round, one earlier failure
            // would stop the remaining folders from being created.
            ok = QDir().mkpath(target) && ok;
            continue;
        }
        // QFile::copy refuses to overwrite, so a copy left by an earlier export has to go first.
        QFile::remove(target);
        if (!QFile::copy(path, target)) {
            ok = false;
            if (error)
                *error += base.relativeFilePath(path) + u' ';
        }
    }
    return ok;
}

// Thrown for a field or line the import cannot accept. The text is kept as UTF-8, which the
// import's handler reads back with fromUtf8 before adding the line number.
class TransferLineError : public std::runtime_error {
public:
    explicit TransferLineError(const QString& t)
        : std::runtime_error(t.toStdString())
    {
    }
};

} // namespace

// Frees a value of the three characters that shape the file, so "a;b" becomes "a@!b" and stays one
// field. The reading side undoes it in two steps, line breaks before the cut and the separator
// after it.
QString EscaparCampoExport(const QString& text)
{
    QString t = text;
    t.replace(u';', QStringLiteral("@!"));
    t.replace(u'\n', QStringLiteral("@#"));
    t.replace(u'\r', QStringLiteral("@&"));
    return t;
}

// May run on a whole line, because the characters it brings back do not take part in cutting the
// line into fields.
QString DesescaparSaltos(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("@#"), QStringLiteral("\n"));
    t.replace(QStringLiteral("@&"), QStringLiteral("\r"));
    return t;
}

// For single fields only: run on a whole line before the split, it would turn the escaped
// semicolons into field borders.
QString DesescaparSeparador(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("@!"), QStringLiteral(";"));
    return t;
}

// Collects all lines in memory before touching the disk, so a failed query leaves no folder or
// half-written file. Failures come back in `error` and are logged; exceptions from the reads are
// caught and reported the same way.
PatientExport ExportarPaciente(TDM& dm, int idPaciente)
{
    PatientExport out;
    try {
        const QVariantMap p{{QStringLiteral("p"), idPaciente}};
        const auto patients = dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("Paciente"))
                                          + QStringLiteral(" FROM Paciente WHERE idPaciente = :p"),
                                      p);
        if (patients.empty()) {
            out.error = QStringLiteral("No existe el paciente %1").arg(idPaciente);
            return out;
        }
        const QVariantMap& patient = patients.front();
        // The escaped name serves both as a field of the X0 line and as the base of the folder and
        // file names.
        const QString name = EscaparCampoExport(rowValue(patient, QStringLiteral("Nombre")).toString());
        QStringList lines;
        lines << QStringLiteral("X0;") + name + u';'
                + QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) + u';';
        lines << transferLine("X1", QStringLiteral("Paciente"), patient);
        for (const QVariantMap& spd :
             dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("SPD"))
                         + QStringLiteral(" FROM SPD WHERE idPaciente = :p ORDER BY id"),
                     p)) {
            // Each treatment is followed at once by its history lines. They carry no link of their
            // own, and the import ties them to the X2 line before them; loads and their X5 lines
            // work the same way.
            lines << transferLine("X2", QStringLiteral("SPD"), spd);
            for (const QVariantMap& h :
                 dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("SPDHIST"))
                             + QStringLiteral(" FROM SPDHIST WHERE Id = :id ORDER BY rowid"),
                         {{QStringLiteral("id"), rowValue(spd, QStringLiteral("id"))}}))
                lines << transferLine("X3", QStringLiteral("SPDHIST"), h);
        }
        for (const QVariantMap& load :
             dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("Recarga"))
                         + QStringLiteral(" FROM Recarga WHERE idPaciente = :p ORDER BY idRecarga"),
                     p)) {
            lines << transferLine("X4", QStringLiteral("Recarga"), load);
            for (const QVariantMap& l :
                 dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("RecargaLinea"))
                             + QStringLiteral(" FROM RecargaLinea WHERE IDRECARGA = :id ORDER BY idRecargaLinea"),
                         {{QStringLiteral("id"), rowValue(load, QStringLiteral("idRecarga"))}}))
                lines << transferLine("X5", QStringLiteral("RecargaLinea"), l);
        }
        // These tables hang directly from the patient, so a plain list is enough and their order
        // among themselves does not matter to the import.
        const struct {
            const char* type;
            const char* table;
            const char* from; // the table and what follows it
        } rest[] = {
            {"X6", "Inventario", "Inventario WHERE idPaciente = :p ORDER BY idInventario"},
            {"X7", "Receta", "Receta WHERE idPaciente = :p ORDER BY idReceta"},
            {"X8", "InterfaceDet", "InterfaceDet WHERE Idpaciente = :p ORDER BY IDINTTRANS"},
            {"X9", "INTCARGAFIC", "IntCargaFic WHERE IDPaciente = :p ORDER BY IDCarga"},
        };
        for (const auto& r : rest)
            for (const QVariantMap& row :
                 dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QString::fromLatin1(r.table))
                             + QStringLiteral(" FROM ") + QString::fromLatin1(r.from),
                         p))
                lines << transferLine(r.type, QString::fromLatin1(r.table), row);

        const QString plain = transferFolderName(name);
        out.folder = QDir(programFolder()).filePath(QStringLiteral("EXPORT_DATA/") + plain);
        if (!QDir().mkpath(out.folder)) {
            out.error = QStringLiteral("No se puede crear la carpeta ") + out.folder;
            return out;
        }
        out.file = QDir(out.folder).filePath(plain + QStringLiteral("_DB.txt"));
        // The byte order mark at the start lets a reader recognise the encoding of the file.
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        QByteArray bytes = utf16(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        // QSaveFile replaces the target only on commit, so a failed or short write leaves an
        // earlier export of the same name as it was.
        QSaveFile f(out.file);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
            out.error = QStringLiteral("No se puede escribir ") + out.file + QStringLiteral(": ") + f.errorString();
            return out;
        }
        const QString files = RutaFicherosPaciente(dm, idPaciente);
        if (QFileInfo(files).isDir()) {
            QString failed;
            if (!copyTree(files, out.folder, &failed))
                out.copyError = QStringLiteral("No se pudieron copiar los ficheros del paciente: ") + failed.trimmed();
        }
        // Set even when some of the patient's files could not be copied: the record file is
        // complete by then, and copyError reports the rest on its own.
        out.ok = true;
    } catch (const std::exception& e) {
        out.error = QString::fromUtf8(e.what());
    }
    if (!out.error.isEmpty())
        LogWrite(QStringLiteral(": EXPORT : ") + out.error);
    return out;
}

// Works in three passes: cut the lines into fields, check the medications of the treatment lines,
// then store everything in one transaction. The first two write no rows themselves, though the
// completion hook runs in the second.
TransferImport ImportarFicheroPaciente(TDM& dm, const QString& file, const TransferOptions& o,
                                       const TransferHooks& hooks)
{
    TransferImport out;
    bool read = false;
    QString why;
    const QStringList lines = LeerLineasTexto(file, &read, &why);
    if (!read) {
        out.error = QStringLiteral("No se puede leer ") + file + QStringLiteral(": ") + why;
        return out;
    }
    // The caller gets ok false with an empty error here, which tells this case from a failed
    // import.
    if (!o.pacientes)
        return out; // nothing chosen: nothing imported
    struct Parsed {
        QString type;
        QStringList fields;
    };
    std::vector<Parsed> parsed;
    bool hasPatient = false;
    for (const QString& raw : lines) {
        // Line breaks are restored on the raw line and separators only on the cut fields, the
        // reverse of how the export built them.
        const QString line = DesescaparSaltos(raw);
        // A line without a semicolon is all type and no fields. A blank line thus gets an empty
        // type and matches no record below.
        const int cut = line.indexOf(u';');
        Parsed p{cut < 0 ? line : line.left(cut), {}};
        if (cut >= 0)
            for (const QString& f : line.mid(cut + 1).split(u';'))
                p.fields << DesescaparSeparador(f);
        hasPatient = hasPatient || p.type == QLatin1String("X1");
        parsed.push_back(std::move(p));
    }
    // Only the presence of X1 is checked here; that it comes before the records depending on it is
    // checked while storing.
    if (!hasPatient) {
        out.error = QStringLiteral("El fichero no tiene datos de paciente (registro X1): ") + file;
        return out;
    }
    // Medications first: an incomplete one is offered to the editor before
    // anything is stored (declined: its lines are left out). A medication
    // this catalogue lacks does not stop a transfer between pharmacies with
    // different catalogues: its lines are stored as they come and the
    // medication is named, so that the pharmacist adds it before loading.
    QSet<int> declined;
    for (size_t i = 0; i < parsed.size() && o.tratamientos; ++i) {
        const Parsed& p = parsed[i];
        // Position of the medication code in the record: the first field of X2 and the third of
        // X3. History lines count only when the history is wanted, and -1 passes over everything
        // else.
        const int at = p.type == QLatin1String("X2") ? 0 : (p.type == QLatin1String("X3") && o.historico) ? 2 : -1;
        if (at < 0)
            continue;
        bool ok = false;
        const int id = p.fields.value(at).trimmed().toInt(&ok);
        const auto def = dm.rows(QStringLiteral("SELECT Definido FROM Medicamento WHERE idMedicamento = :m"),
                                 {{QStringLiteral("m"), id}});
        // An empty or non-numeric code ends the import at this point, before the transaction has
        // been opened.
        if (!ok) {
            out.error = QStringLiteral("linea %1, campo %2: codigo de medicamento no valido '%3'")
                            .arg(i + 1)
                            .arg(at + 1)
                            .arg(p.fields.value(at));
            return out;
        }
        if (def.empty()) {
            if (!out.missingMedications.contains(id))
                out.missingMedications << id;
            continue;
        }
        // Without a hook an incomplete medication counts as declined. A declined one is
        // remembered, so the user is not asked again for each further line that names it.
        if (rowValue(def.front(), QStringLiteral("Definido")).toInt() == 0 && !declined.contains(id)) {
            if (!hooks.completeMedication || !hooks.completeMedication(id))
                declined.insert(id);
        }
    }

    // Declared outside the try block so that the handler can still tell which line was being
    // stored.
    size_t lineNo = 0;
    try {
        Transaction tx(dm.mainDb());
        PatientStore store(dm);
        int patient = 0, treatment = 0, load = -1;
        // Turns a cut line into column values for insertion, the inverse of transferLine. Links to
        // the patient, treatment or load are not part of it; each branch below adds them from the
        // rows just created.
        const auto values = [&](const char* type, const Parsed& p) {
            const TransferRecord& r = transferRecord(type);
            const QString table = QString::fromLatin1(r.table);
            const QStringList cols = transferColumns(r);
            QVariantMap v;
            for (int i = 0; i < cols.size(); ++i) {
                const int t = transferType(table, cols.at(i));
                // Counters are given by this database and binary columns travel empty, so neither
                // is set from the file, and columns unknown to the schema are dropped. The field
                // index still advances, which keeps the others aligned.
                if (t == 0 || t == schematype::Counter || t == schematype::OleObject || t == schematype::Binary)
                    continue;
                // QStringList::value gives an empty text past the end, so a shorter record reads
                // its missing last columns as null; surplus fields are ignored.
                QString text = p.fields.value(i);
                if (qstrcmp(type, "X1") == 0 && transferProtected(cols.at(i)) && !text.isEmpty())
                    text = CifrarTextoBase64(text);
                bool ok = false;
                const QVariant value = transferValue(t, text, &ok);
                if (!ok)
                    throw TransferLineError(
                        QStringLiteral("campo %1 (%2): valor no valido '%3'").arg(i + 1).arg(cols.at(i), text));
                v.insert(cols.at(i), value);
            }
            return v;
        };
        const auto needPatient = [&] {
            if (patient == 0)
                throw TransferLineError(QStringLiteral("registro antes de los datos del paciente (X1)"));
        };
        // Finds a value no patient has yet: if "123" is taken it tries "IMP123", then "IMP123-1",
        // "IMP123-2" and so on. Empty values stay empty, since they identify nobody.
        const auto freeValue = [&](const QString& column, const QString& value) {
            if (value.isEmpty() || !store.taken(column, value))
                return value;
            QString candidate = QStringLiteral("IMP") + value;
            for (int n = 1; store.taken(column, candidate); ++n)
                candidate = QStringLiteral("IMP") + value + u'-' + QString::number(n);
            return candidate;
        };
        for (lineNo = 0; lineNo < parsed.size(); ++lineNo) {
            // Reports the zero-based index before the line is handled, so the last call gives one
            // less than the total.
            if (hooks.progress)
                hooks.progress(int(lineNo), int(parsed.size()));
            const Parsed& p = parsed[lineNo];
            if (p.type == QLatin1String("X1")) {
                QVariantMap v = values("X1", p);
                v.insert(QStringLiteral("refPaciente"),
                         freeValue(QStringLiteral("refPaciente"), v.value(QStringLiteral("refPaciente")).toString()));
                v.insert(QStringLiteral("DNI"),
                         freeValue(QStringLiteral("DNI"), v.value(QStringLiteral("DNI")).toString()));
                patient = int(insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("Paciente"), v));
                // A new patient drops the parents remembered so far, so the lines that follow
                // cannot attach to a treatment or load of the patient before.
                treatment = 0;
                load = -1;
            } else if (p.type == QLatin1String("X2") && o.tratamientos) {
                needPatient();
                QVariantMap v = values("X2", p);
                if (declined.contains(v.value(QStringLiteral("idMedicamento")).toInt())) {
                    // With the treatment left out, its number is cleared so that later history
                    // lines are not linked to the treatment stored before it.
                    treatment = 0;
                    continue;
                }
                v.insert(QStringLiteral("idPaciente"), patient);
                treatment = int(insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("SPD"), v));
            } else if (p.type == QLatin1String("X3") && o.tratamientos && o.historico) {
                needPatient();
                QVariantMap v = values("X3", p);
                if (declined.contains(v.value(QStringLiteral("IdMedicamento")).toInt()))
                    continue;
                // The key given to the last X2 row replaces the one from the source database,
                // which would mean another treatment here.
                v.insert(QStringLiteral("Id"), treatment);
                v.insert(QStringLiteral("Idpaciente"), patient);
                insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("SPDHIST"), v);
            } else if (p.type == QLatin1String("X4") && o.cargas) {
                needPatient();
                QVariantMap v = values("X4", p);
                v.insert(QStringLiteral("idPaciente"), patient);
                load = int(insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("Recarga"), v));
            } else if (p.type == QLatin1String("X5") && o.cargas) {
                // -1 stands for no load yet. The patient needs no test of its own, since a load is
                // only stored once there is one.
                if (load < 0)
                    throw TransferLineError(QStringLiteral("linea de carga sin su carga (X4)"));
                QVariantMap v = values("X5", p);
                v.insert(QStringLiteral("IDRECARGA"), load);
                insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("RecargaLinea"), v);
            } else if (p.type == QLatin1String("X6") && o.inventario) {
                needPatient();
                QVariantMap v = values("X6", p);
                v.insert(QStringLiteral("idPaciente"), patient);
                insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("Inventario"), v);
            } else if (p.type == QLatin1String("X7") && o.recetas) {
                needPatient();
                QVariantMap v = values("X7", p);
                v.insert(QStringLiteral("idPaciente"), patient);
                insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("Receta"), v);
            }
        }
        // Reached only when each line went through; an exception from any of them leaves the block
        // before this, and ok stays false.
        tx.commit();
        out.ok = true;
        out.idPaciente = patient;
    } catch (const std::exception& e) {
        out.error = QStringLiteral("linea %1: ").arg(lineNo + 1) + QString::fromUtf8(e.what());
        LogWrite(QStringLiteral(": IMPORT : ") + out.error);
    }
    return out;
}

} // namespace qorv
