// "Completo": the detailed summary sheet of a load. One A4 landscape page:
// left the medication outside and inside the blister with totals, the lots,
// the pharmacist's notes and the three signatures; right the patient and
// load header, the 7 x 4 grid that mirrors the blister cell by cell, and the
// pharmacy and doctor footer.
#include "base/Language.h"
#include "base/db/Database.h"
#include "data/LabelInput.h"
#include "labels/LabelText.h"
#include "labels/LayoutSupport.h"
#include "labels/PrintHooks.h"

namespace qorv::labels {

using namespace detail;

namespace {

// Left edges of the four take columns and tops of the seven day rows, in millimetres. A cell's
// text box is 29.1 x 21.2, so the last row ends at 191.9 and stays above the footer box at 194.2.
// Check that sum when moving a row.
constexpr double kSummaryCellLefts[4] = {160.6, 192.4, 224.1, 255.9};
constexpr double kSummaryRowTops[7] = {29.1, 52.4, 75.9, 99.5, 123.0, 146.8, 170.7};
// The header has five rows starting at 4.6, so the last starts at 19.4 and ends at 23.0, just
// inside the header box, whose foot is at 23.3.
constexpr double kSummaryRowPitch = 3.7;
// The box ends at 206.4 and its caption at 209.4, which leaves 0.6 mm of the 210 mm page. Growing
// any of these heights pushes the captions off the paper.
constexpr double kSignatureTop = 189.7, kSignatureHeight = 16.7, kSignerHeight = 4.2;

// Cells are numbered from 1, row by row: the third take of the second day is A7. Building, filling
// and continuing the grid all find a cell by this name.
QString summaryCellName(int n)
{
    return QStringLiteral("A") + QString::number(n);
}

// A caption right-aligned in its box and its value after it.
void summaryPair(Page& page, const char* captionName, const QString& caption, double cx, double cw,
                 const char* valueName, double vw, double y, bool boldValue = false)
{
    label(page, captionName, cx, y, cw, 3.6, caption, arial(8), Qt::AlignRight);
    // The value starts 0.5 mm after the caption's box and is created empty. The print data arrives
    // later through setText, so a sample page keeps the captions alone.
    label(page, valueName, cx + cw + 0.5, y, vw, 3.6, QString(), arial(8, boldValue));
}

// Where a stored signature prints: its strokes, "MANIPULADA" in their
// place when they do not verify, nothing when none.
void placeSignature(Page& page, const char* imageName, const QRectF& box, const PrintedSignature& s)
{
    if (!s.present)
        return;
    // This is tested before the image, so strokes that did not verify are not drawn even when an
    // image came with them.
    if (s.manipulated) {
        Item& t = page.add(
            textItem(QLatin1String(imageName), box, manipulatedSignatureText(), arial(9, true), Qt::AlignHCenter));
        t.color = Qt::red;
        // The notice shrinks to a 4 mm strip across the middle of the box. For strokes from 189.7
        // to 202.2 the centre is 195.95, so the strip runs from 193.95 to 197.95.
        t.box = QRectF(box.left(), box.center().y() - 2, box.width(), 4);
        return;
    }
    // A signature can be present without an image. Nothing is drawn then, but the caller still
    // prints the signer's name.
    if (!s.image.isNull()) {
        Item& p = page.add(pictureItem(QLatin1String(imageName), box, s.image, PictureRole::File));
        // It has to be set here: finishPages turns stretching off for the other pictures but skips
        // the Photo and File roles, and the strokes would be distorted to fill the box.
        p.stretch = false;
    }
}

} // namespace

// Gives the header line of each grid cell, in cell order. An empty string means the cell has no
// header of its own and is read by its row and column. The two numbers count differently: toma
// starts at 1 for breakfast, while primeraToma is a zero-based take, where 1 is already the midday
// meal. When both are set, toma wins.
QStringList resumenCabecerasCeldas(const QDate& inicio, const QDate& fin, int primeraToma, int toma)
{
    QStringList out;
    // The list is filled to 28 at once, so callers may index any cell even when the start date is
    // invalid or neither mode applies.
    for (int i = 0; i < 28; ++i)
        out << QString();
    if (!inicio.isValid())
        return out;
    // One take per cell, one day per cell: the load holds a single take of the day. With toma 2
    // and a Monday start, A1 is LUNES COMIDA, A2 is MARTES COMIDA, and so on along the rows.
    if (toma >= 1 && toma <= 4) {
        for (int n = 0; n < 28; ++n) {
            const QDate d = inicio.addDays(n);
            // Cells after the last day keep their empty header. With an invalid end date the 28
            // days are all named.
            if (fin.isValid() && d > fin)
                break;
            out[n] = d.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral("   ") + nombreDiaSemana(d)
                + QStringLiteral("   ") + nombreToma(toma - 1);
        }
        return out;
    }
    // The takes run on from a first one that is not breakfast. With primeraToma 2, A1 and A2 are
    // CENA and NOCHE of the first day and A3 is DESAYUNO of the next. A value of 0 falls through
    // to blank headers, because the column titles then hold.
    if (primeraToma >= 1 && primeraToma <= 3) {
        QDate d = inicio;
        int t = primeraToma;
        for (int n = 0; n < 28; ++n) {
            out[n] = d.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral("   ") + nombreDiaSemana(d)
                + QStringLiteral("   ") + nombreToma(t);
            // After the night take the count returns to breakfast and only then does the date
            // advance. The 28 takes therefore reach into an eighth date, which holds as many takes
            // as the first day lacked.
            if (++t > 3) {
                t = 0;
                d = d.addDays(1);
            }
        }
    }
    return out;
}

// Works in stages that depend on each other. The page is first built whole, with captions and
// empty named items; the data is then written into those items by name; signatures follow; long
// lists move to extra sheets; and finishPages fits or refuses the result. Several lookups use the
// found item without checking it, so renaming or removing an item in the first stage breaks a
// later one.
LayoutOutcome ImprimirResumenCompleto(LabelContext& ctx, bool preview)
{
    static constexpr const char* kForm = "QREtiquetasFormCompleto";
    static const QString kLayout = QStringLiteral("Completo");
    // An empty string means the patient was found, or that this is a sample, and the work goes on.
    if (const QString no = missingPatientRefusal(ctx, kLayout); !no.isEmpty())
        return refused(ctx, no);
    const LabelSettings& s = ctx.settings();
    Page page;
    page.sizeMm = QSizeF(297, 210);
    // The lists and cells use a monospaced type because their columns are made by counting
    // characters.
    const FontSpec m5 = courier(5);

    // Left: the front-label block.
    picture(page, "QRFueraLogo", 5.0, 4.2, 32.3, 17.5, productLogo(), PictureRole::ProductLogo);
    // setExpiryAndDates uses this item without checking that it exists, so it must be on the page
    // before the data is filled in.
    label(page, "QRCadu", 4.2, 23.3, 101.9, 4.0, QString(), arial(8, true), Qt::AlignHCenter);
    // The medication outside the blister.
    label(page, "QRLabelNoIncluida", 5.3, 29.0, 140.0, 6.0,
          Lng(QStringLiteral("CAPTION_MED_NO_INCLUIDA"), QStringLiteral("MEDICACIÓN NO INCLUIDA EN EL BLISTER")),
          arial(14));
    // The headings sit over the character columns of the outside list: 65 for the name plus 1
    // space gives 66, and 66 plus 19 for the description plus 3 spaces gives 88. Changing a width
    // in fixedColumns means changing these factors too.
    const double descX = 5.3 + 66 * textWidthMm(QStringLiteral("M"), m5);
    const double posX = 5.3 + 88 * textWidthMm(QStringLiteral("M"), m5);
    // The same three headings stand over both lists, under the same names, so a lookup by name
    // cannot tell the two rows apart.
    for (double y : {35.8, 76.5}) {
        label(page, "QRColMedicamento", 5.3, y, 40, 3.6, formCaption(kForm, "QRColMedicamento", "MEDICAMENTO"));
        label(page, "QRColDescripcion", descX, y, 22, 3.6, formCaption(kForm, "QRColDescripcion", "DESCRIPCIÓN"));
        label(page, "QRColPosologia", posX, y, 30, 3.6, formCaption(kForm, "QRColPosologia", "POSOLOGÍA"));
        page.add(shapeItem(QStringLiteral("QRRegla"), QRectF(descX - 1.0, y, 0, 4.0), ShapeKind::VerticalLine, 0.2));
        page.add(shapeItem(QStringLiteral("QRRegla"), QRectF(posX - 1.0, y, 0, 4.0), ShapeKind::VerticalLine, 0.2));
    }
    memo(page, "LOTros", 5.3, 40.5, 140.8, 25.4, m5);
    label(page, "QRLabelIncluida", 5.3, 69.5, 140.0, 6.0,
          Lng(QStringLiteral("CAPTION_MED_INCLUIDA"), QStringLiteral("MEDICACIÓN  INCLUIDA EN EL BLISTER")), arial(14));
    memo(page, "LMedicamentos", 5.3, 81.5, 141.0, 39.5, m5);
    label(page, "LloteCaducidad", 5.3, 121.2, 100.0, 4.0,
          Lng(QStringLiteral("CAPTION_LOTE_CADUCIDAD"), QStringLiteral("LOTE CADUCIDAD MEDICAMENTOS INCLUIDOS")));
    memo(page, "LCaducidad", 5.0, 125.7, 142.1, 49.7, m5);
    label(page, "QRLabelNotas", 5.3, 175.4, 60.0, 4.0,
          Lng(QStringLiteral("CAPTION_NOTAS_FARMACEUTICO"), QStringLiteral("NOTAS DEL FARMACEUTICO")));
    memo(page, "ComentP", 5.6, 179.9, 146.1, 8.2, arial(7));
    // Signatures: picture, caption, signer.
    const struct {
        const char* image;
        const char* caption;
        const char* captionText;
        const char* name;
        // These left edges are repeated in the stroke boxes further down. Move both together, or
        // the strokes leave their frame.
        double left;
    } firmas[3] = {
        {"QRImage3", "QRLabelFirmaPrep", "Firma Preparador", "llpreparadopor", 9.8},
        {"QRImage2", "QRLabelFirmaVal", "Firma Validador", "llValidadopor", 54.2},
        {"QRImage1", "QRLabelFirmaEnt", "Firma recogida blister", "QRFFent", 100.8},
    };
    // Each signature box is 16.7 mm high: the strokes above, the signer's
    // name at its foot, the caption under the box.
    for (const auto& f : firmas) {
        page.add(shapeItem(QStringLiteral("QRMarcoFirma"), QRectF(f.left, kSignatureTop, 32.8, kSignatureHeight),
                           ShapeKind::Rectangle, 0.1));
        label(page, f.caption, f.left, kSignatureTop + kSignatureHeight + 0.2, 32.8, 2.8,
              formCaption(kForm, f.caption, f.captionText), arial(6), Qt::AlignHCenter);
        // The name may be wider than its frame: its box reaches 4 mm beyond it on both sides, 40.8
        // against 32.8, and stays centred on it. The neighbouring name boxes still do not touch.
        Item& n = memo(page, f.name, f.left - 4, kSignatureTop + kSignatureHeight - kSignerHeight, 40.8, kSignerHeight,
                       arial(5));
        n.align = Qt::AlignHCenter;
    }
    // Until the patient signs at pickup, the delivery box asks for it: a
    // printed instruction, never a signature.
    page.find(QStringLiteral("QRFFent"))->lines = QStringList{QStringLiteral("Firma y Fecha de entrega Blister")};

    // Right: the header box.
    page.add(shapeItem(QStringLiteral("QRShapeCabecera"), QRectF(160.1, 4.2, 125.1, 19.1), ShapeKind::Rectangle, 0.2));
    // Running top of the header rows, advanced by one pitch after each row. Pairs that share a row
    // must be placed before it moves.
    double y = 4.6;
    summaryPair(page, "QRLabelPaciente", formCaption(kForm, "QRLabelPaciente", "PACIENTE :"), 161, 21,
                "QRFueraPaciente", 84, y, true);
    y += kSummaryRowPitch;
    summaryPair(page, "QRLabelId", formCaption(kForm, "QRLabelId", "ID :"), 161, 21, "QRFueraCodigo", 26, y);
    // The right-hand values end at 266.0 (209 + 24 + 0.5 + 32.5), which leaves 1.2 mm before the
    // photo at 267.2.
    summaryPair(page, "QRLabelBlister", formCaption(kForm, "QRLabelBlister", "Nº BLISTER :"), 209, 24, "QRFueraBlister",
                32.5, y);
    y += kSummaryRowPitch;
    summaryPair(page, "QRLabel5", formCaption(kForm, "QRLabel5", "FECHA INICIO :"), 161, 21, "QRFueraInicio", 19, y);
    summaryPair(page, "QRLabelFin", formCaption(kForm, "QRLabelFin", "FECHA FIN :"), 209, 24, "QRFueraFin", 18, y);
    label(page, "QRSem", 252, y, 14.5, 3.6, QString(), arial(6));
    y += kSummaryRowPitch;
    summaryPair(page, "QRLabelPreparado", formCaption(kForm, "QRLabelPreparado", "PREPARADO :"), 161, 21,
                "QRFueraPreparado", 26, y);
    summaryPair(page, "QRLabel26", formCaption(kForm, "QRLabel26", "PREPARADO POR :"), 209, 24, "lPreparadoPor", 32.5,
                y);
    y += kSummaryRowPitch;
    summaryPair(page, "QRLabel32", formCaption(kForm, "QRLabel32", "TEMPERATURA :"), 161, 21, "QRTemp", 9, y);
    summaryPair(page, "QRLabel31", formCaption(kForm, "QRLabel31", "HUMEDAD :"), 191.5, 14, "QRHumedad", 8.5, y);
    // Under "PREPARADO POR :", clear of the humidity's value.
    summaryPair(page, "QRLabel29", formCaption(kForm, "QRLabel29", "VALIDADO POR :"), 215, 18, "LValidadoPor", 32.5, y);
    // Stays empty when the patient has no photo; the logo that photoOrLogo may give instead is not
    // put here.
    picture(page, "QRImagepaciente", 267.2, 5.8, 15.9, 15.9, QImage(), PictureRole::Photo);

    // The grid.
    const char* takeNames[4] = {"QRLabel21", "QRLabel22", "QRLabel23", "QRLabel24"};
    const char* takeTexts[4] = {"DESAYUNO", "COMIDA", "CENA", "NOCHE"};
    QString takes[4];
    for (int c = 0; c < 4; ++c) {
        // The captions are also kept in an array, because the labels on the page may be blanked
        // later while the continuation sheets still need the names.
        takes[c] = formCaption(kForm, takeNames[c], takeTexts[c]);
        label(page, takeNames[c], kSummaryCellLefts[c], 24.6, 29.1, 3.6, takes[c], arial(8, true), Qt::AlignHCenter);
    }
    const char* dayTexts[7] = {"LUNES", "MARTES", "MIERCOLES", "JUEVES", "VIERNES", "SABADO", "DOMINGO"};
    QString days[7];
    for (int r = 0; r < 7; ++r) {
        // Rows are numbered 1 to 7 from Monday, as QDate::dayOfWeek counts, so a date finds its
        // row without any conversion.
        const QByteArray dayLabel = "QRPLabel" + QByteArray::number(r + 1);
        days[r] = formCaption(kForm, dayLabel.constData(), dayTexts[r]);
        Item& dayName = page.add(textItem(QLatin1String(dayLabel), QRectF(152.9, kSummaryRowTops[r], 3.8, 21.2),
                                          days[r], arial(7, true), Qt::AlignHCenter));
        dayName.angle = 90;
        // The date of the row, named d1 to d7. It stays blank for a weekday that the load does not
        // cover.
        Item& date = page.add(textItem(QStringLiteral("d") + QString::number(r + 1),
                                       QRectF(156.5, kSummaryRowTops[r], 3.4, 21.2), QString(), arial(6),
                                       Qt::AlignHCenter));
        date.angle = 90;
        for (int c = 0; c < 4; ++c) {
            const double x = kSummaryCellLefts[c], top = kSummaryRowTops[r];
            // The frame lies 0.4 mm outside the text on each side, hence 29.9 x 22.0 around a box
            // of 29.1 x 21.2.
            page.add(shapeItem(QStringLiteral("QRShapeCelda"), QRectF(x - 0.4, top - 0.4, 29.9, 22.0),
                               ShapeKind::Rectangle, 0.2));
            page.add(memoItem(summaryCellName(r * 4 + c + 1), QRectF(x, top, 29.1, 21.2), {}, m5));
        }
    }
    // The footer box.
    page.add(shapeItem(QStringLiteral("QRShapePie"), QRectF(160.1, 194.2, 125.1, 13.2), ShapeKind::Rectangle, 0.2));
    summaryPair(page, "QRLabelFarmacia", formCaption(kForm, "QRLabelFarmacia", "FARMACIA :"), 161, 19,
                "QRFueraFarmacia", 60, 195.0);
    summaryPair(page, "QRLabelTel", formCaption(kForm, "QRLabelTel", "TEL :"), 241, 9, "QRFueraTelefono", 34, 195.0);
    // The address starts at 180.5, where the values of the 19 mm captions start too (161 + 19 +
    // 0.5).
    label(page, "QRDirFrama", 180.5, 199.0, 104, 3.6, QString());
    summaryPair(page, "QRLabelMedico", formCaption(kForm, "QRLabelMedico", "MEDICO :"), 161, 19, "QRLMedico", 60,
                203.0);
    summaryPair(page, "QRLabelTelMedico", formCaption(kForm, "QRLabelTelMedico", "TEL :"), 241, 9, "QRLMedicoTelef", 34,
                203.0);

    // A sample keeps the empty frame with its captions; patient and load data are read only for a
    // real one.
    if (!ctx.input().sample()) {
        // Patient and photo.
        setText(page, "QRFueraPaciente", ctx.patientName());
        setText(page, "QRFueraCodigo", ctx.patient("refPACIENTE").toString());
        const PictureChoice pic = ctx.photoOrLogo();
        if (pic.isPhoto())
            page.find(QStringLiteral("QRImagepaciente"))->image = pic.image;
        const QImage logo = ctx.pharmacyLogo();
        // Without a pharmacy logo the product logo placed at the start remains.
        if (!logo.isNull()) {
            Item* l = page.find(QStringLiteral("QRFueraLogo"));
            l->image = logo;
            l->role = PictureRole::Logo;
        }

        // Load.
        setText(page, "QRFueraBlister", ctx.blisterNumber());
        // The doctor the load names, else the patient's record's, else the
        // doctors of the treatment lines it was filled from, as the return
        // report names them: never a blank where a line names one.
        // The telephone is the named doctor's.
        QString medico = ctx.load("Medico_nom").toString().trimmed();
        // Name and telephone are always replaced as a pair, even by an empty number, so that one
        // doctor's name never stands beside another's telephone.
        QString telefono = ctx.load("Medico_Telef").toString();
        if (medico.isEmpty()) {
            medico = ctx.patient("MedicoNombre").toString().trimmed();
            telefono = ctx.patient("MedicoTelefono").toString();
        }
        // The treatment lines can be read only with a data module; without one the doctor stays
        // blank.
        if (medico.isEmpty() && ctx.dataModule()) {
            medico = MedicosLineasRecarga(*ctx.dataModule(), ctx.input().idPaciente, ctx.input().idRecarga);
            telefono.clear();
        }
        setText(page, "QRLMedico", medico);
        setText(page, "QRLMedicoTelef", telefono);
        setText(page, "QRFueraPreparado", ctx.preparationDate());
        setText(page, "QRDirFrama", ctx.pharmacyAddress());
        setExpiryAndDates(page, ctx);
        // Splits on the line feed, character 10. An empty note gives one empty line, not an empty
        // list.
        page.find(QStringLiteral("ComentP"))->lines = ctx.load("ComentP").toString().split(QChar(10));

        // Week code: shown only for the province that asks for it, then put
        // before the start date.
        Item* sem = page.find(QStringLiteral("QRSem"));
        sem->text = ctx.weekCode(QString());
        // White ink on white paper hides the code while its item keeps its place and text. The
        // same device hides other fields below.
        sem->color = Qt::white;
        if (s.provincia19Marcada) {
            sem->color = Qt::black;
            Item* inicio = page.find(QStringLiteral("QRFueraInicio"));
            Item* caption = page.find(QStringLiteral("QRLabel5"));
            // Three boxes are chained from the left edge. The code is 14.5 wide, so the 21 mm
            // caption moves to 175.5 and ends at 196.5, and the date starts at 197.5. The caption
            // has to move before the date, which reads its right edge.
            sem->box.moveLeft(161);
            caption->box.moveLeft(161 + sem->box.width());
            inicio->box.moveLeft(caption->box.right() + 1.0);
        }

        // Temperature, humidity, preparer and validator.
        setText(page, "QRTemp", ctx.temperature());
        setText(page, "QRHumedad", ctx.humidity());
        // Captions and values change colour together, and a setting other than 1 hides all four.
        const QColor tyh = s.iPrintTyH == 1 ? QColor(Qt::black) : QColor(Qt::white);
        for (const char* n : {"QRTemp", "QRHumedad", "QRLabel32", "QRLabel31"})
            page.find(QLatin1String(n))->color = tyh;
        // The preparer prints here whatever iPrintPreparado says.
        setText(page, "lPreparadoPor", ctx.preparerName());
        // The name at the foot of the signature box is a memo, so it takes lines and not text. A
        // stored preparation signature later replaces it with its signer.
        page.find(QStringLiteral("llpreparadopor"))->lines = QStringList{ctx.preparerName()};
        // The caption is hidden first and shown again only with a validator, so it never stands
        // without a value.
        page.find(QStringLiteral("QRLabel29"))->color = Qt::white;
        if (!ctx.validator().isEmpty()) {
            setText(page, "LValidadoPor", ctx.validator());
            page.find(QStringLiteral("llValidadopor"))->lines = QStringList{ctx.validator()};
            page.find(QStringLiteral("QRLabel29"))->color = Qt::black;
        }
        setText(page, "QRFueraFarmacia", s.ofNombre);
        setText(page, "QRFueraTelefono", s.ofTelefono);

        // The dates of the week on the rows of their weekday.
        for (QDate d = ctx.startDay(); d.isValid() && d <= ctx.endDay(); d = d.addDays(1))
            setText(page, qPrintable(QStringLiteral("d") + QString::number(d.dayOfWeek())), fechaCorta(d));

        const bool lotesVisibles = s.iprintLotecadu == 1;
        if (!lotesVisibles) {
            page.find(QStringLiteral("LCaducidad"))->visible = false;
            page.find(QStringLiteral("LloteCaducidad"))->visible = false;
            setText(page, "LloteCaducidad", QString());
        }

        // The medication outside the blister.
        QStringList otros;
        // The table may be absent, in which case the list stays empty.
        if (const MemTable* t = ctx.input().CDSOtros) {
            for (int r = 0; r < t->rowCount(); ++r) {
                const QString id = str(*t, r, "idmedicamento");
                QString nombre = str(*t, r, "medicamento");
                // With this setting at 0 the national code is taken out of the name; the lists
                // below follow the same rule.
                if (s.iprintCNlabel == 0)
                    nombre = QuitarCodigo(nombre, id);
                const QString desc = str(*t, r, "descripcion");
                const QString pos = str(*t, r, "posologia");
                const QString fin = str(*t, r, "TTRATA_FIN");
                // Every column prints whole, under itself.
                if (ctx.endsWithinLoad(fin))
                    otros << fixedColumns({{ctx.endMark() + fin, 0, QStringLiteral(" ")},
                                           {nombre, 65, QStringLiteral(" ")},
                                           {desc, 19, QStringLiteral(" ")},
                                           {pos.leftJustified(30), 30, {}}});
                else
                    otros << fixedColumns({{nombre, 65, QStringLiteral(" ")},
                                           {desc, 19, QStringLiteral("   ")},
                                           {pos.leftJustified(30), 30, {}}});
            }
        }
        page.find(QStringLiteral("LOTros"))->lines = otros;

        // The blister's medication, one line per medication and posology line.
        QStringList meds, printed;
        if (const MemTable* t = ctx.input().CDSRecarga) {
            // A medicine may fill several rows, so its quantity is summed over the whole table
            // before the first line is written.
            const QHash<QString, double> totals = totalsByMedication(*t);
            for (int r = 0; r < t->rowCount(); ++r) {
                const QString id = str(*t, r, "idmedicamento");
                QString nombre = QuitarPrefijosPorcion(str(*t, r, "medicamento"));
                if (s.iprintCNlabel == 0)
                    nombre = QuitarCodigo(nombre, id);
                // The total is padded to 5 characters and followed by a space, so the names line
                // up at the seventh and have 59 of the column's 65 left.
                const QString total = cantidadTexto(totals.value(id)).leftJustified(5);
                const QString desc = str(*t, r, "descripcion");
                // The extra take has no cell in the grid: its medicine says so.
                const bool extra = t->value(r, QStringLiteral("Toma5")).toBool();
                // Each line of the posology becomes a printed line of its own, repeating the total
                // and the name.
                for (const QString& linea : posologyLines(str(*t, r, "posologia"))) {
                    // The key joins medicine and posology line. Two rows of one medicine with the
                    // same rule print once; a different rule prints again with the same total.
                    const QString key = id + u'-' + linea;
                    if (ListaContieneTexto(printed, key))
                        continue;
                    printed << key;
                    meds << fixedColumns({{total + u' ' + nombre, 65, QStringLiteral(" ")},
                                          {desc, 19, QStringLiteral("  ")},
                                          {extra ? extraTakePosology(linea) : linea, 19, {}}});
                }
            }
        }
        page.find(QStringLiteral("LMedicamentos"))->lines = meds;

        // Lots.
        QStringList lots;
        if (const MemTable* t = ctx.input().cdsInventario; t) {
            for (int r = 0; r < t->rowCount(); ++r) {
                // Lots that the context does not list are skipped, and they do not count when
                // deciding whether the cells show numbers.
                if (!ctx.lotListed(*t, r))
                    continue;
                const QString id = str(*t, r, "idmedicamento");
                QString nombre = QuitarPrefijosPorcion(str(*t, r, "medicamento"));
                if (s.iprintCNlabel == 0)
                    nombre = QuitarCodigo(nombre, id);
                QString lote = str(*t, r, "lote");
                const QString serie = str(*t, r, "nserie");
                // The serial number follows the lot in brackets: lot AB1 with serial 77 gives "AB1
                // (77)".
                if (!serie.isEmpty())
                    lote += QStringLiteral(" (") + serie + u')';
                // The number in front is the Numref that the grid cells repeat, which is how a
                // medicine in a cell is traced to its lot.
                lots << fixedColumns({{u'(' + str(*t, r, "Numref") + QStringLiteral(") "), 0, {}},
                                      {nombre, 50, QString(10, u' ')},
                                      {sinArrobas(lote).leftJustified(30), 0, QStringLiteral(" ")},
                                      {sinArrobas(str(*t, r, "caducidad")), 15, {}}});
            }
        }
        // Cells print a reference number only when the lot list has at least one line for it to
        // point to.
        const bool loteNumerado = !lots.isEmpty();
        page.find(QStringLiteral("LCaducidad"))->lines = lots;

        // Warnings over the lists.
        const QString aviso = ctx.warningText();
        if (!aviso.isEmpty()) {
            overlay(page, "LAviso", *page.find(QStringLiteral("LMedicamentos")), aviso, 0);
            overlay(page, "Laviso2", *page.find(QStringLiteral("LOTros")), aviso, 0);
        }
        // An empty list loses its heading. For that reason the continuation caption is looked up
        // anew further down and not read from this label.
        if (lots.isEmpty())
            setText(page, "LloteCaducidad", QString());

        // Codes: the EAN-8, replaced by the group logo; the QR code.
        if (s.iPrintQR != 0) {
            placeCodes(page, ctx, QRectF(118.0, 2.4, 27.3, 27.8), "QR_QR", QRectF(87.0, 2.4, 25.4, 14.8),
                       "QRDentroCodigoBarras");
            const QImage group = ctx.groupLogo();
            if (!group.isNull()) {
                // Whatever stands under this name, the code or the red notice in its place, is
                // overwritten where it is. The new item is built from the old name and box before
                // the assignment takes effect. With nothing there, the logo is added in the same
                // box.
                if (Item* ean = page.find(QStringLiteral("QRDentroCodigoBarras")))
                    *ean = pictureItem(ean->name, ean->box, group, PictureRole::GroupLogo);
                else
                    picture(page, "QRDentroCodigoBarras", 87.0, 2.4, 25.4, 14.8, group, PictureRole::GroupLogo);
            }
        }

        // The grid: headers of loads that do not start at breakfast or
        // hold one take, then each cell's lines.
        const int primera = ctx.load("PrimeraToma").toInt();
        const int toma = ctx.load("toma").toInt();
        const QStringList heads = resumenCabecerasCeldas(ctx.startDay(), ctx.endDay(), primera, toma);
        // In these loads a column is no longer one take nor a row one weekday, so the titles and
        // dates are blanked and each cell relies on its own header.
        if (primera != 0 || toma != 0) {
            for (const char* n : takeNames)
                setText(page, n, QString());
            for (int r = 1; r <= 7; ++r) {
                setText(page, qPrintable(QStringLiteral("QRPLabel") + QString::number(r)), QString());
                setText(page, qPrintable(QStringLiteral("d") + QString::number(r)), QString());
            }
        }
        for (int n = 1; n <= 28; ++n) {
            QStringList lines;
            if (!heads.at(n - 1).isEmpty())
                lines << heads.at(n - 1);
            // There may be fewer tables than cells; a cell beyond the last keeps just its header,
            // if it has one.
            if (const std::vector<MemTable>* det = ctx.input().EtiDet; det && int(det->size()) >= n) {
                const MemTable& cell = (*det)[size_t(n - 1)];
                for (int r = 0; r < cell.rowCount(); ++r) {
                    // A finished line reads quantity, reference, code if asked for, then name:
                    // "1,5 (3) NAME".
                    QString l = cantidadTexto(cell.value(r, QStringLiteral("Cantidad")).toDouble());
                    if (loteNumerado)
                        l += QStringLiteral(" (") + str(cell, r, "Numref") + u')';
                    // The whole name (the short field keeps 20 characters of
                    // it): the cell sets it smaller, then wraps it.
                    QString nombre = str(cell, r, "MedicamentoL");
                    if (nombre.isEmpty())
                        nombre = str(cell, r, "Medicamento");
                    if (s.iprintCNlabel == 1)
                        l += u' ' + str(cell, r, "Idmedicamento") + u' ' + nombre;
                    else
                        l += u' ' + nombre;
                    lines << l;
                }
            }
            page.find(summaryCellName(n))->lines = lines;
        }
    }

    // Signatures, checked against the load's own record (test print too).
    if (ctx.input().idRecarga > 0 && loadSignatureSource()) {
        const LoadSignaturePrint firmasCarga = loadSignatureSource()(ctx.input().idRecarga);
        // The strokes get 12.5 mm of the 16.7 and leave the foot of the box to the signer's name.
        const double strokes = kSignatureHeight - kSignerHeight;
        const QRectF boxes[3] = {QRectF(9.8, kSignatureTop, 32.8, strokes), QRectF(54.2, kSignatureTop, 32.8, strokes),
                                 QRectF(100.8, kSignatureTop, 32.8, strokes)};
        // Must keep the order of firmas and of the boxes, since the three are paired by index:
        // preparation, validation, delivery.
        const PrintedSignature* sigs[3] = {&firmasCarga.preparacion, &firmasCarga.validacion, &firmasCarga.entrega};
        for (int i = 0; i < 3; ++i) {
            placeSignature(page, firmas[i].image, boxes[i], *sigs[i]);
            if (!sigs[i]->present)
                continue;
            QStringList who{sigs[i]->signer};
            // The delivery box also shows its date on a second line, under the name of whoever
            // signed.
            if (i == 2)
                who << fechaCorta(dbToDate(ctx.load("FechaEntrega")));
            page.find(QLatin1String(firmas[i].name))->lines = who;
        }
    }

    // What a list, the notes or a cell cannot hold even in the smallest
    // type continues on a sheet of its own: this sheet is checked cell by
    // cell against the blister, so nothing may go missing.
    std::vector<ContinuedMemo> continued = {
        {QStringLiteral("LOTros"), textOf(page, "QRLabelNoIncluida")},
        {QStringLiteral("LMedicamentos"), textOf(page, "QRLabelIncluida")},
        {QStringLiteral("LCaducidad"),
         Lng(QStringLiteral("CAPTION_LOTE_CADUCIDAD"), QStringLiteral("LOTE CADUCIDAD MEDICAMENTOS INCLUIDOS"))},
        {QStringLiteral("ComentP"), textOf(page, "QRLabelNotas")},
    };
    // Computed again because the first list exists only inside the block that fills a real load.
    const QStringList heads = resumenCabecerasCeldas(ctx.startDay(), ctx.endDay(), ctx.load("PrimeraToma").toInt(),
                                                     ctx.load("toma").toInt());
    for (int n = 1; n <= 28; ++n) {
        // A cell is named as its header names it, else by its row's day
        // (with the date of that weekday in the load) and its column's take.
        QString caption = heads.at(n - 1);
        if (caption.isEmpty()) {
            // Division gives the row and remainder the column: for n = 6, 5 / 4 is 1 and 5 % 4 is
            // 1, so the cell is MARTES COMIDA.
            caption = days[(n - 1) / 4] + u' ' + takes[(n - 1) % 4];
            for (QDate d = ctx.startDay(); d.isValid() && d <= ctx.endDay(); d = d.addDays(1))
                if (d.dayOfWeek() == (n - 1) / 4 + 1)
                    caption += u' ' + fechaCorta(d);
        }
        continued.push_back({summaryCellName(n), caption});
    }
    std::vector<Page> pages;
    pages.push_back(std::move(page));
    // Has to come before finishPages, which would refuse the whole label for the lines that this
    // step moves elsewhere.
    if (!ctx.input().sample())
        continueOnSheets(ctx, pages, continued);
    LayoutOutcome out = finishPages(ctx, std::move(pages), kLayout, false);
    // Replaces the job title that finishPages has set, so it must follow that call.
    out.document.title = QStringLiteral("Label Completo");
    out.document.tableExports = true;
    out.preview = preview;
    return out;
}

} // namespace qorv::labels
