#pragma once
// The loads a console has filled since it last wrote a load file whole: one
// record a blister, appended beside the file in the console's claim folder
// and synced before the next blister starts. The file itself is written
// whole again only when its run ends, a load is removed or discarded, or the
// file goes back to the load folder; the journal then goes. A console that
// stops in between leaves the journal beside the file, and whoever gives the
// file back to the load folder settles it into the file first, so the file
// never goes back saying a filled load is still to fill.
//
// A finished blister thus writes a few bytes, however large the file: the
// file's layout, which other programs read, is never changed by it.
//
// A blister is noted in the same journal, synced, before the machine is
// told to fill it, and again when the machine closes it, before anything
// of it is written; its "loaded" record (or the file written whole), or a
// "cancelled" one, closes the note. Whoever settles a journal that still
// holds an open note is told of it, with what is known (started, closed,
// stored): that blister may be filled, or stored and not marked, and must
// not be filled again before someone looks. The note leaves the journal
// only once it is kept where every console sees it (see LoadFileAside).
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace qorv {

class LoadFileLineCipher;
struct LoadFileSettings;

class ResultsJournal {
public:
    // A load of the file filled whole (every line of it loaded).
    struct Entry {
        int numCarga = 0;
        QString refPaciente;
        bool operator==(const Entry&) const = default;
    };

    // A blister sent to the machine, or closed by it, noted before anything
    // of it is written.
    struct Closed {
        int numCarga = 0;
        QString refPaciente;
        QString patient; // reference and name, as shown to the operator
        QString contents; // the blister's lines
        int idRecarga = 0; // the stored load, when its save was noted
        bool closed = true; // false: only its start is known
        bool sent = false; // its orders went out whole (START to INIT)
        bool operator==(const Closed&) const = default;
    };

    // The journal of `loadFile`, beside it.
    static QString pathFor(const QString& loadFile);
    // A file name that is a journal, not a load file.
    static bool isJournal(const QString& fileName);

    // Adds the entry and waits for the disk. Throws LoadFileError; the
    // journal then holds what it held.
    static void append(const QString& loadFile, const Entry& entry);
    // Notes the blister about to go to the machine and waits for the disk.
    // Throws LoadFileError; the journal then holds what it held.
    static void noteStarted(const QString& loadFile, const Closed& started);
    // Notes that the started blister's orders went out whole, INIT last:
    // the machine may fill it from now on. Not waited for: it changes only
    // what a doubtful blister is told as, never whether it is doubtful.
    static void noteSent(const QString& loadFile, int numCarga);
    // Notes the closed blister and waits for the disk. Throws LoadFileError;
    // the journal then holds what it held.
    static void noteClosed(const QString& loadFile, const Closed& closed);
    // Notes that the started blister ended cancelled, nothing of it filled.
    static void noteCancelled(const QString& loadFile, int numCarga);
    // Notes that the closed blister's load is stored as `idRecarga`. Not
    // waited for: the next record's wait takes it to the disk too, and
    // without it the note only says less (not that the load is unstored).
    static void noteStored(const QString& loadFile, int numCarga, int idRecarga);

    // What a journal holds: the loads filled, in order, and the closed
    // blisters (started or closed) no "loaded" or "cancelled" record
    // followed.
    struct Contents {
        QList<Entry> loaded;
        QList<Closed> open;
    };
    // The entries, in order (none when there is no journal); nothing when
    // the journal cannot be read or holds a record that is not one.
    static std::optional<QList<Entry>> read(const QString& loadFile);
    static std::optional<Contents> readAll(const QString& loadFile, QString* why = nullptr);
    // Removes the journal, durably: after a whole write of the file.
    static void remove(const QString& loadFile);

    // Writes the journal's entries into the file (each load's lines loaded,
    // as the console marks a filled blister), synced, and removes the
    // journal. True when nothing is left to settle; false, with `why`, when
    // the file or the journal cannot be read, an entry names no load of the
    // file, or the file cannot be written: file and journal are then left
    // as they were. A journal holding a closed blister with no "loaded"
    // record is settled only when `open` is given, which then gets those
    // blisters for the caller to show and to set the file aside; without
    // it nothing is settled, so the note is never lost. `keep`, when given,
    // gets those blisters once the file is written and before the journal
    // goes: it keeps them where every console sees them, and when it cannot
    // (false) the journal stays and nothing is settled.
    using Keep = std::function<bool(const QList<Closed>& open)>;
    static bool settle(const QString& loadFile, const LoadFileSettings& settings, LoadFileLineCipher& cipher,
                       QString* why = nullptr, QList<Closed>* open = nullptr, const Keep& keep = {});
};

} // namespace qorv
