/*
 * Supplies the import of dispensations with its two origins, the wholesaler's service and the
 * point-of-sale folder, by handing each request to the exchange functions with the settings held
 * here. Settings are read on construction, and the installed factory builds a new object per
 * request, so changed preferences apply from the next one. Notices pile up in the object while the
 * program is run and sales are imported, to be read afterwards through programNotices.
 */
#include "interfaces/exchange/PharmacyDispensations.h"

#include "base/Language.h"
#include "data/DataModule.h"
#include "settings/Preferences.h"

#include <QFileInfo>

namespace qorv {

PharmacyDispensations::PharmacyDispensations(TDM& dm, WholesalerPrompts prompts, PosRunner runner)
    : m_dm(dm)
    , m_prompts(std::move(prompts))
    , m_runner(std::move(runner))
{
    // Without loaded preferences the wholesaler stays switched off.
    cofaActivo = Preferences && Preferences->cofa_activo == 1;
    wholesaler = WholesalerSettings::fromPreferences();
    pos = PosSettings::fromPreferences();
}

void PharmacyDispensations::defineLines(MemTable& lineas)
{
    Cofares_DefLineasFields(lineas);
}

void PharmacyDispensations::runInterfaceProgram()
{
    noteWait(EjecutarProgramaInterfase(pos, m_runner));
}

// Only a failed start and a timeout give a notice; a cancelled wait, a normal end and a program
// not run add nothing.
void PharmacyDispensations::noteWait(PosWait wait)
{
    // The sales files already in the folder are still taken in; the
    // pharmacist learns that the program's own may be missing.
    if (wait == PosWait::StartFailed)
        m_notices << Lng(QStringLiteral("ERR_INTINV_PROGRAMA_NO_INICIADO"),
                         QStringLiteral("No se ha podido iniciar el programa del punto de venta:"))
                + u' ' + pos.runprog;
    else if (wait == PosWait::TimedOut)
        m_notices << Lng(QStringLiteral("ERR_INTINV_PROGRAMA_SIN_TERMINAR"),
                         QStringLiteral("El programa del punto de venta no ha terminado en el tiempo de espera:"))
                + QStringLiteral(" %1 (%2 s)").arg(QFileInfo(pos.runprog).fileName()).arg(pos.waitSeconds);
}

void PharmacyDispensations::wholesalerLines(int idPaciente, const QString& desde, const QString& hasta,
                                            MemTable& lineas, const QString& dni)
{
    Cofares_GetLineasPaciente(idPaciente, desde, hasta, lineas, dni, wholesaler, m_prompts);
}

void PharmacyDispensations::completePatientData(MemTable& lineas)
{
    CompletarDatosPaciente(m_dm, lineas);
}

SalesNotStored PharmacyDispensations::importSales(int idPaciente, const QString& desde, const QString& hasta,
                                                  const QString& dni)
{
    const PosImport r = ImportarVentasFarmacia(m_dm, pos, m_runner, idPaciente, desde, hasta, dni);
    noteWait(r.wait);
    m_notices << r.skipped;
    SalesNotStored out;
    out.lines = r.failures;
    // A folder problem goes first, ahead of any single line.
    if (!r.folderError.isEmpty())
        out.lines.prepend(r.folderError);
    out.earliest = r.earliestUnstored;
    out.withoutTime = r.unstoredWithoutTime;
    out.latestHeld = r.latestHeld;
    return out;
}

void PharmacyDispensations::takeSales(int idPaciente, const QString& dni, MemTable& lineas, const QDateTime& desde,
                                      const QDateTime& hasta)
{
    // The callee takes the end of the period before its start; both are QDateTime, so a swap would
    // still compile.
    CargarVentasPaciente(m_dm, idPaciente, dni, lineas, hasta, desde);
}

void installPharmacyDispensations(WholesalerPrompts prompts, std::function<PosRunner()> runner)
{
    // The data module is looked up when sources are requested, not at installation, which may
    // therefore come first.
    setDispensationSourcesFactory([prompts, runner]() -> std::unique_ptr<DispensationSources> {
        if (!DM)
            return nullptr;
        return std::make_unique<PharmacyDispensations>(*DM, prompts, runner ? runner() : defaultPosRunner());
    });
}

} // namespace qorv
