/*
 * Turns the scanning app's return codes into the adherence record of stored loads. A code is split
 * into patient, load number and bits; the bits are spread over the load's cells in day order, put
 * back into grid order and handed to LoadLifeStore::appReturn. AceptarCodigosApp drives this for
 * the typed code and then for those of a file, and gathers the outcome. Nothing is kept between
 * calls: the load is read from Recarga again for each code that has bits. LeerFicheroCodigosApp
 * stands apart, as it gives plain text lines that still have to be decoded into AppCode.
 */
#include "validation/AppReturns.h"

#include "base/Language.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "rules/SharedUtils.h"
#include "rules/WeekPattern.h"
#include "validation/LoadLife.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace qorv {

namespace {

QString appLoadName(const AppCode& code)
{
    return QStringLiteral("%1 / %2").arg(code.idPaciente).arg(code.refRecarga);
}

} // namespace

void DigitoABits(int digit, QString& bits)
{
    if (digit < 0 || digit > 7)
        return;
    // The padding keeps the leading zeros, since a bit belongs to a cell by its place: 1 gives
    // "001" and 5 gives "101".
    bits = QString::number(digit, 2).rightJustified(kAppBitsPerCharacter, u'0');
}

AppCode DecodificarCodigo(const QString& code)
{
    AppCode out;
    bool ok = false;
    // Both numbers are read by position, so they need their leading zeros: "0120031" is patient
    // 12, load 3, and the last digit gives the bits "001". A part that is not a number becomes 0
    // and decoding goes on.
    out.idPaciente = code.mid(0, 3).toInt(&ok);
    if (!ok)
        out.idPaciente = 0;
    out.refRecarga = code.mid(3, 3).toInt(&ok);
    if (!ok)
        out.refRecarga = 0;
    QString group;
    for (const QChar c : code.mid(6)) {
        // isDigit also accepts the digits of other scripts; the second test leaves just ASCII
        // ones. Other characters, such as separators, are skipped.
        if (!c.isDigit() || c.unicode() > 127)
            continue;
        DigitoABits(c.digitValue(), group);
        out.bits += group;
    }
    return out;
}

std::optional<QString> ExpandirCodigoCeldas(const QString& bits, const QStringList& use)
{
    QString out;
    int next = 0;
    int inUse = 0;
    for (int i = 0; i < 28; ++i) {
        // A position past the end of a short `use` reads as an empty string, not "0", so it counts
        // as in use.
        if (use.value(i) == QLatin1String("0")) {
            out += QStringLiteral("-;");
            continue;
        }
        ++inUse;
        if (next < bits.size())
            out += bits.at(next++);
        out += u';';
    }
    // Each code character carries the bits of three cells, so the last one
    // needed may carry one or two bits no cell takes: those are left. A
    // character more than the cells need is a code for another load.
    const int charactersNeeded = (inUse + kAppBitsPerCharacter - 1) / kAppBitsPerCharacter;
    // With four cells in use, (4 + 2) / 3 = 2 characters are needed: six bits pass, two of them
    // spare, and nine are refused.
    if (bits.size() > charactersNeeded * kAppBitsPerCharacter)
        return std::nullopt;
    return out;
}

std::optional<QString> ListaDispositivoDeBits(const QString& bits, const QString& usoAlveolo, const QDate& fechaInicio,
                                              int toma, QString* error)
{
    const bool singleTake = toma >= 1 && toma <= 4;
    bool ok = false;
    // A single-take load's cells are its days in order already.
    const QString chrono = singleTake ? PatronDesdeDia(usoAlveolo, QDate(2024, 1, 1), &ok) // a Monday: no turn
                                      : PatronDesdeDia(usoAlveolo, fechaInicio, &ok);
    if (!ok) {
        if (error)
            *error = Lng(QStringLiteral("ERR_APP_USO_ALVEOLO"),
                         QStringLiteral("LA CARGA NO TIENE UNA LISTA DE CELDAS VALIDA"));
        return std::nullopt;
    }
    const std::optional<QString> expanded = ExpandirCodigoCeldas(bits, CamposLista(chrono));
    if (!expanded) {
        if (error)
            *error = Lng(QStringLiteral("ERR_APP_DEMASIADAS_TOMAS"),
                         QStringLiteral("EL CODIGO TIENE MAS TOMAS QUE LA CARGA"));
        return std::nullopt;
    }
    if (!singleTake)
        return SemanaDeFecha(*expanded, fechaInicio);
    QString out;
    // Cells left empty because the bits ran out are written as "-", so they cannot be told from
    // cells not in use. The cut at 28 drops an empty field left by the closing semicolon.
    for (const QString& v : CamposLista(*expanded).mid(0, 28))
        out += (v.isEmpty() ? QStringLiteral("-") : v.left(1)) + u';';
    return out;
}

std::optional<QStringList> LeerFicheroCodigosApp(const QString& path, QString* error)
{
    QFile f(path);
    if (QFileInfo(path).size() > kAppFileMaxBytes) {
        if (error)
            *error = Lng(QStringLiteral("ERR_APP_FICHERO_GRANDE"), QStringLiteral("EL FICHERO ES DEMASIADO GRANDE"));
        return std::nullopt;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return std::nullopt;
    }
    // One byte more than the limit is asked for, so a file that grew after the size test above is
    // still noticed.
    const QByteArray data = f.read(kAppFileMaxBytes + 1);
    if (data.size() > kAppFileMaxBytes) {
        if (error)
            *error = Lng(QStringLiteral("ERR_APP_FICHERO_GRANDE"), QStringLiteral("EL FICHERO ES DEMASIADO GRANDE"));
        return std::nullopt;
    }
    QStringList lines;
    for (const QString& l : QString::fromLatin1(data).split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))))
        if (!l.trimmed().isEmpty())
            lines << l.trimmed();
    return lines;
}

AppCodeResult GuardarAdherenciaRecarga(TDM& dm, const AppCode& code, const QDate& hoy)
{
    AppCodeResult out;
    // Without bits the result keeps its default kind, Empty, and the database is not asked.
    if (code.bits.isEmpty())
        return out;
    // When several rows share patient and number, the highest idRecarga wins. The NULL test is
    // needed because in SQL NULL <> 9 is not true and would drop the row.
    const auto found = dm.rows(QStringLiteral("SELECT UsoAlveolo, FechaInicio, Toma FROM Recarga WHERE idPaciente = :p "
                                              "AND refRecarga = :r AND (Estado IS NULL OR Estado <> 9) "
                                              "ORDER BY idRecarga DESC LIMIT 1"),
                               {{QStringLiteral("p"), code.idPaciente}, {QStringLiteral("r"), code.refRecarga}});
    if (found.empty()) {
        out.kind = AppCodeResult::Kind::NotFound;
        return out;
    }
    const QVariantMap& load = found.front();
    QString error;
    const std::optional<QString> list = ListaDispositivoDeBits(code.bits,
                                                               rowValue(load, QStringLiteral("UsoAlveolo")).toString(),
                                                               dbToDate(rowValue(load, QStringLiteral("FechaInicio"))),
                                                               rowValue(load, QStringLiteral("Toma")).toInt(), &error);
    if (!list) {
        out.kind = AppCodeResult::Kind::Refused;
        out.message = appLoadName(code) + QStringLiteral(": ") + error;
        return out;
    }
    LoadLifeStore store(dm);
    out.kind = store.appReturn(code.idPaciente, code.refRecarga, *list, hoy) ? AppCodeResult::Kind::Stored
                                                                             : AppCodeResult::Kind::NotFound;
    return out;
}

AppAcceptResult AceptarCodigosApp(TDM& dm, const QString& typed, const std::vector<AppCode>& file, const QDate& hoy)
{
    AppAcceptResult r;
    // A refusal does not stop the codes after it. NotFound and Empty change neither the count nor
    // the list.
    const auto store = [&](const AppCode& c) {
        const AppCodeResult res = GuardarAdherenciaRecarga(dm, c, hoy);
        if (res.kind == AppCodeResult::Kind::Stored)
            ++r.stored;
        else if (res.kind == AppCodeResult::Kind::Refused)
            r.refused << res.message;
    };
    const QString t = typed.trimmed();
    if (!t.isEmpty()) {
        // A typed code that is too long ends the call before the file is looked at, so nothing is
        // stored.
        if (t.size() > kAppCodeMaxLength) {
            r.refused << Lng(QStringLiteral("ERR_APP_CODIGO_LARGO"), QStringLiteral("EL CODIGO ES DEMASIADO LARGO"));
            return r;
        }
        const AppCode c = DecodificarCodigo(t);
        r.idPaciente = c.idPaciente;
        r.refRecarga = c.refRecarga;
        if (!c.bits.isEmpty())
            store(c);
    }
    if (!file.empty()) {
        // The file's first code takes the place of the typed one as the load to move to. Patients
        // 12, 12 and 15 end as 0, and the codes are stored all the same.
        r.idPaciente = file.front().idPaciente;
        r.refRecarga = file.front().refRecarga;
        for (const AppCode& c : file) {
            store(c);
            if (c.idPaciente != r.idPaciente) {
                r.idPaciente = 0;
                r.refRecarga = 0;
            }
        }
    }
    return r;
}

} // namespace qorv
