#pragma once
// The treatment history screen's logic: a patient's stored versions (all,
// or only those a load was prepared from), the lines of one version as the
// grid shows them with their colour, and the two history listings: the
// change listing and the medication-use listing built from the changes.
// Nothing here writes to the database.
#include "data/MemTable.h"
#include "labels/LabelSettings.h"
#include "labels/Page.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace qorv {

class TDM;

struct HistVersion {
    int version = 0;
    QDateTime fecha;
    QString icarga; // "SI" when a load was prepared from it, else "NO"
    QString username;
};

// The versions of the patient, newest first.
std::vector<HistVersion> VersionesHistorico(TDM& dm, int idPaciente, bool soloCarga);

// The lines of one version, as the lines grid shows them: Idpaciente, ID,
// IdMedicamento, Dosis, DosisEtiqueta, Medico, Inicio, Fin, DosisS1,
// DosisS4, DosisS2, Notas, SPDP, IActTrat, Medicamento, Qorv, DosisVer,
// Toma5, ICargaManual. A medication no longer in the catalogue shows its
// code in brackets as its name.
std::vector<QVariantMap> LineasVersionHistorico(TDM& dm, int idPaciente, int version);

// The text colour of a line (each later rule wins): blistered blue, not
// blistered green, extra take purple, always by hand $00BB688B,
// deactivated grey, ended before `hoy` $003709C1.
QColor ColorLineaHistorico(const QVariantMap& line, const QDate& hoy = QDate::currentDate());

// The posology kind of the use listing: "T" the weekly table, "D" a rule
// with four take amounts, empty otherwise.
QString ListadoHistoricoTipo(const QString& posologia);

// The medication-use rows (IdVersion, Fecha, Idmedicamento, Inicio, Fin,
// iUCarga, Dosis, D, C, T, N, ID, Username, Medicamento, DescCambio,
// Dosis_et) from the change rows of DiffCDSHistorico.
void CreateCDSMovimientosUso(MemTable& t);
void MovimientosUsoHistorico(const MemTable& cambios, MemTable& uso);

// The patient heading of both listings.
struct HistoryListingPatient {
    QString ref, nombre;
    QDate alta, baja;
    static HistoryListingPatient of(TDM& dm, int idPaciente);
};

// The change listing, one group per version; the medication-use listing,
// one group per medication.
labels::Document PrintQRMovHistoricoTrata(const MemTable& cambios, const HistoryListingPatient& paciente,
                                          const labels::LabelSettings& settings,
                                          const QDate& printDate = QDate::currentDate());
labels::Document PrintQRMovHistoricoTrataMedicamento(const MemTable& uso, const HistoryListingPatient& paciente,
                                                     const labels::LabelSettings& settings,
                                                     const QDate& printDate = QDate::currentDate());

// Both listings of the patient as the history screen prints them:
// option 1 the changes (only the versions used in loads when asked), 2 the
// medication use (the versions used in loads and the newest).
labels::Document ListadoHistorico(TDM& dm, int idPaciente, int opcion, bool soloCarga,
                                  const labels::LabelSettings& settings);

} // namespace qorv
