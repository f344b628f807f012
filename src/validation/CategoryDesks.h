#pragma once
// The logic of a category's delivery, validation and return screens: the
// loads of the category's patients waiting for each, found by a typed or
// scanned code, and the whole list validated, delivered or returned at once.
// A batch asks for one signature and seals that capture to each load's own
// record; every load is written in its own transaction, so a load that
// fails stays exactly as it was, is named, and the others go on.
#include "data/MemTable.h"
#include "labels/Page.h"
#include "validation/ReturnDesk.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

namespace qorv {

class SignatureRequest;
class TDM;

// What a batch did.
struct BatchOutcome {
    bool refused = false; // profile, confirmation or a wrong date: nothing done
    int done = 0;
    int skipped = 0; // changed meanwhile by someone else (already returned, validated or delivered)
    QStringList skippedNames; // those of them the batch names (delivered meanwhile)
    QStringList failed; // one line per load that failed, naming it
};

// "PACIENTE - load number" for the messages naming a load.
QString NombreCargaLista(const MemTable& list, int row);

// --- Return of a category's blisters

class CategoryReturnDesk {
public:
    CategoryReturnDesk(TDM& dm, int codCategoria, DeskPrompts prompts);

    // Delivery dates of the category's delivered loads not returned, newest
    // first ("dd/MM/yyyy").
    QStringList deliveryDates();
    // The list (CDSCargas) of the loads delivered on `dia` and not returned.
    void load(const QDate& dia);
    const MemTable& list() const { return m_list; }
    QDate day() const { return m_day; }

    // The code box: a label (with its check digit), a blister code text or a
    // load number; the listed row found, or -1 after the not-found warning.
    int findCode(const QString& text);
    // A code from the dispenser's scanner.
    int scanned(const QString& code);
    // Profile 2 returns nothing.
    bool allowed();
    // RETORNAR TODOS on `fecha` (after the question). A date after today is
    // refused; a load returned meanwhile is skipped; failures are named.
    BatchOutcome retornarTodos(const QDate& fecha);

    // Tests: runs before each load's return and may throw to make it fail.
    std::function<void(int idRecarga)> beforeLoad;

private:
    int findPair(int idPaciente, int refRecarga);

    TDM& m_dm;
    int m_cat = 0;
    DeskPrompts m_prompts;
    QDate m_day;
    MemTable m_list;
};

// --- Delivery and validation of a category's blisters

struct CategoryDeliveryHooks {
    // A question with two answers; 1 for the first.
    std::function<int(const QString& text, const QString& first, const QString& second)> ask;
    std::function<bool(const QString& text)> confirm;
    std::function<void(const QString&)> warning;
    std::function<void(const QString&)> error;
    // The load's contents printout (the label subsystem's).
    std::function<void(int idRecarga)> printSummary;
    // The treatment changes against the previous load, straight to paper.
    std::function<void(const labels::Document&)> printChanges;
    // The association exchange of a delivered load (province 28).
    std::function<void(int idRecarga)> associationExchange;
    // Tests: runs before each load's write and may throw to make it fail.
    std::function<void(int idRecarga)> beforeLoad;
};

// The choices of ENTREGAR TODOS.
struct DeliveryChoices {
    bool contenido = false; // each blister's contents
    bool entregados = false; // the delivered-blisters sheet
    bool cambios = false; // the treatment changes
    bool pdf = false;
};

class CategoryDeliveryDesk {
public:
    CategoryDeliveryDesk(TDM& dm, int codCategoria, QString descCategoria, bool validacion, SignatureRequest* firma,
                         CategoryDeliveryHooks hooks);

    bool validacion() const { return m_validacion; }
    // Start dates of the loads waiting ("dd/MM/yyyy", newest first).
    QStringList startDates();
    // Pickup dates of the loads waiting that go out by `lEntrega` (0
    // collected at the pharmacy, 1 sent to the care home), newest first.
    QStringList pickupDates(int lEntrega);
    // The list (CDSRecargas) of the category's loads waiting: not delivered
    // (and, validating, not validated); only those starting on `inicio`
    // when it is valid; only those to be picked up on `recogida` by
    // `lEntrega` when that date is valid.
    void load(const QDate& inicio = QDate(), const QDate& recogida = QDate(), int lEntrega = -1);
    const MemTable& list() const { return m_list; }
    // The delivery sheet (CDSEntregas) of the deliveries so far.
    const MemTable& sheet() const { return m_sheet; }
    // The signature of the last delivery or batch, as an image for the sheet.
    QImage sheetSignature() const { return m_sheetSignature; }

    // AlreadyDelivered: the load was delivered elsewhere after the list was read.
    enum class Outcome { Nothing, Delivered, Refused, NotFound, Failed, AlreadyDelivered };
    // ENTREGAR of the code box: 7 digits (patient and load number) or an
    // 8-digit label with its check digit.
    Outcome deliverCode(const QString& code);
    // A code from the dispenser's scanner: a label or a blister code text.
    Outcome deliverScanned(const QString& code);
    // ENTREGAR of a listed load (its own signature and print question).
    Outcome deliverLoad(int idRecarga);

    // ENTREGAR TODOS: one signature, the choices, every listed load.
    // `choose` asks for the printouts (cancel: all false, the loads are
    // still delivered); the sheet is printed through `printSheet` (or
    // written as PDF into a dated folder of EXPORT_PRINT_PDF).
    BatchOutcome deliverAll(const std::function<DeliveryChoices()>& choose,
                            const std::function<void(const labels::Document&)>& printSheet,
                            QString* pdfFolder = nullptr);
    // VALIDAR TODOS is offered with the category preference on and not
    // while every cell must be checked by hand.
    static bool validateAllOffered();
    BatchOutcome validateAll();

    bool allowed(bool validar);

private:
    // `why`: what a Failed delivery was refused for, in the user's words.
    Outcome deliverRow(int row, const QString& firma, const QString& batchRecord, QString* why = nullptr);
    int findPair(int idPaciente, int refRecarga) const;

    TDM& m_dm;
    int m_cat = 0;
    QString m_desc;
    bool m_validacion = false;
    SignatureRequest* m_firma = nullptr;
    CategoryDeliveryHooks m_hooks;
    QDate m_inicio;
    MemTable m_list;
    MemTable m_sheet;
    QImage m_sheetSignature;
};

} // namespace qorv
