#include "base/DateText.h"

#include "base/SharedChecks.h"

namespace qorv {

QString TextoFechaHora(const QDateTime& momento)
{
    if (!momento.isValid())
        return QString();
    return momento.toString(momento.time() == QTime(0, 0) ? QStringLiteral("dd/MM/yyyy")
                                                          : QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString TextoFecha(const QDate& dia)
{
    return dia.isValid() ? dia.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString TextoValor(const QVariant& valor)
{
    if (valor.isNull())
        return QString();
    switch (valor.typeId()) {
    case QMetaType::QDate:
        return TextoFecha(valor.toDate());
    case QMetaType::QDateTime:
        return TextoFechaHora(valor.toDateTime());
    case QMetaType::Double:
    case QMetaType::Float:
        return TextoNumero(valor.toDouble());
    default:
        return valor.toString();
    }
}

int DigitosEn(QStringView t, qsizetype from, qsizetype n)
{
    int v = 0;
    for (qsizetype i = from; i < from + n; ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

QDate FechaDeTexto(const QString& text)
{
    const QString t = text.trimmed();
    // "dd/MM/yyyy" exactly: a valid day is what the format parser reads;
    // anything else of that length is left to it.
    if (t.size() == 10 && t[2] == u'/' && t[5] == u'/') {
        const int d = DigitosEn(t, 0, 2), m = DigitosEn(t, 3, 2), y = DigitosEn(t, 6, 4);
        if (d >= 0 && m >= 0 && y >= 0)
            if (const QDate fast(y, m, d); fast.isValid())
                return fast;
    }
    // The format's separators are literal: a text without '/' never reads
    // as "dd/MM/yyyy", so only the ISO reading is left.
    if (t.contains(u'/')) {
        const QDate d = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
        if (d.isValid())
            return d;
    }
    return QDate::fromString(t.left(10), Qt::ISODate);
}

} // namespace qorv
