#pragma once
// Files of folders that other programs and workstations share (the load
// folder, claim folders, results journals, in-use marks, the database gate,
// treatment logs, notes): anyone with access to the folder may have put
// anything under a name the program uses. So each such file is opened as a
// plain file only: never through a link (a name planted there must not make
// the program read or write a file elsewhere), never waiting (a FIFO or a
// device opened for reading blocks until someone writes), and looked at
// once open (a folder, FIFO or device under the name is refused). A refusal
// names the file and what stands there, so the caller can say it and go on
// with the other files.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

namespace qorv {

class SharedFile {
public:
    SharedFile() = default;
    ~SharedFile();
    SharedFile(SharedFile&& other) noexcept;
    SharedFile& operator=(SharedFile&& other) noexcept;
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    // Opens `path` with `flags` (O_RDONLY, O_WRONLY or O_RDWR, with
    // O_APPEND, O_CREAT, O_EXCL, O_TRUNC as needed; `mode` when created) as
    // a plain file. Not open when it is missing (missing() then says so),
    // cannot be opened, or is not a plain file; `error` then names it and
    // says why. O_TRUNC is applied only once the file is known to be plain.
    // A file opened to be written must have no other name (a hard link).
    static SharedFile open(const QString& path, int flags, QString* error = nullptr, mode_t mode = 0600);

    bool isOpen() const { return m_fd >= 0; }
    // The open failed because nothing stands under the name.
    bool missing() const { return m_missing; }
    int descriptor() const { return m_fd; }
    // The descriptor is the caller's from now on (a hold kept elsewhere).
    int take();
    void close();

    // The file from where it stands to its end.
    std::optional<QByteArray> readAll(QString* error = nullptr);
    // Writes every byte (a short write goes on); false with `error`.
    bool writeAll(const char* data, qsizetype size, QString* error = nullptr);
    bool writeAll(const QByteArray& bytes, QString* error = nullptr)
    {
        return writeAll(bytes.constData(), bytes.size(), error);
    }
    // Waits until what was written is on the disk.
    bool sync(QString* error = nullptr);

private:
    QString failure(int error) const;
    QString m_path;
    int m_fd = -1;
    bool m_missing = false;
};

// The whole of the plain file `path`. Nothing, with `error` naming it, when
// it cannot be read or is not a plain file; `missing` set when it is not
// there at all.
std::optional<QByteArray> readSharedFile(const QString& path, QString* error = nullptr, bool* missing = nullptr);

// Adds `bytes` at the end of the plain file `path` (created, readable by
// its owner, when missing) and, when `synced`, waits for the disk (a file
// just made has its folder synced too). The size it had before, to cut it
// back; -1 with `error` when the bytes cannot be written whole: what was
// written of them is cut off again (a file it made is removed).
// `mode`, when given, is what a file it makes gets, whatever the umask.
qint64 appendSharedFile(const QString& path, const QByteArray& bytes, bool synced, QString* error = nullptr,
                        mode_t mode = 0);
// Cuts the plain file `path` back to `size` bytes, synced.
bool cutBackSharedFile(const QString& path, qint64 size, QString* error = nullptr);

// Puts `pieces`, in order, in place of `path`: written to a plain file of a
// name of its own in the same folder (made new, never through a link),
// synced unless `synced` is false, renamed over `path` and, when synced,
// the folder synced. A reader sees the old file or the new one, whole. A
// `path` that is there and not a plain file is refused; on any failure the
// old file stays as it was and the temporary file goes. The new file keeps
// the old one's mode, or gets `mode` when given. The temporary file is held
// (as FileHold holds) while it is written, so a sweep leaves it alone.
bool replaceSharedFile(const QString& path, const QList<QByteArray>& pieces, bool synced = true,
                       QString* error = nullptr, mode_t mode = 0);
inline bool replaceSharedFile(const QString& path, const QByteArray& bytes, bool synced = true,
                              QString* error = nullptr, mode_t mode = 0)
{
    return replaceSharedFile(path, QList<QByteArray>{bytes}, synced, error, mode);
}

// The mode of a file made for everyone who uses `like` (a file, or a
// folder): read and write for whom `like` lets read and write, never
// narrowed by this process's umask. 0 when `like` cannot be looked at.
mode_t sharedModeOf(const QString& like);

// Makes the folder `path` (when missing) a plain folder for everyone who
// uses `like`: its mode, never narrowed by this process's umask. True when
// it was made.
bool makeSharedFolder(const QString& path, const QString& like);
// Makes the folder `path` as makeSharedFolder does when it is missing, and
// checks it is a folder of its own (not a link, nor a file). False, with
// `why` in the log's words, when it is neither there nor made.
bool sharedFolderReady(const QString& path, const QString& like, QString* why);

// Whether another program holds the file at `path` open for writing now: a
// writer that writes in place and pauses is seen, where its file's size and
// time stand still. Known through a lease (Linux): one is refused while any
// process has the file open for writing. Unknown where no lease can be had
// (a share, a file of another user): the caller then goes by what it can
// see of the file over time.
enum class OpenWriters { None, Some, Unknown };
OpenWriters openWriters(const QString& path);
// The same of a file already open (read only) on `fd`.
OpenWriters openWritersOf(int fd);

// Removes the temporary files a stop left in the folders it is shown
// (isSharedTemporaryName): each one no writer holds that this sweep has
// seen, in an earlier call, standing unchanged (the same file, size and
// time) for `leftForMs` of its own monotonic clock. A file's own time is
// never weighed against this machine's clock: a share's clock may run
// anywhere. So a sweep that is to remove anything is called again and
// again (each scan of the folder), never once only.
class SharedTemporarySweep {
public:
    // The names removed from `folder`.
    QStringList sweep(const QString& folder, qint64 leftForMs);

private:
    struct Sighting {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 since = 0; // m_clock
        bool operator==(const Sighting& o) const
        {
            return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs;
        }
    };
    QHash<QString, Sighting> m_seen; // by path
    QElapsedTimer m_clock;
};

// A name replaceSharedFile writes before its rename (or an older program's
// temporary file of a load file, "<name>.Qorv.XXXXXX"): never a file of its
// own, and never to be served or given back as one.
bool isSharedTemporaryName(const QString& fileName);

} // namespace qorv
