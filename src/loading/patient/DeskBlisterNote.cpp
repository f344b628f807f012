/*
 * Keeps a JSON note on disk of the blister a desk is filling, so that another desk, or the same
 * one started again, can find it after a stop. The first write makes a file and holds it; later
 * writes replace its text through the same descriptor, and remove deletes it when the blister is
 * settled. A note whose hold can be taken has therefore lost its desk: leftovers collects these
 * with their holds, and forget deletes one once it is dealt with. toJson and fromJson are the two
 * halves of the format and must change together.
 */
#include "loading/patient/DeskBlisterNote.h"

#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedFile.h"
#include "data/LotsUsed.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qorv {

namespace {

// write puts this at the end of each name and leftovers lists just the names that end in it.
const QString DeskNoteSuffix = QStringLiteral(".desk");
// fromJson refuses every other number, so raise it when a key changes its meaning. A key merely
// added reads as empty, 0 or false from notes that lack it, unless its reader checks for it.
constexpr int DeskNoteVersion = 1;

// An empty array is accepted and gives no cells. On a refusal `out` may already hold the cells
// before the bad one, so the caller must drop it.
bool deskCellsBack(const QJsonValue& v, TArrayPastillas& out)
{
    if (!v.isArray())
        return false;
    out.clear();
    for (const QJsonValue c : v.toArray()) {
        if (!c.isDouble())
            return false;
        const double d = c.toDouble();
        // Refuses fractions instead of rounding a dose: 2.5 becomes 2 in the cast, which differs
        // from 2.5.
        if (d != double(qint32(d)))
            return false;
        out.push_back(qint32(d));
    }
    return true;
}

// The note's JSON, written as a stream: a blister is noted three times on
// its way, and building a document of objects for each costs more than its
// store does. Read back with QJsonDocument (fromJson).
class NoteJson {
public:
    // The container is itself a value of the one around it, so it may need a comma before its
    // bracket.
    void open(char c)
    {
        comma();
        m_out += c;
        m_first = true;
    }
    void close(char c)
    {
        m_out += c;
        // Whatever follows a closed container is its sibling and needs a comma, even when the
        // container was empty and m_first was still true.
        m_first = false;
    }
    // The name is written without escaping, so it must hold no quote, backslash or control
    // character. Returns the writer so that the value can be chained: key("a").num(1) and then
    // key("b").num(2) give "a":1,"b":2.
    NoteJson& key(const char* k)
    {
        comma();
        m_out += '"';
        m_out += k;
        m_out += "\":";
        m_first = true; // the value follows without a comma
        return *this;
    }
    void str(const QString& v)
    {
        comma();
        m_out += '"';
        for (const QChar ch : v) {
            const char16_t u = ch.unicode();
            if (u == '"' || u == '\\') {
                m_out += '\\';
                m_out += char(u);
            } else if (u < 0x20) {
                m_out += "\\u00";
                m_out += "0123456789abcdef"[u >> 4];
                m_out += "0123456789abcdef"[u & 15];
            } else if (u < 0x80) {
                m_out += char(u);
            } else {
                // Every UTF-16 unit as an escape: surrogate pairs read back
                // whole, and the bytes stay ASCII.
                m_out += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4)
                    m_out += "0123456789abcdef"[(u >> shift) & 15];
            }
        }
        m_out += '"';
    }
    void num(qint64 v)
    {
        comma();
        m_out += QByteArray::number(v);
    }
    void dbl(double v)
    {
        comma();
        // Seventeen significant digits bring back exactly the same double. JSON has no form for
        // infinity or NaN, which are written as 0.
        m_out += std::isfinite(v) ? QByteArray::number(v, 'g', 17) : QByteArray("0");
    }
    void boolean(bool v)
    {
        comma();
        m_out += v ? "true" : "false";
    }
    void cells(const TArrayPastillas& cells)
    {
        open('[');
        for (qint32 v : cells)
            num(v);
        close(']');
    }
    // Writes a lots-table value by its type. Types without a case of their own, dates among them,
    // go as text. Null is looked at just in the default branch: a null of a number type is written
    // as 0 and a null boolean as false.
    void variant(const QVariant& v)
    {
        switch (v.typeId()) {
        case QMetaType::Bool:
            boolean(v.toBool());
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            num(v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            dbl(v.toDouble());
            break;
        default:
            if (v.isNull()) {
                comma();
                m_out += "null";
            } else {
                str(v.toString());
            }
        }
    }
    // Moves the text out, so it is the last call on a writer.
    QByteArray take() { return std::move(m_out); }

private:
    void comma()
    {
        if (!m_first)
            m_out += ',';
        m_first = false;
    }
    QByteArray m_out;
    // True when the next item takes no comma: at the start, after an opening bracket and after a
    // key.
    bool m_first = true;
};

// Every field of the dose: the store reads its cells, portion, counts,
// lot and texts, and what it does not read costs nothing to keep.
void deskDoseJson(NoteJson& j, const TDosis& d)
{
    j.open('{');
    j.key("idMedicamento").num(d.idMedicamento);
    j.key("idSPD").num(d.idSPD);
    j.key("SPD").boolean(d.SPD);
    j.key("strDosis").str(d.strDosis);
    j.key("Posologia").str(d.Posologia);
    j.key("PosologiaEtiqueta").str(d.PosologiaEtiqueta);
    j.key("HorasToma").str(d.HorasToma);
    j.key("Descripcion").str(d.Descripcion);
    j.key("Lote").str(d.Lote);
    j.key("Caducidad").str(d.Caducidad);
    j.key("Nserie").str(d.Nserie);
    j.key("FDosisOriginal").cells(d.FDosisOriginal);
    j.key("FDosis").cells(d.FDosis);
    j.key("AvailablePills").dbl(d.AvailablePills);
    j.key("InventoryPills").dbl(d.InventoryPills);
    j.key("TotalPills").num(d.TotalPills);
    j.key("RestedPills").num(d.RestedPills);
    j.key("PreChargedPills").num(d.PreChargedPills);
    j.key("ChargedPills").num(d.ChargedPills);
    j.key("Capacity").num(d.Capacity);
    j.key("Descripcion_c").str(d.Descripcion_c);
    j.key("ProductName").str(d.ProductName);
    // A portion is a fraction: its two whole numbers, never a decimal.
    j.key("Porcion").open('[');
    // Numerator first, the order deskDoseBack reads: a half is [1,2].
    j.num(d.Porcion.numerator());
    j.num(d.Porcion.denominator());
    j.close(']');
    j.key("Mode").num(int(d.Mode));
    j.key("Medico").str(d.Medico);
    j.key("Ttrata_fin").str(d.Ttrata_fin);
    j.key("iaviso").num(d.iaviso);
    j.key("laviso").str(d.laviso);
    j.key("iavisoMP").boolean(d.iavisoMP);
    j.key("iavisoBli").boolean(d.iavisoBli);
    j.key("volumen").str(d.volumen);
    j.key("IDMedicamento_R").num(d.IDMedicamento_R);
    j.key("Descripcion_R").str(d.Descripcion_R);
    j.key("Descripcion_c_R").str(d.Descripcion_c_R);
    j.key("ProductName_R").str(d.ProductName_R);
    j.key("volumen_R").str(d.volumen_R);
    j.key("PrimeraToma").num(d.PrimeraToma);
    j.key("Toma").num(d.Toma);
    j.key("NBlisterCarga").num(d.NBlisterCarga);
    j.key("toma5").boolean(d.toma5);
    j.key("TipoCarga").num(d.TipoCarga);
    j.key("FormaBlister").num(d.FormaBlister);
    j.close('}');
}

// The inverse of deskDoseJson, key by key, so a new field needs a line in both. A missing text,
// number or flag reads as empty, 0 or false; bad cells, portion or mode make it return false with
// `d` partly filled.
bool deskDoseBack(const QJsonObject& o, TDosis& d)
{
    const auto s = [&o](const char* k) { return o.value(QLatin1String(k)).toString(); };
    // toInteger gives 0 for a missing key, a text or a number with a fraction.
    const auto i = [&o](const char* k) { return qint32(o.value(QLatin1String(k)).toInteger()); };
    const auto b = [&o](const char* k) { return o.value(QLatin1String(k)).toBool(); };
    d.idMedicamento = i("idMedicamento");
    d.idSPD = i("idSPD");
    d.SPD = b("SPD");
    d.strDosis = s("strDosis");
    d.Posologia = s("Posologia");
    d.PosologiaEtiqueta = s("PosologiaEtiqueta");
    d.HorasToma = s("HorasToma");
    d.Descripcion = s("Descripcion");
    d.Lote = s("Lote");
    d.Caducidad = s("Caducidad");
    d.Nserie = s("Nserie");
    if (!deskCellsBack(o.value(QLatin1String("FDosisOriginal")), d.FDosisOriginal)
        || !deskCellsBack(o.value(QLatin1String("FDosis")), d.FDosis))
        return false;
    d.AvailablePills = o.value(QLatin1String("AvailablePills")).toDouble();
    d.InventoryPills = o.value(QLatin1String("InventoryPills")).toDouble();
    d.TotalPills = i("TotalPills");
    d.RestedPills = i("RestedPills");
    d.PreChargedPills = i("PreChargedPills");
    d.ChargedPills = i("ChargedPills");
    d.Capacity = i("Capacity");
    d.Descripcion_c = s("Descripcion_c");
    d.ProductName = s("ProductName");
    const QJsonArray porcion = o.value(QLatin1String("Porcion")).toArray();
    // Looked at before the Fraction is made, since a denominator of 0 has no value. A missing
    // portion reads as an empty array and fails on its size.
    if (porcion.size() != 2 || porcion.at(1).toInteger() <= 0)
        return false;
    d.Porcion = Fraction(porcion.at(0).toInteger(), porcion.at(1).toInteger());
    const int mode = i("Mode");
    // Modes are stored as numbers, so just those from dm_init to dm_LoadInit are cast back.
    // Reordering the enumeration would change what notes already on disk say and needs a new
    // DeskNoteVersion.
    if (mode < int(dm_init) || mode > int(dm_LoadInit))
        return false;
    d.Mode = enum_DispenserMode(mode);
    d.Medico = s("Medico");
    d.Ttrata_fin = s("Ttrata_fin");
    d.iaviso = i("iaviso");
    d.laviso = s("laviso");
    d.iavisoMP = b("iavisoMP");
    d.iavisoBli = b("iavisoBli");
    d.volumen = s("volumen");
    d.IDMedicamento_R = i("IDMedicamento_R");
    d.Descripcion_R = s("Descripcion_R");
    d.Descripcion_c_R = s("Descripcion_c_R");
    d.ProductName_R = s("ProductName_R");
    d.volumen_R = s("volumen_R");
    d.PrimeraToma = i("PrimeraToma");
    d.Toma = i("Toma");
    d.NBlisterCarga = i("NBlisterCarga");
    d.toma5 = b("toma5");
    d.TipoCarga = i("TipoCarga");
    d.FormaBlister = i("FormaBlister");
    return true;
}

// The records a note can be read back with. One that is not listed here reads as None, which
// fromJson refuses, so a new record passed to write must be added.
const BlisterRecord deskRecords[] = {BlisterRecord::JournalStarted, BlisterRecord::JournalSent,
                                     BlisterRecord::JournalClosed,  BlisterRecord::CancelMark,
                                     BlisterRecord::LoadStored,     BlisterRecord::DoubtMark};

// Compares with the same blisterRecordName that toJson writes; changing such a name makes the
// notes written before unreadable.
BlisterRecord deskRecordNamed(const QString& name)
{
    for (BlisterRecord r : deskRecords)
        if (name == QLatin1String(blisterRecordName(r)))
            return r;
    return BlisterRecord::None;
}

bool deskFolderReady(QString* error)
{
    // Readable by whoever uses the program folder: another user's desk
    // shows the blister after a stop.
    QString why;
    if (sharedFolderReady(DeskBlisterNote::folder(), programFolder(), &why))
        return true;
    // Logged here because write returns at once on this failure, without passing through its own
    // `failed`.
    LogWrite(QStringLiteral(": ERROR: CARGA: ") + why);
    if (error)
        *error = why;
    return false;
}

} // namespace

// write, leftovers and forget all take the folder from here, so they work on the same one.
QString DeskBlisterNote::folder()
{
    return QDir(programFolder()).filePath(QStringLiteral(".desk-blisters"));
}

// The text depends on the arguments alone, with no time or counter in it: write compares it with
// what it wrote last to see whether anything changed.
QByteArray DeskBlisterNote::toJson(const CapturedPatientBlister& b, const MachineBlister& life, BlisterRecord what)
{
    NoteJson j;
    j.open('{');
    j.key("version").num(DeskNoteVersion);
    j.key("record").str(QLatin1String(blisterRecordName(what)));
    j.key("state").str(QLatin1String(blisterStateName(life.state())));
    // Both ways of closing count. fromJson does not read "state" back, so this flag is what tells
    // a reader that the blister was closed.
    j.key("closed").boolean(life.state() == BlisterState::Closed || life.state() == BlisterState::ClosedAfterCancel);
    j.key("clave").str(b.weekKey);
    j.key("idPaciente").num(b.idPaciente);
    j.key("refPaciente").str(b.refPaciente);
    j.key("nombre").str(b.nombre);
    // An invalid date gives an empty text, and fromJson then refuses the note for want of its
    // period.
    j.key("desde").str(b.desde.toString(Qt::ISODate));
    j.key("hasta").str(b.hasta.toString(Qt::ISODate));
    j.key("numero").num(b.numero);
    j.key("total").num(b.total);
    j.key("byHand").boolean(b.byHand);
    j.key("cuenta").open('[');
    for (int id : b.weekAccounted)
        j.num(id);
    j.close(']');
    // The load's own patient and dates are not written under "carga"; fromJson sets them from the
    // values above.
    const TRecarga& c = b.carga;
    j.key("carga").open('{');
    j.key("toma").num(c.toma);
    j.key("Humedad").num(c.Humedad);
    j.key("Temperatura").num(c.Temperatura);
    j.key("BlisterLote").str(c.BlisterLote);
    j.key("Notas").str(c.Notas);
    j.key("NBlisterCarga").num(c.NBlisterCarga);
    j.key("FormaBlister").num(c.FormaBlister);
    j.key("idTipoBlister").num(c.idTipoBlister);
    j.key("LTipoBlister").str(c.LTipoBlister);
    j.key("BlisterTypeExpected").str(c.BlisterTypeExpected);
    j.key("AgruparCargas").boolean(c.AgruparCargas);
    j.key("Etiquetas").str(c.Etiquetas);
    j.key("IDinaBlister").num(c.IDinaBlister);
    j.key("idUsuario").num(c.idUsuario);
    j.close('}');
    j.key("dosis").open('[');
    // Each pointer is followed without a check, so the load must hold no null dose.
    for (const TDosisPtr& d : c.Doses())
        deskDoseJson(j, *d);
    j.close(']');
    // The packs read while it filled, field by field as the lots table has them.
    j.key("lotes").open('[');
    for (int r = 0; r < b.lots.rowCount(); ++r) {
        j.open('{');
        // A QVariantMap keeps its keys sorted, so the same row gives the same text each time, as
        // the comparison in write needs.
        const QVariantMap row = b.lots.row(r);
        for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
            const QByteArray name = it.key().toUtf8();
            j.key(name.constData()).variant(it.value());
        }
        j.close('}');
    }
    j.close(']');
    j.close('}');
    QByteArray out = j.take();
    out += '\n';
    return out;
}

// Gives the whole blister or nothing, with the reason in `error` when one is given. The checks run
// from the outside in: JSON, version, record with patient and period, then the doses.
std::optional<DeskBlisterNote::Content> DeskBlisterNote::fromJson(const QByteArray& bytes, QString* error)
{
    const auto refuse = [error](const QString& why) -> std::optional<Content> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &pe);
    // An empty or cut-short text does not parse and ends here, as does JSON that is not an object.
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(QStringLiteral("not a blister note: ") + pe.errorString());
    const QJsonObject o = doc.object();
    // A note without a version reads as 0 and is refused too.
    if (o.value(QLatin1String("version")).toInt() != DeskNoteVersion)
        return refuse(QStringLiteral("a blister note of another version"));
    Content n;
    n.record = deskRecordNamed(o.value(QLatin1String("record")).toString());
    n.closed = o.value(QLatin1String("closed")).toBool();
    n.weekKey = o.value(QLatin1String("clave")).toString();
    CapturedPatientBlister& b = n.blister;
    b.weekKey = n.weekKey;
    b.idPaciente = o.value(QLatin1String("idPaciente")).toInt();
    b.refPaciente = o.value(QLatin1String("refPaciente")).toString();
    b.nombre = o.value(QLatin1String("nombre")).toString();
    b.desde = QDate::fromString(o.value(QLatin1String("desde")).toString(), Qt::ISODate);
    b.hasta = QDate::fromString(o.value(QLatin1String("hasta")).toString(), Qt::ISODate);
    b.numero = o.value(QLatin1String("numero")).toInt();
    b.total = o.value(QLatin1String("total")).toInt();
    b.byHand = o.value(QLatin1String("byHand")).toBool();
    for (const QJsonValue v : o.value(QLatin1String("cuenta")).toArray())
        b.weekAccounted.insert(int(v.toInteger()));
    // A missing or malformed date comes out of QDate::fromString invalid, and an unknown record
    // name is None by now, so one test covers absent and unreadable values.
    if (n.record == BlisterRecord::None || b.idPaciente <= 0 || !b.desde.isValid() || !b.hasta.isValid())
        return refuse(QStringLiteral("a blister note without its patient, period or record"));
    const QJsonObject carga = o.value(QLatin1String("carga")).toObject();
    const auto ci = [&carga](const char* k) { return qint32(carga.value(QLatin1String(k)).toInteger()); };
    const auto cs = [&carga](const char* k) { return carga.value(QLatin1String(k)).toString(); };
    TRecarga& c = b.carga;
    // These three are not in "carga": they are filled from the note's patient and period, already
    // checked above.
    c.idPaciente = b.idPaciente;
    c.FechaInicio = b.desde;
    c.FechaFin = b.hasta;
    c.toma = ci("toma");
    c.Humedad = ci("Humedad");
    c.Temperatura = ci("Temperatura");
    c.BlisterLote = cs("BlisterLote");
    c.Notas = cs("Notas");
    c.NBlisterCarga = ci("NBlisterCarga");
    c.FormaBlister = ci("FormaBlister");
    c.idTipoBlister = ci("idTipoBlister");
    c.LTipoBlister = cs("LTipoBlister");
    c.BlisterTypeExpected = cs("BlisterTypeExpected");
    // Reads as true when missing, unlike the note's other flags, which then read as false.
    c.AgruparCargas = carga.value(QLatin1String("AgruparCargas")).toBool(true);
    c.Etiquetas = cs("Etiquetas");
    c.IDinaBlister = ci("IDinaBlister");
    c.idUsuario = ci("idUsuario");
    for (const QJsonValue v : o.value(QLatin1String("dosis")).toArray()) {
        auto d = std::make_shared<TDosis>();
        // One bad dose refuses the whole note; skipping it would show a blister that lacks a
        // medicine as if it were complete.
        if (!v.isObject() || !deskDoseBack(v.toObject(), *d))
            return refuse(QStringLiteral("a dose of the blister note cannot be read"));
        c.Add(d);
    }
    // Also catches a missing "dosis", which reads as an empty array.
    if (c.DosisCount() == 0)
        return refuse(QStringLiteral("a blister note without doses"));
    CreatePastillasUsadasCDS(b.lots);
    // toVariantMap gives JSON's own types, so a value that went out as text, such as a date, is
    // handed to the table as text.
    for (const QJsonValue v : o.value(QLatin1String("lotes")).toArray())
        b.lots.append(v.toObject().toVariantMap());
    return n;
}

// Whether the hold is taken tells a first note from a later one, so after remove the next call
// starts a new file. On failure it returns false, logs the reason and fills `error` when given.
bool DeskBlisterNote::write(const CapturedPatientBlister& blister, const MachineBlister& life, BlisterRecord what,
                            QString* error)
{
    const auto failed = [&](const QString& why) {
        LogWrite(QStringLiteral(": ERROR: CARGA: cannot note the blister in %1 %2").arg(m_path, why));
        if (error)
            *error = why.isEmpty() ? QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(m_path)) : why;
        return false;
    };
    // Only the first note waits for the disk: it stands before the START,
    // which a power cut must not lose. What later records add (closed, the
    // doses placed, the packs read) a killed desk leaves all the same, and
    // without it the blister is still told and asked about.
    const bool first = !m_hold.held();
    if (first) {
        if (!deskFolderReady(error))
            return false;
        // Numbers the notes of this process, so two made in the same millisecond still get
        // different names, while host and process number keep apart the desks that share the
        // folder. The third note of process 412 on host "till" is till.412.(milliseconds).3.desk.
        static int sequence = 0;
        m_path = QDir(folder()).filePath(QStringLiteral("%1.%2.%3.%4")
                                             .arg(hostNameForFileNames())
                                             .arg(QCoreApplication::applicationPid())
                                             .arg(QDateTime::currentMSecsSinceEpoch())
                                             .arg(++sequence)
                                         + DeskNoteSuffix);
        // Made and held in one step: no other desk ever sees it unheld
        // while this one lives. Readable by whoever uses the program folder.
        QString why;
        m_hold = FileHold::tryHold(m_path, true, &why);
        if (!m_hold.held()) {
            // Called before m_path is cleared, because its text names that path. With the path
            // empty and nothing held, the next write tries again under a new name.
            failed(why);
            m_path.clear();
            return false;
        }
        ::fchmod(m_hold.descriptor(), sharedModeOf(folder()));
    }
    QByteArray bytes = toJson(blister, life, what);
    // Said already (the blister as it stands before its store, unchanged
    // since its close): nothing to write.
    if (!first && bytes == m_written)
        return true;
    const int fd = m_hold.descriptor();
    // Emptied first, or a shorter note would keep the tail of a longer one and no longer parse.
    // The file is rewritten in place because the hold is on this open file; another renamed over
    // it would not be held.
    bool ok = ::ftruncate(fd, 0) == 0;
    // pwrite may take fewer bytes than asked, so each turn goes on from `at`: of 5000 bytes, if
    // 4096 are taken first, the next call writes 904 at offset 4096.
    for (qint64 at = 0; ok && at < bytes.size();) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + at, size_t(bytes.size() - at), at);
        // A signal interrupted the call before it wrote anything: the same piece is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as a failure, which also keeps the loop from turning forever.
        ok = n > 0;
        at += n > 0 ? n : 0;
    }
    // The new file's name lives in the folder, so the folder is synced as well as the file's data.
    if (ok && first)
        ok = ::fdatasync(fd) == 0 && syncToDisk(folder(), true);
    // A later note that fails keeps its file and hold, but m_written is cleared: the file's text
    // is no longer known, so the next write must not be skipped even when its bytes are the same.
    if (!ok) {
        // Read before anything else runs, since removing the file or writing the log can change
        // errno.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        // A first note that could not be written leaves nothing behind.
        if (first)
            remove();
        else
            m_written.clear();
        return failed(why);
    }
    // Set just after the write succeeded, so a skipped write means that the file already says the
    // same.
    m_written = std::move(bytes);
    return true;
}

// Does nothing when no note is held, so calling it twice, or after a first note that failed, does
// no harm.
void DeskBlisterNote::remove()
{
    if (!m_hold.held())
        return;
    // Removed while held, so no other desk reads it half gone. Not waited
    // for: a note a power cut brings back is asked about, and its store
    // finds the load stored.
    QFile::remove(m_path);
    m_hold.release();
    m_path.clear();
    m_written.clear();
}

// Each note found comes with its hold, which keeps other desks from settling it at the same time;
// the caller keeps the Left until forget. Notes that cannot be read are returned too, with the
// reason in `unreadable`. A missing folder gives an empty list.
std::vector<DeskBlisterNote::Left> DeskBlisterNote::leftovers()
{
    std::vector<Left> out;
    const QDir dir(folder());
    if (!dir.exists())
        return out;
    for (const QString& name :
         dir.entryList({QLatin1Char('*') + DeskNoteSuffix}, QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString path = dir.filePath(name);
        Left left;
        left.path = path;
        QString why;
        left.hold = FileHold::tryHold(path, false, &why);
        if (!left.hold.held()) {
            // Held: its desk is at work on it, or another desk settles it;
            // gone meanwhile: settled.
            if (why.isEmpty() || !QFile::exists(path))
                continue;
            // Reported without a hold, so forget will refuse this one.
            left.unreadable = why;
            out.push_back(std::move(left));
            continue;
        }
        bool missing = false;
        // Read after the hold is taken, when no desk can still be rewriting it.
        const std::optional<QByteArray> bytes = readSharedFile(path, &why, &missing);
        if (missing)
            continue; // settled meanwhile
        // When the file could not be read, `why` already holds the reason; otherwise fromJson
        // fills it.
        std::optional<Content> content = bytes ? fromJson(*bytes, &why) : std::nullopt;
        if (!content) {
            // This one keeps its hold, so forget can remove it although its content is unknown.
            left.unreadable = why;
            out.push_back(std::move(left));
            continue;
        }
        left.content = std::move(*content);
        out.push_back(std::move(left));
    }
    return out;
}

// Needs the hold that leftovers took. On failure the note stays, still held where it was, and
// false is returned.
bool DeskBlisterNote::forget(Left& left, QString* error)
{
    if (!left.hold.held()) {
        if (error)
            *error = QStringLiteral("%1 is not held").arg(QDir::toNativeSeparators(left.path));
        return false;
    }
    // A file that is already gone counts as removed; it fails just when the file is still there.
    if (!QFile::remove(left.path) && QFile::exists(left.path)) {
        if (error)
            *error = QStringLiteral("cannot remove %1").arg(QDir::toNativeSeparators(left.path));
        return false;
    }
    // Unlike remove, this syncs the folder so that the settled note does not come back after a
    // power cut. The hold is released last, after the name is gone.
    syncToDisk(folder(), true);
    left.hold.release();
    return true;
}

} // namespace qorv
