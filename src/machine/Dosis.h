#pragma once
// One medication of a blister load: 28 cell counts as planned and as they
// stand now, the totals the loading screens watch, the portion of a pill one
// count stands for, the product data the dispenser shows and its load state.
// Also the load-state enumeration, the per-cell count array and the event
// types raised by the dispenser link.
#include "machine/Fraction.h"

#include <QDate>
#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>
#include <span>
#include <vector>

class QObject;

namespace qorv {

class Posologia;

// Load state of a dose, a load and the machine (order matters: stored and
// compared by value).
enum enum_DispenserMode {
    dm_init,
    dm_started,
    dm_Charging,
    dm_Charged,
    dm_cancel,
    dm_error,
    dm_none,
    dm_pause,
    dm_error_spd,
    dm_LoadInit,
};

// Display name: "Init", "Started", ..., "none", "No SPD posology".
QString DispenserModeName(enum_DispenserMode mode);
// The value whose name equals `name` ignoring case; dm_none when none does.
enum_DispenserMode DispenserModeFromName(const QString& name);

// Pill count per cell.
using TArrayPastillas = std::vector<qint32>;

// Cells of a weekly blister: 7 days (Monday first) by 4 takes.
inline constexpr int kCeldasBlister = 28;
inline constexpr int kTomasDia = 4;

// Events of the dispenser link. The first argument is the object that raises
// the event (the protocol or the connection object).
using TOnSendMessage = std::function<void(const QString& msg)>;
using TOnChangeState = std::function<void(QObject* sender, const TArrayPastillas& Dosis, int total, int current,
                                          enum_DispenserMode mode, const QString& ProducName)>;
using TOnChangeCarga = std::function<void(QObject* sender, int value)>;
using TOnChangeFalta = std::function<void(QObject* sender, int value)>;
using TOnChangeStatus = std::function<void(QObject* sender, int value)>;
using TOnChangeMode = std::function<void(QObject* sender, enum_DispenserMode mode)>;
using TOnPause = std::function<void(QObject* sender)>;
using TOnCancel = std::function<void(QObject* sender)>;
using TOnClose = std::function<void(QObject* sender, int Idpaciente)>;
using TOnChangePosition = std::function<void(QObject* sender, int Blister_Position)>;
using TOnValBarcode = std::function<void(QObject* sender, const QString& IDMedicamento, const QString& Gtin)>;
using TOnGETBarcode = std::function<void(QObject* sender, const QString& Gtin)>;

// Outcome of turning a posology into a dose string for one load.
struct DoseCalculation {
    bool valido = true; // false: the posology or the request could not be read
    QString error; // why, for the screen, when not valid
    int cantidad = 0; // whole pills taken from stock (aCantidad)
    Fraction resto; // sum of the fractional parts of the day amounts (aResto)
    QString str; // the dose string, each value followed by ";" (aStr)
};

// The cells of one load window as whole counts: what Calcular's dose string
// of a pattern of whole take counts reads as, with no text written or read.
struct DoseCells {
    int cantidad = 0; // whole pills taken from stock, as DoseCalculation::cantidad
    std::array<qint32, kCeldasBlister> celdas{}; // Monday breakfast first; a single-take load: one day a cell
};

class TDosis {
public:
    TDosis();
    // Sets Capacity and zeroes the counters; sizes both arrays to aCapacity.
    explicit TDosis(int aCapacity);

    qint32 idMedicamento = 0;
    qint32 idSPD = 0;
    bool SPD = false;
    QString strDosis;
    QString Posologia;
    QString PosologiaEtiqueta;
    QString HorasToma;
    QString Descripcion;
    QString Lote;
    QString Caducidad;
    QString Nserie;
    TArrayPastillas FDosisOriginal;
    TArrayPastillas FDosis;
    double AvailablePills = 0;
    double InventoryPills = 0;
    qint32 TotalPills = 0; // -1: blisterable line without a loadable posology
    qint32 RestedPills = 0;
    qint32 PreChargedPills = 0;
    qint32 ChargedPills = 0;
    qint32 Capacity = kCeldasBlister;
    QString Descripcion_c;
    QString ProductName;
    Fraction Porcion = Fraction::whole(); // part of a pill one count stands for
    enum_DispenserMode Mode = dm_init;
    QString Medico;
    QString Ttrata_fin;
    qint32 iaviso = 0;
    QString laviso;
    bool iavisoMP = false;
    bool iavisoBli = false;
    QString volumen;
    qint32 IDMedicamento_R = 0;
    QString Descripcion_R;
    QString Descripcion_c_R;
    QString ProductName_R;
    QString volumen_R;
    qint32 PrimeraToma = 0; // 0 = breakfast ... 3 = night
    qint32 Toma = 0; // 0 all takes; 1..4 single-take load
    qint32 NBlisterCarga = 0; // 0 = every blister
    bool toma5 = false;
    qint32 TipoCarga = 0; // 0 machine, 1 by hand
    qint32 FormaBlister = 0;

    // Sets the current count of a cell (ignored outside 0..Capacity-1) and
    // adds it to RestedPills.
    void Add(int aPosition, int aQuantity);
    // Reads a dose string (";"-separated whole numbers, trailing ";"
    // allowed, at most Capacity used). A malformed string is refused: false
    // is returned and nothing changes. With bfromsetdosis false the counts
    // also become the planned ones (TotalPills, mode recomputed) and
    // strDosis their text, each count followed by ";": the save takes stock
    // and writes load lines from strDosis, so it can never tell another
    // story than the cells the machine fills.
    bool LoadDosisFromString(const QString& ds, bool bfromsetdosis = false);
    // The counts of a dose string as LoadDosisFromString reads them (at
    // most `capacity` kept); false for a malformed string.
    static bool CellsFromText(const QString& ds, int capacity, std::vector<qint32>& cells);
    // Whether a dose of `capacity` cells loading `ds` would plan exactly
    // `cells` (the cells past the text's are empty).
    static bool TextReadsAs(const QString& ds, int capacity, const std::vector<qint32>& cells);
    // LoadDosisFromString of the text of these counts, with bfromsetdosis
    // false, for counts worked out as numbers: a negative count is refused.
    bool LoadDosisFromCells(std::span<const qint32> cells);
    // Current counts from an array; planned counts, TotalPills and Mode kept.
    void SetDosis(const TArrayPastillas& arrayDosis);
    // Cells joined by ";": current counts when they equal the planned ones,
    // otherwise planned minus current (the pills still to load).
    QString GetStrDosisArray() const;
    // The counts GetStrDosisArray writes, as numbers.
    std::vector<qint32> GetDosisArray() const;
    bool EqualDosis() const;
    static bool isEmpty(const TArrayPastillas& arrayPastillas);
    void clear();
    void Cancel();
    void Pause();
    void CalculateMode();
    // Pills of the whole dose in tablets (TotalPills x Porcion), exact.
    Fraction TotalTablets() const;
    // The stock (AvailablePills, in tablets) does not cover TotalTablets().
    bool StockShort() const;

    // Dose string of a rule posology for the load window fCarga..fCargaF and
    // the treatment window fInicio..fFin (null fFin: no end), using this
    // dose's PrimeraToma. aToma 0 = all takes, 1..4 = single-take load.
    DoseCalculation Calcular(const QDate& fCarga, const QDate& fCargaF, const QDate& fInicio, const QDate& fFin,
                             const QString& Dosis, int aToma) const;
    DoseCalculation Calcular(const QDate& fCarga, const QDate& fCargaF, const QDate& fInicio, const QDate& fFin,
                             const qorv::Posologia& Dosis, int aToma) const;
    // The same for a weekly table ("28 values joined by -", optionally ":T").
    // resto is always 0, cantidad the sum of the values of the result.
    DoseCalculation GenDosisSemanTSemana(const QDate& fCarga, const QDate& fCargaF, const QDate& fInicio,
                                         const QDate& fFin, const QString& Dosis, int aToma) const;
    // Dose string of one load week from four weekly patterns ("a-b-c-d:n",
    // the amounts of every n-th day; S1 for the treatment's first week, S2
    // the second, S3 the third, S4 later; " - - - : " is an empty pattern).
    DoseCalculation CalcularIni(const QDate& fCarga, const QDate& fInicio, const QDate& fFin, const QString& DosisS1,
                                const QString& DosisS2, const QString& DosisS3, const QString& DosisS4) const;
};

// The days of one load window a rule posology applies on, worked out once
// for every portion of a treatment line: a portion's cells are its whole
// take counts on those days, as Calcular would write them for the pattern of
// those counts with the posology's rule (the same checks, the same first
// take and single-take load), without a dose text written and read back.
class DoseWindow {
public:
    DoseWindow(const qorv::Posologia& p, const QDate& fCarga, const QDate& fCargaF, const QDate& fInicio,
               const QDate& fFin, int aToma, int primeraToma);

    // false, with Calcular's reason (the posology's own error), for an
    // unreadable posology, a weekly table or a load window or take that
    // cannot be loaded.
    bool valido() const { return valido_; }
    const QString& error() const { return error_; }
    // The cells of four whole take counts (breakfast .. night).
    DoseCells cells(const std::array<int, 4>& tomas) const;

private:
    friend class TDosis;
    bool valido_ = false;
    QString error_;
    bool nada_ = false; // nothing to load: the treatment is outside the window
    QDate today_; // the day the rules count a treatment without an end from
    int toma_ = 0;
    int dias_ = 0; // days the rule applies on (the day after the window counted when it fills cells)
    quint32 llenas_ = 0; // cells that take their take's count, bit 0 = cell 0
};

// The four-value groups and pattern texts the planner works with.

// The four values of `weekday` (1 = Monday) of a weekly table, joined by "-".
QString GrupoDia(const QString& table, int weekday);
// Sum of the whole numbers of a "-"-separated text; -1 when one is not a
// whole number.
int SumaCantidadesDosis(const QString& text);
// Day groups are four values each followed by ";".
QString AjustarPrimeraToma(int first, const QString& day);
QString AjustarUltimaToma(int first, const QString& day);
QString CombinarTomasDia(int first, const QString& day, const QString& nextDay);

// The per-portion patterns of a posology's amounts or of a weekly table.
struct PortionPatterns {
    bool valido = true;
    QString error;
    QString whole, half, eighth, third, quarter; // each values joined by "-"

    struct Entry {
        Fraction porcion;
        QString pattern;
    };
    // The patterns that are not all zero, with the portion each stands for,
    // in the order whole, half, eighth, third, quarter.
    std::vector<Entry> nonEmpty() const;
};

// Splits the four take amounts of a rule posology ("1,5-0-0,25-0"; the text
// before a first ":" is used) into the five portion patterns. An amount whose
// fraction cannot be represented by the portions is refused (valido false).
PortionPatterns SplitSemana(const QString& amounts);
// The same for the 28 values of a weekly table.
PortionPatterns SplitDosisDia(const QString& table);

// The numbers of SplitSemana's patterns, from the amounts of a readable rule
// posology: the whole count of each portion in each of the four takes.
struct PortionTakes {
    std::array<int, 4> whole{}, half{}, eighth{}, third{}, quarter{};
    static bool isZero(const std::array<int, 4>& takes) { return !(takes[0] | takes[1] | takes[2] | takes[3]); }
};
PortionTakes SplitTomas(const qorv::Posologia& p);

} // namespace qorv
