#pragma once
// The console's one writer of a blister's records: what a move of the
// blister's life owes (MachineBlister::move, writeOwed) is written here,
// in its file's results journal while that journal speaks for it (the file
// lies in this console's claim folder), else in its note apart in this
// workstation's program folder. What it needs of the console it reaches
// through ConsoleRecordPlace, never through the console's fields.
#include "loading/core/MachineBlister.h"

#include <QString>

#include <optional>

namespace qorv {

struct CapturedBlister;

// What the recorder asks of the console.
class ConsoleRecordPlace {
public:
    virtual ~ConsoleRecordPlace() = default;
    // The load file at `filePath` lies in this console's claim folder: its
    // results journal is what every console reads of it.
    virtual bool journalHeld(const QString& filePath) const = 0;
    // The file's journal took a record: what was said of it not being
    // writable may be said again.
    virtual void journalWritten(const QString& filePath) = 0;
    // The cancelled blister's load kept out at every other console while
    // its machine may still close it: where it was kept, No (`why`) when
    // it could not be; nothing when nothing of it needs keeping out (no
    // INIT went out, no machine).
    virtual std::optional<BlisterKept> keepCancelled(const CapturedBlister& blister, QString* why) = 0;
    // A doubtful mark for the blister, saying `text`, that every console
    // reads and none holds: false (`why`) when it cannot be written, or
    // there is no machine whose blister could be in doubt.
    virtual bool markDoubt(const CapturedBlister& blister, const QString& text, QString* why) = 0;
    // The stored blister's lines say loaded in its file's results: false
    // when nothing any other console reads says so yet.
    virtual bool resultWritten(const CapturedBlister& blister) = 0;
};

// What a note or journal says of a blister, for the operator who may be
// told of it after a stop: the period, the blister's number and its
// medicines, each marked when the machine reported it charged.
QString consoleBlisterContentsText(const CapturedBlister& b);

class ConsoleBlisterRecorder : public BlisterRecorder {
public:
    // `why`, when given, says why a record could not be written; `doubt`
    // is what a doubtful mark says of the blister.
    ConsoleBlisterRecorder(ConsoleRecordPlace& place, CapturedBlister& blister, QString* why = nullptr,
                           QString doubt = {});

    BlisterKept write(const MachineBlister& life, BlisterRecord what) override;

private:
    QString patient() const;
    BlisterKept started();
    BlisterKept sent(const MachineBlister& life);
    BlisterKept closed(const MachineBlister& life);
    BlisterKept cancelMarked(const MachineBlister& life);
    BlisterKept stored(const MachineBlister& life);
    BlisterKept doubtful(const MachineBlister& life);

    ConsoleRecordPlace& m_place;
    CapturedBlister& m_b;
    QString* m_why;
    QString m_doubt;
};

} // namespace qorv
