// A text order read from the file's own bytes, decoding only the fields
// kept, gives the load file and the errors its decoded lines give.
#include "interfaces/orders/OrderConversion.h"
#include "interfaces/orders/TextOrders.h"

#include "base/Cp1252.h"
#include "support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qorv;

namespace textorderbytes {

// Reads the same order twice, once as raw byte lines and once as decoded text lines, and demands
// the same outcome. byteLines() splits the bytes, and textLines() decodes those same pieces, so
// both sides agree on where a line ends. outcome() runs a reader on empty tables and gives back
// either the load file's bytes or the error text, which makes a success and a refusal comparable
// in one way. The clock is fixed, so both runs work from the same time.
const QDateTime kNow(QDate(2024, 3, 4), QTime(10, 0), Qt::UTC);

// The views point into the given bytes and copy nothing, so the array must outlive the list. A
// line break at the very end adds no empty line, while a blank line in the middle is kept, which
// keeps the line numbers in error texts right.
QList<QByteArrayView> byteLines(const QByteArray& bytes)
{
    QList<QByteArrayView> out;
    for (QByteArrayView rest(bytes); !rest.isEmpty();) {
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        // Takes off one carriage return, so CRLF and LF files give the same lines.
        if (line.endsWith('\r'))
            line.chop(1);
        out.append(line);
    }
    return out;
}

// Decodes after the split, line by line, so the two lists have equal length and order.
QStringList textLines(const QByteArray& bytes)
{
    QStringList out;
    for (QByteArrayView line : byteLines(bytes))
        out.append(fromCp1252(line.toByteArray()));
    return out;
}

// The load file a reader's tables give, or the reader's error.
QByteArray outcome(const std::function<void(OrderTables&)>& read, const QString& path)
{
    OrderTables t;
    try {
        read(t);
    } catch (const OrderError& e) {
        // Error texts are turned into UTF-8 here, while a load file comes back as the raw bytes on
        // disk. That is why the expected beginnings below spell names with code page bytes but
        // errors with plain accented letters.
        return "error: " + e.text().toUtf8();
    }
    EscribirFicheroCarga(path, t, kNow.date());
    QFile f(path);
    // If both runs failed to leave a readable file they would still compare equal, but no expected
    // beginning starts with "unreadable", so the test fails all the same.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
}

// careHome picks the reader: true for LeerPedidoResiplus(), false for LeerPedidoAnchoFijo().
struct Case {
    const char* name;
    bool careHome;
    QByteArray bytes;
    const char* starts; // the outcome's beginning
};

// Builds a line by position: 116 characters up to the doctor's field, 7 fixed ones, 3 for the
// code, 15 for the drug, 2 fixed, then 8 for the time and 6 for the date, 157 in all.
// leftJustified() pads but does not cut, so a value longer than its field would shift everything
// after it. The short-line case keeps 130 characters and so ends inside the drug field.
QByteArray fixedLine(const QByteArray& name, const QByteArray& patient, const char* code, const QByteArray& drug,
                     const char* time, const char* date)
{
    return name.leftJustified(30, ' ') + patient.leftJustified(15, ' ') + QByteArray("HOME").leftJustified(30, ' ')
        + QByteArray(15, ' ') + QByteArray("DR").leftJustified(26, ' ') + "1PNEW01" + code + drug.leftJustified(15, ' ')
        + "1B" + time + date;
}

TEST(TextOrderBytes, ReadFromTheBytesAsFromTheDecodedLines)
{
    test::TempProgramFolder folder;
    // Some literals are broken after a hex escape because the next character is itself a hex
    // digit: unbroken, the A that follows \xCD would be read as part of the escape. The first case
    // also puts a no-break space, \xA0, beside an identifier, and uses \x81, which has no
    // character assigned in Windows-1252.
    const Case cases[] = {
        {"care home, names in the code page, blanks around ids", true,
         "01;R;RESIDENCIA \xC1GUILA;;;;;;;;1\r\n"
         "03;7;JOS\xC9;MU\xD1OZ\r\n"
         "05;\xA0 7 ;700001;PARACETAMOL \xC1;0800;1,00;1300;0,50;2000;1,50;2330;0,25;;;;;;;;;;;;DR "
         "\xD1;20240304;;20240304\r\n"
         "05;7;700002;DRUG \x81;0800;0,66;;;;;;;;;;;;;;;;;;DR;20240304;;20240305\r\n"
         "05;7;700001;PARACETAMOL \xC1;0800;0,75;;;;;;;;;;;;;;;;;;DR \xD1;20240304;;20240306\r\n"
         "03;8;ANA;RUIZ\r\n"
         "05;8;700001;PARACETAMOL;0900;2,00;1400;1,00;;;;;;;;;;;;;;;;DR;20240304;;20240304\r\n"
         "99;\r\n",
         "R1;7;JOS\xC9 MU\xD1OZ;"},
        {"care home, takes by position, a second header, LF only", true,
         "01;R;HOME;;;;;;;;0\n"
         "03;1;A;B\n"
         "05;1;700001;X;0100;1,00;0200;1,00;0300;1,00;0400;1,00;1230;0,50;;;;;;;;;;DR;20240304;;20240307\n"
         "01;R;OTHER;;;;;;;;1\n"
         "05;1;700001;X;0100;1,00;0200;1,00;;;;;;;;;;;;;;;;DR;20240304;;20240308\n"
         "99;\n",
         "R1;1;A B;"},
        {"care home, a date that does not read", true,
         "01;R;HOME;;;;;;;;1\r\n03;1;A;B\r\n05;1;700001;X;0800;1,00;;;;;;;;;;;;;;;;;;DR;20240304;;2024\xC1"
         "304\r\n99;\r\n",
         "error: línea 3: fecha (campo 27) '2024Á304' no es una fecha aaaammdd"},
        {"care home, a quantity that does not read", true,
         "01;R;HOME;;;;;;;;1\r\n03;1;A;B\r\n05;1;700001;X;0800;1,\xBD;;;;;;;;;;;;;;;;;;DR;20240304;;20240304\r\n99;"
         "\r\n",
         "error: línea 3: la cantidad '1,½' no es un número"},
        {"fixed width, names in the code page", false,
         fixedLine("MAR\xCD"
                   "A",
                   "P1", "010", "700001", "08:00:00", "240304")
             + "\r\n"
             + fixedLine("MAR\xCD"
                         "A",
                         "P1", "005", "700001", "13:00:00", "240304")
             + "\r\n"
             + fixedLine("MAR\xCD"
                         "A",
                         "P1", "015", "700002", "20:00:00", "240305")
             + "\r\n" + fixedLine("JOS\xC9", "P2", "002", "700001", "23:00:00", "240304") + "\r\n"
             + fixedLine("JOS\xC9", "P2", "003", "700001", "08:00:00", "240306") + "\r\n",
         "R1;P1;MAR\xCD"
         "A"},
        {"fixed width, a time that does not read", false,
         fixedLine("A", "P1", "010", "700001", "08:00:00", "240304") + "\r\n"
             + fixedLine("A", "P1", "010", "700001", "8h:00:00", "240304") + "\r\n",
         "error: línea 2: '8h:00:00' no es una hora del día"},
        {"fixed width, a short line", false,
         fixedLine("A", "P1", "010", "700001", "08:00:00", "240304").left(130) + "\r\n",
         "error: línea 1: la línea está cortada: tiene 130 caracteres"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These views look into c.bytes, which lives as long as the cases array, so they stay
        // valid through both runs.
        const QList<QByteArrayView> bytes = byteLines(c.bytes);
        const QStringList text = textLines(c.bytes);
        QByteArray fromBytes, fromText;
        if (c.careHome) {
            // The argument's type chooses the overload, byte views here and a string list below.
            // The two runs write to different files, so neither can read back the other's result.
            fromBytes = outcome([&](OrderTables& t) { LeerPedidoResiplus(bytes, t, QString(), kNow); },
                                folder.file(QStringLiteral("bytes.Qorv")));
            fromText = outcome([&](OrderTables& t) { LeerPedidoResiplus(text, t, QString(), kNow); },
                               folder.file(QStringLiteral("text.Qorv")));
        } else {
            fromBytes = outcome([&](OrderTables& t) { LeerPedidoAnchoFijo(bytes, t, kNow); },
                                folder.file(QStringLiteral("bytes.Qorv")));
            fromText = outcome([&](OrderTables& t) { LeerPedidoAnchoFijo(text, t, kNow); },
                               folder.file(QStringLiteral("text.Qorv")));
        }
        // The decoded side is checked against the known beginning and the byte side against the
        // decoded one. Equality alone would also pass if both were wrong in the same way.
        EXPECT_TRUE(fromText.startsWith(c.starts)) << fromText.constData();
        EXPECT_EQ(fromBytes, fromText);
    }
}

} // namespace textorderbytes
