// The A5 cards "Dosarion-m.001", "-m.002" and "-m.003": relatives of the
// reference label, one sheet in landscape with the front (outside) on the
// left, the back (inside) on the right and a lot strip across the bottom.
// The three differ in constants (boxes, memo font, pictures, list columns),
// so one routine builds them from a description of the variant.
#include "base/Language.h"
#include "labels/LabelText.h"
#include "labels/LayoutSupport.h"
#include "base/SharedChecks.h"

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
        {Card::M001, "Dosarion-m.001", 5, {116.7, 54.0, 77.0, 36.2}, {82.5, 120.4, 120.9, 27.0},
         {13.8, 72.5, 88.1, 4.5}, {13.8, 79.1, 88.1, 25.1}},
        {Card::M002, "Dosarion-m.002", 6, {116.7, 54.0, 88.9, 36.2}, {82.5, 120.4, 120.9, 26.5},
         {14.3, 72.5, 87.6, 4.5}, {13.8, 79.1, 88.1, 23.5}},
        {Card::M003, "Dosarion-m.003", 5, {115.1, 52.9, 77.0, 36.2}, {82.5, 120.4, 120.9, 26.5},
         {13.8, 71.7, 88.1, 4.5}, {13.8, 79.1, 88.1, 25.1}},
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
            page.find(QStringLiteral("LMedicamentos"))->lines =
                QStringList(6, QStringLiteral("XXXXXXXXXXXXXXXXXXX            XXXXXXXXXXXXX         XXXXXXXXXXX"));
            page.find(QStringLiteral("LOtros"))->lines =
                QStringList(3, QStringLiteral("XXXXXXXX XXXXXXXXXXX         XXXXXXXXXXXXX           XXXXXXXXXXX"));
        }
        return finish(ctx, std::move(page), QLatin1String(v.code), {});
    }

    // Patient.
    Item* atras = page.find(QStringLiteral("QRPacienteAtras"));
    if (ctx.patientFound()) {
        setText(page, "QRFueraPaciente", ctx.patientName());
        setText(page, "QRFueraCodigo", m003 && s.Pais == QLatin1String("10") ? ctx.patient("DNI").toString()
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
    setText(page, "QRFueraBlister", ctx.blisterNumber());
    if (!ctx.load("Medico_nom").isNull())
        setText(page, "QRDentroFarmacia", ctx.load("Medico_nom").toString());
    if (!ctx.load("Medico_Telef").isNull())
        setText(page, "QRDentroTelefono", ctx.load("Medico_Telef").toString());
    setText(page, "QRDirFrama", ctx.pharmacyAddress());
    setText(page, "QRFueraPreparado", ctx.preparationDate());
    if (!ctx.preparer().isEmpty()) {
        if (s.Pais.toInt() == 1 || s.iPrintDir == 1)
            setText(page, "QRFueraPreparado", ctx.preparer());
        else
            setText(page, "QRDirFrama", ctx.preparer());
    }
    bool caduVisible = false;
    Item* caduItem = page.find(QStringLiteral("QRCadu"));
    caduItem->text = ctx.expiryLotLine(&caduVisible);
    caduItem->color = caduVisible ? Qt::black : Qt::white;
    setText(page, "QRFueraInicio", ctx.startDate());
    setText(page, "QRFueraFin", ctx.endDate());
    setText(page, "QRFueraFarmacia", s.ofNombre);
    setText(page, "QRFueraTelefono", s.ofTelefono);
    setText(page, "QRFueraPaciente2", textOf(page, "QRFueraPaciente"));
    setText(page, "QRFueraBlister2", textOf(page, "QRFueraBlister"));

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
            QString nombre = cutPad(str(*t, r, "medicamento"), which == Card::M002 ? 45 : 28);
            if (s.Pais == QLatin1String("3"))
                nombre = QuitarCodigo(nombre, id);
            if (s.iprintCNlabel == 0)
                nombre = QuitarCodigo(nombre, id);
            const bool ends = ctx.endsWithinLoad(fin);
            const QString mark = m003 ? QStringLiteral("(*)") : ctx.endMark();
            switch (which) {
            case Card::M003: {
                const QString desc = cutPad(str(*t, r, "descripcion"), 20);
                const QString pos = cutPad(posRaw, 30);
                otros << (ends ? mark + fin + u' ' + QuitarCodigo(nombre, id) + u' ' + desc + u' ' + pos
                               : nombre + QStringLiteral("  ") + desc + QStringLiteral("    ") + pos);
                break;
            }
            case Card::M001: {
                const QString desc = cutPad(str(*t, r, "descripcion"), 19);
                const QString pos = cutPad(posRaw, 30);
                otros << (ends ? mark + fin + u' ' + QuitarCodigo(nombre, id) + u' ' + desc + u' ' + pos
                               : nombre + QStringLiteral("   ") + desc + QStringLiteral("    ") + pos);
                break;
            }
            case Card::M002:
                otros << (ends ? mark + fin + u' ' + QuitarCodigo(nombre, id) + QStringLiteral("  ") + cutPad(posRaw, 30)
                               : nombre + u' ' + posRaw.left(20));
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
                usPosology = FormatearFraccion(ExtraerToken(rest, QChar(0xE7))).left(19);
                usPrefix = rest;
            }
            for (const QString& linea : posologyLines(posologia)) {
                const QString key = id + u'-' + linea;
                if (ListaContieneTexto(printed, key))
                    continue;
                printed << key;
                QString nombre = QuitarPrefijosPorcion(str(*t, r, "medicamento"));
                if (s.Pais == QLatin1String("3"))
                    nombre = total + QuitarCodigo(nombre, id);
                if (s.iprintCNlabel == 0)
                    nombre = QuitarCodigo(nombre, id);
                if (usa && !usPrefix.isEmpty())
                    nombre = usPrefix + u' ' + nombre;
                nombre = cutPad(nombre, 28);
                QString col;
                if (usa)
                    col = usPosology;
                else if (s.iprintv16 == 1)
                    col = cutPad(linea, 20).left(19);
                else
                    col = (padLeft(total, 2) + u' ' + cutPad(linea, 20)).left(19);
                if (which == Card::M002)
                    meds << nombre + u' ' + abbreviated(str(*t, r, "descripcion")) + u' ' + col;
                else
                    meds << nombre + QStringLiteral("   ") + cutPad(str(*t, r, "descripcion"), 19) + QStringLiteral("  ")
                            + col;
            }
        }
    }
    page.find(QStringLiteral("LMedicamentos"))->lines = meds;

    // The patient's lots and expiry dates.
    QStringList lots;
    if (const MemTable* t = ctx.input().cdsInventario; t && ctx.stockListed()) {
        for (int r = 0; r < t->rowCount(); ++r) {
            const QString id = str(*t, r, "idmedicamento");
            QString nombre = QuitarPrefijosPorcion(str(*t, r, "medicamento")).left(50);
            if (s.iprintCNlabel == 0)
                nombre = QuitarCodigo(nombre, id);
            nombre = cutPad(nombre, 50);
            QString lote = str(*t, r, "lote").left(30);
            const QString serie = str(*t, r, "nserie");
            if (!serie.isEmpty())
                lote += QStringLiteral(" (") + serie.left(30) + u')';
            lots << nombre + QString(10, u' ') + sinArrobas(cutPad(lote, 35)) + u' '
                    + sinArrobas(str(*t, r, "caducidad").left(15));
        }
    }
    page.find(QStringLiteral("LCaducidad"))->lines = lots;

    // Codes, warnings.
    placeCodes(page, ctx, QRectF(45.0, 100.5, 21.7, 23.8), "QR_QR", QRectF(172.8, 10.3, 18.0, 20.9),
               "QRDentroCodigoBarras");
    const QString aviso = ctx.warningText();
    if (!aviso.isEmpty()) {
        overlay(page, "LAviso", *page.find(QStringLiteral("LMedicamentos")), aviso, m003 ? 18 : 0);
        overlay(page, "Laviso2", *page.find(QStringLiteral("LOtros")), aviso, m003 ? 18 : 0);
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
    return finish(ctx, std::move(page), QLatin1String(v.code), {"LOtros", "LMedicamentos", "LCaducidad"});
}

} // namespace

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
