/*
 * Holds the rows of one patient's treatment in memory and answers the screen's questions from
 * them: cell texts, colours, row lookups and sorting. The constructor only takes the stored view
 * and the preferences; load() fills the rows, and until then the list is empty. Sorting reorders
 * those same rows in place, so a row number is good only until the next sort, load or deletion.
 * Printing uses the rows in their current order, while the related patients and the patient's
 * dates are asked of the data module at each call. close() ends the visit by keeping the view and
 * storing a history version.
 */
#include "patients/PatientTreatment.h"

#include "data/AccessRights.h"

#include "base/IniKey.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/DataRoutines.h"
#include "data/Lopd.h"
#include "data/MemTable.h"
#include "data/TreatmentHistory.h"
#include "labels/LabelSettings.h"
#include "patients/TreatmentPrintout.h"
#include "settings/Preferences.h"

#include <algorithm>

namespace qorv {

namespace {

// The one definition of the INI entry, shared by storedView and storeView so that both address the
// same place.
const IniKey& viewKey()
{
    static const IniKey key{IniScope::Own, QStringLiteral("PREFERENCES"), QStringLiteral("IVERCARGAS"),
                            QStringLiteral("0")};
    return key;
}

// A value that gives no valid date, such as an open end date, becomes an empty cell.
QString dateText(const QVariant& v)
{
    const QDate d = dbToDate(v);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

} // namespace

PatientTreatment::PatientTreatment(TDM& dm, int idPaciente)
    : m_dm(dm)
    , m_idPaciente(idPaciente)
{
    // Without Preferences the header's defaults stay: no grouping and iGrupoHomogeneo 0. Grouping
    // needs both conditions, Pais "0" and Trataver 1.
    view = storedView();
    if (Preferences) {
        iGrupoHomogeneo = Preferences->IGrupoHomogeneo;
        grouping = Preferences->Pais == QLatin1String("0") && Preferences->Trataver == 1;
    }
}

TreatmentView PatientTreatment::storedView()
{
    return viewKey().readInt() == 1 ? TreatmentView::ProximaCarga : TreatmentView::Todos;
}

void PatientTreatment::storeView(TreatmentView v)
{
    // Writes the enumerator's number, which storedView compares with 1, so the numbering of
    // TreatmentView is part of the stored format.
    viewKey().write(int(v));
}

void PatientTreatment::load()
{
    // The next load date comes first because the query below carries it. It is reckoned from
    // `today`, which is set at construction and does not advance by itself while the screen stays
    // open.
    m_nextLoad = UiCalcFechaCargaPaciente(m_dm, QString::number(m_idPaciente), today);
    TreatmentQuery q;
    q.idPaciente = m_idPaciente;
    q.view = view;
    q.nextLoad = m_nextLoad;
    q.iGrupoHomogeneo = iGrupoHomogeneo;
    m_rows = TreatmentRows(m_dm, q);
    // Fresh rows come in the query's order, so the column last asked for is applied again.
    sortRows();
}

int PatientTreatment::rowOfLine(int id) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (rowValue(m_rows[i], "id").toInt() == id)
            return int(i);
    return -1;
}

int PatientTreatment::rowOfMedication(int idMedicamento) const
{
    // A medication can stand on several lines; the first in the current order wins, so the answer
    // may change with the sort.
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (rowValue(m_rows[i], "idMedicamento").toInt() == idMedicamento)
            return int(i);
    return -1;
}

QStringList PatientTreatment::columnTitles()
{
    return {QStringLiteral("CODIGO"),  QStringLiteral("MEDICAMENTO"), QStringLiteral("F. INICIO"),
            QStringLiteral("F. FIN"),  QStringLiteral("DOSIS"),       QStringLiteral("MEDICO"),
            QStringLiteral("CANTIDAD")};
}

// The column numbers follow columnTitles and are used again in sortRows; a moved or added column
// has to change in all three. A row or column out of range gives an empty text.
QString PatientTreatment::cellText(int row, int column) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    const QVariantMap& r = m_rows[size_t(row)];
    switch (column) {
    case 0:
        return (grouping ? rowValue(r, "IDAgruAgru") : rowValue(r, "idMedicamento")).toString();
    case 1:
        return (grouping ? rowValue(r, "DescAgruAgru") : rowValue(r, "Medicamento")).toString();
    case 2:
        return dateText(rowValue(r, "Inicio"));
    case 3:
        return dateText(rowValue(r, "Fin"));
    case 4:
        return rowValue(r, "DosisVer").toString();
    case 5:
        return rowValue(r, "Medico").toString();
    case 6: {
        // Null and zero are kept apart: null is blank, 0 shows "0,00", and 1.5 shows "1,50" with
        // the Spanish decimal comma.
        const QVariant c = rowValue(r, "Cantidad");
        return c.isNull() ? QString() : QLocale(QLocale::Spanish).toString(c.toDouble(), 'f', 2);
    }
    default:
        return {};
    }
}

quint32 PatientTreatment::rowColour(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? TreatmentRowColour(m_rows[size_t(row)], today) : 0;
}

void PatientTreatment::sortBy(int column)
{
    // A different title starts ascending again, whatever the direction of the previous column was.
    if (m_sortColumn == column)
        m_sortDescending = !m_sortDescending;
    else {
        m_sortColumn = column;
        m_sortDescending = false;
    }
    sortRows();
}

void PatientTreatment::sortRows()
{
    // Before the first click the column is -1 and the query's order stands.
    if (m_sortColumn < 0)
        return;
    const int c = m_sortColumn;
    const auto key = [this, c](const QVariantMap& r) -> QVariant {
        switch (c) {
        case 0:
            // The medication code is compared as a number, so that 9 comes before 10; as text "10"
            // would come first.
            return grouping ? rowValue(r, "IDAgruAgru") : QVariant(rowValue(r, "idMedicamento").toLongLong());
        case 1:
            return grouping ? rowValue(r, "DescAgruAgru") : rowValue(r, "Medicamento");
        case 2:
            // Compared as dates, not as the texts shown: as text 01/12/2024 would come before
            // 02/01/2024.
            return QVariant(dbToDate(rowValue(r, "Inicio")));
        case 3:
            return QVariant(dbToDate(rowValue(r, "Fin")));
        case 4:
            return rowValue(r, "DosisVer");
        case 5:
            return rowValue(r, "Medico");
        default:
            return rowValue(r, "Cantidad");
        }
    };
    // Rows with equal keys keep their earlier order, so sorting by name and then by doctor leaves
    // the names in order within each doctor. Descending turns the comparison round instead of
    // reversing the list, which keeps this true in both directions. The comparison must stay
    // strict, as std::stable_sort requires.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const QVariantMap& a, const QVariantMap& b) {
        const int cmp = compareValues(key(a), key(b));
        return m_sortDescending ? cmp > 0 : cmp < 0;
    });
}

bool PatientTreatment::mayModify() const
{
    return Puede(m_dm, Derecho::ModificarTratamiento);
}

bool PatientTreatment::deleteRow(int row)
{
    // The right is checked here too, so a caller that forgets mayModify() still deletes nothing.
    if (row < 0 || row >= int(m_rows.size()) || !mayModify())
        return false;
    const bool done = DeleteTreatmentLine(m_dm, rowValue(m_rows[size_t(row)], "id").toInt());
    // Reloaded even when nothing was deleted, so a line already gone elsewhere leaves the list.
    // Row numbers the caller held before are stale afterwards.
    load();
    return done;
}

labels::Document PatientTreatment::print()
{
    // Prints the rows as loaded and sorted now, without a new query. The last argument is true
    // when there are no Preferences.
    const labels::Document doc = ImprimirTratamiento(
        m_dm, Lng(QStringLiteral("CAPTION_LIS_TRATAMIENTO_DEL_PACIENTE"), QStringLiteral("TRATAMIENTO DEL PACIENTE")),
        m_rows, {}, labels::LabelSettings::fromPreferences(), !Preferences || Preferences->IprintFirmaMediTra != 0);
    // Logged once the document is built, whatever the caller then does with it.
    RegistrarLOPD(Lng(QStringLiteral("CAPTION_LOPD_Listado_TRATAMIENTO_DEL_PACIENTE"),
                      QStringLiteral("Listado TRATAMIENTO DEL PACIENTE")),
                  eConsulta, eAceptado);
    return doc;
}

int PatientTreatment::relatedCount() const
{
    return int(RelatedPatients(m_dm, m_idPaciente).size());
}

QString PatientTreatment::relatedText() const
{
    const auto related = RelatedPatients(m_dm, m_idPaciente);
    if (related.empty())
        return {};
    QString text = Lng(QStringLiteral("MSG_PACIENTE_REL"), QStringLiteral("PACIENTES RELACIONADOS  : "))
        + QStringLiteral("\n\r");
    for (const QVariantMap& p : related)
        text += p.value(QStringLiteral("RefPaciente")).toString() + QStringLiteral("  ")
            + p.value(QStringLiteral("Nombre")).toString() + QStringLiteral("\n\r");
    return text;
}

bool PatientTreatment::stockOnly() const
{
    const QVariant v = m_dm.fgleerdato(QStringLiteral("SELECT ITieneTrata FROM Paciente WHERE idPaciente = :p"),
                                       {{QStringLiteral("p"), m_idPaciente}});
    // Only a stored 0 means stock only; a null value counts as a patient with treatment.
    return !v.isNull() && v.toInt() == 0;
}

QVariant PatientTreatment::fechaAlta() const
{
    return m_dm.fgleerdato(QStringLiteral("SELECT FechaAlta FROM Paciente WHERE idPaciente = :p"),
                           {{QStringLiteral("p"), m_idPaciente}});
}

QVariant PatientTreatment::fechaBaja() const
{
    return m_dm.fgleerdato(QStringLiteral("SELECT FechaBaja FROM Paciente WHERE idPaciente = :p"),
                           {{QStringLiteral("p"), m_idPaciente}});
}

bool PatientTreatment::storeVersion()
{
    return CargaCDSHistorico(m_dm, m_idPaciente);
}

bool PatientTreatment::close()
{
    // The view is stored whether or not a version follows; the result speaks of the version alone.
    storeView(view);
    return storeVersion();
}

} // namespace qorv
