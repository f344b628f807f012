#pragma once
// The posology controls of the treatment line editor as plain values, and
// the two directions between them and the stored posology text:
// ComponerPosologia writes the text ("1-0-0,5-0:D:D:2", "...:M:P:5:8:1",
// the 28-value weekly table ending in ":T"), CargarPosologia and
// PonerDosisEnControles read a stored text back into the controls. The
// editor's widgets are a view over a PosologyControls; the checks made
// before saving live here too, so tests drive all of it without widgets.
//
// Every text written here is read by Posologia, the one reader of amounts
// and rules the planner uses.
#include "machine/Fraction.h"

#include <QString>

#include <array>
#include <optional>

namespace qorv {

// One take: a whole counter and a portion chosen in the fraction combo
// (-1 nothing chosen, 0 " ", 1 "1/4", 2 "1/2", 3 "3/4", 4 "1/3", 5 "2/3",
// 6 "1/8").
struct TakeAmount {
    QString counter = QStringLiteral("0");
    int fraction = -1;
    QString text() const; // counter + the fraction's text: "2,75", "0,12"
    Fraction value() const; // exact
    bool isZero() const;
    void increment();
    void decrement(); // never below "0"
};

enum class PosologyPage { Dias, Semanal, Mensual };
enum class PosologyKind { Diaria = 0, Semanal = 1, Mensual = 2 }; // CTratamiento

// The state of the posology controls: what the editor shows and composes.
struct PosologyControls {
    std::array<TakeAmount, 4> takes; // breakfast, lunch, dinner, night
    TakeAmount stamp; // DosisEnt + DosisPar of the weekly table

    // Which parts are shown.
    bool pageControlShown = true; // PSPD
    PosologyPage page = PosologyPage::Dias;
    PosologyKind kind = PosologyKind::Diaria;
    bool weeklyTableShown = false; // PTsemana
    bool takePanelShown = true; // PTomas
    bool dosePanelShown = true;
    bool dailyPanelShown = true; // PTDiario
    bool monthlyPanelShown = false; // PTMensual
    bool maskPanelShown = false; // PTSemanal (on the hidden page)

    // "DIAS": 0 none chosen, 1 RBD1 every n days, 2 RBD2 runs, 3 even, 4 odd.
    int daily = 0;
    QString Dnum, DnumT, DnumD;
    // "MENSUAL": 0 none chosen, 1 RBM1 days, 2 RBM2 k-th weekday, 3 RBM3 range.
    int monthly = 0;
    QString M1dia = QStringLiteral(" "), M1num;
    int M2NCur = -1, M2DetCur = -1;
    QString M2num;
    QString M3Diad = QStringLiteral(" "), M3Diah = QStringLiteral(" "), M3Num;
    // Weekday mask: every Snum weeks on the ticked days, Monday first.
    QString Snum;
    std::array<bool, 7> days{};
    // The weekly table: D1, C1, t1, n1, D2, ... N7 (day by day); empty is 0.
    std::array<QString, 28> cells;
    // Take hours HD, HC, HT, HN as their mask texts ("  :  " blank).
    std::array<QString, 4> hours{QStringLiteral("  :  "), QStringLiteral("  :  "), QStringLiteral("  :  "),
                                 QStringLiteral("  :  ")};

    // The page tabs, as a click on them does (sets the kind, no kind rule).
    void setPage(PosologyPage p);
    // The kind-change rule the reader runs.
    void setKind(PosologyKind k);
    // The four amounts and the stamp back to "0", the kind daily.
    void resetAmounts();
    // Double clicks on the weekly table: one cell, a day's four cells, a
    // take's seven cells get the stamp.
    void stampCell(int index);
    void stampDay(int day);
    void stampTake(int take);
};

// The text a fraction index appends ("", ",25", ",5", ",75", ",33", ",66", ",12").
QString FraccionATexto(int index);
QString CeroAVacio(const QString& text);
QString VacioACero(const QString& text);
// The exact sum of the "-"-separated amounts; an amount that cannot be read
// counts as nothing.
Fraction SumaDosis(const QString& text);
bool EsHoraValida(const QString& text);
bool EsListaEnteros(const QString& text);

// The periodicity suffix (":D:D:2", ":M:", ...) or, when the weekly table
// is shown, the whole weekly-table text.
QString ComponerPosologia(const PosologyControls& c);
// The weekly-table text: 28 amounts joined by "-" and ":T".
QString TextoTablaSemanal(const PosologyControls& c);
// The text the editor stores: the four amounts and the suffix when the
// page control is shown on "DIAS" or "MENSUAL", the weekly-table text on
// "SEMANAL", empty when the page control is hidden.
QString PosologiaCompuesta(const PosologyControls& c);

// Sets the periodicity controls (and the weekly table) from a stored text.
void CargarPosologia(PosologyControls& c, const QString& text);
// One amount ("1,5", "0,12", "1,50") into a take: the whole part to the
// counter, the portion to the combo. A portion no combo entry holds leaves
// the combo as it was.
void PonerDosisEnControles(const QString& amount, TakeAmount& take);
// The four take amounts of a take-form text (not a weekly table).
void LeerTomas(PosologyControls& c, const QString& text);
// The take hours from DosisS4 and back ("" when all four are blank).
void LeerHoras(PosologyControls& c, const QString& dosisS4);
QString TextoHoras(const PosologyControls& c);

// A refused posology: its message (key and Spanish default) and the
// control the cursor goes to.
struct PosologyProblem {
    QString key;
    QString message; // already translated
    QString control; // object name of the control
};
// The checks of the "DIAS" and "MENSUAL" pages, in order; the first failure.
std::optional<PosologyProblem> ComprobarPosologia(const PosologyControls& c);
// The weekly table's check: its sum must be above 0.
std::optional<PosologyProblem> ComprobarTablaSemanal(const PosologyControls& c);

} // namespace qorv
