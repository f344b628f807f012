/*
 * Sets up the in-memory tables that loads, labels, charts and lists are exchanged in. Each public
 * function holds one layout as a list of name, type and size rows and hands it to build, together
 * with a template table of its own. The first call on a thread fills that template from the list,
 * and later calls go straight to handing its layout to the caller's table. No state passes between
 * the functions, so they can be called in any order.
 */
#include "data/Layouts.h"

namespace qorv {

namespace {
// One field of a layout. The size is a text width; rows of other types carry 0, and a text row
// with 0, such as posologia in CreateRECARGACDS, sets no width.
struct F {
    const char* name;
    FieldType type;
    int size;
};
// Short aliases keep the lists below readable as tables. D is a floating-point number, not a date:
// dates are DA and date-times DT.
constexpr FieldType W = FieldType::WideText, S = FieldType::Text, I = FieldType::Integer, D = FieldType::Float,
                    B = FieldType::Boolean, DT = FieldType::DateTime, DA = FieldType::Date;

// A load save lays out several of these tables for every blister: each
// layout is made once per thread and copied, its names already hashed.
void build(MemTable& t, MemTable& layout, std::initializer_list<F> fields)
{
    // An active template means this thread has already built it, and `fields` is then ignored.
    // Each caller therefore needs its own template: two layouts sharing one would both come out
    // with the fields of whichever was built first.
    if (!layout.isActive()) {
        for (const F& f : fields)
            layout.addField(QString::fromLatin1(f.name), f.type, f.size);
        layout.createDataSet();
    }
    t.takeLayout(layout);
}
} // namespace

// The medication id and the expiry are text here, while the load lines of CreateRECARGALINEACDS
// keep an integer and a real date, so values need converting on the way.
void CreateRECARGACDS(MemTable& t)
{
    // Being local to the function and to the thread, the template needs no lock and cannot be
    // mixed up with another layout's.
    thread_local MemTable layout;
    // A posology is held whole: a weekly rule put into words runs past any
    // width, and the labels wrap what their fields cannot hold.
    build(t, layout,
          {{"SPD", W, 10},
           {"medicamento", W, 100},
           {"descripcion", W, 100},
           {"posologia", W, 0},
           {"caducidad", W, 50},
           {"lote", W, 50},
           {"Nserie", W, 50},
           {"idmedicamento", W, 10},
           {"DosisMaquina", W, 250},
           {"Numref", I, 0},
           {"Cantidad", D, 0},
           {"Descmedicamento", W, 100},
           {"Iaviso", I, 0},
           {"IavisoMP", I, 0},
           {"IavisoBli", I, 0},
           {"LAviso", W, 100},
           {"Toma5", B, 0},
           {"TTRATA_FIN", S, 25}});
}

// Both medication ids are text here but integers in the cell tables of CreateRecargacDSDet; Numref
// is an integer in both.
void CreateinventarioCDS(MemTable& t)
{
    thread_local MemTable layout;
    build(t, layout,
          {{"IDmedicamento", W, 50},
           {"medicamento", W, 100},
           {"descripcion", W, 20},
           {"caducidad", W, 50},
           {"lote", W, 50},
           {"NSerie", W, 50},
           {"Numref", I, 0},
           {"IDmedicamentoR", W, 50}});
}

// Cantidad and Porciones are floating point because a cell can hold parts of tablets. PiezasParte
// lists those parts as text: "1/2*1;1/4*2" is one half and two quarters, 11 of its 100 characters.
void CreateRecargacDSDet(MemTable& t)
{
    thread_local MemTable layout;
    build(t, layout,
          {{"Idmedicamento", I, 0},
           {"Medicamento", W, 20},
           {"MedicamentoL", W, 150},
           {"Numref", I, 0},
           {"Cantidad", D, 0},
           {"Lote", W, 50},
           {"NSerie", W, 50},
           {"Caducidad", W, 50},
           {"Porciones", D, 0},
           {"IdmedicamentoOri", I, 0},
           {"Iaviso", I, 0},
           {"IAvisoMP", I, 0},
           {"IavisoBli", I, 0},
           {"Laviso", W, 100},
           {"Toma5", B, 0},
           {"PiezasParte", W, 100}});
}

// Caducidad is a true date, matching the QDate that SaveRECARGALINEACDS compares when it looks for
// an equal line. Cantidad is floating point so that part tablets add up: 0.5 and 0.5 give 1.
void CreateRECARGALINEACDS(MemTable& t)
{
    thread_local MemTable layout;
    // The list runs left to right, then down, and that is the order of the fields.
    build(t, layout, {{"idMedicamento", I, 0}, {"Cantidad", D, 0},       {"Dosis", W, 250},
                      {"Lote", W, 50},         {"NSerie", W, 50},        {"Caducidad", DA, 0},
                      {"SPD", B, 0},           {"Medicamento", W, 150},  {"Descripcion", W, 100},
                      {"Posologia", W, 250},   {"idMedicamentoR", I, 0}, {"IDInventario", I, 0},
                      {"HorasToma", W, 50},    {"Iaviso", I, 0},         {"IAvisoMP", I, 0},
                      {"IavisoBli", I, 0},     {"Laviso", W, 100},       {"Toma5", B, 0},
                      {"TipoCarga", I, 0},     {"Ttrata_fin", S, 25}});
}

// ISPD is an integer here, whereas the load lines hold SPD as a boolean.
void CreateRECARGALINEACDSCOFM(MemTable& t)
{
    thread_local MemTable layout;
    build(t, layout,
          {{"IdMedicamento", I, 0},
           {"ISPD", I, 0},
           {"Posologia", W, 250},
           {"Cumplimiento", W, 250},
           {"IdMedicamentoR", I, 0}});
}

void CreateListaPacientes(MemTable& t)
{
    thread_local MemTable layout;
    build(t, layout, {{"IDPaciente", I, 0}});
}

void CreateMarChart(MemTable& t)
{
    thread_local MemTable layout;
    build(t, layout,
          {{"IDPaciente", I, 0},   {"Nombre", W, 200},       {"DNI", W, 30},          {"RefPaciente", W, 50},
           {"FNacimiento", DT, 0}, {"IDmedicamento", W, 50}, {"medicamento", W, 100}, {"Dosis_text", W, 250},
           {"Medico", W, 50},      {"WD1", DT, 0},           {"WD2", DT, 0},          {"WD3", DT, 0},
           {"WD4", DT, 0},         {"WD5", DT, 0},           {"DoW1", W, 250},        {"DoW2", W, 250},
           {"DoW3", W, 250},       {"DoW4", W, 250},         {"DoW5", W, 250},        {"Enfermedades", W, 1000},
           {"Alergias", W, 1000},  {"Problemas", W, 1000},   {"MedicoCab", W, 50},    {"Direccion", W, 255},
           {"Emblistable", I, 0},  {"Descripcion", W, 200},  {"HorasToma", W, 50},    {"DeviceToma", I, 0},
           {"PrimeraToma", I, 0},  {"Toma5", B, 0}});
}

// Compared with CreateMarChart, this drops WD2 to WD5, DoW2 to DoW5, HorasToma and Toma5, and adds
// IDFranja and FranjaHora: 30 - 10 + 2 = 22 fields. A change to a field they share has to be made
// in both lists.
void CreateMarChartFranja(MemTable& t)
{
    thread_local MemTable layout;
    build(t, layout,
          {{"IDFranja", I, 0},        {"IDPaciente", I, 0},   {"Nombre", W, 200},       {"DNI", W, 30},
           {"RefPaciente", W, 50},    {"FNacimiento", DT, 0}, {"IDmedicamento", W, 50}, {"medicamento", W, 100},
           {"Dosis_text", W, 250},    {"Medico", W, 50},      {"WD1", DT, 0},           {"DoW1", W, 250},
           {"Enfermedades", W, 1000}, {"Alergias", W, 1000},  {"Problemas", W, 1000},   {"MedicoCab", W, 50},
           {"Direccion", W, 255},     {"Emblistable", I, 0},  {"Descripcion", W, 200},  {"FranjaHora", W, 50},
           {"DeviceToma", I, 0},      {"PrimeraToma", I, 0}});
}

void CreateCDSListaMedicamentos(MemTable& t)
{
    thread_local MemTable layout;
    build(t, layout, {{"IDMedicamento", I, 0}, {"NombreMed", W, 200}});
}

void CreateCDSEntregaRecogida(MemTable& t)
{
    thread_local MemTable layout;
    build(t, layout,
          {{"IDPaciente", I, 0},
           {"RefPaciente", W, 50},
           {"Nombre", W, 100},
           {"DNI", W, 30},
           {"DescLEntrega", W, 50},
           {"Preparador", W, 50},
           {"Validador", W, 50},
           {"FechaRecogida", DT, 0},
           {"FechaInicio", DT, 0},
           {"FechaFin", DT, 0},
           {"FechaRealizado", DT, 0},
           {"Categoria", W, 100}});
}

// The expiry is a date-time here, a third form beside the text of the label tables and the plain
// date of the load lines.
void CreateStockCDS(MemTable& t)
{
    thread_local MemTable layout;
    build(t, layout,
          {{"IDmedicamento", I, 0},
           {"medicamento", W, 250},
           {"Idpaciente", I, 0},
           {"RefPaciente", W, 50},
           {"nombre", W, 50},
           {"cantidad", D, 0},
           {"lote", W, 50},
           {"NSerie", W, 50},
           {"caducidad", DT, 0}});
}

} // namespace qorv
