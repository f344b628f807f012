#pragma once
// The take and day selector's data: the load it shows and the 28-cell list
// it answers with.
#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <array>

namespace qorv {

struct TakeSelectorLoad {
    bool found = false;
    QString blister;          // "idPaciente-refRecarga"
    QDate inicio, fin;
    std::array<int, 28> pills{}; // pills of each cell over the blistered lines
};
TakeSelectorLoad takeSelectorLoad(QSqlDatabase db, int idRecarga);

// The answer: for each cell "0;" when marked, "1;" when not.
QString takeSelectionResult(const std::array<bool, 28>& marked);

} // namespace qorv
