// Storing label designs in the database and in .eti files.
#include "labels/LabelDesign.h"

#include "base/Cp1252.h"
#include "base/Language.h"
#include "base/db/Database.h"
#include "labels/LabelDispatch.h"
#include "settings/ColourText.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace qorv::labels {

namespace {

// The number of fields etiLine joins and readEtiBytes demands; a change to the list in etiLine
// must change this and the indexes used in reading.
constexpr int kEtiFields = 15;

// The one place that maps an element to its columns. Both the insert and designStamp use it, so a
// column added here is stored and also counts as a change of the design.
QVariantMap designRowValues(int id, const DesignElement& e)
{
    return {
        {QStringLiteral("ID_ETiqueta"), id},
        {QStringLiteral("Comp_name"), e.name},
        {QStringLiteral("ClasName"), e.className},
        {QStringLiteral("Parent"), e.parent},
        {QStringLiteral("Left"), e.left},
        {QStringLiteral("Top"), e.top},
        {QStringLiteral("Width"), std::abs(e.width)},
        {QStringLiteral("Height"), std::abs(e.height)},
        {QStringLiteral("LIT"), e.lit},
        {QStringLiteral("DB_Field"), e.dbField},
        {QStringLiteral("Font"), e.font ? QVariant(*e.font) : QVariant()},
        {QStringLiteral("FontName"), e.fontName},
        {QStringLiteral("FontColor"), e.fontColor},
        {QStringLiteral("Alignment"), e.alignment},
        {QStringLiteral("Bold"), e.bold},
        {QStringLiteral("Otros"), e.otros},
    };
}

// Replaces all detail rows of the design instead of updating them one by one. It opens no
// transaction of its own: the caller must hold one, or a failure halfway would leave the design
// with part of its rows.
void storeDesignElements(QSqlDatabase db, int id, const std::vector<DesignElement>& elements, const StorageStep& step)
{
    runQuery(db, QStringLiteral("DELETE FROM Etiquetas_detalle WHERE ID_ETiqueta = :i"), {{QStringLiteral("i"), id}});
    for (const DesignElement& e : elements) {
        // The same test as in designStamp and the export, so an element that does not qualify is
        // neither stored, hashed nor exported.
        if (!e.qualifies())
            continue;
        insertRow(db, DatabaseKind::Main, QStringLiteral("Etiquetas_detalle"), designRowValues(id, e));
        if (step)
            step();
    }
}

// The id is left out: it is the key in the update's condition, and on an insert it comes back from
// insertRow.
QVariantMap designHeadValues(const LabelDesign& d)
{
    return {{QStringLiteral("Cod_etiqueta"), d.code},
            {QStringLiteral("Desc_etiqueta"), d.description},
            {QStringLiteral("Orientacion"), d.orientation}};
}

// A value in a fingerprint: its column, then Null or its stored text.
QString valueText(const QString& column, const QVariant& v)
{
    // Null is written bare and text in quotes, so the two differ even for odd contents: a Null LIT
    // gives lit=\N, while a LIT holding those two characters gives lit="\N".
    const QVariant stored = dbValue(v);
    return column.toLower() + u'=' + (stored.isNull() ? QStringLiteral("\\N") : u'"' + stored.toString() + u'"');
}

// The rows of a design in no particular order: sorted before hashing.
QByteArray stampOf(const QByteArray& head, QByteArrayList rows)
{
    // The detail rows are selected without an ORDER BY, so the same rows may arrive in another
    // order; sorting makes the hash independent of it.
    std::sort(rows.begin(), rows.end());
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(head);
    for (const QByteArray& r : rows) {
        // The separator keeps row borders in the hash. Without it the rows "ab", "c" and "a", "bc"
        // would give the same fingerprint. Fields inside a row are parted by 0x1e in the same way.
        h.addData(QByteArrayView("\x1d", 1));
        h.addData(r);
    }
    return h.result();
}

// Line and field count from 1, as a person would count them in the file; field 0 stands for the
// line as a whole.
QString etiLineError(int line, int field, const QString& what)
{
    return Lng(QStringLiteral("ERR_ETI_FICHERO_LINEA"),
               QStringLiteral("FICHERO DE ETIQUETA INCORRECTO: LINEA %1, CAMPO %2: %3"))
        .arg(line)
        .arg(field)
        .arg(what);
}

} // namespace

// Deleted has its own text; every other outcome gets the one about a change elsewhere, so call
// this only for refusals.
QString designSaveRefusal(RowEditOutcome outcome)
{
    if (outcome == RowEditOutcome::Deleted)
        return Lng(QStringLiteral("WRN_ETIQUETA_BORRADA_EN_OTRO_PUESTO"),
                   QString::fromUtf8("ESTE DISEÑO DE ETIQUETA SE HA BORRADO EN OTRO PUESTO Y NO SE HA GUARDADO NADA."));
    return Lng(QStringLiteral("WRN_ETIQUETA_CAMBIADA_EN_OTRO_PUESTO"),
               QString::fromUtf8("ESTE DISEÑO DE ETIQUETA SE HA CAMBIADO EN OTRO PUESTO DESDE QUE SE ABRIO Y NO SE HA "
                                 "GUARDADO NADA. SE MUESTRA COMO ESTA AHORA."));
}

// Fingerprint of what the database holds now, or nullopt when the head row is gone. It reads every
// column, so a change to one the designer does not write is noticed as well.
std::optional<QByteArray> storedDesignStamp(QSqlDatabase db, int id)
{
    const QVariantMap key{{QStringLiteral("i"), id}};
    QSqlQuery h = runQuery(db, QStringLiteral("SELECT * FROM Etiquetas WHERE ID_ETiqueta = :i"), key);
    if (!h.next())
        return std::nullopt;
    QByteArrayList rows;
    const auto rowText = [](const QSqlQuery& q) {
        QStringList fields;
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            fields << valueText(r.fieldName(i), q.value(i));
        return fields.join(QChar(0x1e)).toUtf8();
    };
    const QByteArray head = rowText(h);
    h.finish();
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT * FROM Etiquetas_detalle WHERE ID_ETiqueta = :i"), key);
    while (q.next())
        rows << rowText(q);
    return stampOf(head, rows);
}

// Fingerprint of the design in memory. Compare it only with another designStamp: it hashes id 0,
// leaves the id out of the head and takes the columns in map order, so it does not equal
// storedDesignStamp even for a design just saved.
QByteArray designStamp(const LabelDesign& d)
{
    const auto text = [](const QVariantMap& values) {
        QStringList fields;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            fields << valueText(it.key(), it.value());
        return fields.join(QChar(0x1e)).toUtf8();
    };
    QByteArrayList rows;
    for (const DesignElement& e : d.elements)
        if (e.qualifies())
            rows << text(designRowValues(0, e));
    return stampOf(text(designHeadValues(d)), rows);
}

// A negative id adds a design, any other replaces the stored one. Refusals are thrown, not
// returned. The caller's design changes only after the commit, so after a failed save it still
// holds its old id and fingerprints and the save can be tried again.
RowEditOutcome GuardarDisenoEtiqueta(QSqlDatabase db, LabelDesign& d, const StorageStep& step)
{
    Transaction t(db);
    const QVariantMap head = designHeadValues(d);
    int id = d.id;
    // The designer checked the code before; another workstation may have
    // stored it since.
    const auto checkCode = [&db, &d] {
        // Only a code with text has to be unique; designs without a code may be many.
        if (!d.code.isEmpty() && designCodeTaken(db, d.code, d.id))
            throw DatabaseError(designCodeTakenText());
    };
    if (id < 0) {
        checkCode();
        id = int(insertRow(db, DatabaseKind::Main, QStringLiteral("Etiquetas"), head));
        if (step)
            step();
        storeDesignElements(db, id, d.elements, step);
    } else {
        // Checked in the write transaction: another workstation's save
        // lands either before this read, and is seen, or after this commit.
        const std::optional<QByteArray> stored = storedDesignStamp(db, id);
        if (!stored)
            throw RowEditRefused(RowEditOutcome::Deleted, designSaveRefusal(RowEditOutcome::Deleted));
        // This test comes before the one for changes elsewhere, so saving a design nobody touched
        // here reports Unchanged instead of a refusal. An empty shownAsRead means there is nothing
        // to compare with, and the save goes on.
        if (!d.shownAsRead.isEmpty() && designStamp(d) == d.shownAsRead)
            return RowEditOutcome::Unchanged;
        // The design binds its rows together (places, sizes, one frame):
        // a change elsewhere to any of them refuses the whole save.
        if (*stored != d.storedAsRead)
            throw RowEditRefused(RowEditOutcome::ChangedElsewhere, designSaveRefusal(RowEditOutcome::ChangedElsewhere));
        // Checked before the first write of this branch, and only once it is certain that
        // something will be written.
        checkCode();
        storeDesignElements(db, id, d.elements, step);
        updateRows(db, DatabaseKind::Main, QStringLiteral("Etiquetas"), head, QStringLiteral("ID_ETiqueta = :id"),
                   {{QStringLiteral("id"), id}});
        if (step)
            step();
    }
    // Taken inside the transaction, so it describes exactly the rows written here. Read after the
    // commit, it could take in another workstation's save, which the next save from here would
    // then overwrite unnoticed.
    const QByteArray storedNow = storedDesignStamp(db, id).value_or(QByteArray());
    t.commit();
    // Set after the commit: an id given earlier would survive a rollback and point to a row that
    // does not exist.
    d.id = id;
    d.storedAsRead = storedNow;
    d.shownAsRead = designStamp(d);
    return RowEditOutcome::Written;
}

std::optional<LabelDesign> CargarDisenoEtiqueta(QSqlDatabase db, int id, QStringList* skipped)
{
    // The fingerprint before the rows: a save elsewhere between the two
    // reads makes this copy refused at its save, never one that overwrites
    // what it did not show.
    const std::optional<QByteArray> stamp = storedDesignStamp(db, id);
    if (!stamp)
        return std::nullopt;
    QSqlQuery h = runQuery(
        db, QStringLiteral("SELECT Cod_etiqueta, Desc_etiqueta, Orientacion FROM Etiquetas WHERE ID_ETiqueta = :i"),
        {{QStringLiteral("i"), id}});
    // The head is read a second time, and the design may have been deleted since the fingerprint
    // was taken.
    if (!h.next())
        return std::nullopt;
    LabelDesign d;
    d.id = id;
    d.code = h.value(0).toString();
    d.description = h.value(1).toString();
    d.orientation = h.value(2).toInt();
    QSqlQuery q = runQuery(
        db,
        QStringLiteral("SELECT Comp_name, ClasName, Parent, \"Left\", \"Top\", Width, Height, LIT, DB_Field, Font, "
                       "FontName, FontColor, Alignment, Bold, Otros FROM Etiquetas_detalle "
                       "WHERE ID_ETiqueta = :i ORDER BY Comp_name DESC"),
        {{QStringLiteral("i"), id}});
    while (q.next()) {
        DesignElement e;
        e.name = q.value(0).toString();
        const QString cls = q.value(1).toString();
        // A class written in another case still loads, and is stored back
        // as the designer writes it.
        const ElementKind k = e.kind();
        // Only the name is set at this point, so the kind follows from the name alone and the
        // stored class has to agree with it. A row left out here is not part of the design, and
        // the next save that writes removes it from the table.
        if (k == ElementKind::None || cls.compare(classOf(k), Qt::CaseInsensitive) != 0) {
            if (skipped)
                *skipped << e.name + QStringLiteral(" (") + cls + u')';
            continue;
        }
        e.className = classOf(k);
        e.parent = q.value(2).toString();
        e.left = q.value(3).toInt();
        e.top = q.value(4).toInt();
        e.width = std::abs(q.value(5).toInt());
        e.height = std::abs(q.value(6).toInt());
        e.lit = q.value(7).toString();
        e.dbField = q.value(8).isNull() ? QString() : q.value(8).toString();
        // A Null size leaves the optional unset, which is not the same as a size of 0 and is
        // stored back as Null.
        if (!q.value(9).isNull())
            e.font = q.value(9).toInt();
        e.fontName = q.value(10).toString();
        e.fontColor = q.value(11).toString();
        e.alignment = q.value(12).toString();
        e.bold = q.value(13).toBool();
        e.otros = q.value(14).toString();
        d.elements.push_back(std::move(e));
    }
    // Two fingerprints with two uses: storedAsRead tells whether the database has changed since,
    // shownAsRead whether the user has edited anything. The second is taken after class names and
    // sizes are put in order, so that tidying alone does not count as an edit.
    d.storedAsRead = *stamp;
    d.shownAsRead = designStamp(d);
    return d;
}

// Detail rows go before their head, both in one transaction, so a failure between them leaves the
// design whole. No fingerprint is compared here, and an id that does not exist deletes nothing and
// raises no error.
void EliminarDisenoEtiqueta(QSqlDatabase db, int id, const StorageStep& step)
{
    Transaction t(db);
    runQuery(db, QStringLiteral("DELETE FROM Etiquetas_detalle WHERE ID_ETiqueta = :i"), {{QStringLiteral("i"), id}});
    if (step)
        step();
    runQuery(db, QStringLiteral("DELETE FROM Etiquetas WHERE ID_ETiqueta = :i"), {{QStringLiteral("i"), id}});
    t.commit();
}

std::vector<StoredDesign> listDesigns(QSqlDatabase db)
{
    std::vector<StoredDesign> out;
    QSqlQuery q = runQuery(db,
                           QStringLiteral("SELECT ID_ETiqueta, Cod_etiqueta, Desc_etiqueta, Orientacion FROM Etiquetas "
                                          "ORDER BY ID_ETiqueta"));
    while (q.next())
        out.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toInt()});
    return out;
}

// Empty both for a design without a code and for an id that is not stored; callers cannot tell the
// two apart.
QString storedDesignCode(QSqlDatabase db, int id)
{
    QSqlQuery q = runQuery(db, QStringLiteral("SELECT Cod_etiqueta FROM Etiquetas WHERE ID_ETiqueta = :i"),
                           {{QStringLiteral("i"), id}});
    return q.next() ? q.value(0).toString() : QString();
}

bool isPharmacyTemplate(const QString& code, const QString& pEtiquetas)
{
    return !code.isEmpty() && designCode(pEtiquetas) == code;
}

// Counts the patients whose label setting names this design. The LIKE only narrows the rows to
// values that contain the " -- " separator; the match itself is made below on the code taken out
// of each value, so a code that is merely part of another is not counted.
int patientsUsingDesign(QSqlDatabase db, const QString& code)
{
    if (code.isEmpty())
        return 0;
    QSqlQuery q = runQuery(
        db, QStringLiteral("SELECT cbPetiquetas FROM Paciente WHERE cbPetiquetas LIKE '%' || ' -- ' || '%'"));
    int n = 0;
    while (q.next())
        if (designCode(q.value(0).toString()) == code)
            ++n;
    return n;
}

// --- .eti files -------------------------------------------------------------------

QString etiLine(const DesignElement& e)
{
    // The order is the file format, and readEtiBytes picks the fields by position. Nothing is
    // quoted or escaped here, so etiRefusal must have passed the element first. An unset font size
    // becomes an empty field, which reads back as unset.
    const QStringList f = {
        e.name,
        QString::number(e.left),
        QString::number(e.top),
        QString::number(e.width),
        QString::number(e.height),
        e.className,
        e.parent,
        e.lit,
        e.dbField,
        e.font ? QString::number(*e.font) : QString(),
        e.fontName,
        e.fontColor,
        e.alignment,
        e.bold ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
        e.otros,
    };
    return f.join(u';');
}

// Returns why an element cannot be written, or an empty text when it can. Only the text columns
// are looked at, since numbers and TRUE or FALSE cannot contain a separator.
QString etiRefusal(const DesignElement& e)
{
    const std::pair<const char*, const QString*> texts[] = {
        {"Comp_name", &e.name},   {"ClasName", &e.className}, {"Parent", &e.parent},       {"LIT", &e.lit},
        {"DB_Field", &e.dbField}, {"FontName", &e.fontName},  {"FontColor", &e.fontColor}, {"Alignment", &e.alignment},
        {"Otros", &e.otros},
    };
    for (const auto& [column, text] : texts) {
        // With no escaping in the format, one ";" in a text would make 16 fields of the 15, and a
        // line break would cut the element in two; the reader refuses both.
        if (text->contains(u';') || text->contains(u'\n') || text->contains(u'\r'))
            return Lng(QStringLiteral("ERR_ETI_EXPORTAR_SEPARADOR"),
                       QStringLiteral(
                           "EL ELEMENTO %1 NO SE PUEDE EXPORTAR: SU TEXTO (%2) CONTIENE \";\" O UN SALTO DE LINEA"))
                .arg(e.name, QLatin1String(column));
        if (!fitsCp1252(*text))
            return Lng(QStringLiteral("ERR_ETI_EXPORTAR_CARACTER"),
                       QStringLiteral("EL ELEMENTO %1 NO SE PUEDE EXPORTAR: SU TEXTO (%2) CONTIENE UN CARACTER QUE EL "
                                      "FICHERO NO ADMITE"))
                .arg(e.name, QLatin1String(column));
    }
    return {};
}

// All lines are built and checked before the file is opened, so an element that cannot be exported
// leaves an earlier file of that name as it was.
bool ExportarDisenoEtiqueta(const QString& path, const std::vector<DesignElement>& elements, QString* error)
{
    QByteArray bytes;
    for (const DesignElement& e : elements) {
        if (!e.qualifies())
            continue;
        if (const QString why = etiRefusal(e); !why.isEmpty()) {
            if (error)
                *error = why;
            return false;
        }
        bytes += toCp1252(etiLine(e)) + "\r\n";
    }
    QSaveFile f(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // or short write does not leave half a file under the name.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = Lng(QStringLiteral("ERR_ETI_EXPORTAR_FICHERO"),
                         QStringLiteral("NO SE HA PODIDO ESCRIBIR EL FICHERO"))
                + u' ' + path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

// Goes by the contents and not the suffix, so a picture with the wrong extension still counts.
// canRead() does not decode the whole image, so a file damaged further on can pass.
bool isPictureFile(const QString& path)
{
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.isFile())
        return false;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.canRead();
}

// All or nothing: the first bad line clears the elements read so far and ends the reading. Notes
// are for things that do not stop the import, and they are kept even when a later line fails.
EtiRead readEtiBytes(const QByteArray& bytes)
{
    EtiRead r;
    const QString text = fromCp1252(bytes);
    QStringList lines = text.split(u'\n');
    // A file ending in a line break splits into one empty piece too many: "a\r\nb\r\n" gives
    // "a\r", "b\r" and "".
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (int n = 0; n < lines.size(); ++n) {
        const int lineNo = n + 1;
        QString line = lines[n];
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Blank lines are passed over but still counted, so the numbers in errors and notes match
        // the file.
        if (line.isEmpty())
            continue;
        const auto fail = [&r, lineNo](int field, const QString& what) {
            r.ok = false;
            r.elements.clear();
            r.error = etiLineError(lineNo, field, what);
            return r;
        };
        // U+FFFD is Unicode's mark for a character that could not be decoded. The error names
        // field 0, because the line has not been split yet.
        if (line.contains(QChar(0xFFFD)) || line.contains(QChar(0)))
            return fail(0, QStringLiteral("not a Windows-1252 text"));
        // Empty fields are kept by split, so the count is exact. For a wrong count the error names
        // the first missing field or the first one too many: 12 fields report field 13, 17 fields
        // report field 16.
        const QStringList f = line.split(u';');
        // A ";" inside a text shifts every field after it: refused, never
        // read into the wrong columns.
        if (f.size() != kEtiFields)
            return fail(f.size() > kEtiFields ? kEtiFields + 1 : int(f.size()) + 1,
                        QStringLiteral("%1 fields, %2 expected").arg(f.size()).arg(kEtiFields));
        DesignElement e;
        e.name = f[0];
        const ElementKind k = e.kind();
        if (k == ElementKind::None)
            return fail(1, QStringLiteral("\"%1\" is no element name (LI, DB, LS, LO or DI)").arg(e.name));
        const QString cls = f[5];
        // Other classes are left out with a note and the import goes on. One of these two classes
        // under a name of the other kind is an error, because name and class then contradict each
        // other.
        if (cls.compare(QLatin1String("TLabel"), Qt::CaseInsensitive) != 0
            && cls.compare(QLatin1String("TShape"), Qt::CaseInsensitive) != 0) {
            r.notes << QStringLiteral("line %1: %2 of class %3 left out").arg(lineNo).arg(e.name, cls);
            continue;
        }
        if (cls.compare(classOf(k), Qt::CaseInsensitive) != 0)
            return fail(6, QStringLiteral("%1 must be of class %2, not %3").arg(e.name, classOf(k), cls));
        e.className = classOf(k);
        // Same order as fields 2 to 5 of the line. For i = 2 the text is f[3], it goes into the
        // width, and an error names field 4.
        int* ints[] = {&e.left, &e.top, &e.width, &e.height};
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            *ints[i] = f[1 + i].trimmed().toInt(&ok);
            if (!ok)
                return fail(2 + i, QStringLiteral("\"%1\" is not a whole number").arg(f[1 + i]));
        }
        e.parent = f[6];
        e.lit = f[7];
        e.dbField = f[8];
        // choice() also gives -1 for text that is no number, so a field that really says -1 is
        // told apart by its text.
        if (!e.dbField.trimmed().isEmpty() && e.choice() == -1 && e.dbField.trimmed() != QLatin1String("-1"))
            return fail(9, QStringLiteral("\"%1\" is not a whole number").arg(e.dbField));
        // An empty size is allowed and leaves the font unset; a size that is given must be a
        // number within the designer's limits.
        if (!f[9].trimmed().isEmpty()) {
            bool ok = false;
            e.font = f[9].trimmed().toInt(&ok);
            if (!ok)
                return fail(10, QStringLiteral("\"%1\" is not a whole number").arg(f[9]));
            if (!designSizeValid(*e.font))
                return fail(10,
                            QStringLiteral("font size %1 is not between %2 and %3")
                                .arg(*e.font)
                                .arg(kDesignSizeMin)
                                .arg(kDesignSizeMax));
        }
        e.fontName = f[10];
        e.fontColor = f[11];
        bool colourOk = false;
        // Called only for its verdict: the colour itself is dropped and the element keeps the text
        // as written in the file.
        ColorDeTexto(e.fontColor, QColor(), &colourOk);
        if (!colourOk)
            return fail(12, QStringLiteral("\"%1\" is not a colour").arg(e.fontColor));
        e.alignment = f[12];
        if (!e.alignment.trimmed().isEmpty()) {
            bool ok = false;
            // Only checked here; the alignment stays a text, as it is in the database column.
            e.alignment.trimmed().toInt(&ok);
            if (!ok)
                return fail(13, QStringLiteral("\"%1\" is not a whole number").arg(e.alignment));
        }
        // Only the exact capitals that etiLine writes mean bold; anything else reads as not bold,
        // without an error.
        e.bold = f[13] == QLatin1String("TRUE");
        e.otros = f[14];
        // The path is looked up on this computer, where the picture may be absent although the
        // design is in order, so this is a note and not an error.
        if (k == ElementKind::Picture && e.choice() == 3 && !isPictureFile(e.otros))
            r.notes << QStringLiteral("line %1: %2: the picture \"%3\" is not a picture file here")
                           .arg(lineNo)
                           .arg(e.name, e.otros);
        r.elements.push_back(std::move(e));
    }
    r.ok = true;
    return r;
}

EtiRead readEtiFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        EtiRead r;
        r.error = Lng(QStringLiteral("ERR_ETI_IMPORTAR_FICHERO"), QStringLiteral("NO SE HA PODIDO LEER EL FICHERO"))
            + u' ' + path + QStringLiteral(": ") + f.errorString();
        return r;
    }
    return readEtiBytes(f.readAll());
}

// Reads the whole file before touching the database, then saves it as a design in one transaction.
// Returns the id of the design, or -1 with the reason in error when the file or the save fails.
int ImportarDisenoEtiqueta(QSqlDatabase db, const QString& path, const QString& code, const QString& description,
                           int orientation, QString* error, QStringList* notes, const StorageStep& step)
{
    const EtiRead read = readEtiFile(path);
    // Handed over before the result is tested, so the caller gets the notes of a refused file too.
    if (notes)
        *notes = read.notes;
    if (!read.ok) {
        if (error)
            *error = read.error;
        return -1;
    }
    LabelDesign d;
    d.code = code;
    d.description = description;
    d.orientation = orientation;
    d.elements = read.elements;
    try {
        GuardarDisenoEtiqueta(db, d, step);
    } catch (const DatabaseError& e) {
        // A code that is already taken also ends up here, thrown by the save before it writes
        // anything.
        if (error)
            *error = e.text();
        return -1;
    }
    return d.id;
}

} // namespace qorv::labels
