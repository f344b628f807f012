/*
 * Decides when the scheduler's jobs may post and sums up a run as Nothing, Posted or Failed.
 */
#include "interfaces/cloud/CloudPosting.h"

#include "interfaces/cloud/CloudActivity.h"
#include "interfaces/cloud/CloudClient.h"
#include "interfaces/cloud/CloudLoads.h"
#include "interfaces/cloud/CloudSettings.h"

namespace qorv {

namespace {
bool conectada()
{
    return identidadNube().oFarmaciaWeb == QLatin1String("1");
}
} // namespace

SyncOutcome postarCargasPendientes()
{
    if (!conectada())
        return SyncOutcome::Nothing;
    return SyncTodasCargasPendientes();
}

SyncOutcome postarAuditoria()
{
    SyncOutcome outcome = SyncOutcome::Nothing;
    while (conectada() && !syncStopRequested()) {
        const LoteAuditoria lote = SyncLogActividadLote();
        if (lote.filas == 0)
            break;
        // A failed batch makes the whole run Failed, even when earlier batches went out.
        if (!lote.enviado)
            return SyncOutcome::Failed;
        outcome = SyncOutcome::Posted;
        // Batches of 50, 50 and 20 rows end the loop here after the third, without asking for an
        // empty fourth.
        if (lote.filas < 50)
            break;
    }
    return outcome;
}

bool nubeConectada()
{
    return EsWebActiva() && conectada();
}

void installCloudPosting()
{
    setSyncJobs({postarCargasPendientes, postarAuditoria, nubeConectada});
}

} // namespace qorv
