#pragma once
// The printable blister number of a saved load (Recarga.BFRefRecarga).
#include <QDate>
#include <QString>

namespace qorv {

// The preferences the numbering reads.
struct BlisterNumberPreferences {
    int inBlisterFormat = 0; // INBlisterFormat
    QString pais; // Pais
    QString ofCP; // ofCP, the pharmacy's province code
    QString cofm; // COFM, "1" when the association interface is on
};

// The layout table by INBlisterFormat (1 to 5; any other value: the load
// number unchanged).
QString FormatoNumeroBlister(int formato, const QString& numeroCarga, const QString& ano,
                             const QString& contadorPaciente, const QString& contadorFarmacia,
                             const QString& refPaciente);

// The blister number: the layout table, or the province rule of the
// association interface (province 19 in Spain with COFM on): patient counter
// and year, or from 2019 on the ISO week and week-based year, then the
// patient reference.
QString NumeroBlisterRecarga(const QString& numeroCarga, const QString& ano, const QString& contadorPaciente,
                             const QString& contadorFarmacia, const QString& refPaciente, const QDate& fecha,
                             const BlisterNumberPreferences& prefs);

} // namespace qorv
