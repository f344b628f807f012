#pragma once
// The two text layouts of unit-dose orders:
// - the care-home prescription file: ";"-separated records "01" (header:
//   field 3 location, field 11 band mode), "03" (patient: fields 3 and 4 the
//   name) and "05" (medication: field 2 patient id, 3 drug id, 4 drug name,
//   fields 5 to 22 nine pairs time "hhmm" and quantity "units,hundredths",
//   24 doctor, 25 blister start and 27 date as yyyymmdd), ending with "99";
// - a fixed-width layout, one order line per text line.
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include "interfaces/orders/OrderLoads.h"
#include "interfaces/orders/OrderTables.h"

namespace qorv {

// The order file's bytes. Throws OrderError when it cannot be read or is
// larger than kMaxOrderFileBytes.
QByteArray leerBytesPedido(const QString& path);
// The file's lines (Windows-1252, CR LF or LF). Throws OrderError as
// leerBytesPedido.
QStringList leerLineasPedido(const QString& path);
// The same lines as views of the file's own bytes, which are never decoded
// whole nor cut into a string per line (a fixed-width order holds tens of
// thousands): the readers decode only the fields they keep. The views stay
// valid while `bytes` (or a copy of it) lives.
struct OrderText {
    QByteArray bytes;
    QList<QByteArrayView> lines;
};
OrderText leerTextoPedido(const QString& path);
// The same of bytes read before.
OrderText textoPedido(const QByteArray& bytes);

// Lines 1 to 3 start with records 01, 03 and 05 and the last with 99.
// Throws OrderError for fewer than three lines.
bool EsFicheroResiplus(const QStringList& lines);
bool EsFicheroResiplus(const QList<QByteArrayView>& lines);
bool EsFicheroResiplus(const QString& path);
// Begins as a care-home file (01, 03, 05) but lacks its closing 99: a file
// cut short, never to be read as another layout; and what is said of it.
bool EsFicheroResiplusCortado(const QStringList& lines);
bool EsFicheroResiplusCortado(const QList<QByteArrayView>& lines);
QString TextoResiplusCortado();

// The quantity code of a care-home quantity ("1,50" -> "015"), at least three
// digits. Throws OrderError for a text without "," or with a non-numeric
// part, and for a fraction none of 1/8, 1/4, 1/3, 1/2, 2/3, 3/4.
QString CodigoCantidad(const QString& quantity);

// Reads a care-home file and builds the loads, each order line handed to
// them as it is read (`lines` stays empty). With an
// empty band text the care-home default bands apply. Throws OrderError
// naming the line. The lines as the file's bytes (leerTextoPedido) are read
// for a load file: loads and posology rows, without the dose totals, which
// a load file does not hold.
void LeerPedidoResiplus(const QStringList& lines, OrderTables& t, const QString& bandText = QString(),
                        const QDateTime& now = QDateTime::currentDateTime(), const OrderProgress& progress = {});
void LeerPedidoResiplus(const QList<QByteArrayView>& lines, OrderTables& t, const QString& bandText = QString(),
                        const QDateTime& now = QDateTime::currentDateTime(), const OrderProgress& progress = {});

// Reads a fixed-width file and builds the loads, likewise (from the file's
// bytes without the dose totals).
void LeerPedidoAnchoFijo(const QStringList& lines, OrderTables& t, const QDateTime& now = QDateTime::currentDateTime());
void LeerPedidoAnchoFijo(const QList<QByteArrayView>& lines, OrderTables& t,
                         const QDateTime& now = QDateTime::currentDateTime());

} // namespace qorv
