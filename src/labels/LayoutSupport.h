#pragma once
// Helpers the label layouts share (not part of the engine's interface).
#include "data/MemTable.h"
#include "labels/LabelContext.h"
#include "labels/LabelLayouts.h"

#include <functional>

#include <QColor>
#include <QHash>

namespace qorv::labels {
struct BandedReport;
}

namespace qorv::labels::detail {

inline constexpr double kA5Width = 210.0;
inline constexpr double kA5Height = 148.0;

FontSpec arial(double pt, bool bold = false);
FontSpec courier(double pt);

// Adds a report label at its design box (millimetres).
Item& label(Page& page, const char* name, double x, double y, double w, double h, const QString& text,
            const FontSpec& font = arial(8), Qt::Alignment align = Qt::AlignLeft);
Item& memo(Page& page, const char* name, double x, double y, double w, double h, const FontSpec& font);
Item& picture(Page& page, const char* name, double x, double y, double w, double h, const QImage& image,
              PictureRole role);

// The fixed captions of a layout form, keyed by their property path as a
// screen's are ("QREtiquetasFormCompleto.QRLabelPaciente.text"), as
// each layout's form treats them:
// - formCaption: harvested into the language file in translation mode,
//   printed in the current language;
// - harvestedCaption: harvested in translation mode, printed as designed;
// - consoleCaption: always added to the language file, then translated.
QString formCaption(const char* form, const char* component, const char* spanish);
QString harvestedCaption(const char* form, const char* component, const char* spanish);
QString consoleCaption(const char* form, const char* component, const char* spanish);

// A field's text by name ("" when the page has no such item).
QString textOf(const Page& page, const char* name);
void setText(Page& page, const char* name, const QString& text);

// The string of a table value.
QString str(const MemTable& t, int row, const char* field);

// A quantity as the lists print it: "," as decimal separator, no trailing
// zeros ("1", "1,5", "0,25").
QString cantidadTexto(double v);

// A name with the medication's total in front, as the United Kingdom's
// lists print it ("7 AMLODIPINE 5MG"): a blank between them, so that the
// count never reads as part of the name or its strength.
QString cantidadDelante(const QString& total, const QString& nombre);

// A posology line with the medication's total in front, after a blank
// ("14 1-0-1-0", "4 LUNES 1"); a text that opens with a number or a
// fraction and is no rule in amounts stands after the total in brackets,
// "(5) 1/2 EN LA CENA", as "5 1/2" would read as five and a half.
QString cantidadAntesDePosologia(const QString& total, const QString& linea);

// The posology lines of a row: split at line feeds; an empty posology is one
// empty line (the medication still prints).
QStringList posologyLines(const QString& posologia);

// A posology line for a one-line field `widthMm` wide in `font`: the line
// itself when it fits there set smaller down to the floor size; otherwise
// the pieces that do, broken as every wrapped label text is (lineBreakIn:
// after each day of a weekly rule, a day's amounts kept with its name, and
// at blanks within a day that is still too wide). Each piece is printed as
// a line of its own (a layout of one-line fields gives each its own entry),
// so no dose is left off.
QStringList posologyPiecesToWidth(const QString& linea, const FontSpec& font, double widthMm);

// A posology line of a medicine given in the extra take (the blister's
// centre), as the load screens name it: "TOMA EXTRA (1-0-0-0)". A record
// checked against the blister never reads it as a morning dose.
QString extraTakePosology(const QString& linea);

// Total quantity of each medication of the blister table.
QHash<QString, double> totalsByMedication(const MemTable& t);

// Calls `each` once for each medication and posology line of the blister
// table, at the first row that has them, with the medication's id, the
// line and the medication's total quantity.
void forEachPosologyLine(
    const MemTable& t, const std::function<void(int row, const QString& id, const QString& linea, double total)>& each);

// Puts a warning overlay over a memo (same box), red bold, transparent.
void overlay(Page& page, const char* name, const Item& under, const QString& text, double angle);

// The lines of a printed memo below the last one its box holds.
QStringList linesBeyondHeight(const Item& memo);

// The sample texts of a card label's test print (the blister number's is
// the layout's own); "-" marks them and is removed.
QString sampleText(const char* name, const char* blisterSample);
// The same as a caption of the layout's form `form`: a sample that is words
// ("NOMBREPACIENTE") is harvested in translation mode and printed in the
// current language, as the form's other captions; a value (a date, a
// telephone, the blister's code) prints as it is.
QString sampleCaption(const char* form, const char* name, const char* blisterSample);

// The load's fields of a card label: the blister number, the pharmacy's
// address, the preparation date (the preparer instead of it, or of the
// address when `preparerOverDate` is false), the expiry and lot line, the
// load's dates, the pharmacy's name and telephone, and the patient and
// blister repeated on the back where the label has them.
void setLoadFields(Page& page, LabelContext& ctx, bool preparerOverDate);

// The expiry and lot line (white where it does not show) and the load's
// first and last day.
void setExpiryAndDates(Page& page, LabelContext& ctx);

// The name of a medication outside the blister as the lists print it:
// without its code where the country or iprintCNlabel asks, whole.
QString nombreFueraBlister(const LabelSettings& s, const MemTable& t, int row);

// The common codes: QR into `qrName`, EAN-8 into `eanName` (a visible text
// where the EAN-8 is refused), or neither when iPrintQR is 0.
void placeCodes(Page& page, LabelContext& ctx, const QRectF& qrBox, const char* qrName, const QRectF& eanBox,
                const char* eanName);

// Turns the page's offset-free design into the printed page: fits every
// text to its box (fitToBox), applies etiquetas_dx/dy and wraps it in an
// outcome, refused naming load, layout and lines when a line fits in no way
// or a memo's lines overflow its height even in the smallest type.
LayoutOutcome finish(LabelContext& ctx, Page page, const QString& layout, bool pageOffsets = true);
// A memo of the first page whose lines its box cannot hold even in the
// smallest type, and what its lines are (printed over them where they
// continue).
struct ContinuedMemo {
    QString name;
    QString caption;
};
// Keeps in each memo named what its box holds in the smallest type, its
// last line saying on which sheet the rest follows, and prints the rest on
// continuation sheets of the first page's size appended to `pages`, each
// headed by the patient, the load and "n / N" of the document, the lines
// under their memo's caption in the memo's own type. A memo that holds
// everything is left as it is.
void continueOnSheets(LabelContext& ctx, std::vector<Page>& pages, const std::vector<ContinuedMemo>& memos);
// The same for a document of several pages (every page fitted and checked;
// no text set smaller than `floorPoints`).
LayoutOutcome finishPages(LabelContext& ctx, std::vector<Page> pages, const QString& layout, bool pageOffsets = true,
                          double floorPoints = kFloorPoints);

// A banded layout laid out and finished as finishPages does (no page
// offsets: its margins are them), refused naming the lines its bands cannot
// hold; `adjust` may add to its pages first.
LayoutOutcome finishBanded(LabelContext& ctx, const BandedReport& report, const QString& layout, bool preview,
                           const std::function<void(std::vector<Page>&)>& adjust = {},
                           double floorPoints = kFloorPoints);

// An A4 banded list of `rowCount` rows whose margins are the label offsets
// (etiquetas_dx, etiquetas_dy), titled as the print job.
BandedReport offsetA4Report(LabelContext& ctx, int rowCount);

// A real print of a load whose patient is not there is refused naming the
// load: the layout's sample texts print only in the test print. Empty when
// the print may go on.
// The patient and load fields of a lid or tape label's header; sample
// texts and the product logo for a test print.
struct LoadHeaderFields {
    QString paciente, codigo, blister, inicio, fin, sem, preparado;
    QString medico, medicoTel;
    PictureChoice pic;
};
LoadHeaderFields loadHeaderFields(LabelContext& ctx);

QString missingPatientRefusal(const LabelContext& ctx, const QString& layout);
LayoutOutcome refused(LabelContext& ctx, const QString& error);

// The U.S. notice of the labels: an empty line, then its seven lines.
const QStringList& usWarningLines();

// The day and take names the sheets print (translated).
QString nombreDiaSemana(const QDate& d);
QString nombreToma(int index); // 0 breakfast ... 3 night

} // namespace qorv::labels::detail
