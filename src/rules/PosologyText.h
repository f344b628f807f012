#pragma once
// Readable texts of a posology code, the 28 cell labels of a blister and
// the patient's own take names.
#include <QDate>
#include <QString>

namespace qorv {

// Every line of the multi-line texts ends with LF followed by CR.
inline constexpr char16_t kSaltoPosologia[] = u"\n\r";

// Form 0: the multi-line text; form 1: one line; any other form: the code.
QString TextoPosologia(const QString& codigo, int forma);
QString TextoPosologiaSemanal(const QString& valores, int forma);
QString TextoPosologiaDiaria(const QString& codigo, int forma);
QString TextoPosologiaMensual(const QString& codigo, int forma);

// Cell labels: take 0 the 28 cells of a weekly blister ("LUNES,DESAYUNO;..."),
// takes 1 to 4 one label per day from `inicio` to `fin` of that take.
QString HorarioSemanalTexto(int toma, const QDate& inicio, const QDate& fin);

// The default take captions of `texto` replaced, ignoring case, by the
// patient's own names (`descTomas`: up to four names separated by ";").
QString NombresTomasPaciente(const QString& descTomas, const QString& texto);

// A weekly "-"-list of 28 amounts whose seven days read alike, as one day's
// four amounts; any other text unchanged.
QString DiasSemanaTexto(const QString& valores);

// The posology a label or a list shows for a treatment line's label text.
// A posology code reads as people write it: the four take amounts (a weekly
// table whose seven days are alike as one day's), followed by the calendar
// rule in words unless the line is taken every day ("1-0-1-0:D:D:1" gives
// "1-0-1-0", "1-0-0-0:D:D:2" gives "1-0-0-0 CADA 2 DIAS"); a weekday mask
// names its days ("0-0-1-0:S:1:1010100" gives "0-0-1-0 LUN MIE VIE"), and
// a weekly table whose days differ gives each day's amounts with the days
// that take them ("1-0-0-0 LUN MAR JUE SAB DOM; 1-0-0-0,5 MIE VIE"). A
// text the pharmacist typed, or a code this cannot put in words, stays as
// it is.
// Line by line, a load file's "@" (its line break inside a field) breaking
// lines as a line feed does; of a line holding "ç" (U.S. label notes) only
// the part before the first one.
QString PosologiaLegible(const QString& texto);

// The posology of a printed treatment's fixed-width block: TextoPosologia's
// multi-line text where it writes one, else the text PosologiaLegible reads
// (a weekday mask in words, a typed text as it stands), every line ended by
// kSaltoPosologia. Never the stored code.
QString TextoPosologiaImpresa(const QString& codigo);

// Take captions in take order (breakfast, lunch, dinner, night), translated.
QString CaptionToma(int indice);

} // namespace qorv
