/*
 * Turns posology codes into text for screens and print. A code holds amounts joined by hyphens,
 * four to a day, then a colon and a rule. TextoPosologia reads the rule and hands the code to the
 * daily, monthly or weekly writer, which lays it out as aligned lines (form 0) or as one line
 * (form 1). A code it cannot place comes back unchanged, and TextoPosologiaImpresa and legibleCode
 * compare result with input to detect that. PosologiaLegible gives the compact one-line wording
 * and borrows its rule text from the multi-line form. Captions are looked up through Lng, so the
 * wording follows the language in use.
 */
#include "rules/PosologyText.h"

#include "base/Language.h"
#include "base/LanguageRevision.h"
#include "base/SharedChecks.h"
#include "rules/WeekPattern.h"

#include <QRegularExpression>
#include <QStringList>

namespace qorv {

namespace {

const QString kBreak = QString::fromUtf16(kSaltoPosologia);

// Both texts are read as Latin-1, so an accented letter typed here as UTF-8 would come out as two
// wrong characters.
QString L(const char* key, const char* def)
{
    return Lng(QString::fromLatin1(key), QString::fromLatin1(def));
}

QString leftPad(const QString& s, int n)
{
    return RellenarIzquierda(s, u' ', n);
}

// Caption right-aligned in 10 places plus a blank, cut to 11 so that a long translation cannot
// push the amounts out of line. The header of TextoPosologiaSemanal starts with the same 11
// blanks; change both together.
QString captionColumn(int take)
{
    return QString(leftPad(CaptionToma(take), 10) + u' ').left(11);
}

// Counts from Monday 0 to Sunday 6 with no range check, unlike weekdayName, which counts from 1.
QString dayColumn(int d)
{
    static const char* keys[7][2] = {{"STR_CLUN", "LUN"}, {"STR_CMAR", "MAR"}, {"STR_CMIE", "MIE"}, {"STR_CJUE", "JUE"},
                                     {"STR_CVIE", "VIE"}, {"STR_CSAB", "SAB"}, {"STR_CDOM", "DOM"}};
    return L(keys[d][0], keys[d][1]);
}

// Weekday names Monday 1 ... Sunday 7; 8 "EL DIA".
QString weekdayName(int w)
{
    static const char* keys[8][2] = {{"STR_CLUNES", "LUNES"},         {"STR_CMARTES", "MARTES"},
                                     {"STR_CMIERCOLES", "MIERCOLES"}, {"STR_CJUEVES", "JUEVES"},
                                     {"STR_CVIERNES", "VIERNES"},     {"STR_CSABADO", "SABADO"},
                                     {"STR_CDOMINGO", "DOMINGO"},     {"STR_CDIA", "EL DIA"}};
    return (w >= 1 && w <= 8) ? L(keys[w - 1][0], keys[w - 1][1]) : QString();
}

// 5 stands for the last one of the month, not the fifth. Any number outside 1 to 5 gives an empty
// text.
QString ordinal(int k)
{
    static const char* keys[5][2] = {{"STR_CPRIMER", "PRIMER"},
                                     {"STR_CSEGUNDO", "SEGUNDO"},
                                     {"STR_CTERCER", "TERCER"},
                                     {"STR_CCUARTO", "CUARTO"},
                                     {"STR_CULTIMO", "ULTIMO"}};
    return (k >= 1 && k <= 5) ? L(keys[k - 1][0], keys[k - 1][1]) : QString();
}

// One line for each of the four takes. A code with fewer amounts still gives four lines, the
// absent ones blank, because value() answers an empty text past the end.
QStringList takeLines(const QString& codigo, int forma)
{
    const QStringList amounts = codigo.section(u':', 0, 0).split(u'-');
    QStringList lines;
    for (int t = 0; t < 4; ++t) {
        const QString a = amounts.value(t);
        if (forma == 1)
            lines << a + u' ' + CaptionToma(t);
        else
            lines << captionColumn(t) + leftPad(a, 5) + u' ';
    }
    return lines;
}

bool singleDigit17(const QString& s)
{
    return s.size() == 1 && s.at(0) >= u'1' && s.at(0) <= u'7';
}

// The default texts carry blanks of their own, so "3" gives "CADA  3 DIAS " with a double blank.
// legibleCode removes the extra ones with simplified().
QString everyNDays(const QString& n)
{
    return L("STR_CADA", "CADA ") + u' ' + n + u' ' + L("STR_CDIAS", "DIAS ");
}

QString everyNMonths(const QString& n)
{
    return L("STR_CDECADA", "DE CADA ") + u' ' + n + u' ' + L("STR_CMESES", "MESES");
}

// The rule goes last in both forms. In form 0 each line, the last included, ends in kBreak, so a
// caller can append more text directly.
QString assemble(const QStringList& lines, const QString& rule, int forma)
{
    QStringList all = lines;
    all << rule;
    if (forma == 1)
        return all.join(u' ');
    QString out;
    for (const QString& l : all)
        out += l + kBreak;
    return out;
}

} // namespace

// Go by the index, not by the key: take 2 has the key STR_CMERIENDA but the default CENA, and take
// 3 has STR_CCENA but NOCHE.
QString CaptionToma(int indice)
{
    switch (indice) {
    case 0:
        return L("STR_CDESAYUNO", "DESAYUNO");
    case 1:
        return L("STR_CCOMIDA", "COMIDA");
    case 2:
        return L("STR_CMERIENDA", "CENA");
    case 3:
        return L("STR_CCENA", "NOCHE");
    default:
        return {};
    }
}

QString TextoPosologiaDiaria(const QString& codigo, int forma)
{
    const QStringList f = codigo.section(u':', 1).split(u':');
    QString rule;
    // A lone digit from 1 to 7 is the short form of D:D:n: "1-0-0-0:3" reads as every 3 days.
    if (f.size() == 1 && singleDigit17(f.at(0)))
        rule = everyNDays(f.at(0));
    else if (f.value(0) == u"D" && f.value(1) == u"D")
        rule = everyNDays(f.value(2));
    else if (f.value(0) == u"D" && f.value(1) == u"R")
        rule = L("STR_CPOR_CADA", "POR CADA ") + u' ' + f.value(2) + u' ' + L("STR_CDIAS_TOMA", "DIAS TOMA ") + u' '
            + f.value(3) + u' ' + L("STR_CDIAS_DESCANSO", "DIAS DESCANSO");
    else if (f.value(0) == u"D" && f.value(1) == u"P")
        rule = L("STR_PAR", "DIA PAR");
    else if (f.value(0) == u"D" && f.value(1) == u"I")
        rule = L("STR_IMPAR", "DIA IMPAR");
    return assemble(takeLines(codigo, forma), rule, forma);
}

// M:D:15:2 is day 15 of every 2 months, M:P:1:1:2 the first Monday of every 2 months, and
// M:I:1:5:2 from day 1 to day 5 of every 2 months.
QString TextoPosologiaMensual(const QString& codigo, int forma)
{
    const QStringList f = codigo.section(u':', 1).split(u':');
    QString rule;
    if (f.size() == 1 && singleDigit17(f.at(0))) {
        rule = everyNDays(f.at(0));
    } else if (f.value(0) == u"M" && f.value(1) == u"D") {
        rule = L("STR_CDIA", "EL DIA") + u' ' + f.value(2) + u' ' + everyNMonths(f.value(3));
    } else if (f.value(0) == u"M" && f.value(1) == u"P") {
        rule = L("STR_CEL", "EL") + u' ';
        // toInt() gives 0 for an absent or non-numeric field, and the range checks below then
        // leave that word out.
        const int k = f.value(2).toInt();
        const int w = f.value(3).toInt();
        if (k >= 1 && k <= 5)
            rule += ordinal(k) + u' ';
        if (w >= 1 && w <= 8)
            rule += weekdayName(w) + u' ';
        rule += everyNMonths(f.value(4));
    } else if (f.value(0) == u"M" && f.value(1) == u"I") {
        rule = L("STR_CDSEDEELDIA", "DESDE EL DIA") + u' ' + f.value(2) + u' ' + L("STR_CCALDIA", "AL DIA") + u' '
            + f.value(3) + u' ' + everyNMonths(f.value(4));
    }
    return assemble(takeLines(codigo, forma), rule, forma);
}

// The values come day by day, four to a day, while the text has one row per take, so the table is
// turned: Tuesday (d = 1) at the last take (t = 3) is value 1 * 4 + 3 = 7. Form 1 leaves out the
// day header.
QString TextoPosologiaSemanal(const QString& valores, int forma)
{
    const QStringList v = valores.split(u'-');
    QStringList rows;
    for (int t = 0; t < 4; ++t) {
        QString row = captionColumn(t);
        for (int d = 0; d < 7; ++d)
            row += leftPad(v.value(d * 4 + t), 5) + u' ';
        rows << row;
    }
    if (forma == 1)
        return rows.join(u' ');
    QString header(11, u' ');
    for (int d = 0; d < 7; ++d)
        header += leftPad(dayColumn(d), 5) + u' ';
    QString out = header + kBreak;
    for (const QString& r : rows)
        out += r + kBreak;
    return out;
}

QString TextoPosologia(const QString& codigo, int forma)
{
    if (forma != 0 && forma != 1)
        return codigo;
    const int colon = codigo.indexOf(u':');
    if (colon < 0)
        return codigo;
    const QString amounts = codigo.left(colon);
    const QString rest = codigo.mid(colon + 1);
    if (rest == u"T")
        return TextoPosologiaSemanal(amounts, forma);
    const QStringList f = rest.split(u':');
    const QString first = f.value(0);
    if (singleDigit17(first))
        return TextoPosologiaDiaria(codigo, forma);
    if (first == u"M")
        return TextoPosologiaMensual(codigo, forma);
    // A weekday mask such as S:2:1010000 matches none of these and comes back unchanged;
    // legibleCode words it instead.
    const QString next = f.value(1);
    if (next == u"D" || next == u"R" || next == u"P" || next == u"I")
        return TextoPosologiaDiaria(codigo, forma);
    return codigo;
}

QString HorarioSemanalTexto(int toma, const QDate& inicio, const QDate& fin)
{
    if (toma == 0) {
        // Every blister of a run labels its 28 cells alike: the text is
        // built once per language and list, not at each blister.
        thread_local KeptForLanguage<QString> kept;
        return kept.get([] {
            QStringList labels;
            for (int d = 1; d <= 7; ++d)
                for (int t = 0; t < 4; ++t)
                    labels << weekdayName(d) + u',' + CaptionToma(t);
            return labels.join(u';');
        });
    }
    QString out;
    if (!inicio.isValid() || !fin.isValid())
        return out;
    // Here takes count from 1, since 0 asks for the whole week, while CaptionToma counts from 0.
    const QString caption = (toma >= 1 && toma <= 4) ? CaptionToma(toma - 1) : QString();
    // Both end dates are included, and an end before the start gives an empty text. Each entry
    // closes with a semicolon, unlike the weekly list, which has them only between labels.
    for (QDate d = inicio; d <= fin; d = d.addDays(1))
        out += caption + u',' + d.toString(QStringLiteral("dd/MM/yyyy")) + u';';
    return out;
}

// Looks for the captions of the language in use now, so the text must have been built in that same
// language. A take without a name keeps its caption.
QString NombresTomasPaciente(const QString& descTomas, const QString& texto)
{
    QString out = texto;
    for (int t = 0; t < 4; ++t) {
        const QString name = CampoN(descTomas, t + 1);
        if (!name.isEmpty())
            out.replace(CaptionToma(t), name, Qt::CaseInsensitive);
    }
    return out;
}

// Shortens a week of equal days to its four amounts. Days that differ, or fewer than 28 values,
// give the text back unchanged, which legibleCode takes as the sign to write the table by days.
QString DiasSemanaTexto(const QString& valores)
{
    const QStringList v = valores.split(u'-');
    if (v.size() < 28)
        return valores;
    const QStringList first = v.mid(0, 4);
    for (int d = 1; d < 7; ++d)
        if (v.mid(d * 4, 4) != first)
            return valores;
    return first.join(u'-');
}

namespace {

// One amount of a posology code: an integer, with a decimal comma portion.
bool isPosologyAmount(const QString& a)
{
    static const QRegularExpression re(QStringLiteral("^\\d+(,\\d+)?$"));
    return re.match(a).hasMatch();
}

// A weekly table whose days differ: each distinct day of four amounts,
// followed by the days that take it ("1-0-0-0 LUN MAR; 1-0-0-1 MIE").
QString legibleTable(const QStringList& amounts)
{
    QStringList patterns, days;
    for (int d = 0; d < 7; ++d) {
        const QString day = amounts.mid(d * 4, 4).join(u'-');
        if (day == QLatin1String("0-0-0-0"))
            continue;
        // patterns and days run in parallel: the same index holds a day's amounts and the weekdays
        // that share them, in order of first appearance.
        const qsizetype i = patterns.indexOf(day);
        if (i < 0) {
            patterns << day;
            days << dayColumn(d);
        } else {
            days[i] += u' ' + dayColumn(d);
        }
    }
    QStringList out;
    for (qsizetype i = 0; i < patterns.size(); ++i)
        out << patterns.at(i) + u' ' + days.at(i);
    return out.join(QStringLiteral("; "));
}

// The weekday mask: the four amounts, the days ticked and, unless it is
// every week, how many weeks apart ("1-0-0-0 LUN MIE CADA 2 SEMANAS").
QString legibleMask(const QString& amounts, const QString& every, const QString& mask)
{
    QString out = amounts;
    // The first mark is Monday. A mask shorter than seven leaves the remaining days unticked.
    for (int d = 0; d < 7 && d < mask.size(); ++d)
        if (mask.at(d) == u'1')
            out += u' ' + dayColumn(d);
    const QString n = every.trimmed();
    if (!n.isEmpty() && n != QLatin1String("1") && n != QLatin1String("0"))
        out += u' ' + L("STR_CADA", "CADA ").trimmed() + u' ' + n + u' ' + L("STR_CSEMANAS", "SEMANAS");
    return out;
}

// Gives the code back whole as soon as a part is not understood, so nothing is half translated.
// "1-0-0-1:D:D:3" becomes "1-0-0-1 CADA 3 DIAS".
QString legibleCode(const QString& code)
{
    const qsizetype colon = code.indexOf(u':');
    if (colon <= 0)
        return code;
    const QString amountsText = code.left(colon);
    const QString rest = code.mid(colon + 1);
    const QStringList amounts = amountsText.split(u'-');
    for (const QString& a : amounts)
        if (!isPosologyAmount(a))
            return code;
    if (rest == QLatin1String("T")) {
        if (amounts.size() != 28)
            return code;
        const QString sameEveryDay = DiasSemanaTexto(amountsText);
        return sameEveryDay != amountsText ? sameEveryDay : legibleTable(amounts);
    }
    if (amounts.size() != 4)
        return code;
    static const QRegularExpression mask(QStringLiteral("^S:(\\d+):([01]{1,7})$"));
    if (const auto m = mask.match(rest); m.hasMatch())
        return legibleMask(amountsText, m.captured(1), m.captured(2));
    // Every day needs no rule: the amounts alone say it.
    if (rest == QLatin1String("D:D:1") || rest == QLatin1String("1"))
        return amountsText;
    // The rule line of the multi-line text is its last line.
    const QString full = TextoPosologia(code, 0);
    if (full == code)
        return code;
    const QStringList lines = full.split(kBreak, Qt::SkipEmptyParts);
    const QString rule = lines.isEmpty() ? QString() : lines.last().simplified();
    return rule.isEmpty() ? code : amountsText + u' ' + rule;
}

} // namespace

QString PosologiaLegible(const QString& texto)
{
    // A console stores a load file's posology as the file writes it.
    QStringList lines = QString(texto).replace(u'@', u'\n').split(u'\n');
    for (QString& line : lines) {
        // Whatever follows this mark is set aside and put back untouched, mark included, since
        // legibleCode would otherwise read it as part of the rule.
        const qsizetype us = line.indexOf(QChar(0xE7));
        const QString head = us < 0 ? line : line.left(us);
        const QString tail = us < 0 ? QString() : line.mid(us);
        line = legibleCode(head) + tail;
    }
    return lines.join(u'\n');
}

QString TextoPosologiaImpresa(const QString& codigo)
{
    if (codigo.isEmpty())
        return {};
    const QString full = TextoPosologia(codigo, 0);
    // A changed text is already laid out with its breaks. An unchanged one, such as a weekday
    // mask, falls through to the compact wording, with kBreak after each line to match.
    if (full != codigo)
        return full;
    QString out;
    for (const QString& line : PosologiaLegible(codigo).split(u'\n'))
        out += line + kBreak;
    return out;
}

} // namespace qorv
