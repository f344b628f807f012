#pragma once
// What the load-file console knows of its load folder: the file list with
// each file's check result, how long each file has stood unchanged (a file
// another program is still writing is never taken), the files passed over
// and set aside, the order files converted, and the temporary files a stop
// left. The console owns one, lists the folder through it at each scan and
// keeps the window's commands and the run; what the listing needs of the
// console (the check of a file, its doubtful blisters, a word to the
// operator) it lends through ConsoleFolderListing.
#include "base/SharedFile.h"
#include "loading/console/ConsoleContent.h"
#include "loading/console/ConsoleRun.h"
#include "loading/format/LoadFile.h"
#include "loading/shared/LoadFileAside.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QFileInfo;

namespace qorv {

// What an order file became.
struct OrderConversionOutcome {
    bool ok = false;
    QString loadFileName; // the load file written (full path)
    QString reason; // why not
};

// The order converters of the external interfaces, as the scan needs them:
// the entry point the country, the "-TODO" switch and the extension choose
// converts the file into a load file beside it and deletes the order once
// the load file is written. Null result: not an order file for this
// country.
class OrderFileConverter {
public:
    virtual ~OrderFileConverter() = default;
    // Where a conversion that reports its progress (the care-home text of
    // "-TODO", country "0") reports it: the position and the maximum.
    std::function<void(int position, int maximum)> progress;
    virtual std::optional<OrderConversionOutcome> convert(const QString& path, const QString& country,
                                                          bool todoMode) = 0;
};

// A row of the file list (CDSFicheros).
struct ConsoleFile {
    QString NomFic; // name inside the load folder
    QDateTime DateFic; // creation time (the order of the list)
    bool Icorrect = true; // the file may be loaded
    int IInvenerror = 0; // 1: the stock check found a problem in it
    QString reason; // why it is incorrect
    bool allLoaded = false; // every line is loaded: never taken again
    bool passedOver = false; // left with unfilled lines and unchanged since
    bool setAside = false; // never taken until it changes; `reason` says why
    bool settling = false; // still being written: not taken until it stands unchanged
    int doubtful = 0; // loads kept out until an operator settles them
    bool nothingToFill = false; // every load left to fill is doubtful
};

// What the checker says of a load file.
struct ConsoleFileJudgement {
    bool correct = true;
    QString reason;
    bool allLoaded = false;
    std::optional<LoadFileContent> content; // as read, when correct
};

// What the folder's listing needs of the console.
struct ConsoleFolderListing {
    QString folder;
    QString country;
    OrderFileConverter* converter = nullptr;
    // The check of a file from its bytes (nothing: `unread` says why they
    // could not be read).
    std::function<ConsoleFileJudgement(const QString& path, const std::optional<QByteArray>& bytes,
                                       const QString& unread)>
        judge;
    // The doubtful blisters of the file at `path`; a mark that cannot be
    // read sets `unreadable`.
    std::function<QList<LoadFileAside::Doubt>(const QString& path, QString* unreadable)> doubts;
    // The load is the doubtful blister of one of `doubts`.
    std::function<bool(const QList<LoadFileAside::Doubt>& doubts, const ConsoleLoad& load)> isDoubtful;
    // Said to the operator once, under `key`.
    std::function<void(const QString& key, const QString& text)> tellOnce;
    // Where the lists would read the file of that name.
    std::function<QString(const QString& name)> pathOf;
    // A file listed from its content judged now, read where the lists
    // would read it: `takeable` when the service would take it.
    std::function<void(const ConsoleFile& file, const LoadFileContent& content, const QByteArray& hash, bool takeable)>
        judged;
    // What held back `load` of the file at `path` at its START
    // (ConsoleLoad::heldBack) has gone. Asked only of a file passed over
    // with such a load, at each listing, so the service takes it again at
    // its next tick; unset: never.
    std::function<bool(const QString& path, const ConsoleLoad& load)> heldBackGone;
};

class ConsoleLoadFolder {
public:
    ConsoleLoadFolder();

    // Files left with unfilled lines: size and modification time then.
    struct Stamp {
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stampOf(const QString& path);
    // A load by its patient and period: what keeps it doubtful.
    static QString doubtKey(const ConsoleLoad& load);

    // How long a load file stands unchanged before the service takes it;
    // how long a temporary file a stop left stands before it is removed;
    // how long a last load not whole by its format stands before it is
    // told (the console's settings of the same names).
    int fileSettleMs = 3000;
    int temporaryLeftMs = 60000;
    int unfinishedLoadMs = 60000;

    // --- The file list ---------------------------------------------------------
    const QList<ConsoleFile>& files() const { return m_files; }
    int currentRow() const { return m_row; }
    void setCurrentRow(int row) { m_row = row; }
    // Nothing listed.
    void clear();
    // The list is this file alone (one opened from outside the folder).
    void listOnly(const ConsoleFile& file);
    void removeRow(int row);
    // The stock check found a problem in the file of the row.
    void markStockProblem(int row);
    // The row of the file the lists should show after a scan: the oldest
    // the service would take; else the oldest it will take once it stands
    // unchanged; the oldest file when none; -1 when nothing is listed.
    int rowToShow() const;
    // Lists the load folder anew (the order files converted on the way),
    // oldest first.
    void list(const ConsoleFolderListing& with);
    // The file at `path`, which stands there, is set aside (`reason`) for
    // every console of its load folder (LoadFileAside) and in this
    // workstation's memory, and so listed; false when the mark for the
    // others cannot be written. `told`: the caller shows the reason itself.
    bool setAside(const QString& path, const QString& reason, bool told);
    // The file of that name is set aside (`reason`) in the list.
    void markSetAside(const QString& name, const QString& reason);

    // --- What is known of each file --------------------------------------------
    // Each file as the last scan read it (none: not read whole then).
    Stamp listedStamp(const QString& name) const { return m_listedStamps.value(name); }
    // The file changed since it was seen: it waits fileSettleMs again.
    void forgetSighting(const QString& name) { m_sightings.remove(name); }
    // The file at `path`, left with unfilled lines (its loads `loads`), is
    // passed over by the service until it changes, one of its doubtful
    // loads may be filled again, or what held one of its loads back at its
    // START has gone.
    void rememberPassedOver(const QString& path, const QList<ConsoleLoad>& loads);
    void forgetPassedOver(const QString& name) { m_passedOver.remove(name); }
    void forgetAllPassedOver() { m_passedOver.clear(); }
    // Why the file at `path` (its bytes `bytes`, when read) is set aside.
    static std::optional<QString> setAsideReason(const QString& path, const QByteArray* bytes = nullptr);
    // Removes what a stopped program's writes left in the program folder,
    // once it has stood for temporaryLeftMs.
    void sweepProgramFolder();
    SharedTemporarySweep* temporaries() { return &m_temporaries; }

private:
    std::optional<ConsoleFile> orderFile(const QFileInfo& fi, const QDateTime& created,
                                         const ConsoleFolderListing& with);
    // A file of the load folder stands unchanged (as read, from before its
    // read to after it) and has done so for fileSettleMs of this console's
    // monotonic clock, across its scans.
    bool standsStill(const QString& name, const Stamp& before, const Stamp& after);
    // The file at `path`, standing still, has had its last load `numCarga`
    // unfinished for unfinishedLoadMs: told once, and true when the loads
    // before it may be filled.
    bool unfinishedToldOf(const QString& path, const LoadFileContent& content, int numCarga,
                          const ConsoleFolderListing& with);

    QList<ConsoleFile> m_files;
    int m_row = -1;
    // A file passed over, as it was then, and its loads then kept out as
    // doubtful (patient and period): once one of them may be filled again
    // (answered "not filled", at any console) the file is taken again,
    // though its bytes are the same. So it is once what held back one of
    // its loads at its START (`heldBack`) has gone.
    struct PassedOver {
        Stamp stamp;
        QSet<QString> doubtful;
        QList<ConsoleLoad> heldBack;
    };
    QHash<QString, PassedOver> m_passedOver;
    struct Sighting {
        Stamp stamp;
        qint64 since = 0; // m_clock
    };
    QHash<QString, Sighting> m_sightings;
    QElapsedTimer m_clock;
    QHash<QString, Stamp> m_listedStamps; // each file as the last scan read it
    SharedTemporarySweep m_temporaries;
};

} // namespace qorv
