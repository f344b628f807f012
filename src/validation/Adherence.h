#pragma once
// How a returned blister was taken. The 28-cell lists a load carries after
// its return (the use list UsoAlveolo, the return list Adherencia and the
// device list Adherencia_d) become the figures of one blister, of each of
// its medications and of a patient over the last loads. Every adherence
// and compliance screen reads them from here, so all show the same figure.
//
// Percentages of takes and of compliant blisters are whole numbers: good
// takes x 100 divided by the takes counted, truncated, in integers (53 of
// 100 is 53). Amounts of medication are exact fractions of a tablet, and a
// medication's adherence is rounded to two decimals, halves to even, on its
// exact value.
#include "base/db/RowEdit.h"
#include "data/MemTable.h"
#include "machine/Fraction.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace qorv {

class TDM;

// Good takes x 100 / counted takes, truncated; 0 when nothing is counted.
int PorcentajeEntero(qint64 buenas, qint64 contadas);

// The takes of one blister.
struct BlisterFigures {
    int tomas = 0; // counted takes
    int buenas = 0; // good takes
    int porcentaje = 0; // whole percent
    int malas() const { return tomas - buenas; }
};

// The extra take of a load: whether it has one, and whether it came back.
struct ExtraTake {
    int numToma5 = 0;
    int numToma5Mal = 0;
};

// The four adherence settings. The application-wide copy
// (AdherenciaGlobal) starts from the preferences and is written back to
// them by the parameter dialogs.
class TAdherencia {
public:
    int Por_cumpli_blister = 95; // threshold of a blister, and a patient's default
    int Por_cumpli_paciente = 75; // threshold of a patient (kept and edited only)
    int Num_blister_paciente = 8; // newest loads the patient figures consider
    int Min_Toma_permitida = 30; // default take window of the reminder devices, minutes

    // The settings as the preferences hold them (defaults without any).
    static TAdherencia fromPreferences();

    int NumBlisterPorPaciente() const { return Num_blister_paciente; }
    int PorPacientCumpli() const { return Por_cumpli_paciente; }
    // The patient's own threshold (JCumpliBlister), or Por_cumpli_blister
    // when the patient has none.
    int PorBlisterCumpli(const QVariant& patBlisterPor) const;
    bool cumple(int porcentaje, const QVariant& patBlisterPor) const
    {
        return porcentaje >= PorBlisterCumpli(patBlisterPor);
    }

    // The 28 cells of a blister. `entregado`: the load is returned.
    static BlisterFigures Calc_Datos_Adherencia_Blister(const QString& adherencia, const QString& usoAlveolo,
                                                        bool entregado);
    // The same with the extra take counted. An empty adherence list still
    // counts the extra take here (the figures under a blister), while the
    // percentage of a load row (Calc_Por_Adherencia_BlisterConT5) is 0.
    static BlisterFigures Calc_Datos_Adherencia_BlisterConT5(const ExtraTake& extra, const QString& adherencia,
                                                             const QString& usoAlveolo, bool entregado);
    static int Calc_Por_Adherencia_BlisterConT5(const ExtraTake& extra, const QString& adherencia,
                                                const QString& usoAlveolo, bool entregado);
};

// The program's calculator; CrearAdherencia renews it from the preferences
// (the screens do when they open).
TAdherencia& AdherenciaGlobal();
void CrearAdherencia();

// The parameters typed into a dialog, checked: thresholds 0 to 100, blisters
// 1 or more, the take window 0 or more, all whole numbers. Null (and the
// name of the first wrong box in `wrong`) otherwise.
struct AdherenceParameterTexts {
    QString porCumpliPaciente, porCumpliBlister, numBlisterPaciente, minTomaPermitida;
};
std::optional<TAdherencia> LeerParametrosAdherencia(const AdherenceParameterTexts& texts, QString* wrong = nullptr);
// Stores the four settings in the preferences (and the application-wide
// calculator). Only an administrator sets them for the whole program:
// false, nothing stored, for anyone else.
bool GuardarParametrosAdherencia(TDM& dm, const TAdherencia& settings);

// The merged list of a load: the return list A and the device list D.
QString UnirAdherencia(const QString& adherencia, const QString& adherenciaD);

// Two counting queries: the load's extra-take lines, and its slot 29 returned.
ExtraTake uI_Adherencoatoma5(TDM& dm, int idRecarga);

// --- Per medication

// The per-medication table (IDRecarga, Fecini, Fecfin, Idmedicamento,
// TomaDia, Medicamento, Desctomadia, NumPastillas_Atomar,
// NumPastillas_NoTomadas, Adherencia). Adherencia is empty when the row has
// nothing to take.
void AdhMedi_CreateMediAdherencia(MemTable& table);

// Adds one load's per-medication adherence to `table`: one row per
// medication (the whole blister, TomaDia 0) or, with `porTomas`, per
// medication and take of the day (1..4, 5 the extra take); `calcTodo` adds
// the whole-day rows as well. `cells` are the load's 29 cell tables
// (CreateRecargacDSDet, grouped by lot); a medication found in several rows
// of one cell counts once in that cell. Nothing for a load not found.
void AdhMedi_CargaAdherenciaSoloAdhe(TDM& dm, int idRecarga, bool porTomas, bool calcTodo,
                                     const std::vector<MemTable>& cells, MemTable& table);
// The same, building the cell tables of the load itself.
void AdhMedi_CargaAdherencia(TDM& dm, int idRecarga, bool porTomas, bool calcTodo, MemTable& table);
// The 29 cell tables of a load (cells 1..28, then the extra take).
std::vector<MemTable> CeldasAdherencia(TDM& dm, int idRecarga);

// Pills of one medication not taken in one slot: what came back of it
// (at most what the cell held), else all of it when the device list says
// the cell was not taken ("0" or "2"), else nothing.
Fraction AdhMedi_NoTomadas(int slot, int idMedicamento, const QStringList& returnedLines, const QString& deviceList,
                           const Fraction& atomar);

// (A - N) / A x 100 rounded to two decimals, halves to even, on the exact
// value; null when there is nothing to take.
QVariant AdherenciaMedicamento(const Fraction& atomar, const Fraction& noTomadas);
// The sums of the amount columns over the rows the table shows, exact.
struct MedicationTotals {
    Fraction atomar, noTomadas;
    QVariant adherencia() const { return AdherenciaMedicamento(atomar, noTomadas); }
};
MedicationTotals SumarAdherencia(const MemTable& table);
// A number as the screens write amounts and percentages: up to 15
// significant digits, no trailing zeros, the locale's decimal separator;
// empty for null.
QString NumeroGeneral(const QVariant& value);

// --- A patient's last loads

// One considered load of a patient.
struct LoadComplianceRow {
    int idPaciente = 0;
    int idBlister = 0; // the load's IDRecarga
    int refRecarga = 0;
    QDate finicio, ffin;
    int porCumpli = 0; // whole percent, the extra take counted
    int colorCumpliReal = 0; // 1 compliant, 0 not
    int lineaControl = 0; // the patient's threshold
};

// A patient's summary over the last loads.
struct PatientComplianceSummary {
    QString categoria;
    int idPaciente = 0;
    QString refPaciente, nombre;
    int porCumpli = 0; // percent of compliant blisters
    int porCumpliTomas = 0; // percent of good takes
    int colorCumpliReal = 0;
    int colorCumpliTomasReal = 0;
    int colorMejoraReal = 4; // 2 worse, 3 better, 4 equal or too few loads
    int porUltimoCumpli = 0; // the newest considered load's percentage
    QVariant jCumpliBlister; // the patient's own threshold; null for none
    QString notasPaciente;
};

// The patient row: IDPaciente, refPaciente, Nombre, CodCategoria,
// JCumpliBlister, NotasCumplimiento. Null for a patient without any
// considered load. A load counts once it is returned (or read by a
// device); the newest `limit` of those are considered.
std::optional<PatientComplianceSummary> ResumenCumplimientoPaciente(TDM& dm, const TAdherencia& calc,
                                                                    const QVariantMap& patient, int limit);
// The same for a list of patients, in their order, leaving out those
// without a considered load: their loads read in a few queries, not one a
// patient (the listing of a whole pharmacy).
std::vector<PatientComplianceSummary> ResumenesCumplimiento(TDM& dm, const TAdherencia& calc,
                                                            const std::vector<QVariantMap>& patients, int limit);
// The considered loads, newest first (the same figure on screen and paper).
std::vector<LoadComplianceRow> CargasCumplimientoPaciente(TDM& dm, const TAdherencia& calc, int idPaciente,
                                                          const QVariant& jCumpliBlister, int limit);
// The patients the compliance screens read ("SELECT ... FROM Paciente"):
// all, one category (codCategoria >= 0) or one reference (exact).
std::vector<QVariantMap> PacientesCumplimiento(TDM& dm, std::optional<int> codCategoria, const QString& refPaciente,
                                               std::optional<int> idPaciente = std::nullopt);

// CAMBIAR of the compliance screen: the patient's own threshold (empty
// clears it: the default applies), take window and notes, and the number of
// blisters considered (a setting of the whole program). Administrators
// only; thresholds 0-100, the window 0 or more, the blisters 1 or more.
// Of the patient's own values only those changed since the screen read
// them (`leido`: JCumpliBlister, TTomasVal, NotasCumplimiento as read;
// empty: as stored now) are written, never over a value another
// workstation saved since.
struct CambioCumplimiento {
    QString porCumpliBlister, tTomasVal, numBlisterPorPaciente, notas;
    QVariantMap leido = {};
};
struct CambioResultado {
    bool saved = false;
    bool refused = false; // not an administrator
    bool changedElsewhere = false; // a value changed here was saved elsewhere too; nothing saved
    QString wrongBox; // the first box whose text is wrong; nothing saved
    QString error; // why the write failed; nothing saved
};
CambioResultado CambiarCumplimientoPaciente(TDM& dm, int idPaciente, const CambioCumplimiento& c);
// The patient's own compliance values as the screen reads them.
QVariantMap LeerCumplimientoPaciente(TDM& dm, int idPaciente);
// The notes alone (the screen stores them when it prints or closes), by
// the same rule; an administrator's only (Unchanged for another user).
RowEditOutcome GuardarNotasCumplimiento(TDM& dm, int idPaciente, const QVariantMap& leido, const QString& notas);
// What the screen says of a CAMBIAR that stored nothing, with why (empty:
// the preferences could not be written).
QString CumplimientoNoGuardadoTexto(const QString& motivo);
// "... SE HAN CAMBIADO EN OTRO PUESTO ...": what the screen says then.
QString CumplimientoCambiadoFueraTexto();

} // namespace qorv
