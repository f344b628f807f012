/*
 * Works out the decisions of the patient load screen from plain values: the period, the blister
 * limit, the state texts, the climate check and the verdicts on labels, packs and entry forms. The
 * functions keep nothing of a load between calls and can be called in any order. Results come back
 * as small structures or texts in the current language, and the caller does the showing and
 * storing. The climate check reaches the device only through the callbacks it is given. The one
 * thing kept is a cache of dose state texts for each thread.
 */
#include "loading/patient/PatientLoadRules.h"

#include "base/Language.h"
#include "base/LanguageRevision.h"
#include "rules/Ean.h"

#include <QVariant>

#include <array>

namespace qorv {

// Settles the start first and the end from it. The start is the picked date, else the day after
// the latest load, else today, and it is never before today. A single take without a manual change
// ignores the picked dates.
LoadPeriod CalcularPeriodoCarga(const LoadPeriodInput& in)
{
    LoadPeriod out;
    out.nSem = in.nSem;
    std::optional<QDate> startShown = in.startPicked;
    // A date and its flag rather than an optional: GCC warns, wrongly, that a
    // copied optional date may be read unset.
    bool endGiven = in.endPicked.has_value();
    const QDate endPicked = in.endPicked.value_or(QDate());
    QDate start = in.today;
    const bool found = in.lastAllTakesEnd.has_value() && in.lastAllTakesEnd->isValid();
    const QDate lastEnd = found ? *in.lastAllTakesEnd : in.today;
    // A take goes on after the later of its own last load and the last load of all takes, so no
    // day is loaded twice: with ends on 7 and 10 March it starts on 11 March.
    if (in.toma != 0 && !in.manualChange) {
        startShown.reset();
        endGiven = false;
        QDate u = in.lastTakeEnd && in.lastTakeEnd->isValid() ? *in.lastTakeEnd : QDate();
        if (!u.isValid() || u < lastEnd)
            u = lastEnd;
        start = u.addDays(1);
        startShown = start;
    }
    if (startShown)
        start = *startShown;
    else if (found)
        start = lastEnd.addDays(1);
    // A gap since the last load is not made up: last end 1 March and today 20 March give a start
    // of 20 March.
    if (in.today > start) {
        start = in.today;
        startShown = start;
    }
    // From here startShown holds a date equal to start, which the end below relies on.
    if (!startShown)
        startShown = start;

    QDate end;
    if (!endGiven) {
        if (in.toma != 0) {
            // A blank count is written back as "1" for the screen. Text that is not a number, or
            // is below 1, stays as typed while one week is used.
            if (out.nSem.trimmed().isEmpty())
                out.nSem = QStringLiteral("1");
            bool ok = false;
            int weeks = out.nSem.trimmed().toInt(&ok);
            if (!ok || weeks < 1)
                weeks = 1;
            // The start day counts as well: 2 weeks from 1 March end on 14 March.
            end = startShown->addDays(7 * weeks - 1);
        } else {
            end = start.addDays(6);
        }
    } else {
        end = endPicked;
        // All takes together fill one week at most, so a picked end outside start to start plus
        // six is replaced. A single take may run over several weeks and keeps its end.
        if (in.toma == 0 && (end > start.addDays(6) || end < start))
            end = start.addDays(6);
    }
    out.start = start;
    out.end = end;
    return out;
}

// Gives how many medicines a blister may hold; 9999 serves as no limit. "4" gives 4, while null,
// blank, "0" and text that is not a number give 9999.
int LimiteMedicamentosBlister(const QVariant& numMediporBlister)
{
    if (numMediporBlister.isNull() || !numMediporBlister.isValid())
        return 9999;
    bool ok = false;
    const int n = numMediporBlister.toString().trimmed().toInt(&ok);
    return ok && n >= 1 ? n : 9999;
}

// The start control shows before a run and after a cancel, the lock holds only while loading, and
// labels appear once completed, except in exchange mode. Flags not set in a case keep the defaults
// of StatusView.
StatusView VistaEstado(usState state, bool exchangeMode)
{
    StatusView v;
    switch (state) {
    case usLoaded:
        v.caption = Lng("STR_CARGADO", "(SIN COMENZAR)");
        v.inicioShown = true;
        break;
    case usStarted:
        v.caption = Lng("STR_INICIADO", "(CARGANDO...)");
        v.locked = true;
        break;
    case usCanceled:
        v.caption = Lng("STR_CANCELADO", "(CANCELADO)");
        v.inicioShown = true;
        break;
    case usCompleted:
        v.caption = Lng("STR_COMPLETADO", "(COMPLETADO)");
        v.labelsShown = !exchangeMode;
        break;
    }
    return v;
}

namespace {
// The values index the array in stateText, so their order must match the list of texts there;
// stCount is its size.
enum StateText { stCargando, stCompletado, stInsuficiente, stPendiente, stSpdMal, stCount };

// A run shows a state at every machine report: the texts are looked up
// once per language and list, not at each report.
const QString& stateText(StateText which)
{
    // One cache for each thread needs no lock. The reference handed out points into it, so callers
    // should copy the text, as TextoEstadoDosis does by returning a QString.
    thread_local KeptForLanguage<std::array<QString, stCount>> texts;
    return texts.get([] {
        return std::array<QString, stCount>{
            Lng("MSG_MedicamentoCargando", "Cargando"), Lng("MSG_MedicamentoCompletado", "Completado"),
            Lng("MSG_MedicamentoInsuficiente", "Insuficiente"), Lng("MSG_MedicamentoPendiente", "Pendiente"),
            Lng("MSG_MedicamentoSPDNodefinido", "SPD mal")};
    })[which];
}
} // namespace

QString TextoEstadoDosis(enum_DispenserMode mode, bool conInventario)
{
    switch (mode) {
    case dm_Charging:
        return stateText(stCargando);
    case dm_Charged:
        return stateText(stCompletado);
    case dm_error:
        // Only with an inventory can the stock be too low; without one the same state reads as
        // pending.
        return stateText(conInventario ? stInsuficiente : stPendiente);
    case dm_none:
    case dm_LoadInit:
        // A fixed word that does not change with the language, unlike the other states.
        return QStringLiteral("none");
    case dm_error_spd:
        return stateText(stSpdMal);
    default:
        return stateText(stPendiente);
    }
}

// Reads until the first success, six times at most, then corrects the values and holds them
// against the limits. A success at the third try gives 3 readings and 2 pauses.
ClimateCheck ComprobarHumedadTemperatura(const std::function<bool(int& h, int& t)>& read,
                                         const std::function<void()>& pause, const ClimateLimits& limits)
{
    ClimateCheck c;
    bool good = false;
    int h = 0, t = 0;
    for (int failures = 0; failures < 6;) {
        ++c.readings;
        if (read && read(h, t)) {
            good = true;
            break;
        }
        ++failures;
        // No pause after the sixth failure, as no reading follows it.
        if (failures < 6 && pause)
            pause();
    }
    if (good) {
        // The configured correction is added to the raw reading: 45 with a correction of -3 counts
        // as 42.
        c.humedad = limits.Varihumedad + h;
        c.temperatura = limits.Varitemperatura + t;
    } else {
        c.readError = Lng("ERR_GET_HUMEDAD_TEMPERATURA", "NO SE HAN PODIDO LEER LOS VALORES DE HUMEDAD Y TEMPERATURA");
        // The minimum values stand in for the missing reading and are themselves within the
        // limits, so a failed reading is reported in readError but does not by itself refuse the
        // load.
        c.humedad = limits.HumedadMinima;
        c.temperatura = limits.TemperaturaMinima;
    }
    const auto with = [](const QString& text, int value) {
        return QString(text).replace(QStringLiteral("%s"), QString::number(value));
    };
    // Values equal to a limit pass. Only the first limit broken is named, humidity before
    // temperature.
    if (c.humedad > limits.HumedadMaxima)
        c.limitError = with(Lng("ERR_HUMEDAD_MAXIMA", "LA HUMEDAD %s ES SUPERIOR A LA HUMEDAD MÁXIMA PERMITIDA"),
                            c.humedad);
    else if (c.humedad < limits.HumedadMinima)
        c.limitError = with(Lng("ERR_HUMEDAD_MINIMA", "LA HUMEDAD %s ES INFERIOR A LA HUMEDAD MÍNIMA PERMITIDA"),
                            c.humedad);
    else if (c.temperatura > limits.TemperaturaMaxima)
        c.limitError = with(
            Lng("ERR_TEMPERATURA_MAXIMA", "LA TEMPERATURA %s ES SUPERIOR A LA TEMPERATURA MÁXIMA PERMITIDA"),
            c.temperatura);
    else if (c.temperatura < limits.TemperaturaMinima)
        c.limitError = with(
            Lng("ERR_TEMPERATURA_MINIMA", "TEMPERATURA %s ES INFERIOR A LA TEMPERATURA MÍNIMA PERMITIDA"),
            c.temperatura);
    c.refused = !c.limitError.isEmpty();
    return c;
}

// No value means the code is not a patient label, so the caller can treat it as something else.
// For a label valido stays false even when the patient is right, since it is not a pack; tipo
// tells the two apart, 1 for the right patient and 0 for another.
std::optional<PackVerdict> VeredictoEtiquetaPaciente(const QString& code, int idPaciente)
{
    if (code.size() != 8)
        return std::nullopt;
    for (const QChar ch : code)
        if (!ch.isDigit())
            return std::nullopt;
    // The check gets a copy, so the code read below stays as scanned.
    QString copy = code;
    if (!ComprobarDigitoEAN(copy))
        return std::nullopt;
    bool ok = false;
    // The first four digits are the patient: a label beginning 0042 belongs to patient 42.
    int id = code.left(4).toInt(&ok);
    if (!ok)
        id = -1;
    PackVerdict v;
    v.valido = false;
    if (id == idPaciente) {
        v.mensaje = Lng("CAPTION_PACIENTE_CORRECTO", "El paciente es el correcto");
        v.tipo = 1;
    } else {
        v.mensaje = Lng("ERR_PACIENTE_CARGA_INCORRECTO", "EL PACINTE DE LA CARGA NO ES EL PACIENTE SELECCIONADO");
        v.tipo = 0;
    }
    return v;
}

// A matching pack must also be in the patient's inventory when there is one and the medicine was
// read. The operator's force overrides both a missing stock entry and a pack that does not match.
PackVerdict VeredictoEnvase(const PackCheckFacts& f)
{
    PackVerdict v;
    const QString correct = Lng("ERR_GTIN_MEDICAMENTO_CORRECTO", "MEDICAMENTO CORRECTO");
    if (f.correcto) {
        if (!f.conInventario || !f.medicamentoLeido) {
            v.valido = true;
            v.mensaje = f.mensaje;
            v.keepPack = true;
        } else if (f.forzar) {
            // Tested before the inventory, so the force counts as used even if the serial is
            // there. When no inventory check applies, the branch above leaves forceUsed alone.
            v.valido = true;
            v.mensaje = correct;
            v.keepPack = true;
            v.forceUsed = true;
        } else if (f.serieEnInventario) {
            v.valido = true;
            v.mensaje = f.mensaje;
            v.keepPack = true;
        } else {
            v.valido = false;
            v.mensaje = Lng("ERR_GTIN_MEDICAMENTO_NO_PACIENTE",
                            "EL PACIENTE NO DISPONE DE ESTE MEDICAMENTO EN SU INVENTARIO");
        }
        return v;
    }
    if (f.forzar) {
        // The operator vouches for the pack: the tablets count under it.
        v.valido = true;
        v.mensaje = correct;
        v.keepPack = true;
        v.forceUsed = true;
        return v;
    }
    v.valido = false;
    v.mensaje = f.mensaje;
    return v;
}

// An empty result means that a lot was entered.
QString ErrorLoteBlister(const QString& lote)
{
    if (!lote.isEmpty())
        return {};
    return Lng("ERR_NETER_LOTE", "INTRODUCIR CÓDIGO LOTE DEL BLISTER");
}

// Reports the first field at fault in the order of the form, with the name of the control to go
// to. The quantity is read only once the texts before it are filled in.
LotLoadCheck ComprobarCargaLote(const LotLoadEntry& e)
{
    LotLoadCheck c;
    const QString noMed = Lng("ERR_MEDICAMENTO_NO_DEFINIDA", "NO SE HA ESPECIFICADO NUNGUN MEDICAMENTO");
    if (e.medicamento.isEmpty()) {
        c.error = noMed;
        c.focus = QStringLiteral("TMedicamento");
    } else if (e.descripcion.isEmpty()) {
        c.error = noMed;
        c.focus = QStringLiteral("TDESCRIPCION");
    } else if (e.lote.isEmpty()) {
        c.error = Lng("ERR_MEDICAMENTO_LOTE_OBLIGATORIO", "Obligatorio introducir LOTE medicamento");
        c.focus = QStringLiteral("TLote");
    } else if (e.caducidad.isEmpty()) {
        c.error = Lng("ERR_MEDICAMENTO_CANTIDAD_OBLIGATORIO", "Obligatorio introducir CADUCIDAD medicamento");
        c.focus = QStringLiteral("TCaducidad");
    } else {
        bool ok = false;
        c.cantidad = e.cantidad.trimmed().toInt(&ok);
        if (!ok) {
            c.error = Lng("ERR_DATO_NUMERICO", "EL DATO A INTRODUCIR DEBE SER NUMERICO MAYOR QUE CERO")
                + QStringLiteral(": ") + Lng("CAPTION_CANTIDAD", "CANTIDAD");
            c.focus = QStringLiteral("TCantidad");
            c.cantidad = 0;
        }
    }
    // The code is filled in only for an entry without errors; a medicine without one gets "0".
    if (c.error.isEmpty())
        c.cn = e.cn.isEmpty() ? QStringLiteral("0") : e.cn;
    return c;
}

// Returns the message and the control to go to for the first empty field; a pair of empty texts
// means the entry is complete.
std::pair<QString, QString> ErrorInformeTest(const TestErrorEntry& e)
{
    if (e.luz.isEmpty())
        return {Lng("ERR_FALTA_TIPO_LUZ", "Introducir tipo de Luz"), QStringLiteral("Cluz")};
    if (e.posicion.isEmpty())
        return {Lng("ERR_FALTA_POSICION", "Introducir posicion"), QStringLiteral("CPosicion")};
    if (e.comentario.isEmpty())
        return {Lng("ERR_FALTA_COMENTARIO", "Introducir comentario"), QStringLiteral("tComent")};
    return {};
}

// Joins the fields with colons in a fixed order: 2, 5 and abc give ": T_ERROR:2:5:abc".
QString LineaErrorTest(const TestErrorEntry& e)
{
    return QStringLiteral(": T_ERROR:") + e.luz + u':' + e.posicion + u':' + e.comentario;
}

} // namespace qorv
