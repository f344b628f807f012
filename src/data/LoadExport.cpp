/*
 * Reads a saved load back from the database as strings of 28 cells, works out the next yearly
 * blister numbers, and copies a load into two in-memory export tables. The TDM overloads of the
 * cell-use and number reads only pass on the main connection, so the QSqlDatabase ones hold the
 * logic. For an export, the table layouts declare the fields that RecargaSaveExp fills by name,
 * and the blister code made on the way goes into Nblister of the header and of its lines, which
 * ties them together.
 */
#include "data/LoadExport.h"

#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/SqliteStatement.h"
#include "machine/Recarga.h"
#include "rules/BlisterCode.h"
#include "rules/WeekPattern.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace qorv {

QString Get_TomasBlister(QSqlDatabase db, int IdRecarga)
{
    // Every save reads its lines back here: the statement is kept.
    SqliteStatement q = SqliteStatement::kept(
        db,
        QStringLiteral(
            "SELECT SPD, TOMA5, CANTIDAD, DOSIS FROM RecargaLinea WHERE IDRECARGA = ? ORDER BY idRecargaLinea"));
    q.bind(0, IdRecarga);
    QList<CellLine> lineas;
    while (q.next()) {
        // A Null SPD reads as 0 and drops the line, while a Null TOMA5 reads as 0 and keeps it.
        // Lines with quantity 0 are still passed on: CeldasUsadasRecarga gets the quantity with
        // the dose.
        if (q.value(0).toInt() == 0 || q.value(1).toInt() != 0)
            continue;
        CellLine l;
        l.spd = true;
        l.cantidad = q.value(2).toDouble();
        l.dosis = q.value(3).toString();
        lineas.append(l);
    }
    bool ok = false;
    const QString uso = CeldasUsadasRecarga(lineas, &ok);
    // Checked before the return, so a list built from an unreadable dose never passes for the
    // load's cell use.
    if (!ok)
        throw DatabaseError(
            QStringLiteral("La dosis de una linea de la carga %1 no es un numero entero").arg(IdRecarga));
    return uso;
}

QString Get_TomasBlister(TDM& dm, int IdRecarga)
{
    return Get_TomasBlister(dm.mainDb(), IdRecarga);
}

QString Get_AdHerenciaBlister(TDM& dm, int IdRecarga)
{
    bool tomada[28];
    // The table lists only what came back, so every take counts as taken until a row says
    // otherwise. A load without rows gives 28 times "1;".
    std::fill(std::begin(tomada), std::end(tomada), true);
    QSqlQuery q = runQuery(dm.mainDb(),
                           QStringLiteral("SELECT idToma FROM RecargaTomasRetornadas WHERE idRecarga = :r"),
                           {{QStringLiteral("r"), IdRecarga}});
    while (q.next()) {
        const int t = q.value(0).toInt();
        // Takes count from 1 and the array from 0: take 28 clears tomada[27]. A Null idToma reads
        // as 0 and is passed over; a repeated take changes nothing.
        if (t >= 1 && t <= 28)
            tomada[t - 1] = false;
    }
    QString out;
    // Each cell adds its own ";", the last one too, so the text is 56 characters long.
    for (bool t : tomada)
        out += t ? QStringLiteral("1;") : QStringLiteral("0;");
    return out;
}

QString Get_AdHerenciaBlisterMedi(TDM& dm, int IdRecarga, const QString& Idmedicamento)
{
    bool ok = false;
    const int med = Idmedicamento.trimmed().toInt(&ok);
    QString celda[28];
    QSqlQuery q = runQuery(dm.mainDb(),
                           QStringLiteral("SELECT idToma, Comentario FROM RecargaTomasRetornadas WHERE idRecarga = :r"),
                           {{QStringLiteral("r"), IdRecarga}});
    while (q.next()) {
        const int t = q.value(0).toInt();
        // An id that is not a number leaves med at 0, which would match comment lines whose code
        // does not read as a number either. Skipping every row leaves all cells at "1;".
        if (!ok || t < 1 || t > 28)
            continue;
        const QStringList lineas = q.value(1).toString().split(QRegularExpression(QStringLiteral("[\r\n]+")));
        for (const QString& l : lineas) {
            if (!l.startsWith(u'|'))
                continue;
            // "|123|NAME|1" splits into "", "123", "NAME", "1": the leading bar makes an empty
            // first part, so the code is part 1 and the pills part 3.
            const QStringList p = l.split(u'|');
            if (p.size() >= 4 && p.at(1).trimmed().toInt() == med)
                celda[t - 1] = p.at(3).trimmed();
        }
    }
    QString out;
    // Compared as text: "2", "1.0" and a cell without a matching line all give "1;".
    for (const QString& c : celda)
        out += c == QLatin1String("1") ? QStringLiteral("0;") : QStringLiteral("1;");
    return out;
}

namespace {
// The number after the largest one a kept MAX read found; 1 when none.
int siguienteNumero(SqliteStatement& q)
{
    // MAX over no rows still returns one row, holding Null, so both Null and no row lead to 1. The
    // value is taken out before the reset, which ends the row.
    const QVariant v = q.next() ? q.value(0) : QVariant();
    q.reset();
    return v.isNull() ? 1 : v.toInt() + 1;
}
} // namespace

// Nothing is reserved: a second call gives the same number until a Recarga row carrying it is
// saved.
int Get_Recarga_Vcorre_ano(QSqlDatabase db, int idPaciente, int vAno)
{
    SqliteStatement q = SqliteStatement::kept(
        db, QStringLiteral("SELECT MAX(BNCorreAno) FROM Recarga WHERE idPaciente = ? AND Bano = ?"));
    q.bind(0, idPaciente);
    q.bind(1, vAno);
    return siguienteNumero(q);
}

int Get_Recarga_Vcorre_ano_Farma(QSqlDatabase db, int Ano)
{
    SqliteStatement q = SqliteStatement::kept(
        db, QStringLiteral("SELECT MAX(BNcorreAnoFarma) FROM Recarga WHERE Bano = ?"));
    q.bind(0, Ano);
    return siguienteNumero(q);
}

int Get_Recarga_Vcorre_ano(TDM& dm, int idPaciente, int vAno)
{
    return Get_Recarga_Vcorre_ano(dm.mainDb(), idPaciente, vAno);
}

int Get_Recarga_Vcorre_ano_Farma(TDM& dm, int Ano)
{
    return Get_Recarga_Vcorre_ano_Farma(dm.mainDb(), Ano);
}

void CreateExpCargaCDS(MemTable& t)
{
    t.clearFields();
    for (const char* n : {"Nblister", "Refpaciente", "nombre"})
        t.addField(QString::fromLatin1(n), FieldType::WideText, 100);
    for (const char* n : {"Fpreparacion", "Finicio", "FFin"})
        t.addField(QString::fromLatin1(n), FieldType::DateTime);
    for (const char* n : {"Farmacia", "FarmaTelef", "Medico", "MediTelef"})
        t.addField(QString::fromLatin1(n), FieldType::WideText, 100);
    t.createDataSet();
}

void CreateExpCargaLinCDS(MemTable& t)
{
    t.clearFields();
    // Narrower than the header's Nblister of 100, but the code has eight characters and fits both.
    t.addField(QStringLiteral("Nblister"), FieldType::WideText, 20);
    t.addField(QStringLiteral("Numlin"), FieldType::Integer);
    t.addField(QStringLiteral("idMedicamento"), FieldType::WideText, 20);
    t.addField(QStringLiteral("Medicamento"), FieldType::WideText, 150);
    t.addField(QStringLiteral("descripcion"), FieldType::WideText, 100);
    t.addField(QStringLiteral("Dosis"), FieldType::WideText, 250);
    t.addField(QStringLiteral("SPD"), FieldType::Boolean);
    t.addField(QStringLiteral("posologia"), FieldType::WideText, 250);
    t.createDataSet();
}

QString CodigoBlisterExportacion(int idPaciente, int refRecarga, QString* error)
{
    const CodeResult c = CodigoEAN8Recarga(idPaciente, refRecarga);
    if (!c.ok) {
        if (error)
            *error = c.motivo;
        return {};
    }
    // Patient 12 with load 5 gives the body 0012005, so the result is 00120050 whatever the check
    // digit was.
    return c.codigo.left(7) + u'0';
}

bool RecargaSaveExp(TDM& dm, int IdRecarga, const TRecarga& aRecarga, MemTable& CDSExpCarga, MemTable& CDSExpCargaLin,
                    const LoadSettings& ajustes, QString* error)
{
    // Values are read by name below, so the P_ aliases keep the patient's columns apart from
    // Recarga columns of the same name.
    QSqlQuery q = runQuery(dm.mainDb(),
                           QStringLiteral("SELECT ")
                               + tableColumns(dm.mainDb(), QStringLiteral("Recarga"), QStringLiteral("R"))
                               + QStringLiteral(", P.Nombre AS P_Nombre, P.MedicoNombre AS P_MedicoNombre, "
                                                "P.MedicoTelefono AS P_MedicoTelefono, P.refPaciente AS P_RefPaciente "
                                                "FROM Recarga R INNER JOIN Paciente P ON P.idPaciente = R.idPaciente "
                                                "WHERE R.idRecarga = :r"),
                           {{QStringLiteral("r"), IdRecarga}});
    // The inner join also gives no row when the load's patient is missing, which ends with this
    // same message.
    if (!q.next()) {
        if (error)
            *error = QStringLiteral("No existe la Recarga: %1").arg(IdRecarga);
        return false;
    }
    const QString codigo = CodigoBlisterExportacion(q.value(QStringLiteral("idPaciente")).toInt(),
                                                    q.value(QStringLiteral("refRecarga")).toInt(), error);
    // The last way to fail, placed before the first append so that a refused load leaves both
    // tables as they were. The error text was already set by the call above.
    if (codigo.isEmpty())
        return false;
    CDSExpCarga.append({{QStringLiteral("Nblister"), codigo},
                        {QStringLiteral("Refpaciente"), q.value(QStringLiteral("P_RefPaciente"))},
                        {QStringLiteral("nombre"), q.value(QStringLiteral("P_Nombre"))},
                        {QStringLiteral("Fpreparacion"), dbToDateTime(q.value(QStringLiteral("FechaRealizado")))},
                        {QStringLiteral("Finicio"), dbToDateTime(q.value(QStringLiteral("FechaInicio")))},
                        {QStringLiteral("FFin"), dbToDateTime(q.value(QStringLiteral("FechaFin")))},
                        {QStringLiteral("Farmacia"), ajustes.ofNombre},
                        {QStringLiteral("FarmaTelef"), ajustes.ofTelefono},
                        {QStringLiteral("Medico"), q.value(QStringLiteral("P_MedicoNombre"))},
                        {QStringLiteral("MediTelef"), q.value(QStringLiteral("P_MedicoTelefono"))}});
    int n = 0;
    // The header comes from the database but the lines come from aRecarga, so the caller must pass
    // the doses of this same IdRecarga; nothing here compares them.
    for (const TDosisPtr& d : aRecarga.Doses()) {
        QString dosis = d->strDosis;
        // Changes the copy only: "1;0;1;" is exported as "1-0-1-" and the dose keeps its own text.
        dosis.replace(u';', u'-');
        CDSExpCargaLin.append(
            {{QStringLiteral("Nblister"), codigo},
             {QStringLiteral("Numlin"), ++n},
             {QStringLiteral("idMedicamento"), QString::number(d->idMedicamento)},
             {QStringLiteral("Medicamento"), d->ProductName},
             {QStringLiteral("descripcion"), d->Descripcion},
             {QStringLiteral("Dosis"), dosis},
             {QStringLiteral("SPD"), d->SPD},
             {QStringLiteral("posologia"), d->PosologiaEtiqueta.isEmpty() ? d->Posologia : d->PosologiaEtiqueta}});
    }
    return true;
}

} // namespace qorv
