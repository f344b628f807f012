#pragma once
// The preferences that planning, saving, reading and printing a load follow:
// one snapshot of the global preferences (their defaults when the program
// keeps none), taken once and handed to each of them, so that a load is
// planned and saved under the same settings, and tests and the benchmarks
// can set them directly.
#include <QString>

namespace qorv {

struct LoadSettings {
    int TipoCarga = 1; // 0 "Automático", 1 "Manual"
    int IordenCarga = 0; // 0 small medications first, 1 large first
    int iCarporLote = 0; // 1: assign stock lots to the doses
    int iDesInvenNoSPD = 0; // doses outside the blister draw on stock lots too
    int INBlisterFormat = 0; // layout of the blister number
    QString Pais = QStringLiteral("0");
    QString ofCP;
    QString COFM;
    QString oFarmaciaWeb; // "1": the pharmacy is connected to the cloud
    bool webActiva = false; // WEBQorv of Qorv.ini is 1
    QString ofNombre, ofTelefono;
    int iprintv16 = 0; // labels show the prescribed medication
    int iPrintTestPastilla = 0; // names and labels append the pill imprint
    int IGrupoHomogeneo = 0; // groups of groups decide the substitutes

    static LoadSettings fromPreferences();
    bool operator==(const LoadSettings&) const = default;
};

// WEBQorv of section VERSION of Qorv.ini is 1.
bool EsWebActiva();

} // namespace qorv
