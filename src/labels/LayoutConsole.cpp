// The load-file console's label: one A5 sheet in landscape, values only.
// The outside half carries the patient, the load, the pharmacy and the
// medication outside the blister; the inside half the blister's medication
// and the doctor; the codes and the product logo go where IPosLogoEti says.
#include "labels/LayoutConsole.h"

#include "base/IniFile.h"
#include "base/Log.h"
#include "labels/LabelContext.h"
#include "labels/LabelText.h"
#include "labels/LayoutSupport.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <algorithm>
#include <vector>

namespace qorv::labels {

using namespace detail;

namespace {

// Builds a key of the VERSION section in the Own scope; the offsets, the printer and the logo
// position of fromIni() go through it, so they share one section of the file.
IniKey versionKey(const char* name, const char* def)
{
    return IniKey{IniScope::Own, QStringLiteral("VERSION"), QString::fromLatin1(name), QString::fromLatin1(def)};
}

// Accepts a decimal comma as well as a point: " -2,5 " is trimmed and reads as -2.5. Text that is
// no number, such as "1.234,5", which turns into "1.234.5", counts as 0, so a bad entry means no
// offset.
double readMm(const IniKey& key)
{
    bool ok = false;
    const double v = key.read().trimmed().replace(u',', u'.').toDouble(&ok);
    return ok ? v : 0;
}

// The page of the design with the header texts set.
Page designPage(const QColor& colour)
{
    Page page;
    page.sizeMm = QSizeF(kA5Width, kA5Height);
    const FontSpec m5 = courier(5);
    Item& rect = page.add(shapeItem(QStringLiteral("MaqColor"), QRectF(8.5, 11.6, 120.9, 8.2), ShapeKind::Rectangle));
    rect.color = colour;
    rect.fill = colour;
    // The sample texts stay on the label until EtiquetaDosarion replaces them through setText,
    // which finds an item by its name. A name changed here must be changed there too.
    label(page, "QRFueraPaciente", 21.2, 44.7, 49.5, 4.5, sampleText("QRFueraPaciente", "0000-0000"), arial(9, true));
    label(page, "QRFueraCodigo", 76.7, 45.2, 21.4, 4.5, sampleText("QRFueraCodigo", "0000-0000"));
    label(page, "QRFueraBlister", 36.0, 51.6, 21.4, 4.5, sampleText("QRFueraBlister", "0000-0000"));
    label(page, "QRFueraPreparado", 76.7, 51.6, 20.9, 4.5, sampleText("QRFueraPreparado", "0000-0000"));
    label(page, "QRFueraInicio", 33.3, 57.4, 20.9, 4.5, sampleText("QRFueraInicio", "0000-0000"));
    label(page, "QRFueraFin", 76.7, 57.4, 20.9, 4.5, sampleText("QRFueraFin", "0000-0000"));
    label(page, "QRFueraFarmacia", 33.3, 63.0, 39.7, 4.5, sampleText("QRFueraFarmacia", "0000-0000"));
    label(page, "QRFueraTelefono", 77.0, 63.0, 15.6, 4.5, sampleText("QRFueraTelefono", "0000-0000"));
    // The two memos take their lines sheet by sheet. The font and the box height decide how many
    // lines a sheet holds, and the fixed pitch keeps the padded columns aligned.
    memo(page, "LMedicamentos", 116.7, 54.0, 77.0, 36.2, m5);
    memo(page, "LOtros", 13.8, 79.1, 88.1, 25.1, m5);
    label(page, "QRDentroFarmacia", 144.5, 100.5, 40.2, 4.5, sampleText("QRDentroFarmacia", "0000-0000"));
    label(page, "QRDentroTelefono", 144.5, 105.3, 15.6, 4.5, sampleText("QRDentroTelefono", "0000-0000"));
    return page;
}

// The lines of `entries` on sheets of `capacity` lines, an entry kept on
// one sheet unless it is longer than a sheet.
std::vector<QStringList> packOnSheets(const QList<QStringList>& entries, int capacity)
{
    std::vector<QStringList> sheets;
    for (const QStringList& entry : entries) {
        for (int i = 0; i < entry.size(); ++i) {
            // A new sheet starts when there is none, when the last is full, or before an entry
            // that would not fit in the rest but does fit on a sheet. With capacity 10 and 8 lines
            // used, an entry of 3 moves on whole, while one of 12 puts 2 lines here and 10 on the
            // next sheet.
            const bool fresh = sheets.empty() || sheets.back().size() >= capacity
                || (i == 0 && sheets.back().size() + entry.size() > capacity && entry.size() <= capacity);
            if (fresh)
                sheets.emplace_back();
            sheets.back() << entry[i];
        }
    }
    return sheets;
}

} // namespace

ConsoleLabelSettings ConsoleLabelSettings::fromIni()
{
    ConsoleLabelSettings s;
    s.dx = readMm(versionKey("dx", "0"));
    s.dy = readMm(versionKey("dy", "0"));
    s.printer = versionKey("PRINTER", "").read();
    s.posLogo = versionKey("IPOSLOGOETI", "0").readInt();
    // Codes are printed unless the preferences are loaded and iPrintQR is 0.
    s.printCodes = !Preferences || Preferences->iPrintQR != 0;
    return s;
}

// Lays out one page as a template, fills in the header and codes, then copies it for each sheet of
// medication lines. Nothing is printed here; codes that could not be made are reported in the
// notes of the outcome.
ConsoleLabelOutcome EtiquetaDosarion(const ConsoleLabelRecord* record, const QList<ConsoleLabelLine>* blister,
                                     const QList<ConsoleLabelLine>* others, const QColor& machineColour,
                                     const ConsoleLabelSettings& settings)
{
    ConsoleLabelOutcome out;
    out.document.title = QStringLiteral("Etiquetas ");
    // One list is enough, and either may be null, hence the separate tests below. Without a record
    // or without both lists the outcome is a single page with the sample texts, a white bar and no
    // codes.
    const bool data = record && (blister || others);
    const QColor colour = data ? machineColour : QColor(Qt::white);
    Page page = designPage(colour);

    // Logo and QR code.
    QRectF logoBox(42.6, 27.5, 15.6, 17.5);
    QRectF qrBox(148.2, 78.1, 21.7, 23.8);
    if (settings.posLogo == 0) {
        logoBox = QRectF(42.6, 30.2, 32.8, 12.4);
        qrBox = QRectF(47.6, 100.5, 21.7, 23.8);
    } else if (settings.posLogo == 1) {
        logoBox = QRectF(44.5, 105.8, 23.8, 12.4);
        qrBox = QRectF(149.0, 79.4, 21.7, 23.8);
    }
    Item& logo = picture(page, "QRFueraLogo", logoBox.x(), logoBox.y(), logoBox.width(), logoBox.height(),
                         productLogo(), PictureRole::ProductLogo);
    logo.stretch = false;

    // One entry per medication line: its name, description and posology
    // print whole, what a column cannot hold going on under that column.
    QList<QStringList> medLines, otherLines;
    if (data) {
        out.document.title += record->Nombre;
        setText(page, "QRFueraPaciente", record->Nombre);
        setText(page, "QRFueraCodigo", record->RefPaciente);
        // The two inside items carry the doctor's name and telephone, whatever their item names
        // say; the pharmacy goes to the QRFuera items below.
        setText(page, "QRDentroFarmacia", record->Medico);
        setText(page, "QRDentroTelefono", record->MediTelef);
        setText(page, "QRFueraBlister", record->NumBlister);
        setText(page, "QRFueraPreparado", record->FPreparacion);
        setText(page, "QRFueraInicio", record->Finicio);
        setText(page, "QRFueraFin", record->FFin);
        setText(page, "QRFueraFarmacia", record->Farmacia);
        setText(page, "QRFueraTelefono", record->FarmaTelef);
        // An outside line's posology breaks at its "@" as a blistered one's
        // does: its later lines go on under the posology column.
        if (others)
            for (const ConsoleLabelLine& l : *others) {
                // "1-0-1@0-0-1" gives two rows, the second with empty name and description. They
                // form one entry, so packOnSheets keeps them together. An empty posology still
                // splits into one empty part, and the medication is printed.
                const QStringList lines = l.posologia.split(u'@');
                QStringList entry;
                for (qsizetype i = 0; i < lines.size(); ++i)
                    entry << fixedColumns({{i == 0 ? l.medicamento : QString(), 28, QString(3, u' ')},
                                           {i == 0 ? l.descripcion : QString(), 19, QString(4, u' ')},
                                           {lines.at(i).leftJustified(30), 30, {}}});
                otherLines << entry;
            }
        if (blister) {
            QStringList seen;
            for (const ConsoleLabelLine& l : *blister) {
                for (const QString& line : l.posologia.split(u'@')) {
                    // The same medication with the same posology line is listed once, even if the
                    // descriptions differ; the first one met is kept. Unlike the outside lines,
                    // each posology part is an entry of its own and repeats the name.
                    const QString key = l.idmedicamento + u'-' + line;
                    if (ListaContieneTexto(seen, key))
                        continue;
                    seen << key;
                    medLines << fixedColumns({{QuitarPrefijosPorcion(l.medicamento), 28, QString(3, u' ')},
                                              {l.descripcion, 19, QString(2, u' ')},
                                              {line.leftJustified(19), 19, {}}});
                }
            }
        }
        if (settings.printCodes) {
            const int len = int(record->NumBlister.size());
            // EAN codes have 8 or 13 digits. A blister number of another length gets no bar code
            // and no note; one of the right length that fails to encode leaves a note.
            if (len == 8 || len == 13) {
                const CodeResult ean = encodeEan(record->NumBlister);
                if (ean.symbol)
                    page.add(
                        codeItem(QStringLiteral("QRDentroCodigoBarras"), QRectF(172.8, 7.7, 19.6, 14.8), ean.symbol));
                else
                    out.notes << QStringLiteral("EAN of '%1': %2").arg(record->NumBlister, ean.error);
            }
            const CodeResult qr = encodeQr(record->QR);
            if (qr.symbol)
                page.add(codeItem(QStringLiteral("QR_QR"), qrBox, qr.symbol));
            else
                out.notes << QStringLiteral("QR: ") + qr.error;
        }
    }

    // Lists longer than their boxes go on to further sheets with the same
    // header: no medication line is ever left out.
    const auto capacityOf = [&](const char* name) {
        const Item* m = page.find(QLatin1String(name));
        // At least one line per sheet, even for a box lower than a line.
        return std::max(1, memoCapacity(m->font, m->box.height()));
    };
    const std::vector<QStringList> medSheets = packOnSheets(medLines, capacityOf("LMedicamentos"));
    const std::vector<QStringList> otherSheets = packOnSheets(otherLines, capacityOf("LOtros"));
    // The 1 gives a page even when both lists are empty. With 3 medication sheets and 1 of the
    // others, 3 pages come out, the last two with no outside lines.
    const size_t sheets = std::max<size_t>({1, medSheets.size(), otherSheets.size()});
    for (size_t sheet = 0; sheet < sheets; ++sheet) {
        // Each sheet starts from a fresh copy, so neither the lines nor the offset of one sheet
        // carry over to the next.
        Page p = page;
        if (sheet < medSheets.size())
            p.find(QStringLiteral("LMedicamentos"))->lines = medSheets[sheet];
        if (sheet < otherSheets.size())
            p.find(QStringLiteral("LOtros"))->lines = otherSheets[sheet];
        p.offset(settings.dx, settings.dy);
        out.document.pages.push_back(std::move(p));
    }
    return out;
}

// Reads the settings anew on each call, builds the label and sends it to the configured printer.
// The result and the error text come from the output alone.
bool ImprimirEtiquetasDosarion(LabelOutput& output, const ConsoleLabelRecord* record,
                               const QList<ConsoleLabelLine>* blister, const QList<ConsoleLabelLine>* others,
                               const QColor& machineColour, QString* error)
{
    const ConsoleLabelSettings settings = ConsoleLabelSettings::fromIni();
    const ConsoleLabelOutcome label = EtiquetaDosarion(record, blister, others, machineColour, settings);
    // A code that failed is only logged; the label is still printed without it.
    for (const QString& n : label.notes)
        LogWrite(QStringLiteral(": LABEL: ") + n);
    return output.print(label.document, settings.printer, false, error);
}

} // namespace qorv::labels
