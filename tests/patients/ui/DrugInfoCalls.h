#pragma once
// The drug information service a test hands the program: its calls run in
// the background, and one still running when the test ends would ask a
// service that is gone.
#include "base/net/BackgroundCall.h"
#include "rules/DrugInformation.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

namespace qorv::test {

// Waits until no drug information call runs, then runs what their ends
// queued.
inline void drugInfoCallsEnded()
{
    EXPECT_TRUE(waitFor([] { return backgroundCallsRunning(QStringLiteral("druginfo-call")) == 0; }));
    flushEvents();
}

// Takes the program's service away as it goes, once no call asks it.
struct DrugInfoServiceReset {
    DrugInfoServiceReset() = default;
    DrugInfoServiceReset(const DrugInfoServiceReset&) = delete;
    DrugInfoServiceReset& operator=(const DrugInfoServiceReset&) = delete;
    ~DrugInfoServiceReset()
    {
        drugInfoCallsEnded();
        setProgramDrugInfo(nullptr);
    }
};

} // namespace qorv::test
