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
#include <sys/stat.h>

namespace qorv {

namespace {

const QString DeskNoteSuffix = QStringLiteral(".desk");
const QString DeskHoldSuffix = QStringLiteral(".desk.hold");
constexpr int DeskNoteVersion = 1;

QString deskHoldOf(const QString& notePath)
{
    return notePath + QStringLiteral(".hold");
}

QJsonArray deskCells(const TArrayPastillas& cells)
{
    QJsonArray a;
    for (qint32 v : cells)
        a.append(v);
    return a;
}

bool deskCellsBack(const QJsonValue& v, TArrayPastillas& out)
{
    if (!v.isArray())
        return false;
    out.clear();
    for (const QJsonValue c : v.toArray()) {
        if (!c.isDouble())
            return false;
        const double d = c.toDouble();
        if (d != double(qint32(d)))
            return false;
        out.push_back(qint32(d));
    }
    return true;
}

// Every field of the dose: the store reads its cells, portion, counts,
// lot and texts, and what it does not read costs nothing to keep.
QJsonObject deskDoseJson(const TDosis& d)
{
    QJsonObject o;
    o[QStringLiteral("idMedicamento")] = d.idMedicamento;
    o[QStringLiteral("idSPD")] = d.idSPD;
    o[QStringLiteral("SPD")] = d.SPD;
    o[QStringLiteral("strDosis")] = d.strDosis;
    o[QStringLiteral("Posologia")] = d.Posologia;
    o[QStringLiteral("PosologiaEtiqueta")] = d.PosologiaEtiqueta;
    o[QStringLiteral("HorasToma")] = d.HorasToma;
    o[QStringLiteral("Descripcion")] = d.Descripcion;
    o[QStringLiteral("Lote")] = d.Lote;
    o[QStringLiteral("Caducidad")] = d.Caducidad;
    o[QStringLiteral("Nserie")] = d.Nserie;
    o[QStringLiteral("FDosisOriginal")] = deskCells(d.FDosisOriginal);
    o[QStringLiteral("FDosis")] = deskCells(d.FDosis);
    o[QStringLiteral("AvailablePills")] = d.AvailablePills;
    o[QStringLiteral("InventoryPills")] = d.InventoryPills;
    o[QStringLiteral("TotalPills")] = d.TotalPills;
    o[QStringLiteral("RestedPills")] = d.RestedPills;
    o[QStringLiteral("PreChargedPills")] = d.PreChargedPills;
    o[QStringLiteral("ChargedPills")] = d.ChargedPills;
    o[QStringLiteral("Capacity")] = d.Capacity;
    o[QStringLiteral("Descripcion_c")] = d.Descripcion_c;
    o[QStringLiteral("ProductName")] = d.ProductName;
    // A portion is a fraction: its two whole numbers, never a decimal.
    o[QStringLiteral("Porcion")] = QJsonArray{double(d.Porcion.numerator()), double(d.Porcion.denominator())};
    o[QStringLiteral("Mode")] = int(d.Mode);
    o[QStringLiteral("Medico")] = d.Medico;
    o[QStringLiteral("Ttrata_fin")] = d.Ttrata_fin;
    o[QStringLiteral("iaviso")] = d.iaviso;
    o[QStringLiteral("laviso")] = d.laviso;
    o[QStringLiteral("iavisoMP")] = d.iavisoMP;
    o[QStringLiteral("iavisoBli")] = d.iavisoBli;
    o[QStringLiteral("volumen")] = d.volumen;
    o[QStringLiteral("IDMedicamento_R")] = d.IDMedicamento_R;
    o[QStringLiteral("Descripcion_R")] = d.Descripcion_R;
    o[QStringLiteral("Descripcion_c_R")] = d.Descripcion_c_R;
    o[QStringLiteral("ProductName_R")] = d.ProductName_R;
    o[QStringLiteral("volumen_R")] = d.volumen_R;
    o[QStringLiteral("PrimeraToma")] = d.PrimeraToma;
    o[QStringLiteral("Toma")] = d.Toma;
    o[QStringLiteral("NBlisterCarga")] = d.NBlisterCarga;
    o[QStringLiteral("toma5")] = d.toma5;
    o[QStringLiteral("TipoCarga")] = d.TipoCarga;
    o[QStringLiteral("FormaBlister")] = d.FormaBlister;
    return o;
}

bool deskDoseBack(const QJsonObject& o, TDosis& d)
{
    const auto s = [&o](const char* k) { return o.value(QLatin1String(k)).toString(); };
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
    if (porcion.size() != 2 || porcion.at(1).toInteger() <= 0)
        return false;
    d.Porcion = Fraction(porcion.at(0).toInteger(), porcion.at(1).toInteger());
    const int mode = i("Mode");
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

const BlisterRecord deskRecords[] = {BlisterRecord::JournalStarted, BlisterRecord::JournalSent,
                                     BlisterRecord::JournalClosed,  BlisterRecord::CancelMark,
                                     BlisterRecord::LoadStored,     BlisterRecord::DoubtMark};

BlisterRecord deskRecordNamed(const QString& name)
{
    for (BlisterRecord r : deskRecords)
        if (name == QLatin1String(blisterRecordName(r)))
            return r;
    return BlisterRecord::None;
}

bool deskFolderReady(QString* error)
{
    const QString dir = DeskBlisterNote::folder();
    struct stat st {};
    // Readable by whoever uses the program folder: another user's desk
    // shows the blister after a stop.
    if ((!makeSharedFolder(dir, programFolder()) && errno != EEXIST)
        || ::lstat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const QString why = st.st_mode != 0 && !S_ISDIR(st.st_mode)
            ? QStringLiteral("%1 is not a folder of its own").arg(QDir::toNativeSeparators(dir))
            : QStringLiteral("cannot make %1").arg(QDir::toNativeSeparators(dir));
        LogWrite(QStringLiteral(": ERROR: CARGA: ") + why);
        if (error)
            *error = why;
        return false;
    }
    return true;
}

} // namespace

QString DeskBlisterNote::folder()
{
    return QDir(programFolder()).filePath(QStringLiteral(".desk-blisters"));
}

QByteArray DeskBlisterNote::toJson(const CapturedPatientBlister& b, const MachineBlister& life, BlisterRecord what)
{
    QJsonObject o;
    o[QStringLiteral("version")] = DeskNoteVersion;
    o[QStringLiteral("record")] = QLatin1String(blisterRecordName(what));
    o[QStringLiteral("state")] = QLatin1String(blisterStateName(life.state()));
    o[QStringLiteral("closed")] = life.state() == BlisterState::Closed
        || life.state() == BlisterState::ClosedAfterCancel;
    o[QStringLiteral("clave")] = b.weekKey;
    o[QStringLiteral("idPaciente")] = b.idPaciente;
    o[QStringLiteral("refPaciente")] = b.refPaciente;
    o[QStringLiteral("nombre")] = b.nombre;
    o[QStringLiteral("desde")] = b.desde.toString(Qt::ISODate);
    o[QStringLiteral("hasta")] = b.hasta.toString(Qt::ISODate);
    o[QStringLiteral("numero")] = b.numero;
    o[QStringLiteral("total")] = b.total;
    o[QStringLiteral("byHand")] = b.byHand;
    const TRecarga& c = b.carga;
    QJsonObject carga;
    carga[QStringLiteral("toma")] = c.toma;
    carga[QStringLiteral("Humedad")] = c.Humedad;
    carga[QStringLiteral("Temperatura")] = c.Temperatura;
    carga[QStringLiteral("BlisterLote")] = c.BlisterLote;
    carga[QStringLiteral("Notas")] = c.Notas;
    carga[QStringLiteral("NBlisterCarga")] = c.NBlisterCarga;
    carga[QStringLiteral("FormaBlister")] = c.FormaBlister;
    carga[QStringLiteral("idTipoBlister")] = c.idTipoBlister;
    carga[QStringLiteral("LTipoBlister")] = c.LTipoBlister;
    carga[QStringLiteral("BlisterTypeExpected")] = c.BlisterTypeExpected;
    carga[QStringLiteral("AgruparCargas")] = c.AgruparCargas;
    carga[QStringLiteral("Etiquetas")] = c.Etiquetas;
    carga[QStringLiteral("IDinaBlister")] = c.IDinaBlister;
    carga[QStringLiteral("idUsuario")] = c.idUsuario;
    o[QStringLiteral("carga")] = carga;
    QJsonArray doses;
    for (const TDosisPtr& d : c.Doses())
        doses.append(deskDoseJson(*d));
    o[QStringLiteral("dosis")] = doses;
    // The packs read while it filled, field by field as the lots table has them.
    QJsonArray lots;
    for (int r = 0; r < b.lots.rowCount(); ++r)
        lots.append(QJsonObject::fromVariantMap(b.lots.row(r)));
    o[QStringLiteral("lotes")] = lots;
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::optional<DeskBlisterNote::Content> DeskBlisterNote::fromJson(const QByteArray& bytes, QString* error)
{
    const auto refuse = [error](const QString& why) -> std::optional<Content> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(QStringLiteral("not a blister note: ") + pe.errorString());
    const QJsonObject o = doc.object();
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
    if (n.record == BlisterRecord::None || b.idPaciente <= 0 || !b.desde.isValid() || !b.hasta.isValid())
        return refuse(QStringLiteral("a blister note without its patient, period or record"));
    const QJsonObject carga = o.value(QLatin1String("carga")).toObject();
    const auto ci = [&carga](const char* k) { return qint32(carga.value(QLatin1String(k)).toInteger()); };
    const auto cs = [&carga](const char* k) { return carga.value(QLatin1String(k)).toString(); };
    TRecarga& c = b.carga;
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
    c.AgruparCargas = carga.value(QLatin1String("AgruparCargas")).toBool(true);
    c.Etiquetas = cs("Etiquetas");
    c.IDinaBlister = ci("IDinaBlister");
    c.idUsuario = ci("idUsuario");
    for (const QJsonValue v : o.value(QLatin1String("dosis")).toArray()) {
        auto d = std::make_shared<TDosis>();
        if (!v.isObject() || !deskDoseBack(v.toObject(), *d))
            return refuse(QStringLiteral("a dose of the blister note cannot be read"));
        c.Add(d);
    }
    if (c.DosisCount() == 0)
        return refuse(QStringLiteral("a blister note without doses"));
    CreatePastillasUsadasCDS(b.lots);
    for (const QJsonValue v : o.value(QLatin1String("lotes")).toArray())
        b.lots.append(v.toObject().toVariantMap());
    return n;
}

bool DeskBlisterNote::write(const CapturedPatientBlister& blister, const MachineBlister& life, BlisterRecord what,
                            QString* error)
{
    QString why;
    if (!m_hold.held()) {
        if (!deskFolderReady(error))
            return false;
        static int sequence = 0;
        const QString name = QStringLiteral("%1.%2.%3.%4")
                                 .arg(hostNameForFileNames())
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QDateTime::currentMSecsSinceEpoch())
                                 .arg(++sequence)
            + DeskNoteSuffix;
        const QString path = QDir(folder()).filePath(name);
        // Held before the note stands: no other desk ever sees it unheld
        // while this one lives.
        FileHold hold = FileHold::tryHold(deskHoldOf(path), true, &why);
        if (!hold.held()) {
            LogWrite(QStringLiteral(": ERROR: CARGA: cannot hold the blister note %1 %2").arg(path, why));
            if (error)
                *error = why.isEmpty() ? QStringLiteral("cannot hold %1").arg(QDir::toNativeSeparators(path)) : why;
            return false;
        }
        m_path = path;
        m_hold = std::move(hold);
    }
    if (!replaceSharedFile(m_path, toJson(blister, life, what), true, &why, sharedModeOf(folder()))) {
        LogWrite(QStringLiteral(": ERROR: CARGA: cannot note the blister in %1 %2").arg(m_path, why));
        if (error)
            *error = why.isEmpty() ? QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(m_path)) : why;
        // A first note that could not be written leaves nothing behind.
        if (!QFile::exists(m_path))
            remove();
        return false;
    }
    return true;
}

void DeskBlisterNote::remove()
{
    if (!m_hold.held())
        return;
    // Removed while held, so no other desk reads it half gone.
    QFile::remove(m_path);
    syncToDisk(folder(), true);
    QFile::remove(deskHoldOf(m_path));
    m_hold.release();
    m_path.clear();
}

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
        left.hold = FileHold::tryHold(deskHoldOf(path), true, &why);
        if (!left.hold.held()) {
            // Held: its desk is at work on it, or another desk settles it.
            if (why.isEmpty())
                continue;
            left.unreadable = why;
            out.push_back(std::move(left));
            continue;
        }
        bool missing = false;
        const std::optional<QByteArray> bytes = readSharedFile(path, &why, &missing);
        if (missing) {
            // Settled meanwhile: the hold made for it goes too.
            QFile::remove(deskHoldOf(path));
            continue;
        }
        std::optional<Content> content = bytes ? fromJson(*bytes, &why) : std::nullopt;
        if (!content) {
            left.unreadable = why;
            out.push_back(std::move(left));
            continue;
        }
        left.content = std::move(*content);
        out.push_back(std::move(left));
    }
    // Holds a stop left without their note (before the note was written).
    for (const QString& name : dir.entryList({QLatin1Char('*') + DeskHoldSuffix}, QDir::Files | QDir::Hidden)) {
        const QString hold = dir.filePath(name);
        if (QFile::exists(hold.chopped(5)))
            continue;
        FileHold probe = FileHold::tryHold(hold);
        if (probe.held() && !QFile::exists(hold.chopped(5)))
            QFile::remove(hold);
    }
    return out;
}

bool DeskBlisterNote::forget(Left& left, QString* error)
{
    if (!left.hold.held()) {
        if (error)
            *error = QStringLiteral("%1 is not held").arg(QDir::toNativeSeparators(left.path));
        return false;
    }
    if (!QFile::remove(left.path) && QFile::exists(left.path)) {
        if (error)
            *error = QStringLiteral("cannot remove %1").arg(QDir::toNativeSeparators(left.path));
        return false;
    }
    syncToDisk(folder(), true);
    QFile::remove(deskHoldOf(left.path));
    left.hold.release();
    return true;
}

} // namespace qorv
