/*
 * Shows one load of a patient, records what came back in its slots with the return date and
 * reasons, and stores the changes. The state runs in a circle: show() reads the load into the
 * public fields, slots, markers and cells, the actions alter these, validate() and save() check
 * and write them, and show() reads the result back. save() writes only when the state differs from
 * what was last read, and a refused write ends in a fresh show(). Searches run the same check and
 * save before they leave the load on screen.
 */
#include "validation/ReturnDesk.h"

#include "base/Language.h"
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "data/AccessRights.h"
#include "data/AssociationExchange.h"
#include "data/DataModule.h"
#include "data/LabelInput.h"
#include "data/Layouts.h"
#include "data/Lopd.h"
#include "data/PatientRemoved.h"
#include "rules/WeekPattern.h"
#include "settings/PharmacyChecks.h"
#include "validation/BlisterView.h"
#include "validation/LoadCode.h"

#include <QRegularExpression>

namespace qorv {

namespace {

const QString kDateFormat = QStringLiteral("dd/MM/yyyy");

// The text is decoded as UTF-8 because the messages carry accents and signs such as "¿ESTÁ"; the
// key is read as Latin-1.
QString lngText(const char* key, const char* text)
{
    return Lng(QLatin1String(key), QString::fromUtf8(text));
}

QDate readShownDate(const QString& text)
{
    QDate d = QDate::fromString(text.trimmed(), kDateFormat);
    // The first format wants two digits for day and month, so "5/3/2026" fails it and is read by
    // this one. Text that fits neither, an empty one included, comes back as an invalid date,
    // which callers must test.
    if (!d.isValid())
        d = QDate::fromString(text.trimmed(), QStringLiteral("d/M/yyyy"));
    return d;
}

} // namespace

// Zero and any value outside the three markers give an empty hint.
QString MarkerHint(int marker)
{
    switch (marker) {
    case MarkHand:
        return QStringLiteral("MANUAL");
    case MarkDevice:
        return QStringLiteral("DIGITAL");
    case MarkBoth:
        return QStringLiteral("MANUAL + DIGITAL");
    default:
        return {};
    }
}

// Gives each of the slots a table with its columns ready, so that show() only has to empty and
// refill them. The exchange callback takes its error prompt from m_prompts, since the parameter
// has already been moved from.
ReturnDesk::ReturnDesk(TDM& dm, int idPaciente, DeskPrompts prompts)
    : m_dm(dm)
    , m_store(dm)
    , m_idPaciente(idPaciente)
    , m_prompts(std::move(prompts))
{
    m_cells.assign(kSlots, MemTable());
    // Copies, not this: a desk may be moved.
    associationExchange = [dmp = &dm, error = m_prompts.error](int idRecarga) {
        QString why;
        // A failed exchange is only reported: the callback returns nothing, so save() goes on and
        // still answers true.
        if (!COFM_GenBlister(*dmp, idRecarga, &why) && error)
            error(why);
    };
    for (MemTable& t : m_cells)
        CreateRecargacDSDet(t);
}

// Takes the highest idRecarga among the loads without a return date, and only if there is none the
// highest of all. MAX over no rows gives null, which is what leads to the second query and, if
// that is null too, to the warning.
bool ReturnDesk::openFirst()
{
    const QString base = QStringLiteral("SELECT MAX(idRecarga) FROM Recarga WHERE idPaciente = :p "
                                        "AND (Estado IS NULL OR Estado <> 9)");
    const QVariantMap p{{QStringLiteral("p"), m_idPaciente}};
    QVariant id = m_dm.fgleerdato(base + QStringLiteral(" AND FechaRetornado IS NULL"), p);
    if (id.isNull())
        id = m_dm.fgleerdato(base, p);
    if (id.isNull() || !show(id.toInt())) {
        if (m_prompts.warning)
            m_prompts.warning(lngText("WRN_RECARGA_NO_ENCONTRADA", "NO SE HA ENCONTRADO LA ROSSETA SOLICITADA"));
        return false;
    }
    return true;
}

bool ReturnDesk::show(int idRecarga)
{
    // A fixed desk ignores the load asked for, also when save() or a cell change reloads.
    if (m_fixed != -1)
        idRecarga = m_fixed;
    // Read before the cells: a change landing in between counts as a change.
    LoadAsShown shownLoad = ReadLoadAsShown(m_dm.mainDb(), idRecarga, LoadDecision::Return);
    const auto found = m_dm.Recargas(
        QStringLiteral("R.idRecarga = :id AND R.idPaciente = :p AND (R.Estado IS NULL OR R.Estado <> 9)"),
        {{QStringLiteral("id"), idRecarga}, {QStringLiteral("p"), m_idPaciente}});
    // Nothing of the desk has been altered up to here, so a load that is not found, closed or
    // another patient's leaves the previous one on screen.
    if (found.empty())
        return false;
    m_row = found.front().toMap();
    m_idRecarga = idRecarga;
    m_shownLoad = std::move(shownLoad);
    const bool bfRef = EsProvincia19Marcada();
    reference = rowValue(m_row, bfRef ? QStringLiteral("BFRefRecarga") : QStringLiteral("refRecarga")).toString();
    const QDate retorno = dbToDate(rowValue(m_row, QStringLiteral("FechaRetornado")));
    fechaText = retorno.isValid() ? retorno.toString(kDateFormat) : QString();
    motivo = ShownReturnReason(rowValue(m_row, QStringLiteral("MotivoDEV")).toString());
    prm = ShownReturnReason(rowValue(m_row, QStringLiteral("PRMDEV")).toString());
    intervencion = rowValue(m_row, QStringLiteral("InterDEV")).toString();

    // The cells' contents, from the load's lines.
    MemTable rec, otros, inv;
    CreateRECARGACDS(rec);
    CreateRECARGACDS(otros);
    CreateinventarioCDS(inv);
    for (MemTable& t : m_cells)
        t.emptyDataSet();
    LoadRecargasETI(m_dm, idRecarga, rec, otros, inv);
    // The loader works on a vector of exactly the 28 ordinary cells, so they are copied out,
    // filled and copied back. The extra take is slot 29, held at index 28, and has its own loader.
    // Cells count from 0, while m_slots and m_markers count from 1 and leave index 0 unused.
    std::vector<MemTable> det(m_cells.begin(), m_cells.begin() + 28);
    LoadRecargasETIDet(m_dm, idRecarga, det, inv, false, true);
    for (int i = 0; i < 28; ++i)
        m_cells[size_t(i)] = det[size_t(i)];
    LoadRecargasETIDetToma5(m_dm, idRecarga, m_cells[28], inv, true);
    m_exists = true;

    m_markers = {};
    // What was read, to save only a change and never over another
    // workstation's return recorded meanwhile.
    m_read = m_store.storedReturn(idRecarga);
    m_slots = m_read.tomas;
    for (int s = 1; s <= kSlots; ++s)
        if (m_slots[size_t(s)].activa)
            m_markers[size_t(s)] += MarkHand;
    const QStringList device = rowValue(m_row, QStringLiteral("Adherencia_d")).toString().split(u';');
    // The device list has one entry per slot, and "0" means not taken: "1;0;1" marks slot 2.
    // Adding works because the markers were cleared above and each source adds its value once, so
    // a slot with both ends at 1 + 2 = 3, MarkBoth. A list shorter than the slots leaves the rest
    // unmarked.
    if (!rowValue(m_row, QStringLiteral("Adherencia_d")).toString().isEmpty())
        for (int s = 1; s <= kSlots && s <= device.size(); ++s)
            if (device.at(s - 1) == QLatin1String("0"))
                m_markers[size_t(s)] += MarkDevice;
    // Reset last: the fields now equal what is stored. Any code that alters the public fields must
    // set this again, or validate() skips its checks and save() does not call the association.
    hayCambios = false;
    return true;
}

// Checks in order and stops at the first failure: readable date, date not after today,
// intervention from the list. An empty date is allowed after a confirmation, and an empty
// intervention without one.
bool ReturnDesk::validate()
{
    if (!hayCambios)
        return true;
    QDate fecha;
    if (!fechaText.trimmed().isEmpty()) {
        fecha = readShownDate(fechaText);
        if (!fecha.isValid()) {
            m_prompts.error(lngText("ERR_FECHA_FORMATO", "EL FORMATO ES INCORRECTO"));
            return false;
        }
    } else if (Puede(m_dm, Derecho::Retornar)) {
        // A helper who only loads never sets the date: the question is not hers.
        if (!m_prompts.confirm(lngText("QST_RETORNADO_VACIO",
                                       "LA FECHA DE RETORNO ESTA VACIA Y SE CONSIDERA NO "
                                       "RETORNADO ¿ESTÁ SEGURO QUE NO ESTA RETORNADO?")))
            return false;
    }
    if (fecha.isValid() && fecha > QDate::currentDate()) {
        m_prompts.error(lngText("ERR_FECHA_SUPERIORHOY", "LA FECHA NO PUEDE SER MAYOR QUE HOY"));
        return false;
    }
    if (!intervencion.isEmpty() && !ReturnInterventions().contains(intervencion, Qt::CaseInsensitive)) {
        m_prompts.error(lngText("ERR_NO_EN_LISTA", "TEXTO NO INCLUIDO EN LA LISTA"));
        return false;
    }
    return true;
}

// Gathers the screen's state in the form the store takes. An unreadable date leaves `fecha` unset
// just as an empty one does; validate() is what tells the two apart.
ReturnInput ReturnDesk::shown() const
{
    ReturnInput in;
    in.tomas = m_slots;
    const QDate fecha = readShownDate(fechaText);
    if (fecha.isValid())
        in.fecha = fecha;
    in.motivo = motivo;
    in.prm = prm;
    in.intervencion = intervencion;
    return in;
}

// Returns true also when there is nothing to write, so that a search from an empty desk can go
// ahead. False means the write was refused and the desk has been read anew.
bool ReturnDesk::save()
{
    if (!m_exists || m_idRecarga == 0)
        return true;
    const ReturnInput in = shown();
    // A load only looked at is not written: another workstation may have
    // recorded its return since.
    if (SameReturn(in, m_read))
        return true;
    // Passes both what this desk read of the return and the load as it was shown, so that the
    // store can refuse when either has changed in the meantime.
    const ReturnSaved saved = m_store.saveReturnOver(m_idRecarga, in, m_read, PerfilActualOMenosUno(&m_dm),
                                                     m_shownLoad);
    if (saved == ReturnSaved::PatientRemoved) {
        if (m_prompts.error)
            m_prompts.error(TextoPacienteEliminado(m_idPaciente));
        // The screen shows what is stored: nothing of what was marked here.
        show(m_idRecarga);
        return false;
    }
    if (saved == ReturnSaved::ChangedElsewhere || saved == ReturnSaved::LoadChangedElsewhere) {
        if (m_prompts.warning)
            m_prompts.warning(
                saved == ReturnSaved::LoadChangedElsewhere
                    ? LoadChangedElsewhereText()
                    : lngText("WRN_RETORNO_CAMBIADO_EN_OTRO_PUESTO",
                              "LA DEVOLUCION DE ESTA CARGA SE HA CAMBIADO EN OTRO PUESTO Y NO SE HA GUARDADO "
                              "LO QUE HA HECHO AQUI. SE MUESTRA COMO ESTA AHORA: REPITA EL CAMBIO SI HACE FALTA."));
        show(m_idRecarga);
        return false;
    }
    // What was just written becomes the new base for comparison; with the old one, a second save
    // would look like a change made elsewhere.
    m_read = m_store.storedReturn(m_idRecarga);
    // Every changed return reaches the association, also one recorded cell
    // by cell after RETORNAR, so that what it holds is what came back.
    if (hayCambios && EsProvincia28Marcada() && associationExchange) {
        associationExchange(m_idRecarga);
        hayCambios = false;
    }
    return true;
}

// The order matters: save() does not check anything itself, so a failed validate() must stop it.
bool ReturnDesk::preSearch()
{
    return validate() && save();
}

bool ReturnDesk::selectPatient(int idPaciente)
{
    if (idPaciente == m_idPaciente)
        return true;
    if (!m_dm.Paciente_SelByID(QString::number(idPaciente))) {
        m_prompts.warning(lngText("WRN_PACIENTE_NO_ENCONTRADO", "NO SE HA ENCONTRADO EL PACIENTE SOLICITADO"));
        return false;
    }
    // The new patient has to be in place before the load is looked up, because show() filters by
    // it. Clearing m_exists keeps save() from writing the previous patient's load under the new
    // one if no load is then found.
    m_idPaciente = idPaciente;
    m_exists = false;
    return true;
}

// A number is tried first as refRecarga and then, if no load has it, as BFRefRecarga; other text
// goes straight to the second. When several loads share a reference, the one with the highest
// idRecarga wins.
bool ReturnDesk::showByReference(int idPaciente, const QString& ref)
{
    const QString base = QStringLiteral("SELECT idRecarga FROM Recarga WHERE idPaciente = :p "
                                        "AND (Estado IS NULL OR Estado <> 9) AND ");
    const QVariantMap p{{QStringLiteral("p"), idPaciente}, {QStringLiteral("r"), ref}};
    QVariant id;
    bool isNumber = false;
    const int number = ref.toInt(&isNumber);
    if (isNumber)
        id = m_dm.fgleerdato(base + QStringLiteral("refRecarga = :n ORDER BY idRecarga DESC LIMIT 1"),
                             {{QStringLiteral("p"), idPaciente}, {QStringLiteral("n"), number}});
    if (id.isNull())
        id = m_dm.fgleerdato(base + QStringLiteral("BFRefRecarga = :r ORDER BY idRecarga DESC LIMIT 1"), p);
    return !id.isNull() && show(id.toInt());
}

ReturnDesk::Found ReturnDesk::find(const QString& text)
{
    const LoadCode code = ReadLoadCode(text);
    // Runs before the patient is switched, while the desk still holds the load its changes belong
    // to.
    if (!preSearch())
        return Found::Refused;
    QString ref = text.trimmed();
    if (code.recognised()) {
        if (!selectPatient(code.idPaciente))
            return Found::PatientNotFound;
        ref = QString::number(code.refRecarga);
        reference = ref;
    }
    if (m_fixed != -1)
        return show(m_fixed) ? Found::Shown : Found::LoadNotFound;
    if (!showByReference(m_idPaciente, ref)) {
        m_prompts.warning(lngText("WRN_RECARGA_NO_ENCONTRADA", "NO SE HA ENCONTRADO LA ROSSETA SOLICITADA"));
        return Found::LoadNotFound;
    }
    return Found::Shown;
}

ReturnDesk::Found ReturnDesk::scanned(const QString& code)
{
    const LoadCode c = ReadLoadCode(code);
    // Only a label is held to the selected patient; other recognised codes go on to find(), which
    // may switch patient.
    if (c.kind == LoadCode::Kind::Label && c.idPaciente != m_idPaciente) {
        m_prompts.error(
            lngText("ERR_PACIENTE_CARGA_INCORRECTO", "EL PACINTE DE LA CARGA NO ES EL PACIENTE SELECCIONADO"));
        reference.clear();
        return Found::WrongPatient;
    }
    if (!c.recognised()) {
        m_prompts.warning(lngText("WRN_RECARGA_NO_ENCONTRADA", "NO SE HA ENCONTRADO LA ROSSETA SOLICITADA"));
        return Found::LoadNotFound;
    }
    return find(code);
}

ReturnDesk::Found ReturnDesk::choose(int idRecarga)
{
    if (!preSearch())
        return Found::Refused;
    if (!show(idRecarga)) {
        m_prompts.warning(lngText("WRN_RECARGA_NO_ENCONTRADA", "NO SE HA ENCONTRADO LA ROSSETA SOLICITADA"));
        return Found::LoadNotFound;
    }
    return Found::Shown;
}

ReturnDesk::Found ReturnDesk::reloadCurrent()
{
    if (!preSearch())
        return Found::Refused;
    return show(m_idRecarga) ? Found::Shown : Found::LoadNotFound;
}

// Stores a marked cell by way of the reload, which checks and saves before it reads. An empty
// return date becomes today's for a profile that may return loads; for others the marks are stored
// without a date.
void ReturnDesk::afterCellChange()
{
    hayCambios = true;
    if (fechaText.trimmed().isEmpty() && Puede(m_dm, Derecho::Retornar))
        fechaText = QDate::currentDate().toString(kDateFormat);
    reloadCurrent();
}

void ReturnDesk::setTake(int s, const QStringList& lines, double count)
{
    if (s < 1 || s > kSlots)
        return;
    ReturnSlot& slot = m_slots[size_t(s)];
    slot.activa = true;
    slot.comprimidos = count;
    slot.lineas = lines;
    // The test keeps a second click from adding again: 1 + 1 would give 2, which is MarkDevice.
    if (!(m_markers[size_t(s)] & MarkHand))
        m_markers[size_t(s)] += MarkHand;
    RegistrarLOPD(lngText("CAPTION_RETORNO_PACIENTE", "RETORNOS PACIENTES")
                      + lngText("CAPTION_LOPD_RETORNO", " RETORNO ") + reference + u' ' + QString::number(s),
                  eAlta, eAceptado);
    afterCellChange();
}

void ReturnDesk::clearTake(int s)
{
    if (s < 1 || s > kSlots)
        return;
    m_slots[size_t(s)] = ReturnSlot{};
    // Takes off the hand part only, so a slot at 3 drops to 2 and keeps its device mark.
    if (m_markers[size_t(s)] & MarkHand)
        m_markers[size_t(s)] -= MarkHand;
    RegistrarLOPD(lngText("CAPTION_RETORNO_PACIENTE", "RETORNOS PACIENTES")
                      + lngText("CAPTION_LOPD_RETORNO", " RETORNO ") + reference + u' ' + QString::number(s),
                  eBaja, eAceptado);
    // Does not go through afterCellChange(), since clearing a cell must not fill in a return date.
    hayCambios = true;
    reloadCurrent();
}

bool ReturnDesk::allowed()
{
    if (Puede(m_dm, Derecho::Retornar))
        return true;
    m_prompts.warning(TextoNoAutorizado(Derecho::Retornar));
    return false;
}

bool ReturnDesk::retornar()
{
    if (!allowed())
        return false;
    fechaText = QDate::currentDate().toString(kDateFormat);
    if (!validate())
        return false;
    // The date given is itself a change of the stored return.
    hayCambios = true;
    if (!save())
        return false;
    return show(m_idRecarga);
}

bool ReturnDesk::undo()
{
    if (!allowed())
        return false;
    // Pending changes are stored before the question, so a return changed on another workstation
    // stops the undo here, with the load shown anew.
    if (!save())
        return false;
    if (!m_prompts.confirm(
            lngText("QST_MARCAR_NO_RETORNADO", "¿ESTAS SEGURO DE QUERER MARCAR EL BLSITER COMO NO RETORNADO? ")))
        return false;
    if (!m_store.undoReturn(m_idRecarga, PerfilActualOMenosUno(&m_dm))
        && PacienteEliminado(m_dm.mainDb(), m_idPaciente)) {
        if (m_prompts.error)
            m_prompts.error(TextoPacienteEliminado(m_idPaciente));
        return false;
    }
    fechaText.clear();
    show(m_idRecarga);
    return true;
}

// Adds up the Porciones of the cell's rows: rows of 1 and 0.5 give 1.5. A slot out of range gives
// 0, which countText() turns into an empty text.
double ReturnDesk::portions(int s) const
{
    if (s < 1 || s > kSlots)
        return 0;
    const MemTable& t = m_cells[size_t(s - 1)];
    double sum = 0;
    for (int r = 0; r < t.rowCount(); ++r)
        sum += t.value(r, QStringLiteral("Porciones")).toDouble();
    return sum;
}

QString ReturnDesk::countText(int s) const
{
    const double p = portions(s);
    if (p == 0)
        return {};
    if (s == kSlots)
        return TextoCuentaCentro(m_cells[size_t(kSlots - 1)]);
    // Only whole portions are counted here: 2.5 shows as 2, and the part tablets come from
    // parts().
    return RellenarIzquierda(QString::number(int(p)), u' ', 2);
}

QString ReturnDesk::parts(int s) const
{
    return s >= 1 && s <= kSlots ? PartesAlveolo(m_cells[size_t(s - 1)]) : QString();
}

QString ReturnDesk::countHint(int s) const
{
    if (s < 1 || s > kSlots)
        return {};
    const MemTable& t = m_cells[size_t(s - 1)];
    QStringList lines;
    for (int r = 0; r < t.rowCount(); ++r)
        lines << t.value(r, QStringLiteral("IdMedicamento")).toString() + u' '
                + t.value(r, QStringLiteral("Medicamento")).toString() + u' '
                + t.value(r, QStringLiteral("Cantidad")).toString();
    return lines.join(u'\n');
}

int ReturnDesk::toma() const
{
    return rowValue(m_row, QStringLiteral("Toma")).toInt();
}

QDate ReturnDesk::fechaInicio() const
{
    return dbToDate(rowValue(m_row, QStringLiteral("FechaInicio")));
}

bool ReturnDesk::roundSevenByThree() const
{
    return rowValue(m_row, QStringLiteral("FormaBlister")).toInt() == 1;
}

std::optional<BlisterFigures> ReturnDesk::figures()
{
    if (!m_exists)
        return std::nullopt;
    // Goes by the stored row, not by the date on screen: a return by hand or one from the device
    // is enough.
    if (!dbToDate(rowValue(m_row, QStringLiteral("FechaRetornado"))).isValid()
        && !dbToDate(rowValue(m_row, QStringLiteral("FechaRetornado_D"))).isValid())
        return std::nullopt;
    QString hand;
    bool anyHand = false;
    for (int s = 1; s <= 28; ++s) {
        anyHand = anyHand || (m_markers[size_t(s)] & MarkHand);
        // Builds the hand marks in the device list's notation, "0" for returned: marks on slots 1
        // and 3 give "0;1;0;1;" and so on for 28 entries. The extra take is left out and is read
        // separately by load id below.
        hand += (m_markers[size_t(s)] & MarkHand) ? QStringLiteral("0;") : QStringLiteral("1;");
    }
    // A load returned with nothing recorded of its cells (a category's
    // return of a blister none of whose cells came back marked) has no
    // figure: the compliance screens count it as unknown, not as 100 %.
    if (!anyHand && rowValue(m_row, QStringLiteral("Adherencia")).toString().isEmpty()
        && rowValue(m_row, QStringLiteral("Adherencia_d")).toString().isEmpty())
        return std::nullopt;
    const QString merged = UnirAdherencia(hand, rowValue(m_row, QStringLiteral("Adherencia_d")).toString());
    return TAdherencia::Calc_Datos_Adherencia_BlisterConT5(uI_Adherencoatoma5(m_dm, m_idRecarga), merged,
                                                           rowValue(m_row, QStringLiteral("UsoAlveolo")).toString(),
                                                           !fechaText.trimmed().isEmpty());
}

int ReturnDesk::threshold()
{
    return AdherenciaGlobal().PorBlisterCumpli(
        m_dm.fgleerdato(QStringLiteral("SELECT JCumpliBlister FROM Paciente WHERE idPaciente = :p"),
                        {{QStringLiteral("p"), m_idPaciente}}));
}

} // namespace qorv
