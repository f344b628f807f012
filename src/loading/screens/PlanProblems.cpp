/*
 * Words the treatment lines left out of a plan: lineasNoPlanificadas makes one text per problem,
 * in the order given, and textoLineasNoPlanificadas joins such texts under a title.
 */
#include "loading/screens/PlanProblems.h"

#include "base/Language.h"

namespace qorv {

QStringList lineasNoPlanificadas(const std::vector<PlanProblem>& problems, const QString& quien)
{
    QStringList out;
    for (const PlanProblem& p : problems) {
        QString l = quien.isEmpty() ? QString() : quien + QStringLiteral(": ");
        if (p.idSPD != 0)
            l += Lng(QStringLiteral("CAPTION_LINEA_TRATAMIENTO"), QStringLiteral("LINEA")) + u' '
                + QString::number(p.idSPD);
        const QString medicamento = !p.medicamento.isEmpty()
            ? p.medicamento
            : (p.idMedicamento != 0 ? QString::number(p.idMedicamento) : QString());
        // A blank goes in only after a line number, since the patient's prefix already ends in
        // one: "LINEA 12 X" but "Q: X".
        if (!medicamento.isEmpty())
            l += (l.isEmpty() || l.endsWith(QStringLiteral(": ")) ? QString() : QStringLiteral(" ")) + medicamento;
        // Without a line number or medication the reason follows the prefix directly, with no
        // second colon.
        if (!l.isEmpty() && !l.endsWith(QStringLiteral(": ")))
            l += QStringLiteral(": ");
        out << l + p.reason;
    }
    return out;
}

QString textoLineasNoPlanificadas(const QStringList& lineas)
{
    return Lng(QStringLiteral("ERR_LINEAS_NO_PLANIFICADAS"),
               QStringLiteral("ESTAS LINEAS DEL TRATAMIENTO NO SE HAN PODIDO PLANIFICAR Y NO ESTAN EN LA CARGA. "
                              "CORRIJALAS ANTES DE CARGAR:"))
        + QStringLiteral("\r\n") + lineas.join(QStringLiteral("\r\n"));
}

} // namespace qorv
