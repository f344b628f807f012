/*
 * Builds the list of one patient's health resource use from a ListaSeguimiento given to the base
 * class, and shows a wait cursor while the list is read.
 */
#include "care/ui/ResourceUseListScreen.h"

#include "care/CareListings.h"
#include "care/ui/CareUi.h"
#include "care/ui/FollowUpDialogs.h"

#include <QApplication>

namespace qorv {

// The lambda for new records fits a five-argument function to the two arguments the list supplies.
// The empty braces leave `borrable` unset, so every row may be deleted.
TPaciente_Osa_Usorecursos::TPaciente_Osa_Usorecursos(const ScreenContext& context, const QString& idPaciCode,
                                                     QWidget* parent)
    : ListaSeguimientoPaciente(
        context,
        {QStringLiteral("Paciente_Osa_Usorecursos"),
         osaTxt("CAPTION_MENU_PACI_USO_RECURSOS", "Uso de Recursos Sanitarios"),
         152,
         QStringLiteral("IDUsoRecurso"),
         {{QStringLiteral("Fecini"), QStringLiteral("F. Inicio")},
          {QStringLiteral("Fecfin"), QStringLiteral("F. Fin")},
          {QStringLiteral("DescRecurso"), QStringLiteral("Recurso")},
          {QStringLiteral("DescDiag"), QStringLiteral("Diagnostico CIE 10")}},
         [](TDM& dm, int idPaciente) { return UsoRecursosPaciente(dm, idPaciente); },
         [](int idPaciente, QWidget* owner) { ShowOsaUsoRecursoNuevo(idPaciente, -1, QString(), QString(), owner); },
         ShowOsaUsoRecursoEditar,
         EliminarUsoRecurso,
         {},
         QStringLiteral("Uso de Recursos")},
        idPaciCode, parent)
{
    // Called from this body, where a virtual call to Cargar() reaches the override below; inside
    // the base constructor it would still run the base version.
    iniciar();
}

void TPaciente_Osa_Usorecursos::Cargar()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ListaSeguimientoPaciente::Cargar();
    QApplication::restoreOverrideCursor();
}

} // namespace qorv

#include "moc_ResourceUseListScreen.cpp"
