#pragma once
// The load file the console works on, as its tables hold it, and the
// file's results built load by load. Every change to a line or a label goes
// through here and so names its load: writing the results after a blister
// builds again only the loads changed since the last build, whatever the
// size of the file, and nothing has to compare every load with what it was
// to find out.
#include "loading/format/LoadFile.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <optional>

namespace qorv {

class ConsoleContent {
public:
    const LoadFileContent& get() const { return m_content; }
    const QList<PendingLoadLine>& lines() const { return m_content.lines; }
    const QList<LabelLoadLine>& labels() const { return m_content.labels; }

    // Another file (or none): every load is built again.
    void reset(LoadFileContent content = {});
    // Changes line `i` (or label `i`) through `change`; its load's results
    // are built again. A change that moves the line to another load lays
    // the file out again.
    template <typename Change>
    void changeLine(qsizetype i, Change&& change)
    {
        PendingLoadLine& line = m_content.lines[i];
        const int before = line.NumCarga;
        const SentLine sent = sentOf(line);
        changed(before);
        change(line);
        if (!(sentOf(line) == sent))
            m_identity.reset();
        if (line.NumCarga != before)
            relayout(false);
    }
    template <typename Change>
    void changeLabel(qsizetype i, Change&& change)
    {
        LabelLoadLine& label = m_content.labels[i];
        const int before = label.NumCarga;
        changed(before);
        change(label);
        if (label.NumCarga != before)
            relayout(false);
    }
    // Removes every line and label of the load.
    void removeLoad(int numCarga);

    // What tells this file from a later one of the same name: its loads and
    // lines as sent, not what the console marks on them (SHA-256, hex).
    // Worked out once, and again only when what was sent changes.
    QByteArray sentIdentity() const;

    // The positions in lines() of the load's lines.
    QList<int> lineIndexesOf(int numCarga) const;

    // The results file's bytes in pieces, in file order: the R0 line, then
    // each load's records. A load whose records cannot be built throws
    // LoadFileError and is built again at the next call.
    QList<QByteArray> resultsPieces(const LoadFileSettings& settings, LoadFileLineCipher& cipher);

private:
    // One load: a run of lines of one NumCarga, its labels, and its
    // records as last built (empty `built` when they are to be built).
    struct Load {
        int numCarga = 0;
        qsizetype first = 0, end = 0; // its lines [first, end)
        QList<qsizetype> labels; // positions in labels()
        bool built = false;
        bool allLoaded = false; // every line loaded, as built
        QByteArray bytes;
    };
    void changed(int numCarga);
    // The fields of a line that sentIdentity() reads.
    struct SentLine {
        int numCarga = 0;
        QString ref, numero, inicio, fin, medicamento, posologia;
        bool operator==(const SentLine&) const = default;
    };
    static SentLine sentOf(const PendingLoadLine& p)
    {
        return {p.NumCarga, p.RefPaciente, p.SI_NUMCARGA, p.SI_FECINI, p.SI_FECFIN, p.IdMedicamento, p.Posologia};
    }
    // Lays the loads out from the lines and labels; with `keepBuilt` a
    // load keeps the records built before (its lines and labels are the
    // same, only their positions moved).
    void relayout(bool keepBuilt);

    LoadFileContent m_content;
    QList<Load> m_loads; // in file order
    QMultiHash<int, qsizetype> m_loadAt; // NumCarga -> positions in m_loads
    bool m_encipher = false;
    QString m_key;
    mutable std::optional<QByteArray> m_identity;
};

} // namespace qorv
