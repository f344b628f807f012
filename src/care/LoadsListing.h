#pragma once
// The loads listing: the pharmacy's loads over a period, filtered by
// category, delivery situation, patient and blister number, with who
// prepared and who validated each one.
//
// The list is read a page at a time and never held whole: a pharmacy keeps
// years of weekly loads. Locating a row (a scanned code, the row kept across
// a refresh) asks the database for its position in the same order, and the
// printout walks the pages.
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace qorv {

// The filters as the screen shows them.
struct LoadsFilter {
    QDate desde, hasta; // FECHA HASTA counts to the end of its day
    std::optional<int> categoria; // the chosen category's code
    int situacion = 0; // 1 PREPARADOS, 2 ENTREGADOS, 3 RETORNADOS; 0 TODAS or none
    QString paciente; // a patient reference, or a name pattern
    bool porNombre = false; // the patient column shows names: PACIENTE is read as a name
    QString recarga; // an exact blister number
};

// FECHA DESDE by default: the first day of this month one year back.
QDate defaultLoadsFrom(const QDate& today);

// A load named by a code: its patient and its number within the patient.
struct LoadKey {
    int idPaciente = 0;
    int refRecarga = 0;
};

// The load a scanned code names: an EAN-8 blister code (patient in
// characters 1-4, load in 5-7) or GS1 blister data; nothing for a code of
// any other kind, or one whose parts are not numbers.
std::optional<LoadKey> loadKeyOfScan(const QString& code);
// What the filter step reads from RECARGA: only GS1 blister data; any other
// text is a blister number.
std::optional<LoadKey> loadKeyOfTypedCode(const QString& code);

// The fields of the grid's columns, the only ones a title click sorts by.
const QStringList& loadsSortFields();

class LoadsListing {
public:
    explicit LoadsListing(QSqlDatabase db);

    // A new filter: the next read runs the query again. The list starts
    // ordered by FechaRealizado.
    void setFilter(const LoadsFilter& filter);
    const LoadsFilter& filter() const { return m_filter; }
    // Sorts by one of loadsSortFields() (any case); false and unchanged for
    // another name.
    bool setSort(const QString& field, bool descending);
    QString sortField() const { return m_sortField; }
    bool sortDescending() const { return m_descending; }
    // Reads again under the same filter and sort (rows changed meanwhile).
    void refresh();

    int rowCount();
    // A row with every column of Recarga the screen uses, Preparador,
    // Validador, CodEntrega, SitEntrega, DescLentrega, CodCategoria,
    // RefPaciente and Nombre. Empty outside 0..rowCount()-1.
    QVariantMap row(int index);
    // The row of a load in the current list; -1 when the filter hides it.
    int rowOfLoad(int idRecarga);
    int rowOfKey(const LoadKey& key);
    // Every row in order, a page at a time, without keeping them.
    void forEachRow(const std::function<void(const QVariantMap&)>& visit);

    // Rows held in memory now (pages read and kept).
    int rowsHeld() const;
    static constexpr int kPageSize = 200;
    // Up to this many rows a page is sorted from the filtered patients' own
    // loads rather than read in order from the whole period.
    static constexpr int kPatientsFirstRows = 10 * kPageSize;

private:
    // The loads' FROM and WHERE; forRows adds the joins the order reads,
    // patientsFirst picks the filtered patients before their loads,
    // pageColumns joins every table the page's columns read.
    QString fromWhere(QVariantMap* params, bool forRows, bool patientsFirst, bool pageColumns) const;
    bool sortNeedsPatient() const;
    QString orderBy() const;
    std::vector<QVariantMap> readPage(int page) const;
    int rowWhere(const QString& condition, const QVariantMap& extra);

    QSqlDatabase m_db;
    LoadsFilter m_filter;
    QString m_sortField = QStringLiteral("FechaRealizado");
    bool m_descending = false;
    std::optional<int> m_count;
    std::map<int, std::vector<QVariantMap>> m_pages;
    std::vector<int> m_pageOrder; // most recently read last
};

// What "Borrar Blister" may do with a load: a returned load is kept, a
// delivered one loses only the takes the user chooses, any other goes whole.
enum class LoadDeleteKind { Refused, Partial, Whole };
LoadDeleteKind loadDeleteKind(const QVariant& fechaEntrega, const QVariant& fechaRetornado);

} // namespace qorv
