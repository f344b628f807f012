#pragma once
// What the dispensing rules read from the database, as small interfaces the
// data module implements; tests give fakes. Each answer is one lookup with
// bound parameters on the implementer's side.
#include <QList>
#include <QString>
#include <optional>

namespace qorv {

// Catalogue and national barcode tables.
class CodeCatalogue {
public:
    virtual ~CodeCatalogue() = default;

    // MediCodbar: the medication of a pack code (gtin), empty when unknown.
    virtual std::optional<QString> medicamentoDeGtin(const QString& gtin) const = 0;
    // Medicamento: the medication whose NIdMedicamento is the code.
    virtual std::optional<QString> medicamentoDeCodigoNacional(const QString& codigo) const = 0;
    // Medicamento: NIdMedicamento of a medication; empty when not found.
    virtual std::optional<QString> codigoNacionalDe(const QString& idMedicamento) const = 0;
    // Medicamento: IDMedAgru of a medication; empty optional when the
    // medication is not found, an empty text when it has no group.
    virtual std::optional<QString> grupoDe(const QString& idMedicamento) const = 0;
    // MediAgru: IDAgruAgru of a group; empty when none.
    virtual QString grupoDeGrupos(const QString& idMedAgru) const = 0;
    // ES_Barcode: the virtual medicinal product (VMP) of a medication.
    virtual QString vmpDe(const QString& idMedicamento) const = 0;

    struct UkBarcode {
        QString apid;
        QString vpid;
    };
    // UK_Barcode row of a gtin.
    virtual std::optional<UkBarcode> ukPorGtin(const QString& gtin) const = 0;
    // UK_Barcode: vpid of the row whose apid is given.
    virtual std::optional<QString> ukVpidDeApid(const QString& apid) const = 0;

    struct UsProduct {
        QString pa;
        QString panum;
        QString paunid;
    };
    // US_Barcode: whether an NDC ("5-4", "4-4", "5-3") exists.
    virtual bool existeNdc(const QString& ndc) const = 0;
    // US_Barcode: active ingredient, strength and unit of a product (NDCID).
    virtual std::optional<UsProduct> usProducto(const QString& ndcid) const = 0;
    // US_Barcode: whether product `ndcid` has that ingredient, strength and unit.
    virtual bool usMismoProducto(const QString& ndcid, const UsProduct& p) const = 0;
};

// Serial numbers the patient already holds (Inventario) or received in a load.
class PatientSerials {
public:
    virtual ~PatientSerials() = default;
    virtual bool serieEnInventario(int idPaciente, int idMedicamentoReal, const QString& serie) const = 0;
    virtual bool serieEnRecargas(int idPaciente, int idMedicamentoReal, const QString& serie) const = 0;
};

// The drug-information web service, as far as blisterability needs it.
class DrugInfoService {
public:
    struct Message {
        QString codTipoMes;
        QString tipoMes;
        QString codMes;
        QString mensaje;
    };
    virtual ~DrugInfoService() = default;
    // The service is switched on in the settings.
    virtual bool habilitado() const = 0;
    // The messages of a national code, in the order received; empty on failure.
    virtual QList<Message> mensajes(const QString& codigo) = 0;
};

} // namespace qorv
