#pragma once
// An outside program's patients ("P1") and their treatment lines ("T1") in
// one ";"-separated text file: patients created or updated by identity
// number, their active lines replaced by the file's, a stock row for every
// new product and a new treatment-history version.
#include <QDate>
#include <QString>
#include <QStringList>

namespace qorv {

class TDM;

// The file's posology "a-b-c-d-e:rest" as the four-take text: the first two
// takes summed, decimal comma ("1-0.5-0-1-0:1" -> "1,5-0-1-0:1"); empty
// when the takes add up to 0. `ok` false when an amount does not read.
QString PosologiaInterfase(const QString& text, bool* ok = nullptr);

struct InterfaseImport {
    bool ok = false;
    int patients = 0;
    int treatments = 0;
    QString error; // the line and field; nothing was stored
};

// Reads the lines and stores them in one transaction.
InterfaseImport ImportarLineasInterfase(TDM& dm, const QStringList& lines, const QDate& hoy = QDate::currentDate());
// The same for a file (encoding by byte-order mark, else Windows-1252).
InterfaseImport ImportarFicheroInterfase(TDM& dm, const QString& file, const QDate& hoy = QDate::currentDate());

} // namespace qorv
