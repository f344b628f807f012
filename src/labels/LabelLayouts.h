#pragma once
// The fixed label layouts of a load built on the engine, and what every
// layout routine gives back. A layout routine fills one LabelContext into
// pages; the dispatch (LabelDispatch.h) hands the pages to the output (PDF,
// printer or preview) and records the print.
//
// The contract of every layout routine:
// - Input: the three print tables of the load (any of the first two may be
//   absent: both absent is the preferences' test print, which prints the
//   layout's sample texts), the patient id and the load (its row is read by
//   id), and a copy of the preferences it may change for its own print.
// - It reads nothing else and draws nothing: it returns the document, or a
//   refusal with the message for the user (ok false, nothing printed).
// - A medication line never disappears: when a list would overflow its box
//   the layout continues on a further sheet where it has one, otherwise it
//   refuses the print naming the load and the lines that do not fit.
// - A code that cannot be made is logged and fails the print; a picture that
//   cannot be read is logged and left out, the label still prints.
#include "labels/LabelContext.h"
#include "labels/Page.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

namespace qorv::labels {

struct LabelDesign;

struct LayoutOutcome {
    bool ok = false;
    Document document;
    QString error; // why nothing prints (for the user)
    QStringList notes; // for the log
    bool preview = false; // the layout asks for its preview instead of the printer
};

// "Dosarion-m.000": the reference label (A5 landscape, one page).
LayoutOutcome ImprimirEtiquetas(LabelContext& ctx);
// The A5 cards "Dosarion-m.001", "Dosarion-m.002", "Dosarion-m.003".
LayoutOutcome ImprimirEtiquetas002(LabelContext& ctx);
LayoutOutcome ImprimirEtiquetas003(LabelContext& ctx);
LayoutOutcome ImprimirEtiquetas004(LabelContext& ctx);
// The front-and-back A5 sheets: "Dosarion-e.000" and "-e.001" (one and the
// same sheet), and "Dosarion-e.002".
LayoutOutcome ImprimirEtiquetasDosarionm1(LabelContext& ctx);
LayoutOutcome ImprimirEtiquetasE002(LabelContext& ctx);

// "Completo": the detailed summary of a load on one A4 landscape sheet (the
// lists, lots, notes and signatures left, the 7 x 4 grid of the cells right).
LayoutOutcome ImprimirResumenCompleto(LabelContext& ctx, bool preview);
// The first line of each of the 28 cells of the summary: date, day and take
// for a load that starts after breakfast (primeraToma 1 to 3) or holds one
// take (toma 1 to 4); all empty for a weekly load starting at breakfast.
QStringList resumenCabecerasCeldas(const QDate& inicio, const QDate& fin, int primeraToma, int toma);

// The lid labels: the round lid (A4 portrait; the load's lot summary with,
// when `withLabelBlock`, the lid label at the foot) and the square lid (A4
// landscape, the identification twice).
LayoutOutcome ImprimirEtiquetaTapaRedonda(LabelContext& ctx, bool preview, bool withLabelBlock);
LayoutOutcome ImprimirEtiquetaTapaCuadrada(LabelContext& ctx, bool preview);

// The tape labels: the 72 x 36 mm roll, and the applicator sheet (A4, three
// columns of four labels) after `usadas` positions already used.
LayoutOutcome ImprimirEtiquetaCinta(LabelContext& ctx, bool preview);
LayoutOutcome ImprimirEtiquetaCintaApli(LabelContext& ctx, bool preview, int usadas);
// The positions of the applicator sheet: `usadas` blank ones (cab -1), then
// one label of up to four list rows each (cab 0; a place without a row is
// -1). The patient label goes before the first of them. `sitiosDeFila`
// says how many places a row takes from a place on (none given: one each;
// 0 or too many: it does not fit there); a row longer than its place takes
// the places after it, left -1, and goes whole on one label.
struct AplicadorEtiqueta {
    int cab = -1;
    std::array<int, 4> sitios{-1, -1, -1, -1};
};
std::vector<AplicadorEtiqueta> etiquetasAplicador(int filas, int usadas,
                                                  const std::function<int(int fila, int sitio)>& sitiosDeFila = {});

// The prototype labels (A5 landscape): the blister's medication in eight
// cells (ten on the small one) along the blister's edge, one sheet per
// group of cells; a load without blistered medication prints its outside.
LayoutOutcome ImprimirEtiquetaPrototipo(LabelContext& ctx);
LayoutOutcome ImprimirEtiquetaPrototipoPequena(LabelContext& ctx);

// The round lid of a hospital unit-dose blister: one A4 page per row of the
// label table (NUMCARGA, A1 to A28, D1 to D7, LMEDI, REF, DESC_REF,
// DESC_CATEGORIA, DESC_FECHAS); the blister type (1 to 5) sets the fonts.
// Every page is made before anything prints: a load number Code 39 cannot
// carry, or a text that fits in no way, refuses the whole print.
void CreateEtiquetasFRCDS(MemTable& t);
LayoutOutcome ImprimirEtiquetasFR(const MemTable& data, int tipoBlister);

// The reminder-device sheet: the tray with its 28 compartments numbered
// and the load in the centre (A4).
LayoutOutcome ImprimirEtiquetaDispositivo(LabelContext& ctx);

// The delivery's load medication list (A4, banded, signatures on every page).
LayoutOutcome ImprimirListadoEtiquetas(LabelContext& ctx, bool preview);

// Single-take loads: the round lid on A4 with a take and date in each cell
// (printed at once), and the printable A4 label (always previewed).
LayoutOutcome ImprimirEtiquetaA4Redonda(LabelContext& ctx);
LayoutOutcome ImprimirEtiquetaBDinamica(LabelContext& ctx);
// The 28 cell texts of the round A4 label: the day texts of the load
// ("take,date;" per day) against the cell-use list ("1;" a used cell).
QStringList celdasRedondaA4(const QString& diasTexto, const QString& usoAlveolo);
// One cell of the printable A4 label: "(n)", then the date and weekday over
// the take (single take) or the take over the weekday (weekly load); empty
// for a cell whose use value is not "1".
QString TextoCeldaEtiqueta(int celda, const QString& entrada, const QString& uso);
// The blistered lines of the printable A4 label split into its two boxes:
// lines (20 to the first box) or, in lot mode, two lines per medication,
// lot and expiry (10 entries to the first box).
struct SplitBoxes {
    QStringList first, second;
};
SplitBoxes lineasBDinamica(LabelContext& ctx);

// The folded A5 labels "Dosarion-m.005 (1)", "(3)" (a list on the inside
// face) and "(2)" (eight slots with pill pictures); a list longer than the
// inside face continues on sheets of two inside faces.
LayoutOutcome ImprimirEtiquetasPrototipo5(LabelContext& ctx);
LayoutOutcome ImprimirEtiquetasM005_3(LabelContext& ctx);
LayoutOutcome ImprimirEtiquetasPrototipo4(LabelContext& ctx);
// The faces a list of `rows` entries fills at `perFace` a face: the first
// sheet has one inside face, every further sheet two; never less than one.
int carasM005(int rows, int perFace);

// "Dosarion-UK": the 70 x 35 mm label with the patient, the QR code and the
// blister's first and last day.
LayoutOutcome ImprimirEtiquetasUK(LabelContext& ctx);

// Country "9": the U.S. prescription label (A5) and the card list (A4).
LayoutOutcome ImprimirEtiquetasUSA(LabelContext& ctx);
LayoutOutcome ImprimirListadoUSA(LabelContext& ctx, bool preview);
// A U.S. posology: directions, prescription reference and doctor,
// separated by "ç"; a text without it is all directions.
struct PosologiaUSA {
    QString indicaciones, receta, medico;
};
PosologiaUSA partesPosologiaUSA(const QString& posologia);

// A design of the label designer (LabelDesign.h) with the load's data, on
// an A5 page of the design's orientation. The second form reads the design
// from the context's data module and refuses one that no longer exists.
LayoutOutcome ImprimirEtiquetaDinamica(LabelContext& ctx, const LabelDesign& design);
LayoutOutcome ImprimirEtiquetaDinamica(LabelContext& ctx, int designId);
// The printed text of data field `index` (0 to 30; any other: empty).
QString designFieldText(LabelContext& ctx, int index);
// The lines of medication list `list` (0 blistered, 1 outside the blister,
// 2 lots and expiry dates; any other: none).
QStringList designListLines(LabelContext& ctx, int list, bool portrait);

// The overflow refusal every layout without a further sheet uses.
QString overflowMessage(const LabelContext& ctx, const QString& layout, const QStringList& lostLines);

} // namespace qorv::labels
