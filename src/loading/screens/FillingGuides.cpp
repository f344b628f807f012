/*
 * Works out what a guide for filling a blister by hand shows, apart from drawing it: which guide
 * to open, the text of each cell, the warning and the picture. A dose text is split into 28 cells
 * by cellTexts, which passes each count to cellText; fractionText words the portion for both cells
 * and warnings. guideArguments packs a request into a map and guideFromArguments rebuilds it, so
 * the two must keep the same keys.
 */
#include "loading/screens/FillingGuides.h"

#include "base/Language.h"
#include "machine/Dosis.h"

#include <QVariant>

#include <algorithm>

namespace qorv {

GuideForType guideForBlisterType(int tipoBlister)
{
    switch (tipoBlister) {
    case 0:
        return {GuideChoice::Show, GuideKind::Round};
    case 1:
        return {GuideChoice::Show, GuideKind::Square};
    case 2:
        return {GuideChoice::Show, GuideKind::Front};
    case 3:
        // The kind given here and in the default is only a filler, since neither choice shows a
        // guide.
        return {GuideChoice::Confirm, GuideKind::Square};
    default:
        return {GuideChoice::Cancel, GuideKind::Square};
    }
}

QString fractionText(const Fraction& porcion)
{
    // Every guide and the warning say the same: a bare count would ask for
    // whole tablets where a portion is meant.
    if (porcion.isZero() || porcion.isWhole())
        return {};
    return porcion.ratioText();
}

QString cellText(GuideKind kind, const QString& count, const Fraction& porcion)
{
    const QString n = count.trimmed();
    bool ok = false;
    const int value = n.toInt(&ok);
    // A text that is not an integer has ok false and goes on as it stands; testing the value alone
    // would not do, because a failed toInt also gives 0.
    if (n.isEmpty() || (ok && value == 0))
        return {};
    const QString fraction = fractionText(porcion);
    if (fraction.isEmpty())
        return n;
    // With a portion of 1/2, a count of 1 gives "1/2", and 2 gives "2(1/2)" in the round guide or
    // "2 ( 1/2 )" in the others.
    if (ok && value == 1)
        return fraction;
    if (kind == GuideKind::Round)
        return n + u'(' + fraction + u')';
    return n + QStringLiteral(" ( ") + fraction + QStringLiteral(" )");
}

QString TextoCeldaCuadrado(const QString& count, const Fraction& porcion)
{
    return cellText(GuideKind::Square, count, porcion);
}

QString TextoCeldaRedondo(const QString& count, const Fraction& porcion)
{
    return cellText(GuideKind::Round, count, porcion);
}

QString TextoCeldaCuadradoDelante(const QString& count, const Fraction& porcion)
{
    return cellText(GuideKind::Front, count, porcion);
}

QStringList cellTexts(GuideKind kind, const QString& doseText, const Fraction& porcion)
{
    const QStringList counts = doseText.split(u';');
    QStringList cells;
    // Counts beyond the 28th are dropped, so the result has 28 entries however long the text is.
    for (int i = 0; i < 28; ++i)
        cells << (i < counts.size() ? cellText(kind, counts.at(i), porcion) : QString());
    return cells;
}

GuideCell guideCell(int position)
{
    // Four takes make a day: position 5 is day 2, take 1, which guideCellName writes as C2, and
    // position 27 is N7.
    return {position / 4 + 1, position % 4};
}

QString guideCellName(int position)
{
    static const char takes[] = {'D', 'C', 'T', 'N'};
    // The take indexes the letters, so the position must not be negative.
    const GuideCell c = guideCell(position);
    return QString(QLatin1Char(takes[c.take])) + QString::number(c.day);
}

DoseWarning TextoAvisoDosis(const DoseWarningFacts& f)
{
    DoseWarning w;
    if (f.iavisoMP) {
        w.kind = 1;
        w.text = Lng("CAPTION_MANIPULAR_PRECAUCION", "¡¡¡ MANIPULAR CON PRECAUCION !!!");
    }
    // Tested second, so for a dose with both flags this text replaces the precaution one; the kind
    // is 1 either way.
    if (f.iavisoBli) {
        w.kind = 1;
        w.text = Lng("CAPTION_INFO_BLISTER", "¡¡¡ MEDICACION EMBLISTADA!!!");
    }
    // From here on the first cause found sets the kind, and later ones only add lines. A notice
    // with a half pill keeps kind 3 and gets the portion below its text.
    if (f.iaviso == 1) {
        if (w.kind != 0) {
            w.text += u'\n' + f.laviso;
        } else {
            w.kind = 3;
            w.text = f.laviso;
        }
    }
    if (!f.porcion.isWhole()) {
        const QString fraction = fractionText(f.porcion);
        const QString part = fraction.isEmpty() ? QString() : fraction + QStringLiteral("   ");
        const QString atencion = Lng("CAPTION_ATENCION", "ATENCION !!!!!!!!!");
        const QString comprimido = Lng("STR_COMPRIMIDO", "COMPRIMIDO");
        if (w.kind != 0) {
            w.text += u'\n' + atencion + part + comprimido;
        } else {
            w.kind = 2;
            w.text = atencion + u'\n' + part + comprimido;
        }
    }
    return w;
}

DoseWarning TextoAvisoDosis(const TDosis& d)
{
    // The facts are filled by position, so this list has to follow the field order of
    // DoseWarningFacts; the first two are both flags, and a swap would still compile.
    return TextoAvisoDosis(DoseWarningFacts{d.iavisoMP, d.iavisoBli, d.iaviso, d.laviso, d.Porcion});
}

GuidePicture guidePicture(int idioma, bool reminderDevice)
{
    if (reminderDevice)
        return GuidePicture::Device;
    switch (idioma) {
    case 0:
        return GuidePicture::Spanish;
    case 1:
        return GuidePicture::Portuguese;
    case 2:
        return GuidePicture::French;
    case 4:
        return GuidePicture::Italian;
    default:
        return GuidePicture::English;
    }
}

bool usesReminderDevice(const QVariant& deviceToma, const QVariant& icarporToma)
{
    const auto isOne = [](const QVariant& v) {
        if (v.isNull() || !v.isValid())
            return false;
        bool ok = false;
        const int n = v.toString().trimmed().toInt(&ok);
        // A true bool turns into the text "true", which toInt rejects, so it needs its own test;
        // the text " 1 " passes the first one.
        return (ok && n == 1) || (v.typeId() == QMetaType::Bool && v.toBool());
    };
    return isOne(deviceToma) || isOne(icarporToma);
}

QVariantMap guideArguments(const FillingGuideRequest& r)
{
    return {{QStringLiteral("kind"), int(r.kind)},
            {QStringLiteral("paciente"), r.paciente},
            {QStringLiteral("producto"), r.producto},
            {QStringLiteral("descripcion"), r.descripcion},
            {QStringLiteral("inicio"), r.inicio},
            {QStringLiteral("aviso"), r.aviso},
            {QStringLiteral("tipoAviso"), r.tipoAviso},
            {QStringLiteral("caducidad"), r.caducidad},
            {QStringLiteral("serie"), r.serie},
            {QStringLiteral("lote"), r.lote},
            {QStringLiteral("porcionNum"), r.porcion.numerator()},
            {QStringLiteral("porcionDen"), r.porcion.denominator()},
            {QStringLiteral("dosis"), r.dosis},
            {QStringLiteral("idMedicamento"), r.idMedicamento},
            {QStringLiteral("idioma"), r.idioma},
            {QStringLiteral("device"), r.device}};
}

FillingGuideRequest guideFromArguments(const QVariantMap& a)
{
    FillingGuideRequest r;
    const int kind = a.value(QStringLiteral("kind"), int(GuideKind::Square)).toInt();
    r.kind = kind == int(GuideKind::Round) ? GuideKind::Round
        : kind == int(GuideKind::Front)    ? GuideKind::Front
                                           : GuideKind::Square;
    r.paciente = a.value(QStringLiteral("paciente")).toString();
    r.producto = a.value(QStringLiteral("producto")).toString();
    r.descripcion = a.value(QStringLiteral("descripcion")).toString();
    r.inicio = a.value(QStringLiteral("inicio")).toDate();
    r.aviso = a.value(QStringLiteral("aviso")).toString();
    // Clamped to the four warning kinds: 7 becomes 3 and -1 becomes 0.
    r.tipoAviso = std::clamp(a.value(QStringLiteral("tipoAviso")).toInt(), 0, 3);
    r.caducidad = a.value(QStringLiteral("caducidad")).toString();
    r.serie = a.value(QStringLiteral("serie")).toString();
    r.lote = a.value(QStringLiteral("lote")).toString();
    const qint64 den = a.value(QStringLiteral("porcionDen"), 1).toLongLong();
    // A missing denominator defaults to 1, but one that is zero, negative or unreadable gives a
    // whole pill instead of reaching Fraction.
    r.porcion = den > 0 ? Fraction(a.value(QStringLiteral("porcionNum"), 1).toLongLong(), den) : Fraction::whole();
    r.dosis = a.value(QStringLiteral("dosis")).toString();
    r.idMedicamento = a.value(QStringLiteral("idMedicamento")).toString();
    r.idioma = a.value(QStringLiteral("idioma")).toInt();
    r.device = a.value(QStringLiteral("device")).toBool();
    return r;
}

QString guideCaption(const QString& paciente)
{
    return Lng("CAPTION_ENT_PACIENTE", "PACIENTE") + QStringLiteral("  ") + paciente;
}

} // namespace qorv
