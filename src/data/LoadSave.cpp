#include "data/LoadSave.h"

#include "app/Language.h"
#include "app/Log.h"
#include "app/Settings.h"
#include "data/CloudOutbox.h"
#include "data/DataModule.h"
#include "data/Database.h"
#include "data/LabelInput.h"
#include "data/Layouts.h"
#include "data/LoadExport.h"
#include "data/LoadReadRows.h"
#include "data/LoadPlanningTypes.h"
#include "data/Lopd.h"
#include "data/PatientStock.h"
#include "data/Signature.h"
#include "rules/BlisterNumber.h"
#include "rules/MedicationGroups.h"
#include "rules/SharedUtils.h"
#include "rules/WeekPattern.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QSqlQuery>

#include <map>
#include <memory>
#include <optional>

namespace qorv {
namespace {

// The homogeneous groups of the catalogue, as the group rule asks for them.
class GruposCatalogo : public CatalogoCodigos {
public:
    explicit GruposCatalogo(QSqlDatabase db) : m_db(std::move(db)) {}
    std::optional<QString> medicamentoDeGtin(const QString&) const override { return std::nullopt; }
    std::optional<QString> medicamentoDeCodigoNacional(const QString&) const override { return std::nullopt; }
    std::optional<QString> codigoNacionalDe(const QString&) const override { return std::nullopt; }
    std::optional<QString> grupoDe(const QString& id) const override
    {
        auto it = m_grupo.find(id);
        if (it != m_grupo.end())
            return it->second;
        QSqlQuery q = runQuery(m_db, QStringLiteral("SELECT IdMedAgru FROM Medicamento WHERE idMedicamento = :m"),
                               {{QStringLiteral("m"), id.toInt()}});
        std::optional<QString> g;
        if (q.next())
            g = q.value(0).toString().trimmed();
        m_grupo.emplace(id, g);
        return g;
    }
    QString grupoDeGrupos(const QString& g) const override
    {
        QSqlQuery q = runQuery(m_db, QStringLiteral("SELECT IDAgruAgru FROM MediAgru WHERE IDMedAgru = :g"),
                               {{QStringLiteral("g"), g}});
        return q.next() ? q.value(0).toString().trimmed() : QString();
    }
    QString vmpDe(const QString&) const override { return {}; }
    std::optional<UkBarcode> ukPorGtin(const QString&) const override { return std::nullopt; }
    std::optional<QString> ukVpidDeApid(const QString&) const override { return std::nullopt; }
    bool existeNdc(const QString&) const override { return false; }
    std::optional<UsProducto> usProducto(const QString&) const override { return std::nullopt; }
    bool usMismoProducto(const QString&, const UsProducto&) const override { return false; }

private:
    QSqlDatabase m_db;
    mutable std::map<QString, std::optional<QString>> m_grupo;
};

struct FilaStock {
    int id = 0;
    int idMedicamento = 0;
    QVariant idMedicamentoReal;
    QString lote, nserie;
    QDate caducidad; // null: no expiry
    Fraction restante;
    bool borrada = false;
    bool cambiada = false;
};

bool loteReal(const QString& lote)
{
    const QString l = lote.trimmed();
    return !l.isEmpty() && l != QLatin1String("*****") && l != QLatin1String("******")
        && l != QLatin1String("???????");
}

// The doses each load of this session was saved with. A load object whose
// IDRecarga names a load saved from exactly these doses is that load again;
// one reused for the next blister (other doses, IDRecarga left over) is not.
std::map<int, std::vector<std::weak_ptr<TDosis>>>& dosisGuardadas()
{
    static std::map<int, std::vector<std::weak_ptr<TDosis>>> m;
    return m;
}

bool yaGuardada(const TRecarga& r)
{
    if (r.IDRecarga == 0)
        return false;
    auto it = dosisGuardadas().find(r.IDRecarga);
    if (it == dosisGuardadas().end())
        return true; // an id from elsewhere: the load exists already
    return std::all_of(r.Doses().begin(), r.Doses().end(), [&](const TDosisPtr& d) {
        return std::any_of(it->second.begin(), it->second.end(),
                           [&](const std::weak_ptr<TDosis>& w) { return w.lock() == d; });
    });
}

// A dose's text, its planned cells and its pill count tell one story. A
// dose without cells (outside the blister, read back from a saved line)
// counts by TotalPills alone.
bool dosisCoherente(const TDosis& d)
{
    qint64 suma = 0;
    for (qint32 v : d.FDosisOriginal)
        suma += v;
    if (suma > 0 && suma != d.TotalPills)
        return false;
    if (d.strDosis.trimmed().isEmpty())
        return true;
    TDosis leida(d.Capacity);
    return leida.LoadDosisFromString(d.strDosis) && leida.FDosisOriginal == d.FDosisOriginal;
}

} // namespace

int RecargaSave(TDM& dm, TRecarga& aRecarga, const QDate& aDate, const QDate& aDateF, bool IValgrupohomo,
                QString* error, const RecargaSaveOpciones& opciones)
{
    auto fallo = [&](const QString& why) {
        LogWrite(QStringLiteral(": ERROR: SAVE_RECARGA: ") + why);
        if (error)
            *error = why;
        return -1;
    };
    const AjustesCarga ajustes = opciones.ajustes ? *opciones.ajustes : AjustesCarga::fromPreferences();
    const int idPaciente = dm.idPacienteActivo() > 0 ? dm.idPacienteActivo() : aRecarga.idPaciente;
    QSqlDatabase db = dm.mainDb();

    // --- Checks before anything is written or asked.
    if (yaGuardada(aRecarga))
        return fallo(Lng(QStringLiteral("ERR_CARGA_YA_GUARDADA"), QStringLiteral("LA CARGA YA ESTA GUARDADA"))
                     + QStringLiteral(" (") + QString::number(aRecarga.IDRecarga) + u')');
    // A load planned for one patient is never saved under another who
    // became current in the meantime.
    if (dm.idPacienteActivo() > 0 && aRecarga.idPaciente > 0 && aRecarga.idPaciente != dm.idPacienteActivo())
        return fallo(Lng(QStringLiteral("ERR_CARGA_OTRO_PACIENTE"), QStringLiteral("LA CARGA ES DE OTRO PACIENTE"))
                     + QStringLiteral(" (") + QString::number(aRecarga.idPaciente) + u')');
    if (aRecarga.DosisCount() == 0)
        return fallo(Lng(QStringLiteral("ERR_CARGA_SIN_DOSIS"), QStringLiteral("LA CARGA NO TIENE MEDICACION")));
    if (!aDate.isValid() || !aDateF.isValid())
        return fallo(Lng(QStringLiteral("ERR_CARGA_SIN_FECHAS"), QStringLiteral("LA CARGA NO TIENE FECHAS")));
    // Stock is taken from the dose's pill count and its line is written from
    // its dose text: both must be the cells the machine filled.
    for (const TDosisPtr& d : aRecarga.Doses())
        if (!dosisCoherente(*d))
            return fallo(Lng(QStringLiteral("ERR_CARGA_DOSIS_INCOHERENTE"),
                             QStringLiteral("LA DOSIS NO COINCIDE CON SUS ALVEOLOS. VUELVA A PLANIFICAR LA CARGA"))
                         + QStringLiteral(": ") + d->ProductName);

    QVariantMap paciente;
    std::vector<int> pacientesStock;
    QString firmaTexto;
    std::vector<FilaStock> stock;
    try {
        QSqlQuery& qp = runCachedStatement(db, QStringLiteral("SELECT * FROM Paciente WHERE idPaciente = :p"),
                                           {{QStringLiteral("p"), idPaciente}});
        if (qp.next())
            paciente = filaConsulta(qp, CasoColumnas::Minusculas);
        qp.finish();
        if (paciente.isEmpty())
            return fallo(Lng(QStringLiteral("ERR_PACIENTE_NO_EXISTE"), QStringLiteral("NO EXISTE EL PACIENTE"))
                         + u' ' + QString::number(idPaciente));

        QSet<int> vistos;
        for (const TDosisPtr& d : aRecarga.Doses()) {
            if (vistos.contains(d->idMedicamento))
                continue;
            vistos.insert(d->idMedicamento);
            const QVariant n = readValue(db, QStringLiteral("SELECT COUNT(*) FROM Medicamento WHERE idMedicamento = :m"),
                                         {{QStringLiteral("m"), d->idMedicamento}});
            if (n.toInt() == 0)
                return fallo(Lng(QStringLiteral("ERR_MEDICAMENTO_NO_CATALOGO"),
                                 QStringLiteral("MEDICAMENTO QUE NO ESTA EN EL CATALOGO"))
                             + QStringLiteral(": ") + QString::number(d->idMedicamento) + u' ' + d->ProductName);
        }

        // The patient's stock and that of the related patients (same
        // non-empty relation code), oldest row first.
        pacientesStock.push_back(idPaciente);
        const QString rel = paciente.value(QStringLiteral("codrelpaci")).toString().trimmed();
        if (!rel.isEmpty()) {
            QSqlQuery& qr = runCachedStatement(
                db,
                QStringLiteral("SELECT idPaciente FROM Paciente WHERE CodRelPaci = :c AND idPaciente <> :p "
                               "ORDER BY idPaciente"),
                {{QStringLiteral("c"), rel}, {QStringLiteral("p"), idPaciente}});
            while (qr.next())
                pacientesStock.push_back(qr.value(0).toInt());
            qr.finish();
        }
        QStringList marcas;
        QVariantMap params;
        for (size_t i = 0; i < pacientesStock.size(); ++i) {
            marcas << QStringLiteral(":p%1").arg(i);
            params.insert(QStringLiteral("p%1").arg(i), pacientesStock[i]);
        }
        QSqlQuery& qs = runCachedStatement(db,
                                           QStringLiteral("SELECT idInventario, idMedicamento, IdMedicamentoReal, Lote, "
                                                          "NSerie, Caducidad, CantidadRestante FROM Inventario "
                                                          "WHERE idPaciente IN (")
                                               + marcas.join(u',') + QStringLiteral(") ORDER BY idInventario"),
                                           params);
        while (qs.next()) {
            FilaStock f;
            f.id = qs.value(0).toInt();
            f.idMedicamento = qs.value(1).toInt();
            f.idMedicamentoReal = qs.value(2);
            f.lote = qs.value(3).toString();
            f.nserie = qs.value(4).toString();
            f.caducidad = dbToDate(qs.value(5));
            f.restante = unidadesExactas(qs.value(6).toDouble());
            stock.push_back(f);
        }
        qs.finish();
    } catch (const std::exception& e) {
        return fallo(QString::fromUtf8(e.what()));
    }

    const QVariant iconInven = paciente.value(QStringLiteral("iconinven"));
    const bool gestionaStock = iconInven.isNull() || iconInven.toString().trimmed().isEmpty() || iconInven.toInt() != 0;
    if (gestionaStock) {
        // A lot the planner chose must still be in the stock: a row that
        // vanished since planning means the plan no longer matches the shelf.
        for (const TDosisPtr& d : aRecarga.Doses()) {
            if (!loteReal(d->Lote))
                continue;
            const bool hay = std::any_of(stock.begin(), stock.end(), [&](const FilaStock& f) {
                const int real = f.idMedicamentoReal.isNull() ? f.idMedicamento : f.idMedicamentoReal.toInt();
                return f.lote == d->Lote && (f.idMedicamento == d->idMedicamento || real == d->IDMedicamento_R)
                    && f.restante > Fraction(0);
            });
            if (!hay)
                return fallo(Lng(QStringLiteral("ERR_LOTE_NO_INVENTARIO"),
                                 QStringLiteral("EL LOTE YA NO ESTA EN EL INVENTARIO DEL PACIENTE. VUELVA A PLANIFICAR LA CARGA"))
                             + QStringLiteral(": ") + d->Lote + u' ' + d->ProductName);
        }
    }

    // The signature is asked for before the transaction: no row stays
    // locked while the pharmacist signs.
    SolicitudFirma* firma = opciones.firma ? opciones.firma : solicitudFirma();
    if (firma)
        firmaTexto = firma->PedirFirma(dm.Usuario() ? dm.Usuario()->Nombre : QString(), FirmaTipoPreparacion);

    auto paso = [&](const char* nombre) {
        if (opciones.antesDePaso)
            opciones.antesDePaso(QString::fromLatin1(nombre));
    };

    std::vector<std::pair<TDosisPtr, double>> disponibles;
    int idRecarga = -1;
    bool conNube = false;
    try {
        Transaction t(db);
        const QDateTime ahora = QDateTime::currentDateTime();

        // 1. The patient's load counter.
        paso("contador");
        const int numero = paciente.value(QStringLiteral("numeroultimacargarealizada")).toInt() + 1;
        updateRows(db, DatabaseKind::Main, QStringLiteral("Paciente"),
                   {{QStringLiteral("NumeroUltimaCargaRealizada"), numero},
                    {QStringLiteral("FechaUltimaCargaRealizada"), aDate}},
                   QStringLiteral("idPaciente = :pid"), {{QStringLiteral("pid"), idPaciente}});

        // 2. The header.
        paso("cabecera");
        const int ano = aDate.year() % 100;
        const int correAno = Get_Recarga_Vcorre_ano(db, idPaciente, ano);
        const int correFarma = Get_Recarga_Vcorre_ano_Farma(db, ano);
        const QString numeroBlister = NumeroBlisterRecarga(
            QString::number(numero), QStringLiteral("%1").arg(ano, 2, 10, QLatin1Char('0')), QString::number(correAno),
            QString::number(correFarma), paciente.value(QStringLiteral("refpaciente")).toString(), aDate,
            PreferenciasNumeroBlister{ajustes.INBlisterFormat, ajustes.Pais, ajustes.ofCP, ajustes.COFM});
        const bool device = paciente.value(QStringLiteral("devicetoma")).toInt() == 1;
        bool avisoMP = false, avisoBli = false;
        for (const TDosisPtr& d : aRecarga.Doses()) {
            avisoMP = avisoMP || d->iavisoMP;
            avisoBli = avisoBli || d->iavisoBli;
        }
        const QVariant dEntrega = paciente.value(QStringLiteral("dentrega"));
        const std::optional<QDate> recogida = SiguienteDiaSemana(
            dEntrega.isNull() || dEntrega.toString().isEmpty() ? std::nullopt : std::optional<int>(dEntrega.toInt()),
            QDate::currentDate());
        QVariantMap cab{
            {QStringLiteral("idPaciente"), idPaciente},
            {QStringLiteral("refRecarga"), numero},
            {QStringLiteral("FechaRealizado"), ahora},
            {QStringLiteral("FechaInicio"), aDate},
            {QStringLiteral("FechaFin"), aDateF},
            {QStringLiteral("Estado"), 0},
            {QStringLiteral("idTipoBlister"), device ? 1 : 0},
            {QStringLiteral("PrimeraToma"), device ? paciente.value(QStringLiteral("primeratoma")).toInt() : 0},
            {QStringLiteral("idTratamiento"), 0},
            {QStringLiteral("Notas"), aRecarga.Notas},
            {QStringLiteral("Humedad"), aRecarga.Humedad},
            {QStringLiteral("Temperatura"), aRecarga.Temperatura},
            {QStringLiteral("BlisterLote"), aRecarga.BlisterLote},
            {QStringLiteral("Toma"), aRecarga.toma},
            {QStringLiteral("FormaBlister"), aRecarga.FormaBlister},
            {QStringLiteral("idUsuario"), dm.Usuario() ? QVariant(dm.Usuario()->id) : QVariant()},
            {QStringLiteral("TomasRetornadas"), 0},
            {QStringLiteral("ComprimidosRetornados"), 0},
            {QStringLiteral("LEntrega"), paciente.value(QStringLiteral("lentrega"))},
            {QStringLiteral("FechaRecogida"), recogida ? QVariant(*recogida) : QVariant()},
            {QStringLiteral("Bano"), ano},
            {QStringLiteral("BNCorreAno"), correAno},
            {QStringLiteral("BNcorreAnoFarma"), correFarma},
            {QStringLiteral("BFRefRecarga"), numeroBlister},
            {QStringLiteral("Medico_nom"), paciente.value(QStringLiteral("mediconombre"))},
            {QStringLiteral("Medico_telef"), paciente.value(QStringLiteral("medicotelefono"))},
            {QStringLiteral("IAvisoMP"), avisoMP},
            {QStringLiteral("IAvisoBli"), avisoBli},
        };
        idRecarga = int(insertRow(db, DatabaseKind::Main, QStringLiteral("Recarga"), cab));

        // 3. The preparation signature.
        paso("firma");
        if (!firmaTexto.isEmpty())
            insertRow(db, DatabaseKind::Main, QStringLiteral("RecargaFirmas"),
                      {{QStringLiteral("IDRecarga"), idRecarga}, {QStringLiteral("FirmaPreparacion"), firmaTexto}});

        // 4. Log and access log (the access-log row is part of the load).
        paso("auditoria");
        LogWrite(QStringLiteral(": SAVE_RECARGA: Cabecera  Recarga ") + QString::number(idRecarga));
        TLOPD(0).Registrar_lopd(dm.Usuario() ? dm.Usuario()->Usuario : QString(),
                                Lng(QStringLiteral("CAPTION_LOPD_SAVE_LOAD_DB"), QStringLiteral("SAVE LOAD DB")),
                                eAceptado, eAlta, QString::number(idPaciente));
        LogWrite(QStringLiteral(": SAVE_RECARGA: Numero de lineas para guardar ") + QString::number(aRecarga.DosisCount()));

        // 5. Stock, lot by lot.
        paso("inventario");
        GruposCatalogo grupos(db);
        const ReglasGrupo reglas{&grupos, EsEjecutablePrincipal(), ajustes.IGrupoHomogeneo == 1};
        MemTable lineas(QStringLiteral("cdsRecargaLinea"));
        CreateRECARGALINEACDS(lineas);
        for (const TDosisPtr& dp : aRecarga.Doses()) {
            const TDosis& d = *dp;
            // A dose stands for the portions in its cells (TotalPills, checked
            // above against the cells and the text), which is what its lines
            // store and what deleting them gives back.
            const Fraction pastillasDosis = Fraction(qint64(std::max<qint32>(0, d.TotalPills))) * d.Porcion;
            Fraction necesario = pastillasDosis;
            if (!gestionaStock)
                necesario = Fraction(0);

            QString dosisS2;
            QSqlQuery& ql = runCachedStatement(db, QStringLiteral("SELECT Cantidad, DosisS2 FROM SPD WHERE id = :id"),
                                               {{QStringLiteral("id"), d.idSPD}});
            const bool hayLinea = d.idSPD != 0 && ql.next();
            const QVariant cantidadLinea = hayLinea ? ql.value(0) : QVariant();
            if (hayLinea)
                dosisS2 = ql.value(1).toString().trimmed();
            ql.finish();
            if (hayLinea) {
                const Fraction nueva = unidadesExactas(cantidadLinea.toDouble()) - necesario;
                runCachedStatement(db, QStringLiteral("UPDATE SPD SET Cantidad = :c WHERE id = :id"),
                                   {{QStringLiteral("c"), nueva.toDouble()}, {QStringLiteral("id"), d.idSPD}})
                    .finish();
                disponibles.emplace_back(dp, nueva.toDouble());
            }
            const bool descuenta = d.SPD || (!dosisS2.isEmpty() && ajustes.iDesInvenNoSPD != 0);

            // The lots that supply the dose, then what stock did not cover
            // (all of it when stock is not kept) without a lot.
            struct Parte {
                QString lote, nserie;
                QDate caducidad;
                int real;
                Fraction pastillas;
                int idInventario;
            };
            std::vector<Parte> partes;
            // The lot the planner put on the dose is the pack the pharmacist
            // loaded: its rows go first, then the others in stock order.
            const bool conLote = loteReal(d.Lote);
            for (int pasada = conLote ? 0 : 1; gestionaStock && pasada < 2; ++pasada)
                for (FilaStock& f : stock) {
                    if (necesario <= Fraction(0))
                        break;
                    if (f.borrada || (conLote && (pasada == 0) != (f.lote == d.Lote)))
                        continue;
                    bool medOk = f.idMedicamento == d.idMedicamento;
                    if (!medOk && IValgrupohomo)
                        medOk = MismoGrupoMedicamento(QString::number(d.idMedicamento), QString::number(f.idMedicamento), reglas);
                    if (!medOk || (f.caducidad.isValid() && f.caducidad < aDate))
                        continue;
                    LogWrite(QStringLiteral(": SAVE_RECARGA: Actualiza Inventario ") + QString::number(f.idMedicamento));
                    const Fraction usable = Fraction(PorcionesEnteras(f.restante, d.Porcion)) * d.Porcion;
                    // Less than one portion is no use for this dose.
                    if (usable <= Fraction(0))
                        continue;
                    // The pack actually loaded: the row's real medication,
                    // else the row's own one (a brand of the same group
                    // when group stock supplies the dose, not the dose's).
                    const int real = f.idMedicamentoReal.isNull() || f.idMedicamentoReal.toInt() == 0
                        ? f.idMedicamento
                        : f.idMedicamentoReal.toInt();
                    const Fraction tomado = necesario >= usable ? usable : necesario;
                    partes.push_back({f.lote, f.nserie, f.caducidad, real, tomado, f.id});
                    necesario -= tomado;
                    if (descuenta) {
                        f.restante -= tomado;
                        f.cambiada = true;
                        // What is left of a used-up row is below any portion.
                        if (tomado == usable && f.restante < Fraction(3, 25))
                            f.borrada = true;
                    }
                }
            const Fraction sinLote = partes.empty() ? pastillasDosis : necesario;
            if (partes.empty() || sinLote > Fraction(0))
                partes.push_back({QStringLiteral("*****"), QString(), FechaSinCaducidad(), d.idMedicamento, sinLote, 0});

            // A blistered dose split over several lots: each line holds the
            // cells its lot filled (the first lot the first cells), so that
            // its CANTIDAD, the sum of its cells, times the portion is what
            // its lot gave, and giving a line back returns exactly that.
            std::vector<QString> celdas(partes.size(), d.strDosis);
            if (d.SPD && partes.size() > 1) {
                std::vector<qint64> porciones;
                for (const Parte& p : partes)
                    porciones.push_back(PorcionesEnteras(p.pastillas, d.Porcion));
                celdas = RepartirCeldas(d.strDosis, porciones);
            }
            for (size_t i = 0; i < partes.size(); ++i) {
                const Parte& p = partes[i];
                TDosis parte = d;
                parte.strDosis = celdas[i];
                // Two doses of the same medication, cells and lot make one
                // line: their pills share the cells, so the cells add up.
                // A fifth-take line never merges into a grid line.
                const int r = d.SPD ? lineas.locate(QStringLiteral("idMedicamento;Dosis;SPD;Medicamento;Lote;NSerie;Caducidad;idMedicamentoR;Toma5"),
                                                    {d.idMedicamento, parte.strDosis, d.SPD, d.ProductName, p.lote, p.nserie,
                                                     p.caducidad, p.real, d.toma5})
                                    : -1;
                if (r >= 0) {
                    lineas.setValue(r, QStringLiteral("Dosis"), SumarCeldas(lineas.value(r, QStringLiteral("Dosis")).toString(), parte.strDosis));
                    lineas.setValue(r, QStringLiteral("Cantidad"),
                                    lineas.value(r, QStringLiteral("Cantidad")).toDouble() + p.pastillas.toDouble());
                } else {
                    SaveRECARGALINEACDS(lineas, parte, p.lote, p.nserie, p.caducidad, p.real, p.pastillas.toDouble(),
                                        p.idInventario);
                }
            }
        }
        for (const FilaStock& f : stock) {
            if (f.borrada)
                runCachedStatement(db, QStringLiteral("DELETE FROM Inventario WHERE idInventario = :id"),
                                   {{QStringLiteral("id"), f.id}})
                    .finish();
            else if (f.cambiada)
                runCachedStatement(db, QStringLiteral("UPDATE Inventario SET CantidadRestante = :c WHERE idInventario = :id"),
                                   {{QStringLiteral("c"), f.restante.toDouble()}, {QStringLiteral("id"), f.id}})
                    .finish();
        }

        // 6. The lines.
        paso("lineas");
        for (int i = 0; i < lineas.rowCount(); ++i) {
            const QVariantMap l = lineas.row(i);
            const bool spd = l.value(QStringLiteral("SPD")).toBool();
            // A blistered line's CANTIDAD is the sum of its cells (0 when
            // negative); any other line's, the tablets it stands for.
            const double cantidad = spd ? double(std::max(0, SumaLista(l.value(QStringLiteral("Dosis")).toString(), nullptr)))
                                        : std::max(0.0, l.value(QStringLiteral("Cantidad")).toDouble());
            insertRow(db, DatabaseKind::Main, QStringLiteral("RecargaLinea"),
                      {{QStringLiteral("IDRECARGA"), idRecarga},
                       {QStringLiteral("IDMEDICAMENTO"), l.value(QStringLiteral("idMedicamento"))},
                       {QStringLiteral("CANTIDAD"), cantidad},
                       {QStringLiteral("DOSIS"), l.value(QStringLiteral("Dosis"))},
                       {QStringLiteral("LOTE"), l.value(QStringLiteral("Lote"))},
                       {QStringLiteral("CADUCIDAD"), l.value(QStringLiteral("Caducidad"))},
                       {QStringLiteral("SPD"), spd},
                       {QStringLiteral("MEDICAMENTO"), l.value(QStringLiteral("Medicamento"))},
                       {QStringLiteral("DESCRIPCION"), l.value(QStringLiteral("Descripcion"))},
                       {QStringLiteral("POSOLOGIA"), l.value(QStringLiteral("Posologia"))},
                       {QStringLiteral("IDMEDICAMENTOR"), l.value(QStringLiteral("idMedicamentoR"))},
                       {QStringLiteral("IDINVENTARIO"), l.value(QStringLiteral("IDInventario"))},
                       {QStringLiteral("HORASTOMA"), l.value(QStringLiteral("HorasToma"))},
                       {QStringLiteral("NSERIE"), l.value(QStringLiteral("NSerie"))},
                       {QStringLiteral("IAVISO"), l.value(QStringLiteral("Iaviso"))},
                       {QStringLiteral("LAVISO"), l.value(QStringLiteral("Laviso"))},
                       {QStringLiteral("IAVISOBLI"), l.value(QStringLiteral("IavisoBli")).toInt() != 0 ? 1 : 0},
                       {QStringLiteral("IAVISOMP"), l.value(QStringLiteral("IAvisoMP")).toInt() != 0 ? 1 : 0},
                       {QStringLiteral("TOMA5"), l.value(QStringLiteral("Toma5")).toBool()},
                       {QStringLiteral("TTRATA_FIN"), l.value(QStringLiteral("Ttrata_fin"))},
                       // The expiry as the labels print it; a saved line is as the machine filled it.
                       {QStringLiteral("FCADUCIDAD"), TextoCaducidadEtiqueta(l.value(QStringLiteral("Caducidad")), false)},
                       {QStringLiteral("ImChange"), false}});
            LogWrite(QStringLiteral(": SAVE_RECARGA: Save Linea Medicamento ") + l.value(QStringLiteral("idMedicamento")).toString()
                     + u' ' + l.value(QStringLiteral("Medicamento")).toString());
        }

        // 7. The cell-use list.
        paso("uso");
        updateRows(db, DatabaseKind::Main, QStringLiteral("Recarga"),
                   {{QStringLiteral("UsoAlveolo"), Get_TomasBlister(db, idRecarga)}}, QStringLiteral("idRecarga = :rid"),
                   {{QStringLiteral("rid"), idRecarga}});
        LogWrite(QStringLiteral(": SAVE_RECARGA: Numero de lineas guardadas ") + QString::number(aRecarga.DosisCount()));

        // 8. The cloud outbox.
        paso("nube");
        conNube = ajustes.webActiva && ajustes.oFarmaciaWeb == QLatin1String("1")
            && paciente.value(QStringLiteral("pacienteweb")).toInt() != 0;
        if (conNube)
            RecargaSyncSaveRow(db, &aRecarga, aDate, aDateF, idRecarga, dm.Usuario() ? dm.Usuario()->id : 0);

        paso("commit");
        t.commit();
    } catch (const std::exception& e) {
        return fallo(QString::fromUtf8(e.what()));
    }

    aRecarga.IDRecarga = idRecarga;
    dosisGuardadas()[idRecarga].assign(aRecarga.Doses().begin(), aRecarga.Doses().end());
    for (auto& [d, v] : disponibles)
        d->AvailablePills = v;
    if (conNube)
        avisarCargasPendientes();
    return idRecarga;
}

} // namespace qorv
