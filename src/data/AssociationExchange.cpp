/*
 * Exchanges data with the pharmacists' association in both directions. Outwards, COFM_GenBlister()
 * checks that the patient takes part, lets COFM_GenBlister_Entrega() build one row per medication
 * in a memory table, and appends the result to the patient's file of the day; the returned pills
 * come from COFM_GenBlister_Recepcion(). Inwards, COFM_CaRPaciente() stores a file of patients in
 * one transaction and then deletes it. Doses travel as lists of 28 cells, which are added up as
 * numbers and only coded for the association at the very end.
 */
#include "data/AssociationExchange.h"

#include "base/Cp1252.h"
#include "base/Log.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/DataRoutines.h"
#include "data/Layouts.h"
#include "data/MemTable.h"
#include "rules/ExchangeFile.h"
#include "rules/WeekPattern.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <array>
#include <cmath>

namespace qorv {

namespace {

using CofmCells = std::array<double, 28>;

// A cell value as the association reads it: at most two decimals (the
// portions are 0.5, 0.25, 0.12 and 0.33), so that a cell keeps its five
// characters once the separator is dropped.
QString cofmNumber(double v)
{
    // Rounds to hundredths, then strips zeros: 1.50 gives "1.5", 2.00 gives "2." and then "2",
    // 0.125 gives "0.13". The point stops the zero loop, so 10.00 ends as "10" and not as "1".
    QString s = QString::number(std::round(v * 100.0) / 100.0, 'f', 2);
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(u'.'))
        s.chop(1);
    // A tiny negative value rounds to minus zero, which would print its sign.
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

QString cofmList(const CofmCells& cells)
{
    // Each cell is followed by a semicolon, the last one too: "0.5;0;1;" and so on for 28 cells.
    QString out;
    for (double v : cells)
        out += cofmNumber(v) + u';';
    return out;
}

double cofmValue(const QString& text)
{
    // Takes a comma or a point as the decimal mark. Blank or unreadable text counts as no pills,
    // so one bad cell does not stop the whole export.
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? v : 0.0;
}

CofmCells cofmCells(const QString& list)
{
    CofmCells cells{};
    for (int i = 0; i < 28; ++i)
        cells[size_t(i)] = cofmValue(CampoPuntoYComa(list, i));
    return cells;
}

// The portion is read from the first five characters of the medication's name, so "(1/2) X" counts
// as half a tablet and a name without such a prefix as a whole one. Eighths and thirds use the
// two-decimal values 0.12 and 0.33, not the exact fractions.
double cofmPortion(const QString& medicamento)
{
    const QString p = medicamento.left(5);
    if (p == QLatin1String("(1/2)"))
        return 0.5;
    if (p == QLatin1String("(1/4)"))
        return 0.25;
    if (p == QLatin1String("(1/8)"))
        return 0.12;
    if (p == QLatin1String("(1/3)"))
        return 0.33;
    return 1.0;
}

QString cofmDate(const QVariant& v)
{
    const QDate d = dbToDate(v);
    // A missing date leaves its field empty but still in place, so the later fields of the record
    // do not shift.
    return d.isValid() ? d.toString(QStringLiteral("dd-MM-yyyy")) : QString();
}

// The reference names the file: it must stay one plain name in the folder.
bool cofmPlainName(const QString& name)
{
    if (name.trimmed().isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Separators and colons could lead the path out of the output folder, and control characters
    // do not belong in a file name.
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 32)
            return false;
    return true;
}

// The log gets every failure; the caller's text is optional and may be null.
void cofmFail(QString* error, const QString& text)
{
    LogWrite(QStringLiteral(": COFM : ") + text);
    if (error)
        *error = text;
}

} // namespace

// Adds up what came back per cell by reading the comment text of each returned cell. No returned
// rows at all gives an empty string, whereas rows that never mention this medication give 28
// zeros; the two must stay distinct.
QString COFM_GenBlister_Recepcion(TDM& dm, int idRecarga, int idMedicamento)
{
    const auto rows = dm.rows(
        QStringLiteral("SELECT idToma, Comentario FROM RecargaTomasRetornadas WHERE idRecarga = :id"),
        {{QStringLiteral("id"), idRecarga}});
    if (rows.empty())
        return QString();
    CofmCells cells{};
    const QString wanted = QString::number(idMedicamento);
    for (const QVariantMap& r : rows) {
        const int toma = rowValue(r, QStringLiteral("idToma")).toInt();
        // Cells are numbered from 1 in the database and from 0 in the array. Anything outside 1 to
        // 28 would write beyond the array.
        if (toma < 1 || toma > 28)
            continue;
        const QStringList lines = rowValue(r, QStringLiteral("Comentario"))
                                      .toString()
                                      .split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        // Only lines that begin with a bar carry pills; the rest of the comment is free text and
        // is skipped.
        for (const QString& line : lines) {
            if (!line.startsWith(u'|'))
                continue;
            // "|12|NAME|1.5" splits into an empty first part, "12", "NAME" and "1.5", hence the
            // indexes 1 and 3 and the minimum of four parts.
            const QStringList f = line.split(u'|');
            // "|" medication "|" name "|" pills
            if (f.size() < 4 || f.at(1).trimmed() != wanted)
                continue;
            // Adds instead of assigning, because a medication may be listed more than once in a
            // cell: 1 and 0.5 give 1.5.
            cells[size_t(toma - 1)] = cofmValue(f.at(3)) + cells[size_t(toma - 1)];
        }
    }
    return cofmList(cells);
}

// Works in two passes: the first gathers the lines of the load per medication as plain numbers,
// the second codes the finished sums. Pass a table without rows from an earlier call, since the
// second pass goes over every row and would code those again.
void COFM_GenBlister_Entrega(TDM& dm, int idRecarga, MemTable& cds)
{
    if (!cds.isActive())
        CreateRECARGALINEACDSCOFM(cds);
    const auto lines = dm.rows(
        QStringLiteral("SELECT IDMEDICAMENTO, IDMEDICAMENTOR, SPD, MEDICAMENTO, DOSIS FROM RecargaLinea "
                       "WHERE IDRECARGA = :id ORDER BY idRecargaLinea"),
        {{QStringLiteral("id"), idRecarga}});
    for (const QVariantMap& l : lines) {
        const double f = cofmPortion(rowValue(l, QStringLiteral("MEDICAMENTO")).toString());
        const int idMed = rowValue(l, QStringLiteral("IDMEDICAMENTO")).toInt();
        const bool spd = rowValue(l, QStringLiteral("SPD")).toInt() != 0;
        CofmCells cells = cofmCells(rowValue(l, QStringLiteral("DOSIS")).toString());
        // Turns a count of pieces into tablets: 2 pieces of a "(1/4)" medication become 0.5.
        for (double& v : cells)
            v *= f;
        const int r = cds.locate(QStringList{QStringLiteral("IdMedicamento")}, QVariantList{idMed});
        if (r < 0) {
            // The first line of a medication fixes its IdMedicamentoR and ISPD for the whole row;
            // the order by idRecargaLinea makes that choice repeatable. Without SPD the posology
            // stays empty.
            cds.append({{QStringLiteral("IdMedicamento"), idMed},
                        {QStringLiteral("IdMedicamentoR"), rowValue(l, QStringLiteral("IDMEDICAMENTOR"))},
                        {QStringLiteral("ISPD"), spd ? 1 : 0},
                        {QStringLiteral("Posologia"), spd ? cofmList(cells) : QString()}});
        } else if (cds.value(r, QStringLiteral("ISPD")).toInt() == 1) {
            // The running sum is kept as text in the row, so it is read back, added cell by cell
            // and written again: 1 whole tablet plus half a tablet gives 1.5. Rows without SPD
            // have no cells to add to.
            const CofmCells before = cofmCells(cds.value(r, QStringLiteral("Posologia")).toString());
            for (int i = 0; i < 28; ++i)
                cells[size_t(i)] += before[size_t(i)];
            cds.setValue(r, QStringLiteral("Posologia"), cofmList(cells));
        }
    }
    for (int r = 0; r < cds.rowCount(); ++r) {
        if (cds.value(r, QStringLiteral("ISPD")).toInt() != 1)
            continue;
        // Must wait until all lines are summed, because the addition above expects plain numbers
        // in this field and not the association's coding.
        cds.setValue(r, QStringLiteral("Posologia"),
                     DosisCeldasCOFM(cds.value(r, QStringLiteral("Posologia")).toString()));
        // The returns are looked up by IdMedicamentoR, while the rows themselves are grouped by
        // IdMedicamento.
        cds.setValue(r, QStringLiteral("Cumplimiento"),
                     DosisCeldasCOFM(COFM_GenBlister_Recepcion(
                         dm, idRecarga, cds.value(r, QStringLiteral("IdMedicamentoR")).toInt())));
    }
}

bool COFM_GenBlister(TDM& dm, int idRecarga, QString* error)
{
    try {
        const auto loads = dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("Recarga"))
                                       + QStringLiteral(" FROM Recarga WHERE idRecarga = :id"),
                                   {{QStringLiteral("id"), idRecarga}});
        // Not found is no error here: there is nothing to report, so the caller goes on as after a
        // success.
        if (loads.empty())
            return true;
        const QVariantMap& load = loads.front();
        const auto patients = dm.rows(QStringLiteral("SELECT RefPaciente, ICOFM FROM Paciente WHERE idPaciente = :p"),
                                      {{QStringLiteral("p"), rowValue(load, QStringLiteral("idPaciente"))}});
        if (patients.empty() || rowValue(patients.front(), QStringLiteral("ICOFM")).toInt() != 1)
            return true;
        const QString ref = rowValue(patients.front(), QStringLiteral("RefPaciente")).toString();
        // Checked before any path is built from the reference, and only for patients who take
        // part, so that others cannot fail because of it.
        if (!cofmPlainName(ref)) {
            cofmFail(error, QStringLiteral("La referencia del paciente no sirve como nombre de fichero: ") + ref);
            return false;
        }
        const QString folder = Preferences ? Preferences->COFMDout.trimmed() : QString();
        // The folder is never created here; a missing or unset one is reported as a failure.
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            cofmFail(error, QStringLiteral("No existe la carpeta de salida: ") + folder);
            return false;
        }
        MemTable cds;
        CreateRECARGALINEACDSCOFM(cds);
        COFM_GenBlister_Entrega(dm, idRecarga, cds);

        // One file per patient and day: a second load handled on the same day extends the file of
        // the first.
        const QString file = QDir(folder).filePath(
            ref + u'_' + QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy")) + QStringLiteral(".txt"));
        QStringList records;
        // The company's identifier opens the file and is written only once. This has to be tested
        // before the records are appended, since appending creates the file.
        if (!QFile::exists(file))
            records << (Preferences ? Preferences->COFM_IDEmpresa : QStringLiteral("2"));
        const QString id = QString::number(idRecarga);
        // The record of the load starts with "1" and the records of its medications with "2"; both
        // carry the load's number, which ties them together. Field order and count are part of the
        // format.
        records << QStringList{QStringLiteral("1"),
                               ref,
                               id,
                               QStringLiteral("74"),
                               cofmDate(rowValue(load, QStringLiteral("FechaInicio"))),
                               cofmDate(rowValue(load, QStringLiteral("FechaRealizado"))),
                               cofmDate(rowValue(load, QStringLiteral("FechaEntrega"))),
                               cofmDate(rowValue(load, QStringLiteral("FechaRetornado")))}
                       .join(u';');
        for (int r = 0; r < cds.rowCount(); ++r) {
            QString med = cds.value(r, QStringLiteral("IdMedicamentoR")).toString();
            // Codes of seven or more characters are cut to their first six, so "1234567" is sent
            // as "123456"; shorter ones go unchanged.
            if (med.size() >= 7)
                med = med.left(6);
            const bool spd = cds.value(r, QStringLiteral("ISPD")).toInt() == 1;
            records << QStringList{QStringLiteral("2"),
                                   id,
                                   med,
                                   spd ? QStringLiteral("1") : QStringLiteral("0"),
                                   spd ? cds.value(r, QStringLiteral("Posologia")).toString() : QString(),
                                   spd ? cds.value(r, QStringLiteral("Cumplimiento")).toString() : QString()}
                           .join(u';');
        }
        QString why;
        if (!AnadirRegistrosIntercambio(file, records, &why)) {
            cofmFail(error, why);
            return false;
        }
        if (EsModoTodo()) {
            // The workshop keeps a readable copy beside the scrambled file.
            const QString body = LeerRegistrosIntercambio(file).join(QStringLiteral("\r\n"));
            QFile ina(QFileInfo(file).path() + u'/' + QFileInfo(file).completeBaseName() + QStringLiteral(".ina"));
            if (ina.open(QIODevice::WriteOnly | QIODevice::Truncate))
                ina.write(toCp1252(HuellaMD5Texto(body) + QStringLiteral("\r\n") + body));
        }
        return true;
    } catch (const std::exception& e) {
        cofmFail(error, QString::fromUtf8(e.what()));
        return false;
    }
}

bool COFM_CaRPaciente(TDM& dm, const QString& vFile, QString* error)
{
    if (!QFile::exists(vFile)) {
        cofmFail(error, QStringLiteral("No existe el fichero ") + vFile);
        return false;
    }
    // Unscrambled in memory: the file on disk stays as the association left it
    // until every patient is stored.
    bool read = false;
    // The flag tells a file that cannot be read from one that has no records, as both could give
    // an empty list.
    const QStringList lines = LeerRegistrosIntercambio(vFile, &read);
    if (!read) {
        cofmFail(error, QStringLiteral("No se puede leer el fichero ") + vFile);
        return false;
    }
    int lineNo = 1;
    QString ref;
    bool existing = false;
    try {
        // Everything up to the commit belongs together: an error in any line leaves through the
        // catch without committing, so the patients already handled are not kept.
        Transaction tx(dm.mainDb());
        for (const QString& line : lines) {
            ++lineNo;
            if (line.trimmed().isEmpty())
                continue;
            const QStringList fl = line.split(u';');
            // The highest index used below is 13, so shorter lines are refused before any field is
            // read.
            if (fl.size() < 14)
                throw DatabaseError(QStringLiteral("faltan campos (%1 de 14)").arg(fl.size()));
            ref = fl.at(0);
            QString fecha = fl.at(4);
            fecha.replace(u'-', u'/');
            const QDate nacimiento = QDate::fromString(NormalizarFecha(fecha), QStringLiteral("dd/MM/yyyy"));
            // An empty birth date is accepted and stored as null. A date that is present but
            // unreadable stops the import, so that it is not lost unnoticed.
            if (!fecha.trimmed().isEmpty() && !nacimiento.isValid())
                throw DatabaseError(QStringLiteral("campo 5: fecha no valida '%1'").arg(fl.at(4)));
            // The name joins field 3 before field 2, and the address is put together from fields 7
            // to 10 with line breaks between its parts. Setting ICOFM to 1 enrols the patient,
            // which is what COFM_GenBlister() tests before it writes anything.
            QVariantMap values{
                {QStringLiteral("refPaciente"), ref},
                {QStringLiteral("DNI"), fl.at(1)},
                {QStringLiteral("Nombre"), fl.at(3) + u' ' + fl.at(2)},
                {QStringLiteral("FechaNacimiento"), nacimiento.isValid() ? QVariant(nacimiento) : QVariant()},
                {QStringLiteral("Varon"), fl.at(5).toUpper() == QLatin1String("H") ? 1 : 0},
                {QStringLiteral("Direccion"), fl.at(7) + u'\n' + fl.at(9) + u' ' + fl.at(8) + u'\r' + fl.at(10)},
                {QStringLiteral("Telefono"), fl.at(11)},
                {QStringLiteral("ICOFM"), 1}};
            // An empty contact is left out of the values, so an update keeps the contact already
            // stored. The fields above are overwritten even when they arrive empty.
            if (!fl.at(12).isEmpty())
                values.insert(QStringLiteral("ContactoNombre"), fl.at(12));
            if (!fl.at(13).isEmpty())
                values.insert(QStringLiteral("ContactoTelefono"), fl.at(13));
            // Patients are matched by reference. The search runs inside the transaction, so a
            // reference repeated in the file updates the patient inserted a few lines before.
            const QVariant id = readValue(
                dm.mainDb(), QStringLiteral("SELECT idPaciente FROM Paciente WHERE refPaciente = :r LIMIT 1"),
                {{QStringLiteral("r"), ref}});
            existing = !id.isNull();
            if (existing) {
                updateRows(dm.mainDb(), DatabaseKind::Main, QStringLiteral("Paciente"), values,
                           QStringLiteral("idPaciente = :idp"), {{QStringLiteral("idp"), id}});
                LogWrite(QStringLiteral(": COFM : Modificacion datos paciente ") + ref);
            } else {
                // The registration date is set only for a new patient; an update must not move it.
                values.insert(QStringLiteral("FechaAlta"), QDate::currentDate());
                insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("Paciente"), values);
                LogWrite(QStringLiteral(": COFM : Creacion datos paciente ") + ref);
            }
        }
        tx.commit();
    } catch (const std::exception& e) {
        LogWrite((existing ? QStringLiteral(": COFM : PROBLRMAS Modificacion datos paciente ")
                           : QStringLiteral(": COFM : PROBLEMAS Creacion datos paciente "))
                 + ref);
        cofmFail(error, QStringLiteral("linea %1: ").arg(lineNo) + QString::fromUtf8(e.what()));
        return false;
    }
    // Deleted only after the commit, so a failed import can be repeated from the same file. A file
    // that cannot be deleted is only logged: the patients are stored, and reading it again would
    // find them by reference and update them.
    if (!QFile::remove(vFile))
        LogWrite(QStringLiteral(": COFM : no se pudo borrar ") + vFile);
    return true;
}

} // namespace qorv
