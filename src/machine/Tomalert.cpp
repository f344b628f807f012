/*
 * Drives a serial blister reminder and turns its text dump into take records and an adherence
 * list. TTomalert writes one-byte commands through escribir and collects most answers through
 * leerByte or leerRespuesta, with m_rx holding bytes received but not yet consumed. Connect runs
 * the whole handshake; BuscarDispositivo stops after the greeting, so Connect has to follow it.
 * Get_Blister_info feeds the growing dump to ParsearVolcadoTomalert and leaves the rows in
 * CDSTomas, the same table that Set_Blister_info sends. A silent device ends in mudo, which keeps
 * the port open, and a failed write in perdido, which closes it.
 */
#include "machine/Tomalert.h"

#include "base/Language.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace qorv {

namespace {

// Characters `from`..`to` (1-based, inclusive) of a line; shorter lines give
// what they hold.
QString tomalertCampo(const QString& linea, int from, int to)
{
    // Columns count from 1 and mid from 0, hence the shift: 13 to 14 becomes mid(12, 2).
    return linea.mid(from - 1, to - from + 1);
}

QString tomalertLinea(const QStringList& lineas, int i)
{
    // A piece with fewer lines than expected yields empty fields instead of an out-of-range
    // access.
    return i < lineas.size() ? lineas.at(i) : QString();
}

// The lines of a dump piece: cut at carriage returns; a line feed that the
// device may add is not part of any field.
QStringList tomalertLineas(const QString& texto)
{
    QStringList out = texto.split(u'\r');
    for (QString& l : out)
        l.remove(u'\n');
    return out;
}

QString tomalertBytes(const QByteArray& b)
{
    QStringList v;
    for (char c : b)
        v << QString::number(quint8(c));
    return v.join(u' ');
}

} // namespace

// One anchored pattern splits the text, then QDate and QTime reject values out of range, such as
// month 13. Seconds may be present but are dropped, so times compare by whole minutes: "24/3/5
// 8:05:40" gives 2024-03-05 08:05.
QDateTime HoraTomalert(const QString& texto)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(\d{1,4})/(\d{1,2})/(\d{1,2})\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s*$)"));
    const QRegularExpressionMatch m = re.match(texto);
    if (!m.hasMatch())
        return {};
    int y = m.captured(1).toInt();
    // One- and two-digit years count from 2000; longer ones are taken as written.
    if (m.captured(1).size() <= 2)
        y += 2000;
    const QDate d(y, m.captured(2).toInt(), m.captured(3).toInt());
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt());
    if (!d.isValid() || !t.isValid())
        return {};
    return QDateTime(d, t);
}

// Parses from scratch whatever has arrived so far, so the caller can pass the same growing buffer
// after each piece. A take lies between its own "Toma: " mark and the next one; a block still
// lacking either mark is passed over and found on a later call.
VolcadoTomalert ParsearVolcadoTomalert(const QByteArray& bytes)
{
    // Latin-1 turns each byte into one character, so the column positions used below stay true
    // whatever bytes arrive.
    const QString texto = QString::fromLatin1(bytes);
    VolcadoTomalert v;
    for (int i = 0; i < 28; ++i) {
        const QString marca = QStringLiteral("Toma: ") + QString::number(i);
        // The first match is used, which relies on blocks coming in ascending order, since "Toma:
        // 1" also matches the start of "Toma: 10". Should block 1 be absent, the row found carries
        // the number 10 read from its own text, and Get_Blister_info notices that cell 10 came
        // twice.
        const int inicio = texto.indexOf(marca);
        if (inicio < 0)
            continue;
        // Cell 27 has no following take, so the first word of the summary closes it. The 6 is the
        // length of "Toma: ".
        const int fin = i < 27 ? texto.indexOf(QStringLiteral("Toma: ") + QString::number(i + 1), inicio + 6)
                               : texto.indexOf(QStringLiteral("Repeticiones"), inicio + 6);
        if (fin < 0)
            continue; // the block is not complete yet
        const QStringList l = tomalertLineas(texto.mid(inicio + 6, fin - inicio - 6));
        const QString numero = tomalertLinea(l, 0).trimmed();
        if (numero.isEmpty())
            continue;
        bool ok = false;
        TomaTomalert t;
        t.Toma = numero.toInt(&ok);
        // A take number that is not one is not a take: the dump stays short
        // of its 28 rows and is not stored.
        if (!ok || t.Toma < 0 || t.Toma > 27)
            continue;
        t.HoraToma = tomalertLinea(l, 1);
        t.TomaAuxiliar = tomalertCampo(tomalertLinea(l, 2), 13, 14);
        t.Resultado = tomalertCampo(tomalertLinea(l, 3), 11, 13);
        t.Horaresultado = tomalertLinea(l, 4);
        t.tratado = tomalertCampo(tomalertLinea(l, 5), 9, 10);
        t.HoraTomaD = HoraTomalert(t.HoraToma);
        t.HoraResultadoD = HoraTomalert(t.Horaresultado);
        // A time that is written but does not read is a damaged record, not
        // a take without alarm (which would count as taken): the take is
        // left out, so the dump is short of its 28 and not stored.
        if ((!t.HoraToma.trimmed().isEmpty() && !t.HoraTomaD.isValid())
            || (!t.Horaresultado.trimmed().isEmpty() && !t.HoraResultadoD.isValid()))
            continue;
        // An answer without an alarm, or earlier than it, is dropped. If there is an alarm, the
        // take then counts as unanswered below.
        if (!t.HoraTomaD.isValid() || (t.HoraResultadoD.isValid() && t.HoraResultadoD < t.HoraTomaD))
            t.HoraResultadoD = QDateTime();
        if (t.HoraTomaD.isValid()) {
            if (t.HoraResultadoD.isValid()) {
                // Both times are whole minutes, so an answer 5 minutes late gives 300 + 1 = 301
                // seconds, and one in the same minute gives 0. The extra second pushes a delay
                // equal to the limit over it in CalcAdherenciaTomalert.
                double s = double(t.HoraTomaD.secsTo(t.HoraResultadoD));
                if (s > 0)
                    s += 1;
                t.nTiempoRespuesta = s;
            } else {
                t.nTiempoRespuesta = kTomalertSinRespuesta;
            }
        }
        v.tomas.append(t);
    }
    const int barra = texto.indexOf(u'|');
    v.completo = barra >= 0 && barra < texto.size() - 1;
    // Until the end mark has come, the summary fields keep their defaults, because a number cut by
    // the edge of a piece would be read wrongly.
    if (v.completo) {
        const int r = texto.indexOf(QStringLiteral("Repeticiones Beep:"));
        const QStringList s = tomalertLineas(r >= 0 ? texto.mid(r) : QString());
        // Values are cut by column: in "Repeticiones Beep: 05" columns 20 and 21 hold "05".
        // Missing or unreadable digits become 0 through toInt.
        v.Repeticion_Beep = tomalertCampo(tomalertLinea(s, 0), 20, 21).trimmed().toInt();
        v.Intervalo = tomalertCampo(tomalertLinea(s, 1), 12, 13).trimmed().toInt();
        v.Repeticion_Total = tomalertCampo(tomalertLinea(s, 2), 23, 24).trimmed().toInt();
        // Nine characters are skipped and the rest is split at the slashes, so "24/03/15" gives
        // 2024-03-15; left(2) cuts off text after the day. With fewer than three parts the date
        // stays invalid.
        const QStringList f = tomalertLinea(s, 3).mid(9).trimmed().split(u'/');
        if (f.size() >= 3)
            v.PrimerDia = QDate(2000 + f.at(0).toInt(), f.at(1).toInt(), f.at(2).left(2).toInt());
    }
    return v;
}

// Sorts a copy, so the marks follow cell order and the caller's list is untouched. It gives one
// mark per row passed and does not pad a short table to 28.
QString CalcAdherenciaTomalert(const QList<TomaTomalert>& tomas, int tiempo)
{
    QList<TomaTomalert> orden = tomas;
    std::stable_sort(orden.begin(), orden.end(),
                     [](const TomaTomalert& a, const TomaTomalert& b) { return a.Toma < b.Toma; });
    QString out;
    for (const TomaTomalert& t : orden) {
        if (t.tratado.trimmed() == u"0") {
            out += QStringLiteral("-;");
            continue;
        }
        // A take with no delay stored had no alarm time; it counts as 0 minutes and so as taken.
        // With tiempo 5, an answer 4 minutes late is 241 / 60 = 4.02 and gives "1;", while 5
        // minutes late is 301 / 60 = 5.02 and gives "0;".
        const double minutos = std::abs(t.nTiempoRespuesta.value_or(0)) / 60.0;
        out += minutos <= tiempo ? QStringLiteral("1;") : QStringLiteral("0;");
    }
    return out;
}

// Takes ownership of the link, which must not be null because the methods use it without a test.
// The port list is a snapshot; LoadDevicesCom has to be called again to see ports added later.
TTomalert::TTomalert(std::unique_ptr<SerialLink> link)
    : m_link(std::move(link))
{
    LoadDevicesCom();
}

TTomalert::~TTomalert() = default;

// The line is stored before the callback runs, so a handler that reads Memo already finds it
// there.
void TTomalert::traza(const QString& linea)
{
    Memo << linea;
    if (OnChangeTraza)
        OnChangeTraza(linea);
}

void TTomalert::reemplazarTraza(const QString& linea)
{
    Memo.clear();
    traza(linea);
}

// constatus changes first, so a handler sees the new state in the field as well as in its
// argument.
void TTomalert::estado(int s)
{
    constatus = s;
    if (OnStatusChange)
        OnStatusChange(s);
}

void TTomalert::LoadDevicesCom()
{
    ComDevices = SerialPortNames();
}

// Empties both the driver's buffer and the port's. It goes before a command is written, because an
// old byte left in either would be taken for the answer.
void TTomalert::purgar()
{
    m_rx.clear();
    m_link->purgeInput();
}

// Returns the next byte as 0 to 255, or -1 when none came within ms. Bytes already in m_rx are
// served first without waiting, even when ms is 0.
int TTomalert::leerByte(int ms)
{
    if (m_rx.isEmpty()) {
        QElapsedTimer reloj;
        reloj.start();
        while (m_rx.isEmpty() && m_link->isOpen()) {
            const qint64 queda = ms - reloj.elapsed();
            if (queda <= 0)
                break;
            // Slices of at most 50 ms let the loop notice a closed link early. One read may bring
            // several bytes; the rest stay in m_rx for later calls.
            m_rx += m_link->read(int(std::min<qint64>(queda, 50)));
        }
        if (m_rx.isEmpty())
            return -1;
    }
    // quint8 keeps 0xFF at 255; as a signed char it would look like the -1 of a timeout.
    const int b = quint8(m_rx.at(0));
    m_rx.remove(0, 1);
    return b;
}

// The bytes of a reply whose content is not examined: the first within the
// wait, and what follows at once.
QByteArray TTomalert::leerRespuesta()
{
    // An empty result stands for silence as well as for a reply that readBurst refuses, and the
    // callers treat both as a device that does not answer.
    const int b = leerByte(esperaMs);
    if (b < 0)
        return {};
    QByteArray r(1, char(b));
    r += m_rx;
    m_rx.clear();
    if (!readBurst(*m_link, r, kRespuestaMaxBytes, esperaMs)) {
        traza(QStringLiteral("Respuesta sin fin: ") + QString::number(r.size()) + QStringLiteral(" bytes"));
        return {};
    }
    return r;
}

// Leaves the port open, so another attempt can be made without opening it again.
void TTomalert::mudo()
{
    ErrMes = Lng("ERR_BR_ELPUERTO", "EL PUERTO ") + u' ' + m_puerto + u' ' + Lng("ERR_BR_NORESPONDE", "NO RESPONDE");
    traza(ErrMes);
    IConectado = false;
    estado(0);
}

// Closing the link here makes later operations stop at their isOpen test instead of writing to a
// lost port.
void TTomalert::perdido()
{
    ErrMes = Lng("ERR_BR_NO_CONECTADO", "NO HAY CONEXION CON EL TOMALERT");
    traza(ErrMes);
    m_link->close();
    IConectado = false;
    estado(0);
}

// A closed link gives false without touching ErrMes or the status, while a failed write has both
// set by perdido. Callers can therefore simply return on false.
bool TTomalert::escribir(const QByteArray& bytes)
{
    if (!m_link->isOpen())
        return false;
    if (!m_link->write(bytes)) {
        perdido();
        return false;
    }
    return true;
}

// Opens the port and sends the greeting up to the wait for the device's
// first byte; true when a byte came (left unread).
bool TTomalert::saludar(const QString& puerto, int estadoBusqueda)
{
    m_puerto = puerto;
    // A port left open by BuscarDispositivo is reused when Connect names the same one; a different
    // name closes it first. m_abierto is cleared before opening, so a failed attempt does not
    // leave the old name behind.
    if (!m_link->isOpen() || m_abierto != puerto) {
        m_link->close();
        m_abierto.clear();
        QString why;
        if (!m_link->open(puerto, &why)) {
            ErrMes = QStringLiteral("Problemas en la apertura del puerto : ") + puerto + QStringLiteral(" (") + why
                + u')';
            traza(ErrMes);
            estado(0);
            return false;
        }
        m_abierto = puerto;
    }
    Memo.clear();
    purgar();
    if (!escribir(QByteArray(1, '\x01')))
        return false;
    QThread::msleep(pausaCortaMs);
    if (!escribir(QByteArray(1, '\x04')))
        return false;
    estado(estadoBusqueda);
    if (estadoBusqueda == 3 && AlBuscarPuerto)
        AlBuscarPuerto(puerto, false);
    reemplazarTraza(QStringLiteral("Conectando..."));
    if (!escribir(QByteArray(1, '\x11')))
        return false;
    QThread::msleep(pausaSaludoMs);
    traza(QStringLiteral("Caracter 17 enviado"));
    // Whatever came in during the pause is discarded, so the byte awaited next has to arrive after
    // this point.
    purgar();
    traza(QStringLiteral("Imput Buffer descartado"));
    const int b = leerByte(esperaMs);
    if (b < 0)
        return false;
    // Put back so that Connect can read it as the first byte of the handshake.
    m_rx.prepend(char(b));
    return true;
}

bool TTomalert::Connect(const QString& puerto)
{
    ErrMes.clear();
    IConectado = false;
    if (!saludar(puerto, 2)) {
        // An empty ErrMes with the port open means plain silence. A failed opening or write has
        // already left its own message, which mudo would overwrite.
        if (ErrMes.isEmpty() && m_link->isOpen())
            mudo();
        return false;
    }
    traza(QStringLiteral("Tomalert Responde"));
    const int primero = leerByte(esperaMs);
    traza(QStringLiteral("Caracter leido ") + QString::number(primero));
    if (primero == 0x05 || primero == 0x0D) {
        if (!escribir(QByteArray(1, '\x05')))
            return false;
        // Other bytes may come before the 06, so up to eight are examined. Each has its own
        // esperaMs, and the first silence ends the loop.
        for (int k = 0; k < 8; ++k) {
            const int b = leerByte(esperaMs);
            if (b < 0)
                break;
            traza(QStringLiteral("Caracter leido ") + QString::number(b));
            if (b == 0x06) {
                IConectado = true;
                estado(1);
                return true;
            }
        }
    }
    ErrMes = QStringLiteral("KAVELTO ") + Lng("ERR_BR_NORESPONDE", "NO RESPONDE");
    traza(ErrMes);
    estado(0);
    return false;
}

// Stops at the first port that sends a byte, whatever its value. IConectado is still false then;
// Connect repeats the greeting on that port and checks the handshake.
bool TTomalert::BuscarDispositivo()
{
    ErrMes.clear();
    for (const QString& p : ComDevices) {
        IConectado = false;
        const bool found = saludar(p, 3);
        if (AlBuscarPuerto)
            AlBuscarPuerto(p, found);
        if (found)
            return true;
    }
    // Messages left by ports that failed during the search are dropped. The empty name with true
    // tells the listener that the list is exhausted.
    ErrMes.clear();
    if (AlBuscarPuerto)
        AlBuscarPuerto(QString(), true);
    return false;
}

void TTomalert::Disconnect()
{
    if (!m_link->isOpen())
        return;
    ErrMes.clear();
    traza(QStringLiteral("DesConectando..."));
    // Written straight to the link and not through escribir, so a failed write does not go to
    // perdido and report an error while the port is being closed anyway.
    m_link->write(QByteArray(1, '\x01'));
    QThread::msleep(pausaCortaMs);
    m_link->write(QByteArray(1, '\x04'));
    traza(QStringLiteral("DESCONECTADO"));
    m_link->close();
    m_rx.clear();
    IConectado = false;
    estado(0);
}

// Collects ten characters after a one-byte command. esperaMs covers all ten together: if 2000 of
// 5000 ms have passed, the next byte gets 3000. A short answer is dropped whole, so the caller
// receives ten characters or an empty string.
QString TTomalert::leerNumero(char orden, const QString& texto)
{
    if (!m_link->isOpen())
        return QString();
    purgar();
    if (!escribir(QByteArray(1, orden)))
        return QString();
    traza(texto);
    QByteArray r;
    QElapsedTimer reloj;
    reloj.start();
    while (r.size() < 10) {
        const int b = leerByte(int(std::max<qint64>(0, esperaMs - reloj.elapsed())));
        if (b < 0) {
            mudo();
            return QString();
        }
        r.append(char(b));
    }
    m_rx.clear();
    return QString::fromLatin1(r);
}

QString TTomalert::Leer_nBlister()
{
    return leerNumero('\x0D', QStringLiteral("Leer Blister  "));
}

QString TTomalert::Leer_nPaciente()
{
    return leerNumero('\x0F', QStringLiteral("Leer Datos del paciente  "));
}

// Works in two steps: the command, then the text once the device has replied. The replies are not
// compared with anything, so any byte counts as consent. The purge between the steps keeps a late
// byte of the first reply from passing as the second.
bool TTomalert::fijarNumero(char orden, const QString& valor)
{
    if (!m_link->isOpen())
        return false;
    purgar();
    if (!escribir(QByteArray(1, orden)))
        return false;
    if (leerRespuesta().isEmpty()) {
        mudo();
        return false;
    }
    purgar();
    if (!escribir(valor.toLatin1()))
        return false;
    if (leerRespuesta().isEmpty()) {
        mudo();
        return false;
    }
    if (OnSendInfo)
        OnSendInfo();
    return true;
}

bool TTomalert::Set_nBlister(const QString& vnblister)
{
    return fijarNumero('\x0C', vnblister);
}

bool TTomalert::Set_nPaciente(const QString& vnPaciente)
{
    return fijarNumero('\x0E', vnPaciente);
}

// No answer is read, so true means that the six values were written, not that the device confirmed
// them.
bool TTomalert::Set_time()
{
    if (!m_link->isOpen())
        return false;
    // Taken once, so the six values belong to the same instant although sending them takes several
    // pauses.
    const QDateTime t = ahora();
    purgar();
    if (!escribir(QByteArray(1, '\x0B')))
        return false;
    const int valores[6] = {t.date().year() % 100, t.date().month(),  t.date().day(),
                            t.time().hour(),       t.time().minute(), t.time().second()};
    for (int v : valores) {
        // Each value goes as one raw byte, not as digits: the year 2024 is the byte 24.
        if (!escribir(QByteArray(1, char(v))))
            return false;
        QThread::msleep(pausaCortaMs);
    }
    return true;
}

bool TTomalert::Get_Blister_info()
{
    // The old rows go first, so after a failure the table holds just what this reading brought.
    // Test the result before using them.
    CDSTomas.clear();
    lecturaCompleta = false;
    if (!m_link->isOpen())
        return false;
    purgar();
    if (!escribir(QByteArray(1, '\x03')))
        return false;
    traza(QStringLiteral("Leer tomas del Tomalert  "));
    QByteArray texto;
    VolcadoTomalert v;
    QElapsedTimer silencio;
    silencio.start();
    QElapsedTimer total;
    total.start();
    // The wait runs from the last byte: a long dump may take its time, a
    // device that stops does not hold the screen, nor one that never stops.
    while (!v.completo) {
        if (texto.size() > kVolcadoMaxBytes || total.elapsed() >= volcadoMaxMs) {
            traza(QStringLiteral("Volcado sin fin: ") + QString::number(texto.size()) + QStringLiteral(" bytes"));
            break;
        }
        const QByteArray trozo = m_link->read(50);
        if (trozo.isEmpty()) {
            if (!m_link->isOpen() || silencio.elapsed() >= esperaMs)
                break;
            continue;
        }
        silencio.restart();
        texto += trozo;
        const int antes = int(v.tomas.size());
        // The whole text is parsed again because a mark or a field may be split between two
        // pieces. OnParse fires when the row count has grown, not for each piece.
        v = ParsearVolcadoTomalert(texto);
        if (v.tomas.size() > antes && OnParse)
            OnParse(int(v.tomas.size()));
    }
    CDSTomas = v.tomas;
    std::stable_sort(CDSTomas.begin(), CDSTomas.end(),
                     [](const TomaTomalert& a, const TomaTomalert& b) { return a.Toma < b.Toma; });
    if (!v.completo) {
        mudo();
        return false;
    }
    // The end mark came, so these settings replace the current ones even if takes turn out to be
    // missing below.
    Repeticion_Beep = v.Repeticion_Beep;
    traza(QStringLiteral("Repeticiones Beep : ") + QString::number(Repeticion_Beep));
    Intervalo = v.Intervalo;
    traza(QStringLiteral("Intervalo : ") + QString::number(Intervalo));
    Repeticion_Total = v.Repeticion_Total;
    traza(QStringLiteral("Repeticiones totales : ") + QString::number(Repeticion_Total));
    PrimerDia = v.PrimerDia;
    traza(QStringLiteral("Fecha Inicio : ") + PrimerDia.toString(QStringLiteral("dd/MM/yyyy")));
    // Every cell once: fewer rows, or one cell twice, is not a whole record.
    QList<int> celdas;
    for (const TomaTomalert& t : CDSTomas)
        celdas << t.Toma;
    std::sort(celdas.begin(), celdas.end());
    // The parser lets through only numbers from 0 to 27, so 28 different ones mean that each cell
    // is present. Sorting puts equal numbers side by side, where adjacent_find sees them.
    lecturaCompleta = celdas.size() == 28 && std::adjacent_find(celdas.begin(), celdas.end()) == celdas.end();
    if (OnFinParse)
        OnFinParse();
    if (!lecturaCompleta) {
        ErrMes = Lng("ERR_BR_LECTURA_INCOMPLETA", "LA LECTURA DEL KAVELTO NO ESTA COMPLETA: NO SE GUARDA")
            + QStringLiteral(" (") + QString::number(CDSTomas.size()) + u')';
        traza(ErrMes);
    }
    return lecturaCompleta;
}

// Any byte counts as the acknowledgement. Waiting for it before the next value keeps driver and
// device in step.
bool TTomalert::valorConAcuse(const QByteArray& bytes)
{
    if (!escribir(bytes))
        return false;
    if (leerByte(esperaMs) < 0) {
        mudo();
        return false;
    }
    return true;
}

bool TTomalert::Set_Blister_info()
{
    ErrMes.clear();
    // Check the whole programme before the first byte: a device left with
    // half a programme would ring at the wrong cells.
    if (!PrimerDia.isValid() || Primer_Alveolo < 0 || Primer_Alveolo > 255) {
        ErrMes = Lng("ERR_BR_NO_HAY_PROGRAMACION", "NO HAY TOMAS EN EL BLISTER PARA SER PROGRAMADAS");
        return false;
    }
    // A sorted copy: handlers called between takes cannot alter the rows being sent, and a failure
    // part way leaves CDSTomas as it was for another attempt.
    QList<TomaTomalert> filas = CDSTomas;
    std::stable_sort(filas.begin(), filas.end(),
                     [](const TomaTomalert& a, const TomaTomalert& b) { return a.Toma < b.Toma; });
    for (const TomaTomalert& t : filas) {
        bool ok = false;
        const int aux = t.TomaAuxiliar.trimmed().toInt(&ok);
        // The value travels as a single byte, hence the range 0 to 255.
        if (!ok || aux < 0 || aux > 255) {
            ErrMes = QStringLiteral("TOMA ") + QString::number(t.Toma) + QStringLiteral(": \"") + t.TomaAuxiliar + u'"';
            return false;
        }
    }
    if (!Set_time())
        return false;
    QThread::msleep(pausaRelojMs);
    if (!m_link->isOpen())
        return false;
    traza(QStringLiteral("Carga programacion Tomalert  "));
    purgar();
    if (!escribir(QByteArray(1, '\x10')))
        return false;
    QThread::msleep(pausaCortaMs);
    if (leerRespuesta().isEmpty()) {
        mudo();
        return false;
    }
    static const char* const kEtiquetas[6] = {"año ", "Mes ", "Dia ", "Hora ", "Minutto ", "Segund "};
    for (const TomaTomalert& t : filas) {
        purgar();
        // A take without an alarm time keeps six zeros, so the device gets seven bytes per take
        // either way. An alarm at 2024-03-05 08:30 with auxiliary "1" goes as 24, 3, 5, 8, 30, 0,
        // 1.
        int v[7] = {0, 0, 0, 0, 0, 0, t.TomaAuxiliar.trimmed().toInt()};
        if (t.HoraTomaD.isValid()) {
            const QDate d = t.HoraTomaD.date();
            const QTime h = t.HoraTomaD.time();
            const int valores[6] = {d.year() % 100, d.month(), d.day(), h.hour(), h.minute(), h.second()};
            std::copy(std::begin(valores), std::end(valores), v);
        }
        for (int k = 0; k < 7; ++k) {
            if (!valorConAcuse(QByteArray(1, char(v[k]))))
                return false;
            if (k < 6)
                traza(QString::fromUtf8(kEtiquetas[k]) + QString::number(v[k]));
        }
        traza(QStringLiteral("Actualizado toma ") + QString::number(t.Toma));
        if (OnSendInfo)
            OnSendInfo();
    }
    // These three go as text padded to two digits, 5 as "05", unlike the raw bytes before and
    // after them.
    for (int valor : {Repeticion_Beep, Intervalo, Repeticion_Total})
        if (!valorConAcuse(QString::number(valor).rightJustified(2, u'0').toLatin1()))
            return false;
    if (!valorConAcuse(QByteArray(1, char(Primer_Alveolo))))
        return false;
    if (!valorConAcuse(QByteArray(1, char(PrimerDia.year() % 100))))
        return false;
    traza(QStringLiteral("Fecha Inicio Año ") + QString::number(PrimerDia.year() % 100));
    if (!valorConAcuse(QByteArray(1, char(PrimerDia.month()))))
        return false;
    traza(QStringLiteral("fecha inicio mes  ") + QString::number(PrimerDia.month()));
    // The last byte is written without waiting for an acknowledgement, unlike the values before
    // it.
    if (!escribir(QByteArray(1, char(PrimerDia.day()))))
        return false;
    traza(QStringLiteral("Fecha Inicio dia ") + QString::number(PrimerDia.day()));
    traza(QStringLiteral("Fin Carga Progranacion"));
    // Emptied once the programme has been sent, so the table must be filled again before the next
    // one.
    CDSTomas.clear();
    return true;
}

// True means that the byte was written; no answer is read. ModeDemo asks the device for the actual
// state.
bool TTomalert::ActiveModeDemo()
{
    if (!escribir(QByteArray(1, '\x12')))
        return false;
    QThread::msleep(pausaDemoMs);
    return true;
}

bool TTomalert::DesActiveModeDemo()
{
    if (!escribir(QByteArray(1, '\x13')))
        return false;
    QThread::msleep(pausaDemoMs);
    return true;
}

// A first reply byte of 1 gives true and another value false. A closed port, a failed write or
// silence gives nullopt, so test the optional itself before its value.
std::optional<bool> TTomalert::ModeDemo()
{
    if (!m_link->isOpen())
        return std::nullopt;
    purgar();
    if (!escribir(QByteArray(1, '\x14')))
        return std::nullopt;
    const QByteArray r = leerRespuesta();
    if (r.isEmpty()) {
        mudo();
        return std::nullopt;
    }
    traza(QStringLiteral("Modo demo ") + tomalertBytes(r.left(1)));
    return r.at(0) == 1;
}

} // namespace qorv
