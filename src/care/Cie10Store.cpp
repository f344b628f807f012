/*
 * Searches the ICD-10 table CIE10_FINALES and replaces its contents from a text file. A code
 * fragment is matched by the database with LIKE, while a description fragment is matched in memory
 * against folded copies of the descriptions, so accents and case drop out on both sides. Those
 * copies sit in one shared list, reloaded when the connection name or the row count changes and
 * emptied by the import after its commit. The import decodes the bytes, splits them into records
 * and checks them all, and touches the table only when none was refused.
 */
#include "care/Cie10Store.h"

#include "base/Cp1252.h"
#include "base/db/Database.h"

#include <QSet>
#include <QSqlQuery>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace qorv {

// Puts a backslash before each special character: "a_1" becomes "%a\_1%". Without it the
// underscore would match any character.
QString PatronContiene(const QString& fragmento)
{
    QString p;
    p.reserve(fragmento.size() + 2);
    p += u'%';
    for (QChar c : fragmento) {
        if (c == u'%' || c == u'_' || c == u'\\')
            p += u'\\';
        p += c;
    }
    p += u'%';
    return p;
}

namespace {

// A text as the search compares it: letters without their accents, case
// folded ("Ñ" and "N" alike, as a pharmacist types on any keyboard). When
// `origen` is given it gets, for each character of the result, the index
// of the character of `texto` it comes from.
QString plegar(const QString& texto, std::vector<qsizetype>* origen = nullptr)
{
    QString out;
    out.reserve(texto.size());
    for (qsizetype i = 0; i < texto.size(); ++i) {
        // Decomposed one character at a time, so that i is known for whatever comes out: "ñ"
        // splits into "n" and a combining tilde, and the tilde is dropped below.
        for (QChar c : QString(texto[i]).normalized(QString::NormalizationForm_D)) {
            if (c.category() == QChar::Mark_NonSpacing)
                continue;
            for (QChar f : QString(c).toCaseFolded()) {
                out += f;
                if (origen)
                    origen->push_back(i);
            }
        }
    }
    return out;
}

// The folded descriptions, kept while the list stays as it is: a search is
// run on every key the pharmacist types.
struct ListaPlegada {
    QString conexion;
    // -1 equals no row count, so a new or emptied list is loaded at the next search.
    int filas = -1;
    std::vector<std::pair<Cie10Fila, QString>> entradas;
};

ListaPlegada& listaPlegada()
{
    static ListaPlegada lista;
    return lista;
}

// Returns the shared list itself, so the reference is good until the next reload or import. The
// count is queried at every call, which is far less work than folding all descriptions again; a
// change that leaves the count the same goes unnoticed here.
const ListaPlegada& descripcionesPlegadas(QSqlDatabase db)
{
    ListaPlegada& l = listaPlegada();
    const int filas = ContarCie10(db);
    if (l.conexion == db.connectionName() && l.filas == filas)
        return l;
    l = ListaPlegada{db.connectionName(), filas, {}};
    QSqlQuery& q = runCachedStatement(db, QStringLiteral("SELECT CODCIE, DESCCIE FROM CIE10_FINALES ORDER BY CODCIE"),
                                      {});
    while (q.next()) {
        Cie10Fila f{q.value(0).toString(), q.value(1).toString()};
        // Folded first, because f is moved away on the next line.
        QString plegada = plegar(f.descripcion);
        l.entradas.emplace_back(std::move(f), std::move(plegada));
    }
    // The cached statement outlives this call, so its cursor is closed here.
    q.finish();
    return l;
}

} // namespace

std::vector<Cie10Fila> BuscarCie10(QSqlDatabase db, Cie10Campo campo, const QString& fragmento)
{
    std::vector<Cie10Fila> out;
    // An empty fragment takes the SQL path below for either field. A fragment that folds to
    // nothing, such as a lone combining accent, is contained in every description and returns all
    // rows.
    if (campo == Cie10Campo::Descripcion && !fragmento.isEmpty()) {
        const QString buscado = plegar(fragmento);
        for (const auto& [fila, plegada] : descripcionesPlegadas(db).entradas)
            if (plegada.contains(buscado))
                out.push_back(fila);
        return out;
    }
    QString sql = QStringLiteral("SELECT CODCIE, DESCCIE FROM CIE10_FINALES");
    QVariantMap p;
    if (!fragmento.isEmpty()) {
        sql += QStringLiteral(" WHERE CODCIE LIKE :f ESCAPE '\\'");
        p.insert(QStringLiteral("f"), PatronContiene(fragmento));
    }
    sql += QStringLiteral(" ORDER BY CODCIE");
    QSqlQuery& q = runCachedStatement(db, sql, p);
    while (q.next())
        out.push_back({q.value(0).toString(), q.value(1).toString()});
    q.finish();
    return out;
}

std::pair<qsizetype, qsizetype> CoincidenciaCie10(const QString& texto, const QString& fragmento)
{
    const QString buscado = plegar(fragmento);
    // An empty needle would be found at 0 and make the end index below -1.
    if (buscado.isEmpty())
        return {-1, 0};
    std::vector<qsizetype> origen;
    const qsizetype at = plegar(texto, &origen).indexOf(buscado);
    if (at < 0)
        return {-1, 0};
    // Leads positions in the folded text back to the original: "sion" in "Hipertensión" is found
    // at 8 and ends at 11, giving {8, 4}. If the "ó" is held as "o" plus a combining accent, the
    // "n" stands at 12 and the length is 5.
    const qsizetype desde = origen[size_t(at)];
    const qsizetype hasta = origen[size_t(at + buscado.size() - 1)];
    return {desde, hasta - desde + 1};
}

int ContarCie10(QSqlDatabase db)
{
    return readValue(db, QStringLiteral("SELECT count(*) FROM CIE10_FINALES")).toInt();
}

namespace {

// One record may span several lines when a quoted field holds line breaks, so it carries its own
// starting line for the error messages.
struct RegistroCsv {
    int linea = 0; // where it starts
    QStringList campos;
    bool comillaAbierta = false; // the file ended inside a quoted field
};

// The separators of the list: a tab or ";", or "," when the first line
// holds neither outside quotes (a spreadsheet's comma-separated file).
bool separaConComa(const QString& texto)
{
    bool comillas = false;
    bool coma = false;
    for (QChar c : texto) {
        // A doubled quote flips the state twice and leaves it as it was.
        if (c == u'"')
            comillas = !comillas;
        else if (!comillas && c == u'\n')
            break;
        else if (!comillas && (c == u'\t' || c == u';'))
            return false;
        else if (!comillas && c == u',')
            coma = true;
    }
    return coma;
}

// Walks the text once: `campo` gathers the current field, `actual` the fields of the current
// record, and `cerrar` ends both and starts the next record.
std::vector<RegistroCsv> leerCsv(const QString& texto)
{
    const bool coma = separaConComa(texto);
    const auto esSeparador = [coma](QChar c) { return coma ? c == u',' : (c == u'\t' || c == u';'); };
    std::vector<RegistroCsv> out;
    RegistroCsv actual{1, {}, false};
    QString campo;
    bool comillas = false; // inside a quoted field
    bool enCampo = false; // the record holds anything yet
    int linea = 1;
    const auto cerrar = [&] {
        actual.campos << campo;
        campo.clear();
        out.push_back(std::move(actual));
        actual = RegistroCsv{linea, {}, false};
        enCampo = false;
    };
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar c = texto[i];
        if (comillas) {
            if (c == u'"' && i + 1 < texto.size() && texto[i + 1] == u'"') {
                campo += u'"';
                ++i;
            } else if (c == u'"') {
                comillas = false;
            } else {
                if (c == u'\n')
                    ++linea;
                campo += c;
            }
            continue;
        }
        // A quote opens a quoted field only while nothing but blanks precedes it, and those blanks
        // are dropped. A quote further on, as in 5" tubo, is kept as plain text.
        if (c == u'"' && campo.trimmed().isEmpty()) {
            campo.clear();
            comillas = true;
            enCampo = true;
        } else if (esSeparador(c)) {
            actual.campos << campo;
            campo.clear();
            enCampo = true;
        } else if (c == u'\n') {
            // Counted before `cerrar`, which stamps the next record with this number. A first
            // record with one line break inside quotes starts at 1, and the record after it at 3.
            ++linea;
            if (campo.endsWith(u'\r'))
                campo.chop(1);
            cerrar();
        } else {
            campo += c;
            enCampo = true;
        }
    }
    if (comillas)
        actual.comillaAbierta = true;
    // Takes in a last record without a final line break. Text that ends in a line break leaves
    // nothing pending, so no empty record is added.
    if (enCampo || comillas || !campo.isEmpty())
        cerrar();
    return out;
}

// Every code holds a digit; a column title ("Código", "COD CIE") none.
bool pareceCodigo(const QString& codigo)
{
    return std::any_of(codigo.cbegin(), codigo.cend(), [](QChar c) { return c.isDigit(); });
}

} // namespace

Cie10Importacion ImportarCie10(QSqlDatabase db, const QByteArray& contenido)
{
    Cie10Importacion r;
    QByteArray bytes = contenido;
    // Removed before decoding because the Windows-1252 fallback would turn the mark into three
    // visible characters at the front of the first code.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Stateless makes a sequence cut off at the end of the bytes an error too, so such a file also
    // goes to the fallback.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString texto = utf8(bytes);
    if (utf8.hasError())
        texto = fromCp1252(bytes);
    std::vector<Cie10Fila> filas;
    QSet<QString> codigos;
    const auto rechazar = [&r](int linea, const QString& error) { r.lineasMal.push_back({linea, error}); };
    bool primera = true;
    for (const RegistroCsv& reg : leerCsv(texto)) {
        // Rows made up of separators alone count as blank as well. They are skipped before
        // `primera` is consumed, so column titles may follow them.
        if (reg.campos.join(QString()).trimmed().isEmpty())
            continue;
        const int n = reg.linea;
        const bool esPrimera = std::exchange(primera, false);
        if (reg.comillaAbierta) {
            rechazar(n, QStringLiteral("comillas sin cerrar"));
            continue;
        }
        // Joined so that one scan covers every field, including the columns that are otherwise
        // ignored.
        const QString unido = reg.campos.join(u' ');
        if (std::any_of(unido.cbegin(), unido.cend(), [](QChar c) {
                return c == QChar(0xFFFD) || (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r');
            })) {
            rechazar(n, QStringLiteral("caracteres no válidos"));
            continue;
        }
        if (reg.campos.size() < 2) {
            rechazar(n, QStringLiteral("falta el separador (tabulador, ; o ,)"));
            continue;
        }
        // Normalised before the duplicate check, so "i10 " and "I10" count as the same code.
        const QString codigo = reg.campos[0].trimmed().toUpper();
        const QString desc = reg.campos[1].simplified();
        // Reached after the field count check, so a title line with a single column is refused
        // instead of skipped. An empty code holds no digit either, so a first record without a
        // code is taken for titles.
        if (esPrimera && !pareceCodigo(codigo)) {
            r.cabecera = true;
            continue;
        }
        if (codigo.isEmpty())
            rechazar(n, QStringLiteral("código vacío"));
        else if (codigo.size() > 30)
            rechazar(n, QStringLiteral("código de más de 30 caracteres"));
        else if (desc.size() > 255)
            rechazar(n, QStringLiteral("descripción de más de 255 caracteres"));
        else if (codigos.contains(codigo))
            rechazar(n, QStringLiteral("código repetido: ") + codigo);
        else {
            codigos.insert(codigo);
            filas.push_back({codigo, desc});
        }
    }
    // Leaves before the table is touched; the first refusal is copied into the two single fields.
    if (!r.lineasMal.empty()) {
        r.linea = r.lineasMal.front().linea;
        r.error = r.lineasMal.front().error;
        return r;
    }
    Transaction tx(db);
    runQuery(db, QStringLiteral("DELETE FROM CIE10_FINALES"));
    for (const Cie10Fila& f : filas)
        insertRow(db, DatabaseKind::Cie10, QStringLiteral("CIE10_FINALES"),
                  {{QStringLiteral("CODCIE"), f.codigo}, {QStringLiteral("DESCCIE"), f.descripcion}});
    tx.commit();
    // A new edition may have as many rows as the old one, which the count comparison cannot tell
    // apart, so the folded list is dropped by hand.
    listaPlegada() = {};
    r.ok = true;
    r.filas = int(filas.size());
    return r;
}

} // namespace qorv
