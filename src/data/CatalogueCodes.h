#pragma once
// The catalogue and the national barcode tables as the dispensing rules
// consult them: the one answer every pack check gets (the load screens, the
// console, the picker, the needs, stock and traceability screens). Every
// value is a bound parameter.
#include "rules/RulesLookups.h"

#include <QSqlDatabase>

#include <map>

namespace qorv {

class CatalogueCodes : public CodeCatalogue {
public:
    // Remembered: each medicine's group and each group's group read once,
    // for one piece of work that asks the same few many times (a load
    // saved, a stock check), not for a catalogue that may change meanwhile.
    enum class Groups { Read, Remembered };

    // An invalid `db`: the main database of the calling thread.
    explicit CatalogueCodes(QSqlDatabase db = {}, Groups groups = Groups::Read);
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
    bool m_remember = false;
    mutable std::map<QString, std::optional<QString>> m_groups;
    mutable std::map<QString, QString> m_groupsOfGroups;
};

} // namespace qorv
