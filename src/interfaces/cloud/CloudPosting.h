#pragma once
// Hands the data module's background scheduler its two jobs: the pending
// loads and the access log, posted only while the pharmacy is connected
// (oFarmaciaWeb "1") and the cloud features are on.
#include "data/SyncScheduler.h"

namespace qorv {

// The load job: SyncTodasCargasPendientes when connected.
SyncOutcome postarCargasPendientes();
// The audit job: batches of 50 for as long as full batches go out.
SyncOutcome postarAuditoria();

// WEBQorv is 1 and the pharmacy is connected: the start-up starts the
// scheduler (TDM::IniciarSyncSiConectada).
bool nubeConectada();

// Installs the three (setSyncJobs). The program calls it once before start-up.
void installCloudPosting();

} // namespace qorv
