/*
 * Shapes the texts of labels: it rewrites fractions, strips names and sets columns, handing back
 * new strings and leaving its arguments as they were. Both column functions wrap through
 * breakAtBlanks, which takes its break places from lineBreakIn. Widths are counted in characters,
 * so columns line up on paper only in a fixed-width font.
 */
#include "labels/LabelText.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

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
    // Cannot spoil a ",50": the 5 there is followed by a digit, so the two patterns never compete.
    s.replace(half, QStringLiteral("\u00BD"));
    s.replace(quarter, QStringLiteral("\u00BC"));
    s.replace(threeQuarters, QStringLiteral("\u00BE"));
    // Comes last because the pattern needs the sign in place: "0,5" is "0½" by now and becomes
    // "½".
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
    // The closing blank is part of the match: "(1/2)X" counts as a name without a prefix.
    const char* prefix;
    double factor;
} kPrefijosPorcion[] = {
    {"(1/2) ", 1.0 / 2}, {"(1/4) ", 1.0 / 4}, {"(1/8) ", 1.0 / 8}, {"(1/3) ", 1.0 / 3}, {"(2/3) ", 2.0 / 3}};
} // namespace

double FactorPorcion(const QString& nombre)
{
    // With several prefixes in a name the table's order decides, not their place in the name:
    // "(1/4) (1/2) X" gives 0.5.
    for (const auto& p : kPrefijosPorcion)
        if (nombre.contains(QLatin1String(p.prefix), Qt::CaseInsensitive))
            return p.factor;
    return 1.0;
}

QString QuitarPrefijosPorcion(const QString& nombre)
{
    QString s = nombre;
    // Call FactorPorcion on the name before this, since a stripped name always gives 1.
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
    // weekNumber also sets the year the week belongs to, which can differ from the date's own: 30
    // December 2024 gives "SEM : 0125".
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

int lineBreakIn(const QString& room)
{
    const int day = int(room.lastIndexOf(QStringLiteral("; ")));
    // The semicolon stays on the line and the blank starts the rest: "1-0-0-0 LUN MAR; 0-1" gives
    // 16.
    if (day > 0)
        return day + 1;
    const int blank = int(room.lastIndexOf(u' '));
    return blank > 0 ? blank : 0;
}

namespace {

// A text broken as lineBreakIn breaks it into pieces no longer than
// `width`; a word longer than that is split. Blanks at the breaks and at
// the end go.
QStringList breakAtBlanks(QString rest, int width)
{
    while (rest.endsWith(u' '))
        rest.chop(1);
    QStringList out;
    // Both callers pass a width above zero, so each turn takes at least one character and the loop
    // ends.
    while (!rest.isEmpty()) {
        int cut = int(rest.size());
        if (cut > width) {
            // One character more than fits, so that a word ending exactly at the width stays
            // whole: "abcde fg" at width 5 breaks after "abcde".
            const int at = lineBreakIn(rest.left(width + 1));
            cut = at > 0 ? at : width;
        }
        QString piece = rest.left(cut);
        while (piece.endsWith(u' '))
            piece.chop(1);
        out << piece;
        rest = rest.mid(cut);
        while (rest.startsWith(u' '))
            rest.remove(0, 1);
    }
    return out;
}

} // namespace

// Breaks each column into pieces first, then builds as many lines as the longest column needs.
// "AB" at width 0 followed by one blank, beside "uno dos tres" at width 7, gives "AB uno dos" and,
// indented by three blanks, "tres".
QStringList fixedColumns(const QList<FixedColumn>& columns)
{
    std::vector<QStringList> pieces;
    int lines = 1;
    for (const FixedColumn& c : columns) {
        QStringList column;
        for (QString t : c.text.split(u'\n')) {
            t.remove(u'\r');
            if (c.width > 0 && t.size() > c.width)
                column << breakAtBlanks(t, c.width);
            else
                column << t;
        }
        pieces.push_back(column);
        lines = std::max(lines, int(pieces.back().size()));
    }
    QStringList out;
    for (int i = 0; i < lines; ++i) {
        QString line;
        for (int k = 0; k < columns.size(); ++k) {
            const FixedColumn& c = columns.at(k);
            // value() gives an empty string past the end, so a column that has run out is filled
            // with blanks.
            const QString piece = pieces[size_t(k)].value(i);
            if (k + 1 == columns.size()) {
                line += piece;
                break;
            }
            // A column without a width takes that of its first piece, on the lower lines too.
            const int width = c.width > 0 ? c.width : int(pieces[size_t(k)].value(0).size());
            line += piece.leftJustified(width) + (i == 0 ? c.after : QString(c.after.size(), u' '));
        }
        // The first line keeps its padding; only the continuation lines are trimmed.
        if (i > 0)
            while (line.endsWith(u' '))
                line.chop(1);
        out << line;
    }
    return out;
}

QStringList wholeColumn(const QString& head, const QString& column, int width)
{
    if (width <= 0 || column.size() <= width)
        return {head + column};
    QString rest = column;
    while (rest.endsWith(u' '))
        rest.chop(1);
    // Too long only by its blanks: "abc" with six blanks at width 5 becomes "abc" with two, on one
    // line.
    if (rest.size() <= width)
        return {head + rest.leftJustified(width)};
    QStringList out;
    const QString indent(head.size(), u' ');
    const QStringList pieces = breakAtBlanks(rest, width);
    for (qsizetype i = 0; i < pieces.size(); ++i)
        out << (i == 0 ? head : indent) + pieces.at(i);
    return out;
}

} // namespace qorv::labels
