/*
 * Lets the user go through a stored care-home interface, apply its rows to the treatments and
 * print it. The queries list residents and their rows, with onlyChanges hiding rows whose action
 * is MM. Applying a row follows one path: check the permission, read the row again, check that its
 * action allows the step, write the treatment line and mark the row MM in one transaction, and
 * only then call the screen's hooks. Separate functions search patients, store their care-home
 * identifier and lay out the printed report.
 */
#include "interfaces/exchange/CareHomeReview.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/CatalogueIdentity.h"
#include "data/DataModule.h"
#include "interfaces/exchange/CareHomeInterface.h"
#include "labels/Page.h"
#include "labels/ReportForm.h"
#include "patients/TreatmentChecks.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace qorv {

namespace {

// Makes a "contains" pattern in which the user's wildcards count as plain characters: "5%_"
// becomes "%5\%\_%". The backslash has to be doubled first, or the ones added for the other two
// signs would be doubled as well. It works only in a query with ESCAPE '\'.
QString resiLike(const QString& text)
{
    QString t = text;
    t.replace(u'\\', QStringLiteral("\\\\"));
    t.replace(u'%', QStringLiteral("\\%"));
    t.replace(u'_', QStringLiteral("\\_"));
    return u'%' + t + u'%';
}

// Drops the check digit of a seven-character code, so "1234567" gives "123456". A code of any
// other length comes back trimmed but whole, which lets a six-digit catalogue code pass through
// unchanged.
QString sixDigits(const QString& code)
{
    const QString c = code.trimmed();
    return c.size() == 7 ? c.left(6) : c;
}

labels::FontSpec resiFont(double pt, bool bold = false)
{
    return labels::FontSpec{QStringLiteral("Arial"), pt, bold, false};
}

// A value of a report column on as many lines as its width needs: names
// break at blanks, and a weekly posology, which has none, after its "-"
// signs (or, failing those, between any two characters), so that every
// take of it prints whole.
QStringList columnLines(const QString& text, const labels::FontSpec& font, double width)
{
    QStringList out;
    for (const QString& line : labels::wrapParagraphs(text, font, width)) {
        QString rest = line;
        // The 0.05 mm of slack keeps rounding in the measured width from splitting a line that
        // fits. A single character is never split, even if it is wider than the column, and so the
        // loop ends.
        while (labels::textWidthMm(rest, font) > width + 0.05 && rest.size() > 1) {
            // Starting at 1 makes each round take at least one character off, whatever the width.
            int cut = 1;
            while (cut < rest.size() && labels::textWidthMm(rest.left(cut + 1), font) <= width + 0.05)
                ++cut;
            // Steps back to the last hyphen among the characters that fit and leaves it at the end
            // of the line. With room for five characters, "1-0-1-0-1" first gives "1-0-1", whose
            // last hyphen is at index 3, so the cut is 4 and the lines are "1-0-" and "1-0-1".
            const int dash = rest.lastIndexOf(QLatin1Char('-'), cut - 1);
            if (dash >= 0 && dash + 1 < rest.size())
                cut = dash + 1;
            out << rest.left(cut);
            rest = rest.mid(cut);
        }
        out << rest;
    }
    return out;
}

} // namespace

// Maps an action to the one step it allows: MH, CM and CH to modify, NM to create, TB to delete.
// MM and PN allow none, the first because nothing differs and the second because the resident has
// no linked patient. The apply methods test their row against this too, so the screen and the
// writes follow the same rule.
int BotonesAccion(const QString& accion)
{
    if (accion == QLatin1String("MM"))
        return BtnNone;
    if (accion == QLatin1String("MH") || accion.startsWith(u'C'))
        return BtnModificar;
    if (accion.startsWith(u'N'))
        return BtnNuevo;
    if (accion.startsWith(u'T'))
        return BtnBorrar;
    return BtnNone;
}

// True for CH and MH, where the file's product differs from the treated one and the user has to
// choose. The length test guards the access to the second character.
bool EleccionAccion(const QString& accion)
{
    return accion.size() == 2 && accion.at(1) == u'H';
}

CareHomeReview::CareHomeReview(TDM& dm, CareHomeHooks hooks)
    : m_dm(dm)
    , m_hooks(std::move(hooks))
{
}

// With kind 1 lists the residents linked to a patient, with any other value the unlinked ones. The
// inner join drops a resident who has no row left after the filter, so with onlyChanges set
// someone whose rows are all MM disappears from the list. The grouping brings the joined rows back
// to one per resident.
std::vector<QVariantMap> CareHomeReview::residents(int kind) const
{
    const QString sql =
        QStringLiteral(
            "SELECT p.PatientID, p.PatientName, p.fecini AS FecIni, p.fecfin AS Fecfin, p.IDinterface AS IdInterface, "
            "p.IDPaciente, p.IDIntResiPaci, p.RefPaciente FROM InterfaceResiPat p "
            "INNER JOIN InterfaceResiPatDet d ON d.IDIntResiPaci = p.IDIntResiPaci "
            "WHERE (:only = 0 OR d.Accion <> 'MM') AND p.IDPaciente IS %1 NULL "
            "GROUP BY p.IDIntResiPaci ORDER BY p.PatientName, p.IDIntResiPaci")
            .arg(kind == 1 ? QStringLiteral("NOT") : QString());
    // With 0 the first half of the condition is true for every row, so one statement serves both
    // the full and the filtered list.
    return m_dm.rows(sql, {{QStringLiteral("only"), onlyChanges ? 1 : 0}});
}

// Uses the same filter as the resident list; the two have to agree, or a listed resident could
// open with no rows.
std::vector<QVariantMap> CareHomeReview::details(int idIntResiPaci) const
{
    return m_dm.rows(
        QStringLiteral("SELECT ") + tableColumns(m_dm.mainDb(), QStringLiteral("InterfaceResiPatDet"))
            + QStringLiteral(" FROM InterfaceResiPatDet WHERE IDIntResiPaci = :r AND (:only = 0 OR Accion <> 'MM') "
                             "ORDER BY IDIntResiPaciDet"),
        {{QStringLiteral("r"), idIntResiPaci}, {QStringLiteral("only"), onlyChanges ? 1 : 0}});
}

// Reads one row with what the apply methods need from its resident and header. The added columns
// carry the prefix Resi to keep them apart from the row's own. onlyChanges is not applied, and an
// id that is not found gives an empty map, which the callers take as a reason to stop.
QVariantMap CareHomeReview::detail(int id) const
{
    const auto rows = m_dm.rows(
        QStringLiteral("SELECT ")
            + tableColumns(m_dm.mainDb(), QStringLiteral("InterfaceResiPatDet"), QStringLiteral("d"))
            + QStringLiteral(", p.PatientID AS ResiPatientID, p.IDPaciente AS ResiIDPaciente, "
                             "i.Fichero AS ResiFichero FROM InterfaceResiPatDet d "
                             "INNER JOIN InterfaceResiPat p ON p.IDIntResiPaci = d.IDIntResiPaci "
                             "LEFT JOIN InterfaceResi i ON i.IDInterface = d.IDinterface "
                             "WHERE d.IDIntResiPaciDet = :d"),
        {{QStringLiteral("d"), id}});
    return rows.empty() ? QVariantMap() : rows.front();
}

// MAX over an empty table is null, which becomes 0, so 0 means that no interface is stored.
int CareHomeReview::lastInterface() const
{
    return m_dm.fgleerdato(QStringLiteral("SELECT MAX(IDInterface) FROM InterfaceResi")).toInt();
}

// Each apply method asks this before it reads anything. The hooks are optional, so here, as
// elsewhere, one is tested before it is called; without the warning hook the refusal shows only in
// the result.
bool CareHomeReview::allowed() const
{
    if (m_dm.Usuario_isAdmin())
        return true;
    if (m_hooks.warning)
        m_hooks.warning(Lng(QStringLiteral("WRN_CAMBIO_TRATAMIENTO"),
                            QStringLiteral("NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO")));
    return false;
}

namespace {

// The catalogue's product of a code, whichever of its forms the catalogue
// holds (six digits typed by hand, or the national code with its check
// digit); 0 when it holds neither.
int resiProductoEnCatalogo(TDM& dm, const QString& codigo)
{
    const std::optional<qint64> id = CodigoEnCatalogo(dm.mainDb(), codigo.trimmed(), PaisPreferencias());
    // The ids go on as int, so a value above 2147483647 is answered with 0, like a product not
    // found, instead of being cut to some other number.
    return id && *id > 0 && *id <= std::numeric_limits<int>::max() ? int(*id) : 0;
}

// The patient a treatment line belongs to.
int linePatient(TDM& dm, const QVariant& idSPD)
{
    // Read from the stored line, so the treatment opens for the patient the line really has. A
    // line that does not exist gives 0.
    return dm.fgleerdato(QStringLiteral("SELECT idPaciente FROM SPD WHERE id = :s"), {{QStringLiteral("s"), idSPD}})
        .toInt();
}

} // namespace

// Setting the action to MM hides the row when only changes are shown, and also leaves it without
// an allowed step, so it cannot be applied twice. Call it inside the transaction that writes the
// treatment: on its own it could mark a change that was never stored.
void CareHomeReview::markApplied(int id)
{
    updateRows(m_dm.mainDb(), DatabaseKind::Main, QStringLiteral("InterfaceResiPatDet"),
               {{QStringLiteral("Accion"), QStringLiteral("MM")}}, QStringLiteral("IDIntResiPaciDet = :did"),
               {{QStringLiteral("did"), id}});
}

// Creates the treatment line for an NM row, using the product code the caller passes, which need
// not be the file's. Refused means no permission; Stopped means that a check failed or the user
// gave up, and up to that point this method has written nothing.
CareHomeApplied CareHomeReview::nuevo(int id, const QString& codigo, bool emblistable)
{
    if (!allowed())
        return CareHomeApplied::Refused;
    const QVariantMap d = detail(id);
    // The row is judged as it is stored now, not as the screen last showed it, so one applied in
    // the meantime is turned away.
    if (d.isEmpty() || !(BotonesAccion(rowValue(d, QStringLiteral("Accion")).toString()) & BtnNuevo))
        return CareHomeApplied::Stopped;
    const int code = resiProductoEnCatalogo(m_dm, codigo);
    const auto med = code > 0 ? m_dm.rows(QStringLiteral("SELECT Definido FROM Medicamento WHERE idMedicamento = :m"),
                                          {{QStringLiteral("m"), code}})
                              : std::vector<QVariantMap>{};
    if (med.empty()) {
        if (m_hooks.warning)
            m_hooks.warning(
                Lng(QStringLiteral("ERR_MEDICAMENTO_INEXISTENTE"), QStringLiteral("MEDICAMENTO INEXITENTE")));
        return CareHomeApplied::Stopped;
    }
    // A product whose data are not complete has to pass through the editor first. Without that
    // hook, or if it answers false, no treatment is created. This happens before the transaction
    // opens, so the database is not kept locked while the user types.
    if (rowValue(med.front(), QStringLiteral("Definido")).toInt() == 0) {
        if (m_hooks.warning)
            m_hooks.warning(Lng(QStringLiteral("WRN_MEDICAMENTO_PENDIENTE_COMPLETAR"),
                                QStringLiteral("TIENE PENDIENTE DE COMPLETAR LOS DATOS DEL MEDICAMENTO")));
        if (!m_hooks.completeMedication || !m_hooks.completeMedication(code))
            return CareHomeApplied::Stopped;
        if (m_hooks.warning)
            m_hooks.warning(Lng(QStringLiteral("WRN_MEDICAMENTOS_COMPLETOS"),
                                QStringLiteral("LOS DATOS DEL MEDICAMENTO ESTAN COMPLETOS")));
    }
    const QVariant patient = rowValue(d, QStringLiteral("ResiIDPaciente"));
    if (patient.isNull())
        return CareHomeApplied::Stopped;
    const QString poso = rowValue(d, QStringLiteral("NDosis")).toString();
    // The full set of values for an insert, also used to overwrite an existing line. No end date
    // is among them.
    QVariantMap v{{QStringLiteral("idPaciente"), patient},
                  {QStringLiteral("idMedicamento"), code},
                  {QStringLiteral("Inicio"), dbToDate(rowValue(d, QStringLiteral("fecini")))},
                  {QStringLiteral("Dosis"), poso},
                  {QStringLiteral("DosisEtiqueta"), poso},
                  {QStringLiteral("Medico"), rowValue(d, QStringLiteral("Medico"))},
                  {QStringLiteral("IactTrat"), 1}};
    // The whole posology goes to one of the two columns: a product for the blister has it in
    // DosisS1, any other has it in DosisS2 with DosisS1 set to zeros. Both columns are written in
    // either case, so nothing of an earlier split stays behind.
    if (emblistable) {
        v.insert(QStringLiteral("DosisS1"), poso);
        v.insert(QStringLiteral("DosisS2"), QString());
    } else {
        v.insert(QStringLiteral("DosisS1"), QStringLiteral("0-0-0-0"));
        v.insert(QStringLiteral("DosisS2"), poso);
    }
    v.insert(QStringLiteral("DosisS4"), QString());
    // Declared outside the block because the hook after the commit needs the id of the line.
    QVariant spd;
    {
        Transaction tx(m_dm.mainDb());
        // A patient who already has a line for this product gets that line updated, the lowest id
        // if there are several, instead of a second one. As the values include IactTrat 1, a line
        // stopped earlier becomes active again.
        spd = m_dm.fgleerdato(
            QStringLiteral("SELECT id FROM SPD WHERE idPaciente = :p AND idMedicamento = :m ORDER BY id LIMIT 1"),
            {{QStringLiteral("p"), patient}, {QStringLiteral("m"), code}});
        if (spd.isNull())
            spd = insertRow(m_dm.mainDb(), DatabaseKind::Main, QStringLiteral("SPD"), v);
        else
            updateRows(m_dm.mainDb(), DatabaseKind::Main, QStringLiteral("SPD"), v, QStringLiteral("id = :sid"),
                       {{QStringLiteral("sid"), spd}});
        markApplied(id);
        tx.commit();
    }
    // Called after the commit, so the screen it opens reads the stored line and runs outside the
    // transaction.
    if (m_hooks.openTreatment)
        m_hooks.openTreatment(spd.toInt(), linePatient(m_dm, spd));
    if (rowValue(d, QStringLiteral("ExisteDB")).toInt() == 0) {
        // The care home's product is not ours: its next file names ours.
        QString why;
        // Both codes are cut to six digits because that is how the file writes them. The treatment
        // is already committed here, so a failure to rewrite the file is only reported and the
        // result is still Done.
        if (!PrepararFicheroResiplus(rowValue(d, QStringLiteral("ResiFichero")).toString(),
                                     rowValue(d, QStringLiteral("ResiPatientID")).toString(),
                                     sixDigits(rowValue(d, QStringLiteral("IDMedicamento")).toString()),
                                     sixDigits(QString::number(code)), &why)
            && m_hooks.plain)
            m_hooks.plain(QStringLiteral("No se pudo actualizar el fichero de la residencia: ") + why);
    }
    return CareHomeApplied::Done;
}

// Applies a CM, CH or MH row to the existing line. CM changes the dose alone and ignores choice;
// the other two go ahead only with Replace, and then the product changes as well.
CareHomeApplied CareHomeReview::modificar(int id, bool emblistable, CareHomeChoice choice)
{
    if (!allowed())
        return CareHomeApplied::Refused;
    const QVariantMap d = detail(id);
    const QString accion = rowValue(d, QStringLiteral("Accion")).toString();
    if (d.isEmpty() || !(BotonesAccion(accion) & BtnModificar))
        return CareHomeApplied::Stopped;
    // The file's product as the catalogue holds it: an interface read
    // before the catalogue's six-digit code was joined to the file's
    // national code still names a medicine the pharmacy has.
    const int nuevoMed = resiProductoEnCatalogo(m_dm, rowValue(d, QStringLiteral("IDMedicamento")).toString());
    if (nuevoMed == 0) {
        if (m_hooks.plain)
            m_hooks.plain(
                QStringLiteral("El medicamento que se quiere usar para crear el nuevo traramiento no existe"));
        return CareHomeApplied::Stopped;
    }
    // The line may have been removed since the interface was read, so it is looked up again;
    // without it the step stops and the row keeps its action.
    const QVariant spd = m_dm.fgleerdato(QStringLiteral("SELECT id FROM SPD WHERE id = :s"),
                                         {{QStringLiteral("s"), rowValue(d, QStringLiteral("IdTrata"))}});
    if (spd.isNull())
        return CareHomeApplied::Stopped;
    const bool replace = EleccionAccion(accion) && choice == CareHomeChoice::Replace;
    // For CH and MH with a choice other than Replace nothing is written here, and the row stays
    // pending.
    if (accion != QLatin1String("CM") && !replace)
        return CareHomeApplied::Stopped;
    const int tratado = rowValue(d, QStringLiteral("IDMedicamentoTra")).toInt();
    if (replace) {
        // Only a stored 0 sends the product to the editor; a null does not hold the change up.
        const QVariant definido = m_dm.fgleerdato(
            QStringLiteral("SELECT Definido FROM Medicamento WHERE idMedicamento = :m"),
            {{QStringLiteral("m"), nuevoMed}});
        // The editor is a dialog: it is asked before anything is written.
        if (!definido.isNull() && definido.toInt() == 0
            && (!m_hooks.completeMedication || !m_hooks.completeMedication(nuevoMed)))
            return CareHomeApplied::Stopped;
    }
    const QString poso = rowValue(d, QStringLiteral("NDosis")).toString();
    // Holds only the dose and the doctor, so the line keeps its start date and its active flag,
    // unlike in nuevo.
    QVariantMap v{{QStringLiteral("Dosis"), poso},
                  {QStringLiteral("DosisEtiqueta"), poso},
                  {QStringLiteral("Medico"), rowValue(d, QStringLiteral("Medico"))}};
    if (emblistable) {
        v.insert(QStringLiteral("DosisS1"), poso);
    } else {
        v.insert(QStringLiteral("DosisS1"), QStringLiteral("0-0-0-0"));
        v.insert(QStringLiteral("DosisS2"), poso);
    }
    {
        Transaction tx(m_dm.mainDb());
        // The treated product may be the file's own under its other code:
        // nothing to move then.
        if (replace && tratado != nuevoMed)
            ComprobarDatosMedicamento(m_dm, rowValue(d, QStringLiteral("ResiIDPaciente")).toInt(), tratado, nuevoMed);
        // The line is found by its id, so the change of product just above does not matter to this
        // update. That change, the new dose and the mark are committed together or not at all.
        updateRows(m_dm.mainDb(), DatabaseKind::Main, QStringLiteral("SPD"), v, QStringLiteral("id = :sid"),
                   {{QStringLiteral("sid"), spd}});
        markApplied(id);
        tx.commit();
    }
    if (m_hooks.openTreatment)
        m_hooks.openTreatment(spd.toInt(), linePatient(m_dm, spd));
    return CareHomeApplied::Done;
}

// Ends a treatment without deleting it: the line stays and only its IactTrat goes to 0. The
// comparison skips inactive lines when it looks for missing ones, so the next file does not bring
// the same TB row back.
CareHomeApplied CareHomeReview::borrar(int id)
{
    if (!allowed())
        return CareHomeApplied::Refused;
    const QVariantMap d = detail(id);
    if (d.isEmpty() || !(BotonesAccion(rowValue(d, QStringLiteral("Accion")).toString()) & BtnBorrar))
        return CareHomeApplied::Stopped;
    const QVariant spd = m_dm.fgleerdato(QStringLiteral("SELECT id FROM SPD WHERE id = :s"),
                                         {{QStringLiteral("s"), rowValue(d, QStringLiteral("IdTrata"))}});
    // With no line left to stop, the row is not marked, so it stays visible as pending.
    if (spd.isNull())
        return CareHomeApplied::Stopped;
    {
        Transaction tx(m_dm.mainDb());
        updateRows(m_dm.mainDb(), DatabaseKind::Main, QStringLiteral("SPD"), {{QStringLiteral("IactTrat"), 0}},
                   QStringLiteral("id = :sid"), {{QStringLiteral("sid"), spd}});
        markApplied(id);
        tx.commit();
    }
    if (m_hooks.openTreatment)
        m_hooks.openTreatment(spd.toInt(), linePatient(m_dm, spd));
    return CareHomeApplied::Done;
}

// Finds patients by the filters that are filled in, all of which must hold. A category of 0 means
// patients without one, a positive number that category, and a negative number no condition on it,
// so 0 must not be used for "all".
std::vector<QVariantMap> PacientesResidencia(TDM& dm, const CareHomePatientFilter& f)
{
    QStringList where;
    QVariantMap p;
    if (f.codCategoria == 0)
        where << QStringLiteral("CodCategoria IS NULL");
    else if (f.codCategoria > 0) {
        where << QStringLiteral("CodCategoria = :cat");
        p.insert(QStringLiteral("cat"), f.codCategoria);
    }
    // Column and parameter names come from this fixed table and are put into the SQL text; what
    // the user typed is only ever bound as a value. A new search field needs one more row here.
    const struct {
        const char* column;
        const char* param;
        const QString& text;
    } texts[] = {{"refPaciente", "ref", f.refPaciente},
                 {"DNI", "dni", f.dni},
                 {"Nombre", "nom", f.nombre},
                 {"IDPaResi", "resi", f.idPaResi}};
    for (const auto& t : texts) {
        // An empty field is left out instead of matched as "%%", which would drop patients whose
        // column is null.
        if (t.text.isEmpty())
            continue;
        where << QStringLiteral("%1 LIKE :%2 ESCAPE '\\'").arg(QLatin1String(t.column), QLatin1String(t.param));
        p.insert(QLatin1String(t.param), resiLike(t.text));
    }
    return dm.rows(QStringLiteral("SELECT idPaciente, refPaciente, DNI, Nombre, IDPaResi, CodCategoria FROM Paciente")
                       + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")))
                       + QStringLiteral(" ORDER BY idPaciente"),
                   p);
}

// Stores the identifier that links a patient to the care home's file. The import takes the first
// patient of a category with a given number, so the identifier is checked against the patient's
// own category first, and false means it is taken and nothing was written.
bool GuardarIdResidencia(TDM& dm, int idPaciente, const QString& idPaResi)
{
    const QVariant cat = dm.fgleerdato(QStringLiteral("SELECT CodCategoria FROM Paciente WHERE idPaciente = :p"),
                                       {{QStringLiteral("p"), idPaciente}});
    const QString text = idPaResi.trimmed();
    if (!dm.PacienteIdResiLibre(idPaciente, text, cat))
        return false;
    // An empty text is stored as null, which takes the patient out of the import's search. The
    // trimmed text is both the one checked and the one stored.
    updateRows(dm.mainDb(), DatabaseKind::Main, QStringLiteral("Paciente"),
               {{QStringLiteral("IDPaResi"), text.isEmpty() ? QVariant() : QVariant(text)}},
               QStringLiteral("idPaciente = :idp"), {{QStringLiteral("idp"), idPaciente}});
    return true;
}

// Reads all rows first, wraps their texts, and then hands the layout a set of callbacks that draw
// the bands. The callbacks hold copies of what they use, apart from the wrapped cells, which they
// share.
labels::Document ImprimirInterResidencias(TDM& dm, int idInterface, const QString& categoria, bool soloCambios,
                                          const labels::LabelSettings& settings, const QDate& printDate)
{
    const std::vector<QVariantMap> rows = dm.rows(
        QStringLiteral(
            "SELECT i.Autor, i.Dia, i.Fecha, i.Categoria, i.Fichero, p.PatientID, p.RefPaciente, p.PatientName, "
            "p.fecini AS FecIni, p.fecfin AS Fecfin, d.Accion, d.IDMedicamento, d.IDMedicamentoTra, d.Medicamento, "
            "d.MedicamentoTra, d.NDosis, d.VDosis, d.SPD, d.Definido, d.ExisteDB, d.Medico "
            "FROM InterfaceResi i INNER JOIN InterfaceResiPat p ON p.IDinterface = i.IDInterface "
            "INNER JOIN InterfaceResiPatDet d ON d.IDIntResiPaci = p.IDIntResiPaci "
            "WHERE i.IDInterface = :id AND (:only = 0 OR d.Accion <> 'MM') "
            "ORDER BY p.PatientName, d.Accion, d.IDMedicamento"),
        {{QStringLiteral("id"), idInterface}, {QStringLiteral("only"), soloCambios ? 1 : 0}});
    // Read on its own because the joined query above may give no rows, for instance when only
    // changes are wanted and every action is MM; the page header still needs the date and the file
    // name.
    const auto head = dm.rows(QStringLiteral("SELECT Fecha, Fichero FROM InterfaceResi WHERE IDInterface = :id"),
                              {{QStringLiteral("id"), idInterface}});
    const QString fecha = head.empty()
        ? QString()
        : dbToDate(rowValue(head.front(), QStringLiteral("Fecha"))).toString(QStringLiteral("dd/MM/yyyy"));
    const QString fichero = head.empty() ? QString() : rowValue(head.front(), QStringLiteral("Fichero")).toString();

    labels::QorvReport r;
    r.form = QStringLiteral("FQRInterResidencias");
    // The form's fixed captions are translatable texts keyed by their item.
    const auto cap = [form = r.form](const QString& item, const char* spanish) {
        return labels::reportCaption(form, item, QString::fromUtf8(spanish));
    };
    r.title = cap(QStringLiteral("Titulo"), "INTERFACE DE RESIDENCIAS");
    r.settings = settings;
    // The address is put on one line, with blanks in place of its line breaks.
    r.settings.ofDireccion.replace(QLatin1String("\r\n"), QLatin1String(" "));
    r.printDate = printDate;
    // The lowest item of the header below starts at 34.5 mm and is 5 mm high, so it ends at 39.5
    // and just fits. Another line there needs a larger value here.
    r.headerMm = 40;
    r.footerMm = 24;
    r.headerExtra = [categoria, fecha, fichero, cap](labels::BandItems& out, const labels::BandInfo&) {
        out.push_back(
            labels::textItem(QStringLiteral("Categoria"), QRectF(0, 24, 190, 5), categoria, resiFont(11, true)));
        out.push_back(labels::textItem(QStringLiteral("FechaTratamiento"), QRectF(0, 29.5, 95, 5),
                                       cap(QStringLiteral("LFechaTratamiento"), "Fecha Tratamiento : ") + fecha,
                                       resiFont(9)));
        out.push_back(labels::textItem(QStringLiteral("Fichero"), QRectF(0, 34.5, 190, 5), fichero, resiFont(8)));
    };
    // Takes its settings from r, so these have to be complete by now; from here on only the bands
    // are filled in.
    labels::BandedReport b = labels::makeQorvReport(r);
    b.rowCount = int(rows.size());
    // A new group starts where the identifier changes from one row to the next. This relies on the
    // query's order by name to bring a resident's rows together.
    b.groupKey = [rows](int row) { return rowValue(rows[size_t(row)], QStringLiteral("PatientID")).toString(); };
    // The column captions start at 7 mm and take 5, so they end at 12, inside the 13 of the band.
    b.groupHeader.heightMm = 13;
    // A resident's rows going on over a page come under the resident again.
    b.groupHeaderRepeats = true;
    b.groupHeader.fill = [rows, cap](labels::BandItems& out, const labels::BandInfo& info) {
        const QVariantMap& row = rows[size_t(info.row)];
        const QString ref = rowValue(row, QStringLiteral("RefPaciente")).toString();
        out.push_back(labels::textItem(QStringLiteral("PACIENTE"), QRectF(0, 1, 22, 5),
                                       cap(QStringLiteral("PACIENTE"), "PACIENTE"), resiFont(9, true)));
        out.push_back(labels::textItem(QStringLiteral("RefPaciente"), QRectF(23, 1, 30, 5), ref, resiFont(9, true)));
        labels::Item name = labels::textItem(QStringLiteral("PatientName"), QRectF(54, 1, 90, 5),
                                             rowValue(row, QStringLiteral("PatientName")).toString(),
                                             resiFont(9, true));
        // Red marks a resident without a pharmacy reference, as happens when no patient is linked.
        name.color = ref.isEmpty() ? QColor(Qt::red) : QColor(0x59, 0x57, 0x58);
        out.push_back(name);
        out.push_back(labels::textItem(QStringLiteral("IDPACIENTE"), QRectF(145, 1, 45, 5),
                                       cap(QStringLiteral("LIDPACIENTE"), "ID PACIENTE : ")
                                           + rowValue(row, QStringLiteral("PatientID")).toString(),
                                       resiFont(9)));
        // The positions have to follow the columns table further down. A product heading is 60 mm
        // wide because it stands over two columns, 13 for the code and 47 for the name.
        const struct {
            const char* text;
            const char* field; // the column's caption key
            double x, w;
        } heads[] = {{"Medicamento", "Medicamento", 0, 60},
                     {"Medicamento Tratamiento", "MedicamentoTra", 60, 60},
                     {"Posologia Fichero", "NDosis", 120, 28},
                     {"Posologia", "VDosis", 148, 28},
                     {"Accion", "Accion", 178, 12}};
        for (const auto& h : heads) {
            labels::Item i = labels::textItem(QStringLiteral("H_") + QLatin1String(h.text), QRectF(h.x, 7, h.w, 5),
                                              cap(QStringLiteral("H_") + QLatin1String(h.field), h.text),
                                              resiFont(8, true));
            i.color = labels::reportSchemeColor();
            out.push_back(i);
        }
    };
    // Each row as tall as its longest value needs: a long name or a
    // weekly posology takes more lines, never a cut or a column overrun.
    struct Column {
        const char* field;
        double x, w;
        bool product; // the file's product: red when not in the catalogue
    };
    // Static, so the callbacks can use it without capturing it. Its order is also the order of the
    // cells, which are found by the same index when a row is drawn.
    static const Column columns[] = {{"IDMedicamento", 0, 13, true},      {"Medicamento", 13, 47, true},
                                     {"IDMedicamentoTra", 60, 13, false}, {"MedicamentoTra", 73, 47, false},
                                     {"NDosis", 120, 28, false},          {"VDosis", 148, 28, false},
                                     {"Accion", 178, 12, false}};
    const labels::FontSpec detailFont = resiFont(7);
    const double lineMm = labels::memoLineHeightMm(detailFont);
    // Each value is wrapped once, and the result serves both the height and the drawing. If the
    // two wrapped on their own they might disagree, and text would run out of its band.
    auto cells = std::make_shared<std::vector<std::vector<QStringList>>>();
    for (const QVariantMap& row : rows) {
        std::vector<QStringList> lines;
        // Half a millimetre less than the column, so that neighbouring values do not touch.
        for (const Column& c : columns)
            lines.push_back(columnLines(rowValue(row, QLatin1String(c.field)).toString(), detailFont, c.w - 0.5));
        cells->push_back(std::move(lines));
    }
    // The row takes the height of its longest cell plus 1 mm, and never less than 5. If a line
    // measured 3 mm, one line would need 4 and get 5, while three lines would get 10.
    b.detailHeight = [cells, lineMm](int row) {
        qsizetype most = 1;
        for (const QStringList& l : (*cells)[size_t(row)])
            most = std::max(most, l.size());
        return std::max(5.0, double(most) * lineMm + 1);
    };
    b.detail.fill = [rows, cells, detailFont, lineMm](labels::BandItems& out, const labels::BandInfo& info) {
        const QVariantMap& row = rows[size_t(info.row)];
        // Blue stands for a row marked for the blister and green for the others; it applies to the
        // whole row except where red replaces it below.
        const QColor colour = rowValue(row, QStringLiteral("SPD")).toInt() != 0 ? QColor(Qt::blue) : QColor(0, 128, 0);
        const bool existe = rowValue(row, QStringLiteral("ExisteDB")).toInt() != 0;
        const std::vector<QStringList>& lines = (*cells)[size_t(info.row)];
        for (size_t k = 0; k < std::size(columns); ++k) {
            const Column& c = columns[k];
            const QString name = QLatin1String(c.field);
            // A value on several lines needs an item as tall as those lines, by the same sum as
            // the row height. For an empty list value(0) gives an empty text, so the cell prints
            // blank.
            labels::Item i = lines[k].size() > 1
                ? labels::memoItem(name, QRectF(c.x, 0, c.w, double(lines[k].size()) * lineMm + 1), lines[k],
                                   detailFont)
                : labels::textItem(name, QRectF(c.x, 0, c.w, 5), lines[k].value(0), detailFont);
            // Only the two columns of the file's product turn red; the treated product and the
            // doses keep the row's colour.
            i.color = c.product && !existe ? QColor(Qt::red) : colour;
            out.push_back(i);
        }
    };
    return labels::layoutBanded(b);
}

} // namespace qorv
