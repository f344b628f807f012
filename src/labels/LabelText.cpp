#include "labels/LabelText.h"

#include <QRegularExpression>

namespace qorv::labels {

QString FormatearFraccion(const QString& texto)
{
    // A fraction part ends where the digits end: ",55" is fifty-five
    // hundredths, not a half followed by a five.
    static const QRegularExpression half50(QStringLiteral(",50(?!\\d)"));
    static const QRegularExpression half(QStringLiteral(",5(?!\\d)"));
    static const QRegularExpression quarter(QStringLiteral(",25(?!\\d)"));
    static const QRegularExpression threeQuarters(QStringLiteral(",75(?!\\d)"));
    // Only a lone zero goes before a sign: "10,5" keeps its tens.
    static const QRegularExpression zero(QStringLiteral("(?<!\\d)0([\u00BD\u00BC\u00BE])"));
    QString s = texto;
    s.replace(half50, QStringLiteral("\u00BD"));
    s.replace(half, QStringLiteral("\u00BD"));
    s.replace(quarter, QStringLiteral("\u00BC"));
    s.replace(threeQuarters, QStringLiteral("\u00BE"));
    s.replace(zero, QStringLiteral("\\1"));
    return s;
}

bool ListaContieneTexto(const QStringList& lista, const QString& texto)
{
    return lista.contains(texto, Qt::CaseSensitive);
}

QString cutPad(const QString& text, int n)
{
    return text.left(n).leftJustified(n, u' ');
}

QString padLeft(const QString& text, int n)
{
    return text.rightJustified(n, u' ');
}

namespace {
// The portion prefixes a line's name may carry, with the part of a tablet
// each stands for.
const struct {
    const char* prefix;
    double factor;
} kPrefijosPorcion[] = {{"(1/2) ", 1.0 / 2}, {"(1/4) ", 1.0 / 4}, {"(1/8) ", 1.0 / 8}, {"(1/3) ", 1.0 / 3}};
} // namespace

double FactorPorcion(const QString& nombre)
{
    for (const auto& p : kPrefijosPorcion)
        if (nombre.contains(QLatin1String(p.prefix), Qt::CaseInsensitive))
            return p.factor;
    return 1.0;
}

QString QuitarPrefijosPorcion(const QString& nombre)
{
    QString s = nombre;
    for (const auto& p : kPrefijosPorcion)
        s.remove(QLatin1String(p.prefix), Qt::CaseInsensitive);
    return s;
}

QString QuitarCodigo(const QString& nombre, const QString& codigo)
{
    if (codigo.isEmpty())
        return nombre;
    QString s = nombre;
    s.remove(codigo, Qt::CaseInsensitive);
    return s;
}

QString CodigoSemana(const QDate& fecha, const QString& separador)
{
    if (!fecha.isValid())
        return QStringLiteral("SEM : ");
    int anyo = 0;
    const int semana = fecha.weekNumber(&anyo);
    return QStringLiteral("SEM : ") + QStringLiteral("%1").arg(semana, 2, 10, QLatin1Char('0')) + separador
        + QStringLiteral("%1").arg(anyo - 2000, 2, 10, QLatin1Char('0'));
}

qorv::CodeResult TextoEAN8Recarga(int idPaciente, qint64 refRecarga)
{
    return CodigoEAN8Recarga(idPaciente, refRecarga);
}

QString fechaCorta(const QDate& fecha)
{
    return fecha.isValid() ? fecha.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString sinArrobas(const QString& texto)
{
    QString s = texto;
    s.replace(u'@', u'-');
    return s;
}

QStringList wholeColumn(const QString& head, const QString& column, int width)
{
    if (width <= 0 || column.size() <= width)
        return {head + column};
    QString rest = column;
    while (rest.endsWith(u' '))
        rest.chop(1);
    if (rest.size() <= width)
        return {head + rest.leftJustified(width)};
    QStringList out;
    const QString indent(head.size(), u' ');
    bool first = true;
    while (!rest.isEmpty()) {
        int cut = int(rest.size());
        if (cut > width) {
            // The last blank that keeps the piece within the column, else
            // a word wider than the column is split.
            const int blank = int(rest.left(width + 1).lastIndexOf(u' '));
            cut = blank > 0 ? blank : width;
        }
        QString piece = rest.left(cut);
        while (piece.endsWith(u' '))
            piece.chop(1);
        out << (first ? head : indent) + piece;
        rest = rest.mid(cut);
        while (rest.startsWith(u' '))
            rest.remove(0, 1);
        first = false;
    }
    return out;
}

} // namespace qorv::labels
