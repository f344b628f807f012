// The blisters a desk of this workstation left closed and not stored: its
// program stopped (killed, a power cut) after its machine closed the
// blister, or while the machine had it, and before the store. The note it
// kept (DeskBlisterNote) is told when a load screen opens; a pharmacist
// says whether the machine filled the blister, and it is settled once:
// stored through the desk's save, or its week let go to be filled again.
#include "loading/patient/PatientLoad.h"

#include "loading/patient/PatientLoadDetail.h"

#include "base/Log.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/LoadSave.h"
#include "data/LotsUsed.h"
#include "data/TreatmentHistory.h"
#include "settings/Settings.h"

#include <QDir>

#include <stdexcept>

namespace qorv {

namespace {

// The records of a blister a stopped desk left, as its settlement moves it:
// what it noted stands already; its week let go (CancelMark) and its load
// (LoadStored) are written by the settlement before the move that needs
// them, where every workstation reads.
class LeftBlisterRecords : public BlisterRecorder {
public:
    BlisterKept write(const MachineBlister&, BlisterRecord what) override
    {
        return what == BlisterRecord::CancelMark || what == BlisterRecord::LoadStored ? BlisterKept::Shared
                                                                                      : BlisterKept::ThisWorkstation;
    }
};

// Its life as the note leaves it: closed by the machine (or by the hand
// guides), or on the machine with its end unknown to anyone but the
// pharmacist looking at it.
MachineBlister leftBlisterLife(bool closed, BlisterRecorder& records)
{
    MachineBlister life;
    moveBlister(life, BlisterEvent::Start, records);
    moveBlister(life, BlisterEvent::OrdersOut, records);
    moveBlister(life, closed ? BlisterEvent::MachineClosed : BlisterEvent::EndUnknown, records);
    return life;
}

QString leftBlisterWho(const CapturedPatientBlister& b)
{
    return (b.refPaciente + QLatin1Char(' ') + b.nombre).trimmed();
}

QString leftBlisterWeek(const CapturedPatientBlister& b)
{
    return PeriodoTexto(b.desde, b.hasta);
}

QString leftBlisterText(const DeskBlisterNote::Content& n)
{
    const CapturedPatientBlister& b = n.blister;
    const QString what = n.closed
        ? patientLoadText("MSG_BLISTER_CERRADO_SIN_GUARDAR",
                          "EL BLISTER %1/%2 DE %3 (%4) LO CERRO LA MAQUINA DE ESTE PUESTO, PERO EL PROGRAMA SE "
                          "DETUVO ANTES DE GUARDARLO: NO HAY CARGA NI SE DESCONTO EL INVENTARIO, Y LA SEMANA "
                          "SIGUE EN CURSO.")
        : patientLoadText("MSG_BLISTER_EN_MAQUINA_SIN_GUARDAR",
                          "EL PROGRAMA SE DETUVO CON EL BLISTER %1/%2 DE %3 (%4) EN LA MAQUINA DE ESTE PUESTO, SIN "
                          "SABER SI LA MAQUINA LO LLENO: NO HAY CARGA NI SE DESCONTO EL INVENTARIO, Y LA SEMANA "
                          "SIGUE EN CURSO.");
    return what.arg(b.numero).arg(b.total).arg(leftBlisterWho(b), leftBlisterWeek(b)) + QStringLiteral("\r\n\r\n")
        + patientLoadText("QST_MAQUINA_LLENO_BLISTER",
                          "¿LA MAQUINA LLENO EL BLISTER? SI LO LLENO, SE GUARDA AHORA CON SU DESCUENTO DE "
                          "INVENTARIO; SI NO LO LLENO, LA SEMANA QUEDA LIBRE PARA CARGARLA CON INICIO.");
}

} // namespace

QString blisterNoteRefusal(const QString& why)
{
    return patientLoadText("ERR_NOTA_BLISTER_PUESTO",
                           "NO SE PUEDE ANOTAR EL BLISTER EN ESTE PUESTO (%1): NO SE ENVIA A LA MAQUINA")
        .arg(why);
}

bool PatientLoadController::tellBlistersLeft(int* settled)
{
    if (!m_dm || m_run.active())
        return false;
    std::vector<DeskBlisterNote::Left> left = DeskBlisterNote::leftovers();
    const TUsuario* u = m_dm->Usuario();
    const bool pharmacist = u && u->idPerfil == 1;
    bool mine = false;
    for (DeskBlisterNote::Left& l : left) {
        if (!l.unreadable.isEmpty()) {
            // Which blister it tells of is not known: it is said, every time.
            LogWrite(QStringLiteral(": ERROR: CARGA: blister note %1 cannot be read: %2").arg(l.path, l.unreadable));
            fail(patientLoadText("ERR_NOTA_BLISTER_PUESTO_ILEGIBLE",
                                 "NO SE PUEDE LEER LA NOTA %1 DE UN BLISTER QUE ESTE PUESTO DEJO SIN GUARDAR (%2): "
                                 "COMPRUEBE LOS BLISTERS CERRADOS Y LAS CARGAS GUARDADAS ANTES DE VOLVER A CARGAR")
                     .arg(QDir::toNativeSeparators(l.path), l.unreadable));
            continue;
        }
        const QString text = leftBlisterText(l.content);
        LogWrite(QStringLiteral(": CARGA: blister left by a desk that stopped (%1, key %2): ")
                     .arg(QString::fromLatin1(blisterRecordName(l.content.record)), l.content.weekKey)
                 + l.content.blister.describe());
        if (!pharmacist) {
            warn(text + QStringLiteral("\r\n\r\n")
                 + patientLoadText("MSG_BLISTER_DEJADO_SOLO_FARMACEUTICO",
                                   "UN FARMACEUTICO DEBE RESPONDER SI LA MAQUINA LO LLENO: SE LE PREGUNTARA AL ABRIR "
                                   "LA PANTALLA DE CARGA"));
            continue;
        }
        const std::optional<bool> answer = hooks.blisterLeft ? hooks.blisterLeft(text) : std::nullopt;
        if (!answer) {
            LogWrite(QStringLiteral(": CARGA: the blister left is kept for later"));
            continue;
        }
        if (!settleBlisterLeft(l, *answer))
            continue;
        if (settled)
            ++*settled;
        if (l.content.blister.idPaciente == m_idPaciente)
            mine = true;
    }
    // This screen's week may be stored or free now: planned again.
    if (mine)
        FormShow();
    return mine;
}

bool PatientLoadController::settleBlisterLeft(DeskBlisterNote::Left& left, bool filled)
{
    CapturedPatientBlister& b = left.content.blister;
    LeftBlisterRecords records;
    MachineBlister life = leftBlisterLife(left.content.closed, records);
    const QString who = leftBlisterWho(b);
    // Its week let go: the blister ends with nothing stored.
    const auto letWeekGo = [&]() -> bool {
        try {
            Transaction t(m_dm->mainDb());
            if (!left.content.weekKey.isEmpty())
                LiberarSemanasEnCurso(m_dm->mainDb(), left.content.weekKey);
            t.commit();
        } catch (const DatabaseError& e) {
            fail(e.text());
            return false;
        }
        return moveBlister(
            life, life.state() == BlisterState::LinkLost ? BlisterEvent::SaidNotFilled : BlisterEvent::Discarded,
            records);
    };
    const auto noteGoes = [&]() -> bool {
        QString why;
        if (DeskBlisterNote::forget(left, &why))
            return true;
        LogWrite(QStringLiteral(": ERROR: CARGA: the blister note stays: ") + why);
        fail(patientLoadText("ERR_NOTA_BLISTER_NO_BORRADA",
                             "NO SE PUEDE QUITAR LA NOTA DEL BLISTER (%1): SE VOLVERA A PREGUNTAR POR EL")
                 .arg(why));
        return false;
    };
    if (!filled) {
        if (!letWeekGo())
            return false;
        LogWrite(QStringLiteral(": CARGA: the pharmacist says the machine did not fill the blister left: ")
                 + b.describe());
        const bool gone = noteGoes();
        warn(patientLoadText("MSG_BLISTER_DEJADO_NO_LLENO",
                             "EL BLISTER DE %1 (%2) NO SE GUARDA: LA SEMANA QUEDA LIBRE, PULSE INICIO PARA CARGARLA")
                 .arg(who, leftBlisterWeek(b)));
        return gone;
    }
    if (life.state() == BlisterState::LinkLost)
        moveBlister(life, BlisterEvent::SaidFilled, records);
    std::vector<StoredLoad> fuera;
    QString error;
    const int id = storeBlisterLeft(b, fuera, error);
    if (id <= 0 && !fuera.empty()) {
        // A load covering its week was stored meanwhile (the week filled
        // again after a release): this one is never handed over as well.
        LogWrite(QStringLiteral(": CARGA: blister left not stored, its week was stored meanwhile: ") + b.describe());
        if (!letWeekGo())
            return false;
        const bool gone = noteGoes();
        fail(TextoPeriodoCargadoEnOtroPuesto(who, b.desde, b.hasta, fuera, true));
        return gone;
    }
    if (id <= 0) {
        LogWrite(QStringLiteral(": CARGA: blister left not stored (%1): ").arg(error) + b.describe());
        fail((error.isEmpty() ? patientLoadText("ERR_GUARDAR_CARGA", "NO SE HA PODIDO GUARDAR LA CARGA") : error)
             + QStringLiteral("\r\n\r\n")
             + patientLoadText("MSG_BLISTER_DEJADO_PENDIENTE",
                               "EL BLISTER SIGUE PENDIENTE: SE VOLVERA A PREGUNTAR POR EL AL ABRIR LA PANTALLA DE "
                               "CARGA"));
        return false;
    }
    moveBlister(life, BlisterEvent::Stored, records);
    LogWrite(QStringLiteral(": CARGA: blister left stored as load %1: ").arg(id) + b.describe());
    if (b.lots.rowCount() > 0 && EsEjecutablePrincipal()) {
        const QVariant icon = m_dm->fgleerdato(QStringLiteral("SELECT IConInven FROM Paciente WHERE idPaciente = :p"),
                                               {{QStringLiteral("p"), b.idPaciente}});
        const bool gestion = icon.isNull() || icon.toString().trimmed().isEmpty() || icon.toInt() != 0;
        QString e;
        if (!ActRecargaLoteReal(*m_dm, id, b.lots, gestion, &e))
            fail(e);
    }
    const bool gone = noteGoes();
    emit blisterSaved(id);
    if (!exchangeMode() && hooks.printLabels) {
        try {
            hooks.printLabels(id);
        } catch (...) {
            LogWrite(QStringLiteral(": ERROR: the labels of load %1 did not print").arg(id));
        }
    }
    warn(patientLoadText("MSG_BLISTER_DEJADO_GUARDADO", "EL BLISTER DE %1 (%2) SE HA GUARDADO COMO CARGA %3")
             .arg(who, leftBlisterWeek(b))
             .arg(id));
    return gone;
}

int PatientLoadController::storeBlisterLeft(CapturedPatientBlister& b, std::vector<StoredLoad>& fuera, QString& error)
{
    // Saved as the desk saves a closed blister: under its own patient,
    // whichever one this screen shows; its treatment version marked and its
    // week let go in the load's own commit, and never over a load of its
    // week stored meanwhile, by anyone.
    const int current = m_dm->idPacienteActivo();
    m_dm->setIdPacienteActivo(b.idPaciente);
    b.carga.idPaciente = b.idPaciente;
    b.carga.IDRecarga = 0;
    LoadSaveOptions opciones;
    opciones.firma = firma;
    const QString key = b.weekKey;
    opciones.antesDeConfirmar = [&](int newId) {
        // The week read as every store reads it, with what spoke for it when
        // its START went out.
        WeekAsk ask;
        ask.idPaciente = b.idPaciente;
        ask.desde = b.desde;
        ask.hasta = b.hasta;
        ask.toma = b.carga.toma;
        ask.accounted = b.weekAccounted;
        ask.accounted.insert(newId);
        ask.storing = true;
        const WeekCheck semana = ComprobarSemana(m_dm->mainDb(), ask, key);
        if (semana.verdict == WeekVerdict::PatientDeleted)
            throw DatabaseError(TextoSemanaPacienteEliminado(b.refPaciente + QLatin1Char(' ') + b.nombre));
        fuera = semana.guardadas;
        if (!fuera.empty())
            throw std::runtime_error("period stored meanwhile");
        UPDSPDHISTCarga(*m_dm, b.idPaciente, newId);
        if (!key.isEmpty())
            LiberarSemanasEnCurso(m_dm->mainDb(), key);
    };
    int id = -1;
    try {
        id = RecargaSave(*m_dm, b.carga, b.desde, b.hasta, false, &error, opciones);
    } catch (const DatabaseError& e) {
        error = e.text();
        id = -1;
    }
    m_dm->setIdPacienteActivo(current);
    return id;
}

} // namespace qorv
