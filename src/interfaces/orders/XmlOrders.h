#pragma once
// The two XML layouts of unit-dose orders:
// - Document/Ordering: orders declaring their patients, drugs and
//   pharmacies, with packings (patient, date, time) of drugs and sizes;
// - the care-home pharmacy export: a pharmacy, its care home's patient and
//   the patient's drugs by physician, each drug with its pills (date, named
//   slot, quantity); only the MDS group "Tablets and Capsules" is blistered.
// XML is read without DTDs: a document that declares one is refused, so no
// entity is ever expanded. Both are read for a load file: loads and
// posology rows, without the dose totals, which a load file does not hold.
#include <QByteArray>
#include <QString>

#include "interfaces/orders/OrderTables.h"

namespace qorv {

// Throws OrderError ("XML Load error: ..." for a document that does not
// parse; the element and value otherwise).
void LeerPedidoXmlOrdering(const QByteArray& xml, OrderTables& t, const QDateTime& now = QDateTime::currentDateTime());
// `bands` and `setName` are the INI band sets and DEFFRANJA.
void LeerPedidoXmlCareHome(const QByteArray& xml, OrderTables& t, const QList<TimeBand>& bands, const QString& setName,
                           const QDateTime& now = QDateTime::currentDateTime());
// The same from deciphered text.
void LeerPedidoXmlCareHome(const QString& xml, OrderTables& t, const QList<TimeBand>& bands, const QString& setName,
                           const QDateTime& now = QDateTime::currentDateTime());

} // namespace qorv
