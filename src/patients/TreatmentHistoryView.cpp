/*
 * Reads a patient's treatment versions from SPDHIST for display and lays out two printed listings
 * of what changed in them. VersionesHistorico lists the versions, LineasVersionHistorico gives the
 * lines of one of them, and ColorLineaHistorico colours such a line from the keys put there.
 * ListadoHistorico runs the printing: DiffCDSHistorico fills a change table, which is printed by
 * version, or is first turned by MovimientosUsoHistorico into periods of use and printed by
 * medication. Both listings take their page header from histReport and give the layout callbacks
 * that share ownership of the prepared rows.
 */
#include "patients/TreatmentHistoryView.h"

#include "base/DateText.h"

#include "base/Language.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/CatalogueIdentity.h"
#include "data/DataModule.h"
#include "data/TreatmentHistory.h"
#include "patients/ReportParts.h"
#include "rules/PosologyText.h"

#include <map>
#include <memory>

namespace qorv {

namespace {

QString histDateTime(const QVariant& v)
{
    return TextoFechaHora(dbToDateTime(v));
}

// The change texts are separated by line breaks of either order.
QStringList histLines(const QString& s)
{
    QStringList out;
    qsizetype from = 0;
    // Runs one step past the end so that the last piece is added too. Empty pieces are dropped: in
    // "A\r\nB" the break at 1 yields A, the one at 2 yields nothing, and the end at 4 yields B.
    for (qsizetype i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == u'\r' || s[i] == u'\n') {
            if (i > from)
                out << s.mid(from, i - from);
            from = i + 1;
        }
    // At least one entry is returned, because the listings derive a row's height from the count
    // and even an empty text needs one line of space.
    if (out.isEmpty())
        out << QString();
    return out;
}

// A fixed caption of a listing's form: a translatable text keyed by its item.
QString histCaption(const QString& form, const QString& item, const char* spanish)
{
    // The captions are UTF-8 literals, some with accented letters, hence fromUtf8.
    return labels::reportCaption(form, item, QString::fromUtf8(spanish));
}

// Sets up what the two listings have in common: page measures, title and the patient block. The
// form name is also the key under which captions are translated, so each listing passes its own.
QorvReport histReport(const QString& form, const char* title, const HistoryListingPatient& p,
                      const LabelSettings& settings, const QDate& printDate)
{
    QorvReport r;
    r.form = form;
    r.title = histCaption(form, QStringLiteral("Titulo"), title);
    r.headerMm = 42;
    r.footerMm = 24;
    r.titleFamily = QStringLiteral("Arial");
    r.titlePt = 14;
    r.settings = settings;
    r.printDate = printDate;
    const QColor scheme = reportSchemeColor();
    const QColor value = reportValueColor();
    // Everything is captured by value because the callback is kept in the returned report and runs
    // after this function has ended. The lowest items end at 36 mm, inside the 42 mm header set
    // above.
    r.headerExtra = [p, scheme, value, form](BandItems& out, const BandInfo&) {
        out.push_back(tinted(textItem(QStringLiteral("LPaciente"), QRectF(0, 26, 22, 5),
                                      histCaption(form, QStringLiteral("LPaciente"), "PACIENTE"), reportFont(10, true)),
                             scheme));
        out.push_back(textItem(QStringLiteral("QRPaciente"), QRectF(22, 26, 168, 5),
                               p.ref + QStringLiteral("  ") + p.nombre, reportFont(10, true)));
        out.push_back(
            tinted(textItem(QStringLiteral("LFechaAlta"), QRectF(0, 32, 25, 4),
                            histCaption(form, QStringLiteral("LFechaAlta"), "FECHA ALTA:"), reportFont(8, true)),
                   scheme));
        out.push_back(tinted(
            textItem(QStringLiteral("QRFechaAlta"), QRectF(25, 32, 40, 4), TextoFecha(p.alta), reportFont(8)), value));
        out.push_back(
            tinted(textItem(QStringLiteral("LFechaBaja"), QRectF(95, 32, 25, 4),
                            histCaption(form, QStringLiteral("LFechaBaja"), "FECHA BAJA:"), reportFont(8, true)),
                   scheme));
        out.push_back(tinted(
            textItem(QStringLiteral("QRFechaBaja"), QRectF(120, 32, 40, 4), TextoFecha(p.baja), reportFont(8)), value));
    };
    return r;
}

QString str(const MemTable& t, int row, const char* field)
{
    return t.value(row, QLatin1String(field)).toString();
}

} // namespace

std::vector<HistVersion> VersionesHistorico(TDM& dm, int idPaciente, bool soloCarga)
{
    // One row per version: a version's rows share its date, user and mark.
    QString sql = QStringLiteral(
        "SELECT IdVersion AS IdVersion, MIN(FechaActualizacion) AS FechaActualizacion, "
        "MIN(Username) AS Username, MAX(iUCarga) AS iUCarga FROM SPDHIST WHERE idPaciente = :p ");
    // Has to be added before the GROUP BY, where it still belongs to the WHERE clause; each piece
    // ends in a space so that the next can follow.
    if (soloCarga)
        sql += QStringLiteral("AND iUCarga = 1 ");
    sql += QStringLiteral("GROUP BY IdVersion ORDER BY IdVersion DESC");
    std::vector<HistVersion> out;
    const QString si = Lng(QStringLiteral("STR_SI"), QStringLiteral("SI"));
    const QString no = Lng(QStringLiteral("STR_NO"), QStringLiteral("NO"));
    for (const QVariantMap& r : dm.rows(sql, {{QStringLiteral("p"), idPaciente}})) {
        HistVersion v;
        v.version = rowValue(r, QStringLiteral("IdVersion")).toInt();
        v.fecha = dbToDateTime(rowValue(r, QStringLiteral("FechaActualizacion")));
        // The mark is the highest of the version's rows, so a single row with 1 is enough for a
        // yes.
        v.icarga = rowValue(r, QStringLiteral("iUCarga")).toInt() == 1 ? si : no;
        v.username = rowValue(r, QStringLiteral("Username")).toString();
        out.push_back(v);
    }
    return out;
}

std::vector<QVariantMap> LineasVersionHistorico(TDM& dm, int idPaciente, int version)
{
    // The catalogue columns get names starting with M so that they cannot be taken for the
    // history's own columns. MExiste is null when the join found no medicine, which is how the
    // loop below recognises a line that needs the second lookup.
    const std::vector<QVariantMap> rows = dm.rows(
        QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("SPDHIST"), QStringLiteral("h"))
            + QStringLiteral(
                ", m.Medicamento AS MMedicamento, m.Descripcion AS MDescripcion, m.DescUsuario AS MDescUsuario, "
                "m.SPD AS MSPD, m.idMedicamento AS MExiste FROM SPDHIST h LEFT JOIN Medicamento m ON m.idMedicamento = "
                "h.Idmedicamento "
                "WHERE h.Idpaciente = :p AND h.Idversion = :v ORDER BY h.Id"),
        {{QStringLiteral("p"), idPaciente}, {QStringLiteral("v"), version}});
    std::vector<QVariantMap> out;
    for (const QVariantMap& r : rows) {
        const auto v = [&r](const char* f) { return rowValue(r, QLatin1String(f)); };
        QVariantMap l;
        l.insert(QStringLiteral("Idpaciente"), v("Idpaciente").toInt());
        l.insert(QStringLiteral("ID"), v("Id").toInt());
        l.insert(QStringLiteral("IdMedicamento"), v("Idmedicamento").toInt());
        l.insert(QStringLiteral("Dosis"), v("Dosis").toString());
        l.insert(QStringLiteral("DosisEtiqueta"), v("DosisEtiqueta").toString());
        l.insert(QStringLiteral("Medico"), v("Medico").toString());
        l.insert(QStringLiteral("Inicio"), dbToDateTime(v("Inicio")));
        // An open end stays a null value, which ColorLineaHistorico tests before it compares
        // dates.
        l.insert(QStringLiteral("Fin"), v("Fin").isNull() ? QVariant() : QVariant(dbToDateTime(v("Fin"))));
        l.insert(QStringLiteral("DosisS1"), v("Dosis").toString());
        l.insert(QStringLiteral("DosisS4"), v("DosisS4").toString());
        l.insert(QStringLiteral("DosisS2"), v("DosisS2").toString());
        l.insert(QStringLiteral("Notas"), v("Notas").toString());
        // Passed on as stored, like IActTrat below, because null has a meaning of its own: no
        // choice made on the line for SPDP, and not switched off for IActTrat.
        l.insert(QStringLiteral("SPDP"), v("SPDP"));
        l.insert(QStringLiteral("IActTrat"), v("IactTrat"));
        QString nombre;
        // A line may hold the other form of its medicine's code (a pack's
        // seven-digit national code, the catalogue the six digits): it is
        // named by the catalogue's medicine all the same.
        QVariantMap medicamento = r;
        // Looks for the medicine under the other form of the code. If that fails too,
        // `medicamento` remains the history row with its null MExiste, and the name becomes the
        // code in brackets.
        if (v("MExiste").isNull()) {
            if (const std::optional<qint64> id = CodigoEnCatalogo(dm.mainDb(), v("Idmedicamento").toString(),
                                                                  PaisPreferencias())) {
                const auto m = dm.rows(
                    QStringLiteral("SELECT Medicamento AS MMedicamento, Descripcion AS MDescripcion, "
                                   "DescUsuario AS MDescUsuario, SPD AS MSPD, idMedicamento AS "
                                   "MExiste FROM Medicamento WHERE idMedicamento = :m"),
                    {{QStringLiteral("m"), *id}});
                if (!m.empty())
                    medicamento = m.front();
            }
        }
        const auto mv = [&medicamento](const char* f) { return rowValue(medicamento, QLatin1String(f)); };
        // A line holding 123456 that has no catalogue medicine is shown as [123456].
        if (mv("MExiste").isNull()) {
            nombre = QStringLiteral("[%1]").arg(v("Idmedicamento").toInt());
        } else {
            // The user's own description replaces name and description together, unless it is
            // blank.
            nombre = mv("MDescUsuario").toString().trimmed().isEmpty()
                ? mv("MMedicamento").toString() + u' ' + mv("MDescripcion").toString()
                : mv("MDescUsuario").toString();
        }
        l.insert(QStringLiteral("Medicamento"), nombre);
        const QVariant spdp = v("SPDP");
        // A value on the line decides alone, and only 1 means yes. With null the medicine's flag
        // counts, which is no for a medicine that was not found.
        l.insert(QStringLiteral("Qorv"), spdp.isNull() ? mv("MSPD").toInt() != 0 : spdp.toInt() == 1);
        // The label's wording is shown when there is one, otherwise the plain dose.
        l.insert(QStringLiteral("DosisVer"),
                 v("DosisEtiqueta").toString().isEmpty() ? v("Dosis").toString() : v("DosisEtiqueta").toString());
        l.insert(QStringLiteral("Toma5"), v("toma5").toInt() != 0);
        l.insert(QStringLiteral("ICargaManual"), v("iCargaManual").toInt() != 0);
        out.push_back(l);
    }
    return out;
}

// Each test may overwrite the colour chosen before it, so the order is the priority: an ended line
// wins over an inactive one, then a manual load, then the extra intake, and last the blister flag.
// Moving a test changes which colour is seen when several apply. The line must have the keys that
// LineasVersionHistorico sets.
QColor ColorLineaHistorico(const QVariantMap& l, const QDate& hoy)
{
    QColor c = rowValue(l, QStringLiteral("Qorv")).toBool() ? QColor(Qt::blue) : QColor(Qt::darkGreen);
    if (rowValue(l, QStringLiteral("Toma5")).toBool())
        c = QColor(0x80, 0x00, 0x80);
    if (rowValue(l, QStringLiteral("ICargaManual")).toBool())
        c = QColor(0x8B, 0x68, 0xBB); // $00BB688B
    const QVariant act = rowValue(l, QStringLiteral("IActTrat"));
    // Only a stored zero greys the line; null counts as active.
    if (!act.isNull() && act.toInt() == 0)
        c = QColor(0x90, 0x90, 0x90);
    const QVariant fin = rowValue(l, QStringLiteral("Fin"));
    // A line that ends on the day `hoy` is not yet shown as ended.
    if (!fin.isNull() && dbToDate(fin).isValid() && dbToDate(fin) < hoy)
        c = QColor(0xC1, 0x09, 0x37); // $003709C1
    return c;
}

// Classifies a dose text by what follows its first colon. "1-0-1-0:T" gives T, "1-0-1-0:3" gives D
// because the second part is one digit from 1 to 7, and "1-0-1-0:X:R" gives D because of its third
// part. Other texts give an empty result.
QString ListadoHistoricoTipo(const QString& posologia)
{
    const QStringList f = posologia.split(u':');
    // Takes the whole rest after the first colon, not just the second part, so "1-0-1-0:T:R" is
    // not a T and goes on to the third-part test, which makes it a D.
    const int colon = int(posologia.indexOf(u':'));
    if (colon >= 0 && posologia.mid(colon + 1) == QLatin1String("T"))
        return QStringLiteral("T");
    if (f.size() > 1 && f[1].size() == 1 && f[1][0] >= u'1' && f[1][0] <= u'7')
        return QStringLiteral("D");
    if (f.size() > 2 && (f[2] == QLatin1String("D") || f[2] == QLatin1String("R")))
        return QStringLiteral("D");
    return {};
}

void CreateCDSMovimientosUso(MemTable& t)
{
    t.clearFields();
    using F = FieldType;
    t.addField(QStringLiteral("IdVersion"), F::Integer);
    t.addField(QStringLiteral("Fecha"), F::DateTime);
    t.addField(QStringLiteral("Idmedicamento"), F::Integer);
    t.addField(QStringLiteral("Inicio"), F::DateTime);
    t.addField(QStringLiteral("Fin"), F::DateTime);
    t.addField(QStringLiteral("iUCarga"), F::Text, 10);
    t.addField(QStringLiteral("Dosis"), F::Text, 500);
    // Hold the first four dash-separated parts of a dose, in this order, as
    // MovimientosUsoHistorico splits them.
    for (const char* k : {"D", "C", "T", "N"})
        t.addField(QLatin1String(k), F::Text, 30);
    t.addField(QStringLiteral("ID"), F::Integer);
    t.addField(QStringLiteral("Username"), F::WideText, 50);
    t.addField(QStringLiteral("Medicamento"), F::WideText, 250);
    t.addField(QStringLiteral("DescCambio"), F::WideText, 250);
    t.addField(QStringLiteral("Dosis_et"), F::WideText, 500);
    t.createDataSet();
}

// Turns change rows into periods of use. Rows are gathered per pair of medication and line id,
// gone through from the newest version to the oldest, and each gives one output row with its
// start, end and dose. Rows already in `uso` are discarded.
void MovimientosUsoHistorico(const MemTable& cambiosIn, MemTable& uso)
{
    if (!uso.isActive())
        CreateCDSMovimientosUso(uso);
    uso.emptyDataSet();
    // The medication lines in order of first appearance.
    std::vector<std::pair<int, int>> pares;
    // Collects the distinct pairs. Their order here fixes the running number each one gets below,
    // so it is taken from the caller's table before any sorting.
    for (int i = 0; i < cambiosIn.rowCount(); ++i) {
        const std::pair<int, int> k{cambiosIn.value(i, QStringLiteral("Idmedicamento")).toInt(),
                                    cambiosIn.value(i, QStringLiteral("Id")).toInt()};
        if (std::find(pares.begin(), pares.end(), k) == pares.end())
            pares.push_back(k);
    }
    // Sorted on a copy, so the caller's order is left alone. The rows must come newest version
    // first, as the tests on k below take 1 for the newest and n for the oldest.
    MemTable cambios = cambiosIn.clone();
    cambios.setIndex({QStringLiteral("IdVersion")}, {QStringLiteral("IdVersion")});
    // Recognises deleted rows by comparing texts, so it has to be the very wording, in the same
    // language, that the change table was filled with.
    const QString borrado = Lng(QStringLiteral("STR_ACCION_BORRADO"), QStringLiteral("BORRADO"));
    int numero = 0;
    for (const auto& [med, id] : pares) {
        // Counts the pairs from 1 and is written to the ID column; the line id of the history
        // itself is not carried over.
        ++numero;
        std::vector<int> filas;
        for (int i = 0; i < cambios.rowCount(); ++i)
            if (cambios.value(i, QStringLiteral("Idmedicamento")).toInt() == med
                && cambios.value(i, QStringLiteral("Id")).toInt() == id)
                filas.push_back(i);
        const int n = int(filas.size());
        for (int k = 1; k <= n; ++k) {
            const int i = filas[size_t(k - 1)];
            const QDateTime fecha = dbToDateTime(cambios.value(i, QStringLiteral("Fecha")));
            const QVariant inicioV = cambios.value(i, QStringLiteral("Inicio"));
            const QDateTime inicio = dbToDateTime(inicioV);
            // The period this version was in use: from the version's date
            // (or the line's own later start), the oldest from its start.
            QDateTime start = fecha;
            // A version dated 10 March with a line start of 15 March counts from the 15th. With a
            // line start of 1 March it counts from the 10th.
            if (inicio.isValid() && (!start.isValid() || inicio > start))
                start = inicio;
            // The oldest row takes the line's own start whatever the version's date: in the case
            // of 1 March above, the 1st instead of the 10th. This also applies to a pair with a
            // single row.
            if (k == n)
                start = inicio;
            const QVariant finV = cambios.value(i, QStringLiteral("Fin"));
            QDateTime end = finV.isNull() ? QDateTime() : dbToDateTime(finV);
            if (k > 1 && (!end.isValid() || end < start))
                end = start;
            QString d, c, t, nn;
            const bool spd = cambios.value(i, QStringLiteral("SPD")).toBool();
            const QString dosis = str(cambios, i, "Dosis");
            const QString dosisS2 = str(cambios, i, "DosisS2");
            // Only blister lines are split into the four intake columns, and only if one of their
            // dose texts is of type D; Dosis is tried before DosisS2.
            if (spd) {
                QString fuente;
                if (ListadoHistoricoTipo(dosis) == QLatin1String("D"))
                    fuente = dosis;
                else if (ListadoHistoricoTipo(dosisS2) == QLatin1String("D"))
                    fuente = dosisS2;
                if (!fuente.isEmpty()) {
                    // The part before the first colon is split at the dashes: "1-0-1-0:3" gives 1,
                    // 0, 1 and 0. Missing parts come out empty, since value() returns an empty
                    // text beyond the end of the list.
                    const QStringList tomas = fuente.section(u':', 0, 0).split(u'-');
                    d = tomas.value(0);
                    c = tomas.value(1);
                    t = tomas.value(2);
                    nn = tomas.value(3);
                }
            }
            // A line outside the blister shows DosisS2 in the Dosis column when it has one. Dates
            // that are not valid are stored as null.
            QVariantMap row{{QStringLiteral("DescCambio"), str(cambios, i, "Desccambio")},
                            {QStringLiteral("IdVersion"), cambios.value(i, QStringLiteral("IdVersion"))},
                            {QStringLiteral("Fecha"), fecha},
                            {QStringLiteral("Username"), str(cambios, i, "username")},
                            {QStringLiteral("Idmedicamento"), med},
                            {QStringLiteral("Medicamento"), str(cambios, i, "Medicamento")},
                            {QStringLiteral("Dosis_et"), PosologiaLegible(str(cambios, i, "Dosis_et"))},
                            {QStringLiteral("Dosis"), !spd && !dosisS2.isEmpty() ? dosisS2 : dosis},
                            {QStringLiteral("iUCarga"), str(cambios, i, "Iucarga")},
                            {QStringLiteral("ID"), numero},
                            {QStringLiteral("Inicio"), start.isValid() ? QVariant(start) : QVariant()},
                            {QStringLiteral("Fin"), end.isValid() ? QVariant(end) : QVariant()},
                            {QStringLiteral("D"), d},
                            {QStringLiteral("C"), c},
                            {QStringLiteral("T"), t},
                            {QStringLiteral("N"), nn}};
            // A deleted line has no dose in use, so its dose columns are blanked, while its dates
            // and change text stay.
            if (str(cambios, i, "Desccambio") == borrado)
                for (const char* f : {"Dosis_et", "Dosis", "D", "C", "T", "N"})
                    row.insert(QLatin1String(f), QString());
            uso.append(row);
        }
    }
}

HistoryListingPatient HistoryListingPatient::of(TDM& dm, int idPaciente)
{
    HistoryListingPatient p;
    const auto rows = dm.rows(
        QStringLiteral(
            "SELECT refPaciente AS refPaciente, Nombre AS Nombre, FechaAlta AS FechaAlta, FechaBaja AS FechaBaja "
            "FROM Paciente WHERE idPaciente = :p"),
        {{QStringLiteral("p"), idPaciente}});
    // An unknown patient gives empty texts and invalid dates, not an error, so a listing can still
    // be laid out.
    if (rows.empty())
        return p;
    p.ref = rowValue(rows.front(), QStringLiteral("refPaciente")).toString();
    p.nombre = rowValue(rows.front(), QStringLiteral("Nombre")).toString();
    p.alta = dbToDate(rowValue(rows.front(), QStringLiteral("FechaAlta")));
    p.baja = dbToDate(rowValue(rows.front(), QStringLiteral("FechaBaja")));
    return p;
}

Document PrintQRMovHistoricoTrata(const MemTable& cambios, const HistoryListingPatient& paciente,
                                  const LabelSettings& settings, const QDate& printDate)
{
    // The copy is sorted and not the caller's table. Version comes first in the index because the
    // rows of one version must lie together to form one group.
    MemTable ordered = cambios.clone();
    ordered.setIndex({QStringLiteral("Idversion"), QStringLiteral("Idmedicamento")});
    // Each row's texts, made once in the order printed: the layout asks for
    // them band by band, its heights and its groups more than once.
    struct Linea {
        QString version, usuario, fecha, cargas, medicamento, idMedicamento, inicio, fin;
        QStringList cambio;
    };
    // Shared ownership, since the callbacks below each keep a copy of the pointer and need the
    // rows for as long as the report exists.
    auto rows = std::make_shared<std::vector<Linea>>();
    {
        const auto at = [&ordered](const char* f) { return ordered.fieldIndex(QLatin1String(f)); };
        // The field positions are looked up once here, so that the loop over the rows does not
        // search by name for every cell.
        const int fVersion = at("IdVersion"), fUsuario = at("username"), fFecha = at("Fecha"), fCargas = at("Iucarga"),
                  fMed = at("Medicamento"), fIdMed = at("idmedicamento"), fInicio = at("Inicio"), fFin = at("Fin"),
                  fCambio = at("Desccambio");
        rows->reserve(size_t(ordered.rowCount()));
        // The values are matched to the members of Linea by position. Nearly all of them are
        // QString, so two swapped entries would compile and print under the wrong captions.
        for (int i = 0; i < ordered.rowCount(); ++i)
            rows->push_back({ordered.value(i, fVersion).toString(), ordered.value(i, fUsuario).toString(),
                             histDateTime(ordered.value(i, fFecha)), ordered.value(i, fCargas).toString(),
                             ordered.value(i, fMed).toString(), ordered.value(i, fIdMed).toString(),
                             TextoFecha(dbToDate(ordered.value(i, fInicio))),
                             TextoFecha(dbToDate(ordered.value(i, fFin))),
                             histLines(ordered.value(i, fCambio).toString())});
    }
    const QString form = QStringLiteral("FQRMovHistoricoTrata");
    QorvReport r = histReport(form, "HISTORIA DE CAMBIOS: FRECUENCIA, ACTUALIZACIÓN", paciente, settings, printDate);
    BandedReport b = makeQorvReport(r);
    const QColor scheme = reportSchemeColor();
    const QColor value = reportValueColor();
    b.rowCount = int(rows->size());
    // Rows with the same version text form one group, headed by the band below.
    b.groupKey = [rows](int row) { return (*rows)[size_t(row)].version; };
    b.groupHeader.heightMm = 17;
    // The group header's captions, the same on every version.
    const auto caption = [&form](const char* item, const char* spanish) {
        return histCaption(form, QLatin1String(item), spanish);
    };
    // The group header picks captions by position, 0 to 3 through `pair` and 4 directly, so the
    // order here must match the numbers used there. They are fetched once because the band is
    // filled for every version.
    const QStringList captions{caption("LQRVersion", "VERSION"), caption("LQRUsuario", "USUARIO"),
                               caption("LQRFecha", "FECHA MODIFICACION"), caption("LQRCargas", "UTILIZADO EN CARGAS"),
                               caption("LCambios", "CAMBIOS")};
    b.groupHeader.fill = [rows, scheme, value, captions](BandItems& out, const BandInfo& info) {
        const Linea& l = (*rows)[size_t(info.row)];
        // Draws a caption at 2 mm and its value at 6.5 mm in the same column; `which` is the
        // caption's position in the list above.
        const auto pair = [&](const char* name, double x, double w, int which, const QString& text) {
            const QString label = QStringLiteral("L") + QLatin1String(name);
            out.push_back(tinted(textItem(label, QRectF(x, 2, w, 4), captions[which], reportFont(8, true)), scheme));
            out.push_back(tinted(textItem(QLatin1String(name), QRectF(x, 6.5, w, 4), text, reportFont(9)), value));
        };
        pair("QRVersion", 0, 25, 0, l.version);
        pair("QRUsuario", 25, 55, 1, l.usuario);
        pair("QRFecha", 80, 45, 2, l.fecha);
        pair("QRCargas", 125, 50, 3, l.cargas);
        out.push_back(tinted(
            textItem(QStringLiteral("LCambios"), QRectF(0, 12, 40, 4), captions[4], reportFont(8, true)), scheme));
        // Lies at 16.5 mm, just inside the 17 mm given to the band; moving it down requires a
        // taller header.
        out.push_back(
            shapeItem(QStringLiteral("QRRegla"), QRectF(0, 16.5, info.widthMm, 0), ShapeKind::HorizontalLine));
    };
    // Allows 3.6 mm for each line of the change text plus 1 mm of margin: one line gives 4.6 mm,
    // three give 11.8 mm. histLines returns at least one line, so the height is never below 4.6
    // mm.
    b.detailHeight = [rows](int row) { return 1.0 + 3.6 * double((*rows)[size_t(row)].cambio.size()); };
    b.detail.heightMm = 4.6;
    b.detail.fill = [rows, value](BandItems& out, const BandInfo& info) {
        const Linea& l = (*rows)[size_t(info.row)];
        out.push_back(textItem(QStringLiteral("QRMedicamento"), QRectF(0, 0.5, 70, 3.6), l.medicamento, reportFont(8)));
        // Its height comes from the same line count as detailHeight, with half a millimetre left
        // above and below. Changing the 3.6 in one place only would make the text and its row
        // disagree.
        out.push_back(tinted(memoItem(QStringLiteral("QRDescCambio"),
                                      QRectF(72, 0.5, 48, 3.6 * double(l.cambio.size())), l.cambio, reportFont(8)),
                             value));
        out.push_back(
            textItem(QStringLiteral("QRIdmedicamento"), QRectF(122, 0.5, 20, 3.6), l.idMedicamento, reportFont(8)));
        out.push_back(textItem(QStringLiteral("QRInicio"), QRectF(144, 0.5, 22, 3.6), l.inicio, reportFont(8)));
        out.push_back(textItem(QStringLiteral("QRFin"), QRectF(168, 0.5, 22, 3.6), l.fin, reportFont(8)));
    };
    return layoutBanded(b);
}

Document PrintQRMovHistoricoTrataMedicamento(const MemTable& uso, const HistoryListingPatient& paciente,
                                             const LabelSettings& settings, const QDate& printDate)
{
    // Here the callbacks read the cells straight from a shared copy of the table, which they keep
    // alive; sorting it does not touch the caller's.
    auto rows = std::make_shared<MemTable>(uso.clone());
    // The medication leads so that its rows are neighbours and make one group; within it the
    // periods run by start and then by version.
    rows->setIndex({QStringLiteral("Idmedicamento"), QStringLiteral("Inicio"), QStringLiteral("IdVersion")});
    const QString form = QStringLiteral("FQRMovHistoricoTrataMedicamento");
    QorvReport r = histReport(form, "HISTORICO DE USO DE MEDICAMENTOS", paciente, settings, printDate);
    BandedReport b = makeQorvReport(r);
    const QColor scheme = reportSchemeColor();
    const QColor value = reportValueColor();
    struct Col {
        const char* name;
        const char* title;
        const char* field;
        double x, w;
    };
    // Positions and widths are in millimetres, and each column begins where the one before ends:
    // 84 + 56 = 140 for the first intake column, up to 190 at the right edge. A new width means
    // shifting all columns after it. The table is static, so the callbacks can use it without
    // capturing it.
    static const Col cols[] = {
        {"QRDescCambio", "", "DescCambio", 0, 40},
        {"QRInicio", "INICIO", "Inicio", 40, 22},
        {"QRFin", "FIN", "Fin", 62, 22},
        {"QRDosis_et", "DOSIS", "Dosis_et", 84, 56},
        {"QRD", "D", "D", 140, 10},
        {"QRC", "C", "C", 150, 10},
        {"QRT", "C", "T", 160, 10},
        {"QRN", "N", "N", 170, 10},
        {"QRId", "", "ID", 180, 10},
    };
    b.rowCount = rows->rowCount();
    // Groups by medication only, so several treatment lines of the same medicine appear under one
    // heading and are told apart by the ID column.
    b.groupKey = [rows](int row) { return str(*rows, row, "Idmedicamento"); };
    b.groupHeader.heightMm = 12;
    b.groupHeader.fill = [rows, scheme, form](BandItems& out, const BandInfo& info) {
        out.push_back(
            tinted(textItem(QStringLiteral("LMedicamento"), QRectF(0, 1.5, 30, 4.5),
                            histCaption(form, QStringLiteral("LMedicamento"), "MEDICAMENTO"), reportFont(9, true)),
                   scheme));
        out.push_back(
            textItem(QStringLiteral("QRMedicamento"), QRectF(30, 1.5, 160, 4.5),
                     str(*rows, info.row, "Idmedicamento") + QStringLiteral("  ") + str(*rows, info.row, "Medicamento"),
                     reportFont(9, true)));
        // A column with an empty title gets no caption, and so no caption lookup either.
        for (const Col& c : cols)
            if (*c.title)
                out.push_back(tinted(textItem(QStringLiteral("T") + QLatin1String(c.name), QRectF(c.x, 7, c.w, 4),
                                              histCaption(form, QStringLiteral("T") + QLatin1String(c.name), c.title),
                                              reportFont(8, true)),
                                     scheme));
        out.push_back(
            shapeItem(QStringLiteral("QRRegla"), QRectF(0, 11.5, info.widthMm, 0), ShapeKind::HorizontalLine));
    };
    // Has to count lines just as the detail band does for its memo: both call histLines on
    // DescCambio and allow 3.6 mm a line.
    b.detailHeight = [rows](int row) { return 1.0 + 3.6 * double(histLines(str(*rows, row, "DescCambio")).size()); };
    b.detail.heightMm = 4.6;
    b.detail.fill = [rows, value](BandItems& out, const BandInfo& info) {
        for (const Col& c : cols) {
            const QString f = QLatin1String(c.field);
            // The only column that may take several lines; the others are one line high and keep
            // to the top of the row.
            if (f == QLatin1String("DescCambio")) {
                const QStringList l = histLines(str(*rows, info.row, c.field));
                out.push_back(tinted(
                    memoItem(QLatin1String(c.name), QRectF(c.x, 0.5, c.w, 3.6 * double(l.size())), l, reportFont(8)),
                    value));
                continue;
            }
            // The two period columns hold date and time in the table but are printed as dates
            // alone; the rest is printed as its text.
            const QString text = f == QLatin1String("Inicio") || f == QLatin1String("Fin")
                ? TextoFecha(dbToDate(rows->value(info.row, f)))
                : str(*rows, info.row, c.field);
            out.push_back(textItem(QLatin1String(c.name), QRectF(c.x, 0.5, c.w, 3.6), text, reportFont(8)));
        }
    };
    return layoutBanded(b);
}

Document ListadoHistorico(TDM& dm, int idPaciente, int opcion, bool soloCarga, const LabelSettings& settings)
{
    MemTable cambios;
    // The fields are set up before DiffCDSHistorico is given the table to fill.
    CreateCDSMovHistorico(cambios);
    const HistoryListingPatient p = HistoryListingPatient::of(dm, idPaciente);
    // Only option 1 prints the changes by version, and only there does `soloCarga` have an effect.
    // Any other option prints the periods of use.
    if (opcion == 1) {
        DiffCDSHistorico(dm, idPaciente, soloCarga, false, cambios);
        return PrintQRMovHistoricoTrata(cambios, p, settings);
    }
    // The periods of use are built with a fixed true in the place of `soloCarga`, whatever the
    // caller asked for.
    DiffCDSHistorico(dm, idPaciente, true, true, cambios);
    // Needs no fields of its own yet: MovimientosUsoHistorico creates them when it finds the table
    // inactive.
    MemTable uso;
    MovimientosUsoHistorico(cambios, uso);
    return PrintQRMovHistoricoTrataMedicamento(uso, p, settings);
}

} // namespace qorv
