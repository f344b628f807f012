/*
 * Works out what changed in a patient's treatment between one load and the load before it, and
 * writes one row per new, changed or deleted line into a movement table.
 * DiferenciasRecargaAnterior drives the work: VersionTratamientoDeRecarga turns each of the two
 * loads into a treatment version, versionLines reads the lines of both, and key pairs them. For a
 * pair, differs decides whether a row is due and changes words it; appendRow then writes it. The
 * database is only read. The table is emptied before the first early return, so a run that finds
 * nothing to compare leaves no rows of an earlier one.
 */
#include "patients/TreatmentChanges.h"

#include "base/Language.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/CatalogueIdentity.h"
#include "data/DataModule.h"
#include "rules/MedicineIdentity.h"
#include "rules/PosologyText.h"

#include <QDateTime>

#include <map>

namespace qorv {

namespace {

// Compares by text, so a number and the same number read as text are equal. Null equals only null:
// a null against an empty text counts as a change.
bool same(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a.toString() == b.toString();
}

// A missing or unreadable date gives an empty text, so a line without an end reads as "01/03/2024
// - " in the change text.
QString dateText(const QVariant& v)
{
    const QDate d = dbToDate(v);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

// The lines of a version with their medicine's name and blister flag. A
// line is joined to the catalogue's medicine whichever form of its code it
// holds (a version may hold a pack's seven-digit national code, the
// catalogue the six digits); a line whose medicine the catalogue holds
// under neither form is left out, as the catalogue join always did.
std::vector<QVariantMap> versionLines(TDM& dm, int idPaciente, int version, int pais)
{
    // The LEFT JOIN keeps the lines whose code matches no catalogue row, with MedFound null. An
    // inner join would drop them before the loop below could try the other form of their code.
    std::vector<QVariantMap> rows = dm.rows(
        QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("SPDHIST"), QStringLiteral("H"))
            + QStringLiteral(", M.Medicamento || ' ' || M.Descripcion AS DescMedi, M.SPD AS MedSPD, "
                             "M.idMedicamento AS MedFound "
                             "FROM SPDHIST H LEFT JOIN Medicamento M ON M.idMedicamento = H.Idmedicamento "
                             "WHERE H.Idpaciente = :p AND H.Idversion = :v ORDER BY H.Id"),
        {{QStringLiteral("p"), idPaciente}, {QStringLiteral("v"), version}});
    std::vector<QVariantMap> out;
    out.reserve(rows.size());
    for (QVariantMap& l : rows) {
        if (rowValue(l, "MedFound").isNull()) {
            const std::optional<qint64> id = CodigoEnCatalogo(dm.mainDb(), rowValue(l, "Idmedicamento").toString(),
                                                              pais);
            if (!id)
                continue;
            const auto m = dm.rows(QStringLiteral("SELECT Medicamento || ' ' || Descripcion AS DescMedi, SPD AS MedSPD "
                                                  "FROM Medicamento WHERE idMedicamento = :m"),
                                   {{QStringLiteral("m"), *id}});
            if (m.empty())
                continue;
            // Stored under the names the join uses, so appendRow need not know which lookup found
            // the medicine. Idmedicamento stays as the version holds it; key evens out the two
            // forms.
            l.insert(QStringLiteral("DescMedi"), rowValue(m.front(), "DescMedi"));
            l.insert(QStringLiteral("MedSPD"), rowValue(m.front(), "MedSPD"));
        }
        out.push_back(std::move(l));
    }
    return out;
}

// A line of one version is the line of the other with the same patient,
// medicine and line id; the medicine by its identity, whichever form of its
// code each version holds.
QString key(const QVariantMap& l, int pais)
{
    // The separators keep neighbouring numbers from running together, as 1 and 23 would with 12
    // and 3. The line id is part of the key so that two lines of one medicine in a version stay
    // apart.
    return rowValue(l, "Idpaciente").toString() + u';'
        + IdentidadMedicamento(rowValue(l, "Idmedicamento").toString(), pais) + u';' + rowValue(l, "Id").toString();
}

// Takes the row's values from `line`, except Medico and Notas, which come from `previous` and stay
// unset when it is null. For a changed line these are therefore the old doctor and notes, while
// dates and doses are the new ones.
void appendRow(MemTable& t, const QVariantMap& line, const QString& change, const QVariantMap* previous, bool withId)
{
    QVariantMap r;
    r.insert(QStringLiteral("IdVersion"), rowValue(line, "Idversion"));
    r.insert(QStringLiteral("Fecha"), dbToDateTime(rowValue(line, "FechaActualizacion")));
    r.insert(QStringLiteral("username"), rowValue(line, "username"));
    r.insert(QStringLiteral("idmedicamento"), rowValue(line, "Idmedicamento"));
    if (withId)
        r.insert(QStringLiteral("id"), rowValue(line, "Id"));
    r.insert(QStringLiteral("Desccambio"), change);
    r.insert(QStringLiteral("Medicamento"), rowValue(line, "DescMedi"));
    r.insert(QStringLiteral("Inicio"), dbToDateTime(rowValue(line, "Inicio")));
    r.insert(QStringLiteral("Fin"), dbToDateTime(rowValue(line, "Fin")));
    r.insert(QStringLiteral("Dosis_et"), rowValue(line, "DosisEtiqueta"));
    r.insert(QStringLiteral("Dosis"), rowValue(line, "Dosis"));
    r.insert(QStringLiteral("IactTrat"), rowValue(line, "IactTrat"));
    r.insert(QStringLiteral("DosisS4"), rowValue(line, "Dosiss4"));
    r.insert(QStringLiteral("DosisS2"), rowValue(line, "Dosiss2"));
    r.insert(QStringLiteral("toma5"), rowValue(line, "toma5").toInt() != 0);
    if (previous) {
        r.insert(QStringLiteral("Medico"), rowValue(*previous, "Medico"));
        r.insert(QStringLiteral("Notas"), rowValue(*previous, "Notas"));
    }
    bool spd = rowValue(line, "MedSPD").toInt() != 0;
    // The line's own SPDP overrides the medicine's flag only when it is 0 or 1. With MedSPD 1, an
    // SPDP of 0 gives false, while null or 2 leaves true.
    const QVariant spdp = rowValue(line, "SPDP");
    if (!spdp.isNull() && (spdp.toInt() == 0 || spdp.toInt() == 1))
        spd = spdp.toInt() == 1;
    r.insert(QStringLiteral("SPD"), spd);
    r.insert(QStringLiteral("Iucarga"),
             rowValue(line, "Iucarga").toInt() == 1 ? Lng(QStringLiteral("STR_SI"), QStringLiteral("SI"))
                                                    : Lng(QStringLiteral("STR_NO"), QStringLiteral("NO")));
    t.append(r);
}

// The list of what changed in a line, one item a line.
QString changes(const QVariantMap& now, const QVariantMap& before)
{
    // Each change adds a caption and, for doses, dates, doctor and notes, the value it had before.
    // The new values are not repeated here because appendRow puts doses and dates in columns of
    // their own.
    QStringList out;
    bool any = false;
    if (!same(rowValue(now, "Dosis"), rowValue(before, "Dosis"))) {
        out << Lng(QStringLiteral("STR_ACCION_CAMBIO_POSOLOGIA"), QStringLiteral("CAMBIO POSOLOGIA"))
            << TextoPosologiaImpresa(rowValue(before, "Dosis").toString());
        any = true;
    }
    // Shares its caption with the Dosis change above, so when both doses changed the caption
    // appears twice, each time followed by its own old dose.
    if (!same(rowValue(now, "Dosiss2"), rowValue(before, "Dosiss2"))) {
        out << Lng(QStringLiteral("STR_ACCION_CAMBIO_POSOLOGIA"), QStringLiteral("CAMBIO POSOLOGIA"))
            << TextoPosologiaImpresa(rowValue(before, "Dosiss2").toString());
        any = true;
    }
    if (!same(rowValue(now, "toma5"), rowValue(before, "toma5"))) {
        out << Lng(QStringLiteral("STR_ACCION_CAMBIO_TOMA5"), QStringLiteral("CAMBIO EN LA TOMA EXTRA"));
        any = true;
    }
    // A change of either date prints both old dates, so the whole earlier period can be read from
    // one item.
    if (!same(rowValue(now, "Inicio"), rowValue(before, "Inicio"))
        || !same(rowValue(now, "Fin"), rowValue(before, "Fin"))) {
        out << Lng(QStringLiteral("STR_ACCION_CAMBIO_FECHAS"), QStringLiteral("CAMBIO FECHAS"))
            << dateText(rowValue(before, "Inicio")) + QStringLiteral(" - ") + dateText(rowValue(before, "Fin"));
        any = true;
    }
    if (!same(rowValue(now, "Medico"), rowValue(before, "Medico"))
        || !same(rowValue(now, "Notas"), rowValue(before, "Notas"))) {
        out << Lng(QStringLiteral("STR_ACCION_CAMBIO_OTROS"), QStringLiteral("OTROS CAMBIOS"))
            << rowValue(before, "Medico").toString() << rowValue(before, "Notas").toString();
        any = true;
    }
    if (!same(rowValue(now, "SPDP"), rowValue(before, "SPDP"))) {
        out << Lng(QStringLiteral("STR_ACCION_CAMBIO_SPD"), QStringLiteral("CAMBIO SPD"));
        any = true;
    }
    if (!same(rowValue(now, "Dosiss4"), rowValue(before, "Dosiss4"))) {
        out << Lng(QStringLiteral("STR_ACCION_CAMBIO_HORARIO"), QStringLiteral("CAMBIO HORARIO"));
        any = true;
    }
    // Worded by the new value: anything but zero reads as activated, and a null counts as zero and
    // so as deactivated.
    if (!same(rowValue(now, "IactTrat"), rowValue(before, "IactTrat"))) {
        out << (rowValue(now, "IactTrat").toInt() != 0
                    ? Lng(QStringLiteral("STR_ACCION_ACTIV_TRAT"), QStringLiteral("ACTIVAR TRATAMIENTO"))
                    : Lng(QStringLiteral("STR_ACCION_DESACTIV_TRAT"), QStringLiteral("DESACTIVAR TRATAMIENTO")));
        any = true;
    }
    // Needed because differs also compares DosisEtiqueta, which has no test of its own above. A
    // line that differs only there would otherwise get a row with an empty text.
    if (!any)
        out << Lng(QStringLiteral("STR_ACCION_CAMBIO_OTROS"), QStringLiteral("OTROS CAMBIOS"));
    QString text;
    for (const QString& l : out)
        text += l + QStringLiteral("\r\n");
    return text;
}

// Decides alone whether a paired line gets a row. A field added to changes must be added here too,
// or a change in that field by itself goes unreported. Version number, update date and user are
// left out, since they would make unchanged lines differ.
bool differs(const QVariantMap& a, const QVariantMap& b)
{
    for (const char* f : {"Inicio", "Fin", "Medico", "Notas", "DosisEtiqueta", "Dosis", "IactTrat", "Dosiss4",
                          "Dosiss2", "toma5", "SPDP"})
        if (!same(rowValue(a, f), rowValue(b, f)))
            return true;
    return false;
}

} // namespace

int VersionTratamientoDeRecarga(TDM& dm, int idRecarga)
{
    const auto load = dm.rows(QStringLiteral("SELECT idPaciente, FechaRealizado FROM Recarga WHERE idRecarga = :r"),
                              {{QStringLiteral("r"), idRecarga}});
    if (load.empty())
        return -1;
    const QDateTime realizado = dbToDateTime(load.front().value(QStringLiteral("FechaRealizado")));
    // Oldest first, with the version number settling equal dates, because the loop below returns
    // the first version that fits.
    const auto versions = dm.rows(
        QStringLiteral("SELECT DISTINCT Idversion, Fecultcarga FROM SPDHIST "
                       "WHERE Iucarga = 1 AND Idpaciente = :p ORDER BY Fecultcarga, Idversion"),
        {{QStringLiteral("p"), load.front().value(QStringLiteral("idPaciente"))}});
    for (const QVariantMap& v : versions) {
        QDateTime when = dbToDateTime(v.value(QStringLiteral("Fecultcarga")));
        if (!when.isValid())
            continue;
        // A version kept at midnight exactly stands for the whole day.
        if (when.time() == QTime(0, 0))
            when = QDateTime(when.date(), QTime(23, 59, 59, 999));
        // Equal times fit. For a load made on 5 March at 10:30, a version dated 5 March 09:00 is
        // passed over, while one dated 5 March 00:00 has become 23:59:59.999 and is returned.
        if (!(when < realizado))
            return v.value(QStringLiteral("Idversion")).toInt();
    }
    return -1;
}

void CreateMovimientosTratamiento(MemTable& t)
{
    // Old field definitions go first, so the function can also be called on a table that has been
    // used before.
    t.clearFields();
    const auto I = FieldType::Integer;
    const auto W = FieldType::WideText;
    const auto D = FieldType::DateTime;
    // The names must stay in step with those appendRow writes. The size is given for the WideText
    // columns; the change text and the notes are Memo, as their length depends on the data.
    const struct {
        const char* n;
        FieldType t;
        int s;
    } fields[] = {{"IdVersion", I, 0},
                  {"Fecha", D, 0},
                  {"username", W, 50},
                  {"idmedicamento", I, 0},
                  {"id", I, 0},
                  {"Desccambio", FieldType::Memo, 0},
                  {"Medicamento", W, 250},
                  {"Inicio", D, 0},
                  {"Fin", D, 0},
                  {"Dosis_et", W, 250},
                  {"Dosis", W, 250},
                  {"IactTrat", I, 0},
                  {"DosisS4", W, 50},
                  {"DosisS2", W, 250},
                  {"toma5", FieldType::Boolean, 0},
                  {"Medico", W, 100},
                  {"Notas", FieldType::Memo, 0},
                  {"SPD", FieldType::Boolean, 0},
                  {"Iucarga", W, 10}};
    for (const auto& f : fields)
        t.addField(QLatin1String(f.n), f.t, f.s);
    t.createDataSet();
}

void DiferenciasRecargaAnterior(TDM& dm, int idRecarga, MemTable& mov)
{
    if (!mov.isActive())
        CreateMovimientosTratamiento(mov);
    // Emptied before any return below, so that each way out leaves only rows of this load.
    mov.emptyDataSet();
    const QVariant patient = dm.fgleerdato(QStringLiteral("SELECT idPaciente FROM Recarga WHERE idRecarga = :r"),
                                           {{QStringLiteral("r"), idRecarga}});
    if (patient.isNull())
        return;
    // The previous load: a closed day (state 9) is no delivered blister.
    const QVariant previous = dm.fgleerdato(
        QStringLiteral("SELECT MAX(idRecarga) FROM Recarga WHERE idPaciente = :p AND idRecarga < :r "
                       "AND (Estado IS NULL OR Estado <> 9)"),
        {{QStringLiteral("p"), patient}, {QStringLiteral("r"), idRecarga}});
    // MAX gives null when there is no earlier load to compare with; a zero id is treated the same
    // way.
    if (previous.isNull() || previous.toInt() == 0)
        return;
    const int vNow = VersionTratamientoDeRecarga(dm, idRecarga);
    const int vBefore = VersionTratamientoDeRecarga(dm, previous.toInt());
    // Also ends here when neither load has a version, as both are then -1.
    if (vNow == vBefore)
        return;
    const int pais = PaisPreferencias();
    const auto now = versionLines(dm, patient.toInt(), vNow, pais);
    const auto before = versionLines(dm, patient.toInt(), vBefore, pais);
    // Holds pointers into `before`, which must stay alive and unchanged until the loops end. If
    // two old lines share a key, emplace keeps the first.
    std::map<QString, const QVariantMap*> beforeByKey;
    for (const QVariantMap& l : before)
        beforeByKey.emplace(key(l, pais), &l);
    std::map<QString, bool> seen;
    for (const QVariantMap& l : now) {
        const QString k = key(l, pais);
        seen[k] = true;
        auto it = beforeByKey.find(k);
        if (it == beforeByKey.end()) {
            appendRow(mov, l, Lng(QStringLiteral("STR_ACCION_NUEVO"), QStringLiteral("NUEVO")), nullptr, true);
        } else if (differs(l, *it->second)) {
            appendRow(mov, l, changes(l, *it->second), it->second, true);
        }
    }
    // Deleted lines follow all new and changed ones. They carry the version, date and user of the
    // older version, the line's own doctor and notes because it is passed as its own previous
    // line, and no line id.
    for (const QVariantMap& l : before)
        if (!seen.count(key(l, pais)))
            appendRow(mov, l, Lng(QStringLiteral("STR_ACCION_BORRADO"), QStringLiteral("BORRADO")), &l, false);
}

} // namespace qorv
