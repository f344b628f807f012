#pragma once
// The fixed layouts of the in-memory tables that the data module, the label
// layouts and the screens exchange. Each builder drops the table's fields,
// adds the layout's fields in order and opens it empty.
#include "data/MemTable.h"

namespace qorv {

// Load medication table (CDSRecarga, CDSOtros): 18 fields.
void CreateRECARGACDS(MemTable& cdsTabla);
// Stock of a load (cdsInventario): 8 fields.
void CreateinventarioCDS(MemTable& cdsTabla);
// One cell of the blister grid (EtiDet): 16 fields.
void CreateRecargacDSDet(MemTable& cdsTabla);
// Load lines before they are written to RecargaLinea: 20 fields.
void CreateRECARGALINEACDS(MemTable& cdsRecargaLinea);
// Lines of the pharmacists' association exchange file: 5 fields.
void CreateRECARGALINEACDSCOFM(MemTable& cdsRecargaLinea);
// Patients of a category load: 1 field.
void CreateListaPacientes(MemTable& cdsTabla);
// Administration chart: 30 fields.
void CreateMarChart(MemTable& cdsTabla);
// Administration chart by time band: 22 fields.
void CreateMarChartFranja(MemTable& cdsTabla);
// Medications of a homogeneous group: 2 fields.
void CreateCDSListaMedicamentos(MemTable& cdsTabla);
// Delivery and collection list: 12 fields.
void CreateCDSEntregaRecogida(MemTable& cdsTabla);
// Stock by patient: 9 fields.
void CreateStockCDS(MemTable& cdsTabla);

} // namespace qorv
