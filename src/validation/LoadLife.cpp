/*
 * Keeps what happens to a stored load after it is filled: its delivery, its return slot by slot or
 * as a whole, and the undo. The text helpers at the top convert between what the return screen
 * shows and what the database rows hold, and the store's methods build on them. Writes that open a
 * transaction here check the load and its patient inside it and commit last, so a refusal leaves
 * before the commit. storedReturn and SameReturn together let a desk's save notice a return
 * recorded elsewhere since it was read.
 */
#include "validation/LoadLife.h"

#include "patients/PatientRecord.h"

#include "base/Language.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/AccessRights.h"
#include "data/DataModule.h"
#include "data/DeviceStore.h"
#include "data/LoadExport.h"
#include "data/PatientRemoved.h"
#include "rules/SharedUtils.h"

#include <QRegularExpression>

namespace qorv {

namespace {

// Ends each line with CR LF, the last one included; storedReturn drops the empty piece this leaves
// when it splits the text again.
QString joinedLines(const QStringList& lines)
{
    QString out;
    for (const QString& l : lines)
        out += l + QStringLiteral("\r\n");
    return out;
}

// Read inside the caller's write transaction.
bool patientOfLoadRemoved(QSqlDatabase db, int idRecarga)
{
    // A missing load or a null patient id gives false, so callers have to detect a load that does
    // not exist by other means.
    const QVariant p = readValue(db, QStringLiteral("SELECT idPaciente FROM Recarga WHERE idRecarga = :id"),
                                 {{QStringLiteral("id"), idRecarga}});
    return !p.isNull() && PacienteEliminado(db, p.toInt());
}

} // namespace

const QStringList& ReturnReasons()
{
    // Built on the first call and kept for the life of the program, so the reference handed out
    // stays valid. The two lists below work the same way.
    static const QStringList list{QStringLiteral("INCUMPLIMIENTO TRATAMIENTO"), QStringLiteral("CAMBIO TRATAMIENTO"),
                                  QStringLiteral("INGRESO HOSPITAL"),
                                  QStringLiteral("ABANDONO SERVICIO AYUDA DOMICILIARIA"), QStringLiteral("OTROS")};
    return list;
}

const QStringList& ReturnPrmList()
{
    // The same problems a patient's record names at the start of the service.
    static const QStringList list = PrmItems();
    return list;
}

const QStringList& ReturnInterventions()
{
    static const QStringList list{QStringLiteral("MEDICO"), QStringLiteral("PACIENTE"), QStringLiteral("AMBOS")};
    return list;
}

QString CodeReturnReason(const QString& shown, const QStringList& list)
{
    return GrupoOtros(shown, list);
}

QString ShownReturnReason(const QString& stored)
{
    return ParteTrasAlmohadilla(stored);
}

QString ReturnQuantityText(double quantity)
{
    // Gives up to 12 significant digits without trailing zeros: 0.5 becomes "0,5" and 2 becomes
    // "2". QString::number does not follow the locale, so the point is the only separator to
    // replace.
    return QString::number(quantity, 'g', 12).replace(u'.', u',');
}

std::optional<double> ReadReturnQuantity(const QString& text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // "0,5" and "0.5" both read as 0.5. A text with both separators, such as "1.234,5", turns into
    // "1.234.5", fails to convert and gives nothing.
    t.replace(u',', u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

QString WithoutFractionPrefix(const QString& name)
{
    QString out = name;
    // The space after the bracket is part of the match, so "(1/2)X" stays as it is while "(1/2) X"
    // becomes "X".
    for (const char* p : {"(1/2) ", "(1/4) ", "(1/8) ", "(1/3) ", "(2/3) "})
        out.remove(QLatin1String(p), Qt::CaseInsensitive);
    return out;
}

QString ReturnedMedicationLine(const ReturnedMedication& m)
{
    // Name and quantity go in through one two-argument arg() call, so a name that happens to
    // contain "%3" is not taken for a placeholder. Chained single calls would replace it.
    return QStringLiteral("|%1|%2|%3")
        .arg(m.idMedicamento)
        .arg(WithoutFractionPrefix(m.medicamento), ReturnQuantityText(m.cantidad));
}

std::optional<ReturnedMedication> ParseReturnedMedicationLine(const QString& line)
{
    if (!line.startsWith(u'|'))
        return std::nullopt;
    // "|12|NAME|0,5" splits into an empty first part, the id at 1, the name at 2 and the quantity
    // at 3. value() returns an empty string for a part that is not there, so a short line parses
    // to id 0, an empty name or quantity 0 instead of failing.
    const QStringList parts = line.split(u'|');
    ReturnedMedication m;
    m.idMedicamento = parts.value(1).trimmed().toInt();
    m.medicamento = parts.value(2);
    // The name never holds a bar; whatever follows the third one is the quantity.
    m.cantidad = ReadReturnQuantity(parts.mid(3).join(u'|')).value_or(0);
    return m;
}

QString SlotDayText(int slot, int toma, const QDate& fechaInicio, bool extraTakeText)
{
    static const char* const takeKeys[] = {"STR_CDESAYUNO", "STR_CCOMIDA", "STR_CMERIENDA", "STR_CCENA"};
    static const char* const takeNames[] = {"DESAYUNO", "COMIDA", "CENA", "NOCHE"};
    // The extra take has to be handled before the arithmetic below: slot 29 would give day (29 -
    // 1) / 4 = 7, past the end of the seven day names.
    if (slot == kSlots)
        return extraTakeText ? Lng(QStringLiteral("STR_TOMAEXTRA"), QStringLiteral("TOMA EXTRA")) : QString();
    if (slot < 1 || slot > kSlots)
        return {};
    // With a single take each slot stands for one day, so slot 10 falls nine days after
    // fechaInicio and the take name comes from `toma`, not from the slot.
    if (toma >= 1 && toma <= 4) {
        const QDate d = fechaInicio.addDays(slot - 1);
        return d.toString(QStringLiteral("dd/MM/yyyy")) + u' '
            + Lng(QLatin1String(takeKeys[toma - 1]), QLatin1String(takeNames[toma - 1]));
    }
    static const char* const dayKeys[] = {"STR_CLUNES",   "STR_CMARTES", "STR_CMIERCOLES", "STR_CJUEVES",
                                          "STR_CVIERNES", "STR_CSABADO", "STR_CDOMINGO"};
    static const char* const dayNames[] = {"LUNES", "MARTES", "MIERCOLES", "JUEVES", "VIERNES", "SABADO", "DOMINGO"};
    // Slot 7 gives day (7 - 1) / 4 = 1, MARTES, and take (7 - 1) % 4 = 2, the third take of that
    // day.
    const int day = (slot - 1) / 4;
    const int take = (slot - 1) % 4;
    return Lng(QLatin1String(dayKeys[day]), QLatin1String(dayNames[day])) + u' '
        + Lng(QLatin1String(takeKeys[take]), QLatin1String(takeNames[take]));
}

QVariantMap LoadLifeStore::load(int idRecarga)
{
    const auto found = m_dm.rows(QStringLiteral("SELECT ") + tableColumns(m_dm.mainDb(), QStringLiteral("Recarga"))
                                     + QStringLiteral(" FROM Recarga WHERE idRecarga = :id"),
                                 {{QStringLiteral("id"), idRecarga}});
    return found.empty() ? QVariantMap() : found.front();
}

std::vector<QVariantMap> LoadLifeStore::returnedSlots(int idRecarga)
{
    return m_dm.rows(QStringLiteral("SELECT ") + tableColumns(m_dm.mainDb(), QStringLiteral("RecargaTomasRetornadas"))
                         + QStringLiteral(" FROM RecargaTomasRetornadas WHERE idRecarga = :id ORDER BY idToma"),
                     {{QStringLiteral("id"), idRecarga}});
}

ReturnInput LoadLifeStore::storedReturn(int idRecarga)
{
    ReturnInput out;
    for (const QVariantMap& r : returnedSlots(idRecarga)) {
        const int s = rowValue(r, QStringLiteral("idToma")).toInt();
        // The slot number indexes the array directly, so a row outside 1..29 is passed over. Index
        // 0 stays unused.
        if (s < 1 || s > kSlots)
            continue;
        ReturnSlot& slot = out.tomas[size_t(s)];
        slot.activa = true;
        slot.comprimidos = rowValue(r, QStringLiteral("CANTIDADCOMPRIMIDOS")).toDouble();
        QStringList lines =
            rowValue(r, QStringLiteral("Comentario")).toString().split(QRegularExpression(QStringLiteral("\r\n|\n")));
        // "A\r\nB\r\n" splits into "A", "B" and an empty piece, which goes here together with
        // blank lines at the end of the comment. Blank lines between others are kept.
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        slot.lineas = lines;
    }
    const QVariantMap row = load(idRecarga);
    const QDate fecha = dbToDate(rowValue(row, QStringLiteral("FechaRetornado")));
    // A null or unreadable date leaves fecha without a value rather than holding an invalid date.
    if (fecha.isValid())
        out.fecha = fecha;
    out.motivo = ShownReturnReason(rowValue(row, QStringLiteral("MotivoDEV")).toString());
    out.prm = ShownReturnReason(rowValue(row, QStringLiteral("PRMDEV")).toString());
    out.intervencion = rowValue(row, QStringLiteral("InterDEV")).toString();
    return out;
}

bool SameReturn(const ReturnInput& a, const ReturnInput& b)
{
    // Compares what the slot rows would keep, not the raw numbers: 1.6 and 2 pills are equal
    // because writeReturn stores 2 for both. The contents of two inactive slots are ignored, since
    // an inactive slot gets no row.
    for (int s = 1; s <= kSlots; ++s) {
        const ReturnSlot& x = a.tomas[size_t(s)];
        const ReturnSlot& y = b.tomas[size_t(s)];
        if (x.activa != y.activa)
            return false;
        // Stored as whole pills and as lines ending in a line break.
        if (x.activa
            && (qRound(x.comprimidos) != qRound(y.comprimidos) || joinedLines(x.lineas) != joinedLines(y.lineas)))
            return false;
    }
    // A date that is not set and one that is set but invalid both become a null QDate, so they
    // count as equal.
    const auto day = [](const std::optional<QDate>& d) { return d && d->isValid() ? *d : QDate(); };
    return day(a.fecha) == day(b.fecha) && a.motivo == b.motivo && a.prm == b.prm && a.intervencion == b.intervencion;
}

bool LoadLifeStore::saveReturn(int idRecarga, const ReturnInput& input, int perfil)
{
    // Without an earlier reading and with an empty LoadAsShown neither comparison in writeReturn
    // holds the save back, so this overwrites whatever return is stored. A missing load and a
    // removed patient still refuse it, and both come out as false.
    return writeReturn(idRecarga, input, nullptr, perfil, {}) == ReturnSaved::Saved;
}

ReturnSaved LoadLifeStore::saveReturnOver(int idRecarga, const ReturnInput& input, const ReturnInput& read, int perfil,
                                          const LoadAsShown& shown)
{
    return writeReturn(idRecarga, input, &read, perfil, shown);
}

// The common body of saveReturn and saveReturnOver. The checks run in order: missing load, removed
// patient, changed return, changed load. The first that fails decides the result, and all of them
// come before the first write.
ReturnSaved LoadLifeStore::writeReturn(int idRecarga, const ReturnInput& input, const ReturnInput* read, int perfil,
                                       const LoadAsShown& shown)
{
    QSqlDatabase db = m_dm.mainDb();
    // Opened before the checks, so that what they read and what is written afterwards belong to
    // the same transaction.
    Transaction t(db);
    if (readValue(db, QStringLiteral("SELECT idRecarga FROM Recarga WHERE idRecarga = :id"),
                  {{QStringLiteral("id"), idRecarga}})
            .isNull())
        return ReturnSaved::NotFound;
    if (patientOfLoadRemoved(db, idRecarga))
        return ReturnSaved::PatientRemoved;
    // Another workstation's return, recorded since the desk read this one,
    // is never written over.
    if (read && !SameReturn(storedReturn(idRecarga), *read))
        return ReturnSaved::ChangedElsewhere;
    // Nor is a return recorded over cells the load no longer holds.
    if (!LoadStillAsShown(db, shown))
        return ReturnSaved::LoadChangedElsewhere;
    // The slot rows are replaced as a whole. A slot that is no longer active gets no insert below,
    // so this delete is what removes its old row.
    runQuery(db, QStringLiteral("DELETE FROM RecargaTomasRetornadas WHERE idRecarga = :id"),
             {{QStringLiteral("id"), idRecarga}});
    int tomas = 0;
    int comprimidos = 0;
    for (int s = 1; s <= kSlots; ++s) {
        const ReturnSlot& slot = input.tomas[size_t(s)];
        if (!slot.activa)
            continue;
        // Each slot is rounded before it is added, so the total matches the stored rows: two slots
        // of 1.5 pills are stored as 2 and 2 and total 4, not 3.
        const int pills = int(qRound(slot.comprimidos));
        insertRow(db, DatabaseKind::Main, QStringLiteral("RecargaTomasRetornadas"),
                  {{QStringLiteral("idRecarga"), idRecarga},
                   {QStringLiteral("idToma"), s},
                   {QStringLiteral("CANTIDADCOMPRIMIDOS"), pills},
                   {QStringLiteral("Comentario"), joinedLines(slot.lineas)}});
        ++tomas;
        comprimidos += pills;
    }
    // The counts are written for any profile, with or without a date. Columns left out of this map
    // keep their stored values, which is how a save without a date leaves an earlier date and its
    // reasons in place.
    QVariantMap values{{QStringLiteral("TomasRetornadas"), tomas},
                       {QStringLiteral("ComprimidosRetornados"), comprimidos}};
    // A helper who only loads blisters records what came back; the
    // pharmacist sets the date and the reasons.
    if (input.fecha && input.fecha->isValid() && Puede(PerfilDeContexto(perfil), Derecho::Retornar)) {
        values.insert(QStringLiteral("FechaRetornado"), QDateTime(*input.fecha, QTime(0, 0)));
        values.insert(QStringLiteral("MotivoDEV"), CodeReturnReason(input.motivo, ReturnReasons()));
        // Has to stay below the inserts: the return list comes from the slot rows, and computed
        // earlier it would describe the previous return.
        values.insert(QStringLiteral("Adherencia"), Get_AdHerenciaBlister(m_dm, idRecarga));
        values.insert(QStringLiteral("UsoAlveolo"), Get_TomasBlister(db, idRecarga));
        values.insert(QStringLiteral("PRMDEV"), CodeReturnReason(input.prm, ReturnPrmList()));
        values.insert(QStringLiteral("InterDEV"), input.intervencion);
    }
    updateRows(db, DatabaseKind::Main, QStringLiteral("Recarga"), values, QStringLiteral("idRecarga = :key"),
               {{QStringLiteral("key"), idRecarga}});
    t.commit();
    return ReturnSaved::Saved;
}

bool LoadLifeStore::undoReturn(int idRecarga, int perfil)
{
    if (!Puede(PerfilDeContexto(perfil), Derecho::Retornar))
        return false;
    QSqlDatabase db = m_dm.mainDb();
    Transaction t(db);
    if (patientOfLoadRemoved(db, idRecarga))
        return false;
    runQuery(db, QStringLiteral("DELETE FROM RecargaTomasRetornadas WHERE idRecarga = :id"),
             {{QStringLiteral("id"), idRecarga}});
    // Adherencia goes back to empty, which returnByCategory reads as no list set. UsoAlveolo is
    // not named here and so keeps its value.
    const int n = updateRows(db, DatabaseKind::Main, QStringLiteral("Recarga"),
                             {{QStringLiteral("FechaRetornado"), QVariant()},
                              {QStringLiteral("TomasRetornadas"), 0},
                              {QStringLiteral("ComprimidosRetornados"), 0},
                              {QStringLiteral("MotivoDEV"), QString()},
                              {QStringLiteral("Adherencia"), QString()},
                              {QStringLiteral("PRMDEV"), QString()},
                              {QStringLiteral("InterDEV"), QString()}},
                             QStringLiteral("idRecarga = :key"), {{QStringLiteral("key"), idRecarga}});
    // No row updated means no such load; leaving before the commit also keeps the delete above
    // from taking effect.
    if (n == 0)
        return false;
    t.commit();
    return true;
}

bool LoadLifeStore::deliver(int idRecarga, const QDate& dia, const QString& firmaEntrega)
{
    QSqlDatabase db = m_dm.mainDb();
    Transaction t(db);
    if (patientOfLoadRemoved(db, idRecarga))
        return false;
    // Replaces a delivery date that is already stored. deliverAsShown and deliverByCategory look
    // for one before they call this.
    const int n = updateRows(db, DatabaseKind::Main, QStringLiteral("Recarga"),
                             {{QStringLiteral("FechaEntrega"), QDateTime(dia, QTime(0, 0))}},
                             QStringLiteral("idRecarga = :key"), {{QStringLiteral("key"), idRecarga}});
    if (n == 0)
        return false;
    const bool hasRow = !readValue(db, QStringLiteral("SELECT IDRecarga FROM RecargaFirmas WHERE IDRecarga = :id"),
                                   {{QStringLiteral("id"), idRecarga}})
                             .isNull();
    // The load's other two signatures live in the same RecargaFirmas row, so an existing row is
    // only updated in its FirmaEntrega column. A load without a row gets one even when there is no
    // signature to store.
    if (!hasRow) {
        QVariantMap row{{QStringLiteral("IDRecarga"), idRecarga}};
        if (!firmaEntrega.isEmpty())
            row.insert(QStringLiteral("FirmaEntrega"), firmaEntrega);
        insertRow(db, DatabaseKind::Main, QStringLiteral("RecargaFirmas"), row);
    } else if (!firmaEntrega.isEmpty()) {
        updateRows(db, DatabaseKind::Main, QStringLiteral("RecargaFirmas"),
                   {{QStringLiteral("FirmaEntrega"), firmaEntrega}}, QStringLiteral("IDRecarga = :key"),
                   {{QStringLiteral("key"), idRecarga}});
    }
    t.commit();
    return true;
}

// The stored delivery date is tested as well as `shown`, so a load already delivered is refused
// even when `shown` was never read and holds nothing back.
DeliverySaved LoadLifeStore::deliverAsShown(int idRecarga, const QDate& dia, const QString& firmaEntrega,
                                            const LoadAsShown& shown)
{
    QSqlDatabase db = m_dm.mainDb();
    Transaction t(db);
    const QVariantMap row = load(idRecarga);
    if (row.isEmpty())
        return DeliverySaved::NotFound;
    if (patientOfLoadRemoved(db, idRecarga))
        return DeliverySaved::PatientRemoved;
    // Delivered, modified or moved elsewhere since the screen showed it.
    if (!LoadStillAsShown(db, shown) || dbToDate(rowValue(row, QStringLiteral("FechaEntrega"))).isValid())
        return DeliverySaved::ChangedElsewhere;
    // deliver opens a Transaction of its own inside this one and repeats the patient check. A
    // false from it is reported as NotFound.
    if (!deliver(idRecarga, dia, firmaEntrega))
        return DeliverySaved::NotFound;
    t.commit();
    return DeliverySaved::Delivered;
}

CategoryDelivery LoadLifeStore::deliverByCategory(int idRecarga, const QDate& dia, const QString& firmaEntrega)
{
    QSqlDatabase db = m_dm.mainDb();
    Transaction t(db);
    const QVariantMap row = load(idRecarga);
    if (row.isEmpty())
        return CategoryDelivery::NotFound;
    if (patientOfLoadRemoved(db, idRecarga))
        return CategoryDelivery::PatientRemoved;
    // A batch has no screen reading to compare with, so the stored date alone decides. Without
    // this test deliver would replace the date and, given a signature, the signature too.
    if (dbToDate(rowValue(row, QStringLiteral("FechaEntrega"))).isValid())
        return CategoryDelivery::AlreadyDelivered;
    if (!deliver(idRecarga, dia, firmaEntrega))
        return CategoryDelivery::NotFound;
    t.commit();
    return CategoryDelivery::Delivered;
}

QString LoadLifeStore::storedDeliverySignature(int idRecarga)
{
    return m_dm
        .fgleerdato(QStringLiteral("SELECT FirmaEntrega FROM RecargaFirmas WHERE IDRecarga = :id"),
                    {{QStringLiteral("id"), idRecarga}})
        .toString();
}

CategoryReturn LoadLifeStore::returnByCategory(int idRecarga, const QDate& fecha)
{
    QSqlDatabase db = m_dm.mainDb();
    Transaction t(db);
    const QVariantMap row = load(idRecarga);
    if (row.isEmpty())
        return CategoryReturn::NotFound;
    if (patientOfLoadRemoved(db, idRecarga))
        return CategoryReturn::PatientRemoved;
    if (dbToDate(rowValue(row, QStringLiteral("FechaRetornado"))).isValid())
        return CategoryReturn::AlreadyReturned;
    const QDate dia = fecha.isValid() ? fecha : QDate::currentDate();
    const auto counts = m_dm.rows(QStringLiteral("SELECT COUNT(*) AS n, SUM(CANTIDADCOMPRIMIDOS) AS pills "
                                                 "FROM RecargaTomasRetornadas WHERE idRecarga = :id"),
                                  {{QStringLiteral("id"), idRecarga}});
    // SUM over no rows is null in SQL and becomes 0 through toInt, so a load without slot rows
    // gets 0 for both counts.
    const int slotRows = counts.empty() ? 0 : rowValue(counts.front(), QStringLiteral("n")).toInt();
    const int pills = counts.empty() ? 0 : rowValue(counts.front(), QStringLiteral("pills")).toInt();
    QVariantMap values{{QStringLiteral("FechaRetornado"), QDateTime(dia, QTime(0, 0))},
                       {QStringLiteral("TomasRetornadas"), slotRows},
                       {QStringLiteral("ComprimidosRetornados"), pills}};
    const bool hadList = !rowValue(row, QStringLiteral("Adherencia")).toString().isEmpty();
    // Slot rows, or a list set earlier, cause both lists to be computed anew. With neither, a use
    // list that is already stored is refreshed on its own and Adherencia stays empty, because
    // nothing is known about what was taken.
    if (slotRows > 0 || hadList) {
        values.insert(QStringLiteral("Adherencia"), Get_AdHerenciaBlister(m_dm, idRecarga));
        values.insert(QStringLiteral("UsoAlveolo"), Get_TomasBlister(db, idRecarga));
    } else if (!rowValue(row, QStringLiteral("UsoAlveolo")).toString().isEmpty()) {
        values.insert(QStringLiteral("UsoAlveolo"), Get_TomasBlister(db, idRecarga));
    }
    updateRows(db, DatabaseKind::Main, QStringLiteral("Recarga"), values, QStringLiteral("idRecarga = :key"),
               {{QStringLiteral("key"), idRecarga}});
    t.commit();
    return CategoryReturn::Returned;
}

bool LoadLifeStore::appReturn(int idPaciente, int refRecarga, const QString& deviceList, const QDate& hoy)
{
    if (deviceList.isEmpty())
        return false;
    // The callback ignores the row it is given and returns deviceList as it came. It captures by
    // reference, so it must not be kept beyond this call. An outcome other than Guardada comes
    // back as false.
    return GuardarAdherenciaCarga(
               m_dm, idPaciente, refRecarga, [&deviceList](const QVariantMap&) { return deviceList; }, hoy)
        == AdherenciaGuardada::Guardada;
}

} // namespace qorv
