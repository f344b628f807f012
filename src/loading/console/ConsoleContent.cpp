/*
 * Splits the lines of a load file into loads, a load being a run of neighbouring lines with one
 * NumCarga, and keeps each load's result bytes for later writes. m_loads and m_loadAt hold
 * positions into m_content, so relayout() has to run whenever lines or labels are removed or
 * renumbered. Edits clear a load's built flag through changed(), and resultsPieces() builds the
 * loads without it. The hash of the sent fields is cached apart from those bytes.
 */
#include "loading/console/ConsoleContent.h"

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>

namespace qorv {

void ConsoleContent::reset(LoadFileContent content)
{
    m_content = std::move(content);
    m_identity.reset();
    relayout(false);
}

void ConsoleContent::changed(int numCarga)
{
    // A number can stand in several separate runs, each a load of its own: NumCarga 1, 1, 2, 1
    // gives loads 0 and 2 for number 1, and both are marked.
    for (auto it = m_loadAt.constFind(numCarga); it != m_loadAt.cend() && it.key() == numCarga; ++it)
        m_loads[*it].built = false;
}

void ConsoleContent::removeLoad(int numCarga)
{
    m_content.lines.removeIf([numCarga](const PendingLoadLine& p) { return p.NumCarga == numCarga; });
    m_content.labels.removeIf([numCarga](const LabelLoadLine& l) { return l.NumCarga == numCarga; });
    m_content.bareLabelHeaders.remove(numCarga);
    m_identity.reset();
    relayout(true);
}

QByteArray ConsoleContent::sentIdentity() const
{
    if (m_identity)
        return *m_identity;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const PendingLoadLine& p : m_content.lines) {
        // These must be the fields sentOf() compares: one added here alone could change without
        // the cached hash being dropped. The separator keeps neighbouring fields apart, so "12",
        // "3" and "1", "23" hash differently.
        const QString line = QStringList{QString::number(p.NumCarga),
                                         p.RefPaciente,
                                         p.SI_NUMCARGA,
                                         p.SI_FECINI,
                                         p.SI_FECFIN,
                                         p.IdMedicamento,
                                         p.Posologia}
                                 .join(QChar(0x1f));
        hash.addData(line.toUtf8());
        hash.addData(QByteArrayView("\n"));
    }
    m_identity = hash.result().toHex();
    return *m_identity;
}

void ConsoleContent::relayout(bool keepBuilt)
{
    QHash<int, QList<Load>> before;
    // Taken out before m_loads is cleared, in file order per number; a load not built has nothing
    // to keep.
    if (keepBuilt)
        for (Load& l : m_loads)
            if (l.built)
                before[l.numCarga].append(std::move(l));
    m_loads.clear();
    m_loadAt.clear();
    // One load a run of lines of one NumCarga, as the results group them.
    const QList<PendingLoadLine>& lines = m_content.lines;
    for (qsizetype i = 0; i < lines.size();) {
        Load load;
        load.numCarga = lines.at(i).NumCarga;
        load.first = i;
        // Line i itself matches, so each pass takes at least one line; lines numbered 1, 1, 2 give
        // [0, 2) and [2, 3).
        while (i < lines.size() && lines.at(i).NumCarga == load.numCarga)
            ++i;
        load.end = i;
        m_loadAt.insert(load.numCarga, m_loads.size());
        m_loads.append(std::move(load));
    }
    for (qsizetype k = 0; k < m_content.labels.size(); ++k) {
        const int numCarga = m_content.labels.at(k).NumCarga;
        for (auto it = m_loadAt.constFind(numCarga); it != m_loadAt.cend() && it.key() == numCarga; ++it)
            m_loads[*it].labels.append(k);
    }
    // The records built before go back to their load, in order; a load
    // whose runs do not match one for one is built again.
    for (auto it = before.begin(); it != before.end(); ++it) {
        QList<qsizetype> now;
        // QMultiHash gives equal keys last inserted first, so prepending restores the file order
        // that `before` has.
        for (auto at = m_loadAt.constFind(it.key()); at != m_loadAt.cend() && at.key() == it.key(); ++at)
            now.prepend(*at);
        // Runs can merge: with loads 1, 2, 1, removing 2 leaves a single run of 1 against two
        // kept, and neither's bytes fit it.
        if (now.size() != it->size())
            continue;
        for (qsizetype n = 0; n < now.size(); ++n) {
            Load& load = m_loads[now.at(n)];
            const Load& kept = it->at(n);
            if (load.end - load.first != kept.end - kept.first || load.labels.size() != kept.labels.size())
                continue;
            load.built = true;
            load.allLoaded = kept.allLoaded;
            load.bytes = kept.bytes;
        }
    }
}

QList<int> ConsoleContent::lineIndexesOf(int numCarga) const
{
    QList<int> out;
    for (auto it = m_loadAt.constFind(numCarga); it != m_loadAt.cend() && it.key() == numCarga; ++it) {
        const Load& load = m_loads.at(*it);
        for (qsizetype i = load.first; i < load.end; ++i)
            out.append(int(i));
    }
    // The runs come out of the hash last first; sorted, the positions follow the file.
    std::sort(out.begin(), out.end());
    return out;
}

QList<QByteArray> ConsoleContent::resultsPieces(const LoadFileSettings& settings, LoadFileLineCipher& cipher)
{
    // Bytes built under one key or cipher setting cannot stand beside those of another, so a
    // change of either drops them all.
    if (settings.encipher != m_encipher || settings.lineKey != m_key) {
        for (Load& load : m_loads)
            load.built = false;
        m_encipher = settings.encipher;
        m_key = settings.lineKey;
    }
    QList<QByteArray> pieces;
    pieces.reserve(m_loads.size() + 1);
    pieces.append(QByteArray()); // the header's place
    bool allLoaded = true;
    for (Load& load : m_loads) {
        if (!load.built) {
            QList<const LabelLoadLine*> labels;
            labels.reserve(load.labels.size());
            for (qsizetype k : load.labels)
                labels.append(&m_content.labels.at(k));
            const PendingLoadLine* lines = m_content.lines.constData();
            // Built before it is taken as built: a load whose records
            // cannot be built (it throws) is built again next time.
            const auto bare = m_content.bareLabelHeaders.constFind(load.numCarga);
            load.bytes = ResultadoCargaBytes(lines + load.first, lines + load.end, labels, settings, cipher,
                                             bare == m_content.bareLabelHeaders.cend() ? nullptr : &*bare);
            load.allLoaded = std::all_of(lines + load.first, lines + load.end,
                                         [](const PendingLoadLine& p) { return p.ICarga; });
            load.built = true;
        }
        allLoaded = allLoaded && load.allLoaded;
        pieces.append(load.bytes);
    }
    // Built last though it comes first in the file: it needs allLoaded, known once every load has
    // been passed. With no loads, allLoaded stays true.
    pieces.first() = ResultadoCabeceraBytes(m_content.fileName, allLoaded, settings, cipher);
    return pieces;
}

} // namespace qorv
