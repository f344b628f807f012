/*
 * Builds the text of the orders and requests sent to the machine, and splits message text back
 * into a name and fields. The functions keep no state and send nothing; each returns its result to
 * the caller. Orders carrying free text come in two forms chosen by a `unicode` flag: plain, with
 * the separators stripped from the text, or Base64 under a name ending in U. Both forms rely on
 * ";" ending a field and "|" ending the message.
 */
#include "machine/DispenserOrders.h"

#include <QByteArray>

namespace qorv {
namespace {

// name, then each field followed by ";", then "|".
QString compose(const char* name, const QStringList& fields)
{
    // Fields go in as given, so callers must strip or encode them first: a stray ";" would shift
    // the later fields and a "|" would end the message early. An empty field still gets its ";",
    // which keeps positions fixed: INIT with "3" gives "INIT;3;|".
    QString s = QString::fromLatin1(name) + QLatin1Char(';');
    for (const QString& f : fields) {
        s += f;
        s += QLatin1Char(';');
    }
    s += QLatin1Char('|');
    return s;
}

QStringList base64All(const QStringList& fields)
{
    QStringList out;
    out.reserve(fields.size());
    for (const QString& f : fields)
        out << dispenserBase64(f);
    return out;
}

} // namespace

// Separators are dropped, not replaced, so the original cannot be recovered: "A;B|C" becomes
// "ABC".
QString dispenserPlainField(const QString& text)
{
    QString s = text;
    s.remove(QLatin1Char(';'));
    s.remove(QLatin1Char('|'));
    return s;
}

// The Base64 alphabet has neither ";" nor "|", so text containing them survives the framing. Going
// through UTF-8 first keeps accented letters: "ñ" becomes "w7E=".
QString dispenserBase64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString dispenserFromBase64(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));
}

// Surrounding spaces are accepted, but empty text, "12a" or a number beyond the int range gives
// nullopt. Zero and negative numbers count as valid.
std::optional<int> dispenserPatientNumber(const QString& patientId)
{
    bool ok = false;
    const int n = patientId.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return n;
}

// The limit is inclusive: 4.9 selects the plain form, 5.0 the Unicode one.
bool dispenserUsesUnicode(double softVersion)
{
    return softVersion >= 5.0;
}

QString orderStart(const DispenserStartFields& f, bool unicode)
{
    if (unicode) {
        // The empty seventh field holds a position in both forms; without it the start mode would
        // move from eighth to seventh place.
        return compose("STARTU",
                       base64All({f.patientId, f.patientName, f.blisterId, f.doctorName, f.date, f.reference, QString(),
                                  f.startMode, f.manualFlag}));
    }
    return compose("START",
                   {dispenserPlainField(f.patientId), dispenserPlainField(f.patientName),
                    dispenserPlainField(f.blisterId), dispenserPlainField(f.doctorName), dispenserPlainField(f.date),
                    dispenserPlainField(f.reference), QString(), dispenserPlainField(f.startMode),
                    dispenserPlainField(f.manualFlag)});
}

// Only the Unicode form carries lot, expiry, warning, appearance and portion; the plain one sends
// eight "0" fields after the medication id. In the Unicode form the counts are encoded as one
// field, so their inner ";" no longer split it.
QString orderCharge(const DispenserChargeFields& f, bool unicode)
{
    if (unicode) {
        return compose("CHARGEU",
                       base64All({f.name, f.counts, f.description, f.medicationId, f.lot, f.expiry,
                                  QString::number(f.warningCode), f.warningText, QString::number(f.shape),
                                  QString::number(f.size), QString::number(f.score), f.printedText, f.colour1,
                                  f.colour2, f.colour3, QString::number(f.portionCode), QString::number(f.bilayer)}));
    }
    // The counts text holds its own ";" between the 28 cells.
    return compose("CHARGE",
                   {dispenserPlainField(f.name), f.counts, dispenserPlainField(f.description),
                    dispenserPlainField(f.medicationId), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                    QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                    QStringLiteral("0")});
}

QString orderInit(const QString& count)
{
    return compose("INIT", {dispenserPlainField(count)});
}

QString orderBlisterLabel(const QString& text, bool unicode)
{
    if (unicode)
        return compose("SET_BLISTER_LABELU", {dispenserBase64(text)});
    // The 28 captions are separated by ";" on purpose; only "|" must go.
    QString s = text;
    s.remove(QLatin1Char('|'));
    return compose("SET_BLISTER_LABEL", {s});
}

QString orderBarcodeAnswer(bool valid, const QString& message, bool unicode)
{
    // The Unicode form encodes the verdict too, so "1" travels as "MQ==".
    const QString verdict = valid ? QStringLiteral("1") : QStringLiteral("0");
    if (unicode)
        return compose("ANS_VALBARCODEU", {dispenserBase64(verdict), dispenserBase64(message)});
    return compose("ANS_VALBARCODE", {verdict, dispenserPlainField(message)});
}

QString orderClose()
{
    return QStringLiteral("CLOSE;|");
}
QString orderCancel()
{
    return QStringLiteral("CANCEL;|");
}
QString orderReboot()
{
    return QStringLiteral("REBOOT;|");
}
QString orderConfigTouch()
{
    return QStringLiteral("CONFIGTOUCH;|");
}

QString orderSetMachineId(const QString& id)
{
    return compose("SET_ID_MAQUINA", {dispenserPlainField(id)});
}

QString orderConfig(int idioma, int sonido, int recuperacion, int carga)
{
    return compose(
        "CONFIG",
        {QString::number(idioma), QString::number(sonido), QString::number(recuperacion), QString::number(carga)});
}

QString orderConfigIp(const QString& mip, const QString& sip, const QString& dip, const QString& mskip,
                      const QString& gatip)
{
    return compose("CONFIGIP",
                   {dispenserPlainField(mip), dispenserPlainField(sip), dispenserPlainField(dip),
                    dispenserPlainField(mskip), dispenserPlainField(gatip)});
}

QString orderCommMode(bool encipher, const QString& connectionKey)
{
    // The key is inserted unchanged, so it must hold no ";" or "|". Without enciphering it is
    // ignored, and an empty field keeps the count at two.
    return encipher ? compose("REQUESTCOMMODE", {QStringLiteral("1"), connectionKey})
                    : compose("REQUESTCOMMODE", {QStringLiteral("0"), QString()});
}

// Takes no key, so none can reach the log from here, and the fixed-length mask does not reveal the
// key's length.
QString orderCommModeForLog(bool encipher)
{
    return encipher ? QStringLiteral("REQUESTCOMMODE;1;********;|") : orderCommMode(false, QString());
}

QString requestStatus()
{
    return QStringLiteral("REQUESTSTATUS;|");
}
QString requestVersion()
{
    return QStringLiteral("REQUESTVERSION;|");
}
QString requestHT()
{
    return QStringLiteral("REQUESTHT;|");
}
QString requestIp()
{
    return QStringLiteral("REQUESTIP;|");
}
QString requestConfig()
{
    return QStringLiteral("REQUESTCONFIG;|");
}
QString requestInfo()
{
    return QStringLiteral("REQUESTINFO;|");
}

QString requestDiagnostic(bool launch)
{
    return launch ? QStringLiteral("DIAGNOSTICSTATUS;|") : QStringLiteral("REQUESTDIAGNOSTIC;|");
}

// Other messages come back untouched, because decoding plain fields as Base64 would garble them.
// The result is for reading only: decoded text may contain separators and can't be split reliably
// again.
QString dispenserDecodedForLog(const QString& message)
{
    const DispenserMessage m = splitDispenserMessage(message);
    const QString n = m.name.toUpper();
    if (n != QLatin1String("STARTU") && n != QLatin1String("CHARGEU") && n != QLatin1String("SET_BLISTER_LABELU")
        && n != QLatin1String("ANS_VALBARCODEU"))
        return message;
    QString s = m.name + QLatin1Char(';');
    for (const QString& f : m.fields)
        s += dispenserFromBase64(f) + QLatin1Char(';');
    return s + QLatin1Char('|');
}

DispenserMessage splitDispenserMessage(const QString& message)
{
    QString body = message;
    const qsizetype bar = body.indexOf(QLatin1Char('|'));
    if (bar >= 0)
        body.truncate(bar);
    QStringList parts = body.split(QLatin1Char(';'));
    DispenserMessage m;
    // Splitting even an empty text yields one item, so there is always a name to take, possibly
    // empty. "X;1;;|" gives the name X and the fields "1" and "": only the last empty item is
    // dropped, so genuine empty fields stay.
    m.name = parts.takeFirst();
    // Every field is followed by ";", so the split leaves one empty item.
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    m.fields = parts;
    return m;
}

} // namespace qorv
