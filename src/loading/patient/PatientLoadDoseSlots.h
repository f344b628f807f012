#pragma once
// The dose rows of the patient load's blister grid, by field: the
// controller finds the fields once and its grid code puts them by position.
// Private to the patient load controller.
#include <iterator>

namespace qorv {

namespace {

// The fields a dose row of the blister grid puts, in this order: found once
// in the grid, then put by position.
namespace doseslot {
enum : int {
    IdMedicamento,
    IDMedicamentoT,
    NBlisterCarga,
    TipoCarga,
    orden,
    Dosis,
    Disponible,
    Porcion,
    Carga,
    SPD,
    Falta,
    Descripcion,
    Posologia,
    Lote,
    Caducidad,
    Nserie,
    ProductName,
    Estado,
    Finalizado,
    TfinTrata,
    FinCercano,
    iaviso,
    IavisoMP,
    IavisoBli,
    laviso,
    Medicamento,
    icorrect,
    Count
};
constexpr const char* names[] = {
    "IdMedicamento", "IDMedicamentoT", "NBlisterCarga", "TipoCarga", "orden",       "Dosis",     "Disponible",
    "Porcion",       "Carga",          "SPD",           "Falta",     "Descripcion", "Posologia", "Lote",
    "Caducidad",     "Nserie",         "ProductName",   "Estado",    "Finalizado",  "TfinTrata", "FinCercano",
    "iaviso",        "IavisoMP",       "IavisoBli",     "laviso",    "Medicamento", "icorrect"};
static_assert(std::size(names) == Count);
} // namespace doseslot

} // namespace

} // namespace qorv
