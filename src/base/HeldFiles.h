#pragma once
// The files this process holds open: above all the databases SQLite keeps
// open, with their write-ahead logs and indexes. Opening and closing any
// other descriptor of such a file, even only to read a few bytes of it,
// drops every POSIX lock the process holds on it, SQLite's included; another
// program may then take the write-ahead log away under the open connection
// and later commits are lost. What lists, previews or picks files keeps away
// from them.
#include <QSet>
#include <QString>

namespace qorv {

class HeldFiles {
public:
    // The files open in this process at the moment of the call.
    static HeldFiles now();

    // True when `path` (or what a link under that name leads to) is one of
    // them, or the write-ahead log, index or journal beside one of them.
    // Never opens `path`.
    bool covers(const QString& path) const;
    bool isEmpty() const { return m_files.isEmpty(); }

private:
    QSet<QPair<quint64, quint64>> m_files; // device, inode
};

} // namespace qorv
