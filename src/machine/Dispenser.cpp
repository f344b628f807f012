/*
 * Drives a dispenser with text messages: orders are built and handed to OnSendMessage, and what
 * arrives at GetMessage becomes stored state, callbacks and signals. A charge fills the working
 * dose Dosis and ends in sendCharge, which sends its 28 counts; NextPill and NextPosition then
 * walk the cells still to be filled. Questions go through request, which registers a pending
 * answer, sends the order and waits in a nested event loop until handleMessage completes it.
 * Answers are matched by message name alone, so the order of the pending list decides who gets
 * one. While EnableDiscount is set, between SendINIT and Close, Cancel or Reboot, status messages
 * also update the working dose.
 */
#include "machine/Dispenser.h"

#include "base/Language.h"
#include "base/Log.h"
#include "machine/DispenserOrders.h"

#include <QDate>
#include <QDateTime>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <numeric>

namespace qorv {
namespace {

constexpr int kCells = kCeldasBlister;
// A request that gave up still claims its late answer for this long.
constexpr qint64 kStaleGraceMinMs = 2000;

const QString kLineBreak = QStringLiteral("\r\n");

// Leaves out untouched when the text is not a whole number, so a default set by the caller
// survives a failure.
bool toInt(const QString& s, int& out)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    if (ok)
        out = v;
    return ok;
}

// The pack's expiry "dd/mm/yyyy" as the machine shows it, "mm/yyyy".
QString expiryMonthYear(const QString& caducidad)
{
    const QDate d = QDate::fromString(caducidad.trimmed(), QStringLiteral("dd/MM/yyyy"));
    if (d.isValid())
        return d.toString(QStringLiteral("MM/yyyy"));
    // Text that is not such a date goes out as it came, only trimmed; "31/12/2030" would have
    // become "12/2030" above.
    return caducidad.trimmed();
}

// The portion as the machine's warning shows it: "1/3   " and the like.
QString portionLabel(const Fraction& p)
{
    if (p == Fraction::third() || p == Fraction::quarter() || p == Fraction::eighth() || p == Fraction::half())
        return p.ratioText() + QStringLiteral("   ");
    return QString();
}

qint32 sumOf(const TArrayPastillas& a)
{
    return std::accumulate(a.begin(), a.end(), qint32(0));
}

} // namespace

// A portion without a test here, zero and the whole tablet included, gets code 1.
int dispenserPortionCode(const Fraction& porcion)
{
    if (porcion == Fraction::third())
        return 3;
    if (porcion == Fraction::half())
        return 2;
    if (porcion == Fraction::quarter() || porcion == Fraction::eighth())
        return 4; // eighths go with the quarter's code
    return 1;
}

// Text that is not a number and numbers without a case, such as 6, both give dm_init, so an odd
// code never fails the caller.
enum_DispenserMode dispenserModeFromCode(const QString& code)
{
    int v = 0;
    if (!toInt(code, v))
        return dm_init;
    switch (v) {
    case 1:
        return dm_started;
    case 2:
        return dm_Charging;
    case 3:
        return dm_Charged;
    case 4:
        return dm_cancel;
    case 5:
        return dm_error;
    case 9:
        return dm_LoadInit;
    default:
        return dm_init;
    }
}

// The three modes that dispenserModeFromCode cannot return are reported as -1; the others are
// reported by their enum value, so renumbering the enum would change what listeners receive.
int dispenserStatusCode(enum_DispenserMode mode)
{
    switch (mode) {
    case dm_none:
    case dm_pause:
    case dm_error_spd:
        return -1;
    default:
        return static_cast<int>(mode);
    }
}

QString dispenserColourHex(quint32 rgb)
{
    // Only the low 24 bits count, padded to six digits: 0x10 gives "000010", and 0xFF00A0 gives
    // "FF00A0".
    return QStringLiteral("%1").arg(rgb & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

TDispenser::TDispenser(QObject* parent)
    : QObject(parent)
    , ContDosis(kCells, 0)
{
    setMode(dm_init);
}

TDispenser::~TDispenser()
{
    // A request may still be waiting in its nested loop when the object goes. Failing the entries
    // wakes it, and it then returns without touching a member.
    failPendingAnswers();
}

void TDispenser::setMode(enum_DispenserMode m)
{
    // The mode is stored before listeners run, so one that reads FMode sees the new value. Setting
    // the same mode again notifies again.
    FMode = m;
    const int code = dispenserStatusCode(m);
    if (OnChangeStatus)
        OnChangeStatus(this, code);
    Q_EMIT statusChanged(code);
}

void TDispenser::send(const QString& msg)
{
    // Without a callback the order is dropped without a word, and a request that sent it ends by
    // its timeout.
    if (OnSendMessage)
        OnSendMessage(msg);
}

// --- orders -------------------------------------------------------------------

void TDispenser::Start(const QString& aPatientID, const QString& aPatientName, const QString& aBlisterId,
                       const QString& aDoctorName, const QString& aDate, const QString& aReference,
                       const QString& ModoInicio, const QString& MesCargaManual)
{
    // The software version decides the form of the members kept below, so their readers must
    // expect base64 with a Unicode machine. The order itself is built from the raw texts in f and
    // gets the same flag.
    const bool unicode = dispenserUsesUnicode(FSoftVersion);
    DispenserStartFields f{aPatientID, aPatientName, aBlisterId, aDoctorName,
                           aDate,      aReference,   ModoInicio, MesCargaManual};
    if (unicode) {
        PatientID = dispenserBase64(aPatientID);
        PatientName = dispenserBase64(aPatientName);
        DoctorName = dispenserBase64(aDoctorName);
        BlisterTypeCharged = dispenserBase64(aBlisterId);
        Date = dispenserBase64(aDate);
    } else {
        PatientID = dispenserPlainField(aPatientID);
        PatientName = dispenserPlainField(aPatientName);
        DoctorName = dispenserPlainField(aDoctorName);
        BlisterTypeCharged = dispenserPlainField(aBlisterId);
        Date = aDate;
    }
    // A close or barcode message sets this flag, so it is cleared before the order goes out; an
    // answer that came during send would otherwise be wiped.
    ach_completed = false;
    ++m_startsSent;
    send(orderStart(f, unicode));
}

void TDispenser::Start(const QString& strdata)
{
    // Absent fields are filled up and those after the fifth are ignored: "7;Ana" starts with id
    // "7", name "Ana" and "No Data" as blister, doctor and date.
    QStringList items = strdata.split(QLatin1Char(';'));
    while (items.size() < 5)
        items << QStringLiteral("No Data");
    Start(items.at(0), items.at(1), items.at(2), items.at(3), items.at(4), QStringLiteral("024-002"),
          QStringLiteral("0"), QStringLiteral("0"));
}

bool TDispenser::InitChargeFromDosis(const TDosis& aDosis)
{
    Dosis.TotalPills = 0;
    QString name = dispenserPlainField(aDosis.ProductName_R);
    // These are the small and the capital accented a; both become a plain capital A.
    name.replace(QChar(0x00E1), QLatin1Char('A')).replace(QChar(0x00C1), QLatin1Char('A'));
    if (LoadByLot) {
        // With lot "L1", expiry "31/12/2030", serial "S9" and the default caption, the text added
        // to the name is " LOTE (  L1  12/2030 S9  )", before dispenserPlainField goes over the
        // whole.
        name = dispenserPlainField(name + QLatin1Char(' ') + Lng(QStringLiteral("CAPTION_LOTE"), QStringLiteral("LOTE"))
                                   + QStringLiteral(" ( ") + QLatin1Char(' ') + aDosis.Lote + QLatin1Char(' ')
                                   + QLatin1Char(' ') + expiryMonthYear(aDosis.Caducidad) + QLatin1Char(' ')
                                   + aDosis.Nserie + QLatin1Char(' ') + QLatin1Char(')'));
    }
    Dosis.ProductName = name;
    Dosis.idMedicamento = aDosis.IDMedicamento_R;
    Dosis.Descripcion = dispenserPlainField(aDosis.Descripcion_R);
    // The counts as numbers, as their text would read (a charge for every
    // dose of every blister).
    if (!Dosis.LoadDosisFromCells(aDosis.GetDosisArray())) {
        LogWrite(QStringLiteral(": OUT: charge refused, unreadable counts of ") + name);
        return false;
    }
    // Without LoadByLot both are emptied, so the lot of an earlier charge cannot go out with this
    // one.
    Dosis.Lote = LoadByLot ? aDosis.Lote : QString();
    Dosis.Caducidad = LoadByLot ? expiryMonthYear(aDosis.Caducidad) : QString();
    Dosis.iaviso = aDosis.iaviso;
    Dosis.laviso = aDosis.laviso;
    Dosis.iavisoMP = aDosis.iavisoMP;
    Dosis.iavisoBli = aDosis.iavisoBli;
    Dosis.toma5 = aDosis.toma5;
    Dosis.TipoCarga = aDosis.TipoCarga;
    Dosis.FormaBlister = aDosis.FormaBlister;
    Dosis.Porcion = aDosis.Porcion;
    return sendCharge();
}

bool TDispenser::setWorkingDose(int id, const QString& name, const QString& description, const QString& counts)
{
    // The counts are read into a fresh dose, so a refused text leaves the current Dosis as it was.
    // On success the whole dose is replaced, and portion, warnings and lot of an earlier charge go
    // with it.
    TDosis d;
    if (!d.LoadDosisFromString(counts, false)) {
        LogWrite(QStringLiteral(": OUT: charge refused, unreadable counts: ") + counts);
        return false;
    }
    Dosis = d;
    Dosis.idMedicamento = id;
    Dosis.ProductName = dispenserPlainField(name);
    Dosis.Descripcion = dispenserPlainField(description);
    return true;
}

bool TDispenser::InitCargaString(const QString& strDosis)
{
    // The layout is id, name, description, counts. Pieces after the third bar are joined without
    // their bars, so a bar at the end of the text does not reach the counts.
    const QStringList parts = strDosis.split(QLatin1Char('|'));
    int id = 0;
    if (parts.size() < 4 || !toInt(parts.at(0), id)) {
        LogWrite(QStringLiteral(": OUT: charge refused, malformed text: ") + strDosis);
        return false;
    }
    if (!setWorkingDose(id, parts.at(1), parts.at(2), parts.mid(3).join(QString())))
        return false;
    return sendCharge();
}

bool TDispenser::InitCargaStringV2(const QString& strDosis)
{
    const QStringList parts = strDosis.split(QLatin1Char('|'));
    int id = 0;
    int aviso = 0;
    // The layout is id, name, description, warning flag, portion, counts. value() gives an empty
    // text for a short list, so the portion can be read before the number of parts is checked.
    const Fraction porcion = Fraction::fromPortionText(parts.value(4).trimmed());
    if (parts.size() < 6 || !toInt(parts.at(0), id) || !toInt(parts.at(3), aviso) || porcion.isZero()) {
        LogWrite(QStringLiteral(": OUT: charge refused, malformed text: ") + strDosis);
        return false;
    }
    if (!setWorkingDose(id, parts.at(1), parts.at(2), parts.mid(5).join(QString())))
        return false;
    // These must follow setWorkingDose, which replaces the whole of Dosis and would undo them.
    Dosis.iaviso = aviso;
    Dosis.Porcion = porcion;
    return sendCharge();
}

bool TDispenser::InitChargeFromStr(const QString& strDosis)
{
    // Only the first semicolon divides name from counts, so the counts may contain more of them.
    // Such a charge has medication id 0 and no description.
    const qsizetype semi = strDosis.indexOf(QLatin1Char(';'));
    if (semi < 0 || !setWorkingDose(0, strDosis.left(semi), QString(), strDosis.mid(semi + 1)))
        return false;
    return sendCharge();
}

// Last step of each way to charge: works out the warning, the pill's look and the order of the
// cells from Dosis and sends one order. With an empty name or no pills to load it returns false
// and sends nothing, but ExtraPills has been reset by then.
bool TDispenser::sendCharge()
{
    ExtraPills = 0;
    const int portionCode = dispenserPortionCode(Dosis.Porcion);

    // The code is set by the first group that applies: 1 for the two notices, 3 for the dose's own
    // warning text, 2 for a portion. The last two only add a line when a code is already set: a
    // precaution notice with a half tablet keeps code 1 and gains a portion line.
    int warningCode = 0;
    QString warning;
    if (Dosis.iavisoMP) {
        warningCode = 1;
        warning = Lng(QStringLiteral("CAPTION_MANIPULAR_PRECAUCION"),
                      QStringLiteral("¡¡¡ MANIPULAR CON PRECAUCION !!!"));
    }
    if (Dosis.iavisoBli) {
        warningCode = 1;
        warning = Lng(QStringLiteral("CAPTION_INFO_BLISTER"), QStringLiteral("¡¡¡ MEDICACION EMBLISTADA!!!"));
    }
    if (Dosis.iaviso == 1) {
        if (warningCode != 0) {
            warning += kLineBreak + Dosis.laviso;
        } else {
            warningCode = 3;
            warning = Dosis.laviso;
        }
    }
    // A zero portion is treated as a whole tablet and gives no warning, in step with
    // dispenserPortionCode, which gives both code 1.
    if (!Dosis.Porcion.isZero() && Dosis.Porcion != Fraction::whole()) {
        const QString atencion = Lng(QStringLiteral("CAPTION_ATENCION"), QStringLiteral("ATENCION !!!!!!!!!"));
        const QString comprimido = Lng(QStringLiteral("STR_COMPRIMIDO"), QStringLiteral("COMPRIMIDO"));
        if (warningCode != 0) {
            warning += kLineBreak + atencion + portionLabel(Dosis.Porcion) + comprimido;
        } else {
            warningCode = 2;
            warning = atencion + kLineBreak + portionLabel(Dosis.Porcion) + comprimido;
        }
    }

    DispenserPillAppearance look;
    // With no callback set, the default values of the look go out.
    if (PillAppearance)
        look = PillAppearance(Dosis.idMedicamento);

    // A copy, so that the rearranging for the machine does not disturb Dosis, whose cell order
    // NextPosition and the status messages go by. The resize makes sure of 28 cells, with zeros
    // for missing ones.
    TArrayPastillas cells = Dosis.FDosis;
    cells.resize(kCells, 0);
    if (Dosis.FormaBlister == 1) {
        // Round blister: each day's breakfast, lunch, dinner, night go to
        // positions 1, 3, 4 of the day, the second stays empty.
        for (int day = 0; day < 7; ++day) {
            // Read all three before writing, since the next lines overwrite two of their cells.
            // For day 1, b is 4, and counts 1, 2, 3 in cells 4 to 6 go out as 1, 0, 2, 3 in cells
            // 4 to 7.
            const int b = day * 4;
            const qint32 br = cells[b], lu = cells[b + 1], di = cells[b + 2];
            cells[b] = br;
            cells[b + 1] = 0;
            cells[b + 2] = lu;
            cells[b + 3] = di;
        }
    }
    QStringList countTexts;
    for (qint32 c : cells)
        countTexts << QString::number(c);

    if (Dosis.ProductName.isEmpty() || sumOf(Dosis.FDosis) <= 0)
        return false;

    DispenserChargeFields f;
    f.name = Dosis.ProductName;
    f.counts = countTexts.join(QLatin1Char(';'));
    f.description = Dosis.Descripcion;
    f.medicationId = QString::number(Dosis.idMedicamento);
    f.lot = Dosis.Lote;
    f.expiry = Dosis.Caducidad;
    f.warningCode = warningCode;
    f.warningText = warning;
    f.shape = look.shape;
    f.size = look.size;
    f.score = look.score;
    f.printedText = look.printedText;
    f.colour1 = dispenserColourHex(look.colour1);
    f.colour2 = dispenserColourHex(look.colour2);
    f.colour3 = dispenserColourHex(look.colour3);
    f.portionCode = portionCode;
    f.bilayer = look.bilayer;
    send(orderCharge(f, dispenserUsesUnicode(FSoftVersion)));
    // Counts charges handed over for sending; a refused one has returned before this line.
    ++NumMedicar;
    return true;
}

bool TDispenser::SendINIT(const QString& NumMedCar)
{
    send(orderInit(NumMedCar));
    // From here on a status message writes the machine's counts into Dosis.
    EnableDiscount = true;
    return true;
}

void TDispenser::Set_Blister_Label(const QString& vLiterales)
{
    send(orderBlisterLabel(vLiterales, dispenserUsesUnicode(FSoftVersion)));
}

void TDispenser::ANS_ValBarcode(bool valido, const QString& errmes, int /*tError*/)
{
    send(orderBarcodeAnswer(valido, errmes, dispenserUsesUnicode(FSoftVersion)));
}

void TDispenser::Close()
{
    send(orderClose());
    EnableDiscount = false;
}

void TDispenser::Cancel()
{
    std::fill(Dosis.FDosis.begin(), Dosis.FDosis.end(), 0);
    // The original counts go too, because a status message takes TotalPills from their sum.
    std::fill(Dosis.FDosisOriginal.begin(), Dosis.FDosisOriginal.end(), 0);
    Dosis.TotalPills = 0;
    Dosis.ChargedPills = 0;
    Dosis.RestedPills = 0;
    // The empty name also makes sendCharge refuse until a new dose has been set.
    Dosis.ProductName.clear();
    Blister_Position = -1;
    setMode(dm_cancel);
    send(orderCancel());
    EnableDiscount = false;
}

void TDispenser::pause()
{
    // The machine gets the same order as for a cancel, but the dose, the position and
    // EnableDiscount are kept here. The mode is what lets StartOver send its order later.
    setMode(dm_pause);
    send(orderCancel());
}

void TDispenser::StartOver()
{
    if (FMode == dm_pause)
        send(QStringLiteral("StartOver"));
}

void TDispenser::Reboot()
{
    send(orderReboot());
    EnableDiscount = false;
}

// Like the configuration orders below, this returns true once the order is handed over. No answer
// is awaited, so true does not say that the machine has applied it.
bool TDispenser::CalibrarPantalla()
{
    send(orderConfigTouch());
    return true;
}

bool TDispenser::SetiDmaquina(const QString& Idmaquina)
{
    send(orderSetMachineId(Idmaquina));
    return true;
}

bool TDispenser::SetConfig(int idioma, int sonido, int recuperacion, int carga)
{
    send(orderConfig(idioma, sonido, recuperacion, carga));
    return true;
}

bool TDispenser::SetIP(const QString& mip, const QString& sip, const QString& dip, const QString& mskip,
                       const QString& gatip)
{
    send(orderConfigIp(mip, sip, dip, mskip, gatip));
    return true;
}

// Unlike Cancel this sends nothing and leaves the mode alone, and it also empties ContDosis, the
// counts last reported or tallied.
void TDispenser::DosisClear()
{
    std::fill(Dosis.FDosis.begin(), Dosis.FDosis.end(), 0);
    std::fill(ContDosis.begin(), ContDosis.end(), 0);
    Dosis.TotalPills = 0;
    Dosis.RestedPills = 0;
    Dosis.ProductName.clear();
}

void TDispenser::NextPill()
{
    // Position -1 means that no cell is current, so a pill reported then is not counted.
    if (Blister_Position < 0 || Blister_Position >= static_cast<int>(Dosis.FDosis.size()))
        return;
    qint32& cell = Dosis.FDosis[Blister_Position];
    // Takes one pill from the plan and adds it to the tally. A cell of 2 stays current after the
    // first pill with 1 left; the second brings it to 0 and moves on.
    if (cell > 0) {
        --cell;
        ++Dosis.ChargedPills;
        if (Blister_Position < static_cast<int>(ContDosis.size()))
            ++ContDosis[Blister_Position];
    }
    if (cell <= 0)
        NextPosition();
}

void TDispenser::NextPosition()
{
    // Searches from the first cell each time, so cells are served in index order: counts 0, 0, 3,
    // 1 give position 2. When no cell has pills left the position stays -1, the mode becomes
    // dm_Charged, and listeners are still told the -1.
    Blister_Position = -1;
    for (int i = 0; i < static_cast<int>(Dosis.FDosis.size()); ++i) {
        if (Dosis.FDosis[i] > 0) {
            Blister_Position = i;
            break;
        }
    }
    if (Blister_Position < 0)
        setMode(dm_Charged);
    if (OnChangePosition)
        OnChangePosition(this, Blister_Position);
    Q_EMIT positionChanged(Blister_Position);
}

// --- synchronous requests ----------------------------------------------------

TDispenser::PendingPtr TDispenser::expectAnswer(const QString& reply, bool matchContains)
{
    // Entries past their grace go first, so they cannot claim the answer meant for this request.
    purgeStale();
    auto p = std::make_shared<PendingAnswer>();
    p->reply = reply;
    p->matchContains = matchContains;
    p->sentAt = QDateTime::currentMSecsSinceEpoch();
    m_pending.push_back(p);
    return p;
}

bool TDispenser::awaitAnswer(const PendingPtr& p, int timeoutMs)
{
    // An answer that arrived during send() has already settled the entry. Entering the loop then
    // would wait out the full timeout, as its wake-up has passed.
    if (!p->done && !p->failed && !(p->anyMessageCounts && p->anyMessage)) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        p->wake = [&loop] { loop.quit(); };
        timer.start(std::max(0, timeoutMs));
        // Anything may happen in the nested loop, the end of this dispenser
        // included (its connection closed, the program ending).
        const QPointer<TDispenser> alive(this);
        loop.exec();
        // The entry is shared and outlives the dispenser, so this may come before the check of
        // alive. The function refers to the local loop and must not stay in the entry once that
        // loop is gone.
        p->wake = nullptr;
        if (!alive)
            return false;
    }
    if (!p->done) {
        // Keep the entry for a while so that its late answer is not taken
        // for the answer of the next request of the same kind. Not when an
        // earlier request that had given up took the one answer that came
        // during this wait: had its own answer been lost, a claim kept here
        // would take the next request's answer, and so on for every poll
        // after it, and the machine would look dead for good.
        p->abandoned = true;
        if (p->failed || p->shadowed)
            std::erase(m_pending, p);
    } else {
        std::erase(m_pending, p);
    }
    // A wait ended by some other message alone returns false, with anyMessage set in the entry.
    return p->done;
}

void TDispenser::failPendingAnswers()
{
    // The list is copied and emptied before any waiter is woken, so the loop walks entries that
    // nobody else can add to or erase from.
    const auto pending = m_pending;
    m_pending.clear();
    for (const auto& p : pending) {
        p->failed = true;
        if (p->wake)
            p->wake();
    }
}

void TDispenser::purgeStale()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // With an answer timeout of 300 ms, four times that is 1200 and the minimum of 2000 holds;
    // with 1000 ms it is 4000. The time runs from registration, so it includes the wait itself.
    const qint64 grace = std::max<qint64>(kStaleGraceMinMs, 4 * qint64(AnswerTimeoutMs));
    std::erase_if(m_pending, [&](const PendingPtr& p) { return p->abandoned && now - p->sentAt > grace; });
}

// Gives a message to the oldest entry that expects it. If that entry has given up, the message
// counts as its late answer and is dropped, returning false, and live requests for the same answer
// are marked as shadowed. So when poll A timed out and poll B waits, the first answer goes to A
// and the second to B.
bool TDispenser::completeAnswer(const QString& lowerName, const QStringList& fields)
{
    purgeStale();
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        // A copy of the shared pointer, because the erase below destroys the one in the list.
        const PendingPtr p = *it;
        const bool match = p->matchContains ? lowerName.contains(p->reply) : lowerName == p->reply;
        if (!match || p->done)
            continue;
        m_pending.erase(it);
        if (p->abandoned) {
            LogWrite(QStringLiteral(": INP: late answer of an earlier request: ") + peerTextForLog(lowerName));
            for (const PendingPtr& q : m_pending) {
                const bool same = q->matchContains ? lowerName.contains(q->reply) : lowerName == q->reply;
                if (same && !q->abandoned && !q->done)
                    q->shadowed = true;
            }
            return false;
        }
        p->fields = fields;
        p->done = true;
        if (p->wake)
            p->wake();
        return true;
    }
    return false;
}

// Registers the entry before sending, because an answer that came back during send() would
// otherwise find nobody waiting. onAnswer runs only on success, so the Get methods leave their
// outputs unchanged on a timeout. Other messages are handled during the wait and may end this
// object, so nothing after a failed wait touches a member.
template <typename T>
bool TDispenser::request(const QString& order, const QString& reply, T&& onAnswer)
{
    const PendingPtr p = expectAnswer(reply);
    send(order);
    if (!awaitAnswer(p, AnswerTimeoutMs))
        return false;
    onAnswer(p->fields);
    return true;
}

bool TDispenser::Getstatus(enum_DispenserMode& S)
{
    // The same answer has already set FMode in handleMessage; the code is read once more here for
    // the caller.
    return request(requestStatus(), QStringLiteral("answerstatus"),
                   [&](const QStringList& f) { S = dispenserModeFromCode(f.value(0)); });
}

bool TDispenser::Getversion(QString& v)
{
    return request(requestVersion(), QStringLiteral("answerversion"), [&](const QStringList& f) { v = f.value(0); });
}

bool TDispenser::GetHT(int& H, int& T)
{
    // handleMessage completes the request only after both fields have read as numbers, so the
    // conversions here cannot fail. A malformed answer completes nothing, and the request runs on
    // to its timeout.
    return request(requestHT(), QStringLiteral("answerht"), [&](const QStringList& f) {
        H = f.value(0).trimmed().toInt();
        T = f.value(1).trimmed().toInt();
    });
}

bool TDispenser::GetIP(QString& mip, QString& sip, QString& dip, QString& mskip, QString& gatip)
{
    return request(requestIp(), QStringLiteral("answerip"), [&](const QStringList& f) {
        mip = f.value(0);
        sip = f.value(1);
        dip = f.value(2);
        mskip = f.value(3);
        gatip = f.value(4);
    });
}

bool TDispenser::GetConfig(int& idioma, int& sonido, int& recuperacion, int& carga)
{
    // The answer also carries the five network fields; they go to the members only, and the caller
    // gets the four numbers.
    return request(requestConfig(), QStringLiteral("answerconfig"), [&](const QStringList& f) {
        idioma = f.value(0).trimmed().toInt();
        sonido = f.value(1).trimmed().toInt();
        recuperacion = f.value(2).trimmed().toInt();
        carga = f.value(3).trimmed().toInt();
    });
}

bool TDispenser::GetINFO(MachineInfo& info)
{
    return request(requestInfo(), QStringLiteral("answerinfo"), [&](const QStringList& f) {
        info = MachineInfo{f.value(0), f.value(1), f.value(2), f.value(3),  f.value(4),  f.value(5),  f.value(6),
                           f.value(7), f.value(8), f.value(9), f.value(10), f.value(11), f.value(12), f.value(13)};
        // An answer of thirteen fields has no machine type, and value(13) is then empty; the
        // caller gets "0" instead.
        if (info.TipoMaq.isEmpty())
            info.TipoMaq = QStringLiteral("0");
    });
}

bool TDispenser::GetDiag(bool vlanzar, QStringList& results)
{
    return request(requestDiagnostic(vlanzar), QStringLiteral("answerdiagnostic"),
                   [&](const QStringList& f) { results = f.mid(0, 20); });
}

// --- received messages ---------------------------------------------------------

void TDispenser::GetMessage(const QString& msg)
{
    // Handling stops at the first empty message (the text after the last
    // "|" is empty when the text ends with its terminator).
    const QStringList messages = msg.split(QLatin1Char('|'));
    // "a|b|" splits into "a", "b" and an empty text, so two messages are handled, each with its
    // terminator put back. A last piece without a terminator is handled as well, so the caller
    // must pass whole messages.
    for (const QString& m : messages) {
        if (m.trimmed().isEmpty())
            break;
        handleMessage(m + QLatin1Char('|'));
    }
}

void TDispenser::logReceived(const QString& message)
{
    if (!LogEnabled())
        return; // nothing would be written: the line is not made
    if (message.contains(QLatin1String("MACLOG")))
        MLogWrite(QStringLiteral(": INP: ") + peerTextForLog(message));
    else
        LogWrite(QStringLiteral(": INP: ") + peerTextForLog(message));
}

bool TDispenser::parseCounts(const QStringList& fields, int from, TArrayPastillas& out) const
{
    if (fields.size() < from + kCells)
        return false;
    // Filled apart from out, so a bad or negative count among the 28 leaves the caller's array as
    // it was.
    TArrayPastillas counts(kCells, 0);
    for (int i = 0; i < kCells; ++i) {
        int v = 0;
        if (!toInt(fields.at(from + i), v) || v < 0)
            return false;
        counts[i] = v;
    }
    out = std::move(counts);
    return true;
}

// Logs a message, wakes those who wait for any sign of life, then acts on its lower-case name.
// Each branch checks its fields before it stores any, so a malformed message changes no stored
// value and completes no request. In the answer branches the members are set before the waiting
// request is completed. A name without a branch may still be one that a pending request expects;
// otherwise it is logged and ignored.
void TDispenser::handleMessage(const QString& message)
{
    logReceived(message);
    const DispenserMessage dm = splitDispenserMessage(message);
    const QString name = dm.lowerName();
    const QStringList& f = dm.fields;

    // A request that waits for any sign of life (the keep-alive) is answered
    // by whatever message arrives.
    for (const auto& p : m_pending) {
        if (p->anyMessageCounts && !p->anyMessage && !p->abandoned) {
            p->anyMessage = true;
            if (p->wake)
                p->wake();
        }
    }

    auto malformed = [&](const char* why) {
        // The text itself is on the line just written.
        LogWrite(QStringLiteral(": INP: message ignored (") + QLatin1String(why) + QLatin1Char(')'));
    };

    // The five network fields, from field `from` on.
    auto setNetwork = [&](int from) {
        // at() requires the field to exist, so callers check the number first: five fields when
        // starting at 0, nine when starting at 4.
        ac_mip = f.at(from);
        ac_sip = f.at(from + 1);
        ac_dip = f.at(from + 2);
        ac_mskip = f.at(from + 3);
        ac_gatip = f.at(from + 4);
    };

    if (name == QLatin1String("answerht")) {
        int h = 0, t = 0;
        if (f.size() < 2 || !toInt(f.at(0), h) || !toInt(f.at(1), t))
            return malformed("humidity and temperature expected");
        aht_h = h;
        aht_t = t;
        completeAnswer(name, f);
    } else if (name == QLatin1String("answerstatus")) {
        if (f.isEmpty())
            return malformed("mode expected");
        const enum_DispenserMode m = dispenserModeFromCode(f.at(0));
        // The mode changes, and listeners hear of it, even when no request was waiting for this
        // answer.
        setMode(m);
        ahs_s = m;
        completeAnswer(name, f);
    } else if (name == QLatin1String("answerversion")) {
        if (f.isEmpty())
            return malformed("version expected");
        av_v = f.at(0);
        completeAnswer(name, f);
    } else if (name == QLatin1String("close")) {
        // The machine names the patient the start order gave it as a 32-bit
        // whole number: the reference when it is one, else 0
        // (closeNamesStart). A close must never be lost over a field that
        // does not read as one, or the blister is never finished and saved:
        // it names no one, as 0 does.
        if (f.isEmpty() || f.at(0).trimmed().isEmpty())
            return malformed("patient id expected");
        int id = 0;
        if (!toInt(f.at(0), id))
            id = 0;
        // Both are stored before the listeners run, so a handler of the close can already read
        // them.
        ach_completed = true;
        ach_idpaciente = id;
        if (OnClose)
            OnClose(this, id);
        Q_EMIT loadClosed(id);
    } else if (name == QLatin1String("answerip")) {
        if (f.size() < 5)
            return malformed("five network fields expected");
        setNetwork(0);
        completeAnswer(name, f);
    } else if (name == QLatin1String("answerconfig")) {
        int v[4] = {0, 0, 0, 0};
        if (f.size() < 9 || !toInt(f.at(0), v[0]) || !toInt(f.at(1), v[1]) || !toInt(f.at(2), v[2])
            || !toInt(f.at(3), v[3]))
            return malformed("four numbers and five network fields expected");
        ac_idioma = v[0];
        ac_sonido = v[1];
        ac_recuperacion = v[2];
        ac_carga = v[3];
        setNetwork(4);
        completeAnswer(name, f);
    } else if (name == QLatin1String("answerinfo")) {
        if (f.size() < 13)
            return malformed("fourteen information fields expected");
        QString* dst[] = {&ac_idMaq,      &ac_idDigi,    &ac_contador,         &ac_verPic,
                          &ac_ver_uPc,    &ac_ver_uBOOT, &ac_ver_kernel,       &ac_ver_rootFS,
                          &ac_ADC_sensor, &ac_ADC_sensi, &ac_ADC_AjusteSensor, &ac_ADC_tipo,
                          &ac_NivSeg,     &ac_TipoMaq};
        for (int i = 0; i < 14; ++i)
            *dst[i] = f.value(i);
        completeAnswer(name, f);
    } else if (name == QLatin1String("answerdiagnostic")) {
        if (f.size() < 20)
            return malformed("twenty diagnostics fields expected");
        ac_diag = f.mid(0, 20);
        completeAnswer(name, f);
    } else if (name == QLatin1String("valbarcode") || name == QLatin1String("valbarcodeu")) {
        if (f.size() < 2)
            return malformed("medication id and code expected");
        ach_completed = true;
        // The members keep the fields as received, base64 for the name that ends in "u", while the
        // listeners get the decoded texts.
        ach_idMedicamento = f.at(0);
        ach_gtin = f.at(1);
        const bool u = name.endsWith(QLatin1Char('u'));
        const QString idMedicamento = u ? dispenserFromBase64(f.at(0)) : f.at(0);
        const QString gtin = u ? dispenserFromBase64(f.at(1)) : f.at(1);
        if (OnValBarcode)
            OnValBarcode(this, idMedicamento, gtin);
        Q_EMIT barcodeValidated(idMedicamento, gtin);
    } else if (name == QLatin1String("getbarcode") || name == QLatin1String("getbarcodeu")) {
        if (f.isEmpty())
            return malformed("code expected");
        ach_completed = true;
        ach_gtin = f.at(0);
        const bool u = name.endsWith(QLatin1Char('u'));
        const QString gtin = u ? dispenserFromBase64(f.at(0)) : f.at(0);
        if (onGetBarcode)
            onGetBarcode(this, gtin);
        Q_EMIT barcodeRead(gtin);
    } else if (name == QLatin1String("status")) {
        TArrayPastillas counts;
        // Four leading fields and 28 counts make 32 in all; parseCounts refuses a shorter message
        // before anything is stored.
        if (f.size() < 4 || !parseCounts(f, 4, counts))
            return malformed("mode, product, blister flag, blister type and 28 counts expected");
        // Mode listeners run here, before the product and the counts below are stored. A listener
        // that needs those must use the state change at the end.
        setMode(dispenserModeFromCode(f.at(0)));
        Dosis.ProductName = f.at(1);
        IsBlisterCharged = f.at(2).trimmed() == QLatin1String("1");
        BlisterTypeCharged = f.at(3);
        ContDosis = counts;
        // The total comes from the original plan and the charged number from the machine's counts:
        // with 40 planned and 15 reported, listeners get 40 and 15. Without the flag the dose's
        // totals stay as they were, and only ContDosis follows the machine.
        if (EnableDiscount) {
            Dosis.TotalPills = sumOf(Dosis.FDosisOriginal);
            Dosis.SetDosis(ContDosis);
            Dosis.ChargedPills = sumOf(ContDosis);
        }
        if (OnChangeState)
            OnChangeState(this, ContDosis, Dosis.TotalPills, Dosis.ChargedPills, FMode, Dosis.ProductName);
        Q_EMIT stateChanged(ContDosis, Dosis.TotalPills, Dosis.ChargedPills, FMode, Dosis.ProductName);
    } else if (!completeAnswer(name, f)) {
        LogWrite(QStringLiteral(": INP: unknown message ignored"));
    }
}

} // namespace qorv

#include "moc_Dispenser.cpp"
