/*
 * Turns one patient's database row into a laid-out page document, measured in millimetres. The
 * row's texts, the photo, the captions and the colours are read first; fill callbacks then hold
 * copies of them and place the items of the page header, the group header and the detail band when
 * layoutBanded runs. The group header's height is worked out beforehand from the same row and memo
 * lists its callback walks, so the two must change together. The entry point that takes a patient
 * number fetches the row, gathers the settings and folder documents, builds the document and then
 * records the access.
 */
#include "patients/PatientRecordPrint.h"

#include "base/DateText.h"
#include "base/Language.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "patients/PatientFolder.h"
#include "patients/PatientStore.h"
#include "patients/ReportParts.h"
#include "rules/SharedUtils.h"
#include "settings/PharmacyChecks.h"
#include "settings/Preferences.h"

#include <QRegularExpression>

#include <memory>

namespace qorv {

namespace {

// One framed field of the group header. x and w are millimetres across a 190 mm line, and
// neighbours leave a 2 mm gap: a box at 0 that is 140 wide is followed by one at 142 that is 48
// wide, ending at 190.
struct FichaBox {
    const char* caption;
    const char* name;
    QString value;
    double x, w;
};

} // namespace

FichaPrintSettings FichaPrintSettings::current(TDM& dm, int idPaciente)
{
    FichaPrintSettings s;
    // Without loaded preferences the country falls back to "0", the value for which the record
    // prints the NSS box.
    s.pais = Preferences ? Preferences->Pais : QStringLiteral("0");
    s.provincia19Marcada = EsProvincia19Marcada();
    s.label = LabelSettings::fromPreferences();
    s.carpeta = RutaFicherosPaciente(dm, idPaciente);
    return s;
}

Document ImprimirFichaPaciente(const QVariantMap& p, const QString& titulo, const QStringList& documentos,
                               const FichaPrintSettings& s)
{
    // Reads a column as text. It refers to the caller's row, so the band callbacks take texts
    // already read from it instead of using it themselves.
    const auto v = [&p](const char* f) { return rowValue(p, QLatin1String(f)).toString(); };
    auto docs = std::make_shared<QStringList>();
    for (const QString& d : documentos)
        docs->append(d.toUpper());
    if (docs->isEmpty())
        docs->append(QString());

    // The photo: the bitmap first, as the labels read it.
    QImage foto;
    // With no photo path the image stays null, and the header callback then leaves the picture
    // out.
    const QString fotoPath = FotoPaciente(s.carpeta);
    if (!fotoPath.isEmpty())
        CargarImagenFichero(fotoPath, foto);

    const bool spain = s.pais == QLatin1String("0");
    const bool nss = spain;
    // TSI needs both conditions while NSS needs only the country, so TSI never prints without NSS
    // beside it.
    const bool tsi = spain && s.provincia19Marcada;
    const QString sexo = rowValue(p, QStringLiteral("Varon")).toBool()
        ? Lng(QStringLiteral("STR_VARON"), QStringLiteral("VARON"))
        : Lng(QStringLiteral("STR_MUJER"), QStringLiteral("MUJER"));
    const QColor scheme = reportSchemeColor();
    const QColor value = reportValueColor();

    QorvReport r;
    r.form = QStringLiteral("QRPacienteForm");
    // The form's fixed captions are translatable texts keyed by their item.
    const auto cap = [form = r.form](const QString& item, const char* spanish) {
        return labels::reportCaption(form, item, QString::fromUtf8(spanish));
    };
    r.title = titulo;
    // The header items must fit in this height: the photo reaches lowest, from 14 to 39 mm, and
    // the date line ends at 35 mm.
    r.headerMm = 40;
    r.footerMm = 24;
    r.titleFamily = QStringLiteral("Arial");
    r.titlePt = 16;
    r.settings = s.label;
    r.printDate = s.printDate;
    const QString nombre = v("Nombre"), ref = v("refPaciente"),
                  alta = TextoFecha(dbToDate(rowValue(p, QStringLiteral("FechaAlta")))),
                  baja = TextoFecha(dbToDate(rowValue(p, QStringLiteral("FechaBaja"))));
    // Everything is captured by value. The photo is placed from the right edge, so at a width of
    // 190 mm it takes 162 to 190, clear of the number that ends at 160.
    r.headerExtra = [=](BandItems& out, const BandInfo& info) {
        Item photo = pictureItem(QStringLiteral("QRFueraLogo"), QRectF(info.widthMm - 28, 14, 28, 25), foto,
                                 PictureRole::File);
        photo.stretch = false;
        if (!foto.isNull())
            out.push_back(photo);
        Item l = textItem(QStringLiteral("LPaciente"), QRectF(0, 24, 24, 5),
                          cap(QStringLiteral("LPaciente"), "PACIENTE"), reportFont(10, true));
        l.color = scheme;
        out.push_back(l);
        out.push_back(
            textItem(QStringLiteral("QRLabelPaciente"), QRectF(24, 24, 110, 5), nombre, reportFont(10, true)));
        out.push_back(textItem(QStringLiteral("QRLabelNumero"), QRectF(136, 24, 24, 5), ref, reportFont(10, true)));
        Item la = textItem(QStringLiteral("LFechaAlta"), QRectF(0, 31, 25, 4),
                           cap(QStringLiteral("LFechaAlta"), "FECHA ALTA:"), reportFont(8, true));
        la.color = scheme;
        out.push_back(la);
        Item va = textItem(QStringLiteral("QRLabelFechaAlta"), QRectF(25, 31, 30, 4), alta, reportFont(8));
        va.color = value;
        out.push_back(va);
        Item lb = textItem(QStringLiteral("LFechaBaja"), QRectF(60, 31, 25, 4),
                           cap(QStringLiteral("LFechaBaja"), "FECHA BAJA:"), reportFont(8, true));
        lb.color = scheme;
        out.push_back(lb);
        Item vb = textItem(QStringLiteral("QRLabelFechaBaja"), QRectF(85, 31, 30, 4), baja, reportFont(8));
        vb.color = value;
        out.push_back(vb);
    };

    // The boxes of the group header, row by row; NSS and TSI only where
    // they are printed, the rows below moving up when neither is.
    std::vector<std::vector<FichaBox>> rows = {
        {{"NOMBRE", "QRLabelNombre", nombre, 0, 140}, {"Nº PACIENTE", "QRLabelNumPaciente", ref, 142, 48}},
        {{"DNI", "QRLabelDNI", v("DNI"), 0, 50},
         {"TARJETA SANITARIA", "QRLabelTISS", v("TISS"), 52, 68},
         {"FECHA", "QRLabelFechaNacimiento", TextoFecha(dbToDate(rowValue(p, QStringLiteral("FechaNacimiento")))), 122,
          34},
         {"SEXO", "QRLabelSexo", sexo, 158, 32}},
        {{"DIRECCIÓN", "QRLabelDireccion", v("Direccion").simplified(), 0, 140},
         {"TELEFONO", "QRLabelTelefono", v("Telefono"), 142, 48}},
        {{"MÉDICO CABECERA", "QRLabelMedico", v("MedicoNombre"), 0, 70},
         {"FAMILIAR Y/O CUIDADOR/A", "QRLabelFamiliar", v("ContactoNombre"), 72, 70},
         {"TELÉFONO CUIDADOR/A", "QRLabelTelefonoFamiliar", v("ContactoTelefono"), 144, 46}},
    };
    // The identifier row has two shapes: NSS alone across all 190 mm, or NSS from 0 to 94 and TSI
    // from 96 to 190.
    std::vector<FichaBox> ids;
    if (nss)
        ids.push_back({"NSS", "QRLabelNSS", v("NSS"), 0, tsi ? 94.0 : 190.0});
    if (tsi)
        ids.push_back({"TSI", "QRLabelOTRO1", v("OTRO1"), 96, 94});
    // An empty row must not be added, since the height below counts rows and would reserve 11 mm
    // for nothing.
    if (!ids.empty())
        rows.push_back(ids);
    struct Memo {
        const char* caption;
        const char* name;
        QString text;
    };
    const std::vector<Memo> memos = {{"PROBLEMAS MEDICAMENTOS", "QRLabelProblemas", v("Problemas")},
                                     {"ENFERMEDADES CRONICAS", "QRLabelEnfCronicas", v("Enfermedades")},
                                     {"ALERGIAS", "QRLabelAlergias", v("Alergias")},
                                     {"NOTAS", "QRMBMemoNotas", v("Notas")}};
    constexpr double kRowMm = 11, kMemoMm = 22;
    // Four fixed rows and the identifier row give 5 * 11 + 4 * 22 + 8 = 151 mm; without
    // identifiers it is 140. The last 8 mm hold the documents caption, which starts 2 mm down and
    // is 5 mm high.
    const double groupMm = double(rows.size()) * kRowMm + double(memos.size()) * kMemoMm + 8;

    BandedReport b = makeQorvReport(r);
    b.rowCount = int(docs->size());
    // The key is the same for every row, so all the documents fall into a single group under one
    // set of boxes.
    b.groupKey = [ref](int) { return ref; };
    b.groupHeader.heightMm = groupMm;
    b.groupHeader.fill = [=](BandItems& out, const BandInfo&) {
        // y must advance by the same steps that groupMm adds up, or the boxes would run out of the
        // band or leave a hole in it.
        double y = 0;
        for (const auto& row : rows) {
            for (const FichaBox& box : row) {
                // The frame is 1 mm shorter than the row, which separates the rows. Inside its 10
                // mm the caption takes 0.5 to 4 and the value 4.5 to 9.5.
                out.push_back(shapeItem(QStringLiteral("S_") + QLatin1String(box.name),
                                        QRectF(box.x, y, box.w, kRowMm - 1), ShapeKind::Rectangle));
                // The label is both the item's name and the key of its translated caption, so
                // renaming a box also changes which translation is looked up.
                const QString label = QStringLiteral("L_") + QLatin1String(box.name);
                Item c = textItem(label, QRectF(box.x + 1, y + 0.5, box.w - 2, 3.5), cap(label, box.caption),
                                  reportFont(7, true));
                c.color = scheme;
                out.push_back(c);
                Item t = textItem(QLatin1String(box.name), QRectF(box.x + 1, y + 4.5, box.w - 2, 5), box.value,
                                  reportFont(9));
                t.color = value;
                out.push_back(t);
            }
            y += kRowMm;
        }
        for (const Memo& m : memos) {
            out.push_back(shapeItem(QStringLiteral("S_") + QLatin1String(m.name), QRectF(0, y, 190, kMemoMm - 1),
                                    ShapeKind::Rectangle));
            const QString label = QStringLiteral("L_") + QLatin1String(m.name);
            Item c = textItem(label, QRectF(1, y + 0.5, 188, 3.5), cap(label, m.caption), reportFont(7, true));
            c.color = scheme;
            out.push_back(c);
            // The pair \r\n comes first in the pattern so that it counts as one break: "A\r\nB"
            // gives two lines, not three with a blank between. An empty text gives one empty line.
            QStringList lines = m.text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
            Item t = memoItem(QLatin1String(m.name), QRectF(1, y + 4.5, 188, kMemoMm - 6), lines, reportFont(8));
            t.color = value;
            out.push_back(t);
            y += kMemoMm;
        }
        Item d = textItem(QStringLiteral("LDocumentos"), QRectF(0, y + 2, 190, 5),
                          cap(QStringLiteral("LDocumentos"), "DOCUMENTOS ADJUNTOS "), reportFont(9, true));
        d.color = scheme;
        out.push_back(d);
    };
    b.detail.heightMm = 5;
    // Runs once for a document line, info.row being its index in the list; value() gives an empty
    // text for an index outside it.
    b.detail.fill = [docs](BandItems& out, const BandInfo& info) {
        out.push_back(
            textItem(QStringLiteral("documento"), QRectF(4, 0.5, 186, 4), docs->value(info.row), reportFont(8)));
    };
    Document doc = layoutBanded(b);
    doc.previewFit = labels::PreviewFit::Page;
    return doc;
}

Document ImprimirFichaPacienteGuardado(TDM& dm, int idPaciente)
{
    const auto rows = dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("Paciente"))
                                  + QStringLiteral(" FROM Paciente WHERE idPaciente = :p"),
                              {{QStringLiteral("p"), idPaciente}});
    // Leaves before the access is recorded, so a number without a patient adds no log row.
    if (rows.empty())
        return {};
    const FichaPrintSettings s = FichaPrintSettings::current(dm, idPaciente);
    const Document doc = ImprimirFichaPaciente(
        rows.front(), Lng(QStringLiteral("CAPTION_LIS_FICHA_PACIENTE"), QStringLiteral("FICHA PACIENTE")),
        DocumentosPaciente(s.carpeta), s);
    // Recorded once the document is built, whatever the caller then does with it.
    RegistrarLopdPaciente(
        dm, idPaciente,
        Lng(QStringLiteral("CAPTION_LOPD_LISTADO_FICHA_PACIENTE"), QStringLiteral("LISTADO FICHA PACIENTE")),
        eConsulta);
    return doc;
}

} // namespace qorv
