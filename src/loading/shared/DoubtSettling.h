#pragma once
// The operator's answer for a doubtful blister (a console stopped with it on
// its machine), settled on the blister's own load file and load: never on
// the file a console shows or fills meanwhile, and never through its
// tables. "Filled": its file is taken from the load folder, read, its load
// stored once (not again when its console had stored it) and marked loaded
// in the file, the file written (or deleted once loaded whole) and read
// back, and its treatment log written as when its console finishes it;
// only then does the mark go. Any step that fails leaves the mark,
// and the blister doubtful, with what failed said. "Not filled": the mark
// goes and the load is filled again like any other. A load held back because
// a stored load covers its week: "filled" says it is that load (marked
// loaded, not stored again); "not filled" says it is another blister, and
// its mark keeps that answer for every console.
//
// The caller holds the mark (LoadFileAside::holdDoubt) while it settles it,
// so two consoles never settle one blister.
#include "loading/console/ConsoleRun.h"
#include "loading/format/LoadFile.h"
#include "loading/shared/LoadFileAside.h"
#include "loading/shared/TreatmentLog.h"

#include <QList>
#include <QString>

#include <functional>

namespace qorv {

class LoadFileClaims;

class DoubtSettling {
public:
    // What the settling uses of the console that settles.
    struct Needs {
        // The console's claims on the load folder the mark lies in: the file
        // is taken through them, so no console fills it meanwhile. Without
        // them (a mark of another folder) the file is worked on where it is.
        LoadFileClaims* claims = nullptr;
        LoadFileSettings fileSettings;
        LoadFileLineCipher* cipher = nullptr;
        bool deleteLoaded = false; // IBORRAR: a file loaded whole goes
        // ILOGTRATA, DIRLOGTRATA: the file marked is recorded in its
        // treatment log, as when its console finishes it.
        bool treatmentLog = false;
        QString logFolder;
        // Stores the blister: the stored load's id; 0 when nothing is to be
        // stored; otherwise `error` says why not. With `already` set, a load
        // stored before (`knownId`, else of the same patient and period) is
        // the one, and is not stored again. Unset: nothing is stored.
        std::function<int(const CapturedBlister& blister, QString* error, bool* already, int knownId)> store;
    };

    struct Result {
        bool settled = false; // its mark is gone
        QString error; // why it stays doubtful, as the operator is told
        QString filePath; // where its file stands now; empty once deleted
        bool deleted = false; // the file was loaded whole and deleted
        int numCarga = 0; // its load in the file
        int idRecarga = 0; // the load stored for it
        bool alreadyStored = false;
        TreatmentLog::Outcome log; // the file's treatment log, once marked
    };

    static Result filled(const Needs& needs, const LoadFileAside::Doubt& doubt);
    static Result notFilled(const LoadFileAside::Doubt& doubt);

    // What a load's lines are (LoadFileAside::lineKey), to tell whether the
    // file's load is still the blister that went to the machine.
    static QString lineKeyOf(const QList<PendingLoadLine>& lines, int numCarga);
    // The mark of blister `b` left doubtful for `reason`: its load named by
    // its patient and period, its lines as `lines` (the file's) hold them.
    static LoadFileAside::Doubt doubtOf(const CapturedBlister& b, const QList<PendingLoadLine>& lines,
                                        const QString& reason);
    // The blister of load `numCarga` as `content` holds it, from `path`.
    static CapturedBlister blisterOf(const LoadFileContent& content, const QString& path, int numCarga);
};

} // namespace qorv
