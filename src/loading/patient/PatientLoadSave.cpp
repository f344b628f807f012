// Finishing a blister of the patient load screen: the close order, the
// save of the captured blister with its lots, the exchange file or the
// labels, the history, the reminder card, the photo and the validation,
// then the next blister; a save that fails keeps the blister for another
// try or an explicit discard. Also the hand filling and the workshop mode.
#include "loading/patient/PatientLoad.h"

#include "loading/patient/PatientLoadDetail.h"

#include "base/Log.h"
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/LoadExport.h"
#include "data/LoadSave.h"
#include "data/Lopd.h"
#include "data/LotsUsed.h"
#include "data/TreatmentHistory.h"
#include "loading/format/LoadFile.h"
#include "loading/format/LoadFileSettings.h"
#include "loading/format/LoadFileWriter.h"
#include "machine/DispenserTcp.h"
#include "rules/PosologyText.h"
#include "settings/PharmacyChecks.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>

#include <stdexcept>
#include <utility>

namespace qorv {

namespace {

// The exchange records of a load being saved (read inside its transaction).
QByteArray patientExchangeRecords(TDM& dm, int id, const TRecarga& carga)
{
    MemTable cab, lin;
    CreateExpCargaCDS(cab);
    CreateExpCargaLinCDS(lin);
    QString e;
    if (!RecargaSaveExp(dm, id, carga, cab, lin, LoadSettings::fromPreferences(), &e))
        throw LoadFileError(e);
    QList<ExchangeLine> lines;
    for (int r = 0; r < lin.rowCount(); ++r) {
        const auto v = [&](const char* f) { return lin.value(r, QString::fromLatin1(f)).toString(); };
        lines << ExchangeLine{v("Nblister"),
                              v("idMedicamento"),
                              v("Medicamento"),
                              v("descripcion"),
                              v("Dosis"),
                              v("posologia"),
                              lin.value(r, QStringLiteral("SPD")).toBool()};
    }
    const LoadFileSettings settings = LoadFileSettings::fromIni();
    QByteArray bytes;
    for (int r = 0; r < cab.rowCount(); ++r) {
        const auto v = [&](const char* f) { return cab.value(r, QString::fromLatin1(f)).toString(); };
        const auto fecha = [&](const char* f) {
            const QVariant x = cab.value(r, QString::fromLatin1(f));
            const QDate d = x.toDate().isValid() ? x.toDate() : dbToDate(x);
            return d.toString(QStringLiteral("dd/MM/yyyy"));
        };
        bytes += ExchangeBlisterBytes(ExchangeBlister{v("Refpaciente"), v("nombre"), fecha("Fpreparacion"),
                                                      v("Nblister"), fecha("Finicio"), fecha("FFin"), v("Farmacia"),
                                                      v("FarmaTelef"), v("Medico"), v("MediTelef")},
                                      lines, settings);
    }
    return bytes;
}

} // namespace

// --- finishing ---------------------------------------------------------------------------------------------------

void PatientLoadController::RecordarTomaExtra()
{
    if (prefs.TipoBlister != 0 || !hooks.nonBlisterable)
        return;
    MemTable extra = m_cdsOtros.clone();
    extra.setFilter([](const MemTable&, const QVariantMap& r) { return r.value(QStringLiteral("Toma5")).toBool(); });
    if (extra.rowCount() == 0)
        return;
    hooks.nonBlisterable(
        extra,
        patientLoadText("STR_RECUERDO_5TOMA",
                        "HAY QUE AÑADIR EN EL ESPACIO DEL CENTRO DEL BLISTER LOS SIGUIENTES MEDICAMENTOS :"));
}

void PatientLoadController::FinalizarBlister()
{
    CapturedPatientBlister* b = m_run.blister();
    if (!b || m_run.state() != RunState::Saving)
        return;
    m_chargingPanel = false;
    emit panelsChanged();
    // The hand doses of the captured blister, never of what the lists may
    // show by now (a period planned again after a cancel, while the box
    // read DESCONECTADO, has every dose for hand loading).
    if (b->handDosesPending()) {
        // A cancelled guide cancels the blister itself.
        if (!CargaManual(false))
            return;
    }
    forzarCargaManual = false;
    m_run.on(RunEvent::Finished);
    if (m_machine)
        m_machine->Close();
    broadcast(true);
    indicator(true);
    QCoreApplication::processEvents();
    RecordarTomaExtra();
    m_inventoryShown = false;
    emit panelsChanged();

    if (m_workshop && repetir) {
        if (testMode && m_vueltas > 1) {
            warn(patientLoadText("MSG_TEST_COMPLETADO_CORRECTO", "TEST COMPLETADO CORRECTAMENTE!"));
            const QString pending = ComprobarTestsPendientes();
            if (!pending.isEmpty())
                warn(pending);
            m_run.endCancelled();
            stopRun();
            return;
        }
        ++m_vueltas;
        m_repeat->start(timing.workshopRepeatMs);
        ++m_repeatTag;
        m_repeatCaption = patientLoadText("CAPTION_AUTOMATICO_CARGAS", "AUTOMATICO: CARGAS=")
            + QString::number(m_repeatTag) + patientLoadText("CAPTION_TIEMPO", " TIEMPO=")
            + QString::number(QDateTime::currentMSecsSinceEpoch() - m_inicioMs) + QStringLiteral(" ms");
        emit panelsChanged();
        if (!descontarInventario) {
            // A workshop repetition is not saved.
            m_run.endCancelled();
            stopRun();
            return;
        }
    }
    if (m_workshop && testMode) {
        const QString pending = ComprobarTestsPendientes();
        if (!pending.isEmpty())
            warn(pending);
    }
    GuardarBlister();
}

void PatientLoadController::GuardarBlister()
{
    CapturedPatientBlister* b = m_run.blister();
    if (!b)
        return;
    // Only a closed blister not ended yet is written: never one stored or
    // thrown away already.
    if (!m_run.mayStore()) {
        LogWrite(QStringLiteral(": CARGA: save of a blister not closed, or ended, refused: ") + b->life.describe());
        return;
    }
    m_run.on(RunEvent::SaveBegun);
    // Noted as it is stored: a stop while the store waits leaves it, with
    // every dose the machine placed and the packs read, for the next start.
    m_run.noteAsItStands();
    if (!m_dm) {
        m_run.endCancelled();
        stopRun();
        return;
    }
    // The captured blister under its own patient, whichever patient the
    // workspace in front has made current meanwhile.
    const int current = m_dm->idPacienteActivo();
    m_dm->setIdPacienteActivo(b->idPaciente);
    b->carga.idPaciente = b->idPaciente;
    QString error;
    LoadSaveOptions opciones;
    opciones.firma = firma;
    // In exchange mode the blister's records are added to the file before
    // the load is committed: the file holds every load the database does.
    // Only this blister's records are written; what the file holds stays.
    std::optional<qint64> appendedAt;
    const QString exchangeFile = m_hdmiFile;
    const bool exchange = exchangeMode();
    // The period stored meanwhile at another workstation: this blister is
    // not stored over it (a double dose is never recorded as a load).
    std::vector<StoredLoad> fuera;
    opciones.antesDeConfirmar = [&](int newId) {
        WeekAsk ask = preguntaSemana(b->idPaciente, b->desde, b->hasta, b->carga.toma, newId);
        ask.storing = true;
        const WeekCheck semana = ComprobarSemana(m_dm->mainDb(), ask, m_claveEnCurso);
        if (semana.verdict == WeekVerdict::PatientDeleted)
            throw DatabaseError(TextoSemanaPacienteEliminado(b->refPaciente + QLatin1Char(' ') + b->nombre));
        fuera = semana.guardadas;
        if (!fuera.empty())
            throw std::runtime_error("period stored at another workstation meanwhile");
        // The treatment version the blister was prepared from is marked
        // loaded in the load's own commit: both stand or neither does.
        UPDSPDHISTCarga(*m_dm, b->idPaciente, newId);
        if (exchange)
            appendedAt = LoadFileWriter::appendBytes(exchangeFile, patientExchangeRecords(*m_dm, newId, b->carga));
    };
    int id = -1;
    try {
        id = RecargaSave(*m_dm, b->carga, b->desde, b->hasta, false, &error, opciones);
    } catch (const DatabaseError& e) {
        error = e.text();
        id = -1;
    }
    if (id <= 0 && appendedAt) {
        // The commit failed after the records were added: they go again.
        try {
            LoadFileWriter::cutBack(exchangeFile, *appendedAt);
        } catch (const LoadFileError& e) {
            LogWrite(QStringLiteral(": ERROR: ") + e.text());
        }
    }
    if (id <= 0 && !fuera.empty()) {
        m_dm->setIdPacienteActivo(current);
        LogWrite(QStringLiteral(": CARGA: filled blister not stored, its period was stored elsewhere: ")
                 + b->describe());
        const QString nombre = b->nombre;
        const QDate desde = b->desde, hasta = b->hasta;
        m_run.endCancelled();
        m_pillsPanel = false;
        m_chargingPanel = false;
        m_inventoryShown = false;
        periodoCargadoFuera(nombre, desde, hasta, fuera, true);
        return;
    }
    if (id <= 0) {
        m_dm->setIdPacienteActivo(current);
        // The blister is in the patient's hands, filled: it is kept until it
        // is saved or the pharmacist discards it.
        b->saveError = error.isEmpty() ? patientLoadText("ERR_GUARDAR_CARGA", "NO SE HA PODIDO GUARDAR LA CARGA")
                                       : error;
        LogWrite(QStringLiteral(": CARGA: save failed (") + b->saveError
                 + QStringLiteral("), filled blister kept for another try: ") + b->describe());
        m_run.on(RunEvent::SaveFailed);
        emit panelsChanged();
        fail(
            b->saveError + QStringLiteral("\r\n\r\n")
            + patientLoadText("MSG_BLISTER_SIN_GUARDAR",
                              "EL BLISTER ESTA LLENO PERO NO SE HA GUARDADO. PULSE \"GUARDAR DE NUEVO\" CUANDO SE HAYA "
                              "CORREGIDO EL PROBLEMA, O \"DESCARTAR BLISTER\" SI NO SE VA A ENTREGAR."));
        return;
    }
    const bool afterCancel = b->life.state() == BlisterState::ClosedAfterCancel;
    afterSave(*b, id);
    m_dm->setIdPacienteActivo(current);
    m_run.endSaved();
    m_pillsPanel = false;
    m_chargingPanel = false;
    m_inventoryShown = false;
    emit panelsChanged();
    if (m_leaving && !afterCancel) {
        // The screen was being left: the machine closed the blister before
        // (or across) its cancel. Said before the screen goes.
        warn(patientLoadText("MSG_BLISTER_GUARDADO_AL_SALIR",
                             "LA MAQUINA HA CERRADO EL BLISTER ANTES DE CANCELARLO: LO HA LLENADO. SE HA GUARDADO, "
                             "CON SU DESCUENTO DE INVENTARIO, Y NO SE ENVIA NINGUN BLISTER MAS"));
    }
    continueRun(afterCancel);
}

void PatientLoadController::afterSave(CapturedPatientBlister& b, int id)
{
    b.idRecarga = id;
    m_idRecargaSave = id;
    // This screen's own load of the period is no other workstation's.
    m_cargasVistas.insert(id);
    if (LogEnabled()) // the description is worked out only for a log that is kept
        LogWrite(QStringLiteral(": CARGA: blister saved as load %1: ").arg(id) + b.describe());
    emit blisterSaved(id);
    if (b.lots.rowCount() > 0 && EsEjecutablePrincipal()) {
        QString e;
        if (!ActRecargaLoteReal(*m_dm, id, b.lots, m_gestionInventario, &e))
            fail(e);
    }
    if (!exchangeMode())
        ImprimirEtiquetas();
    if (programsReminder && paciente(QStringLiteral("DeviceToma")).toInt() == 1 && hooks.programNfc)
        hooks.programNfc(id);
    if (prefs.iCapWEBCam == 1 && hooks.photo) {
        QCoreApplication::processEvents();
        hooks.photo(b.idPaciente, id);
    }
    if (prefs.iValcargas == 1 && hooks.validate)
        hooks.validate(id);
}

void PatientLoadController::continueRun(bool afterCancel)
{
    if (afterCancel) {
        // A blister the machine made after its cancel: the run it belonged
        // to had ended. The period is planned again without it, and the
        // pharmacist told why a cancelled blister is stored.
        PrepararRecarga();
        m_iRow = 0;
        stopRun(RunEvent::EndedStored);
        emit panelsChanged();
        warn(patientLoadText("MSG_BLISTER_CERRADO_TRAS_CANCELAR",
                             "LA MAQUINA HA CERRADO EL BLISTER DESPUES DE CANCELARLO: LO HA LLENADO. SE HA GUARDADO, "
                             "CON SU DESCUENTO DE INVENTARIO, Y NO SE VUELVE A CARGAR"));
        return;
    }
    if (m_curBlis > m_numBlis) {
        stopRun();
        return;
    }
    if (m_stopAfterBlister) {
        // "Cancelar" came while this blister was on the machine: it is
        // saved, and the next one is not sent.
        DetenerAntesDelBlister();
        return;
    }
    // The next blister starts from the event loop; the run stays on (the
    // navigation locked) until it does.
    m_run.on(RunEvent::NextBlister);
    QPointer<PatientLoadController> self(this);
    const quint64 epoch = m_run.epoch();
    QTimer::singleShot(0, this, [self, epoch] {
        if (self && self->m_run.state() == RunState::Preparing && self->m_run.epoch() == epoch)
            self->IniciarBlister();
    });
}

void PatientLoadController::ReintentarGuardado()
{
    if (refuse(RunCommand::RetrySave))
        return;
    LogWrite(QStringLiteral(": CARGA: saving the filled blister again"));
    GuardarBlister();
}

void PatientLoadController::DescartarBlister()
{
    if (refuse(RunCommand::Discard))
        return;
    CapturedPatientBlister* b = m_run.blister();
    if (!b)
        return;
    if (!ask(patientLoadText("QST_DESCARTAR_BLISTER",
                             "¿DESCARTAR EL BLISTER LLENADO SIN GUARDARLO? NO QUEDARA REGISTRO DE EL NI "
                             "SE DESCONTARA EL INVENTARIO")))
        return;
    LogWrite(QStringLiteral(": CARGA: filled blister discarded without saving: ") + b->describe());
    m_run.endCancelled();
    PrepararRecarga();
    stopRun(RunEvent::EndedCancelled);
    emit panelsChanged();
}

// --- hand filling --------------------------------------------------------------------------------------------------

FillingGuideRequest PatientLoadController::guideRequest(const TDosis& d) const
{
    FillingGuideRequest r;
    r.paciente = paciente(QStringLiteral("Nombre")).toString();
    r.producto = d.ProductName_R;
    r.descripcion = d.Descripcion_R;
    r.idMedicamento = d.IDMedicamento_R ? QString::number(d.IDMedicamento_R) : QString();
    r.inicio = m_fCarga;
    if (prefs.iCarporLote == 1) {
        r.lote = d.Lote;
        r.caducidad = patientDoseDate(d.Caducidad).toString(QStringLiteral("MM/yyyy"));
        r.serie = d.Nserie;
    }
    const DoseWarning w = TextoAvisoDosis(d);
    r.aviso = w.text;
    r.tipoAviso = w.kind;
    r.porcion = d.Porcion;
    // The counts planned for each cell (what is still to be placed).
    QStringList counts;
    for (qint32 v : d.FDosisOriginal.empty() ? d.FDosis : d.FDosisOriginal)
        counts << QString::number(std::max(0, v));
    r.dosis = counts.join(u';');
    r.idioma = prefs.Idioma;
    r.device = usesReminderDevice(paciente(QStringLiteral("DeviceToma")), paciente(QStringLiteral("ICarporToma")));
    return r;
}

bool PatientLoadController::CargaManual(bool finish)
{
    // A hand blister is captured when its filling begins; the hand doses of
    // a machine blister belong to the blister captured already.
    if (!m_run.blister()) {
        captureBlister();
        m_run.blister()->byHand = true;
    }
    const CapturedPatientBlister* captured = m_run.blister();
    m_run.on(RunEvent::HandGuides);
    const auto cancelled = [this] {
        CancelarRecarga();
        return false;
    };
    m_inicioForced = false;
    emit panelsChanged();
    const bool exchange = prefs.TipoBlister == 3;
    // A run of several patient-weeks asked the exchange question at its start.
    const bool askedByRun = exchange && runChecked.has_value();
    if (!askedByRun
        && !ask(exchange
                    ? patientLoadText("MSG_INICIO_CARGA_MANUAL_HDMI",
                                      "Este proceso generará un fichero de exportacion tipo Qorv")
                    : patientLoadText(
                        "MSG_INICIO_CARGA_MANUAL",
                        "Ahora tienes que realizar la carga del blister de forma manual. Sigue las Instrucciones")))
        return cancelled();
    RegistrarLOPD(patientLoadText("CAPTION_LOPD_CREACION_CARGAS", "CREACION CARGAS"), eAlta, eAceptado);
    if (m_machine)
        m_machine->NumMedicar = 0;
    m_maqProductName.clear();
    m_run.on(RunEvent::HandAccepted);
    const GuideForType type = guideForBlisterType(prefs.TipoBlister);
    for (int i = 0; i < m_recarga->DosisCount(); ++i) {
        const TDosisPtr d = m_recarga->GetDosis(i);
        if (!d || !captured->handDosePending(*d))
            continue;
        FillingGuideRequest request = guideRequest(*d);
        request.kind = type.kind;
        for (int r = 0; r < m_cdsRecarga.rowCount(); ++r)
            if (m_cdsRecarga.value(r, QStringLiteral("orden")).toInt() == i) {
                m_iRow = r;
                break;
            }
        d->Mode = dm_Charging;
        m_listsShown = {}; // the row still shows the dose as it was
        emit dosesChanged();
        int result = 2;
        if (type.choice == GuideChoice::Confirm)
            result = 1;
        else if (type.choice == GuideChoice::Show && hooks.guide)
            result = hooks.guide(request);
        else if (type.choice == GuideChoice::Show)
            LogWrite(QStringLiteral(": CARGA: no filling guide on this workstation"));
        if (result != 1)
            return cancelled();
        d->ChargedPills = d->TotalPills;
        d->RestedPills = d->TotalPills;
        d->Mode = dm_Charged;
        MostrarDosis();
    }
    if (!askedByRun)
        warn(patientLoadText("MSG_FIN_CARGA_MANUAL", "Carga Realizada Completamente"));
    // A blister of hand doses only: every guide confirmed is the
    // pharmacist's word that it is filled. The machine closed any other.
    if (finish)
        m_run.filledByHand();
    else
        m_run.on(RunEvent::GuidesDone);
    m_labelsMenu = false;
    emit panelsChanged();
    if (finish)
        FinalizarBlister();
    return true;
}

void PatientLoadController::ImprimirClick()
{
    if (refuse(RunCommand::Print))
        return;
    ImprimirEtiquetas();
}

bool PatientLoadController::ICargaManualClick(bool on)
{
    if (refuse(RunCommand::ForceManual))
        return false;
    forzarCargaManual = on;
    return true;
}

void PatientLoadController::ImprimirEtiquetas()
{
    if (m_idRecargaSave == -1 || !hooks.printLabels)
        return;
    try {
        hooks.printLabels(m_idRecargaSave);
    } catch (...) {
        LogWrite(QStringLiteral(": ERROR: the labels of load %1 did not print").arg(m_idRecargaSave));
    }
}

// --- workshop ------------------------------------------------------------------------------------------------------

void PatientLoadController::setTestMode(bool on)
{
    testMode = on;
    if (on)
        repetir = true;
}

QString PatientLoadController::ComprobarTestsPendientes()
{
    QString list;
    if (ContarArranquesLog(QStringLiteral("Test 1")) == 0)
        list += QStringLiteral("Test 1\n\r");
    const int dos = ContarArranquesLog(QStringLiteral("Test 2"));
    if (dos < 2)
        list += QStringLiteral("Test 2  (%1)\n\r").arg(2 - dos);
    if (ContarArranquesLog(QStringLiteral("Test 3")) == 0)
        list += QStringLiteral("Test 3\n\r");
    if (list.isEmpty())
        return {};
    return patientLoadText("MSG_TEST_QUE_FALTAN", "Faltan por realizar los TEST de :") + QStringLiteral("\n\r") + list;
}

} // namespace qorv
