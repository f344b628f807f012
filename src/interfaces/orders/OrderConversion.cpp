/*
 * Turns order files into load files made of R1, L1, R2 and L2 records. Each public converter gives
 * convert() a reader that fills the order tables; convert() then has EscribirFicheroCarga() write
 * them and turns order and load-file errors into a reason. Readers are chosen by extension and
 * content, covering care-home text, fixed-width text and XML that may be enciphered.
 * ConvertirPedidoDeConsola() chooses the converter by country, holds an order back while its load
 * file exists, and deletes the order only after a successful conversion.
 */
#include "interfaces/orders/OrderConversion.h"

#include "base/Cp1252.h"
#include "base/Log.h"
#include "interfaces/orders/OrderFileCipher.h"
#include "interfaces/orders/TextOrders.h"
#include "interfaces/orders/TimeBands.h"
#include "interfaces/orders/XmlOrders.h"
#include "loading/format/LoadFileWriter.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>

#include <algorithm>
#include <functional>

namespace qorv {

namespace {

QString shortDate(const QDate& d)
{
    // Written by hand: a load file holds several dates a load, and the
    // formatter parses its pattern again for each.
    if (!d.isValid() || d.year() < 1000 || d.year() > 9999)
        return d.toString(QStringLiteral("dd/MM/yyyy"));
    int y = 0, m = 0, day = 0;
    d.getDate(&y, &m, &day);
    // Exactly four year digits are written, hence the range check above. For 5 March 2024 the day
    // gives 0 and 5, the month 0 and 3, and the year 2024 / 1000 = 2, 2024 / 100 % 10 = 0, 2024 /
    // 10 % 10 = 2 and 2024 % 10 = 4.
    const char16_t text[10] = {char16_t(u'0' + day / 10), char16_t(u'0' + day % 10),     u'/',
                               char16_t(u'0' + m / 10),   char16_t(u'0' + m % 10),       u'/',
                               char16_t(u'0' + y / 1000), char16_t(u'0' + y / 100 % 10), char16_t(u'0' + y / 10 % 10),
                               char16_t(u'0' + y % 10)};
    return QString(reinterpret_cast<const QChar*>(text), 10);
}

// The row's 28 counts joined by "-": its count text without the last ";",
// every ";" a "-". Counts are mostly a single digit, written directly.
using CountsText = QVarLengthArray<QChar, 2 * 28>;
void countsJoined(const PosologyRow& p, CountsText& out)
{
    // The caller reuses one buffer for all rows, so it is emptied first. 28 single digits and 27
    // dashes make 55 characters, which fit the 56 held inline; longer counts make the array grow.
    out.clear();
    for (int count : p.counts) {
        if (!out.isEmpty())
            out.append(QLatin1Char('-'));
        if (count >= 0 && count <= 9) {
            out.append(QChar(u'0' + count));
        } else {
            const QString number = QString::number(count);
            out.append(number.constData(), number.size());
        }
    }
}

QString extensionOf(const QString& path)
{
    // Upper case lets ".txt" and ".TXT" compare equal; only the part after the last dot counts.
    return QFileInfo(path).suffix().toUpper();
}

// The common frame of the converters. The load file is written only after the reader has returned,
// so an order refused while reading leaves none behind. OrderError and LoadFileError end up in the
// result's reason; other exceptions pass on to the caller.
OrderConversionResult convert(const QString& orderPath, const QString& loadPath, const OrderConversionOptions& options,
                              const std::function<void(OrderTables&)>& read)
{
    OrderConversionResult result;
    try {
        if (orderPath.isEmpty())
            throw OrderError(QStringLiteral("no se ha indicado el fichero de pedido"));
        OrderTables t;
        read(t);
        EscribirFicheroCarga(loadPath, t, options.now.date());
        result.ok = true;
        LogWrite(QStringLiteral(": ORDERS: %1 converted into %2 (%3 loads)")
                     .arg(QFileInfo(orderPath).fileName(), QFileInfo(loadPath).fileName())
                     .arg(t.loads.size()));
    } catch (const OrderError& e) {
        result.reason = e.text();
    } catch (const LoadFileError& e) {
        result.reason = e.text();
    }
    if (!result.ok)
        LogWrite(QStringLiteral(": ORDERS: %1 not converted: %2").arg(QFileInfo(orderPath).fileName(), result.reason));
    return result;
}

// Leaves the reader by an exception that convert() turns into the reason, so the callers need no
// return after it.
[[noreturn]] void notTaken(const QString& orderPath, const QString& why)
{
    throw OrderError(QStringLiteral("%1 no se admite aquí: %2").arg(QFileInfo(orderPath).fileName(), why));
}

QString iniEnciphered(const char* name)
{
    return IniKey{IniScope::Own, QStringLiteral("VERSION"), QString::fromLatin1(name), QString()}.readEnciphered();
}

} // namespace

// Judges by the first bytes alone: after an optional UTF-8 mark, whatever does not begin with
// "<?xml" counts as enciphered. That includes an empty file and XML without its declaration.
bool EsFicheroCifrado(const QByteArray& bytes)
{
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    if (b.isEmpty())
        return true;
    return !b.startsWith("<?xml");
}

// The main executable takes the value from the loaded preferences, or an empty string while there
// are none; other programs read it from the ini. LeerInterDsalt() follows the same rule.
QString LeerInterDkey()
{
    if (EsEjecutablePrincipal())
        return Preferences ? Preferences->InterDkey : QString();
    return iniEnciphered("INTERDKEY");
}

QString LeerInterDsalt()
{
    if (EsEjecutablePrincipal())
        return Preferences ? Preferences->InterDsalt : QString();
    return iniEnciphered("INTERDSALT");
}

void EscribirFicheroCarga(const QString& path, const OrderTables& t, const QDate& today)
{
    // Pointers are sorted instead of the records, so the caller's tables keep their order and
    // nothing is copied.
    QList<const OrderLoad*> loads;
    for (const OrderLoad& l : t.loads)
        loads.append(&l);
    std::stable_sort(loads.begin(), loads.end(),
                     [](const OrderLoad* a, const OrderLoad* b) { return a->Numcarga < b->Numcarga; });
    QList<const PosologyRow*> rows;
    for (const PosologyRow& p : t.posology)
        rows.append(&p);
    // Orders by load, then medication, then portion; rows equal in all three stay as they were
    // read. The load number must come first because the writing loop below walks loads and rows
    // side by side.
    std::stable_sort(rows.begin(), rows.end(), [](const PosologyRow* a, const PosologyRow* b) {
        if (a->Numcarga != b->Numcarga)
            return a->Numcarga < b->Numcarga;
        // A medication's rows mostly share one text, as do the portions.
        auto same = [](const QString& x, const QString& y) {
            // Compares the buffers' addresses, not their text. True proves the strings equal at
            // little cost; false proves nothing, so the text comparison still follows.
            return x.constData() == y.constData() && x.size() == y.size();
        };
        if (!same(a->IDMedicamento, b->IDMedicamento) && a->IDMedicamento != b->IDMedicamento)
            return a->IDMedicamento < b->IDMedicamento;
        return !same(a->porcion, b->porcion) && a->porcion < b->porcion;
    });

    LoadFileWriter out;
    // The file's size, a little over: its records' fields and each one's
    // separators and line end, the dates 10 characters and the counts 55.
    qsizetype size = 0;
    for (const OrderLoad* l : loads)
        size += 2 * (l->PatientId.size() + l->PatientName.size()) + l->Farmacia.size() + l->FarmaTelef.size() + 110;
    for (const PosologyRow* p : rows)
        size += 2 * (p->IDMedicamento.size() + p->Medicamento.size() + p->Descripcion.size()) + p->porcion.size()
            + p->IDMedicamento.size() + 100;
    // Only a reservation to avoid regrowth; a wrong estimate does not change what is written.
    out.reserve(size);
    const QString todayText = shortDate(today);
    CountsText counts;
    // One iterator serves all the loads, which works because both lists are sorted by load number.
    // With loads 1 and 3 and rows for 1, 1, 2 and 3, load 1 writes two rows, the row for 2 is
    // skipped for want of a load, and load 3 writes the last. Of two loads with the same number,
    // the first takes the rows.
    auto row = rows.cbegin();
    for (const OrderLoad* l : loads) {
        const QString number = QString::number(l->Numcarga);
        out.addRecordViews(
            u"R1", {l->PatientId, l->PatientName, todayText, number, shortDate(l->fecini), shortDate(l->fecFin)});
        // R1 closes with fecFin while L1 carries FecfinRB; these are separate fields and must not
        // be swapped.
        out.addRecordViews(u"L1",
                           {l->PatientId, l->PatientName, number, todayText, shortDate(l->fecini),
                            shortDate(l->FecfinRB), l->Farmacia, l->FarmaTelef, u" ", u" "});
        while (row != rows.cend() && (*row)->Numcarga < l->Numcarga)
            ++row;
        for (; row != rows.cend() && (*row)->Numcarga == l->Numcarga; ++row) {
            const PosologyRow& p = **row;
            QString name = p.Medicamento;
            // Only the R2 record gets this completed name. Code 123456 with no name and portion
            // 0.5 becomes "(0.5) 123456 .....", while portion 1 adds no prefix.
            if (name.isEmpty() || name == QLatin1String(" "))
                name = p.IDMedicamento + QStringLiteral(" .....");
            if (p.porcion != QLatin1String("1"))
                name = QLatin1Char('(') + p.porcion + QStringLiteral(") ") + name;
            // Both branches are views, of the row's own text or of a literal, so nothing is copied
            // and neither can expire before the record is added.
            const QStringView description = p.Descripcion.isEmpty() || p.Descripcion == QLatin1String(" ")
                ? QStringView(u"....")
                : QStringView(p.Descripcion);
            countsJoined(p, counts);
            out.addRecordViews(u"R2",
                               {p.IDMedicamento, name, description, QStringView(counts.constData(), counts.size())});
            // L2 repeats the medication with its name and description as read, without the fillers
            // and the portion used in R2.
            out.addRecordViews(u"L2", {p.IDMedicamento, p.Medicamento, p.Descripcion, u" ", u"1"});
        }
    }
    out.save(path);
}

OrderConversionResult ConvertirFicheroTxt(const QString& orderPath, const QString& loadPath,
                                          const OrderConversionOptions& options)
{
    return convert(orderPath, loadPath, options, [&](OrderTables& t) {
        if (extensionOf(orderPath) != QLatin1String("TXT"))
            notTaken(orderPath, QStringLiteral("solo se admiten ficheros .TXT de residencia"));
        const OrderText order = leerTextoPedido(orderPath);
        // Tested before the general check so that a file cut short is reported with its own
        // reason.
        if (EsFicheroResiplusCortado(order.lines))
            notTaken(orderPath, TextoResiplusCortado());
        if (!EsFicheroResiplus(order.lines))
            notTaken(orderPath,
                     QStringLiteral("no es un fichero de pedido de residencia (registros 01, 03, 05 ... 99)"));
        // This is the only reader call here that passes on options.progress.
        LeerPedidoResiplus(order.lines, t, QString(), options.now, options.progress);
    });
}

// Text that is neither cut short nor recognised as a care-home file goes to the fixed-width reader
// without further checks; whether it is a valid order is left to that reader.
OrderConversionResult ConvertirFicheroTxtXml(const QString& orderPath, const QString& loadPath,
                                             const OrderConversionOptions& options)
{
    return convert(orderPath, loadPath, options, [&](OrderTables& t) {
        const QString ext = extensionOf(orderPath);
        if (ext == QLatin1String("TXT")) {
            const OrderText order = leerTextoPedido(orderPath);
            // A care-home file cut short is no fixed-width order.
            if (EsFicheroResiplusCortado(order.lines))
                notTaken(orderPath, TextoResiplusCortado());
            // A fixed-width order of one or two lines is no care-home file.
            if (order.lines.size() >= 3 && EsFicheroResiplus(order.lines))
                LeerPedidoResiplus(order.lines, t, QString(), options.now);
            else
                LeerPedidoAnchoFijo(order.lines, t, options.now);
        } else if (ext == QLatin1String("XML")) {
            LeerPedidoXmlOrdering(leerBytesPedido(orderPath), t, options.now);
        } else {
            notTaken(orderPath, QStringLiteral("solo se admiten ficheros .TXT y .XML"));
        }
    });
}

OrderConversionResult ConvertirFicheroUnidosis(const QString& orderPath, const QString& loadPath,
                                               const OrderConversionOptions& options)
{
    return convert(orderPath, loadPath, options, [&](OrderTables& t) {
        // Read for each conversion, so a change to the bands in the ini applies to the next order.
        const IniBandSets bands = LeerFranjasIni();
        if (extensionOf(orderPath) != QLatin1String("XML"))
            notTaken(orderPath, QStringLiteral("solo se admiten exportaciones .XML de residencia"));
        const QByteArray bytes = leerBytesPedido(orderPath);
        // Plain XML goes to the reader as raw bytes; the rest of this function handles only
        // enciphered files, whose deciphered text goes in as a QString.
        if (!EsFicheroCifrado(bytes)) {
            LeerPedidoXmlCareHome(bytes, t, bands.bands, bands.defFranja, options.now);
            return;
        }
        // The cipher works on the file's lines joined by CR LF, with one
        // after the last; the order file itself stays as it is.
        QStringList lines = fromCp1252(bytes).split(QLatin1Char('\n'));
        // "A\r\nB\r\n" splits into "A\r", "B\r" and an empty piece; with the CRs and that piece
        // removed, the join gives "A\r\nB\r\n" again. A file with bare LF ends, or with no end on
        // its last line, comes out the same.
        for (QString& line : lines)
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        const QString text = lines.isEmpty() ? QString() : lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        OrderFileCipher& cipher = options.cipher ? *options.cipher : defaultOrderFileCipher();
        const QString plain = DescifrarTextoPedido(text, LeerInterDkey(), LeerInterDsalt(), cipher);
        // Empty text counts as a failed decipherment, so the XML reader is not called with it.
        if (plain.isEmpty())
            throw OrderError(QStringLiteral("no se ha podido descifrar el fichero de pedido"));
        LeerPedidoXmlCareHome(plain, t, bands.bands, bands.defFranja, options.now);
    });
}

OrderConversionResult ConvertirPedidoDeConsola(const QString& orderPath, const QString& country, bool todoMode,
                                               const OrderConversionOptions& options)
{
    const QFileInfo info(orderPath);
    const QString loadPath = info.dir().filePath(info.completeBaseName() + QStringLiteral(".Qorv"));
    const QString ext = info.suffix().toUpper();
    const bool txtOrXml = ext == QLatin1String("TXT") || ext == QLatin1String("XML");
    OrderConversionResult result;
    // A load file of that name (in any letter case) is another load still to
    // be filled or written back: the order waits until it is gone.
    for (const QString& name : info.dir().entryList({info.completeBaseName() + QStringLiteral(".*")}, QDir::Files)) {
        if (name.compare(QFileInfo(loadPath).fileName(), Qt::CaseInsensitive) == 0) {
            result.reason = QStringLiteral("%1 espera: ya existe el fichero de cargas %2").arg(info.fileName(), name);
            LogWrite(QStringLiteral(": ORDERS: ") + result.reason);
            return result;
        }
    }
    if (country == QLatin1String("7") && txtOrXml) {
        result = ConvertirFicheroTxtXml(orderPath, loadPath, options);
    } else if (country == QLatin1String("3") && txtOrXml) {
        result = ConvertirFicheroUnidosis(orderPath, loadPath, options);
    } else if (country == QLatin1String("0") && todoMode && ext == QLatin1String("TXT")) {
        result = ConvertirFicheroTxt(orderPath, loadPath, options);
    } else {
        // ConsoleOrderConverter tests the same cases beforehand, so this answer is for callers
        // that come here directly.
        result.reason =
            QStringLiteral("no hay conversor de pedidos para %1 en el país %2").arg(info.fileName(), country);
        LogWrite(QStringLiteral(": ORDERS: ") + result.reason);
        return result;
    }
    // The order goes only once its load file is written. If the removal fails the result stays ok,
    // and a later call for the same order waits for as long as the load file is there.
    if (result.ok && !QFile::remove(orderPath))
        LogWrite(QStringLiteral(": ORDERS: %1 converted but not deleted").arg(info.fileName()));
    return result;
}

} // namespace qorv
