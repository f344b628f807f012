#include "data/LoadSave.h"
#include "data/PatientRemoved.h"

#include "data/SignedLoadRecords.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "data/CatalogueCodes.h"
#include "data/CloudOutbox.h"
#include "data/DataModule.h"
#include "data/LabelInput.h"
#include "data/Layouts.h"
#include "data/LoadExport.h"
#include "data/LoadPlanningTypes.h"
#include "data/Lopd.h"
#include "data/PatientStock.h"
#include "data/Signature.h"
#include "data/SqliteStatement.h"
#include "rules/BlisterNumber.h"
#include "rules/MedicationGroups.h"
#include "rules/SharedUtils.h"
#include "rules/WeekPattern.h"
#include "settings/Settings.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <bit>
#include <map>
#include <memory>
#include <optional>

namespace qorv {
namespace {

struct StockRow {
    int id = 0;
    int idMedicamento = 0;
    QVariant idMedicamentoReal;
    QString lote, nserie;
    QDate caducidad; // null: no expiry
    Fraction restante;
    bool borrada = false;
    bool cambiada = false;
};

// Where each field of a load's lines table (CreateRECARGALINEACDS) stands:
// the lines are looked up and read by position, not by name.
struct CamposLinea {
    int idMedicamento, cantidad, dosis, lote, nserie, caducidad, spd, medicamento, descripcion, posologia,
        idMedicamentoR, idInventario, horasToma, iaviso, iavisoMP, iavisoBli, laviso, toma5, ttrataFin;
    // The fields that tell two lines apart: equal in all of them, one line.
    std::vector<int> clave;

    static const CamposLinea& de()
    {
        static const CamposLinea campos = [] {
            MemTable t;
            CreateRECARGALINEACDS(t);
            const auto f = [&t](const char* n) {
                const int i = t.fieldIndex(QLatin1String(n));
                if (i < 0)
                    throw std::logic_error(std::string("the load lines have no field ") + n);
                return i;
            };
            CamposLinea c{f("idMedicamento"),  f("Cantidad"),     f("Dosis"),       f("Lote"),        f("NSerie"),
                          f("Caducidad"),      f("SPD"),          f("Medicamento"), f("Descripcion"), f("Posologia"),
                          f("idMedicamentoR"), f("IDInventario"), f("HorasToma"),   f("Iaviso"),      f("IAvisoMP"),
                          f("IavisoBli"),      f("Laviso"),       f("Toma5"),       f("Ttrata_fin"),  {}};
            c.clave = {c.idMedicamento, c.dosis,          c.spd,  c.medicamento, c.lote, c.nserie,
                       c.caducidad,     c.idMedicamentoR, c.toma5};
            return c;
        }();
        return campos;
    }
};

bool loteReal(const QString& lote)
{
    const QString l = lote.trimmed();
    return !l.isEmpty() && l != QLatin1String("*****") && l != QLatin1String("******") && l != QLatin1String("???????");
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
    return TDosis::TextReadsAs(d.strDosis, d.Capacity, d.FDosisOriginal);
}

// One save of one load: what its steps read and hand on to each other.
struct GuardadoCarga {
    GuardadoCarga(TDM& dm_, TRecarga& carga_, const QDate& desde_, const QDate& hasta_, bool grupoHomogeneo_,
                  const LoadSaveOptions& opciones_)
        : dm(dm_)
        , carga(carga_)
        , desde(desde_)
        , hasta(hasta_)
        , grupoHomogeneo(grupoHomogeneo_)
        , opciones(opciones_)
        , ajustes(opciones_.ajustes ? *opciones_.ajustes : LoadSettings::fromPreferences())
        , db(dm_.mainDb())
        , idPaciente(opciones_.idPaciente > 0         ? opciones_.idPaciente
                         : dm_.idPacienteActivo() > 0 ? dm_.idPacienteActivo()
                                                      : carga_.idPaciente)
    {
    }

    TDM& dm;
    TRecarga& carga;
    QDate desde, hasta;
    bool grupoHomogeneo = false;
    const LoadSaveOptions& opciones;
    LoadSettings ajustes;
    QSqlDatabase db;
    int idPaciente = 0;

    // The columns of the patient's row a save reads, by position (see
    // leerPacienteYStock), each as the driver reads it; empty when the
    // patient was not found.
    std::vector<QVariant> paciente;
    std::vector<StockRow> stock; // own and related patients', oldest first
    bool gestionaStock = true;
    QString firma;
    QString registroFirma; // the record text the preparation signature was taken over
    QDateTime ahora;
    int numero = 0; // the patient's new load number
    int idRecarga = -1;
    MemTable lineas{QStringLiteral("cdsRecargaLinea")};
    std::map<int, Fraction> tomado; // per row of `lineas`: tablets taken from its stock row
    std::vector<std::pair<TDosisPtr, double>> disponibles; // doses' AvailablePills once committed
    bool conNube = false;

    void paso(const char* nombre) const
    {
        if (opciones.antesDePaso)
            opciones.antesDePaso(QString::fromLatin1(nombre));
    }
};

// What a load must be before anything is read, asked or written; empty when
// it may be saved.
QString motivoRechazo(const GuardadoCarga& g)
{
    const TRecarga& r = g.carga;
    if (yaGuardada(r))
        return Lng(QStringLiteral("ERR_CARGA_YA_GUARDADA"), QStringLiteral("LA CARGA YA ESTA GUARDADA"))
            + QStringLiteral(" (") + QString::number(r.IDRecarga) + u')';
    // A load planned for one patient is never saved under another who
    // became current in the meantime.
    if (r.idPaciente > 0 && r.idPaciente != g.idPaciente)
        return Lng(QStringLiteral("ERR_CARGA_OTRO_PACIENTE"), QStringLiteral("LA CARGA ES DE OTRO PACIENTE"))
            + QStringLiteral(" (") + QString::number(r.idPaciente) + u')';
    if (r.DosisCount() == 0)
        return Lng(QStringLiteral("ERR_CARGA_SIN_DOSIS"), QStringLiteral("LA CARGA NO TIENE MEDICACION"));
    if (!g.desde.isValid() || !g.hasta.isValid())
        return Lng(QStringLiteral("ERR_CARGA_SIN_FECHAS"), QStringLiteral("LA CARGA NO TIENE FECHAS"));
    // Stock is taken from the dose's pill count and its line is written from
    // its dose text: both must be the cells the machine filled.
    for (const TDosisPtr& d : r.Doses())
        if (!dosisCoherente(*d))
            return Lng(QStringLiteral("ERR_CARGA_DOSIS_INCOHERENTE"),
                       QStringLiteral("LA DOSIS NO COINCIDE CON SUS ALVEOLOS. VUELVA A PLANIFICAR LA CARGA"))
                + QStringLiteral(": ") + d->ProductName;
    return {};
}

// Where each column of the patient's row a save reads stands in
// GuardadoCarga::paciente.
enum ColumnaPaciente {
    kNumeroUltimaCarga,
    kRefPaciente,
    kCodRelPaci,
    kIConInven,
    kDeviceToma,
    kPrimeraToma,
    kDEntrega,
    kLEntrega,
    kMedicoNombre,
    kMedicoTelefono,
    kPacienteWeb,
    kIactivo,
    kColumnasPaciente
};

// The statement with "?" marks in place of "%1", joined by commas, for a
// list of `n` values: as many marks as the next power of two, so that the
// texts kept on the connection stay a handful whatever the list's length
// (the marks past the list repeat its last value; an IN list is the same).
QString conMarcas(const QString& sql, size_t n)
{
    QString marcas;
    for (size_t i = 0; i < std::bit_ceil(n); ++i)
        marcas += i ? QStringLiteral(",?") : QStringLiteral("?");
    return sql.arg(marcas);
}

// Binds a non-empty list to the marks conMarcas made for it.
void bindLista(SqliteStatement& q, const std::vector<int>& valores)
{
    for (size_t i = 0; i < std::bit_ceil(valores.size()); ++i)
        q.bind(int(i), valores[std::min(i, valores.size() - 1)]);
}

// The patient's row, the catalogue check of every medication and the stock
// of the patient and the related patients (same non-empty relation code).
// Empty when all is there; the reason otherwise.
QString leerPacienteYStock(GuardadoCarga& g)
{
    // Only the columns a save reads, named (in ColumnaPaciente's order): a
    // column another workstation adds never shifts them.
    SqliteStatement qp = SqliteStatement::kept(
        g.db,
        QStringLiteral(
            "SELECT NumeroUltimaCargaRealizada, refPaciente, CodRelPaci, IConInven, DeviceToma, PrimeraToma, "
            "DEntrega, LEntrega, MedicoNombre, MedicoTelefono, PacienteWEB, Iactivo FROM Paciente "
            "WHERE idPaciente = ?"));
    qp.bind(0, g.idPaciente);
    g.paciente.clear();
    g.stock.clear();
    if (qp.next()) {
        g.paciente.reserve(kColumnasPaciente);
        for (int i = 0; i < kColumnasPaciente; ++i)
            g.paciente.push_back(qp.value(i));
    }
    qp.reset();
    if (g.paciente.empty())
        return Lng(QStringLiteral("ERR_PACIENTE_NO_EXISTE"), QStringLiteral("NO EXISTE EL PACIENTE")) + u' '
            + QString::number(g.idPaciente);
    // A patient deleted at another workstation while this one held the load
    // keeps a row without a person (pseudonymised): refused like a patient
    // gone, so nothing personal is written to it again.
    if (PacienteSeudonimizado(g.paciente[kIactivo]))
        return TextoPacienteEliminado(g.idPaciente);

    // Every medication of the load in the catalogue: asked in one read.
    std::vector<int> medicamentos;
    for (const TDosisPtr& d : g.carga.Doses())
        if (std::find(medicamentos.begin(), medicamentos.end(), d->idMedicamento) == medicamentos.end())
            medicamentos.push_back(d->idMedicamento);
    QSet<int> enCatalogo;
    if (!medicamentos.empty()) {
        SqliteStatement qm = SqliteStatement::kept(
            g.db,
            conMarcas(QStringLiteral("SELECT idMedicamento FROM Medicamento WHERE idMedicamento IN (%1)"),
                      medicamentos.size()));
        bindLista(qm, medicamentos);
        while (qm.next())
            enCatalogo.insert(qm.value(0).toInt());
    }
    for (const TDosisPtr& d : g.carga.Doses())
        if (!enCatalogo.contains(d->idMedicamento))
            return Lng(QStringLiteral("ERR_MEDICAMENTO_NO_CATALOGO"),
                       QStringLiteral("MEDICAMENTO QUE NO ESTA EN EL CATALOGO"))
                + QStringLiteral(": ") + QString::number(d->idMedicamento) + u' ' + d->ProductName;

    std::vector<int> pacientes{g.idPaciente};
    const QString rel = g.paciente[kCodRelPaci].toString().trimmed();
    if (!rel.isEmpty()) {
        SqliteStatement qr = SqliteStatement::kept(
            g.db,
            QStringLiteral(
                "SELECT idPaciente FROM Paciente WHERE CodRelPaci = ? AND idPaciente <> ? ORDER BY idPaciente"));
        qr.bind(0, rel);
        qr.bind(1, g.idPaciente);
        while (qr.next())
            pacientes.push_back(qr.value(0).toInt());
    }
    SqliteStatement qs = SqliteStatement::kept(
        g.db,
        conMarcas(QStringLiteral("SELECT idInventario, idMedicamento, IdMedicamentoReal, Lote, NSerie, Caducidad, "
                                 "CantidadRestante FROM Inventario WHERE idPaciente IN (%1) ORDER BY idInventario"),
                  pacientes.size()));
    bindLista(qs, pacientes);
    while (qs.next()) {
        StockRow f;
        f.id = qs.value(0).toInt();
        f.idMedicamento = qs.value(1).toInt();
        f.idMedicamentoReal = qs.value(2);
        f.lote = qs.value(3).toString();
        f.nserie = qs.value(4).toString();
        f.caducidad = dbToDate(qs.value(5));
        f.restante = unidadesExactas(qs.value(6).toDouble());
        g.stock.push_back(f);
    }

    const QVariant& iconInven = g.paciente[kIConInven];
    g.gestionaStock = iconInven.isNull() || iconInven.toString().trimmed().isEmpty() || iconInven.toInt() != 0;
    return {};
}

// A lot the planner chose must still be in the stock: a row that vanished
// since planning means the plan no longer matches the shelf. Empty when
// every planned lot is there.
QString lotePlanificadoAusente(const GuardadoCarga& g)
{
    if (!g.gestionaStock)
        return {};
    for (const TDosisPtr& d : g.carga.Doses()) {
        if (!loteReal(d->Lote))
            continue;
        const bool hay = std::any_of(g.stock.begin(), g.stock.end(), [&](const StockRow& f) {
            const int real = f.idMedicamentoReal.isNull() ? f.idMedicamento : f.idMedicamentoReal.toInt();
            return f.lote == d->Lote && (f.idMedicamento == d->idMedicamento || real == d->IDMedicamento_R)
                && f.restante > Fraction(0);
        });
        if (!hay)
            return Lng(QStringLiteral("ERR_LOTE_NO_INVENTARIO"),
                       QStringLiteral("EL LOTE YA NO ESTA EN EL INVENTARIO DEL PACIENTE. VUELVA A PLANIFICAR LA CARGA"))
                + QStringLiteral(": ") + d->Lote + u' ' + d->ProductName;
    }
    return {};
}

// 1. The patient's load counter.
void contadorPaciente(GuardadoCarga& g)
{
    g.numero = g.paciente[kNumeroUltimaCarga].toInt() + 1;
    SqliteStatement q = SqliteStatement::kept(
        g.db,
        QStringLiteral(
            "UPDATE Paciente SET FechaUltimaCargaRealizada = ?, NumeroUltimaCargaRealizada = ? WHERE idPaciente = ?"));
    q.bind(0, QVariant(g.desde));
    q.bind(1, g.numero);
    q.bind(2, g.idPaciente);
    q.execNamingSql();
}

// 2. The header, with its yearly numbers and blister number.
void cabecera(GuardadoCarga& g)
{
    const std::vector<QVariant>& p = g.paciente;
    const TRecarga& r = g.carga;
    const int ano = g.desde.year() % 100;
    const int correAno = Get_Recarga_Vcorre_ano(g.db, g.idPaciente, ano);
    const int correFarma = Get_Recarga_Vcorre_ano_Farma(g.db, ano);
    const QString numeroBlister = NumeroBlisterRecarga(
        QString::number(g.numero), QStringLiteral("%1").arg(ano, 2, 10, QLatin1Char('0')), QString::number(correAno),
        QString::number(correFarma), p[kRefPaciente].toString(), g.desde,
        BlisterNumberPreferences{g.ajustes.INBlisterFormat, g.ajustes.Pais, g.ajustes.ofCP, g.ajustes.COFM});
    const bool device = p[kDeviceToma].toInt() == 1;
    bool avisoMP = false, avisoBli = false;
    for (const TDosisPtr& d : r.Doses()) {
        avisoMP = avisoMP || d->iavisoMP;
        avisoBli = avisoBli || d->iavisoBli;
    }
    const QVariant& dEntrega = p[kDEntrega];
    const std::optional<QDate> recogida = SiguienteDiaSemana(
        dEntrega.isNull() || dEntrega.toString().isEmpty() ? std::nullopt : std::optional<int>(dEntrega.toInt()),
        QDate::currentDate());
    // The columns in the order insertRow would name them (its values come
    // as a map): a header with two texts too long for their columns is
    // refused naming the same one. Each value stands on the line of its column.
    static const InsertStatement insercion(
        DatabaseKind::Main, QStringLiteral("Recarga"),
        {QStringLiteral("BFRefRecarga"),   QStringLiteral("BNCorreAno"),      QStringLiteral("BNcorreAnoFarma"),
         QStringLiteral("Bano"),           QStringLiteral("BlisterLote"),     QStringLiteral("ComprimidosRetornados"),
         QStringLiteral("Estado"),         QStringLiteral("FechaFin"),        QStringLiteral("FechaInicio"),
         QStringLiteral("FechaRealizado"), QStringLiteral("FechaRecogida"),   QStringLiteral("FormaBlister"),
         QStringLiteral("Humedad"),        QStringLiteral("IAvisoBli"),       QStringLiteral("IAvisoMP"),
         QStringLiteral("LEntrega"),       QStringLiteral("Medico_nom"),      QStringLiteral("Medico_telef"),
         QStringLiteral("Notas"),          QStringLiteral("PrimeraToma"),     QStringLiteral("Temperatura"),
         QStringLiteral("Toma"),           QStringLiteral("TomasRetornadas"), QStringLiteral("idPaciente"),
         QStringLiteral("idTipoBlister"),  QStringLiteral("idTratamiento"),   QStringLiteral("idUsuario"),
         QStringLiteral("refRecarga")});
    g.idRecarga = int(insertKept(g.db, insercion,
                                 {
                                     numeroBlister, // BFRefRecarga
                                     correAno, // BNCorreAno
                                     correFarma, // BNcorreAnoFarma
                                     ano, // Bano
                                     r.BlisterLote, // BlisterLote
                                     0, // ComprimidosRetornados
                                     0, // Estado
                                     g.hasta, // FechaFin
                                     g.desde, // FechaInicio
                                     g.ahora, // FechaRealizado
                                     recogida ? QVariant(*recogida) : QVariant(), // FechaRecogida
                                     r.FormaBlister, // FormaBlister
                                     r.Humedad, // Humedad
                                     avisoBli, // IAvisoBli
                                     avisoMP, // IAvisoMP
                                     p[kLEntrega], // LEntrega
                                     p[kMedicoNombre], // Medico_nom
                                     p[kMedicoTelefono], // Medico_telef
                                     r.Notas, // Notas
                                     device ? p[kPrimeraToma].toInt() : 0, // PrimeraToma
                                     r.Temperatura, // Temperatura
                                     r.toma, // Toma
                                     0, // TomasRetornadas
                                     g.idPaciente, // idPaciente
                                     device ? 1 : 0, // idTipoBlister
                                     0, // idTratamiento
                                     g.dm.Usuario() ? QVariant(g.dm.Usuario()->id) : QVariant(), // idUsuario
                                     g.numero, // refRecarga
                                 }));
}

// The preparation signature, once the load and its lines are stored: taken
// before the load had its number, it is sealed again to the load as stored
// (its number, patient, start date and lines), so that it cannot pass for
// the signature of another load of the same patient and week.
void firmaPreparacion(GuardadoCarga& g)
{
    if (g.firma.isEmpty() || !g.opciones.firma)
        return;
    const QString firma = g.opciones.firma->Revincular(
        g.firma, g.registroFirma, signedRecordText(RegistroPreparacionGuardada(g.db, g.idRecarga)));
    if (firma.isEmpty()) {
        // The blister is filled: it is stored all the same, unsigned, rather
        // than lost for a signature.
        LogWrite(QStringLiteral(": ERROR: SAVE_RECARGA: the preparation signature could not be bound to load ")
                 + QString::number(g.idRecarga) + QStringLiteral(": stored without it"));
        return;
    }
    // The columns in the order insertRow would name them.
    static const InsertStatement insercion(DatabaseKind::Main, QStringLiteral("RecargaFirmas"),
                                           {QStringLiteral("FirmaPreparacion"), QStringLiteral("IDRecarga")});
    insertKept(g.db, insercion, {firma, g.idRecarga});
}

// 4. Log and access log (the access-log row is part of the load).
void auditoria(GuardadoCarga& g)
{
    if (LogEnabled())
        LogWrite(QStringLiteral(": SAVE_RECARGA: Cabecera  Recarga ") + QString::number(g.idRecarga));
    TLOPD(0).Registrar_lopd(g.dm.Usuario() ? g.dm.Usuario()->Usuario : QString(),
                            Lng(QStringLiteral("CAPTION_LOPD_SAVE_LOAD_DB"), QStringLiteral("SAVE LOAD DB")), eAceptado,
                            eAlta, QString::number(g.idPaciente));
    if (LogEnabled())
        LogWrite(QStringLiteral(": SAVE_RECARGA: Numero de lineas para guardar ")
                 + QString::number(g.carga.DosisCount()));
}

// The part of a dose one stock row (or no row) supplies.
struct LotPart {
    QString lote, nserie;
    QDate caducidad;
    int real;
    Fraction pastillas;
    int idInventario;
};

// The treatment line's counter falls by what the dose needs; whether the
// dose's stock rows are lowered (blistered, or outside the blister with a
// text and iDesInvenNoSPD).
bool descontarLinea(GuardadoCarga& g, const TDosisPtr& dp, const Fraction& necesario)
{
    const TDosis& d = *dp;
    QString dosisS2;
    bool hayLinea = false;
    QVariant cantidadLinea;
    if (d.idSPD != 0) {
        SqliteStatement ql = SqliteStatement::kept(g.db,
                                                   QStringLiteral("SELECT Cantidad, DosisS2 FROM SPD WHERE id = ?"));
        ql.bind(0, d.idSPD);
        hayLinea = ql.next();
        if (hayLinea) {
            cantidadLinea = ql.value(0);
            dosisS2 = ql.value(1).toString().trimmed();
        }
        ql.reset();
    }
    if (hayLinea) {
        const Fraction nueva = unidadesExactas(cantidadLinea.toDouble()) - necesario;
        SqliteStatement qu = SqliteStatement::kept(g.db, QStringLiteral("UPDATE SPD SET Cantidad = ? WHERE id = ?"));
        qu.bind(0, nueva.toDouble());
        qu.bind(1, d.idSPD);
        qu.execNamingSql();
        g.disponibles.emplace_back(dp, nueva.toDouble());
    }
    return d.SPD || (!dosisS2.isEmpty() && g.ajustes.iDesInvenNoSPD != 0);
}

// The stock rows that supply the dose, lot by lot in whole portions, then
// what stock did not cover (all of it when stock is not kept) without a lot.
std::vector<LotPart> partesDosis(GuardadoCarga& g, const TDosis& d, const Fraction& pastillasDosis, bool descuenta,
                                 const GroupRules& reglas)
{
    std::vector<LotPart> partes;
    Fraction necesario = g.gestionaStock ? pastillasDosis : Fraction(0);
    // The lot the planner put on the dose is the pack the pharmacist
    // loaded: its rows go first, then the others in stock order.
    const bool conLote = loteReal(d.Lote);
    for (int pasada = conLote ? 0 : 1; g.gestionaStock && pasada < 2; ++pasada)
        for (StockRow& f : g.stock) {
            if (necesario <= Fraction(0))
                break;
            if (f.borrada || (conLote && (pasada == 0) != (f.lote == d.Lote)))
                continue;
            bool medOk = f.idMedicamento == d.idMedicamento;
            if (!medOk && g.grupoHomogeneo)
                medOk = MismoGrupoMedicamento(QString::number(d.idMedicamento), QString::number(f.idMedicamento),
                                              reglas);
            if (!medOk || (f.caducidad.isValid() && f.caducidad < g.desde))
                continue;
            if (LogEnabled())
                LogWrite(QStringLiteral(": SAVE_RECARGA: Actualiza Inventario ") + QString::number(f.idMedicamento));
            const Fraction usable = Fraction(PorcionesEnteras(f.restante, d.Porcion)) * d.Porcion;
            // Less than one portion is no use for this dose.
            if (usable <= Fraction(0))
                continue;
            // The pack actually loaded: the row's real medication, else the
            // row's own one (a brand of the same group when group stock
            // supplies the dose, not the dose's).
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
    return partes;
}

// The load lines of one dose: a blistered dose split over several lots
// gives each line the cells its lot filled (the first lot the first cells),
// so that its CANTIDAD, the sum of its cells, times the portion is what its
// lot gave, and giving a line back returns exactly that.
void lineasDosis(GuardadoCarga& g, const TDosis& d, const std::vector<LotPart>& partes, bool descuenta)
{
    std::vector<QString> celdas(partes.size(), d.strDosis);
    if (d.SPD && partes.size() > 1) {
        std::vector<qint64> porciones;
        for (const LotPart& p : partes)
            porciones.push_back(PorcionesEnteras(p.pastillas, d.Porcion));
        celdas = RepartirCeldas(d.strDosis, porciones);
    }
    for (size_t i = 0; i < partes.size(); ++i) {
        const LotPart& p = partes[i];
        TDosis parte = d;
        parte.strDosis = celdas[i];
        // Two doses of the same medication, cells and lot make one line:
        // their pills share the cells, so the cells add up. A fifth-take
        // line never merges into a grid line.
        const CamposLinea& c = CamposLinea::de();
        int r = g.lineas.locateAt(
            c.clave,
            {d.idMedicamento, parte.strDosis, d.SPD, d.ProductName, p.lote, p.nserie, p.caducidad, p.real, d.toma5});
        if (r >= 0) {
            if (d.SPD)
                g.lineas.setValue(r, c.dosis, SumarCeldas(g.lineas.value(r, c.dosis).toString(), parte.strDosis));
            g.lineas.setValue(r, c.cantidad, g.lineas.value(r, c.cantidad).toDouble() + p.pastillas.toDouble());
        } else {
            AppendRECARGALINEACDS(g.lineas, parte, p.lote, p.nserie, p.caducidad, p.real, p.pastillas.toDouble(),
                                  p.idInventario);
            r = g.lineas.rowCount() - 1;
        }
        // What the line took from its stock row, which is exactly what
        // deleting or changing it gives back.
        if (descuenta && p.idInventario > 0)
            g.tomado[r] += p.pastillas;
    }
}

// 5. Stock, lot by lot, and the lines each dose becomes.
void consumirStock(GuardadoCarga& g)
{
    const CatalogueCodes grupos(g.db, CatalogueCodes::Groups::Remembered);
    const GroupRules reglas{&grupos, EsEjecutablePrincipal(), g.ajustes.IGrupoHomogeneo == 1};
    CreateRECARGALINEACDS(g.lineas);
    for (const TDosisPtr& dp : g.carga.Doses()) {
        // A dose stands for the portions in its cells (TotalPills, checked
        // against the cells and the text), which is what its lines store and
        // what deleting them gives back.
        const Fraction pastillasDosis = Fraction(qint64(std::max<qint32>(0, dp->TotalPills))) * dp->Porcion;
        const bool descuenta = descontarLinea(g, dp, g.gestionaStock ? pastillasDosis : Fraction(0));
        lineasDosis(g, *dp, partesDosis(g, *dp, pastillasDosis, descuenta, reglas), descuenta);
    }
    for (const StockRow& f : g.stock) {
        if (f.borrada) {
            SqliteStatement q = SqliteStatement::kept(g.db,
                                                      QStringLiteral("DELETE FROM Inventario WHERE idInventario = ?"));
            q.bind(0, f.id);
            q.execNamingSql();
        } else if (f.cambiada) {
            SqliteStatement q = SqliteStatement::kept(
                g.db, QStringLiteral("UPDATE Inventario SET CantidadRestante = ? WHERE idInventario = ?"));
            q.bind(0, f.restante.toDouble());
            q.bind(1, f.id);
            q.execNamingSql();
        }
    }
}

// 6. The lines.
void insertarLineas(GuardadoCarga& g)
{
    // The columns in the order insertRow would name them (its values come
    // as a map): a line with two texts too long for their columns is
    // refused naming the same one.
    static const InsertStatement insercion(
        DatabaseKind::Main, QStringLiteral("RecargaLinea"),
        {QStringLiteral("CADUCIDAD"),    QStringLiteral("CANTIDAD"),      QStringLiteral("DESCRIPCION"),
         QStringLiteral("DOSIS"),        QStringLiteral("FCADUCIDAD"),    QStringLiteral("HORASTOMA"),
         QStringLiteral("IAVISO"),       QStringLiteral("IAVISOBLI"),     QStringLiteral("IAVISOMP"),
         QStringLiteral("IDINVENTARIO"), QStringLiteral("IDMEDICAMENTO"), QStringLiteral("IDMEDICAMENTOR"),
         QStringLiteral("IDRECARGA"),    QStringLiteral("ImChange"),      QStringLiteral("LAVISO"),
         QStringLiteral("LOTE"),         QStringLiteral("MEDICAMENTO"),   QStringLiteral("NSERIE"),
         QStringLiteral("POSOLOGIA"),    QStringLiteral("SPD"),           QStringLiteral("StockTomado"),
         QStringLiteral("TOMA5"),        QStringLiteral("TTRATA_FIN")});
    const CamposLinea& c = CamposLinea::de();
    const MemTable& t = g.lineas;
    for (int i = 0; i < t.rowCount(); ++i) {
        const bool spd = t.value(i, c.spd).toBool();
        const QVariant caducidad = t.value(i, c.caducidad);
        // A blistered line's CANTIDAD is the sum of its cells (0 when
        // negative); any other line's, the tablets it stands for.
        const double cantidad = spd ? double(std::max(0, SumaLista(t.value(i, c.dosis).toString(), nullptr)))
                                    : std::max(0.0, t.value(i, c.cantidad).toDouble());
        insertKept(g.db, insercion,
                   {caducidad, cantidad, t.value(i, c.descripcion), t.value(i, c.dosis),
                    // The expiry as the labels print it; a saved line is as the machine filled it.
                    TextoCaducidadEtiqueta(caducidad, false), t.value(i, c.horasToma), t.value(i, c.iaviso),
                    t.value(i, c.iavisoBli).toInt() != 0 ? 1 : 0, t.value(i, c.iavisoMP).toInt() != 0 ? 1 : 0,
                    t.value(i, c.idInventario), t.value(i, c.idMedicamento), t.value(i, c.idMedicamentoR), g.idRecarga,
                    false, t.value(i, c.laviso), t.value(i, c.lote), t.value(i, c.medicamento), t.value(i, c.nserie),
                    t.value(i, c.posologia), spd, g.tomado[i].toDouble(), t.value(i, c.toma5).toBool(),
                    t.value(i, c.ttrataFin)});
        if (LogEnabled())
            LogWrite(QStringLiteral(": SAVE_RECARGA: Save Linea Medicamento ") + t.value(i, c.idMedicamento).toString()
                     + u' ' + t.value(i, c.medicamento).toString());
    }
}

// 7. The cell-use list.
void usoAlveolos(GuardadoCarga& g)
{
    const QString uso = Get_TomasBlister(g.db, g.idRecarga);
    checkTextWidths(DatabaseKind::Main, QStringLiteral("Recarga"), {{QStringLiteral("UsoAlveolo"), uso}});
    SqliteStatement q = SqliteStatement::kept(g.db,
                                              QStringLiteral("UPDATE Recarga SET UsoAlveolo = ? WHERE idRecarga = ?"));
    q.bind(0, uso);
    q.bind(1, g.idRecarga);
    q.execNamingSql();
    if (LogEnabled())
        LogWrite(QStringLiteral(": SAVE_RECARGA: Numero de lineas guardadas ") + QString::number(g.carga.DosisCount()));
}

// 8. The cloud outbox.
void salidaNube(GuardadoCarga& g)
{
    g.conNube = g.ajustes.webActiva && g.ajustes.oFarmaciaWeb == QLatin1String("1")
        && g.paciente[kPacienteWeb].toInt() != 0;
    if (g.conNube)
        RecargaSyncSaveRow(g.db, &g.carga, g.desde, g.hasta, g.idRecarga, g.dm.Usuario() ? g.dm.Usuario()->id : 0);
}

} // namespace

SignedRecord preparationRecord(const TRecarga& aRecarga, qint64 idPaciente, const QDate& aDate)
{
    SignedRecord r;
    r.idPaciente = idPaciente;
    r.tipo = FirmaTipoPreparacion;
    r.fecha = aDate.startOfDay();
    for (const TDosisPtr& d : aRecarga.Doses()) {
        // The cells joined by commas, a single digit written as it is.
        QString linea = QString::number(d->idMedicamento) + u';' + d->Lote + u';';
        linea.reserve(linea.size() + 2 * qsizetype(d->FDosis.size()));
        for (size_t i = 0; i < d->FDosis.size(); ++i) {
            const qint32 n = d->FDosis[i];
            if (i > 0)
                linea += u',';
            if (n >= 0 && n <= 9)
                linea += QChar(char16_t(u'0' + n));
            else
                linea += QString::number(n);
        }
        r.lineas << linea;
    }
    return r;
}

int RecargaSave(TDM& dm, TRecarga& aRecarga, const QDate& aDate, const QDate& aDateF, bool IValgrupohomo,
                QString* error, const LoadSaveOptions& opciones)
{
    auto fallo = [&](const QString& why) {
        LogWrite(QStringLiteral(": ERROR: SAVE_RECARGA: ") + why);
        if (error)
            *error = why;
        return -1;
    };
    GuardadoCarga g(dm, aRecarga, aDate, aDateF, IValgrupohomo, opciones);

    // Checks before anything is written or asked.
    if (const QString why = motivoRechazo(g); !why.isEmpty())
        return fallo(why);
    // The patient's counter and stock, read and written in one transaction:
    // what is written (the next load number, what each lot has left) is
    // only as good as the read it starts from, and another workstation may
    // save a load of the same patient while this one waits for a signature.
    // A first read here only keeps the pharmacist from signing a load that
    // cannot be saved.
    auto leerYComprobar = [&g]() {
        if (QString why = leerPacienteYStock(g); !why.isEmpty())
            return why;
        return lotePlanificadoAusente(g);
    };
    SignatureRequest* firma = opciones.firma;
    if (firma) {
        try {
            if (const QString why = leerYComprobar(); !why.isEmpty())
                return fallo(why);
        } catch (const std::exception& e) {
            return fallo(QString::fromUtf8(e.what()));
        }
        // Asked before the transaction: no row stays locked while the
        // pharmacist signs.
        g.registroFirma = signedRecordText(preparationRecord(aRecarga, g.idPaciente, aDate));
        g.firma = firma->PedirFirma(QString(), g.registroFirma, dm.Usuario() ? dm.Usuario()->Nombre : QString(),
                                    FirmaTipoPreparacion);
    }

    try {
        Transaction t(g.db);
        if (const QString why = leerYComprobar(); !why.isEmpty())
            return fallo(why);
        g.ahora = QDateTime::currentDateTime();
        const std::pair<const char*, void (*)(GuardadoCarga&)> pasos[] = {
            {"contador", contadorPaciente}, {"cabecera", cabecera},     {"auditoria", auditoria},
            {"inventario", consumirStock},  {"lineas", insertarLineas}, {"firma", firmaPreparacion},
            {"uso", usoAlveolos},           {"nube", salidaNube},
        };
        for (const auto& [nombre, paso] : pasos) {
            g.paso(nombre);
            paso(g);
        }
        if (opciones.antesDeConfirmar)
            opciones.antesDeConfirmar(g.idRecarga);
        g.paso("commit");
        t.commit();
    } catch (const std::exception& e) {
        return fallo(QString::fromUtf8(e.what()));
    }

    aRecarga.IDRecarga = g.idRecarga;
    dosisGuardadas()[g.idRecarga].assign(aRecarga.Doses().begin(), aRecarga.Doses().end());
    for (auto& [d, v] : g.disponibles)
        d->AvailablePills = v;
    if (g.conNube) {
        if (opciones.avisoNube)
            opciones.avisoNube();
        else
            avisarCargasPendientes();
    }
    return g.idRecarga;
}

} // namespace qorv
