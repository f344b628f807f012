#pragma once
// An exclusive hold on a file, kept while the object lives: other programs
// (and, where the file system passes locks on, other workstations) see it
// held until this object or this process ends, even when the process dies.
// The lock belongs to the hold's own open file (a Linux open-file-description
// lock), so no other descriptor of the file, opened or closed anywhere in
// the program, takes it away; two holds in one process exclude each other
// too. Never used on a database file: SQLite keeps its own locks there.
#include <QString>

namespace qorv {

// This machine's name as it may stand in a file name on any share (letters,
// digits and hyphens; anything else becomes '_').
QString hostNameForFileNames();
// Moves `from` to `to` unless `to` exists: nothing is ever written over. One
// step where the file system can (a stop leaves the file under one of the two
// names); where it cannot, the link is made first, so a stop between the two
// steps leaves the file under both names, never under none. False with errno
// set (EEXIST when `to` exists).
bool moveNoReplace(const QString& from, const QString& to);

// Makes what was written to the file (or, with `folder`, the names in the
// folder) durable. Never on a file an open database connection holds: it
// opens and closes its own descriptor.
bool syncToDisk(const QString& path, bool folder = false);

class FileHold {
public:
    FileHold() = default;
    ~FileHold();
    FileHold(FileHold&& other) noexcept;
    FileHold& operator=(FileHold&& other) noexcept;
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

    // Opens `path` (creating it, readable by its owner only, when `create`)
    // and holds it without waiting. A link, or a file with more than one
    // name, is never opened. Not held when another holds it, or the
    // file cannot be opened or locked (`error` then says why; it stays empty
    // when another holds it).
    static FileHold tryHold(const QString& path, bool create = false, QString* error = nullptr);

    bool held() const { return m_fd >= 0; }
    // The open file, for reading or writing what the holder keeps in it.
    int descriptor() const { return m_fd; }
    void release();

private:
    int m_fd = -1;
};

} // namespace qorv
