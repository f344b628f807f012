#pragma once

namespace qorv {

// Keeps memory the program frees for its own next use instead of handing it
// back to the system at once. Bulk work (a load file's tables, the list of
// every patient, a needs table) frees megabytes and makes them again moments
// later; given back, every page of them faults in again on the way back,
// which on a virtual machine costs more than the work itself. Called once,
// before anything is allocated in bulk.
void keepFreedHeap();

} // namespace qorv
