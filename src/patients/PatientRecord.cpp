/*
 * Holds one patient's record between the database and the form: it loads a row into FichaEntries,
 * checks the entries, and saves them. valoresGuardar turns entries into column values, and cargar
 * keeps its result as m_baseline, so what counts as a change is the difference between two results
 * of that one conversion. A record begins with nuevo or cargar, textoEditado notes edits that need
 * a duplicate check, ValidarFicha is called by the form, and GuardarFicha writes without
 * validating again. m_row keeps the row as it was read, which lets the save notice that another
 * workstation has changed the same column.
 */
#include "patients/PatientRecord.h"

#include "settings/PharmacyChecks.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "base/db/DatabaseTexts.h"
#include "base/db/Schema.h"
#include "data/CloudOutbox.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "data/PatientRemoved.h"
#include "machine/TomasPaciente.h"
#include "patients/PatientFolder.h"
#include "patients/PatientStore.h"
#include "rules/SharedUtils.h"
#include "settings/PharmacyChecks.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QDir>
#include <QRegularExpression>

namespace qorv {
namespace {

// The letter case matters to Qt: MM is the month and mm the minutes. These formats both show and
// read the dates, so changing one changes what fechaHora accepts.
const QString kFormatoFecha = QStringLiteral("dd/MM/yyyy");
const QString kFormatoFechaHora = QStringLiteral("dd/MM/yyyy HH:mm:ss");

// Columns whose value is a date, compared by day.
const QStringList kDateColumns{QStringLiteral("FechaNacimiento"), QStringLiteral("FechaBaja"),
                               QStringLiteral("FEvaluacion")};

// Lets a Null column and an empty text look the same in the entries; iguales treats them as equal
// in turn.
QString s(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString();
}

// Removes blanks inside the text as well as around it: " 12 3A" becomes "123A". ValidarFicha and
// valoresGuardar both use it for the reference, so the one checked is the one stored.
QString sinBlancos(const QString& t)
{
    QString out = t;
    out.remove(QRegularExpression(QStringLiteral("\\s")));
    return out;
}

// The masked interface date with nothing typed.
bool mascaraVacia(const QString& t)
{
    // The empty masks of the original forms ("  /  /       :  :  ") and of
    // ours ("// ::"): separators and blanks, no digit.
    for (QChar c : t)
        if (c.isDigit())
            return false;
    return true;
}

// A date without a time is taken as midnight. When neither form reads, the result is invalid and
// the callers test it.
QDateTime fechaHora(const QString& t)
{
    QDateTime dt = QDateTime::fromString(t.trimmed(), kFormatoFechaHora);
    if (!dt.isValid())
        dt = QDateTime(QDate::fromString(t.trimmed(), kFormatoFecha), QTime(0, 0));
    return dt;
}

// The evaluation date as every date field reads it: the digits alone or
// with separators; a time after it, as the stored form shows, is allowed.
QDate fechaEvaluacion(const QString& t)
{
    const QDate d = FechaTecleada(t.trimmed());
    // The first ten characters are the date part of the stored form: "31/01/2024 00:00:00" gives
    // "31/01/2024".
    return d.isValid() ? d : FechaTecleada(t.trimmed().left(10));
}

// Distinguishes "not a number" from zero: "0" gives a value holding 0, while "", "12,5" or "5 min"
// gives none. Negative numbers are accepted.
std::optional<qint64> entero(const QString& t)
{
    bool ok = false;
    const qint64 n = t.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// An unreadable text becomes Null just as an empty one does, so a typing error would be lost
// silently here. ValidarFicha refuses such texts first, which is why it must run before a save.
QVariant enteroONulo(const QString& t)
{
    if (t.trimmed().isEmpty())
        return QVariant();
    const auto n = entero(t);
    return n ? QVariant(*n) : QVariant();
}

// Decides whether two column values mean the same although their types differ, since the database
// may return a number or text where the entries give a bool. The type of `written` picks the
// comparison, so the order of the arguments matters.
bool iguales(const QString& column, const QVariant& stored, const QVariant& written)
{
    if (kDateColumns.contains(column, Qt::CaseInsensitive))
        return dbToDate(stored) == dbToDate(written);
    const bool storedEmpty = stored.isNull() || stored.toString().isEmpty();
    const bool writtenEmpty = written.isNull() || written.toString().isEmpty();
    // Null and "" are equal to each other but not to 0: a stored Null against a written 0 is a
    // change. That is why the callers compare with m_baseline, where defaults are already filled
    // in, and not with the raw row.
    if (storedEmpty || writtenEmpty)
        return storedEmpty == writtenEmpty;
    const int wt = written.metaType().id();
    // A stored 1 equals a written true. Compared as texts, "1" and "true" would differ and the
    // column would look changed each time.
    if (wt == QMetaType::Bool)
        return (stored.toInt() != 0) == written.toBool();
    if (wt == QMetaType::Int || wt == QMetaType::LongLong || wt == QMetaType::Double) {
        bool ok = false;
        const double a = stored.toDouble(&ok);
        // A stored text that is no number differs from whatever number is written.
        return ok && a == written.toDouble();
    }
    return stored.toString() == written.toString();
}

QString tabla(const char* t)
{
    return QLatin1String(t);
}

} // namespace

// Without a Preferences object only the country is looked up, and the inventory flag and the two
// office codes keep the defaults of FichaSettings. The province and COFA flags come from their own
// functions in both cases.
FichaSettings FichaSettings::current()
{
    FichaSettings f;
    if (Preferences) {
        f.pais = Preferences->Pais;
        f.gestionarInventario = Preferences->iGestionarInventario;
        f.ofCP = Preferences->ofCP;
        f.ofCF = Preferences->ofCF;
    } else {
        f.pais = preferenceValue(QStringLiteral("Pais"));
    }
    f.provincia20Marcada = EsProvincia20Marcada();
    f.provincia19Marcada = EsProvincia19Marcada();
    f.integracionCofa = IntegracionCofaActiva();
    return f;
}

// Works from the settings passed in and one flag, without touching the database, so the same input
// gives the same tabs.
FichaVisibilidad VisibilidadFicha(const FichaSettings& s, bool modoTodo)
{
    FichaVisibilidad v;
    v.controlInventario = s.gestionarInventario;
    bool numero = false;
    // toInt gives 0 on failure, and 0 is also a real country code here: `numero` keeps a blank or
    // unreadable country out of the first branch and sends it to the last one.
    const int pais = s.pais.trimmed().toInt(&numero);
    if (numero && pais == 0) {
        v.cofg = s.provincia20Marcada;
        v.planCofgu = s.provincia19Marcada;
    } else if (numero && pais == 3) {
        // planCofgu is not set in this branch, so it keeps the value that FichaVisibilidad starts
        // with.
        v.cofg = false;
    } else {
        v.cofg = false;
        v.planCofgu = false;
    }
    v.tsi = s.provincia19Marcada;
    v.interfazVentas = s.integracionCofa;
    v.idPaciResi = modoTodo;
    // The tab appears as soon as one of its two parts is visible, so this has to follow both
    // assignments.
    v.interfaces = v.interfazVentas || v.idPaciResi;
    return v;
}

// The table that drives the text fields: each row gives the database column, the form control, the
// caption and the tab. nuevo, cargar and valoresGuardar walk it, so a row added here is loaded,
// compared and saved without further code, and ValidarFicha uses it to name the field at fault.
// The column text must match the name in the Paciente table, and the translation key of the
// caption is built from it as well: DNI gives CAPTION_FICHA_DNI.
const QList<FichaTextColumn>& FichaTextColumns()
{
    static const QList<FichaTextColumn> columns{
        {"refPaciente", "edtPacienteRef", "REFERENCIA", "TSDatos"},
        {"DNI", "edtPacienteDNI", "DNI", "TSDatos"},
        {"Nombre", "edtPacienteNombre", "NOMBRE", "TSDatos"},
        {"Direccion", "edtPacienteDireccion", "DIRECCION", "TSDatos"},
        {"Telefono", "edtPacienteTelefono", "TELEFONO", "TSDatos"},
        {"Email", "edtPacienteEmail", "EMAIL", "TSDatos"},
        {"NSS", "EdtNSS", "NSS", "TSDatos"},
        {"OTRO1", "EdtOtro1", "TSI", "TSDatos"},
        {"TISS", "EdtTISS", "TARJETA SANITARIA", "TSDatos"},
        {"MedicoNombre", "edtMedicoNombre", "MEDICO", "TSContacto"},
        {"MedicoDireccion", "edtMedicoDireccion", "DIRECCION MEDICO", "TSContacto"},
        {"MedicoTelefono", "edtMedicoTelefono", "TELEFONO MEDICO", "TSContacto"},
        {"MedicoEmail", "edtMedicoEmail", "EMAIL MEDICO", "TSContacto"},
        {"CentroSalud", "CentroSalud", "CENTRO DE SALUD", "TSContacto"},
        {"ContactoNombre", "edtContactoNombre", "NOMBRE CONTACTO", "TSContacto"},
        {"ContactoDireccion", "edtContactoDireccion", "DIRECCION CONTACTO", "TSContacto"},
        {"ContactoTelefono", "edtContactoTelefono", "TELEFONO CONTACTO", "TSContacto"},
        {"ContactoEmail", "edtContactoEmail", "EMAIL CONTACTO", "TSContacto"},
        {"Problemas", "MemoProblemasMedicos", "PROBLEMAS MEDICACION", "TSMedicos"},
        {"Enfermedades", "MemoEnfermedadesCronicas", "ENFERMEDADES CRONICAS", "TSMedicos"},
        {"Alergias", "MemoAlergias", "ALERGIAS", "TSMedicos"},
        {"Notas", "MemoNotas", "NOTAS", "TSMedicos"},
        {"RespMediNombre", "RespMediNombre", "NOMBRE RESPONSABLE", "TSResponsable"},
        {"RespMediDireccion", "RespMediDireccion", "DIRECCION RESPONSABLE", "TSResponsable"},
        {"RespMediTelefono", "RespMediTelefono", "TELEFONO RESPONSABLE", "TSResponsable"},
        {"RespMediEmail", "RespMediEmail", "EMAIL RESPONSABLE", "TSResponsable"},
        {"RespMediDNI", "RespMediDni", "DNI RESPONSABLE", "TSResponsable"},
        {"CodRelPaci", "CodRelPaci", "CODIGO ENLACE Qorv", "TSCargas"},
        {"NombreET", "NombreET", "NOMBRE CORTO ETIQUETA", "TSCargas"},
        {"cbPetiquetas", "CBPEtiquetas", "PLANTILLA ETIQUETAS", "TSCargas"},
        {"IDPaResi", "IDPaciResi", "INTERFACE ID PACIENTE RESIDENCIA", "TSInterfaces"},
        {"DeviceSerial", "DeviceSerial1", "Nº SERIE DEL DISPOSITIVO", "TSDevice"},
        {"IntervencionIni", "Intervencion", "INTERVENCION", "TSCofg"},
    };
    return columns;
}

// These texts do not pass through Lng. valoresGuardar gives the list to GrupoOtros together with
// the chosen text to form PRMIni, so their wording is part of how stored values are built.
QStringList PrmItems()
{
    return {QStringLiteral("Administración errónea del medicamento"),
            QStringLiteral("Características personales"),
            QStringLiteral("Conservación inadecuada"),
            QStringLiteral("Contraindicación"),
            QStringLiteral("Dosis-pauta-duración no adecuada"),
            QStringLiteral("Duplicidad"),
            QStringLiteral("Errores en la dispensación"),
            QStringLiteral("Errores en la prescripción"),
            QStringLiteral("Incumplimiento"),
            QStringLiteral("Interacciones"),
            QStringLiteral("Medicamento no necesario"),
            QStringLiteral("Otros problemas de salud que afectan al tratamiento"),
            QStringLiteral("Probabilidad de efectos adversos"),
            QStringLiteral("Problema de salud insuficientemente tratado"),
            QStringLiteral("Otros")};
}

// Up to three capitals from a name. One word gives its first three letters (Ana: ANA), two words
// add the second letter of the second word (Ana Ruiz: ARU), and three or more give the first
// letter of the first three (Ana Ruiz Gil: ARG). Short or empty names give fewer letters, since
// left and mid stop at the end of the text.
QString InicialesNombre(const QString& nombre)
{
    const QString t = nombre.trimmed();
    const QStringList w = t.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QString out;
    if (w.size() <= 1) {
        out = t.left(3);
    } else {
        out = w.at(0).left(1) + w.at(1).left(1);
        out += w.size() >= 3 ? w.at(2).left(1) : w.at(1).mid(1, 1);
    }
    return out.toUpper();
}

PatientRecord::PatientRecord(TDM& dm, FichaSettings settings)
    : m_dm(dm)
    , m_settings(std::move(settings))
{
}

// GuardarFicha clears m_modeNew and m_carpetaNueva once the row is committed, so the folder of a
// saved patient is never the one removed here.
PatientRecord::~PatientRecord()
{
    // A new record that was never saved leaves no files behind.
    if (m_modeNew && !m_carpetaNueva.isEmpty())
        QDir(m_carpetaNueva).removeRecursively();
}

// The folder the record uses now: the working folder while it is new, with files/NEW when none was
// assigned, and files/<id> afterwards. The path changes with the first save, so callers should ask
// again rather than keep it.
QString PatientRecord::carpeta() const
{
    if (m_modeNew)
        return m_carpetaNueva.isEmpty() ? RutaFicherosPaciente(m_dm, 0) : m_carpetaNueva;
    return RutaFicherosPaciente(m_dm, m_id);
}

// Resets the record to an empty one and returns its starting entries. The database is not touched:
// the patient gets a number only in GuardarFicha.
FichaEntries PatientRecord::nuevo()
{
    m_modeNew = true;
    m_modeUpd = m_dniUpd = m_refUpd = m_cargaFoto = false;
    m_id = 0;
    m_row.clear();
    m_oldDni.clear();
    m_oldRef.clear();
    // Calling this again before saving drops the files of the abandoned record first; after the
    // assignment below their path would be lost.
    if (!m_carpetaNueva.isEmpty())
        QDir(m_carpetaNueva).removeRecursively();
    m_carpetaNueva = CarpetaNuevaPropia(m_dm);
    // carpeta() depends on m_modeNew and m_carpetaNueva, so both must be set by now.
    QDir().mkpath(carpeta());
    FichaEntries e;
    // Each text column gets an entry, even though empty.
    for (const FichaTextColumn& c : FichaTextColumns())
        e.setText(QLatin1String(c.column), QString());
    e.horasDosis = kTomasPacientePorDefecto;
    return e;
}

// Fills the entries from the row and makes the record an existing one. When there is no row it
// returns false and changes neither `e` nor the record. Odd stored values are reported in
// `warnings` and do not stop the load, so the form can open such a patient and have it corrected.
bool PatientRecord::cargar(int idPaciente, FichaEntries& e, QStringList* warnings)
{
    const QVariantMap row = PatientStore(m_dm).row(idPaciente);
    if (row.isEmpty())
        return false;
    m_row = row;
    m_id = idPaciente;
    // Clears the edit flags too, so after a load the duplicate checks wait for a new edit.
    m_modeNew = m_modeUpd = m_dniUpd = m_refUpd = m_cargaFoto = false;
    const auto v = [&row](const char* c) { return rowValue(row, QLatin1String(c)); };

    e = FichaEntries();
    for (const FichaTextColumn& c : FichaTextColumns())
        e.setText(QLatin1String(c.column), s(v(c.column)));
    // Kept so that ValidarFicha can tell a number typed back to its old value from a new one.
    m_oldDni = e.text(QStringLiteral("DNI"));
    m_oldRef = e.text(QStringLiteral("refPaciente"));
    e.fInterfaceTer = v("FIntefaceTer").isNull() ? QString()
                                                 : dbToDateTime(v("FIntefaceTer")).toString(kFormatoFechaHora);
    e.deviceToma = v("DeviceToma").toInt();
    e.numMediporBlister = v("NumMediporBlister").toInt();
    e.icarporToma = v("ICarporToma").toInt();
    e.itieneTrata = v("ItieneTrata").isNull() ? 1 : v("ItieneTrata").toInt();
    // value(i) gives an empty text when there are fewer than four parts, and what follows the last
    // semicolon is ignored: "Uno;Dos;;Cuatro;" fills places 0, 1 and 3.
    const QStringList tomas = s(v("DescTomas")).split(u';');
    for (int i = 0; i < 4; ++i)
        e.lt[i] = tomas.value(i);
    e.talarma = s(v("Talarma"));
    e.tTomasVal = s(v("TTomasVal"));
    e.jCumpliBlister = v("JCumpliBlister").isNull() ? QString() : TextoNumero(v("JCumpliBlister").toDouble());

    e.fechaNacimiento = dbToDate(v("FechaNacimiento"));
    // An unusable birth date only warns here; ValidarFicha refuses it at the save. The date that
    // stands for an unknown birth date is exempt from the limit of 1900.
    if (!e.fechaNacimiento.isValid()
        || (e.fechaNacimiento <= QDate(1900, 1, 1) && e.fechaNacimiento != kNacimientoDesconocido)) {
        if (warnings)
            warnings->append(Lng(QStringLiteral("ERR_FECHA_INVALIDA"), QStringLiteral("INTRODUCIR FECHA VALIDA")));
    }
    // The column stores the opposite of the entry, and a Null there reads as `mujer` true.
    // valoresGuardar negates it again.
    e.mujer = !(v("Varon").isNull() ? false : v("Varon").toInt() != 0);
    e.pacienteWeb = v("PacienteWEB").toInt() != 0;
    e.numerosTelefono = s(v("NumerosTelefono")).split(u';', Qt::SkipEmptyParts);
    // A Null counts as set for activity and stock control. The photo on
    // labels is asked for only where it was chosen: read as set, a Null
    // would refuse every save of a patient without a photo.
    e.activo = v("Iactivo").isNull() || v("Iactivo").toInt() != 0;
    e.fotoBlis = !v("IFotoBlis").isNull() && v("IFotoBlis").toInt() != 0;
    e.controlInventario = v("IConInven").isNull() || v("IConInven").toInt() != 0;
    // The default shown for empty take times also reaches m_baseline, so opening and closing such
    // a record is not a change.
    e.horasDosis = s(v("HORASDOSIS")).isEmpty() ? kTomasPacientePorDefecto : s(v("HORASDOSIS"));
    if (!s(v("HORASDOSIS")).isEmpty() && warnings) {
        // Shown as it is, never stored so: the save asks for takes that read.
        const TTomasPaciente stored(idPaciente, s(v("HORASDOSIS")));
        if (!stored.lastError().isEmpty())
            warnings->append(
                Lng(QStringLiteral("WRN_HORAS_TOMA_ILEGIBLES"),
                    QStringLiteral(
                        "LAS HORAS DE TOMA GUARDADAS NO SE PUEDEN LEER (%1): HAY QUE INTRODUCIRLAS DE NUEVO"))
                    .arg(stored.lastError()));
    }
    e.primeraToma = v("PrimeraToma").toInt();
    // An invalid QVariant means that none is chosen, which keeps it apart from a code 0.
    e.codCategoria = v("CodCategoria").isNull() ? QVariant() : QVariant(v("CodCategoria").toInt());
    e.codAgruEsp = v("CodAgruEsp").isNull() ? QVariant() : QVariant(v("CodAgruEsp").toInt());
    e.codGruFac = v("CodGruFac").isNull() ? QVariant() : QVariant(v("CodGruFac").toInt());
    // Zero is the value that ValidarFicha reads as nothing entered when it decides whether an
    // evaluation date is needed.
    e.numMediIni = v("NumMediIni").isNull() ? QStringLiteral("0") : s(v("NumMediIni"));
    e.prm = ParteTrasAlmohadilla(s(v("PRMIni")));
    e.fEvaluacion = v("FEvaluacion").isNull() ? QString() : dbToDate(v("FEvaluacion")).toString(kFormatoFecha);
    // Must come last: valoresGuardar reads m_row, m_id and m_modeNew besides the entries, so the
    // baseline is right only when all of them describe this patient.
    m_baseline = valoresGuardar(e);
    return true;
}

// Called for edits of the DNI or the reference: a column other than DNI counts as the reference.
// Without this call ValidarFicha skips the duplicate check, also for a new record.
void PatientRecord::textoEditado(const QString& column)
{
    m_modeUpd = true;
    if (column.compare(QLatin1String("DNI"), Qt::CaseInsensitive) == 0)
        m_dniUpd = true;
    else
        m_refUpd = true;
}

// Fills gaps only: text already in a field stays, including what an earlier category filled in.
// Nothing is saved here, so the filled fields count as changes until the save.
void PatientRecord::rellenarDesdeCategoria(FichaEntries& e) const
{
    if (!e.codCategoria.isValid() || e.codCategoria.isNull())
        return;
    const QVariantMap d = PatientStore(m_dm).careHomeDefaults(e.codCategoria.toInt());
    if (d.isEmpty())
        return;
    const std::pair<const char*, const char*> fill[] = {
        {"Direccion", "Direccion"}, {"Email", "Email"}, {"Telefono", "Telefono"}, {"MedicoNombre", "Medico"}};
    for (const auto& [column, source] : fill) {
        if (e.text(QLatin1String(column)).isEmpty())
            e.setText(QLatin1String(column), s(d.value(QLatin1String(source))));
    }
}

// Finds the special group's code in the billing list and returns the code of that entry, or an
// invalid value when no group is chosen or the list lacks it.
QVariant PatientRecord::grupoFacturacionDe(const QVariant& codAgruEsp, const QList<TCodigos>& billing)
{
    if (!codAgruEsp.isValid() || codAgruEsp.isNull())
        return QVariant();
    const int i = IndiceObjetoLista(billing, codAgruEsp.toInt());
    return i < 0 ? QVariant() : QVariant(billing.at(i).CODIGO);
}

// Returns the first problem found, with the control and tab to show it on; an empty FichaCheck
// means the entries can be saved. The step number identifies the check and does not give the
// running order, since 20 covers several checks and some of them run before 19. It writes nothing
// but does query the database, so its answer holds for this moment only.
FichaCheck PatientRecord::ValidarFicha(const FichaEntries& e) const
{
    const auto fail = [](int step, const char* key, const char* def, const char* control, const char* tab) {
        return FichaCheck{step, Lng(QLatin1String(key), QString::fromUtf8(def)), QLatin1String(control),
                          QLatin1String(tab)};
    };
    const char* fechaKey = "ERR_FECHA_INVALIDA";
    const char* fechaDef = "INTRODUCIR FECHA VALIDA";
    const QString dni = e.text(QStringLiteral("DNI"));
    const QString ref = sinBlancos(e.text(QStringLiteral("refPaciente")));
    PatientStore store(m_dm);

    if (e.text(QStringLiteral("Nombre")).trimmed().isEmpty())
        return fail(1, "ERR_NOMBRE_OBLIGATORIO", "NOMBRE ES UN CAMPO OBLIGATORIO", "edtPacienteNombre", "TSDatos");
    if (e.text(QStringLiteral("Telefono")).trimmed().isEmpty())
        return fail(2, "ERR_TELEFONO_OBLIGATORIO", "TELÉFONO ES UN CAMPO OBLIGATORIO", "edtPacienteTelefono",
                    "TSDatos");
    if (dni.trimmed().isEmpty())
        return fail(3, "ERR_DNI_OBLIGATORIO", "DNI ES UN CAMPO OBLIGATORIO", "edtPacienteDNI", "TSDatos");
    if (m_settings.pais == QLatin1String("0") && dni.size() > 9)
        return fail(4, "ERR_TAMANO_DNI", "EL DNI NO PUEDE TENER MAS QUE 9 CARACTERES", "edtPacienteDNI", "TSDatos");
    // The query comes last, after the cheap tests. A DNI not edited, or differing from the loaded
    // one only in letter case, is not searched for, so an old duplicate does not block unrelated
    // edits.
    if (m_dniUpd && m_oldDni.compare(dni, Qt::CaseInsensitive) != 0 && store.taken(QStringLiteral("DNI"), dni, m_id))
        return fail(5, "ERR_DNI_PACIENTE_REPETIDO", "YA EXISTE OTRO PACIENTE CON EL MISMO DNI", "edtPacienteDNI",
                    "TSDatos");
    // An empty reference passes because GuardarFicha generates one.
    if (m_refUpd && !ref.isEmpty() && m_oldRef.compare(ref, Qt::CaseInsensitive) != 0
        && store.taken(QStringLiteral("refPaciente"), ref, m_id))
        return fail(6, "ERR_REF_PACIENTE_REPETIDO", "YA EXISTE OTRO PACIENTE CON LA MISMA REFERENCIA", "edtPacienteRef",
                    "TSDatos");
    // "INTRODUCIR FECHA VALIDA" alone leaves the pharmacist guessing which
    // date: the field's caption follows it.
    const auto failDate = [&fail, fechaKey, fechaDef](int step, const char* control, const char* tab,
                                                      const char* fieldKey, const char* field) {
        FichaCheck c = fail(step, fechaKey, fechaDef, control, tab);
        c.message += QStringLiteral(": ") + Lng(QLatin1String(fieldKey), QString::fromUtf8(field));
        return c;
    };
    if (!e.fechaNacimiento.isValid())
        return failDate(7, "edtFecha", "TSDatos", "CAPTION_FECHA_NACIMIENTO", "FECHA NACIMIENTO");
    // Today's date is refused as well, not only later ones.
    if (e.fechaNacimiento >= QDate::currentDate())
        return fail(8, "ERR_FECHA_NACIMIENTO_MAYOR_HOY", "LA FECHA DE NACIMIENTO NO PUEDE SER MAYOR QUE EL DIA ACTUAL",
                    "edtFecha", "TSDatos");
    // The date a patient made from a load file is stored with, its birth
    // date not known, stays as stored: no date typed wrong, and the record
    // of such a patient is saved like any other.
    const bool desconocidaGuardada = !m_modeNew && e.fechaNacimiento == kNacimientoDesconocido
        && dbToDate(rowValue(m_row, QStringLiteral("FechaNacimiento"))) == kNacimientoDesconocido;
    if (e.fechaNacimiento <= QDate(1900, 1, 1) && !desconocidaGuardada)
        return failDate(9, "edtFecha", "TSDatos", "CAPTION_FECHA_NACIMIENTO", "FECHA NACIMIENTO");
    // carpeta() makes this work before the first save too, when the photo is still in the working
    // folder.
    if (e.fotoBlis && !m_cargaFoto && FotoPaciente(carpeta()).isEmpty())
        return fail(10, "ERR_FALTA_FOTO", "INSERTAR FOTOGRAFIA DEL PACIENTE", "IfotoBlis", "TSDatos");
    if (m_settings.provincia20Marcada) {
        const bool fechaMala = !e.fEvaluacion.trimmed().isEmpty() && !fechaEvaluacion(e.fEvaluacion).isValid();
        // The date becomes obligatory once the evaluation has content: "3" medicines without a
        // date is refused, while "0" with no PRM and no intervention passes.
        const bool sinFecha = e.fEvaluacion.trimmed().isEmpty()
            && (!e.prm.isEmpty() || !e.text(QStringLiteral("IntervencionIni")).isEmpty()
                || e.numMediIni.trimmed() != QLatin1String("0"));
        if (fechaMala || sinFecha)
            return failDate(11, "FEvaluacion", "TSCofg", "CAPTION_FECHA_EVALUACION", "FECHA EVALUACIÓN");
    }
    // An untouched mask is no date at all and passes; anything with a digit in it must read as
    // one.
    if (m_settings.integracionCofa && !mascaraVacia(e.fInterfaceTer) && !fechaHora(e.fInterfaceTer).isValid())
        return failDate(12, "FinterFaceter", "TSInterfaces", "CAPTION_FECHA_ULTIMA_VENTA",
                        "INTERFACE FECHA ULTIMA VENTA");
    if (e.deviceToma == 1) {
        if (e.text(QStringLiteral("DeviceSerial")).trimmed().isEmpty())
            return fail(13, "CAPTION_NFC_INTRO_SERIE", "INTRODUCIR EL NUMERO DE SERIE DEL DISPOSITIVO", "DeviceSerial1",
                        "TSDevice");
        // The device tab and the web tab show the one alarm value; both
        // checks of the design (steps 14-15 and 16-17) read it.
        if (e.talarma.trimmed().isEmpty())
            return fail(14, "CAPTION_NFC_T_ALARMA", "INTRODUCIR DURACCION DE LA ALARMA DEL DISPOSITIVO", "TAlarma",
                        "TSDevice");
        if (!entero(e.talarma)) {
            FichaCheck c = fail(15, "ERR_DATO_NUMERICO", "EL DATO A INTRODUCIR DEBE SER NUMERICO MAYOR QUE CERO",
                                "TAlarma", "TSDevice");
            c.message += QStringLiteral(": ")
                + Lng(QStringLiteral("CAPTION_TALARMA"), QStringLiteral("TIEMPO ALARMA (Minutos)"));
            return c;
        }
        // A negative index means no choice in the list. valoresGuardar would turn it into 0, the
        // first one, so it has to be stopped here while the device is in use.
        if (e.primeraToma < 0)
            return fail(18, "CAPTION_NFC_P_TOMA", "INTRODUCIR PRIMERA TOMA DEL DIA", "PrimeraToma", "TSDevice");
    }
    // The take times drive loading: a text the take-time reader cannot read
    // is refused, never stored as typed.
    if (!e.horasDosis.trimmed().isEmpty()) {
        const TTomasPaciente tomas(m_id, e.horasDosis);
        if (!tomas.lastError().isEmpty())
            return FichaCheck{20, tomas.lastError(), QStringLiteral("DBGrid6"), QStringLiteral("TSCargas")};
        // Takes that cannot be used together (a kind twice, two at one
        // time, more than a blister holds) would load the wrong cells.
        const QString problemas = tomas.ValidarTomas();
        if (!problemas.isEmpty())
            return FichaCheck{20, problemas.trimmed(), QStringLiteral("DBGrid6"), QStringLiteral("TSCargas")};
    }
    const QString resi = e.text(QStringLiteral("IDPaResi"));
    // A new record passes 0 in place of its number. The control and tab stay empty, so this
    // message points to no field.
    if (!resi.isEmpty() && store.careHomeNumberUses(resi, m_modeNew ? 0 : m_id, ref, e.codCategoria) != 0)
        return FichaCheck{19,
                          Lng(QStringLiteral("ERR_UPD_IDPARESI"),
                              QStringLiteral("Numero de Identificación en Residencia. Ya utilizado en otro Paciente.")),
                          QString(), QString()};

    // What the column cannot hold is refused here, naming the field,
    // rather than by the database after the row was half prepared. The
    // percentage reads as every number field does (decimal comma or
    // point); the minutes are whole and are refused rather than dropped.
    const auto numeric = [&](bool ok, const char* control, const char* tab, const char* captionKey,
                             const char* caption) -> std::optional<FichaCheck> {
        if (ok)
            return std::nullopt;
        FichaCheck c = fail(20, "ERR_DATO_NUMERICO", "EL DATO A INTRODUCIR DEBE SER NUMERICO MAYOR QUE CERO", control,
                            tab);
        c.message += QStringLiteral(": ") + Lng(QLatin1String(captionKey), QString::fromUtf8(caption));
        return c;
    };
    // An empty field passes; otherwise the reader must return a value. The bool tests whether the
    // optional holds something and not what it holds, so a typed "0" passes.
    const auto vacioO = [](const QString& t, auto&& leer) { return t.trimmed().isEmpty() || bool(leer(t)); };
    if (auto f = numeric(vacioO(e.tTomasVal, entero), "TTomasVal", "TSDevice", "CAPTION_TTOMASVAL",
                         "TIEMPO VIGENCIA TOMA (Minutos)"))
        return *f;
    if (auto f = numeric(vacioO(e.jCumpliBlister, NumeroTecleado), "PorCumpliblister", "TSDevice",
                         "CAPTION_PORCUMPLIBLISTER", "% CUMPLIMIENTO BLISTER"))
        return *f;
    // Steps 14 and 15 run only with the device in use; this covers an alarm value typed while it
    // is not.
    if (auto f = numeric(vacioO(e.talarma, entero), "TAlarma", "TSDevice", "CAPTION_TALARMA",
                         "TIEMPO ALARMA (Minutos)"))
        return *f;
    if (auto f = numeric(vacioO(e.numMediIni, entero), "INInummedi", "TSCofg", "CAPTION_ININUMMEDI", "MEDICAMENTOS"))
        return *f;
    // Lengths are checked on the values as they will be stored, not as typed: the reference
    // without its blanks, and the four take captions joined into one text.
    const QVariantMap values = valoresGuardar(e);
    const Schema& schema = Schema::builtIn(DatabaseKind::Main);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const SchemaColumn* c = schema.column(QStringLiteral("Paciente"), it.key());
        const bool control = TieneCaracterDeControl(it.value().toString());
        // Without a control character, a column passes when the schema does not know it, when it
        // is not text, when it has no size limit, or when the value fits.
        if (!control && (!c || c->type != schematype::Text || c->size <= 0 || it.value().toString().size() <= c->size))
            continue;
        // A column outside the text table, such as NumerosTelefono, is reported by its database
        // name and without a control to go to.
        QString caption = it.key(), field, tab;
        for (const FichaTextColumn& t : FichaTextColumns()) {
            if (it.key().compare(QLatin1String(t.column), Qt::CaseInsensitive) == 0) {
                caption = Lng(QStringLiteral("CAPTION_FICHA_") + QString::fromLatin1(t.column).toUpper(),
                              QString::fromUtf8(t.caption));
                field = QLatin1String(t.control);
                tab = QLatin1String(t.tab);
            }
        }
        // A NUL or another control character pasted into a field is
        // refused there, naming it, before anything is written.
        if (control)
            return FichaCheck{20, TextoCaracterDeControl(caption), field, tab};
        // `c` cannot be null here: without a control character, a column unknown to the schema was
        // skipped above.
        return FichaCheck{20,
                          Lng(QStringLiteral("ERR_TEXTO_LARGO"),
                              QStringLiteral("EL TEXTO ES DEMASIADO LARGO: %1 (MAXIMO %2 CARACTERES)"))
                              .arg(caption)
                              .arg(c->size),
                          field, tab};
    }
    return {};
}

// Turns entries into the values of the Paciente row. The baseline, the comparisons and the write
// all use it, so a conversion added here applies to both sides and does not show up as a change.
// It must not fail on bad input, because it also runs on entries that were never validated: what
// cannot be read becomes Null or is left out.
QVariantMap PatientRecord::valoresGuardar(const FichaEntries& e) const
{
    QVariantMap v;
    for (const FichaTextColumn& c : FichaTextColumns())
        v.insert(QLatin1String(c.column), e.text(QLatin1String(c.column)));
    // Replaces the raw text that the loop has just put in.
    v.insert(QStringLiteral("refPaciente"), sinBlancos(e.text(QStringLiteral("refPaciente"))));
    const QString plantilla = e.text(QStringLiteral("cbPetiquetas"));
    // No template is stored as Null, not as an empty text.
    v.insert(QStringLiteral("cbPetiquetas"), plantilla.isEmpty() ? QVariant() : QVariant(plantilla));
    const QString jc = e.jCumpliBlister.trimmed();
    const std::optional<double> cumpli = NumeroTecleado(jc);
    v.insert(QStringLiteral("JCumpliBlister"), cumpli ? QVariant(*cumpli) : QVariant());
    // The key is added only for a date that reads. The comparisons walk the keys of this map, so
    // without it the stored date is neither compared nor written.
    if (!mascaraVacia(e.fInterfaceTer)) {
        const QDateTime dt = fechaHora(e.fInterfaceTer);
        if (dt.isValid())
            v.insert(QStringLiteral("FIntefaceTer"), dt);
    }
    v.insert(QStringLiteral("TTomasVal"), enteroONulo(e.tTomasVal));
    v.insert(QStringLiteral("DeviceToma"), e.deviceToma);
    v.insert(QStringLiteral("NumMediporBlister"), e.numMediporBlister);
    v.insert(QStringLiteral("ICarporToma"), e.icarporToma);
    // The final semicolon is part of the stored form: four empty captions give ";;;;". cargar
    // splits it back into the same places.
    v.insert(QStringLiteral("DescTomas"), e.lt[0] + u';' + e.lt[1] + u';' + e.lt[2] + u';' + e.lt[3] + u';');
    v.insert(QStringLiteral("ItieneTrata"), e.itieneTrata);
    v.insert(QStringLiteral("Talarma"), enteroONulo(e.talarma));
    v.insert(QStringLiteral("PrimeraToma"), e.primeraToma < 0 ? 0 : e.primeraToma);
    v.insert(QStringLiteral("FechaNacimiento"), e.fechaNacimiento.isValid() ? QVariant(e.fechaNacimiento) : QVariant());
    v.insert(QStringLiteral("Varon"), !e.mujer);
    // The enrolment in the cloud changes only by "ACTIVAR": a record saved
    // with the WEB tab hidden or shown unticked keeps what is stored.
    v.insert(QStringLiteral("PacienteWEB"),
             e.pacienteWebTocado ? e.pacienteWeb
                                 : (!m_modeNew && rowValue(m_row, QStringLiteral("PacienteWEB")).toInt() != 0));
    v.insert(QStringLiteral("NumerosTelefono"), e.numerosTelefono.join(u';'));
    // Making a patient active again also clears the day it was set inactive.
    if (e.activo) {
        v.insert(QStringLiteral("Iactivo"), 1);
        v.insert(QStringLiteral("FechaBaja"), QVariant());
    } else {
        v.insert(QStringLiteral("Iactivo"), 0);
        // A patient already inactive keeps the day it was set inactive.
        const QDate baja = dbToDate(rowValue(m_row, QStringLiteral("FechaBaja")));
        const bool yaInactivo = !m_modeNew && rowValue(m_row, QStringLiteral("Iactivo")).toInt() == 0 && baja.isValid();
        v.insert(QStringLiteral("FechaBaja"), yaInactivo ? baja : QDate::currentDate());
    }
    v.insert(QStringLiteral("IFotoBlis"), e.fotoBlis ? 1 : 0);
    // With stock control switched off in the settings this is 0 whatever the entry says. The
    // baseline is built by the same rule, so that alone does not mark the record as changed.
    v.insert(QStringLiteral("IConInven"), e.controlInventario && m_settings.gestionarInventario ? 1 : 0);
    v.insert(QStringLiteral("CodCategoria"), e.codCategoria.isValid() ? e.codCategoria : QVariant());
    v.insert(QStringLiteral("CodAgruEsp"), e.codAgruEsp.isValid() ? e.codAgruEsp : QVariant());
    v.insert(QStringLiteral("CodGruFac"), e.codGruFac.isValid() ? e.codGruFac : QVariant());
    v.insert(QStringLiteral("NumMediIni"),
             enteroONulo(e.numMediIni.trimmed().isEmpty() ? QStringLiteral("0") : e.numMediIni));
    v.insert(QStringLiteral("PRMIni"), GrupoOtros(e.prm, PrmItems()));
    const QDate fe = fechaEvaluacion(e.fEvaluacion);
    v.insert(QStringLiteral("FEvaluacion"), fe.isValid() ? QVariant(fe) : QVariant());
    // Take times that read are stored in the form CDSTomasToStr writes, so another way of typing
    // the same takes is no change. Text that gives no takes is kept as typed, for ValidarFicha to
    // refuse.
    TTomasPaciente tomas(m_id, e.horasDosis);
    v.insert(QStringLiteral("HORASDOSIS"), tomas.Tomas().empty() ? e.horasDosis : tomas.CDSTomasToStr());
    return v;
}

// Tells whether the save has something to write, but it is not a plain question: a change in a
// device setting also calls RecargaSyncUpd. To ask without that effect, use hayCambiosSinGuardar.
bool PatientRecord::HayCambiosFicha(const FichaEntries& e)
{
    if (m_modeNew)
        return true;
    // Compared with what the row showed when it was loaded, so that a Null
    // shown as its default (no take times, no captions, an index) is no
    // change of its own.
    const QVariantMap v = valoresGuardar(e);
    const auto differs = [&](const QString& column) {
        return !iguales(column, m_baseline.value(column), v.value(column));
    };
    // Tested before the general loop, which returns at the first difference: a changed address
    // found first would hide a changed alarm, and the cloud load would not be updated.
    if (differs(QStringLiteral("HORASDOSIS")) || differs(QStringLiteral("Talarma"))
        || differs(QStringLiteral("DeviceSerial"))) {
        // The patient's latest cloud load must carry the new device settings.
        RecargaSyncUpd(m_dm, m_id);
        return true;
    }
    for (auto it = v.cbegin(); it != v.cend(); ++it)
        if (differs(it.key()))
            return true;
    return false;
}

// Takes the present entries as the unchanged state. nuevo leaves m_baseline alone, so after it
// this call gives hayCambiosSinGuardar something to compare with; it is also the way to accept
// values the program filled in itself.
void PatientRecord::tomarReferencia(const FichaEntries& e)
{
    m_baseline = valoresGuardar(e);
}

// The same comparison as HayCambiosFicha without its call to the cloud, and without treating a new
// record as changed: an untouched one answers false once tomarReferencia was called.
bool PatientRecord::hayCambiosSinGuardar(const FichaEntries& e) const
{
    const QVariantMap v = valoresGuardar(e);
    for (auto it = v.cbegin(); it != v.cend(); ++it)
        if (!iguales(it.key(), m_baseline.value(it.key()), it.value()))
            return true;
    return false;
}

// In the special case the reference joins the office code padded to 4, the patient number padded
// to 3, and the initials: code 123, patient 45 and Ana Ruiz Gil give 0123045ARG. In all other
// cases it is the number alone. It needs the final number, so a new patient must be inserted
// first.
QString PatientRecord::GenerarRefPaciente(int idPaciente, const QString& nombre) const
{
    bool cpNumero = false;
    const int cp = m_settings.ofCP.trimmed().toInt(&cpNumero);
    if (m_settings.pais == QLatin1String("0") && cpNumero && cp == 19 && m_settings.provincia19Marcada)
        return RellenarIzquierda(m_settings.ofCF, u'0', 4) + RellenarIzquierda(QString::number(idPaciente), u'0', 3)
            + InicialesNombre(nombre);
    return QString::number(idPaciente);
}

// Gives the reference back when nobody else has it, otherwise the first free one with a suffix:
// 45, then 45-1, then 45-2. The user is told once, before the search. It relies on m_id being that
// of the row just saved, so that the search can leave the patient itself out.
QString PatientRecord::freeReference(const QString& ref)
{
    PatientStore store(m_dm);
    if (!store.taken(QStringLiteral("refPaciente"), ref, m_id))
        return ref;
    if (mostrarError)
        mostrarError(Lng(QStringLiteral("ERR_REF_PACIENTE_REPETIDO"),
                         QStringLiteral("YA EXISTE OTRO PACIENTE CON LA MISMA REFERENCIA")));
    for (int n = 1;; ++n) {
        const QString candidate = ref + u'-' + QString::number(n);
        if (!store.taken(QStringLiteral("refPaciente"), candidate, m_id))
            return candidate;
    }
}

// Saves the record and returns whether the row was committed. Validation is the caller's task
// beforehand. On success `e` is replaced by what the database now holds; on false nothing was
// committed, and m_cambiadaFuera tells a conflict with another workstation from a database error.
bool PatientRecord::GuardarFicha(FichaEntries& e, const QString& caption)
{
    m_cambiadaFuera = false;
    // Asked before the transaction because it may update the cloud load by itself.
    const bool changed = HayCambiosFicha(e);
    QVariantMap v = valoresGuardar(e);
    // Only what this record changed: a column saved at another workstation
    // (or moved by a load) since it was read stays as it is.
    QVariantMap cambios;
    for (auto it = v.cbegin(); it != v.cend(); ++it)
        if (!iguales(it.key(), m_baseline.value(it.key()), it.value()))
            cambios.insert(it.key(), it.value());
    // Common exit for the conflicts found inside the transaction: returning its false leaves the
    // block before the commit, so nothing of this save is kept.
    const auto otroPuesto = [this](const QString& texto) {
        m_cambiadaFuera = true;
        LogWrite(QStringLiteral(": FICHA: ") + texto);
        if (mostrarError)
            mostrarError(texto);
        return false;
    };
    QSqlDatabase db = m_dm.mainDb();
    const bool wasNew = m_modeNew;
    int id = m_id;
    try {
        Transaction t(db);
        if (wasNew) {
            v.insert(QStringLiteral("NumeroUltimaCargaRealizada"), 0);
            v.insert(QStringLiteral("FechaAlta"), QDate::currentDate());
            id = int(insertRow(db, DatabaseKind::Main, tabla("Paciente"), v));
            // Set before the commit because freeReference below searches with m_id. The catch
            // block puts it back to 0 if the insert does not last.
            m_id = id;
            RegistrarLopdPaciente(m_dm, id, caption, eAlta);
        } else {
            // Read again inside the transaction, so the tests below see the row as it is now and
            // not as the form loaded it.
            const QVariantMap ahora = PatientStore(m_dm).row(id);
            if (ahora.isEmpty())
                return otroPuesto(
                    Lng(QStringLiteral("WRN_PACIENTE_BORRADO_EN_OTRO_PUESTO"),
                        QStringLiteral("ESTE PACIENTE SE HA BORRADO EN OTRO PUESTO Y NO SE HA GUARDADO NADA.")));
            // Pseudonymised elsewhere: kept without a person, and nothing
            // personal is written to it again.
            if (PacienteSeudonimizado(rowValue(ahora, QStringLiteral("Iactivo"))))
                return otroPuesto(TextoPacienteEliminado(id));
            // Only the columns this save would write are compared. If this record changed Telefono
            // and another workstation changed Notas, both changes survive; if both changed
            // Telefono, this save is refused.
            for (auto it = cambios.cbegin(); it != cambios.cend(); ++it)
                if (!iguales(it.key(), rowValue(m_row, it.key()), rowValue(ahora, it.key())))
                    return otroPuesto(
                        Lng(QStringLiteral("WRN_PACIENTE_CAMBIADO_EN_OTRO_PUESTO"),
                            QStringLiteral("LA FICHA DEL PACIENTE SE HA CAMBIADO EN OTRO PUESTO DESDE QUE SE "
                                           "ABRIO Y NO SE HA GUARDADO NADA. SE MUESTRA COMO ESTA AHORA: "
                                           "REPITA EL CAMBIO SI HACE FALTA.")));
            if (changed && !cambios.isEmpty())
                updateRows(db, DatabaseKind::Main, tabla("Paciente"), cambios, QStringLiteral("idPaciente = :pid"),
                           {{QStringLiteral("pid"), id}});
            // Saving without a change is still registered, as a consultation and not as an edit.
            RegistrarLopdPaciente(m_dm, id, caption, changed ? eEdit : eConsulta);
        }
        // Runs for existing patients too: a reference the user emptied is replaced by a generated
        // one within the same transaction.
        if (v.value(QStringLiteral("refPaciente")).toString().isEmpty()) {
            const QString ref = freeReference(GenerarRefPaciente(id, e.text(QStringLiteral("Nombre"))));
            updateRows(db, DatabaseKind::Main, tabla("Paciente"), {{QStringLiteral("refPaciente"), ref}},
                       QStringLiteral("idPaciente = :pid"), {{QStringLiteral("pid"), id}});
            e.setText(QStringLiteral("refPaciente"), ref);
        }
        t.commit();
    } catch (const std::exception& ex) {
        // m_modeNew and the working folder have not been touched yet, so a failed first save can
        // be repeated with the same photo and documents.
        if (wasNew)
            m_id = 0;
        const QString msg = QString::fromUtf8(ex.what());
        LogWrite(QStringLiteral(": ERROR: FICHA: ") + msg);
        if (mostrarError)
            mostrarError(msg);
        return false;
    }
    // The files move only after the commit: had they moved earlier, a rolled back insert would
    // leave them under a number without a patient. A file that cannot be moved is logged by
    // MoverCarpetaNueva and does not undo the save.
    if (wasNew) {
        m_modeNew = false;
        MoverCarpetaNueva(m_dm, id, m_carpetaNueva);
        // From here on, neither nuevo nor the destructor has a working folder to remove.
        m_carpetaNueva.clear();
    }
    e.setText(QStringLiteral("refPaciente"), sinBlancos(e.text(QStringLiteral("refPaciente"))));
    // The record as stored: a column another workstation saved meanwhile,
    // which this save rightly left alone, is shown as it now stands, not as
    // it was read.
    FichaEntries stored;
    // cargar also renews m_row, m_baseline and the edit flags, so the next save compares with what
    // was just stored and not with the first load.
    if (cargar(id, stored)) {
        // Cleared so that the next save again keeps the stored enrolment unless it is changed
        // anew.
        stored.pacienteWebTocado = false;
        e = stored;
        return true;
    }
    // The save stands even when the row cannot be loaded back. This sets by hand what cargar would
    // have set, and m_row comes first because valoresGuardar reads it.
    m_row = PatientStore(m_dm).row(id);
    m_baseline = valoresGuardar(e);
    m_oldDni = e.text(QStringLiteral("DNI"));
    m_oldRef = e.text(QStringLiteral("refPaciente"));
    m_dniUpd = m_refUpd = m_modeUpd = false;
    return true;
}

} // namespace qorv
