#pragma once
// A blister is noted before the machine is told to fill it, and again once
// the machine closed it, before anything of it is written: as a record in
// its file's results journal when the console holds the file in its claim
// folder (see ResultsJournal), and otherwise (a file read from outside the
// load folder, or a journal that cannot be written) here, on the disk of
// this workstation. This note is removed only once its load is stored and
// its file says it is loaded, or it ended cancelled. A console that stops
// in between (killed, a power cut) leaves the note: the next start finds
// it, unheld by any live console, and shows the blister to the operator.
#include "base/FileHold.h"

#include <QList>
#include <QString>

namespace qorv {

class ClosedBlisterNote {
public:
    // What a console that stopped left noted.
    struct Left {
        QString path; // the note
        QString loadFile; // the load file's path when the blister closed
        int numCarga = 0; // its load in that file
        QString patient; // reference and name
        QString contents; // the blister's lines
        int idRecarga = 0; // the stored load, when the save was done
        bool closed = true; // false: only its start is known
        bool sent = false; // its orders went out whole
        // It stands there and cannot be read (another user's, what is no
        // note): why; nothing else of it is known.
        QString unreadable;
    };

    // The folder of the notes, in the program folder.
    static QString folder();

    // Notes the blister, started (about to go to the machine) or closed;
    // false (said in the log, and in `error` naming the note or its folder)
    // when the note cannot be written.
    bool open(const QString& loadFile, int numCarga, const QString& patient, const QString& contents,
              bool closed = true, QString* error = nullptr);
    bool isOpen() const { return m_hold.held(); }
    // The started blister's orders went out whole.
    void sent();
    // The started blister is closed.
    void closed();
    // The load is stored under `idRecarga`.
    void stored(int idRecarga);
    // The file says loaded (or the blister was discarded): the note goes.
    void done();

    // The notes of consoles that are gone; each stays until forgotten, once
    // the operator has been shown it.
    static QList<Left> leftovers();
    static void forget(const Left& left);

private:
    QString m_path;
    FileHold m_hold;
};

} // namespace qorv
