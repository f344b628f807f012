#pragma once
// The columns that are worked out from a row each time it is read (never
// stored) and the row filters of the load, traceability and medication
// lists. The data module's queries compute the same values in SQL; these
// routines are the reference and serve rows already in memory.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace qorv {

// Load situation: 1 prepared (no delivery, no return), 2 delivered
// (delivery date, no return date), 3 returned (a return date, whatever the
// delivery date holds). Null or invalid dates count as empty.
enum LoadSituation { SitPreparado = 1, SitEntregado = 2, SitRetornado = 3 };
int CodEntrega(const QVariant& fechaEntrega, const QVariant& fechaRetornado);
// "PREPARADO", "ENTREGADO", "RETORNADO" in the current language.
QString SitEntregaText(int codEntrega);
// Delivery place: 0 "RECOGER EN FARMACIA", 1 "ENVIO A LA RESIDENCIA", Null
// or any other value the empty text.
QString DescLEntrega(const QVariant& lEntrega);

// The same three columns in SQL, over a load row aliased R (the loads
// queries of the data module and the loads listing share them); their texts
// are bound from situacionParams() as :sit1..:sit3, :le0, :le1.
extern const QString kCodEntregaSql;
extern const QString kSitEntregaSql;
extern const QString kDescLEntregaSql;
QVariantMap situacionParams();

// Display name of a medication: its user description when not empty, else
// name, a blank and description.
QString MediDescri(const QString& medicamento, const QString& descripcion, const QString& descUsuario);
// A treatment line is filled by the machine: its own SPDP (= 1) when set,
// else the medication's flag.
bool QorvLinea(const QVariant& spdp, bool medicamentoSpd);
// Posology shown for a treatment line: the label posology when not empty.
QString DosisVer(const QString& dosisEtiqueta, const QString& dosis);
// "SI"/"NO" for a patient's Iactivo; with `conEliminado` 2 gives "ELIMINADO".
QString ActivoText(const QVariant& iactivo, bool conEliminado);
// Source of a traceability row: 1 stock, 2 prepared, 3 delivered, 4 returned.
QString DesOrig(const QVariant& codOrig);

// Stock row product columns.
struct StockProduct {
    QString medicamento; // "Medicamento" shown
    QString medicamentoReal;
    int idMedicamentoP = 0;
    QString medicamentoP;
};
struct MedicationNames {
    bool found = false;
    int id = 0;
    QString medicamento, descripcion, descUsuario;
};
StockProduct StockProductColumns(const MedicationNames& med, const MedicationNames& real);

// Filter of the loads list.
struct RecargasFilter {
    bool porFechaInicio = false; // TIfilterfecha
    bool porRecogida = false; // TIFliterFechaRecogida
    bool porEntrega = false; // TIFliterFechaEntrega
    QDateTime fecha; // TFecha
    int tipoRecoger = 0; // TTipoRecoger
};
bool RecargaAceptada(const RecargasFilter& f, const QVariant& fechaInicio, const QVariant& lEntrega,
                     const QVariant& fechaRecogida, const QVariant& fechaEntrega);

// Traceability filter: the medication must be set and equal; a lot, when
// set, must equal the row's whole lot or one of its "-"-separated parts,
// letter case ignored.
bool TrazabilidadAceptada(int filtroIdMedicamento, const QString& filtroLote, const QVariant& idMedicamento,
                          const QString& lote);

// Medication filter: the display text starts with `filtro` (any letter
// case) and, with `soloManuales`, iManual is 1.
bool MedicamentoAceptado(const QString& filtro, bool soloManuales, const QString& displayText, const QVariant& iManual);

} // namespace qorv
