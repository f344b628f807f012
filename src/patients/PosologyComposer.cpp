/*
 * Turns the state of the posology controls into the stored text and back, and checks it before
 * saving. A stored text is either four take amounts joined by "-" plus a suffix opened by ":" that
 * names the repetition, or 28 weekly amounts ending in ":T". Writing goes through
 * PosologiaCompuesta, which picks the form by weeklyTableShown. Reading takes two calls for the
 * first form: CargarPosologia for the repetition and the layout, LeerTomas for the amounts; the
 * weekly form needs only CargarPosologia. The take hours travel in a text of their own through
 * LeerHoras and TextoHoras.
 */
#include "patients/PosologyComposer.h"

#include "base/Language.h"
#include "machine/Posologia.h"

#include <QStringList>

namespace qorv {

namespace {

// Five characters, as wide as "08:30": LeerHoras cuts its text into slots of this width.
const QString kBlankHour = QStringLiteral("  :  ");

// The exact value behind a combo index, thirds included. The order must match FraccionATexto and
// the combo's entries; -1 and 0 both give zero.
Fraction fractionOfIndex(int index)
{
    switch (index) {
    case 1:
        return Fraction(1, 4);
    case 2:
        return Fraction(1, 2);
    case 3:
        return Fraction(3, 4);
    case 4:
        return Fraction(1, 3);
    case 5:
        return Fraction(2, 3);
    case 6:
        return Fraction(1, 8);
    default:
        return Fraction();
    }
}

// Typed numbers are stored without blanks.
QString noBlanks(QString s)
{
    s.remove(u' ');
    return s;
}

// A count the rules can use: digits only, above 0. A sign would break the
// "-"-separated amounts, so "-2" is refused like any other non-number.
bool isCount(const QString& raw)
{
    const QString s = noBlanks(raw);
    if (s.isEmpty())
        return false;
    for (QChar ch : s)
        if (!ch.isDigit())
            return false;
    bool ok = false;
    // Digits alone are not enough: "0" and "00" fail the test against zero, and a number too long
    // for 64 bits fails the conversion.
    const qint64 v = s.toLongLong(&ok);
    return ok && v > 0;
}

// The key serves twice, to look up the translation and to identify the problem for the caller;
// `text` is the Spanish default, read as UTF-8.
PosologyProblem problem(const char* key, const char* text, const char* control)
{
    return {QLatin1String(key), Lng(QLatin1String(key), QString::fromUtf8(text)), QLatin1String(control)};
}

// ExtraerToken: the text before the first separator, removed from `source`
// with the separator; without one the whole text.
QString extraerToken(QString& source, QChar sep)
{
    // Repeated calls walk through the text: "D:2" gives "D" and leaves "2", the next call gives
    // "2" and leaves nothing. Calls beyond the end give empty strings, so the readers below need
    // no test for missing fields.
    const qsizetype i = source.indexOf(sep);
    if (i < 0) {
        QString all = source;
        source.clear();
        return all;
    }
    QString head = source.left(i);
    source.remove(0, i + 1);
    return head;
}

} // namespace

// Counter "2" with index 3 gives "2,75"; without a portion the counter stands alone.
QString TakeAmount::text() const
{
    return counter + FraccionATexto(fraction);
}

// Index 4 counts as exactly 1/3 here, although text() writes it as ",33".
Fraction TakeAmount::value() const
{
    return Fraction(counter.toLongLong()) + fractionOfIndex(fraction);
}

bool TakeAmount::isZero() const
{
    return counter == QLatin1String("0") && fraction <= 0;
}

// Only the whole part moves: "1,5" becomes "2,5".
void TakeAmount::increment()
{
    counter = QString::number(counter.toLongLong() + 1);
}

void TakeAmount::decrement()
{
    // A negative counter would bring a "-" into the text, where it separates the amounts. The
    // portion is left alone, so "0,5" stays "0,5".
    if (counter != QLatin1String("0"))
        counter = QString::number(qMax<qint64>(0, counter.toLongLong() - 1));
}

// Each page sets weeklyTableShown, the flag the composing functions look at first. Flags that a
// case does not name keep their value.
void PosologyControls::setPage(PosologyPage p)
{
    page = p;
    switch (p) {
    case PosologyPage::Dias:
        takePanelShown = dosePanelShown = dailyPanelShown = true;
        monthlyPanelShown = weeklyTableShown = false;
        kind = PosologyKind::Diaria;
        break;
    case PosologyPage::Semanal:
        takePanelShown = dosePanelShown = false;
        maskPanelShown = weeklyTableShown = true;
        monthlyPanelShown = false;
        kind = PosologyKind::Semanal;
        break;
    case PosologyPage::Mensual:
        takePanelShown = dosePanelShown = monthlyPanelShown = true;
        weeklyTableShown = dailyPanelShown = false;
        kind = PosologyKind::Mensual;
        break;
    }
}

// Changes the kind and its panels but neither the page nor weeklyTableShown. Semanal here is the
// weekday mask written as ":S:", not the 28-cell table, which setPage opens.
void PosologyControls::setKind(PosologyKind k)
{
    kind = k;
    switch (k) {
    case PosologyKind::Diaria:
        dailyPanelShown = takePanelShown = true;
        maskPanelShown = monthlyPanelShown = false;
        break;
    case PosologyKind::Semanal:
        dailyPanelShown = takePanelShown = monthlyPanelShown = false;
        maskPanelShown = true;
        break;
    case PosologyKind::Mensual:
        dailyPanelShown = maskPanelShown = false;
        monthlyPanelShown = takePanelShown = true;
        break;
    }
}

void PosologyControls::resetAmounts()
{
    for (TakeAmount& t : takes)
        t.counter = QStringLiteral("0");
    stamp.counter = QStringLiteral("0");
    // Set directly and not through setKind, so the panels shown stay as they are.
    kind = PosologyKind::Diaria;
}

// An index outside 0 to 27 is ignored; stampDay(7), which asks for 28 to 31, changes nothing.
void PosologyControls::stampCell(int index)
{
    // A stamp of nothing leaves the cell blank, as a cell never stamped and
    // as a stored 0 reads back: a "0" among blanks would read as a dose.
    if (index >= 0 && index < 28)
        cells[size_t(index)] = stamp.isZero() ? QString() : stamp.text();
}

void PosologyControls::stampDay(int day)
{
    // The cells run day by day, four to a day: day 2 covers cells 8 to 11.
    for (int t = 0; t < 4; ++t)
        stampCell(day * 4 + t);
}

void PosologyControls::stampTake(int take)
{
    // The same take lies four cells apart: take 1 covers 1, 5, 9 and so on up to 25. `take` must
    // be 0 to 3, since 4 would land on the next day's first take.
    for (int d = 0; d < 7; ++d)
        stampCell(d * 4 + take);
}

// Two decimals at most, cut and not rounded: 2/3 is ",66" and 1/8 is ",12". These texts are the
// stored form, so changing one changes what PonerDosisEnControles has to recognise.
QString FraccionATexto(int index)
{
    switch (index) {
    case 1:
        return QStringLiteral(",25");
    case 2:
        return QStringLiteral(",5");
    case 3:
        return QStringLiteral(",75");
    case 4:
        return QStringLiteral(",33");
    case 5:
        return QStringLiteral(",66");
    case 6:
        return QStringLiteral(",12");
    default:
        return QString();
    }
}

// Only the exact text "0" is emptied; "0,5" stays. It is used when the weekly table is read, and
// VacioACero does the reverse when it is written.
QString CeroAVacio(const QString& text)
{
    return text == QLatin1String("0") ? QString() : text;
}

QString VacioACero(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("0") : text;
}

Fraction SumaDosis(const QString& text)
{
    Fraction sum;
    for (const QString& part : text.split(u'-')) {
        Fraction v;
        if (Posologia::readAmount(part, v))
            sum += v;
    }
    return sum;
}

bool EsHoraValida(const QString& text)
{
    // No hour is a valid answer, whether as the blank mask, as blanks or as a lone colon.
    if (text == kBlankHour || text.trimmed().isEmpty() || text.trimmed() == QLatin1String(":"))
        return true;
    // The form is fixed at two digits, colon, two digits: "08:30" passes and "8:30" fails on its
    // length.
    if (text.size() != 5 || text.at(2) != u':')
        return false;
    // The digits are tested before the conversion because toInt would also accept a sign or a
    // leading blank, as in "+8" or " 8".
    const auto number = [](QStringView s, int& out) {
        for (QChar ch : s)
            if (!ch.isDigit())
                return false;
        out = s.toInt();
        return true;
    };
    int h = 0, m = 0;
    return number(QStringView(text).left(2), h) && number(QStringView(text).mid(3, 2), m) && h <= 24 && m <= 59;
}

// An empty text passes, so a caller that needs at least one number must test for that itself, as
// ComprobarPosologia does. "1, 15" passes because blanks are dropped; "1,,15" and "1," fail on
// their empty part.
bool EsListaEnteros(const QString& text)
{
    if (text.isEmpty())
        return true;
    for (const QString& part : text.split(u',')) {
        const QString p = noBlanks(part);
        if (p.isEmpty())
            return false;
        for (QChar ch : p)
            if (!ch.isDigit())
                return false;
    }
    return true;
}

QString TextoTablaSemanal(const PosologyControls& c)
{
    QStringList parts;
    // Blank cells are written as "0" so that all 28 positions are present; the reader knows the
    // day and take of an amount only by its position.
    for (const QString& cell : c.cells)
        parts << VacioACero(noBlanks(cell));
    return parts.join(u'-') + QStringLiteral(":T");
}

QString ComponerPosologia(const PosologyControls& c)
{
    // The table takes precedence over the kind, and in this case the result is a whole text, not a
    // suffix.
    if (c.weeklyTableShown)
        return TextoTablaSemanal(c);
    switch (c.kind) {
    case PosologyKind::Diaria:
        switch (c.daily) {
        case 1:
            return QStringLiteral(":D:D:") + noBlanks(c.Dnum);
        case 2:
            return QStringLiteral(":D:R:") + noBlanks(c.DnumT) + u':' + noBlanks(c.DnumD);
        case 3:
            return QStringLiteral(":D:P");
        case 4:
            return QStringLiteral(":D:I");
        default:
            return QString();
        }
    // The mask has one character for each day, Monday first: every 2 weeks on Monday and Wednesday
    // gives ":S:2:1010000".
    case PosologyKind::Semanal: {
        QString mask;
        for (bool d : c.days)
            mask += d ? u'1' : u'0';
        return QStringLiteral(":S:") + noBlanks(c.Snum) + u':' + mask;
    }
    case PosologyKind::Mensual:
        switch (c.monthly) {
        case 1:
            return QStringLiteral(":M:D:") + noBlanks(c.M1dia) + u':' + noBlanks(c.M1num);
        // The combos count from 0 and the text from 1, so indexes 4 and 7 with 1 month give
        // ":M:P:5:8:1". CargarPosologia subtracts the 1 again.
        case 2:
            return QStringLiteral(":M:P:") + QString::number(c.M2NCur + 1) + u':' + QString::number(c.M2DetCur + 1)
                + u':' + noBlanks(c.M2num);
        case 3:
            return QStringLiteral(":M:I:") + noBlanks(c.M3Diad) + u':' + noBlanks(c.M3Diah) + u':' + noBlanks(c.M3Num);
        default:
            // With no monthly rule chosen ":M:" still remains, so that a reload returns to the
            // monthly page. An unchosen daily rule leaves no suffix, and the reload then stays on
            // the daily page.
            return QStringLiteral(":M:");
        }
    }
    return QString();
}

QString PosologiaCompuesta(const PosologyControls& c)
{
    if (!c.pageControlShown)
        return QString();
    // Tested before the amounts are joined; otherwise the four takes would be put in front of the
    // 28 weekly values.
    if (c.weeklyTableShown)
        return TextoTablaSemanal(c);
    QStringList amounts;
    for (const TakeAmount& t : c.takes)
        amounts << t.text();
    // Takes 1, 0, 0,5 and 0 repeated every 2 days give "1-0-0,5-0:D:D:2". The suffix brings its
    // own leading colon.
    return amounts.join(u'-') + ComponerPosologia(c);
}

// For the take form the amounts are split off but not stored; LeerTomas reads them. Controls of a
// rule the text does not name keep the values they had.
void CargarPosologia(PosologyControls& c, const QString& text)
{
    QString rest = text;
    const QString amounts = extraerToken(rest, u':');
    // A weekly table has nothing but "T" after its first colon.
    if (rest == QLatin1String("T")) {
        c.pageControlShown = true;
        c.page = PosologyPage::Semanal;
        c.dosePanelShown = c.takePanelShown = c.monthlyPanelShown = false;
        c.weeklyTableShown = true;
        const QStringList parts = amounts.split(u'-');
        // A table with fewer than 28 values leaves the remaining cells blank, and values beyond 28
        // are dropped. Stored zeros come back as blanks.
        for (int i = 0; i < 28; ++i)
            c.cells[size_t(i)] = i < parts.size() ? CeroAVacio(parts.at(i)) : QString();
        return;
    }
    // The daily layout is the starting point for every other text, including one of bare amounts;
    // the "M" branch below replaces it.
    c.pageControlShown = true;
    c.page = PosologyPage::Dias;
    c.dosePanelShown = true;
    c.weeklyTableShown = false;
    c.takePanelShown = c.dailyPanelShown = true;
    c.monthlyPanelShown = false;

    QString code = extraerToken(rest, u':');
    // "1-0-0-0:3" is rewritten as if it ended in ":D:3", so the "D" branch below reads it as every
    // 3 days.
    if (code.size() == 1 && code.at(0) >= u'1' && code.at(0) <= u'7') {
        // The older form: a bare digit is "every n days".
        rest = QStringLiteral("D:") + code;
        code = QStringLiteral("D");
    }
    if (code == QLatin1String("D")) {
        // Runs after the layout above, because it switches some of the same panels.
        c.setKind(PosologyKind::Diaria);
        const QString how = extraerToken(rest, u':');
        if (how == QLatin1String("D")) {
            c.daily = 1;
            c.Dnum = extraerToken(rest, u':');
        } else if (how == QLatin1String("R")) {
            c.daily = 2;
            c.DnumT = extraerToken(rest, u':');
            c.DnumD = extraerToken(rest, u':');
        } else if (how == QLatin1String("P")) {
            c.daily = 3;
        } else if (how == QLatin1String("I")) {
            c.daily = 4;
        }
    } else if (code == QLatin1String("S")) {
        // The page stays on Dias; setKind hides the daily and take panels and marks the mask panel
        // as shown.
        c.setKind(PosologyKind::Semanal);
        c.Snum = extraerToken(rest, u':');
        const QString mask = extraerToken(rest, u':');
        // Days missing from a short mask are unticked, so no tick of an earlier text survives.
        for (int i = 0; i < 7; ++i)
            c.days[size_t(i)] = i < mask.size() && mask.at(i) == u'1';
    } else if (code == QLatin1String("M")) {
        c.page = PosologyPage::Mensual;
        c.dosePanelShown = c.takePanelShown = c.monthlyPanelShown = true;
        c.weeklyTableShown = c.dailyPanelShown = false;
        c.setKind(PosologyKind::Mensual);
        const QString how = extraerToken(rest, u':');
        if (how == QLatin1String("D")) {
            c.monthly = 1;
            c.M1dia = extraerToken(rest, u':');
            c.M1num = extraerToken(rest, u':');
        } else if (how == QLatin1String("P")) {
            c.monthly = 2;
            // A missing or unreadable number converts to 0 and so becomes -1, the value for
            // nothing chosen, which ComprobarPosologia refuses.
            c.M2NCur = extraerToken(rest, u':').toInt() - 1;
            c.M2DetCur = extraerToken(rest, u':').toInt() - 1;
            c.M2num = extraerToken(rest, u':');
        } else if (how == QLatin1String("I")) {
            c.monthly = 3;
            c.M3Diad = extraerToken(rest, u':');
            c.M3Diah = extraerToken(rest, u':');
            c.M3Num = extraerToken(rest, u':');
        }
    }
}

void PonerDosisEnControles(const QString& amount, TakeAmount& take)
{
    // The comma is looked for first and the point only without one, so both "1,5" and "1.5" are
    // split.
    qsizetype sep = amount.indexOf(u',');
    if (sep < 0)
        sep = amount.indexOf(u'.');
    const QString whole = (sep < 0 ? amount : amount.left(sep)).trimmed();
    // An amount without a whole part, such as ",5", gets the counter "0".
    take.counter = whole.isEmpty() ? QStringLiteral("0") : whole;
    if (sep < 0)
        return;
    const QString portion = amount.mid(sep + 1);
    // A single blank is the combo's own entry for no portion, index 0.
    if (portion == QLatin1String(" ")) {
        take.fraction = 0;
        return;
    }
    // The portion by its value, so that "1,50" is a half like "1,5".
    Fraction f;
    if (!Fraction::fromAmountFractionText(portion, f))
        return;
    // Exact fractions are compared, so no tolerance is needed. The search starts at 0, so a
    // portion worth zero selects the blank entry and not -1.
    for (int i = 0; i <= 6; ++i) {
        if (fractionOfIndex(i) == f) {
            take.fraction = i;
            return;
        }
    }
}

void LeerTomas(PosologyControls& c, const QString& text)
{
    QString s = text;
    for (int i = 0; i < 3; ++i)
        PonerDosisEnControles(extraerToken(s, u'-'), c.takes[size_t(i)]);
    // The fourth amount ends at the colon, not at a dash, which keeps the suffix out of it:
    // "1-0-0,5-0:D:D:2" gives 1, 0, 0,5 and 0. Takes missing from a short text get the counter
    // "0".
    PonerDosisEnControles(extraerToken(s, u':'), c.takes[3]);
}

void LeerHoras(PosologyControls& c, const QString& dosisS4)
{
    for (int i = 0; i < 4; ++i) {
        // The slots start at 0, 5, 10 and 15, so the closing ";" that TextoHoras writes at
        // position 20 is not read. A text that ends early leaves the later takes blank.
        const QString h = dosisS4.mid(i * 5, 5);
        c.hours[size_t(i)] = h.isEmpty() ? kBlankHour : h;
    }
}

QString TextoHoras(const PosologyControls& c)
{
    bool allBlank = true;
    QString out;
    for (const QString& h : c.hours) {
        const QString v = h.isEmpty() ? kBlankHour : h;
        if (v != kBlankHour)
            allBlank = false;
        // Once one hour is set the blank ones are written out as well, since the position tells
        // which take an hour belongs to. Each hour must therefore keep its five characters.
        out += v;
    }
    return allBlank ? QString() : out + u';';
}

std::optional<PosologyProblem> ComprobarPosologia(const PosologyControls& c)
{
    // One take with an amount is enough, and this is asked before any question about the
    // repetition.
    bool any = false;
    for (const TakeAmount& t : c.takes)
        any = any || !t.isZero();
    if (!any)
        return problem("ERR_TOMA_NO_DEFINIDA", "NO SE HA ESPECIFICADO NINGUNA TOMA", "ComboBoxDesayuno");
    if (c.kind == PosologyKind::Diaria) {
        switch (c.daily) {
        case 1:
            if (!isCount(c.Dnum))
                return problem("ERR_SELECT_NUMERO_DIAS", "FALTA INDICAR CADA CUANTOS DIAS", "Dnum");
            break;
        case 2:
            if (!isCount(c.DnumT))
                return problem("ERR_SELECT_NUMERO_DIAS_TOMA", "FALTA INDICAR EL NUMERO DE DIAS DE TOMA", "DnumT");
            if (!isCount(c.DnumD))
                return problem("ERR_SELECT_NUMERO_DIAS_DESCANSO", "FALTA INDICAR EL NUMERO DE DIAS DE DESCANSO",
                               "DnumD");
            break;
        case 3:
        case 4:
            break;
        default:
            return problem("ERR_SECLECT_CRITERIO", "SELECCIONAR UN CRITERIO DE REPETICION", "RBD1");
        }
    } else if (c.kind == PosologyKind::Mensual) {
        // The emptiness test is needed because EsListaEnteros accepts an empty text, and the
        // field's initial " " becomes empty once its blanks are gone. A lone "0" is refused as
        // well.
        const auto dayList = [](const QString& s) {
            const QString t = noBlanks(s);
            return !t.isEmpty() && t != QLatin1String("0") && EsListaEnteros(t);
        };
        switch (c.monthly) {
        case 1:
            if (!dayList(c.M1dia))
                return problem("ERR_SELECT_DIA_MES", "FALTA INDICAR EL DIA DEL MES", "M1dia");
            if (!isCount(c.M1num))
                return problem("ERR_SELECT_NUMERO_MESES", "FALTA INDICAR CADA CUANTOS MESES", "M1num");
            break;
        case 2:
            // -1 means that nothing is selected in the combo. Both combos share one message, so
            // the control name tells them apart.
            if (c.M2NCur < 0)
                return problem("ERR_SELECT_OPCION", "SELECCIONAR UNA DE LAS OPCIONES", "M2NCur");
            if (c.M2DetCur < 0)
                return problem("ERR_SELECT_OPCION", "SELECCIONAR UNA DE LAS OPCIONES", "M2DetCur");
            if (!isCount(c.M2num))
                return problem("ERR_SELECT_NUMERO_MESES", "FALTA INDICAR CADA CUANTOS MESES", "M2num");
            break;
        case 3:
            if (!dayList(c.M3Diad))
                return problem("ERR_SELECT_DIA_MES", "FALTA INDICAR EL DIA DEL MES", "M3Diad");
            if (!dayList(c.M3Diah))
                return problem("ERR_SELECT_DIA_MES", "FALTA INDICAR EL DIA DEL MES", "M3Diah");
            if (!isCount(c.M3Num))
                return problem("ERR_SELECT_NUMERO_MESES", "FALTA INDICAR CADA CUANTOS MESES", "M3Num");
            break;
        default:
            return problem("ERR_SECLECT_CRITERIO", "SELECCIONAR UN CRITERIO DE REPETICION", "RBM1");
        }
    }
    return std::nullopt;
}

std::optional<PosologyProblem> ComprobarTablaSemanal(const PosologyControls& c)
{
    QString t = TextoTablaSemanal(c);
    // Takes off ":T", which would otherwise cling to the 28th amount and spoil its reading.
    t.chop(2);
    // The sum is tested, not the cells one by one, so a table holding only zeros, blanks or
    // unreadable amounts is refused.
    if (!(SumaDosis(t) > Fraction()))
        return problem("ERR_TOMA_NO_DEFINIDA", "NO SE HA ESPECIFICADO NINGUNA TOMA", "D1");
    return std::nullopt;
}

} // namespace qorv
