// The patient load screen's grids: the dose rows of the blister, the dose
// the machine reports, the doses shown, and the clicks on the lists.
#include "loading/patient/PatientLoad.h"

#include "loading/patient/PatientLoadDetail.h"
#include "loading/patient/PatientLoadDoseSlots.h"
#include "loading/screens/DoseRowState.h"

#include "base/IniKey.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/DoseSchedule.h"
#include "data/LoadExport.h"
#include "data/LoadPlanning.h"
#include "data/LoadSave.h"
#include "data/Lopd.h"
#include "data/LotsUsed.h"
#include "data/TreatmentHistory.h"
#include "loading/category/CategoryLoad.h"
#include "loading/console/ConsoleStore.h"
#include "loading/format/LoadFile.h"
#include "loading/format/LoadFileSettings.h"
#include "loading/format/LoadFileWriter.h"
#include "machine/DispenserTcp.h"
#include "rules/BlisterNumber.h"
#include "rules/PackCheck.h"
#include "rules/PosologyText.h"
#include "rules/WeekPattern.h"
#include "settings/PharmacyChecks.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QSqlQuery>
#include <QTimer>

#include <iterator>

namespace qorv {

namespace {

// Whether the dose list's row of `b` differs from that of `a` in no more
// than the cells a machine report changes (blisterDoseState's): every other
// field the row is built from is the same.
bool samePatientRowBesidesState(const TDosis& a, const TDosis& b)
{
    // AvailablePills and strDosis fill the Disponible and Dosis cells, which the short update does
    // not write. Without comparing them here, a change in either would leave the old value on
    // screen. A new field shown by blisterDoseRow needs the same care.
    return sameDoseRowBesidesState(a, b) && a.AvailablePills == b.AvailablePills && a.strDosis == b.strDosis;
}

} // namespace

// --- grids -------------------------------------------------------------------------------------------------------

bool PatientLoadController::caducado(const TDosis& d) const
{
    // The same limit as ComprobarCaducados: a product expiring on m_fCargaF is expired, and an
    // unreadable date is not.
    const QDate c = patientDoseDate(d.Caducidad);
    return c.isValid() && c < m_fCargaF.addDays(1);
}

// Writes texto only when the treatment has a real end, so callers test it for empty to know
// whether there is one. A year of 2500 or later counts as no end.
bool PatientLoadController::finCercano(const TDosis& d, QString* texto) const
{
    const QDate f = patientDoseDate(d.Ttrata_fin);
    if (!f.isValid() || f.year() >= 2500)
        return false;
    *texto = d.Ttrata_fin;
    // Fewer than 15 days, counted from m_fCarga. From 1 March, an end on 15 March is 14 days away
    // and near, one on 16 March is not. An end already past gives a negative count and is near
    // too.
    return m_fCarga.daysTo(f) < 15;
}

// Builds a whole row for MostrarDosis and showReportedDose, so both paths give the same cells.
// Fields that are not put, such as the lot without stock management, stay as empty QVariants.
std::vector<QVariant> PatientLoadController::blisterDoseRow(const TDosis& d, int i) const
{
    QString fin;
    const bool cercano = finCercano(d, &fin);
    // The row in the grid's field order: built again when a machine report
    // changed more of the dose than its count and state.
    std::vector<QVariant> r(m_cdsRecarga.fieldCount());
    // A doseslot value is an index into m_doseSlots, which holds the field's real position in the
    // grid. The enum and its list of names must therefore keep the same order.
    const auto put = [&](int slot, QVariant v) { r[m_doseSlots[slot]] = std::move(v); };
    QString med = QString::number(d.IDMedicamento_R) + u' ' + d.ProductName_R;
    QString product = d.ProductName_R;
    // This text is not only for display: rowMachineNames folds it to match the names the machine
    // reports. A change to these replacements or to the lot suffix below can break that match.
    product.remove(QLatin1Char(';'));
    product.replace(QChar(0xE1), QLatin1Char('A')).replace(QChar(0xC1), QLatin1Char('A'));
    put(doseslot::IdMedicamento, d.IDMedicamento_R);
    put(doseslot::IDMedicamentoT, d.idMedicamento);
    put(doseslot::NBlisterCarga, d.NBlisterCarga);
    put(doseslot::TipoCarga, d.TipoCarga);
    // The index of the dose in m_recarga, not the row number. It is the way back from a row to its
    // dose, as used by doseOfRow and rowOfDose.
    put(doseslot::orden, i);
    put(doseslot::Dosis, d.strDosis);
    put(doseslot::Disponible, d.AvailablePills);
    put(doseslot::Porcion, d.Porcion.toDouble());
    put(doseslot::Carga, d.TotalPills);
    put(doseslot::SPD, QStringLiteral("SI"));
    put(doseslot::Descripcion, d.Descripcion);
    if (!d.Posologia.isEmpty())
        put(doseslot::Posologia, d.PosologiaEtiqueta);
    if (m_gestionInventario) {
        put(doseslot::Lote, d.Lote);
        put(doseslot::Caducidad, d.Caducidad);
        put(doseslot::Nserie, d.Nserie);
        if (prefs.iCarporLote == 1) {
            const QString cad = patientDoseDate(d.Caducidad).toString(QStringLiteral("MM/yyyy"));
            med = QString::number(d.IDMedicamento_R) + QStringLiteral("  ") + patientLoadText("CAPTION_LOTE", "LOTE")
                + QStringLiteral("  ( ") + d.Lote + QStringLiteral("  ") + cad + QStringLiteral("  ") + d.Nserie
                + QStringLiteral(" ) ") + d.ProductName_R;
            // The suffix sets apart two lots of one product. Product X with lot L1, expiry May
            // 2026 and serial S1 folds to XLOTE(L105/2026S1) with the default caption, since
            // patientMachineName drops the blanks.
            product += u' ' + patientLoadText("CAPTION_LOTE", "LOTE") + QStringLiteral(" ( ") + u' ' + d.Lote + u' '
                + u' ' + cad + u' ' + d.Nserie + u' ' + u')';
        }
    }
    put(doseslot::ProductName, product);
    if (!fin.isEmpty()) {
        put(doseslot::TfinTrata, fin);
        put(doseslot::FinCercano, cercano);
        if (cercano)
            med += QStringLiteral("  (") + fin + u')';
    }
    QString laviso;
    if (d.iaviso == 1) {
        put(doseslot::iaviso, 1);
        laviso = d.laviso;
        med += QStringLiteral("  (") + d.laviso + u')';
    }
    // Each warning goes to two places: on a line of its own in laviso, and in brackets after the
    // medicine's name.
    const auto addAviso = [&](const QString& text) {
        laviso = laviso.isEmpty() ? text : laviso + u'\n' + text;
        med += QStringLiteral("  (") + text + u')';
    };
    if (d.iavisoMP) {
        put(doseslot::IavisoMP, true);
        addAviso(patientLoadText("CAPTION_MANIPULAR_PRECAUCION", "¡¡¡ MANIPULAR CON PRECAUCION !!!"));
    }
    if (d.iavisoBli) {
        put(doseslot::IavisoBli, true);
        addAviso(patientLoadText("CAPTION_INFO_BLISTER", "¡¡¡ MEDICACION EMBLISTADA!!!"));
    }
    put(doseslot::laviso, laviso);
    put(doseslot::Medicamento, med);
    // The four state cells come from blisterDoseState here as well, so a full row and a short
    // update cannot disagree.
    std::array<QVariant, 4> state = blisterDoseState(d);
    put(doseslot::Falta, std::move(state[0]));
    put(doseslot::Estado, std::move(state[1]));
    put(doseslot::Finalizado, std::move(state[2]));
    put(doseslot::icorrect, std::move(state[3]));
    return r;
}

// Returns Falta, Estado, Finalizado and icorrect in that order, which both callers rely on. Falta
// is what is left to place: of 14 pills with 5 charged it is 9, with none charged 14, and with 16
// charged it stops at 0.
std::array<QVariant, 4> PatientLoadController::blisterDoseState(const TDosis& d) const
{
    const bool exp = caducado(d);
    QString estado = exp ? patientLoadText("MSG_MedicamentoCaducado", "Caducado")
                         : TextoEstadoDosis(d.Mode, m_conInventario);
    // Comes after the expiry text and replaces it: a badly defined dose shows as such even when it
    // has also expired.
    if (d.Mode == dm_error_spd)
        estado = patientLoadText("MSG_MedicamentoSPDNodefinido", "SPD mal");
    bool correcto = !(exp || d.Mode == dm_error || d.Mode == dm_error_spd);
    // Without stock management, neither expiry nor dm_error marks the row as wrong; only a badly
    // defined dose does.
    if (!m_gestionInventario)
        correcto = d.Mode != dm_error_spd;
    // What the machine has not placed yet (it reports the pills placed).
    return {std::max(0, d.ChargedPills > 0 ? d.TotalPills - d.ChargedPills : d.TotalPills), estado,
            d.Mode == dm_Charged, correcto};
}

// Rebuilds both lists from m_recarga. SPD doses that are not extra takes go to the blister grid,
// the rest to the other list, and what was built is remembered so that a later report can update a
// single row.
void PatientLoadController::MostrarDosis()
{
    m_cdsRecarga.emptyDataSet();
    m_cdsOtros.emptyDataSet();
    // Copies rather than pointers: showReportedDose compares a dose with how it was when its row
    // was built, and a shared pointer would only compare the dose with itself.
    std::map<int, TDosis> built;
    for (int i = 0; i < m_recarga->DosisCount(); ++i) {
        const TDosisPtr dp = m_recarga->GetDosis(i);
        const TDosis& d = *dp;
        if (!d.SPD || d.toma5) {
            QString fin;
            const bool cercano = finCercano(d, &fin);
            QVariantMap r;
            r[QStringLiteral("ICorrect")] = true;
            r[QStringLiteral("Toma5")] = d.toma5;
            r[QStringLiteral("SPD")] = QStringLiteral("NO");
            QString med = QString::number(d.idMedicamento) + u' ' + d.ProductName;
            // DOSIS reads as the labels print it: a line stored without a
            // label text (its words pass the label column) shows its code.
            QString pos = PosologiaLegible(d.Posologia);
            // An extra take shows its pill count before the posology, as in 3  TOMA EXTRA (...),
            // and is the only kind in this list with a Carga value.
            if (d.toma5) {
                pos = QString::number(d.TotalPills) + QStringLiteral("  ")
                    + patientLoadText("STR_TOMAEXTRA", "TOMA EXTRA") + QStringLiteral(" (")
                    + PosologiaLegible(d.PosologiaEtiqueta) + u')';
                r[QStringLiteral("Carga")] = d.TotalPills;
            }
            if (!fin.isEmpty()) {
                r[QStringLiteral("TfinTrata")] = fin;
                r[QStringLiteral("FinCercano")] = cercano;
                if (cercano)
                    med += QStringLiteral("  (") + fin + u')';
            }
            r[QStringLiteral("Medicamento")] = med;
            r[QStringLiteral("Posologia")] = pos;
            r[QStringLiteral("Descripcion")] = d.Descripcion;
            // For ordinary doses of this list, expiry and missing stock are shown only when
            // iDesInvenNoSPD is 1; extra takes show them regardless. Otherwise ICorrect keeps the
            // true set above.
            if (prefs.iDesInvenNoSPD == 1 || d.toma5) {
                if (caducado(d)) {
                    r[QStringLiteral("Estado")] = patientLoadText("MSG_MedicamentoCaducado", "Caducado");
                    r[QStringLiteral("ICorrect")] = false;
                } else if (d.Mode == dm_error) {
                    r[QStringLiteral("Estado")] = TextoEstadoDosis(dm_error, m_conInventario);
                    r[QStringLiteral("ICorrect")] = false;
                }
            }
            m_cdsOtros.append(r);
            continue;
        }
        m_cdsRecarga.appendValues(blisterDoseRow(d, i));
        built.insert_or_assign(i, d);
    }
    // Taken after the last append, so the revision matches the finished grid; any later write to
    // it makes the two differ. The settings and the day are kept because the row texts depend on
    // them.
    m_rowsBuilt = {std::move(built), m_cdsRecarga.revision(), m_gestionInventario, prefs.iCarporLote, m_fCarga};
    markListsShown();
    dosesShown();
}

// The caller must give a valid row of the blister grid; it is not checked here.
void PatientLoadController::showReportedDose(int row)
{
    // A machine report changes one dose: its row alone is built again, as
    // the whole list would build it.
    const int orden = m_cdsRecarga.value(row, m_doseSlots[doseslot::orden]).toInt();
    const TDosisPtr dose = m_recarga->GetDosis(orden);
    const TDosis& d = *dose;
    // The list written by anything else since, or the rows built from other
    // settings or another day: no row is known to stand as built.
    RowsBuilt& built = m_rowsBuilt;
    // Forgetting the remembered doses makes the lookup below fail, so this row is built in full.
    // The other rows follow when a report reaches each of them.
    if (built.revision != m_cdsRecarga.revision() || built.gestion != m_gestionInventario
        || built.carporLote != prefs.iCarporLote || built.fCarga != m_fCarga) {
        built.doses.clear();
        built.gestion = m_gestionInventario;
        built.carporLote = prefs.iCarporLote;
        built.fCarga = m_fCarga;
    }
    const auto known = built.doses.find(orden);
    if (known != built.doses.end() && samePatientRowBesidesState(known->second, d)) {
        const std::array<QVariant, 4> state = blisterDoseState(d);
        const int stateSlots[] = {doseslot::Falta, doseslot::Estado, doseslot::Finalizado, doseslot::icorrect};
        // No product changes with the state cells: the rows' machine names
        // found before still stand.
        const bool namesCurrent = m_rowMachineNames.revision == m_cdsRecarga.revision();
        // Both flags must be read before the cells are written, because the writes move the grid's
        // revision and would make the caches look out of date.
        const bool currentRead = m_currentRead.revision == m_cdsRecarga.revision();
        // stateSlots lists the cells in the order blisterDoseState returns them; the two must
        // change together.
        for (size_t i = 0; i < state.size(); ++i)
            m_cdsRecarga.setValue(row, m_doseSlots[stateSlots[i]], state[i]);
        if (namesCurrent)
            m_rowMachineNames.revision = m_cdsRecarga.revision();
        // The lot, serial number, expiry and portion read by dosesShown are not state cells, so
        // what it last read still holds and need not be read again.
        if (currentRead)
            m_currentRead.revision = m_cdsRecarga.revision();
    } else {
        // Here the name or lot may have changed. The revisions of the two caches are left behind
        // on purpose, so their values are read anew on next use.
        m_cdsRecarga.setRowValues(row, blisterDoseRow(d, orden));
        built.doses.insert_or_assign(orden, d);
    }
    built.revision = m_cdsRecarga.revision();
    markListsShown();
    // Set only while dosesShown runs, so that whoever handles dosesChanged during the call can
    // tell which dose was reported. At other times in this method it is -1.
    m_reportedDose = orden;
    dosesShown();
    m_reportedDose = -1;
}

// The reverse of doseOfRow. Gives -1 when the dose has no row, as with those MostrarDosis puts in
// the other list.
int PatientLoadController::rowOfDose(int orden) const
{
    const int field = m_doseSlots[doseslot::orden];
    for (int r = 0; r < m_cdsRecarga.rowCount(); ++r)
        if (m_cdsRecarga.value(r, field).toInt() == orden)
            return r;
    return -1;
}

// Remembers which m_recarga the lists show and the revision of each grid. It must follow the last
// write to them, or listsShowDoses would answer false for lists just built.
void PatientLoadController::markListsShown()
{
    m_listsShown = {m_recarga.get(), m_cdsRecarga.revision(), m_cdsOtros.revision()};
}

// True only while the same m_recarga is loaded and neither grid has been written since
// markListsShown. Before the first call to that, the null pointer gives false.
bool PatientLoadController::listsShowDoses() const
{
    return m_listsShown.from && m_listsShown.from == m_recarga.get() && m_listsShown.doses == m_cdsRecarga.revision()
        && m_listsShown.others == m_cdsOtros.revision();
}

// The common end of a full rebuild and of a single report: it keeps the chosen row in range, reads
// that row's dose, sets the safety timer and tells the screen.
void PatientLoadController::dosesShown()
{
    if (m_iRow < 0 || m_iRow >= m_cdsRecarga.rowCount())
        m_iRow = 0;
    // The fields are read again only if the chosen row or the grid's revision has changed, which
    // spares the work on reports about other doses.
    if (m_cdsRecarga.rowCount() > 0
        && (m_currentRead.row != m_iRow || m_currentRead.revision != m_cdsRecarga.revision())) {
        const auto field = [this](int slot) { return m_cdsRecarga.value(m_iRow, m_doseSlots[slot]); };
        m_curIdMedicamento = field(doseslot::IdMedicamento).toString();
        m_curLote = field(doseslot::Lote).toString();
        m_curNSerie = field(doseslot::Nserie).toString();
        // Each dose its own expiry: one without keeps none of the dose
        // before it.
        m_curCaducidad = patientDoseDate(field(doseslot::Caducidad).toString());
        m_curPorcion = field(doseslot::Porcion).toDouble();
        m_currentRead = {m_cdsRecarga.revision(), m_iRow};
    }
    // The safety net runs exactly while every dose row is finished and a
    // blister is running.
    if (TodasDosisFinalizadas() && m_run.state() == RunState::Filling) {
        // A timer already running is left alone. Starting it again at each report would push its
        // end back, and frequent reports could keep it from ever firing.
        if (!m_safety->isActive())
            m_safety->start(timing.safetyMs);
    } else {
        m_safety->stop();
    }
    emit dosesChanged();
}

// Rows with a TipoCarga other than 0 never hold the answer back, and an empty grid gives true.
// That is why dosesShown also asks for the Filling state.
bool PatientLoadController::TodasDosisFinalizadas() const
{
    // The hand doses are guided at the finish, so the safety net waits for
    // the machine's doses only.
    const int finalizado = m_doseSlots[doseslot::Finalizado], tipo = m_doseSlots[doseslot::TipoCarga];
    for (int r = 0; r < m_cdsRecarga.rowCount(); ++r)
        if (!m_cdsRecarga.value(r, finalizado).toBool() && m_cdsRecarga.value(r, tipo).toInt() == 0)
            return false;
    return true;
}

// Row and dose numbers differ when doses go to the other list: if dose 0 is not SPD and dose 1 is,
// row 0 carries orden 1. Null means a row out of range.
TDosisPtr PatientLoadController::doseOfRow(int row) const
{
    if (row < 0 || row >= m_cdsRecarga.rowCount())
        return nullptr;
    return m_recarga->GetDosis(m_cdsRecarga.value(row, m_doseSlots[doseslot::orden]).toInt());
}

// Keeps the folded form under the name as given. The store is emptied once it passes 4096 names,
// so a long session cannot make it grow without end.
QString PatientLoadController::machineNameOf(const QString& name) const
{
    // The rows are matched at every report: each name is folded once.
    const auto known = m_machineNames.constFind(name);
    if (known != m_machineNames.cend())
        return *known;
    if (m_machineNames.size() > 4096)
        m_machineNames.clear();
    return *m_machineNames.insert(name, patientMachineName(name));
}

// Gives one folded name per row, in row order, built again only when the grid's revision or row
// count changes. The reference points at the cached list, so a later call may replace its
// contents.
const std::vector<QString>& PatientLoadController::rowMachineNames() const
{
    RowMachineNames& known = m_rowMachineNames;
    const int rows = m_cdsRecarga.rowCount();
    if (known.revision != m_cdsRecarga.revision() || known.names.size() != size_t(rows)) {
        const int product = m_doseSlots[doseslot::ProductName];
        known.names.clear();
        known.names.reserve(size_t(rows));
        for (int r = 0; r < rows; ++r)
            known.names.push_back(machineNameOf(m_cdsRecarga.value(r, product).toString()));
        known.revision = m_cdsRecarga.revision();
    }
    return known.names;
}

// Finds the row a machine report speaks of, by name first and by load order when no name matches.
// Gives -1 when the machine has nothing left to fill.
int PatientLoadController::FilaDosisEnCarga() const
{
    if (!m_maqProductName.isEmpty()) {
        const QString wanted = machineNameOf(m_maqProductName);
        const std::vector<QString>& names = rowMachineNames();
        // The first match wins, whatever its state, so two rows with the same folded name always
        // give the upper one.
        for (size_t r = 0; r < names.size(); ++r)
            if (names[r] == wanted)
                return int(r);
    }
    // The first row not charged; rows are the blister's doses in load order.
    // A report naming no dose of ours belongs to a dose the machine fills:
    // a hand dose is never sent to it, so its report never charges one.
    for (int r = 0; r < m_cdsRecarga.rowCount(); ++r) {
        const TDosisPtr d = doseOfRow(r);
        if (d && d->Mode != dm_Charged && d->TipoCarga == 0)
            return r;
    }
    return -1;
}

// --- the lists ----------------------------------------------------------------------------------------------

void PatientLoadController::DBGrid1DblClick(int row)
{
    if (prefs.iGestionarInventario == 0 || !hooks.editStock || row < 0 || row >= m_cdsRecarga.rowCount())
        return;
    if (refuse(RunCommand::ListDoubleClick))
        return;
    // Taken before the edit, because PrepararRecarga may rebuild the list and the row number may
    // then belong to another dose.
    const int idMedicamento = m_cdsRecarga.value(row, QStringLiteral("IDMedicamentoT")).toInt();
    hooks.editStock(m_idPaciente, idMedicamento);
    PrepararRecarga();
    // Puts the selection back on the same medicine. If it no longer has a row, m_iRow stays as
    // PrepararRecarga left it.
    for (int r = 0; r < m_cdsRecarga.rowCount(); ++r)
        if (m_cdsRecarga.value(r, QStringLiteral("IDMedicamentoT")).toInt() == idMedicamento) {
            m_iRow = r;
            break;
        }
    emit dosesChanged();
}

void PatientLoadController::DBGrid2CellClick(int row)
{
    if (row < 0 || row >= m_cdsOtros.rowCount())
        return;
    const QString fin = m_cdsOtros.value(row, QStringLiteral("TfinTrata")).toString();
    const QDate f = patientDoseDate(fin);
    // The same limits as finCercano, so the warning appears for the rows marked as near their end.
    // A row without TfinTrata gives an invalid date and stays silent.
    if (f.isValid() && f.year() < 2500 && m_fCarga.daysTo(f) < 15)
        warn(patientLoadText("WRN_FIN_TRATAMIENTO", "EL TRATAMIENTO ACABA EL DIA ") + u' ' + fin);
}

bool PatientLoadController::IdSerieClick()
{
    const QString log = LogFilePath();
    // The question is asked only when the log holds Test 1 but no Test 3; in other cases the file
    // is removed without asking. Answering no keeps the log and returns false.
    if (ContarArranquesLog(QStringLiteral("Test 1")) > 0 && ContarArranquesLog(QStringLiteral("Test 3")) == 0
        && !ask(patientLoadText("MSG_CONFORMIDAD_ELIMINAR_LOG", "Seguro que quires Eliminar el fichero de log?")))
        return false;
    QFile::remove(log);
    return true;
}

} // namespace qorv
