#include "validation/ValidationHeader.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "data/Records.h"


namespace qorv {

namespace {

// A whole number, or nullopt.
std::optional<int> entero(const QString& texto)
{
    bool ok = false;
    const int n = texto.trimmed().toInt(&ok);
    if (!ok || texto.trimmed().isEmpty())
        return std::nullopt;
    return n;
}

QString fechaTexto(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString txt(const QVariantMap& row, const char* campo)
{
    return rowValue(row, QLatin1String(campo)).toString();
}

} // namespace

std::optional<BlisterNumberParts> DividirNumeroBlister(int formato, bool provincia19, const QString& texto)
{
    if (provincia19)
        formato = 1;
    BlisterNumberParts p;
    // The parts are converted in the order the design checked them: year,
    // yearly sequence, pharmacy sequence, load number.
    switch (formato) {
    case 0: {
        p.refRecarga = entero(texto);
        if (!p.refRecarga)
            return std::nullopt;
        break;
    }
    case 1:
    case 4: {
        p.bano = entero(texto.mid(2, 2));
        if (!p.bano)
            return std::nullopt;
        p.bncorreAno = entero(texto.mid(0, 2));
        if (!p.bncorreAno)
            return std::nullopt;
        break;
    }
    case 2:
    case 5: {
        p.bano = entero(texto.mid(4, 2));
        if (!p.bano)
            return std::nullopt;
        // An empty pharmacy sequence leaves the stored one.
        const QString farma = texto.mid(0, 4);
        if (!farma.trimmed().isEmpty()) {
            p.bncorreAnoFarma = entero(farma);
            if (!p.bncorreAnoFarma)
                return std::nullopt;
        }
        break;
    }
    case 3: {
        p.refRecarga = entero(texto.mid(0, 3));
        if (!p.refRecarga)
            return std::nullopt;
        break;
    }
    default:
        break;
    }
    return p;
}

std::optional<ValidationHeader> LeerCabecera(TDM& dm, int idRecarga)
{
    const std::vector<QVariantMap> rows = dm.rows(
        QStringLiteral("SELECT r.*, p.Nombre AS PacNombre, p.refPaciente AS PacRef, up.Nombre AS PrepNombre, "
                       "uv.Nombre AS ValNombre FROM Recarga r "
                       "LEFT JOIN Paciente p ON p.idPaciente = r.idPaciente "
                       "LEFT JOIN Usuario up ON up.idUsuario = r.idUsuario "
                       "LEFT JOIN Usuario uv ON uv.idUsuario = r.IdValidador "
                       "WHERE r.idRecarga = :id"),
        {{QStringLiteral("id"), idRecarga}});
    if (rows.empty())
        return std::nullopt;
    const QVariantMap& r = rows.front();
    ValidationHeader h;
    h.idRecarga = idRecarga;
    h.idPaciente = rowValue(r, QStringLiteral("idPaciente")).toInt();
    h.paciente = txt(r, "PacNombre");
    h.refPaciente = txt(r, "PacRef");
    h.refRecarga = txt(r, "refRecarga");
    h.numeroBlister = txt(r, "BFRefRecarga");
    h.notas = txt(r, "Notas");
    h.fechaInicio = dbToDate(rowValue(r, QStringLiteral("FechaInicio")));
    h.fechaFin = dbToDate(rowValue(r, QStringLiteral("FechaFin")));
    h.fechaRealizado = dbToDateTime(rowValue(r, QStringLiteral("FechaRealizado")));
    h.fechaValidado = dbToDateTime(rowValue(r, QStringLiteral("FechaValidado")));
    h.fechaEntrega = dbToDate(rowValue(r, QStringLiteral("FechaEntrega")));
    h.fechaRetornado = dbToDate(rowValue(r, QStringLiteral("FechaRetornado")));
    h.preparador = txt(r, "PrepNombre");
    h.validador = rowValue(r, QStringLiteral("IdValidador")).isNull() ? QString() : txt(r, "ValNombre");
    h.temperatura = txt(r, "Temperatura") + QStringLiteral(" ºC");
    h.humedad = txt(r, "Humedad") + QStringLiteral(" %");
    h.coment = txt(r, "Coment");
    h.comentP = txt(r, "Comentp");
    h.manipulado = rowValue(r, QStringLiteral("ImChange")).toInt() != 0;
    h.dispositivo = rowValue(r, QStringLiteral("idTipoBlister")).toInt() == 1;
    const QVariant ultima = dm.fgleerdato(
        QStringLiteral("SELECT idRecarga FROM Recarga WHERE idPaciente = :p ORDER BY FechaInicio ASC, idRecarga ASC"),
        {{QStringLiteral("p"), h.idPaciente}});
    h.ultimaCarga = ultima.toInt() == idRecarga;
    return h;
}

HeaderSaveOutcome GuardarCabecera(TDM& dm, const TUsuario* usuario, int idRecarga, const HeaderEdits& e,
                                  const ValidationSettings& s, QString* mensaje,
                                  const std::function<void(const QString&)>& antesDePaso)
{
    auto decir = [&](const QString& m) {
        if (mensaje)
            *mensaje = m;
    };
    const std::optional<ValidationHeader> h = LeerCabecera(dm, idRecarga);
    if (!h) {
        decir(Lng(QStringLiteral("WRN_RECARGA_NO_ENCONTRADA"), QStringLiteral("NO SE HA ENCONTRADO LA ROSSETA SOLICITADA")));
        return HeaderSaveOutcome::NotFound;
    }
    const QDate nuevaEntrega = e.fechaEntrega.value_or(QDate());
    const bool cambiaEntrega = nuevaEntrega != h->fechaEntrega;
    const bool cambiaNumero = e.numeroBlister != h->numeroBlister;
    if (cambiaEntrega || cambiaNumero) {
        const QString motivo = MotivoNoAutorizado(usuario);
        if (!motivo.isEmpty()) {
            decir(motivo);
            return HeaderSaveOutcome::Refused;
        }
    }
    // The numbering fields follow an edited number only on the patient's
    // latest load, numbered by a format with parts: an older load's number
    // is its own and renumbers nothing.
    std::optional<BlisterNumberParts> partes;
    if (cambiaNumero && !h->numeroBlister.isEmpty() && s.inBlisterFormat != 6 && h->ultimaCarga) {
        partes = DividirNumeroBlister(s.inBlisterFormat, s.provincia19, e.numeroBlister);
        if (!partes) {
            decir(Lng(QStringLiteral("ERR_FECHA_FORMATO"), QStringLiteral("EL FORMATO ES INCORRECTO")));
            return HeaderSaveOutcome::BadNumber;
        }
    }
    QSqlDatabase db = dm.mainDb();
    try {
        Transaction t(db);
        if (antesDePaso)
            antesDePaso(QStringLiteral("recarga"));
        QVariantMap valores{{QStringLiteral("Coment"), e.coment},
                            {QStringLiteral("Comentp"), e.comentP},
                            {QStringLiteral("FechaEntrega"), e.fechaEntrega ? QVariant(*e.fechaEntrega) : QVariant()},
                            {QStringLiteral("BFRefRecarga"), e.numeroBlister}};
        if (partes) {
            if (partes->bano)
                valores.insert(QStringLiteral("Bano"), *partes->bano);
            if (partes->bncorreAno)
                valores.insert(QStringLiteral("BNCorreAno"), *partes->bncorreAno);
            if (partes->bncorreAnoFarma)
                valores.insert(QStringLiteral("BNcorreAnoFarma"), *partes->bncorreAnoFarma);
            if (partes->refRecarga)
                valores.insert(QStringLiteral("refRecarga"), *partes->refRecarga);
        }
        updateRows(db, DatabaseKind::Main, QStringLiteral("Recarga"), valores, QStringLiteral("idRecarga = :idw"),
                   {{QStringLiteral("idw"), idRecarga}});
        if (partes && partes->refRecarga)
            updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                       {{QStringLiteral("NumeroUltimaCargaRealizada"), *partes->refRecarga}},
                       QStringLiteral("idPaciente = :idw"), {{QStringLiteral("idw"), h->idPaciente}});
        if (antesDePaso)
            antesDePaso(QStringLiteral("lopd"));
        TLOPD lopd(0);
        const QString ref = QString::number(h->idPaciente);
        const QString quien = usuario ? usuario->Usuario : QString();
        if (cambiaEntrega)
            lopd.Registrar_lopd(quien,
                                Lng(QStringLiteral("CAPTION_LOPD_FECHA_ENTREGA"), QStringLiteral("MODIFICACION FECHA ENTREGA"))
                                    + QStringLiteral(": ") + fechaTexto(h->fechaEntrega) + QStringLiteral(" -> ")
                                    + fechaTexto(nuevaEntrega),
                                eAceptado, eEdit, ref);
        if (cambiaNumero)
            lopd.Registrar_lopd(quien,
                                Lng(QStringLiteral("CAPTION_LOPD_NUMERO_BLISTER"), QStringLiteral("MODIFICACION NUMERO BLISTER"))
                                    + QStringLiteral(": ") + h->numeroBlister + QStringLiteral(" -> ") + e.numeroBlister,
                                eAceptado, eEdit, ref);
        t.commit();
    } catch (const std::exception& ex) {
        LogWrite(QStringLiteral(": VAL: ERROR ") + QString::fromUtf8(ex.what()));
        decir(QString::fromUtf8(ex.what()));
        return HeaderSaveOutcome::Failed;
    }
    return HeaderSaveOutcome::Saved;
}

int CargaParaValidar(TDM& dm, int idPaciente)
{
    // fgleerdato reads the last row: the newest by start date, then by id.
    const QString base = QStringLiteral("SELECT idRecarga FROM Recarga WHERE idPaciente = :p AND (Estado IS NULL OR Estado <> 9) ");
    const QString orden = QStringLiteral(" ORDER BY FechaInicio ASC, idRecarga ASC");
    QVariant id = dm.fgleerdato(base + QStringLiteral("AND FechaValidado IS NULL") + orden, {{QStringLiteral("p"), idPaciente}});
    if (id.isNull())
        id = dm.fgleerdato(base + orden, {{QStringLiteral("p"), idPaciente}});
    return id.toInt();
}

} // namespace qorv
