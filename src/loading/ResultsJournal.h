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
#include <QList>
#include <QString>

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

    // The journal of `loadFile`, beside it.
    static QString pathFor(const QString& loadFile);
    // A file name that is a journal, not a load file.
    static bool isJournal(const QString& fileName);

    // Adds the entry and waits for the disk. Throws LoadFileError; the
    // journal then holds what it held.
    static void append(const QString& loadFile, const Entry& entry);
    // The entries, in order (none when there is no journal); nothing when
    // the journal cannot be read or holds a record that is not one.
    static std::optional<QList<Entry>> read(const QString& loadFile);
    // Removes the journal, durably: after a whole write of the file.
    static void remove(const QString& loadFile);

    // Writes the journal's entries into the file (each load's lines loaded,
    // as the console marks a filled blister), synced, and removes the
    // journal. True when nothing is left to settle; false, with `why`, when
    // the file or the journal cannot be read, an entry names no load of the
    // file, or the file cannot be written: file and journal are then left
    // as they were.
    static bool settle(const QString& loadFile, const LoadFileSettings& settings, LoadFileLineCipher& cipher,
                       QString* why = nullptr);
};

} // namespace qorv
