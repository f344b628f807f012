/*
 * Drives a session with the reminder device: connect, read its record, store that adherence, then
 * programme the current load. The driver's take table CDSTomas serves two ends, holding either a
 * record read from the device or the alarms built from the current load, and m_lecturaDispositivo
 * tells which. LeerBlister() raises that flag after a whole read, and storing a record or building
 * alarms lowers it. Programming therefore stores first, builds the alarms next and writes to the
 * device last. Errors go to the message object and the last outcome to estado.
 */
#include "machine/Kavelto.h"

#include "base/Language.h"

#include <QThread>

namespace qorv {

namespace {

QString kaveltoNoConectado()
{
    return Lng("ERR_BR_NO_CONECTADO", "NO HAY CONEXION CON EL TOMALERT");
}

// A device number: its ten characters as a decimal number; nothing for
// characters that are not one.
std::optional<int> kaveltoNumero(const QString& texto)
{
    // Leading zeros fall away, so "0000000042" gives 42. Empty text, a negative number or one
    // above the int range, such as "3000000000", gives nothing.
    bool ok = false;
    const int n = texto.trimmed().toInt(&ok);
    if (!ok || n < 0)
        return std::nullopt;
    return n;
}

} // namespace

// The driver, store and message object are held by reference and must outlive the session.
// programar() sets the beep, interval and repetition values again before it writes, with a
// Repeticion_Total of 20.
KaveltoSession::KaveltoSession(TTomalert& driver, KaveltoStore& store, DeviceMessages& mensajes)
    : m_drv(driver)
    , m_store(store)
    , m_msg(mensajes)
{
    m_drv.Intervalo = 56;
    m_drv.Repeticion_Beep = 40;
    m_drv.Repeticion_Total = 30;
    m_drv.Primer_Alveolo = 0;
}

// Uses the esperar hook when one is set; otherwise the calling thread sleeps for the whole time.
void KaveltoSession::pausa(int ms)
{
    if (esperar)
        esperar(ms);
    else
        QThread::msleep(ms);
}

// Reports the missing connection itself, so callers just return when it gives false.
bool KaveltoSession::conectado()
{
    if (m_drv.IConectado)
        return true;
    m_msg.error(kaveltoNoConectado());
    return false;
}

void KaveltoSession::Activar(const QString& puertoRecordado)
{
    if (puertoRecordado.isEmpty()) {
        Buscar();
        return;
    }
    estado = Lng("ERR_BR_ESTA_EN_PUERTO", "Kavelto conectado al puerto :") + u' ' + puertoRecordado;
    // The remembered port is passed as its own one-entry list, so the membership test in
    // Conectar() passes.
    Conectar(puertoRecordado, QStringList{puertoRecordado});
}

// The result tells whether the port was acceptable, not whether the connection worked: an empty
// port and a failed Connect() also give true, and false is kept for a port outside the list. A
// successful connection goes straight on to LeerBlister().
bool KaveltoSession::Conectar(const QString& puerto, const QStringList& lista)
{
    if (puerto.isEmpty()) {
        m_msg.error(Lng("ERR_BR_SEL_PUERTO", "SELECCIONAR EL PUERTO QUE ESTA CONECTADO EL KAVELTO"));
        return true;
    }
    if (!lista.contains(puerto))
        return false;
    if (m_drv.IConectado)
        m_drv.Disconnect();
    if (m_drv.Connect(puerto))
        LeerBlister();
    else if (!m_drv.ErrMes.isEmpty())
        m_msg.error(m_drv.ErrMes);
    return true;
}

bool KaveltoSession::Buscar()
{
    const bool found = m_drv.BuscarDispositivo();
    estado = found ? Lng("ERR_BR_ESTA_EN_PUERTO", "Kavelto conectado al puerto :") + u' ' + m_drv.puerto()
                   : Lng("ERR_BR_NO_ENCONTRADO", "NO SE HA ENCONTRADO EL KAVELTO EN NINGUN PUERTO");
    // The hook runs after estado is set. The device's record is not read from here.
    if (found && puertoEncontrado)
        puertoEncontrado(m_drv.puerto());
    return found;
}

void KaveltoSession::Desconectar()
{
    m_drv.Disconnect();
}

bool KaveltoSession::LeerBlister()
{
    if (!conectado())
        return false;
    // The flag drops before anything is asked of the device, so a read that stops halfway leaves
    // nothing that guardarLectura() would store.
    m_lecturaDispositivo = false;
    EdtPaciente.clear();
    EdtBlister.clear();
    lPaciente.clear();
    // The patient number is asked for only once the device has given a blister number. The blister
    // number is then read again, and that second answer is the one used.
    QString blister = m_drv.Leer_nBlister();
    const QString paciente = blister.isEmpty() ? QString() : m_drv.Leer_nPaciente();
    if (!paciente.isEmpty())
        blister = m_drv.Leer_nBlister();
    if (blister.isEmpty() || paciente.isEmpty()) {
        m_msg.error(m_drv.ErrMes.isEmpty() ? kaveltoNoConectado() : m_drv.ErrMes);
        return false;
    }
    const std::optional<int> np = kaveltoNumero(paciente), nb = kaveltoNumero(blister);
    if (!np || !nb) {
        m_msg.error(Lng("ERR_BR_NUMERO_NO_VALIDO", "EL KAVELTO NO DA UN NUMERO DE PACIENTE O DE BLISTER VALIDO")
                    + QStringLiteral(": \"") + paciente + QStringLiteral("\" \"") + blister + u'"');
        return false;
    }
    EdtPaciente = QString::number(*np);
    EdtBlister = QString::number(*nb);
    const QString nombre = m_store.nombrePaciente(*np);
    lPaciente = nombre.isEmpty() ? QStringLiteral("Desconocido") : nombre;
    int filas = 0;
    // Passes on a row count only when it exceeds the highest so far: 3, 2, 4 reaches the screen as
    // 3, 4. The lambda holds a reference to the local filas, so OnParse must be emptied before
    // this method returns.
    m_drv.OnParse = [this, &filas](int n) {
        if (n > filas) {
            filas = n;
            if (progresoLectura)
                progresoLectura(n);
        }
    };
    const bool entero = m_drv.Get_Blister_info();
    m_drv.OnParse = nullptr;
    if (!entero) {
        m_msg.error(m_drv.ErrMes);
        return false;
    }
    // The flag and both numbers are set together, after a complete read, because guardarLectura()
    // uses them to decide under which load the table is stored.
    m_lecturaDispositivo = true;
    m_pacienteLeido = *np;
    m_blisterLeido = *nb;
    modoDemo = m_drv.ModeDemo();
    estado = Lng("STR_BR_LEIDO", "Kavelto leido");
    return true;
}

KaveltoGuardado KaveltoSession::guardarLectura()
{
    // Only a whole record read from the device is stored: a table built
    // from the current load, or a read cut short, would be taken for the
    // patient's takes.
    if (!m_lecturaDispositivo)
        return KaveltoGuardado::Nada;
    // Nothing is stored when the driver gives no adherence text or when patient and blister are
    // both those of the current load.
    const QString lista = m_drv.Calc_Adherencia(datos.tVigencia);
    if (lista.isEmpty()
        || (m_pacienteLeido == datos.idPaciente && QString::number(m_blisterLeido) == datos.idBlister.trimmed()))
        return KaveltoGuardado::Nada;
    if (!m_drv.IConectado) {
        m_msg.error(kaveltoNoConectado());
        return KaveltoGuardado::NoGuardado;
    }
    const AdherenciaGuardada r = m_store.guardarLectura(m_pacienteLeido, m_blisterLeido, lista);
    if (r == AdherenciaGuardada::SinCarga) {
        m_msg.error(
            Lng("ERR_BR_CARGA_NO_EXISTE", "NO EXISTE LA CARGA QUE INDICA EL KAVELTO: NO SE GUARDA LA ADHERENCIA")
            + QStringLiteral(" (") + QString::number(m_pacienteLeido) + u'/' + QString::number(m_blisterLeido) + u')');
        return KaveltoGuardado::NoGuardado;
    }
    if (r == AdherenciaGuardada::Fallo) {
        m_msg.error(Lng("ERR_BR_NO_GUARDADA", "NO SE HA PODIDO GUARDAR LA ADHERENCIA DEL KAVELTO"));
        return KaveltoGuardado::NoGuardado;
    }
    // Emptying the table and lowering the flag makes a second call return Nada instead of storing
    // the same reading twice. After a refusal or failure both stay, so storing can be tried again.
    m_drv.CDSTomas.clear();
    m_lecturaDispositivo = false;
    estado = Lng("STR_BR_GUARDADA", "Adherencia guardada");
    return KaveltoGuardado::Guardado;
}

KaveltoGuardado KaveltoSession::GuardarBlister()
{
    if (!conectado())
        return KaveltoGuardado::NoGuardado;
    return guardarLectura();
}

bool KaveltoSession::ProgramarBlister()
{
    // Worked out before guardarLectura(), which can lower the flag this depends on.
    const bool mismaCarga = m_lecturaDispositivo && m_pacienteLeido == datos.idPaciente
        && QString::number(m_blisterLeido) == datos.idBlister.trimmed();
    // The reading is stored even when the current load is not to be programmed, as iProgBR is
    // looked at afterwards.
    const KaveltoGuardado g = guardarLectura();
    if (!datos.iProgBR)
        return false;
    if (!conectado())
        return false;
    // Programming erases the device's record: when it was not stored (not
    // read whole, or refused), the pharmacist decides.
    if (g != KaveltoGuardado::Guardado && !mismaCarga
        && !m_msg.confirmar(Lng("QST_BR_PROGRAMAR_SIN_LECTURA",
                                "NO SE HA GUARDADO LA ADHERENCIA QUE TIENE EL KAVELTO Y AL PROGRAMARLO SE BORRARA. "
                                "¿PROGRAMAR DE TODOS MODOS?")))
        return false;
    // Has to come before programar(), which sends the numbers this puts in EdtPaciente and
    // EdtBlister.
    if (!VerAlarmas())
        return false;
    return programar();
}

bool KaveltoSession::VerAlarmas()
{
    if (datos.strAvisos.isEmpty()) {
        m_msg.error(Lng("ERR_BR_NO_HAY_PROGRAMACION", "NO HAY TOMAS EN EL BLISTER PARA SER PROGRAMADAS"));
        return false;
    }
    // From here the table no longer holds a device record, so the flag goes down with it. The
    // early return above leaves a reading in place when there are no alarms.
    m_drv.CDSTomas.clear();
    m_lecturaDispositivo = false;
    const QStringList avisos = datos.strAvisos.split(u';');
    const QStringList aux = datos.strAvisosAux.split(u';');
    QStringList horas = datos.horasTomas.split(u'|');
    if (datos.horasTomas.trimmed().isEmpty())
        horas = {QStringLiteral("08:00"), QStringLiteral("13:00"), QStringLiteral("19:00"), QStringLiteral("23:00")};
    int primera = 0;
    for (int d = 1; d <= 7; ++d) {
        // Finds the first date from the blister's start that falls on weekday d, Monday being 1:
        // with a Wednesday start, Monday lies five days on. The isValid() test ends the loop for
        // an invalid date, whose weekday would never match.
        QDate fecha = datos.finiBlister;
        while (fecha.isValid() && fecha.dayOfWeek() != d)
            fecha = fecha.addDays(1);
        for (int t = 1; t <= 4; ++t) {
            // Position in the week, four takes a day from Monday: day 3, take 2 gives 4 * 2 + 1 =
            // 9. The same index serves both alarm lists.
            const int p = 4 * (d - 1) + (t - 1);
            const QString a = avisos.value(p).trimmed();
            // An auxiliary "1" counts as 2 and other auxiliary values as their number, so main 1
            // with auxiliary 1 gives 3. Missing or unreadable entries count as 0. Codes from 2 up
            // mark the auxiliary take, and code 0 still adds a row, but without a time.
            const int codigo = a.toInt() + (aux.value(p).trimmed() == u"1" ? 2 : aux.value(p).trimmed().toInt());
            if (codigo < 0 || codigo > 3)
                continue;
            TomaTomalert fila;
            fila.Toma = p;
            fila.TomaAuxiliar = codigo >= 2 ? QStringLiteral("1") : QStringLiteral("0");
            if (codigo > 0) {
                // The hour depends on the take, not the day. One that is missing or unreadable
                // becomes 00:00.
                const QTime hora = QTime::fromString(horas.value(t - 1).trimmed(), QStringLiteral("HH:mm"));
                fila.HoraTomaD = QDateTime(fecha, hora.isValid() ? hora : QTime(0, 0));
                // Only a first take with an alarm on the start date moves primera from 0: a
                // Wednesday start gives 8.
                if (t == 1 && fecha == datos.finiBlister)
                    primera = p;
            }
            m_drv.CDSTomas.append(fila);
        }
    }
    m_drv.Primer_Alveolo = primera;
    m_drv.PrimerDia = datos.finiBlister;
    EdtPaciente = QString::number(datos.idPaciente);
    EdtBlister = datos.idBlister;
    lPaciente = m_store.nombrePaciente(datos.idPaciente);
    return true;
}

bool KaveltoSession::programar()
{
    if (!conectado())
        return false;
    if (EdtPaciente.isEmpty()) {
        m_msg.error(Lng("ERR_BR_SELECCION_PACIENTE", "SELECCIONAR UN PACIENTE"));
        return false;
    }
    if (EdtBlister.isEmpty()) {
        m_msg.error(Lng("ERR_BR_SELECCION_BLISTER", "SELECCIONAR UN BLISTER"));
        return false;
    }
    // The device keeps ten digits for each number: a longer one would be
    // cut into another patient's or blister's.
    const QString np = EdtPaciente.trimmed().rightJustified(10, u'0');
    const QString nb = EdtBlister.trimmed().rightJustified(10, u'0');
    for (const QString& n : {np, nb})
        if (n.size() != 10 || !kaveltoNumero(n)) {
            m_msg.error(Lng("ERR_BR_NUMERO_NO_VALIDO", "EL KAVELTO NO DA UN NUMERO DE PACIENTE O DE BLISTER VALIDO")
                        + QStringLiteral(": \"") + n + u'"');
            return false;
        }
    m_drv.Repeticion_Beep = 40;
    m_drv.Intervalo = 56;
    m_drv.Repeticion_Total = 20;
    // The && chain stops at the first step that fails, and the comma expressions wait 100 ms
    // before the blister number and before the alarms. Demo mode is switched off and on again
    // last, which is why modoDemo is true on success.
    const bool ok = m_drv.Set_nPaciente(np) && (pausa(100), m_drv.Set_nBlister(nb))
        && (pausa(100), m_drv.Set_Blister_info()) && m_drv.DesActiveModeDemo() && m_drv.ActiveModeDemo();
    if (!ok) {
        m_msg.error(m_drv.ErrMes.isEmpty() ? kaveltoNoConectado() : m_drv.ErrMes);
        estado = Lng("ERR_BR_NO_PROGRAMADO", "EL KAVELTO NO SE HA PROGRAMADO");
        return false;
    }
    modoDemo = true;
    estado = Lng("STR_BR_PROGRAMADO", "Kavelto programado") + u' ' + np + u'/' + nb;
    return true;
}

void KaveltoSession::Demo(bool activar)
{
    if (!conectado())
        return;
    // modoDemo follows the request only when the driver reports success; otherwise it keeps its
    // last known value.
    if (activar ? m_drv.ActiveModeDemo() : m_drv.DesActiveModeDemo())
        modoDemo = activar;
    else
        m_msg.error(m_drv.ErrMes.isEmpty() ? kaveltoNoConectado() : m_drv.ErrMes);
}

} // namespace qorv
