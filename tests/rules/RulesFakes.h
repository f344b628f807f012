/*
 * Answers the catalogue lookups from public maps that a test fills directly before running the
 * rules, so no database is needed. The lookups only read the maps. Those returning an optional
 * give nullopt for an unknown key, while the plain string ones give an empty string, so a caller
 * sees the difference between "not found" and "found but empty" only with the former.
 */
#pragma once
// In-memory stand-ins for the database lookups of the dispensing rules.
#include "rules/RulesLookups.h"

#include <QMap>
#include <QSet>

namespace qorv::test {

class FakeCatalogo : public CodeCatalogue {
public:
    QMap<QString, QString> gtin; // MediCodbar gtin -> idmedicamento
    QMap<QString, QString> nid; // idMedicamento -> NIdMedicamento
    QMap<QString, QString> grupo; // idMedicamento -> IDMedAgru (missing: not found)
    QMap<QString, QString> superGrupo; // IDMedAgru -> IDAgruAgru
    QMap<QString, QString> vmp; // idMedicamento -> VMP
    QMap<QString, UkBarcode> uk; // gtin -> apid, vpid
    QSet<QString> ndcs;
    QMap<QString, UsProduct> us; // NDCID -> ingredient, strength, unit

    std::optional<QString> medicamentoDeGtin(const QString& g) const override
    {
        return gtin.contains(g) ? std::optional<QString>(gtin.value(g)) : std::nullopt;
    }
    std::optional<QString> medicamentoDeCodigoNacional(const QString& c) const override
    {
        // Searches the map backwards, from value to key. QMap iterates in key order, so if two
        // medicines share a code the one with the lowest id is returned.
        for (auto it = nid.begin(); it != nid.end(); ++it)
            if (it.value() == c)
                return it.key();
        return std::nullopt;
    }
    std::optional<QString> codigoNacionalDe(const QString& id) const override
    {
        return nid.contains(id) ? std::optional<QString>(nid.value(id)) : std::nullopt;
    }
    std::optional<QString> grupoDe(const QString& id) const override
    {
        // Tests for the key before reading, so a medicine stored with an empty group is still
        // found, unlike one that is missing.
        return grupo.contains(id) ? std::optional<QString>(grupo.value(id)) : std::nullopt;
    }
    QString grupoDeGrupos(const QString& g) const override { return superGrupo.value(g); }
    QString vmpDe(const QString& id) const override { return vmp.value(id); }
    std::optional<UkBarcode> ukPorGtin(const QString& g) const override
    {
        return uk.contains(g) ? std::optional<UkBarcode>(uk.value(g)) : std::nullopt;
    }
    std::optional<QString> ukVpidDeApid(const QString& apid) const override
    {
        // The map is keyed by gtin, so this walks its values; among several barcodes with the same
        // apid, the first in gtin order supplies the vpid.
        for (const UkBarcode& b : uk)
            if (b.apid == apid)
                return b.vpid;
        return std::nullopt;
    }
    bool existeNdc(const QString& ndc) const override { return ndcs.contains(ndc); }
    std::optional<UsProduct> usProducto(const QString& id) const override
    {
        return us.contains(id) ? std::optional<UsProduct>(us.value(id)) : std::nullopt;
    }
    bool usMismoProducto(const QString& id, const UsProduct& p) const override
    {
        // An unknown id matches nothing. Without this check the lookup below would yield a default
        // product, which could equal an empty p.
        if (!us.contains(id))
            return false;
        // On a const QMap, operator[] returns a copy; binding it to a const reference keeps that
        // copy alive until the function ends.
        const UsProduct& q = us[id];
        return q.pa == p.pa && q.panum == p.panum && q.paunid == p.paunid;
    }
};

} // namespace qorv::test
