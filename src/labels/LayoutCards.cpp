// The A5 cards "Dosarion-m.001", "-m.002" and "-m.003": relatives of the
// reference label, one sheet in landscape with the front (outside) on the
// left, the back (inside) on the right and a lot strip across the bottom.
// The three differ in constants (boxes, memo font, pictures, list columns),
// so one routine builds them from a description of the variant.
#include "base/Language.h"
#include "base/SharedChecks.h"
#include "labels/LabelText.h"
#include "labels/LayoutSupport.h"

#include <QHash>

namespace qorv::labels {

using namespace detail;

namespace detail {

const QStringList& usWarningLines()
{
    static const QStringList lines = {
        QString(),
        QStringLiteral("PACKAGING IS NOT CHILD RESISTANT -- STORE IN A COOL DRY PLACE"),
        QStringLiteral("Call your doctor for medical advice about side effects."),
        QStringLiteral("You may report side effects to the FDA "),
        QStringLiteral("at 1-800-FDA-1088 or www.fda.gov/medwatch"),
        QStringLiteral("CAUTION: Federal law prohibits the transfer"),
        QStringLiteral("of this drug to any person other than the patient"),
        QStringLiteral("for whom it was prescribed. "),
    };
    return lines;
}

} // namespace detail

namespace {

enum class Card { M001, M002, M003 };

struct CardVariant {
    Card card;
    const char* code;
    double memoPt;
    QRectF lmedicamentos, lcaducidad, qrcadu, lotros;
};

const CardVariant& variant(Card c)
{
    static const CardVariant v[] = {
        {Card::M001,
         "Dosarion-m.001",
         5,
         {116.7, 54.0, 77.0, 36.2},
         {82.5, 120.4, 120.9, 27.0},
         {13.8, 72.5, 88.1, 4.5},
         {13.8, 79.1, 88.1, 25.1}},
        {Card::M002,
         "Dosarion-m.002",
         6,
         {116.7, 54.0, 88.9, 36.2},
         {82.5, 120.4, 120.9, 26.5},
         {14.3, 72.5, 87.6, 4.5},
         {13.8, 79.1, 88.1, 23.5}},
        {Card::M003,
         "Dosarion-m.003",
         5,
         {115.1, 52.9, 77.0, 36.2},
         {82.5, 120.4, 120.9, 26.5},
         {13.8, 71.7, 88.1, 4.5},
         {13.8, 79.1, 88.1, 25.1}},
    };
    return v[int(c)];
}

// The abbreviated description of -m.002: the first three letters of the
// first three words joined with "-", padded to 11.
QString abbreviated(const QString& descripcion)
{
    QString d = cutPad(descripcion, 19);
    QStringList parts;
    for (int i = 0; i < 3; ++i)
        parts << ExtraerToken(d, u' ').left(3);
    return cutPad(parts.join(u'-'), 11);
}

// The lots and expiry dates of the patient's stock: name (50), ten blanks,
// lot with its serial number (35) and expiry (15); -e.002 (`narrow`) sets
// name (45), four blanks, lot (15) with serial number (15) in 30 and expiry.
QStringList cardStockLines(const LabelContext& ctx, bool narrow)
{
    QStringList lots;
    const LabelSettings& s = ctx.settings();
    if (const MemTable* t = ctx.input().cdsInventario; t) {
        for (int r = 0; r < t->rowCount(); ++r) {
            if (!ctx.lotListed(*t, r))
                continue;
            const QString id = str(*t, r, "idmedicamento");
            QString nombre = QuitarPrefijosPorcion(str(*t, r, "medicamento"));
            if (s.iprintCNlabel == 0)
                nombre = QuitarCodigo(nombre, id);
            const int loteLen = narrow ? 15 : 30;
            QString lote = str(*t, r, "lote");
            const QString serie = str(*t, r, "nserie");
            if (!serie.isEmpty())
                lote += QStringLiteral(" (") + serie + u')';
            // Name, lot and expiry print whole, each under its column.
            lots << fixedColumns({{nombre, narrow ? 45 : 50, QString(narrow ? 4 : 10, u' ')},
                                  {sinArrobas(lote), narrow ? 30 : 35, QStringLiteral(" ")},
                                  {sinArrobas(str(*t, r, "caducidad")), 15, {}}});
            (void)loteLen;
        }
    }
    return lots;
}

LayoutOutcome buildCard(LabelContext& ctx, Card which)
{
    const CardVariant& v = variant(which);
    const bool m003 = which == Card::M003;
    const bool usa = which == Card::M001 && ctx.settings().Pais == QLatin1String("9");
    if (usa)
        ctx.settings().iprintCNlabel = 0; // this print only: the copy, not the preferences
    const LabelSettings& s = ctx.settings();
    const FontSpec mf = courier(v.memoPt);

    Page page;
    page.sizeMm = QSizeF(kA5Width, kA5Height);
    // Design, with the sample captions of the test print ("-" removed).
    label(page, "QRFueraPaciente", 21.2, 44.7, 49.5, 4.5, QStringLiteral("NOMBRE PACIENTE"), arial(9, true));
    label(page, "QRFueraCodigo", 73.6, 45.2, 21.4, 4.5, QStringLiteral("REF0000"), arial(8), Qt::AlignHCenter);
    label(page, "QRFueraBlister", 29.9, 51.6, 28.0, 4.5, QStringLiteral("B000001"), arial(8), Qt::AlignHCenter);
    label(page, "QRFueraPreparado", 76.7, 51.6, 20.9, 4.5, QStringLiteral("01/01/2000"));
    label(page, "QRFueraInicio", 33.3, 57.4, 20.9, 4.5, QStringLiteral("01/01/2000"));
    label(page, "QRFueraFin", 76.7, 57.4, 20.9, 4.5, QStringLiteral("07/01/2000"));
    label(page, "QRFueraFarmacia", 33.3, 63.0, 39.7, 4.5, QStringLiteral("FARMACIA MUESTRA"));
    label(page, "QRFueraTelefono", 77.0, 63.0, 15.6, 4.5, QStringLiteral("000000000"));
    label(page, "QRDirFrama", 33.3, 65.6, 68.5, 4.5, QString());
    Item& cadu = label(page, "QRCadu", v.qrcadu.x(), v.qrcadu.y(), v.qrcadu.width(), v.qrcadu.height(), QString(),
                       arial(8, true), Qt::AlignHCenter);
    cadu.transparent = false;
    memo(page, "LOtros", v.lotros.x(), v.lotros.y(), v.lotros.width(), v.lotros.height(), mf);
    picture(page, m003 ? "QRDelanteLogo" : "QRFueraLogo", 50.8, 27.5, 15.6, 17.5, productLogo(),
            PictureRole::ProductLogo);
    if (m003)
        picture(page, "QRAtrasLogo", 143.7, 32.3, 19.6, 10.8, productLogo(), PictureRole::ProductLogo);
    label(page, "QRPacienteAtras", 118.5, 46.8, 68.0, 4.5, QStringLiteral("NOMBRE PACIENTE"), arial(8, true),
          Qt::AlignHCenter);
    memo(page, "LMedicamentos", v.lmedicamentos.x(), v.lmedicamentos.y(), v.lmedicamentos.width(),
         v.lmedicamentos.height(), mf);
    label(page, "QRDentroFarmacia", 144.5, 100.5, 40.2, 4.5, QStringLiteral("MEDICO MUESTRA"));
    label(page, "QRDentroTelefono", 144.5, 105.3, 15.6, 4.5, QStringLiteral("000000000"));
    label(page, "QRFueraPaciente2", 82.0, 116.2, 49.5, 4.2, QStringLiteral("NOMBRE PACIENTE"), arial(9, true));
    label(page, "QRFueraBlister2", 133.1, 116.4, 28.0, 4.0, QStringLiteral("B000001"), arial(8), Qt::AlignHCenter);
    memo(page, "LCaducidad", v.lcaducidad.x(), v.lcaducidad.y(), v.lcaducidad.width(), v.lcaducidad.height(), mf);
    const char* pictureName = m003 ? "QRDelanteLogo" : "QRFueraLogo";

    if (ctx.input().sample()) {
        if (m003) {
            for (const char* n : {"QRDirFrama", "QRCadu", "QRFueraPaciente2", "QRFueraBlister2", "QRPacienteAtras"})
                setText(page, n, QString());
            page.find(QStringLiteral("LMedicamentos"))->lines = QStringList(
                6, QStringLiteral("XXXXXXXXXXXXXXXXXXX            XXXXXXXXXXXXX         XXXXXXXXXXX"));
            page.find(QStringLiteral("LOtros"))->lines = QStringList(
                3, QStringLiteral("XXXXXXXX XXXXXXXXXXX         XXXXXXXXXXXXX           XXXXXXXXXXX"));
        } else {
            // -m.001 and -m.002 show where their codes print: a sample QR
            // code and a sample EAN-8.
            if (const CodeResult qr = encodeQr(QStringLiteral("0000000")); qr.symbol)
                page.add(codeItem(QStringLiteral("QR_QR"), QRectF(45.0, 100.5, 21.7, 23.8), qr.symbol));
            if (const CodeResult ean = encodeEan(QStringLiteral("0000000")); ean.symbol)
                page.add(codeItem(QStringLiteral("QRDentroCodigoBarras"), QRectF(172.8, 10.3, 18.0, 20.9), ean.symbol));
        }
        return finish(ctx, std::move(page), QLatin1String(v.code));
    }

    // Patient.
    Item* atras = page.find(QStringLiteral("QRPacienteAtras"));
    if (ctx.patientFound()) {
        setText(page, "QRFueraPaciente", ctx.patientName());
        setText(page, "QRFueraCodigo",
                m003 && s.Pais == QLatin1String("10") ? ctx.patient("DNI").toString()
                                                      : ctx.patient("refPACIENTE").toString());
        setText(page, "QRDentroFarmacia", ctx.patient("MedicoNombre").toString());
        setText(page, "QRDentroTelefono", ctx.patient("MedicoTelefono").toString());
        atras->text.clear();
        atras->color = Qt::white;
        if (s.IPrintNetra == 1) {
            atras->color = Qt::black;
            atras->text = ctx.patientName();
        }
    }

    // Load: the doctor stored with the load wins.
    if (!ctx.load("Medico_nom").isNull())
        setText(page, "QRDentroFarmacia", ctx.load("Medico_nom").toString());
    if (!ctx.load("Medico_Telef").isNull())
        setText(page, "QRDentroTelefono", ctx.load("Medico_Telef").toString());
    setLoadFields(page, ctx, s.Pais.toInt() == 1 || s.iPrintDir == 1);

    // Pictures. The front shows the photo, else the pharmacy logo, else the
    // product logo; -m.003 without IFOTOBLIS keeps the product logo.
    Item* front = page.find(QLatin1String(pictureName));
    bool photo = false;
    if (!m003 || ctx.patient("IFOTOBLIS").toInt() != 0) {
        const PictureChoice pic = ctx.photoOrLogo();
        front->image = pic.image;
        front->role = pic.role;
        photo = pic.isPhoto();
    }
    if (m003) {
        Item* back = page.find(QStringLiteral("QRAtrasLogo"));
        const QImage logo = ctx.pharmacyLogo();
        if (!logo.isNull()) {
            back->image = logo;
            back->role = PictureRole::Logo;
        }
        const QImage group = ctx.groupLogo();
        if (!group.isNull()) {
            back->image = group;
            back->role = PictureRole::GroupLogo;
            if (!photo) {
                front->image = logo;
                front->role = PictureRole::Logo;
                front->visible = !logo.isNull();
            }
        }
        if (!photo)
            front->box = QRectF(42.6, 30.2, 32.8, 12.4);
    } else if (s.IPosLogoEti == 0) {
        if (!photo)
            front->box = QRectF(42.6, 30.2, 32.8, 12.4);
    } else if (s.IPosLogoEti == 1) {
        front->box = photo ? QRectF(47.6, 103.7, 15.6, 17.5) : QRectF(44.5, 105.8, 23.8, 12.4);
    }

    // Medication outside the blister.
    QStringList otros;
    if (const MemTable* t = ctx.input().CDSOtros) {
        for (int r = 0; r < t->rowCount(); ++r) {
            const QString id = str(*t, r, "idmedicamento");
            const QString fin = str(*t, r, "TTRATA_FIN");
            const QString posRaw = str(*t, r, "posologia");
            QString nombre = str(*t, r, "medicamento");
            if (s.Pais == QLatin1String("3") || s.iprintCNlabel == 0)
                nombre = QuitarCodigo(nombre, id);
            const int nameWidth = which == Card::M002 ? 45 : 28;
            const bool ends = ctx.endsWithinLoad(fin);
            // The line of a treatment that ends names the medication
            // without its code, whatever iprintCNlabel says.
            const QString finNombre = QuitarCodigo(nombre, id);
            const QString mark = m003 ? QStringLiteral("(*)") : ctx.endMark();
            // Every column prints whole: what a column cannot hold goes on
            // the lines below it, under that column.
            switch (which) {
            case Card::M003:
            case Card::M001: {
                const QString desc = str(*t, r, "descripcion");
                const bool m001 = which == Card::M001;
                if (ends)
                    otros << fixedColumns({{mark + fin, 0, QStringLiteral(" ")},
                                           {finNombre, nameWidth, QStringLiteral(" ")},
                                           {desc, m001 ? 19 : 20, QStringLiteral(" ")},
                                           {posRaw.leftJustified(30), 30, {}}});
                else
                    otros << fixedColumns({{nombre, nameWidth, QString(m001 ? 3 : 2, u' ')},
                                           {desc, m001 ? 19 : 20, QStringLiteral("    ")},
                                           {posRaw.leftJustified(30), 30, {}}});
                break;
            }
            case Card::M002:
                otros << (ends ? fixedColumns({{mark + fin, 0, QStringLiteral(" ")},
                                               {finNombre, nameWidth, QStringLiteral("  ")},
                                               {posRaw.leftJustified(30), 30, {}}})
                               : fixedColumns({{nombre, nameWidth, QStringLiteral(" ")}, {posRaw, 20, {}}}));
                break;
            }
        }
    }
    page.find(QStringLiteral("LOtros"))->lines = otros;

    // The blister's medication: one line per medication and posology line.
    QStringList meds;
    if (const MemTable* t = ctx.input().CDSRecarga) {
        const QHash<QString, double> totals = totalsByMedication(*t);
        QStringList printed;
        for (int r = 0; r < t->rowCount(); ++r) {
            const QString id = str(*t, r, "idmedicamento");
            const QString total = cantidadTexto(totals.value(id));
            QString posologia = str(*t, r, "posologia");
            if (which == Card::M002)
                posologia = FormatearFraccion(posologia);
            QString usPosology, usPrefix;
            if (usa) {
                QString rest = posologia;
                usPosology = FormatearFraccion(ExtraerToken(rest, QChar(0xE7)));
                usPrefix = rest;
            }
            for (const QString& linea : posologyLines(posologia)) {
                const QString key = id + u'-' + linea;
                if (ListaContieneTexto(printed, key))
                    continue;
                printed << key;
                QString nombre = QuitarPrefijosPorcion(str(*t, r, "medicamento"));
                if (s.Pais == QLatin1String("3"))
                    nombre = cantidadDelante(total, QuitarCodigo(nombre, id));
                if (s.iprintCNlabel == 0)
                    nombre = QuitarCodigo(nombre, id);
                if (usa && !usPrefix.isEmpty())
                    nombre = usPrefix + u' ' + nombre;
                // The posology column holds 19 characters; a longer
                // posology goes on under it, whole.
                QString col;
                if (usa)
                    col = usPosology;
                else if (s.iprintv16 == 1)
                    col = linea.leftJustified(19);
                else
                    col = cantidadAntesDePosologia(total, linea).leftJustified(19);
                // The name and description print whole under their columns.
                if (which == Card::M002)
                    meds << fixedColumns({{nombre, 28, QStringLiteral(" ")},
                                          {abbreviated(str(*t, r, "descripcion")), 0, QStringLiteral(" ")},
                                          {col, 19, {}}});
                else
                    meds << fixedColumns({{nombre, 28, QStringLiteral("   ")},
                                          {str(*t, r, "descripcion"), 19, QStringLiteral("  ")},
                                          {col, 19, {}}});
            }
        }
    }
    page.find(QStringLiteral("LMedicamentos"))->lines = meds;

    // The patient's lots and expiry dates.
    page.find(QStringLiteral("LCaducidad"))->lines = cardStockLines(ctx, false);

    // Codes, warnings.
    placeCodes(page, ctx, QRectF(45.0, 100.5, 21.7, 23.8), "QR_QR", QRectF(172.8, 10.3, 18.0, 20.9),
               "QRDentroCodigoBarras");
    const QString aviso = ctx.warningText();
    if (!aviso.isEmpty()) {
        overlay(page, "LAviso", *page.find(QStringLiteral("LMedicamentos")), aviso, 18);
        overlay(page, "Laviso2", *page.find(QStringLiteral("LOtros")), aviso, 18);
    }
    if (usa) {
        // The U.S. card prints the regulatory notices where the medication
        // outside the blister goes; that list goes with the U.S. card list.
        Item* lo = page.find(QStringLiteral("LOtros"));
        lo->lines = usWarningLines();
        lo->font = arial(7);
        lo->color = Qt::red;
        lo->align = Qt::AlignHCenter;
        Item& lusa = memo(page, "LUSA", 116.7, 94.2, 77.0, 6.3, arial(8));
        lusa.lines = {QStringLiteral("REFER TO MEDICAL RECORDS FOR COMPLETE"), QStringLiteral("DIRECTIONS")};
        lusa.color = Qt::red;
        lusa.align = Qt::AlignHCenter;
    }
    if (s.iprintLotecadu == 0) {
        page.find(QStringLiteral("LCaducidad"))->lines.clear();
        setText(page, "QRFueraPaciente2", QString());
        setText(page, "QRFueraBlister2", QString());
    }
    // A polymedicated load prints whole: a list its face cannot hold even
    // in the smallest type goes on to continuation cards, never refused.
    std::vector<Page> pages;
    pages.push_back(std::move(page));
    continueOnSheets(
        ctx, pages,
        {{QStringLiteral("LMedicamentos"),
          Lng(QStringLiteral("STR_MED_EMBLISTADA"), QStringLiteral("MEDICACION EMBLISTADA"))},
         {QStringLiteral("LOtros"),
          Lng(QStringLiteral("STR_MED_NO_EMBLISTADA"), QStringLiteral("MEDICACION NO EMBLISTADA"))},
         {QStringLiteral("LCaducidad"),
          Lng(QStringLiteral("CAPTION_LOTE_CADUCIDAD"), QStringLiteral("LOTE CADUCIDAD MEDICAMENTOS INCLUIDOS"))}});
    return finishPages(ctx, std::move(pages), QLatin1String(v.code));
}

// The front-and-back sheet of "Dosarion-e.000"/"-e.001" and "-e.002": A5
// portrait, the front label (patient, load, pharmacy, picture, QR code, the
// medication outside the blister) above the back label (the blister's
// medication, doctor, patient), then the patient and blister again and the
// stock's lots. The fills are the cards' own; the columns differ.
// The code of patient and load (or the group's logo) goes at the top right
// of the back label, beside its title: inside the list of the medication
// outside the blister it would print over its lines.
constexpr QRectF kFrontBackCodeBox(120.0, 79.2, 21.0, 11.6);
constexpr QRectF kFrontBackGroupLogoBox(96.0, 79.2, 45.0, 11.6);

LayoutOutcome buildFrontBack(LabelContext& ctx, bool e002)
{
    const QString code = e002 ? QStringLiteral("Dosarion-e.002") : QStringLiteral("Dosarion-e.001");
    if (const QString no = missingPatientRefusal(ctx, code); !no.isEmpty())
        return refused(ctx, no);
    const LabelSettings& s = ctx.settings();
    const QColor heading(0x7C, 0x41, 0x99);
    const FontSpec mf = courier(e002 ? 7 : 5);
    const FontSpec a8 = arial(8);
    const bool real = !ctx.input().sample();

    Page page;
    page.sizeMm = QSizeF(148, 210);
    const char* form = e002 ? "QREtiquetasFormDosarionm2" : "QREtiquetasFormDosarionm1";
    const auto caption = [&](const char* name, double x, double valueX, double y, const char* text) {
        Item& c = label(page, name, x, y, valueX - x - 0.5, 4.5, formCaption(form, name, text), a8, Qt::AlignRight);
        return &c;
    };
    const auto headingText = [&](const char* name, double x, double y, double w, double h, const char* text,
                                 const FontSpec& f, Qt::Alignment a = Qt::AlignLeft) {
        Item& i = label(page, name, x, y, w, h,
                        e002 && QByteArray(name).startsWith("QRLabel") ? QString() : formCaption(form, name, text), f,
                        a);
        i.color = heading;
        return &i;
    };
    const auto rule = [&](const char* name, double x, double top, double bottom) {
        Item& r = page.add(shapeItem(QLatin1String(name), QRectF(x, top, 0, bottom - top), ShapeKind::VerticalLine));
        r.color = heading;
    };
    const double posoRule = e002 ? 104.5 : 96.3, posoHead = e002 ? 106.6 : 96.3;
    // The rule before the descriptions stands in the middle of the blank
    // that ends the lists' name column, clear of the last letter of a name
    // and of the first of a description, whatever the lists' type.
    const int nameColumn = e002 ? 45 : 65;
    const double descRule = 5.8
        + (textWidthMm(QString(nameColumn, u'M'), mf) + textWidthMm(QString(nameColumn + 1, u'M'), mf)) / 2;

    // The front label.
    Item* h19 = headingText("QRLabel19", 5.8, 5.0, 81.2, 5.3, "ETIQUETA DELANTERA",
                            FontSpec{QStringLiteral("Myriad Pro"), 11, true});
    h19->color = Qt::black;
    Item& cadu = label(page, "QRCadu", 5.8, 11.9, e002 ? 93.4 : 93.9, 4.0, QString(), arial(8, true));
    cadu.color = Qt::white;
    picture(page, "QRFueraLogo", 100.3, 18.8, 15.6, 17.5, productLogo(), PictureRole::ProductLogo);
    caption("LPaciente", 5.8, 28.8, 19.3, "PACIENTE :");
    label(page, "QRFueraPaciente", 28.8, 19.3, 41.3, 4.5, QStringLiteral("NOMBRE PACIENTE"));
    caption("LId", 74.1, 82.0, 19.6, "ID :");
    label(page, "QRFueraCodigo", 82.0, 19.6, 17.7, 4.5, QStringLiteral("REF0000"));
    caption("LBlister", 5.8, 28.8, 23.8, "Nº BLISTER :");
    label(page, "QRFueraBlister", 28.8, 23.8, 28.6, 4.5, QStringLiteral("B000001"));
    caption("LPreparado", 58.7, 82.0, 23.8, "PREPARADO :");
    label(page, "QRFueraPreparado", 82.0, 23.8, 17.2, 4.5, QStringLiteral("01/01/2000"));
    caption("LInicio", 5.8, 28.8, 28.0, "FECHA INICIO :");
    label(page, "QRFueraInicio", 28.8, 28.0, 20.9, 4.5, QStringLiteral("01/01/2000"));
    caption("LFin", 58.7, 82.0, 28.0, "FECHA FIN :");
    label(page, "QRFueraFin", 82.0, 28.0, 17.2, 4.5, QStringLiteral("07/01/2000"));
    caption("LFarmacia", 5.8, 28.8, 32.3, "FARMACIA :");
    label(page, "QRFueraFarmacia", 28.8, 32.3, 40.2, 4.5, QStringLiteral("FARMACIA MUESTRA"));
    caption("LTel", 69.8, 82.0, 32.3, "TEL :");
    label(page, "QRFueraTelefono", 82.0, 32.3, 15.6, 4.5, QStringLiteral("000000000"));
    label(page, "QRDirFrama", 28.8, 35.2, 68.5, 4.5, QString());
    headingText("QRLabel9", 34.4, 38.9, 89.7, 6.3, "MEDICACIÓN NO INCLUIDA EN EL BLISTER", arial(12), Qt::AlignHCenter);
    headingText("LColMed1", 5.8, 43.4, 40, 3.6, "MEDICAMENTO", a8);
    headingText("LColDesc1", descRule, 43.4, posoRule - descRule, 3.6, "DESCRIPCIÓN", a8, Qt::AlignHCenter);
    headingText("LColPoso1", posoHead, 43.4, 143.1 - posoHead, 3.6, "POSOLOGÍA", a8, Qt::AlignHCenter);
    rule("QRRule1a", descRule, 43.1, 73.5);
    rule("QRRule1b", posoRule, 43.1, 73.5);
    memo(page, "LOtros", 5.8, 47.6, 137.3, 25.4, mf);

    // The back label.
    Item* h20 = headingText("QRLabel20", 5.8, 80.4, 81.2, 5.3, "ETIQUETA TRASERA",
                            FontSpec{QStringLiteral("Myriad Pro"), 11, true});
    h20->color = Qt::black;
    headingText("QRLabel13", 34.4, 91.3, 89.7, 6.3, "MEDICACIÓN  INCLUIDA EN EL BLISTER", arial(12), Qt::AlignHCenter);
    const double posoRule2 = e002 ? 104.8 : 96.3, posoHead2 = e002 ? 106.9 : 96.3;
    headingText("LColMed2", 5.8, 97.1, 40, 3.6, "MEDICAMENTO", a8);
    headingText("LColDesc2", descRule, 97.1, posoRule2 - descRule, 3.6, "DESCRIPCIÓN", a8, Qt::AlignHCenter);
    headingText("LColPoso2", posoHead2, 97.1, 143.1 - posoHead2, 3.6, "POSOLOGÍA", a8, Qt::AlignHCenter);
    rule("QRRule2a", descRule, 97.1, 141.8);
    rule("QRRule2b", posoRule2, 97.1, 141.8);
    memo(page, "LMedicamentos", 5.8, 100.8, 137.1, 40.5, mf);
    caption("LMedico", 5.8, 29.1, 142.6, "MEDICO :");
    label(page, "QRDentroFarmacia", 29.1, 142.6, 51.6, 4.5, QStringLiteral("MEDICO MUESTRA"));
    caption("LTelefono", 91.0, 111.7, 142.6, "TELEFONO :");
    label(page, "QRDentroTelefono", 111.7, 142.6, 15.6, 4.5, QStringLiteral("000000000"));
    caption("LPaciatras", 13.2, 29.4, 146.3, "PACIENTE :");
    label(page, "QRPacienteAtras", 29.4, 146.3, e002 ? 104.2 : 97.9, 4.5, QStringLiteral("NOMBRE PACIENTE"));

    // Under the labels: patient and blister again, the stock's lots.
    caption("LPaciente2", 9.3, 25.4, 160.9, "PACIENTE :");
    label(page, "QRFueraPaciente2", 25.4, 160.9, 51.1, 4.2, QStringLiteral("NOMBRE PACIENTE"));
    caption("LBlister2", 92.1, 105.8, 160.6, "BLISTER :");
    label(page, "QRFueraBlister2", 105.8, 160.6, 36.2, 4.5, QStringLiteral("B000001"));
    headingText("LloteCaducidad", 7.9, 165.4, 60.6, 4.5, "LOTE CADUCIDAD MEDICAMENTOS INCLUIDOS", a8);
    headingText("LColLote", e002 ? 78.6 : 69.6, 165.4, 25, 4.5, "LOTE", a8);
    headingText("LColCaducidad", e002 ? 116.2 : 97.6, 165.4, 25, 4.5, "CADUCIDAD", a8);
    memo(page, "LCaducidad", e002 ? 6.6 : 5.8, e002 ? 170.7 : 168.8, 136.8, 36.0, mf);

    const QString aviso = real
        ? ctx.warningText()
        : Lng(QStringLiteral("CAPTION_MANIPULAR_PRECAUCION"), QStringLiteral("¡¡¡ MANIPULAR CON PRECAUCION !!!"));
    if (!real) {
        // The test print: sample values, both warnings where a real print
        // puts them (over their lists, where they fit whole), the product
        // logo and a sample EAN-8.
        overlay(page, "LAviso", *page.find(QStringLiteral("LMedicamentos")), aviso, 18);
        overlay(page, "Laviso2", *page.find(QStringLiteral("LOtros")), aviso, 18);
        const CodeResult sample = encodeEan(QStringLiteral("0000000"));
        if (sample.symbol)
            page.add(codeItem(QStringLiteral("QRDentroCodigoBarras"), kFrontBackCodeBox, sample.symbol));
        return finish(ctx, std::move(page), code);
    }

    // Patient, load, dates and pharmacy.
    setText(page, "QRFueraPaciente", ctx.patientName());
    setText(page, "QRFueraCodigo", ctx.patient("refPACIENTE").toString());
    setText(page, "QRDentroFarmacia", ctx.patient("MedicoNombre").toString());
    setText(page, "QRDentroTelefono", ctx.patient("MedicoTelefono").toString());
    // Items are found again by name: adding items moves them.
    Item* atras = page.find(QStringLiteral("QRPacienteAtras"));
    Item* lAtras = page.find(QStringLiteral("LPaciatras"));
    atras->text.clear();
    atras->color = lAtras->color = Qt::white;
    if (s.IPrintNetra == 1) {
        atras->color = lAtras->color = Qt::black;
        atras->text = ctx.patientName();
    }
    if (e002 && !ctx.load("Medico_nom").isNull())
        setText(page, "QRDentroFarmacia", ctx.load("Medico_nom").toString());
    if (e002 && !ctx.load("Medico_Telef").isNull())
        setText(page, "QRDentroTelefono", ctx.load("Medico_Telef").toString());
    setLoadFields(page, ctx, s.Pais.toInt() == 1 || s.iPrintDir == 1);

    // The picture: photo at its box, any other picture 15.3 x 10.6 mm.
    Item* front = page.find(QStringLiteral("QRFueraLogo"));
    const PictureChoice pic = ctx.photoOrLogo();
    front->image = pic.image;
    front->role = pic.role;
    if (!pic.isPhoto()) {
        front->box.setSize(QSizeF(15.3, 10.6));
        front->stretch = false; // a logo keeps its proportions
    }

    if (s.iprintLotecadu != 1)
        setText(page, "LloteCaducidad", QString());

    // Medication outside the blister.
    QStringList otros;
    if (const MemTable* t = ctx.input().CDSOtros) {
        for (int r = 0; r < t->rowCount(); ++r) {
            const QString id = str(*t, r, "idmedicamento");
            const QString fin = str(*t, r, "TTRATA_FIN");
            QString nombre = str(*t, r, "medicamento");
            if (s.iprintCNlabel == 0)
                nombre = QuitarCodigo(nombre, id);
            const int nameWidth = nameColumn;
            const QString desc = str(*t, r, "descripcion");
            for (const QString& linea : posologyLines(str(*t, r, "posologia"))) {
                const QString pos = linea.leftJustified(30);
                if (ctx.endsWithinLoad(fin))
                    otros << fixedColumns({{ctx.endMark() + fin, 0, QStringLiteral(" ")},
                                           {QuitarCodigo(nombre, id), nameWidth, QStringLiteral(" ")},
                                           {desc, 19, QStringLiteral(" ")},
                                           {pos, 30, {}}});
                else
                    otros << fixedColumns({{nombre, nameWidth, QStringLiteral(" ")},
                                           {desc, 19, QString(e002 ? 2 : 3, u' ')},
                                           {pos, 30, {}}});
            }
        }
    }
    page.find(QStringLiteral("LOtros"))->lines = otros;

    // The blister's medication: one line per medication and posology line.
    QStringList meds;
    if (const MemTable* t = ctx.input().CDSRecarga) {
        forEachPosologyLine(*t, [&](int r, const QString& id, const QString& linea, double total) {
            QString nombre = QuitarPrefijosPorcion(str(*t, r, "medicamento"));
            if (s.iprintCNlabel == 0)
                nombre = QuitarCodigo(nombre, id);
            const QString col = s.iprintv16 == 1
                ? linea.leftJustified(19)
                : cantidadAntesDePosologia(cantidadTexto(total), linea).leftJustified(19);
            meds << fixedColumns({{nombre, nameColumn, QStringLiteral(" ")},
                                  {str(*t, r, "descripcion"), 19, QStringLiteral("  ")},
                                  {col, 19, {}}});
        });
    }
    page.find(QStringLiteral("LMedicamentos"))->lines = meds;

    const QStringList lots = cardStockLines(ctx, e002);
    page.find(QStringLiteral("LCaducidad"))->lines = lots;
    if (!aviso.isEmpty()) {
        overlay(page, "LAviso", *page.find(QStringLiteral("LMedicamentos")), aviso, 18);
        overlay(page, "Laviso2", *page.find(QStringLiteral("LOtros")), aviso, 18);
    }
    if (lots.isEmpty())
        setText(page, "LloteCaducidad", QString());

    // Codes: the QR code; the group logo, else the patient's EAN-8 (a
    // province-19 patient without a group logo still gets the code, never
    // a sample picture).
    if (s.iPrintQR != 0) {
        placeCodes(page, ctx, QRectF(117.2, 13.8, 25.4, 24.6), "QR_QR", kFrontBackCodeBox, "QRDentroCodigoBarras");
        if (s.provincia19Marcada) {
            const QImage group = ctx.groupLogo();
            Item* ean = page.find(QStringLiteral("QRDentroCodigoBarras"));
            if (!group.isNull()) {
                if (ean) {
                    *ean = pictureItem(ean->name, ean->box, group, PictureRole::GroupLogo);
                    ean->stretch = false;
                } else
                    ean = &picture(page, "QRDentroCodigoBarras", 0, 0, 0, 0, group, PictureRole::GroupLogo);
            }
            if (ean)
                ean->box = group.isNull() ? kFrontBackCodeBox : kFrontBackGroupLogoBox;
        }
    }
    if (s.iprintLotecadu == 0) {
        page.find(QStringLiteral("LCaducidad"))->lines.clear();
        setText(page, "QRFueraPaciente2", QString());
        setText(page, "QRFueraBlister2", QString());
    }
    // A list set smaller than designed to fit its box (more lines than it
    // holds, or lines wider) takes its column headings and rules with it:
    // its fixed columns narrow with the type, and each stays under its
    // heading and between its rules.
    const auto columnsFollow = [&page](const char* list, std::initializer_list<const char*> followers) {
        Item* m = page.find(QLatin1String(list));
        if (!m || m->lines.isEmpty())
            return;
        const double designed = m->font.points;
        const BoxFit fit = fitToBox(*m);
        if (!fit.shrunk || fit.wrapped || !fit.lost.isEmpty() || designed <= 0)
            return;
        const double k = fit.points / designed;
        for (const char* name : followers)
            if (Item* i = page.find(QLatin1String(name)))
                i->box = QRectF(m->box.left() + (i->box.left() - m->box.left()) * k, i->box.top(), i->box.width() * k,
                                i->box.height());
    };
    columnsFollow("LOtros", {"LColDesc1", "LColPoso1", "QRRule1a", "QRRule1b"});
    columnsFollow("LMedicamentos", {"LColDesc2", "LColPoso2", "QRRule2a", "QRRule2b"});
    columnsFollow("LCaducidad", {"LColLote", "LColCaducidad"});
    LayoutOutcome out = finish(ctx, std::move(page), code);
    if (out.ok)
        out.document.title = e002 ? QStringLiteral("Label") : QStringLiteral("Lablel");
    return out;
}

} // namespace

LayoutOutcome ImprimirEtiquetasDosarionm1(LabelContext& ctx)
{
    return buildFrontBack(ctx, false);
}

LayoutOutcome ImprimirEtiquetasE002(LabelContext& ctx)
{
    return buildFrontBack(ctx, true);
}

LayoutOutcome ImprimirEtiquetas002(LabelContext& ctx)
{
    return buildCard(ctx, Card::M001);
}

LayoutOutcome ImprimirEtiquetas003(LabelContext& ctx)
{
    return buildCard(ctx, Card::M002);
}

LayoutOutcome ImprimirEtiquetas004(LabelContext& ctx)
{
    return buildCard(ctx, Card::M003);
}

} // namespace qorv::labels
