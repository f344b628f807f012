#pragma once
// A load file set aside for every console of its load folder, whatever
// workstation it runs on: a mark beside it in the load folder
// ("<file>.aside") holds the hash of the file's bytes (the mark holds while
// the file is as it was, as the console's own memory of files does) and
// what the operator is to be told. A file in a console's claim folder is
// marked in the load folder it goes back to.
//
// Until an operator has been shown it the mark says so. The console that
// shows it holds the mark meanwhile, so two consoles never show it at once;
// one stopped with it open leaves it to be shown again by the next.
//
// A blister a console left on the machine (sent, or closed and not marked
// loaded) when it stopped is doubtful: a mark of its own in the same folder
// ("<file>.<load>.<key>.doubtful") names the load by its patient and period,
// not by the file's bytes, so no change of the file releases it. Only that
// load is kept out; the rest of the file is served. It stays until an
// operator says whether the machine filled it, or its file is gone.
#include "base/FileHold.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace qorv {

class LoadFileAside {
public:
    struct Mark {
        QString path; // the mark
        QString name; // the load file's name
        QByteArray hash; // of the file's bytes when it was set aside
        QString reason;
        bool told = false; // an operator has been shown it
        // It stands there and cannot be read (another user's mode, a link,
        // a FIFO, what is no mark): it holds its file back whatever its
        // bytes, and `reason` says why.
        bool unreadable = false;
    };

    // A doubtful blister: the load of `name` whose patient and period they
    // are, as it was when it went to the machine.
    struct Doubt {
        QString path; // the mark
        QString name; // the load file's name
        int numCarga = 0; // its load then
        QString refPaciente, fecIni, fecFin;
        QString lines; // its lines then (lineKey)
        QString patient; // reference and name, as shown
        QString reason; // what is known, as told to the operator
        int idRecarga = 0; // the stored load, when its save was noted
        // Held back before it went to the machine: a load stored from
        // another file (`idRecarga`, the newest) covers its patient's week.
        bool covered = false;
        // Such a load the operator said is another blister: filled though
        // the stored loads up to this one cover its week. The mark is then
        // no doubt but the memory of that answer, kept while its file is
        // there; a later stored load of the week asks again.
        int fillDespite = 0;
        bool told = false;
        // An operator chose to answer later: shown again when a console
        // starts, and when its service next has nothing to fill.
        bool later = false;
    };
    // What a load's lines are, to tell whether the file's load is still the
    // blister that went to the machine.
    static QString lineKey(const QStringList& codesAndCounts);

    // The mark of `loadFile` (beside it, or in the load folder of the claim
    // folder it lies in).
    static QString markPath(const QString& loadFile);
    static bool isMark(const QString& fileName);

    // Sets the file aside as its bytes hash now (`hash`), synced; `told`
    // when the caller shows it itself. A mark of the same hash that says it
    // already is left as it is (told or not); another reason is added to
    // what it says. False when the mark cannot be written (logged).
    static bool set(const QString& loadFile, const QByteArray& hash, const QString& reason, bool told = false,
                    QString* error = nullptr);
    // The mark that sets the file aside as its bytes hash now, or one that
    // cannot be read; nothing when there is none or it was set for other
    // bytes.
    static std::optional<Mark> find(const QString& loadFile, const QByteArray& hash);
    // The whole-file mark at `markPath`, as it stands.
    static std::optional<Mark> findAt(const QString& markPath) { return read(markPath); }
    // Every whole-file mark of `folder`, shown or not (and those that cannot
    // be read).
    static QList<Mark> all(const QString& folder);
    // Held while it is shown; not held when another console shows it
    // (`error` then empty) or it cannot be held (`error` says why).
    static FileHold holdToTell(const Mark& mark, QString* error = nullptr);
    // The operator has been shown it (said once it is answered).
    static void told(const Mark& mark);

    // Marks the blister doubtful for every console (synced); one already
    // marked is left as it is. False when the mark cannot be written (logged,
    // `why` says it).
    static bool setDoubt(const QString& loadFile, const Doubt& doubt, QString* why = nullptr);
    // Where setDoubt puts the mark of `doubt` of `loadFile`.
    static QString doubtPath(const QString& loadFile, const Doubt& doubt);
    // The doubtful blisters of the load file named `name` in `folder`; the
    // marks that stand there and cannot be read in `unreadable` (what each
    // is and why); the memories of a "not filled" answer (fillDespite) in
    // `answered`, never among the doubts.
    static QList<Doubt> doubtsOf(const QString& folder, const QString& name, QStringList* unreadable = nullptr,
                                 QList<Doubt>* answered = nullptr);
    // Every doubtful blister of `folder`, and every memory of an answer.
    static QList<Doubt> doubtsIn(const QString& folder);
    // The operator says the covered load is another blister: its mark
    // becomes the memory of that answer (fillDespite), synced. False (`why`)
    // when it cannot be written; the load then stays doubtful.
    static bool answerFillDespite(const Doubt& doubt, QString* why = nullptr);
    static std::optional<Doubt> readDoubt(const QString& markPath);
    // Held while its blister is being settled or shown.
    static FileHold holdDoubt(const Doubt& doubt) { return FileHold::tryHold(doubt.path); }
    // Shown to an operator (`later`: who chose to answer later).
    static void toldDoubt(const Doubt& doubt, bool later = false);
    // What is known of the blister now (`reason`, and the load stored for
    // it when `idRecarga` is not 0), added to its mark in place, synced: a
    // console holding the mark keeps it held. False (`why`) when it cannot
    // be written.
    static bool noteDoubt(const QString& markPath, const QString& reason, int idRecarga = 0, QString* why = nullptr);
    // The blister is settled, or its file is gone: the mark goes (synced).
    static void remove(const QString& markPath);
    // Every mark of the file `name` of `folder`: its file is done and gone.
    static void removeAllOf(const QString& folder, const QString& name);
    // Deletes the load file at `loadFile` (in the load folder or a claim
    // folder), loaded whole: the file goes, its folder synced, and with it
    // its journal and every mark of it. False (errno set) when it is there
    // and cannot be removed.
    static bool removeLoadedWhole(const QString& loadFile);
    // A doubtful blister's mark (not a whole-file one).
    static bool isBlisterMark(const QString& fileName);

private:
    static std::optional<Mark> read(const QString& markPath);
};

} // namespace qorv
