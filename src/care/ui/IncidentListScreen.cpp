/*
 * Sets up the follow-up list of a patient's incidents with medicines. The behaviour lives in
 * ListaSeguimientoPaciente; this class hands it the columns, the loader, the dialogs, the delete
 * function and the print function, then starts it.
 */
#include "care/ui/IncidentListScreen.h"

#include "care/CareListings.h"
#include "care/IncidentsReport.h"
#include "care/ui/CareUi.h"
#include "care/ui/FollowUpDialogs.h"
#include "data/DataModule.h"

namespace qorv {

// The description is a positional aggregate, so its entries must stay in the order of the base's
// structure. The same dialog family serves both cases: a new incident passes the patient and -1 as
// its id, an edit passes the id of the existing one.
TPaciente_Osa_Medi_Inci::TPaciente_Osa_Medi_Inci(const ScreenContext& context, const QString& idPaciCode,
                                                 QWidget* parent)
    : ListaSeguimientoPaciente(
        context,
        {QStringLiteral("Paciente_Osa_Medi_Inci"),
         osaTxt("CAPTION_MENU_PACI_MEDI_INCI", "Incidencias con medicamentos"),
         156,
         QStringLiteral("IDInci"),
         {{QStringLiteral("Fecha"), QStringLiteral("Fecha")},
          {QStringLiteral("IDMedicamento"), QStringLiteral("Codigo")},
          {QStringLiteral("DescMedi"), QStringLiteral("Medicamento")},
          {QStringLiteral("Texto"), QStringLiteral("Incidencia")}},
         IncidenciasPaciente,
         [](int idPaciente, QWidget* owner) { NewDlgOsa_MEDI_INCI(idPaciente, -1, owner); },
         [](int id, QWidget* owner) { EditDlgOsa_MEDI_INCI(id, false, owner); },
         EliminarIncidencia,
         {},
         QStringLiteral("Incidencias"),
         [](TDM& dm, const MemTable& shown, int idPaciente, QStringList* overflow) {
             // The heading of the print needs the patient's reference and name, which the function
             // is not given, so they are read by id.
             const auto found = dm.rows(QStringLiteral("SELECT refPaciente AS Ref, Nombre AS Nombre "
                                                       "FROM Paciente WHERE idPaciente = :p"),
                                        {{QStringLiteral("p"), idPaciente}});
             // An unknown patient gives an empty map, and the joined text is then a lone space
             // that trimmed() reduces to nothing. A reference "12" without a name gives "12".
             const QVariantMap p = found.empty() ? QVariantMap() : found.front();
             return ImprimirIncidenciasPaciente(
                 shown,
                 (p.value(QStringLiteral("Ref")).toString() + u' ' + p.value(QStringLiteral("Nombre")).toString())
                     .trimmed(),
                 labels::LabelSettings::fromPreferences(), overflow);
         }},
        idPaciCode, parent)
{
    // The medicine and the incident whole over the lines their row takes,
    // as the print lists them; the medicine takes what the date and code leave.
    DBGrid1->textosEnteros(QStringLiteral("DescMedi"));
    // Comes last, once the base is built and the grid has been told which texts to show whole.
    iniciar();
}

} // namespace qorv

#include "moc_IncidentListScreen.cpp"
