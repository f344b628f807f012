#pragma once
// Stock against need: the coming weekly loads of each selected patient are
// planned as a real load is, every blistered dose becomes a need in units,
// the need is covered from a working copy of the patient's stock (whole
// portions, lots still valid on the week's last day, oldest first) and the
// result is summed per patient, medication, group and box. Also handing out
// the boxes of a received pack and how long a quantity lasts.
//
// The tables are in-memory tables the caller owns; the Crear* routines give
// them their layouts (field names as the needs screen reads them).
#include "data/LoadPlanningTypes.h"
#include "data/MemTable.h"

#include <QDate>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace qorv {

class TDM;

void CrearTablaPacientesSeleccion(MemTable& t); // IdPaciente, RefPaciente, DNI, Nombre, Categoria, Selected
void CrearTablaStockTrabajo(MemTable& t); // working stock
void CrearTablaNecesidades(MemTable& t); // need rows
void CrearTablaNecesidadPorCarga(MemTable& t); // per patient, medication and portion
void CrearTablaFaltasPaciente(MemTable& t); // missing per patient and medication, with boxes
void CrearTablaCajasMedicamento(MemTable& t); // boxes per medication
void CrearTablaResumenMedicamento(MemTable& t); // need per medication and portion / per group
void CrearTablaFaltasPacientesMedicamento(MemTable& t); // missing per patient of one medication
void CrearTablaReparto(MemTable& t); // distribution list

// A row of the need table as CalcularNecesidadesInventario stores it: the
// summaries work on these instead of reading the table back value by value.
// Texts and dates are held as the table holds them (a text cut to its field's
// size, a day as its start).
struct PacienteNecesidad {
    QVariant nombre, refPaciente, categoria, dni;
};
struct FilaNecesidad {
    QVariant fecini, fecfin;
    int idPaciente = 0;
    int idMedicamento = 0;
    // The patient's texts, shared by the patient's rows.
    std::shared_ptr<const PacienteNecesidad> paciente;
    QVariant medicamento;
    double cantInv = 0, cantNeed = 0, porcion = 0, faltan = 0;
    int nCarga = 0;
    int porciones = 0;
};
using FilasNecesidad = std::vector<FilaNecesidad>;

// Fills the need rows of every selected patient for `semanas` weekly loads
// from `inicio` (null: the day after the last load's week, or today; never
// before `hoy`). Treatment lines the planner could not plan add no need; each
// goes once into `problemas` when given, so that the screen can say which
// need is not counted and why.
void CalcularNecesidadesInventario(TDM& dm, int semanas, const QVariant& inicio, const MemTable& pacientes,
                                   MemTable& necesidades, MemTable& stockTrabajo,
                                   const QDate& hoy = QDate::currentDate(),
                                   std::vector<PlanProblem>* problemas = nullptr, FilasNecesidad* filas = nullptr);

// The summaries of a need table; the overloads taking the rows as
// CalcularNecesidadesInventario gave them (in its NCarga order) give the same
// tables without reading the need table back.
void AgruparNecesidadesPorCarga(MemTable& necesidades, MemTable& porCarga);
void AgruparNecesidadesPorCarga(const FilasNecesidad& necesidades, MemTable& porCarga);
void CalcularNecesidadesPaciente(TDM& dm, const MemTable& necesidades, MemTable& faltas);
void CalcularNecesidadesPaciente(TDM& dm, const FilasNecesidad& necesidades, MemTable& faltas);
void ResumenCajasMedicamento(const MemTable& faltas, MemTable& cajas);
void ResumenCajasNecesidad(const MemTable& necesidades, MemTable& cajas);
void ResumenPorMedicamento(const MemTable& necesidades, MemTable& resumen);
void ResumenPorMedicamento(const FilasNecesidad& necesidades, MemTable& resumen);
void ResumenPorGrupoHomogeneo(TDM& dm, const MemTable& necesidades, MemTable& resumen);
void ResumenPorGrupoHomogeneo(TDM& dm, const FilasNecesidad& necesidades, MemTable& resumen);
void ResumenPacientesMedicamento(int idMedicamento, const MemTable& faltas, MemTable& pacientes);

// Hands out boxes of medication `recibido` to the patients missing
// `necesitado`: one stock row per box, at most `maxCajas` boxes in all, all
// in one transaction. Refused (false, *error set, nothing written) when
// either medication has no units per box.
bool RepartirInventarioPacientes(TDM& dm, MemTable& pacientes, int necesitado, int recibido, int maxCajas,
                                 const QString& lote, const QDate& caducidad, bool mantenerNoServidos,
                                 MemTable& reparto, QString* error = nullptr);

// The last day `cantidad` units of a medication cover from `inicio`; a
// null date for a negative quantity.
QDate CalcularFechasRecarga(TDM& dm, int idPaciente, int idMedicamento, double cantidad, const QDate& inicio);

// The product name without the portion marks "(1/2) ", "(1/3) ", "(1/4) ",
// "(1/8) " (any letter case).
QString SinMarcasPorcion(const QString& nombre);

} // namespace qorv
