#pragma once
// The console's one writer of a blister's records: what a move of the
// blister's life owes (MachineBlister::move, writeOwed) is written here,
// in its file's results journal while that journal speaks for it (the file
// lies in this console's claim folder), else in its note apart in this
// workstation's program folder. What it needs of the console it reaches
// through ConsoleRecordPlace, never through the console's fields.
#include "loading/core/MachineBlister.h"

#include <QString>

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
};

// What a note or journal says of a blister, for the operator who may be
// told of it after a stop: the period, the blister's number and its
// medicines, each marked when the machine reported it charged.
QString consoleBlisterContentsText(const CapturedBlister& b);

class ConsoleBlisterRecorder : public BlisterRecorder {
public:
    // `why`, when given, says why a record could not be written.
    ConsoleBlisterRecorder(ConsoleRecordPlace& place, CapturedBlister& blister, QString* why = nullptr);

    // The journal's three records; the others (the cancel mark, the stored
    // load, the doubt mark) are written by the steps that make them, and
    // are not kept here (No).
    BlisterKept write(const MachineBlister& life, BlisterRecord what) override;

private:
    QString patient() const;
    BlisterKept started();
    BlisterKept sent(const MachineBlister& life);
    BlisterKept closed(const MachineBlister& life);

    ConsoleRecordPlace& m_place;
    CapturedBlister& m_b;
    QString* m_why;
};

} // namespace qorv
