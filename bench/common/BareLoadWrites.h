#pragma once
// The durable writes a machine run cannot leave out, done bare for the
// floors of the machine-run benchmarks: the access-log row (synced), the
// patient's week held in course before its blister goes out (what other
// desks and consoles hold and have stored of it read, the hold written, in
// one synced transaction; released in the load's own), a
// filled blister's load stored in one synced transaction (the patient's
// counter read and written, the load, its lines, its access-log row, the
// stock and treatment lines it takes from), and records appended to a file
// and synced. Statements prepared once, through SQLite's C API on the
// program's own connection.
#include "BareSqlite.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qorv::bench {

class BareLoadWrites {
public:
    explicit BareLoadWrites(QSqlDatabase db)
        : m_h(sqliteHandle(db))
    {
        m_access = sqlitePrepare(m_h,
                                 "INSERT INTO LOPD_Auditoria (Accion, FAudit, Maquina, Operacion, Resultado, UserOS, "
                                 "Username, refPaciente) VALUES (?, datetime('now'), 'host', 'ALTA', 'ACEPTADO', "
                                 "'user', 'ana', ?)");
        m_counter = sqlitePrepare(m_h,
                                  "SELECT idPaciente, COALESCE(NumeroUltimaCargaRealizada, 0) FROM Paciente "
                                  "WHERE RefPaciente = ? ORDER BY idPaciente LIMIT 1");
        m_patient = sqlitePrepare(m_h,
                                  "UPDATE Paciente SET NumeroUltimaCargaRealizada = ?, "
                                  "FechaUltimaCargaRealizada = ? WHERE idPaciente = ?");
        // Take 9 and a week long gone: the program's own planning never
        // counts these loads as one of its weeks.
        m_load = sqlitePrepare(m_h,
                               "INSERT INTO Recarga (idPaciente, refRecarga, FechaRealizado, FechaInicio, FechaFin, "
                               "Estado, TomasRetornadas, ComprimidosRetornados, Bano, BNCorreAno, BNcorreAnoFarma, "
                               "Toma, Humedad, Temperatura, idUsuario) VALUES (?, ?, datetime('now'), "
                               "'2000-01-03', '2000-01-09', 0, 0, 0, 0, ?, ?, 9, 40, 20, 1)");
        m_line = sqlitePrepare(m_h,
                               "INSERT INTO RecargaLinea (IDRECARGA, IDMEDICAMENTO, IDMEDICAMENTOR, MEDICAMENTO, "
                               "CANTIDAD, DOSIS, SPD, DESCRIPCION, LOTE, CADUCIDAD, POSOLOGIA) "
                               "VALUES (?, ?, ?, ?, ?, ?, 1, 'COMP', '*****', '2500-12-31', '1 AL DIA')");
        m_cells = sqlitePrepare(m_h, "UPDATE Recarga SET UsoAlveolo = ? WHERE idRecarga = ?");
        m_stock = sqlitePrepare(m_h,
                                "UPDATE Inventario SET CantidadRestante = CantidadRestante - ? "
                                "WHERE idPaciente = ? AND idMedicamento = ?");
        m_treatment = sqlitePrepare(
            m_h, "UPDATE SPD SET Cantidad = Cantidad - ? WHERE idPaciente = ? AND idMedicamento = ?");
        m_held = sqlitePrepare(m_h,
                               "SELECT IDEnCurso FROM CargaEnCurso WHERE IDPaciente = ? AND FechaInicio <= ? "
                               "AND FechaFin >= ? AND Clave <> ?");
        m_stored = sqlitePrepare(m_h,
                                 "SELECT idRecarga FROM Recarga WHERE idPaciente = ? AND FechaInicio <= ? "
                                 "AND FechaFin >= ?");
        m_hold = sqlitePrepare(m_h,
                               "INSERT INTO CargaEnCurso (IDPaciente, FechaInicio, FechaFin, Toma, Puesto, Usuario, "
                               "FechaComienzo, Clave) VALUES (?, ?, ?, 0, 'host', 'ana', datetime('now'), ?)");
        m_release = sqlitePrepare(m_h, "DELETE FROM CargaEnCurso WHERE Clave = ?");
    }

    // The patient's week held in course under `key` before its blister goes
    // out, having read what is held and stored of it, in one synced
    // transaction.
    void holdWeek(const char* refPaciente, const char* from, const char* to, const char* key)
    {
        sqliteRun(m_h, "BEGIN IMMEDIATE");
        sqlite3_bind_text(m_counter, 1, refPaciente, -1, SQLITE_STATIC);
        const int id = sqlite3_step(m_counter) == SQLITE_ROW ? sqlite3_column_int(m_counter, 0) : 0;
        sqlite3_reset(m_counter);
        for (sqlite3_stmt* st : {m_held, m_stored}) {
            sqlite3_bind_int(st, 1, id);
            sqlite3_bind_text(st, 2, to, -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 3, from, -1, SQLITE_STATIC);
            if (st == m_held)
                sqlite3_bind_text(st, 4, key, -1, SQLITE_STATIC);
            while (sqlite3_step(st) == SQLITE_ROW) {}
            sqlite3_reset(st);
        }
        sqlite3_bind_int(m_hold, 1, id);
        sqlite3_bind_text(m_hold, 2, from, -1, SQLITE_STATIC);
        sqlite3_bind_text(m_hold, 3, to, -1, SQLITE_STATIC);
        sqlite3_bind_text(m_hold, 4, key, -1, SQLITE_STATIC);
        sqliteStep(m_h, m_hold);
        sqliteRun(m_h, "COMMIT");
    }

    // One access-log row, committed on its own (synced).
    void accessRow(int idPaciente, const char* action = "CREACION CARGAS")
    {
        const std::string ref = std::to_string(idPaciente);
        sqlite3_bind_text(m_access, 1, action, -1, SQLITE_STATIC);
        sqlite3_bind_text(m_access, 2, ref.c_str(), int(ref.size()), SQLITE_TRANSIENT);
        sqliteStep(m_h, m_access);
    }

    struct Line {
        int idMedicamento;
        const char* name;
        const char* counts;
        int pills;
    };

    // A filled blister's load, in one synced transaction: `takeStock`
    // takes its lines' pills from the patient's stock and treatment lines;
    // the week held under `weekKey`, when given, is released in it.
    void storeLoad(const char* refPaciente, const std::vector<Line>& lines, bool takeStock,
                   const char* weekKey = nullptr)
    {
        sqliteRun(m_h, "BEGIN IMMEDIATE");
        if (weekKey) {
            sqlite3_bind_text(m_release, 1, weekKey, -1, SQLITE_STATIC);
            sqliteStep(m_h, m_release);
        }
        sqlite3_bind_text(m_counter, 1, refPaciente, -1, SQLITE_STATIC);
        int id = 0, number = 0;
        if (sqlite3_step(m_counter) == SQLITE_ROW) {
            id = sqlite3_column_int(m_counter, 0);
            number = sqlite3_column_int(m_counter, 1);
        }
        sqlite3_reset(m_counter);
        sqlite3_bind_int(m_patient, 1, number + 1);
        sqlite3_bind_text(m_patient, 2, "2000-01-03", -1, SQLITE_STATIC);
        sqlite3_bind_int(m_patient, 3, id);
        sqliteStep(m_h, m_patient);
        sqlite3_bind_int(m_load, 1, id);
        sqlite3_bind_int(m_load, 2, number + 1);
        sqlite3_bind_int(m_load, 3, number + 1);
        sqlite3_bind_int(m_load, 4, ++m_sequence);
        sqliteStep(m_h, m_load);
        const sqlite3_int64 load = sqlite3_last_insert_rowid(m_h);
        const std::string ref = std::to_string(id);
        sqlite3_bind_text(m_access, 1, "SAVE LOAD DB", -1, SQLITE_STATIC);
        sqlite3_bind_text(m_access, 2, ref.c_str(), int(ref.size()), SQLITE_TRANSIENT);
        sqliteStep(m_h, m_access);
        int cells = 0;
        for (const Line& l : lines) {
            sqlite3_bind_int64(m_line, 1, load);
            sqlite3_bind_int(m_line, 2, l.idMedicamento);
            sqlite3_bind_int(m_line, 3, l.idMedicamento);
            sqlite3_bind_text(m_line, 4, l.name, -1, SQLITE_STATIC);
            sqlite3_bind_int(m_line, 5, l.pills);
            sqlite3_bind_text(m_line, 6, l.counts, -1, SQLITE_STATIC);
            sqliteStep(m_h, m_line);
            cells += l.pills;
            if (!takeStock)
                continue;
            for (sqlite3_stmt* st : {m_stock, m_treatment}) {
                sqlite3_bind_int(st, 1, l.pills);
                sqlite3_bind_int(st, 2, id);
                sqlite3_bind_int(st, 3, l.idMedicamento);
                sqliteStep(m_h, st);
            }
        }
        sqlite3_bind_int(m_cells, 1, cells);
        sqlite3_bind_int64(m_cells, 2, load);
        sqliteStep(m_h, m_cells);
        sqliteRun(m_h, "COMMIT");
    }

private:
    sqlite3* m_h;
    sqlite3_stmt* m_access = nullptr;
    sqlite3_stmt* m_counter = nullptr;
    sqlite3_stmt* m_patient = nullptr;
    sqlite3_stmt* m_load = nullptr;
    sqlite3_stmt* m_line = nullptr;
    sqlite3_stmt* m_cells = nullptr;
    sqlite3_stmt* m_stock = nullptr;
    sqlite3_stmt* m_treatment = nullptr;
    sqlite3_stmt* m_held = nullptr;
    sqlite3_stmt* m_stored = nullptr;
    sqlite3_stmt* m_hold = nullptr;
    sqlite3_stmt* m_release = nullptr;
    int m_sequence = 1000000;
};

// Appends `bytes` to the file and waits for the disk.
inline void appendSynced(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::fsync(fd) != 0)
        bareFail(QStringLiteral("cannot append to ") + path);
    ::close(fd);
}

// Replaces the file with `bytes` under a temporary name, not waited for.
inline void replaceUnsynced(const QString& path, const QByteArray& bytes)
{
    const std::string target = QFile::encodeName(path).toStdString();
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::close(fd) != 0
        || ::rename(temp.c_str(), target.c_str()) != 0)
        bareFail(QStringLiteral("cannot write ") + path);
}

// A load screen's blister noted on its workstation's disk before its START
// (the note made and waited for, its name too, so a desk stopped after the
// machine filled it is told at its next start), its close written over it,
// and the note removed once its load is stored.
class BareBlisterNote {
public:
    explicit BareBlisterNote(const QString& folder)
        : m_folder(QFile::encodeName(folder).toStdString())
    {
        ::mkdir(m_folder.c_str(), 0700);
    }
    void started(const QByteArray& text)
    {
        m_path = m_folder + "/note" + std::to_string(++m_sequence);
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const int dir = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0 || dir < 0 || ::pwrite(m_fd, text.constData(), size_t(text.size()), 0) != text.size()
            || ::fdatasync(m_fd) != 0 || ::fsync(dir) != 0)
            bareFail(QStringLiteral("cannot note the blister"));
        ::close(dir);
    }
    void closed(const QByteArray& text)
    {
        if (::ftruncate(m_fd, 0) != 0 || ::pwrite(m_fd, text.constData(), size_t(text.size()), 0) != text.size())
            bareFail(QStringLiteral("cannot note the close"));
    }
    void stored()
    {
        ::unlink(m_path.c_str());
        ::close(m_fd);
        m_fd = -1;
    }

private:
    std::string m_folder, m_path;
    int m_fd = -1;
    int m_sequence = 0;
};

} // namespace qorv::bench
