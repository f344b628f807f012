#pragma once
// The preferences that saving, reading and printing a load follow, read once
// per call from the global preferences (their defaults when the program
// keeps none), so that tests and the benchmark can set them directly.
#include <QString>

namespace qorv {

struct LoadSettings {
    int iDesInvenNoSPD = 0;      // doses outside the blister draw on stock too
    int INBlisterFormat = 0;     // layout of the blister number
    QString Pais = QStringLiteral("0");
    QString ofCP;
    QString COFM;
    QString oFarmaciaWeb;        // "1": the pharmacy is connected to the cloud
    bool webActiva = false;      // WEBQorv of Qorv.ini is 1
    QString ofNombre, ofTelefono;
    int iprintv16 = 0;           // labels show the prescribed medication
    int iPrintTestPastilla = 0;  // labels append the pill imprint
    int IGrupoHomogeneo = 0;     // groups of groups decide the substitutes

    static LoadSettings fromPreferences();
};

// WEBQorv of section VERSION of Qorv.ini is 1.
bool EsWebActiva();

} // namespace qorv
