#pragma once
// The catalogue and the national barcode tables as the dispensing rules
// consult them: the one answer every pack check gets (the load screens, the
// console, the picker, the needs, stock and traceability screens). Every
// value is a bound parameter.
#include "rules/RulesLookups.h"

#include <QSqlDatabase>

namespace qorv {

class CatalogueCodes : public CodeCatalogue {
public:
    // An invalid `db`: the main database of the calling thread.
    explicit CatalogueCodes(QSqlDatabase db = {});
    std::optional<QString> medicamentoDeGtin(const QString& gtin) const override;
    std::optional<QString> medicamentoDeCodigoNacional(const QString& codigo) const override;
    std::optional<QString> codigoNacionalDe(const QString& idMedicamento) const override;
    std::optional<QString> grupoDe(const QString& idMedicamento) const override;
    QString grupoDeGrupos(const QString& idMedAgru) const override;
    QString vmpDe(const QString& idMedicamento) const override;
    std::optional<UkBarcode> ukPorGtin(const QString& gtin) const override;
    std::optional<QString> ukVpidDeApid(const QString& apid) const override;
    bool existeNdc(const QString& ndc) const override;
    std::optional<UsProduct> usProducto(const QString& ndcid) const override;
    bool usMismoProducto(const QString& ndcid, const UsProduct& p) const override;

private:
    QSqlDatabase m_db;
};

} // namespace qorv
