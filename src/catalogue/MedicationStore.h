#pragma once
// The catalogue's queries: medications (Medicamento), their pack codes
// (MediCodbar), the homogeneous groups (MediAgru) and the national barcode
// tables, on the main database of the calling thread. Every value is a
// bound parameter; a text longer than its column is refused.
#include "catalogue/MedicationRecord.h"
#include "rules/RulesLookups.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace qorv {

// A row of the catalogue list (the master screen's grid).
struct MedicationListRow {
    int idMedicamento = 0;
    QString display; // MediDescri
    QVariant PVP;
    QVariant Unidades;
    bool manual = false; // iManual 1
    bool definido = false;
    bool spd = false;
    QString medicamento; // for the name sort
    QString descripcion;
};

struct GrupoHomogeneo {
    QString id; // IDMedAgru
    QString desc; // DescGAgru
};

class MedicationStore {
public:
    // The main database of the calling thread.
    MedicationStore();
    explicit MedicationStore(QSqlDatabase db)
        : m_db(std::move(db))
    {
    }
    // Whether the main database is open (a data module made it available).
    static bool available();

    QSqlDatabase db() const { return m_db; }

    std::optional<MedicationRecord> find(int idMedicamento) const;
    bool exists(int idMedicamento) const;
    // Whether the medication is an active-ingredient entry; empty when it is
    // not in the catalogue.
    std::optional<bool> principioActivo(int idMedicamento) const;
    // Every medication for the list, in the catalogue's stored order.
    std::vector<MedicationListRow> list() const;
    // Commercial medications (IPrinActiv empty or not 1) or active
    // ingredients, as (code, display text) by display text.
    std::vector<std::pair<int, QString>> commercial() const;
    std::vector<std::pair<int, QString>> activeIngredients() const;

    // New row with the record's key; throws DatabaseError (a repeated key, a
    // text too long).
    void insert(const MedicationRecord& r);
    // Stores every column of an existing row.
    void update(const MedicationRecord& r);
    // Stores the given columns of an existing row.
    void updateColumns(int idMedicamento, const QVariantMap& values);
    void remove(int idMedicamento);
    // The first table that refers to the medication, in the order stock,
    // prescriptions, treatment lines, load lines; empty when none does.
    QString usedIn(int idMedicamento) const;

    // MediCodbar.
    QStringList gtins(int idMedicamento) const;
    bool gtinExists(int idMedicamento, const QString& gtin) const;
    void addGtin(int idMedicamento, const QString& gtin);
    void updateGtin(int idMedicamento, const QString& oldGtin, const QString& newGtin);
    void removeGtin(int idMedicamento, const QString& gtin);

    // MediAgru by DescGAgru.
    std::vector<GrupoHomogeneo> grupos() const;

    // The barcode table of a country (0 Spain, 3 United Kingdom, 9 U.S.A.);
    // empty for another country.
    static QString barcodeTable(int country);
    bool barcodeTableEmpty(int country) const;

private:
    QSqlDatabase m_db;
};

} // namespace qorv
