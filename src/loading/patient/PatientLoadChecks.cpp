// The checks made before a blister of the patient load screen starts: the
// treatment, expiries, the machine, its climate, the pills in stock, and
// the doses left to fill by hand.
#include "loading/patient/PatientLoad.h"

#include "loading/patient/PatientLoadDetail.h"

#include "base/IniKey.h"
#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/DoseSchedule.h"
#include "data/LoadExport.h"
#include "data/LoadPlanning.h"
#include "data/LoadSave.h"
#include "data/Lopd.h"
#include "data/LotsUsed.h"
#include "data/TreatmentHistory.h"
#include "loading/category/CategoryLoad.h"
#include "loading/console/ConsoleStore.h"
#include "loading/format/LoadFile.h"
#include "loading/format/LoadFileSettings.h"
#include "loading/format/LoadFileWriter.h"
#include "machine/DispenserTcp.h"
#include "rules/BlisterNumber.h"
#include "rules/PackCheck.h"
#include "rules/PosologyText.h"
#include "rules/WeekPattern.h"
#include "settings/PharmacyChecks.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QSqlQuery>
#include <QTimer>

#include <iterator>

namespace qorv {

// --- the checks -----------------------------------------------------------------------------------------------

bool PatientLoadController::ComprobarTratamientoMalDefinido()
{
    // True means the blister must not start. One dose in dm_error_spd is enough, so the loop stops
    // at the first, and the message names no product.
    for (const TDosisPtr& d : m_recarga->Doses())
        if (d->Mode == dm_error_spd) {
            fail(patientLoadText("ERR_MEDICAMENTOS_MAL_DEFINIDO", "TRATAMIENTO DE MEDICAMENTO MAL DEFINIDO"));
            return true;
        }
    return false;
}

// Names all the expired products in one message, so the pharmacist can replace them in one go.
// Without inventory nothing is refused here.
bool PatientLoadController::ComprobarCaducados()
{
    if (!m_conInventario)
        return false;
    QString list;
    // The limit is the day after m_fCargaF and the comparison is strict, so a product expiring on
    // m_fCargaF itself is already refused. With m_fCargaF on 10 March the limit is 11 March: an
    // expiry of 10 March is listed, one of 11 March passes.
    const QDate limite = m_fCargaF.addDays(1);
    for (const TDosisPtr& d : m_recarga->Doses()) {
        // An expiry that does not parse as a date gives an invalid QDate and is passed over.
        const QDate c = patientDoseDate(d->Caducidad);
        if (c.isValid() && c < limite)
            list += QStringLiteral("\r\n") + d->ProductName;
    }
    if (list.isEmpty())
        return false;
    fail(patientLoadText("ERR_MEDICAMENTOS_CADUCADOS", "LOS SIGUIENTES MEDICAMENTOS ESTAN CADUCADOS: ") + list);
    return true;
}

// Looks at the blister grid, not at the doses, so MostrarDosis must have filled it first. A
// treatment made only of extra takes or of doses without SPD leaves that grid empty and counts as
// undefined.
bool PatientLoadController::ComprobarTratamientoIndefinido()
{
    if (m_cdsRecarga.rowCount() > 0)
        return false;
    // Once the load is closed the message is left out, but the result still stops the start.
    if (!m_cargaCerrada)
        fail(patientLoadText("ERR_TRATAMIENTO_INDEFINID0", "TRATAMIENTO INDEFINIDO"));
    return true;
}

bool PatientLoadController::ComprobarMaquinaDesconectada()
{
    if (m_machine && m_machine->IsAlive())
        return false;
    fail(patientLoadText("ERR_MAQUINA_DESCONECTADA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA CONECTADA"));
    return true;
}

// Returns true only when the limits refuse the load. The caller gets the reading through the two
// references, also on a refusal, and zeros when the check is switched off.
bool PatientLoadController::ComprobarHumedadTemperatura(int& humedad, int& temperatura)
{
    humedad = 0;
    temperatura = 0;
    // The limits as the settings hold them now: a correction made while the
    // screen is open applies from the next blister, without a restart.
    if (Preferences) {
        const PatientLoadPrefs now = PatientLoadPrefs::fromPreferences();
        prefs.iCheckTH = now.iCheckTH;
        prefs.climate = now.climate;
    }
    if (prefs.iCheckTH == 0)
        return false;
    int failures = 0;
    // The qualified name is needed: inside this class the plain name finds this method, which
    // hides the free function. The first callback makes one reading and tells whether it worked,
    // the second waits between tries.
    const ClimateCheck c = qorv::ComprobarHumedadTemperatura(
        [&](int& h, int& t) {
            if (m_machine && m_machine->GetHT(h, t)) {
                LogWrite(QStringLiteral(" TH:  LECTURA CORRECTA  Temperatura : %1 Humedad : %2").arg(t).arg(h));
                return true;
            }
            // Incremented before it is written, so the first failed reading is logged as 1.
            LogWrite(QStringLiteral(" TH:  LECTURA INCORRECTA %1").arg(++failures));
            return false;
        },
        [&] { pause(timing.climateRetryMs); }, prefs.climate);
    // A failed reading is shown to the user but does not stop the load by itself; only c.refused,
    // tested below, does.
    if (!c.readError.isEmpty())
        fail(c.readError);
    humedad = c.humedad;
    temperatura = c.temperatura;
    if (c.refused) {
        fail(c.limitError);
        return true;
    }
    return false;
}

// Stops at the first SPD dose that is in error or asks for more than the stock. Without inventory
// there is no stock to compare with.
bool PatientLoadController::ComprobarPastillasSuficientes()
{
    if (!m_conInventario)
        return false;
    for (const TDosisPtr& d : m_recarga->Doses()) {
        if (!d->SPD)
            continue;
        // TotalPills counts portions, so it is multiplied by Porcion to compare whole pills. With
        // 14 takes of 0.5 the dose needs 7: a stock of 7 passes, a stock of 6 refuses.
        if (d->Mode == dm_error
            || (d->Mode == dm_Charged && double(d->TotalPills) * d->Porcion.toDouble() > d->AvailablePills)) {
            fail(patientLoadText("ERR_MEDICAMENTOS_INSUFICIENTES",
                                 "NO HAY SUFICIENTES PASTILLAS PARA SIGUIENTE CARGA "));
            return true;
        }
    }
    return false;
}

bool PatientLoadController::ComprobarMaquinaEnEspera()
{
    if (!m_machine) {
        fail(patientLoadText("ERR_MAQUINA_ESPERA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA"));
        return true;
    }
    // The mode already known serves as the answer unless vuPC is 2 or more, when the machine is
    // asked directly. If that question fails, the known mode is read again, and m_machine is
    // tested once more first because it may have gone during the call.
    enum_DispenserMode s = m_machine->Mode();
    if (m_machine->vuPC >= 2) {
        enum_DispenserMode answered = dm_init;
        if (m_machine->Getstatus(answered))
            s = answered;
        else if (m_machine)
            s = m_machine->Mode();
    }
    if (s == dm_init)
        return false;
    fail(patientLoadText("ERR_MAQUINA_ESPERA", "NO SE PUEDE CARGAR PORQUE LA MAQUINA NO ESTA EN ESPERA"));
    return true;
}

// Runs the machine checks in an order that matters: the connection first, since the others talk to
// the machine, and the mode last, so that it is looked at after the climate retries and their
// pauses. A climate refusal skips the mode check.
bool PatientLoadController::ComprobarMaquinaParaCargar(int& humedad, int& temperatura)
{
    // Cleared here too, because a disconnected machine returns before the climate check would do
    // it.
    humedad = 0;
    temperatura = 0;
    if (ComprobarMaquinaDesconectada())
        return true;
    readMachineVersion();
    return ComprobarHumedadTemperatura(humedad, temperatura) || ComprobarMaquinaEnEspera();
}

// Only a reminder: it uses warn, not fail, and true means that it was shown, not that the load is
// refused.
bool PatientLoadController::AvisarFinCargaManual()
{
    if (tipoCarga() != 0)
        return false;
    // What the machine leaves to the pharmacist, and where it goes: the
    // extra take in the centre of the blister, a dose filled by hand in its
    // cells with the guide that opens once the machine closes the blister.
    QStringList aMano;
    for (const TDosisPtr& d : m_recarga->Doses()) {
        // Keeps the extra takes and the doses with TipoCarga 1. A dose that is both gets the extra
        // take text below, as toma5 is tested first.
        if (!d->toma5 && d->TipoCarga != 1)
            continue;
        // A blank ProductName_R falls back to ProductName, so no line of the reminder lacks a
        // name.
        const QString nombre = d->ProductName_R.trimmed().isEmpty() ? d->ProductName : d->ProductName_R;
        aMano << QStringLiteral("- ") + nombre.trimmed() + QStringLiteral(": ")
                + (d->toma5
                       ? patientLoadText("CAPTION_FINALIZAR_TOMA_EXTRA",
                                         "TOMA EXTRA, EN EL ESPACIO DEL CENTRO DEL BLISTER")
                       : patientLoadText("CAPTION_FINALIZAR_DOSIS_A_MANO",
                                         "EN SUS CELDAS, CON LA GUIA QUE SE ABRE AL CERRAR LA MAQUINA EL BLISTER"));
    }
    if (aMano.isEmpty())
        return false;
    warn(patientLoadText("CAPTION_ATENCION", "ATENCION !!!!!!!!!") + QStringLiteral("\n\r\n\r")
         + patientLoadText("CAPTION_SEGUIR_CARGA_MANUAL", "RECUERDA QUE HAY QUE FINALIZAR LA CARGA MANUALMENTE")
         + QStringLiteral("\n\r")
         + patientLoadText("CAPTION_FINALIZAR_CUANDO", "CUANDO LA MAQUINA CIERRE ESTE BLISTER, PONGA A MANO:")
         + QStringLiteral("\n\r") + aMano.join(QStringLiteral("\n\r")));
    return true;
}

} // namespace qorv
