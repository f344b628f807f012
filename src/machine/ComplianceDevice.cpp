/*
 * Drives a pillbox-alarm device over a serial link: greets it, sets its clock, start date, blister
 * number and alarm times, and reads back an adherence string. Connect must succeed before the
 * setters work, because they all send through one gate that checks the connection flag and the
 * open link. Each request begins with its own command byte. A failed write in a setter or in the
 * adherence request closes the link, so a new Connect is needed. Calls block their thread while
 * they pause or wait, and report through return values, ErrMes and optional callbacks.
 */
#include "machine/ComplianceDevice.h"

#include "base/Language.h"

#include <QElapsedTimer>
#include <QThread>

namespace qorv {

// Packs two decimal digits into one byte, tens in the high half: 47 gives 4 * 16 + 7 = 71, which
// is 0x47. The limit of 59 covers minutes as well as hours, days and months; anything outside 0 to
// 59 becomes 0xFF.
quint8 BcdDispositivo(int v)
{
    if (v < 0 || v > 59)
        return 0xFF;
    return quint8((v / 10) * 16 + v % 10);
}

namespace {

// Appends digit values, not characters: "05" adds the bytes 0 and 5. Only the first n characters
// are looked at, so a longer string passes. On failure out may already hold some digits, so
// callers must drop it.
bool cumpliDigits(const QString& s, int n, QByteArray* out)
{
    if (s.size() < n)
        return false;
    for (int i = 0; i < n; ++i) {
        const QChar c = s.at(i);
        if (c < u'0' || c > u'9')
            return false;
        out->append(char(c.unicode() - u'0'));
    }
    return true;
}

// Turns "0830" into 0x08 and 0x30. On failure the outputs stay unset and must not be read.
bool cumpliHHNN(const QString& t, quint8* h, quint8* n)
{
    if (t.size() != 4)
        return false;
    bool ok1 = false, ok2 = false;
    const int hh = t.left(2).toInt(&ok1), nn = t.mid(2, 2).toInt(&ok2);
    if (!ok1 || !ok2 || hh > 23 || nn > 59)
        return false;
    *h = BcdDispositivo(hh);
    *n = BcdDispositivo(nn);
    return true;
}

QString cumpliBytes(const QByteArray& b)
{
    QStringList v;
    // The cast keeps bytes above 127 from printing as negative numbers; the trace shows decimals,
    // so 0x47 appears as 71.
    for (char c : b)
        v << QString::number(quint8(c));
    return v.join(u' ');
}

} // namespace

TDosarionSerialCumpli::TDosarionSerialCumpli(std::unique_ptr<SerialLink> link)
    : m_link(std::move(link))
{
    LoadDevicesCom();
}

TDosarionSerialCumpli::~TDosarionSerialCumpli() = default;

void TDosarionSerialCumpli::traza(const QString& linea)
{
    if (OnChangeTraza)
        OnChangeTraza(linea);
}

void TDosarionSerialCumpli::estado(int s)
{
    // Stored before the callback, so a listener that reads constatus sees the new value. 2 means
    // greeting in progress, 1 connected, 0 not connected.
    constatus = s;
    if (OnStatusChange)
        OnStatusChange(s);
}

void TDosarionSerialCumpli::LoadDevicesCom()
{
    ComDevices = SerialPortNames();
}

bool TDosarionSerialCumpli::Connect(const QString& puerto)
{
    ErrMes.clear();
    IConectado = false;
    m_puerto = puerto;
    if (AlBuscarPuerto)
        AlBuscarPuerto(puerto, false);
    m_link->close();
    QString why;
    if (!m_link->open(puerto, &why)) {
        ErrMes = QStringLiteral("Problemas en la apertura del puerto : ") + puerto + QStringLiteral(" (") + why
            + QStringLiteral(")");
        traza(ErrMes);
        estado(0);
        return false;
    }
    m_link->purgeInput();
    estado(2);
    traza(QStringLiteral("Conectando..."));
    m_link->write(QByteArray(1, '\x11'));
    QThread::msleep(pausaSaludoMs);
    traza(QStringLiteral("Caracter 17 enviado"));
    // This also drops an answer that came during the pause; the loop below greets again after
    // every empty read, so the device gets another chance.
    m_link->purgeInput();
    traza(QStringLiteral("Imput Buffer descartado"));
    QElapsedTimer reloj;
    reloj.start();
    while (reloj.elapsed() < esperaMs) {
        QByteArray r = m_link->read(10);
        if (!r.isEmpty()) {
            // The answer may come in pieces: take what follows at once, but
            // a greeting that never ends is not "OK".
            const bool whole = readBurst(*m_link, r, 16, esperaMs);
            // The greeting goes out again until the device answers, so a
            // slow device may answer two of them at once: "OKOK".
            const bool ok = !r.isEmpty() && r.size() % 2 == 0 && r == QByteArray("OK").repeated(r.size() / 2);
            if (whole && ok) {
                IConectado = true;
                estado(1);
                if (AlBuscarPuerto)
                    AlBuscarPuerto(puerto, true);
                return true;
            }
            // A wrong answer ends the attempt at once instead of greeting again.
            traza(QString::fromLatin1(r.left(64)));
            if (!whole)
                ErrMes = QStringLiteral("El puerto ") + puerto + QStringLiteral(" no responde");
            estado(0);
            return false;
        }
        if (!m_link->write(QByteArray(1, '\x11')))
            break;
    }
    ErrMes = QStringLiteral("El puerto ") + puerto + QStringLiteral(" no responde");
    traza(ErrMes);
    estado(0);
    return false;
}

// Tries the ports in list order and stops at the first that answers. Each Connect clears ErrMes,
// so after a failed search it describes the last port only. The closing callback with an empty
// port name reports that none was found.
bool TDosarionSerialCumpli::BuscarDispositivo()
{
    ErrMes.clear();
    LoadDevicesCom();
    for (const QString& p : ComDevices)
        if (Connect(p))
            return true;
    if (AlBuscarPuerto)
        AlBuscarPuerto(QString(), true);
    return false;
}

void TDosarionSerialCumpli::Disconnect()
{
    if (!m_link->isOpen())
        return;
    ErrMes.clear();
    traza(QStringLiteral("DesConectando..."));
    // The farewell byte has to go out before the port closes. Its write result is ignored because
    // the link is being dropped either way.
    m_link->write(QByteArray(1, '\x12'));
    QThread::msleep(pausaDesconexionMs);
    traza(QStringLiteral("DESCONECTADO"));
    m_link->close();
    IConectado = false;
    estado(0);
}

void TDosarionSerialCumpli::perdido()
{
    ErrMes = Lng(QStringLiteral("CAPTION_USB_NO_CONECTADO"), QStringLiteral("Dispositivo no conectado"));
    traza(ErrMes);
    m_link->close();
    IConectado = false;
    estado(0);
}

bool TDosarionSerialCumpli::enviar(const QByteArray& bytes)
{
    // A refusal here only sets ErrMes; the status changes only when a write fails on a live link.
    if (!IConectado || !m_link->isOpen()) {
        ErrMes = QStringLiteral("DISPOSITIVO USB NO CONECTADO");
        return false;
    }
    if (!m_link->write(bytes)) {
        perdido();
        return false;
    }
    return true;
}

// Sends hour, minute, day, month and year after the command: 5 March 2024 at 14:30 goes out as 0D
// 14 30 05 03 24 in hex. The year byte only holds 2000 to 2059.
bool TDosarionSerialCumpli::EnviarHora(const QDateTime& hora)
{
    traza(QStringLiteral(" Envio Fecha y hora del ordenador"));
    traza(QStringLiteral(" Envio Fecha y hora del ordenador ") + hora.toString(QStringLiteral("yyyyMMddHHmm")));
    QByteArray b(1, '\x0D');
    b.append(char(BcdDispositivo(hora.time().hour())));
    b.append(char(BcdDispositivo(hora.time().minute())));
    b.append(char(BcdDispositivo(hora.date().day())));
    b.append(char(BcdDispositivo(hora.date().month())));
    b.append(char(BcdDispositivo(hora.date().year() - 2000)));
    if (!enviar(b))
        return false;
    traza(QStringLiteral(" Hora enviada  ") + cumpliBytes(b));
    return true;
}

bool TDosarionSerialCumpli::EnviarFechaInicio(const QString& fecha)
{
    // Unlike the clock, the date travels as one byte per digit: "0503" follows the command as 0,
    // 5, 0, 3. Bad input returns before anything is sent and leaves the connection up.
    QByteArray b(1, '\x10');
    if (!cumpliDigits(fecha, 4, &b)) {
        ErrMes = QStringLiteral("FECHA INICIO: \"") + fecha + u'"';
        return false;
    }
    traza(QStringLiteral(" Añadir Fecha Inicio ") + cumpliBytes(b));
    return enviar(b);
}

bool TDosarionSerialCumpli::EnviarNumeroBlister(const QString& nblister)
{
    QByteArray b(1, '\x0F');
    if (!cumpliDigits(nblister, 8, &b)) {
        ErrMes = QStringLiteral("NUMERO BLISTER: \"") + nblister + u'"';
        return false;
    }
    traza(QStringLiteral(" Fin añafdir numero bliser  ") + cumpliBytes(b));
    return enviar(b);
}

bool TDosarionSerialCumpli::EnviarProgramacion(const QString& alarmas, const QString& Hde, const QString& hCo,
                                               const QString& Hce, const QString& Hno)
{
    const QString horas[4] = {Hde, hCo, Hce, Hno};
    quint8 hh[4], nn[4];
    bool horaOk[4];
    // A bad or empty time is only noted here; it matters only if a cell that uses it has an alarm.
    for (int i = 0; i < 4; ++i)
        horaOk[i] = cumpliHHNN(horas[i], &hh[i], &nn[i]);
    // Check the whole programme before the first byte: a device left with
    // half a programme would ring at the wrong cells.
    if (alarmas.size() != 28) {
        ErrMes = QStringLiteral("ALARMAS: \"") + alarmas + u'"';
        return false;
    }
    // The four times repeat along the 28 cells, so cell 5 takes 5 % 4 = 1, hCo. Any character but
    // '0' counts as an alarm.
    for (int c = 0; c < 28; ++c)
        if (alarmas.at(c) != u'0' && !horaOk[c % 4]) {
            ErrMes = QStringLiteral("HORA: \"") + horas[c % 4] + u'"';
            return false;
        }
    traza(QStringLiteral("Añadir la programacion  "));
    // The bare command comes first, then one four-byte message per cell. With hCo "1330", cell 5
    // is sent as 0E 05 13 30 in hex.
    if (!enviar(QByteArray(1, '\x0E')))
        return false;
    for (int c = 0; c < 28; ++c) {
        QByteArray g(1, '\x0E');
        g.append(char(c));
        if (alarmas.at(c) == u'0') {
            // Cells without an alarm are sent too, with FF FF in place of a time.
            g.append('\xFF').append('\xFF');
        } else {
            g.append(char(hh[c % 4])).append(char(nn[c % 4]));
        }
        if (!enviar(g))
            return false;
        traza(QStringLiteral(" fin Añadir la programacion alveolo ") + QString::number(c) + u' ' + cumpliBytes(g));
        QThread::msleep(pausaCeldaMs);
        if (AlProgramar)
            AlProgramar(c + 1);
    }
    return true;
}

// Returns exactly 36 characters, or an empty string on failure. A timeout leaves the connection
// state as it was.
QString TDosarionSerialCumpli::LeerAdherencia()
{
    if (!m_link->isOpen())
        return QString();
    // Leftover input must go first, since the first byte read is taken as the start of this answer
    // and skipped.
    m_link->purgeInput();
    if (!m_link->write(QByteArray(1, '\x0C'))) {
        perdido();
        return QString();
    }
    traza(QStringLiteral("Leer Adherencia del blister anterior  "));
    QString respuesta;
    // Kept outside the read loop so that one byte is skipped per answer, not per chunk.
    bool primero = true;
    QElapsedTimer reloj;
    reloj.start();
    while (respuesta.size() < 36 && reloj.elapsed() < esperaMs) {
        const QByteArray r = m_link->read(20);
        for (char ch : r) {
            const quint8 b = quint8(ch);
            if (primero) {
                primero = false;
                continue;
            }
            // Raw values 0 to 9 become digit characters; other bytes keep their code. The letters
            // O and K and the byte 0xBB are then left out and do not count towards the 36.
            const QChar c = b <= 9 ? QChar(u'0' + b) : QChar(b);
            if (c == u'K' || c == u'O' || b == 0xBB)
                continue;
            respuesta += c;
        }
    }
    if (respuesta.size() < 36) {
        ErrMes = Lng(QStringLiteral("ERR_DEVICE_ADHERENCIA"),
                     QStringLiteral("LECTURA DE ADHERENCIA INCOMPLETA O NO VALIDA"))
            + QStringLiteral(": \"") + respuesta + u'"';
        traza(ErrMes);
        return QString();
    }
    // The length is checked only between reads, so the last chunk may overshoot and is cut here.
    return respuesta.left(36);
}

} // namespace qorv
