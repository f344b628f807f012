/*
 * Turns the text lines into patient and treatment records in memory, then writes them to the
 * database in a second pass. The first pass checks each P1 and T1 line without touching the
 * database, so a badly formed line ends the import before anything is written. The second pass
 * takes the patients in file order inside one transaction, joins their treatments by DNI, and
 * finishes each patient with a history version. Both passes report failure through the returned
 * struct rather than by throwing, and quote the line number that was being handled.
 */
#include "interfaces/exchange/PatientImportFile.h"

#include "base/Log.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/TreatmentHistory.h"
#include "machine/Posologia.h"
#include "rules/ExchangeFile.h"
#include "rules/WeekPattern.h"

#include <QLocale>

#include <vector>

namespace qorv {

namespace {

// Thrown only while lines are being parsed and caught there as a std::exception. The text goes in
// as UTF-8 and is read back with fromUtf8, so accented characters in a quoted field survive.
class InterfaseLineError : public std::runtime_error {
public:
    InterfaseLineError(int line, int field, const QString& what)
        : std::runtime_error(QStringLiteral("linea %1, campo %2: %3").arg(line).arg(field).arg(what).toStdString())
    {
    }
};

// A parsed P1 line. The line number is kept so that a database error in the second pass can still
// point at the file.
struct InterfasePatient {
    int line = 0;
    QString dni, nombre, ref, telefono;
    QDate nacimiento;
};

// A parsed T1 line. An invalid fin means no end date was given, and poso already holds the
// converted four-take text, empty when the takes add up to 0.
struct InterfaseTreatment {
    int line = 0;
    QString dni;
    int idMedicamento = 0;
    QDate inicio, fin;
    int spd = 1;
    QString poso, desc;
};

// Year at 1-4, month at 6-7, day at 9-10; any separators between.
QDate interfaseDate(const QString& t)
{
    // Positions are fixed after trimming and anything past the tenth character is ignored:
    // "1950/03/07 00:00" gives 7 March 1950. Shorter text, unreadable digits or an impossible day
    // such as 2023-02-31 give an invalid date, which callers must test.
    const QString s = t.trimmed();
    if (s.size() < 10)
        return QDate();
    bool y = false, m = false, d = false;
    const QDate date(s.mid(0, 4).toInt(&y), s.mid(5, 2).toInt(&m), s.mid(8, 2).toInt(&d));
    return y && m && d ? date : QDate();
}

QString interfaseAmount(double v)
{
    // The Spanish locale writes the decimal comma, so 2.5 becomes "2,5"; group separators are left
    // out so that no dots appear inside an amount.
    QLocale l(QLocale::Spanish, QLocale::Spain);
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(v, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QString PosologiaInterfase(const QString& text, bool* ok)
{
    if (ok)
        *ok = true;
    // Only the first colon splits the text; whatever follows it is carried over unchanged. Without
    // a colon the result still ends in ":" with nothing after it.
    const int colon = text.indexOf(u':');
    const QString takes = colon < 0 ? text : text.left(colon);
    const QString rest = colon < 0 ? QString() : text.mid(colon + 1);
    const QStringList parts = takes.split(u'-');
    double v[5] = {0, 0, 0, 0, 0};
    double sum = 0;
    // Takes that are missing or blank count as 0, and those beyond the fifth are ignored.
    // "0.5-0.5-1-0-2:3" becomes "1-1-0-2:3". Amounts are read with a decimal point, so "0,5" does
    // not read.
    for (int i = 0; i < 5; ++i) {
        const QString p = parts.value(i).trimmed();
        bool read = true;
        v[i] = p.isEmpty() ? 0.0 : p.toDouble(&read);
        // An unreadable amount counts as 0 and the loop goes on, so the returned text can look
        // normal; the caller has to check ok before using it.
        if (!read) {
            if (ok)
                *ok = false;
            v[i] = 0;
        }
        sum += v[i];
    }
    if (sum == 0)
        return QString();
    return interfaseAmount(v[0] + v[1]) + u'-' + interfaseAmount(v[2]) + u'-' + interfaseAmount(v[3]) + u'-'
        + interfaseAmount(v[4]) + u':' + rest;
}

InterfaseImport ImportarFicheroInterfase(TDM& dm, const QString& file, const QDate& hoy)
{
    bool read = false;
    QString why;
    const QStringList lines = LeerLineasTexto(file, &read, &why);
    if (!read) {
        InterfaseImport out;
        out.error = QStringLiteral("No se puede leer ") + file + QStringLiteral(": ") + why;
        return out;
    }
    return ImportarLineasInterfase(dm, lines, hoy);
}

InterfaseImport ImportarLineasInterfase(TDM& dm, const QStringList& lines, const QDate& hoy)
{
    InterfaseImport out;
    std::vector<InterfasePatient> patients;
    std::vector<InterfaseTreatment> treatments;
    try {
        for (int i = 0; i < lines.size(); ++i) {
            const QStringList f = lines.at(i).split(u';');
            // Fields are numbered from 1, as in the error messages. One past the end of the line
            // reads as empty, so a line may leave out its trailing optional fields.
            const auto field = [&f](int n) { return n <= f.size() ? f.at(n - 1) : QString(); };
            const QString kind = field(1).trimmed().toUpper();
            const int line = i + 1;
            // Lines of any other kind, blank ones included, are skipped without an error but still
            // count in the line numbering.
            if (kind == QLatin1String("P1")) {
                InterfasePatient p;
                p.line = line;
                p.dni = field(2).trimmed();
                if (p.dni.isEmpty())
                    throw InterfaseLineError(line, 2, QStringLiteral("falta el DNI del paciente"));
                p.nombre = field(3);
                p.ref = field(4);
                p.nacimiento = interfaseDate(field(5));
                if (!p.nacimiento.isValid())
                    throw InterfaseLineError(line, 5, QStringLiteral("fecha no valida '%1'").arg(field(5)));
                p.telefono = field(6).isEmpty() ? QStringLiteral("?????") : field(6);
                patients.push_back(p);
            } else if (kind == QLatin1String("T1")) {
                InterfaseTreatment t;
                t.line = line;
                t.dni = field(2).trimmed();
                bool ok = false;
                t.idMedicamento = field(3).trimmed().toInt(&ok);
                if (!ok)
                    throw InterfaseLineError(line, 3,
                                             QStringLiteral("codigo de medicamento no valido '%1'").arg(field(3)));
                // An empty start date means hoy, while text that does not read as a date rejects
                // the whole file.
                t.inicio = field(4).trimmed().isEmpty() ? hoy : interfaseDate(field(4));
                if (!t.inicio.isValid())
                    throw InterfaseLineError(line, 4, QStringLiteral("fecha no valida '%1'").arg(field(4)));
                if (!field(5).trimmed().isEmpty()) {
                    t.fin = interfaseDate(field(5));
                    if (!t.fin.isValid())
                        throw InterfaseLineError(line, 5, QStringLiteral("fecha no valida '%1'").arg(field(5)));
                }
                // An empty mark counts as 1. The check below looks at the text again because ok is
                // only set by this conversion when there is something to convert.
                t.spd = field(6).trimmed().isEmpty() ? 1 : field(6).trimmed().toInt(&ok);
                if (!field(6).trimmed().isEmpty() && !ok)
                    throw InterfaseLineError(line, 6, QStringLiteral("marca de blister no valida '%1'").arg(field(6)));
                bool posoOk = true;
                t.poso = PosologiaInterfase(field(7), &posoOk).toUpper();
                // An empty posology is accepted here, since it stands for takes adding up to 0;
                // the second pass decides what that does to the line.
                if (!posoOk || (!t.poso.isEmpty() && !Posologia::parse(t.poso).isValid()))
                    throw InterfaseLineError(line, 7, PosologiaNoValidaTexto(field(7)));
                t.desc = field(8);
                if (!field(9).trimmed().isEmpty()) {
                    field(9).trimmed().toInt(&ok);
                    if (!ok)
                        throw InterfaseLineError(line, 9, QStringLiteral("numero no valido '%1'").arg(field(9)));
                }
                treatments.push_back(t);
            }
        }
    } catch (const std::exception& e) {
        out.error = QString::fromUtf8(e.what());
        return out;
    }

    // Declared outside the try so that the catch block can still name the line being stored when
    // the exception came.
    int currentLine = 0;
    try {
        QSqlDatabase db = dm.mainDb();
        Transaction tx(db);
        for (const InterfasePatient& p : patients) {
            currentLine = p.line;
            QString ref = p.ref;
            // A reference already held by a patient with another DNI gets this patient's DNI
            // appended: "A12" becomes "A12 222" for DNI 222. Importing again while the other
            // patient keeps "A12" gives the same result.
            const QVariant other = dm.fgleerdato(
                QStringLiteral("SELECT DNI FROM Paciente WHERE RefPaciente = :r LIMIT 1"),
                {{QStringLiteral("r"), ref}});
            if (!other.isNull() && other.toString() != p.dni)
                ref = ref + u' ' + p.dni;
            QVariantMap v{{QStringLiteral("DNI"), p.dni},
                          {QStringLiteral("RefPaciente"), ref},
                          {QStringLiteral("Nombre"), p.nombre},
                          {QStringLiteral("Telefono"), p.telefono},
                          {QStringLiteral("FechaNacimiento"), p.nacimiento}};
            const QVariant found = dm.fgleerdato(
                QStringLiteral("SELECT idPaciente FROM Paciente WHERE DNI = :d LIMIT 1"),
                {{QStringLiteral("d"), p.dni}});
            int id = 0;
            if (!found.isNull()) {
                id = found.toInt();
                updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"), v, QStringLiteral("idPaciente = :idp"),
                           {{QStringLiteral("idp"), id}});
            } else {
                // These columns are set only for a new patient; an update leaves the stored values
                // as they are.
                v.insert(QStringLiteral("FechaAlta"), hoy);
                v.insert(QStringLiteral("Iactivo"), 1);
                v.insert(QStringLiteral("iconinVEN"), 0);
                v.insert(QStringLiteral("JCumpliBlister"), QVariant());
                id = int(insertRow(db, DatabaseKind::Main, QStringLiteral("Paciente"), v));
            }
            ++out.patients;
            // Collects the patient's products from the whole file, so T1 lines may stand before or
            // after their P1 line.
            QSet<int> inFile;
            for (const InterfaseTreatment& t : treatments)
                if (t.dni == p.dni)
                    inFile.insert(t.idMedicamento);
            // Lines for products absent from the file are made inactive, not deleted. A patient
            // with no T1 lines therefore ends up with every existing line inactive.
            for (const QVariantMap& line :
                 dm.rows(QStringLiteral("SELECT id, idMedicamento FROM SPD WHERE idPaciente = :p"),
                         {{QStringLiteral("p"), id}}))
                if (!inFile.contains(rowValue(line, QStringLiteral("idMedicamento")).toInt()))
                    updateRows(db, DatabaseKind::Main, QStringLiteral("SPD"), {{QStringLiteral("IactTrat"), 0}},
                               QStringLiteral("id = :sid"),
                               {{QStringLiteral("sid"), rowValue(line, QStringLiteral("id"))}});
            for (const InterfaseTreatment& t : treatments) {
                if (t.dni != p.dni)
                    continue;
                currentLine = t.line;
                const auto med = dm.rows(
                    QStringLiteral("SELECT Definido, SPD, Unidades FROM Medicamento WHERE idMedicamento = :m"),
                    {{QStringLiteral("m"), t.idMedicamento}});
                if (med.empty())
                    continue; // a product the catalogue lacks is left out
                QVariantMap s{
                    {QStringLiteral("SPDP"), t.spd},        {QStringLiteral("IactTrat"), 1},
                    {QStringLiteral("idPaciente"), id},     {QStringLiteral("idMedicamento"), t.idMedicamento},
                    {QStringLiteral("Inicio"), t.inicio},   {QStringLiteral("DosisEtiqueta"), t.desc},
                    {QStringLiteral("DosisS2"), QString()}, {QStringLiteral("DosisS3"), QString()},
                    {QStringLiteral("DosisS4"), QString()}};
                if (t.fin.isValid())
                    s.insert(QStringLiteral("Fin"), t.fin);
                // With mark 1 the posology drives both dose columns, and an empty one overrides
                // the active flag set above. With any other mark Dosis takes the free text, or the
                // posology if there is none, and DosisS1 is a zero pattern.
                if (t.spd == 1) {
                    s.insert(QStringLiteral("Dosis"), t.poso);
                    s.insert(QStringLiteral("DosisS1"), t.poso);
                    if (t.poso.isEmpty())
                        s.insert(QStringLiteral("IactTrat"), 0);
                } else {
                    s.insert(QStringLiteral("Dosis"), t.desc.isEmpty() ? t.poso : t.desc);
                    s.insert(QStringLiteral("DosisS1"), QStringLiteral("0-0-0-0:0"));
                }
                const QVariant line = dm.fgleerdato(
                    QStringLiteral("SELECT id FROM SPD WHERE idPaciente = :p AND idMedicamento = :m LIMIT 1"),
                    {{QStringLiteral("p"), id}, {QStringLiteral("m"), t.idMedicamento}});
                if (line.isNull())
                    insertRow(db, DatabaseKind::Main, QStringLiteral("SPD"), s);
                else
                    updateRows(db, DatabaseKind::Main, QStringLiteral("SPD"), s, QStringLiteral("id = :sid"),
                               {{QStringLiteral("sid"), line}});
                ++out.treatments;
                // Stock is created only when the patient has no row for the product, so repeating
                // an import does not reset the remaining quantity.
                const QVariant stock = dm.fgleerdato(
                    QStringLiteral(
                        "SELECT idInventario FROM Inventario WHERE idPaciente = :p AND idMedicamento = :m LIMIT 1"),
                    {{QStringLiteral("p"), id}, {QStringLiteral("m"), t.idMedicamento}});
                if (stock.isNull()) {
                    const QVariantMap& m = med.front();
                    // A product with both flags set starts with its Unidades, for example 30;
                    // otherwise the quantity starts at 1.
                    const bool full = rowValue(m, QStringLiteral("Definido")).toInt() != 0
                        && rowValue(m, QStringLiteral("SPD")).toInt() != 0;
                    insertRow(db, DatabaseKind::Main, QStringLiteral("Inventario"),
                              {{QStringLiteral("idPaciente"), id},
                               {QStringLiteral("idMedicamento"), t.idMedicamento},
                               {QStringLiteral("IdMedicamentoReal"), t.idMedicamento},
                               {QStringLiteral("Lote"), QStringLiteral("*****")},
                               {QStringLiteral("Caducidad"), FechaSinCaducidad()},
                               {QStringLiteral("CantidadRestante"),
                                full ? rowValue(m, QStringLiteral("Unidades")).toDouble() : 1.0},
                               {QStringLiteral("FechaAsignacion"), QDateTime::currentDateTime()},
                               {QStringLiteral("TipoAsignacion"), 0}});
                }
            }
            // Points back to the P1 line, so a failure in the history step is not blamed on the
            // last treatment. That step comes after the patient's lines are written so that the
            // new version can reflect them.
            currentLine = p.line;
            CargaCDSHistorico(dm, id);
        }
        tx.commit();
        out.ok = true;
    } catch (const std::exception& e) {
        out.error = QStringLiteral("linea %1: ").arg(currentLine) + QString::fromUtf8(e.what());
        // The counters grew as rows were written, so they are cleared to match an import that did
        // not commit.
        out.patients = out.treatments = 0;
        LogWrite(QStringLiteral(": IMPORT INTERFASE : ") + out.error);
    }
    return out;
}

} // namespace qorv
