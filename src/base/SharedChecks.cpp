/*
 * Reads and formats values held as text (dates, decimal numbers, identity numbers, key=value
 * lines, connection strings) and does small jobs on files: copying or trashing by mask, counting
 * starts in the log, loading a marked change log. The functions keep no changing state between
 * calls, and tell of failure mostly by an empty, invalid or false result. The typed-date functions
 * bring their input into one form and end in parseShortDate(); both change-log loaders read
 * through readTextLines().
 */
#include "base/SharedChecks.h"

#include "base/Cp1252.h"
#include "base/IniFile.h"
#include "base/Language.h"
#include "base/Log.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

namespace qorv {

int IndiceObjetoLista(const QList<TCodigos>& lista, int codigo)
{
    for (int i = 0; i < lista.size(); ++i) {
        if (lista[i].CODIGO == codigo)
            return i;
    }
    return -1;
}

// The first matching key wins, and only the first "=" splits: "A=b=c" gives "b=c" for A. Keys are
// not trimmed, so "A =b" does not match A. A missing key and an empty value both read as empty.
QString ValorDeClave(const QStringList& lineas, const QString& nombre)
{
    for (const QString& line : lineas) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.left(eq).compare(nombre, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

// Consumes texto from the front: "a;;b" yields "a", then an empty token, then "b". Without a
// separator the whole rest is the token and texto ends up empty.
QString ExtraerToken(QString& texto, QChar separador)
{
    const int i = texto.indexOf(separador);
    if (i < 0) {
        QString all = texto;
        texto.clear();
        return all;
    }
    const QString token = texto.left(i);
    texto.remove(0, i + 1);
    return token;
}

// A run of breaks counts as one, so blank lines are lost and do not come back through memoText().
QStringList memoLines(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("[\r\n]+"));
    return text.split(breaks, Qt::SkipEmptyParts);
}

QString memoText(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

QString RellenarIzquierda(const QString& texto, QChar caracter, int longitud)
{
    return texto.size() >= longitud ? texto : QString(longitud - texto.size(), caracter) + texto;
}

QString CodigoIdioma(const QString& idioma)
{
    int n = 0;
    static const char* const codes[] = {"ES", "PT", "FR", "EN", "IT"};
    // The text is an index into codes: "3" gives "EN"; text that is no integer, or one outside 0
    // to 4, falls back to "ES".
    if (parseIniInteger(idioma, &n) && n >= 0 && n < 5)
        return QLatin1String(codes[n]);
    return QStringLiteral("ES");
}

namespace {
// The workstation's short date is the Spanish one, whatever the locale.
QDate parseShortDate(const QString& texto)
{
    const QString t = texto.trimmed();
    for (const char* format : {"d/M/yyyy", "d/M/yy"}) {
        QDate d = QDate::fromString(t, QLatin1String(format));
        if (d.isValid()) {
            // Qt reads a two-digit year as 19xx. Years before 1950 move on a century: "1/2/24" is
            // read as 1924 and becomes 2024, while "1/2/50" stays 1950. A year typed with four
            // digits is taken as it is.
            if (QLatin1String(format) == QLatin1String("d/M/yy") && d.year() < 1950)
                d = d.addYears(100);
            return d;
        }
    }
    return {};
}
} // namespace

bool EsFechaValida(const QString& texto)
{
    return parseShortDate(texto).isValid();
}

QDate FechaTecleada(const QString& texto)
{
    QString t = texto.trimmed();
    t.replace(u'-', u'/').replace(u'.', u'/');
    // Digits alone are cut as day, month, year: "05032024" becomes "05/03/2024" and "050324"
    // becomes "05/03/24". The size test also keeps out empty text, which SoloDigitos() accepts.
    if (SoloDigitos(t) && (t.size() == 8 || t.size() == 6))
        t = t.left(2) + u'/' + t.mid(2, 2) + u'/' + t.mid(4);
    return parseShortDate(t);
}

QDate FechaCaducidadTecleada(const QString& texto)
{
    static const QRegularExpression mesAnio(QStringLiteral("^(\\d{1,2})[/.-](\\d{4}|\\d{2})$"));
    const QString t = texto.trimmed();
    const QRegularExpressionMatch m = mesAnio.match(t);
    if (!m.hasMatch())
        return FechaTecleada(t);
    // Day 1 exists in every month, so it serves to check month and year; the result is the month's
    // last day. "2/24" gives 1 February 2024, then 29 February 2024.
    const QDate first = parseShortDate(QStringLiteral("01/") + m.captured(1) + u'/' + m.captured(2));
    return first.isValid() ? QDate(first.year(), first.month(), first.daysInMonth()) : QDate();
}

std::optional<double> NumeroTecleado(const QString& texto)
{
    // One separator at most, comma or point, and it is always the decimal one: "1,5", ".5" and
    // "5," pass, while "1.234,5" and "1e3" are refused. "1.234" is therefore a little over one,
    // not a thousand.
    static const QRegularExpression forma(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)$"));
    QString t = texto.trimmed();
    if (!forma.match(t).hasMatch())
        return std::nullopt;
    t.replace(u',', u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

QString TextoNumero(double valor, int decimales)
{
    // Negative decimales asks for the fewest digits that read back as the same value: 2.5 gives
    // "2,5", but "2,50" with decimales 2.
    const QString t = decimales < 0 ? QString::number(valor, 'g', QLocale::FloatingPointShortest)
                                    : QString::number(valor, 'f', decimales);
    return QString(t).replace(u'.', u',');
}

// True for empty text as well, so callers that need digits must check the length themselves.
bool SoloDigitos(const QString& texto)
{
    for (QChar c : texto) {
        if (!EsDigito(c))
            return false;
    }
    return true;
}

bool EsDigito(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

QString QuitarSeparadores(const QString& texto)
{
    QString out;
    for (QChar c : texto) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('-') && c != QLatin1Char('/'))
            out += c;
    }
    return out;
}

QChar LetraDNI(qint64 numero)
{
    static const char letters[] = "TRWAGMYFPDXBNJZSQVHLCKE";
    // In C++ the remainder takes the sign of the number, so 23 is added to keep the index within 0
    // to 22: -1 gives 22. For 12345678 the remainder is 14, the letter Z.
    const qint64 r = ((numero % 23) + 23) % 23;
    return QLatin1Char(letters[r]);
}

bool ComprobarDNI(const QString& texto)
{
    if (texto.size() < 2)
        return false;
    bool ok = false;
    // All but the last character must read as a number. No length is asked for here;
    // ValidarDocumento() requires the eight digits before it calls this.
    const qint64 n = texto.left(texto.size() - 1).toLongLong(&ok);
    if (!ok)
        return false;
    return texto.back().toUpper() == LetraDNI(n);
}

bool ValidarDocumento(const QString& texto, const QString& pais)
{
    const QString t = QuitarSeparadores(texto.trimmed().toUpper());
    // The length is tested first, which makes t[8] valid. "12345678-z" arrives here as
    // "12345678Z"; points are not separators, so "12.345.678-Z" fails.
    if (t.size() != 9 || !SoloDigitos(t.left(8)) || EsDigito(t[8]))
        return false;
    if (pais != QLatin1String("0"))
        return false;
    return ComprobarDNI(t);
}

QString RutaBaseDatos(const QString& cadenaConexion)
{
    // The key is sought with its leading semicolon, so it must follow another setting:
    // "Provider=X;Data Source=C:\d.mdb;Mode=1" gives "C:\d.mdb". Without a closing semicolon the
    // path runs to the end.
    const int i = cadenaConexion.indexOf(QStringLiteral(";Data Source"), 0, Qt::CaseInsensitive);
    if (i < 0)
        return {};
    const int eq = cadenaConexion.indexOf(QLatin1Char('='), i);
    if (eq < 0)
        return {};
    const int end = cadenaConexion.indexOf(QLatin1Char(';'), eq);
    return cadenaConexion.mid(eq + 1, end < 0 ? -1 : end - eq - 1);
}

namespace {
QStringList matchingFiles(const QString& mascara)
{
    const QFileInfo info(mascara);
    QDir dir = info.dir();
    const QString pattern = info.fileName();
    QStringList out;
    // Names in the mask's exact case take precedence: if one matches, those differing only in case
    // are left out.
    const QStringList names = dir.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::CaseSensitive);
    for (const QString& n : names)
        out << dir.filePath(n);
    // Windows matched names without regard to case.
    if (out.isEmpty()) {
        for (const QString& n : dir.entryList({pattern}, QDir::Files | QDir::Hidden))
            out << dir.filePath(n);
    }
    return out;
}

// Numbering starts at 2 and goes before the last extension: with "a.txt" taken it tries "a
// (2).txt", then "a (3).txt".
QString freeName(const QString& folder, const QString& fileName)
{
    const QFileInfo fi(fileName);
    QString candidate = QDir(folder).filePath(fileName);
    for (int n = 2; QFileInfo::exists(candidate); ++n) {
        const QString suffix = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
        candidate = QDir(folder).filePath(QStringLiteral("%1 (%2)%3").arg(fi.completeBaseName()).arg(n).arg(suffix));
    }
    return candidate;
}
} // namespace

bool CopiarFicheros(const QString& mascaraOrigen, const QString& destino, bool renombrar)
{
    const QStringList files = matchingFiles(mascaraOrigen);
    if (files.isEmpty())
        return false;
    if (!QDir().mkpath(destino))
        return false;
    bool ok = true;
    for (const QString& f : files) {
        const QString name = QFileInfo(f).fileName();
        QString target = QDir(destino).filePath(name);
        // QFile::copy() never overwrites, so an existing target must be removed or another name
        // found first.
        if (QFileInfo::exists(target)) {
            if (renombrar)
                target = freeName(destino, name);
            else if (!QFile::remove(target)) {
                ok = false;
                continue;
            }
        }
        // The copy stands before "&& ok" so that it still runs after an earlier file failed; the
        // result is true only if all succeeded.
        ok = QFile::copy(f, target) && ok;
    }
    return ok;
}

bool BorrarFicheros(const QString& mascara)
{
    // A mask that matches nothing counts as success here, while CopiarFicheros() returns false for
    // it.
    const QStringList files = matchingFiles(mascara);
    bool ok = true;
    for (const QString& f : files) {
        QFile file(f);
        ok = file.moveToTrash() && ok;
    }
    return ok;
}

int ContarArranquesLog(const QString& item)
{
    QFile f(LogFilePath());
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return 0;
    auto normal = [](QString s) { return s.remove(QLatin1Char(' ')).toUpper(); };
    const QString wanted = normal(item);
    int count = 0;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine());
        if (!line.contains(QLatin1String(": OUT: START")))
            continue;
        const QStringList fields = line.split(QLatin1Char(';'));
        // The item is the third field between semicolons, compared without spaces or letter case.
        // readLine() keeps the line end, which trimmed() takes off when the item is the last
        // field. Only the current log is read, not the one set aside as ".1".
        if (fields.size() > 2 && normal(fields[2].trimmed()) == wanted)
            ++count;
    }
    return count;
}

namespace {
QStringList readTextLines(const QString& fichero)
{
    QFile f(fichero);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    // The change log was written in the ANSI code page; accept UTF-8 too.
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Assigning to a QString is what runs the decoder, so hasError() tells something only after
    // this line.
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = fromCp1252(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(breaks);
    // A closing line break leaves one empty piece after the split; dropping it also makes an empty
    // file yield no lines.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

QStringList CargarListaMarcada(const QString& fichero)
{
    QStringList out;
    for (QString line : readTextLines(fichero)) {
        // The longer mark goes first: in "|||*|x" the second step would otherwise find "|*|"
        // inside it and leave "||x" instead of "*|x".
        line.replace(QStringLiteral("|||*"), QStringLiteral("*"));
        line.remove(QStringLiteral("|*|"));
        out << line;
    }
    return out;
}

bool VersionNoPosterior(const QString& version, const QString& build)
{
    if (version == build)
        return true;
    bool okV = false, okB = false;
    const qint64 v = version.toLongLong(&okV);
    const qint64 b = build.toLongLong(&okB);
    // Numbers are compared by value, so 9 comes before 10. Other text has no order: it only
    // matches when equal to build, whole or up to its first blank, as "12b new" does for "12b".
    if (okV && okB)
        return v < b;
    const int blank = version.indexOf(QLatin1Char(' '));
    return (blank < 0 ? version : version.left(blank)) == build;
}

QStringList CargarListaMarcadaFiltro(const QString& build, const QString& fichero)
{
    const QStringList lines = readTextLines(fichero);
    int start = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String("|||*"))) {
            start = i;
            break;
        }
    }
    QStringList out;
    if (start < 0)
        return out;
    // Skips the "|||*" line and the one after it, then copies until the first "|*|" heading whose
    // version build has reached. With build "1205", a heading "|*|V4.2.0.1206" is kept and
    // "|*|V4.2.0.1205" ends the list, so newer versions must stand first.
    for (int i = start + 2; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith(QLatin1String("|*|"))) {
            // The text after the line's third "."; a line with fewer parts
            // leaves nothing, which an unknown (empty) build has reached.
            int pos = -1;
            for (int dots = 0; dots < 3; ++dots) {
                pos = line.indexOf(QLatin1Char('.'), pos + 1);
                if (pos < 0)
                    break;
            }
            if (VersionNoPosterior(pos >= 0 ? line.mid(pos + 1) : QString(), build))
                break;
        }
        QString copy = line;
        copy.remove(QStringLiteral("|*|"));
        out << copy;
    }
    return out;
}

QString IdMaquina(const std::function<std::optional<QString>()>& leerIdMaq,
                  const std::function<void(const QString&)>& mostrarError)
{
    // A missing reader counts as a failed read. An empty string that was read is returned as it
    // is, without an error, so the result alone does not tell the two apart.
    const std::optional<QString> id = leerIdMaq ? leerIdMaq() : std::nullopt;
    if (id)
        return *id;
    const QString text = Lng(QStringLiteral("ERR_GET_INFO"),
                             QStringLiteral("NO SE HAN PODIDO LEER LOS PARAMETROS DE INFORMACION DE LA MAQUINA"));
    LogWrite(QStringLiteral(": ERROR: ") + text);
    if (mostrarError)
        mostrarError(text);
    return {};
}

QString TextoAvisoProveedorMedicamentos()
{
    return QString::fromUtf8("BOT PLUS y sus contenidos son propiedad de su titular, que se reserva "
                             "todos los derechos; se consultan según las condiciones de su licencia.");
}

QString TextoNotaProducto()
{
    // The year goes into the translated text, so a translator sees "%1".
    return Lng(QStringLiteral("STR_NOTA_PRODUCTO"),
               QStringLiteral("Qorv Dosarion - Sistema Personalizado de Dosificación. © %1. "
                              "Todos los derechos reservados."))
        .arg(QDate::currentDate().year());
}

} // namespace qorv
