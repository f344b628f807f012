/*
 * Turns a care home's prescription file into interface rows and stores them. The import recognises
 * and parses the file, links each load to a patient of the category by whole number, and then
 * compares every dose total with that patient's treatment lines to give each row an action code.
 * The comparison writes nothing to the database; saving, deleting and replacing an interface are
 * separate calls, each in its own transaction, and replacing nests the other two. A last function
 * rewrites product codes in the file itself, so that the next import finds the pharmacy's product.
 */
#include "interfaces/exchange/CareHomeInterface.h"

#include "base/Cp1252.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "data/CatalogueIdentity.h"
#include "data/DataModule.h"
#include "data/SqliteStatement.h"
#include "interfaces/orders/TextOrders.h"
#include "patients/TreatmentChecks.h"
#include "rules/ExchangeFile.h"
#include "rules/MedicationGroups.h"
#include "rules/SharedUtils.h"
#include "settings/Preferences.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>

namespace qorv {

namespace {

// What the comparison needs from one catalogue row. With existe false the other members keep their
// defaults, so callers test it before they rely on spd or nombre.
struct ResiCatalogueFacts {
    bool existe = false;
    bool definido = false;
    bool spd = false;
    QString grupo;
    QString nombre; // Medicamento, a blank and Descripcion
};

// Looks the product up by the exact id given; the six-digit or national form has to be settled
// beforehand. No row gives the default facts, which are cached like the others, so a missing
// product is also queried just once.
ResiCatalogueFacts resiCatalogue(TDM& dm, qint64 code)
{
    ResiCatalogueFacts f;
    const auto rows = dm.rows(
        QStringLiteral("SELECT Definido, SPD, IdMedAgru, Medicamento, Descripcion FROM Medicamento "
                       "WHERE idMedicamento = :m"),
        {{QStringLiteral("m"), code}});
    if (rows.empty())
        return f;
    const QVariantMap& r = rows.front();
    f.existe = true;
    f.definido = rowValue(r, QStringLiteral("Definido")).toInt() != 0;
    f.spd = rowValue(r, QStringLiteral("SPD")).toInt() != 0;
    f.grupo = rowValue(r, QStringLiteral("IdMedAgru")).toString();
    f.nombre = rowValue(r, QStringLiteral("Medicamento")).toString() + u' '
        + rowValue(r, QStringLiteral("Descripcion")).toString();
    return f;
}

// A resident's treatment line: the columns the comparison reads, as the
// driver reads them.
struct ResiLine {
    // Kept as QVariant because null has its own meaning: a null IactTrat counts as active and a
    // null SPDP leaves the blister answer as it was. The order matches the SELECT list in
    // resiLines, which fills the struct by position.
    QVariant id, idMedicamento, inicio, fin, dosis, medico, spdp, iactTrat;
};

// Read once per resident, on the statement the connection keeps.
std::vector<ResiLine> resiLines(const QSqlDatabase& db, int idPaciente)
{
    // The order by id is needed later: the choice among several lines of one medication keeps the
    // first of equal rank, which is the oldest only because the rows come in this order.
    SqliteStatement q = SqliteStatement::kept(
        db,
        QStringLiteral("SELECT id, idMedicamento, Inicio, Fin, Dosis, Medico, SPDP, "
                       "IactTrat FROM SPD WHERE idPaciente = ? ORDER BY id"));
    q.bind(0, idPaciente);
    std::vector<ResiLine> lines;
    while (q.next())
        lines.push_back(
            {q.value(0), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5), q.value(6), q.value(7)});
    return lines;
}

// Builds the seven-digit national code from the six digits in the file by appending the check
// digit. If the check digit of 123456 were 4, the result would be 123456 * 10 + 4 = 1234564. Text
// that is not a number, or a number with no check digit, throws OrderError, so one bad code stops
// the whole comparison.
qint64 resiCode(const QString& sixDigits)
{
    bool ok = false;
    const qint64 n = sixDigits.trimmed().toLongLong(&ok);
    const std::optional<int> check = ok ? DigitoControl6(n) : std::nullopt;
    if (!check)
        throw OrderError(QStringLiteral("codigo de producto no valido '%1'").arg(sixDigits));
    return n * 10 + *check;
}

} // namespace

// Each band is a start, an end and a number, closed by a bar. The night is cut at midnight into
// two bands that both carry number 4, so no band runs backwards, and the five together cover the
// 24 hours without gap or overlap. A changed limit has to move its neighbour's too.
QString BandasResidenciaPorDefecto()
{
    return QStringLiteral("05:00-10:59--1|11:00-14:59--2|15:00-20:59--3|21:00-23:59--4|00:00-04:59--4|");
}

// Works in three steps: recognition, linking and comparison. A file that is not recognised returns
// before detalle is touched. Once it is recognised, errors are no longer swallowed: a bad line or
// a bad resident identifier leaves as an exception before any row has been appended.
ResiplusResult ImportarResiplus(TDM& dm, const QString& fichero, const QString& bandas, int codCategoria,
                                QList<ResiDetail>& detalle, const OrderProgress& progress, DrugInfoService* drugInfo)
{
    const QStringList lines = leerLineasPedido(fichero);
    bool recognised = false;
    try {
        // The line count is tested first, so the recogniser never sees a file of fewer than three
        // lines. An OrderError thrown while recognising only means that the file is of another
        // kind.
        recognised = lines.size() >= 3 && EsFicheroResiplus(lines);
    } catch (const OrderError&) {
        recognised = false;
    }
    if (!recognised)
        return ResiplusResult::NotRecognised;
    OrderTables t;
    LeerPedidoResiplus(lines, t, bandas.isEmpty() ? BandasResidenciaPorDefecto() : bandas, QDateTime::currentDateTime(),
                       progress);
    // The identifier is compared as a whole number: "007" and "7" are one
    // resident. The category's first patient of each number links it.
    struct Resident {
        int idPaciente = 0;
        QString refPaciente;
    };
    // Filled when the first load with a valid identifier comes up, then reused for the rest, so
    // that a file without loads costs no query on the patients.
    std::optional<QHash<qlonglong, Resident>> residents;
    for (OrderLoad& load : t.loads) {
        bool ok = false;
        const qlonglong n = load.PatientId.trimmed().toLongLong(&ok);
        // A bad identifier in the file stops the import, whereas a patient whose stored identifier
        // is not a number is just passed over below.
        if (!ok)
            throw OrderError(QStringLiteral("identificador de residente no valido '%1'").arg(load.PatientId));
        if (!residents) {
            residents.emplace();
            for (const QVariantMap& p : dm.rows(QStringLiteral("SELECT idPaciente, refPaciente, IDPaResi FROM Paciente "
                                                               "WHERE CodCategoria = :c AND TRIM(IDPaResi) <> ''"),
                                                {{QStringLiteral("c"), codCategoria}})) {
                bool pok = false;
                const qlonglong id = rowValue(p, QStringLiteral("IDPaResi")).toString().trimmed().toLongLong(&pok);
                // The contains test keeps the first patient read for a number; a plain insert
                // would let a later one replace it.
                if (pok && !residents->contains(id))
                    residents->insert(id,
                                      {rowValue(p, QStringLiteral("idPaciente")).toInt(),
                                       rowValue(p, QStringLiteral("refPaciente")).toString()});
            }
        }
        // A resident without a match stays in the list with no patient set, and the comparison
        // gives such a load PN rows.
        const auto found = residents->constFind(n);
        if (found != residents->constEnd()) {
            load.IDPaciente = found->idPaciente;
            load.RefPaciente = found->refPaciente;
        }
    }
    CalcularAccionesResiplus(dm, t, detalle, progress, drugInfo);
    return ResiplusResult::Read;
}

// For each load, first asks the drug-information questions, then reads the patient's lines,
// appends one row per dose total, and last appends a TB row for active lines the file does not
// account for. The rows go after those already in detalle, and the caches live for this one call.
void CalcularAccionesResiplus(TDM& dm, const OrderTables& t, QList<ResiDetail>& detalle, const OrderProgress& progress,
                              DrugInfoService* drugInfo)
{
    QHash<qint64, bool> apto; // one drug-information question per product
    // Nothing is written while the file is compared: each product's
    // catalogue row, and each resident's lines, are read once.
    QHash<qint64, ResiCatalogueFacts> catalogue;
    // Returns a copy, not a reference into the hash: the loop below still uses the facts of the
    // file's product after asking for those of the treated one, and that second insertion may move
    // the entries.
    const auto catalogueFacts = [&](qint64 code) {
        auto it = catalogue.constFind(code);
        if (it == catalogue.constEnd())
            it = catalogue.insert(code, resiCatalogue(dm, code));
        return *it;
    };
    // The file names a product by its national code; a catalogue typed by
    // hand holds the same medicine under its six digits. The product is the
    // catalogue's, whichever form it holds, so that the treatment line of
    // that medicine is found as the same product; a product the catalogue
    // does not hold keeps the file's national code.
    QHash<qint64, qint64> catalogueCodes;
    const int pais = PaisPreferencias();
    const auto catalogueCode = [&](qint64 national) {
        auto it = catalogueCodes.constFind(national);
        if (it == catalogueCodes.constEnd())
            it = catalogueCodes.insert(
                national, CodigoEnCatalogo(dm.mainDb(), QString::number(national), pais).value_or(national));
        return *it;
    };
    // The patients and medications a row of the interface already treats.
    QSet<std::pair<int, qint64>> treated;
    // Every row is added through here, so that treated stays in step with detalle. The ids are
    // read before the move, which may leave d empty.
    const auto append = [&](ResiDetail&& d) {
        if (!d.IDMedicamentoTra.isNull())
            treated.insert({d.IDPaciente.toInt(), d.IDMedicamentoTra.toLongLong()});
        detalle.append(std::move(d));
    };
    // Residents given the same doses share one posology text, found by the
    // 28 amounts themselves.
    QHash<QByteArray, QString> posologyOfAmounts;
    const QDate hoy = QDate::currentDate();
    // Rows the caller had already put in the list count as treated too, so no TB row is added for
    // a medication they cover.
    for (const ResiDetail& d : std::as_const(detalle)) {
        if (!d.IDMedicamentoTra.isNull())
            treated.insert({d.IDPaciente.toInt(), d.IDMedicamentoTra.toLongLong()});
    }
    // Each dose total gives exactly one row; the TB rows come on top, so this is a lower bound on
    // the final size.
    detalle.reserve(detalle.size() + t.totals.size());
    // Without loaded preferences the group setting is 0.
    const int grupoHomogeneo = Preferences ? Preferences->IGrupoHomogeneo : 0;
    int step = 0;
    for (const OrderLoad& load : t.loads) {
        if (progress)
            progress(++step, int(t.loads.size()));
        // The drug-information questions first: one may wait on the
        // service, and the resident's reads below hold the read lock.
        for (const DoseTotal& total : t.totals) {
            // The totals of all loads share one list, and Numcarga tells which load a total
            // belongs to.
            if (total.Numcarga != load.Numcarga)
                continue;
            const qint64 national = resiCode(total.IDMedicamento);
            // Only the answer 1 counts as suitable; any other answer is kept as false. The key is
            // the file's national code, not the catalogue's, and the second loop must look it up
            // by the same one.
            if (!apto.contains(national))
                apto.insert(national, MedicamentoEmblistable(QString::number(national), drugInfo) == 1);
        }
        // The resident's lines, stock and catalogue rows read as of one
        // moment, the read lock taken once rather than for every query.
        const SqliteReadTransaction moment(dm.mainDb());
        // An IDPaciente of 0 stands for no linked patient. Such a load has no lines to compare
        // with, so neither the cover nor the lines are read.
        const bool linked = load.IDPaciente != 0;
        std::optional<TreatmentCover> cover;
        std::vector<ResiLine> lines;
        if (linked) {
            cover.emplace(dm, load.IDPaciente, hoy);
            lines = resiLines(dm.mainDb(), load.IDPaciente);
        }
        QStringList loadCodes;
        for (const DoseTotal& total : t.totals) {
            if (total.Numcarga != load.Numcarga)
                continue;
            // Kept as the file writes them, for the TB test at the end, which compares six-digit
            // codes as text.
            loadCodes << total.IDMedicamento.trimmed();
            const qint64 national = resiCode(total.IDMedicamento);
            const qint64 code = catalogueCode(national);
            // The hash key below is the raw memory of the amounts. Padding bytes in Fraction could
            // make equal amounts differ, so a change to that type which brings padding stops the
            // build here.
            static_assert(std::has_unique_object_representations_v<Fraction>, "equal amounts, equal bytes");
            const QByteArray amounts(reinterpret_cast<const char*>(total.amounts.data()), sizeof(total.amounts));
            auto posology = posologyOfAmounts.constFind(amounts);
            // The semicolons become hyphens before the text is cached, so "1-0;0-1" is kept as
            // "1-0-0-1". The text is compared character by character with the stored Dosis further
            // down, so a change in this format would turn unchanged treatments into changed ones.
            if (posology == posologyOfAmounts.constEnd())
                posology = posologyOfAmounts.insert(amounts, PosologiaDesdeCeldas(total.Dosis()).replace(u';', u'-'));
            const QString nDosis = *posology;
            const ResiCatalogueFacts facts = catalogueFacts(code);
            // The blister answer is settled in steps, the later ones winning: the drug
            // information, the catalogue's SPD if the product is defined, the SPD of the product
            // actually treated, and last an SPDP of 0 on the line, which always turns it off. A
            // product the service finds suitable but a defined catalogue row marks SPD 0 comes out
            // false.
            bool blister = apto.value(national);
            if (facts.existe && facts.definido)
                blister = facts.spd;

            ResiDetail d;
            d.PatientId = load.PatientId;
            d.fecini = load.fecini;
            d.fecFin = load.fecFin;
            d.PatientName = load.PatientName;
            d.IDMedicamento = code;
            d.NDosis = nDosis;
            d.Medicamento = total.Medicamento;
            d.Medico = total.Medico;
            d.ExisteDB = facts.existe;
            d.Definido = facts.definido;
            // IDPaciente stays null on these rows, and the stored null is what later tells an
            // unlinked resident from a linked one.
            if (!linked) {
                d.Accion = QStringLiteral("PN");
                d.SPD = blister;
                append(std::move(d));
                continue;
            }
            d.IDPaciente = load.IDPaciente;
            d.RefPaciente = load.RefPaciente;
            // The medication of the patient to compare with. It may differ from the file's
            // product, and then the action code ends in H instead of M.
            const int tratado = cover->covering(int(code), facts.grupo, grupoHomogeneo);
            // The medication's active line before an inactive one, the
            // oldest first.
            const ResiLine* line = nullptr;
            qlonglong lineRank = 0;
            for (const ResiLine& l : lines) {
                const QVariant& med = l.idMedicamento;
                if (med.isNull() || med.toLongLong() != tratado)
                    continue;
                const QVariant& act = l.iactTrat;
                const qlonglong rank = act.isNull() ? 1 : act.toLongLong();
                if (!line || rank > lineRank) {
                    line = &l;
                    lineRank = rank;
                }
            }
            if (!line) {
                d.Accion = QStringLiteral("NM");
            } else {
                const ResiLine& l = *line;
                const QString vDosis = l.dosis.toString();
                // The first letter compares the posology, M for the same text and C for another;
                // the second compares the product, M for the same and H for another. A file dose
                // "1-0-1-0" against a stored "1-0-0-0" of the same product gives CM.
                d.Accion = QString(vDosis == nDosis ? u'M' : u'C') + QString(tratado == code ? u'M' : u'H');
                d.IDMedicamentoTra = tratado;
                d.VDosis = vDosis;
                d.IDTrata = l.id;
                const ResiCatalogueFacts tra = catalogueFacts(tratado);
                // From here the blister answer follows the product the patient has now, not the
                // one the file names.
                if (tra.existe) {
                    d.MedicamentoTra = tra.nombre;
                    blister = tra.spd;
                }
                if (!l.spdp.isNull() && l.spdp.toInt() == 0)
                    blister = false;
            }
            d.SPD = blister;
            append(std::move(d));
        }
        if (!linked)
            continue;
        // Looks for lines the file no longer mentions. It has to run after the loop over the
        // totals, because that loop fills both treated and loadCodes.
        for (const ResiLine& l : lines) {
            const qint64 med = l.idMedicamento.toLongLong();
            const bool matched = treated.contains({load.IDPaciente, med});
            const QVariant& act = l.iactTrat;
            // A line is left alone if a row already treats its medication, if its first six digits
            // appear in this load, or if it is inactive. Since append also records TB rows, two
            // active lines of one medication give a single TB row, for the one with the lower id.
            if (matched || loadCodes.contains(QString::number(med).left(6)) || (!act.isNull() && act.toInt() == 0))
                continue;
            const ResiCatalogueFacts facts = catalogueFacts(med);
            ResiDetail d;
            d.Accion = QStringLiteral("TB");
            d.PatientId = load.PatientId;
            d.IDPaciente = load.IDPaciente;
            d.RefPaciente = load.RefPaciente;
            d.PatientName = load.PatientName;
            d.fecini = dbToDate(l.inicio);
            d.fecFin = dbToDate(l.fin);
            d.IDMedicamentoTra = med;
            if (facts.existe)
                d.MedicamentoTra = facts.nombre;
            d.VDosis = l.dosis.toString();
            d.IDTrata = l.id;
            d.Medico = l.medico.toString();
            // A product missing from the catalogue is taken as blister packed, unless the line's
            // own SPDP says 0.
            d.SPD = facts.existe ? facts.spd : true;
            if (!l.spdp.isNull() && l.spdp.toInt() == 0)
                d.SPD = false;
            // A TB row names no product of the file, so both flags are set whatever the catalogue
            // holds.
            d.ExisteDB = d.Definido = true;
            append(std::move(d));
        }
    }
}

// Takes detalle by value because it sorts it; the caller's list keeps its order.
int GuardarInterfaceResi(TDM& dm, const QString& fichero, const QString& categoria, QList<ResiDetail> detalle,
                         const QString& autor, const QDateTime& when)
{
    // Identifiers compare as text, so "10" comes before "9". Actions sort alphabetically from CH
    // to TB, and the stable sort keeps the file's order among rows with the same resident and
    // action.
    std::stable_sort(detalle.begin(), detalle.end(), [](const ResiDetail& a, const ResiDetail& b) {
        if (a.PatientId != b.PatientId)
            return a.PatientId < b.PatientId;
        return a.Accion < b.Accion;
    });
    QSqlDatabase db = dm.mainDb();
    Transaction tx(db);
    const int id = int(insertRow(db, DatabaseKind::Main, QStringLiteral("InterfaceResi"),
                                 {{QStringLiteral("Autor"), autor.toUpper()},
                                  {QStringLiteral("Categoria"), categoria},
                                  {QStringLiteral("Fecha"), when},
                                  {QStringLiteral("Dia"), when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))},
                                  {QStringLiteral("Fichero"), fichero}}));
    // Hundreds of rows: each checked as insertRow checks it and bound
    // straight through SQLite on the statement the connection keeps.
    static const InsertStatement residentRows(DatabaseKind::Main, QStringLiteral("InterfaceResiPat"),
                                              {QStringLiteral("IDinterface"), QStringLiteral("PatientID"),
                                               QStringLiteral("IDPaciente"), QStringLiteral("RefPaciente"),
                                               QStringLiteral("fecini"), QStringLiteral("fecfin"),
                                               QStringLiteral("PatientName")});
    static const InsertStatement detailRows(
        DatabaseKind::Main, QStringLiteral("InterfaceResiPatDet"),
        {QStringLiteral("IDinterface"), QStringLiteral("IDIntResiPaci"), QStringLiteral("Accion"),
         QStringLiteral("fecini"), QStringLiteral("fecfin"), QStringLiteral("IDMedicamento"),
         QStringLiteral("IDMedicamentoTra"), QStringLiteral("NDosis"), QStringLiteral("VDosis"),
         QStringLiteral("Medicamento"), QStringLiteral("MedicamentoTra"), QStringLiteral("Medico"),
         QStringLiteral("SPD"), QStringLiteral("Definido"), QStringLiteral("ExisteDB"), QStringLiteral("IdTrata")});
    QHash<QString, qint64> residents;
    for (const ResiDetail& d : detalle) {
        auto resident = residents.constFind(d.PatientId);
        // The first row of each identifier creates the resident, and its dates become the
        // resident's dates. TB sorts last and carries the dates of a treatment line, so these are
        // used only for a resident who has nothing but TB rows.
        if (resident == residents.constEnd()) {
            resident = residents.insert(
                d.PatientId,
                insertKept(db, residentRows,
                           {id, d.PatientId, d.IDPaciente, d.RefPaciente, d.fecini, d.fecFin, d.PatientName}));
        }
        insertKept(db, detailRows,
                   {id, *resident, d.Accion, d.fecini, d.fecFin, d.IDMedicamento, d.IDMedicamentoTra, d.NDosis,
                    d.VDosis, d.Medicamento, d.MedicamentoTra, d.Medico, d.SPD, d.Definido, d.ExisteDB, d.IDTrata});
    }
    tx.commit();
    return id;
}

void BorrarInterfaceResi(TDM& dm, int idInterface)
{
    QSqlDatabase db = dm.mainDb();
    Transaction tx(db);
    const QVariantMap p{{QStringLiteral("id"), idInterface}};
    // Details go first, then residents, then the header, so that no row is left pointing at a
    // deleted parent at any step.
    runQuery(db, QStringLiteral("DELETE FROM InterfaceResiPatDet WHERE IDInterface = :id"), p);
    runQuery(db, QStringLiteral("DELETE FROM InterfaceResiPat WHERE IDInterface = :id"), p);
    runQuery(db, QStringLiteral("DELETE FROM InterfaceResi WHERE IDInterface = :id"), p);
    tx.commit();
}

int ReemplazarInterfaceResi(TDM& dm, const QString& fichero, const QString& categoria, const QList<ResiDetail>& detalle,
                            const QString& autor, const QDateTime& when)
{
    // The calls below open their own transactions inside this one, so their commits become final
    // only with the commit here. An exception on the way leaves the earlier interfaces in place.
    Transaction tx(dm.mainDb());
    for (const QVariantMap& r : dm.rows(QStringLiteral("SELECT IDInterface FROM InterfaceResi")))
        BorrarInterfaceResi(dm, rowValue(r, QStringLiteral("IDInterface")).toInt());
    const int id = GuardarInterfaceResi(dm, fichero, categoria, detalle, autor, when);
    tx.commit();
    return id;
}

// Works on the bytes of the whole file. Only a line that matches is encoded again; the others go
// back exactly as read, even if their bytes would not survive a round trip through text.
bool PrepararFicheroResiplus(const QString& fichero, const QString& idResidente, const QString& viejo,
                             const QString& nuevo, QString* error)
{
    QFile in(fichero);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    const QByteArray bytes = in.readAll();
    // Closed before saving, since the new copy is renamed over this same path.
    in.close();
    // Keep the file's own line ends: only the rewritten lines change.
    const QList<QByteArray> raw = bytes.split('\n');
    QByteArray out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QByteArray line = raw.at(i);
        // The carriage return is set aside so that it cannot end up in the last field, and is put
        // back after the line.
        const bool cr = line.endsWith('\r');
        if (cr)
            line.chop(1);
        const QString text = fromCp1252(line);
        if (text.startsWith(QLatin1String("05"))) {
            const QStringList f = text.split(u';');
            // The second field is the resident and the third the code. Both compare as trimmed
            // text, not as numbers, so "007" does not match "7" here, unlike in the import.
            if (f.size() >= 3 && f.at(1).trimmed() == idResidente.trimmed() && f.at(2).trimmed() == viejo.trimmed()) {
                QStringList g = f;
                g[2] = nuevo;
                line = toCp1252(g.join(u';'));
            }
        }
        out += line;
        if (cr)
            out += '\r';
        // Splitting leaves one piece more than there are line feeds, so the last piece gets none.
        // "a\nb\n" gives "a", "b" and an empty piece, and comes out unchanged.
        if (i + 1 < raw.size())
            out += '\n';
    }
    // The original stays as it was until commit renames the copy, so a failed write does not
    // damage it. When no line matches, the same bytes are written again and the result is still
    // true.
    QSaveFile save(fichero);
    if (!save.open(QIODevice::WriteOnly) || save.write(out) != out.size() || !save.commit()) {
        if (error)
            *error = save.errorString();
        return false;
    }
    return true;
}

} // namespace qorv
