#pragma once
// Two printed reports whose screens come with other subsystems: the
// quality registers list and the medication administration chart. Both are
// built here from what their callers hand in and shown in the preview.
#include "data/MemTable.h"
#include "labels/LabelSettings.h"
#include "labels/Page.h"
#include "labels/PrintHooks.h"

#include <QDate>
#include <QDateTime>
#include <QMetaType>

#include <array>
#include <optional>
#include <vector>

namespace qorv::labels {

// --- Quality registers --------------------------------------------------------
// One register entry as it prints: its signature already checked against
// the register's own record by the caller.
struct RegistroImpreso {
    QDateTime fecha;
    QString responsable;
    PrintedSignature firma;
};

// The period of the list as values to bind: the start day from its first
// moment, the end day to its last (23:59:59.500). An empty text leaves that
// end open; a text that is not a date (dd/mm/yyyy) gives `error`.
struct PeriodoRegistros {
    std::optional<QDateTime> desde, hasta;
    QString error;
};
PeriodoRegistros periodoRegistros(const QString& fini, const QString& ffin);

// The list: title "REGISTRO " and the procedure, the period, one row per
// entry (a tall row with the signature, or "MANIPULADA" in its place).
Document ImprimirRegistros(const std::vector<RegistroImpreso>& filas, const QString& fini, const QString& ffin,
                           const QString& procedimiento, const LabelSettings& settings,
                           const QDate& printDate = QDate::currentDate());

// --- Administration chart -----------------------------------------------------
// A chart row's grid: [week 0..4][day 0..6][take 0..3, 4 the extra take];
// empty cells print blank.
using MarGrid = std::array<std::array<std::array<QString, 5>, 7>, 5>;
struct MarChartRow {
    std::array<QString, 5> dow; // the 28-value list of each week
    bool toma5 = false;
    int deviceToma = 0;
    int primeraToma = 0;
};
MarGrid marChartGrid(const MarChartRow& row);
// The four take times of "HH:MM" x 4 in country "3", "99:99" blank; blank
// elsewhere.
QStringList marChartHours(const QString& horasToma, const QString& pais);
// The day letters of the seven days from `first`.
QStringList marChartDayLetters(const QDate& first);

// The chart of `data` (rows of patients and medications), a page per
// patient, ordered by `order` (1 RefPaciente, 2 DNI, else Nombre), the
// first key descending when `descending` is 1.
Document ImprimirMarChart(const MemTable& data, int order, int descending, const LabelSettings& settings,
                          const QDate& printDate = QDate::currentDate());

} // namespace qorv::labels

Q_DECLARE_METATYPE(const qorv::MemTable*)
Q_DECLARE_METATYPE(const std::vector<qorv::labels::RegistroImpreso>*)
