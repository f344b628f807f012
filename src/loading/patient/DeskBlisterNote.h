#pragma once
// A blister of a load screen (the patient's desk, a category run), noted on
// this workstation's disk from the moment its START is about to go out (or
// its hand guides are confirmed) until its load is stored or it ended with
// nothing written. It holds what the store needs to store it later exactly
// as the screen would have: the patient, the period, the take, blister n of
// N, every dose with its cells and portion, the packs read, and the key of
// the week its run holds in course.
//
// A desk stopped in between (killed, a power cut) leaves the note, unheld:
// the next load screen of this workstation finds it, tells the pharmacist,
// and settles it once (DeskBlistersLeft).
//
// The note is a plain JSON file, held (FileHold) by the desk that writes it
// for as long as it is its own, and rewritten in place under that hold: a
// note of a desk at work is never taken nor read half written, and one
// being settled is never settled twice. A desk stopped in the middle of a
// write leaves a note that does not read, which is told as such.
#include "base/FileHold.h"
#include "loading/core/MachineBlister.h"
#include "loading/patient/PatientLoadRun.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace qorv {

class DeskBlisterNote {
public:
    DeskBlisterNote() = default;
    ~DeskBlisterNote() = default;
    DeskBlisterNote(const DeskBlisterNote&) = delete;
    DeskBlisterNote& operator=(const DeskBlisterNote&) = delete;

    // What a note says.
    struct Content {
        CapturedPatientBlister blister;
        QString weekKey; // the run's key of the week in course (CargaEnCurso.Clave)
        BlisterRecord record = BlisterRecord::None; // the last record it was written for
        bool closed = false; // closed by the machine, or filled by hand
    };

    // A note a desk that is gone left.
    struct Left {
        QString path;
        // It stands there and cannot be read or held: why; nothing else of
        // it is known.
        QString unreadable;
        Content content;
        FileHold hold; // this program's while it is shown and settled
    };

    // The folder of the notes, in the program folder.
    static QString folder();

    // Writes `what` for `blister` (its life as `life` leaves it), held by
    // this note from its first write. False, with `error` naming the note or
    // its folder, when it cannot be written whole.
    bool write(const CapturedPatientBlister& blister, const MachineBlister& life, BlisterRecord what,
               QString* error = nullptr);
    bool isOpen() const { return m_hold.held(); }
    QString path() const { return m_path; }
    // The blister ended: the note goes, then its hold.
    void remove();

    // The notes of desks that are gone, each held by this program: the
    // first desk to look takes them, another one skips them.
    static std::vector<Left> leftovers();
    // The note settled: it goes (held), then its hold.
    static bool forget(Left& left, QString* error = nullptr);

    // The note's bytes, and back; exact for every cell and portion.
    static QByteArray toJson(const CapturedPatientBlister& blister, const MachineBlister& life, BlisterRecord what);
    static std::optional<Content> fromJson(const QByteArray& bytes, QString* error = nullptr);

private:
    QString m_path;
    FileHold m_hold;
    QByteArray m_written; // what the note holds now
};

} // namespace qorv
