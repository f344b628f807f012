#pragma once
// From order lines to what a load file needs: loads (one per patient and
// 7-day window), dose rows (a quantity in pieces of one portion), posology
// rows (per load, medication and portion, the 28 counts of the week) and
// dose totals (per load and medication, the 28 amounts in tablets, exact).
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <memory>

#include "interfaces/orders/OrderTables.h"

namespace qorv {

// Called with (position, maximum) while order lines and dose rows are
// worked through, so a caller can show progress and keep its window alive.
using OrderProgress = std::function<void(int position, int maximum)>;

// Whole units and the portion of a quantity code (whole units x 10 plus a
// fraction digit: 2 "1/4", 3 "1/3", 5 "1/2", 6 "2/3", 7 "3/4", 8 "1/8",
// any other "1").
struct QuantityParts {
    int whole = 0;
    QString portion;
};
QuantityParts DescomponerCantidad(int code);

// The quantity code of a decimal quantity: a fractional part within 0.01 of
// 1/8, 1/4, 1/3, 1/2, 2/3 or 3/4 gives 8, 2, 3, 5, 6 or 7, none gives 0.
// Any other fraction, a negative or unreadable quantity throws OrderError
// naming the value. `decimalSeparator` is "." (XML) or "," (text layouts).
int codigoDeCantidadDecimal(QStringView text, QChar decimalSeparator);
// The same for a text still in the order file's Windows-1252 bytes.
int codigoDeCantidadDecimal(QByteArrayView text, QChar decimalSeparator);

// Fills loads, dose rows, posology rows and dose totals from the order
// lines. Load numbers start at the whole seconds from 1 January 2014 to
// `now`, plus one. Throws OrderError, naming patient, drug, date and slot,
// for a take outside 1 to 4, a date outside its load's window (before its
// blister start, or more than six days after it) and an identifier longer
// than its field.
void GenerarCargas(OrderTables& t, const QDateTime& now = QDateTime::currentDateTime(),
                   const OrderProgress& progress = {});

// GenerarCargas one order line at a time, for readers that hand each line
// over as they read it instead of keeping them all in `lines` (an order holds
// tens of thousands). finish() builds the posology rows and dose totals once
// every line is in; it throws like GenerarCargas.
class LoadGenerator {
public:
    LoadGenerator(OrderTables& t, const QDateTime& now);
    ~LoadGenerator();
    LoadGenerator(const LoadGenerator&) = delete;
    LoadGenerator& operator=(const LoadGenerator&) = delete;
    // Each dose row goes into its posology row as it is made; only with
    // this are the dose rows kept in the tables too (an order makes tens of
    // thousands, which nothing after the conversion reads).
    void keepDoseRows() { m_keepDoseRows = true; }
    // Without the dose totals: a load file holds the posology rows only.
    void skipTotals() { m_totals = false; }
    // Room for the dose rows of about this many order lines (a line with a
    // fraction and whole tablets makes two), so that they are not moved as
    // the table grows; room never used costs no memory.
    void expectLines(qsizetype lines);
    void add(const OrderLine& line);
    void finish(const OrderProgress& progress = {});

private:
    OrderTables& m_t;
    qint64 m_nextNumber = 0;
    QHash<QString, QList<int>> m_loadsOfPatient;
    QString m_lastPatientText; // the id as the line gave it
    QString m_lastPatient; // trimmed
    QList<int> m_lastLoads; // m_loadsOfPatient of m_lastPatient
    bool m_hasLastPatient = false;
    void addDose(const OrderLine& line, qint64 numcarga, int portion, int count);
    struct Index;
    std::unique_ptr<Index> m_index; // posology rows by load, medication and portion
    bool m_keepDoseRows = false;
    bool m_totals = true;
    // Consecutive lines mostly share their medication's form and colour,
    // and their date.
    QString m_lastForm, m_lastColor, m_lastDescription;
    QDate m_lastDate;
    int m_lastDayOfWeek = 0;
};

// The first load of the patient (blanks trimmed) whose window holds the
// date; -1 when none.
int BuscarCargaPaciente(const OrderTables& t, const QString& patientId, const QDate& date);

// 28-cell amount texts ("0,5;1;...;") from a count text and a portion, and
// added to an amount text; the amounts are exact ("1/3" three times is 1).
QString CalcularDosis(const QString& counts, const QString& portion);
QString SumarDosis(const QString& amounts, const QString& counts, const QString& portion);

// The value of one take over the week in a 28-cell text, or "X" when the
// seven days differ.
QString ValorTomaSemana(int take, const QString& cells);
// The daily posology form "a-b-c-d:D:D:1" when every take is the same all
// week, else the cell text without its final ";" followed by ":T".
QString PosologiaDesdeCeldas(const QString& cells);

} // namespace qorv
