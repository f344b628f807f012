/*
 * Runs the exchanges with a patient's reminder device, over an NFC card or the USB port:
 * programming it with `vprog`, reading the programme back and collecting the adherence of the
 * previous blister. Each exchange first clears `grid`, then fills it for display, and reports
 * trouble through `m_msg`. When programming, the old adherence is read and handed to the load
 * source before the new programme is written. A card must pass autorizar before it is read or
 * written; on USB the sends are chained and stop at the first failure.
 */
#include "machine/DeviceProgramming.h"

#include "base/Language.h"
#include "rules/WeekPattern.h"

#include <QThread>

namespace qorv {

namespace {

QString dpTxt(const char* key, const char* def)
{
    return Lng(QString::fromLatin1(key), QString::fromUtf8(def));
}

QStringList dpDiasSemana()
{
    return {dpTxt("STR_CLUNES", "LUNES") + u' ',         dpTxt("STR_CMARTES", "MARTES") + u' ',
            dpTxt("STR_CMIERCOLES", "MIERCOLES") + u' ', dpTxt("STR_CJUEVES", "JUEVES") + u' ',
            dpTxt("STR_CVIERNES", "VIERNES") + u' ',     dpTxt("STR_CSABADO", "SABADO") + u' ',
            dpTxt("STR_CDOMINGO", "DOMINGO") + u' '};
}

// Exactly 28 flags come out: a short list is filled with "0", a long one is cut, and a field other
// than "1" counts as unused.
QString dpFlags(const QString& lista)
{
    QString out;
    for (const QString& f : CamposLista(lista))
        out += (f == u"1") ? u'1' : u'0';
    return out.leftJustified(28, u'0').left(28);
}

QString dpNombreEstado(const NfcReader& l)
{
    return NombreEstadoNfc(l.EstadoLector() != 0 ? l.EstadoLector() : l.EstadoTarjeta());
}

} // namespace

QByteArray ClaveTarjetaDeTexto(const QString& texto, bool* ok)
{
    const QStringList partes = texto.split(u',');
    QByteArray clave;
    for (const QString& p : partes) {
        bool n = false;
        const int v = p.trimmed().toInt(&n);
        if (!n || v < 0 || v > 255)
            break;
        clave.append(char(v));
    }
    // Both counts are needed: "1,2,3,4,5,6,x" yields six bytes from seven parts and is refused. A
    // refused text still gives six bytes, so `ok` is what tells the caller that they are the
    // fallback.
    const bool bien = partes.size() == 6 && clave.size() == 6;
    if (ok)
        *ok = bien;
    return bien ? clave : QByteArray(6, '\xFF');
}

QStringList ClaveComoTextos(const QByteArray& clave)
{
    QStringList out;
    // Through quint8 a byte of FF is written "255"; where char is signed it would come out as
    // "-1".
    for (char c : clave)
        out << QString::number(quint8(c));
    return out;
}

DeviceProgramming::DeviceProgramming(DeviceLoadSource& fuente, DeviceMessages& mensajes)
    : esperar([](int ms) { QThread::msleep(ms); })
    , m_fuente(fuente)
    , m_msg(mensajes)
{
}

void DeviceProgramming::pausa(int ms)
{
    // An empty `esperar` skips the waits; the constructor's default blocks the calling thread.
    if (esperar)
        esperar(ms);
}

void DeviceProgramming::limpiar()
{
    grid = DeviceGrid();
}

// One read and up to five retries, 200 ms before each, so a card that gives nothing costs 1.1 s of
// pauses. An empty result can mean a reader that is not ready, which is reported here, or failed
// reads, which are not.
QString DeviceProgramming::leerTarjeta(NfcReader& lector)
{
    if (!lector.Ready()) {
        m_msg.error(dpTxt("CAPTION_NFC_READ_ERROR", "Problemas lectura tarjeta") + QStringLiteral("\n\r")
                    + dpNombreEstado(lector));
        return QString();
    }
    QString r = lector.UI_LeerTarjeta(QStringLiteral("0"), QStringLiteral("750"));
    pausa(100);
    for (int i = 0; r.isEmpty() && i < 5; ++i) {
        pausa(200);
        r = lector.UI_LeerTarjeta(QStringLiteral("0"), QStringLiteral("750"));
    }
    return r;
}

bool DeviceProgramming::escribirTarjeta(NfcReader& lector, const QString& s)
{
    const QString errorEscritura = dpTxt("CAPTION_NFC_WRITE_ERROR", "Problemas en la escritura");
    if (!lector.Ready()) {
        m_msg.error(errorEscritura + QStringLiteral("\n\r") + dpNombreEstado(lector));
        return false;
    }
    // Length of the programme part, which is what the read-back compares; the adherence behind the
    // "@" is not checked.
    const int L = s.indexOf(u'@') < 0 ? int(s.size()) : int(s.indexOf(u'@'));
    // Filling the full length overwrites whatever a longer earlier text left on the card.
    const QString texto = s.leftJustified(kLongitudTextoTarjeta, u' ');
    const int r = lector.UI_Escribirtarjeta(texto, QStringLiteral("0"), QString::number(kLongitudTextoTarjeta));
    if (r != 0) {
        m_msg.error(errorEscritura + QStringLiteral("\n\r") + NombreEstadoNfc(r));
        return false;
    }
    const QString leido = leerTarjeta(lector);
    if (leido.left(L) == texto.left(L))
        return true;
    QString detalle = errorEscritura + QStringLiteral("..");
    if (modoTaller)
        detalle += QStringLiteral("\nProblemas en la Validacion de la escritura \n\rEscribir : ") + texto.left(L)
            + QStringLiteral("\n\rEscrito  : ") + leido.left(L);
    m_msg.error(detalle);
    return true; // the caller checks once more
}

// The card must open with the cards' key. A card still on the factory key is
// re-keyed to it first; a card that neither key opens is never formatted.
bool DeviceProgramming::autorizar(NfcReader& lector)
{
    lector.UI_FormatReader(ClaveComoTextos(claveTarjeta));
    if (lector.UI_LectorAutorizado())
        return true;
    const QByteArray fabrica(6, '\xFF');
    if (claveTarjeta != fabrica) {
        lector.UI_FormatReader(ClaveComoTextos(fabrica));
        if (lector.UI_LectorAutorizado()) {
            const bool formateada = lector.UI_FormatearTarjeta(ClaveComoTextos(claveTarjeta));
            // Formatting alone is not taken as proof: the reader goes back to the cards' key and
            // the card has to open with it.
            lector.UI_FormatReader(ClaveComoTextos(claveTarjeta));
            if (formateada && lector.UI_LectorAutorizado())
                return true;
            if (!formateada)
                m_msg.error(lector.mensaje());
        }
        lector.UI_FormatReader(ClaveComoTextos(claveTarjeta));
    }
    return false;
}

// Failures are shown but not returned, so the caller carries on with its exchange.
void DeviceProgramming::guardar(const DeviceAdherence& a)
{
    if (!a.ok) {
        m_msg.error(a.motivo);
        return;
    }
    switch (m_fuente.guardar(a)) {
    case AdherenciaGuardada::Guardada:
        break;
    case AdherenciaGuardada::SinCarga:
        m_msg.error(dpTxt("ERR_DEVICE_SIN_CARGA", "LA ADHERENCIA DEL DISPOSITIVO NO CORRESPONDE A NINGUNA CARGA")
                    + QStringLiteral(": %1 / %2").arg(a.idPaciente).arg(a.refRecarga));
        break;
    case AdherenciaGuardada::Fallo:
        m_msg.error(dpTxt("ERR_DEVICE_NO_GUARDADA", "NO SE HA PODIDO GUARDAR LA ADHERENCIA DEL DISPOSITIVO"));
        break;
    }
}

bool DeviceProgramming::pacienteAdmitido()
{
    // The patient's id stands in the programme: "02" after the serial,
    // "01" among its fields.
    int id = 0;
    // Type and serial take 12 characters, so the five digits of the id end at 17.
    if (vprog.startsWith(QStringLiteral("02")) && vprog.size() >= 17)
        id = vprog.mid(12, 5).toInt();
    else if (const DeviceProgrammeFields f = LeerProgramacion01(vprog); f.ok)
        id = f.idPaciente;
    const QString rechazo = id > 0 ? m_fuente.rechazoPaciente(id) : QString();
    if (rechazo.isEmpty())
        return true;
    m_msg.error(rechazo);
    return false;
}

bool DeviceProgramming::ProgramarNFC(NfcReader& lector)
{
    limpiar();
    if (!pacienteAdmitido())
        return false;
    if (lector.TipoTarjeta().isEmpty()) {
        m_msg.error(dpTxt("CAPTION_NFC_NO_CARD", "No se ha encontrado dispositivo NFC"));
        return false;
    }
    const QString noAutorizada = dpTxt("CAPTION_NFC_NO_AUTO", "Tarjeta no autorizada");
    if (!autorizar(lector)) {
        m_msg.error(noAutorizada);
        return false;
    }
    const QString anterior = AdherenciaDeTarjeta(leerTarjeta(lector));
    if (!anterior.isEmpty())
        guardar(UI_parseo_code(anterior));
    // The old adherence goes back behind the new programme, so it stays in the card text even if
    // it could not be stored.
    const QString s = vprog + u'@' + anterior + u'@';
    // A second write is made only when the programme read back differs; a failed write or
    // authorisation ends the method at once.
    for (int intento = 0; intento < 2; ++intento) {
        if (!escribirTarjeta(lector, s))
            return false;
        pausa(50);
        if (!autorizar(lector)) {
            m_msg.error(noAutorizada);
            return false;
        }
        if (ProgramaDeTarjeta(leerTarjeta(lector)) == vprog) {
            m_msg.aviso(dpTxt("CAPTION_NFC_CORRECT_PROGRAM", "CORRECTA PROGRAMACIÓN DEL DISPOSITIVO"));
            // Clears the grid and fills it again from the card, so what is shown is what the card
            // holds.
            LeerProgramacionNFC(lector);
            return true;
        }
    }
    m_msg.error(dpTxt("CAPTION_NFC_WRITE_ERROR", "Problemas en la escritura"));
    return false;
}

void DeviceProgramming::LeerProgramacionNFC(NfcReader& lector)
{
    limpiar();
    if (!autorizar(lector)) {
        m_msg.error(dpTxt("CAPTION_NFC_NO_AUTO", "Tarjeta no autorizada"));
        return;
    }
    MostrarPrograma(ProgramaDeTarjeta(leerTarjeta(lector)));
}

// Fills `grid` without clearing it, and the alarms are appended, so a caller must run limpiar
// first. A text of neither type leaves the grid untouched.
void DeviceProgramming::MostrarPrograma(const QString& p)
{
    if (p.startsWith(QStringLiteral("02")) && p.size() >= 33) {
        const QString resto = p.mid(2);
        grid.deviceSerial = resto.left(2) + u'-' + resto.mid(2, 8);
        grid.paciente = m_fuente.paciente(resto.mid(10, 5).toInt());
        const QDate inicio = QDate::fromString(resto.mid(20, 8), QStringLiteral("ddMMyyyy"));
        grid.talarm2 = resto.mid(28, 3);
        // Offsets in `resto` are two lower than in the full text: the entries start at 31 and 28
        // of them end at 227. With a start on the 4th, "0050830" becomes the 9th at "08:30"; an
        // entry with "----" shows "--:--" and no alarm.
        for (int i = 31; i + 7 <= resto.size(); i += 7) {
            const QString e = resto.mid(i, 7);
            DeviceGrid::Alarma a;
            a.fecha = inicio.addDays(e.left(3).toInt());
            a.hora = e.mid(3, 2) + u':' + e.mid(5, 2);
            a.hayAlarma = e.mid(3, 4) != u"----";
            grid.alarmas << a;
        }
        return;
    }
    const DeviceProgrammeFields f = LeerProgramacion01(p);
    if (!f.ok)
        return;
    grid.paciente = m_fuente.paciente(f.idPaciente);
    for (int i = 0; i < 4; ++i)
        grid.horas[i] = f.horas[i];
    grid.talarm = QString::number(f.talarma);
    grid.deviceSerial = f.deviceSerial.left(2) + u'-' + f.deviceSerial.mid(2, 8);
    grid.lIdBlister = f.fechaInicio.toString(QStringLiteral("dd/MM/yyyy"));
    grid.dias = dpDiasSemana();
    grid.marcadas = f.flags;
    grid.primeraCelda = f.primeraCelda;
}

void DeviceProgramming::LeerAdherenciaNFC(NfcReader& lector, bool grabar)
{
    limpiar();
    if (lector.TipoTarjeta().isEmpty()) {
        m_msg.error(dpTxt("CAPTION_NFC_NO_CARD", "No se ha encontrado dispositivo NFC"));
        return;
    }
    if (!autorizar(lector)) {
        m_msg.error(dpTxt("CAPTION_NFC_NO_AUTO", "Tarjeta no autorizada"));
        return;
    }
    const QString adh = AdherenciaDeTarjeta(leerTarjeta(lector));
    if (adh.isEmpty())
        return;
    const DeviceAdherence a = UI_parseo_code(adh);
    if (grabar)
        guardar(a);
    else if (!a.ok) {
        m_msg.error(a.motivo);
        return;
    }
    grid.lIdBlister =
        QStringLiteral("%1 - %2").arg(a.idPaciente, 5, 10, QLatin1Char('0')).arg(a.refRecarga, 5, 10, QLatin1Char('0'));
    const auto c = m_fuente.carga(a.idPaciente, a.refRecarga);
    if (!c)
        return;
    // The codes are laid over the use list turned to the start day, and `marcadas` is taken from
    // the same list so that marks and colours fall on the same cells.
    const QString rotada = PatronDesdeDia(c->usoAlveolo, c->fechaInicio);
    const QStringList mostrada = CamposLista(UI_Adherencia_d(a.codigos, rotada));
    grid.paciente = c->paciente;
    grid.deviceSerial = c->deviceSerial;
    for (int i = 0; i < 4; ++i)
        grid.horas[i] = c->horas[i].isEmpty() ? QStringLiteral("0000") : c->horas[i];
    grid.dias = dpDiasSemana();
    grid.lIdBlister += u' ' + c->fechaInicio.toString(QStringLiteral("dd/MM/yyyy"));
    grid.leyenda = true;
    grid.marcadas = dpFlags(rotada);
    if (const auto prog = LeerProgramacion01(vprog); prog.ok)
        grid.primeraCelda = prog.primeraCelda;
    // One character per field; a field of another length becomes a blank so later cells keep their
    // place.
    for (const QString& m : mostrada)
        grid.colores += m.size() == 1 ? m.at(0) : u' ';
}

bool DeviceProgramming::ProgramarUSB(TDosarionSerialCumpli& usb)
{
    limpiar();
    if (vprog.startsWith(QStringLiteral("02"))) {
        m_msg.error(QStringLiteral("Programación USB no implementada para esta programación"));
        return false;
    }
    if (!pacienteAdmitido())
        return false;
    const DeviceProgrammeFields f = LeerProgramacion01(vprog);
    if (!f.ok) {
        MostrarPrograma(vprog);
        return false;
    }
    if (!usb.IConectado) {
        m_msg.error(QStringLiteral("DISPOSITIVO USB NO CONECTADO"));
        return false;
    }
    pausa(1000);
    const QString noConectado = dpTxt("CAPTION_USB_NO_CONECTADO", "Dispositivo no conectado");
    if (!usb.IConectado) {
        m_msg.error(noConectado);
        return false;
    }
    MostrarPrograma(vprog);
    // Patient and load, four digits each: 123 and 45 give "01230045". This replaces the start date
    // MostrarPrograma put here, and the same eight digits are sent last as the blister number.
    grid.lIdBlister = vprog.mid(12, 8);
    // Read first because programming erases it on the device. An empty reply while still connected
    // needs the user's consent to go on; a lost connection ends here.
    const QString anterior = usb.LeerAdherencia();
    if (!anterior.isEmpty()) {
        guardar(UI_parseo_code_USB(anterior));
    } else if (!usb.IConectado) {
        m_msg.error(noConectado);
        return false;
    } else if (!m_msg.confirmar(dpTxt("CAPTION_USB_SIN_ADHERENCIA",
                                      "No se ha podido leer la adherencia del blister anterior. Al programar el "
                                      "dispositivo se borrará. ¿Programar igualmente?"))) {
        return false;
    }
    pausa(300);
    bool ok = usb.EnviarFechaInicio(vprog.mid(20, 8));
    pausa(300);
    // `ahora` is called only after the pauses before it, so they do not age the time sent.
    ok = ok && usb.EnviarHora(ahora());
    pausa(200);
    ok = ok && usb.EnviarProgramacion(f.flags, f.horas[0], f.horas[1], f.horas[2], f.horas[3]);
    if (ok)
        pausa(2000);
    // Sent only when the date, time and cells went through: `ok` is tested first in each step, so
    // after a failure no further command goes out, though the shorter pauses still run.
    ok = ok && usb.EnviarNumeroBlister(vprog.mid(12, 8));
    if (!ok) {
        // ErrMes explains a refusal on a live connection; after a lost port the plain
        // not-connected text is used.
        m_msg.error(usb.IConectado ? usb.ErrMes : noConectado);
        return false;
    }
    return true;
}

void DeviceProgramming::LeerAdherenciaUSB(TDosarionSerialCumpli& usb, bool grabar)
{
    limpiar();
    const QString texto = usb.LeerAdherencia();
    if (texto.isEmpty()) {
        if (!usb.ErrMes.isEmpty())
            m_msg.error(usb.ErrMes);
        return;
    }
    const DeviceAdherence a = UI_parseo_code_USB(texto);
    if (grabar)
        guardar(a);
    else if (!a.ok) {
        m_msg.error(a.motivo);
        return;
    }
    grid.lIdBlister =
        QStringLiteral("%1 - %2").arg(a.idPaciente, 4, 10, QLatin1Char('0')).arg(a.refRecarga, 4, 10, QLatin1Char('0'));
    const auto c = m_fuente.carga(a.idPaciente, a.refRecarga);
    if (!c)
        return;
    grid.paciente = c->paciente;
    grid.deviceSerial = c->deviceSerial;
    for (int i = 0; i < 4; ++i)
        grid.horas[i] = c->horas[i].isEmpty() ? QStringLiteral("0000") : c->horas[i];
    for (int d = 0; d < 7; ++d)
        grid.dias << c->fechaInicio.addDays(d).toString(QStringLiteral("dd/MM/yyyy"));
    grid.marcadas = dpFlags(c->usoAlveolo);
    grid.leyenda = true;
    // Only "0" and "1" keep their character; the "-" of an unused cell becomes a blank, so the
    // string still gains one character per field.
    for (const QString& m : CamposLista(UI_Adherencia_d(a.codigos, c->usoAlveolo)))
        grid.colores += (m == u"1" || m == u"0") ? m.at(0) : u' ';
}

} // namespace qorv
