#include "care/Cie10Store.h"

#include "base/Cp1252.h"
#include "base/db/Database.h"

#include <QSet>
#include <QSqlQuery>
#include <QStringDecoder>

namespace qorv {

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

std::vector<Cie10Fila> BuscarCie10(QSqlDatabase db, Cie10Campo campo, const QString& fragmento)
{
    QString sql = QStringLiteral("SELECT CODCIE, DESCCIE FROM CIE10_FINALES");
    QVariantMap p;
    if (!fragmento.isEmpty()) {
        sql += campo == Cie10Campo::Codigo ? QStringLiteral(" WHERE CODCIE LIKE :f ESCAPE '\\'")
                                           : QStringLiteral(" WHERE DESCCIE LIKE :f ESCAPE '\\'");
        p.insert(QStringLiteral("f"), PatronContiene(fragmento));
    }
    sql += QStringLiteral(" ORDER BY CODCIE");
    QSqlQuery& q = runCachedStatement(db, sql, p);
    std::vector<Cie10Fila> out;
    while (q.next())
        out.push_back({q.value(0).toString(), q.value(1).toString()});
    q.finish();
    return out;
}

int ContarCie10(QSqlDatabase db)
{
    return readValue(db, QStringLiteral("SELECT count(*) FROM CIE10_FINALES")).toInt();
}

Cie10Importacion ImportarCie10(QSqlDatabase db, const QByteArray& contenido)
{
    Cie10Importacion r;
    QByteArray bytes = contenido;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString texto = utf8(bytes);
    if (utf8.hasError())
        texto = fromCp1252(bytes);
    const QStringList lineas = texto.split(u'\n');
    std::vector<Cie10Fila> filas;
    QSet<QString> codigos;
    const auto rechazar = [&r](int linea, const QString& error) {
        r.linea = linea;
        r.error = error;
        return r;
    };
    for (int i = 0; i < lineas.size(); ++i) {
        QString l = lineas[i];
        if (l.endsWith(u'\r'))
            l.chop(1);
        if (l.trimmed().isEmpty())
            continue;
        const int n = i + 1;
        for (QChar c : l)
            if (c == QChar(0xFFFD) || (c.unicode() < 0x20 && c != u'\t'))
                return rechazar(n, QStringLiteral("caracteres no válidos"));
        qsizetype sep = l.indexOf(u'\t');
        if (sep < 0)
            sep = l.indexOf(u';');
        if (sep < 0)
            return rechazar(n, QStringLiteral("falta el separador (tabulador o ;)"));
        const QString codigo = l.left(sep).trimmed().toUpper();
        const QString desc = l.mid(sep + 1).trimmed();
        if (codigo.isEmpty())
            return rechazar(n, QStringLiteral("código vacío"));
        if (codigo.size() > 30)
            return rechazar(n, QStringLiteral("código de más de 30 caracteres"));
        if (desc.size() > 255)
            return rechazar(n, QStringLiteral("descripción de más de 255 caracteres"));
        if (codigos.contains(codigo))
            return rechazar(n, QStringLiteral("código repetido: ") + codigo);
        codigos.insert(codigo);
        filas.push_back({codigo, desc});
    }
    Transaction tx(db);
    runQuery(db, QStringLiteral("DELETE FROM CIE10_FINALES"));
    for (const Cie10Fila& f : filas)
        insertRow(db, DatabaseKind::Cie10, QStringLiteral("CIE10_FINALES"),
                  {{QStringLiteral("CODCIE"), f.codigo}, {QStringLiteral("DESCCIE"), f.descripcion}});
    tx.commit();
    r.ok = true;
    r.filas = int(filas.size());
    return r;
}

} // namespace qorv
