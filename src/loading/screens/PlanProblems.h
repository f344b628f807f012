#pragma once
// The treatment lines a plan left out (a dose rule that cannot be read, a
// medication not in the catalogue, a stock quantity missing), as the
// pharmacist reads them: which line of which medication, and why. A week
// planned without one of its lines is never taken for a week without
// treatment.
#include "data/LoadPlanningTypes.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace qorv {

// One line per problem: "LINEA <id> <medication>: <why>", `quien` (a
// patient's reference and name) in front when given.
QStringList lineasNoPlanificadas(const std::vector<PlanProblem>& problems, const QString& quien = {});
// The message: its title and the lines.
QString textoLineasNoPlanificadas(const QStringList& lineas);

} // namespace qorv
