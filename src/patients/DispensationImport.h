#pragma once
// The import of a patient's dispensations: what the wholesaler's service
// and the point-of-sale program dispensed since the last import is fetched,
// sorted against the patient's treatment and catalogue, the packs of the
// treatment's own medication booked into his stock, and the whole kept as
// one import (Interface, InterfaceDet) that the reconciliation settles.
// The fetch runs before anything is written; everything written after it
// (the sales taken from the point-of-sale table, the watermark, the stock
// rows, the import's rows) is one transaction: all of it or nothing.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace qorv {

class MemTable;
class TDM;

// The two line sources, as the external interfaces provide them.
// The point-of-sale sale lines an import could not store: each named (file,
// line, field), the earliest sale time among them, and whether one of them
// has no sale time that reads. The import's mark never moves past them.
// `latestHeld`: the latest of the patient's sales that the program sent
// again and that were not stored again (taken in by an earlier import); the
// mark may pass them.
struct SalesNotStored {
    QStringList lines;
    QDateTime earliest;
    bool withoutTime = false;
    QDateTime latestHeld;
};

class DispensationSources {
public:
    virtual ~DispensationSources() = default;
    // The dispensation-line fields, the table opened empty.
    virtual void defineLines(MemTable& lineas) = 0;
    virtual bool wholesalerOn() const = 0; // cofa_activo
    virtual bool pointOfSaleOn() const = 0; // intinv_activo
    // Nixfarma or Farmatic: periods written "ddmmyyyyhhnnss".
    virtual bool dayFirstPeriods() const = 0;
    // EjecutarProgramaInterfase: the point-of-sale program run and awaited.
    virtual void runInterfaceProgram() = 0;
    // Empties `lineas` and fills them with the wholesaler's lines; throws
    // when the fetch failed (the user was told).
    virtual void wholesalerLines(int idPaciente, const QString& desde, const QString& hasta, MemTable& lineas,
                                 const QString& dni) = 0;
    // Name, identity and reference of every line's patient.
    virtual void completePatientData(MemTable& lineas) = 0;
    // The point-of-sale program run for the customer and period and its
    // files stored (their own transactions: a file is never lost); what
    // could not be stored is returned.
    virtual SalesNotStored importSales(int idPaciente, const QString& desde, const QString& hasta,
                                       const QString& dni) = 0;
    // The period's sales taken from the stored ones into `lineas`.
    virtual void takeSales(int idPaciente, const QString& dni, MemTable& lineas, const QDateTime& desde,
                           const QDateTime& hasta) = 0;
    // What the pharmacist is told of the point-of-sale program itself (it
    // could not be started, it outlived the wait); empty when nothing.
    virtual QStringList programNotices() const { return {}; }
};

// The program's sources, set by the start-up (the external interfaces);
// null when none: nothing can be imported.
using DispensationSourcesFactory = std::function<std::unique_ptr<DispensationSources>()>;
void setDispensationSourcesFactory(DispensationSourcesFactory factory);
std::unique_ptr<DispensationSources> makeDispensationSources();

// The period asked: from the watermark (yesterday 00:00 without one) to now.
struct ImportPeriod {
    QDateTime desde;
    QDateTime hasta;
    QString desdeTexto;
    QString hastaTexto;
};
ImportPeriod PeriodoImportacion(const QDateTime& watermark, bool dayFirst, const QDateTime& now);
// The watermark after these lines: the latest sale after 01/01/2000 plus a
// second; invalid when no line moves it.
QDateTime MarcaTrasLineas(const MemTable& lineas);

// Long steps report here (a text for the progress); may be empty.
using ImportProgress = std::function<void(const QString& step)>;

// CargarInterfazFichero: fills and classifies `lineas` (made by the caller
// with the dispensation-line fields) and books the packs of the treatment's
// own medication. `inTransaction` runs after the booking inside the same
// transaction (the import's own rows). Nothing is done when neither source
// is on or the patient does not exist. Database errors and failed fetches
// throw; nothing is then written.
// Sales the point of sale handed over that could not be stored go to
// `notStored` (when given); the patient's mark then stays before the
// earliest of them, or where it was when one has no readable time. The mark
// never goes back before the period's start.
void CargarInterfazFichero(TDM& dm, int idPaciente, MemTable& lineas, DispensationSources& sources,
                           const QDateTime& now = QDateTime::currentDateTime(), const ImportProgress& progress = {},
                           const std::function<void(MemTable&)>& inTransaction = {},
                           SalesNotStored* notStored = nullptr);

// What an import left for the pharmacist.
enum class ImportOutcome {
    NoLines, // nothing dispensed: "No se han encontrado medicamentos..."
    Done, // every line settled: "Interface realizado corectamente"
    WithoutTreatment, // settled, some without treatment medication: asked
    Pending, // lines to reconcile: the dialog opens
};

struct ImportResult {
    ImportOutcome outcome = ImportOutcome::NoLines;
    int idInterface = 0;
    int lines = 0;
    QString fecha; // the import's date and time as the caption shows it
    QStringList salesNotStored; // point-of-sale lines the pharmacist is told of
    QStringList programNotices; // the point-of-sale program not started or not ended
};

// GuardarInterface's rows: one Interface row and one InterfaceDet row per
// line, in the caller's transaction.
ImportResult GuardarInterface(TDM& dm, MemTable& lineas, const QDateTime& now = QDateTime::currentDateTime());

// ImportarDispensaciones without its dialogs: the fetch, the booking and
// the import's rows in one transaction.
ImportResult ImportarDispensaciones(TDM& dm, int idPaciente, DispensationSources& sources,
                                    const QDateTime& now = QDateTime::currentDateTime(),
                                    const ImportProgress& progress = {});

} // namespace qorv
