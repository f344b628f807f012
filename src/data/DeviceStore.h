#pragma once
// The loads and patients behind a reminder device: the values its programme
// is made of, and the adherence it gives back stored on the load it names.
#include "machine/DeviceProgramme.h"
#include "machine/DeviceProgramming.h"
#include "machine/Kavelto.h"

#include <QDate>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace qorv {

class TDM;

// The load with its patient's device settings and its cell-use list (read
// from its lines when the load holds none). Empty for an unknown load.
std::optional<DeviceProgrammeLoad> CargaDispositivo(TDM& dm, int idRecarga);

// Stores on the patient's load `refRecarga` (the newest one not deleted) the
// list `lista` builds from its row (idRecarga, FechaRetornado, UsoAlveolo):
// Adherencia_d, FechaRetornado_D today and, with `retornar`, FechaRetornado
// today when empty. One transaction; nothing for no load or an empty list.
// Database errors throw.
AdherenciaGuardada GuardarAdherenciaCarga(TDM& dm, int idPaciente, int refRecarga,
                                          const std::function<QString(const QVariantMap& fila)>& lista,
                                          const QDate& hoy, bool retornar = true);

// The same for a device's codes: each used cell of the load takes its code;
// a database error is logged and given as Fallo.
AdherenciaGuardada UI_ActualizarAdherencia(TDM& dm, const DeviceAdherence& adherencia, const QDate& hoy);

// The programming dialog's loads and patients, on the data module.
class DeviceLoadStore final : public DeviceLoadSource {
public:
    explicit DeviceLoadStore(TDM& dm)
        : m_dm(dm)
    {
    }
    std::optional<DeviceLoadView> carga(int idPaciente, int refRecarga) override;
    QString paciente(int idPaciente) override;
    AdherenciaGuardada guardar(const DeviceAdherence& adherencia) override;
    QString rechazoPaciente(int idPaciente) override;

private:
    TDM& m_dm;
};

// The load row the reminder device screen opens on; empty for an unknown
// load.
std::optional<KaveltoLoadRow> FilaKavelto(TDM& dm, int idRecarga);

// The reminder device screen's loads and patients, on the data module.
class KaveltoLoadStore final : public KaveltoSource, public KaveltoStore {
public:
    explicit KaveltoLoadStore(TDM& dm)
        : m_dm(dm)
    {
    }
    std::optional<QString> horasDosis(int idPaciente) override;
    std::optional<int> tTomasVal(int idPaciente) override;
    QString tomasBlister(int idRecarga) override;
    void guardarUsoAlveolo(int idRecarga, const QString& uso) override;
    QString nombrePaciente(int idPaciente) override;
    // A database error is logged and given as Fallo.
    AdherenciaGuardada guardarLectura(int idPaciente, int refRecarga, const QString& lista) override;
    std::function<QDate()> hoy = [] { return QDate::currentDate(); };

private:
    std::optional<QVariant> valorPaciente(int idPaciente, const QString& campo);
    TDM& m_dm;
};

} // namespace qorv
