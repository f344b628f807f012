#pragma once
// Small helpers the parts of the category load controller share: the dose
// grid's fields, its texts and a patient's stock control. Private to the
// controller.
#include "base/Language.h"
#include "data/DataModule.h"

#include <iterator>

namespace qorv {

namespace {

// The fields a row of the dose grid puts, in this order: found once in the
// grid, then put by position.
namespace gridslot {
enum : int {
    SPD,
    Medicamento,
    Inventario,
    Carga,
    Falta,
    Estado,
    NBlisterCarga,
    IdMedicamento,
    IDMedicamentoT,
    icorrect,
    Porcion,
    TipoCarga,
    iaviso,
    IavisoMP,
    IavisoBli,
    TfinTrata,
    FinCercano,
    laviso,
    Finalizado,
    Descripcion,
    Posologia,
    Count
};
constexpr const char* names[] = {
    "SPD",           "Medicamento",    "Inventario", "Carga",   "Falta",      "Estado",      "NBlisterCarga",
    "IdMedicamento", "IDMedicamentoT", "icorrect",   "Porcion", "TipoCarga",  "iaviso",      "IavisoMP",
    "IavisoBli",     "TfinTrata",      "FinCercano", "laviso",  "Finalizado", "Descripcion", "Posologia"};
static_assert(std::size(names) == Count);
} // namespace gridslot

inline QString catText(const char* key, const char* def)
{
    return Lng(QString::fromLatin1(key), QString::fromUtf8(def));
}

// How a patient's stock is kept (IConInven): managed unless it is 0; the
// stock test runs unless it is set to anything but 1.
struct StockControl {
    bool managed = true;
    bool tested = true;
};

inline StockControl stockControlFrom(const QVariant& icon)
{
    const bool set = !icon.isNull() && !icon.toString().trimmed().isEmpty();
    return {!set || icon.toInt() != 0, !set || icon.toInt() == 1};
}

inline StockControl stockControlOf(TDM& dm, int idPaciente)
{
    return stockControlFrom(dm.fgleerdato(QStringLiteral("SELECT IConInven FROM Paciente WHERE idPaciente = :p"),
                                          {{QStringLiteral("p"), idPaciente}}));
}

} // namespace

} // namespace qorv
