// The prototype labels: an A5 landscape sheet folded around a round
// blister, the outside (patient, load, pharmacy, the medication outside the
// blister, codes, advice) on the left and, on the right, the blister's
// medication in cells along the blister's edge with the pill of each. The
// normal sheet has eight cells, the small one ten in smaller type; a load
// with more blistered medication continues on further sheets that carry
// the next cells and only the outside's identification.
#include "base/Language.h"
#include "labels/LabelText.h"
#include "labels/LayoutSupport.h"
#include "labels/LotList.h"
#include "labels/PrintHooks.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace qorv::labels {

using namespace detail;

namespace {

// One cell: name (left, top, width), description (left, top, width), the
// posology's right edge and top, lot, expiry and quantity (left, top) and
// the picture (left, top).
struct ProtoCell {
    double nameX, nameY, nameW;
    double descX, descY, descW;
    double posoRight, posoY;
    double loteX, loteY, caduX, caduY, cantX, cantY;
    double imgX, imgY;
};

constexpr std::array<ProtoCell, 8> kProtoCells = {{
    {113.0, 19.8, 78.1, 120.1, 23.0, 33.6, 190.8, 23.0, 119.9, 26.2, 142.1, 26.2, 171.7, 26.2, 109.8, 23.8},
    {106.4, 29.4, 88.1, 116.4, 32.5, 37.3, 197.7, 32.5, 116.4, 36.0, 142.6, 36.0, 175.9, 36.0, 106.4, 33.6},
    {103.5, 39.2, 95.0, 113.8, 42.3, 37.0, 198.2, 42.3, 114.0, 45.8, 142.6, 45.8, 175.9, 45.8, 103.2, 43.7},
    {101.6, 48.9, 98.4, 112.7, 51.9, 37.0, 198.2, 52.7, 111.9, 55.6, 142.6, 55.6, 175.9, 55.6, 101.6, 53.4},
    {101.9, 59.8, 97.9, 113.5, 63.2, 37.0, 198.2, 63.2, 113.5, 66.7, 142.6, 66.7, 175.9, 66.7, 102.1, 64.3},
    {103.5, 69.8, 95.2, 115.6, 73.8, 37.0, 198.4, 73.6, 115.9, 77.5, 141.8, 77.5, 175.7, 77.5, 104.0, 74.6},
    {107.2, 80.7, 91.0, 119.3, 83.3, 37.0, 194.0, 83.3, 119.3, 86.8, 142.6, 86.8, 175.7, 86.8, 108.0, 85.2},
    {116.4, 90.0, 73.3, 131.2, 92.9, 25.1, 184.6, 92.9, 131.2, 96.3, 145.5, 99.0, 165.4, 96.3, 116.9, 94.2},
}};

constexpr std::array<ProtoCell, 10> kProtoSmallCells = {{
    {114.3, 19.8, 75.1, 121.7, 22.5, 32.0, 190.8, 22.5, 121.4, 24.9, 142.6, 24.9, 171.7, 24.9, 111.1, 23.3},
    {108.7, 27.5, 87.3, 116.7, 29.9, 35.7, 196.6, 29.9, 116.4, 32.3, 142.6, 32.3, 175.9, 32.3, 105.6, 30.7},
    {105.0, 34.9, 93.7, 113.0, 37.3, 35.5, 199.0, 37.3, 113.0, 39.7, 142.6, 39.7, 175.9, 39.7, 102.9, 38.1},
    {100.5, 42.9, 98.2, 111.4, 45.2, 35.5, 199.0, 45.2, 111.4, 47.6, 142.6, 47.6, 175.9, 47.6, 100.5, 46.3},
    {99.5, 51.1, 100.8, 111.7, 53.4, 35.5, 200.5, 53.4, 111.4, 55.8, 142.6, 55.8, 175.9, 55.8, 99.5, 54.2},
    {100.3, 59.0, 99.2, 112.7, 61.4, 35.5, 199.7, 61.1, 112.7, 63.8, 142.6, 63.8, 175.7, 63.8, 100.3, 62.2},
    {101.6, 66.7, 96.8, 114.6, 69.1, 35.5, 198.4, 68.8, 114.6, 71.4, 142.6, 71.4, 175.7, 71.4, 101.9, 69.8},
    {102.7, 74.3, 94.7, 115.6, 76.7, 35.5, 197.6, 76.5, 115.6, 79.1, 142.6, 79.1, 175.7, 79.6, 103.7, 77.5},
    {109.5, 82.0, 84.4, 119.9, 84.4, 35.5, 194.0, 83.9, 119.6, 87.0, 142.6, 87.0, 175.7, 87.0, 109.0, 85.7},
    {115.1, 90.5, 73.3, 129.4, 92.6, 29.4, 184.7, 92.6, 129.1, 95.0, 142.6, 97.6, 165.4, 95.0, 117.2, 93.7},
}};

// The identification fields that every sheet of the print keeps, the
// patient's name on the back among them.
bool protoKeptOnLaterSheets(const QString& name)
{
    static const QStringList kept = {QStringLiteral("QRFueraPaciente"),  QStringLiteral("QRLId"),
                                     QStringLiteral("QRFueraCodigo"),    QStringLiteral("QRLBlister"),
                                     QStringLiteral("QRFueraBlister"),   QStringLiteral("QRLPreparado"),
                                     QStringLiteral("QRFueraPreparado"), QStringLiteral("QRPacienteAtras")};
    return kept.contains(name);
}

// What one cell prints: a medication, or a line of a name too long for one
// cell (the name goes on in the next cells, the last of them holding the
// rest of the medication).
struct ProtoEntry {
    LotListRow row;
    std::optional<QString> nameLine; // a line of a name wrapped over cells
    bool details = true; // false: the name's line alone
    bool blank = false; // a cell left empty so a wrapped name stays on one sheet
    // False on the cells that carry on a rule too long for one: the total
    // is the medication's, printed once, never once a piece.
    bool total = true;
};

// The smallest type a cell's name is set in: read at arm's length.
constexpr double kProtoNamePoints = 5.0;

// The name a cell prints for a row: its description left to the cell's
// second line when the name ends with it and would not fit otherwise.
QString protoName(const LotListRow& row, const FontSpec& f, double width)
{
    QString nombre = row.medicamento;
    const QString descripcion = u' ' + row.descripcion.trimmed();
    if (descripcion.size() > 1 && nombre.trimmed().endsWith(descripcion, Qt::CaseInsensitive)
        && textWidthMm(nombre.trimmed(), FontSpec{f.family, kProtoNamePoints, true}) > width)
        nombre = nombre.trimmed().chopped(descripcion.size());
    return nombre;
}

void protoCell(Page& page, int n, const ProtoCell& c, const ProtoEntry& e, const FontSpec& f, double h)
{
    if (e.blank)
        return;
    const LotListRow& row = e.row;
    const QString k = QString::number(n);
    const auto add = [&](const QString& name, double x, double y, double w, const QString& text, const FontSpec& font,
                         Qt::Alignment a = Qt::AlignLeft) {
        page.add(textItem(name, QRectF(x, y, w, h), text, font, a));
    };
    // The load names a medicine by its code, catalogue name and catalogue
    // description, and the cell's second line prints that description. A
    // name that would be set below 5 pt (not read at arm's length) or
    // refused leaves the description to the second line.
    const QString nombre = e.nameLine ? *e.nameLine : protoName(row, f, c.nameW);
    add(QStringLiteral("MED1_") + k, c.nameX, c.nameY, c.nameW, nombre, FontSpec{f.family, f.points, true});
    if (!e.details)
        return;
    // The description at the left, the posology at the right. A short
    // posology leaves the description the rest of the line: a catalogue
    // description ("30 COMPRIMIDOS RECUBIERTOS CON PELICULA EFG") then prints
    // whole instead of refusing the sheet.
    const double posoNeeds = textWidthMm(row.posologia, f) + 0.5;
    const double descW = std::max(c.descW, c.posoRight - c.descX - posoNeeds - 0.5);
    add(QStringLiteral("POSO_") + k, c.descX, c.descY, descW, row.descripcion, f);
    const double posoLeft = c.descX + descW + 0.5;
    add(QStringLiteral("DESC_") + k, posoLeft, c.posoY, c.posoRight - posoLeft, row.posologia, f, Qt::AlignRight);
    add(QStringLiteral("LOTE_") + k, c.loteX, c.loteY, c.caduX - c.loteX - 0.5,
        QStringLiteral("LOTE :") + sinArrobas(row.lote), f);
    add(QStringLiteral("CADU_") + k, c.caduX, c.caduY, c.cantX - c.caduX - 0.5,
        QStringLiteral("CADU.:") + sinArrobas(row.caducidad), f);
    if (e.total)
        add(QStringLiteral("CANT_") + k, c.cantX, c.cantY, c.nameX + c.nameW - c.cantX,
            QStringLiteral("CANT.: ") + cantidadTexto(row.cantidad), f);
    const QImage pill = pillPicture(row.idMedicamento.toInt(), Qt::white, 0, 2, 1);
    if (!pill.isNull()) {
        Item& p = page.add(
            pictureItem(QStringLiteral("IMG") + k, QRectF(c.imgX, c.imgY, 10.1, 5.0), pill, PictureRole::File));
        p.stretch = false;
    }
}

LayoutOutcome buildPrototype(LabelContext& ctx, bool small)
{
    const QString layout = small ? QStringLiteral("Etiqueta Prototipo Pequeña") : QStringLiteral("Etiqueta Prototipo");
    if (const QString no = missingPatientRefusal(ctx, layout); !no.isEmpty())
        return refused(ctx, no);
    const LabelSettings& s = ctx.settings();
    const bool real = !ctx.input().sample();
    const FontSpec a8 = arial(8), b8 = arial(8, true);
    // The prototype forms harvest their texts in translation mode and print
    // them as designed.
    const char* form = small ? "QREtiquetasForm_Prototipo_3" : "QREtiquetasForm_Prototipo_2";

    // The outside face and the fixed texts of the inside.
    Page face;
    face.sizeMm = QSizeF(kA5Width, kA5Height);
    const auto pair = [&](const char* capName, const char* cap, double cx, double vx, double y, const char* name,
                          double vw, Qt::Alignment a = Qt::AlignLeft) {
        label(face, capName, cx, y, vx - cx - 0.5, 4.5, harvestedCaption(form, capName, cap), a8, Qt::AlignRight);
        label(face, name, vx, y, vw, 4.5, QString(), a8, a);
    };
    label(face, "QRFueraPaciente", 17.7, 67.2, 49.5, 4.5, QStringLiteral("NOMBRE PACIENTE"), arial(9, true));
    pair("QRLId", "ID:", 62.0, 73.3, 68.0, "QRFueraCodigo", 24.0, Qt::AlignHCenter);
    pair("QRLBlister", "Nº BLISTER:", 8.0, 27.8, 72.8, "QRFueraBlister", 26.0, Qt::AlignHCenter);
    pair("QRLPreparado", "PREPARADO:", 56.1, 73.3, 72.8, "QRFueraPreparado", 25.0);
    pair("QRLInicio", "FECHA INICIO:", 7.0, 29.9, 77.5, "QRFueraInicio", 24.0);
    pair("QRLFin", "FECHA FIN:", 56.1, 73.3, 77.5, "QRFueraFin", 25.0);
    pair("QRLFarmacia", "FARMACIA:", 9.0, 29.9, 81.8, "QRFueraFarmacia", 35.5);
    pair("QRLTel", "TEL:", 65.9, 73.6, 81.8, "QRFueraTelefono", 25.0);
    label(face, "QRDirFrama", 29.9, 85.2, 68.5, 4.5, QString(), a8);
    label(face, "QRLabel1", 16.7, 90.0, 74.3, 5.6,
          harvestedCaption(form, "QRLabel1", "MEDICACIÓN  NO INCLUIDA EN EL BLISTER"), arial(11, true),
          Qt::AlignHCenter);
    label(face, "QRCadu", 11.6, 95.5, 87.6, 4.0, QString(), b8, Qt::AlignHCenter).color = Qt::white;
    label(face, "QRLMedicamento", 13.0, 99.0, 30, 3.6, harvestedCaption(form, "QRLMedicamento", "MEDICAMENTO"), b8);
    if (small)
        label(face, "QRLDescripcion", 45.5, 99.0, 25, 3.6, harvestedCaption(form, "QRLDescripcion", "DESCRIPCIÓN"), b8);
    label(face, "QRLPosologia", 70.9, 99.0, 30, 3.6, harvestedCaption(form, "QRLPosologia", "POSOLOGIA"), b8);
    memo(face, "LOtros", 13.0, 102.9, 88.1, 22.2, courier(6));
    const char* advice[] = {"Manténgase fuera del alcance de los niños",
                            "No utilizar después del periodo de validez indicado",
                            "Conserver en lugar fresco, seco",
                            " y protegido de la luz",
                            "Recuerde comunicar a su farmacéutico",
                            "cuanto antes cualquier",
                            "cambio de medicación"};
    // The advice ends clear of the QR code beside it (from 45.0 mm), whose
    // white ground would otherwise cover the last letter of every line.
    for (int i = 0; i < 7; ++i) {
        const QByteArray name = "QRLabel1" + QByteArray::number(i + 1);
        face.add(textItem(QLatin1String(name), QRectF(0.8, 125.4 + i * 1.85, 43.8, 1.85),
                          harvestedCaption(form, name.constData(), advice[i]), arial(4), Qt::AlignRight));
    }
    label(face, "QRPacienteAtras", 33.3, 16.7, 68.0, 4.5, QString(), b8, Qt::AlignHCenter).color = Qt::white;
    label(face, "LTitulo_Atras", 119.6, 14.6, 65.6, 5.6,
          harvestedCaption(form, "LTitulo_Atras", "MEDICACIÓN INCLUIDA EN EL BLISTER"), arial(11, true),
          Qt::AlignHCenter);
    const double docY = small ? 102.9 : 103.2;
    pair("QRLMedico", "MEDICO  :", 127.8, 144.5, docY, "QRDentroFarmacia", 50.0);
    pair("QRLTelMedico", "TEL. :", 127.8, 144.5, docY + 3.2, "QRDentroTelefono", 30.0);

    std::vector<ProtoEntry> cells;
    if (!real) {
        setText(face, "QRFueraCodigo", QStringLiteral("REF0000"));
        setText(face, "QRFueraBlister", QStringLiteral("B000001"));
        setText(face, "QRFueraPreparado", QStringLiteral("01/01/2000"));
        setText(face, "QRFueraInicio", QStringLiteral("01/01/2000"));
        setText(face, "QRFueraFin", QStringLiteral("07/01/2000"));
        setText(face, "QRFueraFarmacia", QStringLiteral("FARMACIA MUESTRA"));
        setText(face, "QRDentroFarmacia", QStringLiteral("MEDICO MUESTRA"));
        picture(face, "QRFueraLogo", 39.7, 50.8, 32.8, 12.4, productLogo(), PictureRole::ProductLogo);
    } else {
        setText(face, "QRFueraPaciente", ctx.patientName());
        setText(face, "QRFueraCodigo", ctx.patient("refPACIENTE").toString());
        const bool loadDoctor = !ctx.load("Medico_nom").isNull();
        setText(face, "QRDentroFarmacia",
                loadDoctor ? ctx.load("Medico_nom").toString() : ctx.patient("MedicoNombre").toString());
        setText(face, "QRDentroTelefono",
                ctx.load("Medico_Telef").isNull() ? ctx.patient("MedicoTelefono").toString()
                                                  : ctx.load("Medico_Telef").toString());
        if (s.IPrintNetra == 1) {
            Item* atras = face.find(QStringLiteral("QRPacienteAtras"));
            atras->text = ctx.patientName();
            atras->color = Qt::black;
        }
        setText(face, "QRFueraBlister", ctx.blisterNumber());
        // The small sheet names the preparer when asked; the normal one the date.
        setText(face, "QRFueraPreparado", small && !ctx.preparer().isEmpty() ? ctx.preparer() : ctx.preparationDate());
        setExpiryAndDates(face, ctx);
        setText(face, "QRFueraFarmacia", s.ofNombre);
        setText(face, "QRFueraTelefono", s.ofTelefono);
        setText(face, "QRDirFrama", ctx.pharmacyAddress());

        // Pictures: photo or logo outside (IPosLogoEti does not move them),
        // the pharmacy logo inside, replaced by the group logo.
        PictureChoice pic = ctx.photoOrLogo();
        const QImage logo = ctx.pharmacyLogo();
        const QImage group = ctx.groupLogo();
        if (!group.isNull() && !pic.isPhoto()) {
            pic.image = logo;
            pic.role = PictureRole::Logo;
        }
        if (!pic.image.isNull()) {
            if (pic.isPhoto())
                picture(face, "QRFueraLogo", 37.0, 50.8, 15.6, 17.5, pic.image, pic.role);
            else
                picture(face, "QRFueraLogo", 39.7, 50.8, 32.8, 12.4, pic.image, pic.role);
        }
        if (!group.isNull())
            picture(face, "QRAtrasLogo", 141.8, 6.6, 19.6, 10.8, group, PictureRole::GroupLogo);
        else if (!logo.isNull())
            picture(face, "QRAtrasLogo", 141.8, 6.6, 19.6, 10.8, logo, PictureRole::Logo);

        // The medication outside the blister: the code leaves the padded
        // name, which shortens the line.
        QStringList otros;
        if (const MemTable* t = ctx.input().CDSOtros) {
            for (int r = 0; r < t->rowCount(); ++r) {
                const QString id = str(*t, r, "idmedicamento");
                QString nombre = str(*t, r, "medicamento");
                if (s.Pais == QLatin1String("3") || s.iprintCNlabel == 0)
                    nombre = QuitarCodigo(nombre, id);
                for (const QString& linea : posologyLines(str(*t, r, "posologia")))
                    otros << fixedColumns({{nombre, 45, QStringLiteral(" ")}, {linea.leftJustified(20), 20, {}}});
            }
        }
        face.find(QStringLiteral("LOtros"))->lines = otros;

        const QString aviso = ctx.warningText();
        if (!aviso.isEmpty()) {
            overlay(face, "LAviso", textItem(QString(), QRectF(100.0, 14.8, 100.5, 95.2), QString()), aviso, 0);
            overlay(face, "Laviso2", *face.find(QStringLiteral("LOtros")), aviso, 0);
        }
        placeCodes(face, ctx, QRectF(45.0, 124.9, 16.4, 19.1), "QR_QR", QRectF(5.6, 0.0, 18.0, 20.9),
                   "QRDentroCodigoBarras");
        // A cell gives its posology one line beside the description: a rule
        // longer than the narrowest cell's line holds goes on in the next
        // cells, a piece a cell, so every dose prints.
        double posoRoom = 1e9;
        const auto roomOf = [&](const auto& geometry) {
            for (const ProtoCell& c : geometry)
                posoRoom = std::min(posoRoom, c.posoRight - c.descX - c.descW - 1.0);
        };
        if (small)
            roomOf(kProtoSmallCells);
        else
            roomOf(kProtoCells);
        // A name wider than the narrowest cell even in 5 pt goes on, a line
        // a cell, in the cells before its medication's: its lines together
        // on one sheet.
        double nameRoom = 1e9;
        const auto nameRoomOf = [&](const auto& geometry) {
            for (const ProtoCell& c : geometry)
                nameRoom = std::min(nameRoom, c.nameW);
        };
        if (small)
            nameRoomOf(kProtoSmallCells);
        else
            nameRoomOf(kProtoCells);
        const int perSheet = small ? 10 : 8;
        const FontSpec nameFloor{QStringLiteral("Arial"), kProtoNamePoints, true};
        for (const LotListRow& r : listaMedicamentosLote(ctx)) {
            if (r.spd != 1)
                continue;
            const QString nombre = protoName(r, arial(small ? 7 : 8), nameRoom).trimmed();
            QStringList lines;
            if (textWidthMm(nombre, nameFloor) > nameRoom)
                lines = wrapParagraphs(nombre, nameFloor, nameRoom);
            bool first = true;
            for (const QString& piece : posologyPiecesToWidth(r.posologia, arial(small ? 7 : 8), posoRoom)) {
                LotListRow part = r;
                part.posologia = piece;
                const bool total = std::exchange(first, false);
                if (lines.size() > 1 && lines.size() <= perSheet) {
                    const int free = perSheet - int(cells.size() % size_t(perSheet));
                    if (free < lines.size())
                        for (int i = 0; i < free; ++i)
                            cells.push_back(ProtoEntry{{}, std::nullopt, false, true});
                    for (int i = 0; i + 1 < lines.size(); ++i)
                        cells.push_back(ProtoEntry{part, lines.at(i), false, false});
                    cells.push_back(ProtoEntry{part, lines.back(), true, false, total});
                } else {
                    cells.push_back(ProtoEntry{part, std::nullopt, true, false, total});
                }
            }
        }
    }

    // The sheets: one per group of cells; a load without blistered
    // medication still prints its outside face.
    const int perPage = small ? 10 : 8;
    const int pages = std::max(1, int((cells.size() + size_t(perPage) - 1) / size_t(perPage)));
    std::vector<Page> out;
    const FontSpec cellFont = arial(small ? 7 : 8);
    for (int pg = 0; pg < pages; ++pg) {
        Page page = face;
        if (pg > 0)
            std::erase_if(page.items,
                          [](const Item& i) { return i.box.left() < 100.0 && !protoKeptOnLaterSheets(i.name); });
        for (int k = 0; k < perPage; ++k) {
            const size_t i = size_t(pg) * size_t(perPage) + size_t(k);
            if (i >= cells.size())
                break;
            protoCell(page, k + 1, small ? kProtoSmallCells[size_t(k)] : kProtoCells[size_t(k)], cells[i], cellFont,
                      small ? 3.0 : 3.4);
        }
        Item& ring = page.add(
            shapeItem(QStringLiteral("QRShape1"), QRectF(146.3, 124.1, 9.5, 9.3), ShapeKind::Ellipse));
        ring.fill = QColor(224, 224, 224);
        ring.color = QColor(224, 224, 224);
        page.add(textItem(QStringLiteral("PAG"), QRectF(147.6, 125.9, 6.9, 5.6),
                          QString::number(pg + 1) + u'/' + QString::number(pages), arial(12), Qt::AlignHCenter));
        out.push_back(std::move(page));
    }
    return finishPages(ctx, std::move(out), layout);
}

} // namespace

LayoutOutcome ImprimirEtiquetaPrototipo(LabelContext& ctx)
{
    return buildPrototype(ctx, false);
}

LayoutOutcome ImprimirEtiquetaPrototipoPequena(LabelContext& ctx)
{
    return buildPrototype(ctx, true);
}

} // namespace qorv::labels
