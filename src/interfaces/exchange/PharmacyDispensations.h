#pragma once
// The import's two line sources over the wholesaler's service and the
// point-of-sale exchange folder, with the settings of the preferences.
#include "interfaces/exchange/PointOfSale.h"
#include "interfaces/exchange/WholesalerClient.h"
#include "patients/DispensationImport.h"

namespace qorv {

class PharmacyDispensations : public DispensationSources {
public:
    PharmacyDispensations(TDM& dm, WholesalerPrompts prompts, PosRunner runner = defaultPosRunner());
    // Settings as the preferences hold them now.
    bool cofaActivo = false;
    WholesalerSettings wholesaler;
    PosSettings pos;

    void defineLines(MemTable& lineas) override;
    bool wholesalerOn() const override { return cofaActivo; }
    bool pointOfSaleOn() const override { return pos.activo; }
    bool dayFirstPeriods() const override { return pos.argumentDriven(); }
    void runInterfaceProgram() override;
    void wholesalerLines(int idPaciente, const QString& desde, const QString& hasta, MemTable& lineas,
                         const QString& dni) override;
    void completePatientData(MemTable& lineas) override;
    SalesNotStored importSales(int idPaciente, const QString& desde, const QString& hasta, const QString& dni) override;
    void takeSales(int idPaciente, const QString& dni, MemTable& lineas, const QDateTime& desde,
                   const QDateTime& hasta) override;
    QStringList programNotices() const override { return m_notices; }

private:
    void noteWait(PosWait wait);
    QStringList m_notices;
    TDM& m_dm;
    WholesalerPrompts m_prompts;
    PosRunner m_runner;
};

// Installs the program's sources for the import, on the program's data
// module; the prompts tell the user about failed fetches (from the thread
// the import runs on). `runner` makes the wait for the point-of-sale program
// (the screens show it, with a cancel); unset: the plain wait.
void installPharmacyDispensations(WholesalerPrompts prompts, std::function<PosRunner()> runner = {});

} // namespace qorv
