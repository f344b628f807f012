// Orders and replies of the dispenser protocol, checked against their exact
// texts, without a socket: orders are captured at the transport hook and
// replies are handed to GetMessage.
#include "machine/Dispenser.h"
#include "machine/DispenserOrders.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace qorv {
namespace {

// Joins seven copies of a four-count day group with ';', giving 28 counts and 27 separators:
// "1;0;1;0" fills cells 0 and 2 of each day. No ';' follows the last count, so a caller that needs
// one adds it. The group's own size is not checked here.
QString counts28(const QString& dayGroup)
{
    QStringList all;
    for (int d = 0; d < 7; ++d)
        all << dayGroup;
    return all.join(QLatin1Char(';'));
}

// A dispenser whose outgoing orders land in a list. The hook captures this object's address, so an
// instance has to stay where it was built; a moved copy would go on writing to the old list.
struct Captured {
    // The default 4.9 lies below the 5.0 from which orders carry Base64 fields, so a test that
    // names no version checks the plain texts.
    explicit Captured(double version = 4.9)
    {
        d.setSoftVersion(version);
        d.OnSendMessage = [this](const QString& m) { sent << m; };
    }
    TDispenser d;
    QStringList sent;
};

// Builds a dose from a count text, with a fixed description that the charge tests find again in
// the order. The result of the load is checked with EXPECT because an ASSERT returns without a
// value and does not compile in a function that returns one. A bad count text is therefore
// recorded as a failure and the dose is still returned.
TDosis dose(const QString& name, const QString& counts, int id = 77)
{
    TDosis x;
    x.ProductName_R = name;
    x.IDMedicamento_R = id;
    x.Descripcion_R = QStringLiteral("COMPRIMIDO BLANCO");
    EXPECT_TRUE(x.LoadDosisFromString(counts, false));
    return x;
}

// --- orders ----------------------------------------------------------------------

struct OrderCase {
    // Printed when a row fails, since the rows share the same two checks and the line number alone
    // would not tell which order was wrong.
    const char* what;
    std::function<void(TDispenser&)> call;
    double version;
    QString expected;
};

// Runs each order on a fresh dispenser of the row's version and compares the whole text. A new
// order belongs here as one row, and as two if its text changes from 5.0, as it does for the
// start, the labels and the barcode answer.
TEST(DispenserOrders, EveryOrderHasItsExactText)
{
    const std::vector<OrderCase> cases = {
        {"start, plain: ';' and '|' removed from the free fields",
         [](TDispenser& d) {
             // Eight arguments become nine fields: an empty one stands between the reference and
             // the last two. The ';' and '|' inside the name have to go, because the plain text
             // uses the same characters to part fields and to end the message.
             d.Start(QStringLiteral("12"), QStringLiteral("Pérez; Ana|"), QStringLiteral("B-1"),
                     QStringLiteral("Dr. Núñez"), QStringLiteral("14/12/2026"), QStringLiteral("REF"),
                     QStringLiteral("1"), QStringLiteral("0"));
         },
         4.9, QStringLiteral("START;12;Pérez Ana;B-1;Dr. Núñez;14/12/2026;REF;;1;0;|")},
        {"start from 5.0: Base64 fields, the empty field stays empty",
         [](TDispenser& d) {
             // The same eight arguments as in the plain row, apart from the clean name. The empty
             // ninth field is sent as nothing at all between two separators, so field positions
             // match those of the plain order.
             d.Start(QStringLiteral("12"), QStringLiteral("Pérez Ana"), QStringLiteral("B-1"),
                     QStringLiteral("Dr. Núñez"), QStringLiteral("14/12/2026"), QStringLiteral("REF"),
                     QStringLiteral("1"), QStringLiteral("0"));
         },
         5.0, QStringLiteral("STARTU;MTI=;UMOpcmV6IEFuYQ==;Qi0x;RHIuIE7DusOxZXo=;MTQvMTIvMjAyNg==;UkVG;;MQ==;MA==;|")},
        {"start from one text: missing items become No Data", [](TDispenser& d) { d.Start(QStringLiteral("5;Ana")); },
         4.9, QStringLiteral("START;5;Ana;No Data;No Data;No Data;024-002;;0;0;|")},
        {"init", [](TDispenser& d) { d.SendINIT(QStringLiteral("3")); }, 4.9, QStringLiteral("INIT;3;|")},
        {"labels, plain: the captions keep their ';', a '|' goes",
         [](TDispenser& d) { d.Set_Blister_Label(QStringLiteral("LUN DES;LUN|COM")); }, 4.9,
         QStringLiteral("SET_BLISTER_LABEL;LUN DES;LUNCOM;|")},
        {"labels from 5.0", [](TDispenser& d) { d.Set_Blister_Label(QStringLiteral("LUN DES;LUN COM")); }, 5.0,
         QStringLiteral("SET_BLISTER_LABELU;TFVOIERFUztMVU4gQ09N;|")},
        {"barcode answer, plain", [](TDispenser& d) { d.ANS_ValBarcode(true, QStringLiteral("OK;|"), 3); }, 4.9,
         QStringLiteral("ANS_VALBARCODE;1;OK;|")},
        {"barcode answer from 5.0", [](TDispenser& d) { d.ANS_ValBarcode(false, QStringLiteral("Código erróneo"), 0); },
         5.0, QStringLiteral("ANS_VALBARCODEU;MA==;Q8OzZGlnbyBlcnLDs25lbw==;|")},
        {"close", [](TDispenser& d) { d.Close(); }, 4.9, QStringLiteral("CLOSE;|")},
        {"cancel", [](TDispenser& d) { d.Cancel(); }, 4.9, QStringLiteral("CANCEL;|")},
        {"pause sends the cancel order", [](TDispenser& d) { d.pause(); }, 4.9, QStringLiteral("CANCEL;|")},
        {"reboot", [](TDispenser& d) { d.Reboot(); }, 4.9, QStringLiteral("REBOOT;|")},
        {"touch calibration", [](TDispenser& d) { d.CalibrarPantalla(); }, 4.9, QStringLiteral("CONFIGTOUCH;|")},
        {"machine id", [](TDispenser& d) { d.SetiDmaquina(QStringLiteral("M-77")); }, 4.9,
         QStringLiteral("SET_ID_MAQUINA;M-77;|")},
        {"configuration", [](TDispenser& d) { d.SetConfig(2, 1, 0, 3); }, 4.9, QStringLiteral("CONFIG;2;1;0;3;|")},
        {"network",
         [](TDispenser& d) {
             // The five addresses go out in the order of the arguments, with no reordering between
             // call and text.
             d.SetIP(QStringLiteral("10.0.0.5"), QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.1"),
                     QStringLiteral("255.255.255.0"), QStringLiteral("10.0.0.1"));
         },
         4.9, QStringLiteral("CONFIGIP;10.0.0.5;10.0.0.2;10.0.0.1;255.255.255.0;10.0.0.1;|")},
    };
    for (const auto& c : cases) {
        Captured cap(c.version);
        c.call(cap.d);
        // Exactly one message per call. This has to be an ASSERT: first() on an empty list is not
        // allowed, so the test must stop before it. The rows after a failed one are then not run.
        ASSERT_EQ(cap.sent.size(), 1) << c.what;
        EXPECT_EQ(cap.sent.first(), c.expected) << c.what;
    }
}

// Without a pause the call is dropped and nothing is sent. The pause itself sends a cancel order,
// which is why the restart is looked for as the last message and not as the first.
TEST(DispenserOrders, StartOverOnlyWhenPaused)
{
    Captured cap;
    cap.d.StartOver();
    EXPECT_TRUE(cap.sent.isEmpty());
    cap.d.pause();
    cap.d.StartOver();
    EXPECT_EQ(cap.sent.last(), QStringLiteral("StartOver"));
}

TEST(DispenserOrders, RequestsAndCommModeTexts)
{
    EXPECT_EQ(requestStatus(), QStringLiteral("REQUESTSTATUS;|"));
    EXPECT_EQ(requestVersion(), QStringLiteral("REQUESTVERSION;|"));
    EXPECT_EQ(requestHT(), QStringLiteral("REQUESTHT;|"));
    EXPECT_EQ(requestIp(), QStringLiteral("REQUESTIP;|"));
    EXPECT_EQ(requestConfig(), QStringLiteral("REQUESTCONFIG;|"));
    EXPECT_EQ(requestInfo(), QStringLiteral("REQUESTINFO;|"));
    EXPECT_EQ(requestDiagnostic(true), QStringLiteral("DIAGNOSTICSTATUS;|"));
    EXPECT_EQ(requestDiagnostic(false), QStringLiteral("REQUESTDIAGNOSTIC;|"));
    EXPECT_EQ(orderCommMode(true, QStringLiteral("abcDEF0123456789")),
              QStringLiteral("REQUESTCOMMODE;1;abcDEF0123456789;|"));
    // A key passed along with mode 0 is left out, but its field stays, so the order has two fields
    // in either mode.
    EXPECT_EQ(orderCommMode(false, QStringLiteral("ignored")), QStringLiteral("REQUESTCOMMODE;0;;|"));
    // The log variant is given the mode and no key. The text searched for is the start of the key
    // used in the order above.
    EXPECT_FALSE(orderCommModeForLog(true).contains(QStringLiteral("abcDEF")));
}

TEST(DispenserOrders, LogShowsUnicodeOrdersDecoded)
{
    // The captions travel as one Base64 field, so decoding brings back the ';' between them and
    // the log line shows more fields than the order had. The order's name keeps its U, which tells
    // the reader that it went out encoded.
    EXPECT_EQ(dispenserDecodedForLog(QStringLiteral("SET_BLISTER_LABELU;TFVOIERFUztMVU4gQ09N;|")),
              QStringLiteral("SET_BLISTER_LABELU;LUN DES;LUN COM;|"));
    EXPECT_EQ(dispenserDecodedForLog(QStringLiteral("CLOSE;|")), QStringLiteral("CLOSE;|"));
}

// --- charges ------------------------------------------------------------------------

TEST(DispenserCharge, PlainChargeOfAWholeTabletDose)
{
    Captured cap;
    // Both free texts contain separators, and the product name has a '|' as well. Left in place, a
    // ';' in the name would push each later count one field on, and the '|' would end the order in
    // the middle of the name.
    TDosis x = dose(QStringLiteral("IBUPROFENO; 600|mg"), counts28(QStringLiteral("1;0;1;0")), 123);
    x.Descripcion_R = QStringLiteral("OVALADA; BLANCA");
    ASSERT_TRUE(cap.d.InitChargeFromDosis(x));
    ASSERT_EQ(cap.sent.size(), 1);
    EXPECT_EQ(cap.sent.first(),
              QStringLiteral("CHARGE;IBUPROFENO 600mg;") + counts28(QStringLiteral("1;0;1;0"))
                  + QStringLiteral(";OVALADA BLANCA;123;0;0;0;0;0;0;0;0;|"));
    // One accepted charge counts as one medication. The blister test passes this counter to
    // SendINIT, so it has to follow the charges really sent.
    EXPECT_EQ(cap.d.NumMedicar, 1);
    EXPECT_EQ(cap.d.ExtraPills, 0);
}

TEST(DispenserCharge, UnicodeChargeOfAHalfTablet)
{
    Captured cap(5.0);
    TDosis x = dose(QStringLiteral("ASPIRINA 500"), counts28(QStringLiteral("1;0;0;0")));
    // The portion is set after the counts were loaded. It changes the warning code, the warning
    // text and the portion code of the order, while the 28 counts stay as loaded.
    x.Porcion = Fraction::half();
    ASSERT_TRUE(cap.d.InitChargeFromDosis(x));
    ASSERT_EQ(cap.sent.size(), 1);
    // In the U form the 28 counts share one encoded field, where the plain form spreads them over
    // 28. Missing texts such as the lot stay empty, but missing numbers and colours are sent as
    // encoded zeros.
    EXPECT_EQ(cap.sent.first(),
              QStringLiteral("CHARGEU;QVNQSVJJTkEgNTAw;MTswOzA7MDsxOzA7MDswOzE7MDswOzA7MTswOzA7MDsxOzA7MDswOzE7MDswOzA7"
                             "MTswOzA7MA==;Q09NUFJJTUlETyBCTEFOQ08=;Nzc=;;;Mg==;"
                             "QVRFTkNJT04gISEhISEhISEhDQoxLzIgICBDT01QUklNSURP;MA==;MA==;MA==;;MDAwMDAw;MDAwMDAw;"
                             "MDAwMDAw;Mg==;MA==;|"));
}

// A dose the machine has reported on is charged with the pills still to
// place; one it reported more pills for than were planned is not charged.
TEST(DispenserCharge, APartFilledDoseChargesWhatIsLeftAndAnOverfilledOneNothing)
{
    struct Case {
        const char* what;
        // The cell counts as the machine reports them, in the same order as the plan. An empty
        // text means that SetDosis is not called and the dose stays as loaded.
        QString planned, current; // current empty: as planned
        std::optional<QString> charged; // none: refused, nothing sent
    };
    // What is charged is the plan less the report, cell by cell. In the second row mid(16) cuts
    // eight "n;" pairs, that is two days: day one is complete and gives 0;0;0;0, and day two has
    // 0;0;1;0 of 1;0;2;0, so 1;0;1;0 is left. In the third row one cell reports 2 against 1
    // planned, and that single cell refuses the whole dose.
    const Case cases[] = {
        {"as planned", counts28(QStringLiteral("1;0;2;0")), QString(), counts28(QStringLiteral("1;0;2;0"))},
        {"two cells placed", counts28(QStringLiteral("1;0;2;0")),
         QStringLiteral("1;0;2;0;0;0;1;0;") + counts28(QStringLiteral("0;0;0;0")).mid(16),
         QStringLiteral("0;0;0;0;1;0;1;0;") + counts28(QStringLiteral("1;0;2;0")).mid(16)},
        {"more reported than planned", counts28(QStringLiteral("1;0;0;0")),
         QStringLiteral("2;0;0;0;") + counts28(QStringLiteral("0;0;0;0")).mid(8), std::nullopt},
    };
    for (const Case& c : cases) {
        Captured cap;
        TDosis x = dose(QStringLiteral("IBUPROFENO 600"), c.planned, 123);
        if (!c.current.isEmpty()) {
            TArrayPastillas now;
            for (const QString& v : c.current.split(u';', Qt::SkipEmptyParts))
                now.push_back(v.toInt());
            // Replaces the current counts and leaves the plan from the load as it was. The charge
            // needs both to work out the difference.
            x.SetDosis(now);
        }
        EXPECT_EQ(cap.d.InitChargeFromDosis(x), c.charged.has_value()) << c.what;
        if (!c.charged) {
            EXPECT_TRUE(cap.sent.isEmpty()) << c.what;
            // A refused dose has sent nothing, so the checks below, which read the first message,
            // must be skipped.
            continue;
        }
        ASSERT_EQ(cap.sent.size(), 1) << c.what;
        // Only the name and the counts are compared here; the fields after them have their own
        // tests. The closing ';' matters: without it a last count of 1 would also match 10.
        EXPECT_TRUE(cap.sent.first().startsWith(QStringLiteral("CHARGE;IBUPROFENO 600;") + *c.charged + u';'))
            << c.what << ": " << qPrintable(cap.sent.first());
        // The working dose keeps the counts that were charged, not the full plan, and its text
        // ends with a ';' that the planned text lacks.
        EXPECT_EQ(cap.d.Dosis.strDosis, *c.charged + u';') << c.what;
    }
}

// The fields of a U charge, decoded.
QStringList chargeFields(const QString& order)
{
    // The order's name is not among the fields, so index 0 is the product name. The tests below
    // rely on 1 for the counts, 4 and 5 for lot and expiry, 6 and 7 for the warning code and text,
    // 8 to 14 for the appearance, 15 for the portion and 16 for the bilayer mark.
    QStringList out;
    for (const QString& f : splitDispenserMessage(order).fields)
        out << dispenserFromBase64(f);
    return out;
}

// Shows which notice wins when several apply. The code is 1 if iavisoMP is set, else 3 if iaviso
// is set, else 2 for a portion other than whole, else 0. The texts are joined although one code is
// sent: a half tablet with its own notice gives code 3 and both texts. An eighth shares portion
// code 4 with a quarter, and two thirds are sent as 1, like a whole tablet.
TEST(DispenserCharge, PortionCodesAndWarnings)
{
    struct Case {
        Fraction porcion;
        bool mp, bli;
        int iaviso;
        QString portionCode;
        QString warningCode;
        QString warning;
    };
    const QString nl = QStringLiteral("\r\n");
    const std::vector<Case> cases = {
        {Fraction::whole(), false, false, 0, "1", "0", ""},
        {Fraction::eighth(), false, false, 0, "4", "2", "ATENCION !!!!!!!!!" + nl + "1/8   COMPRIMIDO"},
        {Fraction::quarter(), false, false, 0, "4", "2", "ATENCION !!!!!!!!!" + nl + "1/4   COMPRIMIDO"},
        {Fraction::third(), false, false, 0, "3", "2", "ATENCION !!!!!!!!!" + nl + "1/3   COMPRIMIDO"},
        {Fraction::twoThirds(), false, false, 0, "1", "2", "ATENCION !!!!!!!!!" + nl + "COMPRIMIDO"},
        {Fraction::whole(), true, false, 0, "1", "1", "¡¡¡ MANIPULAR CON PRECAUCION !!!"},
        {Fraction::whole(), true, true, 0, "1", "1", "¡¡¡ MEDICACION EMBLISTADA!!!"},
        {Fraction::whole(), false, false, 1, "1", "3", "TOMAR CON AGUA"},
        {Fraction::whole(), true, false, 1, "1", "1", "¡¡¡ MANIPULAR CON PRECAUCION !!!" + nl + "TOMAR CON AGUA"},
        {Fraction::half(), false, false, 1, "2", "3", "TOMAR CON AGUA" + nl + "ATENCION !!!!!!!!!1/2   COMPRIMIDO"},
    };
    for (const auto& c : cases) {
        Captured cap(5.0);
        TDosis x = dose(QStringLiteral("X"), counts28(QStringLiteral("1;0;0;0")));
        x.Porcion = c.porcion;
        x.iavisoMP = c.mp;
        x.iavisoBli = c.bli;
        x.iaviso = c.iaviso;
        // Set in each row, yet it reaches the order only where iaviso is 1. The rows with 0 prove
        // that the text alone does not trigger a notice.
        x.laviso = QStringLiteral("TOMAR CON AGUA");
        ASSERT_TRUE(cap.d.InitChargeFromDosis(x));
        const QStringList f = chargeFields(cap.sent.first());
        // The charge has 17 fields whatever the portion and the warnings. Stopping here keeps at()
        // below from reading past the end of a shorter list.
        ASSERT_EQ(f.size(), 17);
        EXPECT_EQ(f.at(15), c.portionCode) << c.porcion.toDouble();
        EXPECT_EQ(f.at(6), c.warningCode) << c.porcion.toDouble() << c.mp << c.bli << c.iaviso;
        EXPECT_EQ(f.at(7), c.warning) << c.porcion.toDouble() << c.mp << c.bli << c.iaviso;
    }
}

TEST(DispenserCharge, RoundBlisterLotAndAppearance)
{
    Captured cap(5.0);
    cap.d.LoadByLot = true;
    cap.d.PillAppearance = [](int id) {
        DispenserPillAppearance a;
        // The shape depends on the id, so the 2 expected below also proves that the hook was asked
        // about this dose's medication, number 77.
        a.shape = id == 77 ? 2 : 0;
        a.size = 1;
        a.score = 1;
        a.printedText = QStringLiteral("A5");
        a.colour1 = 0xFFFFFF;
        a.colour2 = 0x0A0B0C;
        a.colour3 = 0xff0000;
        a.bilayer = 1;
        return a;
    };
    TDosis x = dose(QStringLiteral("Ácido Fólico"), counts28(QStringLiteral("1;2;3;4")));
    // Selects the round blister, which changes the counts that are sent: 1;2;3;4 becomes 1;0;2;3
    // in each day group.
    x.FormaBlister = 1;
    x.Lote = QStringLiteral("L123");
    x.Caducidad = QStringLiteral("15/03/2027");
    x.Nserie = QStringLiteral("SN9");
    ASSERT_TRUE(cap.d.InitChargeFromDosis(x));
    const QStringList f = chargeFields(cap.sent.first());
    ASSERT_EQ(f.size(), 17);
    // The lot, the expiry and the serial number are added to the name as well as sent in fields of
    // their own. The expiry loses its day, 15/03/2027 becoming 03/2027, and the accented capital
    // at the start becomes a plain A while the ó further on is kept.
    EXPECT_EQ(f.at(0), QStringLiteral("Acido Fólico LOTE (  L123  03/2027 SN9 )"));
    EXPECT_EQ(f.at(1), counts28(QStringLiteral("1;0;2;3")));
    EXPECT_EQ(f.at(4), QStringLiteral("L123"));
    EXPECT_EQ(f.at(5), QStringLiteral("03/2027"));
    EXPECT_EQ(f.mid(8, 4), (QStringList{"2", "1", "1", "A5"}));
    // Colours are six upper-case hexadecimal digits with leading zeros kept: 0x0A0B0C has to
    // arrive as 0A0B0C and not as A0B0C.
    EXPECT_EQ(f.mid(12, 3), (QStringList{"FFFFFF", "0A0B0C", "FF0000"}));
    EXPECT_EQ(f.at(16), QStringLiteral("1"));
}

// Two reasons for a refusal: no pill in any cell, and no product name. A refused dose must not
// raise the medication count either.
TEST(DispenserCharge, NothingToLoadSendsNothing)
{
    Captured cap;
    EXPECT_FALSE(cap.d.InitChargeFromDosis(dose(QStringLiteral("X"), counts28(QStringLiteral("0;0;0;0")))));
    EXPECT_FALSE(cap.d.InitChargeFromDosis(dose(QString(), counts28(QStringLiteral("1;0;0;0")))));
    EXPECT_TRUE(cap.sent.isEmpty());
    EXPECT_EQ(cap.d.NumMedicar, 0);
}

TEST(DispenserCharge, ChargeFromLoadFileText)
{
    Captured cap;
    const QString c = counts28(QStringLiteral("0;1;0;0"));
    // Parts are divided by '|': id, name, description, a further value, the portion with a decimal
    // comma, then the counts. The half portion leaves no trace in the plain order, which ends in
    // the same eight zeros as a whole tablet's.
    EXPECT_TRUE(cap.d.InitCargaStringV2(QStringLiteral("55|SINTROM 4|REDONDA|0|0,5|") + c));
    ASSERT_EQ(cap.sent.size(), 1);
    EXPECT_EQ(cap.sent.first(),
              QStringLiteral("CHARGE;SINTROM 4;") + c + QStringLiteral(";REDONDA;55;0;0;0;0;0;0;0;0;|"));
    // The older form has no portion: id, name, description, counts.
    EXPECT_TRUE(cap.d.InitCargaString(QStringLiteral("56|ADIRO|BLANCA|") + c));
    EXPECT_EQ(cap.sent.last(), QStringLiteral("CHARGE;ADIRO;") + c + QStringLiteral(";BLANCA;56;0;0;0;0;0;0;0;0;|"));
    // Bad input is refused and nothing is sent.
    EXPECT_FALSE(cap.d.InitCargaStringV2(QStringLiteral("x|A|B|0|1|") + c));
    // The portion has to be one that is known: 0,5 was accepted above, while 0,7 is refused
    // although it is a valid number.
    EXPECT_FALSE(cap.d.InitCargaStringV2(QStringLiteral("5|A|B|0|0,7|") + c));
    EXPECT_FALSE(cap.d.InitCargaString(QStringLiteral("5|A|B|1;x;2")));
    EXPECT_FALSE(cap.d.InitCargaString(QStringLiteral("5|A")));
    // Still the two good charges, so none of the four refused texts sent anything.
    EXPECT_EQ(cap.sent.size(), 2);
}

TEST(DispenserCharge, CancelClearsTheWorkingDose)
{
    Captured cap;
    // Starts at a value other than the expected 4, so the check fails if the handler is not
    // called.
    int lastStatus = 99;
    cap.d.OnChangeStatus = [&](QObject*, int v) { lastStatus = v; };
    cap.d.InitChargeFromDosis(dose(QStringLiteral("X"), counts28(QStringLiteral("1;0;0;0"))));
    // Starts the load before cancelling it, because status reports change the working dose only
    // after INIT. The cancel is thus tried on a load in progress.
    cap.d.SendINIT(QStringLiteral("1"));
    cap.d.Cancel();
    EXPECT_EQ(cap.d.Mode(), dm_cancel);
    EXPECT_EQ(lastStatus, 4);
    EXPECT_TRUE(cap.d.Dosis.ProductName.isEmpty());
    EXPECT_EQ(cap.d.Dosis.TotalPills, 0);
    EXPECT_FALSE(cap.d.EnableDiscount);
    EXPECT_EQ(cap.d.Blister_Position, -1);
}

// --- replies ---------------------------------------------------------------------------

QString status(const QString& mode, const QString& counts)
{
    // A status carries the mode, the product, a charged flag, the blister type and the counts.
    // Nothing is checked here, so the bad-input test can pass 27 counts or a letter through it.
    return QStringLiteral("status;") + mode + QStringLiteral(";IBUPROFENO;1;7x4;") + counts + QStringLiteral(";|");
}

// One dispenser takes the replies in turn and each overwrites what the one before left, so a new
// reply goes in with its own checks right behind it. Names are accepted in either case, as the
// status answers show.
TEST(DispenserReplies, EveryReplyIsParsed)
{
    Captured cap;
    TDispenser& d = cap.d;
    QStringList events;
    d.OnClose = [&](QObject*, int id) { events << QStringLiteral("close %1").arg(id); };
    d.OnValBarcode = [&](QObject*, const QString& id, const QString& g) { events << "val " + id + " " + g; };
    d.onGetBarcode = [&](QObject*, const QString& g) { events << "get " + g; };

    d.GetMessage(QStringLiteral("answerht;45;21;|"));
    EXPECT_EQ(d.aht_h, 45);
    EXPECT_EQ(d.aht_t, 21);
    d.GetMessage(QStringLiteral("ANSWERSTATUS;3;|"));
    EXPECT_EQ(d.Mode(), dm_Charged);
    EXPECT_EQ(d.ahs_s, dm_Charged);
    d.GetMessage(QStringLiteral("answerstatus;7;|"));
    EXPECT_EQ(d.Mode(), dm_init);
    d.GetMessage(QStringLiteral("answerstatus;9;|"));
    EXPECT_EQ(d.Mode(), dm_LoadInit);
    // An unknown code falls back to dm_init. The mode before it is dm_LoadInit, so the fallback
    // can be seen as a change.
    d.GetMessage(QStringLiteral("answerstatus;x;|"));
    EXPECT_EQ(d.Mode(), dm_init);
    d.GetMessage(QStringLiteral("answerversion;5.2.1;|"));
    EXPECT_EQ(d.av_v, QStringLiteral("5.2.1"));
    d.GetMessage(QStringLiteral("answerip;1.1.1.1;2.2.2.2;3.3.3.3;255.0.0.0;4.4.4.4;|"));
    EXPECT_EQ(d.ac_gatip, QStringLiteral("4.4.4.4"));
    EXPECT_EQ(d.ac_mip, QStringLiteral("1.1.1.1"));
    d.GetMessage(QStringLiteral("answerconfig;2;1;0;3;5.5.5.5;6.6.6.6;7.7.7.7;255.255.0.0;8.8.8.8;|"));
    // Four numbers come first, then five addresses. The address checked below is the seventh
    // field, which proves that the numbers do not shift the addresses.
    EXPECT_EQ(d.ac_idioma, 2);
    EXPECT_EQ(d.ac_carga, 3);
    EXPECT_EQ(d.ac_dip, QStringLiteral("7.7.7.7"));
    d.GetMessage(QStringLiteral("answerinfo;M1;D2;C3;P4;U5;B6;K7;R8;S9;S10;S11;S12;N13;T14;|"));
    EXPECT_EQ(d.ac_idMaq, QStringLiteral("M1"));
    EXPECT_EQ(d.ac_NivSeg, QStringLiteral("N13"));
    EXPECT_EQ(d.ac_TipoMaq, QStringLiteral("T14"));
    QStringList diag;
    for (int i = 0; i < 20; ++i)
        diag << QString::number(i);
    d.GetMessage(QStringLiteral("ANSWERDIAGNOSTIC;") + diag.join(QLatin1Char(';')) + QStringLiteral(";|"));
    EXPECT_EQ(d.ac_diag, diag);
    d.GetMessage(QStringLiteral("valbarcode;77;8470001234567;|"));
    EXPECT_EQ(d.ach_idMedicamento, QStringLiteral("77"));
    d.GetMessage(QStringLiteral("valbarcodeu;Nzc=;ODQ3MDAwMTIzNDU2Nw==;|"));
    EXPECT_EQ(d.ach_gtin, QStringLiteral("ODQ3MDAwMTIzNDU2Nw==")); // kept as received
    d.GetMessage(QStringLiteral("getbarcode;8470001234567;|"));
    d.GetMessage(QStringLiteral("getbarcodeu;ODQ3MDAwMTIzNDU2Nw==;|"));
    d.GetMessage(QStringLiteral("close;1234;|"));
    EXPECT_TRUE(d.ChargeIsClosed());
    EXPECT_EQ(d.ach_idpaciente, 1234);
    // The plain and the U form of a barcode message give the handlers the same decoded texts, in
    // the order received, even though the stored gtin stays encoded.
    EXPECT_EQ(events,
              (QStringList{"val 77 8470001234567", "val 77 8470001234567", "get 8470001234567", "get 8470001234567",
                           "close 1234"}));
}

TEST(DispenserReplies, StatusUpdatesTheWorkingDoseOnlyAfterInit)
{
    Captured cap;
    TDispenser& d = cap.d;
    struct Seen {
        TArrayPastillas counts;
        int total, current;
        enum_DispenserMode mode;
        QString product;
    };
    // Keeps a copy of the arguments of each event, so the first report can still be compared after
    // the second has arrived.
    std::vector<Seen> seen;
    d.OnChangeState = [&](QObject*, const TArrayPastillas& c, int t, int cur, enum_DispenserMode m, const QString& p) {
        seen.push_back({c, t, cur, m, p});
    };
    d.InitChargeFromDosis(dose(QStringLiteral("IBUPROFENO"), counts28(QStringLiteral("1;0;1;0"))));
    // Four pills placed, one at the first intake of each of the first four days. The plan of
    // 1;0;1;0 over seven days makes 14, hence the total and the current count expected below.
    const QString half = QStringLiteral("1;0;0;0;1;0;0;0;1;0;0;0;1;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0");

    d.GetMessage(status(QStringLiteral("2"), half));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(d.Dosis.FDosis, d.Dosis.FDosisOriginal); // untouched before INIT
    EXPECT_EQ(seen[0].counts[0], 1);
    EXPECT_EQ(seen[0].mode, dm_Charging);
    EXPECT_TRUE(d.IsBlisterCharged);
    EXPECT_EQ(d.BlisterTypeCharged, QStringLiteral("7x4"));

    // From here on reports are written into the working dose. The same status is sent again, so
    // any difference from the first pass comes from INIT alone.
    d.SendINIT(QStringLiteral("1"));
    d.GetMessage(status(QStringLiteral("2"), half));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].total, 14);
    EXPECT_EQ(seen[1].current, 4);
    EXPECT_EQ(d.Dosis.FDosis[0], 1);
    // The third cell was planned with 1 and is reported as 0: the dose now shows what was placed
    // and no longer the plan.
    EXPECT_EQ(d.Dosis.FDosis[2], 0);
    EXPECT_EQ(seen[1].product, QStringLiteral("IBUPROFENO"));
}

TEST(DispenserReplies, SeveralMessagesInOneText)
{
    Captured cap;
    int states = 0;
    cap.d.OnChangeState = [&](QObject*, const TArrayPastillas&, int, int, enum_DispenserMode, const QString&) {
        ++states;
    };
    cap.d.GetMessage(QStringLiteral("answerht;45;21;|")
                     + status(QStringLiteral("1"), counts28(QStringLiteral("0;0;0;0"))));
    EXPECT_EQ(cap.d.aht_h, 45);
    EXPECT_EQ(states, 1);
    EXPECT_EQ(cap.d.Mode(), dm_started);
    // Handling stops at the first empty message.
    cap.d.GetMessage(QStringLiteral("answerht;1;2;|  |answerht;3;4;|"));
    // The blanks between two '|' count as an empty message, so the answer after them is not read
    // and the humidity stays at 1.
    EXPECT_EQ(cap.d.aht_h, 1);
}

TEST(DispenserReplies, BadInputIsIgnoredWithoutHarm)
{
    Captured cap;
    TDispenser& d = cap.d;
    int states = 0, closes = 0;
    d.OnChangeState = [&](QObject*, const TArrayPastillas&, int, int, enum_DispenserMode, const QString&) { ++states; };
    d.OnClose = [&](QObject*, int) { ++closes; };
    // Puts known values in place first. A bad message that was applied even in part would change
    // one of them.
    d.GetMessage(QStringLiteral("answerht;45;21;|"));
    d.GetMessage(QStringLiteral("answerstatus;3;|"));

    const QStringList bad = {
        QStringLiteral("answerht;abc;21;|"), // not a number
        QStringLiteral("answerht;45;|"), // a field missing
        status(QStringLiteral("1"), counts28(QStringLiteral("1;0;0;0")).section(';', 0, 26)), // 27 counts
        status(QStringLiteral("1"), counts28(QStringLiteral("1;x;0;0"))), // a count not a number
        status(QStringLiteral("1"), counts28(QStringLiteral("1;-2;0;0"))), // negative count
        QStringLiteral("close;|"),
        QStringLiteral("close; ;|"),
        QStringLiteral("answerconfig;1;2;|"),
        QStringLiteral("answerip;1.1.1.1;|"),
        QStringLiteral("valbarcode;77;|"),
        QStringLiteral("hello;world;|"),
        QStringLiteral(";;;|"),
        QStringLiteral("status|"),
        QString(),
    };
    for (const QString& m : bad)
        d.GetMessage(m);
    EXPECT_EQ(d.aht_h, 45);
    EXPECT_EQ(d.aht_t, 21);
    // The bad status texts carry mode 1. The mode is still dm_Charged, so a status with wrong
    // counts is dropped whole, before its mode is taken over.
    EXPECT_EQ(d.Mode(), dm_Charged);
    EXPECT_EQ(states, 0);
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(d.ChargeIsClosed());
}

TEST(DispenserReplies, ACloseNamingAPatientReferenceClosesTheBlister)
{
    // The start order sends the patient's reference, and the machine names
    // it back in its close: a text reference must close the blister too.
    Captured cap;
    TDispenser& d = cap.d;
    QStringList closes;
    d.OnClose = [&](QObject*, int id) { closes << QString::number(id); };
    d.GetMessage(QStringLiteral("close;P-17;|"));
    d.GetMessage(QStringLiteral("close;0042;|"));
    // A reference that is not a number is reported as 0, and leading zeros are lost, 0042 becoming
    // 42. A handler must not read 0 as "no close": a close without any reference raises no event
    // at all.
    EXPECT_EQ(closes, (QStringList{"0", "42"}));
    EXPECT_TRUE(d.ChargeIsClosed());
    EXPECT_EQ(d.ach_idpaciente, 42);
}

TEST(DispenserReplies, ModeCodes)
{
    // Codes and modes do not map one to one. Code 6 gives dm_init, as code 7 does in the reply
    // test, and modes without a code of their own, such as dm_pause, give -1.
    EXPECT_EQ(dispenserModeFromCode(QStringLiteral("1")), dm_started);
    EXPECT_EQ(dispenserModeFromCode(QStringLiteral("5")), dm_error);
    EXPECT_EQ(dispenserModeFromCode(QStringLiteral("6")), dm_init);
    EXPECT_EQ(dispenserStatusCode(dm_error), 5);
    EXPECT_EQ(dispenserStatusCode(dm_LoadInit), 9);
    EXPECT_EQ(dispenserStatusCode(dm_pause), -1);
    EXPECT_EQ(dispenserStatusCode(dm_error_spd), -1);
    EXPECT_EQ(dispenserStatusCode(dm_none), -1);
}

} // namespace
} // namespace qorv
