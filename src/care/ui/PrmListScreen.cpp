/*
 * Builds the list of one patient's PRM records by handing the base class a filled
 * ListaSeguimiento: id field, columns, and the functions that read, create, edit and delete. This
 * class adds only the colouring by state and the call that starts the first reading.
 */
#include "care/ui/PrmListScreen.h"

#include "care/CareListings.h"
#include "care/ui/CareUi.h"
#include "care/ui/FollowUpDialogs.h"

namespace qorv {

TPaciente_Osa_PRM::TPaciente_Osa_PRM(const ScreenContext& context, const QString& idPaciCode, QWidget* parent)
    : ListaSeguimientoPaciente(context,
                               {QStringLiteral("Paciente_Osa_PRM"),
                                osaTxt("CAPTION_MENU_PACI_PRM", "PRM"),
                                154,
                                QStringLiteral("IDPRM"),
                                {{QStringLiteral("FechaIni"), QStringLiteral("Fecha Inicio")},
                                 {QStringLiteral("FechaFin"), QStringLiteral("Fecha Fin")},
                                 {QStringLiteral("TextoInci"), QStringLiteral("Descripción")},
                                 {QStringLiteral("LEstado"), QStringLiteral("Estado")}},
                                PrmPaciente,
                                NewDlgOsa_PRM,
                                EditDlgOsa_PRM,
                                EliminarPRM,
                                {},
                                QStringLiteral("PRM")},
                               idPaciCode, parent)
{
    // Set before iniciar(), so the colouring is already in place when the first rows are read.
    DBGrid1->colorearEstadoPrm();
    iniciar();
}

} // namespace qorv

#include "moc_PrmListScreen.cpp"
