/*
 * Turns one load and its patient into the texts, pictures and codes that a label layout prints.
 * The constructor reads both rows, the user names and the dose lines once from the main database,
 * or setRows() supplies the rows by hand; the getters then work from those rows and from a copy of
 * the settings. Only the group logo queries the database again, and photos are read from the
 * patient's folder when asked for. Pictures that cannot be decoded and codes that cannot be made
 * leave a line in `notes`, so a layout's caller reads `notes` and `codeFailure` after the label
 * has been filled.
 */
#include "labels/LabelContext.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedChecks.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/LoadReadRows.h"
#include "labels/LabelText.h"
#include "rules/SharedUtils.h"
#include "settings/PharmacyChecks.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QSqlQuery>

namespace qorv::labels {
namespace {

// The query object belongs to the statement cache and is used again for the same text, so the row
// is copied out first and finish() then releases the result. Names come back in lower case: a
// caller asks for "nombre" even where the statement says Nombre. No row gives an empty map.
QVariantMap firstRow(QSqlDatabase db, const QString& sql, const QVariantMap& params)
{
    QSqlQuery& q = runCachedStatement(db, sql, params);
    QVariantMap row = q.next() ? filaConsulta(q, ColumnCase::Minusculas) : QVariantMap();
    q.finish();
    return row;
}

// "0800|0|;1200|1|;..." -> {"0800", "1200", ...}; empty when not four takes.
QStringList horasDeHorasDosis(const QString& horasDosis)
{
    QStringList out;
    // Skipping empty parts matters for the closing semicolon: "a;b;c;d;" would otherwise split
    // into five pieces and be refused as not four takes.
    for (const QString& toma : horasDosis.split(u';', Qt::SkipEmptyParts))
        out << toma.section(u'|', 0, 0).trimmed();
    return out.size() == 4 ? out : QStringList();
}

// The positions of a select list's columns by lower-case name. The list is
// named column by column in the statement, so its text alone tells the
// names: they are worked out once for each statement, not for every row.
template <typename Columns>
std::shared_ptr<const Columns> columnsOf(const QSqlQuery& q, const QString& sql)
{
    // Each thread keeps its own table, so no lock is needed. The type is a template parameter
    // because Columns is a private member of LabelContext, which a free function cannot name; the
    // member function that calls this passes it in.
    thread_local QHash<QString, std::shared_ptr<const Columns>> known;
    if (const auto it = known.constFind(sql); it != known.constEnd())
        return *it;
    auto columns = std::make_shared<Columns>();
    const QStringList names = columnasConsulta(q, ColumnCase::Minusculas);
    for (int i = 0; i < names.size(); ++i)
        columns->positions.insert(names.at(i), i); // the last of one name, as a map of the row keeps it
    // Counts the columns of the select list, not the distinct names. For a list "a, b, a" the
    // positions are a = 2 and b = 1 but the count is 3, and firstRowOf() needs the 3 to copy
    // values whose indexes match the positions.
    columns->count = int(names.size());
    // A few statements are ever read here; many more would be a fault.
    if (known.size() >= 64)
        known.clear();
    // Rows hold the columns through a shared pointer, so clearing the table above leaves rows
    // already read intact; the next read of a statement just works its names out again.
    known.insert(sql, columns);
    return columns;
}

} // namespace

// A row that was not found has no `columns` and answers every name with an invalid QVariant. So
// does a misspelt name in a row that was found: the caller then sees 0 or empty text, the same as
// for a null column, and nothing is logged.
QVariant LabelContext::Row::value(const char* column) const
{
    if (!columns)
        return {};
    const auto it = columns->positions.constFind(QString::fromLatin1(column).toLower());
    return it == columns->positions.constEnd() ? QVariant() : values.value(*it);
}

// Builds the same kind of row as a query does, so the getters need not know where it came from.
// The map is walked in key order, where capitals sort before small letters: with both "NOMBRE" and
// "Nombre" present, the value of "Nombre" is the one kept.
LabelContext::Row LabelContext::rowOf(const QVariantMap& columns)
{
    Row row;
    auto names = std::make_shared<Columns>();
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        const QString name = it.key().toLower();
        // A later name that differs only in case stands for the earlier.
        if (const auto known = names->positions.constFind(name); known != names->positions.constEnd()) {
            // Overwrites the value in its slot instead of appending, so that positions and values
            // stay in step.
            row.values[*known] = it.value();
            continue;
        }
        names->positions.insert(name, int(row.values.size()));
        row.values.append(it.value());
    }
    names->count = int(row.values.size());
    row.columns = std::move(names);
    return row;
}

// The values are copied before finish(), which drops the result they are read from. A missing row
// leaves `values` empty, and that is what loadFound() and patientFound() test.
LabelContext::Row LabelContext::firstRowOf(QSqlDatabase db, const QString& sql, const QVariantMap& params)
{
    QSqlQuery& q = runCachedStatement(db, sql, params);
    Row row;
    if (q.next()) {
        row.columns = columnsOf<Columns>(q, sql);
        const int n = row.columns->count;
        row.values.reserve(n);
        for (int i = 0; i < n; ++i)
            row.values.append(q.value(i));
    }
    q.finish();
    return row;
}

QImage drawProductLogo();

QImage productLogo()
{
    // Drawn once: every label of a batch shares the picture.
    static const QImage logo = drawProductLogo();
    // Copies of a QImage share their pixels until one is changed, so handing it out by value is
    // cheap. The first call draws text and therefore needs the GUI application to exist already.
    return logo;
}

// The cells step 33 across and 40 down with a diameter of 26. The last one spans 222 to 248 across
// and 146 to 172 down, inside the frame that ends at 260 and 190; a change to the steps must keep
// that fit.
QImage drawProductLogo()
{
    // A small weekly blister of 7 x 4 cells beside the product name.
    QImage img(560, 200, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor scheme(78, 104, 154);
    p.setPen(QPen(scheme, 6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(10, 10, 250, 180), 18, 18);
    p.setBrush(scheme.lighter(160));
    p.setPen(Qt::NoPen);
    for (int c = 0; c < 7; ++c)
        for (int r = 0; r < 4; ++r)
            p.drawEllipse(QRectF(24 + c * 33, 26 + r * 40, 26, 26));
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(110);
    f.setBold(true);
    p.setFont(f);
    p.setPen(scheme);
    p.drawText(QRectF(270, 10, 290, 180), Qt::AlignCenter, QStringLiteral("Qorv"));
    return img;
}

// Without a data module the rows stay empty until setRows() is called. The settings and the input
// are copied, but the input's tables are only pointed to and must outlive this object.
LabelContext::LabelContext(TDM* dm, const LabelSettings& settings, const LabelInput& input)
    : m_dm(dm)
    , m_s(settings)
    , m_in(input)
{
    if (!dm)
        return;
    QSqlDatabase db = dm->mainDb();
    // An id of 0 or less reads no load; the preparer, the validator and the dose lines then stay
    // empty too, while the patient is still read.
    if (input.idRecarga > 0)
        m_load = firstRowOf(db,
                            QStringLiteral("SELECT ") + tableColumnsWithoutBlobs(db, QStringLiteral("Recarga"))
                                + QStringLiteral(" FROM Recarga WHERE idRecarga = :r"),
                            {{QStringLiteral("r"), input.idRecarga}});
    // No label prints the patient's picture from the row (the photo is a
    // file of the patient's folder): it is left unread.
    m_patient = firstRowOf(db,
                           QStringLiteral("SELECT ") + tableColumnsWithoutBlobs(db, QStringLiteral("Paciente"))
                               + QStringLiteral(" FROM Paciente WHERE idPaciente = :p"),
                           {{QStringLiteral("p"), input.idPaciente}});
    // The load must have been read by now, since its user ids drive the next queries.
    if (!m_load.isEmpty()) {
        const QVariantMap u = firstRow(db, QStringLiteral("SELECT Nombre FROM Usuario WHERE idUsuario = :u"),
                                       {{QStringLiteral("u"), m_load.value("idusuario")}});
        if (!u.isEmpty())
            m_preparer = u.value(QStringLiteral("nombre")).toString();
        // A load without a validator skips the query. A validator id that matches no user gives an
        // empty map, whose missing name reads as empty text.
        if (!m_load.value("idvalidador").isNull()) {
            const QVariantMap v = firstRow(db, QStringLiteral("SELECT Nombre FROM Usuario WHERE idUsuario = :u"),
                                           {{QStringLiteral("u"), m_load.value("idvalidador")}});
            m_validator = v.value(QStringLiteral("nombre")).toString();
        }
        // The lines are kept in the order of their ids and are passed in that order to the blister
        // code.
        QSqlQuery& q = runCachedStatement(
            db,
            QStringLiteral("SELECT SPD, CANTIDAD, DOSIS FROM RecargaLinea WHERE IDRECARGA = :r "
                           "ORDER BY idRecargaLinea"),
            {{QStringLiteral("r"), input.idRecarga}});
        // Columns are read by position, so this must follow the order of the select list: SPD,
        // CANTIDAD, DOSIS. A null SPD reads as 0 and so as false.
        while (q.next())
            m_lines.append(CellLine{q.value(0).toInt() != 0, q.value(1).toDouble(), q.value(2).toString()});
        q.finish();
    }
}

// Replaces the rows and names but not the dose lines, which only the constructor reads: on rows
// set by hand without a data module, blisterCode() works with no lines.
void LabelContext::setRows(const QVariantMap& load, const QVariantMap& patient, const QString& preparer,
                           const QString& validator)
{
    m_load = rowOf(load);
    m_patient = rowOf(patient);
    m_preparer = preparer;
    m_validator = validator;
}

QVariant LabelContext::load(const char* column) const
{
    return m_load.value(column);
}

QVariant LabelContext::patient(const char* column) const
{
    return m_patient.value(column);
}

// NOMBREET counts as missing when it is null as well as when it is empty text.
QString LabelContext::patientName() const
{
    const QString et = patient("NOMBREET").toString();
    return et.isEmpty() ? patient("NOMBRE").toString() : et;
}

QString LabelContext::patientFullName() const
{
    return patient("NOMBRE").toString();
}

QString LabelContext::jobTitle() const
{
    // A test print shows sample values: naming the patient the screen
    // stands on would pass a sample sheet off as that patient's.
    if (input().sample())
        return QStringLiteral("Etiquetas ") + Lng(QStringLiteral("STR_MUESTRA"), QStringLiteral("MUESTRA"));
    return QStringLiteral("Etiquetas ") + patientFullName();
}

QString LabelContext::blisterNumber() const
{
    return load("BFRefRecarga").toString();
}

QString LabelContext::preparationDate() const
{
    return fechaCorta(dbToDate(load("FechaRealizado")));
}

QDate LabelContext::startDay() const
{
    return dbToDate(load("FechaInicio"));
}

QDate LabelContext::endDay() const
{
    return dbToDate(load("FechaFin"));
}

QString LabelContext::startDate() const
{
    return fechaCorta(startDay());
}

QString LabelContext::endDate() const
{
    return fechaCorta(endDay());
}

QString LabelContext::pharmacyAddress() const
{
    return m_s.iPrintDir == 1 ? m_s.ofDireccion : QString();
}

QString LabelContext::preparer() const
{
    return m_s.iPrintPreparado == 1 ? m_preparer : QString();
}

// Joins up to two parts, each with its own preference. The expiry is the preparation date plus
// nDiascaduBlister days, so 30 days after the 1st of a 31-day month is the 31st. With only the lot
// switched on, the line starts with the three spaces that otherwise part it from the expiry.
// `visible` may be null.
QString LabelContext::expiryLotLine(bool* visible) const
{
    QString line;
    bool shown = false;
    if (m_s.iprintCaduBlister == 1) {
        shown = true;
        line = Lng(QStringLiteral("CAPTION_F_CADUCIDAD"), QStringLiteral("F. CADUCIDAD : ")) + u' '
            + fechaCorta(dbToDate(load("FechaRealizado")).addDays(m_s.nDiascaduBlister));
    }
    if (m_s.iPrintBlisterlote == 1) {
        shown = true;
        line += QStringLiteral("   ") + Lng(QStringLiteral("CAPTION_BLISTER_LOTE"), QStringLiteral("LOTE BLISTER : "))
            + u' ' + load("BlisterLote").toString();
    }
    if (visible)
        *visible = shown;
    return line;
}

// The folder lies beside the main database: a database /data/main.db and patient 12 give
// /data/files/12. A database name without a folder has the path ".", which would depend on the
// working directory, so the program folder is used instead. Nothing here checks that the folder
// exists.
QString LabelContext::patientFolder() const
{
    const QString id = QString::number(m_in.idPaciente);
    QString base;
    if (m_dm) {
        const QString dir = QFileInfo(m_dm->filePath(DatabaseKind::Main)).path();
        if (!dir.isEmpty() && dir != QLatin1String("."))
            base = dir;
    }
    if (base.isEmpty())
        base = programFolder();
    return QDir(base).filePath(QStringLiteral("files/") + id);
}

// Returns a null image on failure, after noting the file and the reader's reason, so callers can
// go on to their next choice.
QImage LabelContext::readImage(const QString& file, const char* what)
{
    // Any image format Qt reads, recognised by its content, not its name.
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    QImage img = reader.read();
    if (img.isNull()) {
        notes << QStringLiteral(": LABEL: %1 %2 not printed: %3").arg(QLatin1String(what), file, reader.errorString());
        LogWrite(notes.last());
    }
    return img;
}

QImage LabelContext::pharmacyLogo()
{
    if (m_s.LOGO.isEmpty())
        return {};
    // Every label of a run prints the same logo: decoding it once keeps the
    // run's time down, and handing out copies of one image lets the PDF
    // writer embed it once (it recognises an image by its cache key) instead
    // of once per label.
    static QMutex mutex;
    static QByteArray cachedBytes;
    static QImage cachedImage;
    {
        // The lock covers only the look-up and is released before decoding, so threads that miss
        // together each decode and the last to finish fills the cache. Comparing the bytes makes a
        // changed logo replace the old one.
        QMutexLocker lock(&mutex);
        if (!cachedImage.isNull() && cachedBytes == m_s.LOGO)
            return cachedImage;
    }
    QImage img;
    // A failure is not cached: each later call tries the same bytes again and adds another note.
    if (!img.loadFromData(m_s.LOGO)) {
        notes << QStringLiteral(": LABEL: the pharmacy logo is not a picture; not printed");
        LogWrite(notes.last());
        return {};
    }
    // Bytes and image change under one lock, or another thread could match the new bytes with the
    // old picture.
    QMutexLocker lock(&mutex);
    cachedBytes = m_s.LOGO;
    cachedImage = img;
    return img;
}

// The BMP is tried before the JPG. A missing file is passed over without a note, while one that
// exists but cannot be read is noted and the next name gets its turn.
QImage LabelContext::patientPhoto()
{
    const QString folder = patientFolder();
    for (const char* name : {"FOTOPaciente.BMP", "FOTOPaciente.jpg"}) {
        const QString f = findFileNoCase(folder, QLatin1String(name));
        if (!QFileInfo::exists(f))
            continue;
        QImage img = readImage(f, "patient photo");
        if (!img.isNull())
            return img;
    }
    return {};
}

// Each step is judged by whether it yielded an image, so an unreadable photo falls through to the
// pharmacy logo and then to the drawn product logo. The role is set with the image, so the layout
// can tell which one it got.
PictureChoice LabelContext::photoOrLogo()
{
    PictureChoice c;
    if (patient("IFOTOBLIS").toInt() != 0) {
        c.image = patientPhoto();
        if (!c.image.isNull()) {
            c.role = PictureRole::Photo;
            return c;
        }
    }
    c.image = pharmacyLogo();
    if (!c.image.isNull()) {
        c.role = PictureRole::Logo;
        return c;
    }
    c.image = productLogo();
    c.role = PictureRole::ProductLogo;
    return c;
}

QImage LabelContext::groupLogo()
{
    if (!m_s.provincia19Marcada || !m_dm)
        return {};
    QSqlDatabase db = m_dm->mainDb();
    if (!PacienteTrataEspecial(db, m_in.idPaciente))
        return {};
    const QVariantMap row = firstRow(
        db, QStringLiteral("SELECT LogoName FROM TabMaestras WHERE CodTab = 0 AND Codigo = :c"),
        {{QStringLiteral("c"), patient("CodAgruEsp")}});
    const QString name = row.value(QStringLiteral("logoname")).toString();
    if (name.isEmpty())
        return {};
    // The name comes from a table the users edit: it must stay a file of
    // the program folder.
    const QString base = QDir(programFolder()).canonicalPath();
    // The canonical path resolves ".." and symbolic links, so the test below sees where the file
    // really lies. It is empty for a file that does not exist, which returns a null image without
    // a note.
    const QString file = QFileInfo(QDir(programFolder()).filePath(name)).canonicalFilePath();
    if (file.isEmpty())
        return {};
    // The slash is part of the test: with a program folder /opt/app, a file in /opt/app-old also
    // starts with "/opt/app" but not with "/opt/app/".
    if (!file.startsWith(base + u'/')) {
        notes << QStringLiteral(": LABEL: group logo outside the program folder ignored: %1").arg(name);
        LogWrite(notes.last());
        return {};
    }
    return readImage(file, "group logo");
}

// The second test overwrites the first, so a load with both flags set shows only the blister text.
QString LabelContext::warningText() const
{
    QString t;
    if (load("IAvisoMP").toInt() != 0)
        t = Lng(QStringLiteral("CAPTION_MANIPULAR_PRECAUCION"), QStringLiteral("¡¡¡ MANIPULAR CON PRECAUCION !!!"));
    if (load("IAvisoBli").toInt() != 0)
        t = Lng(QStringLiteral("CAPTION_INFO_BLISTER"), QStringLiteral("¡¡¡ MEDICACION EMBLISTADA!!!"));
    return t;
}

// Gathers the load, patient, settings and dose lines for CodigoBlisterRecarga(). Nullable columns
// are assigned only when they hold a value: toInt() would turn a null into 0, and the difference
// between unset and 0 would be lost.
qorv::CodeResult LabelContext::blisterCode() const
{
    BlisterCodeData d;
    d.idPaciente = load("IDPaciente").toInt();
    d.refRecarga = load("refRecarga").toLongLong();
    d.idTipoBlister = load("idTipoBlister").toInt();
    d.fecha = startDay();
    d.fechaInicio = startDay();
    if (!load("PrimeraToma").isNull())
        d.primeraToma = load("PrimeraToma").toInt();
    d.lineas = m_lines;
    if (!patient("TTomasVal").isNull())
        d.ttomasVal = patient("TTomasVal").toInt();
    if (!patient("JCumpliBlister").isNull())
        d.jcumpliblister = patient("JCumpliBlister").toInt();
    d.minTomaPermitida = m_s.minTomaPermitida;
    d.porCumpliBlister = m_s.porCumpliBlister;
    d.deviceSerial = patient("DeviceSerial").toString();
    d.horasTomas = horasDeHorasDosis(patient("HORASDOSIS").toString());
    if (!patient("TAlarma").isNull())
        d.talarma = patient("TAlarma").toInt();
    return CodigoBlisterRecarga(d);
}

// Fails in two stages, each noted and each setting `codeFailure`: the code text may be refused, or
// the encoder may return no symbol. The two results are different types of the same name:
// qorv::CodeResult carries the text, the one of this namespace the symbol.
std::shared_ptr<const CodeSymbol> LabelContext::qrCode()
{
    const qorv::CodeResult c = blisterCode();
    if (!c.ok) {
        codeFailure = true;
        notes << QStringLiteral(": LABEL: QR: ") + c.motivo;
        LogWrite(notes.last());
        return {};
    }
    CodeResult r = encodeQr(c.codigo, 4, 0);
    if (!r.symbol) {
        codeFailure = true;
        notes << QStringLiteral(": LABEL: QR: ") + r.error;
        LogWrite(notes.last());
    }
    return r.symbol;
}

// Encodes the same text as qrCode() and handles both failures in the same way.
std::shared_ptr<const CodeSymbol> LabelContext::dataMatrix(bool humanReadable)
{
    const qorv::CodeResult c = blisterCode();
    if (!c.ok) {
        codeFailure = true;
        notes << QStringLiteral(": LABEL: DataMatrix: ") + c.motivo;
        LogWrite(notes.last());
        return {};
    }
    CodeResult r = encodeDataMatrix(c.codigo, humanReadable);
    if (!r.symbol) {
        codeFailure = true;
        notes << QStringLiteral(": LABEL: DataMatrix: ") + r.error;
        LogWrite(notes.last());
    }
    return r.symbol;
}

// `refusal` is written only when the code text is refused, so the caller starts with it empty.
// That case leaves `codeFailure` alone because the label shows the reason itself; a failure of the
// encoder sets the flag and leaves `refusal` as it was.
std::shared_ptr<const CodeSymbol> LabelContext::ean8(QString* refusal)
{
    const qorv::CodeResult c = TextoEAN8Recarga(patient("idPaciente").toInt(), load("refRecarga").toLongLong());
    if (!c.ok) {
        // Printed in the code's place: a label without its load code must
        // say so, never look like a label that has one.
        if (refusal)
            *refusal = QStringLiteral("EAN-8: ") + c.motivo;
        notes << QStringLiteral(": LABEL: EAN-8: ") + c.motivo;
        LogWrite(notes.last());
        return {};
    }
    CodeResult r = encodeEan(c.codigo);
    if (!r.symbol) {
        codeFailure = true;
        notes << QStringLiteral(": LABEL: EAN-8: ") + r.error;
        LogWrite(notes.last());
    }
    return r.symbol;
}

QString LabelContext::weekCode(const QString& separator) const
{
    return CodigoSemana(startDay(), separator);
}

// A load without a temperature prints the unit alone; humidity() does the same.
QString LabelContext::temperature() const
{
    return load("Temperatura").toString() + QStringLiteral(" ºC");
}

QString LabelContext::humidity() const
{
    return load("Humedad").toString() + QStringLiteral(" %");
}

bool LabelContext::stockListed() const
{
    const QVariant c = patient("IConInven");
    return m_s.iDatMedOb == 1 && (c.isNull() || c.toInt() == 1);
}

bool LabelContext::lotListed(const MemTable& lots, int row) const
{
    // Tested ahead of stockListed(), which is false both for this preference and for the patient's
    // stock setting: without this line a known lot would print even with the preference off.
    if (m_s.iDatMedOb != 1)
        return false;
    if (stockListed())
        return true;
    const QString lote = lots.value(row, QStringLiteral("lote")).toString().trimmed();
    return !lote.isEmpty() && lote != QLatin1String("*****");
}

// Both ends count: a load from day 1 to day 7 accepts an end on day 1 or day 7 and refuses day 8.
// The text is read as day/month/year first and as an ISO date second; text that is neither gives
// false.
bool LabelContext::endsWithinLoad(const QString& ttrataFin) const
{
    if (ttrataFin.isEmpty() || m_s.iPrintTtrata_fin != 1)
        return false;
    QDate fin = QDate::fromString(ttrataFin.trimmed(), QStringLiteral("dd/MM/yyyy"));
    if (!fin.isValid())
        fin = QDate::fromString(ttrataFin.trimmed(), Qt::ISODate);
    return fin.isValid() && startDay() <= fin && fin <= endDay();
}

QString LabelContext::endMark() const
{
    return m_s.Idioma == QLatin1String("0") ? QStringLiteral("FIN ") : QStringLiteral("(*)");
}

} // namespace qorv::labels
