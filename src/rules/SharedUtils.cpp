/*
 * Shared helpers that depend only on their arguments, the files they are given and the program
 * folder. They convert stored texts (choice values, take times, 28-field weeks) to and from the
 * form a screen needs, load pictures by content, write pages to PDF and pick the help file. The
 * last routine gathers a load's data through one interface and hands it to the screen through
 * another, using the take-time parser on the way.
 */
#include "rules/SharedUtils.h"

#include "base/ProgramFolder.h"
#include "base/SharedChecks.h"
#include "rules/Ean.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>

namespace qorv {

// For 12 the six digits are 000012, so the body is 847000000012; its weighted sum 34 gives check
// digit 6.
std::optional<int> DigitoControl6(qint64 numero)
{
    if (numero < 0)
        return std::nullopt;
    // The code is the body of the EAN-13 "847000" + six digits.
    return EanCheckDigit(QStringLiteral("847000") + RellenarIzquierda(QString::number(numero), u'0', 6).left(6));
}

// The text must carry its seconds, because the zeros fill up to eight characters: "8:00" would
// become "00008:00" and give "00008".
QString HoraHHMM(const QString& hora)
{
    return RellenarIzquierda(hora, u'0', 8).left(5);
}

// The place of the "#" records how the value was chosen: a listed "Rojo" gives "Rojo#", a typed
// "verde" gives "OTROS#verde".
QString GrupoOtros(const QString& valor, const QStringList& items)
{
    if (valor.isEmpty())
        return {};
    for (const QString& item : items)
        if (item.compare(valor, Qt::CaseInsensitive) == 0)
            return valor + u'#';
    // The list's own spelling of the entry is stored when it has one; this text serves lists
    // without it.
    QString otros = QStringLiteral("OTROS");
    for (const QString& item : items)
        if (item.compare(otros, Qt::CaseInsensitive) == 0)
            otros = item;
    return otros + u'#' + valor;
}

// Only the first "#" separates, so a typed value may hold another one. With nothing after it, the
// value is the part before: "Rojo#" gives "Rojo", "OTROS#verde" gives "verde".
QString ParteTrasAlmohadilla(const QString& guardado)
{
    const int hash = guardado.indexOf(u'#');
    if (hash < 0)
        return guardado;
    const QString after = guardado.mid(hash + 1);
    return after.isEmpty() ? guardado.left(hash) : after;
}

QString SemanaDeFecha(const QString& lista, const QDate& inicio)
{
    const QStringList f = lista.split(u';');
    QStringList out(28, QStringLiteral("-"));
    // Without a start date no field can be put on its weekday (a null date
    // has no weekday): every cell stays "-", nothing is known.
    for (int i = 0; i < 7 && inicio.isValid(); ++i) {
        // For a Wednesday start, day 0 goes to cells 8 to 11 and day 5, the Monday, to cells 0 to
        // 3.
        const int row = (inicio.addDays(i).dayOfWeek() - 1) * 4;
        for (int t = 0; t < 4; ++t) {
            // A list with fewer than 28 fields yields empty text here, so its missing cells read
            // "-".
            const QString v = f.value(i * 4 + t);
            out[row + t] = v.isEmpty() ? QStringLiteral("-") : v.left(1);
        }
    }
    QString s;
    for (const QString& v : out)
        s += v + u';';
    return s;
}

// The pointer's type selects the one-parameter overload. A plain call with one argument would also
// match this function, through its default ok.
int SumaLista(const QString& lista, bool* ok)
{
    // One parsing rule for the whole program: the throwing form of the
    // settings helpers; here a field that is not an integer answers 0.
    int (*const sumOrThrow)(const QString&) = &SumaLista;
    try {
        const int sum = sumOrThrow(lista);
        if (ok)
            *ok = true;
        return sum;
    } catch (const ConversionError&) {
        if (ok)
            *ok = false;
        return 0;
    }
}

double MediaLista(const QString& lista, double numero)
{
    bool ok = false;
    const int sum = SumaLista(lista, &ok);
    // The sum is a divisor, so zero is caught here: "1;2;1" with numero 10 gives 2.5, "0;0" gives
    // 0.
    return (!ok || sum == 0) ? 0.0 : numero / sum;
}

bool HayWord()
{
    return false;
}

bool HayOpenOffice()
{
    return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()
        || !QStandardPaths::findExecutable(QStringLiteral("libreoffice")).isEmpty();
}

QImage CargarImagen(const QString& nombre)
{
    // A name with a separator or ".." could lead out of the images folder, so it gives a null
    // image.
    if (nombre.isEmpty() || nombre.contains(u'/') || nombre.contains(u'\\') || nombre.contains(QStringLiteral("..")))
        return {};
    const QString folder = findFileNoCase(programFolder(), QStringLiteral("images"));
    const QString path = findFileNoCase(folder, nombre);
    QImage img;
    if (QFile::exists(path))
        CargarImagenFichero(path, img);
    return img;
}

bool CargarImagenFichero(const QString& fichero, QImage& imagen)
{
    QFile f(fichero);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    const char* format = nullptr;
    if (data.startsWith("BM"))
        format = "BMP";
    else if (data.startsWith("\x89PNG\r\n\x1A\n"))
        format = "PNG";
    else if (data.startsWith("GIF"))
        format = "GIF";
    else if (data.startsWith("\xFF\xD8"))
        format = "JPG";
    if (!format)
        return false;
    // Decoding goes into a local image, so a failure leaves the caller's picture as it was.
    QImage loaded;
    if (!loaded.loadFromData(data, format))
        return false;
    imagen = loaded;
    return true;
}

bool PaginasAPdf(const QList<QImage>& paginas, qreal dpiPantalla, const QString& fichero)
{
    if (paginas.isEmpty() || dpiPantalla <= 0)
        return false;
    QPdfWriter pdf(fichero);
    // With the PDF at the screen's resolution, one picture pixel is one drawing unit, so the
    // unscaled image fills its page. A picture 960 pixels wide at 96 dpi gets a page of 720
    // points.
    pdf.setResolution(int(dpiPantalla));
    QPainter painter;
    for (int i = 0; i < paginas.size(); ++i) {
        const QImage& page = paginas.at(i);
        const QSizeF points(page.width() * 72.0 / dpiPantalla, page.height() * 72.0 / dpiPantalla);
        pdf.setPageSize(QPageSize(points, QPageSize::Point));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        // Size and margins apply to the page about to start, so they are set before begin() for
        // the first page and before newPage() for the others.
        if (i == 0) {
            if (!painter.begin(&pdf))
                return false;
        } else if (!pdf.newPage()) {
            return false;
        }
        painter.drawImage(QPointF(0, 0), page);
    }
    // Ending the painter completes the document, which has to come before the file is looked for.
    painter.end();
    return QFile::exists(fichero);
}

QString FicheroAyuda(const QString& idioma)
{
    bool ok = false;
    // A failed conversion counts as 0, which selects the same file as 7 and 8; numbers without a
    // case fall to the English one.
    int n = idioma.trimmed().toInt(&ok);
    if (!ok)
        n = 0;
    QString name;
    switch (n) {
    case 0:
    case 7:
    case 8:
        name = QStringLiteral("Qorv_ESP.chm");
        break;
    case 1:
        name = QStringLiteral("Qorv_PT.chm");
        break;
    case 2:
        name = QStringLiteral("Qorv_FR.chm");
        break;
    case 4:
        name = QStringLiteral("Qorv_IT.chm");
        break;
    default:
        name = QStringLiteral("Qorv_EN.chm");
        break;
    }
    return QDir(programFolder()).filePath(QStringLiteral("Help/") + name);
}

// The entry "0800|0|" splits into time and take number and puts "08:00" in the first place.
// Entries with a bad take number or a time not four characters long are skipped, and of two for
// the same take the later wins.
QString HorasTomasDeHorasDosis(const QString& horasDosis)
{
    QStringList times(4, QStringLiteral("00:00"));
    for (const QString& entry : horasDosis.split(u';', Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(u'|');
        bool ok = false;
        const int take = parts.value(1).toInt(&ok);
        const QString hhnn = parts.value(0).trimmed();
        if (!ok || take < 0 || take > 3 || hhnn.size() != 4)
            continue;
        times[take] = HoraHHMM(hhnn.left(2) + u':' + hhnn.mid(2) + QStringLiteral(":00"));
    }
    return times.join(u'|');
}

void AbrirKaveltoRecarga(const std::optional<KaveltoLoadRow>& fila, int minTomaPermitida, KaveltoSource& fuente,
                         KaveltoScreen& pantalla)
{
    if (!fila)
        return;
    // The default is written in the stored format so that it passes through the same parser as a
    // patient's own times.
    const QString horas =
        fuente.horasDosis(fila->idPaciente).value_or(QStringLiteral("0800|0|;1200|1|;1900|2|;2300|3|"));
    QString uso = fila->usoAlveolo;
    // The list is computed only when the load has none and is stored before the screen opens; an
    // existing list is never overwritten here.
    if (uso.isEmpty()) {
        uso = fuente.tomasBlister(fila->idRecarga);
        fuente.guardarUsoAlveolo(fila->idRecarga, uso);
    }
    KaveltoData d;
    d.idPaciente = fila->idPaciente;
    d.idBlister = fila->refRecarga;
    d.iProgBR = true;
    d.strAvisos = uso;
    d.strAvisosAux = QStringLiteral("0;").repeated(28);
    d.tVigencia = fuente.tTomasVal(fila->idPaciente).value_or(minTomaPermitida);
    d.finiBlister = fila->fechaInicio;
    d.horasTomas = HorasTomasDeHorasDosis(horas);
    pantalla.mostrar(d);
}

} // namespace qorv
