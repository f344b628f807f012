/*
 * Reads, checks and stores the category rows of TabMaestras, and finds the logo and consent files
 * they name. An edit starts from the record loadCategory gives; saveCategory later takes that same
 * record as `read`, so that the save can be compared with what was first shown. An import runs
 * from readCategoryFileLines through importCategoryLines, which parses each line with
 * categoryOfLine and writes within one transaction. Imported time bands pass through
 * checkBandInput, so stored band text keeps one format. File lookups go through categoryFile,
 * which tests the name before fetching and looks only in the categoryFilesFolder directory.
 */
#include "care/Categories.h"

#include "base/Cp1252.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/db/Database.h"
#include "base/db/RowEdit.h"
#include "settings/UpdateCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>
#include <QTime>

#include <algorithm>

namespace qorv {

namespace {

// The one mapping from record to columns, shared by insert, update and the editor comparison in
// shownCategory. A new column has to be added here, in categoryOfRow and in the SELECT of
// loadCategory, or it would be lost on one of the ways.
QVariantMap categoryValues(const CategoryRecord& r)
{
    return {{QStringLiteral("CodTab"), r.codtab},
            {QStringLiteral("Codigo"), r.codigo},
            {QStringLiteral("Descripcion"), r.descripcion},
            {QStringLiteral("iTipoCategoria"), r.tipo},
            {QStringLiteral("Direccion"), r.direccion},
            {QStringLiteral("Telefono"), r.telefono},
            {QStringLiteral("email"), r.email},
            {QStringLiteral("medico"), r.medico},
            {QStringLiteral("Franjas"), r.franjas},
            {QStringLiteral("NIF"), r.nif},
            {QStringLiteral("ITrataEsp"), r.trataEsp},
            {QStringLiteral("IGrufac"), r.gruFac},
            {QStringLiteral("PconsenPaci"), r.consenPaci},
            {QStringLiteral("PconsenResp"), r.consenResp},
            {QStringLiteral("LogoName"), r.logoName},
            {QStringLiteral("Nombre"), r.nombre}};
}

bool categoryExists(QSqlDatabase db, int codtab, int codigo)
{
    // Selecting the constant 1 means a found row can't yield Null, whatever its columns hold, so
    // Null can only mean no row.
    return !readValue(db, QStringLiteral("SELECT 1 FROM TabMaestras WHERE CodTab = :t AND Codigo = :c"),
                      {{QStringLiteral("t"), codtab}, {QStringLiteral("c"), codigo}})
                .isNull();
}

// `append` must already be decided by the caller: nothing here looks whether the key exists. The
// update rewrites all the columns of categoryValues, so a field left empty in the record empties
// the stored one.
void writeCategory(QSqlDatabase db, const CategoryRecord& r, bool append)
{
    if (append)
        insertRow(db, DatabaseKind::Main, QStringLiteral("TabMaestras"), categoryValues(r));
    else
        updateRows(db, DatabaseKind::Main, QStringLiteral("TabMaestras"), categoryValues(r),
                   QStringLiteral("CodTab = :whereTab AND Codigo = :whereCodigo"),
                   {{QStringLiteral("whereTab"), r.codtab}, {QStringLiteral("whereCodigo"), r.codigo}});
}

// Tells three cases apart: nullopt for nothing typed, an invalid QTime for text that is no time,
// and a valid one. checkBandInput needs the first two kept separate. A lone ":" counts as nothing
// typed.
std::optional<QTime> bandTime(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String(":"))
        return std::nullopt;
    return QTime::fromString(t, QStringLiteral("h:mm"));
}

// The file a category row names in `column`, fetched, when it is there
// afterwards; nothing is fetched for a name that is not bare, that names a
// file of the program, or that `acceptName` (the kind the column holds)
// refuses.
QString categoryFile(QSqlDatabase db, int codigo, const char* column, const CategoryFileFetch& fetch,
                     bool (*acceptName)(const QString&))
{
    QString name;
    // A column name can't be a bound parameter, so it is put into the SQL text; it must stay a
    // literal from the code, as both callers in this file pass it, and never come from data.
    QSqlQuery q = runQuery(
        db, QStringLiteral("SELECT %1 FROM TabMaestras WHERE CodTab = 0 AND Codigo = :c").arg(QLatin1String(column)),
        {{QStringLiteral("c"), codigo}});
    while (q.next())
        name = q.value(0).toString().trimmed();
    if (name.isEmpty() || !isBareFileName(name) || isProgramFileName(name) || !acceptName(name)) {
        // An empty name is the normal case of a category without that file and is not logged; only
        // a name that was refused is.
        if (!name.isEmpty())
            LogWrite(QStringLiteral(": CATEGORIA: %1 %2 refused: \"%3\"").arg(codigo).arg(QLatin1String(column), name));
        return QString();
    }
    // The result of the fetch is not looked at. What counts is whether the file is there
    // afterwards, so a copy from an earlier fetch still serves when this one fails, and without a
    // `fetch` only the local folder is used.
    if (fetch)
        fetch(name);
    const QString path = QDir(categoryFilesFolder()).filePath(name);
    return QFileInfo(path).isFile() ? path : QString();
}

bool isPictureName(const QString& name)
{
    // The comparison is on the lower-cased last suffix, so "LOGO.PNG" passes and a name without a
    // suffix does not.
    static const QStringList pictures{QStringLiteral("bmp"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                      QStringLiteral("png"), QStringLiteral("gif")};
    return pictures.contains(QFileInfo(name).suffix().toLower());
}

// Why a stored band text is not one the editor would write, or nothing.
// Each record ends in "|" and is start, end, hour text and band 1-4 joined
// by "-": either the two times (valid "hh:mm") or the hour text alone.
std::optional<QString> bandTextProblem(const QString& franjas)
{
    if (franjas.trimmed().isEmpty())
        return std::nullopt; // the default bands
    if (!franjas.endsWith(u'|'))
        return QStringLiteral("the time bands do not end with '|'");
    // The closing '|' is cut off before splitting; otherwise the split would give an extra empty
    // record at the end, which would be refused.
    const QStringList records = franjas.left(franjas.size() - 1).split(u'|');
    for (int i = 0; i < records.size(); ++i) {
        const QStringList f = records[i].split(u'-');
        const auto refuse = [&](const QString& why) {
            return QStringLiteral("time band %1 ('%2'): %3").arg(i + 1).arg(records[i], why);
        };
        // "05:00-10:59--1" splits into "05:00", "10:59", "" and "1": the double hyphen is the
        // empty hour text. An hour text that itself holds a hyphen gives five parts and is refused
        // here.
        if (f.size() != 4)
            return refuse(QStringLiteral("not start-end-text-band"));
        bool ok = false;
        const int band = f[3].trimmed().toInt(&ok);
        if (!ok || band < 1 || band > 4)
            return refuse(QStringLiteral("the band is not 1 to 4"));
        // The parts are stored as start, end, text but BandInput takes the text first, hence the
        // changed order.
        const BandCheck check = checkBandInput({f[2], f[0], f[1]});
        if (!check.accepted)
            return refuse(QStringLiteral("not a valid time"));
        // checkBandInput accepts as soon as there is an hour text and ignores the times, so a
        // record with both, such as "08:00-09:00-CENA-3", has to be caught separately.
        if (!f[2].trimmed().isEmpty() && !(f[0].trimmed().isEmpty() && f[1].trimmed().isEmpty()))
            return refuse(QStringLiteral("an hour text and times"));
    }
    return std::nullopt;
}

} // namespace

// Five records for four bands: band 4 runs over midnight and is cut into 21:00-23:59 and
// 00:00-04:59, so that no record has an end earlier than its start. The text must keep the format
// bandTextProblem checks.
QString defaultCategoryBands()
{
    return QStringLiteral("05:00-10:59--1|11:00-14:59--2|15:00-20:59--3|21:00-23:59--4|00:00-04:59--4|");
}

namespace {

// The reverse of categoryValues, used for a loaded row and for the stored row compared during a
// save. Null columns become empty text or 0.
CategoryRecord categoryOfRow(const QVariantMap& row)
{
    const auto text = [&row](const char* column) { return rowValue(row, QLatin1String(column)).toString(); };
    const auto number = [&row](const char* column) { return rowValue(row, QLatin1String(column)).toInt(); };
    CategoryRecord r;
    r.codtab = number("CodTab");
    r.codigo = number("Codigo");
    r.descripcion = text("Descripcion");
    r.tipo = number("iTipoCategoria");
    r.direccion = text("Direccion");
    r.telefono = text("Telefono");
    r.email = text("email");
    r.medico = text("medico");
    r.franjas = text("Franjas");
    r.nif = text("NIF");
    r.trataEsp = number("ITrataEsp");
    r.gruFac = number("IGrufac");
    r.consenPaci = text("PconsenPaci");
    r.consenResp = text("PconsenResp");
    r.logoName = text("LogoName");
    r.nombre = text("Nombre");
    return r;
}

// The columns as the editor shows them: a type outside its list as the
// first, a yes/no other than 1 as no, no bands as the default ones.
QVariantMap shownCategory(CategoryRecord r)
{
    // The nearest end of the range is taken: -1 becomes 0 and 7 becomes 2.
    r.tipo = std::clamp(r.tipo, 0, 2);
    r.trataEsp = r.trataEsp == 1 ? 1 : 0;
    r.gruFac = r.gruFac == 1 ? 1 : 0;
    // A row stored without bands and an editor showing the default ones thus give the same map,
    // and opening such a category is not mistaken for a change.
    if (r.franjas.isEmpty())
        r.franjas = defaultCategoryBands();
    QVariantMap v = categoryValues(r);
    // The key columns identify the row in the WHERE clause of saveCategory and are not among the
    // values edited.
    v.remove(QStringLiteral("CodTab"));
    v.remove(QStringLiteral("Codigo"));
    return v;
}

} // namespace

// Returns nullopt when the row does not exist. The values come back as stored, without the
// adjustments of shownCategory; saveCategory makes those itself on the record it gets as `read`.
std::optional<CategoryRecord> loadCategory(QSqlDatabase db, int codtab, int codigo)
{
    QSqlQuery q = runQuery(
        db,
        QStringLiteral("SELECT CodTab, Codigo, Descripcion, iTipoCategoria, Direccion, Telefono, email,"
                       " medico, Franjas, NIF, ITrataEsp, IGrufac, PconsenPaci, PconsenResp, LogoName,"
                       " Nombre FROM TabMaestras WHERE CodTab = :t AND Codigo = :c"),
        {{QStringLiteral("t"), codtab}, {QStringLiteral("c"), codigo}});
    if (!q.next())
        return std::nullopt;
    QVariantMap row;
    const QSqlRecord record = q.record();
    for (int i = 0; i < record.count(); ++i)
        row.insert(record.fieldName(i), q.value(i));
    return categoryOfRow(row);
}

// Stops at the first problem, so the order of the tests is the order in which the user meets them.
// Each problem carries a message and the name of the field it concerns.
std::optional<CategoryProblem> validateCategory(QSqlDatabase db, const CategoryRecord& r, bool isNew)
{
    if (r.descripcion.trimmed().isEmpty())
        return CategoryProblem{
            Lng(QStringLiteral("ERR_DESCRIPCION_OBLIGATORIO"), QStringLiteral("Descripcion es un campo obligatorio.")),
            QStringLiteral("descripcion")};
    // Only a new category is tested for a taken code; an existing one would find its own row.
    if (isNew && categoryExists(db, r.codtab, r.codigo))
        return CategoryProblem{
            Lng(QStringLiteral("ERR_CODIGO_YA_INTRODUCIDO"), QStringLiteral("Codigo ya introducido anteriormente")),
            QStringLiteral("codigo")};
    // Address, telephone and e-mail are required for type 1 alone; the other types may leave them
    // empty.
    if (r.tipo == 1) {
        if (r.direccion.trimmed().isEmpty())
            return CategoryProblem{Lng(QStringLiteral("ERR_CAT_DIRECCION"), QStringLiteral("INTRODUCIR UNA DIRECCION")),
                                   QStringLiteral("direccion")};
        if (r.telefono.trimmed().isEmpty())
            return CategoryProblem{Lng(QStringLiteral("ERR_CAT_TELEFONO"), QStringLiteral("INTRODUCIR UN TELEFONO")),
                                   QStringLiteral("telefono")};
        if (r.email.trimmed().isEmpty())
            return CategoryProblem{
                Lng(QStringLiteral("ERR_CAT_EMAIL"), QStringLiteral("INTRODUCIR UNA DIRECCION DE CORREO ELECTRONICO")),
                QStringLiteral("email")};
    }
    return std::nullopt;
}

// A new category is inserted as given, so validateCategory has to be asked about a taken code
// beforehand. An existing one goes through saveRowEdit, which can refuse it when the row was
// changed or deleted at another workstation.
CategorySaveOutcome saveCategory(QSqlDatabase db, const CategoryRecord& r, bool isNew,
                                 const std::optional<CategoryRecord>& read)
{
    if (isNew) {
        writeCategory(db, r, true);
        return CategorySaveOutcome::Saved;
    }
    RowEdit edit;
    edit.table = QStringLiteral("TabMaestras");
    edit.where = QStringLiteral("CodTab = :whereTab AND Codigo = :whereCodigo");
    edit.keys = {{QStringLiteral("whereTab"), r.codtab}, {QStringLiteral("whereCodigo"), r.codigo}};
    if (read)
        edit.read = shownCategory(*read);
    edit.edited = shownCategory(r);
    // The stored row gets the same adjustments as `read` and `edited`. Without this a stored
    // yes/no of 5, shown as 0, would differ from what the editor had.
    edit.shown = [](const QVariantMap& stored) { return shownCategory(categoryOfRow(stored)); };
    switch (saveRowEdit(db, edit).outcome) {
    case RowEditOutcome::ChangedElsewhere:
        return CategorySaveOutcome::ChangedElsewhere;
    case RowEditOutcome::Deleted:
        return CategorySaveOutcome::Deleted;
    // Other outcomes, Unchanged among them, are reported as Saved.
    default:
        return CategorySaveOutcome::Saved;
    }
}

// Gives the message for the two refusals and an empty text for Saved, so a caller can test the
// text alone.
QString categorySaveRefusal(CategorySaveOutcome outcome)
{
    if (outcome == CategorySaveOutcome::Deleted)
        return Lng(QStringLiteral("WRN_CATEGORIA_BORRADA_EN_OTRO_PUESTO"),
                   QStringLiteral("ESTA CATEGORIA SE HA BORRADO EN OTRO PUESTO Y NO SE HA GUARDADO NADA."));
    if (outcome == CategorySaveOutcome::ChangedElsewhere)
        return Lng(QStringLiteral("WRN_CATEGORIA_CAMBIADA_EN_OTRO_PUESTO"),
                   QStringLiteral("ESTA CATEGORIA SE HA CAMBIADO EN OTRO PUESTO DESDE QUE SE ABRIO Y NO SE HA GUARDADO "
                                  "NADA. SE MUESTRA COMO ESTA AHORA: REPITA EL CAMBIO SI HACE FALTA."));
    return QString();
}

BandCheck checkBandInput(const BandInput& input)
{
    BandCheck out;
    const QString literal = input.literal.trimmed();
    const std::optional<QTime> ini = bandTime(input.ini);
    const std::optional<QTime> fin = bandTime(input.fin);
    // An hour text wins over the times: it is stored in capitals and both times are left empty,
    // even if they were typed.
    if (!literal.isEmpty()) {
        out.accepted = true;
        out.value = {literal.toUpper(), QString(), QString()};
        return out;
    }
    if (!ini && !fin)
        return out; // nothing entered: refused without a word
    const QString invalid = Lng(QStringLiteral("ERR_FECHA_INVALIDA"), QStringLiteral("INTRODUCIR FECHA VALIDA"));
    // One time without the other is refused too: "8:00" with an empty end gives the message with
    // the focus on "fin". The start is tested first, so it gets the focus when both are wrong.
    for (const auto& [time, name] : {std::pair{ini, "ini"}, std::pair{fin, "fin"}}) {
        if (!time || !time->isValid()) {
            out.message = invalid;
            out.focus = QLatin1String(name);
            return out;
        }
    }
    out.accepted = true;
    // Times are written with two-digit hours whatever was typed, so "8:05" is stored as "08:05".
    out.value = {QString(), ini->toString(QStringLiteral("hh:mm")), fin->toString(QStringLiteral("hh:mm"))};
    return out;
}

// A file that can't be opened gives an empty list, the same as an empty file; the caller can't
// tell them apart from the result.
QStringList readCategoryFileLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    QString text;
    // The encoding is recognised by a byte order mark at the start. A file without one is read as
    // Windows-1252, even if it holds UTF-8.
    if (const std::optional<QStringConverter::Encoding> e = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decode(*e);
        text = decode(bytes);
        // A mark left in the text would stick to the first field of the first line, which then
        // would not parse as a number.
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    } else {
        text = fromCp1252(bytes);
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    // Only blank lines at the end are dropped. Those in between stay, so that list positions still
    // match the lines of the file in the import's error messages.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

// Turns one line of 16 fields separated by ";" into a record, or returns nullopt with the reason
// in `error`, which may be null. There is no quoting, so a field can't contain ";".
std::optional<CategoryRecord> categoryOfLine(const QString& line, QString* error)
{
    QStringList f = line.split(u';');
    // Short lines are filled up so that the indexes below exist; fields after the sixteenth are
    // ignored. Filling does not excuse the numbers: "0;12;HOSPITAL" fails with field 4 empty.
    while (f.size() < 16)
        f << QString();
    const auto number = [&](int index, int* out) {
        bool ok = false;
        *out = f[index].trimmed().toInt(&ok);
        if (!ok && error)
            *error = QStringLiteral("field %1 ('%2') is not a whole number").arg(index + 1).arg(f[index]);
        return ok;
    };
    CategoryRecord r;
    // The `||` chain stops at the first bad number, so `error` keeps the message of the leftmost
    // one. Messages count fields from 1, the indexes from 0.
    if (!number(0, &r.codtab) || !number(1, &r.codigo) || !number(3, &r.tipo) || !number(10, &r.trataEsp)
        || !number(11, &r.gruFac))
        return std::nullopt;
    if (r.codtab != 0) {
        // Other table codes hide a category's patients from the patient list.
        if (error)
            *error = QStringLiteral("table code %1 is not a category").arg(r.codtab);
        return std::nullopt;
    }
    r.descripcion = f[2];
    // A record takes one line, so line breaks inside the address are written as "$" in the file
    // and restored here.
    r.direccion = QString(f[4]).replace(u'$', u'\n');
    r.telefono = f[5];
    r.email = f[6];
    r.medico = f[7];
    r.franjas = f[8];
    // The bands decide which take a care home's order times fall in: they
    // are checked as the editor checks what it is given.
    if (const std::optional<QString> why = bandTextProblem(r.franjas)) {
        if (error)
            *error = QStringLiteral("field 9: ") + *why;
        return std::nullopt;
    }
    r.nif = f[9];
    r.consenPaci = f[12];
    r.consenResp = f[13];
    r.logoName = f[14];
    r.nombre = f[15];
    return r;
}

// All or nothing: one bad line or a database error ends the import before the commit, and nullopt
// is returned instead of a count. An empty list gives 0, which is not an error.
std::optional<int> importCategoryLines(QSqlDatabase db, const QStringList& lines, QString* error)
{
    // Declared outside the `try` so that the handler can still name the line being worked on.
    int line = 0;
    try {
        Transaction tx(db);
        int written = 0;
        for (line = 1; line <= lines.size(); ++line) {
            if (lines[line - 1].trimmed().isEmpty())
                continue;
            QString why;
            const std::optional<CategoryRecord> r = categoryOfLine(lines[line - 1], &why);
            if (!r) {
                if (error)
                    *error = QStringLiteral("%1, line %2: %3").arg(QLatin1String(kCategoryFileName)).arg(line).arg(why);
                return std::nullopt;
            }
            // Existence is asked line by line inside the transaction, so a code listed twice is
            // inserted by the first line and updated by the second. The later line wins, and both
            // are counted.
            writeCategory(db, *r, !categoryExists(db, r->codtab, r->codigo));
            ++written;
        }
        tx.commit();
        return written;
    } catch (const std::exception& e) {
        if (error)
            *error = QStringLiteral("%1, line %2: %3")
                         .arg(QLatin1String(kCategoryFileName))
                         .arg(line)
                         .arg(QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

QString categoryFilesFolder()
{
    const QString folder = QDir(programFolder()).filePath(QStringLiteral("CATEGORIAS"));
    // Created on each call if missing, so the returned path can be used for a download straight
    // away.
    QDir().mkpath(folder);
    return folder;
}

// Nothing is contacted until the returned function is called. It gives false when no server could
// be chosen, and otherwise downloads into the folder where categoryFile then looks.
CategoryFileFetch updateServerFetch()
{
    return [](const QString& name) {
        // The first fetch of a session chooses the server (logged, not asked).
        if (chosenUpdateServer().isEmpty() && !ConfigurarServidorActualizacion(logOnlyUpdatePrompter()))
            return false;
        return DescargarFicheroActualizacion(name, categoryFilesFolder());
    };
}

// The name is joined to the category folder, so separators, "." and ".." would lead to another
// place, and a colon covers drive forms such as "C:logo.png".
bool isBareFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && name != QLatin1String(".")
        && name != QLatin1String("..") && !name.contains(u':');
}

bool isProgramFileName(const QString& name)
{
    // The databases, the settings, the executables, the updater and what it
    // leaves for the program, the logs and the language file.
    static const QStringList program{
        QStringLiteral("data.dat"),   QStringLiteral("datah.dat"),  QStringLiteral("datacie10.dat"),
        QStringLiteral("qorv.ini"),   QStringLiteral("qorv"),       QStringLiteral("qorv.exe"),
        QStringLiteral("update"),     QStringLiteral("update.exe"), QStringLiteral("update.upd"),
        QStringLiteral("update.ini"), QStringLiteral("qorv.log"),   QStringLiteral("qorv.mlog"),
        QStringLiteral("qorv.lng")};
    // Trimmed and lower-cased first, so "Update.EXE" matches the list. The endings then cover
    // whole kinds: "copia.ini" is refused though it is not listed.
    const QString n = name.trimmed().toLower();
    return program.contains(n) || n.endsWith(QLatin1String(".dat")) || n.endsWith(QLatin1String(".ini"))
        || n.endsWith(QLatin1String(".udl")) || n.endsWith(QLatin1String(".log"));
}

QString CategoriaLogo(QSqlDatabase db, int codigo, const CategoryFileFetch& fetch)
{
    const QString path = categoryFile(db, codigo, "LogoName", fetch, &isPictureName);
    if (path.isEmpty())
        return QString();
    // A picture by what it holds, not by its name.
    QImageReader reader(path);
    // The suffix is ignored when reading: a JPEG named "logo.png" is accepted, while a text file
    // with that name is not and gives an empty path.
    reader.setDecideFormatFromContent(true);
    return reader.canRead() ? path : QString();
}

bool isOfficeDocumentName(const QString& path)
{
    static const QStringList documents{QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("dot"),
                                       QStringLiteral("dotx"), QStringLiteral("odt"),  QStringLiteral("ott"),
                                       QStringLiteral("rtf"),  QStringLiteral("pdf")};
    // Only the last suffix counts: "hoja.pdf.exe" is not a document.
    return documents.contains(QFileInfo(path).suffix().toLower());
}

QString CategoriaConsentimiento(QSqlDatabase db, int kind, int codigo, const CategoryFileFetch& fetch)
{
    // Kind 2 takes the PconsenResp column; any other kind takes PconsenPaci.
    return categoryFile(db, codigo, kind == 2 ? "PconsenResp" : "PconsenPaci", fetch, &isOfficeDocumentName);
}

bool HayDispositivoFirma()
{
    return true;
}

} // namespace qorv
