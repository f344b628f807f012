/*
 * Turns typed texts into numbers and key bytes, passes them to NfcReader and hands back status,
 * data and a message for the screen. Input is checked before the card is touched, so a refused
 * text leaves estado at 0 and fills only mensaje; callers must look at mensaje, not at estado
 * alone. The test write goes through EscribirLineal and LeerLineal, and so shares their zero
 * padding and their cut at the first zero byte.
 */
#include "machine/NfcMaintenance.h"

#include "base/Cp1252.h"

namespace qorv {

namespace {

const char* const kNfcMantNumero = "You must enter a number between 0 and 255 or 0 and FF hexadecimal !";

// Accepts zero and any positive int, with spaces around it; the upper limit of the card is left to
// the back end. An empty text fails too, because toInt finds no number in it.
bool nfcMantEntero(const QString& s, int* v)
{
    bool ok = false;
    *v = s.trimmed().toInt(&ok);
    return ok && *v >= 0;
}

// Status 8 gives "$08 NO_CARD "; the name is added after toUpper, so only the number is changed by
// it.
QString nfcMantCodigo(int estado)
{
    return QStringLiteral("$%1 ").arg(estado, 2, 16, QLatin1Char('0')).toUpper() + NombreEstadoNfc(estado);
}

} // namespace

// One bad box rejects the whole key, so a caller never gets a partial one. The base matters: "10"
// is 16 in hexadecimal but 10 in decimal, and "FF" is refused in decimal.
std::optional<QByteArray> ClaveDeCajas(const QStringList& cajas, bool hex)
{
    if (cajas.size() != 6)
        return std::nullopt;
    QByteArray out;
    for (const QString& c : cajas) {
        bool ok = false;
        const int v = c.trimmed().toInt(&ok, hex ? 16 : 10);
        if (!ok || v < 0 || v > 255)
            return std::nullopt;
        out.append(char(v));
    }
    return out;
}

QStringList CajasDeClave(const QByteArray& clave, bool hex)
{
    QStringList out;
    // The cast keeps bytes above 127 positive where char is signed: 0xFF must give "255", not a
    // negative number.
    for (char c : clave)
        out << (hex ? QStringLiteral("%1").arg(quint8(c), 2, 16, QLatin1Char('0')).toUpper()
                    : QString::number(quint8(c)));
    return out;
}

bool CajaDecimalValida(const QString& texto)
{
    bool ok = false;
    const int v = texto.trimmed().toInt(&ok);
    // An empty box passes here, while ClaveDeCajas refuses it.
    return texto.trimmed().isEmpty() || (ok && v >= 0 && v <= 255);
}

NfcMaintenance::Resultado NfcMaintenance::LeerLineal(const QString& direccion, const QString& longitud)
{
    Resultado r;
    if (direccion.trimmed().isEmpty()) {
        r.mensaje = QStringLiteral("You must enter the LINEAR ADDRESS !");
        return r;
    }
    if (longitud.trimmed().isEmpty()) {
        r.mensaje = QStringLiteral("You must enter the DATA LENGTH !");
        return r;
    }
    int dir = 0, lon = 0;
    if (!nfcMantEntero(direccion, &dir) || !nfcMantEntero(longitud, &lon)) {
        r.mensaje = QString::fromLatin1(kNfcMantNumero);
        return r;
    }
    QByteArray datos;
    r.estado = m_lector.leer(dir, lon, &datos);
    if (r.estado != 0) {
        r.mensaje = nfcMantCodigo(r.estado);
        return r;
    }
    // Counted before the cut at the zero byte, so bytes can exceed the length of datos.
    r.bytes = int(datos.size());
    const int cero = datos.indexOf('\0');
    r.datos = fromCp1252(cero >= 0 ? datos.left(cero) : datos);
    return r;
}

NfcMaintenance::Resultado NfcMaintenance::EscribirLineal(const QString& texto, const QString& direccion,
                                                         const QString& longitud)
{
    Resultado r;
    if (texto.isEmpty()) {
        r.mensaje = QStringLiteral("You must enter any data !");
        return r;
    }
    if (direccion.trimmed().isEmpty()) {
        r.mensaje = QStringLiteral("You must enter the LINEAR ADDRESS !");
        return r;
    }
    if (longitud.trimmed().isEmpty()) {
        r.mensaje = QStringLiteral("You must enter the DATA LENGTH !");
        return r;
    }
    int dir = 0, lon = 0;
    if (!nfcMantEntero(direccion, &dir) || !nfcMantEntero(longitud, &lon)) {
        r.mensaje = QString::fromLatin1(kNfcMantNumero);
        return r;
    }
    // A length beyond the text writes zero bytes, never memory after it.
    QByteArray datos = toCp1252(texto).left(lon);
    // left(lon) keeps the size at or below lon, so the number of zeros is never negative: "abc"
    // with length 10 gets 7.
    datos.append(QByteArray(lon - datos.size(), '\0'));
    r.estado = m_lector.escribir(datos, dir, &r.bytes);
    if (r.estado != 0)
        r.mensaje = nfcMantCodigo(r.estado);
    return r;
}

NfcMaintenance::Resultado NfcMaintenance::EscribirPrueba(const QString& texto)
{
    Resultado r;
    if (texto.isEmpty()) {
        r.mensaje = QStringLiteral("Introduce algún valor para excribir!");
        return r;
    }
    if (!m_lector.Ready()) {
        // A reader fault takes precedence over the card's. The card status may be -1, which has no
        // name, hence the qMax below.
        r.estado = m_lector.EstadoLector() != 0 ? m_lector.EstadoLector() : m_lector.EstadoTarjeta();
        r.mensaje = QStringLiteral("Problemas escritura tarjeta\n\r") + NombreEstadoNfc(qMax(r.estado, 0));
        return r;
    }
    const Resultado w = EscribirLineal(texto, QStringLiteral("1"), QStringLiteral("500"));
    if (w.estado != 0) {
        r.estado = w.estado;
        r.mensaje = QStringLiteral("Problemas escritura tarjeta\n\r") + NombreEstadoNfc(w.estado);
        return r;
    }
    const Resultado l = LeerLineal(QStringLiteral("1"), QStringLiteral("500"));
    r.estado = l.estado;
    r.bytes = w.bytes;
    // The padding ends a shorter text on the way back; of a longer one only the first 500
    // characters are compared.
    r.datos = l.datos.left(int(texto.size()));
    if (l.estado != 0)
        r.mensaje = QStringLiteral("Problemas lectura tarjeta\n\r") + NombreEstadoNfc(l.estado);
    else if (r.datos != texto.left(500))
        r.mensaje = QStringLiteral("problemas en escritura");
    return r;
}

NfcMaintenance::Resultado NfcMaintenance::LeerPrueba()
{
    return LeerLineal(QStringLiteral("1"), QStringLiteral("500"));
}

QString NfcMaintenance::FormatearTarjeta(const QStringList& a, const QStringList& b, bool hex)
{
    // Both keys must parse before the card is written.
    const auto ka = ClaveDeCajas(a, hex), kb = ClaveDeCajas(b, hex);
    if (!ka || !kb)
        return QString::fromLatin1(kNfcMantNumero);
    return m_lector.formatearClaves(*ka, *kb) == 0 ? QStringLiteral("Card keys are formatted successfully !")
                                                   : QStringLiteral("Card keys are not formatted successfully !");
}

QString NfcMaintenance::FormatearLector(const QStringList& clave, bool hex)
{
    const auto k = ClaveDeCajas(clave, hex);
    if (!k)
        return QString::fromLatin1(kNfcMantNumero);
    return m_lector.backend().ReaderKeyWrite(*k, 0) == 0 ? QStringLiteral("Reader key is formatted successfully !")
                                                         : QStringLiteral("Reader key is not formatted successfully !");
}

} // namespace qorv
