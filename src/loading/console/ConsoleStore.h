#pragma once
// The load-file console's queries on the main database: the patient of a
// load (reference first, then identity number), the patient it creates,
// the stock a file's loads draw on, the medicine groupings and the catalogue
// the barcode checks read. Every value from a load file is a bound value.

#include "data/CatalogueCodes.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <unordered_map>
#include <vector>

namespace qorv {

struct PacienteCarga {
    int idPaciente = 0;
    QString refPaciente; // as the database knows the patient
};

// The patient of a load reference ("ref" or "ref|identity number"): by
// RefPaciente, else by DNI when the reference carries one.
std::optional<PacienteCarga> BuscarPacienteCarga(QSqlDatabase db, const QString& refPaciente);

// The values the console writes on a patient it creates or stores a load
// for. Returns the patient's id. Throws DatabaseError.
struct DatosPacienteCarga {
    QString refPaciente; // the load's reference text ("ref" or "ref|dni")
    QString nombre;
    int numeroUltimaCarga = 0;
    int iconInven = 0;
    bool leaveReferenceEmpty = false; // full edition, province 19
    QString usuario; // the user the access log names
};
// Creates the patient or updates the one found (UI_CrearNuevoPaciente),
// with its access-log row (a new record, or a changed one naming the old and
// the new name), on the caller's transaction when it holds one.
int CrearPacienteCarga(QSqlDatabase db, const DatosPacienteCarga& d);

// Gives the patient the name a load file states (the stored load names its
// patient as the file does). A changed name writes an access-log row with the
// old and the new name; the result is that change as the console lists it,
// empty when the name was already the file's.
QString RenombrarPacienteCarga(QSqlDatabase db, int idPaciente, const QString& nombre, const QString& usuario);

// The access-log row of a load the console stored ("SAVE LOAD DB").
void AuditarCargaGuardada(int idPaciente, const QString& usuario);

// The stock rows of a patient: medicine and quantity left.
struct FilaStockCarga {
    int idMedicamento = 0;
    double cantidadRestante = 0;
};
std::vector<FilaStockCarga> StockPaciente(QSqlDatabase db, int idPaciente);

// Whether stock of medicine `b` counts for medicine `a`. The same medicine
// always counts, whichever form of its code each names (`pais`, as
// rules/MedicineIdentity.h). Full edition: the homogeneous group; console
// edition: both groupings (IDMedAgru) set and equal.
bool ConsultarAgrupacionMedicamento(QSqlDatabase db, const QString& a, const QString& b, bool fullEdition, int pais);

// ConsultarAgrupacionMedicamento asked many times over one stock check:
// each answer read once; in the console edition each medicine's grouping
// read once. Throws DatabaseError.
class AgrupacionesStock {
public:
    AgrupacionesStock(QSqlDatabase db, bool fullEdition, int pais)
        : m_codes(std::move(db), CatalogueCodes::Groups::Remembered)
        , m_full(fullEdition)
        , m_pais(pais)
    {
    }
    bool cuenta(int a, int b);

private:
    CatalogueCodes m_codes;
    bool m_full = false;
    int m_pais = -1;
    std::unordered_map<quint64, bool> m_pairs; // (a << 32) | b
};

// The patient holds the pack (medicine, serial) in stock; an empty serial
// counts as held (ExisteNSerieInventario). The pack's medicine is held under
// either form of its code (`pais`, as rules/MedicineIdentity.h).
bool ExisteNSerieInventario(QSqlDatabase db, int idPaciente, const QString& idMedicamento, const QString& serie,
                            int pais);

} // namespace qorv
